/*
 * Applies one edit or lookup to a chosen set of passes. Each operation asks selectPasses for the
 * passes its index stands for and calls the matching Pass method on them in order, so the range
 * check and its log line live in one place. The passes come from the virtual getPasses, which lets
 * an effect and a variant share this code. Edits to defines and properties also raise the dirty
 * flag; the pipeline state setters leave it alone.
 */
#include "renderer/EffectBase.h"

#include "renderer/Pass.h"
#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

// Returns a copy of the pointer list without retaining the passes, so the result is meant for
// immediate use. With two passes, -1 gives both, 1 gives the second, and 2 logs and gives an empty
// list, which makes the caller's loop do nothing.
std::vector<Pass*> EffectBase::selectPasses(int passIdx, int code, const char* operation) const {
    const std::vector<Pass*>& passes = getPasses();
    if (passIdx == -1) return passes;
    if (passIdx < 0 || size_t(passIdx) >= passes.size()) {
        std::printf("D/renderer (%d): EffectBase::%s error passIdx [%d]\n", code, operation, passIdx);
        return {};
    }
    return {passes[size_t(passIdx)]};
}

void EffectBase::define(const std::string& name, const Value& value, int passIdx) {
    for (Pass* pass : selectPasses(passIdx, 66, "define")) pass->define(name, value);
    dirty = true;
}

const Value* EffectBase::getDefine(const std::string& name, int passIdx) const {
    // The first selected pass that knows the name wins. Null means that no selected pass has it or
    // that the index was out of range.
    for (Pass* pass : selectPasses(passIdx, 43, "getDefine"))
        if (const Value* value = pass->getDefine(name)) return value;
    return nullptr;
}

const Technique::Parameter* EffectBase::getProperty(const std::string& name, int passIdx) const {
    for (Pass* pass : selectPasses(passIdx, 86, "getProperty"))
        if (const Technique::Parameter* property = pass->getProperty(name)) return property;
    return nullptr;
}

void EffectBase::setBlend(bool enabled, uint32_t eq, uint32_t src, uint32_t dst, uint32_t eqAlpha, uint32_t srcAlpha,
                          uint32_t dstAlpha, uint32_t color, int passIdx) {
    for (Pass* pass : selectPasses(passIdx, 167, "setBlend"))
        pass->setBlend(enabled, eq, src, dst, eqAlpha, srcAlpha, dstAlpha, color);
}

void EffectBase::setCullMode(uint32_t mode, int passIdx) {
    for (Pass* pass : selectPasses(passIdx, 149, "setCullMode")) pass->setCullMode(mode);
}

void EffectBase::setDepth(bool test, bool write, uint32_t func, int passIdx) {
    for (Pass* pass : selectPasses(passIdx, 222, "setDepth")) pass->setDepth(test, write, func);
}

void EffectBase::setProperty(const std::string& name, const Technique::Parameter& property, int passIdx) {
    for (Pass* pass : selectPasses(passIdx, 109, "setProperty")) pass->setProperty(name, property);
    dirty = true;
}

void EffectBase::setProperty(const std::string& name, Texture* texture, int passIdx) {
    for (Pass* pass : selectPasses(passIdx, 129, "setProperty")) pass->setProperty(name, texture);
    dirty = true;
}

void EffectBase::setStencil(uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                            uint32_t zPassOp, uint32_t writeMask, int passIdx) {
    // Both faces get the same values, so front and back cannot differ through this call.
    for (Pass* pass : selectPasses(passIdx, 203, "setStencil")) {
        pass->setStencilFront(func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
        pass->setStencilBack(func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
    }
}

void EffectBase::setStencilTest(bool enabled, int passIdx) {
    for (Pass* pass : selectPasses(passIdx, 185, "setStencilTest")) pass->setStencilTest(enabled);
}

}  // namespace renderer
}  // namespace korrin
