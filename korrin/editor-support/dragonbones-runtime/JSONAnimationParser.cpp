// Packing the animations of a JSON file into the arrays a ".dbbin" carries,
// and the check of every timeline record that both readers run.
//
// Layout (element units of each array; offsets stored in a timeline are
// relative to the animation's own frameOffset / frameIntOffset /
// frameFloatOffset):
// - timeline array: scale*100, offset*100, key frame count, value count (or,
//   for deform, the deform header in the frame-int array), value offset,
//   then one frame-array offset per key frame.
// - frame array: position (frame number), then for tweened kinds the tween
//   type and its easing (×100) or curve (sample count, samples ×10000); a
//   display frame holds its display index, a draw-order frame the slot
//   indices in draw order (or 0), an action frame its action indices (into
//   the armature's actions).
// - frame-float array: per key 2 floats (translate x y, rotate angle skew,
//   scale x y) or 6 (5.0 transform frames), deform offsets.
// - frame-int array: colour record offsets (into the int array), IK bend and
//   weight ×100, child-animation value and weight ×100, deform headers.
#include <algorithm>
#include <cmath>

#include "korrin/editor-support/dragonbones-runtime/JSONDataParser.h"
#include "korrin/editor-support/dragonbones-runtime/JSONValues.h"

namespace dragonBones {

namespace {

using namespace jsonvalues;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegRad = kPi / 180.0;
// Positions are stored in the int16 frame array, so this is the last frame a key can start on.
constexpr unsigned kMaxPosition = 32767;
// Counts and offsets in the timeline array are uint16; they are compared with this before being
// narrowed.
constexpr std::size_t kMaxUint16 = 65535;
// Frame indices are one entry per frame per timeline: a bound on what a file
// may make us allocate.
constexpr std::size_t kMaxFrameIndices = std::size_t(1) << 24;

// Rounding as the editors' runtime stores numbers: half up.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

// What an int16 / uint16 array keeps of a number (truncated, wrapped).
int16_t wrapInt16(double v) {
    // Written as a negated range test so that NaN fails it too. Converting a double outside the
    // int32 range would be undefined behaviour, so such values become 0.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    // Going through int32 and uint16 keeps the low 16 bits: 40000 is stored as -25536, and -1.9 is
    // first cut to -1.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(v)));
}
uint16_t wrapUint16(double v) { return static_cast<uint16_t>(wrapInt16(v)); }

double normalizeRadian(double value) {
    // The remainder keeps the sign of its operand, hence the two corrections. 270 degrees gives
    // 450 mod 360 = 90, then 90 - 180 = -90; -180 gives 0, then +180.
    value = std::fmod(value + kPi, kPi * 2.0);
    value += value > 0.0 ? -kPi : kPi;
    return value;
}

void curvePoint(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, double t,
                double& x, double& y) {
    // Weights of a cubic Bezier curve. t is the curve's own parameter, not its x, which is why
    // sampleCurve has to search for the t that belongs to a given x.
    const double l = 1.0 - t, l2 = l * l, t2 = t * t;
    const double a = l * l2, b = 3.0 * t * l2, c = 3.0 * l * t2, d = t * t2;
    x = a * x1 + b * x2 + c * x3 + d * x4;
    y = a * y1 + b * y2 + c * y3 + d * y4;
}

// Samples a curve of cubic segments (control pairs with joints between:
// 4 + 6k numbers) at x = (i+1)/(n+1).
void sampleCurve(const std::vector<double>& curve, std::vector<double>& samples) {
    const std::size_t count = curve.size();
    const std::size_t n = samples.size();
    // Index of the joint where the current segment starts; -2 stands for the implied start before
    // the first number, so the first control pair is at step + 2 = 0. It is kept from sample to
    // sample because t only rises.
    long step = -2;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i + 1) / static_cast<double>(n + 1);
        while (static_cast<std::size_t>(step + 6) < count && curve[static_cast<std::size_t>(step + 6)] < t) step += 6;
        // A segment between two joints; the first and the last run from
        // (0,0) to (1,1) (as the editors' runtime samples them).
        const bool between = step >= 0 && static_cast<std::size_t>(step + 6) < count;
        const std::size_t s = static_cast<std::size_t>(step + 2);
        const double x1 = between ? curve[s - 2] : 0.0, y1 = between ? curve[s - 1] : 0.0;
        const double x4 = between ? curve[s + 4] : 1.0, y4 = between ? curve[s + 5] : 1.0;
        double lower = 0.0, higher = 1.0, x = 0.0, y = 0.0;
        // Bisection on the curve parameter: 14 halvings bring the interval under 0.0001. It relies
        // on x rising along the segment; y of the last midpoint tried becomes the sample.
        while (higher - lower > 0.0001) {
            const double p = (higher + lower) * 0.5;
            curvePoint(x1, y1, curve[s], curve[s + 1], curve[s + 2], curve[s + 3], x4, y4, p, x, y);
            if (t - x > 0.0) lower = p;
            else higher = p;
        }
        samples[i] = y;
    }
}

