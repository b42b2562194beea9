// The script class XMLHttpRequest driven from scripts against real peers:
// defaults, argument handling and its reports, bodies of every kind, the
// response getter per type, handler order, and collection once a load ends.
#include <gtest/gtest.h>

#include <string>

#include "base/AutoreleasePool.h"
#include "korrin/scripting/js-bindings/manual/jsb_xmlhttprequest.h"
#include "network/XMLHttpRequest.h"
#include "network/HttpTestPeers.h"
#include "support/ScriptWrapperEnv.h"

namespace {

using korrin::testing::captureScriptLog;

// Handlers that append "name:readyState" to the global `events`.
const char* const kRecorder = R"(
var events = [];
function record(xhr) {
  ['onloadstart', 'onload', 'onloadend', 'onreadystatechange', 'onabort', 'onerror', 'ontimeout'].forEach(
    function (name) { xhr[name] = function () { events.push(name.slice(2) + ':' + this.readyState); }; });
  return xhr;
}
)";

// Tests run script text through eval, let a child server on loopback answer, and read the result
// back as a string with text. The shared global array events is the trace that order checks read,
// filled by handlers the recorder puts on an object. Results of a transfer come in through the
// native main-thread loop, so a test has to wait with until, which pumps it. A peer must be
// started before its url is used, since the port is known only then.
class XMLHttpRequestBindingTest : public korrin::testing::ScriptWrapperTest {
protected:
    void SetUp() override {
        ScriptWrapperTest::SetUp();
        // The class has to exist before any script names it. ASSERT_TRUE leaves SetUp at once, and
        // GoogleTest then skips the test body, so no test runs against a global without the
        // binding.
        ASSERT_TRUE(js_register_module_xmlhttprequest(global()));
        eval(kRecorder);
    }

    // Every result becomes a string, so numbers, booleans and null can all be compared as text.
    // The handle scope frees the local handles on return; until calls this on each turn, and
    // without it they would pile up in the enclosing scope.
    std::string text(const std::string& code) {
        v8::HandleScope inner(engine->getIsolate());
        return eval(code).toStringAnyType();
    }

    // Pumps the main thread until the script expression is true.
    bool until(const std::string& condition, double seconds = 20.0) {
        // The condition runs again on each turn, so it must have no side effects. It must also
        // yield a real boolean: a truthy 1 reads as "1", not "true", and the wait would run to its
        // time-out.
        return loop.pumpUntil([&] { return text(condition) == "true"; }, seconds);
    }

    void collectAll() {
        // V8 keeps the target of a WeakRef alive after it was made or dereferenced until this
        // call. Without it, a probe read just before would carry its object through the
        // collection.
        engine->getIsolate()->ClearKeptObjects();
        collectGarbage();
        loop.pump();
        // Cleared last, so that what was autoreleased during the collection or the pumping is let
        // go as well.
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Declared before the peers and so destroyed after them: both servers are stopped by the time
    // its destructor waits for the transfer threads.
    korrin::testing::MainThreadLoop loop;
    korrin::testing::FaultPeer peer;
    korrin::testing::NginxPeer nginx;
};

TEST_F(XMLHttpRequestBindingTest, a_new_object_reads_its_defaults) {
    eval("var x = new XMLHttpRequest();");
    // Null and the empty string are compared with === inside the script, because text() would hide
    // the difference between null and the word "null".
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"x.readyState", "0"},          {"x.status", "0"},
        {"x.responseType", "text"},     {"x.timeout", "0"},
        {"x.responseXML === null", "true"}, {"x.statusText === ''", "true"},
        {"x.response === ''", "true"},  {"x.responseText === ''", "true"},
        {"x.__mimeType", "text"},       {"x.getAllResponseHeaders() === ''", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.expression), c.expected) << c.expression;
}

