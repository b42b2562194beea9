/*
 * Turns script values into the structures the renderer works with: texture options, program
 * templates, and effects made of techniques, passes and parameters. The converters first check the
 * outer shape of the value and answer false when it is wrong, then fill the result member by
 * member. For effects control runs downwards, from the asset to its techniques, their passes, the
 * property map of a pass and each parameter. Changing a property later builds parameters with the
 * same helpers, but takes the type from the property already stored. Image data is handed on as
 * pointers into the script's arrays, so those arrays must outlive the use of the result.
 */
#include "korrin/scripting/js-bindings/manual/jsb_renderer_conversions.h"

#include <cstring>
#include <regex>

#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "renderer/HashName.h"

using korrin::Value;
using korrin::ValueMap;
using korrin::ValueVector;
using korrin::renderer::EffectBase;
using korrin::renderer::Pass;
using korrin::renderer::ProgramLib;
using korrin::renderer::Technique;
using korrin::renderer::Texture;
using korrin::renderer::TextureImageOption;
using korrin::renderer::TextureOptions;
using korrin::renderer::TextureSubImageOption;
using Parameter = korrin::renderer::Technique::Parameter;
using ParameterType = korrin::renderer::Technique::Parameter::Type;

namespace {

// A macro rather than a function, so that file, line and function name are those of the place that
// rejects. It only reports: the code after it decides whether to return false or to carry on with
// the next element.
#define KR_REJECT(text) korrin::conversions::reportRejectedValue(__FILE__, __LINE__, __func__, text)

// A member that exists on the object (or its prototypes), whatever its value.
bool member(se::Object* object, const char* name, se::Value* out) { return object->getProperty(name, out); }

// Hands out a pointer and a byte length without copying here. For anything but a typed array both
// outputs keep what the caller put in them, which is why callers start them at null and 0.
bool typedArrayBytes(const se::Value& v, uint8_t** data, size_t* length)
{
    if (!v.isObject() || !v.toObject()->isTypedArray()) {
        return false;
    }
    return v.toObject()->getTypedArrayData(data, length);
}

// Assembles four bytes, lowest first, so neither the alignment of the pointer nor the byte order
// of the machine matters: 01 02 00 00 gives 1 + 2 * 256 = 513. Each byte is widened to unsigned
// before its shift, as shifting a promoted int by 24 could reach the sign bit. The caller makes
// sure that four bytes are there.
uint32_t readWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Default float precision statements go, and a precision qualifier between blanks becomes one
// blank (desktop GLSL has no precision qualifiers). A qualifier with no blank before it stays.
std::string stripPrecisionQualifiers(const std::string& source)
{
    // The patterns are static because building a std::regex is costly; they are built once, on the
    // first call.
    static const std::regex statement("precision\\s+(lowp|mediump|highp)\\s+float\\s*?;");
    static const std::regex qualifier("\\s(lowp|mediump|highp)\\s");
    // The statements have to go first. Run the other way round, the qualifier pattern would turn
    // "precision highp float;" into "precision float;", which the statement pattern no longer
    // matches. A declaration such as "varying mediump vec2 uv;" comes out as "varying vec2 uv;".
    return std::regex_replace(std::regex_replace(source, statement, ""), qualifier, " ");
}

// Decides whether the numbers of a parameter are stored as int or as float, so a type must not be
// listed both here and in isFloatType.
bool isIntType(ParameterType type)
{
    return type == ParameterType::INT || type == ParameterType::INT2 || type == ParameterType::INT3
        || type == ParameterType::INT4;
}

bool isFloatType(ParameterType type)
{
    // Matrices and colours count as float types, since their elements are plain floats. Types that
    // end in the default are handled as int or texture types by the callers, or not at all.
    switch (type) {
    case ParameterType::FLOAT:
    case ParameterType::FLOAT2:
    case ParameterType::FLOAT3:
    case ParameterType::FLOAT4:
    case ParameterType::MAT2:
    case ParameterType::MAT3:
    case ParameterType::MAT4:
    case ParameterType::COLOR3:
    case ParameterType::COLOR4:
        return true;
    default:
        return false;
    }
}

bool isTextureType(ParameterType type)
{
    return type == ParameterType::TEXTURE_2D || type == ParameterType::TEXTURE_CUBE;
}

// The texture a script object carries; null for other values and for native objects of other
// classes (a texture parameter would draw from their memory).
Texture* textureOf(const se::Value& v)
{
    // The result of the conversion is not looked at: the pointer starts as null, and null is what
    // callers pass on as "no texture".
    Texture* texture = nullptr;
    if (v.isObject()) {
        seval_to_native_ptr(v, &texture);
    }
    return texture;
}

// The textures of an array's elements (null for elements without one); none for an array too
// long to walk.
std::vector<Texture*> texturesOf(se::Object* array)
{
    // The result has one entry for each index, so a texture keeps the position it has in the
    // script's array. An element that cannot be read stays undefined and becomes a null entry.
    std::vector<Texture*> textures;
    uint32_t length = 0;
    korrin::conversions::arrayLengthOf(se::Value(array), &length);
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        array->getArrayElement(i, &element);
        textures.push_back(textureOf(element));
    }
    return textures;
}

