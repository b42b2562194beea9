/*
 * Provides plane vector arithmetic, rotation and angles, plus tests on lines and segments given by
 * point pairs AB and CD. The line tests all rest on one cross product of two point pairs, compared
 * with exactly zero, and reject a pair whose two points coincide. The segment tests build on them:
 * isSegmentIntersect limits the parameters found by isLineIntersect, and isSegmentOverlap first
 * requires a common line and then compares the ranges on each axis. Optional outputs are written
 * only on success.
 */
#include "base/math/Vec2.h"

#include <cfloat>
#include <cmath>

namespace korrin {

const Vec2 Vec2::ZERO(0.0f, 0.0f);

// Unsigned angle in [0, pi], since the cross product's sign is dropped: (1, 0) and (0, 1) give pi
// / 2 in either order. With a zero vector the offset alone decides, and the result is also pi / 2.
float Vec2::angle(const Vec2& v1, const Vec2& v2)
{
    float dz = v1.x * v2.y - v1.y * v2.x;
    return std::atan2(std::fabs(dz) + MATH_ANGLE_OFFSET, dot(v1, v2));
}

void Vec2::add(const Vec2& v1, const Vec2& v2, Vec2* dst)
{
    float rx = v1.x + v2.x, ry = v1.y + v2.y;
    dst->x = rx;
    dst->y = ry;
}

void Vec2::subtract(const Vec2& v1, const Vec2& v2, Vec2* dst)
{
    float rx = v1.x - v2.x, ry = v1.y - v2.y;
    dst->x = rx;
    dst->y = ry;
}

void Vec2::clamp(const Vec2& min, const Vec2& max)
{
    clamp(*this, min, max, this);
}

void Vec2::clamp(const Vec2& v, const Vec2& min, const Vec2& max, Vec2* dst)
{
    dst->set(clampComponent(v.x, min.x, max.x), clampComponent(v.y, min.y, max.y));
}

float Vec2::distance(const Vec2& v) const
{
    return std::sqrt(distanceSquared(v));
}

float Vec2::length() const
{
    return std::sqrt(x * x + y * y);
}

void Vec2::normalize()
{
    float factor;
    // factor is set only when the call returns true, so a vector too short to normalise is left as
    // it was.
    if (normalizingFactor(x * x + y * y, MATH_ZERO_LENGTH, &factor))
        scale(factor);
}

void Vec2::rotate(const Vec2& point, float angle)
{
    float sinAngle = std::sin(angle);
    float cosAngle = std::cos(angle);
    if (point.isZero()) {
        float tempX = x * cosAngle - y * sinAngle;
        // y is updated while x still holds its old value; assigning x first would feed the rotated
        // x into this line.
        y = y * cosAngle + x * sinAngle;
        x = tempX;
    } else {
        float tempX = x - point.x;
        float tempY = y - point.y;
        x = tempX * cosAngle - tempY * sinAngle + point.x;
        y = tempY * cosAngle + tempX * sinAngle + point.y;
    }
}

void Vec2::smooth(const Vec2& target, float elapsedTime, float responseTime)
{
    // Covers the fraction elapsed / (elapsed + response) of the remaining gap, so it does not
    // overshoot for a non-negative response time: 1 and 3 move a quarter of the way.
    if (elapsedTime > 0)
        *this += (target - *this) * (elapsedTime / (elapsedTime + responseTime));
}

bool Vec2::equals(const Vec2& target) const
{
    // The tolerance is absolute. Floats of magnitude 1 or more lie at least FLT_EPSILON apart, so
    // between two such values only exact equality passes.
    return std::fabs(x - target.x) < FLT_EPSILON && std::fabs(y - target.y) < FLT_EPSILON;
}

bool Vec2::fuzzyEquals(const Vec2& b, float variance) const
{
    return x - variance <= b.x && b.x <= x + variance && y - variance <= b.y && b.y <= y + variance;
}

float Vec2::getAngle() const
{
    return std::atan2(y, x);
}

// Signed, unlike angle(v1, v2), so it also tells the direction of the turn. Results smaller than
// FLT_EPSILON are snapped to exactly 0.
float Vec2::getAngle(const Vec2& other) const
{
    Vec2 a2 = getNormalized();
    Vec2 b2 = other.getNormalized();
    float angle = std::atan2(a2.cross(b2), a2.dot(b2));
    if (std::fabs(angle) < FLT_EPSILON)
        return 0.0f;
    return angle;
}

// Leaves this vector alone and returns the result, where rotate works in place. (2, 1) about (1,
// 1) by pi / 2: the offset (1, 0) turns into (0, 1), giving (1, 2).
Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    Vec2 rotated(*this - pivot);
    float sinAngle = std::sin(angle);
    float cosAngle = std::cos(angle);
    return pivot + Vec2(rotated.x * cosAngle - rotated.y * sinAngle, rotated.y * cosAngle + rotated.x * sinAngle);
}

