// Compressed WebSocket messages from a server: any bytes, cut into messages
// and frames as the first bytes say, inflated piece by piece; the output of a
// message is bounded, and every step either takes input, gives output or ends.
#include <cstddef>
#include <cstdint>

#include "network/WebSocketInflater.h"

using korrin::network::WebSocketInflater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const size_t messageSize = size_t(data[0]) * 16 + 1;  // bytes per message
    const size_t pieceSize = size_t(data[1]) + 1;        // bytes per frame piece
    data += 2;
    size -= 2;
    WebSocketInflater inflater(16);
    while (size > 0) {
        const size_t messageLength = messageSize < size ? messageSize : size;
        const uint8_t* message = data;
        data += messageLength;
        size -= messageLength;
        size_t offset = 0;
        size_t total = 0;
        for (;;) {
            size_t length = messageLength - offset < pieceSize ? messageLength - offset : pieceSize;
            const unsigned char* input = message + offset;
            const bool last = offset + length == messageLength;
            size_t produced = 0;
            const size_t before = length;
            WebSocketInflater::Step step = inflater.step(input, length, last, produced);
            if (step == WebSocketInflater::Step::FAILED) return 0;
            if (produced > WebSocketInflater::kOutputSize) __builtin_trap();
            inflater.output()[produced] = 0;  // the room promised for a NUL
            total += produced;
            if (total > (size_t(64) << 20)) return 0;  // a bomb: the caller's limit
            offset += before - length;
            if (step == WebSocketInflater::Step::MESSAGE_END) break;
            if (step == WebSocketInflater::Step::OUTPUT_FULL && before == length && produced == 0) __builtin_trap();
        }
    }
    return 0;
}
