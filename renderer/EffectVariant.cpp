#include "renderer/EffectVariant.h"

#include "renderer/Effect.h"
#include "renderer/Pass.h"

namespace korrin {
namespace renderer {

EffectVariant::EffectVariant(Effect* effect) { setEffect(effect); }

EffectVariant::~EffectVariant() { releasePasses(); }

void EffectVariant::releasePasses() {
    for (Pass* pass : passes) pass->release();
    passes.clear();
}

void EffectVariant::setEffect(Effect* value) {
    effect = value;
    changed = true;
    releasePasses();
    if (!effect) return;
    for (Pass* parent : effect->getPasses()) passes.push_back(new Pass(parent->getProgramName(), parent));
}

void EffectVariant::copy(const EffectVariant* other) {
    if (!other) return;
    effect = other->effect;
    changed = true;
    releasePasses();
    for (Pass* pass : other->passes) {
        auto* copied = new Pass(pass->getProgramName(), nullptr);
        copied->copy(*pass);
        passes.push_back(copied);
    }
}

}  // namespace renderer
}  // namespace korrin
