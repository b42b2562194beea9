// The WebSocket client against real peers on 127.0.0.1: the npm ws server
// (echo, sub-protocols, TLS, server close) and scripted Python
// servers for the wire details and for hostile behaviour.
#include "network/WebSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "base/Scheduler.h"
#include "network/WebSocketTestPeers.h"
#include "support/CodecFixtures.h"
#include "support/ProcessMemory.h"

using korrin::network::WebSocket;
using korrin::testing::PeerProcess;
using korrin::testing::RecordingDelegate;
using korrin::testing::peakResidentKilobytes;
using korrin::testing::residentKilobytes;
using namespace std::chrono_literals;

namespace {

// Drives real WebSocket clients against peer processes and checks both ends: the events a
// RecordingDelegate collected, and the lines the peer printed about what it received. Events reach
// the delegate when the scheduler is updated, so a test has to pump before it looks at them,
// usually through openTo and pumpUntil. The scheduler is handed to WebSocket as a class-wide
// setting before each test and withdrawn after it. Tests declare the delegate before its socket,
// so that the socket is destroyed first and never outlives the object it reports to.
class WebSocketTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each one gets its own scheduler and no queued
    // call carries over from the test before.
    void SetUp() override { WebSocket::setScheduler(scheduler); }
    // The sockets are locals of the test body and already destroyed here, so none is left to use
    // the scheduler when it is taken away.
    void TearDown() override { WebSocket::setScheduler(nullptr); }

    // Runs the main-thread queue until the condition holds; false on time-out.
    template <class Condition>
    bool pumpUntil(Condition condition, std::chrono::milliseconds limit = 20s) {
        // The steady clock keeps the limit right even if the system time is changed during a run.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds returns true
        // without pumping, and one met by the last update still counts.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // A step of zero seconds runs what is queued without moving scheduler time forward.
            scheduler->update(0.0f);
            // The short sleep leaves the processor to the service thread and the peer process
            // instead of spinning.
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The condition never holds, so pumpUntil runs to its deadline and its false is dropped. Tests
    // call this after the expected events, to give a surplus or repeated one time to show up.
    void pumpFor(std::chrono::milliseconds duration) {
        pumpUntil([] { return false; }, duration);
    }
    // Starts the connection and pumps until it is decided. Waiting for "close" as well as "open"
    // lets a failed handshake return false at once instead of using up the 20 seconds. The last
    // check asks only whether "open" was seen, so a socket that opened and closed within one
    // update still counts as opened.
    bool openTo(WebSocket& socket, RecordingDelegate& delegate, const std::string& url,
                const std::vector<std::string>* protocols = nullptr, const std::string& caFile = "") {
        if (!socket.init(delegate, url, protocols, caFile)) return false;
        return pumpUntil([&] { return delegate.saw("open") || delegate.saw("close"); }) && delegate.saw("open");
    }
    static std::string local(int port, const std::string& path = "/") {
        return "ws://127.0.0.1:" + std::to_string(port) + path;
    }

    // Shared by the pumping helpers and the WebSocket class: both must use the same scheduler, or
    // pumping would deliver nothing.
    std::shared_ptr<korrin::Scheduler> scheduler = std::make_shared<korrin::Scheduler>();
};

TEST_F(WebSocketTest, echoes_text_and_binary_whether_or_not_the_server_accepts_deflate) {
    // The empty option stands for a server started without arguments, which accepts deflate like
    // "--small-deflate" does; only "--no-deflate" changes the expected negotiation.
    for (const char* option : {"", "--no-deflate", "--small-deflate"}) {
        SCOPED_TRACE(option);
        const bool deflate = std::string(option) != "--no-deflate";
        // An empty option must become an empty list, not a list holding one empty argument.
        auto server = korrin::testing::startWsServer(*option ? std::vector<std::string>{option} : std::vector<std::string>{});
        ASSERT_NE(server->port, 0);
        RecordingDelegate delegate;
        WebSocket socket;
        ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
        EXPECT_EQ(socket.getReadyState(), WebSocket::State::OPEN);
        EXPECT_EQ(socket.getExtensions(), deflate ? "permessage-deflate" : "");
        const std::string connection = server->waitForLine("connection");
        // The space at the end of the searched text pins where the offer stops: a value or a
        // further parameter after client_max_window_bits would not match.
        EXPECT_NE(connection.find("extensions=permessage-deflate; client_max_window_bits "), std::string::npos)
            << "deflate is offered either way: " << connection;
        const std::string negotiated = deflate ? "negotiated=permessage-deflate" : "negotiated=";
        // Compares the end of the line, so that "negotiated=" matches only when nothing follows
        // it. The minimum keeps the subtraction from wrapping: an empty line gives substr(0) and a
        // plain mismatch, where 0 - 29 would make substr throw.
        EXPECT_EQ(connection.substr(connection.size() - std::min(connection.size(), negotiated.size())), negotiated)
            << connection;

        // Repeats reach back past a 9-bit window and across messages (which
        // no context takeover forbids).
        std::string text(3000, ' ');
        // The phrase is 13 characters long, so 3000 characters hold 230 whole repeats and 10
        // characters more.
        for (size_t i = 0; i < text.size(); ++i) text[i] = "hello, world "[i % 13];
        // Zeros at the start and the end show that the length comes from the argument and not from
        // a terminator; 255 shows that high bytes survive.
        const unsigned char bytes[] = {0, 1, 2, 255, 0};
        socket.send(text);
        socket.send(bytes, sizeof bytes);
        socket.send(text);
        // Four events: the open and three echoes.
        ASSERT_TRUE(pumpUntil([&] { return delegate.events.size() >= 4; }));
        EXPECT_TRUE(delegate.textTerminated) << "text is handed over with a NUL after its length";
        EXPECT_EQ(delegate.lastBinary, std::vector<char>(bytes, bytes + sizeof bytes));

        socket.closeAsync(1000, "done");
        ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
        EXPECT_EQ(server->waitForLine("close"), "close 1000 done");
        // The full list also proves the order, with the binary echo between the two texts, and
        // that nothing arrived twice.
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "text:" + text, "binary:5", "text:" + text, "close"}));
    }
}

