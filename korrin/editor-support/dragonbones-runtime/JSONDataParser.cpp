/*
 * Turns the JSON text of a skeleton into a pooled data tree plus two flat number arrays, and reads
 * texture atlas descriptions. Control runs from the root through each armature and its bones,
 * slots, constraints, skins and animations, and a step may look up just what earlier steps have
 * registered. Mesh and path geometry goes into the shared arrays _ints and _floats, and the
 * objects keep offsets into them. Links that may point forward, such as shared meshes and child
 * armatures, are queued and resolved once their targets exist. Failures return false up the call
 * chain, with the first message kept in _lastError.
 */
#include "korrin/editor-support/dragonbones-runtime/JSONDataParser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <rapidjson/error/en.h>

#include "korrin/editor-support/dragonbones-runtime/JSONValues.h"
#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"
#include "platform/Log.h"

namespace dragonBones {

namespace {

using Json = rapidjson::Value;
using namespace jsonvalues;

// Offsets into the float array are stored as int16 and read back unsigned.
constexpr std::size_t kMaxFloatOffset = 65535;
constexpr std::size_t kMaxIntOffset = 65535;
// The largest positive int16. Vertex counts, triangle counts and vertex indices are stored in that
// type, so staying at or below this value keeps them from turning negative.
constexpr unsigned kMaxVertexCount = 32767;

// Matches without regard to case, so "HardLight" finds the "hardlight" row. An unknown or empty
// name gives Normal instead of an error.
BlendMode blendModeFromName(const std::string& name) {
    static const std::pair<const char*, BlendMode> table[] = {
        {"normal", BlendMode::Normal},     {"add", BlendMode::Add},         {"alpha", BlendMode::Alpha},
        {"darken", BlendMode::Darken},     {"difference", BlendMode::Difference}, {"erase", BlendMode::Erase},
        {"hardlight", BlendMode::HardLight}, {"invert", BlendMode::Invert},   {"layer", BlendMode::Layer},
        {"lighten", BlendMode::Lighten},   {"multiply", BlendMode::Multiply}, {"overlay", BlendMode::Overlay},
        {"screen", BlendMode::Screen},     {"subtract", BlendMode::Subtract},
    };
    std::string lower;
    // The cast to unsigned char matters because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& row : table) {
        if (lower == row.first) return row.second;
    }
    return BlendMode::Normal;
}

// A display without a type is an image, while an unknown type string gives None. A number is cast
// as it is, so a value that matches no case ends in the default branch of parseDisplay, as None
// does, and yields no display.
DisplayType displayTypeOf(const Json& raw) {
    const Json* v = member(raw, "type");
    if (!v) return DisplayType::Image;
    if (v->IsNumber()) return static_cast<DisplayType>(truncated(v->GetDouble(), static_cast<int>(DisplayType::Image)));
    if (!v->IsString()) return DisplayType::Image;
    const std::string s = v->GetString();
    if (s == "image") return DisplayType::Image;
    if (s == "armature") return DisplayType::Armature;
    if (s == "mesh") return DisplayType::Mesh;
    if (s == "boundingBox") return DisplayType::BoundingBox;
    if (s == "path") return DisplayType::Path;
    return DisplayType::None;
}

// Major and minor of "5.5"; 0 when the text is no version.
int versionNumber(const std::string& version) {
    int major = 0, minor = 0;
    // sscanf returns how many numbers it matched, so "5" is enough and gives 500, "5.5" gives 505
    // and "5.10" gives 510. Text that starts with no number gives 0, which lies below the range
    // parseRoot accepts.
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) < 1) return 0;
    return major * 100 + minor;
}

}  // namespace

// Keeps the first message, so the innermost cause survives if a caller further up fails as well.
// The constant false lets bool methods write "return fail(...)"; methods that return a pointer
// call it and then return null themselves.
bool JSONDataParser::fail(const std::string& message) {
    if (_lastError.empty()) _lastError = message;
    return false;
}

// Appends a zeroed block and reports where it starts. The limit applies to the start, not the end:
// a block may begin at 65535 and run past it, but none may begin at 65536. The resize can move the
// storage, so callers must address the block by offset and hold no pointer or reference into the
// vector across another reservation.
bool JSONDataParser::reserveFloats(std::size_t count, unsigned& offset) {
    if (_floats.size() > kMaxFloatOffset) return fail("float array offset beyond 65535");
    offset = static_cast<unsigned>(_floats.size());
    _floats.resize(_floats.size() + count, 0.0f);
    return true;
}

// Works like reserveFloats, for the int array. A block placed here usually stores the offset of
// its float block, which ties the two arrays together.
bool JSONDataParser::reserveInts(std::size_t count, unsigned& offset) {
    if (_ints.size() > kMaxIntOffset) return fail("int array offset beyond 65535");
    offset = static_cast<unsigned>(_ints.size());
    _ints.resize(_ints.size() + count, 0);
    return true;
}

// Gives the bone's position in file order, the same numbering that mesh weights and bonePose
// records use, or -1 for a bone that is not in the current armature's list. The search is linear.
int JSONDataParser::fileBoneIndex(const BoneData* bone) const {
    for (std::size_t i = 0; i < _fileBones.size(); ++i) {
        if (_fileBones[i] == bone) return static_cast<int>(i);
    }
    return -1;
}

// On success the caller receives the data and the parser lets go of it. On failure the result is
// null and _lastError holds the reason, which is cleared at the start of each call.
DragonBonesData* JSONDataParser::parseDragonBonesData(const char* rawData, std::size_t length, float scale) {
    _lastError.clear();
    if (!rawData) {
        fail("no data");
        return nullptr;
    }
    rapidjson::Document document;
    // With a length the text needs no terminator. A length of 0 does not mean empty input: the
    // text is then read up to its null character.
    if (length) document.Parse(rawData, length);
    else document.Parse(rawData);
    if (document.HasParseError()) {
        fail(std::string("JSON error: ") + rapidjson::GetParseError_En(document.GetParseError()));
        korrin::log("DragonBones: data is not JSON (%s at %zu)", rapidjson::GetParseError_En(document.GetParseError()),
                    document.GetErrorOffset());
        return nullptr;
    }
    if (!parseRoot(document, scale)) {
        korrin::log("DragonBones: bad data: %s", _lastError.c_str());
        return nullptr;
    }
    DragonBonesData* data = _data;
    // Dropping the pointer hands ownership over, so a later parse with the same parser cannot
    // touch data the caller already holds.
    _data = nullptr;
    return data;
}

