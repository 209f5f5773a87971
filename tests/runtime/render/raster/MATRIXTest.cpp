#include "runtime/render/raster/MATRIX.h"
#include "tests/support/TestRasterHost.h"

#include <bit>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

MATRIX fixedMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx = 0, int32_t ty = 0)
{
    MATRIX m;
    m._fixed = { a, b, c, d };
    m.tx = tx;
    m.ty = ty;
    m.isFloat = 0;
    return m;
}

MATRIX floatMatrix(float a, float b, float c, float d, int32_t tx = 0, int32_t ty = 0)
{
    MATRIX m;
    m._fp = { a, b, c, d };
    m.tx = tx;
    m.ty = ty;
    m.isFloat = 1;
    return m;
}

SPOINT map(const MATRIX& m, int32_t x, int32_t y)
{
    SPOINT out;
    m.transformPoint({ x, y }, out);
    return out;
}

// A host whose content uses the version-8 rules.
class Version8Player {
public:
    const RasterHost* get() const { return &m_host; }

private:
    testing::TestRasterHost m_host { 8 };
};

TEST(MATRIX, PointsRoundByTheRulesOfTheirForm)
{
    struct Case {
        const char* name;
        MATRIX m;
        SPOINT in, expected;
    };
    const Case cases[] = {
        { "fixed half of 1", fixedMatrix(0x8000, 0, 0, 0x10000), { 1, 0 }, { 1, 0 } },
        { "fixed half of -1", fixedMatrix(0x8000, 0, 0, 0x10000), { -1, 0 }, { 0, 0 } },
        { "float half of 5", floatMatrix(0.5f, 0, 0, 1), { 5, 0 }, { 2, 0 } },
        { "float half of 7", floatMatrix(0.5f, 0, 0, 1), { 7, 0 }, { 4, 0 } },
        { "float half of -5", floatMatrix(0.5f, 0, 0, 1), { -5, 0 }, { -2, 0 } },
        { "fixed rotation", fixedMatrix(0, 0x10000, -0x10000, 0, 100, 200), { 3, 4 }, { 96, 203 } },
        { "float rotation", floatMatrix(0, 1, -1, 0, 100, 200), { 3, 4 }, { 96, 203 } },
        { "negative scale", fixedMatrix(-0x20000, 0, 0, -0x8000), { 5, 5 }, { -10, -2 } },
        { "translation wraps", fixedMatrix(0x10000, 0, 0, 0x10000, INT32_MAX, 0), { 1, 0 }, { INT32_MIN, 0 } },
        { "float product saturates", floatMatrix(1e10f, 0, 0, 1), { 1, 0 }, { INT32_MAX, 0 } },
    };
    for (const Case& c : cases) {
        SPOINT out = map(c.m, c.in.x, c.in.y);
        EXPECT_EQ(out.x, c.expected.x) << c.name;
        EXPECT_EQ(out.y, c.expected.y) << c.name;
    }
}

TEST(MATRIX, DeltaMapsWithoutTranslationAndFloatMapsWithoutRounding)
{
    MATRIX m = fixedMatrix(0x8000, 0, 0x10000, 0x10000, 50, 60);
    SPOINT delta;
    m.transformPointDelta({ 3, 4 }, delta);
    EXPECT_EQ(delta.x, 6); // 1.5 rounds up, plus 4
    EXPECT_EQ(delta.y, 4);
    FloatPoint point;
    m.transformPointFloat({ 3.0f, 4.0f }, point);
    EXPECT_FLOAT_EQ(point.x, 55.5f);
    EXPECT_FLOAT_EQ(point.y, 64.0f);

    SPOINT p1, p2, p3;
    const int32_t corners[4] = { 1, 2, 3, 4 };
    fixedMatrix(0x10000, 0, 0, 0x10000, 10, 20).transformTriangle(corners, p1, p2, p3);
    EXPECT_EQ(p1.x, 11);
    EXPECT_EQ(p1.y, 22);
    EXPECT_EQ(p2.x, 13);
    EXPECT_EQ(p2.y, 22);
    EXPECT_EQ(p3.x, 11);
    EXPECT_EQ(p3.y, 24);
}

