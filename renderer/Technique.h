// The material model: a Technique is a list of Passes (Pass.h); a
// Technique::Parameter is one material property of a pass: numbers, colours,
// matrices or textures, either owned or shared from a script typed array.
//
// Design decisions:
// - Numeric parameter values are byte blocks of count elements; a shared
//   typed array's bytes are used in place and the array is rooted and
//   referenced while held.
// - Texture parameters retain their textures.
// - Technique ids come from one process-wide counter.
//
// Threading: main thread only (parameters touch script objects).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ref.h"
#include "renderer/TypedArrayBinding.h"

namespace se {
class Object;
}

namespace korrin {
namespace renderer {

class Pass;
class Texture;

class Technique : public Ref {
public:
    class Parameter {
    public:
        enum class Type : uint8_t {
            UNKNOWN = 0,
            INT = 5,
            INT2 = 6,
            INT3 = 7,
            INT4 = 8,
            FLOAT = 13,
            FLOAT2 = 14,
            FLOAT3 = 15,
            FLOAT4 = 16,
            MAT2 = 18,
            MAT3 = 22,
            MAT4 = 26,
            TEXTURE_2D = 29,
            TEXTURE_CUBE = 31,
            COLOR3 = 99,
            COLOR4 = 100,
        };

        // Elements of one value of a type (a FLOAT3 has 3); 0 for textures
        // and unknown types.
        static uint8_t getElements(Type type);

        Parameter() = default;
        Parameter(const std::string& name, Type type);
        Parameter(const std::string& name, Type type, const std::vector<Texture*>& textures);
        Parameter(const std::string& name, Type type, const int* values, uint8_t count);
        Parameter(const std::string& name, Type type, const float* values, uint8_t count);
        Parameter(const std::string& name, Type type, se::Object* typedArray, uint8_t count);
        Parameter(const std::string& name, Type type, Texture* texture);
        Parameter(const Parameter& other);
        Parameter& operator=(const Parameter& other);
        ~Parameter();

        void freeValue();
        void setShareValue(se::Object* typedArray);
        void setTexture(Texture* texture);
        void setValue(Texture* texture);

        // The value bytes (shared or owned), or the texture of a single texture.
        void* getValue() const;
        std::vector<Texture*> getTextureArray() const;
        const std::string& getName() const { return name; }
        size_t getHashName() const { return hashName; }
        uint8_t getCount() const { return count; }
        Type getType() const { return type; }
        uint16_t getBytes() const { return bytes; }
        uint8_t* getShareValue() const { return shared.getData(); }
        bool isTexture() const { return type == Type::TEXTURE_2D || type == Type::TEXTURE_CUBE; }

    private:
        void copyValue(const Parameter& other);
        void ownBytes(const void* source, size_t length);

        TypedArrayBinding shared;
        std::string name;
        size_t hashName = 0;
        uint8_t count = 0;
        Type type = Type::UNKNOWN;
        void* value = nullptr;
        uint16_t bytes = 0;
    };

    Technique(const std::string& name, const std::vector<Pass*>& passes);
    ~Technique() override;

    void setStages(const std::vector<std::string>& stages);
    void copy(const Technique& other);

    const std::vector<Pass*>& getPasses() const { return passes; }
    uint32_t getStageIDs() const { return stageIDs; }
    int32_t getId() const { return id; }

private:
    int32_t id = 0;
    uint32_t stageIDs = 0;
    std::vector<Pass*> passes;
};

}  // namespace renderer
}  // namespace korrin
