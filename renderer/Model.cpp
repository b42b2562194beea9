#include "renderer/Model.h"

#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

namespace korrin {
namespace renderer {

Model::~Model() { reset(); }

void Model::setNode(NodeProxy* value) {
    if (node == value) return;
    if (value) value->retain();
    if (node) node->release();
    node = value;
}

void Model::setEffect(EffectVariant* value) {
    if (effect == value) return;
    if (value) value->retain();
    if (effect) effect->release();
    effect = value;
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
}

}  // namespace renderer
}  // namespace korrin
