/*
 * Initializes libcurl once per process: call_once stores the result code in a static, so later
 * callers get the first outcome and no retry.
 */
#include "network/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/Log.h"

namespace korrin::network {

bool ensureCurlGlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_ALL); });
    if (result != CURLE_OK) {
        korrin::log("E/network (%d): curl_global_init failed: %s", __LINE__, curl_easy_strerror(result));
        return false;
    }
    return true;
}

}  // namespace korrin::network
