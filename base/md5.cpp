/*
 * Computes MD5 digests incrementally and returns them as hex. Md5 takes input in pieces of any
 * size: update runs transform on each full 64-byte chunk and keeps the remainder in block, then
 * hexDigest pads, appends the bit length and prints state. The two public functions create their
 * own Md5, so calls share no mutable state. The padding goes through update as well, so an object
 * yields one digest and is then spent.
 */
#include "base/md5.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace korrin {

namespace {

class Md5 {
public:
    void update(const uint8_t* data, size_t length) {
        // Taken before total grows, since total % 64 is the number of bytes waiting in block.
        const size_t used = static_cast<size_t>(total % 64);
        total += length;
        size_t offset = 0;
        if (used > 0) {
            const size_t take = std::min(length, 64 - used);
            std::memcpy(block + used, data, take);
            offset = take;
            // Still short of a full block: the bytes wait for the next call.
            if (used + take < 64) return;
            transform(block);
        }
        for (; offset + 64 <= length; offset += 64) transform(data + offset);
        std::memcpy(block, data + offset, length - offset);
    }

    std::string hexDigest() {
        // Saved first because the padding updates below also increase total.
        const uint64_t bits = total * 8;
        static const uint8_t padding[64] = {0x80};
        const size_t used = static_cast<size_t>(total % 64);
        // Pads to 56 bytes modulo 64 so the 8 length bytes complete a block. With 3 bytes waiting
        // it adds 53; with 60 waiting it adds 60, spilling into one more block.
        update(padding, used < 56 ? 56 - used : 120 - used);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
        update(length, 8);
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (uint32_t word : state) {
            for (int i = 0; i < 4; ++i) {
                // Low byte first: a word 0x67452301 prints as 01234567.
                const uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
        }
        return hex;
    }

private:
    static uint32_t rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void transform(const uint8_t* chunk) {
        static const uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            // Assembling words by shifts gives the same result on either byte order and needs no
            // alignment of chunk.
            m[i] = uint32_t(chunk[4 * i]) | uint32_t(chunk[4 * i + 1]) << 8 | uint32_t(chunk[4 * i + 2]) << 16 |
                   uint32_t(chunk[4 * i + 3]) << 24;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d), g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d), g = (7 * i) % 16;
            }
            // f was computed from the old b, c and d, so the registers can shift now; b still
            // holds its old value on the right-hand side below.
            const uint32_t next = d;
            d = c;
            c = b;
            b = b + rotate(a + f + k[i] + m[g], shifts[i]);
            a = next;
        }
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    }

    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t block[64] = {};
    uint64_t total = 0;
};

}  // namespace

std::string md5Hex(const void* data, size_t length) {
    Md5 md5;
    md5.update(static_cast<const uint8_t*>(data), length);
    return md5.hexDigest();
}

std::string md5HexOfFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string();
    Md5 md5;
    uint8_t buffer[65536];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) md5.update(buffer, read);
    // fread returns 0 both at the end and on error, so ferror tells them apart, and must be asked
    // before fclose. An empty file yields the digest of zero bytes, not an empty string.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::string() : md5.hexDigest();
}

}  // namespace korrin
