// Animations: a named list of timelines, each keying one property of a
// skeleton over time (a bone's rotation, a slot's colour or attachment, the
// draw order, the events that fire, a constraint's mixes), and the event
// records the event timelines fire.
//
// Design decisions:
// - A timeline's frames are one float vector, a fixed number of entries per
//   frame with the frame's time first (ENTRIES of each class). A curve
//   timeline's frames and curves share one block, frames first, that both
//   vectors view; frames grown through getFrames move to a buffer of their
//   own and the curves stay.
// - Curves between neighbouring frames are linear, stepped or a Bezier
//   sampled into BEZIER_SEGMENTS points (their x, then their y); the percent
//   between two frames is interpolated linearly between the samples.
// - The bone timelines (rotate, translate, scale, shear) take frame
//   positions found beforehand (Timeline::position, applyAt): the animation
//   state finds those of a run of timelines together before it applies them.
// - A property id is the timeline type times 2^24 plus the keyed index (bone,
//   slot, constraint; the slot plus the attachment's id for deform keys);
//   AnimationState uses them to find timelines that key the same property.
// - Indexes and frames can be changed at run time (scripts reach them): every
//   apply checks its index against the skeleton and its frames against their
//   lengths, so a stale or hostile value does nothing instead of reading out
//   of bounds. setFrame and curve setters with an index past the frames are
//   ignored.
// - A curve timeline remembers the frame its last search found and tries it
//   (and the next) before the binary search, which only gives the same
//   answer while the frame times are in order; setFrame keeps count of
//   frames out of order, and getFrames (which hands the frames out for
//   writing) turns the memory off for that timeline.
// - An event timeline owns its events. An event already owned by a timeline
//   is copied when it is set as the frame of another, so no event is freed
//   twice.
//
// Threading: like the skeleton it is applied to, one thread at a time.
#pragma once

#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "korrin/editor-support/spine-runtime/SkeletonData.h"

namespace spine {

class Skeleton;
class Slot;
class Bone;
class PathConstraint;
class Timeline;

// How a timeline's value meets the current pose: setup replaces the setup
// pose by the keyed value mixed with alpha, first mixes from the current
// pose (the setup pose when a track does not key the property), replace
// mixes from the current pose, add adds the keyed change to it.
enum MixBlend : uint32_t { MixBlend_Setup = 0, MixBlend_First, MixBlend_Replace, MixBlend_Add };

// In while an animation mixes in or holds; out while it mixes out.
// Attachment, draw-order and IK flag keys are held back on mix out.
enum MixDirection : uint32_t { MixDirection_In = 0, MixDirection_Out };

enum TimelineType : uint32_t {
    TimelineType_Rotate = 0,
    TimelineType_Translate,
    TimelineType_Scale,
    TimelineType_Shear,
    TimelineType_Attachment,
    TimelineType_Color,
    TimelineType_Deform,
    TimelineType_Event,
    TimelineType_DrawOrder,
    TimelineType_IkConstraint,
    TimelineType_TransformConstraint,
    TimelineType_PathConstraintPosition,
    TimelineType_PathConstraintSpacing,
    TimelineType_PathConstraintMix,
    TimelineType_TwoColor
};

// One firing of an event: the definition's values, overridden per key.
class Event : public SpineObject {
public:
    Event(float time, const EventData& data);
    Event(const Event& other);

    const EventData& getData() const { return _data; }
    float getTime() const { return _time; }
    int getIntValue() const { return _intValue; }
    void setIntValue(int v) { _intValue = v; }
    float getFloatValue() const { return _floatValue; }
    void setFloatValue(float v) { _floatValue = v; }
    const String& getStringValue() const { return _stringValue; }
    void setStringValue(const String& v) { _stringValue = v; }
    float getVolume() const { return _volume; }
    void setVolume(float v) { _volume = v; }
    float getBalance() const { return _balance; }
    void setBalance(float v) { _balance = v; }

private:
    friend class EventTimeline;
    const EventData& _data;
    const float _time;
    int _intValue = 0;
    float _floatValue = 0;
    String _stringValue;
    float _volume = 1, _balance = 0;
    bool _ownedByTimeline = false;
};

class Animation : public SpineObject {
public:
    // Takes the timelines (deleted with the animation).
    Animation(const String& name, Vector<Timeline*>& timelines, float duration);
    ~Animation() override;

    // Applies every timeline at `time`, firing the events keyed after
    // lastTime up to time into pEvents (which may be null). With loop the
    // times wrap at the duration.
    void apply(Skeleton& skeleton, float lastTime, float time, bool loop, Vector<Event*>* pEvents, float alpha,
               MixBlend blend, MixDirection direction);

