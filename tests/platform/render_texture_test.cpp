// The off-screen render target against a real GL context under Xvfb: a pattern drawn at half
// resolution reads back stretched over the window, the GL state around draw() is what it was, and
// the sizes and unpack alignments follow the target's rules.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/Application.h"
#include "platform/GLView.h"
#include "platform/RenderTexture.h"

namespace {

using korrin::RenderTexture;

// The size fixes the numbers in the pattern test below, where a 640 x 480 target covers the whole
// window and is read back pixel by pixel.
class TestApplication : public korrin::Application {
public:
    TestApplication() : Application("render texture test", 640, 480) {}
};

// Each test gets an application of its own, built before SetUp() runs. As a fixture member it
// outlives the test body's locals, so every RenderTexture there is destroyed while the application
// still exists.
class RenderTextureTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test issues GL calls without a
    // window and a ready context.
    void SetUp() override {
        ASSERT_NE(app.getView()->getWindow(), nullptr);
        ASSERT_TRUE(app.getView()->isGLReady());
    }
    TestApplication app;
};

// Red tells the columns apart and green the rows. With bx up to 19 and by up to 14 the largest
// values are 228 and 224, so no channel wraps in a byte. Block (3, 2) is (36, 32, 195).
std::array<GLubyte, 4> blockColour(int bx, int by) {
    return {GLubyte(bx * 12), GLubyte(by * 16), GLubyte(200 - bx - by), 255};
}

TEST_F(RenderTextureTest, a_pattern_drawn_at_half_resolution_reads_back_stretched) {
    RenderTexture target(640, 480);
    ASSERT_TRUE(target.init(2));
    EXPECT_EQ(target.getRenderWidth(), 320);
    EXPECT_EQ(target.getRenderHeight(), 240);

    // 16 x 16 blocks, each its own colour, cleared one by one into the off-screen framebuffer.
    target.bind();
    // bind() has to set the viewport to the reduced size as well as bind the framebuffer; the
    // window's 640 x 480 would be wrong for a 320 x 240 target.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{0, 0, 320, 240}));
    glEnable(GL_SCISSOR_TEST);
    for (int by = 0; by < 15; ++by) {
        for (int bx = 0; bx < 20; ++bx) {
            const auto c = blockColour(bx, by);
            // The scissor box confines glClear to one block. 20 blocks of 16 fill the 320 columns
            // and 15 fill the 240 rows, so no texel is left uncleared.
            glScissor(bx * 16, by * 16, 16, 16);
            glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glDisable(GL_SCISSOR_TEST);

    target.draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The starting value is no framebuffer name, so a query that wrote nothing could not pass. The
    // binding also decides what glReadPixels reads below, which must be the window.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, app.getDefaultFramebuffer()) << "draw leaves the window's framebuffer bound";

    std::vector<GLubyte> pixels(640 * 480 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (int by = 0; by < 15; ++by) {
        for (int bx = 0; bx < 20; ++bx) {
            // Each block covers 32 x 32 window pixels; inside it filtering has nothing to blend.
            for (int dy : {4, 16, 27}) {
                // The offsets stay at least 4 window pixels, or two texels, away from the block's
                // edges, where linear filtering would mix neighbouring colours.
                for (int dx : {4, 16, 27}) {
                    // Block (3, 2) with dx 4 and dy 16 is window pixel (100, 80), at byte (80 *
                    // 640 + 100) * 4 = 205200. glScissor and glReadPixels both count rows from the
                    // bottom, so a picture drawn upside down fails here.
                    const int x = bx * 32 + dx, y = by * 32 + dy;
                    const GLubyte* p = &pixels[(size_t(y) * 640 + x) * 4];
                    const auto c = blockColour(bx, by);
                    ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{c[0], c[1], c[2]}))
                        << "block " << bx << "," << by << " at window pixel " << x << "," << y;
                }
            }
        }
    }
}

// The state that draw() has to put back, taken before and after it and compared as a whole. Only
// vertex attributes 0 and 1 are covered.
struct GLSnapshot {
    GLint program, arrayBuffer, elementBuffer, activeTexture, texture0;
    std::array<GLboolean, 4> colorMask;
    std::array<GLfloat, 4> clearColor;
    std::array<bool, 5> capabilities;
    std::array<GLint, 2> attributeEnabled, attributeBuffer, attributeSize;
    // A field added to the struct must be added here too, or a change in it goes unnoticed. The
    // floats are compared exactly because restored state should be the very same value.
    bool operator==(const GLSnapshot& o) const {
        return program == o.program && arrayBuffer == o.arrayBuffer && elementBuffer == o.elementBuffer &&
               activeTexture == o.activeTexture && texture0 == o.texture0 && colorMask == o.colorMask &&
               clearColor == o.clearColor && capabilities == o.capabilities && attributeEnabled == o.attributeEnabled &&
               attributeBuffer == o.attributeBuffer && attributeSize == o.attributeSize;
    }
};

// The position in this list is both the bit in the test's mask and the index into
// GLSnapshot::capabilities.
constexpr GLenum kCapabilities[5] = {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST};

GLSnapshot snapshot() {
    GLSnapshot s{};
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    // The 2D binding is queried for the active unit only, so unit 0 is selected for the query and
    // the saved unit put back afterwards. Without that the snapshot itself would alter the state
    // being compared.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture0);
    glActiveTexture(GLenum(s.activeTexture));
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask.data());
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor.data());
    for (int i = 0; i < 5; ++i) s.capabilities[i] = glIsEnabled(kCapabilities[i]) == GL_TRUE;
    for (GLuint i = 0; i < 2; ++i) {
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.attributeEnabled[i]);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &s.attributeBuffer[i]);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &s.attributeSize[i]);
    }
    return s;
}

