// Zip archives from outside: open from memory, walk every entry, read each one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/ZipUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<korrin::ZipFile> zip(korrin::ZipFile::createWithBuffer(data, static_cast<uint32_t>(size)));
    if (!zip) return 0;
    int entries = 0;
    for (std::string name = zip->firstEntryName(); !name.empty() && entries < 64; name = zip->nextEntryName(), ++entries) {
        int32_t length = 0;
        unsigned char* bytes = zip->getFileData(name, &length);
        free(bytes);
    }
    return 0;
}
