// The text input box in a real window on a private Xvfb, driven through the X server (XTEST, by
// xdotool): where the box lies in the window, what the GL view's editing mode sends on a mouse
// button, and the events of typing, Backspace, Enter and clicks as the event sink receives them.
// The script side of the events is checked by the text_input game.
#include "platform/InputBox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Application.h"
#include "platform/GLView.h"
#include "support/PrivateDisplay.h"

namespace {

using Event = std::pair<std::string, std::string>;
std::vector<Event> received;

void record(const char* eventName, const std::string& text) { received.emplace_back(eventName, text); }

class TestApplication : public korrin::Application {
public:
    TestApplication() : Application("input box test", 640, 480) {}
};

class InputBoxWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v xdotool >/dev/null && command -v Xvfb >/dev/null"), 0)
            << "Xvfb and xdotool are needed to type into a real window";
        ASSERT_TRUE(display.ready()) << "Xvfb did not start";
        application.emplace();
        ASSERT_NE(view()->getWindow(), nullptr);
        korrin::InputBox::setEventSink(record);
        received.clear();
        xdotool("windowfocus --sync $(xdotool search --sync --pid " + std::to_string(getpid()) + " | head -n1)");
    }
    void TearDown() override {
        korrin::InputBox::hide();
        korrin::InputBox::setEventSink(nullptr);
    }

    korrin::GLView* view() { return application->getView(); }

    static void xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Polls the window until `count` events arrived (or a generous time passed); then a little
    // longer, so that an event too many would show.
    void pumpUntil(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            view()->pollEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 50; ++i) {
            view()->pollEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static korrin::InputBox::ShowInfo box(int y, int height, int maxLength = 0, bool multiline = false) {
        korrin::InputBox::ShowInfo info;
        info.x = 100;
        info.y = y;
        info.width = 400;
        info.height = height;
        info.maxLength = maxLength;
        info.isMultiline = multiline;
        return info;
    }

    korrin::testing::PrivateDisplay display;
    std::optional<TestApplication> application;
};

TEST_F(InputBoxWindowTest, the_box_is_placed_from_the_bottom_of_the_window) {
    // The window is 1920 x 980 on a 1920 x 1080 screen.
    korrin::InputBox::show(box(100, 40));
    korrin::InputBox::Bounds bounds = korrin::InputBox::getBounds();
    EXPECT_EQ(bounds.left, 100);
    EXPECT_EQ(bounds.top, 840);
    EXPECT_EQ(bounds.width, 400);
    EXPECT_EQ(bounds.height, 40);
    korrin::InputBox::updateRect(5, 0, 10, 20);
    bounds = korrin::InputBox::getBounds();
    EXPECT_EQ(bounds.left, 5);
    EXPECT_EQ(bounds.top, 960);
}

TEST_F(InputBoxWindowTest, a_mouse_button_in_editing_mode_first_sends_complete) {
    view()->setEditing(true);
    xdotool("mousemove --sync 300 300 click 1");
    pumpUntil(2);
    EXPECT_EQ(received, (std::vector<Event>{{"complete", ""}, {"complete", ""}}))
        << "one for the press and one for the release";
    view()->setEditing(false);
    received.clear();
    xdotool("click 1");
    pumpUntil(1);
    EXPECT_TRUE(received.empty());
}

TEST_F(InputBoxWindowTest, typing_editing_and_confirming_send_the_whole_text_each_time) {
    korrin::InputBox::ShowInfo info = box(100, 40, 4);
    info.defaultValue = "a";
    korrin::InputBox::show(info);
    xdotool("type --delay 30 bcde");
    xdotool("key BackSpace");
    pumpUntil(4);
    EXPECT_EQ(received, (std::vector<Event>{{"input", "ab"}, {"input", "abc"}, {"input", "abcd"}, {"input", "abc"}}))
        << "at most 4 characters: 'e' is refused";
    received.clear();
    xdotool("key Return");
    pumpUntil(1);
    EXPECT_EQ(received, (std::vector<Event>{{"complete", "abc"}}));
    EXPECT_FALSE(korrin::InputBox::isShown()) << "Enter confirms a single-line box and hides it";

    info.confirmHold = true;
    korrin::InputBox::show(info);
    received.clear();
    xdotool("key Return");
    pumpUntil(1);
    EXPECT_EQ(received, (std::vector<Event>{{"complete", "a"}}));
    EXPECT_TRUE(korrin::InputBox::isShown()) << "confirmHold keeps the box after Enter";
}

TEST_F(InputBoxWindowTest, clicks_inside_stay_with_the_box_and_a_left_click_outside_completes_it) {
    korrin::InputBox::ShowInfo info = box(100, 40, 0, true);
    info.defaultValue = "x";
    korrin::InputBox::show(info);
    xdotool("key Return");
    pumpUntil(1);
    EXPECT_EQ(received, (std::vector<Event>{{"input", "x\n"}})) << "a multi-line box takes Enter as a line break";
    received.clear();
    const std::string window = "$(xdotool search --pid " + std::to_string(getpid()) + " | head -n1)";
    xdotool("mousemove --window " + window + " --sync 499 879 click 1");      // the last pixel inside
    xdotool("mousemove --window " + window + " --sync 300 500 click 3");      // a right click outside
    pumpUntil(1);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(korrin::InputBox::isShown());
    xdotool("mousemove --window " + window + " --sync 500 879 click 1");      // the first pixel outside
    pumpUntil(1);
    EXPECT_EQ(received, (std::vector<Event>{{"complete", "x\n"}}));
    EXPECT_FALSE(korrin::InputBox::isShown());
}

}  // namespace
