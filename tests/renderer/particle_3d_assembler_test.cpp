// 3D particle assemblers: slot 0 in the particle format, every other slot
// in the trail format, copied untransformed into each format's buffer, and
// opacity rewritten at each format's own colour offset.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>

#include "renderer/Particle3DAssembler.h"
#include "support/AssemblerTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::Rgba8;

// Trail vertices: x, y, z and an RGBA8 colour, 16 bytes.
const char* kTrailScript = R"(
function trailMesh(n, x0) {
  var buffer = new ArrayBuffer(n * 16), f = new Float32Array(buffer), b = new Uint8Array(buffer);
  for (var v = 0; v < n; ++v) { f[v * 4] = x0 + v; f[v * 4 + 1] = 100 + v; f[v * 4 + 2] = 0; b.set([200, 100, 50, 255], v * 16 + 12); }
  var indices = [];
  for (var v = 0; v + 2 < n; ++v) indices.push(v, v + 1, v + 2);
  meshes.push({ v: b, i: new Uint16Array(indices) });
  return meshes.length - 1;
}
)";

// One emitter at x = 40 draws two slots: a white quad in the particle format and a five-vertex
// trail in its own format. Tests commit it and then look at the two native buffers, or at the
// script's meshes, where opacity is rewritten.
class Particle3DAssemblerTest : public korrin::testing::AssemblerFrameTest {
protected:
    void SetUp() override {
        AssemblerFrameTest::SetUp();
        eval(kTrailScript);
        makeUnit(0, 4);
        emitter = node(0, 0, 40, 0);
        // Three floats and four colour bytes give the 16-byte vertex that trailMesh writes, with
        // the colour at byte 12.
        trailFormat = keep(new VertexFormat({{"a_position", 3, GL_FLOAT, false},
                                             {"a_color", 4, GL_UNSIGNED_BYTE, true}}));
        particles = keep(new Particle3DAssembler());
        particles->setVertexFormat(quadFormat());
        particles->setTrailVertexFormat(trailFormat);
        // A braced list is evaluated left to right, so the quad becomes mesh 0 and the trail mesh
        // 1, the number trailColor relies on. Five trail vertices give three triangles, hence nine
        // indices.
        particles->setRenderDataList(renderData({quadMesh(0, 0, 10, 10, 0, {255, 255, 255, 255}),
                                                 int(number("trailMesh(5, 7)"))}));
        particles->updateEffect(0, effect(1));
        particles->updateEffect(1, effect(2));
    }

    // Reads the colour from the script's mesh, not from the native buffer. For v = 2 the four
    // bytes start at 44. The string keeps its bracket open so that each read can add its own
    // offset.
    Rgba8 trailColor(int v) {
        std::string at = "meshes[1].v[" + std::to_string(v * 16 + 12);
        return {uint8_t(number(at + "]")), uint8_t(number(at + " + 1]")), uint8_t(number(at + " + 2]")),
                uint8_t(number(at + " + 3]"))};
    }

    NodeProxy* emitter = nullptr;
    VertexFormat* trailFormat = nullptr;
    Particle3DAssembler* particles = nullptr;
};

TEST_F(Particle3DAssemblerTest, slot_0_fills_the_particle_buffer_and_trails_their_own_untransformed) {
    flow->calculateMatrices();  // the emitter's world moves everything by 40
    ModelBatcher* batcher = commitOnce(emitter, particles);
    MeshBuffer* quads = batcher->getBuffer(quadFormat());
    MeshBuffer* trails = batcher->getBuffer(trailFormat);
    ASSERT_NE(quads, trails);
    EXPECT_EQ(quads->vertexOffset, 4u);
    EXPECT_EQ(quads->indexOffset, 6u);
    EXPECT_EQ(trails->vertexOffset, 5u);
    EXPECT_EQ(trails->indexOffset, 9u);
    // With the node's world matrix applied, this x would be 50.
    EXPECT_FLOAT_EQ(bufferPosition(1)[0], 10) << "particles are not moved by the node";
    float trail[3];
    // Vertex 2 starts at byte 32 and holds x = 7 + 2 and y = 100 + 2.
    std::memcpy(trail, trails->getVertexData() + 2 * 16, sizeof(trail));
    EXPECT_FLOAT_EQ(trail[0], 9);
    EXPECT_FLOAT_EQ(trail[1], 102);
    // Indices count from the start of their own buffer. Had the trail followed the quad's four
    // vertices in one buffer, they would begin at 4.
    EXPECT_EQ(std::vector<uint16_t>(trails->getIndexData(), trails->getIndexData() + 3),
              (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(Particle3DAssemblerTest, without_a_trail_format_trail_slots_draw_nothing) {
    // Slot 1 keeps its mesh and its effect; only the format is taken away, and the quad in slot 0
    // must still be drawn.
    particles->setTrailVertexFormat(nullptr);
    ModelBatcher* batcher = commitOnce(emitter, particles);
    EXPECT_EQ(batcher->getBuffer(quadFormat())->vertexOffset, 4u);
    EXPECT_EQ(batcher->getBuffer(trailFormat)->vertexOffset, 0u);
}

TEST_F(Particle3DAssemblerTest, trail_opacity_is_written_at_the_trails_colour_offset) {
    // The emitter has no parent, so its real opacity is its own 128. It is worked out by
    // calculateMatrices, which must therefore run before the commit.
    eval("units[0].opacity[0] = 128; units[0].dirty[0] |= 0x20;");
    flow->calculateMatrices();
    ASSERT_EQ(emitter->getRealOpacity(), 128);
    commitOnce(emitter, particles);
    for (int v = 0; v < 5; ++v) {
        SCOPED_TRACE("trail vertex " + std::to_string(v));
        EXPECT_EQ(trailColor(v), (Rgba8{200, 100, 50, 128}));
        // A float view of the same bytes shows y at v * 4 + 1. An opacity byte written at a wrong
        // offset inside y would change this number.
        EXPECT_FLOAT_EQ(float(number("new Float32Array(meshes[1].v.buffer)[" + std::to_string(v * 4 + 1) + "]")),
                        float(100 + v))
            << "the position next to it is untouched";
    }
}

TEST_F(Particle3DAssemblerTest, space_values_and_the_trail_switch_are_kept) {
    EXPECT_EQ(particles->getParticleSpace(), 1);
    EXPECT_EQ(particles->getTrailSpace(), 1);
    EXPECT_FALSE(particles->getTrailModuleEnable());
    // The two spaces get different values, neither of them the default 1, so a setter that wrote
    // the other's field would show.
    particles->setParticleSpace(0);
    particles->setTrailSpace(2);
    particles->setTrailModuleEnable(true);
    EXPECT_EQ(particles->getParticleSpace(), 0);
    EXPECT_EQ(particles->getTrailSpace(), 2);
    EXPECT_TRUE(particles->getTrailModuleEnable());
}

}  // namespace
