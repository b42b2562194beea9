// se::Value: kinds and conversions, the reference and root accounting of object values, and the
// crossing to and from V8 values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/ScriptWrapperEnv.h"

namespace {

using korrin::testing::captureScriptLog;

TEST(ValueKinds, null_pointers_give_null)
{
    // A typed variable selects the string overload; a bare nullptr would not say which pointer
    // type is meant.
    const char* nothing = nullptr;
    se::Value fromPointer(nothing);
    EXPECT_TRUE(fromPointer.isNull());
    se::Value v("text");
    v.setString(nothing);
    EXPECT_TRUE(v.isNull());
    v.setObject(nullptr);
    EXPECT_TRUE(v.isNull());
    // The size is pinned so that a new member which enlarges every value is noticed.
    EXPECT_EQ(sizeof(se::Value), 16u);
}

TEST(ValueKinds, numeric_setters_store_exact_doubles)
{
    struct Case {
        const char* name;
        se::Value value;
        double expected;
    };
    // Setters need an existing value, so these rows build theirs in a lambda that is called at
    // once. The limits catch a detour through a narrower or signed type: 2147483648 would turn
    // negative as a 32-bit signed number, and 4294967295 would become -1.
    const Case cases[] = {
        {"setUint32 max", [] { se::Value v; v.setUint32(4294967295u); return v; }(), 4294967295.0},
        {"setUint32 2^31", [] { se::Value v; v.setUint32(2147483648u); return v; }(), 2147483648.0},
        {"setInt8 -1", [] { se::Value v; v.setInt8(-1); return v; }(), -1.0},
        {"setUint8 255", [] { se::Value v; v.setUint8(255); return v; }(), 255.0},
        {"setInt16 min", [] { se::Value v; v.setInt16(-32768); return v; }(), -32768.0},
        {"setUint16 max", [] { se::Value v; v.setUint16(65535); return v; }(), 65535.0},
        {"setLong min", [] { se::Value v; v.setLong(INT32_MIN); return v; }(), -2147483648.0},
        {"setUlong max", [] { se::Value v; v.setUlong(UINT32_MAX); return v; }(), 4294967295.0},
        {"setFloat 0.5", [] { se::Value v; v.setFloat(0.5f); return v; }(), 0.5},
        {"unsigned long ctor", se::Value(static_cast<unsigned long>(4294967295u)), 4294967295.0},
        {"long ctor", se::Value(-7L), -7.0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.value.isNumber()) << c.name;
        EXPECT_EQ(c.value.toNumber(), c.expected) << c.name;
    }
}

TEST(ValueKinds, getters_truncate_toward_zero)
{
    struct Case {
        se::Value value;
        double number;
        int32_t int32;
        uint32_t uint32;
    };
    // The fraction is dropped before the unsigned wrap. For example, -3.9 becomes -3 and then
    // 4294967296 - 3 = 4294967293, while -4294967297.5 becomes -4294967297 and, after adding
    // 4294967296 twice, 4294967295. Infinities and 1e300 give 0 as unsigned but clamp to a limit
    // as signed.
    const Case cases[] = {
        {se::Value(true), 1.0, 1, 1u},
        {se::Value(false), 0.0, 0, 0u},
        {se::Value(), 0.0, 0, 0u},
        {se::Value(se::Value::Type::Null), 0.0, 0, 0u},
        {se::Value(3.9), 3.9, 3, 3u},
        {se::Value(-3.9), -3.9, -3, 4294967293u},
        {se::Value(4294967295.0), 4294967295.0, INT32_MAX, 4294967295u},
        // Out of range: 32-bit signed clamps, unsigned wraps as the language's ToUint32 does.
        {se::Value(std::nan("")), std::nan(""), 0, 0u},
        {se::Value(HUGE_VAL), HUGE_VAL, INT32_MAX, 0u},
        {se::Value(-HUGE_VAL), -HUGE_VAL, INT32_MIN, 0u},
        {se::Value(2147483648.0), 2147483648.0, INT32_MAX, 2147483648u},
        {se::Value(-2147483649.0), -2147483649.0, INT32_MIN, 2147483647u},
        {se::Value(4294967296.0), 4294967296.0, INT32_MAX, 0u},
        {se::Value(-4294967297.5), -4294967297.5, INT32_MIN, 4294967295u},
        {se::Value(1e300), 1e300, INT32_MAX, 0u},
        {se::Value(-0.0), -0.0, 0, 0u},
    };
    for (const Case& c : cases) {
        // NaN equals nothing, itself included, so the comparison cannot hold for that row and the
        // second condition lets it pass.
        EXPECT_TRUE(c.value.toNumber() == c.number || std::isnan(c.number)) << c.value.toStringAnyType();
        EXPECT_EQ(c.value.toInt32(), c.int32) << c.value.toStringAnyType();
        EXPECT_EQ(c.value.toUint32(), c.uint32) << c.value.toStringAnyType();
    }
    EXPECT_EQ(se::Value(std::nan("")).toInt32(), 0) << "NaN has a defined result";
    EXPECT_EQ(se::Value(1e300).toInt32(), INT32_MAX);
    // Narrow getters keep the low bits instead of clamping: the low eight bits of -1 are all set,
    // which gives 255.
    EXPECT_EQ(se::Value(-1.0).toUint8(), 255);
}

TEST(ValueKinds, text_form_of_every_primitive_kind)
{
    struct Case {
        se::Value value;
        const char* text;
    };
    // Numbers are written with up to 17 significant digits and no trailing zeros. So 0.1 gives
    // 0.10000000000000001, where script itself would print 0.1, and 3.0 gives 3 without a decimal
    // point.
    const Case cases[] = {
        {se::Value(), "undefined"},
        {se::Value(se::Value::Type::Null), "null"},
        {se::Value(3.0), "3"},
        {se::Value(2), "2"},
        {se::Value(0.1), "0.10000000000000001"},
        {se::Value(1e21), "1e+21"},
        {se::Value(true), "true"},
        {se::Value(false), "false"},
        {se::Value("as is"), "as is"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toStringAnyType(), c.text);
    }
}

TEST(ValueKinds, changing_kind_frees_or_allocates_the_string)
{
    // Leaks and double frees show under ASan.
    se::Value v("first");
    v.setNumber(1);
    EXPECT_TRUE(v.isNumber());
    // The explicit length is needed because building a string from the bare literal would stop at
    // the embedded NUL. The value held a number just before, so this has to allocate a new string.
    v.setString(std::string("a\0b", 3));
    EXPECT_EQ(v.toString().size(), 3u) << "embedded NULs are kept";
    se::Value copy(v);
    // The copy was made before the move and owns its own string, so it can still be compared after
    // v has been emptied.
    se::Value moved(std::move(v));
    EXPECT_TRUE(v.isUndefined());
    EXPECT_EQ(moved.toString(), copy.toString());
    // Self-assignment must not free the string before reading it.
    copy = copy;
    EXPECT_EQ(copy.toString().size(), 3u);
    // A value created from the kind alone must already own a string, or reading it would follow a
    // pointer to nothing.
    se::Value fresh(se::Value::Type::String);
    EXPECT_EQ(fresh.toString(), "");
}

class ValueObjectTest : public korrin::testing::ScriptWrapperTest {};

TEST_F(ValueObjectTest, object_values_count_references_and_roots)
{
    // Both objects start with one reference and no root, so every count below is that base plus
    // what the living values add.
    se::Object* a = se::Object::createPlainObject();
    se::Object* b = se::Object::createPlainObject();
    {
        se::Value v(a, true);
        EXPECT_EQ(a->getRefCount(), 2);
        EXPECT_EQ(a->getRootCount(), 1u);

        // Setting the same object with the same flag must neither add a second reference nor drop
        // the first one.
        v.setObject(a, true); // nothing changes
        EXPECT_EQ(a->getRefCount(), 2);
        EXPECT_EQ(a->getRootCount(), 1u);

        v.setObject(b, true); // B gains a reference and a root, A loses both
        EXPECT_EQ(a->getRefCount(), 1);
        EXPECT_EQ(a->getRootCount(), 0u);
        EXPECT_EQ(b->getRefCount(), 2);
        EXPECT_EQ(b->getRootCount(), 1u);

        // The object stays the same and only the flag changes, so the root is given back while the
        // reference is untouched.
        v.setObject(b, false); // B loses this value's root and keeps its reference
        EXPECT_EQ(b->getRefCount(), 2);
        EXPECT_EQ(b->getRootCount(), 0u);
        v.setObject(b, true);

        {
            // A copy takes a reference and a root of its own, and its destructor gives both back
            // at the end of this block.
            se::Value copy(v);
            EXPECT_EQ(b->getRefCount(), 3);
            EXPECT_EQ(b->getRootCount(), 2u);
        }
        EXPECT_EQ(b->getRefCount(), 2);
        EXPECT_EQ(b->getRootCount(), 1u);

        // A move hands over the existing reference and root, so the counts stay at 2 and 1. The
        // emptied source has nothing left to release.
        se::Value moved(std::move(v));
        EXPECT_TRUE(v.isUndefined());
        EXPECT_EQ(b->getRefCount(), 2);
        EXPECT_EQ(b->getRootCount(), 1u);

        // The target first has to let go of B with the root it held. It also takes the flag from
        // the new value, so A gains a reference but no root.
        moved = se::Value(a);
        EXPECT_EQ(b->getRefCount(), 1);
        EXPECT_EQ(b->getRootCount(), 0u);
        EXPECT_EQ(a->getRefCount(), 2);
        EXPECT_FALSE(moved.isAutoRootUnroot());
    }
    // Of the two values in the block only moved still held an object, and its destructor returned
    // that reference.
    EXPECT_EQ(a->getRefCount(), 1);
    a->decRef();
    b->decRef();
}

TEST_F(ValueObjectTest, object_text_form_is_the_script_text_for_arrays_and_functions)
{
    EXPECT_EQ(eval("[1, 2]").toStringAnyType(), "1,2");
    EXPECT_EQ(eval("new Uint8Array([3, 4])").toStringAnyType(), "3,4");
    EXPECT_EQ(eval("({})").toStringAnyType(), "[object Object]");
    EXPECT_EQ(eval("new ArrayBuffer(2)").toStringAnyType(), "[object ArrayBuffer]");
    EXPECT_EQ(eval("(function f() { return 1; })").toStringAnyType(), "function f() { return 1; }");
    // Math.max is built into the engine, whereas the second function comes from script source.
    EXPECT_TRUE(eval("Math.max").toObject()->isNativeFunction());
    EXPECT_FALSE(eval("(function() {})").toObject()->isNativeFunction());
}

TEST_F(ValueObjectTest, script_objects_with_a_native_pointer_keep_one_wrapper)
{
    alignas(8) static char native[8];
    se::Object* carrier = se::Object::createPlainObject();
    carrier->setPrivateData(native);
    global()->setProperty("carrier", se::Value(carrier));
    eval("var plain = {};");

    se::Value first = eval("carrier");
    se::Value second = eval("carrier");
    // The carrier was recorded under its native pointer, so every conversion finds that entry and
    // returns the same wrapper.
    EXPECT_EQ(first.toObject(), carrier);
    EXPECT_EQ(second.toObject(), carrier);
    EXPECT_TRUE(first.isAutoRootUnroot()) << "values made from script objects root them";

    se::Value plainA = eval("plain");
    se::Value plainB = eval("plain");
    // An object without a native pointer has nothing to be looked up by, so each conversion makes
    // a new wrapper. Identity must then be tested with strictEquals and not by comparing
    // addresses.
    EXPECT_NE(plainA.toObject(), plainB.toObject());
    EXPECT_TRUE(plainA.toObject()->strictEquals(plainB.toObject()));
    // Clearing removes the map entry first, so the decRef that follows drops a plain creation
    // reference. The two values still hold theirs until the test ends.
    carrier->clearPrivateData();
    carrier->decRef();
}

TEST_F(ValueObjectTest, strings_keep_embedded_nul_both_ways)
{
    // The doubled backslash passes the escape on to the script parser, so the source text itself
    // contains no NUL that could cut it short.
    se::Value inward = eval("'ab\\u0000cd'");
    EXPECT_EQ(inward.toString(), std::string("ab\0cd", 5));
    global()->setProperty("outward", inward);
    EXPECT_EQ(eval("outward === 'ab\\u0000cd'").toBoolean(), true) << "the whole string goes back to the script";
    // The first character takes two bytes in UTF-8 and the second takes three.
    EXPECT_EQ(eval("'\\u00e9\\u4e2d'").toString(), "\xc3\xa9\xe4\xb8\xad") << "UTF-8 both ways";
}

TEST_F(ValueObjectTest, symbols_leave_the_output_unchanged)
{
    // The marker 5 must survive, because a symbol has no matching kind and the conversion leaves
    // the output alone. Callers that reuse a value would therefore keep its earlier contents.
    se::Value out(5);
    v8::Local<v8::Value> symbol = v8::Symbol::New(engine->getIsolate());
    se::valueFromJS(engine->getIsolate(), symbol, &out);
    EXPECT_EQ(out.toNumber(), 5);
}

// A body that returns a string longer than V8 can make.
bool js_test_hugeString(se::CallState& s)
{
    // The limit is read from V8 because it differs between builds. The body itself succeeds and
    // returns true, so the failure can arise only when the return value is converted.
    s.returnValue().setString(std::string(static_cast<size_t>(v8::String::kMaxLength) + 16, 'a'));
    return true;
}
// The macro produces js_test_hugeString_v8, the entry point that the test below registers.
KR_BIND_FUNCTION(js_test_hugeString)

TEST_F(ValueObjectTest, a_return_string_v8_cannot_make_gives_undefined_and_a_log_line)
{
    ASSERT_TRUE(global()->defineFunction("hugeString", js_test_hugeString_v8));
    std::string type;
    // The type is worked out inside the script, so only a short string has to travel back through
    // eval.
    const auto log = captureScriptLog([&] { type = eval("typeof hugeString()").toString(); });
    EXPECT_EQ(type, "undefined");
    EXPECT_NE(log.err.find("cannot become a script string"), std::string::npos) << log.err;

    v8::Local<v8::Value> converted;
    // One character over the limit is the smallest length that must fail.
    se::valueToJS(engine->getIsolate(), se::Value(std::string(static_cast<size_t>(v8::String::kMaxLength) + 1, 'b')),
                  &converted);
    EXPECT_TRUE(converted.IsEmpty()) << "valueToJS gives an empty handle, which call() refuses";
}

} // namespace
