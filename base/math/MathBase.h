// Scalar helpers and thresholds shared by the math value types (Vec2/3/4,
// Mat4, Quaternion, Size, Rect, colours).
//
// Design decisions:
// - Every math type is a plain float32 value structure: no virtual
//   operations, no heap memory, copyable with memcpy.
// - An operation comes as a member that changes the object and, where useful,
//   a static form writing to an output pointer; the output may alias an
//   input, so static forms read all inputs before writing.
// - Angles are radians unless a name says degrees.
//
// Threading: pure functions and immutable constants; safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace korrin {

// Below this a vector's length counts as zero: normalising leaves it alone.
constexpr float MATH_ZERO_LENGTH = 2.0e-37f;
// Added to the sine term of the angle functions so atan2 never sees (0, 0).
constexpr float MATH_ANGLE_OFFSET = 1.0e-37f;
// The "small" bound of the matrix and quaternion code.
constexpr float MATH_SMALL = 1.0e-6f;
// The bound below which slerpForSquad treats its inputs as parallel.
constexpr float MATH_SQUAD_SMALL = 1.0e-5f;

constexpr float MATH_PI = 3.14159265358979323846f;
constexpr float MATH_PIOVER2 = 1.57079632679489661923f;
constexpr float MATH_DEG_TO_RAD_FACTOR = 0.017453292f;
constexpr float MATH_RAD_TO_DEG_FACTOR = 57.29578f;

constexpr float degreesToRadians(float degrees) { return degrees * MATH_DEG_TO_RAD_FACTOR; }
constexpr float radiansToDegrees(float radians) { return radians * MATH_RAD_TO_DEG_FACTOR; }

// The normalising rule of the vectors and quaternions: false (leave the
// value as it is) when the squared length is exactly 1 or the length is
// below `bound`; otherwise *factor = 1 / length.
inline bool normalizingFactor(float squaredLength, float bound, float* factor)
{
    if (squaredLength == 1.0f)
        return false;
    const float length = std::sqrt(squaredLength);
    if (length < bound)
        return false;
    *factor = 1.0f / length;
    return true;
}

// Raised to min first, then lowered to max (so max wins when min > max).
inline float clampComponent(float value, float min, float max)
{
    if (value < min)
        value = min;
    if (value > max)
        value = max;
    return value;
}

// seed ^= value + 0x9E3779B9 + (seed << 6) + (seed >> 2), unsigned 32-bit.
inline void hashCombine(uint32_t& seed, uint32_t value)
{
    seed ^= value + 0x9E3779B9u + (seed << 6) + (seed >> 2);
}

inline float lerp(float from, float to, float alpha)
{
    return from * (1.0f - alpha) + to * alpha;
}

// Moves *x towards target; the step shrinks as responseTime grows. Nothing
// happens for elapsedTime <= 0.
inline void smooth(float* x, float target, float elapsedTime, float responseTime)
{
    if (elapsedTime > 0)
        *x += (target - *x) * elapsedTime / (elapsedTime + responseTime);
}

// As above with separate response times for rising and falling values.
inline void smooth(float* x, float target, float elapsedTime, float riseTime, float fallTime)
{
    if (elapsedTime > 0) {
        float delta = target - *x;
        *x += delta * elapsedTime / (elapsedTime + (delta > 0 ? riseTime : fallTime));
    }
}

} // namespace korrin
