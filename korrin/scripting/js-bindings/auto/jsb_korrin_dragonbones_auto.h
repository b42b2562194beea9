// The DragonBones classes for the scripts: the runtime's classes (pooled objects, data, the
// clock) and the engine's factory, displays, caches and attach utilities as classes of the
// namespace object "dragonBones" of the global object, registered in one fixed order in which
// every parent comes before its children.
//
// Design decisions:
// - One conversion hands native objects to the scripts, with the policy of the type
//   (se::binding::WrappingOf): the runtime's pooled objects (dragonBones::BaseObject) and the
//   clock are Rooted: wrapped once, rooted, the same script object for every later hand-out,
//   dropped when the runtime pools or destroys the object (the recycle callback of
//   jsb_dragonbones_manual.h) or at engine clean-up; the matrices and transforms inside bones,
//   slots and bone data are Interior: live views wrapped with their owner and dropped with it, so
//   none reaches the memory of an object that went back to the pool; reference-counted engine
//   objects (displays, attach utilities, textures) are Retained; the factory and the cache
//   manager are Plain. A result whose type has no script class (the runtime object, a cache,
//   display data, user data, colours) answers undefined (null for none); rectangles answer a copy
//   {x, y, width, height} and number lists arrays of numbers.
// - Objects passed through an interface (a display as its proxy or event dispatcher, an armature
//   or the clock as an animatable) are wrapped as their most-derived object, at its own address.
// - Object arguments must be of the expected class or one registered below it, else "Error
//   processing arguments"; a null object where the runtime would read through it is refused the
//   same way. Arguments of types with no script class (point records the hit tests write into,
//   user data, colours, display data) take only null or undefined.
//
// Threading: script engine thread (the main thread) only.
#pragma once

#include <type_traits>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/Geometry.h"
#include "korrin/editor-support/dragonbones-runtime/WorldClock.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace dragonBones {
class ActionData;
class AnimationConfig;
class Armature;
class Constraint;
class ConstraintData;
class DisplayData;
class Slot;
class TimelineData;
class UserData;
}

namespace se {

namespace binding {
// The runtime decides when its objects end.
template <class T>
struct WrappingOf<T, std::enable_if_t<std::is_base_of_v<dragonBones::BaseObject, T>>> {
    static constexpr Wrapping value = Wrapping::Rooted;
};
template <>
struct WrappingOf<dragonBones::WorldClock> {
    static constexpr Wrapping value = Wrapping::Rooted;
};
// Matrices and transforms live inside bones, slots and bone data: wrapped only with their owner
// (binding::Interior), and detached when the runtime pools or destroys it.
template <>
struct WrappingOf<dragonBones::Matrix> {
    static constexpr Wrapping value = Wrapping::Interior;
};
template <>
struct WrappingOf<dragonBones::Transform> {
    static constexpr Wrapping value = Wrapping::Interior;
};
}  // namespace binding

// Runtime types with no script class (display data, action data, user data, colours, point
// records, display lists, animation configurations, constraints and their data, timelines): as
// arguments only null and undefined (null), anything else refused without a report of its own,
// so no wrapped object is ever read or written as one of them (a point record took 8 bytes of
// whatever object a script passed); as results null or undefined.
template <class T>
struct OpaqueKitPointer : NullOnlyArgument<T> {
    static bool toValue(const T* v, Value* out)
    {
        if (v == nullptr) {
            out->setNull();
        } else {
            out->setUndefined();
        }
        return true;
    }
};
template <>
struct Converter<dragonBones::DisplayData*> : OpaqueKitPointer<dragonBones::DisplayData> {};
template <>
struct Converter<const dragonBones::ActionData*> : OpaqueKitPointer<const dragonBones::ActionData> {};
template <>
struct Converter<dragonBones::UserData*> : OpaqueKitPointer<dragonBones::UserData> {};
template <>
struct Converter<dragonBones::ColorTransform*> : OpaqueKitPointer<dragonBones::ColorTransform> {};
// The records hit tests write their points into.
template <>
struct Converter<dragonBones::Point*> : OpaqueKitPointer<dragonBones::Point> {};
template <>
struct Converter<const std::vector<dragonBones::DisplayData*>*>
    : OpaqueKitPointer<const std::vector<dragonBones::DisplayData*>> {};
template <>
struct Converter<dragonBones::AnimationConfig*> : OpaqueKitPointer<dragonBones::AnimationConfig> {};
template <>
struct Converter<dragonBones::Constraint*> : OpaqueKitPointer<dragonBones::Constraint> {};
template <>
struct Converter<dragonBones::ConstraintData*> : OpaqueKitPointer<dragonBones::ConstraintData> {};
template <>
struct Converter<dragonBones::TimelineData*> : OpaqueKitPointer<dragonBones::TimelineData> {};

// A rectangle answers a new {x, y, width, height} object (null for none), a copy of its values;
// as an argument only null and undefined.
template <>
struct Converter<dragonBones::Rectangle*> : NullOnlyArgument<dragonBones::Rectangle> {
    static bool toValue(const dragonBones::Rectangle* v, Value* out);
};

}  // namespace se

