// The graphics device on a real context: a textured quad drawn into a frame
// buffer and into the window and read back, the GL calls each state change
// sends (and that a repeated draw sends none), depth writes without a depth
// test, separate blend changes, the blend colour, uniforms (again after a
// program change), the refusals with their texts, and the device's lifetime:
// destroy refused while renderers, program libraries and flows hold it, and
// buffers made on a destroyed device still working on the next one.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

#include "renderer/BaseRenderer.h"
#include "renderer/FrameBuffer.h"
#include "renderer/ProgramLib.h"
#include "renderer/RenderBuffer.h"
#include "renderer/RenderFlow.h"
#include "renderer/Scene.h"
#include "renderer/Texture2D.h"
#include "support/GLCallCounter.h"
#include "support/GLTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::GLCallCounter;
using korrin::testing::Rgba;
using korrin::testing::readPixel;
using korrin::testing::readDepth;
using Calls = std::vector<std::string>;

// Uniforms are set and looked up by the hash of their name, so the hashes are computed once for
// the whole file.
const size_t u_texture = hashName("u_texture");
const size_t u_z = hashName("u_z");

// A 2 x 2 texture: red, green (bottom row), blue, white (top row).
const uint8_t kQuadrantTexels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// Supplies a small texture, a render target and a quad that fills the viewport. Tests set the quad
// and their own state, draw, and then check pixels, GL's own state or the list of GL calls sent.
class DeviceTest : public korrin::testing::GLTest {
protected:
    Texture2D* quadrantTexture() {
        TextureOptions options;
        // 2 x 2 texels of 4 bytes make the 16 bytes passed here.
        options.images.push_back({kQuadrantTexels, sizeof(kQuadrantTexels)});
        options.width = options.height = 2;
        options.glInternalFormat = options.glFormat = GL_RGBA;
        options.minFilter = options.magFilter = 0;
        options.mipFilter = -1;
        auto* texture = keep(new Texture2D());
        texture->init(device, options);
        return texture;
    }

    // A square texture given a size but no image. Tests draw over or clear it before they read
    // pixels from it.
    Texture2D* colorTarget(uint16_t size) {
        TextureOptions options;
        options.width = options.height = size;
        options.glInternalFormat = options.glFormat = GL_RGBA;
        options.minFilter = options.magFilter = 0;
        options.mipFilter = -1;
        auto* texture = keep(new Texture2D());
        texture->init(device, options);
        return texture;
    }

    // A 64 x 64 frame buffer with a colour texture and a depth render buffer.
    FrameBuffer* frameBuffer() {
        // The depth buffer, the frame buffer and the colour texture share the size 64 x 64, so
        // that the attachments match.
        auto* depth = keep(new RenderBuffer());
        depth->init(device, GL_DEPTH_COMPONENT16, 64, 64);
        auto* fb = keep(new FrameBuffer());
        fb->init(device, 64, 64);
        fb->setColorBuffer(colorTarget(64), 0);
        fb->setDepthBuffer(depth);
        return fb;
    }

    // What every draw of these tests sets: one full-viewport quad.
    void setQuad(Program* program, Texture2D* texture = nullptr) {
        // A draw uses up the state set for it, so the buffers and the program are set again before
        // each one. Uniform values are different: they stay until they are set anew.
        device->setVertexBuffer(0, vertices);
        device->setIndexBuffer(indices);
        device->setProgram(program);
        if (texture) device->setTexture(u_texture, texture, 0);
    }

    void SetUp() override {
        GLTest::SetUp();
        // From -1 to 1 in both directions is the whole of clip space, so the quad covers any
        // viewport and a pixel can be read anywhere in it.
        vertices = quadVertices(-1, -1, 1, 1);
        indices = quadIndices();
    }

    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
};

