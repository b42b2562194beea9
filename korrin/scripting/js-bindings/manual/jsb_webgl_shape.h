// The one shape of the WebGL functions on "__gl", written once; each function is then a row that
// names its operation and the kinds of its arguments:
//     KR_WEBGL(JSB_glBindBuffer, bindBuffer, E, Obj)
//     static bool bindBuffer(se::CallState&, GLenum target, WebGLObject* buffer) {...}
// The shape checks the exact argument count ("Invalid number of arguments"), converts every
// argument by its kind (all run, the results combined; "Error processing arguments"), and calls
// the operation, which runs WebGL's tests through `fail` (the location line, pendingError set,
// false) and then GL. The binding layer's wrapper writes the "Failed to invoke" line on false.
//
// Kinds: E unsigned (enum, mask, index), I int, F float (not NaN), B GL boolean (low 8 bits of a
// 16-bit read), S string, Obj a WebGL object or null (objects of other classes are refused),
// V typed array / ArrayBuffer / null, FA and IA blocks of 32-bit floats / ints.
//
// Threading: main thread only.
#pragma once

#include <GL/glew.h>

#include <cstddef>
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
// The WebGL classes are recognised by their script classes (set at registration).
bool isWebGLObjectClass(const se::ScriptClass* cls);

// The view argument: data, byte length, and whether the script passed null/undefined.
struct View {
    void* data = nullptr;
    size_t length = 0;
    bool isNull = true;
};

struct E {
    using type = GLuint;
    static bool from(const se::Value& v, type* out);
};
struct I {
    using type = GLint;
    static bool from(const se::Value& v, type* out);
};
struct F {
    using type = GLfloat;
    static bool from(const se::Value& v, type* out);
};
struct B {
    using type = GLboolean;
    static bool from(const se::Value& v, type* out);
};
struct S {
    using type = std::string;
    static bool from(const se::Value& v, type* out);
};
struct Obj {
    using type = WebGLObject*;
    static bool from(const se::Value& v, type* out);
};
// The same, refusing null (the object parameter queries).
struct ObjRequired {
    using type = WebGLObject*;
    static bool from(const se::Value& v, type* out) { return !v.isUndefinedOrNull() && Obj::from(v, out); }
};
struct V {
    using type = View;
    static bool from(const se::Value& v, type* out);
};
struct FA {
    using type = GLArrayData;
    static bool from(const se::Value& v, type* out) { return readFloatData(v, out); }
};
struct IA {
    using type = GLArrayData;
    static bool from(const se::Value& v, type* out) { return readIntData(v, out); }
};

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

// An operation of the bindings takes the call state first; a GL function the values alone.
template <auto Operation, class... Values>
bool invokeOperation(se::CallState& s, Values&... values)
{
    if constexpr (std::is_invocable_r_v<bool, decltype(Operation), se::CallState&, Values&...>) {
        return Operation(s, values...);
    } else {
        return callGL<Operation>(values...);
    }
}

template <class... Kinds, size_t... Index>
bool convertAll(const se::ValueArray& args, std::tuple<typename Kinds::type...>& locals, std::index_sequence<Index...>)
{
    bool ok = true;
    ((ok = Kinds::from(args[Index], &std::get<Index>(locals)) && ok), ...);
    return ok;
}

template <const se::BindingSite& Site, auto Operation, class... Kinds>
bool runShape(se::CallState& s)
{
    currentFunction = &Site;
    if (!hasArgumentCount(s, sizeof...(Kinds))) {
        return false;
    }
    const se::ValueArray& args = s.args();
    std::tuple<typename Kinds::type...> locals;
    if (!convertAll<Kinds...>(args, locals, std::index_sequence_for<Kinds...>{})) {
        reportFailure("Error processing arguments");
        return false;
    }
    return std::apply([&s](auto&... values) { return invokeOperation<Operation>(s, values...); }, locals);
}

}  // namespace korrin::webgl

// One WebGL function: `native` (bool native(se::CallState&)) runs `operation` with arguments of
// the kinds given.
#define KR_WEBGL(native, operation, ...)                                                                   \
    static constexpr ::se::BindingSite native##_site{#native, __FILE__, __LINE__};                         \
    bool native(::se::CallState& s)                                                                        \
    {                                                                                                      \
        return ::korrin::webgl::runShape<native##_site, operation, ##__VA_ARGS__>(s);                      \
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