// Tells which kinds store a tween type right after the position in a frame. packTimeline and
// checkTimeline both ask here, so writer and check agree on the record's shape; a kind added to
// one side's switch must be considered here too.
bool isTweenKind(TimelineType type) {
    switch (type) {
    case TimelineType::BoneAll:
    case TimelineType::BoneTranslate:
    case TimelineType::BoneRotate:
    case TimelineType::BoneScale:
    case TimelineType::SlotColor:
    case TimelineType::SlotDeform:
    case TimelineType::Surface:
    case TimelineType::IKConstraint:
    case TimelineType::AnimationTime:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Returns the data's own int array once it holds anything, else the one this parser is filling.
// Growing a vector invalidates pointers into it, so callers fetch the array again for each record
// they work on.
const std::vector<int16_t>& JSONDataParser::intArrayInUse() const {
    return _data->intArrayStorage.empty() ? _ints : _data->intArrayStorage;
}

// Packs one animation's timelines, one kind after another, and stops at the first failure. What
// was appended up to then stays in the shared arrays, so a false result means the data as a whole
// is not usable.
bool JSONDataParser::parseAnimationTimelines(const Json& raw, AnimationData& animation) {
    // The three bases must be taken before anything is appended: the offsets written into this
    // animation's timelines are differences from them, and checkTimeline adds them back.
    animation.frameIntOffset = static_cast<unsigned>(_data->frameIntArrayStorage.size());
    animation.frameFloatOffset = static_cast<unsigned>(_data->frameFloatArrayStorage.size());
    animation.frameOffset = static_cast<unsigned>(_data->frameArrayStorage.size());
    _pack = PackState();
    _pack.animation = &animation;
    if (const Json* zOrder = member(raw, "zOrder")) {
        if (const Json* frames = array(*zOrder, "frame")) {
            if (!packTimeline(*zOrder, *frames, TimelineType::ZOrder, animation, &JSONDataParser::packZOrderFrame,
                              animation.zOrderTimeline))
                return false;
        }
    }
    if (!packBoneTimelines(raw, animation) || !packSurfaceTimelines(raw, animation) || !packSlotTimelines(raw, animation) ||
        !packDeformTimelines(raw, animation) || !packNamedTimelines(raw, animation))
        return false;
    if (const Json* frames = array(raw, "frame")) return packActionTimeline(*frames, animation);
    return true;
}

// Works in two passes: the first gathers keys and registers their actions with the armature, the
// second writes the record. The key count comes early in the record and isn't known until the
// frames have been merged.
bool JSONDataParser::packActionTimeline(const Json& frames, AnimationData& animation) {
    // Frames that hold actions, merged by position; the first key is always
    // at frame 0. Frames without actions make no key.
    std::vector<std::pair<unsigned, std::vector<unsigned>>> keys;
    unsigned position = 0;
    for (const Json& raw : frames.GetArray()) {
        if (!raw.IsObject()) return fail("an animation frame is no object");
        // A missing duration counts as one frame and a negative one as 0. After a frame of
        // duration 0 the next frame has the same position, so their actions end up in one key.
        const unsigned duration = static_cast<unsigned>(std::max(0, integer(raw, "duration", 1)));
        // Checking both numbers before the addition below keeps the sum at 65534 at most.
        if (position > kMaxPosition || duration > kMaxPosition) return fail("animation frames beyond frame 32767");
        std::vector<ActionData*> actions;
        bool listed = false;
        // The order here fixes the order of the action indices within a key: single event, sound
        // and action strings first, then the entries of the two lists.
        for (const auto& source : {std::make_pair("event", ActionType::Frame), std::make_pair("sound", ActionType::Sound),
                                   std::make_pair("action", ActionType::Play)}) {
            const Json* v = member(raw, source.first);
            if (!v || !v->IsString()) continue;
            listed = true;
            ActionData* action = BaseObject::borrowObject<ActionData>();
            action->type = source.second;
            action->name = v->GetString();
            actions.push_back(action);
        }
        for (const char* key : {"events", "actions"}) {
            const Json* list = array(raw, key);
            if (!list) continue;
            listed = true;
            // Marks where this list's actions begin, so that action i belongs to list entry i -
            // first. This relies on parseActions appending one action per entry.
            const std::size_t first = actions.size();
            if (!parseActions(*list, actions, nullptr, nullptr)) return false;
            // Matches "events". Entries there that name no type are made frame events; those with
            // a type keep what parseActions gave them.
            if (key[0] == 'e') {
                for (std::size_t i = first; i < actions.size(); ++i) {
                    if (!member((*list)[static_cast<rapidjson::SizeType>(i - first)], "type")) actions[i]->type = ActionType::Frame;
                }
            }
        }
        if (listed) {
            // If the first frame with actions starts at 10, the keys are 0 with no actions and 10
            // with them. Frames 0 to 9 then map to the empty key instead of to the actions.
            if (keys.empty()) keys.emplace_back(0u, std::vector<unsigned>());
            // Positions don't fall from frame to frame, so a new key goes at the end and the list
            // stays sorted, which checkTimeline requires.
            auto key = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == position; });
            if (key == keys.end()) key = keys.emplace(keys.end(), position, std::vector<unsigned>());
            for (ActionData* action : actions) {
                // The list's size before the call is the index the action gets, given that
                // addAction appends. The list belongs to the armature, so indices run on from one
                // animation to the next.
                key->second.push_back(static_cast<unsigned>(_armature->actions.size()));
                _armature->addAction(action, false);
            }
            // Action indices are stored as int16, and this bound keeps the last of them positive.
            if (_armature->actions.size() > 32767) return fail("more than 32767 frame actions");
        }
        position += duration;
    }
    // No action anywhere: the animation gets no action timeline, and nothing has been appended to
    // the timeline or frame arrays.
    if (keys.empty()) return true;
    auto& timelines = _data->timelineArrayStorage;
    auto& frameArray = _data->frameArrayStorage;
    const std::size_t offset = timelines.size();
    if (offset > kMaxUint16 || keys.size() > kMaxUint16) return fail("animation timelines beyond what the packed arrays hold");
    // Scale 100 means 1.0. The last two numbers are 0 because the actions are held in the frame
    // array and need no separate values.
    timelines.insert(timelines.end(), {100, 0, static_cast<uint16_t>(keys.size()), 0, 0});
    for (const auto& key : keys) {
        if (frameArray.size() - animation.frameOffset > kMaxUint16) return fail("animation frames beyond what the packed arrays hold");
        timelines.push_back(static_cast<uint16_t>(frameArray.size() - animation.frameOffset));
        // A key at frame 10 with actions 3 and 4 is written as 10, 2, 3, 4.
        frameArray.push_back(static_cast<int16_t>(key.first));
        frameArray.push_back(static_cast<int16_t>(key.second.size()));
        for (unsigned index : key.second) frameArray.push_back(static_cast<int16_t>(index));
    }
    // The record just written goes through the same check as one that was read ready-made. The
    // check also creates the TimelineData object and its frame lookup, so this can't be skipped.
    animation.actionTimeline = checkTimeline(TimelineType::Action, static_cast<unsigned>(offset), animation);
    return animation.actionTimeline != nullptr;
}