namespace korrin::dragonbonesbindings {

// Whether a slot may show the armature: not its own armature nor one that holds it (the armature
// would advance and draw itself without end), nor one another slot shows (both slots would give it
// back to the pool). Null: yes.
bool canShowArmature(const dragonBones::Slot* slot, const dragonBones::Armature* armature);

// Script calls that hand an object back to the runtime's pool (returnToPool, an armature's or a
// display's dispose, dbClear) first ask this: what still holds the object, as the report of a
// refusal ("a factory still holds the object"), or null when the pool may take it now. Nothing
// that a live armature, factory or the runtime object still uses goes back to a pool from script,
// so emptying the pools never frees it.
const char* holderOf(dragonBones::BaseObject* object);
// The refusal, reported under the binding's name: true when the call must not go on.
bool refusedToPool(dragonBones::BaseObject* object, const char* file, int line, const char* binding);
// The shape of the calls without arguments that hand an object back: the argument count, then
// the refusal. True when the call may go on.
bool mayHandBack(se::CallState& s, dragonBones::BaseObject* object, const char* file, int line, const char* binding);

}  // namespace korrin::dragonbonesbindings

// The classes in their registration order; each has js_korrin_dragonbones_<Class>_class and _proto.
#define KR_DRAGONBONES_CLASSES(X) \
    X(Slot) \
    X(AttachUtilBase) \
    X(RealTimeAttachUtil) \
    X(Matrix) \
    X(BaseObject) \
    X(BoundingBoxData) \
    X(PolygonBoundingBoxData) \
    X(Transform) \
    X(Animation) \
    X(TextureData) \
    X(KRTextureData) \
    X(BaseFactory) \
    X(KRFactory) \
    X(WorldClock) \
    X(TextureAtlasData) \
    X(KRArmatureDisplay) \
    X(AnimationState) \
    X(BoneData) \
    X(EllipseBoundingBoxData) \
    X(ArmatureData) \
    X(KRTextureAtlasData) \
    X(TransformObject) \
    X(KRSlot) \
    X(Armature) \
    X(Bone) \
    X(RectangleBoundingBoxData) \
    X(CacheModeAttachUtil) \
    X(ArmatureCacheMgr) \
    X(SkinData) \
    X(EventObject) \
    X(SlotData) \
    X(DragonBonesData) \
    X(AnimationData) \
    X(KRArmatureCacheDisplay)

#define KR_DETAIL_DRAGONBONES_CLASS_EXTERN(Class)                                                            \
    extern se::ScriptClass* js_korrin_dragonbones_##Class##_class;                                           \
    extern se::Object* js_korrin_dragonbones_##Class##_proto;
KR_DRAGONBONES_CLASSES(KR_DETAIL_DRAGONBONES_CLASS_EXTERN)
#undef KR_DETAIL_DRAGONBONES_CLASS_EXTERN

// Every class on global.dragonBones (made when missing); true.
bool js_register_module_dragonbones_auto(se::Object* global);
