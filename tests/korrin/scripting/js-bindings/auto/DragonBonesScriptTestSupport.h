// The fixture of the "dragonBones" binding tests: the scene of the renderer binding tests on a
// real window, with the middleware and both DragonBones modules registered as the player
// registers them, the files of the DragonBones game checks as texts, a page texture made from
// script (the script function pageTexture(index) and the global page, index 3), and tables of
// script rows with their values and reports.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/dragonbones/ArmatureCache.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_editor_support_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_dragonbones_manual.h"
#include "support/CoreModulesEnv.h"
#include "support/RendererScriptEnv.h"

namespace korrin::testing {

// A file of the game check tests/games/GAME as text.
inline std::string dragonBonesGameFile(const char* name, const char* game = "dragonbones_armature")
{
    std::ifstream in(std::string(KORRIN_TEST_DIR) + "/games/" + game + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DragonBonesScriptTest : public RendererModulesTest {
protected:
    DragonBonesScriptTest() : RendererModulesTest(kSceneScript) {}
    void registerMoreModules(se::Object* global) override
    {
        ASSERT_TRUE(engine->evalString((std::string("var jsb = {};") + kNativeRefScript).c_str()));
        RendererModulesTest::registerMoreModules(global);
        ASSERT_TRUE(js_register_module_middleware(global));
        ASSERT_TRUE(js_register_module_dragonbones_auto(global));
        ASSERT_TRUE(js_register_module_dragonbones_manual(global));
    }
    void SetUp() override
    {
        RendererModulesTest::SetUp();
        run(kPageTexture);
        ASSERT_EQ(lastErrors, "");
    }
    void TearDown() override
    {
        RendererModulesTest::TearDown();
        dragonBones::ArmatureCacheMgr::destroyInstance();
        korrin::middleware::MiddlewareManager::destroyInstance();
    }

    struct Row {
        const char* code;
        const char* result;
        const char* report;  // empty: none
    };
    // Each row's value, and its report (or none) in the error log.
    void expectRows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            EXPECT_EQ(run(row.code), row.result) << row.code;
            if (*row.report == '\0') {
                EXPECT_EQ(lastErrors, "") << row.code;
            } else {
                EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
            }
        }
    }

    static constexpr const char* kPageTexture = R"(
function pageTexture(index) {
    var texture = new gfx.Texture2D();
    texture.init(device, {width: 2, height: 2, glInternalFormat: 6408, glFormat: 6408, glType: 5121,
        minFilter: 0, magFilter: 0, mipFilter: -1, images: [new Uint8Array(16).fill(255)]});
    var made = new middleware.Texture2D(); made.setPixelsWide(64); made.setPixelsHigh(64);
    made.setRealTextureIndex(index); made.setNativeTexture(texture); return made;
}
var page = pageTexture(3);
)";
};

}  // namespace korrin::testing
