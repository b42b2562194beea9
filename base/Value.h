// korrin::Value: a small variant of nothing, five number kinds, a boolean, a
// string, or a container of further values (ValueVector, ValueMap,
// ValueMapIntKey).
//
// Design decisions:
// - Scalars are held inline; a string or container is one owned heap object,
//   never null while the value has that type, copied deeply on copy and handed
//   over on move (the source becomes NONE).
// - Every assignment first turns the value into the target kind (reset), so
//   assigning a string to a string value reuses the owned std::string.
// - Map equality holds when both maps have the same size and every entry of
//   one has an equal entry in the other, so == is symmetric.
//
// Threading: a plain value; Value::Null is immutable after start-up and may be
// read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace korrin {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int32_t, Value>;

class Value {
public:
    enum class Type : int32_t {
        NONE = 0,
        BYTE = 1,
        INTEGER = 2,
        UNSIGNED = 3,
        FLOAT = 4,
        DOUBLE = 5,
        BOOLEAN = 6,
        STRING = 7,
        VECTOR = 8,
        MAP = 9,
        INT_KEY_MAP = 10,
    };

    static const Value Null;

    Value();
    explicit Value(unsigned char v);
    explicit Value(int v);
    explicit Value(unsigned int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueMapIntKey& v);
    explicit Value(ValueMapIntKey&& v);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(unsigned char v);
    Value& operator=(int v);
    Value& operator=(unsigned int v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const char* v);
    Value& operator=(const std::string& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(ValueVector&& v);
    Value& operator=(const ValueMap& v);
    Value& operator=(ValueMap&& v);
    Value& operator=(const ValueMapIntKey& v);
    Value& operator=(ValueMapIntKey&& v);

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    Type getType() const { return _type; }
    bool isNull() const { return _type == Type::NONE; }

    // Conversions never change the value; see Value.cpp for the table.
    unsigned char asByte() const;
    int asInt() const;
    unsigned int asUnsignedInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // No type check: the caller checks getType() first.
    ValueVector& asValueVector() { return *_field.vectorVal; }
    const ValueVector& asValueVector() const { return *_field.vectorVal; }
    ValueMap& asValueMap() { return *_field.mapVal; }
    const ValueMap& asValueMap() const { return *_field.mapVal; }
    ValueMapIntKey& asIntKeyMap() { return *_field.intKeyMapVal; }
    const ValueMapIntKey& asIntKeyMap() const { return *_field.intKeyMapVal; }

    // A multi-line text for logs, starting with a line feed.
    std::string getDescription() const;

    void clear();

private:
    union Field {
        unsigned char byteVal;
        int32_t intVal;
        uint32_t unsignedVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    };

    void reset(Type type);
    template <typename Owned, typename Source>
    void assignOwned(Type type, Owned* Field::*member, Source&& v);

    Field _field;
    Type _type;
};

}  // namespace korrin
