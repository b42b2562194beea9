// Script file loading: compiled ".jsc" files made by tools/fixtures/make_jsc.py
// (an XXTEA written apart from the engine's, over the text or over a gzip
// stream of it from Python's gzip), the plain-file fallback, the failure
// reports (which never show the key), the key setting, and running scripts
// through a started engine.
#include "korrin/scripting/js-bindings/manual/ScriptFileLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/FileUtils.h"
#include "support/FileTestSupport.h"
#include "support/ScriptLoaderTestSupport.h"
#include "support/ScriptTestEnv.h"

using korrin::FileUtils;
using korrin::testing::captureScriptLog;
using korrin::testing::countOf;
using korrin::testing::ScriptLog;
using korrin::testing::shellQuote;
using korrin::testing::TempFolder;
using korrin::testing::writeText;

namespace {

// Both the default key for compiling fixtures and the key the fixtures' SetUp gives the loader.
// The two must agree, or scripts compiled without an explicit key would not decrypt.
const char* const kTestKey = "loader-test-key!";

// A game folder of scripts, served to the loader as the resource root.
class ScriptFolder {
public:
    ScriptFolder() {
        // The trailing slash is needed because file names are appended to root directly, here and
        // in the tests' expected full paths.
        root = folder.path() + "/game/";
        korrin::testing::useScriptRoot(root);
    }

    void plain(const std::string& name, const std::string& text) const { writeText(root + name, text); }

    // form: "" (text as is), "--gzip" or "--zlib".
    void compiled(const std::string& name, const std::string& text, const std::string& form = "",
                  const std::string& key = kTestKey) const {
        // The source text lies beside game/, not inside it, so the loader cannot find it as a
        // script. Each call overwrites it.
        const std::string source = folder.path() + "/source.txt";
        writeText(source, text);
        writeText(root + name, "");  // makes the folders
        // ASSERT_TRUE works only in a function returning void, and a failure leaves just this
        // helper: the calling test is marked as failed but goes on running.
        ASSERT_TRUE(korrin::testing::runFixtureScript(
            "make_jsc.py", "--key " + shellQuote(key) + " " + form + " " + shellQuote(source) + " " +
                               shellQuote(root + name)))
            << name;
    }

    // Must be declared before any use in the constructor body, where root is derived from its
    // path.
    TempFolder folder;
    std::string root;
};

class ScriptFileLoaderTest : public ::testing::Test {
protected:
    // The key is shared state outside the fixture and another test here replaces it, so it is set
    // again before each test.
    void SetUp() override { setScriptDecryptionKey(kTestKey); }

    // Loads through the delegate's string call with the script log captured. A caller that passes
    // output gets the log of this one load, replacing whatever it held.
    std::string stringOf(const std::string& path, ScriptLog* output = nullptr) {
        std::string text;
        ScriptLog captured = captureScriptLog([&] { text = getScriptFileDelegate().onGetStringFromFile(path); });
        if (output != nullptr) {
            *output = captured;
        }
        return text;
    }

    // The bytes the data road hands to its callback, or nothing when it is
    // not called.
    struct DataResult {
        // Tells apart two outcomes that both yield no bytes: a missing file gives one call with a
        // null pointer, a failed decryption gives no call.
        int calls = 0;
        bool nullBytes = false;
        std::string bytes;
    };
    // The callback writes into a local by reference, so this relies on the delegate calling it
    // before onGetDataFromFile returns.
    DataResult dataOf(const std::string& path, ScriptLog* output = nullptr) {
        DataResult result;
        ScriptLog captured = captureScriptLog([&] {
            getScriptFileDelegate().onGetDataFromFile(path, [&](const unsigned char* bytes, unsigned int size) {
                ++result.calls;
                result.nullBytes = bytes == nullptr;
                // A null pointer must not reach assign. The bytes are copied here, so the result
                // does not depend on how long the loader keeps its buffer.
                if (bytes != nullptr) {
                    result.bytes.assign(reinterpret_cast<const char*>(bytes), size);
                }
            });
        });
        if (output != nullptr) {
            *output = captured;
        }
        return result;
    }

    ScriptFolder game;
};

}  // namespace

