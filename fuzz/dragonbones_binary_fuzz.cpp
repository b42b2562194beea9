// DragonBones data from outside, as ".dbbin" bytes: parsed, then every
// armature built and posed through slots that read the packed arrays.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/DragonBonesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact copy, so that a read past the end is seen.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() < 4 || bytes.compare(0, 4, "DBDT") != 0) bytes.insert(0, "DBDT");
    fuzzdb::FuzzFactory factory;
    dragonBones::DragonBonesData* parsed = factory.parseDragonBonesData(bytes.data(), "fuzz", 1.0f, bytes.size());
    if (parsed) factory.buildAll(parsed);
    return 0;
}
