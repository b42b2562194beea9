// DragonBones animation, advanced by 1/60 s per frame: ours (the engine's
// factory and slot) beside the official runtime under Node in the same run,
// on the same data and steps.
// - Animate: one armature of 50 bones playing an animation with a timeline
//   per bone (translation, rotation and scale keys, eased).
// - Clock: 100 and 1,000 armatures shaped like an editor's export (20 bones,
//   30 slots, weighted meshes, a timeline on every bone and slot) playing in
//   a world clock; ours also counts the heap bytes an armature takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/NodePeerClient.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/CellHeap.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"

namespace {

const std::string kDir = std::string(KORRIN_SOURCE_DIR) + "/build/fixtures";
const std::string kPeer = std::string(KORRIN_SOURCE_DIR) + "/tests/korrin/editor-support/dragonbones-runtime/peer";
constexpr float kFrame = 1.0f / 60.0f;

// Key frames "KIND":[...] of animation "run" (48 frames): `count` keys
// sharing the frames, eased (with `curves`, every fourth on a curve), and a
// closing key of length 0; each key's values from `value`.
template <class Value>
void keyFrames(std::ostringstream& s, const char* kind, int count, bool curves, Value value) {
    s << ",\"" << kind << "\":[";
    int left = 48;
    for (int k = 0; k < count; ++k) {
        const int duration = k == count - 1 ? left : 48 / count;
        left -= duration;
        s << (k ? "," : "") << "{\"duration\":" << duration << ","
          << (curves && k % 4 == 3 ? "\"curve\":[0.25,0,0.75,1]" : "\"tweenEasing\":0") << "," << value() << "}";
    }
    s << ",{\"duration\":0," << value() << "}]";
}

// 50 bones in a tree, 10 image slots; animation "run" (48 frames, looping)
// keys every bone's translation, rotation and scale at 4 to 6 key frames.
std::string animatedArmature() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> spread(-40.0f, 40.0f), scale(0.6f, 1.4f);
    std::uniform_int_distribution<int> keys(4, 6);
    std::ostringstream s;
    s << R"({"name":"benchanim","version":"5.5","frameRate":24,"armature":[{"name":"main","bone":[{"name":"b0"})";
    for (int i = 1; i < 50; ++i)
        s << ",{\"name\":\"b" << i << "\",\"parent\":\"b" << (i - 1) / 2 << "\",\"transform\":{\"x\":" << spread(rng)
          << ",\"y\":" << spread(rng) << ",\"skX\":" << spread(rng) << ",\"skY\":" << spread(rng) << "}}";
    s << "],\"slot\":[";
    for (int i = 0; i < 10; ++i) s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"parent\":\"b" << i * 5 << "\"}";
    s << "],\"skin\":[{\"slot\":[";
    for (int i = 0; i < 10; ++i) s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"display\":[{\"name\":\"img\"}]}";
    s << "]}],\"animation\":[{\"name\":\"run\",\"duration\":48,\"playTimes\":0,\"bone\":[";
    auto frames = [&](const char* kind, auto value) { keyFrames(s, kind, keys(rng), false, value); };
    for (int i = 0; i < 50; ++i) {
        s << (i ? "," : "") << "{\"name\":\"b" << i << "\"";
        frames("translateFrame", [&] { return "\"x\":" + std::to_string(spread(rng)) + ",\"y\":" + std::to_string(spread(rng)); });
        frames("rotateFrame", [&] { return "\"rotate\":" + std::to_string(spread(rng) * 3.0f); });
        frames("scaleFrame", [&] { return "\"x\":" + std::to_string(scale(rng)) + ",\"y\":" + std::to_string(scale(rng)); });
        s << "}";
    }
    s << "]}]}]}";
    return s.str();
}

