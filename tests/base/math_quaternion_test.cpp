// korrin::Quaternion against GLM (products, axis-angle, slerp, squad) and
// the scalar helpers of the math headers.
#include "tests/base/math_reference.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

#include <vector>

namespace korrin {
namespace {

using namespace mathtest;

TEST(Quaternion, defaults_and_constants)
{
    EXPECT_TRUE(Quaternion().isIdentity());
    EXPECT_TRUE(Quaternion::identity().isIdentity());
    EXPECT_TRUE(Quaternion::zero().isZero());
    // Comparing addresses, not values, shows that the accessor returns a reference to one object
    // rather than a fresh copy.
    EXPECT_EQ(&Quaternion::identity(), &Quaternion::identity()) << "one shared constant";
}

TEST(Quaternion, hamilton_product_matches_glm_and_allows_aliasing)
{
    Random random(11);
    for (int i = 0; i < 30; ++i) {
        // The components are not normalised, so a product that quietly normalised its result would
        // fail here.
        const Quaternion a(random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2));
        const Quaternion b(random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2));
        Quaternion product;
        Quaternion::multiply(a, b, &product);
        EXPECT_TRUE(quatsNear(product, toGlm(a) * toGlm(b), 1e-5f)) << i;

        Quaternion first = a;
        Quaternion::multiply(first, b, &first);
        // Aliased calls repeat the same arithmetic, so exact equality is expected; it breaks if a
        // component is written before the rest have been computed.
        EXPECT_EQ(first, product) << i;
        Quaternion second = b;
        Quaternion::multiply(a, second, &second);
        EXPECT_EQ(second, product) << i;
    }
}

