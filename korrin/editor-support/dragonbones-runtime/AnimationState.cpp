/*
 * Runs one playing animation: its clock, its fade, its events and the timelines that pose bones,
 * slots and constraints. advanceTime moves the fade, then the clock, builds the timelines if they
 * are stale, moves the play head with its events, and last updates and blends the timelines. The
 * play head lives in _head and is copied to _timelinePlayhead before the timelines read it. init
 * has to come first and works once per trip through the pool. Child states get their time and
 * weight from their parent's timelines.
 */
#include "korrin/editor-support/dragonbones-runtime/AnimationState.h"

#include <algorithm>
#include <cmath>

#include "base/IntegerConversion.h"
#include "korrin/editor-support/dragonbones-runtime/AnimationConfig.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/Constraint.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBones.h"
#include "korrin/editor-support/dragonbones-runtime/EventObject.h"
#include "korrin/editor-support/dragonbones-runtime/IArmatureProxy.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"

namespace dragonBones {

namespace {

// Completion lands a hair past the end so that the last key frame is
// reached whatever the rounding of the play head.
constexpr double kEndEpsilon = 0.000001;

// Each update visits every timeline of the state and what it poses, and
// with many armatures little of that is still cached: the loads of a few
// steps ahead are asked for early, so that they overlap.
constexpr std::size_t kPrefetchAhead = 2;

// Asks for one line in every 64 bytes: 200 bytes take four requests, at 0, 64, 128 and 192. A
// prefetch is a hint and changes no result.
void prefetchObject(const void* object, std::size_t size) {
    const char* at = static_cast<const char*>(object);
    for (std::size_t line = 0; line < size; line += 64) __builtin_prefetch(at + line);
}

// A slot's members an update reads: its first line (the matrix), and those
// from the display controller on.
void prefetchSlot(const Slot& slot) {
    __builtin_prefetch(&slot);
    // Rests on the order of Slot's members: one that updates read belongs after displayController,
    // or it is not fetched early. That costs time but does not change the pose.
    const char* hot = reinterpret_cast<const char*>(&slot.displayController);
    prefetchObject(hot, static_cast<std::size_t>(reinterpret_cast<const char*>(&slot + 1) - hot));
}

// A length given in float seconds that lands on a frame is taken as that
// frame's exact time, as the official runtime's double arithmetic has it.
double onFrame(float seconds, double frameRate) {
    // 0.7f lies just under 0.7; at 30 frames per second it makes 20.9999996 frames, within 1e-5 of
    // 21, so the result is 21 / 30 in double. A length of 0.71 s is 21.3 frames and stays as
    // given.
    if (frameRate <= 0.0) return seconds;
    const double frames = static_cast<double>(seconds) * frameRate;
    const double nearest = std::round(frames);
    return std::fabs(frames - nearest) < 1e-5 ? nearest / frameRate : static_cast<double>(seconds);
}

}  // namespace

// The child states belong to the Animation's list and are pooled there; what goes back here are
// the timelines that drive them. _armature must end up null, since init refuses a state that still
// has one.
void AnimationState::resetForPool() {
    clearTimelines();
    for (ChildState& child : _childStates) child.timeline->returnToPool();
    _childStates.clear();
    _parent = nullptr;
    _parentHandle.reset();
    actionEnabled = false;
    additiveBlending = false;
    displayControl = false;
    resetToPose = false;
    playTimes = 1;
    layer = 0;
    timeScale = 1.0f;
    weight = 1.0f;
    autoFadeOutTime = 0.0f;
    fadeTotalTime = 0.0f;
    name.clear();
    group.clear();
    _playheadState = 0;
    // _fadeState is -1 while fading in, 0 at full strength and 1 while fading out. _subFadeState
    // is -1 before that fade's first advance, 0 during it and 1 when it is complete.
    _fadeState = -1;
    _subFadeState = -1;
    _position = 0.0f;
    _duration = 0.0f;
    _playPosition = 0.0;
    _playDuration = 0.0;
    _fadeTime = 0.0;
    _time = 0.0;
    _fadeProgress = 0.0f;
    _weightResult = 0.0f;
    _timelineDirty = true;
    _armature = nullptr;
    _animationData = nullptr;
    _timelinePlayhead.armatureData = nullptr;
    _timelinePlayhead.dragonBonesData = nullptr;
    _timelinePlayhead.frameRate = 0;
    _timelinePlayhead.lastFrame = 0;
    _head = PlayHead();
    _boneMask.clear();
}

void AnimationState::init(Armature* armature, AnimationData* animationData, AnimationConfig* config) {
    if (_armature || !armature || !animationData || !config || !animationData->isAttached()) return;
    _armature = armature;
    _animationData = animationData;
    _timelinePlayhead.armatureData = animationData->parent;
    _timelinePlayhead.dragonBonesData = animationData->parent->parent;
    _timelinePlayhead.frameRate = animationData->parent->frameRate;
    _timelinePlayhead.lastFrame = animationData->frameCount;
    resetToPose = config->resetToPose;
    additiveBlending = config->additiveBlending;
    displayControl = config->displayControl;
    actionEnabled = config->actionEnabled;
    layer = config->layer;
    // From here on 0 means looping without end; updatePlayHead tests for it before it compares the
    // time with a total.
    playTimes = config->playTimes < 0 ? 0u : static_cast<unsigned>(config->playTimes);
    timeScale = config->timeScale;
    fadeTotalTime = config->fadeInTime;
    autoFadeOutTime = config->autoFadeOutTime;
    weight = config->weight;
    name = config->name.empty() ? config->animation : config->name;
    group = config->group;
    // Two bits, and the clock runs when both are set. Bit 2 is the wish to play, which stop
    // clears; bit 1 is set when a fade-in completes and cleared by a fade-out that pauses.
    // Starting at 2 thus waits for the fade-in, and 3 runs through it.
    _playheadState = config->pauseFadeIn ? 2 : 3;

    // Without a length, position is just a starting time: 0.5 in a 2 s animation starts there and
    // later loops over the full 2 s. With a length of 1 s it is the offset of a part, so the clock
    // starts at 0 and the play head loops between 0.5 and 1.5.
    if (config->duration < 0.0f) {
        _position = 0.0f;
        _duration = animationData->duration;
        _playPosition = 0.0;
        _playDuration = exactDuration(*animationData);
        // Backward time counts down from 0. For position 0.5 of 2 s it starts at -1.5, which
        // updatePlayHead turns into 2 - 1.5 = 0.5.
        if (config->position != 0.0) _time = timeScale >= 0.0f ? config->position : config->position - _playDuration;
        else _time = 0.0;
    } else {
        const double frameRate = animationData->parent->frameRate;
        _position = static_cast<float>(config->position);
        _duration = config->duration;
        _playPosition = config->position;
        _playDuration = onFrame(config->duration, frameRate);
        _time = 0.0;
    }
    // A time of exactly 0 would put a backward play at its first frame; just below 0 falls at the
    // end.
    if (timeScale < 0.0f && _time == 0.0) _time = -0.000001;
    // Without a fade-in the state counts as nearly full before its first advance, so a fadeOut
    // called by then still gets about the whole time asked for.
    if (fadeTotalTime <= 0.0f) _fadeProgress = 0.999999f;
    _boneMask = config->boneMask;

    _head.currentTime = _time;
    if (_head.currentTime < 0.0) _head.currentTime = _playDuration - _head.currentTime;
    _timelineDirty = true;
}

// Sets the fade-in bit as well, so a call during a paused fade-in starts the clock at once.
void AnimationState::play() { _playheadState = 3; }

void AnimationState::stop() { _playheadState &= 1; }

void AnimationState::fadeOut(float fadeOutTime, bool pausePlayhead) {
    if (fadeOutTime < 0.0f) fadeOutTime = 0.0f;
    if (pausePlayhead) _playheadState &= 2;
    // A running fade can be shortened but not stretched: with 0.3 s left, a call for 0.5 s is
    // ignored and one for 0.1 s takes over.
    if (_fadeState > 0) {
        // Already fading out, and sooner than asked.
        if (fadeOutTime > fadeTotalTime - _fadeTime) return;
    } else {
        _fadeState = 1;
        _subFadeState = -1;
        // At this progress the total below becomes 0, so the next advance completes the fade.
        if (fadeOutTime <= 0.0f || _fadeProgress <= 0.0f) _fadeProgress = 0.000001f;
        for (TimelineState* timeline : _boneTimelines) timeline->fadeOut();
        for (TimelineState* timeline : _slotTimelines) timeline->fadeOut();
        for (TimelineState* timeline : _constraintTimelines) timeline->fadeOut();
    }
    for (ChildState& child : _childStates) {
        if (AnimationState* state = child.state.get()) state->fadeOut(fadeOutTime, pausePlayhead);
    }
    // updateTimelines passes over the slots from now on, so a state on its way out no longer sets
    // them, while its bones still blend.
    displayControl = false;
    // Stretches the total so that the weight does not jump: at progress 0.5 a fade of 0.3 s
    // becomes 0.6 s with 0.3 s of it gone, which gives progress 0.5 now and 0 after 0.3 s.
    fadeTotalTime = _fadeProgress > 0.000001f ? fadeOutTime / _fadeProgress : 0.0f;
    _fadeTime = fadeTotalTime * (1.0f - _fadeProgress);
}

bool AnimationState::containsBoneMask(const std::string& boneName) const {
    return _boneMask.empty() || std::find(_boneMask.begin(), _boneMask.end(), boneName) != _boneMask.end();
}

// The mask decides which timelines get built, so a change marks them stale and the next advance
// builds them anew.
void AnimationState::addBoneMask(const std::string& boneName, bool recursive) {
    addToBoneMask(_boneMask, _armature, boneName, recursive);
    _timelineDirty = true;
}

void AnimationState::removeBoneMask(const std::string& boneName, bool recursive) {
    removeFromBoneMask(_boneMask, _armature, boneName, recursive);
    _timelineDirty = true;
}

void AnimationState::removeAllBoneMask() {
    _boneMask.clear();
    _timelineDirty = true;
}

void AnimationState::setCurrentTime(float value) {
    // A completed state counts its last play as done, so one is taken off to get the play it is
    // in.
    const int played = _head.currentPlayTimes - (_head.playState > 0 ? 1 : 0);
    double time = value;
    if (time < 0.0 || _playDuration < time) {
        // A value outside the length wraps and stays in the current play: 5 s in a 2 s animation
        // during its second play gives 1 + 2 = 3.
        time = std::fmod(time, _playDuration) + played * _playDuration;
        if (time < 0.0) time += _playDuration;
    }
    // The exact end of the last play would complete the state, so a seek stops a hair before it.
    if (playTimes > 0 && played == static_cast<int>(playTimes) - 1 && time == _playDuration) time = _playDuration - 0.000001;
    if (_time == time) return;
    _time = time;
    // The play head moves without events; timelines arrive at their key
    // frames again.
    _head.currentTime = _time;
    _head.frameIndex = -1;
    if (_zOrderTimeline) _zOrderTimeline->playState = -1;
    for (TimelineState* timeline : _boneTimelines) timeline->playState = -1;
    for (TimelineState* timeline : _slotTimelines) timeline->playState = -1;
    for (TimelineState* timeline : _constraintTimelines) timeline->playState = -1;
}

// Returns null when nobody listens for the type or there is no DragonBones instance to buffer it.
// Otherwise the borrowed event is the caller's to hand to bufferEvent.
EventObject* AnimationState::stateEvent(const char* type) {
    IEventDispatcher* dispatcher = _armature->getEventDispatcher();
    if (!dispatcher || !dispatcher->hasDBEventListener(type) || !_armature->_dragonBones) return nullptr;
    EventObject* event = BaseObject::borrowObject<EventObject>();
    event->type = type;
    event->armature = _armature;
    event->animationState = this;
    return event;
}

void AnimationState::bufferStateEvent(const char* type) {
    if (EventObject* event = stateEvent(type)) _armature->_dragonBones->bufferEvent(event);
}

void AnimationState::advanceFadeTime(float passedTime) {
    const bool fadingOut = _fadeState > 0;
    // The first advance of a fade raises its opening event, once.
    if (_subFadeState < 0) {
        _subFadeState = 0;
        bufferStateEvent(fadingOut ? EventObject::FADE_OUT : EventObject::FADE_IN);
    }
    if (passedTime < 0.0f) passedTime = -passedTime;
    _fadeTime += passedTime;
    // A fade of length 0 completes here even on a step of 0, which is how playConfig's zero
    // advance shows the new pose in full.
    if (_fadeTime >= fadeTotalTime) {
        _subFadeState = 1;
        _fadeProgress = fadingOut ? 0.0f : 1.0f;
    } else if (_fadeTime > 0.0) {
        const float progress = static_cast<float>(_fadeTime / fadeTotalTime);
        _fadeProgress = fadingOut ? 1.0f - progress : progress;
    } else {
        _fadeProgress = fadingOut ? 1.0f : 0.0f;
    }
    if (_subFadeState > 0) {
        if (!fadingOut) {
            // Turns a waiting 2 into 3, so the clock starts; a stopped state goes from 0 to 1 and
            // stays still. _subFadeState remains 1 until the end of advanceTime, which uses it to
            // drop the setup timelines.
            _playheadState |= 1;
            _fadeState = 0;
        }
        bufferStateEvent(fadingOut ? EventObject::FADE_OUT_COMPLETE : EventObject::FADE_IN_COMPLETE);
    }
}

void AnimationState::advanceTime(float passedTime, float cacheFrameRate) {
    // A state that never started (its animation was not playable) or was
    // pooled has nothing to advance.
    if (!_armature) return;
    // The fade goes before the clock, so a fade-in that completes now lets time pass within the
    // same advance.
    if (_fadeState != 0 || _subFadeState != 0) advanceFadeTime(passedTime);
    if (_playheadState == 3) {
        if (timeScale != 1.0f) passedTime *= timeScale;
        _time += passedTime;
    }
    if (_timelineDirty) {
        _timelineDirty = false;
        buildTimelines();
    }
    // A state of weight 0 keeps its clock running but neither poses nor
    // raises events (its fade-in completes again on every advance).
    if (weight == 0.0f) return;
    // A child state poses by its weight (its parent's keys, already blended
    // by the parent's weight) times the parent's weight again.
    const AnimationState* parent = _parent ? _parentHandle.get() : nullptr;
    // A child takes its parent's result in place of its own fade progress, so the parent must have
    // advanced first.
    _weightResult = weight * (parent ? parent->_weightResult : _fadeProgress);
    // Events follow the play head's own time; with frame caching the
    // timelines see it on steps of half a cached frame.
    if (_head.playState <= 0) updatePlayHead(_time);
    // A pose blended during a fade is not the frame's own, so the cache is neither filled nor used
    // until the fade-in is over.
    const bool cacheEnabled = cacheFrameRate > 0.0f && _fadeState == 0;
    if (cacheEnabled) {
        const double steps = cacheFrameRate * 2.0;
        // At a cache rate of 24 the steps are 1/48 s: a time of 0.51 s becomes 24 / 48 = 0.5 s.
        _head.currentTime = std::floor(_head.currentTime * steps) / steps;
    }
    // Has to follow the play head's move and come before the timelines' updates, as they read the
    // copied values.
    syncTimelinePlayhead();
    // The draw order follows every update, cached or not.
    if (_zOrderTimeline && _zOrderTimeline->playState <= 0) _zOrderTimeline->update(_time);
    bool poseSlots = true, poseBones = true;
    if (cacheEnabled) {
        // A frame the armature shows already poses nothing; a frame cached
        // by any armature of the data gives the bones their cached poses
        // (the armature takes them) and only the slots' timelines run.
        const int frame = korrin::truncateToInteger<int>(std::floor(_head.currentTime * cacheFrameRate));
        auto& cached = _animationData->cachedFrames;
        if (_armature->_cacheFrameIndex == frame) {
            poseSlots = poseBones = false;
        } else if (frame >= 0 && static_cast<std::size_t>(frame) < cached.size()) {
            _armature->_cacheFrameIndex = frame;
            if (cached[static_cast<std::size_t>(frame)]) poseBones = false;
            else cached[static_cast<std::size_t>(frame)] = true;
        } else {
            // A frame outside the table cannot be cached; it is posed anew, and the armature is
            // marked as showing no cached frame.
            _armature->_cacheFrameIndex = -1;
        }
    }
    if (poseSlots) updateTimelines(_time, poseBones);

    if (_fadeState == 0) {
        if (_subFadeState > 0) {
            _subFadeState = 0;
            // Faded in: what held the setup pose is no longer needed.
            dropPoseTimelines();
        }
        // 0 is a valid length here and ends the state by its next advance; a negative one leaves
        // the finished state in place.
        if (_head.playState > 0 && autoFadeOutTime >= 0.0f) fadeOut(autoFadeOutTime);
    }
}

// Splits the running time into a play count and a time within one play, then raises the start,
// loop and complete events and the key-frame actions passed on the way. Returns false when neither
// value changed, and then raises nothing.
bool AnimationState::updatePlayHead(double time) {
    const PlayHead previous = _head;
    const double duration = _playDuration;
    const double total = playTimes * duration;
    // Both signs are tested because backward plays run below 0. Three plays of 2 s are complete at
    // 6 or -6; the count is then 3, and the time is 2.000001 forward or 0 backward.
    if (playTimes > 0 && (time >= total || time <= -total)) {
        if (_head.playState <= 0 && _playheadState == 3) _head.playState = 1;
        _head.currentPlayTimes = static_cast<int>(playTimes);
        _head.currentTime = time < 0.0 ? 0.0 : duration + kEndEpsilon;
    } else {
        // playState is -1 before the start, 0 while running and 1 once complete. It moves just
        // while the play-head bits read 3, so a stopped or waiting state keeps it although its
        // time may be sought.
        if (_head.playState != 0 && _playheadState == 3) _head.playState = 0;
        if (duration <= 0.0) {
            _head.currentPlayTimes = 0;
            _head.currentTime = 0.0;
        } else if (time < 0.0) {
            // Backward, -2.5 s with a length of 2 s is one full play and 0.5 s into the next, so
            // the play head stands at 2 - 0.5 = 1.5.
            _head.currentPlayTimes = korrin::truncateToInteger<int>(std::floor(-time / duration));
            _head.currentTime = duration - std::fmod(-time, duration);
        } else {
            _head.currentPlayTimes = korrin::truncateToInteger<int>(std::floor(time / duration));
            _head.currentTime = std::fmod(time, duration);
        }
    }
    _head.currentTime += _playPosition;
    if (_head.currentPlayTimes == previous.currentPlayTimes && _head.currentTime == previous.currentTime) return false;

    const bool started = previous.playState < 0 && _head.playState != previous.playState;
    // -1 makes crossActionFrames look up where its walk begins from the time before the move.
    if (started || (_head.playState <= 0 && _head.currentPlayTimes != previous.currentPlayTimes)) _head.frameIndex = -1;

    PlayHead before = previous;
    if (previous.playState < 0) {
        if (_head.playState == previous.playState) return true;  // not started yet (paused fade-in)
        if (displayControl && resetToPose) _armature->_sortZOrder(nullptr, 0);
        // A start is no loop: with equal counts the test below raises no loop event, even when the
        // first time falls in a later play.
        before.currentPlayTimes = _head.currentPlayTimes;
        bufferStateEvent(EventObject::START);
    }
    EventObject* loopComplete = nullptr;
    EventObject* complete = nullptr;
    if (_head.currentPlayTimes != before.currentPlayTimes) {
        // Made now but held back, so that the actions of the play just ended are buffered ahead of
        // them.
        loopComplete = stateEvent(EventObject::LOOP_COMPLETE);
        if (_head.playState > 0) complete = stateEvent(EventObject::COMPLETE);
    }
    crossActionFrames(before, timeScale < 0.0f, loopComplete);
    // crossActionFrames buffers the loop event itself when it falls between
    // the frames of two plays.
    if (loopComplete) _armature->_dragonBones->bufferEvent(loopComplete);
    if (complete) _armature->_dragonBones->bufferEvent(complete);
    return true;
}

// Key-frame counts, offsets and positions lie in arrays of the DragonBones data. These helpers use
// actionTimeline unchecked; crossActionFrames makes sure of it first.
unsigned AnimationState::actionKeyFrameCount() const {
    const DragonBonesData* data = _timelinePlayhead.dragonBonesData;
    return data->timelineArray[_animationData->actionTimeline->offset +
                               static_cast<unsigned>(BinaryOffset::TimelineKeyFrameCount)];
}

int AnimationState::actionKeyFramePosition(unsigned keyFrame) const {
    const DragonBonesData* data = _timelinePlayhead.dragonBonesData;
    const unsigned frameOffset = _animationData->frameOffset +
                                 data->timelineArray[_animationData->actionTimeline->offset +
                                                     static_cast<unsigned>(BinaryOffset::TimelineFrameOffset) + keyFrame];
    return data->frameArray[frameOffset + static_cast<unsigned>(BinaryOffset::FramePosition)];
}

// Key frames at one position (a frame of length 0 before another) act as
// one: they are entered together, in file order. A run is named by its
// first key frame.
int AnimationState::actionRunStart(int keyFrame) const {
    // With key frames at positions 0, 5, 5 and 9, key frame 2 steps back to 1. The runs are then
    // named 0, 1 and 3.
    while (keyFrame > 0 && actionKeyFramePosition(static_cast<unsigned>(keyFrame - 1)) ==
                               actionKeyFramePosition(static_cast<unsigned>(keyFrame)))
        --keyFrame;
    return keyFrame;
}

// Steps over the other key frames of the run and wraps at the end: for positions 0, 5, 5 and 9,
// run 1 leads to 3 and run 3 to 0.
int AnimationState::nextActionRun(int run) const {
    const int count = static_cast<int>(actionKeyFrameCount());
    const int position = actionKeyFramePosition(static_cast<unsigned>(run));
    int next = run + 1;
    while (next < count && actionKeyFramePosition(static_cast<unsigned>(next)) == position) ++next;
    return next < count ? next : 0;
}

// The key frame just before a run may be the last of several at its position, hence the step to
// its run's start: 3 leads to key frame 2 and so to run 1, and 0 wraps to 3.
int AnimationState::previousActionRun(int run) const {
    const int count = static_cast<int>(actionKeyFrameCount());
    return actionRunStart(run > 0 ? run - 1 : count - 1);
}

int AnimationState::actionKeyFrameAt(double time) const {
    // The key frame holding the animation frame the time falls in.
    const int frame = korrin::truncateToInteger<int>(std::floor(time * _timelinePlayhead.armatureData->frameRate));
    const unsigned count = actionKeyFrameCount();
    int found = 0;
    // Stops at the first later position, so it counts on key frames in rising order. A time before
    // them all gives key frame 0.
    for (unsigned i = 1; i < count && actionKeyFramePosition(i) <= frame; ++i) found = static_cast<int>(i);
    return actionRunStart(found);
}

void AnimationState::crossActionFrames(const PlayHead& previous, bool isReverse, EventObject*& loopComplete) {
    if (!_animationData->actionTimeline || !actionEnabled) return;
    const int count = static_cast<int>(actionKeyFrameCount());
    if (count == 0) return;
    // Key frames raise their actions when the play head enters them: moving
    // forward at their start, backward when it passes their start going
    // down. After a start or a loop the walk begins at the key frame of the
    // previous time and goes once round when it ends where it began; the
    // loop event falls right after the first key frame of the new play
    // (before it when that is the only key frame and the play runs forward).
    const int current = actionKeyFrameAt(_head.currentTime);
    // The play head is still in the run it last entered, so there is nothing new to raise.
    if (_head.frameIndex == current) return;
    int crossed = _head.frameIndex;
    _head.frameIndex = current;
    const bool startOrLoop = crossed < 0;
    if (startOrLoop) crossed = actionKeyFrameAt(previous.currentTime);
    const double frameRate = _timelinePlayhead.armatureData->frameRate;
    // With a single key frame, a forward loop is complete before its key.
    const bool loopFirst = count == 1 && !isReverse;
    auto cross = [&](int run) {
        if (loopComplete && loopFirst) {
            _armature->_dragonBones->bufferEvent(loopComplete);
            // Null tells updatePlayHead that the loop event is already buffered, so it is not sent
            // twice.
            loopComplete = nullptr;
        }
        const int position = actionKeyFramePosition(static_cast<unsigned>(run));
        for (int k = run; k < count && actionKeyFramePosition(static_cast<unsigned>(k)) == position; ++k)
            crossActionFrame(static_cast<unsigned>(k));
        if (loopComplete && run == 0) {
            _armature->_dragonBones->bufferEvent(loopComplete);
            loopComplete = nullptr;
        }
    };
    if (isReverse) {
        // Started backward within one run: the run's start still lies ahead on the way down, so
        // nothing is passed yet.
        if (startOrLoop && _head.currentPlayTimes == previous.currentPlayTimes && crossed == current) return;
        do {
            // Backward, the run being left is raised and the one arrived in is not: with runs 0, 1
            // and 3, going from 3 to 1 raises 3 alone.
            cross(crossed);
            crossed = previousActionRun(crossed);
        } while (crossed != current);
        return;
    }
    // The walk below steps before it raises, so a start right on a key frame first moves back one
    // run: a play from 0 goes to the last run, and the first step returns to run 0.
    if (startOrLoop && _head.currentPlayTimes == previous.currentPlayTimes) {
        // Started: the key frame the play head starts on counts only when it
        // starts right at its beginning.
        if (previous.currentTime <= actionKeyFramePosition(static_cast<unsigned>(crossed)) / frameRate)
            crossed = previousActionRun(crossed);
        else if (crossed == current) return;
    }
    do {
        // Forward, going from run 0 to run 3 raises 1 and 3. The test comes last because after a
        // loop the walk may have to go once round and end where it began.
        crossed = nextActionRun(crossed);
        cross(crossed);
    } while (crossed != current);
}

void AnimationState::crossActionFrame(unsigned keyFrame) {
    const DragonBonesData* data = _timelinePlayhead.dragonBonesData;
    if (keyFrame >= actionKeyFrameCount()) return;
    const unsigned frameOffset = _animationData->frameOffset +
                                 data->timelineArray[_animationData->actionTimeline->offset +
                                                     static_cast<unsigned>(BinaryOffset::TimelineFrameOffset) + keyFrame];
    const int16_t* frames = data->frameArray;
    // A frame holds its position, an action count and then that many indexes into the armature
    // data's actions: 6, 2, 0, 3 is a frame at position 6 with actions 0 and 3.
    const int actionCount = frames[frameOffset + 1];
    const auto& actions = _timelinePlayhead.armatureData->actions;
    IEventDispatcher* dispatcher = _armature->getEventDispatcher();
    for (int i = 0; i < actionCount; ++i) {
        const int actionIndex = frames[frameOffset + 2 + i];
        // An index outside the list is passed over, and the frame's other actions still run.
        if (actionIndex < 0 || static_cast<std::size_t>(actionIndex) >= actions.size()) continue;
        const ActionData* action = actions[static_cast<std::size_t>(actionIndex)];
        EventObject* event = nullptr;
        // Play actions are buffered on the armature itself, ahead of the tests for a listener and
        // a DragonBones instance, so they need neither.
        if (action->type == ActionType::Play) {
            event = BaseObject::borrowObject<EventObject>();
            event->time = static_cast<float>(frames[frameOffset]) / static_cast<float>(_timelinePlayhead.armatureData->frameRate);
            event->animationState = this;
            EventObject::actionDataToInstance(action, event, _armature);
            _armature->_bufferAction(event, true);
            continue;
        }
        const char* type = action->type == ActionType::Frame ? EventObject::FRAME_EVENT : EventObject::SOUND_EVENT;
        // Frame events need a listener on the armature's dispatcher; sound events are buffered
        // without one.
        if (action->type != ActionType::Sound && !(dispatcher && dispatcher->hasDBEventListener(type))) continue;
        if (!_armature->_dragonBones) continue;
        event = BaseObject::borrowObject<EventObject>();
        event->time = static_cast<float>(frames[frameOffset]) / static_cast<float>(_timelinePlayhead.armatureData->frameRate);
        event->animationState = this;
        EventObject::actionDataToInstance(action, event, _armature);
        _armature->_dragonBones->bufferEvent(event);
    }
}

// _poseTimelines repeats pointers held by the other lists, so it is emptied without pooling, or
// they would go back twice. Child states are left alone, since a rebuild after a mask change must
// keep them.
void AnimationState::clearTimelines() {
    for (TimelineState* timeline : _boneTimelines) timeline->returnToPool();
    for (TimelineState* timeline : _slotTimelines) timeline->returnToPool();
    for (TimelineState* timeline : _constraintTimelines) timeline->returnToPool();
    if (_zOrderTimeline) _zOrderTimeline->returnToPool();
    if (_actionTimeline) _actionTimeline->returnToPool();
    _boneTimelines.clear();
    _boneGroups.clear();
    _latticeTimelines = false;
    _bonePoses.clear();
    _slotTimelines.clear();
    _constraintTimelines.clear();
    _poseTimelines.clear();
    _zOrderTimeline = nullptr;
    _actionTimeline = nullptr;
}

// Copies the state's fields as they are now, and the timelines read the copy. It has to be filled
// again before they are set up or updated, once the fade or the play-head bits have moved.
void AnimationState::fillTimelinePlayhead() {
    TimelinePlayhead& p = _timelinePlayhead;
    p.state = this;
    p.armature = _armature;
    p.animationData = _animationData;
    p.actionTimeline = _actionTimeline;
    p.position = _playPosition;
    p.duration = _playDuration;
    p.playTimes = playTimes;
    p.timeScale = timeScale;
    p.displayControl = displayControl;
    p.resetToPose = resetToPose;
    p.actionEnabled = actionEnabled;
    p.playheadState = _playheadState;
    p.fadeState = _fadeState;
    p.subFadeState = _subFadeState;
    p.fadeProgress = _fadeProgress;
}

void AnimationState::buildTimelines() {
    // Built once the state first advances (and again when the bone mask
    // changes): the action timeline first, which the others follow.
    clearTimelines();
    fillTimelinePlayhead();
    _actionTimeline = BaseObject::borrowObject<ActionTimelineState>();
    // The playhead was filled before this timeline existed, so the pointer is put in by hand
    // before the others are set up.
    _timelinePlayhead.actionTimeline = _actionTimeline;
    _actionTimeline->init(&_timelinePlayhead, _animationData->actionTimeline);
    if (_animationData->zOrderTimeline) {
        _zOrderTimeline = BaseObject::borrowObject<ZOrderTimelineState>();
        _zOrderTimeline->init(&_timelinePlayhead, _animationData->zOrderTimeline);
    }
    // Timelines keep pointers into _bonePoses. At most one pose is added per bone, so with this
    // room reserved the storage does not move and the pointers stay valid.
    _bonePoses.reserve(_armature->getBones().size());
    for (Bone* bone : _armature->getBones()) {
        if (!containsBoneMask(bone->getName())) continue;
        const auto* timelines = _animationData->getBoneTimelines(bone->getName());
        const bool surface = bone->getBoneData()->type == BoneType::Surface;
        const auto* surfaceTimelines = surface ? _animationData->getSurfaceTimelines(bone->getName()) : nullptr;
        // Nothing in the animation moves this bone and it need not return to its setup pose, so
        // the state leaves it alone.
        if (!timelines && !surfaceTimelines && !resetToPose) continue;
        _bonePoses.emplace_back();
        BonePose* pose = &_bonePoses.back();
        auto add = [&](TimelineType type, const TimelineData* data) {
            BoneTimelineState* timeline = createBoneTimeline(type);
            if (!timeline) return;
            timeline->bone = bone;
            timeline->bonePose = pose;
            timeline->init(&_timelinePlayhead, data);
            _boneTimelines.push_back(timeline);
            // A timeline without data holds the setup pose; it is noted here so that
            // dropPoseTimelines finds it after the fade-in.
            if (!data) _poseTimelines.push_back(timeline);
        };
        if (timelines) {
            for (const TimelineData* data : *timelines) add(data->type, data);
        } else if (resetToPose) {
            add(TimelineType::BoneAll, nullptr);
        }
        // A surface's lattice: its timelines, or its setup shape.
        if (surfaceTimelines) {
            for (const TimelineData* data : *surfaceTimelines) add(TimelineType::Surface, data);
        } else if (surface && resetToPose) {
            add(TimelineType::Surface, nullptr);
        }
        _latticeTimelines = _latticeTimelines || surfaceTimelines || (surface && resetToPose);
    }
    groupBoneTimelines();
    for (Slot* slot : _armature->getSlots()) {
        // The mask lists bones, so a slot goes by the name of its parent bone.
        if (!containsBoneMask(slot->getParent()->getName())) continue;
        const auto* timelines = _animationData->getSlotTimelines(slot->getName());
        bool display = false, color = false;
        auto add = [&](TimelineType type, const TimelineData* data) {
            SlotTimelineState* timeline = createSlotTimeline(type);
            if (!timeline) return;
            timeline->slot = slot;
            timeline->init(&_timelinePlayhead, data);
            _slotTimelines.push_back(timeline);
            if (!data) _poseTimelines.push_back(timeline);
        };
        if (timelines) {
            for (const TimelineData* data : *timelines) {
                display = display || data->type == TimelineType::SlotDisplay;
                color = color || data->type == TimelineType::SlotColor;
                add(data->type, data);
            }
        }
        if (resetToPose) {
            // Display and colour are filled in one by one: a slot with just a colour timeline
            // still gets a setup timeline for its display.
            if (!display) add(TimelineType::SlotDisplay, nullptr);
            if (!color) add(TimelineType::SlotColor, nullptr);
            // The mesh the slot shows now goes back to its setup shape, unless
            // the animation deforms it; a mesh shown only later keeps the
            // offsets it is given.
            const DeformVertices* deform = slot->_deformVertices;
            if (deform && deform->verticesData) {
                const unsigned offset = deform->verticesData->offset;
                const bool keyed = std::any_of(_slotTimelines.begin(), _slotTimelines.end(), [&](SlotTimelineState* timeline) {
                    // The type is tested before the cast, as other kinds of timeline share the
                    // list and those without data have no type to ask.
                    return timeline->slot == slot && timeline->getTimelineData() &&
                           timeline->getTimelineData()->type == TimelineType::SlotDeform &&
                           static_cast<DeformTimelineState*>(timeline)->vertexOffset == offset;
                });
                if (!keyed) {
                    auto* timeline = BaseObject::borrowObject<DeformTimelineState>();
                    timeline->slot = slot;
                    timeline->vertexOffset = offset;
                    timeline->init(&_timelinePlayhead, nullptr);
                    _slotTimelines.push_back(timeline);
                    _poseTimelines.push_back(timeline);
                }
            }
        }
    }
    // Constraints are built without asking the bone mask.
    for (Constraint* constraint : _armature->getConstraints()) {
        const auto* timelines = _animationData->getConstraintTimelines(constraint->getName());
        auto add = [&](TimelineType type, const TimelineData* data) {
            ConstraintTimelineState* timeline = createConstraintTimeline(type);
            if (!timeline) return;
            timeline->constraint = constraint;
            timeline->init(&_timelinePlayhead, data);
            _constraintTimelines.push_back(timeline);
            if (!data) _poseTimelines.push_back(timeline);
        };
        if (timelines) {
            for (const TimelineData* data : *timelines) add(data->type, data);
        } else if (resetToPose) {
            add(TimelineType::IKConstraint, nullptr);
        }
    }
}

// Takes the timelines out of their lists before pooling them, so that no list is left with a
// pooled object.
void AnimationState::dropPoseTimelines() {
    if (_poseTimelines.empty()) return;
    auto dropFrom = [this](auto& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](TimelineState* timeline) {
                                      return std::find(_poseTimelines.begin(), _poseTimelines.end(), timeline) !=
                                             _poseTimelines.end();
                                  }),
                   list.end());
    };
    dropFrom(_boneTimelines);
    // The groups store positions in _boneTimelines, which the erase has shifted.
    groupBoneTimelines();
    dropFrom(_slotTimelines);
    dropFrom(_constraintTimelines);
    for (TimelineState* timeline : _poseTimelines) timeline->returnToPool();
    _poseTimelines.clear();
}

