/*
 * Ink and colour are kept apart: lineTo() and rasterizeText() raise values in the 8-bit coverage,
 * and updateData() turns the covered pixels into RGBA in the fill colour. fillRect() is the
 * exception and writes RGBA directly. recreateBuffer() has to succeed before drawing has an
 * effect, since the drawing calls return early while hasBuffer() is false. Text goes through a
 * CanvasFace, which wraps one FreeType face at one size: updateFont() makes it, and currentFace()
 * supplies a fallback when there is none.
 */
#include "text/CanvasRenderingContext2DImpl.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "platform/Device.h"
#include "platform/Settings.h"
#include "text/FontFileRegistry.h"

namespace korrin {

namespace {

// One FreeType library for every canvas; made on first use and kept for the process.
FT_Library freeTypeLibrary() {
    // The initialiser runs once, so a failed FT_Init_FreeType is kept as null and not tried again;
    // CanvasFace::open() then returns null for each font.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// UTF-8 to code points; a byte that starts no legal sequence becomes U+FFFD, as the system's
// UTF-8 decoder does with text it cannot read.
std::u32string decodeUtf8(const std::string& text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        // The lead byte's top bits give the number of continuation bytes, or -1 for a byte that
        // cannot lead. For E2 82 AC, extra is 2 and cp starts as 2; the loop makes it 0x82 and
        // then 0x20AC.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // The length test comes first so that the loop below never reads past the end: extra = 2
        // needs at least three bytes left.
        bool ok = extra >= 0 && end - p > extra;
        for (int i = 1; ok && i <= extra; ++i) {
            ok = (p[i] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Only the lead byte is skipped, so decoding resumes at the very next byte and a good
        // character after a broken one is not lost.
        if (!ok) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        out.push_back(cp);
        p += extra + 1;
    }
    return out;
}

// Drops the fraction and clamps to half the int range, because converting an out-of-range float to
// int is undefined. -2.7 gives -2 and 1e12 gives 1073741823.
int truncToInt(float v) {
    if (!(v > float(INT_MIN / 2))) return INT_MIN / 2;  // also NaN
    if (v > float(INT_MAX / 2)) return INT_MAX / 2;
    return static_cast<int>(v);
}

}  // namespace

// One FreeType face at one pixel size.
class CanvasFace {
public:
    static std::unique_ptr<CanvasFace> open(const std::string& path, int pixels) {
        FT_Library library = freeTypeLibrary();
        FT_Face face = nullptr;
        if (library == nullptr || path.empty() || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
            return nullptr;
        }
        // A width of 0 tells FreeType to use the height for both. No CanvasFace owns the face yet,
        // so the failure path has to release it by hand.
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(pixels, 1))) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        return std::unique_ptr<CanvasFace>(new CanvasFace(face));
    }
    ~CanvasFace() { FT_Done_Face(face); }

    // FreeType metrics are in 1/64 pixel, and the shift rounds down. The descender is normally
    // negative: -224 (-3.5 pixels) becomes -4, which is why measureText() subtracts it to get the
    // height.
    int ascender() const { return static_cast<int>(face->size->metrics.ascender >> 6); }
    int descender() const { return static_cast<int>(face->size->metrics.descender >> 6); }

    // Loads the glyph of a code point (emboldened when the face is not bold); null on failure.
    FT_GlyphSlot load(char32_t cp, bool render) {
        // A character the font lacks has index 0, so the font's missing-glyph shape is loaded
        // instead of failing.
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
            return nullptr;
        }
        // Emboldening has to come before rendering, as it thickens the shape that is rendered. It
        // also widens the advance, so measuring and drawing both go through load() to agree on
        // widths.
        if (embolden) {
            FT_GlyphSlot_Embolden(face->glyph);
        }
        if (render && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            return nullptr;
        }
        // The slot belongs to the face and is overwritten by the next load, so callers must finish
        // with it first.
        return face->glyph;
    }
    // Adding 32 before the shift rounds to the nearest pixel: 480 (7.5 pixels) gives 8. A glyph
    // that fails to load takes no room.
    int advance(char32_t cp) {
        FT_GlyphSlot slot = load(cp, false);
        return slot != nullptr ? static_cast<int>((slot->advance.x + 32) >> 6) : 0;
    }

private:
    explicit CanvasFace(FT_Face f) : face(f), embolden((f->style_flags & FT_STYLE_FLAG_BOLD) == 0) {}
    FT_Face face;
    bool embolden;
};

