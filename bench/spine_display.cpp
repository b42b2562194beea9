// The Spine displays' buffer fill for 200 skeletons of 50 bones and 2,000
// mesh vertices: cache-mode displays replaying a baked frame, real-time
// renderers of a posed skeleton, real-time animations that pose and draw
// every frame, and the cache's bake of a posed frame, each beside memcpy of
// the bytes it writes.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PassDriver.h"
#include "RendererBench.h"
#include "SpineBench.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "korrin/editor-support/spine/SkeletonCacheData.h"
#include "korrin/editor-support/spine/SkeletonCacheAnimation.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/CustomAssembler.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"

namespace korrin {
namespace {

constexpr int kSkeletons = 200;
// The stage registers its data under this key, and the displays name it to find their skeleton.
const char* const kUuid = "bench-skeleton";

// The loader callback gets just a path, so the page it returns is kept in a global, which has to
// be set before the atlas is built.
middleware::Texture2D* pageTexture = nullptr;
middleware::Texture2D* loadPage(const char*) { return pageTexture; }

// A window, one atlas page texture and the 50-bone skeleton registered under kUuid with a 1 s animation.
struct Stage {
    // Members are initialised in this order, so the application exists before the effect is
    // created.
    std::unique_ptr<Application> app = std::make_unique<Application>("spine bench", 64, 64);
    std::vector<se::Object*> arrays;
    std::unique_ptr<renderer::NodeMemPool> pool;
    renderer::EffectVariant* effect = new renderer::EffectVariant();
    spine::SkeletonData* data = nullptr;

