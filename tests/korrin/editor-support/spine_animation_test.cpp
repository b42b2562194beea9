// Timelines and animations of our Spine runtime, by hand: property ids,
// curves, the blends of a timeline applied directly, event firing across a
// loop, timelines whose indexes or frames were changed at run time, and
// hostile animation sections in both readers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {
namespace {

using namespace spine;

// The result is null when the JSON can't be read, so each caller asserts on it before building a
// Skeleton from it.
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
    // The index is added to the type, not or-ed into it. With -1 the color id becomes 5 * 16777216
    // - 1 = 83886079, while an OR would give plain -1 and lose the type.
    color.setSlotIndex(-1);
    AttachmentTimeline attachment(1);
    attachment.setSlotIndex(5);
    // Events and draw order belong to the whole skeleton and have no index to set, so their ids
    // are the bare type times 2^24.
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
    // The class name is added to the message because a failing row would otherwise show nothing
    // but two large numbers.
    for (const Row& row : rows) EXPECT_EQ(row.timeline->getPropertyId(), row.id) << row.timeline->getRTTI().getClassName();
    // A derived timeline is still an instance of its parent's type although its property id
    // carries a type number of its own. Code that asks instanceOf for a translate timeline
    // therefore gets scale timelines too.
    EXPECT_TRUE(spacing.getRTTI().instanceOf(PathConstraintPositionTimeline::rtti));
    EXPECT_TRUE(scale.getRTTI().instanceOf(TranslateTimeline::rtti));
}

TEST(SpineTimeline, curves_are_linear_stepped_or_a_sampled_bezier) {
    // Four frames have three segments between them, so the valid curve indexes are 0 to 2. The
    // object is held and deleted through the base class, which needs a virtual destructor.
    CurveTimeline* curve = new RotateTimeline(4);
    EXPECT_EQ(curve->getFrameCount(), 4u);
    curve->setStepped(0);
    // The control points (0.25, 0) and (0.75, 1) mirror each other around the middle. Segment 2 is
    // left untouched to show that a new segment starts out linear.
    curve->setCurve(1, 0.25f, 0, 0.75f, 1);
    EXPECT_EQ(curve->getCurveType(0), CurveTimeline::STEPPED);
    EXPECT_EQ(curve->getCurveType(1), CurveTimeline::BEZIER);
    EXPECT_EQ(curve->getCurveType(2), CurveTimeline::LINEAR);
    EXPECT_EQ(curve->getCurvePercent(0, 0.7f), 0.0f) << "stepped holds the first frame";
    EXPECT_FLOAT_EQ(curve->getCurvePercent(2, 0.7f), 0.7f);
    EXPECT_FLOAT_EQ(curve->getCurvePercent(2, 1.5f), 1.0f) << "the percent is clamped";
    // The symmetric ease passes through the middle and eases at both ends.
    EXPECT_NEAR(curve->getCurvePercent(1, 0.5f), 0.5f, 1e-5f);
    // A linear segment would return exactly 0.1 and 0.9 here. Lower at the start and higher at the
    // end means slow at both ends.
    EXPECT_LT(curve->getCurvePercent(1, 0.1f), 0.1f);
    EXPECT_GT(curve->getCurvePercent(1, 0.9f), 0.9f);
    // Indexes past the curves change and read nothing.
    curve->setStepped(3);
    // Index 3 is the last frame, which has no segment after it, and 99 is far outside. Both writes
    // must be dropped, not land in whatever memory follows the curves.
    curve->setCurve(99, 0, 0, 1, 1);
    EXPECT_EQ(curve->getCurveType(3), CurveTimeline::LINEAR);
    // Reading past the curves acts like a linear segment and hands the percent back unchanged.
    // Frames added later without curves depend on this.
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
    // The angle is keyed relative to the setup rotation of 30. At 1.0 with alpha 0.5, Setup gives
    // 30 + 170 * 0.5 = 115. Before the first key, Setup resets to 30, First goes part of the way
    // there (50 + (30 - 50) * 0.5 = 40) and Replace leaves 50 alone. Add ignores the setup pose:
    // 10 - 170 * 0.5 = -75.
    struct Row {
        float time, alpha;
        MixBlend blend;
        // The last row starts from 0 and aims at 30 + 180 = 210. That turn is wrapped into the
        // half circle, so the bone ends at 210 - 360 = -150.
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
        // The rotation is set anew for each row since First, Replace and Add start from the
        // current pose. Without it a row would depend on the one before.
        bone.setRotation(row.before);
        rotate.apply(skeleton, 0, row.time, nullptr, row.alpha, row.blend, MixDirection_In);
        EXPECT_NEAR(bone.getRotation(), row.expected, 1e-3f) << "time " << row.time << " blend " << row.blend;
    }
    rotate.setBoneIndex(1000);
    rotate.apply(skeleton, 0, 1.5f, nullptr, 1, MixBlend_Setup, MixDirection_In);  // no bone 1000: nothing happens
    // A negative index must be ignored as well. Neither call is followed by a check, because
    // returning without touching a bone outside the list is the whole test.
    rotate.setBoneIndex(-1);
    rotate.apply(skeleton, 0, 1.5f, nullptr, 1, MixBlend_Setup, MixDirection_In);
}

