#include "korrin/scripting/js-bindings/auto/jsb_korrin_auto.h"

#include "base/SAXParser.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "platform/Device.h"
#include "text/CanvasRenderingContext2D.h"

using korrin::CanvasGradient;
using korrin::CanvasRenderingContext2D;
using korrin::Device;
using korrin::SAXParser;

se::Object* js_korrin_CanvasGradient_proto = nullptr;
se::ScriptClass* js_korrin_CanvasGradient_class = nullptr;
se::Object* js_korrin_CanvasRenderingContext2D_proto = nullptr;
se::ScriptClass* js_korrin_CanvasRenderingContext2D_class = nullptr;
se::Object* js_korrin_Device_proto = nullptr;
se::ScriptClass* js_korrin_Device_class = nullptr;
se::Object* js_korrin_SAXParser_proto = nullptr;
se::ScriptClass* js_korrin_SAXParser_class = nullptr;

namespace {

// The shapes the rows below share.

// A constructor that reads none of its arguments: a new T on the script object, owned by it.
template <class T>
bool constructWithoutArguments(se::CallState& s, const se::BindingSite&) {
    T* native = new (std::nothrow) T();
    if (native == nullptr) {
        return false;
    }
    s.thisObject()->setPrivateData(native);
    se::CtorOwnedNativeMap::emplace(native);
    return true;
}

// fillText and strokeText: 3 arguments pass a maximum width of -1, 4 pass the fourth.
template <void (CanvasRenderingContext2D::*Draw)(const std::string&, float, float, float)>
bool textWithOptionalWidth(se::CallState& s, const se::BindingSite& site) {
    auto* canvas = se::binding::nativeThisOf<CanvasRenderingContext2D>(s, site);
    if (canvas == nullptr) {
        return false;
    }
    const se::ValueArray& args = s.args();
    if (args.size() != 3 && args.size() != 4) {
        se::binding::reportArgumentCount(site.file, site.line, args.size(), 4);
        return false;
    }
    std::string text;
    float x = 0, y = 0, maxWidth = -1.0f;
    bool ok = se::Converter<std::string>::fromValue(args[0], &text);
    ok = se::Converter<float>::fromValue(args[1], &x) && ok;
    ok = se::Converter<float>::fromValue(args[2], &y) && ok;
    if (args.size() == 4) {
        ok = se::Converter<float>::fromValue(args[3], &maxWidth) && ok;
    }
    if (!ok) {
        se::binding::reportPrecondition(site.file, site.line, site.name, se::binding::kErrorProcessingArguments);
        return false;
    }
    (canvas->*Draw)(text, x, y, maxWidth);
    return true;
}

// An object {width, height}, {x, y, z, w}: the record converters of sizes and vectors.
void setNumberMembers(se::Value* out, std::initializer_list<std::pair<const char*, float>> members) {
    se::RootedObjectHolder object(se::Object::createPlainObject());
    for (const auto& [name, value] : members) {
        object->setProperty(name, se::Value(value));
    }
    out->setObject(object.get());
}

// The common end of a class registration: install, record the class for its native type, keep
// the two handles.
template <class T>
void installClass(se::ScriptClass* cls, se::Object** proto, se::ScriptClass** handle) {
    cls->install();
    ClassTypeRegistry::registerClass<T>(cls);
    se::binding::registerNativeClass<T>(cls);
    *proto = cls->getProto();
    *handle = cls;
    se::ScriptEngine::getInstance()->discardException();
}

}  // namespace

#define KR_DETAIL_SHAPED(body, shape) KR_DETAIL_GENERATED_BODY(body, shape) KR_DETAIL_FUNCTION_WRAPPER(body)
#define KR_DETAIL_SHAPED_CTOR(body, shape, cls, finalizeBody) \
    KR_DETAIL_GENERATED_BODY(body, shape) KR_DETAIL_CTOR_WRAPPER(body, cls, finalizeBody)

// ---- CanvasGradient ----

KR_FINALIZER(js_korrin_CanvasGradient_finalize, CanvasGradient)
KR_DETAIL_SHAPED_CTOR(js_engine_CanvasGradient_constructor, constructWithoutArguments<CanvasGradient>,
                      js_korrin_CanvasGradient_class, js_korrin_CanvasGradient_finalize)
KR_METHOD(js_engine_CanvasGradient_addColorStop, &CanvasGradient::addColorStop)

