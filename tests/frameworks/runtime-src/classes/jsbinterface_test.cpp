// jsbExtend from script: decode's XOR and its UTF-8 repair, callStaticMethod's
// dispatch, and the report lines of both.
#include <gtest/gtest.h>

#include <regex>

#include "frameworks/runtime-src/classes/jsbinterface.h"
#include "support/ScriptTestEnv.h"

namespace korrin::testing {
namespace {

class JsbExtendTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        // The base fixture has to start the engine first, because global() is needed for the
        // registration.
        ScriptEngineTest::SetUp();
        ASSERT_TRUE(js_register_jsbExtend(global()));
    }
    std::string text(const std::string& code) {
        se::Value result = eval(code);
        // Results that are not strings become "(undefined)" or "(?)", so a failed call can stand
        // in the same tables as decoded text and is not mistaken for an empty string.
        return result.isString() ? result.toString() : "(" + std::string(result.isUndefined() ? "undefined" : "?") + ")";
    }
};

TEST_F(JsbExtendTest, decode_undoes_a_repeating_xor_and_repairs_utf8) {
    // Applies the same XOR that decode undoes: 'H' (0x48) with 'k' (0x6B) gives 0x23, and 0x23
    // with 0x6B gives 0x48 again. The key starts over when it runs out.
    eval("function scramble(s, k) { var out = []; for (var i = 0; i < s.length; i++)"
         " out.push(s.charCodeAt(i) ^ k.charCodeAt(i % k.length)); return out; }");
    struct Case {
        const char* expression;
        std::string expected;
    };
    const Case cases[] = {
        {"jsbExtend.decode(scramble('Hello, game!', 'key'), 'key')", "Hello, game!"},
        {"jsbExtend.decode(new Uint8Array(scramble('typed', 'k')), 'k')", "typed"},
        {"jsbExtend.decode([0x141, 0x42], '\\u0000')", "AB"},  // only the low byte counts
        {"jsbExtend.decode([0xC3, 0xA9, 0xFF, 0x41, 0xED, 0xA0, 0x80], '\\u0000')",
         "\xC3\xA9\xEF\xBF\xBD" "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"jsbExtend.decode([], 'k')", ""},
        {"jsbExtend.decode([65, 66], '')", "AB"},  // no key: bytes as they are
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.expression), c.expected) << c.expression;
}

TEST_F(JsbExtendTest, decode_reads_its_data_as_the_engine_converts_integer_lists) {
    // The standard-error text of each call, as a whole, as a regular expression.
    const std::string unsupported = "E/jswrapper \\(\\d+\\): Unsupported typed array: ";
    // \S* accepts whatever folder the source was built from; the rest of the text is fixed.
    const std::string failedData =
        "E/jswrapper \\(75\\): jsb: ERROR: File \\S*jsbinterface\\.cpp: Line: 75, Function: decode\\n"
        "E/jswrapper \\(75\\): jsb_decode : Error processing arguments\\n"
        "E/jswrapper \\(87\\): \\[ERROR\\] Failed to invoke decode, location: \\S*jsbinterface\\.cpp:87\\n";
    struct Case {
        const char* expression;
        std::string expected;
        std::string err;
    };
    // Elements are cut to their low byte before the XOR: 0x141 and 0x142 give 0x41 and 0x42, "AB".
    // In the Int8Array case 0x41 ^ 0x6B is 0x2A, which the key 'k' turns back into 0x41.
    const Case cases[] = {
        {"jsbExtend.decode(new Uint16Array([0x141, 0x142]), '\\u0000')", "AB", ""},
        {"jsbExtend.decode(new Int32Array([-191]), '\\u0000')", "A", ""},  // 0xFFFFFF41
        {"jsbExtend.decode(new Int8Array([0x41 ^ 0x6B]), 'k')", "A", ""},
        {"jsbExtend.decode([65.9, -190.5], '\\u0000')", "AB", ""},  // truncated: 65, -190 = 0x...42
        // Float typed arrays are reported and give nothing to decode.
        {"jsbExtend.decode(new Float64Array([65.7, 66]), '\\u0000')", "", unsupported + "9\\n"},
        {"jsbExtend.decode(new Float32Array([65]), '\\u0000')", "", unsupported + "8\\n"},
        // An object that is neither an array nor a typed array is an empty list.
        {"jsbExtend.decode({}, 'k')", "", ""},
        {"jsbExtend.decode({length: 2, 0: 65, 1: 66}, 'k')", "", ""},
        // Data that does not convert: the converter's own lines (a value that is not an object),
        // then the body's and the wrapper's.
        {"jsbExtend.decode('text', 'k')", "(undefined)",
         "E/jswrapper \\((\\d+)\\): jsb: ERROR: File \\S*jsb_conversions\\.cpp: Line: \\1, Function: "
         "seval_to_std_vector_int\\n"
         "E/jswrapper \\(\\1\\): Convert parameter to vector of int failed!\\n" +
             failedData},
        {"jsbExtend.decode([65, 'B'], 'k')", "(undefined)", failedData},
    };
    for (const Case& c : cases) {
        std::string result;
        const ScriptLog log = captureScriptLog([&] { result = text(c.expression); });
        EXPECT_EQ(result, c.expected) << c.expression;
        // regex_match has to cover the whole log, so an empty pattern demands that nothing was
        // written and an extra line fails the case. A search would let both through.
        EXPECT_TRUE(std::regex_match(log.err, std::regex(c.err))) << c.expression << "\n" << log.err;
    }
}

