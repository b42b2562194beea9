/*
 * Plays an armature's animations and keeps the list of states that do so. The play, fade and seek
 * calls fill one shared config; playConfig then resolves its defaults, fades out older states by
 * the config's mode and inserts a new state by layer. advanceTime moves the states on and pools
 * those whose fade-out ended on an earlier advance. While one state plays alone it may use the
 * frame cache, and _animationDirty tells when bones and slots must be pointed at another
 * animation's cache. init has to come before advancing.
 */
#include "korrin/editor-support/dragonbones-runtime/Animation.h"

#include <cmath>

#include "korrin/editor-support/dragonbones-runtime/AnimationConfig.h"
#include "korrin/editor-support/dragonbones-runtime/AnimationState.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "platform/Log.h"

namespace dragonBones {

// The states and the config are borrowed from the object pool, so they go back before the pointers
// to them are cleared. Clearing _armature lets init bind the object again after its next borrow.
void Animation::resetForPool() {
    for (AnimationState* state : _animationStates) state->returnToPool();
    if (_animationConfig) _animationConfig->returnToPool();
    timeScale = 1.0f;
    _animationDirty = false;
    _animationNames.clear();
    _animationStates.clear();
    _animations.clear();
    _armature = nullptr;
    _lastAnimationState = nullptr;
    _animationConfig = nullptr;
}

void Animation::init(Armature* armature) {
    // Binds once: a second call is ignored until the object has been through the pool.
    if (_armature) return;
    _armature = armature;
    const ArmatureData* data = armature->getArmatureData();
    _animationNames = data->animationNames;
    _animations = data->animations;
}

void Animation::setAnimations(const std::map<std::string, AnimationData*>& value) {
    // Handing back the map that getAnimations returned would clear the source before it is read.
    if (&value == &_animations) return;
    _animationNames.clear();
    _animations.clear();
    for (const auto& entry : value) {
        _animationNames.push_back(entry.first);
        _animations[entry.first] = entry.second;
        if (_armature) _armature->_useData(dataSetOf(entry.second));
    }
}

AnimationConfig* Animation::getAnimationConfig() const {
    if (!_animationConfig) _animationConfig = BaseObject::borrowObject<AnimationConfig>();
    return _animationConfig;
}

// Wipes what the previous call left. There is one config per animation, so a reference from here
// holds its values just until the next play, fade or seek call.
AnimationConfig& Animation::freshConfig() const {
    AnimationConfig* config = getAnimationConfig();
    config->clear();
    return *config;
}

// Works the length out in double from whole frames: 30 frames at 24 per second give 1.25 s. The
// stored duration serves when there is no parent or no positive frame rate.
double exactDuration(const AnimationData& data) {
    const double frameRate = data.parent ? data.parent->frameRate : 0.0;
    return frameRate > 0.0 ? data.frameCount / frameRate : data.duration;
}

AnimationData* Animation::animationData(const std::string& animationName) const {
    auto it = _animations.find(animationName);
    return it != _animations.end() ? it->second : nullptr;
}

void Animation::advanceTime(float passedTime) {
    // A negative step counts by its size; playing backward comes from a state's own negative
    // timeScale.
    if (passedTime < 0.0f) passedTime = -passedTime;
    if (_armature->inheritAnimation && _armature->getParent()) {
        // A child armature runs on its parent's animation clock.
        passedTime *= _armature->getParent()->getArmature()->getAnimation()->timeScale;
    }
    if (timeScale != 1.0f) passedTime *= timeScale;

    // Frames are cached only while one state plays: with none or several,
    // bones and slots pose anew. A lone state keeps the frame of its last
    // cached update while it fades, so the armature shows that frame's pose.
    const std::size_t count = _animationStates.size();
    const bool cacheable = count == 1;
    // States may be pooled on the way; survivors keep their order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        AnimationState* state = _animationStates[i];
        // Both above 0 means an earlier advance completed the fade-out, so the state has had its
        // last update at fade progress 0. Testing before the state advances keeps it from raising
        // its fade-out events again.
        if (state->_fadeState > 0 && state->_subFadeState > 0) {
            if (_lastAnimationState == state) _lastAnimationState = nullptr;
            state->returnToPool();
            // The state left over may be of another animation, so bones and slots must be pointed
            // at its cache first.
            _animationDirty = true;
            continue;
        }
        _animationStates[kept++] = state;
        state->advanceTime(passedTime, cacheable ? cacheRateFor(*state) : 0.0f);
    }
    // advanceTime of a state never adds states (actions wait on the
    // armature), so the tail is only what was pooled.
    _animationStates.resize(kept);
    if (!_lastAnimationState && !_animationStates.empty()) _lastAnimationState = _animationStates.back();
    // No single cached frame describes what the armature shows now, so the next cached state must
    // pose before it may skip.
    if (count != 1) _armature->_cacheFrameIndex = -1;
}

