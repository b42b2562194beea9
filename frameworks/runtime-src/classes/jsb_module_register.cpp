/*
 * Hands the script engine an ordered table of module registrars together with three lifetime
 * hooks. registerAllBindingModules only stores callbacks, so it has to run before the engine
 * starts. ClassTypeRegistry exists from the before-init hook to the after-cleanup hook, and the
 * autorelease pool is emptied on both sides of the engine's cleanup.
 */
#include "jsb_module_register.h"

#include "base/AutoreleasePool.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"

namespace {

void clearCurrentPool() { korrin::PoolManager::getInstance()->getCurrentPool()->clear(); }

}  // namespace

// Position decides registration order. The bound 22 also stands in the header's declaration, so
// change both together; a bound larger than the list would leave null registrars that the loop
// still adds.
const ModuleEntry kBindingModules[22] = {
    {"js_register_module_global", js_register_module_global},
    {"js_register_module_webgl", js_register_module_webgl},
    {"js_register_module_engine_auto", js_register_module_engine_auto},
    {"js_register_module_engine_manual", js_register_module_engine_manual},
    {"js_register_module_platform", js_register_module_platform},
    {"js_register_module_network_auto", js_register_module_network_auto},
    {"js_register_module_network_manual", js_register_module_network_manual},
    {"js_register_module_xmlhttprequest", js_register_module_xmlhttprequest},
    {"js_register_module_extension_auto", js_register_module_extension_auto},
    {"js_register_module_gfx_auto", js_register_module_gfx_auto},
    {"js_register_module_gfx_manual", js_register_module_gfx_manual},
    {"js_register_module_renderer_auto", js_register_module_renderer_auto},
    {"js_register_module_renderer_manual", js_register_module_renderer_manual},
    {"js_register_module_audioengine", js_register_module_audioengine},
    {"js_register_module_websocket", js_register_module_websocket},
    {"js_register_module_socketio", js_register_module_socketio},
    {"js_register_module_middleware", js_register_module_middleware},
    {"js_register_module_spine_auto", js_register_module_spine_auto},
    {"js_register_module_spine_manual", js_register_module_spine_manual},
    {"js_register_module_dragonbones_auto", js_register_module_dragonbones_auto},
    {"js_register_module_dragonbones_manual", js_register_module_dragonbones_manual},
    {"js_register_module_particle", js_register_module_particle},
};

bool registerAllBindingModules() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeInitHook([] { ClassTypeRegistry::init(); });
    // Native objects that only dying script objects hold go before the context.
    engine->addBeforeCleanupHook([engine] {
        // A collection can put native objects into the pool, and clearing the pool can free what
        // kept further script objects alive; the second pass picks those up.
        for (int pass = 0; pass < 2; ++pass) {
            engine->garbageCollect();
            clearCurrentPool();
        }
    });
    for (const ModuleEntry& module : kBindingModules) {
        engine->addRegisterCallback(module.registrar);
    }
    engine->addAfterCleanupHook([] {
        // Objects still waiting in the pool are released while ClassTypeRegistry exists, hence
        // before destroy().
        clearCurrentPool();
        ClassTypeRegistry::destroy();
    });
    return true;
}
