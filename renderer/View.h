// One render pass over the scene: target, viewport, clear values, culling
// mask, stage names and the camera matrices. Cameras and shadow-casting
// lights fill views every frame; the base renderer renders them.
//
// Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "base/Ref.h"
#include "base/math/Color.h"
#include "base/math/Mat4.h"
#include "base/math/Vec3.h"

namespace korrin {
namespace renderer {

class FrameBuffer;
class Light;

struct ViewRect {
    float x = 0, y = 0, w = 1, h = 1;
};

class View : public Ref {
public:
    View();
    ~View() override = default;

    // The translation of the inverse of matView.
    void getPosition(Vec3& out) const;
    // The camera's local z axis in world space: the third row of matView.
    Vec3& getForward(Vec3& out) const;

    int32_t id = 0;
    ViewRect rect;
    Color4F color{0.3f, 0.3f, 0.3f, 1.0f};
    int32_t depth = 1;
    int32_t stencil = 1;
    int32_t cullingMask = 1;
    uint8_t clearFlags = 3;
    Mat4 matView = Mat4::IDENTITY;
    Mat4 matViewInv = Mat4::IDENTITY;
    Mat4 matProj = Mat4::IDENTITY;
    Mat4 matViewProj = Mat4::IDENTITY;
    Mat4 matInvViewProj = Mat4::IDENTITY;
    std::vector<std::string> stages;
    FrameBuffer* frameBuffer = nullptr;
    Light* shadowLight = nullptr;
};

}  // namespace renderer
}  // namespace korrin
