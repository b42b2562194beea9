// The GL state cache: which calls reach GL (counted on a real context), what
// reset() forgets after the cache was changed, the record lookups, and the
// pixel preparation for the two WebGL unpack switches.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/Application.h"
#include "renderer/GLStateCache.h"
#include "support/GLCallCounter.h"

namespace {

namespace glcache = korrin::glcache;
using korrin::testing::GLCallCounter;
using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

// Gives each test a real GL context. The cache is state of the whole process and not of the
// context, so records left by one test would otherwise make the next one skip calls that its new
// context needs.
class GLStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<korrin::Application>("cache test", 256, 256);
        // A fatal failure in SetUp keeps the test body from running, so no GL function is called
        // without a window.
        ASSERT_NE(app->getView(), nullptr);
        // Done after the window exists, so that whatever its creation left in the cache is
        // forgotten too.
        glcache::reset();
        // Made with plain GL: this reserves two names and binds nothing, so the cache still knows
        // of no buffer.
        glGenBuffers(2, buffers);
    }
    void TearDown() override {
        // The records are dropped before the context they describe goes. The buffers need no
        // delete, as they go with the context.
        glcache::reset();
        app.reset();
    }
    std::unique_ptr<korrin::Application> app;
    GLuint buffers[2] = {};
};

TEST_F(GLStateCacheTest, buffer_binds_reach_gl_once_until_the_buffer_is_deleted) {
    // Created after SetUp, so that the calls made there stay out of the counts.
    GLCallCounter counter;
    glcache::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glcache::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    EXPECT_EQ(counter.count("glBindBuffer"), 1u);
    EXPECT_EQ(glcache::getBoundArrayBuffer(), int(buffers[0]));
    // GL unbinds a buffer that is deleted, so the record must go back to -1, the value for an
    // unknown binding.
    glcache::deleteBuffers(1, &buffers[0]);
    EXPECT_EQ(glcache::getBoundArrayBuffer(), -1);
    // GL may hand out the name just freed. With a stale record the bind below would look like a
    // repeat and be skipped, leaving nothing bound.
    glGenBuffers(1, &buffers[0]);
    glcache::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    EXPECT_EQ(counter.count("glBindBuffer"), 2u) << "after a delete the next bind reaches GL";

    // Other targets are never cached.
    glcache::bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
    glcache::bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
    // Two array binds from above plus both of these, although the second is an exact repeat.
    EXPECT_EQ(counter.count("glBindBuffer"), 4u);
    // Unbound with plain GL, since a buffer left on this target turns the pixel pointers of later
    // uploads into offsets.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

TEST_F(GLStateCacheTest, deleting_a_buffer_bound_on_both_targets_clears_only_the_array_binding) {
    // One name on both targets, so a single delete is checked against both records.
    glcache::bindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glcache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glcache::deleteBuffers(1, &buffers[1]);
    EXPECT_EQ(glcache::getBoundArrayBuffer(), -1);
    EXPECT_EQ(glcache::getBoundElementArrayBuffer(), int(buffers[1]));
}

TEST_F(GLStateCacheTest, active_unit_past_31_reaches_gl_but_binds_record_into_the_previous_unit) {
    GLCallCounter counter;
    // Unit 3 becomes the recorded unit. The call for unit 40 is passed on to GL but leaves the
    // record at 3, so texture 9 is noted under 3, and unit 0 stays empty.
    glcache::activeTexture(GL_TEXTURE0 + 3);
    glcache::activeTexture(GL_TEXTURE0 + 40);
    glcache::bindTexture(GL_TEXTURE_2D, 9);
    EXPECT_EQ(counter.count("glActiveTexture"), 2u);
    EXPECT_EQ(counter.count("glBindTexture"), 1u);
    EXPECT_EQ(glcache::getTextureBinding(3)->texture, 9u);
    EXPECT_EQ(glcache::getTextureBinding(0)->texture, 0u);
    // Records exist for units 0 to 31; the lookup gives null past them, so a caller must check
    // before it reads.
    EXPECT_EQ(glcache::getTextureBinding(32), nullptr) << "no record past the last unit";
    // Clears the error flag that the call raised, so that no later check picks it up.
    glGetError();  // unit 40 is past Mesa's units
}

TEST_F(GLStateCacheTest, attribute_arrays_switch_once_and_index_16_never_reaches_gl) {
    GLCallCounter counter;
    glcache::enableVertexAttribArray(2);
    glcache::enableVertexAttribArray(2);
    // Attributes 0 to 15 have records. For 16 the enable, the pointer and the disable are all
    // dropped before GL.
    glcache::enableVertexAttribArray(16);
    glcache::vertexAttribPointer(16, 4, GL_FLOAT, GL_FALSE, 16, 0);
    glcache::disableVertexAttribArray(16);
    // Compares the whole list of calls and not one count, which also proves that no pointer or
    // disable call for index 16 slipped through.
    EXPECT_EQ(counter.calls(), Calls{"glEnableVertexAttribArray"});
    glcache::disableVertexAttribArray(2);
    glcache::disableVertexAttribArray(2);
    EXPECT_EQ(counter.count("glDisableVertexAttribArray"), 1u);
    // The enabled set is a number that is 0 when no attribute is on.
    EXPECT_EQ(glcache::getEnabledVertexAttributes(), 0u);
}

TEST_F(GLStateCacheTest, attribute_records_give_the_vertex_bytes_of_the_bound_array_buffer) {
    // Must come before the pointers: an attribute takes its buffer from the array binding at the
    // moment the pointer is set.
    glcache::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    struct Attribute { GLuint index; GLint size; GLenum type; };
    const Attribute attributes[] = {{0, 3, GL_FLOAT}, {1, 2, GL_UNSIGNED_SHORT}, {2, 4, GL_UNSIGNED_BYTE},
                                    {3, 1, GL_INT}};
    for (const Attribute& a : attributes) {
        glcache::enableVertexAttribArray(a.index);
        // Offsets step by 4, so attribute 1 is recorded with offset 4, as checked below. The
        // stride of 32 plays no part in the byte count.
        glcache::vertexAttribPointer(a.index, a.size, a.type, GL_FALSE, 32, intptr_t(a.index) * 4);
    }
    // Three floats are 12 bytes, two shorts 4 and four bytes 4, which makes 20. The padding up to
    // the stride is left out.
    EXPECT_EQ(glcache::getVertexBytesOfBoundArrayBuffer(), 12 + 4 + 4) << "GL_INT counts nothing";
    const glcache::VertexAttributePointer* record = glcache::getVertexAttribPointer(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->buffer, buffers[0]);
    EXPECT_EQ(record->offset, intptr_t(4));
    EXPECT_EQ(record->stride, 32);
    // An attribute sourced from another buffer does not count.
    glcache::bindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    // With buffers[1] bound just this attribute counts: four floats, 16 bytes. The earlier four
    // remain enabled but were recorded with buffers[0].
    glcache::enableVertexAttribArray(4);
    glcache::vertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 16, 0);
    EXPECT_EQ(glcache::getVertexBytesOfBoundArrayBuffer(), 16);
}