// Cuts _boneTimelines into one stretch per bone, end not included. lattice is the first surface
// timeline, or end without one: for bones A, A and B, with the second timeline a surface, begin,
// lattice and end are 0, 1, 2 and 2, 3, 3. This needs buildTimelines' order: a bone's timelines
// side by side, its surface ones last.
void AnimationState::groupBoneTimelines() {
    _boneGroups.clear();
    const auto count = static_cast<uint32_t>(_boneTimelines.size());
    for (uint32_t i = 0; i < count;) {
        BoneGroup group{_boneTimelines[i]->bone, i, 0, i};
        while (group.end < count && _boneTimelines[group.end]->bone == group.bone) ++group.end;
        group.lattice = group.begin;
        while (group.lattice < group.end &&
               _boneTimelines[group.lattice]->getClassTypeIndex() != SurfaceTimelineState::getTypeIndex())
            ++group.lattice;
        _boneGroups.push_back(group);
        i = group.end;
    }
}

void AnimationState::_addChildState(AnimationState* child, const TimelineData* timeline) {
    if (!child || !timeline) return;
    child->_parent = this;
    // Parent and child refer to each other by handle and test what get returns, as one may be
    // pooled before the other.
    child->_parentHandle = ObjectHandle<AnimationState>(this);
    // playConfig adds children before the first advance, when nothing has filled the playhead yet.
    fillTimelinePlayhead();
    AnimationTimelineState* state = BaseObject::borrowObject<AnimationTimelineState>();
    state->animationState = child;
    state->frameRate = _timelinePlayhead.armatureData->frameRate;
    state->init(&_timelinePlayhead, timeline);
    _childStates.push_back({state, ObjectHandle<AnimationState>(child)});
}