// Item count of `byteLength` bytes of 4-byte elements of `type`, kept in 8 bits as the parameter
// stores it (a smaller count never reads past the bytes).
uint8_t itemCount(size_t byteLength, ParameterType type)
{
    // Whole items only, with the remainder dropped: 40 bytes of a type with 4 elements are 40 / 4
    // / 4 = 2 items, and the last 8 bytes are ignored. The test for 0 elements guards the
    // division. A count above 255 wraps, so 260 items are stored as 4.
    const uint8_t elements = Parameter::getElements(type);
    return elements == 0 ? 0 : uint8_t(byteLength / 4 / elements);
}

// A number as one item of `type`: the number first, the other elements 0.
template <class T>
Parameter numberParameter(const std::string& name, ParameterType type, double number)
{
    // Sixteen elements are room for the largest type, a 4x4 matrix, so one whole item can be read
    // from here whatever the type. The number 5 for a type of three elements gives 5, 0, 0.
    T values[16] = {};
    values[0] = static_cast<T>(number);
    return Parameter(name, type, values, 1);
}

// A parameter of `type` from a typed array's bytes, copied or shared.
Parameter arrayParameter(const std::string& name, ParameterType type, se::Object* typedArray, uint8_t* data,
                         size_t length, bool share)
{
    // The count comes from the byte length and the parameter's type, not from the class of the
    // script's array: 16 bytes are four single floats whether they arrive in a Float32Array or a
    // Uint8Array. With null data the length is 0, and so is the count.
    const uint8_t count = itemCount(length, type);
    if (share) {
        // Sharing passes the script object itself instead of a pointer to its bytes, so this
        // branch needs a real object, while the copying branches below manage without one.
        return Parameter(name, type, typedArray, count);
    }
    if (isIntType(type)) {
        return Parameter(name, type, reinterpret_cast<const int*>(data), count);
    }
    return Parameter(name, type, reinterpret_cast<const float*>(data), count);
}

} // namespace

// ---- Textures ----

