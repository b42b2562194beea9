/*
 * Connects script calls on the "gfx" classes to the native renderer: clearing and uniforms on the
 * device, filling of vertex and index buffers, frame buffer attachments, and a native vertex
 * format class of its own. Each body takes the native object from the call state, converts the
 * script arguments, and then calls the renderer. Buffers also get a callback that looks up their
 * script object by native address and reads its current "_data", so a later fetch sees what the
 * script holds at that time. The vertex format's class pointer, filled in at registration, serves
 * as the type check wherever a vertex buffer accepts a format. Registration extends classes that
 * exist already, so their class and prototype pointers must be set before it runs.
 */
#include "korrin/scripting/js-bindings/manual/jsb_gfx_manual.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/IntegerConversion.h"
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/FrameBuffer.h"
#include "renderer/HashName.h"
#include "renderer/IndexBuffer.h"
#include "renderer/RenderTarget.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"

using namespace korrin::renderer;
using korrin::bindings::addressOf;
using korrin::bindings::releaseAfterFrame;
using TypedArrayType = se::Object::TypedArrayType;

// Null until js_register_module_gfx_manual registers the class. After that the pointer is the type
// tag that VertexBuffer's "init" and "_format" compare against before they cast private data to
// VertexFormat.
se::ScriptClass* js_korrin_renderer_VertexFormat_class = nullptr;
se::Object* js_korrin_renderer_VertexFormat_proto = nullptr;

