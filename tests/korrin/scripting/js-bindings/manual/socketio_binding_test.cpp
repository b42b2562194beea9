// The script class SocketIO against an npm socket.io 1.7.4 server on
// 127.0.0.1: callbacks by event name, emit forms, errors, tag, the server
// going away, and that a closed client is collected.
#include "korrin/scripting/js-bindings/manual/jsb_socketio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/AutoreleasePool.h"
#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/SocketIO.h"
#include "network/WebSocketTestPeers.h"
#include "support/ScriptPumpEnv.h"

using korrin::testing::captureScriptLog;
using korrin::testing::PeerProcess;
using namespace std::chrono_literals;

namespace {

// Runs script text against a live node server and compares what the script's callbacks recorded.
// SetUp gives the network classes the fixture's scheduler, registers the class and starts the
// server. Callbacks append strings to the script array log, and a test pumps the scheduler until
// log has the expected length, then compares the joined text. Events from the server arrive only
// while the test pumps, so each wait comes before the check that depends on it.
class SocketIOBindingTest : public korrin::testing::ScriptPumpTest {
protected:
    // The schedulers are set before any test connects. The two jsb functions are empty, so
    // reference calls made through them keep no object alive, which the collection test needs.
    void SetUp() override {
        ScriptPumpTest::SetUp();
        korrin::network::WebSocket::setScheduler(scheduler);
        korrin::network::HttpClient::setDefaultScheduler(scheduler);
        ASSERT_TRUE(js_register_module_socketio(global()));
        eval("var jsb = {registerNativeRef: function() {}, unregisterNativeRef: function() {}}; var log = [];");
        server = std::make_unique<PeerProcess>(std::vector<std::string>{
            "node", std::string(KORRIN_TEST_DIR) + "/network/socketio_peers/sio_server.js", "1.7"});
        // A fatal failure here skips the test body, so no test connects to port 0.
        ASSERT_NE(server->port, 0);
    }
    // The server stops first and the pump runs 200 ms, so closing events are handled while the
    // script engine still exists. The static scheduler pointers are cleared last, so none carries
    // over to the next test.
    void TearDown() override {
        server.reset();
        pumpFor(200ms);
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptPumpTest::TearDown();
        korrin::network::SocketIO::destroyInstance();
        korrin::network::HttpClient::setDefaultScheduler(nullptr);
        korrin::network::WebSocket::setScheduler(nullptr);
    }
    // Reads the port from server, so it must not be called after server.reset().
    std::string url(const std::string& path = "") { return "http://127.0.0.1:" + std::to_string(server->port) + path; }

    std::unique_ptr<PeerProcess> server;
};

TEST_F(SocketIOBindingTest, events_reach_the_callback_of_their_name_with_the_instance_as_this) {
    eval("var sio = SocketIO.connect('" + url("/chat") + "');"
         "sio.on('connect', function(d) { log.push('first connect'); });"
         "sio.on('connect', function(d) { log.push('connect:' + d + ':' + (this === sio)); });"
         "sio.on('echo', function(d) { log.push('echo:' + d); });"
         "sio.on('error', function(d) { log.push('error:' + d); });"
         "sio.emit('hi', 'too early');");
    // Nothing has been pumped yet: emit called the error callback before it returned.
    EXPECT_EQ(evalText("log.join('|')"), "error:Client not yet connected");
    ASSERT_TRUE(pumpUntil("log.length >= 2"));
    EXPECT_EQ(evalText("log[1]"), "connect:null:true") << "only the second callback, with null for no data";
    eval("sio.emit('hi', 'x'); sio.emit('hi'); sio.emit('hi', null); sio.emit('hi', {a: 1});");
    // Two entries were there already and four emits each bring one echo, hence 6. A missing
    // argument and null both come back as an empty string.
    ASSERT_TRUE(pumpUntil("log.length >= 6"));
    EXPECT_EQ(evalText("log.slice(2).join('|')"), "echo:\"x\"|echo:\"\"|echo:\"\"|echo:\"[object Object]\"");
}

// The client neither asks for nor gives acknowledgements: an event the server
// wants acknowledged calls its callback once, like any other, and a server
// handler that takes an acknowledgement gets none.
TEST_F(SocketIOBindingTest, acknowledgements_asked_for_on_either_side_change_nothing_for_the_script) {
    eval("var sio = SocketIO.connect('" + url("/chat") + "');"
         "sio.on('connect', function() { sio.emit('hiack', 'x'); sio.emit('withack', 'y'); sio.emit('hi', 'last'); });"
         "sio.on('echo', function(d) { log.push(d); });");
    ASSERT_TRUE(pumpUntil("log.length >= 2"));
    // The echo of 'last' shows that the earlier emits were handled; the extra time would reveal a
    // second 'x'.
    pumpFor(200ms);
    EXPECT_EQ(evalText("log.join('|')"), "\"x\"|\"last\"");
    EXPECT_EQ(server->waitForLine("callback /chat"), "callback /chat undefined");
}

TEST_F(SocketIOBindingTest, the_server_going_away_calls_disconnect_once_and_the_client_is_collected) {
    const int32_t wrappersBefore = se::Object::getAllObjectsCount();
    // The client lives only in the inner function, and a WeakRef does not keep it alive.
    eval("var probe = (function() { var sio = SocketIO.connect('" + url() + "');"
         "  sio.on('connect', function() { log.push('connect'); });"
         "  sio.on('disconnect', function(d) { log.push('disconnect:' + d); });"
         "  return new WeakRef(sio); })();");
    ASSERT_TRUE(pumpUntil("log.length === 1"));
    server.reset();
    ASSERT_TRUE(pumpUntil("log.length >= 2"));
    // Leaves time for a second disconnect to show up in log.
    pumpFor(200ms);
    EXPECT_EQ(evalText("log.join('|')"), "connect|disconnect:null");
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(evalText("probe.deref() === undefined"), "true") << "the closed client stayed reachable";
    korrin::PoolManager::getInstance()->getCurrentPool()->clear();  // the delegate, with its callbacks
    EXPECT_EQ(se::Object::getAllObjectsCount(), wrappersBefore) << "the events left the client's wrapper behind";
}

TEST_F(SocketIOBindingTest, tag_reads_back_and_argument_counts_are_reported) {
    eval("var sio = SocketIO.connect('" + url() + "'); sio.tag = 'lobby';");
    EXPECT_EQ(evalText("sio.tag"), "lobby");
    struct Case { const char* script; const char* report; };
    const Case cases[] = {
        {"SocketIO.close(1)", "Wrong number of arguments: 1, expected: 0"},
        {"sio.send()", "Wrong number of arguments: 0, expected: 1"},
        {"sio.on('a')", "Wrong number of arguments: 1, expected: 2"},
        {"sio.disconnect(1)", "Wrong number of arguments: 1, expected: 0"},
        {"SocketIO.connect()", "JSB SocketIO.connect: Wrong number of arguments"},
    };
    for (const Case& c : cases) {
        // Each refused call leaves sio usable for the next row.
        const korrin::testing::ScriptLog log = captureScriptLog([&] { evalText(c.script); });
        EXPECT_NE(log.err.find(c.report), std::string::npos) << c.script << "\n" << log.err;
    }
    EXPECT_EQ(evalText("SocketIO.close()"), "undefined");
}

}  // namespace
