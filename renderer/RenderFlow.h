// The per-frame driver of the scene renderer. render(root, dt, camera) lets
// the middleware update, computes every local and then every world matrix
// and real opacity in the shared node memory (with one worker thread beside
// the main thread when a pass is large), runs the model batcher over the
// node tree and hands the scene to the forward renderer. The flow also keeps
// the level lists, one per tree depth, through which the world pass visits
// parents before children.
//
// Design decisions:
// - The flow holds its device, scene and forward renderer (one reference
//   each): the scripts may let go of their objects while the flow renders on,
//   and the device refuses to be destroyed while a flow would use it.
// - The flow is the process-wide record node proxies register their level
//   entries with; its destructor clears the record, and a proxy that changes
//   level while no flow exists only updates its own level number.
// - A large pass is split in two: the main thread takes the second half of
//   the list; the first half is the worker's, cut into chunks that the
//   worker claims one by one, and so does the main thread once its own half
//   is done. A worker that wakes late (a busy machine, the first step of a
//   frame) or loses its core so costs the frame at most the chunk it holds.
//   Both threads run the same code on disjoint nodes, so a frame's results
//   do not depend on which thread computed what.
//
// Threading: main thread, except the two matrix passes, which the worker
// shares through ParallelTask's hand-shake.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korrin {
namespace renderer {

class Camera;
class DeviceGraphics;
class ForwardRenderer;
class ModelBatcher;
class NodeProxy;
class ParallelTask;
class Scene;

// What the world pass needs of one node: its flags, its parent's flags,
// world matrix and real opacity (null for a root), its local and world
// matrices, its opacity and real opacity.
struct LevelEntry {
    uint32_t* dirty = nullptr;
    uint32_t* parentDirty = nullptr;
    float* parentWorldMat = nullptr;
    uint8_t* parentRealOpacity = nullptr;
    float* localMat = nullptr;
    float* worldMat = nullptr;
    uint8_t* opacity = nullptr;
    uint8_t* realOpacity = nullptr;
};

class RenderFlow {
public:
    static constexpr size_t kLocalParallelUnits = 5;
    static constexpr size_t kWorldParallelEntries = 500;

    enum ParallelStage { NONE = 1, LOCAL_MAT = 2, WORLD_MAT = 4 };

    static RenderFlow* getInstance();

    RenderFlow(DeviceGraphics* device, Scene* scene, ForwardRenderer* forward);
    ~RenderFlow();
    RenderFlow(const RenderFlow&) = delete;
    RenderFlow& operator=(const RenderFlow&) = delete;

    void render(NodeProxy* root, float deltaTime, Camera* camera = nullptr);
    void insertNodeLevel(size_t level, const LevelEntry& entry);
    void removeNodeLevel(size_t level, const float* worldMat);
    void visit(NodeProxy* node);

    // The matrix passes, exposed so tests and benchmarks can run them alone:
    // calculateMatrices is steps 2 and 3 of render.
    void calculateMatrices();
    // Whether the last calculateMatrices used the worker for the local pass
    // and for how many levels.
    bool lastLocalPassParallel() const { return localParallel; }
    size_t lastParallelLevels() const { return parallelLevels; }

    // Off: both passes run on the main thread whatever their size.
    void setWorkerEnabled(bool value) { workerEnabled = value; }

    ModelBatcher* getModelBatcher() const { return batcher; }
    DeviceGraphics* getDevice() const { return device; }
    Scene* getScene() const { return scene; }
    const std::vector<std::vector<LevelEntry>>& getLevels() const { return levels; }

private:
    static constexpr size_t kMaxChunks = 1024;

    // The passes over used units / entries of the current level [begin, end).
    void calculateLocalMatrix(size_t begin, size_t end);
    void calculateLevelWorldMatrix(size_t begin, size_t end);
    void runStage(size_t begin, size_t end);
    // One split pass of `stage` (LOCAL_MAT or WORLD_MAT of the current level) over `items`.
    void runParallelStep(int stage, size_t items);
    // Claims and runs one chunk of the first half of `step`; false when none is left.
    bool runFirstHalfChunk(uint64_t step);
    // The worker's task: chunks of the posted step's first half while any are left.
    void workerStep();

    ModelBatcher* batcher = nullptr;
    Scene* scene = nullptr;
    DeviceGraphics* device = nullptr;
    ForwardRenderer* forward = nullptr;
    size_t currentLevel = 0;
    std::vector<std::vector<LevelEntry>> levels;
    int parallelStage = NONE;
    ParallelTask* parallelTask = nullptr;
    bool workerEnabled = true;
    // The current parallel step: its number (bits 32..63), chunk count
    // (16..31) and next unclaimed chunk (0..15) in one word, the chunks
    // finished, and the first half's size and chunk size (written before the
    // step is posted, read only by a thread holding one of its chunks).
    uint64_t stepCount = 0;
    std::atomic<uint64_t> firstHalfTicket{0};
    std::atomic<uint32_t> firstHalfFinished{0};
    size_t stepHalf = 0;
    size_t stepChunk = 1;
    bool localParallel = false;
    size_t parallelLevels = 0;
};

}  // namespace renderer
}  // namespace korrin
