// Spine 3.8 JSON skeletons from outside: any text is read, and what the
// reader accepts is posed and its world vertices computed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/SpineFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    spine::SkeletonJson reader(&spine_fuzz::fuzzAtlas());
    spine_fuzz::poseEverything(reader.readSkeletonData(text.c_str()));
    return 0;
}
