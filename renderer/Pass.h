// One pass of a technique: the shader program it uses, its material
// properties, shader defines, stage and 27 pipeline states. Passes form a
// chain through their parent: whatever a pass does not set itself (a state of
// -1, an empty stage, a missing property or define) comes from the first pass
// up the chain that sets it, and finally from the defaults.
//
// Design decisions:
// - A pass holds its parent (one reference): an effect variant's passes fall
//   back to the effect's passes, which the effect lets go of when it is
//   cleared or given new techniques; the variant then goes on showing the
//   passes it was made from until it is given the effect again.
// - The defines key is a hash of this pass's own defines in name order; the
//   key of a whole chain is built by extractDefines.
//
// Threading: main thread only.
#pragma once

#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "base/Value.h"
#include "renderer/Technique.h"

namespace korrin {
namespace renderer {

class Texture;

class Pass : public Ref {
public:
    using Properties = std::unordered_map<size_t, Technique::Parameter>;
    using Defines = std::map<std::string, Value>;

    enum PassState : size_t {
        CULL_MODE = 0,
        BLEND,
        BLEND_EQ,
        BLEND_SRC,
        BLEND_DST,
        BLEND_ALPHA_EQ,
        BLEND_SRC_ALPHA,
        BLEND_DST_ALPHA,
        BLEND_COLOR,
        DEPTH_TEST,
        DEPTH_WRITE,
        DEPTH_FUNC,
        STENCIL_TEST,
        STENCIL_FUNC_FRONT,
        STENCIL_REF_FRONT,
        STENCIL_MASK_FRONT,
        STENCIL_FAIL_OP_FRONT,
        STENCIL_Z_FAIL_OP_FRONT,
        STENCIL_Z_PASS_OP_FRONT,
        STENCIL_WRITE_MASK_FRONT,
        STENCIL_FUNC_BACK,
        STENCIL_REF_BACK,
        STENCIL_MASK_BACK,
        STENCIL_FAIL_OP_BACK,
        STENCIL_Z_FAIL_OP_BACK,
        STENCIL_Z_PASS_OP_BACK,
        STENCIL_WRITE_MASK_BACK,
        STATE_COUNT,
    };

    // The value a state has when no pass in the chain sets it.
    static int32_t getDefaultState(size_t index);

    Pass(const std::string& programName, const Properties& properties, const Defines& defines);
    Pass(const std::string& programName, Pass* parent);
    ~Pass() override;

    void copy(const Pass& other);

    void setCullMode(uint32_t mode);
    void setBlend(bool blend, uint32_t eq, uint32_t src, uint32_t dst, uint32_t alphaEq, uint32_t srcAlpha,
                  uint32_t dstAlpha, uint32_t color);
    void setDepth(bool test, bool write, uint32_t func);
    void setStencilFront(uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                         uint32_t zPassOp, uint32_t writeMask);
    void setStencilBack(uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                        uint32_t zPassOp, uint32_t writeMask);
    void setStencilTest(bool enabled) { states[STENCIL_TEST] = enabled ? 1 : 0; }
    void setStage(const std::string& stage) { this->stage = stage; }

    int32_t getState(size_t index) const;
    const std::string& getStage() const;

    const Technique::Parameter* getProperty(const std::string& name) const;
    const Technique::Parameter* getProperty(size_t nameHash) const;
    void setProperty(const std::string& name, const Technique::Parameter& property);
    void setProperty(const std::string& name, Texture* texture);

    const Value* getDefine(const std::string& name) const;
    void define(const std::string& name, const Value& value);
    // Walks the chain from its root: key = hashCombine(key, each pass's key),
    // and each pass's define map is appended to `out`.
    void extractDefines(size_t& key, std::vector<const Defines*>& out) const;

    const std::string& getProgramName() const { return programName; }
    size_t getHashName() const { return hashName; }
    Pass* getParent() const { return parent; }
    const Properties& getProperties() const { return properties; }
    const Defines& getDefines() const { return defines; }
    size_t getDefinesKey() const { return definesKey; }

private:
    void generateDefinesKey();
    void setStencilFace(size_t first, uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                        uint32_t zPassOp, uint32_t writeMask);
    Technique::Parameter* findProperty(size_t nameHash);

    std::string programName;
    size_t hashName = 0;
    Pass* parent = nullptr;
    Properties properties;
    Defines defines;
    size_t definesKey = 0;
    std::array<int32_t, STATE_COUNT> states;
    std::string stage;
};

}  // namespace renderer
}  // namespace korrin
