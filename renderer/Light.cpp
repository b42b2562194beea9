/*
 * Turns a light's settings and its node's transform into shader uniform values, shadow targets and
 * a shadow view. Setters refresh the colour and spot uniforms at once, while position, direction
 * and the shadow targets wait for update. extractView hands out the frame buffer that update made,
 * so update has to run first once shadows are switched on or the resolution changes.
 */
#include "renderer/Light.h"

#include <cmath>
#include <cstring>

#include "base/math/Quaternion.h"
#include "renderer/FrameBuffer.h"
#include "renderer/NodeProxy.h"
#include "renderer/RenderBuffer.h"
#include "renderer/RendererLog.h"
#include "renderer/Texture2D.h"
#include "renderer/View.h"

namespace korrin {
namespace renderer {

namespace {
template <typename T>
void dropRef(T*& object) {
    if (object) object->release();
    object = nullptr;
}
}  // namespace

Light::Light() { spotUniform[0] = std::cos(spotAngle * 0.5f); spotUniform[1] = spotExp; }

Light::~Light() {
    releaseShadowResources();
    dropRef(node);
}

void Light::setNode(NodeProxy* value) {
    retainAssign(node, value);
}

void Light::setColor(float r, float g, float b) {
    color.set(r, g, b);
    colorUniform = color * intensity;
}

void Light::setIntensity(float value) {
    intensity = value;
    colorUniform = color * intensity;
}

void Light::setSpotAngle(float radians) {
    spotAngle = radians;
    // Stores the cosine of half the cone: a full angle of 60 degrees (1.047 radians) gives cos 30
    // degrees = 0.866.
    spotUniform[0] = std::cos(radians * 0.5f);
}

void Light::setSpotExp(float value) {
    spotExp = value;
    spotUniform[1] = value;
}

void Light::setShadowType(int32_t value) {
    // update frees the targets while the type is NONE, so leaving NONE must request new ones.
    // Switching between two shadow types keeps the existing map.
    if (shadowType == NONE && value != NONE) shadowMapDirty = true;
    shadowType = value;
}

void Light::setShadowResolution(uint32_t size) {
    if (size == shadowResolution) return;
    shadowMapDirty = true;
    shadowResolution = size;
}

// worldRT is built from rotation and translation only; the scale is dropped.
void Light::setWorldMatrix(const Mat4& matrix) {
    worldMatrix = matrix;
    Vec3 scale, translation;
    Quaternion rotation;
    matrix.decompose(&scale, &rotation, &translation);
    Mat4 turn, move;
    Mat4::createRotation(rotation, &turn);
    Mat4::createTranslation(translation, &move);
    Mat4::multiply(turn, move, &worldRT);
}

void Light::releaseShadowResources() {
    // The frame buffer retains its targets, so they stay alive until it lets go of them too.
    dropRef(shadowMap);
    dropRef(shadowDepthBuffer);
    dropRef(shadowFrameBuffer);
}

void Light::update(DeviceGraphics* device) {
    // Without a node or its matrix data, the matrix from setWorldMatrix stays in force.
    if (node && node->getWorldMatrixData()) std::memcpy(worldMatrix.m, node->getWorldMatrixData(), sizeof(worldMatrix.m));
    const float* m = worldMatrix.m;
    // Only the upper 3x3 part is applied, because a direction must not be moved by the
    // translation, which sits in m[12] to m[14].
    directionUniform.set(m[0] * forward.x + m[4] * forward.y + m[8] * forward.z,
                         m[1] * forward.x + m[5] * forward.y + m[9] * forward.z,
                         m[2] * forward.x + m[6] * forward.y + m[10] * forward.z);
    positionUniform.set(m[12], m[13], m[14]);
    if (shadowType == NONE) {
        releaseShadowResources();
        return;
    }
    if (!shadowMapDirty) return;
    releaseShadowResources();
    shadowMapDirty = false;
    // Clamped before narrowing: 70000 becomes 65535 instead of wrapping to 4464.
    uint16_t size = uint16_t(shadowResolution > 0xFFFF ? 0xFFFF : shadowResolution);
    TextureOptions options;
    options.width = options.height = size;
    options.glFormat = GL_RGBA;
    shadowMap = new Texture2D();
    shadowMap->init(device, options);
    shadowDepthBuffer = new RenderBuffer();
    shadowDepthBuffer->init(device, GL_DEPTH_COMPONENT16, size, size);
    shadowFrameBuffer = new FrameBuffer();
    shadowFrameBuffer->init(device, size, size);
    shadowFrameBuffer->setColorBuffer(shadowMap, 0);
    shadowFrameBuffer->setDepthBuffer(shadowDepthBuffer);
}

void Light::extractView(View& out, const std::vector<std::string>& stages) {
    out.shadowLight = this;
    out.rect = {0, 0, float(shadowResolution), float(shadowResolution)};
    out.color = Color4F(1, 1, 1, 1);
    out.depth = 1;
    out.stencil = 1;
    out.clearFlags = 3;
    out.stages = stages;
    // Null while update has not created the targets or has released them.
    out.frameBuffer = shadowFrameBuffer;
    // Light types outside this branch leave matView and matProj as the caller passed them, and the
    // products below use those.
    if (type == DIRECTIONAL || type == SPOT) {
        if (node) node->getWorldRT(worldRT);
        out.matView = worldRT.getInversed();
        if (type == DIRECTIONAL) {
            // The frustum size is the full width, so 80 spans -40 to 40 on both axes.
            float x = shadowFrustumSize * 0.5f;
            Mat4::createOrthographicOffCenter(-x, x, -x, x, shadowMinDepth, shadowMaxDepth, &out.matProj);
        } else {
            // Converts radians to degrees: a scale of 1 and an angle of 1.0472 give about 60. The
            // aspect is 1 because the shadow map is square.
            Mat4::createPerspective(spotAngleScale * spotAngle * 180.0f / 3.1415926f, 1.0f, shadowMinDepth,
                                    shadowMaxDepth, &out.matProj);
        }
    } else if (type != POINT && type != AMBIENT) {
        KR_LOGW(167, "Shadow of this light type is not supported\n");
    }
    Mat4::multiply(out.matProj, out.matView, &out.matViewProj);
    out.matInvViewProj = out.matViewProj.getInversed();
    // Kept in the light as well, so that it matches the view last extracted.
    viewProjMatrix = out.matViewProj;
    out.cullingMask = -1;
}

}  // namespace renderer
}  // namespace korrin