TEST(ScriptFileName, compiled_name_replaces_the_last_extension_of_the_whole_path) {
    // The last dot counts wherever it stands: in "lib.old/index" it is in the folder name, so
    // "/index" is cut away as well. A dot at the very start, as in ".hidden", does not begin an
    // extension.
    const struct {
        const char* path;
        const char* withoutExtension;
    } cases[] = {
        {"main.js", "main"},         {"src/a.b.js", "src/a.b"}, {"lib.old/index", "lib"},
        {"main", "main"},            {".hidden", ".hidden"},    {"main.jsc", "main"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(removeFileExt(c.path), c.withoutExtension) << c.path;
    }
}

TEST_F(ScriptFileLoaderTest, compiled_form_is_served_before_the_plain_file_in_every_form) {
    // The escapes are two-byte UTF-8 characters, so the comparison also shows that non-ASCII bytes
    // come through unchanged.
    const std::string text = "var answer = 42; // \xc3\xa9t\xc3\xa9\n";
    const struct {
        const char* form;
        const char* why;
    } forms[] = {
        {"", "XXTEA over the text"},
        {"--gzip", "XXTEA over a gzip stream of the text"},
    };
    for (const auto& f : forms) {
        // The plain file holds different text, so a result equal to text can only have come from
        // the compiled file.
        game.plain("main.js", "plain text");
        game.compiled("main.jsc", text, f.form);
        ScriptLog output;
        EXPECT_EQ(stringOf("main.js", &output), text) << f.why;
        EXPECT_EQ(output.err, "") << f.why;
        const DataResult data = dataOf("main.js");
        EXPECT_EQ(data.calls, 1) << f.why;
        EXPECT_EQ(data.bytes, text) << f.why;
    }
}

TEST_F(ScriptFileLoaderTest, payload_that_is_not_gzip_is_returned_byte_for_byte_with_its_exact_length) {
    // Embedded zero bytes, a length that is not a multiple of four, and a
    // zlib stream (no gzip magic), which counts as text.
    std::string binary("a\0b\0c", 5);
    // XXTEA works on four-byte words, so five bytes have to be padded to encrypt them. The result
    // must have the original 5 bytes again, not 8.
    game.compiled("bin.jsc", binary);
    EXPECT_EQ(stringOf("bin.js"), binary);
    EXPECT_EQ(dataOf("bin.js").bytes, binary);

    game.compiled("z.jsc", "var z;", "--zlib");
    const std::string zlibPayload = stringOf("z.js");
    // Stops the test before the index below could read from an empty string.
    ASSERT_GE(zlibPayload.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(zlibPayload[0]), 0x78) << "the zlib stream itself comes back";
}

TEST_F(ScriptFileLoaderTest, plain_file_is_read_when_no_compiled_form_exists) {
    game.plain("only.js", "var plain = true;");
    EXPECT_EQ(stringOf("only.js"), "var plain = true;");
    const DataResult data = dataOf("only.js");
    EXPECT_EQ(data.calls, 1);
    EXPECT_EQ(data.bytes, "var plain = true;");
}

TEST_F(ScriptFileLoaderTest, missing_script_gives_empty_text_and_the_not_found_line_on_the_string_road_only) {
    ScriptLog output;
    EXPECT_EQ(stringOf("missing.js", &output), "");
    EXPECT_EQ(countOf(output.err, "ScriptEngine::onGetStringFromFile missing.js not found, possible missing file.\n"),
              1u)
        << output.err;

    // Passing output again overwrites the string call's log, so the empty log expected below
    // belongs to the data call alone.
    const DataResult data = dataOf("missing.js", &output);
    EXPECT_EQ(data.calls, 1) << "the data road calls back also when nothing was read";
    EXPECT_TRUE(data.nullBytes);
    EXPECT_EQ(output.err, "");
}

TEST_F(ScriptFileLoaderTest, compiled_file_that_fails_is_final_and_reported_without_the_key) {
    const struct {
        const char* name;
        const char* payload;
        const char* form;
        const char* key;
    } cases[] = {
        {"wrong key", "var secret = 1;", "", "some-other-key"},
        {"wrong key over gzip", "var secret = 1;", "--gzip", "some-other-key"},
        // The gzip magic with a broken stream behind it: decryption works,
        // inflation fails.
        {"damaged gzip", "\x1f\x8b\x08\x00garbage", "", kTestKey},
    };
    // Each round rewrites both files, so main.js is always there as a tempting fallback when
    // main.jsc fails.
    for (const auto& c : cases) {
        game.plain("main.js", "plain text");
        game.compiled("main.jsc", c.payload, c.form, c.key);
        ScriptLog output;
        EXPECT_EQ(stringOf("main.js", &output), "") << c.name << ": the plain file beside it is not used";
        EXPECT_EQ(countOf(output.err, "Can't decrypt code for main.jsc\n"), 1u)
            << c.name << ": " << output.err;
        EXPECT_EQ(output.err.find(kTestKey), std::string::npos) << c.name << ": the key must never be logged";
        EXPECT_EQ(output.out.find(kTestKey), std::string::npos) << c.name;

        const DataResult data = dataOf("main.js", &output);
        // Callers of the data call must not wait for a callback in this case, whereas a missing
        // file does produce one, with null bytes.
        EXPECT_EQ(data.calls, 0) << c.name << ": no callback after a failed decryption";
        EXPECT_NE(output.err.find("Can't decrypt code for "), std::string::npos) << c.name;
    }
}

TEST_F(ScriptFileLoaderTest, empty_or_truncated_compiled_file_fails_cleanly) {
    // XXTEA needs at least two words, 8 bytes. These files of 0, 3 and 4 bytes are below that, and
    // are written directly because they are not output of the tool.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"three bytes", "abc"},
        {"one word", "abcd"},
    };
    for (const auto& c : cases) {
        writeText(game.root + "cut.jsc", c.bytes);
        ScriptLog output;
        EXPECT_EQ(stringOf("cut.js", &output), "") << c.name;
        EXPECT_NE(output.err.find("Can't decrypt code for "), std::string::npos) << c.name;
    }
}