bool seval_to_TextureOptions(const se::Value& v, TextureOptions* ret)
{
    if (!v.isObject()) {
        KR_REJECT("Convert parameter to TextureOption failed!");
        return false;
    }
    se::Object* options = v.toObject();
    se::Value value;
    uint32_t length = 0;
    // Images are optional. Without the member, or when it is no array, the list stays as it was
    // and the conversion still succeeds.
    if (member(options, "images", &value) && korrin::conversions::arrayLengthOf(value, &length)) {
        se::Object* images = value.toObject();
        for (uint32_t i = 0; i < length; ++i) {
            se::Value image;
            if (!images->getArrayElement(i, &image)) {
                continue;
            }
            uint8_t* data = nullptr;
            size_t bytes = 0;
            if (typedArrayBytes(image, &data, &bytes)) {
                // Only the pointer and the length are stored; the pixels stay in the script's
                // array.
                ret->images.push_back({data, uint32_t(bytes)});
            } else if (image.isNull()) {
                // A null image still takes a place in the list, with no data, so the images after
                // it keep their index.
                ret->images.push_back({nullptr, 0});
            } else {
                KR_REJECT("Texture image isn't a typed array object or null!");
            }
        }
    }
    // Members of the wrong kind write 0 or false, as their converters leave them.
    if (member(options, "genMipmaps", &value)) seval_to_boolean(value, &ret->hasMipmap);
    if (member(options, "width", &value)) seval_to_uint16(value, &ret->width);
    if (member(options, "height", &value)) seval_to_uint16(value, &ret->height);
    if (member(options, "glInternalFormat", &value)) seval_to_uint32(value, &ret->glInternalFormat);
    if (member(options, "glFormat", &value)) seval_to_uint32(value, &ret->glFormat);
    if (member(options, "glType", &value)) seval_to_uint32(value, &ret->glType);
    // Unlike plain member(), this also skips a member that is present but undefined, so the value
    // already in the options stays. It leaves what it read in the shared `value`, so the
    // conversion has to follow at once, before another name is looked up.
    auto given = [&](const char* name) { return member(options, name, &value) && !value.isUndefined(); };
    if (given("anisotropy")) seval_to_int32(value, &ret->anisotropy);
    // The converter writes a signed byte while the two filter fields are unsigned, hence the
    // detour through this variable. The mip filter field is signed and is written directly.
    int8_t filter = 0;
    if (given("minFilter")) {
        seval_to_int8(value, &filter);
        ret->minFilter = uint8_t(filter);
    }
    if (given("magFilter")) {
        seval_to_int8(value, &filter);
        ret->magFilter = uint8_t(filter);
    }
    if (given("mipFilter")) seval_to_int8(value, &ret->mipFilter);
    if (given("wrapS")) seval_to_uint16(value, &ret->wrapS);
    if (given("wrapT")) seval_to_uint16(value, &ret->wrapT);
    if (given("flipY")) seval_to_boolean(value, &ret->flipY);
    if (given("premultiplyAlpha")) seval_to_boolean(value, &ret->premultiplyAlpha);
    if (given("compressed")) seval_to_boolean(value, &ret->compressed);
    return true;
}

bool seval_to_TextureImageOption(const se::Value& v, TextureImageOption* ret)
{
    if (!v.isObject()) {
        KR_REJECT("Convert parameter to TextureImageOption failed!");
        return false;
    }
    se::Object* option = v.toObject();
    se::Value value;
    uint8_t* data = nullptr;
    size_t bytes = 0;
    // Without a typed array under "image", data and length keep the values the caller gave them;
    // the other members are still read and the call succeeds.
    if (member(option, "image", &value) && typedArrayBytes(value, &data, &bytes)) {
        ret->data = data;
        ret->length = uint32_t(bytes);
    }
    int32_t level = 0;
    if (member(option, "width", &value)) seval_to_uint16(value, &ret->width);
    if (member(option, "level", &value)) {
        seval_to_int32(value, &level);
        ret->level = uint32_t(level);
    }
    if (member(option, "height", &value)) seval_to_uint16(value, &ret->height);
    if (member(option, "flipY", &value)) seval_to_boolean(value, &ret->flipY);
    if (member(option, "premultiplyAlpha", &value)) seval_to_boolean(value, &ret->premultiplyAlpha);
    return true;
}