bool js_register_engine_CanvasGradient(se::Object* ns) {
    auto* cls = se::ScriptClass::create("CanvasGradient", ns, nullptr, js_engine_CanvasGradient_constructor_v8);
    cls->defineFunction("addColorStop", js_engine_CanvasGradient_addColorStop_v8);
    cls->defineFinalizeFunction(js_korrin_CanvasGradient_finalize_v8);
    installClass<CanvasGradient>(cls, &js_korrin_CanvasGradient_proto, &js_korrin_CanvasGradient_class);
    return true;
}

// ---- CanvasRenderingContext2D ----

// Width and height are both converted (a missing one fails as undefined); the count is not checked.
bool js_engine_CanvasRenderingContext2D_constructor(se::CallState& s) {
    const se::ValueArray& args = s.args();
    float width = 0, height = 0;
    bool ok = se::Converter<float>::fromValue(args.size() > 0 ? args[0] : se::Value::Undefined, &width);
    ok = se::Converter<float>::fromValue(args.size() > 1 ? args[1] : se::Value::Undefined, &height) && ok;
    KR_CHECK_ARGUMENTS(ok);
    auto* canvas = new (std::nothrow) CanvasRenderingContext2D(width, height);
    if (canvas == nullptr) {
        return false;
    }
    s.thisObject()->setPrivateData(canvas);
    se::CtorOwnedNativeMap::emplace(canvas);
    return true;
}
KR_FINALIZER(js_korrin_CanvasRenderingContext2D_finalize, CanvasRenderingContext2D)
KR_BIND_CTOR(js_engine_CanvasRenderingContext2D_constructor, js_korrin_CanvasRenderingContext2D_class,
             js_korrin_CanvasRenderingContext2D_finalize)

bool js_engine_CanvasRenderingContext2D_measureText(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    std::string text;
    se::Converter<std::string>::fromValue(s.args()[0], &text);
    const korrin::Size size = static_cast<CanvasRenderingContext2D*>(s.nativeThis())->measureText(text);
    setNumberMembers(&s.returnValue(), {{"width", size.width}, {"height", size.height}});
    return true;
}
KR_BIND_FUNCTION(js_engine_CanvasRenderingContext2D_measureText)

// The pixels come as a typed array; nothing else converts.
bool js_engine_CanvasRenderingContext2D__fillImageData(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 5) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 5);
        return false;
    }
    korrin::Data data;
    uint8_t* bytes = nullptr;
    size_t length = 0;
    bool ok = args[0].isObject() && args[0].toObject()->isTypedArray() &&
              args[0].toObject()->getTypedArrayData(&bytes, &length) && length <= size_t(INT32_MAX);
    if (!ok) {
        se::binding::reportConversion(__FILE__, __LINE__, se::binding::Conversion::Object);
    } else {
        data.copy(bytes, static_cast<int32_t>(length));
    }
    float numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        ok = se::Converter<float>::fromValue(args[i + 1], &numbers[i]) && ok;
    }
    KR_CHECK_ARGUMENTS(ok);
    static_cast<CanvasRenderingContext2D*>(s.nativeThis())->_fillImageData(data, numbers[0], numbers[1], numbers[2],
                                                                           numbers[3]);
    return true;
}
KR_BIND_FUNCTION(js_engine_CanvasRenderingContext2D__fillImageData)

KR_METHOD(js_engine_CanvasRenderingContext2D_restore, &CanvasRenderingContext2D::restore)
KR_METHOD(js_engine_CanvasRenderingContext2D_moveTo, &CanvasRenderingContext2D::moveTo)
KR_METHOD(js_engine_CanvasRenderingContext2D_lineTo, &CanvasRenderingContext2D::lineTo)
KR_METHOD(js_engine_CanvasRenderingContext2D_setPremultiply, &CanvasRenderingContext2D::setPremultiply)
KR_METHOD(js_engine_CanvasRenderingContext2D_setTransform, &CanvasRenderingContext2D::setTransform)
KR_METHOD(js_engine_CanvasRenderingContext2D_stroke, &CanvasRenderingContext2D::stroke)
KR_METHOD(js_engine_CanvasRenderingContext2D_fill, &CanvasRenderingContext2D::fill)
KR_METHOD(js_engine_CanvasRenderingContext2D_scale, &CanvasRenderingContext2D::scale)
KR_METHOD(js_engine_CanvasRenderingContext2D_clearRect, &CanvasRenderingContext2D::clearRect)
KR_METHOD(js_engine_CanvasRenderingContext2D_transform, &CanvasRenderingContext2D::transform)
KR_DETAIL_SHAPED(js_engine_CanvasRenderingContext2D_fillText, textWithOptionalWidth<&CanvasRenderingContext2D::fillText>)
KR_DETAIL_SHAPED(js_engine_CanvasRenderingContext2D_strokeText,
                 textWithOptionalWidth<&CanvasRenderingContext2D::strokeText>)
