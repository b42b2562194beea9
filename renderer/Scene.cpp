/*
 * Keeps the lists a frame is drawn from. Cameras, lights and views go through shared helpers that
 * take one reference per list entry and give it back on removal, while models are bare pointers
 * that the scene neither retains nor releases.
 */
#include "renderer/Scene.h"

#include <algorithm>

#include "renderer/Camera.h"
#include "renderer/Light.h"
#include "renderer/Model.h"
#include "renderer/View.h"

namespace korrin {
namespace renderer {

namespace {
template <typename T>
void addRetained(std::vector<T*>& list, T* object) {
    // Null is ignored; an object added twice is listed twice and holds two references.
    if (!object) return;
    object->retain();
    list.push_back(object);
}

template <typename T>
void removeReleased(std::vector<T*>& list, T* object) {
    auto found = std::find(list.begin(), list.end(), object);
    if (found == list.end()) return;
    // The entry goes before the reference, since release may destroy the object. One call removes
    // one entry.
    list.erase(found);
    object->release();
}

template <typename T>
void releaseAll(std::vector<T*>& list) {
    for (T* object : list) object->release();
    list.clear();
}
}  // namespace

Scene::Scene() { models.reserve(500); }

Scene::~Scene() {
    releaseAll(cameras);
    releaseAll(lights);
    releaseAll(views);
    if (debugCamera) debugCamera->release();
}

void Scene::addCamera(Camera* camera) { addRetained(cameras, camera); }
void Scene::removeCamera(Camera* camera) { removeReleased(cameras, camera); }
void Scene::addLight(Light* light) { addRetained(lights, light); }
void Scene::removeLight(Light* light) { removeReleased(lights, light); }
void Scene::addView(View* view) { addRetained(views, view); }
void Scene::removeView(View* view) { removeReleased(views, view); }

// An insertion sort: stable, in place (std::stable_sort takes a heap
// buffer), and the camera list is short.
void Scene::sortCameras() {
    for (size_t i = 1; i < cameras.size(); ++i) {
        Camera* camera = cameras[i];
        size_t j = i;
        // The strict comparison keeps equal priorities in order: 2, 0, 2 becomes 0, 2, 2 with the
        // first 2 still ahead.
        for (; j > 0 && cameras[j - 1]->getPriority() > camera->getPriority(); --j) cameras[j] = cameras[j - 1];
        cameras[j] = camera;
    }
}

void Scene::removeModel(Model* model) {
    auto found = std::find(models.begin(), models.end(), model);
    if (found != models.end()) models.erase(found);
}

void Scene::reset() {
    for (Model* model : models) model->setCullingMask(-1);
}

void Scene::setDebugCamera(Camera* camera) {
    retainAssign(debugCamera, camera);
}

}  // namespace renderer
}  // namespace korrin
