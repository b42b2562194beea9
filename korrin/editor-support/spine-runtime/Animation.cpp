/*
 * Plays keyframed animation onto a skeleton: an Animation owns a list of timelines, and applying
 * it lets each one write a keyed property of a bone, slot or constraint, or of the draw order, or
 * collect events. Keys lie in flat float arrays, several floats to a frame with the time first,
 * and most timelines find the frames around the requested time, ease between them and mix the
 * result into the current pose. Alpha sets how far the pose moves, the blend mode picks what it
 * moves from, and the direction tells whether the animation is being mixed in or out. Frames are
 * filled through the setFrame methods before apply, and frame times have to ascend for the
 * searches to work. Timelines run in list order on the same skeleton, so a later one sees what an
 * earlier one wrote.
 */
#include "korrin/editor-support/spine-runtime/Animation.h"

#include <cfloat>

#include "korrin/editor-support/spine-runtime/Skeleton.h"

namespace spine {

namespace {

// The angle moved into [-180, 180) by whole turns, as the rotate keys expect.
inline float wrapHalfTurn(float r) { return MathUtil::wrapTurns(r); }

// Zero gives 0, not a sign. The scale mixing multiplies magnitudes by this result, so a zero scale
// on the sign side wipes out the magnitude it is paired with.
float signum(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

// A keyed bend direction back to the integer it was stored from.
int bendOf(float v) { return v > 2147483520.0f ? INT32_MAX : (v < -2147483648.0f || v != v ? INT32_MIN : static_cast<int>(v)); }

// An index out of range gives null, the same answer as a null entry in the list, so callers need a
// single null check for both.
template <typename T>
T* itemAt(Vector<T*>& items, int index) {
    return index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)] : nullptr;
}

// The frame (in entries) a setFrame writes, or -1 when it is past the frames.
int entryOf(const Vector<float>& frames, long frameIndex, int entries) {
    // The division counts whole frames. With 10 floats and 5 entries there are 2 frames: index 1
    // gives 5, index 2 gives -1.
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= frames.size() / static_cast<size_t>(entries)) return -1;
    // The result is the position of the frame's time; its values follow at +1, +2 and so on.
    return static_cast<int>(frameIndex) * entries;
}

using detail::searchFrames;

// The step is a template argument for the frame sizes listed, which lets the compiler build a
// search for each; another step takes the version that receives it at run time.
inline int searchFramesOf(const Vector<float>& values, float target, int step) {
    switch (step) {
        case 1: return searchFrames<1>(values, target);
        case 2: return searchFrames<2>(values, target);
        case 3: return searchFrames<3>(values, target);
        case 5: return searchFrames<5>(values, target);
        case 6: return searchFrames<6>(values, target);
        case 8: return searchFrames<8>(values, target);
        default: return searchFrames(values, target, step);
    }
}

// Where `time` falls among frames of `entries` floats: false before the
// first frame; otherwise `frame` is the frame after time (in entries) and
// `percent` the eased position from the frame before it, or `frame` is past
// the end (size) when time is at or after the last frame.
template <int Entries>
inline bool locateIn(CurveTimeline& timeline, float time, int& frame, float& percent) {
    // Frame 0 can stand for "before the first frame" because a frame that has a predecessor starts
    // at `Entries` or later. On false, `frame` and `percent` are left unwritten, so a caller must
    // not read them.
    const FramePosition at = timeline.locate<Entries>(time);
    if (at.frame == 0) return false;
    frame = at.frame;
    percent = at.percent;
    return true;
}

// Value `index` (1-based after the time) at the located position.
float keyedValue(const Vector<float>& frames, int entries, int frame, float percent, int index) {
    // With 3 entries, frame 6 and index 2, this reads slot 5 (the frame at 3) and, below, slot 8
    // (the frame at 6). The caller must have ruled out frame 0, where the subtraction would go
    // negative.
    const float previous = frames[static_cast<size_t>(frame - entries + index)];
    // Past the end there is no next frame to read, so the last key holds and percent is ignored.
    if (frame >= static_cast<int>(frames.size())) return previous;
    return previous + (frames[static_cast<size_t>(frame + index)] - previous) * percent;
}

}  // namespace

// ---- Event ----

Event::Event(float time, const EventData& data)
    : _data(data), _time(time), _intValue(0), _floatValue(0), _stringValue(), _volume(1), _balance(0) {}

// The ownership flag is not in this list, so a copy does not take over its source's claim of being
// held by a timeline; EventTimeline::setFrame marks the copy itself.
Event::Event(const Event& other)
    : SpineObject(),
      _data(other._data),
      _time(other._time),
      _intValue(other._intValue),
      _floatValue(other._floatValue),
      _stringValue(other._stringValue),
      _volume(other._volume),
      _balance(other._balance) {}

// ---- Animation ----

Animation::Animation(const String& name, Vector<Timeline*>& timelines, float duration)
    : _name(name), _timelines(timelines), _duration(duration) {
    // Builds the sorted list of distinct property ids that hasTimeline searches. Timelines with
    // ids 5, 2, 5 leave 2, 5. The entries are dereferenced here, so the list must hold no null.
    for (size_t i = 0; i < _timelines.size(); ++i) {
        const int id = _timelines[i]->getPropertyId();
        size_t at = 0;
        while (at < _timelineIds.size() && _timelineIds[at] < id) ++at;
        // Two timelines may key the same property; its id is listed once.
        if (at < _timelineIds.size() && _timelineIds[at] == id) continue;
        _timelineIds.add(id);
        // The id just added at the end merely grew the list by one. Moving the larger ids up from
        // the back keeps them from overwriting each other and opens the slot at `at`.
        for (size_t j = _timelineIds.size() - 1; j > at; --j) _timelineIds[j] = _timelineIds[j - 1];
        _timelineIds[at] = id;
    }
}

// The timelines belong to the animation from construction on, so a caller must not delete them or
// hand the same ones to a second animation.
Animation::~Animation() { deleteAll(_timelines); }

// Narrows down to the first id not below the wanted one, then checks that it is equal. This
// depends on the ascending order the constructor set up; in an empty list low stays 0 and the
// answer is false.
bool Animation::hasTimeline(int id) {
    size_t low = 0, high = _timelineIds.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (_timelineIds[middle] < id)
            low = middle + 1;
        else
            high = middle;
    }
    return low < _timelineIds.size() && _timelineIds[low] == id;
}

void Animation::apply(Skeleton& skeleton, float lastTime, float time, bool loop, Vector<Event*>* pEvents, float alpha,
                      MixBlend blend, MixDirection direction) {
    // A zero duration has to be kept out, since fmod by zero gives NaN.
    if (loop && _duration != 0) {
        time = std::fmod(time, _duration);
        // Both times wrap on their own. With a duration of 2, going from 3.9 to 4.5 becomes 1.9 to
        // 0.5, and that drop is how EventTimeline::apply notices the loop. A negative lastTime is
        // kept, so it still means "before the start" and an event at time 0 can fire.
        if (lastTime > 0) lastTime = std::fmod(lastTime, _duration);
    }
    for (size_t i = 0; i < _timelines.size(); ++i)
        _timelines[i]->apply(skeleton, lastTime, time, pEvents, alpha, blend, direction);
}

// The result is the position of the frame after target, counted in floats and not in frames; with
// step 1 the two are the same.
int Animation::binarySearch(const Vector<float>& values, float target, int step) {
    return searchFramesOf(values, target, step);
}

int Animation::binarySearch(const Vector<float>& values, float target) { return binarySearch(values, target, 1); }

