// The generated engine module from scripts: the classes it puts on "jsb", the canvas and gradient
// rows with their argument reports, the Device statics and the PlistParser class.
#include <gtest/gtest.h>

#include <string>

#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "support/CoreModulesEnv.h"
#include "text/CanvasRenderingContext2D.h"

namespace {

using korrin::testing::CoreModulesTest;
using korrin::testing::ScriptCase;

// The row for garbageCollect guards against the module replacing an existing "jsb" object instead
// of adding its classes to it.
TEST_F(CoreModulesTest, jsb_holds_the_module_classes_beside_its_other_members) {
    const ScriptCase cases[] = {
        {"typeof jsb.CanvasGradient", "function"},
        {"typeof jsb.CanvasRenderingContext2D", "function"},
        {"typeof jsb.Device", "function"},
        {"typeof jsb.PlistParser", "function"},
        {"typeof jsb.garbageCollect", "function"},  // made by the global module before
        {"typeof jsb.LabelRenderer", "function"},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
}

// The first row creates the global "c" that later rows draw on, so it has to stay first. Rows
// ending in a word such as 'drawn' reach that word only if no call before it threw. Text sizes are
// checked against loose lower bounds, as the exact width depends on the font.
TEST_F(CoreModulesTest, canvas_rows_call_the_native_context) {
    const ScriptCase cases[] = {
        {"var c = new jsb.CanvasRenderingContext2D(30, 20); c instanceof jsb.CanvasRenderingContext2D", "true"},
        {"JSON.stringify(c.measureText(''))", "{\"width\":0,\"height\":0}"},
        {"var m = c.measureText('abc'); m.width > 10 && m.height > 5", "true"},
        {"c.createLinearGradient(0, 0, 1, 1)", "null"},
        {"[c.fillText('a', 1, 2), c.fillText('a', 1, 2, 50), c.strokeText('a', 1, 2)].length", "3"},
        {"c.save(); c.restore(); c.beginPath(); c.moveTo(1, 1); c.lineTo(5, 5); c.stroke(); 'drawn'", "drawn"},
        {"c.fillRect(0, 0, 2, 2); c.clearRect(0, 0, 30, 20); c.rect(1, 2, 3, 4); c.fill(); c.closePath(); 'ok'", "ok"},
        {"c.rotate(1); c.scale(1, 2); c.translate(3, 4); c.transform(1, 0, 0, 1, 0, 0);"
         " c.setTransform(1, 0, 0, 1, 0, 0); c.setPremultiply(true); 'ignored'", "ignored"},
        {"c._fillImageData(new Uint8Array(4), 1, 1, 0, 0); 'accepted'", "accepted"},
        {"new jsb.CanvasGradient(1, 2, 3) instanceof jsb.CanvasGradient", "true"},
        {"new jsb.CanvasGradient().addColorStop(0.5, 'red')", "undefined"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script << "\n" << log.err;
        // An accepted call must also be silent, so a report fails the row even when its value is
        // right.
        EXPECT_EQ(log.err, "") << c.script;
    }
}

// The count is checked against the accepted forms: fillText takes three or four arguments, and a
// call with two is told that 4 were expected. With a good count the values are read next, and NaN
// is refused like a text where a number is needed. A receiver that is a plain object or a gradient
// has no native context to offer and is reported as invalid.
TEST_F(CoreModulesTest, canvas_rows_report_wrong_counts_and_values) {
    struct Case {
        const char* script;
        const char* report;
    };
    const Case cases[] = {
        {"c.createLinearGradient(0, 0, 1)", "wrong number of arguments: 3, was expecting 4\n"},
        {"c.fillText('a', 1)", "wrong number of arguments: 2, was expecting 4\n"},
        {"c.strokeText('a', 1, 2, 3, 4)", "wrong number of arguments: 5, was expecting 4\n"},
        {"c.setTransform()", "wrong number of arguments: 0, was expecting 6\n"},
        {"c.save(1)", "wrong number of arguments: 1, was expecting 0\n"},
        {"c.moveTo('x', 1)", "js_engine_CanvasRenderingContext2D_moveTo : Error processing arguments"},
        {"c.fillRect(0, 0, NaN, 1)", "js_engine_CanvasRenderingContext2D_fillRect : Error processing arguments"},
        {"c.fillText('a', 'b', 2)", "js_engine_CanvasRenderingContext2D_fillText : Error processing arguments"},
        {"c._fillImageData([1, 2], 1, 1, 0, 0)",
         "js_engine_CanvasRenderingContext2D__fillImageData : Error processing arguments"},
        {"jsb.CanvasRenderingContext2D.prototype.fillRect.call({}, 0, 0, 1, 1)",
         "js_engine_CanvasRenderingContext2D_fillRect : Invalid Native Object"},
        {"jsb.CanvasRenderingContext2D.prototype.fillRect.call(new jsb.CanvasGradient(), 0, 0, 1, 1)",
         "js_engine_CanvasRenderingContext2D_fillRect : Invalid Native Object"},
        {"new jsb.CanvasRenderingContext2D(10, 'x').fillRect(0, 0, 1, 1)",
         "js_engine_CanvasRenderingContext2D_constructor : Error processing arguments"},
        {"new jsb.CanvasRenderingContext2D(10).save()",
         "js_engine_CanvasRenderingContext2D_constructor : Error processing arguments"},
        {"jsb.Device.vibrate()", "wrong number of arguments: 0, was expecting 1\n"},
        {"jsb.Device.setAccelerometerInterval('x')", "js_engine_Device_setAccelerometerInterval : Error processing arguments"},
    };
    for (const Case& c : cases) {
        std::string result;
        // Each row gets a fresh 8 by 8 context, so no row depends on what an earlier failed call
        // left behind.
        const auto log = evalCaptured(std::string("var c = new jsb.CanvasRenderingContext2D(8, 8); ") + c.script, &result);
        EXPECT_EQ(result, "undefined") << c.script;
        // The report is searched for inside the log, because one script can log several. In the
        // rows with a bad constructor the method called next may add its own.
        EXPECT_NE(log.err.find(c.report), std::string::npos) << c.script << "\nlog was:\n" << log.err;
        EXPECT_NE(log.err.find("[ERROR] Failed to invoke "), std::string::npos) << c.script;
    }
    std::string result;
    // The failing constructor does not throw: "bad" is still an object, and its first method call
    // finds no native part.
    const auto log = evalCaptured("var bad = new jsb.CanvasRenderingContext2D(10, 'x'); bad.measureText('a')", &result);
    EXPECT_NE(log.err.find("js_engine_CanvasRenderingContext2D_measureText : Invalid Native Object"), std::string::npos)
        << "a failed constructor leaves no native context\n" << log.err;
}

// The expected values come from running the regular expression in the script engine, so parseFont
// is held to its backtracking as well. "1.5.5px a" gives size 5.5, as the match can only start at
// the second number. "12px 13px b" gives size 12 and family "13px". A quoted family must end the
// text, so "20px "My Font" extra" falls back to 30 and Arial.
TEST_F(CoreModulesTest, canvas_font_texts_are_read_as_the_script_regular_expression_reads_them) {
    const char* fonts[] = {
        "bold 24px Arial", "12.5px serif", "italic 10px x", "no size here", "20px \"My Font\"",
        "20px \"My Font\" extra", "bold20px sans-serif", "16px", "bold  x 24px y", "xbold 7px z",
        "bold\t\n8px q-r_s", "1.px a", "1.5.5px a", "3px  \"a b\"", "3px \"\"", "3px \"a\"b\"", "px a",
        "12px 13px b", "12 px a 14px c", "bold 12pxa 9px b", "a1px b", "99999999999999999999px big", "5px -",
        "5px \"x-y\"", "bold bold 5px x", "BOLD 5px x", "5px\vx",
    };
    for (const char* font : fonts) {
        // The fonts hold quotes, tabs and line ends, which have to be escaped before they can
        // stand in a script.
        const std::string literal = korrin::toScriptStringLiteral(font);
        const std::string expected = evalToText(
            "var m = /(bold)?\\s*((\\d+)([\\.]\\d+)?)px\\s+([\\w-]+|\"[\\w -]+\"$)/.exec(" + literal +
            "); m ? [!!m[1], m[2], m[5]].join('|') : 'false|30|Arial'");
        const auto spec = korrin::CanvasRenderingContext2D::parseFont(font);
        // Size is compared as text, so the twenty-digit number must come through digit by digit
        // and not through a float.
        EXPECT_EQ(std::string(spec.bold ? "true" : "false") + "|" + spec.size + "|" + spec.family, expected) << font;
    }
}

TEST_F(CoreModulesTest, collected_contexts_and_gradients_are_deleted_once) {
    // The map may already hold objects from the environment, so the test compares with this count
    // and not with zero.
    const size_t before = se::CtorOwnedNativeMap::size();
    evalToText("(function() { for (var i = 0; i < 4; ++i) { new jsb.CanvasRenderingContext2D(16, 16);"
               " new jsb.CanvasGradient(); } })()");
    // Four rounds with one context and one gradient each make 8 entries. The objects live only
    // inside the function, so nothing refers to them after it returns.
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), before + 8);
    collectGarbage();
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), before);
}

