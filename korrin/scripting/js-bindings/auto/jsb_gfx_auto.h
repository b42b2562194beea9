// The "gfx" namespace: the GL device layer's classes for scripts, one class table each
// (GraphicsHandle, RenderTarget, RenderBuffer, VertexBuffer, Device, Texture, Program, Texture2D,
// IndexBuffer, FrameBuffer, in this order of registration: parents first). The hand-written
// members and "VertexFormatNative" come from js_register_module_gfx_manual, which runs after this.
//
// Design decisions:
// - A script object owns one reference of its native object. A finalizer that runs inside a
//   collection makes no GL call there: it hands the reference to the autorelease pool, which the
//   run loop clears at the end of the frame on the main thread. At engine clean-up (no collection
//   in progress) the reference is released at once.
// - "Device" is rooted and never finalized; "destroy" detaches the native device from it first,
//   so later calls on the old object report "Invalid Native Object" instead of reaching freed
//   memory.
//
// Threading: script engine thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

extern se::ScriptClass* js_korrin_renderer_GraphicsHandle_class;
extern se::Object* js_korrin_renderer_GraphicsHandle_proto;
extern se::ScriptClass* js_korrin_renderer_RenderTarget_class;
extern se::Object* js_korrin_renderer_RenderTarget_proto;
extern se::ScriptClass* js_korrin_renderer_RenderBuffer_class;
extern se::Object* js_korrin_renderer_RenderBuffer_proto;
extern se::ScriptClass* js_korrin_renderer_VertexBuffer_class;
extern se::Object* js_korrin_renderer_VertexBuffer_proto;
extern se::ScriptClass* js_korrin_renderer_DeviceGraphics_class;
extern se::Object* js_korrin_renderer_DeviceGraphics_proto;
extern se::ScriptClass* js_korrin_renderer_Texture_class;
extern se::Object* js_korrin_renderer_Texture_proto;
extern se::ScriptClass* js_korrin_renderer_Program_class;
extern se::Object* js_korrin_renderer_Program_proto;
extern se::ScriptClass* js_korrin_renderer_Texture2D_class;
extern se::Object* js_korrin_renderer_Texture2D_proto;
extern se::ScriptClass* js_korrin_renderer_IndexBuffer_class;
extern se::Object* js_korrin_renderer_IndexBuffer_proto;
extern se::ScriptClass* js_korrin_renderer_FrameBuffer_class;
extern se::Object* js_korrin_renderer_FrameBuffer_proto;

bool js_register_module_gfx_auto(se::Object* global);

namespace korrin::bindings {

// The finalizer of script objects owning one reference of a korrin::Ref (see the header).
template <class C>
void releaseAfterFrame(void* nativeThis)
{
    if (nativeThis == nullptr) {
        return;
    }
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->setGarbageCollecting(true);
    C* native = static_cast<C*>(nativeThis);
    if (engine->isInCleanup()) {
        native->release();
    } else {
        native->autorelease();
    }
    engine->setGarbageCollecting(false);
}

// A constructor body that makes the native default object and reads no argument (any number is
// accepted). Objects that are not reference counted are recorded as made by a script constructor.
template <class C>
bool constructDefault(se::CallState& s)
{
    C* native = new C();
    s.thisObject()->setPrivateData(native);
    if constexpr (!std::is_base_of_v<korrin::Ref, C>) {
        se::CtorOwnedNativeMap::emplace(native);
    }
    return true;
}

// The address of a native object as scripts see it: the full pointer value as a number (exact
// below 2^53), so distinct objects never compare equal.
inline double addressOf(const void* native) { return static_cast<double>(reinterpret_cast<uintptr_t>(native)); }

} // namespace korrin::bindings
