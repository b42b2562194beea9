// korrin::Mat4 against GLM: products, inverses, factories, decomposition,
// plus the failure results (singular inverse, degenerate perspective, zero
// scale decomposition) and output aliasing.
#include "tests/base/math_reference.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include <vector>

namespace korrin {
namespace {

using namespace mathtest;

// Hand-picked matrices beside the random ones: the shapes transforms take.
std::vector<Mat4> specialMatrices()
{
    // Both the product and the inverse tests use this list, and the inverse test asserts that each
    // entry inverts. A singular matrix added here would fail that test; such cases belong in the
    // singular-matrix test instead. The list stores copies, so m can be overwritten for the next
    // entry.
    std::vector<Mat4> list;
    list.push_back(Mat4::IDENTITY);
    Mat4 m;
    Mat4::createTranslation(3, -4, 5, &m);
    list.push_back(m);
    Mat4::createScale(2, 0.5f, -3, &m);
    list.push_back(m);
    Mat4::createRotation(Vec3(1, 2, 3), 0.7f, &m);
    list.push_back(m);
    Mat4::createPerspective(60, 16.0f / 9.0f, 0.1f, 1000, &m);
    list.push_back(m);
    Mat4::createOrthographicOffCenter(0, 1920, 0, 1080, -1, 1, &m);
    list.push_back(m);
    Mat4 affine;
    // Each later call multiplies on the right, so the result is rotation * scale * translation. A
    // point is moved first, then scaled, then turned: the offset (100, 50) becomes (400, 200)
    // before the rotation acts on it.
    Mat4::createRotationZ(1.2f, &affine);
    affine.scale(4, 4, 1);
    affine.translate(100, 50, 0);
    list.push_back(affine);
    return list;
}

TEST(Mat4, constructors_store_row_by_row_values_column_major)
{
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Index 1 holds 5, the value at row 1, column 0: consecutive elements walk down a column, as
    // in GLM.
    const float expected[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_EQ(std::memcmp(m.m, expected, sizeof(expected)), 0);
    EXPECT_EQ(std::memcmp(Mat4(expected).m, expected, sizeof(expected)), 0) << "the array form copies as it is";
    EXPECT_TRUE(Mat4().isIdentity());
}

TEST(Mat4, is_identity_compares_bytes)
{
    Mat4 m;
    // A float comparison would treat -0.0 and 0.0 as equal; only the sign bit tells them apart, so
    // this value separates a byte comparison from a numeric one.
    m.m[1] = -0.0f;
    EXPECT_FALSE(m.isIdentity()) << "-0.0 counts as different";
    m.setIdentity();
    EXPECT_TRUE(m.isIdentity());
    m.setZero();
    EXPECT_TRUE(m == Mat4::ZERO);
}

TEST(Mat4, multiply_matches_glm_on_random_and_special_matrices)
{
    Random random(1);
    std::vector<Mat4> inputs = specialMatrices();
    for (int i = 0; i < 40; ++i)
        inputs.push_back(random.matrix());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Stepping by 5 keeps the run short: each of the 47 matrices appears on the left, but only
        // 10 on the right. Of the special ones, the right side gets just the identity (index 0)
        // and the orthographic matrix (index 5).
        for (std::size_t j = 0; j < inputs.size(); j += 5) {
            const Mat4& a = inputs[i];
            const Mat4& b = inputs[j];
            Mat4 product;
            Mat4::multiply(a, b, &product);
            // Comparing with a * b in GLM fixes the operand order too, since matrix products do
            // not commute.
            EXPECT_TRUE(matricesNear(product, toGlm(a) * toGlm(b), 1e-5f)) << i << " x " << j;
        }
    }
}

TEST(Mat4, multiply_output_may_be_either_input)
{
    Random random(2);
    const Mat4 a = random.matrix();
    const Mat4 b = random.matrix();
    Mat4 expected;
    Mat4::multiply(a, b, &expected);

    // An implementation that wrote output elements while still reading the inputs would corrupt
    // later sums. The same arithmetic runs with and without aliasing, so the results are expected
    // to agree bit for bit.
    Mat4 first = a;
    Mat4::multiply(first, b, &first);
    EXPECT_TRUE(bitwiseEqual(first, expected));
    Mat4 second = b;
    Mat4::multiply(a, second, &second);
    EXPECT_TRUE(bitwiseEqual(second, expected));
    Mat4 inPlace = a;
    inPlace.multiply(b);
    EXPECT_TRUE(bitwiseEqual(inPlace, expected));
    Mat4 squared = a;
    // Here both inputs and the output are one object, the hardest aliasing case.
    Mat4::multiply(squared, squared, &squared);
    EXPECT_TRUE(matricesNear(squared, toGlm(a) * toGlm(a), 1e-5f));
}

TEST(Mat4, inverse_and_determinant_match_glm)
{
    Random random(3);
    std::vector<Mat4> inputs = specialMatrices();
    for (int i = 0; i < 60; ++i)
        inputs.push_back(random.matrix());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const glm::mat4 reference = toGlm(inputs[i]);
        EXPECT_TRUE(nearlyEqual(inputs[i].determinant(), glm::determinant(reference), 1e-4f)) << i;
        Mat4 inverse = inputs[i];
        ASSERT_TRUE(inverse.invert()) << i;
        // Random matrices can be badly conditioned: compare with a tolerance
        // scaled to the inverse's magnitude.
        const glm::mat4 expected = glm::inverse(reference);
        // Starting at 1 keeps the allowed error from dropping below 1e-4 when all entries are
        // small. With a largest entry of 50 each element may be off by 5e-3.
        float largest = 1.0f;
        for (int k = 0; k < 16; ++k)
            largest = std::fmax(largest, std::fabs(glm::value_ptr(expected)[k]));
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(inverse.m[k], glm::value_ptr(expected)[k], 1e-4f * largest) << i << " element " << k;
    }
}

TEST(Mat4, singular_matrix_inverse_fails_and_leaves_the_matrix)
{
    // The singular inputs cover an exact zero determinant and one that is merely tiny: 1e-10 cubed
    // times 1e-8 is 1e-38, not zero in exact arithmetic, yet it has to be refused as well.
    const std::vector<Mat4> singular = {
        Mat4::ZERO,
        Mat4(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1), // two dependent rows
        Mat4(1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-8f), // determinant 1e-38
        Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), // zero z scale
    };
    for (std::size_t i = 0; i < singular.size(); ++i) {
        Mat4 m = singular[i];
        EXPECT_FALSE(m.invert()) << i;
        EXPECT_TRUE(bitwiseEqual(m, singular[i])) << i;
        // On failure getInversed returns the input's own values, which look like any other matrix.
        // Callers that must know whether inversion worked need the result of invert().
        EXPECT_TRUE(bitwiseEqual(singular[i].getInversed(), singular[i])) << i;
    }
}

