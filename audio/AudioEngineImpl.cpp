/*
 * A play request becomes a sounding OpenAL source in stages. play2d picks a source and registers a
 * player under a new id, preload finds or creates the cache for the path, and _play2d starts the
 * player when the cache runs its play callbacks. Players leave through update, which stop and
 * stopAll also call, so releasePlayer has one caller. Only the main thread changes the player map,
 * so its lookups take no lock; inserting, erasing and starting a player hold _playersMutex.
 */
#include "audio/AudioEngineImpl.h"

#include <tuple>
#include <vector>

#include "audio/AudioDebugLog.h"
#include "audio/AudioDecoder.h"
#include "audio/AudioEngine.h"
#include "audio/AudioMainThread.h"
#include "base/FileUtils.h"
#include "base/Scheduler.h"

namespace korrin {

namespace {

// Device and context belong to the file, not to an instance, so only one back end can exist at a
// time.
ALCdevice* alDevice = nullptr;
ALCcontext* alContext = nullptr;

// The timer is identified by this key together with the back end pointer; schedule and unschedule
// must pass the same pair.
constexpr const char* kUpdateKey = "AudioEngine";

}  // namespace

AudioEngineImpl::AudioEngineImpl() = default;

// The order matters. The timer goes first so that no update reaches a dying object. Sources go
// before the caches, because OpenAL refuses to delete a buffer that is still attached to a source,
// and both need the context to be current. The context is then detached before it is destroyed,
// and the device is closed last, once it has no context left.
AudioEngineImpl::~AudioEngineImpl() {
    if (std::shared_ptr<Scheduler> scheduler = _scheduler.lock()) scheduler->unschedule(kUpdateKey, this);
    if (alContext) {
        alDeleteSources(kSourceCount, _alSources);
        _caches.clear();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(alContext);
        alContext = nullptr;
    }
    if (alDevice) {
        alcCloseDevice(alDevice);
        alDevice = nullptr;
    }
    shutdownAudioDecoders();
}

bool AudioEngineImpl::init() {
    alDevice = alcOpenDevice(nullptr);
    if (!alDevice) return false;
    alGetError();
    alContext = alcCreateContext(alDevice, nullptr);
    alcMakeContextCurrent(alContext);
    alGenSources(kSourceCount, _alSources);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioDebugLog("E/AudioEngine-Win32 (159): %s:generating sources failed! error = %x\n",
                      "korrin::AudioEngineImpl::init", unsigned(error));
        return false;
    }
    for (ALuint source : _alSources) _sourceBusy[source] = false;
    _scheduler = audioMainScheduler();
    const bool decoders = initAudioDecoders();
    audioDebugLog("I/AudioEngine-Win32 (169): OpenAL was initialized successfully!");
    // OpenAL may be up and the result still false: the caller learns here whether the decoders
    // could be initialised.
    return decoders;
}

// Returns INVALID_AUDIO_ID when there is no device or all 32 sources are lent out. The id is used
// up only at the final return, so a failed call leaves no gap in the numbering.
int AudioEngineImpl::play2d(const std::string& path, bool loop, float volume) {
    if (!alDevice) return AudioEngine::INVALID_AUDIO_ID;
    ALuint source = 0;
    bool found = false;
    for (ALuint candidate : _alSources) {
        if (!_sourceBusy[candidate]) {
            source = candidate;
            found = true;
            break;
        }
    }
    if (!found) return AudioEngine::INVALID_AUDIO_ID;

    auto* player = new (std::nothrow) AudioPlayer();
    if (!player) return AudioEngine::INVALID_AUDIO_ID;
    player->_alSource = source;
    player->_loop = loop;
    player->_volume = volume;

    AudioCache* cache = preload(path, nullptr);
    if (!cache) {
        delete player;
        return AudioEngine::INVALID_AUDIO_ID;
    }
    player->setCache(cache);
    const int audioId = _nextAudioId;
    {
        std::lock_guard<std::mutex> lock(_playersMutex);
        // The player must be in the map before the play callback is registered, since _play2d
        // finds it by id and may run at once or on a pool thread. The lock is released first
        // because _play2d takes the same mutex.
        _players[audioId] = player;
    }
    _sourceBusy[source] = true;
    cache->addPendingPlay([this, cache, audioId] { _play2d(cache, audioId); });

    // The timer runs only while there are players; update sets the flag again when the map becomes
    // empty.
    if (_updateIdle) {
        _updateIdle = false;
        if (std::shared_ptr<Scheduler> scheduler = _scheduler.lock()) {
            scheduler->schedule([this](float dt) { update(dt); }, this, kUpdateInterval, REPEAT_FOREVER, 0.0f, false,
                                kUpdateKey);
        }
    }
    return _nextAudioId++;
}

