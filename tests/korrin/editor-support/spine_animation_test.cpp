// Timelines and animations of our Spine runtime, by hand: property ids,
// curves, the blends of a timeline applied directly, event firing across a
// loop, and timelines whose indexes or frames were changed at run time.
#include <gtest/gtest.h>

#include <memory>

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {
namespace {

using namespace spine;

std::unique_ptr<SkeletonData> chainsData() {
    Atlas atlas(String((spineFixtureDir() + "/figures.atlas").c_str()), nullptr, false);
    SkeletonJson json(&atlas);
    return std::unique_ptr<SkeletonData>(json.readSkeletonDataFile(String((spineFixtureDir() + "/chains.json").c_str())));
}

TEST(SpineTimeline, property_ids_are_type_times_2_to_the_24_plus_the_keyed_index) {
    RotateTimeline rotate(2);
    rotate.setBoneIndex(3);
    ScaleTimeline scale(2);
    scale.setBoneIndex(3);
    ColorTimeline color(2);
    color.setSlotIndex(-1);
    AttachmentTimeline attachment(1);
    attachment.setSlotIndex(5);
    EventTimeline events(1);
    DrawOrderTimeline drawOrder(1);
    IkConstraintTimeline ik(2);
    ik.setIkConstraintIndex(1);
    PathConstraintSpacingTimeline spacing(2);
    spacing.setPathConstraintIndex(2);
    TwoColorTimeline twoColor(2);
    twoColor.setSlotIndex(4);
    struct Row {
        Timeline* timeline;
        int id;
    } rows[] = {
        {&rotate, 3},
        {&scale, (2 << 24) + 3},
        {&color, (5 << 24) - 1},
        {&attachment, (4 << 24) + 5},
        {&events, 7 << 24},
        {&drawOrder, 8 << 24},
        {&ik, (9 << 24) + 1},
        {&spacing, (12 << 24) + 2},
        {&twoColor, (14 << 24) + 4},
    };
    for (const Row& row : rows) EXPECT_EQ(row.timeline->getPropertyId(), row.id) << row.timeline->getRTTI().getClassName();
    EXPECT_TRUE(spacing.getRTTI().instanceOf(PathConstraintPositionTimeline::rtti));
    EXPECT_TRUE(scale.getRTTI().instanceOf(TranslateTimeline::rtti));
}

TEST(SpineTimeline, curves_are_linear_stepped_or_a_sampled_bezier) {
    CurveTimeline* curve = new RotateTimeline(4);
    EXPECT_EQ(curve->getFrameCount(), 4u);
    curve->setStepped(0);
    curve->setCurve(1, 0.25f, 0, 0.75f, 1);
    EXPECT_EQ(curve->getCurveType(0), CurveTimeline::STEPPED);
    EXPECT_EQ(curve->getCurveType(1), CurveTimeline::BEZIER);
    EXPECT_EQ(curve->getCurveType(2), CurveTimeline::LINEAR);
    EXPECT_EQ(curve->getCurvePercent(0, 0.7f), 0.0f) << "stepped holds the first frame";
    EXPECT_FLOAT_EQ(curve->getCurvePercent(2, 0.7f), 0.7f);
    EXPECT_FLOAT_EQ(curve->getCurvePercent(2, 1.5f), 1.0f) << "the percent is clamped";
    // The symmetric ease passes through the middle and eases at both ends.
    EXPECT_NEAR(curve->getCurvePercent(1, 0.5f), 0.5f, 1e-5f);
    EXPECT_LT(curve->getCurvePercent(1, 0.1f), 0.1f);
    EXPECT_GT(curve->getCurvePercent(1, 0.9f), 0.9f);
    // Indexes past the curves change and read nothing.
    curve->setStepped(3);
    curve->setCurve(99, 0, 0, 1, 1);
    EXPECT_EQ(curve->getCurveType(3), CurveTimeline::LINEAR);
    EXPECT_FLOAT_EQ(curve->getCurvePercent(1000, 0.3f), 0.3f);
    delete curve;
}

TEST(SpineTimeline, rotate_keys_take_the_short_way_and_blend_with_the_setup_pose) {
    auto data = chainsData();
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    Bone& bone = *skeleton.getBones()[1];  // p0, setup rotation 30
    RotateTimeline rotate(2);
    rotate.setBoneIndex(1);
    rotate.setFrame(0, 1, 170);
    rotate.setFrame(1, 2, -170);  // 20 degrees through 180, not 340 back
    struct Row {
        float time, alpha;
        MixBlend blend;
        float before, expected;
    } rows[] = {
        {1.5f, 1, MixBlend_Setup, 0, 30 - 180},
        {2.5f, 1, MixBlend_Setup, 0, 30 - 170},
        {1.0f, 0.5f, MixBlend_Setup, 0, 30 + 85},
        {0.5f, 1, MixBlend_Setup, 99, 30},
        {0.5f, 0.5f, MixBlend_First, 50, 40},
        {0.5f, 0.5f, MixBlend_Replace, 50, 50},
        {2.5f, 0.5f, MixBlend_Add, 10, 10 - 85},
        {1.5f, 1, MixBlend_Replace, 0, 210 - 360},
    };
    for (const Row& row : rows) {
        bone.setRotation(row.before);
        rotate.apply(skeleton, 0, row.time, nullptr, row.alpha, row.blend, MixDirection_In);
        EXPECT_NEAR(bone.getRotation(), row.expected, 1e-3f) << "time " << row.time << " blend " << row.blend;
    }
    rotate.setBoneIndex(1000);
    rotate.apply(skeleton, 0, 1.5f, nullptr, 1, MixBlend_Setup, MixDirection_In);  // no bone 1000: nothing happens
    rotate.setBoneIndex(-1);
    rotate.apply(skeleton, 0, 1.5f, nullptr, 1, MixBlend_Setup, MixDirection_In);
}

TEST(SpineAnimation, events_fire_once_each_across_a_loop_and_ids_are_found) {
    auto data = chainsData();
    ASSERT_TRUE(data);
    EventData beat(String("beat"));
    Vector<Timeline*> timelines;
    EventTimeline* events = new EventTimeline(3);
    events->setFrame(0, new Event(0.25f, beat));
    events->setFrame(1, new Event(0.5f, beat));
    events->setFrame(2, new Event(0.5f, beat));
    TranslateTimeline* translate = new TranslateTimeline(2);
    translate->setBoneIndex(2);
    translate->setFrame(0, 0, 0, 0);
    translate->setFrame(1, 1, 10, -20);
    timelines.add(events);
    timelines.add(translate);
    Animation animation(String("walk"), timelines, 1);
    EXPECT_TRUE(animation.hasTimeline(7 << 24));
    EXPECT_TRUE(animation.hasTimeline((1 << 24) + 2));
    EXPECT_FALSE(animation.hasTimeline((1 << 24) + 3));
    EXPECT_FALSE(animation.hasTimeline(0));

    Skeleton skeleton(data.get());
    Vector<Event*> fired;
    struct Row {
        float lastTime, time;
        size_t count;
    } rows[] = {
        {0, 0.2f, 0},  {0.2f, 0.25f, 1}, {0.25f, 0.5f, 2}, {0.5f, 0.9f, 0},
        {0.9f, 1.3f, 1},  // wraps to 0.3: the event at 0.25 fires again
        {0.4f, 2.45f, 0},  // 2.45 wraps to 0.45, lastTime 0.4: nothing between
        {0.6f, 1.55f, 3},  // 0.6 -> 0.55 wrapping: 0.25 and the two at 0.5
    };
    for (const Row& row : rows) {
        fired.clear();
        animation.apply(skeleton, row.lastTime, row.time, true, &fired, 1, MixBlend_Setup, MixDirection_In);
        EXPECT_EQ(fired.size(), row.count) << row.lastTime << " -> " << row.time;
    }
    EXPECT_NEAR(skeleton.getBones()[2]->getX(), data->getBones()[2]->getX() + 5.5f, 1e-4f);
    EXPECT_NEAR(skeleton.getBones()[2]->getY(), data->getBones()[2]->getY() - 11, 1e-4f);
}

TEST(SpineTimeline, an_event_already_held_by_a_timeline_is_copied_not_shared) {
    EventData beat(String("beat"));
    EventTimeline first(1), second(2);
    Event* event = new Event(0.5f, beat);
    first.setFrame(0, event);
    second.setFrame(0, event);  // would be freed by both timelines if shared
    second.setFrame(1, nullptr);
    EXPECT_NE(second.getEvents()[0], event);
    EXPECT_EQ(second.getEvents()[1], nullptr);
    EXPECT_FLOAT_EQ(second.getFrames()[0], 0.5f);
    second.setFrame(1, second.getEvents()[0]);  // the same timeline: a copy too
    EXPECT_NE(second.getEvents()[1], second.getEvents()[0]);
}

}  // namespace
}  // namespace korrin::testing
