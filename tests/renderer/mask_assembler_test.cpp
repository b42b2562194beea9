// Mask assemblers in a traversal: the stencil state each step's model gets
// for single, nested and inverted masks, the image-stencil shape, missing
// sub-handles, and what follows a mask starting a model of its own.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "renderer/MaskAssembler.h"
#include "renderer/Model.h"
#include "renderer/Pass.h"
#include "renderer/StencilManager.h"
#include "support/AssemblerTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::kDrawnNode;
using korrin::testing::kPostRender;
using korrin::testing::Rgba8;
using korrin::testing::kWhite;
using Stencil = std::vector<int32_t>;  // func, ref, read mask, fail, depth-fail, pass, write mask

// Builds a small node tree under a fresh root, hangs mask and content assemblers on it, and
// compares the stencil state each model ends up with. mask() and content() attach the assemblers,
// traverse() turns the tree into models, and front() and modelStencils() read the state back from
// each model's first pass. They see that pass as the traversal left it, so nodes compared this way
// need effects of their own. Where an effect is shared, the copy kept by the model is read
// instead.
class MaskAssemblerTest : public korrin::testing::AssemblerFrameTest {
protected:
    void SetUp() override {
        AssemblerFrameTest::SetUp();
        // Sixteen slots cover the root at index 0 and the nested test, whose three cases of four
        // nodes reach index 12.
        makeUnit(0, 16);
        root = node(0, 0, 0, 0);
    }

    // A plain quad assembler with its own effect of hash `hash`.
    Assembler* quad(double hash) { return assembler(renderData({quadMesh(0, 0, 10, 10, 0, kWhite)}), effect(hash)); }

    // A mask on node `index` under `parent`: clear quad and shape quad as
    // sub-handles, or its own sprite quad when `image`.
    MaskAssembler* mask(uint32_t index, NodeProxy* parent, bool inverted, bool image, double hash) {
        auto* made = keep(new MaskAssembler());
        made->setMaskInverted(inverted);
        made->setImageStencil(image);
        // The clear quad, the shape quad and the mask's own effect take hash, hash + 1 and hash +
        // 2, so callers must leave a gap between masks, as with 10 and 20.
        made->setClearSubHandle(quad(hash));
        made->setRenderSubHandle(quad(hash + 1));
        made->setVertexFormat(quadFormat());
        // The sprite data is filled in for both kinds of mask. Either way a mask is expected to
        // give two models, so the shape that is not chosen adds none.
        made->setRenderDataList(renderData({gridMesh(2, 2, kWhite)}));
        made->setLocalData(localData({0, 0, 10, 10}));
        made->updateEffect(0, effect(hash + 2));
        node(0, index, 0, 0, 0, parent, 1, kDrawnNode | kPostRender)->setAssembler(made);
        return made;
    }

    // The caller supplies the effect, so two nodes can share one.
    NodeProxy* content(uint32_t index, NodeProxy* parent, EffectVariant* e) {
        NodeProxy* made = node(0, index, 0, 0, 0, parent);
        made->setAssembler(assembler(renderData({quadMesh(0, 0, 10, 10, 0, kWhite)}), e));
        return made;
    }

    // Returns an empty vector when the stencil test is off, which compares equal to kOff whatever
    // values the other states still hold.
    static Stencil front(const Model* model) {
        Pass* pass = model->getEffect()->getPasses()[0];
        if (pass->getState(Pass::STENCIL_TEST) == 0) return {};
        Stencil state;
        // Relies on Pass numbering these states consecutively, in the order listed at Stencil.
        for (size_t s = Pass::STENCIL_FUNC_FRONT; s <= Pass::STENCIL_WRITE_MASK_FRONT; ++s)
            state.push_back(pass->getState(s));
        return state;
    }

    std::vector<Stencil> modelStencils(ModelBatcher* batcher) {
        std::vector<Stencil> states;
        // Stops at the model count because the batcher's pool can hold more models than the frame
        // used.
        for (int i = 0; i < batcher->getModelCount(); ++i) states.push_back(front(batcher->getModel(size_t(i))));
        return states;
    }

    NodeProxy* root = nullptr;
};

// GL_NEVER rejects every fragment, so only the fail operation can write: GL_REPLACE stores the bit
// and GL_ZERO clears it. The write mask is that one bit, which leaves the bits of other levels
// alone.
Stencil never(int bit, int failOp) { return {GL_NEVER, bit, bit, failOp, GL_KEEP, GL_KEEP, bit}; }
// Passes where the bits of all enclosing levels are set and writes nothing. Two levels deep, the
// reference and read mask are 1 + 2 = 3, while the write mask stays at the inner level's bit, 2.
Stencil equal(int levels, int bit) { return {GL_EQUAL, levels, levels, GL_KEEP, GL_KEEP, GL_KEEP, bit}; }
const Stencil kOff = {};

