// DragonBones: posing an armature of 50 bones with 2,000 weighted mesh
// vertices, ours (the engine's factory and slot) beside the official runtime
// under Node in the same run; reading a 1 MB data file as JSON and as
// ".dbbin" beside RapidJSON's bare parse of the same JSON text; 200
// cache-mode displays of that armature replaying baked frames (recoloured)
// and 200 real-time displays of it drawing their pose, in vertices per
// second, beside memcpy of the same vertex and index bytes; and the bake of
// one frame (pose and slot walk) beside posing alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include "bench/NodePeerClient.h"
#include "bench/PassDriver.h"
#include "bench/RendererBench.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRArmatureCacheDisplay.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/CustomAssembler.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"

namespace {

const std::string kDir = std::string(KORRIN_SOURCE_DIR) + "/build/fixtures";
const std::string kPeer = std::string(KORRIN_SOURCE_DIR) + "/tests/korrin/editor-support/dragonbones-runtime/peer";

// 50 bones in a tree; 20 slots, each a weighted mesh of 100 vertices on
// 2 or 3 bones.
std::string poseArmature() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> spread(-40.0f, 40.0f), unit(0.0f, 1.0f);
    std::ostringstream s;
    s << R"({"name":"bench","version":"5.5","armature":[{"name":"main","bone":[{"name":"b0"})";
    for (int i = 1; i < 50; ++i)
        s << ",{\"name\":\"b" << i << "\",\"parent\":\"b" << (i - 1) / 2 << "\",\"transform\":{\"x\":" << spread(rng)
          << ",\"y\":" << spread(rng) << ",\"skX\":" << spread(rng) << ",\"skY\":" << spread(rng) << "}}";
    s << "],\"slot\":[";
    for (int i = 0; i < 20; ++i) s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"parent\":\"b0\"}";
    s << "],\"skin\":[{\"slot\":[";
    for (int i = 0; i < 20; ++i) {
        s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"display\":[{\"type\":\"mesh\",\"name\":\"m" << i
          << "\",\"path\":\"img\",\"vertices\":[";
        for (int v = 0; v < 100; ++v) s << (v ? "," : "") << spread(rng) << "," << spread(rng);
        s << "],\"uvs\":[";
        for (int v = 0; v < 100; ++v) s << (v ? "," : "") << unit(rng) << "," << unit(rng);
        s << "],\"triangles\":[";
        for (int t = 0; t < 98; ++t) s << (t ? "," : "") << t << "," << t + 1 << "," << t + 2;
        s << "],\"weights\":[";
        for (int v = 0; v < 100; ++v) {
            const int a = (i * 7 + v) % 50, b = (a + 13) % 50, c = (a + 29) % 50;
            if (v % 2) s << (v ? "," : "") << "3," << a << ",0.5," << b << ",0.3," << c << ",0.2";
            else s << (v ? "," : "") << "2," << a << ",0.6," << b << ",0.4";
        }
        s << "],\"slotPose\":[1,0,0,1,0,0],\"bonePose\":[";
        for (int b = 0; b < 50; ++b) s << (b ? "," : "") << b << ",1,0,0,1," << b << "," << -b;
        s << "]}]}";
    }
    s << "]}]}]}";
    return s.str();
}

const char* kAtlas = R"({"name":"bench","width":64,"height":64,"SubTexture":[{"name":"img","x":0,"y":0,"width":64,"height":64}]})";

void writeFile(const std::string& path, const std::string& text) {
    std::system(("mkdir -p " + kDir).c_str());
    std::ofstream(path, std::ios::binary) << text;
}

void BM_PoseOurs(benchmark::State& state) {
    auto* page = new korrin::middleware::Texture2D();
    page->setPixelsWide(64);
    page->setPixelsHigh(64);
    dragonBones::KRFactory* factory = dragonBones::KRFactory::getFactory();
    const std::string text = poseArmature();
    factory->parseDragonBonesData(text.c_str());
    factory->parseTextureAtlasData(kAtlas, page, "bench");
    dragonBones::Armature* armature = factory->buildArmature("main", "bench");
    // Bones only: their move re-weights the mesh, as in the peer's run. The
    // displays are not rebuilt, since the peer's test slot has no display to
    // rebuild and would skip that work.
    for (auto _ : state) {
        armature->invalidUpdate("", false);
        armature->advanceTime(0.0f);
        benchmark::DoNotOptimize(armature->getBones().back()->globalTransformMatrix.tx);
    }
    armature->dispose();
    factory->clear(true);
    factory->update(0.0f);
    factory->stopSchedule();
    dragonBones::KRFactory::destroyFactory();
    page->release();
}

void BM_PoseOfficialRuntimeInNode(benchmark::State& state) {
    const std::string path = kDir + "/dragonbones-bench_ske.json";
    writeFile(path, poseArmature());
    writeFile(kDir + "/dragonbones-bench_tex.json", kAtlas);
    const double seconds =
        korrin::bench::nodeClientSeconds("node " + kPeer + "/bench_pose.js " + path + " " + kDir + "/dragonbones-bench_tex.json 2000");
    if (seconds <= 0) state.SkipWithError("the peer did not run");
    for (auto _ : state) state.SetIterationTime(seconds);
}

