// One playing instance of a sound on one OpenAL source lent by the back end.
//
// A whole-buffer sound plays the cache's buffer; a streamed sound plays three
// buffers of the player's own, filled first from the cache's queue buffers
// and then refilled one processed buffer at a time by a refill thread that
// decodes the rest of the file with a decoder of its own.
//
// Threading: play2d runs on the thread that runs the cache's play callbacks
// (a pool thread or the main thread); refillLoop on the player's own thread;
// everything else on the main thread. destroy() blocks while the cache is
// loading (unless its read task has not started) and until the refill
// thread has left.
#pragma once

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korrin {

class AudioCache;

class AudioPlayer {
public:
    using FinishCallback = std::function<void(int audioId, const std::string& filePath)>;

    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void setCache(AudioCache* cache) { _cache = cache; }
    bool play2d();
    void destroy();
    bool setLoop(bool loop);
    bool setTime(float seconds);
    // True once nothing more will be queued: a whole-buffer sound, or a
    // stream whose refill thread has queued its last frames (or has left).
    bool isFullyQueued() const { return !_streaming || _refillExited; }
    // Tests: every refill thread waits this long before its first refill, so
    // that its source runs dry as on a machine too busy to feed it.
    static void setFirstRefillDelayForTesting(int milliseconds);
    // Tests: every refill thread is held up this long after the first buffer it refills.
    static void setRefillHoldUpForTesting(int milliseconds);

    AudioCache* _cache = nullptr;
    std::atomic<float> _volume{1.0f};
    std::atomic<bool> _loop{false};
    FinishCallback _finishCallback;
    std::atomic<bool> _destroyed{false};
    std::atomic<bool> _removeRequested{false};
    std::atomic<bool> _ready{false};
    ALuint _alSource = 0;
    std::atomic<float> _currentTime{0.0f};
    bool _streaming = false;
    ALuint _alBuffers[3] = {};
    uint32_t _id;

private:
    void refillLoop(uint32_t startFrame);
    bool requeueIfRanDry(ALuint queued, std::vector<ALuint>& spare);
    bool failPlay();

    std::unique_ptr<std::thread> _refillThread;
    std::condition_variable _refillWake;
    std::mutex _refillMutex;
    std::atomic<bool> _seekPending{false};
    std::atomic<bool> _refillExited{false};
    std::mutex _playMutex;
};

}  // namespace korrin