TEST(Mat4, factories_match_glm)
{
    Mat4 m;
    Mat4::createTranslation(Vec3(1, -2, 3), &m);
    // A tolerance of 0 is possible because translation and scale place their arguments in the
    // matrix without arithmetic that rounds. The rotations below go through sine and cosine and
    // need some slack.
    EXPECT_TRUE(matricesNear(m, glm::translate(glm::mat4(1), glm::vec3(1, -2, 3)), 0));
    Mat4::createScale(Vec3(2, 3, -4), &m);
    EXPECT_TRUE(matricesNear(m, glm::scale(glm::mat4(1), glm::vec3(2, 3, -4)), 0));
    Mat4::createRotationX(0.3f, &m);
    EXPECT_TRUE(matricesNear(m, glm::rotate(glm::mat4(1), 0.3f, glm::vec3(1, 0, 0)), 1e-6f));
    Mat4::createRotationY(-1.1f, &m);
    EXPECT_TRUE(matricesNear(m, glm::rotate(glm::mat4(1), -1.1f, glm::vec3(0, 1, 0)), 1e-6f));
    Mat4::createRotationZ(2.5f, &m);
    EXPECT_TRUE(matricesNear(m, glm::rotate(glm::mat4(1), 2.5f, glm::vec3(0, 0, 1)), 1e-6f));
    // The axis is passed without unit length, so this also checks that createRotation normalises
    // it.
    Mat4::createRotation(Vec3(3, -1, 2), 0.9f, &m);
    EXPECT_TRUE(matricesNear(m, glm::rotate(glm::mat4(1), 0.9f, glm::normalize(glm::vec3(3, -1, 2))), 1e-6f));
    Mat4::createOrthographicOffCenter(-10, 30, -5, 15, 0.5f, 100, &m);
    EXPECT_TRUE(matricesNear(m, glm::ortho(-10.0f, 30.0f, -5.0f, 15.0f, 0.5f, 100.0f), 1e-6f));
    // The field of view is given in degrees here, while GLM takes radians; the rotation factories
    // above take radians in both libraries.
    Mat4::createPerspective(60, 1.5f, 0.1f, 500, &m);
    EXPECT_TRUE(matricesNear(m, glm::perspective(glm::radians(60.0f), 1.5f, 0.1f, 500.0f), 1e-5f));

    Random random(4);
    for (int i = 0; i < 20; ++i) {
        const Quaternion q = random.unitQuaternion();
        Mat4::createRotation(q, &m);
        EXPECT_TRUE(matricesNear(m, glm::mat4_cast(toGlm(q)), 1e-6f)) << i;
    }
}