Vec2 Vec2::forAngle(float a)
{
    return Vec2(std::cos(a), std::sin(a));
}

// The cross product of AB and CD: zero when they are parallel, but also when either has no length,
// which is why the line tests call lineUndefined first.
float Vec2::crossProduct2Vector(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    return (D.y - C.y) * (B.x - A.x) - (D.x - C.x) * (B.y - A.y);
}

namespace {

bool lineUndefined(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    return (A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y);
}

} // namespace

// Treats both pairs as infinite lines meeting at A + S * (B - A) = C + T * (D - C). For A (0, 0),
// B (2, 0), C (1, -1), D (1, 3) denom is 8, S is 4 / 8 = 0.5 and T is 2 / 8 = 0.25, which is the
// point (1, 0).
bool Vec2::isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S, float* T)
{
    if (lineUndefined(A, B, C, D))
        return false;
    const float denom = crossProduct2Vector(A, B, C, D);
    if (denom == 0.0f)
        return false;
    if (S != nullptr)
        *S = crossProduct2Vector(C, D, C, A) / denom;
    if (T != nullptr)
        *T = crossProduct2Vector(A, B, C, A) / denom;
    return true;
}

// True when both pairs lie on one infinite line; the segments themselves may still be apart.
bool Vec2::isLineOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    if (lineUndefined(A, B, C, D))
        return false;
    return crossProduct2Vector(A, B, C, D) == 0.0f &&
           (crossProduct2Vector(C, D, C, A) == 0.0f || crossProduct2Vector(A, B, C, A) == 0.0f);
}

bool Vec2::isLineParallel(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    if (lineUndefined(A, B, C, D))
        return false;
    // Needs A to be off the line CD, so a pair of lines never counts as both parallel and
    // overlapping.
    return crossProduct2Vector(A, B, C, D) == 0.0f &&
           crossProduct2Vector(C, D, C, A) != 0.0f && crossProduct2Vector(A, B, C, A) != 0.0f;
}

bool Vec2::isOneDimensionSegmentOverlap(float A, float B, float C, float D, float* S, float* E)
{
    const float ABmin = std::fmin(A, B);
    const float ABmax = std::fmax(A, B);
    const float CDmin = std::fmin(C, D);
    const float CDmax = std::fmax(C, D);
    // Strict comparisons let ranges that merely touch count as overlapping: 0..2 and 2..5 give
    // start = end = 2.
    if (ABmax < CDmin || CDmax < ABmin)
        return false;

    float start, end;
    // The ends may come in either order: 5, 1 against 3, 9 becomes 1..5 against 3..9 and yields
    // 3..5. The last branch is left for CD lying inside AB.
    if (ABmin >= CDmin && ABmin <= CDmax) {
        start = ABmin;
        end = std::fmin(CDmax, ABmax);
    } else if (ABmax >= CDmin && ABmax <= CDmax) {
        start = CDmin;
        end = ABmax;
    } else {
        start = CDmin;
        end = CDmax;
    }
    if (S != nullptr)
        *S = start;
    if (E != nullptr)
        *E = end;
    return true;
}

bool Vec2::isSegmentOverlap(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, Vec2* S, Vec2* E)
{
    // Needed before the per-axis checks: for segments not on one line, overlap on both axes would
    // only show that their bounding boxes meet.
    if (!isLineOverlap(A, B, C, D))
        return false;
    Vec2 start, end;
    if (!isOneDimensionSegmentOverlap(A.x, B.x, C.x, D.x, &start.x, &end.x) ||
        !isOneDimensionSegmentOverlap(A.y, B.y, C.y, D.y, &start.y, &end.y))
        return false;
    if (S != nullptr)
        *S = start;
    if (E != nullptr)
        *E = end;
    return true;
}

bool Vec2::isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    float S, T;
    // S and T are read only after isLineIntersect has filled them. Both bounds are inclusive, so
    // touching at an end point counts; segments on the same line give false, as denom is 0 there.
    return isLineIntersect(A, B, C, D, &S, &T) && S >= 0.0f && S <= 1.0f && T >= 0.0f && T <= 1.0f;
}

// The point may lie beyond either segment, since S is not limited to 0..1. Without an intersection
// the result is ZERO, the same as for lines crossing at the origin, so a caller that must tell
// these apart needs isLineIntersect.
Vec2 Vec2::getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D)
{
    float S, T;
    if (isLineIntersect(A, B, C, D, &S, &T))
        return Vec2(A.x + S * (B.x - A.x), A.y + S * (B.y - A.y));
    return ZERO;
}

} // namespace korrin