TEST(MATRIX, RectanglesMapToTheBoundsOfTheirCorners)
{
    struct Case {
        const char* name;
        MATRIX m;
        SRECT in, expected;
    };
    const SRECT empty = SRECT::empty();
    const Case cases[] = {
        { "fixed empty", fixedMatrix(0x10000, 0, 0, 0x10000, 5, 5), empty, empty },
        { "float empty", floatMatrix(2, 0, 0, 2, 5, 5), empty, empty },
        { "rotating empty", fixedMatrix(0, 0x10000, -0x10000, 0, 5, 5), empty, empty },
        { "negative scales", fixedMatrix(-0x10000, 0, 0, -0x20000, 5, 0), { 10, 20, 30, 40 }, { -15, -5, -80, -60 } },
        { "float negative scale", floatMatrix(-0.5f, 0, 0, 1), { 5, 7, 0, 1 }, { -4, -2, 0, 1 } },
        { "rotation", fixedMatrix(0, 0x10000, -0x10000, 0), { 0, 10, 0, 20 }, { -20, 0, 0, 10 } },
        { "float rotation", floatMatrix(0, 1, -1, 0), { 0, 10, 0, 20 }, { -20, 0, 0, 10 } },
    };
    for (const Case& c : cases) {
        SRECT out;
        c.m.transformRect(c.in, out);
        EXPECT_EQ(out.xmin, c.expected.xmin) << c.name;
        EXPECT_EQ(out.xmax, c.expected.xmax) << c.name;
        EXPECT_EQ(out.ymin, c.expected.ymin) << c.name;
        EXPECT_EQ(out.ymax, c.expected.ymax) << c.name;
    }
}

TEST(MATRIX, LengthsDivideByTheSquareRootOfTwoAndStayPositive)
{
    EXPECT_EQ(fixedMatrix(0x10000, 0, 0, 0x10000).transformLength(100), 100);
    EXPECT_EQ(fixedMatrix(0x20000, 0, 0, 0x20000).transformLength(100), 199); // 282 * 46341 rounds down
    EXPECT_EQ(fixedMatrix(1, 0, 0, 1).transformLength(1), 1);
    EXPECT_EQ(floatMatrix(1e-6f, 0, 0, 1e-6f).transformLength(1), 1);
    EXPECT_EQ(fixedMatrix(0x10000, 0, 0, 0x10000).transformLength(0), 0);
}

TEST(MATRIX, FixedConcatenationRoundsEachEntryOnceAndSaturatesTranslations)
{
    // Each of the two products is exactly one half: rounded separately they would give 2.
    MATRIX first = fixedMatrix(0x8000, 0x8000, 0, 0x10000);
    MATRIX second = fixedMatrix(1, 0, 1, 0x10000);
    MATRIX out;
    MATRIX::concat(first, second, out);
    EXPECT_EQ(out._fixed.a, 1);
    EXPECT_EQ(out.isFloat, 0u);

    struct Case {
        int32_t firstTx, scale, secondTx, expected;
    };
    for (const Case& c : {
             Case { INT32_MAX, 0x20000, 0, INT32_MAX },
             Case { INT32_MIN, 0x20000, 0, INT32_MIN },
             Case { 1000, 0x10000, INT32_MAX, INT32_MAX },
             Case { -1000, 0x10000, INT32_MIN, INT32_MIN },
             Case { 10, 0x18000, 5, 20 },
         }) {
        MATRIX moved = fixedMatrix(0x10000, 0, 0, 0x10000, c.firstTx, 0);
        MATRIX scale = fixedMatrix(c.scale, 0, 0, 0x10000, c.secondTx, 0);
        MATRIX::concat(moved, scale, out);
        EXPECT_EQ(out.tx, c.expected) << c.firstTx << " scaled by " << c.scale << " plus " << c.secondTx;
    }

    // Entries at the limits: 2^62 + 2^62 wraps in 64 bits and keeps its 32 low bits after the shift.
    MATRIX big = fixedMatrix(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN);
    MATRIX big2 = big;
    MATRIX::concat(big, big2, out);
    EXPECT_EQ(out._fixed.a, 0);
}

