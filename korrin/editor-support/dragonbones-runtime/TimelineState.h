// Timeline states: the live side of one timeline of a playing animation. Each
// reads its key frames from the packed arrays of the data (layout in
// JSONAnimationParser.cpp) and poses its target: a bone's translation,
// rotation, scale (or all three), a slot's display index, colour or deform
// offsets, an IK constraint's bend and weight, the armature's draw order, a
// child armature's animation, or the animation's actions and events.
//
// Contract with the animation state (AnimationState owns its timelines):
//
// - The state keeps a TimelinePlayhead and fills it: `state`, `armature`,
//   `animationData` with its `armatureData` and `dragonBonesData`,
//   `frameRate` and `lastFrame` (the armature data's frame rate, the
//   animation's frame count), `position`/`duration` (the part of the
//   animation played, seconds) before it creates timelines; `playTimes`,
//   `timeScale`, `displayControl`, `resetToPose`, `actionEnabled`,
//   `playheadState`, `fadeState`, `subFadeState`, `fadeProgress` before each
//   update (they are read, never written, by the timelines). The play head
//   is `actionTimeline`, an ActionTimelineState the state creates first
//   (with null data when the animation has no action frames); the state
//   copies it into `playState`, `currentPlayTimes` and `currentTime` (and
//   its `frame`: moveTo) after moving it and before it updates the
//   timelines, which read it there.
// - Creation: borrow the class for the TimelineData's type (createBoneTimeline,
//   createSlotTimeline, ... below), set its target (`bone` + `bonePose`,
//   `slot`, `constraint`, `animationState`), then init(playhead,
//   timelineData). Null timelineData gives a timeline that holds the target's
//   setup value (for bones and slots the animation does not key, when the
//   state resets to the pose).
// - Each advance, after the state has moved its play head (and raised the
//   start, loop, completion and frame events as its play head crosses the
//   action key frames: AnimationState does that walk, in double), it copies
//   the play head into the action timeline, then calls update(time) of the
//   others with the same `time`: the state's
//   own time in seconds (scaled by its time scale, from 0 at its start),
//   which the timeline maps to its current time in the animation (play
//   times, loops, reverse, its own scale and offset).
// - Bones: a bone timeline writes its result into its BonePose; the state
//   blends it into the bone: once per bone per update, in the order of the
//   state's bone timelines, `int blend = bone->_blendState.update(weight,
//   layer)` (weight: the state's weight times its fade progress), and, when
//   blend > 0, blend(blend) of each timeline of that bone. Bone::update clears
//   the blend state. Slot, constraint, draw-order and child-animation
//   timelines write their targets directly (colour and deform blend with the
//   fade progress themselves).
// - Slot timelines are updated only while `displayControl` is set and the
//   slot's displayController is empty or names this state or its group.
// - fadeOut() when the state starts to fade out: tweens stop where they are.
// - A seek: setCurrentTime(time) of the action timeline (the events between
//   are not raised) or the state's own play head moved, and `playState = -1`
//   on every other timeline so that each arrives at its key frame again.
// - The state returns its timelines to the pool when it is reset.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/IntegerConversion.h"
#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/CellHeap.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/Geometry.h"

namespace dragonBones {

class AnimationState;
class ActionTimelineState;
class Armature;
class Bone;
class Slot;
class Constraint;

// What a playing animation state tells its timelines (see the contract above).
struct TimelinePlayhead {
    AnimationState* state = nullptr;
    Armature* armature = nullptr;
    const AnimationData* animationData = nullptr;
    // The animation's armature data and the data set its offsets index, as
    // they were when the state started (AnimationData::isAttached): what a
    // script detaches later does not reach a playing state.
    const ArmatureData* armatureData = nullptr;
    const DragonBonesData* dragonBonesData = nullptr;
    // The armature data's frame rate and the animation's frame count, as
    // the state started.
    unsigned frameRate = 0;
    unsigned lastFrame = 0;
    ActionTimelineState* actionTimeline = nullptr;
    double position = 0.0;
    double duration = 0.0;
    unsigned playTimes = 1;
    float timeScale = 1.0f;
    bool displayControl = true;
    bool resetToPose = true;
    bool actionEnabled = true;
    // Bit 0: started (fade-in delay passed), bit 1: playing; 3 plays.
    int playheadState = 3;
    // -1 fading in, 0 faded in, 1 fading out.
    int fadeState = 0;
    // -1 fade about to start, 0 fading, 1 fade done.
    int subFadeState = 0;
    float fadeProgress = 1.0f;
    // The play head the timelines follow (the action timeline's, copied
    // here before every update, or the state's own when it keeps one):
    // -1 not started, 0 playing, 1 complete; plays done; seconds into the
    // animation.
    int playState = -1;
    unsigned currentPlayTimes = 0;
    double currentTime = -1.0;
    // The animation frame currentTime falls in: every timeline that follows
    // the play head looks its key frame up by it.
    unsigned frame = 0;