namespace {

// ---- Device ----

bool js_gfx_DeviceGraphics_clear(se::CallState& s)
{
    // The cast reads nothing through the pointer, so it may stand before the receiver check; the
    // first use of the device comes after it.
    auto* device = static_cast<DeviceGraphics*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    KR_CHECK(args[0].isObject(), "options argument isn't an object!");
    se::Object* options = args[0].toObject();
    // A flag is raised for each property the options hold, and the values start at opaque black,
    // depth 1 and stencil 0. With {depth: 0.5} the device gets CLEAR_DEPTH alone, with depth 0.5,
    // and the other two values go along without a flag.
    uint8_t flags = 0;
    korrin::Color4F color(0, 0, 0, 1);
    double depth = 1.0;
    int32_t stencil = 0;
    se::Value value;
    // The flag goes up before the value is looked at, so the colour is cleared even when the value
    // can't be used, then with opaque black.
    if (options->getProperty("color", &value)) {
        flags |= DeviceGraphics::CLEAR_COLOR;
        uint32_t length = 0;
        if (value.isObject() && value.toObject()->isArray()) {
            if (value.toObject()->getArrayLength(&length) && length == 4) {
                // Pointers in array order r, g, b, a let the loop write each component in place.
                // An element that isn't a number keeps its default: [0.5, "x", 1, 1] clears to
                // (0.5, 0, 1, 1).
                float* components[] = {&color.r, &color.g, &color.b, &color.a};
                for (uint32_t i = 0; i < 4; ++i) {
                    se::Value component;
                    if (value.toObject()->getArrayElement(i, &component) && component.isNumber()) {
                        *components[i] = component.toFloat();
                    }
                }
            }
        } else {
            se::logError("E/jswrapper (%d): Invalid clear color flag!\n", __LINE__);
        }
    }
    // A depth that isn't a number still asks for a depth clear, with the default of 1.
    if (options->getProperty("depth", &value)) {
        flags |= DeviceGraphics::CLEAR_DEPTH;
        if (value.isNumber()) depth = value.toNumber();
    }
    if (options->getProperty("stencil", &value)) {
        flags |= DeviceGraphics::CLEAR_STENCIL;
        stencil = value.isNumber() ? value.toInt32() : 0;
    }
    device->clear(flags, &color, depth, stencil);
    return true;
}

// The elements of an integer typed array as 32-bit integers.
template <class T>
std::vector<int32_t> widened(const uint8_t* data, size_t byteLength)
{
    // The division turns a byte length into an element count: 6 bytes of 16-bit elements give 3
    // integers.
    std::vector<int32_t> values(byteLength / sizeof(T));
    for (size_t i = 0; i < values.size(); ++i) {
        T element;
        // Copying the bytes out avoids reading through a cast pointer, which would assume that the
        // data is aligned for T.
        std::memcpy(&element, data + i * sizeof(T), sizeof(T));
        // The element's own type decides the result: the byte 0xFF becomes -1 from an INT8 array
        // and 255 from a UINT8 one. A UINT32 element above 2147483647 keeps its bits and turns
        // negative, so 4294967295 arrives as -1.
        values[i] = static_cast<int32_t>(element);
    }
    return values;
}

// Brings any numeric array down to the two element types used here for the device, 32-bit float
// and 32-bit integer. The sizes passed on are in bytes, not elements. Converted values live in
// local vectors that are freed on return, so those pointers hold good just for the length of the
// setUniform call.
void setUniformFromTypedArray(DeviceGraphics* device, size_t hash, se::Object* array)
{
    uint8_t* data = nullptr;
    size_t length = 0;
    array->getTypedArrayData(&data, &length);
    std::vector<int32_t> ints;
    switch (array->getTypedArrayType()) {
    // These elements already have the device's format, so the array's own memory is passed with no
    // copy made here.
    case TypedArrayType::FLOAT32:
        device->setUniform(hash, data, length, UniformElementType::FLOAT, 1);
        return;
    case TypedArrayType::FLOAT64: {
        // Doubles are narrowed one by one: four of them take 32 bytes in the array, and the device
        // gets 16 bytes of floats.
        std::vector<float> floats(length / sizeof(double));
        for (size_t i = 0; i < floats.size(); ++i) {
            double element;
            std::memcpy(&element, data + i * sizeof(double), sizeof(double));
            floats[i] = static_cast<float>(element);
        }
        device->setUniform(hash, floats.data(), floats.size() * sizeof(float), UniformElementType::FLOAT, 1);
        return;
    }
    case TypedArrayType::INT8: ints = widened<int8_t>(data, length); break;
    case TypedArrayType::UINT8:
    // Clamping matters when a script writes to the array; the stored elements are plain unsigned
    // bytes, so both kinds are read alike.
    case TypedArrayType::UINT8_CLAMPED: ints = widened<uint8_t>(data, length); break;
    case TypedArrayType::INT16: ints = widened<int16_t>(data, length); break;
    case TypedArrayType::UINT16: ints = widened<uint16_t>(data, length); break;
    case TypedArrayType::INT32: ints = widened<int32_t>(data, length); break;
    case TypedArrayType::UINT32: ints = widened<uint32_t>(data, length); break;
    // An array of another element type sets nothing and reports nothing.
    default: return;
    }
    device->setUniform(hash, ints.data(), ints.size() * sizeof(int32_t), UniformElementType::INT, 1);
}

// The kind of the script value picks the device call. A value of none of the three kinds, such as
// a plain array [1, 2, 3], leaves the uniform as it was, and the call still succeeds.
bool js_gfx_DeviceGraphics_setUniform(se::CallState& s)
{
    auto* device = static_cast<DeviceGraphics*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    std::string name;
    seval_to_std_string(args[0], &name);
    const size_t hash = hashName(name);
    const se::Value& value = args[1];
    if (value.isObject() && value.toObject()->isTypedArray()) {
        setUniformFromTypedArray(device, hash, value.toObject());
    } else if (value.isNumber()) {
        // A number is sent as a float even when it is whole, so 3 goes out as 3.0. Integers reach
        // the device through an integer typed array or a boolean.
        device->setUniformf(hash, value.toFloat());
    } else if (value.isBoolean()) {
        device->setUniformi(hash, value.toBoolean() ? 1 : 0);
    }
    return true;
}

// ---- Buffers ----

// A number (or a boolean) as 16 bits; anything else 0, with no report.
uint16_t lowBits16(const se::Value& v)
{
    // The number is first made a 32-bit integer, and the outer cast then keeps its low 16 bits:
    // 65537 becomes 1.
    if (v.isNumber()) return static_cast<uint16_t>(korrin::truncateToInteger<uint32_t>(v.toNumber()));
    if (v.isBoolean()) return v.toBoolean() ? 1 : 0;
    return 0;
}

// The bytes of a typed array's view; none for any other value.
void viewBytes(const se::Value& v, uint8_t** data, size_t* length)
{
    *data = nullptr;
    *length = 0;
    if (v.isObject() && v.toObject()->isTypedArray()) {
        v.toObject()->getTypedArrayData(data, length);
    }
}

// The data-fetch callback: the "_data" typed array of the buffer's script object, found anew at
// every call (the script object may have been collected since "init").
template <class Buffer>
typename Buffer::FetchDataCallback fetchFromScript(Buffer* buffer)
{
    // The lambda captures the native address and no script object, so it keeps nothing alive on
    // the script side. Null means that there is no data to fetch, and the length is then left
    // unwritten, so a caller must test the pointer before it reads the length.
    return [buffer](size_t* length) -> uint8_t* {
        // The map has to exist before it can be searched, so this test must stay first.
        if (!se::NativePtrToSeObjectMap::exists()) return nullptr;
        auto found = se::NativePtrToSeObjectMap::find(buffer);
        if (found == se::NativePtrToSeObjectMap::end()) return nullptr;
        se::Value data;
        if (!found->second->getProperty("_data", &data) || !data.isObject()
            || !data.toObject()->isTypedArray()) {
            return nullptr;
        }
        uint8_t* bytes = nullptr;
        size_t byteLength = 0;
        data.toObject()->getTypedArrayData(&bytes, &byteLength);
        *length = byteLength;
        // The bytes still belong to the script's typed array and no copy is made, so they should
        // be used before the script can replace or drop that array.
        return bytes;
    };
}

// The arguments the two buffers' "init" share: (device, format, usage, data, count). None is
// reported here: a value of another kind gives null or 0, and the bodies refuse a missing device
// (a buffer keeps it and calls it on every upload).
struct BufferInit {
    DeviceGraphics* device = nullptr;
    uint16_t usage = 0;
    // Points into the memory of the script's typed array and is not owned here; null, with a
    // length of 0, when the argument is not a typed array.
    uint8_t* data = nullptr;
    size_t length = 0;
    uint32_t count = 0;
};

// Fails on a wrong argument count alone. Argument 1 is left to the caller, because it is a number
// for an index buffer and an object for a vertex buffer.
bool readBufferInit(const se::ValueArray& args, BufferInit* out)
{
    if (args.size() != 5) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 5);
        return false;
    }
    seval_to_native_ptr(args[0], &out->device);
    out->usage = lowBits16(args[2]);
    viewBytes(args[3], &out->data, &out->length);
    // The test on the kind keeps other values away from the converter, so count stays 0 for them.
    if (args[4].isNumber() || args[4].isBoolean()) seval_to_uint32(args[4], &out->count);
    return true;
}

