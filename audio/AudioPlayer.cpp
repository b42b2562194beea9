#include "audio/AudioPlayer.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "audio/AudioCache.h"
#include "audio/AudioDebugLog.h"
#include "audio/AudioDecoder.h"

namespace korrin {

namespace {

std::atomic<uint32_t> playerCounter{0};
std::atomic<int> firstRefillDelayMilliseconds{0};
std::atomic<int> refillHoldUpMilliseconds{0};

void sleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

AudioPlayer::AudioPlayer() : _id(++playerCounter) {}

void AudioPlayer::setFirstRefillDelayForTesting(int milliseconds) { firstRefillDelayMilliseconds = milliseconds; }
void AudioPlayer::setRefillHoldUpForTesting(int milliseconds) { refillHoldUpMilliseconds = milliseconds; }

AudioPlayer::~AudioPlayer() {
    destroy();
    if (_streaming) alDeleteBuffers(3, _alBuffers);
}

bool AudioPlayer::failPlay() {
    _removeRequested = true;
    return false;
}

bool AudioPlayer::play2d() {
    std::lock_guard<std::mutex> playLock(_playMutex);
    if (!_cache || _cache->getState() != AudioCache::State::READY) {
        audioDebugLog("E/AudioPlayer (156): alBuffer isn't ready for play!");
        return failPlay();
    }
    alSourcei(_alSource, AL_BUFFER, 0);
    alSourcef(_alSource, AL_PITCH, 1.0f);
    alSourcef(_alSource, AL_GAIN, _volume);
    alSourcei(_alSource, AL_LOOPING, AL_FALSE);

    const bool streamed = _cache->_queBufferFrames > 0;
    if (!streamed) {
        if (_loop) alSourcei(_alSource, AL_LOOPING, AL_TRUE);
    } else {
        alGetError();
        alGenBuffers(3, _alBuffers);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            audioDebugLog("E/AudioPlayer (187): %s:alGenBuffers error code:%x", "korrin::AudioPlayer::play2d",
                          unsigned(error));
            return failPlay();
        }
        for (int i = 0; i < 3; ++i) {
            alBufferData(_alBuffers[i], _cache->_format, _cache->_queBufferPcm[i], ALsizei(_cache->_queBufferBytes[i]),
                         ALsizei(_cache->_sampleRate));
        }
        _streaming = true;
    }

    {
        std::lock_guard<std::mutex> refillLock(_refillMutex);
        if (_destroyed) return failPlay();
        if (streamed) {
            alSourceQueueBuffers(_alSource, 3, _alBuffers);
            // The refill thread goes on right after the three queued buffers.
            const uint32_t startFrame = 3 * _cache->_queBufferFrames;
            _refillThread = std::make_unique<std::thread>(&AudioPlayer::refillLoop, this, startFrame);
        } else {
            alSourcei(_alSource, AL_BUFFER, ALint(_cache->_alBuffer));
        }
        alSourcePlay(_alSource);
    }

    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioDebugLog("E/AudioPlayer (216): %s:alSourcePlay error code:%x", "korrin::AudioPlayer::play2d",
                      unsigned(error));
        return failPlay();
    }
    ALint state = 0;
    alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        audioDebugLog("E/AudioPlayer (224): state isn't playing, %d, %s, cache id=%u, player id=%u", state,
                      _cache->_fullPath.c_str(), _cache->_id, _id);
        return failPlay();
    }
    _ready = true;
    // The main thread applies volume and loop itself only once the player is
    // ready; what it stored while this start was under way is applied here.
    alSourcef(_alSource, AL_GAIN, _volume);
    if (!streamed) alSourcei(_alSource, AL_LOOPING, _loop ? AL_TRUE : AL_FALSE);
    return true;
}

