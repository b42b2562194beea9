// What a frame buffer can draw into: a texture or a render buffer. The device
// tells the two apart when it attaches them (Texture2D or anything else).
//
// Threading: main thread only.
#pragma once

#include "renderer/GraphicsHandle.h"

namespace korrin {
namespace renderer {

class RenderTarget : public GraphicsHandle {
public:
    RenderTarget() = default;
    ~RenderTarget() override = default;
};

}  // namespace renderer
}  // namespace korrin
