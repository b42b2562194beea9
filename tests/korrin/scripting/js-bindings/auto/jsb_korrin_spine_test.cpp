// The "spine" namespace from script: the registration order and the name "Skeleton", the
// skeleton-data functions with their shares, the renderer's constructor forms and methods, the
// vertex effects and their delegate, the data manager, and the lifetimes of the runtime's objects
// as the scripts see them (one script object per object, dropped when the runtime frees it, also
// when that happens inside the collector), on a real window with the scene of the renderer tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_editor_support_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_spine_manual.h"
#include "support/CoreModulesEnv.h"
#include "support/RendererScriptEnv.h"

namespace {

using korrin::middleware::MiddlewareManager;
using korrin::testing::jsString;

std::string fixture(const char* name)
{
    std::ifstream in(std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/fixtures/spine/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SpineBindingTest : public korrin::testing::RendererModulesTest {
protected:
    SpineBindingTest() : RendererModulesTest(kSceneScript) {}
    void registerMoreModules(se::Object* global) override
    {
        ASSERT_TRUE(engine->evalString((std::string("var jsb = {};") + korrin::testing::kNativeRefScript).c_str()));
        RendererModulesTest::registerMoreModules(global);
        ASSERT_TRUE(js_register_module_middleware(global));
        ASSERT_TRUE(js_register_module_spine_auto(global));
        ASSERT_TRUE(js_register_module_spine_manual(global));
    }
    void SetUp() override
    {
        RendererModulesTest::SetUp();
        // The renderer's class, which the runtime's skeleton class displaces as "Skeleton".
        engine->getGlobalObject()->setProperty("RendererProto", se::Value(js_korrin_spine_SkeletonRenderer_proto));
        run("var Renderer = RendererProto.constructor;"
            "var FIGURES = " + jsString(fixture("figures.json")) + ";"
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
        ASSERT_EQ(lastErrors, "");
    }
    size_t countOf(const std::string& text) const
    {
        size_t count = 0;
        for (size_t at = lastErrors.find(text); at != std::string::npos; at = lastErrors.find(text, at + 1)) ++count;
        return count;
    }
    void TearDown() override
    {
        RendererModulesTest::TearDown();
        spine::SkeletonDataMgr::destroyInstance();
        MiddlewareManager::destroyInstance();
    }
};

TEST_F(SpineBindingTest, registration_leaves_skeleton_to_the_runtime_and_keeps_the_renderer_class)
{
    EXPECT_EQ(run("[typeof spine.Skeleton.prototype.findBone, typeof spine.Skeleton.prototype.initWithUUID,"
                  " typeof Renderer.prototype.initWithUUID, Renderer === spine.Skeleton,"
                  " Object.getPrototypeOf(spine.JitterVertexEffect.prototype) === spine.VertexEffect.prototype,"
                  " Object.getPrototypeOf(spine.MeshAttachment.prototype) === spine.VertexAttachment.prototype,"
                  " Object.getPrototypeOf(spine.VertexAttachment.prototype) === spine.Attachment.prototype,"
                  " Object.getPrototypeOf(spine.IkConstraintData.prototype) === spine.ConstraintData.prototype,"
                  " Object.getPrototypeOf(spine.ScaleTimeline.prototype) === spine.TranslateTimeline.prototype,"
                  " Object.getPrototypeOf(spine.PathConstraintSpacingTimeline.prototype) ==="
                  " spine.PathConstraintPositionTimeline.prototype,"
                  " Object.getPrototypeOf(spine.TranslateTimeline.prototype) === spine.CurveTimeline.prototype,"
                  " typeof spine.initSkeletonData, typeof spine.initSkeletonRenderer,"
                  " typeof spine.retainSkeletonData, typeof spine.disposeSkeletonData]"),
              "[\"undefined\",\"undefined\",\"function\",false,true,true,true,true,true,true,true,"
              "\"function\",\"function\",\"function\",\"function\"]");
}

TEST_F(SpineBindingTest, skeleton_data_is_shared_by_uuid_and_counted)
{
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
    EXPECT_EQ(run("[shares, destroyed, spine.retainSkeletonData('u1')]"), "[[0,0,0,1,1],[7],null]");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(SpineBindingTest, skeleton_data_failures_and_their_messages)
{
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
        EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
    }
    run("spine.initSkeletonData('a', '{oops', FIGURES_ATLAS, {}, 1)");
    EXPECT_EQ(std::count(lastErrors.begin(), lastErrors.end(), '\n'), 1) << "one line\n" << lastErrors;
    EXPECT_EQ(run("[spine.retainSkeletonData('a'), spine.retainSkeletonData('b'), spine.retainSkeletonData('c')]"),
              "[null,null,null]")
        << "nothing was stored";
    EXPECT_EQ(run("spine.initSkeletonData('d', FIGURES, FIGURES_ATLAS, {'other.png': page}, 1) instanceof spine.SkeletonData"),
              "true")
        << "a page without its texture still gives the data";
}

TEST_F(SpineBindingTest, renderer_constructor_forms)
{
    run("var data = figures('f');");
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
        if (*row.report == '\0') {
            EXPECT_EQ(lastErrors.find("E/jswrapper"), std::string::npos) << row.code << "\n" << lastErrors;
        } else {
            EXPECT_NE(lastErrors.find(row.report), std::string::npos) << row.code << "\n" << lastErrors;
        }
    }
    EXPECT_EQ(run("var seen = []; function Sub() {} Sub.prototype = Object.create(Renderer.prototype);"
                  "Renderer.prototype._ctor = function (a) { seen.push([a === data, this.getSkeleton() !== null]); };"
                  "new Renderer(data); delete Renderer.prototype._ctor; seen"),
              "[[true,true]]")
        << "_ctor runs after the native renderer exists";
}

TEST_F(SpineBindingTest, renderer_methods_reach_the_renderer_with_the_conventions_messages)
{
    run("var data = figures('m'); var r = new Renderer(); r.initWithUUID('m');");
    EXPECT_EQ(run("var hip = r.findBone('hip');"
                  "[hip === r.findBone('hip'), hip instanceof spine.Bone, r.findBone('nobody'),"
                  " r.getAttachment('headSlot', 'head') instanceof spine.RegionAttachment,"
                  " r.getAttachment('meshSlot', 'skinmesh') instanceof spine.MeshAttachment,"
                  " r.getAttachment('headSlot', 'head') === r.getAttachment('headSlot', 'head'),"
                  " r.getSkeleton() === r.getSkeleton(), r.getTimeScale(), r.setAttachment('headSlot', ''),"
                  " r.getDebugData(), Object.keys(r.getBoundingBox()).sort()]"),
              "[true,true,null,true,true,true,true,1,true,null,[\"height\",\"width\",\"x\",\"y\"]]");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(run("r.setTimeScale(2.5); r.setSkin('default'); r.setSlotsRange(1, 3); r.setColor({r: 0, g: 0, b: 0, a: 255});"
                  "r.setOpacityModifyRGB(true); r.paused(true); r.setAttachUtil; [r.getTimeScale(), r.isOpacityModifyRGB()]"),
              "[2.5,true]");
    EXPECT_EQ(lastErrors, "");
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
    EXPECT_NE(lastErrors.find("Invalid Native Object"), std::string::npos);
    EXPECT_EQ(lastErrors.find("wrong number"), std::string::npos) << lastErrors;
    run("r.setSlotsRange('a', {})");
    EXPECT_EQ(countOf("Error processing arguments"), 1u) << lastErrors;
    EXPECT_EQ(run("r.getTimeScale()"), "2.5") << "failed calls change nothing";
}

TEST_F(SpineBindingTest, vertex_effects_live_with_their_delegate)
{
    EXPECT_EQ(run("var v = new spine.VertexEffectDelegate(1, 'x');"
                  "[v.getEffectType(), v.getVertexEffect(), v.getJitterVertexEffect(), v.getSwirlVertexEffect()]"),
              "[\"none\",null,null,null]");
    EXPECT_EQ(run("var j = v.initJitter(3, 4); j.setJitterX(5);"
                  "[j instanceof spine.JitterVertexEffect, j instanceof spine.VertexEffect, v.getEffectType(),"
                  " v.getJitterVertexEffect() === j, v.getVertexEffect() === j, v.getSwirlVertexEffect(),"
                  " j.getJitterX(), j.getJitterY()]"),
              "[true,true,\"jitter\",true,true,null,5,4]");
    expectReports("j.setJitterX('far')", {"js_korrin_spine_JitterVertexEffect_setJitterX : Error processing arguments"});
    EXPECT_EQ(run("j.getJitterX()"), "5");
    EXPECT_EQ(run("var w = v.initSwirlWithPow(50, 2); w.setAngle(90); w.setCenterX(3); w.setWorldY(-2);"
                  "[Math.round(w.getAngle() * 1e4) / 1e4, w.getRadius(), w.getCenterX(), w.getWorldY(), v.getEffectType(),"
                  " v.getSwirlVertexEffect() === w]"),
              "[1.5708,50,3,-2,\"swirl\",true]");
    expectReports("j.getJitterX()", {"js_korrin_spine_JitterVertexEffect_getJitterX : Invalid Native Object"});
    expectReports("w.getRadius(1)", {"wrong number of arguments: 1, was expecting 0"});
    EXPECT_EQ(run("var o = v.initSwirlWithPowOut(10, 3); v.clear(); [v.getEffectType(), o.getRadius()]"), "[\"none\",null]");
    EXPECT_NE(lastErrors.find("js_korrin_spine_SwirlVertexEffect_getRadius : Invalid Native Object"), std::string::npos);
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
    collectGarbage();
    collectGarbage();
    expectReports("kept.jitter.getJitterY()", {"js_korrin_spine_JitterVertexEffect_getJitterY : Invalid Native Object"});
    expectReports("new Renderer().initWithSkeleton(kept.skeleton)",
                  {"js_korrin_spine_SkeletonRenderer_initWithSkeleton : Error processing arguments"});
    const int32_t before = se::Object::getAllObjectsCount();
    endFrame();
    EXPECT_LT(se::Object::getAllObjectsCount(), before) << "the end of the frame dropped the wrappers";
    EXPECT_EQ(run("var r2 = new Renderer(figures('g')); r2.getSkeleton() === kept.skeleton"), "false")
        << "a new object, even at the same address, gets a new script object";
}

TEST_F(SpineBindingTest, data_managers_from_script)
{
    EXPECT_EQ(run("var m = spine.SkeletonDataMgr.getInstance(); var own = new spine.SkeletonDataMgr(1, 2);"
                  "[m === spine.SkeletonDataMgr.getInstance(), own === m, typeof own.setDestroyCallback]"),
              "[true,false,\"function\"]");
    run("var heard = []; own.setDestroyCallback(function (i) { heard.push(i); }); figures('h');"
        "spine.disposeSkeletonData('h'); heard");
    EXPECT_EQ(run("heard"), "[]") << "the display classes use the instance, not a manager of one's own";
    expectReports("m.setDestroyCallback()", {"wrong number of arguments: 0, was expecting 1"});
    expectReports("spine.SkeletonDataMgr.prototype.setDestroyCallback.call({}, null)",
                  {"js_korrin_spine_SkeletonDataMgr_setDestroyCallback : Invalid Native Object"});
    run("own = null; m = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_TRUE(spine::SkeletonDataMgr::getInstance() != nullptr);
    EXPECT_EQ(run("figures('h2') instanceof spine.SkeletonData"), "true") << "the instance survived its script object";
}

TEST_F(SpineBindingTest, attach_utilities_from_script)
{
    EXPECT_EQ(run("var seen = []; spine.CacheModeAttachUtil.prototype._ctor = function (a, b) { seen.push([a, b]); };"
                  "var real = new spine.RealTimeAttachUtil(); var cached = new spine.CacheModeAttachUtil(3, 'x');"
                  "[real instanceof spine.AttachUtilBase, cached instanceof spine.AttachUtilBase,"
                  " typeof real.associateAttachedNode, seen]"),
              "[true,true,\"function\",[[3,\"x\"]]]");
    EXPECT_EQ(lastErrors, "");
    run("var r = new Renderer(figures('a')); real.associateAttachedNode(r.getSkeleton(), quadNode);"
        "real.associateAttachedNode(null, quadNode); r.setAttachUtil(real); r.setAttachUtil(null); r.setAttachUtil(real);");
    EXPECT_EQ(lastErrors, "");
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
    held->retain();
    run("real = null; cached = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(held->getReferenceCount(), 2u) << "the test's and the renderer's references";
    run("r.setAttachUtil(null);");
    EXPECT_EQ(held->getReferenceCount(), 1u);
    held->release();
}

TEST_F(SpineBindingTest, engine_clean_up_drops_the_shared_data)
{
    run("figures('r');");
    ASSERT_TRUE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("r"));
    scope.reset();
    engine->cleanup();
    EXPECT_FALSE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("r")) << "the hook deleted the manager";
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
}

}  // namespace
