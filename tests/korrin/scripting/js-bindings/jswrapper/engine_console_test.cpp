// Script engine: the console hooks' formatting, the "assert" hook and the
// global "log", as they reach standard output.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>

#include "support/ScriptTestEnv.h"

using korrin::testing::captureScriptLog;
using korrin::testing::ScriptEngineTest;

namespace {

// Each table row pairs a script with the exact text it must put on standard output. The
// parameterized test evaluates the script under log capture, requires an empty standard error,
// cuts off the numbered prefix and compares what is left. The instantiation turns the rows into
// separately named tests. A last test on the plain fixture checks that the console members are
// native functions and that an object argument is logged as its string form.
struct ConsoleCase {
    const char* script;
    const char* line;  // the text after the "D/jswrapper (N): " prefix; null: nothing written
};

// Arguments that find no placeholder are appended after a space, and %x is not a placeholder. In
// the '%d', '%s', 'y' row, '%s' first replaces %d, which leaves "%s", and 'y' then replaces that,
// giving "y".
const ConsoleCase consoleCases[] = {
    {"console.log('a %d b', 5)", "JS: a 5 b\n"},
    {"console.log('x', 1, 2)", "JS: x 1 2\n"},
    {"console.log('100%')", "JS: 100%\n"},
    {"console.log('100%', 1)", "JS: 100% 1\n"},
    {"console.log('%x', 1)", "JS: %x 1\n"},
    {"console.log('%s and %s', 'p', 'q')", "JS: p and q\n"},
    {"console.log('%f', 1.5)", "JS: 1.5\n"},
    {"console.log('%d', '%s', 'y')", "JS: y\n"},  // each later argument searches from the start again
    {"console.log(0.1)", "JS: 0.10000000000000001\n"},
    {"console.log([1, 2], null, undefined, true)", "JS: 1,2 null undefined true\n"},
    {"console.debug('d')", "JS: [DEBUG]: d\n"},
    {"console.info('i')", "JS: [INFO]: i\n"},
    {"console.warn('w')", "JS: [WARN]: w\n"},
    {"console.error('e %d', 7)", "JS: [ERROR]: e 7\n"},
    {"console.assert(false, 'm')", "JS: [ASSERT]: m\n"},
    {"console.assert(false, 'n=%d', 3)", "JS: [ASSERT]: n=3\n"},
    {"console.assert(true, 'm')", nullptr},
    {"console.assert(0, 'm')", nullptr},  // only the boolean false asserts
    {"console.assert(false)", nullptr},
    {"console.log()", nullptr},
    {"log('x')", "JS: x\n"},
    {"log(5)", nullptr},
    {"log()", nullptr},
};

// WithParamInterface only adds the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ScriptEngineTest.
class ConsoleTest : public ScriptEngineTest, public ::testing::WithParamInterface<ConsoleCase> {};

}  // namespace

TEST_P(ConsoleTest, writes_the_formatted_line_to_standard_output) {
    const ConsoleCase& c = GetParam();
    auto output = captureScriptLog([&] { eval(c.script); });
    EXPECT_EQ(output.err, "");
    if (c.line == nullptr) {
        EXPECT_EQ(output.out, "") << c.script;
        return;
    }
    // The number inside the parentheses is checked only for being digits, so no particular value
    // is expected.
    const std::string prefix = "D/jswrapper (";
    ASSERT_EQ(output.out.rfind(prefix, 0), 0u) << c.script << " wrote: " << output.out;
    const size_t close = output.out.find("): ");
    // Fatal on purpose: with npos, close + 3 would wrap round to 2 and the comparison below would
    // read the wrong text.
    ASSERT_NE(close, std::string::npos);
    EXPECT_TRUE(std::regex_match(output.out.substr(prefix.size(), close - prefix.size()), std::regex("[0-9]+")));
    EXPECT_EQ(output.out.substr(close + 3), c.line) << c.script;
}

INSTANTIATE_TEST_SUITE_P(Forms, ConsoleTest, ::testing::ValuesIn(consoleCases),
                         [](const ::testing::TestParamInfo<ConsoleCase>& info) {
                             std::string name = "case" + std::to_string(info.index) + "_";
                             // Test names may hold only letters, digits and underscores, so other
                             // characters become '_'; the first row gives
                             // "case0_console_log__a__d_b___5_". The index keeps cut-off names
                             // unique, and the cast keeps negative char values out of isalnum.
                             for (const char* p = info.param.script; *p != '\0' && name.size() < 40; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST_F(ScriptEngineTest, console_hooks_are_native_and_survive_as_console_members) {
    for (const char* name : {"log", "debug", "info", "warn", "error", "assert"}) {
        std::string script = std::string("console.") + name + ".toString()";
        // A function written in script would print its source here instead of "[native code]".
        EXPECT_NE(eval(script).toString().find("[native code]"), std::string::npos) << name;
    }
    // The hooks pass the call on to the saved console function, which must not throw.
    auto output = captureScriptLog([&] { eval("console.log({a: 1}); 1"); });
    EXPECT_NE(output.out.find("JS: [object Object]\n"), std::string::npos) << output.out;
}
