/*
 * Ties the lifetime of WebGL script objects to the GL names behind them. An object enters a map by
 * name when constructed and leaves it either through an explicit delete, which clears its name, or
 * through its destructor, which deletes the GL object. Between the two, the holds mirror what the
 * context has bound or attached and root the script objects concerned, so the collector cannot
 * take something GL still uses. The maps, holds and limits are process-wide state. The rest turns
 * script arrays into memory GL can read and picks the unpack alignment for it.
 */
#include "korrin/scripting/js-bindings/manual/jsb_webgl_objects.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "renderer/GLStateCache.h"

namespace korrin::webgl {

// The maps take no reference to their objects. eraseFromMap or the object's destructor removes the
// entry; one left behind would point to freed memory.
WebGLObjectMap textureMap;
WebGLObjectMap bufferMap;
WebGLObjectMap renderbufferMap;
WebGLObjectMap framebufferMap;
WebGLObjectMap programMap;
WebGLObjectMap shaderMap;
std::unordered_map<GLuint, se::Value> shaderValueMap;

// For framebuffers this name plays the part that 0 plays for the other types: an object carrying
// it has no GL object of its own to delete.
GLint defaultFramebuffer = 0;
GLenum pendingError = GL_NO_ERROR;

namespace {
DriverLimits limits;
bool limitsRead = false;
}  // namespace

// Needs a current GL context. Calling it again refreshes the stored values.
void readDriverLimits()
{
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.textureSize);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &limits.cubeMapTextureSize);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits.renderbufferSize);
    limitsRead = true;
}

const DriverLimits& driverLimits()
{
    // The limits are read on first use rather than at start-up, because no GL context need exist
    // before then.
    if (!limitsRead) {
        readDriverLimits();
    }
    return limits;
}

// Serves explicit deletes, where the caller deals with the GL name itself. Resetting _id makes the
// destructor's step return early, so the name is not deleted a second time. An unknown name does
// nothing.
void eraseFromMap(WebGLObjectMap& map, GLuint name)
{
    auto it = map.find(name);
    if (it == map.end()) {
        return;
    }
    WebGLObject* object = it->second;
    holds::release(object);
    object->_id = object->_type == WebGLObject::Type::FRAMEBUFFER ? static_cast<GLuint>(defaultFramebuffer) : 0;
    map.erase(it);
}

