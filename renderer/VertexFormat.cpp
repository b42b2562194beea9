/*
 * Packs declared vertex elements one after another and indexes them by name hash; bytes serves as
 * the running offset and ends as the vertex size.
 */
#include "renderer/VertexFormat.h"

#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

uint32_t ATTR_TYPE(GLenum type) {
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE: return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT: return 2;
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_FLOAT: return 4;
        default: KR_LOGW(47, "Unknown ATTR_TYPE: %u\n", type); return 0;
    }
}

VertexFormat::VertexFormat(const std::vector<Info>& declarations) {
    for (const Info& info : declarations) {
        Element element;
        element.name = info.name;
        // Three floats followed by four unsigned bytes get offsets 0 and 12, and a vertex of 16
        // bytes.
        element.offset = bytes;
        element.num = info.num;
        element.bytes = info.num * ATTR_TYPE(info.type);
        element.type = uint16_t(info.type);
        element.normalize = info.normalize;
        names.push_back(info.name);
        bytes += element.bytes;
        elements[hashName(info.name)] = std::move(element);
    }
    // The stride is known only after the last declaration, hence this second pass.
    for (auto& entry : elements) entry.second.stride = bytes;
}

const VertexFormat::Element* VertexFormat::getElement(size_t nameHash) const {
    auto found = elements.find(nameHash);
    return found == elements.end() ? nullptr : &found->second;
}

}  // namespace renderer
}  // namespace korrin
