// Detaching the script object of a native object that goes away, on wrappers of both kinds (an
// instance of a script class, which keeps the native pointer in an internal field, and a plain
// object, which keeps it in a holder object): the script object leads nowhere, and its wrapper
// goes as soon as nothing native holds it, leaving the script object to the collector.
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"

#include <gtest/gtest.h>

#include "base/AutoreleasePool.h"
#include "support/ScriptWrapperEnv.h"

namespace {

// Owned by the test: a wrapper made natively does not delete it.
struct Probe {
    int value() const { return seven; }
    int seven = 7;
};

se::ScriptClass* js_test_Probe_class = nullptr;

class WrapperLifetimeTest : public korrin::testing::ScriptWrapperTest {
protected:
    void SetUp() override
    {
        ScriptWrapperTest::SetUp();
        ASSERT_NE(se::binding::registerClass<Probe>({"test", "Probe", global(), nullptr, nullptr, &js_test_Probe_class},
                                                    KR_FUNC(value, &Probe::value)),
                  nullptr);
    }

    bool mapped(void* native) const
    {
        return se::NativePtrToSeObjectMap::find(native) != se::NativePtrToSeObjectMap::end();
    }

    // The native pointer the script object under `name` carries now, as a binding would read it.
    void* carriedBy(const char* name)
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Value value;
        EXPECT_TRUE(global()->getProperty(name, &value) && value.isObject());
        return value.isObject() ? value.toObject()->getPrivateData() : nullptr;
    }
};

TEST_F(WrapperLifetimeTest, a_detached_wrapper_leads_nowhere_and_goes_when_nothing_native_holds_it)
{
    struct Row {
        const char* name;
        bool classInstance;
        bool rooted;
        bool heldByValue;  // a native se::Value still holds the wrapper when it is detached
    } rows[] = {
        {"a rooted class instance", true, true, false},
        {"an unrooted class instance", true, false, false},
        {"a rooted plain object", false, true, false},
        {"a rooted class instance that a value holds", true, true, true},
        {"a rooted plain object that a value holds", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Probe probe;
        const int32_t before = se::Object::getAllObjectsCount();
        se::Value held;
        {
            v8::HandleScope inner(engine->getIsolate());
            se::Object* wrapper = row.classInstance ? se::Object::createObjectWithClass(js_test_Probe_class)
                                                    : se::Object::createPlainObject();
            wrapper->setPrivateData(&probe);
            if (row.rooted) {
                wrapper->root();
                wrapper->root();  // as a binding that roots on every call
            }
            if (row.heldByValue) {
                held.setObject(wrapper);
            }
            global()->setProperty("probe", se::Value(wrapper));
        }
        eval("var weak = new WeakRef(probe);");  // WeakRefs keep their target until the job ends
        ASSERT_EQ(carriedBy("probe"), &probe);

        korrin::bindings::detachWrapperOf(&probe);

        EXPECT_FALSE(mapped(&probe));
        EXPECT_EQ(carriedBy("probe"), nullptr) << "the script object still leads to the native object";
        if (row.classInstance) {
            const korrin::testing::ScriptLog log = korrin::testing::captureScriptLog([&] { eval("probe.value()"); });
            EXPECT_NE(log.err.find("Invalid Native Object"), std::string::npos) << log.err;
        }
        EXPECT_EQ(se::Object::getAllObjectsCount(), before + (row.heldByValue ? 1 : 0))
            << "the wrapper kept the reference of its map entry";

        eval("probe = null;");
        collectGarbage();
        collectGarbage();
        EXPECT_TRUE(eval("weak.deref() === undefined").toBoolean()) << "the wrapper kept its script object rooted";
        held.setUndefined();
        EXPECT_EQ(se::Object::getAllObjectsCount(), before);
    }
}

// A native object freed by a finalizer is detached inside the collector, where the wrapper cannot
// be released: it is cut off at once and released at the end of the frame. Inside the engine's
// clean-up the release cannot wait (the clean-up gives back only the wrappers still in the map,
// and the frame may never end): a pooled event object of a finalized display leaked there. The
// objects inside the native one (a colour of a skeleton) go with it in each case.
TEST_F(WrapperLifetimeTest, a_detached_wrapper_is_released_at_once_at_the_end_of_the_frame_or_in_the_clean_up)
{
    enum class When { outsideTheCollector, insideTheCollector, insideTheCleanUp };
    struct Row {
        const char* name;
        When when;
    } rows[] = {
        {"outside the collector", When::outsideTheCollector},
        {"inside the collector", When::insideTheCollector},
        {"inside the collector during the engine's clean-up", When::insideTheCleanUp},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Probe owner;
        Probe inside;  // stands for a member of the owner
        se::Object* wrappers[2] = {};
        {
            v8::HandleScope inner(engine->getIsolate());
            for (int i = 0; i < 2; ++i) {
                wrappers[i] = se::Object::createObjectWithClass(js_test_Probe_class);
                wrappers[i]->setPrivateData(i == 0 ? &owner : &inside);
                wrappers[i]->root();
                wrappers[i]->incRef();  // the test's own, to watch the map entry's go
            }
            se::InteriorObjectMap::record(&owner, &inside);
        }
        auto detach = [&] {
            engine->setGarbageCollecting(row.when != When::outsideTheCollector);
            korrin::bindings::detachWrapperOf(&owner);
            engine->setGarbageCollecting(false);
        };
        if (row.when == When::insideTheCleanUp) {
            engine->addBeforeCleanupHook(detach);
            scope.reset();
            engine->cleanup();
        } else {
            detach();
            EXPECT_FALSE(mapped(&owner));
            EXPECT_FALSE(mapped(&inside)) << "the object inside was not detached with its owner";
        }
        const int heldAfterDetach = row.when == When::insideTheCollector ? 2 : 1;
        for (se::Object* wrapper : wrappers) {
            EXPECT_EQ(wrapper->getRefCount(), heldAfterDetach);
            if (row.when != When::insideTheCleanUp) {
                EXPECT_EQ(wrapper->getPrivateData(), nullptr) << "the wrapper still leads to the native object";
            }
        }
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();  // the end of the frame
        for (se::Object* wrapper : wrappers) {
            EXPECT_EQ(wrapper->getRefCount(), 1) << "the end of the frame did not release the wrapper";
            wrapper->decRef();
        }
        if (row.when == When::insideTheCleanUp) {
            ASSERT_NO_FATAL_FAILURE(SetUp());  // for the fixture's own clean-up
        }
    }
}

TEST_F(WrapperLifetimeTest, detaching_what_has_no_wrapper_or_no_engine_changes_nothing)
{
    Probe unwrapped;
    const int32_t before = se::Object::getAllObjectsCount();
    korrin::bindings::detachWrapperOf(&unwrapped);
    EXPECT_EQ(se::Object::getAllObjectsCount(), before);

    Probe probe;
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Object* wrapper = se::Object::createObjectWithClass(js_test_Probe_class);
        wrapper->setPrivateData(&probe);
    }
    scope.reset();
    engine->cleanup();
    korrin::bindings::detachWrapperOf(&probe);  // a singleton destroyed after the engine's clean-up
    EXPECT_FALSE(se::NativePtrToSeObjectMap::exists());
}

} // namespace
