// The conversion families between script values and native types: for every converter a table
// of script literals with the native value, the result and the exact log each one gives, and the
// way back from native values to what a script sees.
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScriptWrapperEnv.h"

namespace {

using korrin::testing::captureScriptLog;

// ---- Native values as text, so every table compares one string ----

std::string number(double v)
{
    // The longest text %.17g gives, such as -1.7976931348623157e+308, has 24 characters, so 32
    // bytes hold it with its terminator. Seventeen significant digits tell any two doubles apart,
    // which is why 0.1 appears in the tables as 0.10000000000000001 while whole numbers such as
    // 640 stay short.
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

// Each argument goes through double, so byte channels print as numbers rather than characters, and
// floats keep their exact value.
template <class... Numbers>
std::string tuple(Numbers... n)
{
    // The fold leaves a comma after every number, and the last one is overwritten by the bracket:
    // 1.5 and -2 give "(1.5,-2," and then "(1.5,-2)". At least one argument is needed, otherwise
    // the opening bracket itself would be overwritten.
    std::string text = "(";
    ((text += number(static_cast<double>(n)) + ","), ...);
    text.back() = ')';
    return text;
}

// A plain function wins over the arithmetic template below for a bool argument; without it true
// would be printed as 1.
std::string describe(bool v) { return v ? "true" : "false"; }
// The enable_if keeps this template away from class types, so those reach their own overloads.
template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
std::string describe(T v)
{
    // Integers don't pass through double, because 9223372036854775807 would then print as
    // 9.2233720368547758e+18. Small types are promoted to int by std::to_string, so an int8_t of
    // -56 prints as -56 and not as a character.
    if constexpr (std::is_integral_v<T>) {
        return std::to_string(v);
    } else {
        return number(v);
    }
}
// The quotes keep the string 'null' apart from a null value, and the string '1' apart from the
// number 1.
std::string describe(const std::string& v) { return "'" + v + "'"; }
std::string describe(const korrin::Vec2& v) { return tuple(v.x, v.y); }
std::string describe(const korrin::Vec3& v) { return tuple(v.x, v.y, v.z); }
std::string describe(const korrin::Vec4& v) { return tuple(v.x, v.y, v.z, v.w); }
std::string describe(const korrin::Size& v) { return tuple(v.width, v.height); }
// Origin and size are flattened into one tuple, so a rectangle reads as x, y, width, height.
std::string describe(const korrin::Rect& v) { return tuple(v.origin.x, v.origin.y, v.size.width, v.size.height); }
std::string describe(const korrin::Color3B& v) { return tuple(v.r, v.g, v.b); }
std::string describe(const korrin::Color4B& v) { return tuple(v.r, v.g, v.b, v.a); }
std::string describe(const korrin::Color3F& v) { return tuple(v.r, v.g, v.b); }
std::string describe(const korrin::Color4F& v) { return tuple(v.r, v.g, v.b, v.a); }
std::string describe(const korrin::BlendFunc& v) { return tuple(v.src, v.dst); }
// Elements appear in the order of the array m, the same order in which the matrix tables below
// list them.
std::string describe(const korrin::Mat4& v)
{
    std::string text = "[";
    for (float f : v.m) {
        text += number(f) + ",";
    }
    text.back() = ']';
    return text;
}
// Two hex digits per byte in memory order, so the byte order of multi-byte elements is visible: a
// 16-bit 258 (0x0102) shows as 0201.
std::string describe(const korrin::Data& v)
{
    std::string text = "<";
    for (int32_t i = 0; i < v.getSize(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02x", v.getBytes()[i]);
        text += hex;
    }
    return text + ">";
}
// Declared ahead of its body because the vector and map templates below call describe on variants.
// Argument-dependent lookup at instantiation would search namespace korrin and miss this unnamed
// namespace, so the overload has to be visible where the templates are defined.
std::string describe(const korrin::Value& v);
// Recurses through describe for the elements, so vectors of points, strings or variants need no
// overload of their own.
template <class T>
std::string describe(const std::vector<T>& v)
{
    std::string text = "{";
    for (const T& element : v) {
        text += describe(element) + ",";
    }
    // An empty vector has no trailing comma, and popping would remove the opening brace.
    if (!v.empty()) {
        text.pop_back();
    }
    return text + "}";
}
// Maps in key order, whatever order they keep.
template <class Map>
std::string describeMap(const Map& v)
{
    // Entries are rendered first and then sorted as text, which makes the result independent of
    // the map's own iteration order. Integer keys therefore go by their characters and not by
    // their size: 42 comes before 7.
    std::vector<std::string> entries;
    for (const auto& [key, value] : v) {
        entries.push_back(describe(key) + ":" + describe(value));
    }
    std::sort(entries.begin(), entries.end());
    std::string text = "{";
    for (const std::string& entry : entries) {
        text += entry + ",";
    }
    if (!entries.empty()) {
        text.pop_back();
    }
    return text + "}";
}
std::string describe(const std::map<std::string, std::string>& v) { return describeMap(v); }
std::string describe(const korrin::ValueMap& v) { return describeMap(v); }
std::string describe(const korrin::ValueMapIntKey& v) { return describeMap(v); }
std::string describe(const korrin::Value& v)
{
    using Type = korrin::Value::Type;
    switch (v.getType()) {
    case Type::NONE: return "null";
    case Type::DOUBLE: return "d" + number(v.asDouble());
    case Type::BOOLEAN: return describe(v.asBool());
    case Type::STRING: return describe(v.asString());
    case Type::VECTOR: return "V" + describe(v.asValueVector());
    case Type::MAP: return "M" + describe(v.asValueMap());
    case Type::INT_KEY_MAP: return "I" + describe(v.asIntKeyMap());
    // Types without a letter of their own show their enum number, so an unexpected type is named
    // in the failure message.
    default: return "type " + std::to_string(static_cast<int>(v.getType())) + ":" + v.asString();
    }
}

// ---- The expected log of a rejected kind ----

// The two lines: the header naming the converter, then its message, both with the same line.
std::string rejection(const std::string& converter, const std::string& message)
{
    // The first group captures the line number and \1 demands the same number again, so the tables
    // don't depend on where the converter stands in its source file. The message is plain text,
    // hence the escaping of its full stops, exclamation marks and brackets: "failed!" becomes
    // "failed\!". The path may be anything without white space.
    return "E/jswrapper \\((\\d+)\\): jsb: ERROR: File \\S*jsb_conversions\\.cpp: Line: \\1, Function: " + converter
        + "\\n" + "E/jswrapper \\(\\1\\): " + std::regex_replace(message, std::regex("[.!()]"), "\\$&") + "\\n";
}

// One script literal converted to native: the native value (as text), the result and the
// standard-error text as a regular expression ("" for none).
struct FromCase {
    // A script expression; checkFrom puts brackets round it before evaluating it.
    const char* script;
    // Compared for failing cases too, so it also fixes what a rejected conversion leaves in the
    // output: the initial value, or a reset one.
    const char* native;
    bool ok;
    // Has to match the whole captured text, so a case without a pattern also asserts that nothing
    // was logged.
    std::string errors = "";
};

// Two table runners shared by the tests below: checkFrom drives script to native and checkTo the
// way back. Both use EXPECT, so one failing row is reported with its converter, and its script
// text where there is one, while the remaining rows still run.
class ConversionsTest : public korrin::testing::ScriptWrapperTest {
protected:
    // Runs every case of `cases` through `convert`, starting each from `initial`.
    template <class T>
    void checkFrom(const char* converter, bool (*convert)(const se::Value&, T*), const std::vector<FromCase>& cases,
                   const T& initial = T())
    {
        for (const FromCase& c : cases) {
            // One scope per case releases the handles made by the evaluation and conversion before
            // the next case starts.
            v8::HandleScope inner(engine->getIsolate());
            // Without the brackets a literal such as {} would be parsed as a block instead of an
            // object.
            const se::Value value = eval(std::string("(") + c.script + ")");
            // A fresh copy for every case, so no case sees the output of the one before. An
            // initial value that differs from the expected one shows whether the converter wrote
            // to its output at all.
            T out = initial;
            bool ok = false;
            // The capture covers the conversion alone; anything logged while the script text is
            // evaluated stays out of the comparison.
            const auto log = captureScriptLog([&] { ok = convert(value, &out); });
            EXPECT_EQ(describe(out), c.native) << converter << "(" << c.script << ")";
            EXPECT_EQ(ok, c.ok) << converter << "(" << c.script << ")";
            EXPECT_TRUE(std::regex_match(log.err, std::regex(c.errors)))
                << converter << "(" << c.script << ") logged:\n" << log.err << "expected:\n" << c.errors;
        }
    }

    // What a script sees of a converted native value: strings marked, typed arrays by kind and
    // elements, everything else as JSON.
    std::string shown(const se::Value& value)
    {
        v8::HandleScope inner(engine->getIsolate());
        // The value reaches the script as a global, which the function below receives as its
        // argument. Each call overwrites the previous one.
        global()->setProperty("converted", value);
        // Views are tested before JSON because JSON.stringify would turn a typed array into an
        // object with index keys and lose its kind. The s: mark separates the string "4" from the
        // number 4. JSON.stringify returns undefined for undefined, and the outer String turns
        // that into the text "undefined", which is how a value that was never set appears.
        return eval("(function(v) {"
                    "  if (ArrayBuffer.isView(v)) return v.constructor.name + '[' + Array.from(v) + ']';"
                    "  if (typeof v === 'string') return 's:' + v;"
                    "  return String(JSON.stringify(v));"
                    "})(converted)")
            .toString();
    }

    struct ToCase {
        const char* converter;
        // A std::function, so that a row can hold a lambda that captures a local native value by
        // reference. checkTo runs the rows at once, while those locals are still alive.
        std::function<bool(se::Value*)> convert;
        const char* script;
        bool ok = true;
    };
    void checkTo(const std::vector<ToCase>& cases)
    {
        for (const ToCase& c : cases) {
            v8::HandleScope inner(engine->getIsolate());
            se::Value value;
            bool ok = false;
            // The log is captured and dropped, so a row of this table says nothing about messages;
            // tests that care about them capture for themselves.
            captureScriptLog([&] { ok = c.convert(&value); });
            EXPECT_EQ(ok, c.ok) << c.converter;
            // Checked after a failure as well: a failing row expects "undefined", that is, an
            // output that was left unset.
            EXPECT_EQ(shown(value), c.script) << c.converter;
        }
    }
};

// ---- Script value to primitive ----

TEST_F(ConversionsTest, script_values_to_booleans_and_integers)
{
    const std::string int32Rejected = rejection("seval_to_int32", "Convert parameter to integer failed!");
    // Starts from true, so each expected false must have been written. Numbers do not follow
    // script truthiness: 0.5 gives false. 4294967296 gives true although its low 32 bits are zero,
    // so the decision must not be made on a value cut to 32 bits. No kind of value is rejected
    // here.
    checkFrom("seval_to_boolean", seval_to_boolean,
              {{"0.5", "false", true}, {"-1", "true", true}, {"NaN", "false", true}, {"''", "false", true},
               {"'0'", "true", true}, {"({})", "true", true}, {"[]", "true", true}, {"undefined", "false", true},
               {"null", "false", true}, {"true", "true", true}, {"4294967296", "true", true}},
              true);
    // Out-of-range numbers stop at the nearest limit, so 1e10 gives 2147483647, and fractions are
    // cut towards zero. NaN counts as a successful 0, whereas a rejected kind also writes 0 over
    // the initial 99 but returns false.
    checkFrom("seval_to_int32", seval_to_int32,
              {{"3.9", "3", true},
               {"-3.9", "-3", true},
               {"true", "1", true},
               {"false", "0", true},
               {"NaN", "0", true},
               {"1e10", "2147483647", true},
               {"-Infinity", "-2147483648", true},
               {"'7'", "0", false, int32Rejected},
               {"null", "0", false, int32Rejected},
               {"({})", "0", false, int32Rejected}},
              int32_t(99));
    // Unlike the signed converter this one wraps modulo 2^32: 4294967301 - 4294967296 = 5, and -1
    // becomes 4294967295. Infinity gives 0 instead of the largest value.
    checkFrom("seval_to_uint32", seval_to_uint32,
              {{"-1", "4294967295", true},
               {"4294967301", "5", true},
               {"3.5", "3", true},
               {"true", "1", true},
               {"Infinity", "0", true},
               {"undefined", "0", false, rejection("seval_to_uint32", "Convert parameter to integer failed!")}},
              uint32_t(99));
    // The number is cut to an integer and its low 16 bits are kept: 70000 - 65536 = 4464, and
    // 32768 turns into -32768.
    checkFrom("seval_to_int16", seval_to_int16,
              {{"32768", "-32768", true}, {"70000", "4464", true}, {"-1.5", "-1", true}, {"true", "1", true},
               {"'1'", "0", false, rejection("seval_to_int16", "Convert parameter to integer failed!")}},
              int16_t(99));
    checkFrom("seval_to_uint16", seval_to_uint16,
              {{"-1", "65535", true}, {"65537", "1", true}, {"false", "0", true},
               {"[]", "0", false, rejection("seval_to_uint16", "Convert parameter to integer failed!")}},
              uint16_t(99));
    // The low 8 bits read as signed: 200 - 256 = -56 and -129 + 256 = 127.
    checkFrom("seval_to_int8", seval_to_int8,
              {{"200", "-56", true}, {"-129", "127", true}, {"true", "1", true},
               {"null", "0", false, rejection("seval_to_int8", "Convert parameter to integer failed!")}},
              int8_t(99));
    // The fraction goes before the wrap: 255.9 gives 255, while 300 - 256 = 44.
    checkFrom("seval_to_uint8", seval_to_uint8,
              {{"300", "44", true}, {"-1", "255", true}, {"255.9", "255", true},
               {"'a'", "0", false, rejection("seval_to_uint8", "Convert parameter to integer failed!")}},
              uint8_t(99));
}

TEST_F(ConversionsTest, script_values_to_floats_longs_and_sizes)
{
    // Stricter than the 32-bit integer converters: NaN and booleans are rejected here, and both
    // leave 0 in the output with a logged message. The accepted samples are exact in binary, so no
    // rounding to float shows in the text.
    checkFrom("seval_to_float", seval_to_float,
              {{"1.5", "1.5", true},
               {"-0.25", "-0.25", true},
               {"NaN", "0", false, rejection("seval_to_float", "Convert parameter to number failed!")},
               {"true", "0", false, rejection("seval_to_float", "Convert parameter to number failed!")},
               {"'1'", "0", false, rejection("seval_to_float", "Convert parameter to number failed!")}},
              99.0f);
    // Infinity passes where NaN does not, so a caller can still receive a value that is not
    // finite.
    checkFrom("seval_to_double", seval_to_double,
              {{"0.1", "0.10000000000000001", true},
               {"-Infinity", "-inf", true},
               {"NaN", "0", false, rejection("seval_to_double", "Convert parameter to number failed!")},
               {"false", "0", false, rejection("seval_to_double", "Convert parameter to number failed!")}},
              99.0);
    // The output is an int32_t, and true is refused here although seval_to_int32 accepts it as 1.
    // The same holds for the ulong converter below.
    checkFrom("seval_to_long", seval_to_long,
              {{"2.9", "2", true},
               {"-2147483648", "-2147483648", true},
               {"true", "0", false, rejection("seval_to_long", "Convert parameter to integer failed!")}},
              int32_t(99));
    checkFrom("seval_to_ulong", seval_to_ulong,
              {{"-1", "4294967295", true},
               {"true", "0", false, rejection("seval_to_ulong", "Convert parameter to integer failed!")}},
              uint32_t(99));
    // 64-bit values come from the double itself, not through 32 bits.
    checkFrom("seval_to_longlong", seval_to_longlong,
              {{"9007199254740993", "9007199254740992", true},
               {"-1099511627776.7", "-1099511627776", true},
               {"4294967296", "4294967296", true},
               {"1e300", "9223372036854775807", true},
               {"-Infinity", "-9223372036854775808", true},
               {"NaN", "0", true},
               {"true", "0", false, rejection("seval_to_longlong", "Convert parameter to integer failed!")}},
              int64_t(99));
    // 4294967297 is 2^32 + 1 and would come out as 1 if it passed through 32 bits. -1 wraps to
    // 2^64 - 1, so a negative size is not reported as a failure.
    checkFrom("seval_to_size", seval_to_size,
              {{"1099511627776", "1099511627776", true},
               {"4294967297", "4294967297", true},
               {"-1", "18446744073709551615", true},
               {"'3'", "0", false, rejection("seval_to_size", "Convert parameter to integer failed!")}},
              size_t(99));
    checkFrom("seval_to_ssize", seval_to_ssize,
              {{"-1099511627776", "-1099511627776", true},
               {"null", "0", false, rejection("seval_to_ssize", "Convert parameter to integer failed!")}},
              ssize_t(99));
    // Every kind in this table converts through its text, so a wrong type yields a string such as
    // 'undefined' and not a failure. Numbers are written with 17 digits: 0.1 becomes
    // 0.10000000000000001, not the 0.1 a script would print.
    checkFrom("seval_to_std_string", seval_to_std_string,
              {{"'é😀'", "'é😀'", true},
               {"1.5", "'1.5'", true},
               {"0.1", "'0.10000000000000001'", true},
               {"undefined", "'undefined'", true},
               {"null", "'null'", true},
               {"false", "'false'", true},
               {"({})", "'[object Object]'", true}});
}

// The binding layer's integer converters use the same rule: 64-bit types straight from the double.
TEST_F(ConversionsTest, binding_converters_of_integers_follow_the_same_rule)
{
    // The converter is chosen from the type of the output pointer, so passing an int64_t* tests
    // se::Converter<int64_t>.
    const auto from = [](auto* out, double number) { return se::Converter<std::remove_pointer_t<decltype(out)>>::fromValue(se::Value(number), out); };
    int64_t big = 0;
    size_t size = 0;
    uint64_t wrapped = 0;
    int32_t clamped = 0;
    uint8_t low = 0;
    // 9007199254740992 is 2^53, far beyond 32 bits, so a detour through int32_t could not give it
    // back.
    EXPECT_TRUE(from(&big, 9007199254740992.0));
    EXPECT_EQ(big, int64_t(1) << 53);
    EXPECT_TRUE(from(&size, 1099511627776.0));
    EXPECT_EQ(size, size_t(1) << 40);
    // The unsigned 64-bit type wraps, giving 2^64 - 1 for -1.
    EXPECT_TRUE(from(&wrapped, -1.0));
    EXPECT_EQ(wrapped, UINT64_MAX);
    // The signed 32-bit type stops at its limit, as seval_to_int32 does.
    EXPECT_TRUE(from(&clamped, 1e12));
    EXPECT_EQ(clamped, INT32_MAX);
    // The 8-bit type keeps the low bits: 300 - 256 = 44.
    EXPECT_TRUE(from(&low, 300.0));
    EXPECT_EQ(low, 44);
}

TEST_F(ConversionsTest, primitives_to_script_values)
{
    // Mostly the limits of each type, where a wrong width or sign would show: UINT32_MAX must
    // arrive as 4294967295 and not as -1.
    checkTo({
        {"boolean_to_seval", [](se::Value* r) { return boolean_to_seval(true, r); }, "true"},
        {"int8_to_seval", [](se::Value* r) { return int8_to_seval(-128, r); }, "-128"},
        {"int16_to_seval", [](se::Value* r) { return int16_to_seval(-32768, r); }, "-32768"},
        {"int32_to_seval", [](se::Value* r) { return int32_to_seval(INT32_MIN, r); }, "-2147483648"},
        {"uint8_to_seval", [](se::Value* r) { return uint8_to_seval(255, r); }, "255"},
        {"uint16_to_seval", [](se::Value* r) { return uint16_to_seval(65535, r); }, "65535"},
        {"uint32_to_seval", [](se::Value* r) { return uint32_to_seval(UINT32_MAX, r); }, "4294967295"},
        {"long_to_seval", [](se::Value* r) { return long_to_seval(-7, r); }, "-7"},
        {"ulong_to_seval", [](se::Value* r) { return ulong_to_seval(UINT32_MAX, r); }, "4294967295"},
        {"float_to_seval", [](se::Value* r) { return float_to_seval(0.5f, r); }, "0.5"},
        {"double_to_seval", [](se::Value* r) { return double_to_seval(0.1, r); }, "0.1"},
        // 64-bit values and sizes keep their value up to 2^53, not their low 32 bits.
        {"longlong_to_seval", [](se::Value* r) { return longlong_to_seval(int64_t(1) << 53, r); },
         "9007199254740992"},
        {"longlong_to_seval", [](se::Value* r) { return longlong_to_seval(-(int64_t(1) << 40), r); },
         "-1099511627776"},
        {"size_to_seval", [](se::Value* r) { return size_to_seval(size_t(1) << 32, r); }, "4294967296"},
        {"ssize_to_seval", [](se::Value* r) { return ssize_to_seval(-(ssize_t(1) << 40), r); }, "-1099511627776"},
        {"std_string_to_seval", [](se::Value* r) { return std_string_to_seval("é😀", r); }, "s:é😀"},
    });
}

// ---- Math and colour types ----

TEST_F(ConversionsTest, script_objects_to_vectors_sizes_and_rectangles)
{
    // Three outcomes are kept apart. A complete object converts. An object with a missing member
    // or one of the wrong kind fails without a message and zeroes the output. A value that is no
    // object fails with a message and leaves the initial 9s alone.
    checkFrom("seval_to_Vec2", seval_to_Vec2,
              {{"({x: 1.5, y: -2})", "(1.5,-2)", true},
               {"({x: 1, y: '2'})", "(0,0)", false},
               {"({x: 1})", "(0,0)", false},
               {"5", "(9,9)", false, rejection("seval_to_Vec2", "Convert parameter to Vec2 failed!")},
               {"null", "(9,9)", false, rejection("seval_to_Vec2", "Convert parameter to Vec2 failed!")}},
              korrin::Vec2(9, 9));
    // Surplus members such as w are ignored, but a boolean is not taken for a number.
    checkFrom("seval_to_Vec3", seval_to_Vec3,
              {{"({x: 1, y: 2, z: 3, w: 4})", "(1,2,3)", true},
               {"({x: 1, y: 2, z: true})", "(0,0,0)", false},
               {"'v'", "(9,9,9)", false, rejection("seval_to_Vec3", "Convert parameter to Vec3 failed!")}},
              korrin::Vec3(9, 9, 9));
    // Differs from Vec2 and Vec3 for a value that is no object: the output is zeroed here instead
    // of being left as it was.
    checkFrom("seval_to_Vec4", seval_to_Vec4,
              {{"({x: 1, y: 2, z: 3, w: 4})", "(1,2,3,4)", true},
               {"({x: 1, y: 2, z: 3})", "(0,0,0,0)", false},
               {"1", "(0,0,0,0)", false, rejection("seval_to_Vec4", "Convert parameter to Vec4 failed!")}},
              korrin::Vec4(9, 9, 9, 9));
    // Follows the Vec2 pattern: zeroed when a member is missing, untouched when the value is no
    // object.
    checkFrom("seval_to_Size", seval_to_Size,
              {{"({width: 640, height: 480})", "(640,480)", true},
               {"({width: 640})", "(0,0)", false},
               {"true", "(9,9)", false, rejection("seval_to_Size", "Convert parameter to Size failed!")}},
              korrin::Size(9, 9));
    // Inherited members count: members are read through the prototype chain.
    checkFrom("seval_to_Rect", seval_to_Rect,
              {{"({x: 1, y: 2, w: 3, h: 4})", "(1,2,3,4)", true},
               {"Object.create({x: 1, y: 2, w: 3, h: 4})", "(1,2,3,4)", true},
               {"({x: 1, y: 2, width: 3, height: 4})", "(0,0,0,0)", false},
               {"undefined", "(9,9,9,9)", false, rejection("seval_to_Rect", "Convert parameter to Rect failed!")}},
              korrin::Rect(9, 9, 9, 9));
}

// After an object with missing or unsuitable members the output holds a default, which is not
// always zero: the four-channel colours come back opaque, as (0,0,0,255) or (0,0,0,1), and a blend
// function as (1,0). A value that is no object leaves the output untouched.
TEST_F(ConversionsTest, script_objects_to_colours_and_blend_functions)
{
    // Channels follow the 8-bit integer rule: 2.9 is cut to 2, 300 wraps to 44 and -1 to 255.
    // There is no clamping to 255.
    checkFrom("seval_to_Color3B", seval_to_Color3B,
              {{"({r: 1, g: 2.9, b: 300})", "(1,2,44)", true},
               {"({r: -1, g: 0, b: 0})", "(255,0,0)", true},
               {"({r: 1, g: 2})", "(0,0,0)", false},
               {"0", "(9,9,9)", false, rejection("seval_to_Color3B", "Convert parameter to Color3B failed!")}},
              korrin::Color3B(9, 9, 9));
    // An empty array counts as an object without the needed members, so it resets the colour
    // silently, while a string is rejected with a message.
    checkFrom("seval_to_Color4B", seval_to_Color4B,
              {{"({r: 1, g: 2, b: 3, a: 300})", "(1,2,3,44)", true},
               {"({r: 1, g: 2, b: 3})", "(0,0,0,255)", false},
               {"[]", "(0,0,0,255)", false},
               {"'red'", "(9,9,9,9)", false, rejection("seval_to_Color4B", "Convert parameter to Color4B failed!")}},
              korrin::Color4B(9, 9, 9, 9));
    // A member that exists but is null fails just like a missing one.
    checkFrom("seval_to_Color3F", seval_to_Color3F,
              {{"({r: 0.5, g: 0.25, b: 1})", "(0.5,0.25,1)", true},
               {"({r: 0.5, g: null, b: 1})", "(0,0,0)", false},
               {"null", "(9,9,9)", false, rejection("seval_to_Color3F", "Convert parameter to Color3F failed!")}},
              korrin::Color3F(9, 9, 9));
    checkFrom("seval_to_Color4F", seval_to_Color4F,
              {{"({r: 0.5, g: 0.25, b: 1, a: 0.75})", "(0.5,0.25,1,0.75)", true},
               {"({r: 0.5, g: 0.25, b: 1})", "(0,0,0,1)", false},
               {"2", "(9,9,9,9)", false, rejection("seval_to_Color4F", "Convert parameter to Color4F failed!")}},
              korrin::Color4F(9, 9, 9, 9));
    // Members only have to exist; a boolean reads as 1 or 0, any other kind as 0.
    checkFrom("seval_to_blendfunc", seval_to_blendfunc,
              {{"({src: 770, dst: 771})", "(770,771)", true},
               {"({src: true, dst: 'x'})", "(1,0)", true},
               {"({src: -1, dst: undefined})", "(4294967295,0)", true},
               {"({src: 770})", "(1,0)", false},
               {"770", "(9,9)", false, rejection("seval_to_blendfunc", "Convert parameter to BlendFunc failed!")}},
              korrin::BlendFunc{9, 9});
}

TEST_F(ConversionsTest, script_values_to_matrices_and_byte_buffers)
{
    korrin::Mat4 nines;
    // Elements that a short typed array doesn't reach stay 9, so the table shows how far the
    // converter wrote.
    for (float& f : nines.m) {
        f = 9;
    }
    // What an object leaves behind when one of its sixteen members is missing or not a number,
    // whatever had been read up to then.
    const std::string identity = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]";
    // Deliberately left open after m14: one case below adds m15 and the closing brace, the other
    // closes it at once and so lacks one member.
    const std::string members = "({m00: 0, m01: 1, m02: 2, m03: 3, m04: 4, m05: 5, m06: 6, m07: 7, m08: 8,"
                                " m09: 9, m10: 10, m11: 11, m12: 12, m13: 13, m14: 14";
    // A typed array never fails in this table: of 20 floats the first 16 are used, and 2 floats
    // overwrite just the first two elements. In the 'x' case the logged 3 is the index of m03. The
    // strings built inside the table live until the end of this whole call, so their c_str
    // pointers stay valid while the cases run.
    checkFrom("seval_to_Mat4", seval_to_Mat4,
              {{"new Float32Array(20).map((_, i) => i + 1)", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]", true},
               {"new Float32Array([1, 2])", "[1,2,9,9,9,9,9,9,9,9,9,9,9,9,9,9]", true},
               // Any element type: the bytes are taken as floats.
               {"new Uint8Array(new Float32Array([0.5, -2]).buffer)", "[0.5,-2,9,9,9,9,9,9,9,9,9,9,9,9,9,9]", true},
               {(members + ", m15: 15})").c_str(), "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]", true},
               {(members + "})").c_str(), identity.c_str(), false},
               {"({m00: 1, m01: 1, m02: 1, m03: 'x'})", identity.c_str(), false,
                "E/jswrapper \\(\\d+\\): \\S*jsb_conversions\\.cpp, \\d+: 3, not supported type in matrix\\n"},
               {"16", "[9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9]", false,
                rejection("seval_to_Mat4", "Convert parameter to Matrix4 failed!")}},
              nines);

    korrin::Data stale;
    // "zz" is 7a7a in hex, so a rejected case that leaves the old bytes in place can be
    // recognised.
    stale.copy(reinterpret_cast<const unsigned char*>("zz"), 2);
    const std::string dataRejected = rejection("seval_to_Data", "Convert parameter to Data failed!");
    // The buffer receives the raw bytes of the view in little-endian order, so Int16 -2 (0xfffe)
    // gives feff and Float32 1 (0x3f800000) gives 0000803f. The view's offset and length count:
    // offset 1 and length 2 of [1, 2, 3, 4] give 0203. A bare ArrayBuffer is not a view and is
    // rejected like a plain array, with the old contents kept.
    checkFrom("seval_to_Data", seval_to_Data,
              {{"new Uint8Array([1, 2, 255])", "<0102ff>", true},
               {"new Int8Array([-1, 1])", "<ff01>", true},
               {"new Uint8ClampedArray([300])", "<ff>", true},
               {"new Int16Array([-2])", "<feff>", true},
               {"new Uint16Array([258])", "<0201>", true},
               {"new Int32Array([-1])", "<ffffffff>", true},
               {"new Uint32Array([1])", "<01000000>", true},
               {"new Float32Array([1])", "<0000803f>", true},
               {"new Float64Array([1])", "<000000000000f03f>", true},
               {"new Uint8Array(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)", "<0203>", true},
               {"new ArrayBuffer(4)", "<7a7a>", false, dataRejected},
               {"[1, 2]", "<7a7a>", false, dataRejected},
               {"'ab'", "<7a7a>", false, dataRejected}},
              stale);
}

TEST_F(ConversionsTest, math_colour_and_buffer_types_to_script_values)
{
    korrin::Mat4 m;
    for (int i = 0; i < 16; ++i) {
        // Multiples of one half are exact in float, so the JSON text shows them without rounding
        // digits.
        m.m[i] = float(i) * 0.5f;
    }
    korrin::Data bytes;
    // The length is passed explicitly, as the bytes are binary data and not text.
    bytes.copy(reinterpret_cast<const unsigned char*>("\x01\x02\xff"), 3);
    // Names matter for the way back: seval_to_Rect reads w and h, so it accepts what
    // RectWH_to_seval makes but not the width and height of Rect_to_seval. Color3B gains an alpha
    // of 255, Color3F gains none. An empty buffer becomes null, so a script has to check before it
    // indexes.
    checkTo({
        {"Vec2_to_seval", [](se::Value* r) { return Vec2_to_seval(korrin::Vec2(1.5f, -2), r); }, "{\"x\":1.5,\"y\":-2}"},
        {"Vec3_to_seval", [](se::Value* r) { return Vec3_to_seval(korrin::Vec3(1, 2, 3), r); },
         "{\"x\":1,\"y\":2,\"z\":3}"},
        {"Vec4_to_seval", [](se::Value* r) { return Vec4_to_seval(korrin::Vec4(1, 2, 3, 4), r); },
         "{\"x\":1,\"y\":2,\"z\":3,\"w\":4}"},
        {"Size_to_seval", [](se::Value* r) { return Size_to_seval(korrin::Size(640, 480), r); },
         "{\"width\":640,\"height\":480}"},
        {"Rect_to_seval", [](se::Value* r) { return Rect_to_seval(korrin::Rect(1, 2, 3, 4), r); },
         "{\"x\":1,\"y\":2,\"width\":3,\"height\":4}"},
        {"RectWH_to_seval", [](se::Value* r) { return RectWH_to_seval(korrin::Rect(1, 2, 3, 4), r); },
         "{\"x\":1,\"y\":2,\"w\":3,\"h\":4}"},
        {"Color3B_to_seval", [](se::Value* r) { return Color3B_to_seval(korrin::Color3B(1, 2, 3), r); },
         "{\"r\":1,\"g\":2,\"b\":3,\"a\":255}"},
        {"Color4B_to_seval", [](se::Value* r) { return Color4B_to_seval(korrin::Color4B(1, 2, 3, 4), r); },
         "{\"r\":1,\"g\":2,\"b\":3,\"a\":4}"},
        {"Color3F_to_seval", [](se::Value* r) { return Color3F_to_seval(korrin::Color3F(0.5f, 0.25f, 1), r); },
         "{\"r\":0.5,\"g\":0.25,\"b\":1}"},
        {"Color4F_to_seval", [](se::Value* r) { return Color4F_to_seval(korrin::Color4F(0.5f, 0.25f, 1, 0), r); },
         "{\"r\":0.5,\"g\":0.25,\"b\":1,\"a\":0}"},
        {"BlendFunc_to_seval", [](se::Value* r) { return BlendFunc_to_seval(korrin::BlendFunc{770, 771}, r); },
         "{\"src\":770,\"dst\":771}"},
        {"Mat4_to_seval", [&m](se::Value* r) { return Mat4_to_seval(m, r); },
         "[0,0.5,1,1.5,2,2.5,3,3.5,4,4.5,5,5.5,6,6.5,7,7.5]"},
        {"Data_to_seval", [&bytes](se::Value* r) { return Data_to_seval(bytes, r); }, "Uint8Array[1,2,255]"},
        {"Data_to_seval", [](se::Value* r) { return Data_to_seval(korrin::Data(), r); }, "null"},
    });
}

TEST_F(ConversionsTest, a_byte_buffer_becomes_a_copy_that_the_value_keeps_alive)
{
    korrin::Data bytes;
    bytes.copy(reinterpret_cast<const unsigned char*>("abc"), 3);
    se::Value held;
    ASSERT_TRUE(Data_to_seval(bytes, &held));
    // The value must root its object itself, because nothing else in this test refers to the array
    // when the collection runs.
    EXPECT_TRUE(held.isAutoRootUnroot());
    // Changes the source after the conversion; had the array shared the native memory, "zbc" would
    // be read below.
    bytes.getBytes()[0] = 'z';
    // Collecting before the read shows that the root really holds the array and its bytes.
    collectGarbage();
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_TRUE(held.toObject()->getTypedArrayData(&data, &length));
    // Built from pointer and length, since the array's bytes carry no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "abc");
}

// ---- Containers ----

TEST_F(ConversionsTest, script_arrays_to_vectors_of_strings_floats_and_points)
{
    const std::string stringsRejected =
        rejection("seval_to_std_vector_string", "Convert parameter to vector of String failed!");
    // One element of the wrong kind fails the whole array and leaves it empty, without a message;
    // the 1 is not turned into '1' as seval_to_std_string would do. Something that merely looks
    // like an array is rejected with a message.
    checkFrom("seval_to_std_vector_string", seval_to_std_vector_string,
              {{"['a', 'é']", "{'a','é'}", true},
               {"[]", "{}", true},
               {"['a', 1]", "{}", false},
               {"({0: 'a', length: 1})", "{}", false, stringsRejected},
               {"'ab'", "{}", false, stringsRejected}});
    const std::string floatsRejected =
        rejection("seval_to_std_vector_float", "Convert parameter to vector of float failed!");
    // Only a real script array is taken here: a Float32Array is rejected, although its elements
    // are floats.
    checkFrom("seval_to_std_vector_float", seval_to_std_vector_float,
              {{"[1.5, -2]", "{1.5,-2}", true},
               {"[1, '2']", "{}", false},
               {"new Float32Array([1])", "{}", false, floatsRejected},
               {"1", "{}", false, floatsRejected}});
    // The first point is fine, yet the missing y of the second discards both.
    checkFrom("seval_to_std_vector_Vec2", seval_to_std_vector_Vec2,
              {{"[{x: 1, y: 2}, {x: 3, y: 4}]", "{(1,2),(3,4)}", true},
               {"[{x: 1, y: 2}, {x: 3}]", "{}", false},
               {"({x: 1, y: 2})", "{}", false,
                rejection("seval_to_std_vector_Vec2", "Convert parameter to vector of Vec2 failed!")}});
}

TEST_F(ConversionsTest, integer_vectors_read_every_typed_array_kind_from_its_bytes)
{
    // The number is the one the log prints for the array's element type, such as 8 for
    // Float32Array and 9 for Float64Array.
    const auto unsupported = [](int kind) {
        return "E/jswrapper \\(\\d+\\): Unsupported typed array: " + std::to_string(kind) + "\\n";
    };
    // Plain arrays follow the 32-bit rule for numbers but refuse booleans. Typed arrays of 8 and
    // 16 bits are widened without sign, so Int8 -1 arrives as 255 and Int16 -1 as 65535, while
    // 32-bit elements keep their bits: Int32 -1 stays -1 and Uint32 4294967295 becomes -1. An
    // unsupported typed array gives an empty vector and still returns true, so the result alone
    // does not tell that elements were read.
    checkFrom("seval_to_std_vector_int", seval_to_std_vector_int,
              {{"[1.9, -2.9, true]", "{}", false},
               {"[1.9, -2.9, 1e10]", "{1,-2,2147483647}", true},
               {"new Int8Array([-1, 2])", "{255,2}", true},
               {"new Uint8Array([255])", "{255}", true},
               {"new Uint8ClampedArray([300])", "{255}", true},
               {"new Int16Array([-1])", "{65535}", true},
               {"new Uint16Array([65535])", "{65535}", true},
               {"new Int32Array([-1, 7])", "{-1,7}", true},
               {"new Uint32Array([4294967295])", "{-1}", true},
               {"new Int16Array(new Int16Array([1, 2, 3]).buffer, 2, 2)", "{2,3}", true},
               {"new Float32Array([1])", "{}", true, unsupported(8)},
               {"new Float64Array([1])", "{}", true, unsupported(9)},
               {"({length: 2})", "{}", true},
               {"'12'", "{}", false, rejection("seval_to_std_vector_int", "Convert parameter to vector of int failed!")}});
    // Numbers in plain arrays wrap to 16 bits: 70000 - 65536 = 4464. Of the typed arrays just the
    // two 16-bit kinds are read, with Int16 -2 becoming 65534; each other kind in the table logs
    // its number, gives an empty vector and returns true.
    checkFrom("seval_to_std_vector_uint16", seval_to_std_vector_uint16,
              {{"[70000, -1]", "{4464,65535}", true},
               {"new Uint16Array([65535, 1])", "{65535,1}", true},
               {"new Int16Array([-2])", "{65534}", true},
               {"new Int8Array([1])", "{}", true, unsupported(1)},
               {"new Uint8Array([1])", "{}", true, unsupported(4)},
               {"new Uint8ClampedArray([1])", "{}", true, unsupported(5)},
               {"new Int32Array([1])", "{}", true, unsupported(3)},
               {"new Uint32Array([1])", "{}", true, unsupported(7)},
               {"null", "{}", false,
                rejection("seval_to_std_vector_uint16", "Convert parameter to vector of uint16 failed!")}});
}

TEST_F(ConversionsTest, script_objects_to_string_maps_and_variant_values)
{
    // Members are converted through their text, so null becomes the string 'null'. A null or
    // undefined in place of the whole object is an empty map and a success, whereas a number is an
    // error.
    checkFrom("seval_to_std_map_string_string", seval_to_std_map_string_string,
              {{"({a: 1, b: 'x', c: null})", "{'a':'1','b':'x','c':'null'}", true},
               {"null", "{}", true},
               {"undefined", "{}", true},
               {"7", "{}", false,
                rejection("seval_to_std_map_string_string", "Convert parameter to map of String to String failed!")}});
    // Three levels of containers inside each other.
    checkFrom("seval_to_ccvalue", seval_to_ccvalue,
              {{"({a: [1, 's', {b: [true, null, {c: 2.5}]}]})", "M{'a':V{d1,'s',M{'b':V{true,null,M{'c':d2.5}}}}}", true},
               {"[1, 'two', {}]", "V{d1,'two',M{}}", true},
               {"null", "null", true},
               {"undefined", "null", true},
               {"-0.5", "d-0.5", true},
               {"false", "false", true},
               {"'é'", "'é'", true}},
              korrin::Value(7));
    // A hole in the array is kept as a null entry, so later elements keep their positions.
    // Rejected values fail without a message here, unlike those of the typed vector converters.
    checkFrom("seval_to_ccvaluevector", seval_to_ccvaluevector,
              {{"[[1, [2, [3]]], 'x']", "{V{d1,V{d2,V{d3}}},'x'}", true},
               {"[1, , 3]", "{d1,null,d3}", true},
               {"({0: 1, length: 1})", "{}", false},
               {"5", "{}", false}});
    // An array converts with its indices as string keys. 4294967294 is the highest array index a
    // script engine knows, and with 2147483648 it shows that such integer keys are written
    // unsigned; through int32 they would turn negative.
    checkFrom("seval_to_ccvaluemap", seval_to_ccvaluemap,
              {{"({x: {y: {z: [1]}}})", "{'x':M{'y':M{'z':V{d1}}}}", true},
               {"[5, 6]", "{'0':d5,'1':d6}", true},
               {"({4294967294: 'top index', 2147483648: 'above int32'})",
                "{'2147483648':'above int32','4294967294':'top index'}", true},
               {"undefined", "{}", true},
               {"null", "{}", true},
               {"5", "{}", false},
               {"'abc'", "{}", false}});
}

// Before the bounds, a cyclic value overflowed the native stack, an object holding one object twice
// level by level ran for hours, and a sparse array was walked to its claimed length.
TEST_F(ConversionsTest, variant_values_that_are_cyclic_too_deep_or_too_large_fail_the_conversion)
{
    // The same message covers a cycle and a value that is merely deep, because the depth is what
    // gets measured.
    const std::string cyclic = "E/jswrapper \\(\\d+\\): Value nested too deep \\(or cyclic\\) to convert\\n";
    const std::string tooMany = "E/jswrapper \\(\\d+\\): Value holds too many values to convert\\n";
    const std::string tooLong = "E/jswrapper \\(\\d+\\): Array of 1000000000 elements is too long to convert\\n";
    // Script helpers for the tables below. nested alternates arrays and objects, so nested(2) is
    // {k: [1]}. selfHolding is a cycle through one member. doubling puts the same array in both
    // slots of the next, so doubling(40) consists of 41 arrays but unfolds to 2^41 - 1 of them.
    eval("function nested(levels) { var v = 1; for (var i = 0; i < levels; ++i) v = i % 2 ? {k: v} : [v]; return v; }"
         "function selfHolding() { var o = {a: 1}; o.self = o; return o; }"
         "function doubling(levels) { var o = []; for (var i = 0; i < levels; ++i) o = [o, o]; return o; }");
    // doubling(40) stays far below the depth limit and is stopped by the number of values instead,
    // so neither bound can replace the other. After a failure the output is null and not the
    // initial 7, with no partly converted value left in it.
    checkFrom("seval_to_ccvalue", seval_to_ccvalue,
              {{"selfHolding()", "null", false, cyclic},
               {"(function () { var a = [1]; a.push(a); return a; })()", "null", false, cyclic},
               {"[selfHolding()]", "null", false, cyclic},
               {"doubling(40)", "null", false, tooMany},
               // One object held twice converts to two copies.
               {"[doubling(2)]", "V{V{V{V{},V{}},V{V{},V{}}}}", true},
               {"nested(129)", "null", false, cyclic}},
              korrin::Value(7));
    // The sparse array holds nothing, but its length of 1e9 is refused before any element is
    // visited. In the second case the good first element is dropped along with the bad one.
    checkFrom("seval_to_ccvaluevector", seval_to_ccvaluevector,
              {{"new Array(1e9)", "{}", false, tooLong},
               {"[1, selfHolding()]", "{}", false, cyclic}});
    checkFrom("seval_to_ccvaluemap", seval_to_ccvaluemap, {{"selfHolding()", "{}", false, cyclic}});
    // The integer-key map has to pass the bound on to its values just as the string-key map does;
    // here the cycle runs through key 1.
    checkFrom("seval_to_ccvaluemapintkey", seval_to_ccvaluemapintkey,
              {{"(function () { var o = {}; o[1] = o; return o; })()", "{}", false, cyclic}});

    // The deepest value that converts, and what a value of one level more gives.
    for (const int levels : {128, 129}) {
        v8::HandleScope inner(engine->getIsolate());
        korrin::Value out;
        bool ok = false;
        const se::Value value = eval("nested(" + std::to_string(levels) + ")");
        // The log is captured only to keep it out of the test output; the message for a value this
        // deep is checked in the table above.
        captureScriptLog([&] { ok = seval_to_ccvalue(value, &out); });
        EXPECT_EQ(ok, levels == 128) << levels << " levels";
    }
    korrin::ValueVector fromArguments;
    v8::HandleScope inner(engine->getIsolate());
    // Starts as true, so the expected false must come from the converter.
    bool ok = true;
    // The list of call arguments is bounded too, and one cyclic argument empties the result even
    // though the 1 before it converts.
    const auto log = captureScriptLog([&] { ok = sevals_to_ccvaluevector({se::Value(1), eval("selfHolding()")}, &fromArguments); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fromArguments.empty());
    EXPECT_TRUE(std::regex_match(log.err, std::regex(cyclic))) << log.err;
}

TEST_F(ConversionsTest, int_key_maps_take_decimal_keys_and_skip_the_rest_with_a_debug_line)
{
    v8::HandleScope inner(engine->getIsolate());
    // The unquoted 007 is an octal literal, so the script itself stores the key "7". The quoted
    // '0042' reaches the converter as text and is read as decimal 42, not as octal 34. '-3' is
    // skipped, since a minus sign does not count as part of a decimal key.
    const se::Value value = eval("({1: 'a', 007: 'octal literal is 7', '0042': 'b', x: 2, '-3': 4})");
    korrin::ValueMapIntKey out;
    bool ok = false;
    const auto log = captureScriptLog([&] { ok = seval_to_ccvaluemapintkey(value, &out); });
    EXPECT_TRUE(ok);
    // Three of the five entries remain and the conversion still succeeds. The order is that of the
    // rendered text, hence 42 before 7.
    EXPECT_EQ(describe(out), "{1:'a',42:'b',7:'octal literal is 7'}");
    // Skipped keys are reported on standard output as debug lines, one for each key, while
    // standard error has to stay empty.
    EXPECT_EQ(korrin::testing::countOf(log.out, "seval_to_ccvaluemapintkey, found not numeric key: x"), 1u) << log.out;
    EXPECT_EQ(korrin::testing::countOf(log.out, "seval_to_ccvaluemapintkey, found not numeric key: -3"), 1u)
        << log.out;
    EXPECT_TRUE(log.err.empty()) << log.err;

    korrin::ValueVector fromArguments;
    // Call arguments keep their kinds and order; a null argument becomes a null entry and is not
    // left out.
    EXPECT_TRUE(sevals_to_ccvaluevector({se::Value(1.5), se::Value("a"), se::Value::Null}, &fromArguments));
    EXPECT_EQ(describe(fromArguments), "{d1.5,'a',null}");
}

TEST_F(ConversionsTest, containers_to_script_values)
{
    // A map holding a vector holding a map, so each container converter has to call the next.
    korrin::ValueMap nested;
    nested["list"] = korrin::Value(korrin::ValueVector{korrin::Value(1), korrin::Value(true),
                                                       korrin::Value(korrin::ValueMap{{"deep", korrin::Value("é")}})});
    nested[""] = korrin::Value(5);
    // Scripts list integer-like keys in ascending order before other string keys. "-2" is not an
    // array index, so 10 comes first in the expected JSON, whatever order the native map keeps.
    korrin::ValueMapIntKey byNumber{{-2, korrin::Value(2.5f)}, {10, korrin::Value(7u)}};
    // A byte variant has no script counterpart, so this one element makes the whole vector fail
    // and leaves the output undefined.
    korrin::ValueVector withByte{korrin::Value(1), korrin::Value(static_cast<unsigned char>(3))};
    // 4000000000 lies above INT32_MAX and would come out negative if the unsigned variant were
    // read as a signed one.
    checkTo({
        {"std_vector_string_to_seval", [](se::Value* r) { return std_vector_string_to_seval({"a", "é"}, r); },
         "[\"a\",\"é\"]"},
        {"std_vector_int_to_seval", [](se::Value* r) { return std_vector_int_to_seval({-1, INT32_MAX}, r); },
         "[-1,2147483647]"},
        {"std_vector_float_to_seval", [](se::Value* r) { return std_vector_float_to_seval({0.5f}, r); }, "[0.5]"},
        {"std_vector_uint16_to_seval", [](se::Value* r) { return std_vector_uint16_to_seval({65535}, r); },
         "[65535]"},
        {"std_vector_int_to_seval", [](se::Value* r) { return std_vector_int_to_seval({}, r); }, "[]"},
        {"std_map_string_string_to_seval",
         [](se::Value* r) { return std_map_string_string_to_seval({{"a", "1"}, {"", "skipped"}}, r); },
         "{\"a\":\"1\"}"},
        {"ccvalue_to_seval", [](se::Value* r) { return ccvalue_to_seval(korrin::Value(), r); }, "null"},
        {"ccvalue_to_seval", [](se::Value* r) { return ccvalue_to_seval(korrin::Value(-3), r); }, "-3"},
        {"ccvalue_to_seval", [](se::Value* r) { return ccvalue_to_seval(korrin::Value(4000000000u), r); },
         "4000000000"},
        {"ccvalue_to_seval", [](se::Value* r) { return ccvalue_to_seval(korrin::Value(0.25f), r); }, "0.25"},
        {"ccvalue_to_seval", [](se::Value* r) { return ccvalue_to_seval(korrin::Value(false), r); }, "false"},
        {"ccvalue_to_seval", [](se::Value* r) { return ccvalue_to_seval(korrin::Value("é"), r); }, "s:é"},
        {"ccvaluemap_to_seval", [&nested](se::Value* r) { return ccvaluemap_to_seval(nested, r); },
         "{\"list\":[1,true,{\"deep\":\"é\"}]}"},
        {"ccvaluemapintkey_to_seval", [&byNumber](se::Value* r) { return ccvaluemapintkey_to_seval(byNumber, r); },
         "{\"10\":7,\"-2\":2.5}"},
        {"ccvaluevector_to_seval", [&withByte](se::Value* r) { return ccvaluevector_to_seval(withByte, r); },
         "undefined", false},
    });
}

// Native variants nest as deep as the file they were read from (a property list of nested arrays).
TEST_F(ConversionsTest, native_variants_nested_too_deep_fail_the_conversion)
{
    // Builds the same shape as the script helper in the previous test: even steps wrap the value
    // in a vector, odd steps in a map under "k", so nested(2) is a map holding a vector holding 1.
    const auto nested = [](int levels) {
        korrin::Value v(1);
        for (int i = 0; i < levels; ++i) {
            if (i % 2) {
                korrin::ValueMap map;
                // v is handed over by move and assigned again on the next line, so its moved-from
                // state is never read.
                map.emplace("k", std::move(v));
                v = korrin::Value(std::move(map));
            } else {
                korrin::ValueVector vector;
                vector.push_back(std::move(v));
                v = korrin::Value(std::move(vector));
            }
        }
        return v;
    };
    // 128 is the deepest value that converts and 129 the first that fails, the same limit as in
    // the other direction. 20000 shows that the depth is cut off early and not followed to the
    // end.
    for (const int levels : {128, 129, 20000}) {
        const korrin::Value native = nested(levels);
        v8::HandleScope inner(engine->getIsolate());
        se::Value out;
        bool ok = false;
        const auto log = captureScriptLog([&] { ok = ccvalue_to_seval(native, &out); });
        EXPECT_EQ(ok, levels == 128) << levels << " levels";
        // A failed conversion must not hand out the outer containers it had begun to build.
        EXPECT_EQ(out.isObject(), levels == 128) << levels << " levels";
        // Exactly one message per failure, although the failure passes back through every level
        // above the one that found it.
        EXPECT_EQ(korrin::testing::countOf(log.err, "Value nested too deep to convert\n"), levels == 128 ? 0u : 1u)
            << levels << " levels\n" << log.err;
    }
}

TEST_F(ConversionsTest, a_byte_value_is_not_converted)
{
    se::Value out;
    // Starts as true, so the false checked below has to be set by the conversion.
    bool ok = true;
    const auto log = captureScriptLog(
        [&] { ok = ccvalue_to_seval(korrin::Value(static_cast<unsigned char>(200)), &out); });
    EXPECT_FALSE(ok);
    // The pattern must cover the entire log and has no newline at its end, unlike the patterns of
    // the other converters, so adding one to the message would fail this check.
    EXPECT_TRUE(std::regex_match(
        log.err, std::regex("E/jswrapper \\(\\d+\\): Could not the way to convert korrin::Value::Type \\(1\\) type!")))
        << log.err;
}

// ---- Native objects ----

struct Gadget : korrin::Ref {
    int serial = 0;
};
// Has no Ref base and is never registered as a class, which serves the cases where no native
// object can be found.
struct Plain {
    int serial = 0;
};
// A class below Gadget, whose objects must be accepted where a Gadget is asked for.
struct SuperGadget : Gadget {};
// Counted like Gadget but unrelated to it, so its objects must be refused where a Gadget is asked
// for.
struct Widget : korrin::Ref {
    int serial = 0;
};
// Filled when Gadget is registered and then passed on as the parent prototype of SuperGadget, so
// Gadget has to be registered first.
se::Object* gadgetProto = nullptr;

TEST_F(ConversionsTest, native_objects_become_their_wrapper_or_a_new_object_of_their_class)
{
    // The registry has to exist before a class is registered, and destroy at the end of the test
    // pairs with this call.
    ASSERT_TRUE(ClassTypeRegistry::init());
    // A class of its own registration: its finalizer releases the script object's reference.
    ASSERT_NE(se::binding::registerClass<Gadget>({"test", "Gadget", global()}), nullptr);

    // The test holds the first reference. That keeps the object alive after the script side lets
    // go, so its count can still be read then.
    auto* gadget = new Gadget();
    {
        // Closing this scope ends the handles and both values, so that nothing native keeps the
        // wrapper alive when the collection runs.
        v8::HandleScope inner(engine->getIsolate());
        se::Value first;
        // Set to the opposite of what is expected, so the call itself must report that the wrapper
        // is new.
        bool cached = true;
        ASSERT_TRUE(native_ptr_to_seval(gadget, &first, &cached));
        EXPECT_FALSE(cached);
        // A new wrapper is rooted by the value that receives it, while the cached one below is
        // returned without a root and depends on other holders.
        EXPECT_TRUE(first.isAutoRootUnroot());
        EXPECT_EQ(gadget->getReferenceCount(), 2u) << "retained once for the script object";
        global()->setProperty("g", first);
        EXPECT_EQ(eval("g instanceof Gadget").toBoolean(), true);

        se::Value second;
        ASSERT_TRUE(native_ptr_to_seval(gadget, &second, &cached));
        EXPECT_TRUE(cached);
        EXPECT_FALSE(second.isAutoRootUnroot());
        // The same script object comes back for the same native pointer, so scripts can compare
        // wrappers by identity.
        EXPECT_TRUE(second.toObject()->strictEquals(first.toObject()));
        EXPECT_EQ(gadget->getReferenceCount(), 2u) << "a cached wrapper takes no second reference";

        Gadget* back = nullptr;
        EXPECT_TRUE(seval_to_native_ptr(second, &back));
        EXPECT_EQ(back, gadget);

        // A null pointer is a success that reads as null in a script, and no wrapper is made for
        // it.
        se::Value none;
        EXPECT_TRUE(native_ptr_to_seval(static_cast<Gadget*>(nullptr), &none));
        EXPECT_TRUE(none.isNull());
        // The global is the last script reference; if it stayed, the collection below could not
        // free the wrapper and the count would remain 2.
        eval("delete g");
    }
    collectGarbage();
    EXPECT_EQ(gadget->getReferenceCount(), 1u) << "the collected script object gave its reference back";
    ClassTypeRegistry::destroy();
    // Given up last, because the count above is read from the object itself.
    gadget->release();
}

TEST_F(ConversionsTest, script_values_to_native_pointers)
{
    struct Case {
        const char* script;
        bool ok;
    };
    const Case cases[] = {{"undefined", true}, {"null", true}, {"({})", false}, {"3", false}, {"'p'", false}};
    for (const Case& c : cases) {
        v8::HandleScope inner(engine->getIsolate());
        // A marker that is never dereferenced: the null checked below must have been written by
        // the converter, for failures as well as for the accepted undefined and null.
        Plain* out = reinterpret_cast<Plain*>(0x1);
        EXPECT_EQ(seval_to_native_ptr(eval(std::string("(") + c.script + ")"), &out), c.ok) << c.script;
        EXPECT_EQ(out, nullptr) << c.script;
    }
}

// Hand-written bodies read native pointers through seval_to_native_ptr: a delegate, a device or a
// manager of another class was read as its memory before.
TEST_F(ConversionsTest, native_pointers_are_taken_only_from_objects_of_their_class_or_one_below_it)
{
    ASSERT_TRUE(ClassTypeRegistry::init());
    // KR_CTOR gives the class a constructor that scripts can call, which the new expressions below
    // need. The last field receives the prototype that the next registration uses.
    ASSERT_NE(se::binding::registerClass<Gadget>({"test", "Gadget", global(), nullptr, &gadgetProto}, KR_CTOR()),
              nullptr);
    se::ScriptClass* below = se::binding::registerClass<SuperGadget, Gadget>(
        {"test", "SuperGadget", global(), gadgetProto}, KR_CTOR());
    ASSERT_NE(below, nullptr);
    ASSERT_NE(se::binding::registerClass<Widget>({"test", "Widget", global()}, KR_CTOR()), nullptr);
    // Written out in full because rejection() expects jsb_conversions.cpp, and this message comes
    // from HelperMacros.cpp.
    const std::string rejected =
        "E/jswrapper \\((\\d+)\\): jsb: ERROR: File \\S*HelperMacros\\.cpp: Line: \\1, Function: seval_to_native_ptr\\n"
        "E/jswrapper \\(\\1\\): Convert parameter to native object failed!\\n";
    struct Case {
        const char* script;
        bool ok;
        // Kept apart from ok because null converts successfully and yet gives no pointer.
        bool found;
        std::string errors = "";
    };
    // Object.create(Gadget.prototype) would satisfy instanceof but has no native object behind it,
    // so it fails like a plain object, without a message. A Widget does have a native object, of
    // the wrong class, and is rejected with a message, as is a number.
    const Case cases[] = {
        {"new Gadget()", true, true},
        {"new SuperGadget()", true, true},
        {"null", true, false},
        {"new Widget()", false, false, rejected},
        {"Object.create(Gadget.prototype)", false, false},
        {"({})", false, false},
        {"7", false, false, rejected},
    };
    for (const Case& c : cases) {
        v8::HandleScope inner(engine->getIsolate());
        const se::Value value = eval(std::string("(") + c.script + ")");
        // Neither null nor a real object, so leaving the output untouched on a failure would be
        // noticed as a found pointer.
        Gadget* out = reinterpret_cast<Gadget*>(0x1);
        // Begins as the opposite of the expected result, so a call that never assigned it would
        // fail the case.
        bool ok = !c.ok;
        const auto log = captureScriptLog([&] { ok = seval_to_native_ptr(value, &out); });
        EXPECT_EQ(ok, c.ok) << c.script;
        EXPECT_EQ(out != nullptr, c.found) << c.script;
        EXPECT_TRUE(std::regex_match(log.err, std::regex(c.errors))) << c.script << " logged:\n" << log.err;
    }
    ClassTypeRegistry::destroy();
}

} // namespace
