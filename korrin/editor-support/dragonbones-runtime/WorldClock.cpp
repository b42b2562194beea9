/*
 * Runs a tree of clocks that pass elapsed time and render calls to the animatables they hold; a
 * clock can itself be held by another. Joining or leaving goes through both sides, the list here
 * and the animatable's own clock pointer, whichever side starts it. Removal only empties a slot,
 * and the next advance that moves time closes the gaps.
 */
#include "korrin/editor-support/dragonbones-runtime/WorldClock.h"

#include <algorithm>
#include <chrono>

namespace dragonBones {

WorldClock WorldClock::clock;

namespace {

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

WorldClock::WorldClock(float timeValue)
    : time(timeValue), timeScale(1.0f), _systemTime(0.0), _clock(nullptr) {}

// A clock that goes leaves the clock it runs in, which would otherwise advance it after its end.
WorldClock::~WorldClock() {
    setClock(nullptr);
    clear();
}

void WorldClock::advanceTime(float passedTime) {
    if (passedTime != passedTime) passedTime = 0.0f;  // NaN
    const double now = nowSeconds();
    // A negative argument asks for the real time since the previous call, or 0 on the first call.
    if (passedTime < 0.0f) passedTime = _systemTime > 0.0 ? static_cast<float>(now - _systemTime) : 0.0f;
    _systemTime = now;
    if (timeScale != 1.0f) passedTime *= timeScale;
    if (passedTime == 0.0f) return;
    if (passedTime < 0.0f) time -= passedTime;
    else time += passedTime;

    // Removed entries are null until here; animatables added while advancing
    // run from the next advance.
    std::size_t kept = 0;
    const std::size_t count = _animatebles.size();
    for (std::size_t i = 0; i < count; ++i) {
        IAnimatable* animatable = _animatebles[i];
        if (!animatable) continue;
        // The move and the count come before the call, so an animatable that removes itself while
        // advancing is found in its new slot.
        if (kept != i) {
            _animatebles[kept] = animatable;
            _animatebles[i] = nullptr;
        }
        ++kept;
        animatable->advanceTime(passedTime);
    }
    std::size_t end = kept;
    // With 3 entries, one empty, and one added during the loop, kept is 2 and the entry at index 3
    // moves to index 2.
    for (std::size_t i = count; i < _animatebles.size(); ++i) {
        if (_animatebles[i]) _animatebles[end++] = _animatebles[i];
    }
    _animatebles.resize(end);
}

void WorldClock::render() {
    unsigned largest = 0;
    bool outOfOrder = false;
    for (IAnimatable* animatable : _animatebles) {
        if (!animatable) continue;
        animatable->render();
        const unsigned order = animatable->getRenderOrder();
        // Orders 1, 3, 2 set the flag at 2; the sort then takes effect from the next render.
        if (order < largest) outOfOrder = true;
        else largest = order;
    }
    if (outOfOrder) {
        std::stable_sort(_animatebles.begin(), _animatebles.end(), [](IAnimatable* a, IAnimatable* b) {
            if (!a || !b) return false;
            return a->getRenderOrder() < b->getRenderOrder();
        });
    }
}

// Climbs the chain of clocks, so an animatable inside a nested clock counts too.
bool WorldClock::contains(const IAnimatable* value) const {
    if (!value || value == this) return false;
    for (const IAnimatable* ancestor = value; ancestor; ancestor = ancestor->getClock()) {
        if (ancestor == this) return true;
    }
    return false;
}

void WorldClock::add(IAnimatable* value) {
    if (!value || value == this) return;
    if (std::find(_animatebles.begin(), _animatebles.end(), value) != _animatebles.end()) return;
    _animatebles.push_back(value);
    value->setClock(this);
}

void WorldClock::remove(IAnimatable* value) {
    auto it = std::find(_animatebles.begin(), _animatebles.end(), value);
    if (it == _animatebles.end()) return;
    *it = nullptr;
    // The slot is already empty, so a nested remove finds nothing and the recursion ends.
    value->setClock(nullptr);
}

void WorldClock::clear() {
    for (IAnimatable*& animatable : _animatebles) {
        if (!animatable) continue;
        IAnimatable* detached = animatable;
        animatable = nullptr;
        detached->setClock(nullptr);
    }
}

void WorldClock::setClock(WorldClock* value) {
    if (_clock == value) return;
    if (_clock) _clock->remove(this);
    // Set before add, whose call back to setClock then returns at once.
    _clock = value;
    if (_clock) _clock->add(this);
}

}  // namespace dragonBones
