/*
 * Checks the values that paints and stroke styles derive from their inputs: transparency flags,
 * gradient stops and hashes, matrices, widths and miter limits. Setters recompute the derived
 * fields at once, so the tests call a setter and then read the public fields. Fixed-point matrix
 * entries and blend ratios count 65536 as one, while the paints store float matrices. The morph
 * variants hold a start and an end state and fill in the ordinary fields when setRatio is called.
 */
#include "runtime/render/gpu/Paint.h"

#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/render/raster/MATRIX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace tapestry {
namespace {

TEST(ShapePaints, TransparencyFollowsTheAlphaOfEveryColour)
{
    ColorPaint color;
    EXPECT_EQ(color.color, 0xff000000u);
    EXPECT_EQ(color.hasTransparency, 0);
    // An alpha one step below opaque already counts; the next call shows that the flag is
    // recomputed and not just raised.
    color.setColor(0xfeffffffu);
    EXPECT_EQ(color.hasTransparency, 1);
    color.setColor(0xff000000u);
    EXPECT_EQ(color.hasTransparency, 0);

    GradientPaint gradient(GradientPaint::kLinear);
    uint32_t colors[17];
    uint8_t ratios[17];
    for (int i = 0; i < 17; ++i) {
        colors[i] = 0xff000000u | uint32_t(i);
        ratios[i] = uint8_t(i * 15);
    }
    colors[16] = 0x00ffffffu; // beyond the sixteenth stop: cut, so not transparent
    gradient.setStops(17, colors, ratios);
    EXPECT_EQ(gradient.stopCount, 16);
    EXPECT_EQ(gradient.hasTransparency, 0);
    EXPECT_EQ(gradient.colors[15], 0xff00000fu);
    // Changes the last of the four stops, so a scan that ended one stop early would miss it.
    colors[3] = 0x80ffffffu;
    gradient.setStops(4, colors, ratios);
    EXPECT_EQ(gradient.hasTransparency, 1);
}

TEST(ShapePaints, GradientSettersClampAndRehash)
{
    GradientPaint gradient(GradientPaint::kFocal);
    gradient.setFocalRatio(1.0f);
    // The limit is 250 / 256, short of 1 on either side.
    EXPECT_FLOAT_EQ(gradient.focalRatio, 0.9765625f);
    gradient.setFocalRatio(-3.0f);
    EXPECT_FLOAT_EQ(gradient.focalRatio, -0.9765625f);

    const uint32_t colors[2] = { 0xffff0000u, 0xff0000ffu };
    const uint8_t ratios[2] = { 0, 255 };
    gradient.setStops(2, colors, ratios);
    // count 2, type 2 << 4; colour 0 as is, colour 1 rotated right by one bit.
    uint32_t h = 2u ^ (2u << 4) ^ 0xffff0000u ^ ((0xff0000ffu >> 1) | (0xff0000ffu << 31));
    // The order matters: folding the high half down first lets the second fold bring all four
    // original bytes into the lowest one.
    h ^= h >> 16;
    h ^= (h >> 8) & 0xff;
    EXPECT_EQ(gradient.rampHash, h);
    uint32_t before = gradient.rampHash;
    gradient.setSpread(2);
    EXPECT_EQ(gradient.rampHash, before) << "the spread does not enter the ramp";
    gradient.setInterpolation(1);
    EXPECT_NE(gradient.rampHash, before);
}

TEST(ShapePaints, GradientMatrixMapsTheSquareOntoTheSampledRange)
{
    FixedMatrix identity;
    GradientPaint linear(GradientPaint::kLinear);
    linear.setMatrix(identity);
    // A linear gradient maps 0..1 onto -16384..16384, hence the scale of 32768 and the shift by
    // -16384. The radial one below maps -1..1 onto the same range and needs no shift, so the
    // translation comes through as given.
    EXPECT_FLOAT_EQ(linear.matrix[0], 32768);
    EXPECT_FLOAT_EQ(linear.matrix[3], 32768);
    EXPECT_FLOAT_EQ(linear.matrix[4], -16384);
    EXPECT_FLOAT_EQ(linear.matrix[5], -16384);

    GradientPaint radial(GradientPaint::kRadial);
    FixedMatrix moved;
    moved.tx = 300;
    moved.ty = -40;
    radial.setMatrix(moved);
    EXPECT_FLOAT_EQ(radial.matrix[0], 16384);
    EXPECT_FLOAT_EQ(radial.matrix[4], 300);
    EXPECT_FLOAT_EQ(radial.matrix[5], -40);
}

TEST(ShapePaints, MatrixConversions)
{
    MATRIX fixed {};
    fixed._fixed = { 0x18000, -0x8000, 3, -0x10000 };
    fixed.tx = 40;
    fixed.ty = -60;
    // Tells fromMatrix which set of entries to read, the fixed or the float ones; the translation
    // is copied as it stands in both cases.
    fixed.isFloat = 0;
    const FixedMatrix copied = FixedMatrix::fromMatrix(fixed);
    EXPECT_EQ(copied.a, 0x18000);
    EXPECT_EQ(copied.b, -0x8000);
    EXPECT_EQ(copied.c, 3);
    EXPECT_EQ(copied.d, -0x10000);
    EXPECT_EQ(copied.tx, 40);
    EXPECT_EQ(copied.ty, -60);

    // Float entries scaled by 65536 and truncated toward zero; out-of-range and NaN entries held.
    MATRIX floats {};
    floats._fp = { 1.5f, -0.99999f, 1e20f, std::nanf("") };
    floats.tx = 7;
    floats.ty = 8;
    floats.isFloat = 1;
    const FixedMatrix scaled = FixedMatrix::fromMatrix(floats);
    EXPECT_EQ(scaled.a, 0x18000);
    // -0.99999 * 65536 is about -65535.3; rounding down would give -65536.
    EXPECT_EQ(scaled.b, -65535);
    EXPECT_EQ(scaled.c, INT32_MAX);
    EXPECT_EQ(scaled.d, 0);
    EXPECT_EQ(scaled.tx, 7);
    EXPECT_EQ(scaled.ty, 8);

    const FloatMatrix back = copied.toFloat();
    EXPECT_FLOAT_EQ(back.a, 1.5f);
    EXPECT_FLOAT_EQ(back.b, -0.5f);
    EXPECT_FLOAT_EQ(back.c, 3.0f / 65536.0f);
    EXPECT_FLOAT_EQ(back.d, -1.0f);
    EXPECT_FLOAT_EQ(back.tx, 40.0f);
    EXPECT_FLOAT_EQ(back.ty, -60.0f);

    // A bitmap fill keeps a float matrix's floats; a fixed one is scaled.
    BitmapFillPaint fill;
    // One third has no exact 16.16 value, so the exact comparison fails if the entry ever passes
    // through fixed point.
    floats._fp = { 1.0f / 3.0f, 0.0f, 0.0f, 2.0f };
    fill.setMatrixFixed(floats);
    EXPECT_EQ(fill.matrix[0], 1.0f / 3.0f);
    EXPECT_EQ(fill.matrix[3], 2.0f);
    fill.setMatrixFixed(fixed);
    EXPECT_EQ(fill.matrix[0], 1.5f);
    EXPECT_EQ(fill.matrix[4], 40.0f);
}

TEST(ShapePaints, StrokeStyleValues)
{
    StrokeStyle style;
    EXPECT_FLOAT_EQ(style.miterLimit, 4.0f);
    struct Case {
        uint32_t fixed;
        float limit;
    };
    // The input has 8 fraction bits: 640 / 256 = 2.5. Results under 1 are raised to 1, as for 0
    // and 255.
    for (Case c :
        { Case { 0, 1.0f }, Case { 255, 1.0f }, Case { 256, 1.0f }, Case { 1024, 4.0f }, Case { 640, 2.5f } }) {
        style.setMiterLimit(c.fixed);
        EXPECT_FLOAT_EQ(style.miterLimit, c.limit) << c.fixed;
    }
    style.setWidth(40);
    EXPECT_FLOAT_EQ(style.width, 40.0f);
}

TEST(ShapePaints, Interpolation)
{
    // The ratio runs from 0 to 0x10000. Each channel here gives 127.5, which rounds up to 0x80.
    EXPECT_EQ(lerpColor(0x00000000u, 0xffffffffu, 0x8000), 0x80808080u);
    EXPECT_EQ(lerpColor(0xff102030u, 0x00f0e0d0u, 0), 0xff102030u);
    EXPECT_EQ(lerpColor(0xff102030u, 0x00f0e0d0u, 0x10000), 0x00f0e0d0u);

    FixedMatrix a, b;
    b.a = 0x30000;
    b.tx = -3;
    FixedMatrix half = lerpMatrix(a, b, 0x8000);
    EXPECT_EQ(half.a, 0x20000);
    EXPECT_EQ(half.tx, -1) << "-1.5 rounds half up";
    EXPECT_EQ(half.d, 0x10000);
}

TEST(ShapePaints, MorphVariantsFollowTheRatio)
{
    MorphColorPaint color;
    color.startColor = 0xff000000u;
    color.endColor = 0x00ffffffu;
    color.setRatio(0.5f);
    EXPECT_EQ(color.color, 0x80808080u);
    EXPECT_EQ(color.hasTransparency, 1);
    color.setRatio(0.0f);
    EXPECT_EQ(color.color, 0xff000000u);

    MorphGradientPaint gradient(GradientPaint::kLinear);
    // A value outside 0..1, so the first setRatio differs from it whatever ratio it gets and
    // builds the stops.
    EXPECT_FLOAT_EQ(gradient.lastRatio, -1.0f);
    gradient.morphStopCount = 2;
    gradient.startColors[0] = gradient.startColors[1] = 0xff000000u;
    gradient.endColors[0] = gradient.endColors[1] = 0xffffffffu;
    gradient.startRatios[1] = 100;
    gradient.endRatios[1] = 200;
    gradient.endMatrix.tx = 1000;
    gradient.setRatio(0.5f);
    EXPECT_EQ(gradient.stopCount, 2);
    EXPECT_EQ(gradient.ratios[1], 150);
    EXPECT_EQ(gradient.colors[0], 0xff808080u);
    // Half of 1000, then the shift that a linear gradient adds.
    EXPECT_FLOAT_EQ(gradient.matrix[4], 500 - 16384);
    // The same ratio again does not rebuild the stops.
    gradient.colors[0] = 0x12345678u;
    // A rebuild would overwrite the marker just written, so its survival shows that the stops were
    // left alone.
    gradient.setRatio(0.5f);
    EXPECT_EQ(gradient.colors[0], 0x12345678u);
    gradient.setRatio(1.0f);
    EXPECT_EQ(gradient.colors[0], 0xffffffffu);

    MorphBitmapPaint bitmap;
    bitmap.endMatrix.a = 0x30000;
    bitmap.setRatio(0.5f);
    EXPECT_FLOAT_EQ(bitmap.matrix[0], 2.0f);

    MorphStrokeStyle stroke;
    EXPECT_EQ(stroke.startWidth, 1);
    stroke.startWidth = 20;
    stroke.endWidth = 41;
    auto paint = std::make_unique<MorphColorPaint>();
    paint->endColor = 0xffffffffu;
    // Kept because setPaint takes over the paint, which is then checked through this pointer.
    MorphColorPaint* strokePaint = paint.get();
    stroke.setPaint(std::move(paint));
    stroke.setRatio(0.5f);
    EXPECT_FLOAT_EQ(stroke.width, 31.0f) << "20 + 10.5 rounds up";
    EXPECT_EQ(strokePaint->color, 0xff808080u) << "the ratio reaches the stroke's paint";
}

} // namespace
} // namespace tapestry