    const String& getName() const { return _name; }
    Vector<Timeline*>& getTimelines() { return _timelines; }
    // Whether a timeline of this animation has the property id.
    bool hasTimeline(int id);
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

    // The first frame (in entries) whose time is past target; frames holds
    // `step` entries per frame, at least two frames.
    static int binarySearch(const Vector<float>& values, float target, int step);
    static int binarySearch(const Vector<float>& values, float target);

private:
    const String _name;
    Vector<Timeline*> _timelines;
    Vector<int> _timelineIds;  // sorted
    float _duration;
};

// Where a time falls among a curve timeline's frames: `frame` is the frame after the time (in entries)
// and `percent` the eased position from the frame before it; `frame` is 0 before the first frame (or
// with no whole frame) and the size of the frames at or past the last one.
struct FramePosition {
    int frame = 0;
    float percent = 0;
};

class Timeline : public SpineObject {
    SPINE_RTTI_ROOT_DECL
public:
    Timeline() = default;
    ~Timeline() override = default;

    virtual void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha,
                       MixBlend blend, MixDirection direction) = 0;
    virtual int getPropertyId() = 0;

    // Whether the timeline can be applied at a frame position found beforehand (the bone timelines):
    // the animation state finds the positions of a run of timelines before applying them, so that
    // their searches and curve lookups, which hang on nothing else, run side by side.
    bool takesPositions() const { return _positionEntries != 0; }
    // Whether it is a RotateTimeline, told without the virtual call to getRTTI.
    bool keysRotation() const { return _positionEntries == 2; }
    // Where `time` falls for a timeline that takes positions, with the percent still to be eased by
    // `curve` when that is not null (see CurveTimeline::locateLinear).
    FramePosition linearPosition(float time, const float*& curve);
    // Applies at `at`, the position of `time` for a timeline that takes positions; the others ignore it.
    virtual void applyAt(Skeleton& skeleton, const FramePosition& at, float lastTime, float time, Vector<Event*>* pEvents,
                         float alpha, MixBlend blend, MixDirection direction) {
        (void)at;
        apply(skeleton, lastTime, time, pEvents, alpha, blend, direction);
    }

protected:
    // The entries per frame of a timeline that takes positions (2 for rotate, the only one with two; 3
    // for translate, scale and shear), else 0.
    int _positionEntries = 0;
};

namespace detail {
// The first frame (in entries) whose time is past target among frames of `step` floats (at least two
// frames; the last one when none is). Step is the entry count when it is known at compile time.
template <int Step = 0>
inline int searchFrames(const Vector<float>& values, float target, int runtimeStep = Step) {
    const int step = Step ? Step : runtimeStep;
    const float* times = values.buffer();
    int low = 0;
    int high = static_cast<int>(values.size()) / step - 2;
    if (high <= 0) return step;
    int current = high >> 1;
    while (true) {
        if (times[(current + 1) * step] <= target)
            low = current + 1;
        else
            high = current;
        if (low == high) return (low + 1) * step;
        current = (low + high) >> 1;
    }
}
}  // namespace detail

// Timelines whose frames are joined by curves, one per neighbouring pair.
class CurveTimeline : public Timeline {
    SPINE_RTTI_DECL
public:
    static constexpr float LINEAR = 0;
    static constexpr float STEPPED = 1;
    static constexpr float BEZIER = 2;
    static constexpr int BEZIER_SEGMENTS = 10;
    // The type, then the x of nine sampled points, then their y.
    static constexpr int BEZIER_SIZE = BEZIER_SEGMENTS * 2 - 1;

    // Frames of `entries` values each.
    CurveTimeline(int frameCount, int entries);
    ~CurveTimeline() override;

    // Curves plus one.
    size_t getFrameCount();
    void setLinear(size_t frameIndex);
    void setStepped(size_t frameIndex);
    // A cubic Bezier from (0, 0) to (1, 1) with the control points (cx1,
    // cy1) and (cx2, cy2) in normalised time and value.
    virtual void setCurve(size_t frameIndex, float cx1, float cy1, float cx2, float cy2);
    // The eased value of the curve at percent (clamped to 0..1).
    float getCurvePercent(size_t frameIndex, float percent);
    float getCurveType(size_t frameIndex);

    // The frames (a time and the keyed values per frame) for reading; getFrames hands them out for
    // writing.
    const Vector<float>& frames() const { return _frames; }

