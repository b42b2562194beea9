// The Socket.IO client against npm socket.io 0.9.19, 1.7.4 and 2.5.1 servers
// and a scripted mock on 127.0.0.1: namespaces on one connection, events both
// ways, acknowledgements asked for on either side, server-side disconnects,
// heartbeats, a server restart, and hostile handshakes and packets.
#include "network/SocketIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <thread>

#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/WebSocketTestPeers.h"

using korrin::network::SIOClient;
using korrin::network::SocketIO;
using korrin::testing::PeerProcess;
using namespace std::chrono_literals;

namespace {

std::string peersDir() { return std::string(KORRIN_TEST_DIR) + "/network/socketio_peers"; }

std::unique_ptr<PeerProcess> startServer(const std::string& family, int port = 0) {
    return std::make_unique<PeerProcess>(
        std::vector<std::string>{"node", peersDir() + "/sio_server.js", family, std::to_string(port)});
}

std::unique_ptr<PeerProcess> startMock(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"python3", peersDir() + "/sio_mock.py"});
    return std::make_unique<PeerProcess>(arguments);
}

// Records "name:data" for every event, "close" and "error:text".
class Recorder : public SocketIO::SIODelegate {
public:
    void onClose(SIOClient*) override { events.push_back("close"); }
    void onError(SIOClient*, const std::string& text) override { events.push_back("error:" + text); }
    void fireEventToScript(SIOClient*, const std::string& name, const std::string& data) override {
        events.push_back(name + ":" + data);
    }
    bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    std::vector<std::string> events;
};

class SocketIOTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        korrin::network::WebSocket::setScheduler(scheduler);
        korrin::network::HttpClient::setDefaultScheduler(scheduler);
    }
    void TearDown() override {
        for (SIOClient* client : clients) client->release();
        clients.clear();
        pumpFor(100ms);
        SocketIO::destroyInstance();
        pumpFor(100ms);
        korrin::network::HttpClient::setDefaultScheduler(nullptr);
        korrin::network::WebSocket::setScheduler(nullptr);
    }
    template <class Condition>
    bool pumpUntil(Condition condition, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            scheduler->update(0.005f);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void pumpFor(std::chrono::milliseconds duration) { pumpUntil([] { return false; }, duration); }
    // Every line the peer prints until one starts with `prefix` (that one last).
    std::vector<std::string> linesUntil(PeerProcess& peer, const std::string& prefix) {
        std::vector<std::string> lines;
        for (std::string line = peer.readLine(); !line.empty(); line = peer.readLine()) {
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0) break;
        }
        return lines;
    }
    // Pumps until the peer prints a line starting with `prefix`; the line, or "".
    std::string pumpForLine(PeerProcess& peer, const std::string& prefix) {
        std::string found;
        pumpUntil([&] {
            for (std::string line = peer.readLine(1ms); !line.empty(); line = peer.readLine(1ms)) {
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    SIOClient* connect(const std::string& url, Recorder& recorder) {
        SIOClient* client = SocketIO::connect(url, recorder);
        clients.push_back(client);
        return client;
    }
    static std::string url(int port, const std::string& path = "") {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // The default namespace, then "/chat" joined over its open connection.
    std::pair<SIOClient*, SIOClient*> connectMainAndChat(int port, Recorder& main, Recorder& chat) {
        SIOClient* mainClient = connect(url(port), main);
        if (!pumpUntil([&] { return mainClient->isConnected(); })) return {};
        SIOClient* chatClient = connect(url(port, "/chat"), chat);
        if (!pumpUntil([&] { return chatClient->isConnected(); })) return {};
        return {mainClient, chatClient};
    }

    // Delegates outlive their clients: the fixture releases the clients first.
    Recorder& newRecorder() { return recorders.emplace_back(); }

    std::shared_ptr<korrin::Scheduler> scheduler = std::make_shared<korrin::Scheduler>();
    std::list<Recorder> recorders;
    std::vector<SIOClient*> clients;
};

TEST_P(SocketIOTest, namespaces_share_one_connection_and_events_go_both_ways) {
    auto server = startServer(GetParam());
    ASSERT_NE(server->port, 0);
    Recorder& main = newRecorder();
    Recorder& chat = newRecorder();
    const auto [mainClient, chatClient] = connectMainAndChat(server->port, main, chat);
    ASSERT_TRUE(mainClient && chatClient) << "joined over the open connection";
    EXPECT_EQ(server->waitForLine("connect /chat"), "connect /chat");

    mainClient->emit("hi", "plain \"quoted\"");
    chatClient->emit("hi", "x");
    ASSERT_TRUE(pumpUntil([&] { return main.events.size() >= 2 && chat.events.size() >= 2; }));
    EXPECT_EQ(main.events.back(), R"(echo:"plain \"quoted\"")");
    EXPECT_EQ(chat.events.back(), R"(echo:"x")");
    EXPECT_EQ(server->waitForLine("event /chat hi"), R"(event /chat hi ["x"])");

    mainClient->send("note");
    EXPECT_NE(server->waitForLine("event / message").find("note"), std::string::npos);
}

TEST_P(SocketIOTest, emit_before_the_namespace_is_confirmed_reports_and_sends_nothing) {
    auto server = startServer(GetParam());
    Recorder& recorder = newRecorder();
    SIOClient* client = connect(url(server->port, "/chat"), recorder);
    client->emit("hi", "early");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"error:Client not yet connected"}));
    ASSERT_TRUE(pumpUntil([&] { return client->isConnected(); }));
    client->emit("hi", "late");
    EXPECT_EQ(server->waitForLine("event /chat hi"), R"(event /chat hi ["late"])") << "the early emit never left";
}

TEST_P(SocketIOTest, a_server_side_namespace_disconnect_reaches_its_client) {
    auto server = startServer(GetParam());
    Recorder& main = newRecorder();
    Recorder& chat = newRecorder();
    const auto [mainClient, chatClient] = connectMainAndChat(server->port, main, chat);
    ASSERT_TRUE(mainClient && chatClient) << "joined over the open connection";
    chatClient->emit("bye", "");
    ASSERT_TRUE(pumpUntil([&] { return !chatClient->isConnected(); }));
    // 0.9.x writes no data field: its reader hands the namespace over as the payload.
    const std::string expected = std::string(GetParam()) == "0.9" ? "disconnect:/chat" : "disconnect:";
    EXPECT_EQ(chat.events.back(), expected) << testing::PrintToString(chat.events);
    mainClient->emit("hi", "still here");
    EXPECT_TRUE(pumpUntil([&] { return main.saw(R"(echo:"still here")"); }));
}

TEST_P(SocketIOTest, heartbeats_keep_the_connection_past_the_server_ping_timeout) {
    auto server = startServer(GetParam());
    Recorder& recorder = newRecorder();
    SIOClient* client = connect(url(server->port), recorder);
    ASSERT_TRUE(pumpUntil([&] { return client->isConnected(); }));
    pumpFor(5s);  // the servers give up after 3 to 4 s without a heartbeat
    EXPECT_TRUE(client->isConnected());
    client->emit("hi", "alive");
    EXPECT_TRUE(pumpUntil([&] { return recorder.saw(R"(echo:"alive")"); }));
}

TEST_P(SocketIOTest, a_server_that_goes_away_closes_every_client_once) {
    auto server = startServer(GetParam());
    Recorder& main = newRecorder();
    Recorder& chat = newRecorder();
    const auto [mainClient, chatClient] = connectMainAndChat(server->port, main, chat);
    ASSERT_TRUE(mainClient && chatClient) << "joined over the open connection";
    server.reset();
    ASSERT_TRUE(pumpUntil([&] { return main.saw("close") && chat.saw("close"); }));
    pumpFor(200ms);
    EXPECT_EQ(std::count(main.events.begin(), main.events.end(), "close"), 1);
    EXPECT_FALSE(mainClient->isConnected());
    mainClient->emit("hi", "gone");
    EXPECT_EQ(main.events.back(), "error:Client not yet connected") << "the client no longer reaches its connection";
}

// The client sends no acknowledgements: an event the server wants
// acknowledged arrives once, like any other, and the server never hears back.
TEST_P(SocketIOTest, events_the_server_wants_acknowledged_arrive_once_and_stay_unacknowledged) {
    auto server = startServer(GetParam());
    Recorder& main = newRecorder();
    Recorder& chat = newRecorder();
    const auto [mainClient, chatClient] = connectMainAndChat(server->port, main, chat);
    ASSERT_TRUE(mainClient && chatClient) << "joined over the open connection";
    mainClient->emit("hiack", "m");
    chatClient->emit("hiack", "c");
    ASSERT_TRUE(pumpUntil([&] { return main.saw(R"(echo:"m")") && chat.saw(R"(echo:"c")"); }));
    mainClient->emit("hi", "after");
    ASSERT_TRUE(pumpUntil([&] { return main.saw(R"(echo:"after")"); }));
    EXPECT_EQ(std::count(main.events.begin(), main.events.end(), R"(echo:"m")"), 1);
    EXPECT_EQ(std::count(chat.events.begin(), chat.events.end(), R"(echo:"c")"), 1);
    EXPECT_EQ(chat.events.size(), 2u) << "connect and the event, nothing else: " << testing::PrintToString(chat.events);
    for (const std::string& line : linesUntil(*server, "event / hi ")) {
        EXPECT_EQ(line.find("ack called"), std::string::npos) << line;
    }
}

TEST_P(SocketIOTest, an_emit_reaches_a_server_handler_that_takes_an_acknowledgement) {
    auto server = startServer(GetParam());
    Recorder& chat = newRecorder();
    SIOClient* chatClient = connect(url(server->port, "/chat"), chat);
    ASSERT_TRUE(pumpUntil([&] { return chatClient->isConnected(); }));
    chatClient->emit("withack", "x");
    EXPECT_EQ(server->waitForLine("event /chat withack"), R"(event /chat withack ["x"])");
    EXPECT_EQ(server->readLine(), "callback /chat undefined") << "the client asks for no acknowledgement";
    chatClient->emit("hi", "still served");
    EXPECT_TRUE(pumpUntil([&] { return chat.saw(R"(echo:"still served")"); }));
}

// A stalled main thread sends no heartbeats: the server gives up on the
// connection after its time-out, and the clients learn of it once they run.
TEST_P(SocketIOTest, a_server_closes_a_connection_whose_heartbeats_stopped) {
    auto server = startServer(GetParam());
    Recorder& main = newRecorder();
    Recorder& chat = newRecorder();
    const auto [mainClient, chatClient] = connectMainAndChat(server->port, main, chat);
    ASSERT_TRUE(mainClient && chatClient) << "joined over the open connection";
    std::this_thread::sleep_for(6s);  // the servers give up after 3 to 4 s without a heartbeat
    EXPECT_NE(server->waitForLine("disconnect /"), "");
    ASSERT_TRUE(pumpUntil([&] { return main.saw("close") && chat.saw("close"); }));
    EXPECT_FALSE(mainClient->isConnected());
    EXPECT_FALSE(chatClient->isConnected());
}

// The client does not reconnect by itself; a game that connects again after
// the close reaches the restarted server over a new connection.
TEST_P(SocketIOTest, after_a_server_restart_connecting_again_reaches_the_new_server) {
    auto server = startServer(GetParam());
    const int port = server->port;
    Recorder& before = newRecorder();
    SIOClient* first = connect(url(port, "/chat"), before);
    ASSERT_TRUE(pumpUntil([&] { return first->isConnected(); }));
    server.reset();
    ASSERT_TRUE(pumpUntil([&] { return before.saw("close"); }));
    server = startServer(GetParam(), port);
    ASSERT_EQ(server->port, port);
    Recorder& after = newRecorder();
    SIOClient* second = connect(url(port, "/chat"), after);
    ASSERT_TRUE(pumpUntil([&] { return second->isConnected(); })) << testing::PrintToString(after.events);
    second->emit("hi", "again");
    EXPECT_TRUE(pumpUntil([&] { return after.saw(R"(echo:"again")"); }));
    EXPECT_EQ(std::count(before.events.begin(), before.events.end(), "close"), 1) << "the old client heard nothing more";
}

INSTANTIATE_TEST_SUITE_P(Families, SocketIOTest, ::testing::Values("0.9", "1.7", "2.5"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return "v" + std::string(info.param).replace(1, 1, "_");
                         });

class SocketIOHostileTest : public SocketIOTest {};

TEST_F(SocketIOHostileTest, a_failed_or_malformed_handshake_gives_error_then_close) {
    struct Case { std::vector<std::string> mock; const char* error; };
    const Case cases[] = {
        {{"status", "404"}, "error:"},
        {{"reply", ""}, "error:Invalid handshake reply"},
        {{"reply", "no colon here"}, "error:Invalid handshake reply"},
        {{"reply", "sid:"}, "error:Invalid handshake reply"},
        {{"reply", "sid:15:x"}, "error:Invalid handshake reply"},
        {{"reply", "97:0{\"sid\":\"abc\""}, "error:Invalid handshake reply"},
        {{"reply", "0{\"upgrades\":[],\"pingTimeout\":1}"}, "error:Invalid handshake reply"},
        {{"reply", "0{\"sid\":\"\",\"pingInterval\":1000}"}, "error:Invalid handshake reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mock.back());
        auto mock = startMock(c.mock);
        Recorder& main = newRecorder();
        Recorder& chat = newRecorder();
        connect(url(mock->port), main);
        connect(url(mock->port, "/chat"), chat);  // a second connection: the first is not open yet
        ASSERT_TRUE(pumpUntil([&] { return main.saw("close") && chat.saw("close"); }));
        EXPECT_EQ(main.events, (std::vector<std::string>{c.error, "close"}));
    }
}

TEST_F(SocketIOHostileTest, handshakes_in_another_key_order_or_with_two_upgrades_are_read) {
    const char* replies[] = {
        "0{\"pingInterval\":25000,\"upgrades\":[\"websocket\",\"polling\"],\"sid\":\"s1\",\"pingTimeout\":5}",
        "97:0{\"sid\":\"s2\",\"upgrades\":[\"websocket\",\"polling\"],\"pingInterval\":25000}2:40",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        auto mock = startMock({"reply", reply});
        Recorder& recorder = newRecorder();
        connect(url(mock->port), recorder);
        const std::string upgrade = pumpForLine(*mock, "request /socket.io/1/websocket/");
        EXPECT_NE(upgrade.find("transport=websocket&sid=s"), std::string::npos) << upgrade;
    }
}

// 2.x servers confirm the default namespace inside the handshake reply, after
// the open packet; frame lengths count UTF-16 units, as the servers' strings do.
TEST_F(SocketIOHostileTest, packets_after_the_open_packet_of_the_handshake_are_read_once_open) {
    // 71 characters, 72 UTF-16 units (the last one a surrogate pair), 75 bytes.
    const std::string open =
        "0{\"sid\":\"s3\",\"upgrades\":[\"websocket\"],\"pingInterval\":25000,\"name\":\"\xc3\xa9\xf0\x9f\x98\x80\"}";
    struct Case { std::string reply; std::vector<std::string> events; };
    const Case cases[] = {
        {"72:" + open + "2:40", {"connect:", "done:"}},
        {"71:" + open + "2:40", {"done:"}},  // ends inside a character: nothing after it is read
        {"999:" + open + "2:40", {"done:"}},
        {open + "2:40", {"done:"}},          // not framed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        auto mock = startMock({"reply", c.reply});
        Recorder& recorder = newRecorder();
        connect(url(mock->port), recorder);
        ASSERT_TRUE(pumpUntil([&] { return recorder.saw("done:"); }));
        EXPECT_EQ(recorder.events, c.events);
    }
}

TEST_F(SocketIOHostileTest, malformed_packets_are_ignored_and_later_ones_still_read) {
    auto mock = startMock({"packets", "40", "5:::x:,", "42[", "42/chat", "42/chat,", "45-[\"bin\",{\"_placeholder\":true}]",
                           "43", "4", "42\"\"", "", "40/nowhere", "42[\"ok\",\"fine\"]"});
    Recorder& recorder = newRecorder();
    SIOClient* client = connect(url(mock->port), recorder);
    ASSERT_TRUE(pumpUntil([&] { return recorder.saw("done:"); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"connect:", R"(ok:"fine")", "done:"}));
    EXPECT_TRUE(client->isConnected());
}

}  // namespace

namespace {

// The CA file of one server used to become the process-wide trust of every
// HTTPS request; it now rides on that server's handshake only.
TEST_F(SocketIOHostileTest, a_servers_ca_file_does_not_become_the_http_clients_trust) {
    auto mock = startMock({"status", "404"});
    Recorder& recorder = newRecorder();
    clients.push_back(SocketIO::connect("https://127.0.0.1:" + std::to_string(mock->port), recorder,
                                        std::string(KORRIN_TEST_DIR) + "/network/no-such-ca.pem"));
    ASSERT_TRUE(pumpUntil([&] { return recorder.saw("close"); })) << "a plain server fails the TLS handshake";
    EXPECT_EQ(recorder.events.front().rfind("error:", 0), 0u);
    EXPECT_EQ(korrin::network::HttpClient::getInstance()->getSSLVerification(), "");
}

}  // namespace