TEST_F(DeviceTest, textured_quad_reaches_a_frame_buffer_and_the_window_and_a_repeat_sends_only_the_draw) {
    Texture2D* texture = quadrantTexture();
    Program* program = this->program("quad.vert", "textured.frag");
    ASSERT_TRUE(program->isLinked());
    const Color4F black(0, 0, 0, 1);
    struct Quadrant { int x, y; Rgba color; };
    // Samples the middle of each quadrant; at 64 x 64 that is 16 and 48 on each axis. Pixels are
    // counted from the bottom left, so the texture's first row appears at the bottom.
    auto expectQuadrants = [](int width, int height, const char* where) {
        const Quadrant quadrants[] = {{width / 4, height / 4, {255, 0, 0, 255}},
                                      {3 * width / 4, height / 4, {0, 255, 0, 255}},
                                      {width / 4, 3 * height / 4, {0, 0, 255, 255}},
                                      {3 * width / 4, 3 * height / 4, {255, 255, 255, 255}}};
        for (const Quadrant& q : quadrants) EXPECT_EQ(readPixel(q.x, q.y), q.color) << where << " at " << q.x << "," << q.y;
    };

    FrameBuffer* fb = frameBuffer();
    ::testing::internal::CaptureStdout();
    // Output is already being captured here, so a complaint about the frame buffer's status would
    // reach the check further down.
    device->setFrameBuffer(fb);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    device->setViewport(0, 0, 64, 64);
    device->clear(DeviceGraphics::CLEAR_COLOR | DeviceGraphics::CLEAR_DEPTH, &black, 1, 0);
    setQuad(program, texture);
    device->draw(0, 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no status error, no warning";
    expectQuadrants(64, 64, "frame buffer");

    device->setFrameBuffer(nullptr);
    // The viewport still has the frame buffer's 64 x 64 and must be widened to the window, or the
    // window's quadrants would be sampled outside the quad.
    device->setViewport(0, 0, windowViewport[2], windowViewport[3]);
    device->clear(DeviceGraphics::CLEAR_COLOR, &black, 1, 0);
    setQuad(program, texture);
    device->draw(0, 6);
    expectQuadrants(windowViewport[2], windowViewport[3], "window");

    // Counting starts after the window has been drawn, so the list holds the repeated draw alone.
    // Buffers, program and texture are set again but match what GL already has.
    GLCallCounter counter;
    setQuad(program, texture);
    device->draw(0, 6);
    EXPECT_EQ(counter.calls(), Calls{"glDrawElements"});
    // One draw into the frame buffer, one into the window and the repeat.
    EXPECT_EQ(device->getDrawCalls(), 3u);
}

// Each row changes one state against a plain quad draw: the calls the change
// sends, the calls the plain draw after it sends to undo it, and nothing for
// a repeat of the changed draw.
TEST_F(DeviceTest, each_state_change_sends_its_calls_once_and_is_undone_by_the_next_default_draw) {
    Program* program = this->program("quad.vert", "textured.frag");
    Texture2D* texture = quadrantTexture();
    struct Case {
        const char* name;
        std::function<void()> change;
        Calls sent;
        Calls undone;
    };
    // The lists are compared in order. Switching a feature on sends its whole group: the blend row
    // sets just the factors, yet the equation goes out too. Switching it off sends one glDisable
    // and leaves the group's values in GL.
    const std::vector<Case> cases = {
        {"blend", [&] { device->enableBlend(); device->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         {"glEnable", "glBlendFunc", "glBlendEquation"}, {"glDisable"}},
        {"separate blend", [&] {
             device->enableBlend();
             device->setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
             device->setBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT);
         },
         {"glEnable", "glBlendFuncSeparate", "glBlendEquationSeparate"}, {"glDisable"}},
        {"constant blend colour", [&] {
             // The colour is sent in this row because a factor uses it; the two blend rows above
             // have no constant factor and expect no glBlendColor.
             device->enableBlend();
             device->setBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
             device->setBlendColor(10, 20, 30, 40);
         },
         {"glEnable", "glBlendColor", "glBlendFunc", "glBlendEquation"}, {"glDisable"}},
        {"depth test", [&] { device->enableDepthTest(); device->setDepthFunc(GL_LEQUAL); },
         {"glEnable", "glDepthFunc", "glDepthMask"}, {"glDisable"}},
        {"stencil", [&] { device->enableStencilTest(); device->setStencilFunc(GL_EQUAL, 1, 0xFF); },
         {"glEnable", "glStencilFunc", "glStencilMask", "glStencilOp"}, {"glDisable"}},
        {"separate stencil", [&] {
             device->enableStencilTest();
             // Just the front face is set, but after a switch to separate stencil state both faces
             // are sent, three calls each.
             device->setStencilFuncFront(GL_EQUAL, 1, 0xFF);
         },
         {"glEnable", "glStencilFuncSeparate", "glStencilMaskSeparate", "glStencilOpSeparate",
          "glStencilFuncSeparate", "glStencilMaskSeparate", "glStencilOpSeparate"},
         {"glDisable"}},
        {"no culling", [&] { device->setCullMode(0); }, {"glDisable"}, {"glEnable", "glCullFace"}},
        {"front culling", [&] { device->setCullMode(GL_FRONT); }, {"glEnable", "glCullFace"},
         {"glEnable", "glCullFace"}},
        {"texture", [&] { device->setTexture(u_texture, texture, 3); }, {"glActiveTexture", "glBindTexture"}, {}},
    };
    // A first plain draw outside the count puts GL into the default state, so that each row
    // measures its own change and not the first setup.
    setQuad(program);
    device->draw(0, 6);
    for (const Case& c : cases) {
        GLCallCounter counter;
        setQuad(program);
        // The change is made on top of the plain quad and before the draw. Nothing is expected of
        // the setters by themselves; the comparison with GL's state comes with the draw.
        c.change();
        device->draw(0, 6);
        EXPECT_EQ(counter.stateCalls(), c.sent) << c.name;
        counter.clear();
        setQuad(program);
        c.change();
        device->draw(0, 6);
        EXPECT_EQ(counter.stateCalls(), Calls{}) << c.name << ": the repeated change sends nothing";
        counter.clear();
        // The plain draw names no texture. The texture row expects no calls here, so an earlier
        // binding is left in place.
        setQuad(program);
        device->draw(0, 6);
        EXPECT_EQ(counter.stateCalls(), c.undone) << c.name << ": the default draw after it";
    }
}

TEST_F(DeviceTest, a_changed_stencil_value_sends_only_its_own_call) {
    Program* program = this->program("quad.vert", "textured.frag");
    // Each call states the full stencil setup, so what the device sends depends on how it differs
    // from the draw before.
    auto stencilDraw = [&](GLenum func, int ref, uint32_t writeMask, GLenum zPass) {
        setQuad(program);
        device->enableStencilTest();
        device->setStencilFunc(func, ref, 0xFF);
        device->setStencilOp(GL_KEEP, GL_KEEP, zPass, writeMask);
        device->draw(0, 6);
    };
    // Sends the whole stencil group once, before counting starts.
    stencilDraw(GL_EQUAL, 1, 0xFF, GL_KEEP);
    GLCallCounter counter;
    // The reference goes from 1 to 2 and nothing else changes, so the mask and the operations are
    // not sent.
    stencilDraw(GL_EQUAL, 2, 0xFF, GL_KEEP);
    EXPECT_EQ(counter.stateCalls(), Calls{"glStencilFunc"});
    counter.clear();
    // The function stays and the write mask and the depth-pass operation change, which gives one
    // call for each of those two.
    stencilDraw(GL_EQUAL, 2, 0x0F, GL_REPLACE);
    EXPECT_EQ(counter.stateCalls(), (Calls{"glStencilMask", "glStencilOp"}));
}

TEST_F(DeviceTest, every_draw_that_writes_depth_without_testing_writes_it) {
    Program* program = this->program("quad.vert", "color.frag");
    const Color4F black(0, 0, 0, 1);
    device->clear(DeviceGraphics::CLEAR_COLOR | DeviceGraphics::CLEAR_DEPTH, &black, 1, 0);
    const int x = windowViewport[2] / 2, y = windowViewport[3] / 2;
    // Asks for depth writes and leaves the depth test off. GL itself writes no depth while
    // GL_DEPTH_TEST is disabled, so the device has to enable the test with GL_ALWAYS for the write
    // to happen.
    auto writeDepth = [&](float z) {
        setQuad(program);
        device->enableDepthWrite();
        device->setUniformf(u_z, z);
        device->draw(0, 6);
    };
    // Window depth is (z + 1) / 2; each draw must replace the last one's depth.
    writeDepth(0.0f);
    EXPECT_NEAR(readDepth(x, y), 0.5f, 1e-3f);
    // 0.5 gives window depth 0.75, farther away than the 0.5 already there. A less-than test would
    // reject it, so this draw shows that any depth is let through.
    writeDepth(0.5f);
    EXPECT_NEAR(readDepth(x, y), 0.75f, 1e-3f) << "second identical draw";
    writeDepth(-0.5f);
    EXPECT_NEAR(readDepth(x, y), 0.25f, 1e-3f) << "third identical draw";

    // After a tested draw, a write without testing still writes.
    setQuad(program);
    device->enableDepthTest();
    device->enableDepthWrite();
    // -0.8 gives (-0.8 + 1) / 2 = 0.1, nearer than the 0.25 in the buffer.
    device->setUniformf(u_z, -0.8f);
    device->draw(0, 6);
    EXPECT_NEAR(readDepth(x, y), 0.1f, 1e-3f);
    // 0.9 lies behind the 0.1 just written, so a comparison left over from the tested draw would
    // keep this one out.
    writeDepth(0.8f);
    EXPECT_NEAR(readDepth(x, y), 0.9f, 1e-3f) << "write without test after a tested draw";

    GLCallCounter counter;
    writeDepth(0.8f);
    EXPECT_EQ(counter.stateCalls(), Calls{}) << "GL already holds the test with GL_ALWAYS";
}

TEST_F(DeviceTest, clearing_depth_leaves_the_depth_test_as_the_last_draw_had_it) {
    const Color4F black(0, 0, 0, 1);
    device->clear(DeviceGraphics::CLEAR_DEPTH, &black, 1, 0);
    // glClear obeys the depth mask but needs no depth test, so the clear must not leave the test
    // switched on.
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    Program* program = this->program("quad.vert", "color.frag");
    setQuad(program);
    device->enableDepthTest();
    device->setDepthFunc(GL_LEQUAL);
    // This draw tests depth without writing it, which leaves the mask at GL_FALSE. The clear has
    // to open the mask to have an effect, and then close it again.
    device->draw(0, 6);
    device->clear(DeviceGraphics::CLEAR_DEPTH, &black, 1, 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // The start values are the opposite of what is expected, so a query that wrote nothing would
    // fail the checks.
    GLint func = 0, mask = 1;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(func, GL_LEQUAL);
    EXPECT_EQ(mask, GL_FALSE);
}

TEST_F(DeviceTest, blend_colour_follows_what_gl_last_got_whenever_a_constant_factor_is_used) {
    Program* program = this->program("quad.vert", "color.frag");
    device->setFrameBuffer(frameBuffer());
    device->setViewport(0, 0, 64, 64);
    // White source times the constant colour gives the constant colour.
    auto constantDraw = [&](GLenum src, uint32_t color) {
        setQuad(program);
        device->enableBlend();
        device->setBlendFunc(src, GL_ZERO);
        // The packed colour has red in its highest byte and alpha in its lowest: 0xFF0000FF is
        // opaque red.
        device->setBlendColor(color);
        device->draw(0, 6);
        return readPixel(32, 32);
    };
    // Puts red into GL. The next draw wants green but has no constant factor, so green is not
    // sent; the third must compare with what GL holds and not with what the last draw wanted.
    EXPECT_EQ(constantDraw(GL_CONSTANT_COLOR, 0xFF0000FF), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(constantDraw(GL_ONE, 0x00FF00FF), (Rgba{255, 255, 255, 255})) << "colour unused";
    EXPECT_EQ(constantDraw(GL_CONSTANT_COLOR, 0x00FF00FF), (Rgba{0, 255, 0, 255}))
        << "same wanted colour as the last draw, but GL still holds red";

    // A constant alpha factor on the alpha channel alone needs the colour too.
    setQuad(program);
    device->enableBlend();
    // The alpha channel is source alpha 255 times the constant 64 / 255, which is 64. The colour
    // channels use GL_ONE and stay white.
    device->setBlendFuncSeparate(GL_ONE, GL_ZERO, GL_CONSTANT_ALPHA, GL_ZERO);
    device->setBlendColor(0, 0, 0, 64);
    device->draw(0, 6);
    EXPECT_EQ(readPixel(32, 32), (Rgba{255, 255, 255, 64}));
}

// Blending stays on while one factor or equation changes from draw to draw,
// set separately as the forward renderer always does: each change reaches GL.
TEST_F(DeviceTest, separate_blend_changes_reach_gl_while_blending_stays_on) {
    Program* program = this->program("quad.vert", "color.frag");
    device->setFrameBuffer(frameBuffer());
    device->setViewport(0, 0, 64, 64);
    struct Blend {
        GLenum src, dst, srcAlpha, dstAlpha, equation, alphaEquation;
    };
    auto blendDraw = [&](const Blend& b) {
        setQuad(program);
        device->enableBlend();
        device->setBlendFuncSeparate(b.src, b.dst, b.srcAlpha, b.dstAlpha);
        device->setBlendEquationSeparate(b.equation, b.alphaEquation);
        device->draw(0, 6);
    };
    // Reads the factors and equations back from GL itself, in the field order of Blend, so a
    // change that was wrongly held back shows up as the old value.
    auto inGL = [] {
        GLint v[6] = {};
        const GLenum names[6] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
                                 GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
        for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &v[i]);
        return std::vector<GLint>(v, v + 6);
    };
    const GLenum add = GL_FUNC_ADD;
    // From the second row on, each step changes a single field, in the order of the struct, so a
    // comparison that forgets one field fails at that field's step. The last row changes them all
    // back to the first.
    const Blend steps[] = {
        {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, add, add},
        {GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO, add, add},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO, add, add},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ZERO, add, add},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE, add, add},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, add},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_SUBTRACT},
        {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, add, add},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Blend& b = steps[i];
        blendDraw(b);
        EXPECT_EQ(inGL(), (std::vector<GLint>{GLint(b.src), GLint(b.dst), GLint(b.srcAlpha), GLint(b.dstAlpha),
                                              GLint(b.equation), GLint(b.alphaEquation)}))
            << "step " << i;
    }
    // And in the pixels: a white quad over black, first replacing it, then
    // keeping what is there.
    const Color4F black(0, 0, 0, 0);
    device->clear(DeviceGraphics::CLEAR_COLOR, &black, 1, 0);
    // Source times 1 plus target times 0: the white quad replaces the cleared pixel.
    blendDraw({GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, add, add});
    EXPECT_EQ(readPixel(32, 32), (Rgba{255, 255, 255, 255}));
    device->clear(DeviceGraphics::CLEAR_COLOR, &black, 1, 0);
    // Source times 0 plus target times 1: the cleared pixel stays, including its alpha of 0.
    blendDraw({GL_ZERO, GL_ONE, GL_ZERO, GL_ONE, add, add});
    EXPECT_EQ(readPixel(32, 32), (Rgba{0, 0, 0, 0}));
}