// Shaped like a character an editor exports: 20 bones in a tree, 30 slots in
// draw order (27 images placed on their bones and 3 meshes of 25 vertices
// weighted to two bones each), animation "run" (48 frames, looping) keying every bone's translation
// and rotation and every other bone's scale, eased or curved, every slot's
// colour, and deforming one mesh.
std::string exportShapedArmature() {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> spread(-30.0f, 30.0f), scale(0.8f, 1.2f), percent(60.0f, 100.0f);
    std::uniform_int_distribution<int> keys(4, 6);
    constexpr int kBones = 20, kSlots = 30, kGrid = 5;
    auto isMesh = [](int slot) { return slot % 10 == 9; };
    std::ostringstream s;
    s << R"({"name":"benchclock","version":"5.5","frameRate":24,"armature":[{"name":"main","bone":[{"name":"b0"})";
    for (int i = 1; i < kBones; ++i)
        s << ",{\"name\":\"b" << i << "\",\"parent\":\"b" << (i - 1) / 2 << "\",\"length\":30,\"transform\":{\"x\":"
          << spread(rng) << ",\"y\":" << spread(rng) << ",\"skX\":" << spread(rng) << ",\"skY\":" << spread(rng) << "}}";
    s << "],\"slot\":[";
    for (int i = 0; i < kSlots; ++i) s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"parent\":\"b" << i % kBones << "\"}";
    s << "],\"skin\":[{\"slot\":[";
    for (int i = 0; i < kSlots; ++i) {
        s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"display\":[";
        if (!isMesh(i)) {
            // Placed on its bone, as an editor places every image.
            s << "{\"name\":\"img\",\"transform\":{\"x\":" << spread(rng) << ",\"y\":" << spread(rng) << ",\"skX\":"
              << spread(rng) * 3.0f << ",\"skY\":" << spread(rng) * 3.0f << "}}]}";
            continue;
        }
        // A grid over the image, each vertex on the slot's bone and its parent.
        const int bone = i % kBones, parent = (bone - 1) / 2;
        s << "{\"name\":\"m" << i << "\",\"path\":\"img\",\"type\":\"mesh\",\"width\":64,\"height\":64,\"vertices\":[";
        for (int v = 0; v < kGrid * kGrid; ++v) s << (v ? "," : "") << (v % kGrid) * 16 << "," << (v / kGrid) * 16;
        s << "],\"uvs\":[";
        for (int v = 0; v < kGrid * kGrid; ++v) s << (v ? "," : "") << (v % kGrid) * 0.25 << "," << (v / kGrid) * 0.25;
        s << "],\"triangles\":[";
        for (int y = 0; y + 1 < kGrid; ++y) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                const int v = y * kGrid + x;
                s << (v ? "," : "") << v << "," << v + 1 << "," << v + kGrid << "," << v + 1 << "," << v + kGrid + 1 << ","
                  << v + kGrid;
            }
        }
        s << "],\"weights\":[";
        for (int v = 0; v < kGrid * kGrid; ++v) {
            const double w = 0.2 + 0.6 * (v % kGrid) / (kGrid - 1);
            s << (v ? "," : "") << "2," << bone << "," << w << "," << parent << "," << 1.0 - w;
        }
        s << "],\"slotPose\":[1,0,0,1,0,0],\"bonePose\":[" << bone << ",1,0,0,1,0,0," << parent << ",1,0,0,1,0,0]}]}";
    }
    s << "]}],\"animation\":[{\"name\":\"run\",\"duration\":48,\"playTimes\":0,\"bone\":[";
    auto frames = [&](const char* kind, auto value) { keyFrames(s, kind, keys(rng), true, value); };
    auto number = [](float v) { return std::to_string(v); };
    for (int i = 0; i < kBones; ++i) {
        s << (i ? "," : "") << "{\"name\":\"b" << i << "\"";
        frames("translateFrame", [&] { return "\"x\":" + number(spread(rng)) + ",\"y\":" + number(spread(rng)); });
        frames("rotateFrame", [&] { return "\"rotate\":" + number(spread(rng) * 2.0f); });
        if (i % 2 == 0) frames("scaleFrame", [&] { return "\"x\":" + number(scale(rng)) + ",\"y\":" + number(scale(rng)); });
        s << "}";
    }
    s << "],\"slot\":[";
    for (int i = 0; i < kSlots; ++i) {
        s << (i ? "," : "") << "{\"name\":\"s" << i << "\"";
        frames("colorFrame", [&] {
            return "\"value\":{\"aM\":" + std::to_string(static_cast<int>(percent(rng))) + ",\"rM\":" +
                   std::to_string(static_cast<int>(percent(rng))) + "}";
        });
        s << "}";
    }
    s << "],\"ffd\":[{\"name\":\"m9\",\"slot\":\"s9\",\"frame\":[";
    for (int k = 0; k < 3; ++k) {
        s << (k ? "," : "") << "{\"duration\":" << (k == 2 ? 0 : 24) << ",\"tweenEasing\":0,\"vertices\":[";
        for (int v = 0; v < kGrid * kGrid * 4; ++v) s << (v ? "," : "") << (k == 1 ? spread(rng) * 0.2f : 0.0f);
        s << "]}";
    }
    s << "]}]}]}]}";
    return s.str();
}

const char* kAtlas =
    R"({"name":"benchanim","width":64,"height":64,"SubTexture":[{"name":"img","x":0,"y":0,"width":64,"height":64}]})";

void writeFile(const std::string& path, const std::string& text) {
    std::system(("mkdir -p " + kDir).c_str());
    std::ofstream(path, std::ios::binary) << text;
}

