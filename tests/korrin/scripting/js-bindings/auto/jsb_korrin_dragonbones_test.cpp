// The "dragonBones" namespace from script: the registration as one table (every class in order
// with its parent, constructor, members and the argument counts each accepts), the
// factory singleton and script-made factories sharing one runtime object, data and atlases parsed
// and armature displays built from script, the hand-written members, event callbacks, cached
// displays and their manager, attach utilities, the messages of the binding convention, and the
// lifetimes of the runtime's pooled objects as the scripts see them (a new script object after
// recycling, "Invalid Native Object" for a pooled one, the clean-up after an engine restart), on
// a real window with the scene of the renderer tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRArmatureCacheDisplay.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/scripting/js-bindings/auto/DragonBonesScriptTestSupport.h"
#include "korrin/scripting/js-bindings/auto/RegistrationTableSupport.h"

namespace {

using dragonBones::BaseObject;
using dragonBones::KRFactory;
using korrin::middleware::MiddlewareManager;
using korrin::testing::jsString;
std::string gameFile(const char* name) { return korrin::testing::dragonBonesGameFile(name); }

bool onMiddlewareManager(const korrin::middleware::IMiddleware* object)
{
    if (!MiddlewareManager::hasInstance()) return false;
    const auto& list = MiddlewareManager::getInstance()->getUpdateList();
    return std::find(list.begin(), list.end(), object) != list.end();
}

class DragonBonesBindingTest : public korrin::testing::DragonBonesScriptTest {
protected:
    void SetUp() override
    {
        DragonBonesScriptTest::SetUp();
        run(std::string(kWorld) + "var SKE = " + jsString(gameFile("dancers_ske.json")) + ";"
            "var TEX = " + jsString(gameFile("dancers_tex.json")) + ";");
        ASSERT_EQ(lastErrors, "");
    }
    size_t countOf(const std::string& text) const
    {
        size_t count = 0;
        for (size_t at = lastErrors.find(text); at != std::string::npos; at = lastErrors.find(text, at + 1)) ++count;
        return count;
    }

    // load(): the factory singleton with the dancers' data and atlas (page texture index 3).
    // build(name): a display of that armature, in the clock.
    static constexpr const char* kWorld = R"(
var factory = null, data = null, atlas = null;
function load() {
    factory = dragonBones.KRFactory.getInstance();
    data = factory.parseDragonBonesData(SKE);
    atlas = factory.parseTextureAtlasData(TEX, page);
}
function build(name) {
    var display = factory.buildArmatureDisplay(name, 'dancers');
    factory.add(display.armature());
    return display;
}
)";
};

