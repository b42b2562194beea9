// The forward renderer: once per frame it advances the time uniform, updates
// the lights (one shadow view per shadow-casting light), turns every camera
// into a view and renders every view through the stages "opaque",
// "shadowcast" and "transparent", setting the camera, light and shadow
// uniforms and the light defines on the way.
//
// Design decisions:
// - Shadow casters lead the light list in the scene's order, so index i of
//   the light uniforms and of the shadow maps names the same light.
// - A frame without lights sets "KR_NUM_LIGHTS" and "KR_NUM_SHADOW_LIGHTS"
//   to 0 and recomputes the defines key, so removed lights stop lighting.
// - The window size comes from the application; without one, from init.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "renderer/BaseRenderer.h"

namespace korrin {
namespace renderer {

class Camera;
class Light;

class ForwardRenderer : public BaseRenderer {
public:
    ForwardRenderer();
    ~ForwardRenderer() override;

    bool init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& programTemplates,
              Texture2D* defaultTexture, int width, int height);
    void render(Scene* scene, float deltaTime);
    void renderCamera(Camera* camera, Scene* scene);

    const std::vector<Light*>& getFrameLights() const { return lights; }
    const std::vector<Light*>& getShadowLights() const { return shadowLights; }
    const float* getTime() const { return time; }

private:
    void updateLights(Scene* scene);
    void updateDefines();
    void renderViews(Scene* scene);
    void submitCameraUniforms(const View& view);
    void submitLightUniforms();
    void submitShadowUniforms();
    void drawItems(std::vector<StageItem>& items);
    void opaqueStage(const View& view, std::vector<StageItem>& items);
    void shadowStage(const View& view, std::vector<StageItem>& items);
    void transparentStage(const View& view, std::vector<StageItem>& items);
    void viewSize(int& width, int& height) const;

    std::vector<Light*> lights;
    std::vector<Light*> shadowLights;
    float time[4] = {0, 0, 0, 0};
    struct UniformArray {
        float values[16];
    };
    RecyclePool<UniformArray>* arrayPool = nullptr;
    int32_t numLights = 0;
    int initWidth = 0, initHeight = 0;
    std::vector<std::string> shadowStages{"shadowcast"};
};

}  // namespace renderer
}  // namespace korrin
