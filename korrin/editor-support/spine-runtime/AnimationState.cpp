#include "korrin/editor-support/spine-runtime/AnimationState.h"

#include <algorithm>
#include <cfloat>

#include "korrin/editor-support/spine-runtime/AnimationStateData.h"
#include "korrin/editor-support/spine-runtime/Skeleton.h"

namespace spine {

namespace {

// How a timeline of an entry that mixes out is applied.
enum TimelineMode : int {
    // A lower track or an entry mixed from keys the same property: blend
    // with what they left.
    Subsequent = 0,
    // First to key the property: mix from the setup pose.
    First = 1,
    // The entry mixing in holds the previous pose (hold previous).
    HoldSubsequent = 2,
    HoldFirst = 3,
    // The entry mixing in keys the property but the one after it does not:
    // fade with that later entry's mix so the pose does not dip to setup.
    HoldMix = 4
};

// Slot attachment states, relative to the state's _unkeyedState.
constexpr int AttachmentSetup = 1;
constexpr int AttachmentCurrent = 2;

// Modes are computed for every entry but one mixed in with the add blend
// while it mixes from another; such an entry's timelines mix as first keys.
int modeOf(const Vector<int>& modes, size_t timeline) { return timeline < modes.size() ? modes[timeline] : First; }

MixBlend mixBlendOf(MixBlend blend) {
    return static_cast<uint32_t>(blend) <= static_cast<uint32_t>(MixBlend_Add) ? blend : MixBlend_Replace;
}

// Degrees into [-180, 180), as the rotation mixes need them.
inline float wrapRotation(float degrees) { return MathUtil::wrapTurns(degrees); }

float signum(float value) { return value > 0 ? 1.0f : (value < 0 ? -1.0f : 0.0f); }

// The index of the first frame whose time is after `time`, in units of
// `entries` floats; `time` lies within [frames[0], last frame time).
size_t frameAfter(const Vector<float>& frames, float time, size_t entries) {
    size_t low = 0, high = frames.size() / entries - 1;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (frames[(middle + 1) * entries] <= time)
            low = middle + 1;
        else
            high = middle;
    }
    return (low + 1) * entries;
}

}  // namespace

// A set of property ids, cleared and refilled whenever the tracks' entries
// change; open addressing over a power-of-two table.
class AnimationState::PropertySet : public SpineObject {
public:
    void clear() {
        for (size_t i = 0; i < _slots.size(); ++i) _slots[i] = Empty;
        _count = 0;
    }
    // True when the id was not in the set yet.
    bool add(int id) {
        if ((_count + 1) * 2 > _slots.size()) grow();
        return insert(id);
    }

private:
    static constexpr int64_t Empty = INT64_MIN;

    bool insert(int id) {
        const size_t mask = _slots.size() - 1;
        for (size_t i = (static_cast<uint32_t>(id) * 2654435761u) & mask;; i = (i + 1) & mask) {
            if (_slots[i] == id) return false;
            if (_slots[i] == Empty) {
                _slots[i] = id;
                ++_count;
                return true;
            }
        }
    }
    void grow() {
        Vector<int64_t> old(_slots);
        _slots.setSize(old.size() ? old.size() * 2 : 64, Empty);
        clear();
        for (size_t i = 0; i < old.size(); ++i)
            if (old[i] != Empty) insert(static_cast<int>(old[i]));
    }

    Vector<int64_t> _slots;
    size_t _count = 0;
};

// ---- TrackEntry ----

float TrackEntry::getAnimationTime() const {
    if (_loop) {
        const float duration = _animationEnd - _animationStart;
        if (duration == 0) return _animationStart;
        return std::fmod(_trackTime, duration) + _animationStart;
    }
    return std::fmin(_trackTime + _animationStart, _animationEnd);
}

void TrackEntry::reset() {
    _animation = nullptr;
    _next = _mixingFrom = _mixingTo = nullptr;
    _listener = nullptr;
    _listenerObject = nullptr;
    _timelineMode.clear();
    _timelineHoldMix.clear();
    _timelinesRotation.clear();
    setRendererObject(nullptr);
}

// ---- AnimationState ----

AnimationState::AnimationState(AnimationStateData* data) : _data(data), _propertyIds(new PropertySet()) {}

