// The DragonBones runtime's playing classes from script, one table per class over the armature
// "walker" of the dragonbones_kit game check: Animation, AnimationState, AnimationData, Armature,
// ArmatureData and WorldClock (their members and counts are the registration table's, in
// jsb_korrin_dragonbones_test), the conversions of their setters, defaults and count messages,
// the nulls and the objects without a script class that they refuse, the script objects of
// pooled objects, the clock cycles refused, and animation control from script (play, fades on
// layers and groups, seeks and stops) against the official runtime run on the same calls.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones-runtime/StateSequenceKit.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/scripting/js-bindings/auto/DragonBonesScriptTestSupport.h"

namespace {

using dragonBones::Armature;
using dragonBones::KRFactory;
using dragonBones::WorldClock;
using korrin::testing::jsString;

// Each test gets its own factory data and its own "walker" display, because the tables change
// names, parents and clocks and even give the data back to the pool.
class DragonBonesKitTest : public korrin::testing::DragonBonesScriptTest {
protected:
    void SetUp() override
    {
        DragonBonesScriptTest::SetUp();
        // The file contents become script string literals, and kWorld has to follow them since its
        // first lines parse SKE and TEX.
        run(std::string("var SKE = ") + jsString(korrin::testing::dragonBonesGameFile("kit_ske.json", "dragonbones_kit")) + ";"
            "var TEX = " + jsString(korrin::testing::dragonBonesGameFile("kit_tex.json", "dragonbones_kit")) + ";" + kWorld);
        // An error in the shared setup would make the rows fail for the wrong reason, so the test
        // stops here.
        ASSERT_EQ(lastErrors, "");
    }

    // A display of "walker" in the factory's clock, playing "idle";
    // `armature`, `animation` and `armatureData` are the first one's.
    static constexpr const char* kWorld = R"(
var page = pageTexture(1);
var factory = dragonBones.KRFactory.getInstance();
var data = factory.parseDragonBonesData(SKE);
var atlas = factory.parseTextureAtlasData(TEX, page);
function build() {
    var display = factory.buildArmatureDisplay('walker', 'kit');
    factory.add(display.armature());
    return display;
}
var display = build();
var armature = display.armature();
var animation = armature.getAnimation();
animation.play('idle');
var armatureData = armature.getArmatureData();
)";
};

