// The middleware mesh buffer on a real context: the two vertex formats, the
// spill into a second GPU buffer pair past 65,535 vertices, reuse of that
// pair on the next frame, what reaches the GPU buffers, and uploads after the
// device they were made with is gone.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "korrin/editor-support/MeshBuffer.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"
#include "support/GLTestSupport.h"

namespace {

using namespace korrin::middleware;
using korrin::renderer::VertexFormat;
using korrin::renderer::hashName;

std::vector<uint8_t> gpuBytes(GLenum target, GLuint buffer, size_t bytes)
{
    std::vector<uint8_t> content(bytes);
    glBindBuffer(target, buffer);
    glGetBufferSubData(target, 0, GLsizeiptr(bytes), content.data());
    glBindBuffer(target, 0);
    return content;
}

TEST(MiddlewareVertexFormat, formats_five_and_six_lay_out_their_attributes)
{
    struct Case { int number; uint32_t bytes; const char* name; uint32_t offset; uint32_t num; GLenum type; bool normalize; };
    const Case cases[] = {
        {5, 20, "a_position", 0, 2, GL_FLOAT, false},   {5, 20, "a_uv0", 8, 2, GL_FLOAT, false},
        {5, 20, "a_color", 16, 4, GL_UNSIGNED_BYTE, true}, {6, 24, "a_color", 16, 4, GL_UNSIGNED_BYTE, true},
        {6, 24, "a_color0", 20, 4, GL_UNSIGNED_BYTE, true},
    };
    for (const Case& c : cases) {
        VertexFormat* format = vertexFormatFor(c.number);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->getBytes(), c.bytes);
        const VertexFormat::Element* element = format->getElement(hashName(c.name));
        ASSERT_NE(element, nullptr) << c.name;
        EXPECT_EQ(element->offset, c.offset) << c.number << " " << c.name;
        EXPECT_EQ(element->num, c.num);
        EXPECT_EQ(element->type, c.type);
        EXPECT_EQ(element->normalize, c.normalize);
    }
    EXPECT_EQ(vertexFormatFor(4), nullptr);
}

class MeshBufferTest : public korrin::testing::GLTest {
protected:
    // One display's quad: 4 vertices and 6 indices, as the skeletons write.
    // Returns true when the write started a new GPU buffer pair.
    static bool writeQuad(MeshBuffer& mesh, uint32_t marker)
    {
        IOBuffer& vb = mesh.getVB();
        IOBuffer& ib = mesh.getIB();
        const bool newPair = vb.ensureSpace(4 * 20, true);
        const auto first = uint16_t(vb.getCurPosition() / 20);
        for (int v = 0; v < 4; ++v) {
            vb.writeFloat32(float(marker));
            vb.writeFloat32(float(v));
            vb.writeFloat32(0);
            vb.writeFloat32(1);
            vb.writeUint32(0xFFFFFFFFu);
        }
        ib.ensureSpace(12, true);
        for (uint16_t i : {0, 1, 2, 1, 3, 2}) ib.writeUint16(uint16_t(first + i));
        return newPair;
    }
};

TEST_F(MeshBufferTest, sizes_and_maxima_follow_the_format)
{
    MeshBuffer standard(VF_XYUVC);
    EXPECT_EQ(standard.getVB().getCapacity(), 5u * 65535 * 4);
    EXPECT_EQ(standard.getVB().getMaxSize(), 1310700u);
    EXPECT_EQ(standard.getIB().getMaxSize(), 1024000u);
    EXPECT_EQ(standard.getGLIB()->getCount(), 512000u);
    EXPECT_EQ(standard.getGLVB()->getCount(), 65535u);

    MeshBuffer small(VF_XYUVCC, 384, 128);
    EXPECT_EQ(small.getVB().getCapacity(), 6u * 128 * 4);
    EXPECT_EQ(small.getVB().getMaxSize(), 1572840u) << "the maximum ignores the initial vertex count";
    EXPECT_EQ(small.getIB().getMaxSize(), 1024000u);
    EXPECT_EQ(small.getGLVB()->getCount(), 128u);
}

TEST_F(MeshBufferTest, more_than_65535_vertices_spill_into_a_second_pair_that_later_frames_reuse)
{
    MeshBuffer mesh(VF_XYUVC);
    const uint32_t quadsPerPair = 65535 / 4;  // 16,383 quads; the next one passes the maximum
    int newPairs = 0;
    for (uint32_t q = 0; q < quadsPerPair + 10; ++q) newPairs += writeQuad(mesh, q) ? 1 : 0;
    EXPECT_EQ(newPairs, 1);
    EXPECT_EQ(mesh.getBufferPos(), 1u);
    ASSERT_EQ(mesh.getVBList().size(), 2u);
    EXPECT_EQ(mesh.getVB().getCurPosition(), 10u * 80) << "the second pair starts at vertex 0";
    mesh.uploadIB();
    mesh.uploadVB();

    // The first pair got everything written before the spill.
    auto firstPair = gpuBytes(GL_ARRAY_BUFFER, mesh.getVBList()[0]->getHandle(), quadsPerPair * 80);
    float lastMarker = 0;
    std::memcpy(&lastMarker, firstPair.data() + (quadsPerPair - 1) * 80, 4);
    EXPECT_EQ(lastMarker, float(quadsPerPair - 1));
    auto secondIndices = gpuBytes(GL_ELEMENT_ARRAY_BUFFER, mesh.getIBList()[1]->getHandle(), 12);
    uint16_t firstIndex = 0xFFFF;
    std::memcpy(&firstIndex, secondIndices.data(), 2);
    EXPECT_EQ(firstIndex, 0) << "indices of the second pair count from its own first vertex";

    auto* secondVB = mesh.getVBList()[1];
    mesh.reset();
    EXPECT_EQ(mesh.getBufferPos(), 0u);
    for (uint32_t q = 0; q < quadsPerPair + 1; ++q) writeQuad(mesh, q);
    EXPECT_EQ(mesh.getBufferPos(), 1u);
    EXPECT_EQ(mesh.getVBList().size(), 2u);
    EXPECT_EQ(mesh.getVBList()[1], secondVB) << "the pair is reused, not recreated";
}

// The middleware keeps its mesh buffers across a destroyed device: their
// uploads still reach the GPU buffers, with nothing to give back while no
// device exists and the binding given back to the next device.
TEST_F(MeshBufferTest, uploads_after_the_device_is_destroyed_reach_their_buffers)
{
    MeshBuffer mesh(VF_XYUVC);
    writeQuad(mesh, 7);
    ASSERT_TRUE(korrin::renderer::DeviceGraphics::destroy());
    mesh.uploadIB();
    mesh.uploadVB();
    GLint bound = -1;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), mesh.getGLIB()->getHandle()) << "no device to give the binding back to";

    device = korrin::renderer::DeviceGraphics::getInstance();
    mesh.uploadIB();
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0) << "the new device has committed no index buffer";
    auto indices = gpuBytes(GL_ELEMENT_ARRAY_BUFFER, mesh.getGLIB()->getHandle(), 12);
    EXPECT_EQ(std::vector<uint8_t>(indices.begin(), indices.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
}

}  // namespace
