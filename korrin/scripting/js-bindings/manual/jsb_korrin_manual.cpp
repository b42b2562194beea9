/*
 * Adds hand-written script functions and properties to objects that earlier registrars created:
 * plist parsing, key-value storage, motion values, recursive file listing, canvas accessors, label
 * memory blocks and the script error handler. The registrar at the end looks up those objects
 * through jsbObject and the generated class prototypes, so it has to run after them; a class it
 * does not find is skipped without an error. A binding reads its arguments from the call state,
 * answers through returnValue and signals failure by returning false. Script objects kept between
 * calls are rooted or attached to an owner, and clean-up hooks release the storage, the motion
 * array and the error handler.
 */
#include "korrin/scripting/js-bindings/manual/jsb_korrin_manual.h"

#include <cstddef>
#include <string>
#include <vector>

#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/JSPlistDelegator.h"
#include "korrin/scripting/js-bindings/manual/LocalStorage.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "platform/Device.h"
#include "text/CanvasRenderingContext2D.h"
#include "text/LabelBlocks.h"
#include "text/LabelRenderer.h"

using korrin::CanvasRenderingContext2D;

namespace {

// A precondition report whose text is not "<function> : <reason>": the header names the binding
// function, the text stands as given.
void reportPreconditionText(const char* file, int line, const char* function, const char* text) {
    // Header and text go out as two separate log entries. The text is passed as a %s argument and
    // not as the format, so a '#' or '%' inside it is printed unchanged.
    se::logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", line, file, line, function);
    se::logError("E/jswrapper (%d): %s", line, text);
}

// Shared argument reader of the plist, storage and file bindings. The conversion's result is not
// looked at, so a caller cannot tell a value that failed to convert from one whose text is what
// the conversion left behind.
std::string stringArgument(const se::Value& value) {
    std::string text;
    seval_to_std_string(value, &text);
    return text;
}

// ---- PlistParser ----

korrin::JSPlistDelegator* sharedPlistDelegator() {
    // Created on first use and never deleted, so the delegator and its parser keep the same
    // address for the whole process. js_PlistParser_getInstance depends on that stable address as
    // its lookup key.
    static korrin::JSPlistDelegator* delegator = new korrin::JSPlistDelegator();
    return delegator;
}

// The first call builds the script wrapper; later calls find it again by the parser's address.
// getByNativePtr adds a reference to what it returns, which is dropped here once the return value
// has been set.
bool js_PlistParser_getInstance(se::CallState& s) {
    korrin::SAXParser* parser = sharedPlistDelegator()->getParser();
    if (se::Object* cached = se::Object::getByNativePtr(parser)) {
        s.returnValue().setObject(cached);
        cached->decRef();
        return true;
    }
    se::Object* wrapper = se::Object::createObjectWithClass(js_korrin_SAXParser_class);
    if (wrapper == nullptr) {
        return false;
    }
    // Rooted for the engine's life, so every call gives this same object; the creation reference
    // stays with the native-pointer map entry.
    wrapper->root();
    // Storing the parser as private data also enters the wrapper in the native-pointer map, which
    // is how the next call finds it instead of creating a second one.
    wrapper->setPrivateData(parser);
    s.returnValue().setObject(wrapper);
    return true;
}
KR_BIND_FUNCTION(js_PlistParser_getInstance)

bool js_PlistParser_parse(se::CallState& s) {
    korrin::JSPlistDelegator* delegator = sharedPlistDelegator();
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ERROR("js_PlistParser_parse : wrong number of arguments: %d, was expecting %d\n",
                        static_cast<int>(args.size()), 1);
        return false;
    }
    // The text is converted to JSON natively and then parsed into a script object. When that parse
    // gives nothing the script receives null and the call still counts as successful, so only a
    // wrong argument count makes it fail.
    se::Object* parsed = se::Object::createJSONObject(delegator->jsonFromPlistText(stringArgument(args[0])));
    if (parsed == nullptr) {
        s.returnValue().setNull();
        return true;
    }
    s.returnValue().setObject(parsed);
    parsed->decRef();
    return true;
}
KR_BIND_FUNCTION(js_PlistParser_parse)

// ---- localStorage on "sys" ----

#define KR_LOCAL_STORAGE_ARGUMENTS(expected)                          \
    do {                                                              \
        if (s.args().size() != (expected)) {                          \
            KR_REPORT_ERROR("Invalid number of arguments\n");         \
            return false;                                             \
        }                                                             \
    } while (0)

