// The "renderer" namespace: the scene renderer's classes for scripts, one class table each,
// registered in the module's fixed order (parents before children). The hand-written additions
// come from js_register_module_renderer_manual, which runs after this.
//
// Design decisions:
// - Script names are the native names but for "EffectNative" (Effect) and "Base"
//   (BaseRenderer); report names keep the native names ("js_renderer_Effect_copy").
// - Passes, properties and defines have no script class: "getPasses", "getProperty" and
//   "getDefine" hand out plain objects and values made from them (null when there is none).
// - Finalizers of reference-counted classes give their reference back at the end of the frame
//   (releaseAfterFrame, jsb_gfx_auto.h); objects made by script constructors of the other
//   classes are deleted with their script object.
// - The twelve assembler classes carry "ctor", which gives an object that a script subclass made
//   a native assembler of the class; an object that already has its own keeps it. Their
//   "extend" is the scripts' kr.Class.extend when it exists at registration.
// - Array arguments that the assemblers bind (dirty word, local data, mesh data) must be typed
//   arrays (or undefined/null for none); other values are refused as "Error processing
//   arguments". Slot and mesh indices, which grow native lists to index + 1, must be below
//   65536.
//
// Threading: script engine thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

extern se::ScriptClass* js_korrin_renderer_ProgramLib_class;
extern se::Object* js_korrin_renderer_ProgramLib_proto;
extern se::ScriptClass* js_korrin_renderer_EffectBase_class;
extern se::Object* js_korrin_renderer_EffectBase_proto;
extern se::ScriptClass* js_korrin_renderer_MemPool_class;
extern se::Object* js_korrin_renderer_MemPool_proto;
extern se::ScriptClass* js_korrin_renderer_NodeProxy_class;
extern se::Object* js_korrin_renderer_NodeProxy_proto;
extern se::ScriptClass* js_korrin_renderer_Effect_class;
extern se::Object* js_korrin_renderer_Effect_proto;
extern se::ScriptClass* js_korrin_renderer_NodeMemPool_class;
extern se::Object* js_korrin_renderer_NodeMemPool_proto;
extern se::ScriptClass* js_korrin_renderer_EffectVariant_class;
extern se::Object* js_korrin_renderer_EffectVariant_proto;
extern se::ScriptClass* js_korrin_renderer_Camera_class;
extern se::Object* js_korrin_renderer_Camera_proto;
extern se::ScriptClass* js_korrin_renderer_AssemblerBase_class;
extern se::Object* js_korrin_renderer_AssemblerBase_proto;
extern se::ScriptClass* js_korrin_renderer_Assembler_class;
extern se::Object* js_korrin_renderer_Assembler_proto;
extern se::ScriptClass* js_korrin_renderer_AssemblerSprite_class;
extern se::Object* js_korrin_renderer_AssemblerSprite_proto;
extern se::ScriptClass* js_korrin_renderer_SimpleSprite3D_class;
extern se::Object* js_korrin_renderer_SimpleSprite3D_proto;
extern se::ScriptClass* js_korrin_renderer_SimpleSprite2D_class;
extern se::Object* js_korrin_renderer_SimpleSprite2D_proto;
extern se::ScriptClass* js_korrin_renderer_SlicedSprite3D_class;
extern se::Object* js_korrin_renderer_SlicedSprite3D_proto;
extern se::ScriptClass* js_korrin_renderer_MeshAssembler_class;
extern se::Object* js_korrin_renderer_MeshAssembler_proto;
extern se::ScriptClass* js_korrin_renderer_MaskAssembler_class;
extern se::Object* js_korrin_renderer_MaskAssembler_proto;
extern se::ScriptClass* js_korrin_renderer_TiledMapAssembler_class;
extern se::Object* js_korrin_renderer_TiledMapAssembler_proto;
extern se::ScriptClass* js_korrin_renderer_Particle3DAssembler_class;
extern se::Object* js_korrin_renderer_Particle3DAssembler_proto;
extern se::ScriptClass* js_korrin_renderer_SlicedSprite2D_class;
extern se::Object* js_korrin_renderer_SlicedSprite2D_proto;
extern se::ScriptClass* js_korrin_renderer_CustomAssembler_class;
extern se::Object* js_korrin_renderer_CustomAssembler_proto;
extern se::ScriptClass* js_korrin_renderer_Light_class;
extern se::Object* js_korrin_renderer_Light_proto;
extern se::ScriptClass* js_korrin_renderer_BaseRenderer_class;
extern se::Object* js_korrin_renderer_BaseRenderer_proto;
extern se::ScriptClass* js_korrin_renderer_ForwardRenderer_class;
extern se::Object* js_korrin_renderer_ForwardRenderer_proto;
extern se::ScriptClass* js_korrin_renderer_View_class;
extern se::Object* js_korrin_renderer_View_proto;
extern se::ScriptClass* js_korrin_renderer_RenderFlow_class;
extern se::Object* js_korrin_renderer_RenderFlow_proto;
extern se::ScriptClass* js_korrin_renderer_Scene_class;
extern se::Object* js_korrin_renderer_Scene_proto;
extern se::ScriptClass* js_korrin_renderer_RenderDataList_class;
extern se::Object* js_korrin_renderer_RenderDataList_proto;

bool js_register_module_renderer_auto(se::Object* global);
