// Per-vertex effects applied while a skeleton is drawn (jitter, swirl), and
// the interpolations the swirl eases with.
#pragma once

#include "korrin/editor-support/spine-runtime/SpineCore.h"

namespace spine {

class Skeleton;

class Interpolation : public SpineObject {
public:
    virtual float apply(float a) = 0;
    float interpolate(float start, float end, float a) { return start + (end - start) * apply(a); }
    ~Interpolation() override;
};

class PowInterpolation : public Interpolation {
public:
    explicit PowInterpolation(int power) : _power(power) {}
    float apply(float a) override;

private:
    int _power;
};

class PowOutInterpolation : public Interpolation {
public:
    explicit PowOutInterpolation(int power) : _power(power) {}
    float apply(float a) override;

private:
    int _power;
};

class VertexEffect : public SpineObject {
public:
    virtual void begin(Skeleton& skeleton) = 0;
    virtual void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) = 0;
    virtual void end() = 0;
};

// Moves every vertex by a random offset within +-jitterX, +-jitterY.
class JitterVertexEffect : public VertexEffect {
public:
    JitterVertexEffect(float jitterX, float jitterY) : _jitterX(jitterX), _jitterY(jitterY) {}
    void begin(Skeleton& skeleton) override;
    void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) override;
    void end() override;
    float getJitterX() const { return _jitterX; }
    void setJitterX(float v) { _jitterX = v; }
    float getJitterY() const { return _jitterY; }
    void setJitterY(float v) { _jitterY = v; }

private:
    float _jitterX, _jitterY;
};

// Turns vertices within the radius around the centre (relative to the
// skeleton's position) by up to the angle, eased from the rim inwards.
class SwirlVertexEffect : public VertexEffect {
public:
    // The interpolation stays the caller's.
    SwirlVertexEffect(float radius, Interpolation& interpolation) : _radius(radius), _interpolation(interpolation) {}
    void begin(Skeleton& skeleton) override;
    void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) override;
    void end() override;
    float getCenterX() const { return _centerX; }
    void setCenterX(float v) { _centerX = v; }
    float getCenterY() const { return _centerY; }
    void setCenterY(float v) { _centerY = v; }
    float getRadius() const { return _radius; }
    void setRadius(float v) { _radius = v; }
    // Radians; the setter takes degrees.
    float getAngle() const { return _angle; }
    void setAngle(float degrees) { _angle = degrees * MathUtil::Deg_Rad; }
    float getWorldX() const { return _worldX; }
    void setWorldX(float v) { _worldX = v; }
    float getWorldY() const { return _worldY; }
    void setWorldY(float v) { _worldY = v; }

private:
    float _centerX = 0, _centerY = 0, _radius, _angle = 0, _worldX = 0, _worldY = 0;
    Interpolation& _interpolation;
};

}  // namespace spine
