// The scripts' 2D canvas: a drawing context that keeps an RGBA buffer of its own size and hands it
// to a callback after each change. Only text, filled rectangles and straight lines draw; paths,
// transforms, gradients and compositing are accepted and ignored. The drawing itself is done by
// CanvasRenderingContext2DImpl.
//
// Design decisions:
// - The kept texts (lineJoin ... globalCompositeOperation) are what the getters read; only `font`
//   changes through its setter. Alignment, baseline and the styles go to the drawing layer only.
// - "Report" means: call the buffer-updated callback, when one is set, with the RGBA buffer.
// - Lines are drawn at the canvas y of their points, as rectangles and text are.
// - The drawing layer's output starts premultiplied; setPremultiply() sets it.
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Data.h"
#include "base/math/Geometry.h"

namespace korrin {

class CanvasRenderingContext2DImpl;

// Accepted and ignored: gradients have no drawing here.
class CanvasGradient {
public:
    CanvasGradient() = default;
    ~CanvasGradient() = default;
    void addColorStop(float offset, const std::string& color);
};

class CanvasRenderingContext2D {
public:
    using CanvasBufferUpdatedCallback = std::function<void(const Data&)>;

    CanvasRenderingContext2D(float width, float height);
    ~CanvasRenderingContext2D();
    CanvasRenderingContext2D(const CanvasRenderingContext2D&) = delete;
    CanvasRenderingContext2D& operator=(const CanvasRenderingContext2D&) = delete;

    void clearRect(float x, float y, float width, float height);
    void fillRect(float x, float y, float width, float height);
    void fillText(const std::string& text, float x, float y, float maxWidth = -1.0f);
    void strokeText(const std::string& text, float x, float y, float maxWidth = -1.0f);
    Size measureText(const std::string& text);
    CanvasGradient* createLinearGradient(float x0, float y0, float x1, float y1);
    void save();
    void restore();
    void beginPath();
    void closePath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void stroke();
    void fill();
    void rect(float x, float y, float width, float height);
    void rotate(float angle);
    void scale(float x, float y);
    void translate(float x, float y);
    void transform(float a, float b, float c, float d, float e, float f);
    void setTransform(float a, float b, float c, float d, float e, float f);
    void _fillImageData(const Data& imageData, float imageWidth, float imageHeight, float offsetX, float offsetY);

    void setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& callback);
    void setPremultiply(bool premultiply);

    void set__width(float width);
    void set__height(float height);
    void set_lineWidth(float lineWidth);
    void set_lineJoin(const std::string& lineJoin);
    void set_lineCap(const std::string& lineCap);
    void set_font(const std::string& font);
    void set_textAlign(const std::string& textAlign);
    void set_textBaseline(const std::string& textBaseline);
    void set_fillStyle(const std::string& fillStyle);
    void set_strokeStyle(const std::string& strokeStyle);
    void set_globalCompositeOperation(const std::string& globalCompositeOperation);

    // What a canvas font text selects: bold flag, pixel size text and family (quotes kept).
    struct FontSpec {
        bool bold = false;
        std::string size = "30";
        std::string family = "Arial";
    };
    static FontSpec parseFont(const std::string& font);

    CanvasRenderingContext2DImpl* getImpl() const { return _impl.get(); }

    // The kept state that the script accessors read.
    float _width = 0;
    float _height = 0;
    float _lineWidth = 1.0f;
    std::string _lineJoin = "miter";
    std::string _lineCap = "butt";
    std::string _font = "10px sans-serif";
    std::string _textAlign = "start";
    std::string _textBaseline = "alphabetic";
    std::string _fillStyle = "#000";
    std::string _strokeStyle = "#000";
    std::string _globalCompositeOperation = "source-over";

private:
    void recreateBufferIfNeeded();
    void report();

    CanvasBufferUpdatedCallback _canvasBufferUpdatedCB;
    std::unique_ptr<CanvasRenderingContext2DImpl> _impl;
    bool _isBufferSizeDirty = true;
    bool _premultiply = false;
};

}  // namespace korrin