// A uniform set once reaches every program drawn with after it, and a value
// set while one program is in use reaches the program used before it when
// that one comes back (GL keeps uniforms per program).
TEST_F(DeviceTest, uniforms_are_uploaded_again_after_a_program_change) {
    Program* first = this->program("quad.vert", "color.frag");
    Program* second = this->program("quad.vert", "textured.frag");
    // With one shared handle no program change would take place, and the checks below would prove
    // nothing.
    ASSERT_NE(first->getHandle(), second->getHandle());
    // Asks GL for the value stored in this one program. The location is looked up for each
    // program, because it may differ between them.
    auto zIn = [](Program* p) {
        GLfloat z = 0;
        glGetUniformfv(p->getHandle(), glGetUniformLocation(p->getHandle(), "u_z"), &z);
        return z;
    };
    auto drawWith = [&](Program* p) {
        setQuad(p);
        device->draw(0, 6);
    };
    // Set before any program is in use: the value is kept by the device and uploaded at the next
    // draw.
    device->setUniformf(u_z, 0.25f);
    drawWith(first);
    EXPECT_EQ(zIn(first), 0.25f);
    drawWith(second);
    EXPECT_EQ(zIn(second), 0.25f) << "unchanged since the last draw, but new to this program";
    device->setUniformf(u_z, -0.5f);
    drawWith(second);
    EXPECT_EQ(zIn(second), -0.5f);
    drawWith(first);
    EXPECT_EQ(zIn(first), -0.5f) << "the first program still held 0.25";
}