    // The frame (in entries of Entries floats) after `time`, for a time at or past the first frame and
    // before the last: what Animation::binarySearch answers. Playing on, time mostly stays in the frame
    // the last search found or moves to the next, so those two are tried first. That gives the binary
    // search's answer only while the frame times are in order: setFrame keeps count of neighbouring
    // frames out of order, and frames handed out for writing turn the shortcut off for good.
    template <int Entries>
    int frameAfter(float time);
    // Where `time` falls among frames of Entries values.
    template <int Entries>
    FramePosition locate(float time);
    // The position between two frames of the frame after `time` (see frameAfter).
    template <int Entries>
    FramePosition between(float time);
    // locate, but with the percent of a position between two frames before the curve eases it, and
    // `curve` the curve to ease it by (null when there is none to ease by).
    template <int Entries>
    FramePosition locateLinear(float time, const float*& curve);
    // The curve between frame `frameIndex` and the next (its type, then its samples); null past the curves.
    const float* curveOf(size_t frameIndex) const {
        return frameIndex < _curves.size() / BEZIER_SIZE ? _curves.buffer() + frameIndex * BEZIER_SIZE : nullptr;
    }
    // A percent in [0, 1] eased by a curve of curveOf.
    static float easePercent(const float* curve, float percent);

protected:
    // Writes the time of the frame starting at entry `at`.
    void setFrameTime(size_t at, int entries, float time);
    Vector<float>& handOutFrames() {
        _outOfOrder = -1;
        return _frames;
    }

    // Both view one block, the frames then the curves, so a timeline's keys are read from
    // neighbouring memory; frames grown through getFrames move out to a buffer of their own.
    Vector<float> _curves;
    Vector<float> _frames;

private:
    float* _block = nullptr;
    int outOfOrderAround(size_t at, size_t entries) const;

    int _outOfOrder = 0;  // neighbouring frames whose times are out of order (or NaN); -1: unknown
    // Where the last search ended; a guess only, so skeletons sharing the data may race on it freely.
    std::atomic<int> _lastFrame{0};
};

template <int Entries>
inline int CurveTimeline::frameAfter(float time) {
    if (_outOfOrder == 0) {
        const float* times = _frames.buffer();
        const int size = static_cast<int>(_frames.size());
        int frame = _lastFrame.load(std::memory_order_relaxed);
        if (frame >= Entries && frame < size && times[frame - Entries] <= time) {
            if (time < times[frame]) return frame;
            frame += Entries;
            if (frame < size && time < times[frame]) {
                _lastFrame.store(frame, std::memory_order_relaxed);
                return frame;
            }
        }
    }
    const int frame = detail::searchFrames<Entries>(_frames, time);
    _lastFrame.store(frame, std::memory_order_relaxed);
    return frame;
}

template <int Entries>
inline FramePosition CurveTimeline::between(float time) {
    const int frame = frameAfter<Entries>(time);
    const float* frames = _frames.buffer();
    const float frameTime = frames[frame];
    return {frame, getCurvePercent(static_cast<size_t>(frame / Entries - 1),
                                   1 - (time - frameTime) / (frames[frame - Entries] - frameTime))};
}

template <int Entries>
inline FramePosition CurveTimeline::locate(float time) {
    const float* frames = _frames.buffer();
    const int size = static_cast<int>(_frames.size());
    if (size < Entries || time < frames[0]) return {};
    if (!(time < frames[size - Entries])) return {size, 0};
    return between<Entries>(time);
}

template <int Entries>
inline FramePosition CurveTimeline::locateLinear(float time, const float*& curve) {
    curve = nullptr;
    const float* frames = _frames.buffer();
    const int size = static_cast<int>(_frames.size());
    if (size < Entries || time < frames[0]) return {};
    if (!(time < frames[size - Entries])) return {size, 0};
    const int frame = frameAfter<Entries>(time);
    const float frameTime = frames[frame];
    curve = curveOf(static_cast<size_t>(frame / Entries - 1));
    return {frame, MathUtil::clamp(1 - (time - frameTime) / (frames[frame - Entries] - frameTime), 0, 1)};
}

inline FramePosition Timeline::linearPosition(float time, const float*& curve) {
    CurveTimeline* curves = static_cast<CurveTimeline*>(this);
    return _positionEntries == 2 ? curves->locateLinear<2>(time, curve) : curves->locateLinear<3>(time, curve);
}

// Inline: every curve timeline's apply calls it.
inline float CurveTimeline::getCurvePercent(size_t frameIndex, float percent) {
    percent = MathUtil::clamp(percent, 0, 1);
    const float* curve = curveOf(frameIndex);
    return curve ? easePercent(curve, percent) : percent;
}

