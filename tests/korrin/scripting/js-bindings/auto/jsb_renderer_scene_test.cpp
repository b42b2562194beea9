// The scene side of the "renderer" namespace from script: a whole frame built and drawn by a
// script (device, forward renderer, scene, camera, node pools and proxies, a custom assembler with
// one input assembly, renderFlow.render) and read back, and the render flow's refusals; the camera and light getters and setters;
// scene lists and the identity of the objects they hand out; renderer init overloads; the node
// functions of cameras, lights and views, with their reports; and what a frame does after the
// script lets go of what it draws with (the effect's techniques, the device).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_manual.h"
#include "renderer/Camera.h"
#include "renderer/Light.h"
#include "renderer/Scene.h"
#include "support/RendererScriptEnv.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::Rgba;
using korrin::testing::readPixel;

// The shared scene, and a red 100 x 100 quad at the origin drawn by a custom assembler.
const std::string kFrameScript = std::string(korrin::testing::RendererModulesTest::kSceneScript) + R"(
var quad = makeQuad(-50, -50, 50, 50, [255, 0, 0, 255]);
var assembler = new renderer.CustomAssembler();
assembler.updateIABuffer(0, quad.vb, quad.ib);
assembler.updateEffect(0, variant);
quadNode.setAssembler(assembler);
)";

class RendererSceneTest : public korrin::testing::RendererModulesTest {
protected:
    RendererSceneTest() : RendererModulesTest(kFrameScript) {}
    Scene* sceneOf() { return nativeOf<Scene>("scene"); }
    Rgba at(int dx, int dy) { return readPixel(windowViewport[2] / 2 + dx, windowViewport[3] / 2 + dy); }
};

TEST_F(RendererSceneTest, a_frame_built_by_script_renders_through_the_render_flow)
{
    EXPECT_EQ(run("ready"), "true");
    device->resetDrawCalls();
    run("frame();");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(device->getDrawCalls(), 1u) << "the input assembly without a range draws its whole index buffer";
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255})) << "the quad at the window's centre";
    EXPECT_EQ(at(40, -40), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(60, 0), (Rgba{0, 0, 0, 255})) << "the camera's clear colour beside it";
    EXPECT_EQ(at(0, -60), (Rgba{0, 0, 0, 255}));
    // One camera only.
    run("camera.setColor(0, 0, 1, 1); frame(); flow.render(root, 0.016, camera);");
    EXPECT_EQ(at(60, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255}));
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"flow.render(root, 'x')", "js_renderer_RenderFlow_render : Error processing arguments"},
        {"flow.render(root)", "wrong number of arguments: 1, was expecting 3"},
        {"flow.render(null, 0.016)", "js_renderer_RenderFlow_render : Error processing arguments"},
        {"new renderer.RenderFlow(device, scene)", "wrong number of arguments: 2, was expecting 3"},
        {"new renderer.RenderFlow(device, 5, forward)", "js_renderer_RenderFlow_constructor : Error processing arguments"},
        {"forward.render()", "wrong number of arguments: 0, was expecting 2"},
        {"forward.render(scene, 1, 2)", "wrong number of arguments: 3, was expecting 2"},
        {"forward.init(device, [])", "wrong number of arguments: 2, was expecting 5"},
    };
    for (const Row& row : rows) {
        expectReports(row.code, {row.report});
    }
}

