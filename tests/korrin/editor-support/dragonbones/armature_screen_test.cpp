// Real-time DragonBones displays drawn by the whole frame (render flow,
// middleware manager, the factory's clock, forward renderer) into the test
// window, with the pixels read back: draw settings that change between
// frames on a segment that already exists (premultiplied alpha, the texture
// page, the blend mode) reach GL, and images of rotated and scaled regions
// stand where their pivots put them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "renderer/CustomAssembler.h"
#include "renderer/Technique.h"
#include "renderer/Texture2D.h"
#include "support/RenderFlowTestSupport.h"

namespace {

using namespace dragonBones;
using korrin::middleware::MiddlewareManager;
using korrin::testing::Rgba8;

// The scene's vertex program (a position of two floats gets z = 0) with the
// one sampler a DragonBones segment effect sets, "texture".
const char* kSampledFrag = R"(
uniform sampler2D texture;
varying vec2 v_uv;
varying vec4 v_color;
void main() { gl_FragColor = v_color * texture2D(texture, v_uv); }
)";

// Every image is 16 x 16 and centred on the root bone at the origin.
// "single": one slot at half alpha showing "red" (page A) or "green" (page
// B); "stack": an opaque "blue" (page B) under a half-alpha "red" (page A).
const char* kSke = R"({"name":"screen","version":"5.5","armature":[
 {"name":"single","bone":[{"name":"root"}],"slot":[{"name":"s","parent":"root","color":{"aM":50}}],
  "skin":[{"slot":[{"name":"s","display":[{"name":"red"},{"name":"green"}]}]}]},
 {"name":"stack","bone":[{"name":"root"}],"slot":[{"name":"under","parent":"root"},{"name":"over","parent":"root","color":{"aM":50}}],
  "skin":[{"slot":[{"name":"under","display":[{"name":"blue"}]},{"name":"over","display":[{"name":"red"}]}]}]}]})";
const char* kAtlasA = R"({"name":"screen","width":16,"height":16,"SubTexture":[{"name":"red","x":0,"y":0,"width":16,"height":16}]})";
const char* kAtlasB = R"({"name":"screen","width":32,"height":16,"SubTexture":[
 {"name":"green","x":0,"y":0,"width":16,"height":16},{"name":"blue","x":16,"y":0,"width":16,"height":16}]})";

constexpr Rgba8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

class DragonBonesScreenTest : public korrin::testing::RenderFlowTest {
protected:
    void SetUp() override {
        RenderFlowTest::SetUp();
        forward->getProgramLib()->define("sampled", korrin::testing::kSceneVertexShader, kSampledFrag, {});
        makeUnit(0, 3);
        camera({"transparent"});
        root = node(0, 1, 0, 0);
        displayNode = node(0, 2, 0, 0, 0, root);
        displayNode->setAssembler(keep(new korrin::renderer::CustomAssembler()));

        using Parameter = korrin::renderer::Technique::Parameter;
        korrin::renderer::Pass::Properties properties;
        properties[korrin::renderer::hashName("texture")] = Parameter("texture", Parameter::Type::TEXTURE_2D);
        templateEffect = effect(7, "transparent", "sampled", properties);

        pages.push_back(page(16, 16, {kRed}));
        pages.push_back(page(32, 16, {kGreen, kBlue}));
        KRFactory* factory = KRFactory::getFactory();
        ASSERT_NE(factory->parseDragonBonesData(kSke), nullptr);
        ASSERT_NE(factory->parseTextureAtlasData(kAtlasA, pages[0], "screen"), nullptr);
        ASSERT_NE(factory->parseTextureAtlasData(kAtlasB, pages[1], "screen"), nullptr);
    }
    void TearDown() override {
        for (KRArmatureDisplay* display : displays) {
            KRFactory::getFactory()->remove(display->getArmature());
            display->dispose();
        }
        KRFactory::getFactory()->update(0.0f);
        KRFactory::getFactory()->clear(true);
        KRFactory::getFactory()->stopSchedule();
        KRFactory::destroyFactory();
        MiddlewareManager::destroyInstance();
        for (korrin::middleware::Texture2D* p : pages) p->release();
        RenderFlowTest::TearDown();
    }