// The key is the path as given, not the resolved one, so two spellings of one file get two caches.
// Returned pointers stay valid while other paths are added, because an unordered_map does not move
// its elements when it rehashes.
AudioCache* AudioEngineImpl::preload(const std::string& path, const std::function<void(bool)>& callback) {
    auto entry = _caches.find(path);
    if (entry != _caches.end()) {
        if (callback) entry->second.addPendingLoad(callback);
        return &entry->second;
    }
    entry = _caches.emplace(std::piecewise_construct, std::forward_as_tuple(path), std::forward_as_tuple()).first;
    AudioCache& cache = entry->second;
    FileUtils* files = FileUtils::getInstance();
    cache._fullPath = files ? files->fullPathForFilename(path) : path;
    // Queued before the read task can start: the first load of a file is
    // always answered from the main thread's queue, never inside preload.
    if (callback) cache.addPendingLoad(callback);
    AudioEngine::queueTask(cache.makeReadTask());
    return &cache;
}

void AudioEngineImpl::_play2d(AudioCache* cache, int audioId) {
    if (!cache->isDestroyed() && cache->getState() == AudioCache::State::READY) {
        // Held through the whole start, so that releasePlayer on the main thread cannot erase and
        // delete the player in the middle of it. The id may already be gone if the sound was
        // stopped while loading. A player whose start fails has marked itself for removal.
        std::lock_guard<std::mutex> lock(_playersMutex);
        auto entry = _players.find(audioId);
        if (entry != _players.end() && entry->second->play2d()) {
            if (std::shared_ptr<Scheduler> scheduler = _scheduler.lock()) {
                // Queued rather than called, because this may be a pool thread and the instance
                // records belong to the main thread.
                scheduler->performFunctionInMainThread([audioId] { AudioEngine::markPlaying(audioId); });
            }
        }
        return;
    }
    audioDebugLog("D/AudioEngine-Win32 (284): AudioEngineImpl::_play2d, cache was destroyed or not ready!");
    std::lock_guard<std::mutex> lock(_playersMutex);
    auto entry = _players.find(audioId);
    // Only marked here; the next update deletes the player and frees its source on the main
    // thread.
    if (entry != _players.end()) entry->second->_removeRequested = true;
}

void AudioEngineImpl::releasePlayer(std::map<int, AudioPlayer*>::iterator entry) {
    AudioPlayer* player = entry->second;
    {
        // The lock covers just the erase. Deleting the player runs destroy(), which can wait for a
        // load or a refill thread, and _play2d on another thread may need the mutex meanwhile.
        std::lock_guard<std::mutex> lock(_playersMutex);
        _players.erase(entry);
    }
    const ALuint source = player->_alSource;
    delete player;
    // The source is offered again only after destroy() has stopped it and detached its buffer.
    _sourceBusy[source] = false;
}

void AudioEngineImpl::update(float) {
    struct Finished {
        int audioId;
        AudioPlayer::FinishCallback callback;
        std::string filePath;
    };
    std::vector<Finished> finished;
    for (auto entry = _players.begin(); entry != _players.end();) {
        const int audioId = entry->first;
        AudioPlayer* player = entry->second;
        ALint state = 0;
        alGetSourcei(player->_alSource, AL_SOURCE_STATE, &state);
        // Taken before releasePlayer erases the entry; erasing from a std::map invalidates only
        // the iterator to the erased element.
        auto next = std::next(entry);
        // Stopped and failed players end here, without a finish callback.
        if (player->_removeRequested) {
            AudioEngine::removeInstance(audioId);
            releasePlayer(entry);
        } else if (player->_ready && state == AL_STOPPED && player->isFullyQueued()) {
            Finished done{audioId, std::move(player->_finishCallback), std::string()};
            // Read before removeInstance, after which the path lookup would give an empty string.
            if (done.callback) done.filePath = AudioEngine::getInstanceFilePath(audioId);
            AudioEngine::removeInstance(audioId);
            releasePlayer(entry);
            if (done.callback) finished.push_back(std::move(done));
        }
        entry = next;
    }
    // Settled before the callbacks run, so a callback that plays a new sound finds the idle flag
    // set and schedules the timer again.
    if (_players.empty()) {
        _updateIdle = true;
        if (std::shared_ptr<Scheduler> scheduler = _scheduler.lock()) scheduler->unschedule(kUpdateKey, this);
    }
    // Script code runs last, when the walk is over and the maps are
    // consistent again; it may stop, play or uncache anything, even end the
    // audio engine (this back end), so nothing of it is touched afterwards.
    for (const Finished& done : finished) done.callback(done.audioId, done.filePath);
}

AudioPlayer* AudioEngineImpl::findPlayer(int audioId) const {
    auto entry = _players.find(audioId);
    return entry == _players.end() ? nullptr : entry->second;
}

bool AudioEngineImpl::applyToSource(int audioId, void (*operation)(ALuint), const char* message,
                                    const char* function) {
    AudioPlayer* player = findPlayer(audioId);
    if (!player) return false;
    operation(player->_alSource);
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return true;
    audioDebugLog(message, function, audioId, unsigned(error));
    return false;
}

bool AudioEngineImpl::pause(int audioId) {
    return applyToSource(audioId, alSourcePause, "E/AudioEngine-Win32 (350): %s: audio id = %d, error = %x\n",
                         "korrin::AudioEngineImpl::pause");
}