float Animation::cacheRateFor(const AnimationState& state) {
    AnimationData* data = state.getAnimationData();
    // An animation of another armature's data (setAnimations) is not cached:
    // its cache entries point into that data's poses.
    const float rate = data->parent == _armature->_armatureData ? data->cacheFrameRate : 0.0f;
    // Returns with _animationDirty still set, so the cache pointers are refreshed once a cached
    // animation plays alone.
    if (rate <= 0.0f) {
        _armature->_cacheFrameIndex = -1;
        return 0.0f;
    }
    if (_animationDirty) {
        // The bones and slots store and find their poses in this animation's cache.
        _animationDirty = false;
        for (Bone* bone : _armature->getBones()) bone->_cachedFrameIndices = data->getBoneCachedFrameIndices(bone->getName());
        for (Slot* slot : _armature->getSlots()) slot->_cachedFrameIndices = data->getSlotCachedFrameIndices(slot->getName());
    }
    return rate;
}

// Drops the states at once, without fades or events; the animations, the armature and timeScale
// stay.
void Animation::reset() {
    for (AnimationState* state : _animationStates) state->returnToPool();
    _animationDirty = false;
    _animationStates.clear();
    _lastAnimationState = nullptr;
}

void Animation::stop(const std::string& animationName) {
    if (!animationName.empty()) {
        // getState gives one match, so another state of the same name that is still fading runs
        // on.
        if (AnimationState* state = getState(animationName)) state->stop();
        return;
    }
    for (AnimationState* state : _animationStates) state->stop();
}

// Has to run before the new state is in the list, or that state could match its own config and
// fade itself out.
void Animation::fadeOutStates(const AnimationConfig& config) {
    for (AnimationState* state : _animationStates) {
        bool fades = false;
        switch (config.fadeOutMode) {
            case AnimationFadeOutMode::SameLayer: fades = state->layer == config.layer; break;
            case AnimationFadeOutMode::SameGroup: fades = state->group == config.group; break;
            case AnimationFadeOutMode::SameLayerAndGroup:
                fades = state->layer == config.layer && state->group == config.group;
                break;
            case AnimationFadeOutMode::All: fades = true; break;
            case AnimationFadeOutMode::None:
            case AnimationFadeOutMode::Single: break;
        }
        if (fades) state->fadeOut(config.fadeOutTime, config.pauseFadeOut);
    }
}

