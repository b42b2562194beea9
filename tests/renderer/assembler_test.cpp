// Assemblers of script vertex data and custom assemblers, against real
// script arrays and the batcher's mesh buffer: position transforms by
// component count, index rebasing, ranges past the mesh, opacity rewriting
// with and without premultiplied blending, and the custom assembler's
// slots and texts.
#include <gtest/gtest.h>

#include <cstring>

#include "renderer/CustomAssembler.h"
#include "renderer/MeshBuffer.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"
#include "renderer/Scene.h"
#include "support/SceneTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::Rgba8;

// Each test builds script-side arrays, runs one assembler through the batcher with fill(), and
// then reads the mesh buffer or the script arrays back. The batcher is new for each test, on the
// base fixture's device and this fixture's scene.
class AssemblerTest : public korrin::testing::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        makeUnit(0, 4);
        batcher = std::make_unique<ModelBatcher>(device, &scene);
        node = keep(new NodeProxy(0, 0, "n", "n"));
    }
    void TearDown() override {
        // The unique_ptr would otherwise be freed with the fixture object, after the base TearDown
        // has run. The batcher was built on the base fixture's device, so it goes first.
        batcher.reset();
        SceneTest::TearDown();
    }
    // The node's world matrix, written from script as the flow would.
    void setWorld(const std::vector<float>& m) {
        // The matrix travels as script source text. std::to_string writes six decimals, so finer
        // values would be rounded, and the trailing comma adds no element to a script array
        // literal.
        std::string values;
        for (float v : m) values += std::to_string(v) + ",";
        eval("units[0].world.set([" + values + "], 0);");
    }
    // Starts a batch and commits one assembler for the node. The result is looked up by the
    // assembler's vertex format, so the format must be set before this is called.
    MeshBuffer* fill(Assembler* assembler) {
        batcher->startBatch();
        batcher->commit(node, assembler, 1);
        return batcher->getBuffer(assembler->getVertexFormat());
    }

    Scene scene;
    std::unique_ptr<ModelBatcher> batcher;
    NodeProxy* node = nullptr;
};

// One vertex of four floats: the first `components` belong to a_position and the rest to a_uv0.
// The leftover floats work as sentinels, since a transform that writes too many components would
// change them.
struct PositionCase {
    const char* name;
    int components;
    std::vector<float> world;
    std::vector<float> vertex;    // one vertex of 4 floats: position then the next attribute
    std::vector<float> expected;  // the same 4 floats after the copy
};

TEST_F(AssemblerTest, positions_are_transformed_by_their_component_count) {
    // The matrix is column-major, so the translation sits in elements 12 to 14: (1, 2) becomes (1
    // + 10, 2 + 20) = (11, 22).
    const std::vector<float> translate = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    // w = 2 for every point: m[15] = 2.
    const std::vector<float> halving = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    // In the halving row, w comes out as 2, so (4, 6, 8) becomes (2, 3, 4) while the 9 after it
    // stays. The last row uses the translating matrix but expects its input back unchanged.
    const PositionCase cases[] = {
        {"2 components keep the third float", 2, translate, {1, 2, 7, 8}, {11, 22, 7, 8}},
        {"3 components are translated", 3, translate, {1, 2, 3, 8}, {11, 22, 33, 8}},
        {"3 components are divided by w", 3, halving, {4, 6, 8, 9}, {2, 3, 4, 9}},
        {"4 components are copied untransformed", 4, translate, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VertexFormat::Info> info = {{"a_position", uint32_t(c.components), GL_FLOAT, false}};
        // With four components no floats are left over, so a second attribute would have size 0
        // and is not declared. The vertex is 16 bytes in each case.
        if (c.components < 4) info.push_back({"a_uv0", uint32_t(4 - c.components), GL_FLOAT, false});
        auto* format = keep(new VertexFormat(info));
        std::string values;
        for (float v : c.vertex) values += std::to_string(v) + ",";
        eval("meshes.push({ v: new Float32Array([" + values + "]), i: new Uint16Array([0]) });");
        auto* list = keep(new RenderDataList());
        // Each case pushes another mesh, so its arrays are found through the script's last entry.
        list->updateMesh(0, array("meshes[meshes.length - 1].v"), array("meshes[meshes.length - 1].i"));
        auto* made = keep(new Assembler());
        made->setVertexFormat(format);
        made->setRenderDataList(list);
        made->updateEffect(0, effect(1));
        setWorld(c.world);
        MeshBuffer* buffer = fill(made);
        float out[4];
        // The vertex is read from the start of the buffer, so each fill must place its mesh at
        // vertex 0, even in the third case, whose layout repeats the second's.
        std::memcpy(out, buffer->getVertexData(), sizeof(out));
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], c.expected[size_t(k)]) << "float " << k;
    }
}