std::string CanvasRenderingContext2DImpl::fallbackFontPath() {
    const std::string setting = loadSetting(getGameFolder(), kFallbackFontSetting, kFallbackFontSettingName);
    return setting.empty() ? std::string(kDefaultFallbackFont) : setting;
}

// The constructor and destructor are defined here because the unique_ptr members need the complete
// CanvasFace type, which the header only declares.
CanvasRenderingContext2DImpl::CanvasRenderingContext2DImpl() = default;
CanvasRenderingContext2DImpl::~CanvasRenderingContext2DImpl() = default;

uint8_t CanvasRenderingContext2DImpl::coverageAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage.empty()) {
        return 0;
    }
    return coverage[size_t(y) * size_t(width) + size_t(x)];
}

// The requested size is remembered for clearRect(). Coverage is emptied before any check, so
// hasBuffer() is false after each early return.
void CanvasRenderingContext2DImpl::recreateBuffer(float w, float h) {
    bufferWidth = w;
    bufferHeight = h;
    coverage.clear();
    coverage.shrink_to_fit();
    // Written as negated comparisons so that NaN is also taken as no canvas, as is a size such as
    // 0.9.
    if (!(w >= 1) || !(h >= 1)) {
        // Only the drawing surface goes; the RGBA bytes stay as they were.
        width = height = 0;
        return;
    }
    // Worked out in double because the product could overflow an int. 16384 x 32768 needs
    // 2147483648 bytes, one more than INT32_MAX, and is refused.
    const double pixels = std::floor(double(w)) * std::floor(double(h));
    if (pixels * 4 > double(INT32_MAX)) {
        SE_LOG_ERROR("Canvas of %.0f x %.0f pixels is too large, nothing is drawn.\n", std::floor(w), std::floor(h));
        width = height = 0;
        imageData.clear();
        return;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // calloc() zeroes the bytes, so a new canvas starts fully transparent and matches the zero
    // coverage assigned below.
    auto* block = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (block == nullptr) {
        width = height = 0;
        imageData.clear();
        return;
    }
    imageData.adoptBuffer(block, static_cast<int32_t>(bytes));
    coverage.assign(size_t(width) * size_t(height), 0);
}

void CanvasRenderingContext2DImpl::beginPath() {
    // A solid pen of the whole line width (at least one pixel) in full ink.
    pen.selected = true;
    // The width is fixed here, so a later setLineWidth() has no effect on lines until the next
    // beginPath(). 2.9 gives a pen of 2 and 0.5 a pen of 1.
    pen.width = std::max(1, truncToInt(lineWidth));
}

void CanvasRenderingContext2DImpl::moveTo(float x, float y) {
    pen.x = truncToInt(x);
    pen.y = truncToInt(y);
}

// Inks the coverage at once instead of collecting a path; the RGBA bytes follow at the next
// updateData(). The current point moves even when nothing is drawn, so the next segment starts in
// the right place.
void CanvasRenderingContext2DImpl::lineTo(float x, float y) {
    const int toX = truncToInt(x);
    const int toY = truncToInt(y);
    if (pen.selected && hasBuffer()) {
        drawSegment(pen.x, pen.y, toX, toY);
    }
    pen.x = toX;
    pen.y = toY;
}

// A one-pixel pen steps along the segment and leaves out its end point; a wider pen covers every
// pixel within half its width of the segment (round ends).
void CanvasRenderingContext2DImpl::drawSegment(int x0, int y0, int x1, int y1) {
    auto plot = [this](long long x, long long y) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            coverage[size_t(y) * size_t(width) + size_t(x)] = 255;
        }
    };
    if (pen.width <= 1) {
        // Cut the segment to the buffer and one pixel around it first, so that a segment with far
        // away ends costs no more than one across the canvas.
        double t0 = 0, t1 = 1;
        const double dxd = double(x1) - x0, dyd = double(y1) - y0;
        // Each pair (p, q) is one side of the widened buffer, and the segment is inside where p *
        // t <= q. From (-100, 5) to (100, 5) on a canvas 50 wide, the left side gives t0 = 0.495
        // and the right side t1 = 0.75, so x runs from -1 to 50.
        const double p[4] = {-dxd, dxd, -dyd, dyd};
        const double q[4] = {double(x0) + 1, double(width) - x0, double(y0) + 1, double(height) - y0};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                // The segment is parallel to this side: it lies wholly outside, or the side does
                // not limit it.
                if (q[i] < 0) return;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
        }
        if (t0 > t1) return;
        const bool endCut = t1 < 1;
        const long long sx0 = std::llround(x0 + t0 * dxd), sy0 = std::llround(y0 + t0 * dyd);
        const long long ex = endCut ? std::llround(x0 + t1 * dxd) : x1, ey = endCut ? std::llround(y0 + t1 * dyd) : y1;
        // Bresenham's line algorithm, with dy kept negative so that one error term serves both
        // axes.
        const long long dx = std::llabs(ex - sx0), dy = -std::llabs(ey - sy0);
        const int sx = sx0 < ex ? 1 : -1, sy = sy0 < ey ? 1 : -1;
        long long err = dx + dy, x = sx0, y = sy0;
        // The end point itself is left out unless the cut moved it off the segment's real end.
        const long long steps = std::max(dx, -dy) + (endCut ? 1 : 0);
        for (long long i = 0; i < steps; ++i) {
            plot(x, y);
            const long long e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
        return;
    }
    const double half = pen.width / 2.0;
    const double ax = x0, ay = y0, bx = x1, by = y1;
    const double vx = bx - ax, vy = by - ay;
    const double lengthSquared = vx * vx + vy * vy;
    // The box around the segment, grown by half the pen, is cut to the buffer. A segment wholly
    // outside gives an empty range and the loops do not run.
    const int left = int(std::max(0.0, std::floor(std::min(ax, bx) - half)));
    const int right = int(std::min(double(width - 1), std::ceil(std::max(ax, bx) + half)));
    const int top = int(std::max(0.0, std::floor(std::min(ay, by) - half)));
    const int bottom = int(std::min(double(height - 1), std::ceil(std::max(ay, by) + half)));
    for (int py = top; py <= bottom; ++py) {
        for (int px = left; px <= right; ++px) {
            // t is the place on the segment nearest to the pixel, clamped to its ends, which makes
            // the ends round. A zero-length segment uses t = 0 and becomes a dot.
            double t = lengthSquared > 0 ? ((px - ax) * vx + (py - ay) * vy) / lengthSquared : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
            if (dx * dx + dy * dy <= half * half) {
                plot(px, py);
            }
        }
    }
}