inline float CurveTimeline::easePercent(const float* curve, float percent) {
    const float type = curve[0];
    if (type == LINEAR) return percent;
    if (type == STEPPED) return 0;
    // The first sample at or past the percent, found without a branch per sample (where the scan
    // would stop is as good as random, and a mispredicted exit cost more than the compares).
    constexpr int count = BEZIER_SEGMENTS - 1;
    const float* xs = curve + 1;  // x of each segment's end, then the y
    const float* ys = xs + count;
    unsigned reached = static_cast<unsigned>(xs[count - 1] >= percent) << (count - 1);
#if defined(__SSE2__)
    static_assert(count == 9, "two blocks of four x and the last one");
    const __m128 at = _mm_set1_ps(percent);
    reached |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(xs), at))) |
               static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(xs + 4), at))) << 4;
#else
    for (int k = 0; k < count - 1; ++k) reached |= static_cast<unsigned>(xs[k] >= percent) << k;
#endif
    if (!reached) {
        const float x = xs[count - 1], y = ys[count - 1];
        return y + (1 - y) * (percent - x) / (1 - x);
    }
    const int k = __builtin_ctz(reached);
    const float x = xs[k];
    if (k == 0) return ys[0] * percent / x;
    const float prevX = xs[k - 1], prevY = ys[k - 1];
    return prevY + (ys[k] - prevY) * (percent - prevX) / (x - prevX);
}

class RotateTimeline final : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 2;
    // Offsets from a frame found by Animation::binarySearch.
    static constexpr int PREV_TIME = -2, PREV_ROTATION = -1, ROTATION = 1;

    explicit RotateTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    void applyAt(Skeleton& skeleton, const FramePosition& at, float lastTime, float time, Vector<Event*>* pEvents,
                 float alpha, MixBlend blend, MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, float degrees);
    int getBoneIndex() const { return _boneIndex; }
    void setBoneIndex(int inValue) { _boneIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

private:
    int _boneIndex = 0;
};

// Translate frames are (time, x, y); scale and shear keep the same frames.
class TranslateTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 3;

    explicit TranslateTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    void applyAt(Skeleton& skeleton, const FramePosition& at, float lastTime, float time, Vector<Event*>* pEvents,
                 float alpha, MixBlend blend, MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, float x, float y);
    int getBoneIndex() const { return _boneIndex; }
    void setBoneIndex(int inValue) { _boneIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

protected:
    // The keyed x, y at a position; false before the first frame.
    bool valueAt(const FramePosition& at, float& x, float& y);
    // The bone the timeline keys when it is active in this skeleton.
    Bone* activeBone(Skeleton& skeleton);

    int _boneIndex = 0;
};

class ScaleTimeline : public TranslateTimeline {
    SPINE_RTTI_DECL
public:
    explicit ScaleTimeline(int frameCount) : TranslateTimeline(frameCount) {}

    void applyAt(Skeleton& skeleton, const FramePosition& at, float lastTime, float time, Vector<Event*>* pEvents,
                 float alpha, MixBlend blend, MixDirection direction) override;
    int getPropertyId() override;
};

class ShearTimeline : public TranslateTimeline {
    SPINE_RTTI_DECL
public:
    explicit ShearTimeline(int frameCount) : TranslateTimeline(frameCount) {}

    void applyAt(Skeleton& skeleton, const FramePosition& at, float lastTime, float time, Vector<Event*>* pEvents,
                 float alpha, MixBlend blend, MixDirection direction) override;
    int getPropertyId() override;
};

class ColorTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 5;

    explicit ColorTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, float r, float g, float b, float a);
    int getSlotIndex() const { return _slotIndex; }
    void setSlotIndex(int inValue) { _slotIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

private:
    int _slotIndex = 0;
};

// A light colour (r, g, b, a) and a dark one (r2, g2, b2) per frame.
class TwoColorTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 8;

    explicit TwoColorTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, float r, float g, float b, float a, float r2, float g2, float b2);
    int getSlotIndex() const { return _slotIndex; }
    void setSlotIndex(int inValue) { _slotIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

private:
    int _slotIndex = 0;
};

// An attachment name per frame; a name without text clears the slot.
class AttachmentTimeline : public Timeline {
    SPINE_RTTI_DECL
public:
    explicit AttachmentTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, const String& attachmentName);
    size_t getSlotIndex() const { return _slotIndex; }
    void setSlotIndex(size_t inValue) { _slotIndex = inValue; }
    const Vector<float>& getFrames() { return _frames; }
    const Vector<String>& getAttachmentNames() { return _attachmentNames; }
    size_t getFrameCount() { return _frames.size(); }

