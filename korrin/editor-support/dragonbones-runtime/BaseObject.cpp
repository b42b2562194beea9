/*
 * Keeps the per-type free lists and the register of constructed objects that the runtime's pooling
 * rests on. An object enters the register in its constructor and stays there while it is pooled,
 * until its destructor or forgetAllObjects takes it out. returnToPool resets an object and puts it
 * on its type's list, and takeFromPool hands it out again under a new generation. All of this
 * shares one PoolState, in which the address set and the linked list must hold the same objects.
 */
#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"

#include <unordered_map>
#include <unordered_set>

namespace dragonBones {

namespace {

constexpr unsigned kDefaultMaxCount = 3000;

struct PoolState {
    unsigned hashCodeCounter = 0;
    uint64_t generationCounter = 0;
    unsigned defaultMaxCount = kDefaultMaxCount;
    bool poolLimitEnabled = true;
    std::unordered_map<std::size_t, unsigned> maxCountMap;
    std::unordered_map<std::size_t, std::vector<BaseObject*>> pools;
    std::unordered_set<const BaseObject*> live;
    BaseObject* liveHead = nullptr;
    BaseObject* liveTail = nullptr;
    BaseObject::RecycleOrDestroyCallback callback;
};

// Lives until exit: objects destroyed by static destructors still find it.
PoolState& state() {
    static PoolState* s = new PoolState();
    return *s;
}

unsigned maxCountFor(std::size_t typeIndex) {
    PoolState& s = state();
    auto it = s.maxCountMap.find(typeIndex);
    return it != s.maxCountMap.end() ? it->second : s.defaultMaxCount;
}

// The most recently returned objects go first. Each is popped before its delete, so a destruction
// callback that asks pooledCount no longer finds it counted.
void trimPool(std::vector<BaseObject*>& pool, unsigned maxCount) {
    while (pool.size() > maxCount) {
        BaseObject* object = pool.back();
        pool.pop_back();
        delete object;
    }
}

}  // namespace

// Generations start at 1, because an empty ObjectHandle stores 0. Hash codes start at 0 and are
// not renewed when the object is reused.
BaseObject::BaseObject() : _generation(++state().generationCounter), hashCode(state().hashCodeCounter++) {
    PoolState& s = state();
    s.live.insert(this);
    _livePrev = s.liveTail;
    if (s.liveTail) s.liveTail->_liveNext = this;
    else s.liveHead = this;
    s.liveTail = this;
}

BaseObject::~BaseObject() {
    PoolState& s = state();
    // The subclass part is already gone here, so the callback may use the address or hashCode but
    // must not call getClassTypeIndex, which is pure virtual at this point.
    if (s.callback) s.callback(this, Destroyed);
    // Unlinking a forgotten object, whose links are null, would reset the head and tail and lose
    // objects registered since.
    if (!s.live.erase(this)) return;  // forgotten by forgetAllObjects
    if (_livePrev) _livePrev->_liveNext = _liveNext;
    else s.liveHead = _liveNext;
    if (_liveNext) _liveNext->_livePrev = _livePrev;
    else s.liveTail = _livePrev;
}

void BaseObject::returnToPool() {
    if (_isInPool) return;  // returning twice would pool one object twice
    PoolState& s = state();
    if (_deferReturn()) {
        if (s.callback) s.callback(this, Pooled);
        return;
    }
    resetForPool();
    const std::size_t typeIndex = getClassTypeIndex();
    auto& pool = s.pools[typeIndex];
    // With a maximum of 3000, the object that finds 2999 in the pool is kept and the next one is
    // deleted. That one is announced as Destroyed by its destructor, not as Pooled.
    if (s.poolLimitEnabled && pool.size() >= maxCountFor(typeIndex)) {
        delete this;
        return;
    }
    _isInPool = true;
    pool.push_back(this);
    if (s.callback) s.callback(this, Pooled);
}

std::size_t BaseObject::nextTypeIndex() {
    static std::size_t last = 0;
    return ++last;
}

BaseObject* BaseObject::takeFromPool(std::size_t classTypeIndex) {
    PoolState& s = state();
    auto it = s.pools.find(classTypeIndex);
    if (it == s.pools.end() || it->second.empty()) return nullptr;
    BaseObject* object = it->second.back();
    it->second.pop_back();
    object->_isInPool = false;
    // The new number makes handles from the object's previous use answer null, although the
    // address is in use again.
    object->_generation = ++s.generationCounter;
    return object;
}

void BaseObject::setMaxCount(std::size_t classTypeIndex, unsigned maxCount) {
    PoolState& s = state();
    if (classTypeIndex != 0) {
        s.maxCountMap[classTypeIndex] = maxCount;
        auto it = s.pools.find(classTypeIndex);
        if (it != s.pools.end()) trimPool(it->second, maxCount);
        return;
    }
    s.defaultMaxCount = maxCount;
    for (auto& entry : s.maxCountMap) entry.second = maxCount;
    for (auto& entry : s.pools) trimPool(entry.second, maxCount);
}

void BaseObject::clearPool(std::size_t classTypeIndex) {
    PoolState& s = state();
    if (classTypeIndex != 0) {
        auto it = s.pools.find(classTypeIndex);
        if (it != s.pools.end()) trimPool(it->second, 0);
        return;
    }
    for (auto& entry : s.pools) trimPool(entry.second, 0);
}

void BaseObject::setObjectRecycleOrDestroyCallback(RecycleOrDestroyCallback callback) {
    state().callback = std::move(callback);
}

void BaseObject::enablePoolLimit(bool enabled) { state().poolLimitEnabled = enabled; }
bool BaseObject::isPoolLimitEnabled() { return state().poolLimitEnabled; }

std::vector<BaseObject*> BaseObject::getAllObjects() {
    std::vector<BaseObject*> objects;
    objects.reserve(state().live.size());
    for (BaseObject* o = state().liveHead; o; o = o->_liveNext) objects.push_back(o);
    return objects;
}

BaseObject* BaseObject::firstObject() { return state().liveHead; }

void BaseObject::_announcePooled(BaseObject* object) {
    if (object && state().callback) state().callback(object, Pooled);
}

std::size_t BaseObject::liveObjectCount() { return state().live.size(); }

void BaseObject::forgetAllObjects() {
    PoolState& s = state();
    for (BaseObject* o = s.liveHead; o;) {
        // Read before the links are cleared, or the walk would stop after the first object.
        BaseObject* next = o->_liveNext;
        o->_livePrev = o->_liveNext = nullptr;
        o = next;
    }
    s.live.clear();
    s.liveHead = s.liveTail = nullptr;
}

bool BaseObject::isLive(const BaseObject* object) { return state().live.count(object) != 0; }

std::size_t BaseObject::pooledCount(std::size_t classTypeIndex) {
    auto it = state().pools.find(classTypeIndex);
    return it == state().pools.end() ? 0 : it->second.size();
}

}  // namespace dragonBones
