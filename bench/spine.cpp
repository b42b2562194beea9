// The Spine runtime: posing one skeleton of 50 bones and 2,000 weighted mesh
// vertices (setup pose, world transform, world vertices), and one of 18
// chains following paths in every path constraint mode, each beside the
// JavaScript 3.8 runtime in Node on the same file, and reading a 1 MB
// skeleton with animations (bone keys under every curve form, deform keys on
// weighted meshes, events) as JSON and as binary beside RapidJSON's bare parse
// of the text and the peer's JSON read.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "SpineBench.h"
#include "korrin/editor-support/spine-runtime/spine.h"

namespace {

const std::string kDir = "/tmp/korrin_bench_spine";

struct Files {
    std::string poseJson, pathsJson, bigJson, bigBinary, atlas;
};

// The fixtures are made once, on the first call, and later calls return the same paths. Each
// std::ofstream here is a temporary that closes at the end of its statement, so big.json is
// complete on disk before the converter opens it.
const Files& files() {
    static Files made = [] {
        Files f{kDir + "/pose.json", kDir + "/paths.json", kDir + "/big.json", kDir + "/big.skel", kDir + "/bench.atlas"};
        std::system(("mkdir -p " + kDir).c_str());
        std::ofstream(f.atlas) << korrin::bench::kSpineBenchAtlas;
        std::ofstream(f.poseJson) << korrin::bench::spineSkeletonJson(50, 5, 1);
        std::ofstream(f.pathsJson) << korrin::bench::spinePathSkeletonJson(18, 1);
        std::ofstream(f.bigJson) << korrin::bench::spineSkeletonJson(300, 10, 2, 3);
        // The single quotes keep a source path with spaces as one shell argument, so none of the
        // three paths may itself hold a single quote.
        const std::string convert = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_skeletons.py' --convert '" +
                                    f.bigJson + "' '" + f.bigBinary + "'";
        std::system(convert.c_str());
        return f;
    }();
    return made;
}

// Binary mode keeps the .skel bytes unchanged on platforms that translate line ends. A file that
// cannot be opened gives an empty string, not an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Calling files() in the argument makes sure the atlas is on disk before it is loaded. Attachments
// point at its regions, so it is a static that outlives the skeleton data read in each benchmark.
spine::Atlas& atlas() {
    static spine::Atlas loaded(spine::String(files().atlas.c_str()), nullptr, false);
    return loaded;
}

void posing(benchmark::State& state, const std::string& skeletonPath) {
    spine::SkeletonJson reader(&atlas());
    std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonDataFile(spine::String(skeletonPath.c_str())));
    if (!data) {
        state.SkipWithError("skeleton not read");
        return;
    }
    // The skeleton refers to the data without owning it; declared later, it is destroyed first.
    spine::Skeleton skeleton(data.get());
    spine::Vector<float> world;
    // One scratch buffer serves all attachments, each overwriting it from index 0. It must hold
    // the largest one: even all 2,000 vertices together need just 4,000 floats.
    world.setSize(65536, 0);
    for (auto _ : state) {
        // The reset gives each iteration the same starting pose. World transforms must follow it
        // and come before the vertices, which are computed from the bones' world matrices.
        skeleton.setToSetupPose();
        skeleton.updateWorldTransform();
        spine::Vector<spine::Slot*>& slots = skeleton.getDrawOrder();
        for (size_t i = 0; i < slots.size(); ++i) {
            spine::Attachment* attachment = slots[i]->getAttachment();
            if (spine::isInstanceOf<spine::MeshAttachment>(attachment)) {
                auto* mesh = static_cast<spine::MeshAttachment*>(attachment);
                // The count is in floats, two per vertex, and stride 2 packs the x, y pairs
                // without gaps.
                mesh->computeWorldVertices(*slots[i], 0, mesh->getWorldVerticesLength(), world, 0, 2);
            } else if (spine::isInstanceOf<spine::RegionAttachment>(attachment)) {
                static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slots[i]->getBone(), world, 0, 2);
            }
        }
        benchmark::DoNotOptimize(world.buffer());
    }
}

