// The one shape of the WebGL functions on "__gl", written once; each function is then a row that
// names its operation and the kinds of its arguments:
//     KR_WEBGL(JSB_glBindBuffer, bindBuffer, E, Obj)
//     static bool bindBuffer(GLenum target, WebGLObject* buffer) {...}
// The row is the V8 callback itself (as the class tables' rows are): it checks the exact argument
// count ("Invalid number of arguments"), converts every argument by its kind straight from the
// V8 value (all run, the results combined; "Error processing arguments"), and calls the
// operation, which runs WebGL's tests through `fail` (the location line, pendingError set, false)
// and then GL. On false it writes the registration's "Failed to invoke" line. An operation that
// answers a result takes a se::CallState first and sets its return value.
//
// Kinds: E unsigned (enum, mask, index), I int, F float (not NaN), B GL boolean (low 8 bits of a
// 16-bit read), S string, Obj a WebGL object or null (objects of other classes are refused),
// V typed array / ArrayBuffer / null, FA and IA blocks of 32-bit floats / ints.
// Each kind has the converter's rule (`from`, on a se::Value) and a fast form (`fast`) for the
// values a frame passes (small integers, numbers, booleans, WebGL objects, typed arrays); a value
// the fast form does not take goes through `from`, so results and messages are the converter's.
//
// Hand-written bodies (KR_WEBGL_BODY) keep the binding layer's body shape.
//
// Threading: main thread only.
#pragma once

#include <GL/glew.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_webgl_objects.h"

