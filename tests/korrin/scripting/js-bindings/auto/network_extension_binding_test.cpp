// jsb.Downloader and the hot-update classes from script, against a Python
// http.server on 127.0.0.1: hints, callbacks with their arguments, rooting
// while a task runs, a dropped connection, and the report texts of the
// AssetsManager, EventAssetsManager and Manifest rows.
#include <gtest/gtest.h>

#include "korrin/scripting/js-bindings/auto/jsb_korrin_extension_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_network_auto.h"
#include "base/Scheduler.h"
#include "platform/Application.h"
#include "support/CodecFixtures.h"
#include "support/FileTestSupport.h"
#include "support/PythonHttpServer.h"
#include "support/ScriptTestEnv.h"

namespace korrin::testing {
namespace {

// Callbacks push what they receive into a script array named log, and the tests compare that array
// as text. Downloads finish only while pumpUntil() drives the scheduler, so a test that waits in
// another way would never see its callbacks.
class NetworkBindingTest : public ScriptWrapperTest {
protected:
    void SetUp() override {
        // The application has to exist before any download starts, because pumpUntil() takes its
        // scheduler from it.
        application = std::make_unique<Application>("bindings", 64, 64);  // its scheduler; no window
        engine = se::ScriptEngine::getInstance();
        startScriptEngine({js_register_module_network_auto, js_register_module_network_manual,
                           js_register_module_extension_auto});
        // The handle scope stays open beyond SetUp, so handles created by the evaluations in the
        // test body have a scope to live in.
        scope.emplace(engine->getIsolate());
        // The size is what the tests expect later as the announced total and as the length of the
        // stored file.
        writeText(served.file("file.bin"), std::string(200000, 'x'));
        server = std::make_unique<PythonHttpServer>(std::string(KORRIN_TEST_DIR) + "/network/fixtures/download_server.py",
                                                    std::vector<std::string>{served.path()});
        ASSERT_GT(server->port(), 0);
        // The folder ends in a slash because the scripts append bare file names to dir. The port
        // differs from run to run, so the address reaches script through base.
        eval("var log = []; var base = '" + server->url("/") + "'; var dir = '" + target.path() + "/';");
    }
    // The condition is tested before each wait, so one that already holds costs no delay. A
    // thousand rounds of 10 ms give up after about ten seconds and return false. The update runs
    // on the calling thread, the one that also evaluates script.
    bool pumpUntil(const std::string& condition) {
        for (int i = 0; i < 1000; ++i) {
            if (eval(condition).toBoolean()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            application->getScheduler()->update(0.01f);
        }
        return false;
    }
    // Members are destroyed in reverse order: the server goes before the folder it serves from,
    // and the application outlasts them all.
    std::unique_ptr<Application> application;
    TempFolder served;
    TempFolder target;
    std::unique_ptr<PythonHttpServer> server;
};

TEST_F(NetworkBindingTest, a_file_task_reports_progress_then_success_and_lifts_its_root) {
    eval("var d = new jsb.Downloader({countOfMaxProcessingTasks: 2, timeoutInSeconds: 10, tempFileNameSuffix: '.part'});"
         "d.setOnTaskProgress(function (t, now, total, expected) { log.push(['p', typeof now, expected]); });"
         "d.setOnFileTaskSuccess(function (t) { log.push(['ok', t.identifier, t.storagePath === dir + 'a.bin', this === d]); });"
         "d.setOnTaskError(function (t, code, internal, text) { log.push(['err', code, text]); });"
         "var task = d.createDownloadFileTask(base + 'file.bin', dir + 'a.bin');");
    // The description is returned before any byte has arrived. Its identifier is empty because the
    // third argument was left out.
    EXPECT_EQ(eval("JSON.stringify(task)").toString(),
              "{\"identifier\":\"\",\"requestURL\":\"" + server->url("/file.bin") + "\",\"storagePath\":\"" +
                  target.path() + "/a.bin\"}");
    // An error entry ends the wait as well, so a failed download shows its code in the next
    // comparison and not just a timeout.
    ASSERT_TRUE(pumpUntil("log.some(function (e) { return e[0] !== 'p'; })"));
    EXPECT_EQ(eval("JSON.stringify(log[log.length - 1])").toString(), "[\"ok\",\"\",true,true]");
    // The first entry has to be a progress report, which proves that progress came before success
    // and already knew the full size.
    EXPECT_EQ(eval("log[0][1] + ' ' + log[0][2]").toString(), "number 200000");
    EXPECT_EQ(readText(target.file("a.bin")).size(), 200000u);
}

// The name "cut" must come back in the error callback. Of the message only the type is compared,
// and a success entry beside the error would make the comparison fail.
TEST_F(NetworkBindingTest, a_dropped_connection_is_an_error_with_its_code) {
    eval("var d = new jsb.Downloader();"
         "d.setOnFileTaskSuccess(function () { log.push('ok'); });"
         "d.setOnTaskError(function (t, code, internal, text) { log.push([t.identifier, code, typeof text]); });"
         "d.createDownloadFileTask(base + 'file.bin?cut=1000', dir + 'b.bin', 'cut');");
    ASSERT_TRUE(pumpUntil("log.length > 0"));
    EXPECT_EQ(eval("JSON.stringify(log)").toString(), "[[\"cut\",-3,\"string\"]]");
}

TEST_F(NetworkBindingTest, a_refused_task_reports_at_once_and_leaves_nothing_rooted) {
    // The values the test holds root the objects once themselves.
    se::Value downloader = eval("var d = new jsb.Downloader(); d.setOnTaskError(function (t, code, i, text) {"
                                " log.push([code, text]); }); d");
    // The count is taken as a baseline because the test's own value already adds a root. Comparing
    // with it shows only what the task adds and fails to lift.
    const uint32_t before = downloader.toObject()->getRootCount();
    eval("var refused = d.createDownloadFileTask('', dir + 'c.bin');");
    // Nothing has been pumped since the call, so the error callback must have run inside
    // createDownloadFileTask itself.
    EXPECT_EQ(eval("JSON.stringify(log)").toString(), "[[-1,\"URL or storage path is empty.\"]]");
    EXPECT_TRUE(eval("refused === undefined").toBoolean());
    EXPECT_EQ(downloader.toObject()->getRootCount(), before);
    // With no callback set there is none whose return could lift the root, so the refusal has to
    // lift it by itself.
    se::Value silent = eval("var e = new jsb.Downloader(); e");  // no callback at all
    const uint32_t silentBefore = silent.toObject()->getRootCount();
    eval("e.createDownloadFileTask('', dir + 'c.bin');");
    EXPECT_EQ(silent.toObject()->getRootCount(), silentBefore);
}

TEST_F(NetworkBindingTest, wrong_calls_report_and_give_undefined) {
    struct Case {
        const char* script;
        // A trailing line break marks calls that accept several argument counts: the report then
        // ends after the count given and names no expected one.
        const char* line;
    };
    const Case cases[] = {
        {"new jsb.Downloader({countOfMaxProcessingTasks: 2})", "wrong number of arguments: 1\n"},
        {"new jsb.Downloader(1, 2)", "wrong number of arguments: 2\n"},
        {"new jsb.Downloader().createDownloadFileTask('x')", "wrong number of arguments: 1\n"},
        {"new jsb.AssetsManager('only-url')", "wrong number of arguments: 1\n"},
        {"new jsb.Manifest(1, 2, 3)", "wrong number of arguments: 3\n"},
        {"new jsb.AssetsManager('', dir + 's').getTotalFiles(1)", "wrong number of arguments: 1, was expecting 0"},
        {"new jsb.AssetsManager('', dir + 's').loadRemoteManifest({})", "Error processing arguments"},
        {"new jsb.AssetsManager('', dir + 's').loadLocalManifest(1, 2, 3)", "wrong number of arguments: 3\n"},
        {"jsb.AssetsManager.prototype.getState.call({})", "Invalid Native Object"},
        {"jsb.AssetsManager.create('x')", "wrong number of arguments: 1, was expecting 2"},
    };
    for (const Case& c : cases) {
        // The capture encloses the evaluation alone, so log.err holds the reports of this one row
        // and a failure prints them beside its script.
        ScriptLog log = captureScriptLog([&] { eval("var r = " + std::string(c.script)); });
        EXPECT_NE(log.err.find(c.line), std::string::npos) << c.script << "\n" << log.err;
    }
}

TEST_F(NetworkBindingTest, assets_manager_callbacks_and_manifests_from_script) {
    writeText(target.file("local.manifest"), R"({"version": "1.2", "assets": {"a": {"md5": "x"}}})");
    // The returned value is kept in C++ because the last line of the test looks at the native
    // object behind it.
    se::Value am = eval("var am = new jsb.AssetsManager(dir + 'local.manifest', dir + 'store', 5); am");
    EXPECT_EQ(eval("am.getState()").toInt32(), 1) << "manifests ready: UNCHECKED";
    EXPECT_TRUE(eval("am.getLocalManifest() === am.getLocalManifest()").toBoolean()) << "one wrapper per native";
    EXPECT_EQ(eval("am.getLocalManifest().getVersion()").toString(), "1.2");
    // Equal arguments still give two managers: create() makes a new one on each call and does not
    // look up an earlier one by its storage path.
    EXPECT_EQ(eval("jsb.AssetsManager.create('', dir + 's2') !== jsb.AssetsManager.create('', dir + 's2')").toBoolean(),
              true);
    // A script manifest handed to a fresh manager.
    EXPECT_TRUE(eval("var m = new jsb.Manifest('{\"version\": \"3\"}', dir); var fresh = new jsb.AssetsManager('', dir + 's3');"
                     "fresh.loadLocalManifest(m, dir + 's3')").toBoolean());
    // The fresh manager was given an empty manifest address, so version 3 can only have come from
    // the manifest built in script.
    EXPECT_EQ(eval("fresh.getLocalManifest().getVersion()").toString(), "3");
    // The version comparison given to the constructor as a number: no handle, no message.
    ScriptLog quiet = captureScriptLog([&] { eval("new jsb.AssetsManager('', dir + 's4', 5)"); });
    EXPECT_EQ(quiet.err, "");
    // A script event keeps its manager and reads its counters live.
    EXPECT_TRUE(eval("var ev = new jsb.EventAssetsManager('n', am, 4); ev.getAssetsManagerEx() === am").toBoolean());
    // The 4 is the code passed to the constructor, and the 0 is read from the manager, which has
    // no download under way.
    EXPECT_EQ(eval("ev.getEventCode() + ' ' + ev.getTotalFiles()").toString(), "4 0");
    // An event without a manager answers 0 for its counters and does not touch the null pointer.
    EXPECT_EQ(eval("new jsb.EventAssetsManager('n', null, 2).getTotalFiles()").toInt32(), 0);
    // Null, undefined and a number are all taken in place of a function. The check after it shows
    // that the manager still has its native object.
    eval("am.setEventCallback(null); am.setVerifyCallback(undefined); am.setVersionCompareHandle(7);");
    EXPECT_TRUE(am.toObject()->getPrivateData() != nullptr);
}

}  // namespace
}  // namespace korrin::testing