// About 1 MB: 40 armatures of 100 bones and 100 image slots, and meshes up to
// the float array's 16-bit offsets.
std::string bigData() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
    std::ostringstream s;
    s << R"({"name":"big","version":"5.5","armature":[)";
    for (int a = 0; a < 40; ++a) {
        s << (a ? "," : "") << "{\"name\":\"a" << a << "\",\"bone\":[{\"name\":\"r\"}";
        for (int i = 1; i < 100; ++i)
            s << ",{\"name\":\"b" << i << "\",\"parent\":\"" << (i == 1 ? std::string("r") : "b" + std::to_string(i / 2))
              << "\",\"transform\":{\"x\":" << spread(rng) << ",\"y\":" << spread(rng) << ",\"skX\":" << spread(rng)
              << ",\"skY\":" << spread(rng) << "}}";
        s << "],\"slot\":[";
        for (int i = 0; i < 100; ++i) s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"parent\":\"r\"}";
        s << "],\"skin\":[{\"slot\":[";
        for (int i = 0; i < 100; ++i) {
            s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"display\":[";
            if (i < 4) {
                s << "{\"type\":\"mesh\",\"name\":\"m\",\"vertices\":[";
                for (int v = 0; v < 90; ++v) s << (v ? "," : "") << spread(rng) << "," << spread(rng);
                s << "],\"uvs\":[";
                for (int v = 0; v < 90; ++v) s << (v ? "," : "") << "0.5,0.5";
                s << "],\"triangles\":[";
                for (int t = 0; t < 88; ++t) s << (t ? "," : "") << t << "," << t + 1 << "," << t + 2;
                s << "]}";
            } else {
                s << "{\"name\":\"img\",\"transform\":{\"x\":" << spread(rng) << "}}";
            }
            s << "]}";
        }
        s << "]}]}";
    }
    s << "]}";
    return s.str();
}

const std::string& bigJson() {
    static const std::string text = bigData();
    return text;
}

const std::string& bigBinary() {
    static const std::string bytes = [] {
        const std::string json = kDir + "/dragonbones-big_ske.json", bin = kDir + "/dragonbones-big_ske.dbbin";
        writeFile(json, bigJson());
        std::system(("python3 " + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/dragonbones_fixtures.py --dbbin " +
                     json + " " + bin).c_str());
        std::ifstream in(bin, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    return bytes;
}

void BM_ParseJson(benchmark::State& state) {
    dragonBones::JSONDataParser parser;
    for (auto _ : state) {
        dragonBones::DragonBonesData* data = parser.parseDragonBonesData(bigJson().c_str(), 0, 1.0f);
        if (!data) state.SkipWithError(parser.lastError().c_str());
        else data->returnToPool();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bigJson().size()));
}

void BM_ParseBinary(benchmark::State& state) {
    dragonBones::BinaryDataParser parser;
    const std::string& bytes = bigBinary();
    for (auto _ : state) {
        dragonBones::DragonBonesData* data = parser.parseDragonBonesData(bytes.data(), bytes.size(), 1.0f);
        if (!data) state.SkipWithError(parser.lastError().c_str());
        else data->returnToPool();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_RapidJsonBareParse(benchmark::State& state) {
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(bigJson().c_str());
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bigJson().size()));
}

}  // namespace

// 200 cache-mode displays sharing the baked frames of the 2,000-vertex
// armature, each on its own node, and 200 real-time displays of it on the
// nodes of a second unit: a window, the script engine for node memory, a
// page texture on the GPU.
constexpr int kCachedDisplays = 200;
constexpr int kRealTimeDisplays = 200;

struct CacheStage {
    std::unique_ptr<korrin::Application> app = std::make_unique<korrin::Application>("dragonbones bench", 64, 64);
    std::vector<se::Object*> arrays;
    std::unique_ptr<korrin::renderer::NodeMemPool> pool;
    std::vector<korrin::Ref*> owned;
    std::vector<dragonBones::KRArmatureCacheDisplay*> displays;
    std::vector<dragonBones::KRArmatureDisplay*> realTimeDisplays;
    uint64_t vertexBytes = 0;
    uint64_t indexBytes = 0;

