// Conversions between script values and native types: one family of free functions per native
// type, `seval_to_<type>` (script value to native) and `<type>_to_seval` (native to script value),
// used by every binding. The se::Converter specialisations at the end make the same functions
// the converters of the binding shapes, so a binding row that names a native signature gets them.
//
// The family rule:
// - `bool seval_to_<type>(const se::Value& v, <type>* out)` returns true on success. On failure
//   out is left at the type's default (member-wise converters: Vec* and Size zero, Color4B
//   (0,0,0,255), Color4F (0,0,0,1), BlendFunc (1,0), Mat4 identity, Value null), at 0 (numbers)
//   or empty (containers).
// - `bool <type>_to_seval(const <type>& v, se::Value* ret)` fills ret; objects it makes are held
//   rooted while they are filled and handed over in ret without auto-rooting (Data_to_seval's
//   Uint8Array is the one auto-rooted result).
// - A converter that rejects the kind of v logs two lines through se::logError: the header
//   "jsb: ERROR: File %s: Line: %d, Function: %s\n" with its own name, then its message. A member,
//   element or entry that fails inside an accepted value is not logged.
//
// Design decisions:
// - Every integer comes from a number through korrin::truncateToInteger (base/IntegerConversion.h):
//   truncation toward zero, no undefined behaviour for NaN, infinities or numbers out of range.
// - 64-bit integers and sizes convert to and from double directly (exact up to 2^53); the 32-bit
//   "long" of the scripts' view is int32_t / uint32_t here, whatever width `long` has.
// - Containers from scripts are appended to: callers pass empty ones. Maps keep the first value
//   of a key.
// - Nothing from a script sizes a native allocation or a walk by itself: arrays are walked
//   element by element up to kMaxArrayElements (a sparse `new Array(1e9)` holds nothing yet
//   claims a billion elements; a plain object's "length" is anything), never reserved by their
//   length, and objects that are not arrays are no lists. Variant values follow arrays and
//   objects down to kMaxValueDepth levels (a cyclic value never ends) and make at most
//   kMaxArrayElements values in one conversion (an object holding one object twice, level by
//   level, is small but doubles the work with every level).
//
// Threading: script engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/Data.h"
#include "base/Ref.h"
#include "base/Value.h"
#include "base/math/Color.h"
#include "base/math/Geometry.h"
#include "base/math/Mat4.h"
#include "base/math/Vec2.h"
#include "base/math/Vec3.h"
#include "base/math/Vec4.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"

namespace korrin {

// A GL blend function: two GL blend factors.
struct BlendFunc {
    uint32_t src = 1; // GL_ONE
    uint32_t dst = 0; // GL_ZERO
};

} // namespace korrin

namespace korrin::conversions {

// No list a game hands to native code comes near these.
constexpr uint32_t kMaxArrayElements = 1u << 20;
constexpr int kMaxValueDepth = 128;

// Whether a converter walks an array of `length` elements: false, with an error line, above
// kMaxArrayElements.
bool isWalkableLength(uint32_t length);
// The length of a script array to walk: false (and 0) for a value that is not an array, for a
// length that cannot be read, and (isWalkableLength) for one too long.
bool arrayLengthOf(const se::Value& v, uint32_t* length);

} // namespace korrin::conversions

// ---- Script value to primitive ----

// Always succeeds: numbers by their 32-bit truncation, strings when not empty, objects true.
bool seval_to_boolean(const se::Value& v, bool* ret);
// Numbers truncated, booleans 1 or 0; other kinds 0 and false.
bool seval_to_int32(const se::Value& v, int32_t* ret);
bool seval_to_uint32(const se::Value& v, uint32_t* ret);
bool seval_to_int16(const se::Value& v, int16_t* ret);
bool seval_to_uint16(const se::Value& v, uint16_t* ret);
bool seval_to_int8(const se::Value& v, int8_t* ret);
bool seval_to_uint8(const se::Value& v, uint8_t* ret);
// Numbers only (NaN is 0 and false); booleans and other kinds are 0 and false.
bool seval_to_float(const se::Value& v, float* ret);
bool seval_to_double(const se::Value& v, double* ret);
bool seval_to_long(const se::Value& v, int32_t* ret);
bool seval_to_ulong(const se::Value& v, uint32_t* ret);
bool seval_to_longlong(const se::Value& v, int64_t* ret);
bool seval_to_size(const se::Value& v, size_t* ret);
bool seval_to_ssize(const se::Value& v, ssize_t* ret);
// Always succeeds: the value's text form ("undefined", "null", "true", "%.17g", ...).
bool seval_to_std_string(const se::Value& v, std::string* ret);