TEST_F(JsbExtendTest, wrong_calls_write_their_report_lines_and_give_undefined) {
    struct Case {
        const char* expression;
        // Fragments to be found somewhere in the log, in no fixed order, so paths and surrounding
        // lines are left open.
        std::vector<std::string> lines;
    };
    // Two kinds of wrong call: too few arguments, reported with the count received and expected,
    // and arguments of a wrong type, reported by the name of the one that failed.
    const Case cases[] = {
        {"jsbExtend.decode([1])",
         {"E/jswrapper (84): jsb: ERROR: File ", "Line: 84, Function: decode",
          "wrong number of arguments: 1, was expecting 2", "E/jswrapper (87): [ERROR] Failed to invoke decode, location: "}},
        {"jsbExtend.decode('text', 'k')", {"E/jswrapper (75): jsb_decode : Error processing arguments"}},
        {"jsbExtend.decode([1], 5)", {"E/jswrapper (77): jsb_decode : Error processing arguments"}},
        {"jsbExtend.callStaticMethod('getAppVersion')",
         {"Line: 105, Function: callStaticMethod", "wrong number of arguments: 1, was expecting 2"}},
        {"jsbExtend.callStaticMethod(1, '')",
         {"E/jswrapper (95): callSDKFunc : Error processing funcName",
          "E/jswrapper (108): [ERROR] Failed to invoke callStaticMethod, location: "}},
        {"jsbExtend.callStaticMethod('x', {})", {"E/jswrapper (97): callSDKFunc : Error processing params"}},
    };
    for (const Case& c : cases) {
        se::Value result;
        ScriptLog log = captureScriptLog([&] { result = eval(c.expression); });
        EXPECT_TRUE(result.isUndefined()) << c.expression;
        for (const std::string& line : c.lines) EXPECT_NE(log.err.find(line), std::string::npos) << c.expression << "\n" << log.err;
    }
}

TEST_F(JsbExtendTest, call_static_method_goes_to_the_dispatcher_once_one_is_installed) {
    // Without a dispatcher the call is accepted but has no answer to give.
    EXPECT_EQ(text("jsbExtend.callStaticMethod('getAppVersion', '')"), "(undefined)");
    // Returning both arguments joined shows in one string that they arrive unchanged and that the
    // dispatcher's answer reaches the script.
    setSdkDispatcher([](const std::string& name, const std::string& params) { return name + "|" + params; });
    EXPECT_EQ(text("jsbExtend.callStaticMethod('sdkPay', 'a:1')"), "sdkPay|a:1");
    // The dispatcher is set through a free function and not on the fixture, so it is cleared here
    // to keep it from answering in later tests.
    setSdkDispatcher(nullptr);
}

TEST_F(JsbExtendTest, registering_again_keeps_an_existing_object) {
    eval("jsbExtend.mine = 3");
    ASSERT_TRUE(js_register_jsbExtend(global()));
    // The property added by script would be gone if the second registration had put a new object
    // in place of the first.
    EXPECT_EQ(eval("jsbExtend.mine").toInt32(), 3);
}

}  // namespace
}  // namespace korrin::testing
