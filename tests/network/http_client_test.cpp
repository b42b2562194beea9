// The HTTP client against real peers on 127.0.0.1: nginx for ordinary
// answers and TLS, the Node fault server for echoes and broken answers, the
// downloader tests' Python server for redirect chains.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "network/HttpTestPeers.h"
#include "network/HttpClient.h"
#include "network/CurlGlobal.h"
#include "support/FileTestSupport.h"
#include "support/PythonHttpServer.h"

using korrin::network::HttpClient;
using korrin::network::HttpRequest;
using korrin::network::HttpResponse;
using Type = HttpRequest::Type;

namespace {

// What the callback saw, copied out so the records can go.
struct Outcome {
    // A count, not a flag, so that tests can tell one callback from two and also prove that none
    // came.
    int calls = 0;
    bool succeeded = false;
    // Stays 0 until a callback runs. A failure without a usable status is reported as -1, so the
    // two cases cannot be mixed up.
    long code = 0;
    std::string body;
    std::string headers;
    std::string error;
    // Taken inside the callback on the steady clock, so tests can compare the order of two
    // callbacks and measure how long a transfer took.
    std::chrono::steady_clock::time_point at;
};

// Returns a request whose one reference belongs to the caller, who releases it after sending. The
// callback keeps the bare outcome pointer, so the Outcome must outlive the last moment at which
// the callback can run.
HttpRequest* makeRequest(Type type, const std::string& url, Outcome* outcome) {
    HttpRequest* request = new HttpRequest();
    request->setType(type);
    request->setUrl(url);
    request->setCallback([outcome](HttpClient*, HttpResponse* response) {
        ++outcome->calls;
        outcome->succeeded = response->succeeded();
        outcome->code = response->getResponseCode();
        // Copying by iterator range keeps zero bytes, which a C string copy would stop at.
        outcome->body.assign(response->getBody().begin(), response->getBody().end());
        outcome->headers.assign(response->getHeaderBytes().begin(), response->getHeaderBytes().end());
        outcome->error = response->getErrorText();
        outcome->at = std::chrono::steady_clock::now();
    });
    return request;
}

// Moves on by one character after each match, so overlapping matches count: "aa" in "aaa" gives 2.
// An empty part matches at every position and at the end, so "ab" gives 3.
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Holds the loop that waiting goes through. The client comes from getInstance(), so settings made
// on it in the middle of a test apply to the later fetch calls of that test; the TLS and cookie
// tests rely on this.
class HttpClientTest : public ::testing::Test {
protected:
    // Sends one request immediately and waits for its callback.
    Outcome fetch(Type type, const std::string& url, const std::string& body = "",
                  const std::vector<std::string>& headers = {}, float timeout = 0.0f) {
        Outcome outcome;
        HttpRequest* request = makeRequest(type, url, &outcome);
        // Set for every type, GET and HEAD included, so that the client has to decide whether a
        // body is sent. With the default empty string the size is 0, which leaves the request
        // without a body.
        request->setBody(body.data(), body.size());
        request->setHeaders(headers);
        // Zero means the call is skipped, and a request whose time-out was never set has no time
        // limit.
        if (timeout > 0.0f) request->setTimeout(timeout);
        HttpClient::getInstance()->sendImmediate(request);
        // Gives up the reference from makeRequest before the transfer is done, so the client has
        // to hold its own until the callback has run.
        request->release();
        // Generous: sanitizer builds under a full parallel run are slow.
        EXPECT_TRUE(loop.pumpUntil([&] { return outcome.calls > 0; }, 60.0)) << url;
        // After a failed wait the test failure is already recorded with the URL, and the caller
        // gets the defaults: no calls, code 0, not succeeded.
        return outcome;
    }

