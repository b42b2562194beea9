/*
 * Carries the WebGL functions of the script's context object out on GL. The KR_WEBGL rows tie a
 * function to an operation and to the kinds that convert its arguments. Many operations test
 * WebGL's rules first and end in fail, which stores the error that getError later hands out;
 * otherwise they call GL, directly or through glcache, and tell holds which objects are bound.
 * Shader sources are kept here so that compiling and linking can retry them as GLSL ES.
 * Registration needs a current GL context, creates the classes before it registers the functions,
 * and hooks the clearing of the shared maps into the engine's clean-up.
 */
#include "korrin/scripting/js-bindings/manual/jsb_opengl_manual.h"

#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_webgl_commands.h"
#include "korrin/scripting/js-bindings/manual/jsb_webgl_shape.h"
#include "renderer/GLStateCache.h"
#include "renderer/ShaderLimits.h"

namespace korrin::webgl {

// ---- The shape's pieces ----

const se::BindingSite* currentFunction = nullptr;

// Null until js_register_module_webgl fills these slots. It also hands them to clearAtCleanup, so
// a class pointer must be read from its slot at the time of use and not be copied elsewhere.
se::ScriptClass* textureClass = nullptr;
se::ScriptClass* programClass = nullptr;
se::ScriptClass* bufferClass = nullptr;
se::ScriptClass* renderbufferClass = nullptr;
se::ScriptClass* framebufferClass = nullptr;
se::ScriptClass* shaderClass = nullptr;

namespace {

// Class of the records that getActiveInfo returns. They carry plain properties and no native data,
// so the class is created without the WebGLObject prototype and without a finalizer.
se::ScriptClass* activeInfoClass = nullptr;

// The script's own source of each shader, for the GLSL ES attempt of compileShader, whether
// the attempt kept is that one, and the log of a compile the limits check refused.
struct ShaderSource {
    // The text as the script gave it, before rewriteShaderSource. The limits check and the GLSL ES
    // attempt both start from it, since the rewritten text has lost its precision qualifiers.
    std::string original;
    // linkProgram reads this to decide whether a failed link deserves a second attempt in GLSL ES.
    bool compiledAsES = false;
    // Empty means that the last check let the shader through; shaderRefusal then answers null.
    std::string refusal;
};
// Keyed by the GL name of the shader. deleteShader must erase the entry, because GL can give the
// same name to a shader created later, which would then inherit a foreign source.
std::unordered_map<GLuint, ShaderSource> shaderOriginalSources;

}  // namespace

// Works without a current function too: the line is then 0 and the file and function names are
// empty. The line is passed twice because the format prints it in the prefix and again after the
// file.
void reportLocation()
{
    const se::BindingSite* site = currentFunction;
    se::logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", site ? site->line : 0,
                 site ? site->file : "", site ? site->line : 0, site ? site->name : "");
}

// Logs the place and then the message as two entries. Unlike fail it leaves pendingError alone, so
// getError doesn't report this failure to the script.
void reportFailure(const char* message)
{
    reportLocation();
    se::logError("E/jswrapper (%d): %s\n", currentFunction ? currentFunction->line : 0, message);
}

// The count must match exactly, so a surplus argument is refused like a missing one. The prefix is
// put straight in front of the text and has to bring its own separator.
bool hasArgumentCount(const se::CallState& s, size_t count, const char* prefix)
{
    if (s.args().size() == count) {
        return true;
    }
    reportFailure((std::string(prefix) + "Invalid number of arguments").c_str());
    return false;
}

// getBufferParameter starts its value at -1, so a query that GL refuses, leaving the value
// unwritten, reaches the script as null, while a real 0 stays 0.
void setNonNegativeOrNull(se::Value* out, GLint value)
{
    if (value < 0) {
        out->setNull();
    } else {
        out->setInt32(value);
    }
}

// The common exit of an operation that breaks a WebGL rule. It returns false so that a caller can
// write "return fail(...)" in one step. One slot holds the error, so of several failures the
// latest is what the next getError sees.
bool fail(GLenum error)
{
    reportLocation();
    pendingError = error;
    return false;
}

// The member data attached to the V8 callback supplies the name to report when there is any; the
// call site passed in is the fallback.
void reportCallFailure(const v8::FunctionCallbackInfo<v8::Value>& info, const se::BindingSite& site)
{
    if (const se::MemberData* d = se::memberDataFrom(info.Data())) {
        se::binding::failWrapper(d, d->name);
    } else {
        se::binding::reportWrapperFailure(site);
    }
}

// These forms hand back the converter's own verdict and add no range test; limits on the values
// belong to the operations.
bool E::from(const se::Value& v, type* out) { return seval_to_uint32(v, out); }
bool I::from(const se::Value& v, type* out) { return seval_to_int32(v, out); }
bool F::from(const se::Value& v, type* out) { return seval_to_float(v, out); }
bool S::from(const se::Value& v, type* out) { return seval_to_std_string(v, out); }

// GLboolean is 8 bits wide, so the 16-bit number is cut to its low byte: 1 stays 1, and 255 stays
// 255.
bool B::from(const se::Value& v, type* out)
{
    uint16_t wide = 0;
    const bool ok = seval_to_uint16(v, &wide);
    *out = static_cast<GLboolean>(wide & 0xFF);
    return ok;
}

// Null and undefined succeed with a null pointer, which the operations take as "no object". An
// object of a WebGL class whose native data is missing fails instead, so success with a null
// pointer means that the script itself passed null or undefined.
bool Obj::from(const se::Value& v, type* out)
{
    *out = nullptr;
    if (v.isUndefinedOrNull()) {
        return true;
    }
    // Only the WebGL classes carry a WebGLObject; any other native object is refused rather than
    // read as one.
    if (!v.isObject() || !isWebGLObjectClass(v.toObject()->getClass())) {
        return false;
    }
    *out = static_cast<WebGLObject*>(v.toObject()->getPrivateData());
    return *out != nullptr;
}

// isNull is kept apart from the pointer and the length because uploadPixels and readPixels must
// tell a missing view from an empty one.
bool V::from(const se::Value& v, type* out)
{
    out->isNull = v.isUndefinedOrNull();
    return JSB_get_arraybufferview_dataptr(v, &out->length, &out->data);
}

namespace {

// ---- Kinds of this file ----

// An enum that the operation tests for null first (enable, pixelStorei).
struct NullableEnum {
    // Has no meaning while isNull is true; enable and pixelStorei test the flag before they read
    // it.
    GLuint value = 0;
    bool isNull = true;
};
struct NE {
    using type = NullableEnum;
    // Null succeeds without a conversion, so that the operation runs and can answer it with
    // GL_INVALID_ENUM, an error the script can read, rather than ending as a bad argument.
    static bool from(const se::Value& v, type* out)
    {
        out->isNull = v.isUndefinedOrNull();
        return out->isNull || seval_to_uint32(v, &out->value);
    }
    // The same decision on the raw V8 value. The two forms must stay in step, or one script call
    // would behave differently depending on the path it takes.
    static bool fast(v8::Isolate* isolate, v8::Local<v8::Value> v, type* out)
    {
        out->isNull = v->IsNullOrUndefined();
        return out->isNull || E::fast(isolate, v, &out->value);
    }
};
// A 16-bit unsigned read (the transpose flag of the matrix uniforms).
struct U16 {
    using type = uint16_t;
    static bool from(const se::Value& v, type* out) { return seval_to_uint16(v, out); }
    // A boolean, the usual transpose argument, becomes 1 or 0 directly. Other values go through
    // int32Of and keep their low 16 bits, so 2 stays 2 and uniformMatrix refuses it like any other
    // value that isn't 0.
    static bool fast(v8::Isolate*, v8::Local<v8::Value> v, type* out)
    {
        if (v->IsBoolean()) {
            *out = v->IsTrue() ? 1 : 0;
            return true;
        }
        int32_t i = 0;
        // The comma expression stores the number after int32Of has succeeded and then yields true;
        // on failure *out stays untouched.
        return fast::int32Of(v, &i) && ((*out = static_cast<uint16_t>(i)), true);
    }
};
// The offset of drawElements: an int when the argument is a number, else 0 (no conversion).
struct OffsetIfNumber {
    using type = GLint;
    // An argument that isn't a number, such as undefined or null, gives offset 0 and succeeds. The
    // conversion can therefore fail for numbers alone.
    static bool from(const se::Value& v, type* out)
    {
        *out = 0;
        return !v.isNumber() || I::from(v, out);
    }
    static bool fast(v8::Isolate* isolate, v8::Local<v8::Value> v, type* out)
    {
        if (!v->IsNumber()) {
            *out = 0;
            return true;
        }
        return I::fast(isolate, v, out);
    }
};
// The second argument of bufferData: a size when it is a number, else the data.
struct SizeOrData {
    // Valid when isSize is true; otherwise the view in data is the one to read, and size keeps its
    // 0.
    GLint size = 0;
    View data;
    bool isSize = false;
};
struct SD {
    using type = SizeOrData;
    // The choice rests on isNumber alone: 1024 is taken as a size, while a typed array or null
    // goes on to the view conversion.
    static bool from(const se::Value& v, type* out)
    {
        out->isSize = v.isNumber();
        return out->isSize ? I::from(v, &out->size) : V::from(v, &out->data);
    }
    static bool fast(v8::Isolate* isolate, v8::Local<v8::Value> v, type* out)
    {
        out->isSize = v->IsNumber();
        return out->isSize ? I::fast(isolate, v, &out->size) : V::fast(isolate, v, &out->data);
    }
};

}  // namespace

