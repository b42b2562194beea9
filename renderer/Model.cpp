/*
 * Retains the node and effect of a draw and lends them out as plain pointers. Capture has to
 * follow setEffect, which leaves any earlier capture in place. A reset drops both references but
 * keeps the matrix, culling mask and dynamic flag, so a reused model needs those set again.
 */
#include "renderer/Model.h"

#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

namespace korrin {
namespace renderer {

Model::~Model() { reset(); }

void Model::setNode(NodeProxy* value) {
    retainAssign(node, value);
}

void Model::setEffect(EffectVariant* value) {
    retainAssign(effect, value);
}

void Model::captureStencilStates() {
    stencilStates.clear();
    if (!effect) return;
    for (const Pass* pass : effect->getPasses()) {
        stencilStates.emplace_back(pass, std::array<int32_t, kStencilStateCount>{});
        for (size_t k = 0; k < kStencilStateCount; ++k) stencilStates.back().second[k] = pass->getState(Pass::STENCIL_TEST + k);
    }
}

const int32_t* Model::getStencilStates(const Pass* pass) const {
    // Passes are matched by address only.
    for (const auto& [captured, states] : stencilStates)
        if (captured == pass) return states.data();
    return nullptr;
}

void Model::extractDrawItem(DrawItem& out) {
    out.model = this;
    out.ia = dynamicIA ? nullptr : &inputAssembler;
    out.effect = effect;
}

void Model::reset() {
    setNode(nullptr);
    setEffect(nullptr);
    inputAssembler.clear();
    stencilStates.clear();
}

}  // namespace renderer
}  // namespace korrin