TEST_F(ScriptFileLoaderTest, compiled_lookups_follow_the_last_dot_of_the_whole_path) {
    // lib.old/index -> lib.jsc; a name already ending in .jsc is that file.
    game.compiled("lib.jsc", "from lib.jsc");
    game.compiled("direct.jsc", "from direct.jsc");
    EXPECT_EQ(stringOf("lib.old/index"), "from lib.jsc");
    // Cutting the extension and adding .jsc gives the same name back, so no second extension is
    // appended.
    EXPECT_EQ(stringOf("direct.jsc"), "from direct.jsc");
}

TEST_F(ScriptFileLoaderTest, existence_check_sees_only_the_name_asked_for_while_full_path_prefers_compiled) {
    const se::ScriptEngine::FileDelegate& delegate = getScriptFileDelegate();
    ASSERT_TRUE(delegate.isValid());
    game.compiled("main.jsc", "compiled");
    game.plain("other.js", "plain");

    // Only main.jsc exists at this point. Code that checks for main.js first would therefore
    // conclude there is no script, although loading it or asking for its full path finds the
    // compiled one.
    EXPECT_FALSE(delegate.onCheckFileExist("main.js")) << "the compiled name is not consulted";
    EXPECT_TRUE(delegate.onCheckFileExist("main.jsc"));
    EXPECT_EQ(delegate.onGetFullPath("main.js"), game.root + "main.jsc");
    EXPECT_EQ(delegate.onGetFullPath("other.js"), game.root + "other.js");
    // An empty path is the sign that neither the compiled nor the plain file was found.
    EXPECT_EQ(delegate.onGetFullPath("none.js"), "");
}

TEST(ScriptKeySetting, key_comes_from_the_environment_then_the_settings_file) {
    TempFolder folder;
    const std::string withSettings = folder.path() + "/with";
    const std::string withoutSettings = folder.path() + "/without";
    // The comment line and the other setting have to be passed over. Blanks before the name,
    // around the equals sign and at the line end, including the tab and carriage return, are
    // dropped, while those inside the key are kept.
    writeText(withSettings + "/korrin.settings",
              "# game settings\n"
              "other=1\n"
              "  script_key =  file key with spaces\t\r\n");
    // Written just so that the folder exists without a settings file in it.
    writeText(withoutSettings + "/readme.txt", "");

    const struct {
        const char* name;
        const char* environment;  // null: unset
        std::string folder;
        std::string expected;
    } cases[] = {
        {"environment wins", "env-key", withSettings, "env-key"},
        {"settings file", nullptr, withSettings, "file key with spaces"},
        {"empty environment falls through", "", withSettings, "file key with spaces"},
        {"folder with a trailing slash", nullptr, withSettings + "/", "file key with spaces"},
        {"nothing", nullptr, withoutSettings, ""},
    };
    for (const auto& c : cases) {
        // An empty string is really set in the environment, not unset, so that row tests a
        // variable that is present but has no value.
        if (c.environment != nullptr) {
            setenv("KORRIN_SCRIPT_KEY", c.environment, 1);
        } else {
            unsetenv("KORRIN_SCRIPT_KEY");
        }
        std::string key;
        const ScriptLog output = captureScriptLog([&] { key = korrin::loadScriptKeySetting(c.folder); });
        EXPECT_EQ(key, c.expected) << c.name;
        const size_t warnings = countOf(output.out, "No script key set");
        // The warning appears once per process, so this holds only while a single row expects no
        // key and nothing earlier in the process has already used the warning up.
        EXPECT_EQ(warnings, c.expected.empty() ? 1u : 0u) << c.name << ": " << output.out;
        // Searching for an empty string finds it at position 0, so the check that the key is not
        // logged makes sense only for a non-empty key.
        if (!c.expected.empty()) {
            EXPECT_EQ(output.out.find(c.expected), std::string::npos) << c.name;
        }
    }
    const ScriptLog again = captureScriptLog([&] { korrin::loadScriptKeySetting(withoutSettings); });
    EXPECT_EQ(again.out.find("No script key set"), std::string::npos) << "the warning is written once per process";
    // The environment outlives the test, and a key left there would win over the settings file in
    // later ones.
    unsetenv("KORRIN_SCRIPT_KEY");
}

