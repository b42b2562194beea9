/*
 * Converts values between script and native in both directions, from plain numbers up to nested
 * variants and wrapped native objects. The public functions are thin: they supply member names, a
 * default, a message and a small lambda, while the templates in the unnamed namespaces walk the
 * value and handle failure. A false result can leave ret untouched, at a default or emptied,
 * depending on the helper, so callers test the result first. Plain objects and arrays are filled
 * under a RootedObjectHolder before ret takes them. Variant conversions recurse both ways under a
 * depth limit, and reading also spends a budget of values.
 */
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"

#include <cmath>
#include <cstring>

#include "base/IntegerConversion.h"

namespace {

// The messages of the converters that reject the kind of a value.
namespace message {
const char* const kVec2 = "Convert parameter to Vec2 failed!";
const char* const kVec3 = "Convert parameter to Vec3 failed!";
const char* const kVec4 = "Convert parameter to Vec4 failed!";
const char* const kSize = "Convert parameter to Size failed!";
const char* const kRect = "Convert parameter to Rect failed!";
const char* const kColor3B = "Convert parameter to Color3B failed!";
const char* const kColor4B = "Convert parameter to Color4B failed!";
const char* const kColor3F = "Convert parameter to Color3F failed!";
const char* const kColor4F = "Convert parameter to Color4F failed!";
const char* const kBlendFunc = "Convert parameter to BlendFunc failed!";
const char* const kMatrix4 = "Convert parameter to Matrix4 failed!";
const char* const kMatrix = "Convert parameter to Matrix failed!";
const char* const kData = "Convert parameter to Data failed!";
const char* const kVectorOfString = "Convert parameter to vector of String failed!";
const char* const kVectorOfFloat = "Convert parameter to vector of float failed!";
const char* const kVectorOfInt = "Convert parameter to vector of int failed!";
const char* const kVectorOfUint16 = "Convert parameter to vector of uint16 failed!";
const char* const kVectorOfVec2 = "Convert parameter to vector of Vec2 failed!";
const char* const kMapOfStringToString = "Convert parameter to map of String to String failed!";
const char* const kInteger = "Convert parameter to integer failed!";
const char* const kNumber = "Convert parameter to number failed!";
} // namespace message

// Line and converter name come in as arguments because the shared templates would otherwise report
// their own position instead of the public converter's.
void reportRejected(int line, const char* converter, const char* text)
{
    korrin::conversions::reportRejectedValue(__FILE__, line, converter, text);
}
// Has to be a macro so that __LINE__ and __func__ expand in the converter. Used inside a lambda,
// __func__ would name the lambda's call operator.
#define KR_REJECT(text) reportRejected(__LINE__, __func__, text)

// ---- Numbers ----

template <class Int>
bool integerFromNumberOrBoolean(const se::Value& v, Int* ret, int line, const char* converter)
{
    // ret is written on every path: the number, 1 or 0 for a boolean, and 0 together with a report
    // for strings, objects, null and undefined.
    if (v.isNumber()) {
        *ret = korrin::truncateToInteger<Int>(v.toNumber());
        return true;
    }
    if (v.isBoolean()) {
        *ret = v.toBoolean() ? 1 : 0;
        return true;
    }
    *ret = 0;
    reportRejected(line, converter, message::kInteger);
    return false;
}

// The stricter variant: a boolean is rejected here with 0 and a report, where
// integerFromNumberOrBoolean turns true into 1.
template <class Int>
bool integerFromNumber(const se::Value& v, Int* ret, int line, const char* converter)
{
    if (v.isNumber()) {
        *ret = korrin::truncateToInteger<Int>(v.toNumber());
        return true;
    }
    *ret = 0;
    reportRejected(line, converter, message::kInteger);
    return false;
}

template <class Float>
bool floatFromNumber(const se::Value& v, Float* ret, int line, const char* converter)
{
    // NaN is a number to the script but is refused here, so it cannot spread into native
    // arithmetic; ret becomes 0. Infinity passes this test.
    if (v.isNumber() && !std::isnan(v.toNumber())) {
        *ret = static_cast<Float>(v.toNumber());
        return true;
    }
    *ret = 0;
    reportRejected(line, converter, message::kNumber);
    return false;
}

se::Value numberValue(double v)
{
    se::Value value;
    value.setNumber(v);
    return value;
}

// ---- Objects ----

// Reads every member as a number; the first missing or non-number member fails the whole.
template <size_t N>
bool readNumbers(se::Object* obj, const char* const (&names)[N], double (&numbers)[N])
{
    // The array references tie both lengths to N at compile time. After a false result the entries
    // from the failing index on are uninitialised, so callers must not read numbers then.
    se::Value member;
    for (size_t i = 0; i < N; ++i) {
        if (!obj->getProperty(names[i], &member) || !member.isNumber()) {
            return false;
        }
        numbers[i] = member.toNumber();
    }
    return true;
}

// The member-wise rule: not an object is reported; a failed member writes the default.
template <class T, size_t N, class Assign>
bool memberwise(const se::Value& v, T* ret, const char* const (&names)[N], const T& fallback, int line,
                const char* converter, const char* text, Assign assign)
{
    // A non-object leaves *ret as the caller had it; only a failed member below overwrites it with
    // the fallback.
    if (!v.isObject()) {
        reportRejected(line, converter, text);
        return false;
    }
    double numbers[N];
    // Numbers are collected before anything is assigned, so the result is complete or the
    // fallback: {x: 5} read as a Vec2 gives (0, 0), not (5, 0). This failure writes no report.
    if (!readNumbers(v.toObject(), names, numbers)) {
        *ret = fallback;
        return false;
    }
    assign(numbers, ret);
    return true;
}

// Keeps the low eight bits instead of clamping: 300 gives 44, 256 gives 0 and -1 gives 255. The
// step through int32_t is needed because converting an out-of-range double straight to uint8_t is
// undefined in C++.
uint8_t lowByte(double number)
{
    return static_cast<uint8_t>(korrin::truncateToInteger<int32_t>(number));
}

// A plain object with number members, rooted while it is filled.
template <size_t N>
bool numbersToObject(const char* const (&names)[N], const double (&numbers)[N], se::Value* ret)
{
    // Names and numbers are paired by index, and N is deduced from both arguments, so a braced
    // list of the wrong length does not compile.
    se::RootedObjectHolder obj(se::Object::createPlainObject());
    for (size_t i = 0; i < N; ++i) {
        obj->setProperty(names[i], numberValue(numbers[i]));
    }
    ret->setObject(obj.get());
    return true;
}

// An array filled by `element(i, &value)` for i in [0, length); false (ret undefined) when an
// element fails to convert or to be stored.
template <class Element>
bool fillArray(size_t length, se::Value* ret, Element element)
{
    se::RootedObjectHolder array(se::Object::createArrayObject(length));
    // Reused for each element, so a callback that answers true must have set it; otherwise the
    // previous element's value would be stored again.
    se::Value item;
    for (size_t i = 0; i < length; ++i) {
        if (!element(i, &item) || !array->setArrayElement(static_cast<uint32_t>(i), item)) {
            ret->setUndefined();
            return false;
        }
    }
    // ret receives the array only once it is complete; a partly filled one is dropped with the
    // holder.
    ret->setObject(array.get());
    return true;
}

// Appends each element converted by `convert`; a failed element clears the vector, and so does
// an array too long to walk (false).
template <class T, class Convert>
bool appendArrayElements(se::Object* array, std::vector<T>* ret, Convert convert)
{
    uint32_t length = 0;
    // An unreadable length is treated as an empty array: the vector is emptied and the conversion
    // succeeds.
    if (!array->getArrayLength(&length)) {
        ret->clear();
        return true;
    }
    // Checked before the loop because a sparse script array can claim a length of up to 4294967295
    // while holding hardly any elements.
    if (!korrin::conversions::isWalkableLength(length)) {
        ret->clear();
        return false;
    }
    se::Value element;
    for (uint32_t i = 0; i < length; ++i) {
        // A fresh value for each round, so nothing carries over from the element before.
        T native{};
        if (!array->getArrayElement(i, &element) || !convert(element, &native)) {
            ret->clear();
            return false;
        }
        // Elements go behind what the vector already held. A later failure clears those older
        // elements as well, not just the new ones.
        ret->push_back(native);
    }
    return true;
}

// The array rule of the string, float and Vec2 vectors: not an array is reported.
template <class T, class Convert>
bool vectorFromArray(const se::Value& v, std::vector<T>* ret, int line, const char* converter, const char* text,
                     Convert convert)
{
    // The isObject test must come first, since toObject is only meaningful for an object. A
    // rejected value leaves *ret alone, unlike a failed element, which empties it.
    if (!v.isObject() || !v.toObject()->isArray()) {
        reportRejected(line, converter, text);
        return false;
    }
    return appendArrayElements(v.toObject(), ret, convert);
}

// Integer elements of a typed array read from its bytes, `width` bytes each (unsigned below 4).
template <class T>
void appendTypedArrayElements(const uint8_t* bytes, size_t byteLength, size_t width, std::vector<T>* ret)
{
    // The bound drops an incomplete last element: 7 bytes at width 2 give 3 elements. A width of 0
    // would never advance, so the caller has to sort that case out beforehand.
    for (size_t at = 0; at + width <= byteLength; at += width) {
        // Bytes are read unsigned whatever the array's type, so the byte 0xFF gives 255 for an
        // INT8 array too.
        if (width == 1) {
            ret->push_back(static_cast<T>(bytes[at]));
        } else if (width == 2) {
            uint16_t element;
            // memcpy instead of a pointer cast, because the bytes carry no promise of alignment
            // and reading them through another type would break C++ aliasing rules.
            std::memcpy(&element, bytes + at, sizeof(element));
            ret->push_back(static_cast<T>(element));
        } else {
            // Read as signed, so a UINT32 element of 4294967295 arrives as -1 in an int32_t
            // vector.
            int32_t element;
            std::memcpy(&element, bytes + at, sizeof(element));
            ret->push_back(static_cast<T>(element));
        }
    }
}

void reportUnsupportedTypedArray(se::Object::TypedArrayType type)
{
    SE_LOG_ERROR("Unsupported typed array: %d\n", static_cast<int>(type));
}

// The integer-vector rule: an array of numbers, or a typed array of the accepted element widths.
template <class T>
bool integerVector(const se::Value& v, std::vector<T>* ret, bool acceptBytesAndWords, int line,
                   const char* converter, const char* text)
{
    if (!v.isObject()) {
        reportRejected(line, converter, text);
        return false;
    }
    se::Object* obj = v.toObject();
    // Asked before isArray because script typed arrays are not arrays in that sense and would
    // otherwise end as an empty vector.
    if (obj->isTypedArray()) {
        uint8_t* bytes = nullptr;
        size_t byteLength = 0;
        if (!obj->getTypedArrayData(&bytes, &byteLength)) {
            return true;
        }
        using Type = se::Object::TypedArrayType;
        const Type type = obj->getTypedArrayType();
        // Stays 0 for element types that are not accepted, floating-point ones among them. With
        // acceptBytesAndWords false only the 16-bit types get a width.
        size_t width = 0;
        switch (type) {
        case Type::INT8:
        case Type::UINT8:
        case Type::UINT8_CLAMPED:
            width = acceptBytesAndWords ? 1 : 0;
            break;
        case Type::INT16:
        case Type::UINT16:
            width = 2;
            break;
        case Type::INT32:
        case Type::UINT32:
            width = acceptBytesAndWords ? 4 : 0;
            break;
        default:
            break;
        }
        // An element type without a width is logged but does not fail the call: the answer is true
        // and ret keeps its former contents.
        if (width == 0) {
            reportUnsupportedTypedArray(type);
            return true;
        }
        appendTypedArrayElements(bytes, byteLength, width, ret);
        return true;
    }
    // An object that is no array of either sort converts to an empty vector and counts as success.
    if (!obj->isArray()) {
        ret->clear();
        return true;
    }
    // Strict for each element: in [1, "2"] the string is not parsed, so the vector is cleared and
    // the call fails.
    return appendArrayElements(obj, ret, [](const se::Value& element, T* native) {
        if (!element.isNumber()) {
            return false;
        }
        *native = korrin::truncateToInteger<T>(element.toNumber());
        return true;
    });
}

// The keys of an object and the value of each, for the map conversions.
template <class Entry>
bool forEachOwnProperty(se::Object* obj, Entry entry)
{
    // The key list is taken before the walk, so the loop runs over a fixed set of names even if
    // reading a property runs script code.
    std::vector<std::string> keys;
    if (!obj->getAllKeys(&keys)) {
        return false;
    }
    se::Value property;
    for (const std::string& key : keys) {
        if (!obj->getProperty(key.c_str(), &property) || !entry(key, property)) {
            return false;
        }
    }
    return true;
}

// The rule of the korrin::Value maps: undefined and null are empty maps; other non-objects fail
// without a message; any failed entry clears the map.
template <class Map, class Entry>
bool valueMapFromObject(const se::Value& v, Map* ret, Entry entry)
{
    if (v.isUndefinedOrNull()) {
        ret->clear();
        return true;
    }
    // The callback stores into *ret itself; this function only empties it on failure. On success,
    // entries that were there before the call stay.
    if (!v.isObject() || !forEachOwnProperty(v.toObject(), entry)) {
        ret->clear();
        return false;
    }
    return true;
}

// A key made only of ASCII digits (the empty key included) and its decimal value; wraps like
// 32-bit arithmetic for keys too long for int32.
bool decimalKey(const std::string& key, int32_t* value)
{
    // Unsigned so that overflow wraps in a defined way. "12" runs 1, then 1 * 10 + 2 = 12;
    // "4294967297" wraps to 1; "-1" is refused at its sign. "07" and "7" give the same value.
    uint32_t number = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10u + static_cast<uint32_t>(c - '0');
    }
    *value = static_cast<int32_t>(number);
    return true;
}

} // namespace

