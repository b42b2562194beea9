/*
 * Plays sounds by id on top of a back end and keeps the books about them. play2d checks the
 * limits, lets the back end start the sound and files the id in _instances, _pathInstances and the
 * profile's record, if there is one; removal has to take it out of all of them. Control calls look
 * the id up first, so an unknown one does not reach the back end. lazyInit creates the back end
 * and the pool on first use, and end() tears both down, after which a later call can build them
 * again.
 */
#include "audio/AudioEngine.h"

#include <algorithm>

#include "audio/AudioEngineImpl.h"
#include "base/FileUtils.h"
#include "base/StringUtils.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "platform/Log.h"

namespace korrin {

// Set by lazyInit and cleared by end(), which empties _instances first. An instance in the map
// thus means that a back end exists, and the methods that have found one use _backend untested.
AudioEngineImpl* AudioEngine::_backend = nullptr;
AudioEngine::AudioEngineThreadPool* AudioEngine::_taskPool = nullptr;
AudioEngine::ProfileRecord* AudioEngine::_defaultProfile = nullptr;
uint32_t AudioEngine::_pauseListenerId = 0;
uint32_t AudioEngine::_resumeListenerId = 0;
// Each instance's filePath points at a key of this map. Rehashing moves no key, but erasing an
// entry invalidates the pointer, so its instances have to go at the same time.
std::unordered_map<std::string, std::list<int>> AudioEngine::_pathInstances;
// Records keep their address while the map grows, so instances can hold pointers to them. A record
// outlives its sounds, which is why their ids are removed from it by hand.
std::unordered_map<std::string, AudioEngine::ProfileRecord> AudioEngine::_profileRecords;
std::map<int, AudioEngine::AudioInstance> AudioEngine::_instances;
std::vector<int> AudioEngine::_pausedByLifecycle;
int AudioEngine::_maxInstances = AudioEngine::kMaxInstanceLimit;
bool AudioEngine::_enabled = true;

namespace {

constexpr int kTaskPoolThreads = 4;
constexpr double kTimeEpsilon = 0.0001;

bool fileExists(const std::string& path) {
    FileUtils* files = FileUtils::getInstance();
    return files && files->isFileExist(path);
}

}  // namespace

// Thread pool -----------------------------------------------------------------

AudioEngine::AudioEngineThreadPool::AudioEngineThreadPool(int threads) {
    for (int i = 0; i < threads; ++i) _workers.emplace_back(&AudioEngineThreadPool::workerLoop, this);
}

AudioEngine::AudioEngineThreadPool::~AudioEngineThreadPool() {
    {
        // The lock keeps _stop from changing between a worker's test and its wait, where the
        // wake-up would be lost.
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    for (std::thread& worker : _workers) worker.join();
    // Whatever is still queued is dropped here, unrun.
}

void AudioEngine::AudioEngineThreadPool::enqueue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _tasks.push(std::move(task));
    }
    _wake.notify_all();
}

void AudioEngine::AudioEngineThreadPool::workerLoop() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        // Tested before the queue, so stopping wins over tasks that are still waiting.
        if (_stop) return;
        if (!_tasks.empty()) {
            std::function<void()> task = std::move(_tasks.front());
            _tasks.pop();
            // Running unlocked lets the other workers take tasks, and lets a task queue another
            // one without deadlock.
            lock.unlock();
            task();
            task = nullptr;  // its captures go on this thread, outside the lock
            lock.lock();
            continue;
        }
        _wake.wait(lock);
    }
}

// Life cycle --------------------------------------------------------------------

bool AudioEngine::lazyInit() {
    if (!_backend) {
        _backend = new (std::nothrow) AudioEngineImpl();
        if (!_backend) return false;
        // A failed init leaves _backend null, so the next call tries again.
        if (!_backend->init()) {
            delete _backend;
            _backend = nullptr;
            return false;
        }
        _pauseListenerId = EventDispatcher::addCustomEventListener("event_on_pause", [](const CustomEvent&) { onPause(); });
        _resumeListenerId =
            EventDispatcher::addCustomEventListener("event_on_resume", [](const CustomEvent&) { onResume(); });
    }
    if (!_taskPool) _taskPool = new AudioEngineThreadPool(kTaskPoolThreads);
    return true;
}

