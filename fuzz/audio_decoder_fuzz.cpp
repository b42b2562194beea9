// Both audio decoders over arbitrary file contents: the input is written to
// a file named .mp3 and one named .ogg, each is opened, read to the end in
// uneven pieces, seeked and read again. Any crash, overrun or endless loop is
// a fault; refusing the file is fine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/AudioDecoder.h"

namespace {

std::string scratchPath(const char* extension) {
    return "/tmp/korrin-audio-fuzz-" + std::to_string(getpid()) + extension;
}

void exercise(const std::string& path) {
    korrin::AudioDecoder* decoder = korrin::createAudioDecoder(path.c_str());
    if (!decoder) return;
    if (decoder->open(path.c_str())) {
        const uint32_t bytesPerFrame = decoder->getBytesPerFrame();
        std::vector<char> buffer(size_t(1031) * bytesPerFrame);
        // A hostile length must not make reading go on for ever.
        for (int pieces = 0; pieces < 100000; ++pieces) {
            if (decoder->readFramesPadded(1 + pieces % 1031, buffer.data()) == 0) break;
        }
        decoder->seek(decoder->getTotalFrames() / 2);
        decoder->read(1031, buffer.data());
        decoder->tell();
        decoder->seek(0);
        decoder->read(17, buffer.data());
        decoder->close();
    }
    korrin::deleteAudioDecoder(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* extension : {".mp3", ".ogg"}) {
        const std::string path = scratchPath(extension);
        FILE* file = fopen(path.c_str(), "wb");
        if (!file) return 0;
        fwrite(data, 1, size, file);
        fclose(file);
        exercise(path);
        remove(path.c_str());
    }
    return 0;
}
