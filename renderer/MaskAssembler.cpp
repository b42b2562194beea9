#include "renderer/MaskAssembler.h"

#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"
#include "renderer/StencilManager.h"

namespace korrin {
namespace renderer {

namespace {

int cullingMaskOf(NodeProxy* node) {
    const int32_t* mask = node ? node->getCullingMaskData() : nullptr;
    return mask ? *mask : 1;
}

}  // namespace

MaskAssembler::~MaskAssembler() {
    retainAssign<Assembler>(renderSubHandle, nullptr);
    retainAssign<Assembler>(clearSubHandle, nullptr);
}

void MaskAssembler::setRenderSubHandle(Assembler* assembler) { retainAssign(renderSubHandle, assembler); }

void MaskAssembler::setClearSubHandle(Assembler* assembler) { retainAssign(clearSubHandle, assembler); }

void MaskAssembler::handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {
    StencilManager* stencil = StencilManager::getInstance();
    const int mask = cullingMaskOf(node);
    batcher->flush();
    batcher->flushIA();
    stencil->pushMask(inverted);
    stencil->clear();
    if (clearSubHandle) batcher->commit(node, clearSubHandle, mask);
    batcher->flush();
    stencil->enterLevel();
    if (imageStencil) batcher->commit(node, this, mask);
    else if (renderSubHandle) renderSubHandle->handle(node, batcher, scene);
    batcher->flush();
    stencil->enableMask();
}

void MaskAssembler::postHandle(NodeProxy*, ModelBatcher* batcher, Scene*) {
    batcher->flush();
    batcher->flushIA();
    batcher->setCurrentEffect(nullptr);
    StencilManager::getInstance()->exitMask();
}

}  // namespace renderer
}  // namespace korrin
