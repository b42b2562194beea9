// 100 images through jsb.loadImage, decoded on the loader's pool of three
// threads beside a pool of one: the time from the first call to the last
// callback, with the scheduler driven as the run loop drives it. The
// picture (512 x 512 RGBA PNG) is written once per run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "base/ThreadPool.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "platform/Application.h"
#include "platform/Image.h"

namespace {

// Starts a batch of image loads from script and pumps the scheduler until a script counter shows
// that all callbacks have run. World sets up the picture, the application and the script engine
// once, and both thread counts reuse them. Each run swaps the global imageThreadPool for one of
// the requested size and leaves a pool of three behind.
constexpr int kImages = 100;

struct World {
    std::unique_ptr<korrin::Application> app;
    std::string picture;

    static World& get() {
        static World world;
        return world;
    }

private:
    World() {
        char folder[] = "/tmp/korrin-load-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        picture = std::string(folder) + "/picture.png";
        std::vector<unsigned char> rgba(512 * 512 * 4);
        // A row is 512 x 4 = 2048 bytes, so i >> 11 is the row number and shifts the pattern by
        // one per row: byte 0 is 0 and byte 2048 is 1.
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * 31 + (i >> 11));
        auto* image = new korrin::Image();
        image->initWithRawData(rgba.data(), ssize_t(rgba.size()), 512, 512, 8);
        image->saveToFile(picture, false);
        image->release();

        app = std::make_unique<korrin::Application>("load bench", 1920, 1080);
        korrin::EventDispatcher::init();
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->addRegisterCallback(js_register_module_global);
        engine->start();
    }
};

void BM_load_100_images(benchmark::State& state) {
    World& world = World::get();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // V8 needs an open handle scope for local handles; this one spans the whole run.
    v8::HandleScope scope(engine->getIsolate());
    imageThreadPool = korrin::ThreadPool::newFixedThreadPool(int(state.range(0)));
    // Each evaluation sets done back to 0. Only results with the expected width of 512 are
    // counted, so the wait ends once all images have arrived intact.
    const std::string start = "var done = 0; for (var i = 0; i < " + std::to_string(kImages) +
                              "; i++) jsb.loadImage('" + world.picture +
                              "', function (r) { if (r && r.width === 512) done++; });";
    for (auto _ : state) {
        engine->evalString(start.c_str());
        se::Value done;
        do {
            world.app->getScheduler()->update(0.016f);
            // Gives the decoding threads a chance to run between polls.
            std::this_thread::yield();
            engine->evalString("done", -1, &done);
        } while (done.toInt32() < kImages);
    }
    state.counters["images/s"] = benchmark::Counter(kImages, benchmark::Counter::kIsIterationInvariantRate);
    imageThreadPool = korrin::ThreadPool::newFixedThreadPool(3);
}

// Real time is used because the decoding happens on other threads.
BENCHMARK(BM_load_100_images)->Arg(3)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