namespace {

// ---- Script objects ----

template <class Native>
bool createObject(se::CallState& s, se::ScriptClass* cls, GLuint name)
{
    se::Object* object = se::Object::createObjectWithClass(cls);
    if (object == nullptr) {
        return false;
    }
    // The return value takes the object before the property is set, since that step can allocate
    // in the engine while nothing else in this function holds the object for the script.
    s.returnValue().setObject(object, true);
    object->setProperty("_id", se::Value(name));
    // With private data the creation reference belongs to the native-pointer map's entry.
    auto* native = new Native(name);
    // A plain pointer back to the script object; no reference is taken for it here.
    native->_scriptObject = object;
    object->setPrivateData(native);
    return true;
}

// One body for the four kinds of object whose names come from a glGen function. Class is a
// reference to the slot, not a copy of its value, so the class is looked up at the time of the
// call, after registration has filled it.
template <class Native, se::ScriptClass*& Class, auto Generate>
bool createGenerated(se::CallState& s)
{
    GLuint name = 0;
    Generate(1, &name);
    return createObject<Native>(s, Class, name);
}

// Plain functions with one signature, so that createGenerated can take them as template arguments.
bool genBuffers(GLsizei n, GLuint* names) { return callGL<&glGenBuffers>(n, names); }
bool genFramebuffers(GLsizei n, GLuint* names) { return callGL<&glGenFramebuffers>(n, names); }
bool genRenderbuffers(GLsizei n, GLuint* names) { return callGL<&glGenRenderbuffers>(n, names); }
bool genTextures(GLsizei n, GLuint* names) { return callGL<&glGenTextures>(n, names); }

bool createProgram(se::CallState& s) { return createObject<WebGLProgram>(s, programClass, glCreateProgram()); }

// The type is tested before GL is asked for a name, so a wrong type creates no GL object. Later
// code relies on this: refusedByLimits treats whatever isn't a vertex shader as a fragment shader.
bool createShader(se::CallState& s, GLenum type)
{
    if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
        return fail(GL_INVALID_ENUM);
    }
    const GLuint name = glCreateShader(type);
    if (!createObject<WebGLShader>(s, shaderClass, name)) {
        return false;
    }
    // Lets getAttachedShaders turn the names that GL reports back into the script's own objects.
    // emplace doesn't replace an entry already stored under the name, so deleteShader has to
    // remove the old one before GL reuses it.
    shaderValueMap.emplace(name, s.returnValue());
    return true;
}

// The six deletions: the GL object goes, the map forgets the name and the object its name.
template <WebGLObjectMap& Map, auto Delete>
bool deleteObject(WebGLObject* object)
{
    const GLuint name = idOf(object);
    Delete(name);
    eraseFromMap(Map, name);
    if (object != nullptr) {
        holds::release(object);
        // With the name gone, deleting the same object twice comes down to deleting name 0, which
        // GL ignores, instead of hitting a newer object that was given the old name.
        object->_id = 0;
    }
    return true;
}

// Adapters that let deleteObject call any deletion as Delete(name), although GL takes a count and
// an array for most of them. Buffers go through glcache because it also binds them and is asked
// for the bound array buffer.
void deleteBufferName(GLuint name) { glcache::deleteBuffers(1, &name); }
void deleteRenderbufferName(GLuint name) { glDeleteRenderbuffers(1, &name); }
void deleteTextureName(GLuint name) { glDeleteTextures(1, &name); }
void deleteProgramName(GLuint name) { glDeleteProgram(name); }

bool deleteFramebuffer(WebGLObject* object)
{
    const GLuint name = idOf(object, static_cast<GLuint>(defaultFramebuffer));
    glDeleteFramebuffers(1, &name);
    eraseFromMap(framebufferMap, name);
    if (object != nullptr) {
        holds::release(object);
        // A deleted framebuffer object stands for the default framebuffer from now on. Its name
        // was read from GL at registration and need not be 0, as on systems where the window's
        // surface is itself a framebuffer object.
        object->_id = static_cast<GLuint>(defaultFramebuffer);
    }
    return true;
}

bool deleteShader(WebGLObject* object)
{
    // Read once at the top, because _id is set to 0 below and the three maps are cleaned by the
    // old name afterwards.
    const GLuint name = idOf(object);
    glDeleteShader(name);
    if (object != nullptr) {
        holds::release(object);
        object->_id = 0;
    }
    shaderValueMap.erase(name);
    shaderOriginalSources.erase(name);
    eraseFromMap(shaderMap, name);
    return true;
}

// ---- Bindings and state ----

bool attachShader(WebGLObject* program, WebGLObject* shader)
{
    glAttachShader(idOf(program), idOf(shader));
    holds::attachShader(program, shader);
    return true;
}
bool detachShader(WebGLObject* program, WebGLObject* shader)
{
    glDetachShader(idOf(program), idOf(shader));
    holds::detachShader(program, shader);
    return true;
}
// GL applies the location at the next link of the program; one that is already linked keeps the
// locations it has.
bool bindAttribLocation(WebGLObject* program, GLuint index, const std::string& name)
{
    glBindAttribLocation(idOf(program), index, name.c_str());
    return true;
}
// The binding goes through glcache, since checkArrayBufferBound and checkDrawArrays later ask the
// cache, not GL, about the bound array buffer. A direct glBindBuffer would leave it with a stale
// answer.
bool bindBuffer(GLenum target, WebGLObject* buffer)
{
    glcache::bindBuffer(target, idOf(buffer));
    holds::bindBuffer(target, buffer);
    return true;
}
// WebGL 1 has this single target, although desktop GL also knows separate read and draw targets. A
// null object selects the default framebuffer found at registration instead of name 0.
bool bindFramebuffer(GLenum target, WebGLObject* framebuffer)
{
    if (target != GL_FRAMEBUFFER) {
        return fail(GL_INVALID_ENUM);
    }
    glcache::bindFramebuffer(GL_FRAMEBUFFER, idOf(framebuffer, static_cast<GLuint>(defaultFramebuffer)));
    holds::bindFramebuffer(framebuffer);
    return true;
}
bool bindRenderbuffer(GLenum target, WebGLObject* renderbuffer)
{
    glBindRenderbuffer(target, idOf(renderbuffer));
    holds::bindRenderbuffer(target, renderbuffer);
    return true;
}
// The two targets of WebGL 1. Desktop GL would also take others, such as GL_TEXTURE_3D, so the
// test can't be left to it.
bool bindTexture(GLenum target, WebGLObject* texture)
{
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        return fail(GL_INVALID_ENUM);
    }
    glcache::bindTexture(target, idOf(texture));
    holds::bindTexture(target, texture);
    return true;
}

// GL_MIN and GL_MAX are missing here because they aren't part of core WebGL 1, even though desktop
// GL accepts them.
bool isBlendEquation(GLenum mode)
{
    return mode == GL_FUNC_ADD || mode == GL_FUNC_SUBTRACT || mode == GL_FUNC_REVERSE_SUBTRACT;
}
bool blendEquation(GLenum mode)
{
    if (!isBlendEquation(mode)) {
        return fail(GL_INVALID_ENUM);
    }
    glBlendEquation(mode);
    return true;
}
bool blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha)
{
    if (!isBlendEquation(modeRGB) || !isBlendEquation(modeAlpha)) {
        return fail(GL_INVALID_ENUM);
    }
    glBlendEquationSeparate(modeRGB, modeAlpha);
    return true;
}

// WebGL refuses to mix a constant colour with a constant alpha factor in one pair.
bool isValidBlendPair(GLenum source, GLenum destination)
{
    auto isColor = [](GLenum f) { return f == GL_CONSTANT_COLOR || f == GL_ONE_MINUS_CONSTANT_COLOR; };
    auto isAlpha = [](GLenum f) { return f == GL_CONSTANT_ALPHA || f == GL_ONE_MINUS_CONSTANT_ALPHA; };
    // GL_CONSTANT_COLOR with GL_ONE_MINUS_CONSTANT_ALPHA fails in either order, while two colour
    // factors or two alpha factors together pass.
    return !((isColor(source) && isAlpha(destination)) || (isAlpha(source) && isColor(destination)));
}
bool blendFunc(GLenum source, GLenum destination)
{
    if (!isValidBlendPair(source, destination)) {
        return fail(GL_INVALID_OPERATION);
    }
    glBlendFunc(source, destination);
    return true;
}
// The WebGL rule concerns the RGB pair, so the alpha factors go to GL without this test.
bool blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha)
{
    if (!isValidBlendPair(srcRGB, dstRGB)) {
        return fail(GL_INVALID_OPERATION);
    }
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
    return true;
}

// WebGL refuses a reversed range that GL itself would take: 0.8 and 0.2 fail, whereas equal bounds
// pass.
bool depthRange(GLfloat zNear, GLfloat zFar)
{
    if (zNear > zFar) {
        return fail(GL_INVALID_OPERATION);
    }
    return callGL<&glDepthRangef>(zNear, zFar);
}

// The capabilities are listed because desktop GL knows many more than WebGL 1 does. A name that
// isn't in the list ends in GL_INVALID_ENUM without reaching GL.
bool enable(const NullableEnum& cap)
{
    if (cap.isNull) {
        return fail(GL_INVALID_ENUM);
    }
    switch (cap.value) {
        case GL_CULL_FACE: case GL_DEPTH_TEST: case GL_STENCIL_TEST: case GL_DITHER: case GL_BLEND:
        case GL_SCISSOR_TEST: case GL_POLYGON_OFFSET_FILL: case GL_SAMPLE_ALPHA_TO_COVERAGE: case GL_SAMPLE_COVERAGE:
            glEnable(cap.value);
            return true;
        default:
            return fail(GL_INVALID_ENUM);
    }
}

bool checkFramebufferStatus(se::CallState& s, GLenum target)
{
    // Set ahead of the test, so that a refused target still leaves the number 0 as the result.
    s.returnValue().setUint32(0);
    if (target != GL_FRAMEBUFFER) {
        return fail(GL_INVALID_ENUM);
    }
    s.returnValue().setUint32(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    return true;
}

// The combined depth-stencil point isn't included: framebufferRenderbuffer allows it with a test
// of its own, and framebufferTexture2D refuses it.
bool isAttachmentPoint(GLenum attachment)
{
    return attachment == GL_COLOR_ATTACHMENT0 || attachment == GL_DEPTH_ATTACHMENT || attachment == GL_STENCIL_ATTACHMENT;
}

bool framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                             WebGLObject* renderbuffer)
{
    if (target != GL_FRAMEBUFFER) {
        return fail(GL_INVALID_ENUM);
    }
    if (!isAttachmentPoint(attachment) && attachment != GL_DEPTH_STENCIL_ATTACHMENT) {
        return fail(GL_INVALID_ENUM);
    }
    // For GL the combined point is split into two attachments, while holds records the object
    // under the one attachment that the script named.
    attachFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, renderbufferTarget, idOf(renderbuffer));
    holds::attach(attachment, renderbuffer);
    return true;
}

bool framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget,
                          WebGLObject* texture, GLint level)
{
    if (target != GL_FRAMEBUFFER || !isAttachmentPoint(attachment)) {
        return fail(GL_INVALID_ENUM);
    }
    // WebGL 1 renders to the base level of a texture, which is why the GL call below passes a
    // literal 0.
    if (level != 0) {
        return fail(GL_INVALID_VALUE);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, textureTarget, idOf(texture), 0);
    holds::attach(attachment, texture);
    return true;
}

