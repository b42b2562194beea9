// The real-time Spine skeleton animation: scaled time steps (node and global
// time scale, pause), node and per-track listeners fed from the animation
// state, per-track records given back with their entries, listeners that call
// back into the node, and what destruction and unknown names do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "support/CoreModulesEnv.h"

namespace korrin::testing {
namespace {

// The skeleton has no slots or skins, so an empty atlas can load it. Bones are indexed in the
// order listed, which makes the arm bone 1. The arm has no setup rotation, so the angle read from
// it later is the timeline's value alone.
const char* const kBones = R"({"bones":[{"name":"root"},{"name":"arm","parent":"root","length":10}],
"events":{"step":{"int":3,"string":"left"}}})";

// walk: 1 s, the arm turns 0 -> 90 and a "step" event at 0.5 s; jump: 0.5 s, the arm at 45.
void addAnimations(spine::SkeletonData& data) {
    {
        // Spine's animation deletes its timelines, the event timeline its events, and the skeleton
        // data its animations. That is why everything made with new here is handed on and not
        // deleted.
        spine::Vector<spine::Timeline*> timelines;
        auto* rotate = new spine::RotateTimeline(2);
        rotate->setBoneIndex(1);
        rotate->setFrame(0, 0, 0);
        // Keys are frame index, time and degrees, with linear interpolation between them. At 0.5 s
        // the arm stands at 45, at 0.75 s at 67.5, and past 1 s it holds 90.
        rotate->setFrame(1, 1, 90);
        timelines.add(rotate);
        auto* events = new spine::EventTimeline(1);
        auto* step = new spine::Event(0.5f, *data.findEvent("step"));
        // A spine::Event does not take the int from its EventData, so it is set here because the
        // node listener logs the event's own value. The string is not copied, and the test that
        // checks "left" reads it from the event data instead.
        step->setIntValue(3);
        events->setFrame(0, step);
        timelines.add(events);
        data.getAnimations().add(new spine::Animation("walk", timelines, 1));
    }
    {
        spine::Vector<spine::Timeline*> timelines;
        auto* rotate = new spine::RotateTimeline(1);
        rotate->setBoneIndex(1);
        // A single key at time 0 holds 45 degrees for the whole half second.
        rotate->setFrame(0, 0, 45);
        timelines.add(rotate);
        data.getAnimations().add(new spine::Animation("jump", timelines, 0.5f));
    }
}

// Gives each test one node playing a hand-built skeleton. The fixture owns the atlas and the data,
// the node only borrows the data, and a test that gives up the node itself must set the pointer to
// null so that TearDown does not release it a second time.
class SkeletonAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zero bytes of atlas text and no texture loader are enough, since nothing in the skeleton
        // looks up a region.
        atlas = std::make_unique<spine::Atlas>("", 0, "", nullptr);
        spine::SkeletonJson reader(atlas.get());
        data.reset(reader.readSkeletonData(kBones));
        ASSERT_TRUE(data) << reader.getError().buffer();
        addAnimations(*data);
        animation = new spine::SkeletonAnimation();
        // False leaves the data with the fixture. A test that passes true hands its data over to
        // the node and must not delete it.
        animation->initWithData(data.get(), false);
        // The global scale is static and outlives the node, so it is reset before and after each
        // test to keep one test's value out of the next.
        spine::SkeletonAnimation::setGlobalTimeScale(1);
    }
    void TearDown() override {
        // The node goes before the data, because it still refers to the borrowed data while it is
        // being destroyed.
        if (animation) animation->release();
        animation = nullptr;
        spine::SkeletonAnimation::setGlobalTimeScale(1);
        data.reset();
        middleware::MiddlewareManager::destroyInstance();
    }

    // Every node-level event as "kind:animation" ("event:walk:step" for user events).
    void recordNodeEvents() {
        // Builds one listener per kind. The kind is captured as a pointer, which is fine for the
        // string literals passed below but would dangle for a temporary string.
        const auto named = [this](const char* kind) {
            return [this, kind](spine::TrackEntry* entry) { log.push_back(std::string(kind) + ":" + name(entry)); };
        };
        animation->setStartListener(named("start"));
        animation->setInterruptListener(named("interrupt"));
        animation->setEndListener(named("end"));
        animation->setDisposeListener(named("dispose"));
        animation->setCompleteListener(named("complete"));
        animation->setEventListener([this](spine::TrackEntry* entry, spine::Event* event) {
            log.push_back("event:" + name(entry) + ":" + event->getData().getName().buffer() + ":" +
                          std::to_string(event->getIntValue()));
        });
    }
    // Falls back to "?" for a null entry or one without an animation, so a wrong event shows up as
    // a readable mismatch in the log and not as a crash.
    static std::string name(spine::TrackEntry* entry) {
        return entry && entry->getAnimation() ? entry->getAnimation()->getName().buffer() : "?";
    }
    float armRotation() { return animation->findBone("arm")->getRotation(); }

    std::unique_ptr<spine::Atlas> atlas;
    std::unique_ptr<spine::SkeletonData> data;
    spine::SkeletonAnimation* animation = nullptr;
    std::vector<std::string> log;
};

