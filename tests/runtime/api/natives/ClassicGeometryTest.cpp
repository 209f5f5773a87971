/*
 * Checks how script values become the raster types: an object's members turn into a MATRIX, and
 * eight doubles turn into a ColorTransform. Each matrix test builds a player of a chosen version,
 * sets members by name and reads the fields of the result.
 */
#include "runtime/api/natives/ClassicGeometry.h"
#include "runtime/classic/Conversions.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::ClassicFixture;

ScriptAtom number(test::ClassicTestPlayer& player, double value)
{
    ScriptAtom atom;
    atom.setNumber(player, value);
    return atom;
}

TEST(ClassicGeometry, MatricesTakeThePlayersFormAndTwipTranslations)
{
    // Versions 6 and 8 lie on either side of the switch from fixed-point to float matrices.
    for (int32_t version : { 6, 8 }) {
        ClassicFixture f(version);
        ScriptObject* object = f.player.object();
        SetMemberByName(object, "a", number(f.player, 1.5), 0);
        SetMemberByName(object, "b", f.player.integer(0), 0);
        // A string member has to pass through number conversion to end as -0.25.
        SetMemberByName(object, "c", stringAtom(f.player, "-0.25"), 0);
        SetMemberByName(object, "d", f.player.integer(1), 0);
        SetMemberByName(object, "tx", number(f.player, 1.5), 0);
        SetMemberByName(object, "ty", number(f.player, -1.5), 0);
        MATRIX m;
        ASSERT_TRUE(objectToMatrix(f.player, objectAtom(object), &m)) << version;
        EXPECT_EQ(m.isFloatForm(), version >= 8);
        // Translations are stored in twips, 20 to the pixel: 1.5 * 20 = 30.
        EXPECT_EQ(m.tx, 30);
        EXPECT_EQ(m.ty, -30);
        EXPECT_EQ(m.getA(), 1.5);
        EXPECT_EQ(m.getC(), -0.25);
        if (version < 8) {
            // Fixed form holds 16 fraction bits: 1.5 * 65536 = 98304.
            EXPECT_EQ(m._fixed.a, 98304);
            EXPECT_EQ(m._fixed.d, 65536);
        }
    }
}

TEST(ClassicGeometry, AMissingMatrixMemberStopsWithTheEarlierOnesSet)
{
    ClassicFixture f(6);
    ScriptObject* object = f.player.object();
    SetMemberByName(object, "a", f.player.integer(2), 0);
    SetMemberByName(object, "b", f.player.integer(3), 0);
    SetMemberByName(object, "d", f.player.integer(4), 0);
    MATRIX m;
    m.setFixedIdentity();
    // A leftover value, so that the 0 expected later proves tx was overwritten.
    m.tx = 7;
    EXPECT_FALSE(objectToMatrix(f.player, objectAtom(object), &m));
    EXPECT_EQ(m._fixed.a, 2 << 16);
    EXPECT_EQ(m._fixed.b, 3 << 16);
    EXPECT_EQ(m._fixed.d, 65536) << "d comes after the missing c";
    EXPECT_EQ(m.tx, 0) << "the identity was set first";
    EXPECT_FALSE(objectToMatrix(f.player, f.player.integer(1), &m));
}

TEST(ClassicGeometry, ColorTransformsScaleMultipliersAndTruncateToSixteenBits)
{
    // red, green, blue and alpha (multiplier, offset) pairs
    const double identity[8] = { 1, 0, 1, 0, 1, 0, 1, 0 };
    ColorTransform cx;
    makeColorTransform(&cx, identity);
    EXPECT_TRUE(cx.isIdentity());

    // Multipliers are scaled by 256 and cut: 0.999 * 256 = 255.74 gives 255. Offsets are cut
    // toward zero, so -10.9 gives -10, and 70000 wraps to 70000 - 65536 = 4464.
    const double values[8] = { 0.5, -10.9, 2, 0, 1, 255, 0.999, 70000 };
    makeColorTransform(&cx, values);
    EXPECT_EQ(cx.redMultiplier, 128);
    EXPECT_EQ(cx.redOffset, -10);
    EXPECT_EQ(cx.greenMultiplier, 512);
    EXPECT_EQ(cx.blueOffset, 255);
    EXPECT_EQ(cx.alphaMultiplier, 255);
    EXPECT_EQ(cx.alphaOffset, static_cast<int16_t>(70000));
    EXPECT_EQ(cx.flags, ColorTransform::kHasMultipliers | ColorTransform::kHasOffsets);
}

} // namespace
} // namespace tapestry
