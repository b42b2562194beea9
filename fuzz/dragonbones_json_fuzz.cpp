// DragonBones data from outside, as "_ske.json" text: parsed, then every
// armature built and posed through slots that read the packed arrays.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/DragonBonesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzdb::FuzzFactory factory;
    // Text only: binary data goes to the other target.
    if (text.compare(0, 4, "DBDT") == 0) return 0;
    dragonBones::DragonBonesData* parsed = factory.parseDragonBonesData(text.c_str(), "fuzz");
    if (parsed) factory.buildAll(parsed);
    return 0;
}