AnimationState::~AnimationState() {
    _destroying = true;
    if (_drainAlive) *_drainAlive = false;
    // Listeners still hear every entry go, so what they keep per entry is
    // freed; what they do to the state from here on is ignored.
    for (size_t i = 0; i < _entries.size(); ++i) {
        TrackEntry* entry = _entries[i];
        if (entry->_pooled || entry->_disposed) continue;
        entry->_disposed = true;
        if (entry->_listenerObject)
            entry->_listenerObject->callback(this, EventType_Dispose, entry, nullptr);
        else if (entry->_listener)
            entry->_listener(this, EventType_Dispose, entry, nullptr);
        if (_listenerObject)
            _listenerObject->callback(this, EventType_Dispose, entry, nullptr);
        else if (_listener)
            _listener(this, EventType_Dispose, entry, nullptr);
    }
    deleteAll(_entries);
    delete _propertyIds;
    delete _emptyAnimation;
}

void AnimationState::setListener(AnimationStateListener listener) {
    _listener = listener;
    _listenerObject = nullptr;
}

void AnimationState::setListener(AnimationStateListenerObject* listener) {
    _listener = nullptr;
    _listenerObject = listener;
}

TrackEntry* AnimationState::getCurrent(size_t trackIndex) {
    return trackIndex < _tracks.size() ? _tracks[trackIndex] : nullptr;
}

Animation* AnimationState::emptyAnimation() {
    if (!_emptyAnimation) {
        Vector<Timeline*> none;
        _emptyAnimation = new Animation(String("<empty>"), none, 0);
    }
    return _emptyAnimation;
}

void AnimationState::update(float delta) {
    if (_destroying) return;
    delta *= _timeScale;
    for (size_t i = 0; i < _tracks.size(); ++i) {
        TrackEntry* current = _tracks[i];
        if (!current) continue;

        current->_animationLast = current->_nextAnimationLast;
        current->_trackLast = current->_nextTrackLast;

        float currentDelta = delta * current->_timeScale;
        if (current->_delay > 0) {
            current->_delay -= currentDelta;
            if (current->_delay > 0) continue;
            currentDelta = -current->_delay;
            current->_delay = 0;
        }

        TrackEntry* next = current->_next;
        if (next) {
            // The next entry starts once its delay has passed, keeping the
            // time left over past that point.
            const float nextTime = current->_trackLast - next->_delay;
            if (nextTime >= 0) {
                next->_delay = 0;
                next->_trackTime += current->_timeScale == 0
                                        ? 0
                                        : (nextTime / current->_timeScale + delta) * next->_timeScale;
                current->_trackTime += currentDelta;
                setCurrent(i, next, true);
                for (; next->_mixingFrom; next = next->_mixingFrom) next->_mixTime += delta;
                continue;
            }
        } else if (current->_trackLast >= current->_trackEnd && !current->_mixingFrom) {
            // Past the track end with nothing queued and nothing to mix from.
            _tracks[i] = nullptr;
            queue(EventType_End, current);
            disposeNext(current);
            continue;
        }

        if (current->_mixingFrom && updateMixingFrom(current, delta)) {
            // Every entry mixed from has finished: they all end.
            TrackEntry* from = current->_mixingFrom;
            current->_mixingFrom = nullptr;
            if (from) from->_mixingTo = nullptr;
            for (; from; from = from->_mixingFrom) queue(EventType_End, from);
        }
        current->_trackTime += currentDelta;
    }
    drain();
}

bool AnimationState::updateMixingFrom(TrackEntry* to, float delta) {
    TrackEntry* from = to->_mixingFrom;
    if (!from) return true;

    const bool finished = updateMixingFrom(from, delta);
    from->_animationLast = from->_nextAnimationLast;
    from->_trackLast = from->_nextTrackLast;

    // A mix time above zero means the entry mixed from was applied at least
    // once.
    if (to->_mixTime > 0 && to->_mixTime >= to->_mixDuration) {
        // Done once nothing of it shows any more, or at once for a zero mix
        // (a single frame that undoes what it keyed).
        if (from->_totalAlpha == 0 || to->_mixDuration == 0) {
            to->_mixingFrom = from->_mixingFrom;
            if (from->_mixingFrom) from->_mixingFrom->_mixingTo = to;
            to->_interruptAlpha = from->_interruptAlpha;
            queue(EventType_End, from);
        }
        return finished;
    }

    from->_trackTime += delta * from->_timeScale;
    to->_mixTime += delta;
    return false;
}

