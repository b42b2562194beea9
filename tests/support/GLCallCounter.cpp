#include "support/GLCallCounter.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace korrin {
namespace testing {

namespace {

// Holds bare pointers, not copies: the names come from string literals made by the macros below,
// which last as long as the program.
std::vector<const char*> callLog;
bool recording = false;

void record(const char* name) {
    if (recording) callLog.push_back(name);
}

// One GLEW-loaded function: its pointer is swapped for `call`, which records
// and forwards to the driver's function.
template <auto* Slot, typename F>
struct GlewHook;

// The partial specialization takes the return and argument types apart, so one template fits each
// signature. As the slot's address is a template argument, each GL function gets its own original,
// name and call.
template <auto* Slot, typename R, typename... A>
struct GlewHook<Slot, R(GLAPIENTRY*)(A...)> {
    static inline R(GLAPIENTRY* original)(A...) = nullptr;
    static inline const char* name = nullptr;
    static R GLAPIENTRY call(A... arguments) {
        record(name);
        return original(arguments...);
    }
    // Must not run twice without uninstall between: the second run would save call itself as
    // original, and call would then recurse without end.
    static void install(const char* functionName) {
        name = functionName;
        original = *Slot;
        // A function GLEW did not load stays null, so code that tests the pointer still sees it as
        // missing.
        if (original) *Slot = &call;
    }
    static void uninstall() {
        if (original) *Slot = original;
    }
};

// One list drives both install and uninstall, so the two cannot drift apart. A GLEW function not
// named here goes unrecorded.
#define KR_GLEW_HOOKS(X)                                                                                    \
    X(glActiveTexture, __glewActiveTexture) X(glBindBuffer, __glewBindBuffer)                               \
    X(glBindFramebuffer, __glewBindFramebuffer) X(glBindVertexArray, __glewBindVertexArray)                 \
    X(glBlendColor, __glewBlendColor) X(glBlendEquation, __glewBlendEquation)                               \
    X(glBlendEquationSeparate, __glewBlendEquationSeparate) X(glBlendFuncSeparate, __glewBlendFuncSeparate) \
    X(glBufferData, __glewBufferData) X(glBufferSubData, __glewBufferSubData)                               \
    X(glCheckFramebufferStatus, __glewCheckFramebufferStatus)                                               \
    X(glCompressedTexImage2D, __glewCompressedTexImage2D)                                                   \
    X(glCompressedTexSubImage2D, __glewCompressedTexSubImage2D) X(glDeleteBuffers, __glewDeleteBuffers)     \
    X(glDisableVertexAttribArray, __glewDisableVertexAttribArray)                                           \
    X(glEnableVertexAttribArray, __glewEnableVertexAttribArray)                                             \
    X(glFramebufferRenderbuffer, __glewFramebufferRenderbuffer)                                             \
    X(glFramebufferTexture2D, __glewFramebufferTexture2D) X(glGenerateMipmap, __glewGenerateMipmap)         \
    X(glStencilFuncSeparate, __glewStencilFuncSeparate) X(glStencilMaskSeparate, __glewStencilMaskSeparate) \
    X(glStencilOpSeparate, __glewStencilOpSeparate) X(glUniform1f, __glewUniform1f)                         \
    X(glUniform1fv, __glewUniform1fv) X(glUniform1i, __glewUniform1i) X(glUniform1iv, __glewUniform1iv)     \
    X(glUniform2fv, __glewUniform2fv) X(glUniform2iv, __glewUniform2iv) X(glUniform3fv, __glewUniform3fv)   \
    X(glUniform3iv, __glewUniform3iv) X(glUniform4fv, __glewUniform4fv) X(glUniform4iv, __glewUniform4iv)   \
    X(glUniformMatrix2fv, __glewUniformMatrix2fv) X(glUniformMatrix3fv, __glewUniformMatrix3fv)             \
    X(glUniformMatrix4fv, __glewUniformMatrix4fv) X(glUseProgram, __glewUseProgram)                         \
    X(glVertexAttribPointer, __glewVertexAttribPointer)

#define KR_HOOK_TYPE(function, slot) GlewHook<&slot, decltype(slot)>
// The # operator takes the argument as spelled, so the log gets "glUseProgram" even though GLEW
// defines that name as a macro.
#define KR_INSTALL(function, slot) KR_HOOK_TYPE(function, slot)::install(#function);
#define KR_UNINSTALL(function, slot) KR_HOOK_TYPE(function, slot)::uninstall();

template <typename F>
F realFunction(const char* name) {
    // RTLD_NEXT searches the libraries after this one in load order. A default lookup could find
    // the wrapper defined below and make it call itself.
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) std::abort();
    return reinterpret_cast<F>(found);
}

}  // namespace