// ---- Timeline, CurveTimeline ----

SPINE_RTTI_IMPL_NOPARENT(Timeline)
SPINE_RTTI_IMPL(CurveTimeline, Timeline)

CurveTimeline::CurveTimeline(int frameCount, int entries) {
    // With no frames there is no block and both views stay empty, which the apply methods test for
    // before they read a frame.
    if (frameCount <= 0) return;
    // Frames and curves share a single block, frames first. Three frames of 2 entries take 6
    // floats, followed by two curves of BEZIER_SIZE floats.
    const size_t frameValues = static_cast<size_t>(frameCount) * static_cast<size_t>(entries);
    // A curve describes the way from one frame to the next, so there is one fewer than there are
    // frames.
    const size_t curveValues = static_cast<size_t>(frameCount - 1) * BEZIER_SIZE;
    // The block comes zeroed, so a frame that was never set reads as time 0 with zero values.
    _block = SpineExtension::calloc<float>(frameValues + curveValues, __FILE__, __LINE__);
    _frames.view(_block, frameValues);
    _curves.view(_block + frameValues, curveValues);
}

// The views hold plain floats: they do not touch the block when they go.
CurveTimeline::~CurveTimeline() { SpineExtension::free(_block, __FILE__, __LINE__); }

// Derived from the curves, as the number of entries in a frame is not kept here: two curves mean
// three frames.
size_t CurveTimeline::getFrameCount() { return _curves.size() / BEZIER_SIZE + 1; }

// The last frame leads nowhere and has no curve, so its index is ignored, like one past the end.
// The first float of a curve holds its type; the sampled points behind it are left as they are.
void CurveTimeline::setLinear(size_t frameIndex) {
    if (frameIndex < _curves.size() / BEZIER_SIZE) _curves[frameIndex * BEZIER_SIZE] = LINEAR;
}

void CurveTimeline::setStepped(size_t frameIndex) {
    if (frameIndex < _curves.size() / BEZIER_SIZE) _curves[frameIndex * BEZIER_SIZE] = STEPPED;
}

// Counts how many of the two neighbouring pairs around the time at `at` are in the wrong order: 0,
// 1 or 2. The comparison is negated so that a NaN time counts as out of order too. The first and
// last frames have a single neighbour to compare.
int CurveTimeline::outOfOrderAround(size_t at, size_t entries) const {
    int count = 0;
    if (at >= entries && !(_frames[at - entries] <= _frames[at])) ++count;
    if (at + entries < _frames.size() && !(_frames[at] <= _frames[at + entries])) ++count;
    return count;
}

// Keeps the count of misordered pairs current without scanning all frames: the pairs around this
// frame are taken out before the write and counted again after it. With times 0, 1, 2, changing
// the 1 to 3 raises the count by one, and changing the 2 to 4 then brings it back. Times must be
// written through here, as a direct write to the frames would leave the count stale. A negative
// count is left alone.
void CurveTimeline::setFrameTime(size_t at, int entries, float time) {
    const size_t step = static_cast<size_t>(entries);
    if (_outOfOrder >= 0) _outOfOrder -= outOfOrderAround(at, step);
    _frames[at] = time;
    if (_outOfOrder >= 0) _outOfOrder += outOfOrderAround(at, step);
}

// A frame without a curve, such as the last, reports LINEAR instead of reading past the curves.
float CurveTimeline::getCurveType(size_t frameIndex) {
    return frameIndex < _curves.size() / BEZIER_SIZE ? _curves[frameIndex * BEZIER_SIZE] : LINEAR;
}

// Samples a cubic easing curve from (0, 0) to (1, 1) with the two given control points and stores
// the inner points. The end points are known, so they are not stored. Frames without a curve are
// ignored.
void CurveTimeline::setCurve(size_t frameIndex, float cx1, float cy1, float cx2, float cy2) {
    if (frameIndex >= _curves.size() / BEZIER_SIZE) return;
    // Forward differences of the cubic at BEZIER_SEGMENTS equal steps.
    const float tmpx = (-cx1 * 2 + cx2) * 0.03f, tmpy = (-cy1 * 2 + cy2) * 0.03f;
    // The factors are built from a step of 0.1: 0.3 is three steps, 0.03 three steps squared and
    // 0.006 six steps cubed. They hold for ten segments, so changing BEZIER_SEGMENTS means working
    // them out again.
    const float dddfx = ((cx1 - cx2) * 3 + 1) * 0.006f, dddfy = ((cy1 - cy2) * 3 + 1) * 0.006f;
    float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
    // The first difference from t = 0 is also the first sampled point, as the curve starts at 0.
    // For cx1 = 0 and cx2 = 1 this is 0.03 - 0.002 = 0.028, the curve's x at t = 0.1.
    float dfx = cx1 * 0.3f + tmpx + dddfx * 0.16666667f, dfy = cy1 * 0.3f + tmpy + dddfy * 0.16666667f;
    float* type = _curves.buffer() + frameIndex * BEZIER_SIZE;
    *type = BEZIER;
    // A curve is laid out as its type, then all x samples, then all y samples.
    float* xs = type + 1;
    float* ys = xs + (BEZIER_SEGMENTS - 1);
    float x = dfx, y = dfy;
    for (int k = 0; k < BEZIER_SEGMENTS - 1; ++k) {
        xs[k] = x;
        ys[k] = y;
        // The order matters: each difference is advanced by the one below it before that one
        // changes, and the point moves last. Continuing with cx1 = 0 and cx2 = 1, dfx becomes
        // 0.028 + 0.048 = 0.076 and x becomes 0.104, the value at t = 0.2.
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        x += dfx;
        y += dfy;
    }
}

// ---- RotateTimeline ----

SPINE_RTTI_IMPL(RotateTimeline, CurveTimeline)

RotateTimeline::RotateTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) { _positionEntries = ENTRIES; }

// The timeline type sits above bit 24 and the bone index below it, so timelines that key the same
// property of the same bone share an id. An index that needs more than 24 bits would run into the
// type.
int RotateTimeline::getPropertyId() { return (TimelineType_Rotate << 24) + _boneIndex; }

// The angle is relative to the bone's setup rotation, which applyAt adds. An index outside the
// frames is ignored.
void RotateTimeline::setFrame(int frameIndex, float time, float degrees) {
    const int at = entryOf(_frames, frameIndex, ENTRIES);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), ENTRIES, time);
    _frames[static_cast<size_t>(at) + 1] = degrees;
}

// Finding the position is kept apart from applying it, so a position that is already known can be
// passed straight to applyAt.
void RotateTimeline::apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha,
                           MixBlend blend, MixDirection direction) {
    RotateTimeline::applyAt(skeleton, locate<ENTRIES>(time), lastTime, time, pEvents, alpha, blend, direction);
}