    // Moves the play head (what the state does before each update).
    void moveTo(int state, unsigned playTimes, double time) {
        playState = state;
        currentPlayTimes = playTimes;
        currentTime = time;
        frame = frameAt(time);
    }
    // The frame `time` seconds falls in, 0..lastFrame (a time at the very
    // end stays in range).
    unsigned frameAt(double time) const {
        long at = korrin::truncateToInteger<int>(time * frameRate);
        if (at < 0) at = 0;
        if (at > static_cast<long>(lastFrame)) at = lastFrame;
        return static_cast<unsigned>(at);
    }
};

// How the animation states that drive one bone in an update share it: the
// first layer takes its weight, lower layers what is left.
class BlendState {
public:
    bool dirty = false;
    int layer = 0;
    float leftWeight = 0.0f;
    float layerWeight = 0.0f;
    float blendWeight = 0.0f;

    // 1: the first state to pose the bone (it sets the pose), 2: a later one
    // (it adds), 0: no weight left (it skips).
    int update(float weight, int layerValue);
    void clear() { *this = BlendState(); }
};

// The pose the timelines of one bone compute, each in the parts it keys:
// the key value, the change to the next key, and the value at the current
// time. The state keeps those of its bones side by side.
struct BonePose {
    Transform current;
    Transform delta;
    Transform result;
};

// Layout: every armature playing an animation has a timeline state per
// timeline, all of them visited on each update; what an update reads comes
// first, and what follows from the state (its animation, the packed arrays,
// play position and length) is read through the playhead, not kept here.
// The members are ordered so that no padding is left between them (the
// flags fill the pooled header's last bytes, the 4-byte members pair up
// across the classes): a bone timeline and a colour timeline are 128 bytes
// each, two lines of a cell.
class TimelineState : public BaseObject {
    DRAGONBONES_CELL_ALLOCATED

protected:
    enum class TweenState : uint8_t { None = 0, Once = 1, Always = 2 };

    TweenState _tweenState;
    // Whether this timeline follows the play head rather than keeping its
    // own time (the action timeline keeps its own).
    bool _follows;
    // Whether it keeps a clock of its own: the action timeline, or one with
    // its own time scale or offset.
    bool _ownClock;

public:
    // -1 not started, 0 playing, 1 complete.
    int playState;
    unsigned currentPlayTimes;
    // Seconds into the animation, in double as the play head (frame
    // boundaries fall where the state's clock puts them).
    double currentTime;

    void init(const TimelinePlayhead* playhead, const TimelineData* timelineData);
    virtual void update(double passedTime);
    virtual void fadeOut() {}

    const TimelineData* getTimelineData() const { return _timelineData; }

protected:
    void resetForPool() override;
    virtual void onInit() {}
    virtual void onArriveAtFrame() = 0;
    virtual void onUpdateFrame() = 0;
    // Moves currentTime / currentPlayTimes / playState for `passedTime`; false
    // when nothing changed.
    bool setCurrentTime(double passedTime);
    // The frame-array offset of key frame `index`.
    unsigned frameOffsetOf(unsigned index) const;
    // Where this timeline's values start in the value arrays of its kind
    // (with timeline data), read when a key frame is reached.
    unsigned frameValueOffset() const;
    // The key frame the current time falls in (frame count > 1): the play
    // head's frame unless the timeline keeps a clock of its own.
    unsigned currentKeyFrame() const {
        const unsigned frame = _ownClock ? _playhead->frameAt(currentTime) : _playhead->frame;
        return packed().frameIndices[static_cast<std::size_t>(_timelineData->frameIndicesOffset) + frame];
    }
    // The time scale and offset of the timeline's own clock (1 and 0 for most).
    double timeScale() const;
    double timeOffset() const;
    const AnimationData& animation() const { return *_playhead->animationData; }
    // The data set whose packed arrays hold the keys.
    const DragonBonesData& packed() const { return *_playhead->dragonBonesData; }

    int _frameIndex;
    unsigned _frameOffset;
    // What is the same for every timeline of the state (its armature, the
    // frame rate, the play head followed) is read from here.
    const TimelinePlayhead* _playhead;
    const TimelineData* _timelineData;
    unsigned _frameCount;
};

// Timelines whose values ease between key frames.
class TweenTimelineState : public TimelineState {
public:
    static float getEasingValue(TweenType tweenType, float progress, float easing);
    static float getEasingCurveValue(float progress, const int16_t* samples, unsigned count, unsigned offset);

protected:
    void resetForPool() override;
    void onArriveAtFrame() override;
    void onUpdateFrame() override;

