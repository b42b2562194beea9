// Shader template text from the scripts: any bytes through the program
// library's rewriting (precision removal, integer defines, loop unrolling),
// the first byte choosing an integer define's value for the loop bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/ProgramLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    using korrin::renderer::ProgramLib;
    const ProgramLib::DefineMap defines = {{"N", korrin::Value(int(data[0] % 8))}, {"USE_A", korrin::Value(true)}};
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string source = ProgramLib::removePrecision(text);
    source = ProgramLib::programSource(source, {&defines});
    (void)source;
    return 0;
}