TEST_F(RenderTextureTest, draw_leaves_the_gl_state_as_it_found_it) {
    RenderTexture target(640, 480);
    ASSERT_TRUE(target.init(2));
    GLuint buffers[2], textureName = 0;
    glGenBuffers(2, buffers);
    glGenTextures(1, &textureName);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLuint otherProgram = glCreateProgram();

    // Every combination of the five capabilities, with other bindings varied alongside.
    for (int mask = 0; mask < 32; ++mask) {
        for (int i = 0; i < 5; ++i) {
            if (mask & (1 << i)) glEnable(kCapabilities[i]);
            else glDisable(kCapabilities[i]);
        }
        const bool odd = mask % 2 == 1;
        glColorMask(GL_TRUE, odd ? GL_FALSE : GL_TRUE, GL_TRUE, odd ? GL_TRUE : GL_FALSE);
        glClearColor(0.25f, 0.5f, odd ? 0.75f : 0.0f, 1.0f);
        glUseProgram(0);
        // The array and element buffers are different in every round and swap between rounds, so a
        // draw() that restored one in place of the other would be caught.
        glBindBuffer(GL_ARRAY_BUFFER, buffers[mask % 2]);
        glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // The attribute records whichever buffer is bound to GL_ARRAY_BUFFER at this call, so the
        // bind above has to come first.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        // Disabling leaves the pointer from the preceding even round in place. With mask 1,
        // attribute 1 still refers to buffers[0] while attribute 0 refers to buffers[1], so the
        // two must be restored separately.
        if (odd) glDisableVertexAttribArray(1);
        else {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4, nullptr);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1 - mask % 2]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, odd ? textureName : 0);
        // Odd rounds leave unit 3 active while the texture sits on unit 0, so restoring the
        // binding and restoring the active unit are tested apart.
        glActiveTexture(odd ? GL_TEXTURE3 : GL_TEXTURE0);
        (void)otherProgram;

        const GLSnapshot before = snapshot();
        target.draw();
        const GLSnapshot after = snapshot();
        EXPECT_TRUE(before == after) << "capability mask " << mask;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "capability mask " << mask;
    }
    glDeleteBuffers(2, buffers);
    glDeleteTextures(1, &textureName);
    glDeleteProgram(otherProgram);
}

TEST_F(RenderTextureTest, sizes_and_unpack_alignments_follow_the_row_length) {
    struct Case {
        int rowBytes, alignment;
    };
    // The expected value is the largest of 8, 4, 2 and 1 that divides the row's byte count: 20 is
    // divisible by 4 but not by 8, and 15 only by 1.
    const Case cases[] = {{1920, 8}, {15, 1}, {12, 4}, {6, 2}, {3, 1}, {16, 8}, {20, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(RenderTexture::unpackAlignmentFor(c.rowBytes), c.alignment) << c.rowBytes;
    }

    struct SizeCase {
        int width, height, scale, renderWidth, renderHeight, alignment;
    };
    // The alignments fit rows of three bytes a pixel: a width of 5 gives 15 bytes and alignment 1,
    // where four bytes a pixel would give 20 and alignment 4.
    const SizeCase sizes[] = {{1920, 1080, 2, 960, 540, 8}, {10, 10, 2, 5, 5, 1}, {1280, 720, 2, 640, 360, 8},
                              {7, 3, 1, 7, 3, 1}, {999, 999, 3, 333, 333, 1}};
    for (const SizeCase& c : sizes) {
        RenderTexture target(c.width, c.height);
        ASSERT_TRUE(target.init(c.scale)) << c.width << "x" << c.height;
        EXPECT_EQ(target.getRenderWidth(), c.renderWidth);
        EXPECT_EQ(target.getRenderHeight(), c.renderHeight);
        GLint alignment = 0, w = 0, h = 0;
        // The alignment is context state that init() leaves set, so it is read before anything
        // else can change it.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.alignment) << c.width << "x" << c.height << " / " << c.scale;
        glBindTexture(GL_TEXTURE_2D, target.getTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(w, c.renderWidth);
        EXPECT_EQ(h, c.renderHeight);
    }
}

TEST_F(RenderTextureTest, bad_scales_fail_and_the_destructor_deletes_what_init_made) {
    // Halving a size of 1 gives 0 in integer division, so a valid scale can still fail when the
    // target is too small for it.
    RenderTexture tiny(1, 1);
    EXPECT_FALSE(tiny.init(2)) << "nothing left to draw into";
    EXPECT_FALSE(tiny.init(0));
    EXPECT_FALSE(tiny.init(-1));
    tiny.draw();  // harmless before a successful init

    // The names are kept outside the block so they can be queried after the target is gone.
    // Nothing generates new names in between, so a deleted one cannot have come back into use.
    GLuint texture = 0, framebuffer = 0;
    {
        RenderTexture target(64, 64);
        ASSERT_TRUE(target.init(1));
        texture = target.getTexture();
        framebuffer = target.getFramebuffer();
        // glIsTexture is true only for a name that has been bound at least once, so this shows
        // more than that a name was generated.
        EXPECT_TRUE(glIsTexture(texture));
        EXPECT_TRUE(glIsFramebuffer(framebuffer));
    }
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    // An application's own target was never initialised: deleting it makes no GL call.
    EXPECT_NE(app.getRenderTexture(), nullptr);
    EXPECT_EQ(app.getRenderTexture()->getTexture(), 0u);
}

}  // namespace
