// libFuzzer target: the DDS reader on arbitrary bytes.
#include "fuzz/FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korrin::fuzz::decodeOnce(&korrin::Image::initWithS3TCData, data, size);
}
