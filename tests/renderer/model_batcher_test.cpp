// The model batcher and its mesh buffers: how consecutive draws become
// models (effect hash, culling mask, use-model), which node a model names,
// the move to a new GPU pair at 65,536 vertices, the refusal of a request
// no 16-bit index reaches, capacity doubling, the model pool, and the
// merging of custom input assemblers.
#include <gtest/gtest.h>

#include "renderer/CustomAssembler.h"
#include "renderer/IndexBuffer.h"
#include "renderer/MeshBuffer.h"
#include "renderer/Model.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"
#include "renderer/Scene.h"
#include "renderer/VertexBuffer.h"
#include "support/SceneTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;

// Drives the batcher directly, without walking a node tree. Draws are committed between
// startBatch() and terminateBatch(), and the resulting models are read from the scene: commit()
// takes script mesh data that goes into a shared mesh buffer, while commitIA() takes input
// assemblers with buffers of their own. A pending batch becomes a model when the next draw cannot
// join it or when the batch is terminated, so the models are counted after terminateBatch(). Two
// tests skip the models and request space from the mesh buffer itself.
class ModelBatcherTest : public korrin::testing::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        makeUnit(0, 32);
        batcher = std::make_unique<ModelBatcher>(device, &scene);
        quad = renderData({quadMesh(0, 0, 1, 1, 0, {255, 255, 255, 255})});
    }
    void TearDown() override {
        // The batcher was built on the device and the scene, so it goes before the base class
        // tears down.
        batcher.reset();
        SceneTest::TearDown();
    }
    NodeProxy* node(uint32_t index) { return keep(new NodeProxy(0, index, "n", "n")); }

    Scene scene;
    std::unique_ptr<ModelBatcher> batcher;
    RenderDataList* quad = nullptr;
};

// The first draw is fixed at hash 1 and mask 1; the fields vary the second draw and the use of the
// model matrix.
struct BatchCase {
    const char* name;
    double secondHash;
    int secondMask;
    bool firstUsesModel, secondUsesModel;
    size_t models;
};

// Draws that use their model matrix stay apart even when both do, because a model names a single
// node and could not carry two matrices.
TEST_F(ModelBatcherTest, consecutive_draws_share_a_model_only_with_the_same_hash_mask_and_matrix) {
    const BatchCase cases[] = {
        {"same hash and mask", 1, 1, false, false, 1},
        {"another hash", 2, 1, false, false, 2},
        {"another culling mask", 1, 2, false, false, 2},
        {"the second uses its model matrix", 1, 1, false, true, 2},
        {"the first uses its model matrix", 1, 1, true, false, 2},
        {"both use their model matrices", 1, 1, true, true, 2},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        NodeProxy* first = node(0);
        NodeProxy* second = node(1);
        Assembler* a = assembler(quad, effect(1));
        Assembler* b = assembler(quad, effect(c.secondHash));
        a->setUseModel(c.firstUsesModel);
        b->setUseModel(c.secondUsesModel);
        batcher->startBatch();
        batcher->commit(first, a, 1);
        batcher->commit(second, b, c.secondMask);
        batcher->terminateBatch();
        ASSERT_EQ(scene.getModels().size(), c.models);
        // A model names its node exactly when its batch uses the model matrix.
        EXPECT_EQ(scene.getModels()[0]->getNode(), c.firstUsesModel ? first : nullptr);
        EXPECT_EQ(scene.getModels().back()->getNode(), c.secondUsesModel ? second : nullptr);
        EXPECT_EQ(scene.getModels().back()->getCullingMask(), c.secondMask);
        // A quad has 6 indices, so a merged model draws 6 + 6 = 12 and a separate one 6.
        EXPECT_EQ(scene.getModels().back()->getInputAssembler().getCount(), c.models == 1 ? 12 : 6);
    }
}

// A pair is left as soon as its vertices would reach 65,536. 60,000 + 5,535 = 65,535 stays and
// starts at offset 60,000; one vertex more moves the whole request to offset 0 of a second pair. A
// single request for 65,536 would not fit an empty pair either, so it fails without adding one.
TEST_F(ModelBatcherTest, a_pair_holds_at_most_65535_vertices_and_larger_requests_are_refused) {
    struct RequestCase {
        const char* name;
        uint32_t first, second;
        size_t pairs;
        uint32_t secondVertexOffset;
        bool secondOk;
    } cases[] = {
        {"filling to 65,535 stays", 60000, 5535, 1, 60000, true},
        {"reaching 65,536 moves on", 60000, 5536, 2, 0, true},
        {"one request of 65,536 is refused", 0, 65536, 1, 0, false},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new batcher for each case makes offsets and pair counts start over.
        batcher = std::make_unique<ModelBatcher>(device, &scene);
        batcher->startBatch();
        MeshBuffer* buffer = batcher->getBuffer(quadFormat());
        // Zero means the case needs no filling request first.
        if (c.first) {
            ASSERT_TRUE(buffer->request(c.first, 3).ok);
        }
        ::testing::internal::CaptureStdout();
        MeshBuffer::OffsetInfo info = buffer->request(c.second, 3);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(info.ok, c.secondOk);
        EXPECT_EQ(info.vertexOffset, c.secondVertexOffset);
        EXPECT_EQ(buffer->getPairCount(), c.pairs);
        // Compares two truths: the message must appear when the request is refused and must be
        // absent otherwise.
        EXPECT_EQ(out.find("refused") != std::string::npos, !c.secondOk) << out;
    }
}

