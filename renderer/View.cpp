/*
 * Numbers views from an atomic counter and derives position and z axis from the view matrix.
 */
#include "renderer/View.h"

#include <atomic>

namespace korrin {
namespace renderer {

namespace {
std::atomic<int32_t> nextViewID{0};
}

View::View() : id(nextViewID++) {}

void View::getPosition(Vec3& out) const {
    Mat4 inverse = matView.getInversed();
    out.set(inverse.m[12], inverse.m[13], inverse.m[14]);
}

Vec3& View::getForward(Vec3& out) const {
    // Storage is column-major, so these indices form a row.
    out.set(matView.m[2], matView.m[6], matView.m[10]);
    return out;
}

}  // namespace renderer
}  // namespace korrin
