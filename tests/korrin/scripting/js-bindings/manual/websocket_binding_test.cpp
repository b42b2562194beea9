// The script class WebSocket against the npm ws server and a frame recorder on
// 127.0.0.1: handlers and event order, send of each value kind, close forms on
// the wire, and that a closed socket is collected.
#include "korrin/scripting/js-bindings/manual/jsb_websocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/AutoreleasePool.h"
#include "base/Scheduler.h"
#include "network/WebSocket.h"
#include "network/WebSocketTestPeers.h"
#include "support/ScriptPumpEnv.h"

using korrin::network::WebSocket;
using korrin::testing::captureScriptLog;
using namespace std::chrono_literals;

namespace {

// Runs the script WebSocket class against real servers on local ports. Each test evaluates script
// that builds a socket, whose handlers append strings to the script array `log`, then pumps frames
// until a script condition holds and compares `log`, the socket's properties or the lines the
// server reports. Events reach the handlers only while the test pumps, so state read straight
// after construction is still the connecting one. The fixture hands its scheduler to the native
// sockets before a test makes one, and takes it back only after the last socket has closed.
class WebSocketBindingTest : public korrin::testing::ScriptPumpTest {
protected:
    void SetUp() override {
        ScriptPumpTest::SetUp();
        WebSocket::setScheduler(scheduler);
        ASSERT_TRUE(js_register_module_websocket(global()));
        // The adapter's native-reference tie, which close() relies on.
        eval("var jsb = {refs: [], registerNativeRef: function(o, c) { jsb.refs.push(c); },"
             " unregisterNativeRef: function(o, c) { var i = jsb.refs.indexOf(c); if (i >= 0) jsb.refs.splice(i, 1); }};"
             "var log = []; function record(ws) {"
             "  ws.onopen = function(e) { log.push('open:' + (e.target === ws) + ':' + e.type + ':' + ws.protocol); };"
             "  ws.onmessage = function(e) { log.push(typeof e.data === 'string' ? 'text:' + e.data"
             "      : 'binary:' + Array.from(new Uint8Array(e.data)).join(',')); };"
             "  ws.onerror = function(e) { log.push('error:' + (e.target === ws) + ':' + e.type); };"
             "  ws.onclose = function(e) { log.push('close:' + (e.target === ws) + ':' + e.type); };"
             "  return ws; }");
    }
    void TearDown() override {
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptPumpTest::TearDown();
        // The clean-up closed the sockets still open; as in the frames after a restart, their
        // close arrives through the scheduler and gives back what the connection held.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Ends as soon as the service stops, so a test that left no socket open does not wait; the
        // ten seconds only bound a close that never arrives.
        while (WebSocket::isServiceRunning() && std::chrono::steady_clock::now() < deadline) {
            scheduler->update(0.005f);
            std::this_thread::sleep_for(2ms);
        }
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_FALSE(WebSocket::isServiceRunning()) << "a socket closed by the clean-up never closed";
        // Must come after the loop, since the pending closes are delivered through this scheduler.
        WebSocket::setScheduler(nullptr);
    }

