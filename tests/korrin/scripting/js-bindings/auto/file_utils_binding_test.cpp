// jsb.FileUtils from scripts on a temporary tree: search paths, reads, writes, listings, removal
// and renaming; the argument counts and conversion reports of its rows; and what setDelegate does
// to the script objects of the singleton it replaces, and what it refuses.
#include "korrin/scripting/js-bindings/auto/jsb_korrin_fileutils_auto.h"

#include "korrin/scripting/js-bindings/auto/jsb_korrin_auto.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/FileUtils.h"
#include "support/FileTestSupport.h"
#include "support/ScriptTestEnv.h"

namespace {

using korrin::testing::captureScriptLog;
using korrin::testing::readText;
using korrin::testing::writeText;

// Runs snippets against jsb.FileUtils on a new temporary tree for each test, and checks the text
// of their results, the files left on disk and the captured log. SetUp gives the scripts two
// globals, root and fu, and the tests build their snippets on them. Script variables, files and
// the singleton's settings last from one snippet to the next within a test, so a table of cases
// may be a sequence whose order matters. The singleton itself is under test too: fu stays bound to
// the first instance, which lets a test tell it from a later one.
class FileUtilsBindingTest : public korrin::testing::ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        // Must come before the eval below, which looks the class up as jsb.FileUtils.
        ASSERT_TRUE(js_register_engine_FileUtils(jsb()));
        // A class of other native objects.
        ASSERT_TRUE(js_register_engine_CanvasRenderingContext2D(jsb()));
        // mkdtemp replaces the X characters in place, so this has to be a writable array; a
        // pointer to a string literal would not do. After the call it holds the name of the new
        // directory.
        char pattern[] = "/tmp/korrin-fu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The slash at the end lets both C++ and script append a bare name, as in root + 'w.txt'.
        root = std::string(pattern) + "/";
        global()->setProperty("root", se::Value(root));
        eval("var fu = jsb.FileUtils.getInstance();");
    }
    // The base fixture is taken down while the tree still exists; the files go last.
    void TearDown() override {
        ScriptEngineTest::TearDown();
        std::filesystem::remove_all(root);
    }

    // The text of a script's result, evaluated in its own handle scope.
    std::string run(const std::string& script) {
        // Handles made by the evaluation end with this scope instead of piling up in the test's
        // own scope, where they would keep script objects reachable through a later collection.
        // The result leaves as a std::string, which needs no handle.
        v8::HandleScope inner(engine->getIsolate());
        return eval(script).toStringAnyType();
    }

    std::string root;
};

// A snippet and the text its value must turn into; true is compared as "true", a null joined into
// a string as "null".
struct ScriptCase {
    const char* script;
    const char* expected;
};

