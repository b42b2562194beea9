// One draw item of the scene, made by the model batcher: the node it came
// from, the matrix, the effect, the culling mask and the input assembler.
//
// Threading: main thread only.
#pragma once

#include "base/math/Mat4.h"
#include "renderer/InputAssembler.h"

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

    void extractDrawItem(DrawItem& out);
    void reset();

private:
    NodeProxy* node = nullptr;
    Mat4 worldMatrix = Mat4::IDENTITY;
    EffectVariant* effect = nullptr;
    InputAssembler inputAssembler;
    bool dynamicIA = false;
    int cullingMask = -1;
};

}  // namespace renderer
}  // namespace korrin