// The module's registration as one table: the 34 classes in their order, each with its parent,
// constructor, functions in the order of definition and the counts each accepts (read from the
// bindings' own refusals), properties and static functions, the hand-written members on top.
TEST_F(DragonBonesBindingTest, registration_table)
{
    run("load(); var db = dragonBones;"
        "var armature = build('dancer').armature(), slot = armature.getSlots()[0], bone = armature.getBones()[1];"
        "var armatureData = armature.getArmatureData();"
        // What the functions that take several counts run touches only objects of their own.
        "var animationOwner = build('dancer').armature().getAnimation();"
        "var state = build('dancer').armature().getAnimation().play('wave', 0);"
        "var probedDisplay = build('dancer'), scratchFactory = new db.KRFactory();"
        "var cacheDisplay = new db.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', false);");
    ASSERT_EQ(lastErrors, "");
    // An event object outside a dispatch: borrowed from the pool for the table.
    auto* event = BaseObject::borrowObject<dragonBones::EventObject>();
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Value wrapped;
        ASSERT_TRUE(se::Converter<dragonBones::EventObject*>::toValue(event, &wrapped));
        engine->getGlobalObject()->setProperty("event", wrapped);
    }
    korrin::testing::installRegistrationProbe(engine);
    // clang-format off
    const std::vector<korrin::testing::RegisteredClass> classes = {
        {"Slot", "", "-",
         "_updateColor(0) setRawDisplayDatas(1) getVisible(0) getSlotData(0) getName(0) _setZorder(1) invalidUpdate(0)"
         " getChildArmature(0) intersectsSegment(4,5,6,7) update(1) updateTransformAndMatrix(0) getParent(0)"
         " getBoundingBoxData(0) setChildArmature(1) replaceDisplayData(2) containsPoint(2) setVisible(1)"
         " getDisplay(*) setDisplay(2)",
         "_zOrder displayController displayIndex globalTransformMatrix(r)", "", "slot"},
        {"AttachUtilBase", "", "-", "associateAttachedNode(2)", "", "", "new db.RealTimeAttachUtil()"},
        {"RealTimeAttachUtil", "AttachUtilBase", "*", "", "", ""},
        {"Matrix", "", "-", "", "a b c d tx ty", ""},
        {"BaseObject", "", "-", "returnToPool(0)", "", "clearPool(0,1) setMaxCount(2)", "armature"},
        {"BoundingBoxData", "BaseObject", "-", "intersectsSegment(4,5,6,7) containsPoint(2) getType(0) setType(1)",
         "color height width", "", "new db.RectangleBoundingBoxData()"},
        {"PolygonBoundingBoxData", "BoundingBoxData", "*", "getVertices(0)", "x y",
         "getTypeIndex(0) polygonIntersectsSegment(5,6,7,8)", "new db.PolygonBoundingBoxData()"},
        {"Transform", "", "-", "", "rotation scaleX scaleY skew x y", "normalizeRadian(1)"},
        {"Animation", "BaseObject", "-",
         "init(1) gotoAndPlayByTime(1,2,3) fadeIn(1,2,3,4,5,6) playConfig(1) isCompleted(0) play(0,1,2) getState(1)"
         " stop(1) getLastAnimationName(0) getLastAnimationState(0) getAnimationNames(0) advanceTime(1) isPlaying(0)"
         " gotoAndPlayByProgress(1,2,3) getAnimationConfig(0) reset(0) hasAnimation(1) gotoAndStopByTime(1,2)"
         " gotoAndStopByProgress(1,2) gotoAndPlayByFrame(1,2,3) gotoAndStopByFrame(1,2)",
         "animations(r) timeScale", "", "animationOwner"},
        {"TextureData", "BaseObject", "-", "getParent(0) setFrame(1) getRegion(0) getFrame(0) setParent(1)", "",
         "createRectangle(0)", "atlas.getTexture('red')"},
        {"KRTextureData", "TextureData", "-", "", "", ""},
        {"BaseFactory", "", "-",
         "replaceSkin(4) replaceAnimation(2,3) getClock(0) removeDragonBonesData(1,2) removeTextureAtlasData(1,2)"
         " parseDragonBonesData(1,2,3) clear(0,1) addDragonBonesData(1,2) buildArmature(1,2,3,4)"
         " addTextureAtlasData(1,2) getArmatureData(1,2) replaceSlotDisplay(5,6) changeSkin(3) replaceDisplay(3)"
         " getDragonBonesData(1) parseTextureAtlasData(2,3,4)",
         "", "", "scratchFactory"},
        {"KRFactory", "BaseFactory", "*",
         "setTimeScale(1) getSoundEventManager(0) render(1) removeDragonBonesDataByUUID(1,2) update(1) remove(1)"
         " getTextureAtlasDataByIndex(2) getDragonBones(0) parseDragonBonesDataByPath(1,2,3) add(1)"
         " buildArmatureDisplay(1,2,3,4) stopSchedule(0) removeTextureAtlasDataByIndex(2) getTimeScale(0)",
         "", "isInit(0) destroyFactory(0) getClock(0) getInstance(0)", "scratchFactory"},
        {"WorldClock", "", "-", "render(0) clear(0) contains(1) getClock(0) advanceTime(1) setClock(1)", "",
         "getStaticClock(0)", "db.WorldClock.getStaticClock()"},
        {"TextureAtlasData", "BaseObject", "-", "createTexture(0) getTexture(1) addTexture(1)", "name", "", "atlas"},
        {"KRArmatureDisplay", "", "*",
         "dbInit(1) addDBEventListener(2) getRootDisplay(0) setAttachUtil(1) removeDBEventListener(2) setEffect(1)"
         " dispose(0,1) setOpacityModifyRGB(1) dbClear(0) dispatchDBEvent(2) getDebugData(0) hasDBEventListener(1)"
         " dbUpdate(0) setDBEventCallback(1) setDebugBonesEnabled(1) getAnimation(0) setColor(1) bindNodeProxy(1)"
         " setBatchEnabled(1) dbRender(0) armature(0) convertToRootSpace(1)",
         "", "create(0)", "probedDisplay"},
        {"AnimationState", "BaseObject", "-",
         "isCompleted(0) play(0) fadeOut(1,2) getName(0) stop(0) setCurrentTime(1) getCurrentTime(0) getTotalTime(0)"
         " init(3) isFadeIn(0) addBoneMask(1,2) containsBoneMask(1) removeAllBoneMask(0) getAnimationData(0)"
         " isFadeComplete(0) advanceTime(2) isPlaying(0) removeBoneMask(1,2) getCurrentPlayTimes(0) isFadeOut(0)",
         "additiveBlending autoFadeOutTime displayControl fadeTotalTime name playTimes timeScale weight", "", "state"},
        {"BoneData", "BaseObject", "-", "setParent(1) getTransfrom(0) setUserData(1) getUserData(0) getParent(0)",
         "name parent", "", "bone.getBoneData()"},
        {"EllipseBoundingBoxData", "BoundingBoxData", "*", "", "", "getTypeIndex(0) ellipseIntersectsSegment(8,9,10,11)"},
        {"ArmatureData", "BaseObject", "-",
         "getBone(1) addAction(2) setUserData(1) getSlot(1) getSkin(1) setDefaultAnimation(1) setType(1) setParent(1)"
         " getDefaultSkin(0) getMesh(3) setDefaultSkin(1) getAnimationNames(0) getType(0) addConstraint(1)"
         " getUserData(0) getAABB(0) getParent(0) getDefaultAnimation(0) getAnimation(1) getConstraint(1) sortBones(0)",
         "animations(r) bones(r) frameRate name skins(r) slots(r)", "", "armatureData"},
        {"KRTextureAtlasData", "TextureAtlasData", "-", "setRenderTexture(1) getRenderTexture(0)", "", "", "atlas"},
        {"TransformObject", "BaseObject", "-",
         "getOffset(0) getGlobal(0) getOrigin(0) getGlobalTransformMatrix(0) getArmature(0) updateGlobalTransform(0)",
         "", "", "bone"},
        {"KRSlot", "Slot", "-", "getTexture(0) updateWorldMatrix(0)", "", "", "slot"},
        {"Armature", "BaseObject", "-",
         "getBone(1) getClock(0) render(0) getSlot(1) setClock(1) _bufferAction(2) _addBone(1) getAnimatable(0)"
         " getName(0) dispose(0) invalidUpdate(0,1,2) getCacheFrameRate(0) getFlipY(0) getFlipX(0)"
         " intersectsSegment(4,5,6,7) setCacheFrameRate(1) _addConstraint(1) setFlipY(1) setFlipX(1) _addSlot(1)"
         " advanceTime(1) getAnimation(0) getParent(0) getArmatureData(0) getEventDispatcher(0) containsPoint(2)"
         " getProxy(0) getDisplay(0) getSlots(*) getBones(*) getBoneByDisplay(1) getSlotByDisplay(1)"
         " setReplacedTexture(1) getReplacedTexture(0)",
         "", "", "armature"},
        {"Bone", "TransformObject", "-",
         "getOffsetMode(0) getParent(0) getName(0) contains(1) update(1) updateByConstraint(0) getVisible(0) init(2)"
         " invalidUpdate(0) setOffsetMode(1) setVisible(1) getBoneData(0)",
         "", "", "bone"},
        {"RectangleBoundingBoxData", "BoundingBoxData", "*", "", "", "rectangleIntersectsSegment(8,9,10,11) getTypeIndex(0)"},
        {"CacheModeAttachUtil", "AttachUtilBase", "*", "", "", ""},
        {"ArmatureCacheMgr", "", "-", "removeArmatureCache(1) buildArmatureCache(3)", "",
         "destroyInstance(0) getInstance(0)", "db.ArmatureCacheMgr.getInstance()"},
        {"SkinData", "BaseObject", "-", "addDisplay(2) getDisplay(2)", "name", "", "armatureData.getDefaultSkin()"},
        {"EventObject", "BaseObject", "-", "getBone(0) getData(0) getAnimationState(0) getArmature(0) getSlot(0)",
         "animationState armature bone name slot type", "actionDataToInstance(3)", "event"},
        {"SlotData", "BaseObject", "-",
         "setUserData(1) setColor(1) getUserData(0) getColor(0) setBlendMode(1) getBlendMode(0) setParent(1) getParent(0)",
         "name parent", "createColor(0) getDefaultColor(0)", "slot.getSlotData()"},
        {"DragonBonesData", "BaseObject", "-",
         "setUserData(1) getUserData(0) getFrameIndices(0) getArmature(1) getArmatureNames(0) addArmature(1)",
         "armatureNames(r) name", "", "data"},
        {"AnimationData", "", "-",
         "getActionTimeline(0) setParent(1) setActionTimeline(1) getSlotCachedFrameIndices(1) addConstraintTimeline(2)"
         " getBoneCachedFrameIndices(1) getZOrderTimeline(0) setZOrderTimeline(1) getParent(0)",
         "duration fadeInTime frameCount name playTimes", "", "armatureData.getAnimation('wave')"},
        {"KRArmatureCacheDisplay", "", "(4)",
         "setTimeScale(1) render(1) addDBEventListener(1) setAttachUtil(1) removeDBEventListener(1) onEnable(0)"
         " setEffect(1) dispose(0) setOpacityModifyRGB(1) dispatchDBEvent(2) beginSchedule(0) updateAllAnimationCache(0)"
         " update(1) playAnimation(2) setDBEventCallback(1) updateAnimationCache(1) getTimeScale(0) getAnimation(0)"
         " onDisable(0) setColor(1) bindNodeProxy(1) setBatchEnabled(1) armature(0) stopSchedule(0)",
         "", "", "cacheDisplay"},
    };
    // clang-format on
    korrin::testing::expectRegistrations([this](const std::string& code) { return run(code); }, lastErrors,
                                         "dragonBones", classes);
    event->returnToPool();
}

