// The assembler of script vertex data. The scripts write each mesh's
// vertices (in the assembler's vertex format) and uint16 indices into typed
// arrays (RenderDataList); each slot names a range of one mesh and an effect.
// Every frame the model batcher calls fillBuffers per slot, which copies the
// range into the batcher's shared mesh buffer, transforms the positions by
// the node's world matrix (unless the batch uses the model matrix) and
// rebases the indices.
//
// Design decisions:
// - A slot's range is checked against what the mesh holds: a range reaching
//   past the script's vertex or index data is skipped with a log line,
//   never read past the arrays.
// - A slot needing more vertices than 16-bit indices reach is refused by
//   the mesh buffer (with a log line) and draws nothing.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "renderer/AssemblerBase.h"

namespace korrin {
namespace renderer {

class EffectVariant;
class MeshBuffer;
class VertexFormat;

class RenderData {
public:
    virtual ~RenderData() = default;
    TypedArrayBinding vertices;
    TypedArrayBinding indices;
};

class RenderDataList : public Ref {
public:
    ~RenderDataList() override;

    // Grows the list to index + 1 and binds the arrays of entry `index`; a
    // null array leaves that side as it was.
    void updateMesh(size_t index, se::Object* vertices, se::Object* indices);
    RenderData* getRenderData(size_t index) const { return index < list.size() ? list[index] : nullptr; }
    size_t getMeshCount() const { return list.size(); }
    void clear();

private:
    std::vector<RenderData*> list;
};

class Assembler : public AssemblerBase {
public:
    struct IAData {
        EffectVariant* effect = nullptr;
        int meshIndex = -1;
        int verticesStart = 0;
        int verticesCount = -1;
        int indicesStart = 0;
        int indicesCount = -1;
    };

    Assembler() = default;
    ~Assembler() override;

    void handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void reset() override;
    virtual void beforeFillBuffers(size_t index) {}
    virtual void fillBuffers(NodeProxy* node, ModelBatcher* batcher, size_t index);
    virtual void setRenderDataList(RenderDataList* list);
    virtual void setVertexFormat(VertexFormat* format);
    virtual void updateOpacity(size_t index, uint8_t opacity);
    virtual void updateEffect(size_t index, EffectVariant* effect);

    void updateMeshIndex(size_t index, int meshIndex);
    void updateIndicesRange(size_t index, int start, int count);
    void updateVerticesRange(size_t index, int start, int count);

    void ignoreWorldMatrix() { ignoreWorldMatrixFlag = true; }
    bool isIgnoreWorldMatrix() const { return ignoreWorldMatrixFlag; }
    void ignoreOpacityFlag() {
        ignoreOpacity = true;
        invalidateRenderCache();
    }
    bool isIgnoreOpacityFlag() const { return ignoreOpacity; }

    size_t getIACount() const { return slots.size(); }
    EffectVariant* getEffect(size_t index) const { return index < slots.size() ? slots[index].effect : nullptr; }
    const IAData* getIAData(size_t index) const { return index < slots.size() ? &slots[index] : nullptr; }
    RenderDataList* getRenderDataList() const { return renderDataList; }
    VertexFormat* getVertexFormat() const { return vertexFormat; }

protected:
    // What a slot's fill reserved: the slot's mesh and checked range, and
    // where the range goes in the batcher's buffer for the slot's format.
    struct SlotFill {
        RenderData* mesh = nullptr;
        MeshBuffer* buffer = nullptr;
        uint32_t vertexStart = 0;
        uint32_t vertexCount = 0;
        uint32_t indexStart = 0;
        uint32_t indexCount = 0;
        uint32_t byteOffset = 0;
        uint32_t indexOffset = 0;
        uint32_t vertexOffset = 0;
    };

    IAData& slot(size_t index);
    RenderData* meshOf(size_t index) const;
    // The vertex range [start, start + count) of slot `index` in a mesh of
    // `bytes` per vertex (a count of -1 is the whole mesh); false with a log
    // line when it reaches past the script's data.
    bool slotVertexRange(size_t index, RenderData* mesh, uint32_t bytes, uint32_t& start, uint32_t& count) const;
    // Checks slot `index` against its mesh and reserves its range in the
    // batcher's buffer for `format`; false (nothing reserved) when the slot
    // has no mesh, its range reaches past the data or the buffer refuses.
    bool reserveSlot(ModelBatcher* batcher, size_t index, VertexFormat* format, uint32_t bytes, SlotFill& fill);
    // Copies the reserved vertices and the rebased indices; returns where
    // the vertices went.
    static uint8_t* copySlot(const SlotFill& fill, uint32_t bytes);
    // Writes `opacity` into the alpha byte (at `alphaOffset`) of every vertex
    // of slot `index`'s mesh, premultiplying colour under blend source ONE.
    void rewriteOpacity(size_t index, uint8_t opacity, uint32_t bytesPerVertex, int32_t alphaOffset);
    // Transforms `count` positions of `components` floats, `stride` floats
    // apart: two as the point (x, y, 0, 1), three as (x, y, z, 1) divided by
    // w; other counts stay as they are.
    static void transformPositions(float* position, uint32_t stride, size_t count, uint32_t components,
                                   const Mat4& matrix);

    RenderDataList* renderDataList = nullptr;
    std::vector<IAData> slots;
    uint32_t bytesPerVertex = 0;
    uint32_t positionOffset = 0;  // in floats
    int32_t alphaOffset = -1;     // in bytes; -1 without a colour element
    uint32_t positionComponents = 0;
    VertexFormat* vertexFormat = nullptr;
    bool ignoreWorldMatrixFlag = false;
    bool ignoreOpacity = false;
};

}  // namespace renderer
}  // namespace korrin
