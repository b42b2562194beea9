// The decoded sound of one file, shared by every player of that file.
//
// The OpenAL back end keeps one cache per path and queues its read task on
// the audio task pool. A sound of at most kMaxWholeBufferBytes of PCM is
// decoded whole into one OpenAL buffer; a larger one is streamed: only its
// first kQueueBufferCount buffers of kQueueBufferSeconds are decoded here and
// each player decodes the rest on its own refill thread. While loading, the
// cache collects play callbacks (run on the loading thread when loading ends)
// and load callbacks (always run on the main thread).
//
// Design decisions:
// - Sounds with more than two channels are refused (state FAILED): OpenAL's
//   16-bit formats describe mono and stereo only.
// - A read task that the pool discards unrun still marks the cache skipped
//   (ReadTask below), so destroying the cache never waits for it.
//
// Threading: the read task runs on a pool thread with _readTaskMutex held;
// play callbacks run under _pendingPlaysMutex; everything else, the
// destructor included, is main thread only.
#pragma once

#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korrin {

class AudioCache {
public:
    enum class State : int32_t { INITIAL = 0, LOADING = 1, READY = 2, FAILED = 3 };

    static constexpr uint32_t kMaxWholeBufferBytes = 1048576;
    static constexpr int kQueueBufferCount = 3;
    static constexpr float kQueueBufferSeconds = 0.1f;
    static constexpr ALuint kInvalidBuffer = 0xFFFFFFFFu;

    AudioCache();
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    void readDataTask();
    // A task for the audio pool: runs readDataTask unless destruction has
    // begun; marks the cache skipped when it is dropped without running.
    std::function<void()> makeReadTask();

    void addPendingPlay(const std::function<void()>& play);
    void addPendingLoad(const std::function<void(bool)>& load);

    State getState() const { return _state.load(); }
    bool isDestroyed() const { return _destroyedFlag->load(); }
    bool isLoadFinished() const { return _loadFinished.load(); }

    ALenum _format = -1;
    uint32_t _sampleRate = 0;
    std::atomic<float> _duration{0.0f};  // read by the main thread while loading
    uint32_t _totalFrames = 0;
    uint32_t _framesRead = 0;
    ALuint _alBuffer = kInvalidBuffer;
    char* _pcm = nullptr;
    char* _queBufferPcm[kQueueBufferCount] = {};
    uint32_t _queBufferBytes[kQueueBufferCount] = {};
    uint32_t _queBufferFrames = 0;
    std::string _fullPath;
    uint32_t _id;

private:
    void runPendingPlays();
    void postPendingLoads();
    // The whole-buffer or streaming body of the read task; false on failure.
    bool readWhole(class AudioDecoder* decoder, uint32_t bytesPerFrame);
    bool readQueueBuffers(AudioDecoder* decoder, uint32_t bytesPerFrame);

    std::mutex _pendingPlaysMutex;
    std::vector<std::function<void()>> _pendingPlays;
    std::vector<std::function<void(bool)>> _pendingLoads;
    std::mutex _readTaskMutex;
    std::atomic<State> _state{State::INITIAL};
    std::shared_ptr<std::atomic<bool>> _destroyedFlag;
    std::atomic<bool> _loadFinished{false};
    std::atomic<bool> _readTaskSkipped{false};
};

}  // namespace korrin