bool JSB_localStorageGetItem(se::CallState& s) {
    // The macro contains a return, so on a wrong count it leaves this binding at once with false
    // and the storage is not touched.
    KR_LOCAL_STORAGE_ARGUMENTS(1u);
    std::string value;
    // A key that is not found gives null, which scripts can tell apart from a stored empty string.
    if (localStorageGetItem(stringArgument(s.args()[0]), &value)) {
        s.returnValue().setString(value);
    } else {
        s.returnValue().setNull();
    }
    return true;
}
KR_BIND_FUNCTION(JSB_localStorageGetItem)

bool JSB_localStorageRemoveItem(se::CallState& s) {
    KR_LOCAL_STORAGE_ARGUMENTS(1u);
    localStorageRemoveItem(stringArgument(s.args()[0]));
    return true;
}
KR_BIND_FUNCTION(JSB_localStorageRemoveItem)

bool JSB_localStorageSetItem(se::CallState& s) {
    KR_LOCAL_STORAGE_ARGUMENTS(2u);
    localStorageSetItem(stringArgument(s.args()[0]), stringArgument(s.args()[1]));
    return true;
}
KR_BIND_FUNCTION(JSB_localStorageSetItem)

bool JSB_localStorageClear(se::CallState& s) {
    KR_LOCAL_STORAGE_ARGUMENTS(0u);
    localStorageClear();
    return true;
}
KR_BIND_FUNCTION(JSB_localStorageClear)

bool JSB_localStorageKey(se::CallState& s) {
    KR_LOCAL_STORAGE_ARGUMENTS(1u);
    int32_t index = 0;
    if (!seval_to_int32(s.args()[0], &index)) {
        reportPreconditionText(__FILE__, __LINE__, __func__, se::binding::kErrorProcessingArguments);
        return false;
    }
    std::string key;
    // The return value of the lookup is not used, and the result is always a string: if the lookup
    // writes nothing, key is still empty and the script gets "" where getItem would give null.
    localStorageGetKey(index, &key);
    s.returnValue().setString(key);
    return true;
}
KR_BIND_FUNCTION(JSB_localStorageKey)

bool JSB_localStorage_getLength(se::CallState& s) {
    int length = 0;
    localStorageGetLength(&length);
    s.returnValue().setInt32(length);
    return true;
}
KR_BIND_GETTER(JSB_localStorage_getLength)

void registerLocalStorage(se::Object* global) {
    // Another module may already have created "sys"; getOrCreatePlainObject then returns that
    // object, so its other members survive. Either way it comes with one reference, dropped below.
    se::Object* sys = nullptr;
    getOrCreatePlainObject("sys", global, &sys);
    se::Object* localStorage = se::Object::createPlainObject();
    sys->setProperty("localStorage", se::Value(localStorage));
    localStorage->defineFunction("getItem", JSB_localStorageGetItem_v8);
    localStorage->defineFunction("removeItem", JSB_localStorageRemoveItem_v8);
    localStorage->defineFunction("setItem", JSB_localStorageSetItem_v8);
    localStorage->defineFunction("clear", JSB_localStorageClear_v8);
    localStorage->defineFunction("key", JSB_localStorageKey_v8);
    // No setter is passed: the length is computed by the storage at each read.
    localStorage->defineProperty("length", JSB_localStorage_getLength_v8, nullptr);
    // From here the "localStorage" property keeps the object alive, so the creation reference can
    // go.
    localStorage->decRef();
    sys->decRef();

    std::string folder = korrin::FileUtils::getInstance()->getWritablePath();
    // The empty test must come first, because back() on an empty string is undefined. "/data/app"
    // and "/data/app/" both end up as "/data/app/jsb.sqlite".
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    localStorageInit(folder + "jsb.sqlite");
    // Pairs with localStorageInit above: each registrar run opens the storage and the clean-up
    // that follows closes it, so a restarted engine starts with a fresh open.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([] { localStorageFree(); });
}

// ---- Device.getDeviceMotionValue ----

se::Object* motionValueArray = nullptr;

