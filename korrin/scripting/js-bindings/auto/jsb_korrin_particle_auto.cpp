/*
 * Makes the native particle simulator scriptable as a class on the "middleware" object. Most of
 * its table binds native fields for reading and writing or points at native methods, so a script
 * sets the emitter values as properties and drives the simulation with calls. Hand-written code
 * covers construction, the particle total and the two callbacks, whose script functions are
 * wrapped in a std::function. The module function provides the namespace object first, then the
 * class is registered, and only then is its extend function set up.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_particle_auto.h"

#include "korrin/editor-support/ParticleSimulator.h"
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

using korrin::ParticleSimulator;
using korrin::bindings::NumberSize;
using korrin::bindings::ScriptFunction;

se::ScriptClass* js_korrin_particle_ParticleSimulator_class = nullptr;
se::Object* js_korrin_particle_ParticleSimulator_proto = nullptr;

namespace {

bool js_korrin_particle_ParticleSimulator_constructor(se::CallState& s)
{
    // The type argument is all that is particular to this class; making the simulator and
    // attaching it to the script object is left to the shared helper.
    return korrin::bindings::constructDefault<ParticleSimulator>(s);
}

void setTotalParticles(ParticleSimulator* simulator, NumberSize total)
{
    // The setter takes a NumberSize and converts it to uint32_t, while the property's getter reads
    // the field itself. A script that reads the property back therefore sees the converted number.
    simulator->totalParticles = static_cast<uint32_t>(total.value);
}

// The two callback setters' shape: exactly one argument; a function becomes the callback, anything
// else clears it.
bool setCallback(se::CallState& s, void (ParticleSimulator::*setter)(std::function<void()>))
{
    // An omitted argument is reported and leaves the current callback as it is; clearing takes an
    // explicit value such as null.
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    // Starts empty and stays so for a non-function argument, which makes the setter call below
    // clear the native callback.
    std::function<void()> callback;
    // Ties the function to the script object on which the setter was called, and so to the
    // simulator that will call it.
    if (auto function = ScriptFunction::tiedTo(s.thisObject(), s.args()[0])) {
        // Captures `function` by value because the callback runs long after this setter has
        // returned. The script function is called without arguments and its result is not used.
        callback = [function] { function->call({}); };
    }
    (static_cast<ParticleSimulator*>(s.nativeThis())->*setter)(std::move(callback));
    return true;
}

bool js_korrin_particle_ParticleSimulator_setFinishedCallback(se::CallState& s)
{
    // This test belongs before the shared setCallback, which casts the native pointer and calls a
    // member on it without testing it. A further setter built on that helper needs the same line
    // first.
    KR_CHECK_NATIVE_THIS(s);
    return setCallback(s, &ParticleSimulator::setFinishedCallback);
}

bool js_korrin_particle_ParticleSimulator_setStopCallback(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return setCallback(s, &ParticleSimulator::setStopCallback);
}

}  // namespace

bool js_register_particle_ParticleSimulator(se::Object* ns)
{
    using S = ParticleSimulator;
    // A KR_PROP row names a getter and a setter: for most properties both are the same field,
    // while totalParticles pairs the field with the function above. The hand-written functions are
    // passed by address here, with no _v8 names. The "ctor" row offers native construction as a
    // method as well, next to the constructor body.
    se::ScriptClass* cls = se::binding::registerClass<S>(
        {"korrin_particle", "ParticleSimulator", ns, nullptr, &js_korrin_particle_ParticleSimulator_proto,
         &js_korrin_particle_ParticleSimulator_class},
        KR_CTOR_BODY(js_korrin_particle_ParticleSimulator_constructor),
        KR_PROP(positionType, &S::positionType, &S::positionType),
        KR_PROP(emissionRate, &S::emissionRate, &S::emissionRate),
        KR_PROP(totalParticles, &S::totalParticles, &setTotalParticles),
        KR_PROP(duration, &S::duration, &S::duration),
        KR_PROP(emitterMode, &S::emitterMode, &S::emitterMode),
        KR_PROP(life, &S::life, &S::life),
        KR_PROP(lifeVar, &S::lifeVar, &S::lifeVar),
        KR_PROP(startSize, &S::startSize, &S::startSize),
        KR_PROP(startSizeVar, &S::startSizeVar, &S::startSizeVar),
        KR_PROP(endSize, &S::endSize, &S::endSize),
        KR_PROP(endSizeVar, &S::endSizeVar, &S::endSizeVar),
        KR_PROP(startSpin, &S::startSpin, &S::startSpin),
        KR_PROP(startSpinVar, &S::startSpinVar, &S::startSpinVar),
        KR_PROP(endSpin, &S::endSpin, &S::endSpin),
        KR_PROP(endSpinVar, &S::endSpinVar, &S::endSpinVar),
        KR_PROP(angle, &S::angle, &S::angle),
        KR_PROP(angleVar, &S::angleVar, &S::angleVar),
        KR_PROP(speed, &S::speed, &S::speed),
        KR_PROP(speedVar, &S::speedVar, &S::speedVar),
        KR_PROP(radialAccel, &S::radialAccel, &S::radialAccel),
        KR_PROP(radialAccelVar, &S::radialAccelVar, &S::radialAccelVar),
        KR_PROP(tangentialAccel, &S::tangentialAccel, &S::tangentialAccel),
        KR_PROP(tangentialAccelVar, &S::tangentialAccelVar, &S::tangentialAccelVar),
        KR_PROP(rotationIsDir, &S::rotationIsDir, &S::rotationIsDir),
        KR_PROP(startRadius, &S::startRadius, &S::startRadius),
        KR_PROP(startRadiusVar, &S::startRadiusVar, &S::startRadiusVar),
        KR_PROP(endRadius, &S::endRadius, &S::endRadius),
        KR_PROP(endRadiusVar, &S::endRadiusVar, &S::endRadiusVar),
        KR_PROP(rotatePerS, &S::rotatePerS, &S::rotatePerS),
        KR_PROP(rotatePerSVar, &S::rotatePerSVar, &S::rotatePerSVar),
        KR_PROP(aspectRatio, &S::aspectRatio, &S::aspectRatio),
        KR_FUNC(setGravity, &S::setGravity),
        KR_FUNC(render, &S::render),
        KR_FUNC(setSourcePos, &S::setSourcePos),
        KR_FUNC(onEnable, &S::onEnable),
        KR_FUNC(setEffect, &S::setEffect),
        KR_FUNC(setPosVar, &S::setPosVar),
        KR_FUNC(setEndColorVar, &S::setEndColorVar),
        KR_FUNC(getParticleCount, &S::getParticleCount),
        KR_FUNC(setStartColorVar, &S::setStartColorVar),
        KR_FUNC(emitParticle, &S::emitParticle),
        KR_FUNC(stop, &S::stop),
        KR_FUNC(update, &S::update),
        KR_FUNC(active, &S::active),
        KR_FUNC(updateUVs, &S::updateUVs),
        KR_FUNC(setStartColor, &S::setStartColor),
        KR_FUNC(reset, &S::reset),
        KR_FUNC(onDisable, &S::onDisable),
        KR_FUNC(bindNodeProxy, &S::bindNodeProxy),
        KR_FUNC(setEndColor, &S::setEndColor),
        KR_FUNC(setFinishedCallback, &js_korrin_particle_ParticleSimulator_setFinishedCallback),
        KR_FUNC(setStopCallback, &js_korrin_particle_ParticleSimulator_setStopCallback),
        KR_FUNC(ctor, &se::binding::nativeCtor<S>));
    // Receives names and no class pointer, so the class must already be registered under
    // "middleware" when this runs. That is why it follows registerClass.
    copyClassExtendFunction("middleware", "ParticleSimulator");
    // Drops an exception still pending from the two steps above, so that it is not mistaken for an
    // error of whatever script code runs next.
    se::ScriptEngine::getInstance()->discardException();
    // Success depends on the class registration alone, not on the extend step.
    return cls != nullptr;
}

bool js_register_module_particle(se::Object* global)
{
    se::Object* ns = nullptr;
    // The namespace is shared with other middleware classes. An existing object is reused, so the
    // order in which the modules register does not lose their classes.
    getOrCreatePlainObject("middleware", global, &ns);
    js_register_particle_ParticleSimulator(ns);
    // Releases the reference taken above, after the registration that needed the pointer.
    ns->decRef();
    return true;
}
