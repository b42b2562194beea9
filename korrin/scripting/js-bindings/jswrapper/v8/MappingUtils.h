// Process-wide maps keyed by native pointers.
//
// NativePtrToSeObjectMap: native object address -> the one se::Object whose script object carries
// it as private data. The map does not count the wrapper: the entry stands for the wrapper's
// creation reference, which the finalization path drops.
// CtorOwnedNativeMap: native objects that a script constructor created for classes without
// reference counting; only those are deleted by their finalizer.
//
// Both exist from the engine's init to the end of its clean-up. Using them while they do not
// exist is a caller error.
//
// Threading: script engine thread only; no locks.
#pragma once

#include <cstddef>
#include <unordered_map>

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

} // namespace se