bool seval_to_TextureSubImageOption(const se::Value& v, TextureSubImageOption* ret)
{
    // The record opens with eight 32-bit words (x, y, width, height, level, flipY,
    // premultiplyAlpha, data length), and the pixels start at byte 32. The size test has to come
    // before the length word is read, because that word lies in bytes 28 to 31 and because `bytes
    // - kRecordBytes` would wrap for a shorter array. An array of 96 bytes may claim at most 64
    // bytes of data.
    constexpr size_t kRecordBytes = 32;
    uint8_t* data = nullptr;
    size_t bytes = 0;
    // The record's data length comes from the script: it must lie inside the array.
    if (!typedArrayBytes(v, &data, &bytes) || bytes < kRecordBytes
        || readWord(data + 28) > bytes - kRecordBytes) {
        KR_REJECT("Convert parameter to TextureSubImageOption failed!");
        return false;
    }
    // The casts keep the low 16 bits of each word, and the low 8 for the level, so a width of
    // 65537 would arrive as 1.
    ret->x = uint16_t(readWord(data));
    ret->y = uint16_t(readWord(data + 4));
    ret->width = uint16_t(readWord(data + 8));
    ret->height = uint16_t(readWord(data + 12));
    ret->level = uint8_t(readWord(data + 16));
    ret->flipY = readWord(data + 20) != 0;
    ret->premultiplyAlpha = readWord(data + 24) != 0;
    ret->length = readWord(data + 28);
    // Points into the script's array just behind the header; nothing is copied, and the length may
    // be smaller than what follows.
    ret->data = data + kRecordBytes;
    return true;
}

// ---- Program templates ----

bool seval_to_ProgramLib_Template(const se::Value& v, ProgramLib::Template* ret)
{
    if (!v.isObject()) {
        KR_REJECT("Convert parameter to ProgramLib Template failed!");
        return false;
    }
    se::Object* object = v.toObject();
    se::Value value;
    // A missing id keeps the one in the template, but an id that does not convert rejects the
    // template. The name and the shader texts are more lenient: the results of their conversions
    // are not checked.
    if (member(object, "id", &value)) {
        uint32_t id = 0;
        if (!seval_to_uint32(value, &id)) {
            KR_REJECT("Convert id failed!");
            return false;
        }
        ret->id = int32_t(id);
    }
    if (member(object, "name", &value)) seval_to_std_string(value, &ret->name);
    if (member(object, "vert", &value)) {
        seval_to_std_string(value, &ret->vert);
        ret->vert = stripPrecisionQualifiers(ret->vert);
    }
    if (member(object, "frag", &value)) {
        seval_to_std_string(value, &ret->frag);
        ret->frag = stripPrecisionQualifiers(ret->frag);
    }
    if (member(object, "defines", &value)) {
        ValueVector defines;
        if (!seval_to_ccvaluevector(value, &defines)) {
            KR_REJECT("Convert defines failed!");
            return false;
        }
        // Each define record is a map; other elements carry nothing the library reads.
        for (const Value& define : defines) {
            // An empty map stands in for such an element, so the list stays as long as the
            // script's and the indices agree.
            ret->defines.push_back(define.getType() == Value::Type::MAP ? define.asValueMap() : ValueMap());
        }
    }
    return true;
}

bool seval_to_std_vector_ProgramLib_Template(const se::Value& v, std::vector<ProgramLib::Template>* ret)
{
    if (!v.isObject()) {
        KR_REJECT("Convert parameter to vector of ProgramLib Template failed!");
        return false;
    }
    // Only an array is a list of templates; its length reserves nothing (a sparse array claims
    // elements it does not hold).
    uint32_t length = 0;
    if (!korrin::conversions::arrayLengthOf(v, &length)) {
        KR_REJECT("Convert parameter to vector of ProgramLib Template failed!");
        return false;
    }
    se::Object* array = v.toObject();
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!array->getArrayElement(i, &element)) {
            continue;
        }
        ProgramLib::Template entry;
        // Each element is converted into a fresh entry, so a half-filled one is dropped rather
        // than added. The template converter has already reported the reason, and the list as a
        // whole still succeeds, possibly shorter than the script's. Entries are appended to what
        // the vector held before.
        if (seval_to_ProgramLib_Template(element, &entry)) {
            ret->push_back(std::move(entry));
        }
    }
    return true;
}

