/*
 * Keeps the kind byte and the payload of a value in step, and turns values into V8 handles and
 * back. Setters change the kind through reset, which frees what the old kind owned and leaves an
 * empty payload for the setter to fill. When the kind stays the same reset does nothing, so
 * setObject and the move assignment release a previous object themselves. Script arguments come in
 * through valuesFromJSArgs and valueFromJS; results leave through setReturnValue or, as handles,
 * through valueToJS.
 */
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"

namespace se {

const Value Value::Undefined(Value::Type::Undefined);
const Value Value::Null(Value::Type::Null);
const ValueArray EmptyValueArray;

// The other constructors delegate to this one because their setters call reset, which reads the
// kind and may free the payload; both must be defined by then.
Value::Value() : _type(Type::Undefined), _autoRootUnroot(false) { _u._bits = 0; }

Value::Value(Type type) : Value() { reset(type); }
Value::Value(const Value& other) : Value() { *this = other; }
Value::Value(Value&& other) noexcept : Value() { *this = std::move(other); }
Value::Value(bool v) : Value() { setBoolean(v); }
Value::Value(int8_t v) : Value() { setInt8(v); }
Value::Value(uint8_t v) : Value() { setUint8(v); }
Value::Value(int16_t v) : Value() { setInt16(v); }
Value::Value(uint16_t v) : Value() { setUint16(v); }
Value::Value(int32_t v) : Value() { setInt32(v); }
Value::Value(uint32_t v) : Value() { setUint32(v); }
// A 64-bit long beyond 2^53 can lose its last digits as a double: 9007199254740993 is stored as
// 9007199254740992.
Value::Value(long v) : Value() { setNumber(static_cast<double>(v)); }
Value::Value(unsigned long v) : Value() { setNumber(static_cast<double>(v)); }
Value::Value(float v) : Value() { setFloat(v); }
Value::Value(double v) : Value() { setNumber(v); }
Value::Value(const char* v) : Value() { setString(v); }
Value::Value(const std::string& v) : Value() { setString(v); }
Value::Value(Object* o, bool autoRootUnroot) : Value() { setObject(o, autoRootUnroot); }
Value::Value(const RootedObjectHolder& o, bool autoRootUnroot) : Value() { setObject(o, autoRootUnroot); }

Value::~Value() { reset(Type::Undefined); }

// Gives up the root and the reference but leaves the kind at Object with a null pointer, so the
// caller must store a new object or change the kind next.
void Value::releaseObject()
{
    if (_u._object != nullptr) {
        // The root goes before the reference, since decRef may destroy the object that unroot
        // needs.
        if (_autoRootUnroot) {
            _u._object->unroot();
        }
        _u._object->decRef();
        _u._object = nullptr;
    }
    _autoRootUnroot = false;
}

void Value::reset(Type type)
{
    // An unchanged kind keeps its payload: a string keeps its text and an object stays held.
    // Callers have to overwrite it themselves.
    if (_type == type) {
        return;
    }
    if (_type == Type::String) {
        delete _u._string;
    } else if (_type == Type::Object) {
        releaseObject();
    }
    _autoRootUnroot = false;
    // For Type::Object this null pointer is the whole result; the value holds no object until one
    // is set.
    _u._bits = 0;
    if (type == Type::String) {
        _u._string = new std::string();
    }
    _type = type;
}

Value& Value::operator=(const Value& other)
{
    if (this == &other) {
        return *this;
    }
    // After this a String target has a string of its own to assign into, either new or the one it
    // already had.
    reset(other._type);
    if (_type == Type::String) {
        *_u._string = *other._u._string;
    } else if (_type == Type::Object) {
        // Takes a reference of its own, and a root if the source has one. A source of kind Object
        // with a null pointer makes this value Null.
        setObject(other._u._object, other._autoRootUnroot);
    } else {
        _u._bits = other._u._bits; // zero, the double, or the flag byte with zeros after it
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    reset(other._type);
    if (_type == Type::String) {
        *_u._string = std::move(*other._u._string);
    } else if (_type == Type::Object) {
        // If this value was already an Object, reset did nothing, and the old object's reference
        // and root would leak without this call.
        releaseObject();
        // The reference and root pass over without being counted again.
        _u._object = other._u._object;
        _autoRootUnroot = other._autoRootUnroot;
        // The source must forget the object before its reset below, or that reset would drop the
        // reference and root that now belong to this value.
        other._u._object = nullptr;
        other._autoRootUnroot = false;
    } else {
        _u._bits = other._u._bits;
    }
    other.reset(Type::Undefined);
    return *this;
}

void Value::setUndefined() { reset(Type::Undefined); }
void Value::setNull() { reset(Type::Null); }

void Value::setBoolean(bool v)
{
    reset(Type::Boolean);
    // Storing the bool writes only its own byte. The rest stay zero, so the assignments can copy
    // the payload through _bits.
    _u._bits = 0;
    _u._boolean = v;
}

void Value::setNumber(double v)
{
    reset(Type::Number);
    _u._number = v;
}

void Value::setInt8(int8_t v) { setNumber(v); }
void Value::setUint8(uint8_t v) { setNumber(v); }
void Value::setInt16(int16_t v) { setNumber(v); }
void Value::setUint16(uint16_t v) { setNumber(v); }
void Value::setInt32(int32_t v) { setNumber(v); }
void Value::setUint32(uint32_t v) { setNumber(v); }
void Value::setLong(int32_t v) { setNumber(v); }
void Value::setUlong(uint32_t v) { setNumber(v); }
void Value::setFloat(float v) { setNumber(static_cast<double>(v)); }

void Value::setString(const char* v)
{
    // A null pointer gives the kind Null, not an empty string.
    if (v == nullptr) {
        setNull();
        return;
    }
    reset(Type::String);
    *_u._string = v;
}

void Value::setString(const std::string& v)
{
    reset(Type::String);
    *_u._string = v;
}

// Holds o with one reference and, on request, one root; null turns the value into Null. The order
// of steps lets the old and new object depend on each other.
void Value::setObject(Object* o, bool autoRootUnroot)
{
    if (o == nullptr) {
        reset(Type::Null);
        return;
    }
    if (_type != Type::Object) {
        reset(Type::Object);
    }
    // Setting the object already held leaves its reference count alone and only adds or drops the
    // root to match the new flag.
    if (_u._object == o) {
        if (autoRootUnroot && !_autoRootUnroot) {
            o->root();
        } else if (!autoRootUnroot && _autoRootUnroot) {
            o->unroot();
        }
        _autoRootUnroot = autoRootUnroot;
        return;
    }
    // The new object is secured before the old one is released, because the old one may be the
    // last thing keeping the new one alive.
    o->incRef();
    if (autoRootUnroot) {
        o->root();
    }
    releaseObject();
    _u._object = o;
    _autoRootUnroot = autoRootUnroot;
}

void Value::setObject(const RootedObjectHolder& o, bool autoRootUnroot) { setObject(o.get(), autoRootUnroot); }

double Value::toNumber() const
{
    // A boolean fills only one byte of the payload, so reading it as a double would give a
    // meaningless tiny number. Undefined and Null have an all-zero payload and read as 0.
    if (_type == Type::Boolean) {
        return _u._boolean ? 1.0 : 0.0;
    }
    return _u._number;
}

// Truncation toward zero to 32 bits. Out-of-range numbers and NaN are clamped into range so the
// conversion is always defined (the scripts see no other result for in-range numbers).
int32_t Value::toInt32() const
{
    const double d = toNumber();
    // Written as a negated comparison so that NaN enters this branch too. The bound is one below
    // INT32_MIN because -2147483648.5 still truncates to a valid -2147483648.
    if (!(d > -2147483649.0)) {
        return std::isnan(d) ? 0 : INT32_MIN;
    }
    if (d >= 2147483648.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(d);
}

uint32_t Value::toUint32() const
{
    const double d = toNumber();
    if (std::isnan(d)) {
        return 0;
    }
    // Finite numbers outside the range wrap modulo 2^32, unlike the clamping in toInt32.
    // 4294967297 gives 1; -4294967297 leaves -1 after fmod, which becomes 4294967295.
    if (d <= -2147483649.0 || d >= 4294967296.0) {
        return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(std::trunc(d), 4294967296.0)));
    }
    // Negative numbers keep their 32-bit two's complement pattern.
    return static_cast<uint32_t>(static_cast<int64_t>(d));
}

std::string Value::toStringAnyType() const
{
    switch (_type) {
    case Type::Undefined:
        return "undefined";
    case Type::Null:
        return "null";
    case Type::Number: {
        char buffer[50];
        // 17 significant digits are enough to read the same double back, but the text differs from
        // what a script prints: 0.1 becomes 0.10000000000000001.
        std::snprintf(buffer, sizeof(buffer), "%.17g", _u._number);
        return buffer;
    }
    case Type::Boolean:
        return _u._boolean ? "true" : "false";
    case Type::String:
        return *_u._string;
    case Type::Object:
        return _u._object->toString();
    }
    return std::string();
}

// Converts by testing the kinds one after another. A symbol or BigInt matches none of them and
// leaves *out as it was, so callers should pass a fresh value.
void valueFromJS(v8::Isolate* isolate, v8::Local<v8::Value> jsval, Value* out)
{
    // Only objects make handles here (strings convert inside Utf8Value's own scope).
    if (jsval->IsUndefined()) {
        out->setUndefined();
        return;
    }
    if (jsval->IsNull()) {
        out->setNull();
        return;
    }
    if (jsval->IsNumber()) {
        out->setNumber(jsval.As<v8::Number>()->Value());
        return;
    }
    if (jsval->IsString()) {
        v8::String::Utf8Value utf8(isolate, jsval);
        // Utf8Value holds null when the conversion failed; the result is then an empty string.
        if (*utf8 == nullptr) {
            out->setString(std::string());
        } else {
            // The explicit length keeps text that follows an embedded NUL.
            out->setString(std::string(*utf8, static_cast<size_t>(utf8.length())));
        }
        return;
    }
    if (jsval->IsBoolean()) {
        out->setBoolean(jsval->BooleanValue(isolate));
        return;
    }
    if (jsval->IsObject()) {
        // Frees the handles made for this object on return, so a long argument list does not pile
        // them up. The result keeps the wrapper, not a local handle.
        v8::HandleScope handleScope(isolate);
        v8::Local<v8::Object> jsobj = jsval.As<v8::Object>();
        Object* wrapper = nullptr;
        void* nativePtr = getJSPrivateData(isolate, jsobj);
        if (nativePtr != nullptr) {
            // An object with native data reuses its registered wrapper, so repeated conversions
            // share one. Other objects, and native ones with no wrapper registered, get a new
            // wrapper below.
            wrapper = Object::getByNativePtr(nativePtr);
        }
        if (wrapper == nullptr) {
            wrapper = Object::createFromJSObject(nullptr, jsobj);
        }
        out->setObject(wrapper, true);
        // Lookup and creation both hand over a counted reference. The value has just taken its
        // own, along with a root, so this one is returned.
        wrapper->decRef();
    }
}

void valuesFromJSArgs(const v8::FunctionCallbackInfo<v8::Value>& info, ValueArray* out)
{
    v8::Isolate* isolate = info.GetIsolate();
    const int count = info.Length();
    // Arguments are appended after what the array already holds, and reserving first avoids moving
    // the values while they are added.
    out->reserve(out->size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Starts as Undefined, which is also what an argument of a kind valueFromJS does not
        // convert remains.
        out->emplace_back();
        valueFromJS(isolate, info[i], &out->back());
    }
}

namespace {

// A V8 string of all the bytes, embedded NULs included, so that a string goes back to the script
// as it came (a stored text, a compressed save); empty when V8 cannot make it. The length is
// checked here: V8 aborts on an over-long text instead of failing.
v8::MaybeLocal<v8::String> makeString(v8::Isolate* isolate, const std::string& text)
{
    const size_t length = text.size();
    // The limit counts UTF-16 units. UTF-8 needs at least one byte for each, so text that passes
    // in bytes also fits in units, and its length fits the int cast below.
    if (length > static_cast<size_t>(v8::String::kMaxLength)) {
        return v8::MaybeLocal<v8::String>();
    }
    return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(length));
}

// A template because function and property callbacks have different return slot types; both
// setReturnValue overloads end here.
template <class ReturnValue>
void setReturn(const Value& v, v8::Isolate* isolate, ReturnValue rv)
{
    switch (v.getType()) {
    case Value::Type::Undefined:
        rv.SetUndefined();
        break;
    case Value::Type::Null:
        rv.SetNull();
        break;
    case Value::Type::Number: {
        // Small integers go back as integers, without a heap number (the range is checked
        // before the conversion, which is undefined outside it).
        const double d = v.toNumber();
        // 3.0 passes and returns as the integer 3, while 2.5 fails the round trip and NaN fails
        // the range test. Negative zero stays a double because an integer would lose its sign.
        if (d >= -2147483648.0 && d <= 2147483647.0 && static_cast<double>(static_cast<int32_t>(d)) == d
            && !(d == 0 && std::signbit(d))) {
            rv.Set(static_cast<int32_t>(d));
        } else {
            rv.Set(d);
        }
        break;
    }
    case Value::Type::Boolean:
        rv.Set(v.toBoolean());
        break;
    case Value::Type::String: {
        v8::Local<v8::String> str;
        if (makeString(isolate, v.toString()).ToLocal(&str)) {
            rv.Set(str);
        } else {
            // A string V8 cannot make (too long) gives undefined instead of aborting.
            SE_LOG_ERROR("setReturnValue: string of %u bytes cannot become a script string\n",
                         static_cast<unsigned>(v.toString().size()));
            rv.SetUndefined();
        }
        break;
    }
    case Value::Type::Object:
        // The pointer is used unchecked, so a value made from Type::Object alone must not get
        // here.
        rv.Set(v.toObject()->getJSObject());
        break;
    }
}

} // namespace

