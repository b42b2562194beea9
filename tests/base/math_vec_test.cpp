// Vec2, Vec3 and Vec4: normalising bounds, angles, rotation, the segment
// and line tests, and the matrix and quaternion transforms (against GLM).
#include "tests/base/math_reference.h"

#include <cfloat>
#include <vector>

namespace korrin {
namespace {

using namespace mathtest;

TEST(VecNormalize, zero_tiny_and_unit_vectors_are_left_alone)
{
    Vec2 zero;
    zero.normalize();
    EXPECT_EQ(zero, Vec2(0, 0));
    // Squaring 1e-38 gives 1e-76, which underflows to zero in float, so a length computed that way
    // could not be used as a divisor. Exact equality checks that the components come back
    // untouched.
    Vec2 tiny(1e-38f, 0);
    tiny.normalize();
    EXPECT_EQ(tiny, Vec2(1e-38f, 0)) << "length below 2e-37";

    // Squared length exactly 1 in float32: left bit for bit.
    Vec2 unit(0.6f, 0.8f);
    // Neither 0.6 nor 0.8 is exact in float, so whether the sum rounds to exactly 1 depends on how
    // the expression is evaluated. The check runs only where it does.
    if (unit.x * unit.x + unit.y * unit.y == 1.0f) {
        unit.normalize();
        EXPECT_EQ(unit, Vec2(0.6f, 0.8f));
    }
    Vec3 unit3(0, 1, 0);
    unit3.normalize();
    EXPECT_EQ(unit3, Vec3(0, 1, 0));

    Vec3 tiny3(1e-38f, 1e-38f, 0);
    tiny3.normalize();
    EXPECT_EQ(tiny3, Vec3(1e-38f, 1e-38f, 0));
    Vec4 tiny4(0, 0, 0, 1e-38f);
    tiny4.normalize();
    EXPECT_EQ(tiny4, Vec4(0, 0, 0, 1e-38f));
}

TEST(VecNormalize, ordinary_vectors_get_unit_length)
{
    const Vec2 v = Vec2(3, 4).getNormalized();
    EXPECT_NEAR(v.x, 0.6f, 1e-7f);
    EXPECT_NEAR(v.y, 0.8f, 1e-7f);
    // The length is sqrt(1 + 4 + 4) = 3, which gives the expected thirds.
    const Vec3 v3 = Vec3(1, -2, 2).getNormalized();
    EXPECT_TRUE(nearlyEqual(v3.x, 1.0f / 3, 1e-6f));
    EXPECT_TRUE(nearlyEqual(v3.z, 2.0f / 3, 1e-6f));
    const Vec4 v4 = Vec4(2, 2, 2, 2).getNormalized();
    EXPECT_FLOAT_EQ(v4.w, 0.5f);
}

TEST(Vec2Angle, unsigned_angle_never_reaches_zero_but_signed_angle_does)
{
    const Vec2 a(2, 0), b(5, 0);
    // Callers cannot test the unsigned angle of parallel vectors against zero: it must be positive
    // yet under 1e-30, while getAngle returns exactly 0 for the same pair.
    EXPECT_GT(Vec2::angle(a, b), 0.0f) << "the 1e-37 offset keeps it positive";
    EXPECT_LT(Vec2::angle(a, b), 1e-30f);
    EXPECT_EQ(a.getAngle(b), 0.0f);

    EXPECT_NEAR(Vec2::angle(Vec2(1, 0), Vec2(0, -1)), MATH_PIOVER2, 1e-6f) << "unsigned";
    EXPECT_NEAR(Vec2(1, 0).getAngle(Vec2(0, -1)), -MATH_PIOVER2, 1e-6f) << "signed";
    // A slightly positive y puts the result just below +pi, at about pi - 0.0001. A slightly
    // negative y would land near -pi, so the sign matters at this edge.
    EXPECT_NEAR(Vec2(1, 0).getAngle(Vec2(-1, 0.0001f)), MATH_PI, 1e-3f);
}

TEST(Vec2Rotate, quarter_turn_about_origin_and_about_a_point)
{
    Vec2 v(1, 0);
    v.rotate(Vec2::ZERO, MATH_PIOVER2);
    EXPECT_NEAR(v.x, 0.0f, 1e-7f);
    EXPECT_NEAR(v.y, 1.0f, 1e-7f);

    Vec2 w(3, 2);
    // The offset from the pivot is (1, 0); a quarter turn makes it (0, 1), and adding the pivot
    // back gives (2, 3).
    w.rotate(Vec2(2, 2), MATH_PIOVER2);
    EXPECT_NEAR(w.x, 2.0f, 1e-6f);
    EXPECT_NEAR(w.y, 3.0f, 1e-6f);

    // Unlike rotate, rotateByAngle returns the turned point. Half a turn takes the offset (1, 0)
    // to (-1, 0), hence (1, 2).
    const Vec2 r = Vec2(3, 2).rotateByAngle(Vec2(2, 2), MATH_PI);
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.y, 2.0f, 1e-6f);
}

TEST(Vec2Compare, equals_is_strict_and_fuzzy_equals_is_inclusive)
{
    // 1 + FLT_EPSILON / 2 rounds back to 1, so this pair is identical. The next pair differs by
    // exactly FLT_EPSILON and must compare unequal.
    EXPECT_TRUE(Vec2(1, 1).equals(Vec2(1 + FLT_EPSILON / 2, 1)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(FLT_EPSILON, 0)));
    // Both components differ by exactly the tolerance, which still counts as equal; 0.49 makes one
    // gap 0.51 and fails.
    EXPECT_TRUE(Vec2(1, 1).fuzzyEquals(Vec2(1.5f, 0.5f), 0.5f));
    EXPECT_FALSE(Vec2(1, 1).fuzzyEquals(Vec2(1.5f, 0.49f), 0.5f));
}

TEST(VecClamp, raises_to_min_then_lowers_to_max_with_aliased_output)
{
    Vec2 v(-5, 5);
    // Input and output are the same vector, so each component must be read before it is
    // overwritten: -5 rises to 0 and 5 drops to 2.
    Vec2::clamp(v, Vec2(0, 0), Vec2(2, 2), &v);
    EXPECT_EQ(v, Vec2(0, 2));
    Vec2 inverted(1, 1);
    inverted.clamp(Vec2(3, 3), Vec2(2, 2)); // min above max: max wins
    EXPECT_EQ(inverted, Vec2(2, 2));
    Vec3 v3(-1, 0.5f, 9);
    v3.clamp(Vec3(0, 0, 0), Vec3(1, 1, 1));
    EXPECT_EQ(v3, Vec3(0, 0.5f, 1));
    Vec4 v4(-1, 0.5f, 9, 2);
    Vec4::clamp(v4, Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 1), &v4);
    EXPECT_EQ(v4, Vec4(0, 0.5f, 1, 1));
}

