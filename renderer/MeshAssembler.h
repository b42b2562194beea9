// The assembler of a static mesh: it keeps the mesh's vertices and indices
// in GPU buffers of its own (one input assembler per sub-mesh) and draws
// them with the node's world matrix as the model matrix. The scripts hand
// over each sub-mesh's typed arrays once (updateIAData); later updates of
// the same index refill the same buffers.
//
// Design decisions:
// - Sub-mesh data is checked before it reaches the GPU: index data that
//   names a vertex past the vertex data is refused with a log line and the
//   input assembler keeps what it had.
// - The draw count is the number of indices of the latest data, so a
//   smaller update never draws the stale tail of a larger earlier one.
// - A sub-mesh without index data draws its vertices in order (a triangle
//   list) instead of nothing.
//
// Threading: main thread only.
#pragma once

#include "renderer/Assembler.h"
#include "renderer/CustomAssembler.h"

namespace korrin {
namespace renderer {

class MeshAssembler : public CustomAssembler {
public:
    MeshAssembler();
    ~MeshAssembler() override;

    void handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void reset() override;

    // The node whose world matrix the mesh follows instead of the traversed
    // one's (retained; null goes back to the traversed node).
    void setNode(NodeProxy* node);
    NodeProxy* getNode() const { return node; }
    void updateIAData(size_t index, VertexFormat* format, se::Object* vertices, se::Object* indices);
    RenderDataList& getRenderDataList() { return renderDataList; }

private:
    RenderDataList renderDataList;
    NodeProxy* node = nullptr;
};

}  // namespace renderer
}  // namespace korrin
