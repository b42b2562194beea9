// se::Object against a running engine: private data on both kinds of script object, rooting and
// collection, finalization, properties, calls, arrays, array buffers and typed arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/ScriptWrapperEnv.h"

namespace {

using korrin::testing::captureScriptLog;

// Native side of a finalization test: records every pointer it is called with.
std::vector<void*> finalized;
// The callback receives nothing but the native pointer, so the record has to be reachable without
// a context. The order of entries is the order of the calls.
void recordFinalize(void* nativeObject) { finalized.push_back(nativeObject); }

class ObjectTest : public korrin::testing::ScriptWrapperTest {
protected:
    // The base set-up runs first because the class below is created on the global object. The
    // record is shared by the tests in this file, so it is emptied here; otherwise pointers from
    // an earlier test would be counted again.
    void SetUp() override
    {
        ScriptWrapperTest::SetUp();
        finalized.clear();
        // A class whose instances have an internal field, for the first private-data kind.
        fieldClass = se::ScriptClass::create("Fielded", global(), nullptr, nullptr);
        // The finalizer belongs to the class, so tests with Fielded instances set none themselves.
        // Plain objects have no such class and get theirs through setFinalizeCallback.
        fieldClass->defineFinalizeFunction(recordFinalize);
        ASSERT_TRUE(fieldClass->install());
    }

    se::ScriptClass* fieldClass = nullptr;
    // These blocks serve as distinct addresses, and their contents are never read. The alignment
    // matters because V8 accepts only aligned pointers in an internal field, and a bare char array
    // may start at an odd address.
    alignas(8) char natives[4][8] = {};
};

TEST_F(ObjectTest, private_data_of_a_class_instance_lives_in_its_internal_field)
{
    se::Object* obj = se::Object::createObjectWithClass(fieldClass);
    obj->setPrivateData(natives[0]);
    EXPECT_EQ(obj->getPrivateData(), natives[0]);
    EXPECT_EQ(obj->getPrivateDataHolder(), nullptr);
    // This reads the pointer from the script object itself, without going through the wrapper, so
    // it proves where the data is stored.
    EXPECT_EQ(se::PersistentRef::unwrap(obj->getJSObject()), natives[0]);
    se::Value probe;
    EXPECT_FALSE(obj->getProperty("__kr_private_data", &probe)) << "no holder property";

    // A fresh wrapper of the same script object finds the pointer, and the map gives the first.
    se::Object* fresh = se::Object::createFromJSObject(nullptr, obj->getJSObject());
    EXPECT_EQ(fresh->getPrivateData(), natives[0]);
    se::Value converted;
    // Two wrappers now exist for one script object. The conversion looks the native pointer up in
    // the map and so returns obj, the wrapper that was recorded, and not fresh.
    se::valueFromJS(engine->getIsolate(), obj->getJSObject(), &converted);
    EXPECT_EQ(converted.toObject(), obj);
    fresh->decRef();

    // Clearing also takes the map entry away, so the creation reference is again the test's own to
    // drop below.
    obj->clearPrivateData();
    EXPECT_EQ(obj->getPrivateData(), nullptr);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(natives[0]), se::NativePtrToSeObjectMap::end());
    obj->decRef(); // the value still holds its own reference
}

TEST_F(ObjectTest, private_data_of_a_plain_object_lives_in_one_holder_property)
{
    se::Object* obj = se::Object::createPlainObject();
    obj->setPrivateData(natives[1]);
    ASSERT_NE(obj->getPrivateDataHolder(), nullptr);
    EXPECT_EQ(obj->getPrivateDataHolder()->data, natives[1]);
    std::vector<std::string> keys;
    ASSERT_TRUE(obj->getAllKeys(&keys));
    // The holder is an ordinary enumerable property, so it appears among the keys. Comparing the
    // whole list also shows that nothing else was added.
    EXPECT_EQ(keys, std::vector<std::string>{"__kr_private_data"});
    EXPECT_EQ(se::getJSPrivateData(engine->getIsolate(), obj->getJSObject()), natives[1]);
    EXPECT_TRUE(se::hasJSPrivateData(engine->getIsolate(), obj->getJSObject()));

    // This wrapper never had setPrivateData called on it, so it can find the pointer only through
    // the property on the script object.
    se::Object* fresh = se::Object::createFromJSObject(nullptr, obj->getJSObject());
    EXPECT_EQ(fresh->getPrivateData(), natives[1]);
    fresh->decRef();

    obj->clearPrivateData();
    EXPECT_EQ(obj->getPrivateData(), nullptr);
    EXPECT_FALSE(se::hasJSPrivateData(engine->getIsolate(), obj->getJSObject()));
    obj->decRef();
}

