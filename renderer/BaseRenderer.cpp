/*
 * Rendering runs in two phases: _render gathers pooled draw items and groups their passes by
 * stage, then calls the stage callbacks, which receive item lists that _draw can take one at a
 * time. The pools, the define list and the texture unit counter are shared scratch state, rewound
 * between uses, so pointers into them are short-lived. init has to supply a device and build the
 * program library before _render or _draw runs, as both use these without a null check.
 */
#include "renderer/BaseRenderer.h"

#include "renderer/DeviceGraphics.h"
#include "renderer/EffectBase.h"
#include "renderer/HashName.h"
#include "renderer/Pass.h"
#include "renderer/Program.h"
#include "renderer/RendererLog.h"
#include "renderer/Scene.h"
#include "renderer/Texture2D.h"

namespace korrin {
namespace renderer {

namespace {
// Hashed at compile time, so setting the two world matrices costs no string work per draw.
constexpr size_t kMatWorld = hashName("kr_matWorld");
constexpr size_t kMatWorldIT = hashName("kr_matWorldIT");
}  // namespace

BaseRenderer::BaseRenderer()
    : drawItems(new RecyclePool<DrawItem>([] { return new DrawItem(); }, 100)),
      stageInfos(new RecyclePool<StageInfo>([] { return new StageInfo(); }, 10)),
      views(new RecyclePool<View>([] { return new View(); }, 8)) {}

// The device and default texture are shared and only released; the program library and the three
// pools belong to this object and are deleted.
BaseRenderer::~BaseRenderer() {
    if (device) device->release();
    delete programLib;
    if (defaultTexture) defaultTexture->release();
    delete drawItems;
    delete stageInfos;
    delete views;
}

// The new device is retained before the old one is released, and passing the current device again
// leaves its reference count alone.
bool BaseRenderer::init(DeviceGraphics* value, const std::vector<ProgramLib::Template>& programTemplates) {
    if (value != device) {
        if (value) value->retain();
        if (device) device->release();
        device = value;
    }
    // The library the scripts got from getProgramLib stays the same object.
    if (programLib) {
        programLib->reset(device, programTemplates);
    } else {
        programLib = new ProgramLib(device, programTemplates);
    }
    return true;
}

// Runs the shorter init first, then swaps the texture with the same retain-before-release order. A
// null texture drops the current default, and _setProperty then has nothing to put in place of a
// missing texture.
bool BaseRenderer::init(DeviceGraphics* value, const std::vector<ProgramLib::Template>& programTemplates,
                        Texture2D* texture) {
    init(value, programTemplates);
    if (texture != defaultTexture) {
        if (texture) texture->retain();
        if (defaultTexture) defaultTexture->release();
        defaultTexture = texture;
    }
    return true;
}

// emplace keeps the first callback given for a name; a later registration under that name changes
// nothing.
void BaseRenderer::registerStage(const std::string& name, const StageCallback& callback) {
    stageCallbacks.emplace(name, callback);
}

// Units are handed out as 0, 1, 2 and so on within one pass, and _draw rewinds the counter after
// each draw. Without a device the limit counts as 0, so even the first call logs.
int BaseRenderer::allocTextureUnit() {
    int maximum = device ? device->getCapacity().maxTextureUnits : 0;
    if (textureUnit >= maximum)
        KR_LOGW(376, "Trying to use %d texture uints while this GPU only supports %d\n", textureUnit, maximum);
    return textureUnit++;
}

void BaseRenderer::_reset() {
    views->reset();
    stageInfos->reset();
}

// The view stays owned by the pool and can be handed out again after _reset, so it must not be
// kept across that call.
View* BaseRenderer::_requestView() { return views->add(); }

void BaseRenderer::_render(const View& view, Scene* scene) {
    device->setFrameBuffer(view.frameBuffer);
    device->setViewport(int(view.rect.x), int(view.rect.y), int(view.rect.w), int(view.rect.h));
    // Without the lowest clear flag the view's color is ignored and transparent black is passed
    // on.
    Color4F clearColor = (view.clearFlags & 1) ? view.color : Color4F(0, 0, 0, 0);
    device->clear(view.clearFlags, &clearColor, view.depth, view.stencil);

    drawItems->reset();
    for (Model* model : scene->getModels()) {
        // One shared bit is enough: model mask 6 passes view mask 2, since 6 & 2 is 2, but not
        // view mask 1.
        if ((model->getCullingMask() & view.cullingMask) == 0) continue;
        model->extractDrawItem(*drawItems->add());
    }

    stageInfos->reset();
    size_t infoCount = 0;
    for (const std::string& stage : view.stages) {
        StageInfo* info = stageInfos->add();
        ++infoCount;
        info->stage = stage;
        // The record is recycled and still holds items of an earlier use. Their pass lists are
        // emptied but keep their capacity, and move to spare before items.clear() would free them.
        for (StageItem& old : info->items) {
            old.passes.clear();
            info->spare.push_back(std::move(old.passes));
        }
        info->items.clear();
        for (size_t i = 0; i < drawItems->getCount(); ++i) {
            DrawItem* drawItem = drawItems->getData(i);
            if (!drawItem->effect) continue;
            // The stage item is created at the first matching pass, so a model without a pass in
            // this stage leaves no empty entry. With passes in stages A, B, A, stage A gets one
            // item holding the first and third pass, in effect order. The pointer into items stays
            // valid because at most one item is appended per draw item.
            StageItem* item = nullptr;
            for (Pass* pass : drawItem->effect->getPasses()) {
                if (pass->getStage() != stage) continue;
                if (!item) {
                    info->items.emplace_back();
                    item = &info->items.back();
                    item->model = drawItem->model;
                    item->ia = drawItem->ia;
                    item->effect = drawItem->effect;
                    if (!info->spare.empty()) {
                        item->passes = std::move(info->spare.back());
                        info->spare.pop_back();
                    }
                    item->sortKey = -1;
                }
                item->passes.push_back(pass);
            }
        }
    }
    // Callbacks run after all stages are gathered, in the order the view lists them. They get the
    // item list by mutable reference, so they may reorder it; a stage without a callback is passed
    // over.
    for (size_t i = 0; i < infoCount; ++i) {
        StageInfo* info = stageInfos->getData(i);
        auto callback = stageCallbacks.find(info->stage);
        if (callback != stageCallbacks.end()) callback->second(view, info->items);
    }
}

void BaseRenderer::_draw(const StageItem& item) {
    if (!item.ia || !item.model) {
        KR_LOGW(260, "A draw item without an input assembler is skipped\n");
        return;
    }
    // The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a scale
    // of 2 along x becomes 0.5. It is worked out in a copy, leaving the model's own matrix
    // untouched.
    const Mat4& world = item.model->getWorldMatrix();
    device->setUniformMat4(kMatWorld, world);
    scratch = world;
    scratch.invert();
    scratch.transpose();
    device->setUniformMat4(kMatWorldIT, scratch);

    for (Pass* pass : item.passes) {
        device->setVertexBuffer(0, item.ia->getVertexBuffer(), 0);
        if (item.ia->getIndexBuffer()) device->setIndexBuffer(item.ia->getIndexBuffer());
        device->setPrimitiveType(item.ia->getPrimitiveType());

        // The key starts from the renderer's own define key, and the list is rebuilt per pass
        // because it holds pointers to define maps, not copies. Both must be complete before
        // getProgram looks up the program.
        size_t key = definesKey;
        defineList.clear();
        pass->extractDefines(key, defineList);
        defineList.push_back(&defines);
        program = programLib->getProgram(pass->getHashName(), key, defineList);
        device->setProgram(program);
        if (program) {
            // Driven by the program's uniforms instead of the pass's properties, so a property the
            // shader does not use costs no device call and takes no texture unit.
            for (const Program::Uniform& uniform : program->getUniforms())
                if (const Technique::Parameter* property = pass->getProperty(uniform.hashName))
                    _setProperty(*property);
        }

        device->setCullMode(GLenum(pass->getState(Pass::CULL_MODE)));
        if (pass->getState(Pass::BLEND)) {
            device->enableBlend();
            device->setBlendFuncSeparate(pass->getState(Pass::BLEND_SRC), pass->getState(Pass::BLEND_DST),
                                         pass->getState(Pass::BLEND_SRC_ALPHA), pass->getState(Pass::BLEND_DST_ALPHA));
            device->setBlendEquationSeparate(pass->getState(Pass::BLEND_EQ), pass->getState(Pass::BLEND_ALPHA_EQ));
            device->setBlendColor(uint32_t(pass->getState(Pass::BLEND_COLOR)));
        }
        if (pass->getState(Pass::DEPTH_TEST)) {
            device->enableDepthTest();
            device->setDepthFunc(pass->getState(Pass::DEPTH_FUNC));
        }
        if (pass->getState(Pass::DEPTH_WRITE)) device->enableDepthWrite();
        // The stencil state the pass had when the batcher flushed this model.
        const int32_t* captured = item.model->getStencilStates(pass);
        // The captured array starts at STENCIL_TEST, so that state is read from index 0 and the
        // others by their distance from it. Its layout must therefore follow the order of the Pass
        // state constants. Without captured values the pass's present state is used.
        const auto stencil = [&](size_t index) {
            return captured ? captured[index - Pass::STENCIL_TEST] : pass->getState(index);
        };
        if (stencil(Pass::STENCIL_TEST)) {
            device->enableStencilTest();
            // The masks are stored as signed integers; the cast and the & 0xFF keep the low eight
            // bits, so a stored -1 becomes 255.
            device->setStencilFuncFront(stencil(Pass::STENCIL_FUNC_FRONT), stencil(Pass::STENCIL_REF_FRONT),
                                        uint32_t(stencil(Pass::STENCIL_MASK_FRONT)) & 0xFF);
            device->setStencilOpFront(stencil(Pass::STENCIL_FAIL_OP_FRONT), stencil(Pass::STENCIL_Z_FAIL_OP_FRONT),
                                      stencil(Pass::STENCIL_Z_PASS_OP_FRONT),
                                      uint32_t(stencil(Pass::STENCIL_WRITE_MASK_FRONT)) & 0xFF);
            device->setStencilFuncBack(stencil(Pass::STENCIL_FUNC_BACK), stencil(Pass::STENCIL_REF_BACK),
                                       uint32_t(stencil(Pass::STENCIL_MASK_BACK)) & 0xFF);
            device->setStencilOpBack(stencil(Pass::STENCIL_FAIL_OP_BACK), stencil(Pass::STENCIL_Z_FAIL_OP_BACK),
                                     stencil(Pass::STENCIL_Z_PASS_OP_BACK),
                                     uint32_t(stencil(Pass::STENCIL_WRITE_MASK_BACK)) & 0xFF);
        }
        device->draw(size_t(item.ia->getStart()), GLsizei(item.ia->getPrimitiveCount()));
        // The next pass binds its textures from unit 0 again; without this the units would climb
        // from draw to draw until they passed the device's limit.
        textureUnit = 0;
    }
}

void BaseRenderer::_setProperty(const Technique::Parameter& param) {
    using Type = Technique::Parameter::Type;
    Type type = param.getType();
    if (type == Type::UNKNOWN) {
        KR_LOGW(209, "Failed to set technique property, type unknown\n");
        return;
    }
    // source points either at the caller's parameter or at the local fallback, which is declared
    // out here so that it lives until the device calls below. A missing texture is replaced by
    // defaultTexture, any other missing value by a parameter built from name and type alone.
    const Technique::Parameter* source = &param;
    Technique::Parameter fallback;
    if (!param.getValue()) {
        fallback = param.isTexture() ? Technique::Parameter(param.getName(), type, defaultTexture)
                                     : Technique::Parameter(param.getName(), type);
        source = &fallback;
    }
    if (!source->getValue()) {
        KR_LOGW(225, "Failed to set technique property %s, value not found\n", param.getName().c_str());
        return;
    }
    size_t hash = param.getHashName();
    if (source->isTexture()) {
        size_t count = source->getCount();
        if (count == 0) return;
        std::vector<Texture*> textures = source->getTextureArray();
        if (count == 1) {
            device->setTexture(hash, textures.empty() ? nullptr : textures[0], allocTextureUnit());
            return;
        }
        // Each array element takes its own unit: with two units already used, an array of three
        // gets 2, 3 and 4.
        unitScratch.clear();
        for (size_t i = 0; i < count; ++i) unitScratch.push_back(allocTextureUnit());
        device->setTextureArray(hash, textures, unitScratch);
        return;
    }
    // Only the four INT types go through the integer call; all other non-texture types are read as
    // floats. Dividing the byte size by 4 gives the number of 32-bit components, so 16 bytes count
    // as 4.
    if (type == Type::INT || type == Type::INT2 || type == Type::INT3 || type == Type::INT4) {
        device->setUniformiv(hash, source->getBytes() / 4, static_cast<const int*>(source->getValue()),
                             source->getCount());
    } else {
        device->setUniformfv(hash, source->getBytes() / 4, static_cast<const float*>(source->getValue()),
                             source->getCount());
    }
}

}  // namespace renderer
}  // namespace korrin
