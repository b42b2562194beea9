// The per-frame hooks the render flow gives the middleware (skeletons,
// armatures, particles): update(dt) before the matrices are computed and
// render(dt) once the batch has started. The middleware manager installs
// itself here; with none installed the flow skips both steps.
//
// Threading: main thread only.
#pragma once

namespace korrin {
namespace renderer {

class MiddlewareHooks {
public:
    virtual ~MiddlewareHooks() = default;
    virtual void update(float dt) = 0;
    virtual void render(float dt) = 0;

    static void install(MiddlewareHooks* hooks);
    static MiddlewareHooks* get();
};

}  // namespace renderer
}  // namespace korrin