// Curve timelines start a frame search from where the last one ended; the frame found must be the one
// the binary search finds, for every play order. Times out of order (a hostile file, a script's
// setFrame, frames written through getFrames) turn that memory off, since the binary search's answer
// then depends on its path.
TEST(SpineTimeline, remembered_frame_searches_find_what_the_binary_search_finds) {
    auto data = chainsData();
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    Bone& bone = *skeleton.getBones()[1];
    // BySetFrame writes the listed times directly. ThroughGetFrames first sets rising times and
    // then overwrites them behind the timeline's back. MendedBySetFrame starts with the times
    // reversed and then sets them in order, so a timeline that was once out of order must work
    // after the repair too.
    enum Write { BySetFrame, ThroughGetFrames, MendedBySetFrame };
    struct Case {
        const char* name;
        std::vector<float> times;
        Write write;
    } cases[] = {
        {"in order", {0, 1, 2, 3, 4}, BySetFrame},
        {"repeated times", {0, 1, 1, 2, 4}, BySetFrame},
        {"out of order", {0, 3, 1, 4, 5}, BySetFrame},
        {"out of order through getFrames", {0, 3, 1, 4, 5}, ThroughGetFrames},
        {"out of order, then in order", {0, 1, 2, 4, 5}, MendedBySetFrame},
    };
    // The plays step forward, jump back, repeat a time, land exactly on keys and run past the last
    // key of the shorter cases, so a remembered frame is at times right, too early and too late.
    const float plays[] = {0.5f, 2.5f, 0.5f, 1, 1.5f, 1.5f, 3.9f, 2.5f, 0.2f, 4.5f, 2.5f, 3.1f, 1.2f, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = static_cast<int>(c.times.size());
        // Rotation and x both count the frames, so the values tell which pair of frames was used.
        auto fill = [&](RotateTimeline& rotate, TranslateTimeline& translate, Write write) {
            rotate.setBoneIndex(1);
            translate.setBoneIndex(1);
            for (int i = 0; i < count; ++i) {
                // Reversed, {0, 1, 2, 4, 5} is first written as 5, 4, 2, 1, 0.
                const float time = write == MendedBySetFrame ? c.times[static_cast<size_t>(count - 1 - i)] : c.times[static_cast<size_t>(i)];
                // Frame i holds 10 * i, so with the times in order a play at 2.5 gives 25, between
                // frames 2 and 3. The largest value is 40, which keeps the rotation clear of any
                // wrapping at 180.
                rotate.setFrame(i, write == ThroughGetFrames ? static_cast<float>(i) : time, 10.0f * static_cast<float>(i));
                translate.setFrame(i, write == ThroughGetFrames ? static_cast<float>(i) : time, 10.0f * static_cast<float>(i), 0);
            }
            for (int i = 0; i < count; ++i) {
                if (write == ThroughGetFrames) {
                    // Each frame takes ENTRIES floats and begins with its time, so i * ENTRIES is
                    // the time of frame i. The values behind it stay as setFrame left them.
                    rotate.getFrames()[static_cast<size_t>(i * RotateTimeline::ENTRIES)] = c.times[static_cast<size_t>(i)];
                    translate.getFrames()[static_cast<size_t>(i * TranslateTimeline::ENTRIES)] = c.times[static_cast<size_t>(i)];
                } else if (write == MendedBySetFrame) {
                    rotate.setFrame(i, c.times[static_cast<size_t>(i)], 10.0f * static_cast<float>(i));
                    translate.setFrame(i, c.times[static_cast<size_t>(i)], 10.0f * static_cast<float>(i), 0);
                }
            }
        };
        // These two live through all the plays of a case and so carry their remembered frame from
        // one time to the next. The fresh pair is rebuilt for every time and has nothing to
        // remember.
        RotateTimeline playedRotate(count);
        TranslateTimeline playedTranslate(count);
        fill(playedRotate, playedTranslate, c.write);
        for (float time : plays) {
            RotateTimeline freshRotate(count);  // no search to start from
            TranslateTimeline freshTranslate(count);
            fill(freshRotate, freshTranslate, c.write);
            playedRotate.apply(skeleton, 0, time, nullptr, 1, MixBlend_Setup, MixDirection_In);
            playedTranslate.apply(skeleton, 0, time, nullptr, 1, MixBlend_Setup, MixDirection_In);
            // Both pairs write to the same bone, so the played result has to be read before the
            // fresh timelines overwrite it. Setup at full alpha doesn't depend on the previous
            // pose, which makes the two results comparable.
            const float rotation = bone.getRotation(), x = bone.getX();
            freshRotate.apply(skeleton, 0, time, nullptr, 1, MixBlend_Setup, MixDirection_In);
            freshTranslate.apply(skeleton, 0, time, nullptr, 1, MixBlend_Setup, MixDirection_In);
            // Exact equality is right here: the same pair of frames goes through the same
            // arithmetic, and a difference means another pair was chosen.
            EXPECT_EQ(rotation, bone.getRotation()) << "rotate at " << time;
            EXPECT_EQ(x, bone.getX()) << "translate at " << time;
        }
    }
}