    CacheStage() {
        app->getView();
        se::ScriptEngine::getInstance()->init();
        pool = std::make_unique<korrin::renderer::NodeMemPool>();
        korrin::bench::bindUnit(*pool, 0, kCachedDisplays, arrays);
        korrin::bench::bindUnit(*pool, 1, kRealTimeDisplays, arrays);
        korrin::renderer::TextureOptions options;
        options.width = options.height = 64;
        options.glInternalFormat = options.glFormat = GL_RGBA;
        options.minFilter = options.magFilter = 0;
        options.mipFilter = -1;
        auto* gpuTexture = new korrin::renderer::Texture2D();
        gpuTexture->init(korrin::renderer::DeviceGraphics::getInstance(), options);
        auto* page = new korrin::middleware::Texture2D();
        page->setPixelsWide(64);
        page->setPixelsHigh(64);
        page->setNativeTexture(gpuTexture);
        dragonBones::KRFactory* factory = dragonBones::KRFactory::getFactory();
        std::string text = poseArmature();
        text.insert(text.size() - 3, R"(,"animation":[{"name":"idle","duration":60}])");
        factory->parseDragonBonesData(text.c_str());
        factory->parseTextureAtlasData(kAtlas, page, "bench");
        korrin::renderer::EffectVariant* effect = korrin::bench::colorEffect(owned);
        for (int i = 0; i < kCachedDisplays; ++i) {
            auto* node = new korrin::renderer::NodeProxy(0, i, "n" + std::to_string(i), "n");
            node->setAssembler(new korrin::renderer::CustomAssembler());
            auto* display = new dragonBones::KRArmatureCacheDisplay("main", "bench", "bench", true);
            display->bindNodeProxy(node);
            display->setEffect(effect);
            display->setColor(korrin::Color4B(255, 200, 200, 255));
            display->stopSchedule();  // driven by the benchmark itself
            display->playAnimation("idle", 0);
            displays.push_back(display);
        }
        for (int i = 0; i < kRealTimeDisplays; ++i) {
            auto* node = new korrin::renderer::NodeProxy(1, i, "r" + std::to_string(i), "r");
            node->setAssembler(new korrin::renderer::CustomAssembler());
            auto* display = static_cast<dragonBones::KRArmatureDisplay*>(factory->buildArmatureDisplay("main", "bench"));
            display->bindNodeProxy(node);
            display->setEffect(effect);
            display->setColor(korrin::Color4B(255, 200, 200, 255));
            display->getArmature()->advanceTime(0.0f);
            realTimeDisplays.push_back(display);
        }
        // Bake every frame once, then count what one frame draws.
        displays[0]->update(0.0f);
        dragonBones::ArmatureCache::AnimationData* data =
            displays[0]->getArmatureCache()->getAnimationData("idle");
        displays[0]->getArmatureCache()->updateToFrame("idle", -1);
        const dragonBones::ArmatureCache::FrameData* frame = data->getFrameData(0);
        vertexBytes = uint64_t(frame->vb.length()) * kCachedDisplays;
        indexBytes = uint64_t(frame->ib.length()) * kCachedDisplays;
    }
};

CacheStage& cacheStage() {
    static CacheStage* made = new CacheStage();  // V8 starts once per process
    return *made;
}

// Draws one frame per iteration, the shared mesh buffer emptied before each,
// all inside one render pass of the shared manager; counts the vertices one
// frame draws.
void drawFrames(benchmark::State& state, const std::function<void()>& frame) {
    CacheStage& s = cacheStage();
    auto* manager = korrin::middleware::MiddlewareManager::getInstance();
    korrin::middleware::MeshBuffer* mesh = manager->getMeshBuffer(korrin::middleware::VF_XYUVC);
    korrin::bench::PassDriver driver([&] {
        for (auto _ : state) {
            mesh->reset();
            frame();
        }
    });
    manager->addMiddleware(&driver);
    manager->render(0.0f);
    manager->removeMiddleware(&driver);
    state.counters["vertices"] = benchmark::Counter(double(s.vertexBytes / 20), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CacheModeReplay(benchmark::State& state) {
    drawFrames(state, [] {
        for (dragonBones::KRArmatureCacheDisplay* display : cacheStage().displays) {
            display->update(1.0f / 60);
            display->render(1.0f / 60);
        }
    });
}

// The walk of the real-time display over a posed armature: world matrices
// are up to date after the first frame, so each frame transforms, colours
// and writes every vertex.
void BM_RealTimeDisplayRender(benchmark::State& state) {
    drawFrames(state, [] {
        for (dragonBones::KRArmatureDisplay* display : cacheStage().realTimeDisplays) display->dbRender();
    });
}

// One baked frame of a cache that is not shared: the armature advanced by
// a frame time and its slots walked into the frame's buffers. The frames are
// dropped every 60 bakes, so the buffers grow as a fresh bake's do.
void BM_CacheModeBakeFrame(benchmark::State& state) {
    cacheStage();
    auto* cache = new dragonBones::ArmatureCache("main", "bench", "bench");
    cache->buildAnimationData("idle");
    int baked = 0;
    for (auto _ : state) {
        if (baked == 60) {
            cache->resetAnimationData("idle");
            baked = 0;
        }
        cache->updateToFrame("idle", baked++);
    }
    cache->release();
}

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
    CacheStage& s = cacheStage();
    const std::vector<uint8_t> source(s.vertexBytes + s.indexBytes, 1);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = benchmark::Counter(double(s.vertexBytes / 20), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PoseOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoseOfficialRuntimeInNode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheModeReplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealTimeDisplayRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheModeBakeFrame)->Unit(benchmark::kMicrosecond);
