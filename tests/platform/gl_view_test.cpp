// The GL view: context format tables, key and button translation, version
// parsing, and resize wiring against a real window under Xvfb.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Application.h"
#include "platform/GLView.h"

namespace {

using korrin::GLView;

TEST(GLViewKeys, glfw_keys_map_to_script_key_codes) {
    struct Case { int glfwKey; int code; };
    // Letters and digits keep their GLFW values. Keypad digits are the digit's code plus 10000, so
    // KP_5 is 53 + 10000 = 10053. Right-hand modifiers, keypad Enter and Menu add 20000 to a plain
    // code: 16 + 20000 = 20016 for the right Shift. Right Super is the exception with 93, and Menu
    // is 20000 above that.
    const Case cases[] = {
        {GLFW_KEY_SPACE, 32}, {GLFW_KEY_0, 48}, {GLFW_KEY_9, 57}, {GLFW_KEY_A, 65}, {GLFW_KEY_Z, 90},
        {GLFW_KEY_APOSTROPHE, 222}, {GLFW_KEY_COMMA, 188}, {GLFW_KEY_MINUS, 189}, {GLFW_KEY_PERIOD, 190},
        {GLFW_KEY_SLASH, 191}, {GLFW_KEY_SEMICOLON, 186}, {GLFW_KEY_EQUAL, 187},
        {GLFW_KEY_LEFT_BRACKET, 219}, {GLFW_KEY_BACKSLASH, 220}, {GLFW_KEY_RIGHT_BRACKET, 221},
        {GLFW_KEY_GRAVE_ACCENT, 192}, {GLFW_KEY_ESCAPE, 27}, {GLFW_KEY_ENTER, 13}, {GLFW_KEY_TAB, 9},
        {GLFW_KEY_BACKSPACE, 8}, {GLFW_KEY_DELETE, 46},
        {GLFW_KEY_RIGHT, 39}, {GLFW_KEY_LEFT, 37}, {GLFW_KEY_DOWN, 40}, {GLFW_KEY_UP, 38},
        {GLFW_KEY_PAGE_UP, 33}, {GLFW_KEY_PAGE_DOWN, 34}, {GLFW_KEY_HOME, 36}, {GLFW_KEY_END, 35},
        {GLFW_KEY_CAPS_LOCK, 20}, {GLFW_KEY_NUM_LOCK, 12},
        {GLFW_KEY_F1, 112}, {GLFW_KEY_F12, 123}, {GLFW_KEY_F13, 124},
        {GLFW_KEY_KP_0, 10048}, {GLFW_KEY_KP_5, 10053}, {GLFW_KEY_KP_9, 10057},
        {GLFW_KEY_KP_DECIMAL, 110}, {GLFW_KEY_KP_DIVIDE, 111}, {GLFW_KEY_KP_MULTIPLY, 106},
        {GLFW_KEY_KP_SUBTRACT, 109}, {GLFW_KEY_KP_ADD, 107}, {GLFW_KEY_KP_ENTER, 20013},
        {GLFW_KEY_LEFT_SHIFT, 16}, {GLFW_KEY_LEFT_CONTROL, 17}, {GLFW_KEY_LEFT_ALT, 18}, {GLFW_KEY_LEFT_SUPER, 91},
        {GLFW_KEY_RIGHT_SHIFT, 20016}, {GLFW_KEY_RIGHT_CONTROL, 20017}, {GLFW_KEY_RIGHT_ALT, 20018},
        {GLFW_KEY_RIGHT_SUPER, 93}, {GLFW_KEY_MENU, 20093},
        // keys the scripts do not see
        {GLFW_KEY_INSERT, -1}, {GLFW_KEY_PAUSE, -1}, {GLFW_KEY_PRINT_SCREEN, -1}, {GLFW_KEY_SCROLL_LOCK, -1},
        {GLFW_KEY_F14, -1}, {GLFW_KEY_F25, -1}, {GLFW_KEY_KP_EQUAL, -1}, {GLFW_KEY_UNKNOWN, -1},
        {GLFW_KEY_WORLD_1, -1}, {GLFW_KEY_LAST + 1, -1},
    };
    // GLFW_KEY_UNKNOWN is -1 and the last row lies one past GLFW's highest key, so translateKey
    // has to answer -1 on both sides of the valid range.
    for (const Case& c : cases) EXPECT_EQ(GLView::translateKey(c.glfwKey), c.code) << "GLFW key " << c.glfwKey;
}

TEST(GLViewKeys, mouse_buttons_swap_middle_and_right_and_keep_the_rest) {
    struct Case { int glfwButton; int button; };
    // GLFW numbers the right button 1 and the middle one 2, while scripts expect 1 for the middle
    // and 2 for the right. From the fourth button on the number is unchanged, so
    // GLFW_MOUSE_BUTTON_8 stays 7.
    const Case cases[] = {{GLFW_MOUSE_BUTTON_LEFT, 0}, {GLFW_MOUSE_BUTTON_MIDDLE, 1}, {GLFW_MOUSE_BUTTON_RIGHT, 2},
                          {GLFW_MOUSE_BUTTON_4, 3}, {GLFW_MOUSE_BUTTON_5, 4}, {GLFW_MOUSE_BUTTON_8, 7}};
    for (const Case& c : cases) EXPECT_EQ(GLView::translateMouseButton(c.glfwButton), c.button) << c.glfwButton;
}

TEST(GLViewFormat, context_format_codes_give_the_bit_depths) {
    struct ColorCase { int code; int r, g, b, a; };
    // Alpha bits come only with code 2. Codes outside 0 to 2, on either side, give all zeros and
    // no error.
    const ColorCase colors[] = {{0, 8, 8, 8, 0}, {1, 5, 6, 5, 0}, {2, 8, 8, 8, 8}, {3, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};
    for (const ColorCase& c : colors) {
        GLView::ColorBits bits = GLView::colorBitsFor(c.code);
        EXPECT_EQ((std::vector<int>{bits.red, bits.green, bits.blue, bits.alpha}),
                  (std::vector<int>{c.r, c.g, c.b, c.a})) << "pixel format " << c.code;
    }
    struct DepthCase { int code; int depth, stencil; };
    // Stencil bits come with codes 4 to 6, and code 6 has them without any depth. 7 and -1 are the
    // first codes outside the range and give zeros.
    const DepthCase depths[] = {{0, 0, 0}, {1, 16, 0}, {2, 24, 0}, {3, 32, 0}, {4, 24, 8},
                                {5, 32, 8}, {6, 0, 8}, {7, 0, 0}, {-1, 0, 0}};
    for (const DepthCase& c : depths) {
        GLView::DepthBits bits = GLView::depthBitsFor(c.code);
        EXPECT_EQ(bits.depth, c.depth) << "depth format " << c.code;
        EXPECT_EQ(bits.stencil, c.stencil) << "depth format " << c.code;
    }
}

TEST(GLViewFormat, version_text_is_read_as_its_first_number) {
    struct Case { const char* text; float version; };
    const Case cases[] = {
        {"4.6.0 NVIDIA 535.0", 4.6f},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4.5f},
        {"1.4.0", 1.4f},
        {"1.5", 1.5f},
        {"2.1 Mesa", 2.1f},
    };
    // Reading stops at the second dot or at a space, so "4.6.0 NVIDIA 535.0" gives 4.6. The
    // tolerance allows for decimal fractions that a float cannot hold exactly.
    for (const Case& c : cases) EXPECT_NEAR(GLView::parseGLVersion(c.text), c.version, 1e-6f) << c.text;
    EXPECT_LT(GLView::parseGLVersion("1.4.0"), 1.5f) << "1.4.0 fails the version check";
}

class TestApplication : public korrin::Application {
public:
    TestApplication() : Application("view test", 640, 480) {}
};

TEST(GLViewWindow, resizing_the_window_updates_the_view_size) {
    TestApplication app;
    GLFWwindow* window = app.getView()->getWindow();
    ASSERT_NE(window, nullptr);
    glfwSetWindowSize(window, 800, 600);
    // The window system applies the new size later and reports it as an event, so the view is
    // polled until the width arrives, for at most 200 x 10 ms = 2 seconds. On a timeout the loop
    // just ends and the checks below fail.
    for (int i = 0; i < 200 && app.getViewSize().x != 800.0f; ++i) {
        app.getView()->pollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FLOAT_EQ(app.getViewSize().x, 800.0f);
    EXPECT_FLOAT_EQ(app.getViewSize().y, 600.0f);
}

TEST(GLViewWindow, close_sets_the_should_close_flag) {
    TestApplication app;
    GLView* view = app.getView();
    ASSERT_NE(view->getWindow(), nullptr);
    EXPECT_FALSE(view->windowShouldClose());
    // The window is only marked for closing; the view must still be there to be asked.
    app.close();
    EXPECT_TRUE(view->windowShouldClose());
}

}  // namespace
