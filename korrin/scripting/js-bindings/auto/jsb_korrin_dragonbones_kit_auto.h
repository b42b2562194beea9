// The DragonBones runtime's playing classes for the scripts: the animation player of an armature,
// its states, the animation and armature data, the armature itself and the world clock, one class
// table each. The module registrar of jsb_korrin_dragonbones_auto.h calls these functions at their
// places in its fixed order (every parent before its children).
//
// Design decisions:
// - Calls the runtime would make through a null object refuse it ("Error processing arguments"):
//   the armature an animation is made for, a state's armature, data and configuration, the
//   constraint of a constraint timeline, the bones, slots, constraints and actions an armature
//   keeps. Fields that hold a pointer (a default skin, a parent, a timeline) take null.
// - Animation configurations, timelines, constraints, user data and point records have no script
//   class: as arguments only null and undefined pass, so the calls that read one are always
//   refused; as results they answer undefined (null when there is none). The cached frame
//   indices answer an array of numbers and an armature's bounding box {x, y, width, height}.
// - An armature's animatable part, proxy and event dispatcher are the armature's own script
//   object and its display's (an interface address never reaches a script object).
// - A clock joins another only when that makes no cycle: not itself, nor a clock that runs inside
//   it (advancing a cycle would never end).
//
// Threading: script engine thread (the main thread) only.
#pragma once

namespace se {
class Object;
}

#define KR_DRAGONBONES_KIT_CLASSES(X) \
    X(Animation) \
    X(WorldClock) \
    X(AnimationState) \
    X(ArmatureData) \
    X(Armature) \
    X(AnimationData)

#define KR_DETAIL_DRAGONBONES_KIT_REGISTER(Class) bool js_register_korrin_dragonbones_##Class(se::Object* ns);
KR_DRAGONBONES_KIT_CLASSES(KR_DETAIL_DRAGONBONES_KIT_REGISTER)
#undef KR_DETAIL_DRAGONBONES_KIT_REGISTER
