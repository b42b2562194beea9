// The fixture of the "spine" binding tests: the scene of the renderer binding tests on a real
// window, with the middleware and both Spine modules registered as the player registers them,
// the renderer's class as the script global Renderer (the runtime's skeleton class takes the
// name "Skeleton"), and the fixture skeletons of the Spine runtime tests as texts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_editor_support_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_spine_manual.h"
#include "support/CoreModulesEnv.h"
#include "support/RendererScriptEnv.h"

namespace korrin::testing {

class SpineScriptTest : public RendererModulesTest {
protected:
    SpineScriptTest() : RendererModulesTest(kSceneScript) {}
    void registerMoreModules(se::Object* global) override
    {
        ASSERT_TRUE(engine->evalString((std::string("var jsb = {};") + kNativeRefScript).c_str()));
        RendererModulesTest::registerMoreModules(global);
        ASSERT_TRUE(js_register_module_middleware(global));
        ASSERT_TRUE(js_register_module_spine_auto(global));
        ASSERT_TRUE(js_register_module_spine_manual(global));
    }
    void SetUp() override
    {
        RendererModulesTest::SetUp();
        engine->getGlobalObject()->setProperty("RendererProto", se::Value(js_korrin_spine_SkeletonRenderer_proto));
        run("var Renderer = RendererProto.constructor;");
    }
    void TearDown() override
    {
        RendererModulesTest::TearDown();
        spine::SkeletonDataMgr::destroyInstance();
        korrin::middleware::MiddlewareManager::destroyInstance();
    }
    // The folder of the Spine runtime tests' fixture files.
    static std::string fixtureDir() { return std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/fixtures/spine"; }
    // A fixture file of the Spine runtime tests, as text.
    static std::string fixture(const char* name)
    {
        std::ifstream in(fixtureDir() + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace korrin::testing
