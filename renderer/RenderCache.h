// One counter that says whether what the traversal caches about the scene
// still holds. Node proxies keep, per parent, the checked addresses of their
// plain sprite children (their node entries, the sprite's mesh, local data
// and dirty word) so that a frame's traversal reads them in order without
// walking from proxy to assembler to render data again. Every change that
// could move or free one of those addresses (a child added, removed or
// reordered, an assembler set or reconfigured, a typed array bound or
// unbound) advances the counter, and a cache built under another count is
// rebuilt before use.
//
// Threading: main thread only (the counter changes with the scene, which
// only the main thread changes).
#pragma once

#include <cstdint>

namespace korrin {
namespace renderer {

namespace detail {
inline uint64_t renderCacheGeneration = 1;
}

inline uint64_t renderCacheGeneration() { return detail::renderCacheGeneration; }
inline void invalidateRenderCache() { ++detail::renderCacheGeneration; }

}  // namespace renderer
}  // namespace korrin
