// A parent of many children draws its plain sprite children in a flat loop
// over addresses it keeps while the scene stays the same. The loop must give
// what each child's own traversal gives: the same vertices, indices and
// models, the same flag words, sprite dirty words, opacity rewrites and
// render orders, frame after frame, with every kind of child mixed in; and
// it must follow the scene when arrays are rebound, assemblers change and
// children go.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/AssemblerSprite.h"
#include "renderer/Model.h"
#include "support/AssemblerTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::kDrawnNode;
using korrin::testing::kWhite;

constexpr uint32_t kRender = 0x80;
constexpr uint32_t kReorder = 0x20000000;

// What one frame leaves behind, compared field by field.
struct Frame {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    std::vector<std::string> models;  // "hash cull start count"
    std::vector<uint32_t> nodeFlags;
    std::vector<uint32_t> spriteWords;
    std::vector<int> renderOrders;
    std::vector<std::vector<uint8_t>> meshes;
};

class FlatChildrenTest : public korrin::testing::AssemblerFrameTest {
public:
    void SetUp() override {
        AssemblerFrameTest::SetUp();
        makeUnit(0, 1);  // units are dense: the families take 1 and 2
    }
    void TearDown() override {
        NodeProxy::setFlatChildrenEnabled(true);
        AssemblerFrameTest::TearDown();
    }

    // A sprite of kind T on a new child of `parent` (node `index` of `unit`),
    // drawing a white quad of `size` with effect `hash`; its dirty word is kept.
    template <typename T>
    T* sprite(NodeProxy* parent, uint32_t unit, uint32_t index, float x, float size, double hash = 1,
              int cull = 1, uint32_t flags = kDrawnNode, int columns = 2) {
        NodeProxy* child = node(unit, index, x, x / 2, 0, parent, cull, flags);
        int mesh = gridMesh(columns, columns, kWhite);
        meshIndices.push_back(mesh);
        auto* made = keep(new T());
        made->setVertexFormat(quadFormat());
        made->setRenderDataList(renderData({mesh}));
        made->updateEffect(0, effect(hash));
        std::vector<float> local = {-size, -size, size, size};
        if (columns == 4) local = {-size, -size, 0, 0, 1, 1, size, size};
        made->setLocalData(localData(local));
        made->setDirty(dirtyWord(2));
        child->setAssembler(made);
        children.push_back(child);
        sprites.push_back(made);
        return made;
    }

    // A mixed family of 16 children under a root in `unit`, one kind of child each.
    NodeProxy* family(uint32_t unit) {
        makeUnit(unit, 20);
        NodeProxy* root = node(unit, 0, 0, 0);
        children.clear();
        sprites.clear();
        meshIndices.clear();
        uint32_t i = 1;
        sprite<SimpleSprite2D>(root, unit, i++, 10, 4);
        sprite<SimpleSprite2D>(root, unit, i++, 20, 5);
        sprite<SimpleSprite2D>(root, unit, i++, 30, 6)->ignoreOpacityFlag();
        sprite<SimpleSprite2D>(root, unit, i++, 40, 4, 2);             // another effect: a new model
        sprite<SimpleSprite2D>(root, unit, i++, 50, 4, 2, 3);          // another culling mask
        sprite<SimpleSprite2D>(root, unit, i++, 60, 4, 1, 1, kDrawnNode & ~kRender);  // not drawn
        sprite<SlicedSprite2D>(root, unit, i++, 70, 8, 1, 1, kDrawnNode, 4);         // its own traversal
        sprite<SimpleSprite2D>(root, unit, i++, 80, 4)->setUseModel(true);           // ditto
        sprite<SimpleSprite2D>(root, unit, i++, 90, 4);
        children.back()->enableVisit(false);
        sprite<SimpleSprite2D>(root, unit, i++, 100, 4);
        eval("units[" + std::to_string(unit) + "].opacity[" + std::to_string(i - 1) + "] = 0");
        sprite<SimpleSprite2D>(root, unit, i++, 110, 4);
        eval("units[" + std::to_string(unit) + "].opacity[" + std::to_string(i - 1) + "] = 128");
        sprite<SimpleSprite2D>(root, unit, i++, 120, 4, 1, 1, kDrawnNode | kReorder);
        sprite<SimpleSprite2D>(root, unit, i++, 130, 4);
        node(unit, i++, 1, 1, 0, children.back());  // a child under it: not a leaf
        sprite<SimpleSprite2D>(root, unit, i++, 140, 4);
        sprite<SimpleSprite2D>(root, unit, i++, 150, 4, 3);
        sprite<SimpleSprite2D>(root, unit, i++, 160, 4);
        return root;
    }

    // Moves every child and flips some flags, the same way for both runs.
    void script(uint32_t unit, int frame) {
        std::string u = "units[" + std::to_string(unit) + "]";
        eval("for (var i = 1; i < 20; ++i) { " + u + ".trs[i * 10] += 1.5; " + u + ".trs[i * 10 + 5] = Math.sin(" +
             std::to_string(frame) + " * 0.1 + i); " + u + ".trs[i * 10 + 6] = Math.cos(" + std::to_string(frame) +
             " * 0.1 + i); " + u + ".dirty[i] |= 0x4; }");
        if (frame == 2) {
            eval(u + ".dirty[6] |= 0x80; " + u + ".dirty[2] &= ~0x80; " + u + ".opacity[3] = 200; " + u +
                 ".dirty[3] |= 0x20; " + u + ".dirty[1] |= 0x20000000;");
            children[1]->enableVisit(false);
        }
        if (frame == 3) children[1]->enableVisit(true);
    }

