/*
 * Builds, copies and frees material parameters and the techniques that group passes. A Parameter
 * holds either textures, an owned byte block or a bound script array; its type and count tell
 * freeValue and copyValue how to treat the stored pointer, so they must change only after the old
 * value is freed. getValue hides whether numbers are owned or shared. A Technique keeps references
 * to its passes, and its copy function replaces them with new Pass objects instead of sharing the
 * source's.
 */
#include "renderer/Technique.h"

#include <cstdlib>
#include <cstring>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "renderer/Config.h"
#include "renderer/HashName.h"
#include "renderer/Pass.h"
#include "renderer/RendererLog.h"
#include "renderer/Texture.h"

namespace korrin {
namespace renderer {

namespace {

using Type = Technique::Parameter::Type;

int32_t nextTechniqueID = 0;

// Relies on INT to INT4 having consecutive enum values, 5 to 8.
bool isIntType(Type type) { return type >= Type::INT && type <= Type::INT4; }

// The matrix types have gaps between their enum values, so they are tested one by one rather than
// as a range.
bool isFloatType(Type type) {
    return (type >= Type::FLOAT && type <= Type::FLOAT4) || type == Type::MAT2 || type == Type::MAT3 ||
           type == Type::MAT4 || type == Type::COLOR3 || type == Type::COLOR4;
}

}  // namespace

uint8_t Technique::Parameter::getElements(Type type) {
    switch (type) {
        case Type::INT: case Type::FLOAT: return 1;
        case Type::INT2: case Type::FLOAT2: return 2;
        case Type::INT3: case Type::FLOAT3: case Type::COLOR3: return 3;
        case Type::INT4: case Type::FLOAT4: case Type::MAT2: case Type::COLOR4: return 4;
        case Type::MAT3: return 9;
        case Type::MAT4: return 16;
        default: return 0;
    }
}

// Makes a single zeroed value: FLOAT3 takes 3 * 4 = 12 bytes. Textures and unknown types start
// with a null value and no bytes.
Technique::Parameter::Parameter(const std::string& name, Type type)
    : name(name), hashName(renderer::hashName(name)), count(1), type(type) {
    if (isTexture() || type == Type::UNKNOWN) return;
    size_t length = size_t(getElements(type)) * 4;
    if (length == 0) return;
    value = std::calloc(1, length);
    bytes = uint16_t(length);
    // Alpha starts at 1, so a fresh colour is opaque black and not fully transparent.
    if (type == Type::COLOR4) static_cast<float*>(value)[3] = 1.0f;
}

Technique::Parameter::Parameter(const std::string& name, Type type, const std::vector<Texture*>& textures)
    : name(name), hashName(renderer::hashName(name)), count(uint8_t(textures.size())), type(type) {
    if (textures.empty()) return;
    auto** array = static_cast<Texture**>(std::calloc(textures.size(), sizeof(Texture*)));
    for (size_t i = 0; i < textures.size(); ++i) {
        array[i] = textures[i];
        // Null entries are kept in their places, so indices match the caller's list.
        if (array[i]) array[i]->retain();
    }
    value = array;
}

Technique::Parameter::Parameter(const std::string& name, Type type, const int* values, uint8_t count)
    : name(name), hashName(renderer::hashName(name)), count(count), type(type) {
    // After a type mismatch the name, type and count remain set, but there is no value and the
    // byte length is 0.
    if (!isIntType(type)) {
        KR_LOGW(139, "This constructor only supports INT/INT2/INT3/INT4.\n");
        return;
    }
    if (values) ownBytes(values, size_t(count) * getElements(type) * 4);
}

Technique::Parameter::Parameter(const std::string& name, Type type, const float* values, uint8_t count)
    : name(name), hashName(renderer::hashName(name)), count(count), type(type) {
    if (!isFloatType(type)) {
        KR_LOGW(191, "This constructor only supports FLAOT/FLOAT2/FLOAT3/FLOAT4/MAT2/MAT3/MAT4/COLOR3/COLOR4.\n");
        return;
    }
    // Two MAT4 values take 2 * 16 * 4 = 128 bytes. A null pointer leaves the parameter without a
    // value.
    if (values) ownBytes(values, size_t(count) * getElements(type) * 4);
}

Technique::Parameter::Parameter(const std::string& name, Type type, se::Object* typedArray, uint8_t count)
    : name(name), hashName(renderer::hashName(name)), count(count), type(type) {
    setShareValue(typedArray);
}

Technique::Parameter::Parameter(const std::string& name, Type type, Texture* texture)
    : name(name), hashName(renderer::hashName(name)), count(1), type(type) {
    value = texture;
    if (texture) texture->retain();
}

// The member defaults, a null value and type UNKNOWN, let copyValue begin with freeValue even on a
// new object.
Technique::Parameter::Parameter(const Parameter& other) { copyValue(other); }

Technique::Parameter& Technique::Parameter::operator=(const Parameter& other) {
    // Self-assignment must stop here, since copyValue frees the destination before it reads the
    // source.
    if (this != &other) copyValue(other);
    return *this;
}

Technique::Parameter::~Parameter() { freeValue(); }

// Overwrites value without freeing it, so callers must have none. The length has to fit the 16-bit
// byte count; the largest request from the number constructors, 255 MAT4 values, is 16320 bytes.
void Technique::Parameter::ownBytes(const void* source, size_t length) {
    if (length == 0 || length > UINT16_MAX) return;
    value = std::malloc(length);
    std::memcpy(value, source, length);
    bytes = uint16_t(length);
}

void Technique::Parameter::copyValue(const Parameter& other) {
    // Must come before type and count are overwritten, because freeValue reads them to tell
    // textures from byte blocks.
    freeValue();
    name = other.name;
    type = other.type;
    count = other.count;
    bytes = other.bytes;
    hashName = other.hashName;
    if (isTexture()) {
        // A count of 1 means value is the texture itself; a higher count means it points to an
        // array of textures. The copy takes its own reference on each texture.
        if (count == 1) {
            value = other.value;
            if (value) static_cast<Texture*>(value)->retain();
        } else if (count > 1 && other.value) {
            auto** array = static_cast<Texture**>(std::calloc(count, sizeof(Texture*)));
            auto* const* source = static_cast<Texture* const*>(other.value);
            for (uint8_t i = 0; i < count; ++i) {
                array[i] = source[i];
                if (array[i]) array[i]->retain();
            }
            value = array;
        }
        return;
    }
    if (count == 0) return;
    // A shared source stays shared: both parameters then read the same script array, and later
    // writes to it show in both. Owned bytes are duplicated instead.
    if (other.shared.getObject()) {
        bytes = 0;
        setShareValue(other.shared.getObject());
    } else if (other.value && other.bytes) {
        bytes = 0;
        ownBytes(other.value, other.bytes);
    }
}

void Technique::Parameter::freeValue() {
    if (isTexture()) {
        if (count == 1) {
            if (value) static_cast<Texture*>(value)->release();
        } else if (value) {
            auto** array = static_cast<Texture**>(value);
            for (uint8_t i = 0; i < count; ++i)
                if (array[i]) array[i]->release();
            std::free(array);
        }
    } else {
        std::free(value);
    }
    // Cleared so that a repeated call, such as the destructor's after an explicit freeValue, does
    // not release anything twice.
    value = nullptr;
    if (shared.getObject()) {
        shared.unbind();
        bytes = 0;
    }
}

// Null or the array already bound changes nothing. An owned value is not freed here; it stays
// until freeValue, hidden behind the shared data.
void Technique::Parameter::setShareValue(se::Object* typedArray) {
    if (!typedArray || typedArray == shared.getObject()) return;
    shared.bind(typedArray);
    size_t length = shared.getLength();
    // Capped to the field's range: an array of 70000 bytes is reported as 65535.
    bytes = uint16_t(length > UINT16_MAX ? UINT16_MAX : length);
}

// Works on a parameter of any type and turns it into a single TEXTURE_2D. Count and type are set
// last because freeValue needs the old ones.
void Technique::Parameter::setTexture(Texture* texture) {
    if (count == 1 && isTexture() && value == texture) return;
    freeValue();
    value = texture;
    if (texture) texture->retain();
    count = 1;
    type = Type::TEXTURE_2D;
}

// Stricter than setTexture: the type must already be TEXTURE_2D, so a cube texture or a number is
// left untouched.
void Technique::Parameter::setValue(Texture* texture) {
    if (type != Type::TEXTURE_2D) {
        KR_LOGD(412, "Not support Parameter::setValue with type : %d\n", int(type));
        return;
    }
    setTexture(texture);
}

void* Technique::Parameter::getValue() const { return shared.getObject() ? shared.getData() : value; }

// The pointers come without an added reference, so a caller that keeps them must retain them.
// Array entries can be null.
std::vector<Texture*> Technique::Parameter::getTextureArray() const {
    if (!isTexture() || !value) return {};
    if (count == 1) return {static_cast<Texture*>(value)};
    auto* const* array = static_cast<Texture* const*>(value);
    return std::vector<Texture*>(array, array + count);
}

Technique::Technique(const std::string& name, const std::vector<Pass*>& passes)
    : id(nextTechniqueID++), passes(passes) {
    for (Pass* pass : this->passes)
        if (pass) pass->retain();
}

Technique::~Technique() {
    for (Pass* pass : passes)
        if (pass) pass->release();
}

void Technique::setStages(const std::vector<std::string>& stages) { stageIDs = Config::getStageIDs(stages); }

// The id is taken over too, so both techniques then answer with the same one and ids do not tell
// them apart.
void Technique::copy(const Technique& other) {
    id = other.id;
    stageIDs = other.stageIDs;
    // The copies are made before the own passes go, so that copying a
    // technique into itself keeps its passes.
    std::vector<Pass*> copies;
    copies.reserve(other.passes.size());
    for (const Pass* pass : other.passes) {
        // Null entries are dropped, so the copied list can be shorter than the source's.
        if (!pass) continue;
        auto* copied = new Pass(pass->getProgramName(), nullptr);
        copied->copy(*pass);
        copies.push_back(copied);
    }
    for (Pass* pass : passes)
        if (pass) pass->release();
    passes = std::move(copies);
}

}  // namespace renderer
}  // namespace korrin