// ---- Effects ----

bool seval_to_TechniqueParameter(const se::Value& v, Parameter* ret)
{
    if (!v.isObject()) {
        KR_REJECT("Convert parameter to TechniqueParameter failed!");
        return false;
    }
    se::Object* object = v.toObject();
    se::Value value;
    std::string name;
    uint8_t type = 0;
    uint8_t size = 0;
    bool isNumber = false;
    double number = 0;
    se::Object* dataObject = nullptr;
    uint8_t* data = nullptr;
    size_t length = 0;
    Texture* texture = nullptr;
    std::vector<Texture*> textures;
    // The presence of this method is what tells a texture object from a parameter description. The
    // name stays empty in that case, as a texture passed directly carries no parameter name.
    if (member(object, "updateSubImage", &value)) {
        // A script texture object itself.
        type = uint8_t(ParameterType::TEXTURE_2D);
        size = 1;
        texture = textureOf(v);
    } else {
        if (member(object, "name", &value)) seval_to_std_string(value, &name);
        if (member(object, "type", &value) && !seval_to_uint8(value, &type)) {
            KR_REJECT("Convert Parameter type failed!");
            return false;
        }
        if (member(object, "size", &value) && !seval_to_uint8(value, &size)) {
            KR_REJECT("Convert Parameter size failed!");
            return false;
        }
        // Only gathers the value in one of several forms; which one is used is settled below by
        // the type. That is why name, type and size have to be read first. A missing value leaves
        // all forms empty.
        if (member(object, "value", &value)) {
            if (value.isNumber()) {
                isNumber = true;
                number = value.toNumber();
                // A bare number is one item whatever "size" said, which leads it to the number
                // branch below.
                size = 1;
            } else if (value.isObject() && value.toObject()->isArray()) {
                // Plain arrays are accepted for textures only; lists of numbers have to come as
                // typed arrays or array buffers.
                if (!isTextureType(ParameterType(type))) {
                    KR_REJECT("Convert Parameter val failed!");
                    return false;
                }
                textures = texturesOf(value.toObject());
            } else if (value.isObject() && value.toObject()->isTypedArray()) {
                dataObject = value.toObject();
                dataObject->getTypedArrayData(&data, &length);
            } else if (value.isObject() && value.toObject()->isArrayBuffer()) {
                dataObject = value.toObject();
                dataObject->getArrayBufferData(&data, &length);
            } else if (value.isObject() && isTextureType(ParameterType(type))) {
                texture = textureOf(value);
            }
        }
    }
    // The declared type decides, not the kind of value found. For number types the script's size
    // only matters as the test for 1, while the item count of an array is worked out from its
    // bytes: 32 bytes for a type of 4 elements make 2 items. The data is copied here, never
    // shared. A type that is neither a number nor a texture leaves the result as the caller passed
    // it.
    const auto kind = ParameterType(type);
    if (isIntType(kind) || isFloatType(kind)) {
        if (size == 1 && isNumber) {
            *ret = isIntType(kind) ? numberParameter<int>(name, kind, number)
                                   : numberParameter<float>(name, kind, number);
        } else {
            *ret = arrayParameter(name, kind, dataObject, data, length, false);
        }
    } else if (isTextureType(kind)) {
        *ret = size == 1 ? Parameter(name, kind, texture) : Parameter(name, kind, textures);
    }
    return true;
}

bool seval_to_EffectProperty(const se::Value& v, Pass::Properties* ret)
{
    // Null and undefined mean "no properties" and empty the map. An object adds to the map without
    // clearing it first.
    if (v.isUndefinedOrNull()) {
        ret->clear();
        return true;
    }
    if (!v.isObject()) {
        KR_REJECT("Convert parameter to EffectProperty failed!");
        return false;
    }
    se::Object* object = v.toObject();
    std::vector<std::string> keys;
    object->getAllKeys(&keys);
    for (const std::string& key : keys) {
        se::Value value;
        // Members that are not objects cannot describe a parameter and are passed over without a
        // report.
        if (!object->getProperty(key.c_str(), &value) || !value.isObject()) {
            continue;
        }
        Parameter parameter;
        seval_to_TechniqueParameter(value, &parameter);
        // The map is keyed by the hash of the script's key, not by the "name" inside the
        // parameter. emplace keeps an entry that is already there under the same hash.
        ret->emplace(korrin::renderer::hashName(key), parameter);
    }
    return true;
}

