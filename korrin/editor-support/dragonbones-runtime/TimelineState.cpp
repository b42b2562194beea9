/*
 * Moves an animation's timelines along with their play head and turns key frames into values for
 * bones, surfaces and the draw order. update() works out the time and the key, calls
 * onArriveAtFrame() when the key changes and then onUpdateFrame() unless the tween state is None.
 * For bones and surfaces, arriving stores a key's values and their distance to the next key, and
 * updating mixes the two by the tween's progress. blend() then writes that result to the bone with
 * the weight BlendState::update() left there, so the weight has to be settled first.
 */
#include "korrin/editor-support/dragonbones-runtime/TimelineState.h"

#include <algorithm>
#include <cmath>

#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/Constraint.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "korrin/editor-support/dragonbones-runtime/Surface.h"

namespace dragonBones {

namespace {

constexpr int kTimelineFrames = static_cast<int>(BinaryOffset::TimelineFrameOffset);

// Loops of a play head as a count, held at the count's end (a script's time scale of 1e30 loops
// past any count; the engine's rule would wrap an unsigned count round to a small one); NaN 0.
unsigned playCountOf(double loops) {
    return static_cast<unsigned>(std::clamp<int64_t>(korrin::truncateToInteger<int64_t>(loops), 0, UINT32_MAX));
}

// Two lines of a cell each (see the layout note in the header).
static_assert(sizeof(BoneTranslateTimelineState) == 2 * cells::kLineSize);
static_assert(sizeof(SlotColorTimelineState) == 2 * cells::kLineSize);

}  // namespace

int BlendState::update(float weight, int layerValue) {
    if (dirty) {
        if (leftWeight > 0.0f) {
            if (layer != layerValue) {
                if (layerWeight >= leftWeight) {
                    // The layer before took all there was. With leftWeight at 0, further calls
                    // also return 0 until dirty is cleared.
                    leftWeight = 0.0f;
                    return 0;
                }
                layer = layerValue;
                leftWeight -= layerWeight;
                layerWeight = 0.0f;
            }
        } else {
            return 0;
        }
        // States of one layer are scaled by the same leftWeight; what they took together is
        // subtracted only when the layer changes.
        weight *= leftWeight;
        layerWeight += weight;
        blendWeight = weight;
        return 2;
    }
    dirty = true;
    layer = layerValue;
    layerWeight = weight;
    leftWeight = 1.0f;
    blendWeight = weight;
    return 1;
}

// ---------------------------------------------------------------------------
// TimelineState

void TimelineState::resetForPool() {
    playState = -1;
    currentPlayTimes = 0;
    // A time that ordinary play does not produce, so the first setCurrentTime() reports a change
    // and the first key is arrived at even when the play head stands at 0.
    currentTime = -1.0;
    _frameIndex = -1;
    _frameOffset = 0;
    _playhead = nullptr;
    _frameCount = 0;
    _tweenState = TweenState::None;
    _follows = true;
    _ownClock = false;
    _timelineData = nullptr;
}

void TimelineState::init(const TimelinePlayhead* playhead, const TimelineData* timelineData) {
    _playhead = playhead;
    _timelineData = timelineData;
    // The action timeline is the play head's own, so it has no one to copy from and must compute
    // its time. The others copy the play head's unless their scale or offset sets them apart.
    _follows = playhead->actionTimeline != this;
    _ownClock = !_follows;
    if (_timelineData) {
        const DragonBonesData& data = packed();
        const unsigned offset = _timelineData->offset;
        _frameCount = data.timelineArray[offset + static_cast<int>(BinaryOffset::TimelineKeyFrameCount)];
        // The key-frame search reads the timeline's run of frame indices.
        if (_timelineData->frameIndicesOffset < 0) _frameCount = std::min(_frameCount, 1u);
        _ownClock = _ownClock || timeScale() != 1.0 || timeOffset() != 0.0;
    }
    // Comes last because an override may read the timeline data and the play head, as the
    // surface's does.
    onInit();
}

// The stored number divides 100: a stored 50 gives 2 and runs the timeline twice as fast, 200
// gives 0.5. Without data the scale is 1.
double TimelineState::timeScale() const {
    return _timelineData ? 100.0 / packed().timelineArray[_timelineData->offset + static_cast<int>(BinaryOffset::TimelineScale)]
                         : 1.0;
}

// Stored in hundredths of the animation's length: 25 gives 0.25, which setCurrentTime() turns into
// a quarter of the animation's seconds.
double TimelineState::timeOffset() const {
    return _timelineData ? packed().timelineArray[_timelineData->offset + static_cast<int>(BinaryOffset::TimelineOffset)] * 0.01
                         : 0.0;
}

unsigned TimelineState::frameValueOffset() const {
    return packed().timelineArray[_timelineData->offset + static_cast<int>(BinaryOffset::TimelineFrameValueOffset)];
}

// The result is an index into frameArray: the timeline lists an offset for each key, counted from
// where the animation's frames begin.
unsigned TimelineState::frameOffsetOf(unsigned index) const {
    return animation().frameOffset + packed().timelineArray[_timelineData->offset + kTimelineFrames + index];
}

// Sets playState, currentPlayTimes and currentTime in one of three ways: by the short path for a
// single key, by its own clock, or as a copy of the play head. Returns false when neither the loop
// nor the time moved, which lets update() stop at once; a change of playState alone does not
// count.
bool TimelineState::setCurrentTime(double passedTime) {
    const int prevState = playState;
    const unsigned prevPlayTimes = currentPlayTimes;
    const double prevTime = currentTime;
    // The play head this timeline follows.
    const int headState = _playhead->playState;
    const unsigned headPlayTimes = _playhead->currentPlayTimes;
    const double headTime = _playhead->currentTime;
    if (_follows && _frameCount <= 1) {
        // One key (or none): nothing to find but whether it started.
        playState = headState >= 0 ? 1 : -1;
        currentPlayTimes = 1;
        currentTime = headTime;
    } else if (_ownClock) {
        // The action timeline, or one with its own scale or offset.
        const unsigned playTimes = _playhead->playTimes;
        const double duration = _playhead->duration;
        const double totalTime = playTimes * duration;
        passedTime *= timeScale();
        const double offset = timeOffset();
        if (offset != 0.0) passedTime += offset * (static_cast<double>(animation().frameCount) / _playhead->frameRate);
        // Once a limited number of plays is used up, the time stays pinned. With 2 plays of 1.5
        // seconds, 3.0 or more gives 2 plays and 1.500001, where fmod would have jumped back to 0;
        // running backwards past the total ends at 0.
        if (playTimes > 0 && (passedTime >= totalTime || passedTime <= -totalTime)) {
            if (playState <= 0 && _playhead->playheadState == 3) playState = 1;
            currentPlayTimes = playTimes;
            currentTime = passedTime < 0.0 ? 0.0 : duration + 0.000001;
        } else {
            if (playState != 0 && _playhead->playheadState == 3) playState = 0;
            // Reached by an endless play of no length; the divisions and fmod below would give
            // infinity or NaN.
            if (duration <= 0.0) {
                currentPlayTimes = 0;
                currentTime = 0.0;
            } else if (passedTime < 0.0) {
                // Backward time is folded onto the forward range: with a duration of 2, -0.5 gives
                // loop 0 and 2 - 0.5 = 1.5.
                passedTime = -passedTime;
                currentPlayTimes = playCountOf(passedTime / duration);
                currentTime = duration - std::fmod(passedTime, duration);
            } else {
                currentPlayTimes = playCountOf(passedTime / duration);
                currentTime = std::fmod(passedTime, duration);
            }
        }
        // Up to here the time is relative to the played range; position shifts it to where that
        // range starts.
        currentTime += _playhead->position;
    } else {
        playState = headState;
        currentPlayTimes = headPlayTimes;
        currentTime = headTime;
    }
    if (currentPlayTimes == prevPlayTimes && currentTime == prevTime) return false;
    // A start or a new loop arrives at its key frame again.
    if ((prevState < 0 && playState != prevState) || (playState <= 0 && currentPlayTimes != prevPlayTimes)) _frameIndex = -1;
    return true;
}

// A key is arrived at only when the index differs from the last one, so its data is read once and
// not on every update. The tween state is tested after that, since the arrival may just have set
// it.
void TimelineState::update(double passedTime) {
    if (!setCurrentTime(passedTime)) return;
    if (_frameCount > 1) {
        const unsigned frameIndex = currentKeyFrame();
        if (_frameIndex != static_cast<int>(frameIndex)) {
            _frameIndex = static_cast<int>(frameIndex);
            _frameOffset = frameOffsetOf(frameIndex);
            onArriveAtFrame();
        }
    } else if (_frameIndex < 0) {
        _frameIndex = 0;
        // frameOffsetOf() reads the timeline data, so a timeline without any keeps offset 0 and
        // still gets its arrival.
        if (_timelineData) _frameOffset = frameOffsetOf(0);
        onArriveAtFrame();
    }
    if (_tweenState != TweenState::None) onUpdateFrame();
}

// ---------------------------------------------------------------------------
// Tweens

float TweenTimelineState::getEasingValue(TweenType tweenType, float progress, float easing) {
    float value = progress;
    switch (tweenType) {
    case TweenType::QuadIn: value = progress * progress; break;
    case TweenType::QuadOut: value = 1.0f - (1.0f - progress) * (1.0f - progress); break;
    case TweenType::QuadInOut: value = 0.5f * (1.0f - std::cos(progress * Transform::PI)); break;
    default: break;
    }
    // Easing scales how far the curve departs from the straight line: 0 leaves progress as it is,
    // 1 gives the full curve, and a negative value bends the other way. QuadIn at progress 0.5
    // with easing 0.5 gives (0.25 - 0.5) * 0.5 + 0.5 = 0.375.
    return (value - progress) * easing + progress;
}

float TweenTimelineState::getEasingCurveValue(float progress, const int16_t* samples, unsigned count, unsigned offset) {
    if (!(progress > 0.0f)) return 0.0f;  // also NaN (a NaN play head): no sample to pick
    if (progress >= 1.0f) return 1.0f;
    // The samples are the inner points of count + 1 equal segments; the ends, 0 and 10000, are
    // implied. With 3 samples starting 2000, 6000 and progress 0.3, the position is 0.3 * 4 = 1.2,
    // so segment 1 is taken a fifth of the way: 2000 + 4000 * 0.2 = 2800, returned as 0.28.
    const unsigned segmentCount = count + 1;
    const unsigned valueIndex = static_cast<unsigned>(progress * static_cast<float>(segmentCount));
    const float fromValue = valueIndex == 0 ? 0.0f : samples[offset + valueIndex - 1];
    const float toValue = valueIndex >= segmentCount - 1 ? 10000.0f : samples[offset + valueIndex];
    return (fromValue + (toValue - fromValue) * (progress * static_cast<float>(segmentCount) - static_cast<float>(valueIndex))) *
           0.0001f;
}

void TweenTimelineState::resetForPool() {
    TimelineState::resetForPool();
    _tweenType = TweenType::None;
    _tweenEasing = 0.0f;
    _framePosition = 0.0;
    _frameDurationR = 0.0;
    _tweenProgress = 0.0f;
}

// Prepares the tween once per key: its type, its start in seconds and the reciprocal of its
// length, so that onUpdateFrame() needs just a subtraction and a multiplication.
void TweenTimelineState::onArriveAtFrame() {
    // The last key tweens back to the first while more plays of the state
    // follow (its play count, not that of a timeline with its own scale).
    const bool last = _frameIndex == static_cast<int>(_frameCount) - 1;
    const unsigned headPlayTimes = _playhead->currentPlayTimes;
    if (_frameCount > 1 && (!last || _playhead->playTimes == 0 || headPlayTimes + 1 < _playhead->playTimes)) {
        const int16_t* frames = packed().frameArray;
        _tweenType = static_cast<TweenType>(frames[_frameOffset + static_cast<int>(BinaryOffset::FrameTweenType)]);
        _tweenState = _tweenType == TweenType::None ? TweenState::Once : TweenState::Always;
        // Only eased and curved keys carry a third field (the readers check no more).
        if (_tweenType != TweenType::None && _tweenType != TweenType::Line) {
            const int16_t easing = frames[_frameOffset + static_cast<int>(BinaryOffset::FrameTweenEasingOrCurveSampleCount)];
            if (_tweenType == TweenType::Curve) _curveCount = static_cast<unsigned>(easing);
            else _tweenEasing = static_cast<float>(easing) * 0.01f;
        }
        const double frameRateR = 1.0 / _playhead->frameRate;
        _framePosition = frames[_frameOffset] * frameRateR;
        if (last) {
            // The last key has no key after it to measure to, so its tween lasts until the end of
            // the animation.
            const double rest = animation().frameCount * frameRateR - _framePosition;
            _frameDurationR = rest > 0.0 ? 1.0 / rest : 0.0;
        } else {
            // At 24 frames per second, keys at frames 12 and 18 give a start of 0.5 and a length
            // of 0.25 seconds, hence a reciprocal of 4; time 0.625 is then progress 0.5. A length
            // of zero or less gives 0, which holds the progress at 0 instead of dividing by zero.
            const double frameDuration = frames[frameOffsetOf(static_cast<unsigned>(_frameIndex) + 1)] * frameRateR - _framePosition;
            _frameDurationR = frameDuration > 0.0 ? 1.0 / frameDuration : 0.0;
        }
    } else {
        // There is no key to move towards, so this one is held: Once still lets a single
        // onUpdateFrame() through to deliver its values.
        _tweenState = TweenState::Once;
    }
}

void TweenTimelineState::onUpdateFrame() {
    if (_tweenState == TweenState::Always) {
        _tweenProgress = static_cast<float>((currentTime - _framePosition) * _frameDurationR);
        if (_tweenType == TweenType::Curve) {
            _tweenProgress = getEasingCurveValue(_tweenProgress, packed().frameArray, _curveCount,
                                                 _frameOffset + static_cast<int>(BinaryOffset::FrameCurveSamples));
        } else if (_tweenType != TweenType::Line) {
            _tweenProgress = getEasingValue(_tweenType, _tweenProgress, _tweenEasing);
        }
    } else {
        _tweenProgress = 0.0f;
    }
}

void BoneTimelineState::resetForPool() {
    TweenTimelineState::resetForPool();
    bone = nullptr;
    bonePose = nullptr;
}

void SlotTimelineState::resetForPool() {
    TweenTimelineState::resetForPool();
    slot = nullptr;
}

void ConstraintTimelineState::resetForPool() {
    TweenTimelineState::resetForPool();
    constraint = nullptr;
}

// ---------------------------------------------------------------------------
// Play head, draw order

void ActionTimelineState::setCurrentTime(double value) {
    TimelineState::setCurrentTime(value);
    // Without a remembered index, landing on the same key as before still counts as an arrival.
    _frameIndex = -1;
}

void ZOrderTimelineState::onArriveAtFrame() {
    // A timeline that has not started leaves the draw order alone.
    if (playState < 0) return;
    const int16_t* frames = packed().frameArray;
    // The key's second field is the number of entries, which follow from the third field on. A key
    // with none passes null instead of a list.
    const int count = frames[_frameOffset + 1];
    if (count > 0) _playhead->armature->_sortZOrder(frames, _frameOffset + 2);
    else _playhead->armature->_sortZOrder(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Bones

using Field = float Transform::*;

// The parts of a bone's pose each kind keys, in the order of its values.
const BoneTimelineState::Channels BoneAllTimelineState::kChannels{
    {&Transform::x, &Transform::y, &Transform::rotation, &Transform::skew, &Transform::scaleX, &Transform::scaleY}, 6, 4};
const BoneTimelineState::Channels BoneTranslateTimelineState::kChannels{{&Transform::x, &Transform::y}, 2, 2};
const BoneTimelineState::Channels BoneRotateTimelineState::kChannels{{&Transform::rotation, &Transform::skew}, 2, 2};
const BoneTimelineState::Channels BoneScaleTimelineState::kChannels{{&Transform::scaleX, &Transform::scaleY}, 2, 0};

// Loads the key's values into current and the way to the next key into delta, for the fields this
// kind lists. The base call comes first because it decides whether the key tweens at all.
inline void BoneTimelineState::arriveAtFrame(const Channels& c) {
    TweenTimelineState::onArriveAtFrame();
    Transform& current = bonePose->current;
    Transform& delta = bonePose->delta;
    if (!_timelineData) {
        for (unsigned i = 0; i < c.count; ++i) {
            // Without data the pose is neutral: the first c.additive fields rest at 0, the scales
            // after them at 1. For the kind with six fields that means four zeros and two ones.
            current.*c.fields[i] = i < c.additive ? 0.0f : 1.0f;
            delta.*c.fields[i] = 0.0f;
        }
        return;
    }
    const unsigned base = animation().frameFloatOffset + frameValueOffset();
    const bool last = _frameIndex == static_cast<int>(_frameCount) - 1;
    const float* floats = packed().frameFloatArray;
    // Keys lie one after another with c.count floats each, so with two fields key 3 starts 6
    // floats after base.
    const float* key = floats + base + static_cast<unsigned>(_frameIndex) * c.count;
    // The last key tweens back to the first.
    const float* next = last ? floats + base : key + c.count;
    const bool tween = _tweenState == TweenState::Always;
    for (unsigned i = 0; i < c.count; ++i) {
        current.*c.fields[i] = key[i];
        // A held key gets a delta of 0, so no difference to the next key is left over in the pose.
        delta.*c.fields[i] = tween ? next[i] - key[i] : 0.0f;
    }
}

inline void BoneTimelineState::updateFrame(const Channels& c) {
    TweenTimelineState::onUpdateFrame();
    bone->_transformDirty = true;
    // A held key needs to reach result just once. None stops TimelineState::update() from calling
    // again until the next arrival sets the state anew. This has to follow the base call, which
    // still reads the state to choose the progress.
    if (_tweenState != TweenState::Always) _tweenState = TweenState::None;
    BonePose& pose = *bonePose;
    const float progress = _tweenProgress;
    for (unsigned i = 0; i < c.count; ++i) {
        const Field f = c.fields[i];
        pose.result.*f = pose.current.*f + pose.delta.*f * progress;
    }
}

// Writes the result into the bone's animation pose. The state is what BlendState::update()
// returned: 2 adds to what earlier states wrote, and any other value overwrites it, so a state
// that got 0 should not be blended. Example: scale 1.5 at weight 0.5 writes 0.5 * 0.5 + 1 = 1.25;
// a second state with scale 2 at weight 0.5 adds 0.5 and makes it 1.75.
inline void BoneTimelineState::blendInto(const Channels& c, int state) {
    const float weight = bone->_blendState.blendWeight;
    Transform& pose = bone->animationPose;
    const Transform& result = bonePose->result;
    for (unsigned i = 0; i < c.count; ++i) {
        const Field f = c.fields[i];
        // Scales blend as their change from 1.
        const float identity = i < c.additive ? 0.0f : 1.0f;
        if (state == 2) pose.*f += (result.*f - identity) * weight;
        else if (weight != 1.0f) pose.*f = (result.*f - identity) * weight + identity;
        else pose.*f = result.*f;
    }
    // During a fade the weight can change while the result stands still, so updateFrame() may not
    // have marked the bone; without this its transform would keep the old weight.
    if (_playhead->fadeState != 0 || _playhead->subFadeState != 0) bone->_transformDirty = true;
}

// The hooks below hand the kind's own channel table to the shared loops, so the kinds differ only
// in their tables.
template <class Kind>
void BoneChannelsTimelineState<Kind>::onArriveAtFrame() {
    arriveAtFrame(Kind::kChannels);
}

template <class Kind>
void BoneChannelsTimelineState<Kind>::onUpdateFrame() {
    updateFrame(Kind::kChannels);
}

template <class Kind>
void BoneChannelsTimelineState<Kind>::blend(int state) {
    blendInto(Kind::kChannels, state);
}

template <class Kind>
const BoneTimelineState::Channels& BoneChannelsTimelineState<Kind>::channels() const {
    return Kind::kChannels;
}

// The template's member bodies are defined here and not in the header, so each kind must be
// instantiated here for other code to link. A new kind needs its own line.
template class BoneChannelsTimelineState<BoneAllTimelineState>;
template class BoneChannelsTimelineState<BoneTranslateTimelineState>;
template class BoneChannelsTimelineState<BoneRotateTimelineState>;
template class BoneChannelsTimelineState<BoneScaleTimelineState>;

// Brings the angles back into the normal range before the fade. A rotation that had wound through
// several turns would otherwise spin back through them as its weight falls.
void BoneTimelineState::fadeOut() {
    const Channels& c = channels();
    for (unsigned i = 0; i < c.count; ++i) {
        const Field f = c.fields[i];
        if (f == &Transform::rotation || f == &Transform::skew) bonePose->result.*f = Transform::normalizeRadian(bonePose->result.*f);
    }
}

// ---------------------------------------------------------------------------
// Factories

// ---------------------------------------------------------------------------
// Surfaces

void DeformKeys::readHeader(const int16_t* frameInts, unsigned header, unsigned animationFloatOffset) {
    deformCount = static_cast<unsigned>(frameInts[header + static_cast<int>(BinaryOffset::DeformCount)]);
    valueCount = static_cast<unsigned>(frameInts[header + static_cast<int>(BinaryOffset::DeformValueCount)]);
    valueOffset = static_cast<unsigned>(frameInts[header + static_cast<int>(BinaryOffset::DeformValueOffset)]);
    // The field is 16 bits wide but unsigned in meaning: a stored -1 stands for 65535. Without the
    // cast, offsets above 32767 would point before the animation's floats.
    frameFloatOffset = static_cast<uint16_t>(frameInts[header + static_cast<int>(BinaryOffset::DeformFloatOffset)]) + animationFloatOffset;
    // Sizes the buffers to the number of keyed values, which arrive() relies on when it writes by
    // index.
    current.assign(valueCount, 0.0f);
    delta.assign(valueCount, 0.0f);
    result.assign(valueCount, 0.0f);
}

// Uses the same layout as the bone keys, with valueCount floats per key: with 4 values, key 2
// starts 8 floats after frameFloatOffset. The last key takes the first as its next, so a looping
// lattice closes without a jump.
void DeformKeys::arrive(const float* frameFloats, int frameIndex, unsigned frameCount, bool tweens) {
    const float* key = frameFloats + frameFloatOffset + static_cast<unsigned>(frameIndex) * valueCount;
    const float* next = frameIndex == static_cast<int>(frameCount) - 1 ? frameFloats + frameFloatOffset : key + valueCount;
    for (unsigned i = 0; i < valueCount; ++i) {
        current[i] = key[i];
        delta[i] = tweens ? next[i] - key[i] : 0.0f;
    }
}

void SurfaceTimelineState::resetForPool() {
    BoneTimelineState::resetForPool();
    _keys.clear();
}

// A surface timeline keys no field of a bone's pose. The count of 0 makes the inherited fadeOut()
// do nothing, so bonePose is not touched.
const BoneTimelineState::Channels& SurfaceTimelineState::channels() const {
    static const Channels none{{}, 0, 0};
    return none;
}

// Called at the end of init(), so without timeline data the bone must already be assigned by then,
// or the offset count is not set.
void SurfaceTimelineState::onInit() {
    if (_timelineData) {
        _keys.readHeader(packed().frameIntArray,
                         animation().frameIntOffset +
                             packed().timelineArray[_timelineData->offset + static_cast<int>(BinaryOffset::TimelineFrameValueCount)],
                         animation().frameFloatOffset);
    } else if (bone && bone->getBoneData()->type == BoneType::Surface) {
        // The setup lattice: no offsets.
        _keys.deformCount = static_cast<unsigned>(static_cast<const SurfaceData*>(bone->getBoneData())->vertices.size());
    }
}

void SurfaceTimelineState::onArriveAtFrame() {
    TweenTimelineState::onArriveAtFrame();
    if (_timelineData) _keys.arrive(packed().frameFloatArray, _frameIndex, _frameCount, _tweenState == TweenState::Always);
}

void SurfaceTimelineState::onUpdateFrame() {
    TweenTimelineState::onUpdateFrame();
    // As a bone timeline: a new frame marks the surface when it is reached,
    // blended or not. A frame reached under a layer that took the whole
    // weight does not move the lattice on a later update that blends it.
    if (bone) bone->_transformDirty = true;
    // As with bone timelines, a held key is worked out once and then left until the next arrival.
    if (_tweenState != TweenState::Always) _tweenState = TweenState::None;
    _keys.tween(_tweenProgress);
}

// Adds or overwrites the lattice offsets by weight, following the same state values as
// blendInto(). Offsets are neutral at 0, so they need no identity term. The type test also guards
// the casts to Surface and SurfaceData below.
void SurfaceTimelineState::blend(int state) {
    if (!bone || bone->getBoneData()->type != BoneType::Surface) return;
    std::vector<float>& deform = static_cast<Surface*>(bone)->_deformVertices;
    // The keys and the lattice may disagree on the number of coordinates; the smaller count keeps
    // the loop within the lattice's.
    const std::size_t count = std::min<std::size_t>(_keys.deformCount, static_cast<const SurfaceData*>(bone->getBoneData())->vertices.size());
    // Only grows the list, and new entries start at 0 so that a state which adds has something
    // defined to add to.
    if (deform.size() < count) deform.resize(count, 0.0f);
    const float weight = bone->_blendState.blendWeight;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = _keys.at(i);
        if (state == 2) deform[i] += value * weight;
        else deform[i] = weight != 1.0f ? value * weight : value;
    }
    if (_playhead->fadeState != 0 || _playhead->subFadeState != 0) bone->_transformDirty = true;
}

// Objects come from the pool and still need their bone and init(). A type that is not a bone
// timeline gives null, which the caller has to check for.
BoneTimelineState* createBoneTimeline(TimelineType type) {
    switch (type) {
    case TimelineType::Surface: return BaseObject::borrowObject<SurfaceTimelineState>();
    case TimelineType::BoneAll: return BaseObject::borrowObject<BoneAllTimelineState>();
    case TimelineType::BoneTranslate: return BaseObject::borrowObject<BoneTranslateTimelineState>();
    case TimelineType::BoneRotate: return BaseObject::borrowObject<BoneRotateTimelineState>();
    case TimelineType::BoneScale: return BaseObject::borrowObject<BoneScaleTimelineState>();
    default: return nullptr;
    }
}

SlotTimelineState* createSlotTimeline(TimelineType type) {
    switch (type) {
    case TimelineType::SlotDisplay: return BaseObject::borrowObject<SlotDislayTimelineState>();
    case TimelineType::SlotColor: return BaseObject::borrowObject<SlotColorTimelineState>();
    case TimelineType::SlotDeform: return BaseObject::borrowObject<DeformTimelineState>();
    default: return nullptr;
    }
}

ConstraintTimelineState* createConstraintTimeline(TimelineType type) {
    // IK is the one constraint kind with a timeline here; other types give null, as in the
    // factories above.
    return type == TimelineType::IKConstraint ? BaseObject::borrowObject<IKConstraintTimelineState>() : nullptr;
}

}  // namespace dragonBones
