/*
 * Renders frames into a smaller off-screen texture and then stretches that texture over the window
 * with a two-triangle quad. init builds the shader program, colour texture, quad buffers and
 * framebuffer, so it has to succeed before bind redirects drawing and draw copies the result.
 * Whether program is zero tells draw if there is anything to copy. releaseGLObjects returns the GL
 * names to zero, which lets init run again with another scale and lets the destructor follow a
 * failed init.
 */
#include "platform/RenderTexture.h"

#include <vector>

#include "platform/Application.h"
#include "platform/Log.h"
#include "renderer/GLStateCache.h"

namespace korrin {

namespace {

const char* const kVertexShader =
    "#ifdef GL_ES\n"
    "precision highp float;\n"
    "#endif\n"
    "attribute vec2 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "    gl_Position = vec4(a_position, 0.0, 1.0);\n"
    "    v_texCoord = a_texCoord;\n"
    "}\n";

const char* const kFragmentShader =
    "#ifdef GL_ES\n"
    "precision highp float;\n"
    "#endif\n"
    "varying vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(u_texture, v_texCoord);\n"
    "}\n";

// x, y, u, v per corner.
const GLfloat kQuad[] = {1, 1, 1, 1, 1, -1, 1, 0, -1, -1, 0, 0, -1, 1, 0, 1};
// Both triangles share the diagonal from corner 1 (bottom right) to corner 3 (top left). The
// element type has to match the GL_UNSIGNED_INT that draw passes to glDrawElements.
const GLuint kQuadIndices[] = {0, 1, 3, 1, 2, 3};
constexpr GLsizei kVertexStride = 4 * sizeof(GLfloat);

// Returns 0 on failure, which GL never uses as a shader name, so buildProgram can test the result
// directly. On success the caller owns the shader and has to delete it.
GLuint compileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        char info[512] = {0};
        // One byte less than the buffer is offered, so the text stays zero-terminated; a longer
        // log is cut.
        glGetShaderInfoLog(shader, sizeof(info) - 1, nullptr, info);
        log("E/RenderTexture (%d): shader compile failed: %s", __LINE__, info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// draw saves, disables and restores these by index through a bool array of five, so the array and
// its loops have to grow with this list.
constexpr GLenum kCapabilities[] = {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST};

}  // namespace

RenderTexture::RenderTexture(int width, int height) : screenWidth(float(width)), screenHeight(float(height)) {}

RenderTexture::~RenderTexture() { releaseGLObjects(); }

// Needs the GL context that owns the objects to be current. Zeroing the names at the end makes a
// second call harmless, and init relies on that when it releases before building and again after
// an incomplete framebuffer.
void RenderTexture::releaseGLObjects() {
    if (program != 0) glDeleteProgram(program);
    if (vertexBuffer != 0) glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer != 0) glDeleteBuffers(1, &indexBuffer);
    if (texture != 0) glDeleteTextures(1, &texture);
    if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    if (depthStencilBuffer != 0) glDeleteRenderbuffers(1, &depthStencilBuffer);
    program = vertexBuffer = indexBuffer = texture = framebuffer = depthStencilBuffer = 0;
}

// Picks the largest alignment that divides the row size, so GL expects no padding between tightly
// packed rows. A width of 101 RGB pixels gives 303 bytes, which is odd, so 1; with alignment 4 GL
// would step 304 bytes per row and read past the end of the data. A width of 100 gives 300 bytes,
// not divisible by 8 but by 4, so 4.
int RenderTexture::unpackAlignmentFor(int rowBytes) {
    if (rowBytes % 8 == 0) return 8;
    if (rowBytes % 4 == 0) return 4;
    if (rowBytes % 2 != 0) return 1;
    return 2;
}

// Expects program to be 0 on entry, as init ensures, because the name is overwritten without
// deleting an older one. On failure program is 0 again and both shaders are gone.
bool RenderTexture::buildProgram() {
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, kVertexShader);
    // The fragment shader is compiled only if the vertex shader succeeded, so a zero fragment
    // covers both failures and only the vertex shader can be left to delete.
    const GLuint fragment = vertex != 0 ? compileShader(GL_FRAGMENT_SHADER, kFragmentShader) : 0;
    if (fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // A shader still attached to a program is only marked for deletion and goes away with the
    // program, so releaseGLObjects has no shaders to track.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != 0) {
        positionLocation = glGetAttribLocation(program, "a_position");
        texCoordLocation = glGetAttribLocation(program, "a_texCoord");
        textureLocation = glGetUniformLocation(program, "u_texture");
    }
    // GL reports a name it can't find as -1. Rejecting that here lets draw cast the attribute
    // locations to unsigned without checking them.
    if (linked == 0 || positionLocation < 0 || texCoordLocation < 0 || textureLocation < 0) {
        log("E/RenderTexture (%d): program link or look-up failed", __LINE__);
        glDeleteProgram(program);
        program = 0;
        return false;
    }
    return true;
}

