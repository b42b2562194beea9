// The "spine" namespace from script: the registration as one table (every class in order with its
// parent, constructor, members and the argument counts each accepts; the name "Skeleton"), the
// skeleton-data functions with their shares, the renderer's constructor forms and methods, the
// vertex effects and their delegate, the data manager, and the lifetimes of the runtime's objects
// as the scripts see them (one script object per object, dropped when the runtime frees it, also
// when that happens inside the collector), on a real window with the scene of the renderer tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_editor_support_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_spine_manual.h"
#include "korrin/scripting/js-bindings/auto/RegistrationTableSupport.h"
#include "korrin/scripting/js-bindings/auto/SpineScriptTestSupport.h"
#include "korrin/editor-support/spine-runtime/spine.h"

namespace {

using korrin::middleware::MiddlewareManager;
using korrin::testing::jsString;

// The scaffolding for the tests below. The scripts they run share one global scope, so a variable
// made in one run is there for the next run of the same test. lastErrors holds the reports of the
// latest run alone, so a check on it has to come before the next run replaces it.
class SpineBindingTest : public korrin::testing::SpineScriptTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines after it already run script and use its
        // globals, such as gfx, device and middleware.
        SpineScriptTest::SetUp();
        // The prelude gives the scripts the fixture skeleton, its atlas and one texture page. The
        // page's real texture index is 7, the number the destroy callbacks hear in the tests
        // below. The native texture is 2 by 2 pixels at four bytes each, hence the 16 bytes, while
        // the page claims 256 by 128. Each call of figures takes one share of the data under its
        // uuid, so a test that counts shares has to count these calls too.
        run("var FIGURES = " + jsString(fixture("figures.json")) + ";"
            "var FIGURES_ATLAS = " + jsString(fixture("figures.atlas")) + ";"
            "function pageTexture(index) {"
            "  var texture = new gfx.Texture2D();"
            "  texture.init(device, {width: 2, height: 2, glInternalFormat: 6408, glFormat: 6408, glType: 5121,"
            "    minFilter: 0, magFilter: 0, mipFilter: -1, images: [new Uint8Array(16).fill(255)]});"
            "  var made = new middleware.Texture2D(); made.setPixelsWide(256); made.setPixelsHigh(128);"
            "  made.setRealTextureIndex(index); made.setNativeTexture(texture); return made;"
            "}"
            "var page = pageTexture(7);"
            "function figures(uuid) { return spine.initSkeletonData(uuid, FIGURES, FIGURES_ATLAS,"
            "                                                       {'figures.png': page}, 1); }");
        // A fatal failure inside SetUp keeps the test body from running, so a broken prelude shows
        // up once here and not as a string of odd failures later.
        ASSERT_EQ(lastErrors, "");
    }
    // Counts how often a text occurs in the reports of the latest run, for the checks that a
    // mistake is reported once and not once per argument.
    size_t countOf(const std::string& text) const
    {
        // The search resumes one character after the last hit, so overlapping occurrences count
        // separately: "aa" is found twice in "aaa". An empty text would match at every position,
        // so callers pass a real one.
        size_t count = 0;
        for (size_t at = lastErrors.find(text); at != std::string::npos; at = lastErrors.find(text, at + 1)) ++count;
        return count;
    }
};

