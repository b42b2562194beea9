// An effect: a list of techniques with one current technique, whose passes
// are the effect's passes.
//
// Design decisions:
// - An effect without a current technique (none selected yet, an empty
//   list, or after clear) has no passes: getPasses returns an empty list.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "renderer/EffectBase.h"

namespace korrin {
namespace renderer {

class Technique;

class Effect : public EffectBase {
public:
    Effect() = default;
    ~Effect() override;

    void init(const std::vector<Technique*>& techniques);
    void switchTechnique(int index);
    void copy(const Effect& other);
    void clear();

    const std::vector<Pass*>& getPasses() const override;
    std::vector<Pass*>& getPasses() override;
    const std::vector<Technique*>& getTechniques() const { return techniques; }
    Technique* getCurrentTechnique() const { return currentTechnique; }

private:
    std::vector<Technique*> techniques;
    Technique* currentTechnique = nullptr;
    std::vector<Pass*> noPasses;
};

}  // namespace renderer
}  // namespace korrin