TEST_F(GLStateCacheTest, unpack_alignment_reaches_gl_once_and_again_after_reset) {
    GLCallCounter counter;
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(counter.count("glPixelStorei"), 1u);
    // The switch is read as on or off, so 7 turns it on just as 1 does.
    glcache::pixelStorei(glcache::UNPACK_FLIP_Y_WEBGL, 7);
    glcache::pixelStorei(glcache::UNPACK_PREMULTIPLY_ALPHA_WEBGL, 1);
    glcache::pixelStorei(glcache::UNPACK_COLORSPACE_CONVERSION_WEBGL, 1);
    EXPECT_EQ(counter.count("glPixelStorei"), 1u) << "the WebGL switches never reach GL";
    EXPECT_TRUE(glcache::isUnpackFlipY());
    EXPECT_TRUE(glcache::isUnpackPremultiplyAlpha());
    glcache::reset();
    // GL still has alignment 4, but after a reset the cache no longer knows that, so the same
    // value is sent again.
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(counter.count("glPixelStorei"), 2u);
}

TEST_F(GLStateCacheTest, reset_forgets_what_was_bound_enabled_and_switched) {
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glcache::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glcache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glcache::bindVertexArray(vertexArray);
    // Every attribute record is filled with non-zero values, so one that the reset missed would
    // show up.
    for (GLuint index = 0; index < 16; ++index) {
        glcache::enableVertexAttribArray(index);
        glcache::vertexAttribPointer(index, 4, GL_FLOAT, GL_TRUE, 16, 8);
    }
    // GL starts with an alignment of 4, so 2 is a real change.
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glcache::pixelStorei(glcache::UNPACK_FLIP_Y_WEBGL, 1);
    glcache::pixelStorei(glcache::UNPACK_PREMULTIPLY_ALPHA_WEBGL, 1);
    glcache::activeTexture(GL_TEXTURE0 + 5);
    glcache::bindTexture(GL_TEXTURE_2D, 3);

    glcache::reset();
    EXPECT_EQ(glcache::getBoundArrayBuffer(), -1);
    EXPECT_EQ(glcache::getBoundElementArrayBuffer(), -1);
    EXPECT_EQ(glcache::getBoundVertexArray(), -1);
    EXPECT_EQ(glcache::getEnabledVertexAttributes(), 0u);
    EXPECT_EQ(glcache::getUnpackAlignment(), -1);
    EXPECT_FALSE(glcache::isUnpackFlipY());
    EXPECT_FALSE(glcache::isUnpackPremultiplyAlpha());
    // The lookup gives null for an attribute that is not enabled, so these checks alone cannot
    // tell whether the stored values are gone.
    for (GLuint index = 0; index < 16; ++index) EXPECT_EQ(glcache::getVertexAttribPointer(index), nullptr) << index;
    // Enabling makes the record visible again. Its size was 4 before the reset and must now be 0.
    glcache::enableVertexAttribArray(0);
    EXPECT_EQ(glcache::getVertexAttribPointer(0)->size, 0) << "records are cleared, not only disabled";
    EXPECT_EQ(glcache::getTextureBinding(5)->texture, 3u) << "texture records survive a reset";
    // No unit is selected after the reset, so this bind lands in record 5 only if the active unit
    // was kept.
    glcache::bindTexture(GL_TEXTURE_2D, 4);
    EXPECT_EQ(glcache::getTextureBinding(5)->texture, 4u) << "and so does the active unit";
    glDeleteVertexArrays(1, &vertexArray);
}

