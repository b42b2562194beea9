// The one process-wide set-up of libcurl that every user of the library in
// network/ shares, and the limits that all their transfers keep.
//
// curl_global_init is not thread-safe and must have run before any easy
// handle is made on any thread, so each client calls ensureCurlGlobalInit()
// on the main thread when it is created, before it starts a worker. The
// library is never torn down: transfer threads are detached and may still
// hold handles when the process ends.
//
// Threading: main thread; later calls return at once.
#pragma once

#include <cstddef>

namespace korrin::network {

// The most bytes of a response body kept in memory (an XMLHttpRequest answer, a downloader
// memory task), after decoding: a larger body fails its transfer rather than exhaust memory.
constexpr size_t kMaxBodyInMemoryBytes = size_t(128) << 20;

// Redirects a transfer follows before it fails ("Maximum (5) redirects followed"), for the HTTP
// client and the downloader alike: libcurl's own default has no limit, so a redirect loop would
// run until a header limit or a time-out ends it.
constexpr long kMaxRedirects = 5;

// Runs curl_global_init(CURL_GLOBAL_ALL) the first time; true when it worked
// (a failure is logged and reported again on every call).
bool ensureCurlGlobalInit();

}  // namespace korrin::network