// A curve timeline's frames and curves share one block; frames a caller writes through getFrames land
// in it, and frames grown past it move to a buffer of their own while the curves stay where they were.
TEST(SpineTimeline, frames_grown_through_getFrames_leave_the_curves_as_they_were) {
    auto data = chainsData();
    ASSERT_TRUE(data);
    Skeleton skeleton(data.get());
    Bone& bone = *skeleton.getBones()[1];  // setup rotation 30
    // Takes the setup rotation off again, so the results below can be compared with the keyed
    // angles directly.
    auto rotationAt = [&](RotateTimeline& rotate, float time) {
        rotate.apply(skeleton, 0, time, nullptr, 1, MixBlend_Setup, MixDirection_In);
        return bone.getRotation() - 30;
    };
    auto make = [](RotateTimeline& rotate) {
        rotate.setBoneIndex(1);
        rotate.setFrame(0, 0, 10);
        rotate.setFrame(1, 1, 20);
        // A linear segment would give 15 at time 0.5. This curve stays well below that, so losing
        // it or overwriting it shows up in the value.
        rotate.setCurve(0, 0.9f, 0, 1, 0.1f);  // far from linear
    };
    RotateTimeline reference(2), rotate(2);
    make(reference);
    make(rotate);
    // Measured before any frame is changed, because the last check of the test compares against
    // it.
    const float eased = rotationAt(reference, 0.5f);
    ASSERT_LT(eased, 14.0f) << "the curve holds back the middle";

    Vector<float>& frames = rotate.getFrames();
    // A rotate frame is a time and an angle, so index 3 is the angle of the second frame. Time 1.5
    // lies past that frame and returns its angle as it is.
    frames[3] = 40;  // written in place
    EXPECT_EQ(rotationAt(rotate, 1.5f), 40.0f);
    // A frame is complete only after both adds, so the timeline must not be applied between them.
    // Halfway from 40 to 60 then gives 50 at time 1.5.
    frames.add(2);
    frames.add(60);  // a third frame, past the block; the curves know of one segment only
    EXPECT_EQ(frames.size(), 6u);
    EXPECT_EQ(rotationAt(rotate, 1.5f), 50.0f) << "past the curves, frames are joined linearly";
    EXPECT_EQ(rotationAt(rotate, 2.5f), 60.0f);
    EXPECT_EQ(rotate.getCurveType(0), CurveTimeline::BEZIER);
    // The reference gets the same angle in place, without growing. Both timelines now ease from 10
    // to 40, and any difference could only come from a damaged curve.
    reference.getFrames()[3] = 40;
    EXPECT_EQ(rotationAt(rotate, 0.5f), rotationAt(reference, 0.5f)) << "the first segment keeps its curve";

    Vector<float> longer;
    for (float v : {0.0f, 10.0f, 1.0f, 20.0f, 2.0f, 30.0f, 3.0f, 40.0f}) longer.add(v);
    // The assignment also puts the second angle back from 40 to 20. The first segment is again 10
    // to 20 and must give the eased value measured at the start, while 2.5 lies in a segment
    // without a curve and gives 35.
    reference.getFrames() = longer;  // assigned past the block
    EXPECT_EQ(rotationAt(reference, 2.5f), 35.0f);
    EXPECT_EQ(rotationAt(reference, 0.5f), eased);
}

