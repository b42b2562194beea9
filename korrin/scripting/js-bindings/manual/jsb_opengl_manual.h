// WebGL 1 for the scripts: the functions of the context object "__gl", the WebGL object classes
// (jsb_webgl_objects.h), the parameter queries (jsb_webgl_queries.cpp) and the batched command
// stream (jsb_webgl_commands.h). js_register_module_webgl publishes them at every engine start,
// after js_register_module_global made "__gl".
//
// Design decisions:
// - Every function answers a WebGL error through pendingError (getError) and never a script
//   exception; GL's own errors stay in GL.
// - Every length that reaches GL is checked against the byte length of the typed array it
//   describes: texture uploads, read-back, vertex-attribute vectors and compressed data.
// - Shader sources are rewritten for desktop GLSL (a "#version 120" line, precision statements and
//   qualifiers removed). Where the rewritten text does not compile (Mesa refuses precision
//   qualifiers that stay, say after "("), the script's own text is compiled once more as GLSL ES
//   1.00 ("#version 100") and that attempt is kept, with its info log. GL links no GLSL ES shader
//   with a desktop one, so a program that fails to link with such a shader compiles its other
//   shaders as GLSL ES too and links once more.
// - WebGL object arguments must be objects of the WebGL classes: another native object is a
//   conversion error, never read as a WebGLObject.
// - Sizes beyond the limits the context reports (texture levels and sub-rectangles, cube faces,
//   renderbuffers) and unpack alignments GL does not take are refused with GL_INVALID_VALUE
//   before the driver sees them.
// - A GL entry point the driver lacks (glClearDepthf, glDepthRangef, glReleaseShaderCompiler, ...)
//   latches GL_INVALID_OPERATION instead of being called.
//
// Threading: main thread only, with the window's GL context current.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/manual/jsb_webgl_objects.h"

bool js_register_module_webgl(se::Object* global);

namespace korrin::webgl {

// The text that shaderSource hands to GL for a script's GLSL ES source.
std::string rewriteShaderSource(const std::string& source);
// The script's own text as GLSL ES 1.00 (its own "#version" line kept, else "#version 100").
std::string asGLSLES100(const std::string& source);
// The log of the shader's last compile when the limits check refused it, else null.
const std::string* shaderRefusal(GLuint shader);

// Bytes of one pixel of `format` / `type` as WebGL uploads and reads them; 0 when unknown.
int bytesPerPixel(GLenum format, GLenum type);
// Bytes GL touches for width x height pixels of `pixelBytes` with rows padded to `alignment`;
// -1 for negative sizes.
int64_t imageBytes(GLsizei width, GLsizei height, int pixelBytes, GLint alignment);

// Queries (jsb_webgl_queries.cpp), registered with the calls: hand-written bodies, and rows of
// the WebGL shape (V8 callbacks).
bool JSB_glGetParameter(se::CallState& s);
void JSB_glGetProgramParameter(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetShaderParameter(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetRenderbufferParameter(const v8::FunctionCallbackInfo<v8::Value>& info);
bool JSB_glGetTexParameterfv(se::CallState& s);
void JSB_glGetVertexAttrib(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetVertexAttribOffset(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetUniformLocation(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetUniformfv(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetProgramInfoLog(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetShaderInfoLog(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glGetShaderSource(const v8::FunctionCallbackInfo<v8::Value>& info);
bool JSB_glGetShaderPrecisionFormat(se::CallState& s);
bool JSB_glGetSupportedExtensions(se::CallState& s);
void JSB_glIsEnabled(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glIsBuffer(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glIsFramebuffer(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glIsProgram(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glIsRenderbuffer(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glIsShader(const v8::FunctionCallbackInfo<v8::Value>& info);
void JSB_glIsTexture(const v8::FunctionCallbackInfo<v8::Value>& info);
// The command stream (jsb_webgl_commands.cpp).
bool JSB_glFlushCommand(se::CallState& s);

// The extension names of getSupportedExtensions for a driver's extension text (null: none).
std::vector<std::string> webglExtensionNames(const char* driverExtensions, bool floatTexture, bool etc2,
                                             bool standardDerivatives);

// The script object that wraps `object`, or null (for the queries that hand bound objects back).
void objectToValue(WebGLObject* object, se::Value* out);

}  // namespace korrin::webgl
