// The stencil manager: the state each stage writes for a normal and an
// inverted top level, nesting, the stage after the last exit, and the
// out-of-range texts.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "renderer/Effect.h"
#include "renderer/EffectVariant.h"
#include "renderer/Pass.h"
#include "renderer/StencilManager.h"
#include "renderer/Technique.h"

namespace {

using namespace korrin::renderer;

// The fixture gives each test an effect with one technique of two passes that start without
// properties or defines. The manager comes from getInstance, so its levels and stage outlive a
// test; it is reset before and after each one.
class StencilManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = StencilManager::getInstance();
        manager->reset();
        auto* first = new Pass("p", {}, {});
        auto* second = new Pass("p", {}, {});
        auto* technique = new Technique("t", {first, second});
        // The technique holds its own references to the passes, so the creating references are
        // given up here, and the technique's one likewise after init. That leaves the effect as
        // the owner, and releasing it in TearDown is enough.
        first->release();
        second->release();
        effect = new Effect();
        effect->init({technique});
        technique->release();
    }
    void TearDown() override {
        effect->release();
        manager->reset();
    }
    // Front state of pass `index`: func, ref, read mask, fail, depth-fail, pass, write mask.
    std::vector<int32_t> front(size_t index) const {
        Pass* pass = effect->getPasses()[index];
        std::vector<int32_t> state;
        // The loop needs the seven front states to be numbered consecutively in the order given
        // above, with the write mask last and included.
        for (size_t s = Pass::STENCIL_FUNC_FRONT; s <= Pass::STENCIL_WRITE_MASK_FRONT; ++s)
            state.push_back(pass->getState(s));
        return state;
    }
    // The back states are read in the same order as the front ones, so that one expected list can
    // be compared with both faces.
    std::vector<int32_t> back(size_t index) const {
        Pass* pass = effect->getPasses()[index];
        std::vector<int32_t> state;
        for (size_t s = Pass::STENCIL_FUNC_BACK; s <= Pass::STENCIL_WRITE_MASK_BACK; ++s)
            state.push_back(pass->getState(s));
        return state;
    }

    StencilManager* manager = nullptr;
    Effect* effect = nullptr;
};

struct StageCase {
    const char* name;
    std::vector<bool> masks;  // outermost first
    StencilManager::Stage stage;
    std::vector<int32_t> expected;
};

TEST_F(StencilManagerTest, each_stage_writes_its_state_into_every_pass) {
    using S = StencilManager::Stage;
    // Level n, counted from 0, owns bit 1 << n. Clear and enter use GL_NEVER, so that each
    // fragment fails and the fail operation alone writes the bit. An inverted level swaps GL_ZERO
    // and GL_REPLACE. Enabled compares with the bits of all levels so far: two levels give 1 | 2 =
    // 3, and eight give 255 with 128 as the write mask.
    const StageCase cases[] = {
        {"normal: clear", {false}, S::CLEAR, {GL_NEVER, 1, 1, GL_ZERO, GL_KEEP, GL_KEEP, 1}},
        {"normal: enter", {false}, S::ENTER_LEVEL, {GL_NEVER, 1, 1, GL_REPLACE, GL_KEEP, GL_KEEP, 1}},
        {"normal: enabled", {false}, S::ENABLED, {GL_EQUAL, 1, 1, GL_KEEP, GL_KEEP, GL_KEEP, 1}},
        {"inverted in normal: clear", {false, true}, S::CLEAR, {GL_NEVER, 2, 2, GL_REPLACE, GL_KEEP, GL_KEEP, 2}},
        {"inverted in normal: enter", {false, true}, S::ENTER_LEVEL, {GL_NEVER, 2, 2, GL_ZERO, GL_KEEP, GL_KEEP, 2}},
        {"inverted in normal: enabled", {false, true}, S::ENABLED, {GL_EQUAL, 3, 3, GL_KEEP, GL_KEEP, GL_KEEP, 2}},
        {"eight levels: enabled", std::vector<bool>(8, false), S::ENABLED,
         {GL_EQUAL, 255, 255, GL_KEEP, GL_KEEP, GL_KEEP, 128}},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the levels of the previous case would stay on the stack and shift the
        // bits of this one.
        manager->reset();
        for (bool inverted : c.masks) manager->pushMask(inverted);
        if (c.stage == S::CLEAR) manager->clear();
        if (c.stage == S::ENTER_LEVEL) manager->enterLevel();
        if (c.stage == S::ENABLED) manager->enableMask();
        manager->handleEffect(effect);
        for (size_t p = 0; p < 2; ++p) {
            EXPECT_EQ(effect->getPasses()[p]->getState(Pass::STENCIL_TEST), 1);
            EXPECT_EQ(front(p), c.expected) << "pass " << p;
            EXPECT_EQ(back(p), c.expected) << "pass " << p;
        }
    }
}

TEST_F(StencilManagerTest, after_the_last_exit_the_next_model_loses_its_stencil_test) {
    manager->pushMask(false);
    manager->enableMask();
    manager->handleEffect(effect);
    manager->exitMask();
    EXPECT_EQ(manager->getStage(), StencilManager::Stage::DISABLED);
    // The effect is handled a second time because the stage reaches the passes through
    // handleEffect; the first call had turned their stencil test on.
    manager->handleEffect(effect);
    EXPECT_EQ(effect->getPasses()[0]->getState(Pass::STENCIL_TEST), 0);
    EXPECT_EQ(effect->getPasses()[1]->getState(Pass::STENCIL_TEST), 0);
}

// No enableMask is called here: the exit itself sets the stage to ENABLED because a level remains.
// The inner bit 2 is gone from reference and masks, which leaves 1.
TEST_F(StencilManagerTest, exiting_an_inner_level_keeps_the_outer_enabled) {
    manager->pushMask(false);
    manager->pushMask(true);
    manager->exitMask();
    EXPECT_EQ(manager->getStage(), StencilManager::Stage::ENABLED);
    manager->handleEffect(effect);
    EXPECT_EQ(front(0), (std::vector<int32_t>{GL_EQUAL, 1, 1, GL_KEEP, GL_KEEP, GL_KEEP, 1}));
}

TEST_F(StencilManagerTest, a_ninth_push_and_an_exit_without_level_are_logged) {
    ::testing::internal::CaptureStdout();
    // The whole output is compared below, so the first eight pushes must print nothing and the
    // ninth exactly one line.
    for (int i = 0; i < 9; ++i) manager->pushMask(false);
    std::string pushes = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(pushes, "StencilManager:pushMask _maxLevel:8 is out of range\n");
    EXPECT_EQ(manager->getLevelCount(), 9u) << "pushed all the same";

    // The nine levels have to go first, so that the exit meets an empty stack. It must then leave
    // the count at 0 and the stage at DISABLED.
    manager->reset();
    ::testing::internal::CaptureStdout();
    manager->exitMask();
    std::string exits = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(exits, "StencilManager:exitMask _maskStack:0 size is 0\n");
    EXPECT_EQ(manager->getLevelCount(), 0u);
    EXPECT_EQ(manager->getStage(), StencilManager::Stage::DISABLED);
}

}  // namespace
