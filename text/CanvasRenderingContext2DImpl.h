// The drawing layer behind one 2D canvas context: an 8-bit coverage buffer that text, lines and
// clears draw into, and the RGBA buffer that the context hands to the scripts. Text is rendered
// with FreeType; lines with a solid pen; the coverage is turned into RGBA in the current fill
// colour by updateData().
//
// Design decisions:
// - Coverage is "white ink on black": 0 is untouched, 255 fully covered. updateData() recolours
//   every covered pixel with the current fill colour, so everything drawn since the last clear or
//   size change takes the colour of the latest conversion.
// - Canvas coordinates run downwards from the top row; sizes are truncated to whole pixels and both
//   buffers are trunc(width) x trunc(height). A buffer whose byte count would not fit 31 bits is
//   not made (the canvas then draws nothing).
// - Text metrics follow the conventions the context relies on: the width of a text is the sum of
//   its glyph advances (no kerning), its height the face's ascender minus its descender, and the
//   text is clipped to that box. Every canvas font is bold: a face that is not bold itself is
//   emboldened by FreeType.
// - The face of a family registered with jsb.loadFont, else the fallback file of the setting
//   KORRIN_CANVAS_FONT / canvas_font (DejaVu Sans Bold by default), read once per face made. Before any font is set, text uses the
//   fallback face at kDefaultFontPixels. Faces are made at most kMaxFontPixels high (the size kept
//   for the alignment arithmetic is the one asked for).
// - One saved drawing state (pen and current point): a second save replaces the first.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Data.h"
#include "base/math/Color.h"
#include "base/math/Geometry.h"

namespace korrin {

class CanvasFace;

class CanvasRenderingContext2DImpl {
public:
    static constexpr int kDefaultFontPixels = 16;
    static constexpr int kMaxFontPixels = 2048;
    static constexpr const char* kFallbackFontSetting = "KORRIN_CANVAS_FONT";  // or canvas_font=... in korrin.settings
    static constexpr const char* kFallbackFontSettingName = "canvas_font";
    static constexpr const char* kDefaultFallbackFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // The fallback font file: the setting when set, else the default above.
    static std::string fallbackFontPath();

    CanvasRenderingContext2DImpl();
    ~CanvasRenderingContext2DImpl();
    CanvasRenderingContext2DImpl(const CanvasRenderingContext2DImpl&) = delete;
    CanvasRenderingContext2DImpl& operator=(const CanvasRenderingContext2DImpl&) = delete;

    void recreateBuffer(float w, float h);
    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void stroke();
    void saveContext();
    void restoreContext();
    void clearRect(float x, float y, float w, float h);
    void fillRect(float x, float y, float w, float h);
    void fillText(const std::string& text, float x, float y, float maxWidth);
    // The drawing half of fillText: the text into the coverage buffer, no RGBA conversion.
    void rasterizeText(const std::string& text, float x, float y);
    Size measureText(const std::string& text);
    void updateFont(const std::string& fontName, float fontSize, bool bold);
    void updateData();

    void setTextAlign(int align) { textAlign = align; }
    void setTextBaseline(int baseline) { textBaseline = baseline; }
    void setFillStyle(float r, float g, float b, float a) { fillColor = {r, g, b, a}; }
    void setStrokeStyle(float r, float g, float b, float a) { strokeColor = {r, g, b, a}; }
    void setLineWidth(float width) { lineWidth = width; }
    void setPremultiply(bool on) { premultiply = on; }

    const Data& getDataRef() const { return imageData; }
    int getFontSize() const { return fontSize; }
    const std::string& getFontName() const { return fontName; }
    // The coverage of pixel (x, y); 0 outside the buffer.
    uint8_t coverageAt(int x, int y) const;
    int pixelWidth() const { return width; }
    int pixelHeight() const { return height; }

private:
    struct Pen {
        bool selected = false;  // false until the first beginPath: the default pen draws no ink
        int width = 1;
        int x = 0;
        int y = 0;
    };
    bool hasBuffer() const { return width >= 1 && height >= 1 && !coverage.empty(); }
    void drawSegment(int x0, int y0, int x1, int y1);
    void drawText(const std::string& text, int left, int top, int boxWidth, int boxHeight);
    CanvasFace* currentFace();

    std::vector<uint8_t> coverage;  // width x height, rows top to bottom
    Data imageData;                  // width x height x 4, RGBA
    int width = 0;
    int height = 0;
    float bufferWidth = 0;
    float bufferHeight = 0;
    Pen pen;
    Pen savedPen;
    bool hasSavedState = false;
    float lineWidth = 0;
    bool premultiply = true;
    std::unique_ptr<CanvasFace> face;          // the font set last; null before any font is set
    std::unique_ptr<CanvasFace> defaultFace;   // the fallback at the default size, made on first use
    std::string fontFilePath;                  // the registered file behind `face`, empty for the fallback
    std::string fontName;
    int fontSize = 0;
    Size textSize;
    int textAlign = 0;     // 0 left, 1 centre, 2 right
    int textBaseline = 0;  // 0 top, 1 middle, 2 bottom
    Color4F fillColor{0, 0, 0, 0};
    Color4F strokeColor{0, 0, 0, 0};
};

}  // namespace korrin
