/*
 * Reads a colour text by trying three forms in turn: parseCSSColor normalises the text, looks it
 * up in the keyword table, then goes by a leading '#' to parseHex or otherwise to parseFunctional.
 * The functional path splits the arguments and reads each as a byte, a fraction or a hue; for HSL,
 * hueToRgb and toByte then make the three channels. The inner readers rely on the normalisation,
 * since they compare lower-case names and count characters. Text of the wrong shape comes back as
 * the same value as "black", so a caller cannot tell the two apart. The only shared data is
 * constant.
 */
#include "text/CSSColorParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace korrin {
namespace {

constexpr CSSColor kOpaqueBlack{0, 0, 0, 1.0f};

// Compared with text that is already lower-cased and stripped of spaces, so a name with a capital
// or a space would never match. Spellings such as "gray" and "grey" each need a row of their own.
const std::vector<NamedCSSColor> kNamedColors = {
    {"transparent", 0, 0, 0, 0.0f},
    {"aliceblue", 240, 248, 255, 1.0f},
    {"antiquewhite", 250, 235, 215, 1.0f},
    {"aqua", 0, 255, 255, 1.0f},
    {"aquamarine", 127, 255, 212, 1.0f},
    {"azure", 240, 255, 255, 1.0f},
    {"beige", 245, 245, 220, 1.0f},
    {"bisque", 255, 228, 196, 1.0f},
    {"black", 0, 0, 0, 1.0f},
    {"blanchedalmond", 255, 235, 205, 1.0f},
    {"blue", 0, 0, 255, 1.0f},
    {"blueviolet", 138, 43, 226, 1.0f},
    {"brown", 165, 42, 42, 1.0f},
    {"burlywood", 222, 184, 135, 1.0f},
    {"cadetblue", 95, 158, 160, 1.0f},
    {"chartreuse", 127, 255, 0, 1.0f},
    {"chocolate", 210, 105, 30, 1.0f},
    {"coral", 255, 127, 80, 1.0f},
    {"cornflowerblue", 100, 149, 237, 1.0f},
    {"cornsilk", 255, 248, 220, 1.0f},
    {"crimson", 220, 20, 60, 1.0f},
    {"cyan", 0, 255, 255, 1.0f},
    {"darkblue", 0, 0, 139, 1.0f},
    {"darkcyan", 0, 139, 139, 1.0f},
    {"darkgoldenrod", 184, 134, 11, 1.0f},
    {"darkgray", 169, 169, 169, 1.0f},
    {"darkgreen", 0, 100, 0, 1.0f},
    {"darkgrey", 169, 169, 169, 1.0f},
    {"darkkhaki", 189, 183, 107, 1.0f},
    {"darkmagenta", 139, 0, 139, 1.0f},
    {"darkolivegreen", 85, 107, 47, 1.0f},
    {"darkorange", 255, 140, 0, 1.0f},
    {"darkorchid", 153, 50, 204, 1.0f},
    {"darkred", 139, 0, 0, 1.0f},
    {"darksalmon", 233, 150, 122, 1.0f},
    {"darkseagreen", 143, 188, 143, 1.0f},
    {"darkslateblue", 72, 61, 139, 1.0f},
    {"darkslategray", 47, 79, 79, 1.0f},
    {"darkslategrey", 47, 79, 79, 1.0f},
    {"darkturquoise", 0, 206, 209, 1.0f},
    {"darkviolet", 148, 0, 211, 1.0f},
    {"deeppink", 255, 20, 147, 1.0f},
    {"deepskyblue", 0, 191, 255, 1.0f},
    {"dimgray", 105, 105, 105, 1.0f},
    {"dimgrey", 105, 105, 105, 1.0f},
    {"dodgerblue", 30, 144, 255, 1.0f},
    {"firebrick", 178, 34, 34, 1.0f},
    {"floralwhite", 255, 250, 240, 1.0f},
    {"forestgreen", 34, 139, 34, 1.0f},
    {"fuchsia", 255, 0, 255, 1.0f},
    {"gainsboro", 220, 220, 220, 1.0f},
    {"ghostwhite", 248, 248, 255, 1.0f},
    {"gold", 255, 215, 0, 1.0f},
    {"goldenrod", 218, 165, 32, 1.0f},
    {"gray", 128, 128, 128, 1.0f},
    {"green", 0, 128, 0, 1.0f},
    {"greenyellow", 173, 255, 47, 1.0f},
    {"grey", 128, 128, 128, 1.0f},
    {"honeydew", 240, 255, 240, 1.0f},
    {"hotpink", 255, 105, 180, 1.0f},
    {"indianred", 205, 92, 92, 1.0f},
    {"indigo", 75, 0, 130, 1.0f},
    {"ivory", 255, 255, 240, 1.0f},
    {"khaki", 240, 230, 140, 1.0f},
    {"lavender", 230, 230, 250, 1.0f},
    {"lavenderblush", 255, 240, 245, 1.0f},
    {"lawngreen", 124, 252, 0, 1.0f},
    {"lemonchiffon", 255, 250, 205, 1.0f},
    {"lightblue", 173, 216, 230, 1.0f},
    {"lightcoral", 240, 128, 128, 1.0f},
    {"lightcyan", 224, 255, 255, 1.0f},
    {"lightgoldenrodyellow", 250, 250, 210, 1.0f},
    {"lightgray", 211, 211, 211, 1.0f},
    {"lightgreen", 144, 238, 144, 1.0f},
    {"lightgrey", 211, 211, 211, 1.0f},
    {"lightpink", 255, 182, 193, 1.0f},
    {"lightsalmon", 255, 160, 122, 1.0f},
    {"lightseagreen", 32, 178, 170, 1.0f},
    {"lightskyblue", 135, 206, 250, 1.0f},
    {"lightslategray", 119, 136, 153, 1.0f},
    {"lightslategrey", 119, 136, 153, 1.0f},
    {"lightsteelblue", 176, 196, 222, 1.0f},
    {"lightyellow", 255, 255, 224, 1.0f},
    {"lime", 0, 255, 0, 1.0f},
    {"limegreen", 50, 205, 50, 1.0f},
    {"linen", 250, 240, 230, 1.0f},
    {"magenta", 255, 0, 255, 1.0f},
    {"maroon", 128, 0, 0, 1.0f},
    {"mediumaquamarine", 102, 205, 170, 1.0f},
    {"mediumblue", 0, 0, 205, 1.0f},
    {"mediumorchid", 186, 85, 211, 1.0f},
    {"mediumpurple", 147, 112, 219, 1.0f},
    {"mediumseagreen", 60, 179, 113, 1.0f},
    {"mediumslateblue", 123, 104, 238, 1.0f},
    {"mediumspringgreen", 0, 250, 154, 1.0f},
    {"mediumturquoise", 72, 209, 204, 1.0f},
    {"mediumvioletred", 199, 21, 133, 1.0f},
    {"midnightblue", 25, 25, 112, 1.0f},
    {"mintcream", 245, 255, 250, 1.0f},
    {"mistyrose", 255, 228, 225, 1.0f},
    {"moccasin", 255, 228, 181, 1.0f},
    {"navajowhite", 255, 222, 173, 1.0f},
    {"navy", 0, 0, 128, 1.0f},
    {"oldlace", 253, 245, 230, 1.0f},
    {"olive", 128, 128, 0, 1.0f},
    {"olivedrab", 107, 142, 35, 1.0f},
    {"orange", 255, 165, 0, 1.0f},
    {"orangered", 255, 69, 0, 1.0f},
    {"orchid", 218, 112, 214, 1.0f},
    {"palegoldenrod", 238, 232, 170, 1.0f},
    {"palegreen", 152, 251, 152, 1.0f},
    {"paleturquoise", 175, 238, 238, 1.0f},
    {"palevioletred", 219, 112, 147, 1.0f},
    {"papayawhip", 255, 239, 213, 1.0f},
    {"peachpuff", 255, 218, 185, 1.0f},
    {"peru", 205, 133, 63, 1.0f},
    {"pink", 255, 192, 203, 1.0f},
    {"plum", 221, 160, 221, 1.0f},
    {"powderblue", 176, 224, 230, 1.0f},
    {"purple", 128, 0, 128, 1.0f},
    {"red", 255, 0, 0, 1.0f},
    {"rosybrown", 188, 143, 143, 1.0f},
    {"royalblue", 65, 105, 225, 1.0f},
    {"saddlebrown", 139, 69, 19, 1.0f},
    {"salmon", 250, 128, 114, 1.0f},
    {"sandybrown", 244, 164, 96, 1.0f},
    {"seagreen", 46, 139, 87, 1.0f},
    {"seashell", 255, 245, 238, 1.0f},
    {"sienna", 160, 82, 45, 1.0f},
    {"silver", 192, 192, 192, 1.0f},
    {"skyblue", 135, 206, 235, 1.0f},
    {"slateblue", 106, 90, 205, 1.0f},
    {"slategray", 112, 128, 144, 1.0f},
    {"slategrey", 112, 128, 144, 1.0f},
    {"snow", 255, 250, 250, 1.0f},
    {"springgreen", 0, 255, 127, 1.0f},
    {"steelblue", 70, 130, 180, 1.0f},
    {"tan", 210, 180, 140, 1.0f},
    {"teal", 0, 128, 128, 1.0f},
    {"thistle", 216, 191, 216, 1.0f},
    {"tomato", 255, 99, 71, 1.0f},
    {"turquoise", 64, 224, 208, 1.0f},
    {"violet", 238, 130, 238, 1.0f},
    {"wheat", 245, 222, 179, 1.0f},
    {"white", 255, 255, 255, 1.0f},
    {"whitesmoke", 245, 245, 245, 1.0f},
    {"yellow", 255, 255, 0, 1.0f},
    {"yellowgreen", 154, 205, 50, 1.0f},
};

// Rounded and held within 0..255; NaN (from "nan%") gives 0.
uint8_t toByte(float x) {
    // roundf takes halves away from zero, so 127.5 becomes 128.
    const float rounded = std::roundf(x);
    // The test is false for NaN and for negatives, and min caps the rest, so the cast only sees
    // values that fit; converting an out-of-range float to an integer is undefined.
    return rounded > 0.0f ? static_cast<uint8_t>(std::min(rounded, 255.0f)) : 0;
}

// The empty test must come first, as back() on an empty string is undefined.
bool endsWithPercent(const std::string& text) { return !text.empty() && text.back() == '%'; }

// Expects the '#' still in place: the lengths 4 and 7 below count it along with the 3 or 6 digits.
CSSColor parseHex(const std::string& css) {
    const std::string digits = css.substr(1);
    // strtoll gives 0 when no digit can be read, so "#xyz" comes out as black through the normal
    // path.
    const long long v = std::strtoll(digits.c_str(), nullptr, 16);
    if (css.size() == 4) {
        // Three characters cannot exceed 0xFFF, but strtoll also takes a sign: "#-12" has the
        // right length and reads as -0x12, which is turned away here.
        if (v < 0 || v > 0xFFF) {
            return kOpaqueBlack;
        }
        // Multiplying by 17 doubles a hex digit, 0xA becoming 0xAA (170), so "#f80" gives 255,
        // 136, 0, the same as "#ff8800".
        return {static_cast<uint8_t>(((v >> 8) & 0xF) * 17), static_cast<uint8_t>(((v >> 4) & 0xF) * 17),
                static_cast<uint8_t>((v & 0xF) * 17), 1.0f};
    }
    if (css.size() == 7) {
        if (v < 0 || v > 0xFFFFFF) {
            return kOpaqueBlack;
        }
        // The top byte needs no mask because v is at most 0xFFFFFF by now. "#ff8000" gives 255,
        // 128, 0.
        return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>((v >> 8) & 0xFF), static_cast<uint8_t>(v & 0xFF),
                1.0f};
    }
    // Any other length ends here, including the four-digit and eight-digit forms that carry an
    // alpha.
    return kOpaqueBlack;
}

