// The module loader in a started engine with the real file delegate: relative
// names, directory indexes, the cache, failures, a cycle, directory names that
// must not change the wrapper script, "require", the call rewrite (checked
// against the standard library's regular expressions) and the "extend"
// hand-over.
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/manual/ScriptFileLoader.h"
#include "support/FileTestSupport.h"
#include "support/ScriptLoaderTestSupport.h"
#include "support/ScriptTestEnv.h"

using korrin::FileUtils;
using korrin::testing::captureScriptLog;
using korrin::testing::countOf;
using korrin::testing::ScriptLog;
using korrin::testing::TempFolder;
using korrin::testing::writeText;

namespace {

// The ending slash is part of the root, because script names are appended to it. The test folder
// comes from a macro set by the build.
const std::string kFixtureRoot = std::string(KORRIN_TEST_DIR) + "/korrin/scripting/js-bindings/manual/fixtures/modules/";
// Expected in the log when a call fails, and required to be absent when a module is loaded
// properly or a failure comes from the cache.
const char* const kWrapperFailure = "[ERROR] Failed to invoke moduleRequire";

// Fixture for the loader in a running engine. Most tests read the fixture modules, while those
// that need odd paths or compiled files write their own into a temporary folder and move the
// script root there.
class ModuleLoaderTest : public korrin::testing::ScriptEngineTest {
protected:
    void SetUp() override {
        // The root and the file delegate are set before the engine starts, and the loader
        // functions after it, since these need its global object.
        korrin::testing::useScriptRoot(kFixtureRoot);
        installScriptFileDelegate();
        ScriptEngineTest::SetUp();
        // Defined again here so that these tests do not depend on how the
        // global registrar is wired; defining twice is harmless.
        registerModuleLoaderFunctions(engine->getGlobalObject());
    }

    // Evaluates code with the script log captured.
    se::Value evalCaptured(const std::string& code, ScriptLog* output) {
        // The result is filled in from inside the captured call and returned by value. The log
        // replaces the earlier contents of output, so a second call with the same variable sees
        // just its own lines.
        se::Value result;
        *output = captureScriptLog([&] { result = eval(code); });
        return result;
    }
};

}  // namespace

// dir/a asks for ./b. That name is first tried as it stands, which fails and logs one line, and is
// then resolved against the folder of dir/a. The line is therefore normal for a relative name, and
// the wrapper failure must not appear with it.
TEST_F(ModuleLoaderTest, relative_name_is_found_next_to_the_requiring_module_and_evaluated_once) {
    ScriptLog output;
    EXPECT_EQ(evalCaptured("var a = requireModule('dir/a'); a.fromB", &output).toString(), "b");
    EXPECT_EQ(countOf(output.err, "ScriptEngine::onGetStringFromFile ./b.js not found, possible missing file.\n"), 1u)
        << "the relative name is looked up directly first: " << output.err;
    EXPECT_EQ(output.err.find(kWrapperFailure), std::string::npos) << output.err;
    EXPECT_EQ(eval("bEvaluations").toInt32(), 1);

    // Identity is compared, not just equal contents: modules that share state through their
    // exports depend on getting the same object. The counter confirms that the second request did
    // not run b again.
    EXPECT_TRUE(eval("requireModule('dir/a') === a").toBoolean()) << "the cache hands out the same exports";
    EXPECT_EQ(eval("bEvaluations").toInt32(), 1);
}

TEST_F(ModuleLoaderTest, directory_name_loads_its_index_js) {
    EXPECT_TRUE(eval("requireModule('dir/usesLib').isIndex === true").toBoolean());
}

// Covers both ways to export: replacing module.exports, here with a function, and adding members
// to the exports object that is provided.
TEST_F(ModuleLoaderTest, exports_are_what_the_module_left_in_module_exports_or_its_exports_object) {
    EXPECT_EQ(eval("requireModule('exportsFunction')()").toString(), "called f");
    EXPECT_EQ(eval("requireModule('exportsObject').answer").toInt32(), 42);
    // A value left here could be taken for the exports of the next module that sets none itself.
    EXPECT_TRUE(eval("window.module.exports === undefined").toBoolean())
        << "the loader clears module.exports after taking it";
}