// ---- Script value to primitive ----

bool seval_to_boolean(const se::Value& v, bool* ret)
{
    // Cannot fail, so the result is always true and the answer is in ret. Strings count by length
    // alone: "false" and "0" are both true. Null and undefined fall to the default, false.
    switch (v.getType()) {
    // Tested after conversion to int32_t, so 0.5 counts as false although a script would treat it
    // as true.
    case se::Value::Type::Number:
        *ret = korrin::truncateToInteger<int32_t>(v.toNumber()) != 0;
        break;
    case se::Value::Type::Boolean:
        *ret = v.toBoolean();
        break;
    case se::Value::Type::String:
        *ret = !v.toString().empty();
        break;
    case se::Value::Type::Object:
        *ret = true;
        break;
    default:
        *ret = false;
        break;
    }
    return true;
}

// Booleans are accepted from here through seval_to_uint8. __LINE__ and __func__ are expanded in
// each of these one-line bodies so that a report names the converter that was called.
bool seval_to_int32(const se::Value& v, int32_t* ret) { return integerFromNumberOrBoolean(v, ret, __LINE__, __func__); }
bool seval_to_uint32(const se::Value& v, uint32_t* ret) { return integerFromNumberOrBoolean(v, ret, __LINE__, __func__); }
bool seval_to_int16(const se::Value& v, int16_t* ret) { return integerFromNumberOrBoolean(v, ret, __LINE__, __func__); }
bool seval_to_uint16(const se::Value& v, uint16_t* ret) { return integerFromNumberOrBoolean(v, ret, __LINE__, __func__); }
bool seval_to_int8(const se::Value& v, int8_t* ret) { return integerFromNumberOrBoolean(v, ret, __LINE__, __func__); }
bool seval_to_uint8(const se::Value& v, uint8_t* ret) { return integerFromNumberOrBoolean(v, ret, __LINE__, __func__); }
// Booleans are not accepted here: true writes 0, reports and fails.
bool seval_to_float(const se::Value& v, float* ret) { return floatFromNumber(v, ret, __LINE__, __func__); }
bool seval_to_double(const se::Value& v, double* ret) { return floatFromNumber(v, ret, __LINE__, __func__); }
// From here on only numbers pass, unlike in seval_to_int32. The 64-bit results still come from a
// script number, a double, so integers beyond 2^53 may already have been rounded.
bool seval_to_long(const se::Value& v, int32_t* ret) { return integerFromNumber(v, ret, __LINE__, __func__); }
bool seval_to_ulong(const se::Value& v, uint32_t* ret) { return integerFromNumber(v, ret, __LINE__, __func__); }
bool seval_to_longlong(const se::Value& v, int64_t* ret) { return integerFromNumber(v, ret, __LINE__, __func__); }
bool seval_to_size(const se::Value& v, size_t* ret) { return integerFromNumber(v, ret, __LINE__, __func__); }
bool seval_to_ssize(const se::Value& v, ssize_t* ret) { return integerFromNumber(v, ret, __LINE__, __func__); }

