// Effects and effect variants: technique switching, variants overriding
// their effect's passes without changing them, pass-index checks with their
// texts, and first-pass-wins lookups.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "renderer/Effect.h"
#include "renderer/EffectVariant.h"
#include "renderer/HashName.h"
#include "renderer/Pass.h"
#include "renderer/Technique.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using Parameter = Technique::Parameter;

// Runs the body with stdout captured and returns the text it printed, so a logged message can be
// compared exactly. The capture is one global slot, so calls must not be nested.
std::string printedBy(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

// An effect of two techniques; the first has two passes.
Effect* twoTechniqueEffect() {
    // The first two passes share a program name and differ only in USE_A, so reading 1 or 2 back
    // tells which pass answered.
    auto* first = new Pass("sprite", {}, {{"USE_A", Value(1)}});
    auto* second = new Pass("sprite", {}, {{"USE_A", Value(2)}});
    auto* other = new Pass("outline", {}, {});
    auto* twoPasses = new Technique("main", {first, second});
    auto* onePass = new Technique("alt", {other});
    // The techniques hold their own references by now, so the creating ones are dropped. Releasing
    // before the techniques were built would destroy the passes first.
    for (Pass* pass : {first, second, other}) pass->release();
    auto* effect = new Effect();
    // The order sets the indexes: 0 is the two-pass technique, which starts as the current one,
    // and 1 is the one-pass technique.
    effect->init({twoPasses, onePass});
    twoPasses->release();
    onePass->release();
    // The caller receives the creating reference and must release it.
    return effect;
}

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override { effect = twoTechniqueEffect(); }
    // The null check lets a test release the effect early, as long as it also clears the pointer.
    void TearDown() override {
        if (effect) effect->release();
    }

    Effect* effect = nullptr;
};

TEST_F(EffectTest, switching_to_a_missing_technique_keeps_the_current_one) {
    Technique* current = effect->getCurrentTechnique();
    // With two techniques, 2 is the first index past the end. Here -1 is just another missing
    // index, unlike in the pass calls, where it means every pass.
    for (int index : {5, 2, -1}) {
        effect->switchTechnique(index);
        EXPECT_EQ(effect->getCurrentTechnique(), current) << index;
    }
    // The second technique has one pass and the first has two, so a count of 1 proves that the
    // switch took place.
    effect->switchTechnique(1);
    EXPECT_EQ(effect->getPasses().size(), 1u);
    effect->clear();
    EXPECT_TRUE(effect->getPasses().empty()) << "no technique, no passes";
}

TEST_F(EffectTest, a_variant_and_its_copies_keep_their_effect_after_every_other_holder_lets_go) {
    auto* variant = new EffectVariant(effect);
    auto* copied = new EffectVariant();
    copied->copy(variant);
    effect->release();  // the script's effect object is collected; the variants still draw
    // Cleared so that TearDown does not release the same reference a second time.
    effect = nullptr;
    for (EffectVariant* each : {variant, copied}) {
        ASSERT_EQ(each->getPasses().size(), 2u);
        EXPECT_EQ(each->getPasses()[0]->getProgramName(), "sprite");
        // The define is read from the parent, the effect's own pass, so this works only while the
        // variants keep that pass alive.
        EXPECT_EQ(each->getPasses()[1]->getParent()->getDefine("USE_A")->asInt(), 2);
    }
    // The source variant goes first, so the copy has to stand on references of its own.
    variant->release();
    EXPECT_EQ(copied->getPasses()[0]->getParent()->getDefine("USE_A")->asInt(), 1);
    copied->release();
}

TEST_F(EffectTest, a_variant_overrides_without_touching_its_effect) {
    EffectVariant variant(effect);
    ASSERT_EQ(variant.getPasses().size(), 2u);
    // A variant has its own Pass objects, each pointing to the effect's pass as its parent. A
    // state not set on the variant's pass is read from that parent, hence GL_BACK below.
    EXPECT_EQ(variant.getPasses()[0]->getParent(), effect->getPasses()[0]);
    EXPECT_EQ(variant.getPasses()[0]->getState(Pass::CULL_MODE), GL_BACK);
    // Index -1 applies the change to every pass of the variant; the effect's passes must still
    // read GL_BACK.
    variant.setCullMode(GL_FRONT, -1);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(variant.getPasses()[i]->getState(Pass::CULL_MODE), GL_FRONT) << i;
        EXPECT_EQ(effect->getPasses()[i]->getState(Pass::CULL_MODE), GL_BACK) << i;
    }
    // Only pass 1 gets the define, so a lookup in pass 0 still finds nothing.
    variant.define("USE_B", Value(true), 1);
    EXPECT_EQ(effect->getDefine("USE_B"), nullptr);
    EXPECT_NE(variant.getDefine("USE_B", 1), nullptr);
    EXPECT_EQ(variant.getDefine("USE_B", 0), nullptr);
    EXPECT_TRUE(variant.isChanged());

    EffectVariant copy;
    copy.copy(&variant);
    EXPECT_EQ(copy.getEffect(), effect);
    EXPECT_EQ(copy.getPasses()[0]->getState(Pass::CULL_MODE), GL_FRONT);
    EXPECT_EQ(copy.getPasses()[0]->getParent(), effect->getPasses()[0]) << "copies keep the parent";
    // The copy has passes of its own, but their parents are the effect's passes, not the passes of
    // the variant it was copied from.
    EXPECT_NE(copy.getPasses()[0], variant.getPasses()[0]);
}

