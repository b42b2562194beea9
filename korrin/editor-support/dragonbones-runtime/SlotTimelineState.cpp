// Timeline states of slots (display index, colour, deform offsets), of IK
// constraints and of child-armature animations (see TimelineState.h).
#include <algorithm>
#include <cmath>

#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Constraint.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "korrin/editor-support/dragonbones-runtime/TimelineState.h"

namespace dragonBones {

namespace {

// Either kind of fade makes the timelines below blend into the current value instead of setting
// it.
bool fading(const TimelinePlayhead& playhead) { return playhead.fadeState != 0 || playhead.subFadeState != 0; }

// std::lround of a float, without the library call where the float has a
// fraction (below 2^23 in size; beyond, and for NaN, the library decides).
long roundedOffset(float value) {
    // Written as a negated comparison because NaN fails every comparison and so takes the library
    // path too.
    if (!(std::fabs(value) < 8388608.0f)) return std::lround(value);
    const int whole = static_cast<int>(value);
    const float fraction = value - static_cast<float>(whole);  // exact
    // Halves go away from zero, as with lround: 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2.
    return whole + (fraction >= 0.5f ? 1 : fraction <= -0.5f ? -1 : 0);
}

// A slot colour's channels in the order a colour key holds them (as
// constants, so that the loops over them unroll to the members).
constexpr float ColorTransform::*kMultipliers[4] = {&ColorTransform::alphaMultiplier, &ColorTransform::redMultiplier,
                                                    &ColorTransform::greenMultiplier, &ColorTransform::blueMultiplier};
// Entry i here belongs to value 4 + i of a colour, and entry i of kMultipliers to value i, so both
// arrays must keep the same channel order.
constexpr int ColorTransform::*kOffsets[4] = {&ColorTransform::alphaOffset, &ColorTransform::redOffset,
                                              &ColorTransform::greenOffset, &ColorTransform::blueOffset};

}  // namespace

void SlotDislayTimelineState::onArriveAtFrame() {
    if (playState < 0) return;
    // The index is the second value of the frame's entry. Without timeline data the slot goes back
    // to its setup display.
    const int displayIndex = _timelineData ? packed().frameArray[_frameOffset + 1] : slot->getSlotData()->displayIndex;
    if (slot->getDisplayIndex() != displayIndex) slot->_setDisplayIndex(displayIndex, true);
}

// ---------------------------------------------------------------------------

void SlotColorTimelineState::resetForPool() {
    SlotTimelineState::resetForPool();
    _dirty = false;
    _keyColour = _nextColour = 0;
}

// Stores where the two colours start in the shared integer array, not the colours themselves;
// colourNow reads them when needed. Without a tween both point to the same key.
void SlotColorTimelineState::onArriveAtFrame() {
    TweenTimelineState::onArriveAtFrame();
    if (!_timelineData) return;  // the slot's setup colour, read by colourNow
    const unsigned valueOffset = animation().frameIntOffset + frameValueOffset() + static_cast<unsigned>(_frameIndex);
    const int16_t* frameInts = packed().frameIntArray;
    // Going through an unsigned type doubles the reach of the 16-bit value: a stored -25536 is
    // read as 40000.
    _keyColour = static_cast<uint16_t>(frameInts[valueOffset]);
    _nextColour = _keyColour;
    if (_tweenState == TweenState::Always) {
        // The last frame tweens towards the first, so a loop closes smoothly: of three frames,
        // frame 2 heads for frame 0.
        const unsigned nextOffset = _frameIndex == static_cast<int>(_frameCount) - 1
                                        ? animation().frameIntOffset + frameValueOffset()
                                        : valueOffset + 1;
        _nextColour = static_cast<uint16_t>(frameInts[nextOffset]);
    }
}

// Gives four multipliers, then four offsets. A multiplier keyed 100 and then 50 is 1.0 + (0.5 -
// 1.0) * 0.5 = 0.75 halfway.
void SlotColorTimelineState::colourNow(float out[8]) const {
    if (!_timelineData) {
        const ColorTransform& color = *slot->getSlotData()->color;
        const float setup[8] = {color.alphaMultiplier, color.redMultiplier, color.greenMultiplier, color.blueMultiplier,
                                static_cast<float>(color.alphaOffset), static_cast<float>(color.redOffset),
                                static_cast<float>(color.greenOffset), static_cast<float>(color.blueOffset)};
        // The added term is zero for any finite progress, so the setup colour passes unchanged,
        // while a NaN progress still shows in the result as it does for keyed colours.
        for (int i = 0; i < 8; ++i) out[i] = setup[i] + 0.0f * _tweenProgress;
        return;
    }
    // Locals: `out` may alias the members as far as the compiler knows.
    const int16_t* key = packed().intArray + _keyColour;
    const int16_t* next = packed().intArray + _nextColour;
    const float progress = _tweenProgress;
    float values[8];
    for (int i = 0; i < 8; ++i) {
        // Multipliers are kept in hundredths, offsets whole.
        const float scale = i < 4 ? 0.01f : 1.0f;
        const float from = static_cast<float>(key[i]) * scale;
        values[i] = from + (static_cast<float>(next[i]) * scale - from) * progress;
    }
    std::copy(values, values + 8, out);
}

void SlotColorTimelineState::onUpdateFrame() {
    TweenTimelineState::onUpdateFrame();
    // A held key has no tween to keep it active, so this flag alone carries its colour to the
    // slot; a tween raises it anew on each frame update.
    _dirty = true;
    if (_tweenState != TweenState::Always) _tweenState = TweenState::None;
}

void SlotColorTimelineState::fadeOut() {
    // With both cleared, colourChange answers None and the slot's colour is left to other
    // timelines until the next frame update.
    _tweenState = TweenState::None;
    _dirty = false;
}

// During a fade the flag stays raised, because only Set clears it. A held key therefore blends on
// every update of the fade and is set exactly once when the fade is over.
SlotColorTimelineState::ColourChange SlotColorTimelineState::colourChange() const {
    if (_tweenState == TweenState::None && !_dirty) return ColourChange::None;
    if (fading(*_playhead)) return ColourChange::Blend;
    return _dirty ? ColourChange::Set : ColourChange::None;
}

void SlotColorTimelineState::update(double passedTime) {
    // The base update goes first, since it is what brings the frame and tween values read below up
    // to date.
    SlotTimelineState::update(passedTime);
    const ColourChange change = colourChange();
    if (change == ColourChange::None) return;
    float result[8];
    colourNow(result);
    ColorTransform& color = slot->_colorTransform;
    float* exact = slot->_colorOffsetValues;
    // Offsets are whole numbers on the slot: the nearest to the tweened
    // value. What the slot shows is read back at the fraction this timeline
    // left, unless something else has changed the offset since.
    auto shown = [&](int i) {
        const int offset = color.*kOffsets[i];
        // If the exact value is 10.4 and the slot holds 10, the answer is 10.4; if something has
        // since put 30 there, it is 30.
        return roundedOffset(exact[i]) == offset ? exact[i] : static_cast<float>(offset);
    };
    auto setOffset = [&](int i, float value) {
        exact[i] = value;
        color.*kOffsets[i] = static_cast<int>(roundedOffset(value));
    };
    bool differs = false;
    // Compares exact offsets, so a step from 10.1 to 10.3 counts as a difference although both
    // show 10. Equal colours leave _colorDirty alone and spare the engine the work.
    for (int i = 0; i < 4 && !differs; ++i) differs = color.*kMultipliers[i] != result[i] || shown(i) != result[4 + i];
    if (change == ColourChange::Blend) {
        // Blend from what the slot shows towards this timeline's colour.
        if (!differs) return;
        // Squared, so the fade starts gently: at a fadeProgress of 0.5 a quarter of the remaining
        // distance is covered. Each update starts from the result of the last, and 1 lands on the
        // target.
        const float progress = _playhead->fadeProgress * _playhead->fadeProgress;
        for (int i = 0; i < 4; ++i) {
            float& multiplier = color.*kMultipliers[i];
            multiplier += (result[i] - multiplier) * progress;
            const float from = shown(i);
            setOffset(i, from + (result[4 + i] - from) * progress);
        }
        slot->_colorDirty = true;
    } else {
        // Dropped even when the colour already matches, otherwise a held key would be compared
        // again on every update.
        _dirty = false;
        if (!differs) return;
        for (int i = 0; i < 4; ++i) {
            color.*kMultipliers[i] = result[i];
            setOffset(i, result[4 + i]);
        }
        slot->_colorDirty = true;
    }
}

// ---------------------------------------------------------------------------

void DeformTimelineState::resetForPool() {
    SlotTimelineState::resetForPool();
    vertexOffset = 0;
    _dirty = false;
    _keys.clear();
}

void DeformTimelineState::onInit() {
    // Null data: the setup pose of the mesh at `vertexOffset` (set by the
    // state), no offsets for as many vertices as the slot deforms.
    if (!_timelineData) return;
    // The timeline stores its header position relative to the animation's own integers, so both
    // offsets are added.
    const unsigned header = animation().frameIntOffset +
                            packed().timelineArray[_timelineData->offset + static_cast<int>(BinaryOffset::TimelineFrameValueCount)];
    // Read as unsigned because update compares it with the mesh's own offset to find out whether
    // this timeline belongs to the mesh on show.
    vertexOffset = static_cast<uint16_t>(packed().frameIntArray[header + static_cast<int>(BinaryOffset::DeformVertexOffset)]);
    _keys.readHeader(packed().frameIntArray, header, animation().frameFloatOffset);
}

void DeformTimelineState::onArriveAtFrame() {
    TweenTimelineState::onArriveAtFrame();
    if (_timelineData) _keys.arrive(packed().frameFloatArray, _frameIndex, _frameCount, _tweenState == TweenState::Always);
}

void DeformTimelineState::onUpdateFrame() {
    TweenTimelineState::onUpdateFrame();
    _dirty = true;
    if (_tweenState != TweenState::Always) _tweenState = TweenState::None;
    // Comes after the base call, which settles the progress used here.
    _keys.tween(_tweenProgress);
}

void DeformTimelineState::fadeOut() {
    _tweenState = TweenState::None;
    _dirty = false;
}

// The tests come before the base update, so a timeline whose mesh is not shown does no frame work
// at all.
void DeformTimelineState::update(double passedTime) {
    DeformVertices* deform = slot->_deformVertices;
    // Only while the slot shows the mesh this timeline was keyed for.
    if (!deform || !deform->verticesData || deform->verticesData->offset != vertexOffset) return;
    // The keys would write past the offsets the slot has room for, so such a mesh is left
    // untouched.
    if (_timelineData && deform->vertices.size() < _keys.deformCount) return;
    SlotTimelineState::update(passedTime);
    if (_tweenState == TweenState::None && !_dirty) return;
    std::vector<float>& result = deform->vertices;
    auto target = [&](unsigned i) { return _keys.at(i); };
    // With null data the whole list is covered, which takes each offset back to the setup pose.
    const unsigned count = _timelineData ? std::min<unsigned>(_keys.deformCount, static_cast<unsigned>(result.size()))
                                         : static_cast<unsigned>(result.size());
    if (fading(*_playhead)) {
        const float progress = _playhead->fadeProgress * _playhead->fadeProgress;
        // Moves by the squared progress from the current offsets, and _dirty stays raised so that
        // a held key goes on blending and is copied exactly after the fade.
        for (unsigned i = 0; i < count; ++i) result[i] += (target(i) - result[i]) * progress;
        deform->verticesDirty = true;
    } else if (_dirty) {
        _dirty = false;
        _keys.copyTo(result.data(), count);
        deform->verticesDirty = true;
    }
}

// ---------------------------------------------------------------------------

void IKConstraintTimelineState::resetForPool() {
    ConstraintTimelineState::resetForPool();
    _current = 0.0f;
    _delta = 0.0f;
}

// Each frame holds two integers, the bend direction and the weight in hundredths. Keys of 75 and
// then 25 give a start of 0.75 and a delta of -0.5, so the weight is 0.5 halfway. The direction
// can't be tweened and switches at the key.
void IKConstraintTimelineState::onArriveAtFrame() {
    TweenTimelineState::onArriveAtFrame();
    auto* ik = static_cast<IKConstraint*>(constraint);
    if (_timelineData) {
        const unsigned valueOffset = animation().frameIntOffset + frameValueOffset() + static_cast<unsigned>(_frameIndex) * 2;
        ik->_bendPositive = packed().frameIntArray[valueOffset] != 0;
        _current = static_cast<float>(packed().frameIntArray[valueOffset + 1]) * 0.01f;
        if (_tweenState == TweenState::Always) {
            // Frames are two values apart, and the last one again heads for the first.
            const unsigned next = _frameIndex == static_cast<int>(_frameCount) - 1 ? animation().frameIntOffset + frameValueOffset()
                                                                                 : valueOffset + 2;
            _delta = static_cast<float>(packed().frameIntArray[next + 1]) * 0.01f - _current;
        } else {
            // Cleared so that the slope of an earlier tween does not act on a held key.
            _delta = 0.0f;
        }
    } else {
        // Without timeline data the constraint returns to its setup weight and bend direction.
        const auto* data = static_cast<const IKConstraintData*>(ik->_constraintData);
        _current = data->weight;
        _delta = 0.0f;
        ik->_bendPositive = data->bendPositive;
    }
    ik->invalidPose();
}

void IKConstraintTimelineState::onUpdateFrame() {
    TweenTimelineState::onUpdateFrame();
    if (_tweenState != TweenState::Always) _tweenState = TweenState::None;
    auto* ik = static_cast<IKConstraint*>(constraint);
    ik->_weight = _current + _delta * _tweenProgress;
    // Marked on every frame update, since a tween changes the weight between keys as well.
    ik->invalidPose();
}

// ---------------------------------------------------------------------------

void AnimationTimelineState::resetForPool() {
    TweenTimelineState::resetForPool();
    animationState = nullptr;
    frameRate = 24;
    time = 0.0f;
    weight = 1.0f;
    _current[0] = _current[1] = _delta[0] = _delta[1] = 0.0f;
}

void AnimationTimelineState::onArriveAtFrame() {
    TweenTimelineState::onArriveAtFrame();
    if (!_timelineData) return;
    // Turns keyed frame numbers into time: frame 12 at a rate of 24 gives 0.5. A rate of 0 falls
    // back to 24, which avoids a division by zero.
    const float frameRateR = 1.0f / static_cast<float>(frameRate ? frameRate : 24);
    const unsigned valueOffset = animation().frameIntOffset + frameValueOffset() + static_cast<unsigned>(_frameIndex) * 2;
    _current[0] = static_cast<float>(packed().frameIntArray[valueOffset]) * frameRateR;
    // The weight is kept in hundredths, so 100 means full weight.
    _current[1] = static_cast<float>(packed().frameIntArray[valueOffset + 1]) * 0.01f;
    if (_tweenState == TweenState::Always) {
        const unsigned next = _frameIndex == static_cast<int>(_frameCount) - 1 ? animation().frameIntOffset + frameValueOffset()
                                                                             : valueOffset + 2;
        // The delta is taken after the same scaling as the start value, so both can be combined
        // directly with the progress.
        _delta[0] = static_cast<float>(packed().frameIntArray[next]) * frameRateR - _current[0];
        _delta[1] = static_cast<float>(packed().frameIntArray[next + 1]) * 0.01f - _current[1];
    } else {
        _delta[0] = _delta[1] = 0.0f;
    }
}

void AnimationTimelineState::onUpdateFrame() {
    TweenTimelineState::onUpdateFrame();
    if (_tweenState != TweenState::Always) _tweenState = TweenState::None;
    // A negative start value means the key sets no time: the last one stands, while the weight is
    // still updated.
    if (_current[0] >= 0.0f) time = _current[0] + _delta[0] * _tweenProgress;
    weight = _current[1] + _delta[1] * _tweenProgress;
}

}  // namespace dragonBones