// The advance is dt x node scale x global scale, for example 0.1 x 0.5 x 3 = 0.15. The first row's
// scales cancel out (2 x 0.5), and a node scale of 0 stops time altogether.
TEST_F(SkeletonAnimationTest, a_step_is_the_frame_time_times_the_node_and_global_time_scales) {
    struct Row {
        float nodeScale, globalScale, dt, advance;
    };
    const Row rows[] = {{2, 0.5f, 1 / 60.0f, 1 / 60.0f}, {1, 1, 0.25f, 0.25f}, {0.5f, 3, 0.1f, 0.15f}, {0, 1, 0.5f, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.nodeScale) + " x " + std::to_string(row.globalScale));
        // A new entry starts its track time at 0, so the value after one update is exactly that
        // row's step.
        spine::TrackEntry* entry = animation->setAnimation(0, "walk", true);
        ASSERT_NE(entry, nullptr);
        animation->setTimeScale(row.nodeScale);
        spine::SkeletonAnimation::setGlobalTimeScale(row.globalScale);
        // Unlike the track time, the skeleton's clock runs on from row to row, so only its
        // difference across the update can be compared.
        const float clock = animation->getSkeleton()->getTime();
        animation->update(row.dt);
        EXPECT_FLOAT_EQ(entry->getTrackTime(), row.advance) << "the state's step";
        EXPECT_FLOAT_EQ(animation->getSkeleton()->getTime() - clock, row.advance) << "the skeleton's clock";
    }
}

TEST_F(SkeletonAnimationTest, a_paused_node_stops_the_state_and_the_clock_but_keeps_its_pose) {
    spine::TrackEntry* entry = animation->setAnimation(0, "walk", true);
    animation->update(0.5f);
    EXPECT_NEAR(armRotation(), 45, 1e-3) << "posed at once and by each update";
    animation->paused(true);
    // Were the pause ignored, this step would take the track to 0.75 s and the arm to 67.5.
    animation->update(0.25f);
    EXPECT_FLOAT_EQ(entry->getTrackTime(), 0.5f);
    EXPECT_FLOAT_EQ(animation->getSkeleton()->getTime(), 0.5f);
    EXPECT_NEAR(armRotation(), 45, 1e-3);
    animation->paused(false);
    // Time resumes from 0.5 s without catching up on the paused quarter second: 0.75 x 90 = 67.5.
    animation->update(0.25f);
    EXPECT_NEAR(armRotation(), 67.5f, 1e-3);
}

// Checks the order across a track change. The first update passes the event at 0.5 s, the second
// passes the end at 1 s, and starting jump then interrupts walk before jump's own start is
// reported.
TEST_F(SkeletonAnimationTest, node_listeners_hear_every_kind_of_event) {
    recordNodeEvents();
    spine::TrackEntry* walk = animation->setAnimation(0, "walk", false);
    ASSERT_NE(walk, nullptr);
    animation->update(0.6f);
    animation->update(0.5f);
    animation->setAnimation(0, "jump", false);
    animation->update(0.1f);  // walk is applied once more while mixing out
    // Even a mix of length 0 takes two updates. The first moves the mix time off zero, and the
    // second finds the mix finished and ends walk, so a single update would leave "end" and
    // "dispose" out of the log.
    animation->update(0.1f);
    const std::vector<std::string> expected = {"start:walk", "event:walk:step:3", "complete:walk", "interrupt:walk",
                                               "start:jump", "end:walk", "dispose:walk"};
    EXPECT_EQ(log, expected);
}