KR_METHOD(js_engine_CanvasRenderingContext2D_save, &CanvasRenderingContext2D::save)
KR_METHOD(js_engine_CanvasRenderingContext2D_fillRect, &CanvasRenderingContext2D::fillRect)
KR_METHOD(js_engine_CanvasRenderingContext2D_rotate, &CanvasRenderingContext2D::rotate)
KR_METHOD(js_engine_CanvasRenderingContext2D_beginPath, &CanvasRenderingContext2D::beginPath)
KR_METHOD(js_engine_CanvasRenderingContext2D_rect, &CanvasRenderingContext2D::rect)
KR_METHOD(js_engine_CanvasRenderingContext2D_translate, &CanvasRenderingContext2D::translate)
KR_METHOD(js_engine_CanvasRenderingContext2D_createLinearGradient, &CanvasRenderingContext2D::createLinearGradient)
KR_METHOD(js_engine_CanvasRenderingContext2D_closePath, &CanvasRenderingContext2D::closePath)

bool js_register_engine_CanvasRenderingContext2D(se::Object* ns) {
    auto* cls = se::ScriptClass::create("CanvasRenderingContext2D", ns, nullptr,
                                        js_engine_CanvasRenderingContext2D_constructor_v8);
    cls->defineFunction("restore", js_engine_CanvasRenderingContext2D_restore_v8);
    cls->defineFunction("moveTo", js_engine_CanvasRenderingContext2D_moveTo_v8);
    cls->defineFunction("lineTo", js_engine_CanvasRenderingContext2D_lineTo_v8);
    cls->defineFunction("setPremultiply", js_engine_CanvasRenderingContext2D_setPremultiply_v8);
    cls->defineFunction("setTransform", js_engine_CanvasRenderingContext2D_setTransform_v8);
    cls->defineFunction("stroke", js_engine_CanvasRenderingContext2D_stroke_v8);
    cls->defineFunction("measureText", js_engine_CanvasRenderingContext2D_measureText_v8);
    cls->defineFunction("fill", js_engine_CanvasRenderingContext2D_fill_v8);
    cls->defineFunction("_fillImageData", js_engine_CanvasRenderingContext2D__fillImageData_v8);
    cls->defineFunction("scale", js_engine_CanvasRenderingContext2D_scale_v8);
    cls->defineFunction("clearRect", js_engine_CanvasRenderingContext2D_clearRect_v8);
    cls->defineFunction("transform", js_engine_CanvasRenderingContext2D_transform_v8);
    cls->defineFunction("fillText", js_engine_CanvasRenderingContext2D_fillText_v8);
    cls->defineFunction("strokeText", js_engine_CanvasRenderingContext2D_strokeText_v8);
    cls->defineFunction("save", js_engine_CanvasRenderingContext2D_save_v8);
    cls->defineFunction("fillRect", js_engine_CanvasRenderingContext2D_fillRect_v8);
    cls->defineFunction("rotate", js_engine_CanvasRenderingContext2D_rotate_v8);
    cls->defineFunction("beginPath", js_engine_CanvasRenderingContext2D_beginPath_v8);
    cls->defineFunction("rect", js_engine_CanvasRenderingContext2D_rect_v8);
    cls->defineFunction("translate", js_engine_CanvasRenderingContext2D_translate_v8);
    cls->defineFunction("createLinearGradient", js_engine_CanvasRenderingContext2D_createLinearGradient_v8);
    cls->defineFunction("closePath", js_engine_CanvasRenderingContext2D_closePath_v8);
    cls->defineFinalizeFunction(js_korrin_CanvasRenderingContext2D_finalize_v8);
    installClass<CanvasRenderingContext2D>(cls, &js_korrin_CanvasRenderingContext2D_proto, &js_korrin_CanvasRenderingContext2D_class);
    return true;
}