TEST(ScriptKeySetting, settings_key_decrypts_what_the_tool_made_with_it) {
    // A key in the environment would take precedence over the settings file written below.
    unsetenv("KORRIN_SCRIPT_KEY");
    ScriptFolder game;
    writeText(game.root + "korrin.settings", "script_key=from-settings\n");
    game.compiled("main.jsc", "var fromSettings;", "--gzip", "from-settings");
    // This leaves the loader with a different key after the test, which is why the fixtures set
    // theirs in SetUp.
    setScriptDecryptionKey(korrin::loadScriptKeySetting(game.root));
    EXPECT_EQ(getScriptFileDelegate().onGetStringFromFile("main.js"), "var fromSettings;");
}

// ---- Through the script engine ----

class ScriptFileRunTest : public korrin::testing::ScriptEngineTest {
protected:
    // Key and delegate are in place before the base fixture's own set-up runs, the same order the
    // restart test uses: install first, then start the engine.
    void SetUp() override {
        setScriptDecryptionKey(kTestKey);
        installScriptFileDelegate();
        ScriptEngineTest::SetUp();
    }
    ScriptFolder game;
};

TEST_F(ScriptFileRunTest, run_script_file_evaluates_compiled_and_plain_scripts) {
    game.compiled("compiled.jsc", "var ranCompiled = true; 6 * 7;", "--gzip");
    game.plain("plain.js", "var ranPlain = true; 'plain result';");

    se::Value result;
    // The result is the value of the script's last expression, 6 * 7 = 42. The variable it
    // declares is global, so a later eval can see it.
    ASSERT_TRUE(runScriptFile("compiled.js", &result));
    ASSERT_TRUE(result.isNumber());
    EXPECT_EQ(result.toInt32(), 42);
    EXPECT_TRUE(eval("ranCompiled").toBoolean());

    ASSERT_TRUE(runScriptFile("plain.js", &result));
    ASSERT_TRUE(result.isString());
    EXPECT_EQ(result.toString(), "plain result");
    EXPECT_TRUE(runScriptFile("plain.js", nullptr)) << "the result value may be null";
}

TEST_F(ScriptFileRunTest, run_script_file_fails_for_a_missing_or_undecryptable_script) {
    game.compiled("locked.jsc", "var unlocked = true;", "", "another-key");
    // In both cases the delegate's string call returns empty text, so the engine reports the same
    // line for a missing script and for one it cannot decrypt.
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"missing.js", "ScriptEngine::runScript script missing.js, buffer is empty!\n"},
        {"locked.js", "ScriptEngine::runScript script locked.js, buffer is empty!\n"},
    };
    for (const auto& c : cases) {
        bool ok = true;
        const ScriptLog output = captureScriptLog([&] { ok = runScriptFile(c.path, nullptr); });
        EXPECT_FALSE(ok) << c.path;
        EXPECT_NE(output.err.find(c.line), std::string::npos) << output.err;
    }
    // typeof can be applied to an undeclared name without throwing, so this shows that no part of
    // the locked script ran.
    EXPECT_TRUE(eval("typeof unlocked === 'undefined'").toBoolean());
}

TEST_F(ScriptFileRunTest, delegate_survives_a_restart_when_installed_again) {
    game.plain("again.js", "1 + 1");
    // The handle scope belongs to the running isolate, so it has to end before cleanup takes that
    // isolate down. A new one is opened on the new isolate before any script values are made.
    scope.reset();
    engine->cleanup();
    // The delegate is installed again between cleanup and the new start, so the restarted engine
    // has it from the beginning.
    installScriptFileDelegate();
    korrin::testing::startScriptEngine();
    scope.emplace(engine->getIsolate());
    EXPECT_TRUE(engine->getFileDelegate().isValid());
    se::Value result;
    EXPECT_TRUE(runScriptFile("again.js", &result));
    EXPECT_EQ(result.toInt32(), 2);
}