TEST(Quaternion, axis_angle_round_trip_matches_glm)
{
    Random random(12);
    for (int i = 0; i < 20; ++i) {
        const Vec3 axis = random.vec3(3);
        // The angle stays above 0 because at 0 the vector part vanishes and the axis cannot be
        // recovered.
        const float angle = random.uniform(0.01f, 3.1f);
        Quaternion q;
        Quaternion::createFromAxisAngle(axis, angle, &q);
        EXPECT_TRUE(quatsNear(q, glm::angleAxis(angle, glm::normalize(toGlm(axis))), 1e-6f)) << i;

        Vec3 gotAxis;
        EXPECT_TRUE(nearlyEqual(q.toAxisAngle(&gotAxis), angle, 1e-5f)) << i;
        // toAxisAngle returns the angle and writes a unit axis, so the random axis has to be
        // normalised before the two can be compared.
        const Vec3 unit = axis.getNormalized();
        EXPECT_TRUE(nearlyEqual(gotAxis.x, unit.x, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(gotAxis.y, unit.y, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(gotAxis.z, unit.z, 1e-5f)) << i;
    }
}

TEST(Quaternion, identity_has_zero_angle_not_nan)
{
    Vec3 axis;
    EXPECT_EQ(Quaternion().toAxisAngle(&axis), 0.0f);
    // Normalising this one leaves w a hair above 1.
    const Quaternion nearlyIdentity(0, 0, 0, 1.0000001f);
    // The angle comes from the arc cosine of w, which is NaN for an argument above 1. Rounding
    // during normalisation can produce such a w, so the result has to be guarded.
    EXPECT_FALSE(std::isnan(nearlyIdentity.toAxisAngle(&axis)));
}

TEST(Quaternion, rotating_a_vector_matches_glm_and_the_matrix)
{
    Random random(13);
    for (int i = 0; i < 20; ++i) {
        const Quaternion q = random.unitQuaternion();
        const Vec3 v = random.vec3();
        const Vec3 rotated = q * v;
        const glm::vec3 expected = toGlm(q) * toGlm(v);
        EXPECT_TRUE(nearlyEqual(rotated.x, expected.x, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(rotated.y, expected.y, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(rotated.z, expected.z, 1e-5f)) << i;

        Mat4 m;
        Mat4::createRotation(q, &m);
        // The same rotation goes from quaternion to matrix and back, so this checks that both
        // conversions use one convention.
        Quaternion back(m);
        // The trace branch of decompose is taken down to a trace of 1e-6, so
        // near-half-turns (w close to 0) come back with errors of a few 1e-4.
        EXPECT_TRUE(quatsNear(back, toGlm(q), 1e-3f, true)) << i;
    }
}

TEST(Quaternion, inverse_cases)
{
    Quaternion zero(0, 0, 0, 0);
    // A zero quaternion has no inverse: the call reports failure and leaves the value alone.
    EXPECT_FALSE(zero.inverse());
    EXPECT_TRUE(zero.isZero());

    Quaternion scalar(0, 0, 0, 2);
    ASSERT_TRUE(scalar.inverse());
    // The inverse is the conjugate divided by the squared length: 2 / 4 = 0.5.
    EXPECT_EQ(scalar, Quaternion(0, 0, 0, 0.5f));

    Quaternion unit(0, 0, 1, 0);
    ASSERT_TRUE(unit.inverse());
    EXPECT_EQ(unit, Quaternion(0, 0, -1, 0)) << "a unit quaternion inverts to its conjugate";

    Random random(14);
    const Quaternion q(1, -2, 0.5f, 3);
    const Quaternion inverse = q.getInversed();
    EXPECT_TRUE(quatsNear(inverse, glm::inverse(toGlm(q)), 1e-6f));
    // Quaternion takes w last but glm::quat takes it first, so (1, 0, 0, 0) is the identity here.
    EXPECT_TRUE(quatsNear(q * inverse, glm::quat(1, 0, 0, 0), 1e-6f));
}

TEST(Quaternion, normalize_leaves_tiny_and_unit_quaternions)
{
    // The length 1e-7 is too small to divide by reliably, so the value stays as it is instead of
    // being blown up to unit length. Callers cannot assume a unit result.
    Quaternion tiny(1e-7f, 0, 0, 0);
    tiny.normalize();
    EXPECT_EQ(tiny, Quaternion(1e-7f, 0, 0, 0));
    Quaternion unit(0, 1, 0, 0);
    unit.normalize();
    EXPECT_EQ(unit, Quaternion(0, 1, 0, 0));
    Quaternion q(1, 2, 2, 4);
    q.normalize();
    // The length is sqrt(1 + 4 + 4 + 16) = 5, giving (0.2, 0.4, 0.4, 0.8).
    EXPECT_TRUE(quatsNear(q, glm::normalize(glm::quat(4, 1, 2, 2)), 1e-6f));
}

TEST(Quaternion, slerp_endpoints_and_halfway_point)
{
    const Quaternion identity;
    // This is a 90 degree turn about z, stored as the sine and cosine of 45 degrees. Halfway is a
    // 45 degree turn, so the expected values are the sine and cosine of 22.5 degrees.
    const Quaternion quarterZ(0, 0, 0.70710677f, 0.70710677f);
    Quaternion out;
    Quaternion::slerp(identity, quarterZ, 0.5f, &out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    EXPECT_NEAR(out.z, 0.38268346f, 1e-6f);
    EXPECT_NEAR(out.w, 0.92387956f, 1e-6f);

    Quaternion::slerp(identity, quarterZ, 0.0f, &out);
    // The ends and equal inputs are compared exactly, so they must bypass the approximate
    // interpolation.
    EXPECT_EQ(out, identity);
    Quaternion::slerp(identity, quarterZ, 1.0f, &out);
    EXPECT_EQ(out, quarterZ);
    Quaternion::slerp(quarterZ, quarterZ, 0.3f, &out);
    EXPECT_EQ(out, quarterZ);
}

TEST(Quaternion, fast_slerp_follows_glm_slerp_on_the_short_arc)
{
    Random random(15);
    for (int i = 0; i < 40; ++i) {
        const Quaternion a = random.unitQuaternion();
        Quaternion b = random.unitQuaternion();
        // Random pairs include ones with a negative dot product, where the short arc requires
        // negating one input.
        for (float t : {0.1f, 0.25f, 0.5f, 0.7f, 0.9f}) {
            Quaternion out;
            Quaternion::slerp(a, b, t, &out);
            // GLM's slerp takes the short arc like the fast form does.
            EXPECT_TRUE(quatsNear(out, glm::slerp(toGlm(a), toGlm(b), t), 2e-5f, true)) << i << " t=" << t;
        }
    }
}

TEST(Quaternion, slerp_output_may_be_an_input)
{
    const Quaternion a(0, 0, 0, 1);
    // Since 0.36 + 0.64 = 1, b is a unit quaternion without rounding worries worth a tolerance.
    const Quaternion b(0, 0.6f, 0, 0.8f);
    Quaternion expected;
    Quaternion::slerp(a, b, 0.3f, &expected);
    Quaternion first = a;
    Quaternion::slerp(first, b, 0.3f, &first);
    EXPECT_EQ(first, expected);
    Quaternion second = b;
    Quaternion::slerp(a, second, 0.3f, &second);
    EXPECT_EQ(second, expected);
}

TEST(Quaternion, squad_matches_glm)
{
    Quaternion same;
    Quaternion::slerpForSquad(Quaternion(), Quaternion(), 0.4f, &same);
    EXPECT_TRUE(same.isIdentity()) << "parallel inputs return the first";

    Random random(16);
    for (int i = 0; i < 20; ++i) {
        const Quaternion q1 = random.unitQuaternion(), q2 = random.unitQuaternion();
        const Quaternion s1 = random.unitQuaternion(), s2 = random.unitQuaternion();
        for (float t : {0.2f, 0.5f, 0.8f}) {
            Quaternion out;
            Quaternion::slerpForSquad(q1, q2, t, &out);
            // Unlike glm::slerp, glm::mix does not flip an input to take the short arc, so
            // slerpForSquad must keep the signs as given.
            EXPECT_TRUE(quatsNear(out, glm::mix(toGlm(q1), toGlm(q2), t), 1e-4f)) << i;
            Quaternion::squad(q1, q2, s1, s2, t, &out);
            // squad mixes q1 with q2 and s1 with s2 at t, then mixes those two results at 2t(1 -
            // t). That weight is 0.32 at t = 0.2 and peaks at 0.5 in the middle, so s1 and s2 have
            // no pull at the ends.
            EXPECT_TRUE(quatsNear(out, glm::squad(toGlm(q1), toGlm(q2), toGlm(s1), toGlm(s2), t), 1e-4f)) << i;
        }
    }
}

TEST(Quaternion, lerp_is_unnormalised_and_exact_at_the_ends)
{
    const Quaternion a(1, 0, 0, 0), b(0, 1, 0, 0);
    Quaternion out;
    Quaternion::lerp(a, b, 0.5f, &out);
    // The midpoint has length of about 0.707, so a caller that needs a rotation has to normalise
    // it.
    EXPECT_EQ(out, Quaternion(0.5f, 0.5f, 0, 0));
    Quaternion::lerp(a, b, 0.0f, &out);
    EXPECT_EQ(out, a);
    Quaternion::lerp(a, b, 1.0f, &out);
    EXPECT_EQ(out, b);
}

TEST(Quaternion, to_euler_branches)
{
    // For the quarter turn about z, 2 * (x * y + z * w) reaches 1 and attitude is 90 degrees,
    // where bank and heading are no longer independent. The last case holds the sine and cosine of
    // 15 degrees, a 30 degree turn about x; its bank of -150 is 30 - 180.
    const struct {
        const char* name;
        Quaternion q;
        bool outerZ;
        Vec3 degrees; // bank, heading, attitude
    } cases[] = {
        {"identity", Quaternion(), false, Vec3(0, 0, 0)},
        {"quarter turn about z hits the singular branch", Quaternion(0, 0, 0.7071068f, 0.7071068f), false,
         Vec3(0, 0, 90)},
        {"negative quarter turn about z", Quaternion(0, 0, -0.7071068f, 0.7071068f), false, Vec3(0, 0, -90)},
        {"quarter turn about x", Quaternion(0.70710677f, 0, 0, 0.70710677f), false, Vec3(90, 0, 0)},
        {"quarter turn about y", Quaternion(0, 0.70710677f, 0, 0.70710677f), false, Vec3(0, 90, 0)},
        {"outer z reflects the angles", Quaternion(0.25881904f, 0, 0, 0.9659258f), true, Vec3(-150, -180, 180)},
    };
    for (const auto& c : cases) {
        Vec3 out;
        c.q.toEuler(&out, c.outerZ);
        EXPECT_NEAR(out.x, c.degrees.x, 1e-3f) << c.name;
        EXPECT_NEAR(out.y, c.degrees.y, 1e-3f) << c.name;
        EXPECT_NEAR(out.z, c.degrees.z, 1e-3f) << c.name;
    }
}

TEST(MathScalar, hash_combine_lerp_and_smooth)
{
    uint32_t seed = 0;
    hashCombine(seed, 0);
    // With seed and value both 0 the shifted terms vanish and only the added constant is left.
    EXPECT_EQ(seed, 0x9E3779B9u);
    uint32_t wrapped = 0xFFFFFFFFu;
    hashCombine(wrapped, 0xFFFFFFFFu);
    // The sum wraps to 0xDE377977, and the XOR with all ones inverts it to 0x21C88688.
    const uint32_t expected = 0xFFFFFFFFu ^ (0xFFFFFFFFu + 0x9E3779B9u + (0xFFFFFFFFu << 6) + (0xFFFFFFFFu >> 2));
    EXPECT_EQ(wrapped, expected) << "unsigned 32-bit wrap-around";

    EXPECT_FLOAT_EQ(lerp(2, 6, 0.25f), 3.0f);

    float x = 0;
    smooth(&x, 10, 0, 1);
    EXPECT_EQ(x, 0.0f) << "no time, no change";
    smooth(&x, 10, 1, 1);
    // The step is (target - x) * elapsed / (elapsed + response), here 10 * 1 / (1 + 1) = 5.
    EXPECT_FLOAT_EQ(x, 5.0f);
    float rising = 0, falling = 10;
    // The last two arguments are the rise and fall times. Rising covers 10 * 1 / (1 + 3) = 2.5,
    // while falling covers 10 * 1 / (1 + 1) = 5, so swapped times would show.
    smooth(&rising, 10, 1, 3, 1);
    smooth(&falling, 0, 1, 3, 1);
    EXPECT_FLOAT_EQ(rising, 2.5f) << "rise time used when the target is above";
    EXPECT_FLOAT_EQ(falling, 5.0f) << "fall time used when the target is below";
}

} // namespace
} // namespace korrin
