// Colour conversions (truncation with low-byte wrap) and the mixed-type
// equality rules.
#include "base/math/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korrin {
namespace {

TEST(Color, defaults_are_transparent_black)
{
    const Color4B b;
    // ORing the four bytes gives 0 only when each of them is 0, so one check covers every channel.
    EXPECT_EQ(b.r | b.g | b.b | b.a, 0);
    const Color4F f;
    EXPECT_EQ(f.a, 0.0f);
    EXPECT_EQ(Color3B().r, 0);
}

TEST(Color, float_to_byte_truncates_and_keeps_the_low_byte)
{
    // A component of 1.5 scales to 382.5, truncates to 382 and keeps 382 - 256 = 126. NaN,
    // infinity and 1e30 are pinned to 0 because casting such floats straight to an integer is
    // undefined in C++, so the conversion has to settle them itself.
    const struct {
        float component;
        uint8_t byte;
    } cases[] = {
        {0.0f, 0},
        {1.0f, 255},
        {0.5f, 127},   // 127.5 truncated
        {1.5f, 126},   // 382 -> low 8 bits
        {2.0f, 254},   // 510 -> low 8 bits
        {-0.5f, 129},  // -127 -> low 8 bits of two's complement
        {0.999f, 254},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {1e30f, 0},
    };
    for (const auto& c : cases) {
        const Color4B b(Color4F(c.component, c.component, c.component, c.component));
        EXPECT_EQ(b.r, c.byte) << c.component;
        EXPECT_EQ(b.a, c.byte) << c.component;
        EXPECT_EQ(Color3B(Color4F(c.component, 0, 0, 1)).r, c.byte) << c.component;
    }
}

TEST(Color, byte_to_float_divides_by_255)
{
    const Color4F f(Color4B(255, 0, 51, 128));
    EXPECT_EQ(f.r, 1.0f);
    EXPECT_EQ(f.g, 0.0f);
    // Exact equality fits a single division by 255; multiplying by a rounded 1/255 could differ in
    // the last bit.
    EXPECT_EQ(f.b, 51.0f / 255.0f);
    EXPECT_EQ(f.a, 128.0f / 255.0f);
    const Color4F g(Color3B(0, 255, 0), 0.25f);
    EXPECT_EQ(g.g, 1.0f);
    EXPECT_EQ(g.a, 0.25f);
    EXPECT_EQ(Color3B(Color4B(1, 2, 3, 4)), Color3B(1, 2, 3)) << "alpha dropped";
    EXPECT_EQ(Color4B(Color3B(1, 2, 3), 9), Color4B(1, 2, 3, 9));
}

TEST(Color, mixed_equality_rules)
{
    // A three-channel colour compares as opaque, so the other side matches only with alpha 1 or
    // 255.
    const Color3B red(255, 0, 0);
    EXPECT_TRUE(red == Color4F(1, 0, 0, 1));
    EXPECT_FALSE(red == Color4F(1, 0, 0, 0.5f));
    EXPECT_TRUE(red != Color4F(1, 0, 0, 0.5f));
    EXPECT_TRUE(red == Color4B(255, 0, 0, 255));
    EXPECT_FALSE(red == Color4B(255, 0, 0, 254));

    EXPECT_TRUE(Color4B(255, 0, 0, 255) == red);
    EXPECT_FALSE(Color4B(255, 0, 0, 0) == red);
    EXPECT_TRUE(Color4B(127, 0, 0, 255) == Color4F(0.5f, 0, 0, 1)) << "compared after conversion to bytes";

    EXPECT_TRUE(Color4F(1, 0, 0, 1) == red);
    EXPECT_FALSE(Color4F(1, 0, 0, 0.99f) == red);
    EXPECT_TRUE(Color4F(1, 0, 0, 1) == Color4B(255, 0, 0, 255));
    // The left operand picks the representation. With bytes on the left, 0.5 becomes 127 and
    // matches; here 127 becomes 127/255, about 0.498, which is not 0.5. Swapping the operands can
    // change the answer.
    EXPECT_FALSE(Color4F(0.5f, 0, 0, 1) == Color4B(127, 0, 0, 255)) << "exact float comparison after conversion";
    EXPECT_TRUE(Color3F(0.1f, 0.2f, 0.3f) == Color3F(0.1f, 0.2f, 0.3f));
}

} // namespace
} // namespace korrin