namespace {

// A state member when it holds the kind named; otherwise the pass's own default for the state.
uint32_t numberState(se::Object* object, const char* name, size_t state)
{
    se::Value value;
    uint32_t number = 0;
    // The kind is tested before converting, so that true or "2" falls back to the default instead
    // of being turned into a number.
    if (member(object, name, &value) && value.isNumber() && seval_to_uint32(value, &number)) {
        return number;
    }
    return uint32_t(Pass::getDefaultState(state));
}

bool booleanState(se::Object* object, const char* name, size_t state)
{
    se::Value value;
    // Only real booleans count; the number 1 gives the default of the state, not true.
    if (member(object, name, &value) && value.isBoolean()) {
        return value.toBoolean();
    }
    return Pass::getDefaultState(state) != 0;
}

// Front or back stencil state: the seven members named with `face` ("Front" or "Back").
void setStencilFace(Pass* pass, se::Object* object, const std::string& face, size_t first, bool front)
{
    // Builds the member name from its parts: "Func" with the face "Front" gives
    // "_stencilFuncFront". The string is a temporary, which lives until the numberState call that
    // uses its c_str() has returned.
    auto key = [&](const char* part) { return std::string("_stencil") + part + face; };
    // The defaults are looked up at first + 0 to first + 6, so the pass's state constants must run
    // in the order used here: func, ref, mask, fail, depth fail, depth pass, write mask.
    const uint32_t func = numberState(object, key("Func").c_str(), first) & 0xFFFF;
    const uint32_t ref = numberState(object, key("Ref").c_str(), first + 1);
    const uint32_t mask = numberState(object, key("Mask").c_str(), first + 2);
    const uint32_t failOp = numberState(object, key("FailOp").c_str(), first + 3) & 0xFFFF;
    const uint32_t zFailOp = numberState(object, key("ZFailOp").c_str(), first + 4) & 0xFFFF;
    const uint32_t zPassOp = numberState(object, key("ZPassOp").c_str(), first + 5) & 0xFFFF;
    const uint32_t writeMask = numberState(object, key("WriteMask").c_str(), first + 6);
    if (front) {
        pass->setStencilFront(func, int32_t(ref), mask, failOp, zFailOp, zPassOp, writeMask);
    } else {
        pass->setStencilBack(func, int32_t(ref), mask, failOp, zFailOp, zPassOp, writeMask);
    }
}

// Builds one pass from the script's pass object and returns it with its creation reference, which
// the caller has to release. Members that are absent or of another kind fall back to empty values
// or to the pass's default states, so this never fails.
Pass* passFrom(se::Object* object)
{
    se::Value value;
    Pass::Properties properties;
    if (member(object, "_properties", &value) && value.isObject()) {
        seval_to_EffectProperty(value, &properties);
    }
    Pass::Defines defines;
    if (member(object, "_defines", &value) && value.isObject()) {
        ValueMap map;
        seval_to_ccvaluemap(value, &map);
        defines.insert(map.begin(), map.end());
    }
    std::string programName;
    if (member(object, "_programName", &value) && value.isString()) {
        programName = value.toString();
    }
    auto* pass = new Pass(programName, properties, defines);
    if (member(object, "_stage", &value) && value.isString()) {
        pass->setStage(value.toString());
    }
    // The setters take whole groups of states, so each argument is filled in, from the script or
    // from the default, even if the script names just one of the group.
    pass->setCullMode(numberState(object, "_cullMode", Pass::CULL_MODE));
    pass->setBlend(booleanState(object, "_blend", Pass::BLEND),
                   numberState(object, "_blendEq", Pass::BLEND_EQ) & 0xFFFF,
                   numberState(object, "_blendSrc", Pass::BLEND_SRC) & 0xFFFF,
                   numberState(object, "_blendDst", Pass::BLEND_DST) & 0xFFFF,
                   numberState(object, "_blendAlphaEq", Pass::BLEND_ALPHA_EQ) & 0xFFFF,
                   numberState(object, "_blendSrcAlpha", Pass::BLEND_SRC_ALPHA) & 0xFFFF,
                   numberState(object, "_blendDstAlpha", Pass::BLEND_DST_ALPHA) & 0xFFFF,
                   numberState(object, "_blendColor", Pass::BLEND_COLOR));
    pass->setDepth(booleanState(object, "_depthTest", Pass::DEPTH_TEST),
                   booleanState(object, "_depthWrite", Pass::DEPTH_WRITE),
                   numberState(object, "_depthFunc", Pass::DEPTH_FUNC) & 0xFFFF);
    setStencilFace(pass, object, "Front", Pass::STENCIL_FUNC_FRONT, true);
    setStencilFace(pass, object, "Back", Pass::STENCIL_FUNC_BACK, false);
    return pass;
}

} // namespace