    korrin::testing::MainThreadLoop loop;
};

// Plain TEST without the fixture: the records are built and released here without a client or a
// loop.
TEST(HttpRecords, new_request_is_unknown_with_no_body_and_default_timeout) {
    HttpRequest* request = new HttpRequest();
    EXPECT_EQ(request->getType(), Type::UNKNOWN);
    EXPECT_EQ(request->getBody(), nullptr);
    EXPECT_EQ(request->getBodySize(), 0u);
    EXPECT_TRUE(request->getHeaders().empty());
    EXPECT_FLOAT_EQ(request->getTimeout(), 10.0f);
    EXPECT_FALSE(request->hasTimeLimit()) << "the default 10 s must not limit a transfer";
    request->setBody("xyz", 3);
    request->setBody("xyz", 0);
    EXPECT_EQ(request->getBody(), nullptr) << "a zero-length body empties the old one";

    // A response holds a reference to its request: the count goes from 1 to 2 here and back to 1
    // when the response is released.
    HttpResponse* response = new HttpResponse(request);
    EXPECT_EQ(request->getReferenceCount(), 2u);
    response->release();
    EXPECT_EQ(request->getReferenceCount(), 1u);
    // Drops the last reference. The line after it covers a response made without a request, which
    // must survive both construction and release.
    request->release();
    (new HttpResponse(nullptr))->release();
}

TEST_F(HttpClientTest, each_method_reaches_the_server_with_its_body_rules) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    const struct {
        Type type;
        const char* method;
        bool bodySent;
    } cases[] = {
        {Type::GET, "GET", false},   {Type::POST, "POST", true},      {Type::PUT, "PUT", true},
        {Type::DELETE, "DELETE", false}, {Type::HEAD, "HEAD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // The same body is handed over for all five methods; the echo then shows whether it went
        // out.
        Outcome outcome = fetch(c.type, peer.url("/echo"), "payload");
        EXPECT_TRUE(outcome.succeeded) << outcome.error;
        EXPECT_EQ(outcome.code, 200);
        if (c.type == Type::HEAD) {
            EXPECT_TRUE(outcome.body.empty()) << "HEAD answers carry no body";
            continue;
        }
        // Matches the whole quoted JSON field, so the method's name elsewhere in the echo cannot
        // satisfy the check.
        EXPECT_NE(outcome.body.find(std::string("\"method\":\"") + c.method + "\""), std::string::npos) << outcome.body;
        // "payload" in base64.
        EXPECT_EQ(outcome.body.find("cGF5bG9hZA==") != std::string::npos, c.bodySent) << outcome.body;
    }
}

TEST_F(HttpClientTest, post_with_empty_body_sends_zero_length) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    Outcome outcome = fetch(Type::POST, peer.url("/echo"));
    EXPECT_TRUE(outcome.succeeded) << outcome.error;
    // The echo lists headers as name and value strings in turn, hence the comma between them. An
    // empty POST must still state its length.
    EXPECT_NE(outcome.body.find("\"Content-Length\",\"0\""), std::string::npos) << outcome.body;
    EXPECT_NE(outcome.body.find("\"body\":\"\""), std::string::npos) << outcome.body;
}

TEST_F(HttpClientTest, header_lines_arrive_unchanged_and_lines_with_breaks_are_refused) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    // The zero byte line needs its explicit length of 10: without it the string would end at the
    // zero byte and become the ordinary line "X-Nul: a".
    Outcome outcome = fetch(Type::GET, peer.url("/echo"), "",
                            {"X-Plain: one two", "x-lower-Case:tight", "X-Split: a\r\nX-Injected: yes",
                             std::string("X-Nul: a\0b", 10), "X-Lf: a\nb"});
    // Refused lines are dropped one by one; the request still goes out with the others.
    EXPECT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_NE(outcome.body.find("\"X-Plain\",\"one two\""), std::string::npos) << outcome.body;
    EXPECT_NE(outcome.body.find("\"x-lower-Case\",\"tight\""), std::string::npos) << outcome.body;
    // Looking for X-Split as well as X-Injected shows that the line is dropped whole, not cut at
    // the break.
    for (const char* refused : {"X-Injected", "X-Split", "X-Nul", "X-Lf"}) {
        EXPECT_EQ(outcome.body.find(refused), std::string::npos) << refused << " reached the server: " << outcome.body;
    }
}

