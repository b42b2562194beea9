// The pose classes of "spine" from script: bones, bone data, slots and slot data, attachments,
// constraints and their data, timelines and vertex attachments, one table per class over the
// fixture skeletons (figures: regions, meshes, clipping, skins; animated: every timeline kind and
// the three constraint kinds; constraints: points, bounding boxes and paths). Every setter's
// conversion (floats narrowed, integers truncated, booleans by truth, texts by their text form),
// the count and argument messages, list and object identity, and "Invalid Native Object" once the
// runtime freed the object; the faults mended: null targets skipped, null events and copy targets
// refused, a region copy that outlives its source.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/scripting/js-bindings/auto/SpineScriptTestSupport.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"
#include "support/RendererScriptEnv.h"

namespace {

using korrin::testing::jsString;

// Script helpers: each answers the list of what went wrong (empty when all is well).
constexpr const char* kHelpers = R"(
var F01 = 0.10000000149011612;
// Float accessor pairs: 0.1 narrowed to a float; a text, NaN, a boolean and no argument refused.
function floats(o, names) {
  var bad = [];
  names.forEach(function (n) {
    var get = 'get' + n, set = 'set' + n;
    o[set](0.1);
    if (o[get]() !== F01) bad.push(n + ': 0.1 read back as ' + o[get]());
    o[set]('3'); o[set](NaN); o[set](true); o[set](); o[set](1, 2);
    if (o[get]() !== F01) bad.push(n + ': changed by a refused value to ' + o[get]());
    o[set](Infinity);
    if (o[get]() !== Infinity) bad.push(n + ': Infinity read back as ' + o[get]());
    o[set](-2.5);
    if (o[get](1) !== undefined || o[get]() !== -2.5) bad.push(n + ': getter with an argument');
  });
  return bad;
}
// Integer setters (signed): truncated toward zero, booleans 1 and 0, texts refused.
function ints(o, names, getPrefix) {
  var bad = [];
  names.forEach(function (n) {
    var get = (getPrefix || 'get') + n, set = 'set' + n;
    [[3.9, 3], [-3.9, -3], [true, 1], [false, 0], [-1, -1]].forEach(function (c) {
      o[set](c[0]);
      if (o[get]() !== c[1]) bad.push(n + ': ' + c[0] + ' read back as ' + o[get]());
    });
    o[set](5); o[set]('2'); o[set](null); o[set]({});
    if (o[get]() !== 5) bad.push(n + ': changed by a refused value to ' + o[get]());
  });
  return bad;
}
// Unsigned setters (enumerations): as ints, -1 wraps to 4294967295 and any value is stored.
function uints(o, names) {
  var bad = [];
  names.forEach(function (n) {
    var get = 'get' + n, set = 'set' + n;
    [[7, 7], [2.9, 2], [true, 1], [-1, 4294967295], [0, 0]].forEach(function (c) {
      o[set](c[0]);
      if (o[get]() !== c[1]) bad.push(n + ': ' + c[0] + ' read back as ' + o[get]());
    });
    o[set]('2'); o[set]({});
    if (o[get]() !== 0) bad.push(n + ': changed by a refused value to ' + o[get]());
  });
  return bad;
}
// Size setters: numbers only (booleans refused), 32 bits.
function sizes(o, names) {
  var bad = [];
  names.forEach(function (n) {
    var get = 'get' + n, set = 'set' + n;
    [[3.7, 3], [-1, 4294967295], [0, 0], [2, 2]].forEach(function (c) {
      o[set](c[0]);
      if (o[get]() !== c[1]) bad.push(n + ': ' + c[0] + ' read back as ' + o[get]());
    });
    o[set](true); o[set]('3');
    if (o[get]() !== 2) bad.push(n + ': changed by a refused value to ' + o[get]());
  });
  return bad;
}
// Flag setters: any value by its truth.
function flags(o, names, getPrefix, setPrefix) {
  var bad = [];
  names.forEach(function (n) {
    var get = (getPrefix || 'is') + n, set = (setPrefix || 'set') + n;
    [['', false], ['false', true], [0, false], [0.5, false], [1.5, true], [{}, true], [null, false],
     ['0', true], [undefined, false], [true, true]].forEach(function (c) {
      o[set](c[0]);
      if (o[get]() !== c[1]) bad.push(n + ': ' + JSON.stringify(c[0]) + ' read back as ' + o[get]());
    });
  });
  return bad;
}
// Text setters: the text form of any value; a never-set text reads null (checked by callers).
function texts(o, get, set) {
  var bad = [];
  [[null, 'null'], [12, '12'], [undefined, 'undefined'], ['', ''], [0.1, '0.10000000000000001'],
   [true, 'true'], ['left', 'left']].forEach(function (c) {
    o[set](c[0]);
    if (o[get]() !== c[1]) bad.push(set + ': ' + String(c[0]) + ' read back as ' + JSON.stringify(o[get]()));
  });
  return bad;
}
function ids(list) { return list.map(function (o) { return o === null ? null : o.getName ? o.getName() : o.getData().getName(); }); }
function sameElements(a, b) { return a !== b && a.length === b.length && a.every(function (x, i) { return x === b[i]; }); }
)";

// Shared ground for the pose tests. Each test builds skeletons with script calls, reads results as
// the JSON text that run returns, and checks reports in lastErrors. That text belongs to the
// latest run alone: a run full of refusals is followed by one after which lastErrors is expected
// to be empty. A check on reports therefore has to stand before the next run. Values set on an
// object stay for the rest of the test, so the order of the checks matters as well.
class SpinePoseBindingTest : public korrin::testing::SpineScriptTest {
protected:
    // Defines the script globals that the tests start from. The fixture texts go through jsString
    // so that their quotes and line breaks survive inside a script literal. load registers
    // skeleton data under a uuid, and skeletonOf loads first and then makes a renderer from that
    // uuid, because initWithUUID looks the data up by name. Two renderers made from one uuid share
    // the data but have their own poses, so a test that changes data and needs a fresh copy must
    // use another uuid.
    void SetUp() override
    {
        // The base has to come first, since run needs the engine. The texture image in the script
        // below holds 16 bytes, four for each of its 2 x 2 pixels, while the page reports 256 x
        // 128 to the atlas code.
        SpineScriptTest::SetUp();
        run(std::string(kHelpers) +
            "var ATLAS = " + jsString(fixture("figures.atlas")) + ";"
            "var FIGURES = " + jsString(fixture("figures.json")) + ";"
            "var ANIMATED = " + jsString(fixture("animated.json")) + ";"
            "var CONSTRAINTS = " + jsString(fixture("constraints.json")) + ";"
            "function pageTexture() {"
            "  var texture = new gfx.Texture2D();"
            "  texture.init(device, {width: 2, height: 2, glInternalFormat: 6408, glFormat: 6408, glType: 5121,"
            "    minFilter: 0, magFilter: 0, mipFilter: -1, images: [new Uint8Array(16).fill(255)]});"
            "  var made = new middleware.Texture2D(); made.setPixelsWide(256); made.setPixelsHigh(128);"
            "  made.setRealTextureIndex(1); made.setNativeTexture(texture); return made;"
            "}"
            "var page = pageTexture();"
            "function load(uuid, json) { return spine.initSkeletonData(uuid, json, ATLAS, {'figures.png': page}, 1); }"
            "function skeletonOf(uuid, json) { load(uuid, json); var r = new Renderer(); r.initWithUUID(uuid); return r; }");
        // A fatal failure here makes gtest skip the test body, so a broken helper script shows up
        // once as a setup failure and not as a string of odd mismatches.
        ASSERT_EQ(lastErrors, "");
    }
    // Hands a runtime object to the scripts as the global `name` (its one wrapper).
    template <class T>
    void expose(const char* name, T* native)
    {
        // The conversion creates V8 handles outside any script callback, so a handle scope must be
        // open. Setting the global property is what keeps the wrapper reachable after the scope
        // closes. The ASSERT below leaves just this helper on failure; the calling test goes on
        // and would then fail in the script that uses the name.
        v8::HandleScope inner(engine->getIsolate());
        se::Value value;
        ASSERT_TRUE(se::Converter<T*>::toValue(native, &value));
        engine->getGlobalObject()->setProperty(name, value);
    }
    // Takes the name of a script global that holds a renderer, unlike the script function of the
    // same name, which takes a uuid and a JSON text. The skeleton belongs to that renderer, so the
    // pointer is good for as long as the script variable keeps the renderer alive. The answer is
    // null when the global has no native renderer behind it.
    spine::Skeleton* skeletonOf(const char* renderer)
    {
        // nativeOf may give null, for instance for a global that holds something else; the check
        // on the next line passes that on as a null skeleton.
        auto* r = nativeOf<spine::SkeletonRenderer>(renderer);
        return r != nullptr ? r->getSkeleton() : nullptr;
    }
    // Counts reports in the latest run. Tests use it where presence is not enough: three refused
    // calls must give exactly three reports, so neither a silent refusal nor a doubled message
    // slips through.
    size_t countOf(const std::string& text) const
    {
        size_t count = 0;
        // The search resumes one character after the last hit, so overlapping hits count too: "aa"
        // is found twice in "aaa". The report texts used here do not overlap themselves, so each
        // report counts once.
        for (size_t at = lastErrors.find(text); at != std::string::npos; at = lastErrors.find(text, at + 1)) ++count;
        return count;
    }
    // Each name's report with the reason.
    void expectReportsFor(const char* cls, const std::vector<const char*>& names, const char* reason)
    {
        // For class BoneData, name setLength and reason "Error processing arguments" the text
        // sought is "js_korrin_spine_BoneData_setLength : Error processing arguments". Presence
        // alone is checked, so a name reported several times passes as well; use countOf for exact
        // numbers.
        for (const char* name : names) {
            const std::string report = std::string("js_korrin_spine_") + cls + "_" + name + " : " + reason;
            EXPECT_NE(lastErrors.find(report), std::string::npos) << report;
        }
    }
};