// Accepts any kind of value and cannot fail; what is not a string is turned into text by
// toStringAnyType. Callers that need a real string must check isString themselves.
bool seval_to_std_string(const se::Value& v, std::string* ret)
{
    *ret = v.isString() ? v.toString() : v.toStringAnyType();
    return true;
}

// ---- Primitive to script value ----

bool boolean_to_seval(bool v, se::Value* ret)
{
    ret->setBoolean(v);
    return true;
}

// Every native number goes out as a double, which is exact for up to 32 bits. Larger 64-bit and
// size_t values can be rounded: 9007199254740993 becomes 9007199254740992.
#define KR_NUMBER_TO_SEVAL(name, Type)                                                                      \
    bool name(Type v, se::Value* ret)                                                                       \
    {                                                                                                       \
        ret->setNumber(static_cast<double>(v));                                                             \
        return true;                                                                                        \
    }
KR_NUMBER_TO_SEVAL(int8_to_seval, int8_t)
KR_NUMBER_TO_SEVAL(int16_to_seval, int16_t)
KR_NUMBER_TO_SEVAL(int32_to_seval, int32_t)
KR_NUMBER_TO_SEVAL(uint8_to_seval, uint8_t)
KR_NUMBER_TO_SEVAL(uint16_to_seval, uint16_t)
KR_NUMBER_TO_SEVAL(uint32_to_seval, uint32_t)
KR_NUMBER_TO_SEVAL(long_to_seval, int32_t)
KR_NUMBER_TO_SEVAL(ulong_to_seval, uint32_t)
KR_NUMBER_TO_SEVAL(float_to_seval, float)
KR_NUMBER_TO_SEVAL(double_to_seval, double)
KR_NUMBER_TO_SEVAL(longlong_to_seval, int64_t)
KR_NUMBER_TO_SEVAL(size_to_seval, size_t)
KR_NUMBER_TO_SEVAL(ssize_to_seval, ssize_t)
#undef KR_NUMBER_TO_SEVAL

bool std_string_to_seval(const std::string& v, se::Value* ret)
{
    ret->setString(v);
    return true;
}