TEST_F(RendererSceneTest, camera_and_light_values_go_through_their_getters_and_setters)
{
    struct Row {
        const char* set;
        const char* get;
        const char* expected;
    } rows[] = {
        {"camera.setType(257)", "camera.getType()", "1"},
        {"camera.setType(-1)", "camera.getType()", "255"},
        {"camera.setPriority(true)", "camera.getPriority()", "1"},
        {"camera.setClearFlags(263)", "camera.getClearFlags()", "7"},
        {"camera.setFov(1.5)", "camera.getFov()", "1.5"},
        {"camera.setFov('wide')", "camera.getFov()", "1.5"},
        {"camera.setFov(NaN)", "camera.getFov()", "1.5"},
        {"camera.setStencil(3)", "camera.getStencil()", "3"},
        {"camera.setStages(['opaque', 'transparent'])", "camera.getStages()", "[\"opaque\",\"transparent\"]"},
        {"camera.setFar(500)", "camera.getFar()", "500"},
        {"camera.setFrameBuffer(null)", "camera.getFrameBuffer()", "null"},
        {"light.setType(257)", "light.getType()", "257"},
        {"light.setColor(1, 0.5, 0)", "light.getColor()", "{\"r\":1,\"g\":0.5,\"b\":0}"},
        {"light.setIntensity(2)", "light.getColorUniform()", "{\"x\":2,\"y\":1,\"z\":0}"},
        {"light.setFrustumEdgeFalloff(7.9)", "light.getFrustumEdgeFalloff()", "7"},
        {"light.setType(0); light.setShadowMaxDepth(50)", "light.getShadowMaxDepth()", "1"},
        {"light.setType(1)", "light.getShadowMaxDepth()", "50"},
        {"light.setShadowResolution(2048)", "light.getShadowResolution()", "2048"},
        {"light.setRange(-2)", "light.getRange()", "-2"},
        {"0", "JSON.stringify(light.getViewProjMatrix()) === JSON.stringify(light.getViewPorjMatrix())", "true"},
        {"0", "light.getViewProjMatrix().length", "16"},
        {"0", "light.getShadowMap()", "null"},
    };
    run("var light = new renderer.Light();");
    for (const Row& row : rows) {
        run(std::string(row.set) + ";");
        EXPECT_EQ(run(row.get), row.expected) << row.set << " / " << row.get;
    }
    struct Report {
        const char* code;
        const char* report;
    } reports[] = {
        {"camera.setFov('wide')", "js_renderer_Camera_setFov : Error processing arguments"},
        {"camera.setColor(1, 0, 0)", "wrong number of arguments: 3, was expecting 4"},
        {"light.setColor(1, 0, 0, 1)", "wrong number of arguments: 4, was expecting 3"},
        {"light.setSpotExp('x')", "js_renderer_Light_setSpotExp : Error processing arguments"},
        {"camera.setWorldMatrix(5)", "Convert parameter to Matrix4 failed!"},
        {"camera.setFrameBuffer(new gfx.FrameBuffer().constructor.prototype)",
         "js_renderer_Camera_setFrameBuffer : Error processing arguments"},
        {"light.getType(1)", "wrong number of arguments: 1, was expecting 0"},
        {"new renderer.Camera().setNode({})", "js_renderer_Camera_setNode : Cannot find node proxy form Node"},
        {"new renderer.Light().setNode({_proxy: 5})", "js_renderer_Light_setNode : Invalid Node Proxy"},
        {"camera.screenToWorld({}, {x: 0, y: 0, z: 0}, 10)", "wrong number of arguments: 3, was expecting 4"},
        {"camera.worldToScreen(5, {x: 0, y: 0, z: 0}, 10, 10)", "Convert arg0 failed!"},
        {"new renderer.View().getForward()", "wrong number of arguments: 0, was expecting 1"},
    };
    for (const Report& r : reports) {
        expectReports(r.code, {r.report});
    }
    // A frame buffer set on a camera comes back as the same script object.
    EXPECT_EQ(run("var fb = new gfx.FrameBuffer(); camera.setFrameBuffer(fb); camera.getFrameBuffer() === fb"), "true");
}