void AudioPlayer::refillLoop(uint32_t startFrame) {
    AudioDecoder* decoder = createAudioDecoder(_cache->_fullPath.c_str());
    std::vector<char> work;
    if (decoder && decoder->open(_cache->_fullPath.c_str())) {
        const uint32_t framesPerBuffer = _cache->_queBufferFrames;
        const uint32_t bytesPerFrame = decoder->getBytesPerFrame();
        work.assign(size_t(framesPerBuffer) * bytesPerFrame, 0);
        if (startFrame != 0) decoder->seek(startFrame);
        if (const int delay = firstRefillDelayMilliseconds.load()) sleepMilliseconds(delay);
        int holdUp = refillHoldUpMilliseconds.load();

        bool mustEnd = false;
        while (!_destroyed) {
            ALint state = 0;
            alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
            // A stopped source that this thread has not finished feeding ran
            // dry (the thread or the mixer was held up): it is refilled and
            // started again, so the sound goes on after a gap instead of
            // ending there. Only destroy() stops a stream otherwise, and it
            // sets _destroyed first.
            bool ranDry = state == AL_STOPPED;
            if (state == AL_PLAYING || ranDry) {
                ALint processed = 0;
                alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
                ALint refilled = 0;
                // Buffers taken off a source that ran dry in the middle of this pass.
                std::vector<ALuint> spare;
                for (ALint i = 0; i < processed || !spare.empty(); ++i) {
                    if (_seekPending) {
                        _seekPending = false;
                        decoder->seek(uint32_t(_currentTime.load() * float(decoder->getSampleRate())));
                    } else {
                        float time = _currentTime.load() + 0.1f;
                        const float duration = _cache->_duration;
                        if (time > duration) time = _loop ? 0.0f : duration;
                        _currentTime = time;
                    }
                    uint32_t frames = decoder->readFramesPadded(framesPerBuffer, work.data());
                    if (frames == 0) {
                        if (_loop) {
                            decoder->seek(0);
                            frames = decoder->readFramesPadded(framesPerBuffer, work.data());
                        }
                        if (frames == 0) {
                            mustEnd = true;
                            break;
                        }
                    }
                    ALuint buffer = 0;
                    if (spare.empty()) {
                        alSourceUnqueueBuffers(_alSource, 1, &buffer);
                    } else {
                        buffer = spare.back();
                        spare.pop_back();
                    }
                    alBufferData(buffer, _cache->_format, work.data(), ALsizei(frames * bytesPerFrame),
                                 ALsizei(decoder->getSampleRate()));
                    alSourceQueueBuffers(_alSource, 1, &buffer);
                    ++refilled;
                    if (!ranDry) ranDry = requeueIfRanDry(buffer, spare);
                    if (holdUp > 0) {
                        sleepMilliseconds(holdUp);
                        holdUp = 0;
                    }
                }
                if (ranDry && refilled > 0 && !_destroyed) alSourcePlay(_alSource);
            }
            std::unique_lock<std::mutex> lock(_refillMutex);
            if (_destroyed || mustEnd) break;
            _refillWake.wait_for(lock, std::chrono::milliseconds(75));
        }
        decoder->close();
    }
    deleteAudioDecoder(decoder);
    _refillExited = true;
}

// A source that stops while a pass refills it has played every buffer
// queued before `queued` and none after, but a stopped source counts every
// buffer of its queue as processed and plays its queue again from the head:
// left so, the next pass would refill `queued` unplayed and the start would
// replay what was heard. The queue is emptied down to `queued`; the buffers
// taken off it are the pass's to fill.
bool AudioPlayer::requeueIfRanDry(ALuint queued, std::vector<ALuint>& spare) {
    ALint state = 0;
    alGetSourcei(_alSource, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return false;
    ALint count = 0;
    alGetSourcei(_alSource, AL_BUFFERS_QUEUED, &count);
    for (ALint i = 0; i < count; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_alSource, 1, &buffer);
        if (buffer != queued) spare.push_back(buffer);
    }
    alSourceQueueBuffers(_alSource, 1, &queued);
    return true;
}

void AudioPlayer::destroy() {
    if (_destroyed.exchange(true)) return;
    // A cache whose read task has not started cannot have started this player:
    // its play2d will find the player destroyed.
    const bool loadStarted = !_cache || _cache->getState() != AudioCache::State::INITIAL;
    if (loadStarted) {
        while (_cache && !_cache->isLoadFinished()) sleepMilliseconds(5);
        { std::lock_guard<std::mutex> waitForPlay(_playMutex); }
        if (_streaming && _refillThread) {
            while (!_refillExited) {
                _refillWake.notify_all();
                sleepMilliseconds(5);
            }
            if (_refillThread->joinable()) _refillThread->join();
            _refillThread.reset();
        }
    }
    alSourceStop(_alSource);
    alSourcei(_alSource, AL_BUFFER, 0);
    _removeRequested = true;
    _ready = false;
}

bool AudioPlayer::setLoop(bool loop) {
    if (_destroyed) return false;
    _loop = loop;
    return true;
}

bool AudioPlayer::setTime(float seconds) {
    if (_destroyed || std::isnan(seconds) || seconds < 0.0f || !(seconds < _cache->_duration)) return false;
    _currentTime = seconds;
    _seekPending = true;
    return true;
}

}  // namespace korrin
