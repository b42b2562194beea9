// A camera of the scene: projection, viewport rectangle, clear values,
// culling mask, stages and an optional frame buffer, placed by a node proxy.
// The forward renderer turns each camera into a view every frame; the
// scripts convert between screen and world coordinates through it.
//
// Design decisions:
// - A camera without a node keeps the placement given by setWorldMatrix
//   (identity at first) instead of reading a node.
//
// Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "base/Ref.h"
#include "base/math/Color.h"
#include "base/math/Mat4.h"
#include "base/math/Vec3.h"
#include "renderer/View.h"

namespace korrin {
namespace renderer {

class FrameBuffer;
class NodeProxy;

class Camera : public Ref {
public:
    enum ProjectionType : uint8_t { PERSPECTIVE = 0, ORTHOGRAPHIC = 1 };

    Camera() = default;
    ~Camera() override;

    void setNode(NodeProxy* node);
    NodeProxy* getNode() const { return node; }
    void setFrameBuffer(FrameBuffer* frameBuffer);
    FrameBuffer* getFrameBuffer() const { return frameBuffer; }
    void setColor(float r, float g, float b, float a) { color = Color4F(r, g, b, a); }
    const Color4F& getColor() const { return color; }
    void setDepth(float value) { depth = value; }
    float getDepth() const { return depth; }
    void setStencil(int32_t value) { stencil = value; }
    int32_t getStencil() const { return stencil; }
    void setClearFlags(uint8_t value) { clearFlags = value; }
    uint8_t getClearFlags() const { return clearFlags; }
    void setCullingMask(int32_t value) { cullingMask = value; }
    int32_t getCullingMask() const { return cullingMask; }
    void setStages(const std::vector<std::string>& value) { stages = value; }
    const std::vector<std::string>& getStages() const { return stages; }
    void setRect(float x, float y, float w, float h) { rect = {x, y, w, h}; }
    const ViewRect& getRect() const { return rect; }
    void setType(uint8_t value) { projection = value; }
    uint8_t getType() const { return projection; }
    void setNear(float value) { nearClip = value; }
    float getNear() const { return nearClip; }
    void setFar(float value) { farClip = value; }
    float getFar() const { return farClip; }
    void setFov(float value) { fov = value; }
    float getFov() const { return fov; }
    void setOrthoHeight(float value) { orthoHeight = value; }
    float getOrthoHeight() const { return orthoHeight; }
    void setPriority(int32_t value) { priority = value; }
    int32_t getPriority() const { return priority; }
    void setWorldMatrix(const Mat4& matrix);
    const Mat4& getWorldRT() const { return worldRT; }
    const Vec3& getPosition() const { return position; }

    void extractView(View& out, int width, int height);
    void screenToWorld(Vec3& out, const Vec3& screen, int width, int height);
    void worldToScreen(Vec3& out, const Vec3& world, int width, int height);

    const Mat4& getViewMatrix() const { return matView; }
    const Mat4& getProjectionMatrix() const { return matProj; }
    const Mat4& getViewProjectionMatrix() const { return matViewProj; }

private:
    void computeMatrices(int width, int height);

    NodeProxy* node = nullptr;
    uint8_t projection = PERSPECTIVE;
    Color4F color{0.2f, 0.3f, 0.47f, 1.0f};
    float depth = 1;
    int32_t stencil = 1;
    int32_t cullingMask = 1;
    uint8_t clearFlags = 3;
    std::vector<std::string> stages;
    FrameBuffer* frameBuffer = nullptr;
    float nearClip = 0.01f;
    float farClip = 1000.0f;
    float fov = 0.7853982f;
    ViewRect rect;
    float orthoHeight = 10;
    Mat4 worldRT = Mat4::IDENTITY;
    Vec3 position;
    Mat4 matView = Mat4::IDENTITY;
    Mat4 matProj = Mat4::IDENTITY;
    Mat4 matViewProj = Mat4::IDENTITY;
    Mat4 matInvViewProj = Mat4::IDENTITY;
    int32_t priority = 0;
};

}  // namespace renderer
}  // namespace korrin