TEST_F(WebSocketTest, large_messages_leave_in_frames_of_64_kib) {
    auto server = korrin::testing::startHostileServer("record");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    // Consumes the line about the handshake, so that the next readLine returns the first frame.
    server->waitForLine("request");
    struct Case { size_t length; std::vector<std::string> frames; };
    // 200000 = 3 * 65536 + 3392, hence three full frames and a short one. Only the first carries
    // the opcode, the others are continuations (0), and only the last has fin=1. Exactly 65536
    // bytes must not be followed by an empty final frame, and an empty message still needs one
    // frame of its own.
    const Case cases[] = {
        {200000, {"frame opcode=2 fin=0 rsv1=0 length=65536", "frame opcode=0 fin=0 rsv1=0 length=65536",
                  "frame opcode=0 fin=0 rsv1=0 length=65536", "frame opcode=0 fin=1 rsv1=0 length=3392"}},
        {65536, {"frame opcode=2 fin=1 rsv1=0 length=65536"}},
        {0, {"frame opcode=2 fin=1 rsv1=0 length=0"}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> message(c.length, 'm');
        socket.send(message.data(), unsigned(message.size()));
        for (const std::string& expected : c.frames) EXPECT_EQ(server->readLine(), expected) << c.length;
    }
    // Once every frame has left, no bytes may remain counted as waiting.
    ASSERT_TRUE(pumpUntil([&] { return socket.getBufferedAmount() == 0; }));
    // Text is cut like binary, with opcode 1 on the first frame: 70000 - 65536 = 4464.
    socket.send(std::string(70000, 't'));
    EXPECT_EQ(server->readLine(), "frame opcode=1 fin=0 rsv1=0 length=65536");
    EXPECT_EQ(server->readLine(), "frame opcode=0 fin=1 rsv1=0 length=4464");
}

// Through ws with deflate negotiated, both ways. Noise does not compress, so
// its deflated frames are larger than the 64 KiB sent; 65,544 zeros from ws
// end their compressed bytes just as 64 KiB of output are full, where the
// library's own inflating aborted the process.
TEST_F(WebSocketTest, large_and_fragmented_messages_echo_whole_through_ws_with_deflate) {
    auto server = korrin::testing::startWsServer();
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    EXPECT_EQ(socket.getExtensions(), "permessage-deflate");
    uint32_t noise = 12345;
    // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The shift
    // and the cast keep bits 23 to 30, because the low bits of such a generator repeat after short
    // periods. The fixed start value gives the same bytes on every run.
    auto nextNoise = [&] { return static_cast<unsigned char>((noise = noise * 1103515245u + 12345u) >> 23); };
    enum Content { PATTERN, NOISE, ZEROS };
    struct Case { size_t length; Content content; };
    // 65536 and 65537 lie on the frame limit and one past it, with content that deflate cannot
    // shrink.
    const Case cases[] = {{200000, PATTERN}, {200000, NOISE}, {65536, NOISE}, {65537, NOISE},
                          {65544, ZEROS}, {70000, ZEROS}, {200000, ZEROS}, {0, PATTERN}, {5, ZEROS}};
    // Drops the "open", so that each round below can demand exactly one event.
    delegate.events.clear();
    for (const Case& c : cases) {
        std::vector<unsigned char> message(c.length);
        for (size_t i = 0; i < message.size(); ++i) {
            // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 65536 is 0 +
            // 261, or 5 as a byte, while byte 0 is 0, so swapped or repeated 64 KiB pieces do not
            // compare equal.
            message[i] = c.content == NOISE ? nextNoise() : c.content == ZEROS ? 0 : static_cast<unsigned char>(i * 7 + i / 251);
        }
        socket.send(message.data(), unsigned(message.size()));
        const std::string event = "binary:" + std::to_string(c.length);
        const std::string name = event + " of content " + std::to_string(int(c.content));
        // The next message is sent only after this echo, so a failure names the length and content
        // that caused it.
        ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); })) << name;
        EXPECT_EQ(delegate.events, std::vector<std::string>{event}) << name;
        EXPECT_EQ(delegate.lastBinary, std::vector<char>(message.begin(), message.end())) << name;
        delegate.events.clear();
    }
    // Text of three frames (64 KiB, 64 KiB, the rest), letters that compress.
    std::string text(150000, 'a');
    // Within a stretch of 977 characters the letters repeat every 26, which compresses well; each
    // new stretch shifts them by one letter, so misplaced pieces show.
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + (i * 31 + i / 977) % 26);
    socket.send(text);
    ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"text:" + text}));
}

