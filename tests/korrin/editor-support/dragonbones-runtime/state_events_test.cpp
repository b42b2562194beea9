// Events through the runtime object's buffered dispatch when a listener
// changes armatures inside the dispatch: it may stop, replay, reset or
// dispose its own armature or another, or pool one and build a new one in
// its place; nothing crashes, no armature misses its events, and no event
// reaches an armature built from a pooled one.
#include <gtest/gtest.h>

#include <functional>

#include "korrin/editor-support/dragonbones-runtime/StateSequenceKit.h"

namespace {

using namespace dbtest;

struct Listened {
    std::string type;
    int armature;
    std::string animation;
};

class ReentrantListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ske = readFile(fixtureDir() + "/states_ske.json");
        tex = readFile(fixtureDir() + "/states_tex.json");
        factory.listened = {EventObject::START, EventObject::COMPLETE};
        factory.onEvent = [this](const std::string& type, EventObject* event) {
            const auto at = std::find(armatures.begin(), armatures.end(), event->armature);
            const int index = at == armatures.end() ? -1 : static_cast<int>(at - armatures.begin());
            heard.push_back({type, index, event->animationState ? event->animationState->name : ""});
            if (listener) listener(type, index, event);
        };
        DragonBonesData* data = factory.parseDragonBonesData(ske.data(), "", 1.0f, ske.size());
        ASSERT_NE(data, nullptr);
        factory.parseTextureAtlasData(tex.c_str(), nullptr, data->name);
        for (int i = 0; i < 3; ++i) armatures.push_back(factory.buildArmature("main", data->name));
        for (Armature* armature : armatures) armature->getAnimation()->play("jump", 1);
        dispatch();
        heard.clear();
    }
    void TearDown() override {
        for (Armature* armature : armatures) {
            if (armature && BaseObject::isLive(armature) && !armature->isInPool()) armature->dispose();
        }
        factory.flush();
    }
    void dispatch() { factory.runtime()->advanceTime(0.0f); }
    // Every live armature through the end of "jump" (0.25 s), then dispatch.
    void finishJump() {
        for (Armature* armature : armatures) {
            if (BaseObject::isLive(armature) && !armature->isInPool()) armature->advanceTime(0.5f);
        }
        dispatch();
    }
    std::string heardText() const {
        std::string out;
        for (const Listened& l : heard) out += l.type + ":" + std::to_string(l.armature) + ":" + l.animation + " ";
        return out;
    }

    std::string ske, tex;
    RecordingFactory factory;
    std::vector<Armature*> armatures;
    std::vector<Listened> heard;
    std::function<void(const std::string&, int, EventObject*)> listener;
};

TEST_F(ReentrantListenerTest, stopping_or_resetting_the_own_armature_inside_complete_keeps_the_other_armatures_events) {
    for (const bool reset : {false, true}) {
        heard.clear();
        for (Armature* armature : armatures) armature->getAnimation()->play("jump", 1);
        dispatch();
        heard.clear();
        listener = [&](const std::string& type, int index, EventObject*) {
            if (type != EventObject::COMPLETE || index != 0) return;
            if (reset) armatures[0]->getAnimation()->reset();
            else armatures[0]->getAnimation()->stop();
        };
        finishJump();
        EXPECT_EQ(heardText(), "complete:0:jump complete:1:jump complete:2:jump ") << (reset ? "reset" : "stop");
    }
}

TEST_F(ReentrantListenerTest, replaying_inside_complete_starts_the_animation_again_on_the_next_dispatch) {
    listener = [&](const std::string& type, int index, EventObject*) {
        if (type == EventObject::COMPLETE && index == 1) armatures[1]->getAnimation()->play("wave", 1);
    };
    finishJump();
    EXPECT_EQ(heardText(), "complete:0:jump complete:1:jump complete:2:jump ");
    heard.clear();
    dispatch();
    EXPECT_EQ(heardText(), "start:1:wave ");
    EXPECT_EQ(armatures[1]->getAnimation()->getLastAnimationName(), "wave");
}

TEST_F(ReentrantListenerTest, disposing_the_own_or_the_next_armature_inside_the_dispatch_skips_no_event) {
    listener = [&](const std::string& type, int index, EventObject*) {
        if (type != EventObject::COMPLETE || index != 0) return;
        armatures[0]->dispose();
        armatures[1]->dispose();
    };
    finishJump();
    // Disposed armatures go back to the pool on the next advance: this
    // frame's events still reach them.
    EXPECT_EQ(heardText(), "complete:0:jump complete:1:jump complete:2:jump ");
    dispatch();
    EXPECT_TRUE(armatures[0]->isInPool());
    EXPECT_TRUE(armatures[1]->isInPool());
}

TEST_F(ReentrantListenerTest, an_armature_pooled_and_handed_out_again_inside_the_dispatch_gets_none_of_the_old_events) {
    DragonBonesData* data = factory.getDragonBonesData("states");
    ASSERT_NE(data, nullptr);
    listener = [&](const std::string& type, int index, EventObject*) {
        if (type != EventObject::COMPLETE || index != 0) return;
        // Armature 1 goes back to the pool at once, and the next build takes
        // the same object from the pool.
        Armature* old = armatures[1];
        old->returnToPool();
        Armature* rebuilt = factory.buildArmature("main", data->name);
        armatures.push_back(rebuilt);
    };
    finishJump();
    EXPECT_EQ(heardText(), "complete:0:jump complete:2:jump ")
        << "armature 1's event must not reach the armature built from its pooled object";
}

TEST_F(ReentrantListenerTest, resetting_another_armature_inside_the_dispatch_leaves_its_events_without_a_state) {
    listener = [&](const std::string& type, int index, EventObject*) {
        if (type != EventObject::COMPLETE || index != 0) return;
        // The pooled state is handed out again to the new animation.
        armatures[2]->getAnimation()->reset();
        armatures[2]->getAnimation()->play("wave", 1);
    };
    finishJump();
    EXPECT_EQ(heardText(), "complete:0:jump complete:1:jump complete:2: ")
        << "the pooled state of armature 2 reads null in its event";
}

}  // namespace
