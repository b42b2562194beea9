// Test helper for whole frames: a render flow, scene and forward renderer on
// the test window, nodes in script-owned node memory with proxies (placed,
// parented and culled from script as the game would), assemblers on them,
// and an orthographic camera that maps world units to window pixels
// (origin at the window's centre).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "renderer/Camera.h"
#include "renderer/ForwardRenderer.h"
#include "renderer/NodeProxy.h"
#include "renderer/RenderFlow.h"
#include "renderer/Scene.h"
#include "support/SceneTestSupport.h"

namespace korrin::testing {

inline const char* kNodeScript = R"(
function placeNode(u, i, x, y, z, cull, flags) {
  units[u].trs.set([x, y, z, 0, 0, 0, 1, 1, 1, 1], i * 10);
  units[u].is3D[i] = z != 0 ? 1 : 0;
  units[u].cull[i] = cull;
  units[u].dirty[i] = flags;
}
function setParent(u, i, pu, pi) { units[u].parent[2 * i] = pu; units[u].parent[2 * i + 1] = pi; }
)";

// LOCAL_TRANSFORM | OPACITY | RENDER
constexpr uint32_t kDrawnNode = 0x4 | 0x20 | 0x80;
constexpr uint32_t kPostRender = 0x200;

class RenderFlowTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        eval(kNodeScript);
        scene = std::make_unique<renderer::Scene>();
        forward = keep(new renderer::ForwardRenderer());
        forward->init(device, sceneTemplates(), nullptr, 256, 256);
        flow = std::make_unique<renderer::RenderFlow>(device, scene.get(), forward);
    }
    void TearDown() override {
        flow.reset();
        scene.reset();
        SceneTest::TearDown();
    }

    // A proxy for node (unit, index) placed at (x, y, z) with culling mask
    // `cull`, child of `parent` when given.
    renderer::NodeProxy* node(uint32_t unit, uint32_t index, float x, float y, float z = 0,
                              renderer::NodeProxy* parent = nullptr, int cull = 1, uint32_t flags = kDrawnNode,
                              const std::string& id = "n") {
        auto* made = keep(new renderer::NodeProxy(unit, index, id, "n"));
        eval("placeNode(" + std::to_string(unit) + "," + std::to_string(index) + "," + std::to_string(x) + "," +
             std::to_string(y) + "," + std::to_string(z) + "," + std::to_string(cull) + "," +
             std::to_string(flags) + ");");
        if (parent) {
            eval("setParent(" + std::to_string(unit) + "," + std::to_string(index) + "," +
                 std::to_string(parentUnit(parent)) + "," + std::to_string(parentIndex(parent)) + ");");
        }
        made->notifyUpdateParent();
        places[made] = {unit, index};
        return made;
    }

    // An orthographic camera over the window, one world unit per pixel with
    // the origin at the window's centre, clearing colour, depth and stencil
    // to black, 1 and 0.
    renderer::Camera* camera(const std::vector<std::string>& stages = {"opaque"}, int cullingMask = 1) {
        auto* made = keep(new renderer::Camera());
        made->setNode(node(cameraUnit, 0, 0, 0, 10));
        made->setType(renderer::Camera::ORTHOGRAPHIC);
        made->setOrthoHeight(app->getViewSize().y / 2);
        made->setColor(0, 0, 0, 1);
        made->setClearFlags(7);
        made->setStencil(0);
        made->setStages(stages);
        made->setCullingMask(cullingMask);
        scene->addCamera(made);
        return made;
    }

    // The pixel (dx, dy) from the window's centre.
    Rgba8 at(int dx, int dy) const {
        return pixel(int(app->getViewSize().x) / 2 + dx, int(app->getViewSize().y) / 2 + dy);
    }

    uint32_t parentUnit(renderer::NodeProxy* p) const { return places.at(p).first; }
    uint32_t parentIndex(renderer::NodeProxy* p) const { return places.at(p).second; }

    uint32_t cameraUnit = 0;
    std::unique_ptr<renderer::Scene> scene;
    renderer::ForwardRenderer* forward = nullptr;
    std::unique_ptr<renderer::RenderFlow> flow;
    std::map<renderer::NodeProxy*, std::pair<uint32_t, uint32_t>> places;
};

}  // namespace korrin::testing
