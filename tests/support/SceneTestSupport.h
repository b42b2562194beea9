// Test helper for the scene renderer: a real window and GL device under Xvfb
// together with a script engine whose typed arrays hold node memory and
// render data; effects of one pass over a small colour (optionally
// textured) program template that the forward renderer draws with its
// built-in matrices.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/Assembler.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/Effect.h"
#include "renderer/EffectVariant.h"
#include "renderer/GLStateCache.h"
#include "renderer/Pass.h"
#include "renderer/ProgramLib.h"
#include "renderer/Technique.h"
#include "renderer/VertexFormat.h"
#include "support/NodeMemoryTestSupport.h"
#include "support/TestWindow.h"

namespace korrin::testing {

using Rgba8 = std::array<uint8_t, 4>;

// The attribute names must match the ones in quadFormat, and kr_matViewProj and kr_matWorld are
// the renderer's built-in matrices. a_color is declared normalised there, so a byte of 255 arrives
// here as 1.0.
inline const char* kSceneVertexShader = R"(
attribute vec3 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
uniform mat4 kr_matViewProj;
uniform mat4 kr_matWorld;
varying vec2 v_uv;
varying vec4 v_color;
void main() {
  v_uv = a_uv0;
  v_color = a_color;
  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 1.0);
}
)";

inline const char* kSceneColorShader = R"(
varying vec2 v_uv;
varying vec4 v_color;
void main() { gl_FragColor = v_color; }
)";

// The result is the vertex colour times three texels read at the same UV, so a white texel leaves
// the colour as it is and a black one in any of the three turns the pixel black.
inline const char* kSceneTexturedShader = R"(
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
varying vec2 v_uv;
varying vec4 v_color;
void main() { gl_FragColor = v_color * texture2D(texture0, v_uv) * texture2D(texture1, v_uv) * texture2D(texture2, v_uv); }
)";

// The names "color" and "textured" are what effect() passes on as its program name. Both templates
// share one vertex shader, which is why both fragment shaders declare its two varyings.
inline std::vector<renderer::ProgramLib::Template> sceneTemplates() {
    return {{0, "color", kSceneVertexShader, kSceneColorShader, {}},
            {1, "textured", kSceneVertexShader, kSceneTexturedShader, {}}};
}

class SceneTest : public NodeMemoryTest {
protected:
    // The window comes first because it brings the GL context that later GL calls need. The base
    // set-up must precede eval, which needs a running script engine.
    void SetUp() override {
        app = makeTestWindow("scene test", 256, 256);
        NodeMemoryTest::SetUp();
        glcache::reset();
        device = renderer::DeviceGraphics::getInstance();
        // quadMesh pushes into this array and renderData reads from it by index, so it must exist
        // before either runs.
        eval("var meshes = [];");
    }

    // Renderer objects go while the script engine, the device and the GL context still exist; the
    // window, which holds the context, goes last.
    void TearDown() override {
        // Newest first, so an object made from another, such as a variant from its effect, is
        // released before the one it was built on.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->release();
        owned.clear();
        NodeMemoryTest::TearDown();
        renderer::DeviceGraphics::destroy();
        app.reset();
    }

    // Takes over the reference that came with `new` and does not retain, so pass each object once:
    // a second call would release it twice. The pointer is good until TearDown.
    template <typename T>
    T* keep(T* object) {
        owned.push_back(object);
        return object;
    }

    // {x, y, z, u, v, rgba8}: 24 bytes.
    renderer::VertexFormat* quadFormat() {
        // Made on first use and then shared by the test's assemblers. The stride is 3 x 4 + 2 x 4
        // + 4 x 1 = 24 bytes, the layout quadMesh writes by hand.
        if (!format)
            format = keep(new renderer::VertexFormat({{"a_position", 3, GL_FLOAT, false},
                                                      {"a_uv0", 2, GL_FLOAT, false},
                                                      {"a_color", 4, GL_UNSIGNED_BYTE, true}}));
        return format;
    }

