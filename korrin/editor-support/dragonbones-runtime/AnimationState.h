// One playing animation of an armature: its play head (time, play times,
// completion), its fade in or out, its weight, layer and group, its bone
// mask and the timeline states that pose bones, slots and constraints from
// the animation's data. Animation makes, orders and pools states; the
// armature's advance advances them through Animation::advanceTime.
//
// Play head: `_playheadState` bit 1 is "playing" (play/stop), bit 0 is
// "may move" (off while a paused fade-in runs or a paused fade-out runs);
// time moves only when both are set. `_fadeState` is -1 fading in, 0 faded
// in, 1 fading out; `_subFadeState` -1 not begun, 0 running, 1 done.
//
// Events ("start", "loopComplete", "complete", fades, frame and sound
// events) are buffered on the runtime object and dispatched on its next
// advance, and only when the armature's dispatcher listens for the type
// (sound events always, for the event manager).
//
// Time is kept in double internally: states are compared frame by frame
// with the official runtime, whose clock is double, and events on a frame
// boundary must land on the same step.
#pragma once

#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/Defines.h"
#include "korrin/editor-support/dragonbones-runtime/TimelineState.h"

namespace dragonBones {

class Armature;
class AnimationConfig;
class AnimationData;
class EventObject;

// An animation's length in double, from its frames (float `duration` rounds).
double exactDuration(const AnimationData& data);

class AnimationState : public BaseObject {
    BIND_CLASS_TYPE_A(AnimationState);

public:
    bool actionEnabled;
    bool additiveBlending;
    bool displayControl;
    bool resetToPose;
    // 0 loops for ever.
    unsigned playTimes;
    int layer;
    float timeScale;
    float weight;
    // >= 0: fade out that long once complete.
    float autoFadeOutTime;
    float fadeTotalTime;
    std::string name;
    std::string group;

    void init(Armature* armature, AnimationData* animationData, AnimationConfig* animationConfig);
    // cacheFrameRate > 0 (the state plays alone on an armature whose data
    // caches frames): once faded in, its timelines see the play head on
    // steps of half a cached frame, and a frame cached already poses only
    // the slots and the surfaces' lattices (the armature takes the bones' and
    // slots' matrices from the cache) or, when the armature shows it already,
    // nothing but the draw order.
    void advanceTime(float passedTime, float cacheFrameRate);
    void play();
    void stop();
    void fadeOut(float fadeOutTime, bool pausePlayhead = true);

    bool containsBoneMask(const std::string& boneName) const;
    void addBoneMask(const std::string& boneName, bool recursive = true);
    void removeBoneMask(const std::string& boneName, bool recursive = true);
    void removeAllBoneMask();

    bool isFadeIn() const { return _fadeState < 0; }
    bool isFadeOut() const { return _fadeState > 0; }
    bool isFadeComplete() const { return _fadeState == 0; }
    bool isPlaying() const { return (_playheadState & 2) != 0 && _head.playState <= 0; }
    bool isCompleted() const { return _head.playState > 0; }
    unsigned getCurrentPlayTimes() const { return _head.currentPlayTimes < 0 ? 0u : static_cast<unsigned>(_head.currentPlayTimes); }
    float getTotalTime() const { return _duration; }
    float getCurrentTime() const { return static_cast<float>(_head.currentTime); }
    void setCurrentTime(float value);
    const std::string& getName() const { return name; }
    AnimationData* getAnimationData() const { return _animationData; }
    const std::vector<std::string>& getBoneMask() const { return _boneMask; }
    // The weight this state poses with now: weight times fade progress.
    float getWeightResult() const { return _weightResult; }
    float getFadeProgress() const { return _fadeProgress; }

    // Where the state's play head stands: -1 not started, 0 playing,
    // 1 complete; the play count and the time within the current play.
    struct PlayHead {
        int playState = -1;
        int currentPlayTimes = -1;
        double currentTime = -1.0;
        // Key frame of the action timeline the play head is in (-1: none yet).
        int frameIndex = -1;
    };
    const PlayHead& _getPlayHead() const { return _head; }

