/*
 * Builds, combines, inverts and takes apart 4 x 4 float matrices stored column by column, with the
 * translation in elements 12 to 14. Vectors are columns, so in a product m1 * m2 the right-hand
 * matrix acts first; rotate, scale and translate multiply on the right, and the step added last is
 * the first to reach a vector. The in-place forms pass this as the destination of the general
 * form, which works because products and transformed vectors are completed in locals before the
 * destination is written.
 */
#include "base/math/Mat4.h"

#include <cmath>
#include <cstring>

#include "base/math/Quaternion.h"

namespace korrin {

namespace {

const float kIdentity[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// The twelve 2 x 2 minors of the upper (a) and lower (b) halves; determinant
// and inverse are both built from them.
struct Minors {
    // The digits 0 to 5 stand for the index pairs 01, 02, 03, 12, 13 and 23 within a group of
    // four: the a values take them from elements 0 to 7, the b values from 8 to 15.
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;

    explicit Minors(const float* m)
        : a0(m[0] * m[5] - m[1] * m[4]), a1(m[0] * m[6] - m[2] * m[4]), a2(m[0] * m[7] - m[3] * m[4]),
          a3(m[1] * m[6] - m[2] * m[5]), a4(m[1] * m[7] - m[3] * m[5]), a5(m[2] * m[7] - m[3] * m[6]),
          b0(m[8] * m[13] - m[9] * m[12]), b1(m[8] * m[14] - m[10] * m[12]), b2(m[8] * m[15] - m[11] * m[12]),
          b3(m[9] * m[14] - m[10] * m[13]), b4(m[9] * m[15] - m[11] * m[13]), b5(m[10] * m[15] - m[11] * m[14])
    {
    }

    // Each a minor is paired with the b minor of the two remaining indices, for example a0 (01)
    // with b5 (23). The signs belong to this pairing, so reordering the minors means reworking
    // them.
    float determinant() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};

} // namespace

constexpr Mat4 Mat4::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
constexpr Mat4 Mat4::ZERO(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);

Mat4::Mat4()
{
    std::memcpy(m, kIdentity, sizeof(m));
}

Mat4::Mat4(const float* mat)
{
    set(mat);
}

void Mat4::createTranslation(const Vec3& translation, Mat4* dst)
{
    createTranslation(translation.x, translation.y, translation.z, dst);
}

void Mat4::createTranslation(float x, float y, float z, Mat4* dst)
{
    std::memcpy(dst->m, kIdentity, sizeof(dst->m));
    dst->m[12] = x;
    dst->m[13] = y;
    dst->m[14] = z;
}

void Mat4::createScale(const Vec3& scale, Mat4* dst)
{
    createScale(scale.x, scale.y, scale.z, dst);
}

void Mat4::createScale(float x, float y, float z, Mat4* dst)
{
    std::memcpy(dst->m, kIdentity, sizeof(dst->m));
    dst->m[0] = x;
    dst->m[5] = y;
    dst->m[10] = z;
}

// The quaternion must have unit length; nothing here normalises it, and another length would
// distort the axes. A quarter turn about z, with z = w = 0.7071, gives zz2 = wz2 = 1, so m[0] = 0
// and m[1] = 1: the x axis lands on y.
void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx2 = q.x * x2, yy2 = q.y * y2, zz2 = q.z * z2;
    const float xy2 = q.x * y2, xz2 = q.x * z2, yz2 = q.y * z2;
    const float wx2 = q.w * x2, wy2 = q.w * y2, wz2 = q.w * z2;
    float* m = dst->m;
    m[0] = 1.0f - yy2 - zz2;
    m[1] = xy2 + wz2;
    m[2] = xz2 - wy2;
    m[3] = 0.0f;
    m[4] = xy2 - wz2;
    m[5] = 1.0f - xx2 - zz2;
    m[6] = yz2 + wx2;
    m[7] = 0.0f;
    m[8] = xz2 + wy2;
    m[9] = yz2 - wx2;
    m[10] = 1.0f - xx2 - yy2;
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

void Mat4::createRotation(const Vec3& axis, float angle, Mat4* dst)
{
    float x = axis.x, y = axis.y, z = axis.z;
    const float n = x * x + y * y + z * z;
    // An exact unit axis skips the square root. An axis too short to normalise is used as it is:
    // with a zero axis only cos(angle) remains on the diagonal, which is not a rotation, so
    // callers need to pass a real direction.
    if (n != 1.0f) {
        const float length = std::sqrt(n);
        if (length > MATH_SMALL) {
            x /= length;
            y /= length;
            z /= length;
        }
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float tx = t * x, ty = t * y, tz = t * z;
    const float txy = tx * y, txz = tx * z, tyz = ty * z;
    const float sx = s * x, sy = s * y, sz = s * z;
    float* m = dst->m;
    m[0] = c + tx * x;
    m[1] = txy + sz;
    m[2] = txz - sy;
    m[3] = 0.0f;
    m[4] = txy - sz;
    m[5] = c + ty * y;
    m[6] = tyz + sx;
    m[7] = 0.0f;
    m[8] = txz + sy;
    m[9] = tyz - sx;
    m[10] = c + tz * z;
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

void Mat4::createRotationX(float angle, Mat4* dst)
{
    std::memcpy(dst->m, kIdentity, sizeof(dst->m));
    const float c = std::cos(angle), s = std::sin(angle);
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

void Mat4::createRotationY(float angle, Mat4* dst)
{
    std::memcpy(dst->m, kIdentity, sizeof(dst->m));
    const float c = std::cos(angle), s = std::sin(angle);
    dst->m[0] = c;
    // The signs are the reverse of the X and Z forms because a positive turn about y carries z
    // towards x: at a quarter turn the x axis becomes -z.
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

void Mat4::createRotationZ(float angle, Mat4* dst)
{
    std::memcpy(dst->m, kIdentity, sizeof(dst->m));
    const float c = std::cos(angle), s = std::sin(angle);
    dst->m[0] = c;
    dst->m[1] = s;
    dst->m[4] = -s;
    dst->m[5] = c;
}

void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear,
                                       float zFar, Mat4* dst)
{
    std::memset(dst->m, 0, sizeof(dst->m));
    // The box is mapped to -1 to 1 on each axis, so the two bounds of a pair must differ or the
    // divisions break down. With left 0 and right 800, m[0] is 0.0025 and m[12] is -1, which takes
    // x = 800 to 1. Depth is mirrored: z = -zNear goes to -1 and z = -zFar to 1.
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 2.0f / (zNear - zFar);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNear + zFar) / (zNear - zFar);
    dst->m[15] = 1.0f;
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNear, float zFar, Mat4* dst)
{
    // The field of view comes in degrees, unlike the angles of the rotation functions, which are
    // radians.
    const float halfAngle = fieldOfView * MATH_DEG_TO_RAD_FACTOR * 0.5f;
    // tan is 0 or infinite there: no usable projection, so dst stays as it was.
    if (std::fabs(std::fmod(static_cast<double>(halfAngle), static_cast<double>(MATH_PIOVER2))) < 1e-6)
        return;
    const float f = 1.0f / std::tan(halfAngle);
    const float depthFactor = 1.0f / (zFar - zNear);
    std::memset(dst->m, 0, sizeof(dst->m));
    dst->m[0] = (1.0f / aspectRatio) * f;
    dst->m[5] = f;
    dst->m[10] = -(zNear + zFar) * depthFactor;
    // Copies -z into the resulting w, so the later division by w shrinks distant points; m[15] has
    // to stay 0 for that. After the division z = -zNear ends at -1 and z = -zFar at 1, provided
    // the two differ.
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFar * zNear * depthFactor;
}

void Mat4::set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
               float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    // The arguments come row by row while storage runs by column, so m12 goes to m[4] and m21 to
    // m[1]. The array overload takes storage order and does no such reordering.
    m[0] = m11; m[1] = m21; m[2] = m31; m[3] = m41;
    m[4] = m12; m[5] = m22; m[6] = m32; m[7] = m42;
    m[8] = m13; m[9] = m23; m[10] = m33; m[11] = m43;
    m[12] = m14; m[13] = m24; m[14] = m34; m[15] = m44;
}

void Mat4::set(const float* mat)
{
    // The source may overlap this matrix or be its own array, which memcpy would not allow.
    std::memmove(m, mat, sizeof(m));
}

void Mat4::set(const Mat4& mat)
{
    std::memmove(m, mat.m, sizeof(m));
}

void Mat4::setIdentity()
{
    std::memcpy(m, kIdentity, sizeof(m));
}

void Mat4::setZero()
{
    std::memset(m, 0, sizeof(m));
}

bool Mat4::isIdentity() const
{
    // Compares bit patterns, so an element of -0.0 makes the answer false although operator==
    // would call the two matrices equal.
    return std::memcmp(m, kIdentity, sizeof(m)) == 0;
}

float Mat4::determinant() const
{
    return Minors(m).determinant();
}

// Splits the matrix into translation, axis lengths and a rotation; null outputs are skipped. It
// assumes no shear and a last row of 0, 0, 0, 1. Outputs are written as they become known, so on a
// false return translation and scale are already set and only the rotation is untouched.
bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    if (translation != nullptr)
        translation->set(m[12], m[13], m[14]);
    if (scale == nullptr && rotation == nullptr)
        return true;

    Vec3 xaxis(m[0], m[1], m[2]);
    Vec3 yaxis(m[4], m[5], m[6]);
    Vec3 zaxis(m[8], m[9], m[10]);
    const float scaleX = xaxis.length();
    const float scaleY = yaxis.length();
    float scaleZ = zaxis.length();
    // Lengths cannot show mirroring, but a negative determinant does. The flip is booked on z
    // whichever axis caused it, and dividing by the negative length below leaves a proper
    // rotation. A matrix scaled by (-1, 1, 1) thus comes back as scale (1, 1, -1) with a half turn
    // about y.
    if (determinant() < 0)
        scaleZ = -scaleZ;
    if (scale != nullptr)
        scale->set(scaleX, scaleY, scaleZ);
    if (rotation == nullptr)
        return true;

    // An axis of almost no length has no direction to recover, and the divisions below would blow
    // up.
    if (scaleX < MATH_ZERO_LENGTH || scaleY < MATH_ZERO_LENGTH || std::fabs(scaleZ) < MATH_ZERO_LENGTH)
        return false;

    xaxis *= 1.0f / scaleX;
    yaxis *= 1.0f / scaleY;
    zaxis *= 1.0f / scaleZ;

    // For a pure rotation this sum is 4 * w * w. A quarter turn about z gives 2, so s is 0.3536, w
    // is 0.7071 and z is (1 - -1) * s = 0.7071.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > MATH_SMALL) {
        const float s = 0.5f / std::sqrt(trace);
        rotation->w = 0.25f / s;
        rotation->x = (yaxis.z - zaxis.y) * s;
        rotation->y = (zaxis.x - xaxis.z) * s;
        rotation->z = (xaxis.y - yaxis.x) * s;
    } else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z) {
        // With w near zero, dividing by it would lose precision, so the component with the largest
        // diagonal entry is found first and the others are derived from it. Here the root is twice
        // the size of x; the next two branches do the same for y and z.
        const float s = 0.5f / std::sqrt(1.0f + xaxis.x - yaxis.y - zaxis.z);
        rotation->w = (yaxis.z - zaxis.y) * s;
        rotation->x = 0.25f / s;
        rotation->y = (yaxis.x + xaxis.y) * s;
        rotation->z = (zaxis.x + xaxis.z) * s;
    } else if (yaxis.y > zaxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + yaxis.y - xaxis.x - zaxis.z);
        rotation->w = (zaxis.x - xaxis.z) * s;
        rotation->x = (yaxis.x + xaxis.y) * s;
        rotation->y = 0.25f / s;
        rotation->z = (zaxis.y + yaxis.z) * s;
    } else {
        const float s = 0.5f / std::sqrt(1.0f + zaxis.z - xaxis.x - yaxis.y);
        rotation->w = (xaxis.y - yaxis.x) * s;
        rotation->x = (zaxis.x + xaxis.z) * s;
        rotation->y = (zaxis.y + yaxis.z) * s;
        rotation->z = 0.25f / s;
    }
    return true;
}