    Stage() {
        app->getView();
        // The script engine is started before bindUnit() is given the list of script objects to
        // fill.
        se::ScriptEngine::getInstance()->init();
        pool = std::make_unique<renderer::NodeMemPool>();
        bench::bindUnit(*pool, 0, 1, arrays);  // every display's node shares node 0
        // Four white texels of four bytes each make up the 2 by 2 image.
        static const uint8_t texels[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        renderer::TextureOptions options;
        options.images.push_back({texels, sizeof texels});
        options.width = options.height = 2;
        options.glInternalFormat = options.glFormat = GL_RGBA;
        options.mipFilter = -1;
        auto* native = new renderer::Texture2D();
        native->init(renderer::DeviceGraphics::getInstance(), options);
        pageTexture = new middleware::Texture2D();
        pageTexture->setNativeTexture(native);
        // The wrapper reports a page of 1024 by 1024 although the native image is 2 by 2.
        pageTexture->setPixelsWide(1024);
        pageTexture->setPixelsHigh(1024);
        // The reference from new is given up after the wrapper has been handed the texture, not
        // before.
        native->release();

        // The callback is needed while the Atlas constructor loads its page, and is taken out
        // again straight after so that later loads do not get this texture.
        spine::KorrinTextureLoader::setCustomTextureLoader(loadPage);
        const std::string atlasText = bench::kSpineBenchAtlas;
        auto* atlas = new spine::Atlas(atlasText.c_str(), static_cast<int>(atlasText.size()), "", &spine::KorrinTextureLoader::shared());
        spine::KorrinTextureLoader::setCustomTextureLoader(nullptr);
        // The atlas and the loader are on the heap because they are registered together with the
        // data below and must outlive this constructor; the reader is needed just for the parse.
        auto* loader = new spine::KorrinAtlasAttachmentLoader(atlas);
        spine::SkeletonJson reader(loader);
        const std::string json = bench::spineSkeletonJson(50, 5, 1);
        data = reader.readSkeletonData(json.c_str());
        // On a failed read, data stays null and nothing is registered; ready() turns that into a
        // skipped benchmark.
        if (!data) return;
        spine::Vector<spine::Timeline*> timelines;
        // Bone 0 keeps still and the other 49 turn from 0 to 30 degrees over one second, so half
        // way through each is 15 degrees from its setup rotation.
        for (int bone = 1; bone < 50; ++bone) {
            auto* rotate = new spine::RotateTimeline(2);
            rotate->setBoneIndex(bone);
            rotate->setFrame(0, 0, 0);
            rotate->setFrame(1, 1, 30);
            timelines.add(rotate);
        }
        data->getAnimations().add(new spine::Animation("sway", timelines, 1));
        spine::SkeletonDataMgr::getInstance()->setSkeletonData(kUuid, data, atlas, loader, {});
    }
};

Stage& stage() {
    static Stage* made = new Stage();  // lives for the run: V8 starts once per process
    return *made;
}

using bench::PassDriver;

// The node goes into the caller's list with the reference from new still held, which keeps it
// alive for as long as the displays use it. The assembler's own first reference is dropped once
// the node has it.
renderer::NodeProxy* drawNode(std::vector<Ref*>& owned) {
    auto* node = new renderer::NodeProxy(0, 0, "id", "skeleton");
    auto* assembler = new renderer::CustomAssembler();
    node->setAssembler(assembler);
    assembler->release();
    owned.push_back(node);
    return node;
}

// Times `draw` (one frame of every display) inside render passes; reports vertices per millisecond.
void measure(benchmark::State& state, bool tint, uint64_t verticesPerFrame, const std::function<void()>& draw) {
    auto* manager = middleware::MiddlewareManager::getInstance();
    // The buffer is chosen by vertex size in four-byte units: 5 for 20 bytes, 6 for the 24 bytes
    // with tint. It has to match the setUseTint value of the displays being drawn.
    middleware::MeshBuffer* mesh = manager->getMeshBuffer(tint ? 6 : 5);
    // The whole timing loop sits in the callback, so entering the render pass is not counted in
    // the iterations. A benchmark state can be looped over once, so the callback must run exactly
    // once per measure() call.
    PassDriver driver([&] {
        for (auto _ : state) {
            // Resetting for each frame keeps the fill from piling up across iterations.
            mesh->reset();
            draw();
        }
    });
    manager->addMiddleware(&driver);
    manager->render(0);
    // The driver lives on this function's stack, so the manager must let go of it before
    // returning.
    manager->removeMiddleware(&driver);
    // kIsRate divides by the elapsed seconds, and the 1000 turns that into milliseconds. 400,000
    // vertices a frame for 100 iterations in 0.5 s give 40,000,000 / 1000 / 0.5 = 80,000.
    state.counters["vertices_per_ms"] =
        benchmark::Counter(double(verticesPerFrame) * double(state.iterations()) / 1000, benchmark::Counter::kIsRate);
}

struct Displays {
    std::vector<spine::SkeletonCacheAnimation*> cacheMode;
    std::vector<spine::SkeletonRenderer*> realTime;
    std::vector<spine::SkeletonAnimation*> animated;
    std::vector<Ref*> owned;
    // Both counts are for one display; callers multiply by kSkeletons.
    uint64_t frameVertices = 0, frameIndices = 0;
};

// 200 of each display for the format, off the manager's schedule; the cache-mode ones on frame 30.
Displays& displays(bool tint) {
    // There is one set for each vertex format, built on first use and kept for later benchmarks.
    // Call ready() first, since the displays look up data that the stage registers after a good
    // read.
    static Displays made[2];
    Displays& set = made[tint];
    if (!set.cacheMode.empty()) return set;
    Stage& s = stage();
    for (int i = 0; i < kSkeletons; ++i) {
        auto* display = new spine::SkeletonCacheAnimation(kUuid, true);
        display->setUseTint(tint);
        display->setEffect(s.effect);
        display->bindNodeProxy(drawNode(set.owned));
        display->setAnimation("sway", true);
        // The displays leave the schedule as the last step of their setup, so the benchmark loops
        // alone decide when they update and draw.
        display->stopSchedule();
        set.cacheMode.push_back(display);

        auto* renderer = new spine::SkeletonRenderer();
        renderer->initWithUUID(kUuid);
        renderer->setUseTint(tint);
        renderer->setEffect(s.effect);
        renderer->bindNodeProxy(drawNode(set.owned));
        renderer->stopSchedule();
        set.realTime.push_back(renderer);

        auto* animation = new spine::SkeletonAnimation();
        animation->initWithUUID(kUuid);
        animation->setUseTint(tint);
        animation->setEffect(s.effect);
        animation->bindNodeProxy(drawNode(set.owned));
        animation->setAnimation(0, "sway", true);
        animation->stopSchedule();
        set.animated.push_back(animation);
    }
    // The steps add up to about 0.52 s, near the middle of the one-second sway. All displays take
    // the same steps, so the sizes read from the first one below hold for the whole set.
    for (int step = 0; step < 31; ++step)
        for (auto* display : set.cacheMode) display->update(1 / 60.0f);
    const spine::SkeletonCache::FrameData* frame =
        set.cacheMode[0]->getSkeletonCache()->getAnimationData("sway")->getFrameData(size_t(set.cacheMode[0]->getCurrentFrameIndex()));
    if (frame) {
        // Baked vertices take 24 bytes with or without tint, so the divisor does not depend on the
        // format: 48,000 bytes are 2,000 vertices. Indices take two bytes. Without a frame both
        // counts stay 0.
        set.frameVertices = frame->vb.length() / 24;
        set.frameIndices = frame->ib.length() / 2;
    }
    return set;
}

bool ready(benchmark::State& state) {
    if (!stage().data) {
        state.SkipWithError("skeleton not read");
        return false;
    }
    return true;
}

void BM_CacheModeReplay200(benchmark::State& state) {
    if (!ready(state)) return;
    const bool tint = state.range(0) != 0;
    Displays& set = displays(tint);
    // Nothing is updated between iterations, so the same baked frame is replayed each time.
    measure(state, tint, set.frameVertices * kSkeletons, [&] {
        for (auto* display : set.cacheMode) display->render(0);
    });
}
BENCHMARK(BM_CacheModeReplay200)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// memcpy of what one frame of 200 displays writes: vertices of 20 (24 with tint) bytes and 16-bit indices.
void BM_CacheModeReplay200_Memcpy(benchmark::State& state) {
    if (!ready(state)) return;
    const bool tint = state.range(0) != 0;
    Displays& set = displays(tint);
    // With 2,000 vertices and 3,000 indices per display, this is 200 * (40,000 + 6,000) =
    // 9,200,000 bytes, or 10,800,000 with tint.
    const uint64_t bytes = kSkeletons * (set.frameVertices * (tint ? 24 : 20) + set.frameIndices * 2);
    // Filling both vectors here touches their memory before the timing starts, so first-use page
    // faults stay out of the loop.
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // This makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.counters["vertices_per_ms"] = benchmark::Counter(double(set.frameVertices * kSkeletons) * double(state.iterations()) / 1000,
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheModeReplay200_Memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The real-time renderer's buffer fill of a posed skeleton (world vertices, colours, segments).
void BM_RealTimeRender200(benchmark::State& state) {
    if (!ready(state)) return;
    const bool tint = state.range(0) != 0;
    Displays& set = displays(tint);
    // No update runs here, so the pose stays fixed and the time is for drawing alone.
    measure(state, tint, set.frameVertices * kSkeletons, [&] {
        for (auto* renderer : set.realTime) renderer->render(0);
    });
}
BENCHMARK(BM_RealTimeRender200)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The cache's bake of one frame of a posed skeleton into frames of its own
// (sized by the frame before, as the cache bakes them), for 200 skeletons.
void BM_CacheBake200(benchmark::State& state) {
    if (!ready(state)) return;
    Displays& set = displays(true);
    // All 200 bakes read the skeleton of the first real-time renderer and share one clipper.
    spine::Skeleton& skeleton = *set.realTime[0]->getSkeleton();
    spine::SkeletonClipping clipper;
    spine::cache::FrameData previous;
    // This first bake is not timed; it supplies the sizes that the measured bakes start from.
    spine::cache::bakeFrame(skeleton, clipper, previous);
    for (auto _ : state) {
        for (int i = 0; i < kSkeletons; ++i) {
            // A new frame for each bake puts the allocation and release of its buffers in the
            // measured time.
            spine::cache::FrameData frame;
            spine::cache::bakeFrame(skeleton, clipper, frame, &previous);
            benchmark::DoNotOptimize(frame.vb.getBuffer());
        }
    }
    state.counters["vertices_per_ms"] = benchmark::Counter(double(set.frameVertices * kSkeletons) * double(state.iterations()) / 1000,
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheBake200)->Unit(benchmark::kMicrosecond);

// Real-time animations: state update, apply, world transform and the buffer fill every frame.
void BM_RealTimeAnimate200(benchmark::State& state) {
    if (!ready(state)) return;
    const bool tint = state.range(0) != 0;
    Displays& set = displays(tint);
    measure(state, tint, set.frameVertices * kSkeletons, [&] {
        for (auto* animation : set.animated) {
            // The update comes first because render draws the pose it leaves. Animation time
            // carries on between iterations, so the sway loops about once every 60 of them.
            animation->update(1 / 60.0f);
            animation->render(0);
        }
    });
}
BENCHMARK(BM_RealTimeAnimate200)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korrin