TEST_F(DragonBonesBindingTest, the_factory_singleton_and_script_made_factories_share_one_runtime)
{
    EXPECT_EQ(run("var K = dragonBones.KRFactory; [K.isInit(), K.getClock()]"), "[false,null]")
        << "before any factory there is no runtime object";
    EXPECT_EQ(run("var made0 = new K(); [made0.getTimeScale(), made0.getDragonBones() !== undefined]"), "[1,false]");
    EXPECT_TRUE(onMiddlewareManager(nativeOf<KRFactory>("made0")))
        << "the factory whose construction made the runtime object drives it";
    EXPECT_EQ(run("var f = K.getInstance(); [K.isInit(), f === K.getInstance(), f instanceof dragonBones.BaseFactory,"
                  " f.getClock() === K.getClock(), K.getClock() instanceof dragonBones.WorldClock]"),
              "[true,true,true,true,true]");
    EXPECT_FALSE(onMiddlewareManager(KRFactory::getFactory())) << "the runtime object existed already";
    // The driving factory goes: the schedule passes to the singleton, nothing refers to the gone one.
    KRFactory* made = nativeOf<KRFactory>("made0");
    run("made0 = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_FALSE(onMiddlewareManager(made));
    EXPECT_TRUE(onMiddlewareManager(KRFactory::getFactory()));
    EXPECT_EQ(run("var made = new K(); made.setTimeScale(0.5); [f.getTimeScale(), K.getClock().constructor.name]"),
              "[0.5,\"WorldClock\"]");
    // After destroyFactory the script-made factory sees no runtime object; old wrappers are dead.
    EXPECT_EQ(run("var clock = K.getClock(); K.destroyFactory(); [K.isInit(), made.getClock(), made.getTimeScale(),"
                  " made.getSoundEventManager(), K.getClock()]"),
              "[false,null,1,null,null]");
    expectReports("f.getTimeScale()", {"js_korrin_dragonbones_KRFactory_getTimeScale : Invalid Native Object"});
    expectReports("clock.constructor === dragonBones.WorldClock && dragonBones.KRFactory.prototype.add.call(made, null)",
                  {"js_korrin_dragonbones_KRFactory_add : Error processing arguments"});
    // A new singleton makes a new runtime object, which the script-made factory re-reads. An
    // armature built before no longer reaches the deleted one: disposing it pools it at once.
    run("var f1 = K.getInstance(); f1.parseDragonBonesData(SKE); f1.parseTextureAtlasData(TEX, page);"
        "var old = f1.buildArmatureDisplay('dancer', 'dancers'); old.getAnimation().play('wave', 0);"
        "f1.add(old.armature()); f1.update(0.1); var oldArmature = old.armature(); K.destroyFactory(); old.dispose();");
    ASSERT_EQ(lastErrors, "");
    expectReports("oldArmature.getBones()", {"js_korrin_dragonbones_Armature_getBones : Invalid Native Object"});
    EXPECT_EQ(run("var g = K.getInstance(); [g === f, made.getClock() === K.getClock(), made.getClock() === null]"),
              "[false,true,false]");
    EXPECT_EQ(lastErrors, "");
}

// The sound event manager is the runtime object's: a game sets its callback on the object the
// factory answers and keeps nothing. The callback lives as long as the runtime object, through
// every collection; after destroyFactory the old script object no longer reaches a manager.
TEST_F(DragonBonesBindingTest, sound_event_manager_callback_lives_with_the_runtime_object)
{
    run("load(); var heard = [];"
        "var m = factory.getSoundEventManager(); m.addDBEventListener('soundEvent', null);"
        "m.setDBEventCallback(function (e) { heard.push(this === factory.getSoundEventManager()); }); m.mark = 1; m = null;");
    for (int round = 0; round < 3; ++round) {
        collectGarbage();
        collectGarbage();
        endFrame();
        run("dragonBones.KRFactory.getInstance().getSoundEventManager().dispatchDBEvent('soundEvent', null);");
    }
    EXPECT_EQ(run("[heard, factory.getSoundEventManager().mark]"), "[[true,true,true],1]");
    EXPECT_EQ(lastErrors, "");
    // A new runtime object has a manager of its own; the old one's script object is collectable.
    run("var old = factory.getSoundEventManager();");
    auto* oldManager = nativeOf<dragonBones::KRArmatureDisplay>("old");
    oldManager->retain();
    run("dragonBones.KRFactory.destroyFactory();");
    EXPECT_EQ(run("load(); [factory.getSoundEventManager() === old, factory.getSoundEventManager().mark]"), "[false,null]");
    run("old = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(oldManager->getReferenceCount(), 1u) << "the old manager's script object let go of it";
    oldManager->release();
}

TEST_F(DragonBonesBindingTest, factory_messages_and_defaults)
{
    run("load();");
    ASSERT_EQ(lastErrors, "");
    expectRows({
        {"dragonBones.KRFactory.isInit(1)", "undefined", "wrong number of arguments: 1, was expecting 0"},
        {"factory.parseDragonBonesDataByPath(SKE, 'x', 1, 2)", "undefined", "wrong number of arguments: 4, was expecting 3"},
        {"factory.buildArmatureDisplay()", "undefined", "wrong number of arguments: 0, was expecting 4"},
        {"factory.buildArmatureDisplay('nobody')", "null", ""},
        {"factory.buildArmature('main', 'dancers') instanceof dragonBones.Armature", "true", ""},
        {"factory.getTextureAtlasDataByIndex('dancers', 3) === atlas", "true", ""},
        {"factory.getTextureAtlasDataByIndex('dancers', 4)", "null", ""},
        {"factory.getTextureAtlasDataByIndex('nobody', 3)", "null", ""},
        {"factory.getDragonBonesData('dancers') === data", "true", ""},
        {"factory.getDragonBonesData('nobody')", "null", ""},
        {"factory.getArmatureData('main') instanceof dragonBones.ArmatureData", "true", ""},
        {"factory.getArmatureData(5)", "null", ""},
        {"factory.parseTextureAtlasData(TEX)", "undefined", "wrong number of arguments: 1, was expecting 4"},
        {"factory.parseTextureAtlasData(TEX, 7)", "undefined",
         "js_korrin_dragonbones_BaseFactory_parseTextureAtlasData : Error processing arguments"},
        {"factory.add(null)", "undefined", "js_korrin_dragonbones_KRFactory_add : Error processing arguments"},
        {"factory.remove(page)", "undefined", "js_korrin_dragonbones_KRFactory_remove : Error processing arguments"},
        {"factory.addDragonBonesData(null)", "undefined",
         "js_korrin_dragonbones_BaseFactory_addDragonBonesData : Error processing arguments"},
        {"factory.replaceSkin(null, null, false, [])", "undefined",
         "js_korrin_dragonbones_BaseFactory_replaceSkin : Error processing arguments"},
        {"factory.changeSkin(factory.buildArmature('main'), null, null)", "undefined",
         "Convert parameter to vector of String failed!"},
        {"factory.replaceDisplay(null, null, 0)", "undefined",
         "js_korrin_dragonbones_BaseFactory_replaceDisplay : Error processing arguments"},
        {"factory.replaceAnimation(factory.buildArmature('main'), data)", "undefined",
         "js_korrin_dragonbones_BaseFactory_replaceAnimation : Error processing arguments"},
        {"factory.replaceSlotDisplay('dancers', 'dancer', 'body', 'green', null)", "undefined",
         "js_korrin_dragonbones_BaseFactory_replaceSlotDisplay : Error processing arguments"},
        {"dragonBones.BaseFactory.prototype.clear.call({})", "undefined",
         "js_korrin_dragonbones_BaseFactory_clear : Invalid Native Object"},
        {"factory.getDragonBones()", "undefined", ""},
        {"factory.getSoundEventManager() instanceof dragonBones.KRArmatureDisplay", "true", ""},
        {"factory.render('x')", "undefined", "js_korrin_dragonbones_KRFactory_render : Error processing arguments"},
        {"factory.render(123); factory.update(0); 1", "1", ""},
    });
    // The parse with a name and a scale, and the removal by uuid with its default.
    EXPECT_EQ(run("var half = factory.parseDragonBonesData(SKE, 'half', 0.5);"
                  "[half !== data, factory.getDragonBonesData('half') === half, factory.getArmatureData('main', 'half') !== null]"),
              "[true,true,true]");
    EXPECT_EQ(run("factory.removeDragonBonesDataByUUID('hal'); [factory.getDragonBonesData('half'), half.armatureNames]"),
              "[null,null]")
        << "the data went back to the pool: its wrapper no longer reaches it";
    EXPECT_NE(lastErrors.find("js_korrin_dragonbones_DragonBonesData_get_armatureNames : Invalid Native Object"),
              std::string::npos);
}

TEST_F(DragonBonesBindingTest, base_factory_data_skins_displays_and_animations_from_script)
{
    run("load(); var d = build('dancer'); var a = d.armature(); var ad = factory.getArmatureData('dancer');"
        "var body = a.getSlots()[0];");
    ASSERT_EQ(lastErrors, "");
    EXPECT_EQ(run("factory.addDragonBonesData(data, 'copy'); var kept = factory.getDragonBonesData('copy') === data;"
                  "factory.removeDragonBonesData('copy', false);"
                  "[kept, factory.getDragonBonesData('copy'), data.armatureNames.length]"),
              "[true,null,2]")
        << "removal without disposing keeps the data";
    EXPECT_EQ(run("factory.addTextureAtlasData(atlas, 'extra'); var found = factory.getTextureAtlasDataByIndex('extra', 3);"
                  "factory.removeTextureAtlasDataByIndex('extra', 3);"
                  "[found === atlas, factory.getTextureAtlasDataByIndex('extra', 3), atlas.getRenderTexture() === page]"),
              "[true,null,true]");
    EXPECT_EQ(run("[factory.replaceSlotDisplay('dancers', 'dancer', 'tip', 'green', body),"
                  " factory.replaceSlotDisplay('dancers', 'dancer', 'body', 'nothing', body, 0),"
                  " factory.changeSkin(a, ad.skins.default, []), factory.replaceSkin(a, ad.skins.default, true, ['tip']),"
                  " factory.replaceAnimation(a, ad), factory.replaceAnimation(a, ad, false),"
                  " factory.replaceDisplay(body, null, 0)]"),
              "[true,false,true,true,true,true,null]");
    EXPECT_EQ(lastErrors, "");
    expectReports("factory.replaceSkin(a, ad.skins.default, true, [1])",
                  {"js_korrin_dragonbones_BaseFactory_replaceSkin : Error processing arguments"});
    expectReports("factory.replaceDisplay(body, {}, 0)",
                  {"js_korrin_dragonbones_BaseFactory_replaceDisplay : Error processing arguments"});
    // clear(false) forgets the data and keeps it; clear() hands it back to the pool at the
    // runtime's next step.
    EXPECT_EQ(run("factory.clear(false); [factory.getDragonBonesData('dancers'), data.armatureNames.length]"), "[null,2]");
    EXPECT_EQ(run("factory.addDragonBonesData(data); factory.addTextureAtlasData(atlas); factory.clear();"
                  "factory.update(0); factory.getDragonBonesData('dancers')"),
              "null");
    expectReports("data.armatureNames", {"js_korrin_dragonbones_DragonBonesData_get_armatureNames : Invalid Native Object"});
    expectReports("atlas.getRenderTexture()", {"js_korrin_dragonbones_KRTextureAtlasData_getRenderTexture : Invalid Native Object"});
    // The removal of a named atlas with its default hands the atlas back as well.
    EXPECT_EQ(run("load(); factory.removeTextureAtlasData('dancers'); factory.update(0);"
                  "factory.buildArmatureDisplay('dancer', 'dancers') !== null"),
              "true");
    expectReports("atlas.getRenderTexture()", {"Invalid Native Object"});
}

// By path: a text without ".dbbin" is the JSON itself; a ".dbbin" path reads the binary file our
// own writer made from the same JSON, and a missing one answers null.
TEST_F(DragonBonesBindingTest, data_by_path_reads_json_text_and_binary_files)
{
    const std::string binary = std::string(KORRIN_BINARY_DIR) + "/dancers_by_path_ske.dbbin";
    ASSERT_EQ(std::system(("python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/dragonbones_fixtures.py' --dbbin '" +
                           KORRIN_TEST_DIR + "/games/dragonbones_armature/dancers_ske.json' '" + binary + "'")
                              .c_str()),
              0);
    run("load(); var BIN = " + jsString(binary) + ";");
    EXPECT_EQ(run("var bin = factory.parseDragonBonesDataByPath(BIN, 'bin');"
                  "[bin instanceof dragonBones.DragonBonesData, bin !== data, String(bin.armatureNames) === String(data.armatureNames),"
                  " factory.parseDragonBonesDataByPath('missing.dbbin', 'gone'), factory.parseDragonBonesDataByPath(BIN, 'bin') === bin,"
                  " factory.parseDragonBonesDataByPath(SKE, 'text').armatureNames.length]"),
              "[true,true,true,null,true,2]");
    EXPECT_EQ(run("var display = factory.buildArmatureDisplay('dancer', 'bin'); factory.add(display.armature());"
                  "display.armature().getSlots().length === build('dancer').armature().getSlots().length"),
              "true")
        << "an armature built from the binary data has the slots of the JSON one";
    EXPECT_EQ(lastErrors, "");
    std::remove(binary.c_str());
}

TEST_F(DragonBonesBindingTest, cached_display_caches_and_render_settings)
{
    run("load(); quadNode.setAssembler(new renderer.CustomAssembler());"
        "var c = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', false);"
        "c.bindNodeProxy(quadNode); c.setEffect(variant); c.setBatchEnabled(true); c.setOpacityModifyRGB(true);"
        "c.setColor({r: 255, g: 0, b: 0, a: 255}); c.setAttachUtil(new dragonBones.CacheModeAttachUtil());"
        "c.playAnimation('wave', 0); c.stopSchedule(); c.update(0.5); c.render(0);"
        "c.updateAnimationCache('wave'); c.update(1 / 60); c.render(0); c.updateAllAnimationCache(); c.update(1 / 60);"
        "c.setTimeScale(2); c.render(0);");
    EXPECT_EQ(lastErrors, "");
    auto* c = nativeOf<dragonBones::KRArmatureCacheDisplay>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->getCurrentFrameIndex(), 0);
    EXPECT_EQ(run("c.getTimeScale()"), "2");
    expectReports("c.updateAnimationCache()", {"wrong number of arguments: 0, was expecting 1"});
    expectReports("c.updateAllAnimationCache(1)", {"wrong number of arguments: 1, was expecting 0"});
    expectReports("c.render()", {"wrong number of arguments: 0, was expecting 1"});
    expectReports("c.bindNodeProxy(variant)",
                  {"js_korrin_dragonbones_KRArmatureCacheDisplay_bindNodeProxy : Error processing arguments"});
}

TEST_F(DragonBonesBindingTest, displays_armatures_slots_and_the_hand_written_members)
{
    run("load(); var d = build('main'); var a = d.armature();");
    ASSERT_EQ(lastErrors, "");
    EXPECT_EQ(run("[d instanceof dragonBones.KRArmatureDisplay, a instanceof dragonBones.Armature, d.armature() === a,"
                  " a.getDisplay() === d, d.getRootDisplay() === d, data.armatureNames, atlas instanceof dragonBones.KRTextureAtlasData,"
                  " atlas.getRenderTexture() === page, factory.buildArmatureDisplay('main', 'dancers') !== d]"),
              "[true,true,true,true,true,[\"dancer\",\"main\"],true,true,true]");
    // Slots are engine slots; the one holding the child armature answers the child's display.
    EXPECT_EQ(run("var slots = a.getSlots(1, 2); var inner = slots[1]; var child = inner.getDisplay();"
                  "[slots.length, slots[0] instanceof dragonBones.KRSlot, slots[0] instanceof dragonBones.Slot,"
                  " a.getSlots()[1] === inner, slots[0].getDisplay(), child instanceof dragonBones.KRArmatureDisplay,"
                  " child.getRootDisplay() === d, child.armature().getDisplay() === child, child !== d,"
                  " a.getBones().length, a.getBones()[1] instanceof dragonBones.Bone]"),
              "[2,true,true,true,null,true,true,true,true,2,true]");
    EXPECT_EQ(run("[a.getSlotByDisplay(slots[0]) === slots[0], a.getBoneByDisplay(slots[0]) === a.getBones()[0],"
                  " a.getSlotByDisplay(null), a.getBoneByDisplay(undefined), a.getReplacedTexture(),"
                  // A plain object has no native address (its wrapper used to be freed before it was read).
                  " a.getBoneByDisplay({}), a.getSlotByDisplay({})]"),
              "[true,true,null,null,null,null,null]");
    expectReports("a.getBoneByDisplay(5)", {"js_korrin_dragonbones_Armature_getBoneByDisplay : Error processing arguments"});
    EXPECT_EQ(run("a.setReplacedTexture(page); var r = a.getReplacedTexture() === page; a.setReplacedTexture(null); r"), "true");
    // displayIndex as a property: a boolean true is 1; a text is refused.
    EXPECT_EQ(run("var s0 = slots[0]; var before = s0.displayIndex; s0.displayIndex = true; var after = s0.displayIndex;"
                  " s0.displayIndex = 0; [before, after, s0.globalTransformMatrix instanceof dragonBones.Matrix,"
                  " s0.globalTransformMatrix === s0.globalTransformMatrix]"),
              "[0,1,true,true]");
    expectReports("s0.displayIndex = 'x'", {"js_korrin_dragonbones_Slot_set_displayIndex : Error processing new value"});
    // setDisplay: an armature shown in a slot must be an armature; the type must be one of the kinds.
    expectReports("s0.setDisplay(child, 1)", {"Convert se::Value to dragonBones::DBKRSprite failed!"});
    expectReports("s0.setDisplay(null, 'x')", {"Convert se::Value to dragonBones::DisplayType failed!"});
    expectReports("s0.setDisplay(null, 9)", {"Convert se::Value to dragonBones::DisplayType failed!"});
    expectReports("s0.setDisplay(null)", {"wrong number of arguments: 1, was expecting 2"});
    EXPECT_EQ(run("s0.setDisplay(s0, 0); 1"), "1");
    EXPECT_EQ(lastErrors, "");
    // The name-keyed maps: a new object on every read, the same script objects inside.
    EXPECT_EQ(run("var ad = factory.getArmatureData('dancer'); var one = ad.bones, two = ad.bones;"
                  "[one !== two, one.arm === two.arm, one.arm instanceof dragonBones.BoneData, Object.keys(one),"
                  " Object.keys(ad.slots), Object.keys(ad.skins), Object.keys(ad.animations),"
                  " ad.animations.wave instanceof dragonBones.AnimationData,"
                  " Object.keys(child.getAnimation().animations), child.getAnimation() instanceof dragonBones.Animation]"),
              "[true,true,true,[\"arm\",\"root\"],[\"body\",\"tip\"],[\"default\"],[\"wave\"],true,[\"wave\"],true]");
    // Receivers are checked by every member, including those that read through their receiver.
    for (const char* code : {"dragonBones.Armature.prototype.getSlots.call({})", "Object.create(dragonBones.ArmatureData.prototype).bones",
                             "dragonBones.Slot.prototype.getDisplay.call(a)",
                             "dragonBones.Slot.prototype.setDisplay.call({}, null, 0)"}) {
        run(code);
        EXPECT_NE(lastErrors.find("Invalid Native Object"), std::string::npos) << code << "\n" << lastErrors;
    }
    // Animation.play, ahead of the rest of its class: by name with play times, the default
    // animation without arguments; a name the armature lacks answers the last state, as the
    // official runtime does.
    EXPECT_EQ(run("var anim = child.getAnimation(); var first = anim.play('wave', 1);"
                  "[first instanceof dragonBones.AnimationState, anim.play() instanceof dragonBones.AnimationState,"
                  " anim.play('wave') === first, (function () { var last = anim.play('wave');"
                  " return anim.play('nothing') === last; })()]"),
              "[true,true,false,true]");
    expectReports("anim.play('wave', 1, 2)", {"wrong number of arguments: 3, was expecting 2"});
    expectReports("anim.play('wave', 'x')", {"js_korrin_dragonbones_Animation_play : Error processing arguments"});
    // The slot's display: null for an image; the point conversion of the child into root space.
    EXPECT_EQ(run("var p = child.convertToRootSpace({x: 1, y: 2}); var q = d.convertToRootSpace({x: 1, y: 2});"
                  "[q.x, q.y, Math.round(p.x), Math.round(p.y)]"),
              "[1,2,1,42]")
        << "the child's points go through the holding slot's world matrix: its bone is 40 up (y -40 of the data, "
           "whose y axis points down)";
}

TEST_F(DragonBonesBindingTest, display_event_callbacks_and_listened_types)
{
    run("load(); var d = build('main'); var child = d.armature().getSlots()[1].getDisplay(); var log = [];"
        "child.setDBEventCallback(function (e) {"
        "  log.push([e.type, this === child, e.armature === child.armature(), e.name,"
        "            e.animationState instanceof dragonBones.AnimationState]); states.push(e.animationState); });"
        "var states = [];"
        "['start', 'loopComplete', 'complete', 'frameEvent'].forEach(function (t) { child.addDBEventListener(t, 5); });"
        // Shown again, the child armature starts its default animation anew, now with listeners.
        "var inner = d.armature().getSlots()[1]; inner.displayIndex = -1; inner.displayIndex = 0;");
    ASSERT_EQ(lastErrors, "");
    EXPECT_EQ(run("[child.hasDBEventListener('start'), child.hasDBEventListener('fadeIn')]"), "[true,false]");
    // Frames of 1/60 s for 2.5 s: the child armature plays "wave" twice on its parent's clock (the
    // start it raised while the display was built had no listener yet).
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            run("frame();");
            endFrame();
        }
    };
    // Its parent's clock advances the child armature once a frame: one pass after 1.17 s.
    frames(70);
    EXPECT_EQ(run("log.map(function (e) { return e[0]; })"), "[\"start\",\"frameEvent\",\"loopComplete\"]");
    frames(80);
    EXPECT_EQ(run("log"),
              "[[\"start\",true,true,\"\",true],[\"frameEvent\",true,true,\"hit\",true],"
              "[\"loopComplete\",true,true,\"\",true],[\"frameEvent\",true,true,\"hit\",true],"
              "[\"loopComplete\",true,true,\"\",true],[\"complete\",true,true,\"\",true]]");
    EXPECT_EQ(lastErrors, "");
    run("var firstState = states[0], lastState = states[5];");
    ASSERT_NE(nativeOf<dragonBones::AnimationState>("lastState"), nullptr);
    EXPECT_EQ(nativeOf<dragonBones::AnimationState>("lastState")->name, "wave") << "the state of the animation played";
    EXPECT_EQ(nativeOf<dragonBones::AnimationState>("firstState"), nativeOf<dragonBones::AnimationState>("lastState"));
    // The event object's members on an event kept past its dispatch: the runtime pooled it since.
    run("var kept = null; child.setDBEventCallback(function (e) { kept = e; if (!window.seenLive) {"
        " window.seenLive = [e.bone, e.slot, e.getBone(), e.getSlot(), e.getData(), e.getArmature() === e.armature,"
        " e.getAnimationState() === e.animationState];"
        " e.type = 5; window.seenLive.push(e.type); e.type = undefined; window.seenLive.push(e.type);"
        " e.bone = null; e.bone = {}; window.seenLive.push(e.bone); } });"
        "var window = {}; inner.displayIndex = -1; inner.displayIndex = 0; frame(); frame();");
    EXPECT_NE(lastErrors.find("js_korrin_dragonbones_EventObject_set_bone : Error processing new value"), std::string::npos)
        << lastErrors;
    EXPECT_EQ(run("window.seenLive"), "[null,null,null,null,null,true,true,\"5\",\"undefined\",null]");
    expectReports("kept.getArmature()", {"js_korrin_dragonbones_EventObject_getArmature : Invalid Native Object"});
    expectReports("dragonBones.EventObject.actionDataToInstance(null, null)",
                  {"wrong number of arguments: 2, was expecting 3"});
    expectReports("dragonBones.EventObject.actionDataToInstance(null, null, null)",
                  {"js_korrin_dragonbones_EventObject_actionDataToInstance : Error processing arguments"});
    // dispatchDBEvent by hand: only marked types, only with a callback; the listener is never called.
    EXPECT_EQ(run("var seen = []; var e = null; var fake = {}; child.setDBEventCallback(function (x) { seen.push(this === child); });"
                  "child.removeDBEventListener('start', function () { seen.push('listener'); });"
                  "child.dispatchDBEvent('complete', null); child.dispatchDBEvent('start', null);"
                  "child.setDBEventCallback(null); child.dispatchDBEvent('complete', null); seen"),
              "[true]");
    expectReports("child.addDBEventListener('x')", {"wrong number of arguments: 1, was expecting 2"});
    expectReports("child.dispatchDBEvent('complete', page)",
                  {"js_korrin_dragonbones_KRArmatureDisplay_dispatchDBEvent : Error processing arguments"});
    expectReports("child.setColor(5)", {"Convert parameter to Color4B failed!",
                                        "js_korrin_dragonbones_KRArmatureDisplay_setColor : Error processing arguments"});
}