struct LineCase {
    const char* name;
    Vec2 A, B, C, D;
    bool intersect;      // isLineIntersect
    // Needs the crossing to lie within both segments; a shared end point counts.
    bool segments;       // isSegmentIntersect
    // Excludes isLineParallel in this table: collinear lines report overlap and not parallel,
    // separate ones the reverse.
    bool overlap;        // isLineOverlap
    bool parallel;       // isLineParallel
    // Belongs to the infinite lines, so it can lie outside both segments. Rows whose lines do not
    // meet expect (0, 0), so the point alone does not tell whether there was a crossing.
    Vec2 point;          // getIntersectPoint
};

TEST(Vec2Lines, intersection_overlap_and_parallel_table)
{
    // In the second row the lines are y = x and x + y = 3, which meet at (1.5, 1.5), past the end
    // of AB. In the undefined rows one pair of points coincides and gives no direction, so all
    // four predicates are false even though that point lies on the other line.
    const std::vector<LineCase> cases = {
        {"crossing segments", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, true, false, false, {1, 1}},
        {"lines cross beyond the segments", {0, 0}, {1, 1}, {3, 0}, {4, -1}, true, false, false, false, {1.5f, 1.5f}},
        {"touching at an end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, true, true, false, false, {1, 0}},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false, false, true, {0, 0}},
        {"collinear", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, false, true, false, {0, 0}},
        {"first undefined", {1, 1}, {1, 1}, {0, 0}, {2, 2}, false, false, false, false, {0, 0}},
        {"second undefined", {0, 0}, {2, 2}, {1, 1}, {1, 1}, false, false, false, false, {0, 0}},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(Vec2::isLineIntersect(c.A, c.B, c.C, c.D), c.intersect) << c.name;
        EXPECT_EQ(Vec2::isSegmentIntersect(c.A, c.B, c.C, c.D), c.segments) << c.name;
        EXPECT_EQ(Vec2::isLineOverlap(c.A, c.B, c.C, c.D), c.overlap) << c.name;
        EXPECT_EQ(Vec2::isLineParallel(c.A, c.B, c.C, c.D), c.parallel) << c.name;
        const Vec2 p = Vec2::getIntersectPoint(c.A, c.B, c.C, c.D);
        EXPECT_NEAR(p.x, c.point.x, 1e-6f) << c.name;
        EXPECT_NEAR(p.y, c.point.y, 1e-6f) << c.name;
    }
}

TEST(Vec2Lines, line_intersect_reports_both_parameters)
{
    // Starting at -1 exposes an output that was not written. S measures along AB, where x = 1 of 4
    // gives 0.25; T measures along CD, where y = 0 is halfway from -1 to 1.
    float S = -1, T = -1;
    ASSERT_TRUE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(4, 0), Vec2(1, -1), Vec2(1, 1), &S, &T));
    EXPECT_FLOAT_EQ(S, 0.25f);
    EXPECT_FLOAT_EQ(T, 0.5f);
    // Both output pointers are optional.
    EXPECT_TRUE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(4, 0), Vec2(1, -1), Vec2(1, 1), nullptr, nullptr));
}

