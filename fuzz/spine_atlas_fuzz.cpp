// Spine text atlases from outside: any text is parsed and every region looked up.
#include <cstddef>
#include <cstdint>

#include "korrin/editor-support/spine-runtime/Atlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    spine::Atlas atlas(reinterpret_cast<const char*>(data), static_cast<int>(size), "dir", nullptr, false);
    for (size_t i = 0; i < atlas.getRegions().size(); ++i) atlas.findRegion(atlas.getRegions()[i]->name);
    atlas.flipV();
    return 0;
}