// Reads the document between two fixed points: beginArrays must run before content is parsed, and
// the arrays are moved into the data only after the last armature has finished appending to them.
bool JSONDataParser::parseRoot(const Json& root, float scale) {
    if (!root.IsObject()) return fail("the root is no object");
    const std::string version = text(root, "version", "");
    const std::string compatible = text(root, "compatibleVersion", "");
    // The compatible version decides when it is present. A file with version "5.7" and
    // compatibleVersion "5.5" counts as 505 and is read, while "5.7" alone counts as 507 and is
    // refused.
    const int readable = versionNumber(compatible.empty() ? version : compatible);
    // 4.5 files use absolute coordinates and other keys: refused, not guessed.
    if (readable < 500 || readable > 506) return fail("data version \"" + version + "\" is not read by this runtime");
    // Written as a negated comparison so that NaN is caught too, since NaN > 0 is false. Zero,
    // negative, NaN and infinite scales all become 1.
    if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;

    // Borrowed only after the root and version checks, so those early returns have nothing to
    // release. The working lists are emptied next because a failed parse can leave entries in
    // them.
    _data = BaseObject::borrowObject<DragonBonesData>();
    _floats.clear();
    _ints.clear();
    _pendingShares.clear();
    _pendingChildArmatures.clear();
    _bindPoses.clear();
    _defaultColorOffset = -1;
    _data->name = text(root, "name", "");
    _data->version = version;
    // At least 1, because armatures without a rate of their own inherit this value and
    // parseAnimation divides by it.
    _data->frameRate = static_cast<unsigned>(std::max(1, integer(root, "frameRate", 24)));
    bool ok = beginArrays(root);
    if (ok) {
        if (const Json* user = member(root, "userData")) _data->userData = parseUserData(*user);
        if (const Json* armatures = array(root, "armature")) {
            for (const Json& raw : armatures->GetArray()) {
                if (!(ok = parseArmature(raw, scale))) break;
            }
        }
    }
    // Linked after all armatures are read, since a display may name an armature that comes later
    // in the document.
    for (auto& pending : _pendingChildArmatures) {
        if (!ok) break;
        // A child armature of another file is found by the factory at build time.
        pending.first->armature = _data->getArmature(pending.second);
    }
    if (!ok) {
        // Parsed pieces are attached to their owner early, often before they are filled, so a
        // half-read armature is already reachable from _data when it is returned here.
        _data->returnToPool();
        _data = nullptr;
        _armature = nullptr;
        return false;
    }
    // The keys are mesh addresses, which mean something only while this document is being parsed.
    _bindPoses.clear();
    // The working arrays are handed over only if the data holds no array storage yet; otherwise
    // what is there stays. bindArrays comes after the move so that it sees the final storage.
    if (_data->intArrayStorage.empty() && _data->floatArrayStorage.empty()) {
        _data->intArrayStorage = std::move(_ints);
        _data->floatArrayStorage = std::move(_floats);
    }
    _data->bindArrays();
    _armature = nullptr;
    return true;
}

// Converts the file's two skew angles into rotation plus skew: skY is the rotation, and the
// difference skX - skY is the skew. With skX 30 and skY 10 the rotation is 10 degrees and the skew
// 20, both kept in radians; equal angles give no skew. Only the position takes the load scale.
// Missing keys give the identity transform.
void JSONDataParser::parseTransform(const Json& raw, Transform& transform, float scale) {
    transform.x = number(raw, "x", 0.0f) * scale;
    transform.y = number(raw, "y", 0.0f) * scale;
    const float rotation = number(raw, "skY", 0.0f) * Transform::DEG_RAD;
    const float skewX = number(raw, "skX", 0.0f) * Transform::DEG_RAD;
    transform.rotation = Transform::normalizeRadian(rotation);
    transform.skew = Transform::normalizeRadian(skewX - rotation);
    transform.scaleX = number(raw, "scX", 1.0f);
    transform.scaleY = number(raw, "scY", 1.0f);
}

// Entries of the wrong type are skipped, not reported, and those after them move up: ints of [1,
// "a", 2] become 1 and 2. Actions use this too, passing their own object as raw.
UserData* JSONDataParser::parseUserData(const Json& raw) {
    UserData* user = BaseObject::borrowObject<UserData>();
    if (const Json* ints = array(raw, "ints")) {
        for (const Json& v : ints->GetArray()) {
            if (v.IsNumber()) user->addInt(truncated(v.GetDouble(), 0));
        }
    }
    if (const Json* floats = array(raw, "floats")) {
        for (const Json& v : floats->GetArray()) {
            if (v.IsNumber()) user->addFloat(static_cast<float>(v.GetDouble()));
        }
    }
    if (const Json* strings = array(raw, "strings")) {
        for (const Json& v : strings->GetArray()) {
            if (v.IsString()) user->addString(v.GetString());
        }
    }
    return user;
}

