/*
 * Converts between raw bytes and base64 text, treating three bytes or four 6-bit symbols as one
 * group in a 32-bit integer. The decoder shifts symbols in at the low end and empties the group
 * after every fourth one; the encoder splits its group from the top down and pads a short last one
 * with '='. Both directions allocate the result once, sized from the input length, and hand it
 * over through out, so out itself must not be null.
 */
#include "base/base64.h"

#include <cstdio>
#include <cstdlib>

namespace korrin {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol value, or -1 for a byte outside the alphabet.
int symbolValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

uint32_t base64Decode(const unsigned char* in, uint32_t inLength, unsigned char** out) {
    // Null input with length 0 is accepted: the loop does not run and the caller gets an allocated
    // buffer with count 0. A zero count alone therefore does not mean failure; a null *out does.
    if (in == nullptr && inLength > 0) {
        *out = nullptr;
        return 0;
    }
    *out = static_cast<unsigned char*>(malloc(static_cast<size_t>(inLength) / 4 * 3 + 1));
    if (*out == nullptr) {
        return 0;
    }
    unsigned char* dest = *out;
    uint32_t group = 0;
    int pending = 0;
    size_t written = 0;
    for (uint32_t i = 0; i < inLength; ++i) {
        const unsigned char c = in[i];
        if (c == '=') {
            if (pending == 1) {
                fprintf(stderr, "base64Decode: encoding incomplete: at least 2 bits missing");
                free(*out);
                *out = nullptr;
                return 0;
            }
            if (pending == 2) {
                // Two symbols hold 12 bits, of which the low 4 are filler: "QQ==" gives 16 << 6 |
                // 16 = 1040, and 1040 >> 4 = 65, the byte 'A'.
                dest[written++] = static_cast<unsigned char>(group >> 4);
            } else if (pending == 3) {
                dest[written++] = static_cast<unsigned char>(group >> 10);
                dest[written++] = static_cast<unsigned char>(group >> 2);
            }
            return static_cast<uint32_t>(written);
        }
        const int value = symbolValue(c);
        if (value < 0) {
            continue;
        }
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++pending == 4) {
            dest[written++] = static_cast<unsigned char>(group >> 16);
            dest[written++] = static_cast<unsigned char>(group >> 8);
            dest[written++] = static_cast<unsigned char>(group);
            group = 0;
            pending = 0;
        }
    }
    // An unfinished group without '=' is dropped.
    return static_cast<uint32_t>(written);
}

uint32_t base64Encode(const unsigned char* in, uint32_t inLength, char** out) {
    const uint64_t encodedLength = (static_cast<uint64_t>(inLength) + 2) / 3 * 4;
    *out = static_cast<char*>(malloc(static_cast<size_t>(encodedLength) + 1));
    if (*out == nullptr) {
        return static_cast<uint32_t>(encodedLength);
    }
    char* dest = *out;
    uint32_t i = 0;
    for (; i + 3 <= inLength; i += 3) {
        const uint32_t group = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
        *dest++ = kAlphabet[(group >> 18) & 63];
        *dest++ = kAlphabet[(group >> 12) & 63];
        *dest++ = kAlphabet[(group >> 6) & 63];
        *dest++ = kAlphabet[group & 63];
    }
    const uint32_t rest = inLength - i;
    if (rest > 0) {
        // Absent bytes count as zero bits: a lone 65 yields the symbol values 16 and 16, hence
        // "QQ==".
        uint32_t group = static_cast<uint32_t>(in[i]) << 16;
        if (rest == 2) {
            group |= static_cast<uint32_t>(in[i + 1]) << 8;
        }
        *dest++ = kAlphabet[(group >> 18) & 63];
        *dest++ = kAlphabet[(group >> 12) & 63];
        *dest++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *dest++ = '=';
    }
    *dest = '\0';
    return static_cast<uint32_t>(encodedLength);
}

}  // namespace korrin
