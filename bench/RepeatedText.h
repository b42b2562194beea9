// Input texts of the benchmarks: a piece repeated up to a size.
#pragma once

#include <cstddef>
#include <string>

namespace korrin::bench {

inline std::string repeatedTo(size_t size, const std::string& piece)
{
    std::string text;
    while (text.size() < size)
        text += piece;
    return text;
}

} // namespace korrin::bench
