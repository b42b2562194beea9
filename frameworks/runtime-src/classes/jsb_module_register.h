// The binding modules and the order in which every engine start publishes them
// to the scripts: later modules build on the namespace objects and classes of
// earlier ones, and jsbExtend (added by the start-up afterwards) runs last.
//
// Threading: main thread, before each start of the script engine.
#pragma once

namespace se {
class Object;
}

using ModuleRegistrar = bool (*)(se::Object* global);

// The 22 registrars in their order (the table registerAllBindingModules adds).
struct ModuleEntry {
    const char* name;
    ModuleRegistrar registrar;
};
extern const ModuleEntry kBindingModules[22];

// Adds the three engine hooks and the 22 registration callbacks; always true.
bool registerAllBindingModules();

// Modules of subsystems this build does not hold yet: each creates nothing and
// returns true, under its own name.
bool js_register_module_webgl(se::Object* global);
bool js_register_module_engine_auto(se::Object* global);
bool js_register_module_engine_manual(se::Object* global);
bool js_register_module_platform(se::Object* global);
bool js_register_module_network_auto(se::Object* global);
bool js_register_module_network_manual(se::Object* global);
bool js_register_module_xmlhttprequest(se::Object* global);
bool js_register_module_extension_auto(se::Object* global);
bool js_register_module_gfx_auto(se::Object* global);
bool js_register_module_gfx_manual(se::Object* global);
bool js_register_module_renderer_auto(se::Object* global);
bool js_register_module_renderer_manual(se::Object* global);
bool js_register_module_audioengine(se::Object* global);
bool js_register_module_websocket(se::Object* global);
bool js_register_module_socketio(se::Object* global);
bool js_register_module_middleware(se::Object* global);
bool js_register_module_spine_auto(se::Object* global);
bool js_register_module_spine_manual(se::Object* global);
bool js_register_module_dragonbones_auto(se::Object* global);
bool js_register_module_dragonbones_manual(se::Object* global);
bool js_register_module_particle(se::Object* global);
