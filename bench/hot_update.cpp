// Hot update against nginx on 127.0.0.1: a batch of small files and a few
// large ones through the updater, beside `curl --parallel` fetching the same
// files in the same run (the updater's goal is at least half of curl's
// throughput), with the main thread's CPU time per update and its longest
// frame (one scheduler update: what a game's frame would stall by); and
// manifest parse + diff for 20,000 assets beside a bare RapidJSON parse of
// the same text.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/AsyncTaskPool.h"
#include "base/FileUtils.h"
#include "base/Scheduler.h"
#include "base/md5.h"
#include "extension/AssetsManagerEx.h"
#include "extension/Manifest.h"
#include "tests/network/HttpTestPeers.h"

namespace {

using korrin::extension::AssetsManagerEx;
using korrin::extension::EventAssetsManagerEx;
using korrin::extension::Manifest;

// Builds version 1 and version 2 manifests over one generated file set and measures how long it
// takes to get from the first to the second. Served publishes the files through nginx and holds
// both manifest texts; updateThroughManager and curlParallel each make their own Served, so setup
// stays outside the timed loops. The updater side spins the scheduler on the calling thread until
// an event sets a flag, while the curl side waits for a child process. The two manifest benchmarks
// need no server: they generate the texts and only parse or compare them in memory.
std::string manifestText(const std::string& version, const std::string& base, int files, size_t bytes) {
    std::string text = "{\"version\":\"" + version + "\",\"packageUrl\":\"" + base + "\",\"remoteManifestUrl\":\"" +
                       base + "remote.manifest\",\"assets\":{";
    const std::string content(bytes, 'k');
    // One digest serves all entries because every file has the same content: bytes copies of 'k',
    // which Served must also write for the digests to match.
    const std::string md5 = korrin::md5Hex(content.data(), content.size());
    for (int i = 0; i < files; ++i) {
        // Version "1" gets the md5 "0" and any other version the real digest, so each asset
        // differs between the two manifests and the diff covers all of them. With files = 2 the
        // keys are f/0.bin and f/1.bin, and the comma goes in front of the second only.
        text += (i ? "," : "") + std::string("\"f/") + std::to_string(i) + ".bin\":{\"md5\":\"" +
                (version == "1" ? std::string("0") : md5) + "\",\"size\":" + std::to_string(bytes) + "}";
    }
    return text + "}}";
}

// Keeps the server and both manifest texts together for one benchmark run. The caller must check
// started before using the urls.
struct Served {
    Served(int files, size_t bytes) {
        const std::string content(bytes, 'k');
        for (int i = 0; i < files; ++i) nginx.addFile("f/" + std::to_string(i) + ".bin", content);
        started = nginx.start();
        remote = manifestText("2", nginx.url("/"), files, bytes);
        nginx.addFile("remote.manifest", remote);
        local = manifestText("1", nginx.url("/"), files, bytes);
    }
    korrin::testing::NginxPeer nginx;
    bool started = false;
    std::string remote;
    std::string local;
};

void updateThroughManager(benchmark::State& state, int files, size_t bytes) {
    Served served(files, bytes);
    if (!served.started) {
        state.SkipWithError("nginx did not start");
        return;
    }
    auto scheduler = std::make_shared<korrin::Scheduler>();
    // The task pool gets the same scheduler that the loop below drives.
    korrin::AsyncTaskPool::setScheduler(scheduler);
    const std::string root = korrin::testing::makeTempFolder("korrin-hot-bench");
    auto threadSeconds = [] {
        timespec now{};
        // This clock counts only the calling thread, so CPU time spent on worker threads stays out
        // of main_cpu_ms.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    double mainCpu = 0, longestFrame = 0;
    for (auto _ : state) {
        // Both folders go and the version 1 manifest is written again before each update, so the
        // second iteration doesn't start from what the first one stored.
        std::filesystem::remove_all(root + "/store");
        std::filesystem::remove_all(root + "/store_temp");
        korrin::testing::writeFile(root + "/local.manifest", served.local);
        auto* manager = new AssetsManagerEx(root + "/local.manifest", root + "/store", scheduler);
        bool done = false;
        manager->setEventCallback([&](EventAssetsManagerEx* event) {
            const int code = event->getEventCode();
            // Once set, done stays set, whatever event follows. The two failure codes end the wait
            // as well; without them a failed update would leave the loop below spinning.
            done = done || code == EventAssetsManagerEx::UPDATE_FINISHED || code == EventAssetsManagerEx::UPDATE_FAILED ||
                   code == EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED;
        });
        const double cpuBefore = threadSeconds();
        manager->update();
        while (!done) {
            const auto start = std::chrono::steady_clock::now();
            // The step is a fixed 0.1 s however long the pass really took. There is no sleep
            // between passes, so empty passes while waiting for the network also count towards
            // mainCpu.
            scheduler->update(0.1f);
            longestFrame = std::max(
                longestFrame, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        mainCpu += threadSeconds() - cpuBefore;
        manager->release();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(files) * int64_t(bytes));
    // CPU time is a sum over all updates and is averaged per iteration here; the longest frame is
    // the maximum over all iterations and is reported as it is.
    state.counters["main_cpu_ms"] = benchmark::Counter(mainCpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["longest_frame_ms"] = benchmark::Counter(longestFrame * 1e3);
    std::filesystem::remove_all(root);
}

void curlParallel(benchmark::State& state, int files, size_t bytes) {
    Served served(files, bytes);
    if (!served.started) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const std::string root = korrin::testing::makeTempFolder("korrin-curl-bench");
    std::string config;
    for (int i = 0; i < files; ++i) {
        // Each file gives a url line and an output line, which curl pairs in order. A config file
        // also keeps 5,000 urls off the command line.
        config += "url = \"" + served.nginx.url("/f/" + std::to_string(i) + ".bin") + "\"\noutput = \"" + root +
                  "/f" + std::to_string(i) + ".bin\"\n";
    }
    korrin::testing::writeFile(root + "/urls.txt", config);
    const std::string command = "curl -s --no-progress-meter --parallel --parallel-max 32 -K '" + root + "/urls.txt'";
    for (auto _ : state) {
        // The timed part includes starting the shell and curl, and a nonzero exit status marks the
        // run as failed.
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(files) * int64_t(bytes));
    std::filesystem::remove_all(root);
}

void BM_Update_5000SmallFiles(benchmark::State& state) { updateThroughManager(state, 5000, 512); }
void BM_Curl_5000SmallFiles(benchmark::State& state) { curlParallel(state, 5000, 512); }
void BM_Update_50LargeFiles(benchmark::State& state) { updateThroughManager(state, 50, 4 << 20); }
void BM_Curl_50LargeFiles(benchmark::State& state) { curlParallel(state, 50, 4 << 20); }
// Real time is needed because the transfers run largely outside the benchmark's own thread, where
// its CPU time wouldn't show them. Two fixed iterations bound the run: the large set alone is 50 x
// 4 MiB = 200 MiB per iteration.
BENCHMARK(BM_Update_5000SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Curl_5000SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Update_50LargeFiles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Curl_50LargeFiles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ManifestParseAndDiff_20000(benchmark::State& state) {
    const std::string local = manifestText("1", "http://h/", 20000, 100);
    const std::string remote = manifestText("2", "http://h/", 20000, 100);
    for (auto _ : state) {
        auto* a = new Manifest(local, "/s/");
        auto* b = new Manifest(remote, "/s/");
        // Consuming the size keeps the compiler from dropping the result of the diff.
        benchmark::DoNotOptimize(a->diffAgainst(b).size());
        a->release();
        b->release();
    }
}
BENCHMARK(BM_ManifestParseAndDiff_20000)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParseOnly_20000(benchmark::State& state) {
    const std::string local = manifestText("1", "http://h/", 20000, 100);
    const std::string remote = manifestText("2", "http://h/", 20000, 100);
    for (auto _ : state) {
        // Both documents are built and destroyed inside the loop, as the two Manifest objects are
        // above, so allocation and freeing count on both sides.
        rapidjson::Document a, b;
        a.Parse(local.c_str(), local.size());
        b.Parse(remote.c_str(), remote.size());
        benchmark::DoNotOptimize(a.MemberCount() + b.MemberCount());
    }
}
BENCHMARK(BM_RapidJsonParseOnly_20000)->Unit(benchmark::kMillisecond);

}  // namespace