void Mat4::getScale(Vec3* scale) const
{
    // The result can be ignored: without a rotation request decompose returns true.
    decompose(scale, nullptr, nullptr);
}

bool Mat4::getRotation(Quaternion* rotation) const
{
    return decompose(nullptr, rotation, nullptr);
}

void Mat4::getTranslation(Vec3* translation) const
{
    decompose(nullptr, nullptr, translation);
}

// These six read the matrix's own axes with their scale still in them; normalise the result where
// a unit direction is needed. Forward is the negative z axis.
void Mat4::getUpVector(Vec3* dst) const { dst->set(m[4], m[5], m[6]); }
void Mat4::getDownVector(Vec3* dst) const { dst->set(-m[4], -m[5], -m[6]); }
void Mat4::getLeftVector(Vec3* dst) const { dst->set(-m[0], -m[1], -m[2]); }
void Mat4::getRightVector(Vec3* dst) const { dst->set(m[0], m[1], m[2]); }
void Mat4::getForwardVector(Vec3* dst) const { dst->set(-m[8], -m[9], -m[10]); }
void Mat4::getBackVector(Vec3* dst) const { dst->set(m[8], m[9], m[10]); }

void Mat4::add(float scalar)
{
    add(scalar, this);
}

void Mat4::add(float scalar, Mat4* dst) const
{
    for (int i = 0; i < 16; ++i)
        dst->m[i] = m[i] + scalar;
}

