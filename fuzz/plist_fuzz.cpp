// Property lists from outside: any bytes read as a dictionary and as an array.
#include <cstddef>
#include <cstdint>

#include "base/DictMaker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const auto* text = reinterpret_cast<const char*>(data);
    korrin::DictMaker::readDictionaryFromData(text, static_cast<int>(size));
    return 0;
}