void RotateTimeline::applyAt(Skeleton& skeleton, const FramePosition& at, float, float, Vector<Event*>*, float alpha,
                             MixBlend blend, MixDirection) {
    Bone* bone = itemAt(skeleton.getBones(), _boneIndex);
    // This also covers a timeline without a single whole frame, so the reads further down have a
    // key to work on.
    if (!bone || !bone->isActive() || _frames.size() < ENTRIES) return;
    const float setup = bone->getData().getRotation();
    // Before the first key there is nothing to mix in. Setup puts the bone back at once, whatever
    // alpha is, and First moves it back by alpha; Replace and Add leave it alone.
    if (at.frame == 0) {
        if (blend == MixBlend_Setup) {
            bone->setRotation(setup);
        } else if (blend == MixBlend_First) {
            // Wrapping takes the short way round. From -170 to a setup of 170 the plain difference
            // is 340, which wraps to -20, so half alpha gives -180 and not 0.
            const float r = setup - bone->getRotation();
            bone->setRotation(bone->getRotation() + wrapHalfTurn(r) * alpha);
        }
        return;
    }
    const size_t size = _frames.size();
    if (static_cast<size_t>(at.frame) >= size) {
        // A frame is a time and an angle, so the last float of the array is the last key's angle.
        float r = _frames[size - 1];
        switch (blend) {
            case MixBlend_Setup:
                bone->setRotation(setup + r * alpha);
                break;
            case MixBlend_First:
            case MixBlend_Replace:
                // Turns the key into a distance from the current angle. With a key of 170, a setup
                // of 20 and the bone at -160, the sum 350 wraps to -10, and full alpha ends at
                // -170, the same direction as 190.
                r = wrapHalfTurn(r + setup - bone->getRotation());
                bone->setRotation(bone->getRotation() + r * alpha);
                break;
            case MixBlend_Add:
                bone->setRotation(bone->getRotation() + r * alpha);
                break;
        }
        return;
    }
    const size_t frame = static_cast<size_t>(at.frame);
    // `frame` points at the time of the next key: one float back is the previous angle, one float
    // on is the next angle.
    const float prevRotation = _frames[frame - 1];
    float r = _frames[frame + 1] - prevRotation;
    // The change between the two keys is wrapped before easing. From 170 to -170 it is 20 and not
    // -340, so halfway gives 180 instead of swinging back through 0.
    r = prevRotation + wrapHalfTurn(r) * at.percent;
    switch (blend) {
        case MixBlend_Setup:
            bone->setRotation(setup + wrapHalfTurn(r) * alpha);
            break;
        case MixBlend_First:
        case MixBlend_Replace:
            // Replaces the offset from setup by the distance still to go from the current angle,
            // which is then wrapped and scaled by alpha.
            r += setup - bone->getRotation();
            bone->setRotation(bone->getRotation() + wrapHalfTurn(r) * alpha);
            break;
        case MixBlend_Add:
            bone->setRotation(bone->getRotation() + wrapHalfTurn(r) * alpha);
            break;
    }
}

// ---- TranslateTimeline, ScaleTimeline, ShearTimeline ----

SPINE_RTTI_IMPL(TranslateTimeline, CurveTimeline)
SPINE_RTTI_IMPL(ScaleTimeline, TranslateTimeline)
SPINE_RTTI_IMPL(ShearTimeline, TranslateTimeline)

TranslateTimeline::TranslateTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) { _positionEntries = ENTRIES; }

// The three kinds use different type bits, so moving, scaling and shearing the same bone count as
// separate properties.
int TranslateTimeline::getPropertyId() { return (TimelineType_Translate << 24) + _boneIndex; }
int ScaleTimeline::getPropertyId() { return (TimelineType_Scale << 24) + _boneIndex; }
int ShearTimeline::getPropertyId() { return (TimelineType_Shear << 24) + _boneIndex; }

// What x and y mean depends on the applyAt that reads them: offsets added to the setup pose for
// translate and shear, factors of the setup scale for scale.
void TranslateTimeline::setFrame(int frameIndex, float time, float x, float y) {
    const int at = entryOf(_frames, frameIndex, ENTRIES);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), ENTRIES, time);
    _frames[static_cast<size_t>(at) + 1] = x;
    _frames[static_cast<size_t>(at) + 2] = y;
}

Bone* TranslateTimeline::activeBone(Skeleton& skeleton) {
    Bone* bone = itemAt(skeleton.getBones(), _boneIndex);
    return bone && bone->isActive() ? bone : nullptr;
}

// Both values use the same eased percent, as a frame has one curve. On false, x and y keep what
// the caller put in them.
bool TranslateTimeline::valueAt(const FramePosition& at, float& x, float& y) {
    if (at.frame == 0) return false;
    x = keyedValue(_frames, ENTRIES, at.frame, at.percent, 1);
    y = keyedValue(_frames, ENTRIES, at.frame, at.percent, 2);
    return true;
}

void TranslateTimeline::apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha,
                              MixBlend blend, MixDirection direction) {
    applyAt(skeleton, locate<ENTRIES>(time), lastTime, time, pEvents, alpha, blend, direction);
}

namespace {

struct Pair {
    float x = 0, y = 0;
};

// Translate and shear key two values a bone adds to its setup pose; both
// blend them alike. `keyed` is null before the first frame.
Pair blendPair(Pair current, Pair setup, const Pair* keyed, float alpha, MixBlend blend) {
    // Without a key, Setup ignores alpha and returns the setup pose whole; Replace and Add return
    // the current values, so the caller's write changes nothing.
    if (!keyed) {
        if (blend == MixBlend_Setup) return setup;
        if (blend == MixBlend_First)
            return {current.x + (setup.x - current.x) * alpha, current.y + (setup.y - current.y) * alpha};
        return current;
    }
    // With a current value of 10, a setup of 4, a key of 2 and alpha 0.5, Setup gives 4 + 1 = 5,
    // First and Replace go halfway from 10 to 6 and give 8, and Add gives 10 + 1 = 11.
    switch (blend) {
        case MixBlend_Setup:
            return {setup.x + keyed->x * alpha, setup.y + keyed->y * alpha};
        case MixBlend_First:
        case MixBlend_Replace:
            return {current.x + (setup.x + keyed->x - current.x) * alpha,
                    current.y + (setup.y + keyed->y - current.y) * alpha};
        case MixBlend_Add:
            return {current.x + keyed->x * alpha, current.y + keyed->y * alpha};
    }
    return current;
}

}  // namespace

void TranslateTimeline::applyAt(Skeleton& skeleton, const FramePosition& at, float, float, Vector<Event*>*, float alpha,
                                MixBlend blend, MixDirection) {
    Bone* bone = activeBone(skeleton);
    if (!bone) return;
    Pair keyed;
    const bool isKeyed = valueAt(at, keyed.x, keyed.y);
    // An unkeyed result can mean a time before the first frame or a timeline with no frames. The
    // second must leave the bone untouched, while the first may still reset it.
    if (!isKeyed && _frames.size() < ENTRIES) return;
    const Pair to = blendPair({bone->getX(), bone->getY()}, {bone->getData().getX(), bone->getData().getY()},
                              isKeyed ? &keyed : nullptr, alpha, blend);
    bone->setX(to.x);
    bone->setY(to.y);
}

