// Reference-counted base of every long-lived engine object that native code
// shares. A new object has a count of 1, owned by its creator, who either
// calls release() when done or hands the reference to the current autorelease
// pool with autorelease(); the run loop clears that pool once per frame.
//
// Threading: no locks and no atomics. One object's count must never be
// changed from two threads at once; autorelease() is main thread only.
#pragma once

#include <cstdint>

namespace korrin {

class Ref {
public:
    Ref() = default;
    // A copy is a new object: it starts with its own single reference and
    // never inherits the source's count.
    Ref(const Ref&) : referenceCount(1) {}
    Ref& operator=(const Ref&) { return *this; }
    virtual ~Ref() = default;

    void retain() { ++referenceCount; }
    // Drops one reference; the last one destroys the object.
    void release()
    {
        if (--referenceCount == 0) {
            delete this;
        }
    }
    // Passes the caller's reference to the current pool; the count is unchanged.
    Ref* autorelease();
    uint32_t getReferenceCount() const { return referenceCount; }

protected:
    uint32_t referenceCount = 1;
};

// Points `slot` at `value` and holds one reference to it: the new object is
// retained before the old one is released, so assigning the object already
// held (or null) is safe.
template <typename T>
void retainAssign(T*& slot, T* value)
{
    if (slot == value) return;
    if (value) value->retain();
    if (slot) slot->release();
    slot = value;
}

} // namespace korrin
