// The native side of the scripts' WebGL objects and the state every WebGL function shares.
//
// A WebGLTexture, WebGLBuffer, ... script object carries one WebGLObject that holds the GL name.
// Six maps from GL name to native object let a bare name (as the command stream carries it) find
// its object; deleting a GL object through the scripts or the stream resets the object's name
// through its map, so a later collection of the script object deletes nothing, and a name that GL
// hands out again belongs to the new object only. A collected script object gives its native
// object to the autorelease pool: the GL object goes at the end of the frame, never inside the
// collector (during the engine's clean-up it goes at once).
//
// Design decisions:
// - One pending error (pendingError) holds the error a WebGL test found; getError answers it
//   before anything GL holds, and a later test overwrites it.
// - Lengths that reach GL come from the typed arrays themselves (byteLength of the view), never
//   from a count the script passes beside them.
// - The maps do not own their objects; the script object's one reference does.
// - What the context holds (bound, attached, in use) keeps its script object rooted, so that no
//   collection deletes a GL object that GL still uses (holds, below).
//
// Threading: main thread only (the script engine's and the GL context's thread); no locks.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "base/Ref.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace korrin::webgl {

class WebGLObject : public Ref {
public:
    enum class Type : int32_t { TEXTURE = 0, BUFFER = 1, RENDERBUFFER = 2, FRAMEBUFFER = 3, PROGRAM = 4, SHADER = 5 };

    WebGLObject(GLuint id, Type type) : _id(id), _type(type) {}

    GLuint _id;
    Type _type;
    // The script object that wraps this one: set by the create functions, cleared by the
    // finalizer. The context's holds (below) count themselves here and root it while any holds.
    se::Object* _scriptObject = nullptr;
    uint32_t _holdCount = 0;
    bool _rooted = false;
    bool _unrootPending = false;
};

using WebGLObjectMap = std::unordered_map<GLuint, WebGLObject*>;

// Each class enters its name in its own map when the name is not taken yet; its destructor
// deletes the GL object when it still has one, writing "Destroy WebGL<class> (%u) by GC".
#define KR_DECLARE_WEBGL_CLASS(Name)                                                                       \
    class Name : public WebGLObject {                                                                      \
    public:                                                                                                \
        explicit Name(GLuint id);                                                                          \
        ~Name() override;                                                                                  \
    };
KR_DECLARE_WEBGL_CLASS(WebGLTexture)
KR_DECLARE_WEBGL_CLASS(WebGLBuffer)
KR_DECLARE_WEBGL_CLASS(WebGLRenderbuffer)
KR_DECLARE_WEBGL_CLASS(WebGLFramebuffer)
KR_DECLARE_WEBGL_CLASS(WebGLProgram)
KR_DECLARE_WEBGL_CLASS(WebGLShader)
#undef KR_DECLARE_WEBGL_CLASS

extern WebGLObjectMap textureMap;
extern WebGLObjectMap bufferMap;
extern WebGLObjectMap renderbufferMap;
extern WebGLObjectMap framebufferMap;
extern WebGLObjectMap programMap;
extern WebGLObjectMap shaderMap;
// Shader name -> the script value createShader returned (keeps that script object rooted).
extern std::unordered_map<GLuint, se::Value> shaderValueMap;

// The framebuffer bound when the module registered: what a null framebuffer stands for.
extern GLint defaultFramebuffer;
extern GLenum pendingError;

// The driver's size limits, read when the module registers (and on first use before that).
// Sizes beyond them are refused before they reach the driver, which may abort on them.
struct DriverLimits {
    GLint textureSize = 0;
    GLint cubeMapTextureSize = 0;
    GLint renderbufferSize = 0;
};
void readDriverLimits();
const DriverLimits& driverLimits();

// The object of `name` in `map` forgets its GL object (its name becomes 0, a framebuffer's
// defaultFramebuffer) and leaves the map; an unknown name changes nothing.
void eraseFromMap(WebGLObjectMap& map, GLuint name);
// The object registered for `name`, or null.
WebGLObject* findInMap(const WebGLObjectMap& map, GLuint name);

// What the context holds. Every WebGL object bound to a binding point or a texture unit, read by
// a vertex attribute, in use as the program, attached to a framebuffer or to a program keeps its
// script object reachable until it is unbound, replaced or detached, as in a browser: a
// collection never deletes what GL still uses. Explicit deletes keep their meaning: a deleted
// object leaves every hold (it names no GL object any more, so its collection deletes nothing),
// and so does an object whose native side goes. The engine's clean-up lets go of everything.
// The calls and the command stream report each change they make through these.
namespace holds {

// GL_ARRAY_BUFFER and GL_ELEMENT_ARRAY_BUFFER; other targets hold nothing.
void bindBuffer(GLenum target, WebGLObject* buffer);
void bindFramebuffer(WebGLObject* framebuffer);
void bindRenderbuffer(GLenum target, WebGLObject* renderbuffer);
// On the GL state cache's active unit; GL_TEXTURE_2D and GL_TEXTURE_CUBE_MAP.
void bindTexture(GLenum target, WebGLObject* texture);
void useProgram(WebGLObject* program);
// Attribute `index` now reads the array buffer bound in GL (attributes 0..15).
void setAttributeBuffer(GLuint index);
// The bound framebuffer's attachment point now holds `object` (null: nothing); a depth-stencil
// attachment is the depth and the stencil one.
void attach(GLenum attachment, WebGLObject* object);
void attachShader(WebGLObject* program, WebGLObject* shader);
void detachShader(WebGLObject* program, WebGLObject* shader);
// `object` leaves every hold, and what it held as a framebuffer or program goes with it.
void release(WebGLObject* object);
void releaseAll();

// Within a batch (the command stream runs in one), script objects let go of keep their roots
// until the batch closes, so that binding objects in turn costs no root changes.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

}  // namespace holds

// A block of 32-bit numbers (int32 or float) from a script array (copied, owned) or from a typed
// array / ArrayBuffer (used in place for the call). Non-copyable; frees an owned block.
struct GLArrayData {
    GLArrayData() = default;
    ~GLArrayData();
    GLArrayData(const GLArrayData&) = delete;
    GLArrayData& operator=(const GLArrayData&) = delete;

    void* data = nullptr;
    uint32_t count = 0;
    bool owned = false;

    const GLint* ints() const { return static_cast<const GLint*>(data); }
    const GLfloat* floats() const { return static_cast<const GLfloat*>(data); }
};

bool readIntData(const se::Value& value, GLArrayData* out);
bool readFloatData(const se::Value& value, GLArrayData* out);

// Typed array / ArrayBuffer / null or undefined -> its bytes and byte length.
bool JSB_get_arraybufferview_dataptr(const se::Value& value, size_t* byteLength, void** data);

// The unpack alignment for rows of `width` pixels of `format` (8, 4, 2 or 1, the largest that
// divides the row's bytes), set through the GL state cache.
void adjustUnpackAlignment(GLsizei width, GLenum format);
// The same choice for a row of `rowBytes` bytes.
GLint alignmentForRowBytes(int64_t rowBytes);

// Finalizers of the six script classes: release at once in the engine's clean-up, else at the
// end of the frame.
void JSB_glTextureFinalize(void* native);
void JSB_glBufferFinalize(void* native);
void JSB_glRenderbufferFinalize(void* native);
void JSB_glFramebufferFinalize(void* native);
void JSB_glProgramFinalize(void* native);
void JSB_glShaderFinalize(void* native);

}  // namespace korrin::webgl