// ---- Script object to math and colour types ----

namespace {
// The order in each list is a contract: the lambdas pick numbers by index and the writers list
// their values in the same order. The array length also sets N in the templates.
const char* const kXY[] = {"x", "y"};
const char* const kXYZ[] = {"x", "y", "z"};
const char* const kXYZW[] = {"x", "y", "z", "w"};
const char* const kWidthHeight[] = {"width", "height"};
const char* const kXYWH[] = {"x", "y", "w", "h"};
// Written by Rect_to_seval only. seval_to_Rect reads kXYWH, so a rectangle meant to be read back
// natively goes out through RectWH_to_seval.
const char* const kXYWidthHeight[] = {"x", "y", "width", "height"};
const char* const kRGB[] = {"r", "g", "b"};
const char* const kRGBA[] = {"r", "g", "b", "a"};
const char* const kSrcDst[] = {"src", "dst"};
} // namespace

// Members other than x and y are ignored, so a Vec3 object is accepted and loses its z.
bool seval_to_Vec2(const se::Value& v, korrin::Vec2* ret)
{
    return memberwise(v, ret, kXY, korrin::Vec2(0, 0), __LINE__, __func__, message::kVec2,
                      [](const double(&n)[2], korrin::Vec2* out) { out->set(float(n[0]), float(n[1])); });
}

bool seval_to_Vec3(const se::Value& v, korrin::Vec3* ret)
{
    return memberwise(v, ret, kXYZ, korrin::Vec3(0, 0, 0), __LINE__, __func__, message::kVec3,
                      [](const double(&n)[3], korrin::Vec3* out) { out->set(float(n[0]), float(n[1]), float(n[2])); });
}

// Zeroed up front, so even a value that is not an object leaves (0, 0, 0, 0) here, while the Vec2
// and Vec3 readers leave ret untouched in that case.
bool seval_to_Vec4(const se::Value& v, korrin::Vec4* ret)
{
    *ret = korrin::Vec4(0, 0, 0, 0);
    return memberwise(v, ret, kXYZW, korrin::Vec4(0, 0, 0, 0), __LINE__, __func__, message::kVec4,
                      [](const double(&n)[4], korrin::Vec4* out) {
                          out->set(float(n[0]), float(n[1]), float(n[2]), float(n[3]));
                      });
}

bool seval_to_Size(const se::Value& v, korrin::Size* ret)
{
    return memberwise(v, ret, kWidthHeight, korrin::Size(0, 0), __LINE__, __func__, message::kSize,
                      [](const double(&n)[2], korrin::Size* out) { *out = korrin::Size(float(n[0]), float(n[1])); });
}

bool seval_to_Rect(const se::Value& v, korrin::Rect* ret)
{
    return memberwise(v, ret, kXYWH, korrin::Rect(0, 0, 0, 0), __LINE__, __func__, message::kRect,
                      [](const double(&n)[4], korrin::Rect* out) {
                          *out = korrin::Rect(float(n[0]), float(n[1]), float(n[2]), float(n[3]));
                      });
}

// Components wrap through lowByte instead of saturating, so callers that want clamping do it
// before. A missing component makes the whole colour black and fails.
bool seval_to_Color3B(const se::Value& v, korrin::Color3B* ret)
{
    return memberwise(v, ret, kRGB, korrin::Color3B(0, 0, 0), __LINE__, __func__, message::kColor3B,
                      [](const double(&n)[3], korrin::Color3B* out) {
                          *out = korrin::Color3B(lowByte(n[0]), lowByte(n[1]), lowByte(n[2]));
                      });
}

// All of r, g, b and a are required: leaving out a does not mean opaque, it fails with opaque
// black. Color3B_to_seval adds an alpha, so its objects can be read here too.
bool seval_to_Color4B(const se::Value& v, korrin::Color4B* ret)
{
    return memberwise(v, ret, kRGBA, korrin::Color4B(0, 0, 0, 255), __LINE__, __func__, message::kColor4B,
                      [](const double(&n)[4], korrin::Color4B* out) {
                          *out = korrin::Color4B(lowByte(n[0]), lowByte(n[1]), lowByte(n[2]), lowByte(n[3]));
                      });
}

// Components are taken over without scaling or clamping: 1.5 stays 1.5, and 255 is not mapped to
// 1.
bool seval_to_Color3F(const se::Value& v, korrin::Color3F* ret)
{
    return memberwise(v, ret, kRGB, korrin::Color3F(0, 0, 0), __LINE__, __func__, message::kColor3F,
                      [](const double(&n)[3], korrin::Color3F* out) {
                          *out = korrin::Color3F(float(n[0]), float(n[1]), float(n[2]));
                      });
}

// The fallback is opaque black with alpha 1, where the byte colour uses 255.
bool seval_to_Color4F(const se::Value& v, korrin::Color4F* ret)
{
    return memberwise(v, ret, kRGBA, korrin::Color4F(0, 0, 0, 1), __LINE__, __func__, message::kColor4F,
                      [](const double(&n)[4], korrin::Color4F* out) {
                          *out = korrin::Color4F(float(n[0]), float(n[1]), float(n[2]), float(n[3]));
                      });
}

bool seval_to_blendfunc(const se::Value& v, korrin::BlendFunc* ret)
{
    if (!v.isObject()) {
        KR_REJECT(message::kBlendFunc);
        return false;
    }
    // Members only have to exist; a boolean reads as 1 or 0, any other kind as 0.
    double numbers[2];
    // Does not go through memberwise because that would refuse members that are not numbers.
    se::Value member;
    for (size_t i = 0; i < 2; ++i) {
        // Either name missing resets both factors to the default. With both present, {src: 1, dst:
        // "x"} succeeds with 1 and 0.
        if (!v.toObject()->getProperty(kSrcDst[i], &member)) {
            *ret = korrin::BlendFunc();
            return false;
        }
        numbers[i] = member.isNumber() || member.isBoolean() ? member.toNumber() : 0.0;
    }
    ret->src = korrin::truncateToInteger<uint32_t>(numbers[0]);
    ret->dst = korrin::truncateToInteger<uint32_t>(numbers[1]);
    return true;
}

