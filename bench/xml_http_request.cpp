// XMLHttpRequest throughput and hand-off latency against a local nginx.
//
// Each runs twice: from a script through the script class (BM_Script*), and
// on the native object alone, which shows what the binding adds.
// - BM_XhrSmallGets: 1,000 GETs of a 3-byte file through XMLHttpRequest,
//   at most 50 in flight, the test thread pumping the scheduler as the run
//   loop does; beside it BM_CurlParallelSmallGets, the curl tool fetching
//   the same 1,000 URLs with --parallel-max 50 from the same server in the
//   same run. items_per_second is requests per second.
// - BM_LastByteToOnload: from the moment a local server has written the
//   last byte of a response to the moment onload runs on the main thread
//   (thread hand-off, scheduler queue, header parsing, events). The pump
//   here spins; in the player a frame boundary (up to 1/60 s) comes on top.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/AutoreleasePool.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_xmlhttprequest.h"
#include "network/XMLHttpRequest.h"
#include "tests/network/HttpTestPeers.h"

using korrin::network::XMLHttpRequest;
using Clock = std::chrono::steady_clock;

namespace {

// BM_CurlParallelSmallGets gets both numbers too, as its request count and its --parallel-max, so
// the rows stay comparable when either one is changed.
constexpr int kRequests = 1000;
constexpr int kInFlight = 50;

// The lambda runs on the first call and later calls return the same peer. A server that does not
// start aborts the process, since the small-file rows would have nothing to measure. The peer is
// held by a plain pointer, so no static destructor runs for it at exit.
korrin::testing::NginxPeer& nginx() {
    static korrin::testing::NginxPeer* peer = [] {
        auto* started = new korrin::testing::NginxPeer();
        if (!started->start()) std::abort();
        return started;
    }();
    return *peer;
}

// The short sleep gives the transfer threads processor time between pumps. Its 20 microseconds are
// part of the measured wall time. The two latency benchmarks call loop.pump() directly instead, as
// a sleep would be added to the very interval they measure.
void pumpOnce(korrin::testing::MainThreadLoop& loop) {
    loop.pump();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void BM_XhrSmallGets(benchmark::State& state) {
    korrin::testing::MainThreadLoop loop;
    const std::string url = nginx().url("/hello.txt");
    for (auto _ : state) {
        // The counters live outside the inner loop because the onLoadEnd lambdas write to them by
        // reference. The loop ends when finished reaches kRequests, so no lambda of this iteration
        // is still due when they go out of scope.
        int started = 0, finished = 0, failed = 0;
        while (finished < kRequests) {
            // Tops the window up to kInFlight. With 120 started and 75 finished, 45 are in flight
            // and five more are sent before the next pump.
            while (started < kRequests && started - finished < kInFlight) {
                XMLHttpRequest* xhr = new XMLHttpRequest();
                xhr->onLoadEnd = [xhr, &finished, &failed] {
                    if (xhr->getStatus() != 200) ++failed;
                    ++finished;
                    // Hands the creation reference to the pool instead of releasing it here,
                    // because this lambda is stored in the object it would destroy. The clear()
                    // after pumpOnce drops the reference once the callback has returned.
                    xhr->autorelease();
                };
                xhr->open("GET", url);
                xhr->send();
                ++started;
            }
            pumpOnce(loop);
            korrin::PoolManager::getInstance()->getCurrentPool()->clear();
        }
        if (failed) state.SkipWithError("a request failed");
    }
    // The count covers whole batches. UseRealTime makes the rate use wall time, which matters
    // because transfers run outside the benchmark thread.
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_XhrSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlParallelSmallGets(benchmark::State& state) {
    // The process id keeps two benchmark runs at the same time from writing one file.
    const std::string config = "/tmp/korrin-bench-curl-" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(config);
        // An output line goes with each url line, so every body lands in /dev/null and none in the
        // terminal. The file is written before the timed loop and reused by its iterations.
        for (int i = 0; i < kRequests; ++i) out << "url = \"" << nginx().url("/hello.txt") << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string command = "curl --silent --no-progress-meter --fail --parallel --parallel-max " + std::to_string(kInFlight)
                                + " --config " + config;
    // Each iteration includes starting a shell and the curl process. That work happens in child
    // processes, so wall time is the meaningful figure here.
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
    std::remove(config.c_str());
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_CurlParallelSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Answers each connection with one small response and notes when its last
// byte went out.
class StampingServer {
public:
    // The address is zero-filled, so bind asks for port 0 and the kernel picks a free one.
    // getsockname reads that port back for url(). The worker starts last, when the listener is
    // ready to accept.
    StampingServer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 16);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }
    ~StampingServer() {
        // The flag has to be set before the wake-up connection. serve() then returns from accept,
        // sees stopping, skips recv and leaves its loop; in the other order it could go back to a
        // blocking accept and join would hang. The listener is closed after the join because the
        // worker uses it until then.
        stopping = true;
        korrin::testing::canConnect(port);  // wakes accept
        worker.join();
        close(listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    Clock::time_point lastByteSent() const { return Clock::time_point(Clock::duration(lastByte.load())); }

private:
    void serve() {
        static const char kResponse[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
        while (!stopping) {
            int connection = accept(listener, nullptr, nullptr);
            if (connection < 0) continue;
            char request[4096];
            if (!stopping && recv(connection, request, sizeof request, 0) > 0) {
                // The length leaves out the terminating zero of the array, so the body is exactly
                // the two bytes that Content-Length announces. MSG_NOSIGNAL turns a closed peer
                // into an error return instead of a SIGPIPE that would end the process.
                send(connection, kResponse, sizeof kResponse - 1, MSG_NOSIGNAL);
                // Taken once send has returned, which means the bytes are with the kernel, not
                // that the client has read them. The time is kept as a raw tick count so that it
                // fits an atomic shared with the main thread.
                lastByte = Clock::now().time_since_epoch().count();
            }
            close(connection);
        }
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<Clock::rep> lastByte{0};
    std::thread worker;
};

void BM_LastByteToOnload(benchmark::State& state) {
    korrin::testing::MainThreadLoop loop;
    StampingServer server;
    double totalMicroseconds = 0;
    for (auto _ : state) {
        XMLHttpRequest* xhr = new XMLHttpRequest();
        // The zero time point means "not loaded yet"; the pump loop below spins until onLoad
        // replaces it.
        Clock::time_point loaded{};
        xhr->onLoad = [&loaded] { loaded = Clock::now(); };
        xhr->open("GET", server.url());
        xhr->send();
        while (loaded == Clock::time_point{}) loop.pump();
        totalMicroseconds += std::chrono::duration<double, std::micro>(loaded - server.lastByteSent()).count();
        // The wait comes before the release and before the next request, so one iteration's
        // transfer does not run into the next one's measurement.
        korrin::testing::waitForTransferThreads();
        xhr->release();
    }
    // The mean of the hand-off alone. The benchmark's own time column covers the whole iteration,
    // with connecting, sending and the wait for the transfer threads.
    state.counters["lastByteToOnload_us"] = totalMicroseconds / double(state.iterations());
}
BENCHMARK(BM_LastByteToOnload)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

// One script engine for the script benchmarks, with the class registered.
se::ScriptEngine* scriptEngine() {
    // Initialised on the first call, with the XMLHttpRequest binding registered once. The
    // HandleScope is needed because the registration works with V8 handles outside a running
    // script.
    static se::ScriptEngine* engine = [] {
        se::ScriptEngine* started = se::ScriptEngine::getInstance();
        if (!started->init()) std::abort();
        v8::HandleScope scope(started->getIsolate());
        js_register_module_xmlhttprequest(started->getGlobalObject());
        return started;
    }();
    return engine;
}

// Evaluates code and returns its result as text, so callers compare strings: a finished batch
// shows as "1000", not as a number.
std::string scriptText(const std::string& code) {
    v8::HandleScope scope(scriptEngine()->getIsolate());
    se::Value result;
    scriptEngine()->evalString(code.c_str(), -1, &result);
    return result.toStringAnyType();
}

void BM_ScriptXhrSmallGets(benchmark::State& state) {
    korrin::testing::MainThreadLoop loop;
    // finished and failed are put on globalThis so that later, separate evaluations can read them,
    // while started stays private to one batch() call. Each onloadend calls launch() again, which
    // refills the window from within the script.
    scriptText("var URL = '" + nginx().url("/hello.txt") + "';"
               "function batch(total, inFlight) {"
               "  var started = 0; globalThis.finished = 0; globalThis.failed = 0;"
               "  function launch() {"
               "    while (started < total && started - finished < inFlight) {"
               "      var x = new XMLHttpRequest();"
               "      x.onloadend = function () { if (this.status !== 200) ++failed; ++finished; launch(); };"
               "      x.open('GET', URL); x.send(); ++started;"
               "    }"
               "  }"
               "  launch();"
               "}");
    for (auto _ : state) {
        scriptText("batch(" + std::to_string(kRequests) + ", " + std::to_string(kInFlight) + ")");
        // Progress is read by evaluating "finished" after each pump, so this small script call is
        // part of the measured time.
        const std::string done = std::to_string(kRequests);
        while (scriptText("finished") != done) pumpOnce(loop);
        if (scriptText("failed") != "0") state.SkipWithError("a request failed");
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_ScriptXhrSmallGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A V8 callback is a plain function and cannot capture a local variable, so the time stamp has to
// live at namespace scope. It is reset to zero before each request.
Clock::time_point scriptLoadedAt;
void stampLoad(const v8::FunctionCallbackInfo<v8::Value>&) { scriptLoadedAt = Clock::now(); }

void BM_ScriptLastByteToOnload(benchmark::State& state) {
    korrin::testing::MainThreadLoop loop;
    StampingServer server;
    {
        v8::HandleScope scope(scriptEngine()->getIsolate());
        scriptEngine()->getGlobalObject()->defineFunction("stampLoad", stampLoad);
    }
    const std::string send = "var x = new XMLHttpRequest(); x.onload = stampLoad; x.open('GET', '" + server.url()
                             + "'); x.send();";
    double totalMicroseconds = 0;
    for (auto _ : state) {
        scriptLoadedAt = Clock::time_point{};
        scriptText(send);
        while (scriptLoadedAt == Clock::time_point{}) loop.pump();
        totalMicroseconds += std::chrono::duration<double, std::micro>(scriptLoadedAt - server.lastByteSent()).count();
        korrin::testing::waitForTransferThreads();
    }
    state.counters["lastByteToOnload_us"] = totalMicroseconds / double(state.iterations());
}
BENCHMARK(BM_ScriptLastByteToOnload)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

}  // namespace
