// Spine 3.8 binary skeletons from outside: any bytes are read, and what the
// reader accepts is posed and its world vertices computed.
#include <cstddef>
#include <cstdint>

#include "fuzz/SpineFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    spine::SkeletonBinary reader(&spine_fuzz::fuzzAtlas());
    spine_fuzz::poseEverything(reader.readSkeletonData(data, static_cast<int>(size)));
    return 0;
}
