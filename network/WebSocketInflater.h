// Inflates the compressed messages arriving on one WebSocket connection
// (permessage-deflate), one after another: raw deflate, the window kept
// across messages (15 bits take whatever window the server chose), and each
// message's 00 00 FF FF tail, which the sender leaves off, put back here.
//
// Output comes in pieces of at most kOutputSize bytes. A piece can be full
// while zlib still holds output, before the tail or after it (the tail's bits
// can decode to data), so the caller comes back until step() reports the
// message's end. A block marked final ends the deflate stream: the bytes after
// it begin a fresh one (with an empty window), and a stream that has taken no
// bytes yet takes no tail. Used by the WebSocket client's extension hook;
// nothing here knows the library.
//
// Threading: one connection's service thread.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <vector>

namespace korrin::network {

class WebSocketInflater {
public:
    enum class Step { MORE_INPUT, OUTPUT_FULL, MESSAGE_END, FAILED };

    static constexpr size_t kOutputSize = 65536;

    // `headroom` free bytes stay before output() (the library's framing
    // space); one byte after the output is free for a terminating NUL.
    explicit WebSocketInflater(size_t headroom = 0) : headroom(headroom) {}
    WebSocketInflater(const WebSocketInflater&) = delete;
    WebSocketInflater& operator=(const WebSocketInflater&) = delete;
    ~WebSocketInflater();

    // Inflates from `input` (advanced past what zlib took, `length` reduced
    // to match); `last` marks the message's last bytes, after which the tail
    // follows. The output is `produced` bytes at output(). FAILED for data
    // that does not inflate.
    Step step(const unsigned char*& input, size_t& length, bool last, size_t& produced);

    unsigned char* output() { return buffer.data() + headroom; }
    // Within the tail: the message's own bytes are all used.
    bool atTail() const { return tailUsed >= 0; }

    bool inMessage = false;  // a compressed message has begun and not ended (kept by the caller)

private:
    bool inflateSome(const unsigned char*& input, size_t& length, int flush);

    size_t headroom;
    z_stream stream{};
    bool ready = false;
    bool ended = false;        // the last call met a block marked final
    bool idle = false;         // the last call neither took input nor gave output
    bool streamTaken = false;  // the current deflate stream has taken input
    bool holdsOutput = false;  // the tail is used and the last piece was full: zlib may hold more
    int tailUsed = -1;         // bytes of the tail given to zlib; -1 before the tail
    std::vector<unsigned char> buffer;
};

}  // namespace korrin::network