TEST_F(WebSocketTest, compressed_and_plain_frames_in_any_order_arrive_once_each) {
    auto server = korrin::testing::startHostileServer("deflate-mixed");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    EXPECT_EQ(socket.getExtensions(), "permessage-deflate");
    const std::vector<std::string> expected = {
        "open", "text:plain first", "text:compressed text", "binary:3", "text:", "binary:10240",
        "text:fragmented and compressed", "text:plain in two", "text:plain last"};
    // The result is not asserted: on a time-out the comparison below fails anyway and shows which
    // events did arrive.
    pumpUntil([&] { return delegate.events.size() >= expected.size(); });
    // Leaves time for a second delivery of any message, which the exact list would then reveal.
    pumpFor(200ms);
    EXPECT_EQ(delegate.events, expected);
    std::vector<char> pattern;
    // 40 runs of all 256 byte values make the 10240 bytes of the last binary message.
    for (int i = 0; i < 40; ++i) {
        for (int b = 0; b < 256; ++b) pattern.push_back(char(b));
    }
    EXPECT_EQ(delegate.lastBinary, pattern);

    // The pings are answered (the library answers one of two pending), and
    // what we send still compresses.
    socket.send(std::string("after"));
    // Opcode 10 is a pong, which carries back the four bytes of its ping.
    EXPECT_EQ(server->waitForLine("frame"), "frame opcode=10 fin=1 rsv1=0 length=4");
    // Searching backwards from position 0 makes rfind a test for a prefix. The frame length is
    // left open, since it depends on how well zlib compresses.
    EXPECT_EQ(server->waitForLine("frame opcode=1 ").rfind("frame opcode=1 fin=1 rsv1=1 ", 0), 0u);
    // The five characters of "after", counted once the server has inflated them.
    EXPECT_EQ(server->readLine(), "message opcode=1 length=5");
    EXPECT_EQ(socket.getReadyState(), WebSocket::State::OPEN);
}

