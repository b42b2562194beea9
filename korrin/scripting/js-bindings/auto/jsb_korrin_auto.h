// The generated engine module: the core classes on "jsb" that the scripts reach directly
// (CanvasGradient, LabelRenderer, CanvasRenderingContext2D, Device, PlistParser; FileUtils from its own unit) and
// the module registrar that installs them at every engine start. Each class registration keeps
// its prototype and script class in the handles below, which the manual engine bindings
// (jsb_korrin_manual) read to extend the same classes.
//
// Threading: main thread only (inside the engine's start and script calls).
#pragma once

namespace se {
class Object;
class ScriptClass;
}  // namespace se

extern se::Object* js_korrin_CanvasGradient_proto;
extern se::ScriptClass* js_korrin_CanvasGradient_class;
extern se::Object* js_korrin_CanvasRenderingContext2D_proto;
extern se::ScriptClass* js_korrin_CanvasRenderingContext2D_class;
extern se::Object* js_korrin_Device_proto;
extern se::ScriptClass* js_korrin_Device_class;
extern se::Object* js_korrin_LabelRenderer_proto;
extern se::ScriptClass* js_korrin_LabelRenderer_class;
extern se::Object* js_korrin_SAXParser_proto;
extern se::ScriptClass* js_korrin_SAXParser_class;

bool js_register_engine_CanvasGradient(se::Object* ns);
bool js_register_engine_CanvasRenderingContext2D(se::Object* ns);
bool js_register_engine_Device(se::Object* ns);
bool js_register_engine_LabelRenderer(se::Object* ns);
bool js_register_engine_SAXParser(se::Object* ns);

bool js_register_module_engine_auto(se::Object* global);
