/*
 * Builds the script classes of the "gfx" namespace on top of the native renderer types. The
 * registration tables tie script names to native member functions, or to small adapters where the
 * native signature or result does not suit scripts. js_register_module_gfx_auto runs the tables in
 * an order that matters: registering a parent fills its proto variable, and a child's table reads
 * that variable when its own turn comes. Except for the device, the classes hand their reference
 * back through releaseAfterFrame. The device is shared and rooted, and wrappedDevice links its
 * getInstance and destroy.
 */
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"

#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/FrameBuffer.h"
#include "renderer/GraphicsHandle.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Program.h"
#include "renderer/RenderBuffer.h"
#include "renderer/RenderTarget.h"
#include "renderer/Texture.h"
#include "renderer/Texture2D.h"
#include "renderer/VertexBuffer.h"

using namespace korrin::renderer;
using korrin::bindings::NumberSize;
using korrin::bindings::releaseAfterFrame;

// These pairs stay null until registerClass fills them through the addresses the tables pass. A
// child's table passes its parent's proto by value, so a parent registered too late would give the
// child a null proto.
se::ScriptClass* js_korrin_renderer_GraphicsHandle_class = nullptr;
se::Object* js_korrin_renderer_GraphicsHandle_proto = nullptr;
se::ScriptClass* js_korrin_renderer_RenderTarget_class = nullptr;
se::Object* js_korrin_renderer_RenderTarget_proto = nullptr;
se::ScriptClass* js_korrin_renderer_RenderBuffer_class = nullptr;
se::Object* js_korrin_renderer_RenderBuffer_proto = nullptr;
se::ScriptClass* js_korrin_renderer_VertexBuffer_class = nullptr;
se::Object* js_korrin_renderer_VertexBuffer_proto = nullptr;
se::ScriptClass* js_korrin_renderer_DeviceGraphics_class = nullptr;
se::Object* js_korrin_renderer_DeviceGraphics_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Texture_class = nullptr;
se::Object* js_korrin_renderer_Texture_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Program_class = nullptr;
se::Object* js_korrin_renderer_Program_proto = nullptr;
se::ScriptClass* js_korrin_renderer_Texture2D_class = nullptr;
se::Object* js_korrin_renderer_Texture2D_proto = nullptr;
se::ScriptClass* js_korrin_renderer_IndexBuffer_class = nullptr;
se::Object* js_korrin_renderer_IndexBuffer_proto = nullptr;
se::ScriptClass* js_korrin_renderer_FrameBuffer_class = nullptr;
se::Object* js_korrin_renderer_FrameBuffer_proto = nullptr;

namespace {
// Declared ahead because the converter specialization below names both. That specialization has to
// stand outside the unnamed namespace, since a template can be specialized only in a namespace
// that encloses it.
struct ScriptImageOption;
bool seval_to_ScriptImageOption(const se::Value& v, ScriptImageOption* out);
} // namespace

// Has to come before the "updateImage" row, the first use that needs a converter for
// ScriptImageOption: a specialization declared after its implicit instantiation is ill-formed.
template <>
struct se::Converter<ScriptImageOption>
    : korrin::bindings::FromValueConverter<ScriptImageOption, seval_to_ScriptImageOption> {};

namespace {

// ---- Shapes several rows share ----

#define KR_GFX_DEFAULT_CONSTRUCTOR(Class) \
    bool js_gfx_##Class##_constructor(se::CallState& s) { return korrin::bindings::constructDefault<Class>(s); }
// Expands to js_gfx_GraphicsHandle_constructor, which calls constructDefault<GraphicsHandle>; the
// KR_CTOR_BODY rows refer to functions by these names. RenderTarget, Texture and DeviceGraphics
// have no line here, and their tables have no constructor row.
KR_GFX_DEFAULT_CONSTRUCTOR(GraphicsHandle)
KR_GFX_DEFAULT_CONSTRUCTOR(RenderBuffer)
KR_GFX_DEFAULT_CONSTRUCTOR(VertexBuffer)
KR_GFX_DEFAULT_CONSTRUCTOR(Program)
KR_GFX_DEFAULT_CONSTRUCTOR(Texture2D)
KR_GFX_DEFAULT_CONSTRUCTOR(IndexBuffer)
KR_GFX_DEFAULT_CONSTRUCTOR(FrameBuffer)
#undef KR_GFX_DEFAULT_CONSTRUCTOR

// "Device" has no finalizer: its script object is rooted for the engine's life.
void keepNative(void*) {}

// ---- Device ----

// The device the "Device" script object carries, so that "destroy" can detach it.
DeviceGraphics* wrappedDevice = nullptr;

// Finds or makes the script object of the device, then roots it and records the device. A new
// wrapper and a known one take the same path apart from the release.
bool js_gfx_DeviceGraphics_getInstance(se::CallState& s)
{
    if (!s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 0);
        return false;
    }
    DeviceGraphics* device = DeviceGraphics::getInstance();
    se::Value wrapper;
    bool cached = false;
    native_ptr_to_seval(device, &wrapper, &cached);
    // Stops before the release and the rooting, which both presume that a wrapper was made.
    if (!wrapper.isObject()) {
        return false;
    }
    // The object lives as long as the engine and has no finalizer to give a reference back, so
    // it holds none: the device belongs to its instance, and "destroy" detaches the object.
    if (!cached) {
        // Meant for a new wrapper only. On a second getInstance call the wrapper exists, cached is
        // true, and a further release would take a reference that the wrapper does not own.
        device->release();
    }
    // Without the root the collector could take the object between two script uses, and keepNative
    // would do nothing about the native side.
    wrapper.toObject()->root();
    wrappedDevice = device;
    s.returnValue() = wrapper;
    return true;
}