TEST_F(ObjectTest, collecting_a_holder_after_its_data_was_cleared_touches_nothing)
{
    // The holder's script object outlives the cleared data until V8 collects it; that collection
    // must neither read the freed block (ASan) nor finalize anything.
    se::Object* obj = nullptr;
    {
        // The inner scope releases the local handles made in this block. Without it they would
        // keep the holder reachable from the fixture's outer scope, and the collection below would
        // have nothing to collect.
        v8::HandleScope inner(engine->getIsolate());
        obj = se::Object::createPlainObject();
        obj->setPrivateData(natives[2]);
        obj->setFinalizeCallback(recordFinalize);
        // Rooting keeps the main script object alive, so the collection can reach the dropped
        // holder but not the object that carried it.
        obj->root();
        obj->clearPrivateData();
    }
    // The count is taken after the clearing, so a difference after the collection could come only
    // from a wrapper being destroyed or created by it.
    const int32_t before = se::Object::getAllObjectsCount();
    collectGarbage();
    EXPECT_TRUE(finalized.empty());
    EXPECT_EQ(se::Object::getAllObjectsCount(), before);
    obj->unroot();
    obj->decRef();
}

TEST_F(ObjectTest, collection_finalizes_the_native_object_of_both_kinds_once)
{
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Object* fielded = se::Object::createObjectWithClass(fieldClass);
        fielded->setPrivateData(natives[0]);
        se::Object* plain = se::Object::createPlainObject();
        plain->setPrivateData(natives[1]);
        plain->setFinalizeCallback(recordFinalize);
        // The creation references stay with the map entries; collection drops them.
    }
    // Neither object is rooted or referenced from script, yet both wrappers still exist because
    // their entries hold a reference. An entry alone does not stop the script object from being
    // collected.
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 2u);
    collectGarbage();
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 0u);
    std::vector<void*> expected{natives[0], natives[1]};
    // The order in which V8 reports dead objects is not fixed, so both lists are sorted before
    // they are compared.
    std::sort(finalized.begin(), finalized.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(finalized, expected);
    // A second collection shows that an object finalized once is not reported again.
    collectGarbage();
    EXPECT_EQ(finalized.size(), 2u);
}

TEST_F(ObjectTest, a_rooted_object_survives_collection_until_unrooted)
{
    se::Object* obj = nullptr;
    {
        v8::HandleScope inner(engine->getIsolate());
        obj = se::Object::createObjectWithClass(fieldClass);
        // From here on the creation reference stands for the map entry, which is why this test
        // never calls decRef.
        obj->setPrivateData(natives[3]);
    }
    // The root count goes 1, 2, 1 over these three calls, so the object must still survive the
    // collection that follows.
    obj->root();
    obj->root();
    obj->unroot();
    EXPECT_TRUE(obj->isRooted());
    collectGarbage();
    EXPECT_TRUE(finalized.empty()) << "still rooted once";
    obj->unroot();
    // The count is unsigned and already 0 here. One more decrement would wrap to a huge number and
    // the object would look rooted for good.
    obj->unroot(); // a third unroot changes nothing
    EXPECT_FALSE(obj->isRooted());
    EXPECT_EQ(obj->getRootCount(), 0u);
    collectGarbage();
    EXPECT_EQ(finalized, std::vector<void*>{natives[3]});
}

TEST_F(ObjectTest, a_rooted_holder_keeps_a_fresh_object_alive_and_releases_it)
{
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Object* obj = se::Object::createObjectWithClass(fieldClass);
        obj->setPrivateData(natives[0]); // the creation reference now stands for the map entry
        // The count is now 2, one for the map entry and one for the holder. Without this call the
        // holder would later release the reference that the entry depends on.
        obj->incRef();                   // the holder owns the reference handed to it
        se::RootedObjectHolder holder(obj);
        se::Value asValue(holder);
        global()->setProperty("held", asValue);
        // Once the property is deleted, script no longer refers to the object, so its survival
        // depends on the native side alone.
        eval("delete held");
        collectGarbage();
        EXPECT_TRUE(finalized.empty());
    }
    // Leaving the block destroyed the value, the holder and the local handles, in that order.
    // Nothing roots the object any more, so this collection finalizes it.
    collectGarbage();
    EXPECT_EQ(finalized.size(), 1u);
}