bool seval_to_EffectTechnique(const se::Value& v, Technique** ret)
{
    if (!v.isObject()) {
        KR_REJECT("Convert Effect Technique failed!");
        return false;
    }
    se::Object* object = v.toObject();
    se::Value value;
    std::string name;
    if (member(object, "_name", &value) && value.isString()) {
        name = value.toString();
    }
    se::Value passesValue;
    // A technique without a passes array is refused without a report here; seval_to_EffectAsset
    // logs the failure.
    if (!member(object, "_passes", &passesValue) || !passesValue.isObject()) {
        return false;
    }
    se::Object* passesArray = passesValue.toObject();
    uint32_t length = 0;
    if (!korrin::conversions::arrayLengthOf(passesValue, &length)) {
        return false;
    }
    std::vector<Pass*> passes;
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        // Elements that are not objects are left out, so later passes move up and their index can
        // differ from that in the script's array.
        if (passesArray->getArrayElement(i, &element) && element.isObject()) {
            passes.push_back(passFrom(element.toObject()));
        }
    }
    auto* technique = new Technique(name, passes);
    // The technique holds its passes; the list's creation references go back.
    for (Pass* pass : passes) {
        pass->release();
    }
    // The caller gets the technique without owning a reference, and must retain it to keep it
    // beyond the current autorelease cycle, as seval_to_EffectAsset does.
    technique->autorelease();
    *ret = technique;
    return true;
}

bool seval_to_EffectAsset(const se::Value& v, std::vector<Technique*>* ret)
{
    uint32_t length = 0;
    if (!korrin::conversions::arrayLengthOf(v, &length)) {
        KR_REJECT("Convert Effect Asset Failed!");
        return false;
    }
    se::Object* array = v.toObject();
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!array->getArrayElement(i, &element) || !element.isObject()) {
            continue;
        }
        Technique* technique = nullptr;
        // One failed technique fails the whole asset. The references taken so far are given back
        // and the list is emptied, so the caller has nothing to clean up. This releases every
        // entry of the list, so the caller should pass in an empty one.
        if (!seval_to_EffectTechnique(element, &technique)) {
            se::logError("E/jswrapper (%d): Effect Technique Create Failed!\n", __LINE__);
            for (Technique* made : *ret) {
                made->release();
            }
            ret->clear();
            return false;
        }
        // Takes over from the autorelease: on success the caller owns one reference to each
        // technique in the list and has to release it.
        technique->retain();
        ret->push_back(technique);
    }
    return true;
}