// Mixes the keyed scale into the bone. Unlike translate and shear, the keys are multiplied with
// the setup scale, and a partial mix must also settle which sign the result takes.
void ScaleTimeline::applyAt(Skeleton& skeleton, const FramePosition& at, float, float, Vector<Event*>*, float alpha,
                            MixBlend blend, MixDirection direction) {
    Bone* bone = activeBone(skeleton);
    if (!bone) return;
    BoneData& data = bone->getData();
    float x = 0, y = 0;
    if (!valueAt(at, x, y)) {
        if (_frames.size() < ENTRIES) return;
        // Before the first frame the direction plays no part: the scale returns to setup, in full
        // or by alpha, without any handling of signs.
        if (blend == MixBlend_Setup) {
            bone->setScaleX(data.getScaleX());
            bone->setScaleY(data.getScaleY());
        } else if (blend == MixBlend_First) {
            bone->setScaleX(bone->getScaleX() + (data.getScaleX() - bone->getScaleX()) * alpha);
            bone->setScaleY(bone->getScaleY() + (data.getScaleY() - bone->getScaleY()) * alpha);
        }
        return;
    }
    // From here x and y are final scales, no longer factors: a key of 2 on a setup scale of 0.5
    // asks for 1.
    x *= data.getScaleX();
    y *= data.getScaleY();
    // At full alpha nothing is left of the old scale, so the key is written with its own sign in
    // either direction. Add puts the key's difference from setup on top: a current 3 with x = 1.5
    // and a setup of 1 gives 3.5.
    if (alpha == 1) {
        if (blend == MixBlend_Add) {
            bone->setScaleX(bone->getScaleX() + x - data.getScaleX());
            bone->setScaleY(bone->getScaleY() + y - data.getScaleY());
        } else {
            bone->setScaleX(x);
            bone->setScaleY(y);
        }
        return;
    }
    // Mixing keeps the sign of the scale it mixes from (out) or to (in), so a
    // flip snaps instead of passing through zero.
    float bx, by;
    if (direction == MixDirection_Out) {
        switch (blend) {
            case MixBlend_Setup:
                bx = data.getScaleX();
                by = data.getScaleY();
                // The key lends its size and the base its sign. With a base of 1, a key of -2 and
                // alpha 0.25, the mix runs from 1 towards 2 and gives 1.25.
                bone->setScaleX(bx + (std::fabs(x) * signum(bx) - bx) * alpha);
                bone->setScaleY(by + (std::fabs(y) * signum(by) - by) * alpha);
                break;
            case MixBlend_First:
            case MixBlend_Replace:
                // Same mix as for Setup, but starting from the scale the bone has now.
                bx = bone->getScaleX();
                by = bone->getScaleY();
                bone->setScaleX(bx + (std::fabs(x) * signum(bx) - bx) * alpha);
                bone->setScaleY(by + (std::fabs(y) * signum(by) - by) * alpha);
                break;
            case MixBlend_Add:
                bx = bone->getScaleX();
                by = bone->getScaleY();
                // Starts at the bone's scale and adds the part of the key that goes beyond setup.
                // A bone at 2 with a setup of 1, a key of -3 and alpha 0.5 gives 2 + (3 - 1) * 0.5
                // = 3.
                bone->setScaleX(bx + (std::fabs(x) * signum(bx) - data.getScaleX()) * alpha);
                bone->setScaleY(by + (std::fabs(y) * signum(by) - data.getScaleY()) * alpha);
                break;
        }
    } else {
        switch (blend) {
            case MixBlend_Setup:
                // Mixing in turns this round: the base keeps its size and takes the key's sign, so
                // a flip shows from the first step. With a setup of 1, a key of -2 and alpha 0.25
                // the mix runs from -1 towards -2 and gives -1.25.
                bx = std::fabs(data.getScaleX()) * signum(x);
                by = std::fabs(data.getScaleY()) * signum(y);
                bone->setScaleX(bx + (x - bx) * alpha);
                bone->setScaleY(by + (y - by) * alpha);
                break;
            case MixBlend_First:
            case MixBlend_Replace:
                bx = std::fabs(bone->getScaleX()) * signum(x);
                by = std::fabs(bone->getScaleY()) * signum(y);
                bone->setScaleX(bx + (x - bx) * alpha);
                bone->setScaleY(by + (y - by) * alpha);
                break;
            case MixBlend_Add:
                // Here bx and by hold just the signs. A bone at 2 with a setup of 1, a key of -3
                // and alpha 0.5 becomes -2, then adds (-3 + 1) * 0.5 and ends at -3.
                bx = signum(x);
                by = signum(y);
                bone->setScaleX(std::fabs(bone->getScaleX()) * bx + (x - std::fabs(data.getScaleX()) * bx) * alpha);
                bone->setScaleY(std::fabs(bone->getScaleY()) * by + (y - std::fabs(data.getScaleY()) * by) * alpha);
                break;
        }
    }
}

// Works as TranslateTimeline::applyAt does, with the bone's shear in place of its position.
void ShearTimeline::applyAt(Skeleton& skeleton, const FramePosition& at, float, float, Vector<Event*>*, float alpha,
                            MixBlend blend, MixDirection) {
    Bone* bone = activeBone(skeleton);
    if (!bone) return;
    Pair keyed;
    const bool isKeyed = valueAt(at, keyed.x, keyed.y);
    if (!isKeyed && _frames.size() < ENTRIES) return;
    const Pair to = blendPair({bone->getShearX(), bone->getShearY()}, {bone->getData().getShearX(), bone->getData().getShearY()},
                              isKeyed ? &keyed : nullptr, alpha, blend);
    bone->setShearX(to.x);
    bone->setShearY(to.y);
}

// ---- ColorTimeline, TwoColorTimeline ----

SPINE_RTTI_IMPL(ColorTimeline, CurveTimeline)
SPINE_RTTI_IMPL(TwoColorTimeline, CurveTimeline)

namespace {

// A slot counts as active when its bone is. An entry within range must not be null, since its bone
// is read straight away.
Slot* activeSlot(Skeleton& skeleton, long index) {
    if (index < 0 || static_cast<size_t>(index) >= skeleton.getSlots().size()) return nullptr;
    Slot* slot = skeleton.getSlots()[static_cast<size_t>(index)];
    return slot->getBone().isActive() ? slot : nullptr;
}

void setClamped(Color& color, float r, float g, float b, float a) { color.set(r, g, b, a).clamp(); }

}  // namespace

ColorTimeline::ColorTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) {}

int ColorTimeline::getPropertyId() { return (TimelineType_Color << 24) + _slotIndex; }

void ColorTimeline::setFrame(int frameIndex, float time, float r, float g, float b, float a) {
    const int at = entryOf(_frames, frameIndex, ENTRIES);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), ENTRIES, time);
    // The pointer is taken after the index check, so the four values written behind the time stay
    // inside the frame.
    float* frame = _frames.buffer() + at;
    frame[1] = r, frame[2] = g, frame[3] = b, frame[4] = a;
}

void ColorTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                          MixDirection) {
    Slot* slot = activeSlot(skeleton, _slotIndex);
    if (!slot) return;
    Color& color = slot->getColor();
    const Color& setup = slot->getData().getColor();
    int frame;
    float percent;
    if (!locateIn<ENTRIES>(*this, time, frame, percent)) {
        // As with bones, a timeline without frames must not reset the slot, though it too reports
        // no position.
        if (_frames.size() < ENTRIES) return;
        if (blend == MixBlend_Setup)
            color.set(setup);
        else if (blend == MixBlend_First)
            color.add((setup.r - color.r) * alpha, (setup.g - color.g) * alpha, (setup.b - color.b) * alpha,
                      (setup.a - color.a) * alpha);
        return;
    }
    const float r = keyedValue(_frames, ENTRIES, frame, percent, 1), g = keyedValue(_frames, ENTRIES, frame, percent, 2),
                b = keyedValue(_frames, ENTRIES, frame, percent, 3), a = keyedValue(_frames, ENTRIES, frame, percent, 4);
    // Full alpha writes the key itself under every blend mode, Add included.
    if (alpha == 1) {
        setClamped(color, r, g, b, a);
        return;
    }
    // Resetting first makes the differences below start from the setup colour. The other modes
    // share that line and start from the current colour, so Add moves towards the key here instead
    // of adding it on top.
    if (blend == MixBlend_Setup) color.set(setup);
    color.add((r - color.r) * alpha, (g - color.g) * alpha, (b - color.b) * alpha, (a - color.a) * alpha);
}