// Packs up to four timelines per bone, one for each frame list present. The table ties a JSON key
// to the timeline kind and to the packer that writes its values; the packer must append as many
// floats per key as checkTimeline expects for that kind.
bool JSONDataParser::packBoneTimelines(const Json& raw, AnimationData& animation) {
    const Json* bones = array(raw, "bone");
    if (!bones) return true;
    static const struct {
        const char* key;
        TimelineType type;
        FramePacker packer;
    } kinds[] = {
        {"frame", TimelineType::BoneAll, &JSONDataParser::packTransformFrame},
        {"translateFrame", TimelineType::BoneTranslate, &JSONDataParser::packTranslateFrame},
        {"rotateFrame", TimelineType::BoneRotate, &JSONDataParser::packRotateFrame},
        {"scaleFrame", TimelineType::BoneScale, &JSONDataParser::packScaleFrame},
    };
    for (const Json& rawBone : bones->GetArray()) {
        const std::string name = text(rawBone, "name", "");
        // Entries for bones the armature lacks are skipped and don't fail the file. The same goes
        // for slots, surfaces, meshes and constraints further down.
        if (!_armature->getBone(name)) continue;
        for (const auto& kind : kinds) {
            const Json* frames = array(rawBone, kind.key);
            TimelineData* timeline = nullptr;
            if (frames && !packTimeline(rawBone, *frames, kind.type, animation, kind.packer, timeline)) return false;
            // packTimeline succeeds on an empty frame list but leaves the pointer null, so there
            // may be nothing to add.
            if (timeline) animation.addBoneTimeline(name, timeline);
        }
    }
    return true;
}

bool JSONDataParser::packSlotTimelines(const Json& raw, AnimationData& animation) {
    const Json* slots = array(raw, "slot");
    if (!slots) return true;
    for (const Json& rawSlot : slots->GetArray()) {
        const std::string name = text(rawSlot, "name", "");
        if (!_armature->getSlot(name)) continue;
        // 5.0 files key display index and colour on one frame list.
        const Json* legacy = array(rawSlot, "frame");
        const Json* display = array(rawSlot, "displayFrame");
        const Json* color = array(rawSlot, "colorFrame");
        for (int kind = 0; kind < 2; ++kind) {
            // A dedicated list takes precedence over the shared one, chosen separately for display
            // and colour. With "displayFrame" and "frame" but no "colorFrame", colours come from
            // "frame". With "frame" alone the list is packed twice, once for each kind.
            const Json* frames = kind == 0 ? (display ? display : legacy) : (color ? color : legacy);
            TimelineData* timeline = nullptr;
            if (frames && !packTimeline(rawSlot, *frames, kind == 0 ? TimelineType::SlotDisplay : TimelineType::SlotColor,
                                        animation,
                                        kind == 0 ? &JSONDataParser::packDisplayFrame : &JSONDataParser::packColorFrame,
                                        timeline))
                return false;
            if (timeline) animation.addSlotTimeline(name, timeline);
        }
    }
    return true;
}

bool JSONDataParser::packDeformTimelines(const Json& raw, AnimationData& animation) {
    const Json* deforms = array(raw, "ffd");
    if (!deforms) deforms = array(raw, "deform");
    if (!deforms) return true;
    for (const Json& rawDeform : deforms->GetArray()) {
        const std::string slotName = text(rawDeform, "slot", "");
        std::string skinName = text(rawDeform, "skin", "default");
        if (skinName.empty()) skinName = "default";
        const std::string meshName = text(rawDeform, "name", "");
        const MeshDisplayData* mesh = _armature->getMesh(skinName, slotName, meshName);
        // A mesh missing from the named skin is looked up under the same slot and name in the
        // default skin.
        if (!mesh && _armature->defaultSkin) mesh = _armature->getMesh(_armature->defaultSkin->name, slotName, meshName);
        const Json* frames = array(rawDeform, "frame");
        if (!mesh || !frames || !_armature->getSlot(slotName)) continue;
        // The mesh and its deform count must be set before packTimeline runs: it writes both into
        // the deform header, and packDeformFrame uses them to decide how many floats a key gets.
        _pack.mesh = mesh;
        const int16_t* record = &intArrayInUse()[mesh->vertices.offset];
        // An unweighted mesh has one x, y pair per vertex, a weighted one a pair per bone
        // influence. Four vertices with two influences each make 8 * 2 = 16 floats, not 8.
        _pack.deformCount = mesh->vertices.weight ? mesh->vertices.weight->count * 2 : static_cast<unsigned>(record[0]) * 2;
        TimelineData* timeline = nullptr;
        if (!packTimeline(rawDeform, *frames, TimelineType::SlotDeform, animation, &JSONDataParser::packDeformFrame, timeline))
            return false;
        if (timeline) animation.addSlotTimeline(slotName, timeline);
    }
    return true;
}

bool JSONDataParser::packSurfaceTimelines(const Json& raw, AnimationData& animation) {
    const Json* surfaces = array(raw, "surface");
    if (!surfaces) return true;
    for (const Json& rawSurface : surfaces->GetArray()) {
        const std::string name = text(rawSurface, "name", "");
        const BoneData* bone = _armature->getBone(name);
        const Json* frames = array(rawSurface, "frame");
        // The type test must come before the cast to SurfaceData below.
        if (!bone || bone->type != BoneType::Surface || !frames) continue;
        // With no mesh, the header stores 0 as mesh record and packDeformFrame writes plain
        // offsets without bone weights.
        _pack.mesh = nullptr;
        _pack.deformCount = static_cast<unsigned>(static_cast<const SurfaceData*>(bone)->vertices.size());
        TimelineData* timeline = nullptr;
        if (!packTimeline(rawSurface, *frames, TimelineType::Surface, animation, &JSONDataParser::packDeformFrame, timeline))
            return false;
        if (timeline) animation.addSurfaceTimeline(name, timeline);
    }
    return true;
}

// Compares the deform count in the timeline's header with the surface's number of vertex floats.
// It indexes the arrays without bounds checks, so the timeline must have come through
// checkTimeline first.
bool JSONDataParser::surfaceTimelineFits(const TimelineData& timeline, const SurfaceData& surface,
                                         const AnimationData& animation) const {
    const auto& frameInts = _data->frameIntArrayStorage;
    // For deform kinds the value count field holds the header's place among the animation's frame
    // ints.
    const std::size_t header = animation.frameIntOffset +
                               _data->timelineArrayStorage[timeline.offset + static_cast<int>(BinaryOffset::TimelineFrameValueCount)];
    return frameInts[header + static_cast<int>(BinaryOffset::DeformCount)] == static_cast<long>(surface.vertices.size());
}

