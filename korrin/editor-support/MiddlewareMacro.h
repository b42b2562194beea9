// The two vertex formats of the middleware buffers, numbered by 32-bit words
// per vertex: 5 = x, y, u, v (floats) + light colour RGBA8 (20 bytes);
// 6 = format 5 + dark colour RGBA8 (24 bytes). Indices are always uint16.
// Both formats are made once and live for the whole run.
//
// Threading: any thread may read them once made.
#pragma once

#include <cstdint>

namespace korrin {
namespace renderer {
class VertexFormat;
}

namespace middleware {

constexpr int VF_XYUVC = 5;
constexpr int VF_XYUVCC = 6;
// The most vertices one GPU buffer of a mesh buffer holds (16-bit indices).
constexpr uint32_t MAX_VERTEX_NUM = 65535;
constexpr uint32_t INIT_INDEX_BUFFER_SIZE = 1024000;

// The format of number 5 or 6; null for any other number.
renderer::VertexFormat* vertexFormatFor(int formatNumber);

}  // namespace middleware
}  // namespace korrin
