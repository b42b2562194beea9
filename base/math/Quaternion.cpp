/*
 * Turns matrices, axis-angle pairs and arrays into rotation quaternions, combines and inverts
 * them, and blends between them. The array, matrix and axis-angle constructors start from the
 * identity and go through the matching set, which for matrices and axis-angle pairs forwards to a
 * static create function, so each conversion lives in one place. Results are computed into locals
 * or call arguments before the output is written, which lets the blends and products write over
 * one of their inputs. Blending comes in two families: slerp takes the shorter arc, while
 * slerpForSquad keeps the signs it is given and serves as the building block of squad.
 */
#include "base/math/Quaternion.h"

#include <cmath>

#include "base/math/Mat4.h"

namespace korrin {

namespace {

// Gives 1, 0 or -1; zero and NaN both yield 0.
int sign(float value)
{
    return (value > 0.0f) - (value < 0.0f);
}

} // namespace

Quaternion::Quaternion(const float* array) : Quaternion()
{
    set(array);
}

// Delegating to the default constructor matters here: a matrix whose rotation can't be extracted
// leaves the target untouched, so the identity remains.
Quaternion::Quaternion(const Mat4& m) : Quaternion()
{
    set(m);
}

Quaternion::Quaternion(const Vec3& axis, float angle) : Quaternion()
{
    set(axis, angle);
}

const Quaternion& Quaternion::identity()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

const Quaternion& Quaternion::zero()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 0.0f);
    return value;
}

// The success flag of getRotation is dropped, so on failure dst keeps whatever it held before the
// call.
void Quaternion::createFromRotationMatrix(const Mat4& m, Quaternion* dst)
{
    m.getRotation(dst);
}

// A quarter turn about z gives (0, 0, 0.7071, 0.7071). An axis too short to normalise is used as
// it is, so a zero axis leaves only w = cos(angle / 2).
void Quaternion::createFromAxisAngle(const Vec3& axis, float angle, Quaternion* dst)
{
    const float halfAngle = angle * 0.5f;
    const float sinHalfAngle = std::sin(halfAngle);
    Vec3 normal(axis);
    normal.normalize();
    dst->x = normal.x * sinHalfAngle;
    dst->y = normal.y * sinHalfAngle;
    dst->z = normal.z * sinHalfAngle;
    dst->w = std::cos(halfAngle);
}

// The inverse is the conjugate divided by the squared length: (0, 0, 0, 2) has n = 4 and becomes
// (0, 0, 0, 0.5). At n == 1 the division drops out.
bool Quaternion::inverse()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f) {
        conjugate();
        return true;
    }
    // n is a squared length, so this cuts off at a length of about 0.001, whereas normalize
    // compares the length itself with MATH_SMALL.
    if (n < MATH_SMALL)
        return false;
    n = 1.0f / n;
    x = -x * n;
    y = -y * n;
    z = -z * n;
    w = w * n;
    return true;
}

// The order of the factors matters: (1, 0, 0, 0) times (0, 1, 0, 0) gives (0, 0, 1, 0), and
// swapping them gives (0, 0, -1, 0). The four locals are needed because the member form passes
// this as both q1 and dst.
void Quaternion::multiply(const Quaternion& q1, const Quaternion& q2, Quaternion* dst)
{
    const float rx = q1.w * q2.x + q1.x * q2.w + q1.y * q2.z - q1.z * q2.y;
    const float ry = q1.w * q2.y - q1.x * q2.z + q1.y * q2.w + q1.z * q2.x;
    const float rz = q1.w * q2.z + q1.x * q2.y - q1.y * q2.x + q1.z * q2.w;
    const float rw = q1.w * q2.w - q1.x * q2.x - q1.y * q2.y - q1.z * q2.z;
    dst->set(rx, ry, rz, rw);
}

void Quaternion::normalize()
{
    // MATH_SMALL here where the vectors use MATH_ZERO_LENGTH.
    float factor;
    if (normalizingFactor(x * x + y * y + z * z + w * w, MATH_SMALL, &factor))
        set(x * factor, y * factor, z * factor, w * factor);
}

