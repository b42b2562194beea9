// What is rendered: cameras, lights, the models the batcher made this frame
// and free views. The forward renderer draws it once per frame.
//
// Design decisions:
// - Reference-counted, so that a render flow can hold the scene it renders
//   after the scripts let go of their scene object.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "base/Ref.h"

namespace korrin {
namespace renderer {

class Camera;
class Light;
class Model;
class View;

class Scene : public Ref {
public:
    Scene();
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void addCamera(Camera* camera);
    void removeCamera(Camera* camera);
    Camera* getCamera(size_t index) const { return index < cameras.size() ? cameras[index] : nullptr; }
    size_t getCameraCount() const { return cameras.size(); }
    const std::vector<Camera*>& getCameras() const { return cameras; }
    void sortCameras();

    void addLight(Light* light);
    void removeLight(Light* light);
    Light* getLight(size_t index) const { return index < lights.size() ? lights[index] : nullptr; }
    size_t getLightCount() const { return lights.size(); }
    const std::vector<Light*>& getLights() const { return lights; }

    void addView(View* view);
    void removeView(View* view);
    const std::vector<View*>& getViews() const { return views; }

    void addModel(Model* model) { models.push_back(model); }
    void removeModel(Model* model);
    void removeModels() { models.clear(); }
    const std::vector<Model*>& getModels() const { return models; }

    // Every listed model's culling mask becomes -1.
    void reset();
    void setDebugCamera(Camera* camera);
    Camera* getDebugCamera() const { return debugCamera; }

private:
    std::vector<Camera*> cameras;
    std::vector<Light*> lights;
    std::vector<Model*> models;
    std::vector<View*> views;
    Camera* debugCamera = nullptr;
};

}  // namespace renderer
}  // namespace korrin