// alSourcePlay continues a paused source where it stood but restarts one that is already playing,
// so this is meant for paused ids only.
bool AudioEngineImpl::resume(int audioId) {
    return applyToSource(audioId, alSourcePlay, "E/AudioEngine-Win32 (367): %s: audio id = %d, error = %x\n",
                         "korrin::AudioEngineImpl::resume");
}

void AudioEngineImpl::stop(int audioId) {
    AudioPlayer* player = findPlayer(audioId);
    if (!player) return;
    player->destroy();
    // Removes the player now instead of at the next tick. The same walk also collects other sounds
    // that have just finished, so their finish callbacks can run inside this call.
    update(0.0f);
}

void AudioEngineImpl::stopAll() {
    for (auto& entry : _players) entry.second->destroy();
    update(0.0f);
}

void AudioEngineImpl::setVolume(int audioId, float volume) {
    AudioPlayer* player = findPlayer(audioId);
    if (!player) return;
    // Stored even before the start, because the player applies _volume to the source when it
    // begins.
    player->_volume = volume;
    if (player->_ready) {
        alSourcef(player->_alSource, AL_GAIN, volume);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            audioDebugLog("E/AudioEngine-Win32 (306): %s: audio id = %d, error = %x",
                          "korrin::AudioEngineImpl::setVolume", audioId, unsigned(error));
        }
    }
}

void AudioEngineImpl::setLoop(int audioId, bool loop) {
    AudioPlayer* player = findPlayer(audioId);
    if (!player) return;
    if (!player->_ready) {
        player->_loop = loop;
        return;
    }
    // A stream loops by having its refill thread seek back to the first frame; AL_LOOPING would
    // only repeat the few buffers in the queue.
    if (player->_streaming) {
        player->setLoop(loop);
        return;
    }
    alSourcei(player->_alSource, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioDebugLog("E/AudioEngine-Win32 (330): %s: audio id = %d, error = %x", "korrin::AudioEngineImpl::setLoop",
                      audioId, unsigned(error));
    }
}

bool AudioEngineImpl::setCurrentTime(int audioId, float seconds) {
    AudioPlayer* player = findPlayer(audioId);
    if (!player || !player->_ready) return false;
    if (player->_streaming) return player->setTime(seconds);
    const AudioCache* cache = player->_cache;
    // While a file is only partly read, a target beyond the frames read so far is refused. At
    // 44100 Hz with 88200 of 441000 frames read, 3 s needs frame 132300 and fails, while 1.5 s
    // needs frame 66150 and passes.
    if (cache->_framesRead != cache->_totalFrames && float(cache->_sampleRate) * seconds > float(cache->_framesRead)) {
        audioDebugLog("E/AudioEngine-Win32 (472): %s: audio id = %d", "korrin::AudioEngineImpl::setCurrentTime", audioId);
        return false;
    }
    alSourcef(player->_alSource, AL_SEC_OFFSET, seconds);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioDebugLog("E/AudioEngine-Win32 (480): %s: audio id = %d, error = %x",
                      "korrin::AudioEngineImpl::setCurrentTime", audioId, unsigned(error));
    }
    return true;
}

float AudioEngineImpl::getCurrentTime(int audioId) {
    AudioPlayer* player = findPlayer(audioId);
    if (!player || !player->_ready) return 0.0f;
    // For a stream AL_SEC_OFFSET counts from the head of the buffer queue, not from the start of
    // the file, so the refill thread's own clock is used.
    if (player->_streaming) return player->_currentTime;
    float seconds = 0.0f;
    alGetSourcef(player->_alSource, AL_SEC_OFFSET, &seconds);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        audioDebugLog("E/AudioEngine-Win32 (444): %s, audio id:%d,error code:%x",
                      "korrin::AudioEngineImpl::getCurrentTime", audioId, unsigned(error));
        return 0.0f;
    }
    return seconds;
}

float AudioEngineImpl::getDuration(int audioId) {
    AudioPlayer* player = findPlayer(audioId);
    if (!player || !player->_ready) return AudioEngine::TIME_UNKNOWN;
    return player->_cache->_duration;
}

float AudioEngineImpl::getDurationFromFile(const std::string& path) {
    auto entry = _caches.find(path);
    if (entry != _caches.end()) return entry->second._duration;
    // The first request for an unknown path only starts the load and answers TIME_UNKNOWN; a later
    // call reads the duration from the cache.
    preload(path, nullptr);
    return AudioEngine::TIME_UNKNOWN;
}

void AudioEngineImpl::setFinishCallback(int audioId, const AudioPlayer::FinishCallback& callback) {
    if (AudioPlayer* player = findPlayer(audioId)) player->_finishCallback = callback;
}

// Destroys the cache in place. Players point straight at it, so those of this path must be stopped
// first.
void AudioEngineImpl::uncache(const std::string& path) { _caches.erase(path); }

void AudioEngineImpl::uncacheAll() { _caches.clear(); }

}  // namespace korrin
