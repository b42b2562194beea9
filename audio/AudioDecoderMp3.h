// MP3 decoding through mpg123. See AudioDecoder.h.
//
// The library is initialised once per process by the first decoder
// constructed (on any thread; later constructors wait for it) and released by
// shutdownLibrary once every decoder is gone. The output is forced to signed
// 16-bit at the file's own rate and channel count before the first decode,
// whatever the library would produce natively.
#pragma once

#include <mpg123.h>

#include "audio/AudioDecoder.h"

namespace korrin {

class AudioDecoderMp3 : public AudioDecoder {
public:
    AudioDecoderMp3();
    ~AudioDecoderMp3() override;

    bool open(const char* path) override;
    void close() override;
    uint32_t read(uint32_t frames, char* buffer) override;
    bool seek(uint32_t frame) override;
    uint32_t tell() const override;

    static void shutdownLibrary();

private:
    bool fail();

    mpg123_handle* _handle = nullptr;
};

}  // namespace korrin