// Adds no ink, since lineTo() has already drawn it; this only brings the RGBA bytes up to date.
void CanvasRenderingContext2DImpl::stroke() {
    if (hasBuffer()) {
        updateData();
    }
}

// Only the pen is kept: colours, font, alignment and the line width set for the next beginPath()
// are not part of the saved state.
void CanvasRenderingContext2DImpl::saveContext() {
    savedPen = pen;
    hasSavedState = true;
}

void CanvasRenderingContext2DImpl::restoreContext() {
    if (!hasSavedState) {
        SE_LOG_DEBUG("CanvasRenderingContext2DImpl restore context failed.\n");
        return;
    }
    pen = savedPen;
    // A saved state serves one restore; another restore without a new save only logs.
    hasSavedState = false;
}

// The rectangle is not read: the whole canvas is made anew at its remembered size, dropping both
// the ink and the RGBA bytes.
void CanvasRenderingContext2DImpl::clearRect(float, float, float, float) {
    if (hasBuffer() && !imageData.isEmpty()) {
        recreateBuffer(bufferWidth, bufferHeight);
    }
}

void CanvasRenderingContext2DImpl::fillRect(float x, float y, float w, float h) {
    if (!hasBuffer() || imageData.isEmpty()) {
        return;
    }
    // Position and size are truncated separately, and right and bottom are exclusive: x = 1.9 with
    // w = 2.9 fills columns 1 and 2. A negative size fills nothing. The sums use long long to stay
    // clear of int overflow.
    const long long left = std::max(0LL, (long long)truncToInt(x));
    const long long top = std::max(0LL, (long long)truncToInt(y));
    const long long right = std::min((long long)width, (long long)truncToInt(x) + truncToInt(w));
    const long long bottom = std::min((long long)height, (long long)truncToInt(y) + truncToInt(h));
    const uint8_t rgba[4] = {uint8_t(fillColor.r * 255), uint8_t(fillColor.g * 255), uint8_t(fillColor.b * 255),
                             uint8_t(fillColor.a * 255)};
    unsigned char* bytes = imageData.getBytes();
    for (long long py = top; py < bottom; ++py) {
        for (long long px = left; px < right; ++px) {
            // Pixels are replaced, not blended. Coverage is untouched, so the next updateData()
            // lays earlier text and lines over this rectangle again.
            std::memcpy(bytes + (size_t(py) * size_t(width) + size_t(px)) * 4, rgba, 4);
        }
    }
}