TEST_F(EffectTest, get_define_over_every_pass_takes_the_first_that_has_it) {
    // Both passes define USE_A, as 1 and 2. Index -1 searches in pass order and stops at the first
    // hit, giving 1, while an explicit index looks at that pass alone.
    EXPECT_EQ(effect->getDefine("USE_A", -1)->asInt(), 1);
    EXPECT_EQ(effect->getDefine("USE_A", 1)->asInt(), 2);
}

TEST_F(EffectTest, a_pass_index_past_the_passes_is_reported_and_changes_nothing) {
    EffectVariant variant(effect);
    // Reset first, so that the isDirty check near the end cannot pass merely on a flag left over
    // from construction.
    variant.setDirty(false);
    const Parameter tint("tint", Parameter::Type::COLOR4);
    struct Case { const char* name; std::function<void()> call; std::string line; };
    // The variant has two passes, so 2 is the first bad index, and -2 shows that -1 is the only
    // negative one accepted. Messages are compared whole, including the number in parentheses, so
    // any change to that text must be repeated here.
    const std::vector<Case> cases = {
        {"define", [&] { variant.define("X", Value(1), 2); }, "D/renderer (66): EffectBase::define error passIdx [2]\n"},
        {"getDefine", [&] { EXPECT_EQ(variant.getDefine("USE_A", 2), nullptr); },
         "D/renderer (43): EffectBase::getDefine error passIdx [2]\n"},
        {"getProperty", [&] { EXPECT_EQ(variant.getProperty("tint", 3), nullptr); },
         "D/renderer (86): EffectBase::getProperty error passIdx [3]\n"},
        {"setBlend", [&] { variant.setBlend(true, 0, 0, 0, 0, 0, 0, 0, 2); },
         "D/renderer (167): EffectBase::setBlend error passIdx [2]\n"},
        {"setCullMode", [&] { variant.setCullMode(0, -2); }, "D/renderer (149): EffectBase::setCullMode error passIdx [-2]\n"},
        {"setDepth", [&] { variant.setDepth(true, true, GL_LESS, 2); },
         "D/renderer (222): EffectBase::setDepth error passIdx [2]\n"},
        {"setProperty", [&] { variant.setProperty("tint", tint, 2); },
         "D/renderer (109): EffectBase::setProperty error passIdx [2]\n"},
        {"setProperty texture", [&] { variant.setProperty("tint", static_cast<Texture*>(nullptr), 2); },
         "D/renderer (129): EffectBase::setProperty error passIdx [2]\n"},
        {"setStencil", [&] { variant.setStencil(GL_ALWAYS, 0, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP, 0xFF, 2); },
         "D/renderer (203): EffectBase::setStencil error passIdx [2]\n"},
        {"setStencilTest", [&] { variant.setStencilTest(true, 2); },
         "D/renderer (185): EffectBase::setStencilTest error passIdx [2]\n"},
    };
    // The EXPECTs inside the lambdas run under capture too, so a failure there also prints into
    // the text being compared.
    for (const Case& c : cases) EXPECT_EQ(printedBy(c.call), c.line) << c.name;
    for (Pass* pass : variant.getPasses()) {
        EXPECT_TRUE(pass->getDefines().empty());
        EXPECT_TRUE(pass->getProperties().empty());
        // This 2 is the state's value, not a pass index: the rejected setStencilTest call must not
        // have replaced it.
        EXPECT_EQ(pass->getState(Pass::STENCIL_TEST), 2);
    }
    // The same property is accepted with -1 and lands in both passes. Properties are keyed by
    // hashed name, so the lookup hashes it as well.
    variant.setProperty("tint", tint, -1);
    for (Pass* pass : variant.getPasses()) EXPECT_NE(pass->getProperties().count(hashName("tint")), 0u);
    EXPECT_TRUE(variant.isDirty());
    variant.setStencil(GL_EQUAL, 1, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP, 0xFF, 0);
    EXPECT_EQ(variant.getPasses()[0]->getState(Pass::STENCIL_FUNC_BACK), GL_EQUAL) << "both faces";
}