namespace {

// "m00" ... "m15": the letter m and the index in two digits.
void matrixMemberName(unsigned index, char (&name)[4])
{
    // The array reference fixes the size at three characters and the terminator. Index 7 gives
    // "m07" and 12 gives "m12"; 105 would give "m05" again, so indexes must stay below 100.
    name[0] = 'm';
    name[1] = static_cast<char>('0' + (index / 10) % 10);
    name[2] = static_cast<char>('0' + index % 10);
    name[3] = '\0';
}

} // namespace

bool seval_to_Mat4(const se::Value& v, korrin::Mat4* ret)
{
    if (!v.isObject()) {
        KR_REJECT(message::kMatrix4);
        return false;
    }
    se::Object* obj = v.toObject();
    // Typed arrays take a shortcut that copies raw bytes; other objects are read member by member
    // below. If no bytes are available the matrix stays as it was and the call still succeeds.
    if (obj->isTypedArray()) {
        uint8_t* bytes = nullptr;
        size_t byteLength = 0;
        if (obj->getTypedArrayData(&bytes, &byteLength) && bytes != nullptr) {
            // Whatever the element type, the bytes are floats; a shorter array leaves the rest.
            std::memcpy(ret->m, bytes, std::min(byteLength, sizeof(ret->m)));
        }
        return true;
    }
    se::Value member;
    char name[4];
    for (unsigned i = 0; i < 16; ++i) {
        matrixMemberName(i, name);
        // Elements are written into ret as they are read, so a failure halfway has to reset the
        // matrix; otherwise it would mix new and old entries.
        if (!obj->getProperty(name, &member)) {
            *ret = korrin::Mat4();
            return false;
        }
        if (!member.isNumber()) {
            SE_LOG_ERROR("%s, %d: %u, not supported type in matrix\n", __FILE__, __LINE__, i);
            *ret = korrin::Mat4();
            return false;
        }
        ret->m[i] = member.toFloat();
    }
    return true;
}

// The lenient reader: once v is an object it cannot fail. out needs room for length floats, and a
// length of 0 or less writes nothing.
bool seval_to_mat(const se::Value& v, int length, float* out)
{
    if (!v.isObject()) {
        KR_REJECT(message::kMatrix);
        return false;
    }
    se::Value member;
    char name[4];
    // Stops at 100 because the names have two digits: index 100 would read "m00" a second time.
    // Entries of out from 100 on are left untouched.
    for (int i = 0; i < length && i < 100; ++i) {
        matrixMemberName(static_cast<unsigned>(i), name);
        // Missing members and other kinds read as 0.
        out[i] = v.toObject()->getProperty(name, &member) && member.isNumber() ? member.toFloat() : 0.0f;
    }
    return true;
}

bool seval_to_Data(const se::Value& v, korrin::Data* ret)
{
    if (!v.isObject() || !v.toObject()->isTypedArray()) {
        KR_REJECT(message::kData);
        return false;
    }
    uint8_t* bytes = nullptr;
    size_t byteLength = 0;
    // Data counts its bytes in an int32_t, so more than 2147483647 bytes are refused with an
    // emptied ret instead of being cut by the cast.
    if (!v.toObject()->getTypedArrayData(&bytes, &byteLength) || byteLength > size_t(INT32_MAX)) {
        ret->clear();
        return false;
    }
    ret->copy(bytes, static_cast<int32_t>(byteLength));
    return true;
}

// ---- Math and colour types to script value ----

bool Vec2_to_seval(const korrin::Vec2& v, se::Value* ret) { return numbersToObject(kXY, {v.x, v.y}, ret); }
bool Vec3_to_seval(const korrin::Vec3& v, se::Value* ret) { return numbersToObject(kXYZ, {v.x, v.y, v.z}, ret); }
bool Vec4_to_seval(const korrin::Vec4& v, se::Value* ret)
{
    return numbersToObject(kXYZW, {v.x, v.y, v.z, v.w}, ret);
}
bool Size_to_seval(const korrin::Size& v, se::Value* ret)
{
    return numbersToObject(kWidthHeight, {v.width, v.height}, ret);
}
// Flattens origin and size into one object with the long member names.
bool Rect_to_seval(const korrin::Rect& v, se::Value* ret)
{
    return numbersToObject(kXYWidthHeight, {v.origin.x, v.origin.y, v.size.width, v.size.height}, ret);
}
bool RectWH_to_seval(const korrin::Rect& v, se::Value* ret)
{
    return numbersToObject(kXYWH, {v.origin.x, v.origin.y, v.size.width, v.size.height}, ret);
}
// Adds a fixed alpha of 255, so scripts get the same shape as from Color4B_to_seval.
bool Color3B_to_seval(const korrin::Color3B& v, se::Value* ret)
{
    // The casts are required: a braced list does not allow the narrowing from a non-constant
    // integer to double.
    return numbersToObject(kRGBA, {double(v.r), double(v.g), double(v.b), 255.0}, ret);
}
bool Color4B_to_seval(const korrin::Color4B& v, se::Value* ret)
{
    return numbersToObject(kRGBA, {double(v.r), double(v.g), double(v.b), double(v.a)}, ret);
}
bool Color3F_to_seval(const korrin::Color3F& v, se::Value* ret) { return numbersToObject(kRGB, {v.r, v.g, v.b}, ret); }
bool Color4F_to_seval(const korrin::Color4F& v, se::Value* ret)
{
    return numbersToObject(kRGBA, {v.r, v.g, v.b, v.a}, ret);
}
bool BlendFunc_to_seval(const korrin::BlendFunc& v, se::Value* ret)
{
    return numbersToObject(kSrcDst, {double(v.src), double(v.dst)}, ret);
}

// Produces an array of 16 numbers in the storage order of m, not an object with the m00 to m15
// members that seval_to_Mat4 looks up.
bool Mat4_to_seval(const korrin::Mat4& v, se::Value* ret)
{
    return fillArray(16, ret, [&v](size_t i, se::Value* item) {
        item->setNumber(v.m[i]);
        return true;
    });
}

bool Data_to_seval(const korrin::Data& v, se::Value* ret)
{
    // Empty data goes out as null, not as a typed array of length 0, so scripts must test for null
    // before reading a length.
    if (v.isEmpty()) {
        ret->setNull();
        return true;
    }
    se::Object* array = se::Object::createUint8TypedArray(v.getBytes(), static_cast<size_t>(v.getSize()));
    if (array == nullptr) {
        ret->setUndefined();
        return false;
    }
    // ret has to take hold of the array before decRef gives up the creation reference; in the
    // opposite order the object could be gone before ret uses it.
    ret->setObject(array, true);
    array->decRef();
    return true;
}

