// Size and Rect: the edge rules (edges belong, touching intersects), the
// circle test, merge versus unionWithRect on negative sizes.
#include "tests/base/math_reference.h"

#include <cfloat>

namespace korrin {
namespace {

TEST(Rect, edges_belong_to_the_rectangle)
{
    const Rect r(10, 20, 30, 40);
    // The rectangle spans x 10 to 40 and y 20 to 60. The first four points are its corners, the
    // other four lie part-way along each edge.
    const Vec2 inside[] = {{10, 20}, {40, 60}, {10, 60}, {40, 20}, {25, 20}, {10, 35}, {40, 35}, {25, 60}};
    for (const Vec2& p : inside)
        EXPECT_TRUE(r.containsPoint(p)) << p.x << "," << p.y;
    // Each point misses one edge by 0.001 while its other coordinate lies well inside, so a
    // failure points at a single comparison.
    const Vec2 outside[] = {{9.999f, 30}, {40.001f, 30}, {25, 19.999f}, {25, 60.001f}};
    for (const Vec2& p : outside)
        EXPECT_FALSE(r.containsPoint(p)) << p.x << "," << p.y;
}

TEST(Rect, intersects_rect_table)
{
    const Rect base(0, 0, 10, 10);
    const struct {
        const char* name;
        Rect other;
        bool intersects;
    } cases[] = {
        {"overlapping", Rect(5, 5, 10, 10), true},
        {"shares the right edge", Rect(10, 0, 5, 5), true},
        {"shares the top edge", Rect(0, 10, 5, 5), true},
        {"touches at a corner", Rect(10, 10, 1, 1), true},
        {"contained", Rect(2, 2, 1, 1), true},
        {"right of it", Rect(10.5f, 0, 5, 5), false},
        {"left of it", Rect(-6, 0, 5, 5), false},
        {"above", Rect(0, 10.5f, 5, 5), false},
        {"below", Rect(0, -6, 5, 5), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base.intersectsRect(c.other), c.intersects) << c.name;
        // Swapping the operands exercises the opposite edge comparisons and holds the test to a
        // symmetric answer.
        EXPECT_EQ(c.other.intersectsRect(base), c.intersects) << c.name << " (reversed)";
    }
}

TEST(Rect, intersects_circle_table)
{
    const Rect r(0, 0, 10, 10);
    // The centre (13, 14) is 3 and 4 beyond the corner (10, 10), so its distance is sqrt(9 + 16) =
    // 5. A radius of 4.9 exceeds both 3 and 4, so checking each axis alone would report a hit;
    // comparing 25 with 4.9 squared, 24.01, gives the miss.
    const struct {
        const char* name;
        Vec2 center;
        float radius;
        bool intersects;
    } cases[] = {
        {"centre inside", {5, 5}, 1, true},
        {"beside an edge, reaching it", {12, 5}, 2, true},
        {"beside an edge, short of it", {12.5f, 5}, 2, false},
        {"diagonal to a corner, reaching it", {13, 14}, 5, true},    // corner distance exactly 5
        {"diagonal to a corner, short of it", {13, 14}, 4.9f, false}, // within both slabs but not the corner
        {"far away", {100, 100}, 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.intersectsCircle(c.center, c.radius), c.intersects) << c.name;
}

TEST(Rect, union_normalises_negative_sizes_but_merge_does_not)
{
    const Rect negative(0, 0, -10, -10);
    const Rect small(5, 5, 1, 1);
    // The negative rectangle really covers -10 to 0 on each axis. Joined with 5 to 6 that is -10
    // to 6, hence a size of 16.
    EXPECT_TRUE(negative.unionWithRect(small).equals(Rect(-10, -10, 16, 16)));
    Rect merged = negative;
    merged.merge(small);
    // merge takes origin and origin plus size as they stand: the minimum is min(0, 5) = 0 and the
    // maximum is max(-10, 6) = 6, so the area below zero is lost.
    EXPECT_TRUE(merged.equals(Rect(0, 0, 6, 6)));

    // The y ranges 0 to 2 and -3 to -2 join to -3 to 2, which makes the height 5 although the
    // inputs do not overlap.
    EXPECT_TRUE(Rect(0, 0, 2, 2).unionWithRect(Rect(5, -3, 1, 1)).equals(Rect(0, -3, 6, 5)));
}

TEST(Rect, accessors_and_equality)
{
    const Rect r(1, 2, 4, 6);
    EXPECT_EQ(r.getMinX(), 1);
    EXPECT_EQ(r.getMidX(), 3);
    EXPECT_EQ(r.getMaxX(), 5);
    EXPECT_EQ(r.getMinY(), 2);
    EXPECT_EQ(r.getMidY(), 5);
    EXPECT_EQ(r.getMaxY(), 8);
    EXPECT_TRUE(r.equals(Rect(Vec2(1, 2), Size(4, 6))));
    // The added amount is about 1.9e-6, several float steps at 6, so it survives rounding and must
    // be seen as a difference.
    EXPECT_FALSE(r.equals(Rect(1, 2, 4, 6 + 2 * FLT_EPSILON * 8)));
    Rect s;
    s.setRect(1, 2, 4, 6);
    EXPECT_TRUE(s.equals(r));
}

TEST(Size, arithmetic_and_strict_equality)
{
    const Size a(4, 6);
    EXPECT_TRUE((a + Size(1, 1)).equals(Size(5, 7)));
    EXPECT_TRUE((a - Size(1, 1)).equals(Size(3, 5)));
    EXPECT_TRUE((a * 2).equals(Size(8, 12)));
    EXPECT_TRUE((a / 2).equals(Size(2, 3)));
    // A difference of exactly FLT_EPSILON already counts as unequal.
    EXPECT_FALSE(Size(0, 0).equals(Size(FLT_EPSILON, 0)));
    Size fromPoint(Vec2(3, 4));
    EXPECT_TRUE(fromPoint.equals(Size(3, 4)));
    // Assignment from a point maps x to width and y to height, as the constructor does.
    fromPoint = Vec2(7, 8);
    EXPECT_TRUE(fromPoint.equals(Size(7, 8)));
}

TEST(RendererRect, holds_four_floats)
{
    renderer::Rect r;
    EXPECT_EQ(r.w, 0.0f);
    r.set(1, 2, 3, 4);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.h, 4.0f);
}

} // namespace
} // namespace korrin
