// A light per-object copy of an effect: one pass per pass of the effect's
// current technique, each holding nothing of its own and falling back to the
// effect's pass, so that an object can override a property, define or state
// without touching the effect. The hash is an opaque number its users compute
// for the variant's material state; the batcher compares it for equality.
// The variant keeps its effect (and so the parents of its passes) alive: a
// script may let go of the effect while the variant still draws.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "renderer/EffectBase.h"

namespace korrin {
namespace renderer {

class Effect;

class EffectVariant : public EffectBase {
public:
    EffectVariant() = default;
    explicit EffectVariant(Effect* effect);
    ~EffectVariant() override;

    void setEffect(Effect* effect);
    void copy(const EffectVariant* other);

    const std::vector<Pass*>& getPasses() const override { return passes; }
    std::vector<Pass*>& getPasses() override { return passes; }
    Effect* getEffect() const { return effect; }
    double getHash() const { return hash; }
    void updateHash(double value) { hash = value; }
    bool isChanged() const { return changed; }
    void setChanged(bool value) { changed = value; }

private:
    void releasePasses();

    double hash = 0;
    bool changed = false;
    Effect* effect = nullptr;
    std::vector<Pass*> passes;
};

}  // namespace renderer
}  // namespace korrin