// The engine's factory holding one data set and its atlas page, all given
// back when the row is done.
class OurFactory {
public:
    OurFactory(const std::string& text, const char* atlas, const char* name, int pageSize) : _page(new korrin::middleware::Texture2D()) {
        _page->setPixelsWide(pageSize);
        _page->setPixelsHigh(pageSize);
        factory = dragonBones::KRFactory::getFactory();
        factory->parseDragonBonesData(text.c_str());
        factory->parseTextureAtlasData(atlas, _page, name);
    }
    ~OurFactory() {
        factory->clear(true);
        factory->update(0.0f);
        factory->stopSchedule();
        dragonBones::KRFactory::destroyFactory();
        _page->release();
    }
    OurFactory(const OurFactory&) = delete;
    OurFactory& operator=(const OurFactory&) = delete;

    dragonBones::KRFactory* factory;

private:
    korrin::middleware::Texture2D* _page;
};

// The peer's row: `script` under Node on the data written as NAME_ske.json
// and NAME_tex.json, with `args` after the two paths. The script times
// several rounds of steps and reports the median round's seconds per step,
// so that one slow round on a busy machine does not make the row.
void peerRow(benchmark::State& state, const char* script, const char* name, const std::string& text, const char* atlas,
             const std::string& args) {
    const std::string ske = kDir + "/dragonbones-" + name + "_ske.json", tex = kDir + "/dragonbones-" + name + "_tex.json";
    writeFile(ske, text);
    writeFile(tex, atlas);
    const double seconds = korrin::bench::nodeClientSeconds("node " + kPeer + "/" + script + " " + ske + " " + tex + " " + args);
    if (seconds <= 0) state.SkipWithError("the peer did not run");
    for (auto _ : state) state.SetIterationTime(seconds);
}

void BM_AnimateOurs(benchmark::State& state) {
    OurFactory ours(animatedArmature(), kAtlas, "benchanim", 64);
    dragonBones::Armature* armature = ours.factory->buildArmature("main", "benchanim");
    if (!armature || !armature->getAnimation()->play("run")) state.SkipWithError("no animation to play");
    for (auto _ : state) {
        armature->advanceTime(kFrame);
        benchmark::DoNotOptimize(armature->getBones().back()->globalTransformMatrix.tx);
    }
    if (armature) armature->dispose();
}

// 5 rounds of 4,000 steps.
void BM_AnimateOfficialRuntimeInNode(benchmark::State& state) {
    peerRow(state, "bench_animate.js", "benchanim", animatedArmature(), kAtlas, "5 4000");
}

const char* kClockAtlas =
    R"({"name":"benchclock","width":128,"height":128,"SubTexture":[{"name":"img","x":0,"y":0,"width":64,"height":64}]})";

// Heap bytes in use: glibc's count of allocated chunks, and the runtime's
// cells (carved from blocks that glibc counts once, when first taken).
std::size_t heapInUse() { return mallinfo2().uordblks + dragonBones::cells::bytesInUse(); }

// `count` armatures of exportShapedArmature in a world clock, armature i
// playing "run" from (i % 17) * 0.05 s, one clock advance of 1/60 s per
// iteration (the engine's factory and slot). bytes_per_armature: the heap
// an armature takes once built and playing.
void BM_ClockOurs(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    OurFactory ours(exportShapedArmature(), kClockAtlas, "benchclock", 128);
    dragonBones::WorldClock clock;
    std::vector<dragonBones::Armature*> armatures;
    // Pooled objects of an earlier run would be handed out again unseen.
    dragonBones::BaseObject::clearPool();
    const std::size_t heapBefore = heapInUse();
    for (int i = 0; i < count; ++i) {
        dragonBones::Armature* armature = ours.factory->buildArmature("main", "benchclock");
        if (!armature || !armature->getAnimation()->gotoAndPlayByTime("run", static_cast<float>(i % 17) * 0.05f, 0)) {
            state.SkipWithError("no animation to play");
            break;
        }
        armatures.push_back(armature);
        clock.add(armature);
    }
    for (int i = 0; i < 60; ++i) clock.advanceTime(kFrame);
    state.counters["bytes_per_armature"] = static_cast<double>(heapInUse() - heapBefore) / count;
    for (auto _ : state) {
        clock.advanceTime(kFrame);
        benchmark::DoNotOptimize(armatures.back()->getBones().back()->globalTransformMatrix.tx);
    }
    clock.clear();
    for (dragonBones::Armature* armature : armatures) armature->dispose();
}

// 5 rounds of 600 steps at 100 armatures, of 60 at 1,000.
void BM_ClockOfficialRuntimeInNode(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    peerRow(state, "bench_clock.js", "benchclock", exportShapedArmature(), kClockAtlas,
            std::to_string(count) + " 5 " + std::to_string(count >= 1000 ? 60 : 600));
}

}  // namespace

BENCHMARK(BM_AnimateOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimateOfficialRuntimeInNode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockOurs)->Arg(100)->Arg(1000)->ArgName("armatures")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockOfficialRuntimeInNode)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("armatures")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