bool js_gfx_IndexBuffer_init(se::CallState& s)
{
    auto* buffer = static_cast<IndexBuffer*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    BufferInit init;
    if (!readBufferInit(s.args(), &init)) return false;
    KR_CHECK(init.device != nullptr, "arg0 isn't a device!");
    // Argument 1 can be read here because readBufferInit has already made sure that there are
    // five.
    buffer->init(init.device, lowBits16(s.args()[1]), init.usage, init.data, init.length, init.count);
    buffer->setFetchDataCallback(fetchFromScript(buffer));
    return true;
}

bool js_gfx_VertexBuffer_init(se::CallState& s)
{
    auto* buffer = static_cast<VertexBuffer*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    BufferInit init;
    if (!readBufferInit(s.args(), &init)) return false;
    KR_CHECK(init.device != nullptr, "arg0 isn't a device!");
    // The format must be a "VertexFormatNative" object: another class's native object is not one.
    const se::Value& formatArg = s.args()[1];
    VertexFormat* format = nullptr;
    // Private data carries no type, so this comparison is what makes the cast below valid. The
    // argument is the native object itself; a script wrapper that holds one in "_nativeObj" is
    // taken by the "_format" setter, not here.
    if (formatArg.isObject() && formatArg.toObject()->getClass() == js_korrin_renderer_VertexFormat_class) {
        format = static_cast<VertexFormat*>(formatArg.toObject()->getPrivateData());
    }
    KR_CHECK(format != nullptr, "arg1 isn't a vertex format!");
    buffer->init(init.device, format, init.usage, init.data, init.length, init.count);
    buffer->setFetchDataCallback(fetchFromScript(buffer));
    return true;
}