TwoColorTimeline::TwoColorTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) {}

int TwoColorTimeline::getPropertyId() { return (TimelineType_TwoColor << 24) + _slotIndex; }

void TwoColorTimeline::setFrame(int frameIndex, float time, float r, float g, float b, float a, float r2, float g2,
                                float b2) {
    const int at = entryOf(_frames, frameIndex, ENTRIES);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), ENTRIES, time);
    float* frame = _frames.buffer() + at;
    frame[1] = r, frame[2] = g, frame[3] = b, frame[4] = a, frame[5] = r2, frame[6] = g2, frame[7] = b2;
}

void TwoColorTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                             MixDirection) {
    Slot* slot = activeSlot(skeleton, _slotIndex);
    if (!slot) return;
    Color& light = slot->getColor();
    Color& dark = slot->getDarkColor();
    const Color& setupLight = slot->getData().getColor();
    const Color& setupDark = slot->getData().getDarkColor();
    int frame;
    float percent;
    if (!locateIn<ENTRIES>(*this, time, frame, percent)) {
        if (_frames.size() < ENTRIES) return;
        if (blend == MixBlend_Setup) {
            light.set(setupLight);
            dark.set(setupDark);
        } else if (blend == MixBlend_First) {
            light.add((setupLight.r - light.r) * alpha, (setupLight.g - light.g) * alpha,
                      (setupLight.b - light.b) * alpha, (setupLight.a - light.a) * alpha);
            // The dark colour has no keyed alpha, so its alpha gets a change of 0.
            dark.add((setupDark.r - dark.r) * alpha, (setupDark.g - dark.g) * alpha, (setupDark.b - dark.b) * alpha, 0);
        }
        return;
    }
    float v[7];
    // The +1 skips the frame's time. Slots 0 to 3 are then the light colour with its alpha, and 4
    // to 6 the dark red, green and blue.
    for (int i = 0; i < 7; ++i) v[i] = keyedValue(_frames, ENTRIES, frame, percent, i + 1);
    if (alpha == 1) {
        setClamped(light, v[0], v[1], v[2], v[3]);
        setClamped(dark, v[4], v[5], v[6], 1);
        return;
    }
    // Both colours must be reset before the sums below, which read them again to form their
    // differences.
    if (blend == MixBlend_Setup) {
        light.set(setupLight);
        dark.set(setupDark);
    }
    light.add((v[0] - light.r) * alpha, (v[1] - light.g) * alpha, (v[2] - light.b) * alpha, (v[3] - light.a) * alpha);
    dark.add((v[4] - dark.r) * alpha, (v[5] - dark.g) * alpha, (v[6] - dark.b) * alpha, 0);
}

// ---- AttachmentTimeline ----

SPINE_RTTI_IMPL(AttachmentTimeline, Timeline)

AttachmentTimeline::AttachmentTimeline(int frameCount) {
    // Names run parallel to the times, one for each frame. There are no curves, as an attachment
    // is switched and cannot be eased.
    if (frameCount <= 0) return;
    _frames.setSize(static_cast<size_t>(frameCount), 0);
    _attachmentNames.setSize(static_cast<size_t>(frameCount), String());
}

int AttachmentTimeline::getPropertyId() { return (TimelineType_Attachment << 24) + static_cast<int>(_slotIndex); }

void AttachmentTimeline::setFrame(int frameIndex, float time, const String& attachmentName) {
    const int at = entryOf(_frames, frameIndex, 1);
    if (at < 0) return;
    _frames[static_cast<size_t>(at)] = time;
    _attachmentNames[static_cast<size_t>(at)] = attachmentName;
}

// An empty name is a valid key: it takes the attachment off the slot. Other names are looked up
// through the skeleton for this timeline's slot.
void AttachmentTimeline::setAttachment(Skeleton& skeleton, Slot& slot, const String& attachmentName) {
    slot.setAttachment(attachmentName.isEmpty()
                           ? nullptr
                           : skeleton.getAttachment(static_cast<int>(_slotIndex), attachmentName));
}

void AttachmentTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float, MixBlend blend,
                               MixDirection direction) {
    if (_slotIndex >= skeleton.getSlots().size() || _frames.size() == 0) return;
    Slot* slot = skeleton.getSlots()[_slotIndex];
    if (!slot->getBone().isActive()) return;
    // While mixing out, keyed names are not applied. Setup puts the setup attachment back, and the
    // other modes leave the slot as it is.
    if (direction == MixDirection_Out) {
        if (blend == MixBlend_Setup) setAttachment(skeleton, *slot, slot->getData().getAttachmentName());
        return;
    }
    // Alpha is not consulted, so First switches to the setup attachment at once, however small the
    // mix.
    if (time < _frames[0]) {
        if (blend == MixBlend_Setup || blend == MixBlend_First)
            setAttachment(skeleton, *slot, slot->getData().getAttachmentName());
        return;
    }
    // The search gives the frame after time, so one less is the frame in force: with times 0, 1, 2
    // and a time of 1.5 it finds 2 and uses 1. At or past the last time there is no later frame to
    // find, so that case is taken out first.
    const size_t frame = !(time < _frames[_frames.size() - 1])
                             ? _frames.size() - 1
                             : static_cast<size_t>(searchFrames<1>(_frames, time) - 1);
    setAttachment(skeleton, *slot, _attachmentNames[frame]);
}

// ---- DeformTimeline ----

SPINE_RTTI_IMPL(DeformTimeline, CurveTimeline)

DeformTimeline::DeformTimeline(int frameCount) : CurveTimeline(frameCount, 1) {
    if (frameCount <= 0) return;
    _frameVertices.setSize(static_cast<size_t>(frameCount), Vector<float>());
}

int DeformTimeline::getPropertyId() {
    // The attachment's id goes into the sum so that deforms of different attachments on one slot
    // can be told apart.
    return (TimelineType_Deform << 24) + (_attachment ? _attachment->getId() : 0) + _slotIndex;
}

void DeformTimeline::setFrame(int frameIndex, float time, Vector<float>& vertices) {
    const int at = entryOf(_frames, frameIndex, 1);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), 1, time);
    _frameVertices[static_cast<size_t>(at)].clearAndAddAll(vertices);
}

void DeformTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                           MixDirection) {
    Slot* slot = activeSlot(skeleton, _slotIndex);
    if (!slot || !_attachment || _frames.size() == 0) return;
    Attachment* slotAttachment = slot->getAttachment();
    if (!isInstanceOf<VertexAttachment>(slotAttachment)) return;
    VertexAttachment& vertexAttachment = *static_cast<VertexAttachment*>(slotAttachment);
    // Keys belong to one attachment's shape. The comparison uses the attachment that the current
    // one deforms as, not the current one itself, so an attachment that names another as its
    // deform source can share these keys.
    if (vertexAttachment.getDeformAttachment() != _attachment) return;

    // A count of floats, not of points. The first frame sets it, and frames shorter than this are
    // refused below before they are read.
    const size_t vertexCount = _frameVertices[0].size();
    // The two kinds of mesh store keys differently: without bones a key holds full vertex
    // positions, with bones it holds offsets. That is why setup is added or subtracted in the
    // unweighted branches alone.
    const bool weighted = vertexAttachment.getBones().size() > 0;
    const Vector<float>& setupVertices = vertexAttachment.getVertices();
    // Keys made for another shape (changed at run time) are not applied.
    if (!weighted && setupVertices.size() < vertexCount) return;
    const float* setup = setupVertices.buffer();

    Vector<float>& deformArray = slot->getDeform();
    // An empty array means the slot shows its setup shape. Growing it fills in zeros, which for
    // positions would pull the mesh to the origin; the Setup mode assigns each value and never
    // mixes from those zeros.
    if (deformArray.size() == 0) blend = MixBlend_Setup;

    if (time < _frames[0]) {
        if (blend == MixBlend_Setup) {
            deformArray.clear();
        } else if (blend == MixBlend_First) {
            // A full return to setup needs no stored vertices, so the array is emptied instead of
            // being filled with the setup shape.
            if (alpha == 1) {
                deformArray.clear();
                return;
            }
            deformArray.setSize(vertexCount, 0);
            float* deform = deformArray.buffer();
            if (!weighted) {
                // Positions move towards the setup positions.
                for (size_t i = 0; i < vertexCount; ++i) deform[i] += (setup[i] - deform[i]) * alpha;
            } else {
                // For offsets, setup means zero, so returning to it is a plain shrink: with alpha
                // 0.25 an offset of 8 becomes 6.
                const float keep = 1 - alpha;
                for (size_t i = 0; i < vertexCount; ++i) deform[i] *= keep;
            }
        }
        return;
    }

    // The vertices at time: one frame's, or two to interpolate between.
    const float* prev;
    const float* next = nullptr;
    float percent = 0;
    if (!(time < _frames[_frames.size() - 1])) {
        prev = _frameVertices[_frames.size() - 1].buffer();
        // A frame that is too short ends the call before the slot's array is resized, so the
        // deform stays as it was.
        if (_frameVertices[_frames.size() - 1].size() < vertexCount) return;
    } else {
        const int frame = frameAfter<1>(time);
        const Vector<float>& before = _frameVertices[static_cast<size_t>(frame - 1)];
        const Vector<float>& after = _frameVertices[static_cast<size_t>(frame)];
        if (before.size() < vertexCount || after.size() < vertexCount) return;
        prev = before.buffer();
        next = after.buffer();
        const float frameTime = _frames[static_cast<size_t>(frame)];
        // The fraction is measured back from the next frame. Between times 1 and 3 at 1.5 it is 1
        // - (-1.5 / -2) = 0.25, which the curve of the earlier frame then eases.
        percent = getCurvePercent(static_cast<size_t>(frame - 1),
                                  1 - (time - frameTime) / (_frames[static_cast<size_t>(frame - 1)] - frameTime));
    }
    // Resizing waits until all checks have passed. An array that already has this size keeps its
    // values, which First, Replace and Add mix from.
    deformArray.setSize(vertexCount, 0);
    float* deform = deformArray.buffer();
    // A null `next` means time is at or past the last frame, whose vertices are used unchanged.
    auto keyed = [&](size_t i) { return next ? prev[i] + (next[i] - prev[i]) * percent : prev[i]; };

    if (alpha == 1) {
        // Unweighted keys are positions, so Add takes setup off to get the change: a current 12
        // with a setup of 10 and a key of 15 gives 17. Offsets are added as they are.
        if (blend == MixBlend_Add) {
            if (!weighted)
                for (size_t i = 0; i < vertexCount; ++i) deform[i] += keyed(i) - setup[i];
            else
                for (size_t i = 0; i < vertexCount; ++i) deform[i] += keyed(i);
        } else {
            for (size_t i = 0; i < vertexCount; ++i) deform[i] = keyed(i);
        }
        return;
    }
    switch (blend) {
        case MixBlend_Setup:
            // With a setup of 10, a key of 15 and alpha 0.5 a position becomes 12.5. A weighted
            // offset has a setup of zero, so it is just scaled.
            if (!weighted)
                for (size_t i = 0; i < vertexCount; ++i) deform[i] = setup[i] + (keyed(i) - setup[i]) * alpha;
            else
                for (size_t i = 0; i < vertexCount; ++i) deform[i] = keyed(i) * alpha;
            break;
        case MixBlend_First:
        case MixBlend_Replace:
            // Needs no split by mesh kind: the stored values and the keys are both positions or
            // both offsets, so mixing one towards the other fits either.
            for (size_t i = 0; i < vertexCount; ++i) deform[i] += (keyed(i) - deform[i]) * alpha;
            break;
        case MixBlend_Add:
            if (!weighted)
                for (size_t i = 0; i < vertexCount; ++i) deform[i] += (keyed(i) - setup[i]) * alpha;
            else
                for (size_t i = 0; i < vertexCount; ++i) deform[i] += keyed(i) * alpha;
            break;
    }
}

// ---- EventTimeline ----

SPINE_RTTI_IMPL(EventTimeline, Timeline)

EventTimeline::EventTimeline(int frameCount) {
    if (frameCount <= 0) return;
    _frames.setSize(static_cast<size_t>(frameCount), 0);
    // A frame without an event stays null, and apply skips it.
    _events.setSize(static_cast<size_t>(frameCount), nullptr);
}

// The timeline deletes its events, so an event handed to a listener through pEvents lives no
// longer than the timeline.
EventTimeline::~EventTimeline() { deleteAll(_events); }

// No index is added, so all event timelines share one id.
int EventTimeline::getPropertyId() { return TimelineType_Event << 24; }

// Takes ownership of the event and uses the event's own time as the frame time. A null event or an
// index past the frames is ignored, and then ownership stays with the caller.
void EventTimeline::setFrame(size_t frameIndex, Event* event) {
    if (frameIndex >= _frames.size() || !event) return;
    // Setting the same event again must stop here; further down, the event would be copied because
    // it is already owned and the original deleted, leaving the caller with a dead pointer.
    if (_events[frameIndex] == event) return;
    // An event held by a timeline, this one or another, is copied, so that no event is deleted by
    // two owners.
    if (event->_ownedByTimeline) event = new Event(*event);
    event->_ownedByTimeline = true;
    delete _events[frameIndex];
    _frames[frameIndex] = event->getTime();
    _events[frameIndex] = event;
}

// Collects the events with times after lastTime and up to time, both ends taken so that
// consecutive calls neither skip nor repeat one. With events at 1, 2 and 3, going from 1 to 2 adds
// just the one at 2.
void EventTimeline::apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha,
                          MixBlend blend, MixDirection direction) {
    if (!pEvents || _frames.size() == 0) return;
    const size_t frameCount = _frames.size();
    if (lastTime > time) {
        // A looping animation wrapped: the events after lastTime fire first.
        apply(skeleton, lastTime, FLT_MAX, pEvents, alpha, blend, direction);
        // Having fired the tail of the old round, the rest of the call covers the new one. Going
        // from 1.9 to 0.5, the call above fires what follows 1.9, and -1 then lets an event at
        // time 0 fire again. The inner call cannot wrap a second time, since its end is FLT_MAX.
        lastTime = -1;
    } else if (lastTime >= _frames[frameCount - 1]) {
        return;
    }
    if (time < _frames[0]) return;
    size_t frame = 0;
    if (lastTime >= _frames[0]) {
        // The check above ensures that lastTime lies before the last frame, so there is a later
        // frame to find and the index is valid.
        frame = static_cast<size_t>(Animation::binarySearch(_frames, lastTime));
        const float frameTime = _frames[frame];
        while (frame > 0 && _frames[frame - 1] == frameTime) --frame;  // every event of the same time
    }
    for (; frame < frameCount && time >= _frames[frame]; ++frame)
        if (_events[frame]) pEvents->add(_events[frame]);
}

// ---- DrawOrderTimeline ----

SPINE_RTTI_IMPL(DrawOrderTimeline, Timeline)

