// One frame of a scene holding every kind of assembler, drawn into the real
// window under Xvfb and read back whole, against a reference image that the
// test paints from the geometry each assembler must produce. A second frame
// with nothing moved must give the same picture (still sprites reuse their
// world-space corners).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>

#include "renderer/AssemblerSprite.h"
#include "renderer/MaskAssembler.h"
#include "renderer/MeshAssembler.h"
#include "renderer/Particle3DAssembler.h"
#include "renderer/TiledMapAssembler.h"
#include "support/AssemblerTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::kDrawnNode;
using korrin::testing::kPostRender;
using korrin::testing::Rgba8;
using korrin::testing::kWhite;

const Rgba8 kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255};
const Rgba8 kYellow = {255, 255, 0, 255}, kCyan = {0, 255, 255, 255};
const Rgba8 kMagenta = {255, 0, 255, 255}, kOrange = {255, 128, 0, 255}, kGrey = {128, 128, 128, 255};

const char* kSceneScript = R"(
function turn(u, i, degrees) {
  var half = degrees * Math.PI / 360;
  units[u].trs.set([0, 0, Math.sin(half), Math.cos(half)], i * 10 + 3);
}
// Six vertices of two triangles over (x0, y0)-(x1, y1), without indices.
function flatQuad(x0, y0, x1, y1, r, g, b) {
  var corners = [[x0, y0], [x1, y0], [x1, y1], [x0, y0], [x1, y1], [x0, y1]];
  var buffer = new ArrayBuffer(6 * 24), f = new Float32Array(buffer), bytes = new Uint8Array(buffer);
  for (var v = 0; v < 6; ++v) { f[v * 6] = corners[v][0]; f[v * 6 + 1] = corners[v][1]; bytes.set([r, g, b, 255], v * 24 + 20); }
  meshes.push({ v: bytes, i: new Uint16Array(0) });
  return meshes.length - 1;
}
// A quad in the 16-byte trail format {x, y, z, rgba8}.
function trailQuad(x0, y0, x1, y1, r, g, b) {
  var corners = [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
  var buffer = new ArrayBuffer(4 * 16), f = new Float32Array(buffer), bytes = new Uint8Array(buffer);
  for (var v = 0; v < 4; ++v) { f[v * 4] = corners[v][0]; f[v * 4 + 1] = corners[v][1]; bytes.set([r, g, b, 255], v * 16 + 12); }
  meshes.push({ v: bytes, i: new Uint16Array([0, 1, 2, 0, 2, 3]) });
  return meshes.length - 1;
}
)";

// What the reference image paints, in drawing order: a colour over the
// world rectangle, except where `hole` (when given) covers.
struct Paint {
    float x0, y0, x1, y1;
    Rgba8 color;
    std::function<bool(float, float)> hole;
};

class AssemblerSceneTest : public korrin::testing::AssemblerFrameTest {
protected:
    void SetUp() override {
        AssemblerFrameTest::SetUp();
        eval(kSceneScript);
        cameraUnit = 1;
        makeUnit(0, 24);
        makeUnit(1, 2);
        root = node(0, 0, 0, 0);
    }

    uint32_t next = 1;
    NodeProxy* child(NodeProxy* parent, float x, float y, uint32_t flags = kDrawnNode, const std::string& id = "n") {
        return node(0, next++, x, y, 0, parent, 1, flags, id);
    }

    template <typename T>
    T* sprite(NodeProxy* on, int mesh, const std::vector<float>& local) {
        auto* made = keep(new T());
        made->setVertexFormat(quadFormat());
        made->setRenderDataList(renderData({mesh}));
        made->updateEffect(0, effect(hash++));
        made->setLocalData(localData(local));
        on->setAssembler(made);
        return made;
    }

    Assembler* quad(float x0, float y0, float x1, float y1, Rgba8 color) {
        return assembler(renderData({quadMesh(x0, y0, x1, y1, 0, color)}), effect(hash++));
    }

    // The kSize x kSize pixels around the world's origin as the reference
    // paints them, rows bottom up.
    std::vector<Rgba8> reference(const std::vector<Paint>& paints) const {
        std::vector<Rgba8> image(size_t(kSize * kSize), Rgba8{0, 0, 0, 255});
        for (int py = 0; py < kSize; ++py) {
            for (int px = 0; px < kSize; ++px) {
                float x = px - kSize / 2 + 0.5f, y = py - kSize / 2 + 0.5f;
                for (const Paint& p : paints)
                    if (x > p.x0 && x < p.x1 && y > p.y0 && y < p.y1 && !(p.hole && p.hole(x, y)))
                        image[size_t(py * kSize + px)] = p.color;
            }
        }
        return image;
    }

