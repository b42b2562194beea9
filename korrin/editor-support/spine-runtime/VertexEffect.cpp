/*
 * Computes the easing curves and the vertex displacement of the jitter and swirl effects. A swirl
 * needs begin before its transform calls, because each vertex is measured from the world centre
 * that begin stores. Both effects change positions only, leaving texture coordinates and colours
 * alone.
 */
#include "korrin/editor-support/spine-runtime/VertexEffect.h"

#include "korrin/editor-support/spine-runtime/Skeleton.h"

namespace spine {

Interpolation::~Interpolation() = default;

float PowInterpolation::apply(float a) {
    if (a <= 0.5f) return std::pow(a * 2, static_cast<float>(_power)) / 2;
    // The second half mirrors the first; an even power loses the sign of (a - 1), so the divisor
    // restores it. With power 2, a = 0.75 gives 0.25 / -2 + 1 = 0.875.
    return std::pow((a - 1) * 2, static_cast<float>(_power)) / (_power % 2 == 0 ? -2.0f : 2.0f) + 1;
}

float PowOutInterpolation::apply(float a) {
    return std::pow(a - 1, static_cast<float>(_power)) * (_power % 2 == 0 ? -1.0f : 1.0f) + 1;
}

void JitterVertexEffect::begin(Skeleton&) {}

void JitterVertexEffect::transform(float& x, float& y, float&, float&, Color&, Color&) {
    x += MathUtil::randomTriangular(-_jitterX, _jitterX);
    y += MathUtil::randomTriangular(-_jitterY, _jitterY);
}

void JitterVertexEffect::end() {}

void SwirlVertexEffect::begin(Skeleton& skeleton) {
    _worldX = skeleton.getX() + _centerX;
    _worldY = skeleton.getY() + _centerY;
}

void SwirlVertexEffect::transform(float& x, float& y, float&, float&, Color&, Color&) {
    const float dx = x - _worldX, dy = y - _worldY;
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance >= _radius || _radius <= 0) return;
    const float theta = _interpolation.interpolate(0, _angle, (_radius - distance) / _radius);
    const float cosine = std::cos(theta), sine = std::sin(theta);
    x = cosine * dx - sine * dy + _worldX;
    y = sine * dx + cosine * dy + _worldY;
}

void SwirlVertexEffect::end() {}

}  // namespace spine
