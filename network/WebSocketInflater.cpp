#include "network/WebSocketInflater.h"

#include <algorithm>

namespace korrin::network {

namespace {
const unsigned char kTail[4] = {0x00, 0x00, 0xFF, 0xFF};
}

WebSocketInflater::~WebSocketInflater() {
    if (ready) inflateEnd(&stream);
}

WebSocketInflater::Step WebSocketInflater::step(const unsigned char*& input, size_t& length, bool last,
                                                size_t& produced) {
    produced = 0;
    if (!ready) {
        if (inflateInit2(&stream, -15) != Z_OK) return Step::FAILED;
        ready = true;
        buffer.resize(headroom + kOutputSize + 1);
    }
    stream.next_out = output();
    stream.avail_out = uInt(kOutputSize);
    while (tailUsed < 0 && length > 0 && stream.avail_out > 0) {
        if (!inflateSome(input, length, Z_NO_FLUSH)) return Step::FAILED;
    }
    if (length > 0 || !last) {
        produced = kOutputSize - stream.avail_out;
        return length > 0 ? Step::OUTPUT_FULL : Step::MORE_INPUT;
    }
    // A stream that a final block ended on the message's last bytes takes no
    // tail: the next message's bytes begin the fresh one.
    if (tailUsed < 0) tailUsed = streamTaken ? 0 : 4;
    while (tailUsed < 4 && stream.avail_out > 0) {
        const unsigned char* tail = kTail + tailUsed;
        size_t left = size_t(4 - tailUsed);
        if (!inflateSome(tail, left, Z_SYNC_FLUSH)) return Step::FAILED;
        tailUsed = ended ? 4 : 4 - int(left);
    }
    // The tail's own bits may decode to more than the piece took.
    if (tailUsed == 4 && holdsOutput && stream.avail_out > 0) {
        const unsigned char* none = kTail;
        size_t nothing = 0;
        if (!inflateSome(none, nothing, Z_SYNC_FLUSH) && !idle) return Step::FAILED;
    }
    produced = kOutputSize - stream.avail_out;
    holdsOutput = stream.avail_out == 0 && !ended;
    if (tailUsed < 4 || holdsOutput) return Step::OUTPUT_FULL;
    tailUsed = -1;
    return Step::MESSAGE_END;
}

// One inflate call; false for corrupt data or no progress at all (`idle`).
bool WebSocketInflater::inflateSome(const unsigned char*& input, size_t& length, int flush) {
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = uInt(std::min<size_t>(length, size_t(1) << 30));
    const uInt offered = stream.avail_in, room = stream.avail_out;
    const int result = inflate(&stream, flush);
    const size_t used = offered - stream.avail_in;
    input += used;
    length -= used;
    streamTaken = streamTaken || used > 0;
    ended = result == Z_STREAM_END;
    idle = false;
    // A block marked final ends the stream; the next message starts anew.
    if (ended) {
        streamTaken = false;
        return inflateReset(&stream) == Z_OK;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
    idle = used == 0 && stream.avail_out == room;
    return !idle;
}

}  // namespace korrin::network