// The server inflates with its own zlib what the client compressed: the first
// frame of each message carries RSV1, continuations do not.
TEST_F(WebSocketTest, messages_leave_compressed_with_rsv1_on_their_first_frame) {
    auto server = korrin::testing::startHostileServer("deflate-record");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    server->waitForLine("request");
    struct Case { bool binary; size_t length; };
    // One message that fits in a single frame, two longer than the 64 KiB frame size, one as
    // binary and one as text, and an empty one.
    for (const Case& c : {Case{false, 17}, Case{true, 200000}, Case{false, 70000}, Case{true, 0}}) {
        if (c.binary) {
            std::vector<unsigned char> message(c.length);
            for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i * 13 + i / 509);
            socket.send(message.data(), unsigned(message.size()));
        } else {
            socket.send(std::string(c.length, 'z'));
        }
        const std::string opcode = c.binary ? "2" : "1";
        std::string line = server->readLine();
        EXPECT_EQ(line.rfind("frame opcode=" + opcode + " ", 0), 0u) << line;
        // An empty message leaves plain: there is nothing to compress.
        EXPECT_NE(line.find(c.length ? " rsv1=1 " : " rsv1=0 "), std::string::npos) << line;
        // Reads continuation frames until a line of another kind, the summary of the message.
        // Their number is not fixed, because it follows from the compressed size.
        for (line = server->readLine(); line.rfind("frame", 0) == 0; line = server->readLine()) {
            EXPECT_EQ(line.rfind("frame opcode=0 ", 0), 0u) << line;
            EXPECT_NE(line.find(" rsv1=0 "), std::string::npos) << line;
        }
        // The length here is that of the inflated message, so it must equal what was sent.
        EXPECT_EQ(line, "message opcode=" + opcode + " length=" + std::to_string(c.length));
    }
}

// Random messages, compressed or not, cut into frames at random points, with
// pings between the frames: each arrives once and whole (length and CRC-32
// as the server sent them).
TEST_F(WebSocketTest, random_compressed_and_plain_messages_arrive_whole_in_order) {
    // The seed goes to the server and into the trace, so a failure names the sequence that caused
    // it.
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto server = korrin::testing::startHostileServer("deflate-random", seed);
        // Adds to the recorded events one line per message in the same wording as the server's
        // "sent" lines, so the two lists can be compared directly.
        struct CrcDelegate : RecordingDelegate {
            void onMessage(WebSocket* socket, const WebSocket::Data& data) override {
                RecordingDelegate::onMessage(socket, data);
                const auto* bytes = reinterpret_cast<const Bytef*>(data.bytes);
                received.push_back("sent length=" + std::to_string(data.length) +
                                   " crc=" + std::to_string(crc32(0, bytes, uInt(data.length))));
            }
            std::vector<std::string> received;
        } delegate;
        WebSocket socket;
        ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
        std::vector<std::string> sent;
        // Collects the server's lines up to "sent all". An empty line ends the loop too, and the
        // count below then reports the short list.
        for (std::string line = server->waitForLine("sent"); line != "sent all" && !line.empty();
             line = server->readLine()) {
            sent.push_back(line);
        }
        ASSERT_EQ(sent.size(), 40u);
        // Stopping on "close" as well lets a failed connection show at once as a mismatch, not
        // after the whole time limit.
        ASSERT_TRUE(pumpUntil([&] { return delegate.received.size() >= sent.size() || delegate.saw("close"); }));
        // One comparison covers order, length, content and number of deliveries.
        EXPECT_EQ(delegate.received, sent);
        EXPECT_EQ(socket.getReadyState(), WebSocket::State::OPEN);
    }
}

