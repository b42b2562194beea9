// The cells that bones, slots and timeline states live in: each on a line of
// its own size class, none overlapping another, a freed one reused for the
// next object of its size, and the count of bytes in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/CellHeap.h"

namespace {

using namespace dragonBones;

// Under AddressSanitizer every object comes from the global heap.
bool fromCells() {
    void* probe = cells::allocate(64);
    const bool counted = cells::bytesInUse() != 0;
    cells::release(probe, 64);
    return counted;
}

TEST(DragonBonesCells, objects_of_every_size_keep_their_bytes_and_cells_start_on_a_line) {
    const bool cellsInUse = fromCells();
    const std::size_t before = cells::bytesInUse();
    struct Block {
        std::size_t size;
        unsigned char* at;
    };
    std::vector<Block> blocks;
    std::size_t expectedBytes = 0;
    // Two of each size, so that neighbours of one class are both written.
    for (std::size_t size : {1, 8, 63, 64, 65, 120, 128, 129, 232, 640, 1000, 1024, 1025, 4096}) {
        for (int copy = 0; copy < 2; ++copy) {
            auto* at = static_cast<unsigned char*>(cells::allocate(size));
            std::memset(at, static_cast<int>(blocks.size() + 1), size);
            blocks.push_back({size, at});
            if (size <= cells::kLargestCell) {
                expectedBytes += (size + cells::kLineSize - 1) / cells::kLineSize * cells::kLineSize;
                if (cellsInUse) {
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % cells::kLineSize, 0u) << "a cell of " << size << " bytes";
                }
            }
        }
    }
    if (cellsInUse) {
        EXPECT_EQ(cells::bytesInUse() - before, expectedBytes) << "bytes of the cells handed out, by size class";
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        for (std::size_t k = 0; k < blocks[i].size; ++k) {
            ASSERT_EQ(blocks[i].at[k], i + 1) << "byte " << k << " of the block of " << blocks[i].size << " bytes was overwritten";
        }
    }
    for (const Block& block : blocks) cells::release(block.at, block.size);
    EXPECT_EQ(cells::bytesInUse(), before);
}

TEST(DragonBonesCells, a_freed_cell_serves_the_next_object_of_its_size_class) {
    if (!fromCells()) GTEST_SKIP() << "objects come from the global heap under AddressSanitizer";
    void* first = cells::allocate(100);
    cells::release(first, 100);
    EXPECT_EQ(cells::allocate(128), first) << "100 and 128 bytes share the two-line class";
    void* other = cells::allocate(129);
    EXPECT_NE(other, first);
    cells::release(other, 129);
    cells::release(first, 128);
}

}  // namespace