// Shared by both buffer classes, whose callers check the receiver first. Unlike "init", it refuses
// unsuitable arguments with a message, and the buffer is not touched until all of them have
// passed.
template <class Buffer>
bool updateBuffer(se::CallState& s, Buffer* buffer)
{
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    uint32_t offset = 0;
    KR_CHECK(seval_to_uint32(args[0], &offset), "Convert arg0 offset failed!");
    KR_CHECK(args[1].isObject(), "arg1 isn't an object!");
    // Relies on the object check before it, since toObject() needs a value that is an object.
    KR_CHECK(args[1].toObject()->isTypedArray(), "arg1 isn't a typed array!");
    uint8_t* data = nullptr;
    size_t length = 0;
    args[1].toObject()->getTypedArrayData(&data, &length);
    buffer->update(offset, data, length);
    return true;
}

bool js_gfx_IndexBuffer_update(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return updateBuffer(s, static_cast<IndexBuffer*>(s.nativeThis()));
}

bool js_gfx_VertexBuffer_update(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    return updateBuffer(s, static_cast<VertexBuffer*>(s.nativeThis()));
}

bool js_gfx_IndexBuffer_self(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    s.returnValue().setNumber(addressOf(s.nativeThis()));
    return true;
}

bool js_gfx_VertexBuffer_self(se::CallState& s)
{
    KR_CHECK_NATIVE_THIS(s);
    s.returnValue().setNumber(addressOf(s.nativeThis()));
    return true;
}

// The field properties: a setter stores the converted value into its field and nothing else.
template <class C, class T, auto Set>
bool setField(se::CallState& s)
{
    auto* native = static_cast<C*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    // The value is converted into a local first, so a failed conversion leaves the native field as
    // it was. For "_numVertices = 36", T is uint32_t and Set is VertexBuffer::setCount, which is
    // then called with 36.
    T value{};
    KR_CHECK(!s.args().empty() && se::Converter<T>::fromValue(s.args()[0], &value), "Convert arg0 offset failed!");
    (native->*Set)(value);
    return true;
}

// "_format" of a vertex buffer: the native format of the script wrapper's "_nativeObj".
bool js_gfx_VertexBuffer_prop_setFormat(se::CallState& s)
{
    auto* buffer = static_cast<VertexBuffer*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    se::Value nativeObj;
    VertexFormat* format = nullptr;
    // The tests run from left to right, each making the next one possible; when one fails, format
    // stays null and the check below refuses the value.
    if (!s.args().empty() && s.args()[0].isObject() && s.args()[0].toObject()->getProperty("_nativeObj", &nativeObj)
        && nativeObj.isObject() && nativeObj.toObject()->getClass() == js_korrin_renderer_VertexFormat_class) {
        format = static_cast<VertexFormat*>(nativeObj.toObject()->getPrivateData());
    }
    KR_CHECK(format != nullptr, "Convert arg0 offset failed!");
    buffer->setFormat(format);
    return true;
}

// "_format" of a vertex buffer is written only.
bool js_gfx_VertexBuffer_prop_getFormat(se::CallState&) { return true; }

// ---- Frame buffers ----

// The native render target of an attachment value; null for anything else.
RenderTarget* attachmentOf(const se::Value& v)
{
    if (!v.isObject()) return nullptr;
    RenderTarget* target = nullptr;
    se::Converter<RenderTarget*>::fromValue(v, &target);
    return target;
}