TEST_F(AssemblerTest, indices_are_rebased_onto_the_shared_buffer) {
    setWorld({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    auto* list = renderData({quadMesh(0, 0, 1, 1, 0, {255, 255, 255, 255}), quadMesh(0, 0, 1, 1, 0, {1, 2, 3, 4})});
    Assembler* made = assembler(list, effect(1));
    // Slot 1: vertices 2 and 3 of its mesh, the one triangle-fan index pair (2, 3) at index 4.
    made->updateVerticesRange(1, 2, 2);
    made->updateIndicesRange(1, 4, 2);
    MeshBuffer* buffer = fill(made);
    // Slot 0 adds its whole quad, 6 indices and 4 vertices; slot 1 adds its range of 2 and 2. That
    // makes 8 indices and 6 vertices.
    ASSERT_EQ(buffer->indexOffset, 8u);
    ASSERT_EQ(buffer->vertexOffset, 6u);
    const uint16_t* indices = buffer->getIndexData();
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 8), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5}))
        << "source (2, 3) minus vertex start 2 plus vertex offset 4";
    uint8_t color[4];
    // A vertex takes 24 bytes with its colour at byte 20, so byte 4 * 24 + 20 = 116 is the colour
    // of the fifth vertex, the first one from slot 1. Slot 0 is white, so a red of 1 can come from
    // the second mesh alone.
    std::memcpy(color, buffer->getVertexData() + 4 * 24 + 20, 4);
    EXPECT_EQ(color[0], 1) << "the slot's first vertex is the mesh's vertex 2";
}

TEST_F(AssemblerTest, a_range_past_the_scripts_data_is_skipped_with_a_line) {
    auto* list = renderData({quadMesh(0, 0, 1, 1, 0, {255, 255, 255, 255})});
    // The quad has 4 vertices and 6 indices. Each row breaks one limit and keeps the other range
    // valid: 2 + 3 = 5 vertices, 3 + 4 = 7 indices, or a start below 0.
    struct Range {
        const char* name;
        int vertexStart, vertexCount, indexStart, indexCount;
    } ranges[] = {
        {"vertices past the end", 2, 3, 0, 6},
        {"indices past the end", 0, 4, 3, 4},
        {"a negative start", -1, 2, 0, 6},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        // A new assembler for each row keeps the previous row's ranges out of this one.
        Assembler* made = assembler(list, effect(1));
        made->updateVerticesRange(0, r.vertexStart, r.vertexCount);
        made->updateIndicesRange(0, r.indexStart, r.indexCount);
        ::testing::internal::CaptureStdout();
        MeshBuffer* buffer = fill(made);
        std::string out = ::testing::internal::GetCapturedStdout();
        // Just the start of the line is matched, because one check serves three different reasons
        // for skipping.
        EXPECT_NE(out.find("W/renderer (180): Assembler slot 0"), std::string::npos) << out;
        // A slot is skipped whole. In the second row the vertices are valid, and copying them
        // before checking the indices would leave this offset at 4.
        EXPECT_EQ(buffer->vertexOffset, 0u);
        EXPECT_EQ(buffer->indexOffset, 0u);
    }
}

TEST_F(AssemblerTest, opacity_rewrites_alpha_and_premultiplies_under_blend_source_one) {
    struct OpacityCase {
        const char* name;
        GLenum blendSource;
        // 255 becomes the new alpha 128. With GL_ONE the colours are scaled by 128 / 255 as well:
        // 200 gives 100, 100 gives 50 and 50 gives 25. With GL_SRC_ALPHA they stay as they were.
        Rgba8 expected;
    } cases[] = {
        {"premultiplied", GL_ONE, {100, 50, 25, 128}},
        {"straight alpha", GL_SRC_ALPHA, {200, 100, 50, 128}},
    };
    for (const OpacityCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* list = renderData({quadMesh(0, 0, 1, 1, 0, {200, 100, 50, 255})});
        EffectVariant* variant = effect(1);
        // The colour and alpha source factors are the one thing that differs between the rows, so
        // they alone decide whether the colours are premultiplied.
        variant->setBlend(true, GL_FUNC_ADD, c.blendSource, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, c.blendSource,
                          GL_ONE_MINUS_SRC_ALPHA, 0xFFFFFFFF);
        Assembler* made = assembler(list, variant);
        // The dirty bits live in a script array. It starts at 0, so the bit checked below can only
        // come from updateVerticesRange.
        made->setDirty(array("new Uint32Array([0])"));
        made->updateVerticesRange(0, 0, 2);  // sets the opacity bit; the whole mesh is rewritten all the same
        EXPECT_TRUE(made->isDirty(AssemblerBase::VERTICES_OPACITY_CHANGED));
        made->updateOpacity(0, 128);
        // updateOpacity clears the bit once the alpha has been rewritten.
        EXPECT_FALSE(made->isDirty(AssemblerBase::VERTICES_OPACITY_CHANGED));
        int mesh = int(eval("meshes.length - 1").toNumber());
        for (int v = 0; v < 4; ++v) {
            // The text is left open after the byte offset so that each channel can close it. For
            // vertex 1 the offset is 1 * 24 + 20 = 44, and " + 1]" then reads byte 45, the green.
            // The script's own array is read, since updateOpacity writes there and no batch is
            // filled.
            std::string at = "meshes[" + std::to_string(mesh) + "].v[" + std::to_string(v * 24 + 20);
            Rgba8 got{uint8_t(number(at + "]")), uint8_t(number(at + " + 1]")), uint8_t(number(at + " + 2]")),
                      uint8_t(number(at + " + 3]"))};
            EXPECT_EQ(got, c.expected) << "vertex " << v;
        }
    }
}