TEST_F(DragonBonesBindingTest, display_lifetimes_create_dispose_and_db_clear)
{
    run("load();");
    // create() and the constructor give displays of their own, without an armature.
    EXPECT_EQ(run("var c1 = dragonBones.KRArmatureDisplay.create(), c2 = dragonBones.KRArmatureDisplay.create();"
                  "var n = new dragonBones.KRArmatureDisplay();"
                  "[c1 !== c2, c1.armature(), n.armature(), n.getAnimation(), n.getRootDisplay() === n, n.getDebugData()]"),
              "[true,null,null,null,true,null]");
    auto* own = nativeOf<dragonBones::KRArmatureDisplay>("n");
    own->retain();
    const unsigned count = own->getReferenceCount();
    run("n.dbClear(); n.dbClear();");
    EXPECT_EQ(own->getReferenceCount(), count) << "a display no armature holds gives up nothing";
    own->release();
    // dispose with and without its argument leaves the display without an armature.
    EXPECT_EQ(run("var d1 = build('dancer'), d2 = build('dancer'); d1.dispose(); d2.dispose(false);"
                  "[d1.armature(), d2.armature()]"),
              "[null,null]");
    expectReports("d1.dispose(1, 2)", {"wrong number of arguments: 2, was expecting 1"});
    // A display an armature holds: dbClear disposes the armature; the runtime gives the display's
    // reference up once when it takes the armature back at its next step.
    EXPECT_EQ(run("var d3 = build('dancer'); var a3 = d3.armature(); d3.dbClear(); [d3.armature()]"), "[null]");
    auto* held = nativeOf<dragonBones::KRArmatureDisplay>("d3");
    held->retain();
    const unsigned heldCount = held->getReferenceCount();
    run("factory.update(0);");
    EXPECT_EQ(held->getReferenceCount(), heldCount - 1);
    expectReports("a3.getBones()", {"js_korrin_dragonbones_Armature_getBones : Invalid Native Object"});
    held->release();
}

