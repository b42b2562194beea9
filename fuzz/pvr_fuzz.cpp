// libFuzzer target: the PVR reader (versions 2 and 3) on arbitrary bytes.
#include "fuzz/FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korrin::fuzz::decodeOnce(&korrin::Image::initWithPVRData, data, size);
}