// The handles belong to the caller's handle scope, so none is opened here; one opened here would
// invalidate *out on return.
void valueToJS(v8::Isolate* isolate, const Value& v, v8::Local<v8::Value>* out)
{
    switch (v.getType()) {
    case Value::Type::Undefined:
        *out = v8::Undefined(isolate);
        break;
    case Value::Type::Null:
        *out = v8::Null(isolate);
        break;
    case Value::Type::Number:
        *out = v8::Number::New(isolate, v.toNumber());
        break;
    case Value::Type::Boolean:
        *out = v.toBoolean() ? v8::True(isolate) : v8::False(isolate);
        break;
    // When V8 cannot make the string, *out is an empty handle, not undefined as in setReturn, so
    // the caller has to test for it.
    case Value::Type::String: {
        v8::Local<v8::String> str;
        *out = makeString(isolate, v.toString()).ToLocal(&str) ? v8::Local<v8::Value>(str) : v8::Local<v8::Value>();
        break;
    }
    case Value::Type::Object:
        *out = v.toObject()->getJSObject();
        break;
    }
}

// Appends one handle per value, so positions match the arguments even where a failed string leaves
// an empty handle. The vector is usable only while the caller's handle scope is open.
void valuesToJSArgs(v8::Isolate* isolate, const ValueArray& args, std::vector<v8::Local<v8::Value>>* out)
{
    out->reserve(out->size() + args.size());
    for (const Value& arg : args) {
        out->emplace_back();
        valueToJS(isolate, arg, &out->back());
    }
}

void setReturnValue(const Value& v, const v8::FunctionCallbackInfo<v8::Value>& info)
{
    setReturn(v, info.GetIsolate(), info.GetReturnValue());
}

void setReturnValue(const Value& v, const v8::PropertyCallbackInfo<v8::Value>& info)
{
    setReturn(v, info.GetIsolate(), info.GetReturnValue());
}

} // namespace se
