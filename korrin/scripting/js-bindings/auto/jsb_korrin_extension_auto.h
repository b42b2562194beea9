// "jsb.AssetsManager", "jsb.EventAssetsManager" and "jsb.Manifest": the
// hot-update updater, its events and manifests for scripts, one class table
// each. Script functions set as the updater's callbacks are held with their
// receiver counted (not rooted) and the function rooted.
//
// Threading: script engine thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

extern se::ScriptClass* js_korrin_extension_AssetsManagerEx_class;
extern se::ScriptClass* js_korrin_extension_EventAssetsManagerEx_class;
extern se::ScriptClass* js_korrin_extension_Manifest_class;

bool js_register_extension_AssetsManagerEx(se::Object* ns);
bool js_register_extension_EventAssetsManagerEx(se::Object* ns);
bool js_register_extension_Manifest(se::Object* ns);
bool js_register_module_extension_auto(se::Object* global);
