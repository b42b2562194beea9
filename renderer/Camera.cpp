/*
 * Turns a camera's placement and lens settings into matrices, which either fill a view for the
 * renderer or convert points between screen and world. extractView, screenToWorld and
 * worldToScreen each call computeMatrices first, so setters only store values and need no
 * particular order. The matrix getters therefore show the state of the last such call, not of the
 * last setter.
 */
#include "renderer/Camera.h"

#include "base/IntegerConversion.h"
#include "base/math/MathBase.h"
#include "base/math/Quaternion.h"
#include "renderer/FrameBuffer.h"
#include "renderer/NodeProxy.h"

namespace korrin {
namespace renderer {

Camera::~Camera() {
    if (node) node->release();
    if (frameBuffer) frameBuffer->release();
}

void Camera::setNode(NodeProxy* value) {
    retainAssign(node, value);
}

void Camera::setFrameBuffer(FrameBuffer* value) {
    retainAssign(frameBuffer, value);
}

// Scale is split off and left out, so only rotation and translation place the camera. The position
// is kept for screenToWorld. With a node set, the next computeMatrices overwrites worldRT from it.
void Camera::setWorldMatrix(const Mat4& matrix) {
    Vec3 scale, translation;
    Quaternion rotation;
    matrix.decompose(&scale, &rotation, &translation);
    position = translation;
    Mat4 move, turn, rt;
    Mat4::createTranslation(translation, &move);
    Mat4::createRotation(rotation, &turn);
    Mat4::multiply(move, turn, &rt);
    worldRT = rt.getInversed();
}

void Camera::computeMatrices(int width, int height) {
    if (node) node->getWorldRT(worldRT);
    matView = worldRT.getInversed();
    // A target of zero height gets aspect 1 instead of a division by zero.
    float aspect = height != 0 ? float(width) / float(height) : 1.0f;
    if (projection == PERSPECTIVE) {
        // fov is held in radians and converted to degrees here: 0.7853982 becomes 45.
        Mat4::createPerspective(fov / 3.1415926f * 180.0f, aspect, nearClip, farClip, &matProj);
    } else {
        // orthoHeight is half the visible height: 10 at aspect 2 shows y from -10 to 10 and x from
        // -20 to 20.
        float x = orthoHeight * aspect;
        Mat4::createOrthographicOffCenter(-x, x, -orthoHeight, orthoHeight, nearClip, farClip, &matProj);
    }
    Mat4::multiply(matProj, matView, &matViewProj);
    matInvViewProj = matViewProj.getInversed();
}

void Camera::extractView(View& out, int width, int height) {
    // A frame buffer's own size replaces the caller's, for both the viewport and the aspect.
    if (frameBuffer) {
        width = frameBuffer->getWidth();
        height = frameBuffer->getHeight();
    }
    out.rect = {rect.x * width, rect.y * height, rect.w * width, rect.h * height};
    out.color = color;
    out.stencil = stencil;
    out.clearFlags = clearFlags;
    out.cullingMask = cullingMask;
    out.depth = truncateToInteger<int32_t>(depth);
    computeMatrices(width, height);
    out.matView = matView;
    out.matViewInv = worldRT;
    out.matProj = matProj;
    out.matViewProj = matViewProj;
    out.matInvViewProj = matInvViewProj;
    out.stages = stages;
    out.frameBuffer = frameBuffer;
}

void Camera::screenToWorld(Vec3& out, const Vec3& screen, int width, int height) {
    computeMatrices(width, height);
    float cx = rect.x * width, cy = rect.y * height, cw = rect.w * width, ch = rect.h * height;
    // Maps the viewport to -1..1: with cx 0 and cw 800, x 600 gives 0.5.
    float nx = (screen.x - cx) * 2.0f / cw - 1.0f;
    float ny = (screen.y - cy) * 2.0f / ch - 1.0f;
    if (projection != PERSPECTIVE) {
        out.transformMat4(Vec3(nx, ny, screen.z * 2.0f - 1.0f), matInvViewProj);
        return;
    }
    Vec3 farPoint;
    farPoint.transformMat4(Vec3(nx, ny, 1.0f), matInvViewProj);
    if (node) node->getWorldPosition(position);
    // Moves from the camera position towards the far plane, with screen.z 0 landing on the near
    // plane and 1 on the far one. With near 1 and far 100, screen.z 0 gives t 0.01, a hundredth of
    // the way.
    float t = lerp(nearClip / farClip, 1.0f, screen.z);
    out = position * (1.0f - t) + farPoint * t;
}

void Camera::worldToScreen(Vec3& out, const Vec3& world, int width, int height) {
    computeMatrices(width, height);
    float cx = rect.x * width, cy = rect.y * height, cw = rect.w * width, ch = rect.h * height;
    Vec3 p;
    p.transformMat4(world, matViewProj);
    // The reverse of screenToWorld's mapping: 0.5 with cw 800 and cx 0 gives 600.
    out.x = (p.x + 1.0f) * 0.5f * cw + cx;
    out.y = (p.y + 1.0f) * 0.5f * ch + cy;
    out.z = p.z * 0.5f + 0.5f;
}

}  // namespace renderer
}  // namespace korrin
