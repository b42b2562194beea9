// The animation state: animations played on numbered tracks, each track an
// entry that plays now with a queue of entries behind it, cross-faded into
// the next by mix durations, applied track over track to a skeleton, and the
// events an update or apply raises, delivered to listeners.
//
// Design decisions:
// - Listener calls happen only while the event queue drains: at the end of
//   update, apply, set/add (the start of a new current entry) and the clears.
//   A listener may call back into the state (set, add, clear, even delete
//   the state): what it queues is delivered in the same drain after what was
//   already queued, and a deleted state stops the drain at once.
// - Every entry gets exactly one dispose event: when it leaves the state
//   (end, clear, replaced before it played) or, at the latest, when the state
//   is deleted. On dispose the entry drops its listener and renderer object
//   (running the renderer object's dispose function) and goes into the
//   state's pool; the next set or add takes the most recently disposed entry
//   before it makes a new one.
// - Listener kinds: 0 start, 1 interrupt, 2 end, 3 complete, 4 dispose,
//   5 event. An entry's own listener hears first, then the state's. An end is
//   always followed by the entry's dispose.
// - Track numbers above MaxTrackIndex are refused (set and add return null)
//   rather than growing the track list to the number given.
// - A mix blend outside the known values is applied as MixBlend_Replace.
//
// Threading: one state on one thread at a time; listeners run on it.
#pragma once

#include "korrin/editor-support/spine-runtime/Animation.h"
#include "korrin/editor-support/spine-runtime/SpineCore.h"

namespace spine {

class AnimationState;
class AnimationStateData;
class Skeleton;
class Slot;
class TrackEntry;

enum EventType : uint32_t {
    EventType_Start = 0,
    EventType_Interrupt,
    EventType_End,
    EventType_Complete,
    EventType_Dispose,
    EventType_Event
};

using AnimationStateListener = void (*)(AnimationState* state, EventType type, TrackEntry* entry, Event* event);

// A listener with state of its own; the caller keeps ownership.
class AnimationStateListenerObject {
public:
    virtual ~AnimationStateListenerObject() = default;
    virtual void callback(AnimationState* state, EventType type, TrackEntry* entry, Event* event) = 0;
};

class TrackEntry : public SpineObject, public HasRendererObject {
public:
    TrackEntry() = default;
    ~TrackEntry() override = default;

    int getTrackIndex() const { return _trackIndex; }
    Animation* getAnimation() { return _animation; }
    bool getLoop() const { return _loop; }
    void setLoop(bool loop) { _loop = loop; }
    // While this entry mixes in, the entry it mixes from keeps its full pose
    // instead of fading out.
    bool getHoldPrevious() const { return _holdPrevious; }
    void setHoldPrevious(bool hold) { _holdPrevious = hold; }
    float getDelay() const { return _delay; }
    void setDelay(float delay) { _delay = delay; }
    float getTrackTime() const { return _trackTime; }
    void setTrackTime(float time) { _trackTime = time; }
    float getTrackEnd() const { return _trackEnd; }
    void setTrackEnd(float time) { _trackEnd = time; }
    float getAnimationStart() const { return _animationStart; }
    void setAnimationStart(float time) { _animationStart = time; }
    float getAnimationEnd() const { return _animationEnd; }
    void setAnimationEnd(float time) { _animationEnd = time; }
    float getAnimationLast() const { return _animationLast; }
    // Also where the next update starts firing events from.
    void setAnimationLast(float time) {
        _animationLast = time;
        _nextAnimationLast = time;
    }
    // The track time mapped into the animation: wrapped while looping, held
    // at the animation end otherwise.
    float getAnimationTime() const;
    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float scale) { _timeScale = scale; }
    float getAlpha() const { return _alpha; }
    void setAlpha(float alpha) { _alpha = alpha; }
    float getEventThreshold() const { return _eventThreshold; }
    void setEventThreshold(float threshold) { _eventThreshold = threshold; }
    float getAttachmentThreshold() const { return _attachmentThreshold; }
    void setAttachmentThreshold(float threshold) { _attachmentThreshold = threshold; }
    float getDrawOrderThreshold() const { return _drawOrderThreshold; }
    void setDrawOrderThreshold(float threshold) { _drawOrderThreshold = threshold; }
    TrackEntry* getNext() { return _next; }
    bool isComplete() const { return _trackTime >= _animationEnd - _animationStart; }
    float getMixTime() const { return _mixTime; }
    void setMixTime(float time) { _mixTime = time; }
    float getMixDuration() const { return _mixDuration; }
    void setMixDuration(float duration) { _mixDuration = duration; }
    MixBlend getMixBlend() const { return _mixBlend; }
    void setMixBlend(MixBlend blend) { _mixBlend = blend; }
    TrackEntry* getMixingFrom() { return _mixingFrom; }
    TrackEntry* getMixingTo() { return _mixingTo; }
    // Forgets the rotation directions of a mix, so the next mix takes the
    // shortest way again.
    void resetRotationDirections() { _timelinesRotation.clear(); }