    // The kSize x kSize pixels around the window's centre (the world's origin).
    std::vector<Rgba8> window() const {
        std::vector<Rgba8> image(size_t(kSize * kSize));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(int(app->getViewSize().x) / 2 - kSize / 2, int(app->getViewSize().y) / 2 - kSize / 2, kSize,
                     kSize, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        return image;
    }

    // Pixels whose colour differs, with the first few named.
    static size_t mismatches(const std::vector<Rgba8>& drawn, const std::vector<Rgba8>& expected,
                             std::string& firstFew) {
        size_t count = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            bool same = drawn[i][0] == expected[i][0] && drawn[i][1] == expected[i][1] &&
                        drawn[i][2] == expected[i][2];
            if (same) continue;
            if (++count <= 5) {
                char line[128];
                std::snprintf(line, sizeof(line), "world (%d, %d): drawn %d,%d,%d expected %d,%d,%d\n",
                              int(i % kSize) - kSize / 2, int(i / kSize) - kSize / 2, drawn[i][0], drawn[i][1],
                              drawn[i][2], expected[i][0], expected[i][1], expected[i][2]);
                firstFew += line;
            }
        }
        return count;
    }

    static constexpr int kSize = 256;
    NodeProxy* root = nullptr;
    double hash = 100;
};

TEST_F(AssemblerSceneTest, every_assembler_draws_its_expected_geometry) {
    std::vector<Paint> paints;
    auto inside = [](float x0, float y0, float x1, float y1) {
        return [=](float x, float y) { return x > x0 && x < x1 && y > y0 && y < y1; };
    };

    // Top left: a simple 2D sprite trimmed to (-10, -20)-(30, 40), turned by 90 degrees about (-85, 85).
    NodeProxy* turned = child(root, -85, 85);
    eval("turn(0, " + std::to_string(next - 1) + ", 90);");
    sprite<SimpleSprite2D>(turned, gridMesh(2, 2, kRed), {-10, -20, 30, 40});
    paints.push_back({-85 - 40, 85 - 10, -85 + 20, 85 + 30, kRed, nullptr});

    // Top middle: a simple 3D sprite.
    sprite<SimpleSprite3D>(child(root, 0, 85), gridMesh(2, 2, kYellow), {-30, -20, 25, 35});
    paints.push_back({-30, 85 - 20, 25, 85 + 35, kYellow, nullptr});

    // Top right: a sliced 2D sprite whose indices keep only the four corner cells.
    int corners = gridMesh(4, 4, kGreen);
    eval("meshes[" + std::to_string(corners) + "].i = new Uint16Array([0,1,5,0,5,4, 2,3,7,2,7,6, 8,9,13,8,13,12, "
         "10,11,15,10,15,14]);");
    sprite<SlicedSprite2D>(child(root, 85, 85), corners, {-35, -30, -20, -10, 15, 10, 35, 30});
    for (auto [x0, x1] : {std::pair{-35.f, -20.f}, std::pair{15.f, 35.f}})
        for (auto [y0, y1] : {std::pair{-30.f, -10.f}, std::pair{10.f, 30.f}})
            paints.push_back({85 + x0, 85 + y0, 85 + x1, 85 + y1, kGreen, nullptr});

    // Middle left: a sliced 3D sprite drawing its centre cell only.
    int centre = gridMesh(4, 4, kCyan);
    eval("meshes[" + std::to_string(centre) + "].i = new Uint16Array([5, 6, 10, 5, 10, 9]);");
    sprite<SlicedSprite3D>(child(root, -85, 0), centre, {-35, -35, -15, -25, 20, 5, 35, 35});
    paints.push_back({-85 - 15, -25, -85 + 20, 5, kCyan, nullptr});

    // Centre: a normal image-stencil mask over (-30, -30)-(30, 30) holding an
    // inverted mask of (-10, -10)-(10, 10), holding a blue square over both.
    NodeProxy* outerNode = child(root, 0, 0, kDrawnNode | kPostRender);
    auto* outer = sprite<MaskAssembler>(outerNode, gridMesh(2, 2, kWhite), {-30, -30, 30, 30});
    outer->setImageStencil(true);
    outer->setClearSubHandle(quad(-40, -40, 40, 40, kWhite));
    NodeProxy* innerNode = child(outerNode, 0, 0, kDrawnNode | kPostRender);
    auto* inner = keep(new MaskAssembler());
    inner->setMaskInverted(true);
    inner->setClearSubHandle(quad(-40, -40, 40, 40, kWhite));
    inner->setRenderSubHandle(quad(-10, -10, 10, 10, kWhite));
    innerNode->setAssembler(inner);
    child(innerNode, 0, 0)->setAssembler(quad(-40, -40, 40, 40, kBlue));
    paints.push_back({-30, -30, 30, 30, kBlue, inside(-10, -10, 10, 10)});

    // Middle right: a tiled layer at (85, 0): red tiles, a listed green
    // object, blue tiles, then a white object listed after the last slot.
    NodeProxy* layerNode = child(root, 85, 0);
    auto* layer = keep(new TiledMapAssembler());
    layer->setVertexFormat(quadFormat());
    layer->setRenderDataList(
        renderData({quadMesh(-35, -30, 15, 10, 0, kRed), quadMesh(5, -10, 35, 30, 0, kBlue)}));
    layer->updateEffect(0, effect(hash++));
    layer->updateEffect(1, effect(hash++));
    layerNode->setAssembler(layer);
    child(layerNode, 0, 0, kDrawnNode, "object")->setAssembler(quad(-15, -20, 35, 20, kGreen));
    child(layerNode, 25, 25, kDrawnNode, "top")->setAssembler(quad(-5, -5, 5, 10, kWhite));
    layer->updateNodes(1, {"object"});
    layer->updateNodes(2, {"top"});
    paints.push_back({85 - 35, -30, 85 + 15, 10, kRed, nullptr});
    paints.push_back({85 - 15, -20, 85 + 35, 20, kGreen, nullptr});
    paints.push_back({85 + 5, -10, 85 + 35, 30, kBlue, nullptr});
    paints.push_back({85 + 20, 20, 85 + 30, 35, kWhite, nullptr});

    // Bottom left: a mesh drawn in its node's space, one indexed sub-mesh and one without indices.
    auto* mesh = keep(new MeshAssembler());
    int indexed = quadMesh(-30, -30, 0, 30, 0, kMagenta);
    int flat = int(number("flatQuad(0, -30, 30, 30, 255, 128, 0)"));
    for (int m : {indexed, flat}) {
        std::string at = "meshes[" + std::to_string(m) + "]";
        mesh->updateIAData(mesh->getIACount(), quadFormat(), array(at + ".v"), array(at + ".i"));
        mesh->updateEffect(mesh->getIACount() - 1, effect(hash++));
    }
    child(root, -85, -85)->setAssembler(mesh);
    paints.push_back({-85 - 30, -85 - 30, -85, -85 + 30, kMagenta, nullptr});
    paints.push_back({-85, -85 - 30, -85 + 30, -85 + 30, kOrange, nullptr});

    // Bottom middle: particles (slot 0) and a trail (slot 1), both already in world space.
    auto* trailFormat = keep(new VertexFormat({{"a_position", 3, GL_FLOAT, false},
                                               {"a_color", 4, GL_UNSIGNED_BYTE, true}}));
    auto* particles = keep(new Particle3DAssembler());
    particles->setVertexFormat(quadFormat());
    particles->setTrailVertexFormat(trailFormat);
    particles->setRenderDataList(renderData(
        {quadMesh(-30, -105, 0, -65, 0, kWhite), int(number("trailQuad(0, -105, 30, -65, 128, 128, 128)"))}));
    particles->updateEffect(0, effect(hash++));
    particles->updateEffect(1, effect(hash++));
    child(root, 0, -85)->setAssembler(particles);
    paints.push_back({-30, -105, 0, -65, kWhite, nullptr});
    paints.push_back({0, -105, 30, -65, kGrey, nullptr});

    camera();
    const std::vector<Rgba8> expected = reference(paints);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame == 0 ? "first frame" : "second frame, nothing moved");
        flow->render(root, 0.016f);
        std::string firstFew;
        EXPECT_EQ(mismatches(window(), expected, firstFew), 0u) << firstFew;
    }
}