// One rooted array is created at the first call and refilled on each later one, which avoids an
// allocation per reading. A script that keeps the result sees its numbers change at the next call
// and must copy them if it needs the old ones.
bool JSB_getDeviceMotionValue(se::CallState& s) {
    if (motionValueArray == nullptr) {
        motionValueArray = se::Object::createArrayObject(9);
        motionValueArray->root();
    }
    const korrin::Device::MotionValue& v = korrin::Device::getDeviceMotionValue();
    // The order is what scripts index by: 0 to 2 are acceleration including gravity, 3 to 5
    // acceleration without it, 6 to 8 the rotation rates alpha, beta and gamma.
    const float fields[9] = {v.accelerationIncludingGravityX, v.accelerationIncludingGravityY,
                             v.accelerationIncludingGravityZ, v.accelerationX, v.accelerationY, v.accelerationZ,
                             v.rotationRateAlpha, v.rotationRateBeta, v.rotationRateGamma};
    for (uint32_t i = 0; i < 9; ++i) {
        motionValueArray->setArrayElement(i, se::Value(fields[i]));
    }
    s.returnValue().setObject(motionValueArray);
    return true;
}
KR_BIND_FUNCTION(JSB_getDeviceMotionValue)

void releaseMotionValueArray() {
    // The array exists only if a script asked for motion values. Setting the pointer back to null
    // makes the first call after a restart create a new array in the new context instead of using
    // one from the old.
    if (motionValueArray != nullptr) {
        motionValueArray->unroot();
        motionValueArray->decRef();
        motionValueArray = nullptr;
    }
}

// ---- FileUtils.listFilesRecursively ----

bool js_engine_FileUtils_listFilesRecursively(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    std::vector<std::string> files;
    static_cast<korrin::FileUtils*>(s.nativeThis())->listFilesRecursively(stringArgument(args[0]), &files);
    KR_CHECK(args[1].isObject() && args[1].toObject()->isArray(), "2nd argument should be an Array");
    se::Object* out = args[1].toObject();
    for (uint32_t i = 0; i < files.size(); ++i) {
        out->setArrayElement(i, se::Value(files[i]));
    }
    // Setting the length cuts off what the caller's array held before. With 5 old elements and 2
    // files found, indices 0 and 1 are overwritten and length 2 removes the other three; with no
    // files the array becomes empty.
    out->setProperty("length", se::Value(static_cast<uint32_t>(files.size())));
    return true;
}
KR_BIND_FUNCTION(js_engine_FileUtils_listFilesRecursively)

// ---- CanvasRenderingContext2D accessors and callbacks ----

template <auto Field>
bool canvasGetter(se::CallState& s, const se::BindingSite& site) {
    // Instantiated once for each field through the member pointer, so the converter is picked at
    // compile time from the field's own type. The site carries the file, line and name of the
    // individual accessor, since the error text is the same for all of them.
    auto* canvas = static_cast<CanvasRenderingContext2D*>(s.nativeThis());
    if (canvas == nullptr) {
        reportPreconditionText(site.file, site.line, site.name, "js_#cls_get_#property : Invalid Native Object");
        return false;
    }
    return se::Converter<se::binding::NativeArg<decltype(canvas->*Field)>>::toValue(canvas->*Field, &s.returnValue());
}

// Exists to deduce T: canvasSetter knows its setter only as an auto value, and passing it here
// exposes the parameter type that chooses the converter. If the conversion fails the setter is not
// called and the canvas keeps its old value.
template <class T>
bool canvasSetValue(CanvasRenderingContext2D* canvas, void (CanvasRenderingContext2D::*setter)(T),
                    const se::Value& value) {
    se::binding::NativeArg<T> converted{};
    if (!se::Converter<se::binding::NativeArg<T>>::fromValue(value, &converted)) {
        return false;
    }
    (canvas->*setter)(converted);
    return true;
}

// Writes go through the canvas's setter and not straight to the field, so whatever the class does
// on a change still happens; reads in canvasGetter take the field directly.
template <auto Setter>
bool canvasSetter(se::CallState& s, const se::BindingSite& site) {
    auto* canvas = static_cast<CanvasRenderingContext2D*>(s.nativeThis());
    if (canvas == nullptr) {
        reportPreconditionText(site.file, site.line, site.name, "js_#cls_set_#property : Invalid Native Object");
        return false;
    }
    if (!canvasSetValue(canvas, Setter, s.args()[0])) {
        reportPreconditionText(site.file, site.line, site.name, "js_#cls_set_#property : Error processing arguments");
        return false;
    }
    return true;
}