// ---- Device (static functions only) ----

KR_STATIC(js_engine_Device_getDevicePixelRatio, &Device::getDevicePixelRatio)
KR_STATIC(js_engine_Device_setAccelerometerEnabled, &Device::setAccelerometerEnabled)
KR_STATIC(js_engine_Device_setAccelerometerInterval, &Device::setAccelerometerInterval)
KR_STATIC(js_engine_Device_vibrate, &Device::vibrate)
KR_STATIC(js_engine_Device_setKeepScreenOn, &Device::setKeepScreenOn)
KR_STATIC(js_engine_Device_getNetworkType, &Device::getNetworkType)
KR_STATIC(js_engine_Device_getBatteryLevel, &Device::getBatteryLevel)
KR_STATIC(js_engine_Device_getDeviceRotation, &Device::getDeviceRotation)
KR_STATIC(js_engine_Device_getDPI, &Device::getDPI)
KR_STATIC(js_engine_Device_getDeviceModel, &Device::getDeviceModel)

bool js_engine_Device_getSafeAreaEdge(se::CallState& s) {
    if (!s.args().empty()) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 0);
        return false;
    }
    const korrin::Vec4 edge = Device::getSafeAreaEdge();
    setNumberMembers(&s.returnValue(), {{"x", edge.x}, {"y", edge.y}, {"z", edge.z}, {"w", edge.w}});
    return true;
}
KR_BIND_FUNCTION(js_engine_Device_getSafeAreaEdge)

bool js_register_engine_Device(se::Object* ns) {
    auto* cls = se::ScriptClass::create("Device", ns, nullptr, nullptr);
    cls->defineStaticFunction("getDevicePixelRatio", js_engine_Device_getDevicePixelRatio_v8);
    cls->defineStaticFunction("setAccelerometerEnabled", js_engine_Device_setAccelerometerEnabled_v8);
    cls->defineStaticFunction("setAccelerometerInterval", js_engine_Device_setAccelerometerInterval_v8);
    cls->defineStaticFunction("vibrate", js_engine_Device_vibrate_v8);
    cls->defineStaticFunction("setKeepScreenOn", js_engine_Device_setKeepScreenOn_v8);
    cls->defineStaticFunction("getNetworkType", js_engine_Device_getNetworkType_v8);
    cls->defineStaticFunction("getBatteryLevel", js_engine_Device_getBatteryLevel_v8);
    cls->defineStaticFunction("getDeviceRotation", js_engine_Device_getDeviceRotation_v8);
    cls->defineStaticFunction("getDPI", js_engine_Device_getDPI_v8);
    cls->defineStaticFunction("getSafeAreaEdge", js_engine_Device_getSafeAreaEdge_v8);
    cls->defineStaticFunction("getDeviceModel", js_engine_Device_getDeviceModel_v8);
    installClass<Device>(cls, &js_korrin_Device_proto, &js_korrin_Device_class);
    return true;
}

// ---- PlistParser (SAXParser; its objects come from PlistParser.getInstance) ----

bool js_engine_SAXParser_init(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    std::string encoding;
    se::Converter<std::string>::fromValue(s.args()[0], &encoding);
    s.returnValue().setBoolean(static_cast<SAXParser*>(s.nativeThis())->init(encoding.c_str()));
    return true;
}
KR_BIND_FUNCTION(js_engine_SAXParser_init)

bool js_register_engine_SAXParser(se::Object* ns) {
    auto* cls = se::ScriptClass::create("PlistParser", ns, nullptr, nullptr);
    cls->defineFunction("init", js_engine_SAXParser_init_v8);
    installClass<SAXParser>(cls, &js_korrin_SAXParser_proto, &js_korrin_SAXParser_class);
    return true;
}

// ---- The module ----

bool js_register_module_engine_auto(se::Object* global) {
    se::Object* ns = nullptr;
    getOrCreatePlainObject("jsb", global, &ns);
    js_register_engine_CanvasGradient(ns);
    // LabelRenderer registers here once the text renderer exists.
    js_register_engine_CanvasRenderingContext2D(ns);
    js_register_engine_Device(ns);
    js_register_engine_SAXParser(ns);
    // FileUtils registers here, from its own unit.
    ns->decRef();
    return true;
}