// The module's registration as one table: the 60 classes in their order (the renderer's
// "Skeleton", whose name the runtime's skeleton takes later, reached through SkeletonAnimation),
// each with its parent, constructor, functions in the order of definition and the counts each
// accepts (read from the bindings' own refusals), properties and static functions, and the
// namespace's own skeleton-data functions.
TEST_F(SpineBindingTest, registration_table)
{
    // Prepares a live object for the rows of the table that have functions to call. Three sets of
    // data are loaded because no single fixture has it all: the figures give slots, bones and mesh
    // attachments, the animated one gives a timeline for each kind, looked up as the first
    // timeline of the animation named after the kind, and the constraints one gives ik, path and
    // transform constraints with their attachments.
    run("var ANIMATED = " + jsString(fixture("animated.json")) + ";"
        "var CONSTRAINTS = " + jsString(fixture("constraints.json")) + ";"
        "function loaded(uuid, json) { return spine.initSkeletonData(uuid, json, FIGURES_ATLAS, {'figures.png': page}, 1); }"
        "var figuresData = figures('table-figures'), animatedData = loaded('table-animated', ANIMATED);"
        "loaded('table-constraints', CONSTRAINTS);"
        "function rendererOf(uuid) { var r = new Renderer(); r.initWithUUID(uuid); return r; }"
        // The renderers, and the delegates below, own what the rows call.
        "var figuresRenderer = rendererOf('table-figures'), skeleton = figuresRenderer.getSkeleton();"
        "var constraintsRenderer = rendererOf('table-constraints'), constraints = constraintsRenderer.getSkeleton();"
        "var jitterDelegate = new spine.VertexEffectDelegate(), swirlDelegate = new spine.VertexEffectDelegate();"
        "var ik = constraints.findIkConstraint('ik1'), path = constraints.findPathConstraint('follow');"
        "var transform = constraints.findTransformConstraint('tc');"
        "function timeline(kind) { return animatedData.findAnimation(kind).getTimelines()[0]; }"
        "var event = timeline('events').getEvents()[0];"
        // What the functions that take several counts run touches only objects of their own.
        "var probedRenderer = rendererOf('table-figures');"
        "var node = new spine.SkeletonAnimation(); node.initWithUUID('table-animated');"
        "var state = node.getState(), entry = state.setAnimation(0, 'rotate', true);"
        "var cacheNode = new spine.SkeletonCacheAnimation('table-figures', false);");
    // The last column of many rows evaluates names made above. Stopping here keeps a failed
    // preparation from showing up as wrong argument counts in rows that have nothing to do with
    // it.
    ASSERT_EQ(lastErrors, "");
    // Bounds are made by native code only.
    spine::SkeletonBounds bounds;
    {
        // Making a wrapper creates V8 handles, which need an open handle scope; the inner one ends
        // with the block. The global property then keeps the wrapper reachable for the row
        // "bounds", while the native object stays on this test's stack and therefore lives through
        // the comparison.
        v8::HandleScope inner(engine->getIsolate());
        se::Value wrapped;
        ASSERT_TRUE(se::Converter<spine::SkeletonBounds*>::toValue(&bounds, &wrapped));
        engine->getGlobalObject()->setProperty("bounds", wrapped);
    }
    korrin::testing::installRegistrationProbe(engine);
    // clang-format off
    const std::vector<korrin::testing::RegisteredClass> classes = {
        {"Slot", "", "-",
         "getBone(0) setAttachmentTime(1) getDarkColor(0) getColor(0) setToSetupPose(0) getAttachment(0)"
         " getAttachmentTime(0) setAttachment(1) hasDarkColor(0) getDeform(0) getSkeleton(0) getData(0)",
         "", "", "skeleton.findSlot('back')"},
        {"AttachUtilBase", "", "-", "associateAttachedNode(2)", "", "", "new spine.RealTimeAttachUtil()"},
        {"RealTimeAttachUtil", "AttachUtilBase", "*", "", "", ""},
        {"ConstraintData", "", "-", "getName(0) getOrder(0) setOrder(1) isSkinRequired(0) setSkinRequired(1)", "", "",
         "ik.getData()"},
        {"Polygon", "", "-", "", "", ""},
        {"SkeletonCacheAnimation", "", "*",
         "setAnimation(2) addAnimation(2,3) findAnimation(1) findBone(1) findSlot(1) getAttachment(2) getSkeleton(0)"
         " setAttachment[2] setSkin[1] setColor(1) setTimeScale(1) getTimeScale(0) paused(1) setBatchEnabled(1)"
         " setOpacityModifyRGB(1) isOpacityModifyRGB(0) setUseTint(1) setAttachUtil(1) setEffect(1) bindNodeProxy(1)"
         " update(1) updateAnimationCache(1) setStartListener(1) setEndListener(1) setCompleteListener(1)"
         " beginSchedule(0) stopSchedule(0) onEnable(0) onDisable(0) setToSetupPose(0) setBonesToSetupPose(0)"
         " setSlotsToSetupPose(0) updateAllAnimationCache(0)",
         "", "", "cacheNode"},
        {"Attachment", "", "-", "getRefCount(0) reference(0) getName(0) dereference(0) copy(0)", "", "",
         "skeleton.getAttachment('back', 'body')"},
        {"VertexAttachment", "Attachment", "-",
         "getVertices(0) getDeformAttachment(0) getId(0) copyTo(1) setDeformAttachment(1) getWorldVerticesLength(0)"
         " setWorldVerticesLength(1)",
         "", "", "skeleton.getAttachment('meshSlot', 'skinmesh')"},
        {"SkeletonDataMgr", "", "*", "setDestroyCallback(1)", "", "getInstance(0)", "spine.SkeletonDataMgr.getInstance()"},
        {"VertexEffect", "", "-", "", "", ""},
        {"JitterVertexEffect", "VertexEffect", "-", "getJitterX(0) getJitterY(0) setJitterX(1) setJitterY(1)", "", "",
         "jitterDelegate.initJitter(1, 2)"},
        {"SkeletonCacheMgr", "", "-", "buildSkeletonCache(1) removeSkeletonCache(1)", "", "getInstance(0) destroyInstance(0)",
         "spine.SkeletonCacheMgr.getInstance()"},
        {"Timeline", "", "-", "getPropertyId(0)", "", "", "timeline('rotate')"},
        {"CurveTimeline", "Timeline", "-",
         "getCurvePercent(2) getCurveType(1) getFrameCount(0) getPropertyId(0) setCurve(5) setLinear(1) setStepped(1)",
         "", "", "timeline('rotate')"},
        {"IkConstraintTimeline", "CurveTimeline", "-", "getPropertyId(0) setFrame(7)", "", "", "timeline('ik')"},
        {"Skeleton", "", "[0,1,2,3,4]",
         "beginSchedule(0) stopSchedule(0) onEnable(0) onDisable(0) initialize(0) setToSetupPose(0)"
         " setBonesToSetupPose(0) setSlotsToSetupPose(0) updateWorldTransform(0) update(1) render(1) getBoundingBox(0)"
         " getDebugData(0) getSkeleton(0) findBone(1) findSlot(1) getAttachment(2) getTimeScale(0) setTimeScale(1)"
         " paused(1) isOpacityModifyRGB(0) setOpacityModifyRGB(1) setUseTint(1) setBatchEnabled(1)"
         " setDebugBonesEnabled(1) setDebugSlotsEnabled(1) setDebugMeshEnabled(1) setSlotsRange(2) setColor(1)"
         " bindNodeProxy(1) setEffect(1) setVertexEffectDelegate(1) setAttachUtil(1) initWithUUID(1)"
         " initWithSkeleton(1,2,3,4) initWithJsonFile[2,3] initWithBinaryFile[2,3] setSkin[1] setAttachment[2]",
         "", "", "probedRenderer", "Object.getPrototypeOf(spine.SkeletonAnimation.prototype).constructor"},
        {"Animation", "", "-", "getTimelines(0) hasTimeline(1) getName(0) getDuration(0) setDuration(1)", "", "",
         "animatedData.findAnimation('rotate')"},
        {"MeshAttachment", "VertexAttachment", "-",
         "getRegionU(0) getRegionV(0) getRegionU2(0) getRegionV2(0) getRegionOffsetX(0) getRegionOffsetY(0)"
         " getRegionWidth(0) getRegionHeight(0) getRegionOriginalWidth(0) getRegionOriginalHeight(0) getWidth(0)"
         " getHeight(0) setRegionU(1) setRegionV(1) setRegionU2(1) setRegionV2(1) setRegionOffsetX(1)"
         " setRegionOffsetY(1) setRegionWidth(1) setRegionHeight(1) setRegionOriginalWidth(1)"
         " setRegionOriginalHeight(1) setWidth(1) setHeight(1) getHullLength(0) getRegionDegrees(0) setHullLength(1)"
         " setRegionDegrees(1) getRegionRotate(0) setRegionRotate(1) getUVs(0) getRegionUVs(0) getTriangles(0)"
         " getEdges(0) getPath(0) setPath(1) getColor(0) getParentMesh(0) setParentMesh(1) newLinkedMesh(0) copy(0)"
         " updateUVs(0)",
         "", "", "skeleton.getAttachment('meshSlot', 'skinmesh')"},
        {"TranslateTimeline", "CurveTimeline", "-", "getPropertyId(0) setFrame(4)", "", "", "timeline('translate')"},
        {"ShearTimeline", "TranslateTimeline", "-", "getPropertyId(0)", "", "", "timeline('shear')"},
        {"AttachmentTimeline", "Timeline", "-",
         "getAttachmentNames(0) getFrameCount(0) getFrames(0) getPropertyId(0) getSlotIndex(0) setFrame(3) setSlotIndex(1)",
         "", "", "timeline('attachment')"},
        {"PathConstraintMixTimeline", "CurveTimeline", "-", "getPropertyId(0)", "", "", "timeline('pathMix')"},
        {"PathConstraintPositionTimeline", "CurveTimeline", "-", "getPropertyId(0) setFrame(3)", "", "",
         "timeline('pathPosition')"},
        {"PathConstraintSpacingTimeline", "PathConstraintPositionTimeline", "-", "getPropertyId(0)", "", "",
         "timeline('pathSpacing')"},
        {"SkeletonAnimation", "Skeleton", "*",
         "ctor(*) setAnimation(3) addAnimation(3,4) setEmptyAnimation(2) addEmptyAnimation(2,3) setEmptyAnimations(1)"
         " clearTrack(0,1) clearTracks(0) getCurrent(0,1) getState(0) findAnimation(1) setMix(3)"
         " setAnimationStateData(1) setStartListener(1) setInterruptListener(1) setEndListener(1)"
         " setDisposeListener(1) setCompleteListenerNative(1) setEventListener(1) setTrackStartListener(2)"
         " setTrackInterruptListener(2) setTrackEndListener(2) setTrackDisposeListener(2)"
         " setTrackCompleteListenerNative(2) setTrackEventListener(2)",
         "", "create(0) createWithJsonFile[2,3] createWithBinaryFile[2,3] setGlobalTimeScale(1)", "node"},
        {"IkConstraintData", "ConstraintData", "-",
         "getBones(0) getTarget(0) setTarget(1) getBendDirection(0) setBendDirection(1) getCompress(0) getStretch(0)"
         " getUniform(0) setCompress(1) setStretch(1) setUniform(1) getMix(0) getSoftness(0) setMix(1) setSoftness(1)",
         "", "", "ik.getData()"},
        {"SwirlVertexEffect", "VertexEffect", "-",
         "getCenterX(0) getCenterY(0) getRadius(0) getWorldX(0) getWorldY(0) getAngle(0) setCenterX(1) setCenterY(1)"
         " setRadius(1) setWorldX(1) setWorldY(1) setAngle(1)",
         "", "", "swirlDelegate.initSwirlWithPow(1, 2)"},
        {"AnimationStateData", "", "-", "getMix(2) getDefaultMix(0) setMix[3] setDefaultMix(1) getSkeletonData(0)", "", "",
         "state.getData()"},
        {"PointAttachment", "Attachment", "-", "getX(0) getY(0) getRotation(0) setRotation(1) copy(0) setX(1) setY(1)",
         "", "", "constraints.getAttachment('pointSlot', 'tip')"},
        {"AnimationState", "", "-",
         "getData(0) addAnimation[4] setEmptyAnimations(1) getCurrent(1) enableQueue(0) clearTracks(0) update(1)"
         " disableQueue(0) setEmptyAnimation(2) setTimeScale(1) getTracks(0) clearTrack(1) setAnimation[3]"
         " addEmptyAnimation(3) getTimeScale(0)",
         "", "", "state"},
        {"TrackEntry", "", "-",
         "getNext(0) getAttachmentThreshold(0) setTimeScale(1) getMixDuration(0) setAnimationEnd(1)"
         " setEventThreshold(1) getMixingTo(0) setTrackEnd(1) getMixBlend(0) getTrackEnd(0) setDelay(1)"
         " getAnimationEnd(0) setAttachmentThreshold(1) setMixTime(1) isComplete(0) getMixingFrom(0) setAlpha(1)"
         " getDrawOrderThreshold(0) getMixTime(0) setTrackTime(1) setMixDuration(1) resetRotationDirections(0)"
         " setHoldPrevious(1) getLoop(0) getTrackTime(0) getAnimationStart(0) getAnimationLast(0)"
         " setAnimationStart(1) setLoop(1) getTrackIndex(0) getTimeScale(0) getDelay(0) getAnimation(0)"
         " getHoldPrevious(0) getAnimationTime(0) getEventThreshold(0) setDrawOrderThreshold(1) setAnimationLast(1)"
         " getAlpha(0) setMixBlend(1)",
         "", "", "entry"},
        {"BoneData", "", "-",
         "getIndex(0) getName(0) getParent(0) getLength(0) getX(0) getY(0) getRotation(0) getScaleX(0) getScaleY(0)"
         " getShearX(0) getShearY(0) setLength(1) setX(1) setY(1) setRotation(1) setScaleX(1) setScaleY(1)"
         " setShearX(1) setShearY(1) getTransformMode(0) setTransformMode(1) isSkinRequired(0) setSkinRequired(1)",
         "", "", "skeleton.getRootBone().getData()"},
        {"ScaleTimeline", "TranslateTimeline", "-", "getPropertyId(0)", "", "", "timeline('scale')"},
        {"SkeletonData", "", "-",
         "findEvent(1) findAnimation(1) getX(0) findTransformConstraint(1) setFps(1) findIkConstraint(1) getFps(0)"
         " getSkins(0) setWidth(1) setVersion(1) setHash(1) findBoneIndex(1) getDefaultSkin(0) getHeight(0)"
         " setDefaultSkin(1) getHash(0) getAnimations(0) setImagesPath(1) getIkConstraints(0) getImagesPath(0)"
         " getEvents(0) findBone(1) setName(1) getPathConstraints(0) getAudioPath(0) getVersion(0) setX(1) setY(1)"
         " setHeight(1) getWidth(0) getSlots(0) findSkin(1) getY(0) getBones(0) findPathConstraintIndex(1)"
         " findSlotIndex(1) getTransformConstraints(0) findSlot(1) setAudioPath(1) findPathConstraint(1) getName(0)",
         "", "", "figuresData"},
        {"PathAttachment", "VertexAttachment", "-",
         "isConstantSpeed(0) isClosed(0) setConstantSpeed(1) setClosed(1) getLengths(0) copy(0)", "", "",
         "constraints.getAttachment('loopSlot', 'loop')"},
        {"TransformConstraint", "", "-",
         "setActive(1) getScaleMix(0) setRotateMix(1) getRotateMix(0) getBones(0) setTarget(1) getTranslateMix(0)"
         " setShearMix(1) update(0) getTarget(0) setScaleMix(1) getOrder(0) getShearMix(0) apply(0) getData(0)"
         " isActive(0) setTranslateMix(1)",
         "", "", "transform"},
        {"BoundingBoxAttachment", "VertexAttachment", "-", "copy(0)", "", "", "constraints.getAttachment('boxSlot', 'box')"},
        {"ClippingAttachment", "VertexAttachment", "-", "setEndSlot(1) copy(0) getEndSlot(0)", "", "",
         "skeleton.getAttachment('clip', 'clip')"},
        {"DeformTimeline", "CurveTimeline", "-",
         "getAttachment(0) getFrames(0) getPropertyId(0) getSlotIndex(0) setAttachment(1) setSlotIndex(1)", "", "",
         "timeline('deform')"},
        {"SkeletonBounds", "", "-",
         "aabbcontainsPoint(2) aabbintersectsSegment(4) getWidth(0) getHeight(0) getPolygon(1) containsPoint[2,3]"
         " intersectsSegment[4,5]",
         "", "", "bounds"},
        {"TransformConstraintData", "ConstraintData", "-",
         "getOffsetRotation(0) getRotateMix(0) isLocal(0) getBones(0) isRelative(0) getTranslateMix(0) getTarget(0)"
         " getOffsetScaleX(0) getOffsetScaleY(0) getOffsetShearY(0) getOffsetY(0) getOffsetX(0) getShearMix(0)"
         " getScaleMix(0)",
         "", "", "transform.getData()"},
        {"ColorTimeline", "CurveTimeline", "-",
         "getFrames(0) getPropertyId(0) getSlotIndex(0) setFrame(6) setSlotIndex(1)", "", "", "timeline('color')"},
        {"PathConstraint", "", "-",
         "apply(0) update(0) getData(0) getBones(0) getTarget(0) setTarget(1) getPosition(0) getSpacing(0)"
         " getRotateMix(0) getTranslateMix(0) setPosition(1) setSpacing(1) setRotateMix(1) setTranslateMix(1)"
         " getOrder(0) isActive(0) setActive(1)",
         "", "", "path"},
        {"TransformConstraintTimeline", "CurveTimeline", "-", "getPropertyId(0) setFrame(6)", "", "",
         "timeline('transform')"},
        {"Bone", "", "-",
         "getX(0) getY(0) getRotation(0) getScaleX(0) getScaleY(0) getShearX(0) getShearY(0) setX(1) setY(1)"
         " setRotation(1) setScaleX(1) setScaleY(1) setShearX(1) setShearY(1) getAX(0) getAY(0)"
         " getAppliedRotation(0) getAScaleX(0) getAScaleY(0) getAShearX(0) getAShearY(0) setAX(1) setAY(1)"
         " setAppliedRotation(1) setAScaleX(1) setAScaleY(1) setAShearX(1) setAShearY(1) getA(0) getB(0) getC(0)"
         " getD(0) getWorldX(0) getWorldY(0) setA(1) setB(1) setC(1) setD(1) setWorldX(1) setWorldY(1)"
         " getWorldRotationX(0) getWorldRotationY(0) getWorldScaleX(0) getWorldScaleY(0) getWorldToLocalRotationX(0)"
         " getWorldToLocalRotationY(0) rotateWorld(1) isAppliedValid(0) setAppliedValid(1) isActive(0) setActive(1)"
         " update(0) updateWorldTransform[0,7] setToSetupPose(0) getData(0) getSkeleton(0) getParent(0)"
         " getChildren(0)",
         "", "isYDown(0) setYDown(1)", "skeleton.getRootBone()"},
        {"EventTimeline", "Timeline", "-", "getEvents(0) getFrameCount(0) getFrames(0) getPropertyId(0) setFrame(2)", "", "",
         "timeline('events')"},
        {"Skeleton", "", "-",
         "setToSetupPose(0) getSkin(0) getX(0) findTransformConstraint(1) setAttachment(2) findIkConstraint(1)"
         " setBonesToSetupPose(0) getScaleY(0) getScaleX(0) findBoneIndex(1) setSlotsToSetupPose(0) getDrawOrder(0)"
         " getTime(0) getColor(0) getIkConstraints(0) getData(0) getUpdateCacheList(0) setScaleY(1) setScaleX(1)"
         " getPathConstraints(0) getSlots(0) printUpdateCache(0) update(1) getAttachment[2] setTime(1)"
         " setPosition(2) setX(1) setY(1) findBone(1) getY(0) getBones(0) getRootBone(0) updateCache(0)"
         " findSlotIndex(1) getTransformConstraints(0) setSkin[1] findSlot(1) updateWorldTransform(0)"
         " findPathConstraint(1)",
         "", "", "skeleton"},
        {"TwoColorTimeline", "CurveTimeline", "-", "setSlotIndex(1) getPropertyId(0) setFrame(9) getSlotIndex(0)", "", "",
         "timeline('twoColor')"},
        {"Color", "", "-", "clamp(0)", "a b g r", "", "skeleton.getColor()"},
        {"DrawOrderTimeline", "Timeline", "-", "getFrameCount(0) getFrames(0) getPropertyId(0)", "", "",
         "timeline('drawOrder')"},
        {"RegionAttachment", "Attachment", "-",
         "setRegionOriginalHeight(1) setRegionOffsetY(1) setRegionOffsetX(1) getRegionOriginalWidth(0) setUVs(5)"
         " getWidth(0) getY(0) getRotation(0) setWidth(1) setRegionWidth(1) getUVs(0) getRegionHeight(0)"
         " getScaleY(0) getScaleX(0) getHeight(0) getPath(0) setRotation(1) setPath(1) getRegionWidth(0)"
         " setScaleY(1) setScaleX(1) setRegionOriginalWidth(1) getColor(0) copy(0) setX(1) setY(1) setHeight(1)"
         " getX(0) getOffset(0) setRegionHeight(1) updateOffset(0) getRegionOriginalHeight(0) getRegionOffsetY(0)"
         " getRegionOffsetX(0)",
         "", "", "skeleton.getAttachment('back', 'body')"},
        {"IkConstraint", "", "-",
         "update(0) getData(0) getBones(0) getTarget(0) setTarget(1) getBendDirection(0) setBendDirection(1)"
         " getCompress(0) getStretch(0) setCompress(1) setStretch(1) getMix(0) getSoftness(0) setMix(1)"
         " setSoftness(1) getOrder(0) isActive(0) setActive(1)",
         "", "", "ik"},
        {"RotateTimeline", "CurveTimeline", "-", "getBoneIndex(0) getFrames(0) getPropertyId(0) setBoneIndex(1) setFrame(3)",
         "", "", "timeline('rotate')"},
        {"SlotData", "", "-",
         "getIndex(0) getDarkColor(0) getAttachmentName(0) getColor(0) getName(0) setBlendMode(1) getBlendMode(0)"
         " hasDarkColor(0) setHasDarkColor(1) setAttachmentName(1) getBoneData(0)",
         "", "", "skeleton.findSlot('back').getData()"},
        {"CacheModeAttachUtil", "AttachUtilBase", "*", "", "", ""},
        {"Skin", "", "-",
         "findNamesForSlot(2) getConstraints(0) removeAttachment(2) getBones(0) getName(0) getAttachment(2) addSkin(1)"
         " setAttachment(3) copySkin(1) findAttachmentsForSlot(2)",
         "", "", "figuresData.getDefaultSkin()"},
        {"VertexEffectDelegate", "", "*",
         "getEffectType(0) initSwirlWithPowOut(2) initSwirlWithPow(2) initJitter(2) getSwirlVertexEffect(0)"
         " getVertexEffect(0) getJitterVertexEffect(0) clear(0)",
         "", "", "new spine.VertexEffectDelegate()"},
        {"EventData", "", "-",
         "getAudioPath(0) getIntValue(0) getStringValue(0) getFloatValue(0) getName(0) setFloatValue(1) setIntValue(1)"
         " getVolume(0) setBalance(1) setVolume(1) setStringValue(1) getBalance(0) setAudioPath(1)",
         "", "", "event.getData()"},
        {"Event", "", "-",
         "getFloatValue(0) getIntValue(0) getStringValue(0) getTime(0) getBalance(0) setFloatValue(1) setIntValue(1)"
         " getVolume(0) setBalance(1) getData(0) setStringValue(1) setVolume(1)",
         "", "", "event"},
        {"PathConstraintData", "ConstraintData", "-",
         "getBones(0) getTarget(0) setTarget(1) getPositionMode(0) getSpacingMode(0) getRotateMode(0)"
         " setPositionMode(1) setSpacingMode(1) setRotateMode(1) getOffsetRotation(0) getPosition(0) getSpacing(0)"
         " getRotateMix(0) getTranslateMix(0) setOffsetRotation(1) setPosition(1) setSpacing(1) setRotateMix(1)"
         " setTranslateMix(1)",
         "", "", "path.getData()"},
        {"", "", "", "", "",
         "initSkeletonRenderer(2) initSkeletonData(5) retainSkeletonData(1) disposeSkeletonData(1)"},
    };
    // clang-format on
    korrin::testing::expectRegistrations([this](const std::string& code) { return run(code); }, lastErrors, "spine",
                                         classes);
}

