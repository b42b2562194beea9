/*
 * Stores input assemblers and effects by index and hands itself to the batcher for drawing. Both
 * lists grow only at their end, so indices have to be filled in order from 0. Pooled input
 * assemblers are owned here, while effects are shared by reference count.
 */
#include "renderer/CustomAssembler.h"

#include "platform/Log.h"
#include "renderer/EffectVariant.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"

namespace korrin {
namespace renderer {

CustomAssembler::~CustomAssembler() {
    for (InputAssembler* ia : iaPool) delete ia;
    iaPool.clear();
    clearEffect();
}

void CustomAssembler::handle(NodeProxy* node, ModelBatcher* batcher, Scene*) {
    // A missing node or mask falls back to culling mask 1.
    const int32_t* mask = node ? node->getCullingMaskData() : nullptr;
    batcher->commitIA(node, this, mask ? *mask : 1);
}

void CustomAssembler::reset() {
    // The effects stay in place; only clearEffect drops them.
    iaCount = 0;
    for (InputAssembler* ia : iaPool) ia->clear();
}

// With two pooled objects, index 2 appends a third, while index 3 is logged and gives nullptr,
// which the two methods below check for.
InputAssembler* CustomAssembler::updateIA(size_t index) {
    if (index > iaPool.size()) {
        log("CustomAssembler:updateIA index:%zu is out of range", index);
        return nullptr;
    }
    if (index == iaPool.size()) iaPool.push_back(new InputAssembler());
    if (iaCount < index + 1) iaCount = index + 1;
    return iaPool[index];
}

void CustomAssembler::updateIARange(size_t index, int start, int count) {
    InputAssembler* ia = updateIA(index);
    if (!ia) return;
    ia->setStart(start);
    ia->setCount(count);
}

void CustomAssembler::updateIABuffer(size_t index, VertexBuffer* vb, IndexBuffer* ib) {
    InputAssembler* ia = updateIA(index);
    if (!ia) return;
    ia->setVertexBuffer(vb);
    ia->setIndexBuffer(ib);
}

void CustomAssembler::updateEffect(size_t index, EffectVariant* effect) {
    if (index > effects.size()) {
        log("CustomAssembler:updateEffect index:%zu out of range", index);
        return;
    }
    if (index == effects.size()) {
        if (effect) effect->retain();
        effects.push_back(effect);
        return;
    }
    // Setting the same effect again must not take a second reference.
    if (effects[index] == effect) return;
    if (effect) effect->retain();
    if (effects[index]) effects[index]->release();
    effects[index] = effect;
}

void CustomAssembler::clearEffect() {
    for (EffectVariant* effect : effects)
        if (effect) effect->release();
    effects.clear();
}

}  // namespace renderer
}  // namespace korrin
