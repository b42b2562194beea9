// Conversions of the renderer's records: texture options, shader program templates, effect
// techniques, passes and their parameters. Used by the "gfx" and "renderer" bindings.
//
// Design decisions:
// - Texture data is never copied on the way in: the options point into the script's typed
//   arrays, so they are valid only for the call that converted them.
// - Property maps are keyed by the renderer's name hash (renderer/HashName.h), the same hash the
//   passes look properties up by, not by the standard library's string hash (whose value differs
//   between platforms).
// - A value of the wrong kind gives the converter's two report lines and false; members of the
//   wrong kind inside an accepted value are skipped or leave defaults.
//
// Threading: script engine thread only.
#pragma once

#include <vector>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "renderer/EffectBase.h"
#include "renderer/Pass.h"
#include "renderer/ProgramLib.h"
#include "renderer/Technique.h"
#include "renderer/Texture2D.h"

// {images: [typed array | null ...], genMipmaps, width, height, glInternalFormat, glFormat,
// glType, anisotropy, minFilter, magFilter, mipFilter, wrapS, wrapT, flipY, premultiplyAlpha,
// compressed}; members not given keep out's values.
bool seval_to_TextureOptions(const se::Value& v, korrin::renderer::TextureOptions* ret);
// {image: typed array, width, level, height, flipY, premultiplyAlpha}.
bool seval_to_TextureImageOption(const se::Value& v, korrin::renderer::TextureImageOption* ret);
// A typed array holding eight little-endian 32-bit words (x, y, width, height, level, flipY,
// premultiplyAlpha, data length) followed by the pixels. Arrays shorter than the record, or than
// the data length they declare, are refused with the converter's message.
bool seval_to_TextureSubImageOption(const se::Value& v, korrin::renderer::TextureSubImageOption* ret);

// {id, name, vert, frag, defines}: each member when present.
bool seval_to_ProgramLib_Template(const se::Value& v, korrin::renderer::ProgramLib::Template* ret);
// An array of templates; those that fail to convert are skipped.
bool seval_to_std_vector_ProgramLib_Template(const se::Value& v,
                                             std::vector<korrin::renderer::ProgramLib::Template>* ret);

// An array of technique objects ({_name, _passes}); each technique appended is retained once.
// On failure the techniques made so far are released and ret is emptied.
bool seval_to_EffectAsset(const se::Value& v, std::vector<korrin::renderer::Technique*>* ret);
// A new, autoreleased technique from {_name, _passes}.
bool seval_to_EffectTechnique(const se::Value& v, korrin::renderer::Technique** ret);
// An object of parameter objects, keyed by the name hash of each key.
bool seval_to_EffectProperty(const se::Value& v, korrin::renderer::Pass::Properties* ret);
// {name, type, size, value}, or a script texture object (it has "updateSubImage").
bool seval_to_TechniqueParameter(const se::Value& v, korrin::renderer::Technique::Parameter* ret);

// Sets the property `name` from `value` on the selected passes of `effect` (passIdx -1: all) that
// have it, by the property's type; `directly` shares a typed array instead of copying it. False
// (after the converter's message) at the first array-typed property given no typed array.
bool seval_to_Effect_setProperty(const std::string& name, const se::Value& value,
                                 korrin::renderer::EffectBase* effect, int32_t passIdx, bool directly);

namespace korrin::bindings {

// A size argument that accepts numbers only (a boolean fails), as seval_to_size does.
struct NumberSize {
    size_t value = 0;
    operator size_t() const { return value; }
};

// A converter of rows made of one from-value function (records that never go back to scripts).
template <class T, bool (*From)(const se::Value&, T*)>
struct FromValueConverter {
    static bool fromValue(const se::Value& v, T* out) { return From(v, out); }
};

bool seval_to_number_size(const se::Value& v, NumberSize* ret);

// The index of an assembler slot or of a render data mesh, as seval_to_size reads it, below
// kMaxSlotIndex. The native lists grow to index + 1, so a larger index (a negative number wraps
// around to one) would ask for memory no draw needs, or wrap index + 1 to 0 and write past the
// list; it fails the conversion instead.
struct SlotIndex {
    static constexpr size_t kMaxSlotIndex = 65536;
    size_t value = 0;
    operator size_t() const { return value; }
};
bool seval_to_slot_index(const se::Value& v, SlotIndex* ret);

// An object argument that must carry a native object of T's class: undefined and null fail too
// (the native operation needs the object).
template <class T>
struct NonNull {
    T* ptr = nullptr;
    operator T*() const { return ptr; }
    T* operator->() const { return ptr; }
};

// A text argument that must be a string (other kinds fail instead of converting to their text).
struct StrictString {
    std::string text;
    operator const std::string&() const { return text; }
};
bool seval_to_strict_string(const se::Value& v, StrictString* ret);

// An array argument that the native side binds in place: a typed array, or undefined and null
// for none; any other value fails.
// The argument holds its value, so the wrapper lives until the native call is done.
struct TypedArrayArg {
    se::Value value;
    operator se::Object*() const { return value.isObject() ? value.toObject() : nullptr; }
};
bool seval_to_typed_array_arg(const se::Value& v, TypedArrayArg* ret);

} // namespace korrin::bindings

namespace se {
template <class T>
struct Converter<korrin::bindings::NonNull<T>> {
    static bool fromValue(const Value& v, korrin::bindings::NonNull<T>* out)
    {
        return !v.isUndefinedOrNull() && Converter<T*>::fromValue(v, &out->ptr) && out->ptr != nullptr;
    }
};
} // namespace se

namespace se {
template <>
struct Converter<korrin::bindings::NumberSize>
    : korrin::bindings::FromValueConverter<korrin::bindings::NumberSize, korrin::bindings::seval_to_number_size> {};
template <>
struct Converter<korrin::bindings::SlotIndex>
    : korrin::bindings::FromValueConverter<korrin::bindings::SlotIndex, korrin::bindings::seval_to_slot_index> {};
template <>
struct Converter<korrin::bindings::TypedArrayArg>
    : korrin::bindings::FromValueConverter<korrin::bindings::TypedArrayArg, korrin::bindings::seval_to_typed_array_arg> {
};
template <>
struct Converter<korrin::bindings::StrictString>
    : korrin::bindings::FromValueConverter<korrin::bindings::StrictString, korrin::bindings::seval_to_strict_string> {};
template <>
struct Converter<korrin::renderer::TextureOptions>
    : korrin::bindings::FromValueConverter<korrin::renderer::TextureOptions, seval_to_TextureOptions> {};
template <>
struct Converter<korrin::renderer::TextureImageOption>
    : korrin::bindings::FromValueConverter<korrin::renderer::TextureImageOption, seval_to_TextureImageOption> {};
template <>
struct Converter<korrin::renderer::TextureSubImageOption>
    : korrin::bindings::FromValueConverter<korrin::renderer::TextureSubImageOption, seval_to_TextureSubImageOption> {
};
template <>
struct Converter<std::vector<korrin::renderer::ProgramLib::Template>>
    : korrin::bindings::FromValueConverter<std::vector<korrin::renderer::ProgramLib::Template>,
                                           seval_to_std_vector_ProgramLib_Template> {};
} // namespace se