bool renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height)
{
    if (!checkRenderbufferSize(width, height)) {
        return false;
    }
    // The unsized GL_DEPTH_STENCIL of WebGL is no storage format in GL ES, so a sized one of 24
    // and 8 bits takes its place. Other formats go through unchanged, for GL to judge.
    glRenderbufferStorage(target, internalFormat == GL_DEPTH_STENCIL ? GL_DEPTH24_STENCIL8 : internalFormat, width,
                          height);
    return true;
}

// ---- Buffers ----

bool isBufferTarget(GLenum target) { return target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER; }
// The three usages of WebGL 1; the READ and COPY variants of desktop GL are refused.
bool isBufferUsage(GLenum usage)
{
    return usage == GL_STREAM_DRAW || usage == GL_STATIC_DRAW || usage == GL_DYNAMIC_DRAW;
}

bool bufferData(GLenum target, const SizeOrData& sizeOrData, GLenum usage)
{
    if (!isBufferTarget(target) || !isBufferUsage(usage)) {
        return fail(GL_INVALID_ENUM);
    }
    if (sizeOrData.isSize) {
        // A negative size isn't tested here: GL refuses it with GL_INVALID_VALUE, which getError
        // then fetches from GL.
        glBufferData(target, sizeOrData.size, nullptr, usage);
    } else {
        glBufferData(target, static_cast<GLsizeiptr>(sizeOrData.data.length), sizeOrData.data.data, usage);
    }
    return true;
}

bool bufferSubData(GLenum target, GLint offset, const View& data)
{
    // GL itself compares the offset and the length with the buffer's size and raises
    // GL_INVALID_VALUE when the range doesn't fit.
    glBufferSubData(target, offset, static_cast<GLsizeiptr>(data.length), data.data);
    return true;
}

// ---- Drawing ----

}  // namespace

// Compares the bytes that the draw needs with the size of the array buffer bound at the moment.
// With first 2, count 4 and 12 bytes a vertex, 6 * 12 = 72 bytes are needed, so a buffer of 64
// bytes gives GL_INVALID_OPERATION.
bool checkDrawArrays(GLint first, GLsizei count)
{
    if (first < 0) {
        return fail(GL_INVALID_VALUE);
    }
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // GL reports 0 here when no program is in use.
    if (program <= 0) {
        return fail(GL_INVALID_OPERATION);
    }
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // The sum is made in 64 bits because first + count can pass the 32-bit range. A count of 0 or
    // less stands for itself, so the byte test below lets it through and GL raises its own error
    // for a negative one.
    const int64_t vertices = count > 0 ? int64_t(first) + count : count;
    if (vertices * glcache::getVertexBytesOfBoundArrayBuffer() > size) {
        return fail(GL_INVALID_OPERATION);
    }
    return true;
}

bool checkDrawElements(GLsizei count, GLenum type, GLint offset)
{
    // 32-bit indices are an extension in WebGL 1, so GL_UNSIGNED_INT is refused along with the
    // other types.
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT) {
        return fail(GL_INVALID_ENUM);
    }
    if (count < 0 || offset < 0) {
        return fail(GL_INVALID_VALUE);
    }
    const GLint elementSize = type == GL_UNSIGNED_BYTE ? 1 : 2;
    // Indices must start on a multiple of their own size: offset 3 passes for bytes and fails for
    // shorts.
    if (offset % elementSize != 0) {
        return fail(GL_INVALID_OPERATION);
    }
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program <= 0) {
        return fail(GL_INVALID_OPERATION);
    }
    GLint elementBuffer = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    // Without an element buffer GL would take the offset for an address in client memory and read
    // the indices from there.
    if (elementBuffer <= 0) {
        return fail(GL_INVALID_OPERATION);
    }
    GLint size = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // Dividing the room that is left avoids a product of count and elementSize that could
    // overflow. With 100 bytes, offset 40 and shorts, (100 - 40) / 2 = 30 indices fit, so 31 are
    // refused. The test of size against offset comes first, so the division works on a positive
    // number. A count of 0 skips the whole test.
    if (count > 0 && (size <= offset || count > (size - offset) / elementSize)) {
        return fail(GL_INVALID_OPERATION);
    }
    return true;
}

bool checkVertexAttribPointer(GLenum type, GLsizei stride, GLint offset)
{
    switch (type) {
        case GL_BYTE: case GL_UNSIGNED_BYTE: case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_FLOAT: break;
        default: return fail(GL_INVALID_ENUM);
    }
    // WebGL limits the stride to 255 bytes; GL's own limit, where it has one, is higher.
    if (stride < 0 || stride > 255 || offset < 0) {
        return fail(GL_INVALID_VALUE);
    }
    const GLint alignment = type == GL_FLOAT ? 4 : (type == GL_SHORT || type == GL_UNSIGNED_SHORT ? 2 : 1);
    // A GL_FLOAT attribute with stride 20 and offset 12 passes. Offset 6 fails, as 6 % 4 is 2. A
    // stride of 0, which means tightly packed, passes for any type.
    if (offset % alignment != 0 || stride % alignment != 0) {
        return fail(GL_INVALID_OPERATION);
    }
    // Tested last, so that a wrong type or number is reported ahead of a missing buffer. With no
    // buffer bound, GL would read the offset as an address in client memory.
    return checkArrayBufferBound();
}

bool checkArrayBufferBound()
{
    GLint arrayBuffer = glcache::getBoundArrayBuffer();
    // A negative answer from the cache means that it doesn't know the binding, so GL is asked. 0
    // is a real answer: no buffer is bound.
    if (arrayBuffer < 0) {
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    }
    return arrayBuffer != 0 || fail(GL_INVALID_OPERATION);
}

namespace {

// The largest size a level of `target` can have: the cube-map limit for the six faces.
GLint levelSizeLimit(GLenum target, GLint level)
{
    // The six face constants are consecutive numbers, so a range test finds them all.
    const bool cubeFace = target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    const GLint base = cubeFace ? driverLimits().cubeMapTextureSize : driverLimits().textureSize;
    GLint lastLevel = 0;
    // Counts how often the base size can be halved before it reaches 1. A base of 4096 gives a
    // last level of 12, and level 3 then allows 4096 >> 3 = 512. A level outside this range
    // answers -1.
    while ((base >> (lastLevel + 1)) > 0) {
        ++lastLevel;
    }
    return level < 0 || level > lastLevel ? -1 : base >> level;
}

}  // namespace

// The negative limit of a bad level is refused here too. Sides of 0 pass, as an empty image is
// valid, and so does a side equal to the limit.
bool checkTextureImageSize(GLenum target, GLint level, GLsizei width, GLsizei height)
{
    const GLint limit = levelSizeLimit(target, level);
    if (limit < 0 || width < 0 || height < 0 || width > limit || height > limit) {
        return fail(GL_INVALID_VALUE);
    }
    return true;
}

bool checkTextureSubImageSize(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                              GLsizei height)
{
    const GLint limit = levelSizeLimit(target, level);
    // The sums are made in 64 bits, so that a large offset can't wrap round to a small number and
    // pass. The comparison is with the largest level the driver supports; whether the rectangle
    // fits the size this texture was really given is left to GL.
    if (limit < 0 || xoffset < 0 || yoffset < 0 || width < 0 || height < 0 || int64_t(xoffset) + width > limit ||
        int64_t(yoffset) + height > limit) {
        return fail(GL_INVALID_VALUE);
    }
    return true;
}

// Zero sides are allowed. The limit comes from driverLimits, which registration fills through
// readDriverLimits, so no storage may be asked for before that.
bool checkRenderbufferSize(GLsizei width, GLsizei height)
{
    const GLint limit = driverLimits().renderbufferSize;
    if (width < 0 || height < 0 || width > limit || height > limit) {
        return fail(GL_INVALID_VALUE);
    }
    return true;
}

void attachFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer)
{
    // The combined point is set as two separate ones with the same renderbuffer. Name 0 therefore
    // detaches both.
    if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
        glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, renderbufferTarget, renderbuffer);
        glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, renderbufferTarget, renderbuffer);
    } else {
        glFramebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
    }
}

namespace {

bool drawArrays(GLenum mode, GLint first, GLsizei count)
{
    if (!checkDrawArrays(first, count)) {
        return false;
    }
    glDrawArrays(mode, first, count);
    return true;
}

bool drawElements(GLenum mode, GLsizei count, GLenum type, GLint offset)
{
    if (!checkDrawElements(count, type, offset)) {
        return false;
    }
    // GL declares this parameter as a pointer but reads it as a byte offset while an element
    // buffer is bound, which checkDrawElements has just required. The step through intptr_t gives
    // the number the width of a pointer before the cast.
    glDrawElements(mode, count, type, reinterpret_cast<const void*>(intptr_t(offset)));
    return true;
}

bool vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                         GLint offset)
{
    if (!checkVertexAttribPointer(type, stride, offset)) {
        return false;
    }
    glcache::vertexAttribPointer(index, size, type, normalized, stride, offset);
    // Must follow the call above: the attribute now reads from the array buffer bound at this
    // moment, and a later bindBuffer doesn't change that.
    holds::setAttributeBuffer(index);
    return true;
}

// ---- Pixels ----

bool isUploadFormat(GLenum format)
{
    return format == GL_ALPHA || format == GL_RGB || format == GL_RGBA || format == GL_LUMINANCE ||
           format == GL_LUMINANCE_ALPHA;
}
// GL_FLOAT isn't an upload type here, although bytesPerPixel knows its size; readPixels accepts it
// through that function.
bool isUploadType(GLenum type)
{
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
           type == GL_UNSIGNED_SHORT_5_5_5_1;
}

}  // namespace

// Answers 0 for a format or type it doesn't know, which callers must treat as an error and not as
// a size. GL_RGB in bytes gives 3 and GL_RGBA in floats 16. The packed types give 2 whatever the
// format is, and GL itself refuses a packed type with the wrong format.
int bytesPerPixel(GLenum format, GLenum type)
{
    int components = 0;
    switch (format) {
        case GL_ALPHA: case GL_LUMINANCE: components = 1; break;
        case GL_LUMINANCE_ALPHA: components = 2; break;
        case GL_RGB: components = 3; break;
        case GL_RGBA: components = 4; break;
        default: return 0;
    }
    switch (type) {
        case GL_UNSIGNED_BYTE: return components;
        case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_5_5_5_1: return 2;
        case GL_FLOAT: return components * 4;
        default: return 0;
    }
}