// The test is for the ending .js, not for the presence of some extension. x.json therefore becomes
// x.json.js, while exportsObject.js stays as it is.
TEST_F(ModuleLoaderTest, js_suffix_is_added_only_when_missing) {
    const struct {
        const char* request;
        const char* expression;
        const char* expected;
    } cases[] = {
        {"x.json", "requireModule('x.json').kind", "x.json.js"},
        {"exportsObject.js", "String(requireModule('exportsObject.js').answer)", "42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(c.expression).toString(), c.expected) << c.request;
    }
}

// The failed module is remembered as undefined. The second request gives the same result but
// neither runs the script again nor logs a failure, so the cause is found at the first request
// alone.
TEST_F(ModuleLoaderTest, module_that_throws_gives_undefined_once_reported_then_from_the_cache) {
    ScriptLog output;
    EXPECT_TRUE(evalCaptured("requireModule('throws') === undefined", &output).toBoolean());
    EXPECT_NE(output.err.find("module failed"), std::string::npos) << output.err;
    EXPECT_EQ(countOf(output.err, kWrapperFailure), 1u) << output.err;

    EXPECT_TRUE(evalCaptured("requireModule('throws') === undefined", &output).toBoolean());
    EXPECT_EQ(output.err.find(kWrapperFailure), std::string::npos) << "a cached failure is no new failure";
    EXPECT_EQ(eval("throwEvaluations").toInt32(), 1);
}

// The cases fail at different stages, in the argument check, the file lookup or the compilation,
// yet they look alike to the script: undefined and a wrapper line. A number is refused as a path,
// not turned into text. The second argument is the folder that the rewrite normally adds, and a 7
// there is refused although the module exists.
TEST_F(ModuleLoaderTest, missing_module_or_bad_arguments_fail_with_the_wrapper_line) {
    const struct {
        const char* code;
        const char* line;
    } cases[] = {
        {"requireModule('nowhere')", "doModuleRequire nowhere, buffer is empty!\n"},
        {"requireModule()", "path is invalid!"},
        {"requireModule(5)", "path is invalid!"},
        {"requireModule('exportsObject', 7)", "currentScriptDir is invalid!"},
        // Rewritten to "requireModule(, currentScriptDir)", which does not compile.
        {"requireModule('noArgument')", "noArgument.js"},
    };
    for (const auto& c : cases) {
        ScriptLog output;
        EXPECT_TRUE(evalCaptured(std::string(c.code) + " === undefined", &output).toBoolean()) << c.code << output.err;
        EXPECT_NE(output.err.find(c.line), std::string::npos) << c.code << ": " << output.err;
        EXPECT_NE(output.err.find(kWrapperFailure), std::string::npos) << c.code << ": " << output.err;
    }
}

// Loading goes from a to b and back to a, which is not finished yet. That inner request is refused
// and gives undefined, so b completes without a, and then a completes with b. This is why a.b is
// set and a.bSawA is not. One refusal is logged, and each module runs once.
TEST_F(ModuleLoaderTest, cycle_is_refused_at_the_module_still_loading_instead_of_recursing) {
    ScriptLog output;
    const se::Value a = evalCaptured("var a = requireModule('cycle/a'); a", &output);
    ASSERT_TRUE(a.isObject()) << output.err;
    EXPECT_EQ(eval("a.name + ',' + a.b + ',' + a.bSawA").toString(), "a,b,undefined");
    EXPECT_EQ(countOf(output.err, "circular requireModule"), 1u) << output.err;
    EXPECT_EQ(eval("cycleAEvaluations").toInt32(), 1);
    EXPECT_EQ(eval("cycleBEvaluations").toInt32(), 1);
    EXPECT_TRUE(eval("requireModule('cycle/a') === a").toBoolean()) << "the finished module is cached";
}

TEST_F(ModuleLoaderTest, directory_names_reach_the_module_exactly_and_cannot_change_the_script) {
    TempFolder folder;
    const std::string root = folder.path() + "/";
    // The length is 200 + 1 + 200 + 1 + 200 = 602 characters. It is split into three folders
    // because one file name may have no more than 255 bytes on common Linux file systems.
    const std::string longName = std::string(200, 'l') + "/" + std::string(200, 'm') + "/" + std::string(200, 'n');
    const struct {
        const char* why;
        std::string directory;
    } cases[] = {
        {"quotes", "it's \"here\""},
        {"breaking out of a quoted argument", "x'); globalThis.injected = true; ('"},
        {"breaking out of a double-quoted argument", "x\"); globalThis.injected = true; (\""},
        {"backslashes", "back\\slash\\"},
        {"line break and tab", "line\nbreak\ttab"},
        {"line and paragraph separators", "sep\xe2\x80\xa8" "arators\xe2\x80\xa9"},
        {"longer than the old 512-byte buffer", longName},
    };
    korrin::testing::useScriptRoot(root);
    // The folder name reaches the module through the wrapper script as currentScriptDir. Two of
    // the names try to end the string and run an assignment of their own. The separator case
    // splits its literal because the a that follows would otherwise be read as part of the hex
    // escape.
    for (const auto& c : cases) {
        const std::string moduleDir = root + c.directory;
        writeText(moduleDir + "/m.js", "exports.dir = currentScriptDir; exports.sibling = requireModule('./sib').v;");
        writeText(moduleDir + "/sib.js", "exports.v = 'sibling of ' + currentScriptDir;");
        // The path is handed over as a property of the global object, so the test's own script
        // needs no escaping and cannot hide a mistake in the loader's.
        engine->getGlobalObject()->setProperty("testPath", se::Value(moduleDir + "/m"));

        ScriptLog output;
        const se::Value dir = evalCaptured("requireModule(testPath).dir", &output);
        const std::string expectedDir = FileUtils::getInstance()->getFileDir(moduleDir + "/m.js");
        ASSERT_TRUE(dir.isString()) << c.why << ": " << output.err;
        EXPECT_EQ(dir.toString(), expectedDir) << c.why;
        // The sibling is found through ./sib, so the folder must be right as a path as well as a
        // text. Its own currentScriptDir makes the same trip through the wrapper.
        EXPECT_EQ(eval("requireModule(testPath).sibling").toString(), "sibling of " + expectedDir) << c.why;
        // The injected global would exist if part of a folder name had been run as code.
        EXPECT_TRUE(eval("typeof globalThis.injected === 'undefined'").toBoolean()) << c.why;
    }
}

TEST_F(ModuleLoaderTest, compiled_module_is_cached_under_its_jsc_path_and_resolves_from_its_directory) {
    TempFolder folder;
    const std::string root = folder.path() + "/";
    korrin::testing::useScriptRoot(root);
    // The key has to equal the one passed to the packing tool below, and it is set before the
    // first request because the file is decrypted while it is loaded.
    setScriptDecryptionKey("module-key");
    // The source is written as a .txt file so that no main.js exists. Finding pkg/main then proves
    // that the compiled file was used, while ./helper next to it is an ordinary script.
    writeText(root + "pkg/source.txt", "exports.dir = currentScriptDir; exports.helper = requireModule('./helper').v;");
    writeText(root + "pkg/helper.js", "exports.v = 'helper';");
    ASSERT_TRUE(korrin::testing::runFixtureScript(
        "make_jsc.py", "--key module-key --gzip '" + root + "pkg/source.txt' '" + root + "pkg/main.jsc'"));

    EXPECT_EQ(eval("requireModule('pkg/main').helper").toString(), "helper");
    EXPECT_EQ(eval("requireModule('pkg/main').dir").toString(), root + "pkg");
    // With and without the ending, the request must lead to one cache entry. Two entries would run
    // the module twice and give two different objects.
    EXPECT_TRUE(eval("requireModule('pkg/main') === requireModule('pkg/main.js')").toBoolean());
}

// Unlike requireModule, require returns the value of the script itself, not its exports. The
// variable scriptRan is visible afterwards because the script runs without a wrapper function
// around it. Its failures carry the name require in the log, so the two can be told apart.
TEST_F(ModuleLoaderTest, require_runs_a_script_in_the_global_scope_and_returns_its_value) {
    EXPECT_EQ(eval("require('script.js')").toString(), "script result");
    EXPECT_TRUE(eval("scriptRan").toBoolean());

    const struct {
        const char* code;
        const char* line;
    } failures[] = {
        {"require('absent.js')", "ScriptEngine::runScript script absent.js, buffer is empty!\n"},
        {"require()", "path is invalid!"},
    };
    for (const auto& c : failures) {
        ScriptLog output;
        EXPECT_TRUE(evalCaptured(std::string(c.code) + " === undefined", &output).toBoolean()) << c.code;
        EXPECT_NE(output.err.find(c.line), std::string::npos) << output.err;
        EXPECT_NE(output.err.find("[ERROR] Failed to invoke require"), std::string::npos) << output.err;
    }
}

TEST_F(ModuleLoaderTest, cached_exports_outlive_the_scripts_references_across_collections) {
    // Nothing but the cache refers to the exports object once the expression
    // is done.
    eval("requireModule('exportsObject').marker = 'kept'; undefined");
    // The marker was added from outside the module. If the exports were collected and the module
    // loaded again, the new object would not have it.
    engine->garbageCollect();
    engine->garbageCollect();
    EXPECT_EQ(eval("requireModule('exportsObject').marker").toString(), "kept");
}

TEST_F(ModuleLoaderTest, restart_empties_the_cache_so_modules_are_evaluated_again) {
    EXPECT_EQ(eval("requireModule('counted').count").toInt32(), 1);
    EXPECT_EQ(eval("requireModule('counted').count").toInt32(), 1);

    // The order is fixed: the handle scope belongs to the isolate and must end before cleanup
    // disposes of it. The delegate is installed again before the start, and the new scope and the
    // loader functions need the new isolate and its global object.
    scope.reset();
    engine->cleanup();
    installScriptFileDelegate();
    korrin::testing::startScriptEngine();
    scope.emplace(engine->getIsolate());
    registerModuleLoaderFunctions(engine->getGlobalObject());

    // Cached exports from before the restart would refer to objects of an isolate that is gone, so
    // the cache has to be emptied along with the engine.
    EXPECT_EQ(eval("requireModule('counted').count").toInt32(), 1) << "a fresh engine evaluates modules afresh";
}

// The rows add one piece at a time: the class to receive the function, the kr object, its Class,
// and an extend that can be called. An extend that is a number or a plain object is refused. The
// last row alone has everything.
TEST_F(ModuleLoaderTest, copy_class_extend_function_needs_every_piece_in_place) {
    const struct {
        const char* setup;
        bool expected;
    } cases[] = {
        {"", false},
        {"globalThis.ns = { Foo: {} };", false},
        {"globalThis.ns = { Foo: {} }; globalThis.kr = {};", false},
        {"globalThis.ns = { Foo: {} }; globalThis.kr = { Class: { extend: 5 } };", false},
        {"globalThis.ns = { Foo: {} }; globalThis.kr = { Class: { extend: {} } };", false},
        {"globalThis.ns = {}; globalThis.kr = { Class: { extend: function () {} } };", false},
        {"globalThis.ns = { Foo: {} }; globalThis.kr = { Class: { extend: function () {} } };", true},
    };
    for (const auto& c : cases) {
        // Removes what the row before left behind, so that a missing piece is really missing.
        eval("delete globalThis.ns; delete globalThis.kr; undefined");
        eval(std::string(c.setup) + " undefined");
        EXPECT_EQ(copyClassExtendFunction("ns", "Foo"), c.expected) << c.setup;
        // The first conditions stop the expression before it reads a member of something
        // undefined, since in most rows a piece is absent. Both the return value and the script's
        // view are checked, so a function that copies and then reports failure would be caught.
        const bool copied = eval("!!(globalThis.ns && ns.Foo && ns.Foo.extend !== undefined && "
                                 "ns.Foo.extend === kr.Class.extend)")
                                .toBoolean();
        EXPECT_EQ(copied, c.expected) << c.setup << ": nothing changes unless it succeeds";
    }
}

TEST(ModuleRequireRewrite, matches_what_the_regular_expression_rewrites) {
    // The standard library's result is the reference, so the inputs need no hand-written answers.
    // The lazy group ends at the first closing bracket: requireModule(f(x)) becomes
    // requireModule(f(x, currentScriptDir)). An underscore is not in the excluded class, so
    // _requireModule('a') is rewritten, while a letter or digit in front prevents it. In two calls
    // without a gap the bracket between them is already used up by the first match, so the second
    // stays as it is. Newlines and carriage returns inside the brackets also prevent a match.
    const std::regex pattern("([^A-Za-z0-9]|^)requireModule\\((.*?)\\)");
    const char* const inputs[] = {
        "requireModule('a')",
        "var x = requireModule('a');",
        "myrequireModule('a')",
        "obj.requireModule('a')",
        "_requireModule('a')",
        "9requireModule('a')",
        "requireModule('a')requireModule('b')",
        "requireModule('a') + requireModule('b')",
        "requireModule(f(x))",
        "requireModule(requireModule('a'))",
        "requireModule(requireModule(requireModule('a')",
        "requireModule(requireModule(\nrequireModule('a')",
        "requireModule(\n'a')",
        "requireModule('a'\r)",
        "requireModule('a'",
        "requireModule()",
        "\nrequireModule('a')",
        "\xc3\xa9requireModule('x')",
        "a\nb requireModule('c') d\nrequireModule('e', f)\n",
        "",
        "no calls at all",
    };
    for (const char* input : inputs) {
        const std::string expected = std::regex_replace(input, pattern, "$1requireModule($2, currentScriptDir)");
        EXPECT_EQ(korrin::rewriteModuleRequireCalls(input), expected) << input;
    }
}

TEST(ModuleRequireRewrite, a_very_long_line_is_rewritten_without_deep_recursion) {
    // The argument is 4 MiB long on one line, and std::regex, the reference in the test above, may
    // recurse for each character it matches. That is why the expected result is checked here by
    // size and ending alone.
    std::string text = "requireModule('" + std::string(4 * 1024 * 1024, 'a') + "')";
    const std::string rewritten = korrin::rewriteModuleRequireCalls(text);
    EXPECT_EQ(rewritten.size(), text.size() + std::string(", currentScriptDir").size());
    // The last 20 characters are the closing quote, the 18 inserted ones and the bracket.
    EXPECT_EQ(rewritten.substr(rewritten.size() - 20), "', currentScriptDir)");
}

// Found by fuzzing: every unclosed call used to rescan the rest of the line, so 64 KB of them took
// seconds. The text has no call to rewrite and comes back unchanged.
TEST(ModuleRequireRewrite, many_unclosed_calls_on_one_line_are_left_as_they_are) {
    std::string text;
    // The call text has 14 characters, so the loop stops after 4682 copies, at 65548 characters.
    while (text.size() < 64 * 1024) {
        text += "requireModule(";
    }
    EXPECT_EQ(korrin::rewriteModuleRequireCalls(text), text);
    // One closing bracket at the end completes the first call, and the other 4681 become part of
    // its argument. The folder is therefore inserted once, in front of that bracket.
    const std::string closedAtTheEnd = text + "'a')";
    EXPECT_EQ(korrin::rewriteModuleRequireCalls(closedAtTheEnd), text + "'a', currentScriptDir)")
        << "only the first call reaches the one ')', as the pattern's lazy match does";
}
