// The native XMLHttpRequest against real peers: the order of its events,
// ready states, headers both ways, response types, time-outs and abort.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "network/HttpRequest.h"
#include "network/HttpTestPeers.h"
#include "network/XMLHttpRequest.h"

using korrin::network::XMLHttpRequest;
using Events = std::vector<std::string>;

namespace {

// An object whose seven callbacks write their names into `events`
// ("readystatechange:N" with the new state).
class RecordedRequest {
public:
    // The callbacks capture `this` and write into this recorder, so it has to stay at one address
    // while they can still run: don't copy or move it. Six callbacks go in through one loop over
    // member pointers; onReadyStateChange is set apart because its entry also carries the state.
    RecordedRequest() : xhr(new XMLHttpRequest()) {
        XMLHttpRequest* object = xhr;
        const struct {
            XMLHttpRequest::EventCallback XMLHttpRequest::*callback;
            const char* name;
        } slots[] = {
            {&XMLHttpRequest::onLoadStart, "loadstart"}, {&XMLHttpRequest::onLoad, "load"},
            {&XMLHttpRequest::onLoadEnd, "loadend"},     {&XMLHttpRequest::onAbort, "abort"},
            {&XMLHttpRequest::onError, "error"},         {&XMLHttpRequest::onTimeout, "timeout"},
        };
        for (const auto& slot : slots) {
            std::string name = slot.name;
            // `name` is captured by value because the string lives for a single turn of the loop,
            // while the callback runs much later.
            object->*slot.callback = [this, name] {
                events.push_back(name);
                // Counted apart from `events` so that a wait can test for the end of a load
                // without searching the list.
                if (name == "loadend") ++loadEnds;
            };
        }
        // Goes through the captured `object`, not the member `xhr`, which a test may set to null.
        // The state is read while the callback runs, so the entry shows what a script would see at
        // that moment.
        object->onReadyStateChange = [this, object] {
            events.push_back("readystatechange:" + std::to_string(object->getReadyState()));
        };
    }
    // Gives back the reference that came with `new`. A test that releases the object itself has to
    // null `xhr` first, or the object would be released twice.
    ~RecordedRequest() {
        if (xhr) xhr->release();
    }
    // With this, `request->` reaches the native object and `request.` reaches the record.
    XMLHttpRequest* operator->() const { return xhr; }
    // Clears the record and leaves the native object as it is. Needed before a second wait on the
    // same object: with loadEnds still at 1, a wait for loadEnds > 0 would end at once.
    void forget() {
        events.clear();
        loadEnds = 0;
    }

    XMLHttpRequest* xhr;
    Events events;
    int loadEnds = 0;
};

class XMLHttpRequestTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a peer that did
    // not start.
    void SetUp() override {
        ASSERT_TRUE(nginx.start());
        ASSERT_TRUE(peer.start());
    }

    // open + send, then pumps until the object has ended its load.
    void load(RecordedRequest& request, const std::string& method, const std::string& url) {
        // A failed ASSERT returns from load() alone and the calling test goes on, so expectations
        // after a failed load may fail as well. loadEnds has to be 0 on entry, otherwise the wait
        // below ends before the new load does.
        ASSERT_TRUE(request->open(method, url));
        request->send();
        ASSERT_TRUE(loop.pumpUntil([&] { return request.loadEnds > 0; })) << url;
    }

    // Members are destroyed in reverse order, so both peers go before the loop. Requests are
    // locals of the test body and are gone before any of the three.
    korrin::testing::MainThreadLoop loop;
    korrin::testing::NginxPeer nginx;
    korrin::testing::FaultPeer peer;
};

// The full record of a load that got an answer, from open to loadend. The state goes from 1
// straight to 4, with no entry for 2 or 3, and state 4 is reported before load.
const Events kLoadEvents = {"readystatechange:1", "loadstart", "readystatechange:4", "load", "loadend"};

