// Shader template text from the scripts: any bytes through the program
// library's rewriting (precision removal, integer defines, loop unrolling)
// of a program's two sources, split at the first NUL byte. The first byte
// chooses an integer define's value for the loop bounds, and with bit 3 set
// adds the defines "1" and "2", whose digits put the names back into the
// text as hostile define values can. However the text multiplies, the
// program stays within its size limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/ProgramLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    using korrin::Value;
    using korrin::renderer::ProgramLib;
    ProgramLib::DefineMap defines = {{"N", Value(int(data[0] % 8))}, {"USE_A", Value(true)}};
    if (data[0] & 8) {
        defines["1"] = Value(1222222222);
        defines["2"] = Value(2111111111);
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = text.find('\0');
    const std::string vert = ProgramLib::removePrecision(text.substr(0, split));
    const std::string frag = split == std::string::npos ? std::string() : ProgramLib::removePrecision(text.substr(split + 1));
    const ProgramLib::Sources sources = ProgramLib::programSources(vert, frag, {&defines});
    const size_t lines = ProgramLib::defineLines({&defines}).size() + 1;
    if (sources.vert.size() + sources.frag.size() > ProgramLib::kMaxUnrolledSource + vert.size() + frag.size() + 2 * lines)
        __builtin_trap();
    return 0;
}
