#include "korrin/editor-support/dragonbones-runtime/CellHeap.h"

#include <sys/mman.h>

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define DRAGONBONES_CELLS_FROM_GLOBAL_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAGONBONES_CELLS_FROM_GLOBAL_HEAP 1
#endif
#endif

namespace dragonBones::cells {

#if defined(DRAGONBONES_CELLS_FROM_GLOBAL_HEAP)

void* allocate(std::size_t size) { return ::operator new(size); }
void release(void* memory, std::size_t) noexcept { ::operator delete(memory); }
std::size_t bytesInUse() { return 0; }

#else

namespace {

// Mapped apart from malloc's heap (page-aligned, so every cell is on a
// line); a page is taken only when its cells are.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kClassCount = kLargestCell / kLineSize;

struct FreeCell {
    FreeCell* next;
};

// One size of cell: the cells given back, and the rest of the block being
// carved.
struct CellClass {
    FreeCell* freed = nullptr;
    char* next = nullptr;
    char* end = nullptr;
};

struct Heap {
    CellClass classes[kClassCount];
    std::size_t bytesInUse = 0;
};

// Lives until exit: objects destroyed by static destructors still give
// their cells back.
Heap& heap() {
    static Heap* h = new Heap();
    return *h;
}

std::size_t classOf(std::size_t size) { return (size + kLineSize - 1) / kLineSize - 1; }
std::size_t cellSizeOf(std::size_t index) { return (index + 1) * kLineSize; }

}  // namespace

void* allocate(std::size_t size) {
    if (size == 0 || size > kLargestCell) return ::operator new(size);
    const std::size_t index = classOf(size);
    Heap& h = heap();
    CellClass& cells = h.classes[index];
    const std::size_t cellSize = cellSizeOf(index);
    if (FreeCell* cell = cells.freed) {
        cells.freed = cell->next;
        h.bytesInUse += cellSize;
        return cell;
    }
    if (cells.next == nullptr || static_cast<std::size_t>(cells.end - cells.next) < cellSize) {
        void* block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        cells.next = static_cast<char*>(block);
        cells.end = cells.next + kBlockSize / cellSize * cellSize;
    }
    void* cell = cells.next;
    cells.next += cellSize;
    h.bytesInUse += cellSize;
    return cell;
}

void release(void* memory, std::size_t size) noexcept {
    if (!memory) return;
    if (size == 0 || size > kLargestCell) {
        ::operator delete(memory);
        return;
    }
    Heap& h = heap();
    const std::size_t index = classOf(size);
    CellClass& cells = h.classes[index];
    h.bytesInUse -= cellSizeOf(index);
    auto* cell = static_cast<FreeCell*>(memory);
    cell->next = cells.freed;
    cells.freed = cell;
}

std::size_t bytesInUse() { return heap().bytesInUse; }

#endif

}  // namespace dragonBones::cells
