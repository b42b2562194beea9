/*
 * Encrypts and decrypts byte buffers with XXTEA, a block cipher over 32-bit words. Input bytes are
 * packed into little-endian words, the cipher runs over the whole array in place, and the words
 * are unpacked into a malloc'd block that the caller frees. Encryption appends a word with the
 * original byte length; decryption uses it to drop the padding and to reject input whose length
 * word does not fit. Both entry points derive the key words the same way.
 */
#include "base/xxtea.h"

#include <cstdlib>
#include <cstring>

namespace korrin {
namespace xxtea {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

inline uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e, const uint32_t key[4]) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

// Little-endian words from bytes; the last partial word is zero-padded.
void bytesToWords(const unsigned char* bytes, uint32_t length, uint32_t* words) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Only the last word can be partial; clearing it first leaves zeros above the copied bytes.
    // words needs room for length rounded up to a multiple of four: 5 bytes fill two words.
    if ((length & 3) != 0) {
        words[length / 4] = 0;
    }
    memcpy(words, bytes, length);
#else
    for (uint32_t i = 0; i < length; i += 4) {
        words[i / 4] = 0;
    }
    for (uint32_t i = 0; i < length; ++i) {
        words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i & 3));
    }
#endif
}

void wordsToBytes(const uint32_t* words, uint32_t length, unsigned char* bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(bytes, words, length);
#else
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i & 3)));
    }
#endif
}

// Uses exactly 16 key bytes: shorter keys are zero-padded and bytes past the sixteenth are
// ignored.
void keyWords(const unsigned char* key, uint32_t keyLength, uint32_t out[4]) {
    unsigned char padded[16] = {0};
    if (key != nullptr) {
        memcpy(padded, key, keyLength < 16 ? keyLength : 16);
    }
    bytesToWords(padded, sizeof(padded), out);
}

// Result block: `length` counted bytes and a 0 byte after them.
unsigned char* terminatedCopy(const uint32_t* words, uint32_t length) {
    auto* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(length) + 1));
    if (out != nullptr) {
        wordsToBytes(words, length, out);
        out[length] = 0;
    }
    return out;
}

}  // namespace

void encryptWords(uint32_t* v, uint32_t n, const uint32_t key[4]) {
    if (n < 2) {
        return;
    }
    // Short arrays get more passes: 32 for two words, 10 for thirteen, 6 once n exceeds 52.
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t y;
    do {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mix(y, z, sum, p, e, key);
        }
        // The last word's right neighbour wraps to v[0], already changed in this pass; p is n - 1
        // here and still selects the key word.
        y = v[0];
        z = v[n - 1] += mix(y, z, sum, p, e, key);
    } while (--rounds);
}

void decryptWords(uint32_t* v, uint32_t n, const uint32_t key[4]) {
    if (n < 2) {
        return;
    }
    uint32_t rounds = 6 + 52 / n;
    // Starts at the sum encryption ended with, modulo 2^32, and counts back down to undo the
    // passes in reverse.
    uint32_t sum = rounds * kDelta;
    uint32_t y = v[0];
    uint32_t z;
    do {
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        // Going backwards, the word after p is already restored and the word before it is still
        // encrypted, the same values encryption mixed in.
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mix(y, z, sum, p, e, key);
        }
        z = v[n - 1];
        y = v[0] -= mix(y, z, sum, p, e, key);
        sum -= kDelta;
    } while (--rounds);
}

}  // namespace xxtea
}  // namespace korrin

using korrin::xxtea::decryptWords;
using korrin::xxtea::encryptWords;

extern "C" unsigned char* xxtea_encrypt(const unsigned char* data, uint32_t dataLength, const unsigned char* key,
                                        uint32_t keyLength, uint32_t* resultLength) {
    // Cleared first so that every failure return leaves 0.
    if (resultLength != nullptr) {
        *resultLength = 0;
    }
    if (data == nullptr && dataLength > 0) {
        return nullptr;
    }
    // 4 * (words + 1) must fit the 32-bit result length.
    const uint64_t dataWords = (static_cast<uint64_t>(dataLength) + 3) / 4;
    // One extra word carries dataLength: 5 bytes take two data words plus one, so the result is 12
    // bytes.
    const uint64_t wordCount = dataWords + 1;
    if (wordCount * 4 > UINT32_MAX) {
        return nullptr;
    }
    const auto n = static_cast<uint32_t>(wordCount);
    auto* words = static_cast<uint32_t*>(malloc(n * sizeof(uint32_t)));
    if (words == nullptr) {
        return nullptr;
    }
    if (dataLength > 0) {
        korrin::xxtea::bytesToWords(data, dataLength, words);
    }
    words[n - 1] = dataLength;

    uint32_t k[4];
    korrin::xxtea::keyWords(key, keyLength, k);
    encryptWords(words, n, k);

    unsigned char* out = korrin::xxtea::terminatedCopy(words, n * 4);
    free(words);
    if (out != nullptr && resultLength != nullptr) {
        *resultLength = n * 4;
    }
    return out;
}

extern "C" unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t dataLength, const unsigned char* key,
                                        uint32_t keyLength, uint32_t* resultLength) {
    if (resultLength != nullptr) {
        *resultLength = 0;
    }
    if (data == nullptr || dataLength == 0) {
        return nullptr;
    }
    const auto n = static_cast<uint32_t>((static_cast<uint64_t>(dataLength) + 3) / 4);
    auto* words = static_cast<uint32_t*>(malloc(static_cast<size_t>(n) * sizeof(uint32_t)));
    if (words == nullptr) {
        return nullptr;
    }
    korrin::xxtea::bytesToWords(data, dataLength, words);

    uint32_t k[4];
    korrin::xxtea::keyWords(key, keyLength, k);
    decryptWords(words, n, k);

    // Unsigned on purpose: with a single word the lower bound wraps and
    // nothing passes.
    const uint32_t m = words[n - 1];
    // The length must end in the last data word: for n = 3, 5 to 8 passes. This also keeps the
    // copy inside words.
    const uint32_t limit = n * 4u;
    if (m < limit - 7u || m > limit - 4u) {
        free(words);
        return nullptr;
    }
    unsigned char* out = korrin::xxtea::terminatedCopy(words, m);
    free(words);
    if (out != nullptr && resultLength != nullptr) {
        *resultLength = m;
    }
    return out;
}
