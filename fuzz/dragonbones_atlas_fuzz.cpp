// DragonBones texture atlases from outside ("_tex.json"): parsed, and every
// region read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/DragonBonesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzdb::FuzzFactory factory;
    // The text is passed as a C string, so parsing ends at the first NUL byte. The atlas is not
    // freed here; the factory's destructor clears what it holds.
    dragonBones::TextureAtlasData* atlas = factory.parseTextureAtlasData(text.c_str(), nullptr, "fuzz");
    if (!atlas) return 0;
    float sum = 0.0f;
    for (const auto& entry : atlas->textures) {
        const dragonBones::TextureData* region = entry.second;
        sum += region->region.x + region->region.width;
        if (region->frame) sum += region->frame->width;
    }
    // Making the result depend on the sum keeps the compiler from dropping the reads above.
    return sum == 12345.0f ? 1 : 0;
}
