// The text input box: text entry over the game window for the scripts ("showInputBox",
// "hideInputBox" and "updateInputBoxRect" of "jsb"). While it is shown the GL view hands it the
// window's characters, keys and mouse buttons; every change of its text and its completion go to
// the event sink (the script layer installs one that calls jsb.onTextInput) as "input" or
// "complete" with the whole text in UTF-8. At most one box exists at a time.
//
// Design decisions:
// - The box is our own layer over the GLFW callbacks, not a native control: it keeps the text as
//   code points and draws nothing (the text layer will draw it).
// - While shown it takes the keyboard: keys reach the box, not the scripts' key handlers.
// - Backspace removes the last character. Enter adds a line break to a multi-line box; in a
//   single-line box it confirms: "complete", then the box hides unless `confirmHold` is set.
// - A left click outside the box sends "complete" and hides the box, and the click still reaches
//   the scripts; mouse buttons inside the box stay with the box.
// - `maxLength` counts characters (code points); 0 or less means no limit. The default value is
//   taken whole, even when longer.
// - The rectangle is given in pixels with y counted upwards from the bottom of the window and is
//   placed when shown or moved; a later resize of the window does not move it.
//
// Threading: main thread only (script calls and the GL view's event polling).
#pragma once

#include <cstdint>
#include <string>

namespace korrin {

class InputBox {
public:
    struct ShowInfo {
        std::string defaultValue; // UTF-8
        std::string confirmType;  // carried, not used here
        std::string inputType;    // "password" matters once the box is drawn
        int32_t maxLength = 0;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool confirmHold = false;
        bool isMultiline = false;
    };

    // The box's rectangle in window coordinates (y downwards).
    struct Bounds {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };

    // Receives "input" and "complete" with the box's whole text.
    using EventSink = void (*)(const char* eventName, const std::string& text);
    static void setEventSink(EventSink sink);

    // Shows the box (or, when shown, moves it, sets its limit and replaces its text).
    static void show(const ShowInfo& info);
    // Removes the box; nothing happens when none is shown.
    static void hide();
    static void updateRect(int x, int y, int width, int height);
    // Sends "complete" with the current text ("" when no box is shown).
    static void complete();

    static bool isShown();
    static std::string getText();
    static Bounds getBounds();

    // Input from the GL view. onKey and onMouseButton return true when the box keeps the event.
    static void onCharacter(uint32_t codepoint);
    static bool onKey(int glfwKey, int action, int mods);
    static bool onMouseButton(int glfwButton, int action, float x, float y);
};

} // namespace korrin
