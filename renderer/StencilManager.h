// Turns nested masks into stencil state. Mask assemblers push a level per
// mask and move the stage while they draw the clearing quad and the mask
// shape; the model batcher asks, for every model it finishes, that the
// current stage's stencil state be written into every pass of its effect.
// At most 8 levels fit the 8-bit stencil masks.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <vector>

namespace korrin {
namespace renderer {

class EffectBase;

class StencilManager {
public:
    enum class Stage { DISABLED = 0, CLEAR = 1, ENTER_LEVEL = 2, ENABLED = 3 };

    static StencilManager* getInstance();

    void pushMask(bool inverted);
    void clear() { stage = Stage::CLEAR; }
    void enterLevel() { stage = Stage::ENTER_LEVEL; }
    void enableMask() { stage = Stage::ENABLED; }
    void exitMask();
    void reset();
    void handleEffect(EffectBase* effect);

    Stage getStage() const { return stage; }
    size_t getLevelCount() const { return maskStack.size(); }

private:
    int maxLevel = 8;
    std::vector<bool> maskStack;
    Stage stage = Stage::DISABLED;
};

}  // namespace renderer
}  // namespace korrin
