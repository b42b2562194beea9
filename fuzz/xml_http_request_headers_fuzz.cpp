// Response header bytes as a server sends them, through the parser that
// XMLHttpRequest runs on every load.
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/XMLHttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korrin::network::XMLHttpRequest::HeaderMap headers;
    std::string statusText;
    korrin::network::XMLHttpRequest::parseResponseHeaders(reinterpret_cast<const char*>(data), size, &headers,
                                                           &statusText);
    return 0;
}
