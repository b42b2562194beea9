// The audio API that scripts reach through jsb.AudioEngine: static functions
// that play sounds by path and control them by audio id.
//
// It creates the OpenAL back end and the audio task pool (four workers that
// load the caches) on first use, keeps a record of every live instance (path,
// volume, loop, duration, state), enforces the engine-wide instance limit
// and the per-profile limits, pauses and resumes the sounds on
// "event_on_pause" / "event_on_resume", and shuts everything down in end().
//
// Design decisions:
// - Volumes are clamped to 0..1; times are seconds as float.
// - A preload callback is always answered: false when audio is disabled, the
//   file is missing or there is no back end; the first load of a file is
//   answered from the main thread's queue, a file already loaded at once.
// - end() never waits for read tasks that are still queued: the pool drops
//   them and their caches are marked skipped.
//
// Threading: main thread only. The task pool's queue is the one structure
// shared with other threads (guarded by its mutex).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace korrin {

class AudioEngineImpl;

struct AudioProfile {
    std::string name;
    uint32_t maxInstances = 0;  // 0: no limit
    double minDelay = 0.0;      // seconds; 0: none
};

class AudioEngine {
public:
    enum class AudioState : int32_t { ERROR = -1, PENDING = 0, PLAYING = 1, PAUSED = 2 };

    static constexpr int INVALID_AUDIO_ID = -1;
    static constexpr float TIME_UNKNOWN = -1.0f;
    static constexpr int kMaxInstanceLimit = 32;

    struct ProfileRecord {
        AudioProfile profile;  // first member: a record pointer is a profile pointer
        std::list<int> audioIds;
        double lastPlayTime = 0.0;
    };

    struct AudioInstance {
        const std::string* filePath = nullptr;
        ProfileRecord* profileRecord = nullptr;
        float volume = 1.0f;
        bool loop = false;
        float duration = TIME_UNKNOWN;
        AudioState state = AudioState::PENDING;
    };

    class AudioEngineThreadPool {
    public:
        explicit AudioEngineThreadPool(int threads);
        // Lets running tasks finish, drops queued ones unrun, joins the workers.
        ~AudioEngineThreadPool();
        void enqueue(std::function<void()> task);

    private:
        void workerLoop();

        std::vector<std::thread> _workers;
        std::queue<std::function<void()>> _tasks;
        std::mutex _mutex;
        std::condition_variable _wake;
        bool _stop = false;
    };

    static bool lazyInit();
    static int play2d(const std::string& path, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);
    static void preload(const std::string& path, std::function<void(bool)> callback = nullptr);
    static void end();

    static void pause(int audioId);
    static void pauseAll();
    static void resume(int audioId);
    static void resumeAll();
    static void stop(int audioId);
    static void stopAll();

    static void setLoop(int audioId, bool loop);
    static bool isLoop(int audioId);
    static void setVolume(int audioId, float volume);
    static float getVolume(int audioId);
    static bool setCurrentTime(int audioId, float seconds);
    static float getCurrentTime(int audioId);
    static float getDuration(int audioId);
    static float getDurationFromFile(const std::string& path);
    static AudioState getState(int audioId);
    static void setFinishCallback(int audioId, const std::function<void(int, const std::string&)>& callback);

    static int getMaxAudioInstance();
    static bool setMaxAudioInstance(int maxInstances);
    static void uncache(const std::string& path);
    static void uncacheAll();

    static AudioProfile* getProfile(int audioId);
    static AudioProfile* getProfile(const std::string& profileName);
    static AudioProfile* getDefaultProfile();
    static int getPlayingAudioCount();
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // Back-end services --------------------------------------------------------
    static void queueTask(std::function<void()> task);
    static void removeInstance(int audioId);
    // The path passed to play2d for a live id; empty when the id is gone.
    static std::string getInstanceFilePath(int audioId);
    // Main thread, through the scheduler's queue: the player has started.
    static void markPlaying(int audioId);

private:
    static void changePlayState(int audioId, AudioInstance& instance, AudioState from, AudioState to);
    static void onPause();
    static void onResume();

    static AudioEngineImpl* _backend;
    static AudioEngineThreadPool* _taskPool;
    static ProfileRecord* _defaultProfile;
    static uint32_t _pauseListenerId;
    static uint32_t _resumeListenerId;
    static std::unordered_map<std::string, std::list<int>> _pathInstances;
    static std::unordered_map<std::string, ProfileRecord> _profileRecords;
    static std::map<int, AudioInstance> _instances;
    static std::vector<int> _pausedByLifecycle;
    static int _maxInstances;
    static bool _enabled;
};

}  // namespace korrin