TEST_F(DeviceTest, uniform_storage_is_replaced_only_when_its_size_changes) {
    // The stored values are checked directly, so no program and no draw are needed.
    const size_t name = hashName("u_value");
    const float one = 1, four[] = {1, 2, 3, 4}, other[] = {5, 6, 7, 8};
    device->setUniformf(name, one);
    EXPECT_EQ(device->getUniform(name)->bytes, 4u);
    device->setUniformfv(name, 4, four, 1);
    const DeviceGraphics::Uniform* uniform = device->getUniform(name);
    // 4 floats of 4 bytes are 16 bytes, where the single float took 4, so the storage is replaced
    // and the count is taken from this call.
    EXPECT_EQ(uniform->bytes, 16u);
    EXPECT_EQ(uniform->count, 1u);
    const uint8_t* storage = uniform->value.data();
    // Again 4 floats, so the bytes are copied into the same storage. The count of 3 passed here is
    // not taken over.
    device->setUniformfv(name, 4, other, 3);
    EXPECT_EQ(device->getUniform(name)->value.data(), storage) << "same size copies in place";
    EXPECT_EQ(device->getUniform(name)->count, 1u) << "count follows only a size change";
    EXPECT_EQ(std::memcmp(device->getUniform(name)->value.data(), other, 16), 0);
    // The element type follows the value stored: the same bytes read as floats would be another value.
    device->setUniformi(name, 3);
    EXPECT_EQ(device->getUniform(name)->elementType, UniformElementType::INT);
    // The new value has not been uploaded yet, as no draw follows it.
    EXPECT_TRUE(device->getUniform(name)->dirty);
    device->setUniformf(name, 3.0f);
    EXPECT_EQ(device->getUniform(name)->elementType, UniformElementType::FLOAT);
}

