// Shared by the math tests: conversions between the engine's math types and
// GLM (the independent reference), seeded random inputs and tolerance checks.
#pragma once

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>

#include "base/math/Math.h"

namespace korrin {

// Readable failure messages for the value types.
inline void PrintTo(const Vec2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
inline void PrintTo(const Vec3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
inline void PrintTo(const Vec4& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}
inline void PrintTo(const Quaternion& q, std::ostream* os)
{
    *os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}

namespace mathtest {

inline glm::mat4 toGlm(const Mat4& m)
{
    return glm::make_mat4(m.m); // both column-major
}

inline Mat4 fromGlm(const glm::mat4& m)
{
    // value_ptr exposes GLM's sixteen floats in column order, the layout that Mat4.m shares, so
    // neither direction transposes.
    return Mat4(glm::value_ptr(m));
}

inline glm::quat toGlm(const Quaternion& q)
{
    // GLM's constructor takes w first while Quaternion lists it last; passing the components in
    // storage order would silently build a different rotation.
    return glm::quat(q.w, q.x, q.y, q.z);
}

inline glm::vec3 toGlm(const Vec3& v) { return glm::vec3(v.x, v.y, v.z); }
inline glm::vec4 toGlm(const Vec4& v) { return glm::vec4(v.x, v.y, v.z, v.w); }

// Relative-or-absolute closeness: |a - b| <= tolerance * max(1, |b|).
inline ::testing::AssertionResult nearlyEqual(float a, float b, float tolerance)
{
    // The tolerance scales with the expected value b, not with a: at 1e-4, b = 200 allows a gap of
    // 0.02, while b = 0.001 still allows 1e-4 because of the floor of 1. A NaN on either side
    // makes the comparison false and so reports a failure.
    if (std::fabs(a - b) <= tolerance * std::fmax(1.0f, std::fabs(b)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}

inline ::testing::AssertionResult matricesNear(const Mat4& actual, const glm::mat4& expected, float tolerance)
{
    const float* e = glm::value_ptr(expected);
    // Stops at the first mismatch. Index i is column i / 4, row i % 4, so element 13 is column 3,
    // row 1.
    for (int i = 0; i < 16; ++i)
        if (!nearlyEqual(actual.m[i], e[i], tolerance))
            return ::testing::AssertionFailure() << "element " << i << ": " << actual.m[i] << " vs " << e[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult quatsNear(const Quaternion& actual, const glm::quat& expected, float tolerance,
                                            bool allowNegated = false)
{
    // q and -q describe the same rotation. With allowNegated, a negative dot product flips the
    // expected value: (0, 0, 0, 1) against (0, 0, 0, -1) gives -1, so both sides compare as (0, 0,
    // 0, 1).
    const float sign = (allowNegated && actual.w * expected.w + actual.x * expected.x + actual.y * expected.y +
                                                actual.z * expected.z <
                                            0)
                           ? -1.0f
                           : 1.0f;
    const float a[4] = {actual.x, actual.y, actual.z, actual.w};
    const float e[4] = {sign * expected.x, sign * expected.y, sign * expected.z, sign * expected.w};
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - e[i]) > tolerance)
            return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3]
                                                 << ") vs (" << e[0] << ", " << e[1] << ", " << e[2] << ", " << e[3]
                                                 << ")";
    return ::testing::AssertionSuccess();
}

inline bool bitwiseEqual(const Mat4& a, const Mat4& b)
{
    // Stricter than comparing floats: 0.0 and -0.0 differ here, while identical NaN patterns
    // match.
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

// The engine is the only state and each draw advances it, so adding or reordering calls in a test
// changes the inputs that follow.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine_); }

    Mat4 matrix(float range = 10.0f)
    {
        Mat4 m;
        // Elements are independent, so the matrix is usually not affine and its bottom row yields
        // a w other than 1.
        for (float& element : m.m)
            element = uniform(-range, range);
        return m;
    }

    Vec3 vec3(float range = 10.0f) { return Vec3(uniform(-range, range), uniform(-range, range), uniform(-range, range)); }

    Quaternion unitQuaternion()
    {
        Quaternion q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        q.normalize();
        return q;
    }

private:
    std::mt19937 engine_;
};

} // namespace mathtest
} // namespace korrin