    // Setting one form of listener drops the other.
    void setListener(AnimationStateListener listener) {
        _listener = listener;
        _listenerObject = nullptr;
    }
    void setListener(AnimationStateListenerObject* listener) {
        _listener = nullptr;
        _listenerObject = listener;
    }

private:
    friend class AnimationState;

    // Back to the state of an entry in the pool; drops the listener and the
    // renderer object.
    void reset();
    // Disposed already: a set or add whose start listener replaced the new
    // entry hands out none.
    bool gone() const { return _pooled || _disposed; }

    Animation* _animation = nullptr;
    TrackEntry* _next = nullptr;
    TrackEntry* _mixingFrom = nullptr;
    TrackEntry* _mixingTo = nullptr;
    int _trackIndex = 0;
    bool _loop = false, _holdPrevious = false;
    float _eventThreshold = 0, _attachmentThreshold = 0, _drawOrderThreshold = 0;
    float _animationStart = 0, _animationEnd = 0, _animationLast = 0, _nextAnimationLast = 0;
    float _delay = 0, _trackTime = 0, _trackLast = 0, _nextTrackLast = 0, _trackEnd = 0, _timeScale = 1;
    float _alpha = 0, _mixTime = 0, _mixDuration = 0, _interruptAlpha = 0;
    // What the entry showed when it last mixed out: summed over its timelines
    // by a mix that is not additive, else kept from before (unknown, NaN, for
    // a new entry, so an additive entry leaves a mix only with the entries
    // mixed in after it).
    float _totalAlpha = NAN;
    MixBlend _mixBlend = MixBlend_Replace;
    // Per timeline of the animation: how it mixes out (a TimelineMode), the
    // entry whose mix it follows (HoldMix only), and two floats per timeline
    // for rotation mixes (total turn and last difference).
    Vector<int> _timelineMode;
    Vector<TrackEntry*> _timelineHoldMix;
    Vector<float> _timelinesRotation;
    AnimationStateListener _listener = nullptr;
    AnimationStateListenerObject* _listenerObject = nullptr;
    // Between the dispose event and the next set/add that takes it again.
    bool _pooled = false;
    // From the start of the dispose delivery on: no second dispose.
    bool _disposed = false;
};

class AnimationState : public SpineObject, public HasRendererObject {
public:
    static constexpr size_t MaxTrackIndex = 1023;

    // The state data is the caller's and must outlive the state.
    explicit AnimationState(AnimationStateData* data);
    // Delivers a dispose event to every entry that has not had one, then
    // frees the entries; other queued events are dropped. Listeners called
    // from here must not call back into the state (it ignores them).
    ~AnimationState() override;

    // Advances every track by delta times the state's time scale.
    void update(float delta);
    // Poses the skeleton from the tracks; false when no track applied.
    bool apply(Skeleton& skeleton);

    void clearTracks();
    void clearTrack(size_t trackIndex);

    // Plays the animation now on the track, mixing from what played there;
    // the entries queued on the track are disposed. Null for a missing
    // animation or a track number above MaxTrackIndex.
    TrackEntry* setAnimation(size_t trackIndex, const String& animationName, bool loop);
    TrackEntry* setAnimation(size_t trackIndex, Animation* animation, bool loop);
    // Queues the animation after the track's last entry. A delay <= 0 counts
    // from the end of the last entry (less the mix duration); on an empty
    // track the animation starts at once.
    TrackEntry* addAnimation(size_t trackIndex, const String& animationName, bool loop, float delay);
    TrackEntry* addAnimation(size_t trackIndex, Animation* animation, bool loop, float delay);
    // Mixes the track out to the setup pose over mixDuration.
    TrackEntry* setEmptyAnimation(size_t trackIndex, float mixDuration);
    TrackEntry* addEmptyAnimation(size_t trackIndex, float mixDuration, float delay);
    void setEmptyAnimations(float mixDuration);