TEST_F(SpineBindingTest, skeleton_data_is_shared_by_uuid_and_counted)
{
    // Results come back in JSON form, so an undefined inside an array reads as null, while an
    // undefined result on its own reads as "undefined" in the tables further down. The third call
    // passes arguments that could not build anything; it succeeds because the held uuid is looked
    // up before they are used.
    EXPECT_EQ(run("var d = figures('u1'); [d instanceof spine.SkeletonData, figures('u1') === d,"
                  " spine.initSkeletonData('u1', 'not read', 0, 0, 'x') === d, spine.retainSkeletonData('u1') === d,"
                  " spine.retainSkeletonData('other')]"),
              "[true,true,true,true,null]")
        << "a held uuid answers its data and ignores the other arguments; an unknown one answers undefined";
    EXPECT_EQ(lastErrors, "");
    // Four shares: the destroy callback hears of the page's texture index only at the last release.
    run("var destroyed = []; spine.SkeletonDataMgr.getInstance().setDestroyCallback(function (i) { destroyed.push(i); });"
        "var shares = [];"
        "for (var k = 0; k < 5; ++k) { spine.disposeSkeletonData('u1'); shares.push(destroyed.length); }");
    // The four shares come from two calls of figures, one of initSkeletonData and one of
    // retainSkeletonData. Disposes one to three leave the list of destroyed textures empty, the
    // fourth adds the 7, and the fifth finds no data and changes nothing, without a report. The
    // closing retain shows that the uuid is no longer held.
    EXPECT_EQ(run("[shares, destroyed, spine.retainSkeletonData('u1')]"), "[[0,0,0,1,1],[7],null]");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(SpineBindingTest, skeleton_data_failures_and_their_messages)
{
    // Each row pairs a call that must give no data with a piece of the report it must leave. A
    // skeleton argument of text is parsed, while one ending in .skel is taken for a file, which is
    // why the second row speaks of a missing file. Several rows can share the uuid 'c' because
    // none of them may leave anything stored under it.
    struct Row {
        const char* code;
        const char* result;
        const char* report;  // empty: none
    } rows[] = {
        {"spine.initSkeletonData('a', '{oops', FIGURES_ATLAS, {}, 1)", "undefined",
         "Spine: the skeleton of a could not be read"},
        {"spine.initSkeletonData('b', 'missing.skel', FIGURES_ATLAS, {}, 1)", "undefined",
         "Spine: the skeleton of b could not be read: no such file"},
        {"spine.initSkeletonData('c', FIGURES, FIGURES_ATLAS, {'figures.png': {}}, 1)", "undefined",
         "js_register_spine_initSkeletonData : Invalid textures!"},
        {"spine.initSkeletonData('c', FIGURES, FIGURES_ATLAS, 5, 1)", "undefined", "Invalid textures!"},
        {"spine.initSkeletonData('c', FIGURES, FIGURES_ATLAS, {}, 'big')", "undefined",
         "js_register_spine_initSkeletonData : Invalid scale!"},
        {"spine.initSkeletonData('c', FIGURES, FIGURES_ATLAS, {})", "undefined",
         "wrong number of arguments: 4, was expecting 5"},
        {"spine.initSkeletonRenderer(null, 'c')", "undefined",
         "js_register_spine_initSkeletonRenderer : Converting SpineRenderer failed!"},
        {"spine.initSkeletonRenderer(page, 'c')", "undefined", "Converting SpineRenderer failed!"},
        {"spine.retainSkeletonData()", "undefined", "wrong number of arguments: 0, was expecting 1"},
        {"spine.disposeSkeletonData('c', 1)", "undefined", "wrong number of arguments: 2, was expecting 1"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.code), row.result) << row.code;
        // The report is looked for as a part of the text, so rows may give the full function name
        // or just the end of the message.
        EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
    }
    // The loop ended on another row, whose reports replaced those of the first one. The unreadable
    // skeleton is therefore tried again before its lines are counted.
    run("spine.initSkeletonData('a', '{oops', FIGURES_ATLAS, {}, 1)");
    EXPECT_EQ(std::count(lastErrors.begin(), lastErrors.end(), '\n'), 1) << "one line\n" << lastErrors;
    // This matters beyond the memory it would hold: a held uuid answers without reading its other
    // arguments, so a half-made entry would make every later, correct call for that uuid hand out
    // the broken data.
    EXPECT_EQ(run("[spine.retainSkeletonData('a'), spine.retainSkeletonData('b'), spine.retainSkeletonData('c')]"),
              "[null,null,null]")
        << "nothing was stored";
    // The map names a page that the atlas does not have, so the atlas page finds no entry. That is
    // tolerated, unlike the rows above where the entry for 'figures.png' exists but is no texture.
    EXPECT_EQ(run("spine.initSkeletonData('d', FIGURES, FIGURES_ATLAS, {'other.png': page}, 1) instanceof spine.SkeletonData"),
              "true")
        << "a page without its texture still gives the data";
}

TEST_F(SpineBindingTest, renderer_constructor_forms)
{
    // The scripts keep this data in a global for the whole test, so every row below can build on
    // it.
    run("var data = figures('f');");
    // Two results must not be confused. A renderer that was made without a skeleton answers null,
    // as in the first row and in the last one, where the files do not exist. A refused constructor
    // leaves a script object without a native renderer behind, and its getSkeleton answers
    // undefined.
    struct Row {
        const char* code;
        const char* result;
        const char* report;
    } rows[] = {
        {"var r = new Renderer(); r.getSkeleton()", "null", ""},
        {"r = new Renderer(data); r.getSkeleton() instanceof spine.Skeleton", "true", ""},
        {"r = new Renderer(data, false); r.findBone('hip') instanceof spine.Bone", "true", ""},
        {"r = new Renderer(new Renderer(data).getSkeleton(), false, false, false); r.findSlot('back') !== null",
         "true", ""},
        {"r = new Renderer(null); r.getSkeleton()", "undefined",
         "js_korrin_spine_SkeletonRenderer_constructor : Error processing arguments"},
        {"r = new Renderer('skeleton.json', null); r.getSkeleton()", "undefined", "Error processing arguments"},
        {"r = new Renderer(page); r.getSkeleton()", "undefined", "wrong number of arguments: 1\n"},
        // Scripts hold only objects that have an owner already: no renderer takes them over.
        {"r = new Renderer(data, true); r.getSkeleton()", "undefined", "Error processing arguments"},
        {"r = new Renderer(new Renderer(data).getSkeleton(), true); r.getSkeleton()", "undefined",
         "Error processing arguments"},
        {"r = new Renderer(new Renderer(data).getSkeleton(), false, false, 1); r.getSkeleton()", "undefined",
         "Error processing arguments"},
        {"r = new Renderer(data, false, false, false, false); r.getSkeleton()", "undefined",
         "wrong number of arguments: 5\n"},
        {"r = new Renderer('no-such.json', 'no-such.atlas', 2); r.getSkeleton()", "null", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.code), row.result) << row.code;
        // An empty report asks for the absence of the bindings' own error tag and not for an empty
        // log, so a row may still log something else, such as files that could not be read. The
        // non-empty reports that end in a line break also check that no expected count follows the
        // number.
        if (*row.report == '\0') {
            EXPECT_EQ(lastErrors.find("E/jswrapper"), std::string::npos) << row.code << "\n" << lastErrors;
        } else {
            EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
        }
    }
    // The hook is placed on the shared prototype, so it would run for every later renderer; it is
    // deleted again in the same script. It sees the constructor's argument as the very same object
    // and finds a skeleton in place, which a hook called before the native side was built could
    // not.
    EXPECT_EQ(run("var seen = []; function Sub() {} Sub.prototype = Object.create(Renderer.prototype);"
                  "Renderer.prototype._ctor = function (a) { seen.push([a === data, this.getSkeleton() !== null]); };"
                  "new Renderer(data); delete Renderer.prototype._ctor; seen"),
              "[[true,true]]")
        << "_ctor runs after the native renderer exists";
}