// The order of the steps is a dependency chain. Parents are linked once all bones exist, slots
// look up bones, constraints walk the parent links, and skins look up slots. Moving a step ahead
// of one it depends on makes valid files fail with missing names.
bool JSONDataParser::parseArmature(const Json& raw, float scale) {
    if (!raw.IsObject()) return fail("an armature is no object");
    ArmatureData* armature = BaseObject::borrowObject<ArmatureData>();
    armature->name = text(raw, "name", "");
    // Checked before the armature is added, so a rejected one can go straight back to the pool
    // without _data still holding it.
    if (armature->name.empty() || _data->armatures.count(armature->name)) {
        armature->returnToPool();
        return fail("an armature without name, or twice the same name");
    }
    // Added before its contents are read, so that a failure further down leaves it owned by _data.
    _data->addArmature(armature);
    _armature = armature;
    // Restarted for each armature, because the bone indices in mesh weights count from the first
    // bone of their own armature.
    _fileBones.clear();
    armature->scale = scale;
    armature->frameRate = static_cast<unsigned>(std::max(0, integer(raw, "frameRate", 0)));
    // A missing, zero or negative rate falls back to the document's rate, which is at least 1, so
    // the armature's rate is never zero afterwards.
    if (armature->frameRate == 0) armature->frameRate = _data->frameRate;
    const std::string type = text(raw, "type", "Armature");
    armature->type = type == "MovieClip" ? ArmatureType::MovieClip
                     : type == "Stage"   ? ArmatureType::Stage
                                         : ArmatureType::Armature;
    // The first armature of type Stage wins; later ones keep their type but do not replace it.
    if (armature->type == ArmatureType::Stage && !_data->stage) _data->stage = armature;
    if (const Json* aabb = member(raw, "aabb")) {
        armature->aabb.x = number(*aabb, "x", 0.0f) * scale;
        armature->aabb.y = number(*aabb, "y", 0.0f) * scale;
        armature->aabb.width = number(*aabb, "width", 0.0f) * scale;
        armature->aabb.height = number(*aabb, "height", 0.0f) * scale;
    }
    if (const Json* canvas = member(raw, "canvas")) {
        armature->canvas = BaseObject::borrowObject<CanvasData>();
        // The presence of the key decides, not its value, so a canvas whose colour is 0 still has
        // a background.
        armature->canvas->hasBackground = member(*canvas, "color") != nullptr;
        armature->canvas->color = integer(*canvas, "color", 0);
        armature->canvas->aabb.x = number(*canvas, "x", 0.0f) * scale;
        armature->canvas->aabb.y = number(*canvas, "y", 0.0f) * scale;
        armature->canvas->aabb.width = number(*canvas, "width", 0.0f) * scale;
        armature->canvas->aabb.height = number(*canvas, "height", 0.0f) * scale;
    }
    if (const Json* user = member(raw, "userData")) armature->userData = parseUserData(*user);

    // Parent names are collected while the bones are read and resolved afterwards, so a bone may
    // stand before its parent in the file.
    std::map<BoneData*, std::string> parents;
    if (const Json* bones = array(raw, "bone")) {
        for (const Json& rawBone : bones->GetArray()) {
            if (!parseBone(rawBone, scale, parents)) return false;
        }
    }
    for (auto& entry : parents) {
        BoneData* parent = armature->getBone(entry.second);
        if (!parent || parent == entry.first) return fail("bone \"" + entry.first->name + "\" has no parent \"" + entry.second + "\"");
        entry.first->parent = parent;
    }
    for (BoneData* bone : _fileBones) {  // a parent chain must end
        std::size_t depth = 0;
        for (const BoneData* b = bone; b; b = b->parent) {
            // A chain without a cycle visits each bone at most once, so more steps than there are
            // bones proves a loop. With two bones that are each other's parent, the third step
            // exceeds 2 and fails. The later walks up the parents, as in parseIK, rely on this
            // check to end.
            if (++depth > _fileBones.size()) return fail("bone parents form a cycle");
        }
    }
    if (const Json* slots = array(raw, "slot")) {
        int zOrder = 0;
        for (const Json& rawSlot : slots->GetArray()) {
            // A slot's initial z-order is its position in the file, starting at 0.
            if (!parseSlot(rawSlot, zOrder++)) return false;
        }
    }
    if (const Json* iks = array(raw, "ik")) {
        for (const Json& rawIK : iks->GetArray()) {
            if (!parseIK(rawIK)) return false;
        }
    }
    // Runs once both parent links and constraints are known, and before skins and animations are
    // read. File order stays available separately in _fileBones.
    if (!armature->sortBones()) return fail("constraints of armature \"" + armature->name + "\" form a cycle");
    if (const Json* skins = array(raw, "skin")) {
        for (const Json& rawSkin : skins->GetArray()) {
            if (!parseSkin(rawSkin)) return false;
        }
    }
    // Linked meshes wait until all skins are read, because the source may sit in a later skin. The
    // lookup tries the skin and slot noted with the link first, and only then searches by name
    // alone.
    for (const PendingShare& pending : _pendingShares) {
        MeshDisplayData* shared = armature->getMesh(pending.skinName, pending.slotName, pending.share);
        if (!shared) {
            // Another skin may hold it: any skin, any slot.
            for (auto& skin : armature->skins) {
                for (auto& slotDisplays : skin.second->displays) {
                    for (DisplayData* d : slotDisplays.second) {
                        // The test on shared stops the search at the first match even though the
                        // loops run on. The null test is needed because a display list can hold
                        // empty entries.
                        if (!shared && d && d->type == DisplayType::Mesh && d->name == pending.share &&
                            !static_cast<MeshDisplayData*>(d)->vertices.isShared)
                            shared = static_cast<MeshDisplayData*>(d);
                    }
                }
            }
        }
        if (!shared || shared->vertices.isShared) return fail("linked mesh \"" + pending.share + "\" not found");
        pending.mesh->vertices.shareFrom(shared->vertices);
        pending.mesh->vertices.data = shared->vertices.data;
        // A texture the linked mesh already has is kept; the source's texture only fills a gap.
        if (!pending.mesh->texture) pending.mesh->texture = shared->texture;
    }
    // The queue belongs to one armature, and leftovers would be looked up in the next one. The
    // early returns above skip this line, but they end the whole parse, and parseRoot clears the
    // queue at its next run.
    _pendingShares.clear();
    // A missing list counts as success. The actions get neither a default bone nor a default slot,
    // since at this level they belong to the armature as a whole.
    auto parseArmatureActions = [&](const char* key, bool isDefault) {
        const Json* actions = array(raw, key);
        if (!actions) return true;
        std::vector<ActionData*> list;
        if (!parseActions(*actions, list, nullptr, nullptr)) return false;
        for (ActionData* action : list) armature->addAction(action, isDefault);
        return true;
    };
    // Binary data lists the actions of its frames with the armature's.
    if (actionsPrecedeAnimations() && !parseArmatureActions("actions", false)) return false;
    if (const Json* animations = array(raw, "animation")) {
        for (const Json& rawAnimation : animations->GetArray()) {
            if (!parseAnimation(rawAnimation)) return false;
        }
    }
    if (!parseArmatureActions("defaultActions", true)) return false;
    // The "actions" list is read exactly once. If it was read before the animations, the left side
    // is true and the second read is skipped.
    return actionsPrecedeAnimations() || parseArmatureActions("actions", false);
}

