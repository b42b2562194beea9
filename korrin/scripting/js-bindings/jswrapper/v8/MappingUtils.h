// Process-wide maps keyed by native pointers.
//
// NativePtrToSeObjectMap: native object address -> the one se::Object whose script object carries
// it as private data. The map does not count the wrapper: the entry stands for the wrapper's
// creation reference, which the finalization path drops.
// CtorOwnedNativeMap: native objects that a script constructor created for classes without
// reference counting; only those are deleted by their finalizer.
// InteriorObjectMap: owner address -> the addresses of the objects living inside it (a colour
// member of a skeleton) that have a wrapper. Such an object is never freed on its own: its
// memory goes with its owner, so the module that hears of the owner's end detaches these
// wrappers too (binding::Interior, HelperMacros.h).
//
// Both exist from the engine's init to the end of its clean-up. Using them while they do not
// exist is a caller error.
//
// Threading: script engine thread only; no locks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace se {

class Object;

// One heap table reached through a static pointer; `Tag` gives each map its own storage.
template <class Tag, class Mapped>
class NativePointerTable {
public:
    using Map = std::unordered_map<void*, Mapped>;

    // Creates the empty map when there is none.
    static bool init()
    {
        if (_map == nullptr) {
            _map = new Map();
        }
        return _map != nullptr;
    }
    static void destroy()
    {
        delete _map;
        _map = nullptr;
    }
    static typename Map::iterator find(void* nativeObj) { return _map->find(nativeObj); }
    static typename Map::iterator end() { return _map->end(); }
    static typename Map::iterator erase(typename Map::iterator it) { return _map->erase(it); }
    static void erase(void* nativeObj) { _map->erase(nativeObj); }
    static const Map& instance() { return *_map; }
    static size_t size() { return _map->size(); }
    // Empties the map when it exists.
    static void clear()
    {
        if (_map != nullptr) {
            _map->clear();
        }
    }
    static bool exists() { return _map != nullptr; }

protected:
    static inline Map* _map = nullptr;
};

class NativePtrToSeObjectMap : public NativePointerTable<NativePtrToSeObjectMap, Object*> {
public:
    // An existing entry for the same pointer stays; the new one is discarded.
    static void emplace(void* nativeObj, Object* seObj) { _map->emplace(nativeObj, seObj); }
};

class CtorOwnedNativeMap : public NativePointerTable<CtorOwnedNativeMap, bool> {
public:
    static void emplace(void* nativeObj) { _map->emplace(nativeObj, true); }
};

class InteriorObjectMap : public NativePointerTable<InteriorObjectMap, std::vector<void*>> {
public:
    // Records `interior` under `owner` once.
    static void record(void* owner, void* interior)
    {
        std::vector<void*>& inside = (*_map)[owner];
        if (std::find(inside.begin(), inside.end(), interior) == inside.end()) {
            inside.push_back(interior);
        }
    }
    // The interior objects recorded under `owner`, no longer recorded; none when the map does
    // not exist. Cheap for an owner without any (the common case: every freed block asks).
    static std::vector<void*> take(void* owner)
    {
        if (_map == nullptr || _map->empty()) {
            return {};
        }
        auto found = _map->find(owner);
        if (found == _map->end()) {
            return {};
        }
        std::vector<void*> inside = std::move(found->second);
        _map->erase(found);
        return inside;
    }
};

} // namespace se
