// The manual engine module from scripts: localStorage on "sys" (checked with the sqlite3 tool and
// across an engine restart), the motion array, listFilesRecursively against find, jsb.onError with
// its handler released on replacement and at clean-up, the canvas accessors and pixel callback, and
// PlistParser.parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_auto.h"
#include "support/CoreModulesEnv.h"
#include "support/FileTestSupport.h"

namespace {

using korrin::testing::captureScriptLog;
using korrin::testing::ScriptCase;
using korrin::testing::runCommand;
using korrin::testing::shellQuote;
using korrin::testing::TempFolder;
using korrin::testing::writeText;

// The generated FileUtils class comes from its own unit; a class of that name with the native
// file utilities behind "jsb.fileUtils" stands in for it here.
bool registerFileUtilsStandIn(se::Object*) {
    // The class gets neither a parent prototype nor a constructor, and its one instance is made
    // natively. The private data is the FileUtils singleton, which is what listFilesRecursively
    // finds as the native object behind jsb.fileUtils. The listing function itself is not defined
    // here, so a later registration has to add it to this class's prototype.
    auto* cls = se::ScriptClass::create("FileUtils", jsbObject, nullptr, nullptr);
    cls->install();
    se::Object* instance = se::Object::createObjectWithClass(cls);
    instance->setPrivateData(korrin::FileUtils::getInstance());
    jsbObject->setProperty("fileUtils", se::Value(instance));
    return true;
}

// Fixture for a started engine with its own storage folder. It replaces the base class's choice of
// modules through startEngine, so the set named there is the one these tests run against.
class ManualModuleTest : public korrin::testing::CoreModulesTest {
protected:
    void SetUp() override {
        // The writable path has to point at the temporary folder before the base class starts the
        // engine, because the store is opened under that path. In the other order jsb.sqlite would
        // land elsewhere and sqlite() would look at the wrong file. The trailing slash makes the
        // path usable as a plain prefix.
        korrin::FileUtils::getInstance()->setWritablePath(storage.path() + "/");
        CoreModulesTest::SetUp();
    }
    void startEngine() override {
        korrin::testing::startScriptEngine({js_register_module_engine_auto, registerFileUtilsStandIn,
                                           js_register_module_engine_manual, js_register_module_platform});
    }
    // Runs a separate process on the database while the engine still has it open, so it sees what
    // has been committed to the file and not what the script side merely remembers. Both arguments
    // are quoted for the shell because the statements contain quotes and bars.
    std::string sqlite(const std::string& sql) {
        return runCommand("sqlite3 " + shellQuote(storage.file("jsb.sqlite")) + " " + shellQuote(sql)).output;
    }
    // One folder per test, so the row counts and key positions expected below start from an empty
    // store.
    TempFolder storage;
};

// The scripts run in order on one store and build on each other. The expected length of 6 counts
// empty, tenth, one, yes, nothing and 7; the earlier read of 'never' adds no row. Values are kept
// as text, so the number 0.1 comes back with 17 significant digits and a stored null comes back as
// the word null, which evalToText shows the same way as a missing key. A numeric key 7 is the same
// key as '7'. The index 1.9 is cut to 1, and indexes outside the range give an empty text.
TEST_F(ManualModuleTest, local_storage_keeps_string_forms_in_jsb_sqlite) {
    const ScriptCase cases[] = {
        {"sys.localStorage.getItem('never')", "null"},
        {"sys.localStorage.setItem('empty', ''); typeof sys.localStorage.getItem('empty')", "string"},
        {"sys.localStorage.setItem('tenth', 0.1); sys.localStorage.getItem('tenth')", "0.10000000000000001"},
        {"sys.localStorage.setItem('one', 1); sys.localStorage.getItem('one')", "1"},
        {"sys.localStorage.setItem('yes', true); sys.localStorage.getItem('yes')", "true"},
        {"sys.localStorage.setItem('nothing', null); sys.localStorage.getItem('nothing')", "null"},
        {"sys.localStorage.setItem(7, 'seven'); sys.localStorage.getItem('7')", "seven"},
        {"sys.localStorage.length", "6"},
        {"sys.localStorage.key(0) + ',' + sys.localStorage.key(1.9)", "empty,tenth"},
        {"JSON.stringify([sys.localStorage.key(-1), sys.localStorage.key(sys.localStorage.length)])", "[\"\",\"\"]"},
        {"sys.localStorage.removeItem('one'); sys.localStorage.getItem('one')", "null"},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
    // The file is compared in row order, which here is insertion order. The row for 'one' is
    // absent because the last script removed it.
    EXPECT_EQ(sqlite("SELECT key || '=' || value FROM data ORDER BY rowid;"),
              "empty=\ntenth=0.10000000000000001\nyes=true\nnothing=null\n7=seven\n");
    EXPECT_EQ(evalToText("sys.localStorage.clear(); sys.localStorage.length"), "0");
    EXPECT_EQ(sqlite("SELECT count(*) FROM data;"), "0\n");
}

// In the C++ source the backslash is doubled, so the script engine sees \0 and makes the NUL
// itself. The keys a\0x and a\0y share everything up to the NUL: if the text were cut there, the
// second write would replace the first, and the result would be "yy2" instead of "xy3".
TEST_F(ManualModuleTest, local_storage_keeps_text_after_an_embedded_nul) {
    const ScriptCase cases[] = {
        {"sys.localStorage.setItem('n', 'a\\0b'); JSON.stringify(sys.localStorage.getItem('n'))", "\"a\\u0000b\""},
        {"sys.localStorage.setItem('a\\0x', 'x'); sys.localStorage.setItem('a\\0y', 'y');"
         "sys.localStorage.getItem('a\\0x') + sys.localStorage.getItem('a\\0y') + sys.localStorage.length",
         "xy3"},
        {"JSON.stringify(sys.localStorage.key(1))", "\"a\\u0000x\""},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
    // hex() shows the bytes on both sides of the NUL, which printed text could hide: 61 00 62 is
    // the whole of a, NUL, b.
    EXPECT_EQ(sqlite("SELECT hex(key) || '=' || hex(value) FROM data ORDER BY rowid;"),
              "6E=610062\n610078=78\n610079=79\n");
}

// One row is stored first so that a call which acted before checking its arguments would be
// noticed: removeItem('kept', 1) and clear(1) would otherwise delete it. The argument count must
// match exactly, so extra arguments are refused as well as missing ones. key('x') has the right
// count and fails later, in the conversion to a number, hence its different report.
TEST_F(ManualModuleTest, local_storage_argument_errors_touch_nothing) {
    evalToText("sys.localStorage.setItem('kept', 'v')");
    struct Case {
        const char* script;
        const char* report;
        const char* function;
    };
    const Case cases[] = {
        {"sys.localStorage.setItem('only')", "Invalid number of arguments\n", "JSB_localStorageSetItem"},
        {"sys.localStorage.getItem()", "Invalid number of arguments\n", "JSB_localStorageGetItem"},
        {"sys.localStorage.removeItem('kept', 1)", "Invalid number of arguments\n", "JSB_localStorageRemoveItem"},
        {"sys.localStorage.clear(1)", "Invalid number of arguments\n", "JSB_localStorageClear"},
        {"sys.localStorage.key()", "Invalid number of arguments\n", "JSB_localStorageKey"},
        {"sys.localStorage.key('x')", "): Error processing arguments", "JSB_localStorageKey"},
    };
    for (const Case& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        // A refused call gives undefined, unlike getItem for a missing key, which gives null.
        EXPECT_EQ(result, "undefined") << c.script;
        EXPECT_NE(log.err.find(c.report), std::string::npos) << c.script << "\n" << log.err;
        EXPECT_NE(log.err.find(std::string("Failed to invoke ") + c.function), std::string::npos) << log.err;
    }
    EXPECT_EQ(sqlite("SELECT key || '=' || value FROM data;"), "kept=v\n");
}

// Separates what lives in the script object from what lives in the file. The marker is an ordinary
// property and goes away with the engine, while the item was written to the database and is read
// back by the next engine.
TEST_F(ManualModuleTest, local_storage_survives_a_restart_in_a_fresh_object) {
    evalToText("sys.localStorage.setItem('launches', '3'); sys.localStorage.marker = 1;");
    restartEngine();
    EXPECT_EQ(evalToText("sys.localStorage.marker"), "undefined") << "a new object at every start";
    EXPECT_EQ(evalToText("sys.localStorage.getItem('launches')"), "3");
    EXPECT_EQ(sqlite("SELECT value FROM data WHERE key = 'launches';"), "3\n");
}

TEST_F(ManualModuleTest, motion_values_come_in_one_array_per_engine_start) {
    // The comparison guards the length: if the second call returned another array, the expression
    // would yield false instead of 9. Script code that holds on to the array therefore sees later
    // values in the same object.
    EXPECT_EQ(evalToText("var a = jsb.Device.getDeviceMotionValue(); a.mark = 1;"
                         " a === jsb.Device.getDeviceMotionValue() && a.length"), "9");
    EXPECT_EQ(evalToText("a.join()"), "0,0,0,0,0,0,0,0,0");
    // The array belongs to one engine, so after a restart a new one must be made. A mark that
    // survived would mean that an object of the old engine had been handed out.
    restartEngine();
    EXPECT_EQ(evalToText("var b = jsb.Device.getDeviceMotionValue(); b.mark + ':' + b.length"), "undefined:9");
}

// The tree holds five files and four folders, nested and empty ones among them, and one name with
// a space. That makes the 9 entries expected further down.
TEST_F(ManualModuleTest, list_files_recursively_agrees_with_find) {
    TempFolder tree;
    for (const char* file : {"a.txt", "sub/b.png", "sub/deeper/c.js", "sub/deeper/d e.json", "other/f"}) {
        writeText(tree.file(file), "x");
    }
    std::filesystem::create_directories(tree.file("empty"));
    // find is told to print folders with a trailing slash and files without one, which is the form
    // the listing uses. -mindepth 1 leaves out the root folder itself.
    const auto found = runCommand("find " + shellQuote(tree.path()) +
                                  " -mindepth 1 \\( -type d -printf '%p/\\n' \\) -o \\( -type f -print \\) | sort");
    // The array starts with 11 stale elements, more than the 9 results, so that overwriting from
    // the front without shortening would leave two behind. slice() sorts a copy and leaves out in
    // the order the listing gave. The last newline matches the one sort writes after its final
    // line.
    const std::string listed = evalToText("var out = ['stale', 'stale', 'stale', 'stale', 'stale', 'stale', 'stale',"
                                          " 'stale', 'stale', 'stale', 'stale'];"
                                          " jsb.fileUtils.listFilesRecursively('" + tree.path() + "', out);"
                                          " out.slice().sort().join('\\n') + '\\n'");
    EXPECT_EQ(listed, found.output);
    EXPECT_EQ(evalToText("out.length"), "9") << "older elements past the count are dropped";

    // A folder that does not exist also clears the array, so the caller cannot mistake earlier
    // contents for results.
    EXPECT_EQ(evalToText("var none = [1, 2]; jsb.fileUtils.listFilesRecursively('" + tree.path() + "/missing', none);"
                         " none.length"), "0");
    std::string result;
    auto log = evalCaptured("var plain = {}; jsb.fileUtils.listFilesRecursively('" + tree.path() + "', plain)", &result);
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("js_engine_FileUtils_listFilesRecursively : 2nd argument should be an Array"),
              std::string::npos) << log.err;
    // The refused object must not have received numbered properties or a length before its type
    // was checked.
    EXPECT_EQ(evalToText("Object.keys(plain).length"), "0");
    log = evalCaptured("jsb.fileUtils.listFilesRecursively('x')", &result);
    EXPECT_NE(log.err.find("wrong number of arguments: 1, was expecting 2\n"), std::string::npos) << log.err;
    // Receivers without a native FileUtils, also one whose native object is of another class (the
    // listing made a virtual call through the canvas's memory).
    for (const char* receiver : {"{}", "new jsb.CanvasRenderingContext2D(4, 3)"}) {
        // String() turns the result of the refused call into text, so undefined can be compared.
        // Calling through the prototype lets the test choose the receiver freely. The plain object
        // has no native object at all, while the canvas has one of another class, so checking for
        // a non-null pointer would not be enough.
        log = evalCaptured(std::string("var other = ") + receiver +
                               "; String(jsb.FileUtils.prototype.listFilesRecursively.call(other, '" + tree.path() +
                               "', []))",
                           &result);
        EXPECT_EQ(result, "undefined") << receiver;
        EXPECT_NE(log.err.find("js_engine_FileUtils_listFilesRecursively : Invalid Native Object"), std::string::npos)
            << receiver << "\n" << log.err;
    }
    // After the loop, other is the canvas from the second round. Its unchanged size and font show
    // that the refused call wrote nothing into it.
    EXPECT_EQ(evalToText("[other._width, other._height, other.font].join()"), "4,3,10px sans-serif");
}

// The handler records the types of location and stack instead of their contents, which depend on
// the engine, but records the message itself.
TEST_F(ManualModuleTest, on_error_hands_uncaught_exceptions_to_the_last_handler) {
    eval("var calls = []; jsb.onError(function (location, message, stack) {"
         " calls.push([typeof location, message, typeof stack]); });");
    se::Value ignored;
    // The exception is thrown from its own evalString call with a file name, so nothing in the
    // script catches it and it reaches the handler. The capture keeps the expected error output
    // out of the test's own log.
    captureScriptLog([&] { engine->evalString("throw new Error('first')", -1, &ignored, "boom.js"); });
    EXPECT_EQ(evalToText("JSON.stringify(calls)"), "[[\"string\",\"Uncaught Error: first\",\"string\"]]");

    std::string result;
    const auto log = evalCaptured("jsb.onError(5)", &result);
    EXPECT_NE(log.err.find("expect 1 arguments of Function type, 1 provided\n"), std::string::npos) << log.err;
    // A second uncaught error is the way to see which handler is installed: calls grows from 1 to
    // 2 if the first one is still in place after the refusal of 5.
    captureScriptLog([&] { engine->evalString("throw new Error('second')", -1, &ignored, "boom.js"); });
    EXPECT_EQ(evalToText("calls.length"), "2") << "a refused handler keeps the earlier one";
}

TEST_F(ManualModuleTest, a_replaced_on_error_handler_is_released) {
    // The handler is made inside a function that is called at once, so no script variable refers
    // to it afterwards. Apart from the weak reference, just the native side can keep it alive.
    eval("var first = new WeakRef((function () { var f = function () {}; jsb.onError(f); return f; })());");
    auto collect = [this] {
        // Creating a WeakRef or calling deref() keeps its target alive until the current job ends.
        // The test drops that hold itself before collecting. This is needed on the second round
        // too, because the deref() in between takes a new hold, and without it the replaced
        // handler would look as if it had leaked.
        engine->getIsolate()->ClearKeptObjects();
        collectGarbage();
    };
    collect();
    // This check comes before the replacement to show that collecting alone does not free the
    // handler. Without it, the later "undefined" could just mean that the handler was never held.
    EXPECT_EQ(evalToText("typeof first.deref()"), "function") << "the installed handler is held";
    eval("jsb.onError(function () {});");
    collect();
    EXPECT_EQ(evalToText("typeof first.deref()"), "undefined") << "the replaced handler kept no reference";
}

TEST_F(ManualModuleTest, on_error_handlers_do_not_outlive_the_engine) {
    // The old handler throws an error of its own, so a call to it after the restart would add a
    // second uncaught error to the log.
    eval("jsb.onError(function () { throw new Error('handler of the old engine'); });");
    restartEngine();
    se::Value ignored;
    const auto log = captureScriptLog([&] { engine->evalString("throw new Error('after restart')", -1, &ignored, "x.js"); });
    EXPECT_NE(log.err.find("Uncaught Error: after restart"), std::string::npos) << log.err;
    // Exactly one report is expected, that of the script run after the restart. A handler kept
    // from the old engine would refer to a function of an isolate that is gone.
    EXPECT_EQ(korrin::testing::countOf(log.err, "ERROR: Uncaught"), 1u) << "nothing of the old engine is called\n"
                                                                       << log.err;
    EXPECT_EQ(log.err.find("Invoking function"), std::string::npos) << log.err;
}

// The cases share the canvas c from the first script, so each starts from the values left by those
// before it.
TEST_F(ManualModuleTest, canvas_accessors_read_the_kept_state_and_convert_new_values) {
    const ScriptCase cases[] = {
        {"var c = new jsb.CanvasRenderingContext2D(4, 3); [c._width, c._height, c.lineWidth].join()", "4,3,1"},
        {"[c.lineJoin, c.lineCap, c.font, c.textAlign, c.textBaseline, c.fillStyle, c.strokeStyle,"
         " c.globalCompositeOperation].join()", "miter,butt,10px sans-serif,start,alphabetic,#000,#000,source-over"},
        {"c.font = undefined; c.font", "undefined"},
        {"c.font = 'bold 12px x'; c.font", "bold 12px x"},
        {"c.lineWidth = 2.5; c.lineWidth", "2.5"},
        {"c.textAlign = 'right'; c.fillStyle = 'red'; c.lineJoin = 'round'; [c.textAlign, c.fillStyle, c.lineJoin].join()",
         "start,#000,miter"},  // these setters do not change the kept texts
        {"c._width = 100; c._width", "100"},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
    std::string result;
    // A value that cannot be converted is reported and leaves the width at 100, the value set by
    // the last case above.
    auto log = evalCaptured("c._width = 'wide'; c._width", &result);
    EXPECT_EQ(result, "100") << log.out << log.err;
    EXPECT_NE(log.err.find("Function: js_cls_set__width\n"), std::string::npos) << log.err;
    EXPECT_NE(log.err.find("): js_#cls_set_#property : Error processing arguments"), std::string::npos) << log.err;
    // An object made from the prototype inherits the accessors but has no native canvas behind it.
    // The getter then has to report and yield undefined instead of reading through a missing
    // pointer.
    log = evalCaptured("Object.create(jsb.CanvasRenderingContext2D.prototype).font", &result);
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("Function: js_cls_get_font\n"), std::string::npos) << log.err;
    EXPECT_NE(log.err.find("): js_#cls_get_#property : Invalid Native Object"), std::string::npos) << log.err;
    EXPECT_NE(log.err.find("Failed to invoke js_cls_get_font"), std::string::npos) << log.err;
}

// The sizes follow from width * height * 4 bytes: 4 * 2 * 4 = 32 at first, and 3 * 2 * 4 = 24 once
// the width is 3. Alpha 0.5 becomes 127, as 127.5 is cut, and green stays 255, so this buffer is
// not premultiplied. Installing the callback does not call it; drawing and resizing do, at once,
// with the canvas as this.
TEST_F(ManualModuleTest, the_pixel_callback_receives_the_buffer_with_the_canvas_as_receiver) {
    const ScriptCase cases[] = {
        {"var c = new jsb.CanvasRenderingContext2D(4, 2); var got = [];"
         " c._setCanvasBufferUpdatedCallback(function (pixels) { got.push([this === c, pixels.length,"
         " Array.prototype.slice.call(pixels, 0, 4).join('.')]); }); got.length", "0"},
        {"c.fillStyle = 'rgba(0, 255, 0, 0.5)'; c.fillRect(0, 0, 1, 1); JSON.stringify(got)",
         "[[true,32,\"0.255.0.127\"]]"},
        {"c._width = 3; JSON.stringify(got[1])", "[true,24,\"0.0.0.0\"]"},  // a new, zeroed buffer
        {"c._setCanvasBufferUpdatedCallback(null); c.fillRect(0, 0, 1, 1); got.length", "2"},
        // Below one pixel the old bytes stay; a canvas that never had any reports null.
        {"c._setCanvasBufferUpdatedCallback(function (p) { got.push(p); }); c._width = 0; got[2].length", "24"},
        {"var e = new jsb.CanvasRenderingContext2D(0, 0); e._setCanvasBufferUpdatedCallback(function (p) { got.push(p); });"
         " e._width = 0; String(got[3])", "null"},
    };
    // got collects over all the scripts, so its index tells which call is meant. The null callback
    // leaves it at 2 entries, which makes the resize to 0 entry 2 and the call from the second
    // canvas entry 3.
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
    std::string result;
    const auto log = evalCaptured("c._setCanvasBufferUpdatedCallback()", &result);
    EXPECT_NE(log.err.find("wrong number of arguments: 0, was expecting 1\n"), std::string::npos) << log.err;
    // A callback whose function throws is called again next time.
    EXPECT_EQ(evalToText("var n = 0; var d = new jsb.CanvasRenderingContext2D(2, 2);"
                         " d._setCanvasBufferUpdatedCallback(function () { ++n; throw new Error('x'); }); 'set'"), "set");
    // Both fills stand in one script, so the exception must neither end that script nor remove the
    // callback; the count of 2 needs both. The capture takes the two error reports.
    captureScriptLog([&] { evalToText("d.fillRect(0, 0, 1, 1); d.fillRect(0, 0, 1, 1)"); });
    EXPECT_EQ(evalToText("n"), "2");
}

// The conversion differs from the script language's own idea of truth: 0.5 counts as off, as if
// cut to 0, while the text '0' counts as on, like an object does.
TEST_F(ManualModuleTest, set_premultiply_takes_any_value_as_a_flag) {
    // A fully covered pixel of rgba(255,0,0,0.5) text: 127 premultiplied, 255 plain.
    const ScriptCase cases[] = {{"'0'", "127"}, {"0.5", "255"}, {"1", "127"}, {"null", "255"}, {"{}", "127"}};
    for (const ScriptCase& c : cases) {
        // The function around the script gives each case its own canvas and maximum. Stepping by 4
        // looks at the first byte of each pixel, the red one, and the maximum picks a pixel that
        // the glyph covers fully, since its edges are blended lower. The letter is large so that
        // such a pixel exists. The maximum can be returned directly because the callback runs
        // inside fillText.
        const std::string script =
            "(function () { var c = new jsb.CanvasRenderingContext2D(40, 40); var best = 0;"
            " c._setPremultiply(" + std::string(c.script) + "); c.font = '30px x'; c.textBaseline = 'top';"
            " c.fillStyle = 'rgba(255,0,0,0.5)';"
            " c._setCanvasBufferUpdatedCallback(function (p) { for (var i = 0; i < p.length; i += 4)"
            " best = Math.max(best, p[i]); }); c.fillText('I', 5, 5); return best; })()";
        EXPECT_EQ(evalToText(script), c.expected) << c.script;
    }
}

// Whitespace in keys and strings is kept. The string holding ","x":"1 must stay one value; if its
// quotes ended the string early, the object would gain a second member x. A date, a real written
// as .5 and a bare string at the top level all give null instead of a partly filled object.
TEST_F(ManualModuleTest, plist_parse_turns_property_lists_into_objects) {
    const std::string head = "'<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    const ScriptCase cases[] = {
        {"<dict><key>a</key><integer>1</integer><key>b</key><array><string>x</string><true/></array>"
         "<key>c</key><dict><key>r</key><real>1.5</real><key>f</key><false/></dict></dict>",
         "{\"a\":1,\"b\":[\"x\",true],\"c\":{\"r\":1.5,\"f\":false}}"},
        {"<dict/>", "{}"},
        {"<array/>", "[]"},
        {"<dict><key> k </key><string> v </string></dict>", "{\" k \":\" v \"}"},
        {"<dict><key>q</key><string>\",\"x\":\"1</string></dict>", "{\"q\":\"\\\",\\\"x\\\":\\\"1\"}"},
        {"<dict><key>a</key><real>.5</real></dict>", "null"},
        {"<dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict>", "null"},
        {"<string>x</string>", "null"},  // not an object
    };
    for (const ScriptCase& c : cases) {
        // head opens the quoted script string and this line closes it after </plist>, so the case
        // texts must not contain a single quote.
        const std::string script = "JSON.stringify(jsb.PlistParser.getInstance().parse(" + head + c.script + "</plist>'))";
        EXPECT_EQ(evalToText(script), c.expected) << c.script;
    }
    EXPECT_EQ(evalToText("JSON.stringify(jsb.PlistParser.prototype.parse.call({}, '<plist><dict/></plist>'))"), "{}")
        << "any receiver: the shared parser does the work";
    std::string result;
    const auto log = evalCaptured("jsb.PlistParser.getInstance().parse()", &result);
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("js_PlistParser_parse : wrong number of arguments: 0, was expecting 1\n"), std::string::npos)
        << log.err;
}

}  // namespace
