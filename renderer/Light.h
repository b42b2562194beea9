// A light of the scene: type, colour, intensity, range, spot cone, the
// uniform values derived from them, and its shadow resources (a colour map,
// a depth buffer and the frame buffer joining them) while shadows are on.
// Placed by a node proxy; a light without a node keeps the matrix given by
// setWorldMatrix.
//
// Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "base/Ref.h"
#include "base/math/Mat4.h"
#include "base/math/Vec3.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;
class FrameBuffer;
class NodeProxy;
class RenderBuffer;
class Texture2D;
class View;

// Setters with an inline body store their value and do nothing else, so a new range, bias or depth
// limit has no effect until something reads it. The uniform getters hand out references and
// pointers into the light itself, so they must not outlive it.
class Light : public Ref {
public:
    // The numbers are written out and the underlying type is int32_t because types cross the
    // interface as plain integers; renumbering an entry changes what existing callers select.
    enum LightType : int32_t { DIRECTIONAL = 0, POINT = 1, SPOT = 2, AMBIENT = 3 };
    enum ShadowType : int32_t { NONE = 0, HARD = 1, SOFT = 2 };

    Light();
    ~Light() override;

    void setNode(NodeProxy* node);
    NodeProxy* getNode() const { return node; }
    // Stored without a range check, so a value outside LightType is kept and returned as it is.
    void setType(int32_t value) { type = value; }
    int32_t getType() const { return type; }
    void setColor(float r, float g, float b);
    const Vec3& getColor() const { return color; }
    void setIntensity(float value);
    float getIntensity() const { return intensity; }
    void setRange(float value) { range = value; }
    float getRange() const { return range; }
    // Takes radians: a 45 degree angle is passed as about 0.785.
    void setSpotAngle(float radians);
    float getSpotAngle() const { return spotAngle; }
    void setSpotExp(float value);
    float getSpotExp() const { return spotExp; }
    void setShadowType(int32_t value);
    int32_t getShadowType() const { return shadowType; }
    void setShadowResolution(uint32_t size);
    uint32_t getShadowResolution() const { return shadowResolution; }
    void setShadowBias(float value) { shadowBias = value; }
    float getShadowBias() const { return shadowBias; }
    void setShadowDarkness(float value) { shadowDarkness = value; }
    float getShadowDarkness() const { return shadowDarkness; }
    void setShadowMinDepth(float value) { shadowMinDepth = value; }
    // A directional light reports 1 whatever was stored. The stored value survives, so switching
    // the type back to SPOT brings it out again.
    float getShadowMinDepth() const { return type == DIRECTIONAL ? 1.0f : shadowMinDepth; }
    void setShadowMaxDepth(float value) { shadowMaxDepth = value; }
    // With 1 and 1000 stored, a spot light reports that range while a directional one reports 1
    // and 1, so maximum minus minimum is 0 there and cannot serve as a divisor.
    float getShadowMaxDepth() const { return type == DIRECTIONAL ? 1.0f : shadowMaxDepth; }
    void setShadowDepthScale(float value) { shadowDepthScale = value; }
    float getShadowDepthScale() const { return shadowDepthScale; }
    void setShadowFrustumSize(float value) { shadowFrustumSize = value; }
    float getShadowFrustumSize() const { return shadowFrustumSize; }
    void setFrustumEdgeFalloff(float value) { frustumEdgeFalloff = value; }
    float getFrustumEdgeFalloff() const { return frustumEdgeFalloff; }
    void setWorldMatrix(const Mat4& matrix);
    const Mat4& getWorldMatrix() const { return worldMatrix; }

    const Vec3& getColorUniform() const { return colorUniform; }
    const Vec3& getDirectionUniform() const { return directionUniform; }
    const Vec3& getPositionUniform() const { return positionUniform; }
    // Points at the two floats held in the light, so only indices 0 and 1 may be read.
    const float* getSpotAngleUniform() const { return spotUniform; }
    // Null until a shadow map has been made; a new light starts without one.
    Texture2D* getShadowMap() const { return shadowMap; }
    FrameBuffer* getShadowFrameBuffer() const { return shadowFrameBuffer; }
    const Mat4& getViewProjMatrix() const { return viewProjMatrix; }

    void update(DeviceGraphics* device);
    void extractView(View& out, const std::vector<std::string>& stages);

private:
    void releaseShadowResources();

    int32_t type = DIRECTIONAL;
    Vec3 color{1, 1, 1};
    float intensity = 1;
    float range = 1;
    // Pi / 3, which is 60 degrees.
    float spotAngle = 1.0471976f;
    float spotExp = 1;
    Vec3 directionUniform;
    Vec3 positionUniform;
    Vec3 colorUniform{1, 1, 1};
    float spotUniform[2] = {0, 1};
    int32_t shadowType = NONE;
    // A raw pointer like the map and depth buffer below, so destroying the members frees none of
    // them; each has to be released explicitly.
    FrameBuffer* shadowFrameBuffer = nullptr;
    Texture2D* shadowMap = nullptr;
    bool shadowMapDirty = false;
    RenderBuffer* shadowDepthBuffer = nullptr;
    uint32_t shadowResolution = 1024;
    float shadowBias = 0.0005f;
    float shadowDarkness = 1;
    float shadowMinDepth = 1;
    float shadowMaxDepth = 1000;
    float shadowDepthScale = 50;
    float frustumEdgeFalloff = 0;
    // Starts as identity, so the getter returns a defined matrix even before the first update.
    Mat4 viewProjMatrix = Mat4::IDENTITY;
    float spotAngleScale = 1;
    float shadowFrustumSize = 50;
    Mat4 worldMatrix = Mat4::IDENTITY;
    Mat4 worldRT = Mat4::IDENTITY;
    NodeProxy* node = nullptr;
    // A unit vector along negative z, which an identity world matrix leaves unchanged.
    Vec3 forward{0, 0, -1};
};

}  // namespace renderer
}  // namespace korrin
