// The hand-written part of the "gfx" namespace: the class "VertexFormatNative", "clear" and
// "setUniform" of "Device", the buffers' "init", "update", "self" and field properties, and
// "init" of "FrameBuffer". It adds to the prototypes that js_register_module_gfx_auto made, so
// it runs after it.
//
// Design decisions:
// - "setUniform" hands integer typed arrays over as 32-bit integers (GL's int and sampler
//   uniforms read integers), float arrays as floats; Float64 arrays are narrowed to floats.
// - The data-fetch callback that a buffer's "init" installs finds the buffer's script object
//   through the native-pointer map at each call, so it never reaches a collected object.
//
// Threading: script engine thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

extern se::ScriptClass* js_korrin_renderer_VertexFormat_class;
extern se::Object* js_korrin_renderer_VertexFormat_proto;

bool js_register_module_gfx_manual(se::Object* global);