bool AnimationState::apply(Skeleton& skeleton) {
    if (_destroying) return false;
    if (_animationsChanged) animationsChanged();

    bool applied = false;
    for (size_t i = 0; i < _tracks.size(); ++i) {
        TrackEntry* current = _tracks[i];
        if (!current || current->_delay > 0) continue;
        applied = true;
        const MixBlend blend = i == 0 ? MixBlend_First : mixBlendOf(current->_mixBlend);

        // Entries mixed from go first; the current one blends over them.
        float mix = current->_alpha;
        if (current->_mixingFrom)
            mix *= applyMixingFrom(current, skeleton, blend);
        else if (current->_trackTime >= current->_trackEnd && !current->_next)
            mix = 0;

        const float animationLast = current->_animationLast, animationTime = current->getAnimationTime();
        Vector<Timeline*>& timelines = current->_animation->getTimelines();
        const size_t timelineCount = timelines.size();
        if ((i == 0 && mix == 1) || blend == MixBlend_Add) {
            for (size_t ii = 0; ii < timelineCount; ++ii) {
                const FramePosition& at = positionOf(timelines, ii, animationTime);
                Timeline* timeline = timelines[ii];
                if (!timeline->takesPositions() && timeline->getRTTI().isExactly(AttachmentTimeline::rtti))
                    applyAttachmentTimeline(static_cast<AttachmentTimeline*>(timeline), skeleton, animationTime, blend,
                                            true);
                else
                    timeline->applyAt(skeleton, at, animationLast, animationTime, &_events, mix, blend,
                                      MixDirection_In);
            }
        } else {
            Vector<int>& timelineMode = current->_timelineMode;
            const bool firstFrame = current->_timelinesRotation.size() == 0;
            if (firstFrame) current->_timelinesRotation.setSize(timelineCount << 1, 0);
            Vector<float>& timelinesRotation = current->_timelinesRotation;
            for (size_t ii = 0; ii < timelineCount; ++ii) {
                const FramePosition& at = positionOf(timelines, ii, animationTime);
                Timeline* timeline = timelines[ii];
                const MixBlend timelineBlend = modeOf(timelineMode, ii) == Subsequent ? blend : MixBlend_Setup;
                if (timeline->keysRotation())
                    applyRotateTimeline(static_cast<RotateTimeline*>(timeline), at, skeleton, animationTime,
                                        mix, timelineBlend, timelinesRotation, ii << 1, firstFrame);
                else if (!timeline->takesPositions() && timeline->getRTTI().isExactly(AttachmentTimeline::rtti))
                    applyAttachmentTimeline(static_cast<AttachmentTimeline*>(timeline), skeleton, animationTime, blend,
                                            true);
                else
                    timeline->applyAt(skeleton, at, animationLast, animationTime, &_events, mix,
                                      timelineBlend, MixDirection_In);
            }
        }
        queueEvents(current, animationTime);
        _events.clear();
        current->_nextAnimationLast = animationTime;
        current->_nextTrackLast = current->_trackTime;
    }

    // A slot whose attachment timelines all stood before their first key (or
    // mixed out without setting attachments) shows its setup attachment; an
    // entry mixing out may have set one so later timelines saw its deform.
    const int setupState = _unkeyedState + AttachmentSetup;
    Vector<Slot*>& slots = skeleton.getSlots();
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        if (slot._attachmentState != setupState) continue;
        const String& name = slot.getData().getAttachmentName();
        slot.setAttachment(name.isEmpty() ? nullptr : skeleton.getAttachment(slot.getData().getIndex(), name));
    }
    _unkeyedState += 2;

    drain();
    return applied;
}

