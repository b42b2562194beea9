/*
 * Puts a recording layer over OpenGL so that a draw sends only what changed. The setters for
 * blend, depth, stencil, culling, buffers, program and textures write into nextState; draw
 * compares it with currentState, the state of the draw before, sends the differences, draws, then
 * swaps the two and resets the new nextState. Uniform values live outside both states, keyed by
 * name hash, and last until overwritten. Framebuffer, viewport, scissor and clear act on GL at
 * once. The comparisons hold only while GL matches currentState, so whatever changes GL in between
 * has to restore it, as clear does for depth.
 */
#include "renderer/DeviceGraphics.h"

#include <algorithm>
#include <cstring>

#include "renderer/FrameBuffer.h"
#include "renderer/GLStateCache.h"
#include "renderer/IndexBuffer.h"
#include "renderer/RenderTarget.h"
#include "renderer/RendererLog.h"
#include "renderer/Texture2D.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"

namespace korrin {
namespace renderer {

namespace {

DeviceGraphics* instance = nullptr;

// Red sits in the highest byte and alpha in the lowest, as setBlendColor packs them: 0xFF8000FF
// becomes 1, about 0.502, 0 and 1.
void sendBlendColor(uint32_t rgba) {
    glBlendColor(float((rgba >> 24) & 0xFF) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f,
                 float((rgba >> 8) & 0xFF) / 255.0f, float(rgba & 0xFF) / 255.0f);
}

// GL reads the blend color only through these four factors, so with other factors a changed color
// need not be sent.
bool isConstantFactor(uint16_t factor) {
    return factor == GL_CONSTANT_COLOR || factor == GL_ONE_MINUS_CONSTANT_COLOR || factor == GL_CONSTANT_ALPHA ||
           factor == GL_ONE_MINUS_CONSTANT_ALPHA;
}

// The depth state GL holds for a recorded state: writing without testing
// runs with the test on and GL_ALWAYS.
struct DepthInGL {
    bool test;
    uint16_t func;
    bool write;
};

// GL writes no depth while the depth test is off, so a state that only writes needs the test on
// with a function that passes everything: depthTest false, depthWrite true and GL_LESS give {true,
// GL_ALWAYS, true}. With both off, func is carried along but has no effect.
DepthInGL depthInGL(const State& state) {
    if (state.depthTest) return {true, state.depthFunc, state.depthWrite};
    if (state.depthWrite) return {true, GL_ALWAYS, true};
    return {false, state.depthFunc, false};
}

// The stencil fields of one face, so that both faces share one code path.
struct StencilFace {
    GLenum face;
    uint16_t State::*func;
    int32_t State::*ref;
    uint32_t State::*mask;
    uint32_t State::*writeMask;
    uint16_t State::*failOp;
    uint16_t State::*zFailOp;
    uint16_t State::*zPassOp;
};

// The order matters: the Front setters use entry 0, the Back setters entry 1, and
// commitStencilStates reads entry 0 alone when both faces share their settings.
const StencilFace kStencilFaces[] = {
    {GL_FRONT, &State::stencilFuncFront, &State::stencilRefFront, &State::stencilMaskFront,
     &State::stencilWriteMaskFront, &State::stencilFailOpFront, &State::stencilZFailOpFront,
     &State::stencilZPassOpFront},
    {GL_BACK, &State::stencilFuncBack, &State::stencilRefBack, &State::stencilMaskBack,
     &State::stencilWriteMaskBack, &State::stencilFailOpBack, &State::stencilZFailOpBack,
     &State::stencilZPassOpBack},
};

// Setting one face turns separation on, and from then on the other face is drawn with its own
// fields, whatever they hold at that time.
void setStencilFuncOf(State& s, const StencilFace& f, GLenum func, int32_t ref, uint32_t mask) {
    s.stencilSeparation = true;
    s.*f.func = uint16_t(func);
    s.*f.ref = ref;
    s.*f.mask = mask;
}

void setStencilOpOf(State& s, const StencilFace& f, GLenum failOp, GLenum zFailOp, GLenum zPassOp,
                    uint32_t writeMask) {
    s.stencilSeparation = true;
    s.*f.failOp = uint16_t(failOp);
    s.*f.zFailOp = uint16_t(zFailOp);
    s.*f.zPassOp = uint16_t(zPassOp);
    s.*f.writeMask = writeMask;
}

// A query that GL rejects leaves the variable untouched, so the result is then 0.
GLint readInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

DeviceGraphics* DeviceGraphics::getInstance() {
    if (!instance) {
        // The constructor queries and sets GL state, so a GL context must be current at the first
        // call.
        instance = new DeviceGraphics();
        instance->retain();
    }
    return instance;
}

// Never creates a device: the result is null before the first getInstance and after a successful
// destroy.
DeviceGraphics* DeviceGraphics::getExistingInstance() { return instance; }

bool DeviceGraphics::destroy() {
    if (!instance) return true;
    // getInstance holds two references for the instance itself.
    const uint32_t references = instance->getReferenceCount();
    // References above the instance's own two belong to outside holders. A count of 3 logs one
    // holder and leaves the device alive.
    if (references > 2) {
        KR_LOGW(100, "Failed to destroy device: it is still in use (%u holders).\n", references - 2);
        return false;
    }
    // With two references this gives back one, so the object still exists for the delete that
    // follows.
    instance->release();
    delete instance;
    instance = nullptr;
    return true;
}

DeviceGraphics::DeviceGraphics() {
    caps.maxVertexTextures = readInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
    // GL counts single components here and four make one vec4: 1024 components give 256.
    caps.maxFragUniforms = readInteger(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4;
    caps.maxTextureUnits = readInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    // Capped by the limit of glcache, because commitVertexBuffer checks locations against this
    // value and then passes them to glcache.
    caps.maxVertexAttributes = std::min(readInteger(GL_MAX_VERTEX_ATTRIBS), GLint(glcache::kMaxVertexAttributes));
    caps.maxDrawBuffers = readInteger(GL_MAX_DRAW_BUFFERS);
    caps.maxColorAttachments = readInteger(GL_MAX_COLOR_ATTACHMENTS);
    KR_LOGD(626,
            "Device caps: maxVextexTextures: %d, maxFragUniforms: %d, maxTextureUints: %d, maxVertexAttributes: %d, "
            "maxDrawBuffers: %d, maxColorAttatchments: %d\n",
            caps.maxVertexTextures, caps.maxFragUniforms, caps.maxTextureUnits, caps.maxVertexAttributes,
            caps.maxDrawBuffers, caps.maxColorAttachments);

    initStates();
    // One flag per attribute location, all off at first. commitVertexBuffer indexes both lists by
    // location after checking it against maxVertexAttributes, so they must keep that size.
    enabledAttributes.assign(size_t(caps.maxVertexAttributes), 0);
    newAttributes.assign(size_t(caps.maxVertexAttributes), 0);
    currentState = new State();
    nextState = new State();
    currentState->setTexture(size_t(caps.maxTextureUnits), nullptr);
    nextState->setTexture(size_t(caps.maxTextureUnits), nullptr);
    // The framebuffer bound at this moment is the one setFrameBuffer(nullptr) goes back to. On
    // platforms such as iOS the on-screen framebuffer has a name other than 0, so 0 can't be
    // assumed.
    defaultFramebuffer = readInteger(GL_FRAMEBUFFER_BINDING);
}

DeviceGraphics::~DeviceGraphics() {
    if (frameBuffer) frameBuffer->release();
    delete nextState;
    delete currentState;
}

// Brings GL to a known start. The commit methods skip whatever equals currentState, so the values
// sent here have to agree with those of a newly made State; a default changed in one place must
// change in the other.
void DeviceGraphics::initStates() {
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glBlendColor(1, 1, 1, 1);
    // Has to match the glBlendColor call above, since sendBlendColorWhenUsed compares against it.
    sentBlendColor = 0xFFFFFFFF;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_FALSE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthRange(0, 1);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilMask(0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glClearDepth(1);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
}

void DeviceGraphics::setFrameBuffer(FrameBuffer* fb) {
    if (fb == frameBuffer) return;
    // Forgets the remembered viewport, so the next setViewport with a non-empty rectangle reaches
    // GL even if it repeats the one used for the previous framebuffer.
    std::memset(viewport, 0, sizeof(viewport));
    if (frameBuffer) frameBuffer->release();
    frameBuffer = fb;
    if (!fb) {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(defaultFramebuffer));
        return;
    }
    // The device holds a reference for as long as the framebuffer is bound; it is given back on
    // the next change or in the destructor.
    fb->retain();
    glBindFramebuffer(GL_FRAMEBUFFER, fb->getHandle());
    const std::vector<RenderTarget*>& colors = fb->getColorBuffers();
    for (size_t i = 0; i < colors.size(); ++i) attach(GLenum(GL_COLOR_ATTACHMENT0 + i), colors[i]);
    // A GL framebuffer object keeps its attachments between binds, so color points past the
    // current list are detached. With one color buffer and a limit of 8, points 1 to 7 are
    // cleared.
    for (int32_t i = int32_t(colors.size()); i < caps.maxColorAttachments; ++i)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, 0, 0);
    if (fb->getDepthBuffer()) attach(GL_DEPTH_ATTACHMENT, fb->getDepthBuffer());
    if (fb->getStencilBuffer()) attach(GL_STENCIL_ATTACHMENT, fb->getStencilBuffer());
    // A combined buffer serves both points, and being attached last it replaces a separate depth
    // or stencil buffer set just above.
    if (fb->getDepthStencilBuffer()) {
        attach(GL_DEPTH_ATTACHMENT, fb->getDepthStencilBuffer());
        attach(GL_STENCIL_ATTACHMENT, fb->getDepthStencilBuffer());
    }
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // An incomplete framebuffer is only reported; it stays bound and recorded as the current one.
    if (status != GL_FRAMEBUFFER_COMPLETE) KR_LOGE(127, "Framebuffer status error: 0x%x\n", status);
}

// Textures and renderbuffers need different GL calls, so the target's runtime type picks one. A
// null target fails the cast and takes the renderbuffer branch with name 0, which detaches the
// point.
void DeviceGraphics::attach(GLenum point, RenderTarget* target) {
    GLuint name = target ? target->getHandle() : 0;
    if (dynamic_cast<Texture2D*>(target))
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, name, 0);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, name);
}

// Takes effect at once instead of waiting for draw. The four remembered numbers filter out
// repeated calls.
void DeviceGraphics::setViewport(int x, int y, int width, int height) {
    if (viewport[0] == x && viewport[1] == y && viewport[2] == width && viewport[3] == height) return;
    glcache::viewport(x, y, width, height);
    viewport[0] = x, viewport[1] = y, viewport[2] = width, viewport[3] = height;
}

void DeviceGraphics::setScissor(int x, int y, int width, int height) {
    if (scissor[0] == x && scissor[1] == y && scissor[2] == width && scissor[3] == height) return;
    glcache::scissor(x, y, width, height);
    scissor[0] = x, scissor[1] = y, scissor[2] = width, scissor[3] = height;
}

// Clears the bound framebuffer at once. Color is cleared only if the flag is set and a color is
// given; with no usable flag the mask stays 0 and glClear does nothing.
void DeviceGraphics::clear(uint8_t flags, const Color4F* color, double depth, int32_t stencil) {
    GLbitfield mask = 0;
    if ((flags & CLEAR_COLOR) && color) {
        glClearColor(color->r, color->g, color->b, color->a);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_DEPTH) {
        glClearDepth(depth);
        glEnable(GL_DEPTH_TEST);
        // glClear leaves depth alone while the depth mask is off, and the last draw may have left
        // it off.
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CLEAR_STENCIL) {
        glClearStencil(stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    // Puts back the depth state of the last draw, because commitDepthStates compares with
    // currentState and would otherwise skip a value that GL no longer holds. After a draw with the
    // test on, GL_LEQUAL and no writing, this sends GL_FALSE and GL_LEQUAL.
    if (flags & CLEAR_DEPTH) {
        DepthInGL current = depthInGL(*currentState);
        if (current.test) {
            if (!current.write) glDepthMask(GL_FALSE);
            if (current.func != GL_ALWAYS) glDepthFunc(current.func);
        } else {
            // Mask and function may stay as the clear left them: they have no effect on draws
            // while the test is off, and commitDepthStates sends both when it turns the test on.
            glDisable(GL_DEPTH_TEST);
        }
    }
}

// These four only record a flag for the next draw. Since draw resets the record afterwards, state
// has to be set again for each draw.
void DeviceGraphics::enableBlend() { nextState->blend = true; }
void DeviceGraphics::enableDepthTest() { nextState->depthTest = true; }
void DeviceGraphics::enableDepthWrite() { nextState->depthWrite = true; }
void DeviceGraphics::enableStencilTest() { nextState->stencilTest = true; }

void DeviceGraphics::setBlendColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Widened before shifting so that no bits are lost: 255, 128, 0, 255 gives 0xFF8000FF.
    nextState->blendColor = (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | a;
}

void DeviceGraphics::setBlendColor(uint32_t rgba) { nextState->blendColor = rgba; }

void DeviceGraphics::setBlendEquation(GLenum eq) {
    // One flag covers both equation and factors, so among the four setters for them the last call
    // decides whether the alpha values are used. A separate call must therefore not be followed by
    // a plain one if its alpha part is to count.
    nextState->blendSeparation = false;
    nextState->blendEq = uint16_t(eq);
}

void DeviceGraphics::setBlendEquationSeparate(GLenum eq, GLenum alphaEq) {
    nextState->blendSeparation = true;
    nextState->blendEq = uint16_t(eq);
    nextState->blendAlphaEq = uint16_t(alphaEq);
}

void DeviceGraphics::setBlendFunc(GLenum src, GLenum dst) {
    nextState->blendSeparation = false;
    nextState->blendSrc = uint16_t(src);
    nextState->blendDst = uint16_t(dst);
}

void DeviceGraphics::setBlendFuncSeparate(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    nextState->blendSeparation = true;
    nextState->blendSrc = uint16_t(src);
    nextState->blendDst = uint16_t(dst);
    nextState->blendSrcAlpha = uint16_t(srcAlpha);
    nextState->blendDstAlpha = uint16_t(dstAlpha);
}

void DeviceGraphics::setDepthFunc(GLenum func) { nextState->depthFunc = uint16_t(func); }
void DeviceGraphics::setCullMode(GLenum mode) { nextState->cullMode = uint16_t(mode); }
void DeviceGraphics::setPrimitiveType(GLenum type) { nextState->primitiveType = uint16_t(type); }

void DeviceGraphics::setStencilFunc(GLenum func, int32_t ref, uint32_t mask) {
    State& s = *nextState;
    // Both faces get the same values, so commitStencilStates can use the calls that set front and
    // back together.
    s.stencilSeparation = false;
    s.stencilFuncFront = s.stencilFuncBack = uint16_t(func);
    s.stencilRefFront = s.stencilRefBack = ref;
    s.stencilMaskFront = s.stencilMaskBack = mask;
}

void DeviceGraphics::setStencilFuncFront(GLenum func, int32_t ref, uint32_t mask) {
    setStencilFuncOf(*nextState, kStencilFaces[0], func, ref, mask);
}

void DeviceGraphics::setStencilFuncBack(GLenum func, int32_t ref, uint32_t mask) {
    setStencilFuncOf(*nextState, kStencilFaces[1], func, ref, mask);
}

// Leaves stencilSeparation as it is: both faces receive the same values, so the result is right in
// either mode, and separate functions set earlier stay in force.
void DeviceGraphics::setStencilOp(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask) {
    State& s = *nextState;
    s.stencilFailOpFront = s.stencilFailOpBack = uint16_t(failOp);
    s.stencilZFailOpFront = s.stencilZFailOpBack = uint16_t(zFailOp);
    s.stencilZPassOpFront = s.stencilZPassOpBack = uint16_t(zPassOp);
    s.stencilWriteMaskFront = s.stencilWriteMaskBack = writeMask;
}

void DeviceGraphics::setStencilOpFront(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask) {
    setStencilOpOf(*nextState, kStencilFaces[0], failOp, zFailOp, zPassOp, writeMask);
}

void DeviceGraphics::setStencilOpBack(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask) {
    setStencilOpOf(*nextState, kStencilFaces[1], failOp, zFailOp, zPassOp, writeMask);
}

void DeviceGraphics::setIndexBuffer(IndexBuffer* indexBuffer) { nextState->setIndexBuffer(indexBuffer); }
void DeviceGraphics::setProgram(Program* program) { nextState->setProgram(program); }

// start counts vertices, not bytes; commitVertexBuffer multiplies it by the stride. A stream
// outside the limit is logged and changes nothing.
void DeviceGraphics::setVertexBuffer(int stream, VertexBuffer* vertexBuffer, int32_t start) {
    if (stream < 0 || stream >= caps.maxVertexAttributes) {
        KR_LOGW(330, "Can not set vertex buffer at stream %d\n", stream);
        return;
    }
    nextState->setVertexBuffer(size_t(stream), vertexBuffer);
    nextState->setVertexBufferOffset(size_t(stream), start);
    // commitVertexBuffer walks from 0 up to this stream, so it must be the highest one set;
    // streams left empty below it are skipped there.
    nextState->maxStream = std::max(nextState->maxStream, int32_t(stream));
}

// A texture takes two steps: the texture is recorded for its unit, and the sampler uniform gets
// the unit number as an int. An invalid slot does neither, so the sampler keeps its earlier value.
void DeviceGraphics::setTexture(size_t hashName, Texture* texture, int slot) {
    if (slot < 0 || slot >= caps.maxTextureUnits) {
        KR_LOGW(352, "Can not set texture %zu at stage %d, max texture exceed: %d\n", hashName, slot,
                caps.maxTextureUnits);
        return;
    }
    nextState->setTexture(size_t(slot), texture);
    setUniformi(hashName, slot);
}

void DeviceGraphics::setTextureArray(size_t hashName, const std::vector<Texture*>& textures,
                                     const std::vector<int>& slots) {
    size_t count = textures.size();
    // There must be a slot for each texture; extra slots are ignored. The loop condition also
    // stops the check from reading past a list that is too short.
    bool slotsValid = slots.size() >= count;
    for (size_t i = 0; slotsValid && i < count; ++i) slotsValid = slots[i] >= 0 && slots[i] < caps.maxTextureUnits;
    if (count >= size_t(caps.maxTextureUnits) || !slotsValid) {
        KR_LOGW(366, "Can not set %d textures for %zu, max texture exceed: %d\n", int(count), hashName,
                caps.maxTextureUnits);
        return;
    }
    // Runs only after all slots have passed, so a rejected call leaves no part of the array set.
    // Two textures with slots 1 and 3 go to units 1 and 3, and the uniform holds {1, 3}.
    for (size_t i = 0; i < count; ++i) nextState->setTexture(size_t(slots[i]), textures[i]);
    setUniformiv(hashName, count, slots.data(), count);
}

// Keeps a copy of the bytes under the name hash, so callers may pass temporaries. Nothing goes to
// GL here: the dirty flag tells commitUniforms to send the value at the next draw whose program
// has this uniform.
void DeviceGraphics::setUniform(size_t hashName, const void* value, size_t bytes, UniformElementType elementType,
                                size_t count) {
    // Null is refused only when bytes are expected; null with zero bytes stores an empty value.
    if (!value && bytes) return;
    auto found = uniforms.find(hashName);
    if (found == uniforms.end()) {
        Uniform uniform;
        uniform.value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + bytes);
        uniform.bytes = bytes;
        uniform.count = count;
        uniform.dirty = true;
        uniform.elementType = elementType;
        uniforms.emplace(hashName, std::move(uniform));
        return;
    }
    Uniform& uniform = found->second;
    if (uniform.elementType != elementType) {
        // The same bytes mean another value when their element type changes.
        uniform.elementType = elementType;
        // Has to be set here too, because equal bytes return early below without reaching the
        // later assignment.
        uniform.dirty = true;
    }
    // A new size always counts as a change. The bytes are compared only when the sizes agree,
    // which keeps memcmp inside the stored buffer.
    if (uniform.bytes != bytes) {
        uniform.value.resize(bytes);
        uniform.bytes = bytes;
        uniform.count = count;
    } else if (bytes == 0 || std::memcmp(uniform.value.data(), value, bytes) == 0) {
        return;  // the program already holds this value; it is sent again when the program changes
    }
    uniform.dirty = true;
    if (bytes) std::memcpy(uniform.value.data(), value, bytes);
}

// Null means that no value was ever stored under this hash.
const DeviceGraphics::Uniform* DeviceGraphics::getUniform(size_t hashName) const {
    auto found = uniforms.find(hashName);
    return found == uniforms.end() ? nullptr : &found->second;
}

void DeviceGraphics::setUniformf(size_t hashName, float x) {
    setUniform(hashName, &x, sizeof(x), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformf(size_t hashName, float x, float y) {
    const float value[] = {x, y};
    setUniform(hashName, value, sizeof(value), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformf(size_t hashName, float x, float y, float z) {
    const float value[] = {x, y, z};
    setUniform(hashName, value, sizeof(value), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformf(size_t hashName, float x, float y, float z, float w) {
    const float value[] = {x, y, z, w};
    setUniform(hashName, value, sizeof(value), UniformElementType::FLOAT);
}
// The pointer variants read a fixed number of floats, here two, so the caller's array must be at
// least that long. A null pointer is ignored by setUniform.
void DeviceGraphics::setUniformVec2(size_t hashName, const float* value) {
    setUniform(hashName, value, 2 * sizeof(float), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformVec3(size_t hashName, const float* value) {
    setUniform(hashName, value, 3 * sizeof(float), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformVec4(size_t hashName, const float* value) {
    setUniform(hashName, value, 4 * sizeof(float), UniformElementType::FLOAT);
}
// Stored as four plain floats, just like a vec4; which GL call they end up in depends on the
// program's uniform, not on the setter used.
void DeviceGraphics::setUniformMat2(size_t hashName, const float* value) {
    setUniform(hashName, value, 4 * sizeof(float), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformMat3(size_t hashName, const float* value) {
    setUniform(hashName, value, 9 * sizeof(float), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformMat4(size_t hashName, const float* value) {
    setUniform(hashName, value, 16 * sizeof(float), UniformElementType::FLOAT);
}
void DeviceGraphics::setUniformMat4(size_t hashName, const Mat4& value) { setUniformMat4(hashName, value.m); }
// n is the total number of floats and count the number of array elements: two vec4 values are
// passed as n = 8 and count = 2, which stores 32 bytes.
void DeviceGraphics::setUniformfv(size_t hashName, size_t n, const float* values, size_t count) {
    setUniform(hashName, values, n * sizeof(float), UniformElementType::FLOAT, count);
}
void DeviceGraphics::setUniformi(size_t hashName, int x) {
    setUniform(hashName, &x, sizeof(x), UniformElementType::INT);
}
void DeviceGraphics::setUniformi(size_t hashName, int x, int y) {
    const int value[] = {x, y};
    setUniform(hashName, value, sizeof(value), UniformElementType::INT);
}
void DeviceGraphics::setUniformi(size_t hashName, int x, int y, int z) {
    const int value[] = {x, y, z};
    setUniform(hashName, value, sizeof(value), UniformElementType::INT);
}
void DeviceGraphics::setUniformi(size_t hashName, int x, int y, int z, int w) {
    const int value[] = {x, y, z, w};
    setUniform(hashName, value, sizeof(value), UniformElementType::INT);
}
// As with setUniformfv, n counts single ints and count array elements; for an array of samplers
// the two are equal.
void DeviceGraphics::setUniformiv(size_t hashName, size_t n, const int* values, size_t count) {
    setUniform(hashName, values, n * sizeof(int), UniformElementType::INT, count);
}

// For use after other code has bound an index buffer. draw skips the bind when the buffer equals
// that of currentState, so GL has to hold that one again, or 0 if the last draw had none.
void DeviceGraphics::restoreIndexBuffer() {
    IndexBuffer* indexBuffer = currentState->getIndexBuffer();
    glcache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer ? indexBuffer->getHandle() : 0);
}

// Sends the differences between the two states, then draws count indices or vertices starting at
// base. All commits need both states untouched, so the swap has to come last.
void DeviceGraphics::draw(size_t base, GLsizei count) {
    commitBlendStates();
    commitDepthStates();
    commitStencilStates();
    commitCullMode();
    commitVertexBuffer();

    IndexBuffer* indexBuffer = nextState->getIndexBuffer();
    if (indexBuffer != currentState->getIndexBuffer())
        glcache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer ? indexBuffer->getHandle() : 0);

    Program* program = nextState->getProgram();
    // Kept for commitUniforms, which must resend the stored values when the program is a different
    // one.
    bool programChanged = program != currentState->getProgram();
    if (programChanged && program) {
        if (program->isLinked())
            glUseProgram(program->getHandle());
        else
            KR_LOGW(406, "Failed to use program: has not linked yet.\n");
    }
    commitTextures();

    if (program) {
        commitUniforms(programChanged);
        GLenum primitive = nextState->primitiveType;
        if (indexBuffer) {
            // GL wants a byte offset into the bound index buffer: base 6 with 2 bytes per index
            // gives 12. Without an index buffer, base is the first vertex itself.
            intptr_t offset = intptr_t(base * indexBuffer->getBytesPerIndex());
            glDrawElements(primitive, count, indexBuffer->getFormat(), reinterpret_cast<const void*>(offset));
        } else {
            glDrawArrays(primitive, GLint(base), count);
        }
        ++drawCalls;
    } else {
        KR_LOGW(420, "A draw without a program draws nothing.\n");
    }

    // Done even when nothing was drawn, since the commits above have already changed GL. The old
    // record is reused for the next draw instead of allocating a new one.
    std::swap(nextState, currentState);
    nextState->reset();
}

// Compares with the color last sent, not with currentState. If one draw records a color without a
// constant factor, nothing is sent; a second draw with the same color and GL_CONSTANT_COLOR would
// look unchanged next to currentState, although GL still has the older color.
void DeviceGraphics::sendBlendColorWhenUsed() {
    const State& next = *nextState;
    // The alpha factors count only in separate mode, because otherwise they are not sent.
    bool constantInUse = isConstantFactor(next.blendSrc) || isConstantFactor(next.blendDst) ||
                         (next.blendSeparation && (isConstantFactor(next.blendSrcAlpha) ||
                                                   isConstantFactor(next.blendDstAlpha)));
    if (!constantInUse || next.blendColor == sentBlendColor) return;
    sendBlendColor(next.blendColor);
    sentBlendColor = next.blendColor;
}

// Sends factors and equations without comparing, for the cases where the values in currentState
// can't be relied on to match GL.
void DeviceGraphics::sendBlendFactors(bool separate) {
    const State& next = *nextState;
    if (separate) {
        glBlendFuncSeparate(next.blendSrc, next.blendDst, next.blendSrcAlpha, next.blendDstAlpha);
        glBlendEquationSeparate(next.blendEq, next.blendAlphaEq);
    } else {
        glBlendFunc(next.blendSrc, next.blendDst);
        glBlendEquation(next.blendEq);
    }
}

void DeviceGraphics::commitBlendStates() {
    const State& next = *nextState;
    const State& cur = *currentState;
    if (next.blend != cur.blend) {
        // Factors changed while blending is off are never sent, so the branch that enables it
        // sends the whole set.
        if (!next.blend) {
            glDisable(GL_BLEND);
            return;
        }
        glEnable(GL_BLEND);
        sendBlendColorWhenUsed();
        sendBlendFactors(next.blendSeparation);
        return;
    }
    if (!next.blend) return;
    sendBlendColorWhenUsed();
    // The plain calls also overwrite the alpha values in GL, so after a change of mode the
    // recorded alpha fields prove nothing and everything is sent.
    if (next.blendSeparation != cur.blendSeparation) {
        sendBlendFactors(next.blendSeparation);
        return;
    }
    if (next.blendSeparation) {
        if (next.blendSrc != cur.blendSrc || next.blendDst != cur.blendDst || next.blendSrcAlpha != cur.blendSrcAlpha ||
            next.blendDstAlpha != cur.blendDstAlpha)
            glBlendFuncSeparate(next.blendSrc, next.blendDst, next.blendSrcAlpha, next.blendDstAlpha);
        if (next.blendEq != cur.blendEq || next.blendAlphaEq != cur.blendAlphaEq)
            glBlendEquationSeparate(next.blendEq, next.blendAlphaEq);
    } else {
        if (next.blendSrc != cur.blendSrc || next.blendDst != cur.blendDst) glBlendFunc(next.blendSrc, next.blendDst);
        if (next.blendEq != cur.blendEq) glBlendEquation(next.blendEq);
    }
}

// Works on the translated states, so a change from write-only to test with GL_ALWAYS and writing,
// which is the same to GL, sends nothing.
void DeviceGraphics::commitDepthStates() {
    DepthInGL next = depthInGL(*nextState);
    DepthInGL cur = depthInGL(*currentState);
    if (next.test != cur.test) {
        if (!next.test) {
            glDisable(GL_DEPTH_TEST);
            return;
        }
        glEnable(GL_DEPTH_TEST);
        // Function and mask may be out of date after draws without the test or after clear, so
        // both are sent without comparing.
        glDepthFunc(next.func);
        glDepthMask(next.write ? GL_TRUE : GL_FALSE);
        return;
    }
    if (!next.test) return;
    if (next.write != cur.write) glDepthMask(next.write ? GL_TRUE : GL_FALSE);
    if (next.func != cur.func) glDepthFunc(next.func);
}

// Sends function, write mask and operations in full. In shared mode the front fields stand for
// both faces, as the plain GL calls set front and back alike.
void DeviceGraphics::sendStencilSet() {
    const State& s = *nextState;
    if (!s.stencilSeparation) {
        glStencilFunc(s.stencilFuncFront, s.stencilRefFront, s.stencilMaskFront);
        glStencilMask(s.stencilWriteMaskFront);
        glStencilOp(s.stencilFailOpFront, s.stencilZFailOpFront, s.stencilZPassOpFront);
        return;
    }
    glStencilFuncSeparate(GL_FRONT, s.stencilFuncFront, s.stencilRefFront, s.stencilMaskFront);
    glStencilMaskSeparate(GL_FRONT, s.stencilWriteMaskFront);
    glStencilOpSeparate(GL_FRONT, s.stencilFailOpFront, s.stencilZFailOpFront, s.stencilZPassOpFront);
    glStencilFuncSeparate(GL_BACK, s.stencilFuncBack, s.stencilRefBack, s.stencilMaskBack);
    glStencilMaskSeparate(GL_BACK, s.stencilWriteMaskBack);
    glStencilOpSeparate(GL_BACK, s.stencilFailOpBack, s.stencilZFailOpBack, s.stencilZPassOpBack);
}

void DeviceGraphics::commitStencilStates() {
    const State& next = *nextState;
    const State& cur = *currentState;
    if (next.stencilTest != cur.stencilTest) {
        if (!next.stencilTest) {
            glDisable(GL_STENCIL_TEST);
            return;
        }
        glEnable(GL_STENCIL_TEST);
        // Changes recorded while the test was off did not reach GL, so the full set is needed
        // here.
        sendStencilSet();
        return;
    }
    if (!next.stencilTest) return;
    if (next.stencilSeparation != cur.stencilSeparation) {
        sendStencilSet();
        return;
    }
    // In shared mode one pass over the front entry is enough; a second would repeat the same
    // calls. In separate mode each face is compared and sent on its own.
    size_t faceCount = next.stencilSeparation ? 2 : 1;
    for (size_t i = 0; i < faceCount; ++i) {
        const StencilFace& f = kStencilFaces[i];
        bool separate = next.stencilSeparation;
        // Function, reference and mask travel in one GL call, so a change in one of them sends all
        // three.
        if (next.*f.func != cur.*f.func || next.*f.ref != cur.*f.ref || next.*f.mask != cur.*f.mask) {
            if (separate)
                glStencilFuncSeparate(f.face, next.*f.func, next.*f.ref, next.*f.mask);
            else
                glStencilFunc(next.*f.func, next.*f.ref, next.*f.mask);
        }
        if (next.*f.writeMask != cur.*f.writeMask) {
            if (separate)
                glStencilMaskSeparate(f.face, next.*f.writeMask);
            else
                glStencilMask(next.*f.writeMask);
        }
        if (next.*f.failOp != cur.*f.failOp || next.*f.zFailOp != cur.*f.zFailOp || next.*f.zPassOp != cur.*f.zPassOp) {
            if (separate)
                glStencilOpSeparate(f.face, next.*f.failOp, next.*f.zFailOp, next.*f.zPassOp);
            else
                glStencilOp(next.*f.failOp, next.*f.zFailOp, next.*f.zPassOp);
        }
    }
}

void DeviceGraphics::commitCullMode() {
    if (nextState->cullMode == currentState->cullMode) return;
    // A mode of 0 stands for no culling; other values are passed to glCullFace as they are.
    if (nextState->cullMode == 0) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(nextState->cullMode);
}

// Binds the vertex streams and points the program's attributes into them, matching by name hash
// between program and vertex format. All of it is skipped if program, streams and offsets equal
// those of the last draw.
void DeviceGraphics::commitVertexBuffer() {
    const State& next = *nextState;
    const State& cur = *currentState;
    if (next.maxStream == -1) {
        KR_LOGW(1012, "VertexBuffer not assigned, please call setVertexBuffer before every draw.\n");
        return;
    }
    // The program is part of the comparison because another program may place the same attributes
    // at other locations.
    bool same = next.maxStream == cur.maxStream && next.getProgram() == cur.getProgram();
    for (int32_t stream = 0; same && stream <= next.maxStream; ++stream) {
        same = next.getVertexBuffer(size_t(stream)) == cur.getVertexBuffer(size_t(stream)) &&
               next.getVertexBufferOffset(size_t(stream)) == cur.getVertexBufferOffset(size_t(stream));
    }
    if (same) return;

    // Marks which locations this draw uses; the last loop disables those that are enabled but
    // unmarked.
    std::fill(newAttributes.begin(), newAttributes.end(), 0);
    Program* program = next.getProgram();
    for (int32_t stream = 0; stream <= next.maxStream; ++stream) {
        VertexBuffer* vertexBuffer = next.getVertexBuffer(size_t(stream));
        if (!vertexBuffer) continue;
        glcache::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer->getHandle());
        if (!program) continue;
        VertexFormat* format = vertexBuffer->getFormat();
        intptr_t start = next.getVertexBufferOffset(size_t(stream));
        for (const Program::Attribute& attribute : program->getAttributes()) {
            const VertexFormat::Element* element = format ? format->getElement(attribute.hashName) : nullptr;
            if (!element || element->type == 0) {
                KR_LOGW(1056, "Can not find vertex attribute: %s\n", attribute.name.c_str());
                continue;
            }
            // Guards the two flag lists, which have exactly maxVertexAttributes entries.
            if (attribute.location < 0 || attribute.location >= caps.maxVertexAttributes) continue;
            size_t location = size_t(attribute.location);
            if (!enabledAttributes[location]) {
                glcache::enableVertexAttribArray(GLuint(location));
                enabledAttributes[location] = 1;
            }
            newAttributes[location] = 1;
            // The last argument is a byte position in the bound buffer: start 10, stride 20 and
            // offset 12 give 212. The pointer refers to the buffer bound at this moment, so
            // bindBuffer has to come first.
            glcache::vertexAttribPointer(GLuint(location), GLint(element->num), element->type,
                                         element->normalize ? GL_TRUE : GL_FALSE, GLsizei(element->stride),
                                         start * intptr_t(element->stride) + intptr_t(element->offset));
        }
    }
    // An array left enabled from an earlier draw would still be read by GL, possibly from a buffer
    // that is gone or too short.
    for (size_t location = 0; location < enabledAttributes.size(); ++location) {
        if (enabledAttributes[location] && !newAttributes[location]) {
            glcache::disableVertexAttribArray(GLuint(location));
            enabledAttributes[location] = 0;
        }
    }
}

void DeviceGraphics::commitTextures() {
    const std::vector<Texture*>& next = nextState->textureUnits;
    const std::vector<Texture*>& cur = currentState->textureUnits;
    for (size_t unit = 0; unit < next.size(); ++unit) {
        Texture* texture = next[unit];
        // A unit without a texture keeps its old binding in GL. Since the record then holds null,
        // a texture set there later differs from it and is bound.
        if (!texture) continue;
        if (unit < cur.size() && cur[unit] == texture) continue;
        glcache::activeTexture(GLenum(GL_TEXTURE0 + unit));
        glcache::bindTexture(texture->getTarget(), texture->getHandle());
    }
}

// Walks the uniforms the program has, not the stored ones, so values that this program doesn't use
// stay dirty until a program that uses them is drawn.
void DeviceGraphics::commitUniforms(bool programChanged) {
    Program* program = nextState->getProgram();
    for (const Program::Uniform& programUniform : program->getUniforms()) {
        auto found = uniforms.find(programUniform.hashName);
        if (found == uniforms.end()) continue;
        Uniform& uniform = found->second;
        // GL keeps uniform values per program, so after a change of program clean values are sent
        // as well.
        if (!programChanged && !uniform.dirty) continue;
        // Cleared before the size check, so a value that is too small is logged once and not again
        // until it or the program changes.
        uniform.dirty = false;
        size_t elementBytes = Program::uniformElementBytes(programUniform.type);
        // Whole elements in the stored bytes. If the type takes 16 bytes, 32 stored bytes give 2
        // and 20 give 1; a type of size 0 gives 0 and is skipped without a log.
        size_t available = elementBytes ? uniform.bytes / elementBytes : 0;
        if (available == 0) {
            if (elementBytes)
                KR_LOGW(1100, "Uniform %s needs %zu bytes, %zu were set\n", programUniform.name.c_str(), elementBytes,
                        uniform.bytes);
            continue;
        }
        // The smaller number wins, so the upload never reads past the stored bytes: a count of 3
        // with bytes for 2 elements sends 2.
        programUniform.setUniform(uniform.value.data(), uniform.elementType, std::min(uniform.count, available));
    }
}

}  // namespace renderer
}  // namespace korrin