bool JSONDataParser::packNamedTimelines(const Json& raw, AnimationData& animation) {
    if (const Json* iks = array(raw, "ik")) {
        for (const Json& rawIK : iks->GetArray()) {
            const std::string name = text(rawIK, "name", "");
            const Json* frames = array(rawIK, "frame");
            if (!frames || !_armature->getConstraint(name)) continue;
            TimelineData* timeline = nullptr;
            if (!packTimeline(rawIK, *frames, TimelineType::IKConstraint, animation, &JSONDataParser::packIKFrame, timeline))
                return false;
            if (timeline) animation.addConstraintTimeline(name, timeline);
        }
    }
    if (const Json* children = array(raw, "animation")) {
        for (const Json& rawChild : children->GetArray()) {
            const std::string name = text(rawChild, "name", "");
            const Json* frames = array(rawChild, "frame");
            // Child animations are not looked up by name here, unlike constraints above.
            if (!frames) continue;
            TimelineData* timeline = nullptr;
            if (!packTimeline(rawChild, *frames, TimelineType::AnimationTime, animation, &JSONDataParser::packAnimationFrame,
                              timeline))
                return false;
            if (timeline) animation.addAnimationTimeline(name, timeline);
        }
    }
    return true;
}

// Writes one whole timeline: header, then per key its offset, position, tween and values, the last
// through the given packer. An empty frame list is a success with out left null; on false, out is
// null as well.
bool JSONDataParser::packTimeline(const Json& owner, const Json& frames, TimelineType type, AnimationData& animation,
                                  FramePacker packer, TimelineData*& out) {
    out = nullptr;
    if (frames.Empty()) return true;
    auto& timelines = _data->timelineArrayStorage;
    const std::size_t offset = timelines.size();
    const std::size_t keyCount = frames.Size();
    if (offset > kMaxUint16 || keyCount > kMaxUint16) return fail("animation timelines beyond what the packed arrays hold");
    // Room for five header numbers and one offset per key is made at once, so the loop below can
    // fill in offsets by index while the other arrays grow.
    timelines.resize(offset + 5 + keyCount, 0);
    // 1.0 becomes 100. A scale under 0.005 rounds to 0, which checkTimeline rejects. A negative
    // offset wraps in the next line: -0.25 becomes -25 and is stored as 65511.
    timelines[offset + static_cast<int>(BinaryOffset::TimelineScale)] = wrapUint16(roundHalfUp(real(owner, "scale", 1.0) * 100.0));
    timelines[offset + static_cast<int>(BinaryOffset::TimelineOffset)] = wrapUint16(roundHalfUp(real(owner, "offset", 0.0) * 100.0));
    timelines[offset + static_cast<int>(BinaryOffset::TimelineKeyFrameCount)] = static_cast<uint16_t>(keyCount);
    std::size_t valueCount = 0, valueOffset = 0;
    // Both positions are read before this timeline appends anything, so they point at its first
    // value.
    const std::size_t floatsAt = _data->frameFloatArrayStorage.size() - animation.frameFloatOffset;
    const std::size_t intsAt = _data->frameIntArrayStorage.size() - animation.frameIntOffset;
    switch (type) {
    case TimelineType::BoneAll: valueCount = 6; valueOffset = floatsAt; break;
    case TimelineType::BoneTranslate:
    case TimelineType::BoneRotate:
    case TimelineType::BoneScale: valueCount = 2; valueOffset = floatsAt; break;
    case TimelineType::SlotColor: valueCount = 1; valueOffset = intsAt; break;
    case TimelineType::IKConstraint:
    case TimelineType::AnimationTime: valueCount = 2; valueOffset = intsAt; break;
    case TimelineType::SlotDeform:
    case TimelineType::Surface: {
        // The header: mesh record (none for a surface), deform count, value
        // count and offset, floats.
        valueCount = intsAt;
        valueOffset = floatsAt;
        // checkTimeline reads the deform count back as a signed int16 but the float offset as
        // unsigned, hence the two different limits.
        if (_pack.deformCount > 32767 || floatsAt > kMaxUint16) return fail("deform timeline too large");
        auto& ints = _data->frameIntArrayStorage;
        ints.push_back(static_cast<int16_t>(_pack.mesh ? _pack.mesh->vertices.offset : 0));
        // The deform count and the value count are equal and the value offset is 0, because
        // packDeformFrame writes a float for every deform value, zeros included.
        ints.push_back(static_cast<int16_t>(_pack.deformCount));
        ints.push_back(static_cast<int16_t>(_pack.deformCount));
        ints.push_back(0);
        ints.push_back(static_cast<int16_t>(floatsAt));
        break;
    }
    // Display and draw-order keys keep their content in the frame array, so count and offset stay
    // 0.
    default: break;
    }
    if (valueCount > kMaxUint16 || valueOffset > kMaxUint16) return fail("animation values beyond what the packed arrays hold");
    timelines[offset + static_cast<int>(BinaryOffset::TimelineFrameValueCount)] = static_cast<uint16_t>(valueCount);
    timelines[offset + static_cast<int>(BinaryOffset::TimelineFrameValueOffset)] = static_cast<uint16_t>(valueOffset);
    // Rotation builds up from key to key within one timeline and must not carry over from the bone
    // packed before.
    _pack.previousRotation = 0.0;
    _pack.previousClockwise = 0.0;
    unsigned position = 0;
    for (rapidjson::SizeType i = 0; i < frames.Size(); ++i) {
        const Json& rawFrame = frames[i];
        if (!rawFrame.IsObject()) return fail("an animation frame is no object");
        const unsigned duration = static_cast<unsigned>(std::max(0, integer(rawFrame, "duration", 1)));
        const std::size_t frameOffset = _data->frameArrayStorage.size();
        // Only start positions are stored, so the last key may begin at or before frame 32767 and
        // end beyond it.
        if (position > kMaxPosition || duration > kMaxPosition) return fail("animation frames beyond frame 32767");
        if (frameOffset - animation.frameOffset > kMaxUint16) return fail("animation frames beyond what the packed arrays hold");
        timelines[offset + static_cast<int>(BinaryOffset::TimelineFrameOffset) + i] =
            static_cast<uint16_t>(frameOffset - animation.frameOffset);
        // The order is position, then tween, then whatever the packer adds. checkTimeline expects
        // the tween type, display index or slot count directly behind the position.
        _data->frameArrayStorage.push_back(static_cast<int16_t>(position));
        // A timeline of one key frame holds it: no tween.
        if (isTweenKind(type) && !packTweenFrame(rawFrame, keyCount > 1 ? duration : 0)) return false;
        if (!(this->*packer)(rawFrame, position, duration)) return false;
        position += duration;
    }
    out = checkTimeline(type, static_cast<unsigned>(offset), animation);
    return out != nullptr;
}

