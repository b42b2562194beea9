#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"

#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTable.h"

#include <cstdarg>
#include <memory>
#include <vector>

#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "platform/Log.h"

namespace se {
namespace binding {

const char* const kInvalidNativeObject = "Invalid Native Object";
const char* const kErrorProcessingArguments = "Error processing arguments";
const char* const kErrorProcessingNewValue = "Error processing new value";

namespace {

void reportFunctionLine(const char* file, int line, const char* function)
{
    logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", line, file, line, function);
}

} // namespace

void reportPrecondition(const char* file, int line, const char* function, const char* reason)
{
    reportFunctionLine(file, line, function);
    logError("E/jswrapper (%d): %s : %s", line, function, reason);
}

void reportWithLocation(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = 0;
    const std::unique_ptr<char[]> text = korrin::formatLogText(format, args, 0, &length);
    va_end(args);
    logError("E/jswrapper (%d): [ERROR] (%s, %d): %s", line, file, line, text ? text.get() : "");
}

void reportArgumentCount(const char* file, int line, size_t given, size_t expected)
{
    reportWithLocation(file, line, "wrong number of arguments: %d, was expecting %d\n", static_cast<int>(given),
                       static_cast<int>(expected));
}

void reportNoOverloadMatched(const char* file, int line, size_t given)
{
    reportWithLocation(file, line, "wrong number of arguments: %d\n", static_cast<int>(given));
}

void reportWrapperFailure(const BindingSite& site)
{
    logError("E/jswrapper (%d): [ERROR] Failed to invoke %s, location: %s:%d\n", site.line, site.name, site.file,
             site.line);
}

// ---- Reports of the class tables' callbacks ----

void failPrecondition(const MemberData* d, const std::string& name, const char* reason)
{
    reportPrecondition(d->file, d->line, name.c_str(), reason);
}

void failArgumentCount(const MemberData* d, size_t given, size_t expected)
{
    reportArgumentCount(d->file, d->line, given, expected);
    failWrapper(d, d->name);
}

void failNoOverload(const MemberData* d, size_t given)
{
    reportNoOverloadMatched(d->file, d->line, given);
    failWrapper(d, d->name);
}

void failWrapper(const MemberData* d, const std::string& name)
{
    reportWrapperFailure(BindingSite{name.c_str(), d->file, d->line});
}

MemberData* newRowData(const RowTarget& target, const RowSite& site, bool hasReceiver, const char* kind,
                       bool handWritten)
{
    MemberData* d = ScriptClass::newMemberData();
    d->cls = hasReceiver ? target.cls : nullptr;
    d->file = site.file;
    d->line = site.line;
    // A hand-written body keeps its own name; generated ones are named after module, class and
    // member.
    std::string native = site.nativeText;
    if (!native.empty() && native[0] == '&') {
        native.erase(0, 1);
    }
    std::string prefix = std::string("js_") + target.module + "_";
    if (target.className != nullptr) {
        prefix += std::string(target.className) + "_";
    }
    const std::string member = site.reportName != nullptr ? site.reportName : site.name;
    if (kind != nullptr) {
        d->name = prefix + kind + "_" + member;
        d->setterName = prefix + "set_" + member;
    } else {
        d->name = handWritten ? native : prefix + member;
    }
    return d;
}

void runScriptCtor(const v8::FunctionCallbackInfo<v8::Value>& info, Object* thisObject)
{
    Value ctor;
    if (thisObject->getProperty("_ctor", &ctor) && ctor.isObject() && ctor.toObject()->isFunction()) {
        ValueArray args;
        valuesFromJSArgs(info, &args);
        ctor.toObject()->call(args, thisObject);
    }
}

namespace {

struct ConversionText {
    const char* converter;
    const char* message;
};

// Indexed by Conversion.
const ConversionText conversionTexts[] = {
    {"seval_to_integer", "Convert parameter to integer failed!"},
    {"seval_to_number", "Convert parameter to number failed!"},
    {"seval_to_native_ptr", "Convert parameter to native object failed!"},
    {"seval_to_object", "Convert parameter to object failed!"},
};

} // namespace

int QuietConversions::depth = 0;

void reportConversion(const char* file, int line, Conversion conversion)
{
    if (QuietConversions::active()) {
        return;
    }
    const ConversionText& text = conversionTexts[static_cast<size_t>(conversion)];
    reportFunctionLine(file, line, text.converter);
    logError("E/jswrapper (%d): %s\n", line, text.message);
}

namespace {

// Argument lists of the calls in progress, kept for reuse: after the first calls of each nesting
// depth, converting a call's arguments allocates no list.
class PooledArguments {
public:
    PooledArguments()
    {
        if (depth == pool.size()) {
            pool.push_back(std::make_unique<ValueArray>());
            pool.back()->reserve(10);
        }
        _values = pool[depth++].get();
    }
    ~PooledArguments()
    {
        _values->clear();
        --depth;
    }
    PooledArguments(const PooledArguments&) = delete;
    PooledArguments& operator=(const PooledArguments&) = delete;
    ValueArray* values() const { return _values; }

private:
    static inline std::vector<std::unique_ptr<ValueArray>> pool;
    static inline size_t depth = 0;
    ValueArray* _values;
};

} // namespace

// A member of a class (callback data set by the class) gets the receiver's native pointer only when
// the native object is of that class or of one registered below it; any other receiver reads as
// one without a native object, so the body refuses it the way it refuses a missing one and the
// native side never sees another class's memory.
void invokeFunction(const v8::FunctionCallbackInfo<v8::Value>& info, BindingBody body, const BindingSite& site)
{
    v8::HandleScope scope(info.GetIsolate());
    PooledArguments args;
    valuesFromJSArgs(info, args.values());
    CallState state(info.This(), receiverClassFromData(info.Data()), args.values());
    if (!body(state)) {
        reportWrapperFailure(site);
    }
    setReturnValue(state.returnValue(), info);
}

void invokeConstructor(const v8::FunctionCallbackInfo<v8::Value>& info, BindingBody body, const BindingSite& site,
                       ScriptClass* cls, FinalizeFunction finalizer)
{
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    if (!info.IsConstructCall()) {
        // Called without `new`, the receiver is not a fresh instance; attaching a native object to
        // it would hand one instance's memory to any object.
        reportWrapperFailure(site);
        return;
    }
    ValueArray args;
    valuesFromJSArgs(info, &args);
    Object* thisObject = Object::createFromJSObject(cls, info.This());
    thisObject->setFinalizeCallback(finalizer);
    {
        CallState state(thisObject, args);
        if (!body(state)) {
            reportWrapperFailure(site);
        }
    }
    Value ctor;
    if (thisObject->getProperty("_ctor", &ctor) && ctor.isObject() && ctor.toObject()->isFunction()) {
        ctor.toObject()->call(args, thisObject);
    }
    // With private data the creation reference belongs to the native-pointer map entry (dropped at
    // finalization); without it nothing would ever drop it.
    if (thisObject->getPrivateData() == nullptr) {
        thisObject->decRef();
    }
}

void invokeFinalizer(void* nativeThis, BindingBody body, const BindingSite& site)
{
    if (nativeThis == nullptr) {
        return;
    }
    ScriptEngine* engine = ScriptEngine::getInstance();
    engine->setGarbageCollecting(true);
    {
        CallState state(nativeThis);
        if (!body(state)) {
            reportWrapperFailure(site);
        }
    }
    engine->setGarbageCollecting(false);
}

void invokeGetter(const v8::PropertyCallbackInfo<v8::Value>& info, BindingBody body, const BindingSite& site)
{
    v8::HandleScope scope(info.GetIsolate());
    CallState state(info.This(), receiverClassFromData(info.Data()), nullptr);
    if (!body(state)) {
        reportWrapperFailure(site);
    }
    setReturnValue(state.returnValue(), info);
}

void invokeSetter(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info, BindingBody body,
                  const BindingSite& site)
{
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    PooledArguments args;
    args.values()->emplace_back();
    valueFromJS(isolate, value, &args.values()->back());
    CallState state(info.This(), receiverClassFromData(info.Data()), args.values());
    if (!body(state)) {
        reportWrapperFailure(site);
    }
}

bool nativePointerFromValue(const Value& v, const ScriptClass* cls, void** out)
{
    *out = nullptr;
    if (v.isUndefinedOrNull()) {
        return true;
    }
    if (!v.isObject()) {
        reportConversion(__FILE__, __LINE__, Conversion::NativePointer);
        return false;
    }
    // The native object must be of `cls` or of a class registered below it, the check receivers
    // get: any other object's memory would be handed over as this type. No script object carries
    // a type without a class.
    Object* obj = v.toObject();
    if (cls != nullptr) {
        v8::HandleScope scope(Object::getIsolate());
        *out = getJSPrivateDataOfClass(Object::getIsolate(), obj->getJSObject(), cls);
    }
    if (*out != nullptr) {
        return true;
    }
    if (obj->getPrivateData() != nullptr) {
        reportConversion(__FILE__, __LINE__, Conversion::NativePointer);
    }
    return false;
}

bool nativePointerToValue(void* v, ScriptClass* cls, Value* out, bool* newOwner, bool rootedForGood)
{
    *newOwner = false;
    if (v == nullptr) {
        out->setNull();
        return true;
    }
    Object::RetiredWrapper retired;
    if (Object* cached = Object::getLiveByNativePtr(v, &retired)) {
        out->setObject(cached);
        cached->decRef();
        return true;
    }
    if (retired.retired && retired.cls != nullptr) {
        // The pointer is that class's private data; the new object stands in for it.
        cls = retired.cls;
    }
    if (cls == nullptr) {
        // No script class: the scripts see undefined, and the call goes on.
        out->setUndefined();
        return true;
    }
    Object* obj = Object::createObjectWithClass(cls);
    if (obj == nullptr) {
        out->setUndefined();
        return false;
    }
    if (retired.finalizeCallback != nullptr) {
        obj->setFinalizeCallback(retired.finalizeCallback);
    }
    // The creation reference stays with the native-pointer map entry made by setPrivateData.
    if (rootedForGood) {
        obj->root();
        out->setObject(obj, false);
    } else {
        out->setObject(obj, true);
    }
    obj->setPrivateData(v);
    *newOwner = !retired.retired;
    return true;
}

} // namespace binding

bool Converter<bool>::fromValue(const Value& v, bool* out)
{
    switch (v.getType()) {
    case Value::Type::Number:
        *out = v.toInt32() != 0;
        break;
    case Value::Type::Boolean:
        *out = v.toBoolean();
        break;
    case Value::Type::String:
        *out = !v.toString().empty();
        break;
    case Value::Type::Object:
        *out = true;
        break;
    default:
        *out = false;
        break;
    }
    return true;
}

bool Converter<Object*>::fromValue(const Value& v, Object** out)
{
    if (v.isObject()) {
        *out = v.toObject();
        return true;
    }
    *out = nullptr;
    if (v.isUndefinedOrNull()) {
        return true;
    }
    binding::reportConversion(__FILE__, __LINE__, binding::Conversion::Object);
    return false;
}

} // namespace se
