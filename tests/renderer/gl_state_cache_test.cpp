// The GL state cache: what reset() forgets, bounds of the record lookups, and
// the two calls that reach GL (read back from a real context).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "platform/Application.h"
#include "renderer/GLStateCache.h"

namespace {

namespace glcache = korrin::glcache;

TEST(GLStateCache, reset_forgets_bindings_and_pixel_store_state) {
    glcache::reset();
    EXPECT_EQ(glcache::getBoundArrayBuffer(), -1);
    EXPECT_EQ(glcache::getBoundElementArrayBuffer(), -1);
    EXPECT_EQ(glcache::getBoundVertexArray(), -1);
    EXPECT_EQ(glcache::getEnabledVertexAttributes(), 0u);
    EXPECT_EQ(glcache::getUnpackAlignment(), -1);
    EXPECT_FALSE(glcache::getUnpackFlipY());
    EXPECT_FALSE(glcache::getUnpackPremultiplyAlpha());
    for (uint32_t index = 0; index < 16; ++index) {
        EXPECT_EQ(glcache::getVertexAttribPointer(index), nullptr) << "attribute " << index << " is not enabled";
    }
}

TEST(GLStateCache, texture_unit_records_start_as_2d_texture_0_and_stop_at_32) {
    for (uint32_t unit = 0; unit < 32; ++unit) {
        const glcache::TextureBinding* binding = glcache::getTextureBinding(unit);
        ASSERT_NE(binding, nullptr) << unit;
        EXPECT_EQ(binding->target, GLenum(GL_TEXTURE_2D));
        EXPECT_EQ(binding->texture, 0u);
    }
    EXPECT_EQ(glcache::getTextureBinding(32), nullptr) << "no record past the last unit";
    EXPECT_EQ(glcache::getVertexAttribPointer(16), nullptr);
    EXPECT_EQ(glcache::getVertexAttribPointer(0xFFFFFFFFu), nullptr);
}

TEST(GLStateCache, viewport_and_framebuffer_binding_reach_gl) {
    korrin::Application app("cache test", 1920, 1080);
    ASSERT_NE(app.getView(), nullptr);
    EXPECT_EQ(glcache::viewport(3, 4, 50, 60), 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::vector<GLint>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::vector<GLint>{3, 4, 50, 60}));

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glcache::setRenderTextureFramebuffer(framebuffer);
    // Render-texture mode is off, so the default framebuffer is bound as asked.
    glcache::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, GLint(framebuffer));
    glcache::bindFramebuffer(GL_FRAMEBUFFER, GLuint(app.getDefaultFramebuffer()));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, app.getDefaultFramebuffer());
    glDeleteFramebuffers(1, &framebuffer);
}

}  // namespace
