// XXTEA (Corrected Block TEA) over byte buffers, as the program exports it.
//
// Bytes become little-endian 32-bit words (a last partial word is padded with
// zero bytes); the key is 16 bytes (a shorter key is padded with zeros, bytes
// after the 16th are ignored). Encryption appends one word holding the
// plaintext length, so decryption can check the length and refuse input that
// was not produced under the same key.
//
// Every returned buffer comes from malloc (the caller frees it) and carries one
// extra 0 byte after the counted bytes, so a decrypted text is NUL-terminated.
// Both functions set *resultLength to 0 before anything else.
//
// Threading: no state; any thread.
#pragma once

#include <cstdint>

#define KORRIN_XXTEA_EXPORT __attribute__((visibility("default")))

extern "C" {

KORRIN_XXTEA_EXPORT unsigned char* xxtea_encrypt(const unsigned char* data, uint32_t dataLength,
                                                 const unsigned char* key, uint32_t keyLength,
                                                 uint32_t* resultLength);

// Null (length 0) when the input is empty or its length word does not fit.
KORRIN_XXTEA_EXPORT unsigned char* xxtea_decrypt(const unsigned char* data, uint32_t dataLength,
                                                 const unsigned char* key, uint32_t keyLength,
                                                 uint32_t* resultLength);
}

namespace korrin {
namespace xxtea {

// The block cipher itself on `count` words in place (nothing for count < 2);
// the descrambled container's key stream is built with it.
void encryptWords(uint32_t* words, uint32_t count, const uint32_t key[4]);
void decryptWords(uint32_t* words, uint32_t count, const uint32_t key[4]);

}  // namespace xxtea
}  // namespace korrin