    std::string url(int port) { return "ws://127.0.0.1:" + std::to_string(port) + "/"; }

};

TEST_F(WebSocketBindingTest, echoes_text_and_binary_and_closes_with_the_browser_event_order) {
    auto server = korrin::testing::startWsServer();
    eval("var ws = record(new WebSocket('" + url(server->port) + "', ['chat', 'json']));");
    // Nothing has been pumped since the constructor, so the state is 0 (connecting) and the
    // protocol is still empty; the handshake later settles on "json", the second one offered.
    EXPECT_EQ(evalText("ws.readyState + ':' + ws.url + ':' + (ws.URL === ws.url) + ':' + ws.protocol"),
              "0:" + url(server->port) + ":true:");
    ASSERT_TRUE(pumpUntil("ws.readyState === WebSocket.OPEN"));
    EXPECT_EQ(evalText("typeof ws.extensions + ':' + ws.extensions"), "string:permessage-deflate");
    // The embedded NUL shows that text travels by length, not up to a terminator. The last send
    // passes a view at offset 4 with length 8 over a 16-byte buffer, so just bytes 4 to 11 may
    // come back.
    eval("ws.send('caf\\u00e9 \\u0000 end'); ws.send(new Uint8Array([1, 2, 255]).buffer);"
         "var big = new Uint8Array(16); for (var i = 0; i < 16; ++i) big[i] = i;"
         "ws.send(new Uint8Array(big.buffer, 4, 8));");
    // Four entries are the open event and three echoes; closing before they are in could lose an
    // echo.
    ASSERT_TRUE(pumpUntil("log.length >= 4"));
    eval("ws.close();");
    ASSERT_TRUE(pumpUntil("ws.readyState === WebSocket.CLOSED && log.length >= 5"));
    EXPECT_EQ(evalText("log.join('|')"),
              "open:true:open:json|text:caf\xC3\xA9 " + std::string(1, '\0') + " end|binary:1,2,255|"
              "binary:4,5,6,7,8,9,10,11|close:true:close");
    EXPECT_EQ(evalText("jsb.refs.length"), "0") << "onclose detached the instance again";
}

TEST_F(WebSocketBindingTest, send_with_other_values_sends_an_empty_message_or_nothing) {
    auto server = korrin::testing::startHostileServer("record");
    eval("var ws = record(new WebSocket('" + url(server->port) + "'));");
    ASSERT_TRUE(pumpUntil("ws.readyState === 1"));
    // 'last' is a marker: the frame after the empty binary one has length 4, which proves that the
    // four values between them put nothing on the wire.
    eval("ws.send({}); ws.send(5); ws.send(null); ws.send(undefined); ws.send(true); ws.send('last');");
    // Reads past the handshake, so that the next lines are the frames.
    server->waitForLine("request");
    EXPECT_EQ(server->readLine(), "frame opcode=2 fin=1 rsv1=0 length=0") << "a plain object: an empty binary message";
    EXPECT_EQ(server->readLine(), "frame opcode=1 fin=1 rsv1=0 length=4") << "numbers, null, undefined, booleans: nothing";
}

TEST_F(WebSocketBindingTest, close_arguments_choose_code_and_reason_on_the_wire) {
    struct Case { const char* call; const char* onWire; };
    const Case cases[] = {
        {"ws.close()", "close code=1000 reason="},
        {"ws.close(4000)", "close code=4000 reason=no_reason"},
        {"ws.close('bye')", "close code=1000 reason=bye"},
        {"ws.close(4001, 'both')", "close code=4001 reason=both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        auto server = korrin::testing::startHostileServer("record");
        // `log` is emptied for each case, otherwise the close entry of the case before would
        // satisfy the wait below at once.
        eval("log = []; var ws = record(new WebSocket('" + url(server->port) + "'));");
        ASSERT_TRUE(pumpUntil("ws.readyState === 1"));
        eval(std::string(c.call) + ";");
        EXPECT_EQ(server->waitForLine("close"), c.onWire);
        ASSERT_TRUE(pumpUntil("log.indexOf('close:true:close') >= 0"));
    }
}

TEST_F(WebSocketBindingTest, close_with_a_lone_boolean_or_three_arguments_closes_nothing_but_attaches) {
    auto server = korrin::testing::startWsServer();
    eval("var ws = record(new WebSocket('" + url(server->port) + "'));");
    ASSERT_TRUE(pumpUntil("ws.readyState === 1"));
    // Neither call matches an accepted form, so the socket stays open, yet the instance is still
    // added to `jsb.refs`.
    eval("ws.close(true); ws.close(1000, 'a', 'b');");
    // Gives a wrongly started close time to show in readyState.
    pumpFor(200ms);
    EXPECT_EQ(evalText("ws.readyState + ':' + (jsb.refs.indexOf(ws) >= 0)"), "1:true");
    eval("ws.close(1000, 'now');");
    ASSERT_TRUE(pumpUntil("ws.readyState === 3"));
    pumpFor(50ms);
    EXPECT_EQ(evalText("ws.close(); jsb.refs.indexOf(ws)"), "-1") << "a closed socket is not attached again";
}

TEST_F(WebSocketBindingTest, a_failed_connection_calls_onerror_then_onclose_once) {
    auto server = korrin::testing::startHostileServer("silent");
    // A silent server's port, then the server is gone: nothing listens there.
    const int port = server->port;
    // Destroying the server frees the port, which is why its number was copied first.
    server.reset();
    eval("var ws = record(new WebSocket('" + url(port) + "'));");
    ASSERT_TRUE(pumpUntil("ws.readyState === 3 && log.length >= 2"));
    // Extra frames let a repeated onerror or onclose show up; the log must still hold exactly two
    // entries.
    pumpFor(100ms);
    EXPECT_EQ(evalText("log.join('|')"), "error:true:error|close:true:close");
}

TEST_F(WebSocketBindingTest, a_closed_socket_is_collected) {
    auto server = korrin::testing::startWsServer();
    // Counted before the socket exists, so that any wrapper left by the instance or its events
    // shows as a difference at the end.
    const int32_t wrappersBefore = se::Object::getAllObjectsCount();
    // The instance lives only in the function's scope and its handlers, and script keeps just a
    // WeakRef to it. The new onopen replaces the recording one and closes at once.
    eval("var probe = (function() { var ws = record(new WebSocket('" + url(server->port) + "'));"
         "  ws.onopen = function() { ws.close(); }; return new WeakRef(ws); })();");
    ASSERT_TRUE(pumpUntil("log.indexOf('close:true:close') >= 0"));
    pumpFor(50ms);
    // WeakRefs hold their target until the current job ends; each eval is a job.
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(evalText("probe.deref() === undefined"), "true") << "the closed instance stayed reachable";
    // Emptied before the checks, so that objects merely waiting in the pool do not count as leaks.
    korrin::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(WebSocket::isServiceRunning()) << "the native socket went with it";
    EXPECT_EQ(se::Object::getAllObjectsCount(), wrappersBefore) << "the events left the instance's wrapper behind";
}

TEST_F(WebSocketBindingTest, an_open_socket_stays_alive_without_script_references) {
    auto server = korrin::testing::startWsServer();
    eval("(function() { var ws = new WebSocket('" + url(server->port) + "');"
         "  ws.onopen = function() { ws.send('kept'); };"
         "  ws.onmessage = function(e) { log.push(e.data); }; })();");
    // Collects before the connection has opened, when no script variable refers to the instance.
    // Were it to go here, onopen would never send and the wait for the echo would fail.
    collectGarbage();
    ASSERT_TRUE(pumpUntil("log.length === 1"));
    EXPECT_EQ(evalText("log[0]"), "kept");
}

TEST_F(WebSocketBindingTest, constants_read_on_the_constructor_and_on_instances) {
    EXPECT_EQ(evalText("[WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED].join()"), "0,1,2,3");
    auto server = korrin::testing::startWsServer();
    // The protocol is given as a plain string here, not as an array; the server's connection line
    // shows what it received.
    eval("var ws = new WebSocket('" + url(server->port) + "', 'single');");
    EXPECT_EQ(evalText("[ws.CONNECTING, ws.OPEN, ws.CLOSING, ws.CLOSED].join()"), "0,1,2,3");
    ASSERT_TRUE(pumpUntil("ws.readyState === 1"));
    const std::string connection = server->waitForLine("connection");
    EXPECT_NE(connection.find("protocol=single"), std::string::npos) << connection;
}

TEST_F(WebSocketBindingTest, bad_constructions_report_and_make_nothing) {
    struct Case { const char* script; const char* report; };
    const Case cases[] = {
        {"new WebSocket('')", "WebSocket init failed!"},
        {"new WebSocket('ws://host/a b')", "WebSocket init failed!"},
        {"new WebSocket()", "wrong number of arguments: 0, was expecting 1<= and <=3"},
        {"new WebSocket('ws://h/', [], '', 4)", "wrong number of arguments: 4, was expecting 1<= and <=3"},
    };
    for (const Case& c : cases) {
        // The catch swallows whatever the constructor throws, so the check rests on the captured
        // error log alone.
        korrin::testing::ScriptLog log = captureScriptLog([&] { evalText("try { " + std::string(c.script) + " } catch (e) {}"); });
        EXPECT_NE(log.err.find(c.report), std::string::npos) << c.script << "\n" << log.err;
    }
    // A refused construction must not leave the network service running either.
    EXPECT_FALSE(WebSocket::isServiceRunning());
}

TEST_F(WebSocketBindingTest, a_missing_handler_is_reported_and_the_event_dropped) {
    auto server = korrin::testing::startWsServer();
    eval("var ws = new WebSocket('" + url(server->port) + "');");
    // The extra 50 ms are pumped inside the capture, so that a report made just after readyState
    // changes is still caught.
    korrin::testing::ScriptLog log = captureScriptLog([&] { ASSERT_TRUE(pumpUntil("ws.readyState === 1")); pumpFor(50ms); });
    EXPECT_NE(log.err.find("Can't get onopen function!"), std::string::npos) << log.err;
}

}  // namespace