// Registers the bone at once but leaves its parent as a name in the parents map, for parseArmature
// to resolve when all bones are known.
bool JSONDataParser::parseBone(const Json& raw, float scale, std::map<BoneData*, std::string>& parents) {
    if (!raw.IsObject()) return fail("a bone is no object");
    const bool surface = text(raw, "type", "") == "surface";
    BoneData* bone = surface ? BaseObject::borrowObject<SurfaceData>() : BaseObject::borrowObject<BoneData>();
    bone->name = text(raw, "name", "");
    if (_armature->bones.count(bone->name)) {
        bone->returnToPool();
        // The name is read from the JSON again because the bone has already gone back to the pool.
        return fail("bone \"" + text(raw, "name", "") + "\" twice");
    }
    _armature->addBone(bone);
    // Surfaces take a place in this list like plain bones. Leaving them out would shift the index
    // of each bone after them and bind mesh weights to the wrong bones.
    _fileBones.push_back(bone);
    if (surface && !parseSurfaceGeometry(raw, *static_cast<SurfaceData*>(bone), scale)) return false;
    bone->inheritTranslation = boolean(raw, "inheritTranslation", true);
    bone->inheritRotation = boolean(raw, "inheritRotation", true);
    bone->inheritScale = boolean(raw, "inheritScale", true);
    bone->inheritReflection = boolean(raw, "inheritReflection", true);
    bone->length = number(raw, "length", 0.0f) * scale;
    if (const Json* transform = member(raw, "transform")) parseTransform(*transform, bone->transform, scale);
    if (const Json* user = member(raw, "userData")) bone->userData = parseUserData(*user);
    const std::string parent = text(raw, "parent", "");
    // A bone without a parent name gets no entry in the map and stays a root.
    if (!parent.empty()) parents[bone] = parent;
    return true;
}

// All checks come before the slot is borrowed, so a failure has nothing to release. The parent
// bone is required, which is why bones are read first.
bool JSONDataParser::parseSlot(const Json& raw, int zOrder) {
    if (!raw.IsObject()) return fail("a slot is no object");
    const std::string name = text(raw, "name", "");
    if (_armature->slots.count(name)) return fail("slot \"" + name + "\" twice");
    BoneData* parent = _armature->getBone(text(raw, "parent", ""));
    if (!parent) return fail("slot \"" + name + "\" has no bone");
    SlotData* slot = BaseObject::borrowObject<SlotData>();
    slot->name = name;
    slot->parent = parent;
    slot->zOrder = zOrder;
    slot->displayIndex = integer(raw, "displayIndex", 0);
    slot->blendMode = blendModeFromName(text(raw, "blendMode", "normal"));
    if (const Json* color = member(raw, "color")) {
        slot->color = SlotData::createColor();
        // Multipliers are percentages in the file, so aM 50 becomes 0.5 and a missing one becomes
        // 1. The offsets below are taken unchanged.
        slot->color->alphaMultiplier = number(*color, "aM", 100.0f) * 0.01f;
        slot->color->redMultiplier = number(*color, "rM", 100.0f) * 0.01f;
        slot->color->greenMultiplier = number(*color, "gM", 100.0f) * 0.01f;
        slot->color->blueMultiplier = number(*color, "bM", 100.0f) * 0.01f;
        slot->color->alphaOffset = integer(*color, "aO", 0);
        slot->color->redOffset = integer(*color, "rO", 0);
        slot->color->greenOffset = integer(*color, "gO", 0);
        slot->color->blueOffset = integer(*color, "bO", 0);
    } else {
        slot->color = SlotData::getDefaultColor();
    }
    if (const Json* user = member(raw, "userData")) slot->userData = parseUserData(*user);
    _armature->addSlot(slot);
    return true;
}

// Builds a constraint over one or two bones. It needs the parent links in place, both to find the
// chain's root and to check where the target hangs.
bool JSONDataParser::parseIK(const Json& raw) {
    if (!raw.IsObject()) return fail("an ik is no object");
    BoneData* bone = _armature->getBone(text(raw, "bone", ""));
    BoneData* target = _armature->getBone(text(raw, "target", ""));
    if (!bone || !target) return fail("an ik names a missing bone");
    const int chain = integer(raw, "chain", 0);
    BoneData* root = bone;
    // A chain value above 0 selects the direct parent as root, whatever its size; 0 or less makes
    // the bone its own root.
    if (chain > 0) {
        root = bone->parent;
        if (!root) return fail("an ik chain on a bone without parent");
    }
    // Walks from the target up to its root bone. If the target is the constrained bone or the
    // chain's root, or hangs below either, solving the chain would move its own goal. For a hand
    // whose root is the arm, a target attached to the arm is refused.
    for (const BoneData* b = target; b; b = b->parent) {
        if (b == bone || b == root) return fail("an ik target inside its own chain");
    }
    IKConstraintData* ik = BaseObject::borrowObject<IKConstraintData>();
    // Without a name the constraint takes its bone's name, so two unnamed constraints on the same
    // bone collide and fail the duplicate check below.
    ik->name = text(raw, "name", bone->name);
    ik->order = integer(raw, "order", static_cast<int>(_armature->sortedConstraints.size()));
    ik->scaleEnabled = boolean(raw, "scale", false);
    ik->bendPositive = boolean(raw, "bendPositive", true);
    ik->weight = number(raw, "weight", 1.0f);
    ik->target = target;
    ik->bone = bone;
    ik->root = root;
    if (_armature->constraints.count(ik->name)) {
        ik->returnToPool();
        return fail("constraint name twice");
    }
    _armature->addConstraint(ik);
    return true;
}

// Sets _skin and _slotName as context for parseDisplay, which needs them to record mesh links and
// to find the slot of child armature actions. A missing or empty name becomes "default", so two
// unnamed skins count as the same one.
bool JSONDataParser::parseSkin(const Json& raw) {
    if (!raw.IsObject()) return fail("a skin is no object");
    std::string name = text(raw, "name", "default");
    if (name.empty()) name = "default";
    if (_armature->skins.count(name)) return true;  // the first skin of a name wins
    SkinData* skin = BaseObject::borrowObject<SkinData>();
    skin->name = name;
    _armature->addSkin(skin);
    _skin = skin;
    if (const Json* slots = array(raw, "slot")) {
        for (const Json& rawSlot : slots->GetArray()) {
            _slotName = text(rawSlot, "name", "");
            if (!_armature->getSlot(_slotName)) return fail("skin names missing slot \"" + _slotName + "\"");
            std::vector<DisplayData*>* existing = skin->getDisplays(_slotName);
            if (existing) continue;  // one display list per slot
            // Indexing creates the entry, so a slot listed without displays still gets an empty
            // list, and a repeated slot in the same skin is recognised and skipped.
            skin->displays[_slotName];
            if (const Json* displays = array(rawSlot, "display")) {
                for (const Json& rawDisplay : displays->GetArray()) {
                    bool ok = true;
                    DisplayData* display = parseDisplay(rawDisplay, ok);
                    if (!ok) return false;
                    // A null result with ok still true is no error. It is handed on like the
                    // others, because skipping it would shift the positions of the displays after
                    // it.
                    skin->addDisplay(_slotName, display);
                }
            }
        }
    }
    _skin = nullptr;
    return true;
}