// GLEW must have filled its pointers by now: a slot that is still null gets no hook.
GLCallCounter::GLCallCounter() {
    KR_GLEW_HOOKS(KR_INSTALL)
    callLog.clear();
    recording = true;
}

GLCallCounter::~GLCallCounter() {
    recording = false;
    KR_GLEW_HOOKS(KR_UNINSTALL)
    callLog.clear();
}

void GLCallCounter::clear() { callLog.clear(); }

// Copies the names into strings, so the result stays valid after clear() or the counter's end.
std::vector<std::string> GLCallCounter::calls() const { return std::vector<std::string>(callLog.begin(), callLog.end()); }

std::vector<std::string> GLCallCounter::stateCalls() const {
    std::vector<std::string> state;
    for (const char* name : callLog) {
        if (std::strcmp(name, "glDrawElements") == 0 || std::strcmp(name, "glDrawArrays") == 0) continue;
        // Nine characters is the length of "glUniform", so glUniform1i and glUniformMatrix4fv are
        // both dropped. A log of glUseProgram, glUniform1i, glBindTexture, glDrawElements gives
        // glUseProgram, glBindTexture.
        if (std::strncmp(name, "glUniform", 9) == 0) continue;
        state.emplace_back(name);
    }
    return state;
}

size_t GLCallCounter::count(const std::string& name) const {
    size_t found = 0;
    // Compares whole names, each match adding 1: "glUniform1f" does not count glUniform1fv.
    for (const char* call : callLog) found += name == call;
    return found;
}

size_t GLCallCounter::total() const { return callLog.size(); }

}  // namespace testing
}  // namespace korrin

// GL 1.1 entry points, linked straight from libGL: these definitions take
// their place in the test program and forward to libGL's.
#define KR_GL11(ret, function, params, args)                                             \
    extern "C" ret GLAPIENTRY function params {                                          \
        static auto real = korrin::testing::realFunction<ret(GLAPIENTRY*) params>(#function); \
        korrin::testing::record(#function);                                                 \
        return real args;                                                                \
    }

// Each line defines the function under its real name. The libGL address is looked up on the first
// call and kept in a static local.
KR_GL11(void, glEnable, (GLenum cap), (cap))
KR_GL11(void, glDisable, (GLenum cap), (cap))
KR_GL11(void, glBlendFunc, (GLenum src, GLenum dst), (src, dst))
KR_GL11(void, glDepthFunc, (GLenum func), (func))
KR_GL11(void, glDepthMask, (GLboolean flag), (flag))
KR_GL11(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))
KR_GL11(void, glStencilMask, (GLuint mask), (mask))
KR_GL11(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))
KR_GL11(void, glCullFace, (GLenum mode), (mode))
KR_GL11(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
KR_GL11(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
        (mode, count, type, indices))
KR_GL11(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
KR_GL11(void, glPixelStorei, (GLenum name, GLint value), (name, value))
KR_GL11(void, glTexImage2D,
        (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format,
         GLenum type, const void* pixels),
        (target, level, internalFormat, width, height, border, format, type, pixels))
KR_GL11(void, glTexSubImage2D,
        (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
         const void* pixels),
        (target, level, x, y, width, height, format, type, pixels))
KR_GL11(void, glTexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value))
KR_GL11(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
KR_GL11(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
KR_GL11(void, glClear, (GLbitfield mask), (mask))
KR_GL11(void, glHint, (GLenum target, GLenum mode), (target, mode))