float AnimationState::applyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend) {
    TrackEntry* from = to->_mixingFrom;
    if (from->_mixingFrom) applyMixingFrom(from, skeleton, blend);

    float mix;
    if (to->_mixDuration == 0) {
        // A single frame that undoes what the entry mixed from keyed.
        mix = 1;
        if (blend == MixBlend_First) blend = MixBlend_Setup;
    } else {
        mix = to->_mixTime / to->_mixDuration;
        if (mix > 1) mix = 1;
        if (blend != MixBlend_First) blend = mixBlendOf(from->_mixBlend);
    }

    Vector<Event*>* events = mix < from->_eventThreshold ? &_events : nullptr;
    const bool attachments = mix < from->_attachmentThreshold, drawOrder = mix < from->_drawOrderThreshold;
    const float animationLast = from->_animationLast, animationTime = from->getAnimationTime();
    Vector<Timeline*>& timelines = from->_animation->getTimelines();
    const size_t timelineCount = timelines.size();
    const float alphaHold = from->_alpha * to->_interruptAlpha, alphaMix = alphaHold * (1 - mix);

    if (blend == MixBlend_Add) {
        for (size_t i = 0; i < timelineCount; ++i)
            timelines[i]->applyAt(skeleton, positionOf(timelines, i, animationTime), animationLast, animationTime, events, alphaMix, blend,
                                  MixDirection_Out);
    } else {
        Vector<int>& timelineMode = from->_timelineMode;
        Vector<TrackEntry*>& timelineHoldMix = from->_timelineHoldMix;
        const bool firstFrame = from->_timelinesRotation.size() == 0;
        if (firstFrame) from->_timelinesRotation.setSize(timelineCount << 1, 0);
        Vector<float>& timelinesRotation = from->_timelinesRotation;

        from->_totalAlpha = 0;
        for (size_t i = 0; i < timelineCount; ++i) {
            const FramePosition& at = positionOf(timelines, i, animationTime);
            Timeline* timeline = timelines[i];
            // The bone timelines (most of them) are told apart without the virtual call.
            const RTTI* kind = timeline->takesPositions() ? nullptr : &timeline->getRTTI();
            MixDirection direction = MixDirection_Out;
            MixBlend timelineBlend;
            float alpha;
            switch (modeOf(timelineMode, i)) {
                case Subsequent:
                    if (!drawOrder && kind && kind->isExactly(DrawOrderTimeline::rtti)) continue;
                    timelineBlend = blend;
                    alpha = alphaMix;
                    break;
                case First:
                    timelineBlend = MixBlend_Setup;
                    alpha = alphaMix;
                    break;
                case HoldSubsequent:
                    timelineBlend = blend;
                    alpha = alphaHold;
                    break;
                case HoldFirst:
                    timelineBlend = MixBlend_Setup;
                    alpha = alphaHold;
                    break;
                default: {
                    timelineBlend = MixBlend_Setup;
                    // A zero mix of the later entry has already shown it in full.
                    TrackEntry* holdMix = timelineHoldMix[i];
                    const float left = holdMix->_mixDuration > 0 ? 1 - holdMix->_mixTime / holdMix->_mixDuration : 0;
                    alpha = alphaHold * std::fmax(0.0f, left);
                    break;
                }
            }
            from->_totalAlpha += alpha;
            if (timeline->keysRotation()) {
                applyRotateTimeline(static_cast<RotateTimeline*>(timeline), at, skeleton, animationTime,
                                    alpha, timelineBlend, timelinesRotation, i << 1, firstFrame);
            } else if (kind && kind->isExactly(AttachmentTimeline::rtti)) {
                applyAttachmentTimeline(static_cast<AttachmentTimeline*>(timeline), skeleton, animationTime,
                                        timelineBlend, attachments);
            } else {
                // Below the draw-order threshold a first-keyed draw order
                // stays the entry's own until the mix passes it.
                if (drawOrder && kind && kind->isExactly(DrawOrderTimeline::rtti) && timelineBlend == MixBlend_Setup)
                    direction = MixDirection_In;
                timeline->applyAt(skeleton, at, animationLast, animationTime, events, alpha, timelineBlend,
                                  direction);
            }
        }
    }

    if (to->_mixDuration > 0) queueEvents(from, animationTime);
    _events.clear();
    from->_nextAnimationLast = animationTime;
    from->_nextTrackLast = from->_trackTime;
    return mix;
}

void AnimationState::applyAttachmentTimeline(AttachmentTimeline* timeline, Skeleton& skeleton, float time,
                                             MixBlend blend, bool attachments) {
    const size_t slotIndex = timeline->getSlotIndex();
    Vector<Slot*>& slots = skeleton.getSlots();
    if (slotIndex >= slots.size()) return;
    Slot& slot = *slots[slotIndex];
    if (!slot.getBone().isActive()) return;

    const Vector<float>& frames = timeline->getFrames();
    if (frames.size() == 0) return;
    if (time < frames[0]) {
        if (blend == MixBlend_Setup || blend == MixBlend_First)
            setAttachment(skeleton, slot, slot.getData().getAttachmentName(), attachments);
    } else {
        const size_t frame = time >= frames[frames.size() - 1] ? frames.size() - 1 : frameAfter(frames, time, 1) - 1;
        setAttachment(skeleton, slot, timeline->getAttachmentNames()[frame], attachments);
    }
    // An attachment left unset here (before the first key, or mixing out
    // above the threshold) falls back to the setup one after the apply.
    if (slot._attachmentState <= _unkeyedState) slot._attachmentState = _unkeyedState + AttachmentSetup;
}

