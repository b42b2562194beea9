/*
 * Runs update and render over the registered objects in list order, and resets and uploads the
 * shared mesh buffers around rendering. While a pass runs, removal and destruction are only noted,
 * so list positions stay valid. After the pass the noted removals are applied, and endPass comes
 * last because it may delete the manager.
 */
#include "korrin/editor-support/MiddlewareManager.h"

#include <algorithm>

#include "korrin/editor-support/MeshBuffer.h"

namespace korrin {
namespace middleware {

namespace {
MiddlewareManager* instance = nullptr;
// Set when destroyInstance is called inside one of the instance's passes.
bool destroyAfterPass = false;
uint8_t moduleIdCounter = 0;

// Removing one match is enough for updateList, since addMiddleware refuses duplicates; an absent
// value changes nothing.
template <class List, class T>
bool eraseFirst(List& list, T value)
{
    auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}
}  // namespace

MiddlewareManager* MiddlewareManager::getInstance()
{
    if (instance == nullptr) {
        instance = new MiddlewareManager();
        renderer::MiddlewareHooks::install(instance);
    }
    return instance;
}

void MiddlewareManager::destroyInstance()
{
    if (instance == nullptr) return;
    if (instance->rendering || instance->updating) {
        destroyAfterPass = true;
        return;
    }
    delete instance;
}

bool MiddlewareManager::hasInstance() { return instance != nullptr; }

// The first ID is 1; after 255 the 8-bit counter wraps to 0.
uint8_t MiddlewareManager::generateModuleID() { return ++moduleIdCounter; }

MiddlewareManager::MiddlewareManager() = default;

MiddlewareManager::~MiddlewareManager()
{
    if (instance == this) {
        instance = nullptr;
        destroyAfterPass = false;
        // Hooks that someone else has installed since are left in place.
        if (renderer::MiddlewareHooks::get() == this) renderer::MiddlewareHooks::install(nullptr);
    }
}

void MiddlewareManager::addMiddleware(IMiddleware* object)
{
    // A removal requested earlier in this pass no longer applies.
    eraseFirst(pendingRemovals, object);
    // An object whose removal was just cancelled is still in the list, so it returns here and
    // keeps its position.
    if (std::find(updateList.begin(), updateList.end(), object) != updateList.end()) return;
    updateList.push_back(object);
}

void MiddlewareManager::removeMiddleware(IMiddleware* object)
{
    // Erasing now would shift later objects under the running loop's index and leave its count too
    // high.
    if (updating || rendering) {
        pendingRemovals.push_back(object);
        return;
    }
    eraseFirst(updateList, object);
}

bool MiddlewareManager::isPendingRemoval(IMiddleware* object) const
{
    return !pendingRemovals.empty()
           && std::find(pendingRemovals.begin(), pendingRemovals.end(), object) != pendingRemovals.end();
}

void MiddlewareManager::flushPendingRemovals()
{
    for (IMiddleware* object : pendingRemovals) eraseFirst(updateList, object);
    pendingRemovals.clear();
}

void MiddlewareManager::endPass()
{
    // May free the manager, so callers must not touch a member afterwards.
    if (destroyAfterPass && instance == this) delete this;
}

void MiddlewareManager::update(float dt)
{
    updating = true;
    // Objects added during the pass wait for the next one.
    const size_t count = updateList.size();
    // Walks by index because an object added during the pass can reallocate the list and
    // invalidate iterators.
    for (size_t i = 0; i < count; ++i) {
        IMiddleware* object = updateList[i];
        if (!isPendingRemoval(object)) object->update(dt);
    }
    updating = false;
    flushPendingRemovals();
    endPass();
}

void MiddlewareManager::render(float dt)
{
    for (auto& entry : meshBuffers) entry.second->reset();
    rendering = true;
    bool needSort = false;
    uint32_t highestOrder = 0;
    const size_t count = updateList.size();
    for (size_t i = 0; i < count; ++i) {
        IMiddleware* object = updateList[i];
        if (isPendingRemoval(object)) continue;
        object->render(dt);
        const uint32_t order = object->getRenderOrder();
        // Orders 1, 3, 2 set the flag at the third object, as 3 > 2. This pass still draws in the
        // old order; the sort below serves the next one.
        if (highestOrder > order) needSort = true;
        highestOrder = std::max(highestOrder, order);
    }
    rendering = false;
    // Uploads the pair each buffer ended on; pairs filled earlier went up when they overflowed.
    for (auto& entry : meshBuffers) {
        entry.second->uploadIB();
        entry.second->uploadVB();
    }
    flushPendingRemovals();
    // Sorting after the removals keeps getRenderOrder from being called on removed objects, and
    // the stable sort keeps equal orders in their present sequence.
    if (needSort) {
        std::stable_sort(updateList.begin(), updateList.end(), [](IMiddleware* a, IMiddleware* b) {
            return a->getRenderOrder() < b->getRenderOrder();
        });
    }
    endPass();
}

MeshBuffer* MiddlewareManager::getMeshBuffer(int format)
{
    auto& buffer = meshBuffers[format];
    if (!buffer) buffer = std::make_unique<MeshBuffer>(format);
    return buffer.get();
}

}  // namespace middleware
}  // namespace korrin