TEST_F(DragonBonesBindingTest, display_render_settings_reach_the_display)
{
    // A display drawn through the render flow: the node, the effect, the flags the render pass
    // reads, and the debug buffer that only a pass with debug bones makes.
    run("load(); var d = build('dancer'); quadNode.setAssembler(new renderer.CustomAssembler());"
        "d.bindNodeProxy(quadNode); d.bindNodeProxy(quadNode); d.setEffect(variant); d.setEffect(variant);"
        "d.setBatchEnabled(true); d.setOpacityModifyRGB(true); d.setColor({r: 255, g: 255, b: 255, a: 128});"
        "var before = d.getDebugData(); d.setDebugBonesEnabled(true); frame(); d.dbUpdate(); d.dbRender();");
    ASSERT_EQ(lastErrors, "");
    EXPECT_EQ(run("[before, d.getDebugData() instanceof Float32Array, d.getDebugData().length > 0]"), "[null,true,true]");
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"d.bindNodeProxy(page)", "js_korrin_dragonbones_KRArmatureDisplay_bindNodeProxy : Error processing arguments"},
        {"d.setEffect(quadNode)", "js_korrin_dragonbones_KRArmatureDisplay_setEffect : Error processing arguments"},
        {"d.setBatchEnabled()", "wrong number of arguments: 0, was expecting 1"},
        {"d.dbRender(1)", "wrong number of arguments: 1, was expecting 0"},
        {"d.dbInit(page)", "js_korrin_dragonbones_KRArmatureDisplay_dbInit : Error processing arguments"},
        {"d.convertToRootSpace(3)", "Convert parameter to Vec2 failed!"},
        {"dragonBones.KRArmatureDisplay.create(1)", "wrong number of arguments: 1, was expecting 0"},
    };
    for (const Row& row : rows) {
        run(row.code);
        EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
    }
    EXPECT_EQ(run("d.setEffect(null); d.bindNodeProxy(null); 1"), "1");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(DragonBonesBindingTest, pooled_objects_lose_their_script_objects_and_get_new_ones)
{
    run("load(); var d = build('dancer'); var a = d.armature(); var bone = a.getBones()[1];");
    ASSERT_EQ(lastErrors, "");
    // A bone its armature still uses is refused; the armature itself goes back with its bones.
    expectReports("bone.returnToPool()", {"an armature still uses the object"});
    EXPECT_EQ(run("a.getBones()[1] === bone"), "true");
    expectReports("a.returnToPool(1)", {"wrong number of arguments: 1, was expecting 0"});
    run("factory.remove(a); d.dispose(); factory.update(0);");
    ASSERT_EQ(lastErrors, "");
    expectReports("a.getBones()", {"js_korrin_dragonbones_Armature_getBones : Invalid Native Object"});
    expectReports("bone.returnToPool()", {"js_korrin_dragonbones_BaseObject_returnToPool : Invalid Native Object"});
    // The pool hands the same objects out again: new script objects.
    EXPECT_EQ(run("var d2 = build('dancer'); var a2 = d2.armature(); [a2 === a, a2.getBones()[1] === bone,"
                  " a2.getBones()[1] instanceof dragonBones.Bone]"),
              "[false,false,true]");
    // Pools from script: every pool emptied; a count that is not a number is refused.
    EXPECT_EQ(run("dragonBones.BaseObject.clearPool(); dragonBones.BaseObject.clearPool(0);"
                  " dragonBones.BaseObject.setMaxCount(0, 100); 1"),
              "1");
    EXPECT_EQ(lastErrors, "");
    expectReports("dragonBones.BaseObject.clearPool(true)",
                  {"js_korrin_dragonbones_BaseObject_clearPool : Error processing arguments"});
    expectReports("dragonBones.BaseObject.setMaxCount(1)", {"wrong number of arguments: 1, was expecting 2"});
}

