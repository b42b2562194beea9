// One GL program built from a vertex and a fragment source. link() compiles,
// links and reflects the active attributes and uniforms once; the device then
// walks the two lists on every draw without asking GL for names again.
//
// Design decisions:
// - Uniform names lose their array suffix ("u_colors[0]" is "u_colors");
//   size is GL's for arrays and -1 for a uniform that is not an array.
// - A uniform of a type without a setter (17 types have one) is recorded with
//   a null setter; the device skips it.
// - Attributes and uniforms are keyed by hashName of their names.
//
// Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "renderer/GraphicsHandle.h"
#include "renderer/HashName.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;

// Element types of uniform values handed to the device.
enum class UniformElementType : uint8_t { FLOAT = 0, INT = 1 };

class Program : public GraphicsHandle {
public:
    using Setter = void (*)(GLint location, GLsizei count, const void* value, UniformElementType elementType);

    struct Attribute {
        std::string name;
        size_t hashName = 0;
        GLint size = 0;
        GLint location = -1;
        GLenum type = 0;
    };

    struct Uniform {
        std::string name;
        size_t hashName = 0;
        GLint size = -1;
        GLint location = -1;
        GLenum type = 0;
        Setter setter = nullptr;

        bool isArray() const { return size != -1; }
        // Sends `count` elements (1 for a uniform that is not an array, at
        // most the array size for one that is).
        void setUniform(const void* value, UniformElementType elementType, size_t count) const;
    };

    Program() = default;
    ~Program() override;

    bool init(DeviceGraphics* device, const char* vertexSource, const char* fragmentSource);
    void link();

    uint32_t getID() const { return id; }
    bool isLinked() const { return linked; }
    const std::vector<Attribute>& getAttributes() const { return attributes; }
    const std::vector<Uniform>& getUniforms() const { return uniforms; }
    const std::string& getVertexSource() const { return vertexSource; }
    const std::string& getFragmentSource() const { return fragmentSource; }
    size_t getProgramKey() const { return programKey; }
    void setProgramKey(size_t key) { programKey = key; }

    // Bytes of one element of a uniform of GL type `type` (a vec4 is 16), or 0
    // for a type without a setter.
    static size_t uniformElementBytes(GLenum type);

private:
    DeviceGraphics* device = nullptr;
    std::vector<Attribute> attributes;
    std::vector<Uniform> uniforms;
    std::string vertexSource;
    std::string fragmentSource;
    uint32_t id = 0;
    bool linked = false;
    size_t programKey = 0;
};

// Name hashes of the built-in uniforms that the renderers set.
namespace builtin {
constexpr size_t kr_matWorld = hashName("kr_matWorld");
constexpr size_t kr_matWorldIT = hashName("kr_matWorldIT");
constexpr size_t kr_matView = hashName("kr_matView");
constexpr size_t kr_matViewInv = hashName("kr_matViewInv");
constexpr size_t kr_matProj = hashName("kr_matProj");
constexpr size_t kr_matViewProj = hashName("kr_matViewProj");
constexpr size_t kr_cameraPos = hashName("kr_cameraPos");
constexpr size_t kr_time = hashName("kr_time");
constexpr size_t kr_lightColor = hashName("kr_lightColor");
constexpr size_t kr_lightDirection = hashName("kr_lightDirection");
constexpr size_t kr_lightPositionAndRange = hashName("kr_lightPositionAndRange");
constexpr size_t kr_shadow_info = hashName("kr_shadow_info");
constexpr size_t kr_shadow_lightViewProjMatrix = hashName("kr_shadow_lightViewProjMatrix");
constexpr size_t kr_shadow_map_bias = hashName("kr_shadow_map_bias");
constexpr size_t kr_shadow_map_info = hashName("kr_shadow_map_info");
constexpr size_t kr_shadow_map_lightViewProjMatrix = hashName("kr_shadow_map_lightViewProjMatrix");
constexpr size_t kr_shadow_map[4] = {hashName("kr_shadow_map_0"), hashName("kr_shadow_map_1"),
                                     hashName("kr_shadow_map_2"), hashName("kr_shadow_map_3")};
}  // namespace builtin

}  // namespace renderer
}  // namespace korrin