// Turns a config into a running state, or returns null when the animation is unknown or detached.
// Defaults are resolved in the caller's own config, so playing it a second time starts from the
// resolved values.
AnimationState* Animation::playConfig(AnimationConfig* animationConfig) {
    if (!animationConfig || !_armature) return nullptr;
    AnimationConfig& config = *animationConfig;
    AnimationData* data = animationData(config.animation);
    if (!data) return nullptr;
    if (!data->isAttached()) {
        korrin::log("DragonBones: animation %s is no longer in its armature data", data->name.c_str());
        return nullptr;
    }

    if (config.fadeOutMode == AnimationFadeOutMode::Single) {
        // A state already on this data is handed back as it is, whatever its name, layer or group,
        // and _lastAnimationState does not move to it.
        for (AnimationState* state : _animationStates) {
            if (state->getAnimationData() == data) return state;
        }
    }
    // The first state has nothing to blend from and shows at once. This must be settled before the
    // next default, as fadeOutTime falls back on the resolved fade-in time.
    if (_animationStates.empty()) config.fadeInTime = 0.0f;
    else if (config.fadeInTime < 0.0f) config.fadeInTime = data->fadeInTime;
    if (config.fadeOutTime < 0.0f) config.fadeOutTime = config.fadeInTime;
    if (config.timeScale <= -100.0f) config.timeScale = 1.0f / data->scale;

    if (data->frameCount > 1) {
        // On the data's exact length, as the official runtime does.
        const double duration = exactDuration(*data);
        if (config.position < 0.0) {
            config.position = std::fmod(config.position, duration);
            config.position = duration - config.position;
        } else if (config.position == duration) {
            // The exact end would wrap to the start of the next play, since 2.0 modulo 2.0 is 0; a
            // hair less shows the last frame.
            config.position -= 0.000001;
        } else if (config.position > duration) {
            config.position = std::fmod(config.position, duration);
        }
        // A part may not run past the end: from 1.5 s of a 2 s animation, a length of 1 s is cut
        // to 0.5 s.
        if (config.duration > 0.0f && config.position + config.duration > duration)
            config.duration = static_cast<float>(duration - config.position);
        if (config.playTimes < 0) config.playTimes = static_cast<int>(data->playTimes);
    } else {
        config.playTimes = 1;
        config.position = 0.0;
        if (config.duration > 0.0f) config.duration = 0.0f;
    }
    // AnimationState::init takes a negative duration as the whole animation and any other as a
    // part, so 0 is turned into the whole.
    if (config.duration == 0.0f) config.duration = -1.0f;

    fadeOutStates(config);

    AnimationState* state = BaseObject::borrowObject<AnimationState>();
    state->init(_armature, data, &config);
    _animationDirty = true;
    _armature->_cacheFrameIndex = -1;

    // Higher layers first; a new state goes after the states of its own layer.
    auto at = _animationStates.begin();
    while (at != _animationStates.end() && (*at)->layer >= state->layer) ++at;
    // An insert may move the storage, so the children below are placed by the iterator it returns.
    at = _animationStates.insert(at, state);

    // The animations its animation timelines drive: stopped states right
    // after it, on its layer, fading with it.
    for (const auto& entry : data->animationTimelines) {
        AnimationData* childData = animationData(entry.first);
        if (!childData || !childData->isAttached() || entry.second.empty()) continue;
        AnimationConfig* childConfig = BaseObject::borrowObject<AnimationConfig>();
        childConfig->animation = entry.first;
        childConfig->layer = state->layer;
        childConfig->playTimes = 1;
        childConfig->timeScale = 1.0f;
        childConfig->fadeInTime = config.fadeInTime;
        childConfig->resetToPose = false;
        childConfig->autoFadeOutTime = -1.0f;
        childConfig->displayControl = config.displayControl;
        childConfig->actionEnabled = config.actionEnabled;
        AnimationState* child = BaseObject::borrowObject<AnimationState>();
        child->init(_armature, childData, childConfig);
        childConfig->returnToPool();
        // A child does not run by its own clock: its play-head bits are now 0 and reach 1 after
        // the fade-in, short of the 3 that lets time pass. The parent's timeline seeks it instead.
        child->stop();
        state->_addChildState(child, entry.second.front());
        at = _animationStates.insert(at + 1, child);
    }

    // Child armatures that follow their parent play an animation of the same name.
    for (Slot* slot : _armature->getSlots()) {
        Armature* child = slot->getChildArmature();
        // A child already playing the name is not restarted. fadeIn fills the child animation's
        // own config, so the one in use here survives the call.
        if (child && child->inheritAnimation && child->getAnimation()->hasAnimation(config.animation) &&
            !child->getAnimation()->getState(config.animation)) {
            child->getAnimation()->fadeIn(config.animation);
        }
    }

    // Without a fade the new pose shows at once.
    if (!_armature->_lockUpdate && config.fadeInTime <= 0.0f) _armature->advanceTime(0.0f);
    _lastAnimationState = state;
    return state;
}

// An empty name resumes a last state that was stopped midway, replays one that is still playing or
// complete, or falls back on the data's default animation. The result is the last state rather
// than playConfig's, so an unknown name gives back the state that was last before.
AnimationState* Animation::play(const std::string& animationName, int playTimes) {
    AnimationConfig& config = freshConfig();
    config.resetToPose = true;
    config.playTimes = playTimes;
    config.fadeInTime = 0.0f;
    config.animation = animationName;
    if (!animationName.empty()) {
        playConfig(&config);
    } else if (!_lastAnimationState) {
        if (const AnimationData* defaultAnimation = _armature->getArmatureData()->defaultAnimation) {
            config.animation = defaultAnimation->name;
            playConfig(&config);
        }
    } else if (!_lastAnimationState->isPlaying() && !_lastAnimationState->isCompleted()) {
        _lastAnimationState->play();
    } else {
        config.animation = _lastAnimationState->name;
        playConfig(&config);
    }
    return _lastAnimationState;
}