TEST_F(SkeletonAnimationTest, per_track_and_node_listeners_both_hear_their_entry) {
    std::vector<std::string> heard;
    animation->setCompleteListener([&](spine::TrackEntry* entry) { heard.push_back("node:" + name(entry)); });
    spine::TrackEntry* walk = animation->setAnimation(0, "walk", true);
    spine::TrackEntry* jump = animation->setAnimation(1, "jump", true);
    animation->setTrackCompleteListener(walk, [&](spine::TrackEntry* entry) {
        EXPECT_EQ(entry, walk);
        heard.push_back("track:" + name(entry));
    });
    animation->setTrackEventListener(walk, [&](spine::TrackEntry*, spine::Event* event) {
        heard.push_back(std::string("track event:") + event->getData().getStringValue().buffer());
    });
    // 0.125 is exact in binary, so the sums land precisely on 0.5 and 1. Jump completes at both
    // times, walk fires its event at 0.5 and completes at 1. The loop stops at 1.25 s, before
    // jump's third completion at 1.5. Within one update track 0 reports before track 1.
    for (int step = 0; step < 10; ++step) animation->update(0.125f);
    const std::vector<std::string> expected = {"track event:left", "node:jump", "track:walk", "node:walk", "node:jump"};
    EXPECT_EQ(heard, expected) << "an entry's own listener first, then the node's; jump's entry has no record";
    (void)jump;
}

TEST_F(SkeletonAnimationTest, a_per_track_record_goes_with_its_entrys_dispose_event) {
    // The count is static and shared by all nodes, so the test measures changes against this value
    // and does not assume zero.
    const size_t before = spine::SkeletonAnimation::liveTrackEntryListeners();
    int oldCalls = 0;
    spine::TrackEntry* walk = animation->setAnimation(0, "walk", false);
    // The start event has already been delivered inside setAnimation, so this listener is too late
    // to hear it. The one call counted below comes from the dispose listener.
    animation->setTrackStartListener(walk, [&](spine::TrackEntry*) { ++oldCalls; });
    animation->setTrackDisposeListener(walk, [&](spine::TrackEntry*) { ++oldCalls; });
    // Two listeners on one entry share one record, which hangs on the entry's renderer object. The
    // count therefore rises by one and not by two.
    EXPECT_EQ(spine::SkeletonAnimation::liveTrackEntryListeners(), before + 1);
    EXPECT_NE(walk->getRendererObject(), nullptr);
    animation->clearTracks();
    EXPECT_EQ(oldCalls, 1) << "the entry's dispose listener ran";
    // Reading the entry after its disposal works only because Spine returns it to a pool and does
    // not free it.
    EXPECT_EQ(walk->getRendererObject(), nullptr);
    EXPECT_EQ(spine::SkeletonAnimation::liveTrackEntryListeners(), before);

    // The disposed entry comes back from the pool for the next animation, without the old listeners.
    spine::TrackEntry* again = animation->setAnimation(0, "jump", false);
    EXPECT_EQ(again, walk) << "the pool hands back the last disposed entry";
    animation->update(0.1f);
    // The old start listener would have counted jump's start had it survived on the reused entry.
    EXPECT_EQ(oldCalls, 1);
    int newCalls = 0;
    animation->setTrackEndListener(again, [&](spine::TrackEntry*) { ++newCalls; });
    EXPECT_EQ(spine::SkeletonAnimation::liveTrackEntryListeners(), before + 1) << "a new record";
    animation->clearTrack(0);
    EXPECT_EQ(newCalls, 1);

    // Runs over three tracks and both animations. Every fifth cycle also updates the node, so
    // entries are cleared both straight after being set and after having played. One record left
    // behind per cycle would show up as thousands.
    for (int cycle = 0; cycle < 10000; ++cycle) {
        spine::TrackEntry* entry = animation->setAnimation(cycle % 3, cycle % 2 ? "walk" : "jump", true);
        animation->setTrackStartListener(entry, [](spine::TrackEntry*) {});
        animation->setTrackEventListener(entry, [](spine::TrackEntry*, spine::Event*) {});
        if (cycle % 5 == 0) animation->update(0.3f);
        animation->clearTracks();
    }
    EXPECT_EQ(spine::SkeletonAnimation::liveTrackEntryListeners(), before) << "no record outlives its entry";
}