// A file initialiser whose skeleton does not read leaves the renderer with what it had: the
// loader and atlas made for the call go at once (LeakSanitizer reports them when a later call or
// the renderer's end forgets them), and a skeleton the renderer was only lent stays its owner's
// (the renderer's end freed it under the owner, read afterwards under ASan).
TEST_F(SpineBindingTest, a_skeleton_file_that_does_not_read_leaves_the_renderer_as_it_was)
{
    // Three roles are set up: the owner, whose renderer made its skeleton from the data, one that
    // was merely lent that skeleton, and one that has none. A failed initialiser must leave the
    // second with the lent skeleton and the third with nothing.
    run("var data = figures('f'); var owner = new Renderer(data);"
        "var lent = new Renderer(owner.getSkeleton(), false, false, false), fresh = new Renderer();");
    ASSERT_EQ(lastErrors, "");
    // Text and binary files, each with and without the scale, make four separate ways into the
    // file initialisers, and each has its own chance to forget what it made.
    const char* retries[] = {
        "initWithJsonFile('no-such.json', 'no-such.atlas')",
        "initWithBinaryFile('no-such.skel', 'no-such.atlas')",
        "initWithJsonFile('no-such.json', 'no-such.atlas', 2)",
        "initWithBinaryFile('no-such.skel', 'no-such.atlas', 2)",
    };
    // The same two renderers go through all four attempts, so a later failure also meets whatever
    // an earlier one left behind.
    for (const char* retry : retries) {
        SCOPED_TRACE(retry);
        EXPECT_EQ(run(std::string("lent.") + retry + "; fresh." + retry + ";"
                      "[lent.getSkeleton() === owner.getSkeleton(), fresh.getSkeleton()]"),
                  "[true,null]");
    }
    // Dropping both variables lets the collector end the two renderers, and the end of the frame
    // then drops wrappers whose native object is gone. Using the owner afterwards poses and reads
    // the skeleton it lent, which would be freed memory had the borrower deleted it.
    run("lent = fresh = null;");
    collectGarbage();
    collectGarbage();
    endFrame();
    EXPECT_EQ(run("owner.update(0.1); owner.findBone('hip').getData().getName()"), "\"hip\"");
}

