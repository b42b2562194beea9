// The name hash of the device layer: 32-bit FNV-1a over the bytes of a name
// (no terminator). Vertex format elements, program attributes and uniforms,
// and the device's uniform map are all keyed by it, so both sides of every
// lookup must use this one function. The value is widened to size_t because
// the maps and messages carry hashes as size_t; it never exceeds 32 bits.
//
// Threading: pure, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korrin {
namespace renderer {

constexpr size_t hashName(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= uint8_t(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace renderer
}  // namespace korrin