// The rows share one animation and run in order, so a row may rely on the state that an earlier
// row left playing.
TEST_F(DragonBonesKitTest, animation_table)
{
    // An update by 0 seconds lets the runtime take a step without moving the play time, so "idle"
    // is set up but has not advanced.
    run("factory.update(0); var idle = animation.getState('idle');");
    ASSERT_EQ(lastErrors, "");
    // A row holds a script, its result as JSON text and a part of the expected report, empty when
    // there must be none. Times are 32-bit floats, so 0.2 reads back as 0.20000000298023224.
    // "turn" lasts one second at 24 frames per second: frame 12 and progress 0.5 both land on 0.5.
    // An unknown name leaves the last state in place and returns it. The name arrays are copies,
    // so a pushed 'x' does not show in the next call.
    expectRows({
        {"idle instanceof dragonBones.AnimationState && animation.getState('idle') === idle", "true", ""},
        {"[animation.getState('kick'), animation.getState(''), animation.getLastAnimationName()]",
         "[null,null,\"idle\"]", ""},
        {"animation.getLastAnimationState() === idle", "true", ""},
        {"[animation.hasAnimation('wave'), animation.hasAnimation(5), animation.hasAnimation('Wave')]",
         "[true,false,false]", ""},
        {"var names = animation.getAnimationNames(); names.push('x'); [names.length, animation.getAnimationNames()]",
         "[5,[\"idle\",\"wave\",\"kick\",\"turn\"]]", ""},
        {"[animation.isPlaying(), animation.isCompleted()]", "[true,false]", ""},
        // fadeIn with only a name: the data's fade-in time, its play times, layer 0, no group, mode 3.
        {"var wave = animation.fadeIn('wave'); [wave.getName(), wave.fadeTotalTime, wave.playTimes,"
         " idle.isFadeOut()]",
         "[\"wave\",0.20000000298023224,0,true]", ""},
        {"animation.fadeIn('wave', 0.1, 2, 1, 'upper', 2, 7)", "undefined",
         "wrong number of arguments: 7, was expecting 6"},
        {"animation.fadeIn()", "undefined", "wrong number of arguments: 0, was expecting 6"},
        {"animation.fadeIn('kick', 'slow')", "undefined",
         "js_korrin_dragonbones_Animation_fadeIn : Error processing arguments"},
        {"animation.play('nothing') === animation.getLastAnimationState()", "true", ""},
        {"var kick = animation.play('kick', 3); [kick.getName(), kick.playTimes, animation.isPlaying()]",
         "[\"kick\",3,true]", ""},
        // Without a name: the last animation again, a stopped one resumed.
        {"var again = animation.play(); [again.getName(), again !== kick, again.playTimes]", "[\"kick\",true,1]", ""},
        {"again.stop(); animation.play() === again && again.isPlaying()", "true", ""},
        {"animation.play('kick', 1, 2)", "undefined", "wrong number of arguments: 3, was expecting 2"},
        {"animation.gotoAndPlayByTime('turn', 0.5).getCurrentTime()", "0.5", ""},
        {"animation.gotoAndPlayByTime('turn', 'x')", "undefined",
         "js_korrin_dragonbones_Animation_gotoAndPlayByTime : Error processing arguments"},
        {"animation.gotoAndPlayByTime('turn', 0, 1, 2)", "undefined", "wrong number of arguments: 4, was expecting 3"},
        {"var t = animation.gotoAndPlayByProgress('turn'); [t.getCurrentTime(), t.playTimes, t.isPlaying()]",
         "[0,1,true]", ""},
        {"var t = animation.gotoAndPlayByFrame('turn', 12, 2); [t.getCurrentTime(), t.playTimes]", "[0.5,2]", ""},
        {"var t = animation.gotoAndStopByTime('turn', 0.25); [t.getCurrentTime(), t.isPlaying()]", "[0.25,false]",
         ""},
        {"var t = animation.gotoAndStopByProgress('turn', 0.5); [t.getCurrentTime(), t.isPlaying()]", "[0.5,false]",
         ""},
        {"var t = animation.gotoAndStopByFrame('turn'); [t.getCurrentTime(), t.isPlaying()]", "[0,false]", ""},
        {"animation.gotoAndStopByFrame('turn', 1, 2)", "undefined", "wrong number of arguments: 3, was expecting 2"},
        {"animation.stop()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"animation.gotoAndPlayByTime('turn'); animation.stop('turn'); animation.isPlaying()", "false", ""},
        {"animation.advanceTime('x')", "undefined", "js_korrin_dragonbones_Animation_advanceTime : Error processing"},
        {"animation.gotoAndPlayByTime('turn'); animation.advanceTime(0.25);"
         " animation.getState('turn').getCurrentTime()",
         "0.25", ""},
        // A configuration has no script class: none can be handed in, and a null one is refused.
        {"animation.getAnimationConfig()", "undefined", ""},
        {"animation.playConfig(null)", "undefined", "js_korrin_dragonbones_Animation_playConfig : Error processing"},
        {"animation.playConfig({})", "undefined", "js_korrin_dragonbones_Animation_playConfig : Error processing"},
        {"animation.init(null)", "undefined", "js_korrin_dragonbones_Animation_init : Error processing arguments"},
        {"animation.init(armature); animation.getAnimationNames().length", "4", ""},
        {"animation.init(data)", "undefined", "js_korrin_dragonbones_Animation_init : Error processing arguments"},
        {"animation.timeScale", "1", ""},
        {"animation.timeScale = 0.1; animation.timeScale", "0.10000000149011612", ""},
        {"animation.timeScale = 'fast'; animation.timeScale", "0.10000000149011612",
         "js_korrin_dragonbones_Animation_set_timeScale : Error processing new value"},
        {"animation.timeScale = NaN; animation.timeScale", "0.10000000149011612", "Error processing new value"},
        {"animation.reset(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"dragonBones.Animation.prototype.play.call(armature)", "undefined",
         "js_korrin_dragonbones_Animation_play : Invalid Native Object"},
    });
    // reset() pools every state: their script objects no longer reach them.
    run("var kept = animation.play('kick'); animation.reset();");
    // The reset itself has to be silent; the report belongs to the use of the old state
    // afterwards.
    EXPECT_EQ(lastErrors, "");
    // "kept" is still a live script variable, but its native state is back in the pool. The link
    // has to be cut at that moment, or the call would read an object that may since serve another
    // animation.
    expectReports("kept.getName()", {"js_korrin_dragonbones_AnimationState_getName : Invalid Native Object"});
    // After a reset the animation has no last state, so its name is the empty text and its state
    // is null.
    EXPECT_EQ(run("[animation.getLastAnimationName(), animation.getLastAnimationState(), animation.isPlaying()]"),
              "[\"\",null,false]");
    // The animation goes with its armature.
    run("armature.dispose(); factory.update(0);");
    // dispose() alone is not enough: the update that follows it is the step that hands the
    // armature and its animation back to the pool.
    expectReports("animation.play('idle')", {"js_korrin_dragonbones_Animation_play : Invalid Native Object"});
}

// The rows change one state in turn and set values back where later rows need them, for example
// the name, so that getState('wave') finds it again.
TEST_F(DragonBonesKitTest, animation_state_table)
{
    // "wave" replaces "idle" before the rows start, and the zero step brings it to its ready state
    // at time 0.
    run("var s = animation.play('wave'); factory.update(0);");
    ASSERT_EQ(lastErrors, "");
    // playTimes is an unsigned 32-bit number: 2.9 becomes 2 and -1 wraps to 4294967295. A refused
    // value leaves the old one standing. The time scale is 2 when advanceTime(0.1, 0) runs, so the
    // time goes from 0.25 to about 0.45. The mask on 'body' also takes in 'arm', its child, but
    // not 'leg'. Removing 'body' with 0 as the recursive flag leaves 'arm' behind, and adding it
    // with an empty text takes 'body' alone.
    expectRows({
        {"[s.additiveBlending, s.displayControl, s.playTimes, s.timeScale, s.weight, s.autoFadeOutTime,"
         " s.fadeTotalTime, s.name]",
         "[false,true,0,1,1,-1,0,\"wave\"]", ""},
        // Flags take any value: numbers by their integer part, strings when not empty, objects.
        {"var flags = [0.5, 2, '', 'no', null, undefined, {}].map(function (v) {"
         " s.additiveBlending = v; return s.additiveBlending; }); flags",
         "[false,true,false,true,false,false,true]", ""},
        {"s.displayControl = 0; s.displayControl", "false", ""},
        {"s.playTimes = 2.9; s.playTimes", "2", ""},
        {"s.playTimes = true; s.playTimes", "1", ""},
        {"s.playTimes = -1; s.playTimes", "4294967295", ""},
        {"s.playTimes = '3'; s.playTimes", "4294967295",
         "js_korrin_dragonbones_AnimationState_set_playTimes : Error processing new value"},
        {"s.playTimes = 0; s.weight = 0.1; s.weight", "0.10000000149011612", ""},
        {"s.weight = 'heavy'; s.weight", "0.10000000149011612",
         "js_korrin_dragonbones_AnimationState_set_weight : Error processing new value"},
        {"s.weight = 1; s.timeScale = 2; s.autoFadeOutTime = 0.5; s.fadeTotalTime = 0.25;"
         " [s.timeScale, s.autoFadeOutTime, s.fadeTotalTime]",
         "[2,0.5,0.25]", ""},
        {"s.timeScale = NaN; s.timeScale", "2", "Error processing new value"},
        {"s.name = 12; [s.name, s.getName()]", "[\"12\",\"12\"]", ""},
        {"s.name = 'wave'; animation.getState('wave') === s", "true", ""},
        {"[s.getTotalTime(), s.getCurrentPlayTimes(), s.isPlaying(), s.isCompleted()]", "[0.5,0,true,false]", ""},
        {"s.setCurrentTime(0.25); s.getCurrentTime()", "0.25", ""},
        {"s.setCurrentTime('x')", "undefined",
         "js_korrin_dragonbones_AnimationState_setCurrentTime : Error processing arguments"},
        {"s.stop(); [s.isPlaying(), s.stop(1)]", "[false,null]", "wrong number of arguments: 1, was expecting 0"},
        {"s.play(); s.isPlaying()", "true", ""},
        {"s.advanceTime(0.1, 0); s.getCurrentTime()", "0.44999998807907104", ""},
        {"s.advanceTime(0.1)", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"s.getAnimationData() === s.getAnimationData() && s.getAnimationData() === armatureData.getAnimation('wave')",
         "true", ""},
        // The bone mask, recursive by default.
        {"s.addBoneMask('body'); [s.containsBoneMask('body'), s.containsBoneMask('arm'), s.containsBoneMask('leg')]",
         "[true,true,false]", ""},
        {"s.removeBoneMask('body', 0); [s.containsBoneMask('body'), s.containsBoneMask('arm')]", "[false,true]", ""},
        {"s.removeAllBoneMask(); s.addBoneMask('body', ''); [s.containsBoneMask('body'), s.containsBoneMask('arm')]",
         "[true,false]", ""},
        {"s.removeBoneMask('body'); s.containsBoneMask('body')", "false", ""},
        {"s.addBoneMask()", "undefined", "wrong number of arguments: 0, was expecting 2"},
        // Fades: the pause flag defaults to true.
        {"[s.isFadeIn(), s.isFadeOut(), s.isFadeComplete()]", "[false,false,true]", ""},
        {"s.fadeOut()", "undefined", "wrong number of arguments: 0, was expecting 2"},
        {"s.fadeOut(0.2); [s.isFadeOut(), s.isPlaying()]", "[true,true]", ""},
        // A state's configuration has no script class: init is refused whatever it is given.
        {"s.init(armature, s.getAnimationData(), null)", "undefined",
         "js_korrin_dragonbones_AnimationState_init : Error processing arguments"},
        {"s.init(null, null, null)", "undefined", "js_korrin_dragonbones_AnimationState_init : Error processing"},
        {"s.init(armature, s.getAnimationData())", "undefined", "wrong number of arguments: 2, was expecting 3"},
    });
    // The fade with a paused play head, then the state's end: faded out, it goes back to the pool.
    run("var other = animation.play('idle'); other.fadeOut(0.1, false); factory.update(0);");
    // Passing false as the pause flag keeps the play head running during the fade, so the state is
    // fading out and still playing.
    EXPECT_EQ(run("[other.isFadeOut(), other.isPlaying()]"), "[true,true]");
    // Faded out in the first advance, pooled in the next.
    run("armature.advanceTime(0.5); armature.advanceTime(0.01); factory.update(0);");
    // An advance of 0.5 is longer than the 0.1 fade, so the first step completes it and the short
    // second one can remove the state.
    expectReports("other.getName()", {"js_korrin_dragonbones_AnimationState_getName : Invalid Native Object"});
    // Field getters check the native object the same way methods do, but they report under their
    // own "get_" name.
    expectReports("other.weight", {"js_korrin_dragonbones_AnimationState_get_weight : Invalid Native Object"});
    // The pool may hand out the very same native state again. Were the old script object found for
    // it, "other" would come back to life and control an animation it does not belong to.
    EXPECT_EQ(run("animation.play('idle') !== other"), "true") << "a state from the pool gets a new script object";
}

// A script takes a playing state's animation out of its armature data, then the armature data out
// of its data set: the state plays on with the data it started with (its own advance, a mask that
// builds its timelines again, the clock's), and a new play of that animation is refused.
TEST_F(DragonBonesKitTest, a_state_whose_animation_left_its_armature_data_plays_on)
{
    // Setting the parent to null takes "wave" out of the armature data by name, while the state
    // goes on using the animation it holds. It is then advanced both directly and through the
    // factory's clock.
    run("var s = animation.play('wave'); factory.update(0); var wave = s.getAnimationData();"
        "wave.setParent(null); s.advanceTime(1 / 60, 1); factory.update(1 / 60);");
    ASSERT_EQ(lastErrors, "");
    // fadeIn looks the name up in the armature data, finds nothing and returns null. The refusal
    // must not disturb what is playing, so the last state is still s.
    EXPECT_EQ(run("[s.isPlaying(), s.getCurrentTime() > 0, animation.fadeIn('wave', 0.2),"
                  " animation.getLastAnimationState() === s]"),
              "[true,true,null,true]");
    // Now the armature data leaves its data set as well. Adding a bone mask makes the state build
    // its timelines again, which needs the animation and armature data it started with, so this
    // step would fail if the state looked them up anew.
    run("armatureData.setParent(null); s.advanceTime(1 / 60, 1); s.addBoneMask('body'); s.advanceTime(1 / 60, 0);"
        "factory.update(1 / 60);");
    EXPECT_EQ(lastErrors, "");
    // play() with a name it cannot find returns the last state, which is why the refused call
    // gives s itself and not null as fadeIn does.
    EXPECT_EQ(run("[s.isPlaying(), animation.play('wave') === s]"), "[true,true]");
    // Put back, the animation plays again.
    run("armatureData.setParent(data); wave.setParent(armatureData);");
    // The result has to be neither null nor s: a found name makes a state of its own, which shows
    // that the lookup works again.
    EXPECT_EQ(run("var again = animation.fadeIn('wave', 0.2); [again !== null, again !== s]"), "[true,true]");
}

// The rows edit the shared "wave" data directly, so the variable is fetched once and stays the
// same script object through all of them.
TEST_F(DragonBonesKitTest, animation_data_table)
{
    run("var wave = armatureData.getAnimation('wave');");
    ASSERT_EQ(lastErrors, "");
    // The numbers belong together: 12 frames at 24 per second make a duration of 0.5. Numeric
    // fields refuse texts and keep their value, but take true as 1. The name takes a number and
    // stores its text, so 7 reads back as "7". setParent accepts null or armature data, and
    // another animation is refused. Bones without cached frames give null, the same as a bone that
    // does not exist.
    expectRows({
        {"[wave.frameCount, wave.playTimes, wave.duration, wave.fadeInTime, wave.name]",
         "[12,0,0.5,0.20000000298023224,\"wave\"]", ""},
        {"wave.frameCount = 'x'; wave.frameCount", "12",
         "js_korrin_dragonbones_AnimationData_set_frameCount : Error processing new value"},
        {"wave.duration = 'long'; wave.duration", "0.5",
         "js_korrin_dragonbones_AnimationData_set_duration : Error processing new value"},
        {"wave.playTimes = true; wave.playTimes", "1", ""},
        {"wave.fadeInTime = 0.1; wave.fadeInTime", "0.10000000149011612", ""},
        {"wave.name = 7; wave.name", "\"7\"", ""},
        {"wave.name = 'wave'; wave.getParent() === armatureData", "true", ""},
        {"wave.setParent(null); wave.getParent()", "null", ""},
        {"wave.setParent(armatureData); wave.getParent() === armatureData", "true", ""},
        {"wave.setParent(wave)", "undefined", "js_korrin_dragonbones_AnimationData_setParent : Error processing"},
        // Timelines have no script class: none here, and only null can be set.
        {"[wave.getActionTimeline(), wave.getZOrderTimeline()]", "[null,null]", ""},
        {"wave.setActionTimeline(null); wave.setZOrderTimeline(undefined); wave.getActionTimeline()", "null", ""},
        {"wave.setActionTimeline(armature)", "undefined",
         "js_korrin_dragonbones_AnimationData_setActionTimeline : Error processing arguments"},
        {"wave.setZOrderTimeline({})", "undefined",
         "js_korrin_dragonbones_AnimationData_setZOrderTimeline : Error processing arguments"},
        {"[wave.getBoneCachedFrameIndices('arm'), wave.getSlotCachedFrameIndices('arm'),"
         " wave.getBoneCachedFrameIndices('nobody')]",
         "[null,null,null]", ""},
        // The constraint names the timeline's entry, so it is read: null is refused.
        {"wave.addConstraintTimeline(null, null)", "undefined",
         "js_korrin_dragonbones_AnimationData_addConstraintTimeline : Error processing arguments"},
        {"wave.addConstraintTimeline(null)", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"wave.getParent(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
    });
    // Cached frame indices (kept per bone and slot by frame caching) as arrays of numbers, new each call.
    auto* wave = nativeOf<dragonBones::AnimationData>("wave");
    // The native object is needed because the following values cannot be set from script; a null
    // pointer would crash the test instead of failing it.
    ASSERT_NE(wave, nullptr);
    // The list includes -1 to show that negative indices come through unchanged.
    wave->boneCachedFrameIndices["arm"] = {0, -1, 2};
    // An empty list differs from a missing one: "leg" has an entry and must give [], while the
    // slot "arm" has none and gives null.
    wave->slotCachedFrameIndices["leg"] = {};
    // The script pushes 3 onto its array and reads again. The second array still has three
    // numbers, so scripts cannot change the cache through it.
    EXPECT_EQ(run("var indices = wave.getBoneCachedFrameIndices('arm'); indices.push(3);"
                  " [wave.getBoneCachedFrameIndices('arm'), wave.getSlotCachedFrameIndices('leg'),"
                  " wave.getSlotCachedFrameIndices('arm')]"),
              "[[0,-1,2],[],null]");
    // A timeline there: undefined, as it has no script class.
    auto* timeline = dragonBones::BaseObject::borrowObject<dragonBones::TimelineData>();
    wave->actionTimeline = timeline;
    // Two kinds of nothing are kept apart here: null means that no timeline is set, undefined that
    // one is set but cannot be shown to a script.
    EXPECT_EQ(run("[typeof wave.getActionTimeline(), wave.getZOrderTimeline()]"), "[\"undefined\",null]");
    // The pointer is taken out before the timeline goes back to the pool. Otherwise the animation
    // data would still point to it and give it back a second time when the data itself is cleared.
    wave->actionTimeline = nullptr;
    timeline->returnToPool();
    // The data goes back to the pool with its data set.
    run("factory.removeDragonBonesData('kit'); factory.update(0);");
    // "wave" was fetched before its data set was removed, so the variable outlives the native
    // object and has to report instead of reading it.
    expectReports("wave.name", {"js_korrin_dragonbones_AnimationData_get_name : Invalid Native Object"});
}

// Rows that change the data put it back, such as the frame rate of 24 and the parent, as later
// rows and the removal at the end of the test rely on them.
TEST_F(DragonBonesKitTest, armature_data_table)
{
    // Whole-number fields cut fractions, so 30.9 becomes 30, and true counts as 1. setType('2') is
    // refused and leaves type 0. Lookups are exact in letter case: 'arm' is found, 'Arm' gives
    // null. Parts come back as the same script object on each call, whereas the name array and the
    // bounding box are new each time, so emptying the one or moving the other changes nothing in
    // the data. Setting the default skin to null is allowed and is undone in the next row.
    expectRows({
        {"armatureData === factory.getArmatureData('walker')", "true", ""},
        {"[armatureData.frameRate, armatureData.name, armatureData.getType()]", "[24,\"walker\",0]", ""},
        {"armatureData.frameRate = 30.9; armatureData.frameRate", "30", ""},
        {"armatureData.frameRate = 'x'; armatureData.frameRate", "30",
         "js_korrin_dragonbones_ArmatureData_set_frameRate : Error processing new value"},
        {"armatureData.frameRate = true; armatureData.frameRate", "1", ""},
        {"armatureData.frameRate = 24; armatureData.name = 7; armatureData.name", "\"7\"", ""},
        {"armatureData.name = 'walker'; [armatureData.getBone('arm') instanceof dragonBones.BoneData,"
         " armatureData.getBone('arm') === armatureData.getBone('arm'), armatureData.getBone('Arm')]",
         "[true,true,null]", ""},
        {"[armatureData.getSlot('leg') instanceof dragonBones.SlotData, armatureData.getSlot('x')]", "[true,null]",
         ""},
        {"var skin = armatureData.getDefaultSkin(); [skin instanceof dragonBones.SkinData,"
         " armatureData.getSkin('default') === skin, armatureData.getSkin('other')]",
         "[true,true,null]", ""},
        {"armatureData.setDefaultSkin(null); armatureData.getDefaultSkin()", "null", ""},
        {"armatureData.setDefaultSkin(skin); armatureData.getDefaultSkin() === skin", "true", ""},
        {"armatureData.setDefaultSkin(armature)", "undefined",
         "js_korrin_dragonbones_ArmatureData_setDefaultSkin : Error processing arguments"},
        {"var idle = armatureData.getDefaultAnimation(); [idle.name, armatureData.getAnimation('idle') === idle,"
         " armatureData.getAnimation('run')]",
         "[\"idle\",true,null]", ""},
        {"armatureData.setDefaultAnimation(armatureData.getAnimation('kick'));"
         " armatureData.getDefaultAnimation().name",
         "\"kick\"", ""},
        {"armatureData.setDefaultAnimation(idle); armatureData.setType('2'); armatureData.getType()", "0",
         "js_korrin_dragonbones_ArmatureData_setType : Error processing arguments"},
        {"armatureData.setType(true); var t = armatureData.getType(); armatureData.setType(0); t", "1", ""},
        {"var names = armatureData.getAnimationNames(); names.length = 0; armatureData.getAnimationNames()",
         "[\"idle\",\"wave\",\"kick\",\"turn\"]", ""},
        // The bounding box as a rectangle of its own each call.
        {"var box = armatureData.getAABB(); box.x = 5; [armatureData.getAABB(), armatureData.getAABB() !== box]",
         "[{\"x\":-40,\"y\":-80,\"width\":120,\"height\":180},true]", ""},
        // User data, constraints and meshes have no script class.
        {"[armatureData.getUserData(), armatureData.getConstraint('ik'), armatureData.getMesh('', 'body', 'red')]",
         "[null,null,null]", ""},
        {"armatureData.setUserData(null); armatureData.getUserData()", "null", ""},
        {"armatureData.setUserData(skin)", "undefined",
         "js_korrin_dragonbones_ArmatureData_setUserData : Error processing arguments"},
        {"armatureData.getMesh('', 'body')", "undefined", "wrong number of arguments: 2, was expecting 3"},
        {"armatureData.addAction(null, true)", "undefined",
         "js_korrin_dragonbones_ArmatureData_addAction : Error processing arguments"},
        {"armatureData.addConstraint(null)", "undefined",
         "js_korrin_dragonbones_ArmatureData_addConstraint : Error processing arguments"},
        {"armatureData.getParent() === data", "true", ""},
        {"armatureData.setParent(null); var p = armatureData.getParent(); armatureData.setParent(data); p", "null",
         ""},
        {"armatureData.sortBones(); Object.keys(armatureData.bones).length", "5", ""},
        {"dragonBones.ArmatureData.prototype.getType.call(armature)", "undefined",
         "js_korrin_dragonbones_ArmatureData_getType : Invalid Native Object"},
    });
    // User data there: undefined, as it has no script class.
    auto* armatureData = nativeOf<dragonBones::ArmatureData>("armatureData");
    // User data can only be placed from native code, since no script object for it exists, so the
    // test needs the real pointer.
    ASSERT_NE(armatureData, nullptr);
    auto* userData = dragonBones::BaseObject::borrowObject<dragonBones::UserData>();
    // The data is borrowed from the pool and only lent to the armature data; the test stays
    // responsible for giving it back.
    armatureData->userData = userData;
    // The second check compares undefined with undefined and is true, so repeated calls agree and
    // do not make a new object each time.
    EXPECT_EQ(run("[typeof armatureData.getUserData(), armatureData.getUserData() === armatureData.getUserData()]"),
              "[\"undefined\",true]");
    // The field is cleared first, so that removing the data set below does not release user data
    // that the test has already returned.
    armatureData->userData = nullptr;
    userData->returnToPool();
    // Removing the data set pools its armature data too, and the update gives the runtime the step
    // in which that happens.
    run("factory.removeDragonBonesData('kit'); factory.update(0);");
    // The built display still exists at this point, but its armature data does not, so the old
    // script variable must report.
    expectReports("armatureData.getType()", {"js_korrin_dragonbones_ArmatureData_getType : Invalid Native Object"});
}

// The armature starts in the factory's clock, and the rows move it out and back. Later rows count
// on it being there again.
TEST_F(DragonBonesKitTest, armature_table)
{
    // Both clocks are fetched so that a move can be checked from either side: the new clock has
    // the armature and the old one does not.
    run("var clock = dragonBones.KRFactory.getClock(); var stat = dragonBones.WorldClock.getStaticClock();");
    ASSERT_EQ(lastErrors, "");
    // An armature runs in one clock at a time, so setClock(stat) also takes it out of the
    // factory's clock. Flip flags follow script truth, so 1 and 'yes' set them, '' and null clear
    // them. The cache frame rate needs a real number: '24' is refused, 24 is taken. Adding a bone
    // and a slot that the armature already has must not list them twice, so the counts stay 5 and
    // 4. Advancing by 0.25 outside the clock moves "idle" by exactly that much.
    expectRows({
        {"[armature.getName(), armature.getBone('arm') instanceof dragonBones.Bone,"
         " armature.getBone('arm') === armature.getBone('arm'), armature.getBone('wing')]",
         "[\"walker\",true,true,null]", ""},
        {"[armature.getSlot('leg') instanceof dragonBones.KRSlot, armature.getSlot('wing')]", "[true,null]", ""},
        {"[armature.getAnimatable() === armature, armature.getProxy() === display,"
         " armature.getEventDispatcher() === display, armature.getArmatureData() === armatureData,"
         " armature.getAnimation() === display.getAnimation(), armature.getParent()]",
         "[true,true,true,true,true,null]", ""},
        {"armature.getClock() === clock", "true", ""},
        {"armature.setClock(null); armature.getClock()", "null", ""},
        {"armature.setClock(stat); [armature.getClock() === stat, stat.contains(armature), clock.contains(armature)]",
         "[true,true,false]", ""},
        {"armature.setClock(clock); armature.getClock() === clock", "true", ""},
        {"armature.setClock(armature)", "undefined", "js_korrin_dragonbones_Armature_setClock : Error processing"},
        {"armature.render(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"armature.render(); armature.invalidUpdate(); armature.invalidUpdate('arm');"
         " armature.invalidUpdate('arm', 1); 0",
         "0", ""},
        {"armature.invalidUpdate('arm', true, 3)", "undefined", "wrong number of arguments: 3, was expecting 2"},
        {"[armature.getFlipX(), armature.getFlipY()]", "[false,false]", ""},
        {"armature.setFlipX(1); armature.setFlipY('yes'); [armature.getFlipX(), armature.getFlipY()]", "[true,true]",
         ""},
        {"armature.setFlipX(''); armature.setFlipY(null); [armature.getFlipX(), armature.getFlipY()]",
         "[false,false]", ""},
        {"armature.getCacheFrameRate()", "0", ""},
        {"armature.setCacheFrameRate('24')", "undefined",
         "js_korrin_dragonbones_Armature_setCacheFrameRate : Error processing arguments"},
        {"armature.setCacheFrameRate(24); armature.getCacheFrameRate()", "24", ""},
        {"[armature.containsPoint(0, 0), armature.intersectsSegment(-100, 0, 100, 0)]", "[null,null]", ""},
        // Point records the runtime would write into have no script class: only null or undefined.
        {"armature.intersectsSegment(-100, 0, 100, 0, null, undefined, null)", "null", ""},
        {"armature.intersectsSegment(-100, 0, 100, 0, armatureData)", "undefined",
         "js_korrin_dragonbones_Armature_intersectsSegment : Error processing arguments"},
        {"armature.intersectsSegment(-100, 0, 100, 0, null, {x: 0, y: 0})", "undefined",
         "js_korrin_dragonbones_Armature_intersectsSegment : Error processing arguments"},
        {"armature.intersectsSegment(-100, 0, 100, 0, null, null, null, null)", "undefined",
         "wrong number of arguments: 8, was expecting 7"},
        {"armature.intersectsSegment(1, 2, 3)", "undefined", "wrong number of arguments: 3, was expecting 7"},
        {"armature.containsPoint('x', 0)", "undefined",
         "js_korrin_dragonbones_Armature_containsPoint : Error processing arguments"},
        // The parts an armature keeps: null is refused; a constraint or action has no object to give.
        {"armature._addBone(null)", "undefined", "js_korrin_dragonbones_Armature__addBone : Error processing"},
        {"armature._addSlot(undefined)", "undefined", "js_korrin_dragonbones_Armature__addSlot : Error processing"},
        {"armature._addConstraint(null)", "undefined",
         "js_korrin_dragonbones_Armature__addConstraint : Error processing"},
        {"armature._bufferAction(null, true)", "undefined",
         "js_korrin_dragonbones_Armature__bufferAction : Error processing"},
        {"armature._addBone(armature.getBone('arm')); armature._addSlot(armature.getSlot('arm'));"
         " [armature.getBones().length, armature.getSlots().length]",
         "[5,4]", ""},
        {"armature.advanceTime('x')", "undefined", "js_korrin_dragonbones_Armature_advanceTime : Error processing"},
        {"factory.update(0); var before = animation.getState('idle').getCurrentTime(); armature.advanceTime(0.25);"
         " animation.getState('idle').getCurrentTime() - before",
         "0.25", ""},
        {"armature.getBone(1)", "null", ""},
        {"armature.getBone()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"dragonBones.Armature.prototype.getName.call(display)", "undefined",
         "js_korrin_dragonbones_Armature_getName : Invalid Native Object"},
    });
    // dispose(): the armature goes back to the pool at the runtime's next step.
    run("armature.dispose(); factory.update(0);");
    // The script variable was made before dispose(), so it shows that an object handed out earlier
    // loses its native side.
    expectReports("armature.getName()", {"js_korrin_dragonbones_Armature_getName : Invalid Native Object"});
    // A second method is tried because each binding makes the check for itself.
    expectReports("armature.getClock()", {"js_korrin_dragonbones_Armature_getClock : Invalid Native Object"});
}

// The rows nest the factory's clock and the static clock both ways. Each nesting is undone before
// the next, as one left in place would make the following setClock a cycle.
TEST_F(DragonBonesKitTest, world_clock_table)
{
    // The static clock is shared by the whole process, whereas the other one belongs to the
    // factory and ends with it.
    run("var W = dragonBones.WorldClock; var stat = W.getStaticClock(); var clock = dragonBones.KRFactory.getClock();");
    ASSERT_EQ(lastErrors, "");
    // With clock inside stat, stat also contains the armature, and advancing stat by 0.25 reaches
    // "idle" through both. The cycle check follows the chain: clock may not enter itself, and stat
    // may not enter clock while clock is inside stat. Once clock.setClock(null) has run, stat may
    // enter clock, and then the opposite nesting is refused. A refused call leaves the old clock
    // in force. contains(null) is a plain false, but an object of another class is an error. After
    // clear() the armature has no clock either.
    expectRows({
        {"[stat instanceof W, W.getStaticClock() === stat, stat !== clock, clock instanceof W]",
         "[true,true,true,true]", ""},
        {"W.getStaticClock(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"[stat.getClock(), clock.getClock()]", "[null,null]", ""},
        {"[clock.contains(armature), stat.contains(armature), clock.contains(clock), clock.contains(null),"
         " clock.contains(undefined)]",
         "[true,false,false,false,false]", ""},
        {"clock.contains({})", "undefined", "js_korrin_dragonbones_WorldClock_contains : Error processing arguments"},
        {"clock.contains(display)", "undefined", "js_korrin_dragonbones_WorldClock_contains : Error processing"},
        {"clock.contains()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        // The factory's clock inside the static one: the armature runs inside both, through its clock.
        {"clock.setClock(stat); [clock.getClock() === stat, stat.contains(clock), stat.contains(armature)]",
         "[true,true,true]", ""},
        {"var before = animation.getState('idle').getCurrentTime(); stat.advanceTime(0.25);"
         " animation.getState('idle').getCurrentTime() - before",
         "0.25", ""},
        // A cycle would never end advancing: a clock may not run inside itself or inside one it holds.
        {"clock.setClock(clock); clock.getClock() === stat", "true",
         "js_korrin_dragonbones_WorldClock_setClock : a clock cannot run inside itself"},
        {"stat.setClock(clock); stat.getClock()", "null",
         "js_korrin_dragonbones_WorldClock_setClock : a clock cannot run inside itself"},
        {"stat.advanceTime(0.01); 1", "1", ""},
        {"clock.setClock(armature)", "undefined", "js_korrin_dragonbones_WorldClock_setClock : Error processing"},
        {"clock.setClock()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"clock.setClock(null); [clock.getClock(), stat.contains(clock)]", "[null,false]", ""},
        {"stat.setClock(clock); [stat.getClock() === clock, clock.contains(stat)]", "[true,true]", ""},
        {"clock.setClock(stat)", "undefined", "a clock cannot run inside itself"},
        {"stat.setClock(null); stat.advanceTime('0.5')", "undefined",
         "js_korrin_dragonbones_WorldClock_advanceTime : Error processing arguments"},
        {"stat.advanceTime(NaN)", "undefined", "js_korrin_dragonbones_WorldClock_advanceTime : Error processing"},
        {"clock.render(); clock.render(0)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"clock.clear(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"clock.contains(armature)", "true", ""},
        {"clock.clear(); [clock.contains(armature), armature.getClock()]", "[false,null]", ""},
        {"dragonBones.WorldClock.prototype.clear.call(armature)", "undefined",
         "js_korrin_dragonbones_WorldClock_clear : Invalid Native Object"},
    });
    // The factory's clock ends with its runtime object: its script object no longer reaches it, and a
    // clock it ran inside no longer lists it.
    run("armature.setClock(clock); clock.setClock(stat); dragonBones.KRFactory.destroyFactory();");
    // The clock is destroyed while it holds an armature and runs inside another clock, the case in
    // which a leftover pointer would do harm. Nothing may be reported yet.
    EXPECT_EQ(lastErrors, "");
    // The native clock is gone although the script still holds "clock", so advancing it must
    // report and not run.
    expectReports("clock.advanceTime(0.1)", {"js_korrin_dragonbones_WorldClock_advanceTime : Invalid Native Object"});
    expectReports("clock.getClock()", {"js_korrin_dragonbones_WorldClock_getClock : Invalid Native Object"});
    // A clock leaves empty entries in its list when something is taken out, so the list may still
    // have a length. What matters is that each entry is null.
    for (dragonBones::IAnimatable* animatable : WorldClock::getStaticClock()->getAnimatables()) {
        EXPECT_EQ(animatable, nullptr) << "the static clock still lists the deleted clock";
    }
    // Advancing and rendering the static clock would run into a deleted clock if one were still
    // listed. Without a factory, getClock() gives null.
    EXPECT_EQ(run("stat.advanceTime(0.1); stat.render(); dragonBones.KRFactory.getClock()"), "null");
    EXPECT_EQ(lastErrors, "");
    // The static clock outlives the test, so it is emptied here to keep anything left in it away
    // from the tests that follow.
    WorldClock::getStaticClock()->clear();
}

// The calls of kit.seq.json (the op list of the peer's state driver) made from script through the
// bindings on a display's armature, outside the clock; after every "advance" its states and bones
// equal the official runtime's on the same calls.
TEST_F(DragonBonesKitTest, animation_control_from_script_agrees_with_the_peer)
{
    // The peer reads this same file, so both sides perform one list of steps and no expected
    // values are written down in the test.
    const std::string sequenceFile = std::string(KORRIN_TEST_DIR) + "/games/dragonbones_kit/kit.seq.json";
    // The peer poses with the y axis the way the engine's factory sets our runtime to.
    const std::string peerScript = "const peer = process.argv[1]; require(peer + '/pose.js').db.DragonBones.yDown = " +
                                   std::string(dragonBones::DragonBones::yDown ? "true" : "false") +
                                   "; process.stdout.write(JSON.stringify(require(peer + '/state.js').runSequence("
                                   "process.argv[2])));";
    // The exit status tells a peer that could not run from one that ran and disagreed.
    int status = 0;
    // With "node -e" the first extra argument is process.argv[1], so the peer's directory comes
    // first and the sequence file second.
    const std::string peerText =
        dbtest::run("node -e \"" + peerScript + "\" " + dbtest::peerDir() + " " + sequenceFile, &status);
    ASSERT_EQ(status, 0) << "the peer failed";
    rapidjson::Document peer;
    peer.Parse(peerText.c_str());
    // The peer writes its answer as one JSON text to standard output; any other output there would
    // make the parse fail.
    ASSERT_FALSE(peer.HasParseError());

    // The file's JSON is valid script, so it is pasted in and its "steps" are taken. Leaving the
    // clock makes the "advance" steps the only ones that move time. Missing fields get the
    // bindings' own defaults: -1 for fade-in time and play times, 0 for the layer, 3 for the mode
    // and true for flags, while a given false is kept. The state is looked up before the
    // operation, and each step ends with a zero update. An unknown operation throws, so a step
    // cannot be skipped unnoticed.
    run("var STEPS = " + korrin::testing::dragonBonesGameFile("kit.seq.json", "dragonbones_kit") + ".steps;" + R"(
armature.setClock(null);
factory.update(0);
function number(step, key, fallback) { return typeof step[key] === 'number' ? step[key] : fallback; }
function flag(step, key) { return step[key] === undefined ? true : step[key]; }
function perform(step) {
    var a = animation, name = step.name || '', value = number(step, 'value', 0), times = number(step, 'playTimes', -1);
    var state = name ? a.getState(name) : null, made = null;
    switch (step.op) {
    case 'play': made = a.play(name, times); break;
    case 'fadeIn': made = a.fadeIn(name, number(step, 'fadeInTime', -1), times, number(step, 'layer', 0),
                                   step.group || '', number(step, 'mode', 3)); break;
    case 'gotoAndPlayByTime': made = a.gotoAndPlayByTime(name, value, times); break;
    case 'gotoAndPlayByFrame': made = a.gotoAndPlayByFrame(name, value, times); break;
    case 'gotoAndPlayByProgress': made = a.gotoAndPlayByProgress(name, value, times); break;
    case 'gotoAndStopByTime': made = a.gotoAndStopByTime(name, value); break;
    case 'gotoAndStopByFrame': made = a.gotoAndStopByFrame(name, value); break;
    case 'gotoAndStopByProgress': made = a.gotoAndStopByProgress(name, value); break;
    case 'stop': a.stop(name); break;
    case 'reset': a.reset(); break;
    case 'fadeOut': if (state) state.fadeOut(value, flag(step, 'pause')); break;
    case 'timeScale': a.timeScale = value; break;
    case 'stateTimeScale': if (state) state.timeScale = value; break;
    case 'stateWeight': if (state) state.weight = value; break;
    case 'addBoneMask': if (state) state.addBoneMask(step.bone, flag(step, 'recursive')); break;
    case 'removeBoneMask': if (state) state.removeBoneMask(step.bone, flag(step, 'recursive')); break;
    case 'advance': armature.advanceTime(step.dt); break;
    default: throw new Error('unknown op ' + step.op);
    }
    factory.update(0);
    return made ? made.getName() : null;
}
)");
    ASSERT_EQ(lastErrors, "");
    // States and matrices are read from the native armature, so the comparison does not depend on
    // further bindings.
    auto* armature = nativeOf<Armature>("armature");
    ASSERT_NE(armature, nullptr);
    const int count = std::stoi(run("STEPS.length"));
    // The peer gives one result per step. The lengths must agree before the two lists can be
    // walked with one index.
    ASSERT_EQ(static_cast<rapidjson::SizeType>(count), peer.Size());
    for (int i = 0; i < count; ++i) {
        const std::string made = run("perform(STEPS[" + std::to_string(i) + "])");
        // A failed step stops the test, as the steps that follow build on its state and would only
        // add misleading differences.
        ASSERT_EQ(lastErrors, "") << "step " << i;
        const rapidjson::Value& expected = peer[static_cast<rapidjson::SizeType>(i)];
        // Only results of "advance" carry "states"; for other steps the peer tells just the name
        // of the state that was made.
        if (!expected.HasMember("states")) {
            // run() returns JSON text, so a name arrives in quotes and a missing state as the word
            // null. The peer's value is put into the same form before comparing.
            EXPECT_EQ(made, expected["state"].IsNull() ? "null" : "\"" + std::string(expected["state"].GetString()) + "\"")
                << "step " << i;
            continue;
        }
        // The document exists for its allocator, which owns the memory of the states and bones
        // built below, so it has to outlive both comparisons.
        rapidjson::Document ours;
        ours.SetObject();
        auto& a = ours.GetAllocator();
        rapidjson::Value states, bones(rapidjson::kObjectType);
        dbtest::statesOf(*armature, states, a);
        // Bones are keyed by name, so the order in which the armature keeps them does not affect
        // the result.
        for (const dragonBones::Bone* bone : armature->getBones()) {
            // AddMember() moves the value out and leaves it null, so each bone gets a new one. The
            // allocator argument for the name makes a copy of the text.
            rapidjson::Value m;
            dbtest::putMatrix(m, bone->globalTransformMatrix, a);
            bones.AddMember(rapidjson::Value(bone->getName().c_str(), a), m, a);
        }
        // The peer answers with a list of armatures, and this sequence drives one, so its entry is
        // the first.
        EXPECT_EQ(dbtest::firstDifference(states, expected["states"][0]), "") << "step " << i << " states";
        // Poses are compared apart from states, so a failure shows whether the timing or the
        // blending went wrong, with the step it first appeared in.
        EXPECT_EQ(dbtest::firstDifference(bones, expected["poses"][0]["bones"]), "") << "step " << i << " bones";
    }
}

}  // namespace
