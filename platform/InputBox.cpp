/*
 * Keeps the text, limit and rectangle of one on-screen input box and turns raw GLFW events into
 * edits of that text. Showing the box fills the shared state, hiding resets it, and input is
 * ignored in between boxes. An edit changes the state first and then reports the whole text to the
 * installed sink. A character counts only if the key event before it found the box already shown,
 * so key events must arrive before their characters.
 */
#include "platform/InputBox.h"

#include <GLFW/glfw3.h>

#include "base/StringUtils.h"
#include "platform/Application.h"
#include "platform/GLView.h"

namespace korrin {

namespace {

// The default values mean that no box is shown; hide() assigns them all back at once.
struct BoxState {
    bool shown = false;
    std::u32string text;
    int32_t maxLength = 0;
    bool multiline = false;
    bool confirmHold = false;
    InputBox::Bounds bounds;
};

BoxState box;
InputBox::EventSink eventSink = nullptr;
// Characters come right after the key event that made them. Those of a key that reached the
// scripts, such as the key whose handler showed the box, are not typed into it.
bool lastKeyReachedBox = false;

// Height of the game window's client area; 0 without a window.
int clientHeight() {
    Application* application = Application::getInstance();
    GLView* view = application != nullptr ? application->getView() : nullptr;
    if (view == nullptr || view->getWindow() == nullptr) return 0;
    int width = 0, height = 0;
    glfwGetWindowSize(view->getWindow(), &width, &height);
    return height;
}

// Flips y from bottom-up to top-down: in a window 600 high, y = 50 and height = 30 give top = 600
// - 50 - 30 = 520.
void place(int x, int y, int width, int height) {
    box.bounds = {x, clientHeight() - y - height, width, height};
}

// Refuses surrogates and values past the end of Unicode, which have no valid UTF-8 form for
// getText() to produce.
bool isCharacter(uint32_t codepoint) {
    return codepoint <= 0x10FFFF && (codepoint < 0xD800 || codepoint > 0xDFFF);
}

// UTF-8 to code points; a byte that starts no well-formed sequence becomes U+FFFD.
std::u32string decodeLeniently(const std::string& utf8) {
    std::u32string text;
    const auto* cursor = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto* end = cursor + utf8.size();
    while (cursor < end) {
        if (!isLegalUtf8Sequence(cursor, end)) {
            text.push_back(0xFFFD);
            // Skipping a single byte lets decoding resume at the next good sequence: 'A', 0xFF,
            // 'B' gives three code points.
            ++cursor;
            continue;
        }
        const int length = utf8SequenceLength(*cursor);
        std::u32string one;
        StringUtils::UTF8ToUTF32(std::string(reinterpret_cast<const char*>(cursor), size_t(length)), one);
        text += one;
        cursor += length;
    }
    return text;
}

void send(const char* eventName) {
    if (eventSink != nullptr) eventSink(eventName, InputBox::getText());
}

void insert(char32_t codepoint) {
    // At the limit the character is dropped and no event is sent. A longer default stays, but
    // blocks typing until backspaces bring it below the limit.
    if (box.maxLength > 0 && box.text.size() >= size_t(box.maxLength)) return;
    box.text.push_back(codepoint);
    send("input");
}

}  // namespace

void InputBox::setEventSink(EventSink sink) { eventSink = sink; }

void InputBox::show(const ShowInfo& info) {
    if (!box.shown) {
        // A new box takes its kind from its first show, as a created control keeps its styles.
        box.multiline = info.isMultiline;
    }
    box.shown = true;
    box.maxLength = info.maxLength;
    box.confirmHold = info.confirmHold;
    place(info.x, info.y, info.width, info.height);
    // Filled directly rather than through insert(), so the limit is not applied and no "input"
    // event is sent.
    box.text = decodeLeniently(info.defaultValue);
}

void InputBox::hide() {
    if (!box.shown) return;
    box = BoxState();
}

void InputBox::updateRect(int x, int y, int width, int height) {
    if (box.shown) place(x, y, width, height);
}

void InputBox::complete() { send("complete"); }

bool InputBox::isShown() { return box.shown; }

std::string InputBox::getText() {
    std::string utf8;
    StringUtils::UTF32ToUTF8(box.text, utf8);
    return utf8;
}

InputBox::Bounds InputBox::getBounds() { return box.bounds; }

void InputBox::onCharacter(uint32_t codepoint) {
    if (!box.shown || !lastKeyReachedBox || !isCharacter(codepoint)) return;
    insert(char32_t(codepoint));
}

bool InputBox::onKey(int glfwKey, int action, int /*mods*/) {
    lastKeyReachedBox = box.shown;
    if (!box.shown) return false;
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return true;
    switch (glfwKey) {
        case GLFW_KEY_BACKSPACE:
            if (!box.text.empty()) {
                box.text.pop_back();
                send("input");
            }
            break;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER:
            if (box.multiline) {
                insert(U'\n');
            } else if (action == GLFW_PRESS) {
                // Key repeats do not get here, so holding Enter with confirmHold set sends
                // "complete" once. The event goes out before hide(), which clears the text.
                complete();
                if (!box.confirmHold) hide();
            }
            break;
        default:
            break;
    }
    return true;
}

bool InputBox::onMouseButton(int glfwButton, int action, float x, float y) {
    if (!box.shown) return false;
    const Bounds& b = box.bounds;
    // The right and bottom edges are outside: left = 10 and width = 100 cover x from 10 to just
    // below 110.
    const bool inside = x >= float(b.left) && x < float(b.left + b.width) && y >= float(b.top) &&
                        y < float(b.top + b.height);
    if (inside) return true;
    if (glfwButton == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS) {
        complete();
        hide();
    }
    return false;
}

}  // namespace korrin
