/*
 * Adds hand-written functions to the renderer's script classes. The callbacks take their native
 * object from the call state, convert the script arguments, call the native method and write back
 * any result, returning false as soon as a checked step fails. Vector results travel through an
 * out object supplied by the script, and nodes cross the border through the "_proxy" and "_owner"
 * properties that link a script node with its native proxy. The registration function at the end
 * attaches everything to generated classes and prototypes, which must exist by then.
 */
#include "korrin/scripting/js-bindings/manual/jsb_renderer_manual.h"

#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"
#include "renderer/Camera.h"
#include "renderer/Config.h"
#include "renderer/Light.h"
#include "renderer/NodeProxy.h"
#include "renderer/View.h"
#include "renderer/Effect.h"
#include "renderer/EffectBase.h"
#include "renderer/Technique.h"

using namespace korrin::renderer;
using korrin::bindings::StrictString;

// Null until registration, which hands its address to registerClass to be filled in.
se::ScriptClass* js_korrin_renderer_Config_class = nullptr;

namespace {

// ---- Effects ----

bool js_renderer_EffectBase_setProperty(se::CallState& s)
{
    // The cast comes before the check, which is harmless because the pointer is not used until the
    // check has passed.
    auto* effect = static_cast<EffectBase*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    // The script must pass all of (name, value, passIdx, directly); leaving out the last two is
    // refused, not defaulted.
    if (args.size() != 4) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 4);
        return false;
    }
    std::string name;
    seval_to_std_string(args[0], &name);
    int32_t passIdx = -1;
    KR_CHECK(seval_to_int32(args[2], &passIdx), "passIdx Error");
    bool directly = false;
    seval_to_boolean(args[3], &directly);
    // The value goes on unconverted, because the kind it must have depends on the type of the
    // property found in the passes.
    KR_CHECK_ARGUMENTS(seval_to_Effect_setProperty(name, args[1], effect, passIdx, directly));
    return true;
}

// Replaces nothing on the script side: it turns the script's technique array into native
// techniques and hands them to the effect. At least one argument is needed, and further ones are
// ignored.
bool js_renderer_Effect_init(se::CallState& s)
{
    auto* effect = static_cast<Effect*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    std::vector<Technique*> techniques;
    // Returning early here leaks nothing, since a failed conversion has already released its
    // techniques and emptied the list. After a success this function owns one reference to each
    // entry and must give it back.
    KR_CHECK_ARGUMENTS(seval_to_EffectAsset(s.args()[0], &techniques));
    effect->init(techniques);
    // The effect holds its own references now.
    for (Technique* technique : techniques) {
        // Balances the one retain the converter made for each technique. It has to follow init, or
        // a technique could lose its last reference before the effect takes it.
        technique->release();
    }
    return true;
}

// Gives scripts the native object's address as a number, which identifies the native object and
// not its script wrapper.
bool js_renderer_Effect_self(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    s.returnValue().setNumber(korrin::bindings::addressOf(s.nativeThis()));
    return true;
}

// ---- Nodes, cameras, lights and views ----

// The native proxy of a script node: its "_proxy" property.
template <class Owner>
bool setNodeFromScript(se::CallState& s, Owner* owner, const char* name)
{
    // The setters of Camera and Light share this code; Owner only needs a setNode that takes a
    // NodeProxy pointer.
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    se::Value proxy;
    // The order of the tests matters: toObject may be used only once the argument is known to be
    // an object.
    if (!args[0].isObject() || !args[0].toObject()->getProperty("_proxy", &proxy)) {
        // The name is the calling binding's own __func__, so the report points at the Camera or
        // Light function and not at this shared template.
        se::binding::reportPrecondition(__FILE__, __LINE__, name, "Cannot find node proxy form Node");
        return false;
    }
    NodeProxy* node = nullptr;
    // Finding a "_proxy" is not enough: it must also convert to a NodeProxy. The owner is left
    // untouched until both steps have succeeded.
    if (!se::Converter<NodeProxy*>::fromValue(proxy, &node)) {
        se::binding::reportPrecondition(__FILE__, __LINE__, name, "Invalid Node Proxy");
        return false;
    }
    owner->setNode(node);
    return true;
}

