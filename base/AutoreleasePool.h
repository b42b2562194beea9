// Deferred release of references. AutoreleasePool keeps one reference per
// entry and drops them all on clear(); PoolManager keeps the stack of pools,
// whose top is the current pool that Ref::autorelease() fills. The manager
// creates the first pool, "autorelease pool", and lives until the process
// ends. Pools nest: a new pool becomes current until it is destroyed, so
// pools are destroyed in the reverse order of their creation.
//
// Threading: main thread only; nothing here locks.
#pragma once

#include <string>
#include <vector>

namespace korrin {

class Ref;

class AutoreleasePool {
public:
    AutoreleasePool();
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    // Takes over one reference of the object; duplicates are allowed.
    void addObject(Ref* object);
    // Releases every entry once, in the order of addition. Objects added while
    // this runs stay for the next clear().
    void clear();
    bool contains(Ref* object) const;
    const std::string& getName() const { return name; }

private:
    std::vector<Ref*> managedObjects;
    std::string name;
};

class PoolManager {
public:
    static PoolManager* getInstance();
    // Deletes every pool from the top of the stack down, then the manager.
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

private:
    friend class AutoreleasePool;
    PoolManager();
    ~PoolManager() = default;
    PoolManager(const PoolManager&) = delete;
    PoolManager& operator=(const PoolManager&) = delete;

    void push(AutoreleasePool* pool);
    void pop();
    // Takes a pool out of the stack wherever it sits; used when a pool is
    // destroyed out of order, so the stack never keeps a dangling pool.
    void remove(AutoreleasePool* pool);

    static PoolManager* instance;
    std::vector<AutoreleasePool*> releasePoolStack;
};

} // namespace korrin
