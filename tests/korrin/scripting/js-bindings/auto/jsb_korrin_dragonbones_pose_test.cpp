// The pose classes of "dragonBones" from script, one table per class over a fixture armature
// ("boxer": a bone with user data, an image slot with a colour, and rectangle, ellipse and
// polygon bounding boxes): getter and setter round trips with their conversions, overloads and
// optional arguments, count and receiver messages, and the script objects of pooled objects and
// of the transforms and matrices inside them, on a real window with the scene of the renderer
// tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/auto/DragonBonesScriptTestSupport.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"

namespace {

using korrin::testing::jsString;

// "pose": the armature "boxer" (bones root and arm, slots body, hit, ring and poly) and "other".
constexpr const char* kPoseData = R"({"name": "pose", "version": "5.5", "compatibleVersion": "5.5",
 "frameRate": 24, "userData": {"ints": [1]}, "armature": [
 {"name": "boxer", "frameRate": 24, "type": "Armature",
  "bone": [{"name": "root"},
           {"name": "arm", "parent": "root", "transform": {"x": 30, "y": 10, "skX": 30, "skY": 30},
            "userData": {"ints": [7]}}],
  "slot": [{"name": "body", "parent": "root", "color": {"aM": 50}}, {"name": "hit", "parent": "arm"},
           {"name": "ring", "parent": "root"}, {"name": "poly", "parent": "root"}],
  "skin": [{"slot": [
    {"name": "body", "display": [{"name": "red", "transform": {"x": -20}}]},
    {"name": "hit", "display": [{"type": "boundingBox", "subType": "rectangle", "name": "box",
                                 "width": 40, "height": 20, "color": 255}]},
    {"name": "ring", "display": [{"type": "boundingBox", "subType": "ellipse", "name": "oval",
                                  "width": 20, "height": 10}]},
    {"name": "poly", "display": [{"type": "boundingBox", "subType": "polygon", "name": "tri",
                                  "vertices": [0, 0, 10, 0, 0, 10]}]}]}],
  "animation": [{"name": "jab", "duration": 4, "playTimes": 1,
                 "frame": [{"duration": 2}, {"duration": 2, "events": [{"name": "punch", "bone": "arm", "slot": "hit"}]}]}]},
 {"name": "other", "frameRate": 24, "type": "Armature", "bone": [{"name": "root"}],
  "slot": [{"name": "s", "parent": "root"}], "skin": [{"slot": [{"name": "s", "display": [{"name": "blue"}]}]}]}]})";

class DragonBonesPoseTest : public korrin::testing::DragonBonesScriptTest {
protected:
    void SetUp() override
    {
        DragonBonesScriptTest::SetUp();
        run(std::string(kWorld) + "var POSE = " + jsString(kPoseData) + "; var TEX = " +
            jsString(korrin::testing::dragonBonesGameFile("dancers_tex.json")) + "; load();");
        ASSERT_EQ(lastErrors, "");
    }

    // Each row's code runs alone: its value as JSON, and the one report it must write (none when
    // empty; then the log must stay empty).
    struct Row {
        const char* code;
        const char* result;
        const char* report;
    };
    void expectRows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            EXPECT_EQ(run(row.code), row.result) << row.code;
            if (row.report[0] == '\0') {
                EXPECT_EQ(lastErrors, "") << row.code;
            } else {
                EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << " lacks " << row.report
                                                                          << "\n" << lastErrors;
            }
        }
    }

    // load(): the factory singleton with "pose" and the dancers' atlas; build(name): a display of
    // that armature, in the clock; boxer, arm, body, hit, ring, poly: the first one's parts.
    static constexpr const char* kWorld = R"(
var db = dragonBones, factory = null, data = null, atlas = null;
var display, boxer, arm, root, body, hit, ring, poly;
function build(name) {
    var d = factory.buildArmatureDisplay(name, 'pose', '', 'dancers');
    factory.add(d.armature());
    return d;
}
function slotNamed(armature, name) {
    return armature.getSlots().filter(function (s) { return s.getName() === name; })[0];
}
function load() {
    factory = db.KRFactory.getInstance();
    data = factory.parseDragonBonesData(POSE);
    atlas = factory.parseTextureAtlasData(TEX, page);
    display = build('boxer');
    boxer = display.armature();
    root = boxer.getBones()[0]; arm = boxer.getBones()[1];
    body = slotNamed(boxer, 'body'); hit = slotNamed(boxer, 'hit');
    ring = slotNamed(boxer, 'ring'); poly = slotNamed(boxer, 'poly');
}
// Assigns each value to obj[key] in turn and reads it back (a refused one keeps the last).
function roundTrips(obj, key, values) {
    return values.map(function (v) { obj[key] = v; return obj[key]; });
}
// Calls setter then getter with each value.
function setGet(obj, set, get, values) {
    return values.map(function (v) { obj[set](v); return obj[get](); });
}
)";
};

