// The cache-mode display's play-through: "start" once, then "complete" and
// "loopComplete" (in that order) at the end of every play-through, only for
// listened types; the clock's time scale freezes it; a callback that plays
// another animation or disposes the display is safe; baking follows the
// animation's own completion.
#include "tests/korrin/editor-support/dragonbones/DragonBonesGLFixture.h"

#include "korrin/editor-support/dragonbones/AttachUtil.h"

namespace {

using namespace dragonbones_test;

class CacheDisplayEventsGLTest : public DragonBonesGLTest {
protected:
    KRArmatureCacheDisplay* listened(std::initializer_list<const char*> types) {
        KRArmatureCacheDisplay* display = cacheMode(displayNode(0));
        for (const char* type : types) display->addDBEventListener(type);
        display->setDBEventCallback([this, display](EventObject* event) {
            events.push_back(event->type);
            frames.push_back(display->getCurrentFrameIndex());
            if (onEvent) onEvent(event);
        });
        return display;
    }
    void step(KRArmatureCacheDisplay* display, int times) {
        for (int i = 0; i < times; ++i) display->update(ArmatureCache::FrameTime);
    }

    std::vector<std::string> events;
    std::vector<int> frames;
    std::function<void(EventObject*)> onEvent;
};

TEST_F(CacheDisplayEventsGLTest, one_play_through_raises_start_then_complete_and_loop_complete_and_holds_the_last_frame) {
    KRArmatureCacheDisplay* display = listened({"start", "complete", "loopComplete"});
    display->playAnimation("idle", 1);
    step(display, 90);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "complete", "loopComplete"}));
    ArmatureCache::AnimationData* data = display->getArmatureCache()->getAnimationData("idle");
    EXPECT_TRUE(data->isComplete());
    EXPECT_EQ(data->getFrameCount(), 45u) << "45 steps of 1/60 s";
    EXPECT_EQ(display->getCurrentFrameIndex(), 44);
}

TEST_F(CacheDisplayEventsGLTest, endless_play_times_loop_with_both_events_at_each_end) {
    for (int playTimes : {0, -2, 3}) {
        SCOPED_TRACE(playTimes);
        events.clear();
        KRArmatureCacheDisplay* display = listened({"start", "complete", "loopComplete"});
        display->playAnimation("idle", playTimes);
        step(display, 45 * 5);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], "start");
        for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i], i % 2 ? "complete" : "loopComplete") << i;
        EXPECT_EQ(events.size() % 2, 1u) << "loopComplete right after each complete";
        const std::size_t ends = (events.size() - 1) / 2;
        if (playTimes > 0) EXPECT_EQ(ends, std::size_t(playTimes));
        else EXPECT_GE(ends, 4u) << "still looping after four play-throughs";
        display->stopSchedule();
    }
}

TEST_F(CacheDisplayEventsGLTest, types_never_added_are_not_delivered) {
    KRArmatureCacheDisplay* display = listened({"complete"});
    display->playAnimation("idle", 1);
    step(display, 60);
    EXPECT_EQ(events, (std::vector<std::string>{"complete"}));
    display->removeDBEventListener("complete");
    display->playAnimation("idle", 1);
    step(display, 60);
    EXPECT_EQ(events.size(), 1u) << "a removed type is not delivered";
}

TEST_F(CacheDisplayEventsGLTest, the_clocks_time_scale_zero_freezes_the_display) {
    KRArmatureCacheDisplay* display = listened({"start", "complete"});
    display->playAnimation("idle", 1);
    KRFactory::setTimeScale(0.0f);
    step(display, 100);
    EXPECT_EQ(display->getCurrentFrameIndex(), 0);
    KRFactory::setTimeScale(1.0f);
    display->setTimeScale(2.0f);
    step(display, 10);
    EXPECT_NEAR(display->getCurrentFrameIndex(), 20, 1) << "twice as fast";
}

TEST_F(CacheDisplayEventsGLTest, a_callback_may_play_another_animation_or_dispose_the_display) {
    KRArmatureCacheDisplay* display = listened({"start", "complete", "loopComplete"});
    bool switched = false;
    onEvent = [display, &switched](EventObject* event) {
        if (event->type == "complete" && !switched) {
            switched = true;
            display->playAnimation("walk", 1);
        }
    };
    display->playAnimation("idle", 1);
    for (int i = 0; i < 60 && events.size() < 2; ++i) step(display, 1);
    ASSERT_EQ(events, (std::vector<std::string>{"start", "complete"})) << "idle's loopComplete is not raised after the switch";
    EXPECT_EQ(display->getCurrentFrameIndex(), 0) << "the new play-through starts afresh";
    step(display, 40);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "complete", "start", "complete", "loopComplete"}));
    EXPECT_EQ(display->getCurrentFrameIndex(), 19);

    events.clear();
    onEvent = [display](EventObject*) { display->dispose(); };
    display->playAnimation("idle", 1);
    step(display, 5);
    EXPECT_EQ(events, (std::vector<std::string>{"start"}));
    EXPECT_EQ(display->getArmature(), nullptr);
    const Drawn drawn = renderFrame(assemblerOf(displayNode(1)));
    EXPECT_TRUE(drawn.vertices.empty());
}

