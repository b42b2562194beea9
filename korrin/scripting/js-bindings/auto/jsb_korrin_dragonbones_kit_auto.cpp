/*
 * Builds the script classes for animation playback, its states and data, armatures and their data,
 * and the clock, each through one function that lists its properties and methods and hands them to
 * registerClass. A parent's prototype is read at the moment of that call, so the parent class must
 * already be registered. Native methods are bound directly where their signature suits a script;
 * small wrappers stand in where a null must be refused, a result reshaped, an interface resolved
 * to a concrete object or a precondition checked. Calls that could break the runtime's state,
 * disposing an armature or nesting clocks, first run their checks and report a refusal before
 * touching anything.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_kit_auto.h"

#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_dragonbones_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"

using dragonBones::Animation;
using dragonBones::AnimationData;
using dragonBones::AnimationState;
using dragonBones::Armature;
using dragonBones::ArmatureData;
using dragonBones::BaseObject;
using dragonBones::IAnimatable;
using dragonBones::WorldClock;
using se::NonNull;

namespace {

constexpr const char* kModule = "korrin_dragonbones";

// Something a clock advances, from script: a "WorldClock" or an "Armature" (its animatable part,
// a base of its own); undefined and null give null.
struct AnimatableArg {
    // Held as the interface pointer, so one parameter type serves both clocks and armatures; null
    // means no animatable was given.
    IAnimatable* pointer = nullptr;
};

}  // namespace

// Stands outside the unnamed namespace because a specialization of a template of se must be
// declared in a scope that encloses se. It also has to come before the registrations below that
// bind a function taking AnimatableArg, as binding such a function needs this conversion.
template <>
struct se::Converter<AnimatableArg> {
    // Picks the concrete type from the script class, converts to that type, and only then widens
    // to the interface. The result is false when the value is neither a clock, an armature nor
    // null, and the binding then refuses the call.
    static bool fromValue(const se::Value& v, AnimatableArg* out)
    {
        // Cleared first, so an earlier value in the output never survives into this conversion.
        out->pointer = nullptr;
        if (v.isUndefinedOrNull()) {
            return true;
        }
        // The isObject test guards toObject, so a number or a string ends with a null class here.
        // The null check below also covers objects that carry no script class.
        const se::ScriptClass* cls = v.isObject() ? v.toObject()->getClass() : nullptr;
        // Classes registered below "WorldClock" pass too. A value that fails this test is not
        // refused yet: it falls through to the armature conversion, which makes the final
        // decision.
        if (cls != nullptr && cls->isSameOrDerivedFrom(js_korrin_dragonbones_WorldClock_class)) {
            WorldClock* clock = nullptr;
            const bool ok = se::Converter<WorldClock*>::fromValue(v, &clock);
            // The assignment is a C++ upcast from the typed pointer, so the address is adjusted if
            // the interface is not the first base. Reading the script object's native pointer
            // straight as an IAnimatable would skip that adjustment.
            out->pointer = clock;
            return ok;
        }
        Armature* armature = nullptr;
        // Serves as the catch-all branch: an armature succeeds, while a plain object, a number or
        // an object of another class makes ok false.
        const bool ok = se::Converter<Armature*>::fromValue(v, &armature);
        // Upcast from the concrete type as above; a null armature stays null through the
        // conversion.
        out->pointer = armature;
        return ok;
    }
};

namespace {

// ---- "Animation" ----

// The animation reads the armature's data; a configuration is read whole.
void initAnimation(Animation* animation, NonNull<Armature> armature) { animation->init(armature); }
AnimationState* playConfig(Animation* animation, NonNull<dragonBones::AnimationConfig> config)
{
    return animation->playConfig(config);
}

}  // namespace

// Needs the "BaseObject" prototype, so it must run after that class is registered; the order of
// KR_DRAGONBONES_CLASSES ensures this. The answer is false when registerClass gives no class.
bool js_register_korrin_dragonbones_Animation(se::Object* ns)
{
    using A = Animation;
    using dragonBones::AnimationFadeOutMode;
    // The parent prototype goes in by value, while the class's own prototype and class variables
    // go in by address for registerClass to fill. Values after a method in KR_FUNC_DEFAULTS stand
    // for its last parameters: gotoAndPlayByTime("walk") runs as gotoAndPlayByTime("walk", 0.0f,
    // -1), and gotoAndPlayByTime("walk", 2) as ("walk", 2, -1). Parameters without a default, such
    // as the name here, must be passed.
    return se::binding::registerClass<A, BaseObject>(
               {kModule, "Animation", ns, js_korrin_dragonbones_BaseObject_proto,
                &js_korrin_dragonbones_Animation_proto, &js_korrin_dragonbones_Animation_class},
               KR_PROP(timeScale, &A::timeScale, &A::timeScale),
               KR_FUNC(init, &initAnimation),
               KR_FUNC_DEFAULTS(gotoAndPlayByTime, &A::gotoAndPlayByTime, 0.0f, -1),
               KR_FUNC_DEFAULTS(fadeIn, &A::fadeIn, -1.0f, -1, 0, std::string(),
                                AnimationFadeOutMode::SameLayerAndGroup),
               KR_FUNC(playConfig, &playConfig),
               KR_FUNC(isCompleted, &A::isCompleted),
               KR_FUNC_DEFAULTS(play, &A::play, std::string(), -1),
               KR_FUNC(getState, &A::getState),
               KR_FUNC(stop, &A::stop),
               KR_FUNC(getLastAnimationName, &A::getLastAnimationName),
               KR_FUNC(getLastAnimationState, &A::getLastAnimationState),
               KR_FUNC(getAnimationNames, &A::getAnimationNames),
               KR_FUNC(advanceTime, &A::advanceTime),
               KR_FUNC(isPlaying, &A::isPlaying),
               KR_FUNC_DEFAULTS(gotoAndPlayByProgress, &A::gotoAndPlayByProgress, 0.0f, -1),
               KR_FUNC(getAnimationConfig, &A::getAnimationConfig),
               KR_FUNC(reset, &A::reset),
               KR_FUNC(hasAnimation, &A::hasAnimation),
               KR_FUNC_DEFAULTS(gotoAndStopByTime, &A::gotoAndStopByTime, 0.0f),
               KR_FUNC_DEFAULTS(gotoAndStopByProgress, &A::gotoAndStopByProgress, 0.0f),
               KR_FUNC_DEFAULTS(gotoAndPlayByFrame, &A::gotoAndPlayByFrame, 0u, -1),
               KR_FUNC_DEFAULTS(gotoAndStopByFrame, &A::gotoAndStopByFrame, 0u))
           != nullptr;
}

namespace {

// ---- "AnimationState" ----

// Every pointer is read: the state plays `data` on `armature` as `config` says.
void initState(AnimationState* state, NonNull<Armature> armature, NonNull<AnimationData> data,
               NonNull<dragonBones::AnimationConfig> config)
{
    state->init(armature, data, config);
}

}  // namespace

// Like "Animation", it hangs below "BaseObject" and so must be registered after it.
bool js_register_korrin_dragonbones_AnimationState(se::Object* ns)
{
    using S = AnimationState;
    // Properties name the same member twice, once to read and once to write, so scripts change the
    // live state directly. Trailing defaults apply here as well: fadeOut(0.3) reaches the runtime
    // as fadeOut(0.3, true), and addBoneMask("arm") as addBoneMask("arm", true).
    return se::binding::registerClass<S, BaseObject>(
               {kModule, "AnimationState", ns, js_korrin_dragonbones_BaseObject_proto,
                &js_korrin_dragonbones_AnimationState_proto, &js_korrin_dragonbones_AnimationState_class},
               KR_PROP(additiveBlending, &S::additiveBlending, &S::additiveBlending),
               KR_PROP(displayControl, &S::displayControl, &S::displayControl),
               KR_PROP(playTimes, &S::playTimes, &S::playTimes),
               KR_PROP(timeScale, &S::timeScale, &S::timeScale),
               KR_PROP(weight, &S::weight, &S::weight),
               KR_PROP(autoFadeOutTime, &S::autoFadeOutTime, &S::autoFadeOutTime),
               KR_PROP(fadeTotalTime, &S::fadeTotalTime, &S::fadeTotalTime),
               KR_PROP(name, &S::name, &S::name),
               KR_FUNC(isCompleted, &S::isCompleted),
               KR_FUNC(play, &S::play),
               KR_FUNC_DEFAULTS(fadeOut, &S::fadeOut, true),
               KR_FUNC(getName, &S::getName),
               KR_FUNC(stop, &S::stop),
               KR_FUNC(setCurrentTime, &S::setCurrentTime),
               KR_FUNC(getCurrentTime, &S::getCurrentTime),
               KR_FUNC(getTotalTime, &S::getTotalTime),
               KR_FUNC(init, &initState),
               KR_FUNC(isFadeIn, &S::isFadeIn),
               KR_FUNC_DEFAULTS(addBoneMask, &S::addBoneMask, true),
               KR_FUNC(containsBoneMask, &S::containsBoneMask),
               KR_FUNC(removeAllBoneMask, &S::removeAllBoneMask),
               KR_FUNC(getAnimationData, &S::getAnimationData),
               KR_FUNC(isFadeComplete, &S::isFadeComplete),
               KR_FUNC(advanceTime, &S::advanceTime),
               KR_FUNC(isPlaying, &S::isPlaying),
               KR_FUNC_DEFAULTS(removeBoneMask, &S::removeBoneMask, true),
               KR_FUNC(getCurrentPlayTimes, &S::getCurrentPlayTimes),
               KR_FUNC(isFadeOut, &S::isFadeOut))
           != nullptr;
}

namespace {

// ---- "AnimationData" ----

// The cached frame indices of a bone or a slot as an array of numbers; null for a name without.
se::Value frameIndicesValue(const std::vector<int>* indices)
{
    // Null is the answer for a missing list. A list that exists but is empty still goes through
    // the conversion and gives an empty array, so scripts can tell the two apart.
    se::Value out = se::Value::Null;
    if (indices != nullptr) {
        // Builds a script array from the numbers, so a script that changes the array leaves the
        // runtime's cached indices as they were.
        se::Converter<std::vector<int32_t>>::toValue(*indices, &out);
    }
    return out;
}
// Wrapped because the runtime answers a pointer to its own vector, which is null for an unknown
// name; frameIndicesValue turns both cases into a script value.
se::Value boneCachedFrameIndices(AnimationData* data, const std::string& boneName)
{
    return frameIndicesValue(data->getBoneCachedFrameIndices(boneName));
}
// The same path as for bones, but looked up among the slots, so a bone and a slot of the same name
// do not mix.
se::Value slotCachedFrameIndices(AnimationData* data, const std::string& slotName)
{
    return frameIndicesValue(data->getSlotCachedFrameIndices(slotName));
}
// The timeline is filed under the constraint's name, so a constraint there must be.
void addConstraintTimeline(AnimationData* data, NonNull<dragonBones::ConstraintData> constraint,
                           dragonBones::TimelineData* timeline)
{
    // The cast makes the wrapper yield its plain pointer, here as a pointer to const. The timeline
    // is passed on as it came and may be null, since its parameter is not a NonNull.
    data->addConstraintTimeline(static_cast<const dragonBones::ConstraintData*>(constraint), timeline);
}

}  // namespace

// Registered without a script parent, so its order relative to "BaseObject" does not matter.
bool js_register_korrin_dragonbones_AnimationData(se::Object* ns)
{
    using D = AnimationData;
    // With a null parent prototype, scripts find none of the "BaseObject" methods on this class,
    // and its objects do not pass where a "BaseObject" argument is expected. The timeline getters
    // return a type without a script class: undefined tells that a timeline exists, null that
    // there is none.
    return se::binding::registerClass<D>(
               {kModule, "AnimationData", ns, nullptr, &js_korrin_dragonbones_AnimationData_proto,
                &js_korrin_dragonbones_AnimationData_class},
               KR_PROP(frameCount, &D::frameCount, &D::frameCount),
               KR_PROP(playTimes, &D::playTimes, &D::playTimes),
               KR_PROP(duration, &D::duration, &D::duration),
               KR_PROP(fadeInTime, &D::fadeInTime, &D::fadeInTime),
               KR_PROP(name, &D::name, &D::name),
               KR_FUNC(getActionTimeline, &D::getActionTimeline),
               KR_FUNC(setParent, &D::setParent),
               KR_FUNC(setActionTimeline, &D::setActionTimeline),
               KR_FUNC(getSlotCachedFrameIndices, &slotCachedFrameIndices),
               KR_FUNC(addConstraintTimeline, &addConstraintTimeline),
               KR_FUNC(getBoneCachedFrameIndices, &boneCachedFrameIndices),
               KR_FUNC(getZOrderTimeline, &D::getZOrderTimeline),
               KR_FUNC(setZOrderTimeline, &D::setZOrderTimeline),
               KR_FUNC(getParent, &D::getParent))
           != nullptr;
}

namespace {

// ---- "ArmatureData" ----

// The action is kept and played by every armature built from the data.
void addAction(ArmatureData* data, NonNull<const dragonBones::ActionData> action, bool isDefault)
{
    // The argument conversion for action data exists only for the const pointer type, so the
    // wrapper receives a const pointer and the cast restores the mutable one that the runtime's
    // method takes.
    data->addAction(const_cast<dragonBones::ActionData*>(action.pointer), isDefault);
}
void addConstraintData(ArmatureData* data, NonNull<dragonBones::ConstraintData> constraint)
{
    data->addConstraint(constraint);
}
void sortBones(ArmatureData* data) { data->sortBones(); }
}  // namespace

// Depends on the "BaseObject" prototype in the same way as the animation classes, so it runs after
// that registration.
bool js_register_korrin_dragonbones_ArmatureData(se::Object* ns)
{
    using D = ArmatureData;
    // Several results are not live objects. getAABB gives a fresh {x, y, width, height}, so
    // writing to it leaves the data unchanged; getUserData and getConstraint give undefined when
    // something is there and null when not. setUserData accepts only null or undefined, which
    // makes it a way to clear the user data from a script.
    return se::binding::registerClass<D, BaseObject>(
               {kModule, "ArmatureData", ns, js_korrin_dragonbones_BaseObject_proto,
                &js_korrin_dragonbones_ArmatureData_proto, &js_korrin_dragonbones_ArmatureData_class},
               KR_PROP(frameRate, &D::frameRate, &D::frameRate),
               KR_PROP(name, &D::name, &D::name),
               KR_FUNC(getBone, &D::getBone),
               KR_FUNC(addAction, &addAction),
               KR_FUNC(setUserData, &D::setUserData),
               KR_FUNC(getSlot, &D::getSlot),
               KR_FUNC(getSkin, &D::getSkin),
               KR_FUNC(setDefaultAnimation, &D::setDefaultAnimation),
               KR_FUNC(setType, &D::setType),
               KR_FUNC(setParent, &D::setParent),
               KR_FUNC(getDefaultSkin, &D::getDefaultSkin),
               KR_FUNC(getMesh, &D::getMesh),
               KR_FUNC(setDefaultSkin, &D::setDefaultSkin),
               KR_FUNC(getAnimationNames, &D::getAnimationNames),
               KR_FUNC(getType, &D::getType),
               KR_FUNC(addConstraint, &addConstraintData),
               KR_FUNC(getUserData, &D::getUserData),
               KR_FUNC(getAABB, &D::getAABB),
               KR_FUNC(getParent, &D::getParent),
               KR_FUNC(getDefaultAnimation, &D::getDefaultAnimation),
               KR_FUNC(getAnimation, &D::getAnimation),
               KR_FUNC(getConstraint, &D::getConstraint),
               KR_FUNC(sortBones, &sortBones))
           != nullptr;
}

namespace {

// ---- "Armature" ----

// The parts an armature keeps in its lists and updates with itself.
void addBone(Armature* armature, NonNull<dragonBones::Bone> bone) { armature->_addBone(bone); }
// NonNull refuses a null slot during argument conversion, so the runtime's list never receives one
// from a script.
void addSlot(Armature* armature, NonNull<dragonBones::Slot> slot) { armature->_addSlot(slot); }
void addArmatureConstraint(Armature* armature, NonNull<dragonBones::Constraint> constraint)
{
    armature->_addConstraint(constraint);
}
void bufferAction(Armature* armature, NonNull<dragonBones::EventObject> action, bool append)
{
    armature->_bufferAction(action, append);
}
// The animatable part is the armature itself; its proxy and event dispatcher are its display.
Armature* animatableOf(Armature* armature) { return armature; }
dragonBones::KRArmatureDisplay* proxyOf(Armature* armature)
{
    // The proxy is known to the runtime only as an interface, and the cast finds the display
    // object behind it at its own address, which is what the script wrapper is keyed on. It gives
    // null when there is no proxy or when the proxy is of another class.
    return dynamic_cast<dragonBones::KRArmatureDisplay*>(armature->getProxy());
}

}  // namespace

// dispose(): back to the pool at the runtime's next step, unless something still holds the
// armature (a slot of another armature that shows it).
bool js_korrin_dragonbones_Armature_dispose(se::CallState& s)
{
    // Comes before the native object is used, because a script can keep its wrapper after the
    // runtime has pooled the armature and the wrapper has been detached.
    KR_CHECK_NATIVE_THIS(s);
    auto* armature = static_cast<Armature*>(s.nativeThis());
    // Checks that no arguments were passed and then that nothing holds the armature. It reports
    // the failure itself, so this function only returns false and leaves the armature untouched.
    if (!korrin::dragonbonesbindings::mayHandBack(s, armature, __FILE__, __LINE__, __func__)) {
        return false;
    }
    armature->dispose();
    return true;
}

// Runs after "BaseObject" is registered, since the prototype of that class becomes the parent
// here.
bool js_register_korrin_dragonbones_Armature(se::Object* ns)
{
    using A = Armature;
    using dragonBones::Point;
    // Clock, render and time methods are taken from IAnimatable, which the armature implements.
    // getProxy and getEventDispatcher share one function and so answer the same display. The three
    // point parameters of intersectsSegment default to null, cast so that the stored defaults have
    // the pointer type and not that of nullptr; scripts can pass nothing else there, so they learn
    // which slot was hit but not where.
    return se::binding::registerClass<A, BaseObject>(
               {kModule, "Armature", ns, js_korrin_dragonbones_BaseObject_proto,
                &js_korrin_dragonbones_Armature_proto, &js_korrin_dragonbones_Armature_class},
               KR_FUNC(getBone, &A::getBone),
               KR_FUNC(getClock, &IAnimatable::getClock),
               KR_FUNC(render, &IAnimatable::render),
               KR_FUNC(getSlot, &A::getSlot),
               KR_FUNC(setClock, &IAnimatable::setClock),
               KR_FUNC(_bufferAction, &bufferAction),
               KR_FUNC(_addBone, &addBone),
               KR_FUNC(getAnimatable, &animatableOf),
               KR_FUNC(getName, &A::getName),
               KR_FUNC(dispose, &js_korrin_dragonbones_Armature_dispose),
               KR_FUNC_DEFAULTS(invalidUpdate, &A::invalidUpdate, std::string(), false),
               KR_FUNC(getCacheFrameRate, &A::getCacheFrameRate),
               KR_FUNC(getFlipY, &A::getFlipY),
               KR_FUNC(getFlipX, &A::getFlipX),
               KR_FUNC_DEFAULTS(intersectsSegment, &A::intersectsSegment, static_cast<Point*>(nullptr),
                                static_cast<Point*>(nullptr), static_cast<Point*>(nullptr)),
               KR_FUNC(setCacheFrameRate, &A::setCacheFrameRate),
               KR_FUNC(_addConstraint, &addArmatureConstraint),
               KR_FUNC(setFlipY, &A::setFlipY),
               KR_FUNC(setFlipX, &A::setFlipX),
               KR_FUNC(_addSlot, &addSlot),
               KR_FUNC(advanceTime, &IAnimatable::advanceTime),
               KR_FUNC(getAnimation, &A::getAnimation),
               KR_FUNC(getParent, &A::getParent),
               KR_FUNC(getArmatureData, &A::getArmatureData),
               KR_FUNC(getEventDispatcher, &proxyOf),
               KR_FUNC(containsPoint, &A::containsPoint),
               KR_FUNC(getProxy, &proxyOf))
           != nullptr;
}

namespace {

// ---- "WorldClock" ----

bool contains(WorldClock* clock, AnimatableArg value) { return clock->contains(value.pointer); }

// setClock(clock): the receiver runs inside `clock` (null: inside none). Refused when `clock` is
// the receiver or runs inside it, as the two would advance each other for ever.
bool js_korrin_dragonbones_WorldClock_setClock(se::CallState& s)
{
    // Guards the cast below: without a native clock behind the script object there is nothing to
    // set.
    KR_CHECK_NATIVE_THIS(s);
    // Exactly one argument is required: setClock(null) takes the clock out of its parent, while
    // setClock() is refused and changes nothing.
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    auto* self = static_cast<WorldClock*>(s.nativeThis());
    WorldClock* clock = nullptr;
    // A value of another class stops here, before the receiver's clock is changed.
    if (!se::Converter<WorldClock*>::fromValue(s.args()[0], &clock)) {
        se::binding::reportPrecondition(__FILE__, __LINE__, __func__, se::binding::kErrorProcessingArguments);
        return false;
    }
    // The equality test catches a.setClock(a) without relying on how contains treats the clock
    // itself. The second test catches longer loops: once b runs inside a, a.setClock(b) finds b
    // within a and is refused, whereas b.setClock(a) is still allowed.
    if (clock == self || self->contains(clock)) {
        se::binding::reportPrecondition(__FILE__, __LINE__, __func__, "a clock cannot run inside itself");
        return false;
    }
    // Reached only after every check has passed, so a refused call leaves the receiver in the
    // clock it had.
    self->setClock(clock);
    return true;
}

}  // namespace

// The clock is no pooled object and has no script parent, so this registration needs no other
// class to come first.
bool js_register_korrin_dragonbones_WorldClock(se::Object* ns)
{
    using C = WorldClock;
    // contains goes through the wrapper so that it takes both clocks and armatures, and setClock
    // through the function that refuses loops; binding the native setClock here would lose that
    // check. getStaticClock is bound as a static function, called on the class itself and not on a
    // clock.
    return se::binding::registerClass<C>(
               {kModule, "WorldClock", ns, nullptr, &js_korrin_dragonbones_WorldClock_proto,
                &js_korrin_dragonbones_WorldClock_class},
               KR_FUNC(render, &C::render),
               KR_FUNC(clear, &C::clear),
               KR_FUNC(contains, &contains),
               KR_FUNC(getClock, &C::getClock),
               KR_FUNC(advanceTime, &C::advanceTime),
               KR_FUNC(setClock, &js_korrin_dragonbones_WorldClock_setClock),
               KR_STATIC_FUNC(getStaticClock, &C::getStaticClock))
           != nullptr;
}