TEST_F(HttpClientTest, unknown_type_is_never_put_on_the_wire_and_fails_once) {
    // A listener nobody accepts on: any connection attempt would queue there.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system to pick a free one; getsockname below reads back which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here on the system completes connections by itself and queues them, so an attempt would
    // leave a trace without an accept call.
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    Outcome outcome = fetch(Type::UNKNOWN, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    // fetch returns after the first callback; pumping a little longer gives a wrong second one
    // time to show up.
    loop.pumpFor(0.1);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.code, -1);
    // Without this, accept would block for good in the good case, where the queue is empty.
    fcntl(listener, F_SETFL, O_NONBLOCK);
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "an UNKNOWN request opened a connection";
    close(listener);
}

TEST_F(HttpClientTest, status_outside_2xx_is_a_failure_with_code_and_body_but_no_error_text) {
    korrin::testing::NginxPeer nginx;
    ASSERT_TRUE(nginx.start());
    Outcome outcome = fetch(Type::GET, nginx.url("/missing.txt"));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.code, 404);
    EXPECT_NE(outcome.body.find("404 Not Found"), std::string::npos) << outcome.body;
    // An empty text separates an HTTP error status from a failed transfer, which has code -1 and a
    // message.
    EXPECT_EQ(outcome.error, "");
}

TEST_F(HttpClientTest, connection_refused_has_no_code_and_the_library_message) {
    const int port = korrin::testing::pickFreePort();
    Outcome outcome = fetch(Type::GET, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.code, -1);
    // Checks that there is a message, not how it is worded.
    EXPECT_NE(outcome.error, "");
}

TEST_F(HttpClientTest, get_and_delete_follow_redirects_post_and_put_report_them) {
    korrin::testing::NginxPeer nginx;
    ASSERT_TRUE(nginx.start());
    const struct {
        Type type;
        const char* name;
        bool follows;
    } cases[] = {{Type::GET, "GET", true}, {Type::DELETE, "DELETE", true}, {Type::POST, "POST", false},
                 {Type::PUT, "PUT", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = fetch(c.type, nginx.url("/redirect-method"), "x");
        if (c.follows) {
            EXPECT_TRUE(outcome.succeeded) << outcome.error;
            EXPECT_EQ(outcome.code, 200);
            EXPECT_EQ(outcome.body, c.name) << "the redirect keeps the method";
            // One status line from the 302 and one from the final 200 make two.
            EXPECT_EQ(countOf(outcome.headers, "HTTP/1.1 "), 2u) << "both header blocks are kept:\n" << outcome.headers;
            // rfind from position 0 can match only at the very start, so this is a "starts with"
            // test.
            EXPECT_EQ(outcome.headers.rfind("HTTP/1.1 302", 0), 0u) << outcome.headers;
        } else {
            // The 302 is the final answer here, and like other statuses outside 2xx it counts as a
            // failure.
            EXPECT_FALSE(outcome.succeeded);
            EXPECT_EQ(outcome.code, 302);
        }
    }
}

TEST_F(HttpClientTest, redirects_end_after_five_with_the_library_message) {
    // Declared before the server so that it is destroyed after it, and the folder exists as long
    // as the server runs.
    korrin::testing::TempFolder served;
    korrin::testing::writeText(served.file("page.txt"), "arrived");
    korrin::testing::PythonHttpServer server(std::string(KORRIN_TEST_DIR) + "/network/fixtures/download_server.py",
                                             {served.path()});
    ASSERT_GT(server.port(), 0) << "the test server did not start";
    // The hop counts and the message below are written for a limit of five, so another value stops
    // the test here.
    ASSERT_EQ(korrin::network::kMaxRedirects, 5);
    // Five hops take five redirected requests plus the page, 6 in all. With six hops, the first
    // request and five followed redirects also make 6, and the sixth redirect is not followed. A
    // million hops stop at the same point.
    const struct {
        const char* path;
        bool arrives;
        size_t requests;  // what reached the server
    } cases[] = {
        {"/page.txt?hops=5", true, 6},
        {"/page.txt?hops=6", false, 6},
        {"/page.txt?hops=1000000", false, 6},  // a redirect loop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Clears what the server has recorded, so each case counts from zero.
        server.get("/reset");
        Outcome outcome = fetch(Type::GET, server.url(c.path));
        EXPECT_EQ(countOf(server.get("/stats"), "[\"GET\""), c.requests);
        if (c.arrives) {
            EXPECT_TRUE(outcome.succeeded) << outcome.error;
            EXPECT_EQ(outcome.body, "arrived");
            EXPECT_EQ(countOf(outcome.headers, "HTTP/1.1 302"), 5u);
        } else {
            EXPECT_FALSE(outcome.succeeded);
            // Redirect answers did arrive, yet no 302 is reported: giving up counts as a failed
            // transfer.
            EXPECT_EQ(outcome.code, -1);
            EXPECT_EQ(outcome.error, "Maximum (5) redirects followed");
        }
    }
}

TEST_F(HttpClientTest, queued_requests_run_in_turn_immediate_ones_side_by_side) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    // The member pointer runs the same steps through both ways of sending, and the flag holds the
    // expected difference.
    const struct {
        const char* name;
        void (HttpClient::*send)(HttpRequest*);
        bool fastWaitsForSlow;
    } cases[] = {{"send", &HttpClient::send, true}, {"sendImmediate", &HttpClient::sendImmediate, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome slow, fast;
        HttpRequest* first = makeRequest(Type::GET, peer.url("/slow?ms=400"), &slow);
        HttpRequest* second = makeRequest(Type::GET, peer.url("/echo"), &fast);
        const auto started = std::chrono::steady_clock::now();
        (HttpClient::getInstance()->*c.send)(first);
        (HttpClient::getInstance()->*c.send)(second);
        first->release();
        second->release();
        ASSERT_TRUE(loop.pumpUntil([&] { return slow.calls && fast.calls; }));
        EXPECT_EQ(slow.body, "late");
        EXPECT_EQ(slow.at < fast.at, c.fastWaitsForSlow) << "callbacks in the order sent (queue) or finished (immediate)";
        // In the queue, the echo cannot start before the 400 ms answer is done, so it ends after
        // at least 400 ms. Sent immediately, it must end sooner.
        EXPECT_EQ(fast.at - started >= std::chrono::milliseconds(400), c.fastWaitsForSlow);
    }
}

TEST_F(HttpClientTest, destroy_instance_with_queued_requests_delivers_nothing_and_ends_the_thread) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    Outcome one, two;
    HttpRequest* first = makeRequest(Type::GET, peer.url("/slow?ms=200"), &one);
    HttpRequest* second = makeRequest(Type::GET, peer.url("/echo"), &two);
    HttpClient::getInstance()->send(first);
    HttpClient::getInstance()->send(second);
    first->release();
    second->release();
    // Comes while the first request is still waiting for its 200 ms answer and the second is
    // queued behind it.
    HttpClient::destroyInstance();
    // The thread may outlive the call above, so its end is waited for, not assumed.
    EXPECT_TRUE(loop.pumpUntil([] { return HttpClient::runningThreadCount() == 0; }));
    // Leaves time for a late callback to show itself before the counters are read.
    loop.pumpFor(0.1);
    EXPECT_EQ(one.calls + two.calls, 0);
}

