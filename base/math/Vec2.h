// korrin::Vec2: two float32 components, used for points, directions and
// sizes in the 2D code (renderer, text layout, canvas, particles).
//
// Threading: plain value type; safe on any thread. Vec2::ZERO is immutable.
#pragma once

#include "base/math/MathBase.h"

namespace korrin {

struct Vec2 {
    float x;
    float y;

    constexpr Vec2() : x(0.0f), y(0.0f) {}
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}
    explicit Vec2(const float* array) : x(array[0]), y(array[1]) {}
    // The vector from `from` to `to`.
    Vec2(const Vec2& from, const Vec2& to) : x(to.x - from.x), y(to.y - from.y) {}
    Vec2(const Vec2& copy) = default;
    Vec2& operator=(const Vec2& other) = default;

    static const Vec2 ZERO;

    bool isZero() const { return x == 0.0f && y == 0.0f; }
    bool isOne() const { return x == 1.0f && y == 1.0f; }

    // Unsigned angle between two vectors, 0 to pi (never exactly 0: see
    // MATH_ANGLE_OFFSET).
    static float angle(const Vec2& v1, const Vec2& v2);

    void add(const Vec2& v) { x += v.x; y += v.y; }
    static void add(const Vec2& v1, const Vec2& v2, Vec2* dst);
    void subtract(const Vec2& v) { x -= v.x; y -= v.y; }
    static void subtract(const Vec2& v1, const Vec2& v2, Vec2* dst);

    // Per component: first raised to min, then lowered to max.
    void clamp(const Vec2& min, const Vec2& max);
    static void clamp(const Vec2& v, const Vec2& min, const Vec2& max, Vec2* dst);

    float distance(const Vec2& v) const;
    float distanceSquared(const Vec2& v) const { float dx = v.x - x, dy = v.y - y; return dx * dx + dy * dy; }
    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    static float dot(const Vec2& v1, const Vec2& v2) { return v1.x * v2.x + v1.y * v2.y; }
    float length() const;
    float lengthSquared() const { return x * x + y * y; }

    void negate() { x = -x; y = -y; }
    // Unchanged when the squared length is exactly 1 or the length is below
    // MATH_ZERO_LENGTH (a zero vector stays zero).
    void normalize();
    Vec2 getNormalized() const { Vec2 v(*this); v.normalize(); return v; }

    void scale(float scalar) { x *= scalar; y *= scalar; }
    void scale(const Vec2& s) { x *= s.x; y *= s.y; }

    // Rotates this about `point` by `angle` radians, counter-clockwise.
    void rotate(const Vec2& point, float angle);

    void set(float xx, float yy) { x = xx; y = yy; }
    void set(const float* array) { x = array[0]; y = array[1]; }
    void set(const Vec2& v) { x = v.x; y = v.y; }
    void set(const Vec2& from, const Vec2& to) { x = to.x - from.x; y = to.y - from.y; }
    void setZero() { x = y = 0.0f; }

    // this += (target - this) * elapsedTime / (elapsedTime + responseTime),
    // only when elapsedTime > 0.
    void smooth(const Vec2& target, float elapsedTime, float responseTime);

    // |dx| < FLT_EPSILON and |dy| < FLT_EPSILON.
    bool equals(const Vec2& target) const;
    // Inclusive: x - variance <= b.x <= x + variance, same for y.
    bool fuzzyEquals(const Vec2& target, float variance) const;

    // Angle of this vector from the x axis, atan2(y, x).
    float getAngle() const;
    // Signed angle from this to `other` (0 when below FLT_EPSILON).
    float getAngle(const Vec2& other) const;
    // z of the 3D cross product.
    float cross(const Vec2& other) const { return x * other.y - y * other.x; }
    Vec2 getPerp() const { return Vec2(-y, x); }
    Vec2 getRPerp() const { return Vec2(y, -x); }
    Vec2 getMidpoint(const Vec2& other) const { return Vec2((x + other.x) * 0.5f, (y + other.y) * 0.5f); }
    Vec2 lerp(const Vec2& other, float alpha) const { return *this * (1.0f - alpha) + other * alpha; }
    // pivot + (this - pivot) rotated by angle.
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;
    // (cos a, sin a).
    static Vec2 forAngle(float a);

    // (D.y - C.y)(B.x - A.x) - (D.x - C.x)(B.y - A.y).
    static float crossProduct2Vector(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);

    // Lines A-B and C-D. False when either is undefined (its two points are
    // equal) or they are parallel; else S and T (where not null) give the
    // hit as A + S(B - A) = C + T(D - C).
    static bool isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                float* S = nullptr, float* T = nullptr);
    static bool isLineOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    static bool isLineParallel(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // Scalar ranges [A, B] and [C, D]; S/E receive the overlap where not null.
    static bool isOneDimensionSegmentOverlap(float A, float B, float C, float D, float* S, float* E);
    // Collinear overlapping segments; S and E receive the overlap where not null.
    static bool isSegmentOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                 Vec2* S = nullptr, Vec2* E = nullptr);
    static bool isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // The lines' intersection, or ZERO when they do not intersect.
    static Vec2 getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);

    Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    Vec2& operator+=(const Vec2& v) { add(v); return *this; }
    Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    Vec2& operator-=(const Vec2& v) { subtract(v); return *this; }
    Vec2 operator-() const { return Vec2(-x, -y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    Vec2& operator*=(float s) { scale(s); return *this; }
    Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator/=(float s) { x /= s; y /= s; return *this; }
    // Lexicographic, for ordered containers.
    bool operator<(const Vec2& v) const { return x == v.x ? y < v.y : x < v.x; }
    bool operator>(const Vec2& v) const { return x == v.x ? y > v.y : x > v.x; }
    bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vec2& v) const { return !(*this == v); }
};

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }

} // namespace korrin