void Quaternion::set(const float* array)
{
    x = array[0];
    y = array[1];
    z = array[2];
    w = array[3];
}

void Quaternion::set(const Mat4& m)
{
    createFromRotationMatrix(m, this);
}

void Quaternion::set(const Vec3& axis, float angle)
{
    createFromAxisAngle(axis, angle, this);
}

// Works on a normalised copy, so the object is unchanged. The angle lies in [0, 2 pi]; for the
// identity it is 0 and the axis comes out as (0, 0, 0), so callers can't count on a unit axis.
float Quaternion::toAxisAngle(Vec3* axis) const
{
    Quaternion q(*this);
    q.normalize();
    axis->set(q.x, q.y, q.z);
    axis->normalize();
    // Rounding can leave w a hair outside [-1, 1] after normalising; acos
    // would then give NaN for what is a zero rotation.
    const float cosHalfAngle = std::fmax(-1.0f, std::fmin(1.0f, q.w));
    return 2.0f * std::acos(cosHalfAngle);
}

void Quaternion::lerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    if (t == 0.0f) {
        *dst = q1;
        return;
    }
    if (t == 1.0f) {
        *dst = q2;
        return;
    }
    const float t1 = 1.0f - t;
    dst->set(t1 * q1.x + t * q2.x, t1 * q1.y + t * q2.y, t1 * q1.z + t * q2.z, t1 * q1.w + t * q2.w);
}

namespace {

// The series of the fast slerp for one interpolation parameter q.
float slerpSeriesRatio(float q, float vers)
{
    // Horner evaluation of a series for sin(k * a) / (k * sin(a)), with q = k * k and vers = 1 -
    // cos(a). At q = 1 the last step cancels and the ratio is exactly 1.
    float r = 4.4091710e-5f * vers;
    r = -1.5873016e-3f + (q - 16.0f) * r;
    r = 3.3333335e-2f + r * (q - 9.0f) * vers;
    r = -0.33333334f + r * (q - 4.0f) * vers;
    r = 1.0f + r * (q - 1.0f) * vers;
    return r;
}

} // namespace

void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    if (t == 0.0f) {
        *dst = q1;
        return;
    }
    if (t == 1.0f) {
        *dst = q2;
        return;
    }
    // Equal inputs skip the approximation, so its small error never alters them.
    if (q1 == q2) {
        *dst = q1;
        return;
    }

    // q and -q are the same rotation, so on a negative dot product alpha flips q1 to follow the
    // shorter arc. halfY therefore stays at 1 or above for unit inputs.
    const float cosTheta = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    const float alpha = cosTheta >= 0.0f ? 1.0f : -1.0f;
    const float halfY = 1.0f + alpha * cosTheta;

    // Folds t about the midpoint of the arc, so the series only has to cover half the angle. For t
    // = 0.25 this leaves f2a = 0.5, f2b = 0, u = 0.5 and f1 = 0.5: halfway between q1 and the
    // midpoint. For t = 0.75 f2a and f2b swap roles.
    float f2b = t - 0.5f;
    float u = f2b >= 0.0f ? f2b : -f2b;
    const float f2a = u - f2b;
    f2b += u;
    u += u;
    float f1 = 1.0f - u;

    // One Newton step towards 1 / sqrt(halfY).
    float h = 1.09f - (0.476537f - 0.0903321f * halfY) * halfY;
    // The step settles where halfY * h * h = 0.5. For equal directions halfY = 2, the polynomial
    // guesses 0.4983 and the step brings h to 0.5. halfY * h is then the cosine of half the angle,
    // which makes vers about 0 here.
    h *= 1.5f - halfY * h * h;
    const float vers = 1.0f - halfY * h;

    const float ratio1 = slerpSeriesRatio(f1 * f1, vers);
    const float ratio2 = slerpSeriesRatio(u * u, vers);

    // h scales the sum of the two inputs to a unit midpoint, so f1 enters both weights as the
    // midpoint's share.
    f1 *= ratio1 * h;
    const float weightA = alpha * (f1 + f2a * ratio2);
    const float weightB = f1 + f2b * ratio2;

    float rx = weightA * q1.x + weightB * q2.x;
    float ry = weightA * q1.y + weightB * q2.y;
    float rz = weightA * q1.z + weightB * q2.z;
    float rw = weightA * q1.w + weightB * q2.w;

    // One correction of the length towards 1.
    const float correction = 1.5f - 0.5f * (rx * rx + ry * ry + rz * rz + rw * rw);
    // The correction approximates 1 / length near 1: a squared length of 1.02 gives a factor of
    // 0.99.
    dst->set(rx * correction, ry * correction, rz * correction, rw * correction);
}

