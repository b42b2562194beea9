// The program's desktop window: a GLFW window with a compatibility-profile
// OpenGL context whose extension functions come from GLEW. It turns GLFW's
// input and window callbacks into calls on the script event dispatcher and on
// the application (pause, resume, view size), translating GLFW key codes into
// the key codes the scripts expect.
//
// Design decisions:
// - The window is as wide as the primary monitor and 100 pixels less high,
//   whatever size the application asked for.
// - A failed GL set-up (OpenGL below 1.5, glewInit or the framebuffer
//   functions) leaves isGLReady() false; the run loop then ends at once
//   instead of drawing without GL functions.
// - Callbacks are plain functions that reach the one view through a
//   process-wide pointer.
// - Characters, keys and mouse buttons go to a shown text input box first
//   (InputBox); while `editing` is set, a mouse button first sends the box's
//   "complete" event.
//
// Threading: main thread only; every callback runs inside pollEvents().
#pragma once

#include <string>

struct GLFWwindow;

namespace korrin {

class Application;

class GLView {
public:
    enum PixelFormat { RGB888 = 0, RGB565 = 1, RGBA8888 = 2 };
    enum DepthFormat { NONE = 0, D16 = 1, D24 = 2, D32 = 3, D24S8 = 4, D32S8 = 5, S8 = 6 };

    struct ColorBits { int red, green, blue, alpha; };
    struct DepthBits { int depth, stencil; };
    // Context format codes to GLFW hint values; unknown codes give all zeros.
    static ColorBits colorBitsFor(int pixelFormat);
    static DepthBits depthBitsFor(int depthFormat);

    // GLFW key -> script key code (-1 for keys the scripts do not see).
    static int translateKey(int glfwKey);
    // GLFW mouse button -> script button (left 0, middle 1, right 2, others unchanged).
    static int translateMouseButton(int glfwButton);
    // The number of the first version in a GL_VERSION text ("4.6 (Compat...)" -> 4.6).
    static float parseGLVersion(const char* versionText);

    // `width` and `height` are not used: the size comes from the primary monitor.
    GLView(Application* application, const std::string& title, int width, int height,
           int pixelFormat, int depthFormat, int multisampleCount);
    ~GLView();
    GLView(const GLView&) = delete;
    GLView& operator=(const GLView&) = delete;

    void pollEvents();
    void swapBuffers();
    bool windowShouldClose() const;
    void setWindowShouldClose();

    int getDefaultFramebuffer() const { return defaultFramebuffer; }
    float getScale() const { return scale; }
    void setEditing(bool value) { editing = value; }
    bool isEditing() const { return editing; }
    GLFWwindow* getWindow() const { return window; }
    // True once the context exists and the version check, GLEW and the
    // framebuffer functions are all in place.
    bool isGLReady() const { return glReady; }

    bool initGlew();
    bool bindFramebufferFunctions();

private:
    static void onError(int code, const char* description);
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onCharacter(GLFWwindow* window, unsigned int codepoint);
    static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
    static void onCursorPosition(GLFWwindow* window, double x, double y);
    static void onScroll(GLFWwindow* window, double xoffset, double yoffset);
    static void onIconify(GLFWwindow* window, int iconified);
    static void onWindowSize(GLFWwindow* window, int width, int height);

    GLFWwindow* window = nullptr;
    int defaultFramebuffer = -1;
    Application* application = nullptr;
    float cursorX = 0;
    float cursorY = 0;
    float scale = 1.0f;
    bool editing = false;
    bool glReady = false;
};

}  // namespace korrin