// Runs the float helper over the bone's accessors and then counts the reports, which ties every
// refused call to one message. The identity checks after it rely on one native object having one
// wrapper: comparing with === fails as soon as a getter makes a second wrapper for the same bone.
TEST_F(SpinePoseBindingTest, bone_accessors_convert_as_the_runtime_stores)
{
    run("var r = skeletonOf('b', FIGURES); var hip = r.findBone('hip'), root = r.findBone('root');");
    // Each entry serves as the ending of both a getter and a setter, so a name belongs here only
    // if both exist and both work on floats. There are 20 entries, and the counts below scale with
    // the list.
    const std::vector<const char*> floatsOfBone = {"X", "Y", "Rotation", "ScaleX", "ScaleY", "ShearX", "ShearY", "AX",
                                                   "AY", "AppliedRotation", "AScaleX", "AScaleY", "AShearX",
                                                   "AShearY", "A", "B", "C", "D", "WorldX", "WorldY"};
    // The loop leaves a comma after the last name, as in ['X','Y',]. Script array literals ignore
    // one trailing comma, so no empty entry reaches the helper.
    std::string names = "[";
    for (const char* n : floatsOfBone) names += std::string("'") + n + "',";
    // An empty list means that no accessor misbehaved. A failure prints the helper's own messages
    // in the comparison, with the accessor's name and the value that was read back.
    EXPECT_EQ(run("floats(hip, " + names + "])"), "[]");
    std::vector<const char*> setters;
    for (const char* n : floatsOfBone) setters.push_back(n);
    std::vector<std::string> setterNames;
    for (const char* n : floatsOfBone) setterNames.push_back(std::string("set") + n);
    for (const std::string& n : setterNames) {
        EXPECT_NE(lastErrors.find("js_korrin_spine_Bone_" + n + " : Error processing arguments"), std::string::npos) << n;
    }
    // The helper passes '3', NaN and true once to each setter, so 20 names give 60 reports.
    // Infinity is not among them: it is a valid float here and must be stored.
    EXPECT_EQ(countOf("Error processing arguments"), 3 * floatsOfBone.size()) << "text, NaN and boolean";
    // The calls o[set]() and o[set](1, 2) give one count report per name each, and the getter
    // called with one argument gives the third kind. The expected number is part of the text,
    // which keeps a setter's message from being counted as a getter's.
    EXPECT_EQ(countOf("wrong number of arguments: 0, was expecting 1"), floatsOfBone.size());
    EXPECT_EQ(countOf("wrong number of arguments: 2, was expecting 1"), floatsOfBone.size());
    EXPECT_EQ(countOf("wrong number of arguments: 1, was expecting 0"), floatsOfBone.size());

    // Numbers do not follow script truth in these setters: the helper's table expects 0.5 to read
    // back false and 1.5 true, while the text 'false' is true because it is not empty.
    EXPECT_EQ(run("flags(hip, ['Active', 'AppliedValid'])"), "[]");
    // sameElements wants two different arrays holding the same objects, so a caller may change the
    // list it got without touching the bone. A bone without children gives an empty list, while a
    // bone without a parent gives null.
    EXPECT_EQ(run("[root.getParent(), hip.getParent() === root, hip.getData() === hip.getData(),"
                  " hip.getData() instanceof spine.BoneData, hip.getSkeleton() === r.getSkeleton(),"
                  " hip.getSkeleton() instanceof spine.Skeleton, r.findBone('hat').getChildren(),"
                  " sameElements(root.getChildren(), root.getChildren()), root.getChildren()[0].getParent() === root,"
                  " ids(root.getChildren())]"),
              "[null,true,true,true,true,true,[],true,true,[\"hip\"]]");
    EXPECT_EQ(lastErrors, "");
    // The y-down flag is the class's: false until set (negates every skeleton's vertical scale).
    EXPECT_EQ(run("var was = spine.Bone.isYDown(); spine.Bone.setYDown(1); var now = spine.Bone.isYDown();"
                  "spine.Bone.setYDown(false); [was, now, spine.Bone.isYDown(), typeof hip.isYDown]"),
              "[false,true,false,\"undefined\"]");
    // The script above has put the flag back to false. It is state of the class and not of a
    // skeleton, so a value left behind would change what later skeletons compute.
    expectReports("spine.Bone.setYDown()", {"wrong number of arguments: 0, was expecting 1"});
    expectReports("hip.getX(1)", {"wrong number of arguments: 1, was expecting 0",
                                  "[ERROR] Failed to invoke js_korrin_spine_Bone_getX"});
    expectReports("hip.rotateWorld('a')", {"js_korrin_spine_Bone_rotateWorld : Error processing arguments"});
    // A slot as the receiver of a bone method is refused with the same message as a freed object.
    // The binding must notice the wrong class before it reads the native memory as a bone.
    expectReports("spine.Bone.prototype.getX.call(r.findSlot('back'))",
                  {"js_korrin_spine_Bone_getX : Invalid Native Object"});
}

// Compares the two forms of updateWorldTransform. With position 0, rotation 0, scale 1 and shear 0
// the local matrix is the identity, so hip must land on its parent root: the same world position
// and the same A. The two bad calls that follow must leave that state as it is, which the last
// comparison with root checks.
TEST_F(SpinePoseBindingTest, bone_world_transforms_and_their_forms)
{
    // The setup pose and one full update give known world values first. Without them, comparing
    // the bone before and after its own update would start from values that were not computed yet.
    run("var r = skeletonOf('w', FIGURES); var hip = r.findBone('hip'), torso = r.findBone('torso');"
        "r.setToSetupPose(); r.updateWorldTransform();");
    // Without arguments the bone's own local values; with seven the given ones; a bad count or
    // argument gives the overload message and leaves the world transform alone.
    EXPECT_EQ(run("var own = [hip.getWorldX(), hip.getWorldY(), hip.getA()]; hip.updateWorldTransform();"
                  "var again = [hip.getWorldX(), hip.getWorldY(), hip.getA()];"
                  "hip.updateWorldTransform(0, 0, 0, 1, 1, 0, 0);"
                  "var root = r.findBone('root'); var given = [hip.getWorldX() === root.getWorldX(), hip.getA() === root.getA()];"
                  "hip.updateWorldTransform(3, 4); hip.updateWorldTransform(1, 2, 3, 'four', 5, 6, 7);"
                  "[JSON.stringify(own) === JSON.stringify(again), given, hip.getA() === root.getA()]"),
              "[true,[true,true],true]");
    // The line break right after the number is part of the check. An overloaded method has no
    // single expected count, so its message ends there, without "was expecting".
    EXPECT_NE(lastErrors.find("wrong number of arguments: 2\n"), std::string::npos) << lastErrors;
    // Seven arguments are a valid count, but 'four' is no number, so no overload accepts the call.
    // It is reported as a count all the same, and the next check makes sure that no conversion
    // message comes with it.
    EXPECT_NE(lastErrors.find("wrong number of arguments: 7\n"), std::string::npos) << lastErrors;
    EXPECT_EQ(countOf("Error processing arguments"), 0u) << lastErrors;
    // update works the world values out again from the local ones, so the 90 set on hip shows up
    // in its world rotation. The result holds while root adds no rotation of its own. It is
    // rounded because it comes back from the matrix through float trigonometry.
    EXPECT_EQ(run("hip.setRotation(90); hip.update(); [Math.round(hip.getWorldRotationX()), hip.getWorldScaleX() > 0,"
                  " typeof hip.getWorldToLocalRotationX(), typeof hip.getWorldToLocalRotationY()]"),
              "[90,true,\"number\",\"number\"]");
    // hip still has the local rotation of 90 set above, so equality with the bone data shows that
    // setToSetupPose really copied the value back. rotateWorld before it turns the world matrix.
    EXPECT_EQ(run("hip.rotateWorld(30); hip.setToSetupPose(); hip.getRotation() === hip.getData().getRotation()"), "true");
}

TEST_F(SpinePoseBindingTest, bone_data_accessors)
{
    run("var r = skeletonOf('d', FIGURES); var hipData = r.findBone('hip').getData(), rootData = r.findBone('root').getData();");
    EXPECT_EQ(run("floats(hipData, ['Length', 'X', 'Y', 'Rotation', 'ScaleX', 'ScaleY', 'ShearX', 'ShearY'])"), "[]");
    // The first and the last name of the list stand for the rest here; the helper has already
    // checked that refused values change nothing on any of the eight.
    expectReportsFor("BoneData", {"setLength", "setShearY"}, "Error processing arguments");
    // An enumeration is stored without a range check: 7 reads back as 7, and -1 as 4294967295, its
    // 32-bit unsigned form. The helper's last accepted value is 0, so the data is left with a mode
    // in range.
    EXPECT_EQ(run("uints(hipData, ['TransformMode'])"), "[]");
    EXPECT_NE(lastErrors.find("js_korrin_spine_BoneData_setTransformMode : Error processing arguments"), std::string::npos);
    EXPECT_EQ(run("flags(hipData, ['SkinRequired'])"), "[]");
    // A root's data has no parent and answers null. hip has index 1 and root index 0, the order in
    // which a parent stands before its children.
    EXPECT_EQ(run("[rootData.getIndex(), hipData.getIndex(), hipData.getName(), rootData.getParent(),"
                  " hipData.getParent() === rootData, hipData.getParent() === hipData.getParent()]"),
              "[0,1,\"hip\",null,true,true]");
    EXPECT_EQ(lastErrors, "");
    // The transform modes as the reader numbers them.
    run("var c = skeletonOf('chains', " + jsString(fixture("chains.json")) + ");");
    // The fixture has one bone for each mode, c0 to c4 for 0 to 4, so a reader or an enumeration
    // that changes its numbering shows up as a changed list.
    EXPECT_EQ(run("['c0', 'c1', 'c2', 'c3', 'c4'].map(function (n) { return c.findBone(n).getData().getTransformMode(); })"),
              "[0,1,2,3,4]");
    expectReports("hipData.getName(1)", {"wrong number of arguments: 1, was expecting 0"});
}

