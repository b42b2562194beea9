#include "base/AutoreleasePool.h"

#include <algorithm>

#include "base/Ref.h"

namespace korrin {

namespace {
constexpr std::size_t kReservedPoolEntries = 150;
constexpr std::size_t kReservedPools = 10;
} // namespace

AutoreleasePool::AutoreleasePool() : AutoreleasePool(std::string()) {}

AutoreleasePool::AutoreleasePool(const std::string& poolName) : name(poolName)
{
    managedObjects.reserve(kReservedPoolEntries);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    clear();
    PoolManager::getInstance()->remove(this);
}

void AutoreleasePool::addObject(Ref* object)
{
    managedObjects.push_back(object);
}

void AutoreleasePool::clear()
{
    // The pool is empty while objects are released: whatever their
    // destructors autorelease waits for the next clear.
    std::vector<Ref*> releasing;
    releasing.swap(managedObjects);
    for (Ref* object : releasing) {
        object->release();
    }
    // Keep the storage for the next frame unless the releases refilled the pool.
    if (managedObjects.empty()) {
        releasing.clear();
        managedObjects.swap(releasing);
    }
}

bool AutoreleasePool::contains(Ref* object) const
{
    return std::find(managedObjects.begin(), managedObjects.end(), object) != managedObjects.end();
}

PoolManager* PoolManager::instance = nullptr;

PoolManager* PoolManager::getInstance()
{
    if (instance == nullptr) {
        // The instance is published before the first pool exists, because the
        // pool's constructor comes back here to push itself.
        instance = new PoolManager();
        new AutoreleasePool("autorelease pool");
    }
    return instance;
}

void PoolManager::destroyInstance()
{
    if (instance == nullptr) {
        return;
    }
    while (!instance->releasePoolStack.empty()) {
        delete instance->releasePoolStack.back(); // its destructor pops it
    }
    delete instance;
    instance = nullptr;
}

PoolManager::PoolManager()
{
    releasePoolStack.reserve(kReservedPools);
}

AutoreleasePool* PoolManager::getCurrentPool() const
{
    return releasePoolStack.empty() ? nullptr : releasePoolStack.back();
}

bool PoolManager::isObjectInPools(Ref* object) const
{
    return std::any_of(releasePoolStack.begin(), releasePoolStack.end(),
                       [object](const AutoreleasePool* pool) { return pool->contains(object); });
}

void PoolManager::push(AutoreleasePool* pool)
{
    releasePoolStack.push_back(pool);
}

void PoolManager::pop()
{
    if (!releasePoolStack.empty()) {
        releasePoolStack.pop_back();
    }
}

void PoolManager::remove(AutoreleasePool* pool)
{
    if (!releasePoolStack.empty() && releasePoolStack.back() == pool) {
        pop();
        return;
    }
    auto found = std::find(releasePoolStack.begin(), releasePoolStack.end(), pool);
    if (found != releasePoolStack.end()) {
        releasePoolStack.erase(found);
    }
}

} // namespace korrin
