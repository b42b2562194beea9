// libFuzzer target: the WebP decoder on arbitrary bytes.
#include "fuzz/FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korrin::fuzz::decodeOnce(&korrin::Image::initWithWebpData, data, size);
}