void Mat4::add(const Mat4& mat)
{
    add(*this, mat, this);
}

// Element-wise forms read element i of both inputs before writing element i,
// so any aliasing of dst with m1 or m2 is safe.
void Mat4::add(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    for (int i = 0; i < 16; ++i)
        dst->m[i] = m1.m[i] + m2.m[i];
}

void Mat4::subtract(const Mat4& mat)
{
    subtract(*this, mat, this);
}

void Mat4::subtract(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    for (int i = 0; i < 16; ++i)
        dst->m[i] = m1.m[i] - m2.m[i];
}

void Mat4::multiply(float scalar)
{
    multiply(*this, scalar, this);
}

void Mat4::multiply(float scalar, Mat4* dst) const
{
    multiply(*this, scalar, dst);
}

void Mat4::multiply(const Mat4& mat, float scalar, Mat4* dst)
{
    for (int i = 0; i < 16; ++i)
        dst->m[i] = mat.m[i] * scalar;
}

void Mat4::multiply(const Mat4& mat)
{
    multiply(*this, mat, this);
}

void Mat4::multiply(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    const float* a = m1.m;
    const float* b = m2.m;
    // The destination may be m1 or m2, whose elements are needed until the last column is done, so
    // the product is collected apart and copied at the end.
    float product[16];
    for (int column = 0; column < 4; ++column) {
        const float b0 = b[column * 4 + 0], b1 = b[column * 4 + 1];
        const float b2 = b[column * 4 + 2], b3 = b[column * 4 + 3];
        for (int row = 0; row < 4; ++row)
            product[column * 4 + row] = a[row] * b0 + a[4 + row] * b1 + a[8 + row] * b2 + a[12 + row] * b3;
    }
    std::memcpy(dst->m, product, sizeof(product));
}