TEST(Vec2Lines, one_dimension_overlap_table)
{
    const struct {
        float A, B, C, D;
        bool overlap;
        float S, E;
    } cases[] = {
        {0, 4, 2, 6, true, 2, 4},   // AB starts before CD
        {2, 6, 0, 4, true, 2, 4},   // AB starts inside CD
        {0, 10, 2, 3, true, 2, 3},  // CD inside AB
        {4, 0, 6, 2, true, 2, 4},   // reversed ends
        {0, 1, 2, 3, false, 0, 0},  // apart
        {0, 2, 2, 3, true, 2, 2},   // touching
    };
    for (const auto& c : cases) {
        // The outputs are compared only when there is an overlap, so the table promises nothing
        // about them otherwise.
        float S = -99, E = -99;
        EXPECT_EQ(Vec2::isOneDimensionSegmentOverlap(c.A, c.B, c.C, c.D, &S, &E), c.overlap);
        if (c.overlap) {
            EXPECT_EQ(S, c.S) << c.A << " " << c.B << " " << c.C << " " << c.D;
            EXPECT_EQ(E, c.E) << c.A << " " << c.B << " " << c.C << " " << c.D;
        }
    }
}

TEST(Vec2Lines, segment_overlap_gives_the_shared_piece)
{
    Vec2 S, E;
    ASSERT_TRUE(Vec2::isSegmentOverlap(Vec2(0, 0), Vec2(4, 4), Vec2(2, 2), Vec2(6, 6), &S, &E));
    EXPECT_EQ(S, Vec2(2, 2));
    EXPECT_EQ(E, Vec2(4, 4));
    // Collinear but apart, so lying on one line is not enough.
    EXPECT_FALSE(Vec2::isSegmentOverlap(Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(3, 3), &S, &E));
    EXPECT_FALSE(Vec2::isSegmentOverlap(Vec2(0, 0), Vec2(1, 1), Vec2(0, 1), Vec2(1, 2), &S, &E)) << "parallel";
}

TEST(Vec3Transform, mat4_with_zero_w_returns_the_undivided_product)
{
    // The constructor takes its values row by row, although m is stored by column: the 1 ending
    // the first row is an x translation, giving x = 2 + 1 = 3. Dividing by w = 0 is skipped.
    Mat4 m(2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0); // last row gives w = 0
    Vec3 v;
    v.transformMat4(Vec3(1, 1, 1), m);
    EXPECT_EQ(v, Vec3(3, 3, 4));

    Mat4 projective(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2); // w = 2
    v.transformMat4(Vec3(4, 6, 8), projective);
    EXPECT_EQ(v, Vec3(2, 3, 4));
}

