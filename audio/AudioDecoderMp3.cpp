/*
 * Drives one mpg123 handle through open, read, seek and close, counting in frames where the
 * library's read counts in bytes. The constructor initialises the library; open makes the handle,
 * fixes 16-bit output, scans for the length and sets _isOpened last. The reading and seeking calls
 * test that flag first, so they do nothing on a decoder that failed to open.
 */
#include "audio/AudioDecoderMp3.h"

#include <mutex>
#include <string>

#include "audio/AudioDebugLog.h"
#include "base/FileUtils.h"

namespace korrin {

namespace {

std::mutex libraryMutex;
bool libraryInitialised = false;

}  // namespace

AudioDecoderMp3::AudioDecoderMp3() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    // A failed mpg123_init leaves the flag false, so the next decoder constructed tries again.
    if (libraryInitialised) return;
    const int code = mpg123_init();
    if (code == MPG123_OK) {
        libraryInitialised = true;
    } else {
        audioDebugLog("E/AudioDecoderMp3 (50): Basic setup goes wrong: %s", mpg123_plain_strerror(code));
    }
}

AudioDecoderMp3::~AudioDecoderMp3() { close(); }

void AudioDecoderMp3::shutdownLibrary() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (!libraryInitialised) return;
    mpg123_exit();
    libraryInitialised = false;
}

bool AudioDecoderMp3::fail() {
    // This serves the failures inside open: _isOpened is still false then, and close() would leave
    // the handle alone.
    mpg123_close(_handle);
    mpg123_delete(_handle);
    _handle = nullptr;
    return false;
}

bool AudioDecoderMp3::open(const char* path) {
    FileUtils* files = FileUtils::getInstance();
    if (_isOpened || !path || !files) return false;
    const std::string libraryPath = files->getSuitableFOpen(files->fullPathForFilename(path));

    int error = MPG123_OK;
    _handle = mpg123_new(nullptr, &error);
    if (!_handle) {
        audioDebugLog("E/AudioDecoderMp3 (90): Basic setup goes wrong: %s", mpg123_plain_strerror(error));
        return false;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(_handle, libraryPath.c_str()) != MPG123_OK ||
        mpg123_getformat(_handle, &rate, &channels, &encoding) != MPG123_OK) {
        audioDebugLog("E/AudioDecoderMp3 (97): Trouble with mpg123: %s\n", mpg123_strerror(_handle));
        return fail();
    }
    if (encoding != MPG123_ENC_SIGNED_16 && encoding != MPG123_ENC_FLOAT_32) {
        audioDebugLog("E/AudioDecoderMp3 (114): Bad encoding: 0x%x!\n", unsigned(encoding));
        return fail();
    }
    // The caches hand OpenAL 16-bit buffers only, so the library converts
    // whatever it would produce natively.
    mpg123_format_none(_handle);
    if (mpg123_format(_handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        audioDebugLog("E/AudioDecoderMp3 (97): Trouble with mpg123: %s\n", mpg123_strerror(_handle));
        return fail();
    }
    // Scanning walks the whole file, so that the length below counts the real frames instead of
    // giving an estimate.
    mpg123_scan(_handle);
    const off_t length = mpg123_length(_handle);
    // A negative length is mpg123's error result, and one above 32 bits would not fit
    // _totalFrames.
    if (length < 0 || uint64_t(length) > UINT32_MAX || rate <= 0 || channels <= 0) {
        audioDebugLog("E/AudioDecoderMp3 (97): Trouble with mpg123: %s\n", mpg123_strerror(_handle));
        return fail();
    }
    _sampleRate = uint32_t(rate);
    _channelCount = uint32_t(channels);
    _bytesPerFrame = 2 * _channelCount;
    _totalFrames = uint32_t(length);
    _isOpened = true;
    return true;
}

void AudioDecoderMp3::close() {
    if (_isOpened && _handle) {
        mpg123_close(_handle);
        mpg123_delete(_handle);
        _handle = nullptr;
    }
    _isOpened = false;
}

uint32_t AudioDecoderMp3::read(uint32_t frames, char* buffer) {
    if (!_isOpened || frames == 0) return 0;
    size_t done = 0;
    const int result = mpg123_read(_handle, reinterpret_cast<unsigned char*>(buffer), size_t(frames) * _bytesPerFrame, &done);
    // Other results, such as the end of the stream, can still come with decoded bytes and are
    // counted below.
    if (result == MPG123_ERR) {
        audioDebugLog("E/AudioDecoderMp3 (160): Trouble with mpg123: %s\n", mpg123_strerror(_handle));
        return 0;
    }
    // Stereo has 4 bytes per frame, so 4608 bytes are 1152 frames.
    return uint32_t(done / _bytesPerFrame);
}

bool AudioDecoderMp3::seek(uint32_t frame) {
    if (!_isOpened) return false;
    const off_t landed = mpg123_seek(_handle, off_t(frame), SEEK_SET);
    // Landing on another frame counts as failure, because the caches place samples by the position
    // they asked for.
    return landed >= 0 && landed == off_t(frame);
}

uint32_t AudioDecoderMp3::tell() const { return _isOpened ? uint32_t(mpg123_tell(_handle)) : 0; }

}  // namespace korrin