bool RenderTexture::init(int scale) {
    if (scale < 1) {
        log("E/RenderTexture (%d): scale %d is below 1", __LINE__, scale);
        return false;
    }
    releaseGLObjects();
    // The division truncates: a window 1280 wide at scale 3 gives 426 pixels, and its 1278-byte
    // rows then get unpack alignment 2.
    renderWidth = int32_t(screenWidth / float(scale));
    renderHeight = int32_t(screenHeight / float(scale));
    // A scale larger than either window dimension truncates that side to 0 and is refused before
    // any GL object is made.
    if (renderWidth < 1 || renderHeight < 1 || !buildProgram()) {
        return false;
    }

    // Three zero bytes per pixel, so the texture starts out black instead of with undefined
    // contents.
    const std::vector<unsigned char> zeros(size_t(renderWidth) * size_t(renderHeight) * 3, 0);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignmentFor(renderWidth * 3));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, renderWidth, renderHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, zeros.data());
    // Linear filtering smooths the enlargement to window size. The minifying filter has to be set
    // as well, because GL's default one expects mipmaps and this texture has only level 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Clamping keeps the filter from blending in texels of the opposite border along the window's
    // edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    Application* application = Application::getInstance();
    defaultFramebuffer = application != nullptr ? application->getDefaultFramebuffer() : 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glcache::setRenderTextureFramebuffer(framebuffer);
    glGenRenderbuffers(1, &depthStencilBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencilBuffer);
    // One packed buffer serves both depth and stencil, so it is attached twice below. It has the
    // same size as the colour texture.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, renderWidth, renderHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencilBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencilBuffer);
    // The check applies to the framebuffer bound now, so it has to come before the window's
    // framebuffer is bound again. That rebinding happens ahead of the test so that success and
    // failure both leave the window as the target.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(defaultFramebuffer < 0 ? 0 : defaultFramebuffer));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("E/RenderTexture (%d): off-screen framebuffer incomplete (0x%x)", __LINE__, status);
        // The state cache was given this framebuffer's name above, so it has to forget it before
        // the object is deleted.
        glcache::setRenderTextureFramebuffer(0);
        releaseGLObjects();
        return false;
    }
    return true;
}

// Unlike draw, this saves nothing: the framebuffer and the reduced viewport stay in force for the
// drawing that follows.
void RenderTexture::bind() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glcache::viewport(0, 0, renderWidth, renderHeight);
}

void RenderTexture::draw() {
    if (program == 0) {
        return;
    }
    // 1. Save what the copy changes.
    GLint savedProgram = 0, savedArrayBuffer = 0, savedElementBuffer = 0, savedActiveTexture = 0, savedTexture = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedArrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &savedElementBuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedActiveTexture);
    // The texture binding belongs to the active unit, so the caller's unit is read first and unit
    // 0 selected before its binding is queried.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
    const GLuint locations[2] = {GLuint(positionLocation), GLuint(texCoordLocation)};
    SavedAttribute attributes[2];
    for (int i = 0; i < 2; ++i) {
        SavedAttribute& a = attributes[i];
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
        // The pointer read below is an offset into this buffer when one is bound, so neither value
        // can be restored without the other.
        glGetVertexAttribiv(locations[i], GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
        glGetVertexAttribPointerv(locations[i], GL_VERTEX_ATTRIB_ARRAY_POINTER, &a.pointer);
    }
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    GLfloat clearColor[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    bool enabled[5];
    for (int i = 0; i < 5; ++i) enabled[i] = glIsEnabled(kCapabilities[i]) == GL_TRUE;

    // 2. The window's framebuffer, cleared, with a plain pipeline. Bound directly: the state cache
    // would send a bind of the window's framebuffer back to the off-screen one.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(defaultFramebuffer < 0 ? 0 : defaultFramebuffer));
    glcache::viewport(0, 0, int(screenWidth), int(screenHeight));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The quad writes red, green and blue only; the window's alpha keeps the value it has at this
    // point.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // Each of these could drop or alter pixels of the copy. Culling is one case: both triangles
    // run clockwise, which GL's default settings treat as back faces.
    for (GLenum capability : kCapabilities) glDisable(capability);

    // 3-4. The off-screen image on the full-window quad.
    glBindTexture(GL_TEXTURE_2D, texture);
    glUseProgram(program);
    // The value is a texture unit number, not a texture name, and it goes to the program in use,
    // hence after glUseProgram.
    glUniform1i(textureLocation, 0);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glEnableVertexAttribArray(locations[0]);
    // GL records the currently bound array buffer with the attribute, so vertexBuffer has to be
    // bound first. Positions start at byte 0 of each 16-byte corner, texture coordinates at byte
    // 8.
    glVertexAttribPointer(locations[0], 2, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(locations[1]);
    glVertexAttribPointer(locations[1], 2, GL_FLOAT, GL_FALSE, kVertexStride,
                          reinterpret_cast<void*>(2 * sizeof(GLfloat)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);

    // 5. Restore.
    glUseProgram(GLuint(savedProgram));
    for (int i = 0; i < 2; ++i) {
        const SavedAttribute& a = attributes[i];
        // glVertexAttribPointer takes its buffer from this binding, so each attribute's own buffer
        // is bound before its pointer is set. The caller's array buffer can therefore only be
        // restored after the loop.
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(a.buffer));
        glVertexAttribPointer(locations[i], a.size, GLenum(a.type), GLboolean(a.normalized), a.stride, a.pointer);
        if (a.enabled) glEnableVertexAttribArray(locations[i]);
        else glDisableVertexAttribArray(locations[i]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(savedArrayBuffer));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(savedElementBuffer));
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    for (int i = 0; i < 5; ++i) {
        // All five were disabled above, so only those that were on need a call.
        if (enabled[i]) glEnable(kCapabilities[i]);
    }
    // Unit 0 is still active here; switching back to the caller's unit first would put this
    // texture on the wrong one.
    glBindTexture(GL_TEXTURE_2D, GLuint(savedTexture));
    glActiveTexture(GLenum(savedActiveTexture));
}

}  // namespace korrin
