#include "renderer/MaskAssembler.h"

#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"
#include "renderer/RendererLog.h"
#include "renderer/StencilManager.h"

namespace korrin {
namespace renderer {

namespace {

int cullingMaskOf(NodeProxy* node) {
    const int32_t* mask = node ? node->getCullingMaskData() : nullptr;
    return mask ? *mask : 1;
}

// Whether `mask` is `from` or a sub-handle of a mask reached from it.
bool reaches(const Assembler* from, const MaskAssembler* mask) {
    if (from == mask) return true;
    const auto* inner = dynamic_cast<const MaskAssembler*>(from);
    return inner != nullptr && ((inner->getRenderSubHandle() && reaches(inner->getRenderSubHandle(), mask)) ||
                                (inner->getClearSubHandle() && reaches(inner->getClearSubHandle(), mask)));
}

// A sub-handle that leads back to its mask would make the render sub-handle's handle recurse
// without end, and through either sub-handle keep the masks of the cycle alive for good.
bool refusedAsSubHandle(const Assembler* assembler, const MaskAssembler* mask, const char* which) {
    if (assembler == nullptr || !reaches(assembler, mask)) return false;
    KR_LOGW(30, "Mask %s sub-handle leads back to the mask, refused\n", which);
    return true;
}

}  // namespace

MaskAssembler::~MaskAssembler() {
    retainAssign<Assembler>(renderSubHandle, nullptr);
    retainAssign<Assembler>(clearSubHandle, nullptr);
}

void MaskAssembler::setRenderSubHandle(Assembler* assembler) {
    if (!refusedAsSubHandle(assembler, this, "render")) retainAssign(renderSubHandle, assembler);
}

void MaskAssembler::setClearSubHandle(Assembler* assembler) {
    if (!refusedAsSubHandle(assembler, this, "clear")) retainAssign(clearSubHandle, assembler);
}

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