// The members and parents of each class are the registration table's (jsb_korrin_dragonbones_test);
// the runtime's objects take the class of their dynamic type.
TEST_F(DragonBonesPoseTest, runtime_objects_take_the_class_of_their_dynamic_type)
{
    // Slots have no TransformObject functions (their class has no parent); engine slots have every
    // Slot function; bones have both their own and TransformObject's.
    EXPECT_EQ(run("[typeof body.getGlobal, body instanceof db.KRSlot, typeof body._setZorder, typeof arm.getGlobal,"
                  " arm instanceof db.TransformObject, arm instanceof db.BaseObject, hit.getBoundingBoxData().constructor.name,"
                  " ring.getBoundingBoxData().constructor.name, poly.getBoundingBoxData().constructor.name]"),
              "[\"undefined\",true,\"function\",\"function\",true,true,\"RectangleBoundingBoxData\","
              "\"EllipseBoundingBoxData\",\"PolygonBoundingBoxData\"]");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(DragonBonesPoseTest, transforms_and_matrices_are_live_views_with_float_conversions)
{
    run("var g = arm.getGlobal(), m = arm.getGlobalTransformMatrix(), o = arm.getOffset(), t = arm.getBoneData().getTransfrom();");
    ASSERT_EQ(lastErrors, "");
    expectRows({
        {"[g === arm.getGlobal(), m === arm.getGlobalTransformMatrix(), o === arm.getOffset(), g !== o,"
         " t === arm.getBoneData().getTransfrom(), arm.getOrigin() === t, g instanceof db.Transform, m instanceof db.Matrix]",
         "[true,true,true,true,true,true,true,true]", ""},
        // Floats: the nearest 32-bit value, infinities kept; texts, NaN, booleans refused.
        {"roundTrips(m, 'tx', [1.5, 0.1, -Infinity])", "[1.5,0.10000000149011612,null]", ""},
        {"m.tx = 3; var a0 = m.a; m.a = '2'; [m.a === a0, m.tx]", "[true,3]", "js_korrin_dragonbones_Matrix_set_a : Error processing new value"},
        {"m.b = 0.25; m.b = NaN; m.b", "0.25", "js_korrin_dragonbones_Matrix_set_b : Error processing new value"},
        {"m.c = 0.5; m.c = true; m.c", "0.5", "js_korrin_dragonbones_Matrix_set_c : Error processing new value"},
        {"roundTrips(m, 'd', [2, -0.1])", "[2,-0.10000000149011612]", ""},
        {"roundTrips(o, 'scaleX', [2, 0.1])", "[2,0.10000000149011612]", ""},
        {"o.scaleX = '2'; o.scaleX", "0.10000000149011612", "js_korrin_dragonbones_Transform_set_scaleX : Error processing new value"},
        {"o.scaleX = 1; ['x', 'y', 'skew', 'rotation', 'scaleX', 'scaleY'].map(function (k) { return o[k]; })",
         "[0,0,0,0,1,1]", ""},
        {"[Math.round(t.x), Math.round(t.y), Math.round(t.rotation * 1e4), t.skew, t.scaleX]", "[30,10,5236,0,1]", ""},
        {"db.Matrix.prototype.tx", "undefined", "js_korrin_dragonbones_Matrix_get_tx : Invalid Native Object"},
        {"arm.getArmature(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"arm.getArmature() === boxer", "true", ""},
    });
    // A write reaches the runtime's own members at once.
    run("m.tx = 12.5; g.y = -4; o.x = 2;");
    auto* bone = nativeOf<dragonBones::Bone>("arm");
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->globalTransformMatrix.tx, 12.5f);
    EXPECT_EQ(bone->global.y, -4.0f);
    EXPECT_EQ(bone->offset.x, 2.0f);
    // updateGlobalTransform only re-reads the matrix when the runtime moved it.
    bone->_globalDirty = false;
    EXPECT_EQ(run("arm.updateGlobalTransform(); g.y"), "-4");
    bone->_globalDirty = true;
    EXPECT_EQ(run("arm.updateGlobalTransform(); Math.round(g.x * 100)"), "1250") << "the global follows the matrix's tx";
    // The slot's matrix property and its TransformObject-less class: the same view from both names.
    auto* slot = nativeOf<dragonBones::Slot>("body");
    EXPECT_EQ(run("var sm = body.globalTransformMatrix; sm.ty = 7; [sm === body.globalTransformMatrix, sm.ty]"), "[true,7]");
    EXPECT_EQ(slot->globalTransformMatrix.ty, 7.0f);
    EXPECT_EQ(run("body.getOrigin"), "undefined");
    // normalizeRadian: into (-pi, pi].
    EXPECT_EQ(run("var N = db.Transform.normalizeRadian, PI = Math.fround(Math.PI);"
                  "[N(0), Math.round(N(3 * Math.PI / 2) * 1e5), N(-PI) === PI, N(PI) === PI, Math.round(N(7) * 1e5)]"),
              "[0,-157080,true,true,71681]");
    expectReports("db.Transform.normalizeRadian('1')", {"js_korrin_dragonbones_Transform_normalizeRadian : Error processing arguments"});
    expectReports("db.Transform.normalizeRadian()", {"wrong number of arguments: 0, was expecting 1"});
}

TEST_F(DragonBonesPoseTest, views_of_a_pooled_owner_reach_nothing_and_new_owners_get_new_views)
{
    // Views of the bone, of the slot and of the bone data: all go when the armature goes back to
    // the pool; the data's transform stays while the data does.
    run("var g = arm.getGlobal(), m = arm.getGlobalTransformMatrix(), origin = arm.getOrigin(), sm = body.globalTransformMatrix,"
        " t = arm.getBoneData().getTransfrom();"
        "factory.remove(boxer); display.dispose(); factory.update(0);");
    ASSERT_EQ(lastErrors, "");
    for (const char* code : {"g.x", "g.x = 1", "m.tx", "m.tx = 1", "sm.ty"}) {
        run(code);
        EXPECT_NE(lastErrors.find("Invalid Native Object"), std::string::npos) << code << "\n" << lastErrors;
    }
    EXPECT_EQ(run("[t.x, origin === t]"), "[30,true]") << "the bone data is alive";
    // The pool hands the bones and slots out again: their views are new objects.
    EXPECT_EQ(run("var again = build('boxer').armature(); var arm2 = again.getBones()[1];"
                  "[arm2.getGlobal() === g, arm2.getGlobal() instanceof db.Transform, arm2.getGlobalTransformMatrix() === m,"
                  " slotNamed(again, 'body').globalTransformMatrix === sm, arm2.getOrigin() === t]"),
              "[false,true,false,false,true]");
    // The data set goes: the bone data's transform with it.
    run("factory.remove(again); again.getDisplay().dispose(); factory.update(0); factory.removeDragonBonesData('pose', true);"
        "factory.update(0);");
    ASSERT_EQ(lastErrors, "");
    expectReports("t.x", {"js_korrin_dragonbones_Transform_get_x : Invalid Native Object"});
    // Pooled inside the collector: the views are cut at once, their objects go at the end of the frame.
    run("factory.parseDragonBonesData(POSE); var other = build('other').armature(); var bone = other.getBones()[0];"
        "var kept = [bone.getGlobal(), bone.getOffset(), slotNamed(other, 's').globalTransformMatrix];");
    ASSERT_EQ(lastErrors, "");
    auto* armature = nativeOf<dragonBones::Armature>("other");
    ASSERT_NE(armature, nullptr);
    se::ScriptEngine::getInstance()->setGarbageCollecting(true);
    dragonBones::KRFactory::getFactory()->remove(armature);
    armature->returnToPool();
    se::ScriptEngine::getInstance()->setGarbageCollecting(false);
    for (const char* code : {"kept[0].x", "kept[1].scaleX = 2", "kept[2].a"}) {
        run(code);
        EXPECT_NE(lastErrors.find("Invalid Native Object"), std::string::npos) << code << "\n" << lastErrors;
    }
    endFrame();
    EXPECT_EQ(run("var next = build('other').armature().getBones()[0]; next.getGlobal() === kept[0]"), "false");
}

TEST_F(DragonBonesPoseTest, bones_and_bone_data)
{
    expectRows({
        {"[arm.getName(), root.getName(), arm.getParent() === root, root.getParent(), arm.getBoneData().name,"
         " arm.getBoneData() === arm.getBoneData(), arm.getBoneData() instanceof db.BoneData]",
         "[\"arm\",\"root\",true,null,\"arm\",true,true]", ""},
        {"[root.contains(arm), arm.contains(root), arm.contains(arm), arm.contains(null)]", "[true,false,true,false]", ""},
        {"arm.getName(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"arm.contains(body)", "undefined", "js_korrin_dragonbones_Bone_contains : Error processing arguments"},
        // Flags: booleans, numbers truncated, texts and objects by their truth.
        {"setGet(arm, 'setVisible', 'getVisible', ['', {}, 0.5, 1, false, 'x'])", "[false,true,false,true,false,true]", ""},
        {"setGet(arm, 'setOffsetMode', 'getOffsetMode', [2, 1.9, true, -1, 0])", "[2,1,1,-1,0]", ""},
        {"arm.setOffsetMode('3')", "undefined", "js_korrin_dragonbones_Bone_setOffsetMode : Error processing arguments"},
        {"arm.update('3')", "undefined", "js_korrin_dragonbones_Bone_update : Error processing arguments"},
        {"arm.update(-1); arm.updateByConstraint(); arm.invalidUpdate(); 1", "1", ""},
        // init reads both; a bone already built keeps what it has.
        {"arm.init(null, boxer)", "undefined", "js_korrin_dragonbones_Bone_init : Error processing arguments"},
        {"arm.init(root.getBoneData(), null)", "undefined", "js_korrin_dragonbones_Bone_init : Error processing arguments"},
        {"arm.init(boxer, boxer)", "undefined", "js_korrin_dragonbones_Bone_init : Error processing arguments"},
        {"arm.init(root.getBoneData(), boxer); [arm.getName(), boxer.getBones().length]", "[\"arm\",2]", ""},
        {"arm.init(root.getBoneData())", "undefined", "wrong number of arguments: 1, was expecting 2"},
    });
    // Bone data: names, parents (assignments clear with null and keep on a refusal), user data.
    run("var ad = arm.getBoneData(), rd = root.getBoneData();");
    expectRows({
        {"[ad.parent === rd, ad.getParent() === rd, rd.parent, rd.getParent()]", "[true,true,null,null]", ""},
        {"ad.parent = undefined; var a = [ad.parent, ad.getParent()]; ad.setParent(rd); a.concat([ad.parent === rd])",
         "[null,null,true]", ""},
        {"ad.parent = {}; ad.parent === rd", "true", "js_korrin_dragonbones_BoneData_set_parent : Error processing new value"},
        {"ad.setParent(arm); ad.parent === rd", "true", "js_korrin_dragonbones_BoneData_setParent : Error processing arguments"},
        {"roundTrips(rd, 'name', [5, undefined, null, 'root'])", "[\"5\",\"undefined\",\"null\",\"root\"]", ""},
        // User data has no script class: present answers undefined, none null; only null is taken.
        {"[ad.getUserData() === undefined, rd.getUserData() === null]", "[true,true]", ""},
        {"ad.setUserData(rd)", "undefined", "js_korrin_dragonbones_BoneData_setUserData : Error processing arguments"},
        {"ad.getTransfrom(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
    });
    auto* armData = const_cast<dragonBones::BoneData*>(nativeOf<dragonBones::Bone>("arm")->getBoneData());
    EXPECT_NE(armData->userData, nullptr) << "the refused setUserData kept the data's own";
    EXPECT_EQ(run("[ad.getUserData() === undefined, (ad.setUserData(null), ad.getUserData())]"), "[true,null]");
}

TEST_F(DragonBonesPoseTest, slots_and_slot_data)
{
    expectRows({
        {"[body.getName(), body.getSlotData() === body.getSlotData(), body.getSlotData() instanceof db.SlotData,"
         " hit.getParent() === arm, body.getChildArmature(), body.getBoundingBoxData(), body.getVisible()]",
         "[\"body\",true,true,true,null,null,true]", ""},
        {"roundTrips(body, 'displayController', ['a', 5, undefined])", "[\"a\",\"5\",\"undefined\"]", ""},
        {"body.getName(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"body.update('3')", "undefined", "js_korrin_dragonbones_Slot_update : Error processing arguments"},
        // An engine slot shows what its bone shows, whatever it is given.
        {"setGet(body, 'setVisible', 'getVisible', [0.5, {}, '', false])", "[true,true,true,true]", ""},
        {"root.setVisible(false); body.setVisible(0.5); var v = body.getVisible(); root.setVisible(true); body.setVisible(1);"
         " [v, body.getVisible()]", "[false,true]", ""},
        {"body.updateTransformAndMatrix(); body.invalidUpdate(); body._updateColor(); body.update(-1); 1", "1", ""},
        // Display data and display lists have no script class: null only.
        {"body.setRawDisplayDatas(arm)", "undefined", "js_korrin_dragonbones_Slot_setRawDisplayDatas : Error processing arguments"},
        {"body.replaceDisplayData(null)", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"body.replaceDisplayData(arm, 0)", "undefined", "js_korrin_dragonbones_Slot_replaceDisplayData : Error processing arguments"},
        {"body.replaceDisplayData(null, 65536)", "undefined", "js_korrin_dragonbones_Slot_replaceDisplayData : Error processing arguments"},
        {"body.replaceDisplayData(null, 3); 1", "1", ""},
        {"body.setChildArmature(arm)", "undefined", "js_korrin_dragonbones_Slot_setChildArmature : Error processing arguments"},
        // A slot shows another armature, never its own or one that holds it, nor one another slot shows.
        {"body.setChildArmature(boxer)", "undefined", "js_korrin_dragonbones_Slot_setChildArmature : Error processing arguments"},
        {"var o2 = build('other').armature(); factory.remove(o2); body.setChildArmature(o2); body.update(-1);"
         " body.getChildArmature() === o2", "true", ""},
        {"hit.setChildArmature(o2)", "undefined", "js_korrin_dragonbones_Slot_setChildArmature : Error processing arguments"},
        {"slotNamed(o2, 's').setChildArmature(boxer)", "undefined", "js_korrin_dragonbones_Slot_setChildArmature : Error processing arguments"},
        {"slotNamed(o2, 's').setDisplay(boxer, 1)", "undefined", "Convert se::Value to dragonBones::DBKRSprite failed!"},
        {"body.setChildArmature(o2); body.setChildArmature(null); body.update(-1); body.getChildArmature()", "null", ""},
    });
    EXPECT_EQ(nativeOf<dragonBones::Armature>("o2")->getParent(), nullptr) << "the slot let its child armature go";
    auto* slot = nativeOf<dragonBones::Slot>("body");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->_displayDatas.size(), 4u) << "replaceDisplayData grew the list to index 3";
    // The z-order field against _setZorder, which marks the change.
    slot->_zOrderDirty = false;
    EXPECT_EQ(run("body._zOrder = 7; [body._zOrder, body._setZorder(7), body._setZorder(8), body._zOrder]"), "[7,false,true,8]");
    EXPECT_TRUE(slot->_zOrderDirty);
    expectReports("body._zOrder = 'x'", {"js_korrin_dragonbones_Slot_set__zOrder : Error processing new value"});
    // Hit tests: the point records the runtime writes into take only null (no wrapped object may
    // be overwritten); four numbers and four numbers with three nulls are the same call.
    expectRows({
        {"[body.intersectsSegment(-100, 0, 100, 0), body.containsPoint(0, 0)]", "[0,false]", ""},
        // A segment through the box's middle (the slot's origin).
        {"var hm = hit.globalTransformMatrix, sx = hm.tx, sy = hm.ty;"
         " var hits = [hit.intersectsSegment(sx - 100, sy, sx + 100, sy), hit.intersectsSegment(sx - 100, sy, sx + 100, sy, null, undefined, null)];"
         " hits[0] === hits[1] && hits[0] > 0", "true", ""},
        {"hit.intersectsSegment(-100, 10, 100, 10, arm)", "undefined", "js_korrin_dragonbones_Slot_intersectsSegment : Error processing arguments"},
        {"hit.intersectsSegment(-100, 10, 100, 10, null, null, {})", "undefined", "js_korrin_dragonbones_Slot_intersectsSegment : Error processing arguments"},
        {"hit.intersectsSegment(1, 2, 3, 4, null, null, null, null)", "undefined", "wrong number of arguments: 8, was expecting 7"},
        {"hit.intersectsSegment(1, 2, 3)", "undefined", "wrong number of arguments: 3, was expecting 7"},
        {"hit.containsPoint(1)", "undefined", "wrong number of arguments: 1, was expecting 2"},
    });
    EXPECT_EQ(run("var g = arm.getGlobal(), x0 = g.x, y0 = g.y; hit.intersectsSegment(sx - 100, sy, sx + 100, sy, g, g, g);"
                  " [g.x === x0, g.y === y0]"),
              "[true,true]")
        << "a wrapped transform is not written as a point";
    // Slot data: names, blend modes, parents (a slot data keeps a bone), colours and user data.
    run("var sd = body.getSlotData(), rd = root.getBoneData();");
    expectRows({
        {"[sd.name, sd.parent === rd, sd.getParent() === rd, sd.getBlendMode(), typeof sd.getColor(), sd.getUserData()]",
         "[\"body\",true,true,0,\"undefined\",null]", ""},
        {"setGet(sd, 'setBlendMode', 'getBlendMode', [12, -3, 2.7, true, 0])", "[12,-3,2,1,0]", ""},
        {"sd.setBlendMode('1')", "undefined", "js_korrin_dragonbones_SlotData_setBlendMode : Error processing arguments"},
        {"sd.parent = {}; sd.parent === rd", "true", "js_korrin_dragonbones_SlotData_set_parent : Error processing new value"},
        {"sd.setParent(arm)", "undefined", "js_korrin_dragonbones_SlotData_setParent : Error processing arguments"},
        // Without a bone (or with another armature's) the slot is left out of armatures built later.
        {"sd.parent = null; var a = [sd.parent, sd.getParent()]; var lone = build('boxer').armature(); sd.setParent(rd);"
         " a.concat([slotNamed(lone, 'body'), lone.getSlots().length, sd.parent === rd])", "[null,null,null,3,true]", ""},
        {"sd.setParent(arm.getBoneData()); var p = sd.getParent() === arm.getBoneData(); sd.parent = rd; [p, sd.parent === rd]",
         "[true,true]", ""},
        // A slot data given the bone of another armature: armatures built from it leave the slot out.
        {"var elsewhere = factory.getArmatureData('other', 'pose').bones.root; elsewhere.name = 'elsewhere';"
         " sd.parent = elsewhere; var built = build('boxer').armature(); sd.parent = rd; elsewhere.name = 'root';"
         " [slotNamed(built, 'body'), built.getSlots().length, boxer.getSlots().length]", "[null,3,4]", ""},
        {"sd.setColor(null)", "undefined", "js_korrin_dragonbones_SlotData_setColor : Error processing arguments"},
        {"sd.setUserData({})", "undefined", "js_korrin_dragonbones_SlotData_setUserData : Error processing arguments"},
        {"sd.setUserData(null); [typeof db.SlotData.createColor(), typeof db.SlotData.getDefaultColor()]",
         "[\"undefined\",\"undefined\"]", ""},
        {"db.SlotData.createColor(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"db.SlotData.getDefaultColor(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
    });
}


TEST_F(DragonBonesPoseTest, bounding_boxes_from_data_and_made_by_script)
{
    run("var rect = hit.getBoundingBoxData(), oval = ring.getBoundingBoxData(), tri = poly.getBoundingBoxData();");
    expectRows({
        {"[rect.getType(), oval.getType(), tri.getType(), rect.width, rect.height, rect.color, tri.getVertices()]",
         "[0,1,2,40,20,255,[0,0,10,0,0,10]]", ""},
        {"[rect === hit.getBoundingBoxData(), tri.getVertices() !== tri.getVertices(), rect instanceof db.BoundingBoxData]",
         "[true,true,true]", ""},
        // The colour is unsigned 32-bit both ways; sizes are floats.
        {"roundTrips(rect, 'color', [4294967295, 2147483648, -1, 7.9])", "[4294967295,2147483648,4294967295,7]", ""},
        {"roundTrips(rect, 'width', [0.1, 40])", "[0.10000000149011612,40]", ""},
        {"rect.height = 'x'; rect.height", "20", "js_korrin_dragonbones_BoundingBoxData_set_height : Error processing new value"},
        {"setGet(tri, 'setType', 'getType', [1, 2])", "[1,2]", ""},
        {"tri.setType('0')", "undefined", "js_korrin_dragonbones_BoundingBoxData_setType : Error processing arguments"},
        {"[rect.containsPoint(0, 0), rect.containsPoint(30, 0), oval.containsPoint(0, 0), oval.containsPoint(0, 6)]",
         "[true,false,true,false]", ""},
        {"[rect.intersectsSegment(-100, 0, 100, 0), rect.intersectsSegment(-100, 0, 100, 0, null, null, null),"
         " rect.intersectsSegment(-100, 50, 100, 50)]", "[3,3,0]", ""},
        {"rect.intersectsSegment(-100, 0, 100, 0, null, {})", "undefined",
         "js_korrin_dragonbones_BoundingBoxData_intersectsSegment : Error processing arguments"},
        {"rect.intersectsSegment(1, 2, 3, 4, 5, 6, 7, 8)", "undefined", "wrong number of arguments: 8, was expecting 7"},
        {"rect.getVertices", "undefined", ""},
        // Statics: the pools' type indexes, the shapes' segment tests with optional points.
        {"var E = db.EllipseBoundingBoxData, R = db.RectangleBoundingBoxData, P = db.PolygonBoundingBoxData;"
         "var ids = [E.getTypeIndex(), R.getTypeIndex(), P.getTypeIndex()];"
         "[ids[0] === E.getTypeIndex(), ids[0] !== ids[1] && ids[1] !== ids[2] && ids[0] !== ids[2], ids.every(function (i) { return i > 0; })]",
         "[true,true,true]", ""},
        {"[R.rectangleIntersectsSegment(-100, 0, 100, 0, -10, -10, 10, 10), E.ellipseIntersectsSegment(-100, 0, 100, 0, 0, 0, 10, 5, null),"
         " P.polygonIntersectsSegment(-100, 5, 100, 5, [0, 0, 10, 0, 10, 10, 0, 10]), P.polygonIntersectsSegment(-100, 50, 100, 50, [0, 0, 10, 0, 0, 10])]",
         "[3,3,2,0]", ""},
        {"E.ellipseIntersectsSegment(1, 2, 3, 4, 5, 6, 7)", "undefined", "wrong number of arguments: 7, was expecting 11"},
        {"R.rectangleIntersectsSegment(1, 2, 3, 4, 5, 6, 7, 8, null, null, null, null)", "undefined", "wrong number of arguments: 12, was expecting 11"},
        {"P.polygonIntersectsSegment(1, 2, 3, 4)", "undefined", "wrong number of arguments: 4, was expecting 8"},
        {"P.polygonIntersectsSegment(1, 2, 3, 4, [0, 'x'])", "undefined", "js_korrin_dragonbones_PolygonBoundingBoxData_polygonIntersectsSegment : Error processing arguments"},
        {"P.polygonIntersectsSegment(1, 2, 3, 4, 5)", "undefined", "Convert parameter to vector of float failed!"},
        {"R.rectangleIntersectsSegment(1, 2, 3, 4, 5, 6, 7, 8, arm)", "undefined", "js_korrin_dragonbones_RectangleBoundingBoxData_rectangleIntersectsSegment : Error processing arguments"},
        // Script-made boxes start cleared and answer with their own shape's test.
        {"var e = new E(), r = new R(), p = new P(1, 2);"
         "[r.getType(), e.getType(), p.getType(), e.color, e.width, e.height, p.x, p.y, p.getVertices(), e instanceof db.BoundingBoxData]",
         "[0,1,2,0,0,0,0,0,[],true]", ""},
        {"e.width = 20; e.height = 10; r.width = 20; r.height = 10; [e.containsPoint(9, 4), r.containsPoint(9, 4), e.intersectsSegment(-100, 0, 100, 0)]",
         "[false,true,3]", ""},
        {"roundTrips(p, 'x', [1.5, 0.1])", "[1.5,0.10000000149011612]", ""},
    });
    // A script-made box belongs to the runtime's live list, not to its script object.
    auto* made = nativeOf<dragonBones::EllipseBoundingBoxData>("e");
    ASSERT_NE(made, nullptr);
    run("e = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_TRUE(dragonBones::BaseObject::isLive(made)) << "collecting its script object leaves the box";
    EXPECT_EQ(run("r.returnToPool(); 1"), "1");
    expectReports("r.getType()", {"js_korrin_dragonbones_BoundingBoxData_getType : Invalid Native Object"});
}

TEST_F(DragonBonesPoseTest, skins_atlases_and_texture_data)
{
    run("var skin = factory.getArmatureData('boxer', 'pose').skins['default']; var red = atlas.getTexture('red');");
    expectRows({
        {"[skin.name, typeof skin.getDisplay('body', 'red'), skin.getDisplay('body', 'blue'), skin.getDisplay('nobody', 'red')]",
         "[\"default\",\"undefined\",null,null]", ""},
        {"skin.getDisplay('body')", "undefined", "wrong number of arguments: 1, was expecting 2"},
        {"skin.addDisplay('body', arm)", "undefined", "js_korrin_dragonbones_SkinData_addDisplay : Error processing arguments"},
        {"skin.addDisplay('extra', null); skin.getDisplay('extra', '')", "null", ""},
        {"roundTrips(skin, 'name', [5, 'default'])", "[\"5\",\"default\"]", ""},
        // Atlases: names, lookups by text, identity, engine texture data.
        {"[atlas.name, red instanceof db.KRTextureData, red === atlas.getTexture('red'), atlas.getTexture('nobody'), atlas.getTexture(5)]",
         "[\"dancers\",true,true,null,null]", ""},
        {"[red.getParent() === atlas, red.getRegion(), red.getFrame(), red.getRegion() !== red.getRegion()]",
         "[true,{\"x\":0,\"y\":0,\"width\":32,\"height\":32},null,true]", ""},
        {"atlas.getTexture()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"var made = atlas.createTexture(); [made instanceof db.KRTextureData, made !== atlas.createTexture(), made.getParent(),"
         " atlas.getTexture('') === null]", "[true,true,null,true]", ""},
        {"atlas.addTexture(null)", "undefined", "js_korrin_dragonbones_TextureAtlasData_addTexture : Error processing arguments"},
        {"atlas.addTexture(arm)", "undefined", "js_korrin_dragonbones_TextureAtlasData_addTexture : Error processing arguments"},
        {"atlas.addTexture()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        // Added under its name unless taken; the atlas becomes its parent.
        {"made.setParent(null); atlas.addTexture(made); [made.getParent() === atlas, atlas.getTexture('') === made]", "[true,true]", ""},
        {"var twin = atlas.createTexture(); atlas.addTexture(twin); [twin.getParent(), atlas.getTexture('') === made]", "[null,true]", ""},
        // Frames and rectangles: only null goes in; rectangles come out as copies.
        {"red.setFrame(null); red.setFrame(undefined); red.getFrame()", "null", ""},
        {"red.setFrame({x: 1})", "undefined", "js_korrin_dragonbones_TextureData_setFrame : Error processing arguments"},
        {"db.TextureData.createRectangle()", "{\"x\":0,\"y\":0,\"width\":0,\"height\":0}", ""},
        {"db.TextureData.createRectangle(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"red.setParent(arm)", "undefined", "js_korrin_dragonbones_TextureData_setParent : Error processing arguments"},
        {"roundTrips(atlas, 'name', [7, 'dancers'])", "[\"7\",\"dancers\"]", ""},
    });
    // A texture data another live atlas holds is refused: both would give it back to the pool.
    run("var second = factory.parseTextureAtlasData(TEX.replace('\"dancers\"', '\"second\"'), page);"
        "var green = second.getTexture('green');");
    ASSERT_EQ(lastErrors, "");
    expectRows({
        {"atlas.addTexture(green)", "undefined", "js_korrin_dragonbones_TextureAtlasData_addTexture : Error processing arguments"},
        {"[green.getParent() === second, atlas.getTexture('green') !== green]", "[true,true]", ""},
    });
}

TEST_F(DragonBonesPoseTest, data_sets)
{
    expectRows({
        {"[data.name, data.getArmatureNames(), data.armatureNames, data.getArmature('boxer') === factory.getArmatureData('boxer', 'pose'),"
         " data.getArmature('boxer') === data.getArmature('boxer'), data.getArmature('nobody'), data.getArmature(5)]",
         "[\"pose\",[\"boxer\",\"other\"],[\"boxer\",\"other\"],true,true,null,null]", ""},
        {"var names = data.getArmatureNames(); names.push('x'); [names !== data.getArmatureNames(), data.getArmatureNames().length]",
         "[true,2]", ""},
        {"data.getArmature()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"Array.isArray(data.getFrameIndices())", "true", ""},
        {"[data.getUserData() === undefined, (data.setUserData(null), data.getUserData())]", "[true,null]", ""},
        {"data.setUserData(boxer)", "undefined", "js_korrin_dragonbones_DragonBonesData_setUserData : Error processing arguments"},
        {"data.addArmature(null)", "undefined", "js_korrin_dragonbones_DragonBonesData_addArmature : Error processing arguments"},
        {"data.addArmature(arm)", "undefined", "js_korrin_dragonbones_DragonBonesData_addArmature : Error processing arguments"},
        {"data.addArmature(data.getArmature('boxer')); data.getArmatureNames()", "[\"boxer\",\"other\"]", ""},
        {"roundTrips(data, 'name', [5, 'pose'])", "[\"5\",\"pose\"]", ""},
    });
    // An armature data of another live data set is refused.
    run("var dancers = factory.parseDragonBonesData(" + jsString(korrin::testing::dragonBonesGameFile("dancers_ske.json")) + ");");
    ASSERT_EQ(lastErrors, "");
    expectRows({
        {"data.addArmature(dancers.getArmature('dancer'))", "undefined",
         "js_korrin_dragonbones_DragonBonesData_addArmature : Error processing arguments"},
        {"data.getArmature('dancer')", "null", ""},
    });
    auto* dancers = nativeOf<dragonBones::DragonBonesData>("dancers");
    ASSERT_NE(dancers, nullptr);
    EXPECT_EQ(dancers->getArmature("dancer")->parent, dancers) << "the refused armature kept its data set";
}


TEST_F(DragonBonesPoseTest, event_objects_in_a_listener)
{
    // The frame event of "jab" names a bone and a slot; the listener reads and changes its fields
    // while the event is live.
    run("var seen = null; display.setDBEventCallback(function (e) { if (e.type !== 'frameEvent') return; seen = [];"
        " function step(code) { try { seen.push(code()); } catch (x) { seen.push('threw'); } }"
        " step(function () { return [e.name, e.bone === arm, e.getBone() === arm, e.slot === hit, e.getSlot() === hit,"
        "  e.armature === boxer, e.animationState === e.getAnimationState(), e.getData()]; });"
        " e.bone = body; step(function () { return e.bone === arm; });"
        " e.slot = null; e.animationState = arm; e.armature = undefined;"
        " step(function () { return [e.slot, e.animationState !== null, e.armature, e.getArmature()]; });"
        " e.name = 12; step(function () { return e.name; }); });"
        "display.addDBEventListener('frameEvent', 0); display.getAnimation().play('jab', 1);"
        "for (var i = 0; i < 8; ++i) factory.update(1 / 24);");
    EXPECT_NE(lastErrors.find("js_korrin_dragonbones_EventObject_set_bone : Error processing new value"), std::string::npos)
        << "a slot is not a bone";
    EXPECT_NE(lastErrors.find("js_korrin_dragonbones_EventObject_set_animationState : Error processing new value"),
              std::string::npos)
        << "a bone is not an animation state";
    EXPECT_EQ(run("seen"), "[[\"punch\",true,true,true,true,true,true,null],true,[null,true,null,null],\"12\"]");
    // The event went back to the pool after its dispatch.
    expectReports("display.setDBEventCallback(null); var kept = null;"
                  "display.setDBEventCallback(function (e) { kept = e; }); display.getAnimation().play('jab', 1);"
                  "for (var i = 0; i < 8; ++i) factory.update(1 / 24); kept.name",
                  {"js_korrin_dragonbones_EventObject_get_name : Invalid Native Object"});
    expectReports("db.EventObject.actionDataToInstance(null, kept, boxer)",
                  {"js_korrin_dragonbones_EventObject_actionDataToInstance : Error processing arguments"});
    expectReports("db.EventObject.prototype.getBone.call(arm)", {"js_korrin_dragonbones_EventObject_getBone : Invalid Native Object"});
}

}  // namespace
