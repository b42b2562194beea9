// The module registration of the start-up: every module's classes and objects
// are there after a start, again (new ones, not left-overs) after a restart,
// and jsbExtend, added after the modules, runs last.
#include <gtest/gtest.h>

#include "frameworks/runtime-src/classes/jsb_module_register.h"
#include "frameworks/runtime-src/classes/jsbinterface.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "platform/Application.h"
#include "support/ScriptWrapperEnv.h"

namespace korrin::testing {
namespace {

// What the built modules publish, one expression each.
const char* const kPublished[] = {
    "typeof jsb", "typeof jsb.FileUtils", "typeof jsb.CanvasRenderingContext2D", "typeof jsb.loadFont",
    "typeof jsb.Downloader", "typeof XMLHttpRequest", "typeof jsb.AssetsManager", "typeof jsb.Manifest",
    "typeof jsb.AudioEngine", "typeof WebSocket", "typeof jsbExtend.callStaticMethod", "typeof sys.localStorage",
    "typeof WebGLTexture", "typeof __gl._flushCommands", "typeof gfx.Device.prototype.setUniform",
    "typeof gfx.VertexFormatNative", "typeof renderer.EffectNative.prototype.init", "typeof renderer.stageID",
};

class ModuleRegistrationTest : public ::testing::Test {
protected:
    void start() {
        korrin::EventDispatcher::init();
        ASSERT_TRUE(registerAllBindingModules());
        engine->addRegisterCallback(js_register_jsbExtend);
        ASSERT_TRUE(engine->start());
    }
    std::string eval(const std::string& code) {
        v8::HandleScope scope(engine->getIsolate());
        se::Value result;
        EXPECT_TRUE(engine->evalString(code.c_str(), -1, &result, "test.js")) << code;
        return result.isString() ? result.toString() : result.toStringAnyType();
    }
    std::unique_ptr<Application> application = std::make_unique<Application>("modules", 64, 64);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
};

TEST_F(ModuleRegistrationTest, every_module_is_there_after_a_start_and_again_after_a_restart) {
    for (int run = 0; run < 2; ++run) {
        start();
        for (const char* expression : kPublished) {
            EXPECT_NE(eval(expression), "undefined") << expression << " in run " << run;
        }
        EXPECT_EQ(eval("typeof globalThis.leftOver"), "undefined")
            << "a restart begins in a fresh script world";
        eval("globalThis.leftOver = jsb.Downloader");
        engine->cleanup();
    }
}

TEST_F(ModuleRegistrationTest, a_module_publishing_on_an_existing_namespace_adds_to_it) {
    start();
    // The engine, network, extension and audio modules all publish on one "jsb".
    EXPECT_EQ(eval("[typeof jsb.FileUtils, typeof jsb.Downloader, typeof jsb.AssetsManager, typeof jsb.AudioEngine].join()"),
              "function,function,function,function");
    engine->cleanup();
}

}  // namespace
}  // namespace korrin::testing