CanvasFace* CanvasRenderingContext2DImpl::currentFace() {
    if (face) {
        return face.get();
    }
    // If the fallback cannot be opened, defaultFace stays null and the next call tries again, so
    // callers must expect null. The pointer stays owned by this object, and updateFont()
    // invalidates one taken from `face`.
    if (!defaultFace) {
        defaultFace = CanvasFace::open(fallbackFontPath(), kDefaultFontPixels);
    }
    return defaultFace.get();
}

Size CanvasRenderingContext2DImpl::measureText(const std::string& text) {
    CanvasFace* f = currentFace();
    if (text.empty() || f == nullptr) {
        textSize = Size(0, 0);
        return textSize;
    }
    long long advance = 0;
    for (char32_t cp : decodeUtf8(text)) {
        // Each advance is rounded by itself, just as drawText() moves its pen. Three glyphs of 7.5
        // pixels measure 24, where rounding the sum would give 23.
        advance += f->advance(cp);
    }
    textSize = Size(float(advance), float(f->ascender() - f->descender()));
    return textSize;
}

void CanvasRenderingContext2DImpl::updateFont(const std::string& family, float size, bool bold) {
    fontName = family;
    fontSize = truncToInt(size);
    std::string path;
    if (!fontName.empty()) {
        const auto& registered = getFontFilesByFamily();
        const auto found = registered.find(family);
        if (found != registered.end()) {
            path = found->second;
            const size_t slash = path.find_last_of('/');
            const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
            // The name becomes the file name without folder or extension: "fonts/Round.ttf" gives
            // "Round".
            fontName = file.substr(0, file.find_last_of('.'));
        } else {
            const size_t slash = fontName.find_last_of('/');
            if (slash != std::string::npos) {
                fontName = fontName.substr(slash + 1);
            }
        }
    }
    // Every canvas font is bold (the flag is not used); a size of 0 is the default size.
    (void)bold;
    // A face is made at most kMaxFontPixels high: a script's "99999px" would otherwise ask
    // FreeType for glyph bitmaps of gigabytes.
    const int pixels = fontSize > 0 ? std::min(fontSize, kMaxFontPixels) : kDefaultFontPixels;
    // The old face goes before the new one is opened. If that fails, currentFace() falls back to
    // the default face, while fontSize keeps the size asked for.
    face.reset();
    fontFilePath.clear();
    std::unique_ptr<CanvasFace> made = CanvasFace::open(path.empty() ? fallbackFontPath() : path, pixels);
    if (!made) {
        SE_LOG_ERROR("Failed to create custom font(font name: %s, font size: %f), use default font.\n",
                     fontName.c_str(), double(size));
        return;
    }
    face = std::move(made);
    fontFilePath = path;
}

void CanvasRenderingContext2DImpl::fillText(const std::string& text, float x, float y, float) {
    if (text.empty() || !hasBuffer()) {
        return;
    }
    rasterizeText(text, x, y);
    updateData();
}