WebGLObject* findInMap(const WebGLObjectMap& map, GLuint name)
{
    // Callers hand the result straight to the holds, where null means that nothing is bound.
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

namespace {

void enter(WebGLObjectMap& map, WebGLObject* object)
{
    map.emplace(object->_id, object);
}

// The destructor's step: only an object that still has its GL object deletes it.
template <class Delete>
void destroyGLObject(WebGLObject* object, WebGLObjectMap& map, const char* className, Delete deleteName)
{
    // Comes before the early return because the holds refer to objects by address: one that
    // outlived the object would point to freed memory, whether or not its GL name still exists.
    holds::release(object);
    const GLuint none = object->_type == WebGLObject::Type::FRAMEBUFFER ? static_cast<GLuint>(defaultFramebuffer) : 0;
    if (object->_id == none) {
        return;
    }
    se::logDebug("D/jswrapper (%d): Destroy %s (%u) by GC\n", __LINE__, className, object->_id);
    const GLuint name = object->_id;
    deleteName(name);
    // Only this object's own entry goes: a name GL handed out again belongs to its new object.
    auto it = map.find(name);
    if (it != map.end() && it->second == object) {
        map.erase(it);
    }
    object->_id = none;
}

}  // namespace

// The delete call is pasted into a lambda whose parameter is called name, so the uses below must
// spell the GL name that way.
#define KR_DEFINE_WEBGL_CLASS(Name, TYPE, map, deleteCall)                                                 \
    Name::Name(GLuint id) : WebGLObject(id, Type::TYPE) { enter(map, this); }                             \
    Name::~Name() { destroyGLObject(this, map, #Name, [](GLuint name) { deleteCall; }); }

KR_DEFINE_WEBGL_CLASS(WebGLTexture, TEXTURE, textureMap, glDeleteTextures(1, &name))
KR_DEFINE_WEBGL_CLASS(WebGLBuffer, BUFFER, bufferMap, glcache::deleteBuffers(1, &name))
KR_DEFINE_WEBGL_CLASS(WebGLRenderbuffer, RENDERBUFFER, renderbufferMap, glDeleteRenderbuffers(1, &name))
KR_DEFINE_WEBGL_CLASS(WebGLFramebuffer, FRAMEBUFFER, framebufferMap, glDeleteFramebuffers(1, &name))
KR_DEFINE_WEBGL_CLASS(WebGLProgram, PROGRAM, programMap, glDeleteProgram(name))
KR_DEFINE_WEBGL_CLASS(WebGLShader, SHADER, shaderMap, glDeleteShader(name))
#undef KR_DEFINE_WEBGL_CLASS

namespace holds {

namespace {

// Counts nested batches; the pending unroots wait for the outermost one to close.
int batchDepth = 0;
// Objects let go of within an open batch; their roots go when it closes, so that an object held
// again within it (a stream binding two textures in turn) only counts.
std::vector<WebGLObject*>& unrootsPending()
{
    // Allocated once and not destroyed, so it stays usable whatever the order in which static
    // objects go at exit.
    static auto* pending = new std::vector<WebGLObject*>();
    return *pending;
}

void rootScriptObject(WebGLObject* object)
{
    // The _rooted flag keeps this to one root however many holds there are. Without a script
    // object the flag stays false, so no unroot follows for a root that was not taken.
    if (!object->_rooted && object->_scriptObject != nullptr) {
        object->_scriptObject->root();
        object->_rooted = true;
    }
}

void unrootScriptObject(WebGLObject* object)
{
    // The script object may be gone already, as finalizeObject clears the pointer; there is then
    // nothing to unroot.
    if (object->_rooted && object->_scriptObject != nullptr) {
        object->_rooted = false;
        object->_scriptObject->unroot();
    }
}

// Called when the hold count reaches 0. Outside a batch the root goes at once; inside one the
// object is queued, and _unrootPending keeps it from being queued twice.
void letGo(WebGLObject* object)
{
    if (!object->_rooted) {
        return;
    }
    if (batchDepth == 0) {
        unrootScriptObject(object);
    } else if (!object->_unrootPending) {
        object->_unrootPending = true;
        unrootsPending().push_back(object);
    }
}

// One hold: the object in it counts one hold, and its script object is rooted while it has any.
// A hold that goes (erased from its list or map) lets go of its object.
struct Held {
    WebGLObject* object = nullptr;

    Held() = default;
    // A move hands the hold over without touching the count. Declaring it also rules out copies,
    // which would leave two holds counted as one, and noexcept suits the growing vectors of
    // shaders.
    Held(Held&& other) noexcept : object(other.object) { other.object = nullptr; }
    Held& operator=(Held&& other) noexcept
    {
        // Without this test a self-move would empty the very hold it is meant to keep.
        if (this != &other) {
            set(nullptr);
            object = other.object;
            other.object = nullptr;
        }
        return *this;
    }
    ~Held() { set(nullptr); }

    // The count spans all holds of an object. A buffer bound as array buffer and used by one
    // attribute counts 2; binding another buffer leaves it at 1 and still rooted, and it is let go
    // of when the attribute changes too.
    void set(WebGLObject* next)
    {
        if (next == object) {
            return;
        }
        WebGLObject* previous = object;
        object = next;
        if (next != nullptr && next->_holdCount++ == 0) {
            rootScriptObject(next);
        }
        if (previous != nullptr && --previous->_holdCount == 0) {
            letGo(previous);
        }
    }
};

enum Binding { kArrayBuffer, kElementArrayBuffer, kFramebuffer, kRenderbuffer, kProgram, kBindingCount };
// Framebuffer attachment points: colour 0, depth, stencil.
using Attachments = std::array<Held, 3>;

// Mirrors the references GL keeps by itself. Framebuffers and programs are keyed by address, so
// release must drop their entries before the object is freed.
struct ContextHolds {
    std::array<Held, kBindingCount> bindings;
    // Two slots per unit, because GL keeps a 2D texture and a cube map bound to the same unit side
    // by side.
    std::array<std::array<Held, 2>, glcache::kMaxTextureUnits> textureUnits;  // 2D, cube map
    std::array<Held, glcache::kMaxVertexAttributes> attributeBuffers;
    std::unordered_map<const WebGLObject*, Attachments> attachments;       // by framebuffer
    std::unordered_map<const WebGLObject*, std::vector<Held>> shaders;      // by program
};

ContextHolds& context()
{
    // Never destroyed: it may not let go of script objects after the script engine has gone; the
    // engine's clean-up empties it.
    static ContextHolds* holds = new ContextHolds();
    return *holds;
}

// Visits empty holds too. The visitor may empty a hold but must not add or erase entries, as that
// would invalidate the iteration.
template <class Visit>
void forEachHeld(Visit visit)
{
    ContextHolds& c = context();
    for (Held& held : c.bindings) visit(held);
    for (auto& unit : c.textureUnits) {
        for (Held& held : unit) visit(held);
    }
    for (Held& held : c.attributeBuffers) visit(held);
    for (auto& [owner, points] : c.attachments) {
        for (Held& held : points) visit(held);
    }
    for (auto& [owner, list] : c.shaders) {
        for (Held& held : list) visit(held);
    }
}

}  // namespace

void bindBuffer(GLenum target, WebGLObject* buffer)
{
    if (target == GL_ARRAY_BUFFER) {
        context().bindings[kArrayBuffer].set(buffer);
    } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
        context().bindings[kElementArrayBuffer].set(buffer);
    }
}

// Null stands for a framebuffer without a WebGL object, such as the default one; attach then
// records nothing.
void bindFramebuffer(WebGLObject* framebuffer) { context().bindings[kFramebuffer].set(framebuffer); }

void bindRenderbuffer(GLenum target, WebGLObject* renderbuffer)
{
    if (target == GL_RENDERBUFFER) {
        context().bindings[kRenderbuffer].set(renderbuffer);
    }
}

void bindTexture(GLenum target, WebGLObject* texture)
{
    // Other targets have no slot, so they leave the holds unchanged.
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        return;
    }
    const uint32_t unit = glcache::getActiveTextureUnit();
    context().textureUnits[unit][target == GL_TEXTURE_2D ? 0 : 1].set(texture);
}

void useProgram(WebGLObject* program) { context().bindings[kProgram].set(program); }

void setAttributeBuffer(GLuint index)
{
    if (index >= GLuint(glcache::kMaxVertexAttributes)) {
        return;
    }
    // A negative answer means the cache does not know the binding, so GL is asked. With no buffer
    // bound the result is 0 and the attribute's hold is emptied.
    GLint buffer = glcache::getBoundArrayBuffer();
    if (buffer < 0) {
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    }
    context().attributeBuffers[index].set(buffer > 0 ? findInMap(bufferMap, GLuint(buffer)) : nullptr);
}

void attach(GLenum attachment, WebGLObject* object)
{
    // Attachments belong to the framebuffer currently held, so bindFramebuffer must have run
    // before. Passing a null object detaches, emptying the point.
    WebGLObject* framebuffer = context().bindings[kFramebuffer].object;
    if (framebuffer == nullptr) {
        return;
    }
    Attachments& points = context().attachments[framebuffer];
    switch (attachment) {
        case GL_COLOR_ATTACHMENT0: points[0].set(object); break;
        case GL_DEPTH_ATTACHMENT: points[1].set(object); break;
        case GL_STENCIL_ATTACHMENT: points[2].set(object); break;
        // One object fills both points and counts two holds, so replacing just the depth
        // attachment later leaves it rooted for the stencil.
        case GL_DEPTH_STENCIL_ATTACHMENT:
            points[1].set(object);
            points[2].set(object);
            break;
        default: break;
    }
}

void attachShader(WebGLObject* program, WebGLObject* shader)
{
    if (program == nullptr || shader == nullptr) {
        return;
    }
    std::vector<Held>& list = context().shaders[program];
    // GL refuses to attach the same shader twice, so a repeat adds no second hold and one detach
    // is enough to let go of it.
    if (std::none_of(list.begin(), list.end(), [&](const Held& held) { return held.object == shader; })) {
        list.emplace_back().set(shader);
    }
}

void detachShader(WebGLObject* program, WebGLObject* shader)
{
    // Uses find rather than the index operator, which would create an empty list for a program
    // that has none.
    auto it = context().shaders.find(program);
    if (it != context().shaders.end()) {
        std::vector<Held>& list = it->second;
        // Shifting the kept holds down overwrites the matching one, and the move assignment lets
        // go of its shader.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Held& held) { return held.object == shader; }),
                   list.end());
    }
}

void release(WebGLObject* object)
{
    if (object == nullptr) {
        return;
    }
    ContextHolds& c = context();
    // What the object held goes first; the holds of others then let go of it.
    c.attachments.erase(object);
    c.shaders.erase(object);
    // Holds in the shader lists are just emptied during this walk, since erasing them would break
    // the iteration; the loop after it removes the empty ones.
    forEachHeld([&](Held& held) {
        if (held.object == object) {
            held.set(nullptr);
        }
    });
    for (auto& [program, list] : c.shaders) {
        list.erase(std::remove_if(list.begin(), list.end(), [](const Held& held) { return held.object == nullptr; }),
                   list.end());
    }
    // Its root goes now, not at the end of a batch: the object may be on its way out.
    if (object->_unrootPending) {
        // The queue stores plain pointers, so an object left in it could be gone by the time the
        // batch closes.
        auto& pending = unrootsPending();
        pending.erase(std::remove(pending.begin(), pending.end(), object), pending.end());
        object->_unrootPending = false;
    }
    // Needed because within a batch the emptied holds merely queued the unroot. If they already
    // unrooted the object, this does nothing.
    unrootScriptObject(object);
}

Batch::Batch() { ++batchDepth; }

Batch::~Batch()
{
    if (--batchDepth > 0) {
        return;
    }
    // Binding textures A, B and A again to one unit queues both, but A ends with one hold and
    // keeps its root, while B has none and loses it.
    for (WebGLObject* object : unrootsPending()) {
        object->_unrootPending = false;
        if (object->_holdCount == 0) {
            unrootScriptObject(object);
        }
    }
    unrootsPending().clear();
}

void releaseAll()
{
    // With the holds emptied first, clearing the maps destroys empty ones and lets go of nothing
    // more.
    forEachHeld([](Held& held) { held.set(nullptr); });
    context().attachments.clear();
    context().shaders.clear();
}

}  // namespace holds

