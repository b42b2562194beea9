// The Spine runtime's state, skeleton, skin, data, event, colour and bounds classes for the
// scripts: one table each, registered by js_register_module_spine_auto in its fixed order (the
// conventions are those of jsb_korrin_spine_auto.h).
//
// Design decisions:
// - Size parameters (track numbers, a skin's slot indexes) take numbers only; a boolean is
//   refused. The runtime answers an index past its lists as absent, so only calls that grow a
//   list bound the index: a skin grows its table to the slot index it is given, and refuses
//   indexes from kSkinSlotLimit on.
// - A call the runtime would make through a null skin or attachment (Skin.setAttachment,
//   addSkin, copySkin) refuses it ("Error processing arguments").
// - Overloads by object and by name (setAnimation, addAnimation, setMix, setSkin, getAttachment)
//   and by count (containsPoint, intersectsSegment) try their forms without reporting the forms
//   that do not take the arguments: a name is the common case, and a call no form takes ends in
//   the one count message.
// - Colours are live views of their owners' members (Interior, jsb_korrin_spine_auto.h).
//
// Threading: script engine thread (the main thread) only.
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_pose_auto.h"

#include "korrin/editor-support/spine-runtime/spine.h"

using korrin::spinebindings::Size32;
using se::NonNull;
using se::binding::interiorOf;

namespace {

// Goes into every ClassInfo built below, next to the class name, to give the module part of the
// report names. The js_korrin_spine_ globals are spelled out by the macro further down, so
// changing this text would not rename them.
constexpr const char* kModule = "korrin_spine";

// A size parameter read as the scripts give it (Size32: a number only; a negative one wraps to a
// size the runtime's lookups answer as absent).
template <class T>
using NumberOnly = std::conditional_t<std::is_same_v<std::remove_cv_t<std::remove_reference_t<T>>, size_t>, Size32, T>;

// A runtime member whose size parameters are read as NumberOnly: &SizesAsNumbers<&C::m>::call.
template <auto F>
struct SizesAsNumbers;
// Takes a member pointer apart into class, result and parameters. It matches members that are not
// const; for a const one only the undefined primary template is left and the build stops. An
// overloaded member must be narrowed by a static_cast first, because an auto template parameter
// cannot pick from an overload set.
template <class C, class R, class... A, R (C::*F)(A...)>
struct SizesAsNumbers<F> {
    // The receiver comes first, so the member looks like a free function such as clampColor. Only
    // parameters spelled size_t change type; texts, pointers, flags and floats pass as they were
    // declared. Each Size32 turns back into size_t through its conversion operator at the inner
    // call. With getCurrent, a script's 2.7 is read as 2 and the member receives 2, while true is
    // refused before this function runs.
    static R call(C* self, NumberOnly<A>... args) { return (self->*F)(args...); }
};

// A slot index that a skin's table grows to: a number below kSkinSlotLimit.
constexpr size_t kSkinSlotLimit = 65536;
// A type of its own, so that a parameter declared with it selects the converter below and thereby
// the limit. A plain Size32 parameter would accept any 32-bit number. Only setSkinAttachment
// declares one.
struct SkinSlotIndex {
    size_t value = 0;
    // Lets the checked index go straight into the calls that take size_t, with no unpacking at the
    // call site.
    operator size_t() const { return value; }
};

}  // namespace

// Has to stand before the registration of Skin, whose setAttachment entry makes the compiler look
// for this converter; a specialization must be declared before its first use. There is no toValue,
// because the type only occurs as an argument.
template <>
struct se::Converter<SkinSlotIndex> {
    // Accepts the numbers that end up in 0 to 65535. 65535 passes and 65536 is refused; 12.9 is
    // cut to 12 and passes. A value that is not a number has already been reported by the Size32
    // converter, while a number that is too large is refused here without a report of its own.
    static bool fromValue(const se::Value& v, SkinSlotIndex* out)
    {
        // Reading through Size32 first means the limit also catches small negative numbers: -1
        // becomes 4294967295, which is far above kSkinSlotLimit, so no separate test for a sign is
        // needed.
        Size32 index;
        // The comparison runs only after a successful conversion, so a refused value is never
        // judged by the 0 that the Size32 converter leaves behind.
        const bool ok = se::Converter<Size32>::fromValue(v, &index) && index.value < kSkinSlotLimit;
        // A refused index leaves 0 in the output, never the oversized number, so nothing later can
        // pick up a value past the limit.
        out->value = ok ? index.value : 0;
        return ok;
    }
};