// Works on one slot with a setup attachment and one without. The order counts: attachment changes
// are checked while the slot data is still as loaded, and the data setters come last because a
// later setup pose would take its values from them.
TEST_F(SpinePoseBindingTest, slot_and_slot_data_accessors)
{
    // body is kept before anything changes, both to put it back between steps and to check by
    // identity that the setup pose finds the very same attachment again.
    run("var r = skeletonOf('s', FIGURES); var back = r.findSlot('back'), head = r.findSlot('headSlot'),"
        " empty = r.findSlot('emptySlot'), body = back.getAttachment();");
    EXPECT_EQ(run("[back.getBone() === r.findBone(back.getData().getBoneData().getName()), back.getData() === back.getData(),"
                  " back.getSkeleton() === r.getSkeleton(), body instanceof spine.RegionAttachment, empty.getAttachment(),"
                  " back.hasDarkColor(), sameElements(back.getDeform(), back.getDeform()), back.getDeform().length]"),
              "[true,true,true,true,null,false,true,0]");
    // An attachment change restarts the attachment time and empties the deform values; the same
    // attachment again changes nothing.
    EXPECT_EQ(run("back.setAttachmentTime(2.5); var t1 = back.getAttachmentTime(); back.setAttachment(body);"
                  "var t2 = back.getAttachmentTime(); back.setAttachment(head.getAttachment());"
                  "[t1, t2, back.getAttachmentTime(), back.getAttachment() === head.getAttachment()]"),
              "[2.5,2.5,0,true]");
    // null and undefined both clear the slot. An empty object, a number and a bone are refused,
    // and a refused value must not count as null: the slot still shows body after all three.
    EXPECT_EQ(run("back.setAttachment(null); var a = back.getAttachment(); back.setAttachment(body);"
                  "back.setAttachment(undefined); var b = back.getAttachment(); back.setAttachment(body);"
                  "back.setAttachment({}); back.setAttachment(3); back.setAttachment(r.findBone('hip'));"
                  "[a, b, back.getAttachment() === body]"),
              "[null,null,true]");
    // One report for each of the three refused values. The accepted null and undefined must add
    // none, so a higher count would mean that clearing the slot is reported as an error.
    EXPECT_EQ(countOf("js_korrin_spine_Slot_setAttachment : Error processing arguments"), 3u) << lastErrors;
    EXPECT_EQ(run("back.setAttachment(null); back.setToSetupPose(); back.getAttachment() === body"), "true")
        << "the setup pose brings back the setup attachment";
    expectReports("back.getBone(1)", {"wrong number of arguments: 1, was expecting 0"});
    expectReports("back.setAttachmentTime()", {"wrong number of arguments: 0, was expecting 1"});
    expectReports("back.setAttachmentTime('x')", {"js_korrin_spine_Slot_setAttachmentTime : Error processing arguments"});

    run("var data = back.getData(), emptyData = empty.getData();");
    // These are the values as loaded, so the check has to stand before the setters below. A slot
    // with no setup attachment gives null for the name, not an empty text.
    EXPECT_EQ(run("[data.getIndex(), data.getName(), data.getAttachmentName(), emptyData.getAttachmentName(),"
                  " data.getBlendMode(), r.findSlot('tailSlot').getData().getBlendMode(),"
                  " data.getBoneData() === back.getBone().getData(), data.hasDarkColor()]"),
              "[0,\"back\",\"body\",null,2,1,true,false]");
    // Passing null stores the four-letter text "null", so this setter cannot bring back the null
    // of a name that was never set. Numbers are written with 17 digits: 0.1 becomes
    // 0.10000000000000001. The last text stored is 'left'.
    EXPECT_EQ(run("texts(emptyData, 'getAttachmentName', 'setAttachmentName')"), "[]");
    EXPECT_EQ(run("uints(data, ['BlendMode'])"), "[]");
    EXPECT_NE(lastErrors.find("js_korrin_spine_SlotData_setBlendMode : Error processing arguments"), std::string::npos);
    // The prefixes turn the name into hasDarkColor and setHasDarkColor. The helper ends with true,
    // so the data has its dark colour flag on from here.
    EXPECT_EQ(run("flags(data, ['DarkColor'], 'has', 'setHas')"), "[]");
    // A setup attachment name the skin lacks leaves the slot empty at the setup pose.
    EXPECT_EQ(run("emptyData.setAttachmentName('nothing'); empty.setToSetupPose(); empty.getAttachment()"), "null");
}

// Follows reference counts, copies and fields across five attachment classes. Copies come back as
// the receiver's own class even when called through the base prototype, and a change to a copy
// leaves the source alone: t2 gets x = 9 while tip keeps 4.
TEST_F(SpinePoseBindingTest, attachments_copy_count_and_their_fields)
{
    run("var r = skeletonOf('a', FIGURES); var c = skeletonOf('c', CONSTRAINTS);"
        "var body = r.findSlot('back').getAttachment(), clip = r.findSlot('clip').getAttachment(),"
        " tip = c.findSlot('pointSlot').getAttachment(), box = c.findSlot('boxSlot').getAttachment(),"
        " loop = c.findSlot('loopSlot').getAttachment();");
    // body has a count of 1 although the skin holds it and a slot shows it, so being shown does
    // not raise the count. A point is an attachment without vertices, hence the false in the list.
    EXPECT_EQ(run("[body.getName(), body.getRefCount(), clip instanceof spine.ClippingAttachment,"
                  " clip instanceof spine.VertexAttachment, tip instanceof spine.PointAttachment,"
                  " tip instanceof spine.VertexAttachment, box instanceof spine.BoundingBoxAttachment,"
                  " loop instanceof spine.PathAttachment]"),
              "[\"body\",1,true,true,true,false,true,true]");
    // The count goes 1, 2, 1: reference takes one and dereference gives it back. The call with an
    // argument is refused before it counts, so the end value stays 1.
    EXPECT_EQ(run("body.reference(); var up = body.getRefCount(); body.dereference(); body.reference(1);"
                  "[up, body.getRefCount()]"),
              "[2,1]");
    EXPECT_NE(lastErrors.find("js_korrin_spine_Attachment_reference"), std::string::npos);
    EXPECT_NE(lastErrors.find("wrong number of arguments: 1, was expecting 0"), std::string::npos);
    // Copies are new objects of the receiver's class with its values, held by nobody.
    EXPECT_EQ(run("tip.setX(4); tip.setRotation(30); var t2 = tip.copy(); t2.setX(9);"
                  "var viaBase = spine.Attachment.prototype.copy.call(loop);"
                  "var copies = [body.copy(), clip.copy(), box.copy(), t2, viaBase];"
                  "[copies.map(function (a) { return a.constructor.name; }), t2 === tip, t2.getName(), tip.getX(),"
                  " t2.getY() === tip.getY(), t2.getRotation(), t2.getRefCount(),"
                  " JSON.stringify(viaBase.getLengths()) === JSON.stringify(loop.getLengths()),"
                  " viaBase.isClosed() === loop.isClosed(), clip.copy().getEndSlot() === clip.getEndSlot()]"),
              "[[\"RegionAttachment\",\"ClippingAttachment\",\"BoundingBoxAttachment\",\"PointAttachment\","
              "\"PathAttachment\"],false,\"tip\",4,true,30,0,true,true,true]");
    // A reference the scripts never took is not theirs to give back.
    EXPECT_EQ(run("t2.dereference(); [t2.getRefCount(), t2.getName()]"), "[0,\"tip\"]");
    // A new copy has a count of 0, and the scripts took no reference on it. The binding must
    // refuse the call and not lower the count, or the copy would be freed while its script object
    // is still in use; its name is read afterwards to show that it is there.
    EXPECT_NE(lastErrors.find("js_korrin_spine_Attachment_dereference : the scripts hold no reference on the "
                              "attachment"), std::string::npos) << lastErrors;
    // From here tip no longer has the values used above, since the helper leaves each field at
    // -2.5. That is why the copies are compared first.
    EXPECT_EQ(run("floats(tip, ['X', 'Y', 'Rotation'])"), "[]");
    EXPECT_EQ(run("flags(loop, ['Closed', 'ConstantSpeed'])"), "[]");
    EXPECT_EQ(run("[sameElements(loop.getLengths(), loop.getLengths()), loop.getLengths().length > 0]"), "[true,true]");
    // The end slot: a slot data or none.
    EXPECT_EQ(run("var end = r.findSlot('armSlot').getData(); var was = clip.getEndSlot(); clip.setEndSlot(end);"
                  "var now = clip.getEndSlot(); clip.setEndSlot({}); clip.setEndSlot(r.findSlot('back'));"
                  "var kept = clip.getEndSlot(); clip.setEndSlot(null); [now === end, kept === end, clip.getEndSlot()]"),
              "[true,true,null]");
    // Two refusals: the plain object, and the slot itself. The end slot is a slot's data, so the
    // slot that uses that data is the wrong class and must not be converted silently.
    EXPECT_EQ(countOf("js_korrin_spine_ClippingAttachment_setEndSlot : Error processing arguments"), 2u) << lastErrors;
}