    // An effect variant of one pass of `program` in `stage`, with hash `hash`.
    renderer::EffectVariant* effect(double hash, const std::string& stage = "opaque",
                                    const std::string& program = "color",
                                    const renderer::Pass::Properties& properties = {}) {
        auto* pass = new renderer::Pass(program, properties, {});
        pass->setStage(stage);
        auto* technique = new renderer::Technique("main", {pass});
        // The creation reference is given up once the technique has been built with the pass; the
        // technique is handled the same way after init. Only the effect and the variant go through
        // keep.
        pass->release();
        auto* made = keep(new renderer::Effect());
        made->init({technique});
        technique->release();
        auto* variant = keep(new renderer::EffectVariant(made));
        variant->updateHash(hash);
        return variant;
    }

    // Script arrays of a quad mesh: corners (x0,y0)-(x1,y1) at z, one colour.
    // Returns the index of the mesh in the script's `meshes`.
    int quadMesh(float x0, float y0, float x1, float y1, float z, Rgba8 color) {
        // to_string sees the bytes promoted to int, so {255, 0, 0, 255} becomes "255,0,0,255" and
        // not characters.
        std::string c = std::to_string(color[0]) + "," + std::to_string(color[1]) + "," + std::to_string(color[2]) +
                        "," + std::to_string(color[3]);
        auto corner = [&](float x, float y, float u, float v) {
            return "[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "," +
                   std::to_string(u) + "," + std::to_string(v) + "],";
        };
        // The 96 bytes are 4 vertices of 24. Floats 0 to 4 of a vertex hold position and UV; the
        // colour fills the place of float 5, so vertex 2 starts at float 12 and has its colour at
        // byte 2 x 24 + 20 = 68.
        std::string code = "(function() { var corners = [" + corner(x0, y0, 0, 0) + corner(x1, y0, 1, 0) +
                           corner(x1, y1, 1, 1) + corner(x0, y1, 0, 1) +
                           "]; var buffer = new ArrayBuffer(96); var f = new Float32Array(buffer); "
                           "var b = new Uint8Array(buffer); for (var i = 0; i < 4; ++i) { "
                           "for (var k = 0; k < 5; ++k) f[i * 6 + k] = corners[i][k]; "
                           "b.set([" + c + "], i * 24 + 20); } "
                           "meshes.push({ v: b, i: new Uint16Array([0, 1, 2, 0, 2, 3]) }); "
                           "return meshes.length - 1; })()";
        return int(eval(code).toNumber());
    }

    // The order of the indices sets the order in the list: {2, 0} puts script mesh 2 in slot 0 and
    // script mesh 0 in slot 1.
    renderer::RenderDataList* renderData(const std::vector<int>& meshIndices) {
        auto* list = keep(new renderer::RenderDataList());
        for (size_t i = 0; i < meshIndices.size(); ++i) {
            std::string mesh = "meshes[" + std::to_string(meshIndices[i]) + "]";
            list->updateMesh(i, array(mesh + ".v"), array(mesh + ".i"));
        }
        return list;
    }

    // An assembler drawing every mesh of `list`, one slot per mesh.
    renderer::Assembler* assembler(renderer::RenderDataList* list, renderer::EffectVariant* slotEffect) {
        auto* made = keep(new renderer::Assembler());
        made->setVertexFormat(quadFormat());
        made->setRenderDataList(list);
        // The slots are counted now, so fill the list before calling; a mesh added afterwards gets
        // no effect from here.
        for (size_t i = 0; i < list->getMeshCount(); ++i) made->updateEffect(i, slotEffect);
        return made;
    }

    // Coordinates are GL's, with y counted from the bottom of the framebuffer bound for reading.
    // The pack alignment stays at 1 afterwards.
    static Rgba8 pixel(int x, int y) {
        Rgba8 value{};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, value.data());
        return value;
    }

    std::unique_ptr<Application> app;
    renderer::DeviceGraphics* device = nullptr;
    // Borrowed: the reference is the one quadFormat put in `owned`.
    renderer::VertexFormat* format = nullptr;
    std::vector<Ref*> owned;
};

}  // namespace korrin::testing
