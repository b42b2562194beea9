// A vector of pointers to Ref-derived objects that holds one reference per
// occurrence of each element: adding retains, clearing releases.
//
// Threading: like the elements' counts, one thread at a time.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Ref.h"

namespace korrin {

template <class T>
class RefVector {
    static_assert(std::is_base_of<Ref, T>::value, "RefVector holds Ref-derived objects");

public:
    using iterator = typename std::vector<T*>::iterator;
    using const_iterator = typename std::vector<T*>::const_iterator;

    RefVector() = default;
    RefVector(const RefVector& other) : data(other.data)
    {
        retainAll();
    }
    RefVector(RefVector&& other) noexcept : data(std::move(other.data))
    {
        other.data.clear();
    }
    RefVector& operator=(const RefVector& other)
    {
        if (this != &other) {
            // Retain the new elements before dropping the old ones, so an
            // object present in both never reaches a count of zero.
            std::vector<T*> copy(other.data);
            for (T* object : copy) {
                object->retain();
            }
            clear();
            data = std::move(copy);
        }
        return *this;
    }
    RefVector& operator=(RefVector&& other) noexcept
    {
        if (this != &other) {
            clear();
            data = std::move(other.data);
            other.data.clear();
        }
        return *this;
    }
    ~RefVector() { clear(); }

    void pushBack(T* object)
    {
        data.push_back(object);
        object->retain();
    }
    // Inserts before position index (0 = front, size() = end).
    void insert(std::size_t index, T* object)
    {
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(index), object);
        object->retain();
    }
    // Releases every element from first to last, then empties the vector.
    void clear()
    {
        std::vector<T*> released;
        released.swap(data);
        for (T* object : released) {
            object->release();
        }
    }

    std::size_t size() const { return data.size(); }
    bool empty() const { return data.empty(); }
    T* at(std::size_t index) const { return data.at(index); }
    T* operator[](std::size_t index) const { return data[index]; }
    const std::vector<T*>& get() const { return data; }
    const_iterator begin() const { return data.begin(); }
    const_iterator end() const { return data.end(); }

private:
    void retainAll()
    {
        for (T* object : data) {
            object->retain();
        }
    }

    std::vector<T*> data;
};

} // namespace korrin
