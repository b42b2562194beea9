/*
 * Exposes the pose side of the Spine runtime to scripts: bones, slots, attachments, constraints
 * and timelines. The js_register functions list rows of script names with the native functions
 * behind them and pass them through registerKitClass to the binding layer, which fills a prototype
 * and a class variable per type. A derived class reads its parent's prototype variable while it
 * registers, so parents have to be registered before their children. Attachments need more than
 * plain rows, because skins and scripts both count references on them. Script-made copies and
 * script-held references are therefore recorded in shared tables here, and a hook that runs before
 * the script engine's cleanup gives them back.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_pose_auto.h"

#include <unordered_map>
#include <vector>

#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"

using korrin::spinebindings::Size32;
using se::NonNull;

namespace {

constexpr const char* kModule = "korrin_spine";

// T is the native class and Parent its native base, void for a class at the root. The rows are
// forwarded unchanged, and a null result from the binding layer becomes false, so the caller of a
// js_register function learns of the failure.
template <class T, class Parent = void, class... Rows>
bool registerKitClass(se::Object* ns, const char* name, se::Object* parentProto, se::Object** proto,
                      se::ScriptClass** cls, const Rows&... rows)
{
    return se::binding::registerClass<T, Parent>({kModule, name, ns, parentProto, proto, cls}, rows...) != nullptr;
}

// Supplies the leading arguments of registerKitClass for a root class. It uses the name ns from
// the surrounding function, so that parameter must keep its name. KR_KIT(Bone), for example,
// yields ns, "Bone", a null parent prototype, &js_korrin_spine_Bone_proto and
// &js_korrin_spine_Bone_class.
#define KR_KIT(Class) ns, #Class, nullptr, &js_korrin_spine_##Class##_proto, &js_korrin_spine_##Class##_class
// Here the parent's prototype goes in by value, read at the moment of the call, while the class's
// own variables go in by address to be filled. Run before the parent's registration, it would pass
// on whatever the parent's variable held until then. The parent is named twice in each use, here
// and as a template argument of registerKitClass, and the two must agree.
#define KR_KIT_BELOW(Class, Parent)                                                                          \
    ns, #Class, js_korrin_spine_##Parent##_proto, &js_korrin_spine_##Class##_proto, &js_korrin_spine_##Class##_class

// A member of the runtime's size type, as 32 bits.
template <auto Getter>
uint32_t size32(typename se::binding::FnTraits<decltype(Getter)>::Self* self)
{
    // The cast keeps the low 32 bits. Where size_t has 64 bits, 4294967295 still passes unchanged,
    // but 4294967296 would arrive as 0.
    return static_cast<uint32_t>((self->*Getter)());
}
// The class that self points to is derived from the setter's own type, so a row only has to name
// the member function. The argument has already been through the Size32 conversion when it gets
// here, and it widens to the runtime's size type without loss.
template <auto Setter>
void setSize32(typename se::binding::FnTraits<decltype(Setter)>::Self* self, Size32 value)
{
    (self->*Setter)(value);
}

// Copies that scripts make (copy, newLinkedMesh) belong to nobody until a skin takes them (and
// deletes them when it lets go). Those no skin holds when the script world ends go with it; the
// wrapper is held meanwhile, so its private data tells whether the runtime freed the copy.
struct ScriptCopy {
    // Not owned while a skin counts a reference on it; with a count of zero it is left to
    // releaseScriptAttachments.
    spine::Attachment* attachment;
    // Carries one reference taken in handOverCopy, which releaseScriptAttachments gives back, so
    // the pointer stays valid for as long as the entry exists.
    se::Object* wrapper;
};
// Entries are only appended while scripts run and are cleared together when the world ends, so a
// copy that a skin has taken in the meantime keeps its entry.
std::vector<ScriptCopy> scriptCopies;
// The references scripts hold (holdForScripts, "reference"), by attachment.
std::unordered_map<spine::Attachment*, int> scriptReferences;
// True while the cleanup hook is registered for the current script world. It keeps the hook from
// being added once per copy or reference.
bool releaseHooked = false;

// Runs as the before-cleanup hook, while script objects can still be used. It first gives back the
// references that scripts took, then deals with the copies, so the counts read in the second loop
// contain no script references any more.
void releaseScriptAttachments()
{
    // Reset so that the next copy or reference, made in a later script world, registers the hook
    // again. Without this the tables of a second world would not be released.
    releaseHooked = false;
    // A script may have called reference() several times on one attachment, so the native count is
    // lowered as often as the table says. With a native count of 3 and 2 script references, one
    // reference remains, which belongs to a skin, and the attachment stays alive.
    for (const auto& [attachment, count] : scriptReferences) {
        for (int i = 0; i < count; ++i) {
            attachment->dereference();
        }
        // dereference() only lowers the count; it does not delete. If the scripts held the last
        // references, nobody else is left to free the attachment, so it is deleted here.
        if (attachment->getRefCount() <= 0) {
            delete attachment;
        }
    }
    // Some keys may now point to deleted attachments. The table is emptied before anything can
    // look them up.
    scriptReferences.clear();
    // A copy that still has a positive count belongs to a skin, which deletes it later; for such a
    // copy only the wrapper's reference is given back here.
    for (const ScriptCopy& copy : scriptCopies) {
        if (copy.wrapper->getPrivateData() == dynamic_cast<void*>(copy.attachment)
            && copy.attachment->getRefCount() <= 0) {
            delete copy.attachment;
        }
        // Comes after the condition above, which still reads the wrapper's private data. Letting
        // go first could leave the wrapper to be destroyed before that read.
        copy.wrapper->decRef();
    }
    scriptCopies.clear();
}

// Called from both places that fill the tables. The hook is thus added on first use, and a world
// whose scripts never copy or reference an attachment registers none.
void releaseWhenTheWorldEnds()
{
    if (!releaseHooked) {
        se::ScriptEngine::getInstance()->addBeforeCleanupHook(&releaseScriptAttachments);
        releaseHooked = true;
    }
}

// Turns a fresh native copy into its script value and records it for cleanup. The record is made
// only if the conversion produced an object, since there is otherwise no wrapper to hold; the
// value is returned to the script either way.
se::Value handOverCopy(spine::Attachment* copy)
{
    se::Value value;
    se::Converter<spine::Attachment*>::toValue(copy, &value);
    if (value.isObject()) {
        releaseWhenTheWorldEnds();
        // Without this reference the garbage collector could drop the wrapper as soon as the
        // script forgets it, and the pointer stored on the next line would dangle. The matching
        // decRef is in releaseScriptAttachments.
        value.toObject()->incRef();
        scriptCopies.push_back({copy, value.toObject()});
    }
    return value;
}
// Takes the base class, so one function can stand behind the copy rows of all the attachment
// classes below. The virtual copy() of the runtime creates an object of the actual type.
se::Value copyOf(spine::Attachment* self) { return handOverCopy(self->copy()); }
// The call inside goes to the runtime's member function; the row in the mesh registration names
// this function instead, so that linked meshes are recorded like plain copies.
se::Value newLinkedMesh(spine::MeshAttachment* self) { return handOverCopy(self->newLinkedMesh()); }

// Stands behind the script's reference() in place of the runtime's own member. Bound directly,
// that member would raise the native count without an entry in scriptReferences, and the script's
// later dereference() would be refused.
void referenceByScript(spine::Attachment* attachment) { korrin::spinebindings::holdForScripts(attachment); }

// dereference(): gives back a reference that a script took; with none, the skins' references
// stay (taking one of theirs away would free an attachment still in use).
bool js_korrin_spine_Attachment_dereference(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    // This function receives the raw call state rather than converted parameters, so it has to
    // check the argument count itself.
    if (!s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 0);
        return false;
    }
    auto* attachment = static_cast<spine::Attachment*>(s.nativeThis());
    auto held = scriptReferences.find(attachment);
    // The table is asked, not the native count, because the native count cannot tell a skin's
    // reference from a script's. After two reference() calls the third dereference() fails here,
    // even if skins still hold the attachment.
    KR_CHECK(held != scriptReferences.end(), "the scripts hold no reference on the attachment");
    // An entry exists only while its count is at least 1. One left behind at 0 would pass the
    // check above and let a script take away a skin's reference.
    if (--held->second == 0) {
        scriptReferences.erase(held);
    }
    attachment->dereference();
    return true;
}

}  // namespace

// Raises the native count and the script's count together; the two must move in step, because the
// cleanup hook lowers the native count by exactly what the table says. A new entry starts at 0
// through operator[], so the first call leaves 1. The attachment must not be null. Being outside
// the unnamed namespace, this can also be called from other binding files.
void korrin::spinebindings::holdForScripts(spine::Attachment* attachment)
{
    attachment->reference();
    ++scriptReferences[attachment];
    releaseWhenTheWorldEnds();
}

// ---- Bones ----

bool js_register_korrin_spine_Bone(se::Object* ns)
{
    using B = spine::Bone;
    // updateWorldTransform has two overloads in the runtime, one with seven floats and one without
    // arguments. The casts pick each one, since the bare member name would be ambiguous, and both
    // share one script name. isYDown and setYDown are static functions, so they are registered on
    // the class, and a change affects all bones rather than one.
    return registerKitClass<B>(
        KR_KIT(Bone),
        KR_FUNC(getX, &B::getX), KR_FUNC(getY, &B::getY), KR_FUNC(getRotation, &B::getRotation),
        KR_FUNC(getScaleX, &B::getScaleX), KR_FUNC(getScaleY, &B::getScaleY), KR_FUNC(getShearX, &B::getShearX),
        KR_FUNC(getShearY, &B::getShearY),
        KR_FUNC(setX, &B::setX), KR_FUNC(setY, &B::setY), KR_FUNC(setRotation, &B::setRotation),
        KR_FUNC(setScaleX, &B::setScaleX), KR_FUNC(setScaleY, &B::setScaleY), KR_FUNC(setShearX, &B::setShearX),
        KR_FUNC(setShearY, &B::setShearY),
        KR_FUNC(getAX, &B::getAX), KR_FUNC(getAY, &B::getAY), KR_FUNC(getAppliedRotation, &B::getAppliedRotation),
        KR_FUNC(getAScaleX, &B::getAScaleX), KR_FUNC(getAScaleY, &B::getAScaleY),
        KR_FUNC(getAShearX, &B::getAShearX), KR_FUNC(getAShearY, &B::getAShearY),
        KR_FUNC(setAX, &B::setAX), KR_FUNC(setAY, &B::setAY), KR_FUNC(setAppliedRotation, &B::setAppliedRotation),
        KR_FUNC(setAScaleX, &B::setAScaleX), KR_FUNC(setAScaleY, &B::setAScaleY),
        KR_FUNC(setAShearX, &B::setAShearX), KR_FUNC(setAShearY, &B::setAShearY),
        KR_FUNC(getA, &B::getA), KR_FUNC(getB, &B::getB), KR_FUNC(getC, &B::getC), KR_FUNC(getD, &B::getD),
        KR_FUNC(getWorldX, &B::getWorldX), KR_FUNC(getWorldY, &B::getWorldY),
        KR_FUNC(setA, &B::setA), KR_FUNC(setB, &B::setB), KR_FUNC(setC, &B::setC), KR_FUNC(setD, &B::setD),
        KR_FUNC(setWorldX, &B::setWorldX), KR_FUNC(setWorldY, &B::setWorldY),
        KR_FUNC(getWorldRotationX, &B::getWorldRotationX), KR_FUNC(getWorldRotationY, &B::getWorldRotationY),
        KR_FUNC(getWorldScaleX, &B::getWorldScaleX), KR_FUNC(getWorldScaleY, &B::getWorldScaleY),
        KR_FUNC(getWorldToLocalRotationX, &B::getWorldToLocalRotationX),
        KR_FUNC(getWorldToLocalRotationY, &B::getWorldToLocalRotationY),
        KR_FUNC(rotateWorld, &B::rotateWorld),
        KR_FUNC(isAppliedValid, &B::isAppliedValid), KR_FUNC(setAppliedValid, &B::setAppliedValid),
        KR_FUNC(isActive, &B::isActive), KR_FUNC(setActive, &B::setActive),
        KR_FUNC(update, &B::update),
        KR_FUNC_OVERLOADS(updateWorldTransform,
                          static_cast<void (B::*)(float, float, float, float, float, float, float)>(
                              &B::updateWorldTransform),
                          static_cast<void (B::*)()>(&B::updateWorldTransform)),
        KR_FUNC(setToSetupPose, &B::setToSetupPose),
        KR_FUNC(getData, &B::getData), KR_FUNC(getSkeleton, &B::getSkeleton),
        KR_FUNC(getParent, &B::getParent), KR_FUNC(getChildren, &B::getChildren),
        KR_STATIC_FUNC(isYDown, &B::isYDown), KR_STATIC_FUNC(setYDown, &B::setYDown));
}

// Setup values of a bone. getIndex, getName and getParent stand without setters, so scripts can
// adjust the setup transform through these rows but not the bone's identity or its place in the
// hierarchy.
bool js_register_korrin_spine_BoneData(se::Object* ns)
{
    using D = spine::BoneData;
    return registerKitClass<D>(
        KR_KIT(BoneData),
        KR_FUNC(getIndex, &D::getIndex), KR_FUNC(getName, &D::getName), KR_FUNC(getParent, &D::getParent),
        KR_FUNC(getLength, &D::getLength), KR_FUNC(getX, &D::getX), KR_FUNC(getY, &D::getY),
        KR_FUNC(getRotation, &D::getRotation), KR_FUNC(getScaleX, &D::getScaleX), KR_FUNC(getScaleY, &D::getScaleY),
        KR_FUNC(getShearX, &D::getShearX), KR_FUNC(getShearY, &D::getShearY),
        KR_FUNC(setLength, &D::setLength), KR_FUNC(setX, &D::setX), KR_FUNC(setY, &D::setY),
        KR_FUNC(setRotation, &D::setRotation), KR_FUNC(setScaleX, &D::setScaleX), KR_FUNC(setScaleY, &D::setScaleY),
        KR_FUNC(setShearX, &D::setShearX), KR_FUNC(setShearY, &D::setShearY),
        KR_FUNC(getTransformMode, &D::getTransformMode), KR_FUNC(setTransformMode, &D::setTransformMode),
        KR_FUNC(isSkinRequired, &D::isSkinRequired), KR_FUNC(setSkinRequired, &D::setSkinRequired));
}

// ---- Slots ----

bool js_register_korrin_spine_Slot(se::Object* ns)
{
    using S = spine::Slot;
    // The runtime returns the two colours as references to members of the slot. Their rows go
    // through interiorOf instead of the bare member function, as do the other getColor and
    // getDarkColor rows in these registrations; a new colour getter should follow the same
    // pattern.
    return registerKitClass<S>(
        KR_KIT(Slot),
        KR_FUNC(getBone, &S::getBone), KR_FUNC(setAttachmentTime, &S::setAttachmentTime),
        KR_FUNC(getDarkColor, &se::binding::interiorOf<&S::getDarkColor>),
        KR_FUNC(getColor, &se::binding::interiorOf<&S::getColor>),
        KR_FUNC(setToSetupPose, &S::setToSetupPose), KR_FUNC(getAttachment, &S::getAttachment),
        KR_FUNC(getAttachmentTime, &S::getAttachmentTime), KR_FUNC(setAttachment, &S::setAttachment),
        KR_FUNC(hasDarkColor, &S::hasDarkColor), KR_FUNC(getDeform, &S::getDeform),
        KR_FUNC(getSkeleton, &S::getSkeleton), KR_FUNC(getData, &S::getData));
}

// The colours again use interiorOf, because they are members of the slot data. Index, name and
// bone data can only be read through these rows.
bool js_register_korrin_spine_SlotData(se::Object* ns)
{
    using D = spine::SlotData;
    return registerKitClass<D>(
        KR_KIT(SlotData),
        KR_FUNC(getIndex, &D::getIndex), KR_FUNC(getDarkColor, &se::binding::interiorOf<&D::getDarkColor>),
        KR_FUNC(getAttachmentName, &D::getAttachmentName), KR_FUNC(getColor, &se::binding::interiorOf<&D::getColor>),
        KR_FUNC(getName, &D::getName), KR_FUNC(setBlendMode, &D::setBlendMode),
        KR_FUNC(getBlendMode, &D::getBlendMode), KR_FUNC(hasDarkColor, &D::hasDarkColor),
        KR_FUNC(setHasDarkColor, &D::setHasDarkColor), KR_FUNC(setAttachmentName, &D::setAttachmentName),
        KR_FUNC(getBoneData, &D::getBoneData));
}

// ---- Attachments ----

bool js_register_korrin_spine_Attachment(se::Object* ns)
{
    using A = spine::Attachment;
    // reference, dereference and copy are bound to the functions above instead of the runtime's
    // members, which keeps the script tables complete. getRefCount reports the native count, in
    // which references of skins and of scripts are added together.
    return registerKitClass<A>(KR_KIT(Attachment), KR_FUNC(getRefCount, &A::getRefCount),
                               KR_FUNC(reference, &referenceByScript), KR_FUNC(getName, &A::getName),
                               KR_FUNC(dereference, &js_korrin_spine_Attachment_dereference),
                               KR_FUNC(copy, &copyOf));
}

namespace {
// The runtime copies into the attachment it is given: a null one is refused.
void copyTo(spine::VertexAttachment* self, NonNull<spine::VertexAttachment> other) { self->copyTo(other); }

// Twice the number of vertices the attachment's data holds (x, y pairs, or weighted groups).
size_t vertexDataLength(spine::VertexAttachment& attachment)
{
    spine::Vector<size_t>& bones = attachment.getBones();
    if (bones.size() == 0) {
        // Without bones the vertices are plain x, y pairs. Dividing and multiplying by 2 drops an
        // unpaired last float: 9 floats give 8.
        return attachment.getVertices().size() / 2 * 2;
    }
    // With bones, each vertex is a group in the bones array: a count, then that many bone indexes.
    // The size of the vertices array would mislead here, as it holds x, y and a weight for each
    // bone of each vertex.
    size_t vertices = 0;
    // Jumps from count to count. For the bones 2, 4, 5, 1, 4 it visits index 0 (count 2), then
    // index 3 (count 1), and ends at 5: two vertices, so the result is 4. A count of 0 still moves
    // on by one, so it cannot stall the loop.
    for (size_t i = 0; i < bones.size(); i += bones[i] + 1) ++vertices;
    return vertices * 2;
}
}  // namespace

// The length sizes every world-vertex buffer of the attachment: one past the vertices its data
// holds (-1 arrives as 4294967295, 16 GB of floats) is refused.
bool js_korrin_spine_VertexAttachment_setWorldVerticesLength(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    auto* attachment = static_cast<spine::VertexAttachment*>(s.nativeThis());
    Size32 length;
    const bool ok = se::Converter<Size32>::fromValue(s.args()[0], &length);
    // The conversion result is tested first, so length is not compared after a failed conversion.
    // For 8 unweighted vertices the limit is 16: a length of 16 is accepted, 17 is refused, and 0
    // is allowed. An odd length within the limit passes too.
    KR_CHECK_ARGUMENTS(ok && length <= vertexDataLength(*attachment));
    attachment->setWorldVerticesLength(length);
    return true;
}

// Has no copy row of its own; scripts find Attachment's through the prototype chain. copyTo and
// the length setter are bound to the checked functions above, and subclasses inherit them the same
// way.
bool js_register_korrin_spine_VertexAttachment(se::Object* ns)
{
    using V = spine::VertexAttachment;
    return registerKitClass<V, spine::Attachment>(
        KR_KIT_BELOW(VertexAttachment, Attachment),
        KR_FUNC(getVertices, &V::getVertices), KR_FUNC(getDeformAttachment, &V::getDeformAttachment),
        KR_FUNC(getId, &V::getId), KR_FUNC(copyTo, &copyTo),
        KR_FUNC(setDeformAttachment, &V::setDeformAttachment),
        KR_FUNC(getWorldVerticesLength, &size32<&V::getWorldVerticesLength>),
        KR_FUNC(setWorldVerticesLength, &js_korrin_spine_VertexAttachment_setWorldVerticesLength));
}

// Its prototype chain has three levels, so Attachment, VertexAttachment and this class have to be
// registered in that order. The same holds for the clipping, path and mesh attachments.
bool js_register_korrin_spine_BoundingBoxAttachment(se::Object* ns)
{
    return registerKitClass<spine::BoundingBoxAttachment, spine::VertexAttachment>(
        KR_KIT_BELOW(BoundingBoxAttachment, VertexAttachment), KR_FUNC(copy, &copyOf));
}

bool js_register_korrin_spine_ClippingAttachment(se::Object* ns)
{
    using C = spine::ClippingAttachment;
    return registerKitClass<C, spine::VertexAttachment>(KR_KIT_BELOW(ClippingAttachment, VertexAttachment),
                                                        KR_FUNC(setEndSlot, &C::setEndSlot),
                                                        KR_FUNC(copy, &copyOf),
                                                        KR_FUNC(getEndSlot, &C::getEndSlot));
}

// getLengths has no setter beside it, whereas the closed and constant-speed flags can be both read
// and written.
bool js_register_korrin_spine_PathAttachment(se::Object* ns)
{
    using P = spine::PathAttachment;
    return registerKitClass<P, spine::VertexAttachment>(
        KR_KIT_BELOW(PathAttachment, VertexAttachment), KR_FUNC(isConstantSpeed, &P::isConstantSpeed),
        KR_FUNC(isClosed, &P::isClosed), KR_FUNC(setConstantSpeed, &P::setConstantSpeed),
        KR_FUNC(setClosed, &P::setClosed), KR_FUNC(getLengths, &P::getLengths),
        KR_FUNC(copy, &copyOf));
}

// Sits directly below Attachment, because a point has a position and a rotation but no vertices;
// the world-vertices rows therefore do not exist on it.
bool js_register_korrin_spine_PointAttachment(se::Object* ns)
{
    using P = spine::PointAttachment;
    return registerKitClass<P, spine::Attachment>(
        KR_KIT_BELOW(PointAttachment, Attachment), KR_FUNC(getX, &P::getX), KR_FUNC(getY, &P::getY),
        KR_FUNC(getRotation, &P::getRotation), KR_FUNC(setRotation, &P::setRotation),
        KR_FUNC(copy, &copyOf), KR_FUNC(setX, &P::setX), KR_FUNC(setY, &P::setY));
}

// The runtime's setters for position, size, scale, rotation and region only store their value. The
// corner offsets used for drawing are computed in updateOffset, so a script has to call it after
// such changes, or the region keeps its old shape.
bool js_register_korrin_spine_RegionAttachment(se::Object* ns)
{
    using R = spine::RegionAttachment;
    return registerKitClass<R, spine::Attachment>(
        KR_KIT_BELOW(RegionAttachment, Attachment),
        KR_FUNC(setRegionOriginalHeight, &R::setRegionOriginalHeight),
        KR_FUNC(setRegionOffsetY, &R::setRegionOffsetY), KR_FUNC(setRegionOffsetX, &R::setRegionOffsetX),
        KR_FUNC(getRegionOriginalWidth, &R::getRegionOriginalWidth), KR_FUNC(setUVs, &R::setUVs),
        KR_FUNC(getWidth, &R::getWidth), KR_FUNC(getY, &R::getY), KR_FUNC(getRotation, &R::getRotation),
        KR_FUNC(setWidth, &R::setWidth), KR_FUNC(setRegionWidth, &R::setRegionWidth), KR_FUNC(getUVs, &R::getUVs),
        KR_FUNC(getRegionHeight, &R::getRegionHeight), KR_FUNC(getScaleY, &R::getScaleY),
        KR_FUNC(getScaleX, &R::getScaleX), KR_FUNC(getHeight, &R::getHeight), KR_FUNC(getPath, &R::getPath),
        KR_FUNC(setRotation, &R::setRotation), KR_FUNC(setPath, &R::setPath),
        KR_FUNC(getRegionWidth, &R::getRegionWidth), KR_FUNC(setScaleY, &R::setScaleY),
        KR_FUNC(setScaleX, &R::setScaleX), KR_FUNC(setRegionOriginalWidth, &R::setRegionOriginalWidth),
        KR_FUNC(getColor, &se::binding::interiorOf<&R::getColor>),
        KR_FUNC(copy, &copyOf), KR_FUNC(setX, &R::setX), KR_FUNC(setY, &R::setY),
        KR_FUNC(setHeight, &R::setHeight), KR_FUNC(getX, &R::getX), KR_FUNC(getOffset, &R::getOffset),
        KR_FUNC(setRegionHeight, &R::setRegionHeight), KR_FUNC(updateOffset, &R::updateOffset),
        KR_FUNC(getRegionOriginalHeight, &R::getRegionOriginalHeight),
        KR_FUNC(getRegionOffsetY, &R::getRegionOffsetY), KR_FUNC(getRegionOffsetX, &R::getRegionOffsetX));
}

// As with regions, the setters only store values: after changing the region's U and V bounds or
// its rotation, a script has to call updateUVs to recompute the texture coordinates. setParentMesh
// takes over the parent's geometry in the runtime, so updateUVs belongs after it as well.
// newLinkedMesh and copy go through the recording functions above.
bool js_register_korrin_spine_MeshAttachment(se::Object* ns)
{
    using M = spine::MeshAttachment;
    return registerKitClass<M, spine::VertexAttachment>(
        KR_KIT_BELOW(MeshAttachment, VertexAttachment),
        KR_FUNC(getRegionU, &M::getRegionU), KR_FUNC(getRegionV, &M::getRegionV),
        KR_FUNC(getRegionU2, &M::getRegionU2), KR_FUNC(getRegionV2, &M::getRegionV2),
        KR_FUNC(getRegionOffsetX, &M::getRegionOffsetX), KR_FUNC(getRegionOffsetY, &M::getRegionOffsetY),
        KR_FUNC(getRegionWidth, &M::getRegionWidth), KR_FUNC(getRegionHeight, &M::getRegionHeight),
        KR_FUNC(getRegionOriginalWidth, &M::getRegionOriginalWidth),
        KR_FUNC(getRegionOriginalHeight, &M::getRegionOriginalHeight),
        KR_FUNC(getWidth, &M::getWidth), KR_FUNC(getHeight, &M::getHeight),
        KR_FUNC(setRegionU, &M::setRegionU), KR_FUNC(setRegionV, &M::setRegionV),
        KR_FUNC(setRegionU2, &M::setRegionU2), KR_FUNC(setRegionV2, &M::setRegionV2),
        KR_FUNC(setRegionOffsetX, &M::setRegionOffsetX), KR_FUNC(setRegionOffsetY, &M::setRegionOffsetY),
        KR_FUNC(setRegionWidth, &M::setRegionWidth), KR_FUNC(setRegionHeight, &M::setRegionHeight),
        KR_FUNC(setRegionOriginalWidth, &M::setRegionOriginalWidth),
        KR_FUNC(setRegionOriginalHeight, &M::setRegionOriginalHeight),
        KR_FUNC(setWidth, &M::setWidth), KR_FUNC(setHeight, &M::setHeight),
        KR_FUNC(getHullLength, &M::getHullLength), KR_FUNC(getRegionDegrees, &M::getRegionDegrees),
        KR_FUNC(setHullLength, &M::setHullLength), KR_FUNC(setRegionDegrees, &M::setRegionDegrees),
        KR_FUNC(getRegionRotate, &M::getRegionRotate), KR_FUNC(setRegionRotate, &M::setRegionRotate),
        KR_FUNC(getUVs, &M::getUVs), KR_FUNC(getRegionUVs, &M::getRegionUVs),
        KR_FUNC(getTriangles, &M::getTriangles), KR_FUNC(getEdges, &M::getEdges),
        KR_FUNC(getPath, &M::getPath), KR_FUNC(setPath, &M::setPath),
        KR_FUNC(getColor, &se::binding::interiorOf<&M::getColor>),
        KR_FUNC(getParentMesh, &M::getParentMesh), KR_FUNC(setParentMesh, &M::setParentMesh),
        KR_FUNC(newLinkedMesh, &newLinkedMesh), KR_FUNC(copy, &copyOf),
        KR_FUNC(updateUVs, &M::updateUVs));
}

// ---- Constraints ----

bool js_register_korrin_spine_ConstraintData(se::Object* ns)
{
    using D = spine::ConstraintData;
    // The order is of the runtime's size type, hence the size32 and setSize32 adapters. The three
    // constraint data classes below inherit these rows and do not repeat them.
    return registerKitClass<D>(KR_KIT(ConstraintData), KR_FUNC(getName, &D::getName),
                               KR_FUNC(getOrder, &size32<&D::getOrder>), KR_FUNC(setOrder, &setSize32<&D::setOrder>),
                               KR_FUNC(isSkinRequired, &D::isSkinRequired),
                               KR_FUNC(setSkinRequired, &D::setSkinRequired));
}

// Holds the setup values, from which the runtime resets a skeleton's constraint when it goes back
// to the setup pose. The uniform flag has rows only here, not on IkConstraint.
bool js_register_korrin_spine_IkConstraintData(se::Object* ns)
{
    using D = spine::IkConstraintData;
    return registerKitClass<D, spine::ConstraintData>(
        KR_KIT_BELOW(IkConstraintData, ConstraintData),
        KR_FUNC(getBones, &D::getBones), KR_FUNC(getTarget, &D::getTarget), KR_FUNC(setTarget, &D::setTarget),
        KR_FUNC(getBendDirection, &D::getBendDirection), KR_FUNC(setBendDirection, &D::setBendDirection),
        KR_FUNC(getCompress, &D::getCompress), KR_FUNC(getStretch, &D::getStretch),
        KR_FUNC(getUniform, &D::getUniform), KR_FUNC(setCompress, &D::setCompress),
        KR_FUNC(setStretch, &D::setStretch), KR_FUNC(setUniform, &D::setUniform),
        KR_FUNC(getMix, &D::getMix), KR_FUNC(getSoftness, &D::getSoftness),
        KR_FUNC(setMix, &D::setMix), KR_FUNC(setSoftness, &D::setSoftness));
}

// A root class: the constraint of one skeleton does not derive from its data, but reaches it
// through getData. Values set here affect that skeleton alone. getOrder is bound directly, without
// the size32 adapter that the data class uses.
bool js_register_korrin_spine_IkConstraint(se::Object* ns)
{
    using C = spine::IkConstraint;
    return registerKitClass<C>(
        KR_KIT(IkConstraint),
        KR_FUNC(update, &C::update), KR_FUNC(getData, &C::getData), KR_FUNC(getBones, &C::getBones),
        KR_FUNC(getTarget, &C::getTarget), KR_FUNC(setTarget, &C::setTarget),
        KR_FUNC(getBendDirection, &C::getBendDirection), KR_FUNC(setBendDirection, &C::setBendDirection),
        KR_FUNC(getCompress, &C::getCompress), KR_FUNC(getStretch, &C::getStretch),
        KR_FUNC(setCompress, &C::setCompress), KR_FUNC(setStretch, &C::setStretch),
        KR_FUNC(getMix, &C::getMix), KR_FUNC(getSoftness, &C::getSoftness),
        KR_FUNC(setMix, &C::setMix), KR_FUNC(setSoftness, &C::setSoftness),
        KR_FUNC(getOrder, &C::getOrder), KR_FUNC(isActive, &C::isActive), KR_FUNC(setActive, &C::setActive));
}

// The offset rotation and the position, spacing and rotate modes are reachable only through the
// data; PathConstraint has rows just for the position, the spacing and the two mixes.
bool js_register_korrin_spine_PathConstraintData(se::Object* ns)
{
    using D = spine::PathConstraintData;
    return registerKitClass<D, spine::ConstraintData>(
        KR_KIT_BELOW(PathConstraintData, ConstraintData),
        KR_FUNC(getBones, &D::getBones), KR_FUNC(getTarget, &D::getTarget), KR_FUNC(setTarget, &D::setTarget),
        KR_FUNC(getPositionMode, &D::getPositionMode), KR_FUNC(getSpacingMode, &D::getSpacingMode),
        KR_FUNC(getRotateMode, &D::getRotateMode), KR_FUNC(setPositionMode, &D::setPositionMode),
        KR_FUNC(setSpacingMode, &D::setSpacingMode), KR_FUNC(setRotateMode, &D::setRotateMode),
        KR_FUNC(getOffsetRotation, &D::getOffsetRotation), KR_FUNC(getPosition, &D::getPosition),
        KR_FUNC(getSpacing, &D::getSpacing), KR_FUNC(getRotateMix, &D::getRotateMix),
        KR_FUNC(getTranslateMix, &D::getTranslateMix),
        KR_FUNC(setOffsetRotation, &D::setOffsetRotation), KR_FUNC(setPosition, &D::setPosition),
        KR_FUNC(setSpacing, &D::setSpacing), KR_FUNC(setRotateMix, &D::setRotateMix),
        KR_FUNC(setTranslateMix, &D::setTranslateMix));
}

bool js_register_korrin_spine_PathConstraint(se::Object* ns)
{
    using C = spine::PathConstraint;
    // The cast pins the row to the apply() that takes no arguments, so the member pointer has one
    // definite type and cannot become ambiguous if overloads exist.
    return registerKitClass<C>(
        KR_KIT(PathConstraint),
        KR_FUNC(apply, static_cast<void (C::*)()>(&C::apply)), KR_FUNC(update, &C::update),
        KR_FUNC(getData, &C::getData), KR_FUNC(getBones, &C::getBones), KR_FUNC(getTarget, &C::getTarget),
        KR_FUNC(setTarget, &C::setTarget), KR_FUNC(getPosition, &C::getPosition),
        KR_FUNC(getSpacing, &C::getSpacing), KR_FUNC(getRotateMix, &C::getRotateMix),
        KR_FUNC(getTranslateMix, &C::getTranslateMix), KR_FUNC(setPosition, &C::setPosition),
        KR_FUNC(setSpacing, &C::setSpacing), KR_FUNC(setRotateMix, &C::setRotateMix),
        KR_FUNC(setTranslateMix, &C::setTranslateMix), KR_FUNC(getOrder, &C::getOrder),
        KR_FUNC(isActive, &C::isActive), KR_FUNC(setActive, &C::setActive));
}

// All rows added at this level are getters. What scripts can still change on the object are the
// order and the skin-required flag, through the setters inherited from ConstraintData.
bool js_register_korrin_spine_TransformConstraintData(se::Object* ns)
{
    using D = spine::TransformConstraintData;
    return registerKitClass<D, spine::ConstraintData>(
        KR_KIT_BELOW(TransformConstraintData, ConstraintData),
        KR_FUNC(getOffsetRotation, &D::getOffsetRotation), KR_FUNC(getRotateMix, &D::getRotateMix),
        KR_FUNC(isLocal, &D::isLocal), KR_FUNC(getBones, &D::getBones), KR_FUNC(isRelative, &D::isRelative),
        KR_FUNC(getTranslateMix, &D::getTranslateMix), KR_FUNC(getTarget, &D::getTarget),
        KR_FUNC(getOffsetScaleX, &D::getOffsetScaleX), KR_FUNC(getOffsetScaleY, &D::getOffsetScaleY),
        KR_FUNC(getOffsetShearY, &D::getOffsetShearY), KR_FUNC(getOffsetY, &D::getOffsetY),
        KR_FUNC(getOffsetX, &D::getOffsetX), KR_FUNC(getShearMix, &D::getShearMix),
        KR_FUNC(getScaleMix, &D::getScaleMix));
}

// The four mixes can be changed here for one skeleton, while the offsets and the local and
// relative flags are read through getData.
bool js_register_korrin_spine_TransformConstraint(se::Object* ns)
{
    using C = spine::TransformConstraint;
    return registerKitClass<C>(
        KR_KIT(TransformConstraint),
        KR_FUNC(setActive, &C::setActive), KR_FUNC(getScaleMix, &C::getScaleMix),
        KR_FUNC(setRotateMix, &C::setRotateMix), KR_FUNC(getRotateMix, &C::getRotateMix),
        KR_FUNC(getBones, &C::getBones), KR_FUNC(setTarget, &C::setTarget),
        KR_FUNC(getTranslateMix, &C::getTranslateMix), KR_FUNC(setShearMix, &C::setShearMix),
        KR_FUNC(update, &C::update), KR_FUNC(getTarget, &C::getTarget), KR_FUNC(setScaleMix, &C::setScaleMix),
        KR_FUNC(getOrder, &C::getOrder), KR_FUNC(getShearMix, &C::getShearMix),
        KR_FUNC(apply, static_cast<void (C::*)()>(&C::apply)), KR_FUNC(getData, &C::getData),
        KR_FUNC(isActive, &C::isActive), KR_FUNC(setTranslateMix, &C::setTranslateMix));
}

// ---- Vertex effects ----

bool js_register_korrin_spine_VertexEffect(se::Object* ns)
{
    // Registers the class without rows of its own. Its prototype still matters, since effect
    // classes derived from it can be registered below it.
    return registerKitClass<spine::VertexEffect>(KR_KIT(VertexEffect));
}

// ---- Timelines ----
// Frame and curve indexes past the timeline's arrays change nothing (the runtime checks them);
// curve getters answer the linear curve there.

namespace {
using spine::CurveTimeline;
// Maps the linear progress between two frames to the eased one. On a linear curve 0.25 stays 0.25;
// on a stepped curve the result is 0, so the earlier frame's value holds until the next frame.
float curvePercent(CurveTimeline* t, Size32 curve, float percent) { return t->getCurvePercent(curve, percent); }
float curveType(CurveTimeline* t, Size32 curve) { return t->getCurveType(curve); }
void setLinear(CurveTimeline* t, Size32 curve) { t->setLinear(curve); }
void setStepped(CurveTimeline* t, Size32 curve) { t->setStepped(curve); }
// The four numbers are the two control points of a Bezier curve from (0, 0) to (1, 1), in the
// order x, y, x, y. For example, 0.25, 0, 0.75, 1 starts and ends slowly.
void setCurve(CurveTimeline* t, Size32 curve, float cx1, float cy1, float cx2, float cy2)
{
    t->setCurve(curve, cx1, cy1, cx2, cy2);
}
// The mixes come in the order rotate, translate, scale, shear. They are all floats, so a swapped
// pair would compile and animate the wrong property; keep the order the same as in the runtime's
// setFrame.
void setTransformFrame(spine::TransformConstraintTimeline* t, Size32 frame, float time, float rotateMix,
                       float translateMix, float scaleMix, float shearMix)
{
    t->setFrame(frame, time, rotateMix, translateMix, scaleMix, shearMix);
}
// The frame takes the event's time; the timeline keeps a copy of an event another frame holds.
void setEventFrame(spine::EventTimeline* t, Size32 frame, NonNull<spine::Event> event) { t->setFrame(frame, event); }
}  // namespace

// One row shared by the timeline registrations below. It names the base class's virtual function,
// so a call on a derived timeline reaches that timeline's own override.
#define KR_PROPERTY_ID KR_FUNC(getPropertyId, &spine::Timeline::getPropertyId)

// The root of the timeline tree, so it must be registered before the classes below.
bool js_register_korrin_spine_Timeline(se::Object* ns)
{
    return registerKitClass<spine::Timeline>(KR_KIT(Timeline), KR_PROPERTY_ID);
}

// The indexed functions go through the adapters above, so an index arrives as a Size32. Timelines
// registered below this class inherit the curve functions and getFrameCount; those directly below
// Timeline bring their own getFrameCount.
bool js_register_korrin_spine_CurveTimeline(se::Object* ns)
{
    return registerKitClass<CurveTimeline, spine::Timeline>(
        KR_KIT_BELOW(CurveTimeline, Timeline), KR_FUNC(getCurvePercent, &curvePercent),
        KR_FUNC(getCurveType, &curveType), KR_FUNC(getFrameCount, &size32<&CurveTimeline::getFrameCount>),
        KR_PROPERTY_ID, KR_FUNC(setCurve, &setCurve), KR_FUNC(setLinear, &setLinear),
        KR_FUNC(setStepped, &setStepped));
}

bool js_register_korrin_spine_IkConstraintTimeline(se::Object* ns)
{
    using T = spine::IkConstraintTimeline;
    return registerKitClass<T, CurveTimeline>(KR_KIT_BELOW(IkConstraintTimeline, CurveTimeline), KR_PROPERTY_ID,
                                              KR_FUNC(setFrame, &T::setFrame));
}

// Its setFrame also serves the shear and scale timelines, which are registered below it and
// inherit the row.
bool js_register_korrin_spine_TranslateTimeline(se::Object* ns)
{
    using T = spine::TranslateTimeline;
    return registerKitClass<T, CurveTimeline>(KR_KIT_BELOW(TranslateTimeline, CurveTimeline), KR_PROPERTY_ID,
                                              KR_FUNC(setFrame, &T::setFrame));
}

// Adds no setFrame, because frames are written through the one inherited from TranslateTimeline,
// here with shear values for x and y.
bool js_register_korrin_spine_ShearTimeline(se::Object* ns)
{
    return registerKitClass<spine::ShearTimeline, spine::TranslateTimeline>(
        KR_KIT_BELOW(ShearTimeline, TranslateTimeline), KR_PROPERTY_ID);
}

// Uses TranslateTimeline's setFrame as well. The x and y are factors on the setup scale, so 1
// leaves the bone's scale as it was.
bool js_register_korrin_spine_ScaleTimeline(se::Object* ns)
{
    return registerKitClass<spine::ScaleTimeline, spine::TranslateTimeline>(
        KR_KIT_BELOW(ScaleTimeline, TranslateTimeline), KR_PROPERTY_ID);
}

// Placed below Timeline and not CurveTimeline, since an attachment switches at its frame and has
// nothing to interpolate. Frame count and slot index are size values and pass through the 32-bit
// adapters.
bool js_register_korrin_spine_AttachmentTimeline(se::Object* ns)
{
    using T = spine::AttachmentTimeline;
    return registerKitClass<T, spine::Timeline>(
        KR_KIT_BELOW(AttachmentTimeline, Timeline), KR_FUNC(getAttachmentNames, &T::getAttachmentNames),
        KR_FUNC(getFrameCount, &size32<&T::getFrameCount>), KR_FUNC(getFrames, &T::getFrames), KR_PROPERTY_ID,
        KR_FUNC(getSlotIndex, &size32<&T::getSlotIndex>), KR_FUNC(setFrame, &T::setFrame),
        KR_FUNC(setSlotIndex, &setSize32<&T::setSlotIndex>));
}

bool js_register_korrin_spine_PathConstraintMixTimeline(se::Object* ns)
{
    return registerKitClass<spine::PathConstraintMixTimeline, CurveTimeline>(
        KR_KIT_BELOW(PathConstraintMixTimeline, CurveTimeline), KR_PROPERTY_ID);
}

// Must be registered before the spacing timeline, which takes this prototype as its parent and
// inherits setFrame from it.
bool js_register_korrin_spine_PathConstraintPositionTimeline(se::Object* ns)
{
    using T = spine::PathConstraintPositionTimeline;
    return registerKitClass<T, CurveTimeline>(KR_KIT_BELOW(PathConstraintPositionTimeline, CurveTimeline),
                                              KR_PROPERTY_ID, KR_FUNC(setFrame, &T::setFrame));
}

bool js_register_korrin_spine_PathConstraintSpacingTimeline(se::Object* ns)
{
    return registerKitClass<spine::PathConstraintSpacingTimeline, spine::PathConstraintPositionTimeline>(
        KR_KIT_BELOW(PathConstraintSpacingTimeline, PathConstraintPositionTimeline), KR_PROPERTY_ID);
}

// The attachment matters for playback: the runtime applies the deformation only while the slot
// shows this attachment or one that deforms along with it.
bool js_register_korrin_spine_DeformTimeline(se::Object* ns)
{
    using T = spine::DeformTimeline;
    return registerKitClass<T, CurveTimeline>(
        KR_KIT_BELOW(DeformTimeline, CurveTimeline), KR_FUNC(getAttachment, &T::getAttachment),
        KR_FUNC(getFrames, &T::getFrames), KR_PROPERTY_ID, KR_FUNC(getSlotIndex, &T::getSlotIndex),
        KR_FUNC(setAttachment, &T::setAttachment), KR_FUNC(setSlotIndex, &T::setSlotIndex));
}

bool js_register_korrin_spine_ColorTimeline(se::Object* ns)
{
    using T = spine::ColorTimeline;
    return registerKitClass<T, CurveTimeline>(KR_KIT_BELOW(ColorTimeline, CurveTimeline),
                                              KR_FUNC(getFrames, &T::getFrames), KR_PROPERTY_ID,
                                              KR_FUNC(getSlotIndex, &T::getSlotIndex), KR_FUNC(setFrame, &T::setFrame),
                                              KR_FUNC(setSlotIndex, &T::setSlotIndex));
}

// setFrame is bound to setTransformFrame, so the frame index is converted as a Size32 before the
// runtime sees it.
bool js_register_korrin_spine_TransformConstraintTimeline(se::Object* ns)
{
    return registerKitClass<spine::TransformConstraintTimeline, CurveTimeline>(
        KR_KIT_BELOW(TransformConstraintTimeline, CurveTimeline), KR_PROPERTY_ID,
        KR_FUNC(setFrame, &setTransformFrame));
}

// Events fire at their frame and are not blended, so this too sits directly below Timeline.
// setFrame goes through setEventFrame, which refuses a null event.
bool js_register_korrin_spine_EventTimeline(se::Object* ns)
{
    using T = spine::EventTimeline;
    return registerKitClass<T, spine::Timeline>(KR_KIT_BELOW(EventTimeline, Timeline),
                                                KR_FUNC(getEvents, &T::getEvents),
                                                KR_FUNC(getFrameCount, &size32<&T::getFrameCount>),
                                                KR_FUNC(getFrames, &T::getFrames), KR_PROPERTY_ID,
                                                KR_FUNC(setFrame, &setEventFrame));
}

bool js_register_korrin_spine_TwoColorTimeline(se::Object* ns)
{
    using T = spine::TwoColorTimeline;
    return registerKitClass<T, CurveTimeline>(KR_KIT_BELOW(TwoColorTimeline, CurveTimeline),
                                              KR_FUNC(setSlotIndex, &T::setSlotIndex), KR_PROPERTY_ID,
                                              KR_FUNC(setFrame, &T::setFrame),
                                              KR_FUNC(getSlotIndex, &T::getSlotIndex));
}

// Offers getters only, so through these rows scripts can inspect the draw order frames but not
// replace them.
bool js_register_korrin_spine_DrawOrderTimeline(se::Object* ns)
{
    using T = spine::DrawOrderTimeline;
    return registerKitClass<T, spine::Timeline>(KR_KIT_BELOW(DrawOrderTimeline, Timeline),
                                                KR_FUNC(getFrameCount, &size32<&T::getFrameCount>),
                                                KR_FUNC(getFrames, &T::getFrames), KR_PROPERTY_ID);
}

// Frame angles are in degrees, and the runtime turns the shorter way between two frames: from 170
// to -170 the bone moves by 20 degrees, not 340.
bool js_register_korrin_spine_RotateTimeline(se::Object* ns)
{
    using T = spine::RotateTimeline;
    return registerKitClass<T, CurveTimeline>(KR_KIT_BELOW(RotateTimeline, CurveTimeline),
                                              KR_FUNC(getBoneIndex, &T::getBoneIndex),
                                              KR_FUNC(getFrames, &T::getFrames), KR_PROPERTY_ID,
                                              KR_FUNC(setBoneIndex, &T::setBoneIndex),
                                              KR_FUNC(setFrame, &T::setFrame));
}