    TweenType _tweenType;
    // A curve's sample count, or an eased key's easing: a key is one or
    // the other, and each is read only under the type that set it.
    union {
        unsigned _curveCount;
        float _tweenEasing;
    };
    float _tweenProgress;
    double _framePosition;
    double _frameDurationR;
};

// The offsets a deform or surface timeline keys: its header in the frame-int
// array (deform count, the keyed values' count and first index, their
// floats) and, per key, that many floats; the last key tweens to the first.
struct DeformKeys {
    unsigned deformCount = 0;
    unsigned valueCount = 0;
    unsigned valueOffset = 0;
    unsigned frameFloatOffset = 0;
    std::vector<float> current;
    std::vector<float> delta;
    std::vector<float> result;

    void clear() { *this = DeformKeys(); }
    // Reads the header at `header` and sizes the values.
    void readHeader(const int16_t* frameInts, unsigned header, unsigned animationFloatOffset);
    void arrive(const float* frameFloats, int frameIndex, unsigned frameCount, bool tween);
    void tween(float progress) {
        const float* from = current.data();
        const float* change = delta.data();
        float* to = result.data();
        for (unsigned i = 0; i < valueCount; ++i) to[i] = from[i] + change[i] * progress;
    }
    // The offset of deform value `i` (0 outside the keyed values).
    float at(std::size_t i) const { return i >= valueOffset && i < valueOffset + valueCount ? result[i - valueOffset] : 0.0f; }
    // at(0) .. at(count - 1) into `out`.
    void copyTo(float* out, unsigned count) const {
        const unsigned keyedBegin = std::min(valueOffset, count), keyedEnd = std::min(valueOffset + valueCount, count);
        std::fill(out, out + keyedBegin, 0.0f);
        std::copy(result.data(), result.data() + (keyedEnd - keyedBegin), out + keyedBegin);
        std::fill(out + keyedEnd, out + count, 0.0f);
    }
};

class BoneTimelineState : public TweenTimelineState {
public:
    // The parts of the pose a kind keys: `count` fields, the first
    // `additive` of them blend as offsets, the others as scales. The tween
    // from the last key back to the first runs the whole way between their
    // values (no short way round), as the official runtime turns.
    struct Channels {
        float Transform::*fields[6];
        unsigned count;
        unsigned additive;
    };

    Bone* bone = nullptr;
    BonePose* bonePose = nullptr;