void AudioEngine::end() {
    stopAll();
    // Joining the workers first means that no pool task runs while the back end goes. Read tasks
    // dropped here still mark their caches, so those caches have to be alive at this point.
    delete _taskPool;
    _taskPool = nullptr;
    delete _backend;
    _backend = nullptr;
    delete _defaultProfile;
    _defaultProfile = nullptr;
    _pausedByLifecycle.clear();
    if (_pauseListenerId != 0) {
        EventDispatcher::removeCustomEventListener("event_on_pause", _pauseListenerId);
        _pauseListenerId = 0;
    }
    if (_resumeListenerId != 0) {
        EventDispatcher::removeCustomEventListener("event_on_resume", _resumeListenerId);
        _resumeListenerId = 0;
    }
}

void AudioEngine::onPause() {
    for (auto& [audioId, instance] : _instances) {
        // The state stays PLAYING, so the list alone tells which sounds to bring back, and sounds
        // the caller had paused before are not in it.
        if (instance.state != AudioState::PLAYING) continue;
        _backend->pause(audioId);
        _pausedByLifecycle.push_back(audioId);
    }
}

void AudioEngine::onResume() {
    for (int audioId : _pausedByLifecycle) {
        if (_backend) _backend->resume(audioId);
    }
    _pausedByLifecycle.clear();
}

// Playing ----------------------------------------------------------------------

int AudioEngine::play2d(const std::string& path, bool loop, float volume, const AudioProfile* profile) {
    if (!_enabled || !lazyInit() || !fileExists(path)) return INVALID_AUDIO_ID;

    // Null until getDefaultProfile has been called; a play without a profile then has only the
    // global limit.
    ProfileRecord* record = _defaultProfile;
    if (profile && (!_defaultProfile || profile != &_defaultProfile->profile)) {
        // Records are shared by name: the newest settings replace the old ones, while the ids and
        // the last play time stay.
        record = &_profileRecords[profile->name];
        record->profile = *profile;
    }
    if (_instances.size() >= size_t(_maxInstances)) {
        log("Fail to play %s cause by limited max instance of AudioEngine", path.c_str());
        return INVALID_AUDIO_ID;
    }
    if (record) {
        // A maximum of 0 means no limit. With a maximum of 2 and two ids on record, a third play
        // is refused.
        if (record->profile.maxInstances != 0 && record->audioIds.size() >= record->profile.maxInstances) {
            log("Fail to play %s cause by limited max instance of AudioProfile", path.c_str());
            return INVALID_AUDIO_ID;
        }
        if (record->profile.minDelay > kTimeEpsilon) {
            const double now = utils::gettime();
            // With a minimum delay of 0.5 and a last play at 10.0, a play at 10.3 is refused
            // because 0.3 is within the delay, while one at 10.6 passes. A last play time near
            // zero skips the test.
            if (record->lastPlayTime > kTimeEpsilon && now - record->lastPlayTime <= record->profile.minDelay) {
                log("Fail to play %s cause by limited minimum delay", path.c_str());
                return INVALID_AUDIO_ID;
            }
        }
    }
    volume = volume < 0.0f ? 0.0f : std::min(volume, 1.0f);

    const int audioId = _backend->play2d(path, loop, volume);
    if (audioId == INVALID_AUDIO_ID) return INVALID_AUDIO_ID;

    auto pathEntry = _pathInstances.try_emplace(path).first;
    pathEntry->second.push_back(audioId);
    AudioInstance& instance = _instances[audioId];
    instance = AudioInstance();
    instance.filePath = &pathEntry->first;
    instance.volume = volume;
    instance.loop = loop;
    instance.profileRecord = record;
    if (record) {
        // Only a play that started moves the time, so refused attempts do not lengthen the delay.
        record->lastPlayTime = utils::gettime();
        record->audioIds.push_back(audioId);
    }
    return audioId;
}