// The vector form answers the form of its product; two fixed identities stay the fixed identity, and
// a product of two halves is rounded once after the sum.
TEST(MATRIX, ConcatSimdAnswersTheFormOfTheProduct)
{
    MATRIX first = fixedMatrix(0x10000, 0, 0, 0x10000);
    MATRIX second = first;
    MATRIX out;
    EXPECT_EQ(MATRIX::concatSimd(first, second, out), 0);
    EXPECT_TRUE(out.isIdentity());
    EXPECT_EQ(out._fixed.a, 0x10000);
    EXPECT_EQ(out._fixed.b, 0);
    EXPECT_EQ(out.isFloat, 0u);

    MATRIX halves = fixedMatrix(1, 1, 0, 0);
    MATRIX spread = fixedMatrix(32768, 0, 32768, 0);
    MATRIX::concatSimd(halves, spread, out);
    EXPECT_EQ(out._fixed.a, 1);

    MATRIX fixed = fixedMatrix(0x10000, 0, 0, 0x10000);
    MATRIX fp = floatMatrix(1, 0, 0, 1);
    EXPECT_EQ(MATRIX::concatSimd(fp, fixed, out), 1);
    EXPECT_EQ(fixed.isFloat, 1u);
    EXPECT_EQ(fp.isFloat, 1u);
}

TEST(MATRIX, ConcatenationConvertsAFixedInputToFloatInPlace)
{
    MATRIX fixed = fixedMatrix(0x20000, 0, 0, 0x20000, 10, 20);
    MATRIX fp = floatMatrix(0.5f, 0, 0, 0.25f, 1, 2);
    MATRIX out;
    MATRIX::concat(fixed, fp, out);
    EXPECT_EQ(fixed.isFloat, 1u);
    EXPECT_EQ(fixed._fp.a, 2.0f);
    EXPECT_EQ(out.isFloat, 1u);
    EXPECT_EQ(out._fp.a, 1.0f);
    EXPECT_EQ(out._fp.d, 0.5f);
    EXPECT_EQ(out.tx, 6);
    EXPECT_EQ(out.ty, 7);

    // out may alias an input.
    MATRIX rotate = floatMatrix(0, 1, -1, 0, 5, 0);
    MATRIX::concat(rotate, rotate, rotate);
    EXPECT_EQ(rotate._fp.a, -1.0f);
    EXPECT_EQ(rotate._fp.b, 0.0f);
    EXPECT_EQ(rotate.tx, 5);
    EXPECT_EQ(rotate.ty, 5);
}

TEST(MATRIX, ConcatToFloatSnapsTranslationsHalfUpOrToEven)
{
    const MATRIX half = floatMatrix(0.5f, 0, 0, 0.5f);
    struct Case {
        int32_t tx;
        bool snap;
        int32_t expected;
    };
    for (const Case& c : { Case { 1, true, 1 }, Case { 1, false, 0 }, Case { 5, true, 3 }, Case { 5, false, 2 },
             Case { -1, true, 0 }, Case { 3, false, 2 } }) {
        MATRIX first = fixedMatrix(0x10000, 0, 0, 0x10000, c.tx, 0);
        MATRIX out;
        MATRIX::concatToFloat(first, half, out, c.snap);
        EXPECT_EQ(out.tx, c.expected) << c.tx << (c.snap ? " snapped" : "");
        EXPECT_EQ(first.isFloat, 0u);
        EXPECT_EQ(out.isFloat, 1u);
    }
}

