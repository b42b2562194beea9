// Hot-update manifests from outside: any text read as a manifest, compared with
// itself and written back; the written form reads back as the same document
// (a second round writes the same text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "extension/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto* manifest = new korrin::extension::Manifest(text, "root/");
    manifest->diffAgainst(manifest);
    std::unordered_map<std::string, korrin::extension::AssetDownload> unfinished;
    manifest->listUnfinishedAssets(&unfinished);
    manifest->getSearchPaths();
    manifest->setAssetState("a", 1);
    manifest->setUpdating(true);
    const std::string written = manifest->toJsonText();
    if (manifest->isLoaded()) {
        auto* again = new korrin::extension::Manifest(written, "root/");
        if (!again->isLoaded() || again->toJsonText() != written) __builtin_trap();
        again->release();
    }
    manifest->release();
    return 0;
}
