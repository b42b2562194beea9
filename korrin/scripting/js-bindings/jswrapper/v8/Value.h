// se::Value: the one value type that crosses between native code and the scripts.
//
// A value is 16 bytes: an 8-byte payload read by kind, the kind byte and the auto-root flag.
// It owns its string and one reference on its object; with `autoRootUnroot` set it also holds
// one root on that object, so the script engine cannot collect it while the value holds it.
//
// Design decisions:
// - Numbers are always stored as double; integer setters convert exactly.
// - "long" is 32 bits wide in the scripts' view: setLong/toLong work on int32_t and
//   setUlong/toUlong on uint32_t. The `long` / `unsigned long` constructors (64-bit here) widen
//   through setNumber, which gives the same number for every 32-bit value.
// - Getters do not check the kind; callers test the kind first.
//
// Threading: script engine thread only; reference and root changes are unlocked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <v8.h>

namespace se {

class Object;
class RootedObjectHolder;

class Value final {
public:
    enum class Type : uint8_t {
        Undefined = 0,
        Null = 1,
        Number = 2,
        Boolean = 3,
        String = 4,
        Object = 5,
    };

    static const Value Undefined;
    static const Value Null;

    Value();
    explicit Value(Type type);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    explicit Value(bool v);
    explicit Value(int8_t v);
    explicit Value(uint8_t v);
    explicit Value(int16_t v);
    explicit Value(uint16_t v);
    explicit Value(int32_t v);
    explicit Value(uint32_t v);
    explicit Value(long v);
    explicit Value(unsigned long v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(Object* o, bool autoRootUnroot = false);
    explicit Value(const RootedObjectHolder& o, bool autoRootUnroot = false);
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    void setUndefined();
    void setNull();
    void setBoolean(bool v);
    void setInt8(int8_t v);
    void setUint8(uint8_t v);
    void setInt16(int16_t v);
    void setUint16(uint16_t v);
    void setInt32(int32_t v);
    void setUint32(uint32_t v);
    void setLong(int32_t v);
    void setUlong(uint32_t v);
    void setFloat(float v);
    void setNumber(double v);
    void setString(const char* v);
    void setString(const std::string& v);
    void setObject(Object* o, bool autoRootUnroot = false);
    void setObject(const RootedObjectHolder& o, bool autoRootUnroot = false);

    int8_t toInt8() const { return static_cast<int8_t>(toInt32()); }
    uint8_t toUint8() const { return static_cast<uint8_t>(toInt32()); }
    int16_t toInt16() const { return static_cast<int16_t>(toInt32()); }
    uint16_t toUint16() const { return static_cast<uint16_t>(toInt32()); }
    int32_t toInt32() const;
    uint32_t toUint32() const;
    int32_t toLong() const { return toInt32(); }
    uint32_t toUlong() const { return toUint32(); }
    float toFloat() const { return static_cast<float>(toNumber()); }
    double toNumber() const;
    bool toBoolean() const { return _u._boolean; }
    const std::string& toString() const { return *_u._string; }
    std::string toStringAnyType() const;
    Object* toObject() const { return _u._object; }

    Type getType() const { return _type; }
    bool isUndefined() const { return _type == Type::Undefined; }
    bool isNull() const { return _type == Type::Null; }
    bool isUndefinedOrNull() const { return _type == Type::Undefined || _type == Type::Null; }
    bool isNumber() const { return _type == Type::Number; }
    bool isBoolean() const { return _type == Type::Boolean; }
    bool isString() const { return _type == Type::String; }
    bool isObject() const { return _type == Type::Object; }

    // True while this value holds a root on its object.
    bool isAutoRootUnroot() const { return _autoRootUnroot; }

    void reset(Type type);

private:
    void releaseObject();

    union {
        double _number;
        bool _boolean;
        std::string* _string;
        Object* _object;
        uint64_t _bits;
    } _u;
    Type _type;
    bool _autoRootUnroot;
};

using ValueArray = std::vector<Value>;
extern const ValueArray EmptyValueArray;

// Conversions to and from V8 values. All run inside the engine's isolate and current context.
void valueFromJS(v8::Isolate* isolate, v8::Local<v8::Value> jsval, Value* out);
void valuesFromJSArgs(const v8::FunctionCallbackInfo<v8::Value>& info, ValueArray* out);
void valueToJS(v8::Isolate* isolate, const Value& v, v8::Local<v8::Value>* out);
void valuesToJSArgs(v8::Isolate* isolate, const ValueArray& args, std::vector<v8::Local<v8::Value>>* out);
void setReturnValue(const Value& v, const v8::FunctionCallbackInfo<v8::Value>& info);
void setReturnValue(const Value& v, const v8::PropertyCallbackInfo<v8::Value>& info);

} // namespace se
