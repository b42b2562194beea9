#include "renderer/EffectVariant.h"

#include "base/Ref.h"
#include "renderer/Effect.h"
#include "renderer/Pass.h"

namespace korrin {
namespace renderer {

EffectVariant::EffectVariant(Effect* effect) { setEffect(effect); }

EffectVariant::~EffectVariant() {
    releasePasses();
    if (effect) effect->release();
}

void EffectVariant::releasePasses() {
    for (Pass* pass : passes) pass->release();
    passes.clear();
}

void EffectVariant::setEffect(Effect* value) {
    changed = true;
    releasePasses();
    retainAssign(effect, value);
    if (!effect) return;
    for (Pass* parent : effect->getPasses()) passes.push_back(new Pass(parent->getProgramName(), parent));
}

void EffectVariant::copy(const EffectVariant* other) {
    if (!other) return;
    changed = true;
    // The copies are made before the own passes go: a variant copied into
    // itself keeps copies of its passes.
    std::vector<Pass*> copies;
    copies.reserve(other->passes.size());
    for (const Pass* pass : other->passes) {
        auto* copied = new Pass(pass->getProgramName(), nullptr);
        copied->copy(*pass);
        copies.push_back(copied);
    }
    retainAssign(effect, other->effect);
    releasePasses();
    passes = std::move(copies);
}

}  // namespace renderer
}  // namespace korrin
