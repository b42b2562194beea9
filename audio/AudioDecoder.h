// Decoders that turn one MP3 or Ogg Vorbis file into interleaved PCM frames,
// for the audio caches and for the refill threads of streaming players.
//
// A frame is one sample for every channel; positions and counts are frames,
// byte counts are frames x bytes per frame. The output is always signed
// 16-bit little-endian, so bytes per frame is 2 x channels.
//
// Design decisions:
// - The decoder is chosen by the path's extension (".mp3", ".ogg", any case).
// - open() fails on anything the caches could not hand to OpenAL as it is:
//   a stream whose length cannot be told or exceeds 32 bits. Channel counts
//   are reported as they are; the cache refuses more than two.
//
// Threading: one decoder is used by one thread at a time; several decoders of
// the same file may be open at once on different threads.
#pragma once

#include <cstdint>

namespace korrin {

class AudioDecoder {
public:
    AudioDecoder() = default;
    virtual ~AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    virtual bool open(const char* path) = 0;
    virtual bool isOpen() const { return _isOpened; }
    virtual void close() = 0;
    // Frames decoded into buffer (room for frames x bytes per frame); 0 at the
    // end of the stream or on a decoding error.
    virtual uint32_t read(uint32_t frames, char* buffer) = 0;
    // Reads until `frames` frames or the end, zero-fills the rest of the span
    // and returns the frames really decoded.
    virtual uint32_t readFramesPadded(uint32_t frames, char* buffer);
    virtual bool seek(uint32_t frame) = 0;
    virtual uint32_t tell() const = 0;

    virtual uint32_t getTotalFrames() const { return _totalFrames; }
    virtual uint32_t getBytesPerFrame() const { return _bytesPerFrame; }
    virtual uint32_t getSampleRate() const { return _sampleRate; }
    virtual uint32_t getChannelCount() const { return _channelCount; }

protected:
    bool _isOpened = false;
    uint32_t _totalFrames = 0;
    uint32_t _bytesPerFrame = 0;
    uint32_t _sampleRate = 0;
    uint32_t _channelCount = 0;
};

// A new, not yet open decoder for the path's extension; null for any other.
AudioDecoder* createAudioDecoder(const char* path);
void deleteAudioDecoder(AudioDecoder* decoder);

// Called once by the OpenAL back end's init; always true.
bool initAudioDecoders();
// Releases the MP3 library once every decoder is gone.
void shutdownAudioDecoders();

}  // namespace korrin
