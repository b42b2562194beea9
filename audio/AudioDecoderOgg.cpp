#include "audio/AudioDecoderOgg.h"

#include <cstring>
#include <string>

#include "base/FileUtils.h"

namespace korrin {

AudioDecoderOgg::AudioDecoderOgg() { memset(&_file, 0, sizeof(_file)); }

AudioDecoderOgg::~AudioDecoderOgg() { close(); }

bool AudioDecoderOgg::open(const char* path) {
    FileUtils* files = FileUtils::getInstance();
    if (_isOpened || !path || !files) return false;
    const std::string fullPath = files->fullPathForFilename(path);
    if (ov_fopen(files->getSuitableFOpen(fullPath).c_str(), &_file) != 0) return false;
    const vorbis_info* info = ov_info(&_file, -1);
    const ogg_int64_t total = ov_pcm_total(&_file, -1);
    // An unseekable or damaged stream has no length; one beyond 32 bits of
    // frames cannot be described by the counts the caches use.
    if (!info || info->channels <= 0 || info->rate <= 0 || total < 0 || total > ogg_int64_t(UINT32_MAX)) {
        ov_clear(&_file);
        return false;
    }
    _sampleRate = uint32_t(info->rate);
    _channelCount = uint32_t(info->channels);
    _bytesPerFrame = 2 * _channelCount;
    _totalFrames = uint32_t(total);
    _isOpened = true;
    return true;
}

void AudioDecoderOgg::close() {
    if (!_isOpened) return;
    ov_clear(&_file);
    _isOpened = false;
}

uint32_t AudioDecoderOgg::read(uint32_t frames, char* buffer) {
    if (!_isOpened || frames == 0) return 0;
    int section = 0;
    // ov_read takes an int length: ask for at most INT_MAX bytes at a time.
    const uint64_t wanted = uint64_t(frames) * _bytesPerFrame;
    const int length = int(wanted > uint64_t(INT32_MAX) ? INT32_MAX - INT32_MAX % _bytesPerFrame : wanted);
    const long result = ov_read(&_file, buffer, length, 0, 2, 1, &section);
    if (result < 0) return 0;
    return uint32_t(result / long(_bytesPerFrame));
}

bool AudioDecoderOgg::seek(uint32_t frame) { return _isOpened && ov_pcm_seek(&_file, frame) == 0; }

uint32_t AudioDecoderOgg::tell() const { return _isOpened ? uint32_t(ov_pcm_tell(&_file)) : 0; }

}  // namespace korrin