bool js_renderer_Camera_setNode(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return setNodeFromScript(s, static_cast<Camera*>(s.nativeThis()), __func__);
}

bool js_renderer_Light_setNode(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return setNodeFromScript(s, static_cast<Light*>(s.nativeThis()), __func__);
}

// The camera's node as the script node that owns its proxy; null without a node.
bool js_renderer_Camera_getNode(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    NodeProxy* node = static_cast<Camera*>(s.nativeThis())->getNode();
    if (node == nullptr) {
        s.returnValue().setNull();
        return true;
    }
    // Two steps lead back to the script node: the native proxy becomes its script wrapper, then
    // the wrapper's "_owner" is read. If either gives nothing, owner keeps its default value and
    // the call still succeeds.
    se::Value proxy;
    native_ptr_to_seval(node, &proxy);
    se::Value owner;
    if (proxy.isObject()) {
        proxy.toObject()->getProperty("_owner", &owner);
    }
    s.returnValue() = owner;
    return true;
}

// Writes x, y, z into the out object (the first argument) and returns it.
bool returnThroughOut(se::CallState& s, const korrin::Vec3& v)
{
    // Callers must have checked that the first argument exists and is an object; nothing is tested
    // here. Since that same object is returned, a script can use the result directly in an
    // expression.
    se::Object* out = s.args()[0].toObject();
    out->setProperty("x", se::Value(v.x));
    out->setProperty("y", se::Value(v.y));
    out->setProperty("z", se::Value(v.z));
    s.returnValue() = s.args()[0];
    return true;
}

// The index is turned into text and joined to the message, so it must be written as a literal:
// index 2 reports "Convert arg2 failed!".
#define KR_CONVERT_ARG(index, ok) KR_CHECK(ok, "Convert arg" #index " failed!")

// (out, position, width, height) through `convert`.
template <void (Camera::*Convert)(korrin::Vec3&, const korrin::Vec3&, int, int)>
bool convertThroughCamera(se::CallState& s)
{
    // The native object is not checked here; the bindings that call this template do so first.
    auto* camera = static_cast<Camera*>(s.nativeThis());
    const se::ValueArray& args = s.args();
    if (args.size() != 4) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 4);
        return false;
    }
    KR_CONVERT_ARG(0, args[0].isObject());
    korrin::Vec3 position;
    KR_CONVERT_ARG(1, seval_to_Vec3(args[1], &position));
    int32_t width = 0;
    int32_t height = 0;
    KR_CONVERT_ARG(2, seval_to_int32(args[2], &width));
    KR_CONVERT_ARG(3, seval_to_int32(args[3], &height));
    // The result is a separate vector, and the out object is written only after the position has
    // been read and the conversion is done. A script may therefore pass one object as both: with
    // (v, v, 800, 600), v is read in full before its x is overwritten.
    korrin::Vec3 result;
    (camera->*Convert)(result, position, width, height);
    return returnThroughOut(s, result);
}

bool js_renderer_Camera_screenToWorld(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return convertThroughCamera<&Camera::screenToWorld>(s);
}

bool js_renderer_Camera_worldToScreen(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return convertThroughCamera<&Camera::worldToScreen>(s);
}

bool js_renderer_Light_extractView(se::CallState& s)
{
    auto* light = static_cast<Light*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    View* view = nullptr;
    // The view is dereferenced below, so a conversion that succeeds with a null pointer has to
    // fail here as well.
    KR_CONVERT_ARG(0, se::Converter<View*>::fromValue(args[0], &view) && view != nullptr);
    std::vector<std::string> stages;
    KR_CONVERT_ARG(1, seval_to_std_vector_string(args[1], &stages));
    light->extractView(*view, stages);
    return true;
}

