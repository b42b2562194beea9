// The engine's compressed containers from outside: "KRZ" buffers and gzip/zlib
// streams, inflated from memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/ZipUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const auto length = static_cast<int32_t>(size);
    unsigned char* out = nullptr;
    korrin::ZipUtils::inflateMemory(data, length, &out);
    free(out);
    out = nullptr;
    if (korrin::ZipUtils::isKRZBuffer(data, length)) {
        std::vector<unsigned char> copy(data, data + size);  // descrambled in place
        korrin::ZipUtils::inflateKRZBuffer(copy.data(), length, &out);
        free(out);
    }
    return 0;
}