TEST(SpineAnimation, events_fire_once_each_across_a_loop_and_ids_are_found) {
    auto data = chainsData();
    ASSERT_TRUE(data);
    // The events refer to this data, so it is declared before the animation and outlives it.
    EventData beat(String("beat"));
    Vector<Timeline*> timelines;
    // The timelines and their events are made with new and never deleted here, because the
    // animation takes over the timelines and each event timeline its events.
    EventTimeline* events = new EventTimeline(3);
    events->setFrame(0, new Event(0.25f, beat));
    events->setFrame(1, new Event(0.5f, beat));
    // Two events share one time on purpose: both must fire in the same step.
    events->setFrame(2, new Event(0.5f, beat));
    TranslateTimeline* translate = new TranslateTimeline(2);
    translate->setBoneIndex(2);
    translate->setFrame(0, 0, 0, 0);
    translate->setFrame(1, 1, 10, -20);
    timelines.add(events);
    timelines.add(translate);
    Animation animation(String("walk"), timelines, 1);
    // The ids looked up are the event timeline, translation of bone 2, translation of bone 3 and
    // rotation of bone 0. Only the first two are in the animation.
    EXPECT_TRUE(animation.hasTimeline(7 << 24));
    EXPECT_TRUE(animation.hasTimeline((1 << 24) + 2));
    EXPECT_FALSE(animation.hasTimeline((1 << 24) + 3));
    EXPECT_FALSE(animation.hasTimeline(0));

    Skeleton skeleton(data.get());
    Vector<Event*> fired;
    // The start of a step is exclusive and its end inclusive. From 0.2 to 0.25 the event at 0.25
    // fires, and from 0.25 to 0.5 it doesn't fire again, only the two at 0.5 do. Otherwise an
    // event on the border of two steps would fire twice or not at all.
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
        // Fired events are appended to the list, so without clearing it the count would include
        // earlier rows.
        fired.clear();
        animation.apply(skeleton, row.lastTime, row.time, true, &fired, 1, MixBlend_Setup, MixDirection_In);
        EXPECT_EQ(fired.size(), row.count) << row.lastTime << " -> " << row.time;
    }
    // The pose is the one left by the last row: 1.55 wraps to 0.55, which gives 0.55 * 10 = 5.5 in
    // x and 0.55 * -20 = -11 in y, on top of the setup position.
    EXPECT_NEAR(skeleton.getBones()[2]->getX(), data->getBones()[2]->getX() + 5.5f, 1e-4f);
    EXPECT_NEAR(skeleton.getBones()[2]->getY(), data->getBones()[2]->getY() - 11, 1e-4f);
}

TEST(SpineTimeline, an_event_already_held_by_a_timeline_is_copied_not_shared) {
    EventData beat(String("beat"));
    EventTimeline first(1), second(2);
    Event* event = new Event(0.5f, beat);
    first.setFrame(0, event);
    second.setFrame(0, event);  // would be freed by both timelines if shared
    // A null event is accepted and stored as null, so code that walks the events has to expect
    // gaps.
    second.setFrame(1, nullptr);
    EXPECT_NE(second.getEvents()[0], event);
    EXPECT_EQ(second.getEvents()[1], nullptr);
    // The frame time is taken from the event, and the copy keeps the time of the original.
    EXPECT_FLOAT_EQ(second.getFrames()[0], 0.5f);
    // Sharing within one timeline would free the event twice just as sharing between two would.
    second.setFrame(1, second.getEvents()[0]);  // the same timeline: a copy too
    EXPECT_NE(second.getEvents()[1], second.getEvents()[0]);
}

// ---- hostile animation sections ----

