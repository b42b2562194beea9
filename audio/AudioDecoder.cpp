/*
 * Fills a buffer from a decoder whatever size its reads come in, and makes and deletes the decoder
 * that fits a path's extension.
 */
#include "audio/AudioDecoder.h"

#include <cstring>
#include <string>

#include "audio/AudioDecoderMp3.h"
#include "audio/AudioDecoderOgg.h"
#include "base/FileUtils.h"

namespace korrin {

uint32_t AudioDecoder::readFramesPadded(uint32_t frames, char* buffer) {
    uint32_t got = 0;
    // One read may return fewer frames than asked, so the loop goes on until the span is full or a
    // read gives 0. Starting at 1 lets the first read happen.
    uint32_t last = 1;
    while (last != 0 && got < frames) {
        last = read(frames - got, buffer + size_t(got) * _bytesPerFrame);
        got += last;
    }
    if (got < frames) {
        memset(buffer + size_t(got) * _bytesPerFrame, 0, size_t(frames - got) * _bytesPerFrame);
    }
    return got;
}

AudioDecoder* createAudioDecoder(const char* path) {
    FileUtils* files = FileUtils::getInstance();
    if (!path || !files) return nullptr;
    const std::string extension = files->getFileExtension(path);
    if (extension == ".ogg") return new AudioDecoderOgg();
    if (extension == ".mp3") return new AudioDecoderMp3();
    return nullptr;
}

void deleteAudioDecoder(AudioDecoder* decoder) { delete decoder; }

bool initAudioDecoders() { return true; }

void shutdownAudioDecoders() { AudioDecoderMp3::shutdownLibrary(); }

}  // namespace korrin
