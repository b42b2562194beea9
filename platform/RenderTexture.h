// korrin::RenderTexture: an off-screen framebuffer at a reduced resolution into which the
// application can draw its frames, and the full-window quad that stretches the result over the
// window. While the application's render-texture mode is on, the run loop binds it before the
// frame and draws it after the "gameTick" event, and the GL state cache sends binds of the window's
// framebuffer to it. The application makes one with its window size; nothing initialises it or
// turns the mode on by default, so frames normally go straight to the window.
//
// Design decisions:
// - draw() leaves the GL state as it found it: it saves what it changes (program, array and element
//   buffer bindings, the two vertex attributes it uses with their enable state, colour mask, clear
//   colour, the five capabilities, the active texture unit and the texture of unit 0) from GL
//   itself, since the state cache does not track buffers, attributes or textures yet.
// - init() fails (false, with a log line) on a shader, link or look-up failure and on an incomplete
//   framebuffer; a failed init leaves no GL object behind.
//
// Threading: main thread only, with the GL context current.
#pragma once

#include <GL/glew.h>

#include <cstdint>

namespace korrin {

class RenderTexture {
public:
    RenderTexture(int width, int height);
    ~RenderTexture();
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    bool init(int scale);
    void bind();
    void draw();

    int getRenderWidth() const { return renderWidth; }
    int getRenderHeight() const { return renderHeight; }
    GLuint getFramebuffer() const { return framebuffer; }
    GLuint getTexture() const { return texture; }

    // The unpack alignment for rows of `rowBytes` bytes: 8, 4, 2 or 1.
    static int unpackAlignmentFor(int rowBytes);

private:
    struct SavedAttribute {
        GLint enabled = 0, size = 4, type = GL_FLOAT, normalized = 0, stride = 0, buffer = 0;
        void* pointer = nullptr;
    };
    bool buildProgram();
    void releaseGLObjects();

    GLuint texture = 0;
    int defaultFramebuffer = -1;
    GLuint framebuffer = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint depthStencilBuffer = 0;
    GLuint program = 0;
    GLint positionLocation = -1;
    GLint texCoordLocation = -1;
    GLint textureLocation = -1;
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    float screenWidth = 0;
    float screenHeight = 0;
};

}  // namespace korrin