TEST_F(HttpClientTest, a_set_time_limit_keeps_its_fraction) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    const auto started = std::chrono::steady_clock::now();
    Outcome outcome = fetch(Type::GET, peer.url("/slow?ms=5000"), "", {}, 0.3f);
    const auto took = outcome.at - started;
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.code, -1);
    // The lower bound sits 50 ms under the limit to allow for timer slack. The upper one stays
    // below 1 s, so rounding 0.3 up would fail, and so would dropping it to 0 and waiting out the
    // 5 s answer.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "0.3 s must not become a whole second (or none)";
}

TEST_F(HttpClientTest, a_time_limit_past_any_count_of_milliseconds_lets_the_transfer_run) {
    // A script's XMLHttpRequest time-out of -1 ms is 2^64 - 1 as unsigned long: 1.8e16 s here.
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    // The first value is about 1.8e19 ms, above the signed 64-bit maximum of about 9.2e18.
    // Converting a float that does not fit an integer type is undefined in C++, so such limits
    // must be caught before conversion.
    for (const float seconds : {18446744073709551.0f, 1e30f, INFINITY}) {
        Outcome outcome = fetch(Type::GET, peer.url("/slow?ms=200"), "", {}, seconds);
        EXPECT_TRUE(outcome.succeeded) << seconds << ": " << outcome.error;
        EXPECT_EQ(outcome.code, 200) << seconds;
    }
}