// Null has two meanings, told apart by ok: with ok true the entry simply shows nothing, with ok
// false the parse must stop. Each failing branch returns its borrowed objects to the pool first,
// as no skin holds them yet.
DisplayData* JSONDataParser::parseDisplay(const Json& raw, bool& ok) {
    if (!raw.IsObject()) return nullptr;
    const std::string name = text(raw, "name", "");
    // The path defaults to the display's name, and for a child armature it is the name later
    // looked up.
    const std::string path = text(raw, "path", name);
    DisplayData* display = nullptr;
    switch (displayTypeOf(raw)) {
    case DisplayType::Image: {
        auto* image = BaseObject::borrowObject<ImageDisplayData>();
        if (const Json* pivot = member(raw, "pivot")) {
            // The pivot is read without the load scale, and a missing coordinate means 0.5, the
            // same default as a missing pivot.
            image->pivot.x = number(*pivot, "x", 0.5f);
            image->pivot.y = number(*pivot, "y", 0.5f);
        } else {
            image->pivot.x = 0.5f;
            image->pivot.y = 0.5f;
        }
        display = image;
        break;
    }
    case DisplayType::Armature: {
        auto* child = BaseObject::borrowObject<ArmatureDisplayData>();
        child->inheritAnimation = boolean(raw, "inheritAnimation", true);
        if (const Json* actions = array(raw, "actions")) {
            if (!parseActions(*actions, child->actions, nullptr, _armature->getSlot(_slotName))) {
                child->returnToPool();
                ok = false;
                return nullptr;
            }
        }
        // Queued only after the actions have parsed. The failing branch above returns the child to
        // the pool, and an entry made earlier would then point at a released object.
        _pendingChildArmatures.emplace_back(child, path);
        display = child;
        break;
    }
    case DisplayType::Mesh: {
        auto* mesh = BaseObject::borrowObject<MeshDisplayData>();
        // inheritDeform wins when present, then inheritFFD is consulted, and without either key
        // the answer is true.
        mesh->vertices.inheritDeform = boolean(raw, "inheritDeform", boolean(raw, "inheritFFD", true));
        const std::string share = text(raw, "share", "");
        // A linked mesh does not read geometry from its own entry. It is queued with its skin and
        // slot names, and parseArmature fills its vertices from the source mesh.
        if (!share.empty()) {
            _pendingShares.push_back({mesh, _skin->name, _slotName, share});
        } else if (!parseMeshGeometry(raw, *mesh)) {
            mesh->returnToPool();
            ok = false;
            return nullptr;
        }
        display = mesh;
        break;
    }
    case DisplayType::BoundingBox: {
        auto* box = BaseObject::borrowObject<BoundingBoxDisplayData>();
        const std::string subType = text(raw, "subType", "rectangle");
        BoundingBoxData* shape = nullptr;
        if (subType == "ellipse" || subType == "1") {
            shape = BaseObject::borrowObject<EllipseBoundingBoxData>();
        } else if (subType == "polygon" || subType == "2") {
            auto* polygon = BaseObject::borrowObject<PolygonBoundingBoxData>();
            if (!parsePolygonGeometry(raw, *polygon)) {
                polygon->returnToPool();
                box->returnToPool();
                ok = false;
                return nullptr;
            }
            shape = polygon;
        } else {
            shape = BaseObject::borrowObject<RectangleBoundingBoxData>();
        }
        // A polygon's bounds come from its vertices, so width and height keys in the file are not
        // read for it.
        if (shape->type != BoundingBoxType::Polygon) {
            shape->width = number(raw, "width", 0.0f) * _armature->scale;
            shape->height = number(raw, "height", 0.0f) * _armature->scale;
        }
        shape->color = static_cast<unsigned>(integer(raw, "color", 0));
        box->boundingBox = shape;
        display = box;
        break;
    }
    case DisplayType::Path: {
        auto* pathDisplay = BaseObject::borrowObject<PathDisplayData>();
        pathDisplay->closed = boolean(raw, "closed", false);
        pathDisplay->constantSpeed = boolean(raw, "constantSpeed", false);
        if (!parsePathGeometry(raw, *pathDisplay)) {
            pathDisplay->returnToPool();
            ok = false;
            return nullptr;
        }
        display = pathDisplay;
        break;
    }
    default:
        return nullptr;  // an unknown kind shows nothing
    }
    display->name = name;
    display->path = path;
    if (const Json* transform = member(raw, "transform")) parseTransform(*transform, display->transform, _armature->scale);
    return display;
}

// Checks that the vertex list matches the grid. A surface of 2 by 3 segments has 3 by 4 points
// with x and y each, so exactly 24 floats are needed.
bool JSONDataParser::checkSurface(SurfaceData& surface, const Json& raw) {
    const int segmentX = integer(raw, "segmentX", 0), segmentY = integer(raw, "segmentY", 0);
    if (segmentX <= 0 || segmentY <= 0 || segmentX > static_cast<int>(kMaxVertexCount) || segmentY > static_cast<int>(kMaxVertexCount))
        return fail("surface \"" + surface.name + "\" segment counts");
    surface.segmentX = static_cast<unsigned>(segmentX);
    surface.segmentY = static_cast<unsigned>(segmentY);
    // The ull factors force 64-bit arithmetic. At the largest accepted segment counts the product
    // is 32768 * 32768 * 2 = 2147483648, one more than a 32-bit int can hold.
    const unsigned long long count = (surface.segmentX + 1ull) * (surface.segmentY + 1ull) * 2ull;
    if (surface.vertices.size() != count) return fail("surface \"" + surface.name + "\" vertices do not fill its lattice");
    return true;
}

// Unlike meshes, a surface keeps its vertices in its own vector and takes no space in the shared
// arrays.
bool JSONDataParser::parseSurfaceGeometry(const Json& raw, SurfaceData& surface, float scale) {
    const Json* rawVertices = array(raw, "vertices");
    if (!rawVertices || !numbers(*rawVertices, surface.vertices)) return fail("surface \"" + surface.name + "\" vertices");
    for (float& value : surface.vertices) value *= scale;
    return checkSurface(surface, raw);
}