TEST_F(GLStateCacheTest, viewport_scissor_and_framebuffer_binding_reach_gl) {
    glcache::viewport(3, 4, 50, 60);
    glcache::scissor(1, 2, 30, 40);
    GLint viewport[4] = {}, scissor[4] = {};
    // Read back from GL itself rather than from the cache, so the values are known to have
    // arrived.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{3, 4, 50, 60}));
    EXPECT_EQ((std::vector<GLint>(scissor, scissor + 4)), (std::vector<GLint>{1, 2, 30, 40}));

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glcache::setRenderTextureFramebuffer(framebuffer);
    // Render-texture mode is off, so the framebuffer asked for is bound.
    glcache::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, GLint(framebuffer));
    // The window's default framebuffer is asked for by name because it need not be 0 on each
    // platform. Binding it also takes the test's framebuffer out of use before the delete.
    glcache::bindFramebuffer(GL_FRAMEBUFFER, GLuint(app->getDefaultFramebuffer()));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, app->getDefaultFramebuffer());
    glDeleteFramebuffers(1, &framebuffer);
}

// Pixel preparation needs no GL context.

struct PrepareCase {
    const char* name;
    GLenum format;
    GLenum type;
    int width, height;
    bool flipY, premultiply;
    // Rows are packed tightly with no padding; width, format and type give the row length.
    Bytes input;
    Bytes expected;
};