TEST_F(ObjectTest, engine_cleanup_finalizes_recorded_objects_once_and_leaves_survivors_released)
{
    se::Object* survivor = se::Object::createPlainObject();
    survivor->setPrivateData(natives[0]);
    survivor->setFinalizeCallback(recordFinalize);
    // The count becomes 2. Clean-up drops the reference of the map entry, and this one keeps the
    // wrapper itself valid for the calls below.
    survivor->incRef(); // native code keeps the wrapper past the clean-up
    survivor->root();
    // The handle scope belongs to the running isolate, so it has to end before the engine shuts
    // that isolate down.
    scope.reset();
    engine->cleanup();
    // The root does not protect the object here: clean-up finalizes recorded objects whether they
    // are rooted or not.
    EXPECT_EQ(finalized, std::vector<void*>{natives[0]});
    // The surviving wrapper has an empty handle: the checked operations fail quietly.
    se::Value out;
    EXPECT_FALSE(survivor->getProperty("x", &out));
    EXPECT_FALSE(survivor->deleteProperty("x"));
    EXPECT_FALSE(survivor->isRooted());
    // The root went away with the engine, so this call must do nothing. The next line drops the
    // last reference while no engine is running.
    survivor->unroot();
    survivor->decRef();
    // The engine and the handle scope are put back as the fixture had them. The count that follows
    // shows that neither the last decRef nor the restart finalized the native object a second
    // time.
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
    EXPECT_EQ(finalized.size(), 1u);
}

TEST_F(ObjectTest, get_property_tells_absent_from_undefined)
{
    se::Value obj = eval("({ present: undefined, n: 4 })");
    // The starting value 7 proves that a failed lookup overwrites the output with undefined. Since
    // a present property may also hold undefined, callers must use the return value to tell the
    // two cases apart.
    se::Value out(7);
    EXPECT_FALSE(obj.toObject()->getProperty("absent", &out));
    EXPECT_TRUE(out.isUndefined());
    EXPECT_TRUE(obj.toObject()->getProperty("present", &out));
    EXPECT_TRUE(out.isUndefined());
    EXPECT_TRUE(obj.toObject()->getProperty("n", &out));
    EXPECT_EQ(out.toNumber(), 4);
    EXPECT_TRUE(obj.toObject()->setProperty("n", se::Value("s")));
    EXPECT_EQ(eval("(function(o) { return o; })").toObject()->isFunction(), true);
    EXPECT_TRUE(obj.toObject()->deleteProperty("n"));
    EXPECT_FALSE(obj.toObject()->getProperty("n", &out));
}

