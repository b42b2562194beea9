/*
 * Keeps script typed arrays for reuse, in lists keyed by element type and size. Arrays stay rooted
 * from creation until dispose, in the pool or out of it. Engine cleanup empties the pool and bars
 * returns until the next init.
 */
#include "korrin/editor-support/TypedArrayPool.h"

#include <algorithm>
#include "korrin/editor-support/IOBuffer.h"

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace korrin {
namespace middleware {

TypedArrayPool* TypedArrayPool::getInstance()
{
    static TypedArrayPool* instance = new TypedArrayPool();  // lives for the process
    return instance;
}

TypedArrayPool::TypedArrayPool()
{
    se::ScriptEngine::getInstance()->addAfterCleanupHook([this] { afterCleanup(); });
}

void TypedArrayPool::afterCleanup()
{
    allowPush = false;
    clearPool();
    // The two hooks register each other in turn, so the pool follows repeated engine restarts.
    se::ScriptEngine::getInstance()->addAfterInitHook([this] { afterInit(); });
}

void TypedArrayPool::afterInit()
{
    allowPush = true;
    se::ScriptEngine::getInstance()->addAfterCleanupHook([this] { afterCleanup(); });
}

void TypedArrayPool::dispose(se::Object* object)
{
    // Undoes the root taken in pop and drops the reference held since creation.
    object->unroot();
    object->decRef();
}

TypedArrayPool::ObjectList& TypedArrayPool::getList(int arrayType, uint32_t size)
{
    auto& sizes = pool[arrayType];
    if (!sizes) sizes = std::make_unique<SizeMap>();
    auto& list = (*sizes)[size];
    if (!list) list = std::make_unique<ObjectList>();
    return *list;
}

se::Object* TypedArrayPool::pop(int arrayType, uint32_t size)
{
    const uint32_t rounded = roundUpToKilobyte(size);
    ObjectList& list = getList(arrayType, rounded);
    if (!list.empty()) {
        se::Object* object = list.back();
        list.pop_back();
        return object;
    }
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* object =
        se::Object::createTypedArray(static_cast<se::Object::TypedArrayType>(arrayType), nullptr, rounded);
    // Rooting keeps the garbage collector off an array held only by native code. A failed creation
    // returns null.
    if (object) object->root();
    return object;
}

void TypedArrayPool::push(int arrayType, uint32_t size, se::Object* object)
{
    if (!object) return;
    if (allowPush) {
        // The size is used as given, without pop's rounding, so it must be the array's real size
        // to be found again.
        ObjectList& list = getList(arrayType, size);
        // A second entry would let pop hand one array to two users.
        if (std::find(list.begin(), list.end(), object) != list.end()) return;
        if (list.size() < maxPerKey) {
            list.push_back(object);
            return;
        }
    }
    dispose(object);
}

void TypedArrayPool::clearPool()
{
    for (auto& [type, sizes] : pool) {
        for (auto& [size, list] : *sizes) {
            for (se::Object* object : *list) dispose(object);
        }
    }
    pool.clear();
}

}  // namespace middleware
}  // namespace korrin
