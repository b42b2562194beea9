// The Spine classes for the scripts: the runtime's model classes (skeleton, bones, slots,
// attachments, constraints, vertex effects...) and the engine's display classes (the skeleton
// renderer published as "Skeleton", the vertex-effect delegate, the skeleton data manager) as
// classes of the namespace object "spine" of the global object, registered in one fixed order in
// which every parent comes before its children and the runtime's skeleton class comes after the
// renderer, so that the name "Skeleton" ends up naming the runtime's class.
//
// Design decisions:
// - One conversion hands native objects to the scripts, with the policy of the type
//   (se::binding::WrappingOf): the runtime's objects (spine::SpineObject) are Rooted: wrapped
//   once, rooted, the same script object for every later hand-out, dropped when the runtime frees
//   the object (the dispose callback of jsb_spine_manual.h) or at engine clean-up; reference
//   counted engine objects are Retained (the script object owns one reference); the cache manager
//   is Plain; the data manager's instance is Rooted like the runtime's objects, so a destroy
//   callback set through the object getInstance answers lives as long as the instance, however
//   briefly the scripts hold that object (dropped when the instance is destroyed). A result whose
//   type has no script class (spine::SkeletonCache, spine::Atlas) answers undefined.
// - Objects inside other runtime objects (spine::Color, the colour members of skeletons, slots,
//   slot data and attachments) are Interior: the runtime never frees them on their own, their
//   memory goes with the owner. A getter hands one out as a live view with its owner named:
//       KR_FUNC(getColor, &se::binding::interiorOf<&spine::Slot::getColor>)
//   The wrapper is keyed by the colour's address as usual and recorded under the owner's
//   complete object (se::InteriorObjectMap); when the runtime frees the owner, the dispose
//   callback detaches the owner's wrapper and then every interior wrapper recorded under it, in
//   the same step (so the colour's script object answers "Invalid Native Object", and a later
//   object at that address gets a wrapper of its own). A bare spine::Color* result gives the
//   existing wrapper or undefined, never a new one without an owner.
// - Object arguments must be of the expected class or one registered below it, else "Error
//   processing arguments" (a bone passed as a skin would be read as one). spine::Atlas has no
//   script class: an atlas argument can only be null or undefined, which the calls that read the
//   atlas refuse, as they refuse a null skeleton.
// - Report names follow the native class: "js_korrin_spine_SkeletonRenderer_setSkin" for the
//   renderer's script class "Skeleton".
//
// Threading: script engine thread (the main thread) only.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "korrin/editor-support/spine-runtime/SpineCore.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"

namespace spine {
class Atlas;
class SkeletonDataMgr;
}

namespace se {

namespace binding {
// The runtime's objects live as long as their runtime owner decides.
template <class T>
struct WrappingOf<T, std::enable_if_t<std::is_base_of_v<spine::SpineObject, T>>> {
    static constexpr Wrapping value = Wrapping::Rooted;
};
// The data manager's callback hangs on its script object (see above).
template <>
struct WrappingOf<spine::SkeletonDataMgr> {
    static constexpr Wrapping value = Wrapping::Rooted;
};
// Colours live inside their owners (see above).
template <>
struct WrappingOf<spine::Color> {
    static constexpr Wrapping value = Wrapping::Interior;
};
}  // namespace binding

// No script object carries an atlas: null and undefined give null, anything else is refused
// without a report of its own (an overload then tries its next signature).
template <>
struct Converter<spine::Atlas*> : NullOnlyArgument<spine::Atlas> {};

// ---- The runtime's value types ----

// A runtime text: an argument takes the text form of any value ("null", "undefined", a number as
// "%.17g"); a result without buffer (never assigned) is null, else its characters up to the first
// zero.
template <>
struct Converter<spine::String> {
    static bool fromValue(const Value& v, spine::String* out)
    {
        std::string text;
        Converter<std::string>::fromValue(v, &text);
        *out = spine::String(text.c_str(), text.size());
        return true;
    }
    static bool toValue(const spine::String& v, Value* out)
    {
        if (v.buffer() == nullptr) {
            out->setNull();
        } else {
            out->setString(v.buffer());
        }
        return true;
    }
};

namespace binding {
template <class T>
struct IsSpineVector : std::false_type {};
template <class T>
struct IsSpineVector<spine::Vector<T>> : std::true_type {};
// Runtime objects that a binding hands out by reference (a bone's data, a slot's bone): the object
// at that address, wrapped as a pointer result is. Texts and vectors are values; a colour lives
// inside its owner and has a conversion of its own.
template <class T>
constexpr bool isSpineObjectByReference = std::is_class_v<T> && std::is_base_of_v<spine::SpineObject, T>
                                          && !std::is_same_v<T, spine::String> && !std::is_same_v<T, spine::Color>
                                          && !IsSpineVector<T>::value;
}  // namespace binding

template <class T>
struct Converter<T, std::enable_if_t<binding::isSpineObjectByReference<T>>> {
    static bool toValue(const T& v, Value* out) { return Converter<T*>::toValue(const_cast<T*>(&v), out); }
};

// A runtime vector: a new array on every call, one element per entry in order (numbers widened,
// objects as their one wrapper, texts as above); undefined and false when an element cannot be
// stored.
template <class T>
struct Converter<spine::Vector<T>> {
    static bool toValue(const spine::Vector<T>& v, Value* out)
    {
        RootedObjectHolder array(Object::createArrayObject(v.size()));
        Value item;
        for (size_t i = 0; i < v.size(); ++i) {
            if constexpr (std::is_pointer_v<T>) {
                Converter<T>::toValue(const_cast<T>(v[i]), &item);
            } else {
                Converter<T>::toValue(v[i], &item);
            }
            if (!array->setArrayElement(static_cast<uint32_t>(i), item)) {
                out->setUndefined();
                return false;
            }
        }
        out->setObject(array.get());
        return true;
    }
    // An argument: an array whose every element converts, appended in order; a failure leaves
    // the vector empty.
    static bool fromValue(const Value& v, spine::Vector<T>* out)
    {
        uint32_t length = 0;
        if (!korrin::conversions::arrayLengthOf(v, &length)) {
            out->clear();
            return false;
        }
        Value element;
        for (uint32_t i = 0; i < length; ++i) {
            T native{};
            if (!v.toObject()->getArrayElement(i, &element) || !Converter<T>::fromValue(element, &native)) {
                out->clear();
                return false;
            }
            out->add(native);
        }
        return true;
    }
};

}  // namespace se

