// The native pointer maps: first entry wins, lifetime across engine restarts, and entries that
// follow their wrapper's private data.
#include <gtest/gtest.h>

#include "support/ScriptWrapperEnv.h"

namespace {

class MappingTest : public korrin::testing::ScriptWrapperTest {
protected:
    alignas(8) char native[8] = {};
    alignas(8) char other[8] = {};
};

TEST_F(MappingTest, a_second_wrapper_for_a_pointer_leaves_the_first_in_the_map)
{
    se::Object* first = se::Object::createPlainObject();
    se::Object* second = se::Object::createPlainObject();
    se::NativePtrToSeObjectMap::emplace(native, first);
    se::NativePtrToSeObjectMap::emplace(native, second);
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 1u);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(native)->second, first);

    se::Object* found = se::Object::getByNativePtr(native);
    EXPECT_EQ(found, first);
    EXPECT_EQ(first->getRefCount(), 2) << "getByNativePtr adds a reference for the caller";
    found->decRef();
    EXPECT_EQ(se::Object::getByNativePtr(other), nullptr);

    se::NativePtrToSeObjectMap::erase(native);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(native), se::NativePtrToSeObjectMap::end());
    first->decRef();
    second->decRef();

    se::CtorOwnedNativeMap::emplace(native);
    se::CtorOwnedNativeMap::emplace(native);
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), 1u);
    EXPECT_TRUE(se::CtorOwnedNativeMap::find(native)->second);
}

TEST_F(MappingTest, private_data_enters_and_leaves_the_map)
{
    se::Object* obj = se::Object::createPlainObject();
    obj->setPrivateData(native);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(native)->second, obj);

    // An entry that now belongs to another wrapper stays when this one clears its data.
    se::NativePtrToSeObjectMap::erase(native);
    se::Object* newer = se::Object::createPlainObject();
    se::NativePtrToSeObjectMap::emplace(native, newer);
    obj->clearPrivateData(true);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(native)->second, newer) << "only this wrapper's entry is erased";
    se::NativePtrToSeObjectMap::erase(native);
    newer->decRef();

    // Dropping the reference an entry stands for takes the entry with it instead of leaving it dangling.
    obj->setPrivateData(other);
    obj->decRef();
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(other), se::NativePtrToSeObjectMap::end());
}

TEST_F(MappingTest, maps_exist_only_while_the_engine_is_initialised)
{
    se::CtorOwnedNativeMap::emplace(native);
    se::Object* obj = se::Object::createPlainObject();
    obj->setPrivateData(native);
    scope.reset();
    engine->cleanup();
    EXPECT_FALSE(se::NativePtrToSeObjectMap::exists());
    EXPECT_FALSE(se::CtorOwnedNativeMap::exists());

    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 0u);
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), 0u);
}

} // namespace
