// The OpenAL back end behind the audio engine's static front end.
//
// It opens the default OpenAL device and context, creates kSourceCount
// sources once, keeps one audio cache per path and one player per audio id,
// lends a free source to each new player and, while players exist, runs an
// update on the main thread every kUpdateInterval seconds that deletes
// finished or stopped players, returns their sources and calls the finish
// callbacks.
//
// Design decisions:
// - Audio ids start at 0, only grow and are never reused.
// - A stream has finished when its source has stopped and its refill thread
//   has queued the last frames; a stream that ran dry earlier is restarted
//   by its refill thread.
// - The update first takes every finished or stopped player out of the map,
//   deletes it and frees its source, and only then calls the finish
//   callbacks in id order: a callback may stop, play or uncache anything.
//
// Threading: main thread only, except _play2d, which runs wherever the
// cache's play callbacks run (a pool thread or the main thread) and holds
// _playersMutex while it starts the player.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "audio/AudioCache.h"
#include "audio/AudioPlayer.h"
#include "base/Ref.h"

namespace korrin {

class Scheduler;

class AudioEngineImpl : public Ref {
public:
    static constexpr int kSourceCount = 32;
    static constexpr float kUpdateInterval = 0.05f;

    AudioEngineImpl();
    ~AudioEngineImpl() override;

    bool init();
    int play2d(const std::string& path, bool loop, float volume);
    AudioCache* preload(const std::string& path, const std::function<void(bool)>& callback);
    void update(float dt);

    bool pause(int audioId);
    bool resume(int audioId);
    void stop(int audioId);
    void stopAll();
    void setVolume(int audioId, float volume);
    void setLoop(int audioId, bool loop);
    bool setCurrentTime(int audioId, float seconds);
    float getCurrentTime(int audioId);
    float getDuration(int audioId);
    float getDurationFromFile(const std::string& path);
    void setFinishCallback(int audioId, const AudioPlayer::FinishCallback& callback);
    void uncache(const std::string& path);
    void uncacheAll();

    // The play callback of a player (see play2d).
    void _play2d(AudioCache* cache, int audioId);

private:
    AudioPlayer* findPlayer(int audioId) const;
    // Runs an OpenAL source call for the player of the id; logs an error
    // with `message` (function name, id, code) and answers false.
    bool applyToSource(int audioId, void (*operation)(ALuint), const char* message, const char* function);
    void releasePlayer(std::map<int, AudioPlayer*>::iterator entry);

    ALuint _alSources[kSourceCount] = {};
    std::map<ALuint, bool> _sourceBusy;
    std::unordered_map<std::string, AudioCache> _caches;
    std::map<int, AudioPlayer*> _players;
    std::mutex _playersMutex;
    bool _updateIdle = true;
    int _nextAudioId = 0;
    std::weak_ptr<Scheduler> _scheduler;
};

}  // namespace korrin
