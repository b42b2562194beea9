// The hand-written part of the "renderer" namespace: the stage functions ("addStage", "stageID",
// "stageIDs") and the class "Config", "setProperty" of EffectBase, "init" and "self" of
// EffectNative, and the node and vector functions of Camera, Light and View ("setNode",
// "getNode", "screenToWorld", "worldToScreen", "extractView", "getForward", "getPosition"). It adds to the prototypes that js_register_module_renderer_auto made, so it runs
// after it.
//
// Threading: script engine thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

extern se::ScriptClass* js_korrin_renderer_Config_class;

bool js_register_module_renderer_manual(se::Object* global);
