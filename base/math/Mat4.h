// korrin::Mat4: the 4 x 4 float32 matrix of all transforms.
//
// Layout: m[16] column-major. Element (row r, column c) is m[c * 4 + r];
// m[12], m[13], m[14] hold the translation. The 16-float constructor and set
// take the values row by row (m11, m12, ... m44) and store them column-major;
// the float[16] forms copy the array as it is.
//
// multiply(a, b) is a * b: b is applied first to a column vector. Every
// operation with an output matrix accepts an output that is also an input.
// invert / decompose report failure by returning false and leave their
// target untouched.
//
// Threading: plain value type; safe on any thread. IDENTITY and ZERO are
// immutable.
#pragma once

#include "base/math/Vec3.h"
#include "base/math/Vec4.h"

namespace korrin {

struct Quaternion;

struct Mat4 {
    float m[16];

    Mat4(); // identity
    constexpr Mat4(float m11, float m12, float m13, float m14,
                   float m21, float m22, float m23, float m24,
                   float m31, float m32, float m33, float m34,
                   float m41, float m42, float m43, float m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44}
    {
    }
    explicit Mat4(const float* mat);
    Mat4(const Mat4& copy) = default;
    Mat4& operator=(const Mat4& other) = default;

    // Constant-initialised, so usable from other units' static initialisers.
    static const Mat4 IDENTITY;
    static const Mat4 ZERO;

    // Factories; each writes the whole of dst.
    static void createTranslation(const Vec3& translation, Mat4* dst);
    static void createTranslation(float x, float y, float z, Mat4* dst);
    static void createScale(const Vec3& scale, Mat4* dst);
    static void createScale(float x, float y, float z, Mat4* dst);
    static void createRotation(const Quaternion& quat, Mat4* dst); // q taken as unit
    static void createRotation(const Vec3& axis, float angle, Mat4* dst);
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createRotationZ(float angle, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top,
                                            float zNear, float zFar, Mat4* dst);
    // fieldOfView in degrees. A half angle that is a multiple of pi/2 (0 or
    // 180 degrees) leaves dst untouched.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNear, float zFar,
                                  Mat4* dst);

    void set(float m11, float m12, float m13, float m14,
             float m21, float m22, float m23, float m24,
             float m31, float m32, float m33, float m34,
             float m41, float m42, float m43, float m44);
    void set(const float* mat);
    void set(const Mat4& mat);
    void setIdentity();
    void setZero();
    // Bytewise comparison with IDENTITY: -0.0 counts as different from 0.0.
    bool isIdentity() const;

    float determinant() const;

    // Each pointer optional. Fails (false) when rotation is asked for and a
    // scale is below MATH_ZERO_LENGTH; translation and scale are written
    // regardless. A negative determinant gives a negative z scale.
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    void getScale(Vec3* scale) const;
    bool getRotation(Quaternion* rotation) const;
    void getTranslation(Vec3* translation) const;

    void getUpVector(Vec3* dst) const;
    void getDownVector(Vec3* dst) const;
    void getLeftVector(Vec3* dst) const;
    void getRightVector(Vec3* dst) const;
    void getForwardVector(Vec3* dst) const;
    void getBackVector(Vec3* dst) const;

    void add(float scalar);
    void add(float scalar, Mat4* dst) const;
    void add(const Mat4& mat);
    static void add(const Mat4& m1, const Mat4& m2, Mat4* dst);
    void subtract(const Mat4& mat);
    static void subtract(const Mat4& m1, const Mat4& m2, Mat4* dst);

    void multiply(float scalar);
    void multiply(float scalar, Mat4* dst) const;
    static void multiply(const Mat4& mat, float scalar, Mat4* dst);
    // this = this * mat.
    void multiply(const Mat4& mat);
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst);

    void negate();
    Mat4 getNegated() const;
    void transpose();
    Mat4 getTransposed() const;

    // False, leaving the matrix unchanged, when |determinant| <= MATH_ZERO_LENGTH.
    bool invert();
    // An inverted copy; an unchanged copy when the matrix is singular.
    Mat4 getInversed() const;

    // this * (the matching factory's matrix).
    void rotate(const Quaternion& q);
    void rotate(const Quaternion& q, Mat4* dst) const;
    void rotate(const Vec3& axis, float angle);
    void rotate(const Vec3& axis, float angle, Mat4* dst) const;
    void rotateX(float angle);
    void rotateX(float angle, Mat4* dst) const;
    void rotateY(float angle);
    void rotateY(float angle, Mat4* dst) const;
    void rotateZ(float angle);
    void rotateZ(float angle, Mat4* dst) const;
    void scale(float value);
    void scale(float value, Mat4* dst) const;
    void scale(float xScale, float yScale, float zScale);
    void scale(float xScale, float yScale, float zScale, Mat4* dst) const;
    void scale(const Vec3& s);
    void scale(const Vec3& s, Mat4* dst) const;
    void translate(float x, float y, float z);
    void translate(float x, float y, float z, Mat4* dst) const;
    void translate(const Vec3& t);
    void translate(const Vec3& t, Mat4* dst) const;

    // (m * (x, y, z, 1)).xyz.
    void transformPoint(Vec3* point) const { transformVector(point->x, point->y, point->z, 1.0f, point); }
    void transformPoint(const Vec3& point, Vec3* dst) const { transformVector(point.x, point.y, point.z, 1.0f, dst); }
    // (m * (x, y, z, 0)).xyz: direction only.
    void transformVector(Vec3* vector) const;
    void transformVector(const Vec3& vector, Vec3* dst) const;
    // (m * (x, y, z, w)).xyz.
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;
    void transformVector(Vec4* vector) const;
    void transformVector(const Vec4& vector, Vec4* dst) const;

    Mat4 operator+(float scalar) const { Mat4 r(*this); r.add(scalar); return r; }
    Mat4& operator+=(float scalar) { add(scalar); return *this; }
    Mat4 operator-(float scalar) const { Mat4 r(*this); r.add(-scalar); return r; }
    Mat4& operator-=(float scalar) { add(-scalar); return *this; }
    Mat4 operator*(float scalar) const { Mat4 r(*this); r.multiply(scalar); return r; }
    Mat4& operator*=(float scalar) { multiply(scalar); return *this; }
    Mat4 operator+(const Mat4& mat) const { Mat4 r(*this); r.add(mat); return r; }
    Mat4& operator+=(const Mat4& mat) { add(mat); return *this; }
    Mat4 operator-(const Mat4& mat) const { Mat4 r(*this); r.subtract(mat); return r; }
    Mat4& operator-=(const Mat4& mat) { subtract(mat); return *this; }
    Mat4 operator-() const { return getNegated(); }
    Mat4 operator*(const Mat4& mat) const { Mat4 r(*this); r.multiply(mat); return r; }
    Mat4& operator*=(const Mat4& mat) { multiply(mat); return *this; }
    Vec3 operator*(const Vec3& v) const { Vec3 r; transformVector(v, &r); return r; }
    Vec4 operator*(const Vec4& v) const { Vec4 r; transformVector(v, &r); return r; }
    bool operator==(const Mat4& mat) const;
    bool operator!=(const Mat4& mat) const { return !(*this == mat); }
};

} // namespace korrin
