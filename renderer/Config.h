// The render stage registry: every stage name ("opaque", "transparent", ...)
// gets its own bit, so that a set of stages fits in one 32-bit mask. Stages
// are never forgotten, not even across a script restart.
//
// Design decisions:
// - The first stage gets bit 1, the second 2, the third 4; re-registering a
//   known name keeps its bit.
// - A 33rd stage has no bit left: it is refused with a log line, and
//   getStageID of it stays -1.
//
// Threading: main thread only; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korrin {
namespace renderer {

class Config {
public:
    static void addStage(const std::string& name);
    // The stage's bit, or -1 when the name was never registered.
    static int32_t getStageID(const std::string& name);
    // The OR of the bits of the registered names; unknown names add nothing.
    static uint32_t getStageIDs(const std::vector<std::string>& names);
};

}  // namespace renderer
}  // namespace korrin
