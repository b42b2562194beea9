/*
 * Turns a walk over nodes into models for the scene. Script draws copy vertices into one buffer
 * per vertex format, while custom draws gather index ranges of their own buffers in `ia`. An open
 * batch is described by currentEffect, cullingMask, modelMatrix and useModel; a draw that does not
 * fit makes flush or flushIA hand the collected range to emitModel, which fills a pooled Model.
 * startBatch has to come before the commits, because nothing is emitted while `walking` is false,
 * and terminateBatch closes the last batch and uploads the buffers.
 */
#include "renderer/ModelBatcher.h"

#include <cstring>

#include "renderer/Assembler.h"
#include "renderer/AssemblerSprite.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/MeshBuffer.h"
#include "renderer/Model.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Scene.h"
#include "renderer/StencilManager.h"

namespace korrin {
namespace renderer {

namespace {
constexpr size_t kInitModels = 16;

Mat4 nodeWorld(NodeProxy* node) { return node ? node->getWorldMatrix() : Mat4(); }
}  // namespace

ModelBatcher::ModelBatcher(DeviceGraphics* device, Scene* scene)
    : device(device), scene(scene), stencilManager(StencilManager::getInstance()) {
    // Models are reused by index from frame to frame; emitModel adds more when a frame needs them.
    modelPool.reserve(kInitModels);
    for (size_t i = 0; i < kInitModels; ++i) modelPool.push_back(new Model());
}

ModelBatcher::~ModelBatcher() {
    setCurrentEffect(nullptr);
    setCurrentNode(nullptr);
    // The scene is not touched: it may be gone first (its list is emptied at
    // the end of every rendered frame).
    for (Model* model : modelPool) delete model;
    modelPool.clear();
    for (auto& entry : buffers) delete entry.second;
    buffers.clear();
}

void ModelBatcher::setCurrentEffect(EffectVariant* effect) {
    retainAssign(currentEffect, effect);
}

void ModelBatcher::setCurrentNode(NodeProxy* node) {
    retainAssign(currentNode, node);
}

void ModelBatcher::reset() {
    // Only the first modelCount models were handed out, so this loop must run before the count
    // returns to zero.
    for (int i = 0; i < modelCount; ++i) modelPool[size_t(i)]->reset();
    if (scene) scene->removeModels();
    modelCount = 0;
    for (auto& entry : buffers) entry.second->reset();
    currentBuffer = nullptr;
    // Set directly, not through changeCommitState, which would flush: whatever was still pending
    // is dropped here.
    commitState = NONE;
    setCurrentEffect(nullptr);
    setCurrentNode(nullptr);
    ia.clear();
    cullingMask = 0;
    useModel = false;
    walking = false;
    modelMatrix = Mat4::IDENTITY;
    stencilManager->reset();
}

void ModelBatcher::startBatch() {
    reset();
    walking = true;
}

void ModelBatcher::terminateBatch() {
    // At most one of the two flushes emits, the one that matches commitState. Both need `walking`
    // still true, so it is cleared last, and the upload waits until no batch is open.
    flush();
    flushIA();
    for (auto& entry : buffers) entry.second->uploadData();
    walking = false;
}

// Formats are compared by address, so two equal formats at different addresses get two buffers.
// The batcher owns each buffer until its destructor, and currentBuffer is left as it was.
MeshBuffer* ModelBatcher::getBuffer(VertexFormat* format) {
    if (currentBuffer && currentBuffer->getVertexFormat() == format) return currentBuffer;
    auto found = buffers.find(format);
    if (found != buffers.end()) return found->second;
    auto* buffer = new MeshBuffer(this, format);
    buffers.emplace(format, buffer);
    return buffer;
}

void ModelBatcher::changeCommitState(CommitState state) {
    if (commitState == state) return;
    // The old data has to go out while commitState still names it, because flush and flushIA test
    // that field.
    if (commitState == COMMON) flush();
    else if (commitState == CUSTOM) flushIA();
    setCurrentEffect(nullptr);
    commitState = state;
}

// Only records what later draws are compared with. The caller flushes first, or the pending range
// would be emitted with the new effect, mask and matrix.
void ModelBatcher::startBatchOf(NodeProxy* node, EffectVariant* effect, const Mat4& matrix, bool batchUsesModel,
                                int mask) {
    setCurrentNode(batchUsesModel ? node : nullptr);
    setCurrentEffect(effect);
    modelMatrix = matrix;
    useModel = batchUsesModel;
    cullingMask = mask;
}

void ModelBatcher::commit(NodeProxy* node, Assembler* assembler, int mask) {
    changeCommitState(COMMON);
    bool assemblerUsesModel = assembler->getUseModel();
    // Stays identity for vertices already in world space. In model space an assembler's custom
    // matrix wins over the node's.
    Mat4 matrix = Mat4::IDENTITY;
    if (assemblerUsesModel && !assembler->isIgnoreWorldMatrix())
        matrix = assembler->getCustomWorldMatrix() ? *assembler->getCustomWorldMatrix() : nodeWorld(node);
    const uint32_t* nodeFlags = node ? node->getDirty() : nullptr;
    // Decided once before the loop, so every slot gets the same answer even if a flag is cleared
    // while the first one is handled.
    bool rewriteOpacity = (assembler->isDirty(AssemblerBase::VERTICES_OPACITY_CHANGED) ||
                           (nodeFlags && (*nodeFlags & OPACITY_CHANGED))) &&
                          !assembler->isIgnoreOpacityFlag();
    for (size_t i = 0, n = assembler->getIACount(); i < n; ++i) {
        // Runs before getEffect, so a change it makes to the slot's effect is still seen.
        assembler->beforeFillBuffers(i);
        EffectVariant* effect = assembler->getEffect(i);
        if (!effect) continue;
        // A batch in its node's model space never takes another node's data.
        if (!currentEffect || currentEffect->getHash() != effect->getHash() || cullingMask != mask ||
            assemblerUsesModel || useModel) {
            // With assemblerUsesModel set, every slot that has an effect comes through here: three
            // such slots open three batches, even with equal effects.
            flush();
            startBatchOf(node, effect, matrix, assemblerUsesModel, mask);
        }
        if (rewriteOpacity) assembler->updateOpacity(i, node ? node->getRealOpacity() : 255);
        assembler->fillBuffers(node, this, i);
    }
}

void ModelBatcher::fillQuad(const SpriteQuad& quad, const float* world, bool outdated) {
    MeshBuffer* buffer = getBuffer(quad.format);
    MeshBuffer::OffsetInfo offsets;
    // The short path is tried only when the quad's buffer is already current; if it declines, or
    // the buffer differs, request takes over. A quad needs 4 vertices and 6 indices (two
    // triangles).
    if (buffer != currentBuffer || !buffer->reserveInPlace(4, 6, offsets)) offsets = buffer->request(4, 6);
    if (!offsets.ok) return;
    const uint32_t stride = quad.bytesPerVertex & ~3u;
    if (outdated) {
        const float* m = world ? world : Mat4::IDENTITY.m;
        const float* l = quad.local;
        // `local` holds two opposite corners as x, y, x, y. For {0, 0, 10, 20} the order is (0,0),
        // (10,0), (0,20), (10,20), which the indices rely on.
        const float corners[4][2] = {{l[0], l[1]}, {l[2], l[1]}, {l[0], l[3]}, {l[2], l[3]}};
        for (size_t v = 0; v < 4; ++v) {
            float* position = reinterpret_cast<float*>(quad.vertices + v * stride) + quad.positionOffset;
            const float x = corners[v][0], y = corners[v][1];
            // Column-major product with z taken as 0. With scale 2 and translation (100, 50), the
            // corner (10, 20) becomes (120, 90). The z already in the vertex is left alone.
            position[0] = m[0] * x + m[4] * y + m[12];
            position[1] = m[1] * x + m[5] * y + m[13];
        }
        // The corners are now up to date, so later fills can copy them as they are until a flag
        // asks for new ones.
        if (quad.dirtyWord) *quad.dirtyWord &= ~uint32_t(AssemblerBase::VERTICES_DIRTY);
    }
    uint8_t* destination = buffer->getVertexData() + (offsets.byteOffset & ~3u);
    // The usual sprite vertex (x, y, z, u, v, rgba8) as a fixed-size copy the compiler writes out.
    if (quad.bytesPerVertex == 24) std::memcpy(destination, quad.vertices, 4 * 24);
    else std::memcpy(destination, quad.vertices, 4 * size_t(quad.bytesPerVertex));
    uint16_t* indices = buffer->getIndexData() + offsets.indexOffset;
    const uint16_t* source = quad.indices;
    // Source indices count from the quad's own first vertex: placed at vertex 100, index 2 becomes
    // 102. The sum is kept in 16 bits.
    const uint16_t shift = uint16_t(offsets.vertexOffset);
    for (int i = 0; i < 6; ++i) indices[i] = uint16_t(source[i] + shift);
}

void ModelBatcher::commitQuad(const uint32_t* nodeDirty, const float* world, uint8_t realOpacity,
                              SimpleSprite2D* sprite, const SpriteQuad& quad, EffectVariant* effect, bool ignoreOpacity,
                              int mask) {
    if (commitState != COMMON) changeCommitState(COMMON);
    // A batch opened in model space cannot take this quad, whose vertices are in world space; that
    // is also why the new batch gets no node and an identity matrix.
    if (!currentEffect || currentEffect->getHash() != effect->getHash() || cullingMask != mask || useModel) {
        flush();
        startBatchOf(nullptr, effect, Mat4::IDENTITY, false, mask);
    }
    const uint32_t nodeFlags = *nodeDirty;
    // Copied before updateOpacity runs, so a flag cleared there still counts in the `outdated`
    // test. Without a flag word only the node's flags decide.
    const uint32_t spriteFlags = quad.dirtyWord ? *quad.dirtyWord : 0;
    if (!ignoreOpacity && ((spriteFlags & AssemblerBase::VERTICES_OPACITY_CHANGED) || (nodeFlags & OPACITY_CHANGED)))
        sprite->updateOpacity(0, realOpacity);
    const bool outdated = (spriteFlags & AssemblerBase::VERTICES_DIRTY) ||
                          (nodeFlags & (WORLD_TRANSFORM_CHANGED | OPACITY_CHANGED));
    fillQuad(quad, world, outdated);
}

void ModelBatcher::commitIA(NodeProxy* node, CustomAssembler* assembler, int mask) {
    changeCommitState(CUSTOM);
    EffectVariant* first = assembler->getEffect(0);
    InputAssembler* firstIA = assembler->getIA(0);
    if (!first || !firstIA) return;
    bool assemblerUsesModel = assembler->getUseModel();
    Mat4 matrix = Mat4::IDENTITY;
    if (assemblerUsesModel)
        matrix = assembler->getCustomWorldMatrix() ? *assembler->getCustomWorldMatrix() : nodeWorld(node);
    // flushIA comes first because emitModel takes whatever `ia` holds. The count starts at 0, as
    // the loop below adds each slot's own count.
    auto beginIA = [&](InputAssembler* from, EffectVariant* effect) {
        flushIA();
        startBatchOf(node, effect, matrix, assemblerUsesModel, mask);
        ia.setVertexBuffer(from->getVertexBuffer());
        ia.setIndexBuffer(from->getIndexBuffer());
        ia.setPrimitiveType(from->getPrimitiveType());
        ia.setStart(from->getStart());
        ia.setCount(0);
    };
    // Merging needs the same effect and mask, and world space on both sides, before the buffers
    // are compared. After a switch from another commit state currentEffect is null, so the first
    // custom draw starts anew.
    bool continues = currentEffect && currentEffect->getHash() == first->getHash() && cullingMask == mask &&
                     !assemblerUsesModel && !useModel && ia.isContinuedBy(*firstIA);
    if (!continues) beginIA(firstIA, first);
    for (size_t i = 0, n = assembler->getIACount(); i < n; ++i) {
        EffectVariant* effect = assembler->getEffect(i);
        InputAssembler* each = assembler->getIA(i);
        if (!effect || !each) continue;
        // Slot 0 was settled above, either merged or begun; every later slot starts a draw of its
        // own.
        if (i > 0) beginIA(each, effect);
        // An input assembly without a count set draws its whole index (or vertex) buffer.
        ia.setCount(ia.getCount() + int32_t(each->getPrimitiveCount()));
    }
}

void ModelBatcher::emitModel() {
    // Comes before captureStencilStates, so the model records the stencil states as they stand
    // after this effect was handled.
    stencilManager->handleEffect(currentEffect);
    // The 17th model of a frame grows the initial pool of 16, and the addition stays for later
    // frames.
    if (size_t(modelCount) >= modelPool.size()) modelPool.push_back(new Model());
    Model* model = modelPool[size_t(modelCount++)];
    model->setWorldMatrix(modelMatrix);
    model->setCullingMask(cullingMask);
    model->setEffect(currentEffect);
    model->captureStencilStates();
    model->setNode(currentNode);
    model->setInputAssembler(ia);
    ia.clear();
    if (scene) scene->addModel(model);
}

void ModelBatcher::flush() {
    if (commitState != COMMON || !walking || !currentEffect || !currentBuffer) return;
    // Nothing was added since the last cut, so there is no range to draw.
    if (currentBuffer->indexOffset <= currentBuffer->indexStart) return;
    ia.setVertexBuffer(currentBuffer->getVertexBuffer());
    ia.setIndexBuffer(currentBuffer->getIndexBuffer());
    ia.setStart(int32_t(currentBuffer->indexStart));
    // With indexStart 6 and indexOffset 18, the model draws 12 indices from index 6, which is two
    // quads. Afterwards indexStart moves to 18, where the next batch begins.
    ia.setCount(int32_t(currentBuffer->indexOffset - currentBuffer->indexStart));
    emitModel();
    currentBuffer->indexStart = currentBuffer->indexOffset;
}

void ModelBatcher::flushIA() {
    if (commitState != CUSTOM) return;
    // A range that cannot be emitted is cleared, so its buffers and count do not leak into the
    // next custom draw.
    if (!walking || !currentEffect || ia.getCount() <= 0) {
        ia.clear();
        return;
    }
    emitModel();
}

}  // namespace renderer
}  // namespace korrin