// Returns the native init's answer to the script, then hands over the attachments named in the
// options, whatever that answer was.
bool js_gfx_FrameBuffer_init(se::CallState& s)
{
    auto* frameBuffer = static_cast<FrameBuffer*>(s.nativeThis());
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 4) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 4);
        return false;
    }
    DeviceGraphics* device = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    bool ok = seval_to_native_ptr(args[0], &device);
    // The conversion stands to the left of && so that it runs even when an earlier argument has
    // failed; the other way round, it would be skipped.
    ok = seval_to_uint16(args[1], &width) && ok;
    ok = seval_to_uint16(args[2], &height) && ok;
    KR_CHECK_ARGUMENTS(ok);
    // Checked before the native init, so an unsuitable options value leaves the frame buffer
    // untouched.
    KR_CHECK(args[3].isObject(), "options argument isn't an object!");
    s.returnValue().setBoolean(frameBuffer->init(device, width, height));
    se::Object* options = args[3].toObject();
    se::Value value;
    uint32_t length = 0;
    // A missing or empty "colors" makes no call, so the colour buffers stay as they are.
    if (options->getProperty("colors", &value) && korrin::conversions::arrayLengthOf(value, &length)) {
        if (length > 0) {
            std::vector<RenderTarget*> colors;
            for (uint32_t i = 0; i < length; ++i) {
                se::Value element;
                value.toObject()->getArrayElement(i, &element);
                // An element that is no render target is added as null rather than skipped, so
                // later ones keep their index: [a, null, b] gives three entries.
                colors.push_back(attachmentOf(element));
            }
            frameBuffer->setColorBuffers(colors);
        }
    }
    // A value that isn't an object, such as null, leaves the attachment alone, while an object
    // that is no render target sets it to null. The same goes for the two below.
    if (options->getProperty("depth", &value) && value.isObject()) {
        frameBuffer->setDepthBuffer(attachmentOf(value));
    }
    if (options->getProperty("stencil", &value) && value.isObject()) {
        frameBuffer->setStencilBuffer(attachmentOf(value));
    }
    if (options->getProperty("depthStencil", &value) && value.isObject()) {
        frameBuffer->setDepthStencilBuffer(attachmentOf(value));
    }
    return true;
}

// ---- Vertex formats ----

// The declarations of an array of {name, type, num, normalize}; elements that are not objects
// are skipped, and anything but a non-empty array gives none.
std::vector<VertexFormat::Info> declarationsOf(const se::Value& v)
{
    std::vector<VertexFormat::Info> list;
    uint32_t length = 0;
    if (!korrin::conversions::arrayLengthOf(v, &length)) {
        return list;
    }
    // The list keeps the array's order, without gaps: [{name: "a", num: 2}, 7, {name: "b", num:
    // 4}] gives two declarations, "a" and then "b".
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!v.toObject()->getArrayElement(i, &element) || !element.isObject()) {
            continue;
        }
        se::Object* object = element.toObject();
        VertexFormat::Info info;
        se::Value field;
        if (object->getProperty("name", &field) && field.isString()) info.name = field.toString();
        // Starts at 0, so a declaration without a numeric "type" gets 0, whereas a missing name,
        // num or normalize keeps the value that Info starts with.
        uint16_t type = 0;
        if (object->getProperty("type", &field) && field.isNumber()) seval_to_uint16(field, &type);
        info.type = type;
        if (object->getProperty("num", &field) && field.isNumber()) seval_to_uint32(field, &info.num);
        if (object->getProperty("normalize", &field)) seval_to_boolean(field, &info.normalize);
        list.push_back(std::move(info));
    }
    return list;
}

// Takes exactly one argument, but one that is no array still makes a format, with no declarations.
// The new object is held as the script object's private data and is given up through the finalizer
// set at registration.
bool js_gfx_VertexFormat_constructor(se::CallState& s)
{
    if (s.args().size() != 1) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, s.args().size());
        return false;
    }
    s.thisObject()->setPrivateData(new VertexFormat(declarationsOf(s.args()[0])));
    return true;
}

} // namespace