// Shared body of the View getters: `read` is called with the view and a native vector to fill, and
// the vector is then copied to the script's out object. The caller must have checked the native
// object.
template <class Read>
bool viewVector(se::CallState& s, Read read)
{
    auto* view = static_cast<View*>(s.nativeThis());
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    // Needed before returnThroughOut, which uses the argument as an object without testing it.
    KR_CONVERT_ARG(0, args[0].isObject());
    korrin::Vec3 result;
    read(view, result);
    return returnThroughOut(s, result);
}

bool js_renderer_View_getForward(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return viewVector(s, [](View* view, korrin::Vec3& out) { view->getForward(out); });
}

bool js_renderer_View_getPosition(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return viewVector(s, [](View* view, korrin::Vec3& out) { view->getPosition(out); });
}

// ---- Stages ----

void addStage(const std::string& name) { Config::addStage(name); }
// Config.addStage takes strings only.
void addStageNamed(const StrictString& name) { Config::addStage(name.text); }

} // namespace

// Fetches or creates the "renderer" namespace object, registers Config in it, and extends the
// generated prototypes. Run before the generated registration, it would have no classes or
// prototypes to extend.
bool js_register_module_renderer_manual(se::Object* global)
{
    using se::binding::extendClass;
    se::Object* ns = nullptr;
    getOrCreatePlainObject("renderer", global, &ns);
    // Config's addStage goes through StrictString and so refuses a number, whereas the namespace's
    // own addStage registered below takes a std::string and does not have that restriction.
    se::binding::registerClass<Config>({"renderer", "Config", ns, nullptr, nullptr, &js_korrin_renderer_Config_class},
                                       KR_STATIC_FUNC(addStage, &addStageNamed));
    extendClass<Effect>(js_korrin_renderer_Effect_class, js_korrin_renderer_Effect_proto, "renderer", "Effect",
                        KR_FUNC(self, js_renderer_Effect_self));
    extendClass<Light>(js_korrin_renderer_Light_class, js_korrin_renderer_Light_proto, "renderer", "Light",
                       KR_FUNC(extractView, js_renderer_Light_extractView),
                       KR_FUNC(setNode, js_renderer_Light_setNode));
    extendClass<View>(js_korrin_renderer_View_class, js_korrin_renderer_View_proto, "renderer", "View",
                      KR_FUNC(getForward, js_renderer_View_getForward),
                      KR_FUNC(getPosition, js_renderer_View_getPosition));
    se::binding::registerFunctions(ns, "renderer",
                                   KR_STATIC_FUNC(addStage, &addStage),
                                   KR_STATIC_FUNC_AS(stageIDs, getStageIDs, &Config::getStageIDs),
                                   KR_STATIC_FUNC_AS(stageID, getStageID, &Config::getStageID));
    extendClass<Camera>(js_korrin_renderer_Camera_class, js_korrin_renderer_Camera_proto, "renderer", "Camera",
                        KR_FUNC(setNode, js_renderer_Camera_setNode),
                        KR_FUNC(getNode, js_renderer_Camera_getNode),
                        KR_FUNC(screenToWorld, js_renderer_Camera_screenToWorld),
                        KR_FUNC(worldToScreen, js_renderer_Camera_worldToScreen));
    // Effect is extended a second time: this adds init to the same prototype that received self
    // above.
    extendClass<Effect>(js_korrin_renderer_Effect_class, js_korrin_renderer_Effect_proto, "renderer", "Effect",
                        KR_FUNC(init, js_renderer_Effect_init));
    extendClass<EffectBase>(js_korrin_renderer_EffectBase_class, js_korrin_renderer_EffectBase_proto, "renderer",
                            "EffectBase", KR_FUNC(setProperty, js_renderer_EffectBase_setProperty));
    // Gives back the reference obtained with the namespace object. It must stay after the last use
    // of ns, which is the registration of the stage functions.
    ns->decRef();
    return true;
}