TEST_F(RendererSceneTest, scenes_hand_out_the_script_objects_of_their_cameras_and_lights)
{
    EXPECT_EQ(run("var light = new renderer.Light(); scene.addLight(light);"
                  "[scene.getCamera(0) === camera, scene.getLight(0) === light, scene.getCameraCount(),"
                  " scene.getLightCount(), scene.getCameras()[0] === camera, scene.getLights()[0] === light,"
                  " scene.getCamera(5)]"),
              "[true,true,1,1,true,true,null]");
    // A camera no script object wraps yet gets one, and the same one the next time.
    auto* nativeCamera = new Camera();
    sceneOf()->addCamera(nativeCamera);
    nativeCamera->release();
    EXPECT_EQ(run("var c1 = scene.getCamera(1); [c1 instanceof renderer.Camera, c1 === scene.getCamera(1)]"),
              "[true,true]");
    expectReports("scene.getCamera('x')", {"js_renderer_Scene_getCamera : Error processing arguments"});
    expectReports("scene.getLights(1)", {"wrong number of arguments: 1, was expecting 0"});
    expectReports("scene.addCamera(null)", {"js_renderer_Scene_addCamera : Error processing arguments"});
    run("scene.setDebugCamera(camera); scene.setDebugCamera(null); scene.removeLight(light);");
    EXPECT_EQ(sceneOf()->getDebugCamera(), nullptr);
    EXPECT_EQ(run("scene.getLightCount()"), "0");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(RendererSceneTest, base_renderer_init_tries_three_then_two_arguments)
{
    EXPECT_EQ(run("var base = new renderer.Base(); [base.getProgramLib(), typeof renderer.BaseRenderer]"),
              "[null,\"undefined\"]");
    EXPECT_EQ(run("base.init(device, [], null)"), "true");
    EXPECT_EQ(run("var lib = base.getProgramLib(); [lib instanceof renderer.ProgramLib, lib === base.getProgramLib(),"
                  " forward.getProgramLib() instanceof renderer.ProgramLib, forward instanceof renderer.Base]"),
              "[true,true,true,true]");
    EXPECT_EQ(run("new renderer.Base().init(device, [])"), "true");
    run("new renderer.Base().init(device, 5)");
    EXPECT_NE(lastErrors.find("Convert parameter to vector of ProgramLib Template failed!"), std::string::npos);
    EXPECT_NE(lastErrors.find("wrong number of arguments: 2\n"), std::string::npos) << lastErrors;
    // A library handed out by a renderer is not owned by its script object.
    run("lib = null;");
    collectGarbage();
    EXPECT_EQ(run("base.getProgramLib() instanceof renderer.ProgramLib"), "true");
}

TEST_F(RendererSceneTest, node_functions_of_cameras_and_views)
{
    EXPECT_EQ(run("[camera.getNode() === cameraOwner, new renderer.Camera().getNode()]"), "[true,null]");
    // The camera at (0, 0, 10) looks down -z; the window's centre is the world's origin.
    run("frame();");
    EXPECT_EQ(run("var out = {}; var same = camera.worldToScreen(out, {x: 0, y: 0, z: 0}, VIEW[0], VIEW[1]) === out;"
                  "[same, Math.round(out.x) === VIEW[0] / 2, Math.round(out.y) === VIEW[1] / 2]"),
              "[true,true,true]");
    EXPECT_EQ(run("var w = camera.screenToWorld({}, {x: VIEW[0] / 2 + 30, y: VIEW[1] / 2, z: 0}, VIEW[0], VIEW[1]);"
                  "Math.round(w.x)"),
              "30");
    EXPECT_EQ(run("var out2 = {x: 'kept'}; camera.screenToWorld(out2, {x: 0, y: 0, z: 0}, 1); out2.x"), "\"kept\"");
    EXPECT_EQ(run("var view = new renderer.View(); var f = view.getForward({}); [typeof f.x, typeof f.z]"),
              "[\"number\",\"number\"]");
}

// The variant the quad draws with falls back to the effect's pass. Clearing the effect, or giving
// it other techniques, leaves the variant drawing what it was made from until the script gives
// it the effect again.
TEST_F(RendererSceneTest, a_variant_draws_on_after_its_effect_is_cleared_or_given_other_techniques)
{
    const char* rows[] = {
        "effect.clear();",
        "effect.init([{_name: 'hidden', _passes: [{_programName: 'color', _stage: 'transparent'}]}]);",
    };
    for (const char* row : rows) {
        run("effect.init([{_name: 'main', _passes: [{_programName: 'color', _stage: 'opaque'}]}]);"
            "variant.setEffect(effect); frame();");
        ASSERT_EQ(at(0, 0), (Rgba{255, 0, 0, 255})) << row;
        run(row);
        endFrame();  // what the techniques' passes were still held by goes at the end of the frame
        run("frame();");
        EXPECT_EQ(lastErrors, "") << row;
        EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255})) << row << ": the passes the variant was made from";
        run("variant.setEffect(effect); frame();");
        EXPECT_EQ(at(0, 0), (Rgba{0, 0, 0, 255})) << row << ": no pass of the camera's stage now";
    }
}

// A game may keep only its render flow: the flow holds the scene and the forward renderer it
// was made with, and frames go on after their script objects are collected.
TEST_F(RendererSceneTest, the_render_flow_keeps_its_scene_and_renderer_after_the_script_lets_go)
{
    run("frame(); scene = null; forward = null;");
    collectGarbage();
    endFrame();
    run("camera.setColor(0, 0, 1, 1); frame();");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(60, 0), (Rgba{0, 0, 255, 255})) << "the camera the scene still holds";
}

// The program library a renderer hands out is the renderer's own: initialising the renderer
// again rebuilds that library with the new templates, and the script's object of it stays usable.
TEST_F(RendererSceneTest, a_handed_out_program_library_stays_usable_after_the_renderer_is_initialised_again)
{
    run("frame(); var lib = forward.getProgramLib();"
        "forward.init(device, [{id: 0, name: 'color', vert: SCENE_VERT, frag: SCENE_FRAG, defines: []}], null,"
        "             VIEW[0], VIEW[1]);"
        "lib.define('extra', SCENE_VERT, SCENE_FRAG, []); frame();");
    EXPECT_EQ(lastErrors, "");
    EXPECT_EQ(run("lib === forward.getProgramLib()"), "true");
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255}));
    run("base = new renderer.Base(); base.init(device, []); lib = base.getProgramLib(); base.init(device, []);"
        "lib.define('again', 'a', 'b', []);");
    EXPECT_EQ(lastErrors, "");
}

// The flow and the forward renderer hold the device: destroying it in the middle of a game is
// refused with the device's line, and the frames and the device object go on working.
TEST_F(RendererSceneTest, destroying_the_device_while_a_scene_renders_is_refused)
{
    run("frame(); gfx.Device.destroy(); frame();");
    EXPECT_EQ(lastErrors, "");
    EXPECT_NE(lastOutput.find("W/renderer (100): Failed to destroy device: it is still in use ("), std::string::npos)
        << lastOutput;
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(run("[gfx.Device.getInstance() === device, device.getDrawCalls() > 0]"), "[true,true]");
    EXPECT_EQ(DeviceGraphics::getExistingInstance(), device);
}

} // namespace