// The bytes that GL touches for an image: full padded rows, then a last row without padding. A 3
// by 2 image of 3 bytes a pixel with alignment 4 has rows of 9 bytes, a step of 12 and a total of
// 12 + 9 = 21. A negative side gives -1, which would slip under a comparison with a length, so
// callers rule such sides out first.
int64_t imageBytes(GLsizei width, GLsizei height, int pixelBytes, GLint alignment)
{
    if (width < 0 || height < 0) {
        return -1;
    }
    if (width == 0 || height == 0) {
        return 0;
    }
    const int64_t row = int64_t(width) * pixelBytes;
    // Rounds the row up to the next multiple of the alignment: (9 + 3) / 4 * 4 = 12.
    const int64_t step = alignment > 1 ? (row + alignment - 1) / alignment * alignment : row;
    return (int64_t(height) - 1) * step + row;
}

namespace {

// texImage2D and texSubImage2D after their own tests: the alignment asked for, the size of the
// data, pixel switches, alignment, upload.
template <class Upload>
bool uploadPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const View& pixels, GLint alignment,
                  Upload upload)
{
    const int pixelBytes = bytesPerPixel(format, type);
    const int64_t rowBytes = int64_t(width) * pixelBytes;
    // An alignment of 0 leaves the choice to alignmentForRowBytes. Whatever is chosen here has to
    // serve the size test, the pixel preparation and GL alike, hence the single variable.
    const GLint inForce = alignment != 0 ? alignment : alignmentForRowBytes(rowBytes);
    // GL reads every row padded to the alignment in force, the last one unpadded.
    if (!pixels.isNull && int64_t(pixels.length) < imageBytes(width, height, pixelBytes, inForce)) {
        return fail(GL_INVALID_OPERATION);
    }
    // The upload must use the pointer that comes back, not the view's own, since the preparation
    // may answer with converted pixels.
    const void* data =
        glcache::prepareTexImagePixels(format, width, height, pixels.length, pixels.data, type, inForce);
    // Set right before the upload, so that GL steps from row to row exactly as the size test
    // assumed.
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, inForce);
    upload(data);
    return true;
}

// The explicit alignment of an upload: 0 (the binding chooses) or one GL takes. Any other value
// GL would refuse, keeping its old alignment, and read the rows wider than the size test allowed.
bool checkUploadAlignment(GLint alignment)
{
    return alignment == 0 || glcache::isUnpackAlignment(alignment) || fail(GL_INVALID_VALUE);
}

bool texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const View& pixels, GLuint alignment)
{
    if (!isUploadFormat(format) || !isUploadType(type)) {
        return fail(GL_INVALID_ENUM);
    }
    // WebGL 1 converts no formats during an upload, so GL_RGBA storage with GL_RGB data is
    // refused, although desktop GL would do the conversion.
    if (static_cast<GLenum>(internalFormat) != format) {
        return fail(GL_INVALID_OPERATION);
    }
    // Both tests have to come before uploadPixels, whose byte count relies on sides that aren't
    // negative and on an alignment that GL will really take.
    if (!checkUploadAlignment(static_cast<GLint>(alignment)) || !checkTextureImageSize(target, level, width, height)) {
        return false;
    }
    // Capturing by reference is enough, because uploadPixels calls the function before it returns
    // and doesn't keep it.
    return uploadPixels(width, height, format, type, pixels, static_cast<GLint>(alignment), [&](const void* data) {
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, data);
    });
}

bool texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                   GLsizei height, GLenum format, GLenum type, const View& pixels, GLuint alignment)
{
    if (!isUploadFormat(format) || !isUploadType(type)) {
        return fail(GL_INVALID_ENUM);
    }
    // The format isn't compared with an internal format as in texImage2D: the call names none, and
    // the level keeps the one it was created with.
    if (!checkUploadAlignment(static_cast<GLint>(alignment)) ||
        !checkTextureSubImageSize(target, level, xoffset, yoffset, width, height)) {
        return false;
    }
    return uploadPixels(width, height, format, type, pixels, static_cast<GLint>(alignment), [&](const void* data) {
        glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, data);
    });
}

// Compressed data: GL is told the view's own length, whatever size the script claims.
bool compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                          GLsizei height, GLint border, const View& data)
{
    glCompressedTexImage2D(target, level, internalFormat, width, height, border, static_cast<GLsizei>(data.length),
                           data.data);
    return true;
}

bool compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                             GLsizei height, GLenum format, GLint imageSize, const View& data)
{
    // The script's size has to fit into the view but is used for nothing else. With a claim of 64
    // and a view of 128 bytes the test passes, and GL is told 128 and judges that number.
    if (imageSize < 0 || int64_t(imageSize) > int64_t(data.length)) {
        return fail(GL_INVALID_VALUE);
    }
    glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format,
                              static_cast<GLsizei>(data.length), data.data);
    return true;
}

bool copyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                    GLsizei width, GLsizei height, GLint border)
{
    // The five upload formats double as the internal formats of a copy, so sized ones such as
    // GL_RGBA8 are refused.
    if (!isUploadFormat(internalFormat)) {
        return fail(GL_INVALID_ENUM);
    }
    if (!checkTextureImageSize(target, level, width, height)) {
        return false;
    }
    glCopyTexImage2D(target, level, internalFormat, x, y, width, height, border);
    return true;
}

bool copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                       GLsizei width, GLsizei height)
{
    // Tests the destination rectangle in the texture. x and y name the source in the framebuffer
    // and go to GL as they are.
    if (!checkTextureSubImageSize(target, level, xoffset, yoffset, width, height)) {
        return false;
    }
    glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
    return true;
}

bool readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                const View& pixels)
{
    // The luminance formats can be uploaded but not read back, so this list is shorter than that
    // of isUploadFormat.
    if (format != GL_ALPHA && format != GL_RGB && format != GL_RGBA) {
        return fail(GL_INVALID_ENUM);
    }
    const int pixelBytes = bytesPerPixel(format, type);
    // An unknown type has to stop here: with 0 bytes a pixel, the size test below would ask for no
    // memory at all and pass.
    if (pixelBytes == 0) {
        return fail(GL_INVALID_ENUM);
    }
    // GL writes straight into the view: it must hold every padded row.
    if (pixels.isNull || width < 0 || height < 0) {
        return fail(GL_INVALID_VALUE);
    }
    // 4 is GL's initial value. The present one is read from GL because the script can change it
    // through pixelStorei.
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // A read of 5 by 2 pixels as GL_RGB bytes with alignment 4 has rows of 15 bytes padded to 16,
    // so the view must hold 16 + 15 = 31 bytes.
    if (int64_t(pixels.length) < imageBytes(width, height, pixelBytes, packAlignment)) {
        return fail(GL_INVALID_OPERATION);
    }
    glReadPixels(x, y, width, height, format, type, pixels.data);
    return true;
}

bool pixelStorei(const NullableEnum& name, GLint value)
{
    if (name.isNull) {
        return fail(GL_INVALID_ENUM);
    }
    // The three WebGL names aren't GL parameters, and GL would refuse them. They go to glcache,
    // which also prepares the pixels of later uploads, together with the two real alignments.
    switch (name.value) {
        case GL_UNPACK_ALIGNMENT: case GL_PACK_ALIGNMENT: case glcache::UNPACK_FLIP_Y_WEBGL:
        case glcache::UNPACK_PREMULTIPLY_ALPHA_WEBGL: case glcache::UNPACK_COLORSPACE_CONVERSION_WEBGL:
            glcache::pixelStorei(name.value, value);
            return true;
        default:
            return fail(GL_INVALID_ENUM);
    }
}

bool isTextureTarget(GLenum target) { return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP; }
// The four parameters of WebGL 1; others that desktop GL offers, such as GL_TEXTURE_MAX_LEVEL, are
// refused.
bool isTextureParameter(GLenum name)
{
    return name == GL_TEXTURE_MAG_FILTER || name == GL_TEXTURE_MIN_FILTER || name == GL_TEXTURE_WRAP_S ||
           name == GL_TEXTURE_WRAP_T;
}
// One body for the float and the integer form. Value has to match the last parameter of Set, or
// the number would be converted silently on its way to GL.
template <class Value, auto Set>
bool texParameter(GLenum target, GLenum name, Value value)
{
    if (!isTextureTarget(target) || !isTextureParameter(name)) {
        return fail(GL_INVALID_ENUM);
    }
    Set(target, name, value);
    return true;
}
void texParameterfGL(GLenum t, GLenum n, GLfloat v) { glTexParameterf(t, n, v); }
void texParameteriGL(GLenum t, GLenum n, GLint v) { glTexParameteri(t, n, v); }

// ---- Shaders and programs ----

void compileAsES(GLuint name, ShaderSource& source)
{
    // Starts from the script's own text because rewriteShaderSource strips the precision
    // statements, and a GLSL ES fragment shader needs a precision for its floats. GL copies the
    // text during glShaderSource, so the local string may go at the end.
    const std::string es = asGLSLES100(source.original);
    const char* text = es.c_str();
    glShaderSource(name, 1, &text, nullptr);
    glCompileShader(name);
    // Tells which text the shader now holds, not that the compile succeeded; the script reads the
    // result from the compile status.
    source.compiledAsES = true;
}

// A shader past the limits never reaches the driver's compiler: GL compiles a text that fails at
// once instead, so that the compile status, linking and the program all fail as for any other
// error, and getShaderInfoLog answers the check's log.
bool refusedByLimits(GLuint name, ShaderSource& source)
{
    GLint type = 0;
    // ShaderSource doesn't record the stage, so GL is asked for it.
    glGetShaderiv(name, GL_SHADER_TYPE, &type);
    const auto stage = type == GL_VERTEX_SHADER ? renderer::ShaderStage::VERTEX : renderer::ShaderStage::FRAGMENT;
    source.refusal = renderer::checkShaderLimits(source.original, stage, renderer::shaderLimitsOfContext());
    // Cleared with each check, so that linkProgram doesn't act on the outcome of an earlier
    // compile.
    source.compiledAsES = false;
    if (source.refusal.empty()) {
        return false;
    }
    const char* failing = "#error the shader exceeds the context's limits\n";
    glShaderSource(name, 1, &failing, nullptr);
    glCompileShader(name);
    return true;
}

// Works in up to three steps: the limits check on the script's text, a compile of the text that GL
// holds, and, if that fails, a compile of the script's text as GLSL ES. A shader with no recorded
// source gets the plain compile alone, because there is nothing to check or to retry.
bool compileShader(WebGLObject* shader)
{
    const GLuint name = idOf(shader);
    auto source = shaderOriginalSources.find(name);
    if (source != shaderOriginalSources.end() && refusedByLimits(name, source->second)) {
        // A refusal still counts as a completed call, with no pending error: as with any compile
        // error, the script learns of it from the compile status and the log.
        return true;
    }
    glCompileShader(name);
    GLint compiled = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
    if (source != shaderOriginalSources.end()) {
        source->second.compiledAsES = false;
        if (compiled == GL_FALSE) {
            compileAsES(name, source->second);
        }
    }
    return true;
}

