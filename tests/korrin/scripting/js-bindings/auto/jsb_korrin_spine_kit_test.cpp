// The Spine runtime's state, skeleton, skin, data, event, colour and bounds classes from script:
// one table per class over the fixture skeletons (every getter and setter with its conversion,
// lookups by exact name, null against empty texts, list identity, count and overload messages,
// "Invalid Native Object" once the runtime has freed the object), the colour views that go with
// their owners, and the animation state driven through the bindings beside the official 3.8
// runtime (spine_peer/state.js) on the same steps.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "korrin/editor-support/SpineStateSupport.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "korrin/scripting/js-bindings/auto/SpineScriptTestSupport.h"

namespace {

using korrin::testing::jsString;

// A script text and what it must give: its JSON value, and a report its error log must hold
// (empty: no report at all).
struct Case {
    // Runs in the same global scope as the cases before it, so a case may use variables and values
    // that earlier cases left.
    std::string code;
    // Compared as text with what run() gives for the last expression, so a string keeps its
    // quotes: null in quotes is a text, null without them is no value. A refused call shows as
    // undefined. Floats print as the double they widen to: 0.1 stored in 32 bits reads
    // 0.10000000149011612.
    std::string result;
    // Matched as a substring. Overloaded functions report only the count they were given, while
    // others add the count expected, so a text that ends in a line break right after the number
    // pins the overload form: the longer form goes on with a comma there.
    std::string report;
};

// Gives every test the Spine script environment plus loaders for the figures and state fixtures.
// Most tests set up script variables with run(), hand a table to expectCases(), and look at the
// native object through nativeOf() where the script cannot see enough. Tests that free a native
// object then check that its script object answers with a report and not with a stale value.
class SpineKitBindingTest : public korrin::testing::SpineScriptTest {
protected:
    void SetUp() override
    {
        SpineScriptTest::SetUp();
        // jsString turns the fixture texts into script string literals, so their quotes and line
        // breaks survive. Both page names map to one 256 by 128 middleware texture, so either
        // atlas finds its page. The uuid names the loaded data for later calls such as
        // initWithUUID and disposeSkeletonData.
        run("var FIGURES = " + jsString(fixture("figures.json")) + ";"
            "var FIGURES_ATLAS = " + jsString(fixture("figures.atlas")) + ";"
            "var STATE = " + jsString(fixture("state.json")) + ";"
            "var STATE_ATLAS = " + jsString(fixture("state.atlas")) + ";"
            "var page = new middleware.Texture2D(); page.setPixelsWide(256); page.setPixelsHigh(128);"
            "function load(uuid, json, atlas) {"
            "  return spine.initSkeletonData(uuid, json, atlas, {'figures.png': page, 'state.png': page}, 1); }"
            "function figures(uuid) { return load(uuid, FIGURES, FIGURES_ATLAS); }"
            // A skeleton of its own on a renderer that owns it; the renderer's script object is
            // the only thing that keeps it.
            "function skeletonOf(data) { var r = new Renderer(data); return {r: r, s: r.getSkeleton()}; }");
        // A fatal failure in SetUp makes the test framework skip the test body, so a broken helper
        // gives one message and not a failure for each case.
        ASSERT_EQ(lastErrors, "");
    }

    // Cases run in the given order and build on each other, so moving or removing one can change
    // what later ones see. An empty report is a strict claim: the log must be empty after that
    // case. This works after a failing case only because the log holds the reports of the latest
    // run alone.
    void expectCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            EXPECT_EQ(run(c.code), c.result) << c.code << "\n" << lastErrors << lastOutput;
            if (c.report.empty()) {
                EXPECT_EQ(lastErrors, "") << c.code;
            } else {
                EXPECT_NE(lastErrors.find(c.report), std::string::npos) << c.code << " lacks " << c.report << "\n"
                                                                        << lastErrors;
            }
        }
    }
    // Frees every runtime object that only collected script objects held (a renderer's skeleton).
    void collectAndEndFrame()
    {
        collectGarbage();
        collectGarbage();
        endFrame();
    }
};

// ---- Color ----

TEST_F(SpineKitBindingTest, colour_is_a_live_view_of_its_owner_with_float_properties_and_clamp)
{
    // k keeps the renderer's script object reachable; without it the collector could free the
    // skeleton under c.
    run("var data = figures('c'); var k = skeletonOf(data); var c = k.s.getColor();");
    // The setters store what they are given: 2 and -1 stay until clamp(), and 1e40 is beyond a
    // 32-bit float and becomes infinity. clamp() then limits each part to the range 0 to 1, so 2
    // and infinity become 1, -1 becomes 0 and 0.1 stays. Green is 1 from there on, which is what
    // the four refused writes must leave. A clamp call with an argument does nothing, so red stays
    // 3.
    expectCases({
        {"[c instanceof spine.Color, k.s.getColor() === c, c.r, c.g, c.b, c.a]", "[true,true,1,1,1,1]", ""},
        {"c.r = 0.5; k.s.getColor().r", "0.5", ""},
        {"c.b = 0.1; c.b", "0.10000000149011612", ""},
        {"c.r = 2; c.a = -1; c.g = 1e40; [c.r, c.a, c.g]", "[2,-1,null]", ""},  // JSON shows an infinity as null
        {"c.g === Infinity", "true", ""},
        {"[c.clamp() === c, c.r, c.g, c.b, c.a]", "[true,1,1,0.10000000149011612,0]", ""},
        {"c.g = '0.5'; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.g = true; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.g = null; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.g = NaN; c.g", "1", "js_korrin_spine_Color_set_g : Error processing new value"},
        {"c.r = 3; c.clamp(1); c.r", "3", "wrong number of arguments: 1, was expecting 0"},
        {"c.clamp(); figures('c2'); skeletonOf(figures('c')).s.getColor() === c", "false", ""},
        {"Object.create(spine.Color.prototype).r", "undefined",
         "js_korrin_spine_Color_get_r : Invalid Native Object"},
    });
    // native is a global only so that nativeOf can find the skeleton by name. Reading the member
    // in C++ then shows that 0.75 went into the skeleton and not into a copy.
    run("var native = k.s; c.r = 0.75;");
    EXPECT_FLOAT_EQ(nativeOf<spine::Skeleton>("native")->getColor().r, 0.75f) << "the view writes the member itself";
}

TEST_F(SpineKitBindingTest, a_freed_owners_colour_is_refused_and_its_address_gets_a_new_wrapper)
{
    // The inner function lets go of the renderer object when it returns: only the skeleton and the
    // colour are kept, and neither keeps the renderer alive. The 0.25 marks this colour, so that
    // its value can be told from a new skeleton's 1.
    run("var data = figures('f');"
        "var kept = (function () { var k = skeletonOf(data); return {skeleton: k.s, color: k.s.getColor()}; })();"
        "kept.color.r = 0.25; kept.color.r");
    ASSERT_EQ(lastErrors, "");
    void* colourAddress = nullptr;
    {
        se::Value kept;
        engine->getGlobalObject()->getProperty("kept", &kept);
        se::Value color;
        kept.toObject()->getProperty("color", &color);
        // The address is kept as a plain pointer for a map lookup and is never read through after
        // the skeleton is freed.
        colourAddress = color.toObject()->getPrivateData();
    }
    ASSERT_NE(colourAddress, nullptr);
    // The renderer's script object was the skeleton's only owner: collecting it frees the skeleton
    // (inside the collector), and its colour with it.
    collectGarbage();
    collectGarbage();
    // Checked before endFrame(), so the entry must go with the skeleton and not wait for the end
    // of the frame. If it stayed, a new colour at the same address would be given the old wrapper.
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(colourAddress), se::NativePtrToSeObjectMap::end())
        << "the colour's address no longer maps to its wrapper";
    // A getter, a setter and a method are tried on the colour, then a method on the skeleton. The
    // kept script objects are still alive and only their native side is gone, so each must answer
    // with a report instead of touching freed memory.
    expectCases({
        {"kept.color.r", "undefined", "js_korrin_spine_Color_get_r : Invalid Native Object"},
        {"kept.color.r = 1; 0", "0", "js_korrin_spine_Color_set_r : Invalid Native Object"},
        {"kept.color.clamp()", "undefined", "js_korrin_spine_Color_clamp : Invalid Native Object"},
        {"kept.skeleton.getColor()", "undefined", "js_korrin_spine_Skeleton_getColor : Invalid Native Object"},
    });
    endFrame();
    // New skeletons of the same data: the allocator hands the freed block out again (outside the
    // sanitizers' quarantine), and a colour at the old address must come with a wrapper of its own.
    run("var later = []; for (var i = 0; i < 8; ++i) later.push(skeletonOf(data));"
        "later.map(function (k) { return k.s.getColor() === kept.color || k.s === kept.skeleton; })"
        ".indexOf(true)");
    // indexOf(true) is -1 when none of the eight new skeletons came with the kept colour or the
    // kept skeleton as its script object.
    EXPECT_EQ(run("later.map(function (k) { return k.s.getColor() === kept.color || k.s === kept.skeleton; })"
                  ".indexOf(true)"),
              "-1");
    EXPECT_EQ(run("later.map(function (k) { return k.s.getColor().r; })"), "[1,1,1,1,1,1,1,1]")
        << "the new skeletons' own colours, not the freed one's 0.25";
    // Even if a new colour now sits at the old address, the old wrapper must stay detached and not
    // come back to life with another owner's value.
    EXPECT_EQ(run("kept.color.r"), "undefined");
}

