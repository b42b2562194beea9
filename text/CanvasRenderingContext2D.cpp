/*
 * Sits between canvas-style calls and the implementation object that owns the drawing buffer. Size
 * changes set a dirty flag, and recreateBufferIfNeeded turns that flag into a new buffer.
 * fillRect, fillText and stroke pass the work on and then call report, which hands the buffer to
 * the registered callback. The style setters translate CSS-like text into the numbers and codes
 * the implementation takes; the font text has a small hand-written matcher for this.
 */
#include "text/CanvasRenderingContext2D.h"

#include <cstdlib>

#include "text/CSSColorParser.h"
#include "text/CanvasRenderingContext2DImpl.h"

namespace korrin {

void CanvasGradient::addColorStop(float, const std::string&) {}

CanvasRenderingContext2D::CanvasRenderingContext2D(float width, float height)
    : _width(width), _height(height), _impl(std::make_unique<CanvasRenderingContext2DImpl>()) {
    // Runs in the constructor body, when _impl already exists, because a rebuild goes through it.
    recreateBufferIfNeeded();
}

// Defaulted here, where the implementation's header is included: a std::unique_ptr needs the
// complete type to destroy what it owns.
CanvasRenderingContext2D::~CanvasRenderingContext2D() = default;

void CanvasRenderingContext2D::report() {
    if (_canvasBufferUpdatedCB) {
        _canvasBufferUpdatedCB(_impl->getDataRef());
    }
}

void CanvasRenderingContext2D::recreateBufferIfNeeded() {
    if (!_isBufferSizeDirty) {
        return;
    }
    // Cleared before the rebuild and the report, so a callback that draws on this object again
    // does not start a second rebuild.
    _isBufferSizeDirty = false;
    _impl->recreateBuffer(_width, _height);
    report();
}

void CanvasRenderingContext2D::clearRect(float x, float y, float width, float height) {
    recreateBufferIfNeeded();
    _impl->clearRect(x, y, width, height);
}

void CanvasRenderingContext2D::fillRect(float x, float y, float width, float height) {
    recreateBufferIfNeeded();
    _impl->fillRect(x, y, width, height);
    report();
}

void CanvasRenderingContext2D::fillText(const std::string& text, float x, float y, float maxWidth) {
    // Leaves before the rebuild and the report, so an empty text does not trigger the callback.
    if (text.empty()) {
        return;
    }
    recreateBufferIfNeeded();
    _impl->fillText(text, x, y, maxWidth);
    report();
}

void CanvasRenderingContext2D::strokeText(const std::string& text, float, float, float) {
    if (text.empty()) {
        return;
    }
    recreateBufferIfNeeded();
    report();
}

Size CanvasRenderingContext2D::measureText(const std::string& text) { return _impl->measureText(text); }

CanvasGradient* CanvasRenderingContext2D::createLinearGradient(float, float, float, float) { return nullptr; }

void CanvasRenderingContext2D::save() { _impl->saveContext(); }
void CanvasRenderingContext2D::restore() { _impl->restoreContext(); }
void CanvasRenderingContext2D::beginPath() { _impl->beginPath(); }
void CanvasRenderingContext2D::closePath() {}
void CanvasRenderingContext2D::moveTo(float x, float y) { _impl->moveTo(x, y); }
void CanvasRenderingContext2D::lineTo(float x, float y) { _impl->lineTo(x, y); }

// moveTo and lineTo only pass points on; the callback hears of a path here, once for the whole
// path.
void CanvasRenderingContext2D::stroke() {
    _impl->stroke();
    report();
}

void CanvasRenderingContext2D::fill() {}
void CanvasRenderingContext2D::rect(float, float, float, float) {}
void CanvasRenderingContext2D::rotate(float) {}
void CanvasRenderingContext2D::scale(float, float) {}
void CanvasRenderingContext2D::translate(float, float) {}
void CanvasRenderingContext2D::transform(float, float, float, float, float, float) {}
void CanvasRenderingContext2D::setTransform(float, float, float, float, float, float) {}
void CanvasRenderingContext2D::_fillImageData(const Data&, float, float, float, float) {}

void CanvasRenderingContext2D::setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& callback) {
    // Only stored. A buffer built earlier is not sent to the new callback now; it is first called
    // at the next report.
    _canvasBufferUpdatedCB = callback;
}

void CanvasRenderingContext2D::setPremultiply(bool premultiply) {
    _premultiply = premultiply;
    _impl->setPremultiply(premultiply);
}

void CanvasRenderingContext2D::set__width(float width) {
    _width = width;
    // Set without comparing, so assigning the current width also rebuilds and reports. Setting
    // width and then height rebuilds twice, the first time with the old height.
    _isBufferSizeDirty = true;
    recreateBufferIfNeeded();
}

void CanvasRenderingContext2D::set__height(float height) {
    _height = height;
    _isBufferSizeDirty = true;
    recreateBufferIfNeeded();
}

void CanvasRenderingContext2D::set_lineWidth(float lineWidth) {
    _lineWidth = lineWidth;
    _impl->setLineWidth(lineWidth);
}

void CanvasRenderingContext2D::set_lineJoin(const std::string&) {}
void CanvasRenderingContext2D::set_lineCap(const std::string&) {}
void CanvasRenderingContext2D::set_globalCompositeOperation(const std::string&) {}

