// The Socket.IO client against npm socket.io 0.9.19 and 1.7.4 servers and a
// scripted mock on 127.0.0.1: namespaces on one connection, events both ways,
// server-side disconnects, heartbeats, and hostile handshakes and packets.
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

std::unique_ptr<PeerProcess> startServer(const std::string& family) {
    return std::make_unique<PeerProcess>(std::vector<std::string>{"node", peersDir() + "/sio_server.js", family});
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
    SIOClient* mainClient = connect(url(server->port), main);
    ASSERT_TRUE(pumpUntil([&] { return mainClient->isConnected(); }));
    SIOClient* chatClient = connect(url(server->port, "/chat"), chat);
    ASSERT_TRUE(pumpUntil([&] { return chatClient->isConnected(); })) << "joined over the open connection";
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
    SIOClient* mainClient = connect(url(server->port), main);
    ASSERT_TRUE(pumpUntil([&] { return mainClient->isConnected(); }));
    SIOClient* chatClient = connect(url(server->port, "/chat"), chat);
    ASSERT_TRUE(pumpUntil([&] { return chatClient->isConnected(); }));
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
    SIOClient* mainClient = connect(url(server->port), main);
    ASSERT_TRUE(pumpUntil([&] { return mainClient->isConnected(); }));
    SIOClient* chatClient = connect(url(server->port, "/chat"), chat);
    ASSERT_TRUE(pumpUntil([&] { return chatClient->isConnected(); }));
    server.reset();
    ASSERT_TRUE(pumpUntil([&] { return main.saw("close") && chat.saw("close"); }));
    pumpFor(200ms);
    EXPECT_EQ(std::count(main.events.begin(), main.events.end(), "close"), 1);
    EXPECT_FALSE(mainClient->isConnected());
    mainClient->emit("hi", "gone");
    EXPECT_EQ(main.events.back(), "error:Client not yet connected") << "the client no longer reaches its connection";
}

INSTANTIATE_TEST_SUITE_P(Families, SocketIOTest, ::testing::Values("0.9", "1.7"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "0.9" ? "v0_9" : "v1_7";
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