// A compressed frame that does not inflate fails the connection: one close,
// no garbage delivered; the message before it arrived.
TEST_F(WebSocketTest, a_frame_that_does_not_inflate_fails_the_connection_cleanly) {
    auto server = korrin::testing::startHostileServer("deflate-corrupt");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
    // Gives a second close or a late piece of garbage the chance to arrive before the list is
    // compared.
    pumpFor(100ms);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "text:good", "close"}));
    EXPECT_EQ(socket.getReadyState(), WebSocket::State::CLOSED);
}

// About 256 KiB on the wire inflate to 256 MiB: refused at the message limit
// (1009), never held whole.
TEST_F(WebSocketTest, a_decompression_bomb_is_refused_at_the_message_limit) {
    auto server = korrin::testing::startHostileServer("deflate-bomb");
    RecordingDelegate delegate;
    WebSocket socket;
    // Read only in the plain build below, hence the attribute. It is taken before the connection
    // opens, so that everything the message costs is counted.
    [[maybe_unused]] const long peakBefore = peakResidentKilobytes();
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    // Triple the usual limit, since the peer and the client have far more data to get through
    // here.
    ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }, 60s));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(server->waitForLine("close"), "close code=1009 reason=message too big");
#ifdef KORRIN_PLAIN_BUILD
    const long growth = peakResidentKilobytes() - peakBefore;
    // The peak is a high-water mark, so even a buffer held for a moment counts. Three times the
    // message limit leaves room for buffers and copies, yet stays below the size of the inflated
    // message.
    EXPECT_LT(growth, long(3 * WebSocket::kMaxMessageSize / 1024)) << "peak memory grew by " << growth << " KiB";
#endif
}

TEST_F(WebSocketTest, text_in_three_fragments_arrives_once_with_its_full_length) {
    auto server = korrin::testing::startHostileServer("fragments");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    ASSERT_TRUE(pumpUntil([&] { return delegate.events.size() >= 2; }));
    pumpFor(100ms);
    // The explicit length of 9 is needed: built from the literal alone, the string would end at
    // the NUL after "abc".
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "text:" + std::string("abc\0defgh", 9)}));
}

TEST_F(WebSocketTest, sub_protocols_are_offered_as_a_list_and_the_chosen_one_is_reported) {
    auto server = korrin::testing::startWsServer();
    RecordingDelegate delegate;
    WebSocket socket;
    const std::vector<std::string> protocols = {"chat", "json"};
    ASSERT_TRUE(openTo(socket, delegate, local(server->port), &protocols));
    // The server picks the second of the two offered, so the socket must report the server's
    // answer and not simply its own first choice.
    EXPECT_EQ(socket.getProtocol(), "json");
    EXPECT_NE(server->waitForLine("connection").find("protocol=json"), std::string::npos);

    auto recorder = korrin::testing::startHostileServer("record");
    RecordingDelegate recorded;
    WebSocket offered;
    // Only init is called and nothing is pumped, so the request has to leave without help from the
    // main thread's queue.
    ASSERT_TRUE(offered.init(recorded, local(recorder->port), &protocols));
    EXPECT_EQ(recorder->waitForLine("request").find("protocol=chat,json") != std::string::npos, true);
}

TEST_F(WebSocketTest, origin_carries_host_and_port_but_never_the_credentials) {
    auto server = korrin::testing::startHostileServer("record");
    RecordingDelegate delegate;
    WebSocket socket;
    const std::string port = std::to_string(server->port);
    ASSERT_TRUE(socket.init(delegate, "ws://user:secret@127.0.0.1:" + port + "/a?b=1"));
    const std::string request = server->waitForLine("request");
    // The space after the port shows that the path and query are not part of the origin.
    EXPECT_NE(request.find("origin=http://127.0.0.1:" + port + " "), std::string::npos) << request;
    EXPECT_EQ(request.find("secret"), std::string::npos) << request;
}

