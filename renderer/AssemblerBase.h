// What every assembler shares: the dirty word shared with the scripts, the
// use-model flag that decides which matrix a batch uses, and an optional
// custom world matrix. Node proxies hold one assembler each and call handle
// (while the node's RENDER bit is set) and postHandle (POST_RENDER) during
// the traversal; Assembler (script vertex data) and CustomAssembler (ready
// input assemblers) do the work.
//
// Design decisions:
// - Sprite assemblers mark themselves (isSpriteAssembler) so that the node
//   proxy can keep its ASSEMBLER_SPRITE bit without a type query.
//
// Threading: main thread only.
#pragma once

#include <cstdint>

#include "base/Ref.h"
#include "base/math/Mat4.h"
#include "renderer/RenderCache.h"
#include "renderer/TypedArrayBinding.h"

namespace se {
class Object;
}

namespace korrin {
namespace renderer {

class ModelBatcher;
class NodeProxy;
class Scene;

class AssemblerBase : public Ref {
public:
    enum DirtyFlag : uint32_t {
        VERTICES_OPACITY_CHANGED = 0x1,
        VERTICES_DIRTY = 0x2,
    };

    AssemblerBase() = default;
    ~AssemblerBase() override;

    virtual void handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {}
    virtual void postHandle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {}
    virtual void reset() {}

    void setDirty(se::Object* jsArray) { dirtyWord.bind(jsArray); }
    bool isDirty(uint32_t flag) const;
    void disableDirty(uint32_t flag);
    void enableDirty(uint32_t flag);
    bool hasDirtyWord() const { return dirtyWord.getLength() >= 4; }

    void setUseModel(bool value) {
        useModel = value;
        invalidateRenderCache();
    }
    bool getUseModel() const { return useModel; }

    void setCustomWorldMatrix(const Mat4& matrix);
    const Mat4* getCustomWorldMatrix() const { return customWorldMatrix; }
    void clearWorldMatrix();

    bool isSpriteAssembler() const { return spriteAssembler; }

protected:
    uint32_t* dirtyData() const;

    TypedArrayBinding dirtyWord;
    bool useModel = false;
    Mat4* customWorldMatrix = nullptr;
    bool spriteAssembler = false;
};

}  // namespace renderer
}  // namespace korrin
