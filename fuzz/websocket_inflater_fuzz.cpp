// Compressed WebSocket messages from a server: any bytes, cut into messages
// and frames as the first bytes say, inflated piece by piece and compared
// with zlib's own inflate of the same bytes (each message whole, its
// 00 00 FF FF tail put back, one raw stream across messages). Every message
// must come out the same, or fail where zlib fails; the output of a message
// is bounded, and every step either takes input, gives output or ends.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "network/WebSocketInflater.h"

using korrin::network::WebSocketInflater;

namespace {

constexpr size_t kCompared = size_t(16) << 20;  // output compared per input, beyond which both stop

// zlib alone: a block marked final ends the stream and the next bytes begin a
// fresh one; a stream that has taken nothing takes no tail.
struct Reference {
    z_stream stream{};
    bool taken = false;

    Reference() { inflateInit2(&stream, -15); }
    ~Reference() { inflateEnd(&stream); }

    // False where the data does not inflate.
    bool message(const uint8_t* payload, size_t size, std::string& out) {
        std::string input(reinterpret_cast<const char*>(payload), size);
        input.append("\x00\x00\xFF\xFF", 4);
        size_t position = 0;
        for (;;) {
            if (!taken && position >= size) return true;
            const size_t before = out.size();
            out.resize(before + 65536);
            stream.next_in = reinterpret_cast<Bytef*>(input.data() + position);
            stream.avail_in = uInt(input.size() - position);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            stream.avail_out = 65536;
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            const size_t used = input.size() - position - stream.avail_in;
            position += used;
            taken = taken || used > 0;
            out.resize(before + 65536 - stream.avail_out);
            if (result == Z_STREAM_END) {
                inflateReset(&stream);
                taken = false;
                continue;
            }
            if (result != Z_OK && result != Z_BUF_ERROR) return false;
            if (stream.avail_out > 0) return true;  // all output given, all input taken or waiting for more
            if (out.size() > kCompared) return true;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const size_t messageSize = size_t(data[0]) * 16 + 1;  // bytes per message
    const size_t pieceSize = size_t(data[1]) + 1;        // bytes per frame piece
    data += 2;
    size -= 2;
    WebSocketInflater inflater(16);
    Reference reference;
    size_t compared = 0;
    while (size > 0) {
        const size_t messageLength = messageSize < size ? messageSize : size;
        const uint8_t* message = data;
        data += messageLength;
        size -= messageLength;
        std::string expected;
        const bool inflates = reference.message(message, messageLength, expected);
        std::string got;
        size_t offset = 0;
        bool failed = false;
        for (;;) {
            size_t length = messageLength - offset < pieceSize ? messageLength - offset : pieceSize;
            const unsigned char* input = message + offset;
            const bool last = offset + length == messageLength;
            size_t produced = 0;
            const size_t before = length;
            WebSocketInflater::Step step = inflater.step(input, length, last, produced);
            if (step == WebSocketInflater::Step::FAILED) {
                failed = true;
                break;
            }
            if (produced > WebSocketInflater::kOutputSize) __builtin_trap();
            inflater.output()[produced] = 0;  // the room promised for a NUL
            got.append(reinterpret_cast<const char*>(inflater.output()), produced);
            if (compared + got.size() > kCompared) return 0;  // a bomb: the caller's limit
            offset += before - length;
            if (step == WebSocketInflater::Step::MESSAGE_END) break;
            if (step == WebSocketInflater::Step::OUTPUT_FULL && before == length && produced == 0) __builtin_trap();
        }
        if (compared + expected.size() > kCompared) return 0;
        if (failed != !inflates) __builtin_trap();  // fails exactly where zlib does
        if (failed) return 0;
        if (got != expected) __builtin_trap();
        compared += got.size();
    }
    return 0;
}