GLArrayData::~GLArrayData()
{
    // Matches the malloc in readArrayData. Data borrowed from a typed array belongs to the script
    // engine and must not be freed here.
    if (owned) {
        free(data);
    }
}

namespace {

// A plain array is converted element by element into a new block that the result owns. A typed
// array or array buffer is lent as it is, so the result must not outlive it. Empty input fails,
// and out is left untouched on failure.
template <class Element, class Read>
bool readArrayData(const se::Value& value, GLArrayData* out, Read read)
{
    if (!value.isObject()) {
        return false;
    }
    se::Object* object = value.toObject();
    if (object->isArray()) {
        uint32_t length = 0;
        if (!korrin::conversions::arrayLengthOf(value, &length) || length == 0) {
            SE_LOG_ERROR("Failed to get array data\n");
            return false;
        }
        auto* block = static_cast<Element*>(malloc(size_t(length) * sizeof(Element)));
        if (block == nullptr) {
            SE_LOG_ERROR("Failed to get array data\n");
            return false;
        }
        se::Value element;
        for (uint32_t i = 0; i < length; ++i) {
            // An element that cannot be read counts as 0.
            block[i] = object->getArrayElement(i, &element) && element.isNumber() ? read(element) : Element(0);
        }
        out->data = block;
        out->count = length;
        out->owned = true;
        return true;
    }
    uint8_t* bytes = nullptr;
    size_t byteLength = 0;
    bool read_ok = false;
    if (object->isTypedArray()) {
        read_ok = object->getTypedArrayData(&bytes, &byteLength);
    } else if (object->isArrayBuffer()) {
        read_ok = object->getArrayBufferData(&bytes, &byteLength);
    } else {
        return false;
    }
    if (!read_ok || byteLength == 0 || bytes == nullptr) {
        SE_LOG_ERROR("Failed to get typed array data\n");
        return false;
    }
    out->data = bytes;
    // Counts 4-byte elements whatever the type of the view: 16 bytes give 4, and 10 bytes give 2.
    // The contents are not converted.
    out->count = static_cast<uint32_t>(byteLength / 4);
    out->owned = false;
    return true;
}

}  // namespace

