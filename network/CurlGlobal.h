// The one process-wide set-up of libcurl that every user of the library in
// network/ shares.
//
// curl_global_init is not thread-safe and must have run before any easy
// handle is made on any thread, so each client calls ensureCurlGlobalInit()
// on the main thread when it is created, before it starts a worker. The
// library is never torn down: transfer threads are detached and may still
// hold handles when the process ends.
//
// Threading: main thread; later calls return at once.
#pragma once

namespace korrin::network {

// Runs curl_global_init(CURL_GLOBAL_ALL) the first time; true when it worked
// (a failure is logged and reported again on every call).
bool ensureCurlGlobalInit();

}  // namespace korrin::network