namespace korrin::webgl {

// The function that runs now; its name goes into the location line of a failed test.
extern const se::BindingSite* currentFunction;

// "jsb: ERROR: File %s: Line: %d, Function: %s\n" for the running function.
void reportLocation();
// The location line, then `message` ("Invalid number of arguments", ...).
void reportFailure(const char* message);
// The exact argument count, else "Invalid number of arguments" (`prefix` goes before it).
bool hasArgumentCount(const se::CallState& s, size_t count, const char* prefix = "");
// null for a negative GL answer, else the number.
void setNonNegativeOrNull(se::Value* out, GLint value);
// A failed WebGL test: the location line, pendingError = error; false.
bool fail(GLenum error);

// The script classes of the six WebGL object kinds (set at registration, null before).
extern se::ScriptClass* textureClass;
extern se::ScriptClass* programClass;
extern se::ScriptClass* bufferClass;
extern se::ScriptClass* renderbufferClass;
extern se::ScriptClass* framebufferClass;
extern se::ScriptClass* shaderClass;

// The WebGL classes are recognised by their script classes.
inline bool isWebGLObjectClass(const se::ScriptClass* cls)
{
    return cls != nullptr && (cls == bufferClass || cls == textureClass || cls == programClass ||
                              cls == framebufferClass || cls == renderbufferClass || cls == shaderClass);
}

// The view argument: data, byte length, and whether the script passed null/undefined.
struct View {
    void* data = nullptr;
    size_t length = 0;
    bool isNull = true;
};

namespace fast {

inline bool int32Of(v8::Local<v8::Value> v, int32_t* out)
{
    if (v->IsInt32()) {
        *out = v.As<v8::Int32>()->Value();
        return true;
    }
    return false;
}

// The bytes of a typed array or ArrayBuffer, as JSB_get_arraybufferview_dataptr reads them.
inline bool bytesOf(v8::Local<v8::Value> v, void** data, size_t* length)
{
    if (v->IsTypedArray()) {
        v8::Local<v8::TypedArray> view = v.As<v8::TypedArray>();
        // Buffer() moves an on-heap view's contents off V8's moving heap, so the address is stable.
        *data = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
        *length = view->ByteLength();
        return true;
    }
    if (v->IsArrayBuffer()) {
        v8::Local<v8::ArrayBuffer> buffer = v.As<v8::ArrayBuffer>();
        *data = buffer->Data();
        *length = buffer->ByteLength();
        return true;
    }
    return false;
}

// The native object of an instance of a WebGL class; null when the value is none.
inline WebGLObject* objectOf(v8::Local<v8::Value> v)
{
#if !defined(V8_ENABLE_CHECKS)
    if (v->IsObject()) {
        v8::Local<v8::Object> object = v.As<v8::Object>();
        // The class field is written with the pointer field, so a WebGL class there means the
        // pointer field holds that class's native object.
        if (object->InternalFieldCount() > se::kNativeClassField &&
            isWebGLObjectClass(
                static_cast<const se::ScriptClass*>(object->GetAlignedPointerFromInternalField(se::kNativeClassField)))) {
            return static_cast<WebGLObject*>(object->GetAlignedPointerFromInternalField(se::kPrivateDataField));
        }
    }
#endif
    return nullptr;
}

}  // namespace fast

struct E {
    using type = GLuint;
    static bool from(const se::Value& v, type* out);
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        int32_t i = 0;
        // Modular, as the converter's unsigned rule.
        return fast::int32Of(v, &i) && ((*out = static_cast<GLuint>(i)), true);
    }
};
struct I {
    using type = GLint;
    static bool from(const se::Value& v, type* out);
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out) { return fast::int32Of(v, out); }
};
struct F {
    using type = GLfloat;
    static bool from(const se::Value& v, type* out);
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        if (v->IsNumber()) {
            const double d = v.As<v8::Number>()->Value();
            if (!std::isnan(d)) {
                *out = static_cast<GLfloat>(d);
                return true;
            }
        }
        return false;
    }
};
struct B {
    using type = GLboolean;
    static bool from(const se::Value& v, type* out);
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        if (v->IsBoolean()) {
            *out = v->IsTrue() ? 1 : 0;
            return true;
        }
        int32_t i = 0;
        return fast::int32Of(v, &i) && ((*out = static_cast<GLboolean>(i & 0xFF)), true);
    }
};
struct S {
    using type = std::string;
    static bool from(const se::Value& v, type* out);
    static bool fast(v8::Isolate* isolate, v8::Local<v8::Value> v, type* out)
    {
        if (!v->IsString()) {
            return false;
        }
        // The same reading as the script value's.
        v8::String::Utf8Value utf8(isolate, v);
        if (*utf8 == nullptr) {
            out->clear();
        } else {
            out->assign(*utf8, static_cast<size_t>(utf8.length()));
        }
        return true;
    }
};
struct Obj {
    using type = WebGLObject*;
    static bool from(const se::Value& v, type* out);
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        if (v->IsNullOrUndefined()) {
            *out = nullptr;
            return true;
        }
        *out = fast::objectOf(v);
        return *out != nullptr;
    }
};
// The same, refusing null (the object parameter queries).
struct ObjRequired {
    using type = WebGLObject*;
    static bool from(const se::Value& v, type* out) { return !v.isUndefinedOrNull() && Obj::from(v, out); }
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        *out = fast::objectOf(v);
        return *out != nullptr;
    }
};
struct V {
    using type = View;
    static bool from(const se::Value& v, type* out);
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        if (v->IsNullOrUndefined()) {
            *out = View{};
            return true;
        }
        out->isNull = false;
        return fast::bytesOf(v, &out->data, &out->length);
    }
};
// Typed arrays and ArrayBuffers are used in place; script arrays are copied by `from`.
template <bool (*Read)(const se::Value&, GLArrayData*)>
struct ArrayKind {
    using type = GLArrayData;
    static bool from(const se::Value& v, type* out) { return Read(v, out); }
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        void* data = nullptr;
        size_t length = 0;
        // An empty one is refused by `from`, with its message.
        if (!fast::bytesOf(v, &data, &length) || length == 0 || data == nullptr) {
            return false;
        }
        out->data = data;
        out->count = static_cast<uint32_t>(length / 4);
        out->owned = false;
        return true;
    }
};
using FA = ArrayKind<readFloatData>;
using IA = ArrayKind<readIntData>;

// The GL name of an object argument: 0 for null (a framebuffer argument passes `none`).
inline GLuint idOf(const WebGLObject* object, GLuint none = 0) { return object != nullptr ? object->_id : none; }

// A GL function as a row's operation: a function of libGL, or a GLEW pointer (checked, so that an
// entry point the driver lacks latches GL_INVALID_OPERATION instead of being called).
template <auto Function, class... Values>
bool callGL(Values... values)
{
    using Pointer = decltype(Function);
    if constexpr (std::is_pointer_v<std::remove_pointer_t<Pointer>>) {
        if (*Function == nullptr) {
            return fail(GL_INVALID_OPERATION);
        }
        (*Function)(values...);
    } else {
        Function(values...);
    }
    return true;
}

// The "Failed to invoke" line of the row's registration (cold).
void reportCallFailure(const v8::FunctionCallbackInfo<v8::Value>& info, const se::BindingSite& site);

