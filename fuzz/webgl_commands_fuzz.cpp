// The WebGL command stream from the scripts: any bytes as 32-bit floats through the record decoder
// that _flushCommands walks the stream with. Every record it accepts must lie wholly inside the
// floats given (each of its floats is read here, in a block of exactly the input's size), and the
// walk must advance at every record and end at the first one it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "korrin/scripting/js-bindings/manual/jsb_webgl_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t count = size / sizeof(float);
    if (count == 0 || count > (1u << 14)) return 0;
    std::unique_ptr<float[]> stream(new float[count]);
    std::memcpy(stream.get(), data, count * sizeof(float));
    const float* p = stream.get();
    const float* const end = p + count;
    volatile float sink = 0;
    while (p < end) {
        const uint32_t length = korrin::webgl::commandRecordLength(p, end);
        if (length == 0) break;
        if (length > static_cast<size_t>(end - p)) abort();
        for (uint32_t k = 0; k < length; ++k) sink = sink + p[k];
        p += length;
    }
    (void)sink;
    return 0;
}