// Sprites that share one material, the usual case: one effect draws a square inside a mask and
// another square after it. The stencil manager writes each flush's stage into the shared passes,
// and the renderer draws after the whole traversal: each draw must keep the state of its own
// flush, so the first square stays clipped to the mask and the second is drawn whole.
TEST_F(AssemblerSceneTest, an_effect_shared_inside_and_after_a_mask_keeps_each_draws_stencil) {
    EffectVariant* shared = effect(hash++);
    NodeProxy* maskNode = child(root, 0, 0, kDrawnNode | kPostRender);
    auto* mask = sprite<MaskAssembler>(maskNode, gridMesh(2, 2, kWhite), {-20, -20, 20, 20});
    mask->setImageStencil(true);
    mask->setClearSubHandle(quad(-40, -40, 40, 40, kWhite));
    child(maskNode, 0, 0)->setAssembler(assembler(renderData({quadMesh(-40, -40, 40, 40, 0, kBlue)}), shared));
    child(root, 85, 0)->setAssembler(assembler(renderData({quadMesh(-20, -30, 20, 30, 0, kGreen)}), shared));
    camera();
    const std::vector<Rgba8> expected =
        reference({{-20, -20, 20, 20, kBlue, nullptr}, {85 - 20, -30, 85 + 20, 30, kGreen, nullptr}});
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame == 0 ? "first frame" : "second frame");
        flow->render(root, 0.016f);
        std::string firstFew;
        EXPECT_EQ(mismatches(window(), expected, firstFew), 0u) << firstFew;
    }
}

}  // namespace