// In steps of 1/60 s the cache-mode display draws what the real-time display draws after the same
// time, in the first play-through and in the loops after it: the baked frame nearest the time,
// never the one a step ahead. Frame i of a bake holds the pose after i + 1 steps, so the frame
// is round(time x 60) - 1 (the float sum of the steps lands either side of the exact time). Only
// the step that ends a play-through differs: the real-time display starts over with the first
// key's pose, which no bake holds, and the cache-mode display shows the last frame.
TEST_F(CacheDisplayEventsGLTest, the_frame_shown_is_the_real_time_pose_of_the_same_time_through_loops) {
    KRArmatureCacheDisplay* cached = listened({"complete"});
    KRArmatureDisplay* live = realTime(displayNode(1));
    live->getArmature()->getAnimation()->play("swing", 0);
    cached->playAnimation("swing", 0);
    pass.displays = {live};
    korrin::renderer::CustomAssembler* ranges = assemblerOf(displayNode(2));
    const int steps = 30 * 3 + 17;  // three loops of the 0.5 s animation and a part
    int compared = 0;
    for (int i = 1; i <= steps; ++i) {
        live->getArmature()->advanceTime(ArmatureCache::FrameTime);
        step(cached, 1);
        // One render pass writes both displays into the shared buffer, one after the other.
        const Drawn drawn = renderFrame(ranges);
        if (i % 30 == 0) {
            EXPECT_EQ(cached->getCurrentFrameIndex(), 29) << "step " << i << " ends a play-through on the last frame";
            continue;
        }
        EXPECT_EQ(cached->getCurrentFrameIndex(), i % 30 - 1) << "step " << i;
        const std::size_t half = drawn.vertices.size() / sizeof(KRSlot::Vertex) / 2;
        ASSERT_GT(half, 0u);
        for (std::size_t v = 0; v < half; ++v) {
            EXPECT_NEAR(vertexAt(drawn, v)->x, vertexAt(drawn, half + v)->x, 1e-3) << "step " << i << " vertex " << v;
            EXPECT_NEAR(vertexAt(drawn, v)->y, vertexAt(drawn, half + v)->y, 1e-3) << "step " << i << " vertex " << v;
        }
        ++compared;
    }
    EXPECT_EQ(compared, steps - 3);
    EXPECT_EQ(events.size(), 3u) << "a complete at each end";
}

TEST_F(CacheDisplayEventsGLTest, held_objects_survive_a_second_binding_and_go_with_dispose) {
    korrin::renderer::NodeProxy* n = displayNode(0);
    auto* util = keep(new CacheModeAttachUtil());
    KRArmatureCacheDisplay* display = cacheMode(n, true);
    const uint32_t nodeRefs = n->getReferenceCount();
    display->bindNodeProxy(n);
    display->setAttachUtil(util);
    display->setAttachUtil(util);
    EXPECT_EQ(n->getReferenceCount(), nodeRefs) << "the same node again changes nothing";
    EXPECT_EQ(util->getReferenceCount(), 2u);
    ArmatureCache* shared = display->getArmatureCache();
    EXPECT_EQ(shared, ArmatureCacheMgr::getInstance()->buildArmatureCache("main", "cache", "cache")) << "shared by key";
    display->dispose();
    EXPECT_EQ(n->getReferenceCount(), nodeRefs - 1);
    EXPECT_EQ(util->getReferenceCount(), 1u);
    EXPECT_EQ(display->getArmature(), nullptr);
    display->dispose();  // each step is skipped once done
    display->playAnimation("idle", 1);
    display->update(ArmatureCache::FrameTime);
    EXPECT_EQ(display->getCurrentFrameIndex(), 0) << "nothing plays without a cache";
}

TEST_F(CacheDisplayEventsGLTest, baking_another_animation_first_finishes_the_one_half_baked) {
    auto* cache = new ArmatureCache("main", "cache", "cache");
    ArmatureCache::AnimationData* idle = cache->buildAnimationData("idle");
    ArmatureCache::AnimationData* walk = cache->buildAnimationData("walk");
    cache->updateToFrame("idle", 10);
    EXPECT_EQ(idle->getFrameCount(), 11u);
    EXPECT_FALSE(idle->isComplete());
    cache->updateToFrame("walk", 0);
    EXPECT_EQ(idle->getFrameCount(), 45u);
    EXPECT_TRUE(idle->isComplete());
    EXPECT_EQ(walk->getFrameCount(), 1u);
    cache->updateToFrame("walk", -1);
    EXPECT_EQ(walk->getFrameCount(), 20u);
    EXPECT_TRUE(walk->isComplete());
    cache->release();
}

}  // namespace