TEST_F(DeviceTest, uploads_send_no_more_elements_than_the_array_or_the_stored_bytes_hold) {
    Program* program = this->program("quad.vert", "palette.frag");
    ASSERT_TRUE(program->isLinked());
    const size_t u_colors = hashName("u_colors");
    // 10 elements of 4 floats, each float equal to its index, so a value read back tells where it
    // came from.
    std::vector<float> colors(10 * 4);
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = float(i);
    setQuad(program);
    device->setUniformfv(u_colors, colors.size(), colors.data(), 10);
    device->draw(0, 6);
    // Element 7 starts at float 7 * 4 = 28. An array element has its own location, so it is asked
    // for by its full name.
    GLint location = glGetUniformLocation(program->getHandle(), "u_colors[7]");
    float last[4] = {};
    glGetUniformfv(program->getHandle(), location, last);
    EXPECT_EQ((std::vector<float>(last, last + 4)), (std::vector<float>{28, 29, 30, 31}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A count beyond the stored bytes is cut to what they hold (2 vec4 here).
    const float two[] = {100, 101, 102, 103, 104, 105, 106, 107};
    setQuad(program);
    // 8 floats are 2 elements, but the count says 50. Sending 50 would read far past the end of
    // the stored bytes.
    device->setUniformfv(u_colors, 8, two, 50);
    device->draw(0, 6);
    glGetUniformfv(program->getHandle(), glGetUniformLocation(program->getHandle(), "u_colors[1]"), last);
    // Element 1 starts at float 4 of the new data, which is 104. Element 2 still has float 2 * 4 =
    // 8 from the first upload.
    EXPECT_EQ(last[0], 104);
    glGetUniformfv(program->getHandle(), glGetUniformLocation(program->getHandle(), "u_colors[2]"), last);
    EXPECT_EQ(last[0], 8) << "element 2 keeps the earlier upload";

    // A float value for a sampler is truncated to an int.
    Program* textured = this->program("quad.vert", "textured.frag");
    setQuad(textured);
    device->setUniformf(u_texture, 1.7f);
    device->draw(0, 6);
    // No texture unit is negative, so -1 shows a query that gave nothing back.
    GLint unit = -1;
    glGetUniformiv(textured->getHandle(), glGetUniformLocation(textured->getHandle(), "u_texture"), &unit);
    EXPECT_EQ(unit, 1);
}

TEST_F(DeviceTest, refusals_and_warnings_print_their_lines) {
    Program* program = this->program("quad.vert", "textured.frag");
    Texture2D* texture = quadrantTexture();
    // The limit depends on the context, so the expected lines are built from it and not written
    // out.
    const int maxUnits = device->getCapacity().maxTextureUnits;
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string line;
    };
    auto* unlinked = keep(new Program());
    // Initialised but not linked here, for the row that draws with it.
    unlinked->init(device, "", "");
    auto* positionOnly = keep(new VertexBuffer());
    const float position[] = {0, 0, 0};
    // One vertex with a position and nothing else, while the program also reads a_uv0 and a_color.
    positionOnly->init(device, keep(new VertexFormat({{"a_position", 3, GL_FLOAT, false}})), GL_STATIC_DRAW, position,
                       sizeof(position), 1);
    const std::vector<Case> cases = {
        {"slot past the last unit", [&] { device->setTexture(77, texture, maxUnits); },
         "W/renderer (352): Can not set texture 77 at stage " + std::to_string(maxUnits) +
             ", max texture exceed: " + std::to_string(maxUnits) + "\n"},
        {"too many textures", [&] {
             // Exactly as many textures as there are units: a count equal to the limit is already
             // refused.
             device->setTextureArray(78, std::vector<Texture*>(size_t(maxUnits), texture),
                                     std::vector<int>(size_t(maxUnits), 0));
         },
         "W/renderer (366): Can not set " + std::to_string(maxUnits) + " textures for 78, max texture exceed: " +
             std::to_string(maxUnits) + "\n"},
        {"no vertex buffer", [&] { device->setProgram(program); device->draw(0, 0); },
         "W/renderer (1012): VertexBuffer not assigned, please call setVertexBuffer before every draw.\n"},
        {"unlinked program", [&] { device->setVertexBuffer(0, vertices); device->setProgram(unlinked); device->draw(0, 0); },
         "W/renderer (406): Failed to use program: has not linked yet.\n"},
        {"attribute the format lacks", [&] {
             device->setVertexBuffer(0, positionOnly);
             device->setProgram(program);
             device->draw(0, 0);
         },
         "W/renderer (1056): Can not find vertex attribute: a_uv0\nW/renderer (1056): Can not find vertex attribute: "
         "a_color\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        // Rows that need a program or a vertex buffer set it themselves. The row without a vertex
        // buffer depends on none being left over from before.
        c.run();
        std::string printed = ::testing::internal::GetCapturedStdout();
        // The order in which a linked program reports its attributes is up to the driver, so the
        // two lines are looked for one by one.
        if (std::string(c.name) == "attribute the format lacks") {
            EXPECT_NE(printed.find("Can not find vertex attribute: a_uv0\n"), std::string::npos) << printed;
            EXPECT_NE(printed.find("Can not find vertex attribute: a_color\n"), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, c.line) << c.name;
        }
    }
    EXPECT_EQ(device->getCurrentState().getTexture(size_t(maxUnits)), nullptr) << "the refused slot stays empty";
}

TEST_F(DeviceTest, binding_the_bound_frame_buffer_again_sends_nothing) {
    FrameBuffer* fb = frameBuffer();
    GLCallCounter counter;
    // The first bind asks for the window, which a new device already has, so nothing may be sent.
    device->setFrameBuffer(nullptr);
    EXPECT_EQ(counter.total(), 0u) << "the default framebuffer is already bound";
    device->setFrameBuffer(fb);
    EXPECT_EQ(counter.count("glBindFramebuffer"), 1u);
    counter.clear();
    device->setFrameBuffer(fb);
    EXPECT_EQ(counter.total(), 0u);
    device->setFrameBuffer(nullptr);
    device->setFrameBuffer(nullptr);
    // The first of the two calls goes back to the window and sends one bind; the second finds it
    // bound.
    EXPECT_EQ(counter.count("glBindFramebuffer"), 1u);
    device->setViewport(0, 0, 10, 10);
    device->setViewport(0, 0, 10, 10);
    EXPECT_EQ(counter.count("glViewport"), 1u);
}

TEST_F(DeviceTest, a_draw_without_a_program_draws_nothing) {
    const Color4F black(0, 0, 0, 1);
    device->clear(DeviceGraphics::CLEAR_COLOR, &black, 1, 0);
    ::testing::internal::CaptureStdout();
    device->setVertexBuffer(0, vertices);
    // Both buffers are set, so the missing program is the one reason left to refuse the draw.
    device->setIndexBuffer(indices);
    device->draw(0, 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "W/renderer (420): A draw without a program draws nothing.\n");
    EXPECT_EQ(device->getDrawCalls(), 0u);
    // The clear's black is still there, although the quad would have covered this pixel.
    EXPECT_EQ(readPixel(windowViewport[2] / 2, windowViewport[3] / 2), (Rgba{0, 0, 0, 255}));
}

TEST_F(DeviceTest, caps_are_read_and_vertex_attributes_clamped_to_the_cache_records) {
    const DeviceGraphics::Capacity& caps = device->getCapacity();
    EXPECT_GT(caps.maxTextureUnits, 0);
    EXPECT_GT(caps.maxColorAttachments, 0);
    // The device's state cache has 16 attribute records. A driver may offer more, and the reported
    // limit must not go past them.
    EXPECT_LE(caps.maxVertexAttributes, 16);
    EXPECT_GT(caps.maxVertexAttributes, 0);
    // The device switches both on when it is made; no test code enables them.
    EXPECT_TRUE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
    EXPECT_TRUE(glIsEnabled(GL_POINT_SPRITE));
}

// Renderers, program libraries and flows call the device every frame: while
// one holds it, destroy is refused with its line and the device stays; once it
// lets go, destroy frees the device and the next getInstance makes another.
TEST_F(DeviceTest, destroy_is_refused_while_a_renderer_program_library_or_flow_holds_the_device) {
    // Declared before the cases so that it outlives the render flow, which gets its address.
    Scene scene;
    struct Case {
        const char* name;
        int holders;  // a renderer's program library holds the device too
        // Makes the holder and returns a function that frees it, so the loop decides when the
        // device is let go.
        std::function<std::function<void()>()> hold;  // returns the letting go
    };
    const std::vector<Case> cases = {
        {"base renderer", 2, [&] {
             // Not passed to keep(), because the row must free the renderer itself before the
             // device can be destroyed. It is released through its reference count, while the
             // library and the flow are deleted.
             auto* renderer = new BaseRenderer();
             renderer->init(device, {});
             return std::function<void()>([renderer] { renderer->release(); });
         }},
        {"program library", 1, [&] {
             auto* library = new ProgramLib(device, {});
             return std::function<void()>([library] { delete library; });
         }},
        {"render flow", 1, [&] {
             auto* flow = new RenderFlow(device, &scene, nullptr);
             return std::function<void()>([flow] { delete flow; });
         }},
    };
    for (const Case& c : cases) {
        std::function<void()> letGo = c.hold();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(DeviceGraphics::destroy()) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "W/renderer (100): Failed to destroy device: it is still in use (" + std::to_string(c.holders) +
                      " holders).\n")
            << c.name;
        // An ASSERT, because the lines below use the device and must not run if it is gone.
        ASSERT_EQ(DeviceGraphics::getExistingInstance(), device) << c.name;
        // Each row then expects exactly one draw, whatever was drawn before the holder was made.
        device->resetDrawCalls();
        // In later rows the fixture's quad buffers come from a device that was destroyed in an
        // earlier row, and they are drawn on its successor.
        setQuad(program("quad.vert", "color.frag"));
        device->draw(0, 6);
        EXPECT_EQ(device->getDrawCalls(), 1u) << c.name << ": the refused device goes on drawing";
        letGo();
        EXPECT_TRUE(DeviceGraphics::destroy()) << c.name;
        EXPECT_EQ(DeviceGraphics::getExistingInstance(), nullptr) << c.name;
        // The old pointer is dangling after the destroy. The next row and the fixture's teardown
        // need the new device.
        device = DeviceGraphics::getInstance();
    }
}

// Buffers are GL objects of the context, not of the device: made on a device
// that was destroyed, they upload with no device at all and draw on the next
// one, and an index upload gives the binding back to the device of the moment.
TEST_F(DeviceTest, buffers_made_on_a_destroyed_device_upload_and_draw_on_the_next_one) {
    Program* program = this->program("quad.vert", "color.frag");
    // This local array hides the fixture's index buffer of the same name, so the buffer is reached
    // through this->indices below.
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(DeviceGraphics::destroy());
    // No device exists at this point. The upload has to work with the GL context alone.
    this->indices->update(0, indices, sizeof(indices));
    device = DeviceGraphics::getInstance();
    const Color4F black(0, 0, 0, 1);
    device->clear(DeviceGraphics::CLEAR_COLOR, &black, 1, 0);
    // Program, vertices and indices were all made on the first device.
    setQuad(program);
    device->draw(0, 6);
    EXPECT_EQ(readPixel(windowViewport[2] / 2, windowViewport[3] / 2), (Rgba{255, 255, 255, 255}));

    IndexBuffer* other = quadIndices();
    // Uploading an index buffer binds it. The device remembers which buffer it last committed, so
    // a binding left changed would make the next draw with that buffer skip its bind and read the
    // wrong indices.
    other->update(0, indices, sizeof(indices));
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), this->indices->getHandle()) << "the new device's committed index buffer";
}

}  // namespace
