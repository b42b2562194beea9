// Whole frames through RenderFlow::render into the test window, read back
// before the swap: quads from node memory, culling masks, camera priority,
// nested normal and inverted masks, textures past a 2-unit device, the
// transparent order; and the light lists and defines of the forward
// renderer.
#include <gtest/gtest.h>

#include "renderer/HashName.h"
#include "renderer/Light.h"
#include "renderer/ModelBatcher.h"
#include "renderer/StencilManager.h"
#include "renderer/Texture2D.h"
#include "support/RenderFlowTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::kDrawnNode;
using korrin::testing::kPostRender;
using korrin::testing::Rgba8;

// Reads are compared exactly, alpha included. Black doubles as the colour of pixels nothing was
// drawn to, so an expected kBlack means that no coloured quad reached that pixel.
constexpr Rgba8 kBlack{0, 0, 0, 255};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kGreen{0, 255, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};

// A mask in the way mask nodes draw one: slot 0 is the clearing quad, slot 1
// the shape; children are drawn with the mask enabled and postHandle leaves it.
class TestMask : public Assembler {
public:
    explicit TestMask(bool inverted) : inverted(inverted) {}
    // Order matters here. The first flush draws what was batched before the mask, while the old
    // stencil state still holds. The base handle then queues both slots, and the second flush
    // draws the shape before enableMask switches from writing the mask to testing against it.
    // current is stored first because beforeFillBuffers is given no batcher.
    void handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override {
        current = batcher;
        batcher->flush();
        StencilManager::getInstance()->pushMask(inverted);
        StencilManager::getInstance()->clear();
        Assembler::handle(node, batcher, scene);
        batcher->flush();
        StencilManager::getInstance()->enableMask();
    }
    // Slot 0 needs no switch, since handle has already put the manager in its clearing state.
    // Before slot 1 the queued clearing quad is flushed, or it would be drawn under the state that
    // enterLevel sets for the shape.
    void beforeFillBuffers(size_t index) override {
        if (index != 1) return;
        current->flush();
        StencilManager::getInstance()->enterLevel();
    }
    // Children may still sit in the batcher at this point. Without the flush they would be drawn
    // after exitMask and so escape the clipping.
    void postHandle(NodeProxy*, ModelBatcher* batcher, Scene*) override {
        batcher->flush();
        StencilManager::getInstance()->exitMask();
    }

private:
    bool inverted;
    // Borrowed from the running handle call and not owned; it is null until the first handle.
    ModelBatcher* current = nullptr;
};

// Scene setup shared by the tests below: drawn nodes live in unit 0 under one root, and cameras
// are kept apart in unit 1.
class ForwardRendererTest : public korrin::testing::RenderFlowTest {
protected:
    // The base set-up comes first, as the node helpers build on it. Index 0 of unit 0 is taken by
    // the root, which is why the tests number their quads from 1.
    void SetUp() override {
        RenderFlowTest::SetUp();
        cameraUnit = 1;
        makeUnit(0, 16);
        makeUnit(1, 2);
        root = node(0, 0, 0, 0);
    }
    // A quad over world (x0, y0)-(x1, y1) on node `index` under the root.
    NodeProxy* quadNode(uint32_t index, float x0, float y0, float x1, float y1, Rgba8 color, EffectVariant* e,
                        int cull = 1, float z = 0) {
        // The node stays at x = y = 0, so the mesh corners are world coordinates as they stand.
        // Depth comes from the node's z, which lets the sorting tests move a quad without touching
        // its mesh.
        NodeProxy* made = node(0, index, 0, 0, z, root, cull);
        made->setAssembler(assembler(renderData({quadMesh(x0, y0, x1, y1, 0, color)}), e));
        return made;
    }
    // Made anew for each test by SetUp and handed to every render call as the top of the node
    // tree.
    NodeProxy* root = nullptr;
};

TEST_F(ForwardRendererTest, quads_of_one_effect_draw_in_one_call_and_culling_masks_select) {
    // One variant for all three quads, so that the effect gives no reason to split the batch; what
    // separates the third quad is its culling mask.
    EffectVariant* shared = effect(1);
    quadNode(1, -128, -128, 0, 0, kRed, shared);
    quadNode(2, 0, 0, 128, 128, kGreen, shared);
    // Mask 2 shares no bit with the camera's mask 1 (2 & 1 is 0), so this quad must be missing
    // from the frame.
    quadNode(3, 0, -128, 128, 0, kBlue, shared, 2);
    camera({"opaque"}, 1);
    // Zeroed right before the frame, so that the count covers this render alone.
    device->resetDrawCalls();
    flow->render(root, 0.016f);
    EXPECT_EQ(device->getDrawCalls(), 1u) << "the mask-2 quad is a second model, outside the camera's mask";
    EXPECT_EQ(at(-64, -64), kRed);
    EXPECT_EQ(at(64, 64), kGreen);
    // This point lies inside the blue quad, so black proves that it was culled. The next point
    // lies in the quarter that has no quad and shows the plain background.
    EXPECT_EQ(at(64, -64), kBlack);
    EXPECT_EQ(at(-64, 64), kBlack);
}

