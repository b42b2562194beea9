/*
 * Keeps a stack of mask levels, one stencil bit per level, and writes the stencil state for the
 * current stage into an effect's passes. A mask is expected to go through pushMask, clear,
 * enterLevel and enableMask, with drawing between the steps, and to end with exitMask. The top of
 * the stack decides which way the level's bit is written, and its depth decides which bits are
 * tested.
 */
#include "renderer/StencilManager.h"

#include <GL/glew.h>

#include "platform/Log.h"
#include "renderer/EffectBase.h"
#include "renderer/Pass.h"

namespace korrin {
namespace renderer {

StencilManager* StencilManager::getInstance() {
    static StencilManager instance;
    return &instance;
}

void StencilManager::pushMask(bool inverted) {
    // Going past the limit is only logged; the level is still pushed, so each pushMask keeps its
    // matching exitMask.
    if (maxLevel < int(maskStack.size()) + 1) log("StencilManager:pushMask _maxLevel:%d is out of range", maxLevel);
    maskStack.push_back(inverted);
}

void StencilManager::exitMask() {
    if (maskStack.empty()) {
        log("StencilManager:exitMask _maskStack:%zu size is 0", size_t(0));
    } else {
        maskStack.pop_back();
    }
    // Outer masks still apply after an inner one ends, so the test is turned off only when the
    // last level is gone.
    stage = maskStack.empty() ? Stage::DISABLED : Stage::ENABLED;
}

void StencilManager::reset() {
    maskStack.clear();
    stage = Stage::DISABLED;
}

void StencilManager::handleEffect(EffectBase* effect) {
    if (!effect) return;
    std::vector<Pass*>& passes = effect->getPasses();
    if (stage == Stage::DISABLED) {
        for (Pass* pass : passes)
            if (pass->getState(Pass::STENCIL_TEST) != 0) pass->setStencilTest(false);
        return;
    }
    // A stage set without a pushed level leaves the passes as they are; it also keeps n - 1 below
    // from wrapping.
    if (maskStack.empty()) return;
    size_t n = maskStack.size();
    // Levels past 8 fall outside the masks; the shift is kept in range.
    uint32_t levelBit = n <= 8 ? uint32_t(uint8_t(1u << (n - 1))) : 0;
    // With n = 3, levelBit is 4 and allLevels is 7. Shifting a 32-bit value by 32 is undefined,
    // hence the separate case.
    uint32_t allLevels = n < 32 ? (1u << n) - 1 : 0xFFFFFFFFu;
    bool inverted = maskStack.back();
    uint32_t func, ref, readMask, failOp, writeMask = levelBit;
    switch (stage) {
        case Stage::CLEAR:
            // GL_NEVER fails every fragment, so no colour is drawn and failOp alone writes the
            // level's bit. A normal mask clears the bit here and sets it under its shape; an
            // inverted one does the opposite.
            func = GL_NEVER;
            ref = readMask = levelBit;
            failOp = inverted ? GL_REPLACE : GL_ZERO;
            break;
        case Stage::ENTER_LEVEL:
            func = GL_NEVER;
            ref = readMask = levelBit;
            failOp = inverted ? GL_ZERO : GL_REPLACE;
            break;
        default:
            // Content passes only where the bits of all levels are set: at depth 3, (stencil & 7)
            // must equal 7. GL_KEEP leaves the stencil unchanged.
            func = GL_EQUAL;
            ref = allLevels;
            readMask = allLevels & 0xFF;
            failOp = GL_KEEP;
            break;
    }
    for (Pass* pass : passes) {
        pass->setStencilFront(func, int32_t(ref), readMask, failOp, GL_KEEP, GL_KEEP, writeMask);
        pass->setStencilBack(func, int32_t(ref), readMask, failOp, GL_KEEP, GL_KEEP, writeMask);
    }
}

}  // namespace renderer
}  // namespace korrin