// A renderer initialised again gives back what it owned or shared before, once the new skeleton
// is in place: the skeleton it owned goes (its script object with it), a skeleton it was only lent
// stays its owner's, the same skeleton passed again stays (and stays the renderer's to free), and
// a share of data by uuid is released (the scripts' last dispose then frees the data). The atlas
// and attachment loader it made go too; LeakSanitizer reports them in the ASan build otherwise.
TEST_F(SpineBindingTest, a_renderer_initialised_again_gives_back_what_it_held)
{
    const std::string dir = fixtureDir();
    // This has to be a writable array and not a pointer to a literal, because mkdtemp writes the
    // chosen name over the X characters.
    char scratch[] = "/tmp/korrin_spine_reinit_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string binary = std::string(scratch) + "/figures.skel";
    // The binary skeleton is converted from the JSON fixture during the test, so both describe the
    // same figure and rows can switch from one format to the other. This needs python3 on the
    // machine; a non-zero exit status stops the test.
    ASSERT_EQ(std::system(("python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_skeletons.py' --convert '" +
                           dir + "/figures.json' '" + binary + "'").c_str()),
              0);
    // alive tells a living skeleton from a freed one by how the binding answers: a wrapper whose
    // native object is gone refuses the call and gives undefined, while a living skeleton gives
    // its bone. The lender's renderer is made once and outlasts every row, so its skeleton can be
    // lent again and again.
    run("var JSON_FILE = " + jsString(dir + "/figures.json") + ", BINARY_FILE = " + jsString(binary) +
        ", ATLAS_FILE = " + jsString(dir + "/figures.atlas") + ";"
        "function alive(skeleton) { return skeleton.findBone('root') !== undefined; }"
        "var destroyed = []; spine.SkeletonDataMgr.getInstance().setDestroyCallback(function (i) { destroyed.push(i); });"
        "var owner = new Renderer(figures('lender'));");
    ASSERT_EQ(lastErrors, "");
    // The destroy notices follow from counting shares. In the row 'shared' the scripts take one,
    // the renderer a second, and the dispose returns the first, so moving on to a file releases
    // the last and the list reads [7]. In the row 'again' the renderer swaps its own share for a
    // new one of the same data and the dispose returns the scripts', which leaves one and an empty
    // list.
    struct Row {
        const char* name;
        const char* first;   // makes r
        const char* second;  // initialises r again
        const char* result;  // [the old skeleton alive, the new one differs, the new one poses, the destroy notices]
    } rows[] = {
        {"json then json", "r.initWithJsonFile(JSON_FILE, ATLAS_FILE)", "r.initWithJsonFile(JSON_FILE, ATLAS_FILE, 2)",
         "[false,true,true,[]]"},
        {"json then binary", "r.initWithJsonFile(JSON_FILE, ATLAS_FILE)", "r.initWithBinaryFile(BINARY_FILE, ATLAS_FILE)",
         "[false,true,true,[]]"},
        {"binary then json", "r.initWithBinaryFile(BINARY_FILE, ATLAS_FILE, 0.5)", "r.initWithJsonFile(JSON_FILE, ATLAS_FILE)",
         "[false,true,true,[]]"},
        {"data then a lent skeleton", "r = new Renderer(figures('data'))", "r.initWithSkeleton(owner.getSkeleton())",
         "[false,true,true,[]]"},
        {"uuid then json, the scripts' share given back before", "figures('shared'); r.initWithUUID('shared');"
         "spine.disposeSkeletonData('shared')", "r.initWithJsonFile(JSON_FILE, ATLAS_FILE)", "[false,true,true,[7]]"},
        {"uuid then the same uuid", "figures('again'); r.initWithUUID('again')",
         "r.initWithUUID('again'); spine.disposeSkeletonData('again')", "[false,true,true,[]]"},
        {"a lent skeleton then its own file", "r = new Renderer(owner.getSkeleton(), false, false, false)",
         "r.initWithJsonFile(JSON_FILE, ATLAS_FILE)", "[true,true,true,[]]"},
        {"a lent skeleton then uuid", "r.initWithSkeleton(owner.getSkeleton()); figures('late')", "r.initWithUUID('late')",
         "[true,true,true,[]]"},
        {"its own skeleton passed again", "r.initWithJsonFile(JSON_FILE, ATLAS_FILE)", "r.initWithSkeleton(r.getSkeleton())",
         "[true,false,true,[]]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old skeleton's script object is fetched between the two initialisations and kept in
        // a variable. That alone does not keep the native skeleton alive, so the later look at it
        // shows who freed it.
        run(std::string("destroyed = []; var r = new Renderer();") + row.first + "; var old = r.getSkeleton();" + row.second +
            ";");
        // The check for a clean run stands before the next call and not after it, because asking a
        // freed skeleton whether it is alive leaves a refusal in the reports of the rows that
        // expect false.
        ASSERT_EQ(lastErrors, "");
        // Updating and asking for the bounding box makes the renderer pose and read its new
        // skeleton. One that still pointed into the old skeleton, atlas or attachments would touch
        // freed memory here.
        EXPECT_EQ(run("var now = r.getSkeleton(); r.update(0.1); r.getBoundingBox();"
                      "[alive(old), now !== old, r.findBone('hip') instanceof spine.Bone, destroyed]"),
                  row.result)
            << lastErrors;
        // All three variables have to go, as each could keep a script object reachable. The
        // renderer then ends within its own row, and what it releases at its end cannot be
        // mistaken for a result of the next row, which starts with an empty list.
        run("r = old = now = null;");
        collectGarbage();
        collectGarbage();
        endFrame();
        EXPECT_EQ(run("[alive(owner.getSkeleton()), owner.findBone('hip').getData().getName()]"), "[true,\"hip\"]")
            << "the lender's skeleton outlives every renderer it was lent to";
    }
    // For 'again' the renderer held the last share, so the data went when that row's renderer was
    // collected; this dispose finds nothing, and the notice was in a list emptied since. For
    // 'late' the scripts still hold the share taken by figures, so its dispose frees the data and
    // gives the single 7.
    EXPECT_EQ(run("destroyed = []; spine.disposeSkeletonData('again'); spine.disposeSkeletonData('late');"
                  "[destroyed, spine.retainSkeletonData('again')]"),
              "[[7],null]")
        << "the renderer's one share of 'again' went with it; of 'late' the scripts' share was the last";
    std::system(("rm -rf '" + std::string(scratch) + "'").c_str());
}

// A node initialised again drops the animation state built on its old skeleton data while that
// data is still there (the entries' dispose events may read their animation), then plays on the
// new data with the listeners the scripts set.
TEST_F(SpineBindingTest, an_animation_node_initialised_again_plays_on_its_new_skeleton)
{
    const std::string dir = fixtureDir();
    // Two tracks are playing when the node is initialised again, so the old state has an entry on
    // each to dispose of. The record is emptied just before that call, which keeps the starting
    // phase out of it and leaves what the second initialisation itself causes.
    run("var ANIMATED_FILE = " + jsString(dir + "/animated.json") + ", ATLAS_FILE = " + jsString(dir + "/figures.atlas") +
        "; var heard = [];"
        "var a = new spine.SkeletonAnimation(); a.initWithJsonFile(ANIMATED_FILE, ATLAS_FILE);"
        "a.setDisposeListener(function (entry) { heard.push('dispose ' + entry.getAnimation().getName()); });"
        "a.setCompleteListenerNative(function (entry) { heard.push('complete ' + entry.getAnimation().getName()); });"
        "var entry = a.setAnimation(0, 'rotate', true);"
        "a.setTrackEventListener(entry, function (e, event) { heard.push('event ' + event.getData().getName()); });"
        "a.setAnimation(1, 'events', true); a.update(0.3);"
        "var oldState = a.getState(), oldSkeleton = a.getSkeleton(); heard = [];"
        "a.initWithJsonFile(ANIMATED_FILE, ATLAS_FILE);");
    ASSERT_EQ(lastErrors, "");
    // The names are sorted because the order in which the two tracks are disposed of is not what
    // is tested. Reading the name inside the listener touches the old animation, so it works only
    // if the old data still exists at that moment. Both tracks are empty afterwards because the
    // new state starts without entries.
    EXPECT_EQ(run("[heard.sort(), a.getState() !== oldState, a.getSkeleton() !== oldSkeleton, a.getCurrent(0), a.getCurrent(1)]"),
              "[[\"dispose events\",\"dispose rotate\"],true,true,null,null]")
        << "the old entries went with their animations readable";
    // Twenty updates of 0.1 s make 2 s, enough for one run of the animation to end. It does not
    // loop, so "complete" is heard once, and it is heard at all because the node's listeners were
    // carried over to the new state. No dispose follows, since an animation that has finished
    // stays on its track.
    EXPECT_EQ(run("heard = []; a.setAnimation(0, 'rotate', false);"
                  "for (var i = 0; i < 20; ++i) { a.update(0.1); a.getBoundingBox(); }"
                  "[heard, a.findBone('arm') instanceof spine.Bone]"),
              "[[\"complete rotate\"],true]")
        << lastErrors;
    EXPECT_EQ(lastErrors, "");
}

TEST_F(SpineBindingTest, renderer_methods_reach_the_renderer_with_the_conventions_messages)
{
    // The renderer takes its skeleton by uuid while the scripts keep a share of their own through
    // figures.
    run("var data = figures('m'); var r = new Renderer(); r.initWithUUID('m');");
    // The comparisons with === show that looking something up twice gives one script object, so
    // properties that scripts put on a bone or attachment are found again. Attachments arrive as
    // their real class, region or mesh, although one function returns both. The keys of the
    // bounding box are sorted because their order is of no importance.
    EXPECT_EQ(run("var hip = r.findBone('hip');"
                  "[hip === r.findBone('hip'), hip instanceof spine.Bone, r.findBone('nobody'),"
                  " r.getAttachment('headSlot', 'head') instanceof spine.RegionAttachment,"
                  " r.getAttachment('meshSlot', 'skinmesh') instanceof spine.MeshAttachment,"
                  " r.getAttachment('headSlot', 'head') === r.getAttachment('headSlot', 'head'),"
                  " r.getSkeleton() === r.getSkeleton(), r.getTimeScale(), r.setAttachment('headSlot', ''),"
                  " r.getDebugData(), Object.keys(r.getBoundingBox()).sort()]"),
              "[true,true,null,true,true,true,true,1,true,null,[\"height\",\"width\",\"x\",\"y\"]]");
    EXPECT_EQ(lastErrors, "");
    // The time scale of 2.5 is left standing on purpose: the last line of the test reads it again
    // after all the refused calls. The colour carries all four parts, where a row below leaves out
    // the alpha and is refused.
    EXPECT_EQ(run("r.setTimeScale(2.5); r.setSkin('default'); r.setSlotsRange(1, 3); r.setColor({r: 0, g: 0, b: 0, a: 255});"
                  "r.setOpacityModifyRGB(true); r.paused(true); r.setAttachUtil; [r.getTimeScale(), r.isOpacityModifyRGB()]"),
              "[2.5,true]");
    EXPECT_EQ(lastErrors, "");
    // A call may have to leave more than one report: a wrong receiver gives the binding's own
    // message and then the engine's line about the failed call. Where the forms of a function are
    // told apart by type, an argument that fits none of them is reported as a wrong count, even if
    // the count itself exists: initWithJsonFile with 'big' as its scale says 3.
    struct Row {
        const char* code;
        std::vector<std::string> reports;
    } rows[] = {
        {"r.findBone()", {"wrong number of arguments: 0, was expecting 1"}},
        {"r.getAttachment('headSlot')", {"wrong number of arguments: 1, was expecting 2"}},
        {"r.setAttachment('headSlot')", {"wrong number of arguments: 1\n"}},
        {"r.setSkin()", {"wrong number of arguments: 0\n"}},
        {"r.setAttachment('a', 'b', 'c')", {"wrong number of arguments: 3\n"}},
        {"r.update('soon')", {"js_korrin_spine_SkeletonRenderer_update : Error processing arguments"}},
        {"r.setColor({r: 1, g: 2, b: 3})", {"js_korrin_spine_SkeletonRenderer_setColor : Error processing arguments"}},
        {"r.bindNodeProxy(data)", {"js_korrin_spine_SkeletonRenderer_bindNodeProxy : Error processing arguments"}},
        {"r.setVertexEffectDelegate(page)", {"Error processing arguments"}},
        {"r.initWithSkeleton(null)", {"js_korrin_spine_SkeletonRenderer_initWithSkeleton : Error processing arguments"}},
        {"r.initWithSkeleton(data)", {"js_korrin_spine_SkeletonRenderer_initWithSkeleton : Error processing arguments"}},
        {"r.initWithSkeleton(1, 2, 3, 4, 5)", {"wrong number of arguments: 5, was expecting 4"}},
        {"r.initWithSkeleton(r.getSkeleton(), true)", {"initWithSkeleton : Error processing arguments"}},
        {"r.initWithSkeleton(r.getSkeleton(), false, 'yes')", {"initWithSkeleton : Error processing arguments"}},
        {"r.initWithJsonFile('a.json', 'b.atlas', 'big')", {"wrong number of arguments: 3\n"}},
        {"r.initWithBinaryFile('a.skel')", {"wrong number of arguments: 1\n"}},
        {"Renderer.prototype.findBone.call({}, 'hip')",
         {"js_korrin_spine_SkeletonRenderer_findBone : Invalid Native Object",
          "[ERROR] Failed to invoke js_korrin_spine_SkeletonRenderer_findBone"}},
        {"Renderer.prototype.findBone.call(data, 'hip')", {"js_korrin_spine_SkeletonRenderer_findBone : Invalid Native Object"}},
        {"Renderer.prototype.initialize.call(page)", {"js_korrin_spine_SkeletonRenderer_initialize : Invalid Native Object"}},
    };
    for (const Row& row : rows) expectReports(row.code, row.reports);
    // The receiver comes before the count; two bad arguments give one report.
    run("Renderer.prototype.findBone.call({})");
    // This call is wrong in two ways, an object that is no renderer and a missing argument. Just
    // the first is reported, so the binding does not go on to look at arguments once the receiver
    // has failed.
    EXPECT_NE(lastErrors.find("Invalid Native Object"), std::string::npos);
    EXPECT_EQ(lastErrors.find("wrong number"), std::string::npos) << lastErrors;
    run("r.setSlotsRange('a', {})");
    // Neither argument converts, yet the message stands once: the conversions are judged together
    // and not each for itself.
    EXPECT_EQ(countOf("Error processing arguments"), 1u) << lastErrors;
    EXPECT_EQ(run("r.getTimeScale()"), "2.5") << "failed calls change nothing";
}

namespace {

// The renderer keeps its drawing flags to itself; a derived name reaches them for the test.
struct RendererFlags : spine::SkeletonRenderer {
    using Flag = bool spine::SkeletonRenderer::*;
    // Naming a protected member through the derived type is allowed, and because the base declares
    // the member, the pointer's type belongs to the base. It can therefore be applied to any
    // renderer, and no object of the derived type is needed. Each entry ties a script setter to
    // the one flag it should change.
    static constexpr std::pair<const char*, Flag> setters[] = {
        {"setBatchEnabled", &RendererFlags::batch},           {"setDebugBonesEnabled", &RendererFlags::debugBones},
        {"setDebugSlotsEnabled", &RendererFlags::debugSlots}, {"setDebugMeshEnabled", &RendererFlags::debugMesh},
        {"setUseTint", &RendererFlags::useTint},
    };
};

}  // namespace

TEST_F(SpineBindingTest, renderer_flag_setters_reach_the_renderer)
{
    run("var data = figures('flags'); var r = new Renderer(); r.initWithUUID('flags');");
    // The native object behind the script variable is read directly, since the scripts have
    // setters for these flags but no getters. The global variable keeps it alive while the pointer
    // is in use.
    spine::SkeletonRenderer* renderer = nativeOf<spine::SkeletonRenderer>("r");
    ASSERT_NE(renderer, nullptr);
    // Each setter is called with true and then with false. A setter that ignored its argument, or
    // changed a neighbour's flag, would fail at one of the two steps. The expected value is read
    // from the first letter of the script text.
    for (const auto& [setter, flag] : RendererFlags::setters) {
        for (const char* value : {"true", "false"}) {
            run(std::string("r.") + setter + "(" + value + ")");
            EXPECT_EQ(renderer->*flag, value[0] == 't') << setter << "(" << value << ")";
        }
        expectReports(std::string("r.") + setter + "()", {"wrong number of arguments: 0"});
    }
    // Files that do not exist still give a node, so a script can always go on with what this
    // function returns and does not have to expect null.
    EXPECT_EQ(run("spine.SkeletonAnimation.createWithBinaryFile('none.skel', 'none.atlas')"
                  " instanceof spine.SkeletonAnimation"),
              "true");
}

TEST_F(SpineBindingTest, vertex_effects_live_with_their_delegate)
{
    // The constructor takes surplus arguments without complaint. A new delegate has no effect, and
    // all three getters agree on that.
    EXPECT_EQ(run("var v = new spine.VertexEffectDelegate(1, 'x');"
                  "[v.getEffectType(), v.getVertexEffect(), v.getJitterVertexEffect(), v.getSwirlVertexEffect()]"),
              "[\"none\",null,null,null]");
    // The getter for the general effect answers the same object as the one for the jitter, so the
    // base type does not lead to a second wrapper. The values 3 and 4 come from the initialiser,
    // and the setter then changes the first to 5, so the result reads 5 and 4.
    EXPECT_EQ(run("var j = v.initJitter(3, 4); j.setJitterX(5);"
                  "[j instanceof spine.JitterVertexEffect, j instanceof spine.VertexEffect, v.getEffectType(),"
                  " v.getJitterVertexEffect() === j, v.getVertexEffect() === j, v.getSwirlVertexEffect(),"
                  " j.getJitterX(), j.getJitterY()]"),
              "[true,true,\"jitter\",true,true,null,5,4]");
    expectReports("j.setJitterX('far')", {"js_korrin_spine_JitterVertexEffect_setJitterX : Error processing arguments"});
    // The refused call above left the value alone: the text is turned down before anything is
    // written.
    EXPECT_EQ(run("j.getJitterX()"), "5");
    // The angle goes in as degrees and comes out as radians: 90 becomes half of pi, 1.5708 when
    // rounded to four places. The rounding is needed because the value is held in single
    // precision. Starting the swirl also takes the jitter's place, as the delegate holds one
    // effect at a time.
    EXPECT_EQ(run("var w = v.initSwirlWithPow(50, 2); w.setAngle(90); w.setCenterX(3); w.setWorldY(-2);"
                  "[Math.round(w.getAngle() * 1e4) / 1e4, w.getRadius(), w.getCenterX(), w.getWorldY(), v.getEffectType(),"
                  " v.getSwirlVertexEffect() === w]"),
              "[1.5708,50,3,-2,\"swirl\",true]");
    // The jitter was freed when the swirl replaced it, but the script variable still holds its
    // wrapper. The wrapper must refuse the call instead of reading the freed effect.
    expectReports("j.getJitterX()", {"js_korrin_spine_JitterVertexEffect_getJitterX : Invalid Native Object"});
    expectReports("w.getRadius(1)", {"wrong number of arguments: 1, was expecting 0"});
    // Clearing frees the swirl as well, so the last read gives undefined, shown as null in the
    // array, and leaves the report checked below.
    EXPECT_EQ(run("var o = v.initSwirlWithPowOut(10, 3); v.clear(); [v.getEffectType(), o.getRadius()]"), "[\"none\",null]");
    EXPECT_NE(lastErrors.find("js_korrin_spine_SwirlVertexEffect_getRadius : Invalid Native Object"), std::string::npos);
    // A delegate that was cleared before can still be set on a renderer and taken off again. The
    // script ends in 1 so that the run has a result to compare.
    EXPECT_EQ(run("var r = new Renderer(figures('e')); r.setVertexEffectDelegate(v); r.setVertexEffectDelegate(null); 1"), "1");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(SpineBindingTest, a_runtime_object_freed_inside_the_collector_is_refused_at_once)
{
    // The renderer is the only owner of its skeleton: collecting the renderer's script object
    // frees the skeleton inside the collector. Its wrapper must not reach it even before the end
    // of the frame drops the wrapper.
    run("var kept = (function () { var r = new Renderer(figures('g')); var v = new spine.VertexEffectDelegate();"
        " return {skeleton: r.getSkeleton(), bone: r.findBone('hip'), jitter: v.initJitter(1, 2)}; })();"
        "kept.jitter.getJitterY()");
    ASSERT_EQ(lastErrors, "");
    // The function that made the renderer and the delegate has returned, so nothing reaches them
    // any more; the kept object holds wrappers of what they owned. No frame ends between these
    // collections and the next two checks, and that is the gap being tested.
    collectGarbage();
    collectGarbage();
    expectReports("kept.jitter.getJitterY()", {"js_korrin_spine_JitterVertexEffect_getJitterY : Invalid Native Object"});
    // The other way into a freed object is as an argument and not as the receiver. Here the
    // conversion turns the wrapper down, so the new renderer never gets a pointer to the freed
    // skeleton.
    expectReports("new Renderer().initWithSkeleton(kept.skeleton)",
                  {"js_korrin_spine_SkeletonRenderer_initWithSkeleton : Error processing arguments"});
    // The count is taken after the refused calls and right before the frame ends, so that the drop
    // can be put down to the end of the frame.
    const int32_t before = se::Object::getAllObjectsCount();
    endFrame();
    EXPECT_LT(se::Object::getAllObjectsCount(), before) << "the end of the frame dropped the wrappers";
    // The allocator may give the new skeleton the address of the freed one. A map from address to
    // wrapper that was not cleaned up would then answer the old object, and this comparison would
    // be true.
    EXPECT_EQ(run("var r2 = new Renderer(figures('g')); r2.getSkeleton() === kept.skeleton"), "false")
        << "a new object, even at the same address, gets a new script object";
}

TEST_F(SpineBindingTest, data_managers_from_script)
{
    // Asking for the instance twice gives one script object. A manager made with new is a separate
    // one, and its surplus arguments are ignored.
    EXPECT_EQ(run("var m = spine.SkeletonDataMgr.getInstance(); var own = new spine.SkeletonDataMgr(1, 2);"
                  "[m === spine.SkeletonDataMgr.getInstance(), own === m, typeof own.setDestroyCallback]"),
              "[true,false,\"function\"]");
    // The callback is set on the separate manager, then data is made and its one share given back.
    // The destruction takes place in the instance, so the list stays empty.
    run("var heard = []; own.setDestroyCallback(function (i) { heard.push(i); }); figures('h');"
        "spine.disposeSkeletonData('h'); heard");
    EXPECT_EQ(run("heard"), "[]") << "the display classes use the instance, not a manager of one's own";
    expectReports("m.setDestroyCallback()", {"wrong number of arguments: 0, was expecting 1"});
    expectReports("spine.SkeletonDataMgr.prototype.setDestroyCallback.call({}, null)",
                  {"js_korrin_spine_SkeletonDataMgr_setDestroyCallback : Invalid Native Object"});
    // Two wrappers with different duties are collected here: the one made with new may take its
    // manager along, while the one for the instance must not. The instance belongs to the native
    // side and is used again straight away.
    run("own = null; m = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_TRUE(spine::SkeletonDataMgr::getInstance() != nullptr);
    EXPECT_EQ(run("figures('h2') instanceof spine.SkeletonData"), "true") << "the instance survived its script object";
}

// Games set the callback on the object getInstance answers and keep nothing: the callback lives
// as long as the instance, through every collection, and the instance's script object stays the
// same one.
TEST_F(SpineBindingTest, data_manager_callback_set_through_a_dropped_script_object_lives_with_the_instance)
{
    // The mark is a property on the script object itself, not on the native manager. Reading it
    // back at the end therefore shows that the same script object survived, where a new wrapper
    // for the same manager would have lost it.
    run("var heard = []; spine.SkeletonDataMgr.getInstance().setDestroyCallback(function (i) { heard.push(i); });"
        "var marked = spine.SkeletonDataMgr.getInstance(); marked.mark = 1; marked = null;");
    // In each round the data is made afresh and its one share returned, which destroys it and
    // calls the callback once. Three rounds after three collections give three times 7, so a
    // callback lost on the way would leave a shorter list.
    for (int parse = 0; parse < 3; ++parse) {
        collectGarbage();
        collectGarbage();
        endFrame();
        run("figures('c'); spine.disposeSkeletonData('c');");
    }
    EXPECT_EQ(run("[heard, spine.SkeletonDataMgr.getInstance().mark]"), "[[7,7,7],1]");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(SpineBindingTest, attach_utilities_from_script)
{
    // The hook sits on the prototype of one of the two utilities, so one entry is recorded: the
    // arguments 3 and 'x', which the native constructor itself ignores.
    EXPECT_EQ(run("var seen = []; spine.CacheModeAttachUtil.prototype._ctor = function (a, b) { seen.push([a, b]); };"
                  "var real = new spine.RealTimeAttachUtil(); var cached = new spine.CacheModeAttachUtil(3, 'x');"
                  "[real instanceof spine.AttachUtilBase, cached instanceof spine.AttachUtilBase,"
                  " typeof real.associateAttachedNode, seen]"),
              "[true,true,\"function\",[[3,\"x\"]]]");
    EXPECT_EQ(lastErrors, "");
    // A null skeleton is accepted without a report, and a utility can be set, removed and set
    // again. The order matters for the end of the test, which needs the renderer to be left
    // holding the utility.
    run("var r = new Renderer(figures('a')); real.associateAttachedNode(r.getSkeleton(), quadNode);"
        "real.associateAttachedNode(null, quadNode); r.setAttachUtil(real); r.setAttachUtil(null); r.setAttachUtil(real);");
    EXPECT_EQ(lastErrors, "");
    // The renderer accepts just the real-time utility, and passing the cached one is a wrong
    // argument. The cached node below has the opposite rule, so the common base class alone is not
    // enough for either.
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"real.associateAttachedNode(5, quadNode)",
         "js_korrin_spine_AttachUtilBase_associateAttachedNode : Error processing arguments"},
        {"real.associateAttachedNode(r.getSkeleton())", "wrong number of arguments: 1, was expecting 2"},
        {"r.setAttachUtil(cached)", "js_korrin_spine_SkeletonRenderer_setAttachUtil : Error processing arguments"},
        {"spine.AttachUtilBase.prototype.associateAttachedNode.call(page, null, null)", "Invalid Native Object"},
    };
    for (const Row& row : rows) expectReports(row.code, {row.report});

    // The renderer holds its utility: collecting the utility's script object leaves it alive.
    spine::RealTimeAttachUtil* held = nativeOf<spine::RealTimeAttachUtil>("real");
    ASSERT_NE(held, nullptr);
    // The test takes a reference of its own before the script object goes. Without it, removing
    // the utility from the renderer further down would free it, and reading its count afterwards
    // would touch freed memory.
    held->retain();
    run("real = null; cached = null;");
    collectGarbage();
    collectGarbage();
    // The script object's reference is gone after the collections, so two remain. A third would
    // mean that the wrapper was never let go.
    EXPECT_EQ(held->getReferenceCount(), 2u) << "the test's and the renderer's references";
    run("r.setAttachUtil(null);");
    // The renderer has returned its reference and the test's is left, which the release below
    // gives back to free the utility.
    EXPECT_EQ(held->getReferenceCount(), 1u);
    held->release();
}

// A skeleton of one bone and slot and the event "step" (the animations come from addAnimations).
// The animations of kAnimated, made natively: "walk" turns b1 from 0 to 90 degrees in 1 s with
// the event "step" at 0.5 s, "run" turns it to 30 degrees in 0.5 s.
void addAnimations(spine::SkeletonData* data)
{
    // An assertion of this kind leaves the helper and not the calling test, and it requires a
    // function that returns nothing. The callers check for script errors on their own afterwards.
    ASSERT_NE(data, nullptr);
    spine::Vector<spine::Timeline*> walk;
    // The timeline has room for two key frames and turns the bone at index 1, which is b1 because
    // root comes first in the JSON. Each key gives its index, the time in seconds and the angle.
    auto* turn = new spine::RotateTimeline(2);
    turn->setBoneIndex(1);
    turn->setFrame(0, 0, 0);
    turn->setFrame(1, 1, 90);
    walk.add(turn);
    auto* steps = new spine::EventTimeline(1);
    // The event is built on the definition found in the data, so the JSON has to contain "step";
    // the result of the lookup is dereferenced without a check.
    steps->setFrame(0, new spine::Event(0.5f, *data->findEvent("step")));
    walk.add(steps);
    // The duration is stated here and not worked out from the keys, so it has to match the last of
    // them. Nothing in this function deletes what it makes: the animation takes the timelines, and
    // the skeleton data takes the animation.
    data->getAnimations().add(new spine::Animation("walk", walk, 1));
    spine::Vector<spine::Timeline*> run;
    auto* quick = new spine::RotateTimeline(2);
    quick->setBoneIndex(1);
    quick->setFrame(0, 0, 0);
    quick->setFrame(1, 0.5f, 30);
    run.add(quick);
    data->getAnimations().add(new spine::Animation("run", run, 0.5f));
}

// It contains no animations, so every test that uses it calls addAnimations before it makes a node
// play. The attachment "head" is looked up in the figures atlas, which is why the tests pass that
// atlas along with it.
constexpr const char* kAnimated = R"({"skeleton": {"spine": "3.8.75"},
"bones": [{"name": "root"}, {"name": "b1", "parent": "root", "length": 20}],
"slots": [{"name": "s", "bone": "b1", "attachment": "head"}],
"skins": [{"name": "default", "attachments": {"s": {"head": {"width": 60, "height": 40}}}}],
"events": {"step": {"int": 3, "string": "left"}}})";

