/*
 * Renders a scene by filling a list of views and then drawing them in turn. Each frame first
 * rebuilds the light lists, which requests the shadow views and refreshes the light defines, then
 * adds the camera views, and finally runs the stages registered in init for each view. The stages
 * upload uniforms from the light lists built at the start of the frame, so updateLights has to run
 * before any view is rendered. Float arrays for those uploads come from a pool that is reset once
 * per frame.
 */
#include "renderer/ForwardRenderer.h"

#include <algorithm>

#include "base/IntegerConversion.h"
#include "platform/Application.h"
#include "renderer/Camera.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/EffectBase.h"
#include "renderer/HashName.h"
#include "renderer/Light.h"
#include "renderer/NodeProxy.h"
#include "renderer/Program.h"
#include "renderer/Scene.h"
#include "renderer/Texture2D.h"

namespace korrin {
namespace renderer {

namespace {
// Four lights of four floats each fill the 16 floats of a UniformArray exactly; raising this limit
// means enlarging that array too.
constexpr size_t kMaxLights = 4;
// Sizes the matrix array in submitShadowUniforms, which relies on updateLights to keep
// shadowLights within this limit.
constexpr size_t kMaxShadowLights = 2;
// Made once: a key longer than the short-string buffer would allocate every frame.
const std::string& numLightsName() {
    static const std::string name = "KR_NUM_LIGHTS";
    return name;
}
const std::string& numShadowLightsName() {
    static const std::string name = "KR_NUM_SHADOW_LIGHTS";
    return name;
}

// Each entry of a light list owns one reference, so releasing and clearing go together; a pointer
// left behind could dangle.
template <typename T>
void releaseAll(std::vector<T*>& list) {
    for (T* object : list) object->release();
    list.clear();
}
}  // namespace

ForwardRenderer::ForwardRenderer()
    : arrayPool(new RecyclePool<UniformArray>([] { return new UniformArray(); }, 8)) {
    defines[numLightsName()] = Value(0);
    defines[numShadowLightsName()] = Value(0);
    definesKey = 0;
}

ForwardRenderer::~ForwardRenderer() {
    releaseAll(lights);
    releaseAll(shadowLights);
    delete arrayPool;
}

bool ForwardRenderer::init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& programTemplates,
                           Texture2D* defaultTexture, int width, int height) {
    BaseRenderer::init(device, programTemplates, defaultTexture);
    initWidth = width;
    initHeight = height;
    // The stage callbacks capture this, so the renderer must outlive their use. The name
    // "shadowcast" has to match the entry in shadowStages, which is how a light's view asks for
    // that stage.
    registerStage("opaque", [this](const View& view, std::vector<StageItem>& items) { opaqueStage(view, items); });
    registerStage("shadowcast",
                  [this](const View& view, std::vector<StageItem>& items) { shadowStage(view, items); });
    registerStage("transparent",
                  [this](const View& view, std::vector<StageItem>& items) { transparentStage(view, items); });
    return true;
}

// The application's size is read anew on each call, so a resized window takes effect in the next
// frame; fractions are dropped.
void ForwardRenderer::viewSize(int& width, int& height) const {
    if (Application* app = Application::getInstance()) {
        width = int(app->getViewSize().x);
        height = int(app->getViewSize().y);
        return;
    }
    width = initWidth;
    height = initHeight;
}

void ForwardRenderer::render(Scene* scene, float deltaTime) {
    if (!scene || !device) return;
    arrayPool->reset();
    _reset();
    // Slot 1 holds the last step, slot 0 the running sum and slot 2 the number of frames. After
    // two frames of 0.5 the array is 1.0, 0.5, 2, 0.
    time[1] = deltaTime;
    time[0] += deltaTime;
    time[2] += 1;
    device->setUniformfv(builtin::kr_time, 4, time, 1);
    // Lights come before cameras because views are rendered in the order they were requested: the
    // shadow maps must be drawn before a camera view samples them.
    updateLights(scene);
    scene->sortCameras();
    int width = 0, height = 0;
    viewSize(width, height);
    for (Camera* camera : scene->getCameras()) camera->extractView(*_requestView(), width, height);
    renderViews(scene);
    scene->removeModels();
}

// Draws a single camera with the same light setup as render, but leaves the time values as they
// are, so extra calls within a frame don't advance the clock.
void ForwardRenderer::renderCamera(Camera* camera, Scene* scene) {
    if (!scene || !device || !camera) return;
    arrayPool->reset();
    _reset();
    updateLights(scene);
    int width = 0, height = 0;
    viewSize(width, height);
    camera->extractView(*_requestView(), width, height);
    renderViews(scene);
    scene->removeModels();
}

void ForwardRenderer::renderViews(Scene* scene) {
    for (size_t i = 0, n = views->getCount(); i < n; ++i) _render(*views->getData(i), scene);
}

void ForwardRenderer::updateLights(Scene* scene) {
    releaseAll(lights);
    releaseAll(shadowLights);
    size_t casters = 0;
    for (Light* light : scene->getLights()) {
        light->update(device);
        light->retain();
        if (light->getShadowType() != Light::NONE) {
            // A light in both lists is retained twice, since each list releases its own entries at
            // the next update. The limit applies to shadowLights alone.
            if (shadowLights.size() < kMaxShadowLights) {
                light->retain();
                shadowLights.push_back(light);
            }
            light->extractView(*_requestView(), shadowStages);
            // Inserting at the running caster count keeps casters first and in scene order. With A
            // and C plain and B and D casting, the scene order A, B, C, D becomes B, D, A, C.
            lights.insert(lights.begin() + long(casters++), light);
        } else {
            lights.push_back(light);
        }
    }
    updateDefines();
    numLights = int32_t(scene->getLightCount());
}

// Rebuilds the per-light defines and a key made by hashing the type digits followed by both list
// sizes. A lone caster with type 1 and shadow type 2 gives the text "1211". Must run after the
// lists are complete, because the index in a define's name is the light's position in the list.
void ForwardRenderer::updateDefines() {
    definesKeyText.clear();
    for (size_t i = 0; i < lights.size(); ++i) {
        std::string index = std::to_string(i);
        defines["KR_LIGHT_" + index + "_TYPE"] = Value(int(lights[i]->getType()));
        defines["KR_SHADOW_" + index + "_TYPE"] = Value(int(lights[i]->getShadowType()));
        definesKeyText += std::to_string(lights[i]->getType());
        definesKeyText += std::to_string(lights[i]->getShadowType());
    }
    // The same cap as in submitLightUniforms, so the define equals the number of lights uploaded:
    // six lights in the scene give 4.
    defines[numLightsName()] = Value(int(std::min(lights.size(), kMaxLights)));
    defines[numShadowLightsName()] = Value(int(std::min(shadowLights.size(), kMaxLights)));
    definesKeyText += std::to_string(lights.size());
    definesKeyText += std::to_string(shadowLights.size());
    definesKey = hashName(definesKeyText);
}

void ForwardRenderer::submitCameraUniforms(const View& view) {
    device->setUniformMat4(builtin::kr_matView, view.matView);
    device->setUniformMat4(builtin::kr_matViewInv, view.matViewInv);
    device->setUniformMat4(builtin::kr_matProj, view.matProj);
    device->setUniformMat4(builtin::kr_matViewProj, view.matViewProj);
    Vec3 position;
    view.getPosition(position);
    const float cameraPos[4] = {position.x, position.y, position.z, 0};
    device->setUniformVec4(builtin::kr_cameraPos, cameraPos);
}

// Packs up to kMaxLights lights into three arrays of four floats per light, so light 2 starts at
// float 8. With no lights nothing is sent and the device keeps its earlier values; KR_NUM_LIGHTS
// is 0 then.
void ForwardRenderer::submitLightUniforms() {
    size_t n = std::min(lights.size(), kMaxLights);
    if (n == 0) return;
    float* direction = arrayPool->add()->values;
    float* color = arrayPool->add()->values;
    float* positionAndRange = arrayPool->add()->values;
    for (size_t i = 0; i < n; ++i) {
        Light* light = lights[i];
        bool spot = light->getType() == Light::SPOT;
        const Vec3& d = light->getDirectionUniform();
        const Vec3& c = light->getColorUniform();
        const Vec3& p = light->getPositionUniform();
        float* dir = direction + i * 4;
        // The fourth component carries spot data, here the first spot angle value and below the
        // exponent; other light types put 0 there.
        dir[0] = d.x, dir[1] = d.y, dir[2] = d.z, dir[3] = spot ? light->getSpotAngleUniform()[0] : 0;
        float* col = color + i * 4;
        col[0] = c.x, col[1] = c.y, col[2] = c.z, col[3] = spot ? light->getSpotExp() : 0;
        float* pos = positionAndRange + i * 4;
        pos[0] = p.x, pos[1] = p.y, pos[2] = p.z, pos[3] = light->getRange();
    }
    // The second argument is the total number of floats and the last the number of vectors: three
    // lights send 12 floats as 3 elements.
    device->setUniformfv(builtin::kr_lightDirection, n * 4, direction, n);
    device->setUniformfv(builtin::kr_lightColor, n * 4, color, n);
    device->setUniformfv(builtin::kr_lightPositionAndRange, n * 4, positionAndRange, n);
}

void ForwardRenderer::submitShadowUniforms() {
    size_t n = shadowLights.size();
    if (n == 0) return;
    float matrices[16 * kMaxShadowLights];
    float* info = arrayPool->add()->values;
    for (size_t i = 0; i < n; ++i) {
        Light* light = shadowLights[i];
        std::copy(light->getViewProjMatrix().m, light->getViewProjMatrix().m + 16, matrices + i * 16);
        float* entry = info + i * 4;
        entry[0] = light->getShadowMinDepth(), entry[1] = light->getShadowMaxDepth();
        entry[2] = float(light->getShadowResolution()), entry[3] = light->getShadowDarkness();
    }
    device->setUniformfv(builtin::kr_shadow_lightViewProjMatrix, n * 16, matrices, n);
    device->setUniformfv(builtin::kr_shadow_info, n * 4, info, n);
}

// Without any light the items are drawn directly. Otherwise the shadow maps are bound again for
// every item, because the device starts each draw from default state and would forget them.
void ForwardRenderer::drawItems(std::vector<StageItem>& items) {
    if (shadowLights.empty() && numLights == 0) {
        for (const StageItem& item : items) _draw(item);
        return;
    }
    for (const StageItem& item : items) {
        for (size_t i = 0; i < shadowLights.size(); ++i)
            device->setTexture(builtin::kr_shadow_map[i], shadowLights[i]->getShadowMap(), allocTextureUnit());
        _draw(item);
    }
}

void ForwardRenderer::opaqueStage(const View& view, std::vector<StageItem>& items) {
    submitCameraUniforms(view);
    submitLightUniforms();
    submitShadowUniforms();
    drawItems(items);
}

// Draws the scene as the light sees it. The view's matrix goes to a uniform of its own, apart from
// the array the lit stages read.
void ForwardRenderer::shadowStage(const View& view, std::vector<StageItem>& items) {
    Light* light = view.shadowLight;
    device->setUniformMat4(builtin::kr_shadow_map_lightViewProjMatrix, view.matViewProj);
    if (light) {
        device->setUniformf(builtin::kr_shadow_map_info, light->getShadowMinDepth(), light->getShadowMaxDepth(),
                            light->getShadowDepthScale(), light->getShadowDarkness());
        device->setUniformf(builtin::kr_shadow_map_bias, light->getShadowBias());
    }
    for (const StageItem& item : items) {
        // Index -1 searches all passes and the first one that has the define decides. Items
        // without an effect, without the define or with it false cast no shadow.
        const Value* casting = item.effect ? item.effect->getDefine("KR_CASTING_SHADOW", -1) : nullptr;
        if (casting && casting->asBool()) _draw(item);
    }
}

void ForwardRenderer::transparentStage(const View& view, std::vector<StageItem>& items) {
    submitCameraUniforms(view);
    Vec3 forward, cameraPosition;
    view.getForward(forward);
    view.getPosition(cameraPosition);
    submitLightUniforms();
    submitShadowUniforms();
    for (StageItem& item : items) {
        Vec3 position;
        if (NodeProxy* node = item.model ? item.model->getNode() : nullptr) node->getWorldPosition(position);
        Vec3 offset = position - cameraPosition;
        // The negated projection of the offset onto the view's forward vector, cut to a whole
        // number: a projection of -7.9 gives key 7.
        item.sortKey = truncateToInteger<int32_t>(-(offset.x * forward.x + offset.y * forward.y + offset.z * forward.z));
    }
    // Items with more passes go first whatever their depth, then larger keys before smaller ones.
    // Because the key has no fraction, close items often tie, and the stable sort keeps them in
    // their incoming order.
    std::stable_sort(items.begin(), items.end(), [](const StageItem& a, const StageItem& b) {
        if (a.passes.size() != b.passes.size()) return a.passes.size() > b.passes.size();
        return a.sortKey > b.sortKey;
    });
    drawItems(items);
}

}  // namespace renderer
}  // namespace korrin
