// The colour value types: Color3B / Color4B (bytes) and Color3F / Color4F
// (float32, nominally 0 to 1).
//
// Float-to-byte conversions multiply by 255, truncate toward zero and keep
// the low 8 bits, so out-of-range floats wrap (1.5 -> 382 -> 126) rather than
// saturate. Byte-to-float conversions divide by 255.
//
// Threading: plain value types; safe on any thread.
#pragma once

#include <cstdint>

namespace korrin {

// Color3B names both types in its constructors and comparisons before they are defined. It takes
// them by reference only, so these declarations are enough; Color4B in turn reads Color3B's
// members inline and has to come after it.
struct Color4B;
struct Color4F;

struct Color3B {
    uint8_t r;
    uint8_t g;
    uint8_t b;

    constexpr Color3B() : r(0), g(0), b(0) {}
    constexpr Color3B(uint8_t rr, uint8_t gg, uint8_t bb) : r(rr), g(gg), b(bb) {}
    explicit Color3B(const Color4B& color); // alpha dropped
    // Alpha is dropped here as well, so a transparent colour gives the same three bytes as an
    // opaque one.
    explicit Color3B(const Color4F& color);

    bool operator==(const Color3B& right) const;
    // True only when the other colour's alpha is 255, since this type has none of its own to
    // compare.
    bool operator==(const Color4B& right) const;
    bool operator==(const Color4F& right) const;
    // The != forms negate the == that takes the same operand type, so they inherit its conversion
    // and its alpha rule.
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator!=(const Color4F& right) const { return !(*this == right); }
};

struct Color4B {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    // The default is transparent black, with alpha 0, not opaque black.
    constexpr Color4B() : r(0), g(0), b(0), a(0) {}
    constexpr Color4B(uint8_t rr, uint8_t gg, uint8_t bb, uint8_t aa) : r(rr), g(gg), b(bb), a(aa) {}
    // Three channels say nothing about opacity, so the caller has to supply the alpha.
    Color4B(const Color3B& color, uint8_t alpha) : r(color.r), g(color.g), b(color.b), a(alpha) {}
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B& right) const;
    bool operator==(const Color3B& right) const;
    bool operator==(const Color4F& right) const;
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4F& right) const { return !(*this == right); }
};

// Has no conversion to or from the other colour types here. Comparison is exact float equality, so
// a value with a NaN channel is unequal even to itself.
struct Color3F {
    float r;
    float g;
    float b;

    constexpr Color3F() : r(0.0f), g(0.0f), b(0.0f) {}
    constexpr Color3F(float rr, float gg, float bb) : r(rr), g(gg), b(bb) {}

    bool operator==(const Color3F& right) const { return r == right.r && g == right.g && b == right.b; }
    bool operator!=(const Color3F& right) const { return !(*this == right); }
};

struct Color4F {
    float r;
    float g;
    float b;
    float a;

    constexpr Color4F() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr Color4F(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}
    Color4F(const Color3B& color, float alpha);
    explicit Color4F(const Color4B& color);

    bool operator==(const Color4F& right) const;
    bool operator==(const Color3B& right) const;
    bool operator==(const Color4B& right) const;
    bool operator!=(const Color4F& right) const { return !(*this == right); }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4B& right) const { return !(*this == right); }
};

} // namespace korrin