TEST_F(SpinePoseBindingTest, attachments_a_script_makes_a_skin_let_go_of_stay_while_slots_show_them)
{
    // Each case takes the back slot's attachment away from the skin (or a reference from it)
    // while the slot still shows it, then draws: the attachment must still be there (a freed one
    // loses its script object and is read freed by the draw).
    struct Case {
        const char* name;
        // Runs with four globals in place: r and its default skin, body as shown by the back slot,
        // and other, a second skeleton whose skin has its own attachments.
        const char* script;
        const char* reports;
    };
    // The two skeletons are loaded from the same text under different uuids, so their skins have
    // entries with the same slot and name but different objects. That makes addSkin and copySkin
    // replace body and not just set it again. The last two cases check that giving back a
    // reference does not upset the count on which the skin and the slot rely.
    const Case cases[] = {
        {"removed from its skin", "skin.removeAttachment(0, 'body');", ""},
        {"replaced in its skin", "skin.setAttachment(0, 'body', r.findSlot('headSlot').getAttachment());", ""},
        {"replaced by another skin's", "skin.addSkin(other.getSkeleton().getData().getDefaultSkin());", ""},
        {"replaced by copies", "skin.copySkin(other.getSkeleton().getData().getDefaultSkin());", ""},
        {"dereferenced without a reference of the scripts",
         "body.dereference(); skin.removeAttachment(0, 'body');",
         "js_korrin_spine_Attachment_dereference : the scripts hold no reference on the attachment"},
        {"referenced, dereferenced, then removed", "body.reference(); body.dereference(); skin.removeAttachment(0, 'body');",
         ""},
    };
    // Gives every case its own uuids, other0 and skin0, then other1 and skin1. The skin belongs to
    // the shared data, so with one uuid the first case's removal would leave the next ones without
    // body.
    int world = 0;
    for (const Case& c : cases) {
        const std::string uuid = std::to_string(world++);
        run("var other = skeletonOf('other" + uuid + "', FIGURES); var r = skeletonOf('skin" + uuid + "', FIGURES);"
            "var body = r.findSlot('back').getAttachment(); var skin = r.getSkeleton().getData().getDefaultSkin();");
        // Stops at once when the skeletons could not be made, because the case's script would then
        // act on names left over from the case before.
        ASSERT_EQ(lastErrors, "") << c.name;
        run(c.script);
        EXPECT_EQ(lastErrors.find(c.reports) != std::string::npos, true) << c.name << ": " << lastErrors;
        // The draw is the real check, as it reads the attachment's native data. The identity and
        // the name are read after it to show that the script object was not cut off from its
        // attachment.
        EXPECT_EQ(run("r.update(0); r.render(0); [r.findSlot('back').getAttachment() === body, body.getName()]"),
                  "[true,\"body\"]") << c.name;
    }
}

// Keeps the region's derived lists apart from its fields. UVs change through setUVs and offsets
// through updateOffset, so setting a width alone must not move a corner until the update is
// called.
TEST_F(SpinePoseBindingTest, region_attachment_fields_uvs_and_offsets)
{
    run("var r = skeletonOf('g', FIGURES); var head = r.findSlot('headSlot').getAttachment();");
    // Four corners with two numbers each make 8 entries in both lists. Every call builds a new
    // array.
    EXPECT_EQ(run("[head.getUVs().length, head.getOffset().length, sameElements(head.getUVs(), head.getUVs()),"
                  " head.getPath()]"),
              "[8,8,true,\"head\"]");
    // With u and v from 0 to 1 the plain corners are (1,1), (0,1), (0,0), (1,0). The turned form
    // has the same corners moved on by one vertex: (1,0), (1,1), (0,1), (0,0). The calls with four
    // arguments and with 'x' are refused whole, so the third list equals the second.
    EXPECT_EQ(run("head.setUVs(0, 0, 1, 1, false); var plain = head.getUVs(); head.setUVs(0, 0, 1, 1, true);"
                  "var turned = head.getUVs(); head.setUVs(0, 0, 1, 1); head.setUVs(0, 0, 'x', 1, false);"
                  "[plain, turned, head.getUVs()]"),
              "[[1,1,0,1,0,0,1,0],[1,0,1,1,0,1,0,0],[1,0,1,1,0,1,0,0]]");
    EXPECT_NE(lastErrors.find("wrong number of arguments: 4, was expecting 5"), std::string::npos);
    EXPECT_NE(lastErrors.find("js_korrin_spine_RegionAttachment_setUVs : Error processing arguments"), std::string::npos);
    // Offsets change only with updateOffset.
    EXPECT_EQ(run("var before = head.getOffset(); head.setWidth(100); var same = head.getOffset();"
                  "head.updateOffset(); [JSON.stringify(before) === JSON.stringify(same),"
                  " JSON.stringify(before) === JSON.stringify(head.getOffset())]"),
              "[true,false]");
    // This must follow the UV and offset checks, because it leaves all thirteen fields at -2.5.
    // The copy test below gains from it: values unlike those of a new region show that the copy
    // really took them over.
    EXPECT_EQ(run("floats(head, ['X', 'Y', 'Rotation', 'ScaleX', 'ScaleY', 'Width', 'Height', 'RegionOffsetX',"
                  " 'RegionOffsetY', 'RegionWidth', 'RegionHeight', 'RegionOriginalWidth', 'RegionOriginalHeight'])"),
              "[]");
    EXPECT_EQ(run("texts(head, 'getPath', 'setPath')"), "[]");
    // The filter lists each getter whose value differs between copy and source, so a field that
    // copy forgets appears by name in front of the expected 0, true and false.
    EXPECT_EQ(run("var copy = head.copy(); ['X', 'Y', 'Rotation', 'Width', 'RegionOriginalHeight', 'Path', 'Name']"
                  ".filter(function (n) { return copy['get' + n]() !== head['get' + n](); }).concat([copy.getRefCount(),"
                  " JSON.stringify(copy.getUVs()) === JSON.stringify(head.getUVs()), copy === head])"),
              "[0,true,false]");
}

// Colours: live views of the colours inside slots, slot data and attachments, one script object
// each, given up with their owner.
TEST_F(SpinePoseBindingTest, colours_live_inside_their_owners)
{
    // Four kinds of colour owner are used: a slot, its data, a region and a mesh. The slot and its
    // data have separate colours, so writing to one must not show in the other until the setup
    // pose copies it over.
    run("var r = skeletonOf('col', FIGURES); var back = r.findSlot('back'), head = r.findSlot('headSlot').getAttachment(),"
        " mesh = r.findSlot('meshSlot').getAttachment(), data = back.getData();");
    // Asking twice must give the same script object, because a colour is a view into its owner and
    // not a value. If each call made a new object, the === checks would fail.
    EXPECT_EQ(run("[back.getColor() === back.getColor(), back.getColor() instanceof spine.Color,"
                  " back.getDarkColor() === back.getDarkColor(), back.getDarkColor() !== back.getColor(),"
                  " data.getColor() !== back.getColor(), data.getDarkColor() === data.getDarkColor(),"
                  " head.getColor() === head.getColor(), mesh.getColor() === mesh.getColor(),"
                  " [data.getColor().r, data.getColor().a, data.getDarkColor().r, data.getDarkColor().a]]"),
              "[true,true,true,true,true,true,true,true,[0.7529411911964417,1,0,0]]");
    // A channel set through the view is the owner's; the setup pose takes the colour from the
    // data again, and leaves the dark colour.
    EXPECT_EQ(run("back.getColor().r = 0.1; back.getDarkColor().g = 0.25; data.getColor().b = 0.5;"
                  "var set = [back.getColor().r, back.getDarkColor().g]; back.setToSetupPose();"
                  "[set, back.getColor().r, back.getColor().b, back.getDarkColor().g]"),
              "[[0.10000000149011612,0.25],0.7529411911964417,0.5,0.25]");
    // A copied attachment has its own colour object, filled with the source's values: the alpha of
    // 0.5 set just before comes along, but the view is a different one.
    EXPECT_EQ(run("head.getColor().a = 0.5; var copy = head.copy();"
                  "[copy.getColor() !== head.getColor(), copy.getColor().a, mesh.copy().getColor().r === mesh.getColor().r]"),
              "[true,0.5,true]");
    EXPECT_EQ(lastErrors, "");
    expectReports("back.getColor(1)", {"js_korrin_spine_Slot_getColor", "wrong number of arguments: 1, was expecting 0"});
    // The function returns the two colours and nothing else, so the renderer held by s becomes
    // unreachable when it ends. The colours must not keep their owner alive; if they did, the
    // reads below would still succeed.
    run("var held = (function () { var s = skeletonOf('gone', FIGURES);"
        " return {color: s.findSlot('back').getColor(), dark: s.findSlot('back').getDarkColor()}; })();");
    // The owner has to be gone before the checks, so they come after the collections and the end
    // of the frame. The other tests on freed objects use the same sequence.
    collectGarbage();
    collectGarbage();
    endFrame();
    expectReports("held.color.r", {"Invalid Native Object"});
    // Writing is checked as well as reading, since a setter that missed the freed owner would
    // write into released memory.
    expectReports("held.dark.r = 1", {"Invalid Native Object"});
}