// Two nested masks; only the outer one can be an image stencil, since the test passes false for
// the inner.
struct MaskCase {
    const char* name;
    bool outerInverted, outerImage, innerInverted;
    std::vector<Stencil> models;  // outer clear, outer shape, inner clear, inner shape, content, after
};

// Inverting a mask swaps the fail operations of its two quads: the clear quad sets the bit and the
// shape zeroes it, so the bit stays set outside the shape. The content is tested with equal(3, 2)
// in every case, because inversion is settled while the bits are written.
TEST_F(MaskAssemblerTest, nested_masks_give_each_model_its_stage_of_the_stencil) {
    const MaskCase cases[] = {
        {"two normal masks", false, false, false,
         {never(1, GL_ZERO), never(1, GL_REPLACE), never(2, GL_ZERO), never(2, GL_REPLACE), equal(3, 2), kOff}},
        {"an inverted mask inside a normal one", false, false, true,
         {never(1, GL_ZERO), never(1, GL_REPLACE), never(2, GL_REPLACE), never(2, GL_ZERO), equal(3, 2), kOff}},
        {"an inverted image stencil around a normal mask", true, true, false,
         {never(1, GL_REPLACE), never(1, GL_ZERO), never(2, GL_ZERO), never(2, GL_REPLACE), equal(3, 2), kOff}},
    };
    // The cases take indices 1 to 4, 5 to 8 and 9 to 12, so none reuses the slots of an earlier
    // one.
    uint32_t first = 1;
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        mask(first, root, c.outerInverted, c.outerImage, 10);
        // mask() returns the assembler and not its node, so the parent is looked up by unit and
        // index.
        mask(first + 1, NodeProxy::find(0, first), c.innerInverted, false, 20);
        content(first + 2, NodeProxy::find(0, first + 1), effect(30));
        content(first + 3, root, effect(31));
        first += 4;
        ModelBatcher* batcher = traverse(root);
        EXPECT_EQ(modelStencils(batcher), c.models);
        // The manager is shared by all cases; a level left over here would shift the bits expected
        // in the next one.
        EXPECT_EQ(StencilManager::getInstance()->getStage(), StencilManager::Stage::DISABLED);
        EXPECT_EQ(StencilManager::getInstance()->getLevelCount(), 0u);
        // Without this the next traversal would batch these nodes again and its list would be
        // longer than six models.
        root->removeAllChildren();
    }
}

// The three models are the clear quad, the image shape and the content; a fourth would mean the
// render sub-handle was drawn too.
TEST_F(MaskAssemblerTest, content_inside_one_mask_tests_its_single_level) {
    mask(1, root, false, true, 10);
    content(2, NodeProxy::find(0, 1), effect(30));
    ModelBatcher* batcher = traverse(root);
    ASSERT_EQ(batcher->getModelCount(), 3);
    EXPECT_EQ(modelStencils(batcher), (std::vector<Stencil>{never(1, GL_ZERO), never(1, GL_REPLACE), equal(1, 1)}));
    EXPECT_EQ(batcher->getModel(1)->getInputAssembler().getCount(), 6) << "the mask's own quad is the shape";
}

// Only the content yields a model, yet it is tested against level 1, so the level has to come from
// the mask itself and not from its quads being drawn.
TEST_F(MaskAssemblerTest, missing_sub_handles_draw_nothing_but_keep_the_levels_in_step) {
    MaskAssembler* bare = mask(1, root, false, false, 10);
    bare->setClearSubHandle(nullptr);
    bare->setRenderSubHandle(nullptr);
    content(2, NodeProxy::find(0, 1), effect(30));
    ModelBatcher* batcher = traverse(root);
    EXPECT_EQ(modelStencils(batcher), (std::vector<Stencil>{equal(1, 1)}));
}

TEST_F(MaskAssemblerTest, what_follows_a_mask_is_drawn_with_its_own_effect) {
    // The next node's effect has the hash of the mask's own; it must not be
    // drawn as (and so rewrite the stencil state of) the mask's effect.
    MaskAssembler* image = mask(1, root, false, true, 10);
    // The mask was made with 10, so its own effect has hash 10 + 2 = 12 as well.
    EffectVariant* follower = effect(12);
    content(2, root, follower);
    ModelBatcher* batcher = traverse(root);
    ASSERT_EQ(batcher->getModelCount(), 3);
    // Effects are compared by pointer, since their hashes are equal.
    EXPECT_EQ(batcher->getModel(1)->getEffect(), image->getEffect(0));
    EXPECT_EQ(batcher->getModel(2)->getEffect(), follower);
    EXPECT_EQ(front(batcher->getModel(1)), never(1, GL_REPLACE)) << "the shape keeps its stage";
    EXPECT_EQ(front(batcher->getModel(2)), kOff);
}