// Takes down the native device first and cuts the script object loose only if that worked, so the
// result of DeviceGraphics::destroy() decides whether the link survives.
bool js_gfx_DeviceGraphics_destroy(se::CallState& s)
{
    if (!s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 0);
        return false;
    }
    // Refused (with the device's own log line) while renderers or flows hold the device: the
    // object then keeps leading to it.
    if (!DeviceGraphics::destroy()) {
        // A refusal is not a script error: the call returns normally and sets no return value, so
        // a script cannot tell it from a completed destroy by the result.
        return true;
    }
    // Null when getInstance has not run, or has not run since the last successful destroy; there
    // is then no recorded wrapper to detach.
    if (wrappedDevice != nullptr) korrin::bindings::detachWrapperOf(wrappedDevice);
    // Cleared so that a repeated destroy does not detach by an old address. The next getInstance
    // records the device anew.
    wrappedDevice = nullptr;
    return true;
}

// The capacity record has no script form.
void noScriptForm(DeviceGraphics*) {}

// An adapter because the parameter types of the bound function choose the argument converters:
// base is read from the script as a NumberSize, then passed on to draw.
void drawFrom(DeviceGraphics* device, NumberSize base, int32_t count) { device->draw(base, count); }

// ---- Textures ----

// Widths and heights are 16-bit fields that scripts read as signed values.
int16_t signedWidth(const Texture* texture) { return int16_t(texture->getWidth()); }
// Values up to 32767 come through unchanged. Above that the sign bit is set: a height of 40000
// reads as 40000 - 65536 = -25536.
int16_t signedHeight(const Texture* texture) { return int16_t(texture->getHeight()); }

// The image option of "updateImage" starts as a 4 x 4 image at level 0 without data.
struct ScriptImageOption : TextureImageOption {
    // Runs before the conversion writes to the object, so a size that the conversion leaves alone
    // stays at 4.
    ScriptImageOption()
    {
        width = 4;
        height = 4;
    }
};
// Hands the object on as its TextureImageOption base, so the ordinary option converter fills it.
// The derived type exists to give that converter different starting values.
bool seval_to_ScriptImageOption(const se::Value& v, ScriptImageOption* out) { return seval_to_TextureImageOption(v, out); }

// Binding Texture2D::updateImage directly would select the converter of its own parameter type and
// lose the 4 x 4 start. The derived option binds to the base parameter without a copy of the
// fields here.
void updateImage(Texture2D* texture, const ScriptImageOption& option) { texture->updateImage(option); }

// ---- Render buffers ----

// A new render buffer, put in the autorelease pool, and a script object that takes its own
// reference: two references until the end of the frame, then the script object's. The object is
// made as every returned native object is: its wrapper stays with the native-pointer map entry.
bool js_gfx_RenderBuffer_create(se::CallState& s)
{
    // Takes exactly (device, format, width, height); a call with another count is reported and
    // fails before anything is converted.
    const se::ValueArray& args = s.args();
    if (args.size() != 4) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 4);
        return false;
    }
    DeviceGraphics* device = nullptr;
    int32_t format = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    // The conversion stands left of "&& ok" in the lines that follow, so each argument is
    // converted even after an earlier one failed, and one failure keeps ok false to the end.
    bool ok = seval_to_native_ptr(args[0], &device);
    ok = seval_to_int32(args[1], &format) && ok;
    ok = seval_to_uint16(args[2], &width) && ok;
    ok = seval_to_uint16(args[3], &height) && ok;
    // Checked before the buffer is allocated, so bad arguments leave nothing to free.
    KR_CHECK_ARGUMENTS(ok);
    auto* buffer = new RenderBuffer();
    // A failed init is not a script error: the creation reference is dropped at once, which frees
    // the buffer, and the script receives null. Callers in script therefore have to test the
    // result.
    if (!buffer->init(device, GLenum(format), width, height)) {
        buffer->release();
        s.returnValue().setNull();
        return true;
    }
    // Hands the creation reference to the pool before the wrapper is made. If the conversion on
    // the next line fails, the pool still drops that reference and the buffer does not leak.
    buffer->autorelease();
    return native_ptr_to_seval(buffer, &s.returnValue());
}