namespace {

// These tests spell out ASCII ranges, so they do not depend on the locale, and bytes of non-ASCII
// text simply fail to match.
bool isFontBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isFontDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordCharacter(char c) { return isFontDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The match of ((\d+)([\.]\d+)?)px\s+([\w-]+|"[\w -]+"$) at `at`, the first digit of a run.
bool matchSizeAndFamily(const std::string& font, size_t at, std::string* size, std::string* family) {
    // size and family are written only once a match is certain, so a failed attempt leaves the
    // caller's strings alone.
    const size_t n = font.size();
    size_t i = at;
    while (i < n && isFontDigit(font[i])) ++i;
    // The dot counts only with a digit after it: "12.5px" is read whole, while "12.px" stops at
    // the dot and fails the "px" test.
    if (i + 1 < n && font[i] == '.' && isFontDigit(font[i + 1])) {
        size_t j = i + 1;
        while (j < n && isFontDigit(font[j])) ++j;
        i = j;
    }
    // i may equal n here; compare accepts that position and finds an empty piece, which is not
    // "px".
    if (font.compare(i, 2, "px") != 0) return false;
    const size_t sizeEnd = i;
    i += 2;
    const size_t blanks = i;
    while (i < n && isFontBlank(font[i])) ++i;
    if (i == blanks || i >= n) return false;
    size_t j = i;
    while (j < n && (isWordCharacter(font[j]) || font[j] == '-')) ++j;
    // A bare family ends at the first character outside the set: "20px Open Sans" gives "Open".
    if (j > i) {
        *family = font.substr(i, j - i);
    } else {
        if (font[i] != '"') return false;
        j = i + 1;
        while (j < n && (isWordCharacter(font[j]) || font[j] == ' ' || font[j] == '-')) ++j;
        // Refuses empty quotes, a missing closing quote and anything after it. Testing j + 1
        // against n first keeps font[j] in range. The family handed back still has its quotes.
        if (j == i + 1 || j + 1 != n || font[j] != '"') return false;
        *family = font.substr(i, j + 1 - i);
    }
    *size = font.substr(at, sizeEnd - at);
    return true;
}

}  // namespace

// The search of (bold)?\s*((\d+)([\.]\d+)?)px\s+([\w-]+|"[\w -]+"$) in the font text, written
// out: its leftmost match begins at the first run of digits from which the rest matches, and "bold"
// counts when only blanks stand between it and that run. (A regular expression engine's recursion
// would grow with the length of a script's text.)
CanvasRenderingContext2D::FontSpec CanvasRenderingContext2D::parseFont(const std::string& font) {
    // Stays as constructed when nothing matches, and set_font passes it on all the same.
    FontSpec spec;
    for (size_t at = 0; at < font.size(); ++at) {
        // Tries only the first digit of each run. A later digit would meet the same text after the
        // run, and trying each one would walk a long run over and over.
        if (!isFontDigit(font[at]) || (at > 0 && isFontDigit(font[at - 1]))) {
            continue;
        }
        std::string size, family;
        if (!matchSizeAndFamily(font, at, &size, &family)) {
            continue;
        }
        size_t before = at;
        while (before > 0 && isFontBlank(font[before - 1])) --before;
        // In "bold 20px Arial" the run starts at 5 and before steps back to 4, so the compare
        // covers 0..3. In "bold italic 20px Arial" it meets "alic" and the result is not bold. The
        // check for 4 keeps the subtraction from wrapping.
        spec.bold = before >= 4 && font.compare(before - 4, 4, "bold") == 0;
        spec.size = size;
        spec.family = family;
        break;
    }
    return spec;
}

void CanvasRenderingContext2D::set_font(const std::string& font) {
    if (font == _font) {
        return;
    }
    // Keeps the text as given, matched or not, so repeating it is caught by the comparison above
    // without another parse.
    _font = font;
    const FontSpec spec = parseFont(font);
    // spec.size holds the number without "px", and atof gives 0 if it is empty.
    _impl->updateFont(spec.family, static_cast<float>(std::atof(spec.size.c_str())), spec.bold);
}

// The codes are 0 for left, 1 for centre and 2 for right. Unknown text makes no call, so the
// previous alignment stays.
void CanvasRenderingContext2D::set_textAlign(const std::string& textAlign) {
    if (textAlign == "left") {
        _impl->setTextAlign(0);
    } else if (textAlign == "center" || textAlign == "middle") {
        _impl->setTextAlign(1);
    } else if (textAlign == "right") {
        _impl->setTextAlign(2);
    }
}

void CanvasRenderingContext2D::set_textBaseline(const std::string& textBaseline) {
    if (textBaseline == "top") {
        _impl->setTextBaseline(0);
    } else if (textBaseline == "middle") {
        _impl->setTextBaseline(1);
    } else if (textBaseline == "bottom" || textBaseline == "alphabetic") {
        _impl->setTextBaseline(2);
    }
}

void CanvasRenderingContext2D::set_fillStyle(const std::string& fillStyle) {
    const CSSColor color = parseCSSColor(fillStyle);
    // Bytes are scaled to 0..1, while alpha already is a fraction: "#ff8000" passes 1, about
    // 0.502, 0 and 1. Unlike an unknown alignment, unreadable text does replace the current style,
    // with opaque black.
    _impl->setFillStyle(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a);
}

void CanvasRenderingContext2D::set_strokeStyle(const std::string& strokeStyle) {
    const CSSColor color = parseCSSColor(strokeStyle);
    _impl->setStrokeStyle(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a);
}

}  // namespace korrin