// Appends the tween from this key to the next one. A curve takes precedence over an easing number,
// and with a duration of 0 neither is used, so the key is stored without a tween.
bool JSONDataParser::packTweenFrame(const Json& raw, unsigned duration) {
    auto& frames = _data->frameArrayStorage;
    const Json* curve = member(raw, "curve");
    if (duration > 0 && curve && curve->IsArray()) {
        std::vector<double> points;
        for (const Json& v : curve->GetArray()) {
            if (!v.IsNumber() || !std::isfinite(v.GetDouble())) return fail("tween curve holds other than numbers");
            points.push_back(v.GetDouble());
        }
        // The first segment takes 4 numbers and each further one adds a joint and two control
        // points, 6 more: 4, 10 and 16 are valid lengths. sampleCurve indexes by this pattern
        // without checks.
        if (points.size() < 4 || (points.size() - 4) % 6) return fail("tween curve of " + std::to_string(points.size()) + " numbers");
        // A key of 10 frames gets 11 samples, at 1/12 to 11/12. The ends 0 and 1 are known and are
        // not stored.
        std::vector<double> samples(duration + 1);
        sampleCurve(points, samples);
        frames.push_back(static_cast<int16_t>(TweenType::Curve));
        frames.push_back(static_cast<int16_t>(samples.size()));
        // 0.5 is stored as 5000; values from -3.2768 to 3.2767 fit an int16.
        for (double y : samples) frames.push_back(wrapInt16(roundHalfUp(y * 10000.0)));
        return true;
    }
    const Json* easing = member(raw, "tweenEasing");
    // NaN marks a key without easing, so that 0 can mean a linear tween.
    const double e = duration > 0 && easing ? real(raw, "tweenEasing", NAN) : NAN;
    if (std::isnan(e)) {
        frames.push_back(static_cast<int16_t>(TweenType::None));
    } else if (e == 0.0) {
        frames.push_back(static_cast<int16_t>(TweenType::Line));
    } else if (e < 0.0) {
        // The sign and size of the easing pick the type, and the rest is stored as a percentage:
        // -0.5 gives QuadIn 50, 0.5 gives QuadOut 50 and 1.5 gives QuadInOut 50. No tween and
        // linear tween carry no such number.
        frames.push_back(static_cast<int16_t>(TweenType::QuadIn));
        frames.push_back(wrapInt16(roundHalfUp(-e * 100.0)));
    } else if (e <= 1.0) {
        frames.push_back(static_cast<int16_t>(TweenType::QuadOut));
        frames.push_back(wrapInt16(roundHalfUp(e * 100.0)));
    } else {
        frames.push_back(static_cast<int16_t>(TweenType::QuadInOut));
        frames.push_back(wrapInt16(roundHalfUp(e * 100.0 - 100.0)));
    }
    return true;
}

bool JSONDataParser::packTranslateFrame(const Json& raw, unsigned, unsigned) {
    const float scale = _armature->scale;
    // Distances are multiplied by the armature's scale; angles and scale factors in the other
    // packers are not.
    _data->frameFloatArrayStorage.push_back(static_cast<float>(real(raw, "x", 0.0) * scale));
    _data->frameFloatArrayStorage.push_back(static_cast<float>(real(raw, "y", 0.0) * scale));
    return true;
}

namespace {

// The angle a rotation key stores: the previous key's clockwise turns decide
// which way the tween goes (0: the short way).
double accumulatedRotation(double rotation, unsigned position, double& previousRotation, double& previousClockwise,
                           double clockwise) {
    // A key at frame 0 has no predecessor and keeps its angle as given.
    if (position != 0) {
        if (previousClockwise == 0.0) {
            // Takes the short way round: from 170 to -170 degrees the difference -340 becomes 20,
            // so 190 is stored and the tween doesn't run back through 0.
            rotation = previousRotation + normalizeRadian(rotation - previousRotation);
        } else {
            // One turn is dropped when the target already lies in the wanted direction. With one
            // clockwise turn from 90 degrees, a target of 180 stays 180, while 45 becomes 45 + 360
            // = 405.
            if (previousClockwise > 0.0 ? rotation >= previousRotation : rotation <= previousRotation)
                previousClockwise = previousClockwise > 0.0 ? previousClockwise - 1.0 : previousClockwise + 1.0;
            rotation = previousRotation + rotation - previousRotation + kPi * 2.0 * previousClockwise;
        }
    }
    // A key's turns apply to the tween that leaves it, so they are saved for the next call. This
    // also discards the adjustment made to the count above.
    previousClockwise = clockwise;
    previousRotation = rotation;
    return rotation;
}

}  // namespace

bool JSONDataParser::packRotateFrame(const Json& raw, unsigned position, unsigned) {
    // Keys must be packed in time order, since each call reads and updates the state left by the
    // previous key.
    const double rotation = accumulatedRotation(real(raw, "rotate", 0.0) * kDegRad, position, _pack.previousRotation,
                                                _pack.previousClockwise, real(raw, "clockwise", 0.0));
    _data->frameFloatArrayStorage.push_back(static_cast<float>(rotation));
    _data->frameFloatArrayStorage.push_back(static_cast<float>(real(raw, "skew", 0.0) * kDegRad));
    return true;
}