TEST_F(ForwardRendererTest, cameras_render_by_ascending_priority) {
    // The camera that must render last is created first. If creation order decided, red would be
    // cleared last and the centre would be red.
    Camera* late = camera({"opaque"});
    late->setPriority(5);
    late->setColor(0, 0, 1, 1);
    Camera* early = camera({"opaque"});
    early->setPriority(1);
    early->setColor(1, 0, 0, 1);
    flow->render(root, 0.016f);
    EXPECT_EQ(at(0, 0), kBlue) << "priority 5 cleared last";
    // The scene's own camera list is in priority order after the frame: the camera added second is
    // now at index 0.
    EXPECT_EQ(scene->getCamera(0), early);
}

TEST_F(ForwardRendererTest, a_nested_normal_and_inverted_mask_clip_their_content) {
    // Outer mask: the left half; inner inverted mask: all but the top half; content: the whole window red.
    auto* outer = keep(new TestMask(false));
    outer->setVertexFormat(quadFormat());
    outer->setRenderDataList(
        renderData({quadMesh(-128, -128, 128, 128, 0, kBlack), quadMesh(-128, -128, 0, 128, 0, kBlack)}));
    // Effect slots follow the order of the mesh list above. Slot 0 is the quad over the whole
    // window and slot 1 the shape, the order beforeFillBuffers counts on.
    outer->updateEffect(0, effect(10));
    outer->updateEffect(1, effect(11));
    auto* inner = keep(new TestMask(true));
    inner->setVertexFormat(quadFormat());
    inner->setRenderDataList(
        renderData({quadMesh(-128, -128, 128, 128, 0, kBlack), quadMesh(-128, 0, 128, 128, 0, kBlack)}));
    inner->updateEffect(0, effect(12));
    inner->updateEffect(1, effect(13));

    // Mask nodes carry kPostRender so that postHandle runs once their children are done; without
    // it the mask levels would stay entered.
    NodeProxy* outerNode = node(0, 1, 0, 0, 0, root, 1, kDrawnNode | kPostRender);
    outerNode->setAssembler(outer);
    // Nesting comes from the parent links: outer, then inner, then content. The inner mask is thus
    // entered inside the outer one and left before it.
    NodeProxy* innerNode = node(0, 2, 0, 0, 0, outerNode, 1, kDrawnNode | kPostRender);
    innerNode->setAssembler(inner);
    NodeProxy* content = node(0, 3, 0, 0, 0, innerNode);
    content->setAssembler(assembler(renderData({quadMesh(-128, -128, 128, 128, 0, kRed)}), effect(14)));
    // After both masks: unclipped blue over the top right.
    quadNode(4, 0, 0, 128, 128, kBlue, effect(15));
    camera();
    flow->render(root, 0.016f);
    // The four points cover each combination. At (-64, -64) x is in the outer left half and y is
    // below the inverted shape, so red shows. At (-64, 64) the outer mask passes, but the point
    // lies in the inverted shape, which covers y from 0 to 128.
    EXPECT_EQ(at(-64, -64), kRed) << "inside the outer mask, outside the inverted one";
    EXPECT_EQ(at(-64, 64), kBlack) << "cut by the inverted mask";
    EXPECT_EQ(at(64, -64), kBlack) << "outside the outer mask";
    EXPECT_EQ(at(64, 64), kBlue) << "drawn after the masks were left";
    // The manager is a singleton that outlives this test, so a level left entered would clip the
    // frames of later tests. DISABLED shows that the two pushes were matched by two exits.
    EXPECT_EQ(StencilManager::getInstance()->getStage(), StencilManager::Stage::DISABLED);
}