TEST(Vec3Transform, mat3_mat4_and_quaternion_match_glm)
{
    Random random(21);
    for (int i = 0; i < 20; ++i) {
        // The order of draws in this loop fixes the inputs of the later passes.
        const Mat4 m = random.matrix();
        const Vec3 input = random.vec3();

        Vec3 out = input;
        out.transformMat4(out, m); // in place
        const glm::vec4 h = toGlm(m) * glm::vec4(toGlm(input), 1);
        // Dividing by a small w magnifies rounding error; this comparison allows 1e-4 where the
        // undivided ones below allow 1e-5.
        EXPECT_TRUE(nearlyEqual(out.x, h.x / h.w, 1e-4f)) << i;
        EXPECT_TRUE(nearlyEqual(out.y, h.y / h.w, 1e-4f)) << i;
        EXPECT_TRUE(nearlyEqual(out.z, h.z / h.w, 1e-4f)) << i;

        // Takes the upper-left 3x3 block, still by column. Skipping indices 3, 7 and 11 leaves out
        // the bottom row, and stopping at 10 leaves out the translation.
        const float m3[9] = {m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]};
        out = input;
        out.transformMat3(out, m3);
        const glm::vec3 r3 = glm::make_mat3(m3) * toGlm(input);
        EXPECT_TRUE(nearlyEqual(out.x, r3.x, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(out.y, r3.y, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(out.z, r3.z, 1e-5f)) << i;

        const Quaternion q = random.unitQuaternion();
        out = input;
        out.transformQuat(q);
        const glm::vec3 rq = toGlm(q) * toGlm(input);
        EXPECT_TRUE(nearlyEqual(out.x, rq.x, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(out.y, rq.y, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(out.z, rq.z, 1e-5f)) << i;
    }
}

TEST(Vec3Ops, cross_angle_and_aliasing)
{
    Vec3 a(1, 2, 3);
    const Vec3 b(-2, 0.5f, 4);
    const glm::vec3 expected = glm::cross(toGlm(a), toGlm(b));
    // The output overwrites an operand, so the old components are needed until the end. The
    // result, (6.5, -10, 4.5), is exact in float, which permits strict equality.
    Vec3::cross(a, b, &a);
    EXPECT_EQ(a, Vec3(expected.x, expected.y, expected.z));
    Vec3 c(1, 2, 3);
    c.cross(c);
    EXPECT_EQ(c, Vec3(0, 0, 0));

    EXPECT_NEAR(Vec3::angle(Vec3(1, 0, 0), Vec3(0, 0, 5)), MATH_PIOVER2, 1e-6f);
    EXPECT_GT(Vec3::angle(Vec3(1, 1, 1), Vec3(2, 2, 2)), 0.0f);
    EXPECT_NEAR(Vec4::angle(Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0)), MATH_PIOVER2, 1e-6f);
}

TEST(VecColor, from_color_unpacks_bytes)
{
    // Red sits in bits 16 to 23 here. The Vec4 form below puts red in the top byte and alpha in
    // the lowest, so the two layouts are not interchangeable.
    const Vec3 rgb = Vec3::fromColor(0x00FF8000u);
    EXPECT_EQ(rgb, Vec3(1.0f, 128.0f / 255.0f, 0.0f));
    const Vec4 rgba = Vec4::fromColor(0x11FF0080u);
    EXPECT_EQ(rgba, Vec4(17.0f / 255.0f, 1.0f, 0.0f, 128.0f / 255.0f));
}

TEST(VecSmooth, moves_only_for_positive_elapsed_time)
{
    Vec3 v(0, 0, 0);
    v.smooth(Vec3(10, 20, 30), 0, 1);
    EXPECT_EQ(v, Vec3(0, 0, 0));
    // The expected values fit a step of elapsed / (elapsed + response) towards the target: 1 / (1
    // + 1) covers half the way here, 1 / (1 + 3) a quarter of it below.
    v.smooth(Vec3(10, 20, 30), 1, 1);
    EXPECT_EQ(v, Vec3(5, 10, 15));
    Vec2 w(0, 0);
    w.smooth(Vec2(8, 8), 1, 3);
    EXPECT_EQ(w, Vec2(2, 2));
}

} // namespace
} // namespace korrin
