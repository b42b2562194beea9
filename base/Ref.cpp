/*
 * Adds an object to the current autorelease pool and returns it for chaining.
 */
#include "base/Ref.h"

#include "base/AutoreleasePool.h"

namespace korrin {

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

} // namespace korrin