// A copy of a region outlives its source: freeing the source (with its skeleton data) must not
// take the copy's renderer data with it. Drawn afterwards (ASan watches the read).
TEST_F(SpinePoseBindingTest, a_region_copy_drawn_after_its_source_was_freed)
{
    // The source and the skeleton that shows the copy come from different uuids, so freeing all of
    // 'src' leaves 'dst' whole. The copy is made first, while its source still exists.
    run("load('src', FIGURES); var a = new Renderer(); a.initWithUUID('src');"
        "var copy = a.findSlot('headSlot').getAttachment().copy(); var b = skeletonOf('dst', FIGURES);");
    ASSERT_EQ(lastErrors, "");
    // Clears the last script variable that holds the source renderer. The data can be disposed of
    // after that without a skeleton still using it.
    run("a = null;");
    collectGarbage();
    collectGarbage();
    endFrame();
    // Disposal comes after the renderer has been collected and the frame ended. This is the step
    // that takes the source attachment away and leaves the copy on its own.
    run("spine.disposeSkeletonData('src');");
    EXPECT_EQ(run("copy.getName()"), "\"head\"") << "the copy is the scripts' own";
    // The whole path from slot to draw reads the copy's renderer data. A bounding box with a size
    // above zero shows that the vertices are usable too, not just that nothing crashed.
    run("b.findSlot('headSlot').setAttachment(copy); b.updateWorldTransform(); b.update(0); b.render(0);"
        "var box = b.getBoundingBox(); [box.width > 0, box.height > 0]");
    EXPECT_EQ(lastErrors, "");
    auto* renderer = nativeOf<spine::SkeletonRenderer>("b");
    ASSERT_NE(renderer, nullptr);
    // The cast is sound because the slot was given a region copy a moment ago. Change it together
    // with the attachment used in the script.
    auto* region = static_cast<spine::RegionAttachment*>(renderer->findSlot("headSlot")->getAttachment());
    auto* vertices = static_cast<spine::AttachmentVertices*>(region->getRendererObject());
    ASSERT_NE(vertices, nullptr);
    // A region is drawn as one quad, hence four vertices. Comparing the first vertex's u with the
    // region's own UVs shows that the renderer data belongs to this copy and was filled from it.
    EXPECT_EQ(vertices->triangles.vertexCount, 4);
    EXPECT_FLOAT_EQ(vertices->triangles.vertices[0].u, region->getUVs()[0]);
}

// Checks a mesh's own fields, the UVs worked out from its region, and what links and copies share.
// A link to a linked mesh points to the original mesh, not to the link, so chains stay one level
// deep.
TEST_F(SpinePoseBindingTest, mesh_attachment_fields_links_and_copies)
{
    run("var r = skeletonOf('m', FIGURES); var mesh = r.findSlot('meshSlot').getAttachment();");
    // Triangles are index triples, so the length divides by 3. UVs and world vertices take two
    // numbers per vertex, which is why their lengths agree.
    EXPECT_EQ(run("[mesh instanceof spine.MeshAttachment, mesh.getPath(), mesh.getParentMesh(),"
                  " mesh.getTriangles().length % 3, mesh.getUVs().length === mesh.getRegionUVs().length,"
                  " sameElements(mesh.getTriangles(), mesh.getTriangles()), mesh.getEdges().length >= 0,"
                  " mesh.getVertices().length > 0, mesh.getWorldVerticesLength() === mesh.getUVs().length]"),
              "[true,\"body\",null,0,true,true,true,true,true]");
    // The helper leaves the region fields at -2.5, so the UV check further down first sets its own
    // values: u and v from 0 to 1 and no rotation. It then lowers the right edge to 0.5, which
    // after updateUVs halves each u and leaves v as it was.
    EXPECT_EQ(run("floats(mesh, ['RegionU', 'RegionV', 'RegionU2', 'RegionV2', 'RegionOffsetX', 'RegionOffsetY',"
                  " 'RegionWidth', 'RegionHeight', 'RegionOriginalWidth', 'RegionOriginalHeight', 'Width', 'Height'])"),
              "[]");
    EXPECT_EQ(run("ints(mesh, ['HullLength', 'RegionDegrees'])"), "[]");
    // The flag is read with getRegionRotate and not isRegionRotate, so the prefix has to be given.
    EXPECT_EQ(run("flags(mesh, ['RegionRotate'], 'get')"), "[]");
    EXPECT_EQ(run("texts(mesh, 'getPath', 'setPath')"), "[]");
    // UVs follow the region fields only through updateUVs.
    EXPECT_EQ(run("mesh.setRegionU(0); mesh.setRegionV(0); mesh.setRegionU2(1); mesh.setRegionV2(1);"
                  "mesh.setRegionDegrees(0); var before = mesh.getUVs(); mesh.setRegionU2(0.5);"
                  "var same = mesh.getUVs(); mesh.updateUVs(); var regionUVs = mesh.getRegionUVs();"
                  "[JSON.stringify(before) === JSON.stringify(same), mesh.getUVs()[0] === Math.fround(regionUVs[0] * 0.5),"
                  " mesh.getUVs()[1] === regionUVs[1]]"),
              "[true,true,true]");
    // Links and copies.
    EXPECT_EQ(run("var linked = mesh.newLinkedMesh(); var second = linked.newLinkedMesh(); var c1 = mesh.copy(), c2 = mesh.copy();"
                  "var lc = linked.copy();"
                  "[linked.getParentMesh() === mesh, second.getParentMesh() === mesh, c1 !== c2, c1.getParentMesh(),"
                  " c1.constructor.name, lc.getParentMesh() === mesh, linked.getRefCount(),"
                  " JSON.stringify(linked.getTriangles()) === JSON.stringify(mesh.getTriangles())]"),
              "[true,true,true,null,\"MeshAttachment\",true,0,true]");
    // Clearing the parent of a mesh that has none must not clear its triangles, which is why they
    // are compared before and after. The two wrong values leave the parent as it was.
    EXPECT_EQ(run("var tri = c1.getTriangles(); c1.setParentMesh(null); mesh.setParentMesh({}); mesh.setParentMesh(3);"
                  "[c1.getParentMesh(), JSON.stringify(c1.getTriangles()) === JSON.stringify(tri), mesh.getParentMesh()]"),
              "[null,true,null]");
    EXPECT_EQ(countOf("js_korrin_spine_MeshAttachment_setParentMesh : Error processing arguments"), 2u) << lastErrors;
    expectReports("mesh.updateUVs(1)", {"wrong number of arguments: 1, was expecting 0"});
    expectReports("mesh.setWidth()", {"wrong number of arguments: 0, was expecting 1"});
}

// Covers what the vertex classes share: copied vertex lists, ids, the bounded world length, the
// deform attachment and copyTo. A mesh and a clipping attachment stand in turn as receiver, so the
// base methods are seen working on both.
TEST_F(SpinePoseBindingTest, vertex_attachments)
{
    run("var r = skeletonOf('v', FIGURES); var mesh = r.findSlot('meshSlot').getAttachment(),"
        " clip = r.findSlot('clip').getAttachment();");
    // The array from getVertices is a copy: writing 1e9 into it must not reach the mesh. Without
    // its own setting a mesh is its own deform attachment.
    EXPECT_EQ(run("var vs = mesh.getVertices(); vs[0] = 1e9;"
                  "[mesh.getVertices()[0] !== 1e9, mesh.getDeformAttachment() === mesh, typeof mesh.getId(),"
                  " mesh.getId() !== clip.getId(), spine.VertexAttachment.prototype.getVertices.call(clip).length > 0]"),
              "[true,true,\"number\",true,true]");
    // The length follows the attachment's vertex data: no more than it holds (a buffer of that
    // length is made for every draw and bounds).
    EXPECT_EQ(run("var full = clip.getWorldVerticesLength(); clip.setWorldVerticesLength(2.9); var two = clip.getWorldVerticesLength();"
                  "clip.setWorldVerticesLength(full + 2); clip.setWorldVerticesLength(-1); clip.setWorldVerticesLength(true);"
                  "clip.setWorldVerticesLength('4'); var kept = clip.getWorldVerticesLength(); clip.setWorldVerticesLength(full);"
                  "[full > 2, two, kept, clip.getWorldVerticesLength() === full, mesh.getWorldVerticesLength() === mesh.getUVs().length]"),
              "[true,2,2,true,true]");
    // The four refusals are full + 2, -1, true and '4'. The value 2.9 is accepted and cut to 2,
    // and 2 is what remains after all four, until the script puts the full length back.
    EXPECT_EQ(countOf("js_korrin_spine_VertexAttachment_setWorldVerticesLength : Error processing arguments"), 4u)
        << lastErrors;
    expectReports("mesh.setWorldVerticesLength(mesh.getWorldVerticesLength() + 2)",
                  {"js_korrin_spine_VertexAttachment_setWorldVerticesLength : Error processing arguments"});
    // A weighted mesh stores bone counts, bone indexes and weights beside its positions, so its
    // vertex list is not simply two numbers per vertex. The upper bound has to allow for that and
    // at least accept the length the mesh already has.
    run("var weighted = skeletonOf('wv', ANIMATED).findSlot('wmesh').getAttachment();"
        "weighted.setWorldVerticesLength(weighted.getWorldVerticesLength());");
    EXPECT_EQ(lastErrors, "") << "a weighted mesh's own length";
    // Clearing the deform attachment leaves null, so the getter does not fall back to the
    // attachment itself.
    EXPECT_EQ(run("clip.setDeformAttachment(mesh); var a = clip.getDeformAttachment(); clip.setDeformAttachment(null);"
                  "[a === mesh, clip.getDeformAttachment()]"),
              "[true,null]");
    // copyTo writes the vertex data into another attachment; never into none.
    EXPECT_EQ(run("var box = clip.copy(); mesh.copyTo(box); mesh.copyTo(null); mesh.copyTo(undefined);"
                  "[box.getVertices().length === mesh.getVertices().length, box.getWorldVerticesLength() === mesh.getWorldVerticesLength()]"),
              "[true,true]");
    // null and undefined are each refused with a report. The copy into box just before them must
    // have worked without one, so the count is exactly 2.
    EXPECT_EQ(countOf("js_korrin_spine_VertexAttachment_copyTo : Error processing arguments"), 2u) << lastErrors;
}

