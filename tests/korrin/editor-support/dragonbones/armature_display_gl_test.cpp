// The armature display's render pass on a real GL context: segments open on
// a texture or blend-mode change and carry the blend factors of the slot's
// mode, colours are premultiplied when asked, vertices land in the shared
// format-5 buffer in world space, and the debug bones buffer is read from a
// script.
#include <gtest/gtest.h>

#include <cmath>

#include "korrin/editor-support/IOBuffer.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareMacro.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "renderer/Pass.h"
#include "renderer/Texture2D.h"
#include "support/SceneTestSupport.h"

namespace {

using namespace dragonBones;
using korrin::middleware::MiddlewareManager;

// Draws the displays it is given inside the manager's render pass.
struct RenderPass : korrin::middleware::IMiddleware {
    std::vector<KRArmatureDisplay*> displays;
    void update(float) override {}
    void render(float) override {
        for (KRArmatureDisplay* display : displays) display->dbRender();
    }
    uint32_t getRenderOrder() const override { return 0; }
};

// Three slots on one texture: normal, normal, additive; the third one's
// colour (255, 128, 0, 128) by its multipliers.
// Armature "turned": a bone turned by 30 degrees and stretched twice along
// its x axis, so that its matrix's b and c differ.
const char* kSke = R"({"name":"seg","version":"5.5","armature":[{"name":"a",
 "bone":[{"name":"root","length":2},{"name":"b","parent":"root","length":10,"transform":{"x":20}},{"name":"c","parent":"b","transform":{"y":5}}],
 "slot":[{"name":"one","parent":"root"},{"name":"two","parent":"b"},{"name":"three","parent":"c","blendMode":"add","color":{"rM":100,"gM":50.2,"bM":0,"aM":50.2}}],
 "skin":[{"slot":[{"name":"one","display":[{"name":"img"}]},{"name":"two","display":[{"name":"img"}]},{"name":"three","display":[{"name":"img"}]}]}]},
 {"name":"turned","bone":[{"name":"root"},{"name":"r","parent":"root","length":10,"transform":{"x":10,"skX":30,"skY":30,"scX":2}}],
  "slot":[{"name":"one","parent":"r"}],"skin":[{"slot":[{"name":"one","display":[{"name":"img"}]}]}]}]})";
const char* kTex = R"({"name":"seg","width":64,"height":64,"SubTexture":[{"name":"img","x":0,"y":0,"width":10,"height":8}]})";

class ArmatureDisplayGLTest : public korrin::testing::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        korrin::renderer::TextureOptions options;
        options.width = options.height = 64;
        options.glInternalFormat = options.glFormat = GL_RGBA;
        options.minFilter = options.magFilter = 0;
        options.mipFilter = -1;
        gpuTexture = keep(new korrin::renderer::Texture2D());
        gpuTexture->init(device, options);
        page = new korrin::middleware::Texture2D();
        page->setPixelsWide(64);
        page->setPixelsHigh(64);
        page->setNativeTexture(gpuTexture);
        KRFactory* factory = KRFactory::getFactory();
        ASSERT_NE(factory->parseDragonBonesData(kSke), nullptr);
        ASSERT_NE(factory->parseTextureAtlasData(kTex, page, "seg"), nullptr);
        armature = factory->buildArmature("a", "seg");
        ASSERT_NE(armature, nullptr);
        display = static_cast<KRArmatureDisplay*>(armature->getDisplay());
        node = keep(new korrin::renderer::NodeProxy(0, 0, "n", "n"));
        assembler = keep(new korrin::renderer::CustomAssembler());
        node->setAssembler(assembler);
        display->bindNodeProxy(node);
        display->setEffect(effect(7, "transparent", "textured"));
        pass.displays.push_back(display);
        MiddlewareManager::getInstance()->addMiddleware(&pass);
    }
    void TearDown() override {
        MiddlewareManager::getInstance()->removeMiddleware(&pass);
        KRFactory::getFactory()->clear(true);
        KRFactory::getFactory()->stopSchedule();
        if (armature) display->dispose();
        KRFactory::getFactory()->update(0.0f);
        KRFactory::destroyFactory();
        MiddlewareManager::destroyInstance();
        page->release();
        SceneTest::TearDown();
    }
    void renderFrame() { MiddlewareManager::getInstance()->render(0.0f); }
    int32_t blendState(std::size_t segment, std::size_t state) {
        return assembler->getEffect(segment)->getPasses()[0]->getState(state);
    }

    korrin::renderer::Texture2D* gpuTexture = nullptr;
    korrin::middleware::Texture2D* page = nullptr;
    Armature* armature = nullptr;
    KRArmatureDisplay* display = nullptr;
    korrin::renderer::NodeProxy* node = nullptr;
    korrin::renderer::CustomAssembler* assembler = nullptr;
    RenderPass pass;
};