void Quaternion::slerpForSquad(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    const float c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // Keeps acos within its domain and the square root below real. Opposite inputs (c = -1) also
    // end here and return q1.
    if (std::fabs(c) >= 1.0f) {
        *dst = q1;
        return;
    }
    const float omega = std::acos(c);
    // Equals sin(omega), the divisor below; the check that follows keeps it from getting too close
    // to zero.
    const float s = std::sqrt(1.0f - c * c);
    if (std::fabs(s) <= MATH_SQUAD_SMALL) {
        *dst = q1;
        return;
    }
    const float r1 = std::sin((1.0f - t) * omega) / s;
    const float r2 = std::sin(t * omega) / s;
    dst->set(q1.x * r1 + q2.x * r2, q1.y * r1 + q2.y * r2, q1.z * r1 + q2.z * r2, q1.w * r1 + q2.w * r2);
}

void Quaternion::squad(const Quaternion& q1, const Quaternion& q2, const Quaternion& s1, const Quaternion& s2,
                       float t, Quaternion* dst)
{
    Quaternion dstQ;
    Quaternion dstS;
    slerpForSquad(q1, q2, t, &dstQ);
    slerpForSquad(s1, s2, t, &dstS);
    // The blend weight is 0 at t = 0 and t = 1 and peaks at 0.5 for t = 0.5, so the curve starts
    // at q1 and ends at q2 while s1 and s2 only bend it in between.
    slerpForSquad(dstQ, dstS, 2.0f * t * (1.0f - t), dst);
}

void Quaternion::toEuler(Vec3* out, bool outerZ) const
{
    float bank;
    float heading;
    float attitude;
    // For a unit quaternion this is half the sine of the attitude, so it runs from -0.5 to 0.5.
    // Close to either end bank and heading turn about the same axis; bank is then fixed at 0 and
    // heading carries the whole turn. outerZ has no effect in those two cases.
    const float test = x * y + z * w;
    if (test > 0.499999f) {
        bank = 0.0f;
        attitude = 90.0f;
        heading = 2.0f * std::atan2(x, w) * MATH_RAD_TO_DEG_FACTOR;
    } else if (test < -0.499999f) {
        bank = 0.0f;
        attitude = -90.0f;
        heading = -2.0f * std::atan2(x, w) * MATH_RAD_TO_DEG_FACTOR;
    } else {
        const float sqx = x * x, sqy = y * y, sqz = z * z;
        bank = std::atan2(2.0f * x * w - 2.0f * y * z, 1.0f - 2.0f * sqx - 2.0f * sqz) * MATH_RAD_TO_DEG_FACTOR;
        heading = std::atan2(2.0f * y * w - 2.0f * x * z, 1.0f - 2.0f * sqy - 2.0f * sqz) * MATH_RAD_TO_DEG_FACTOR;
        attitude = std::asin(2.0f * test) * MATH_RAD_TO_DEG_FACTOR;
        if (outerZ) {
            // Switches to the other angle triple for the same rotation: (30, 0, 20) becomes (-150,
            // -180, 160). The small offset makes sign treat an angle of exactly 0 as positive;
            // without it a zero angle would not be shifted.
            bank = bank - 180.0f * static_cast<float>(sign(bank + 1e-6f));
            heading = heading - 180.0f * static_cast<float>(sign(heading + 1e-6f));
            attitude = 180.0f * static_cast<float>(sign(attitude + 1e-6f)) - attitude;
        }
    }
    out->set(bank, heading, attitude);
}

Vec3 Quaternion::operator*(const Vec3& v) const
{
    Vec3 rotated(v);
    rotated.transformQuat(*this);
    return rotated;
}

} // namespace korrin
