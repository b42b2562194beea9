/*
 * Holds the out-of-line Vec3 arithmetic: constants, colour unpacking, angles, clamping, and
 * transforms by matrices and quaternions. The in-place clamp and cross forward to the static
 * versions, which finish reading their inputs before writing the result. Nothing here keeps state
 * between calls.
 */
#include "base/math/Vec3.h"

#include <cmath>

#include "base/math/Mat4.h"
#include "base/math/Quaternion.h"

namespace korrin {

const Vec3 Vec3::ZERO(0.0f, 0.0f, 0.0f);
const Vec3 Vec3::ONE(1.0f, 1.0f, 1.0f);
const Vec3 Vec3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vec3 Vec3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vec3 Vec3::UNIT_Z(0.0f, 0.0f, 1.0f);

Vec3 Vec3::fromColor(uint32_t rgb)
{
    return Vec3(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgb & 0xFF) / 255.0f);
}

// Cross length and dot product both grow with |v1||v2|, so the inputs need no normalising
// beforehand. For (1,0,0) and (0,1,0) the cross product is (0,0,1) and the dot 0, giving pi/2.
float Vec3::angle(const Vec3& v1, const Vec3& v2)
{
    float dx = v1.y * v2.z - v1.z * v2.y;
    float dy = v1.z * v2.x - v1.x * v2.z;
    float dz = v1.x * v2.y - v1.y * v2.x;
    return std::atan2(std::sqrt(dx * dx + dy * dy + dz * dz) + MATH_ANGLE_OFFSET, dot(v1, v2));
}

void Vec3::add(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    *dst = Vec3(v1.x + v2.x, v1.y + v2.y, v1.z + v2.z);
}

void Vec3::subtract(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    *dst = Vec3(v1.x - v2.x, v1.y - v2.y, v1.z - v2.z);
}

void Vec3::multiply(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    *dst = Vec3(v1.x * v2.x, v1.y * v2.y, v1.z * v2.z);
}

void Vec3::clamp(const Vec3& min, const Vec3& max)
{
    clamp(*this, min, max, this);
}

void Vec3::clamp(const Vec3& v, const Vec3& min, const Vec3& max, Vec3* dst)
{
    dst->set(clampComponent(v.x, min.x, max.x), clampComponent(v.y, min.y, max.y),
             clampComponent(v.z, min.z, max.z));
}

void Vec3::cross(const Vec3& v)
{
    cross(*this, v, this);
}

void Vec3::cross(const Vec3& v1, const Vec3& v2, Vec3* dst)
{
    *dst = Vec3(v1.y * v2.z - v1.z * v2.y, v1.z * v2.x - v1.x * v2.z, v1.x * v2.y - v1.y * v2.x);
}

float Vec3::distance(const Vec3& v) const
{
    return std::sqrt(distanceSquared(v));
}

float Vec3::distanceSquared(const Vec3& v) const
{
    float dx = v.x - x, dy = v.y - y, dz = v.z - z;
    return dx * dx + dy * dy + dz * dz;
}

float Vec3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void Vec3::normalize()
{
    // factor is read only when normalizingFactor returns true; otherwise the vector stays as it
    // is.
    float factor;
    if (normalizingFactor(lengthSquared(), MATH_ZERO_LENGTH, &factor))
        scale(factor);
}

void Vec3::smooth(const Vec3& target, float elapsedTime, float responseTime)
{
    // Elapsed 0.1 with response 0.3 closes 0.25 of the gap. The guard also avoids 0/0 when both
    // times are zero.
    if (elapsedTime > 0)
        *this += (target - *this) * (elapsedTime / (elapsedTime + responseTime));
}

void Vec3::transformMat3(const Vec3& v, const float* m)
{
    // Temporaries keep v intact until all three rows are done, so v may be this vector.
    float rx = m[0] * v.x + m[3] * v.y + m[6] * v.z;
    float ry = m[1] * v.x + m[4] * v.y + m[7] * v.z;
    float rz = m[2] * v.x + m[5] * v.y + m[8] * v.z;
    set(rx, ry, rz);
}

void Vec3::transformMat4(const Vec3& v, const Mat4& mat)
{
    const float* m = mat.m;
    // Bottom row of the column-major matrix; when it is 0, 0, 0, 1, w is 1 and the division
    // changes nothing.
    float w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
    if (w == 0.0f)
        w = 1.0f;
    float rx = (m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12]) / w;
    float ry = (m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13]) / w;
    float rz = (m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]) / w;
    set(rx, ry, rz);
}

// Computes q * (v, 0) * conjugate(q) without normalising q, so a non-unit q also scales the vector
// by its squared length.
void Vec3::transformQuat(const Quaternion& q)
{
    const float qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    const float ix = qw * x + qy * z - qz * y;
    const float iy = qw * y + qz * x - qx * z;
    const float iz = qw * z + qx * y - qy * x;
    const float iw = -qx * x - qy * y - qz * z;
    x = ix * qw - iw * qx - iy * qz + iz * qy;
    y = iy * qw - iw * qy - iz * qx + ix * qz;
    z = iz * qw - iw * qz - ix * qy + iy * qx;
}

} // namespace korrin