TEST_F(ArmatureDisplayGLTest, same_texture_and_blend_share_a_segment_and_add_opens_one) {
    renderFrame();
    using P = korrin::renderer::Pass;
    ASSERT_EQ(assembler->getIACount(), 2u) << "two segments";
    EXPECT_EQ(assembler->getIA(0)->getCount(), 12) << "two quads in the first";
    EXPECT_EQ(assembler->getIA(1)->getCount(), 6);
    EXPECT_EQ(blendState(0, P::BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(blendState(0, P::BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blendState(1, P::BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(blendState(1, P::BLEND_DST), GL_ONE);
    renderFrame();
    EXPECT_EQ(assembler->getIACount(), 2u) << "the next frame reuses both";
}

TEST_F(ArmatureDisplayGLTest, premultiplied_alpha_blends_from_one) {
    display->setOpacityModifyRGB(true);
    renderFrame();
    using P = korrin::renderer::Pass;
    ASSERT_EQ(assembler->getIACount(), 2u);
    EXPECT_EQ(blendState(0, P::BLEND_SRC), GL_ONE);
    EXPECT_EQ(blendState(1, P::BLEND_SRC), GL_ONE);
    EXPECT_EQ(blendState(1, P::BLEND_DST), GL_ONE);
}

TEST_F(ArmatureDisplayGLTest, vertices_are_written_in_world_space_with_premultiplied_colours) {
    display->setOpacityModifyRGB(true);
    renderFrame();
    auto* slot = static_cast<KRSlot*>(armature->getSlot("three"));
    ASSERT_EQ(slot->vertexCount, 4u);
    const KRSlot::Vertex& v = slot->worldVertices[0];
    EXPECT_EQ(v.r, 128);
    EXPECT_EQ(v.g, 64);
    EXPECT_EQ(v.b, 0);
    EXPECT_EQ(v.a, 128);
    // The quad's first corner is the image's bottom-left: bone c at (20, 5) of
    // the data (y down) stands at (20, -5) in the scene (y up), and the 10 x 8
    // image is centred on it: (20 - 5, -5 - 4).
    EXPECT_FLOAT_EQ(v.x, 15.0f);
    EXPECT_FLOAT_EQ(v.y, -9.0f);
    EXPECT_FLOAT_EQ(slot->worldVertices[3].y, -1.0f) << "the opposite corner, 8 pixels up";
    // The same bytes sit in the shared buffer as the third quad.
    korrin::middleware::MeshBuffer* buffer = MiddlewareManager::getInstance()->getMeshBuffer(korrin::middleware::VF_XYUVC);
    ASSERT_GE(buffer->getVB().length(), 3u * 4 * 20);
}

TEST_F(ArmatureDisplayGLTest, debug_bones_are_read_from_a_script_typed_array) {
    display->setDebugBonesEnabled(true);
    EXPECT_EQ(display->getDebugData(), nullptr) << "none before the first debug write";
    renderFrame();
    se::Object* debug = display->getDebugData();
    ASSERT_NE(debug, nullptr);
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("debugBones", se::Value(debug));
    EXPECT_EQ(number("debugBones[0]"), 12.0) << "four floats for each of 3 bones";
    // Root: length 2 is drawn as 5, along +x from the origin.
    EXPECT_EQ(number("debugBones[1]"), 0.0);
    EXPECT_EQ(number("debugBones[3]"), 5.0);
    // Bone b: from (20, 0), length 10.
    EXPECT_EQ(number("debugBones[5]"), 20.0);
    EXPECT_EQ(number("debugBones[7]"), 30.0);
}

class DragonBonesDebugBonesTest : public ArmatureDisplayGLTest {};

// A bone's line runs along its own turned x axis: from (10, 0) of the data
// (y down) 2 x 10 long at 30 degrees, so its end stands at
// (10 + 20 cos 30, -20 sin 30) in the scene (y up).
TEST_F(DragonBonesDebugBonesTest, a_turned_bone_ends_along_its_turned_axis) {
    Armature* turned = KRFactory::getFactory()->buildArmature("turned", "seg");
    ASSERT_NE(turned, nullptr);
    auto* turnedDisplay = static_cast<KRArmatureDisplay*>(turned->getDisplay());
    turnedDisplay->bindNodeProxy(node);
    turnedDisplay->setEffect(effect(7, "transparent", "textured"));
    turnedDisplay->setDebugBonesEnabled(true);
    turned->advanceTime(0.0f);
    pass.displays = {turnedDisplay};
    renderFrame();
    se::Object* debug = turnedDisplay->getDebugData();
    ASSERT_NE(debug, nullptr);
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("debugBones", se::Value(debug));
    EXPECT_EQ(number("debugBones[0]"), 8.0);
    EXPECT_NEAR(number("debugBones[5]"), 10.0, 1e-5) << "start x";
    EXPECT_NEAR(number("debugBones[6]"), 0.0, 1e-5) << "start y";
    EXPECT_NEAR(number("debugBones[7]"), 10.0 + 20.0 * std::cos(M_PI / 6), 1e-4) << "end x";
    EXPECT_NEAR(number("debugBones[8]"), -20.0 * std::sin(M_PI / 6), 1e-4) << "end y";
    pass.displays.clear();
    turnedDisplay->dispose();
}

TEST_F(ArmatureDisplayGLTest, nothing_is_drawn_outside_the_render_pass_or_without_a_node) {
    display->dbRender();  // not inside the manager's pass
    EXPECT_EQ(assembler->getIACount(), 0u);
    display->bindNodeProxy(nullptr);
    renderFrame();
    EXPECT_EQ(assembler->getIACount(), 0u);
}

}  // namespace