// The constraints with their data; a constraint without a target stays valid and is skipped.
TEST_F(SpinePoseBindingTest, constraints_and_their_data)
{
    // The fixture has one constraint of each kind: reach, ride and follow. The loaded values are
    // read first, then the setters overwrite them, and the targets are cleared last, so these
    // blocks cannot change places.
    run("var r = skeletonOf('k', ANIMATED);");
    spine::Skeleton* skeleton = skeletonOf("r");
    ASSERT_NE(skeleton, nullptr);
    // The constraints are looked up in C++ and handed over as script globals. They belong to the
    // skeleton of r, so r has to stay reachable while ik, path and tc are in use.
    expose("ik", skeleton->findIkConstraint("reach"));
    expose("path", skeleton->findPathConstraint("ride"));
    expose("tc", skeleton->findTransformConstraint("follow"));
    run("var ikData = ik.getData(), pathData = path.getData(), tcData = tc.getData();");
    // The pose object and its data name the same things at two levels: ik.getTarget() is a bone
    // and ikData.getTarget() that bone's data. A path constraint aims at a slot instead. ids
    // prints both levels alike, since it takes an object's own name if it has one and its data's
    // name otherwise.
    EXPECT_EQ(run("[ikData === ik.getData(), ikData instanceof spine.IkConstraintData, ikData instanceof spine.ConstraintData,"
                  " pathData instanceof spine.ConstraintData, tcData instanceof spine.ConstraintData,"
                  " [ikData, pathData, tcData].map(function (d) { return d.getName(); }),"
                  " ids(ik.getBones()), ids(ikData.getBones()), ik.getTarget() === r.findBone('ikTarget'),"
                  " ikData.getTarget() === r.findBone('ikTarget').getData(), sameElements(ik.getBones(), ik.getBones()),"
                  " ids(path.getBones()), path.getTarget() === r.findSlot('track'),"
                  " pathData.getTarget() === r.findSlot('track').getData(), ids(tc.getBones()), ids(tcData.getBones()),"
                  " tc.getTarget() === r.findBone('ikTarget'), tcData.getTarget() === r.findBone('ikTarget').getData()]"),
              "[true,true,true,true,true,[\"reach\",\"ride\",\"follow\"],[\"arm\",\"hand\"],[\"arm\",\"hand\"],true,"
              "true,true,[\"rider\",\"rider2\"],true,true,[\"tip\"],[\"tip\"],true,true]");
    // Values read from the data are floats widened to doubles, so 0.6 appears as
    // 0.6000000238418579. Whole numbers such as 10 and 5 are exact and read back unchanged.
    EXPECT_EQ(run("[ikData.getMix(), ikData.getBendDirection(), pathData.getPositionMode(), pathData.getSpacingMode(),"
                  " pathData.getRotateMode(), pathData.getPosition(), pathData.getSpacing(), pathData.getRotateMix(),"
                  " tcData.getRotateMix(), tcData.getTranslateMix(), tcData.getScaleMix(), tcData.getShearMix(),"
                  " tcData.getOffsetX(), tcData.getOffsetY(), tcData.getOffsetRotation(), tcData.getOffsetScaleX(),"
                  " tcData.getOffsetScaleY(), tcData.getOffsetShearY(), tcData.isRelative(), tcData.isLocal()]"),
              "[0.6000000238418579,1,1,0,0,0.10000000149011612,10,0.800000011920929,0.5,0.30000001192092896,"
              "0.20000000298023224,0.10000000149011612,5,0,0,0,0,0,false,false]");
    // Fifteen helper calls give fifteen empty lists, so the place of a list that is not empty
    // tells which call failed. The values left behind are not the fixture's: floats end at -2.5,
    // bend directions at 5, modes at 0 and flags at true.
    EXPECT_EQ(run("[floats(ik, ['Mix', 'Softness']), floats(ikData, ['Mix', 'Softness']),"
                  " floats(path, ['Position', 'Spacing', 'RotateMix', 'TranslateMix']),"
                  " floats(pathData, ['OffsetRotation', 'Position', 'Spacing', 'RotateMix', 'TranslateMix']),"
                  " floats(tc, ['RotateMix', 'TranslateMix', 'ScaleMix', 'ShearMix']),"
                  " ints(ik, ['BendDirection']), ints(ikData, ['BendDirection']),"
                  " uints(pathData, ['PositionMode', 'SpacingMode', 'RotateMode']),"
                  " flags(ik, ['Compress', 'Stretch'], 'get'), flags(ikData, ['Compress', 'Stretch', 'Uniform'], 'get'),"
                  " flags(ik, ['Active']), flags(path, ['Active']), flags(tc, ['Active']),"
                  " flags(ikData, ['SkinRequired']), flags(tcData, ['SkinRequired'])]"),
              "[[],[],[],[],[],[],[],[],[],[],[],[],[],[],[]]");
    // An order is a size, so booleans are refused here while the enumeration setters turn true
    // into 1. The constraint reads the same stored order as a signed integer, which makes
    // 4294967295 in the data come out as -1.
    EXPECT_EQ(run("[sizes(ikData, ['Order']), sizes(pathData, ['Order'])]"), "[[],[]]");
    // One order in two forms: the data's unsigned size, the constraint's signed integer.
    EXPECT_EQ(run("ikData.setOrder(-1); var forms = [ikData.getOrder(), ik.getOrder()]; ikData.setOrder(0); forms"),
              "[4294967295,-1]");
    // The && gives its right side when the left is true, so the answer "undefined" proves two
    // things: setOrder exists, and setRotateMix does not. Without setOrder the result would be
    // false.
    EXPECT_EQ(run("typeof tcData.setOrder === 'function' && typeof tcData.setRotateMix"), "\"undefined\"")
        << "transform constraint data only reads";
    // Targets: objects of the class, or none; a constraint without one is skipped.
    EXPECT_EQ(run("var target = ik.getTarget(); ik.setTarget(null); path.setTarget(undefined); tc.setTarget(null);"
                  "ikData.setTarget(null); pathData.setTarget(null);"
                  "ik.setActive(true); path.setActive(true); tc.setActive(true);"
                  "ik.update(); path.update(); path.apply(); tc.update(); tc.apply(); r.updateWorldTransform();"
                  "var again = new Renderer(); again.initWithUUID('k'); again.updateWorldTransform();"
                  "[ik.getTarget(), path.getTarget(), tc.getTarget(), ikData.getTarget(), pathData.getTarget(),"
                  " again.findBone('arm') !== null]"),
              "[null,null,null,null,null,true]")
        << "a skeleton built from data without targets has constraints without targets, skipped";
    // Covers the whole script above: clearing the targets, updating the constraints without them
    // and building a second skeleton from the changed data must all pass without one report.
    EXPECT_EQ(lastErrors, "");
    // Each call passes something a careless conversion might accept. The slot is no bone, the bone
    // is no slot, and for the data objects a bone or slot is given where its data is wanted. With
    // the plain object and the 3 that makes six refusals.
    run("ik.setTarget({}); ik.setTarget(r.findSlot('body')); path.setTarget(r.findBone('arm')); tc.setTarget(3);"
        "ikData.setTarget(r.findBone('arm')); pathData.setTarget(r.findSlot('body'));");
    EXPECT_EQ(countOf("Error processing arguments"), 6u) << lastErrors;
    // target was saved by an earlier script before the target was cleared. Setting it again shows
    // that null is not final and that the bone keeps its wrapper.
    EXPECT_EQ(run("ik.setTarget(target); ik.getTarget() === target"), "true");
    expectReports("ik.update(1)", {"wrong number of arguments: 1, was expecting 0"});
    expectReports("path.apply(1)", {"js_korrin_spine_PathConstraint_apply", "wrong number of arguments: 1, was expecting 0"});
    expectReports("tc.getRotateMix(1)", {"wrong number of arguments: 1, was expecting 0"});
    expectReports("tcData.getBones(1)", {"wrong number of arguments: 1, was expecting 0"});
    expectReports("ik.setMix()", {"wrong number of arguments: 0, was expecting 1"});
}