TEST_F(ObjectTest, get_all_keys_lists_array_indexes_as_text)
{
    std::vector<std::string> keys;
    ASSERT_TRUE(eval("['a', 'b', 'c']").toObject()->getAllKeys(&keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
    // The vector is reused, so it is emptied to let the next check see the keys of the empty
    // object alone.
    keys.clear();
    ASSERT_TRUE(eval("({})").toObject()->getAllKeys(&keys));
    EXPECT_TRUE(keys.empty());
}

TEST_F(ObjectTest, call_reports_released_receivers_and_script_exceptions)
{
    se::Value add = eval("(function(a, b) { return a + b; })");
    se::Value result;
    ASSERT_TRUE(add.toObject()->call({se::Value(2), se::Value(3)}, nullptr, &result));
    EXPECT_EQ(result.toNumber(), 5);

    se::Value thrower = eval("(function() { throw new Error('boom'); })");
    // The value 11 is a marker. Unlike getProperty, a failed call leaves its output as it was, so
    // callers must not read a result without testing the return value.
    se::Value untouched(11);
    const auto thrown = captureScriptLog([&] { EXPECT_FALSE(thrower.toObject()->call({}, nullptr, &untouched)); });
    // The two ends of the message are searched separately, so the function details printed between
    // them are not part of the test.
    EXPECT_NE(thrown.err.find("): Invoking function ("), std::string::npos) << thrown.err;
    EXPECT_NE(thrown.err.find(") failed!\n"), std::string::npos);
    EXPECT_EQ(untouched.toNumber(), 11);

    // A receiver whose handle is gone: no call at all.
    se::Object* released = se::Object::createPlainObject();
    // Disposing the handle leaves a living wrapper without a script object, which is the state
    // that call has to detect for itself.
    released->getPersistentRef().dispose();
    se::Value called = eval("var calls = 0; (function() { ++calls; })");
    const auto log = captureScriptLog([&] { EXPECT_FALSE(called.toObject()->call({}, released)); });
    EXPECT_NE(log.out.find("This object is released!\n"), std::string::npos) << log.out;
    // The script counter proves that the function body never ran, beyond the fact that call
    // returned false.
    EXPECT_EQ(eval("calls").toNumber(), 0);
    const auto argLog = captureScriptLog([&] {
        EXPECT_FALSE(called.toObject()->call({se::Value(1), se::Value(released)}, nullptr));
    });
    // The index counts from zero, so argv[1] is the second argument. A null receiver is accepted,
    // which leaves the released argument as the reason for the refusal.
    EXPECT_NE(argLog.out.find("se::Object::call argv[1] is released!\n"), std::string::npos) << argLog.out;
    released->decRef();
}

TEST_F(ObjectTest, attach_child_needs_the_adapter_functions)
{
    se::Object* owner = se::Object::createPlainObject();
    se::Object* child = se::Object::createPlainObject();
    EXPECT_FALSE(owner->attachChild(child)) << "no jsb object";
    eval("var jsb = {};");
    EXPECT_FALSE(owner->attachChild(child)) << "no registerNativeRef";
    eval("jsb.registerNativeRef = function(o, c) { o.child = c; };"
         "jsb.unregisterNativeRef = function(o, c) { if (o.child === c) delete o.child; };");
    EXPECT_TRUE(owner->attachChild(child));
    se::Value tied;
    EXPECT_TRUE(owner->getProperty("child", &tied));
    // The child has no native pointer and thus no map entry, so reading the property gives a
    // different wrapper. Comparing wrapper addresses would fail; strictEquals compares the script
    // objects.
    EXPECT_TRUE(tied.toObject()->strictEquals(child));
    EXPECT_TRUE(owner->detachChild(child));
    EXPECT_FALSE(owner->getProperty("child", &tied));
    owner->decRef();
    child->decRef();
}

TEST_F(ObjectTest, typed_arrays_are_made_of_whole_elements_and_refuse_unsupported_kinds)
{
    // Ten bytes hold two whole floats of 4 bytes, so the view covers 8 bytes while its buffer
    // keeps all 10. A null source gives zeroed contents.
    se::Object* floats = se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, nullptr, 10);
    ASSERT_NE(floats, nullptr);
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_TRUE(floats->getTypedArrayData(&data, &length));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), std::vector<uint8_t>(8, 0));
    global()->setProperty("floats", se::Value(floats));
    EXPECT_EQ(eval("floats.length + ':' + floats.buffer.byteLength").toString(), "2:10");
    EXPECT_EQ(floats->getTypedArrayType(), se::Object::TypedArrayType::FLOAT32);
    floats->decRef();

    const uint8_t bytes[] = {1, 2, 3};
    se::Object* u8 = se::Object::createUint8TypedArray(bytes, sizeof(bytes));
    global()->setProperty("u8", se::Value(u8));
    EXPECT_EQ(eval("Array.from(u8).join(',')").toString(), "1,2,3");
    u8->decRef();

    // Both refusals return null and log an error, so callers have to test the result before using
    // it.
    const auto log = captureScriptLog([&] {
        EXPECT_EQ(se::Object::createTypedArray(se::Object::TypedArrayType::NONE, nullptr, 4), nullptr);
        EXPECT_EQ(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8_CLAMPED, nullptr, 4), nullptr);
    });
    EXPECT_NE(log.err.find("Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!"), std::string::npos);
    EXPECT_NE(log.err.find("Doesn't support to create Uint8ClampedArray with Object::createTypedArray API!"),
              std::string::npos);
    // The refusal concerns creation from native code only. A clamped array made by script is still
    // recognised, and an object that is no typed array reports NONE.
    EXPECT_EQ(eval("new Uint8ClampedArray(2)").toObject()->getTypedArrayType(),
              se::Object::TypedArrayType::UINT8_CLAMPED);
    EXPECT_EQ(eval("({})").toObject()->getTypedArrayType(), se::Object::TypedArrayType::NONE);
}