// ---- Programs ----

bool initProgram(Program* program, DeviceGraphics* device, const std::string& vert, const std::string& frag)
{
    // Script strings arrive as std::string while Program::init takes C strings. The pointers are
    // valid only as long as the two strings live, and a zero character inside a source would end
    // it early.
    return program->init(device, vert.c_str(), frag.c_str());
}

// ---- Registration: one table per class, parents first ----

bool js_register_gfx_GraphicsHandle(se::Object* ns)
{
    // The root of the handle classes: the parent proto is null and no second template argument is
    // given. registerClass writes the proto and class variables through the two addresses, and a
    // null result becomes false. getHandle, bound here, reaches the derived classes through the
    // proto chain.
    return se::binding::registerClass<GraphicsHandle>(
               {"gfx", "GraphicsHandle", ns, nullptr, &js_korrin_renderer_GraphicsHandle_proto,
                &js_korrin_renderer_GraphicsHandle_class},
               KR_CTOR_BODY(js_gfx_GraphicsHandle_constructor),
               KR_FINALIZE(releaseAfterFrame<GraphicsHandle>),
               KR_FUNC(getHandle, &GraphicsHandle::getHandle))
        != nullptr;
}

bool js_register_gfx_RenderTarget(se::Object* ns)
{
    // The second template argument and the proto passed in the braces must name the same parent;
    // one describes the native inheritance, the other the script side. With no constructor row,
    // this class serves as a parent for RenderBuffer and Texture.
    return se::binding::registerClass<RenderTarget, GraphicsHandle>(
               {"gfx", "RenderTarget", ns, js_korrin_renderer_GraphicsHandle_proto,
                &js_korrin_renderer_RenderTarget_proto, &js_korrin_renderer_RenderTarget_class},
               KR_FINALIZE(releaseAfterFrame<RenderTarget>))
        != nullptr;
}

bool js_register_gfx_RenderBuffer(se::Object* ns)
{
    // Scripts have two ways to a buffer. With "new" they get a default object and call init
    // themselves, reading its result; with the static create they get an initialised buffer or
    // null.
    return se::binding::registerClass<RenderBuffer, RenderTarget>(
               {"gfx", "RenderBuffer", ns, js_korrin_renderer_RenderTarget_proto,
                &js_korrin_renderer_RenderBuffer_proto, &js_korrin_renderer_RenderBuffer_class},
               KR_CTOR_BODY(js_gfx_RenderBuffer_constructor),
               KR_FINALIZE(releaseAfterFrame<RenderBuffer>),
               KR_FUNC(init, &RenderBuffer::init),
               KR_FUNC(update, &RenderBuffer::update),
               KR_STATIC_FUNC(create, js_gfx_RenderBuffer_create))
        != nullptr;
}

bool js_register_gfx_VertexBuffer(se::Object* ns)
{
    // A script's call to destroy acts on the native buffer but does not end the script object. The
    // reference that object owns is still given back by the finalizer, so the two are separate
    // steps.
    return se::binding::registerClass<VertexBuffer, GraphicsHandle>(
               {"gfx", "VertexBuffer", ns, js_korrin_renderer_GraphicsHandle_proto,
                &js_korrin_renderer_VertexBuffer_proto, &js_korrin_renderer_VertexBuffer_class},
               KR_CTOR_BODY(js_gfx_VertexBuffer_constructor),
               KR_FINALIZE(releaseAfterFrame<VertexBuffer>),
               KR_FUNC(destroy, &VertexBuffer::destroy),
               KR_FUNC(getBytes, &VertexBuffer::getBytes),
               KR_FUNC(getCount, &VertexBuffer::getCount),
               KR_FUNC(setCount, &VertexBuffer::setCount),
               KR_FUNC(getUsage, &VertexBuffer::getUsage),
               KR_FUNC(setUsage, &VertexBuffer::setUsage))
        != nullptr;
}