void AudioEngine::preload(const std::string& path, std::function<void(bool)> callback) {
    if (!_enabled) {
        // The early exits answer before preload returns, so a caller must be ready for its
        // callback at once.
        if (callback) callback(false);
        return;
    }
    // Without a back end there is nothing that could ever answer: say so now.
    if (!lazyInit()) {
        if (callback) callback(false);
        return;
    }
    if (!fileExists(path)) {
        if (callback) callback(false);
        return;
    }
    _backend->preload(path, callback);
}

void AudioEngine::removeInstance(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end()) return;
    AudioInstance& instance = entry->second;
    if (instance.profileRecord) instance.profileRecord->audioIds.remove(audioId);
    // filePath has to be read before the erase below destroys the instance. The path entry stays
    // even with an empty list, and the next play of the path uses it again.
    if (instance.filePath) {
        auto pathEntry = _pathInstances.find(*instance.filePath);
        if (pathEntry != _pathInstances.end()) pathEntry->second.remove(audioId);
    }
    _instances.erase(entry);
}

std::string AudioEngine::getInstanceFilePath(int audioId) {
    auto entry = _instances.find(audioId);
    return entry != _instances.end() && entry->second.filePath ? *entry->second.filePath : std::string();
}

void AudioEngine::markPlaying(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry != _instances.end()) entry->second.state = AudioState::PLAYING;
}

void AudioEngine::queueTask(std::function<void()> task) {
    // A task refused here is destroyed unrun, just like one the pool drops.
    if (!lazyInit() || !_taskPool) return;
    _taskPool->enqueue(std::move(task));
}

// Control by id ------------------------------------------------------------------

// pause / resume of one instance: only from state `from`; the state changes
// whatever the back end answered.
void AudioEngine::changePlayState(int audioId, AudioInstance& instance, AudioState from, AudioState to) {
    // A sound that is still PENDING matches neither state, so pausing or resuming it does nothing.
    if (instance.state != from) return;
    if (to == AudioState::PAUSED) {
        _backend->pause(audioId);
    } else {
        _backend->resume(audioId);
    }
    instance.state = to;
}

void AudioEngine::pause(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry != _instances.end()) changePlayState(audioId, entry->second, AudioState::PLAYING, AudioState::PAUSED);
}

void AudioEngine::pauseAll() {
    for (auto& [audioId, instance] : _instances) changePlayState(audioId, instance, AudioState::PLAYING, AudioState::PAUSED);
}

void AudioEngine::resume(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry != _instances.end()) changePlayState(audioId, entry->second, AudioState::PAUSED, AudioState::PLAYING);
}

void AudioEngine::resumeAll() {
    for (auto& [audioId, instance] : _instances) changePlayState(audioId, instance, AudioState::PAUSED, AudioState::PLAYING);
}

void AudioEngine::stop(int audioId) {
    if (_instances.find(audioId) == _instances.end()) return;
    _backend->stop(audioId);
    removeInstance(audioId);
}

void AudioEngine::stopAll() {
    if (!_backend) return;
    _backend->stopAll();
    for (auto& [audioId, instance] : _instances) {
        // Left in the record, these ids would go on counting against maxInstances.
        if (instance.profileRecord) instance.profileRecord->audioIds.remove(audioId);
    }
    // From here the filePath pointers of the instances no longer lead to a key, so nothing may
    // read them before the next line clears the map.
    _pathInstances.clear();
    _instances.clear();
}

void AudioEngine::setLoop(int audioId, bool loop) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end() || entry->second.loop == loop) return;
    _backend->setLoop(audioId, loop);
    entry->second.loop = loop;
}

bool AudioEngine::isLoop(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end()) {
        log("AudioEngine::isLoop-->The audio instance %d is non-existent", audioId);
        return false;
    }
    return entry->second.loop;
}

void AudioEngine::setVolume(int audioId, float volume) {
    volume = volume < 0.0f ? 0.0f : std::min(volume, 1.0f);
    auto entry = _instances.find(audioId);
    if (entry == _instances.end() || entry->second.volume == volume) return;
    _backend->setVolume(audioId, volume);
    entry->second.volume = volume;
}

