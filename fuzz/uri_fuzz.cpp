// URL parsing: any bytes parse or fail cleanly, and on short inputs the
// scanner gives the fields of the regular expressions that define the grammar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/Uri.h"
#include "tests/network/UriReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const korrin::network::Uri uri = korrin::network::Uri::parse(text);
    (void)uri.toString();
    (void)uri.getQueryParams();
    if (size <= 64) {
        const korrin::testing::ReferenceUri expected = korrin::testing::referenceParse(text);
        if (uri.isValid() != expected.valid || uri.getHost() != expected.host || uri.getPath() != expected.path ||
            uri.getUserName() != expected.userName || uri.getPassword() != expected.password ||
            uri.getQuery() != expected.query || uri.getFragment() != expected.fragment) {
            std::abort();
        }
    }
    return 0;
}
