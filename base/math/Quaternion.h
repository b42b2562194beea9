// korrin::Quaternion: the rotation type, (x, y, z) the vector part and w the
// scalar part. A default quaternion is the identity (0, 0, 0, 1).
//
// slerp is a fast approximation without trigonometry or division that also
// pulls slightly non-unit inputs back towards unit length; slerpForSquad is
// the exact trigonometric form that squad uses.
//
// Threading: plain value type; safe on any thread. identity() and zero()
// return constants created on first use (thread-safe static locals).
#pragma once

#include "base/math/Vec3.h"

namespace korrin {

struct Mat4;

struct Quaternion {
    float x;
    float y;
    float z;
    float w;

    constexpr Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    explicit Quaternion(const float* array);
    // The rotation part of m (identity when m has a zero-scale axis).
    explicit Quaternion(const Mat4& m);
    Quaternion(const Vec3& axis, float angle);
    Quaternion(const Quaternion& copy) = default;
    Quaternion& operator=(const Quaternion& other) = default;

    static const Quaternion& identity();
    static const Quaternion& zero();

    bool isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }

    static void createFromRotationMatrix(const Mat4& m, Quaternion* dst);
    // dst = (normalised axis * sin(angle / 2), cos(angle / 2)).
    static void createFromAxisAngle(const Vec3& axis, float angle, Quaternion* dst);

    void conjugate() { x = -x; y = -y; z = -z; }
    Quaternion getConjugated() const { return Quaternion(-x, -y, -z, w); }

    // False, leaving the quaternion unchanged, when its squared length is
    // below MATH_SMALL.
    bool inverse();
    Quaternion getInversed() const { Quaternion q(*this); q.inverse(); return q; }

    // this = this * q (Hamilton product).
    void multiply(const Quaternion& q) { multiply(*this, q, this); }
    static void multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst);

    // Unchanged when the squared length is exactly 1 or the length is below
    // MATH_SMALL.
    void normalize();
    Quaternion getNormalized() const { Quaternion q(*this); q.normalize(); return q; }

    void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
    void set(const float* array);
    void set(const Mat4& m);
    void set(const Vec3& axis, float angle);
    void set(const Quaternion& q) { *this = q; }
    void setIdentity() { x = y = z = 0.0f; w = 1.0f; }

    // The rotation angle in radians; *axis receives the normalised axis.
    float toAxisAngle(Vec3* axis) const;

    // t == 0 gives q1, t == 1 gives q2, else (1 - t) q1 + t q2, unnormalised.
    static void lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    static void slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    static void slerpForSquad(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    static void squad(const Quaternion& q1, const Quaternion& q2, const Quaternion& s1,
                      const Quaternion& s2, float t, Quaternion* dst);

    // (bank, heading, attitude) in degrees.
    void toEuler(Vec3* out) const { toEuler(out, false); }
    void toEuler(Vec3* out, bool outerZ) const;

    Quaternion operator*(const Quaternion& q) const { Quaternion r; multiply(*this, q, &r); return r; }
    Quaternion& operator*=(const Quaternion& q) { multiply(q); return *this; }
    // v rotated by this quaternion.
    Vec3 operator*(const Vec3& v) const;
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }
};

} // namespace korrin