// ---- Script value to standard containers ----

bool seval_to_std_vector_string(const se::Value& v, std::vector<std::string>* ret)
{
    return vectorFromArray(v, ret, __LINE__, __func__, message::kVectorOfString,
                           [](const se::Value& element, std::string* native) {
                               // Elements are not turned into text: ["a", 1] fails and empties the
                               // vector, although seval_to_std_string would accept the 1.
                               if (!element.isString()) {
                                   return false;
                               }
                               *native = element.toString();
                               return true;
                           });
}

bool seval_to_std_vector_float(const se::Value& v, std::vector<float>* ret)
{
    return vectorFromArray(v, ret, __LINE__, __func__, message::kVectorOfFloat,
                           [](const se::Value& element, float* native) {
                               // NaN is a number here and passes into the vector, unlike in
                               // seval_to_float, which refuses it.
                               if (!element.isNumber()) {
                                   return false;
                               }
                               *native = element.toFloat();
                               return true;
                           });
}

// Takes typed arrays of 8, 16 and 32-bit integers as well as plain arrays of numbers.
bool seval_to_std_vector_int(const se::Value& v, std::vector<int32_t>* ret)
{
    return integerVector(v, ret, true, __LINE__, __func__, message::kVectorOfInt);
}

// Takes only the 16-bit typed arrays, but a plain array may hold any numbers, each converted to
// uint16_t.
bool seval_to_std_vector_uint16(const se::Value& v, std::vector<uint16_t>* ret)
{
    return integerVector(v, ret, false, __LINE__, __func__, message::kVectorOfUint16);
}

bool seval_to_std_vector_Vec2(const se::Value& v, std::vector<korrin::Vec2>* ret)
{
    // An element that is not an object is reported with the Vec2 message; one that lacks x or y
    // fails without a report. Both empty the vector.
    return vectorFromArray(v, ret, __LINE__, __func__, message::kVectorOfVec2, [](const se::Value& element, korrin::Vec2* native) {
        return seval_to_Vec2(element, native);
    });
}

bool seval_to_std_map_string_string(const se::Value& v, std::map<std::string, std::string>* ret)
{
    // Nothing given means an empty map, so optional script arguments need no special handling by
    // the caller.
    if (v.isUndefinedOrNull()) {
        ret->clear();
        return true;
    }
    if (!v.isObject()) {
        KR_REJECT(message::kMapOfStringToString);
        return false;
    }
    const bool ok = forEachOwnProperty(v.toObject(), [ret](const std::string& key, const se::Value& property) {
        std::string text;
        // The result can be ignored because this converter accepts every kind of value.
        seval_to_std_string(property, &text);
        // emplace does not overwrite: a key that was in the map before the call keeps its old
        // text.
        ret->emplace(key, std::move(text));
        return true;
    });
    if (!ok) {
        ret->clear();
    }
    return ok;
}

namespace {

// The bounds of one variant conversion, shared by the values, arrays and maps it goes through:
// how deep it is in arrays and objects, and how many more values it may make. A cyclic value
// would recurse without end; an object that holds one object twice, level by level, doubles the
// work with each level although it is small.
struct VariantBudget {
    // Counts the levels open at this moment, not a total, so siblings do not add up.
    int depth = 0;
    // Only ever goes down within one conversion. Twenty levels that each hold the next object
    // twice stay shallow, yet ask for about 2^20 = 1048576 values at the bottom; this count is
    // what stops that.
    uint32_t valuesLeft = korrin::conversions::kMaxArrayElements;
    // A bound was reached and reported; the conversion fails on its way out.
    bool exceeded = false;
};

// Reports the first bound a conversion reaches; false.
bool exceed(VariantBudget& budget, const char* what)
{
    if (!budget.exceeded) {
        budget.exceeded = true;
        SE_LOG_ERROR("Value %s to convert\n", what);
    }
    return false;
}

// Declared ahead because variantFrom and these functions call each other.
bool variantVectorFrom(const se::Value& v, korrin::ValueVector* ret, VariantBudget& budget);
template <class Map, class Entry>
bool variantMapFrom(const se::Value& v, Map* ret, VariantBudget& budget, Entry entry);

// One value counts against the budget; a container also goes one level down while its entries
// convert.
bool variantFrom(const se::Value& v, korrin::Value* ret, VariantBudget& budget)
{
    // Tested before the decrement, since an unsigned 0 would wrap to 4294967295 and lift the
    // limit.
    if (budget.valuesLeft == 0) {
        *ret = korrin::Value::Null;
        return exceed(budget, "holds too many values");
    }
    --budget.valuesLeft;
    switch (v.getType()) {
    case se::Value::Type::Number:
        *ret = korrin::Value(v.toNumber());
        return true;
    case se::Value::Type::Boolean:
        *ret = korrin::Value(v.toBoolean());
        return true;
    case se::Value::Type::String:
        *ret = korrin::Value(v.toString());
        return true;
    case se::Value::Type::Object: {
        bool ok;
        // Script arrays are objects too; without this test first they would turn into maps with
        // the keys "0", "1" and so on.
        if (v.toObject()->isArray()) {
            korrin::ValueVector vector;
            ok = variantVectorFrom(v, &vector, budget);
            *ret = korrin::Value(std::move(vector));
        } else {
            korrin::ValueMap map;
            // Each nested object fills its own local map, which is moved into the variant only
            // after the walk.
            ok = variantMapFrom(v, &map, budget, [&map](const std::string& key, korrin::Value&& native) {
                map.emplace(key, std::move(native));
                return true;
            });
            *ret = korrin::Value(std::move(map));
        }
        // A failure anywhere below gives Null for the whole container, so a partial tree does not
        // reach the caller.
        if (!ok) {
            *ret = korrin::Value::Null;
        }
        return ok;
    }
    // Null and undefined both become a Null variant and count as success, so this Null differs
    // from a failed one only by the return value.
    default:
        *ret = korrin::Value::Null;
        return true;
    }
}

// Runs `convert` one level further down; false below kMaxValueDepth.
template <class Convert>
bool oneLevelDown(VariantBudget& budget, Convert convert)
{
    if (budget.depth == korrin::conversions::kMaxValueDepth) {
        return exceed(budget, "nested too deep (or cyclic)");
    }
    ++budget.depth;
    const bool ok = convert();
    // Taken back on success and on failure alike, so the next sibling starts from the same depth.
    --budget.depth;
    return ok;
}

bool variantVectorFrom(const se::Value& v, korrin::ValueVector* ret, VariantBudget& budget)
{
    uint32_t length = 0;
    // A non-array fails here without a message; an over-long one is logged by isWalkableLength.
    if (!korrin::conversions::arrayLengthOf(v, &length)) {
        ret->clear();
        return false;
    }
    se::Object* array = v.toObject();
    // The whole loop shares one level, so an array at the limit fails even when it is empty.
    const bool ok = oneLevelDown(budget, [&] {
        se::Value element;
        for (uint32_t i = 0; i < length; ++i) {
            // An element that cannot be read is skipped.
            if (!array->getArrayElement(i, &element)) {
                // The native vector gets shorter then and later elements move up: if index 1 of
                // three cannot be read, the old index 2 ends at 1.
                continue;
            }
            korrin::Value native;
            if (!variantFrom(element, &native, budget)) {
                return false;
            }
            ret->push_back(std::move(native));
        }
        return true;
    });
    if (!ok) {
        ret->clear();
    }
    return ok;
}

// `entry(key, value)` stores each converted property; it answers false to fail the map.
template <class Map, class Entry>
bool variantMapFrom(const se::Value& v, Map* ret, VariantBudget& budget, Entry entry)
{
    return valueMapFromObject(v, ret, [&](const std::string& key, const se::Value& property) {
        // The level is entered for each property, so an object without properties still converts
        // at the limit.
        return oneLevelDown(budget, [&] {
            korrin::Value native;
            // The order of the two operands matters: entry may only store the value once it has
            // converted, and it takes it by move.
            return variantFrom(property, &native, budget) && entry(key, std::move(native));
        });
    });
}

} // namespace