TEST_F(SpineBindingTest, skeleton_animation_nodes_play_queue_and_mix)
{
    // The node's constructor gets arguments it has no use for, and the node has no skeleton until
    // it is initialised by uuid below.
    run(std::string("var ANIMATED = ") + jsString(kAnimated) + ";"
        "var animData = spine.initSkeletonData('anim', ANIMATED, FIGURES_ATLAS, {'figures.png': page}, 1);"
        "var a = new spine.SkeletonAnimation(1, 'any');");
    // The animations are added to the shared data itself, so every node that takes the uuid 'anim'
    // afterwards finds them. Adding them before the node is initialised keeps the order the same
    // as for data loaded from a file.
    addAnimations(nativeOf<spine::SkeletonData>("animData"));
    run("a.initWithUUID('anim');");
    ASSERT_EQ(lastErrors, "");
    // Leaving out the track means track 0. Reading a track that is empty, beyond the last one or
    // negative gives null without a report, unlike starting an animation on a negative track,
    // which is refused further down.
    EXPECT_EQ(run("var e = a.setAnimation(0, 'walk', true);"
                  "[e instanceof spine.TrackEntry, a.getCurrent() === e, a.getCurrent(0) === e, a.getCurrent(5),"
                  " a.getCurrent(-1), a.findAnimation('run') instanceof spine.Animation, a.findAnimation('fly'),"
                  " a.getState() instanceof spine.AnimationState, a.getState() === a.getState(),"
                  " a.findBone('b1') instanceof spine.Bone, a.getTimeScale(), a instanceof RendererProto.constructor]"),
              "[true,true,true,null,null,true,null,true,true,true,1,true]");
    EXPECT_EQ(lastErrors, "");
    // A name that does not exist is no misuse of the binding: the call answers null and the
    // runtime logs a line. The line may end up in either of the two captured texts, so both are
    // searched.
    EXPECT_EQ(run("a.setAnimation(0, 'fly', false)"), "null");
    EXPECT_NE((lastErrors + lastOutput).find("Spine: Animation not found: fly"), std::string::npos) << lastErrors;
    // Each queueing form is used once, some behind a playing animation and some on a track that is
    // still empty. An entry comes back in both cases, so scripts can set listeners on it at once.
    EXPECT_EQ(run("var q = a.addAnimation(0, 'run', false); var q2 = a.addAnimation(1, 'run', false, 0.5);"
                  "var m = a.addEmptyAnimation(1, 0.2); var m2 = a.setEmptyAnimation(2, 0.1);"
                  "[q instanceof spine.TrackEntry, q2 instanceof spine.TrackEntry, m instanceof spine.TrackEntry,"
                  " m2 instanceof spine.TrackEntry]"),
              "[true,true,true,true]");
    EXPECT_EQ(lastErrors, "");
    // A track number is refused at both ends, at -1 and at 10000, so a slip in a script cannot
    // make the state grow a huge list of tracks. The call on a plain renderer shows that the
    // receiver has to be an animation node, although the two classes are related. The listeners
    // for one entry need a real entry: neither a number nor null will do.
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"a.setAnimation(-1, 'walk', true)", "js_korrin_spine_SkeletonAnimation_setAnimation : Error processing arguments"},
        {"a.setAnimation(10000, 'walk', true)", "Error processing arguments"},
        {"a.addAnimation(0, 'walk')", "wrong number of arguments: 2, was expecting 4"},
        {"a.clearTrack(-2)", "js_korrin_spine_SkeletonAnimation_clearTrack : Error processing arguments"},
        {"a.setMix('walk', 'run')", "wrong number of arguments: 2, was expecting 3"},
        {"a.setAnimationStateData(null)", "js_korrin_spine_SkeletonAnimation_setAnimationStateData : Error processing arguments"},
        {"a.setAnimationStateData(a.getState())", "Error processing arguments"},
        {"a.clearTracks(1)", "wrong number of arguments: 1, was expecting 0"},
        {"spine.SkeletonAnimation.create(1)", "wrong number of arguments: 1, was expecting 0"},
        {"spine.SkeletonAnimation.createWithJsonFile('a.json', 'a.atlas', 'big')", "wrong number of arguments: 3\n"},
        {"spine.SkeletonAnimation.prototype.setAnimation.call(new RendererProto.constructor(), 0, 'walk', true)",
         "js_korrin_spine_SkeletonAnimation_setAnimation : Invalid Native Object"},
        {"a.setTrackStartListener(5, function () {})",
         "js_korrin_spine_SkeletonAnimation_setTrackStartListener : Error processing arguments"},
        {"a.setTrackStartListener(null, function () {})", "Error processing arguments"},
        {"a.setStartListener()", "js_korrin_spine_SkeletonAnimation_setStartListener"},
    };
    for (const Row& row : rows) expectReports(row.code, {row.report});
    // Clearing without an argument empties track 0, and the queue on track 1 is still there. The
    // call after this one then empties the rest.
    EXPECT_EQ(run("a.setMix('walk', 'run', 0.25); a.clearTrack(); [a.getCurrent(), a.getCurrent(1) !== null]"),
              "[null,true]");
    EXPECT_EQ(run("a.clearTracks(); a.getCurrent(1)"), "null");
    EXPECT_EQ(lastErrors, "");
}

