// Memory for the objects every armature update walks (bones, slots, timeline
// states): cells of a few fixed sizes, multiples of a cache line, carved in
// order from blocks mapped apart from malloc's heap, each cell starting on a
// line.
//
// Design decisions:
// - With many armatures an update is a walk through memory that is no longer
//   cached, and what it costs is the count of lines it touches. malloc's
//   16-byte chunks put a 128-byte timeline state across three lines in most
//   places; a cell puts it on two. Objects of one size made one after
//   another lie side by side in the order they were made (an armature's
//   timeline states in the order its state visits them).
// - A freed cell is kept for the next object of its size (last freed, first
//   reused); blocks are never given back, as the pools keep their objects.
// - Sizes above kLargestCell go to the global heap.
// - Under AddressSanitizer every object comes from the global heap, so that
//   the sanitizer still sees each use after free, overrun and leak.
//
// Threading: main thread only (as the pools of BaseObject).
#pragma once

#include <cstddef>

namespace dragonBones::cells {

constexpr std::size_t kLineSize = 64;
constexpr std::size_t kLargestCell = 16 * kLineSize;

// A cell of at least `size` bytes, on a line boundary when it is a cell.
void* allocate(std::size_t size);
// Gives back what allocate(size) returned, with the same size.
void release(void* memory, std::size_t size) noexcept;
// Bytes of the cells handed out and not given back (0 when every object
// comes from the global heap, whose own count has them).
std::size_t bytesInUse();

}  // namespace dragonBones::cells

// Class-level allocation of a class whose objects updates walk (its
// subclasses' objects too).
#define DRAGONBONES_CELL_ALLOCATED                                                                          \
public:                                                                                                  \
    static void* operator new(std::size_t size) { return ::dragonBones::cells::allocate(size); }            \
    static void operator delete(void* memory, std::size_t size) noexcept { ::dragonBones::cells::release(memory, size); }
