// The shape every image fuzz target shares: one fresh Image, one decoder
// (or the whole front end) on the fuzzer's bytes, then release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Image.h"

namespace korrin::fuzz {

using Decoder = bool (Image::*)(const unsigned char*, ssize_t);

inline int decodeOnce(Decoder decoder, const uint8_t* data, size_t size) {
    auto* image = new Image();
    if ((image->*decoder)(data, static_cast<ssize_t>(size))) {
        // Touch every byte the image claims, so that a wrong length shows.
        volatile unsigned char sink = 0;
        for (ssize_t i = 0; i < image->getDataLen(); ++i) sink = sink ^ image->getData()[i];
        for (int level = 0; level < image->getNumberOfMipmaps(); ++level) {
            const Image::MipLevel& mip = image->getMipmaps()[level];
            if (mip.offset < 0 || mip.len <= 0 || mip.offset + static_cast<int64_t>(mip.len) > image->getDataLen()) {
                __builtin_trap();
            }
        }
    }
    image->release();
    return 0;
}

}  // namespace korrin::fuzz
