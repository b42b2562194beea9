// A middleware that runs a benchmark's body inside one render pass of the
// shared middleware manager, where displays may write the mesh buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "korrin/editor-support/MiddlewareManager.h"

namespace korrin::bench {

class PassDriver : public middleware::IMiddleware {
public:
    explicit PassDriver(std::function<void()> body) : body(std::move(body)) {}
    void update(float) override {}
    void render(float) override { body(); }
    uint32_t getRenderOrder() const override { return 0; }
    std::function<void()> body;
};

}  // namespace korrin::bench
