/*
 * Turns changed transforms and opacities in the node memory into world matrices, then drives
 * batching and drawing for the frame. The local pass composes a matrix for nodes flagged as
 * locally changed and raises their world flag; the world pass goes level by level, so a parent's
 * result and changed flags are final before its children read them. Both passes work on an index
 * range, which lets runParallelStep share one between the main thread and the worker through an
 * atomic ticket. The changed flags the world pass leaves are cleared by the next local pass.
 */
#include "renderer/RenderFlow.h"

#include <algorithm>
#include <cstring>

#include <xmmintrin.h>

#include "base/math/Mat4.h"
#include "base/math/Quaternion.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/ForwardRenderer.h"
#include "renderer/MiddlewareHooks.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/ParallelTask.h"
#include "renderer/Scene.h"

namespace korrin {
namespace renderer {

namespace {
RenderFlow* instance = nullptr;
// Set by MiddlewareHooks::install and null until then, so render tests it before each call.
MiddlewareHooks* middleware = nullptr;

constexpr uint32_t kWorldBits = WORLD_TRANSFORM_CHANGED;

// translate(x, y, z) x rotate(q) x scale(sx, sy, sz) of the identity, written
// out: the rotation's columns scaled, the translation in the last column
// (the same values the three matrix products give).
void composeLocal(const float* t, bool threeD, float* out) {
    // t holds ten floats: position in 0 to 2, the quaternion x, y, z, w in 3 to 6, scale in 7 to
    // 9. For a turn of 90 degrees about z (z = w = 0.7071) at unit scale, zz2 and wz2 are both 1,
    // so the first column comes out as (0, 1, 0).
    const float qx = t[3], qy = t[4], qz = t[5], qw = t[6];
    const float x2 = qx + qx, y2 = qy + qy, z2 = qz + qz;
    const float xx2 = qx * x2, yy2 = qy * y2, zz2 = qz * z2;
    const float xy2 = qx * y2, xz2 = qx * z2, yz2 = qy * z2;
    const float wx2 = qw * x2, wy2 = qw * y2, wz2 = qw * z2;
    // A 2D node's stored z scale is not used: 1 leaves the third column unscaled, and its z
    // translation is likewise written as 0 below.
    const float sx = t[7], sy = t[8], sz = threeD ? t[9] : 1.0f;
    out[0] = (1.0f - yy2 - zz2) * sx;
    out[1] = (xy2 + wz2) * sx;
    out[2] = (xz2 - wy2) * sx;
    out[3] = 0.0f;
    out[4] = (xy2 - wz2) * sy;
    out[5] = (1.0f - xx2 - zz2) * sy;
    out[6] = (yz2 + wx2) * sy;
    out[7] = 0.0f;
    out[8] = (xz2 + wy2) * sz;
    out[9] = (yz2 - wx2) * sz;
    out[10] = (1.0f - xx2 - yy2) * sz;
    out[11] = 0.0f;
    out[12] = t[0];
    out[13] = t[1];
    out[14] = threeD ? t[2] : 0.0f;
    out[15] = 1.0f;
}

// out = a x b on column-major arrays, summed in Mat4::multiply's order (each
// lane of a column does the scalar products and sums in the same order, so
// the results are the same bits); out is neither a nor b.
void multiplyInto(const float* a, const float* b, float* out) {
    // The unaligned loads and stores mean the arrays need no 16-byte alignment.
    const __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), a2 = _mm_loadu_ps(a + 8), a3 = _mm_loadu_ps(a + 12);
    for (int column = 0; column < 4; ++column) {
        const float* c = b + column * 4;
        __m128 sum = _mm_mul_ps(a0, _mm_set1_ps(c[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(c[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(c[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(c[3])));
        _mm_storeu_ps(out + column * 4, sum);
    }
}
}  // namespace

void MiddlewareHooks::install(MiddlewareHooks* hooks) { middleware = hooks; }
MiddlewareHooks* MiddlewareHooks::get() { return middleware; }

RenderFlow* RenderFlow::getInstance() { return instance; }

RenderFlow::RenderFlow(DeviceGraphics* device, Scene* scene, ForwardRenderer* forward)
    : scene(scene), device(device), forward(forward) {
    for (Ref* held : {static_cast<Ref*>(device), static_cast<Ref*>(scene), static_cast<Ref*>(forward)})
        if (held) held->retain();
    instance = this;
    batcher = new ModelBatcher(device, scene);
    levels.resize(3);
    for (auto& level : levels) level.reserve(100);
    parallelTask = new ParallelTask();
    parallelTask->init(1);
    parallelTask->pushTask(0, [this](int) { workerStep(); });
}

RenderFlow::~RenderFlow() {
    // Goes first, because the worker's task captured this and uses levels and the ticket.
    delete parallelTask;
    delete batcher;
    levels.clear();
    // A flow constructed later may have replaced the record, which must then stay.
    if (instance == this) instance = nullptr;
    for (Ref* held : {static_cast<Ref*>(forward), static_cast<Ref*>(scene), static_cast<Ref*>(device)})
        if (held) held->release();
}

void RenderFlow::insertNodeLevel(size_t level, const LevelEntry& entry) {
    // Depths skipped on the way get empty lists.
    if (levels.size() < level + 1) levels.resize(level + 1);
    levels[level].push_back(entry);
}

void RenderFlow::removeNodeLevel(size_t level, const float* worldMat) {
    if (level >= levels.size()) return;
    auto& list = levels[level];
    for (auto it = list.begin(); it != list.end(); ++it) {
        // The world matrix address identifies the node. An address not listed changes nothing.
        if (it->worldMat == worldMat) {
            list.erase(it);
            return;
        }
    }
}

void RenderFlow::visit(NodeProxy* node) {
    if (node) NodeProxy::visit(node, batcher, scene);
}

void RenderFlow::calculateLocalMatrix(size_t begin, size_t end) {
    NodeMemPool* pool = NodeMemPool::getInstance();
    if (!pool) return;
    const std::vector<UnitCommon*>& used = pool->getCommonList();
    if (end > used.size()) end = used.size();
    for (size_t u = begin; u < end; ++u) {
        UnitCommon* common = used[u];
        if (!common->isInUse()) continue;
        UnitNode* unit = pool->getUnit(common->unitID);
        if (!unit) continue;
        const uint16_t* sign = reinterpret_cast<const uint16_t*>(common->signData.getData());
        size_t slots = common->getNodeCount();
        // Only the slots every array holds.
        for (size_t a : {size_t(UnitNode::DIRTY), size_t(UnitNode::TRS), size_t(UnitNode::LOCAL_MATRIX),
                         size_t(UnitNode::IS_3D)}) {
            size_t held = unit->arrays[a].getLength() / UnitNode::kBytesPerNode[a];
            if (held < slots) slots = held;
        }
        auto* dirty = reinterpret_cast<uint32_t*>(unit->arrays[UnitNode::DIRTY].getData());
        auto* trs = reinterpret_cast<const float*>(unit->arrays[UnitNode::TRS].getData());
        auto* local = reinterpret_cast<float*>(unit->arrays[UnitNode::LOCAL_MATRIX].getData());
        const uint8_t* is3D = unit->arrays[UnitNode::IS_3D].getData();
        for (size_t i = 0; i < slots; ++i) {
            // Each slot has two 16-bit values here, and a zero in the second means the slot is
            // passed over.
            if (sign[i * 2 + 1] == 0) continue;
            uint32_t& flags = dirty[i];
            // The changed marks of the previous frame go before the local flag is tested;
            // otherwise a node that stays still would make its children recompute again.
            flags &= ~uint32_t(WORLD_TRANSFORM_CHANGED | OPACITY_CHANGED);
            if (!(flags & LOCAL_TRANSFORM)) continue;
            composeLocal(trs + i * 10, is3D[i] != 0, local + i * 16);
            // The local flag is traded for the world flag, which makes the world pass recompute
            // this node even when its parent did not move.
            flags &= ~uint32_t(LOCAL_TRANSFORM);
            flags |= WORLD_TRANSFORM;
        }
    }
}

void RenderFlow::calculateLevelWorldMatrix(size_t begin, size_t end) {
    if (currentLevel >= levels.size()) return;
    std::vector<LevelEntry>& list = levels[currentLevel];
    if (end > list.size()) end = list.size();
    for (size_t e = begin; e < end; ++e) {
        LevelEntry& entry = list[e];
        uint32_t flags = *entry.dirty;
        bool worldChanged, opacityChanged;
        if (entry.parentDirty) {
            // The parent belongs to a shallower level that has already finished, so its flags are
            // this frame's and are only read here.
            uint32_t parentFlags = *entry.parentDirty;
            worldChanged = (parentFlags & kWorldBits) || (flags & WORLD_TRANSFORM);
            opacityChanged = (parentFlags & OPACITY_CHANGED) || (flags & OPACITY);
            if (worldChanged) multiplyInto(entry.parentWorldMat, entry.localMat, entry.worldMat);
            // Opacities are bytes with 255 as opaque: 128 under a parent at 128 gives 64.25,
            // stored as 64.
            if (opacityChanged)
                *entry.realOpacity = uint8_t(float(*entry.opacity) * float(*entry.parentRealOpacity) / 255.0f);
        } else {
            worldChanged = (flags & WORLD_TRANSFORM) != 0;
            opacityChanged = (flags & OPACITY) != 0;
            if (worldChanged) std::memcpy(entry.worldMat, entry.localMat, 16 * sizeof(float));
            if (opacityChanged) *entry.realOpacity = *entry.opacity;
        }
        // Swapping the request for the changed mark is what carries the change down to the next
        // level.
        if (worldChanged) flags = (flags & ~uint32_t(WORLD_TRANSFORM)) | WORLD_TRANSFORM_CHANGED;
        if (opacityChanged) flags = (flags & ~uint32_t(OPACITY)) | OPACITY_CHANGED;
        *entry.dirty = flags;
    }
}

void RenderFlow::runStage(size_t begin, size_t end) {
    if (parallelStage == LOCAL_MAT) calculateLocalMatrix(begin, end);
    else if (parallelStage == WORLD_MAT) calculateLevelWorldMatrix(begin, end);
}

bool RenderFlow::runFirstHalfChunk(uint64_t step) {
    uint64_t ticket = firstHalfTicket.load(std::memory_order_acquire);
    for (;;) {
        // Step 7 with 2 chunks, one of them claimed, reads as 7 in the high half, 2 in bits 16 to
        // 31 and 1 in the low bits.
        const uint64_t chunks = (ticket >> 16) & 0xffff, next = ticket & 0xffff;
        if ((ticket >> 32) != step || next >= chunks) return false;
        // A failed exchange reloads ticket and the loop tests step and range again. With the step
        // number in the same word, a late claim for a finished step fails and cannot take a chunk
        // of the next one.
        if (firstHalfTicket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) {
            // The chunk is ours: the step's size stays until every chunk has finished.
            const size_t begin = size_t(next) * stepChunk;
            runStage(begin, std::min(begin + stepChunk, stepHalf));
            // The release pairs with the acquire in runParallelStep: once the main thread counts
            // this chunk, it also sees its matrices.
            firstHalfFinished.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
}

void RenderFlow::workerStep() {
    // Reading the step once ties the loop to it; if another is posted meanwhile, the claim fails
    // and the task ends.
    const uint64_t step = firstHalfTicket.load(std::memory_order_acquire) >> 32;
    while (runFirstHalfChunk(step)) {
    }
}

void RenderFlow::runParallelStep(int stage, size_t items) {
    parallelStage = stage;
    stepHalf = items / 2;
    // Rounding up keeps the number of chunks within kMaxChunks, which fits the ticket's 16 bits.
    // 500 entries give a half of 250, cut into 0 to 128 and 128 to 250; 5 units give a half of 2
    // in chunks of 1.
    stepChunk = std::max<size_t>(stage == LOCAL_MAT ? 1 : 128, (stepHalf + kMaxChunks - 1) / kMaxChunks);
    const uint64_t chunks = (stepHalf + stepChunk - 1) / stepChunk;
    const uint64_t step = ++stepCount & 0xffffffffu;
    // The counter and the sizes are written before the ticket's release store, which publishes
    // them to whichever thread claims a chunk.
    firstHalfFinished.store(0, std::memory_order_relaxed);
    firstHalfTicket.store((step << 32) | (chunks << 16), std::memory_order_release);
    parallelTask->beginAllTasks();
    runStage(stepHalf, items);
    while (runFirstHalfChunk(step)) {
    }
    // What is left is a chunk the worker is on: a short spin usually sees it
    // end, else sleep until the worker's task list has run.
    auto finished = [&] { return firstHalfFinished.load(std::memory_order_acquire) == chunks; };
    if (!ParallelTask::spinUntil(finished)) parallelTask->waitAllTasks();
}

void RenderFlow::calculateMatrices() {
    NodeMemPool* pool = NodeMemPool::getInstance();
    size_t units = pool ? pool->getCommonList().size() : 0;
    localParallel = workerEnabled && units >= kLocalParallelUnits;
    if (localParallel) {
        runParallelStep(LOCAL_MAT, units);
    } else {
        parallelStage = NONE;
        calculateLocalMatrix(0, units);
    }
    parallelLevels = 0;
    // Levels run strictly one after another, each split step ending before the next begins, as
    // children read their parents' results. The index is a member because the worker reads it too.
    for (currentLevel = 0; currentLevel < levels.size(); ++currentLevel) {
        if (workerEnabled && levels[currentLevel].size() >= kWorldParallelEntries) {
            ++parallelLevels;
            runParallelStep(WORLD_MAT, levels[currentLevel].size());
        } else {
            parallelStage = NONE;
            calculateLevelWorldMatrix(0, levels[currentLevel].size());
        }
    }
    parallelStage = NONE;
}

void RenderFlow::render(NodeProxy* root, float deltaTime, Camera* camera) {
    if (!root) return;
    // Comes before the matrix passes, so that node changes made during the update count in this
    // frame.
    if (middleware) middleware->update(deltaTime);
    calculateMatrices();
    batcher->startBatch();
    if (middleware) middleware->render(deltaTime);
    NodeProxy::resetRenderOrder();
    root->getTraverseHandle()(root, batcher, scene);
    batcher->terminateBatch();
    // Without a forward renderer the batcher has still run, but the flow draws nothing.
    if (!forward) return;
    if (camera) forward->renderCamera(camera, scene);
    else forward->render(scene, deltaTime);
}

}  // namespace renderer
}  // namespace korrin