TEST(MATRIX, InversionFollowsTheFormsRules)
{
    MATRIX out;
    ASSERT_EQ(MATRIX::invert(fixedMatrix(0, 0x10000, -0x10000, 0, 100, 200), out, nullptr), 1);
    EXPECT_EQ(out._fixed.a, 0);
    EXPECT_EQ(out._fixed.b, -0x10000);
    EXPECT_EQ(out._fixed.c, 0x10000);
    EXPECT_EQ(out._fixed.d, 0);
    EXPECT_EQ(out.tx, -200);
    EXPECT_EQ(out.ty, 100);

    ASSERT_EQ(MATRIX::invert(fixedMatrix(0x20000, 0, 0, 0x20000, 10, -20), out, nullptr), 1);
    EXPECT_EQ(out._fixed.a, 0x8000);
    EXPECT_EQ(out._fixed.d, 0x8000);
    EXPECT_EQ(out.tx, -5);
    EXPECT_EQ(out.ty, 10);

    ASSERT_EQ(MATRIX::invert(floatMatrix(2, 0, 0, 4, 10, 20), out, nullptr), 1);
    EXPECT_EQ(out._fp.a, 0.5f);
    EXPECT_EQ(out._fp.d, 0.25f);
    EXPECT_EQ(out.tx, -5);
    EXPECT_EQ(out.ty, -5);
    EXPECT_EQ(out.isFloat, 1u);

    // A scaled rotation and its inverse compose to the identity.
    MATRIX m;
    m.setRotationFixed(30 << 16);
    MATRIX scale = fixedMatrix(0x30000, 0, 0, 0x18000, 1000, -700);
    MATRIX::concat(m, scale, m);
    ASSERT_EQ(MATRIX::invert(m, out, nullptr), 1);
    MATRIX product;
    MATRIX::concat(m, out, product);
    EXPECT_TRUE(MATRIX::nearlyEqualFixed(product, fixedMatrix(0x10000, 0, 0, 0x10000), 8));

    // Entries below a quarter take the determinant unscaled; the inverse is still the inverse.
    for (int32_t scale : { 0x4000, 0x1999, 0x400 }) {
        MATRIX small;
        small.setRotationFixed(30 << 16);
        MATRIX shrink = fixedMatrix(scale, 0, 0, scale);
        MATRIX::concat(small, shrink, small);
        ASSERT_EQ(MATRIX::invert(small, out, nullptr), 1) << scale;
        MATRIX::concat(small, out, product);
        EXPECT_TRUE(MATRIX::nearlyEqualFixed(product, fixedMatrix(0x10000, 0, 0, 0x10000), 0x10000 / scale * 4))
            << scale << ": " << product._fixed.a << " " << product._fixed.b;
    }
}

TEST(MATRIX, SingularMatricesFailWithTheIdentityOfThePlayersForm)
{
    Version8Player player;
    struct Case {
        const char* name;
        MATRIX m;
        bool version8;
        uint32_t identityForm;
    };
    const Case cases[] = {
        { "fixed zero scale", fixedMatrix(0, 0, 0, 0x10000, 5, 5), false, 0 },
        { "fixed zero scale, version 8", fixedMatrix(0, 0, 0, 0x10000, 5, 5), true, 1 },
        { "fixed zero determinant", fixedMatrix(0x10000, 0x10000, 0x10000, 0x10000), false, 0 },
        { "float zero determinant", floatMatrix(1, 2, 2, 4), false, 0 },
        { "float denormal scale", floatMatrix(1e-40f, 0, 0, 1), true, 1 },
    };
    for (const Case& c : cases) {
        MATRIX out = floatMatrix(9, 9, 9, 9, 9, 9);
        EXPECT_EQ(MATRIX::invert(c.m, out, c.version8 ? player.get() : nullptr), 0) << c.name;
        EXPECT_EQ(out.isFloat, c.identityForm) << c.name;
        EXPECT_TRUE(out.isIdentity()) << c.name;
    }
}

