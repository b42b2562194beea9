// The two memory blocks a label shares with its script: the 12-byte config
// block ("_cfg") and the 60-byte layout block ("_layout"). The script writes
// them through DataViews at the offsets it reads from "_cfgFields" and
// "_layoutFields"; native code maps them with these structs. Both are
// little-endian, which is also this machine's order.
//
// Design decisions:
// - Every field's offset is fixed by a static_assert: the scripts' view and
//   ours cannot drift apart silently.
// - Booleans are one byte and mean "non-zero", whatever byte the script wrote
//   (read them through `flag`, never as C++ bool).
// - Float sizes become whole pixels only through `wholePixels`: a script may
//   write NaN or Infinity, which a plain int conversion does not define.
//
// Threading: main thread only (the scripts write them on the same thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/math/Color.h"

namespace korrin {

struct LabelRenderConfig {
    int32_t updateFlags;
    float fontSize;
    float fontSizeRetina;
};

// Update bits of LabelRenderConfig::updateFlags.
constexpr int32_t LABEL_UPDATE_CONTENT = 0x1;
constexpr int32_t LABEL_UPDATE_FONT = 0x2;
constexpr int32_t LABEL_UPDATE_EFFECT = 0x4;

struct LabelLayoutInfo {
    float lineHeight;
    float outlineSize;
    float spaceX;
    float width;
    float height;
    float anchorX;
    float anchorY;
    float shadowX;
    float shadowY;
    int32_t shadowBlur;
    Color4B shadowColor;
    Color4B color;
    Color4B outlineColor;
    uint8_t wrap;
    uint8_t bold;
    uint8_t italic;
    uint8_t underline;
    int8_t valign;
    int8_t halign;
    int8_t overflow;
    uint8_t reserved;
};

inline bool flag(uint8_t byte) { return byte != 0; }

// A size the script wrote (box width or height, font size) as whole pixels:
// truncated toward zero, NaN as 0, and past the int range its nearest end, so
// Infinity stays a box that no text fills.
int wholePixels(float value);

// Whether a label with this layout draws from a distance-field atlas.
inline bool usesDistanceField(const LabelLayoutInfo* info)
{
    return info && (info->outlineSize > 0 || flag(info->bold));
}

static_assert(sizeof(LabelRenderConfig) == 12, "config block is 12 bytes");
static_assert(offsetof(LabelRenderConfig, updateFlags) == 0, "updateFlags");
static_assert(offsetof(LabelRenderConfig, fontSize) == 4, "fontSize");
static_assert(offsetof(LabelRenderConfig, fontSizeRetina) == 8, "fontSizeRetina");

static_assert(sizeof(Color4B) == 4, "Color4B is four bytes r, g, b, a");
static_assert(sizeof(LabelLayoutInfo) == 60, "layout block is 60 bytes");
static_assert(offsetof(LabelLayoutInfo, lineHeight) == 0, "lineHeight");
static_assert(offsetof(LabelLayoutInfo, outlineSize) == 4, "outlineSize");
static_assert(offsetof(LabelLayoutInfo, spaceX) == 8, "spaceX");
static_assert(offsetof(LabelLayoutInfo, width) == 12, "width");
static_assert(offsetof(LabelLayoutInfo, height) == 16, "height");
static_assert(offsetof(LabelLayoutInfo, anchorX) == 20, "anchorX");
static_assert(offsetof(LabelLayoutInfo, anchorY) == 24, "anchorY");
static_assert(offsetof(LabelLayoutInfo, shadowX) == 28, "shadowX");
static_assert(offsetof(LabelLayoutInfo, shadowY) == 32, "shadowY");
static_assert(offsetof(LabelLayoutInfo, shadowBlur) == 36, "shadowBlur");
static_assert(offsetof(LabelLayoutInfo, shadowColor) == 40, "shadowColor");
static_assert(offsetof(LabelLayoutInfo, color) == 44, "color");
static_assert(offsetof(LabelLayoutInfo, outlineColor) == 48, "outlineColor");
static_assert(offsetof(LabelLayoutInfo, wrap) == 52, "wrap");
static_assert(offsetof(LabelLayoutInfo, bold) == 53, "bold");
static_assert(offsetof(LabelLayoutInfo, italic) == 54, "italic");
static_assert(offsetof(LabelLayoutInfo, underline) == 55, "underline");
static_assert(offsetof(LabelLayoutInfo, valign) == 56, "valign");
static_assert(offsetof(LabelLayoutInfo, halign) == 57, "halign");
static_assert(offsetof(LabelLayoutInfo, overflow) == 58, "overflow");

// Writes the initial values of both blocks (the layout block is zeroed first).
void initLabelBlocks(LabelRenderConfig* config, LabelLayoutInfo* info);

}  // namespace korrin