// Validates everything first, then writes one int block (a four-value header followed by the
// triangle indices) and one float block (all x,y pairs followed by all u,v pairs). A quad of 4
// vertices and 2 triangles takes 4 + 6 = 10 ints and 16 floats, with its uvs starting 8 floats
// into the block.
bool JSONDataParser::parseMeshGeometry(const Json& raw, MeshDisplayData& mesh) {
    const Json* rawVertices = array(raw, "vertices");
    const Json* rawUVs = array(raw, "uvs");
    const Json* rawTriangles = array(raw, "triangles");
    std::vector<float> vertices, uvs, triangles;
    if (!rawVertices || !rawUVs || !rawTriangles) return fail("mesh \"" + text(raw, "name", "") + "\" lacks vertices, uvs or triangles");
    if (!numbers(*rawVertices, vertices) || !numbers(*rawUVs, uvs) || !numbers(*rawTriangles, triangles))
        return fail("mesh arrays hold other than numbers");
    const std::size_t vertexCount = vertices.size() / 2;
    if (vertices.size() % 2 || vertexCount == 0 || vertexCount > kMaxVertexCount) return fail("mesh vertex count");
    if (uvs.size() != vertices.size()) return fail("mesh uv count differs from its vertex count");
    if (triangles.size() % 3 || triangles.size() / 3 > kMaxVertexCount) return fail("mesh triangle count");
    for (float index : triangles) {
        // The negated range test also rejects NaN, and the floor comparison rejects fractions such
        // as 1.5. Without these the cast to int16 below could store an index that points at the
        // wrong vertex or at none.
        if (!(index >= 0.0f && index < static_cast<float>(vertexCount)) || index != std::floor(index))
            return fail("mesh triangle index out of its vertices");
    }
    unsigned intOffset = 0, floatOffset = 0;
    if (!reserveInts(4 + triangles.size(), intOffset) || !reserveFloats(vertexCount * 4, floatOffset)) return false;
    _ints[intOffset + static_cast<int>(BinaryOffset::MeshVertexCount)] = static_cast<int16_t>(vertexCount);
    _ints[intOffset + static_cast<int>(BinaryOffset::MeshTriangleCount)] = static_cast<int16_t>(triangles.size() / 3);
    // An offset above 32767 wraps to a negative int16 and is recovered by reading it unsigned:
    // 40000 is stored as -25536.
    _ints[intOffset + static_cast<int>(BinaryOffset::MeshFloatOffset)] = static_cast<int16_t>(floatOffset);
    // -1 marks a mesh without weights; it is replaced below once the weights have their place.
    _ints[intOffset + static_cast<int>(BinaryOffset::MeshWeightOffset)] = -1;
    for (std::size_t i = 0; i < triangles.size(); ++i)
        _ints[intOffset + static_cast<int>(BinaryOffset::MeshVertexIndices) + i] = static_cast<int16_t>(triangles[i]);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        _floats[floatOffset + i] = vertices[i];
        _floats[floatOffset + vertices.size() + i] = uvs[i];
    }
    mesh.vertices.offset = intOffset;
    mesh.vertices.data = _data;
    if (array(raw, "weights")) {
        if (!parseWeights(raw, mesh, static_cast<unsigned>(vertexCount), vertices)) return false;
        // Addressed through the offset again because parseWeights has enlarged _ints and may have
        // moved its storage.
        _ints[intOffset + static_cast<int>(BinaryOffset::MeshWeightOffset)] = static_cast<int16_t>(mesh.vertices.weight->offset);
    }
    return true;
}

// Converts per-vertex bone influences into the runtime layout. The input is a count for each
// vertex followed by that many pairs of bone index and weight: 2, 0, 0.75, 3, 0.25 ties one vertex
// to bones 0 and 3. A first pass checks and counts, a second one writes, so the arrays are
// reserved once at their exact size.
bool JSONDataParser::parseWeights(const Json& raw, MeshDisplayData& mesh, unsigned vertexCount,
                                  const std::vector<float>& vertices) {
    std::vector<float> weights, slotPose, bonePose;
    // The result of array is dereferenced without a test, so callers must have made sure that
    // "weights" exists, as both callers here do.
    if (!numbers(*array(raw, "weights"), weights)) return fail("mesh weights hold other than numbers");
    if (const Json* rawSlotPose = array(raw, "slotPose")) {
        if (!numbers(*rawSlotPose, slotPose) || slotPose.size() < 6) return fail("mesh slotPose");
    }
    if (const Json* rawBonePose = array(raw, "bonePose")) {
        // A record is seven numbers, a bone index followed by the six values of its bind matrix,
        // so the length must be a multiple of 7.
        if (!numbers(*rawBonePose, bonePose) || bonePose.size() % 7) return fail("mesh bonePose");
    }
    Matrix slotMatrix;
    if (slotPose.size() >= 6) slotMatrix = {slotPose[0], slotPose[1], slotPose[2], slotPose[3], slotPose[4], slotPose[5]};
    // The weight's bones: those with a bind pose, then any other a vertex names.
    std::vector<int> boneList;
    // Runs parallel to boneList: entry i is the inverse bind matrix of bone boneList[i]. Whoever
    // adds to one list must add to the other.
    std::vector<Matrix> inverseBind;
    auto listIndex = [&](int fileIndex) -> int {
        for (std::size_t i = 0; i < boneList.size(); ++i) {
            if (boneList[i] == fileIndex) return static_cast<int>(i);
        }
        return -1;
    };
    for (std::size_t i = 0; i < bonePose.size(); i += 7) {
        const float index = bonePose[i];
        if (!(index >= 0.0f && index < static_cast<float>(_fileBones.size()))) return fail("bonePose names a missing bone");
        // When a bone has several bind poses the first one counts.
        if (listIndex(static_cast<int>(index)) >= 0) continue;
        boneList.push_back(static_cast<int>(index));
        Matrix m{bonePose[i + 1], bonePose[i + 2], bonePose[i + 3], bonePose[i + 4], bonePose[i + 5], bonePose[i + 6]};
        m.invert();
        inverseBind.push_back(m);
    }
    // First pass: check the per-vertex lists and count the influences.
    std::size_t cursor = 0, influences = 0;
    for (unsigned v = 0; v < vertexCount; ++v) {
        if (cursor >= weights.size()) return fail("mesh weights end before the vertices");
        const float count = weights[cursor++];
        // The range test comes first so that the casts of count are well defined, even for NaN.
        // The second part makes sure all pairs of this vertex lie inside the array, which lets the
        // inner loop and the second pass read without further checks.
        if (!(count >= 0.0f && count <= 65535.0f) || cursor + static_cast<std::size_t>(count) * 2 > weights.size())
            return fail("mesh weight count");
        for (int k = 0; k < static_cast<int>(count); ++k) {
            const float index = weights[cursor];
            if (!(index >= 0.0f && index < static_cast<float>(_fileBones.size()))) return fail("mesh weight names a missing bone");
            if (listIndex(static_cast<int>(index)) < 0) {
                boneList.push_back(static_cast<int>(index));
                // A bone without a bind pose gets a default matrix, which keeps both lists the
                // same length.
                inverseBind.emplace_back();
            }
            cursor += 2;
        }
        influences += static_cast<std::size_t>(count);
    }
    if (boneList.size() > kMaxVertexCount) return fail("mesh weight bone count");
    _bindPoses[&mesh] = BindPose{slotMatrix, inverseBind};
    unsigned intOffset = 0, floatOffset = 0;
    // The ints are a two-value header, the bone list, one count per vertex and one bone position
    // per influence. For 4 vertices, 2 bones and 8 influences that is 2 + 2 + 4 + 8 = 16 ints, and
    // three floats per influence make 24.
    if (!reserveInts(2 + boneList.size() + vertexCount + influences, intOffset) || !reserveFloats(influences * 3, floatOffset))
        return false;
    // Borrowed after both reservations, so a failed one leaves no object to release.
    WeightData* weight = BaseObject::borrowObject<WeightData>();
    weight->count = static_cast<unsigned>(influences);
    weight->offset = intOffset;
    // Added in boneList order, so the positions written for each influence below also index the
    // weight's own bones.
    for (int fileIndex : boneList) weight->addBone(_fileBones[fileIndex]);
    mesh.vertices.weight = weight;
    _ints[intOffset + static_cast<int>(BinaryOffset::WeigthBoneCount)] = static_cast<int16_t>(boneList.size());
    _ints[intOffset + static_cast<int>(BinaryOffset::WeigthFloatOffset)] = static_cast<int16_t>(floatOffset);
    for (std::size_t i = 0; i < boneList.size(); ++i)
        _ints[intOffset + static_cast<int>(BinaryOffset::WeigthBoneIndices) + i] = static_cast<int16_t>(boneList[i]);
    std::size_t intCursor = intOffset + 2 + boneList.size(), floatCursor = floatOffset;
    // The second pass starts over and must step through the input exactly as the first did, since
    // the block sizes were counted there.
    cursor = 0;
    for (unsigned v = 0; v < vertexCount; ++v) {
        const int count = static_cast<int>(weights[cursor++]);
        const float x = vertices[v * 2], y = vertices[v * 2 + 1];
        Point inSlot;
        slotMatrix.transformPoint(x, y, inSlot);
        _ints[intCursor++] = static_cast<int16_t>(count);
        for (int k = 0; k < count; ++k) {
            // Influences store the position in boneList, not the file index. If the list is {5,
            // 2}, an influence of bone 2 is written as 1.
            const int index = listIndex(static_cast<int>(weights[cursor]));
            const float w = weights[cursor + 1];
            cursor += 2;
            Point inBone;
            // Expresses the bind position relative to the bone. If the slot matrix shifts by 10
            // and the bone's bind pose by 12, a vertex at x 5 moves to 15 and ends at 3 in the
            // bone's space. Each influence needs its own copy, as each bone gives different
            // coordinates.
            inverseBind[index].transformPoint(inSlot.x, inSlot.y, inBone);
            _ints[intCursor++] = static_cast<int16_t>(index);
            _floats[floatCursor++] = w;
            _floats[floatCursor++] = inBone.x;
            _floats[floatCursor++] = inBone.y;
        }
    }
    return true;
}

