/*
 * Implements a value that holds nothing, a number, a boolean, a string or a container of further
 * values, with _type telling which part of _field is in use. Strings and containers are heap
 * objects owned through pointers in _field; copying a Value duplicates them, while moving it hands
 * the pointer over. Assignments go through reset(), or clear() for a moved Value, so that the
 * storage fits the new kind before it is written. The scalar readers convert between kinds without
 * changing the value, and getDescription() prints nested containers recursively.
 */
#include "base/Value.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <utility>

#include "base/StringUtils.h"

namespace korrin {

// Default-constructed, so its type is NONE: it reads as 0, false or empty text and equals any
// other Value of type NONE.
const Value Value::Null;

namespace {

// Truncates toward zero; values outside int64 (and NaN) give 0 so that no
// conversion has undefined behaviour. The integer kinds take the low bits.
int64_t truncateToInt64(double v) {
    // The test is negated so that NaN, which fails both comparisons, also ends up here. The upper
    // bound is 2^63 itself, one more than the largest int64.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) {
        return 0;
    }
    return static_cast<int64_t>(v);
}

// strtoul with a 32-bit unsigned long: a value beyond 32 bits saturates, and a
// leading '-' negates the magnitude in 32-bit arithmetic ("-1" gives
// 4294967295).
uint32_t parseUnsigned32(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    // Text without a digit at this point gives 0, such as "abc" or a lone "-". Characters after
    // the digits are ignored, so "12px" gives 12.
    if (*p < '0' || *p > '9') {
        return 0;
    }
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
        // Tested after each digit, so the 64-bit magnitude cannot overflow. Saturation returns
        // before the sign is applied: "-4294967296" also gives 4294967295.
        if (magnitude > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

// Declared ahead because describe() and describeContainer() call each other for nested containers.
void describe(const Value& value, int depth, std::string& out);

// `forEachEntry(entry)` calls entry(keyText, value) for every element in order.
template <typename ForEachEntry>
void describeContainer(int depth, const char* open, const char* close, ForEachEntry forEachEntry,
                       std::string& out) {
    // A nested container follows its "key: " text and so starts on a new line; at depth 0
    // getDescription() has already written that line break.
    if (depth > 0) {
        out += '\n';
    }
    out.append(static_cast<size_t>(depth), '\t');
    out += open;
    out += '\n';
    // Entries are indented one tab deeper than the brackets. A top-level vector of 1 and true
    // gives "[", then "0: 1" and "1: true" with one tab each, then "]".
    forEachEntry([&](const std::string& key, const Value& item) {
        out.append(static_cast<size_t>(depth + 1), '\t');
        out += key;
        out += ": ";
        describe(item, depth + 1, out);
    });
    out.append(static_cast<size_t>(depth), '\t');
    out += close;
    out += '\n';
}

void describe(const Value& value, int depth, std::string& out) {
    switch (value.getType()) {
        case Value::Type::VECTOR:
            describeContainer(depth, "[", "]", [&](auto entry) {
                const ValueVector& items = value.asValueVector();
                for (size_t i = 0; i < items.size(); ++i) {
                    entry(std::to_string(i), items[i]);
                }
            }, out);
            break;
        case Value::Type::MAP:
            describeContainer(depth, "{", "}", [&](auto entry) {
                for (const auto& item : value.asValueMap()) {
                    entry(item.first, item.second);
                }
            }, out);
            break;
        case Value::Type::INT_KEY_MAP:
            describeContainer(depth, "{", "}", [&](auto entry) {
                for (const auto& item : value.asIntKeyMap()) {
                    entry(std::to_string(item.first), item.second);
                }
            }, out);
            break;
        default:
            // Scalars end their own line. A NONE value has empty text, so only the line break
            // follows its key.
            out += value.asString();
            out += '\n';
            break;
    }
}

// Every entry of one map has an equal entry in the other; with equal sizes
// this is symmetric.
template <typename Map>
bool mapsEqual(const Map& left, const Map& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (const auto& entry : left) {
        // Looking up by key makes the result independent of iteration order. {a:1} and {b:1} have
        // equal sizes but differ because this lookup fails.
        auto found = right.find(entry.first);
        if (found == right.end() || !(found->second == entry.second)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Zeroing _field leaves the owned pointers null until reset() allocates one.
Value::Value() : _type(Type::NONE) { memset(&_field, 0, sizeof(_field)); }

// Each converting constructor delegates to Value() first, because assignment reads _type to decide
// what to free. Once Value() has finished, the destructor also runs if the assignment throws.
Value::Value(unsigned char v) : Value() { *this = v; }
Value::Value(int v) : Value() { *this = v; }
Value::Value(unsigned int v) : Value() { *this = v; }
Value::Value(float v) : Value() { *this = v; }
Value::Value(double v) : Value() { *this = v; }
Value::Value(bool v) : Value() { *this = v; }
Value::Value(const char* v) : Value() { *this = v; }
Value::Value(const std::string& v) : Value() { *this = v; }
Value::Value(const ValueVector& v) : Value() { *this = v; }
Value::Value(ValueVector&& v) : Value() { *this = std::move(v); }
Value::Value(const ValueMap& v) : Value() { *this = v; }
Value::Value(ValueMap&& v) : Value() { *this = std::move(v); }
Value::Value(const ValueMapIntKey& v) : Value() { *this = v; }
Value::Value(ValueMapIntKey&& v) : Value() { *this = std::move(v); }
Value::Value(const Value& other) : Value() { *this = other; }
Value::Value(Value&& other) noexcept : Value() { *this = std::move(other); }

Value::~Value() { clear(); }

Value& Value::operator=(const Value& other) {
    if (this == &other) {
        return *this;
    }
    // When both sides have the same kind, the existing string or container is kept and assigned
    // to; otherwise a new empty one is allocated. The cases below copy the contents, so the two
    // values never share an owned object.
    reset(other._type);
    switch (other._type) {
        case Type::STRING:
            *_field.strVal = *other._field.strVal;
            break;
        case Type::VECTOR:
            *_field.vectorVal = *other._field.vectorVal;
            break;
        case Type::MAP:
            *_field.mapVal = *other._field.mapVal;
            break;
        case Type::INT_KEY_MAP:
            *_field.intKeyMapVal = *other._field.intKeyMapVal;
            break;
        default:
            _field = other._field;
            break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    clear();
    _field = other._field;
    _type = other._type;
    // The source must forget its pointer and become NONE, or both destructors would delete the
    // same object.
    memset(&other._field, 0, sizeof(other._field));
    other._type = Type::NONE;
    return *this;
}

Value& Value::operator=(unsigned char v) {
    // Must come before the write: on a change of kind it zeroes _field, and a number stored
    // earlier would be lost.
    reset(Type::BYTE);
    _field.byteVal = v;
    return *this;
}

Value& Value::operator=(int v) {
    reset(Type::INTEGER);
    _field.intVal = v;
    return *this;
}

Value& Value::operator=(unsigned int v) {
    reset(Type::UNSIGNED);
    _field.unsignedVal = v;
    return *this;
}

Value& Value::operator=(float v) {
    reset(Type::FLOAT);
    _field.floatVal = v;
    return *this;
}

Value& Value::operator=(double v) {
    reset(Type::DOUBLE);
    _field.doubleVal = v;
    return *this;
}

Value& Value::operator=(bool v) {
    reset(Type::BOOLEAN);
    _field.boolVal = v;
    return *this;
}

Value& Value::operator=(const char* v) {
    reset(Type::STRING);
    // A null pointer gives an empty STRING, not a NONE value.
    if (v == nullptr) {
        _field.strVal->clear();
    } else {
        *_field.strVal = v;
    }
    return *this;
}

// Stores `v` in the owned object of `type`; assigning a value its own
// object is a no-op.
template <typename Owned, typename Source>
void Value::assignOwned(Type type, Owned* Field::*member, Source&& v) {
    // Afterwards the pointer selected by member is non-null, provided type and member name the
    // same kind; each caller has to pass a matching pair.
    reset(type);
    Owned* owned = _field.*member;
    // Moving a container onto itself could leave its contents unspecified, hence the address test.
    // The forward below copies an lvalue source and moves an rvalue one.
    if (owned != &v) {
        *owned = std::forward<Source>(v);
    }
}

Value& Value::operator=(const std::string& v) {
    assignOwned(Type::STRING, &Field::strVal, v);
    return *this;
}

Value& Value::operator=(const ValueVector& v) {
    assignOwned(Type::VECTOR, &Field::vectorVal, v);
    return *this;
}

Value& Value::operator=(ValueVector&& v) {
    // v has a name and is therefore an lvalue; without std::move the whole vector would be copied.
    assignOwned(Type::VECTOR, &Field::vectorVal, std::move(v));
    return *this;
}

Value& Value::operator=(const ValueMap& v) {
    assignOwned(Type::MAP, &Field::mapVal, v);
    return *this;
}

Value& Value::operator=(ValueMap&& v) {
    assignOwned(Type::MAP, &Field::mapVal, std::move(v));
    return *this;
}

Value& Value::operator=(const ValueMapIntKey& v) {
    assignOwned(Type::INT_KEY_MAP, &Field::intKeyMapVal, v);
    return *this;
}

Value& Value::operator=(ValueMapIntKey&& v) {
    assignOwned(Type::INT_KEY_MAP, &Field::intKeyMapVal, std::move(v));
    return *this;
}

bool Value::operator==(const Value& other) const {
    if (this == &other) {
        return true;
    }
    // No conversion takes place between kinds: INTEGER 1 and UNSIGNED 1 are not equal.
    if (_type != other._type) {
        return false;
    }
    switch (_type) {
        case Type::NONE:
            return true;
        case Type::BYTE:
            return _field.byteVal == other._field.byteVal;
        case Type::BOOLEAN:
            return _field.boolVal == other._field.boolVal;
        case Type::INTEGER:
            return _field.intVal == other._field.intVal;
        case Type::UNSIGNED:
            return _field.unsignedVal == other._field.unsignedVal;
        case Type::FLOAT:
            // The tolerance is absolute. 1.0 and the next larger float compare equal, while
            // neighbouring floats from 2.0 upward are further apart than FLT_EPSILON and compare
            // unequal. DOUBLE works the same way with DBL_EPSILON.
            return std::fabs(_field.floatVal - other._field.floatVal) <= FLT_EPSILON;
        case Type::DOUBLE:
            return std::fabs(_field.doubleVal - other._field.doubleVal) <= DBL_EPSILON;
        case Type::STRING:
            return *_field.strVal == *other._field.strVal;
        case Type::VECTOR:
            // Compares sizes and then elements in order, coming back to this operator for each
            // pair.
            return *_field.vectorVal == *other._field.vectorVal;
        case Type::MAP:
            return mapsEqual(*_field.mapVal, *other._field.mapVal);
        case Type::INT_KEY_MAP:
            return mapsEqual(*_field.intKeyMapVal, *other._field.intKeyMapVal);
    }
    return false;
}

unsigned char Value::asByte() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal;
        case Type::STRING:
            return static_cast<unsigned char>(atoi(_field.strVal->c_str()));
        default:
            // Keeps the low 8 bits: INTEGER 300 gives 44 and INTEGER -1 gives 255.
            return static_cast<unsigned char>(asUnsignedInt());
    }
}

int Value::asInt() const {
    switch (_type) {
        case Type::STRING:
            return atoi(_field.strVal->c_str());
        case Type::FLOAT:
        case Type::DOUBLE:
            // Goes through int64 so that large values wrap instead of overflowing the cast: -2.7
            // gives -2, and 3000000000.0 gives -1294967296.
            return static_cast<int32_t>(static_cast<uint32_t>(truncateToInt64(asDouble())));
        default:
            return static_cast<int32_t>(asUnsignedInt());
    }
}

unsigned int Value::asUnsignedInt() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal;
        case Type::INTEGER:
            // Negative numbers wrap modulo 2^32, so -1 gives 4294967295; asInt() reverses this
            // when it casts the result back.
            return static_cast<uint32_t>(_field.intVal);
        case Type::UNSIGNED:
            return _field.unsignedVal;
        case Type::FLOAT:
        case Type::DOUBLE:
            return static_cast<uint32_t>(truncateToInt64(asDouble()));
        case Type::BOOLEAN:
            return _field.boolVal ? 1u : 0u;
        case Type::STRING:
            return parseUnsigned32(_field.strVal->c_str());
        default:
            return 0;
    }
}

float Value::asFloat() const {
    switch (_type) {
        case Type::FLOAT:
            return _field.floatVal;
        default:
            // Integers pass exactly through double and are rounded once to float: 16777217 becomes
            // 16777216.
            return static_cast<float>(asDouble());
    }
}

double Value::asDouble() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal;
        case Type::INTEGER:
            return _field.intVal;
        case Type::UNSIGNED:
            return _field.unsignedVal;
        case Type::FLOAT:
            return _field.floatVal;
        case Type::DOUBLE:
            return _field.doubleVal;
        case Type::BOOLEAN:
            return _field.boolVal ? 1.0 : 0.0;
        case Type::STRING:
            // Digits after the seventh decimal are cut off: "0.123456789" is read as 0.1234567.
            return utils::atof(_field.strVal->c_str());
        default:
            return 0.0;
    }
}

bool Value::asBool() const {
    switch (_type) {
        case Type::BYTE:
            return _field.byteVal != 0;
        case Type::INTEGER:
            return _field.intVal != 0;
        case Type::UNSIGNED:
            return _field.unsignedVal != 0;
        case Type::FLOAT:
            return _field.floatVal != 0.0f;
        case Type::DOUBLE:
            return _field.doubleVal != 0.0;
        case Type::BOOLEAN:
            return _field.boolVal;
        case Type::STRING:
            // Only these two exact spellings are false; "False" and "0.0" are true.
            return !(*_field.strVal == "0" || *_field.strVal == "false");
        default:
            return false;
    }
}

std::string Value::asString() const {
    if (_type == Type::STRING) {
        return *_field.strVal;
    }
    std::ostringstream text;
    switch (_type) {
        case Type::BYTE:
            // A byte is written as a character, not as a number: 65 gives "A".
            text << static_cast<char>(_field.byteVal);
            break;
        case Type::INTEGER:
            text << _field.intVal;
            break;
        case Type::UNSIGNED:
            text << _field.unsignedVal;
            break;
        case Type::FLOAT:
            // Fixed notation keeps trailing zeros: 0.5 gives "0.5000000" here and sixteen decimals
            // as a DOUBLE.
            text << std::fixed << std::setprecision(7) << _field.floatVal;
            break;
        case Type::DOUBLE:
            text << std::fixed << std::setprecision(16) << _field.doubleVal;
            break;
        case Type::BOOLEAN:
            text << (_field.boolVal ? "true" : "false");
            break;
        default:
            // NONE and the containers have no text of their own here; getDescription() prints
            // container contents.
            return std::string();
    }
    return text.str();
}

std::string Value::getDescription() const {
    std::string out = "\n";
    describe(*this, 0, out);
    return out;
}

void Value::clear() {
    // _type selects the pointer to delete, so it has to match what _field holds. Deleting a
    // container destroys its nested values, which run their own clear().
    switch (_type) {
        case Type::STRING:
            delete _field.strVal;
            break;
        case Type::VECTOR:
            delete _field.vectorVal;
            break;
        case Type::MAP:
            delete _field.mapVal;
            break;
        case Type::INT_KEY_MAP:
            delete _field.intKeyMapVal;
            break;
        default:
            break;
    }
    memset(&_field, 0, sizeof(_field));
    _type = Type::NONE;
}

void Value::reset(Type type) {
    // The same kind keeps its current content, so callers must overwrite it themselves.
    if (_type == type) {
        return;
    }
    clear();
    switch (type) {
        case Type::STRING:
            _field.strVal = new std::string();
            break;
        case Type::VECTOR:
            _field.vectorVal = new ValueVector();
            break;
        case Type::MAP:
            _field.mapVal = new ValueMap();
            break;
        case Type::INT_KEY_MAP:
            _field.intKeyMapVal = new ValueMapIntKey();
            break;
        default:
            break;
    }
    // Set last: if an allocation above throws, the value stays NONE and its destructor has nothing
    // to delete.
    _type = type;
}

}  // namespace korrin