bool js_register_module_gfx_manual(se::Object* global)
{
    using se::binding::extendClass;
    // Comes back with a reference that this function has to give up, which the decRef at the end
    // does.
    se::Object* ns = nullptr;
    getOrCreatePlainObject("gfx", global, &ns);
    // Passes the addresses of the two globals so that registration can fill them in; until then no
    // vertex buffer can match a format's class.
    se::binding::registerClass<VertexFormat>({"gfx", "VertexFormatNative", ns, nullptr,
                                              &js_korrin_renderer_VertexFormat_proto,
                                              &js_korrin_renderer_VertexFormat_class, "VertexFormat"},
                                             KR_CTOR_BODY(js_gfx_VertexFormat_constructor),
                                             KR_FINALIZE(releaseAfterFrame<VertexFormat>));
    extendClass<DeviceGraphics>(js_korrin_renderer_DeviceGraphics_class, js_korrin_renderer_DeviceGraphics_proto,
                                "gfx", "DeviceGraphics",
                                KR_FUNC(clear, js_gfx_DeviceGraphics_clear),
                                KR_FUNC(setUniform, js_gfx_DeviceGraphics_setUniform));
    // The setField instances stand in parentheses because the commas between their template
    // arguments would otherwise split them into several macro arguments. "_bytes" is given a
    // getter and no setter.
    extendClass<VertexBuffer>(
        js_korrin_renderer_VertexBuffer_class, js_korrin_renderer_VertexBuffer_proto, "gfx", "VertexBuffer",
        KR_FUNC(init, js_gfx_VertexBuffer_init),
        KR_FUNC(update, js_gfx_VertexBuffer_update),
        KR_PROP(_format, js_gfx_VertexBuffer_prop_getFormat, js_gfx_VertexBuffer_prop_setFormat),
        KR_PROP(_usage, &VertexBuffer::getUsage, (setField<VertexBuffer, uint16_t, &VertexBuffer::setUsage>)),
        KR_PROP(_bytes, &VertexBuffer::getBytes),
        KR_PROP(_numVertices, &VertexBuffer::getCount, (setField<VertexBuffer, uint32_t, &VertexBuffer::setCount>)),
        KR_FUNC(self, js_gfx_VertexBuffer_self));
    // "_format" is a plain 16-bit number here, so the general setter will do, while a vertex
    // buffer's "_format" has to be unwrapped from an object.
    extendClass<IndexBuffer>(
        js_korrin_renderer_IndexBuffer_class, js_korrin_renderer_IndexBuffer_proto, "gfx", "IndexBuffer",
        KR_FUNC(init, js_gfx_IndexBuffer_init),
        KR_FUNC(update, js_gfx_IndexBuffer_update),
        KR_PROP(_format, &IndexBuffer::getFormat, (setField<IndexBuffer, uint16_t, &IndexBuffer::setFormat>)),
        KR_PROP(_usage, &IndexBuffer::getUsage, (setField<IndexBuffer, uint16_t, &IndexBuffer::setUsage>)),
        KR_PROP(_bytesPerIndex, &IndexBuffer::getBytesPerIndex,
                (setField<IndexBuffer, uint32_t, &IndexBuffer::setBytesPerIndex>)),
        KR_PROP(_bytes, &IndexBuffer::getBytes),
        KR_PROP(_numIndices, &IndexBuffer::getCount, (setField<IndexBuffer, uint32_t, &IndexBuffer::setCount>)),
        KR_FUNC(self, js_gfx_IndexBuffer_self));
    extendClass<FrameBuffer>(js_korrin_renderer_FrameBuffer_class, js_korrin_renderer_FrameBuffer_proto, "gfx",
                             "FrameBuffer", KR_FUNC(init, js_gfx_FrameBuffer_init));
    ns->decRef();
    return true;
}