    Frame capture(NodeProxy* root) {
        ModelBatcher* batcher = traverse(root);
        Frame frame;
        MeshBuffer* buffer = batcher->getBuffer(quadFormat());
        frame.vertices.assign(buffer->getVertexData(), buffer->getVertexData() + buffer->byteOffset);
        frame.indices.assign(buffer->getIndexData(), buffer->getIndexData() + buffer->indexOffset);
        for (Model* model : scene->getModels()) {
            InputAssembler& ia = model->getInputAssembler();
            frame.models.push_back(std::to_string(model->getEffect()->getHash()) + " " +
                                   std::to_string(model->getCullingMask()) + " " + std::to_string(ia.getStart()) +
                                   " " + std::to_string(ia.getCount()));
        }
        for (NodeProxy* child : children) {
            frame.nodeFlags.push_back(*child->getDirty());
            frame.renderOrders.push_back(child->getRenderOrder());
        }
        for (AssemblerSprite* made : sprites) {
            frame.spriteWords.push_back(made->isDirty(1) | made->isDirty(2) << 1);
        }
        for (int mesh : meshIndices) {
            se::Object* bytes = array("meshes[" + std::to_string(mesh) + "].v");
            uint8_t* data = nullptr;
            size_t length = 0;
            bytes->getTypedArrayData(&data, &length);
            frame.meshes.emplace_back(data, data + length);
        }
        return frame;
    }

    std::vector<Frame> run(uint32_t unit, bool flat) {
        NodeProxy::setFlatChildrenEnabled(flat);
        NodeProxy* root = family(unit);
        std::vector<Frame> frames;
        for (int f = 0; f < 4; ++f) {
            script(unit, f);
            frames.push_back(capture(root));
        }
        root->removeAllChildren();
        return frames;
    }

    std::vector<NodeProxy*> children;
    std::vector<AssemblerSprite*> sprites;
    std::vector<int> meshIndices;
};

TEST_F(FlatChildrenTest, flat_children_give_what_their_own_traversals_give) {
    std::vector<Frame> own = run(1, false);
    std::vector<Frame> flat = run(2, true);
    ASSERT_EQ(own.size(), flat.size());
    for (size_t f = 0; f < own.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_FALSE(own[f].vertices.empty()) << "the family draws something";
        EXPECT_EQ(flat[f].vertices, own[f].vertices);
        EXPECT_EQ(flat[f].indices, own[f].indices);
        EXPECT_EQ(flat[f].models, own[f].models);
        EXPECT_EQ(flat[f].nodeFlags, own[f].nodeFlags);
        EXPECT_EQ(flat[f].spriteWords, own[f].spriteWords);
        EXPECT_EQ(flat[f].renderOrders, own[f].renderOrders);
        EXPECT_EQ(flat[f].meshes, own[f].meshes) << "corners and rewritten opacity in the script's meshes";
    }
}

TEST_F(FlatChildrenTest, the_flat_loop_follows_rebound_arrays_new_assemblers_and_leaving_children) {
    NodeProxy* root = family(1);
    Frame before = capture(root);
    SimpleSprite2D* first = static_cast<SimpleSprite2D*>(sprites[0]);
    const size_t quad = 4 * 24;
    auto firstCorner = [](const Frame& frame) {
        float corner[2];
        std::memcpy(corner, frame.vertices.data(), sizeof(corner));
        return corner[0];
    };
    EXPECT_FLOAT_EQ(firstCorner(before) - 10.0f, -4.0f) << "the first sprite's left edge, at its node";

    // New local data and a new dirty word asking for it, nothing else.
    first->setLocalData(localData({-9, -9, 9, 9}));
    first->setDirty(dirtyWord(2));
    EXPECT_FLOAT_EQ(firstCorner(capture(root)) - 10.0f, -9.0f) << "the new local data's left edge";

    // A new red mesh in the sprite's own list; the old arrays are collected.
    int red = gridMesh(2, 2, {255, 0, 0, 255});
    first->getRenderDataList()->updateMesh(0, array("meshes[" + std::to_string(red) + "].v"),
                                           array("meshes[" + std::to_string(red) + "].i"));
    eval("meshes[" + std::to_string(meshIndices[0]) + "] = null;");
    meshIndices[0] = red;
    se::ScriptEngine::getInstance()->garbageCollect();
    Frame recoloured = capture(root);
    ASSERT_EQ(recoloured.vertices.size(), before.vertices.size());
    for (int v = 0; v < 4; ++v) EXPECT_EQ(recoloured.vertices[size_t(v) * 24 + 21], 0) << "vertex " << v << " is red";

    // The second child leaves; the third loses its sprite.
    root->removeChild(children[1]);
    children[2]->clearAssembler();
    Frame after = capture(root);
    EXPECT_EQ(after.vertices.size(), before.vertices.size() - 2 * quad);
}

}  // namespace