float AudioEngine::getVolume(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end()) {
        log("AudioEngine::getVolume-->The audio instance %d is non-existent", audioId);
        return 0.0f;
    }
    return entry->second.volume;
}

bool AudioEngine::setCurrentTime(int audioId, float seconds) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end() || entry->second.state == AudioState::PENDING) return false;
    return _backend->setCurrentTime(audioId, seconds);
}

float AudioEngine::getCurrentTime(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end() || entry->second.state == AudioState::PENDING) return 0.0f;
    return _backend->getCurrentTime(audioId);
}

float AudioEngine::getDuration(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end() || entry->second.state == AudioState::PENDING) return TIME_UNKNOWN;
    // The back end is asked until it knows the duration; the answer is then kept.
    if (entry->second.duration == TIME_UNKNOWN) entry->second.duration = _backend->getDuration(audioId);
    return entry->second.duration;
}

float AudioEngine::getDurationFromFile(const std::string& path) {
    lazyInit();
    return _backend ? _backend->getDurationFromFile(path) : TIME_UNKNOWN;
}

AudioEngine::AudioState AudioEngine::getState(int audioId) {
    auto entry = _instances.find(audioId);
    // A stopped sound has no entry any more, so it reports ERROR too.
    return entry == _instances.end() ? AudioState::ERROR : entry->second.state;
}

void AudioEngine::setFinishCallback(int audioId, const std::function<void(int, const std::string&)>& callback) {
    if (_instances.find(audioId) == _instances.end()) return;
    _backend->setFinishCallback(audioId, callback);
}

// Limits, caches, profiles ------------------------------------------------------

int AudioEngine::getMaxAudioInstance() { return _maxInstances; }

bool AudioEngine::setMaxAudioInstance(int maxInstances) {
    if (maxInstances < 1 || maxInstances > kMaxInstanceLimit) return false;
    // Running sounds are not stopped. With ten instances and a new limit of 4, play2d refuses
    // until three are left.
    _maxInstances = maxInstances;
    return true;
}

void AudioEngine::uncache(const std::string& path) {
    auto pathEntry = _pathInstances.find(path);
    if (pathEntry != _pathInstances.end()) {
        // A copy, because a removal during the stop would change the list being walked. For the
        // same reason the instance is looked up only after the stop.
        const std::list<int> audioIds = pathEntry->second;
        for (int audioId : audioIds) {
            if (_backend) _backend->stop(audioId);
            auto entry = _instances.find(audioId);
            if (entry == _instances.end()) continue;
            if (entry->second.profileRecord) entry->second.profileRecord->audioIds.remove(audioId);
            _instances.erase(entry);
        }
        _pathInstances.erase(path);
    }
    // Comes after the stops, so the path has no instance left when its cache is dropped. It also
    // runs for a path that was preloaded but not played.
    if (_backend) _backend->uncache(path);
}

void AudioEngine::uncacheAll() {
    if (!_backend) return;
    stopAll();
    _backend->uncacheAll();
}

AudioProfile* AudioEngine::getProfile(int audioId) {
    auto entry = _instances.find(audioId);
    if (entry == _instances.end() || !entry->second.profileRecord) return nullptr;
    return &entry->second.profileRecord->profile;
}

AudioProfile* AudioEngine::getProfile(const std::string& profileName) {
    auto entry = _profileRecords.find(profileName);
    return entry == _profileRecords.end() ? nullptr : &entry->second.profile;
}

AudioProfile* AudioEngine::getDefaultProfile() {
    // From this point plays without a profile obey this record. end() deletes it, and the returned
    // pointer must not be used after that.
    if (!_defaultProfile) _defaultProfile = new ProfileRecord();
    return &_defaultProfile->profile;
}

// Counts pending and paused sounds as well.
int AudioEngine::getPlayingAudioCount() { return int(_instances.size()); }

void AudioEngine::setEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // Enabling again brings none of the stopped sounds back.
    if (!enabled) stopAll();
}

bool AudioEngine::isEnabled() { return _enabled; }

}  // namespace korrin