// ---- Primitive to script value (all succeed) ----

bool boolean_to_seval(bool v, se::Value* ret);
bool int8_to_seval(int8_t v, se::Value* ret);
bool int16_to_seval(int16_t v, se::Value* ret);
bool int32_to_seval(int32_t v, se::Value* ret);
bool uint8_to_seval(uint8_t v, se::Value* ret);
bool uint16_to_seval(uint16_t v, se::Value* ret);
bool uint32_to_seval(uint32_t v, se::Value* ret);
bool long_to_seval(int32_t v, se::Value* ret);
bool ulong_to_seval(uint32_t v, se::Value* ret);
bool float_to_seval(float v, se::Value* ret);
bool double_to_seval(double v, se::Value* ret);
bool longlong_to_seval(int64_t v, se::Value* ret);
bool size_to_seval(size_t v, se::Value* ret);
bool ssize_to_seval(ssize_t v, se::Value* ret);
bool std_string_to_seval(const std::string& v, se::Value* ret);

// ---- Script object to math and colour types ----

bool seval_to_Vec2(const se::Value& v, korrin::Vec2* ret);
bool seval_to_Vec3(const se::Value& v, korrin::Vec3* ret);
bool seval_to_Vec4(const se::Value& v, korrin::Vec4* ret);
bool seval_to_Size(const se::Value& v, korrin::Size* ret);
// Members "x", "y", "w", "h".
bool seval_to_Rect(const se::Value& v, korrin::Rect* ret);
bool seval_to_Color3B(const se::Value& v, korrin::Color3B* ret);
bool seval_to_Color4B(const se::Value& v, korrin::Color4B* ret);
bool seval_to_Color3F(const se::Value& v, korrin::Color3F* ret);
bool seval_to_Color4F(const se::Value& v, korrin::Color4F* ret);
// Members "src" and "dst" must exist; each is taken as a number whatever its kind.
bool seval_to_blendfunc(const se::Value& v, korrin::BlendFunc* ret);
// A typed array (its first 64 bytes as floats) or the members "m00" ... "m15".
bool seval_to_Mat4(const se::Value& v, korrin::Mat4* ret);
// `length` members "m00", "m01", ... of an object as floats into out[0 .. length).
bool seval_to_mat(const se::Value& v, int length, float* out);
// A typed array's bytes, copied.
bool seval_to_Data(const se::Value& v, korrin::Data* ret);

// ---- Math and colour types to script value ----

bool Vec2_to_seval(const korrin::Vec2& v, se::Value* ret);
bool Vec3_to_seval(const korrin::Vec3& v, se::Value* ret);
bool Vec4_to_seval(const korrin::Vec4& v, se::Value* ret);
bool Size_to_seval(const korrin::Size& v, se::Value* ret);
// {x, y, width, height}.
bool Rect_to_seval(const korrin::Rect& v, se::Value* ret);
// {x, y, w, h}.
bool RectWH_to_seval(const korrin::Rect& v, se::Value* ret);
bool Color3B_to_seval(const korrin::Color3B& v, se::Value* ret);
bool Color4B_to_seval(const korrin::Color4B& v, se::Value* ret);
bool Color3F_to_seval(const korrin::Color3F& v, se::Value* ret);
bool Color4F_to_seval(const korrin::Color4F& v, se::Value* ret);
bool BlendFunc_to_seval(const korrin::BlendFunc& v, se::Value* ret);
// An array of the 16 floats in storage (column-major) order.
bool Mat4_to_seval(const korrin::Mat4& v, se::Value* ret);
// Null for an empty Data, else an auto-rooted Uint8Array with a copy of the bytes.
bool Data_to_seval(const korrin::Data& v, se::Value* ret);

// ---- Script value to standard containers ----

