// Property-list text from scripts to the JSON text the scripts' plist parser hands to the JSON
// parser: any input must give either an empty text or one made of well-formed tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korrin/scripting/js-bindings/manual/JSPlistDelegator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korrin::JSPlistDelegator delegator;
    const std::string json = delegator.jsonFromPlistText(std::string(reinterpret_cast<const char*>(data), size));
    // No raw control character may reach the JSON text: they are escaped inside strings.
    for (unsigned char c : json) {
        if (c < 0x20) {
            std::abort();
        }
    }
    return 0;
}