TEST_F(WebSocketTest, server_close_ends_in_one_close_without_error) {
    for (const char* code : {"1000", "4000"}) {
        SCOPED_TRACE(code);
        auto server = korrin::testing::startWsServer();
        RecordingDelegate delegate;
        WebSocket socket;
        ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
        // The text asks the server to close with the given code: once a normal closure, once a
        // code from the range left to applications.
        socket.send(std::string("please-close:") + code);
        ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
        pumpFor(100ms);
        // A close from the server is not an error for either code, and the request text is not
        // echoed.
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "close"}));
        EXPECT_EQ(socket.getReadyState(), WebSocket::State::CLOSED);
        EXPECT_EQ(server->waitForLine("close"), std::string("close ") + code + " server-bye");
    }
}

TEST_F(WebSocketTest, close_code_and_reason_reach_the_wire) {
    struct Case { int code; const char* reason; const char* expected; };
    // -1 only marks the case that calls closeAsync() without arguments; it is never passed on.
    const Case cases[] = {
        {-1, "", "close code=1000 reason="},  // closeAsync() without a code: a normal closure
        {1000, "bye", "close code=1000 reason=bye"},
        {4000, "custom", "close code=4000 reason=custom"},
    };
    for (const Case& c : cases) {
        auto server = korrin::testing::startHostileServer("record");
        RecordingDelegate delegate;
        WebSocket socket;
        ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
        if (c.code < 0) {
            socket.closeAsync();
        } else {
            socket.closeAsync(c.code, c.reason);
        }
        // Called while the first close is still under way; its code and reason must not replace
        // those already given.
        socket.closeAsync(3001, "second request is ignored");
        EXPECT_EQ(server->waitForLine("close"), c.expected);
        ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "close"}));
    }
}

TEST_F(WebSocketTest, a_refused_port_gives_one_error_then_one_close) {
    // A port that was just free: bind, read it back, close.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one, and getsockname then writes it into
    // address.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    close(listener);

    RecordingDelegate delegate;
    WebSocket socket;
    // init succeeds, because the refusal comes only later as an event. The port is stored in
    // network byte order, hence ntohs.
    ASSERT_TRUE(socket.init(delegate, local(ntohs(address.sin_port))));
    ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
    pumpFor(200ms);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"error:1", "close"}));
    EXPECT_EQ(socket.getReadyState(), WebSocket::State::CLOSED);
}

TEST_F(WebSocketTest, tcp_reset_mid_frame_closes_without_a_message) {
    auto server = korrin::testing::startHostileServer("reset");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
    pumpFor(100ms);
    // The connection was already open, so its loss gives a close without an error, and the part of
    // the frame that arrived is not delivered.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "close"}));
}

TEST_F(WebSocketTest, closing_a_socket_whose_server_never_answers_does_not_hang) {
    auto server = korrin::testing::startHostileServer("silent");
    RecordingDelegate asyncDelegate;
    WebSocket asyncSocket;
    ASSERT_TRUE(asyncSocket.init(asyncDelegate, local(server->port)));
    pumpFor(200ms);
    EXPECT_EQ(asyncSocket.getReadyState(), WebSocket::State::CONNECTING);
    asyncSocket.closeAsync();
    // A shorter limit than usual, because a close that waited for the server's answer would be the
    // very hang looked for here.
    EXPECT_TRUE(pumpUntil([&] { return asyncDelegate.saw("close"); }, 5s));

    RecordingDelegate blockingDelegate;
    WebSocket blockingSocket;
    ASSERT_TRUE(blockingSocket.init(blockingDelegate, local(server->port)));
    pumpFor(200ms);
    const auto start = std::chrono::steady_clock::now();
    blockingSocket.close();
    // The extra second allows for scheduling delays on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, WebSocket::kBlockingCloseTimeout + 1s);
    // Checked before any further pumping, so the event cannot have come from the queue.
    EXPECT_TRUE(blockingDelegate.saw("close")) << "the blocking close delivers onClose itself";
    EXPECT_EQ(blockingSocket.getReadyState(), WebSocket::State::CLOSED);
    pumpFor(200ms);
    // The pumping just before would run a close still waiting in the queue, which would make the
    // count two.
    EXPECT_EQ(std::count(blockingDelegate.events.begin(), blockingDelegate.events.end(), "close"), 1);
}