    // A page of 16 x 16 cells of the given colours side by side, on the GPU.
    korrin::middleware::Texture2D* page(uint16_t width, uint16_t height, const std::vector<Rgba8>& cells) {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
                std::copy(cells[x / 16].begin(), cells[x / 16].end(), pixels.begin() + (y * width + x) * 4);
        korrin::renderer::TextureOptions options;
        options.width = width;
        options.height = height;
        options.glInternalFormat = options.glFormat = GL_RGBA;
        options.minFilter = options.magFilter = 0;
        options.mipFilter = -1;
        options.images.push_back({pixels.data(), uint32_t(pixels.size())});
        auto* texture = keep(new korrin::renderer::Texture2D());
        texture->init(device, options);
        auto* made = new korrin::middleware::Texture2D();
        made->setPixelsWide(width);
        made->setPixelsHigh(height);
        made->setNativeTexture(texture);
        return made;
    }

    // A real-time display of the armature on the display node, in the clock.
    KRArmatureDisplay* show(const std::string& armatureName, const std::string& dataName = "screen") {
        auto* display = static_cast<KRArmatureDisplay*>(
            KRFactory::getFactory()->buildArmatureDisplay(armatureName, dataName, "", dataName));
        EXPECT_NE(display, nullptr);
        display->bindNodeProxy(displayNode);
        display->setEffect(templateEffect);
        KRFactory::getFactory()->add(display->getArmature());
        displays.push_back(display);
        return display;
    }

    void frame() { flow->render(root, 1.0f / 60); }

    static std::vector<int> rgb(const Rgba8& colour) { return {colour[0], colour[1], colour[2]}; }
    static void expectNear(const Rgba8& pixel, std::vector<int> expected, const std::string& what) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], expected[c], 2) << what << ", channel " << c;
    }

    korrin::renderer::NodeProxy* root = nullptr;
    korrin::renderer::NodeProxy* displayNode = nullptr;
    korrin::renderer::EffectVariant* templateEffect = nullptr;
    std::vector<korrin::middleware::Texture2D*> pages;
    std::vector<KRArmatureDisplay*> displays;
};

// A half-alpha red slot over black reads 127 whether its colours are
// premultiplied (drawn with GL_ONE) or not (GL_SRC_ALPHA); premultiplied
// colours drawn with GL_SRC_ALPHA would read 63.
TEST_F(DragonBonesScreenTest, premultiplied_alpha_switched_between_frames_changes_the_blend) {
    KRArmatureDisplay* display = show("single");
    for (bool premultiplied : {false, true, false, true}) {
        display->setOpacityModifyRGB(premultiplied);
        frame();
        expectNear(at(0, 0), {127, 0, 0}, premultiplied ? "premultiplied" : "straight");
    }
}

// One segment throughout: its texture page changes with the slot's display,
// the blend of the second segment with the slot's blend mode.
TEST_F(DragonBonesScreenTest, a_page_or_blend_change_on_an_existing_segment_reaches_the_screen) {
    KRArmatureDisplay* single = show("single");
    frame();
    expectNear(at(0, 0), {127, 0, 0}, "red from page A");
    single->getArmature()->getSlot("s")->setDisplayIndex(1);
    frame();
    expectNear(at(0, 0), {0, 127, 0}, "green from page B in the same segment");

    KRFactory::getFactory()->remove(single->getArmature());
    KRArmatureDisplay* stack = show("stack");
    frame();
    expectNear(at(0, 0), {127, 0, 128}, "half red over blue");
    stack->getArmature()->getSlot("over")->_blendMode = BlendMode::Add;
    frame();
    expectNear(at(0, 0), {127, 0, 255}, "half red added to blue");
    stack->getArmature()->getSlot("over")->_blendMode = BlendMode::Normal;
    frame();
    expectNear(at(0, 0), {127, 0, 128}, "back to normal");
}

