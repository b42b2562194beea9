// jsb.loadFont: the path taken from a font-face source agrees with the script engine's own regular
// expression, the family map keeps the first file, misses report, and the canvas uses the family.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "support/CoreModulesEnv.h"
#include "support/FileTestSupport.h"
#include "text/FontFileRegistry.h"

namespace {

using korrin::testing::CoreModulesTest;
using korrin::testing::ScriptCase;
using korrin::testing::TempFolder;

// The fonts must be installed in this folder. LoadFontTest copies two files from it, and copy_file
// throws when one is missing, which fails the test.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

// The sources mark the limits of the pattern. The dot does not match a newline but \s does, so a
// newline inside a name prevents a match while one just before the closing quote is trimmed.
// Single quotes are required, so double-quoted and bare forms give nothing. The match ends at the
// first quote followed by a closing bracket: for url('a.ttf' x) url('c.ttf') the path is the whole
// of a.ttf' x) url('c.ttf.
TEST_F(CoreModulesTest, font_paths_match_the_script_regular_expression) {
    const char* sources[] = {
        "url('fonts/a.ttf')",
        "url(  '  spaced name.ttf  '  )",
        "url(\"double.ttf\")",
        "url(bare.ttf)",
        "url('first.ttf'), url('second.ttf')",
        "url('a.ttf') format('truetype')",
        "local('x'), url('b.woff') format('woff')",
        "url('it''s.ttf')",
        "url('a.ttf' x) url('c.ttf')",
        "url('line\nbreak.ttf')",
        "url('trail.ttf'\n)",
        "url('a.ttf\n')",
        "url(' \n lead.ttf')",
        "url('')",
        "url(' ')",
        "url('unclosed.ttf",
        "url('q.ttf') ')",
        "",
        "url(url('nested.ttf'))",
    };
    for (const char* source : sources) {
        // The expected value is computed by the script engine for each source, so no path is
        // written out by hand. The source goes in as an escaped literal because several contain
        // quotes and newlines. No match and an empty path both come out as an empty text.
        const std::string expected = evalToText(
            std::string("var m = /url\\(\\s*'\\s*(.*?)\\s*'\\s*\\)/.exec(") + korrin::toScriptStringLiteral(source) +
            "); m ? m[1] : ''");
        EXPECT_EQ(fontPathFromSource(source), expected) << source;
    }
    EXPECT_EQ(fontPathFromSource("url('" + std::string(200000, 'x') + "')"), std::string(200000, 'x'))
        << "long sources cost no recursion";
}

class LoadFontTest : public CoreModulesTest {
protected:
    void SetUp() override {
        // The fonts and the resource root must be in place before the base class starts the
        // engine. The root ends with a slash so that names such as fonts/x.ttf resolve below it.
        std::filesystem::create_directories(folder.file("fonts"));
        for (const char* file : {"DejaVuSansMono-Bold.ttf", "DejaVuSerif-Bold.ttf"}) {
            std::filesystem::copy_file(std::string(kFontDir) + file, folder.file(std::string("fonts/") + file));
        }
        korrin::FileUtils::getInstance()->setDefaultResourceRootPath(folder.path() + "/");
        CoreModulesTest::SetUp();
    }
    TempFolder folder;
};

// The second script names another file for a family that is already known. It still returns the
// family name and logs nothing, so a caller cannot tell from the result that the new file was
// ignored. The third script has spaces inside and outside the quotes, and both kinds are trimmed.
TEST_F(LoadFontTest, load_font_records_the_first_file_of_a_family) {
    const ScriptCase cases[] = {
        {"jsb.loadFont('Mono', \"url('fonts/DejaVuSansMono-Bold.ttf') format('truetype')\")", "Mono"},
        {"jsb.loadFont('Mono', \"url('fonts/DejaVuSerif-Bold.ttf')\", 'ignored')", "Mono"},
        {"jsb.loadFont('Serif', \"url( ' fonts/DejaVuSerif-Bold.ttf ' )\")", "Serif"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script;
        EXPECT_EQ(log.err, "") << c.script;
    }
    const auto& map = korrin::getFontFilesByFamily();
    EXPECT_EQ(map.at("Mono"), folder.file("fonts/DejaVuSansMono-Bold.ttf")) << "the first file stays";
    EXPECT_EQ(map.at("Serif"), folder.file("fonts/DejaVuSerif-Bold.ttf"));

    // The canvas measures in the registered face: a fixed-pitch one, before and after a restart.
    const char* measure = "var c = new jsb.CanvasRenderingContext2D(100, 40); c.font = '20px Mono';"
                          " c.measureText('iiii').width === c.measureText('WWWW').width";
    // Four i and four W have equal width in a fixed-pitch face and differ in a proportional one.
    // Equality therefore shows that the canvas took the mono file, not the serif one or a
    // fallback.
    EXPECT_EQ(evalToText(measure), "true");
    // The family map is native state shared by the whole process and is not emptied with the
    // engine. A font loaded once need not be loaded again by the next engine, and other tests in
    // the same run see it too.
    restartEngine();
    EXPECT_EQ(evalToText(measure), "true") << "families outlive engine restarts";
}

TEST_F(LoadFontTest, sources_without_a_found_file_give_null_and_a_line) {
    struct Case {
        const char* script;
        const char* line;
    };
    // The name in the message tells which step failed. A and B use forms from which no path can be
    // taken, so the family is reported. For C a path was found but no such file exists, so the
    // path is reported.
    const Case cases[] = {
        {"jsb.loadFont('A', 'url(\"fonts/DejaVuSerif-Bold.ttf\")')", "Font (A) doesn't exist!\n"},
        {"jsb.loadFont('B', 'url(fonts/DejaVuSerif-Bold.ttf)')", "Font (B) doesn't exist!\n"},
        {"jsb.loadFont('C', \"url('fonts/missing.ttf')\")", "Font (fonts/missing.ttf) doesn't exist!\n"},
    };
    for (const Case& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, "null") << c.script;
        EXPECT_NE(log.err.find(c.line), std::string::npos) << c.script << "\n" << log.err;
    }
    // A failed load must leave no entry, otherwise the rule that the first file stays would block
    // a later correct one. The names differ from those of the other test because the map outlives
    // it.
    EXPECT_EQ(korrin::getFontFilesByFamily().count("A") + korrin::getFontFilesByFamily().count("C"), 0u);
    std::string result;
    const auto log = evalCaptured("jsb.loadFont('only')", &result);
    // A wrong argument count is a failed call and gives undefined, whereas a font that cannot be
    // found gives null.
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("wrong number of arguments: 1, was expecting 2\n"), std::string::npos) << log.err;
    EXPECT_NE(log.err.find("Failed to invoke JSB_loadFont"), std::string::npos) << log.err;
}

}  // namespace
