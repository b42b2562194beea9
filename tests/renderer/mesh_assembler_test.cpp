// Mesh assemblers on real GL buffers: sub-meshes with and without indices,
// refills that reuse or shrink the buffers, data refused before it reaches
// the GPU, the node whose matrix a mesh follows, and reset.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "renderer/IndexBuffer.h"
#include "renderer/MeshAssembler.h"
#include "renderer/Model.h"
#include "renderer/VertexBuffer.h"
#include "support/AssemblerTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::captureScriptLog;
using korrin::testing::Rgba8;
using korrin::testing::kWhite;

// Feeds a MeshAssembler with typed arrays made in script and checks what arrives in its GL buffers
// and models. gridMesh() and eval() prepare an entry of the script's meshes list, update() passes
// its arrays to updateIAData(), and the tests read counts from the input assembler or indices back
// from GL. Script arrays are edited first and handed over again with update(), so each refill
// takes the same path as the first upload.
class MeshAssemblerTest : public korrin::testing::AssemblerFrameTest {
protected:
    void SetUp() override {
        AssemblerFrameTest::SetUp();
        makeUnit(0, 8);
        root = node(0, 0, 0, 0);
        mesh = keep(new MeshAssembler());
    }

    // Hands sub-mesh `index` the arrays of script mesh `m` (either side may be left out).
    void update(size_t index, int m, bool withVertices = true, bool withIndices = true) {
        std::string at = "meshes[" + std::to_string(m) + "]";
        // Null leaves a side as it was, whereas an empty index array takes the index buffer away.
        mesh->updateIAData(index, quadFormat(), withVertices ? array(at + ".v") : nullptr,
                           withIndices ? array(at + ".i") : nullptr);
    }

    // GL's copy of index buffer `ib`.
    static std::vector<uint16_t> gpuIndices(IndexBuffer* ib, size_t count) {
        std::vector<uint16_t> out(count);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->getHandle());
        // Indices are 16-bit, so 6 of them take 12 bytes. A count beyond the buffer's size is a GL
        // error that leaves the zeros in place.
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(count * 2), out.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        return out;
    }

    NodeProxy* root = nullptr;
    MeshAssembler* mesh = nullptr;
};

TEST_F(MeshAssemblerTest, a_sub_mesh_gets_buffers_that_later_updates_refill) {
    int square = gridMesh(2, 2, kWhite);  // 4 vertices, 6 indices
    update(0, square);
    // This pointer is used again after both refills, so the input assembler itself has to survive
    // them.
    InputAssembler* ia = mesh->getIA(0);
    ASSERT_NE(ia, nullptr);
    VertexBuffer* vb = ia->getVertexBuffer();
    IndexBuffer* ib = ia->getIndexBuffer();
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(vb->getCount(), 4u);
    EXPECT_EQ(ib->getCount(), 6u);
    EXPECT_EQ(ia->getCount(), 6);
    EXPECT_EQ(gpuIndices(ib, 6), (std::vector<uint16_t>{0, 1, 3, 0, 3, 2}));
    EXPECT_EQ(vb->getUsage(), GLenum(GL_STATIC_DRAW));

    // Writes into the same script array with a different index order, so a skipped upload would
    // show in the read-back.
    eval("meshes[" + std::to_string(square) + "].i.set([3, 2, 1, 3, 1, 0]);");
    update(0, square);
    EXPECT_EQ(ia->getVertexBuffer(), vb) << "same sizes: the same buffers";
    EXPECT_EQ(ia->getIndexBuffer(), ib);
    EXPECT_EQ(gpuIndices(ib, 6), (std::vector<uint16_t>{3, 2, 1, 3, 1, 0}));

    int line = gridMesh(3, 1, kWhite);  // 3 vertices, no cells
    // A 3 by 1 grid has no indices of its own; these name its three vertices, 0 to 2, and pass the
    // range check.
    eval("meshes[" + std::to_string(line) + "].i = new Uint16Array([0, 1, 2]);");
    update(0, line);
    // The buffers were made for 6 indices. A count still at 6 would run on into those left from
    // the square.
    EXPECT_EQ(ia->getCount(), 3) << "a smaller refill draws its own indices only";
}

TEST_F(MeshAssemblerTest, a_sub_mesh_without_indices_draws_its_vertices_in_order) {
    int square = gridMesh(2, 2, kWhite);
    // Binds an index buffer first, so that the empty array below has one to remove. The count then
    // falls back to the 3 * 2 = 6 vertices.
    update(0, square);
    int strip = gridMesh(3, 2, kWhite);  // 6 vertices
    eval("meshes[" + std::to_string(strip) + "].i = new Uint16Array(0);");
    update(0, strip);
    InputAssembler* ia = mesh->getIA(0);
    EXPECT_EQ(ia->getIndexBuffer(), nullptr);
    EXPECT_EQ(ia->getCount(), 6);
    EXPECT_EQ(ia->getVertexBuffer()->getCount(), 6u);
}

