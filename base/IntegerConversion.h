// Double to integer without undefined behaviour: the one rule by which script numbers become
// native integers (the conversions of the script bindings use it for every integer type).
//
// Design decisions:
// - The number is truncated toward zero first; NaN gives 0.
// - Signed types of 32 bits or more clamp what lies beyond their range to its ends (±infinity
//   included), so a huge number never turns into a small or negative one.
// - Unsigned types, and the 8- and 16-bit signed types, keep the low bits of the truncated
//   number, as two's complement: -1 gives the type's maximum, 300 gives 44 in 8 bits, 2^32 + 5
//   gives 5 in 32 bits. ±infinity gives 0.
// - 64-bit types convert from the double directly, so every integer up to 2^53 is exact.
//
// Threading: pure functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace korrin {

namespace detail {

// The low 64 bits of the two's complement of an integral double (finite, already truncated).
inline uint64_t lowBitsOfIntegral(double t)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    if (t >= -kTwo63 && t < kTwo63) {
        return static_cast<uint64_t>(static_cast<int64_t>(t));
    }
    // Beyond ±2^63 a double is a multiple of 2^11, so the remainder and the sums below are exact.
    double m = std::fmod(t, kTwo64); // in (-2^64, 2^64), sign of t
    if (m < -kTwo63) {
        m += kTwo64;
    }
    if (m >= kTwo63) {
        return static_cast<uint64_t>(m - kTwo63) + (uint64_t(1) << 63);
    }
    return static_cast<uint64_t>(static_cast<int64_t>(m));
}

} // namespace detail

template <class Int>
Int truncateToInteger(double d)
{
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>, "an integer type");
    if (std::isnan(d)) {
        return 0;
    }
    if constexpr (std::is_signed_v<Int> && sizeof(Int) >= 4) {
        // Bounds as doubles: min is exact, max + 1 is the exact power of two above the range.
        constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
        constexpr double aboveHigh = -low;
        if (d <= low) {
            return std::numeric_limits<Int>::min();
        }
        if (d >= aboveHigh) {
            return std::numeric_limits<Int>::max();
        }
        return static_cast<Int>(d);
    } else {
        if (std::isinf(d)) {
            return 0;
        }
        using Unsigned = std::make_unsigned_t<Int>;
        // Conversion to an unsigned type is modular; back to a narrow signed type it is too in
        // GCC and Clang (implementation-defined before C++20).
        return static_cast<Int>(static_cast<Unsigned>(detail::lowBitsOfIntegral(std::trunc(d))));
    }
}

} // namespace korrin