// Computes the smallest box around the vertices, given as x,y pairs of even length. An empty
// polygon gets a box of zeros.
void JSONDataParser::fitBoundsToVertices(PolygonBoundingBoxData& polygon) {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (std::size_t i = 0; i < polygon.vertices.size(); i += 2) {
        const float x = polygon.vertices[i], y = polygon.vertices[i + 1];
        // The first vertex seeds all four limits. Starting from the zeros instead would pull the
        // origin into the box: x values from 5 to 9 must give a width of 4, not 9.
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || y > maxY) maxY = y;
    }
    polygon.x = minX;
    polygon.y = minY;
    polygon.width = maxX - minX;
    polygon.height = maxY - minY;
}

// A polygon without a vertex list is accepted and stays empty, but a list with other values than
// numbers or an odd length fails. The scale is applied before the bounds are fitted, so both are
// in the same units.
bool JSONDataParser::parsePolygonGeometry(const Json& raw, PolygonBoundingBoxData& polygon) {
    const Json* rawVertices = array(raw, "vertices");
    if (!rawVertices) return true;
    if (!numbers(*rawVertices, polygon.vertices) || polygon.vertices.size() % 2) return fail("polygon vertices");
    for (float& v : polygon.vertices) v *= _armature->scale;
    fitBoundsToVertices(polygon);
    return true;
}

// Stores the control points with the same kind of four-int header as a mesh, but with a triangle
// count of 0 and no uvs, so the float block holds just the coordinates. A vertex list is required
// here, though it may be empty.
bool JSONDataParser::parsePathGeometry(const Json& raw, PathDisplayData& path) {
    const Json* rawVertices = array(raw, "vertices");
    std::vector<float> vertices;
    if (!rawVertices || !numbers(*rawVertices, vertices) || vertices.size() % 2 || vertices.size() / 2 > kMaxVertexCount)
        return fail("path vertices");
    if (const Json* lengths = array(raw, "lengths")) {
        if (!numbers(*lengths, path.curveLengths)) return fail("path lengths");
        for (float& length : path.curveLengths) length *= _armature->scale;
    }
    const std::size_t vertexCount = vertices.size() / 2;
    unsigned intOffset = 0, floatOffset = 0;
    if (!reserveInts(4, intOffset) || !reserveFloats(vertices.size(), floatOffset)) return false;
    _ints[intOffset + 0] = static_cast<int16_t>(vertexCount);
    _ints[intOffset + 1] = 0;
    _ints[intOffset + 2] = static_cast<int16_t>(floatOffset);
    _ints[intOffset + 3] = -1;
    for (std::size_t i = 0; i < vertices.size(); ++i) _floats[floatOffset + i] = vertices[i];
    path.vertices.offset = intOffset;
    path.vertices.data = _data;
    if (array(raw, "weights")) {
        // A weighted path keeps its weights like a mesh does.
        MeshDisplayData scratch;
        if (!parseWeights(raw, scratch, static_cast<unsigned>(vertexCount), vertices)) return false;
        path.vertices.weight = scratch.vertices.weight;
        // The weight now belongs to the path alone. Clearing the pointer keeps the local mesh from
        // still referring to it when it goes out of scope.
        scratch.vertices.weight = nullptr;
        // parseWeights filed the bind pose under the address of this local mesh. The address ends
        // with the block, and an object placed there later could otherwise be taken for it.
        _bindPoses.erase(&scratch);
        _ints[intOffset + 3] = static_cast<int16_t>(path.vertices.weight->offset);
    }
    return true;
}

