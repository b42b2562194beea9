// The middleware manager drives every skeletal and particle display once per
// frame. Displays register while they are active; the render flow calls
// update(dt) before it computes the node matrices and render(dt) once the
// batch has started (the singleton installs itself as the flow's middleware
// hooks). Every display writes its geometry into the one mesh buffer of its
// vertex format, and each buffer is uploaded once, at the end of render.
//
// Design decisions:
// - Objects added during a pass are first driven in the next pass; removals
//   requested during a pass (from callbacks) take effect at its end, and the
//   rest of the pass skips the removed objects.
// - Adding an object whose removal is pending cancels the removal, so a
//   display that a callback disables and enables again stays registered.
// - After a render pass that met the objects out of render order, the list
//   is sorted (stable) for the next frame, so later-drawn objects fill the
//   buffers later.
// - destroyInstance called from inside a pass (a script callback) takes
//   effect when the pass ends.
//
// Threading: main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "renderer/MiddlewareHooks.h"

namespace korrin {
namespace middleware {

class MeshBuffer;

class IMiddleware {
public:
    virtual ~IMiddleware() = default;
    virtual void update(float dt) = 0;
    virtual void render(float dt) = 0;
    virtual uint32_t getRenderOrder() const = 0;
};

class MiddlewareManager : public renderer::MiddlewareHooks {
public:
    // The shared manager, made on first use; it is the render flow's hooks.
    static MiddlewareManager* getInstance();
    static void destroyInstance();
    // True between the first getInstance and destroyInstance.
    static bool hasInstance();
    // 1, 2, ... 255, then 0, 1, ... (an 8-bit counter).
    static uint8_t generateModuleID();

    // A manager of its own (the scripts can make one): not installed as hooks.
    MiddlewareManager();
    ~MiddlewareManager() override;
    MiddlewareManager(const MiddlewareManager&) = delete;
    MiddlewareManager& operator=(const MiddlewareManager&) = delete;

    void addMiddleware(IMiddleware* object);
    void removeMiddleware(IMiddleware* object);
    void update(float dt) override;
    void render(float dt) override;

    // The shared buffer of vertex format 5 or 6, made on first request.
    MeshBuffer* getMeshBuffer(int format);
    bool isRendering() const { return rendering; }
    bool isUpdating() const { return updating; }
    const std::vector<IMiddleware*>& getUpdateList() const { return updateList; }

private:
    bool isPendingRemoval(IMiddleware* object) const;
    void flushPendingRemovals();
    // Last step of a pass: a destroyInstance asked for during it happens here.
    void endPass();

    bool rendering = false;
    bool updating = false;
    std::vector<IMiddleware*> updateList;
    std::vector<IMiddleware*> pendingRemovals;
    std::map<int, std::unique_ptr<MeshBuffer>> meshBuffers;
};

}  // namespace middleware
}  // namespace korrin