void AnimationState::setAttachment(Skeleton& skeleton, Slot& slot, const String& attachmentName, bool attachments) {
    slot.setAttachment(attachmentName.isEmpty() ? nullptr
                                                : skeleton.getAttachment(slot.getData().getIndex(), attachmentName));
    if (attachments) slot._attachmentState = _unkeyedState + AttachmentCurrent;
}

void AnimationState::findPositions(Vector<Timeline*>& timelines, size_t first, float time) {
    const size_t count = std::min(timelines.size() - first, PositionRun);
    Timeline* const* run = timelines.buffer() + first;
    const float* curves[PositionRun];
    // The frames first, then the curves: split in two, each loop's chain of loads and division is
    // short enough for many timelines to be on their way at once.
    for (size_t i = 0; i < count; ++i) {
        curves[i] = nullptr;
        if (run[i]->takesPositions()) _positions[i] = run[i]->linearPosition(time, curves[i]);
    }
    for (size_t i = 0; i < count; ++i)
        if (curves[i]) _positions[i].percent = CurveTimeline::easePercent(curves[i], _positions[i].percent);
}

void AnimationState::applyRotateTimeline(RotateTimeline* timeline, const FramePosition& at, Skeleton& skeleton,
                                         float time, float alpha, MixBlend blend, Vector<float>& timelinesRotation,
                                         size_t i, bool firstFrame) {
    if (firstFrame) timelinesRotation[i] = 0;

    if (alpha == 1) {
        timeline->applyAt(skeleton, at, 0, time, nullptr, 1, blend, MixDirection_In);
        return;
    }

    const int boneIndex = timeline->getBoneIndex();
    Vector<Bone*>& bones = skeleton.getBones();
    if (boneIndex < 0 || static_cast<size_t>(boneIndex) >= bones.size()) return;
    Bone& bone = *bones[static_cast<size_t>(boneIndex)];
    if (!bone.isActive()) return;
    const Vector<float>& frames = timeline->frames();
    if (frames.size() < static_cast<size_t>(RotateTimeline::ENTRIES)) return;

    float r1, r2;
    if (at.frame == 0) {
        switch (blend) {
            case MixBlend_Setup:
                bone.setRotation(bone.getData().getRotation());
                return;
            case MixBlend_First:
                r1 = bone.getRotation();
                r2 = bone.getData().getRotation();
                break;
            default:
                return;
        }
    } else {
        r1 = blend == MixBlend_Setup ? bone.getData().getRotation() : bone.getRotation();
        const size_t entries = RotateTimeline::ENTRIES;
        if (time >= frames[frames.size() - entries]) {
            r2 = bone.getData().getRotation() + frames[frames.size() - 1];
        } else {
            // Between two frames, the shorter way round. A time that is not a number is searched for
            // here, as it lies neither before the last frame nor at or past it.
            const FramePosition between =
                static_cast<size_t>(at.frame) < frames.size() ? at : timeline->between<RotateTimeline::ENTRIES>(time);
            const size_t frame = static_cast<size_t>(between.frame);
            const float previousRotation = frames[frame - 1];
            r2 = wrapRotation(frames[frame + 1] - previousRotation);
            r2 = wrapRotation(previousRotation + r2 * between.percent + bone.getData().getRotation());
        }
    }

    // Mix the shortest way on the first frame, then keep the direction,
    // counting whole turns, while the difference crosses zero.
    float total;
    const float diff = wrapRotation(r2 - r1);
    if (diff == 0) {
        total = timelinesRotation[i];
    } else {
        float lastTotal, lastDiff;
        if (firstFrame) {
            lastTotal = 0;
            lastDiff = diff;
        } else {
            lastTotal = timelinesRotation[i];     // the turn so far, whole turns included
            lastDiff = timelinesRotation[i + 1];  // the last difference
        }
        const bool current = diff > 0;
        bool dir = lastTotal >= 0;
        // A cross at 0 (not at 180) changes the direction; after more than
        // half a turn it is a whole loop.
        if (signum(lastDiff) != signum(diff) && std::fabs(lastDiff) <= 90) {
            if (std::fabs(lastTotal) > 180) lastTotal += 360 * signum(lastTotal);
            dir = current;
        }
        // lastTotal less its part turn: the whole turns (fmod is slow, and
        // exact, so spare it under one turn).
        total = diff + (std::fabs(lastTotal) < 360 ? 0 : lastTotal - std::fmod(lastTotal, 360.0f));
        if (dir != current) total += 360 * signum(lastTotal);
        timelinesRotation[i] = total;
    }
    timelinesRotation[i + 1] = diff;
    bone.setRotation(wrapRotation(r1 + total * alpha));
}