void CanvasRenderingContext2DImpl::rasterizeText(const std::string& text, float x, float y) {
    if (text.empty() || !hasBuffer()) {
        return;
    }
    const Size box = measureText(text);
    CanvasFace* f = currentFace();
    if (f == nullptr) {
        return;
    }
    // Moves x from the anchor to the left edge of the box. For a text 60 wide at x = 100, centre
    // gives 70 and right gives 40.
    if (textAlign == 1) {
        x -= box.width / 2;
    } else if (textAlign == 2) {
        x -= box.width;
    }
    // Moves y to the text's baseline, and taking off the ascender then gives the top of the box.
    // With y = 10, font size 30 and ascender 28, top alignment gives 12; for bottom, y already is
    // the baseline.
    if (textBaseline == 0) {
        y += float(fontSize);
    } else if (textBaseline == 1) {
        y += float(fontSize) / 2;
    }
    y -= float(f->ascender());
    drawText(text, truncToInt(x), truncToInt(y), int(box.width), int(box.height));
}

// Glyphs are laid on the baseline `ascender` below the box's top and clipped to the box, white ink
// laid "over" what is there.
void CanvasRenderingContext2DImpl::drawText(const std::string& text, int left, int top, int boxWidth, int boxHeight) {
    CanvasFace* f = currentFace();
    const long long clipLeft = std::max(0LL, (long long)left);
    const long long clipTop = std::max(0LL, (long long)top);
    const long long clipRight = std::min((long long)width, (long long)left + boxWidth);
    const long long clipBottom = std::min((long long)height, (long long)top + boxHeight);
    if (clipLeft >= clipRight || clipTop >= clipBottom) {
        return;
    }
    long long penX = left;
    const long long baseline = (long long)top + f->ascender();
    for (char32_t cp : decodeUtf8(text)) {
        if (penX >= clipRight) {
            break;
        }
        FT_GlyphSlot slot = f->load(cp, true);
        if (slot == nullptr) {
            continue;
        }
        const FT_Bitmap& bitmap = slot->bitmap;
        const long long originX = penX + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline while rows count downwards, hence the
        // subtraction.
        const long long originY = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const long long py = originY + row;
            if (py < clipTop || py >= clipBottom) continue;
            // Rows are pitch bytes apart, which can differ from the bitmap's width.
            const unsigned char* src = bitmap.buffer + (long long)row * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const long long px = originX + col;
                if (px < clipLeft || px >= clipRight || src[col] == 0) continue;
                uint8_t& dst = coverage[size_t(py) * size_t(width) + size_t(px)];
                // Ink builds up without passing 255: 128 over 128 gives 128 + 127 * 128 / 255 =
                // 191.
                dst = uint8_t(dst + (255 - dst) * src[col] / 255);
            }
        }
        penX += (slot->advance.x + 32) >> 6;
    }
}

void CanvasRenderingContext2DImpl::updateData() {
    if (imageData.isEmpty() || coverage.empty()) {
        return;
    }
    unsigned char* out = imageData.getBytes();
    const size_t pixels = coverage.size();
    const float r = fillColor.r, g = fillColor.g, b = fillColor.b, a = fillColor.a;
    const uint8_t plain[3] = {uint8_t(r * 255), uint8_t(g * 255), uint8_t(b * 255)};
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t c = coverage[i];
        // Pixels without ink keep their RGBA bytes, which is what preserves the areas painted by
        // fillRect().
        if (c == 0) {
            continue;
        }
        unsigned char* p = out + i * 4;
        if (premultiply) {
            // Colour and alpha are both scaled by coverage and fill alpha: coverage 128 with red 1
            // and alpha 0.5 stores 64 in both red and alpha.
            p[0] = uint8_t(c * r * a);
            p[1] = uint8_t(c * g * a);
            p[2] = uint8_t(c * b * a);
            p[3] = uint8_t(c * a);
        } else {
            p[0] = plain[0];
            p[1] = plain[1];
            p[2] = plain[2];
            p[3] = c;
        }
    }
}

}  // namespace korrin