bool seval_to_std_vector_string(const se::Value& v, std::vector<std::string>* ret);
bool seval_to_std_vector_float(const se::Value& v, std::vector<float>* ret);
// An array of numbers, or an integer typed array read from its bytes.
bool seval_to_std_vector_int(const se::Value& v, std::vector<int32_t>* ret);
bool seval_to_std_vector_uint16(const se::Value& v, std::vector<uint16_t>* ret);
bool seval_to_std_vector_Vec2(const se::Value& v, std::vector<korrin::Vec2>* ret);
bool seval_to_std_map_string_string(const se::Value& v, std::map<std::string, std::string>* ret);
bool seval_to_ccvalue(const se::Value& v, korrin::Value* ret);
bool seval_to_ccvaluevector(const se::Value& v, korrin::ValueVector* ret);
bool seval_to_ccvaluemap(const se::Value& v, korrin::ValueMap* ret);
// Keys made only of the digits 0 to 9 become int keys; other keys are skipped with a debug line.
bool seval_to_ccvaluemapintkey(const se::Value& v, korrin::ValueMapIntKey* ret);
bool sevals_to_ccvaluevector(const se::ValueArray& args, korrin::ValueVector* ret);

// ---- Native containers to script value ----

// A new array as long as the vector; element i is the converted element i.
template <class T>
bool std_vector_to_seval(const std::vector<T>& v, se::Value* ret);
bool std_vector_string_to_seval(const std::vector<std::string>& v, se::Value* ret);
bool std_vector_int_to_seval(const std::vector<int32_t>& v, se::Value* ret);
bool std_vector_float_to_seval(const std::vector<float>& v, se::Value* ret);
bool std_vector_uint16_to_seval(const std::vector<uint16_t>& v, se::Value* ret);
// Empty keys are skipped.
bool std_map_string_string_to_seval(const std::map<std::string, std::string>& v, se::Value* ret);
// A byte Value is not converted: logged, false.
bool ccvalue_to_seval(const korrin::Value& v, se::Value* ret);
bool ccvaluevector_to_seval(const korrin::ValueVector& v, se::Value* ret);
// Empty keys are skipped.
bool ccvaluemap_to_seval(const korrin::ValueMap& v, se::Value* ret);
bool ccvaluemapintkey_to_seval(const korrin::ValueMapIntKey& v, se::Value* ret);

// ---- Native objects ----

namespace korrin::conversions {
// The two lines of a converter that rejects the kind of its value (the family rule above).
void reportRejectedValue(const char* file, int line, const char* converter, const char* text);

// The wrapper of a native object, or a new object of its class carrying it (auto-rooted in ret;
// `retain` runs on it once). Undefined (and true) when no class is known for it.
bool nativeObjectToValue(void* v, se::ScriptClass* cls, void (*retain)(void*), se::Value* ret,
                         bool* isReturnCachedValue);
} // namespace korrin::conversions

// Null gives null; a native object already wrapped gives its wrapper (*isReturnCachedValue true);
// otherwise a new object of the class registered for its dynamic type (or T) carries it, and a
// korrin::Ref is retained once for the script object, whose finalizer releases it.
template <class T>
bool native_ptr_to_seval(T* v, se::Value* ret, bool* isReturnCachedValue = nullptr)
{
    using Plain = std::remove_cv_t<T>;
    se::ScriptClass* cls = ClassTypeRegistry::findClass<Plain>(v);
    if (cls == nullptr) {
        cls = se::binding::NativeClassOf<Plain>::cls;
    }
    void (*retain)(void*) = nullptr;
    if constexpr (std::is_base_of_v<korrin::Ref, Plain>) {
        retain = [](void* p) { static_cast<Plain*>(p)->retain(); };
    }
    return korrin::conversions::nativeObjectToValue(const_cast<Plain*>(v), cls, retain, ret, isReturnCachedValue);
}

// Undefined and null give null and true; an object gives its native object when that is a T (of
// T's script class or a class registered below it); an object without one, or with a native
// object of another class, null and false; other kinds null and false. The argument converter of
// T* in binding rows, for hand-written bodies.
template <class T>
bool seval_to_native_ptr(const se::Value& v, T** ret)
{
    return se::Converter<T*>::fromValue(v, ret);
}

// ---- The same functions as converters of the binding shapes ----

