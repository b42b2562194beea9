// 2D geometry of the runtime: the affine Matrix (a b c d tx ty, y down),
// the decomposed Transform (x, y, skew, rotation, scaleX, scaleY; radians),
// Point, Rectangle and the ColorTransform (multipliers 0..1, offsets -255..255).
//
// A transform's matrix: a = cos(rotation)·scaleX, b = sin(rotation)·scaleX,
// c = -sin(skew + rotation)·scaleY, d = cos(skew + rotation)·scaleY.
// Matrix::concat(parent) makes this = parent × this (this applied first).
#pragma once

#include <cmath>

namespace dragonBones {

class Point {
public:
    float x = 0.0f;
    float y = 0.0f;
    Point() = default;
    Point(float px, float py) : x(px), y(py) {}
    void clear() { x = y = 0.0f; }
    static Point helpPointA;
    static Point helpPointB;
    static Point helpPointC;
    static Point helpPointD;
};

class Rectangle {
public:
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    void clear() { x = y = width = height = 0.0f; }
};

class Matrix {
public:
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;

    void copyFrom(const Matrix& value) { *this = value; }
    void identity() { a = d = 1.0f; b = c = tx = ty = 0.0f; }
    // this = value × this: this transform first, then value.
    void concat(const Matrix& value);
    void invert();
    void transformPoint(float x, float y, Point& result, bool delta = false) const {
        result.x = a * x + c * y;
        result.y = b * x + d * y;
        if (!delta) {
            result.x += tx;
            result.y += ty;
        }
    }
    void transformRectangle(Rectangle& rectangle, bool delta = false) const;
};

class Transform {
public:
    static constexpr float PI = 3.14159265358979323846f;
    static constexpr float PI_D = PI * 2.0f;
    static constexpr float PI_H = PI / 2.0f;
    static constexpr float PI_Q = PI / 4.0f;
    static constexpr float DEG_RAD = PI / 180.0f;
    static constexpr float RAD_DEG = 180.0f / PI;

    // Into (-PI, PI].
    static float normalizeRadian(float value) {
        value = std::fmod(value + PI, PI * 2.0f);
        value += value > 0.0f ? -PI : PI;
        return value;
    }

    float x = 0.0f, y = 0.0f, skew = 0.0f, rotation = 0.0f, scaleX = 1.0f, scaleY = 1.0f;

    void identity() { x = y = skew = rotation = 0.0f; scaleX = scaleY = 1.0f; }
    void copyFrom(const Transform& value) { *this = value; }
    Transform& add(const Transform& value);
    Transform& minus(const Transform& value);
    // Decomposes the matrix, keeping the signs of the current scales where the
    // matrix leaves them open.
    Transform& fromMatrix(const Matrix& matrix);
    const Transform& toMatrix(Matrix& matrix) const;
};

class ColorTransform {
public:
    float alphaMultiplier = 1.0f, redMultiplier = 1.0f, greenMultiplier = 1.0f, blueMultiplier = 1.0f;
    int alphaOffset = 0, redOffset = 0, greenOffset = 0, blueOffset = 0;

    void copyFrom(const ColorTransform& value) { *this = value; }
    void identity() {
        alphaMultiplier = redMultiplier = greenMultiplier = blueMultiplier = 1.0f;
        alphaOffset = redOffset = greenOffset = blueOffset = 0;
    }
    bool operator==(const ColorTransform& o) const {
        return alphaMultiplier == o.alphaMultiplier && redMultiplier == o.redMultiplier &&
               greenMultiplier == o.greenMultiplier && blueMultiplier == o.blueMultiplier &&
               alphaOffset == o.alphaOffset && redOffset == o.redOffset && greenOffset == o.greenOffset &&
               blueOffset == o.blueOffset;
    }
};

}  // namespace dragonBones