void Mat4::negate()
{
    for (float& element : m)
        element = -element;
}

Mat4 Mat4::getNegated() const
{
    Mat4 mat(*this);
    mat.negate();
    return mat;
}

void Mat4::transpose()
{
    const float t[16] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13],
                         m[2], m[6], m[10], m[14], m[3], m[7], m[11], m[15]};
    std::memcpy(m, t, sizeof(t));
}

Mat4 Mat4::getTransposed() const
{
    Mat4 mat(*this);
    mat.transpose();
    return mat;
}

bool Mat4::invert()
{
    const Minors k(m);
    const float det = k.determinant();
    // The threshold is absolute and the determinant of a uniform scale is its cube, so 0.1 already
    // gives 0.001: a very small scale can be refused although it has an inverse. On refusal the
    // matrix keeps its values.
    if (std::fabs(det) <= MATH_ZERO_LENGTH)
        return false;

    // The entries mix elements of m with minors from the opposite half, so they are all computed
    // before the final multiply overwrites m with the adjugate divided by the determinant.
    float adjugate[16];
    adjugate[0] = m[5] * k.b5 - m[6] * k.b4 + m[7] * k.b3;
    adjugate[1] = -m[1] * k.b5 + m[2] * k.b4 - m[3] * k.b3;
    adjugate[2] = m[13] * k.a5 - m[14] * k.a4 + m[15] * k.a3;
    adjugate[3] = -m[9] * k.a5 + m[10] * k.a4 - m[11] * k.a3;
    adjugate[4] = -m[4] * k.b5 + m[6] * k.b2 - m[7] * k.b1;
    adjugate[5] = m[0] * k.b5 - m[2] * k.b2 + m[3] * k.b1;
    adjugate[6] = -m[12] * k.a5 + m[14] * k.a2 - m[15] * k.a1;
    adjugate[7] = m[8] * k.a5 - m[10] * k.a2 + m[11] * k.a1;
    adjugate[8] = m[4] * k.b4 - m[5] * k.b2 + m[7] * k.b0;
    adjugate[9] = -m[0] * k.b4 + m[1] * k.b2 - m[3] * k.b0;
    adjugate[10] = m[12] * k.a4 - m[13] * k.a2 + m[15] * k.a0;
    adjugate[11] = -m[8] * k.a4 + m[9] * k.a2 - m[11] * k.a0;
    adjugate[12] = -m[4] * k.b3 + m[5] * k.b1 - m[6] * k.b0;
    adjugate[13] = m[0] * k.b3 - m[1] * k.b1 + m[2] * k.b0;
    adjugate[14] = -m[12] * k.a3 + m[13] * k.a1 - m[14] * k.a0;
    adjugate[15] = m[8] * k.a3 - m[9] * k.a1 + m[10] * k.a0;

    multiply(Mat4(adjugate), 1.0f / det, this);
    return true;
}

