// The CSS colour texts that scripts assign to a 2D canvas's fillStyle and strokeStyle, read into
// three colour bytes and an alpha. Accepted: the 147 colour keywords of CSS Color Level 3 and
// "transparent", "#rgb", "#rrggbb", rgb(), rgba(), hsl() and hsla(). Anything else reads as opaque
// black; nothing is reported.
//
// Design decisions:
// - Spaces (0x20 only) are dropped and letters lower-cased before reading, so "Red", " red " and
//   "RED" are one colour; other white space makes the text unreadable.
// - Numbers are read the C way (strtoll, strtof): a number stops at its first foreign character,
//   so "#12g" reads as 0x12 and "12.7" as a colour byte reads 12.
// - Alpha and the HSL saturation and lightness without '%' are fractions clamped to [0, 1].
//
// Threading: any thread; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korrin {

struct CSSColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    float a = 1.0f;
};

CSSColor parseCSSColor(const std::string& css);

// The parts of the colour grammar, exposed for their tests.
uint8_t parseColorByte(const std::string& text);      // "12", "300" (255), "50%" (128)
float parseAlphaOrPercent(const std::string& text);   // "0.5", "50%", clamped to [0, 1]
float hueToRgb(float m1, float m2, float h);          // one channel of CSS Level 3's HSL conversion
std::vector<std::string> splitByComma(const std::string& text);

// The keyword table: "transparent" first, then the Level 3 keywords in alphabetical order.
struct NamedCSSColor {
    const char* name;
    uint8_t r, g, b;
    float a;
};
const std::vector<NamedCSSColor>& namedCSSColors();

}  // namespace korrin
