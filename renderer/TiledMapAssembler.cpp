/*
 * Draws a layer's listed child nodes in between its slots. handle puts its arguments in members
 * because beforeFillBuffers receives just a slot index, and drawNodes reads them from there, so
 * nothing is drawn unless a handle call is running.
 */
#include "renderer/TiledMapAssembler.h"

#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"

namespace korrin {
namespace renderer {

void TiledMapAssembler::updateNodes(size_t index, const std::vector<std::string>& nodes) { nodesBySlot[index] = nodes; }

void TiledMapAssembler::clearNodes(size_t index) { nodesBySlot.erase(index); }

// The pointer goes stale once clearNodes removes this slot.
const std::vector<std::string>* TiledMapAssembler::getNodes(size_t index) const {
    auto found = nodesBySlot.find(index);
    return found == nodesBySlot.end() ? nullptr : &found->second;
}

void TiledMapAssembler::handle(NodeProxy* current, ModelBatcher* currentBatcher, Scene* currentScene) {
    // Kept as a stack: a listed subtree may reach this assembler again through another node.
    NodeProxy* outerNode = node;
    ModelBatcher* outerBatcher = batcher;
    Scene* outerScene = scene;
    node = current;
    batcher = currentBatcher;
    scene = currentScene;
    Assembler::handle(current, currentBatcher, currentScene);
    // With three slots this is index 3, the list that follows the last one.
    drawNodes(slots.size());
    node = outerNode;
    batcher = outerBatcher;
    scene = outerScene;
}

void TiledMapAssembler::beforeFillBuffers(size_t index) { drawNodes(index); }

void TiledMapAssembler::drawNodes(size_t index) {
    NodeProxy* layer = node;
    ModelBatcher* target = batcher;
    Scene* targetScene = scene;
    if (!layer || !target || !layer->getWorldMatrixData()) return;
    auto found = nodesBySlot.find(index);
    if (found == nodesBySlot.end()) return;
    // Nothing in a traversal changes the lists: the scripts update them between frames.
    const std::vector<std::string>& ids = found->second;
    Mat4 world;
    for (const std::string& id : ids) {
        NodeProxy* child = layer->getChildByID(id);
        if (!child || !child->isValid()) continue;
        // The extra reference keeps the child alive should its visit drop it from the layer.
        child->retain();
        child->enableVisit(true);
        // The world matrix is built here from the layer's and a fresh local one, so the node's own
        // update stays off during the visit.
        child->enableUpdateWorldMatrix(false);
        child->updateLocalMatrix();
        Mat4::multiply(layer->getWorldMatrix(), child->getLocalMatrix(), &world);
        child->updateWorldMatrix(world);
        NodeProxy::visit(child, target, targetScene);
        child->enableVisit(false);
        child->enableUpdateWorldMatrix(true);
        child->release();
    }
    target->changeCommitState(ModelBatcher::COMMON);
}

}  // namespace renderer
}  // namespace korrin
