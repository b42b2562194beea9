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