// Turns degrees into a fraction of a full turn between 0 and 1: "480" gives 1.333 and then 0.333,
// "-120" gives -0.333 and then 0.667.
float parseHue(const std::string& text) {
    float h = std::strtof(text.c_str(), nullptr) / 360.0f;
    // "inf", "nan" and numbers too large for a float, such as "1e99", stop here; fmod would make
    // NaN of an infinity and carry it into the channels.
    if (!std::isfinite(h)) {
        return 0.0f;
    }
    // fmod first so that a huge hue does not loop for ever; the loops then settle the sign.
    h = std::fmod(h, 1.0f);
    while (h < 0) h += 1;
    while (h > 1) h -= 1;
    return h;
}

CSSColor parseFunctional(const std::string& css) {
    const size_t open = css.find('(');
    const size_t close = css.find(')');
    // The first ')' has to be the last character, which rejects trailing text and nested brackets.
    // It also puts '(' before ')', so the length computed for substr below cannot wrap round.
    if (open == std::string::npos || close == std::string::npos || close != css.size() - 1) {
        return kOpaqueBlack;
    }
    const std::string name = css.substr(0, open);
    const std::vector<std::string> parts = splitByComma(css.substr(open + 1, close - open - 1));
    const bool withAlpha = name == "rgba" || name == "hsla";
    const bool known = name == "rgb" || name == "rgba" || name == "hsl" || name == "hsla";
    // The count must fit the name exactly: "rgb(1,2,3,4)" and "rgba(1,2,3)" are both black. The
    // indexing of parts below depends on this check.
    if (!known || parts.size() != (withAlpha ? 4u : 3u)) {
        return kOpaqueBlack;
    }
    CSSColor color;
    color.a = withAlpha ? std::clamp(parseAlphaOrPercent(parts[3]), 0.0f, 1.0f) : 1.0f;
    // Only four names get this far, so the first letter is enough to tell rgb from hsl.
    if (name[0] == 'r') {
        color.r = parseColorByte(parts[0]);
        color.g = parseColorByte(parts[1]);
        color.b = parseColorByte(parts[2]);
        return color;
    }
    const float h = parseHue(parts[0]);
    const float s = parseAlphaOrPercent(parts[1]);
    const float l = parseAlphaOrPercent(parts[2]);
    // m2 is the highest channel value and m1 the lowest, placed so that their mean is l. With l =
    // 0.25 and s = 0.5, m2 is 0.375 and m1 is 0.125; with s = 0 both equal l, a grey.
    const float m2 = l <= 0.5f ? l * (s + 1) : l + s - l * s;
    const float m1 = l * 2 - m2;
    // The three channels sample one curve a third of a turn apart. For "hsl(120,100%,50%)" m1 is
    // 0, m2 is 1 and h is 0.333: red samples near 0.667 and gives 0, green gives 255, blue samples
    // near 0 and gives 0.
    color.r = toByte(255 * hueToRgb(m1, m2, h + 0.33333334f));
    color.g = toByte(255 * hueToRgb(m1, m2, h));
    color.b = toByte(255 * hueToRgb(m1, m2, h - 0.33333334f));
    return color;
}

}  // namespace