namespace korrin::spinebindings {

// A count or index of the runtime's size type, as the scripts see it: a number truncated toward
// zero to 32 bits (so -1 is 4294967295); any other kind, a boolean too, is refused.
struct Size32 {
    uint32_t value = 0;
    operator size_t() const { return value; }
};

// A track index from script. The animation state grows its track list to the highest index it is
// given, and a negative number arrives there as a huge unsigned one: indexes from kTrackLimit on
// are refused.
constexpr int32_t kTrackLimit = 10000;
struct TrackIndex {
    int32_t value = 0;
    operator int32_t() const { return value; }
};

}  // namespace korrin::spinebindings

namespace se {
template <>
struct Converter<korrin::spinebindings::Size32> {
    static bool fromValue(const Value& v, korrin::spinebindings::Size32* out)
    {
        if (!v.isNumber()) {
            out->value = 0;
            binding::reportConversion(__FILE__, __LINE__, binding::Conversion::Number);
            return false;
        }
        return Converter<uint32_t>::fromValue(v, &out->value);
    }
};
template <>
struct Converter<korrin::spinebindings::TrackIndex> {
    // An integer as seval_to_int32 reads it, refused (without a report of its own) outside
    // [0, kTrackLimit).
    static bool fromValue(const Value& v, korrin::spinebindings::TrackIndex* out)
    {
        return Converter<int32_t>::fromValue(v, &out->value) && out->value >= 0
               && out->value < korrin::spinebindings::kTrackLimit;
    }
};
}  // namespace se

// The classes in their registration order; each has js_korrin_spine_<Class>_class and _proto.
#define KR_SPINE_CLASSES(X) \
    X(Slot) \
    X(AttachUtilBase) \
    X(RealTimeAttachUtil) \
    X(ConstraintData) \
    X(Polygon) \
    X(SkeletonCacheAnimation) \
    X(Attachment) \
    X(VertexAttachment) \
    X(SkeletonDataMgr) \
    X(VertexEffect) \
    X(JitterVertexEffect) \
    X(SkeletonCacheMgr) \
    X(Timeline) \
    X(CurveTimeline) \
    X(IkConstraintTimeline) \
    X(SkeletonRenderer) \
    X(Animation) \
    X(MeshAttachment) \
    X(TranslateTimeline) \
    X(ShearTimeline) \
    X(AttachmentTimeline) \
    X(PathConstraintMixTimeline) \
    X(PathConstraintPositionTimeline) \
    X(PathConstraintSpacingTimeline) \
    X(SkeletonAnimation) \
    X(IkConstraintData) \
    X(SwirlVertexEffect) \
    X(AnimationStateData) \
    X(PointAttachment) \
    X(AnimationState) \
    X(TrackEntry) \
    X(BoneData) \
    X(ScaleTimeline) \
    X(SkeletonData) \
    X(PathAttachment) \
    X(TransformConstraint) \
    X(BoundingBoxAttachment) \
    X(ClippingAttachment) \
    X(DeformTimeline) \
    X(SkeletonBounds) \
    X(TransformConstraintData) \
    X(ColorTimeline) \
    X(PathConstraint) \
    X(TransformConstraintTimeline) \
    X(Bone) \
    X(EventTimeline) \
    X(Skeleton) \
    X(TwoColorTimeline) \
    X(Color) \
    X(DrawOrderTimeline) \
    X(RegionAttachment) \
    X(IkConstraint) \
    X(RotateTimeline) \
    X(SlotData) \
    X(CacheModeAttachUtil) \
    X(Skin) \
    X(VertexEffectDelegate) \
    X(EventData) \
    X(Event) \
    X(PathConstraintData)

#define KR_DETAIL_SPINE_CLASS_EXTERN(Class)                                                                  \
    extern se::ScriptClass* js_korrin_spine_##Class##_class;                                                 \
    extern se::Object* js_korrin_spine_##Class##_proto;
KR_SPINE_CLASSES(KR_DETAIL_SPINE_CLASS_EXTERN)
#undef KR_DETAIL_SPINE_CLASS_EXTERN

// The registrations of the runtime's classes whose tables live in their own files
// (jsb_korrin_spine_kit_auto.cpp: state, skeleton, skins, data, events, colours, bounds).
#define KR_SPINE_KIT_FILE_CLASSES(X) \
    X(Polygon) \
    X(Animation) \
    X(AnimationStateData) \
    X(AnimationState) \
    X(TrackEntry) \
    X(SkeletonData) \
    X(SkeletonBounds) \
    X(Skeleton) \
    X(Color) \
    X(Skin) \
    X(EventData) \
    X(Event)
#define KR_DETAIL_SPINE_REGISTRATION(Class) bool js_register_korrin_spine_##Class(se::Object* ns);
KR_SPINE_KIT_FILE_CLASSES(KR_DETAIL_SPINE_REGISTRATION)

// Every class on global.spine (made when missing); true.
bool js_register_module_spine_auto(se::Object* global);