TEST_F(XMLHttpRequestTest, get_runs_the_load_events_in_order_and_keeps_status_headers_and_body) {
    RecordedRequest request;
    load(request, "GET", nginx.url("/hello.txt"));
    EXPECT_EQ(request.events, kLoadEvents);
    EXPECT_EQ(request->getReadyState(), 4);
    EXPECT_EQ(request->getStatus(), 200);
    EXPECT_EQ(request->getStatusText(), "OK");
    EXPECT_EQ(request->getResponseText(), "abc");
    // Three spellings of one name find the same value, so the lookup ignores case.
    for (const char* name : {"content-type", "Content-Type", "CONTENT-TYPE"}) {
        EXPECT_EQ(request->getResponseHeader(name), "text/plain") << name;
    }
    // The joined header text has names in lower case and ends its lines with CR LF, whichever way
    // the server spelled them.
    EXPECT_NE(request->getAllResponseHeaders().find("content-type: text/plain\r\n"), std::string::npos)
        << request->getAllResponseHeaders();
    EXPECT_NE(request->getAllResponseHeaders().find("content-length: 3\r\n"), std::string::npos);
    EXPECT_EQ(request->getMimeType(), "text/plain");
}

TEST_F(XMLHttpRequestTest, status_text_comes_from_the_status_line_or_the_table) {
    // Neither path sends a reason phrase, so the expected texts have to come from the table of
    // status codes.
    const struct {
        const char* path;
        int status;
        const char* text;
    } cases[] = {
        {"/no-reason", 200, "OK"},
        {"/teapot-no-reason", 418, "I'm a teapot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordedRequest request;
        load(request, "GET", peer.url(c.path));
        EXPECT_EQ(request->getStatus(), c.status);
        EXPECT_EQ(request->getStatusText(), c.text);
    }
    // The redirect is followed within one load, and status, text and body are those of the last
    // answer.
    RecordedRequest redirected;
    load(redirected, "GET", nginx.url("/redirect"));
    EXPECT_EQ(redirected->getStatus(), 200);
    EXPECT_EQ(redirected->getStatusText(), "OK") << "the final status line wins";
    EXPECT_EQ(redirected->getResponseText(), "abc");
}

TEST_F(XMLHttpRequestTest, an_http_error_status_is_a_load_and_a_network_failure_is_an_error) {
    RecordedRequest missing;
    // A 404 is a complete answer, so the record equals that of a 200: load fires, error does not.
    load(missing, "GET", nginx.url("/missing.txt"));
    EXPECT_EQ(missing.events, kLoadEvents);
    EXPECT_EQ(missing->getStatus(), 404);
    EXPECT_EQ(missing->getStatusText(), "Not Found");

    // Failures at different points of the exchange must look alike to the script: no state 4, no
    // load, status 0 and an empty status text, even where part of an answer had arrived.
    for (const char* path : {"/reset", "/cut-body", "/garbage-status?form=code"}) {
        SCOPED_TRACE(path);
        RecordedRequest broken;
        load(broken, "GET", peer.url(path));
        EXPECT_EQ(broken.events, (Events{"readystatechange:1", "loadstart", "error", "loadend"}));
        EXPECT_EQ(broken->getReadyState(), 1);
        EXPECT_EQ(broken->getStatus(), 0);
        EXPECT_EQ(broken->getStatusText(), "");
    }
}

TEST_F(XMLHttpRequestTest, time_out_fires_on_time_and_loadend_follows_when_the_transfer_ends) {
    RecordedRequest request;
    request->setTimeout(100);
    ASSERT_TRUE(request->open("GET", peer.url("/slow?ms=5000")));
    const auto started = std::chrono::steady_clock::now();
    request->send();
    // Waits for three entries (state 1, loadstart, timeout) instead of loadEnds, since loadend
    // does not come along with the time-out.
    ASSERT_TRUE(loop.pumpUntil([&] { return request.events.size() == 3; }));
    const auto firedAfter = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(request.events.back(), "timeout");
    EXPECT_GE(firedAfter, std::chrono::milliseconds(100));
    EXPECT_LT(firedAfter, std::chrono::milliseconds(1000));
    // The time-out drops the state to 0 without a readystatechange entry, as the full list below
    // confirms.
    EXPECT_EQ(request->getReadyState(), 0);
    EXPECT_TRUE(request->isSending()) << "the transfer goes on after the time-out";

    request->send();  // ignored while the timed-out transfer runs
    ASSERT_TRUE(loop.pumpUntil([&] { return request.loadEnds > 0; }, 10.0));
    EXPECT_EQ(request.events, (Events{"readystatechange:1", "loadstart", "timeout", "loadend"}));
    // With a time-out of 100 ms the transfer's limit is about 2.1 s, while the server would answer
    // after 5 s. Ending under 4.5 s therefore means the limit ended it, not the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500))
        << "the transfer's own limit (time-out + 2 s) ends it before the server answers";
}

TEST_F(XMLHttpRequestTest, a_timed_out_transfer_never_loads_into_a_reopened_object) {
    RecordedRequest request;
    request->setTimeout(100);
    ASSERT_TRUE(request->open("GET", peer.url("/slow?ms=600")));
    request->send();
    ASSERT_TRUE(loop.pumpUntil([&] { return !request.events.empty() && request.events.back() == "timeout"; }));
    request->setTimeout(0);
    // open is accepted because the time-out has put the state back to 0, although the old transfer
    // is still running.
    ASSERT_TRUE(request->open("GET", peer.url("/echo")));
    request->send();  // ignored: the timed-out transfer still runs
    // The loadend that ends this wait belongs to the old transfer, whose answer is due after 600
    // ms. It arrives without load and without state 4.
    ASSERT_TRUE(loop.pumpUntil([&] { return request.loadEnds > 0; }));
    EXPECT_EQ(request.events,
              (Events{"readystatechange:1", "loadstart", "timeout", "readystatechange:1", "loadend"}));
    // The reopened object keeps state 1, so the send below needs no further open.
    EXPECT_EQ(request->getReadyState(), 1);
    EXPECT_EQ(request->getResponseText(), "") << "the slow answer was taken for the reopened request";

    request.forget();
    request->send();
    ASSERT_TRUE(loop.pumpUntil([&] { return request.loadEnds > 0; }));
    // The list starts at loadstart because the open was recorded before forget().
    EXPECT_EQ(request.events, (Events{"loadstart", "readystatechange:4", "load", "loadend"}));
    EXPECT_NE(request->getResponseText().find("\"method\":\"GET\""), std::string::npos);
}

TEST_F(XMLHttpRequestTest, abort_right_after_send_ends_the_load_and_nothing_follows) {
    RecordedRequest request;
    request->setTimeout(100);
    ASSERT_TRUE(request->open("GET", peer.url("/slow?ms=300")));
    request->send();
    request->abort();
    // Nothing is pumped between abort and this check, so abort has to fire its callbacks before it
    // returns. State 4 is reported on the way, and the object then rests at 0 without another
    // entry.
    EXPECT_EQ(request.events, (Events{"readystatechange:1", "loadstart", "readystatechange:4", "abort", "loadend"}));
    EXPECT_EQ(request->getReadyState(), 0);
    // 0.6 s covers both the time-out at 100 ms and the answer at 300 ms, so a late event from
    // either would show up in the count.
    loop.pumpFor(0.6);
    EXPECT_EQ(request.events.size(), 5u) << "neither the time-out nor the transfer's end reached the object";

    RecordedRequest never;
    never->abort();
    EXPECT_TRUE(never.events.empty()) << "abort on an object never sent does nothing";
}

TEST_F(XMLHttpRequestTest, a_loaded_object_refuses_open_until_abort_and_takes_no_stale_result) {
    RecordedRequest request;
    ASSERT_TRUE(request->open("GET", peer.url("/slow?ms=300")));
    // The first open moved the state to 1, and open is refused there even for another address.
    EXPECT_FALSE(request->open("GET", peer.url("/echo"))) << "open twice";
    request->send();
    request->abort();
    request.forget();
    // abort leaves the object at 0, so it can be opened again while the slow GET may still be
    // running. Using POST here lets the echoed method tell the two answers apart.
    load(request, "POST", peer.url("/echo"));
    EXPECT_EQ(request.events, kLoadEvents);
    EXPECT_NE(request->getResponseText().find("\"method\":\"POST\""), std::string::npos);
    EXPECT_FALSE(request->open("GET", nginx.url("/hello.txt"))) << "an object that loaded stays at 4";

    loop.pumpFor(0.5);  // the aborted slow transfer ends meanwhile
    EXPECT_EQ(request.events, kLoadEvents);
    EXPECT_NE(request->getResponseText().find("\"method\":\"POST\""), std::string::npos)
        << "the aborted transfer's answer replaced the current one";

    // Takes the object from 4 back to a state where open works. Whatever abort records is dropped
    // by forget(), so the next comparison starts from an empty list.
    request->abort();
    request.forget();
    load(request, "GET", nginx.url("/hello.txt"));
    EXPECT_EQ(request.events, kLoadEvents);
    EXPECT_EQ(request->getResponseText(), "abc");
}

TEST_F(XMLHttpRequestTest, send_without_open_still_ends_its_load) {
    RecordedRequest request;
    request->send();
    ASSERT_TRUE(loop.pumpUntil([&] { return request.loadEnds > 0; }))
        << "every loadstart needs its loadend, or the script object stays rooted";
    // No readystatechange, because nothing was opened, and neither load nor error: the pair of
    // loadstart and loadend is the whole record.
    EXPECT_EQ(request.events, (Events{"loadstart", "loadend"}));
    EXPECT_EQ(request->getReadyState(), 0);
}

TEST_F(XMLHttpRequestTest, request_headers_merge_by_name_and_lines_with_breaks_are_refused) {
    RecordedRequest request;
    // Values set under the same spelling are joined with a comma, giving "1,2". Setting compares
    // names with case, unlike the lookup of response headers, so "x-twice" goes out as a header of
    // its own.
    request->setRequestHeader("X-Twice", "1");
    request->setRequestHeader("X-Twice", "2");
    request->setRequestHeader("x-twice", "other case");
    // A line break in the value or in the name drops the whole header; it is not cut at the break.
    // That is why the echo must lack X-Split as well as X-Injected.
    request->setRequestHeader("X-Split", "a\r\nX-Injected: yes");
    request->setRequestHeader("X-Bad\nName", "v");
    load(request, "GET", peer.url("/echo"));
    const std::string& echo = request->getResponseText();
    EXPECT_NE(echo.find("\"X-Twice\",\"1,2\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"x-twice\",\"other case\""), std::string::npos) << echo;
    for (const char* refused : {"X-Split", "X-Injected", "X-Bad"}) {
        EXPECT_EQ(echo.find(refused), std::string::npos) << refused << ": " << echo;
    }
}

TEST_F(XMLHttpRequestTest, body_goes_out_only_with_post_and_put) {
    const struct {
        const char* method;
        // True where the payload has to reach the server. "put" in lower case shows that the
        // method is recognised whatever its case.
        bool carried;
    } cases[] = {{"POST", true}, {"put", true}, {"GET", false}, {"DELETE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        RecordedRequest request;
        ASSERT_TRUE(request->open(c.method, peer.url("/echo")));
        request->send(std::string("payload"));
        ASSERT_TRUE(loop.pumpUntil([&] { return request.loadEnds > 0; }));
        // Comparing the search result with `carried` covers both directions: POST and PUT must
        // echo the body, while GET and DELETE must finish their load without it.
        EXPECT_EQ(request->getResponseText().find("cGF5bG9hZA==") != std::string::npos, c.carried)
            << request->getResponseText();
    }
}

TEST_F(XMLHttpRequestTest, response_types_store_the_body_as_text_or_bytes) {
    RecordedRequest binary;
    binary->setResponseType(XMLHttpRequest::ResponseType::ARRAY_BUFFER);
    load(binary, "GET", nginx.url("/blob.bin"));
    ASSERT_EQ(binary->getResponseData().getSize(), 256);
    // Byte i holds the value i, so the file contains each byte value once, including 0 and those
    // above 127. Treating the body as text, or ending it at a NUL, would show here.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(binary->getResponseData().getBytes()[i], i);
    EXPECT_EQ(binary->getResponseText(), "");
    EXPECT_EQ(binary->getMimeType(), "application/octet-stream");

    RecordedRequest json;
    // JSON arrives as plain text and is not parsed by the native object, so the byte buffer stays
    // empty.
    json->setResponseType(XMLHttpRequest::ResponseType::JSON);
    // The override wins over the content-type of the answer and is set before the load.
    json->overrideMimeType("application/x-test");
    load(json, "GET", nginx.url("/data.json"));
    EXPECT_EQ(json->getResponseText(), R"({"name":"korrin","values":[1,2,3]})") << "decoded from gzip";
    EXPECT_TRUE(json->getResponseData().isEmpty());
    EXPECT_EQ(json->getMimeType(), "application/x-test");
}

TEST_F(XMLHttpRequestTest, headers_keep_the_last_value_and_many_lines_are_all_stored) {
    RecordedRequest twice;
    EXPECT_EQ(twice->getMimeType(), "text") << "no override and no content-type";
    load(twice, "GET", peer.url("/duplicate-header"));
    // Repeated response headers replace one another, whereas repeated request headers are joined.
    EXPECT_EQ(twice->getResponseHeader("x-twice"), "second");

    RecordedRequest many;
    load(many, "GET", peer.url("/many-headers?count=10000"));
    EXPECT_EQ(many.events, kLoadEvents);
    // Lines are numbered from 0, so the first and the last of 10000 are checked.
    EXPECT_EQ(many->getResponseHeader("X-Line-0"), "0");
    EXPECT_EQ(many->getResponseHeader("X-Line-9999"), "9999");
}

TEST_F(XMLHttpRequestTest, script_time_out_sets_the_transfer_limit_two_seconds_longer) {
    RecordedRequest request;
    request->setTimeout(5000);
    EXPECT_EQ(request->getTimeout(), 5000u);
    // The script's value is in milliseconds and the transfer's in seconds: 5000 ms + 2 s = 7.0.
    EXPECT_FLOAT_EQ(request->getRequest()->getTimeout(), 7.0f);
    EXPECT_TRUE(request->getRequest()->hasTimeLimit());
    // 0 removes the limit altogether instead of leaving the bare two seconds.
    request->setTimeout(0);
    EXPECT_FALSE(request->getRequest()->hasTimeLimit()) << "no script time-out, no limit on the transfer";
}

TEST_F(XMLHttpRequestTest, releasing_the_object_mid_transfer_drops_its_result) {
    RecordedRequest request;
    ASSERT_TRUE(request->open("GET", peer.url("/slow?ms=200")));
    request->send();
    request.xhr->release();
    // Keeps the recorder's destructor from releasing the object a second time.
    request.xhr = nullptr;
    // Counted after the release, so just what comes later can fail the test.
    const size_t before = request.events.size();
    // Waiting for the transfer threads before pumping gives a finished transfer's result its
    // chance to reach the loop, so the unchanged count means something.
    EXPECT_TRUE(korrin::testing::waitForTransferThreads());
    loop.pumpFor(0.1);
    EXPECT_EQ(request.events.size(), before);
}

}  // namespace

namespace {

// Header blocks the transfer library may hand over unchanged, read directly.
TEST(XMLHttpRequestHeaders, hostile_and_odd_header_blocks_parse_safely) {
    const std::string longReason(100, 'R');
    // Names are stored in lower case. Headers of an earlier block stay although the last status
    // line wins, so the redirect case keeps "location". A line without a colon is skipped, while
    // one starting with a colon gets an empty name. A NUL ends the status text but stays inside a
    // header value; that case passes its length, 30, because a plain literal would end at the
    // first NUL.
    const struct {
        const char* name;
        std::string bytes;
        std::string statusText;
        std::vector<std::pair<std::string, std::string>> headers;
    } cases[] = {
        {"reason from the line", "HTTP/1.1 200 Fine\r\nA: 1\r\n\r\n", "Fine", {{"a", "1"}}},
        {"no reason: the table", "HTTP/1.1 404\r\n\r\n", "Not Found", {}},
        {"no minor version: nothing", "HTTP/1 200 OK\r\n\r\n", "", {}},
        {"unknown code, no reason", "HTTP/1.1 299\r\n\r\n", "", {}},
        {"reason cut at 63 bytes", "HTTP/1.1 200 " + longReason + "\r\n", longReason.substr(0, 63), {}},
        {"last status line wins", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "OK",
         {{"location", "/x"}}},
        {"bare LF, no blank, colon first", "HTTP/1.0 201\nX-Tight:v\n: empty name\nno colon here\n", "Created",
         {{"x-tight", "v"}, {"", "empty name"}}},
        {"NUL inside a line", std::string("HTTP/1.1 200 O\0K\r\nX-Nul: a\0b\r\n", 30), "O",
         {{"x-nul", std::string("a\0b", 3)}}},
        {"no trailing line end", "X-Last: kept", "", {{"x-last", "kept"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XMLHttpRequest::HeaderMap headers;
        std::string statusText;
        XMLHttpRequest::parseResponseHeaders(c.bytes.data(), c.bytes.size(), &headers, &statusText);
        EXPECT_EQ(statusText, c.statusText);
        // Has to come before the loop below: headers[name] inserts a missing name, which would
        // change the size.
        EXPECT_EQ(headers.size(), c.headers.size());
        for (const auto& [name, value] : c.headers) EXPECT_EQ(headers[name], value) << name;
    }
}

}  // namespace