    // The track's current entry; null for an empty track or a number past
    // the track list (which never grows here).
    TrackEntry* getCurrent(size_t trackIndex);
    AnimationStateData* getData() { return _data; }
    // One element per track, null for an empty one.
    Vector<TrackEntry*>& getTracks() { return _tracks; }
    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float scale) { _timeScale = scale; }

    // Setting one form of listener drops the other.
    void setListener(AnimationStateListener listener);
    void setListener(AnimationStateListenerObject* listener);

    // Holds back the delivery of queued events until enableQueue and the
    // next drain (any later state operation that delivers events).
    void disableQueue() { _drainDisabled = true; }
    void enableQueue() { _drainDisabled = false; }

private:
    struct QueuedEvent {
        EventType type;
        TrackEntry* entry;
        Event* event;
    };

    TrackEntry* newEntry(size_t trackIndex, Animation* animation, bool loop, TrackEntry* last);
    TrackEntry* expandToIndex(size_t index);
    void setCurrent(size_t index, TrackEntry* current, bool interrupt);
    void disposeNext(TrackEntry* entry);
    bool updateMixingFrom(TrackEntry* to, float delta);
    float applyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend);
    void applyAttachmentTimeline(AttachmentTimeline* timeline, Skeleton& skeleton, float time, MixBlend blend,
                                 bool attachments);
    void setAttachment(Skeleton& skeleton, Slot& slot, const String& attachmentName, bool attachments);
    void applyRotateTimeline(RotateTimeline* timeline, const FramePosition& at, Skeleton& skeleton, float time,
                             float alpha, MixBlend blend, Vector<float>& timelinesRotation, size_t i, bool firstFrame);
    // The frame position at `time` of timeline i, for a timeline that takes positions; called for
    // every timeline in order. The positions of a run of timelines are found together before the
    // first of them is applied, so their searches and curve lookups run side by side, and the
    // frames and curves they read are still close at hand when the timelines apply.
    const FramePosition& positionOf(Vector<Timeline*>& timelines, size_t i, float time) {
        if (i % PositionRun == 0) findPositions(timelines, i, time);
        return _positions[i % PositionRun];
    }
    // The positions of timelines first.. (a run or what is left) into _positions; the entries of
    // timelines that take none are left as they were.
    void findPositions(Vector<Timeline*>& timelines, size_t first, float time);
    void queueEvents(TrackEntry* entry, float animationTime);
    void animationsChanged();
    void computeHold(TrackEntry* entry);
    Animation* emptyAnimation();

    void queue(EventType type, TrackEntry* entry, Event* event = nullptr);
    // Delivers the queued events unless held back or already draining; false
    // when a listener deleted the state.
    bool drain();
    // Both listeners for one event; false when a listener deleted the state
    // (which clears `alive`, the running drain's flag).
    bool deliver(EventType type, TrackEntry* entry, Event* event, const bool& alive);
    void pool(TrackEntry* entry);

    AnimationStateData* _data;
    Vector<TrackEntry*> _tracks;
    Vector<Event*> _events;
    static constexpr size_t PositionRun = 16;
    FramePosition _positions[PositionRun];  // of the run of timelines being applied, see positionOf
    Vector<QueuedEvent> _queue;
    size_t _queueCursor = 0;
    bool _drainDisabled = false;
    // While a drain runs: points at its flag on the stack, which a listener
    // that deletes the state clears.
    bool* _drainAlive = nullptr;
    bool _destroying = false;
    // Property ids already keyed by an entry below, while modes are computed.
    class PropertySet;
    PropertySet* _propertyIds;
    bool _animationsChanged = false;
    AnimationStateListener _listener = nullptr;
    AnimationStateListenerObject* _listenerObject = nullptr;
    float _timeScale = 1;
    // Increases by 2 every apply, so slots need no reset between applies: a
    // slot whose state is _unkeyedState + 1 gets its setup attachment back.
    int _unkeyedState = 0;
    Vector<TrackEntry*> _pool;
    // Every entry this state made, pooled or not: freed with the state.
    Vector<TrackEntry*> _entries;
    Animation* _emptyAnimation = nullptr;
};

}  // namespace spine