void AnimationState::queueEvents(TrackEntry* entry, float animationTime) {
    const float animationStart = entry->_animationStart, animationEnd = entry->_animationEnd;
    const float duration = animationEnd - animationStart;
    const float trackLastWrapped = std::fmod(entry->_trackLast, duration);

    // Events before the loop's end come before the complete event, the
    // events after the wrap after it.
    size_t i = 0;
    const size_t n = _events.size();
    for (; i < n; ++i) {
        Event* event = _events[i];
        if (event->getTime() < trackLastWrapped) break;
        if (event->getTime() > animationEnd) continue;
        queue(EventType_Event, entry, event);
    }

    bool complete;
    if (entry->_loop)
        complete = duration == 0 || trackLastWrapped > std::fmod(entry->_trackTime, duration);
    else
        complete = animationTime >= animationEnd && entry->_animationLast < animationEnd;
    if (complete) queue(EventType_Complete, entry);

    for (; i < n; ++i) {
        Event* event = _events[i];
        if (event->getTime() < animationStart) continue;
        queue(EventType_Event, entry, event);
    }
}

void AnimationState::clearTracks() {
    if (_destroying) return;
    const bool wasDisabled = _drainDisabled;
    _drainDisabled = true;
    for (size_t i = 0; i < _tracks.size(); ++i) clearTrack(i);
    _tracks.clear();
    _drainDisabled = wasDisabled;
    drain();
}

void AnimationState::clearTrack(size_t trackIndex) {
    if (_destroying || trackIndex >= _tracks.size()) return;
    TrackEntry* current = _tracks[trackIndex];
    if (!current) return;

    queue(EventType_End, current);
    disposeNext(current);
    for (TrackEntry* entry = current; entry->_mixingFrom;) {
        TrackEntry* from = entry->_mixingFrom;
        queue(EventType_End, from);
        entry->_mixingFrom = nullptr;
        entry->_mixingTo = nullptr;
        entry = from;
    }
    _tracks[trackIndex] = nullptr;
    drain();
}

void AnimationState::setCurrent(size_t index, TrackEntry* current, bool interrupt) {
    TrackEntry* from = expandToIndex(index);
    _tracks[index] = current;

    if (from) {
        if (interrupt) queue(EventType_Interrupt, from);
        current->_mixingFrom = from;
        from->_mixingTo = current;
        current->_mixTime = 0;
        // An entry that interrupts a mix keeps how far that mix had got.
        if (from->_mixingFrom && from->_mixDuration > 0)
            current->_interruptAlpha *= std::fmin(1.0f, from->_mixTime / from->_mixDuration);
        // Rotations mixing out start over, in case the entry was mixing in.
        from->_timelinesRotation.clear();
    }
    queue(EventType_Start, current);
}

TrackEntry* AnimationState::setAnimation(size_t trackIndex, const String& animationName, bool loop) {
    SkeletonData* skeletonData = _data ? _data->getSkeletonData() : nullptr;
    return setAnimation(trackIndex, skeletonData ? skeletonData->findAnimation(animationName) : nullptr, loop);
}

TrackEntry* AnimationState::setAnimation(size_t trackIndex, Animation* animation, bool loop) {
    if (_destroying || !animation || trackIndex > MaxTrackIndex) return nullptr;
    bool interrupt = true;
    TrackEntry* current = expandToIndex(trackIndex);
    if (current) {
        if (current->_nextTrackLast == -1) {
            // Never applied: nothing to mix from; it goes and the entry it
            // mixed from (if any) is mixed from instead.
            _tracks[trackIndex] = current->_mixingFrom;
            queue(EventType_Interrupt, current);
            queue(EventType_End, current);
            disposeNext(current);
            current = current->_mixingFrom;
            interrupt = false;
        } else {
            disposeNext(current);
        }
    }
    TrackEntry* entry = newEntry(trackIndex, animation, loop, current);
    setCurrent(trackIndex, entry, interrupt);
    if (!drain()) return nullptr;
    return entry->gone() ? nullptr : entry;
}

