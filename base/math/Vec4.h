// korrin::Vec4: four float32 components, used for homogeneous points, the
// safe-area edges of the device services and packed colours.
//
// Threading: plain value type; safe on any thread.
#pragma once

#include <cstdint>

#include "base/math/MathBase.h"

namespace korrin {

struct Vec4 {
    float x;
    float y;
    float z;
    float w;

    constexpr Vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    explicit Vec4(const float* array) : x(array[0]), y(array[1]), z(array[2]), w(array[3]) {}
    // The vector from `from` to `to`.
    Vec4(const Vec4& from, const Vec4& to)
        : x(to.x - from.x), y(to.y - from.y), z(to.z - from.z), w(to.w - from.w) {}
    Vec4(const Vec4& copy) = default;
    Vec4& operator=(const Vec4& other) = default;

    static const Vec4 ZERO;
    static const Vec4 ONE;

    // x, y, z, w = bits 24-31, 16-23, 8-15, 0-7 of rgba, each divided by 255.
    static Vec4 fromColor(uint32_t rgba);

    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }
    bool isOne() const { return x == 1.0f && y == 1.0f && z == 1.0f && w == 1.0f; }

    // atan2(|d| + MATH_ANGLE_OFFSET, a . b) with d the vector part of the
    // quaternion-style product of a and b.
    static float angle(const Vec4& v1, const Vec4& v2);

    void add(const Vec4& v) { x += v.x; y += v.y; z += v.z; w += v.w; }
    static void add(const Vec4& v1, const Vec4& v2, Vec4* dst);
    void subtract(const Vec4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; }
    static void subtract(const Vec4& v1, const Vec4& v2, Vec4* dst);

    void clamp(const Vec4& min, const Vec4& max);
    static void clamp(const Vec4& v, const Vec4& min, const Vec4& max, Vec4* dst);

    float distance(const Vec4& v) const;
    float distanceSquared(const Vec4& v) const;
    float dot(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    static float dot(const Vec4& v1, const Vec4& v2)
    {
        return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z + v1.w * v2.w;
    }
    float length() const;
    float lengthSquared() const { return x * x + y * y + z * z + w * w; }

    void negate() { x = -x; y = -y; z = -z; w = -w; }
    // Unchanged when the squared length is exactly 1 or the length is below
    // MATH_ZERO_LENGTH.
    void normalize();
    Vec4 getNormalized() const { Vec4 v(*this); v.normalize(); return v; }

    void scale(float scalar) { x *= scalar; y *= scalar; z *= scalar; w *= scalar; }

    void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
    void set(const float* array) { x = array[0]; y = array[1]; z = array[2]; w = array[3]; }
    void set(const Vec4& v) { x = v.x; y = v.y; z = v.z; w = v.w; }
    void set(const Vec4& from, const Vec4& to)
    {
        x = to.x - from.x; y = to.y - from.y; z = to.z - from.z; w = to.w - from.w;
    }
    void setZero() { x = y = z = w = 0.0f; }

    Vec4 operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vec4& operator+=(const Vec4& v) { add(v); return *this; }
    Vec4 operator-(const Vec4& v) const { return Vec4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vec4& operator-=(const Vec4& v) { subtract(v); return *this; }
    Vec4 operator-() const { return Vec4(-x, -y, -z, -w); }
    Vec4 operator*(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
    Vec4& operator*=(float s) { scale(s); return *this; }
    Vec4 operator/(float s) const { return Vec4(x / s, y / s, z / s, w / s); }
    Vec4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    bool operator<(const Vec4& v) const
    {
        if (x != v.x) return x < v.x;
        if (y != v.y) return y < v.y;
        if (z != v.z) return z < v.z;
        return w < v.w;
    }
    bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vec4& v) const { return !(*this == v); }
};

inline Vec4 operator*(float s, const Vec4& v) { return v * s; }

} // namespace korrin
