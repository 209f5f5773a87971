/*
 * Checks how bitmap filter constructors turn a positional list of script arguments into stored
 * parameters. A test typically fills a vector of ScriptValue, wraps it in ScriptArgs, constructs a
 * filter from it and reads the filter's public fields; no bitmap is filtered. An argument's index
 * decides its meaning, so the order of values in each vector matters as much as the values. The
 * tests share no state, and the convolution test also resizes a filter after construction.
 */
#include "runtime/classic/ScriptArgs.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace filter_parameters_test {

ScriptValue num(double value) { return ScriptValue::fromNumber(value); }

TEST(FilterParameters, AGlowWithoutArgumentsIsOpaqueRedWithBlur6AndStrength2)
{
    // Braces are needed here: with parentheses, the line would declare a function named glow
    // instead of constructing a filter.
    GlowFilter glow { ScriptArgs() };
    EXPECT_EQ(glow.colour, 0xffff0000u);
    EXPECT_EQ(glow.blurX, 6.0);
    EXPECT_EQ(glow.blurY, 6.0);
    // Fixed point with 8 fractional bits: the default strength 2 is stored as 2 * 256 = 512.
    EXPECT_EQ(glow.strength, 512);
    EXPECT_EQ(glow.quality, 1);
    EXPECT_EQ(glow.angle, 0.0);
    EXPECT_EQ(glow.distance, 0.0);
    EXPECT_TRUE(glow.compositeSource);
    EXPECT_FALSE(glow.bevel);

    DropShadowFilter shadow { ScriptArgs() };
    EXPECT_EQ(shadow.colour, 0xff000000u);
    // Exact comparison, so the default must be this nine-digit literal; pi / 4 at full double
    // precision would not match.
    EXPECT_EQ(shadow.angle, 0.785398163);
    EXPECT_EQ(shadow.distance, 4.0);
    BevelFilter bevel { ScriptArgs() };
    EXPECT_EQ(bevel.colour, 0xffffffffu);
    EXPECT_TRUE(bevel.inner);
    EXPECT_TRUE(bevel.bevel);
    ConvolutionFilter convolution { ScriptArgs() };
    EXPECT_EQ(convolution.divisor, 1.0f);
    EXPECT_TRUE(convolution.preserveAlpha);
    EXPECT_TRUE(convolution.clamp);
    // An omitted colour stays fully transparent, whereas a supplied one gets alpha 255, as the
    // convolution array test shows.
    EXPECT_EQ(convolution.colour, 0u);
    EXPECT_TRUE(convolution.matrix.empty());
}

TEST(FilterParameters, ArgumentConversionsAndClamps)
{
    // The glow's alpha argument replaces the alpha byte of its colour.
    struct AlphaCase {
        double alpha;
        // Unsigned, so that shifting 255 left by 24 cannot overflow a signed int.
        uint32_t byte;
    };
    // Alpha is clamped to 0..1, then scaled by 255 and truncated: 0.5 gives 127.5, stored as 127.
    for (AlphaCase c : { AlphaCase { 1.5, 255 }, { -0.1, 0 }, { 0.5, 127 }, { 1.0, 255 }, { 0.0, 0 } }) {
        std::vector<ScriptValue> args = { num(0x123456), num(c.alpha) };
        GlowFilter glow { ScriptArgs(args) };
        EXPECT_EQ(glow.colour, c.byte << 24 | 0x123456) << c.alpha;
    }
    // Strength is stored with 8 fractional bits and at most 255; quality at most 15 from scripts;
    // blurs within 0..255.
    std::vector<ScriptValue> args = { num(0xff), num(1), num(300), num(-2), num(300), num(20) };
    GlowFilter glow { ScriptArgs(args) };
    EXPECT_EQ(glow.blurX, 255.0);
    EXPECT_EQ(glow.blurY, 0.0);
    // The input 300 is limited to 255 before scaling, and 255 * 256 = 65280.
    EXPECT_EQ(glow.strength, 65280);
    EXPECT_EQ(glow.quality, 15);
    EXPECT_EQ(glow.colour, 0xff0000ffu);

    std::vector<ScriptValue> blurArgs = { num(2.5), num(3.5), num(-4) };
    BlurFilter blur { ScriptArgs(blurArgs) };
    EXPECT_EQ(blur.blurX, 2.5);
    EXPECT_EQ(blur.blurY, 3.5);
    EXPECT_EQ(blur.quality, 0);

    // Arguments stop at the first missing one: the angle is converted from degrees, the rest keep
    // their defaults.
    std::vector<ScriptValue> shadowArgs = { num(10), num(450) };
    DropShadowFilter shadow { ScriptArgs(shadowArgs) };
    EXPECT_EQ(shadow.distance, 10.0);
    // 450 degrees wraps to 90, which is pi / 2. This value is computed, so the comparison
    // tolerates rounding.
    EXPECT_DOUBLE_EQ(shadow.angle, 3.141592653589793 / 2);
    EXPECT_EQ(shadow.blurX, 4.0);
}

