// The WebSocket client against the npm ws server on 127.0.0.1, with
// permessage-deflate off and on (the second argument of each row): round-trip
// latency and messages per second for 1 KiB and 64 KiB binary messages, each
// beside the npm ws client on the same server in the same run with the same
// extension setting (its time is reported as the manual time of the "NodeWs"
// rows); and the process CPU time over 10 s with one idle open socket, beside
// the same 10 s with no socket at all.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "NodePeerClient.h"
#include "base/Scheduler.h"
#include "network/WebSocket.h"

#define KORRIN_TEST_DIR KORRIN_SOURCE_DIR "/tests"
#include "tests/network/WebSocketTestPeers.h"

namespace {

using korrin::network::WebSocket;

constexpr int kBurst = 100;  // messages in flight in the throughput rows

// One server that refuses deflate, one that accepts it (threshold 0: every
// message compressed both ways).
korrin::testing::PeerProcess& server(bool deflate) {
    static std::unique_ptr<korrin::testing::PeerProcess> plain =
        korrin::testing::startWsServer({"--no-deflate", "--quiet"});
    static std::unique_ptr<korrin::testing::PeerProcess> deflating = korrin::testing::startWsServer({"--quiet"});
    return deflate ? *deflating : *plain;
}

std::string serverUrl(bool deflate) { return "ws://127.0.0.1:" + std::to_string(server(deflate).port) + "/"; }

class CountingDelegate : public WebSocket::Delegate {
public:
    void onOpen(WebSocket*) override { open = true; }
    void onMessage(WebSocket*, const WebSocket::Data&) override { ++received; }
    void onClose(WebSocket*) override { closed = true; }
    void onError(WebSocket*, const WebSocket::ErrorCode&) override {}
    bool open = false, closed = false;
    long received = 0;
};

// One open engine socket and the scheduler that plays the main thread.
struct Connection {
    std::shared_ptr<korrin::Scheduler> scheduler = std::make_shared<korrin::Scheduler>();
    CountingDelegate delegate;
    WebSocket socket;

    explicit Connection(bool deflate = false) {
        WebSocket::setScheduler(scheduler);
        socket.init(delegate, serverUrl(deflate));
        pumpUntil([this] { return delegate.open || delegate.closed; });
    }
    ~Connection() {
        socket.closeAsync();
        pumpUntil([this] { return delegate.closed; });
        WebSocket::setScheduler(nullptr);
    }
    template <class Condition>
    void pumpUntil(Condition condition) {
        while (!condition()) {
            scheduler->update(0.0f);
            std::this_thread::yield();
        }
    }
};

void BM_EngineRoundTrip(benchmark::State& state) {
    Connection connection(state.range(1) != 0);
    std::vector<unsigned char> payload(size_t(state.range(0)), 7);
    for (auto _ : state) {
        const long before = connection.delegate.received;
        connection.socket.send(payload.data(), unsigned(payload.size()));
        connection.pumpUntil([&] { return connection.delegate.received > before; });
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EngineThroughput(benchmark::State& state) {
    Connection connection(state.range(1) != 0);
    std::vector<unsigned char> payload(size_t(state.range(0)), 7);
    for (auto _ : state) {
        const long target = connection.delegate.received + kBurst;
        for (int i = 0; i < kBurst; ++i) connection.socket.send(payload.data(), unsigned(payload.size()));
        connection.pumpUntil([&] { return connection.delegate.received >= target; });
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Runs the npm ws client for `count` messages; seconds per message (0 when it failed).
double nodeSecondsPerMessage(const char* mode, int64_t size, int count, bool deflate) {
    const std::string command = "node '" + korrin::testing::websocketPeersDir() + "/bench_client.js' '" +
                                serverUrl(deflate) + "' " + mode + " " + std::to_string(size) + " " +
                                std::to_string(count) + (deflate ? " deflate" : "");
    return korrin::bench::nodeClientSeconds(command) / count;
}

void BM_NodeWsRoundTrip(benchmark::State& state) {
    const double perMessage = nodeSecondsPerMessage("roundtrip", state.range(0), 2000, state.range(1) != 0);
    if (perMessage <= 0) state.SkipWithError("the npm ws client did not run");
    for (auto _ : state) state.SetIterationTime(perMessage);
    state.SetItemsProcessed(state.iterations());
}

void BM_NodeWsThroughput(benchmark::State& state) {
    const double perMessage = nodeSecondsPerMessage("throughput", state.range(0), 20 * kBurst, state.range(1) != 0);
    if (perMessage <= 0) state.SkipWithError("the npm ws client did not run");
    for (auto _ : state) state.SetIterationTime(perMessage * kBurst);
    state.SetItemsProcessed(state.iterations() * kBurst);
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Ten seconds of a 60 Hz main loop; the process's CPU seconds in them.
double idleCpuSeconds(korrin::Scheduler& scheduler) {
    const double start = processCpuSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        scheduler.update(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return processCpuSeconds() - start;
}

void BM_IdleOpenSocketCpu(benchmark::State& state) {
    Connection connection;
    for (auto _ : state) state.counters["cpu_seconds"] = idleCpuSeconds(*connection.scheduler);
}

void BM_IdleNoSocketCpu(benchmark::State& state) {
    korrin::Scheduler scheduler;
    for (auto _ : state) state.counters["cpu_seconds"] = idleCpuSeconds(scheduler);
}

}  // namespace

BENCHMARK(BM_EngineRoundTrip)->ArgsProduct({{1024, 65536}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NodeWsRoundTrip)->ArgsProduct({{1024, 65536}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineThroughput)->ArgsProduct({{1024, 65536}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeWsThroughput)->ArgsProduct({{1024, 65536}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleOpenSocketCpu)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleNoSocketCpu)->Iterations(1)->Unit(benchmark::kSecond);