// The timelines of every kind: frames, indexes, curves and property ids.
TEST_F(SpinePoseBindingTest, timelines)
{
    // The data is loaded without a renderer, because timelines belong to the data's animations and
    // need no skeleton here.
    run("load('t', ANIMATED);");
    // The retain keeps the data, and with it the exposed timelines, alive until the matching
    // release at the end of the test. A retain without its release would keep the data beyond the
    // test.
    spine::SkeletonData* data = spine::SkeletonDataMgr::getInstance()->retainByUUID("t");
    ASSERT_NE(data, nullptr);
    // Each name serves twice: it finds the animation in the fixture and becomes the script global
    // for that animation's first timeline.
    const char* kinds[] = {"rotate", "translate", "scale", "shear", "attachment", "color", "twoColor", "deform",
                           "drawOrder", "events", "ik", "transform", "pathPosition", "pathSpacing", "pathMix"};
    for (const char* kind : kinds) {
        spine::Animation* animation = data->findAnimation(kind);
        ASSERT_NE(animation, nullptr) << kind;
        // One timeline per animation makes the index 0 below unambiguous. deform is the exception
        // with two, of which the first is exposed.
        ASSERT_EQ(animation->getTimelines().size(), kind == std::string("deform") ? 2u : 1u) << kind;
        expose(kind, animation->getTimelines()[0]);
    }
    // The timelines are handed over as pointers to the base class, yet the script must see the
    // real class. The constructor names show that the conversion picks the wrapper by the object
    // and not by the pointer's type.
    EXPECT_EQ(run("[rotate, translate, scale, shear, attachment, color, twoColor, deform, drawOrder, events, ik, transform,"
                  " pathPosition, pathSpacing, pathMix].map(function (t) { return t.constructor.name; })"),
              "[\"RotateTimeline\",\"TranslateTimeline\",\"ScaleTimeline\",\"ShearTimeline\",\"AttachmentTimeline\","
              "\"ColorTimeline\",\"TwoColorTimeline\",\"DeformTimeline\",\"DrawOrderTimeline\",\"EventTimeline\","
              "\"IkConstraintTimeline\",\"TransformConstraintTimeline\",\"PathConstraintPositionTimeline\","
              "\"PathConstraintSpacingTimeline\",\"PathConstraintMixTimeline\"]");
    // Property ids: type << 24 plus the index, whatever prototype the call comes through.
    EXPECT_EQ(run("var S = 1 << 24; [rotate, translate, scale, shear, attachment, color, twoColor, drawOrder, events, ik,"
                  " transform, pathPosition, pathSpacing, pathMix].map(function (t) {"
                  "  var id = t.getPropertyId(); var base = spine.Timeline.prototype.getPropertyId.call(t);"
                  "  return base === id ? [Math.floor(id / S), id % S] : 'differs'; })"),
              "[[0,1],[1,2],[2,1],[3,3],[4,3],[5,0],[14,0],[8,0],[7,0],[9,0],[10,0],[11,0],[12,0],[13,0]]");
    // The base method must still give the object's own id. For color that is 5 * 16777216 + 0 =
    // 83886080: type 5, slot index 0.
    EXPECT_EQ(run("spine.CurveTimeline.prototype.getPropertyId.call(color) === color.getPropertyId()"), "true");
    // Frames: a new array every call; setFrame writes one frame.
    EXPECT_EQ(run("color.setFrame(0, 0.5, 1, 0, 0, 1); [color.getFrames().slice(0, 5), sameElements(color.getFrames(), color.getFrames())]"),
              "[[0.5,1,0,0,1],true]");
    // A rotate frame takes two places, time and angle, so frame 1 lies at positions 2 and 3, which
    // is the slice read below. The time 0.7 comes back narrowed to a float.
    EXPECT_EQ(run("rotate.setFrame(1, 0.7, 45); translate.setFrame(0, 0.1, 2, 3); scale.setFrame(0, 0.1, 4, 5);"
                  "pathPosition.setFrame(0, 0.25, 0.5); pathSpacing.setFrame(0, 0.25, 9);"
                  "ik.setFrame(0, 0, 1, 0, -1, true, false); twoColor.setFrame(0, 0, 1, 1, 1, 1, 0, 0, 0);"
                  "transform.setFrame(0, 0.3, 1, 1, 1, 1);"
                  "[rotate.getFrames().slice(2, 4), rotate.getBoneIndex(), ik.constructor.name]"),
              "[[0.699999988079071,45],1,\"IkConstraintTimeline\"]");
    EXPECT_EQ(lastErrors, "");
    // Attachment frames: the name's text form.
    EXPECT_EQ(run("attachment.setFrame(0, 0, null); attachment.setFrame(1, 0.6, 12); [attachment.getAttachmentNames(),"
                  " attachment.getFrameCount(), attachment.getFrames()]"),
              "[[\"null\",\"12\",\"a\",\"b\"],4,[0,0.6000000238418579,1,1.5]]");
    // Indexes: signed and unsigned forms.
    EXPECT_EQ(run("[sizes(attachment, ['SlotIndex']), ints(color, ['SlotIndex']), ints(deform, ['SlotIndex']),"
                  " ints(twoColor, ['SlotIndex']), ints(rotate, ['BoneIndex'])]"),
              "[[],[],[],[],[]]");
    // Curves.
    EXPECT_EQ(run("var types = []; rotate.setStepped(0); types.push(rotate.getCurveType(0)); rotate.setLinear(0);"
                  "types.push(rotate.getCurveType(0)); rotate.setCurve(0, 0.25, 0, 0.75, 1); types.push(rotate.getCurveType(0));"
                  "rotate.setLinear(0);"
                  "[types, rotate.getFrameCount(), rotate.getCurvePercent(0, 0.25), rotate.getCurvePercent(0, 2),"
                  " color.getFrameCount(), events.getFrameCount(), drawOrder.getFrameCount()]"),
              "[[1,0,2],4,0.25,1,4,5,4]");
    // Indexes past the arrays change nothing; a curve getter answers the linear curve there.
    EXPECT_EQ(run("var framesBefore = JSON.stringify(rotate.getFrames()); rotate.setFrame(4, 9, 9); rotate.setFrame(-1, 9, 9);"
                  "rotate.setStepped(3); rotate.setCurve(99, 0, 0, 1, 1); rotate.setLinear(-1);"
                  "[JSON.stringify(rotate.getFrames()) === framesBefore, rotate.getCurveType(3), rotate.getCurvePercent(3, 0.5),"
                  " rotate.getCurvePercent(-1, 0.5)]"),
              "[true,0,0.5,0.5]");
    // Indexes outside the arrays are ignored without a report. rotate has four frames, so frame 4
    // is the first one past the end. Curves lie between frames, so 0 to 2 exist and curve 3
    // already answers as linear: 0.5 in, 0.5 out.
    EXPECT_EQ(lastErrors, "");
    // Events: the timeline's own events; a null event is refused, one held elsewhere is copied.
    EXPECT_EQ(run("var ev = events.getEvents(); var times = events.getFrames(); times[0] = 99;"
                  "[ev.length, ev[0].constructor.name, sameElements(ev, events.getEvents()), events.getFrames()[0]]"),
              "[5,\"Event\",true,0.20000000298023224]");
    // Refused are null, undefined, true as the frame index, and an object that is no event. An
    // empty place in the list would be read as an event when the timeline is applied, so null does
    // not mean "clear" here.
    run("events.setFrame(0, null); events.setFrame(0, undefined); events.setFrame(true, ev[1]); events.setFrame(0, {});");
    EXPECT_EQ(countOf("js_korrin_spine_EventTimeline_setFrame : Error processing arguments"), 4u) << lastErrors;
    // ev[1] already stands in frame 1, which owns it. Frames 0 and 4 therefore get copies; one
    // event in three frames would be freed more than once. Frame 1 keeps the original, and frame 0
    // takes its time from the event.
    EXPECT_EQ(run("events.setFrame(0, ev[1]); events.setFrame(4, ev[1]); var now = events.getEvents();"
                  "[now[0] === ev[1], now[4] === ev[1], now[1] === ev[1], events.getFrames()[0] === events.getFrames()[1]]"),
              "[false,false,true,true]")
        << "an event another frame holds is copied into the frame";
    // Deform: its vertex attachment, or none.
    EXPECT_EQ(run("var a = deform.getAttachment(); deform.setAttachment(null); var none = deform.getAttachment();"
                  "var id = deform.getPropertyId(); deform.setAttachment(a); deform.setAttachment(3);"
                  "[a.constructor.name, none, Math.floor(id / S), deform.getAttachment() === a,"
                  " deform.getFrames().length]"),
              "[\"MeshAttachment\",null,6,true,4]");
    struct Count {
        // Run on the timelines exposed above. Each call is refused, so the rows do not depend on
        // one another's order.
        const char* code;
        // A part of the report to look for. Where it names a class, that is the class which
        // defines the method: scale has no setFrame of its own and reports under
        // TranslateTimeline.
        const char* report;
    } counts[] = {
        {"attachment.setFrame(0, 1)", "wrong number of arguments: 2, was expecting 3"},
        {"color.setFrame(0, 1, 1, 1, 1)", "wrong number of arguments: 5, was expecting 6"},
        {"ik.setFrame(0, 1, 1, 1, 1, 1)", "wrong number of arguments: 6, was expecting 7"},
        {"events.setFrame(0)", "wrong number of arguments: 1, was expecting 2"},
        {"pathPosition.setFrame(0, 1)", "wrong number of arguments: 2, was expecting 3"},
        {"rotate.setFrame(0, 1)", "wrong number of arguments: 2, was expecting 3"},
        {"twoColor.setFrame(0, 1, 1, 1, 1, 1, 1, 1)", "wrong number of arguments: 8, was expecting 9"},
        {"transform.setFrame(true, 1, 1, 1, 1, 1)", "js_korrin_spine_TransformConstraintTimeline_setFrame : Error processing arguments"},
        {"scale.setFrame(0, 1, 1)", "js_korrin_spine_TranslateTimeline_setFrame"},
        {"rotate.setCurve(true, 0, 0, 1, 1)", "js_korrin_spine_CurveTimeline_setCurve : Error processing arguments"},
        {"color.getCurvePercent(0, NaN)", "js_korrin_spine_CurveTimeline_getCurvePercent : Error processing arguments"},
        {"rotate.getPropertyId(1)", "js_korrin_spine_RotateTimeline_getPropertyId"},
    };
    for (const Count& c : counts) expectReports(c.code, {c.report});
    // The first four answers show which methods scripts do not get. A refused setFrame returns
    // undefined, which becomes null inside a JSON array.
    EXPECT_EQ(run("[typeof deform.setFrame, typeof drawOrder.setFrame, typeof pathMix.setFrame, typeof rotate.apply,"
                  " translate.setFrame(true, 0, 0, 0), translate.getCurveType(0)]"),
              "[\"undefined\",\"undefined\",\"undefined\",\"undefined\",null,0]");
    // Gives back the retain from the top of the test. The exposed timelines must not be used after
    // this point, as nothing here keeps their data alive any longer.
    spine::SkeletonDataMgr::getInstance()->releaseByUUID("t");
}