TEST_F(ObjectTest, a_small_typed_array_address_stays_valid_across_a_full_collection)
{
    // Four bytes live inside V8's moving heap until the address is taken through the buffer.
    se::Value view = eval("var small = new Uint32Array(1); small");
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_TRUE(view.toObject()->getTypedArrayData(&data, &length));
    ASSERT_EQ(length, 4u);
    // The many short-lived objects put pressure on the heap, so storage that can move has a reason
    // to do so before the old address is used again.
    eval("var churn = []; for (var i = 0; i < 20000; ++i) churn.push({ i: i, s: 'x' + i }); churn = null;");
    collectGarbage();
    collectGarbage();
    // Script writes after the collections and native code reads through the address taken before
    // them. Had the storage moved, the old address would not show the new value.
    eval("small[0] = 0xCAFEF00D;");
    uint32_t seen = 0;
    std::memcpy(&seen, data, sizeof(seen));
    EXPECT_EQ(seen, 0xCAFEF00Du);

    // A view with an offset into a bigger buffer.
    se::Value offsetView = eval("var whole = new Uint8Array(16); new Uint8Array(whole.buffer, 6, 4)");
    // The returned address already includes the view's offset. Element 0 of data is therefore byte
    // 6 of the whole buffer, as the write and the check below confirm.
    ASSERT_TRUE(offsetView.toObject()->getTypedArrayData(&data, &length));
    EXPECT_EQ(length, 4u);
    data[0] = 42;
    EXPECT_EQ(eval("whole[6]").toNumber(), 42);
}

TEST_F(ObjectTest, array_buffers_expose_their_contents_in_place)
{
    const char text[] = "abcd";
    // A length of 4 leaves out the NUL that ends the literal.
    se::Object* buffer = se::Object::createArrayBufferObject(text, 4);
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_TRUE(buffer->getArrayBufferData(&data, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "abcd");
    // Writing through the pointer and reading the change back in script shows that the address is
    // the buffer's own storage and not a copy.
    data[0] = 'z';
    global()->setProperty("buf", se::Value(buffer));
    EXPECT_EQ(eval("new Uint8Array(buf)[0]").toNumber(), 'z');
    EXPECT_TRUE(buffer->isArrayBuffer());
    EXPECT_EQ(buffer->toString(), "[object ArrayBuffer]");
    buffer->decRef();

    se::Object* zeros = se::Object::createArrayBufferObject(nullptr, 3);
    ASSERT_TRUE(zeros->getArrayBufferData(&data, &length));
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), std::vector<uint8_t>(3, 0));
    zeros->decRef();
}

TEST_F(ObjectTest, arrays_and_json_objects_round_trip)
{
    se::Object* array = se::Object::createArrayObject(2);
    EXPECT_TRUE(array->isArray());
    EXPECT_TRUE(array->setArrayElement(0, se::Value(1)));
    EXPECT_TRUE(array->setArrayElement(1, se::Value("two")));
    uint32_t length = 0;
    ASSERT_TRUE(array->getArrayLength(&length));
    EXPECT_EQ(length, 2u);
    se::Value element;
    ASSERT_TRUE(array->getArrayElement(1, &element));
    EXPECT_EQ(element.toString(), "two");
    EXPECT_EQ(array->toString(), "1,two");
    array->decRef();

    se::Object* parsed = se::Object::createJSONObject("{\"a\": [1, 2]}");
    // Parsing can return null, so the test stops here before it would use the pointer.
    ASSERT_NE(parsed, nullptr);
    ASSERT_TRUE(parsed->getProperty("a", &element));
    EXPECT_EQ(element.toStringAnyType(), "1,2");
    parsed->decRef();
    EXPECT_EQ(se::Object::createJSONObject("{broken"), nullptr);
    // The text 42 is valid JSON but does not describe an object, so it gives null just as broken
    // text does.
    EXPECT_EQ(se::Object::createJSONObject("42"), nullptr);
}

} // namespace