// The queueing forms without a delay queue with delay 0, as the forms that give 0: the entry
// starts when the one before it ends ("walk" loops over 1 s, "run" plays 0.5 s once), less the
// mix (none here), and an empty animation mixes out from there.
TEST_F(SpineBindingTest, skeleton_animation_queues_without_a_delay_as_with_delay_0)
{
    run(std::string("var ANIMATED = ") + jsString(kAnimated) + ";"
        "var animData = spine.initSkeletonData('anim', ANIMATED, FIGURES_ATLAS, {'figures.png': page}, 1);"
        "var a = new spine.SkeletonAnimation();");
    addAnimations(nativeOf<spine::SkeletonData>("animData"));
    run("a.initWithUUID('anim');");
    ASSERT_EQ(lastErrors, "");
    // The helper uses two neighbouring tracks for each comparison, the first for the form without
    // a delay and the second for an explicit 0. The tracks are 0 and 1 for the walk and 2 and 3
    // for the run, so no queue stands behind an entry of another case. The delay is read back from
    // the queued entry, so no time has to pass.
    EXPECT_EQ(run("function delays(track, first, queue) {"
                  "  return [false, true].map(function (givesZero, i) {"
                  "    a.setAnimation(track + i, first, first === 'walk'); return queue(track + i, givesZero).getDelay(); }); }"
                  "[delays(0, 'walk', function (t, zero) { return zero ? a.addAnimation(t, 'run', false, 0) : a.addAnimation(t, 'run', false); }),"
                  " delays(2, 'run', function (t, zero) { return zero ? a.addEmptyAnimation(t, 0.25, 0) : a.addEmptyAnimation(t, 0.25); })]"),
              "[[1,1],[0.25,0.25]]")
        << "after the looping walk's 1 s, and the run's 0.5 s less the empty animation's mix of 0.25 s";
    EXPECT_EQ(lastErrors, "");
}

TEST_F(SpineBindingTest, listeners_fire_in_order_with_the_entry_as_the_same_object)
{
    run(std::string("var ANIMATED = ") + jsString(kAnimated) + ";"
        "var animData = spine.initSkeletonData('anim', ANIMATED, FIGURES_ATLAS, {'figures.png': page}, 1);"
        "var log = []; var receivers = [];");
    addAnimations(nativeOf<spine::SkeletonData>("animData"));
    // The record can be read piece by piece: the kind, the class of the entry, for events whether
    // the second argument is a spine.Event, and the number of arguments, 2 for events and 1
    // otherwise. The second start listener replaces the first, so "start" appears without these
    // pieces. The mix of 0.25 s between walk and run keeps the old entry alive for a while after
    // the switch.
    run("var a = new spine.SkeletonAnimation(); a.initWithUUID('anim');"
        "function note(kind) { return function (entry, event) { receivers.push(this === a);"
        "  log.push(kind + ':' + entry.__proto__.constructor.name + (event ? ':' + (event instanceof spine.Event) : '')"
        "           + ':' + arguments.length); }; }"
        "a.setStartListener(note('start')); a.setInterruptListener(note('interrupt')); a.setEndListener(note('end'));"
        "a.setDisposeListener(note('dispose')); a.setCompleteListenerNative(note('complete'));"
        "a.setEventListener(note('event'));"
        "var entries = []; a.setStartListener(function (entry) { entries.push(entry); log.push('start'); });"
        "a.setMix('walk', 'run', 0.25);"
        "var walk = a.setAnimation(0, 'walk', false);"
        "a.setTrackCompleteListenerNative(walk, function (entry) { log.push('walk complete ' + (entry === walk)); });");
    ASSERT_EQ(lastErrors, "");
    // The first update passes the event at 0.5 s, and the second reaches 1.1 s and so passes the
    // end of the walk. Starting the run interrupts the walk, which mixes out during the next 0.3
    // s, longer than its mix of 0.25 s, and is then ended and disposed of. The last second takes
    // the run past its 0.5 s.
    run("a.update(0.6); a.update(0.5); var run2 = a.setAnimation(0, 'run', false); a.update(0.3); a.update(1);");
    // The node's dispatch order; the entry's own listener comes before the node's for the same event.
    EXPECT_EQ(run("log"),
              "[\"start\",\"event:TrackEntry:true:2\",\"walk complete true\",\"complete:TrackEntry:1\","
              "\"interrupt:TrackEntry:1\",\"start\",\"walk complete true\",\"complete:TrackEntry:1\","
              "\"end:TrackEntry:1\",\"dispose:TrackEntry:1\",\"complete:TrackEntry:1\"]")
        << lastErrors;
    // The entries given to the listeners are the objects that setAnimation returned, so scripts
    // can compare them. Seven calls went through the noting listeners: three completes and one
    // each of event, interrupt, end and dispose. In each of them this was the node.
    EXPECT_EQ(run("[entries[0] === walk, entries[1] === run2, receivers.every(function (r) { return r; }), receivers.length]"),
              "[true,true,true,7]");
    EXPECT_EQ(lastErrors, "");

    // A throwing listener stays installed; one replaced by null is no longer called.
    run("var throws = 0; a.setStartListener(function () { ++throws; throw new Error('no'); });"
        "a.setCompleteListenerNative(null); a.setEventListener(42); log = [];"
        "a.setAnimation(0, 'walk', false); a.update(0.1); var t1 = throws; a.setAnimation(0, 'run', false); a.update(0.1); ");
    EXPECT_NE(lastErrors.find("a Spine listener threw: Error: no"), std::string::npos) << "the throw is reported";
    // The first throw happened inside setAnimation, yet the lines after it ran and stored the
    // count of 1. The second start then called the same listener again, so throwing had not
    // removed it.
    EXPECT_EQ(run("[t1, throws]"), "[1,2]") << "the script that updated the node went on";
    // The complete listener was set to null and the event listener to a number, which counts as
    // none. Neither kind turns up in the new record.
    EXPECT_EQ(run("[throws, log.filter(function (l) { return l.indexOf('complete') === 0 || l.indexOf('event') === 0; })]"),
              "[2,[]]");
}

TEST_F(SpineBindingTest, listeners_called_inside_the_collector_wait_for_the_end_of_the_frame)
{
    run(std::string("var ANIMATED = ") + jsString(kAnimated) + ";"
        "var animData = spine.initSkeletonData('anim', ANIMATED, FIGURES_ATLAS, {'figures.png': page}, 1);");
    addAnimations(nativeOf<spine::SkeletonData>("animData"));
    run("var started = []; var a = new spine.SkeletonAnimation(); a.initWithUUID('anim');"
        "var walk = a.setAnimation(0, 'walk', false);"
        "a.setCompleteListenerNative(function (entry) { started.push(entry === walk); });");
    ASSERT_EQ(lastErrors, "");
    // Events delivered while a finalizer runs (the collector's flag raised).
    auto* node = nativeOf<spine::SkeletonAnimation>("a");
    ASSERT_NE(node, nullptr);
    // The update is called on the native node and not from a script, as no script may run while
    // the flag is up. Its 1.1 s pass the end of the walk at 1 s, so the complete event falls due
    // inside this stretch.
    engine->setGarbageCollecting(true);
    node->update(1.1f);
    engine->setGarbageCollecting(false);
    EXPECT_EQ(run("started"), "[]") << "nothing ran inside the collector";
    // The postponed call needs the entry to be alive when it finally runs. The finished walk is
    // still on its track, so the listener gets the same object that setAnimation returned.
    endFrame();
    EXPECT_EQ(run("started"), "[true]") << "the listener ran at the end of the frame, with its entry";
}

TEST_F(SpineBindingTest, skeleton_animation_construction_forms)
{
    // A class written in script gets its native node by calling ctor on itself, and the hook then
    // runs with the same two arguments. The time scale of 1 read inside the hook shows that the
    // node exists by then. The node from create has no skeleton yet and says null.
    EXPECT_EQ(run("var made = []; function Sub() { spine.SkeletonAnimation.prototype.ctor.call(this, 1, 2); }"
                  "Sub.prototype = Object.create(spine.SkeletonAnimation.prototype);"
                  "Sub.prototype._ctor = function (a, b) { made.push([a, b, this.getTimeScale()]); };"
                  "var s = new Sub(); s.setTimeScale(3);"
                  "var c = spine.SkeletonAnimation.create();"
                  "[made, s.getTimeScale(), c instanceof spine.SkeletonAnimation, c.getSkeleton(),"
                  " typeof spine.SkeletonAnimation.createWithJsonFile, typeof spine.SkeletonAnimation.setGlobalTimeScale]"),
              "[[[1,2,1]],3,true,null,\"function\",\"function\"]");
    EXPECT_EQ(lastErrors, "");
    // A node from create starts out in the autorelease pool, which is emptied at the end of the
    // frame. The script object has to hold a reference of its own, or this read would be refused.
    endFrame();
    EXPECT_EQ(run("c.getTimeScale()"), "1") << "create()'s node outlives the frame's autorelease pass";
    EXPECT_EQ(lastErrors, "");
    // The global scale applies to all nodes, so the test passes 1, which leaves every speed
    // unchanged. Missing files still give a node, as with the binary form.
    EXPECT_EQ(run("spine.SkeletonAnimation.setGlobalTimeScale(1); var f = spine.SkeletonAnimation.createWithJsonFile("
                  "'none.json', 'none.atlas'); f instanceof spine.SkeletonAnimation"),
              "true");
}