TEST_F(XMLHttpRequestBindingTest, wrong_arguments_are_reported_and_change_nothing) {
    // One object serves every case in table order, so a setter that let a refused value through
    // would also show in later rows.
    eval("var x = record(new XMLHttpRequest());");
    const struct {
        const char* script;
        const char* report;
        const char* failed;  // the binding named in the failure line
        // For a method this is its return value as text; for a setter it is the property read
        // back, which must still hold the old value.
        const char* result;
    } cases[] = {
        {"String(x.open('GET'))", "wrong number of arguments: 1, was expecting >=2", "XMLHttpRequest_open", "undefined"},
        {"String(x.setRequestHeader('A'))", "wrong number of arguments: 1, was expecting >=2",
         "XMLHttpRequest_setRequestHeader", "undefined"},
        {"String(x.getResponseHeader())", "wrong number of arguments: 0, was expecting > 0",
         "XMLHttpRequest_getResonpseHeader", "undefined"},
        {"String(x.send(5))", "args[0] type: number isn't supported!", "XMLHttpRequest_send", "undefined"},
        {"String(x.send(true))", "args[0] type: boolean isn't supported!", "XMLHttpRequest_send", "undefined"},
        {"String(x.send({}))", "args[0] isn't a typed array or an array buffer", "XMLHttpRequest_send", "undefined"},
        {"x.responseType = 'blob'; x.responseType", "The response type isn't supported!",
         "js_xmlhttprequest_XMLHttpRequest_set_responseType", "text"},
        {"x.responseType = ''; x.responseType", "The response type isn't supported!",
         "js_xmlhttprequest_XMLHttpRequest_set_responseType", "text"},
        {"x.timeout = 'soon'; x.timeout", "args[0] isn't a number", "js_xmlhttprequest_XMLHttpRequest_set_timeout",
         "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string result;
        korrin::testing::ScriptLog log = captureScriptLog([&] { result = text(c.script); });
        EXPECT_NE(log.err.find(c.report), std::string::npos) << log.err;
        // The comma closes the searched name, so a longer binding name that merely begins with the
        // expected one does not match.
        EXPECT_NE(log.err.find(std::string("[ERROR] Failed to invoke ") + c.failed + ","), std::string::npos) << log.err;
        EXPECT_EQ(result, c.result);
    }
    // A successful open alone would have left "readystatechange:1" here.
    EXPECT_EQ(text("events.join()"), "") << "nothing was sent";
}

TEST_F(XMLHttpRequestBindingTest, bodies_of_each_kind_reach_the_server) {
    ASSERT_TRUE(peer.start());
    eval("var url = '" + peer.url("/echo") + "';");
    const struct {
        const char* body;
        // The peer returns the received bytes as base64 in a JSON field, which lets binary bodies
        // be compared as text. If the view's offset were ignored, its body would begin with bytes
        // 0, 1, 2 and read "AAEC" instead of "AgME".
        const char* base64;
    } cases[] = {
        {"'text body'", "dGV4dCBib2R5"},
        // 4 Int16 elements at byte offset 2 of a 16-byte buffer: bytes 2..9.
        {"(function () { var b = new Uint8Array(16); for (var i = 0; i < 16; ++i) b[i] = i;"
         " return new Int16Array(b.buffer, 2, 4); })()",
         "AgMEBQYHCAk="},
        {"new Uint8Array([104, 105]).buffer", "aGk="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A new object replaces x on each turn, so its readyState starts from 0 and the wait
        // cannot be met by the previous load.
        eval(std::string("var x = new XMLHttpRequest(); x.open('POST', url); x.send(") + c.body + ");");
        ASSERT_TRUE(until("x.readyState === 4"));
        EXPECT_EQ(text("JSON.parse(x.responseText).body"), c.base64);
    }
}

TEST_F(XMLHttpRequestBindingTest, json_and_binary_loads_run_the_handlers_in_order) {
    ASSERT_TRUE(nginx.start());
    eval("var base = '" + nginx.url("") + "';");
    eval("var j = record(new XMLHttpRequest()); j.responseType = 'json'; j.open('GET', base + '/data.json'); j.send();");
    ASSERT_TRUE(until("events.indexOf('loadend:4') >= 0"));
    // States 2 and 3 are not announced, and readyState is already 4 when load runs. Waiting for
    // loadend, the last event, makes the list complete.
    EXPECT_EQ(text("events.join()"), "readystatechange:1,loadstart:1,readystatechange:4,load:4,loadend:4");
    EXPECT_EQ(text("j.response.name + ' ' + j.response.values.length"), "korrin 3");
    EXPECT_EQ(text("j.response === j.response"), "false") << "each read parses anew";
    EXPECT_EQ(text("j.getResponseHeader('Content-Type')"), "application/json");

    eval("var b = new XMLHttpRequest(); b.responseType = 'arraybuffer'; b.open('GET', base + '/blob.bin'); b.send();");
    ASSERT_TRUE(until("b.readyState === 4"));
    EXPECT_EQ(text("b.response instanceof ArrayBuffer"), "true");
    // The file holds each byte value once in rising order, so a length of 256 ending in 255 shows
    // that zero bytes and bytes above 127 pass unchanged.
    EXPECT_EQ(text("var v = new Uint8Array(b.response); v.length + ':' + v[0] + ':' + v[255]"), "256:0:255");
    EXPECT_EQ(text("b.responseText === ''"), "true");
}

TEST_F(XMLHttpRequestBindingTest, response_getter_per_type_and_state) {
    ASSERT_TRUE(peer.start());
    eval("var x = new XMLHttpRequest(); x.responseType = 'json';");
    EXPECT_EQ(text("x.response === null"), "true") << "not loaded yet";
    eval("x.open('GET', '" + peer.url("/no-reason") + "'); x.send();");
    ASSERT_TRUE(until("x.readyState === 4"));
    // Null stands both for "not loaded" and for "did not parse"; only readyState tells a script
    // which it is.
    EXPECT_EQ(text("x.response === null"), "true") << "\"ok\" is not JSON";
    EXPECT_EQ(text("x.statusText"), "OK");

    eval("x.responseType = 'document';");
    std::string result;
    // The assignment above was accepted although the getter has no conversion for this type, so
    // the error belongs to the read.
    korrin::testing::ScriptLog log = captureScriptLog([&] { result = text("String(x.response)"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("Invalid response type"), std::string::npos) << log.err;
    EXPECT_EQ(text("x.responseText === ''"), "true");

    log = captureScriptLog([&] { result = text("x.withCredentials = true; String(x.withCredentials)"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.out.find("XMLHttpRequest.withCredentials isn't implemented on JSB!"), std::string::npos);
}

TEST_F(XMLHttpRequestBindingTest, short_time_out_is_reported_and_still_applied) {
    ASSERT_TRUE(peer.start());
    eval("var x = record(new XMLHttpRequest());");
    korrin::testing::ScriptLog log = captureScriptLog([&] { eval("x.timeout = 10;"); });
    EXPECT_NE(log.err.find("The timeout value (10 ms) is too small"), std::string::npos) << log.err;
    EXPECT_EQ(text("x.timeout"), "10");
    eval("x.open('GET', '" + peer.url("/slow?ms=3000") + "'); x.send();");
    // The wait of 2 seconds is shorter than the 3000 ms asked of the peer, so only the time-out
    // can meet it. The handler still sees state 1; the object falls back to 0 afterwards.
    ASSERT_TRUE(until("events.indexOf('timeout:1') >= 0", 2.0));
    EXPECT_EQ(text("x.readyState"), "0");
}

TEST_F(XMLHttpRequestBindingTest, numbers_open_as_an_unknown_method_and_end_in_an_error) {
    ASSERT_TRUE(nginx.start());
    eval("var x = record(new XMLHttpRequest());");
    EXPECT_EQ(text("x.open(1, 2)"), "true");
    eval("x.send();");
    ASSERT_TRUE(until("events.indexOf('loadend:1') >= 0"));
    // A failed request stays in state 1 and never announces 4, so scripts must watch error or
    // loadend to learn that it ended.
    EXPECT_EQ(text("events.join()"), "readystatechange:1,loadstart:1,error:1,loadend:1");
    EXPECT_EQ(text("x.status"), "0");
}

TEST_F(XMLHttpRequestBindingTest, objects_are_kept_while_in_flight_and_collected_after) {
    ASSERT_TRUE(peer.start());
    eval("var url = '" + peer.url("") + "';");
    // In flight, unreachable from the scripts but for the probe.
    eval("var ended = 0; var probes = [];"
         "(function () {"
         "  var loading = new XMLHttpRequest(); loading.onloadend = function () { ++ended; };"
         "  loading.open('GET', url + '/slow?ms=300'); loading.send(); probes.push(new WeakRef(loading));"
         "  var unopened = new XMLHttpRequest(); unopened.onloadend = function () { ++ended; };"
         "  unopened.send(); probes.push(new WeakRef(unopened));"
         "})();");
    collectAll();
    // These deref calls make V8 hold the targets again, which is why collectAll has to run once
    // more before the final count.
    EXPECT_EQ(text("probes.every(function (p) { return p.deref() !== undefined; })"), "true")
        << "an object in flight was collected";
    ASSERT_TRUE(until("ended === 2"));
    collectAll();
    EXPECT_EQ(text("probes.filter(function (p) { return p.deref() !== undefined; }).length"), "0")
        << "an object stayed rooted after its load ended";
}

}  // namespace

namespace {

TEST_F(XMLHttpRequestBindingTest, an_engine_clean_up_mid_transfer_calls_no_handler_afterwards) {
    ASSERT_TRUE(peer.start());
    // Native code keeps the object past the engine's clean-up, so its
    // transfer ends into a script world that is gone.
    korrin::network::XMLHttpRequest* native = nullptr;
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Value made = eval("var x = new XMLHttpRequest(); x.onloadend = function () { console.log('LATE'); };"
                              "x.open('GET', '" + peer.url("/slow?ms=200") + "'); x.send(); x");
        native = static_cast<korrin::network::XMLHttpRequest*>(made.toObject()->getPrivateData());
        // Paired with the release at the end. Without this reference the clean-up and the cleared
        // pool could free the object while the raw pointer is still used.
        native->retain();
    }
    scope.reset();
    engine->cleanup();
    korrin::PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_TRUE(native->isDiscardedByReset());
    korrin::testing::ScriptLog log = captureScriptLog([&] {
        loop.pumpUntil([&] { return !native->isSending(); });
    });
    EXPECT_EQ(log.out.find("LATE"), std::string::npos) << log.out;
    // This line shows that the end of the transfer did reach the binding, so the absence of LATE
    // is not just a transfer that never finished.
    EXPECT_NE(log.out.find("onloadend after restart ScriptEngine."), std::string::npos) << log.out;
    native->release();
}

}  // namespace