TEST_F(HttpClientTest, broken_answers_fail_without_a_status) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    // Unlike the 404 case, these answers are broken as HTTP, so the code is -1 and there is an
    // error text.
    for (const char* path : {"/cut-body", "/reset", "/garbage-status?form=words", "/garbage-status?form=code",
                             "/garbage-status?form=binary"}) {
        SCOPED_TRACE(path);
        Outcome outcome = fetch(Type::GET, peer.url(path));
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.code, -1);
        EXPECT_NE(outcome.error, "");
    }
}

TEST_F(HttpClientTest, ten_thousand_header_lines_are_all_kept) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    Outcome outcome = fetch(Type::GET, peer.url("/many-headers?count=10000"));
    EXPECT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(countOf(outcome.headers, "X-Line-"), 10000u);
    // Numbering starts at 0, so this is the last of the 10000 lines, checked with its value and
    // line end.
    EXPECT_NE(outcome.headers.find("X-Line-9999: 9999\r\n"), std::string::npos);
    EXPECT_EQ(outcome.body, "ok");
}

TEST_F(HttpClientTest, gzip_bomb_is_cut_at_the_body_limit) {
    korrin::testing::FaultPeer peer;
    ASSERT_TRUE(peer.start());
    Outcome outcome = fetch(Type::GET, peer.url("/bomb"));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.code, -1);
    EXPECT_NE(outcome.error.find("larger than"), std::string::npos) << outcome.error;
    // The limit is inclusive, and a body cut short may still be handed over along with the
    // failure.
    EXPECT_LE(outcome.body.size(), HttpClient::kMaxBodyBytes);
}

TEST_F(HttpClientTest, tls_refuses_a_self_signed_peer_unless_its_ca_is_given) {
    korrin::testing::NginxPeer nginx;
    ASSERT_TRUE(nginx.start(true));
    Outcome refused = fetch(Type::GET, nginx.tlsUrl("/hello.txt"));
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.code, -1);
    EXPECT_NE(refused.error, "");

    // Changes the shared client, so it must come after the refused fetch and before the accepted
    // one.
    HttpClient::getInstance()->setSSLVerification(nginx.caFile());
    Outcome accepted = fetch(Type::GET, nginx.tlsUrl("/hello.txt"));
    EXPECT_TRUE(accepted.succeeded) << accepted.error;
    EXPECT_EQ(accepted.body, "abc");
    EXPECT_EQ(accepted.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u)
        << "HTTP/1.1 even where the server offers HTTP/2:\n" << accepted.headers;
}

TEST_F(HttpClientTest, with_a_cookie_file_a_cookie_set_by_one_answer_goes_with_the_next_request) {
    korrin::testing::NginxPeer nginx;
    ASSERT_TRUE(nginx.start());
    EXPECT_EQ(fetch(Type::GET, nginx.url("/set-cookie")).code, 204);
    // Shows that the cookie from the answer before was not kept, which is why it has to be set
    // again once cookies are on.
    EXPECT_EQ(fetch(Type::GET, nginx.url("/cookie")).body, "") << "cookies are off by default";

    const std::string folder = korrin::testing::makeTempFolder("korrin-cookies");
    HttpClient::getInstance()->enableCookies((folder + "/cookies.txt").c_str());
    EXPECT_EQ(fetch(Type::GET, nginx.url("/set-cookie")).code, 204);
    EXPECT_EQ(fetch(Type::GET, nginx.url("/cookie")).body, "flavour=oat");
    std::filesystem::remove_all(folder);
}

TEST_F(HttpClientTest, compressed_answers_arrive_decoded) {
    korrin::testing::NginxPeer nginx;
    ASSERT_TRUE(nginx.start());
    Outcome outcome = fetch(Type::GET, nginx.url("/data.json"));
    EXPECT_TRUE(outcome.succeeded) << outcome.error;
    // The header still says gzip although the body below is plain, so it proves the server did
    // compress; callers must not take it as a sign that the body needs decoding.
    EXPECT_NE(outcome.headers.find("Content-Encoding: gzip"), std::string::npos) << outcome.headers;
    EXPECT_EQ(outcome.body, R"({"name":"korrin","values":[1,2,3]})");
}

}  // namespace
