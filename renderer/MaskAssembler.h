// The assembler of a mask node. Its handle draws, through the stencil
// manager, a quad that clears the mask's level (the clear sub-handle) and
// then the mask shape (its own sprite quad when the mask is an image
// stencil, else the render sub-handle), and leaves the mask enabled so that
// the node's children are clipped; postHandle leaves the level again.
//
// Design decisions:
// - A missing clear or render sub-handle draws nothing for that step; the
//   stencil stages still advance, so children and later masks stay in step.
// - postHandle leaves the batcher without a current effect, so whatever is
//   drawn after the mask starts a model of its own and no effect is written
//   with the stencil state of another stage.
// - A sub-handle that is the mask itself, or a mask whose sub-handles lead
//   back to it, is refused with a log line (the current one stays).
//
// Threading: main thread only.
#pragma once

#include "renderer/AssemblerSprite.h"

namespace korrin {
namespace renderer {

class MaskAssembler : public SimpleSprite2D {
public:
    MaskAssembler() = default;
    ~MaskAssembler() override;

    void handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void postHandle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;

    void setMaskInverted(bool value) { inverted = value; }
    bool getMaskInverted() const { return inverted; }
    void setImageStencil(bool value) { imageStencil = value; }
    bool getImageStencil() const { return imageStencil; }
    void setRenderSubHandle(Assembler* assembler);
    void setClearSubHandle(Assembler* assembler);
    Assembler* getRenderSubHandle() const { return renderSubHandle; }
    Assembler* getClearSubHandle() const { return clearSubHandle; }

private:
    bool inverted = false;
    bool imageStencil = false;
    Assembler* renderSubHandle = nullptr;
    Assembler* clearSubHandle = nullptr;
};

}  // namespace renderer
}  // namespace korrin