// A variant's passes fall back to the effect's passes. When the effect lets go
// of them (clear, a second init), the variant, and a copy of it made the way
// the skeleton displays make theirs, go on showing the passes they were made
// from, until they are given the effect again.
TEST_F(EffectTest, variants_keep_the_passes_they_fall_back_to_when_their_effect_lets_go_of_them) {
    struct Case {
        const char* name;
        std::function<void(Effect&)> letGo;
    };
    const std::vector<Case> cases = {
        {"clear", [](Effect& e) { e.clear(); }},
        {"init again", [](Effect& e) {
             // The value 9 occurs in no other pass, so it can only come from the second init.
             auto* pass = new Pass("fresh", {}, {{"USE_A", Value(9)}});
             auto* technique = new Technique("fresh", {pass});
             pass->release();
             e.init({technique});
             technique->release();
         }},
    };
    for (const Case& c : cases) {
        // Each case ruins its effect, so it builds a fresh one, which hides the fixture's member
        // of the same name.
        Effect* effect = twoTechniqueEffect();
        auto* variant = new EffectVariant(effect);
        auto* copied = new EffectVariant();
        copied->copy(variant);
        // Both variants must exist before this call, since they are to keep the passes the effect
        // had when they were made.
        c.letGo(*effect);
        for (EffectVariant* each : {variant, copied}) {
            // The effect itself now has no passes after clear, or one after the second init, yet
            // the variants still show two.
            ASSERT_EQ(each->getPasses().size(), 2u) << c.name;
            EXPECT_EQ(each->getDefine("USE_A", 1)->asInt(), 2) << c.name;
            EXPECT_EQ(each->getPasses()[0]->getStage(), "") << c.name;
            // What a display does with its segment variants every frame.
            each->setProperty("texture", static_cast<Texture*>(nullptr), -1);
            each->setCullMode(GL_FRONT, -1);
            EXPECT_EQ(each->getPasses()[1]->getState(Pass::CULL_MODE), GL_FRONT) << c.name;
        }
        // Giving the effect again replaces the kept passes with its present ones: none after
        // clear, one after the second init.
        variant->setEffect(effect);
        EXPECT_EQ(variant->getPasses().size(), effect->getPasses().size()) << c.name;
        // After clear there is no pass to hold USE_A, so the lookup would have no define to read.
        if (!variant->getPasses().empty()) {
            EXPECT_EQ(variant->getDefine("USE_A")->asInt(), 9) << c.name << ": the effect's new passes";
        }
        variant->release();
        copied->release();
        effect->release();
    }
}

// Copying into itself reads the list it appends to: the techniques present on
// entry are copied once each. The same holds for a variant and a technique.
TEST_F(EffectTest, copying_into_itself_copies_what_was_there_once) {
    // Two techniques become four. A loop that also visited what it had just appended would not end
    // there.
    effect->copy(*effect);
    ASSERT_EQ(effect->getTechniques().size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        const Technique* original = effect->getTechniques()[i];
        // Copies are appended in order, so technique 0 is matched by 2, and 1 by 3.
        const Technique* copied = effect->getTechniques()[i + 2];
        EXPECT_NE(copied, original);
        ASSERT_EQ(copied->getPasses().size(), original->getPasses().size()) << i;
        EXPECT_EQ(copied->getPasses()[0]->getProgramName(), original->getPasses()[0]->getProgramName()) << i;
    }

    EffectVariant variant(effect);
    variant.setCullMode(GL_FRONT, 0);
    // Unlike an effect, a variant replaces its passes when copying, so the count stays at two. The
    // override on pass 0 must survive, and the parents must still be the effect's passes.
    variant.copy(&variant);
    ASSERT_EQ(variant.getPasses().size(), 2u);
    EXPECT_EQ(variant.getPasses()[0]->getState(Pass::CULL_MODE), GL_FRONT);
    EXPECT_EQ(variant.getPasses()[1]->getParent(), effect->getPasses()[1]);

    Technique* technique = effect->getTechniques()[0];
    // A technique also replaces its passes, so it ends with two and not four, still in order with
    // USE_A 2 in the second.
    technique->copy(*technique);
    ASSERT_EQ(technique->getPasses().size(), 2u);
    EXPECT_EQ(technique->getPasses()[1]->getDefine("USE_A")->asInt(), 2);
}

TEST_F(EffectTest, copying_an_effect_appends_copies_of_its_techniques) {
    Effect copy;
    copy.copy(*effect);
    copy.copy(*effect);
    // Two copies of two techniques give four, as the second call adds to the first.
    ASSERT_EQ(copy.getTechniques().size(), 4u);
    EXPECT_NE(copy.getTechniques()[0], effect->getTechniques()[0]);
    // Only the current technique's passes are returned, here the first one's two, although the
    // four techniques hold six in total.
    EXPECT_EQ(copy.getPasses().size(), 2u);
    EXPECT_NE(copy.getPasses()[0], effect->getPasses()[0]);
}

}  // namespace