// One effect is drawn first inside the mask and then outside it, so its pass holds two stencil
// states in turn. Reading the pass afterwards would show only the last, hence the states captured
// in each model.
TEST_F(MaskAssemblerTest, models_sharing_an_effect_keep_the_stencil_of_their_own_flush) {
    EffectVariant* shared = effect(30);
    mask(1, root, false, true, 10);
    content(2, NodeProxy::find(0, 1), shared);
    content(3, root, shared);
    ModelBatcher* batcher = traverse(root);
    ASSERT_EQ(batcher->getModelCount(), 4);
    std::vector<Stencil> captured;
    for (int i = 0; i < batcher->getModelCount(); ++i) {
        const Model* model = batcher->getModel(size_t(i));
        const int32_t* states = model->getStencilStates(model->getEffect()->getPasses()[0]);
        ASSERT_NE(states, nullptr);
        // Entry 0 is the enable flag; entries 1 to 7 are the values in Stencil order.
        captured.push_back(states[0] == 0 ? kOff : Stencil(states + 1, states + 8));
    }
    EXPECT_EQ(captured, (std::vector<Stencil>{never(1, GL_ZERO), never(1, GL_REPLACE), equal(1, 1), kOff}))
        << "the masked content keeps its test although the shared passes were switched off after it";
}

TEST_F(MaskAssemblerTest, flags_and_sub_handles_are_held) {
    auto* made = keep(new MaskAssembler());
    EXPECT_FALSE(made->getMaskInverted());
    made->setMaskInverted(true);
    EXPECT_TRUE(made->getMaskInverted());
    Assembler* shape = quad(1);
    // Only the difference from this count matters. Setting the same handle twice must add one
    // reference, and null must give it back.
    unsigned before = shape->getReferenceCount();
    made->setRenderSubHandle(shape);
    made->setRenderSubHandle(shape);
    EXPECT_EQ(shape->getReferenceCount(), before + 1);
    made->setRenderSubHandle(nullptr);
    EXPECT_EQ(shape->getReferenceCount(), before);
}

TEST_F(MaskAssemblerTest, a_sub_handle_that_leads_back_to_the_mask_is_refused) {
    // The render sub-handle is drawn through its own handle, so a cycle would recurse without end;
    // through either sub-handle it would keep every mask of the cycle alive for good.
    struct Case {
        const char* name;
        int target, giver;   // the mask given a sub-handle, and the mask handed to it
        bool render;         // its render sub-handle, else its clear one
        bool refused;
    };
    const Case cases[] = {
        {"itself as its render sub-handle", 0, 0, true, true},
        {"itself as its clear sub-handle", 0, 0, false, true},
        {"a mask whose render sub-handle it is", 1, 0, true, true},
        {"a mask whose clear sub-handle leads to it", 2, 1, false, true},
        {"a mask it does not reach", 0, 2, true, false},
    };
    for (const Case& c : cases) {
        MaskAssembler* masks[3];
        for (auto*& m : masks) m = keep(new MaskAssembler());
        // Handing mask 1 to mask 2 would close the loop 2 -> 1 -> 2. Handing mask 2 to mask 0
        // closes nothing, because mask 2 has no sub-handles.
        masks[0]->setRenderSubHandle(masks[1]);  // 0 -> 1 -> 2 (clear)
        masks[1]->setClearSubHandle(masks[2]);
        MaskAssembler* target = masks[c.target];
        // A refusal must leave the former handle in place: mask 1 in the first case, null in the
        // other refused ones.
        Assembler* before = c.render ? target->getRenderSubHandle() : target->getClearSubHandle();
        // Counted after the chain is built, so the reference held by the chain is already
        // included.
        const unsigned count = masks[c.giver]->getReferenceCount();
        ::testing::internal::CaptureStdout();
        if (c.render) {
            target->setRenderSubHandle(masks[c.giver]);
        } else {
            target->setClearSubHandle(masks[c.giver]);
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        Assembler* after = c.render ? target->getRenderSubHandle() : target->getClearSubHandle();
        if (c.refused) {
            EXPECT_EQ(after, before) << c.name;
            EXPECT_EQ(masks[c.giver]->getReferenceCount(), count) << c.name << ": not retained";
            EXPECT_NE(out.find("/renderer ("), std::string::npos) << c.name << ": " << out;
        } else {
            EXPECT_EQ(after, masks[c.giver]) << c.name;
            EXPECT_EQ(out, "") << c.name;
        }
    }
}

}  // namespace