TEST(GLStateCachePixels, flip_and_premultiply_give_the_expected_bytes) {
    // Premultiplied values round up here: 200 * 128 / 255 is 100.4 and gives 101, and 100 gives
    // 50.2 and 51. Exact results stay as they are, so 0 remains 0 and alpha 255 changes nothing.
    const PrepareCase cases[] = {
        {"3x2 RGB rows of 9 bytes swap", GL_RGB, GL_UNSIGNED_BYTE, 3, 2, true, false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         {11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"one row is unchanged", GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, true, false, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"odd height keeps the middle row", GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 3, true, false, {1, 2, 3}, {3, 2, 1}},
        {"luminance-alpha rows", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 1, 2, true, false, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {"alpha is never flipped", GL_ALPHA, GL_UNSIGNED_BYTE, 1, 2, true, false, {1, 2}, {1, 2}},
        {"packed 16-bit rows are 2 bytes a pixel", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 2, true, false,
         {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
        {"premultiply (200,100,0,128)", GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, false, true, {200, 100, 0, 128},
         {101, 51, 0, 128}},
        {"alpha 255 keeps the colour", GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, false, true, {200, 100, 1, 255},
         {200, 100, 1, 255}},
        {"alpha 0 makes black", GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, false, true, {200, 100, 1, 0}, {0, 0, 0, 0}},
        {"luminance-alpha premultiplies L", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 1, 1, false, true, {200, 128},
         {101, 128}},
        {"RGB has no alpha", GL_RGB, GL_UNSIGNED_BYTE, 1, 1, false, true, {200, 100, 0}, {200, 100, 0}},
        {"packed 16-bit is not premultiplied", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 1, 1, false, true, {0x48, 0x80},
         {0x48, 0x80}},
        {"flip then premultiply", GL_RGBA, GL_UNSIGNED_BYTE, 1, 2, true, true, {200, 100, 0, 128, 10, 20, 30, 255},
         {10, 20, 30, 255, 101, 51, 0, 128}},
    };
    for (const PrepareCase& c : cases) {
        Bytes pixels = c.input;
        // The result may be the caller's own pointer or a copy. It is read right away and not
        // freed, so the test takes no ownership of it.
        const uint8_t* prepared = static_cast<const uint8_t*>(glcache::preparePixels(
            c.format, c.type, c.width, c.height, pixels.size(), pixels.data(), c.flipY, c.premultiply));
        EXPECT_EQ(Bytes(prepared, prepared + c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(pixels, c.input) << c.name << ": the caller's bytes are left alone";
    }
}

TEST(GLStateCachePixels, the_scripts_switches_rewrite_a_copy_so_a_second_upload_gives_the_same_pixels) {
    // These tests have no fixture, so the switches are brought to a known state by hand. This
    // touches the cache's records and needs no context.
    glcache::reset();
    glcache::pixelStorei(glcache::UNPACK_FLIP_Y_WEBGL, 1);
    glcache::pixelStorei(glcache::UNPACK_PREMULTIPLY_ALPHA_WEBGL, 1);
    Bytes pixels = {200, 100, 0, 128, 10, 20, 30, 255};
    const Bytes expected = {10, 20, 30, 255, 101, 51, 0, 128};
    // Work done in place would show on the second round: the rows would flip back, and the colour
    // 101 would be multiplied by alpha once more.
    for (int upload = 0; upload < 2; ++upload) {
        auto* prepared =
            static_cast<const uint8_t*>(glcache::prepareTexImagePixels(GL_RGBA, 1, 2, pixels.size(), pixels.data()));
        EXPECT_EQ(Bytes(prepared, prepared + 8), expected) << "upload " << upload;
    }
    glcache::reset();
    // The same pointer comes back, so no copy is made when there is nothing to do. Null data
    // passes through as null.
    EXPECT_EQ(glcache::prepareTexImagePixels(GL_RGBA, 1, 2, pixels.size(), pixels.data()), pixels.data())
        << "with both switches off the caller's pixels are uploaded as they are";
    EXPECT_EQ(glcache::prepareTexImagePixels(GL_RGBA, 1, 2, 0, nullptr), nullptr);
}

TEST(GLStateCachePixels, data_shorter_than_the_image_is_left_unchanged_and_reported) {
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7};  // a 1 x 2 RGBA image needs 8
    ::testing::internal::CaptureStdout();
    // Both switches are on, yet the caller's pointer is returned: with 7 of 8 bytes neither step
    // is applied, not even to the complete first row.
    const void* prepared = glcache::preparePixels(GL_RGBA, GL_UNSIGNED_BYTE, 1, 2, pixels.size(), pixels.data(), true, true);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(prepared, pixels.data());
    EXPECT_EQ(printed,
              "W/renderer (63): Pixel data of 7 bytes is shorter than a 1x2 image of 8 bytes; unpack switches not "
              "applied\n");
}

TEST(GLStateCachePixels, bytes_past_the_tight_rows_are_kept_for_wider_alignments) {
    // 3 x 2 RGB at alignment 4: rows of 9 bytes padded to 12, 21 bytes read.
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // The tight rows take 18 of the 21 bytes. An upload at alignment 4 reads 12 + 9 = 21, so a
    // copy cut to 18 would be read past its end. The last three bytes must therefore be carried
    // over in place.
    auto* prepared = static_cast<const uint8_t*>(
        glcache::preparePixels(GL_RGB, GL_UNSIGNED_BYTE, 3, 2, pixels.size(), pixels.data(), true, false));
    EXPECT_EQ(Bytes(prepared + 18, prepared + 21), (Bytes{17, 18, 19}));
}

}  // namespace
