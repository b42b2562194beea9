// Ogg Vorbis decoding through libvorbisfile. See AudioDecoder.h.
#pragma once

#include <vorbis/vorbisfile.h>

#include "audio/AudioDecoder.h"

namespace korrin {

class AudioDecoderOgg : public AudioDecoder {
public:
    AudioDecoderOgg();
    ~AudioDecoderOgg() override;

    bool open(const char* path) override;
    void close() override;
    uint32_t read(uint32_t frames, char* buffer) override;
    bool seek(uint32_t frame) override;
    uint32_t tell() const override;

private:
    // It is mutable because tell() is const while ov_pcm_tell takes a non-const pointer. The
    // struct holds an open stream only between a successful open and close.
    mutable OggVorbis_File _file;
};

}  // namespace korrin