// Takes the namespace object from a variable called ns at the place of use, so every registration
// function has to keep that parameter name. The one Class token yields both the class name and the
// two globals to fill, which keeps them in step; it must match an entry of KR_SPINE_CLASSES, where
// those globals are declared.
#define KR_SPINE_KIT_INFO(Class)                                                                              \
    se::binding::ClassInfo { kModule, #Class, ns, nullptr, &js_korrin_spine_##Class##_proto, &js_korrin_spine_##Class##_class }

// ---- Bounds ----

bool js_register_korrin_spine_Polygon(se::Object* ns)
{
    // No members are listed, yet the class is needed: SkeletonBounds hands polygons out through
    // getPolygon and takes them back in containsPoint and intersectsSegment, and object arguments
    // are checked against their registered class. As in the other registrations here, a null
    // result from registerClass is turned into false.
    return se::binding::registerClass<spine::Polygon>(KR_SPINE_KIT_INFO(Polygon)) != nullptr;
}

// Publishes the hit tests on a skeleton's bounding boxes. The kind of result depends on the form
// called: the forms that start with a polygon answer a boolean for that polygon, the others answer
// the bounding box attachment.
bool js_register_korrin_spine_SkeletonBounds(se::Object* ns)
{
    using B = spine::SkeletonBounds;
    using spine::BoundingBoxAttachment;
    using spine::Polygon;
    // Within each overloaded name the forms differ in their argument count, 2 against 3 for
    // containsPoint and 5 against 4 for intersectsSegment, so at most one form fits a call and
    // their order has no effect. That does not hold for the overloads by object and by name
    // further down.
    return se::binding::registerClass<B>(
               KR_SPINE_KIT_INFO(SkeletonBounds),
               KR_FUNC(aabbcontainsPoint, &B::aabbcontainsPoint),
               KR_FUNC(aabbintersectsSegment, &B::aabbintersectsSegment),
               KR_FUNC(getWidth, &B::getWidth),
               KR_FUNC(getHeight, &B::getHeight),
               KR_FUNC(getPolygon, &B::getPolygon),
               KR_FUNC_QUIET_OVERLOADS(containsPoint, static_cast<BoundingBoxAttachment* (B::*)(float, float)>(&B::containsPoint),
                                 static_cast<bool (B::*)(Polygon*, float, float)>(&B::containsPoint)),
               KR_FUNC_QUIET_OVERLOADS(intersectsSegment,
                                 static_cast<bool (B::*)(Polygon*, float, float, float, float)>(&B::intersectsSegment),
                                 static_cast<BoundingBoxAttachment* (B::*)(float, float, float, float)>(&B::intersectsSegment)))
           != nullptr;
}

// ---- Animation state ----

bool js_register_korrin_spine_Animation(se::Object* ns)
{
    using A = spine::Animation;
    // getTimelines builds a new array on each call, so adding to or removing from that array in a
    // script leaves the animation as it was. The elements are the shared wrappers, so a change
    // made through one of them does reach the runtime's timeline.
    return se::binding::registerClass<A>(KR_SPINE_KIT_INFO(Animation),
                                         KR_FUNC(getTimelines, &A::getTimelines),
                                         KR_FUNC(hasTimeline, &A::hasTimeline),
                                         KR_FUNC(getName, &A::getName),
                                         KR_FUNC(getDuration, &A::getDuration),
                                         KR_FUNC(setDuration, &A::setDuration))
           != nullptr;
}

// Mix times can be set by animation object or by animation name; both forms share one script name
// and are tried in the order listed.
bool js_register_korrin_spine_AnimationStateData(se::Object* ns)
{
    using D = spine::AnimationStateData;
    using spine::Animation;
    // The object form of setMix must stay first. The text converter accepts any value by taking
    // its text form, so with the name form in front an Animation object would be read as a text
    // and the object form never reached. A call that mixes an object with a name fails the object
    // form and falls to the name form, where the object is read as its text.
    return se::binding::registerClass<D>(
               KR_SPINE_KIT_INFO(AnimationStateData),
               KR_FUNC(getMix, &D::getMix),
               KR_FUNC(getDefaultMix, &D::getDefaultMix),
               KR_FUNC_QUIET_OVERLOADS(setMix, static_cast<void (D::*)(Animation*, Animation*, float)>(&D::setMix),
                                 static_cast<void (D::*)(const spine::String&, const spine::String&, float)>(&D::setMix)),
               KR_FUNC(setDefaultMix, &D::setDefaultMix),
               KR_FUNC(getSkeletonData, &D::getSkeletonData))
           != nullptr;
}

// The aliases name the exact signature of each overload. The casts below need them, because
// setAnimation and addAnimation are overloaded and cannot be given to SizesAsNumbers by name
// alone.
bool js_register_korrin_spine_AnimationState(se::Object* ns)
{
    using S = spine::AnimationState;
    using spine::Animation;
    using spine::String;
    using spine::TrackEntry;
    using SetByObject = TrackEntry* (S::*)(size_t, Animation*, bool);
    using SetByName = TrackEntry* (S::*)(size_t, const String&, bool);
    using AddByObject = TrackEntry* (S::*)(size_t, Animation*, bool, float);
    using AddByName = TrackEntry* (S::*)(size_t, const String&, bool, float);
    // In both overloaded names the object form comes before the name form, for the same reason as
    // in setMix. For setAnimation(0, "walk", true) the object form refuses the text "walk", then
    // the name form reads 0, "walk" and true and makes the call. With true as the track number
    // both forms refuse, since each reads that parameter as Size32. Members with a track number go
    // through SizesAsNumbers; the rest, such as update and setTimeScale, are bound directly.
    return se::binding::registerClass<S>(
               KR_SPINE_KIT_INFO(AnimationState),
               KR_FUNC(getData, &S::getData),
               KR_FUNC_QUIET_OVERLOADS(addAnimation, &SizesAsNumbers<static_cast<AddByObject>(&S::addAnimation)>::call,
                                 &SizesAsNumbers<static_cast<AddByName>(&S::addAnimation)>::call),
               KR_FUNC(setEmptyAnimations, &S::setEmptyAnimations),
               KR_FUNC(getCurrent, &SizesAsNumbers<&S::getCurrent>::call),
               KR_FUNC(enableQueue, &S::enableQueue),
               KR_FUNC(clearTracks, &S::clearTracks),
               KR_FUNC(update, &S::update),
               KR_FUNC(disableQueue, &S::disableQueue),
               KR_FUNC(setEmptyAnimation, &SizesAsNumbers<&S::setEmptyAnimation>::call),
               KR_FUNC(setTimeScale, &S::setTimeScale),
               KR_FUNC(getTracks, &S::getTracks),
               KR_FUNC(clearTrack, &SizesAsNumbers<&S::clearTrack>::call),
               KR_FUNC_QUIET_OVERLOADS(setAnimation, &SizesAsNumbers<static_cast<SetByObject>(&S::setAnimation)>::call,
                                 &SizesAsNumbers<static_cast<SetByName>(&S::setAnimation)>::call),
               KR_FUNC(addEmptyAnimation, &SizesAsNumbers<&S::addEmptyAnimation>::call),
               KR_FUNC(getTimeScale, &S::getTimeScale))
           != nullptr;
}

// Entries are what setAnimation, addAnimation and getCurrent of the animation state hand out, and
// they link to each other through getNext, getMixingFrom and getMixingTo.
bool js_register_korrin_spine_TrackEntry(se::Object* ns)
{
    using T = spine::TrackEntry;
    // An entry reached by two routes is the same script object, because runtime objects have one
    // wrapper. A script may therefore compare the result of getCurrent with an entry it kept from
    // setAnimation by identity.
    return se::binding::registerClass<T>(KR_SPINE_KIT_INFO(TrackEntry),
                                         KR_FUNC(getNext, &T::getNext),
                                         KR_FUNC(getAttachmentThreshold, &T::getAttachmentThreshold),
                                         KR_FUNC(setTimeScale, &T::setTimeScale),
                                         KR_FUNC(getMixDuration, &T::getMixDuration),
                                         KR_FUNC(setAnimationEnd, &T::setAnimationEnd),
                                         KR_FUNC(setEventThreshold, &T::setEventThreshold),
                                         KR_FUNC(getMixingTo, &T::getMixingTo),
                                         KR_FUNC(setTrackEnd, &T::setTrackEnd),
                                         KR_FUNC(getMixBlend, &T::getMixBlend),
                                         KR_FUNC(getTrackEnd, &T::getTrackEnd),
                                         KR_FUNC(setDelay, &T::setDelay),
                                         KR_FUNC(getAnimationEnd, &T::getAnimationEnd),
                                         KR_FUNC(setAttachmentThreshold, &T::setAttachmentThreshold),
                                         KR_FUNC(setMixTime, &T::setMixTime),
                                         KR_FUNC(isComplete, &T::isComplete),
                                         KR_FUNC(getMixingFrom, &T::getMixingFrom),
                                         KR_FUNC(setAlpha, &T::setAlpha),
                                         KR_FUNC(getDrawOrderThreshold, &T::getDrawOrderThreshold),
                                         KR_FUNC(getMixTime, &T::getMixTime),
                                         KR_FUNC(setTrackTime, &T::setTrackTime),
                                         KR_FUNC(setMixDuration, &T::setMixDuration),
                                         KR_FUNC(resetRotationDirections, &T::resetRotationDirections),
                                         KR_FUNC(setHoldPrevious, &T::setHoldPrevious),
                                         KR_FUNC(getLoop, &T::getLoop),
                                         KR_FUNC(getTrackTime, &T::getTrackTime),
                                         KR_FUNC(getAnimationStart, &T::getAnimationStart),
                                         KR_FUNC(getAnimationLast, &T::getAnimationLast),
                                         KR_FUNC(setAnimationStart, &T::setAnimationStart),
                                         KR_FUNC(setLoop, &T::setLoop),
                                         KR_FUNC(getTrackIndex, &T::getTrackIndex),
                                         KR_FUNC(getTimeScale, &T::getTimeScale),
                                         KR_FUNC(getDelay, &T::getDelay),
                                         KR_FUNC(getAnimation, &T::getAnimation),
                                         KR_FUNC(getHoldPrevious, &T::getHoldPrevious),
                                         KR_FUNC(getAnimationTime, &T::getAnimationTime),
                                         KR_FUNC(getEventThreshold, &T::getEventThreshold),
                                         KR_FUNC(setDrawOrderThreshold, &T::setDrawOrderThreshold),
                                         KR_FUNC(setAnimationLast, &T::setAnimationLast),
                                         KR_FUNC(getAlpha, &T::getAlpha),
                                         KR_FUNC(setMixBlend, &T::setMixBlend))
           != nullptr;
}

// ---- Skeleton data ----

bool js_register_korrin_spine_SkeletonData(se::Object* ns)
{
    using D = spine::SkeletonData;
    // The list getters answer fresh arrays of shared wrappers, so the lists themselves cannot be
    // edited from a script. The index lookups answer -1 for an unknown name. Passed on to a skin's
    // getAttachment, that -1 is read as 4294967295, which lies past the skin's table and finds
    // nothing. Text setters store the text form of what they get: setName(null) stores "null",
    // whereas a name never assigned reads back as null.
    return se::binding::registerClass<D>(KR_SPINE_KIT_INFO(SkeletonData),
                                         KR_FUNC(findEvent, &D::findEvent),
                                         KR_FUNC(findAnimation, &D::findAnimation),
                                         KR_FUNC(getX, &D::getX),
                                         KR_FUNC(findTransformConstraint, &D::findTransformConstraint),
                                         KR_FUNC(setFps, &D::setFps),
                                         KR_FUNC(findIkConstraint, &D::findIkConstraint),
                                         KR_FUNC(getFps, &D::getFps),
                                         KR_FUNC(getSkins, &D::getSkins),
                                         KR_FUNC(setWidth, &D::setWidth),
                                         KR_FUNC(setVersion, &D::setVersion),
                                         KR_FUNC(setHash, &D::setHash),
                                         KR_FUNC(findBoneIndex, &D::findBoneIndex),
                                         KR_FUNC(getDefaultSkin, &D::getDefaultSkin),
                                         KR_FUNC(getHeight, &D::getHeight),
                                         KR_FUNC(setDefaultSkin, &D::setDefaultSkin),
                                         KR_FUNC(getHash, &D::getHash),
                                         KR_FUNC(getAnimations, &D::getAnimations),
                                         KR_FUNC(setImagesPath, &D::setImagesPath),
                                         KR_FUNC(getIkConstraints, &D::getIkConstraints),
                                         KR_FUNC(getImagesPath, &D::getImagesPath),
                                         KR_FUNC(getEvents, &D::getEvents),
                                         KR_FUNC(findBone, &D::findBone),
                                         KR_FUNC(setName, &D::setName),
                                         KR_FUNC(getPathConstraints, &D::getPathConstraints),
                                         KR_FUNC(getAudioPath, &D::getAudioPath),
                                         KR_FUNC(getVersion, &D::getVersion),
                                         KR_FUNC(setX, &D::setX),
                                         KR_FUNC(setY, &D::setY),
                                         KR_FUNC(setHeight, &D::setHeight),
                                         KR_FUNC(getWidth, &D::getWidth),
                                         KR_FUNC(getSlots, &D::getSlots),
                                         KR_FUNC(findSkin, &D::findSkin),
                                         KR_FUNC(getY, &D::getY),
                                         KR_FUNC(getBones, &D::getBones),
                                         KR_FUNC(findPathConstraintIndex, &D::findPathConstraintIndex),
                                         KR_FUNC(findSlotIndex, &D::findSlotIndex),
                                         KR_FUNC(getTransformConstraints, &D::getTransformConstraints),
                                         KR_FUNC(findSlot, &D::findSlot),
                                         KR_FUNC(setAudioPath, &D::setAudioPath),
                                         KR_FUNC(findPathConstraint, &D::findPathConstraint),
                                         KR_FUNC(getName, &D::getName))
           != nullptr;
}

// ---- Skeleton ----

bool js_register_korrin_spine_Skeleton(se::Object* ns)
{
    using S = spine::Skeleton;
    using spine::Attachment;
    using spine::String;
    // The index form of getAttachment has to precede the name form, which would accept a number as
    // text: 3 would be looked up as a slot named "3". setSkin likewise tries the skin object
    // before the name. getColor goes through interiorOf so the colour's wrapper is recorded under
    // this skeleton and detached with it; binding the member directly would name no owner. The
    // cast on updateWorldTransform picks the form without arguments, the only one published.
    return se::binding::registerClass<S>(
               KR_SPINE_KIT_INFO(Skeleton),
               KR_FUNC(setToSetupPose, &S::setToSetupPose),
               KR_FUNC(getSkin, &S::getSkin),
               KR_FUNC(getX, &S::getX),
               KR_FUNC(findTransformConstraint, &S::findTransformConstraint),
               KR_FUNC(setAttachment, &S::setAttachment),
               KR_FUNC(findIkConstraint, &S::findIkConstraint),
               KR_FUNC(setBonesToSetupPose, &S::setBonesToSetupPose),
               KR_FUNC(getScaleY, &S::getScaleY),
               KR_FUNC(getScaleX, &S::getScaleX),
               KR_FUNC(findBoneIndex, &S::findBoneIndex),
               KR_FUNC(setSlotsToSetupPose, &S::setSlotsToSetupPose),
               KR_FUNC(getDrawOrder, &S::getDrawOrder),
               KR_FUNC(getTime, &S::getTime),
               KR_FUNC(getColor, &interiorOf<&S::getColor>),
               KR_FUNC(getIkConstraints, &S::getIkConstraints),
               KR_FUNC(getData, &S::getData),
               KR_FUNC(getUpdateCacheList, &S::getUpdateCacheList),
               KR_FUNC(setScaleY, &S::setScaleY),
               KR_FUNC(setScaleX, &S::setScaleX),
               KR_FUNC(getPathConstraints, &S::getPathConstraints),
               KR_FUNC(getSlots, &S::getSlots),
               KR_FUNC(printUpdateCache, &S::printUpdateCache),
               KR_FUNC(update, &S::update),
               KR_FUNC_QUIET_OVERLOADS(getAttachment, static_cast<Attachment* (S::*)(int, const String&)>(&S::getAttachment),
                                 static_cast<Attachment* (S::*)(const String&, const String&)>(&S::getAttachment)),
               KR_FUNC(setTime, &S::setTime),
               KR_FUNC(setPosition, &S::setPosition),
               KR_FUNC(setX, &S::setX),
               KR_FUNC(setY, &S::setY),
               KR_FUNC(findBone, &S::findBone),
               KR_FUNC(getY, &S::getY),
               KR_FUNC(getBones, &S::getBones),
               KR_FUNC(getRootBone, &S::getRootBone),
               KR_FUNC(updateCache, &S::updateCache),
               KR_FUNC(findSlotIndex, &S::findSlotIndex),
               KR_FUNC(getTransformConstraints, &S::getTransformConstraints),
               KR_FUNC_QUIET_OVERLOADS(setSkin, static_cast<void (S::*)(spine::Skin*)>(&S::setSkin),
                                 static_cast<void (S::*)(const String&)>(&S::setSkin)),
               KR_FUNC(findSlot, &S::findSlot),
               KR_FUNC(updateWorldTransform, static_cast<void (S::*)()>(&S::updateWorldTransform)),
               KR_FUNC(findPathConstraint, &S::findPathConstraint))
           != nullptr;
}

// ---- Colour ----

namespace {
// The colour itself, whose wrapper is the receiver's.
spine::Color* clampColor(spine::Color* color) { return &color->clamp(); }
}  // namespace

// Scripts reach a colour through its owner's getter, such as getColor of a skeleton, and the
// channels they write are the owner's own floats.
bool js_register_korrin_spine_Color(se::Object* ns)
{
    using C = spine::Color;
    // Each property reads and writes the data member directly, so an assignment is not limited: r
    // = 1.5 stays 1.5 until clamp() brings it back to 1. clamp goes through the helper because a
    // colour pointer result is answered with the wrapper that already exists, here the receiver's,
    // so calls can be chained without making a second view.
    return se::binding::registerClass<C>(KR_SPINE_KIT_INFO(Color),
                                         KR_PROP(r, &C::r, &C::r),
                                         KR_PROP(g, &C::g, &C::g),
                                         KR_PROP(b, &C::b, &C::b),
                                         KR_PROP(a, &C::a, &C::a),
                                         KR_FUNC(clamp, &clampColor))
           != nullptr;
}

// ---- Skin ----

namespace {
// A skin lets go of the attachment it had under a slot and name that a call replaces or removes;
// a slot may still show it, so the scripts hold it until their world ends.
void holdWhatTheSkinLetsGo(spine::Skin* skin, size_t slotIndex, const spine::String& name,
                           const spine::Attachment* replacement)
{
    // The lookup has to happen before the skin is changed; afterwards the skin no longer knows
    // which attachment stood there. A slot index past the table, or a name not in use, gives null,
    // and there is nothing to hold.
    spine::Attachment* current = skin->getAttachment(slotIndex, name);
    // Putting the same attachment back under its slot and name lets nothing go, so it needs no
    // hold. A removal passes null as the replacement, which makes whatever is found count as let
    // go.
    if (current != nullptr && current != replacement) {
        // The skin's reference may be the last one, and a slot that still shows the attachment
        // would then point at freed memory.
        korrin::spinebindings::holdForScripts(current);
    }
}
// Applies the single-entry check to every entry of the other skin, since those are the slot and
// name pairs a merge writes to. If this skin has attachment A as "hat" in slot 2, and the other
// has B as "hat" in slot 2 and a "cape" in slot 3, A is held and the cape finds nothing to
// replace. Entries that only this skin has are not touched.
void holdWhatTheSkinLetsGo(spine::Skin* skin, spine::Skin* other)
{
    // Only the other skin is walked and neither skin is modified during the walk, so the iteration
    // stays valid.
    spine::Skin::AttachmentMap::Entries entries = other->getAttachments();
    while (entries.hasNext()) {
        spine::Skin::AttachmentMap::Entry& entry = entries.next();
        // Passing the entry's own attachment as the replacement means one that both skins already
        // share under this slot and name is not held.
        holdWhatTheSkinLetsGo(skin, entry._slotIndex, entry._name, entry._attachment);
    }
}
// The calls that read the skin or attachment given refuse a null one.
void setSkinAttachment(spine::Skin* skin, SkinSlotIndex slotIndex, const spine::String& name,
                       NonNull<spine::Attachment> attachment)
{
    // Runs before the change, while the old attachment can still be looked up. An index beyond the
    // present table simply finds none.
    holdWhatTheSkinLetsGo(skin, slotIndex, name, attachment);
    // The call that grows the skin's table, which is why slotIndex arrives as SkinSlotIndex: 65535
    // is the highest index that can get here.
    skin->setAttachment(slotIndex, name, attachment);
}
// Takes a plain Size32 without the slot limit, because a removal does not grow the table. An index
// of -1 becomes 4294967295, for which the lookup finds nothing to hold.
void removeSkinAttachment(spine::Skin* skin, Size32 slotIndex, const spine::String& name)
{
    // There is no successor, so null is given and the attachment found is held before the next
    // line makes the skin drop it.
    holdWhatTheSkinLetsGo(skin, slotIndex, name, nullptr);
    skin->removeAttachment(slotIndex, name);
}
// NonNull refuses a null skin during argument conversion, so other can be read here without a
// test.
void addSkin(spine::Skin* skin, NonNull<spine::Skin> other)
{
    // A skin added to itself would meet each of its own attachments as its own replacement, so the
    // walk would hold nothing and is left out. For a different skin it must come before addSkin,
    // which overwrites the entries it needs to see.
    if (other != skin) holdWhatTheSkinLetsGo(skin, other);
    skin->addSkin(other);
}
// Follows the same order as addSkin: null is refused during conversion, then the walk over the
// other skin's entries comes before the runtime call, because copying writes to the same slot and
// name pairs.
void copySkin(spine::Skin* skin, NonNull<spine::Skin> other)
{
    if (other != skin) holdWhatTheSkinLetsGo(skin, other);
    skin->copySkin(other);
}
}  // namespace

// The calls that change the skin's attachments are bound to the helpers above and the reading
// calls to the runtime's members.
bool js_register_korrin_spine_Skin(se::Object* ns)
{
    using S = spine::Skin;
    // Binding removeAttachment, setAttachment, addSkin or copySkin straight to the runtime's
    // members would still compile for some of them but would skip the hold on replaced
    // attachments, and for setAttachment the slot limit as well. The lookups by slot need neither,
    // only the number check of SizesAsNumbers.
    return se::binding::registerClass<S>(KR_SPINE_KIT_INFO(Skin),
                                         KR_FUNC(findNamesForSlot, &SizesAsNumbers<&S::findNamesForSlot>::call),
                                         KR_FUNC(getConstraints, &S::getConstraints),
                                         KR_FUNC(removeAttachment, &removeSkinAttachment),
                                         KR_FUNC(getBones, &S::getBones),
                                         KR_FUNC(getName, &S::getName),
                                         KR_FUNC(getAttachment, &SizesAsNumbers<&S::getAttachment>::call),
                                         KR_FUNC(addSkin, &addSkin),
                                         KR_FUNC(setAttachment, &setSkinAttachment),
                                         KR_FUNC(copySkin, &copySkin),
                                         KR_FUNC(findAttachmentsForSlot, &SizesAsNumbers<&S::findAttachmentsForSlot>::call))
           != nullptr;
}

// ---- Events ----

bool js_register_korrin_spine_EventData(se::Object* ns)
{
    using E = spine::EventData;
    // Text members follow the runtime text conversion in both directions: getStringValue and
    // getAudioPath answer null when nothing was ever assigned, but setStringValue(null) stores the
    // four letters "null". To clear a text, a script has to pass an empty one.
    return se::binding::registerClass<E>(KR_SPINE_KIT_INFO(EventData),
                                         KR_FUNC(getAudioPath, &E::getAudioPath),
                                         KR_FUNC(getIntValue, &E::getIntValue),
                                         KR_FUNC(getStringValue, &E::getStringValue),
                                         KR_FUNC(getFloatValue, &E::getFloatValue),
                                         KR_FUNC(getName, &E::getName),
                                         KR_FUNC(setFloatValue, &E::setFloatValue),
                                         KR_FUNC(setIntValue, &E::setIntValue),
                                         KR_FUNC(getVolume, &E::getVolume),
                                         KR_FUNC(setBalance, &E::setBalance),
                                         KR_FUNC(setVolume, &E::setVolume),
                                         KR_FUNC(setStringValue, &E::setStringValue),
                                         KR_FUNC(getBalance, &E::getBalance),
                                         KR_FUNC(setAudioPath, &E::setAudioPath))
           != nullptr;
}

namespace {
// The definition is held by the skeleton data, not inside the event.
const spine::EventData* eventDataOf(const spine::Event* event) { return &event->getData(); }
}  // namespace

// An event carries its own values next to a reference to its definition; the setters here write to
// the event and leave the EventData as it is.
bool js_register_korrin_spine_Event(se::Object* ns)
{
    using E = spine::Event;
    // getData goes through eventDataOf, which answers a pointer and needs no owner named, unlike
    // the colours. The definition gets its one wrapper as a runtime object, so the result is the
    // same script object that findEvent of the skeleton data gives for it.
    return se::binding::registerClass<E>(KR_SPINE_KIT_INFO(Event),
                                         KR_FUNC(getFloatValue, &E::getFloatValue),
                                         KR_FUNC(getIntValue, &E::getIntValue),
                                         KR_FUNC(getStringValue, &E::getStringValue),
                                         KR_FUNC(getTime, &E::getTime),
                                         KR_FUNC(getBalance, &E::getBalance),
                                         KR_FUNC(setFloatValue, &E::setFloatValue),
                                         KR_FUNC(setIntValue, &E::setIntValue),
                                         KR_FUNC(getVolume, &E::getVolume),
                                         KR_FUNC(setBalance, &E::setBalance),
                                         KR_FUNC(getData, &eventDataOf),
                                         KR_FUNC(setStringValue, &E::setStringValue),
                                         KR_FUNC(setVolume, &E::setVolume))
           != nullptr;
}