// js_cls_get_<property> and js_cls_set_<property> over the kept field and its setter.
#define KR_CANVAS_ACCESSOR(property, field)                                                                   \
    KR_DETAIL_GENERATED_BODY(js_cls_get_##property, canvasGetter<&CanvasRenderingContext2D::field>)          \
    KR_DETAIL_GETTER_WRAPPER(js_cls_get_##property)                                                         \
    KR_DETAIL_GENERATED_BODY(js_cls_set_##property, canvasSetter<&CanvasRenderingContext2D::set_##property>) \
    KR_DETAIL_SETTER_WRAPPER(js_cls_set_##property)

// The first name forms the accessor and setter names, the second is the field that is read.
// lineWidth gives js_cls_get_lineWidth reading _lineWidth and js_cls_set_lineWidth calling
// set_lineWidth; _width already has its underscore, so its setter is set__width with two.
KR_CANVAS_ACCESSOR(_width, _width)
KR_CANVAS_ACCESSOR(_height, _height)
KR_CANVAS_ACCESSOR(lineWidth, _lineWidth)
KR_CANVAS_ACCESSOR(lineJoin, _lineJoin)
KR_CANVAS_ACCESSOR(lineCap, _lineCap)
KR_CANVAS_ACCESSOR(font, _font)
KR_CANVAS_ACCESSOR(textAlign, _textAlign)
KR_CANVAS_ACCESSOR(textBaseline, _textBaseline)
KR_CANVAS_ACCESSOR(fillStyle, _fillStyle)
KR_CANVAS_ACCESSOR(strokeStyle, _strokeStyle)
KR_CANVAS_ACCESSOR(globalCompositeOperation, _globalCompositeOperation)

// The pixels of a canvas to its script function, as a Uint8Array copy (null when empty), with the
// canvas's script object as receiver; the function's result and failure are dropped.
void callCanvasFunction(const CanvasRenderingContext2D* canvas, const se::Value& function, const korrin::Data& data) {
    // Drawing code can report pixels when no script engine is running; there is then no isolate to
    // enter and the pixels are dropped.
    if (!se::ScriptEngine::getInstance()->isValid()) {
        return;
    }
    // The call arrives from native drawing code, which may have no handle scope open. This one
    // covers every V8 handle made below and frees them on return.
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::ValueArray args(1);
    Data_to_seval(data, &args[0]);
    // The lookup adds a reference that is dropped after the call. A canvas without a script object
    // gives null, and the function then runs without a receiver.
    se::Object* receiver = se::Object::getByNativePtr(const_cast<CanvasRenderingContext2D*>(canvas));
    // A throwing function must not abort the drawing call that reported the pixels.
    v8::TryCatch ignoreFailure(se::ScriptEngine::getInstance()->getIsolate());
    function.toObject()->call(args, receiver);
    if (receiver != nullptr) {
        receiver->decRef();
    }
}

// Installs the function that callCanvasFunction later runs with the pixels. Passing anything that
// is not a function, such as null, removes the current callback and counts as success.
bool js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    auto* canvas = static_cast<CanvasRenderingContext2D*>(s.nativeThis());
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    if (!args[0].isObject() || !args[0].toObject()->isFunction()) {
        canvas->setCanvasBufferUpdatedCallback(nullptr);
        return true;
    }
    se::Value function = args[0];
    // The native callback alone does not make the function reachable for the garbage collector.
    // Attaching it to the canvas's script object ties its life to that object.
    if (se::Object* canvasObject = s.thisObject()) {
        canvasObject->attachChild(function.toObject());
    }
    canvas->setCanvasBufferUpdatedCallback(
        [canvas, function](const korrin::Data& data) { callCanvasFunction(canvas, function, data); });
    return true;
}
KR_BIND_FUNCTION(js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback)

bool js_CanvasRenderingContext2D_setPremultiply(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    bool premultiply = false;
    // The flag starts as false, which is what the canvas gets if the conversion leaves it
    // unwritten.
    seval_to_boolean(s.args()[0], &premultiply);
    static_cast<CanvasRenderingContext2D*>(s.nativeThis())->setPremultiply(premultiply);
    return true;
}
KR_BIND_FUNCTION(js_CanvasRenderingContext2D_setPremultiply)

void registerCanvasAdditions() {
    se::Object* proto = js_korrin_CanvasRenderingContext2D_proto;
    if (proto == nullptr) {
        return;
    }
// Pastes together the script name and the two _v8 wrappers that KR_CANVAS_ACCESSOR generated, so a
// property listed here needs a matching line there or the build fails.
#define KR_DEFINE_CANVAS_ACCESSOR(property) proto->defineProperty(#property, js_cls_get_##property##_v8, js_cls_set_##property##_v8)
    KR_DEFINE_CANVAS_ACCESSOR(_width);
    KR_DEFINE_CANVAS_ACCESSOR(_height);
    KR_DEFINE_CANVAS_ACCESSOR(lineWidth);
    KR_DEFINE_CANVAS_ACCESSOR(lineJoin);
    KR_DEFINE_CANVAS_ACCESSOR(lineCap);
    KR_DEFINE_CANVAS_ACCESSOR(font);
    KR_DEFINE_CANVAS_ACCESSOR(textAlign);
    KR_DEFINE_CANVAS_ACCESSOR(textBaseline);
    KR_DEFINE_CANVAS_ACCESSOR(fillStyle);
    KR_DEFINE_CANVAS_ACCESSOR(strokeStyle);
    KR_DEFINE_CANVAS_ACCESSOR(globalCompositeOperation);
#undef KR_DEFINE_CANVAS_ACCESSOR
    proto->defineFunction("_setCanvasBufferUpdatedCallback", js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback_v8);
    proto->defineFunction("_setPremultiply", js_CanvasRenderingContext2D_setPremultiply_v8);
}

// ---- LabelRenderer.init and the block layouts ----

bool js_engine_LabelRenderer_init(se::CallState& s) {
    auto* renderer = static_cast<korrin::LabelRenderer*>(s.nativeThis());
    KR_CHECK(renderer != nullptr, se::binding::kInvalidNativeObject);
    // Its layout is being built from the current blocks (a script callback of the lay-out).
    KR_CHECK(!renderer->isRendering(), "Not while the label renders");
    se::Object* self = s.thisObject();
    const se::ValueArray& args = s.args();
    if (args.size() != 1 || !args[0].isObject()) {
        KR_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", static_cast<int>(args.size()), 1);
        return false;
    }
    // Both blocks are memory shared between scripts and native code: scripts reach the bytes
    // through the "_cfg" and "_layout" buffers, native code through the struct pointers taken
    // below. The sizes come from the structs, so the two sides cover the same bytes.
    se::Object* cfg = se::Object::createArrayBufferObject(nullptr, sizeof(korrin::LabelRenderConfig));
    se::Object* layout = se::Object::createArrayBufferObject(nullptr, sizeof(korrin::LabelLayoutInfo));
    self->setProperty("_cfg", se::Value(cfg));
    self->setProperty("_layout", se::Value(layout));
    uint8_t* cfgBytes = nullptr;
    uint8_t* layoutBytes = nullptr;
    size_t cfgLength = 0, layoutLength = 0;
    cfg->getArrayBufferData(&cfgBytes, &cfgLength);
    layout->getArrayBufferData(&layoutBytes, &layoutLength);
    auto* config = reinterpret_cast<korrin::LabelRenderConfig*>(cfgBytes);
    auto* info = reinterpret_cast<korrin::LabelLayoutInfo*>(layoutBytes);
    // The blocks are initialised before the renderer receives their addresses, so it does not
    // start from unset fields.
    korrin::initLabelBlocks(config, info);
    renderer->init(self, config, info);
    // The renderer keeps working on raw addresses inside the two buffers, so they must outlive
    // that use. They are handed over here before the creation references are dropped; the "_cfg"
    // and "_layout" properties alone could be overwritten by a script.
    renderer->holdBlocks(cfg, layout);
    renderer->setJsComponent(args[0].toObject());
    cfg->decRef();
    layout->decRef();
    return true;
}
KR_BIND_FUNCTION(js_engine_LabelRenderer_init)

// One field of a shared block as the scripts see it.
struct BlockField {
    const char* name;
    const char* type;
    size_t offset;
    size_t size;
};

// Name, offset and size are taken from the struct itself, so the table follows when fields move or
// grow. The type text is written by hand and has to be changed together with the field's C++ type;
// renaming a field also renames it for scripts.
#define KR_BLOCK_FIELD(Block, field, type) {#field, type, offsetof(Block, field), sizeof(Block::field)}
const BlockField labelConfigFields[] = {
    KR_BLOCK_FIELD(korrin::LabelRenderConfig, updateFlags, "int32"),
    KR_BLOCK_FIELD(korrin::LabelRenderConfig, fontSize, "float"),
    KR_BLOCK_FIELD(korrin::LabelRenderConfig, fontSizeRetina, "float"),
};
// Published as "_layoutFields". A layout field missing from this table stays in the block but
// scripts are not told where it lies.
const BlockField labelLayoutFields[] = {
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, lineHeight, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, outlineSize, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, spaceX, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, width, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, height, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, anchorX, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, anchorY, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, shadowX, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, shadowY, "float"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, shadowBlur, "int32"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, shadowColor, "Color4B"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, color, "Color4B"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, outlineColor, "Color4B"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, wrap, "bool"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, bold, "bool"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, italic, "bool"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, underline, "bool"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, valign, "int8"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, halign, "int8"),
    KR_BLOCK_FIELD(korrin::LabelLayoutInfo, overflow, "int8"),
};
#undef KR_BLOCK_FIELD

// Builds one JSON object keyed by field name; the comma goes before every entry but the first. A
// field x of type float at offset 4 with size 4 becomes "x":{"type":"float","offset":4,"size":4}.
// Names and types are inserted without escaping, so they must not contain quotes or backslashes.
template <size_t N>
std::string blockFieldsJson(const BlockField (&fields)[N]) {
    std::string json = "{";
    for (size_t i = 0; i < N; ++i) {
        json += (i ? ",\"" : "\"") + std::string(fields[i].name) + "\":{\"type\":\"" + fields[i].type +
                "\",\"offset\":" + std::to_string(fields[i].offset) + ",\"size\":" +
                std::to_string(fields[i].size) + "}";
    }
    return json + "}";
}

// Text that does not parse leaves the target without the property and reports nothing to the
// caller.
void setJsonProperty(se::Object* target, const char* name, const std::string& json) {
    se::Object* parsed = se::Object::createJSONObject(json);
    if (parsed == nullptr) {
        return;
    }
    target->setProperty(name, se::Value(parsed));
    parsed->decRef();
}

void registerLabelRendererAdditions(se::Object* global) {
    if (js_korrin_LabelRenderer_proto != nullptr) {
        js_korrin_LabelRenderer_proto->defineFunction("init", js_engine_LabelRenderer_init_v8);
    }
    se::Object* jsb = nullptr;
    getOrCreatePlainObject("jsb", global, &jsb);
    // A constant, not a test made at run time. Scripts that access the shared blocks through a
    // DataView need a byte order, because DataView reads big-endian unless told otherwise.
    jsb->setProperty("__isLittleEndian__", se::Value(true));
    se::Value labelClass;
    // The field tables sit on the class object, not on the prototype, because the block layout is
    // the same for every label.
    if (jsb->getProperty("LabelRenderer", &labelClass) && labelClass.isObject()) {
        setJsonProperty(labelClass.toObject(), "_cfgFields", blockFieldsJson(labelConfigFields));
        setJsonProperty(labelClass.toObject(), "_layoutFields", blockFieldsJson(labelLayoutFields));
    }
    jsb->decRef();
}

// ---- jsb.onError ----

// The installed handler with its one reference, and the object it is attached to (null: rooted).
se::Object* errorHandler = nullptr;
// Holds its own reference when set, so the owner can still be used for detachChild at release
// time.
se::Object* errorHandlerOwner = nullptr;

// Undoes exactly one of the two ways of keeping the handler alive, chosen by whether an owner was
// recorded. The reference is dropped last because detachChild and unroot still need the object.
// With no handler installed it does nothing, so it can be called repeatedly.
void releaseErrorHandler() {
    if (errorHandler == nullptr) {
        return;
    }
    if (errorHandlerOwner != nullptr) {
        errorHandlerOwner->detachChild(errorHandler);
        errorHandlerOwner->decRef();
        errorHandlerOwner = nullptr;
    } else {
        errorHandler->unroot();
    }
    errorHandler->decRef();
    errorHandler = nullptr;
}

bool js_se_setExceptionCallback(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 1 || !args[0].isObject() || !args[0].toObject()->isFunction()) {
        KR_REPORT_ERROR("expect 1 arguments of Function type, %d provided\n", static_cast<int>(args.size()));
        return false;
    }
    se::Object* handler = args[0].toObject();
    // Taken before the old handler is released: if a script installs the same function twice, the
    // release would otherwise drop the reference that this call goes on to use.
    handler->incRef();
    se::Object* owner = s.thisObject();
    releaseErrorHandler();
    errorHandler = handler;
    // The handler normally lives as long as the object onError was called on. Without a receiver,
    // or when attaching fails, it is rooted instead and the owner stays null, which tells
    // releaseErrorHandler to unroot it.
    if (owner != nullptr && owner->attachChild(handler)) {
        owner->incRef();
        errorHandlerOwner = owner;
    } else {
        handler->root();
    }
    // The lambda captures a plain pointer, valid only while errorHandler holds its reference. A
    // release that installs no successor must therefore clear this callback first, as the clean-up
    // hook does.
    se::ScriptEngine::getInstance()->setJSExceptionCallback([handler](const char* location, const char* message,
                                                                      const char* stack) {
        se::ValueArray callArgs(3);
        const char* texts[3] = {location, message, stack};
        for (int i = 0; i < 3; ++i) {
            // Setting a string from a null pointer is not possible, so a missing location, message
            // or stack reaches the script as null in its usual position.
            if (texts[i] != nullptr) {
                callArgs[i].setString(texts[i]);
            } else {
                callArgs[i].setNull();
            }
        }
        handler->call(callArgs, nullptr);
    });
    return true;
}
KR_BIND_FUNCTION(js_se_setExceptionCallback)

// The prototype of jsb.FileUtils, one reference added; null when the class is not there.
se::Object* fileUtilsPrototype() {
    se::Value cls, proto;
    // The order of the tests matters: the prototype is read only once the class is known to be an
    // object.
    if (jsbObject == nullptr || !jsbObject->getProperty("FileUtils", &cls) || !cls.isObject() ||
        !cls.toObject()->getProperty("prototype", &proto) || !proto.isObject()) {
        return nullptr;
    }
    se::Object* found = proto.toObject();
    // The local values give up their hold when the function returns, so the caller needs a
    // reference of its own and must drop it.
    found->incRef();
    return found;
}

}  // namespace