bool JSONDataParser::packScaleFrame(const Json& raw, unsigned, unsigned) {
    // Missing factors mean 1, where a missing translation or angle means 0.
    _data->frameFloatArrayStorage.push_back(static_cast<float>(real(raw, "x", 1.0)));
    _data->frameFloatArrayStorage.push_back(static_cast<float>(real(raw, "y", 1.0)));
    return true;
}

bool JSONDataParser::packTransformFrame(const Json& raw, unsigned position, unsigned) {
    // Stands in for a missing transform, so that its key falls through to the defaults: no shift,
    // no turn and scale 1.
    static const Json empty(rapidjson::kObjectType);
    const Json* found = member(raw, "transform");
    const Json& transform = found && found->IsObject() ? *found : empty;
    const float scale = _armature->scale;
    // Both angles in (-pi, pi] first: the skew between them may pass a turn.
    const double skewY = normalizeRadian(real(transform, "skY", 0.0) * kDegRad);
    const double skewX = normalizeRadian(real(transform, "skX", 0.0) * kDegRad);
    // Only skY is accumulated over the keys; "tweenRotate" plays the part "clockwise" has in
    // rotate frames.
    const double rotation = accumulatedRotation(skewY, position, _pack.previousRotation, _pack.previousClockwise,
                                                real(raw, "tweenRotate", 0.0));
    auto& floats = _data->frameFloatArrayStorage;
    floats.push_back(static_cast<float>(real(transform, "x", 0.0) * scale));
    floats.push_back(static_cast<float>(real(transform, "y", 0.0) * scale));
    floats.push_back(static_cast<float>(rotation));
    // Taken from the normalized angles, not from the accumulated rotation. If skX and skY are both
    // -170 and the rotation was stored as 190, the skew is 0; subtracting the rotation would give
    // -360.
    floats.push_back(static_cast<float>(skewX - skewY));
    floats.push_back(static_cast<float>(real(transform, "scX", 1.0)));
    floats.push_back(static_cast<float>(real(transform, "scY", 1.0)));
    return true;
}

bool JSONDataParser::packDisplayFrame(const Json& raw, unsigned, unsigned) {
    // "value" takes precedence over "displayIndex"; with neither, display 0 is shown.
    const double index = member(raw, "value") ? real(raw, "value", 0.0) : real(raw, "displayIndex", 0.0);
    _data->frameArrayStorage.push_back(wrapInt16(index));
    return true;
}

bool JSONDataParser::packColorFrame(const Json& raw, unsigned, unsigned) {
    static const Json empty(rapidjson::kObjectType);
    const Json* value = member(raw, "value");
    if (!value || !value->IsObject()) value = member(raw, "color");
    const Json& color = value && value->IsObject() ? *value : empty;
    // Frames without a colour of their own share one record of the setup
    // colour per file.
    const bool keyed = color.MemberCount() > 0;
    // Nothing is appended to the int array in this case; the key just points at the record made by
    // the first key without a colour.
    if (!keyed && _defaultColorOffset >= 0) {
        _data->frameIntArrayStorage.push_back(static_cast<int16_t>(_defaultColorOffset));
        return true;
    }
    unsigned intOffset = 0;
    if (!reserveInts(8, intOffset)) return false;
    static const char* const keys[8] = {"aM", "rM", "gM", "bM", "aO", "rO", "gO", "bO"};
    // The first four numbers are multipliers and default to 100, the last four are offsets and
    // default to 0.
    for (int i = 0; i < 8; ++i) _ints[intOffset + i] = wrapInt16(roundHalfUp(real(color, keys[i], i < 4 ? 100.0 : 0.0)));
    if (!keyed) _defaultColorOffset = static_cast<int>(intOffset);
    // The narrowing keeps the low 16 bits, and checkTimeline reads them back as unsigned, so
    // record offsets above 32767 come back intact.
    _data->frameIntArrayStorage.push_back(static_cast<int16_t>(intOffset));
    return true;
}

// Appends exactly deformCount floats per key. checkTimeline multiplies that number by the key
// count, and a key that wrote fewer would shift the values of those after it.
bool JSONDataParser::packDeformFrame(const Json& raw, unsigned, unsigned) {
    std::vector<float> values;
    if (const Json* rawValues = array(raw, "vertices")) {
        if (!numbers(*rawValues, values)) return fail("deform vertices hold other than numbers");
    }
    const int offset = integer(raw, "offset", 0);
    const float scale = _armature->scale;
    // Offsets per float of the mesh (its vertex list from `offset` on).
    auto valueAt = [&](long i) -> float {
        const long at = i - offset;
        // Floats outside the listed range don't move. With offset 4 and two values, floats 4 and 5
        // get them and the others 0.
        return at >= 0 && static_cast<std::size_t>(at) < values.size() ? values[static_cast<std::size_t>(at)] * scale : 0.0f;
    };
    auto& floats = _data->frameFloatArrayStorage;
    const WeightData* weight = _pack.mesh ? _pack.mesh->vertices.weight : nullptr;
    if (!weight) {
        for (unsigned i = 0; i < _pack.deformCount; ++i) floats.push_back(valueAt(static_cast<long>(i)));
        return true;
    }
    // Weighted: the offsets are given in the bind pose's slot space; each
    // influence gets them in its bone's bind space.
    auto pose = _bindPoses.find(_pack.mesh);
    if (pose == _bindPoses.end()) return fail("deform of a weighted mesh without its bind pose");
    const auto& ints = intArrayInUse();
    // The mesh record starts with its vertex count.
    const unsigned vertexCount = static_cast<unsigned>(ints[_pack.mesh->vertices.offset]);
    // Skips two numbers and the bone list of the weight record. From there each vertex has an
    // influence count followed by that many bone indices.
    std::size_t cursor = weight->offset + 2 + weight->bones.size();
    for (unsigned v = 0; v < vertexCount; ++v) {
        Point inSlot;
        // The last argument leaves out the translation: these are displacements, not points, so
        // only rotation, skew and scale apply. The bone transform below does the same.
        pose->second.slot.transformPoint(valueAt(v * 2), valueAt(v * 2 + 1), inSlot, true);
        const int count = ints[cursor++];
        for (int k = 0; k < count; ++k) {
            const int bone = ints[cursor++];
            Point inBone;
            pose->second.inverseBones[static_cast<std::size_t>(bone)].transformPoint(inSlot.x, inSlot.y, inBone, true);
            // One pair per influence, so a vertex bound to two bones adds four floats; this is why
            // the deform count of a weighted mesh is based on its influences.
            floats.push_back(inBone.x);
            floats.push_back(inBone.y);
        }
    }
    return true;
}