// Each public call starts a fresh budget; the nested steps share it by reference.
bool seval_to_ccvalue(const se::Value& v, korrin::Value* ret)
{
    VariantBudget budget;
    return variantFrom(v, ret, budget);
}

bool seval_to_ccvaluevector(const se::Value& v, korrin::ValueVector* ret)
{
    VariantBudget budget;
    return variantVectorFrom(v, ret, budget);
}

bool seval_to_ccvaluemap(const se::Value& v, korrin::ValueMap* ret)
{
    VariantBudget budget;
    // Stores straight into the caller's map, so a key already present keeps its old value.
    return variantMapFrom(v, ret, budget, [ret](const std::string& key, korrin::Value&& native) {
        ret->emplace(key, std::move(native));
        return true;
    });
}

bool seval_to_ccvaluemapintkey(const se::Value& v, korrin::ValueMapIntKey* ret)
{
    VariantBudget budget;
    return valueMapFromObject(v, ret, [&](const std::string& key, const se::Value& property) {
        int32_t intKey = 0;
        // Other keys are skipped without failing: {"1": a, "x": b} gives only the entry 1. The
        // skip comes before the conversion, so such a property costs nothing from the budget.
        if (!decimalKey(key, &intKey)) {
            SE_LOG_DEBUG("seval_to_ccvaluemapintkey, found not numeric key: %s", key.c_str());
            return true;
        }
        return oneLevelDown(budget, [&] {
            korrin::Value native;
            // Only the outermost map has integer keys; objects nested inside go through
            // variantFrom and become maps with string keys.
            if (!variantFrom(property, &native, budget)) {
                return false;
            }
            // "7" and "07" both lead to 7; the first one walked is kept.
            ret->emplace(intKey, std::move(native));
            return true;
        });
    });
}

bool sevals_to_ccvaluevector(const se::ValueArray& args, korrin::ValueVector* ret)
{
    // One budget covers the whole argument list, so many large arguments together can reach the
    // limit that each alone would not.
    VariantBudget budget;
    for (const se::Value& arg : args) {
        korrin::Value native;
        if (!variantFrom(arg, &native, budget)) {
            // One failed argument drops them all, so the vector never holds a list with shifted
            // positions.
            ret->clear();
            return false;
        }
        ret->push_back(std::move(native));
    }
    return true;
}

// ---- Native containers to script value ----

namespace {

// The plain overload wins for std::string, which the numeric template could not cast. Both must
// stand above std_vector_to_seval, because lookup by argument type does not reach global functions
// declared after it for these types.
bool elementToSeval(const std::string& v, se::Value* ret) { return std_string_to_seval(v, ret); }
template <class Number>
bool elementToSeval(Number v, se::Value* ret)
{
    ret->setNumber(static_cast<double>(v));
    return true;
}

} // namespace

template <class T>
bool std_vector_to_seval(const std::vector<T>& v, se::Value* ret)
{
    return fillArray(v.size(), ret, [&v](size_t i, se::Value* item) { return elementToSeval(v[i], item); });
}
// The template body is visible only in this source file, so a further element type needs its own
// instantiation here or its callers will not link.
template bool std_vector_to_seval(const std::vector<std::string>&, se::Value*);
template bool std_vector_to_seval(const std::vector<int32_t>&, se::Value*);
template bool std_vector_to_seval(const std::vector<float>&, se::Value*);
template bool std_vector_to_seval(const std::vector<uint16_t>&, se::Value*);

bool std_vector_string_to_seval(const std::vector<std::string>& v, se::Value* ret) { return std_vector_to_seval(v, ret); }
bool std_vector_int_to_seval(const std::vector<int32_t>& v, se::Value* ret) { return std_vector_to_seval(v, ret); }
bool std_vector_float_to_seval(const std::vector<float>& v, se::Value* ret) { return std_vector_to_seval(v, ret); }
bool std_vector_uint16_to_seval(const std::vector<uint16_t>& v, se::Value* ret) { return std_vector_to_seval(v, ret); }

bool std_map_string_string_to_seval(const std::map<std::string, std::string>& v, se::Value* ret)
{
    se::RootedObjectHolder obj(se::Object::createPlainObject());
    for (const auto& [key, text] : v) {
        // Entries with an empty key are left out of the object without failing the conversion.
        if (!key.empty()) {
            obj->setProperty(key.c_str(), se::Value(text));
        }
    }
    ret->setObject(obj.get());
    return true;
}