TEST(Mat4, rotation_about_a_zero_axis_uses_the_axis_unchanged)
{
    Mat4 m;
    Mat4::createRotation(Vec3(0, 0, 0), 1.0f, &m);
    // In the axis-angle formula the first diagonal element is x * x * (1 - cos) + cos. With x = 0
    // only cos(1), about 0.54, remains, and the off-diagonal terms vanish. The outcome is finite
    // rather than NaN from dividing by a zero length.
    EXPECT_FLOAT_EQ(m.m[0], std::cos(1.0f));
    EXPECT_FLOAT_EQ(m.m[1], 0.0f);
    EXPECT_FLOAT_EQ(m.m[15], 1.0f);
}

TEST(Mat4, perspective_with_a_right_or_zero_half_angle_leaves_the_output)
{
    // The half angles are 0, 90 and 180 degrees, where the tangent is 0 or has no finite value, so
    // no usable focal scale exists.
    for (float fieldOfView : {0.0f, 180.0f, 360.0f}) {
        // Sixteen distinct values make a partial write visible, which an identity matrix could
        // hide.
        Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
        const Mat4 before = m;
        Mat4::createPerspective(fieldOfView, 1.0f, 1.0f, 10.0f, &m);
        EXPECT_TRUE(bitwiseEqual(m, before)) << fieldOfView;
    }
}

TEST(Mat4, post_multiplying_operations_match_glm)
{
    Random random(5);
    const Mat4 base = random.matrix();
    const glm::mat4 g = toGlm(base);
    const Vec3 axis(0.2f, -0.7f, 0.4f);
    const Quaternion q = random.unitQuaternion();

    // Each step starts again from base, so an error in one operation cannot carry over to the
    // next. The expected values have the form base * operation, which means the new operation acts
    // on a vector before base does.
    Mat4 m = base;
    m.rotate(axis, 0.8f);
    EXPECT_TRUE(matricesNear(m, glm::rotate(g, 0.8f, glm::normalize(toGlm(axis))), 1e-5f));
    m = base;
    m.rotate(q);
    EXPECT_TRUE(matricesNear(m, g * glm::mat4_cast(toGlm(q)), 1e-5f));
    m = base;
    m.rotateX(0.5f);
    EXPECT_TRUE(matricesNear(m, glm::rotate(g, 0.5f, glm::vec3(1, 0, 0)), 1e-5f));
    m = base;
    m.scale(2, -3, 0.5f);
    EXPECT_TRUE(matricesNear(m, glm::scale(g, glm::vec3(2, -3, 0.5f)), 1e-6f));
    m = base;
    m.scale(1.5f);
    EXPECT_TRUE(matricesNear(m, glm::scale(g, glm::vec3(1.5f)), 1e-6f));
    m = base;
    m.translate(Vec3(4, 5, -6));
    EXPECT_TRUE(matricesNear(m, glm::translate(g, glm::vec3(4, 5, -6)), 1e-5f));

    Mat4 out;
    // The form with an output argument works on a const matrix and puts the result in out.
    base.rotateZ(0.25f, &out);
    EXPECT_TRUE(matricesNear(out, glm::rotate(g, 0.25f, glm::vec3(0, 0, 1)), 1e-5f));
}