// Freed with their owners: every pose object's wrapper answers "Invalid Native Object".
TEST_F(SpinePoseBindingTest, wrappers_of_freed_objects_are_refused)
{
    // The renderer is local to the function, so after the call just the bone and the slot are
    // held. Their wrappers must not keep the skeleton alive.
    run("var held = (function () { var r = skeletonOf('x', FIGURES);"
        " return {bone: r.findBone('hip'), slot: r.findSlot('back')}; })();");
    run("load('y', ANIMATED);");
    // The pointers below can be taken only while the data exists. The retain spans the block that
    // exposes them and is given back before disposal.
    spine::SkeletonData* data = spine::SkeletonDataMgr::getInstance()->retainByUUID("y");
    ASSERT_NE(data, nullptr);
    expose("boneData", data->findBone("arm"));
    expose("slotData", data->findSlot("body"));
    // A skin finds an attachment by slot index and name, so the slot's index is looked up first.
    // The cast expects the slot to be found, as a negative result would turn into a huge index.
    expose("region", data->getDefaultSkin()->getAttachment(static_cast<size_t>(data->findSlotIndex("swap")), "a"));
    expose("timeline", data->findAnimation("rotate")->getTimelines()[0]);
    expose("ikData", data->findIkConstraint("reach"));
    // The release has to come before the disposal; with the retain still open the data would stay
    // alive, and the wrappers below would go on working.
    spine::SkeletonDataMgr::getInstance()->releaseByUUID("y");
    run("spine.disposeSkeletonData('y');");
    collectGarbage();
    collectGarbage();
    endFrame();
    struct Row {
        // The first two rows use objects owned by a skeleton, the others objects owned by skeleton
        // data, so both ways of freeing are covered.
        const char* code;
        // Carries the defining class again: getName on a region is reported under Attachment, and
        // getOrder on the IK data under ConstraintData.
        const char* report;
    } rows[] = {
        {"held.bone.getX()", "js_korrin_spine_Bone_getX : Invalid Native Object"},
        {"held.slot.getBone()", "js_korrin_spine_Slot_getBone : Invalid Native Object"},
        {"boneData.getName()", "js_korrin_spine_BoneData_getName : Invalid Native Object"},
        {"slotData.getIndex()", "js_korrin_spine_SlotData_getIndex : Invalid Native Object"},
        {"region.getWidth()", "js_korrin_spine_RegionAttachment_getWidth : Invalid Native Object"},
        {"region.getName()", "js_korrin_spine_Attachment_getName : Invalid Native Object"},
        {"timeline.getFrames()", "js_korrin_spine_RotateTimeline_getFrames : Invalid Native Object"},
        {"ikData.getOrder(1)", "js_korrin_spine_ConstraintData_getOrder : Invalid Native Object"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.code), "undefined") << row.code;
        EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
        // This matters for ikData.getOrder(1), which is wrong twice: a freed object and one
        // argument too many. The object must be checked first, so the count is not mentioned.
        EXPECT_EQ(lastErrors.find("wrong number"), std::string::npos) << "the receiver comes first";
    }
}

// What scripts compute through the bindings, beside the official runtime on the same skeleton:
// world transforms from the local values and from seven given values, an IK solve with the
// values a script set, a Bezier curve's eased values, and timelines whose frames and curves a
// script changed, applied.
TEST_F(SpinePoseBindingTest, computed_values_agree_with_the_peer)
{
    // One text drives both sides: the first entry names the operation and the rest are its
    // arguments. The list is in order on purpose, since local values, constraint settings, frames
    // and curves stay set for later entries. In "curve" the first four numbers are the control
    // points, and the remaining eight are the places where the curve is read.
    const std::string ops = R"([["world7", "hand", 3, -4, 25, 1.5, 0.75, 10, -5],
        ["local", "arm", "rotation", 37], ["local", "root", "scaleX", 1.25], ["local", "hand", "shearY", 12],
        ["update", "root", "arm", "hand", "tip", "ikTarget"],
        ["local", "ikTarget", "x", 40], ["local", "ikTarget", "y", -25], ["update", "ikTarget"],
        ["ik", "reach", 0.75, -1, 3, false, true],
        ["ik", "reach", 1, 1, 0, true, false],
        ["curve", 0.25, -0.2, 0.6, 1.3, 0, 0.05, 0.2, 0.33, 0.5, 0.77, 0.95, 1],
        ["setFrame", "rotate", 0, 1, 0.5, -80], ["setCurve", "rotate", 0, 0, 0.1, 0.9, 0.4, -0.3],
        ["setFrame", "translate", 0, 2, 1.1, 20, -15], ["setCurve", "translate", 0, 1, 0.5, 0, 0.5, 1],
        ["setFrame", "ik", 0, 0, 0.1, 0.4, 2, -1, true, false],
        ["apply", "rotate", 0.35, "arm", "hand", "tip"], ["apply", "rotate", 0.9, "arm", "hand", "tip"],
        ["apply", "translate", 0.8, "hand"], ["apply", "translate", 1.3, "hand"],
        ["apply", "ik", 0.15, "arm", "hand"], ["apply", "ik", 0.4, "arm", "hand"]])";
    const std::string dir = std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/";
    const std::string job = "{\"skeleton\": \"" + dir + "fixtures/spine/animated.json\", \"atlas\": \"" + dir +
                            "fixtures/spine/figures.atlas\", \"ops\": " + ops + "}";
    std::string peer;
    {
        // The job is passed inside single quotes, so neither it nor the directory may contain one.
        // The line breaks of the raw text are removed so that the peer gets its job in one line.
        const std::string command = "cd '" + dir + "spine_peer' && echo '" + job + "' | tr -d '\\n' | node kit.js";
        FILE* pipe = popen((command + "; echo").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) peer.append(buffer, n);
        // Waits for the command to end. The output has been read to its end by then, so the peer
        // cannot be stuck on a full pipe.
        pclose(pipe);
    }
    // The output is pasted into a script below as the value of PEER, so it has to be a plain list.
    // An error text is caught here, where the message can show it in full, and not as a syntax
    // error later.
    ASSERT_EQ(peer.find("error"), std::string::npos) << peer;
    ASSERT_FALSE(peer.empty());
    run("var r = skeletonOf('p', ANIMATED);");
    expose("reach", skeletonOf("r")->findIkConstraint("reach"));
    spine::Animation* rotate = skeletonOf("r")->getData()->findAnimation("rotate");
    ASSERT_NE(rotate, nullptr);
    // This is the same timeline that the loop below exposes as timeline_rotate. The curve the
    // "curve" entry sets is thus on the animation itself, until the later setCurve entry replaces
    // it.
    expose("curveTimeline", rotate->getTimelines()[0]);
    // Another node's skeleton (its own pose) for the timelines' applies; the data is shared.
    run("var node = new spine.SkeletonAnimation(); node.initWithUUID('p');");
    // The names must match the second entry of setFrame and setCurve, because the script builds
    // the global's name from it. The entry after it is skipped on this side, where just timeline 0
    // is exposed.
    for (const char* name : {"rotate", "translate", "ik"}) {
        spine::Animation* animation = skeletonOf("r")->getData()->findAnimation(name);
        ASSERT_NE(animation, nullptr) << name;
        expose((std::string("timeline_") + name).c_str(), animation->getTimelines()[0]);
    }
    // Runs each entry and gathers its numbers, six per bone, then compares them place by place.
    // Before each "apply" the tracks are cleared and the setup pose restored, so one result does
    // not lean on the last. The allowed gap is the larger of 0.001 and a ten-thousandth of the
    // peer's value: 0.001 for 5, 0.02 for 200. The test is written as "not within", so a NaN
    // counts as a mismatch; a plain "greater than" would let it pass.
    EXPECT_EQ(run("var PEER = " + peer + "; var OPS = " + ops + ";"
                  "function worldOf(b) { return [b.getA(), b.getB(), b.getC(), b.getD(), b.getWorldX(), b.getWorldY()]; }"
                  "var ours = OPS.map(function (op) {"
                  "  var a = op.slice(1);"
                  "  switch (op[0]) {"
                  "  case 'world7': var b = r.findBone(a[0]); b.updateWorldTransform.apply(b, a.slice(1)); return worldOf(b);"
                  "  case 'local': r.findBone(a[0])['set' + a[1][0].toUpperCase() + a[1].slice(1)](a[2]); return [];"
                  "  case 'update': r.updateWorldTransform();"
                  "    return [].concat.apply([], a.map(function (n) { return worldOf(r.findBone(n)); }));"
                  "  case 'ik': reach.setMix(a[1]); reach.setBendDirection(a[2]); reach.setSoftness(a[3]);"
                  "    reach.setCompress(a[4]); reach.setStretch(a[5]); reach.update();"
                  "    return [].concat.apply([], reach.getBones().map(worldOf));"
                  "  case 'curve': curveTimeline.setCurve(0, a[0], a[1], a[2], a[3]);"
                  "    return a.slice(4).map(function (p) { return curveTimeline.getCurvePercent(0, p); });"
                  "  case 'setFrame': case 'setCurve': var t = this['timeline_' + a[0]]; t[op[0]].apply(t, a.slice(2)); return [];"
                  "  case 'apply': node.clearTracks(); node.setToSetupPose(); node.setAnimation(0, a[0], false); node.update(a[1]);"
                  "    return [].concat.apply([], a.slice(2).map(function (n) { return worldOf(node.findBone(n)); }));"
                  "  }"
                  "});"
                  "var bad = [];"
                  "ours.forEach(function (values, i) {"
                  "  if (values.length !== PEER[i].length) bad.push(i + ': ' + values.length + ' values, peer ' + PEER[i].length);"
                  "  values.forEach(function (v, k) {"
                  "    var p = PEER[i][k];"
                  "    if (!(Math.abs(v - p) <= Math.max(1e-3, 1e-4 * Math.abs(p)))) bad.push(OPS[i][0] + ' ' + i + '.' + k + ': ' + v + ' peer ' + p);"
                  "  });"
                  "});"
                  "bad"),
              "[]");
    // A refused call would leave the old value in place and could still come close to the peer's
    // number, so the run must also be free of reports.
    EXPECT_EQ(lastErrors, "");
}

}  // namespace
