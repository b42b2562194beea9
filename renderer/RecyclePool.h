// A pool of reusable heap objects: add() hands out the next one, doubling
// the pool when it runs out; reset() makes them all available again without
// freeing them. The renderers take their per-frame views, items and arrays
// from such pools so that a steady frame allocates nothing.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

template <typename T>
class RecyclePool {
public:
    RecyclePool(std::function<T*()> creator, size_t size) : creator(std::move(creator)) {
        data.reserve(size);
        for (size_t i = 0; i < size; ++i) data.push_back(this->creator());
    }
    ~RecyclePool() {
        for (T* item : data) delete item;
    }
    RecyclePool(const RecyclePool&) = delete;
    RecyclePool& operator=(const RecyclePool&) = delete;

    T* add() {
        if (count >= data.size()) {
            size_t grown = data.empty() ? 1 : data.size() * 2;
            for (size_t i = data.size(); i < grown; ++i) data.push_back(creator());
        }
        return data[count++];
    }
    T* getData(size_t index) const {
        if (index < count) return data[index];
        KR_LOGW(66, "Failed to get data %zu, index not found.\n", index);
        return nullptr;
    }
    void reset() { count = 0; }
    size_t getCount() const { return count; }
    size_t getSize() const { return data.size(); }

private:
    size_t count = 0;
    std::function<T*()> creator;
    std::vector<T*> data;
};

}  // namespace renderer
}  // namespace korrin
