// The assembler that carries its own GPU buffers: its owner (a label, a
// skeleton, a particle system) refills it every frame with input assemblers
// and one effect per index, and the model batcher takes them as they are.
//
// Design decisions:
// - reset keeps the input-assembler objects for reuse and only clears them.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "renderer/AssemblerBase.h"
#include "renderer/InputAssembler.h"

namespace korrin {
namespace renderer {

class EffectVariant;
class IndexBuffer;
class VertexBuffer;

class CustomAssembler : public AssemblerBase {
public:
    CustomAssembler() = default;
    ~CustomAssembler() override;

    void handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void reset() override;
    virtual void updateIARange(size_t index, int start, int count);
    virtual void updateIABuffer(size_t index, VertexBuffer* vb, IndexBuffer* ib);
    virtual size_t getIACount() const { return iaCount; }
    virtual InputAssembler* updateIA(size_t index);
    virtual void updateEffect(size_t index, EffectVariant* effect);
    virtual void clearEffect();

    InputAssembler* getIA(size_t index) const { return index < iaCount ? iaPool[index] : nullptr; }
    EffectVariant* getEffect(size_t index) const { return index < effects.size() ? effects[index] : nullptr; }

private:
    std::vector<InputAssembler*> iaPool;
    size_t iaCount = 0;
    std::vector<EffectVariant*> effects;
};

}  // namespace renderer
}  // namespace korrin
