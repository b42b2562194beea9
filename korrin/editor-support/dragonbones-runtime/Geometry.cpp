/*
 * Composes and inverts affine matrices and converts them to and from separate position, angle and
 * scale values. Transform::fromMatrix and toMatrix are counterparts, but the first also reads the
 * scales already in the transform to choose signs, so those must be set beforehand. The four help
 * points are single mutable instances shared by their users.
 */
#include "korrin/editor-support/dragonbones-runtime/Geometry.h"

#include <algorithm>

namespace dragonBones {

Point Point::helpPointA;
Point Point::helpPointB;
Point Point::helpPointC;
Point Point::helpPointD;

void Matrix::concat(const Matrix& value) {
    // The old values are copied first because later lines need entries that earlier ones
    // overwrite. A shift of 10 in x followed by a scale of 2 gives tx = 2 * 10 = 20.
    const float aA = a, bA = b, cA = c, dA = d, txA = tx, tyA = ty;
    a = aA * value.a + bA * value.c;
    b = aA * value.b + bA * value.d;
    c = cA * value.a + dA * value.c;
    d = cA * value.b + dA * value.d;
    tx = value.a * txA + value.c * tyA + value.tx;
    ty = value.d * tyA + value.b * txA + value.ty;
}

void Matrix::invert() {
    const float aA = a, bA = b, cA = c, dA = d, txA = tx, tyA = ty;
    const float determinant = aA * dA - bA * cA;
    // A matrix that flattens the plane has no inverse; the result is then just the shift back by
    // tx and ty.
    if (determinant == 0.0f) {
        identity();
        tx = -txA;
        ty = -tyA;
        return;
    }
    const float inverse = 1.0f / determinant;
    a = dA * inverse;
    b = -bA * inverse;
    c = -cA * inverse;
    d = aA * inverse;
    tx = (cA * tyA - dA * txA) * inverse;
    ty = (bA * txA - aA * tyA) * inverse;
}

void Matrix::transformRectangle(Rectangle& rectangle, bool delta) const {
    const float offsetX = delta ? 0.0f : tx;
    const float offsetY = delta ? 0.0f : ty;
    const float corners[4][2] = {{rectangle.x, rectangle.y},
                                 {rectangle.x + rectangle.width, rectangle.y},
                                 {rectangle.x, rectangle.y + rectangle.height},
                                 {rectangle.x + rectangle.width, rectangle.y + rectangle.height}};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = a * corners[i][0] + c * corners[i][1] + offsetX;
        const float y = b * corners[i][0] + d * corners[i][1] + offsetY;
        // The first corner seeds the extremes, so the zeros above don't enter the box. Turned by
        // 90 degrees (b = 1, c = -1), a 4 by 2 rectangle at the origin becomes x -2, y 0, width 2,
        // height 4.
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || y > maxY) maxY = y;
    }
    rectangle.x = minX;
    rectangle.y = minY;
    rectangle.width = maxX - minX;
    rectangle.height = maxY - minY;
}

Transform& Transform::add(const Transform& value) {
    x += value.x;
    y += value.y;
    skew += value.skew;
    rotation += value.rotation;
    scaleX *= value.scaleX;
    scaleY *= value.scaleY;
    return *this;
}

Transform& Transform::minus(const Transform& value) {
    x -= value.x;
    y -= value.y;
    skew -= value.skew;
    rotation -= value.rotation;
    // Undoes add, which multiplies scales; value's scales must be nonzero.
    scaleX /= value.scaleX;
    scaleY /= value.scaleY;
    return *this;
}

Transform& Transform::fromMatrix(const Matrix& matrix) {
    const float keptScaleX = scaleX, keptScaleY = scaleY;
    x = matrix.tx;
    y = matrix.ty;
    rotation = std::atan(matrix.b / matrix.a);
    float skewX = std::atan(-matrix.c / matrix.d);
    // Divides by the larger of cosine and sine: a = 0, b = 2 gives rotation PI / 2 and scaleX 2 /
    // 1.
    scaleX = (rotation > -PI_Q && rotation < PI_Q) ? matrix.a / std::cos(rotation) : matrix.b / std::sin(rotation);
    scaleY = (skewX > -PI_Q && skewX < PI_Q) ? matrix.d / std::cos(skewX) : -matrix.c / std::sin(skewX);
    // atan can't tell a half turn from a negative scale. With a = -1, b = 0 and a kept scale of 1,
    // scaleX comes out as -1 and becomes 1 with rotation -PI.
    if (keptScaleX >= 0.0f && scaleX < 0.0f) {
        scaleX = -scaleX;
        rotation = rotation - PI;
    }
    if (keptScaleY >= 0.0f && scaleY < 0.0f) {
        scaleY = -scaleY;
        skewX = skewX - PI;
    }
    skew = skewX - rotation;
    return *this;
}

const Transform& Transform::toMatrix(Matrix& matrix) const {
    if (rotation == 0.0f) {
        matrix.a = 1.0f;
        matrix.b = 0.0f;
    } else {
        matrix.a = std::cos(rotation);
        matrix.b = std::sin(rotation);
    }
    if (skew == 0.0f) {
        // Reuses the cosine and sine, so this must run before scaleX is multiplied into a and b.
        matrix.c = -matrix.b;
        matrix.d = matrix.a;
    } else {
        matrix.c = -std::sin(skew + rotation);
        matrix.d = std::cos(skew + rotation);
    }
    if (scaleX != 1.0f) {
        matrix.a *= scaleX;
        matrix.b *= scaleX;
    }
    if (scaleY != 1.0f) {
        matrix.c *= scaleY;
        matrix.d *= scaleY;
    }
    matrix.tx = x;
    matrix.ty = y;
    return *this;
}

}  // namespace dragonBones
