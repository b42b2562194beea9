// One draw item of the scene, made by the model batcher: the node it came
// from, the matrix, the effect, the culling mask and the input assembler.
//
// The batcher also keeps each model's stencil state: the stencil manager
// writes the state of the mask stage into the passes of the effect being
// flushed, and one effect is often drawn inside a mask and again after it,
// while the renderer reads the passes only once the whole tree is visited.
//
// Threading: main thread only.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "base/math/Mat4.h"
#include "renderer/InputAssembler.h"
#include "renderer/Pass.h"

namespace korrin {
namespace renderer {

class EffectBase;
class EffectVariant;
class NodeProxy;

struct DrawItem {
    class Model* model = nullptr;
    InputAssembler* ia = nullptr;
    EffectBase* effect = nullptr;
};

class Model {
public:
    Model() = default;
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void setNode(NodeProxy* node);
    NodeProxy* getNode() const { return node; }
    void setEffect(EffectVariant* effect);
    EffectVariant* getEffect() const { return effect; }
    void setWorldMatrix(const Mat4& matrix) { worldMatrix = matrix; }
    const Mat4& getWorldMatrix() const { return worldMatrix; }
    void setInputAssembler(const InputAssembler& ia) { inputAssembler = ia; }
    InputAssembler& getInputAssembler() { return inputAssembler; }
    void setCullingMask(int value) { cullingMask = value; }
    int getCullingMask() const { return cullingMask; }
    void setDynamicIA(bool value) { dynamicIA = value; }

    static constexpr size_t kStencilStateCount = Pass::STENCIL_WRITE_MASK_BACK - Pass::STENCIL_TEST + 1;
    // Copies the stencil states (Pass::STENCIL_TEST to STENCIL_WRITE_MASK_BACK)
    // of every pass of the effect as they stand now.
    void captureStencilStates();
    // The captured states of `pass`, indexed from Pass::STENCIL_TEST; null
    // when none were captured (the pass's own states apply).
    const int32_t* getStencilStates(const Pass* pass) const;

    void extractDrawItem(DrawItem& out);
    void reset();

private:
    NodeProxy* node = nullptr;
    Mat4 worldMatrix = Mat4::IDENTITY;
    EffectVariant* effect = nullptr;
    InputAssembler inputAssembler;
    bool dynamicIA = false;
    int cullingMask = -1;
    std::vector<std::pair<const Pass*, std::array<int32_t, kStencilStateCount>>> stencilStates;
};

}  // namespace renderer
}  // namespace korrin