TrackEntry* AnimationState::addAnimation(size_t trackIndex, const String& animationName, bool loop, float delay) {
    SkeletonData* skeletonData = _data ? _data->getSkeletonData() : nullptr;
    return addAnimation(trackIndex, skeletonData ? skeletonData->findAnimation(animationName) : nullptr, loop, delay);
}

TrackEntry* AnimationState::addAnimation(size_t trackIndex, Animation* animation, bool loop, float delay) {
    if (_destroying || !animation || trackIndex > MaxTrackIndex) return nullptr;
    TrackEntry* last = expandToIndex(trackIndex);
    if (last)
        while (last->_next) last = last->_next;

    TrackEntry* entry = newEntry(trackIndex, animation, loop, last);
    if (!last) {
        setCurrent(trackIndex, entry, true);
        if (!drain() || entry->gone()) return nullptr;
    } else {
        last->_next = entry;
        if (delay <= 0) {
            // Relative to the end of the last entry (its next loop end while
            // it loops), less the mix.
            const float duration = last->_animationEnd - last->_animationStart;
            if (duration != 0) {
                if (last->_loop)
                    // The loops done, counted in float: a track time from a script may pass
                    // any integer.
                    delay += duration * (1 + std::trunc(last->_trackTime / duration));
                else
                    delay += std::fmax(duration, last->_trackTime);
                delay -= _data ? _data->getMix(last->_animation, animation) : 0;
            } else {
                delay = last->_trackTime;
            }
        }
    }
    entry->_delay = delay;
    return entry;
}

TrackEntry* AnimationState::setEmptyAnimation(size_t trackIndex, float mixDuration) {
    TrackEntry* entry = setAnimation(trackIndex, emptyAnimation(), false);
    if (entry) {
        entry->_mixDuration = mixDuration;
        entry->_trackEnd = mixDuration;
    }
    return entry;
}

TrackEntry* AnimationState::addEmptyAnimation(size_t trackIndex, float mixDuration, float delay) {
    if (delay <= 0) delay -= mixDuration;
    TrackEntry* entry = addAnimation(trackIndex, emptyAnimation(), false, delay);
    if (entry) {
        entry->_mixDuration = mixDuration;
        entry->_trackEnd = mixDuration;
    }
    return entry;
}

void AnimationState::setEmptyAnimations(float mixDuration) {
    if (_destroying) return;
    const bool wasDisabled = _drainDisabled;
    _drainDisabled = true;
    for (size_t i = 0; i < _tracks.size(); ++i)
        if (TrackEntry* current = _tracks[i]) setEmptyAnimation(static_cast<size_t>(current->_trackIndex), mixDuration);
    _drainDisabled = wasDisabled;
    drain();
}

TrackEntry* AnimationState::expandToIndex(size_t index) {
    if (index < _tracks.size()) return _tracks[index];
    _tracks.setSize(index + 1, nullptr);
    return nullptr;
}

TrackEntry* AnimationState::newEntry(size_t trackIndex, Animation* animation, bool loop, TrackEntry* last) {
    TrackEntry* entry;
    if (_pool.size()) {
        entry = _pool.last();
        _pool.removeAt(_pool.size() - 1);
    } else {
        entry = new TrackEntry();
        _entries.add(entry);
    }
    entry->_pooled = false;
    entry->_disposed = false;
    entry->_trackIndex = static_cast<int>(trackIndex);
    entry->_animation = animation;
    entry->_loop = loop;
    entry->_holdPrevious = false;

    entry->_eventThreshold = 0;
    entry->_attachmentThreshold = 0;
    entry->_drawOrderThreshold = 0;

    entry->_animationStart = 0;
    entry->_animationEnd = animation->getDuration();
    entry->_animationLast = -1;
    entry->_nextAnimationLast = -1;

    entry->_delay = 0;
    entry->_trackTime = 0;
    entry->_trackLast = -1;
    entry->_nextTrackLast = -1;
    entry->_trackEnd = FLT_MAX;
    entry->_timeScale = 1;

    entry->_alpha = 1;
    entry->_interruptAlpha = 1;
    entry->_mixTime = 0;
    entry->_mixDuration = last && _data ? _data->getMix(last->_animation, animation) : 0;
    entry->_mixBlend = MixBlend_Replace;
    return entry;
}

void AnimationState::disposeNext(TrackEntry* entry) {
    for (TrackEntry* next = entry->_next; next; next = next->_next) queue(EventType_Dispose, next);
    entry->_next = nullptr;
}

