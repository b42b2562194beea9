/*
 * Opens the window and its OpenGL context, checks that the context can be used, and passes GLFW's
 * callbacks on to the text input box, the scripts and the application. The constructor depends on
 * its order: error callback, glfwInit(), hints, window, current context, and then the GL and GLEW
 * calls that need that context. An early return there leaves glReady false. Afterwards
 * pollEvents() runs the handlers, and the mouse and window handlers share cursor position, scale
 * and editing flag through currentView.
 */
#include "platform/GLView.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>

#include "base/StringUtils.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "platform/Application.h"
#include "platform/InputBox.h"
#include "platform/Log.h"
#include "platform/linux/GLDriver.h"

namespace korrin {

namespace {

// Set at the start of the constructor and cleared by the destructor; the handlers that use it
// return early while it is null.
GLView* currentView = nullptr;

struct KeyCode {
    int glfwKey;
    int code;
};

// Keys whose script code differs from the GLFW code. Space, digits and
// letters keep their codes; every key missing here and below is -1.
constexpr KeyCode kKeyCodes[] = {
    {GLFW_KEY_APOSTROPHE, 222}, {GLFW_KEY_COMMA, 188}, {GLFW_KEY_MINUS, 189},
    {GLFW_KEY_PERIOD, 190}, {GLFW_KEY_SLASH, 191}, {GLFW_KEY_SEMICOLON, 186},
    {GLFW_KEY_EQUAL, 187}, {GLFW_KEY_LEFT_BRACKET, 219}, {GLFW_KEY_BACKSLASH, 220},
    {GLFW_KEY_RIGHT_BRACKET, 221}, {GLFW_KEY_GRAVE_ACCENT, 192}, {GLFW_KEY_ESCAPE, 27},
    {GLFW_KEY_ENTER, 13}, {GLFW_KEY_TAB, 9}, {GLFW_KEY_BACKSPACE, 8}, {GLFW_KEY_DELETE, 46},
    {GLFW_KEY_RIGHT, 39}, {GLFW_KEY_LEFT, 37}, {GLFW_KEY_DOWN, 40}, {GLFW_KEY_UP, 38},
    {GLFW_KEY_PAGE_UP, 33}, {GLFW_KEY_PAGE_DOWN, 34}, {GLFW_KEY_HOME, 36}, {GLFW_KEY_END, 35},
    {GLFW_KEY_CAPS_LOCK, 20}, {GLFW_KEY_NUM_LOCK, 12}, {GLFW_KEY_F13, 124},
    {GLFW_KEY_KP_DECIMAL, 110}, {GLFW_KEY_KP_DIVIDE, 111}, {GLFW_KEY_KP_MULTIPLY, 106},
    {GLFW_KEY_KP_SUBTRACT, 109}, {GLFW_KEY_KP_ADD, 107}, {GLFW_KEY_KP_ENTER, 20013},
    {GLFW_KEY_LEFT_SHIFT, 16}, {GLFW_KEY_LEFT_CONTROL, 17}, {GLFW_KEY_LEFT_ALT, 18},
    {GLFW_KEY_LEFT_SUPER, 91}, {GLFW_KEY_RIGHT_SHIFT, 20016}, {GLFW_KEY_RIGHT_CONTROL, 20017},
    {GLFW_KEY_RIGHT_ALT, 20018}, {GLFW_KEY_RIGHT_SUPER, 93}, {GLFW_KEY_MENU, 20093},
};

KeyboardEvent::Action keyAction(int action) {
    switch (action) {
        case GLFW_PRESS: return KeyboardEvent::Action::PRESS;
        case GLFW_RELEASE: return KeyboardEvent::Action::RELEASE;
        case GLFW_REPEAT: return KeyboardEvent::Action::REPEAT;
        default: return KeyboardEvent::Action::UNKNOWN;
    }
}

}  // namespace

GLView::ColorBits GLView::colorBitsFor(int pixelFormat) {
    switch (pixelFormat) {
        case RGB888: return {8, 8, 8, 0};
        case RGB565: return {5, 6, 5, 0};
        case RGBA8888: return {8, 8, 8, 8};
        default: return {0, 0, 0, 0};
    }
}

GLView::DepthBits GLView::depthBitsFor(int depthFormat) {
    switch (depthFormat) {
        case D16: return {16, 0};
        case D24: return {24, 0};
        case D32: return {32, 0};
        case D24S8: return {24, 8};
        case D32S8: return {32, 8};
        case S8: return {0, 8};
        default: return {0, 0};
    }
}

int GLView::translateKey(int glfwKey) {
    // GLFW numbers these keys by their ASCII characters, A being 65, which are already the codes
    // the scripts use.
    if (glfwKey == GLFW_KEY_SPACE || (glfwKey >= GLFW_KEY_0 && glfwKey <= GLFW_KEY_9) ||
        (glfwKey >= GLFW_KEY_A && glfwKey <= GLFW_KEY_Z)) {
        return glfwKey;
    }
    // Both ranges are consecutive in GLFW, so an offset is enough: F5 gives 112 + 4 = 116, and
    // keypad 3 gives 10048 + 3 = 10051. F13 lies outside the range and comes from the table.
    if (glfwKey >= GLFW_KEY_F1 && glfwKey <= GLFW_KEY_F12) return 112 + (glfwKey - GLFW_KEY_F1);
    if (glfwKey >= GLFW_KEY_KP_0 && glfwKey <= GLFW_KEY_KP_9) return 10048 + (glfwKey - GLFW_KEY_KP_0);
    for (const KeyCode& entry : kKeyCodes) {
        if (entry.glfwKey == glfwKey) return entry.code;
    }
    return -1;
}

int GLView::translateMouseButton(int glfwButton) {
    switch (glfwButton) {
        case GLFW_MOUSE_BUTTON_LEFT: return 0;
        // GLFW numbers the right button 1 and the middle one 2, so these two change places.
        case GLFW_MOUSE_BUTTON_MIDDLE: return 1;
        case GLFW_MOUSE_BUTTON_RIGHT: return 2;
        default: return glfwButton;
    }
}

float GLView::parseGLVersion(const char* versionText) { return float(utils::atof(versionText)); }

GLView::GLView(Application* owner, const std::string& title, int /*width*/, int /*height*/, int pixelFormat,
               int depthFormat, int multisampleCount)
    : application(owner) {
    currentView = this;

    // GLFW allows this call before glfwInit(), and making it first means that a failing glfwInit()
    // is printed too.
    glfwSetErrorCallback(onError);
    glfwInit();

    // A compatibility-profile context: no profile or forward-compatible hints.
    const ColorBits color = colorBitsFor(pixelFormat);
    const DepthBits depth = depthBitsFor(depthFormat);
    // Hints act on the next glfwCreateWindow() call, so they must be set before it. The bit depths
    // are wishes: GLFW picks the closest format that the driver offers.
    glfwWindowHint(GLFW_RED_BITS, color.red);
    glfwWindowHint(GLFW_GREEN_BITS, color.green);
    glfwWindowHint(GLFW_BLUE_BITS, color.blue);
    glfwWindowHint(GLFW_ALPHA_BITS, color.alpha);
    glfwWindowHint(GLFW_DEPTH_BITS, depth.depth);
    glfwWindowHint(GLFW_STENCIL_BITS, depth.stencil);
    glfwWindowHint(GLFW_SAMPLES, multisampleCount);

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    const int windowWidth = mode ? mode->width : 0;
    // A monitor 1080 pixels high gives a window 980 high. Without a monitor both sizes are 0, and
    // the test below then skips a call that GLFW would reject.
    const int windowHeight = mode ? mode->height - 100 : 0;
    if (windowWidth > 0 && windowHeight > 0) {
        window = glfwCreateWindow(windowWidth, windowHeight, title.c_str(), nullptr, nullptr);
    }
    // The object is still constructed without a window. windowShouldClose() then answers true, and
    // swapBuffers() and setWindowShouldClose() do nothing.
    if (!window) {
        printf("Can't create window\n");
        fflush(stdout);
        return;
    }

    // glGetString(), glewInit() and glfwGetProcAddress() work on the calling thread's current
    // context, so this has to come before them.
    glfwMakeContextCurrent(window);
    keepGLDriverLoaded();
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorPosCallback(window, onCursorPosition);
    glfwSetScrollCallback(window, onScroll);
    glfwSetCharCallback(window, onCharacter);
    glfwSetKeyCallback(window, onKey);
    glfwSetWindowIconifyCallback(window, onIconify);
    glfwSetWindowSizeCallback(window, onWindowSize);

    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString() returns null when it fails, so the pointer is tested before it is parsed. A
    // version of exactly 1.5 passes, as 1.5 has no rounding error in a float.
    if (!version || parseGLVersion(version) < 1.5f) {
        char message[256];
        snprintf(message, sizeof(message),
                 "OpenGL 1.5 or higher is required (your version is %s). Please upgrade the driver of your video card.",
                 version ? version : "");
        printf("%s\n", message);
        fflush(stdout);
        return;
    }

    if (!initGlew()) return;

    // gl_PointSize and gl_PointCoord work in the compatibility profile only
    // with these two on; WebGL always honours them.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_POINT_SPRITE);
    if (multisampleCount > 0) glEnable(GL_MULTISAMPLE);

    int framebufferWidth = 0, framebufferHeight = 0, currentWidth = 0, currentHeight = 0;
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    glfwGetWindowSize(window, &currentWidth, &currentHeight);
    // Framebuffer pixels per window unit: 3840 pixels in a window 1920 units wide give 2. A window
    // of width 0 keeps the default of 1 and avoids the division.
    if (currentWidth > 0) scale = float(framebufferWidth) / float(currentWidth);
    GLint framebuffer = 0;
    // Asked before this class binds any framebuffer, so the answer is the one the window draws to;
    // getDefaultFramebuffer() hands it out for returning to the window after off-screen drawing.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    defaultFramebuffer = framebuffer;
    glReady = true;

    if (application) application->updateViewSize(int(scale * windowWidth), int(scale * windowHeight));
}

GLView::~GLView() {
    // A view created later may have taken the pointer over, and then it must stay.
    if (currentView == this) currentView = nullptr;
    // This also destroys the window and its context, so GL objects have to be released before the
    // view is deleted.
    glfwTerminate();
}

void GLView::pollEvents() { glfwPollEvents(); }

void GLView::swapBuffers() {
    if (window) glfwSwapBuffers(window);
}

bool GLView::windowShouldClose() const { return !window || glfwWindowShouldClose(window) != 0; }

void GLView::setWindowShouldClose() {
    if (window) glfwSetWindowShouldClose(window, 1);
}

bool GLView::initGlew() {
    GLenum status = glewInit();
    if (status != GLEW_OK) {
        log("%s", reinterpret_cast<const char*>(glewGetErrorString(status)));
        return false;
    }
    // These two lines only log what GLEW found. The result depends on glewInit() and on the
    // framebuffer functions below.
    log(GLEW_ARB_vertex_shader && GLEW_ARB_fragment_shader ? "Ready for GLSL" : "Not totally ready :(");
    log(glewIsSupported("GL_VERSION_2_0") ? "Ready for OpenGL 2.0" : "OpenGL 2.0 not supported");
    if (!bindFramebufferFunctions()) {
        log("No OpenGL framebuffer support. Please upgrade the driver of your video card.");
        return false;
    }
    return true;
}

// Fills GLEW's pointer `function` from the driver under its name plus `suffix`.
#define KORRIN_LOAD_GL_FUNCTION(function, suffix) \
    function = reinterpret_cast<decltype(function)>(glfwGetProcAddress(#function suffix))

// Assigns GLEW's own global pointers, so the rest of the program can go on calling the usual
// names. GLEW defines those names as macros, but #function keeps the spelling as written:
// glGenFramebuffers with "EXT" asks the driver for "glGenFramebuffersEXT". The do-while makes the
// list a single statement.
#define KORRIN_LOAD_FRAMEBUFFER_FUNCTIONS(suffix)                         \
    do {                                                                  \
        KORRIN_LOAD_GL_FUNCTION(glIsRenderbuffer, suffix);                \
        KORRIN_LOAD_GL_FUNCTION(glBindRenderbuffer, suffix);              \
        KORRIN_LOAD_GL_FUNCTION(glDeleteRenderbuffers, suffix);           \
        KORRIN_LOAD_GL_FUNCTION(glGenRenderbuffers, suffix);              \
        KORRIN_LOAD_GL_FUNCTION(glRenderbufferStorage, suffix);           \
        KORRIN_LOAD_GL_FUNCTION(glGetRenderbufferParameteriv, suffix);    \
        KORRIN_LOAD_GL_FUNCTION(glIsFramebuffer, suffix);                 \
        KORRIN_LOAD_GL_FUNCTION(glBindFramebuffer, suffix);               \
        KORRIN_LOAD_GL_FUNCTION(glDeleteFramebuffers, suffix);            \
        KORRIN_LOAD_GL_FUNCTION(glGenFramebuffers, suffix);               \
        KORRIN_LOAD_GL_FUNCTION(glCheckFramebufferStatus, suffix);        \
        KORRIN_LOAD_GL_FUNCTION(glFramebufferTexture1D, suffix);          \
        KORRIN_LOAD_GL_FUNCTION(glFramebufferTexture2D, suffix);          \
        KORRIN_LOAD_GL_FUNCTION(glFramebufferTexture3D, suffix);          \
        KORRIN_LOAD_GL_FUNCTION(glFramebufferRenderbuffer, suffix);       \
        KORRIN_LOAD_GL_FUNCTION(glGetFramebufferAttachmentParameteriv, suffix); \
        KORRIN_LOAD_GL_FUNCTION(glGenerateMipmap, suffix);                \
    } while (0)

bool GLView::bindFramebufferFunctions() {
    // glewInit() leaves this pointer null when the driver does not export the function, so one
    // pointer stands for the whole group.
    if (glGenFramebuffers) return true;
    log("OpenGL: glGenFramebuffers is nullptr, try to detect an extension");
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The ARB extension is tried first because its functions carry the core names without a
    // suffix; those of the EXT extension end in "EXT".
    if (extensions && strstr(extensions, "ARB_framebuffer_object")) {
        log("OpenGL: ARB_framebuffer_object is supported");
        KORRIN_LOAD_FRAMEBUFFER_FUNCTIONS("");
        return true;
    }
    if (extensions && strstr(extensions, "EXT_framebuffer_object")) {
        log("OpenGL: EXT_framebuffer_object is supported");
        KORRIN_LOAD_FRAMEBUFFER_FUNCTIONS("EXT");
        return true;
    }
    log("OpenGL: No framebuffers extension is supported");
    log("OpenGL: Any call to Fbo will crash!");
    return false;
}

#undef KORRIN_LOAD_FRAMEBUFFER_FUNCTIONS
#undef KORRIN_LOAD_GL_FUNCTION

void GLView::onError(int code, const char* description) {
    printf("GLFWError #%d Happen, %s\n", code, description ? description : "");
    fflush(stdout);
}

void GLView::onKey(GLFWwindow*, int key, int /*scancode*/, int action, int mods) {
    // A shown text input box has the keyboard.
    if (InputBox::onKey(key, action, mods)) return;
    KeyboardEvent event;
    // A key without a script code is still dispatched, with -1 as its key.
    event.key = translateKey(key);
    event.action = keyAction(action);
    // mods is a bit mask, so several of these flags can be set for one event.
    event.altKeyActive = (mods & GLFW_MOD_ALT) != 0;
    event.ctrlKeyActive = (mods & GLFW_MOD_CONTROL) != 0;
    event.metaKeyActive = (mods & GLFW_MOD_SUPER) != 0;
    event.shiftKeyActive = (mods & GLFW_MOD_SHIFT) != 0;
    EventDispatcher::dispatchKeyboardEvent(event);
}

// Characters are text entry: they go to the text input box, never to the scripts' key handlers.
void GLView::onCharacter(GLFWwindow*, unsigned int codepoint) { InputBox::onCharacter(codepoint); }

void GLView::onMouseButton(GLFWwindow*, int button, int action, int) {
    if (!currentView) return;
    if (currentView->editing) InputBox::complete();
    // Buttons inside a shown box stay with it; a left click outside completes and hides it first.
    if (InputBox::onMouseButton(button, action, currentView->cursorX, currentView->cursorY)) return;
    MouseEvent event;
    if (action == GLFW_PRESS) {
        event.type = MouseEvent::Type::DOWN;
    } else if (action == GLFW_RELEASE) {
        event.type = MouseEvent::Type::UP;
    } else {
        return;
    }
    event.button = uint16_t(translateMouseButton(button));
    // GLFW's button callback carries no position, so this is the last one stored by
    // onCursorPosition().
    event.x = currentView->cursorX;
    event.y = currentView->cursorY;
    EventDispatcher::dispatchMouseEvent(event);
}

void GLView::onCursorPosition(GLFWwindow*, double x, double y) {
    if (!currentView) return;
    // Stored before the editing test, so that a click made during text entry is still checked
    // against the box at the right place.
    currentView->cursorX = float(x);
    currentView->cursorY = float(y);
    if (currentView->editing) return;
    MouseEvent event;
    event.x = currentView->cursorX;
    event.y = currentView->cursorY;
    event.button = 0;
    event.type = MouseEvent::Type::MOVE;
    EventDispatcher::dispatchMouseEvent(event);
}

void GLView::onScroll(GLFWwindow*, double xoffset, double yoffset) {
    if (!currentView || currentView->editing) return;
    MouseEvent event;
    // For a wheel event x and y hold the scroll distances, not the cursor position.
    event.x = float(xoffset);
    event.y = float(yoffset);
    event.button = 0;
    event.type = MouseEvent::Type::WHEEL;
    EventDispatcher::dispatchMouseEvent(event);
}

void GLView::onIconify(GLFWwindow*, int iconified) {
    if (!currentView || !currentView->application) return;
    // GLFW passes 1 when the window is minimised and 0 when it is restored.
    if (iconified == 1) {
        currentView->application->onPause();
    } else {
        currentView->application->onResume();
    }
}

void GLView::onWindowSize(GLFWwindow*, int width, int height) {
    if (!currentView) return;
    // GLFW reports window units, while the view size is in framebuffer pixels: 1280 by 720 with a
    // scale of 2 becomes 2560 by 1440. The scale is the one measured in the constructor.
    const int w = int(float(width) * currentView->scale);
    const int h = int(float(height) * currentView->scale);
    // The application gets the new size before the scripts are told of it.
    if (currentView->application) currentView->application->updateViewSize(w, h);
    EventDispatcher::dispatchResizeEvent(w, h);
}

}  // namespace korrin