bool shaderSource(WebGLObject* shader, const std::string& source)
{
    const GLuint name = idOf(shader);
    const std::string rewritten = rewriteShaderSource(source);
    const char* text = rewritten.c_str();
    glShaderSource(name, 1, &text, nullptr);
    if (shader != nullptr) {
        // The whole record is replaced, so neither the flag nor the refusal of an earlier text
        // outlives it. The script's own text is stored, while GL has received the rewritten one.
        shaderOriginalSources[name] = ShaderSource{source, false, std::string()};
    }
    return true;
}

// GL links no GLSL ES shader with a desktop one: when one of the program's shaders was kept as
// GLSL ES, the others are compiled as GLSL ES too and the program is linked once more.
bool linkProgram(WebGLObject* programObject)
{
    const GLuint program = idOf(programObject);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // The usual case ends here; the remaining steps are for a link that failed.
    if (linked != GL_FALSE) {
        return true;
    }
    // A WebGL 1 program has one vertex and one fragment shader, so 8 places are ample. GL writes
    // no more than that and reports the number in count.
    GLuint shaders[8] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, shaders);
    bool anyES = false;
    for (GLsizei k = 0; k < count; ++k) {
        auto source = shaderOriginalSources.find(shaders[k]);
        anyES = anyES || (source != shaderOriginalSources.end() && source->second.compiledAsES);
    }
    // With no GLSL ES shader among them the mix of languages can't be the cause, so the failed
    // status and its log stay as they are for the script to read.
    if (!anyES) {
        return true;
    }
    // If the vertex shader was kept as desktop GLSL and the fragment shader as GLSL ES, this pass
    // recompiles the vertex shader alone, and the second link then sees two GLSL ES shaders.
    for (GLsizei k = 0; k < count; ++k) {
        auto source = shaderOriginalSources.find(shaders[k]);
        // A refused shader's own text never reaches the driver.
        if (source != shaderOriginalSources.end() && !source->second.compiledAsES && source->second.refusal.empty()) {
            compileAsES(shaders[k], source->second);
        }
    }
    glLinkProgram(program);
    return true;
}
bool useProgram(WebGLObject* program)
{
    glUseProgram(idOf(program));
    holds::useProgram(program);
    return true;
}
bool validateProgram(WebGLObject* program)
{
    glValidateProgram(idOf(program));
    return true;
}

bool getAttribLocation(se::CallState& s, WebGLObject* program, const std::string& name)
{
    // GL's -1 for a name it doesn't find is passed on unchanged, as WebGL expects.
    s.returnValue().setInt32(glGetAttribLocation(idOf(program), name.c_str()));
    return true;
}

template <auto MaxLengthName, auto GetActive>
bool getActiveInfo(se::CallState& s, WebGLObject* program, GLint index)
{
    // Null is the answer unless GL really describes an entry, so the early exits below need not
    // set it.
    s.returnValue().setNull();
    if (index < 0) {
        return fail(GL_INVALID_VALUE);
    }
    const GLuint name = idOf(program);
    GLint maxLength = 0;
    glGetProgramiv(name, MaxLengthName, &maxLength);
    // At least one character even when GL reports no names, so that &text[0] points at real memory
    // and the size given to GL isn't 0.
    std::string text(size_t(maxLength > 0 ? maxLength : 0) + 1, '\0');
    GLint size = -1;
    GLenum type = static_cast<GLenum>(-1);
    GetActive(name, static_cast<GLuint>(index), static_cast<GLsizei>(text.size()), nullptr, &size, &type, &text[0]);
    // GL writes neither number when it refuses the index, so the starting values of -1 show the
    // failure. The result stays null, and the GL error waits for getError.
    if (size == -1 || type == static_cast<GLenum>(-1)) {
        return true;
    }
    se::Object* info = se::Object::createObjectWithClass(activeInfoClass);
    s.returnValue().setObject(info, true);
    info->setProperty("size", se::Value(size));
    info->setProperty("type", se::Value(type));
    // Passing c_str ends the name at its first zero; the string itself has the length of the whole
    // buffer and would bring the padding along.
    info->setProperty("name", se::Value(text.c_str()));
    // The return value already holds the object. Without private data there is no map entry to own
    // the creation reference, unlike in createObject, so it is given back here.
    info->decRef();
    return true;
}
void getActiveAttribGL(GLuint p, GLuint i, GLsizei l, GLsizei* w, GLint* s, GLenum* t, GLchar* n)
{
    glGetActiveAttrib(p, i, l, w, s, t, n);
}
void getActiveUniformGL(GLuint p, GLuint i, GLsizei l, GLsizei* w, GLint* s, GLenum* t, GLchar* n)
{
    glGetActiveUniform(p, i, l, w, s, t, n);
}

// Converts its argument by hand, because the error it records depends on whether the script passed
// null, which can't be seen from the GL name alone.
KR_WEBGL_BODY(JSB_glGetAttachedShaders)
{
    s.returnValue().setNull();
    if (!hasArgumentCount(s, 1)) {
        return false;
    }
    const se::ValueArray& args = s.args();
    WebGLObject* program = nullptr;
    if (!Obj::from(args[0], &program)) {
        reportFailure("Error processing arguments");
        return false;
    }
    const GLuint name = idOf(program);
    GLint count = 0;
    glGetProgramiv(name, GL_ATTACHED_SHADERS, &count);
    // Reading the error also removes it from GL, so for a null program GL_INVALID_VALUE is put
    // into pendingError, where getError will find it.
    if (glGetError() != GL_NO_ERROR) {
        reportLocation();
        pendingError = args[0].isUndefinedOrNull() ? GL_INVALID_VALUE : GL_NO_ERROR;
        return false;
    }
    std::vector<GLuint> names(size_t(count > 0 ? count : 0), 0);
    GLsizei written = 0;
    if (!names.empty()) {
        glGetAttachedShaders(name, static_cast<GLsizei>(names.size()), &written, names.data());
    }
    se::Object* array = se::Object::createArrayObject(names.size());
    s.returnValue().setObject(array, true);
    // The return value holds the array from the line above, so the creation reference can go
    // before the elements are filled in.
    array->decRef();
    uint32_t at = 0;
    for (GLuint shader : names) {
        // A name without a script object is left out. The index moves on a hit alone, so the
        // objects that are found stand next to each other from 0.
        auto it = shaderValueMap.find(shader);
        if (it != shaderValueMap.end()) {
            array->setArrayElement(at++, it->second);
        }
    }
    return true;
}

bool getBufferParameter(se::CallState& s, GLenum target, GLint name)
{
    GLint value = -1;
    glGetBufferParameteriv(target, static_cast<GLenum>(name), &value);
    setNonNegativeOrNull(&s.returnValue(), value);
    return true;
}

bool getError(se::CallState& s)
{
    // The error recorded by the bindings comes first; an error of GL's own stays there until a
    // later call finds pendingError empty. Either one is cleared by being read.
    GLenum error = pendingError;
    if (error != GL_NO_ERROR) {
        pendingError = GL_NO_ERROR;
    } else {
        error = glGetError();
    }
    s.returnValue().setUint32(error);
    return true;
}

bool getFramebufferAttachmentParameter(se::CallState& s, GLenum target, GLenum attachment, GLenum name)
{
    if (target != GL_FRAMEBUFFER) {
        return fail(GL_INVALID_ENUM);
    }
    // Tested here because desktop GL answers many more attachment queries than these four of WebGL
    // 1.
    switch (name) {
        case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE: case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME:
        case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL: case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE: break;
        default: return fail(GL_INVALID_ENUM);
    }
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
    if (name != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) {
        s.returnValue().setInt32(value);
        return true;
    }
    // GL numbers textures and renderbuffers separately, so name 5 can exist as both. The
    // attachment's type has to be asked for to pick the right map.
    GLint type = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    const WebGLObjectMap* map = type == GL_RENDERBUFFER ? &renderbufferMap : type == GL_TEXTURE ? &textureMap : nullptr;
    // Neither a texture nor a renderbuffer, as when nothing is attached, so there is no object to
    // return.
    if (map == nullptr) {
        s.returnValue().setNull();
        return true;
    }
    WebGLObject* object = findInMap(*map, static_cast<GLuint>(value));
    // An attached object that the map doesn't know is answered by its bare GL name.
    if (object == nullptr) {
        s.returnValue().setInt32(value);
    } else {
        objectToValue(object, &s.returnValue());
    }
    return true;
}

// ---- Uniforms and attributes ----

// The vector forms pass count / Components whole vectors.
template <GLint Components, auto Set>
bool uniformVector(GLint location, const GLArrayData& values)
{
    // The division drops an incomplete vector at the end: 7 numbers with 3 components make 2
    // vectors, and the seventh is ignored.
    const GLsizei count = static_cast<GLsizei>(values.count / Components);
    // Chosen at compile time by the pointer type that the GL function takes, so that one template
    // serves the fv and the iv forms.
    if constexpr (std::is_invocable_v<decltype(*Set), GLint, GLsizei, const GLfloat*>) {
        return callGL<Set>(location, count, values.floats());
    } else {
        return callGL<Set>(location, count, values.ints());
    }
}

template <GLint Size, auto Set>
bool uniformMatrix(GLint location, uint16_t transpose, const GLArrayData& values)
{
    // Size is the number of floats in one matrix: 4, 9 or 16. For 16, 32 floats are two matrices,
    // while 20 are refused. WebGL 1 has no transposing upload, hence the test of the flag.
    if (transpose != 0 || values.count % Size != 0) {
        return fail(GL_INVALID_VALUE);
    }
    const GLsizei count = static_cast<GLsizei>(values.count / Size);
    const GLboolean no = GL_FALSE;
    const GLfloat* data = values.floats();
    return callGL<Set>(location, count, no, data);
}

// glVertexAttrib{1..4}fv read that many floats: shorter data is refused.
template <uint32_t Components, auto Set>
bool vertexAttribVector(GLuint index, const GLArrayData& values)
{
    // Longer data passes, and GL reads the first Components floats of it.
    if (values.count < Components) {
        return fail(GL_INVALID_VALUE);
    }
    const GLfloat* data = values.floats();
    return callGL<Set>(index, data);
}

// ---- The rows ----

