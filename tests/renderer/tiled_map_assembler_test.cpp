// Tiled map assemblers in a traversal: listed child nodes drawn before the
// slot they are listed under and after the last slot, once per frame, with
// the layer's world matrix; and a listed node's custom draw that is still
// open when the layer's next slot comes.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "renderer/CustomAssembler.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Model.h"
#include "renderer/TiledMapAssembler.h"
#include "renderer/VertexBuffer.h"
#include "support/AssemblerTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::kDrawnNode;
using korrin::testing::Rgba8;
using korrin::testing::kWhite;

// Builds a two-slot tile layer under a root and reads, from the models the batcher holds after a
// traversal, the order in which slots and child nodes were drawn. SetUp gives the two slots
// different effects, tests add children with effects of their own and list their ids through
// updateNodes(), and modelEffects() turns the frame into a list that can be compared.
class TiledMapAssemblerTest : public korrin::testing::AssemblerFrameTest {
protected:
    void SetUp() override {
        AssemblerFrameTest::SetUp();
        makeUnit(0, 16);
        // The root sits at the origin, so the layer's world translation is its own (100, 20). The
        // two nodes take indices 0 and 1 of unit 0, and the tests' children start at 2.
        root = node(0, 0, 0, 0);
        layerNode = node(0, 1, 100, 20, 0, root);
        layer = keep(new TiledMapAssembler());
        layer->setVertexFormat(quadFormat());
        layer->setRenderDataList(
            renderData({quadMesh(0, 0, 10, 10, 0, kWhite), quadMesh(10, 0, 20, 10, 0, kWhite)}));
        layer->updateEffect(0, tiles0 = effect(1));
        layer->updateEffect(1, tiles1 = effect(2));
        layerNode->setAssembler(layer);
    }

    // A child of the layer with id `id` at local (x, y) drawing one quad with effect `e`.
    NodeProxy* object(uint32_t index, const std::string& id, float x, float y, EffectVariant* e) {
        NodeProxy* made = node(0, index, x, y, 0, layerNode, 1, kDrawnNode, id);
        made->setAssembler(assembler(renderData({quadMesh(0, 0, 1, 1, 0, kWhite)}), e));
        return made;
    }

    // Call this before the next batch starts, since it reads the batcher's current models in their
    // order.
    std::vector<EffectVariant*> modelEffects(ModelBatcher* batcher) {
        std::vector<EffectVariant*> effects;
        for (int i = 0; i < batcher->getModelCount(); ++i) effects.push_back(batcher->getModel(size_t(i))->getEffect());
        return effects;
    }

    NodeProxy* root = nullptr;
    NodeProxy* layerNode = nullptr;
    TiledMapAssembler* layer = nullptr;
    EffectVariant* tiles0 = nullptr;
    EffectVariant* tiles1 = nullptr;
};

TEST_F(TiledMapAssemblerTest, listed_nodes_are_drawn_between_the_slots_and_after_the_last) {
    EffectVariant* between = effect(10);
    EffectVariant* after = effect(11);
    EffectVariant* unlisted = effect(12);
    NodeProxy* first = object(2, "between", 5, 0, between);
    object(3, "after", 0, 7, after);
    object(4, "unlisted", 0, 0, unlisted);
    // No child has the id "missing"; the expected order shows that such an entry is passed over.
    layer->updateNodes(1, {"between", "missing"});
    // The slots are 0 and 1, so list 2 lies past the last one and is drawn after it.
    layer->updateNodes(2, {"after"});
    // The second frame must give the same five models, so drawing a listed node in one frame may
    // neither suppress nor repeat it in the next.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ModelBatcher* batcher = traverse(root);
        EXPECT_EQ(modelEffects(batcher), (std::vector<EffectVariant*>{tiles0, between, tiles1, after, unlisted}))
            << "listed nodes are drawn once, where they are listed";
    }
    // Elements 12 and 13 hold the x and y translation of the column-major matrix: 100 + 5 = 105
    // and 20 + 0 = 20.
    Mat4 world = first->getWorldMatrix();
    EXPECT_FLOAT_EQ(world.m[12], 105) << "the layer's world matrix times the node's local one";
    EXPECT_FLOAT_EQ(world.m[13], 20);
}

TEST_F(TiledMapAssemblerTest, replacing_and_clearing_a_list) {
    layer->updateNodes(0, {"a"});
    layer->updateNodes(0, {"b", "c"});
    ASSERT_NE(layer->getNodes(0), nullptr);
    EXPECT_EQ(*layer->getNodes(0), (std::vector<std::string>{"b", "c"}));
    layer->clearNodes(0);
    // Index 5 was never given a list, and clearing it must be accepted too.
    layer->clearNodes(5);
    EXPECT_EQ(layer->getNodes(0), nullptr);
}

TEST_F(TiledMapAssemblerTest, a_custom_draw_left_open_by_a_listed_node_is_flushed_before_the_next_slot) {
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    // Four vertices of 24 bytes make 96 bytes, or 24 floats. Zeros are enough, as only the buffer
    // pointer and the index count are checked.
    const float vertices[24] = {};
    auto* vb = keep(new VertexBuffer());
    vb->init(device, quadFormat(), GL_STATIC_DRAW, vertices, sizeof(vertices), 4);
    auto* ib = keep(new IndexBuffer());
    ib->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indices, sizeof(indices), 6);
    auto* custom = keep(new CustomAssembler());
    custom->updateIABuffer(0, vb, ib);
    custom->updateIARange(0, 0, 6);
    EffectVariant* customEffect = effect(50);
    custom->updateEffect(0, customEffect);
    node(0, 2, 0, 0, 0, layerNode, 1, kDrawnNode, "custom")->setAssembler(custom);
    layer->updateNodes(1, {"custom"});
    ModelBatcher* batcher = traverse(root);
    // A mismatch ends the test here, before getModel(1) is used on a model that may not exist.
    ASSERT_EQ(modelEffects(batcher), (std::vector<EffectVariant*>{tiles0, customEffect, tiles1}));
    EXPECT_EQ(batcher->getModel(1)->getInputAssembler().getVertexBuffer(), vb);
    EXPECT_EQ(batcher->getModel(1)->getInputAssembler().getCount(), 6);
}

}  // namespace