    int _playheadState;
    int _fadeState;
    int _subFadeState;
    float _position;
    float _duration;
    // The two above in double, on the frame when they name one.
    double _playPosition;
    double _playDuration;
    double _fadeTime;
    double _time;
    float _fadeProgress;
    float _weightResult;
    // Bone, slot and constraint timelines were built for another mask or data.
    bool _timelineDirty;
    // The state whose animation timeline drives this one (null for a state
    // played by a call): its time and weight follow the keys of that
    // timeline, blended by the parent's weight, and it fades with its parent.
    AnimationState* _parent;
    ObjectHandle<AnimationState> _parentHandle;
    // Makes `child` follow `timeline` (an animation timeline of this state's
    // animation); Animation::playConfig calls it as it makes the child.
    void _addChildState(AnimationState* child, const TimelineData* timeline);
    Armature* _armature;
    AnimationData* _animationData;

protected:
    void resetForPool() override;

private:
    void advanceFadeTime(float passedTime);
    // Moves the play head to `time` (the state's own clock) and raises
    // start, loop, completion and frame events; false when it did not move.
    bool updatePlayHead(double time);
    void crossActionFrames(const PlayHead& previous, bool isReverse, EventObject*& loopComplete);
    void crossActionFrame(unsigned keyFrame);
    unsigned actionKeyFrameCount() const;
    int actionKeyFramePosition(unsigned keyFrame) const;
    int actionKeyFrameAt(double time) const;
    int actionRunStart(int keyFrame) const;
    int nextActionRun(int run) const;
    int previousActionRun(int run) const;
    void bufferStateEvent(const char* type);
    EventObject* stateEvent(const char* type);
    void buildTimelines();
    void clearTimelines();
    // Copies the play head into what the timelines read.
    void syncTimelinePlayhead();
    // Updates the bone (when `poseBones`; else only the surfaces' lattice
    // timelines), slot, constraint and child-animation timelines; the draw
    // order is updated apart.
    void updateTimelines(double time, bool poseBones);

    // What the timelines read of this state, filled before each update.
    void fillTimelinePlayhead();
    void dropPoseTimelines();

    PlayHead _head;
    std::vector<std::string> _boneMask;
    TimelinePlayhead _timelinePlayhead;
    // Carries the play head to the timelines that follow it; the state's
    // own play head moves it and raises the events.
    ActionTimelineState* _actionTimeline = nullptr;
    std::vector<BoneTimelineState*> _boneTimelines;
    // _boneTimelines by bone (a bone's timelines are together, a surface's
    // lattice timelines last): the update asks each bone's blend state once,
    // without reading the timelines to find where a bone's end.
    struct BoneGroup {
        Bone* bone;
        uint32_t begin;
        // The first lattice timeline (`end` when none).
        uint32_t lattice;
        uint32_t end;
    };
    std::vector<BoneGroup> _boneGroups;
    void groupBoneTimelines();
    // Whether _boneTimelines holds timelines of a surface's lattice.
    bool _latticeTimelines = false;
    // Reserved for every bone of the armature when the timelines are built,
    // so that the timelines' pointers into it stay good.
    std::vector<BonePose> _bonePoses;
    std::vector<SlotTimelineState*> _slotTimelines;
    std::vector<ConstraintTimelineState*> _constraintTimelines;
    // Timelines that hold bones and slots the animation does not key at
    // their setup pose while the state fades in; dropped once faded in.
    std::vector<TimelineState*> _poseTimelines;
    ZOrderTimelineState* _zOrderTimeline = nullptr;
    // States driven by this one's animation timelines (held weakly: another
    // call may fade a child out and pool it first).
    struct ChildState {
        AnimationTimelineState* timeline;
        ObjectHandle<AnimationState> state;
    };
    std::vector<ChildState> _childStates;
    void updateChildStates(double time);
};

}  // namespace dragonBones