// An operation that answers a result takes a call state first (its return value becomes the
// script's result, also when the operation fails); an operation of the bindings returns bool; a
// GL function returns nothing.
template <auto Operation, bool NullFirst, class... Values>
bool invokeOperation(const v8::FunctionCallbackInfo<v8::Value>& info, Values&... values)
{
    if constexpr (std::is_invocable_r_v<bool, decltype(Operation), se::CallState&, Values&...>) {
        se::CallState s;
        if constexpr (NullFirst) {
            s.returnValue().setNull();
        }
        const bool ok = Operation(s, values...);
        if (!s.returnValue().isUndefined()) {
            se::setReturnValue(s.returnValue(), info);
        }
        return ok;
    } else if constexpr (std::is_invocable_r_v<bool, decltype(Operation), Values&...>) {
        return Operation(values...);
    } else {
        return callGL<Operation>(values...);
    }
}

template <class Kind>
__attribute__((noinline)) bool convertThroughValue(v8::Isolate* isolate, v8::Local<v8::Value> v,
                                                   typename Kind::type* out)
{
    se::Value value;
    se::valueFromJS(isolate, v, &value);
    return Kind::from(value, out);
}

template <class... Kinds, size_t... Index>
__attribute__((always_inline)) inline bool convertAll(const v8::FunctionCallbackInfo<v8::Value>& info,
                                                      std::tuple<typename Kinds::type...>& locals,
                                                      std::index_sequence<Index...>)
{
    [[maybe_unused]] v8::Isolate* isolate = info.GetIsolate();
    bool ok = true;
    ((ok = (Kinds::fast(isolate, info[static_cast<int>(Index)], &std::get<Index>(locals)) ||
            convertThroughValue<Kinds>(isolate, info[static_cast<int>(Index)], &std::get<Index>(locals))) &&
           ok),
     ...);
    return ok;
}

// `NullFirst`: the result is null before anything else, so that any failure leaves null.
template <const se::BindingSite& Site, auto Operation, bool NullFirst, class... Kinds>
void shapeCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    currentFunction = &Site;
    if constexpr (NullFirst) {
        info.GetReturnValue().SetNull();
    }
    if (info.Length() != static_cast<int>(sizeof...(Kinds))) {
        reportFailure("Invalid number of arguments");
        reportCallFailure(info, Site);
        return;
    }
    std::tuple<typename Kinds::type...> locals;
    if (!convertAll<Kinds...>(info, locals, std::index_sequence_for<Kinds...>{})) {
        reportFailure("Error processing arguments");
        reportCallFailure(info, Site);
        return;
    }
    const bool ok = std::apply(
        [&info](auto&... values) { return invokeOperation<Operation, NullFirst>(info, values...); }, locals);
    if (!ok) {
        reportCallFailure(info, Site);
    }
}

}  // namespace korrin::webgl

// One WebGL function: `native`, a V8 callback, runs `operation` with arguments of the kinds given.
#define KR_WEBGL(native, operation, ...)                                                                   \
    static constexpr ::se::BindingSite native##_site{#native, __FILE__, __LINE__};                         \
    void native(const ::v8::FunctionCallbackInfo<::v8::Value>& info)                                       \
    {                                                                                                      \
        ::korrin::webgl::shapeCallback<native##_site, operation, false, ##__VA_ARGS__>(info);              \
    }

// The same for a query whose result is null until it answers, so that any failure leaves null.
#define KR_WEBGL_NULL_FIRST(native, operation, ...)                                                        \
    static constexpr ::se::BindingSite native##_site{#native, __FILE__, __LINE__};                         \
    void native(const ::v8::FunctionCallbackInfo<::v8::Value>& info)                                       \
    {                                                                                                      \
        ::korrin::webgl::shapeCallback<native##_site, operation, true, ##__VA_ARGS__>(info);               \
    }

// A hand-written WebGL body; it names itself for the location line.
#define KR_WEBGL_BODY(native)                                                                              \
    static constexpr ::se::BindingSite native##_site{#native, __FILE__, __LINE__};                         \
    static bool native##_body(::se::CallState& s);                                                         \
    bool native(::se::CallState& s)                                                                        \
    {                                                                                                      \
        ::korrin::webgl::currentFunction = &native##_site;                                                 \
        return native##_body(s);                                                                           \
    }                                                                                                      \
    static bool native##_body(::se::CallState& s)