namespace korrin::conversions {

// A converter made of a family's two functions.
template <class T, bool (*From)(const se::Value&, T*), auto To>
struct FamilyConverter {
    static bool fromValue(const se::Value& v, T* out) { return From(v, out); }
    static bool toValue(const T& v, se::Value* out) { return To(v, out); }
};

} // namespace korrin::conversions

namespace se {

template <>
struct Converter<korrin::Vec2> : korrin::conversions::FamilyConverter<korrin::Vec2, seval_to_Vec2, Vec2_to_seval> {};
template <>
struct Converter<korrin::Vec3> : korrin::conversions::FamilyConverter<korrin::Vec3, seval_to_Vec3, Vec3_to_seval> {};
template <>
struct Converter<korrin::Vec4> : korrin::conversions::FamilyConverter<korrin::Vec4, seval_to_Vec4, Vec4_to_seval> {};
template <>
struct Converter<korrin::Size> : korrin::conversions::FamilyConverter<korrin::Size, seval_to_Size, Size_to_seval> {};
template <>
struct Converter<korrin::Rect> : korrin::conversions::FamilyConverter<korrin::Rect, seval_to_Rect, Rect_to_seval> {};
template <>
struct Converter<korrin::Color3B>
    : korrin::conversions::FamilyConverter<korrin::Color3B, seval_to_Color3B, Color3B_to_seval> {};
template <>
struct Converter<korrin::Color4B>
    : korrin::conversions::FamilyConverter<korrin::Color4B, seval_to_Color4B, Color4B_to_seval> {};
template <>
struct Converter<korrin::Color3F>
    : korrin::conversions::FamilyConverter<korrin::Color3F, seval_to_Color3F, Color3F_to_seval> {};
template <>
struct Converter<korrin::Color4F>
    : korrin::conversions::FamilyConverter<korrin::Color4F, seval_to_Color4F, Color4F_to_seval> {};
template <>
struct Converter<korrin::BlendFunc>
    : korrin::conversions::FamilyConverter<korrin::BlendFunc, seval_to_blendfunc, BlendFunc_to_seval> {};
template <>
struct Converter<korrin::Mat4> : korrin::conversions::FamilyConverter<korrin::Mat4, seval_to_Mat4, Mat4_to_seval> {};
template <>
struct Converter<korrin::Data> : korrin::conversions::FamilyConverter<korrin::Data, seval_to_Data, Data_to_seval> {};
template <>
struct Converter<korrin::Value>
    : korrin::conversions::FamilyConverter<korrin::Value, seval_to_ccvalue, ccvalue_to_seval> {};
template <>
struct Converter<korrin::ValueVector>
    : korrin::conversions::FamilyConverter<korrin::ValueVector, seval_to_ccvaluevector, ccvaluevector_to_seval> {};
template <>
struct Converter<korrin::ValueMap>
    : korrin::conversions::FamilyConverter<korrin::ValueMap, seval_to_ccvaluemap, ccvaluemap_to_seval> {};
template <>
struct Converter<korrin::ValueMapIntKey>
    : korrin::conversions::FamilyConverter<korrin::ValueMapIntKey, seval_to_ccvaluemapintkey,
                                           ccvaluemapintkey_to_seval> {};
template <>
struct Converter<std::vector<std::string>>
    : korrin::conversions::FamilyConverter<std::vector<std::string>, seval_to_std_vector_string,
                                           std_vector_string_to_seval> {};
template <>
struct Converter<std::vector<float>>
    : korrin::conversions::FamilyConverter<std::vector<float>, seval_to_std_vector_float, std_vector_float_to_seval> {
};
template <>
struct Converter<std::vector<int32_t>>
    : korrin::conversions::FamilyConverter<std::vector<int32_t>, seval_to_std_vector_int, std_vector_int_to_seval> {
};
template <>
struct Converter<std::vector<uint16_t>>
    : korrin::conversions::FamilyConverter<std::vector<uint16_t>, seval_to_std_vector_uint16,
                                           std_vector_uint16_to_seval> {};
template <>
struct Converter<std::map<std::string, std::string>>
    : korrin::conversions::FamilyConverter<std::map<std::string, std::string>, seval_to_std_map_string_string,
                                           std_map_string_string_to_seval> {};

} // namespace se
