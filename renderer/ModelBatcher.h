// Collects the draw data of one frame's traversal and cuts it into models:
// one per run of consecutive draws that share an effect hash, a culling mask
// and a matrix. Script-data assemblers copy into one shared MeshBuffer per
// vertex format, so many nodes end in one draw; custom assemblers hand over
// their input assemblers, merged when one continues the other. Finished
// models go to the scene's model list.
//
// Design decisions:
// - The batch's node (what a model reports for sorting and world position)
//   is the committing node when the new batch uses the model matrix, else
//   none.
// - The batcher is given the device and the scene directly (the render flow
//   makes it with its own).
//
// Threading: main thread only.
#pragma once

#include <unordered_map>
#include <vector>

#include "base/math/Mat4.h"
#include "renderer/InputAssembler.h"

namespace korrin {
namespace renderer {

class Assembler;
class CustomAssembler;
class DeviceGraphics;
class EffectVariant;
class MeshBuffer;
class Model;
class NodeProxy;
class Scene;
class SimpleSprite2D;
class StencilManager;
struct SpriteQuad;
class VertexFormat;

class ModelBatcher {
public:
    enum CommitState { NONE = 0, COMMON = 1, CUSTOM = 2 };

    ModelBatcher(DeviceGraphics* device, Scene* scene);
    ~ModelBatcher();
    ModelBatcher(const ModelBatcher&) = delete;
    ModelBatcher& operator=(const ModelBatcher&) = delete;

    void startBatch();
    void terminateBatch();
    void reset();

    MeshBuffer* getBuffer(VertexFormat* format);
    MeshBuffer* getCurrentBuffer() const { return currentBuffer; }
    void setCurrentBuffer(MeshBuffer* buffer) { currentBuffer = buffer; }

    void commit(NodeProxy* node, Assembler* assembler, int cullingMask);
    void commitIA(NodeProxy* node, CustomAssembler* assembler, int cullingMask);
    // commit of a simple 2D sprite with one slot (`effect`) and no model
    // matrix, from its checked quad and its node's flag word, world matrix
    // and real opacity: the same batches, opacity rewrite and fill, without
    // the per-slot calls.
    void commitQuad(const uint32_t* nodeFlags, const float* world, uint8_t realOpacity, SimpleSprite2D* sprite,
                    const SpriteQuad& quad, EffectVariant* effect, bool ignoreOpacity, int cullingMask);
    // The fill of a checked sprite quad: its corners rewritten from `world`
    // (null: identity) when `outdated`, then the quad copied into the buffer
    // of its format with rebased indices.
    void fillQuad(const SpriteQuad& quad, const float* world, bool outdated);
    void flush();
    void flushIA();
    // Moves to another commit state, flushing what the old one collected
    // and dropping the current effect (what commit and commitIA do first).
    void changeCommitState(CommitState state);
    CommitState getCommitState() const { return commitState; }
    // The effect the next draw is compared with; null makes it start a batch.
    void setCurrentEffect(EffectVariant* effect);
    EffectVariant* getCurrentEffect() const { return currentEffect; }

    DeviceGraphics* getDevice() const { return device; }
    Scene* getScene() const { return scene; }
    int getModelCount() const { return modelCount; }
    size_t getModelPoolSize() const { return modelPool.size(); }
    Model* getModel(size_t index) const { return index < modelPool.size() ? modelPool[index] : nullptr; }
    const std::unordered_map<VertexFormat*, MeshBuffer*>& getBuffers() const { return buffers; }

private:
    void setCurrentNode(NodeProxy* node);
    void startBatchOf(NodeProxy* node, EffectVariant* effect, const Mat4& matrix, bool useModel, int cullingMask);
    void emitModel();

    DeviceGraphics* device = nullptr;
    Scene* scene = nullptr;
    StencilManager* stencilManager = nullptr;
    int modelCount = 0;
    int cullingMask = 0;
    bool useModel = false;
    bool walking = false;
    Mat4 modelMatrix = Mat4::IDENTITY;
    CommitState commitState = NONE;
    NodeProxy* currentNode = nullptr;
    MeshBuffer* currentBuffer = nullptr;
    EffectVariant* currentEffect = nullptr;
    InputAssembler ia;
    std::vector<Model*> modelPool;
    std::unordered_map<VertexFormat*, MeshBuffer*> buffers;
};

}  // namespace renderer
}  // namespace korrin