TEST_F(WebSocketTest, invalid_utf8_text_fails_the_connection_and_is_not_delivered) {
    auto server = korrin::testing::startHostileServer("badutf8");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "text:ok", "close"}));
    EXPECT_EQ(server->waitForLine("close"), "close code=1007 reason=invalid UTF-8");
}

TEST_F(WebSocketTest, a_ping_flood_is_answered_and_the_socket_stays_open) {
    auto server = korrin::testing::startHostileServer("pingflood");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    ASSERT_TRUE(pumpUntil([&] { return delegate.saw("text:done"); }));
    EXPECT_EQ(socket.getReadyState(), WebSocket::State::OPEN);
    socket.closeAsync(1000, "");
    const std::string pongs = server->waitForLine("pongs");
    // The number starts after the six characters of "pongs ". Only more than zero is asked for,
    // since pings that pile up need not each get a pong of their own.
    EXPECT_GT(std::atoi(pongs.c_str() + 6), 0) << pongs;
    ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
}

TEST_F(WebSocketTest, wss_verifies_the_server_against_the_ca_file) {
    korrin::testing::TempFolder folder;
    const std::string cert = folder.file("server.pem"), key = folder.file("server.key");
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=DNS:127.0.0.1,IP:127.0.0.1 -keyout '" + key +
                                "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto server = korrin::testing::startWsServer({"--tls", cert, key});
    const std::string url = "wss://127.0.0.1:" + std::to_string(server->port) + "/";

    RecordingDelegate trusted;
    WebSocket good;
    ASSERT_TRUE(openTo(good, trusted, url, nullptr, cert)) << "the CA file vouches for the server";
    good.send(std::string("over tls"));
    EXPECT_TRUE(pumpUntil([&] { return trusted.saw("text:over tls"); }));

    RecordingDelegate untrusted;
    WebSocket bad;
    // Same server and address as before, only without the CA file. init still returns true, since
    // the certificate is judged later, in the handshake.
    ASSERT_TRUE(bad.init(untrusted, url));
    ASSERT_TRUE(pumpUntil([&] { return untrusted.saw("close"); }));
    EXPECT_EQ(untrusted.events, (std::vector<std::string>{"error:1", "close"})) << "no CA file: the system store does not know it";
}

TEST_F(WebSocketTest, init_refuses_empty_urls_and_urls_with_spaces_or_control_characters) {
    // A line break would end the request line and begin a header of its own; \x7f is DEL, the one
    // ASCII control character above the space.
    for (const char* url : {"", "ws://host/a b", "ws://host/\r\nX-Evil: 1", "ws://host/\x7f"}) {
        RecordingDelegate delegate;
        WebSocket socket;
        EXPECT_FALSE(socket.init(delegate, url)) << url;
        EXPECT_FALSE(WebSocket::isServiceRunning()) << "nothing was started for " << url;
    }
}

TEST_F(WebSocketTest, the_service_thread_stops_with_the_last_socket_and_starts_again) {
    auto server = korrin::testing::startWsServer();
    {
        RecordingDelegate delegate;
        WebSocket first;
        ASSERT_TRUE(openTo(first, delegate, local(server->port)));
        EXPECT_TRUE(WebSocket::isServiceRunning());
    }
    // Nothing is pumped after the scope ends, so the thread must have stopped by the time the last
    // socket's destructor returns.
    EXPECT_FALSE(WebSocket::isServiceRunning());
    RecordingDelegate delegate;
    WebSocket second;
    ASSERT_TRUE(openTo(second, delegate, local(server->port)));
    // An echo shows that the restarted service carries messages, beyond opening a connection.
    second.send(std::string("again"));
    EXPECT_TRUE(pumpUntil([&] { return delegate.saw("text:again"); }));
}