TEST_F(MeshAssemblerTest, a_null_array_keeps_the_side_bound_before) {
    int square = gridMesh(2, 2, kWhite);
    update(0, square);
    int other = gridMesh(2, 2, kWhite);
    // Three indices here against six before let the count tell which array is in use. The old
    // indices go up to 3 and still fit the new mesh's 4 vertices.
    eval("meshes[" + std::to_string(other) + "].i = new Uint16Array([0, 1, 2]);");
    update(0, other, true, false);
    EXPECT_EQ(mesh->getIA(0)->getCount(), 6) << "the first mesh's indices stay";
}

TEST_F(MeshAssemblerTest, data_that_would_read_past_the_gpu_buffers_is_refused) {
    int square = gridMesh(2, 2, kWhite);
    // Four vertices are numbered 0 to 3, so the 4 at position 2 is the first index out of range.
    eval("meshes[" + std::to_string(square) + "].i.set([0, 1, 4, 0, 1, 2]);");
    std::string out = captureScriptLog([&] { update(0, square); }).out;
    EXPECT_NE(out.find("Mesh 0: index 2 names vertex 4 of 4, not updated"), std::string::npos) << out;
    // The slot exists but neither side is bound: the vertices are held back together with the bad
    // indices.
    EXPECT_EQ(mesh->getIA(0)->getIndexBuffer(), nullptr);
    EXPECT_EQ(mesh->getIA(0)->getVertexBuffer(), nullptr);

    // Only sub-mesh 0 exists, so index 2 would leave a gap at 1.
    out = captureScriptLog([&] { update(2, square); }).out;
    EXPECT_NE(out.find("CustomAssembler:updateIA index:2 is out of range"), std::string::npos) << out;
    EXPECT_EQ(mesh->getIACount(), 1u);
    EXPECT_EQ(mesh->getRenderDataList().getMeshCount(), 1u) << "the list does not grow to a refused index";

    out = captureScriptLog([&] { mesh->updateIAData(0, nullptr, nullptr, nullptr); }).out;
    EXPECT_NE(out.find("Mesh 0 has no vertex format, not updated"), std::string::npos) << out;
}

TEST_F(MeshAssemblerTest, each_mesh_is_its_own_model_in_its_nodes_space) {
    NodeProxy* traversed = node(0, 1, 10, 0, 0, root);
    NodeProxy* followed = node(0, 2, 0, 30, 0, root);
    EffectVariant* shared = effect(7);
    mesh->updateEffect(0, shared);
    update(0, gridMesh(2, 2, kWhite));
    traversed->setAssembler(mesh);
    auto* second = keep(new MeshAssembler());
    second->updateEffect(0, shared);
    // Takes the same grid and effect as the first assembler, so only the node differs.
    second->updateIAData(0, quadFormat(), array("meshes[0].v"), array("meshes[0].i"));
    node(0, 3, 20, 0, 0, root)->setAssembler(second);

    ModelBatcher* batcher = traverse(root);
    ASSERT_EQ(batcher->getModelCount(), 2) << "a mesh in model space never shares a model";
    EXPECT_EQ(batcher->getModel(0)->getNode(), traversed);
    // Elements 12 and 13 of the column-major matrix are the x and y translation.
    EXPECT_FLOAT_EQ(batcher->getModel(0)->getWorldMatrix().m[12], 10);

    // The assembler stays attached to the traversed node; only the matrix source changes, so x
    // goes from 10 to 0 and y becomes 30.
    mesh->setNode(followed);
    batcher = traverse(root);
    EXPECT_EQ(batcher->getModel(0)->getNode(), followed);
    EXPECT_FLOAT_EQ(batcher->getModel(0)->getWorldMatrix().m[12], 0);
    EXPECT_FLOAT_EQ(batcher->getModel(0)->getWorldMatrix().m[13], 30);
}

// Input assemblers and render data are matched by sub-mesh index, so both lists must empty
// together.
TEST_F(MeshAssemblerTest, reset_drops_the_sub_meshes) {
    update(0, gridMesh(2, 2, kWhite));
    mesh->reset();
    EXPECT_EQ(mesh->getIACount(), 0u);
    EXPECT_EQ(mesh->getRenderDataList().getMeshCount(), 0u);
}

}  // namespace