TEST_F(SkeletonAnimationTest, listeners_may_call_back_into_the_node) {
    // A start listener that restarts its own track, and a complete listener that clears every track.
    int starts = 0;
    animation->setStartListener([&](spine::TrackEntry* entry) {
        // Restarting the track raises another start event. The counter lets only the first one
        // restart it, as otherwise each restart would trigger the next without end.
        if (++starts == 1) animation->setAnimation(entry->getTrackIndex(), "jump", true);
    });
    animation->setCompleteListener([&](spine::TrackEntry*) { animation->clearTracks(); });
    spine::TrackEntry* entry = animation->setAnimation(0, "walk", false);
    animation->setTrackStartListener(entry, [&](spine::TrackEntry*) {
        animation->setTrackStartListener(entry, [](spine::TrackEntry*) {});  // replaces the running listener
    });
    animation->update(0.3f);
    // The two steps add up to 0.6 s, past jump's 0.5 s, so the complete listener clears the tracks
    // from inside this update.
    animation->update(0.3f);
    EXPECT_EQ(animation->getCurrent(0), nullptr) << "the complete listener cleared the track";
    EXPECT_GE(starts, 2);

    // A listener that drops the node's last other reference in the middle of an update.
    spine::SkeletonAnimation* doomed = animation;
    // The listener below gives up the only reference, so the fixture's pointer is cleared first to
    // keep TearDown from releasing the node again.
    animation = nullptr;
    bool released = false;
    doomed->setEndListener([doomed, &released](spine::TrackEntry*) {
        // End events may follow for the other entry too. The flag limits the release to one.
        if (released) return;
        released = true;
        doomed->release();
    });
    doomed->setAnimation(0, "jump", false);
    doomed->setAnimation(0, "walk", false);
    // The flag is tested before each update, so the loop does not touch the node once its
    // reference is gone.
    for (int step = 0; step < 10 && !released; ++step) doomed->update(0.1f);  // the node lives until the update returns
    EXPECT_TRUE(released) << "jump ended once walk had mixed it out";
}

