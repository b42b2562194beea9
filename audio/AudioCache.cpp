/*
 * Decodes a sound on a pool thread and hands the result to those waiting for it. makeReadTask
 * wraps readDataTask, which opens a decoder, picks readWhole or readQueueBuffers by the PCM size,
 * settles the state and then releases the waiting callbacks. _state tells the add methods whether
 * to queue a callback or run it at once. The shared _destroyedFlag stops work that comes too late,
 * and the destructor waits until the read task has finished or been dropped before it frees
 * anything.
 */
#include "audio/AudioCache.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/AudioDebugLog.h"
#include "audio/AudioDecoder.h"
#include "audio/AudioMainThread.h"
#include "base/Scheduler.h"

namespace korrin {

namespace {

std::atomic<uint32_t> cacheCounter{0};

// Shared by every copy of one queued read task. When the last copy goes
// without the task having started (the pool discarded it), the cache is
// marked skipped so that its destructor does not wait for it. The cache is
// alive then: its destructor waits for exactly this mark.
struct ReadTaskToken {
    AudioCache* cache;
    std::shared_ptr<std::atomic<bool>> destroyed;
    std::atomic<bool>* skipped;
    std::atomic<bool> started{false};
    ~ReadTaskToken() {
        // A task that did start ends the destructor's wait by itself, after which the cache may be
        // gone, so skipped must not be touched then.
        if (!started.load()) skipped->store(true);
    }
};

void deleteBufferIfValid(ALuint& buffer) {
    if (buffer != AudioCache::kInvalidBuffer && alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
    buffer = AudioCache::kInvalidBuffer;
}

}  // namespace

AudioCache::AudioCache() : _id(++cacheCounter), _destroyedFlag(std::make_shared<std::atomic<bool>>(false)) {}

AudioCache::~AudioCache() {
    // The flag goes up before the wait, so a running readWhole gives up at its next check instead
    // of decoding to the end.
    _destroyedFlag->store(true);
    // Either mark ends the wait, and both come only from a read task, so a cache needs one made
    // and then run or dropped. Taking the mutex afterwards waits for the task to leave its lock,
    // which happens after _loadFinished is set.
    while (!_loadFinished.load() && !_readTaskSkipped.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    { std::lock_guard<std::mutex> waitForReadTask(_readTaskMutex); }
    if (_pcm) {
        if (_state.load() == State::READY) {
            deleteBufferIfValid(_alBuffer);
        } else {
            audioDebugLog("W/AudioCache (109): AudioCache (%p), id=%u, buffer isn't ready, state=%d", this, _id,
                          int(_state.load()));
        }
        free(_pcm);
        _pcm = nullptr;
    }
    if (_queBufferFrames > 0) {
        for (char*& buffer : _queBufferPcm) {
            free(buffer);
            buffer = nullptr;
        }
    }
}

std::function<void()> AudioCache::makeReadTask() {
    auto token = std::make_shared<ReadTaskToken>();
    token->cache = this;
    token->destroyed = _destroyedFlag;
    token->skipped = &_readTaskSkipped;
    return [token] {
        token->started.store(true);
        if (token->destroyed->load()) {
            token->skipped->store(true);
            return;
        }
        token->cache->readDataTask();
    };
}

bool AudioCache::readQueueBuffers(AudioDecoder* decoder, uint32_t bytesPerFrame) {
    // At 44100 Hz this is 4410 frames, or 17640 bytes for 16-bit stereo. A rate below 10 Hz rounds
    // down to 0 and is refused.
    _queBufferFrames = uint32_t(float(_sampleRate) * kQueueBufferSeconds);
    if (_queBufferFrames == 0) {
        audioDebugLog("E/AudioCache (252): (_queBufferFrames == 0) failed, message: _queBufferFrames == 0");
        return false;
    }
    for (int i = 0; i < kQueueBufferCount; ++i) {
        _queBufferBytes[i] = bytesPerFrame * _queBufferFrames;
        _queBufferPcm[i] = static_cast<char*>(malloc(_queBufferBytes[i]));
        if (!_queBufferPcm[i]) return false;
        decoder->readFramesPadded(_queBufferFrames, _queBufferPcm[i]);
    }
    return true;
}

bool AudioCache::readWhole(AudioDecoder* decoder, uint32_t bytesPerFrame) {
    const uint32_t announced = _totalFrames;
    // Three tenths of a second, 13230 frames at 44100 Hz, but not more than the sound announces.
    // Small steps let the loop below notice destruction early.
    const uint32_t chunk = std::min(announced, uint32_t(float(_sampleRate) * kQueueBufferSeconds * 3.0f));

    // Some streams deliver frames past the length they announce: keep them.
    std::vector<char> extra;
    uint32_t extraFrames = 0;
    if (decoder->seek(announced) && chunk > 0) {
        std::vector<char> piece(size_t(chunk) * bytesPerFrame);
        for (;;) {
            const uint32_t n = decoder->read(chunk, piece.data());
            if (n == 0) break;
            extra.insert(extra.end(), piece.begin(), piece.begin() + size_t(n) * bytesPerFrame);
            extraFrames += n;
        }
    }
    const uint64_t frames = uint64_t(announced) + extraFrames;
    const uint64_t bytes = frames * bytesPerFrame;
    if (bytes > UINT32_MAX) return false;
    _totalFrames = uint32_t(frames);

    if (!decoder->seek(0)) {
        audioDebugLog("E/AudioCache (192): (!decoder->seek(0)) failed, message: AudioDecoder::seek(0) failed!");
        return false;
    }
    _pcm = static_cast<char*>(calloc(size_t(bytes) + 1, 1));
    if (!_pcm) return false;
    if (extraFrames > 0) memcpy(_pcm + size_t(announced) * bytesPerFrame, extra.data(), extra.size());

    alGetError();
    alGenBuffers(1, &_alBuffer);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioDebugLog("E/AudioCache (205): %s: attaching audio to buffer fail: %x", "korrin::AudioCache::readDataTask",
                      unsigned(error));
        _alBuffer = kInvalidBuffer;
        return false;
    }

    // Returning false on destruction makes readDataTask set FAILED and delete the OpenAL buffer;
    // _pcm is left to the destructor.
    if (isDestroyed()) return false;
    uint32_t n = decoder->readFramesPadded(std::min(_totalFrames, chunk), _pcm + size_t(_framesRead) * bytesPerFrame);
    _framesRead += n;
    uint32_t remaining = _totalFrames - n;
    if (isDestroyed()) return false;
    // Only the announced part is decoded here, as the frames past it are in place already. With
    // 1000 announced and 50 extra, the loop ends at 1000 and _framesRead then becomes 1050.
    while (_framesRead < announced && !isDestroyed()) {
        uint32_t wanted = std::min(remaining, chunk);
        wanted = std::min(wanted, announced - _framesRead);
        n = decoder->read(wanted, _pcm + size_t(_framesRead) * bytesPerFrame);
        if (n == 0) break;
        _framesRead += n;
        remaining -= n;
    }
    if (isDestroyed()) return false;
    if (_framesRead < announced) {
        // The file ended early: silence up to the end (the extra frames too).
        memset(_pcm + size_t(_framesRead) * bytesPerFrame, 0, size_t(_totalFrames - _framesRead) * bytesPerFrame);
    }
    _framesRead += extraFrames;
    alBufferData(_alBuffer, _format, _pcm, ALsizei(bytes), ALsizei(_sampleRate));
    return true;
}

void AudioCache::readDataTask() {
    std::lock_guard<std::mutex> readTaskLock(_readTaskMutex);
    _state = State::LOADING;

    AudioDecoder* decoder = createAudioDecoder(_fullPath.c_str());
    if (decoder) {
        if (decoder->open(_fullPath.c_str())) {
            const uint32_t totalFrames = decoder->getTotalFrames();
            const uint32_t bytesPerFrame = decoder->getBytesPerFrame();
            const uint32_t channels = decoder->getChannelCount();
            _totalFrames = totalFrames;
            _format = channels <= 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
            _sampleRate = decoder->getSampleRate();
            _duration = float(totalFrames) / float(_sampleRate);
            // For 16-bit stereo the limit of 1048576 bytes is 262144 frames, about 5.9 seconds at
            // 44100 Hz; one frame more is streamed. The product is 64-bit because two 32-bit
            // factors can exceed 32 bits.
            const uint64_t pcmBytes = uint64_t(bytesPerFrame) * totalFrames;
            bool loaded = false;
            if (channels < 1 || channels > 2) {
                audioDebugLog("E/AudioCache (229): %s has %u channels; only mono and stereo can play", _fullPath.c_str(),
                              channels);
            } else if (pcmBytes > kMaxWholeBufferBytes) {
                loaded = readQueueBuffers(decoder, bytesPerFrame);
            } else {
                loaded = readWhole(decoder, bytesPerFrame);
            }
            if (loaded) _state = State::READY;
            decoder->close();
        }
        deleteAudioDecoder(decoder);
    }
    if (_state.load() != State::READY) {
        _state = State::FAILED;
        deleteBufferIfValid(_alBuffer);
    }
    // The state is final before the callbacks run, so a play added from now on runs directly and
    // none is left in the list. _loadFinished comes last because the destructor may go ahead once
    // it is set.
    runPendingPlays();
    postPendingLoads();
    _loadFinished = true;
}

void AudioCache::addPendingPlay(const std::function<void()>& play) {
    // The state is read under the lock that runPendingPlays takes, so a play that still sees
    // LOADING is in the list before that method empties it. A play run here holds the lock too and
    // must not call addPendingPlay again.
    std::lock_guard<std::mutex> lock(_pendingPlaysMutex);
    const State state = _state.load();
    if (state == State::INITIAL || state == State::LOADING) {
        _pendingPlays.push_back(play);
    } else if (state == State::READY || state == State::FAILED) {
        play();
    } else {
        audioDebugLog("E/AudioCache (314): Invalid state: %d", int(state));
    }
}

void AudioCache::addPendingLoad(const std::function<void(bool)>& load) {
    // No lock is needed: the list is filled and emptied on the main thread alone, and the read
    // task merely posts the function that empties it.
    const State state = _state.load();
    if (state == State::INITIAL || state == State::LOADING) {
        _pendingLoads.push_back(load);
    } else if (state == State::READY) {
        load(true);
    } else if (state == State::FAILED) {
        load(false);
    } else {
        audioDebugLog("E/AudioCache (348): Invalid state: %d", int(state));
    }
}

void AudioCache::runPendingPlays() {
    std::lock_guard<std::mutex> lock(_pendingPlaysMutex);
    for (const auto& play : _pendingPlays) play();
    _pendingPlays.clear();
}

void AudioCache::postPendingLoads() {
    if (isDestroyed()) return;
    std::shared_ptr<Scheduler> scheduler = audioMainScheduler();
    if (!scheduler) return;
    // The posted function may run after the cache is gone, so it holds its own share of the flag
    // and tests that before touching the cache.
    std::shared_ptr<std::atomic<bool>> destroyed = _destroyedFlag;
    scheduler->performFunctionInMainThread([this, destroyed] {
        if (destroyed->load()) return;
        // A callback may uncache this very path, which destroys the cache:
        // the list is taken out first and the cache is not touched again.
        std::vector<std::function<void(bool)>> loads;
        loads.swap(_pendingLoads);
        const bool ready = _state.load() == State::READY;
        for (const auto& load : loads) load(ready);
    });
}

}  // namespace korrin