// No parent and no constructor row: scripts reach the device through the static getInstance. The
// finalizer is keepNative because the wrapper owns no reference that could be given back.
bool js_register_gfx_DeviceGraphics(se::Object* ns)
{
    using D = DeviceGraphics;
    // The casts on setBlendColor are needed because the bare member name is ambiguous between the
    // four-byte form and the single uint32_t form. setVertexBuffer fills in 0 when its last
    // argument is left out. The getCapacity row exists so that the call is accepted, but its
    // adapter returns nothing, so scripts get no value from it.
    return se::binding::registerClass<D>(
               {"gfx", "Device", ns, nullptr, &js_korrin_renderer_DeviceGraphics_proto,
                &js_korrin_renderer_DeviceGraphics_class, "DeviceGraphics"},
               KR_FINALIZE(keepNative),
               KR_FUNC(enableBlend, &D::enableBlend),
               KR_FUNC(enableDepthTest, &D::enableDepthTest),
               KR_FUNC(enableDepthWrite, &D::enableDepthWrite),
               KR_FUNC(enableStencilTest, &D::enableStencilTest),
               KR_FUNC_OVERLOADS(setBlendColor, static_cast<void (D::*)(uint8_t, uint8_t, uint8_t, uint8_t)>(&D::setBlendColor),
                                 static_cast<void (D::*)(uint32_t)>(&D::setBlendColor)),
               KR_FUNC(setBlendEquation, &D::setBlendEquation),
               KR_FUNC_AS(setBlendEqSep, setBlendEquationSeparate, &D::setBlendEquationSeparate),
               KR_FUNC(setBlendFunc, &D::setBlendFunc),
               KR_FUNC_AS(setBlendFuncSep, setBlendFuncSeparate, &D::setBlendFuncSeparate),
               KR_FUNC(setDepthFunc, &D::setDepthFunc),
               KR_FUNC(setCullMode, &D::setCullMode),
               KR_FUNC(setPrimitiveType, &D::setPrimitiveType),
               KR_FUNC(setStencilFunc, &D::setStencilFunc),
               KR_FUNC(setStencilFuncFront, &D::setStencilFuncFront),
               KR_FUNC(setStencilFuncBack, &D::setStencilFuncBack),
               KR_FUNC(setStencilOp, &D::setStencilOp),
               KR_FUNC(setStencilOpFront, &D::setStencilOpFront),
               KR_FUNC(setStencilOpBack, &D::setStencilOpBack),
               KR_FUNC(setFrameBuffer, &D::setFrameBuffer),
               KR_FUNC(setIndexBuffer, &D::setIndexBuffer),
               KR_FUNC(setProgram, &D::setProgram),
               KR_FUNC_DEFAULTS(setVertexBuffer, &D::setVertexBuffer, int32_t(0)),
               KR_FUNC(setViewport, &D::setViewport),
               KR_FUNC(setScissor, &D::setScissor),
               KR_FUNC(draw, &drawFrom),
               KR_FUNC(getDrawCalls, &D::getDrawCalls),
               KR_FUNC(resetDrawCalls, &D::resetDrawCalls),
               KR_FUNC(getCapacity, &noScriptForm),
               KR_STATIC_FUNC(getInstance, js_gfx_DeviceGraphics_getInstance),
               KR_STATIC_FUNC(destroy, js_gfx_DeviceGraphics_destroy))
        != nullptr;
}

bool js_register_gfx_Texture(se::Object* ns)
{
    // signedWidth and signedHeight are free functions whose first parameter is the texture, which
    // lets them stand in for member functions in a row. Texture2D inherits these rows through the
    // proto.
    return se::binding::registerClass<Texture, RenderTarget>(
               {"gfx", "Texture", ns, js_korrin_renderer_RenderTarget_proto, &js_korrin_renderer_Texture_proto,
                &js_korrin_renderer_Texture_class},
               KR_FINALIZE(releaseAfterFrame<Texture>),
               KR_FUNC(getWidth, &signedWidth),
               KR_FUNC(getHeight, &signedHeight),
               KR_FUNC(getTarget, &Texture::getTarget),
               KR_FUNC(isAlphaAtlas, &Texture::isAlphaAtlas),
               KR_FUNC(setAlphaAtlas, &Texture::setAlphaAtlas))
        != nullptr;
}

bool js_register_gfx_Program(se::Object* ns)
{
    // init goes through initProgram for its string arguments, while link and getID are bound
    // straight to the members.
    return se::binding::registerClass<Program, GraphicsHandle>(
               {"gfx", "Program", ns, js_korrin_renderer_GraphicsHandle_proto, &js_korrin_renderer_Program_proto,
                &js_korrin_renderer_Program_class},
               KR_CTOR_BODY(js_gfx_Program_constructor),
               KR_FINALIZE(releaseAfterFrame<Program>),
               KR_FUNC(init, &initProgram),
               KR_FUNC(link, &Program::link),
               KR_FUNC(getID, &Program::getID))
        != nullptr;
}

