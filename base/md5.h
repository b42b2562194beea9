// MD5 of bytes and of files (RFC 1321), as lower-case hex text. Used to check
// downloaded files against the checksums of a hot-update manifest.
//
// Threading: any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korrin {

std::string md5Hex(const void* data, size_t length);
// "" when the file cannot be read.
std::string md5HexOfFile(const std::string& path);

}  // namespace korrin