TEST_F(DragonBonesBindingTest, pooled_inside_the_collector_is_refused_at_once)
{
    // The script object of a display is the last owner of its armature's display: collecting it
    // while the armature is disposed inside the collector must cut the armature's wrapper at once.
    run("load(); var kept = (function () { var d = build('dancer'); return d.armature(); })();");
    ASSERT_EQ(lastErrors, "");
    auto* armature = nativeOf<dragonBones::Armature>("kept");
    ASSERT_NE(armature, nullptr);
    se::ScriptEngine::getInstance()->setGarbageCollecting(true);
    KRFactory::getFactory()->remove(armature);
    armature->returnToPool();
    se::ScriptEngine::getInstance()->setGarbageCollecting(false);
    expectReports("kept.getSlots()", {"js_korrin_dragonbones_Armature_getSlots : Invalid Native Object"});
    const int32_t before = se::Object::getAllObjectsCount();
    endFrame();
    collectGarbage();
    EXPECT_LE(se::Object::getAllObjectsCount(), before);
    EXPECT_EQ(run("build('dancer').armature() === kept"), "false");
}

// What a live armature, display, factory or the runtime object still uses, a script cannot hand
// back to the pool: each refusal names the holder, the object stays whole, and emptying the pools
// afterwards frees nothing in use (under ASan a freed object read by the next frames is caught).
TEST_F(DragonBonesBindingTest, script_cannot_pool_what_armatures_factories_or_the_runtime_still_use)
{
    run("load(); var d = build('main'); var a = d.armature(); var body = a.getSlots()[0];"
        "var child = a.getSlots()[1].getDisplay().armature();"
        "var c = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', false); c.playAnimation('wave', 0);"
        "var ad = factory.getArmatureData('dancer'); var gone = build('dancer'); var goneArmature = gone.armature();"
        "gone.dispose(); var event = null;"
        "child.getDisplay().setDBEventCallback(function (e) { if (!event) { event = e; e.returnToPool(); } });"
        "child.getDisplay().addDBEventListener('frameEvent', null);");
    ASSERT_EQ(lastErrors, "");
    expectRows({
        {"atlas.returnToPool()", "undefined", "js_korrin_dragonbones_BaseObject_returnToPool : a factory still holds the object"},
        {"data.returnToPool()", "undefined", "a factory still holds the object"},
        {"ad.returnToPool()", "undefined", "the object is a part of other data"},
        {"ad.getBone('arm').returnToPool()", "undefined", "the object is a part of other data"},
        {"ad.getSlot('tip').returnToPool()", "undefined", "the object is a part of other data"},
        {"ad.skins.default.returnToPool()", "undefined", "the object is a part of other data"},
        {"atlas.getTexture('red').returnToPool()", "undefined", "the object is a part of other data"},
        {"goneArmature.returnToPool()", "undefined", "the runtime returns the object at its next step"},
        {"child.returnToPool()", "undefined", "an armature still uses the object"},
        {"child.dispose()", "undefined", "js_korrin_dragonbones_Armature_dispose : an armature still uses the object"},
        {"child.getDisplay().dispose()", "undefined",
         "js_korrin_dragonbones_KRArmatureDisplay_dispose : an armature still uses the object"},
        {"child.getDisplay().dbClear()", "undefined",
         "js_korrin_dragonbones_KRArmatureDisplay_dbClear : an armature still uses the object"},
    });
    EXPECT_EQ(run("[child.getDisplay() === a.getSlots()[1].getDisplay(), ad.getBone('arm').name]"), "[true,\"arm\"]");
    run("dragonBones.BaseObject.clearPool(); dragonBones.BaseObject.setMaxCount(0, 0);"
        "for (var i = 0; i < 90; ++i) { frame(); c.update(1 / 60); c.render(1 / 60); }");
    EXPECT_NE(lastErrors.find("js_korrin_dragonbones_BaseObject_returnToPool : the runtime returns its events itself"),
              std::string::npos)
        << "an event in its listener\n" << lastErrors;
    EXPECT_EQ(run("[event !== null, body.getTexture() === page, c.armature() !== null, ad.getBone('arm').name]"),
              "[true,true,true,\"arm\"]");
    run("dragonBones.BaseObject.setMaxCount(0, 3000);");
}

