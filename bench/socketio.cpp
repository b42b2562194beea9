// The Socket.IO client against npm socket.io servers on 127.0.0.1: events per
// second for a 100-byte event ("hi", answered by the server's "echo"), 100 in
// flight at a time, beside the npm socket.io-client of the same version on the
// same server in the same run (its time is the manual time of the
// "NodeClient" rows). Rows "v:17" run against socket.io 1.7.4 and its client
// 1.7.4, rows "v:25" against socket.io 2.5.1 and its client 2.5.0. Rates are
// by wall-clock time in both rows.
//
// The benchmark process plays the game's main thread: one scheduler for the
// whole run receives the HTTP client's and the WebSocket's calls and is
// pumped while waiting. It is set before the first request, because the HTTP
// client keeps the scheduler it found when it was created.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "NodePeerClient.h"
#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/SocketIO.h"

#define KORRIN_TEST_DIR KORRIN_SOURCE_DIR "/tests"
#include "tests/network/WebSocketTestPeers.h"

namespace {

using korrin::network::SIOClient;
using korrin::network::SocketIO;

constexpr int kBurst = 100;        // events in flight
constexpr size_t kEventBytes = 100;

std::string peersDir() { return std::string(KORRIN_TEST_DIR) + "/network/socketio_peers"; }

// "1.7" or "2.5" for the row's argument 17 or 25.
std::string familyOf(const benchmark::State& state) { return state.range(0) == 25 ? "2.5" : "1.7"; }

// One server per family for the whole run.
std::string serverUrl(const std::string& family) {
    static std::map<std::string, std::unique_ptr<korrin::testing::PeerProcess>> servers;
    std::unique_ptr<korrin::testing::PeerProcess>& process = servers[family];
    if (!process) {
        process = std::make_unique<korrin::testing::PeerProcess>(
            std::vector<std::string>{"node", peersDir() + "/sio_server.js", family, "0", "--quiet"});
    }
    return "http://127.0.0.1:" + std::to_string(process->port);
}

const std::shared_ptr<korrin::Scheduler>& mainThread() {
    static const std::shared_ptr<korrin::Scheduler> scheduler = [] {
        auto made = std::make_shared<korrin::Scheduler>();
        korrin::network::WebSocket::setScheduler(made);
        korrin::network::HttpClient::setDefaultScheduler(made);
        return made;
    }();
    return scheduler;
}

template <class Condition>
bool pumpUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        mainThread()->update(0.0f);
        std::this_thread::yield();
    }
    return true;
}

class CountingDelegate : public SocketIO::SIODelegate {
public:
    void onClose(SIOClient*) override { closed = true; }
    void onError(SIOClient*, const std::string&) override { failed = true; }
    void fireEventToScript(SIOClient*, const std::string& name, const std::string&) override {
        if (name == "echo") ++echoes;
    }
    bool closed = false, failed = false;
    long echoes = 0;
};

void BM_EngineEvents(benchmark::State& state) {
    mainThread();
    CountingDelegate delegate;
    SIOClient* client = SocketIO::connect(serverUrl(familyOf(state)), delegate);
    if (!pumpUntil([&] { return client->isConnected() || delegate.closed; }) || !client->isConnected()) {
        state.SkipWithError("the engine client did not connect");
    } else {
        const std::string payload(kEventBytes, 'x');
        for (auto _ : state) {
            const long target = delegate.echoes + kBurst;
            for (int i = 0; i < kBurst; ++i) client->emit("hi", payload);
            if (!pumpUntil([&] { return delegate.echoes >= target || delegate.closed; }) || delegate.closed) {
                state.SkipWithError("the echoes stopped");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * kBurst);
        client->disconnect();
        pumpUntil([&] { return delegate.closed; });
    }
    client->release();
}

// Runs the npm client for `count` events; seconds per event (0 when it failed).
double nodeSecondsPerEvent(const std::string& family, int count) {
    const std::string command = "node '" + peersDir() + "/bench_client.js' '" + serverUrl(family) + "' " + family +
                                " " + std::to_string(count) + " " + std::to_string(kBurst) + " " +
                                std::to_string(kEventBytes);
    return korrin::bench::nodeClientSeconds(command) / count;
}

void BM_NodeClientEvents(benchmark::State& state) {
    const double perEvent = nodeSecondsPerEvent(familyOf(state), 200 * kBurst);
    if (perEvent <= 0) state.SkipWithError("the npm socket.io-client did not run");
    for (auto _ : state) state.SetIterationTime(perEvent * kBurst);
    state.SetItemsProcessed(state.iterations() * kBurst);
}

}  // namespace

BENCHMARK(BM_EngineEvents)->ArgName("v")->Arg(17)->Arg(25)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeClientEvents)->ArgName("v")->Arg(17)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond);