// Runs on every engine start, since the functions it defines live in that start's script context.
// Every lookup is guarded, and the result is true even when some classes were absent.
bool js_register_module_engine_manual(se::Object* global) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();

    // 1. PlistParser.getInstance and parse.
    se::Value plistParser;
    if (jsbObject != nullptr && jsbObject->getProperty("PlistParser", &plistParser) && plistParser.isObject()) {
        plistParser.toObject()->defineFunction("getInstance", js_PlistParser_getInstance_v8);
    }
    if (js_korrin_SAXParser_proto != nullptr) {
        js_korrin_SAXParser_proto->defineFunction("parse", js_PlistParser_parse_v8);
    }

    // 2. localStorage.
    registerLocalStorage(global);

    // 3. Device.getDeviceMotionValue.
    se::Value device;
    if (jsbObject != nullptr && jsbObject->getProperty("Device", &device) && device.isObject()) {
        device.toObject()->defineFunction("getDeviceMotionValue", JSB_getDeviceMotionValue_v8);
    }
    // Added even if the Device class was not found; the hook does nothing as long as no array was
    // created.
    engine->addBeforeCleanupHook(releaseMotionValueArray);

    // 4. Canvas accessors and functions.
    registerCanvasAdditions();

    // 5. FileUtils.listFilesRecursively, on the prototype of the generated class.
    if (se::Object* proto = fileUtilsPrototype()) {
        proto->defineFunction("listFilesRecursively", js_engine_FileUtils_listFilesRecursively_v8);
        proto->decRef();
    }

    // 6. LabelRenderer.init; 7. the layout of its two blocks.
    registerLabelRendererAdditions(global);

    // 8. jsb.onError; the handler goes with the context it belongs to.
    se::Object* jsb = nullptr;
    getOrCreatePlainObject("jsb", global, &jsb);
    jsb->defineFunction("onError", js_se_setExceptionCallback_v8);
    jsb->decRef();
    // The callback is cleared before the handler is released, so an exception reported during the
    // rest of the clean-up cannot call a handler that is already gone.
    engine->addBeforeCleanupHook([engine] {
        engine->setJSExceptionCallback(nullptr);
        releaseErrorHandler();
    });
    return true;
}