// A listener may not take the runtime object away under the advance that called it (the advance
// goes on with its events and its clock); outside an advance destroyFactory works as ever.
TEST_F(DragonBonesBindingTest, destroy_factory_from_a_listener_of_the_runtime_is_refused)
{
    run("load(); var d = build('main'); var child = d.armature().getSlots()[1].getDisplay(); var calls = 0;"
        "child.setDBEventCallback(function (e) { ++calls; dragonBones.KRFactory.destroyFactory(); });"
        "child.addDBEventListener('frameEvent', null); child.addDBEventListener('loopComplete', null);"
        "for (var i = 0; i < 90; ++i) frame();");
    EXPECT_NE(lastErrors.find("js_korrin_dragonbones_KRFactory_destroyFactory : the runtime is advancing"),
              std::string::npos)
        << lastErrors;
    EXPECT_EQ(run("[calls > 0, dragonBones.KRFactory.isInit()]"), "[true,true]");
    run("child.setDBEventCallback(null); dragonBones.KRFactory.destroyFactory();");
    EXPECT_EQ(run("dragonBones.KRFactory.isInit()"), "false");
}

// A factory that disposes its data while armatures still play it: the factory and the scripts see
// the data gone at once, the armatures (one of them a cache's) go on with it, and it goes back to
// the pool when the last of them does; its atlas goes at the runtime's next step and the slots
// that showed it show nothing. Emptying the pools in between frees nothing in use.
TEST_F(DragonBonesBindingTest, data_a_factory_disposes_stays_with_the_armatures_that_play_it)
{
    run("load(); var d = build('main'); var a = d.armature(); var body = a.getSlots()[0];"
        "var c = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', false); c.playAnimation('wave', 0);"
        "factory.clear(); dragonBones.BaseObject.setMaxCount(0, 0);"
        "for (var i = 0; i < 60; ++i) { frame(); c.update(1 / 60); c.render(1 / 60); dragonBones.BaseObject.clearPool(); }");
    ASSERT_EQ(lastErrors, "");
    expectReports("data.armatureNames", {"js_korrin_dragonbones_DragonBonesData_get_armatureNames : Invalid Native Object"});
    expectReports("atlas.getRenderTexture()", {"Invalid Native Object"});
    EXPECT_EQ(run("[factory.getDragonBonesData('dancers'), a.getBones().length > 0, body.getTexture(),"
                  " c.armature() !== null]"),
              "[null,true,null,true]");
    const dragonBones::DragonBonesData* kept = nativeOf<dragonBones::Armature>("a")->getArmatureData()->parent;
    ASSERT_NE(kept, nullptr) << "the armature still reaches its data";
    EXPECT_FALSE(kept->isInPool());
    run("d.dispose(); c.dispose(); factory.update(0); factory.update(0); dragonBones.BaseObject.setMaxCount(0, 3000);");
    EXPECT_FALSE(BaseObject::isLive(kept) && !kept->isInPool()) << "the last armature took the data back to the pool";
    EXPECT_EQ(lastErrors, "");
}

TEST_F(DragonBonesBindingTest, cached_displays_and_their_manager)
{
    run("load(); var log = [];"
        "var c = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', true);"
        "var c2 = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', true);"
        "var own = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', false);");
    ASSERT_EQ(lastErrors, "");
    auto* c = nativeOf<dragonBones::KRArmatureCacheDisplay>("c");
    EXPECT_TRUE(onMiddlewareManager(c));
    EXPECT_EQ(c->getArmatureCache(), nativeOf<dragonBones::KRArmatureCacheDisplay>("c2")->getArmatureCache());
    EXPECT_NE(c->getArmatureCache(), nativeOf<dragonBones::KRArmatureCacheDisplay>("own")->getArmatureCache());
    run("c.stopSchedule();");
    EXPECT_FALSE(onMiddlewareManager(c));
    run("c.beginSchedule(); c.onDisable(); c.onEnable();");
    EXPECT_TRUE(onMiddlewareManager(c));
    EXPECT_EQ(run("c.setDBEventCallback(function (e) { log.push([e.type, this === c]); });"
                  "c.addDBEventListener('start'); c.addDBEventListener('complete'); c.addDBEventListener('loopComplete');"
                  "c.playAnimation('wave', 1); c.stopSchedule();"
                  "for (var i = 0; i < 70; ++i) c.update(1 / 60); log"),
              "[[\"start\",true],[\"complete\",true],[\"loopComplete\",true]]");
    EXPECT_EQ(run("[c.getTimeScale(), c.armature() instanceof dragonBones.Armature,"
                  " c.getAnimation() instanceof dragonBones.Animation]"),
              "[1,true,true]");
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers')", "wrong number of arguments: 3, was expecting 4"},
        {"new dragonBones.KRArmatureCacheDisplay()", "wrong number of arguments: 0, was expecting 4"},
        {"c.addDBEventListener('a', 'b')", "wrong number of arguments: 2, was expecting 1"},
        {"c.playAnimation('wave')", "wrong number of arguments: 1, was expecting 2"},
        {"c.setTimeScale('fast')", "js_korrin_dragonbones_KRArmatureCacheDisplay_setTimeScale : Error processing arguments"},
        {"c.setColor(1)", "Convert parameter to Color4B failed!"},
        {"c.setAttachUtil(new dragonBones.RealTimeAttachUtil())",
         "js_korrin_dragonbones_KRArmatureCacheDisplay_setAttachUtil : Error processing arguments"},
    };
    for (const Row& row : rows) {
        run(row.code);
        EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
    }
    EXPECT_EQ(run("c.getTimeScale()"), "1") << "a refused value keeps the old one";
    EXPECT_EQ(run("c.setDBEventCallback(null); log = []; c.dispatchDBEvent('complete', null); c.setAttachUtil(new"
                  " dragonBones.CacheModeAttachUtil()); c.dispose(); [log, c.armature()]"),
              "[[],null]");
    EXPECT_FALSE(onMiddlewareManager(c));
    // The manager: one script object, one cache per key, removal by a text in the key.
    EXPECT_EQ(run("var M = dragonBones.ArmatureCacheMgr; var m = M.getInstance();"
                  "[m === M.getInstance(), m.buildArmatureCache('dancer', 'k1', 'dancers'),"
                  " m.buildArmatureCache('dancer', 'k2', 'dancers')]"),
              "[true,null,null]")
        << "the cache has no script class: the result is undefined (JSON null in an array)";
    EXPECT_EQ(dragonBones::ArmatureCacheMgr::getInstance()->size(), 3u);
    run("m.removeArmatureCache('k1');");
    EXPECT_EQ(dragonBones::ArmatureCacheMgr::getInstance()->size(), 2u);
    run("m.removeArmatureCache('');");
    EXPECT_EQ(dragonBones::ArmatureCacheMgr::getInstance()->size(), 0u);
    expectReports("m.buildArmatureCache('a', 'b')", {"wrong number of arguments: 2, was expecting 3"});
    expectReports("M.getInstance(1)", {"wrong number of arguments: 1, was expecting 0"});
    EXPECT_EQ(run("M.destroyInstance(); M.destroyInstance(); 1"), "1");
    expectReports("m.removeArmatureCache('')", {"js_korrin_dragonbones_ArmatureCacheMgr_removeArmatureCache : Invalid Native Object"});
    EXPECT_EQ(run("M.getInstance() !== m"), "true");
}

