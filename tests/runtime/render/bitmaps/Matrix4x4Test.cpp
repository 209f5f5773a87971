/*
 * Checks the 4x4 matrix code against Eigen where a general answer is needed, and against values
 * worked out by hand elsewhere. Points are row vectors here, so translation sits in row 3 and a
 * transform appended later applies after the earlier ones. Many operations work in place on their
 * first argument, so tests copy a matrix before calling and compare with the copy to show that a
 * refused operation changed nothing. A default-constructed matrix is the identity, and most tests
 * start from it.
 */
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/raster/MATRIX.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tapestry {
namespace {

using RowMajor4f = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;

// Wraps the matrix's own memory without copying, so the view is valid only while m lives. The
// row-major type makes (r, c) here the same element as at(r, c).
Eigen::Map<const RowMajor4f> view(const Matrix4x4& m) { return Eigen::Map<const RowMajor4f>(m.m); }

// Well-conditioned matrices with every element set, projective terms included.
Matrix4x4 sample(int seed)
{
    Matrix4x4 m;
    // The sine keeps each entry within 3 of zero; adding 8 then puts the diagonal between 5 and
    // 11.
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(std::sin(seed * 7.0 + i * 1.3) * 3.0);
    for (int i = 0; i < 4; ++i)
        m.at(i, i) += 8.0f;
    return m;
}

void expectNear(const RowMajor4f& expected, const Matrix4x4& actual, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected(r, c), actual.at(r, c), tolerance) << "element (" << r << ", " << c << ")";
}

TEST(Matrix4x4, ProductsAndInversesAgreeWithEigen)
{
    for (int seed = 0; seed < 6; ++seed) {
        Matrix4x4 a = sample(seed);
        Matrix4x4 b = sample(seed + 11);
        Matrix4x4 product;
        multiplyMatrix4x4(product, a, b);
        expectNear(view(a) * view(b), product, 1e-4f);
        // The output may alias either input.
        Matrix4x4 aliased = a;
        // If the product were written straight into the output, later elements would read inputs
        // already overwritten. Both positions are tried, as each input is read in a different
        // pattern.
        multiplyMatrix4x4(aliased, aliased, b);
        EXPECT_EQ(product, aliased);
        aliased = b;
        multiplyMatrix4x4(aliased, a, aliased);
        EXPECT_EQ(product, aliased);

        Matrix4x4 inverse = a;
        // Inverts in place, so a stays intact for Eigen to invert.
        ASSERT_TRUE(Matrix4x4::invert(inverse));
        expectNear(view(a).inverse(), inverse, 1e-5f);
        // The tolerance is wider because the values are large: the product of the diagonal alone
        // lies between 625 and 14641.
        EXPECT_NEAR(view(a).determinant(), Matrix4x4::determinant(a), 1e-2f);
    }
}

TEST(Matrix4x4, Determinants)
{
    Matrix4x4 identity;
    EXPECT_EQ(1.0f, Matrix4x4::determinant(identity));
    EXPECT_EQ(-1.0f, Matrix4x4::legacyDeterminant(identity));
    // The affine form: m15 times the upper 3x3 determinant.
    Matrix4x4 affine;
    Matrix4x4::scaling(affine, 2, 3, 4, true);
    affine.m[15] = 0.5f;
    // An entry in the translation row must not count, as the fourth column above it is zero: 2 * 3
    // * 4 * 0.5 = 12.
    affine.at(3, 0) = 7;
    EXPECT_EQ(12.0f, Matrix4x4::determinant(affine));
    // The table's (2, 3) entry: with m(2, 3) and m(3, 2) set the legacy value is not -det.
    Matrix4x4 skewed;
    skewed.at(2, 3) = 2;
    skewed.at(3, 2) = 3;
    skewed.at(0, 1) = 0.5f;
    // The lower right block gives 1 - 2 * 3 = -5, and the 0.5 above the diagonal adds nothing. The
    // legacy value must therefore differ from 5.
    EXPECT_FLOAT_EQ(view(skewed).determinant(), Matrix4x4::determinant(skewed));
    EXPECT_NE(-Matrix4x4::determinant(skewed), Matrix4x4::legacyDeterminant(skewed));
}

TEST(Matrix4x4, InversionFailsOnSingularMatricesWithoutChange)
{
    Matrix4x4 zero;
    Matrix4x4::setScaledIdentity(zero, 0);
    Matrix4x4 before = zero;
    EXPECT_FALSE(Matrix4x4::invert(zero));
    EXPECT_EQ(before, zero);

    Matrix4x4 rankThree;
    // Clearing this element leaves the whole fourth column zero, so the matrix is singular even
    // though the 4 set next keeps its last row nonzero.
    rankThree.at(3, 3) = 0;
    rankThree.at(3, 0) = 4;
    before = rankThree;
    EXPECT_FALSE(Matrix4x4::invert(rankThree));
    EXPECT_EQ(before, rankThree);

    Matrix4x4 identity;
    ASSERT_TRUE(Matrix4x4::invert(identity));
    EXPECT_EQ(Matrix4x4::identity(), identity);
}

TEST(Matrix4x4, Rotations)
{
    Matrix4x4 rotation;
    Matrix4x4::axisRotation(rotation, 2, std::numbers::pi / 2, true);
    float point[3] = { 1, 0, 0 };
    float out[4];
    Matrix4x4::projectPoint(rotation, point, out);
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0), which fixes the direction of positive
    // angles. The cosine of a rounded pi / 2 is not exactly zero, hence the tolerance.
    EXPECT_NEAR(0, out[0], 1e-7);
    EXPECT_NEAR(1, out[1], 1e-7);
    EXPECT_EQ(0, out[2]);

    // Any other axis does nothing.
    Matrix4x4 untouched = sample(3);
    Matrix4x4 before = untouched;
    Matrix4x4::axisRotation(untouched, 3, 1.0, true);
    EXPECT_EQ(before, untouched);

    // The Rodrigues matrix about a unit axis equals the single-axis rotation.
    Matrix4x4 aboutZ;
    Matrix4x4::axisAngleRotation(aboutZ, 0.5, 0, 0, 1, true);
    Matrix4x4 single;
    Matrix4x4::axisRotation(single, 2, 0.5, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(single.m[i], aboutZ.m[i]);

    float euler[3];
    rotationToEuler(single, euler);
    // The angles come back in radians in x, y, z order, so the turn about z lands in the third
    // slot.
    EXPECT_EQ(0, euler[0]);
    EXPECT_EQ(0, euler[1]);
    EXPECT_FLOAT_EQ(0.5f, euler[2]);
}

TEST(Matrix4x4, QuaternionsAndInterpolation)
{
    Quaternion identity = Matrix4x4::toQuaternion(Matrix4x4::identity(), true);
    EXPECT_EQ(0, identity.x);
    EXPECT_EQ(0, identity.y);
    EXPECT_EQ(0, identity.z);
    EXPECT_EQ(1, identity.w);

    // A quaternion round-trips through its matrix.
    float k = static_cast<float>(1 / std::sqrt(2.0));
    Quaternion q { 0, k, 0, k };
    Matrix4x4 m;
    Matrix4x4::fromQuaternion(m, q, true);
    Quaternion back = Matrix4x4::toQuaternion(m, true);
    // A quaternion and its negation describe the same rotation, so comparing components also pins
    // which of the two signs comes back.
    EXPECT_NEAR(q.y, back.y, 1e-6);
    EXPECT_NEAR(q.w, back.w, 1e-6);

    // A dot product of 0.995 gives the plain blend.
    Quaternion a { 0, 0, 0, 1 };
    Quaternion b { 0.0998749f, 0, 0, 0.995f };
    Quaternion blend = slerpQuaternion(a, b, 0.5f);
    // The blend is not scaled back to unit length: w is 0.9975 and x about 0.05, a length of about
    // 0.9987.
    EXPECT_EQ(0.5f * 0.0998749f, blend.x);
    EXPECT_EQ(0.5f + 0.5f * 0.995f, blend.w);
    // A negative dot product negates the second quaternion first.
    Quaternion c { 0.8660254f, 0, 0, -0.5f };
    // The dot product is -0.5, so c becomes (-0.866, 0, 0, 0.5), and a ratio of 1 returns exactly
    // that end.
    Quaternion end = slerpQuaternion(a, c, 1.0f);
    EXPECT_NEAR(-0.8660254f, end.x, 1e-6);
    EXPECT_NEAR(0.5f, end.w, 1e-6);

    // No rotation has no axis; the result is all zeros instead of a division by a zero sine.
    AxisAngle none = quaternionToAxisAngle({ 0, 0, 0, 1 });
    EXPECT_EQ(0, none.angle);
    EXPECT_EQ(0, none.axis[0]);
    EXPECT_EQ(0, none.axis[1]);
    EXPECT_EQ(0, none.axis[2]);

    // Halfway between the identity and a quarter turn about z, translations averaged.
    Matrix4x4 from;
    Matrix4x4::translation(from, 10, 0, 0, true);
    Matrix4x4 to;
    Matrix4x4::axisRotation(to, 2, std::numbers::pi / 2, true);
    to.at(3, 1) = 20;
    // The result replaces the first matrix. Translations (10, 0, 0) and (0, 20, 0) average to (5,
    // 10, 0), and the loop below compares rows 0 to 2, which hold the rotation.
    Matrix4x4::interpolate(from, to, 0.5f);
    Matrix4x4 expected;
    Matrix4x4::axisRotation(expected, 2, std::numbers::pi / 4, true);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(expected.m[i], from.m[i], 1e-6) << i;
    EXPECT_EQ(5, from.at(3, 0));
    EXPECT_EQ(10, from.at(3, 1));
    EXPECT_EQ(1, from.m[15]);
}

TEST(Matrix4x4, Orthonormalisation)
{
    Matrix4x4 diagonal;
    Matrix4x4::scaling(diagonal, 2, 3, -4, true);
    Matrix4x4::Decomposition parts;
    ASSERT_TRUE(Matrix4x4::orthonormalize(diagonal, parts));
    EXPECT_EQ(2, parts.scale[0]);
    EXPECT_EQ(3, parts.scale[1]);
    // The reflection goes into the sign of the scale, which leaves the basis a plain identity.
    EXPECT_EQ(-4, parts.scale[2]);
    EXPECT_EQ(Matrix4x4::identity(), parts.basis);

    Matrix4x4 nearUnit;
    nearUnit.at(0, 0) = 1.0005f;
    nearUnit.at(3, 2) = 6;
    ASSERT_TRUE(Matrix4x4::orthonormalize(nearUnit, parts));
    // A row length this close to 1 is reported as exactly 1, so the comparison can be exact.
    EXPECT_EQ(1.0f, parts.scale[0]);
    EXPECT_EQ(6, parts.translation[2]);

    Matrix4x4 flat;
    // Row 1 is now all zero and has no direction to normalise.
    flat.at(1, 1) = 0;
    EXPECT_FALSE(Matrix4x4::orthonormalize(flat, parts));

    // Sheared and scaled: the shear parts rebuild the matrix around the rotation.
    Matrix4x4 sheared;
    sheared.at(1, 0) = 0.5f;
    sheared.at(2, 1) = 0.25f;
    Matrix4x4::scaleRows(sheared, 2, 3, 4, false);
    Matrix4x4::ShearDecomposition shear;
    ASSERT_TRUE(Matrix4x4::decomposeWithShear(sheared, shear));
    EXPECT_NE(Matrix4x4::identity(), shear.shear1);
}

TEST(Matrix4x4, ScalingChecks)
{
    Matrix4x4 m;
    // A zero factor is refused even for the identity, since it would flatten the matrix.
    EXPECT_FALSE(Matrix4x4::canScale(m, 0, 1, 1));
    Matrix4x4 flat;
    flat.at(2, 2) = 0;
    // Factors above 1 in size pass without decomposing, even a flat matrix.
    EXPECT_TRUE(Matrix4x4::canScale(flat, 2, -2, 2));
    // A factor below 1 in size makes the matrix itself count, and a flat one cannot be decomposed.
    EXPECT_FALSE(Matrix4x4::canScale(flat, 0.5f, 1, 1));
    Matrix4x4 before = flat;
    // With its last argument true, scaleRows refuses the factors canScale refused and writes
    // nothing.
    EXPECT_FALSE(Matrix4x4::scaleRows(flat, 0.5f, 1, 1, true));
    EXPECT_EQ(before, flat);
}

TEST(Matrix4x4, PointAt)
{
    Matrix4x4 m;
    Matrix4x4::translation(m, 1, 2, 3, true);
    Matrix4x4 before = m;
    const float here[3] = { 1, 2, 3 };
    const float up[3] = { 0, 1, 0 };
    // The target is the matrix's own position, so there is no direction to face.
    EXPECT_FALSE(Matrix4x4::pointAt(m, here, up));
    EXPECT_EQ(before, m);
    const float above[3] = { 1, 5, 3 };
    // The direction (0, 3, 0) is parallel to up, so their cross product is zero and gives no
    // sideways axis.
    EXPECT_FALSE(Matrix4x4::pointAt(m, above, up));
    EXPECT_EQ(before, m);

    // Facing +x from the position: the z axis (row 2) becomes (1, 0, 0), the position stays.
    const float ahead[3] = { 10, 2, 3 };
    ASSERT_TRUE(Matrix4x4::pointAt(m, ahead, up));
    EXPECT_NEAR(1, m.at(2, 0), 1e-6);
    EXPECT_NEAR(0, m.at(2, 1), 1e-6);
    EXPECT_EQ(1, m.at(3, 0));
    EXPECT_EQ(3, m.at(3, 2));
}

TEST(Matrix4x4, VectorsAndBuilders)
{
    float zero[4] = { 0, 0, 0, 5 };
    normalizeVector3(zero);
    // A zero length leaves the vector alone, its fourth component included.
    EXPECT_EQ(5, zero[3]);
    EXPECT_EQ(0, zero[0]);
    float v[4] = { 3, 0, 4, 10 };
    normalizeVector3(v);
    EXPECT_FLOAT_EQ(0.6f, v[0]);
    EXPECT_FLOAT_EQ(0.8f, v[2]);
    // The length comes from the first three components, here 5, but the fourth is divided by it
    // too: 10 / 5 = 2.
    EXPECT_FLOAT_EQ(2.0f, v[3]);

    MATRIX fixed {};
    // The linear part is 16.16 fixed point, so 98304 / 65536 = 1.5, while tx and ty carry over as
    // they are.
    fixed._fixed = { 98304, 0, 0, 65536 };
    fixed.tx = 200;
    fixed.ty = -40;
    fixed.isFloat = 0;
    Matrix4x4 m;
    Matrix4x4::fromMATRIX(m, fixed);
    EXPECT_EQ(1.5f, m.at(0, 0));
    EXPECT_EQ(200, m.at(3, 0));
    EXPECT_EQ(-40, m.at(3, 1));
    EXPECT_EQ(1, m.at(2, 2));
    fixed.isFloat = 5;
    Matrix4x4 untouched = sample(1);
    Matrix4x4 before = untouched;
    Matrix4x4::fromMATRIX(untouched, fixed);
    EXPECT_EQ(before, untouched);

    // Appending: the new transform applies after the current one.
    Matrix4x4 chain;
    Matrix4x4::scaling(chain, 2, 2, 2, true);
    Matrix4x4::translation(chain, 5, 0, 0, false);
    double in[3] = { 1, 1, 1 };
    double out[3];
    Matrix4x4::transformPoints(chain, in, out, 1);
    // Scaled first, then moved: 1 * 2 + 5 = 7. The other order would give 12.
    EXPECT_EQ(7, out[0]);
    EXPECT_EQ(2, out[1]);

    Matrix4x4 projection;
    float focal = Matrix4x4::perspective(projection, 250, 250, std::numbers::pi / 2, true);
    // The tangent of half the angle is 1, so the focal length equals the 250 passed in.
    EXPECT_FLOAT_EQ(250, focal);
    // This 1 together with the 0 in m15 carries z into w', which the perspective divide relies on.
    EXPECT_EQ(1, projection.at(2, 3));
    EXPECT_EQ(0, projection.m[15]);
}

TEST(Matrix4x4, StridedPointsAndIntegerProjection)
{
    // Triples read 20 bytes apart (two floats of padding), written as packed four-component rows.
    Matrix4x4 m = sample(3);
    const float in[10] = { 1, 2, 3, -7, -7, -4, 0.5f, 8, -7, -7 };
    float out[8];
    Matrix4x4::transformStridedPoints(m, in, 5 * sizeof(float), 2, out);
    for (int i = 0; i < 2; ++i) {
        const float row[4] = { in[5 * i], in[5 * i + 1], in[5 * i + 2], 1 };
        float expected[4];
        // This call takes its output before its input, the reverse of transformStridedPoints. A
        // strided point has no fourth component, so the row supplies the 1 it stands for.
        Matrix4x4::transformVectors4(m, expected, row, 1);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(expected[c], out[4 * i + c]) << "point " << i << ", component " << c;
    }

    struct Case {
        const char* name;
        Matrix4x4 matrix;
        int32_t a, b;
        int32_t x, y;
    };
    Matrix4x4 halves;
    Matrix4x4::scaling(halves, 0.5f, 0.5f, 1, true);
    Matrix4x4 flat = halves;
    flat.m[15] = 0;
    Matrix4x4 divided;
    divided.m[15] = 2;
    Matrix4x4 huge;
    Matrix4x4::scaling(huge, 1e30f, -1e30f, 1, true);
    // Halving 5 and 3 gives 2.5 and 1.5, which both round to 2; -5 gives -2.5 and rounds to -2.
    // Dividing 7 and -9 by w' = 2 gives 3.5 and -4.5, so 4 and -4. Results beyond the int32 range
    // stop at its ends.
    const Case cases[] = {
        { "ties to even", halves, 5, 3, 2, 2 },
        { "ties to even, negative", halves, -5, 7, -2, 4 },
        { "w' = 0: undivided", flat, 5, -1, 2, 0 },
        { "divided by w'", divided, 7, -9, 4, -4 },
        { "saturated", huge, 3, 3, INT32_MAX, INT32_MIN },
    };
    for (const Case& c : cases) {
        int32_t point[2];
        Matrix4x4::projectPoint2DToInt(c.matrix, c.a, c.b, nullptr, point);
        EXPECT_EQ(c.x, point[0]) << c.name;
        EXPECT_EQ(c.y, point[1]) << c.name;
    }

    // The extra matrix applies after m; the 3-D form divides z as well.
    Matrix4x4 shift;
    Matrix4x4::translation(shift, 10, 20, 30, true);
    int32_t point[3];
    Matrix4x4::projectPoint2DToInt(halves, 5, 3, &shift, point);
    // 2.5 + 10 = 12.5 rounds to the even 12, and 1.5 + 20 = 21.5 to the even 22.
    EXPECT_EQ(12, point[0]);
    EXPECT_EQ(22, point[1]);
    const float deep[3] = { 4, 6, 9 };
    Matrix4x4::projectPoint3DToInt(divided, deep, &shift, point);
    // Halved by w' = 2, then shifted: 2 + 10, 3 + 20 and 4.5 + 30, the last a tie that goes to 34.
    EXPECT_EQ(12, point[0]);
    EXPECT_EQ(23, point[1]);
    EXPECT_EQ(34, point[2]);
}

TEST(Matrix4x4, EulerDecomposition)
{
    Matrix4x4 m;
    Matrix4x4::axisRotation(m, 2, 0.5, true);
    // Scaling the rows of the rotation keeps their directions, so the row lengths are the scales.
    // The translation is appended last and is therefore not scaled.
    Matrix4x4::scaleRows(m, 2, 3, 4, false);
    Matrix4x4::translation(m, 7, 8, 9, false);
    Matrix4x4::EulerDecomposition parts;
    ASSERT_TRUE(Matrix4x4::decomposeEuler(m, parts));
    EXPECT_EQ(0, parts.euler[0]);
    EXPECT_EQ(0, parts.euler[1]);
    EXPECT_FLOAT_EQ(0.5f, parts.euler[2]);
    EXPECT_FLOAT_EQ(2, parts.scale[0]);
    EXPECT_FLOAT_EQ(3, parts.scale[1]);
    EXPECT_FLOAT_EQ(4, parts.scale[2]);
    EXPECT_EQ(7, parts.translation[0]);
    EXPECT_EQ(9, parts.translation[2]);

    Matrix4x4 flat;
    flat.at(0, 0) = 0;
    Matrix4x4::EulerDecomposition untouched;
    EXPECT_FALSE(Matrix4x4::decomposeEuler(flat, untouched));
    // A failed decomposition leaves the output at its default scale of 1.
    EXPECT_EQ(1, untouched.scale[0]);
}

} // namespace
} // namespace tapestry
