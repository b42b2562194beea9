/*
 * Puts two native classes, the middleware manager and its texture, on a script namespace object
 * called "middleware". The module function at the end obtains that object and hands it to one
 * registration function per class, and each of these fills its own pair of class and prototype
 * globals. Most script calls go straight to native methods. Manager teardown, the texture
 * parameter callback and the parameters record pass through the hand-written functions here.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_editor_support_auto.h"

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"
#include "renderer/Texture2D.h"

using korrin::bindings::ScriptFunction;
using korrin::middleware::MiddlewareManager;
using korrin::middleware::Texture2D;

// Null until the registration functions below run; registerClass receives the addresses of these
// globals to fill them.
se::ScriptClass* js_korrin_middleware_MiddlewareManager_class = nullptr;
se::Object* js_korrin_middleware_MiddlewareManager_proto = nullptr;
se::ScriptClass* js_korrin_middleware_Texture2D_class = nullptr;
se::Object* js_korrin_middleware_Texture2D_proto = nullptr;

namespace {

// The shared manager's script object must not outlive it.
void destroyManagerInstance()
{
    // With no manager the call does nothing, so a script may repeat it. Otherwise the detach goes
    // first, as it needs the manager's address while the manager still exists.
    if (!MiddlewareManager::hasInstance()) return;
    korrin::bindings::detachWrapperOf(MiddlewareManager::getInstance());
    MiddlewareManager::destroyInstance();
}

bool js_korrin_editor_support_Texture2D_setTexParamCallback(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    Texture2D::TexParamCallback callback;
    // When tiedTo yields no function, the callback stays empty, and setting it below replaces the
    // earlier one. Otherwise the lambda captures its own copy of the handle, so it stays usable
    // after this call returns.
    if (auto function = ScriptFunction::tiedTo(s.thisObject(), s.args()[0])) {
        callback = [function](int index, uint32_t minFilter, uint32_t magFilter, uint32_t wrapS, uint32_t wrapT) {
            function->call({se::Value(int32_t(index)), se::Value(minFilter), se::Value(magFilter), se::Value(wrapS),
                            se::Value(wrapT)});
        };
    }
    static_cast<Texture2D*>(s.nativeThis())->setTexParamCallback(std::move(callback));
    return true;
}

// The scripts have no form of the parameters record: every call fails as a conversion.
bool js_korrin_editor_support_Texture2D_setTexParameters(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    // Reached only with exactly one argument: none or two give the argument count error above,
    // while one gives the conversion error whatever its value.
    KR_CHECK_ARGUMENTS(false);
    return true;
}

}  // namespace

bool js_register_editor_support_MiddlewareManager(se::Object* ns)
{
    using M = MiddlewareManager;
    // A null class from registerClass becomes false. The script's destroyInstance is bound to the
    // local function instead of the native method, so that the wrapper is detached too.
    return se::binding::registerClass<M>(
               {"korrin_editor_support", "MiddlewareManager", ns, nullptr, &js_korrin_middleware_MiddlewareManager_proto,
                &js_korrin_middleware_MiddlewareManager_class},
               KR_CTOR(),
               KR_FUNC(render, &M::render),
               KR_FUNC(update, &M::update),
               KR_STATIC_FUNC(destroyInstance, &destroyManagerInstance),
               KR_STATIC_FUNC(generateModuleID, &M::generateModuleID),
               KR_STATIC_FUNC(getInstance, &M::getInstance))
           != nullptr;
}

bool js_register_editor_support_Texture2D(se::Object* ns)
{
    using T = Texture2D;
    return se::binding::registerClass<T>(
               {"korrin_editor_support", "Texture2D", ns, nullptr, &js_korrin_middleware_Texture2D_proto,
                &js_korrin_middleware_Texture2D_class},
               KR_CTOR(),
               KR_FUNC(getRealTextureIndex, &T::getRealTextureIndex),
               KR_FUNC(setTexParamCallback, &js_korrin_editor_support_Texture2D_setTexParamCallback),
               KR_FUNC(setPixelsHigh, &T::setPixelsHigh),
               KR_FUNC(getNativeTexture, &T::getNativeTexture),
               KR_FUNC(setTexParameters, &js_korrin_editor_support_Texture2D_setTexParameters),
               KR_FUNC(setRealTextureIndex, &T::setRealTextureIndex),
               KR_FUNC(getPixelsHigh, &T::getPixelsHigh),
               KR_FUNC(getPixelsWide, &T::getPixelsWide),
               KR_FUNC(setPixelsWide, &T::setPixelsWide),
               KR_FUNC(setNativeTexture, &T::setNativeTexture))
           != nullptr;
}

bool js_register_module_middleware(se::Object* global)
{
    se::Object* ns = nullptr;
    getOrCreatePlainObject("middleware", global, &ns);
    js_register_editor_support_MiddlewareManager(ns);
    js_register_editor_support_Texture2D(ns);
    // Gives back the reference obtained above, only after both registrations have used the object.
    ns->decRef();
    return true;
}