bool JSONDataParser::packIKFrame(const Json& raw, unsigned, unsigned) {
    _data->frameIntArrayStorage.push_back(boolean(raw, "bendPositive", true) ? 1 : 0);
    // 1.0 is stored as 100. Bend and weight make the two ints per key that checkTimeline counts
    // on.
    _data->frameIntArrayStorage.push_back(wrapInt16(roundHalfUp(real(raw, "weight", 1.0) * 100.0)));
    return true;
}

bool JSONDataParser::packAnimationFrame(const Json& raw, unsigned, unsigned) {
    // The value is cut to a whole number, 49.7 to 49, while the weight is scaled by 100 and
    // rounded.
    _data->frameIntArrayStorage.push_back(wrapInt16(real(raw, "value", 0.0)));
    _data->frameIntArrayStorage.push_back(wrapInt16(roundHalfUp(real(raw, "weight", 1.0) * 100.0)));
    return true;
}

// Turns pairs of slot index and shift into a full draw order. With four slots and the pair 0, 2,
// slot 0 goes to place 2 and the others fill the gaps, giving 1, 2, 0, 3.
bool JSONDataParser::packZOrderFrame(const Json& raw, unsigned, unsigned) {
    auto& frames = _data->frameArrayStorage;
    const Json* pairs = array(raw, "zOrder");
    if (!pairs || pairs->Empty()) {
        // A single 0 in place of the slot count stands for the setup order.
        frames.push_back(0);
        return true;
    }
    std::vector<float> values;
    if (!numbers(*pairs, values) || values.size() % 2) return fail("draw-order frame of other than index pairs");
    // Listed slots move by their offset from the setup order; the others keep
    // their relative order in the places left.
    const int slotCount = static_cast<int>(_armature->sortedSlots.size());
    std::vector<int> order(static_cast<std::size_t>(slotCount), -1), unchanged;
    int original = 0;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        const int slot = truncated(values[i], -1);
        // Added as long long so that extreme input can't overflow. A shift of -slotCount - 1 puts
        // the target below 0 for any slot in range and so leads to the failure below.
        const long long target = static_cast<long long>(slot) + truncated(values[i + 1], -slotCount - 1);
        // Slots must be listed in rising order without repeats, because original has already moved
        // past the previous one; each target place may be taken once.
        if (slot < original || slot >= slotCount || target < 0 || target >= slotCount || order[target] != -1)
            return fail("draw-order frame moves slots out of order or onto each other");
        while (original < slot) unchanged.push_back(original++);
        order[static_cast<std::size_t>(target)] = original++;
    }
    while (original < slotCount) unchanged.push_back(original++);
    // Both the free places and the unmoved slots are used up from the back, which keeps those
    // slots in their relative order. There are as many of one as of the other.
    for (int i = slotCount - 1; i >= 0; --i) {
        if (order[i] == -1) {
            order[i] = unchanged.back();
            unchanged.pop_back();
        }
    }
    // The nonzero count sets this frame apart from the single 0 above, and checkTimeline compares
    // it with the armature's slot count.
    frames.push_back(static_cast<int16_t>(slotCount));
    for (int index : order) frames.push_back(static_cast<int16_t>(index));
    return true;
}

