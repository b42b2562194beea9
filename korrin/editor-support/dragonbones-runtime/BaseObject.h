// The base of every pooled runtime object (armatures, bones, slots, data
// records, events). Objects are made and recycled through per-type pools keyed
// by a type index (a small number per class, given on first use; 0 names no
// class, so scripts can hand the index back exactly).
//
// - Every live object is in one process-wide list (construction order); it
//   leaves the list when destroyed.
// - returnToPool() resets the object (resetForPool) and pools it, or destroys
//   it when its type's pool is full and the pool limit is on. An object that
//   live objects still read (a data set that armatures play) may keep itself
//   whole and out of the pool until they let go (_deferReturn); the callback
//   hears of it as pooled at once, since nothing else may reach it after.
// - A pooled object is read by nothing live: so emptying the pools
//   (clearPool, setMaxCount) frees only what nothing uses.
// - One process-wide callback hears of every pooling (kind 0) and every
//   destruction (kind 1).
// - A stale pointer is never dereferenced to learn whether it is still good:
//   ObjectHandle keeps the address with the object's generation, and asks the
//   live registry (an address set) first.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <vector>

namespace dragonBones {

class BaseObject {
public:
    enum RecycleKind { Pooled = 0, Destroyed = 1 };
    using RecycleOrDestroyCallback = std::function<void(BaseObject*, int)>;

    // Type index of a class: 1, 2, 3... in the order the classes are first
    // asked for.
    template <class T>
    static std::size_t typeIndexOf() {
        static const std::size_t index = nextTypeIndex();
        return index;
    }

    // An object of T from its pool, or a new one when the pool is empty.
    template <class T>
    static T* borrowObject() {
        BaseObject* pooled = takeFromPool(typeIndexOf<T>());
        if (pooled) return static_cast<T*>(pooled);
        return new T();
    }

    // classTypeIndex 0: the default maximum and every type's own maximum.
    static void setMaxCount(std::size_t classTypeIndex, unsigned maxCount);
    // classTypeIndex 0: every pool.
    static void clearPool(std::size_t classTypeIndex = 0);
    static void setObjectRecycleOrDestroyCallback(RecycleOrDestroyCallback callback);
    // On by default: a full pool destroys what is returned to it.
    static void enablePoolLimit(bool enabled);
    static bool isPoolLimitEnabled();
    // Every live object in construction order (a copy).
    static std::vector<BaseObject*> getAllObjects();
    // Calls `visit` with every live object in construction order; `visit`
    // must not make or destroy objects.
    template <class Visit>
    static void forEachObject(Visit visit) {
        for (BaseObject* object = firstObject(); object; object = object->_liveNext) visit(object);
    }
    static std::size_t liveObjectCount();
    // Forgets every remaining object without freeing it (engine clean-up).
    static void forgetAllObjects();
    // True when the address is a live object; the address is not read.
    static bool isLive(const BaseObject* object);
    static std::size_t pooledCount(std::size_t classTypeIndex);

    virtual ~BaseObject();

    void returnToPool();
    bool isInPool() const { return _isInPool; }
    // Changes every time the object is handed out anew.
    uint64_t generation() const { return _generation; }

    virtual std::size_t getClassTypeIndex() const = 0;

protected:
    BaseObject();
    // Back to the state of a new object; every subclass calls its base's.
    virtual void resetForPool() = 0;
    // Asked first by returnToPool: true keeps the object whole and out of the
    // pool for now; it returns itself later.
    virtual bool _deferReturn() { return false; }
    // Tells the callback that an object is pooled, for the parts of an object
    // whose return waits (they go back with it later).
    static void _announcePooled(BaseObject* object);

private:
    static BaseObject* takeFromPool(std::size_t classTypeIndex);
    static BaseObject* firstObject();
    static std::size_t nextTypeIndex();

    uint64_t _generation;
    BaseObject* _livePrev = nullptr;
    BaseObject* _liveNext = nullptr;

public:
    const unsigned hashCode;

private:
    // Last, with hashCode: a subclass's first small members fill the three
    // bytes after it (timeline states, of which every armature has many,
    // keep their flags there).
    bool _isInPool = false;

    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;
};

// Weak reference to a pooled object: get() answers null once the object was
// pooled, destroyed or handed out again.
template <class T>
class ObjectHandle {
public:
    ObjectHandle() = default;
    explicit ObjectHandle(T* object)
        : _object(object), _generation(object ? object->generation() : 0) {}
    T* get() const {
        if (!_object || !BaseObject::isLive(_object)) return nullptr;
        if (_object->isInPool() || _object->generation() != _generation) return nullptr;
        return _object;
    }
    void reset() { _object = nullptr; _generation = 0; }

private:
    T* _object = nullptr;
    uint64_t _generation = 0;
};

}  // namespace dragonBones

// In the body of every concrete pooled class: its static type index and the
// virtual that reports it.
#define BIND_CLASS_TYPE(CLASS)                                                         \
public:                                                                                \
    static std::size_t getTypeIndex() { return ::dragonBones::BaseObject::typeIndexOf<CLASS>(); } \
    std::size_t getClassTypeIndex() const override { return CLASS::getTypeIndex(); }

// Concrete classes the pool makes themselves (borrowObject) and the engine
// subclasses: constructor public only to the pool.
#define BIND_CLASS_TYPE_A(CLASS) \
    BIND_CLASS_TYPE(CLASS)       \
public:                          \
    CLASS() { resetForPool(); }  \
    ~CLASS() override { resetForPool(); }

#define BIND_CLASS_TYPE_B(CLASS) \
    BIND_CLASS_TYPE(CLASS)       \
public:                          \
    CLASS() { resetForPool(); }  \
    ~CLASS() override { resetForPool(); }

#define DRAGONBONES_DISALLOW_COPY_AND_ASSIGN(CLASS) \
    CLASS(const CLASS&) = delete;                 \
    void operator=(const CLASS&) = delete;