bool readIntData(const se::Value& value, GLArrayData* out)
{
    return readArrayData<GLint>(value, out, [](const se::Value& v) { return v.toInt32(); });
}

bool readFloatData(const se::Value& value, GLArrayData* out)
{
    return readArrayData<GLfloat>(value, out, [](const se::Value& v) { return v.toFloat(); });
}

// Undefined and null succeed with a null pointer and length 0, so a caller must be ready for null
// data after a true answer. Plain arrays are refused here, unlike in readIntData and
// readFloatData.
bool JSB_get_arraybufferview_dataptr(const se::Value& value, size_t* byteLength, void** data)
{
    *byteLength = 0;
    *data = nullptr;
    if (value.isUndefinedOrNull()) {
        return true;
    }
    if (!value.isObject()) {
        return false;
    }
    se::Object* object = value.toObject();
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (object->isTypedArray()) {
        object->getTypedArrayData(&bytes, &length);
    } else if (object->isArrayBuffer()) {
        object->getArrayBufferData(&bytes, &length);
    } else {
        SE_LOG_ERROR("JSB_get_arraybufferview_dataptr: isn't a typed array!\n");
        return false;
    }
    *data = bytes;
    *byteLength = length;
    return true;
}

// Picks the largest alignment GL accepts that divides the row. GL pads rows to the alignment, so
// one that did not divide a tightly packed row would shift the following rows: 12 bytes give 4, 6
// give 2 and 15 give 1.
GLint alignmentForRowBytes(int64_t rowBytes)
{
    if (rowBytes % 8 == 0) return 8;
    if (rowBytes % 4 == 0) return 4;
    if (rowBytes % 2 != 0) return 1;
    return 2;
}