// Appends to out and leaves what it already holds in place. The given bone and slot serve as
// defaults for object actions that name none. Entries that are neither array nor object are
// skipped, so bad entries do not fail the parse. raw must be an array, since GetArray requires
// one.
bool JSONDataParser::parseActions(const Json& raw, std::vector<ActionData*>& out, const BoneData* bone,
                                  const SlotData* slot) {
    for (const Json& rawAction : raw.GetArray()) {
        ActionData* action = BaseObject::borrowObject<ActionData>();
        if (rawAction.IsArray()) {
            // 5.0 form: ["gotoAndPlay", "name"].
            action->type = ActionType::Play;
            if (rawAction.Size() > 1 && rawAction[1].IsString()) action->name = rawAction[1].GetString();
        } else if (rawAction.IsObject()) {
            const Json* type = member(rawAction, "type");
            // A numeric type takes precedence over the gotoAndPlay and gotoAndStop keys. A string
            // type is looked at only when neither of those keys is present.
            if (type && type->IsNumber()) {
                action->type = static_cast<ActionType>(static_cast<int>(type->GetDouble()));
                action->name = text(rawAction, "name", "");
            } else if (member(rawAction, "gotoAndPlay")) {
                action->type = ActionType::Play;
                action->name = text(rawAction, "gotoAndPlay", "");
            } else if (member(rawAction, "gotoAndStop")) {
                action->type = ActionType::Play;
                action->name = text(rawAction, "gotoAndStop", "");
            } else {
                action->type = type && type->IsString() && std::string(type->GetString()) == "sound" ? ActionType::Sound
                                                                                                   : ActionType::Play;
                action->name = text(rawAction, "name", "");
            }
            // The presence of the key decides, so an action naming an unknown bone gets the
            // lookup's result and not the default.
            action->bone = member(rawAction, "bone") ? _armature->getBone(text(rawAction, "bone", "")) : bone;
            action->slot = member(rawAction, "slot") ? _armature->getSlot(text(rawAction, "slot", "")) : slot;
            // The lists lie directly on the action, so the action itself is passed as the user
            // data object.
            if (member(rawAction, "ints") || member(rawAction, "floats") || member(rawAction, "strings"))
                action->data = parseUserData(rawAction);
        } else {
            action->returnToPool();
            continue;
        }
        out.push_back(action);
    }
    return true;
}

// Reads the timing values, then leaves the timelines to parseAnimationTimelines. A repeated name
// is skipped without error, so the first animation of a name wins; a missing or empty name becomes
// "default".
bool JSONDataParser::parseAnimation(const Json& raw) {
    if (!raw.IsObject()) return fail("an animation is no object");
    AnimationData* animation = BaseObject::borrowObject<AnimationData>();
    animation->name = text(raw, "name", "default");
    if (animation->name.empty()) animation->name = "default";
    if (_armature->animations.count(animation->name)) {
        animation->returnToPool();
        return true;
    }
    // At least one frame, so the duration is never zero. Negative play times become 0.
    animation->frameCount = static_cast<unsigned>(std::max(1, integer(raw, "duration", 1)));
    animation->playTimes = static_cast<unsigned>(std::max(0, integer(raw, "playTimes", 1)));
    // Duration is in seconds: 48 frames at a rate of 24 last 2. The division relies on
    // parseArmature having set a rate of at least 1.
    animation->duration = static_cast<float>(animation->frameCount) / static_cast<float>(_armature->frameRate);
    animation->fadeInTime = number(raw, "fadeInTime", 0.0f);
    animation->scale = number(raw, "scale", 1.0f);
    // Added before its timelines are read, so a failure there leaves it owned by the armature.
    _armature->addAnimation(animation);
    return parseAnimationTimelines(raw, *animation);
}

// The atlas belongs to the caller and is filled in place; it stays untouched when the text is not
// a JSON object.
bool DataParser::parseTextureAtlasData(const char* rawData, TextureAtlasData& atlas, float scale) {
    _lastError.clear();
    rapidjson::Document document;
    // Null input is parsed as an empty string, which RapidJSON reports as an error, so it takes
    // the same failure path as broken text.
    document.Parse(rawData ? rawData : "");
    if (document.HasParseError() || !document.IsObject()) {
        _lastError = "atlas is not a JSON object";
        korrin::log("DragonBones: texture atlas is not a JSON object");
        return false;
    }
    atlas.name = text(document, "name", "");
    atlas.imagePath = text(document, "imagePath", "");
    atlas.width = static_cast<unsigned>(std::max(0, integer(document, "width", 0)));
    atlas.height = static_cast<unsigned>(std::max(0, integer(document, "height", 0)));
    const float fileScale = number(document, "scale", 1.0f);
    // A scale argument of exactly 1 means that the file decides: the atlas then gets the inverse
    // of the file's scale, so 0.5 becomes 2, and a zero or negative value becomes 1. Other
    // arguments are used as given and override the file.
    atlas.scale = scale == 1.0f ? (fileScale > 0.0f ? 1.0f / fileScale : 1.0f) : scale;
    const Json* regions = array(document, "SubTexture");
    if (!regions) return true;
    for (const Json& raw : regions->GetArray()) {
        if (!raw.IsObject()) continue;
        TextureData* texture = atlas.createTexture();
        texture->rotated = boolean(raw, "rotated", false);
        texture->name = text(raw, "name", "");
        texture->region.x = number(raw, "x", 0.0f);
        texture->region.y = number(raw, "y", 0.0f);
        texture->region.width = number(raw, "width", 0.0f);
        texture->region.height = number(raw, "height", 0.0f);
        const float frameWidth = number(raw, "frameWidth", -1.0f);
        const float frameHeight = number(raw, "frameHeight", -1.0f);
        // Both sizes must be positive for a frame to be made. The default of -1 makes a missing
        // key fail the test, and the texture then has no frame.
        if (frameWidth > 0.0f && frameHeight > 0.0f) {
            Rectangle* frame = TextureData::createRectangle();
            frame->x = number(raw, "frameX", 0.0f);
            frame->y = number(raw, "frameY", 0.0f);
            frame->width = frameWidth;
            frame->height = frameHeight;
            texture->setFrame(frame);
        }
        // The first region of a name wins. The check comes before addTexture, so the duplicate can
        // be returned to the pool while the atlas does not list it.
        if (atlas.textures.count(texture->name)) {
            texture->returnToPool();
            continue;
        }
        atlas.addTexture(texture);
    }
    return true;
}

}  // namespace dragonBones
