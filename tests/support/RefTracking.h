// Test helper: a Ref-derived object that writes its id into a shared log when
// it is destroyed, so tests can see whether, and in which order, the last
// reference went. Optionally runs a hook from its destructor.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/Ref.h"

namespace korrin::testing {

using DestructionLog = std::vector<int>;

class TrackedRef : public korrin::Ref {
public:
    TrackedRef(int objectId, std::shared_ptr<DestructionLog> destructionLog,
               std::function<void()> onDestroy = nullptr)
        : id(objectId), log(std::move(destructionLog)), destroyHook(std::move(onDestroy))
    {
    }
    ~TrackedRef() override
    {
        log->push_back(id);
        if (destroyHook) {
            destroyHook();
        }
    }

    const int id;

private:
    std::shared_ptr<DestructionLog> log;
    std::function<void()> destroyHook;
};

} // namespace korrin::testing