TEST_F(DragonBonesBindingTest, engine_slot_atlas_and_attach_utilities)
{
    run("load(); var d = build('dancer'); var s = d.armature().getSlots()[0];");
    ASSERT_EQ(lastErrors, "");
    EXPECT_EQ(run("[s.getTexture() === page, s.updateWorldMatrix(), atlas.getRenderTexture() === page]"),
              "[true,null,true]");
    expectReports("s.updateWorldMatrix(1)", {"wrong number of arguments: 1, was expecting 0"});
    EXPECT_EQ(run("var other = pageTexture(4); atlas.setRenderTexture(other); var a1 = atlas.getRenderTexture() === other;"
                  "atlas.setRenderTexture(null); [a1, atlas.getRenderTexture()]"),
              "[true,null]");
    // Attach utilities: constructed with any arguments, the shared function from the parent class.
    EXPECT_EQ(run("var rt = new dragonBones.RealTimeAttachUtil(1, 2), cm = new dragonBones.CacheModeAttachUtil();"
                  "rt.associateAttachedNode(d.armature(), null); cm.associateAttachedNode(null, null);"
                  "d.setAttachUtil(rt); d.setAttachUtil(null);"
                  "[rt instanceof dragonBones.AttachUtilBase, cm instanceof dragonBones.AttachUtilBase]"),
              "[true,true]");
    expectReports("d.setAttachUtil(cm)", {"js_korrin_dragonbones_KRArmatureDisplay_setAttachUtil : Error processing arguments"});
    expectReports("rt.associateAttachedNode(d)", {"wrong number of arguments: 1, was expecting 2"});
    expectReports("dragonBones.AttachUtilBase.prototype.associateAttachedNode.call({}, null, null)",
                  {"js_korrin_dragonbones_AttachUtilBase_associateAttachedNode : Invalid Native Object"});
}

TEST_F(DragonBonesBindingTest, restart_returns_every_runtime_object_and_drops_the_shared_caches)
{
    run("load(); var d = build('main'); var c = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', true);"
        "c.playAnimation('wave', 0); for (var i = 0; i < 5; ++i) frame();");
    ASSERT_EQ(lastErrors, "");
    ASSERT_GT(BaseObject::liveObjectCount(), 0u);
    ASSERT_EQ(dragonBones::ArmatureCacheMgr::getInstance()->size(), 1u);
    std::string out;
    {
        const korrin::testing::ScriptLog log = korrin::testing::captureScriptLog([&] {
            scope.reset();
            engine->cleanup();
            endFrame();
        });
        out = log.out;
    }
    EXPECT_NE(out.find("D/jswrapper (539): Starting to cleanup dragonbones object, count: "), std::string::npos) << out;
    EXPECT_NE(out.find("D/jswrapper (555): After cleanup, dragonbones object remained count: 0\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Leak dragonbones object"), std::string::npos) << out;
    EXPECT_FALSE(KRFactory::isInit());
    EXPECT_EQ(BaseObject::liveObjectCount(), 0u);
    EXPECT_EQ(dragonBones::ArmatureCacheMgr::getInstance()->size(), 0u) << "the shared cache went before the pool";
    // A second clean-up with no factory writes nothing.
    ASSERT_TRUE(engine->init());
    {
        const korrin::testing::ScriptLog log = korrin::testing::captureScriptLog([&] { engine->cleanup(); });
        EXPECT_EQ(log.out.find("dragonbones"), std::string::npos) << log.out;
    }
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
}

TEST_F(DragonBonesBindingTest, restart_releases_the_script_objects_of_runtime_objects_pooled_during_it)
{
    // A cached display with a cache of its own goes with its script object during the clean-up,
    // and with it the cache's armature (pooled at once: the runtime it was built in is gone) and
    // that armature's animation. When the clean-up reaches the display first, their script
    // objects leave the map with the pooling and the clean-up itself no longer reaches them: the
    // pooling must release them. The map's order is the hash's, so with a dozen displays some
    // come first.
    run("load(); var kept = [];"
        "for (var i = 0; i < 12; ++i) {"
        "  var c = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', false);"
        "  c.playAnimation('wave', 0); c.onDisable(); kept.push(c);"
        "  this['armature' + i] = c.armature(); this['animation' + i] = c.getAnimation();"
        "}"
        "dragonBones.KRFactory.destroyFactory();");
    ASSERT_EQ(lastErrors, "");
    endFrame();
    std::vector<se::Object*> held;
    for (int i = 0; i < 12; ++i) {
        const std::string armature = "armature" + std::to_string(i), animation = "animation" + std::to_string(i);
        for (void* native : {static_cast<void*>(nativeOf<dragonBones::Armature>(armature.c_str())),
                             static_cast<void*>(nativeOf<dragonBones::Animation>(animation.c_str()))}) {
            se::Object* wrapper = se::Object::getByNativePtr(native); // one reference of the test's own
            ASSERT_NE(wrapper, nullptr);
            held.push_back(wrapper);
        }
    }
    scope.reset();
    engine->cleanup();
    int leaked = 0;
    for (se::Object* wrapper : held) {
        leaked += wrapper->getRefCount() > 1 ? 1 : 0;
        wrapper->decRef();
    }
    EXPECT_EQ(leaked, 0) << "script objects still referenced after the clean-up besides the test's own reference";
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
}

// Every script object made for an event is dropped by the engine's clean-up at the latest. A
// cached display keeps its event object until the clean-up finalizes the display, which gives it
// back to the pool from inside the clean-up; the clean-up finalizes in no fixed order, so with
// many displays some go before their event objects' script objects. A real-time display's events
// go back to the pool at the runtime's next step, those of the last step at the clean-up.
TEST_F(DragonBonesBindingTest, clean_up_drops_the_script_objects_of_display_events)
{
    constexpr int kDisplays = 16;
    run("load(); var events = { cached: [], live: [] };"
        "function keeper(list) { return function (e) { if (list.indexOf(e) < 0) list.push(e); }; }"
        "for (var i = 0; i < " + std::to_string(kDisplays) + "; ++i) {"
        "  var c = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', false);"
        "  c.setDBEventCallback(keeper(events.cached)); c.addDBEventListener('start'); c.playAnimation('wave', 0);"
        "  var d = build('dancer'); d.setDBEventCallback(keeper(events.live)); d.addDBEventListener('start', null);"
        "  d.getAnimation().play('wave', 0); }"
        "frame(); frame(); c = d = null;");
    ASSERT_EQ(lastErrors, "");
    ASSERT_EQ(run("events.cached.length"), std::to_string(kDisplays)) << "one event object a cached display";
    ASSERT_EQ(run("events.live.length"), std::to_string(kDisplays)) << "one start a real-time display";
    std::vector<std::pair<std::string, se::Object*>> wrappers;
    for (const char* kind : {"cached", "live"}) {
        for (int i = 0; i < kDisplays; ++i) {
            const std::string name = std::string(kind) + " event " + std::to_string(i);
            run("var picked = events." + std::string(kind) + "[" + std::to_string(i) + "];");
            se::Value picked;
            engine->getGlobalObject()->getProperty("picked", &picked);
            ASSERT_TRUE(picked.isObject()) << name;
            picked.toObject()->incRef();  // outlives the clean-up, to be counted
            wrappers.emplace_back(name, picked.toObject());
        }
    }
    scope.reset();
    engine->cleanup();
    for (const auto& [name, wrapper] : wrappers) {
        EXPECT_EQ(wrapper->getRefCount(), 1) << name << ": only the test's reference is left";
        wrapper->decRef();
    }
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
}

// An object that makes another while it is cleared for the pool: the new one is neither in the
// copy of the live list nor in a pool, so it is still alive after the pools are emptied.
struct Spawner : dragonBones::UserData {
    static inline BaseObject* spawned = nullptr;
    bool spawn = true;
    void resetForPool() override
    {
        UserData::resetForPool();
        if (spawn) {
            spawn = false;
            spawned = BaseObject::borrowObject<dragonBones::UserData>();
        }
    }
};

TEST_F(DragonBonesBindingTest, restart_lists_objects_left_alive_and_forgets_them)
{
    run("load();");
    new Spawner();
    std::string out;
    {
        const korrin::testing::ScriptLog log = korrin::testing::captureScriptLog([&] {
            scope.reset();
            engine->cleanup();
        });
        out = log.out;
    }
    EXPECT_NE(out.find("D/jswrapper (555): After cleanup, dragonbones object remained count: 1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("D/jswrapper (560): Leak dragonbones object: dragonBones::UserData, 0x"), std::string::npos) << out;
    EXPECT_EQ(BaseObject::liveObjectCount(), 0u) << "the leaked object is forgotten";
    delete Spawner::spawned;
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
}

}  // namespace