// The reference is to the table itself, not to a copy.
const std::vector<NamedCSSColor>& namedCSSColors() { return kNamedColors; }

std::vector<std::string> splitByComma(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    // getline keeps empty pieces between commas but yields none after a final comma: "1,,2" gives
    // three parts, "1,2," gives two, and an empty text gives none.
    while (std::getline(stream, part, ',')) {
        parts.push_back(part);
    }
    return parts;
}

uint8_t parseColorByte(const std::string& text) {
    if (endsWithPercent(text)) {
        return toByte(std::strtof(text.c_str(), nullptr) / 100.0f * 255.0f);
    }
    // Clamped while still wide, since a direct cast would wrap "300" to 44. Negatives and text
    // without digits give 0, and numbers beyond long long saturate in strtoll before the clamp.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<uint8_t>(std::clamp(v, 0LL, 255LL));
}

// strtof stops at the '%', so the last character alone decides the division: "50%" gives 0.5,
// while "50" is clamped to 1.
float parseAlphaOrPercent(const std::string& text) {
    float v = std::strtof(text.c_str(), nullptr);
    if (endsWithPercent(text)) {
        v /= 100.0f;
    }
    // NaN (from "nan") is no fraction at all: it reads as 0.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// Wraps h once only, so it must lie between -1 and 2; parseFunctional stays within that by
// shifting a 0..1 hue by a third. The curve climbs from m1 to m2 over the first sixth, holds m2 to
// one half, falls back by two thirds and then stays at m1.
float hueToRgb(float m1, float m2, float h) {
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    // Each test relies on the ones before it having failed, so their order matters. With m1 = 0,
    // m2 = 1 and h = 1/12 this slope gives 0.5.
    if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
    if (h * 2 < 1) return m2;
    if (h * 3 < 2) return m1 + (m2 - m1) * (0.6666667f - h) * 6;
    return m1;
}

CSSColor parseCSSColor(const std::string& css) {
    std::string text;
    text.reserve(css.size());
    for (char c : css) {
        // Spaces inside the text go too, so "dark blue" matches "darkblue" and "rgb(1, 2, 3)"
        // splits into clean numbers.
        if (c != ' ') {
            // tolower is undefined for negative values other than EOF, which bytes above 0x7F are
            // where char is signed; hence the cast to unsigned char.
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    for (const NamedCSSColor& named : kNamedColors) {
        if (text == named.name) {
            return {named.r, named.g, named.b, named.a};
        }
    }
    if (!text.empty() && text[0] == '#') {
        return parseHex(text);
    }
    // Also takes empty text and unknown words; without a '(' they become opaque black.
    return parseFunctional(text);
}

}  // namespace korrin