TEST(FilterParameters, BevelTypesCompareExactly)
{
    struct TypeCase {
        const char* type;
        bool inner;
        bool onTop;
    };
    // Only the exact lowercase "inner" and "outer" are recognised. Any other spelling tried here,
    // "Inner" included, gives the same result as "full": not inner, and on top.
    for (TypeCase c : { TypeCase { "inner", true, false }, { "outer", false, false }, { "Full", false, true },
             { "full", false, true }, { "Inner", false, true } }) {
        std::vector<ScriptValue> args(10, num(0));
        args.push_back(ScriptValue::fromString(c.type));
        BevelFilter bevel { ScriptArgs(args) };
        EXPECT_EQ(bevel.inner, c.inner) << c.type;
        EXPECT_EQ(bevel.onTop, c.onTop) << c.type;
        // The gradient filter takes its type one position earlier, at index 9 instead of 10, so
        // the first argument is dropped.
        GradientFilter gradient(true, ScriptArgs(std::vector<ScriptValue>(args.begin() + 1, args.end())));
        EXPECT_EQ(gradient.inner, c.inner) << c.type;
        EXPECT_EQ(gradient.onTop, c.onTop) << c.type;
    }
}

TEST(FilterParameters, GradientArraysAndTheirRamp)
{
    std::vector<double> colours(20, 0x00ff00);
    // Makes the first colour differ from the other nineteen, so a stop taken from the wrong index
    // shows up.
    colours[0] = 0x112233;
    std::vector<ScriptValue> args = { num(0), num(0), ScriptValue::numberArray(colours),
        ScriptValue::numberArray({ 0.5, 2 }), ScriptValue::numberArray({ 0, 128, 300 }) };
    GradientFilter gradient(false, ScriptArgs(args));
    // Three ratios shorten the twenty colours (kept to 16) to three; alphas past the array are 255.
    EXPECT_EQ(gradient.gradient.stopCount, 3);
    // Unlike the glow's alpha, 0.5 becomes 128 (0x80) here, not 127.
    EXPECT_EQ(gradient.gradient.colours[0], 0x80112233u);
    EXPECT_EQ(gradient.gradient.colours[1], 0xff00ff00u);
    EXPECT_EQ(gradient.gradient.colours[2], 0xff00ff00u);
    EXPECT_EQ(gradient.gradient.ratios[2], 255);
    // The ramp is built from the arrays: premultiplied, the first colour before the first ratio.
    EXPECT_EQ(gradient.ramp[0] >> 24, 0x80u);
    // The last two stops are the same opaque green, which premultiplying leaves unchanged.
    EXPECT_EQ(gradient.ramp[256], 0xff00ff00u);

    std::vector<ScriptValue> many = { num(0), num(0), ScriptValue::numberArray(colours) };
    GradientFilter kept(true, ScriptArgs(many));
    EXPECT_EQ(kept.gradient.stopCount, 16);
    // Without an alphas array the alpha bytes stay 0.
    EXPECT_EQ(kept.gradient.colours[0], 0x00112233u);
}

TEST(FilterParameters, ConvolutionAndColourMatrixArrays)
{
    std::vector<ScriptValue> args = { num(3), num(3), ScriptValue::numberArray(std::vector<double>(9, 1.0)) };
    ConvolutionFilter sum { ScriptArgs(args) };
    // With no divisor argument, the sum of the matrix is used: nine ones give 9.
    EXPECT_EQ(sum.divisor, 9.0f);
    EXPECT_EQ(sum.matrix.size(), 9u);
    // Sizes are clamped to 0..15; a short array leaves zeros; the colour is made opaque.
    std::vector<ScriptValue> more = { num(40), num(2), ScriptValue::numberArray({ 1, 2 }), num(0), num(0),
        ScriptValue::fromBoolean(false), ScriptValue::fromBoolean(false), num(0x102030) };
    ConvolutionFilter clamped { ScriptArgs(more) };
    EXPECT_EQ(clamped.matrixX, 15);
    EXPECT_EQ(clamped.matrix.size(), 30u);
    EXPECT_EQ(clamped.matrix[1], 2.0f);
    EXPECT_EQ(clamped.matrix[2], 0.0f);
    // An explicit divisor of 0 is kept, not replaced by the matrix sum of 3.
    EXPECT_EQ(clamped.divisor, 0.0f);
    EXPECT_FALSE(clamped.preserveAlpha);
    EXPECT_EQ(clamped.colour, 0xff102030u);

    // setMatrixSize grows the storage keeping the linear order, and never shrinks it.
    ConvolutionFilter grown;
    grown.resetMatrix(2, 2);
    grown.matrix = { 1, 2, 3, 4 };
    grown.setMatrixSize(3, 2);
    // Values keep their index, not their row and column, when the width changes.
    EXPECT_EQ(grown.matrix, (std::vector<float> { 1, 2, 3, 4, 0, 0 }));
    grown.setMatrixSize(1, 1);
    // Storage can therefore hold more than matrixX times matrixY values, so its size does not give
    // the current dimensions.
    EXPECT_EQ(grown.matrix.size(), 6u);
    EXPECT_EQ(grown.matrixX, 1);

    std::vector<ScriptValue> five = { ScriptValue::numberArray({ 1, 1, 1, 1, 1 }) };
    ColorMatrixFilter matrix { ScriptArgs(five) };
    // A short array replaces the whole matrix: entries 5 to 19 become 0 and do not keep identity
    // values.
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(matrix.m[i], i < 5 ? 1.0f : 0.0f) << i;
    // An argument that is not an array leaves the default matrix in place.
    std::vector<ScriptValue> notArray = { num(3) };
    ColorMatrixFilter identity { ScriptArgs(notArray) };
    EXPECT_TRUE(identity.alphaScaleOnly);
    EXPECT_TRUE(identity.equals(ColorMatrixFilter()));
}

} // namespace filter_parameters_test
} // namespace tapestry