DrawOrderTimeline::DrawOrderTimeline(int frameCount) {
    if (frameCount <= 0) return;
    _frames.setSize(static_cast<size_t>(frameCount), 0);
    // Each frame gets its own list of slot indices; a frame left with an empty list falls back to
    // the setup order in apply.
    _drawOrders.setSize(static_cast<size_t>(frameCount), Vector<int>());
}

// The draw order belongs to the whole skeleton, so there is no index to add.
int DrawOrderTimeline::getPropertyId() { return TimelineType_DrawOrder << 24; }

void DrawOrderTimeline::setFrame(size_t frameIndex, float time, Vector<int>& drawOrder) {
    if (frameIndex >= _frames.size()) return;
    _frames[frameIndex] = time;
    _drawOrders[frameIndex].clearAndAddAll(drawOrder);
}

void DrawOrderTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float, MixBlend blend,
                              MixDirection direction) {
    Vector<Slot*>& drawOrder = skeleton.getDrawOrder();
    Vector<Slot*>& slots = skeleton.getSlots();
    // The new order is written position by position, which needs both lists to have the same
    // length.
    if (_frames.size() == 0 || drawOrder.size() != slots.size()) return;
    if (direction == MixDirection_Out && blend == MixBlend_Setup) {
        drawOrder.clearAndAddAll(slots);
        return;
    }
    if (time < _frames[0]) {
        if (blend == MixBlend_Setup || blend == MixBlend_First) drawOrder.clearAndAddAll(slots);
        return;
    }
    const size_t frame = !(time < _frames[_frames.size() - 1])
                             ? _frames.size() - 1
                             : static_cast<size_t>(searchFrames<1>(_frames, time) - 1);
    const Vector<int>& toSetupIndex = _drawOrders[frame];
    // A list that does not name as many slots as the skeleton has, an empty one included, shows
    // the setup order.
    if (toSetupIndex.size() != slots.size()) {
        drawOrder.clearAndAddAll(slots);
        return;
    }
    // All indices are checked before the first write, so a bad one leaves the current order whole
    // instead of half changed.
    for (size_t i = 0; i < toSetupIndex.size(); ++i)
        if (toSetupIndex[i] < 0 || static_cast<size_t>(toSetupIndex[i]) >= slots.size()) return;
    // A list of 2, 0, 1 puts the slot with setup index 2 at position 0, then slots 0 and 1.
    // Reading from the setup list, and not from the order being written, keeps the result
    // independent of earlier orders.
    for (size_t i = 0; i < toSetupIndex.size(); ++i) drawOrder[i] = slots[static_cast<size_t>(toSetupIndex[i])];
}

// ---- IkConstraintTimeline ----

SPINE_RTTI_IMPL(IkConstraintTimeline, CurveTimeline)

IkConstraintTimeline::IkConstraintTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) {}

int IkConstraintTimeline::getPropertyId() { return (TimelineType_IkConstraint << 24) + _ikConstraintIndex; }

void IkConstraintTimeline::setFrame(int frameIndex, float time, float mix, float softness, int bendDirection,
                                    bool compress, bool stretch) {
    const int at = entryOf(_frames, frameIndex, ENTRIES);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), ENTRIES, time);
    float* frame = _frames.buffer() + at;
    // A frame holds floats, so the bend direction and the two flags are stored as numbers and
    // turned back when applied.
    frame[1] = mix, frame[2] = softness, frame[3] = static_cast<float>(bendDirection);
    frame[4] = compress ? 1.0f : 0.0f, frame[5] = stretch ? 1.0f : 0.0f;
}

void IkConstraintTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha, MixBlend blend,
                                 MixDirection direction) {
    IkConstraint* constraint = itemAt(skeleton.getIkConstraints(), _ikConstraintIndex);
    if (!constraint || !constraint->isActive() || _frames.size() < ENTRIES) return;
    IkConstraintData& data = constraint->getData();
    auto setFlags = [&](const float* frame) {
        // Casting a float outside the range of int is undefined in C++, so bendOf limits it first.
        constraint->setBendDirection(bendOf(frame[3]));
        constraint->setCompress(frame[4] != 0);
        constraint->setStretch(frame[5] != 0);
    };
    auto setupFlags = [&] {
        constraint->setBendDirection(data.getBendDirection());
        constraint->setCompress(data.getCompress());
        constraint->setStretch(data.getStretch());
    };
    if (time < _frames[0]) {
        if (blend == MixBlend_Setup) {
            constraint->setMix(data.getMix());
            constraint->setSoftness(data.getSoftness());
            setupFlags();
        } else if (blend == MixBlend_First) {
            constraint->setMix(constraint->getMix() + (data.getMix() - constraint->getMix()) * alpha);
            constraint->setSoftness(constraint->getSoftness() + (data.getSoftness() - constraint->getSoftness()) * alpha);
            // Mix and softness move by alpha, but the bend direction and flags cannot be halfway
            // and switch at once.
            setupFlags();
        }
        return;
    }
    int frame = 0;
    float percent = 0;
    // The return value is not needed, as times before the first frame have already returned above.
    locateIn<ENTRIES>(*this, time, frame, percent);
    const float mix = keyedValue(_frames, ENTRIES, frame, percent, 1);
    const float softness = keyedValue(_frames, ENTRIES, frame, percent, 2);
    // The flags hold from the frame at or before time.
    const float* flags = _frames.buffer() + frame - ENTRIES;
    if (blend == MixBlend_Setup) {
        constraint->setMix(data.getMix() + (mix - data.getMix()) * alpha);
        constraint->setSoftness(data.getSoftness() + (softness - data.getSoftness()) * alpha);
        // When mixing out under Setup, the numbers still blend from setup towards the key, while
        // the flags already go back to their setup values.
        if (direction == MixDirection_Out)
            setupFlags();
        else
            setFlags(flags);
    } else {
        constraint->setMix(constraint->getMix() + (mix - constraint->getMix()) * alpha);
        constraint->setSoftness(constraint->getSoftness() + (softness - constraint->getSoftness()) * alpha);
        // Outside Setup, mixing out leaves the flags as they stand.
        if (direction == MixDirection_In) setFlags(flags);
    }
}

// ---- TransformConstraintTimeline ----

SPINE_RTTI_IMPL(TransformConstraintTimeline, CurveTimeline)

TransformConstraintTimeline::TransformConstraintTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) {}

int TransformConstraintTimeline::getPropertyId() {
    return (TimelineType_TransformConstraint << 24) + _transformConstraintIndex;
}

void TransformConstraintTimeline::setFrame(size_t frameIndex, float time, float rotateMix, float translateMix,
                                           float scaleMix, float shearMix) {
    // The index is unsigned, so one comparison covers what entryOf checks in two for signed
    // indices.
    if (frameIndex >= _frames.size() / ENTRIES) return;
    setFrameTime(frameIndex * ENTRIES, ENTRIES, time);
    float* frame = _frames.buffer() + frameIndex * ENTRIES;
    frame[1] = rotateMix, frame[2] = translateMix, frame[3] = scaleMix, frame[4] = shearMix;
}

void TransformConstraintTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                        MixBlend blend, MixDirection) {
    TransformConstraint* constraint = itemAt(skeleton.getTransformConstraints(), _transformConstraintIndex);
    if (!constraint || !constraint->isActive() || _frames.size() < ENTRIES) return;
    TransformConstraintData& data = constraint->getData();
    int frame;
    float percent;
    if (!locateIn<ENTRIES>(*this, time, frame, percent)) {
        // Setup ignores alpha and restores all four mixes in full; First moves them back by alpha,
        // and the other modes change nothing.
        if (blend == MixBlend_Setup) {
            constraint->setRotateMix(data.getRotateMix());
            constraint->setTranslateMix(data.getTranslateMix());
            constraint->setScaleMix(data.getScaleMix());
            constraint->setShearMix(data.getShearMix());
        } else if (blend == MixBlend_First) {
            constraint->setRotateMix(constraint->getRotateMix() + (data.getRotateMix() - constraint->getRotateMix()) * alpha);
            constraint->setTranslateMix(constraint->getTranslateMix() +
                                        (data.getTranslateMix() - constraint->getTranslateMix()) * alpha);
            constraint->setScaleMix(constraint->getScaleMix() + (data.getScaleMix() - constraint->getScaleMix()) * alpha);
            constraint->setShearMix(constraint->getShearMix() + (data.getShearMix() - constraint->getShearMix()) * alpha);
        }
        return;
    }
    const float rotate = keyedValue(_frames, ENTRIES, frame, percent, 1);
    const float translate = keyedValue(_frames, ENTRIES, frame, percent, 2);
    const float scale = keyedValue(_frames, ENTRIES, frame, percent, 3);
    const float shear = keyedValue(_frames, ENTRIES, frame, percent, 4);
    // The modes differ in where the mix starts: Setup from the setup values, the rest from the
    // current ones. Add is treated like Replace, so it moves towards the key and does not stack on
    // top.
    if (blend == MixBlend_Setup) {
        constraint->setRotateMix(data.getRotateMix() + (rotate - data.getRotateMix()) * alpha);
        constraint->setTranslateMix(data.getTranslateMix() + (translate - data.getTranslateMix()) * alpha);
        constraint->setScaleMix(data.getScaleMix() + (scale - data.getScaleMix()) * alpha);
        constraint->setShearMix(data.getShearMix() + (shear - data.getShearMix()) * alpha);
    } else {
        constraint->setRotateMix(constraint->getRotateMix() + (rotate - constraint->getRotateMix()) * alpha);
        constraint->setTranslateMix(constraint->getTranslateMix() + (translate - constraint->getTranslateMix()) * alpha);
        constraint->setScaleMix(constraint->getScaleMix() + (scale - constraint->getScaleMix()) * alpha);
        constraint->setShearMix(constraint->getShearMix() + (shear - constraint->getShearMix()) * alpha);
    }
}

// ---- Path constraint timelines ----

SPINE_RTTI_IMPL(PathConstraintPositionTimeline, CurveTimeline)
SPINE_RTTI_IMPL(PathConstraintSpacingTimeline, PathConstraintPositionTimeline)
SPINE_RTTI_IMPL(PathConstraintMixTimeline, CurveTimeline)

PathConstraintPositionTimeline::PathConstraintPositionTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) {}

int PathConstraintPositionTimeline::getPropertyId() {
    return (TimelineType_PathConstraintPosition << 24) + _pathConstraintIndex;
}

// Spacing reuses the frames, lookup and constraint check of the position timeline, so its own type
// bits are what keep the two apart.
int PathConstraintSpacingTimeline::getPropertyId() {
    return (TimelineType_PathConstraintSpacing << 24) + _pathConstraintIndex;
}

void PathConstraintPositionTimeline::setFrame(int frameIndex, float time, float value) {
    const int at = entryOf(_frames, frameIndex, ENTRIES);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), ENTRIES, time);
    _frames[static_cast<size_t>(at) + 1] = value;
}

// Requiring a whole frame here means that a false from valueAt can be read by apply as "before the
// first frame".
PathConstraint* PathConstraintPositionTimeline::activeConstraint(Skeleton& skeleton) {
    PathConstraint* constraint = itemAt(skeleton.getPathConstraints(), _pathConstraintIndex);
    return constraint && constraint->isActive() && _frames.size() >= ENTRIES ? constraint : nullptr;
}

bool PathConstraintPositionTimeline::valueAt(float time, float& value) {
    int frame;
    float percent;
    if (!locateIn<ENTRIES>(*this, time, frame, percent)) return false;
    value = keyedValue(_frames, ENTRIES, frame, percent, 1);
    return true;
}

namespace {

// The one-value mix of a path constraint's position or spacing.
float mixValue(float current, float setup, bool keyed, float value, float alpha, MixBlend blend) {
    // Without a key, `value` is not read, so callers may pass anything for it.
    if (!keyed) {
        if (blend == MixBlend_Setup) return setup;
        if (blend == MixBlend_First) return current + (setup - current) * alpha;
        return current;
    }
    // With a setup of 10, a current value of 20, a key of 30 and alpha 0.5, Setup gives 20 and the
    // other modes give 25.
    if (blend == MixBlend_Setup) return setup + (value - setup) * alpha;
    return current + (value - current) * alpha;
}

}  // namespace

void PathConstraintPositionTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                           MixBlend blend, MixDirection) {
    PathConstraint* constraint = activeConstraint(skeleton);
    if (!constraint) return;
    float value = 0;
    const bool keyed = valueAt(time, value);
    // The current value is written back unchanged when mixValue finds nothing to apply.
    constraint->setPosition(
        mixValue(constraint->getPosition(), constraint->getData().getPosition(), keyed, value, alpha, blend));
}

void PathConstraintSpacingTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                          MixBlend blend, MixDirection) {
    PathConstraint* constraint = activeConstraint(skeleton);
    if (!constraint) return;
    float value = 0;
    const bool keyed = valueAt(time, value);
    constraint->setSpacing(
        mixValue(constraint->getSpacing(), constraint->getData().getSpacing(), keyed, value, alpha, blend));
}

PathConstraintMixTimeline::PathConstraintMixTimeline(int frameCount) : CurveTimeline(frameCount, ENTRIES) {}

int PathConstraintMixTimeline::getPropertyId() { return (TimelineType_PathConstraintMix << 24) + _pathConstraintIndex; }

void PathConstraintMixTimeline::setFrame(int frameIndex, float time, float rotateMix, float translateMix) {
    const int at = entryOf(_frames, frameIndex, ENTRIES);
    if (at < 0) return;
    setFrameTime(static_cast<size_t>(at), ENTRIES, time);
    _frames[static_cast<size_t>(at) + 1] = rotateMix;
    _frames[static_cast<size_t>(at) + 2] = translateMix;
}

void PathConstraintMixTimeline::apply(Skeleton& skeleton, float, float time, Vector<Event*>*, float alpha,
                                      MixBlend blend, MixDirection) {
    PathConstraint* constraint = itemAt(skeleton.getPathConstraints(), _pathConstraintIndex);
    // Frames of three entries need their own check here, as this timeline does not share
    // activeConstraint.
    if (!constraint || !constraint->isActive() || _frames.size() < ENTRIES) return;
    PathConstraintData& data = constraint->getData();
    int frame;
    float percent;
    const bool keyed = locateIn<ENTRIES>(*this, time, frame, percent);
    // `frame` and `percent` are unset when locateIn returns false, so they must not be used unless
    // `keyed` is true.
    const float rotate = keyed ? keyedValue(_frames, ENTRIES, frame, percent, 1) : 0;
    const float translate = keyed ? keyedValue(_frames, ENTRIES, frame, percent, 2) : 0;
    constraint->setRotateMix(mixValue(constraint->getRotateMix(), data.getRotateMix(), keyed, rotate, alpha, blend));
    constraint->setTranslateMix(
        mixValue(constraint->getTranslateMix(), data.getTranslateMix(), keyed, translate, alpha, blend));
}

}  // namespace spine
