#include "text/CanvasRenderingContext2D.h"

#include <cstdlib>
#include <regex>

#include "text/CSSColorParser.h"
#include "text/CanvasRenderingContext2DImpl.h"

namespace korrin {

void CanvasGradient::addColorStop(float, const std::string&) {}

CanvasRenderingContext2D::CanvasRenderingContext2D(float width, float height)
    : _width(width), _height(height), _impl(std::make_unique<CanvasRenderingContext2DImpl>()) {
    recreateBufferIfNeeded();
}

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
    _canvasBufferUpdatedCB = callback;
}

void CanvasRenderingContext2D::setPremultiply(bool premultiply) {
    _premultiply = premultiply;
    _impl->setPremultiply(premultiply);
}

void CanvasRenderingContext2D::set__width(float width) {
    _width = width;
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

CanvasRenderingContext2D::FontSpec CanvasRenderingContext2D::parseFont(const std::string& font) {
    static const std::regex pattern("(bold)?\\s*((\\d+)([\\.]\\d+)?)px\\s+([\\w-]+|\"[\\w -]+\"$)",
                                    std::regex::ECMAScript);
    FontSpec spec;
    std::smatch match;
    if (std::regex_search(font, match, pattern)) {
        spec.bold = match[1].matched && match[1].length() > 0;
        spec.size = match[2].str();
        spec.family = match[5].str();
    }
    return spec;
}

void CanvasRenderingContext2D::set_font(const std::string& font) {
    if (font == _font) {
        return;
    }
    _font = font;
    const FontSpec spec = parseFont(font);
    _impl->updateFont(spec.family, static_cast<float>(std::atof(spec.size.c_str())), spec.bold);
}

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
    _impl->setFillStyle(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a);
}

void CanvasRenderingContext2D::set_strokeStyle(const std::string& strokeStyle) {
    const CSSColor color = parseCSSColor(strokeStyle);
    _impl->setStrokeStyle(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a);
}

}  // namespace korrin