bool js_register_gfx_Texture2D(se::Object* ns)
{
    // update and updateSubImage go under the names updateNative and updateSubImageNative, which
    // leaves the plain names untaken by this table. The proto chain runs Texture2D, Texture,
    // RenderTarget, GraphicsHandle, so getWidth and getHandle work here without rows of their own.
    return se::binding::registerClass<Texture2D, Texture>(
               {"gfx", "Texture2D", ns, js_korrin_renderer_Texture_proto, &js_korrin_renderer_Texture2D_proto,
                &js_korrin_renderer_Texture2D_class},
               KR_CTOR_BODY(js_gfx_Texture2D_constructor),
               KR_FINALIZE(releaseAfterFrame<Texture2D>),
               KR_FUNC(init, &Texture2D::init),
               KR_FUNC_AS(updateNative, update, &Texture2D::update),
               KR_FUNC(updateImage, &updateImage),
               KR_FUNC_AS(updateSubImageNative, updateSubImage, &Texture2D::updateSubImage))
        != nullptr;
}

bool js_register_gfx_IndexBuffer(se::Object* ns)
{
    // Has the rows of the vertex buffer table plus setFormat and setBytesPerIndex. A row added to
    // one of the two tables does not appear in the other, since they share only the GraphicsHandle
    // parent.
    return se::binding::registerClass<IndexBuffer, GraphicsHandle>(
               {"gfx", "IndexBuffer", ns, js_korrin_renderer_GraphicsHandle_proto,
                &js_korrin_renderer_IndexBuffer_proto, &js_korrin_renderer_IndexBuffer_class},
               KR_CTOR_BODY(js_gfx_IndexBuffer_constructor),
               KR_FINALIZE(releaseAfterFrame<IndexBuffer>),
               KR_FUNC(destroy, &IndexBuffer::destroy),
               KR_FUNC(getBytes, &IndexBuffer::getBytes),
               KR_FUNC(getCount, &IndexBuffer::getCount),
               KR_FUNC(setCount, &IndexBuffer::setCount),
               KR_FUNC(getUsage, &IndexBuffer::getUsage),
               KR_FUNC(setUsage, &IndexBuffer::setUsage),
               KR_FUNC(setFormat, &IndexBuffer::setFormat),
               KR_FUNC(setBytesPerIndex, &IndexBuffer::setBytesPerIndex))
        != nullptr;
}

bool js_register_gfx_FrameBuffer(se::Object* ns)
{
    // getWidth and getHeight are bound straight to the members, without the int16_t narrowing that
    // Texture applies.
    return se::binding::registerClass<FrameBuffer, GraphicsHandle>(
               {"gfx", "FrameBuffer", ns, js_korrin_renderer_GraphicsHandle_proto,
                &js_korrin_renderer_FrameBuffer_proto, &js_korrin_renderer_FrameBuffer_class},
               KR_CTOR_BODY(js_gfx_FrameBuffer_constructor),
               KR_FINALIZE(releaseAfterFrame<FrameBuffer>),
               KR_FUNC(getWidth, &FrameBuffer::getWidth),
               KR_FUNC(getHeight, &FrameBuffer::getHeight),
               KR_FUNC(destroy, &FrameBuffer::destroy))
        != nullptr;
}

} // namespace

bool js_register_module_gfx_auto(se::Object* global)
{
    se::Object* ns = nullptr;
    // Leaves ns with a reference that this function has to give back; the decRef at the end does
    // that.
    getOrCreatePlainObject("gfx", global, &ns);
    // GraphicsHandle, RenderTarget and Texture each have to precede the classes that name their
    // proto. DeviceGraphics has no parent, so its place is free.
    js_register_gfx_GraphicsHandle(ns);
    js_register_gfx_RenderTarget(ns);
    js_register_gfx_RenderBuffer(ns);
    js_register_gfx_VertexBuffer(ns);
    js_register_gfx_DeviceGraphics(ns);
    js_register_gfx_Texture(ns);
    js_register_gfx_Program(ns);
    js_register_gfx_Texture2D(ns);
    js_register_gfx_IndexBuffer(ns);
    js_register_gfx_FrameBuffer(ns);
    // The global object's "gfx" property keeps the namespace alive from here on; ns must not be
    // used after this line.
    ns->decRef();
    return true;
}