TEST_F(SpineKitBindingTest, a_colour_freed_outside_the_collector_goes_at_once)
{
    run("var data = figures('g');");
    // The test itself makes and deletes this skeleton, with no renderer involved, so it is freed
    // outside a collection and at a known moment.
    auto* skeleton = new spine::Skeleton(nativeOf<spine::SkeletonData>("data"));
    se::Value wrapped;
    ASSERT_TRUE(se::Converter<spine::Skeleton*>::toValue(skeleton, &wrapped));
    engine->getGlobalObject()->setProperty("loose", wrapped);
    run("var c = loose.getColor(); c.g = 0.5;");
    ASSERT_EQ(lastErrors, "");
    // The count is taken after both wrappers exist and compared directly after the delete, with no
    // collection or end of frame between, so a drop can only come from the delete.
    const int32_t before = se::Object::getAllObjectsCount();
    delete skeleton;
    EXPECT_LT(se::Object::getAllObjectsCount(), before) << "both wrappers dropped at once";
    expectCases({
        {"c.g", "undefined", "js_korrin_spine_Color_get_g : Invalid Native Object"},
        {"loose.getColor()", "undefined", "js_korrin_spine_Skeleton_getColor : Invalid Native Object"},
    });
}

// ---- Skeleton ----

TEST_F(SpineKitBindingTest, skeleton_table)
{
    run("var data = figures('s'); var k = skeletonOf(data); var s = k.s;");
    // A numeric slot is cut to a whole index, so 1.9 and true both mean slot 1, while the text '4'
    // is a slot name that does not exist and gives null. setSkin looks up anything that is not a
    // skin by name, so 5 finds none and clears the skin as 'nobody' does. With the skin red the
    // update list grows from 6 to 7 because the bone hat joins it. Refused numbers leave the
    // stored ones: setPosition(1, NaN) changes neither x nor y.
    expectCases({
        // Lookups by exact name.
        {"[s.findBone('root') === s.getRootBone(), s.getBones()[0] === s.getRootBone(), s.findBone('root') instanceof spine.Bone]",
         "[true,true,true]", ""},
        {"[s.findBone('Root'), s.findBone('nobody'), s.findBone(null), s.findBoneIndex('head'), s.findBoneIndex('nobody'),"
         " s.findSlotIndex('headSlot'), s.findSlotIndex('nobody')]",
         "[null,null,null,3,-1,4,-1]", ""},
        {"[s.findSlot('headSlot') === s.getSlots()[4], s.findSlot('headslot'), s.findIkConstraint('x'),"
         " s.findTransformConstraint('x'), s.findPathConstraint('x')]",
         "[true,null,null,null,null]", ""},
        // Lists: a new array each call, the same element objects.
        {"[s.getBones() !== s.getBones(), s.getBones().every(function (b, i) { return b === s.getBones()[i]; }),"
         " s.getBones().length, s.getSlots().length, s.getDrawOrder()[7] === s.getSlots()[7],"
         " s.getIkConstraints(), s.getTransformConstraints(), s.getPathConstraints()]",
         "[true,true,7,8,true,[],[],[]]", ""},
        // The skin-required bone "hat" is left out of the update order while no skin brings it.
        {"s.getUpdateCacheList().map(function (u) { return u instanceof spine.Bone && s.getBones().indexOf(u); })",
         "[0,1,2,3,4,5]", ""},
        {"[s.getData() === data, s.getSkin()]", "[true,null]", ""},
        // Attachments: by slot index (a number, or a boolean as 0 or 1) or by slot name.
        {"[s.getAttachment(4, 'head') instanceof spine.RegionAttachment, s.getAttachment('headSlot', 'head') === s.getAttachment(4, 'head'),"
         " s.getAttachment(true, 'tail') === s.getAttachment('tailSlot', 'tail'), s.getAttachment(1.9, 'tail') !== null,"
         " s.getAttachment('4', 'head'), s.getAttachment(-1, 'head'), s.getAttachment('nobody', 'head'), s.getAttachment(2, 'skinmesh') instanceof spine.MeshAttachment]",
         "[true,true,true,true,null,null,null,true]", ""},
        {"s.getAttachment(4)", "undefined", "wrong number of arguments: 1\n"},
        {"s.getAttachment(4, 'head', 1)", "undefined", "wrong number of arguments: 3\n"},
        // Skins: by object or by name; a name no skin has removes the skin.
        {"s.setSkin('red'); [s.getSkin() === data.findSkin('red'), s.getUpdateCacheList().length]", "[true,7]", ""},
        {"s.setSkin(data.findSkin('blue')); s.getSkin() === data.findSkin('blue')", "true", ""},
        {"s.setSkin(null); s.getSkin()", "null", ""},
        {"s.setSkin('red'); s.setSkin('nobody'); s.getSkin()", "null", ""},
        {"s.setSkin(5); s.getSkin()", "null", ""},
        {"s.setSkin()", "undefined", "wrong number of arguments: 0\n"},
        {"s.setSkin(data.findSkin('red'), 1)", "undefined", "wrong number of arguments: 2\n"},
        // Numbers: floats widened, only numbers taken.
        {"s.setX(0.1); s.setY(-2); s.setScaleX(1.5); s.setScaleY(2); [s.getX(), s.getY(), s.getScaleX(), s.getScaleY()]",
         "[0.10000000149011612,-2,1.5,2]", ""},
        {"s.setX('1'); s.getX()", "0.10000000149011612", "js_korrin_spine_Skeleton_setX : Error processing arguments"},
        {"s.setY(true); s.getY()", "-2", "js_korrin_spine_Skeleton_setY : Error processing arguments"},
        {"s.setScaleX(NaN); s.getScaleX()", "1.5", "js_korrin_spine_Skeleton_setScaleX : Error processing arguments"},
        {"s.setPosition(1, NaN); [s.getX(), s.getY()]", "[0.10000000149011612,-2]",
         "js_korrin_spine_Skeleton_setPosition : Error processing arguments"},
        {"s.setPosition(3, 4); [s.getX(), s.getY()]", "[3,4]", ""},
        {"s.update(0.5); s.update(0.5); s.getTime()", "1", ""},
        {"s.setTime(0.25); s.getTime()", "0.25", ""},
        {"s.update('x'); s.getTime()", "0.25", "js_korrin_spine_Skeleton_update : Error processing arguments"},
        {"s.getTime(5)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"s.findBone()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"s.setPosition(1)", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"s.updateWorldTransform(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"spine.Skeleton.prototype.getX.call(data)", "undefined", "js_korrin_spine_Skeleton_getX : Invalid Native Object"},
    });
    // The y-down switch negates what getScaleY answers, not what is stored.
    spine::Bone::setYDown(true);
    EXPECT_EQ(run("s.getScaleY()"), "-2");
    // The switch is static and outlives the test, so it has to go back to false before the world
    // positions below are computed and before other tests run.
    spine::Bone::setYDown(false);

    // Attachments by name; a slot name no slot has is written to standard output.
    spine::Skeleton* skeleton = nativeOf<spine::Skeleton>("s");
    ASSERT_NE(skeleton, nullptr);
    // Empty text takes the attachment off without a report. The null further down ends the same
    // way, but through a lookup: it is converted to the text null, which no attachment is called.
    run("s.setAttachment('headSlot', '')");
    EXPECT_EQ(skeleton->findSlot("headSlot")->getAttachment(), nullptr);
    run("s.setAttachment('headSlot', 'head')");
    EXPECT_EQ(skeleton->findSlot("headSlot")->getAttachment(), skeleton->getAttachment(4, "head"));
    run("s.setAttachment('headSlot', null)");
    EXPECT_EQ(skeleton->findSlot("headSlot")->getAttachment(), nullptr) << "no attachment named null";
    EXPECT_EQ(lastErrors, "");
    run("s.setAttachment('nobody', 'head')");
    EXPECT_EQ(lastOutput, "Slot not found: nobody");
    run("s.printUpdateCache()");
    // Only the start is compared: the first two lines, 10 and 9 characters with their line breaks,
    // are the 19 taken.
    EXPECT_EQ(lastOutput.substr(0, 19), "bone root\nbone hip\n");

    // Pose operations reach the skeleton.
    skeleton->getBones()[1]->setRotation(33);
    run("s.setBonesToSetupPose()");
    EXPECT_EQ(skeleton->getBones()[1]->getRotation(), 0);
    skeleton->getColor().r = 0.5f;
    skeleton->getSlots()[0]->getColor().r = 0.25f;
    run("s.setSlotsToSetupPose()");
    // The slot's setup red is 0xc0, or 192 of 255, about 0.753. It must replace the 0.25 written
    // above, so a reset to plain white would fail here.
    EXPECT_FLOAT_EQ(skeleton->getSlots()[0]->getColor().r, 0xc0 / 255.0f);
    skeleton->getBones()[1]->setX(5);
    run("s.setToSetupPose(); s.updateWorldTransform()");
    EXPECT_FLOAT_EQ(skeleton->getBones()[1]->getX(), 0);
    // The skeleton's own y of 4 and scale of 2, set in the table above, are not part of the setup
    // pose and survive it: 4 + 2 * 10 = 24. The world value is only renewed by
    // updateWorldTransform(), which is why the script calls it last.
    EXPECT_FLOAT_EQ(skeleton->getBones()[1]->getWorldY(), 4 + 2 * 10) << "hip at y 10, the skeleton at y 4 scaled by 2";
    EXPECT_EQ(lastErrors, "");
}

// ---- SkeletonData ----

TEST_F(SpineKitBindingTest, skeleton_data_table)
{
    run("var d = figures('d');");
    // Text setters convert what they get: null is stored as the four letters null and 0.1 in its
    // 17-digit form, 0.10000000000000001. Lookups convert the same way, so findBone(null) looks
    // for a bone called null and findAnimation(1) for an animation called 1, and both give null.
    // Number setters take numbers alone, so '30', true and NaN leave the rate at 24.
    // setDefaultSkin is stricter than the skeleton's setSkin: it takes a skin object or null and
    // refuses a name.
    expectCases({
        {"[d.getName(), d.getVersion(), d.getHash(), d.getImagesPath(), d.getAudioPath()]",
         "[null,\"3.8.75\",\"figures\",\"./images/\",null]", ""},
        {"[d.getX(), d.getY(), d.getWidth(), d.getHeight()]", "[-120,-40,240,260]", ""},
        {"d.setName(''); d.getName()", "\"\"", ""},
        {"d.setName(null); d.getName()", "\"null\"", ""},
        {"d.setHash(0.1); d.getHash()", "\"0.10000000000000001\"", ""},
        {"d.setVersion(undefined); d.setImagesPath('img'); d.setAudioPath('au'); [d.getVersion(), d.getImagesPath(), d.getAudioPath()]",
         "[\"undefined\",\"img\",\"au\"]", ""},
        {"d.setX(0.1); d.setY(-3); d.setWidth(2); d.setHeight(1e40); [d.getX(), d.getY(), d.getWidth(), d.getHeight() === Infinity]",
         "[0.10000000149011612,-3,2,true]", ""},
        {"d.setFps(24); d.getFps()", "24", ""},
        {"d.setFps('30'); d.getFps()", "24", "js_korrin_spine_SkeletonData_setFps : Error processing arguments"},
        {"d.setFps(true); d.getFps()", "24", "js_korrin_spine_SkeletonData_setFps : Error processing arguments"},
        {"d.setFps(NaN); d.getFps()", "24", "js_korrin_spine_SkeletonData_setFps : Error processing arguments"},
        // Lookups by exact name; the lists in the data's order, one object per element.
        {"[d.findBone('root') === d.getBones()[0], d.findBone('Root'), d.findBone(null), d.findBoneIndex('hat'),"
         " d.findBoneIndex('nobody'), d.findSlotIndex('emptySlot'), d.findPathConstraintIndex('x'),"
         " d.findSlot('back') === d.getSlots()[0], d.findSkin(undefined), d.findAnimation(1), d.findEvent('step') === d.getEvents()[0]]",
         "[true,null,null,6,-1,7,-1,true,null,null,true]", ""},
        {"[d.findBone('root') instanceof spine.BoneData, d.findSlot('back') instanceof spine.SlotData,"
         " d.findSkin('red') instanceof spine.Skin, d.findEvent('shout') instanceof spine.EventData,"
         " d.findIkConstraint('x'), d.findTransformConstraint('x'), d.findPathConstraint('x')]",
         "[true,true,true,true,null,null,null]", ""},
        {"[d.getBones() !== d.getBones(), d.getBones()[3] === d.getBones()[3], d.getBones().length, d.getSlots().length,"
         " d.getSkins().map(function (k) { return k.getName(); }), d.getEvents().map(function (e) { return e.getName(); }),"
         " d.getAnimations(), d.getIkConstraints(), d.getTransformConstraints(), d.getPathConstraints()]",
         "[true,true,7,8,[\"default\",\"red\",\"blue\"],[\"step\",\"shout\"],[],[],[],[]]", ""},
        // The default skin.
        {"d.getDefaultSkin() === d.findSkin('default')", "true", ""},
        {"d.setDefaultSkin('red'); d.getDefaultSkin() === d.findSkin('default')", "true",
         "js_korrin_spine_SkeletonData_setDefaultSkin : Error processing arguments"},
        {"d.setDefaultSkin(d.findBone('root')); d.getDefaultSkin() === d.findSkin('default')", "true",
         "js_korrin_spine_SkeletonData_setDefaultSkin : Error processing arguments"},
        {"d.setDefaultSkin(d.findSkin('red')); d.getDefaultSkin() === d.findSkin('red')", "true", ""},
        {"d.setDefaultSkin(null); d.getDefaultSkin()", "null", ""},
        {"d.findBone()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"d.getBones(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
    });
}

TEST_F(SpineKitBindingTest, freed_data_and_everything_it_held_answer_invalid_native_object)
{
    // Objects of several kinds are fetched before the data is disposed of, because afterwards
    // there is no way to reach them. They all belong to the same skeleton data and go with it.
    run("var d = figures('gone'); var skin = d.findSkin('red'); var event = d.findEvent('step');"
        "var bone = d.findBone('hat'); var anims = d.getAnimations();");
    ASSERT_EQ(lastErrors, "");
    run("spine.disposeSkeletonData('gone')");
    expectCases({
        {"d.getName()", "undefined", "js_korrin_spine_SkeletonData_getName : Invalid Native Object"},
        {"skin.getName()", "undefined", "js_korrin_spine_Skin_getName : Invalid Native Object"},
        {"event.getIntValue()", "undefined", "js_korrin_spine_EventData_getIntValue : Invalid Native Object"},
        {"d.findBone()", "undefined", "Invalid Native Object"},  // the receiver before the count
    });
    // The last case breaks two rules at once, a dead receiver and no argument, and only the
    // receiver may be reported. lastErrors still belongs to that case here.
    EXPECT_EQ(lastErrors.find("wrong number"), std::string::npos) << lastErrors;
}

// ---- Skin ----

TEST_F(SpineKitBindingTest, skin_table)
{
    run("var d = figures('k'); var base = d.findSkin('default'), red = d.findSkin('red'), blue = d.findSkin('blue');"
        "var head = base.getAttachment(4, 'head'), tail = base.getAttachment(1, 'tail');");
    // The skin's own getAttachment is stricter than the skeleton's: the slot must be a number, so
    // true and '4' are refused. An index with nothing behind it, such as -1 or 1e12, gives null
    // without a report, and 4.7 is cut to 4. Writing may go past the 8 slots of the skeleton, as
    // 20 shows, but -1 and 65536 are refused. Adding blue twice leaves one bone in red, so a bone
    // is not listed twice.
    expectCases({
        {"[base.getName(), red.getName(), red.getBones().length, red.getBones()[0] === d.findBone('hat'), red.getConstraints(),"
         " base.getBones()]",
         "[\"default\",\"red\",1,true,[],[]]", ""},
        {"[head instanceof spine.RegionAttachment, base.getAttachment(0, 'head'), base.getAttachment(-1, 'head'),"
         " base.getAttachment(1e12, 'head'), base.getAttachment(4, 'Head'), base.getAttachment(4.7, 'head') === head]",
         "[true,null,null,null,null,true]", ""},
        {"base.getAttachment(true, 'head')", "undefined", "js_korrin_spine_Skin_getAttachment : Error processing arguments"},
        {"base.getAttachment('4', 'head')", "undefined", "js_korrin_spine_Skin_getAttachment : Error processing arguments"},
        // Put, replace, remove.
        {"base.setAttachment(2, 'x', head); base.getAttachment(2, 'x') === head", "true", ""},
        {"base.setAttachment(2, 'x', tail); base.getAttachment(2, 'x') === tail", "true", ""},
        {"base.removeAttachment(2, 'x'); base.removeAttachment(2, 'x'); base.removeAttachment(-1, 'x'); base.getAttachment(2, 'x')",
         "null", ""},
        {"base.setAttachment(20, 'far', head); base.getAttachment(20, 'far') === head", "true", ""},
        // Refused: not a slot index, a null attachment, an index the table must not grow to.
        {"base.setAttachment('1', 'x', head); base.getAttachment(1, 'x')", "null",
         "js_korrin_spine_Skin_setAttachment : Error processing arguments"},
        {"base.setAttachment(1, 'x', null); base.getAttachment(1, 'x')", "null",
         "js_korrin_spine_Skin_setAttachment : Error processing arguments"},
        {"base.setAttachment(1, 'x', d); base.getAttachment(1, 'x')", "null",
         "js_korrin_spine_Skin_setAttachment : Error processing arguments"},
        {"base.setAttachment(-1, 'x', head)", "undefined", "js_korrin_spine_Skin_setAttachment : Error processing arguments"},
        {"base.setAttachment(65536, 'x', head)", "undefined", "js_korrin_spine_Skin_setAttachment : Error processing arguments"},
        {"base.setAttachment(1, 'x')", "undefined", "wrong number of arguments: 2, was expecting 3"},
        // Merging: addSkin shares the other skin's attachments, copySkin copies them.
        {"red.addSkin(blue); red.addSkin(blue); [red.getAttachment(4, 'head') === blue.getAttachment(4, 'head'), red.getBones().length]",
         "[true,1]", ""},
        {"base.copySkin(blue); [base.getAttachment(2, 'skinmesh') !== blue.getAttachment(2, 'skinmesh'),"
         " base.getAttachment(2, 'skinmesh') instanceof spine.MeshAttachment, base.getAttachment(4, 'head') !== blue.getAttachment(4, 'head')]",
         "[true,true,true]", ""},
        {"red.addSkin(null)", "undefined", "js_korrin_spine_Skin_addSkin : Error processing arguments"},
        {"red.copySkin(undefined)", "undefined", "js_korrin_spine_Skin_copySkin : Error processing arguments"},
        {"red.addSkin('blue')", "undefined", "js_korrin_spine_Skin_addSkin : Error processing arguments"},
        // The found names and attachments stay with the runtime; the script's arrays are not changed.
        {"var names = ['a']; base.findNamesForSlot(4, names); names", "[\"a\"]", ""},
        {"var found = [head]; base.findAttachmentsForSlot(4, found); found.length", "1", ""},
        {"base.findNamesForSlot(4, 'x')", "undefined", "js_korrin_spine_Skin_findNamesForSlot : Error processing arguments"},
        {"base.findAttachmentsForSlot(4, [1])", "undefined",
         "js_korrin_spine_Skin_findAttachmentsForSlot : Error processing arguments"},
        {"base.getName(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
    });
}

// ---- Events ----

TEST_F(SpineKitBindingTest, event_data_table)
{
    run("var d = figures('e'); var step = d.findEvent('step'), shout = d.findEvent('shout');");
    // Whole numbers lose their fraction toward zero: 2.9 gives 2 and -2.9 gives -2. The integer
    // setter takes true as 1, and that 1 is what the refused '5' and null must leave; the volume
    // setter refuses true. Volume and balance are not limited to a range: 2 and -5 are stored as
    // given. An audio path the file does not give reads as null, not as empty text.
    expectCases({
        {"[step.getName(), step.getIntValue(), step.getFloatValue(), step.getStringValue(), step.getAudioPath(),"
         " step.getVolume(), step.getBalance()]",
         "[\"step\",3,0.5,\"left\",null,1,0]", ""},
        // The reader gives every definition a text value, empty when the file has none.
        {"[shout.getStringValue(), shout.getAudioPath(), shout.getVolume(), shout.getBalance()]",
         "[\"\",\"shout.ogg\",0.800000011920929,-0.25]", ""},
        {"step.setIntValue(2.9); step.getIntValue()", "2", ""},
        {"step.setIntValue(-2.9); step.getIntValue()", "-2", ""},
        {"step.setIntValue(true); step.getIntValue()", "1", ""},
        {"step.setIntValue('5'); step.getIntValue()", "1", "js_korrin_spine_EventData_setIntValue : Error processing arguments"},
        {"step.setIntValue(null); step.getIntValue()", "1", "js_korrin_spine_EventData_setIntValue : Error processing arguments"},
        {"step.setFloatValue(0.1); step.getFloatValue()", "0.10000000149011612", ""},
        {"shout.setStringValue(''); shout.getStringValue()", "\"\"", ""},
        {"shout.setStringValue(null); shout.getStringValue()", "\"null\"", ""},
        {"shout.setStringValue(12); shout.setAudioPath(undefined); [shout.getStringValue(), shout.getAudioPath()]",
         "[\"12\",\"undefined\"]", ""},
        {"shout.setVolume(2); shout.setBalance(-5); [shout.getVolume(), shout.getBalance()]", "[2,-5]", ""},
        {"shout.setVolume(true); shout.getVolume()", "2", "js_korrin_spine_EventData_setVolume : Error processing arguments"},
        {"shout.setVolume('1'); shout.getVolume()", "2", "js_korrin_spine_EventData_setVolume : Error processing arguments"},
        {"shout.setBalance(NaN); shout.getBalance()", "-5", "js_korrin_spine_EventData_setBalance : Error processing arguments"},
        {"shout.getName(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"shout.setVolume()", "undefined", "wrong number of arguments: 0, was expecting 1"},
    });
}

TEST_F(SpineKitBindingTest, event_table)
{
    run("var d = figures('ev');");
    spine::SkeletonData* data = nativeOf<spine::SkeletonData>("d");
    ASSERT_NE(data, nullptr);
    // The record gets the time 0.75 and a definition that belongs to the skeleton data. No
    // animation owns the record, so the test deletes it itself below.
    auto* event = new spine::Event(0.75f, *data->findEvent("step"));
    se::Value wrapped;
    ASSERT_TRUE(se::Converter<spine::Event*>::toValue(event, &wrapped));
    engine->getGlobalObject()->setProperty("ev", wrapped);
    // ev is the same record through the whole table, so values carry on: the 2 left by
    // setIntValue(2.9) is what the refused '5' must not change. The time can only be read from
    // script, so setTime must not exist.
    expectCases({
        {"[ev instanceof spine.Event, ev.getData() === d.findEvent('step'), ev.getData() === ev.getData(), ev.getTime()]",
         "[true,true,true,0.75]", ""},
        // A record made from a definition starts from zero values and no text (the readers copy
        // the definition's values into the records they make).
        {"[ev.getIntValue(), ev.getFloatValue(), ev.getStringValue(), ev.getVolume(), ev.getBalance()]",
         "[0,0,null,1,0]", ""},
        {"ev.setIntValue(2.9); ev.setFloatValue(0.1); ev.setStringValue(''); ev.setVolume(2); ev.setBalance(-5);"
         "[ev.getIntValue(), ev.getFloatValue(), ev.getStringValue(), ev.getVolume(), ev.getBalance()]",
         "[2,0.10000000149011612,\"\",2,-5]", ""},
        {"ev.setStringValue(null); ev.getStringValue()", "\"null\"", ""},
        {"ev.setIntValue('5'); ev.getIntValue()", "2", "js_korrin_spine_Event_setIntValue : Error processing arguments"},
        {"ev.setVolume(NaN); ev.getVolume()", "2", "js_korrin_spine_Event_setVolume : Error processing arguments"},
        {"ev.getTime(5)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"ev.setVolume()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"typeof ev.setTime", "\"undefined\"", ""},
    });
    EXPECT_EQ(event->getIntValue(), 2) << "the setters write the runtime's record itself";
    delete event;
    expectCases({{"ev.getTime()", "undefined", "js_korrin_spine_Event_getTime : Invalid Native Object"}});
}

// ---- Animation state, its data, animations and track entries ----

// The state of a SkeletonAnimation node over state.json (animations walk, run, jump, wave,
// pose), with every node listener logging [kind, track, animation].
constexpr const char* kStatePrelude = R"(
var sd = load('st', STATE, STATE_ATLAS);
var node = new spine.SkeletonAnimation(); node.initWithUUID('st');
var st = node.getState(), data = st.getData(), walk = sd.findAnimation('walk'), run = sd.findAnimation('run');
var heard = [];
function hear(kind) { return function (entry) { heard.push([kind, entry.getTrackIndex(), entry.getAnimation().getName()]); }; }
node.setStartListener(hear('start')); node.setEndListener(hear('end')); node.setDisposeListener(hear('dispose'));
node.setInterruptListener(hear('interrupt')); node.setCompleteListenerNative(hear('complete'));
)";

TEST_F(SpineKitBindingTest, animation_and_state_data_tables)
{
    run(kStatePrelude);
    ASSERT_EQ(lastErrors, "");
    // A pair without a mix time of its own answers with the default, so getMix(run, walk) gives
    // 0.1 until it is set to 0.3; walk to run is a different pair. setMix with null, or with 5,
    // which no animation is called, stores nothing and stays silent. NaN fits no overload, so the
    // report names the count 3 although three arguments are the right number. hasTimeline cuts 1.9
    // to 1. The duration of walk is put back to 1 after the setter cases.
    expectCases({
        {"[walk.getName(), walk.getDuration(), run.getDuration(), sd.getAnimations().length]", "[\"walk\",1,0.5,5]", ""},
        {"walk.setDuration(0.1); walk.getDuration()", "0.10000000149011612", ""},
        {"walk.setDuration('1'); walk.getDuration()", "0.10000000149011612",
         "js_korrin_spine_Animation_setDuration : Error processing arguments"},
        {"walk.setDuration(1); var t = walk.getTimelines();"
         "[t.length, t !== walk.getTimelines(), t[0] === walk.getTimelines()[0], t.every(function (x) { return x instanceof spine.Timeline; }),"
         " t.filter(function (x) { return x instanceof spine.RotateTimeline; }).length, t.filter(function (x) { return x instanceof spine.EventTimeline; }).length]",
         "[5,true,true,true,1,1]", ""},
        // Property ids: the rotation of bone 1 ("a") is 1; a boolean asks for 0 or 1.
        {"[walk.hasTimeline(1), walk.hasTimeline(true), walk.hasTimeline(false), walk.hasTimeline(2), run.hasTimeline(1.9)]",
         "[true,true,false,false,true]", ""},
        {"walk.hasTimeline('1')", "undefined", "js_korrin_spine_Animation_hasTimeline : Error processing arguments"},
        {"walk.getName(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        // The mix table.
        {"[st.getData() === data, data instanceof spine.AnimationStateData, data.getSkeletonData() === sd, data.getDefaultMix()]",
         "[true,true,true,0]", ""},
        {"data.setDefaultMix(0.1); data.getDefaultMix()", "0.10000000149011612", ""},
        {"data.setMix('walk', 'run', 0.2); [data.getMix(walk, run), data.getMix(run, walk)]",
         "[0.20000000298023224,0.10000000149011612]", ""},
        {"data.setMix(run, walk, 0.3); data.getMix(run, walk)", "0.30000001192092896", ""},
        {"data.setMix(null, walk, 0.5); data.getMix(null, walk)", "0.10000000149011612", ""},
        {"data.setMix(5, 'run', 0.4); data.getMix(walk, run)", "0.20000000298023224", ""},  // no animation named 5
        {"data.getMix('walk', 'run')", "undefined", "js_korrin_spine_AnimationStateData_getMix : Error processing arguments"},
        {"data.getMix(walk)", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"data.setMix(walk, run)", "undefined", "wrong number of arguments: 2\n"},
        {"data.setMix(walk, run, NaN); data.getMix(walk, run)", "0.20000000298023224", "wrong number of arguments: 3\n"},
        {"data.setDefaultMix(true)", "undefined", "js_korrin_spine_AnimationStateData_setDefaultMix : Error processing arguments"},
    });
}

TEST_F(SpineKitBindingTest, animation_state_table)
{
    run(kStatePrelude);
    ASSERT_EQ(lastErrors, "");
    // Track numbers are cut, so 0.9 means track 0; one with no entry, such as 100 or -1, gives
    // null. The list reaches up to the highest track used: clearing track 1 leaves a null in a
    // list of 3, and an animation on track 2 alone has two nulls before it. A track given as text
    // or true fits no overload, so the report shows only the count. An animation that is not
    // found, 5 or null, gives null without a report.
    expectCases({
        {"[st.getTracks(), st.getCurrent(0), st.getTimeScale()]", "[[],null,1]", ""},
        {"var e = st.setAnimation(0, 'walk', true); [e instanceof spine.TrackEntry, st.getCurrent(0) === e, st.getCurrent(0.9) === e,"
         " e.getAnimation() === walk, e.getLoop()]",
         "[true,true,true,true,true]", ""},
        {"var e2 = st.setAnimation(1, run, false); [st.getCurrent(1.9) === e2, st.getCurrent(100), st.getCurrent(-1), e2.getLoop()]",
         "[true,null,null,false]", ""},
        {"st.setAnimation(2, 5, true)", "null", ""},  // looks for an animation named 5
        {"st.setAnimation(2, null, true)", "null", ""},
        {"st.setAnimation('0', 'walk', true)", "undefined", "wrong number of arguments: 3\n"},
        {"st.setAnimation(true, 'walk', true)", "undefined", "wrong number of arguments: 3\n"},
        {"st.setAnimation(0, 'walk')", "undefined", "wrong number of arguments: 2\n"},
        {"st.setAnimation(0, 'walk', true, 0)", "undefined", "wrong number of arguments: 4\n"},
        {"st.addAnimation(0, 'run', true, NaN)", "undefined", "wrong number of arguments: 4\n"},
        {"var q = st.addAnimation(0, 'run', false, 0); [q.getAnimation() === run, e.getNext() === q, q.getNext()]",
         "[true,true,null]", ""},
        {"[st.addAnimation(0, run, false, 0.5) === q.getNext(), st.getTracks().length, st.getTracks()[0] === e]",
         "[true,2,true]", ""},
        {"var empty = st.setEmptyAnimation(2, 0.5); [empty.getAnimation().getName(), empty.getMixDuration(), st.getTracks()[2] === empty]",
         "[\"<empty>\",0.5,true]", ""},
        {"[st.addEmptyAnimation(2, 0.25, 0).getMixDuration(), empty.getNext().getAnimation().getName()]", "[0.25,\"<empty>\"]", ""},
        {"st.setEmptyAnimation(2)", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"st.setEmptyAnimation(2, 'soon')", "undefined", "js_korrin_spine_AnimationState_setEmptyAnimation : Error processing arguments"},
        {"st.addEmptyAnimation(2, 0.25)", "undefined", "wrong number of arguments: 2, was expecting 3"},
        {"st.setTimeScale(2); st.getTimeScale()", "2", ""},
        {"st.setTimeScale(NaN); st.getTimeScale()", "2", "js_korrin_spine_AnimationState_setTimeScale : Error processing arguments"},
        {"st.update('x')", "undefined", "js_korrin_spine_AnimationState_update : Error processing arguments"},
        {"st.getCurrent()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"st.getCurrent(true)", "undefined", "js_korrin_spine_AnimationState_getCurrent : Error processing arguments"},
        {"st.clearTrack(1); [st.getCurrent(1), st.getTracks().length]", "[null,3]", ""},
        {"st.clearTrack(1e12); st.clearTrack(-1); 0", "0", ""},
        {"st.setEmptyAnimations(0.2); st.getCurrent(0).getAnimation().getName()", "\"<empty>\"", ""},
        {"st.clearTracks(); st.getTracks()", "[]", ""},
        {"var far = st.setAnimation(2, 'walk', false); var tracks = st.getTracks(); [tracks.length, tracks[0], tracks[1], tracks[2] === far]",
         "[3,null,null,true]", ""},
        {"st.clearTracks(); st.getTracks()", "[]", ""},
        {"st.clearTracks(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"spine.AnimationState.prototype.getTracks.call(data)", "undefined",
         "js_korrin_spine_AnimationState_getTracks : Invalid Native Object"},
    });
    // Listener calls wait while the queue is held back.
    expectCases({
        {"heard = []; st.disableQueue(); st.setAnimation(0, 'run', false); st.update(0); heard", "[]", ""},
        {"st.enableQueue(); st.update(0); heard", "[[\"start\",0,\"run\"]]", ""},
        {"heard = []; node.update(0.6); heard", "[[\"complete\",0,\"run\"]]", ""},
    });
    // A disposed entry is kept for reuse: its script object comes back for the next entry.
    expectCases({
        {"var first = st.setAnimation(3, 'walk', true); node.update(0.1); var second = st.setAnimation(3, 'run', true);"
         "node.update(1); node.update(1); var third = st.addAnimation(3, 'jump', false, 0); [third === first, third.getAnimation().getName()]",
         "[true,\"jump\"]", ""},
    });
}

TEST_F(SpineKitBindingTest, track_entry_table)
{
    run(kStatePrelude + std::string("var e = st.setAnimation(0, 'walk', true);"));
    ASSERT_EQ(lastErrors, "");
    // The loop over thirteen setters writes 0.1 to each, and -1 from indexOf means that no getter
    // gave anything else. A looping entry folds its track time into the range from start to end:
    // 1.25 in 0 to 1 gives 0.25. The long case near the end puts workable values back before the
    // update, since the cases above changed nearly all of them, and then checks that the new entry
    // and the old one point at each other while they mix.
    expectCases({
        {"[e.getTrackIndex(), e.getAnimation() === walk, e.getLoop(), e.getHoldPrevious(), e.getNext(), e.getMixingFrom(),"
         " e.getMixingTo(), e.getMixBlend(), e.isComplete(), e.getTimeScale(), e.getAlpha(), e.getAnimationEnd()]",
         "[0,true,true,false,null,null,null,2,false,1,1,1]", ""},
        // Every number setter stores the 32-bit float it is given.
        {"['TrackTime', 'TrackEnd', 'AnimationStart', 'AnimationEnd', 'AnimationLast', 'Delay', 'TimeScale', 'Alpha', 'MixTime',"
         " 'MixDuration', 'EventThreshold', 'AttachmentThreshold', 'DrawOrderThreshold'].map(function (n) {"
         "  e['set' + n](0.1); return e['get' + n]() === 0.10000000149011612; }).indexOf(false)",
         "-1", ""},
        {"e.setAnimationStart(0); e.setAnimationEnd(1); e.setTrackTime(1.25); e.getAnimationTime()", "0.25", ""},
        {"e.setTimeScale(1e40); e.getTimeScale() === Infinity", "true", ""},
        {"e.setTimeScale(2); e.setTimeScale('2'); e.getTimeScale()", "2", "js_korrin_spine_TrackEntry_setTimeScale : Error processing arguments"},
        {"e.setTimeScale(true); e.getTimeScale()", "2", "js_korrin_spine_TrackEntry_setTimeScale : Error processing arguments"},
        {"e.setTimeScale(undefined); e.getTimeScale()", "2", "js_korrin_spine_TrackEntry_setTimeScale : Error processing arguments"},
        {"e.setTimeScale(NaN); e.getTimeScale()", "2", "js_korrin_spine_TrackEntry_setTimeScale : Error processing arguments"},
        // Flags take the truth of any value (a number truncated first).
        {"var loops = [0.5, 'false', {}, null, undefined, 2].map(function (v) { e.setLoop(v); return e.getLoop(); }); loops",
         "[false,true,true,false,false,true]", ""},
        {"e.setHoldPrevious(1); e.getHoldPrevious()", "true", ""},
        {"e.setLoop()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"e.getTrackTime(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"e.setMixBlend(true); e.getMixBlend()", "1", ""},
        {"e.setMixBlend(3.7); e.getMixBlend()", "3", ""},
        {"e.setMixBlend('1'); e.getMixBlend()", "3", "js_korrin_spine_TrackEntry_setMixBlend : Error processing arguments"},
        {"e.resetRotationDirections()", "undefined", ""},
        {"e.setMixBlend(2); e.setTimeScale(1); e.setTrackTime(0); e.setAnimationLast(0); e.setAnimationEnd(1); e.setTrackEnd(1e30);"
         "e.setAlpha(1); e.setMixDuration(0); e.setMixTime(0); e.setDelay(0); node.update(0.1); var next = st.setAnimation(0, 'run', false);"
         "[next.getMixingFrom() === e, e.getMixingTo() === next]",
         "[true,true]", ""},
        {"var q = st.addAnimation(0, 'jump', false, 0); [next.getNext() === q, st.getCurrent(0).getNext() === q]", "[true,true]", ""},
        {"spine.TrackEntry.prototype.getAlpha.call(walk)", "undefined", "js_korrin_spine_TrackEntry_getAlpha : Invalid Native Object"},
    });
}

// The animation state driven through the bindings, beside the official runtime's: the same steps
// of spine_peer/state.js on state.json, a node's update standing for an update and an apply.
constexpr const char* kStateJobScript = R"(
function stateJob(uuid, steps) {
  var node = new spine.SkeletonAnimation(); node.initWithUUID(uuid);
  var state = node.getState(), stateData = state.getData(), skeletonData = stateData.getSkeletonData();
  var events = [];
  function num(x) { return isFinite(x) ? x : String(x); }
  function name(entry) { return entry && entry.getAnimation() ? entry.getAnimation().getName() : ''; }
  function hear(kind) {
    return function (entry, event) {
      var row = ['s', kind, entry.getTrackIndex(), name(entry)];
      if (event) {
        var d = event.getData(), audio = d.getAudioPath();
        row.push(d.getName(), event.getIntValue(), num(event.getFloatValue()),
                 event.getStringValue() === null ? '' : event.getStringValue(),
                 audio ? num(event.getVolume()) : null, audio ? num(event.getBalance()) : null, num(event.getTime()));
      }
      events.push(row);
    };
  }
  node.setStartListener(hear(0)); node.setInterruptListener(hear(1)); node.setEndListener(hear(2));
  node.setCompleteListenerNative(hear(3)); node.setDisposeListener(hear(4)); node.setEventListener(hear(5));
  var PROPS = ['timeScale', 'alpha', 'mixBlend', 'holdPrevious', 'eventThreshold', 'attachmentThreshold',
               'drawOrderThreshold', 'trackEnd', 'mixDuration', 'animationStart', 'animationEnd'];
  function withProps(entry, props) {
    if (!entry || !entry.getAnimation()) return null;
    if (props) PROPS.forEach(function (key) {
      if (key in props) entry['set' + key.charAt(0).toUpperCase() + key.slice(1)](props[key]);
    });
    return name(entry);
  }
  function tracks() {
    return state.getTracks().map(function (current) {
      if (!current) return null;
      var chain = [];
      for (var e = current; e; e = e.getMixingFrom()) {
        var next = e.getNext();
        chain.push([name(e), num(e.getTrackTime()), num(e.getAnimationTime()), num(e.getDelay()), num(e.getMixTime()),
                    next && next.getAnimation() ? name(next) : null]);
      }
      return chain;
    });
  }
  var out = [];
  steps.forEach(function (step) {
    var op = step[0], a = step[1], b = step[2], c = step[3], d = step[4], e = step[5], result = null;
    events = [];
    switch (op) {
      case 'set': result = withProps(state.setAnimation(a, b, c), d); break;
      case 'add': result = withProps(state.addAnimation(a, b, c, d), e); break;
      case 'setEmpty': result = withProps(state.setEmptyAnimation(a, b), c); break;
      case 'addEmpty': result = withProps(state.addEmptyAnimation(a, b, c), d); break;
      case 'setEmpties': state.setEmptyAnimations(a); break;
      case 'clear': state.clearTrack(a); break;
      case 'clearAll': state.clearTracks(); break;
      case 'mix': stateData.setMix(a, b, c); break;
      case 'defaultMix': stateData.setDefaultMix(a); break;
      case 'timeScale': state.setTimeScale(a); break;
      case 'disableQueue': state.disableQueue(); break;
      case 'enableQueue': state.enableQueue(); break;
      case 'update': node.update(a); break;  // with the apply step after it
      case 'apply': return;
    }
    out.push({result: result, events: events, tracks: tracks()});
  });
  return {steps: out};
}
)";

// The peer's output with each update and the apply after it as one step (their events in turn,
// the tracks after the apply), as the node's update does both.
std::string mergedPeerRun(const std::string& peer)
{
    rapidjson::Document doc;
    doc.Parse(peer.c_str());
    if (doc.HasParseError() || !doc.HasMember("steps")) {
        // Text that is not a run is handed back as it is, so the caller's own checks can fail with
        // the peer's words in the message.
        return peer;
    }
    rapidjson::Value merged(rapidjson::kArrayType);
    rapidjson::Value& steps = doc["steps"];
    // The new array ends up inside doc, so everything in it has to come from doc's allocator.
    auto& alloc = doc.GetAllocator();
    for (rapidjson::SizeType i = 0; i < steps.Size(); ++i) {
        // A deep copy, because the array in steps is still being read while rows are changed and
        // moved into merged.
        rapidjson::Value row(steps[i], alloc);
        // An apply step is told by its result being true or false; on the script side a result is
        // a name or null. For set, update, apply the output is two rows: the set, and the update
        // with the apply joined to it.
        if (i + 1 < steps.Size() && steps[i + 1]["result"].IsBool()) {  // an apply step follows
            // The update's events stay in front of the apply's, because a single node update
            // raises them in that order.
            for (auto& event : steps[i + 1]["events"].GetArray()) row["events"].PushBack(rapidjson::Value(event, alloc), alloc);
            // The tracks are replaced and not joined: the script side looks at them once, after
            // both halves are done.
            row["tracks"].CopyFrom(steps[i + 1]["tracks"], alloc);
            // Together with the loop's own increment this passes over the apply row, which has
            // been merged.
            ++i;
        }
        merged.PushBack(row, alloc);
    }
    doc["steps"] = merged;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return buffer.GetString();
}

TEST_F(SpineKitBindingTest, animation_state_through_the_bindings_matches_the_peer)
{
    // The peer updates and applies in two steps, but the node's update does both, so stateJob
    // skips 'apply' and mergedPeerRun joins the peer's two rows. 0.125 is exact in binary, so
    // adding it up brings no rounding difference between the two sides.
    const std::string frame = R"(["update",0.125],["apply"])";
    std::string frames8;
    // Eight frames of 0.125 make one second, the length of walk and twice the length of run. The
    // comma goes before each frame but the first, so the text can be placed inside a list.
    for (int i = 0; i < 8; ++i) frames8 += (i ? "," : "") + frame;
    // This text goes unchanged into both the script call and the peer's job. stateJob builds the
    // setter's name from each key, so timeScale becomes setTimeScale; a key that is not in its
    // PROPS list would be passed over there.
    const std::string props =
        R"({"timeScale":0.5,"alpha":0.5,"mixBlend":3,"holdPrevious":true,"eventThreshold":0.5,"attachmentThreshold":0.5,)"
        R"("drawOrderThreshold":0.5,"trackEnd":3,"mixDuration":0.3,"animationStart":0.125,"animationEnd":0.875})";
    // A step is a JSON array with the operation first and then its arguments in the order stateJob
    // hands them on: for set the track, the animation, the loop flag and the properties, while add
    // has the delay before the properties.
    const std::vector<std::string> stepLists = {
        // A loop with its events, a queued animation after it, a mix between them.
        "[[\"mix\",\"walk\",\"run\",0.25],[\"set\",0,\"walk\",true]," + frames8 + ",[\"add\",0,\"run\",false,0]," + frames8 + "]",
        // Empty animations in and out, on two tracks, with delays.
        "[[\"set\",0,\"jump\",false],[\"set\",1,\"wave\",true]," + frames8 +
            ",[\"setEmpty\",1,0.25],[\"addEmpty\",0,0.5,0.25],[\"add\",1,\"run\",true,-0.5]," + frames8 +
            ",[\"setEmpties\",0.125]," + frames8 + ",[\"clear\",1],[\"clearAll\"]]",
        // Every entry value a script sets, a time scale, the held-back queue.
        "[[\"defaultMix\",0.2],[\"set\",0,\"walk\",true," + props + "],[\"timeScale\",2]," + frames8 +
            ",[\"disableQueue\"],[\"set\",0,\"run\",false],[\"add\",0,\"jump\",false,0.1]," + frame + ",[\"enableQueue\"]," +
            frames8 + "]",
    };
    run(kStatePrelude);
    // stateJob makes a node of its own on each call, so no track or time scale is carried from one
    // step list to the next.
    run(kStateJobScript);
    ASSERT_EQ(lastErrors, "");
    std::vector<std::string> jobs, ours;
    for (const std::string& steps : stepLists) {
        // The peer reads the skeleton and atlas from files by path, while the script side uses the
        // data loaded as 'st' from the same fixtures. The directory is put into the JSON without
        // escaping, so it must hold no quote or backslash.
        jobs.push_back("{\"skeleton\":\"" + korrin::testing::spineFixtureDir() + "/state.json\",\"atlas\":\"" +
                       korrin::testing::spineFixtureDir() + "/state.atlas\",\"steps\":" + steps + "}");
        ours.push_back(run("stateJob('st', " + steps + ")"));
        EXPECT_EQ(lastErrors, "") << steps;
    }
    // mkdtemp writes the real name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char scratch[] = "/tmp/korrin_spine_kit_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::vector<std::string> peer = korrin::testing::peerStateRuns(jobs, scratch);
    ASSERT_EQ(peer.size(), jobs.size()) << "the peer (node spine_peer/state.js) did not answer every job";
    for (size_t i = 0; i < jobs.size(); ++i) {
        rapidjson::Document o, p;
        o.Parse(ours[i].c_str());
        p.Parse(mergedPeerRun(peer[i]).c_str());
        // The comparison is given only whole documents: text that did not parse, or a peer answer
        // with an error member, stops the test here and prints both sides.
        ASSERT_FALSE(o.HasParseError() || p.HasParseError() || p.HasMember("error")) << ours[i] << "\n" << peer[i];
        EXPECT_EQ(korrin::testing::stateRunDifference(o, p, "job " + std::to_string(i)), "")
            << stepLists[i] << "\nours " << ours[i] << "\npeer " << mergedPeerRun(peer[i]);
    }
    std::system((std::string("rm -rf '") + scratch + "'").c_str());
}

// ---- Skeleton world transform and bounds, beside the peer ----

// The skeleton posed through the bindings (skin, setup pose, world transform) from a scrambled
// pose, compared with the official runtime's setup pose; then the bounds of its bounding box
// answered through the bindings, compared with the box the peer puts in the world.
TEST_F(SpineKitBindingTest, world_transform_and_bounds_through_the_bindings_match_the_peer)
{
    using korrin::testing::PoseJob;
    using korrin::testing::spineFixtureDir;
    // The "-" in the second job goes with the box skeleton, which is given no skin below. That
    // skeleton uses the figures atlas on both sides, as in the load() call.
    const std::vector<PoseJob> jobs = {
        {spineFixtureDir() + "/figures.json", spineFixtureDir() + "/figures.atlas", 1, "red"},
        {spineFixtureDir() + "/constraints.json", spineFixtureDir() + "/figures.atlas", 1, "-"},
    };
    char scratch[] = "/tmp/korrin_spine_kit_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::vector<korrin::testing::SkeletonPose> peer = korrin::testing::peerPoses(jobs, scratch);
    // The poses are in memory by now, so the files can go before any of the checks that could end
    // the test.
    std::system((std::string("rm -rf '") + scratch + "'").c_str());
    ASSERT_EQ(peer.size(), jobs.size()) << "the peer (node spine_peer/pose.js) did not answer every job";

    run("var CONSTRAINTS = " + jsString(fixture("constraints.json")) + ";"
        "var fig = skeletonOf(figures('w')).s; var box = skeletonOf(load('b', CONSTRAINTS, FIGURES_ATLAS)).s;");
    ASSERT_EQ(lastErrors, "");
    spine::Skeleton* figure = nativeOf<spine::Skeleton>("fig");
    spine::Skeleton* boxed = nativeOf<spine::Skeleton>("box");
    ASSERT_TRUE(figure != nullptr && boxed != nullptr);
    // Every bone gets a wrong rotation, 17 degrees for the first, 34 for the second and so on, and
    // half its x scale. If the setup pose or the world transform did nothing through the bindings,
    // these values would still be there and the comparison would fail.
    for (spine::Skeleton* skeleton : {figure, boxed}) {
        for (size_t i = 0; i < skeleton->getBones().size(); ++i) {
            skeleton->getBones()[i]->setRotation(17.0f * static_cast<float>(i + 1));
            skeleton->getBones()[i]->setScaleX(0.5f);
        }
        skeleton->updateWorldTransform();
    }
    // The skin comes first because it brings in the bone that is updated only with a skin, and the
    // world transform comes last because it works from the local pose that the setup call
    // restores.
    run("fig.setSkin('red'); [fig, box].forEach(function (s) { s.setToSetupPose(); s.updateWorldTransform(); });");
    ASSERT_EQ(lastErrors, "");
    EXPECT_TRUE(korrin::testing::samePose(korrin::testing::posedSkeleton(*figure), peer[0]));
    EXPECT_TRUE(korrin::testing::samePose(korrin::testing::posedSkeleton(*boxed), peer[1]));

    // The peer's bounding box in world space.
    const korrin::testing::SlotPose* boxSlot = nullptr;
    for (const auto& slot : peer[1].slots) {
        if (slot.name == "boxSlot") boxSlot = &slot;
    }
    // Eight numbers are four corners as x, y pairs. The loop below counts on that, so anything
    // else stops the test.
    ASSERT_TRUE(boxSlot != nullptr && boxSlot->vertices.size() == 8);
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9, centreX = 0, centreY = 0;
    // Even places are x and odd ones y. Each corner adds a quarter of itself, so the sum is the
    // mean of the four: x values of 0, 10, 10 and 0 give 5. That point lies inside the box and
    // serves as the hit below.
    for (size_t i = 0; i < 8; i += 2) {
        minX = std::min(minX, boxSlot->vertices[i]), maxX = std::max(maxX, boxSlot->vertices[i]);
        minY = std::min(minY, boxSlot->vertices[i + 1]), maxY = std::max(maxY, boxSlot->vertices[i + 1]);
        centreX += boxSlot->vertices[i] / 4, centreY += boxSlot->vertices[i + 1] / 4;
    }
    spine::SkeletonBounds bounds;
    // true asks for the enclosing rectangle as well, which the width, height and aabb calls below
    // need.
    bounds.update(*boxed, true);
    se::Value wrapped;
    // The bounds live on this function's stack. The script object only points at them, so it must
    // not be used once the test body has ended.
    ASSERT_TRUE(se::Converter<spine::SkeletonBounds*>::toValue(&bounds, &wrapped));
    engine->getGlobalObject()->setProperty("bounds", wrapped);
    // The cases compare hits with att by ===, so the bounds must give back the very script object
    // that the skeleton gave, and not a new one for the same attachment.
    run("var att = box.getAttachment('boxSlot', 'box');");
    // The bindings answer with a 32-bit float widened to a double, while the peer's corners are
    // doubles, so the two are compared with a tolerance.
    EXPECT_TRUE(korrin::testing::near(std::stod(run("bounds.getWidth()")), maxX - minX));
    EXPECT_TRUE(korrin::testing::near(std::stod(run("bounds.getHeight()")), maxY - minY));
    // Gives two script arguments in one text. to_string keeps six decimals, enough for points well
    // inside or well outside, but not for one exactly on the edge.
    auto at = [](double x, double y) { return std::to_string(x) + ", " + std::to_string(y); };
    const std::string inside = at(centreX, centreY), outside = at(maxX + 50, maxY + 50);
    char edgePoint[96];
    // Seventeen digits bring a double back unchanged, so the script gets the exact corner. The
    // case expects true for it: the rectangle counts its edge as inside.
    std::snprintf(edgePoint, sizeof edgePoint, "%.17g, %.17g", static_cast<double>(bounds.getMinX()),
                  static_cast<double>(bounds.getMinY()));
    // containsPoint and intersectsSegment have two forms. With numbers alone they search the boxes
    // and give the attachment hit or null; with a polygon in front they test that polygon and give
    // true or false. The segment through the centre starts 10 left of the box and ends 10 right of
    // it, so it must cross; the other runs from 50 to 60 beyond the far corner and must miss. A
    // first argument that is no polygon fits neither form, so the report gives only the count.
    expectCases({
        {"[att instanceof spine.BoundingBoxAttachment, bounds.aabbcontainsPoint(" + inside + "), bounds.aabbcontainsPoint(" +
             outside + "), bounds.aabbcontainsPoint(" + edgePoint + ")]",
         "[true,true,false,true]", ""},
        {"[bounds.containsPoint(" + inside + ") === att, bounds.containsPoint(" + inside + ") === bounds.containsPoint(" +
             inside + "), bounds.containsPoint(" + outside + ")]",
         "[true,true,null]", ""},
        {"var polygon = bounds.getPolygon(att); [polygon instanceof spine.Polygon, polygon === bounds.getPolygon(att),"
         " bounds.getPolygon(null), bounds.containsPoint(polygon, " + inside + "), bounds.containsPoint(polygon, " + outside + ")]",
         "[true,true,null,true,false]", ""},
        {"[bounds.intersectsSegment(" + at(minX - 10, centreY) + ", " + at(maxX + 10, centreY) + ") === att,"
         " bounds.intersectsSegment(" + outside + ", " + at(maxX + 60, maxY + 60) + "),"
         " bounds.intersectsSegment(polygon, " + at(minX - 10, centreY) + ", " + at(maxX + 10, centreY) + "),"
         " bounds.aabbintersectsSegment(" + at(minX - 10, centreY) + ", " + at(maxX + 10, centreY) + "),"
         " bounds.aabbintersectsSegment(" + outside + ", " + at(maxX + 60, maxY + 60) + ")]",
         "[true,null,true,true,false]", ""},
        {"bounds.containsPoint('a', 1, 2)", "undefined", "wrong number of arguments: 3\n"},
        {"bounds.containsPoint(1, 2, 3, 4, 5, 6)", "undefined", "wrong number of arguments: 6\n"},
        {"bounds.intersectsSegment(1, 2, 3)", "undefined", "wrong number of arguments: 3\n"},
        {"bounds.aabbcontainsPoint(1, 'a')", "undefined", "js_korrin_spine_SkeletonBounds_aabbcontainsPoint : Error processing arguments"},
        {"bounds.aabbcontainsPoint(1)", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"bounds.getPolygon(box)", "undefined", "js_korrin_spine_SkeletonBounds_getPolygon : Error processing arguments"},
        {"bounds.getWidth(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"spine.SkeletonBounds.prototype.getWidth.call(att)", "undefined",
         "js_korrin_spine_SkeletonBounds_getWidth : Invalid Native Object"},
    });
}

// An event record is the runtime's own: what a listener sets on it is there when it fires again.
TEST_F(SpineKitBindingTest, an_event_record_keeps_what_a_listener_set_on_it)
{
    run(kStatePrelude);
    // Twenty updates of 0.1 cover about two seconds of a one-second loop, so the event at 0.5
    // fires once in each round. The first time the listener sees the loaded value 7 and no mark;
    // it then writes 99 and adds a property to the script object. The second time both are there,
    // which shows that the same record and the same script object come back. Events of other names
    // are passed over.
    run("var hits = [];"
        "node.setEventListener(function (entry, ev) {"
        "  if (ev.getData().getName() !== 'hit') return;"
        "  hits.push([ev.getIntValue(), ev.mark || null, ev.getData() === sd.findEvent('hit'), ev.getTime()]);"
        "  ev.setIntValue(99); ev.mark = 'seen'; });"
        "st.setAnimation(0, 'walk', true);"
        "for (var i = 0; i < 20; ++i) node.update(0.1);"
        "hits");
    EXPECT_EQ(run("hits"), "[[7,null,true,0.5],[99,\"seen\",true,0.5]]") << lastErrors;
}

}  // namespace
