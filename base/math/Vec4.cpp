/*
 * Implements the longer Vec4 operations, treating w like the other components in sums, clamping
 * and length; in-place clamp forwards to the static one, whose arguments are evaluated before dst
 * is written, so dst may be an input.
 */
#include "base/math/Vec4.h"

#include <cmath>

namespace korrin {

const Vec4 Vec4::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Vec4 Vec4::ONE(1.0f, 1.0f, 1.0f, 1.0f);

Vec4 Vec4::fromColor(uint32_t rgba)
{
    // The top byte goes to x and the lowest to w: 0xFF000080 gives (1, 0, 0, 128/255).
    return Vec4(static_cast<float>((rgba >> 24) & 0xFF) / 255.0f,
                static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
                static_cast<float>((rgba >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgba & 0xFF) / 255.0f);
}

// d is the vector part of conjugate(a) * b and dot(a, b) its scalar part, with w as the scalar.
// Equal inputs give d = 0, leaving only the offset as the first atan2 argument.
float Vec4::angle(const Vec4& a, const Vec4& b)
{
    float dx = a.w * b.x - a.x * b.w - a.y * b.z + a.z * b.y;
    float dy = a.w * b.y - a.y * b.w - a.z * b.x + a.x * b.z;
    float dz = a.w * b.z - a.z * b.w - a.x * b.y + a.y * b.x;
    return std::atan2(std::sqrt(dx * dx + dy * dy + dz * dz) + MATH_ANGLE_OFFSET, dot(a, b));
}

void Vec4::add(const Vec4& v1, const Vec4& v2, Vec4* dst)
{
    *dst = Vec4(v1.x + v2.x, v1.y + v2.y, v1.z + v2.z, v1.w + v2.w);
}

void Vec4::subtract(const Vec4& v1, const Vec4& v2, Vec4* dst)
{
    *dst = Vec4(v1.x - v2.x, v1.y - v2.y, v1.z - v2.z, v1.w - v2.w);
}

void Vec4::clamp(const Vec4& min, const Vec4& max)
{
    clamp(*this, min, max, this);
}

void Vec4::clamp(const Vec4& v, const Vec4& min, const Vec4& max, Vec4* dst)
{
    dst->set(clampComponent(v.x, min.x, max.x), clampComponent(v.y, min.y, max.y),
             clampComponent(v.z, min.z, max.z), clampComponent(v.w, min.w, max.w));
}

float Vec4::distance(const Vec4& v) const
{
    return std::sqrt(distanceSquared(v));
}

float Vec4::distanceSquared(const Vec4& v) const
{
    float dx = v.x - x, dy = v.y - y, dz = v.z - z, dw = v.w - w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

float Vec4::length() const
{
    return std::sqrt(lengthSquared());
}

void Vec4::normalize()
{
    float factor;
    if (normalizingFactor(lengthSquared(), MATH_ZERO_LENGTH, &factor))
        scale(factor);
}

} // namespace korrin
