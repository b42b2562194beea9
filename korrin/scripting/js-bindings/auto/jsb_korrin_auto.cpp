/*
 * Builds the script classes for canvas drawing, gradients, labels, device queries and plist
 * parsing, and hangs them on the "jsb" object. The module registrar at the end fetches that object
 * and passes it to one registrar per class; each gives registerClass a descriptor (module, script
 * name, namespace, parent prototype, the two handles to fill) and its list of methods. When a
 * script then runs `new`, the constructor body makes the native object and stores it as the
 * private data of the script object, where later method calls find it. Most methods bind straight
 * to native members; hand-written bodies stand where arguments or ownership need special handling.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_auto.h"

#include "base/SAXParser.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_fileutils_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "platform/Device.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "text/CanvasRenderingContext2D.h"
#include "text/LabelRenderer.h"

using korrin::CanvasGradient;
using korrin::CanvasRenderingContext2D;
using korrin::Device;
using korrin::LabelRenderer;
using korrin::SAXParser;

// Null until the matching registrar has run, since registerClass fills them through the addresses
// in its descriptor. Code that extends one of these classes must therefore run after
// js_register_module_engine_auto.
se::Object* js_korrin_CanvasGradient_proto = nullptr;
se::ScriptClass* js_korrin_CanvasGradient_class = nullptr;
se::Object* js_korrin_CanvasRenderingContext2D_proto = nullptr;
se::ScriptClass* js_korrin_CanvasRenderingContext2D_class = nullptr;
se::Object* js_korrin_Device_proto = nullptr;
se::ScriptClass* js_korrin_Device_class = nullptr;
se::Object* js_korrin_LabelRenderer_proto = nullptr;
se::ScriptClass* js_korrin_LabelRenderer_class = nullptr;
se::Object* js_korrin_SAXParser_proto = nullptr;
se::ScriptClass* js_korrin_SAXParser_class = nullptr;

namespace {

// A native object made by a script constructor, on the new script object that owns it.
template <class T>
bool attachOwned(se::CallState& s, T* native) {
    // Null means the nothrow `new` of the caller failed. Returning before the two records below
    // leaves the script object without private data and the map without an entry.
    if (native == nullptr) {
        return false;
    }
    // The two records belong together: the private data lets methods reach the native object, the
    // map entry marks it as made by a script constructor.
    s.thisObject()->setPrivateData(native);
    se::CtorOwnedNativeMap::emplace(native);
    return true;
}

// A constructor that reads none of its arguments.
template <class T>
bool constructIgnoringArguments(se::CallState& s) {
    // The nothrow form turns a failed allocation into null, which attachOwned reports as false
    // instead of an exception passing through the script engine.
    return attachOwned(s, new (std::nothrow) T());
}

}  // namespace

// Width and height are both converted (a missing one fails as undefined); the count is not checked.
bool js_engine_CanvasRenderingContext2D_constructor(se::CallState& s) {
    const se::ValueArray& args = s.args();
    float width = 0, height = 0;
    bool ok = seval_to_float(args.size() > 0 ? args[0] : se::Value::Undefined, &width);
    // The conversion stands left of `&& ok` so that it runs even when the width has failed.
    // Arguments (10, 20, 5) give 10 by 20 and the 5 is ignored; (10) alone fails on the height.
    ok = seval_to_float(args.size() > 1 ? args[1] : se::Value::Undefined, &height) && ok;
    KR_CHECK_ARGUMENTS(ok);
    return attachOwned(s, new (std::nothrow) CanvasRenderingContext2D(width, height));
}

bool js_register_engine_CanvasGradient(se::Object* ns) {
    return se::binding::registerClass<CanvasGradient>(
               {"engine", "CanvasGradient", ns, nullptr, &js_korrin_CanvasGradient_proto,
                &js_korrin_CanvasGradient_class},
               KR_CTOR_BODY(constructIgnoringArguments<CanvasGradient>),
               KR_FUNC(addColorStop, &CanvasGradient::addColorStop))
        != nullptr;
}

bool js_register_engine_CanvasRenderingContext2D(se::Object* ns) {
    using C = CanvasRenderingContext2D;
    // Only fillText and strokeText carry a default: a call that leaves out the last argument
    // passes -1.0 to the native method. The other methods have no default to fall back on.
    return se::binding::registerClass<C>(
               {"engine", "CanvasRenderingContext2D", ns, nullptr, &js_korrin_CanvasRenderingContext2D_proto,
                &js_korrin_CanvasRenderingContext2D_class},
               KR_CTOR_BODY(js_engine_CanvasRenderingContext2D_constructor),
               KR_FUNC(restore, &C::restore),
               KR_FUNC(moveTo, &C::moveTo),
               KR_FUNC(lineTo, &C::lineTo),
               KR_FUNC(setPremultiply, &C::setPremultiply),
               KR_FUNC(setTransform, &C::setTransform),
               KR_FUNC(stroke, &C::stroke),
               KR_FUNC(measureText, &C::measureText),
               KR_FUNC(fill, &C::fill),
               KR_FUNC(_fillImageData, &C::_fillImageData),
               KR_FUNC(scale, &C::scale),
               KR_FUNC(clearRect, &C::clearRect),
               KR_FUNC(transform, &C::transform),
               KR_FUNC_DEFAULTS(fillText, &C::fillText, -1.0f),
               KR_FUNC_DEFAULTS(strokeText, &C::strokeText, -1.0f),
               KR_FUNC(save, &C::save),
               KR_FUNC(fillRect, &C::fillRect),
               KR_FUNC(rotate, &C::rotate),
               KR_FUNC(beginPath, &C::beginPath),
               KR_FUNC(rect, &C::rect),
               KR_FUNC(translate, &C::translate),
               KR_FUNC(createLinearGradient, &C::createLinearGradient),
               KR_FUNC(closePath, &C::closePath))
        != nullptr;
}

// Any arguments are accepted and none is read; the one reference is the script object's.
bool js_engine_LabelRenderer_constructor(se::CallState& s) {
    // Does not go through attachOwned: the reference that `new` starts with passes to the script
    // object as it is, so there is no extra retain and no CtorOwnedNativeMap entry.
    s.thisObject()->setPrivateData(new LabelRenderer());
    return true;
}

// The renderer keeps the component object beyond the call, so it takes the argument's own
// wrapper: undefined or null give none, any other kind fails the conversion.
bool js_engine_LabelRenderer_setJsComponent(se::CallState& s) {
    auto* renderer = static_cast<LabelRenderer*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    // The count is exact, so an explicit undefined or null is needed to clear the component; a
    // call with no argument is an error. It also makes reading args[0] below valid.
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    KR_CHECK_ARGUMENTS(args[0].isObject() || args[0].isUndefined() || args[0].isNull());
    // toObject is reached only for a real object; undefined and null, the other kinds let through
    // above, both become a null pointer.
    renderer->setJsComponent(args[0].isObject() ? args[0].toObject() : nullptr);
    return true;
}

bool js_register_engine_LabelRenderer(se::Object* ns) {
    using L = LabelRenderer;
    const bool made = se::binding::registerClass<L>(
                          {"engine", "LabelRenderer", ns, nullptr, &js_korrin_LabelRenderer_proto,
                           &js_korrin_LabelRenderer_class},
                          KR_CTOR_BODY(js_engine_LabelRenderer_constructor),
                          KR_FUNC(setEffect, &L::setEffect),
                          KR_FUNC(bindNodeProxy, &L::bindNodeProxy),
                          KR_FUNC(render, &L::render),
                          KR_FUNC(setJsComponent, js_engine_LabelRenderer_setJsComponent),
                          KR_FUNC(getJsComponent, &L::getJsComponent),
                          KR_FUNC(ctor, &se::binding::nativeCtor<LabelRenderer>))
                      != nullptr;
    // Runs after registerClass because it names the class by its place in "jsb", which has to
    // exist by then.
    copyClassExtendFunction("jsb", "LabelRenderer");
    // Drops an exception left pending by the steps above, so that it does not surface in the next
    // registration. The result was taken earlier and still tells only whether the class was made.
    se::ScriptEngine::getInstance()->discardException();
    return made;
}

bool js_register_engine_Device(se::Object* ns) {
    // Every entry is static, so scripts call these on jsb.Device itself and no native object is
    // involved.
    return se::binding::registerClass<Device>(
               {"engine", "Device", ns, nullptr, &js_korrin_Device_proto, &js_korrin_Device_class},
               KR_STATIC_FUNC(getDevicePixelRatio, &Device::getDevicePixelRatio),
               KR_STATIC_FUNC(setAccelerometerEnabled, &Device::setAccelerometerEnabled),
               KR_STATIC_FUNC(setAccelerometerInterval, &Device::setAccelerometerInterval),
               KR_STATIC_FUNC(vibrate, &Device::vibrate),
               KR_STATIC_FUNC(setKeepScreenOn, &Device::setKeepScreenOn),
               KR_STATIC_FUNC(getNetworkType, &Device::getNetworkType),
               KR_STATIC_FUNC(getBatteryLevel, &Device::getBatteryLevel),
               KR_STATIC_FUNC(getDeviceRotation, &Device::getDeviceRotation),
               KR_STATIC_FUNC(getDPI, &Device::getDPI),
               KR_STATIC_FUNC(getSafeAreaEdge, &Device::getSafeAreaEdge),
               KR_STATIC_FUNC(getDeviceModel, &Device::getDeviceModel))
        != nullptr;
}

// The script class "PlistParser" over the XML SAX parser; its one object comes from
// PlistParser.getInstance (jsb_korrin_manual).
bool js_register_engine_SAXParser(se::Object* ns) {
    // The script name differs from the native type and the handles, so a search for uses has to
    // cover both names. No constructor body is passed.
    return se::binding::registerClass<SAXParser>(
               {"engine", "PlistParser", ns, nullptr, &js_korrin_SAXParser_proto, &js_korrin_SAXParser_class},
               KR_FUNC(init, &SAXParser::init))
        != nullptr;
}

// ---- The module ----

bool js_register_module_engine_auto(se::Object* global) {
    se::Object* ns = nullptr;
    getOrCreatePlainObject("jsb", global, &ns);
    // The results are not read: a class that fails to register does not stop the ones after it,
    // and the module still reports true. The five classes of this unit name no parent prototype,
    // so their order among themselves is free.
    js_register_engine_CanvasGradient(ns);
    js_register_engine_LabelRenderer(ns);
    js_register_engine_CanvasRenderingContext2D(ns);
    js_register_engine_Device(ns);
    js_register_engine_SAXParser(ns);
    js_register_engine_FileUtils(ns);
    // Gives up the reference obtained with the namespace object. It comes last because every
    // registrar above still uses ns.
    ns->decRef();
    return true;
}
