// The assembler of a tiled map layer: its slots are the layer's tile runs,
// and the scripts name, per slot, the child nodes (by id) that stand between
// the runs, so that objects on the layer are drawn in the right order among
// the tiles. The nodes listed under slot i are drawn just before slot i;
// those listed under the slot count after the last slot. A node drawn here
// keeps its visit flag off afterwards, so the regular traversal of the
// layer's children skips it.
//
// Design decisions:
// - After drawing a list the batcher goes back to collecting script data
//   through changeCommitState, so a custom draw a listed node left open is
//   flushed, not lost.
//
// Threading: main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "renderer/Assembler.h"

namespace korrin {
namespace renderer {

class TiledMapAssembler : public Assembler {
public:
    TiledMapAssembler() = default;
    ~TiledMapAssembler() override = default;

    void handle(NodeProxy* node, ModelBatcher* batcher, Scene* scene) override;
    void beforeFillBuffers(size_t index) override;

    void updateNodes(size_t index, const std::vector<std::string>& nodes);
    void clearNodes(size_t index);
    const std::vector<std::string>* getNodes(size_t index) const;

private:
    void drawNodes(size_t index);

    std::map<size_t, std::vector<std::string>> nodesBySlot;
    // Of the handle call in progress; not held beyond it.
    NodeProxy* node = nullptr;
    ModelBatcher* batcher = nullptr;
    Scene* scene = nullptr;
};

}  // namespace renderer
}  // namespace korrin