private:
    void setAttachment(Skeleton& skeleton, Slot& slot, const String& attachmentName);

    size_t _slotIndex = 0;
    Vector<float> _frames;
    Vector<String> _attachmentNames;
};

// Vertex offsets of one attachment: per frame the full list of the
// attachment's (weighted: per bone influence) coordinates, setup vertices
// included for unweighted attachments.
class DeformTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    explicit DeformTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, Vector<float>& vertices);
    int getSlotIndex() const { return _slotIndex; }
    void setSlotIndex(int inValue) { _slotIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }
    Vector<Vector<float>>& getVertices() { return _frameVertices; }
    VertexAttachment* getAttachment() { return _attachment; }
    void setAttachment(VertexAttachment* inValue) { _attachment = inValue; }

private:
    int _slotIndex = 0;
    Vector<Vector<float>> _frameVertices;
    VertexAttachment* _attachment = nullptr;
};

class EventTimeline : public Timeline {
    SPINE_RTTI_DECL
public:
    explicit EventTimeline(int frameCount);
    ~EventTimeline() override;

    // Fires the events keyed after lastTime up to time (wrapping when
    // lastTime is past time, as a looping animation does).
    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    // The frame's time is the event's; the timeline takes the event (or a
    // copy when another timeline already holds it). A null event is ignored.
    void setFrame(size_t frameIndex, Event* event);
    // A copy of the frame times.
    Vector<float> getFrames() { return _frames; }
    Vector<Event*>& getEvents() { return _events; }
    size_t getFrameCount() { return _frames.size(); }

private:
    Vector<float> _frames;
    Vector<Event*> _events;
};

// Per frame the slot index (in setup order) drawn at each draw-order place;
// an empty list means the setup order.
class DrawOrderTimeline : public Timeline {
    SPINE_RTTI_DECL
public:
    explicit DrawOrderTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(size_t frameIndex, float time, Vector<int>& drawOrder);
    Vector<float>& getFrames() { return _frames; }
    Vector<Vector<int>>& getDrawOrders() { return _drawOrders; }
    size_t getFrameCount() { return _frames.size(); }

private:
    Vector<float> _frames;
    Vector<Vector<int>> _drawOrders;
};

// Frames (time, mix, softness, bend direction, compress, stretch).
class IkConstraintTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 6;

    explicit IkConstraintTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, float mix, float softness, int bendDirection, bool compress,
                  bool stretch);
    int getIkConstraintIndex() const { return _ikConstraintIndex; }
    void setIkConstraintIndex(int inValue) { _ikConstraintIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

private:
    int _ikConstraintIndex = 0;
};

// Frames (time, rotate mix, translate mix, scale mix, shear mix).
class TransformConstraintTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 5;

    explicit TransformConstraintTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(size_t frameIndex, float time, float rotateMix, float translateMix, float scaleMix, float shearMix);
    int getTransformConstraintIndex() const { return _transformConstraintIndex; }
    void setTransformConstraintIndex(int inValue) { _transformConstraintIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

private:
    int _transformConstraintIndex = 0;
};

// Frames (time, position); the spacing timeline keys the spacing the same way.
class PathConstraintPositionTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 2;

    explicit PathConstraintPositionTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, float value);
    int getPathConstraintIndex() const { return _pathConstraintIndex; }
    void setPathConstraintIndex(int inValue) { _pathConstraintIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

protected:
    // The keyed value at time; false before the first frame.
    bool valueAt(float time, float& value);
    PathConstraint* activeConstraint(Skeleton& skeleton);

    int _pathConstraintIndex = 0;
};

class PathConstraintSpacingTimeline : public PathConstraintPositionTimeline {
    SPINE_RTTI_DECL
public:
    explicit PathConstraintSpacingTimeline(int frameCount) : PathConstraintPositionTimeline(frameCount) {}

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;
};

// Frames (time, rotate mix, translate mix).
class PathConstraintMixTimeline : public CurveTimeline {
    SPINE_RTTI_DECL
public:
    static constexpr int ENTRIES = 3;

    explicit PathConstraintMixTimeline(int frameCount);

    void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
               MixDirection direction) override;
    int getPropertyId() override;

    void setFrame(int frameIndex, float time, float rotateMix, float translateMix);
    int getPathConstraintIndex() const { return _pathConstraintIndex; }
    void setPathConstraintIndex(int inValue) { _pathConstraintIndex = inValue; }
    Vector<float>& getFrames() { return handOutFrames(); }

private:
    int _pathConstraintIndex = 0;
};

}  // namespace spine