    // Adds the result into the bone's animation pose (see the contract).
    virtual void blend(int state) = 0;
    void fadeOut() override;

protected:
    void resetForPool() override;
    virtual const Channels& channels() const = 0;
    // The per-frame work on the channels `c`; each kind passes its own,
    // known when compiled, so that it runs unrolled.
    void arriveAtFrame(const Channels& c);
    void updateFrame(const Channels& c);
    void blendInto(const Channels& c, int state);
};

// A kind of bone timeline by the channels it keys (Kind::kChannels).
template <class Kind>
class BoneChannelsTimelineState : public BoneTimelineState {
public:
    void blend(int state) override;

protected:
    void onArriveAtFrame() override;
    void onUpdateFrame() override;
    const Channels& channels() const override;
};

class SlotTimelineState : public TweenTimelineState {
public:
    Slot* slot = nullptr;

protected:
    void resetForPool() override;
};

class ConstraintTimelineState : public TweenTimelineState {
public:
    Constraint* constraint = nullptr;

protected:
    void resetForPool() override;
};

// The play head of a state, as the other timelines follow it. The state moves
// it and raises the events of the action key frames it crosses; this class
// only carries it (and lets a seek set it).
class ActionTimelineState : public TimelineState {
    BIND_CLASS_TYPE_A(ActionTimelineState);

public:
    // Jumps to `value` seconds of the state's own clock.
    void setCurrentTime(double value);

protected:
    void onArriveAtFrame() override {}
    void onUpdateFrame() override {}
};

class ZOrderTimelineState : public TimelineState {
    BIND_CLASS_TYPE_A(ZOrderTimelineState);

protected:
    void onArriveAtFrame() override;
    void onUpdateFrame() override {}
};

// 5.0 transform frames: translation, rotation, skew and scale together.
class BoneAllTimelineState : public BoneChannelsTimelineState<BoneAllTimelineState> {
    BIND_CLASS_TYPE_A(BoneAllTimelineState);

public:
    static const Channels kChannels;
};

class BoneTranslateTimelineState : public BoneChannelsTimelineState<BoneTranslateTimelineState> {
    BIND_CLASS_TYPE_A(BoneTranslateTimelineState);

public:
    static const Channels kChannels;
};

class BoneRotateTimelineState : public BoneChannelsTimelineState<BoneRotateTimelineState> {
    BIND_CLASS_TYPE_A(BoneRotateTimelineState);

public:
    static const Channels kChannels;
};

class BoneScaleTimelineState : public BoneChannelsTimelineState<BoneScaleTimelineState> {
    BIND_CLASS_TYPE_A(BoneScaleTimelineState);

public:
    static const Channels kChannels;
};

// The offsets of a surface's lattice vertices: blended into the surface
// (its `bone`) by layer and weight, as bone timelines are. Null data holds
// the lattice at its setup shape.
class SurfaceTimelineState : public BoneTimelineState {
    BIND_CLASS_TYPE_A(SurfaceTimelineState);

public:
    void blend(int state) override;

protected:
    void resetForPool() override;
    void onInit() override;
    void onArriveAtFrame() override;
    void onUpdateFrame() override;
    const Channels& channels() const override;

private:
    DeformKeys _keys;
};

class SlotDislayTimelineState : public SlotTimelineState {
    BIND_CLASS_TYPE_A(SlotDislayTimelineState);

protected:
    void onArriveAtFrame() override;
    void onUpdateFrame() override {}
};

// While its state fades, the slot's colour moves from what it shows towards
// the timeline's by the square of the fade progress; otherwise it takes the
// timeline's colour when that changed.
class SlotColorTimelineState : public SlotTimelineState {
    BIND_CLASS_TYPE_A(SlotColorTimelineState);

public:
    void update(double passedTime) override;
    void fadeOut() override;

protected:
    // What an update does to the slot's colour once the timeline stands at
    // its time: nothing, a blend towards colourNow() by the fade, or a set.
    enum class ColourChange { None, Blend, Set };
    ColourChange colourChange() const;
    // The timeline's colour now (multipliers, then offsets as floats): the
    // key reached, tweened towards the next by the tween's progress. It is
    // read from the packed keys when asked rather than kept, as a timeline's
    // size is memory that every update of every armature walks.
    void colourNow(float out[8]) const;

    void resetForPool() override;
    void onArriveAtFrame() override;
    void onUpdateFrame() override;

private:
    // Where the colours of the key reached and of the key it tweens to
    // start in the packed ints (the same key when it does not tween).
    uint16_t _keyColour;
    uint16_t _nextColour;
    bool _dirty;
};

class DeformTimelineState : public SlotTimelineState {
    BIND_CLASS_TYPE_A(DeformTimelineState);

public:
    // The mesh record (int array) this timeline deforms.
    unsigned vertexOffset;

    void update(double passedTime) override;
    void fadeOut() override;

protected:
    void resetForPool() override;
    void onInit() override;
    void onArriveAtFrame() override;
    void onUpdateFrame() override;

private:
    bool _dirty;
    DeformKeys _keys;
};

class IKConstraintTimelineState : public ConstraintTimelineState {
    BIND_CLASS_TYPE_A(IKConstraintTimelineState);

protected:
    void resetForPool() override;
    void onArriveAtFrame() override;
    void onUpdateFrame() override;

private:
    float _current;
    float _delta;
};

// Drives an animation state of a child armature: its time (keyed as a frame
// number of the child's animation) and weight follow the keys. The owner
// sets `animationState` and `frameRate` (the child armature's), and after
// update() blends `time` and `weight` into the child's state with the
// child state's own blend state, as for bones.
class AnimationTimelineState : public TweenTimelineState {
    BIND_CLASS_TYPE_A(AnimationTimelineState);

public:
    AnimationState* animationState = nullptr;
    unsigned frameRate = 24;
    // Seconds into the child's animation (negative keys leave it), weight.
    float time = 0.0f;
    float weight = 1.0f;

protected:
    void resetForPool() override;
    void onArriveAtFrame() override;
    void onUpdateFrame() override;

private:
    float _current[2];
    float _delta[2];
};

extern template class BoneChannelsTimelineState<BoneAllTimelineState>;
extern template class BoneChannelsTimelineState<BoneTranslateTimelineState>;
extern template class BoneChannelsTimelineState<BoneRotateTimelineState>;
extern template class BoneChannelsTimelineState<BoneScaleTimelineState>;

// The class for a timeline kind, borrowed from its pool (null for kinds not
// of that target).
BoneTimelineState* createBoneTimeline(TimelineType type);
SlotTimelineState* createSlotTimeline(TimelineType type);
ConstraintTimelineState* createConstraintTimeline(TimelineType type);

}  // namespace dragonBones