// Most values depend on the machine, so the rows check types, key names and a lower bound. Joining
// two typeof texts gives "numbernumber" when both are numbers.
TEST_F(CoreModulesTest, device_statics_answer_on_the_class_object) {
    const ScriptCase cases[] = {
        {"Object.keys(jsb.Device.getSafeAreaEdge()).join()", "x,y,z,w"},
        {"typeof jsb.Device.getDPI()", "number"},
        {"typeof jsb.Device.getDeviceModel()", "string"},
        {"typeof jsb.Device.getBatteryLevel()", "number"},
        {"typeof jsb.Device.getNetworkType() + typeof jsb.Device.getDeviceRotation()", "numbernumber"},
        {"jsb.Device.getDevicePixelRatio() >= 1", "true"},
        {"jsb.Device.vibrate(0.1); jsb.Device.setKeepScreenOn(true); jsb.Device.setAccelerometerEnabled(false);"
         " jsb.Device.setAccelerometerInterval(0.5)", "undefined"},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
}

TEST_F(CoreModulesTest, plist_parser_objects_come_only_from_get_instance) {
    std::string result;
    // A script may call the constructor, but the object it gets has no native parser behind it, so
    // init reports and returns undefined.
    const auto log = evalCaptured("jsb.PlistParser.prototype.init.call(new jsb.PlistParser(), 'UTF-8')", &result);
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("js_engine_PlistParser_init : Invalid Native Object"), std::string::npos) << log.err;
    EXPECT_EQ(evalToText("jsb.PlistParser.getInstance().init('UTF-8')"), "true");
    // The same native parser must give the same script object on each call, not a new wrapper.
    EXPECT_EQ(evalToText("jsb.PlistParser.getInstance() === jsb.PlistParser.getInstance()"), "true");
    EXPECT_EQ(evalToText("jsb.PlistParser.getInstance() instanceof jsb.PlistParser"), "true");
}

}  // namespace
