// base64 of the standard alphabet, without line breaks.
//
// The decoder skips every byte that is not a symbol, stops at the first '=',
// and drops an unfinished group at the end of input that has no '='. Returned
// buffers come from malloc; the caller frees them.
//
// Threading: no state; any thread.
#pragma once

#include <cstdint>

namespace korrin {

// Decodes into a new buffer of inLength / 4 * 3 + 1 bytes (not terminated) and
// returns the count decoded; 0 with *out null on failure.
uint32_t base64Decode(const unsigned char* in, uint32_t inLength, unsigned char** out);

// Encodes into a new NUL-terminated buffer; returns (inLength + 2) / 3 * 4,
// also when allocation failed (then *out is null).
uint32_t base64Encode(const unsigned char* in, uint32_t inLength, char** out);

}  // namespace korrin
