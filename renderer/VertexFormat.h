// The layout of one vertex: named elements with their component count and
// type, packed one after the other in declaration order. The device matches
// a program's attributes against a format's elements by name hash.
//
// Design decisions:
// - Every element's stride is the whole vertex size; stream is always -1.
// - A component type the table does not know counts 0 bytes (with a log
//   line); the element still exists.
// - A repeated name replaces the earlier element in the map; both advance the
//   offset and both stay in the name list.
//
// Threading: main thread only.
#pragma once

#include <GL/glew.h>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "renderer/HashName.h"

namespace korrin {
namespace renderer {

// The standard attribute names.
constexpr const char* ATTRIB_NAME_POSITION = "a_position";
constexpr const char* ATTRIB_NAME_NORMAL = "a_normal";
constexpr const char* ATTRIB_NAME_TANGENT = "a_tangent";
constexpr const char* ATTRIB_NAME_BITANGENT = "a_bitangent";
constexpr const char* ATTRIB_NAME_WEIGHTS = "a_weights";
constexpr const char* ATTRIB_NAME_JOINTS = "a_joints";
constexpr const char* ATTRIB_NAME_COLOR = "a_color";
constexpr const char* ATTRIB_NAME_COLOR0 = "a_color0";
constexpr const char* ATTRIB_NAME_COLOR1 = "a_color1";
constexpr const char* ATTRIB_NAME_UV = "a_uv";
constexpr const char* ATTRIB_NAME_UV0 = "a_uv0";
constexpr const char* ATTRIB_NAME_UV1 = "a_uv1";
constexpr const char* ATTRIB_NAME_UV2 = "a_uv2";
constexpr const char* ATTRIB_NAME_UV3 = "a_uv3";
constexpr const char* ATTRIB_NAME_UV4 = "a_uv4";
constexpr const char* ATTRIB_NAME_UV5 = "a_uv5";
constexpr const char* ATTRIB_NAME_UV6 = "a_uv6";
constexpr const char* ATTRIB_NAME_UV7 = "a_uv7";
// Hashes of the two names the assemblers compare elements against.
constexpr size_t ATTRIB_NAME_POSITION_HASH = hashName("a_position");
constexpr size_t ATTRIB_NAME_COLOR_HASH = hashName("a_color");

// Bytes of one component of a GL type: 1, 2 or 4; 0 (and a log line) for any
// other type.
uint32_t ATTR_TYPE(GLenum type);

class VertexFormat : public Ref {
public:
    struct Info {
        std::string name;
        uint32_t num = 0;
        GLenum type = GL_FLOAT;
        bool normalize = false;
    };

    struct Element {
        std::string name;
        uint32_t offset = 0;
        uint32_t stride = 0;
        int32_t stream = -1;
        uint32_t num = 0;
        uint32_t bytes = 0;
        uint16_t type = 0;
        bool normalize = false;
    };

    explicit VertexFormat(const std::vector<Info>& declarations);
    ~VertexFormat() override = default;

    // The element stored under a name hash, or null.
    const Element* getElement(size_t nameHash) const;
    const std::vector<std::string>& getNames() const { return names; }
    uint32_t getBytes() const { return bytes; }

private:
    std::vector<std::string> names;
    std::unordered_map<size_t, Element> elements;
    uint32_t bytes = 0;
};

}  // namespace renderer
}  // namespace korrin
