// The inflater of compressed WebSocket messages against zlib's own inflate of
// the same bytes: each message's payload with the 00 00 FF FF tail put back,
// one raw stream across messages, a fresh one after a block marked final.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "network/WebSocketInflater.h"

namespace {

using korrin::network::WebSocketInflater;
using Bytes = std::vector<unsigned char>;

// One message through the inflater as the client hands it over: frames of
// `frameSize` bytes, each called again until its bytes are used, the last
// one until the message ends. Empty with `failed` set when it does not inflate.
std::string inflateMessage(WebSocketInflater& inflater, const Bytes& payload, size_t frameSize, bool& failed) {
    std::string out;
    size_t offset = 0;
    failed = false;
    for (int calls = 0; calls < 100000; ++calls) {
        size_t length = std::min(frameSize, payload.size() - offset);
        const bool last = offset + length == payload.size();
        const unsigned char* input = payload.data() + offset;
        const size_t before = length;
        size_t produced = 0;
        const WebSocketInflater::Step step = inflater.step(input, length, last, produced);
        if (step == WebSocketInflater::Step::FAILED) {
            failed = true;
            return {};
        }
        out.append(reinterpret_cast<const char*>(inflater.output()), produced);
        offset += before - length;
        if (step == WebSocketInflater::Step::MESSAGE_END) return out;
    }
    ADD_FAILURE() << "the inflater never ends the message";
    return out;
}

// Raw deflate of `text` on `stream`, ended by `flush`.
Bytes deflateText(z_stream& stream, const std::string& text, int flush) {
    Bytes out(deflateBound(&stream, uLong(text.size())) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(out.size() - stream.avail_out);
    return out;
}

// Each text a message of one stream, sync-flushed with its 00 00 FF FF tail
// taken off, as a sender does.
std::vector<Bytes> deflateMessages(const std::vector<std::string>& texts) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<Bytes> messages;
    for (const std::string& text : texts) {
        Bytes out = deflateText(stream, text, Z_SYNC_FLUSH);
        EXPECT_GE(out.size(), 4u);
        out.resize(out.size() - 4);
        messages.push_back(out);
    }
    deflateEnd(&stream);
    return messages;
}

// A stream of one final block.
Bytes deflateFinished(const std::string& text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out = deflateText(stream, text, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// zlib's inflate of one payload with its tail, all at once.
std::string zlibInflate(const Bytes& payload) {
    Bytes input = payload;
    input.insert(input.end(), {0x00, 0x00, 0xFF, 0xFF});
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    std::string out(1 << 20, '\0');
    stream.next_in = input.data();
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
    EXPECT_GT(stream.avail_out, 0u);
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return out;
}

// Writes a deflate bit stream: fields least significant bit first, Huffman
// codes most significant bit first.
struct BitWriter {
    Bytes bytes;
    int used = 8;
    void bit(unsigned value) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        bytes.back() |= (value & 1) << used++;
    }
    void field(unsigned value, int bits) {
        for (int i = 0; i < bits; ++i) bit(value >> i);
    }
    void code(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) bit(value >> i);
    }
};

// A dynamic block whose literal/length code is 'a' = "0", end of block =
// "10", length 258 = "11", with distance 1 = "0" and 2 = "1": zeros give a
// byte each, "111" gives 258. The message opens the block, makes `matches`
// matches and `literals` more bytes, and ends at a byte boundary; the tail's
// sixteen zeros and sixteen ones then decode as 16 more bytes and five more
// matches, the last one read from the tail's last byte.
Bytes matchHeavyMessage(int matches, int literals) {
    BitWriter w;
    w.field(0, 1);       // not final
    w.field(2, 2);       // dynamic Huffman
    w.field(286 - 257, 5);
    w.field(2 - 1, 5);
    w.field(18 - 4, 4);  // code length code lengths, up to that of symbol 1
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int symbol : order) w.field(symbol == 0 ? 1 : symbol <= 2 ? 2 : 0, 3);
    // Code length code: 0 = "0", 1 = "10", 2 = "11".
    auto length = [&](int value) {
        if (value == 0) w.code(0, 1);
        else w.code(value == 1 ? 2 : 3, 2);
    };
    for (int symbol = 0; symbol < 286; ++symbol) length(symbol == 97 ? 1 : symbol == 256 || symbol == 285 ? 2 : 0);
    length(1);
    length(1);
    w.code(0, 1);  // "aa": history for distance 2
    w.code(0, 1);
    for (int i = 0; i < matches; ++i) w.code(7, 3);
    for (int i = 0; i < literals; ++i) w.code(0, 1);
    while (w.used != 8) w.code(0, 1);
    return w.bytes;
}

TEST(WebSocketInflater, a_message_whose_tail_decodes_past_a_full_output_piece_ends_whole) {
    // Output before the tail runs from just under to just over the point where
    // the tail's last match no longer fits in the first 64 KiB piece.
    int cases = 0;
    for (int matches : {249, 250, 253}) {
        for (int literals = 0; literals < 260; literals += 7) {
            const Bytes message = matchHeavyMessage(matches, literals);
            const std::string expected = zlibInflate(message);
            for (size_t frameSize : {size_t(1) << 20, size_t(5)}) {
                WebSocketInflater inflater;
                bool failed = false;
                const std::string got = inflateMessage(inflater, message, frameSize, failed);
                ASSERT_FALSE(failed);
                ASSERT_EQ(got.size(), expected.size())
                    << matches << " matches, " << literals << " literals, frames of " << frameSize;
                ASSERT_EQ(got, expected);
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 0);
}

TEST(WebSocketInflater, messages_after_one_that_ends_with_a_final_block_start_a_fresh_stream) {
    const Bytes hello = deflateFinished("Hello");
    Bytes flushedThenEmptyFinal = deflateMessages({"Hello"})[0];
    flushedThenEmptyFinal.insert(flushedThenEmptyFinal.end(), {0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00});
    Bytes finalThenHeaderByte = hello;
    finalThenHeaderByte.push_back(0x00);  // a non-final stored block's header: the tail completes it
    struct Case {
        const char* name;
        Bytes first;
    } cases[] = {
        {"a final block", hello},
        {"a flush and an empty final block", flushedThenEmptyFinal},
        {"a final block and a stored block header", finalThenHeaderByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketInflater inflater;
        bool failed = false;
        EXPECT_EQ(inflateMessage(inflater, c.first, 1 << 20, failed), "Hello");
        EXPECT_FALSE(failed);
        // The sender starts over: a new deflate stream with an empty window.
        const std::vector<std::string> texts = {"World", "World again, World"};
        const std::vector<Bytes> next = deflateMessages(texts);
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(inflateMessage(inflater, next[i], 3, failed), texts[i]);
            EXPECT_FALSE(failed);
        }
    }
}

}  // namespace