namespace {

// Declared ahead because the vector and map writers below call back into it.
bool variantToValue(const korrin::Value& v, se::Value* ret, int depth);

// Native variants nest as deep as the file they were read from: a container below
// kMaxValueDepth fails (ret undefined) instead of using up the native stack.
bool belowDepthLimit(int depth, se::Value* ret)
{
    // The outermost container has depth 0, so exactly kMaxValueDepth nested containers pass and
    // the next one fails.
    if (depth < korrin::conversions::kMaxValueDepth) {
        return true;
    }
    SE_LOG_ERROR("Value nested too deep to convert\n");
    ret->setUndefined();
    return false;
}

bool variantVectorToValue(const korrin::ValueVector& v, se::Value* ret, int depth)
{
    // Depth travels by value here, so nothing has to be restored on the way out, unlike in
    // VariantBudget. The limit is tested before an array is created.
    return belowDepthLimit(depth, ret) && fillArray(v.size(), ret, [&v, depth](size_t i, se::Value* item) {
               return variantToValue(v[i], item, depth + 1);
           });
}

// A plain object of the map's entries under the names `nameOf` gives (null: skip the entry).
template <class Map, class NameOf>
bool variantMapToValue(const Map& v, se::Value* ret, int depth, NameOf nameOf)
{
    if (!belowDepthLimit(depth, ret)) {
        return false;
    }
    // Rooted for the whole walk, since converting the entries creates further script objects.
    se::RootedObjectHolder obj(se::Object::createPlainObject());
    se::Value item;
    std::string name;
    for (const auto& [key, value] : v) {
        if (!nameOf(key, &name)) {
            continue;
        }
        // One failed entry discards the object and leaves ret undefined; a skipped name does not
        // count as a failure.
        if (!variantToValue(value, &item, depth + 1)) {
            ret->setUndefined();
            return false;
        }
        obj->setProperty(name.c_str(), item);
    }
    ret->setObject(obj.get());
    return true;
}

// Answers false for the empty key, which makes variantMapToValue pass over that entry.
bool nameOfStringKey(const std::string& key, std::string* name)
{
    *name = key;
    return !key.empty();
}

// Names every key, so no entry is skipped. Negative keys keep their sign: -5 becomes "-5".
bool nameOfIntKey(int32_t key, std::string* name)
{
    *name = std::to_string(key);
    return true;
}

bool variantToValue(const korrin::Value& v, se::Value* ret, int depth)
{
    using Type = korrin::Value::Type;
    switch (v.getType()) {
    case Type::NONE:
        ret->setNull();
        return true;
    case Type::INTEGER:
        ret->setNumber(v.asInt());
        return true;
    case Type::UNSIGNED:
        ret->setNumber(v.asUnsignedInt());
        return true;
    case Type::FLOAT:
    case Type::DOUBLE:
        ret->setNumber(v.asDouble());
        return true;
    case Type::BOOLEAN:
        ret->setBoolean(v.asBool());
        return true;
    case Type::STRING:
        ret->setString(v.asString());
        return true;
    case Type::VECTOR:
        // The depth is handed on unchanged; the container functions add one themselves when they
        // descend to their elements.
        return variantVectorToValue(v.asValueVector(), ret, depth);
    case Type::MAP:
        return variantMapToValue(v.asValueMap(), ret, depth, nameOfStringKey);
    case Type::INT_KEY_MAP:
        return variantMapToValue(v.asIntKeyMap(), ret, depth, nameOfIntKey);
    // ret is not written here. Inside a container the calling function sets its own ret to
    // undefined, while at top level ret keeps its former value.
    default:
        SE_LOG_ERROR("Could not the way to convert korrin::Value::Type (%d) type!", static_cast<int>(v.getType()));
        return false;
    }
}

} // namespace

bool ccvalue_to_seval(const korrin::Value& v, se::Value* ret) { return variantToValue(v, ret, 0); }

bool ccvaluevector_to_seval(const korrin::ValueVector& v, se::Value* ret) { return variantVectorToValue(v, ret, 0); }

bool ccvaluemap_to_seval(const korrin::ValueMap& v, se::Value* ret)
{
    return variantMapToValue(v, ret, 0, nameOfStringKey);
}

bool ccvaluemapintkey_to_seval(const korrin::ValueMapIntKey& v, se::Value* ret)
{
    return variantMapToValue(v, ret, 0, nameOfIntKey);
}

// ---- Native objects ----

namespace korrin::conversions {

bool nativeObjectToValue(void* v, se::ScriptClass* cls, void (*retain)(void*), se::Value* ret,
                         bool* isReturnCachedValue)
{
    // Looked up before the conversion, since that may itself create the wrapper and every object
    // would then seem cached.
    bool cached = false;
    if (v != nullptr) {
        if (se::Object* wrapper = se::Object::getByNativePtr(v)) {
            cached = true;
            // getByNativePtr hands out a reference with the wrapper; only its existence matters
            // here, so the reference is given back at once.
            wrapper->decRef();
        }
    }
    // Written even if the conversion below fails. A null v counts as not cached.
    if (isReturnCachedValue != nullptr) {
        *isReturnCachedValue = cached;
    }
    bool newOwner = false;
    const bool ok = se::binding::nativePointerToValue(v, cls, ret, &newOwner);
    // Retains only when the conversion made a new owner, so the native object gains one reference
    // for that owner and not one for each time it is passed to a script.
    if (ok && newOwner && retain != nullptr) {
        retain(v);
    }
    return ok;
}

} // namespace korrin::conversions

bool korrin::conversions::isWalkableLength(uint32_t length)
{
    // The limit itself is still allowed.
    if (length <= kMaxArrayElements) {
        return true;
    }
    SE_LOG_ERROR("Array of %u elements is too long to convert\n", length);
    return false;
}

bool korrin::conversions::arrayLengthOf(const se::Value& v, uint32_t* length)
{
    // The order of the tests matters: each relies on the one before, and the length is only judged
    // after it has been read.
    if (v.isObject() && v.toObject()->isArray() && v.toObject()->getArrayLength(length) && isWalkableLength(*length)) {
        return true;
    }
    *length = 0;
    return false;
}

void korrin::conversions::reportRejectedValue(const char* file, int line, const char* converter, const char* text)
{
    // The line goes in twice on purpose: once for the log prefix and once for the text after the
    // file name. The message itself follows as a separate entry.
    se::logError("E/jswrapper (%d): jsb: ERROR: File %s: Line: %d, Function: %s\n", line, file, line, converter);
    se::logError("E/jswrapper (%d): %s\n", line, text);
}
