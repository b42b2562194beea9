// The editing operations shared by effects and effect variants: defines,
// properties and pipeline states set on one pass (by index) or on every pass
// (index -1). A bad index is reported and changes nothing.
//
// Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "base/Ref.h"
#include "base/Value.h"
#include "renderer/Technique.h"

namespace korrin {
namespace renderer {

class Pass;
class Texture;

class EffectBase : public Ref {
public:
    EffectBase() = default;
    ~EffectBase() override = default;

    virtual const std::vector<Pass*>& getPasses() const = 0;
    virtual std::vector<Pass*>& getPasses() = 0;

    void define(const std::string& name, const Value& value, int passIdx = -1);
    const Value* getDefine(const std::string& name, int passIdx = -1) const;
    const Technique::Parameter* getProperty(const std::string& name, int passIdx = -1) const;
    void setBlend(bool enabled, uint32_t eq, uint32_t src, uint32_t dst, uint32_t eqAlpha, uint32_t srcAlpha,
                  uint32_t dstAlpha, uint32_t color, int passIdx = -1);
    void setCullMode(uint32_t mode, int passIdx = -1);
    void setDepth(bool test, bool write, uint32_t func, int passIdx = -1);
    void setProperty(const std::string& name, const Technique::Parameter& property, int passIdx = -1);
    void setProperty(const std::string& name, Texture* texture, int passIdx = -1);
    void setStencil(uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp, uint32_t zPassOp,
                    uint32_t writeMask, int passIdx = -1);
    void setStencilTest(bool enabled, int passIdx = -1);

    bool isDirty() const { return dirty; }
    void setDirty(bool value) { dirty = value; }

private:
    // The passes an index selects, or none (after the line with `code`) when
    // it is out of range.
    std::vector<Pass*> selectPasses(int passIdx, int code, const char* operation) const;

    bool dirty = true;
};

}  // namespace renderer
}  // namespace korrin