TEST(MATRIX, RectToRectAnchorsAtTheTopLeftAndTheBottom)
{
    Version8Player player;
    const SRECT from = { 0, 100, 0, 50 };
    const SRECT to = { 10, 210, 20, 120 };
    for (const RasterHost* p : { static_cast<const RasterHost*>(nullptr), player.get() }) {
        MATRIX out;
        MATRIX::rectToRect(from, to, out, p);
        EXPECT_EQ(out.isFloat, p ? 1u : 0u);
        SPOINT topLeft = map(out, 0, 0);
        SPOINT bottomRight = map(out, 100, 50);
        EXPECT_EQ(topLeft.x, 10);
        EXPECT_EQ(topLeft.y, 20);
        EXPECT_EQ(bottomRight.x, 210);
        EXPECT_EQ(bottomRight.y, 120);
    }
    MATRIX out;
    MATRIX::rectToRect({ 5, 6, 0, 0 }, { 0, 0, 0, 40 }, out, nullptr);
    EXPECT_EQ(out._fixed.a, 0); // an empty target width
    EXPECT_EQ(out._fixed.d, 40 << 16); // a height below 2 counts as 1
}

TEST(MATRIX, TrianglesMapOntoTriangles)
{
    const SPOINT src[3] = { { 0, 0 }, { 10, 0 }, { 0, 10 } };
    const SPOINT dst[3] = { { 5, 5 }, { 25, 5 }, { 5, 35 } };
    MATRIX out;
    MATRIX::fromTriangles(src, dst, out);
    EXPECT_EQ(out.isFloat, 1u);
    EXPECT_FLOAT_EQ(out._fp.a, 2.0f);
    EXPECT_FLOAT_EQ(out._fp.d, 3.0f);
    EXPECT_EQ(out.tx, 5);
    EXPECT_EQ(out.ty, 5);
    const SPOINT skewed[3] = { { 1, 2 }, { 11, 7 }, { -3, 12 } };
    MATRIX::fromTriangles(src, skewed, out);
    for (int i = 0; i < 3; ++i) {
        SPOINT p = map(out, src[i].x, src[i].y);
        EXPECT_EQ(p.x, skewed[i].x);
        EXPECT_EQ(p.y, skewed[i].y);
    }
}

TEST(MATRIX, DecompositionFindsScaleRotationAndSkew)
{
    // 45 degrees: the fixed sine interpolates between quarter degrees coarsely, so an angle that
    // atan2 finds exactly rebuilds the matrix exactly.
    MATRIX rotate;
    rotate.setRotationFixed(45 << 16);
    MATRIX scale = fixedMatrix(0x20000, 0, 0, 0x30000);
    MATRIX m;
    MATRIX::concat(scale, rotate, m);
    int32_t scales[2];
    int32_t angle = 0;
    int32_t skewed = -1;
    MATRIX::decompose(m, scales, &angle, &skewed, 8);
    EXPECT_NEAR(scales[0], 0x20000, 4);
    EXPECT_NEAR(scales[1], 0x30000, 4);
    EXPECT_EQ(angle, 45 << 16);
    EXPECT_EQ(skewed, 0);

    MATRIX fixedShear = fixedMatrix(0x10000, 0, 0x8000, 0x10000);
    MATRIX::decompose(fixedShear, scales, nullptr, &skewed, 8);
    EXPECT_EQ(skewed, 1);
    MATRIX shear = floatMatrix(1, 0, 0.5f, 1);
    MATRIX::decompose(shear, scales, &angle, &skewed, 10);
    EXPECT_EQ(skewed, 1);
    EXPECT_EQ(shear.isFloat, 1u); // the input is only read
}

