/*
 * Turns the typed arrays of a sub-mesh into GPU buffers on its input assembler and commits the
 * result during traversal. An update stores the arrays, checks them completely and only then
 * touches the buffers, so refused data cannot leave a half-updated mesh on the GPU.
 */
#include "renderer/MeshAssembler.h"

#include <GL/glew.h>

#include "renderer/DeviceGraphics.h"
#include "renderer/IndexBuffer.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"
#include "renderer/RendererLog.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"

namespace korrin {
namespace renderer {

MeshAssembler::MeshAssembler() { useModel = true; }

MeshAssembler::~MeshAssembler() { setNode(nullptr); }

void MeshAssembler::setNode(NodeProxy* value) {
    retainAssign(node, value);
}

void MeshAssembler::handle(NodeProxy* traversed, ModelBatcher* batcher, Scene*) {
    const int32_t* mask = traversed ? traversed->getCullingMaskData() : nullptr;
    batcher->commitIA(node ? node : traversed, this, mask ? *mask : 1);
    // Flushed at once, so this commit does not stay pending while later nodes are visited.
    batcher->flushIA();
}

void MeshAssembler::reset() {
    CustomAssembler::reset();
    renderDataList.clear();
}

void MeshAssembler::updateIAData(size_t index, VertexFormat* format, se::Object* vertices, se::Object* indices) {
    // The index is checked (by updateIA) before the list grows to it.
    InputAssembler* ia = updateIA(index);
    if (!ia) return;
    // Happens before the checks, so after a refusal the list already holds the new arrays while
    // the GPU buffers still hold the old data.
    renderDataList.updateMesh(index, vertices, indices);
    if (!format || format->getBytes() == 0) {
        KR_LOGW(50, "Mesh %zu has no vertex format, not updated\n", index);
        return;
    }
    RenderData* mesh = renderDataList.getRenderData(index);
    const uint8_t* vertexData = mesh->vertices.getData();
    const size_t vertexBytes = mesh->vertices.getLength();
    // Division drops a trailing partial vertex: 100 bytes at 24 per vertex give 4 vertices, so
    // index 4 is refused below.
    const uint32_t vertexCount = uint32_t(vertexBytes / format->getBytes());
    const uint16_t* indexData = reinterpret_cast<const uint16_t*>(mesh->indices.getData());
    const uint32_t indexCount = uint32_t(mesh->indices.getLength() / 2);
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indexData[i] >= vertexCount) {
            KR_LOGW(60, "Mesh %zu: index %u names vertex %u of %u, not updated\n", index, i, unsigned(indexData[i]),
                    vertexCount);
            return;
        }
    }

    DeviceGraphics* device = DeviceGraphics::getInstance();
    if (indexCount == 0) {
        ia->setIndexBuffer(nullptr);
    } else if (IndexBuffer* ib = ia->getIndexBuffer()) {
        ib->update(0, indexData, size_t(indexCount) * 2);
    } else {
        auto* made = new IndexBuffer();
        made->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indexData, size_t(indexCount) * 2, indexCount);
        ia->setIndexBuffer(made);
        // Gives up the creator's reference, leaving the buffer to the input assembler.
        made->release();
    }
    VertexBuffer* vb = ia->getVertexBuffer();
    // A buffer is tied to the format it was initialised with, so another format needs a new one.
    if (vb && vb->getFormat() == format) {
        vb->update(0, vertexData, size_t(vertexCount) * format->getBytes());
    } else {
        auto* made = new VertexBuffer();
        made->init(device, format, GL_STATIC_DRAW, vertexData, size_t(vertexCount) * format->getBytes(), vertexCount);
        ia->setVertexBuffer(made);
        made->release();
    }
    ia->setCount(int32_t(indexCount ? indexCount : vertexCount));
}

}  // namespace renderer
}  // namespace korrin