TEST_F(WebSocketTest, no_event_reaches_the_delegate_of_a_destroyed_socket) {
    auto server = korrin::testing::startWsServer();
    RecordingDelegate keeper;
    WebSocket keepAlive;  // keeps the service thread running
    ASSERT_TRUE(openTo(keepAlive, keeper, local(server->port)));
    RecordingDelegate delegate;
    {
        WebSocket socket;
        ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
        socket.send(std::string("echo me"));
        // Sleeping without pumping is the point: the echo arrives but cannot be delivered before
        // the socket is destroyed.
        std::this_thread::sleep_for(200ms);  // the echo is queued for the main thread
    }
    // Runs what was left in the queue. The delegate is still alive, so a stray event would be
    // recorded and fail the comparison.
    pumpFor(300ms);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open"}));
}

TEST_F(WebSocketTest, close_all_connections_closes_every_open_socket) {
    auto server = korrin::testing::startWsServer();
    RecordingDelegate delegates[3];
    WebSocket sockets[3];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(openTo(sockets[i], delegates[i], local(server->port)));
    // Nothing is pumped between this call and the checks, so each delegate must have had its close
    // by the time it returns.
    WebSocket::closeAllConnections();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(delegates[i].events, (std::vector<std::string>{"open", "close"})) << i;
        EXPECT_EQ(sockets[i].getReadyState(), WebSocket::State::CLOSED);
    }
}

TEST_F(WebSocketTest, a_hundred_connect_close_cycles_keep_memory_flat) {
    auto server = korrin::testing::startWsServer({"--quiet"});
    RecordingDelegate keeper;
    WebSocket keepAlive;
    ASSERT_TRUE(openTo(keepAlive, keeper, local(server->port)));
    const std::vector<std::string> protocols = {"chat"};
    // An ASSERT inside the lambda leaves only the lambda, and needs it to return void; the loops
    // below carry on with the next cycle.
    auto cycle = [&] {
        RecordingDelegate delegate;
        WebSocket socket;
        ASSERT_TRUE(openTo(socket, delegate, local(server->port), &protocols));
        socket.closeAsync();
        ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); }));
    };
    // Twenty cycles first, so that caches and the allocator's pools have filled before the
    // baseline is taken.
    for (int i = 0; i < 20; ++i) cycle();
    const long before = residentKilobytes();
    for (int i = 0; i < 100; ++i) cycle();
    const long growth = residentKilobytes() - before;
    // 2048 KiB over 100 cycles is about 20 KiB each, so a small rise is tolerated but a buffer
    // lost per connection is not.
    EXPECT_LT(growth, 2048) << "resident memory grew by " << growth << " KiB over 100 cycles";
}

TEST_F(WebSocketTest, random_and_mutated_frames_from_a_hostile_server_end_in_one_close) {
    auto server = korrin::testing::startHostileServer("garbage", 20);
    for (int round = 0; round < 40; ++round) {
        RecordingDelegate delegate;
        WebSocket socket;
        // init instead of openTo, since a garbled connection may well end before it ever opens.
        ASSERT_TRUE(socket.init(delegate, local(server->port)));
        ASSERT_TRUE(pumpUntil([&] { return delegate.saw("close"); })) << "round " << round;
        pumpFor(20ms);
        // Only the closes are counted: which other events a round brings depends on its random
        // frames.
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "close"), 1) << "round " << round;
    }
}

}  // namespace

namespace {

// With the library's deflate extension active, the first plain frame after a
// compressed send came back hundreds of thousands of times a second.
TEST_F(WebSocketTest, plain_frames_from_a_server_that_accepts_deflate_arrive_once_each) {
    auto server = korrin::testing::startHostileServer("deflate-plain");
    RecordingDelegate delegate;
    WebSocket socket;
    ASSERT_TRUE(openTo(socket, delegate, local(server->port)));
    // The sends come first because the repeated delivery began after a compressed send.
    for (int i = 0; i < 3; ++i) socket.send(std::string("x"));
    ASSERT_TRUE(pumpUntil([&] { return delegate.events.size() >= 4; }));
    // Repeats would arrive within moments, so 300 ms is ample for them to spoil the exact list.
    pumpFor(300ms);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "text:plain", "text:plain", "text:plain"}));
}

}  // namespace