KR_WEBGL(JSB_glActiveTexture, &glcache::activeTexture, E)
KR_WEBGL(JSB_glAttachShader, attachShader, Obj, Obj)
KR_WEBGL(JSB_glBindAttribLocation, bindAttribLocation, Obj, E, S)
KR_WEBGL(JSB_glBindBuffer, bindBuffer, E, Obj)
KR_WEBGL(JSB_glBindFramebuffer, bindFramebuffer, E, Obj)
KR_WEBGL(JSB_glBindRenderbuffer, bindRenderbuffer, E, Obj)
KR_WEBGL(JSB_glBindTexture, bindTexture, E, Obj)
KR_WEBGL(JSB_glBlendColor, &glBlendColor, F, F, F, F)
KR_WEBGL(JSB_glBlendEquation, blendEquation, E)
KR_WEBGL(JSB_glBlendEquationSeparate, blendEquationSeparate, E, E)
KR_WEBGL(JSB_glBlendFunc, blendFunc, E, E)
KR_WEBGL(JSB_glBlendFuncSeparate, blendFuncSeparate, E, E, E, E)
KR_WEBGL(JSB_glBufferData, bufferData, E, SD, E)
KR_WEBGL(JSB_glBufferSubData, bufferSubData, E, I, V)
KR_WEBGL(JSB_glCheckFramebufferStatus, checkFramebufferStatus, E)
KR_WEBGL(JSB_glClear, &glClear, E)
KR_WEBGL(JSB_glClearColor, &glClearColor, F, F, F, F)
KR_WEBGL(JSB_glClearDepthf, &glClearDepthf, F)
KR_WEBGL(JSB_glClearStencil, &glClearStencil, I)
KR_WEBGL(JSB_glColorMask, &glColorMask, B, B, B, B)
KR_WEBGL(JSB_glCompileShader, compileShader, Obj)
KR_WEBGL(JSB_glCompressedTexImage2D, compressedTexImage2D, E, I, E, I, I, I, V)
KR_WEBGL(JSB_glCompressedTexSubImage2D, compressedTexSubImage2D, E, I, I, I, I, I, E, I, V)
KR_WEBGL(JSB_glCopyTexImage2D, copyTexImage2D, E, I, E, I, I, I, I, I)
KR_WEBGL(JSB_glCopyTexSubImage2D, copyTexSubImage2D, E, I, I, I, I, I, I, I)
KR_WEBGL(JSB_glCreateBuffer, (createGenerated<WebGLBuffer, bufferClass, genBuffers>))
KR_WEBGL(JSB_glCreateFramebuffer, (createGenerated<WebGLFramebuffer, framebufferClass, genFramebuffers>))
KR_WEBGL(JSB_glCreateProgram, createProgram)
KR_WEBGL(JSB_glCreateRenderbuffer, (createGenerated<WebGLRenderbuffer, renderbufferClass, genRenderbuffers>))
KR_WEBGL(JSB_glCreateShader, createShader, E)
KR_WEBGL(JSB_glCreateTexture, (createGenerated<WebGLTexture, textureClass, genTextures>))
KR_WEBGL(JSB_glCullFace, &glCullFace, E)
KR_WEBGL(JSB_glDeleteBuffer, (deleteObject<bufferMap, deleteBufferName>), Obj)
KR_WEBGL(JSB_glDeleteFramebuffer, deleteFramebuffer, Obj)
KR_WEBGL(JSB_glDeleteProgram, (deleteObject<programMap, deleteProgramName>), Obj)
KR_WEBGL(JSB_glDeleteRenderbuffer, (deleteObject<renderbufferMap, deleteRenderbufferName>), Obj)
KR_WEBGL(JSB_glDeleteShader, deleteShader, Obj)
KR_WEBGL(JSB_glDeleteTextures, (deleteObject<textureMap, deleteTextureName>), Obj)
KR_WEBGL(JSB_glDepthFunc, &glDepthFunc, E)
KR_WEBGL(JSB_glDepthMask, &glDepthMask, B)
KR_WEBGL(JSB_glDepthRangef, depthRange, F, F)
KR_WEBGL(JSB_glDetachShader, detachShader, Obj, Obj)
KR_WEBGL(JSB_glDisable, &glDisable, E)
KR_WEBGL(JSB_glDisableVertexAttribArray, &glcache::disableVertexAttribArray, E)
KR_WEBGL(JSB_glDrawArrays, drawArrays, E, I, I)
KR_WEBGL(JSB_glDrawElements, drawElements, E, I, E, OffsetIfNumber)
KR_WEBGL(JSB_glEnable, enable, NE)
KR_WEBGL(JSB_glEnableVertexAttribArray, &glcache::enableVertexAttribArray, E)
KR_WEBGL(JSB_glFinish, &glFinish)
KR_WEBGL(JSB_glFlush, &glFlush)
KR_WEBGL(JSB_glFramebufferRenderbuffer, framebufferRenderbuffer, E, E, E, Obj)
KR_WEBGL(JSB_glFramebufferTexture2D, framebufferTexture2D, E, E, E, Obj, I)
KR_WEBGL(JSB_glFrontFace, &glFrontFace, E)
KR_WEBGL(JSB_glGenerateMipmap, &glGenerateMipmap, E)
KR_WEBGL(JSB_glGetActiveAttrib, (getActiveInfo<GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, getActiveAttribGL>), Obj, I)
KR_WEBGL(JSB_glGetActiveUniform, (getActiveInfo<GL_ACTIVE_UNIFORM_MAX_LENGTH, getActiveUniformGL>), Obj, I)
KR_WEBGL(JSB_glGetAttribLocation, getAttribLocation, Obj, S)
KR_WEBGL(JSB_glGetBufferParameter, getBufferParameter, E, I)
KR_WEBGL(JSB_glGetError, getError)
KR_WEBGL(JSB_glGetFramebufferAttachmentParameter, getFramebufferAttachmentParameter, E, E, E)
KR_WEBGL(JSB_glHint, &glHint, E, E)
KR_WEBGL(JSB_glLineWidth, &glLineWidth, F)
KR_WEBGL(JSB_glLinkProgram, linkProgram, Obj)
KR_WEBGL(JSB_glPixelStorei, pixelStorei, NE, I)
KR_WEBGL(JSB_glPolygonOffset, &glPolygonOffset, F, F)
KR_WEBGL(JSB_glReadPixels, readPixels, I, I, I, I, E, E, V)
KR_WEBGL(JSB_glReleaseShaderCompiler, &glReleaseShaderCompiler)
KR_WEBGL(JSB_glRenderbufferStorage, renderbufferStorage, E, E, I, I)
KR_WEBGL(JSB_glSampleCoverage, &glSampleCoverage, F, B)
KR_WEBGL(JSB_glScissor, &glcache::scissor, I, I, I, I)
KR_WEBGL(JSB_glShaderSource, shaderSource, Obj, S)
KR_WEBGL(JSB_glStencilFunc, &glStencilFunc, E, I, E)
KR_WEBGL(JSB_glStencilFuncSeparate, &glStencilFuncSeparate, E, E, I, E)
KR_WEBGL(JSB_glStencilMask, &glStencilMask, E)
KR_WEBGL(JSB_glStencilMaskSeparate, &glStencilMaskSeparate, E, E)
KR_WEBGL(JSB_glStencilOp, &glStencilOp, E, E, E)
KR_WEBGL(JSB_glStencilOpSeparate, &glStencilOpSeparate, E, E, E, E)
KR_WEBGL(JSB_glTexImage2D, texImage2D, E, I, I, I, I, I, E, E, V, E)
KR_WEBGL(JSB_glTexParameterf, (texParameter<GLfloat, texParameterfGL>), E, E, F)
KR_WEBGL(JSB_glTexParameteri, (texParameter<GLint, texParameteriGL>), E, E, I)
KR_WEBGL(JSB_glTexSubImage2D, texSubImage2D, E, I, I, I, I, I, E, E, V, E)
KR_WEBGL(JSB_glUniform1f, &glUniform1f, I, F)
KR_WEBGL(JSB_glUniform1fv, (uniformVector<1, &glUniform1fv>), I, FA)
KR_WEBGL(JSB_glUniform1i, &glUniform1i, I, I)
KR_WEBGL(JSB_glUniform1iv, (uniformVector<1, &glUniform1iv>), I, IA)
KR_WEBGL(JSB_glUniform2f, &glUniform2f, I, F, F)
KR_WEBGL(JSB_glUniform2fv, (uniformVector<2, &glUniform2fv>), I, FA)
KR_WEBGL(JSB_glUniform2i, &glUniform2i, I, I, I)
KR_WEBGL(JSB_glUniform2iv, (uniformVector<2, &glUniform2iv>), I, IA)
KR_WEBGL(JSB_glUniform3f, &glUniform3f, I, F, F, F)
KR_WEBGL(JSB_glUniform3fv, (uniformVector<3, &glUniform3fv>), I, FA)
KR_WEBGL(JSB_glUniform3i, &glUniform3i, I, I, I, I)
KR_WEBGL(JSB_glUniform3iv, (uniformVector<3, &glUniform3iv>), I, IA)
KR_WEBGL(JSB_glUniform4f, &glUniform4f, I, F, F, F, F)
KR_WEBGL(JSB_glUniform4fv, (uniformVector<4, &glUniform4fv>), I, FA)
KR_WEBGL(JSB_glUniform4i, &glUniform4i, I, I, I, I, I)
KR_WEBGL(JSB_glUniform4iv, (uniformVector<4, &glUniform4iv>), I, IA)
KR_WEBGL(JSB_glUniformMatrix2fv, (uniformMatrix<4, &glUniformMatrix2fv>), I, U16, FA)
KR_WEBGL(JSB_glUniformMatrix3fv, (uniformMatrix<9, &glUniformMatrix3fv>), I, U16, FA)
KR_WEBGL(JSB_glUniformMatrix4fv, (uniformMatrix<16, &glUniformMatrix4fv>), I, U16, FA)
KR_WEBGL(JSB_glUseProgram, useProgram, Obj)
KR_WEBGL(JSB_glValidateProgram, validateProgram, Obj)
KR_WEBGL(JSB_glVertexAttrib1f, &glVertexAttrib1f, E, F)
KR_WEBGL(JSB_glVertexAttrib1fv, (vertexAttribVector<1, &glVertexAttrib1fv>), E, FA)
KR_WEBGL(JSB_glVertexAttrib2f, &glVertexAttrib2f, E, F, F)
KR_WEBGL(JSB_glVertexAttrib2fv, (vertexAttribVector<2, &glVertexAttrib2fv>), E, FA)
KR_WEBGL(JSB_glVertexAttrib3f, &glVertexAttrib3f, E, F, F, F)
KR_WEBGL(JSB_glVertexAttrib3fv, (vertexAttribVector<3, &glVertexAttrib3fv>), E, FA)
KR_WEBGL(JSB_glVertexAttrib4f, &glVertexAttrib4f, E, F, F, F, F)
KR_WEBGL(JSB_glVertexAttrib4fv, (vertexAttribVector<4, &glVertexAttrib4fv>), E, FA)
KR_WEBGL(JSB_glVertexAttribPointer, vertexAttribPointer, E, I, E, B, I, I)
KR_WEBGL(JSB_glViewport, &glcache::viewport, I, I, I, I)

}  // namespace

