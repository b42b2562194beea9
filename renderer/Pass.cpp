/*
 * Answers what a pass holds by searching from the pass itself up through its parents, nearest
 * value first. Setters write to the pass alone, so a child overrides its parent without changing
 * it. States fall back to kDefaultStates when the whole chain holds -1, while a missing property
 * or define gives null. A changed define rebuilds that pass's key, and extractDefines joins the
 * keys along the chain.
 */
#include "renderer/Pass.h"

#include <GL/glew.h>

#include "base/math/MathBase.h"
#include "renderer/HashName.h"
#include "renderer/Texture.h"

namespace korrin {
namespace renderer {

namespace {

// Listed in PassState order, since getState indexes it directly: cull mode 0, blend 1 to 8, depth
// 9 to 11, stencil test 12, front face 13 to 19, back face 20 to 26. A new state needs the same
// place in both.
const int32_t kDefaultStates[Pass::STATE_COUNT] = {
    GL_BACK,                                              // cull mode
    0, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,  // blend, equation, source, destination
    GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,     // alpha equation, source, destination
    -1,                                                   // blend colour: every byte 255
    0, 0, GL_LESS,                                        // depth test, write, function
    2,                                                    // stencil test: on, changing nothing
    GL_ALWAYS, 0, 255, GL_KEEP, GL_KEEP, GL_KEEP, 255,    // front face
    GL_ALWAYS, 0, 255, GL_KEEP, GL_KEEP, GL_KEEP, 255,    // back face
};

const std::string kAlphaAtlasDefinePrefix = "KR_USE_ALPHA_ATLAS_";

}  // namespace

int32_t Pass::getDefaultState(size_t index) { return index < STATE_COUNT ? kDefaultStates[index] : -1; }

Pass::Pass(const std::string& programName, const Properties& properties, const Defines& defines)
    : programName(programName), hashName(renderer::hashName(programName)), properties(properties),
      defines(defines) {
    states.fill(-1);
    generateDefinesKey();
}

// Sets nothing but the program name, so states, properties and defines come from the parent;
// definesKey stays 0 until the first define.
Pass::Pass(const std::string& programName, Pass* parent)
    : programName(programName), hashName(renderer::hashName(programName)) {
    retainAssign(this->parent, parent);
    states.fill(-1);
}

Pass::~Pass() {
    if (parent) parent->release();
}

// The parent is shared, not cloned, while the maps and states become this pass's own.
void Pass::copy(const Pass& other) {
    programName = other.programName;
    hashName = other.hashName;
    retainAssign(parent, other.parent);
    stage = other.stage;
    defines = other.defines;
    properties = other.properties;
    definesKey = other.definesKey;
    states = other.states;
}

void Pass::setCullMode(uint32_t mode) { states[CULL_MODE] = int32_t(mode); }

void Pass::setBlend(bool blend, uint32_t eq, uint32_t src, uint32_t dst, uint32_t alphaEq, uint32_t srcAlpha,
                    uint32_t dstAlpha, uint32_t color) {
    states[BLEND] = blend ? 1 : 0;
    // Only the low 16 bits are kept: 0x18006 would be stored as 0x8006.
    states[BLEND_EQ] = int32_t(uint16_t(eq));
    states[BLEND_SRC] = int32_t(uint16_t(src));
    states[BLEND_DST] = int32_t(uint16_t(dst));
    states[BLEND_ALPHA_EQ] = int32_t(uint16_t(alphaEq));
    states[BLEND_SRC_ALPHA] = int32_t(uint16_t(srcAlpha));
    states[BLEND_DST_ALPHA] = int32_t(uint16_t(dstAlpha));
    states[BLEND_COLOR] = int32_t(color);
}

void Pass::setDepth(bool test, bool write, uint32_t func) {
    states[DEPTH_TEST] = test ? 1 : 0;
    states[DEPTH_WRITE] = write ? 1 : 0;
    states[DEPTH_FUNC] = int32_t(func);
}

void Pass::setStencilFront(uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                           uint32_t zPassOp, uint32_t writeMask) {
    setStencilFace(STENCIL_FUNC_FRONT, func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
}

void Pass::setStencilBack(uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                          uint32_t zPassOp, uint32_t writeMask) {
    setStencilFace(STENCIL_FUNC_BACK, func, ref, mask, failOp, zFailOp, zPassOp, writeMask);
}

// The seven states of one face follow each other from `first` on.
void Pass::setStencilFace(size_t first, uint32_t func, int32_t ref, uint32_t mask, uint32_t failOp, uint32_t zFailOp,
                          uint32_t zPassOp, uint32_t writeMask) {
    // Cutting the masks to their low byte turns 0xFFFFFFFF into 255; kept whole it would be -1 and
    // read as unset.
    const int32_t values[] = {int32_t(func),   ref,
                              int32_t(mask & 0xFF), int32_t(failOp),
                              int32_t(zFailOp), int32_t(zPassOp),
                              int32_t(writeMask & 0xFF)};
    // Setting either face turns the test on, so a setStencilTest(false) must come after it.
    states[STENCIL_TEST] = 1;
    for (size_t i = 0; i < 7; ++i) states[first + i] = values[i];
}

int32_t Pass::getState(size_t index) const {
    if (index >= STATE_COUNT) return -1;
    // Only -1 means unset, so a stored 0 ends the search: with a depth test of 0 here and 1 in the
    // parent, the result is 0.
    for (const Pass* pass = this; pass; pass = pass->parent)
        if (pass->states[index] != -1) return pass->states[index];
    return kDefaultStates[index];
}

const std::string& Pass::getStage() const {
    for (const Pass* pass = this; pass; pass = pass->parent)
        if (!pass->stage.empty()) return pass->stage;
    return stage;
}

const Technique::Parameter* Pass::getProperty(const std::string& name) const {
    return getProperty(renderer::hashName(name));
}

const Technique::Parameter* Pass::getProperty(size_t nameHash) const {
    for (const Pass* pass = this; pass; pass = pass->parent) {
        auto found = pass->properties.find(nameHash);
        if (found != pass->properties.end()) return &found->second;
    }
    return nullptr;
}

Technique::Parameter* Pass::findProperty(size_t nameHash) {
    auto found = properties.find(nameHash);
    return found == properties.end() ? nullptr : &found->second;
}

void Pass::setProperty(const std::string& name, const Technique::Parameter& property) {
    properties[renderer::hashName(name)] = property;
}

void Pass::setProperty(const std::string& name, Texture* texture) {
    size_t nameHash = renderer::hashName(name);
    Technique::Parameter* own = findProperty(nameHash);
    // An inherited property is copied first, so the new texture lands in this pass and not in the
    // parent, which other passes may share. A name unknown to the whole chain is ignored.
    if (!own) {
        if (!parent) return;
        const Technique::Parameter* inherited = parent->getProperty(nameHash);
        if (!inherited) return;
        own = &(properties[nameHash] = *inherited);
    }
    own->setValue(texture);
    if (own->getType() != Technique::Parameter::Type::TEXTURE_2D || !own->getValue()) return;
    std::string defineName = kAlphaAtlasDefinePrefix + name;
    bool alphaAtlas = static_cast<Texture*>(own->getValue())->isAlphaAtlas();
    // A texture that is no alpha atlas writes false only if the chain already has the define;
    // otherwise the key would change for nothing.
    if (alphaAtlas || getDefine(defineName)) define(defineName, Value(alphaAtlas));
}

const Value* Pass::getDefine(const std::string& name) const {
    for (const Pass* pass = this; pass; pass = pass->parent) {
        auto found = pass->defines.find(name);
        if (found != pass->defines.end()) return &found->second;
    }
    return nullptr;
}

void Pass::define(const std::string& name, const Value& value) {
    auto found = defines.find(name);
    // Only this pass's own map is compared, so a value equal to the parent's is still stored here.
    if (found != defines.end() && found->second == value) return;
    defines[name] = value;
    generateDefinesKey();
}

void Pass::generateDefinesKey() {
    std::string text;
    // The map is sorted by name, so the order of the define calls does not matter: B=0 followed by
    // A=1 gives A1B0.
    for (const auto& entry : defines) text += entry.first + std::to_string(entry.second.asUnsignedInt());
    uint32_t key = 0;
    hashCombine(key, uint32_t(renderer::hashName(text)));
    definesKey = key;
}

void Pass::extractDefines(size_t& key, std::vector<const Defines*>& out) const {
    // The parent goes first, so in the list a pass's defines follow those it overrides. The list
    // points into the passes' own maps, so the passes must outlive its use.
    if (parent) parent->extractDefines(key, out);
    uint32_t combined = uint32_t(key);
    hashCombine(combined, uint32_t(definesKey));
    key = combined;
    out.push_back(&defines);
}

}  // namespace renderer
}  // namespace korrin