TEST(Mat4, element_wise_arithmetic_and_transpose)
{
    Random random(6);
    const Mat4 a = random.matrix();
    const Mat4 b = random.matrix();
    // Each element comes from one float operation on the same operands in both libraries, so no
    // tolerance is needed.
    EXPECT_TRUE(matricesNear(a + b, toGlm(a) + toGlm(b), 0));
    EXPECT_TRUE(matricesNear(a - b, toGlm(a) - toGlm(b), 0));
    EXPECT_TRUE(matricesNear(a * 2.5f, toGlm(a) * 2.5f, 0));
    EXPECT_TRUE(matricesNear(a.getNegated(), -toGlm(a), 0));
    EXPECT_TRUE(matricesNear(a.getTransposed(), glm::transpose(toGlm(a)), 0));
    Mat4 c = a;
    // Passing one matrix for all three arguments must double it, which holds as long as each
    // element is read before it is written.
    Mat4::add(c, c, &c);
    EXPECT_TRUE(matricesNear(c, toGlm(a) * 2.0f, 0));
    Mat4 d = a;
    d.add(1.0f);
    EXPECT_FLOAT_EQ(d.m[7], a.m[7] + 1.0f);
}

TEST(Mat4, transform_vector_ignores_translation_and_four_component_form_matches_glm)
{
    Random random(7);
    const Mat4 m = random.matrix();
    const Vec3 v(1.5f, -2, 0.25f);
    Vec3 direction;
    m.transformVector(v, &direction);
    // With w = 0 the translation column is multiplied by zero and drops out, as fits a direction.
    const glm::vec4 expected = toGlm(m) * glm::vec4(1.5f, -2, 0.25f, 0);
    EXPECT_TRUE(nearlyEqual(direction.x, expected.x, 1e-6f));
    EXPECT_TRUE(nearlyEqual(direction.y, expected.y, 1e-6f));
    EXPECT_TRUE(nearlyEqual(direction.z, expected.z, 1e-6f));

    Vec3 point;
    // With w = 1 the translation column is added in full, as fits a position.
    m.transformVector(1.5f, -2, 0.25f, 1, &point);
    const glm::vec4 expectedPoint = toGlm(m) * glm::vec4(1.5f, -2, 0.25f, 1);
    EXPECT_TRUE(nearlyEqual(point.x, expectedPoint.x, 1e-6f));

    Vec4 v4(1, 2, 3, 4);
    m.transformVector(&v4); // in place: reads all of v4 before writing
    const glm::vec4 expected4 = toGlm(m) * glm::vec4(1, 2, 3, 4);
    EXPECT_TRUE(nearlyEqual(v4.x, expected4.x, 1e-6f));
    EXPECT_TRUE(nearlyEqual(v4.y, expected4.y, 1e-6f));
    EXPECT_TRUE(nearlyEqual(v4.z, expected4.z, 1e-6f));
    EXPECT_TRUE(nearlyEqual(v4.w, expected4.w, 1e-6f));
}

TEST(Mat4, direction_vectors_read_the_basis_columns)
{
    // Values are given row by row, so the x column reads 1, 5, 9. Code that took rows for columns
    // would return 1, 2, 3 instead. Forward is the negated z column, the convention in which a
    // view looks along -z.
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1);
    Vec3 v;
    m.getRightVector(&v);
    EXPECT_EQ(v, Vec3(1, 5, 9));
    m.getLeftVector(&v);
    EXPECT_EQ(v, Vec3(-1, -5, -9));
    m.getUpVector(&v);
    EXPECT_EQ(v, Vec3(2, 6, 10));
    m.getDownVector(&v);
    EXPECT_EQ(v, Vec3(-2, -6, -10));
    m.getBackVector(&v);
    EXPECT_EQ(v, Vec3(3, 7, 11));
    m.getForwardVector(&v);
    EXPECT_EQ(v, Vec3(-3, -7, -11));
}