// ---- Shader text ----

namespace {

// Written out instead of using std::isspace, whose answer depends on the locale and which isn't
// defined for a negative char, as a byte of UTF-8 text in a comment can be.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The length of "lowp", "mediump" or "highp" at `at`, else 0.
size_t qualifierAt(const std::string& text, size_t at)
{
    // None of the words begins another, so their order doesn't matter. This is a match of the
    // beginning alone, so a caller that needs a whole word has to look at the next character
    // itself. at may equal the text's length, where nothing matches; beyond it compare would
    // throw.
    for (const char* word : {"lowp", "mediump", "highp"}) {
        const size_t length = std::strlen(word);
        if (text.compare(at, length, word) == 0) {
            return length;
        }
    }
    return 0;
}

// "precision\s+(lowp|mediump|highp).*?;" at `at` (`.` stops at a line end): the match's length.
size_t precisionStatementAt(const std::string& text, size_t at)
{
    static const std::string keyword = "precision";
    // For "precision mediump float;" the answer is 24: 9 for the keyword, 1 blank, 7 for the
    // qualifier, 1 blank, 5 for the type and 1 for the semicolon.
    if (text.compare(at, keyword.size(), keyword) != 0) {
        return 0;
    }
    size_t p = at + keyword.size();
    const size_t spaceStart = p;
    while (p < text.size() && isSpace(text[p])) {
        ++p;
    }
    // \s+ backtracks, but a qualifier never begins with a blank, so the longest run decides.
    if (p == spaceStart) {
        return 0;
    }
    const size_t qualifier = qualifierAt(text, p);
    if (qualifier == 0) {
        return 0;
    }
    // Looks for the semicolon on the qualifier's line. If the line ends first, the answer is 0 and
    // the text is kept as it stands.
    for (p += qualifier; p < text.size() && text[p] != '\n' && text[p] != '\r'; ++p) {
        if (text[p] == ';') {
            return p + 1 - at;
        }
    }
    return 0;
}

}  // namespace

// Makes desktop GLSL 1.20 out of a WebGL shader in three passes: a version line in front, then the
// precision statements taken out, then the single qualifiers. The statements must go first,
// because they contain a qualifier between blanks and the last pass would otherwise leave
// "precision float;" behind.
std::string rewriteShaderSource(const std::string& source)
{
    std::string text = source;
    const size_t lineEnd = text.find('\n');
    // Text that names a version in its first line keeps it. Text without a line end gets no
    // version line.
    if (lineEnd != std::string::npos && text.substr(0, lineEnd).find("#version") == std::string::npos) {
        text.insert(0, "#version 120\n");
    }
    std::string withoutStatements;
    withoutStatements.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = precisionStatementAt(text, at);
        if (length > 0) {
            // Skips the statement but not the line end behind it, so the lines after it keep their
            // order and count.
            at += length;
        } else {
            withoutStatements += text[at++];
        }
    }
    // "\s(lowp|mediump|highp)\s" becomes one blank.
    std::string result;
    result.reserve(withoutStatements.size());
    const std::string& t = withoutStatements;
    for (size_t at = 0; at < t.size();) {
        if (isSpace(t[at])) {
            const size_t qualifier = qualifierAt(t, at + 1);
            // "uniform highp vec4 c" becomes "uniform vec4 c": at stands on the first blank, and
            // moving on by 5 + 2 takes in both blanks and the word, for which one blank is
            // written. Requiring a blank on either side keeps a name such as highpColor whole. The
            // bounds test comes before the read of the last character.
            if (qualifier > 0 && at + 1 + qualifier < t.size() && isSpace(t[at + 1 + qualifier])) {
                result += ' ';
                at += qualifier + 2;
                continue;
            }
        }
        result += t[at++];
    }
    return result;
}

// The pointer leads into the map's own record. It holds until the shader is given a new source, is
// deleted or the maps are cleared at clean-up, and the text behind it changes with the next
// compile.
const std::string* shaderRefusal(GLuint shader)
{
    auto source = shaderOriginalSources.find(shader);
    if (source == shaderOriginalSources.end() || source->second.refusal.empty()) {
        return nullptr;
    }
    return &source->second.refusal;
}

std::string asGLSLES100(const std::string& source)
{
    // Without a line end the position is npos, and substr then yields the whole text, so a single
    // line is searched as well.
    const size_t lineEnd = source.find('\n');
    if (source.substr(0, lineEnd).find("#version") != std::string::npos) {
        return source;
    }
    return "#version 100\n" + source;
}

}  // namespace korrin::webgl

// ---- Registration ----

using namespace korrin::webgl;

namespace {

se::ScriptClass* createWebGLClass(se::Object* global, const char* name, se::Object* parentProto,
                                  se::FinalizeFunction finalize)
{
    se::ScriptClass* cls = se::ScriptClass::create(name, global, parentProto, nullptr);
    // WebGLObject and WebGLActiveInfo pass no finalizer. For the others it is set before the class
    // is installed.
    if (finalize != nullptr) {
        cls->defineFinalizeFunction(finalize);
    }
    cls->install();
    // Drops an exception that the installation may have left pending, so that it doesn't surface
    // in a later, unrelated call.
    se::ScriptEngine::getInstance()->discardException();
    return cls;
}

// V8 keeps an object whose properties were added one by one in dictionary mode past a dozen of
// them, and a call's lookup of its function on such an object costs as much as the call itself.
// An object that a property lookup once passed as a prototype gets fast properties again (in the
// order the properties were defined).
void giveFastProperties(se::Object* object)
{
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    se::Value helper;
    // Setting F.prototype makes the object a prototype, and reading x, which the new instance
    // lacks, sends the lookup on to it. The helper adds nothing to the object itself.
    const char* source =
        "(function (o) { function F() {} F.prototype = o; var r = new F();"
        " function lookUp() { return typeof r.x; } lookUp(); lookUp(); })";
    // A failure costs speed and nothing else, so it isn't reported and a pending exception is
    // dropped below.
    if (engine->evalString(source, -1, &helper, "webgl") && helper.isObject()) {
        helper.toObject()->call(se::ValueArray{se::Value(object)}, nullptr);
    }
    engine->discardException();
}

}  // namespace