// Initialising the node again while tracks play: the old entries' dispose events come while their
// animations are still readable, listeners that call back into the node then (even to initialise it
// once more) leave one state on the skeleton the node ends with, and it plays on. The ASan build
// reports a read of freed data or a state or skeleton data left behind.
TEST_F(SkeletonAnimationTest, initialising_again_replaces_the_state_on_the_new_data) {
    // Each call makes separate skeleton data with its own animations. The callers pass it on with
    // ownership, so the node has to delete it when it is replaced.
    const auto freshData = [this] {
        spine::SkeletonJson reader(atlas.get());
        spine::SkeletonData* made = reader.readSkeletonData(kBones);
        addAnimations(*made);
        return made;
    };
    struct Row {
        const char* name;
        // Run by the dispose listener at the first old entry's dispose; null: nothing.
        std::function<void(spine::SkeletonAnimation&, spine::SkeletonData*& last)> duringDispose;
    } rows[] = {
        {"listeners only hear", nullptr},
        {"a listener plays on the node", [](spine::SkeletonAnimation& node, spine::SkeletonData*&) { node.setAnimation(0, "jump", true); }},
        {"a listener initialises the node once more",
         [&](spine::SkeletonAnimation& node, spine::SkeletonData*& last) { node.initWithData(last = freshData(), true); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        animation->initWithData(freshData(), true);
        std::vector<std::string> disposed;
        // Stays null unless the listener initialises the node itself. In that case the nested
        // call's data is the one expected to remain, not the data passed by the outer call.
        spine::SkeletonData* last = nullptr;
        // Two old entries are disposed, so without this flag the action would run again for the
        // second one and for entries it had created itself.
        bool reentered = false;
        animation->setDisposeListener([&](spine::TrackEntry* entry) {
            disposed.push_back(name(entry));
            if (row.duringDispose && !reentered) {
                reentered = true;
                row.duringDispose(*animation, last);
            }
        });
        spine::TrackEntry* walk = animation->setAnimation(0, "walk", true);
        animation->setTrackEventListener(walk, [](spine::TrackEntry*, spine::Event*) {});
        // Track 1 is empty, so the entry becomes current at once and merely waits out its 0.2 s
        // delay. Both tracks thus hold an entry to dispose.
        animation->addAnimation(1, "jump", true, 0.2f);
        animation->update(0.3f);
        spine::SkeletonData* second = freshData();
        animation->initWithData(second, true);
        if (!last) last = second;
        // Sorted because the test fixes which entries are disposed, not in what order.
        std::sort(disposed.begin(), disposed.end());
        EXPECT_EQ(disposed, (std::vector<std::string>{"jump", "walk"})) << "the old entries, named while their data lives";
        ASSERT_NE(animation->getState(), nullptr);
        EXPECT_EQ(animation->getSkeleton()->getData(), last);
        EXPECT_EQ(animation->getState()->getData()->getSkeletonData(), last) << "the state plays the data the node ends with";
        // The listener refers to locals of this loop pass. It has to be removed before they go out
        // of scope, since the next pass initialises the node again and disposes of the walk
        // started below.
        animation->setDisposeListener(nullptr);
        EXPECT_NE(animation->setAnimation(0, "walk", false), nullptr);
        // 1.2 s runs past the end of the unlooped walk, which then holds its last key at 90.
        for (int step = 0; step < 12; ++step) animation->update(0.1f);
        EXPECT_FLOAT_EQ(armRotation(), 90) << "walk ended on the new skeleton";
    }
}

// Unlike clearTracks, which reports the dispose event, destruction stays silent for node and
// per-track listeners alike. A listener called then would receive a node that is already being
// torn down.
TEST_F(SkeletonAnimationTest, destroying_the_node_while_tracks_play_calls_no_listener) {
    int calls = 0;
    const auto count = [&](spine::TrackEntry*) { ++calls; };
    animation->setEndListener(count);
    animation->setDisposeListener(count);
    spine::TrackEntry* walk = animation->setAnimation(0, "walk", true);
    animation->setTrackDisposeListener(walk, count);
    animation->setTrackEndListener(walk, count);
    animation->addAnimation(1, "jump", true, 0.2f);
    animation->update(0.3f);
    const int before = calls;
    animation->release();
    animation = nullptr;
    EXPECT_EQ(calls, before);
}

TEST_F(SkeletonAnimationTest, an_unknown_animation_is_logged_and_changes_nothing) {
    spine::TrackEntry* walk = animation->setAnimation(0, "walk", true);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(animation->setAnimation(0, "fly", true), nullptr);
    // With a known name this call would queue an entry behind walk, which is why walk's next entry
    // is checked to be null below.
    EXPECT_EQ(animation->addAnimation(0, "swim", true, 0), nullptr);
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("Spine: Animation not found: fly"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Spine: Animation not found: swim"), std::string::npos) << logged;
    EXPECT_EQ(animation->getCurrent(0), walk);
    EXPECT_EQ(walk->getNext(), nullptr);
    EXPECT_EQ(animation->findAnimation("fly"), nullptr);
    EXPECT_NE(animation->findAnimation("walk"), nullptr);
}

TEST_F(SkeletonAnimationTest, mixes_are_set_by_name_and_the_state_data_can_be_replaced) {
    animation->setMix("walk", "jump", 0.25f);
    spine::AnimationStateData* stateData = animation->getState()->getData();
    EXPECT_FLOAT_EQ(stateData->getMix(data->findAnimation("walk"), data->findAnimation("jump")), 0.25f);
    // Mixes are directional: the 0.25 s set from walk to jump leaves jump to walk at the default
    // of 0.
    EXPECT_FLOAT_EQ(stateData->getMix(data->findAnimation("jump"), data->findAnimation("walk")), 0);

    spine::AnimationState* before = animation->getState();
    animation->setAnimationStateData(nullptr);
    EXPECT_EQ(animation->getState(), before) << "no state without data";
    EXPECT_EQ(animation->setAnimation(-1, "walk", true), nullptr) << "a negative track is refused";
    EXPECT_EQ(animation->getCurrent(-1), nullptr);

    // This object lives on the stack and is only borrowed by the node, so the node must be
    // released before the test returns. TearDown would be too late.
    spine::AnimationStateData own(data.get());
    own.setDefaultMix(0.5f);
    animation->setAnimationStateData(&own);
    EXPECT_EQ(animation->getState()->getData(), &own);
    animation->setAnimation(0, "walk", true);
    spine::TrackEntry* jump = animation->setAnimation(0, "jump", true);
    EXPECT_FLOAT_EQ(jump->getMixDuration(), 0.5f) << "the new state mixes by the given data";
    animation->release();  // the node does not delete data it does not own
    animation = nullptr;
    EXPECT_FLOAT_EQ(own.getDefaultMix(), 0.5f);
}

}  // namespace
}  // namespace korrin::testing
