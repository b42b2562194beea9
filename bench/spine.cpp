// The Spine runtime: posing one skeleton of 50 bones and 2,000 weighted mesh
// vertices (setup pose, world transform, world vertices) beside the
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

#include "korrin/editor-support/spine-runtime/spine.h"

namespace {

const std::string kDir = "/tmp/korrin_bench_spine";

const char* const kAtlas = "\nbench.png\nsize: 1024,1024\nfilter: Linear,Linear\nrepeat: none\n"
                           "r\n  rotate: false\n  xy: 0, 0\n  size: 256, 256\n  orig: 256, 256\n  offset: 0, 0\n  index: -1\n";

// A bone tree of `bones` bones and `meshes` meshes of 400 vertices, each
// vertex weighted to two bones, plus one region, and `animations` animations
// keying a third of the bones and two meshes.
std::string skeletonJson(int bones, int meshes, unsigned seed, int animations = 0) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::ostringstream out;
    out << R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"})";
    for (int i = 1; i < bones; ++i)
        out << R"(,{"name":"b)" << i << R"(","parent":")" << (i == 1 ? std::string("root") : "b" + std::to_string(1 + random() % (i - 1)))
            << R"(","length":20,"x":)" << 20 * unit(random) << R"(,"y":)" << 20 * unit(random) << R"(,"rotation":)" << 90 * unit(random)
            << R"(,"scaleX":)" << 1 + 0.2f * unit(random) << "}";
    out << R"(],"slots":[{"name":"region","bone":"root","attachment":"r"})";
    for (int m = 0; m < meshes; ++m) out << R"(,{"name":"m)" << m << R"(","bone":"root","attachment":"r"})";
    out << R"(],"skins":[{"name":"default","attachments":{"region":{"r":{"width":256,"height":256}})";
    for (int m = 0; m < meshes; ++m) {
        out << R"(,"m)" << m << R"(":{"r":{"type":"mesh","uvs":[)";
        for (int v = 0; v < 400; ++v) out << (v ? "," : "") << (unit(random) + 1) / 2 << "," << (unit(random) + 1) / 2;
        out << R"(],"triangles":[)";
        for (int v = 1; v + 1 < 400; ++v) out << (v > 1 ? "," : "") << "0," << v << "," << v + 1;
        out << R"(],"vertices":[)";
        for (int v = 0; v < 400; ++v) {
            const float w = (unit(random) + 1) / 2;
            out << (v ? "," : "") << "2," << random() % bones << "," << 30 * unit(random) << "," << 30 * unit(random) << "," << w << ","
                << random() % bones << "," << 30 * unit(random) << "," << 30 * unit(random) << "," << 1 - w;
        }
        out << R"(],"hull":3}})";
    }
    out << R"(}}],"events":{"step":{"int":1}})";
    if (animations) out << R"(,"animations":{)";
    for (int a = 0; a < animations; ++a) {
        out << (a ? "," : "") << "\"anim" << a << R"(":{"bones":{)";
        // A curve form per key: linear, stepped or a Bezier.
        auto curve = [&](int key) {
            if (key % 3 == 1) out << R"(,"curve":"stepped")";
            if (key % 3 == 2) out << R"(,"curve":)" << (unit(random) + 1) / 2 << R"(,"c2":)" << unit(random) << R"(,"c3":)"
                                  << (unit(random) + 1) / 2 << R"(,"c4":)" << unit(random) + 1;
        };
        for (int b = 1; b < bones; b += 3) {
            out << (b > 1 ? "," : "") << "\"b" << b << R"(":{)";
            const char* const kinds[] = {"rotate", "translate", "scale"};
            for (int k = 0; k < 3; ++k) {
                out << (k ? "," : "") << '"' << kinds[k] << R"(":[)";
                for (int key = 0; key < 6; ++key) {
                    out << (key ? "," : "") << R"({"time":)" << key * 0.2f;
                    if (k == 0) out << R"(,"angle":)" << 180 * unit(random);
                    else out << R"(,"x":)" << (k == 2 ? 1 + 0.3f * unit(random) : 20 * unit(random)) << R"(,"y":)"
                             << (k == 2 ? 1 + 0.3f * unit(random) : 20 * unit(random));
                    curve(key);
                    out << "}";
                }
                out << "]";
            }
            out << "}";
        }
        out << R"(},"deform":{"default":{)";
        for (int m = 0; m < meshes && m < 2; ++m) {
            out << (m ? "," : "") << "\"m" << m << R"(":{"r":[)";
            for (int key = 0; key < 4; ++key) {
                out << (key ? "," : "") << R"({"time":)" << key * 0.3f << R"(,"offset":0,"vertices":[)";
                for (int v = 0; v < 1600; ++v) out << (v ? "," : "") << 5 * unit(random);
                out << "]";
                curve(key);
                out << "}";
            }
            out << "]}";
        }
        out << R"(}},"events":[{"time":0.5,"name":"step"},{"time":1,"name":"step","int":2}]})";
    }
    if (animations) out << "}";
    out << "}";
    return out.str();
}

struct Files {
    std::string poseJson, bigJson, bigBinary, atlas;
};

const Files& files() {
    static Files made = [] {
        Files f{kDir + "/pose.json", kDir + "/big.json", kDir + "/big.skel", kDir + "/bench.atlas"};
        std::system(("mkdir -p " + kDir).c_str());
        std::ofstream(f.atlas) << kAtlas;
        std::ofstream(f.poseJson) << skeletonJson(50, 5, 1);
        std::ofstream(f.bigJson) << skeletonJson(300, 10, 2, 3);
        const std::string convert = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_skeletons.py' --convert '" +
                                    f.bigJson + "' '" + f.bigBinary + "'";
        std::system(convert.c_str());
        return f;
    }();
    return made;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

spine::Atlas& atlas() {
    static spine::Atlas loaded(spine::String(files().atlas.c_str()), nullptr, false);
    return loaded;
}

void BM_SpinePose(benchmark::State& state) {
    spine::SkeletonJson reader(&atlas());
    std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonDataFile(spine::String(files().poseJson.c_str())));
    if (!data) {
        state.SkipWithError("skeleton not read");
        return;
    }
    spine::Skeleton skeleton(data.get());
    spine::Vector<float> world;
    world.setSize(65536, 0);
    for (auto _ : state) {
        skeleton.setToSetupPose();
        skeleton.updateWorldTransform();
        spine::Vector<spine::Slot*>& slots = skeleton.getDrawOrder();
        for (size_t i = 0; i < slots.size(); ++i) {
            spine::Attachment* attachment = slots[i]->getAttachment();
            if (spine::isInstanceOf<spine::MeshAttachment>(attachment)) {
                auto* mesh = static_cast<spine::MeshAttachment*>(attachment);
                mesh->computeWorldVertices(*slots[i], 0, mesh->getWorldVerticesLength(), world, 0, 2);
            } else if (spine::isInstanceOf<spine::RegionAttachment>(attachment)) {
                static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slots[i]->getBone(), world, 0, 2);
            }
        }
        benchmark::DoNotOptimize(world.buffer());
    }
}
BENCHMARK(BM_SpinePose);

// The peer times itself in Node; its figure is reported as manual time.
void peerBenchmark(benchmark::State& state, const char* mode, const std::string& skeleton, int iterations) {
    const std::string command = "cd '" + std::string(KORRIN_SOURCE_DIR) + "/tests/korrin/editor-support/spine_peer' && node bench.js " +
                                mode + " '" + skeleton + "' '" + files().atlas + "' " + std::to_string(iterations) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    double nanoseconds = 0;
    if (!pipe || std::fscanf(pipe, "%lf", &nanoseconds) != 1 || nanoseconds <= 0) {
        if (pipe) pclose(pipe);
        state.SkipWithError("the JavaScript peer did not answer");
        return;
    }
    pclose(pipe);
    for (auto _ : state) state.SetIterationTime(nanoseconds * 1e-9);
}

void BM_SpinePose_JavaScriptPeer(benchmark::State& state) { peerBenchmark(state, "pose", files().poseJson, 2000); }
BENCHMARK(BM_SpinePose_JavaScriptPeer)->UseManualTime()->Iterations(10);

void BM_SpineReadJson1MB(benchmark::State& state) {
    const std::string text = readAll(files().bigJson);
    for (auto _ : state) {
        spine::SkeletonJson reader(&atlas());
        std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonData(text.c_str(), text.size()));
        if (!data || data->getAnimations().size() == 0) state.SkipWithError("JSON not read");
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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SpineReadBinary);

void BM_RapidJsonParse1MB(benchmark::State& state) {
    const std::string text = readAll(files().bigJson);
    for (auto _ : state) {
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