Mat4 Mat4::getInversed() const
{
    Mat4 mat(*this);
    // The result of invert is not passed on: for a singular matrix the caller receives an
    // unchanged copy. Call invert directly where that case has to be detected.
    mat.invert();
    return mat;
}

void Mat4::rotate(const Quaternion& q) { rotate(q, this); }

void Mat4::rotate(const Quaternion& q, Mat4* dst) const
{
    Mat4 r;
    createRotation(q, &r);
    // The rotation goes on the right, so it turns vectors before the existing transform moves or
    // scales them. The other rotate, scale and translate forms follow the same order.
    multiply(*this, r, dst);
}

void Mat4::rotate(const Vec3& axis, float angle) { rotate(axis, angle, this); }

void Mat4::rotate(const Vec3& axis, float angle, Mat4* dst) const
{
    Mat4 r;
    createRotation(axis, angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateX(float angle) { rotateX(angle, this); }

void Mat4::rotateX(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationX(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateY(float angle) { rotateY(angle, this); }

void Mat4::rotateY(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationY(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::rotateZ(float angle) { rotateZ(angle, this); }

void Mat4::rotateZ(float angle, Mat4* dst) const
{
    Mat4 r;
    createRotationZ(angle, &r);
    multiply(*this, r, dst);
}

void Mat4::scale(float value) { scale(value, value, value, this); }
void Mat4::scale(float value, Mat4* dst) const { scale(value, value, value, dst); }
void Mat4::scale(float xScale, float yScale, float zScale) { scale(xScale, yScale, zScale, this); }

void Mat4::scale(float xScale, float yScale, float zScale, Mat4* dst) const
{
    Mat4 s;
    createScale(xScale, yScale, zScale, &s);
    multiply(*this, s, dst);
}

void Mat4::scale(const Vec3& s) { scale(s.x, s.y, s.z, this); }
void Mat4::scale(const Vec3& s, Mat4* dst) const { scale(s.x, s.y, s.z, dst); }
void Mat4::translate(float x, float y, float z) { translate(x, y, z, this); }

void Mat4::translate(float x, float y, float z, Mat4* dst) const
{
    Mat4 t;
    createTranslation(x, y, z, &t);
    // The offset is measured along this matrix's own axes: on a matrix that scales by 2,
    // translating by 5 in x adds 10 to m[12].
    multiply(*this, t, dst);
}

void Mat4::translate(const Vec3& t) { translate(t.x, t.y, t.z, this); }
void Mat4::translate(const Vec3& t, Mat4* dst) const { translate(t.x, t.y, t.z, dst); }

void Mat4::transformVector(Vec3* vector) const
{
    // With w = 0 the translation column drops out, so the Vec3 forms suit directions. To transform
    // a point, use the overload with an explicit w and pass 1.
    transformVector(vector->x, vector->y, vector->z, 0.0f, vector);
}

void Mat4::transformVector(const Vec3& vector, Vec3* dst) const
{
    transformVector(vector.x, vector.y, vector.z, 0.0f, dst);
}

void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const
{
    // Only three components are produced; the fourth row is ignored and nothing is divided by w,
    // so a perspective matrix needs the Vec4 form.
    const float rx = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    const float ry = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    const float rz = x * m[2] + y * m[6] + z * m[10] + w * m[14];
    dst->set(rx, ry, rz);
}

void Mat4::transformVector(Vec4* vector) const
{
    transformVector(*vector, vector);
}

void Mat4::transformVector(const Vec4& v, Vec4* dst) const
{
    // v and *dst may be the same vector, so the inputs must stay intact until all four sums are
    // done.
    const float rx = v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12];
    const float ry = v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13];
    const float rz = v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14];
    const float rw = v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15];
    dst->set(rx, ry, rz, rw);
}

bool Mat4::operator==(const Mat4& mat) const
{
    // Exact comparison without tolerance: matrices that reach the same transform by different
    // steps may differ through rounding, and a NaN element makes a matrix unequal to itself.
    for (int i = 0; i < 16; ++i)
        if (m[i] != mat.m[i])
            return false;
    return true;
}

} // namespace korrin