TEST_F(ModelBatcherTest, cpu_arrays_double_until_the_request_fits) {
    // Two floats, two floats and four bytes make 8 + 8 + 4 = 20 bytes a vertex, the factor in the
    // capacities below.
    auto* twenty = keep(new VertexFormat({{"a_position", 2, GL_FLOAT, false},
                                          {"a_uv0", 2, GL_FLOAT, false},
                                          {"a_color", 4, GL_UNSIGNED_BYTE, true}}));
    batcher->startBatch();
    MeshBuffer* buffer = batcher->getBuffer(twenty);
    EXPECT_EQ(buffer->getVertexCapacityBytes(), 16384u * 20);
    // 20,000 vertices exceed 16,384 and fit 32,768, while 30,000 indices fit 49,152.
    ASSERT_TRUE(buffer->request(20000, 30000).ok);
    EXPECT_EQ(buffer->getVertexCapacityBytes(), 32768u * 20) << "doubled once";
    EXPECT_EQ(buffer->getIndexCapacity(), 49152u);
    // Requests add up within a batch. The indices reach 130,000, so 49,152 doubles to 98,304,
    // which is still short, and again to 196,608. The 60,000 vertices remain under the limit of
    // one pair.
    ASSERT_TRUE(buffer->request(40000, 100000).ok);
    EXPECT_EQ(buffer->getVertexCapacityBytes(), 65536u * 20) << "60,000 vertices: doubled once more";
    EXPECT_EQ(buffer->getIndexCapacity(), 196608u);
}

TEST_F(ModelBatcherTest, a_frame_of_17_models_grows_the_pool_once) {
    std::vector<Assembler*> assemblers;
    // Hashes alternate 2, 1, 2 and so on, so no neighbours merge and 17 quads give 17 models, one
    // more than the pool starts with.
    for (int i = 0; i < 17; ++i) assemblers.push_back(assembler(quad, effect(i % 2 ? 1 : 2)));
    EXPECT_EQ(batcher->getModelPoolSize(), 16u);
    // The second frame must find its 17 models in the pool; growing again would show as a size
    // above 17.
    for (int frame = 0; frame < 2; ++frame) {
        batcher->startBatch();
        for (int i = 0; i < 17; ++i) batcher->commit(node(uint32_t(i)), assemblers[size_t(i)], 1);
        batcher->terminateBatch();
        EXPECT_EQ(scene.getModels().size(), 17u);
        EXPECT_EQ(batcher->getModelPoolSize(), 17u) << "frame " << frame;
    }
    Model* seventeenth = batcher->getModel(16);
    batcher->startBatch();
    EXPECT_TRUE(scene.getModels().empty()) << "a new batch clears the scene's list";
    // Starting a batch empties the scene's list but leaves the pooled models where they were.
    EXPECT_EQ(batcher->getModel(16), seventeenth);
}

// The ranges 0, 6 and 12 of one assembler follow each other and share buffers and effect, yet each
// starts a model. The follower's range begins at 18, where the last one ends, and extends it from
// 6 to 6 + 6 = 12 indices.
TEST_F(ModelBatcherTest, custom_input_assemblers_start_models_and_continue_the_last) {
    auto* vb = keep(new VertexBuffer());
    // The buffers stay empty because the test only forms batches and draws nothing.
    vb->init(device, quadFormat(), GL_STATIC_DRAW, nullptr, 0, 0);
    auto* ib = keep(new IndexBuffer());
    ib->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, nullptr, 0, 0);
    EffectVariant* shared = effect(7);
    CustomAssembler* three = keep(new CustomAssembler());
    for (int i = 0; i < 3; ++i) {
        three->updateIABuffer(size_t(i), vb, ib);
        three->updateIARange(size_t(i), i * 6, 6);
        three->updateEffect(size_t(i), shared);
    }
    CustomAssembler* follower = keep(new CustomAssembler());
    follower->updateIABuffer(0, vb, ib);
    follower->updateIARange(0, 18, 6);
    follower->updateEffect(0, shared);

    batcher->startBatch();
    batcher->commitIA(node(0), three, 1);
    batcher->commitIA(node(1), follower, 1);
    batcher->terminateBatch();
    ASSERT_EQ(scene.getModels().size(), 3u);
    EXPECT_EQ(scene.getModels()[0]->getInputAssembler().getStart(), 0);
    EXPECT_EQ(scene.getModels()[2]->getInputAssembler().getStart(), 12);
    EXPECT_EQ(scene.getModels()[2]->getInputAssembler().getCount(), 12) << "the follower joined the last model";
}

// All three draws have hash 1, mask 1 and no model matrix, so the change between commit() and
// commitIA() is what separates them.
TEST_F(ModelBatcherTest, switching_between_script_data_and_custom_assemblers_flushes_each) {
    auto* vb = keep(new VertexBuffer());
    vb->init(device, quadFormat(), GL_STATIC_DRAW, nullptr, 0, 0);
    CustomAssembler* custom = keep(new CustomAssembler());
    custom->updateIABuffer(0, vb, nullptr);
    custom->updateIARange(0, 0, 6);
    custom->updateEffect(0, effect(1));
    Assembler* plain = assembler(quad, effect(1));
    batcher->startBatch();
    batcher->commit(node(0), plain, 1);
    batcher->commitIA(node(1), custom, 1);
    batcher->commit(node(2), plain, 1);
    batcher->terminateBatch();
    ASSERT_EQ(scene.getModels().size(), 3u);
    EXPECT_EQ(scene.getModels()[1]->getInputAssembler().getVertexBuffer(), vb);
    // The second plain quad's 6 indices are stored behind the first's, although a custom model was
    // flushed in between.
    EXPECT_EQ(scene.getModels()[2]->getInputAssembler().getStart(), 6) << "the shared buffer continues";
}

}  // namespace