TEST_F(AssemblerTest, custom_assembler_slots_grow_by_one_and_are_reused_after_reset) {
    CustomAssembler* custom = keep(new CustomAssembler());
    ASSERT_NE(custom->updateIA(0), nullptr);
    ASSERT_NE(custom->updateIA(1), nullptr);
    ::testing::internal::CaptureStdout();
    // Two slots exist, so index 2 would be the next one. Index 3 would leave a gap and is refused
    // with null and a printed line.
    EXPECT_EQ(custom->updateIA(3), nullptr);
    custom->updateEffect(5, effect(1));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CustomAssembler:updateIA index:3 is out of range"), std::string::npos) << out;
    EXPECT_NE(out.find("CustomAssembler:updateEffect index:5 out of range"), std::string::npos) << out;
    EXPECT_EQ(custom->getIACount(), 2u);
    // The pointer is kept to compare it with what slot 2 returns after the reset.
    InputAssembler* third = custom->updateIA(2);
    EXPECT_EQ(custom->getIACount(), 3u);

    custom->reset();
    EXPECT_EQ(custom->getIACount(), 0u);
    EXPECT_EQ(custom->getIA(0), nullptr);
    // The count is 0 here, yet index 2 is accepted at once, so the range check goes by the three
    // objects kept and not by the count.
    EXPECT_EQ(custom->updateIA(2), third) << "the objects stay for reuse";

    EffectVariant* variant = effect(1);
    custom->updateEffect(0, variant);
    // Taken after the first updateEffect, so the slot's own hold is already in this number.
    // Setting the same variant again must leave it alone, and clearEffect must give exactly that
    // one hold back.
    uint32_t references = variant->getReferenceCount();
    custom->updateEffect(0, variant);
    EXPECT_EQ(variant->getReferenceCount(), references);
    custom->clearEffect();
    EXPECT_EQ(variant->getReferenceCount(), references - 1);
}

// Records the traversal's calls.
class RecordingAssembler : public AssemblerBase {
public:
    void handle(NodeProxy*, ModelBatcher*, Scene*) override { calls += "h"; }
    void postHandle(NodeProxy*, ModelBatcher*, Scene*) override { calls += "p"; }
    // Grows over the whole test and is not cleared between steps, so each expected string contains
    // the ones before it.
    std::string calls;
};

TEST_F(AssemblerTest, the_traversal_calls_the_assembler_by_the_nodes_render_bits) {
    auto* recording = keep(new RecordingAssembler());
    recording->setDirty(array("new Uint32Array([0])"));
    // The sprite bit is set by hand first; otherwise the check that setAssembler clears it would
    // pass without anything having happened.
    eval("units[0].dirty[0] = 0x10000000;");
    node->setAssembler(recording);
    node->setAssembler(recording);
    EXPECT_EQ(recording->getReferenceCount(), 2u) << "set twice, retained once";
    EXPECT_EQ(number("units[0].dirty[0]"), 0) << "not a sprite assembler: the sprite bit is cleared";

    // The steps depend on their order: the opacity mark is expected when the 0x80 bit differs from
    // the step before, so moving a row changes what its neighbours should give.
    struct Step {
        uint32_t flags;
        const char* calls;
        bool opacityMarked;
    } steps[] = {
        {0x80, "h", true},            // RENDER switched on: opacity must be rewritten
        {0x80, "hh", false},          // unchanged: no new mark
        {0x80 | 0x200, "hhhp", false},
        {0x200, "hhhpp", true},       // RENDER switched off: marked again, postHandle only
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.calls);
        eval("units[0].dirty[0] = " + std::to_string(step.flags) + ";");
        // The mark is cleared before each pass, so a mark found afterwards was made by this pass.
        recording->disableDirty(AssemblerBase::VERTICES_OPACITY_CHANGED);
        NodeProxy::render(node, batcher.get(), &scene);
        EXPECT_EQ(recording->calls, step.calls);
        EXPECT_EQ(recording->isDirty(AssemblerBase::VERTICES_OPACITY_CHANGED), step.opacityMarked);
    }
    node->clearAssembler();
    // The node's hold is gone and the one the test itself keeps remains.
    EXPECT_EQ(recording->getReferenceCount(), 1u);
}

}  // namespace
