/*
 * Converts colours between byte and float types and compares them across types. The constructors
 * send channels through one of two helpers, and comparisons between bytes and floats convert one
 * operand first, so the type on the left decides whether the test runs in bytes or in floats. A
 * type without alpha equals one with alpha only when that alpha is full.
 */
#include "base/math/Color.h"

namespace korrin {

namespace {

// Times 255, truncated toward zero, low 8 bits kept: out-of-range values wrap.
// The detour through int64 keeps the truncation defined for any float a
// caller can reasonably pass; NaN and huge values map to 0.
uint8_t floatToByte(float component)
{
    const float scaled = component * 255.0f;
    // Written as a negated range test because NaN fails both comparisons and so ends up here too;
    // the bounds lie just inside the int64 range.
    if (!(scaled > -9.2e18f && scaled < 9.2e18f))
        return 0;
    // For example -0.5 scales to -127.5, truncates to -127 and keeps 129.
    return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)) & 0xFFu);
}

float byteToFloat(uint8_t component)
{
    return static_cast<float>(component) / 255.0f;
}

} // namespace

Color3B::Color3B(const Color4B& color) : r(color.r), g(color.g), b(color.b) {}

Color3B::Color3B(const Color4F& color)
    : r(floatToByte(color.r)), g(floatToByte(color.g)), b(floatToByte(color.b)) {}

bool Color3B::operator==(const Color3B& right) const
{
    return r == right.r && g == right.g && b == right.b;
}

bool Color3B::operator==(const Color4B& right) const
{
    return r == right.r && g == right.g && b == right.b && right.a == 255;
}

bool Color3B::operator==(const Color4F& right) const
{
    return right.a == 1.0f && Color4F(*this, 1.0f) == right;
}

Color4B::Color4B(const Color4F& color)
    : r(floatToByte(color.r)), g(floatToByte(color.g)), b(floatToByte(color.b)), a(floatToByte(color.a)) {}

bool Color4B::operator==(const Color4B& right) const
{
    return r == right.r && g == right.g && b == right.b && a == right.a;
}

bool Color4B::operator==(const Color3B& right) const
{
    return a == 255 && r == right.r && g == right.g && b == right.b;
}

bool Color4B::operator==(const Color4F& right) const
{
    // Compares in bytes: 0.5f becomes 127 and matches a channel of 127.
    return *this == Color4B(right);
}

Color4F::Color4F(const Color3B& color, float alpha)
    : r(byteToFloat(color.r)), g(byteToFloat(color.g)), b(byteToFloat(color.b)), a(alpha) {}

Color4F::Color4F(const Color4B& color)
    : r(byteToFloat(color.r)), g(byteToFloat(color.g)), b(byteToFloat(color.b)), a(byteToFloat(color.a)) {}

bool Color4F::operator==(const Color4F& right) const
{
    return r == right.r && g == right.g && b == right.b && a == right.a;
}

bool Color4F::operator==(const Color3B& right) const
{
    return a == 1.0f && Color3B(*this) == right;
}

bool Color4F::operator==(const Color4B& right) const
{
    // Compares in floats: a channel of 127 becomes about 0.498, so 0.5f does not match it.
    return *this == Color4F(right);
}

} // namespace korrin