void AnimationState::animationsChanged() {
    _animationsChanged = false;
    _propertyIds->clear();
    for (size_t i = 0; i < _tracks.size(); ++i) {
        TrackEntry* entry = _tracks[i];
        if (!entry) continue;
        while (entry->_mixingFrom) entry = entry->_mixingFrom;
        do {
            if (!entry->_mixingFrom || mixBlendOf(entry->_mixBlend) != MixBlend_Add) computeHold(entry);
            entry = entry->_mixingTo;
        } while (entry);
    }
}

void AnimationState::computeHold(TrackEntry* entry) {
    TrackEntry* to = entry->_mixingTo;
    Vector<Timeline*>& timelines = entry->_animation->getTimelines();
    const size_t timelineCount = timelines.size();
    entry->_timelineMode.setSize(timelineCount, Subsequent);
    entry->_timelineHoldMix.clear();
    entry->_timelineHoldMix.setSize(timelineCount, nullptr);
    int* timelineMode = entry->_timelineMode.buffer();
    TrackEntry** timelineHoldMix = entry->_timelineHoldMix.buffer();

    if (to && to->_holdPrevious) {
        for (size_t i = 0; i < timelineCount; ++i)
            timelineMode[i] = _propertyIds->add(timelines[i]->getPropertyId()) ? HoldFirst : HoldSubsequent;
        return;
    }

    for (size_t i = 0; i < timelineCount; ++i) {
        Timeline* timeline = timelines[i];
        const int id = timeline->getPropertyId();
        const RTTI& kind = timeline->getRTTI();
        if (!_propertyIds->add(id)) {
            timelineMode[i] = Subsequent;
        } else if (!to || kind.isExactly(AttachmentTimeline::rtti) || kind.isExactly(DrawOrderTimeline::rtti) ||
                   kind.isExactly(EventTimeline::rtti) || !to->_animation->hasTimeline(id)) {
            timelineMode[i] = First;
        } else {
            timelineMode[i] = HoldFirst;
            for (TrackEntry* next = to->_mixingTo; next; next = next->_mixingTo) {
                if (next->_animation->hasTimeline(id)) continue;
                if (entry->_mixDuration > 0) {
                    timelineMode[i] = HoldMix;
                    timelineHoldMix[i] = next;
                }
                break;
            }
        }
    }
}

void AnimationState::queue(EventType type, TrackEntry* entry, Event* event) {
    _queue.add(QueuedEvent{type, entry, event});
    if (type == EventType_Start || type == EventType_End) _animationsChanged = true;
}

bool AnimationState::drain() {
    if (_drainDisabled || _drainAlive) return true;
    bool alive = true;
    _drainAlive = &alive;
    // The queue may grow while listeners run (they may set and clear
    // tracks); what they add is delivered in this same pass.
    while (_queueCursor < _queue.size() && !_drainDisabled) {
        const QueuedEvent queued = _queue[_queueCursor++];
        TrackEntry* entry = queued.entry;
        if (entry->_pooled) continue;  // already gone: nothing more to say about it
        switch (queued.type) {
            case EventType_End:
                if (entry->_disposed || !deliver(EventType_End, entry, nullptr, alive)) break;
                // An end is the entry's last event: its dispose follows.
                [[fallthrough]];
            case EventType_Dispose:
                if (entry->_disposed) break;
                entry->_disposed = true;
                if (deliver(EventType_Dispose, entry, nullptr, alive)) pool(entry);
                break;
            default:
                if (!entry->_disposed) deliver(queued.type, entry, queued.event, alive);
                break;
        }
        if (!alive) return false;
    }
    _drainAlive = nullptr;
    if (_queueCursor >= _queue.size()) {
        _queue.clear();
        _queueCursor = 0;
    }
    return true;
}

bool AnimationState::deliver(EventType type, TrackEntry* entry, Event* event, const bool& alive) {
    if (entry->_listenerObject)
        entry->_listenerObject->callback(this, type, entry, event);
    else if (entry->_listener)
        entry->_listener(this, type, entry, event);
    if (!alive) return false;
    if (_listenerObject)
        _listenerObject->callback(this, type, entry, event);
    else if (_listener)
        _listener(this, type, entry, event);
    return alive;
}

void AnimationState::pool(TrackEntry* entry) {
    entry->reset();
    entry->_pooled = true;
    _pool.add(entry);
}

}  // namespace spine