TEST(MATRIX, ComparisonsConvertTheSecondMatrixInPlace)
{
    MATRIX fp = floatMatrix(1.0f, 0, 0, 1.0f, 3, 4);
    MATRIX fixed = fixedMatrix(0x10008, 0, 0, 0x10000, 3, 4);
    EXPECT_TRUE(MATRIX::nearlyEqual(fp, fixed, 8));
    EXPECT_EQ(fixed.isFloat, 1u);
    MATRIX fixed2 = fixedMatrix(0x10000, 0, 0, 0x10000, 3, 4);
    MATRIX fp2 = floatMatrix(1.001f, 0, 0, 1.0f, 3, 4);
    EXPECT_FALSE(MATRIX::nearlyEqual(fixed2, fp2, 16));
    EXPECT_EQ(fp2.isFloat, 0u);

    Version8Player player;
    MATRIX m1 = fixedMatrix(0x10000, 0, 0, 0x10000, 100, 0);
    MATRIX m2 = floatMatrix(1.5f, 0, 0, 1, 0, 0);
    EXPECT_TRUE(MATRIX::nearlyEqualLinear(m1, m2, 1, player.get())); // tol 1 as a plain number
    EXPECT_EQ(m1.isFloat, 1u);
    EXPECT_FALSE(MATRIX::nearlyEqualLinear(m1, m2, 1, nullptr)); // tol 1 in 16.16 units
    EXPECT_EQ(m2.isFloat, 0u);
}

TEST(MATRIX, PredicatesOfBothForms)
{
    struct Case {
        const char* name;
        MATRIX m;
        bool identity, positiveScale, identityLinear, skewed;
    };
    const Case cases[] = {
        { "fixed identity", fixedMatrix(0x10000, 0, 0, 0x10000), true, true, true, false },
        { "float identity", floatMatrix(1, 0, 0, 1), true, true, true, false },
        { "translated", fixedMatrix(0x10000, 0, 0, 0x10000, 1, 0), false, true, true, false },
        { "nearly", fixedMatrix(0x10010, 16, -16, 0xfff0), false, true, true, true },
        { "mirror", fixedMatrix(-0x10000, 0, 0, 0x10000), false, false, false, false },
        { "fixed quarter turn", fixedMatrix(0, 0x10000, -0x10000, 0), false, false, false, false },
        { "float quarter turn", floatMatrix(0, 1, -1, 0), false, false, false, false },
        { "float shear", floatMatrix(1, 0, 0.5f, 1), false, false, false, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.m.isIdentity(), c.identity) << c.name;
        EXPECT_EQ(c.m.isNearlyPositiveScale(), c.positiveScale) << c.name;
        EXPECT_EQ(c.m.isNearlyIdentityLinear(), c.identityLinear) << c.name;
        EXPECT_EQ(c.m.isSkewed(), c.skewed) << c.name;
    }
}

TEST(MATRIX, AccessAndConstructionKeepTheForm)
{
    Version8Player player;
    MATRIX m;
    EXPECT_FALSE(m.setIdentity(nullptr));
    EXPECT_TRUE(m.setIdentity(player.get()));
    m.setTranslation(7, 8, nullptr);
    EXPECT_EQ(m.isFloat, 0u);
    EXPECT_EQ(m.tx, 7);

    m.setA(0.5);
    EXPECT_EQ(m._fixed.a, 0x8000);
    m.setB(1.0 / 131072.0 * 3); // 1.5 units: rounds to even
    EXPECT_EQ(m._fixed.b, 2);
    EXPECT_DOUBLE_EQ(m.getA(), 0.5);
    m.setFromDoubles(-1.99999, 0, 0, 1, 3, 4);
    EXPECT_EQ(m._fixed.a, -131071); // truncated toward zero
    m.toFloat();
    EXPECT_EQ(m.isFloat, 1u);
    m.setC(0.1);
    EXPECT_EQ(m._fp.c, 0.1f);
    m.toFixed();
    EXPECT_EQ(m._fixed.c, 6554);

    m.setRotationFloat(90);
    EXPECT_EQ(std::bit_cast<uint32_t>(m._fp.c), std::bit_cast<uint32_t>(m._fp.b) ^ 0x80000000u);
    EXPECT_EQ(m._fp.b, 1.0f);
    m.setRotationFixed(90 << 16);
    EXPECT_EQ(m._fixed.b, 0x10000);
    EXPECT_EQ(m._fixed.c, -0x10000);
    m.setScaleFloat(2.0f, 3.0f);
    EXPECT_EQ(m.isFloat, 1u);
    EXPECT_EQ(m._fp.d, 3.0f);
}

} // namespace
} // namespace tapestry