TEST_F(ForwardRendererTest, a_third_texture_on_a_two_unit_device_is_refused_and_reported) {
    // Four RGBA pixels of 4 bytes each, enough for one 2 x 2 texture.
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const uint8_t black[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    auto texture = [&](const uint8_t* bytes) {
        TextureOptions options;
        options.width = options.height = 2;
        options.glFormat = GL_RGBA;
        options.images.push_back({bytes, 16});
        auto* made = keep(new Texture2D());
        made->init(device, options);
        return made;
    };
    // Set before the frame so that the three textures below exceed the limit by one.
    device->limitTextureUnits(2);
    using Parameter = Technique::Parameter;
    // The map is keyed by the hash of each name, while the parameter itself keeps the name as
    // text.
    Pass::Properties properties;
    for (const char* name : {"texture0", "texture1", "texture2"})
        properties[hashName(name)] = Parameter(name, Parameter::Type::TEXTURE_2D);
    EffectVariant* textured = effect(1, "opaque", "textured", properties);
    // The first two textures are white and leave the quad's green as it is. The black one is put
    // last, so the centre pixel tells whether it was used.
    textured->setProperty("texture0", texture(white));
    textured->setProperty("texture1", texture(white));
    textured->setProperty("texture2", texture(black));
    quadNode(1, -128, -128, 128, 128, kGreen, textured);
    camera();
    ::testing::internal::CaptureStdout();
    flow->render(root, 0.016f);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Searched for rather than compared whole, because the frame prints more than one line; the
    // second warning is looked for in the same way.
    EXPECT_NE(out.find("W/renderer (376): Trying to use 2 texture uints while this GPU only supports 2"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("W/renderer (352)"), std::string::npos) << out;
    EXPECT_EQ(at(0, 0), kGreen) << "the black third texture never reached the draw";
}

TEST_F(ForwardRendererTest, transparent_items_sort_by_passes_then_back_to_front) {
    // Committed near, far, two-pass: drawn two-pass, far, near, so the near one shows.
    EffectVariant* nearEffect = effect(1, "transparent");
    EffectVariant* farEffect = effect(2, "transparent");
    // This effect is built by hand because it needs two passes in one technique. Both passes name
    // the transparent stage, so the item belongs to the same stage as the other two.
    auto* first = new Pass("color", {}, {});
    auto* second = new Pass("color", {}, {});
    first->setStage("transparent");
    second->setStage("transparent");
    auto* technique = new Technique("two", {first, second});
    // The technique holds the passes from here on, so the test gives up its own references. The
    // technique is released in the same way once the effect has it.
    first->release();
    second->release();
    auto* twoPassEffect = keep(new Effect());
    twoPassEffect->init({technique});
    technique->release();
    auto* twoPasses = keep(new EffectVariant(twoPassEffect));
    twoPasses->updateHash(3);
    struct Item {
        uint32_t index;
        float z;
        Rgba8 color;
        EffectVariant* effect;
    } items[] = {{1, 0, kGreen, nearEffect}, {2, -5, kBlue, farEffect}, {3, -2, kRed, twoPasses}};
    // All three quads cover the same square, so the centre pixel shows the one drawn last. In
    // commit order that would be the red two-pass quad, at z -2 between the green one at 0 and the
    // blue one at -5.
    for (const Item& item : items) {
        NodeProxy* made = quadNode(item.index, -64, -64, 64, 64, item.color, item.effect, 1, item.z);
        static_cast<Assembler*>(made->getAssembler())->setUseModel(true);
    }
    camera({"transparent"});
    flow->render(root, 0.016f);
    EXPECT_EQ(at(0, 0), kGreen);
}

TEST_F(ForwardRendererTest, distances_and_viewports_out_of_the_integer_range_are_held_at_its_ends) {
    // Beside a near and a far quad, quads whose distance from the camera no integer holds: they
    // sort at the ends (or, NaN, at 0), and the near quad still shows over the far one.
    const struct Item {
        uint32_t index;
        // Text rather than a float, because it is pasted into a script, where NaN and Infinity are
        // written as literals.
        const char* z;
        Rgba8 color;
    } items[] = {{1, "0", kGreen}, {2, "-5", kBlue}, {3, "NaN", kRed}, {4, "1e30", kRed}, {5, "-1e30", kRed},
                 {6, "Infinity", kRed}, {7, "-Infinity", kRed}};
    for (const Item& item : items) {
        NodeProxy* made = quadNode(item.index, -64, -64, 64, 64, item.color, effect(item.index, "transparent"));
        static_cast<Assembler*>(made->getAssembler())->setUseModel(true);
        // Depth is written straight into the node memory. trs takes ten numbers a node with z at
        // position 2, so node 3 writes trs[32].
        eval("units[0].trs[" + std::to_string(item.index * 10 + 2) + "] = " + item.z + "; units[0].is3D[" +
             std::to_string(item.index) + "] = 1;");
    }
    Camera* view = camera({"transparent"});
    flow->render(root, 0.016f);
    EXPECT_EQ(at(0, 0), kGreen);

    // A viewport far past the window, and one of NaN height.
    view->setRect(0, 0, 1e30f, NAN);
    flow->render(root, 0.016f);
    // GL silently limits a viewport's size to GL_MAX_VIEWPORT_DIMS, so the huge width reads back
    // as that limit, not as the integer passed in. A NaN height comes out as 0.
    GLint viewport[4] = {}, largest[2] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], largest[0]) << "the largest int, held by GL to its largest viewport";
    EXPECT_EQ(viewport[3], 0);
}