TEST(Mat4, decompose_matches_glm_on_scale_rotation_translation)
{
    Random random(8);
    for (int i = 0; i < 30; ++i) {
        // Scales stay positive, since a sign flip on two axes cannot be told from a half turn, and
        // at least 0.1, which keeps clear of the zero-scale failure.
        const Vec3 scale(random.uniform(0.1f, 5), random.uniform(0.1f, 5), random.uniform(0.1f, 5));
        const Quaternion rotation = random.unitQuaternion();
        const Vec3 translation = random.vec3(100);
        Mat4 m;
        // The order builds translation * rotation * scale. Scaling before the rotation would
        // introduce shear for uneven scales, and the parts could not be read back as they went in.
        Mat4::createTranslation(translation, &m);
        m.rotate(rotation);
        m.scale(scale);

        Vec3 gotScale, gotTranslation;
        Quaternion gotRotation;
        ASSERT_TRUE(m.decompose(&gotScale, &gotRotation, &gotTranslation)) << i;

        glm::vec3 refScale, refTranslation, skew;
        glm::quat refRotation;
        glm::vec4 perspective;
        ASSERT_TRUE(glm::decompose(toGlm(m), refScale, refRotation, refTranslation, skew, perspective));
        EXPECT_TRUE(nearlyEqual(gotScale.x, refScale.x, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(gotScale.y, refScale.y, 1e-5f)) << i;
        EXPECT_TRUE(nearlyEqual(gotScale.z, refScale.z, 1e-5f)) << i;
        // Rotation and scale multiplied on the right leave the fourth column as it was, so the
        // translation comes back exactly.
        EXPECT_EQ(gotTranslation, translation) << i;
        EXPECT_TRUE(quatsNear(gotRotation, refRotation, 1e-4f, true)) << i;
        // Comparing with the input as well as GLM guards against both decompositions agreeing on a
        // wrong rotation. A rotation has two quaternions, q and -q, and either is a correct
        // answer.
        EXPECT_TRUE(quatsNear(gotRotation, toGlm(rotation), 1e-4f, true)) << i;
    }
}

TEST(Mat4, decompose_of_a_mirror_gives_negative_z_scale)
{
    Mat4 m;
    Mat4::createScale(2, 3, 4, &m);
    m.m[0] = -2; // mirror in x: negative determinant
    Vec3 scale;
    Quaternion rotation;
    ASSERT_TRUE(m.decompose(&scale, &rotation, nullptr));
    // Column lengths alone give 2, 3, 4 and lose the mirror. The determinant, -24, reveals it, and
    // the sign is put on z whichever axis was mirrored. Dividing the columns by (2, 3, -4) leaves
    // diag(-1, 1, -1), a proper rotation.
    EXPECT_EQ(scale, Vec3(2, 3, -4));
    // The remaining rotation is a half turn about y: (-x) = R * (x with z flipped).
    EXPECT_TRUE(quatsNear(rotation, glm::angleAxis(MATH_PI, glm::vec3(0, 1, 0)), 1e-6f, true));
}

TEST(Mat4, decompose_with_a_zero_column_fails_only_for_rotation)
{
    Mat4 m;
    Mat4::createTranslation(1, 2, 3, &m);
    m.m[4] = m.m[5] = m.m[6] = 0; // zero y column
    Vec3 scale, translation;
    // Leaving out the rotation with a null pointer also avoids dividing by the zero column length,
    // so scale and translation can still be reported.
    EXPECT_TRUE(m.decompose(&scale, nullptr, &translation));
    EXPECT_EQ(scale, Vec3(1, 0, 1));
    EXPECT_EQ(translation, Vec3(1, 2, 3));

    // Recognisable starting values show whether a failed call wrote anything.
    Quaternion rotation(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(m.decompose(nullptr, &rotation, nullptr));
    EXPECT_EQ(rotation, Quaternion(0.1f, 0.2f, 0.3f, 0.4f)) << "the rotation is left untouched";
    EXPECT_FALSE(m.getRotation(&rotation));
    m.getTranslation(&translation);
    EXPECT_EQ(translation, Vec3(1, 2, 3));
}

TEST(Mat4, decompose_takes_each_quaternion_branch)
{
    // Rotations by pi about x, y and z have trace -1 and pick the three
    // diagonal branches; a quarter turn picks the trace branch.
    const struct {
        Vec3 axis;
        float angle;
    } cases[] = {{Vec3(1, 0, 0), MATH_PI}, {Vec3(0, 1, 0), MATH_PI}, {Vec3(0, 0, 1), MATH_PI},
                 {Vec3(1, 1, 0), MATH_PI}, {Vec3(0, 1, 1), 3.0f}, {Vec3(1, 2, 3), 0.5f}};
    // A rotation's trace is 1 + 2 * cos(angle): the last case, 0.5 radians, gives about 2.76,
    // while 3 radians gives about -0.98. The axes (1, 1, 0) and (0, 1, 1) make two diagonal
    // elements equal or nearly so, where either branch may win and both must give the same
    // rotation.
    for (const auto& c : cases) {
        Mat4 m;
        Mat4::createRotation(c.axis, c.angle, &m);
        Quaternion q;
        ASSERT_TRUE(m.getRotation(&q));
        EXPECT_TRUE(quatsNear(q, glm::angleAxis(c.angle, glm::normalize(toGlm(c.axis))), 1e-5f, true))
            << c.axis.x << "," << c.axis.y << "," << c.axis.z;
    }
}

} // namespace
} // namespace korrin