void adjustUnpackAlignment(GLsizei width, GLenum format)
{
    // Assumes one byte per component; formats not listed count as one byte per pixel. An RGB image
    // 5 wide has 15-byte rows and alignment 1, an RGBA image 3 wide has 12-byte rows and alignment
    // 4.
    int64_t perPixel = 1;
    switch (format) {
        case GL_RGBA: perPixel = 4; break;
        case GL_RGB: perPixel = 3; break;
        case GL_LUMINANCE_ALPHA: perPixel = 2; break;
        default: break;
    }
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, alignmentForRowBytes(int64_t(width) * perPixel));
}

namespace {

void finalizeObject(void* native)
{
    if (native == nullptr) {
        return;
    }
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->setGarbageCollecting(true);
    auto* object = static_cast<WebGLObject*>(native);
    // Cleared first because the script object is being collected: the destructor's release of the
    // holds must not try to unroot it.
    object->_scriptObject = nullptr;
    if (engine->isInCleanup()) {
        object->release();
    } else {
        // The GL object goes when the frame's pool is cleared, outside the collector.
        object->autorelease();
    }
    engine->setGarbageCollecting(false);
}

}  // namespace

void JSB_glTextureFinalize(void* native) { finalizeObject(native); }
void JSB_glBufferFinalize(void* native) { finalizeObject(native); }
void JSB_glRenderbufferFinalize(void* native) { finalizeObject(native); }
void JSB_glFramebufferFinalize(void* native) { finalizeObject(native); }
void JSB_glProgramFinalize(void* native) { finalizeObject(native); }

void JSB_glShaderFinalize(void* native)
{
    // The entry goes before finalizeObject, which during clean-up may free the object and with it
    // the _id used as the key.
    if (native != nullptr) {
        shaderValueMap.erase(static_cast<WebGLObject*>(native)->_id);
    }
    finalizeObject(native);
}

}  // namespace korrin::webgl