void BM_SpinePose(benchmark::State& state) { posing(state, files().poseJson); }
BENCHMARK(BM_SpinePose);

void BM_SpinePosePaths(benchmark::State& state) { posing(state, files().pathsJson); }
BENCHMARK(BM_SpinePosePaths);

// The peer times itself in Node; its figure is reported as manual time.
void peerBenchmark(benchmark::State& state, const char* mode, const std::string& skeleton, int iterations) {
    // If the cd fails, node does not run and nothing is printed, which the check below reports.
    // Stderr is dropped so that a warning cannot mix with the figure.
    const std::string command = "cd '" + std::string(KORRIN_SOURCE_DIR) + "/tests/korrin/editor-support/spine_peer' && node bench.js " +
                                mode + " '" + skeleton + "' '" + files().atlas + "' " + std::to_string(iterations) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    double nanoseconds = 0;
    // The order of the tests matters: a null pipe must not reach fscanf, and it must not reach
    // pclose either.
    if (!pipe || std::fscanf(pipe, "%lf", &nanoseconds) != 1 || nanoseconds <= 0) {
        if (pipe) pclose(pipe);
        state.SkipWithError("the JavaScript peer did not answer");
        return;
    }
    pclose(pipe);
    // The loop does no work; it hands the library the same figure each time, in seconds: 25,000 ns
    // becomes 0.000025 s. That is why the peer rows fix their iteration count, as otherwise the
    // library would raise it to fill its minimum time.
    for (auto _ : state) state.SetIterationTime(nanoseconds * 1e-9);
}

void BM_SpinePose_JavaScriptPeer(benchmark::State& state) { peerBenchmark(state, "pose", files().poseJson, 2000); }
BENCHMARK(BM_SpinePose_JavaScriptPeer)->UseManualTime()->Iterations(10);

void BM_SpinePosePaths_JavaScriptPeer(benchmark::State& state) { peerBenchmark(state, "pose", files().pathsJson, 20000); }
BENCHMARK(BM_SpinePosePaths_JavaScriptPeer)->UseManualTime()->Iterations(10);

void BM_SpineReadJson1MB(benchmark::State& state) {
    const std::string text = readAll(files().bigJson);
    for (auto _ : state) {
        spine::SkeletonJson reader(&atlas());
        std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonData(text.c_str(), text.size()));
        // A skeleton without animations counts as a failed read too, since it would time far less
        // work.
        if (!data || data->getAnimations().size() == 0) state.SkipWithError("JSON not read");
        // The data is freed at the end of the loop body, so the time covers destruction as well as
        // reading.
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SpineReadJson1MB);

void BM_SpineReadBinary(benchmark::State& state) {
    const std::string bytes = readAll(files().bigBinary);
    for (auto _ : state) {
        spine::SkeletonBinary reader(&atlas());
        std::unique_ptr<spine::SkeletonData> data(
            reader.readSkeletonData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())));
        if (!data || data->getAnimations().size() == 0) state.SkipWithError("binary not read");
        benchmark::DoNotOptimize(data.get());
    }
    // The rate counts the binary file's own bytes, so compare this row with the JSON one by time,
    // not by bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SpineReadBinary);

void BM_RapidJsonParse1MB(benchmark::State& state) {
    const std::string text = readAll(files().bigJson);
    for (auto _ : state) {
        // A new document each time means its allocator's memory is obtained and released within
        // the measured time.
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RapidJsonParse1MB);

void BM_SpineReadJson1MB_JavaScriptPeer(benchmark::State& state) { peerBenchmark(state, "load", files().bigJson, 10); }
BENCHMARK(BM_SpineReadJson1MB_JavaScriptPeer)->UseManualTime()->Iterations(3);

}  // namespace