// Images 24 x 10 or 20 x 12, each on a bone at (x, 0): "flat" plain, "side"
// stored rotated in the atlas, "half" and "halfSide" from an atlas made at
// half scale (the texture's scale 2). The runtime measures a pivot from the
// image's top edge, y down, at the texture's scale (of the unrotated size:
// 12 and 5 of "side"); the quad, of the region's size, stands on its bottom
// edge, so the pivot is flipped by the region's height at the texture's
// scale, or by its width for a rotated region.
const char* kPivotSke = R"({"name":"pivots","version":"5.5","armature":[{"name":"pivots",
 "bone":[{"name":"root"},{"name":"a","parent":"root","transform":{"x":-80}},{"name":"b","parent":"root","transform":{"x":-30}},
         {"name":"c","parent":"root","transform":{"x":20}},{"name":"d","parent":"root","transform":{"x":70}}],
 "slot":[{"name":"flat","parent":"a"},{"name":"side","parent":"b"},{"name":"half","parent":"c"},{"name":"halfSide","parent":"d"}],
 "skin":[{"slot":[{"name":"flat","display":[{"name":"flat"}]},{"name":"side","display":[{"name":"side"}]},
                  {"name":"half","display":[{"name":"half"}]},{"name":"halfSide","display":[{"name":"halfSide"}]}]}]}]})";
const char* kPivotAtlas = R"({"name":"pivots","width":64,"height":32,"SubTexture":[
 {"name":"flat","x":0,"y":0,"width":24,"height":10},{"name":"side","x":32,"y":0,"width":24,"height":10,"rotated":true}]})";
const char* kHalfScaleAtlas = R"({"name":"pivots","width":64,"height":32,"scale":0.5,"SubTexture":[
 {"name":"half","x":0,"y":0,"width":20,"height":12},{"name":"halfSide","x":32,"y":0,"width":24,"height":10,"rotated":true}]})";

TEST_F(DragonBonesScreenTest, rotated_and_scaled_regions_stand_on_their_flipped_pivots) {
    pages.push_back(page(64, 32, {kRed, kRed, kRed, kRed}));
    pages.push_back(page(64, 32, {kBlue, kBlue, kBlue, kBlue}));
    KRFactory* factory = KRFactory::getFactory();
    ASSERT_NE(factory->parseDragonBonesData(kPivotSke), nullptr);
    ASSERT_NE(factory->parseTextureAtlasData(kPivotAtlas, pages[2], "pivots"), nullptr);
    ASSERT_NE(factory->parseTextureAtlasData(kHalfScaleAtlas, pages[3], "pivots"), nullptr);
    show("pivots", "pivots");
    frame();

    // The quad each image covers on the screen, y up: [left, right) x [bottom, top).
    struct Case {
        const char* image;
        int left, right, bottom, top;
        Rgba8 colour;
    };
    const Case cases[] = {
        // Pivot (12, 5) flipped by the height 10: 5 below the bone.
        {"flat", -80 - 12, -80 + 12, -5, 5, kRed},
        // Pivot (5, 12) flipped by the width 24: 12 below the bone.
        {"side", -30 - 5, -30 - 5 + 24, -12, -12 + 10, kRed},
        // Pivot (20, 12) flipped by the height 12 at scale 2: 12 below the bone.
        {"half", 20 - 20, 20 - 20 + 20, -12, -12 + 12, kBlue},
        // Pivot (10, 24) flipped by the width 24 at scale 2: 24 below the bone.
        {"halfSide", 70 - 10, 70 - 10 + 24, -24, -24 + 10, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const int middleX = (c.left + c.right) / 2, middleY = (c.bottom + c.top) / 2;
        expectNear(at(c.left, c.bottom), rgb(c.colour), "bottom left corner");
        expectNear(at(c.right - 1, c.top - 1), rgb(c.colour), "top right corner");
        expectNear(at(c.left - 1, middleY), {0, 0, 0}, "left of the quad");
        expectNear(at(c.right, middleY), {0, 0, 0}, "right of the quad");
        expectNear(at(middleX, c.bottom - 1), {0, 0, 0}, "below the quad");
        expectNear(at(middleX, c.top), {0, 0, 0}, "above the quad");
    }
}

}  // namespace