AnimationState* Animation::fadeIn(const std::string& animationName, float fadeInTime, int playTimes, int layer,
                                  const std::string& group, AnimationFadeOutMode fadeOutMode) {
    AnimationConfig& config = freshConfig();
    config.fadeOutMode = fadeOutMode;
    config.playTimes = playTimes;
    config.layer = layer;
    config.fadeInTime = fadeInTime;
    config.animation = animationName;
    config.group = group;
    return playConfig(&config);
}

AnimationState* Animation::gotoAndPlayByTime(const std::string& animationName, float time, int playTimes) {
    AnimationConfig& config = freshConfig();
    config.resetToPose = true;
    config.playTimes = playTimes;
    config.position = time;
    config.fadeInTime = 0.0f;
    config.animation = animationName;
    return playConfig(&config);
}

AnimationState* Animation::gotoAndPlayByFrame(const std::string& animationName, unsigned frame, int playTimes) {
    AnimationConfig& config = freshConfig();
    config.resetToPose = true;
    config.playTimes = playTimes;
    config.fadeInTime = 0.0f;
    config.animation = animationName;
    // Frame 12 of 48 at 24 per second is 2.0 * 12 / 48 = 0.5 s. An unknown name is left for
    // playConfig to refuse.
    if (const AnimationData* data = animationData(animationName))
        config.position = data->frameCount > 0 ? exactDuration(*data) * frame / data->frameCount : 0.0;
    return playConfig(&config);
}

AnimationState* Animation::gotoAndPlayByProgress(const std::string& animationName, float progress, int playTimes) {
    AnimationConfig& config = freshConfig();
    config.resetToPose = true;
    config.playTimes = playTimes;
    config.fadeInTime = 0.0f;
    config.animation = animationName;
    // Progress 0.25 of 2 s is 0.5 s. Below 0 counts as 0; playConfig moves 1 to just before the
    // end and wraps 1.25 to a quarter.
    if (const AnimationData* data = animationData(animationName))
        config.position = exactDuration(*data) * (progress > 0.0f ? progress : 0.0f);
    return playConfig(&config);
}

namespace {

// Null, from an animation that could not be played, passes through. Unless the armature is locked,
// playConfig has posed it by now, so the sought frame shows although time stands still.
AnimationState* stopped(AnimationState* state) {
    if (state) state->stop();
    return state;
}

}  // namespace

AnimationState* Animation::gotoAndStopByTime(const std::string& animationName, float time) {
    return stopped(gotoAndPlayByTime(animationName, time, 1));
}

AnimationState* Animation::gotoAndStopByFrame(const std::string& animationName, unsigned frame) {
    return stopped(gotoAndPlayByFrame(animationName, frame, 1));
}

AnimationState* Animation::gotoAndStopByProgress(const std::string& animationName, float progress) {
    return stopped(gotoAndPlayByProgress(animationName, progress, 1));
}

// Searched from the back, so of several states with one name on a layer the newest is found first.
AnimationState* Animation::getState(const std::string& animationName) const {
    for (auto it = _animationStates.rbegin(); it != _animationStates.rend(); ++it) {
        if ((*it)->name == animationName) return *it;
    }
    return nullptr;
}

bool Animation::isPlaying() const {
    for (const AnimationState* state : _animationStates) {
        if (state->isPlaying()) return true;
    }
    return false;
}

bool Animation::isCompleted() const {
    for (const AnimationState* state : _animationStates) {
        if (!state->isCompleted()) return false;
    }
    // An empty list does not count as completed, though the loop alone would let it pass.
    return !_animationStates.empty();
}

const std::string& Animation::getLastAnimationName() const {
    // The result is a reference, so the empty case needs a string that outlives the call.
    static const std::string none;
    return _lastAnimationState ? _lastAnimationState->name : none;
}

}  // namespace dragonBones