TEST_F(SpineBindingTest, cached_animation_nodes_and_their_cache_manager)
{
    run(std::string("var ANIMATED = ") + jsString(kAnimated) + ";"
        "var animData = spine.initSkeletonData('anim', ANIMATED, FIGURES_ATLAS, {'figures.png': page}, 1);");
    addAnimations(nativeOf<spine::SkeletonData>("animData"));
    // The second argument decides whether nodes share a cache and is judged by truth: 0 counts as
    // false and 'yes' as true. The two private nodes therefore have different skeletons and the
    // two shared ones the same. The last entry is false because this class does not derive from
    // the renderer, even though it offers many of the same functions.
    EXPECT_EQ(run("var own1 = new spine.SkeletonCacheAnimation('anim', false), own2 = new spine.SkeletonCacheAnimation('anim', 0);"
                  "var sh1 = new spine.SkeletonCacheAnimation('anim', true), sh2 = new spine.SkeletonCacheAnimation('anim', 'yes');"
                  "[own1.getSkeleton() === own2.getSkeleton(), sh1.getSkeleton() === sh2.getSkeleton(),"
                  " sh1.getSkeleton() instanceof spine.Skeleton, own1.findBone('b1') instanceof spine.Bone,"
                  " own1.findAnimation('walk') instanceof spine.Animation, own1.findSlot('s') instanceof spine.Slot,"
                  " own1.getAttachment('s', 'head') instanceof spine.RegionAttachment, own1.getTimeScale(),"
                  " own1.setAttachment('s', ''), own1 instanceof RendererProto.constructor]"),
              "[false,true,true,true,true,true,true,1,true,false]");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(run("var bare = new spine.SkeletonCacheAnimation(); bare.getSkeleton()"), "null")
        << "missing constructor arguments read as undefined";
    // These listeners hear the name of the animation and not an entry. The two updates add up to
    // 1.1 s, well past the 0.5 s of the run, which does not loop, so it completes once. A number
    // as the end listener is accepted and never called.
    run("var heard = []; own1.setStartListener(function (name) { heard.push(['start', name, this === own1]); });"
        "own1.setCompleteListener(function (name) { heard.push(['complete', name]); }); own1.setEndListener(7);"
        "own1.setAnimation('run', false); own1.update(0.1); own1.update(1);");
    EXPECT_EQ(run("heard"), "[[\"start\",\"run\",true],[\"complete\",\"run\"]]") << lastErrors;
    // The receiver has to be a cached node: even an animation node, which has a setSkin of its
    // own, is refused.
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"own1.setAttachment('s')", "wrong number of arguments: 1\n"},
        {"own1.setSkin()", "wrong number of arguments: 0\n"},
        {"own1.update('soon')", "js_korrin_spine_SkeletonCacheAnimation_update : Error processing arguments"},
        {"own1.addAnimation('walk')", "wrong number of arguments: 1, was expecting 3"},
        {"own1.setAttachUtil(new spine.RealTimeAttachUtil())",
         "js_korrin_spine_SkeletonCacheAnimation_setAttachUtil : Error processing arguments"},
        {"own1.beginSchedule(1)", "wrong number of arguments: 1, was expecting 0"},
        {"spine.SkeletonCacheAnimation.prototype.setSkin.call(new spine.SkeletonAnimation(), 'x')",
         "js_korrin_spine_SkeletonCacheAnimation_setSkin : Invalid Native Object"},
        {"spine.SkeletonCacheMgr.destroyInstance(1)", "wrong number of arguments: 1, was expecting 0"},
    };
    for (const Row& row : rows) expectReports(row.code, {row.report});
    // Null is a valid value for the utility, the effect and the node proxy and takes them off.
    // None of these calls may leave a report.
    run("own1.setAttachUtil(new spine.CacheModeAttachUtil()); own1.setAttachUtil(null); own1.setEffect(null);"
        "own1.bindNodeProxy(null); own1.setColor({r: 1, g: 2, b: 3, a: 4}); own1.updateAllAnimationCache();");
    EXPECT_EQ(lastErrors, "");

    // Removing a cache that does not exist is no error, so scripts need not ask first. Building
    // one answers undefined, which the array shows as null.
    EXPECT_EQ(run("var cm = spine.SkeletonCacheMgr.getInstance();"
                  "[cm === spine.SkeletonCacheMgr.getInstance(), cm.buildSkeletonCache('anim'), cm.removeSkeletonCache('nope')]"),
              "[true,null,null]")
        << "the cache has no script class: undefined";
    EXPECT_EQ(lastErrors, "");
    // The script variable still holds the wrapper of the destroyed manager. The call is refused,
    // and a new manager is not quietly used in its place.
    run("spine.SkeletonCacheMgr.destroyInstance(); cm.removeSkeletonCache('anim');");
    EXPECT_NE(lastErrors.find("js_korrin_spine_SkeletonCacheMgr_removeSkeletonCache : Invalid Native Object"),
              std::string::npos)
        << lastErrors;
    // The first shared node still holds the cache it was made with, although the manager behind it
    // is gone. The new node therefore gets another skeleton under the same uuid.
    EXPECT_EQ(run("var sh3 = new spine.SkeletonCacheAnimation('anim', true); sh3.getSkeleton() === sh1.getSkeleton()"),
              "false")
        << "a new manager builds a new cache; the nodes keep theirs";
    // The second call finds no manager to destroy and must pass without a report.
    EXPECT_EQ(run("spine.SkeletonCacheMgr.destroyInstance(); spine.SkeletonCacheMgr.destroyInstance(); 1"), "1");
    EXPECT_EQ(lastErrors, "");
}

// The scripts give back only the shares they took: a dispose too many, or the engine clean-up
// after the scripts gave theirs back, leaves the renderers' shares alone. Each renderer lets go
// of its own when it goes, at the clean-up too (under ASan a share released twice is a read of
// freed memory).
TEST_F(SpineBindingTest, skeleton_data_the_scripts_gave_back_stays_with_its_renderers)
{
    // Two shares exist: one the scripts took through figures and one the renderer took in
    // initSkeletonRenderer. The first dispose returns the scripts' share, and the other two have
    // nothing to return. If they were simply counted down, the second would already free the data,
    // and the update would read it afterwards.
    run("var destroyed = []; spine.SkeletonDataMgr.getInstance().setDestroyCallback(function (i) { destroyed.push(i); });"
        "figures('e'); var extra = new spine.SkeletonAnimation(); spine.initSkeletonRenderer(extra, 'e');"
        "spine.disposeSkeletonData('e'); spine.disposeSkeletonData('e'); spine.disposeSkeletonData('e');"
        "extra.update(0.1);");
    EXPECT_EQ(run("[destroyed, extra.findBone('hip') instanceof spine.Bone]"), "[[],true]")
        << "disposes beyond the scripts' share leave the renderer's";
    EXPECT_EQ(lastErrors, "");
    // Ending the renderer is what returns the remaining share. It takes the collections for the
    // script object to go and the node with it.
    run("extra = null;");
    collectGarbage();
    collectGarbage();
    endFrame();
    EXPECT_EQ(run("[destroyed, spine.retainSkeletonData('e')]"), "[[7],null]") << "the renderer's was the last share";

    // The same starting point as above, with the scripts' share already returned, but this time it
    // is the engine's clean-up that meets a data set held by a renderer alone.
    run("figures('u'); var kept = new spine.SkeletonAnimation(); spine.initSkeletonRenderer(kept, 'u');"
        "spine.disposeSkeletonData('u');");
    auto* kept = nativeOf<spine::SkeletonAnimation>("kept");
    ASSERT_NE(kept, nullptr);
    kept->retain();  // outlives the engine: the clean-up gives back only what the manager owned
    // A few frames pass first, so the clean-up meets a node that has been through normal frames
    // and not one made a moment ago.
    for (int i = 0; i < 3; ++i) {
        run("frame();");
        endFrame();
    }
    // The handle scope belongs to the engine's isolate, so it has to be closed before the clean-up
    // takes the isolate away. For the same reason it is opened again only after the engine has
    // been started anew.
    scope.reset();
    engine->cleanup();
    EXPECT_FALSE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("u"));
    // The manager no longer knows the uuid, but the node's share still holds the data itself.
    // Updating poses the skeleton and so reads that data.
    kept->update(0.1f);
    EXPECT_NE(kept->findBone("hip"), nullptr) << "the renderer's share kept the data";
    // This was the last reference, so the node ends here and returns the last share, at a time
    // when the manager it came from is already gone.
    kept->release();
    // The fixture's own clean-up expects a running engine and an open scope, so both are restored
    // before the test ends.
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
}

// A cached node's queued animation without a delay starts as one queued with delay 0: at the
// first update after the playing one ended, where a delay of 0.5 s waits five updates of 0.1 s.
TEST_F(SpineBindingTest, cached_animation_queued_without_a_delay_starts_as_with_delay_0)
{
    run(std::string("var ANIMATED = ") + jsString(kAnimated) + ";"
        "var animData = spine.initSkeletonData('anim', ANIMATED, FIGURES_ATLAS, {'figures.png': page}, 1);");
    addAnimations(nativeOf<spine::SkeletonData>("animData"));
    // The three nodes call addAnimation with two arguments, with a delay of 0 and with a delay of
    // 0.5, the argument list being joined together for apply. Their schedules are stopped so that
    // the loop alone moves them. The run lasts 0.5 s, and the walk starts at step 6 for the first
    // two. The third waits five more updates of 0.1 s and starts at step 11. The listener ignores
    // the start of the run by its name.
    EXPECT_EQ(run("var starts = [];"
                  "var nodes = [[], [0], [0.5]].map(function (delay, i) {"
                  "  var node = new spine.SkeletonCacheAnimation('anim', false);"
                  "  node.setStartListener(function (name) { if (name === 'walk') starts[i] = step; });"
                  "  node.setAnimation('run', false);"
                  "  node.addAnimation.apply(node, ['walk', false].concat(delay));"
                  "  node.stopSchedule(); return node; });"
                  "for (var step = 0; step < 20; ++step) nodes.forEach(function (node) { node.update(0.1); });"
                  "starts"),
              "[6,6,11]")
        << lastErrors;
    EXPECT_EQ(lastErrors, "");
}

TEST_F(SpineBindingTest, engine_clean_up_drops_the_shared_data)
{
    run("figures('r');");
    // Without this check the test could pass for the wrong reason: data that was never stored
    // would be missing after the clean-up as well.
    ASSERT_TRUE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("r"));
    // The scripts never return their share here, so the clean-up has to let go of it for them. The
    // scope is closed first because it belongs to the isolate that is about to go.
    scope.reset();
    engine->cleanup();
    EXPECT_FALSE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("r")) << "the hook deleted the manager";
    // Starting the engine again and opening a new scope leaves the fixture as it was found, for
    // the clean-up that follows the test.
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
}

}  // namespace