void AnimationState::updateChildStates(double time) {
    // Children stand after their parent in the Animation's list, so the time and weight set here
    // take effect within the same advance.
    for (ChildState& child : _childStates) {
        if (child.timeline->playState <= 0) child.timeline->update(time);
        AnimationState* state = child.state.get();
        if (!state) continue;
        // One parent per child: its keys blend in as the first (and only)
        // layer of the child's pose, by the parent's weight.
        const float blend = _weightResult;
        state->weight = child.timeline->weight * blend;
        if (child.timeline->time >= 0.0f) state->setCurrentTime(child.timeline->time * blend);
    }
}

void AnimationState::syncTimelinePlayhead() {
    // There is no action timeline until buildTimelines has run.
    if (!_actionTimeline) return;
    fillTimelinePlayhead();
    // The action timeline holds the play head; the timelines read it from
    // the playhead.
    _actionTimeline->playState = _head.playState;
    _actionTimeline->currentPlayTimes = _head.currentPlayTimes < 0 ? 0u : static_cast<unsigned>(_head.currentPlayTimes);
    _actionTimeline->currentTime = _head.currentTime;
    _timelinePlayhead.moveTo(_actionTimeline->playState, _actionTimeline->currentPlayTimes, _actionTimeline->currentTime);
}

void AnimationState::updateTimelines(double time, bool poseBones) {
    if (!_actionTimeline) return;
    const double t = time;
    // With the bones' poses cached and no lattice to follow, the walk over the bones is skipped.
    const std::size_t groupCount = poseBones || _latticeTimelines ? _boneGroups.size() : 0;
    for (std::size_t g = 0; g < groupCount; ++g) {
        if (g + kPrefetchAhead < groupCount) {
            const BoneGroup& ahead = _boneGroups[g + kPrefetchAhead];
            prefetchObject(ahead.bone, sizeof(Bone));
            for (uint32_t k = ahead.begin; k < ahead.end; ++k) prefetchObject(_boneTimelines[k], sizeof(BoneTranslateTimelineState));
        }
        // A cached frame holds the bones' poses, but a surface's lattice
        // still follows its timelines.
        const BoneGroup& group = _boneGroups[g];
        Bone* bone = group.bone;
        const std::size_t begin = poseBones ? group.begin : group.lattice, end = group.end;
        if (begin == end) continue;
        // Timelines are updated before the blend state is asked, so they keep up with the play
        // head even when the bone takes nothing from this state.
        for (std::size_t k = begin; k < end; ++k) {
            if (_boneTimelines[k]->playState <= 0) _boneTimelines[k]->update(t);
        }
        const int blend = bone->_blendState.update(_weightResult, layer);
        // The first state to pose the bone in this update starts from the
        // identity: what an earlier update's states keyed and this one's do
        // not is not kept.
        if (blend == 1 && poseBones) bone->animationPose.identity();
        if (blend > 0) {
            // Blending waits until the bone's timelines are all up to date and the pose has been
            // cleared if this state is the first.
            for (std::size_t k = begin; k < end; ++k) _boneTimelines[k]->blend(blend);
        }
    }
    if (displayControl) {
        const std::size_t slotCount = _slotTimelines.size();
        for (std::size_t i = 0; i < slotCount; ++i) {
            // The slot's address is read from its timeline, so the timeline is asked for four
            // steps ahead and the slot two, when the timeline should have arrived.
            if (i + 2 * kPrefetchAhead < slotCount) prefetchObject(_slotTimelines[i + 2 * kPrefetchAhead], sizeof(SlotColorTimelineState));
            if (i + kPrefetchAhead < slotCount) prefetchSlot(*_slotTimelines[i + kPrefetchAhead]->slot);
            SlotTimelineState* timeline = _slotTimelines[i];
            if (timeline->playState > 0) continue;
            const std::string& controller = timeline->slot->displayController;
            // A slot with a controller name obeys just the state whose name or group matches it;
            // an empty one takes any state.
            if (!controller.empty() && controller != name && controller != group) continue;
            timeline->update(t);
        }
    }
    for (ConstraintTimelineState* timeline : _constraintTimelines) {
        if (timeline->playState <= 0) timeline->update(t);
    }
    // Comes last and uses the _weightResult worked out earlier in this advance.
    updateChildStates(t);
}

}  // namespace dragonBones
