// "jsb.Downloader": the downloader for scripts (file tasks only), with its
// three callbacks. One class table; the hand-written members are rows of it.
//
// Threading: script engine thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

extern se::ScriptClass* js_korrin_network_Downloader_class;
extern se::Object* js_korrin_network_Downloader_proto;

bool js_register_network_Downloader(se::Object* ns);
bool js_register_module_network_auto(se::Object* global);
bool js_register_module_network_manual(se::Object* global);