class LightListTest : public ForwardRendererTest {
protected:
    // Lights join the scene in the order of these calls, and the ordering test relies on that.
    Light* light(int32_t type, int32_t shadow = Light::NONE) {
        auto* made = keep(new Light());
        made->setType(type);
        made->setShadowType(shadow);
        made->setShadowResolution(16);
        scene->addLight(made);
        return made;
    }
    // Gives -1 for a define that is absent, so that a define set to 0 can be told from one that
    // was not set.
    int define(const std::string& name) const {
        auto found = forward->getDefines().find(name);
        return found == forward->getDefines().end() ? -1 : found->second.asInt();
    }
};

TEST_F(LightListTest, six_lights_count_as_four_and_every_type_define_is_set) {
    // Even indices are spots and odd ones points, so light 5 is a point.
    for (int i = 0; i < 6; ++i) light(i % 2 ? Light::POINT : Light::SPOT);
    camera();
    flow->render(root, 0.016f);
    EXPECT_EQ(define("KR_NUM_LIGHTS"), 4);
    EXPECT_EQ(define("KR_NUM_SHADOW_LIGHTS"), 0);
    // Light 5 is beyond the four that count, yet its type define is present: the cap applies to
    // the number and not to the type defines.
    EXPECT_EQ(define("KR_LIGHT_5_TYPE"), Light::POINT);
    EXPECT_EQ(forward->getDefinesKey(), hashName("20102010201060"));
}

TEST_F(LightListTest, shadow_casters_lead_in_scene_order_matching_the_shadow_maps) {
    // Added first without a shadow, so scene order alone would put it at the front; it is expected
    // last.
    Light* plain = light(Light::POINT);
    Light* a = light(Light::DIRECTIONAL, Light::HARD);
    Light* b = light(Light::SPOT, Light::SOFT);
    Light* c = light(Light::DIRECTIONAL, Light::HARD);
    camera();
    flow->render(root, 0.016f);
    EXPECT_EQ(forward->getFrameLights(), (std::vector<Light*>{a, b, c, plain}));
    // All three casters lead the frame list, but just the first two get shadow maps. Shadow index
    // 0 is therefore a and index 1 is b, as the defines below confirm.
    EXPECT_EQ(forward->getShadowLights(), (std::vector<Light*>{a, b}));
    EXPECT_EQ(define("KR_NUM_SHADOW_LIGHTS"), 2);
    EXPECT_EQ(define("KR_SHADOW_0_TYPE"), Light::HARD);
    EXPECT_EQ(define("KR_SHADOW_1_TYPE"), Light::SOFT);
}

TEST_F(LightListTest, removing_every_light_turns_the_light_defines_off) {
    Light* only = light(Light::POINT);
    camera();
    flow->render(root, 0.016f);
    EXPECT_EQ(define("KR_NUM_LIGHTS"), 1);
    size_t litKey = forward->getDefinesKey();
    scene->removeLight(only);
    flow->render(root, 0.016f);
    // Zero and not -1: the define stays in the map and is overwritten. The key must change with
    // it, since it was saved while one light was lit.
    EXPECT_EQ(define("KR_NUM_LIGHTS"), 0);
    EXPECT_EQ(define("KR_NUM_SHADOW_LIGHTS"), 0);
    EXPECT_NE(forward->getDefinesKey(), litKey);
}

TEST_F(LightListTest, the_shadow_stage_draws_only_items_that_cast_shadows) {
    // A light with a shadow is needed for the shadow stage to run.
    light(Light::DIRECTIONAL, Light::HARD);
    EffectVariant* casting = effect(1, "shadowcast");
    // The two quads have the same shape and stage; this define on the first variant is what tells
    // them apart.
    casting->define("KR_CASTING_SHADOW", Value(true));
    quadNode(1, -10, -10, 10, 10, kRed, casting);
    quadNode(2, -10, -10, 10, 10, kRed, effect(2, "shadowcast"));
    // With no stages of its own the camera adds no draws, so the single call counted below comes
    // from the shadow stage.
    camera({});
    device->resetDrawCalls();
    flow->render(root, 0.016f);
    EXPECT_EQ(device->getDrawCalls(), 1u);
}

}  // namespace