const char* const animatedSkeleton = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},{"name":"b","parent":"root"}],
"slots":[{"name":"s","bone":"b","attachment":"m"},{"name":"t","bone":"b","attachment":"r"}],
"ik":[{"name":"ik","bones":["b"],"target":"root"}],
"skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"body","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],
"vertices":[0,0,10,0,10,10],"hull":3}},"t":{"r":{"path":"body","width":10,"height":10}}}}],
"events":{"ev":{}},
"animations":{"walk":{
 "bones":{"b":{"rotate":[{"time":0,"angle":10,"curve":0.25,"c3":0.75},{"time":1,"angle":20}]}},
 "slots":{"s":{"color":[{"time":0,"color":"ff0000ff"}]}},
 "ik":{"ik":[{"time":0,"mix":0.5}]},
 "deform":{"default":{"s":{"m":[{"time":0,"offset":2,"vertices":[1,2,3,4]}]}}},
 "drawOrder":[{"time":0.5,"offsets":[{"slot":"t","offset":-1}]}],
 "events":[{"time":0.25,"name":"ev"}]}}})";

TEST(SpineReaders, hostile_json_animations_fail_with_the_readers_error_text) {
    Atlas atlas(String((spineFixtureDir() + "/figures.atlas").c_str()), nullptr, false);
    // The error is copied into the caller's string because the reader that owns the text is gone
    // when the lambda returns. A reader without an error has a null buffer, which becomes an empty
    // string.
    auto read = [&](const std::string& text, std::string& error) {
        SkeletonJson reader(&atlas);
        std::unique_ptr<SkeletonData> data(reader.readSkeletonData(text.c_str()));
        error = reader.getError().buffer() ? reader.getError().buffer() : "";
        return data;
    };
    std::string error;
    {
        // The unchanged text has to load first. Only then does a failure below come from the one
        // replacement a case makes.
        auto data = read(animatedSkeleton, error);
        ASSERT_TRUE(data) << error;
        Animation* walk = data->findAnimation(String("walk"));
        ASSERT_TRUE(walk);
        // The six are rotate, color, IK, deform, draw order and events. The duration comes from
        // the latest key, the second rotate key at 1.
        EXPECT_EQ(walk->getTimelines().size(), 6u);
        EXPECT_FLOAT_EQ(walk->getDuration(), 1);
    }
    const struct {
        const char* what;
        // The first match is replaced, so each pattern carries enough text to hit the animation:
        // "slots":{ is found there only, as the setup slots are an array. The mesh has 3 vertices,
        // or 6 floats: offset 2 plus 4 values just fits, offset 3 reaches 7. Slots s and t hold
        // places 0 and 1, so moving t by 1 asks for place 2 and by -2 for place -1.
        std::string from, to;
        // Part of the message is enough for a match. It ties the failure to the expected check and
        // not to some other error on the way.
        const char* error;
    } cases[] = {
        {"a slot no slot has", R"("slots":{"s")", R"("slots":{"q")", "Slot not found"},
        {"an unknown slot timeline", R"("color":[{"time":0,"color")", R"("tint":[{"time":0,"color")", "Invalid timeline type for a slot"},
        {"a bone no bone has", R"("bones":{"b")", R"("bones":{"c")", "Bone not found"},
        {"an unknown bone timeline", R"("rotate":[)", R"("spin":[)", "Invalid timeline type for a bone"},
        {"frames that are no array", R"("rotate":[{"time":0,"angle":10,"curve":0.25,"c3":0.75},{"time":1,"angle":20}])",
         R"("rotate":{"time":0})", "must be an array"},
        {"an IK constraint no constraint has", R"("ik":{"ik")", R"("ik":{"ik9")", "IK constraint not found"},
        {"a deform skin no skin has", R"("deform":{"default")", R"("deform":{"other")", "Skin not found"},
        {"deform vertices past the mesh", R"("offset":2,"vertices":[1,2,3,4])", R"("offset":3,"vertices":[1,2,3,4])",
         "Deform vertices out of range"},
        {"a negative deform offset", R"("offset":2)", R"("offset":-2)", "Deform vertices out of range"},
        {"deform keys on a region", R"("s":{"m":[{"time":0,"offset")", R"("t":{"r":[{"time":0,"offset")", "has no vertices"},
        {"a draw-order slot no slot has", R"({"slot":"t","offset":-1})", R"({"slot":"u","offset":-1})", "Draw order"},
        {"a draw-order move past the slots", R"({"slot":"t","offset":-1})", R"({"slot":"t","offset":1})", "Draw order"},
        {"a draw-order move before the first place", R"({"slot":"t","offset":-1})", R"({"slot":"t","offset":-2})", "Draw order"},
        {"two moves onto one place", R"({"slot":"t","offset":-1})", R"({"slot":"s","offset":1},{"slot":"t","offset":0})",
         "Draw order"},
        {"moves out of setup order", R"({"slot":"t","offset":-1})", R"({"slot":"t","offset":-1},{"slot":"s","offset":0})",
         "Draw order"},
        {"an event no event has", R"("name":"ev"})", R"("name":"boom"})", "Event not found"},
        {"animations that are no object", R"("animations":{"walk")", R"("animations":[{"walk")", "Invalid skeleton JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = animatedSkeleton;
        const size_t at = text.find(c.from);
        // If the JSON above is edited and a pattern no longer occurs, the case stops here, before
        // replace is given a position that doesn't exist.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        EXPECT_FALSE(read(text, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A skeleton of one bone, one slot and one event in the 3.8 binary form,
// followed by one animation "a" whose sections the case writes.
struct BinaryBuilder {
    std::vector<unsigned char> bytes;
    void byte(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
    // Writes seven bits at a time, lowest first, with the high bit set while more follow. 300
    // becomes 0xAC 0x02. The loop tests at its end so that 0 still writes one byte.
    void varint(uint32_t v) {
        do {
            byte((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
            v >>= 7;
        } while (v);
    }
    void text(const char* s) {
        // The stored length is one more than the text, which leaves 0 free to mean a null string.
        // "ev" is written as 3, 'e', 'v'.
        varint(static_cast<uint32_t>(std::strlen(s) + 1));
        for (const char* c = s; *c; ++c) byte(static_cast<unsigned char>(*c));
    }
    void u32(uint32_t v) {
        // The highest byte goes first whatever the machine's own byte order, so the float 1 is
        // written as 3F 80 00 00.
        for (int shift = 24; shift >= 0; shift -= 8) byte(v >> shift);
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    BinaryBuilder() {
        // The format has no field names or markers: the order of the writes is the format, and one
        // value too many or too few shifts everything after it. The leading zero is a null string
        // for the hash.
        byte(0), text("3.8.99");
        for (int i = 0; i < 4; ++i) f32(0);
        byte(0);                        // not nonessential
        // Later fields refer to this table by index plus one, with 0 for null. The slot's
        // attachment below is such a 0, and the event's name is 1, meaning "ev".
        varint(1), text("ev");          // strings
        varint(1), text("root");        // one bone
        // Rotation, x, y, the two scales, the two shears and the length. The root writes no parent
        // index.
        for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f}) f32(v);
        varint(0), byte(0);             // transform mode, skin required
        varint(1), text("s"), varint(0), u32(0xffffffffu), u32(0xffffffffu), varint(0), varint(0);  // one slot
        varint(0), varint(0), varint(0);  // no IK, transform, path constraints
        varint(0), varint(0);             // no default skin, no skins
        // The last two zero bytes are null strings, the second for the audio path. Without a path
        // no volume and balance follow.
        varint(1), varint(1), varint(0), f32(0), byte(0), byte(0);  // event "ev"
        // The constructor stops right after the name, so the next byte belongs to the first
        // section a case writes.
        varint(1), text("a");             // one animation
    }
};

TEST(SpineReaders, hostile_binary_animations_are_refused) {
    Atlas atlas(String((spineFixtureDir() + "/figures.atlas").c_str()), nullptr, false);
    // Each case writes the eight sections of the animation: slots, bones,
    // IK, transform, path, deform, draw order, events.
    using Sections = void (*)(BinaryBuilder&);
    const struct {
        const char* what;
        bool valid;
        Sections write;
    } cases[] = {
        {"a rotate key with a Bezier, a draw order and an event", true,
         [](BinaryBuilder& b) {
             b.varint(0);
             // The counts nest: one bone, its index 0, one timeline, its type 0 for rotate, then
             // its number of frames.
             b.varint(1), b.varint(0), b.varint(1), b.byte(0), b.varint(2);  // bone 0: rotate, two frames
             // Time and angle, then curve type 2 and the four control values that only a Bezier
             // has.
             b.f32(0), b.f32(10), b.byte(2), b.f32(0.25f), b.f32(0), b.f32(0.75f), b.f32(1);
             // The last frame has no curve byte, since no segment follows it.
             b.f32(1), b.f32(20);
             b.varint(0), b.varint(0), b.varint(0), b.varint(0);
             // One key at 0.5 with one change, slot 0 moved by 0. That is the only valid move in a
             // skeleton of one slot.
             b.varint(1), b.f32(0.5f), b.varint(1), b.varint(0), b.varint(0);  // draw order: slot 0 stays
             // Time, event index, int and float value, and a zero byte saying that the event
             // brings no string of its own.
             b.varint(1), b.f32(0.25f), b.varint(0), b.varint(0), b.f32(0), b.byte(0);
         }},
        {"a slot index past the slots", false, [](BinaryBuilder& b) { b.varint(1), b.varint(1), b.varint(0); }},
        {"an unknown slot timeline", false,
         [](BinaryBuilder& b) { b.varint(1), b.varint(0), b.varint(1), b.byte(7), b.varint(0); }},
        {"a bone index past the bones", false, [](BinaryBuilder& b) { b.varint(0), b.varint(1), b.varint(3); }},
        {"an unknown bone timeline", false,
         [](BinaryBuilder& b) { b.varint(0), b.varint(1), b.varint(0), b.varint(1), b.byte(4), b.varint(0); }},
        {"an unknown curve type", false,
         [](BinaryBuilder& b) {
             // The first frame is followed by curve type 3, at the place where the valid case has
             // 2 for a Bezier.
             b.varint(0), b.varint(1), b.varint(0), b.varint(1), b.byte(0), b.varint(2);
             b.f32(0), b.f32(10), b.byte(3), b.f32(1), b.f32(20);
         }},
        {"a frame count past the file", false,
         [](BinaryBuilder& b) { b.varint(0), b.varint(1), b.varint(0), b.varint(1), b.byte(0), b.varint(0x7fffffff); }},
        {"an IK constraint no constraint has", false, [](BinaryBuilder& b) { b.varint(0), b.varint(0), b.varint(1), b.varint(0); }},
        {"a path constraint no constraint has", false,
         [](BinaryBuilder& b) { b.varint(0), b.varint(0), b.varint(0), b.varint(0), b.varint(1), b.varint(0); }},
        {"a deform skin no skin has", false,
         [](BinaryBuilder& b) { b.varint(0), b.varint(0), b.varint(0), b.varint(0), b.varint(0), b.varint(1), b.varint(0); }},
        {"a draw-order slot past the slots", false,
         [](BinaryBuilder& b) {
             // Six empty sections, slots to deform, bring the reader to the draw order. The event
             // case below needs seven.
             for (int i = 0; i < 6; ++i) b.varint(0);
             // The change names slot 1, but index 0 is the only one there is.
             b.varint(1), b.f32(0), b.varint(1), b.varint(1), b.varint(0);
         }},
        {"a draw-order move past the slots", false,
         [](BinaryBuilder& b) {
             for (int i = 0; i < 6; ++i) b.varint(0);
             // Slot 0 exists, but a move by 1 asks for place 1 where there is only place 0.
             b.varint(1), b.f32(0), b.varint(1), b.varint(0), b.varint(1);
         }},
        {"an event no event has", false,
         [](BinaryBuilder& b) {
             for (int i = 0; i < 7; ++i) b.varint(0);
             // Event index 4 is out of range, as the skeleton has a single event at index 0.
             b.varint(1), b.f32(0), b.varint(4), b.varint(0), b.f32(0), b.byte(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuilder builder;
        c.write(builder);
        SkeletonBinary reader(&atlas);
        std::unique_ptr<SkeletonData> data(reader.readSkeletonData(builder.bytes.data(), static_cast<int>(builder.bytes.size())));
        if (c.valid) {
            ASSERT_TRUE(data) << reader.getError().buffer();
            Animation* animation = data->findAnimation(String("a"));
            ASSERT_TRUE(animation);
            EXPECT_EQ(animation->getTimelines().size(), 3u);
            EXPECT_FLOAT_EQ(animation->getDuration(), 1);
            // Timelines are stored in the order of the sections, bones before draw order and
            // events, so the first one is the rotate timeline and the cast holds.
            auto* rotate = static_cast<RotateTimeline*>(animation->getTimelines()[0]);
            EXPECT_EQ(rotate->getCurveType(0), CurveTimeline::BEZIER);
        } else {
            EXPECT_FALSE(data);
            // Only the presence of a message is checked here, not its wording as in the JSON
            // cases. A refusal without any text would leave the caller with no reason.
            EXPECT_GT(reader.getError().length(), 0u);
        }
    }
}

}  // namespace
}  // namespace korrin::testing
