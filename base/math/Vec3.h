// korrin::Vec3: three float32 components, used for positions, directions,
// scales and Euler angles in the scene and effect code.
//
// Threading: plain value type; safe on any thread.
#pragma once

#include <cstdint>

#include "base/math/MathBase.h"

namespace korrin {

struct Mat4;
struct Quaternion;

struct Vec3 {
    float x;
    float y;
    float z;

    constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    explicit Vec3(const float* array) : x(array[0]), y(array[1]), z(array[2]) {}
    // The vector from `from` to `to`.
    Vec3(const Vec3& from, const Vec3& to) : x(to.x - from.x), y(to.y - from.y), z(to.z - from.z) {}
    Vec3(const Vec3& copy) = default;
    Vec3& operator=(const Vec3& other) = default;

    static const Vec3 ZERO;
    static const Vec3 ONE;
    static const Vec3 UNIT_X;
    static const Vec3 UNIT_Y;
    static const Vec3 UNIT_Z;

    // x, y, z = bits 16-23, 8-15, 0-7 of rgb, each divided by 255.
    static Vec3 fromColor(uint32_t rgb);

    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    bool isOne() const { return x == 1.0f && y == 1.0f && z == 1.0f; }

    // atan2(|a x b| + MATH_ANGLE_OFFSET, a . b): 0 to pi.
    static float angle(const Vec3& v1, const Vec3& v2);

    void add(const Vec3& v) { x += v.x; y += v.y; z += v.z; }
    void add(float xx, float yy, float zz) { x += xx; y += yy; z += zz; }
    static void add(const Vec3& v1, const Vec3& v2, Vec3* dst);
    void subtract(const Vec3& v) { x -= v.x; y -= v.y; z -= v.z; }
    static void subtract(const Vec3& v1, const Vec3& v2, Vec3* dst);
    // Component-wise products.
    void multiply(const Vec3& v) { x *= v.x; y *= v.y; z *= v.z; }
    static void multiply(const Vec3& v1, const Vec3& v2, Vec3* dst);

    void clamp(const Vec3& min, const Vec3& max);
    static void clamp(const Vec3& v, const Vec3& min, const Vec3& max, Vec3* dst);

    // this = this x v.
    void cross(const Vec3& v);
    static void cross(const Vec3& v1, const Vec3& v2, Vec3* dst);

    float distance(const Vec3& v) const;
    float distanceSquared(const Vec3& v) const;
    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    static float dot(const Vec3& v1, const Vec3& v2) { return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z; }
    float length() const;
    float lengthSquared() const { return x * x + y * y + z * z; }

    void negate() { x = -x; y = -y; z = -z; }
    // Unchanged when the squared length is exactly 1 or the length is below
    // MATH_ZERO_LENGTH.
    void normalize();
    Vec3 getNormalized() const { Vec3 v(*this); v.normalize(); return v; }

    void scale(float scalar) { x *= scalar; y *= scalar; z *= scalar; }

    void set(float xx, float yy, float zz) { x = xx; y = yy; z = zz; }
    void set(const float* array) { x = array[0]; y = array[1]; z = array[2]; }
    void set(const Vec3& v) { x = v.x; y = v.y; z = v.z; }
    void set(const Vec3& from, const Vec3& to) { x = to.x - from.x; y = to.y - from.y; z = to.z - from.z; }
    void setZero() { x = y = z = 0.0f; }

    // Only when elapsedTime > 0:
    // this += (target - this) * elapsedTime / (elapsedTime + responseTime).
    void smooth(const Vec3& target, float elapsedTime, float responseTime);

    // this = m * v, m nine float32 column-major.
    void transformMat3(const Vec3& v, const float* m);
    // this = (m * (v, 1)).xyz / w; a w of 0 divides by 1.
    void transformMat4(const Vec3& v, const Mat4& m);
    // Rotates this by the quaternion q.
    void transformQuat(const Quaternion& q);

    Vec3 lerp(const Vec3& target, float alpha) const { return *this * (1.0f - alpha) + target * alpha; }

    Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3& operator+=(const Vec3& v) { add(v); return *this; }
    Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3& operator-=(const Vec3& v) { subtract(v); return *this; }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3& operator*=(float s) { scale(s); return *this; }
    Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vec3& v) const { return !(*this == v); }
};

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }

} // namespace korrin