bool js_register_module_webgl(se::Object* global)
{
    // Needs a current GL context. The framebuffer bound at this moment is taken as the default one
    // for bindFramebuffer and deleteFramebuffer, so the window's own must be bound when
    // registration runs.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &defaultFramebuffer);
    readDriverLimits();

    // Created first, since its prototype is the parent of the six classes that follow.
    se::ScriptClass* objectClass = createWebGLClass(global, "WebGLObject", nullptr, nullptr);
    se::Object* objectProto = objectClass->getProto();
    textureClass = createWebGLClass(global, "WebGLTexture", objectProto, JSB_glTextureFinalize);
    programClass = createWebGLClass(global, "WebGLProgram", objectProto, JSB_glProgramFinalize);
    bufferClass = createWebGLClass(global, "WebGLBuffer", objectProto, JSB_glBufferFinalize);
    renderbufferClass = createWebGLClass(global, "WebGLRenderbuffer", objectProto, JSB_glRenderbufferFinalize);
    framebufferClass = createWebGLClass(global, "WebGLFramebuffer", objectProto, JSB_glFramebufferFinalize);
    shaderClass = createWebGLClass(global, "WebGLShader", objectProto, JSB_glShaderFinalize);
    activeInfoClass = createWebGLClass(global, "WebGLActiveInfo", nullptr, nullptr);
    // The addresses of the slots are passed, so that the slots themselves can be cleared. A class
    // added above belongs in this list too, or its pointer would outlive the engine it came from.
    for (se::ScriptClass** slot : {&textureClass, &programClass, &bufferClass, &renderbufferClass, &framebufferClass,
                                   &shaderClass, &activeInfoClass}) {
        se::ScriptClass::clearAtCleanup(slot);
    }

    se::Object* gl = glContextObject;
    // Declared outside the condition because gl may point to the object it holds, which has to
    // last until the end of the registration.
    se::Value glValue;
    if (gl == nullptr && global->getProperty("__gl", &glValue) && glValue.isObject()) {
        gl = glValue.toObject();
    }
    // With neither a context object nor a global "__gl" the classes exist but no functions are
    // registered, and this still counts as success.
    if (gl == nullptr) {
        return true;
    }
    // The first name is what the script calls and the second the binding behind it. They can
    // differ, as with clearDepth and JSB_glClearDepthf, so a new function needs its KR_WEBGL row
    // and a line here.
    se::binding::registerFunctions(gl, "webgl",
        KR_STATIC_FUNC(getSupportedExtensions, JSB_glGetSupportedExtensions),
        KR_STATIC_FUNC(activeTexture, JSB_glActiveTexture),
        KR_STATIC_FUNC(attachShader, JSB_glAttachShader),
        KR_STATIC_FUNC(bindAttribLocation, JSB_glBindAttribLocation),
        KR_STATIC_FUNC(bindBuffer, JSB_glBindBuffer),
        KR_STATIC_FUNC(bindFramebuffer, JSB_glBindFramebuffer),
        KR_STATIC_FUNC(bindRenderbuffer, JSB_glBindRenderbuffer),
        KR_STATIC_FUNC(bindTexture, JSB_glBindTexture),
        KR_STATIC_FUNC(blendColor, JSB_glBlendColor),
        KR_STATIC_FUNC(blendEquation, JSB_glBlendEquation),
        KR_STATIC_FUNC(blendEquationSeparate, JSB_glBlendEquationSeparate),
        KR_STATIC_FUNC(blendFunc, JSB_glBlendFunc),
        KR_STATIC_FUNC(blendFuncSeparate, JSB_glBlendFuncSeparate),
        KR_STATIC_FUNC(bufferData, JSB_glBufferData),
        KR_STATIC_FUNC(bufferSubData, JSB_glBufferSubData),
        KR_STATIC_FUNC(checkFramebufferStatus, JSB_glCheckFramebufferStatus),
        KR_STATIC_FUNC(clear, JSB_glClear),
        KR_STATIC_FUNC(clearColor, JSB_glClearColor),
        KR_STATIC_FUNC(clearDepth, JSB_glClearDepthf),
        KR_STATIC_FUNC(clearStencil, JSB_glClearStencil),
        KR_STATIC_FUNC(colorMask, JSB_glColorMask),
        KR_STATIC_FUNC(compileShader, JSB_glCompileShader),
        KR_STATIC_FUNC(compressedTexImage2D, JSB_glCompressedTexImage2D),
        KR_STATIC_FUNC(compressedTexSubImage2D, JSB_glCompressedTexSubImage2D),
        KR_STATIC_FUNC(copyTexImage2D, JSB_glCopyTexImage2D),
        KR_STATIC_FUNC(copyTexSubImage2D, JSB_glCopyTexSubImage2D),
        KR_STATIC_FUNC(createProgram, JSB_glCreateProgram),
        KR_STATIC_FUNC(createShader, JSB_glCreateShader),
        KR_STATIC_FUNC(cullFace, JSB_glCullFace),
        KR_STATIC_FUNC(deleteBuffer, JSB_glDeleteBuffer),
        KR_STATIC_FUNC(deleteFramebuffer, JSB_glDeleteFramebuffer),
        KR_STATIC_FUNC(deleteProgram, JSB_glDeleteProgram),
        KR_STATIC_FUNC(deleteRenderbuffer, JSB_glDeleteRenderbuffer),
        KR_STATIC_FUNC(deleteShader, JSB_glDeleteShader),
        KR_STATIC_FUNC(deleteTexture, JSB_glDeleteTextures),
        KR_STATIC_FUNC(depthFunc, JSB_glDepthFunc),
        KR_STATIC_FUNC(depthMask, JSB_glDepthMask),
        KR_STATIC_FUNC(depthRange, JSB_glDepthRangef),
        KR_STATIC_FUNC(detachShader, JSB_glDetachShader),
        KR_STATIC_FUNC(disable, JSB_glDisable),
        KR_STATIC_FUNC(disableVertexAttribArray, JSB_glDisableVertexAttribArray),
        KR_STATIC_FUNC(drawArrays, JSB_glDrawArrays),
        KR_STATIC_FUNC(drawElements, JSB_glDrawElements),
        KR_STATIC_FUNC(enable, JSB_glEnable),
        KR_STATIC_FUNC(enableVertexAttribArray, JSB_glEnableVertexAttribArray),
        KR_STATIC_FUNC(finish, JSB_glFinish),
        KR_STATIC_FUNC(flush, JSB_glFlush),
        KR_STATIC_FUNC(framebufferRenderbuffer, JSB_glFramebufferRenderbuffer),
        KR_STATIC_FUNC(framebufferTexture2D, JSB_glFramebufferTexture2D),
        KR_STATIC_FUNC(frontFace, JSB_glFrontFace),
        KR_STATIC_FUNC(createBuffer, JSB_glCreateBuffer),
        KR_STATIC_FUNC(createFramebuffer, JSB_glCreateFramebuffer),
        KR_STATIC_FUNC(createRenderbuffer, JSB_glCreateRenderbuffer),
        KR_STATIC_FUNC(createTexture, JSB_glCreateTexture),
        KR_STATIC_FUNC(generateMipmap, JSB_glGenerateMipmap),
        KR_STATIC_FUNC(getActiveAttrib, JSB_glGetActiveAttrib),
        KR_STATIC_FUNC(getActiveUniform, JSB_glGetActiveUniform),
        KR_STATIC_FUNC(getAttachedShaders, JSB_glGetAttachedShaders),
        KR_STATIC_FUNC(getAttribLocation, JSB_glGetAttribLocation),
        KR_STATIC_FUNC(getError, JSB_glGetError),
        KR_STATIC_FUNC(getProgramInfoLog, JSB_glGetProgramInfoLog),
        KR_STATIC_FUNC(getProgramParameter, JSB_glGetProgramParameter),
        KR_STATIC_FUNC(getShaderInfoLog, JSB_glGetShaderInfoLog),
        KR_STATIC_FUNC(getShaderSource, JSB_glGetShaderSource),
        KR_STATIC_FUNC(getShaderParameter, JSB_glGetShaderParameter),
        KR_STATIC_FUNC(getTexParameter, JSB_glGetTexParameterfv),
        KR_STATIC_FUNC(getFramebufferAttachmentParameter, JSB_glGetFramebufferAttachmentParameter),
        KR_STATIC_FUNC(getUniformLocation, JSB_glGetUniformLocation),
        KR_STATIC_FUNC(getUniform, JSB_glGetUniformfv),
        KR_STATIC_FUNC(hint, JSB_glHint),
        KR_STATIC_FUNC(isBuffer, JSB_glIsBuffer),
        KR_STATIC_FUNC(isEnabled, JSB_glIsEnabled),
        KR_STATIC_FUNC(isFramebuffer, JSB_glIsFramebuffer),
        KR_STATIC_FUNC(isProgram, JSB_glIsProgram),
        KR_STATIC_FUNC(isRenderbuffer, JSB_glIsRenderbuffer),
        KR_STATIC_FUNC(isShader, JSB_glIsShader),
        KR_STATIC_FUNC(isTexture, JSB_glIsTexture),
        KR_STATIC_FUNC(lineWidth, JSB_glLineWidth),
        KR_STATIC_FUNC(linkProgram, JSB_glLinkProgram),
        KR_STATIC_FUNC(pixelStorei, JSB_glPixelStorei),
        KR_STATIC_FUNC(polygonOffset, JSB_glPolygonOffset),
        KR_STATIC_FUNC(readPixels, JSB_glReadPixels),
        KR_STATIC_FUNC(releaseShaderCompiler, JSB_glReleaseShaderCompiler),
        KR_STATIC_FUNC(renderbufferStorage, JSB_glRenderbufferStorage),
        KR_STATIC_FUNC(sampleCoverage, JSB_glSampleCoverage),
        KR_STATIC_FUNC(scissor, JSB_glScissor),
        KR_STATIC_FUNC(shaderSource, JSB_glShaderSource),
        KR_STATIC_FUNC(stencilFunc, JSB_glStencilFunc),
        KR_STATIC_FUNC(stencilFuncSeparate, JSB_glStencilFuncSeparate),
        KR_STATIC_FUNC(stencilMask, JSB_glStencilMask),
        KR_STATIC_FUNC(stencilMaskSeparate, JSB_glStencilMaskSeparate),
        KR_STATIC_FUNC(stencilOp, JSB_glStencilOp),
        KR_STATIC_FUNC(stencilOpSeparate, JSB_glStencilOpSeparate),
        KR_STATIC_FUNC(texImage2D, JSB_glTexImage2D),
        KR_STATIC_FUNC(texParameterf, JSB_glTexParameterf),
        KR_STATIC_FUNC(texParameteri, JSB_glTexParameteri),
        KR_STATIC_FUNC(texSubImage2D, JSB_glTexSubImage2D),
        KR_STATIC_FUNC(uniform1f, JSB_glUniform1f),
        KR_STATIC_FUNC(uniform1fv, JSB_glUniform1fv),
        KR_STATIC_FUNC(uniform1i, JSB_glUniform1i),
        KR_STATIC_FUNC(uniform1iv, JSB_glUniform1iv),
        KR_STATIC_FUNC(uniform2f, JSB_glUniform2f),
        KR_STATIC_FUNC(uniform2fv, JSB_glUniform2fv),
        KR_STATIC_FUNC(uniform2i, JSB_glUniform2i),
        KR_STATIC_FUNC(uniform2iv, JSB_glUniform2iv),
        KR_STATIC_FUNC(uniform3f, JSB_glUniform3f),
        KR_STATIC_FUNC(uniform3fv, JSB_glUniform3fv),
        KR_STATIC_FUNC(uniform3i, JSB_glUniform3i),
        KR_STATIC_FUNC(uniform3iv, JSB_glUniform3iv),
        KR_STATIC_FUNC(uniform4f, JSB_glUniform4f),
        KR_STATIC_FUNC(uniform4fv, JSB_glUniform4fv),
        KR_STATIC_FUNC(uniform4i, JSB_glUniform4i),
        KR_STATIC_FUNC(uniform4iv, JSB_glUniform4iv),
        KR_STATIC_FUNC(uniformMatrix2fv, JSB_glUniformMatrix2fv),
        KR_STATIC_FUNC(uniformMatrix3fv, JSB_glUniformMatrix3fv),
        KR_STATIC_FUNC(uniformMatrix4fv, JSB_glUniformMatrix4fv),
        KR_STATIC_FUNC(useProgram, JSB_glUseProgram),
        KR_STATIC_FUNC(validateProgram, JSB_glValidateProgram),
        KR_STATIC_FUNC(vertexAttrib1f, JSB_glVertexAttrib1f),
        KR_STATIC_FUNC(vertexAttrib1fv, JSB_glVertexAttrib1fv),
        KR_STATIC_FUNC(vertexAttrib2f, JSB_glVertexAttrib2f),
        KR_STATIC_FUNC(vertexAttrib2fv, JSB_glVertexAttrib2fv),
        KR_STATIC_FUNC(vertexAttrib3f, JSB_glVertexAttrib3f),
        KR_STATIC_FUNC(vertexAttrib3fv, JSB_glVertexAttrib3fv),
        KR_STATIC_FUNC(vertexAttrib4f, JSB_glVertexAttrib4f),
        KR_STATIC_FUNC(vertexAttrib4fv, JSB_glVertexAttrib4fv),
        KR_STATIC_FUNC(vertexAttribPointer, JSB_glVertexAttribPointer),
        KR_STATIC_FUNC(getVertexAttrib, JSB_glGetVertexAttrib),
        KR_STATIC_FUNC(getVertexAttribOffset, JSB_glGetVertexAttribOffset),
        KR_STATIC_FUNC(viewport, JSB_glViewport),
        KR_STATIC_FUNC(getParameter, JSB_glGetParameter),
        KR_STATIC_FUNC(getShaderPrecisionFormat, JSB_glGetShaderPrecisionFormat),
        KR_STATIC_FUNC(getBufferParameter, JSB_glGetBufferParameter),
        KR_STATIC_FUNC(getRenderbufferParameter, JSB_glGetRenderbufferParameter),
        KR_STATIC_FUNC(_flushCommands, JSB_glFlushCommand));
    // Comes after the registration, because adding the functions one by one is what puts the
    // object into the slow mode.
    giveFastProperties(gl);

    // Runs before the engine is torn down, while the script values in the maps can still be
    // released. Clearing also keeps shader names of this run from matching new shaders after a
    // restart.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([] {
        holds::releaseAll();
        shaderValueMap.clear();
        shaderOriginalSources.clear();
    });
    return true;
}