// Checks that a timeline's offsets stay inside the packed arrays before anything plays it, then
// returns a pooled TimelineData, or null after reporting through fail. Slots, skins and actions of
// the armature must be loaded by then, and the animation's offsets and frame count set.
TimelineData* JSONDataParser::checkTimeline(TimelineType type, unsigned offset, const AnimationData& animation) {
    const auto& timelines = _data->timelineArrayStorage;
    const auto& frames = _data->frameArrayStorage;
    const auto& frameInts = _data->frameIntArrayStorage;
    const auto& frameFloats = _data->frameFloatArrayStorage;
    const auto& ints = intArrayInUse();
    auto bad = [&](const std::string& what) -> TimelineData* {
        fail("timeline " + what);
        return nullptr;
    };
    // The ull suffix widens the sum, so a very large offset can't wrap round and pass.
    if (offset + 5ull > timelines.size()) return bad("outside the timeline array");
    const std::size_t keyCount = timelines[offset + static_cast<int>(BinaryOffset::TimelineKeyFrameCount)];
    if (keyCount == 0 || offset + 5ull + keyCount > timelines.size()) return bad("key frames outside the timeline array");
    if (timelines[offset + static_cast<int>(BinaryOffset::TimelineScale)] == 0) return bad("with a time scale of 0");
    const std::size_t valueCount = timelines[offset + static_cast<int>(BinaryOffset::TimelineFrameValueCount)];
    // What these two fields mean depends on the kind; for deform and surface timelines the count
    // is the place of a header and the offset is not consulted.
    const std::size_t valueOffset = timelines[offset + static_cast<int>(BinaryOffset::TimelineFrameValueOffset)];
    auto floatsFit = [&](std::size_t perKey) { return animation.frameFloatOffset + valueOffset + perKey * keyCount <= frameFloats.size(); };
    auto intsFit = [&](std::size_t perKey) { return animation.frameIntOffset + valueOffset + perKey * keyCount <= frameInts.size(); };
    switch (type) {
    case TimelineType::BoneAll:
        if (!floatsFit(6)) return bad("values outside the frame-float array");
        break;
    case TimelineType::BoneTranslate:
    case TimelineType::BoneRotate:
    case TimelineType::BoneScale:
        if (!floatsFit(2)) return bad("values outside the frame-float array");
        break;
    case TimelineType::SlotColor:
        if (!intsFit(1)) return bad("values outside the frame-int array");
        for (std::size_t i = 0; i < keyCount; ++i) {
            // A colour record is eight ints long and has to lie in the array as a whole.
            const std::size_t color = static_cast<uint16_t>(frameInts[animation.frameIntOffset + valueOffset + i]);
            if (color + 8 > ints.size()) return bad("colour outside the int array");
        }
        break;
    case TimelineType::IKConstraint:
    case TimelineType::AnimationTime:
        if (!intsFit(2)) return bad("values outside the frame-int array");
        break;
    case TimelineType::SlotDeform:
    case TimelineType::Surface: {
        const std::size_t header = animation.frameIntOffset + valueCount;
        if (header + 5 > frameInts.size()) return bad("deform header outside the frame-int array");
        const unsigned vertexOffset = static_cast<uint16_t>(frameInts[header + static_cast<int>(BinaryOffset::DeformVertexOffset)]);
        const int deformCount = frameInts[header + static_cast<int>(BinaryOffset::DeformCount)];
        const int count = frameInts[header + static_cast<int>(BinaryOffset::DeformValueCount)];
        const int first = frameInts[header + static_cast<int>(BinaryOffset::DeformValueOffset)];
        const std::size_t floats = static_cast<uint16_t>(frameInts[header + static_cast<int>(BinaryOffset::DeformFloatOffset)]);
        // The stored values may cover just part of the deform, from first on, but must end within
        // it.
        if (deformCount < 0 || count < 0 || first < 0 || first + count > deformCount) return bad("deform counts");
        if (animation.frameFloatOffset + floats + static_cast<std::size_t>(count) * keyCount > frameFloats.size())
            return bad("deform values outside the frame-float array");
        // A surface's size is checked against the surface that names it.
        if (type == TimelineType::Surface) break;
        // The mesh it deforms, and the size of that mesh's deform offsets.
        long size = -1;
        // The header identifies its mesh solely by vertex offset, so mesh and path displays in all
        // skins are searched. The first match decides, and the size follows the same formula as in
        // packDeformTimelines.
        for (const auto& skin : _armature->skins) {
            for (const auto& slotDisplays : skin.second->displays) {
                for (const DisplayData* display : slotDisplays.second) {
                    const VerticesData* vertices = nullptr;
                    if (display && display->type == DisplayType::Mesh) vertices = &static_cast<const MeshDisplayData*>(display)->vertices;
                    if (display && display->type == DisplayType::Path) vertices = &static_cast<const PathDisplayData*>(display)->vertices;
                    if (!vertices || vertices->offset != vertexOffset || size >= 0) continue;
                    size = vertices->weight ? static_cast<long>(vertices->weight->count) * 2 : static_cast<long>(ints[vertexOffset]) * 2;
                }
            }
        }
        // Without a match size is still -1, which can't equal a deform count already known not to
        // be negative.
        if (size != deformCount) return bad("deform names no mesh of its size");
        break;
    }
    // These kinds have no separate values; their frames are checked in the loop below.
    case TimelineType::SlotDisplay:
    case TimelineType::ZOrder:
    case TimelineType::Action:
        break;
    default:
        return bad("of a kind this runtime does not play");
    }
    const std::size_t slotCount = _armature->sortedSlots.size();
    const std::size_t actionCount = _armature->actions.size();
    int previous = 0;
    std::vector<int> positions(keyCount);
    for (std::size_t i = 0; i < keyCount; ++i) {
        const std::size_t frame = animation.frameOffset + timelines[offset + static_cast<int>(BinaryOffset::TimelineFrameOffset) + i];
        // Even the shortest frame has a position and one more number.
        if (frame + 2 > frames.size()) return bad("frame outside the frame array");
        const int position = frames[frame];
        // Equal positions pass, as frames of duration 0 produce them. Starting from 0 also rejects
        // negative positions.
        if (position < previous) return bad("key frames out of order");
        positions[i] = previous = position;
        const int second = frames[frame + 1];
        if (isTweenKind(type)) {
            if (second < 0 || second > static_cast<int>(TweenType::QuadInOut)) return bad("tween type");
            // This relies on the enum's order: no tween and linear come before Curve, and types
            // from Curve on have a third number.
            if (second >= static_cast<int>(TweenType::Curve) && frame + 3 > frames.size()) return bad("tween outside the frame array");
            if (second == static_cast<int>(TweenType::Curve) &&
                (frames[frame + 2] < 0 || frame + 3 + static_cast<std::size_t>(frames[frame + 2]) > frames.size()))
                return bad("curve samples outside the frame array");
        } else if (type == TimelineType::ZOrder && second != 0) {
            if (static_cast<std::size_t>(second) != slotCount || frame + 2 + slotCount > frames.size())
                return bad("draw-order frame of another slot count");
            for (std::size_t k = 0; k < slotCount; ++k) {
                if (frames[frame + 2 + k] < 0 || static_cast<std::size_t>(frames[frame + 2 + k]) >= slotCount)
                    return bad("draw-order frame names a missing slot");
            }
        } else if (type == TimelineType::Action) {
            // An action count of 0 is valid; the leading empty key at frame 0 has one.
            if (second < 0 || frame + 2 + static_cast<std::size_t>(second) > frames.size()) return bad("action count");
            for (int k = 0; k < second; ++k) {
                if (frames[frame + 2 + k] < 0 || static_cast<std::size_t>(frames[frame + 2 + k]) >= actionCount)
                    return bad("frame names a missing action");
            }
        }
    }
    // The object is borrowed after the record checks, so those failures have nothing to give back;
    // the one failure further down returns it to the pool.
    TimelineData* timeline = BaseObject::borrowObject<TimelineData>();
    timeline->type = type;
    timeline->offset = offset;
    // With a single key there is nothing to look up.
    if (keyCount > 1) {
        // For each frame of the animation, the key frame it is in.
        auto& indices = _data->frameIndices;
        if (indices.size() + animation.frameCount + 1 > kMaxFrameIndices) {
            timeline->returnToPool();
            return bad("frames: the animations are too long");
        }
        timeline->frameIndicesOffset = static_cast<int>(indices.size());
        std::size_t key = 0;
        // The last frame is included, so there are frameCount + 1 entries. Keys at 0, 10 and 20
        // with 20 frames give ten 0s, ten 1s and one 2. Where keys share a position, the last of
        // them is used.
        for (unsigned f = 0; f <= animation.frameCount; ++f) {
            while (key + 1 < keyCount && positions[key + 1] <= static_cast<int>(f)) ++key;
            indices.push_back(static_cast<unsigned>(key));
        }
    }
    return timeline;
}

}  // namespace dragonBones