bool seval_to_Effect_setProperty(const std::string& name, const se::Value& value, EffectBase* effect,
                                 int32_t passIdx, bool directly)
{
    std::vector<Pass*>& passes = effect->getPasses();
    size_t first = 0;
    size_t end = passes.size();
    // An index of -1 means all passes. Any other index outside the list changes nothing and still
    // counts as success.
    if (passIdx != -1) {
        if (passIdx < 0 || size_t(passIdx) >= passes.size()) {
            return true;
        }
        first = size_t(passIdx);
        end = first + 1;
    }
    for (size_t i = first; i < end; ++i) {
        Pass* pass = passes[i];
        const Parameter* found = pass->getProperty(name);
        // A pass that does not declare the property is skipped: this function replaces values but
        // never adds properties.
        if (found == nullptr) {
            continue;
        }
        // The stored property decides how the value is read, so a script cannot change the type by
        // passing another kind of value.
        const ParameterType type = found->getType();
        if (type == ParameterType::INT) {
            int32_t number = 0;
            seval_to_int32(value, &number);
            pass->setProperty(name, numberParameter<int>(name, type, number));
        } else if (type == ParameterType::FLOAT) {
            float number = 0;
            if (value.isNumber()) number = value.toFloat();
            pass->setProperty(name, numberParameter<float>(name, type, number));
        } else if (isIntType(type) || isFloatType(type)) {
            uint8_t* data = nullptr;
            size_t length = 0;
            // Vectors and matrices need a typed array. When the value is refused the loop stops at
            // this pass, and passes handled before it keep any new value.
            if (!typedArrayBytes(value, &data, &length)) {
                KR_REJECT(isIntType(type) ? "Convert parameter to int array failed!"
                                          : "Convert parameter to float array failed!");
                return false;
            }
            // With `directly` the parameter refers to the script's array itself; otherwise it is
            // built from the array's bytes.
            pass->setProperty(name, arrayParameter(name, type, value.toObject(), data, length, directly));
        } else if (isTextureType(type)) {
            if (value.isObject() && value.toObject()->isArray()) {
                std::vector<Texture*> textures = texturesOf(value.toObject());
                // An array with one texture is stored like a texture passed on its own. An empty
                // array goes the other way and stores an empty list.
                if (textures.size() == 1) {
                    pass->setProperty(name, Parameter(name, type, textures[0]));
                } else {
                    pass->setProperty(name, Parameter(name, type, textures));
                }
            } else {
                // A value that carries no texture, null included, sets the property to a null
                // texture and is not an error.
                pass->setProperty(name, Parameter(name, type, textureOf(value)));
            }
        }
    }
    return true;
}

bool korrin::bindings::seval_to_number_size(const se::Value& v, NumberSize* ret)
{
    return seval_to_size(v, &ret->value);
}

bool korrin::bindings::seval_to_slot_index(const se::Value& v, SlotIndex* ret)
{
    // Set first, so that a refused value leaves index 0 rather than an old one. The limit is
    // exclusive: kMaxSlotIndex itself is refused.
    ret->value = 0;
    size_t index = 0;
    if (!seval_to_size(v, &index) || index >= SlotIndex::kMaxSlotIndex) {
        return false;
    }
    ret->value = index;
    return true;
}

bool korrin::bindings::seval_to_strict_string(const se::Value& v, StrictString* ret)
{
    // No conversion takes place: the number 5 is refused instead of becoming "5", and the text
    // then stays as it was.
    if (!v.isString()) {
        return false;
    }
    ret->text = v.toString();
    return true;
}

bool korrin::bindings::seval_to_typed_array_arg(const se::Value& v, TypedArrayArg* ret)
{
    // Undefined is the result for "no array", which null and undefined may ask for. Any other
    // value that is not a typed array is refused, and the result is then undefined as well.
    ret->value.setUndefined();
    if (v.isUndefinedOrNull()) {
        return true;
    }
    if (!v.isObject() || !v.toObject()->isTypedArray()) {
        return false;
    }
    ret->value = v;
    return true;
}