TEST_F(FileUtilsBindingTest, the_class_has_its_functions_and_no_constructor) {
    // The filter keeps the names that are not functions on the prototype. "40:" therefore means 40
    // names were tried and none was left over; a missing one would show after the colon.
    EXPECT_EQ(run("var names = ['writeDataToFile', 'fullPathForFilename', 'getStringFromFile', 'removeFile',"
                  " 'getDataFromFile', 'isAbsolutePath', 'renameFile', 'normalizePath', 'getDefaultResourceRootPath',"
                  " 'loadFilenameLookup', 'isPopupNotify', 'getValueVectorFromFile', 'getSearchPaths', 'getFileDir',"
                  " 'writeToFile', 'getOriginalSearchPaths', 'listFiles', 'getValueMapFromFile', 'getFileSize',"
                  " 'getValueMapFromData', 'removeDirectory', 'setSearchPaths', 'writeStringToFile',"
                  " 'setSearchResolutionsOrder', 'addSearchResolutionsOrder', 'addSearchPath',"
                  " 'writeValueVectorToFile', 'isFileExist', 'purgeCachedEntries', 'fullPathFromRelativeFile',"
                  " 'getSuitableFOpen', 'writeValueMapToFile', 'getFileExtension', 'setWritablePath',"
                  " 'setPopupNotify', 'isDirectoryExist', 'setDefaultResourceRootPath', 'getSearchResolutionsOrder',"
                  " 'createDirectory', 'getWritablePath'];"
                  "names.length + ':' + names.filter(n => typeof jsb.FileUtils.prototype[n] !== 'function')"),
              "40:");
    // The last row makes an object with new: it is an instance of the class but stands for no
    // native object, so its method gives undefined. The rows before it show that getInstance hands
    // out one and the same script object.
    const ScriptCase cases[] = {
        {"'loadFilenameLookupDictionaryFromFile' in jsb.FileUtils.prototype", "false"},
        {"typeof jsb.FileUtils.setDelegate + typeof jsb.FileUtils.getInstance", "functionfunction"},
        {"fu instanceof jsb.FileUtils", "true"},
        {"jsb.FileUtils.getInstance() === fu", "true"},
        {"String(new jsb.FileUtils().getWritablePath())", "undefined"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        // The capture returns the log, so the script's value has to leave through a variable
        // outside the lambda. The log is dropped here, as only the value counts.
        captureScriptLog([&] { result = run(c.script); });
        EXPECT_EQ(result, c.expected) << c.script;
    }
}

// One continuous scenario: w.txt is written, read, measured, renamed to v.txt and finally removed
// by successive rows. Moving a row, or running one alone, changes what the later ones find.
TEST_F(FileUtilsBindingTest, scripts_search_read_write_list_remove_and_rename_files) {
    // x.txt lies in both folders, so reading it shows that the earlier search path wins; y.txt
    // lies only in b and shows the search going on. The file named 42 is for a call that passes a
    // number as the file name.
    writeText(root + "a/x.txt", "from a");
    writeText(root + "b/x.txt", "from b");
    writeText(root + "b/y.txt", "only b");
    writeText(root + "b/42", "forty-two");
    writeText(root + "empty.bin", "");
    writeText(root + "d/x", "renamed in d");
    // Search paths come back with a slash added, while the original list keeps them as given; two
    // paths set give a list of 3. A second argument of true puts an entry in front of the others.
    // The size 3 of w.txt is its UTF-8 length: one byte for h and two for the accented e. An empty
    // file and a missing one both read as null data.
    const ScriptCase cases[] = {
        {"fu.setSearchPaths([root + 'a', root + 'b/']); fu.getSearchPaths().length", "3"},
        {"fu.getSearchPaths()[0] === root + 'a/'", "true"},
        {"fu.getOriginalSearchPaths().join()  === [root + 'a', root + 'b/'].join()", "true"},
        {"fu.getStringFromFile('x.txt')", "from a"},
        {"fu.getStringFromFile('y.txt')", "only b"},
        {"fu.getStringFromFile(42)", "forty-two"},
        {"fu.fullPathForFilename('y.txt') === root + 'b/y.txt'", "true"},
        {"fu.fullPathForFilename('missing.txt')", ""},
        {"fu.isFileExist('y.txt') + ':' + fu.isFileExist('z.txt')", "true:false"},
        {"fu.addSearchPath(root + 'c'); fu.getSearchPaths().pop() === root + 'c/'", "true"},
        {"fu.addSearchPath(root + 'first', true); fu.getSearchPaths()[0] === root + 'first/'", "true"},
        {"fu.writeStringToFile('h\u00e9', root + 'w.txt')", "true"},
        {"fu.getStringFromFile(root + 'w.txt')", "h\u00e9"},
        {"fu.getFileSize(root + 'w.txt') + ':' + fu.getFileSize(root + 'nothing')", "3:0"},
        {"fu.writeDataToFile(new Uint8Array([0, 255, 7]), root + 'd.bin')", "true"},
        {"var bytes = fu.getDataFromFile(root + 'd.bin'); bytes.constructor.name + ' ' + Array.from(bytes)",
         "Uint8Array 0,255,7"},
        {"fu.getDataFromFile(root + 'empty.bin') + ':' + fu.getDataFromFile(root + 'nothing')", "null:null"},
        {"fu.writeValueMapToFile({n: 1.5, list: [true, 's', {deep: 'x'}]}, root + 'm.plist')", "true"},
        {"var m = fu.getValueMapFromFile(root + 'm.plist'); Object.keys(m).sort() + ' ' + m.n + ' ' + JSON.stringify(m.list)",
         "list,n 1.5 [true,\"s\",{\"deep\":\"x\"}]"},
        {"fu.writeToFile(undefined, root + 'empty.plist') && JSON.stringify(fu.getValueMapFromFile(root + 'empty.plist'))",
         "{}"},
        {"fu.writeValueVectorToFile([1, 'two'], root + 'v.plist')", "true"},
        {"JSON.stringify(fu.getValueVectorFromFile(root + 'v.plist'))", "[1,\"two\"]"},
        {"fu.createDirectory(root + 'n/m/') + ':' + fu.isDirectoryExist(root + 'n/m')", "true:true"},
        {"fu.listFiles(root + 'b/').map(p => p.slice(root.length)).sort().join()", "b/../,b/./,b/42,b/x.txt,b/y.txt"},
        {"fu.renameFile(root + 'w.txt', root + 'v.txt') + ':' + fu.isFileExist(root + 'w.txt')", "true:false"},
        {"fu.getStringFromFile(root + 'v.txt')", "h\u00e9"},
        {"fu.renameFile(root + 'd/', 'x', 'y') + ':' + fu.getStringFromFile(root + 'd/y')", "true:renamed in d"},
        {"fu.removeFile(root + 'v.txt') + ':' + fu.removeFile(root + 'v.txt')", "true:false"},
        {"fu.removeDirectory(root + 'n/') + ':' + fu.isDirectoryExist(root + 'n')", "true:false"},
        {"fu.normalizePath('a/..//x') + ' ' + fu.getFileExtension('A.PNG') + ' ' + fu.getFileDir('p/q/r.txt')",
         "x .png p/q"},
        {"fu.isAbsolutePath(root) + ':' + fu.isAbsolutePath('rel/x')", "true:false"},
        {"fu.setWritablePath(root + 'save/'); fu.getWritablePath() === root + 'save/'", "true"},
        {"fu.setPopupNotify(0); fu.isPopupNotify()", "false"},
        {"fu.addSearchResolutionsOrder('hd'); fu.addSearchResolutionsOrder('sd', true); fu.getSearchResolutionsOrder().join()",
         "sd/,,hd/"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = captureScriptLog([&] { result = run(c.script); });
        EXPECT_EQ(result, c.expected) << c.script << "\n" << log.err;
    }
    // The length is passed because the first byte is zero: built from the literal alone, the
    // expected string would be empty. This checks the bytes on disk apart from the script's own
    // reading of them.
    EXPECT_EQ(readText(root + "d.bin"), std::string("\0\xff\x07", 3));
}

// A plist text and a byte count: never more bytes than the text has.
TEST_F(FileUtilsBindingTest, get_value_map_from_data_reads_at_most_the_text) {
    // Handed over as a global, so the snippets can use plist.length and the XML needs no escaping
    // inside script source.
    global()->setProperty("plist", se::Value(std::string(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>v</string></dict></plist>")));
    // A count of 1e9 acts like the exact length. With 20 the text ends inside the XML declaration,
    // which is 21 characters long, so nothing can be parsed and the map is empty. A negative count
    // and an empty text give an empty map as well.
    const ScriptCase cases[] = {
        {"JSON.stringify(fu.getValueMapFromData(plist, plist.length))", "{\"k\":\"v\"}"},
        {"JSON.stringify(fu.getValueMapFromData(plist, 1e9))", "{\"k\":\"v\"}"},
        {"JSON.stringify(fu.getValueMapFromData(plist, 20))", "{}"},
        {"JSON.stringify(fu.getValueMapFromData(plist, -1))", "{}"},
        {"JSON.stringify(fu.getValueMapFromData('', 4096))", "{}"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = captureScriptLog([&] { result = run(c.script); });
        EXPECT_EQ(result, c.expected) << c.script << "\n" << log.err;
    }
}

// A refused call must do three things: give undefined, log its own reason, and log the general
// line that the invocation failed. Reports are looked for as substrings, since one call may log
// several lines.
TEST_F(FileUtilsBindingTest, wrong_counts_and_arguments_report_and_give_undefined) {
    // The report is a std::string, not a pointer, because some are put together by the lambda
    // below and must outlive the call that made them.
    struct Case {
        const char* script;
        std::string report;
    };
    const auto processing = [](const char* name) {
        return std::string("js_engine_FileUtils_") + name + " : Error processing arguments";
    };
    // addSearchPath names 2 as the expected count although one argument is accepted too.
    // renameFile, which takes two or three, names no expected count. One element of the wrong
    // kind, as in ['a', 2], fails the whole array. Several rows aim at root + 'x', which the check
    // after the loop relies on.
    const Case cases[] = {
        {"fu.addSearchPath()", "wrong number of arguments: 0, was expecting 2\n"},
        {"fu.addSearchPath('a', true, 1)", "wrong number of arguments: 3, was expecting 2\n"},
        {"fu.getWritablePath(1)", "wrong number of arguments: 1, was expecting 0\n"},
        {"fu.writeDataToFile(root + 'x')", "wrong number of arguments: 1, was expecting 2\n"},
        {"fu.renameFile('a')", "wrong number of arguments: 1\n"},
        {"fu.renameFile('a', 'b', 'c', 'd')", "wrong number of arguments: 4\n"},
        {"fu.writeDataToFile('bytes', root + 'x')", "Convert parameter to Data failed!\n"},
        {"fu.writeDataToFile([1], root + 'x')", processing("writeDataToFile")},
        {"fu.setSearchPaths('a')", "Convert parameter to vector of String failed!\n"},
        {"fu.setSearchPaths(['a', 2])", processing("setSearchPaths")},
        {"fu.setSearchResolutionsOrder({})", processing("setSearchResolutionsOrder")},
        {"fu.writeToFile(5, root + 'x')", processing("writeToFile")},
        {"fu.writeValueMapToFile('m', root + 'x')", processing("writeValueMapToFile")},
        {"fu.writeValueVectorToFile({}, root + 'x')", processing("writeValueVectorToFile")},
        {"fu.getValueMapFromData('x', 'y')", processing("getValueMapFromData")},
        {"jsb.FileUtils.prototype.getWritablePath.call({})", "js_engine_FileUtils_getWritablePath : Invalid Native Object"},
        {"jsb.FileUtils.setDelegate()", "wrong number of arguments: 0, was expecting 1\n"},
        {"jsb.FileUtils.setDelegate(7)", "Error processing arguments"},
    };
    for (const Case& c : cases) {
        std::string result;
        // String() turns the call's undefined into the text that is compared, whatever the call
        // gives.
        const auto log = captureScriptLog([&] { result = run(std::string("String(") + c.script + ")"); });
        EXPECT_EQ(result, "undefined") << c.script;
        EXPECT_NE(log.err.find(c.report), std::string::npos) << c.script << "\n" << log.err;
        EXPECT_NE(log.err.find("[ERROR] Failed to invoke "), std::string::npos) << c.script << "\n" << log.err;
    }
    EXPECT_FALSE(std::filesystem::exists(root + "x")) << "no failed call wrote anything";
}

// Before the fault was mended, handing setDelegate the current singleton deleted it under its
// own script object, and any call on that object used freed memory.
TEST_F(FileUtilsBindingTest, set_delegate_refuses_the_current_singleton_and_detaches_a_replaced_one) {
    // Kept as a plain address, only to be compared with later getInstance results.
    korrin::FileUtils* current = korrin::FileUtils::getInstance();
    std::string result;
    auto log = captureScriptLog([&] { result = run("String(jsb.FileUtils.setDelegate(fu))"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("the current FileUtils cannot replace itself"), std::string::npos) << log.err;
    EXPECT_EQ(korrin::FileUtils::getInstance(), current);
    EXPECT_EQ(run("fu.normalizePath('a/./b')"), "a/b") << "the singleton is still alive and wrapped";

    // Replacing it (by nothing): the old script object lets go first, a new singleton follows.
    // A native object of another class is no FileUtils: refused, the singleton stays (file lookups
    // went through the canvas's memory).
    log = captureScriptLog([&] { result = run("String(jsb.FileUtils.setDelegate(new jsb.CanvasRenderingContext2D(2, 2)))"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("js_engine_FileUtils_setDelegate : Error processing arguments"), std::string::npos) << log.err;
    EXPECT_EQ(korrin::FileUtils::getInstance(), current);
    // If the identity check fails, the expression yields false instead of the path, so one
    // comparison covers both the same script object and a working native one.
    EXPECT_EQ(run("jsb.FileUtils.getInstance() === fu && fu.normalizePath('a/./b')"), "a/b");

    // Null is accepted, unlike the singleton itself or a canvas. The replacement cuts fu off from
    // its native object, so the call after it is reported and gives undefined.
    log = captureScriptLog([&] { result = run("jsb.FileUtils.setDelegate(null); String(fu.normalizePath('a/./b'))"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("js_engine_FileUtils_normalizePath : Invalid Native Object"), std::string::npos) << log.err;
    EXPECT_EQ(run("var again = jsb.FileUtils.getInstance(); (again !== fu) + ':' + again.normalizePath('a/./b')"),
              "true:a/b");
    // Nothing in script refers to the canvas made above any more, so its finalizer can run here,
    // while the engine is still up.
    collectGarbage();
}

}  // namespace
