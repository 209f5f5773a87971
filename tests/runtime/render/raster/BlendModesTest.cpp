/*
 * Checks blendPixel and blendSpan against blend formulas restated here in plain integer
 * arithmetic. Modes 3 to 14 run over all pairs from a small set of premultiplied colours:
 * referenceLane and referenceAlpha build the expected pixel, blendPixel must match it, and both
 * span forms must then match blendPixel. A second test pins hand-computed results, some for modes
 * outside that range. The last one hands blendSpan a recording shader to see how a span is split
 * and how a single source is announced.
 */
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/shaders/ShaderInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tapestry {
namespace {

// Floor of x / 255 without a division, exact for products up to 255 * 255: 65025 + 254 + 1 =
// 65280, and 65280 >> 8 = 255, while 254 still gives 0.
int div255(int x) { return (x + (x >> 8) + 1) >> 8; }
// One more than the floor of x / 255: 0 gives 1 and 65025 gives 256. referenceLane subtracts it,
// so white over white in modes 13 and 14 is 510 - 256 = 254.
int div255r(int x) { return (x + ((x + 255) >> 8) + 256) >> 8; }

// The formulas written out once more, lane by lane, as the reference of the table-driven test.
int referenceLane(int mode, int s, int d, int sa, int da)
{
    switch (mode) {
    case 3:
        return div255(s * d + s * (255 - da) + d * (255 - sa));
    case 4:
        return div255(255 * (s + d) - s * d);
    case 5:
        return std::max(s + div255(d * (255 - sa)), d + div255(s * (255 - da)));
    case 6:
        return std::min(s + div255(d * (255 - sa)), d + div255(s * (255 - da)));
    case 7:
        return div255(255 * (s + d) - 2 * std::min(s * da, d * sa));
    case 8:
        return std::min(s + d, 255);
    case 9:
        return std::max(d - s, 0);
    case 10:
        return div255(255 * (sa + d) - 2 * sa * d);
    case 11:
        return div255(d * sa);
    case 12:
        return div255(d * (255 - sa));
    default: {
        // Mode 13 chooses the branch by the destination and mode 14 by the source, each against
        // half of its own alpha. Both branch formulas are symmetric in the two pixels, so swapping
        // source and destination turns one mode into the other.
        bool upper = mode == 13 ? d > (da >> 1) : s > (sa >> 1);
        return upper ? s + d - div255r(da * (sa - s) + d * (2 * s - sa))
                     : div255(d * (255 - sa) + s * (2 * d - da + 255));
    }
    }
}

int referenceAlpha(int mode, int sa, int da)
{
    if (mode == 8 || mode == 9)
        return std::min(sa + da, 255);
    if (mode == 11)
        return div255(da * sa);
    if (mode == 12)
        return div255(da * (255 - sa));
    // The shortcut agrees with the formula, since div255(255 * (255 - sa)) is exactly 255 - sa.
    return da == 255 ? 255 : sa + div255(da * (255 - sa));
}

// Truncation keeps each colour lane at or below its alpha, the range in which the sums in
// referenceLane stay within 0 to 65025.
RGBI premultiplied(int b, int g, int r, int a) { return RGBI::fromLanes(b * a / 255, g * a / 255, r * a / 255, a); }

TEST(BlendModes, EveryFormulaModeMatchesItsFormula)
{
    // The set reaches both branches of modes 13 and 14: the last colour becomes lanes 100, 99 and
    // 101 with alpha 200, so only red lies above the half of 100. The colour with alpha 1
    // truncates to zero colour lanes under a non-zero alpha.
    const std::vector<RGBI> colours = { premultiplied(0, 0, 0, 255), premultiplied(255, 255, 255, 255),
        premultiplied(10, 128, 250, 255), premultiplied(200, 60, 127, 128), premultiplied(90, 255, 0, 64),
        premultiplied(33, 66, 99, 1), RGBI::fromLanes(0, 0, 0, 0), premultiplied(128, 127, 129, 200) };
    for (int mode = 3; mode <= 14; ++mode) {
        for (const RGBI& s : colours) {
            for (const RGBI& d : colours) {
                int sa = static_cast<int>(s.alpha());
                int da = static_cast<int>(d.alpha());
                auto ref = [&](uint32_t sl, uint32_t dl) {
                    return static_cast<uint32_t>(
                        referenceLane(mode, static_cast<int>(sl), static_cast<int>(dl), sa, da));
                };
                RGBI expected = RGBI::fromLanes(ref(s.blue(), d.blue()), ref(s.green(), d.green()),
                    ref(s.red(), d.red()), static_cast<uint32_t>(referenceAlpha(mode, sa, da)));
                RGBI pixel = d;
                blendPixel(s, pixel, static_cast<uint8_t>(mode), nullptr);
                EXPECT_EQ(pixel.blueGreen, expected.blueGreen) << "mode " << mode;
                EXPECT_EQ(pixel.redAlpha, expected.redAlpha) << "mode " << mode;
                // The span form, with a single source and with a span of sources, agrees.
                RGBI single[2] = { d, d };
                // With the single-source flag set, the one pixel at &s serves both destinations;
                // without it the source pointer needs as many pixels as the span, hence the
                // two-element array below.
                blendSpan(&s, single, 2, static_cast<uint8_t>(mode), true, nullptr);
                RGBI span[2] = { d, d };
                RGBI sources[2] = { s, s };
                blendSpan(sources, span, 2, static_cast<uint8_t>(mode), false, nullptr);
                for (const RGBI& p : { single[0], single[1], span[0], span[1] }) {
                    EXPECT_EQ(p.blueGreen, pixel.blueGreen) << "mode " << mode;
                    EXPECT_EQ(p.redAlpha, pixel.redAlpha) << "mode " << mode;
                }
            }
        }
    }
}

TEST(BlendModes, NamedCases)
{
    struct Case {
        uint8_t mode;
        RGBI source;
        RGBI destination;
        RGBI expected;
    };
    const RGBI opaqueA = RGBI::fromLanes(100, 200, 50, 255);
    const RGBI opaqueB = RGBI::fromLanes(30, 128, 255, 255);
    // In the layer and normal cases blue 15 is 30 * (256 - 128) >> 8; div255(30 * 127) would give
    // 14, so these modes are not held to the div255 rounding of the formula modes.
    const Case cases[] = {
        // Multiply of opaque colours: div255(s * d), alpha 255.
        { kBlendMultiply, opaqueA, opaqueB,
            RGBI::fromLanes(static_cast<uint32_t>(div255(100 * 30)), static_cast<uint32_t>(div255(200 * 128)),
                static_cast<uint32_t>(div255(50 * 255)), 255) },
        { kBlendMultiply, RGBI::fromLanes(0, 0, 0, 0), opaqueB, opaqueB },
        { kBlendScreen, RGBI::fromLanes(255, 255, 255, 255), opaqueB, RGBI::fromLanes(255, 255, 255, 255) },
        { kBlendAdd, RGBI::fromLanes(200, 200, 200, 200), RGBI::fromLanes(100, 100, 100, 100),
            RGBI::fromLanes(255, 255, 255, 255) },
        { kBlendSubtract, RGBI::fromLanes(200, 10, 100, 200), RGBI::fromLanes(100, 50, 100, 100),
            RGBI::fromLanes(0, 40, 0, 255) },
        { kBlendAlpha, RGBI::fromLanes(0, 0, 0, 0), opaqueA, RGBI::fromLanes(0, 0, 0, 0) },
        { kBlendErase, RGBI::fromLanes(1, 2, 3, 255), opaqueA, RGBI::fromLanes(0, 0, 0, 0) },
        { kBlendDifference, opaqueA, opaqueA, RGBI::fromLanes(0, 0, 0, 255) },
        { kBlendInvert, RGBI::fromLanes(0, 0, 0, 255), opaqueA, RGBI::fromLanes(155, 55, 205, 255) },
        // Layer and normal compose over.
        { kBlendLayer, RGBI::fromLanes(0, 0, 128, 128), opaqueB, RGBI::fromLanes(15, 64, 255, 255) },
        { 0, RGBI::fromLanes(0, 0, 128, 128), opaqueB, RGBI::fromLanes(15, 64, 255, 255) },
        // The shader mode without a shader marks the pixel.
        { kBlendShader, opaqueA, opaqueB, RGBI::fromLanes(255, 255, 0, 0) },
    };
    for (const Case& c : cases) {
        RGBI pixel = c.destination;
        blendPixel(c.source, pixel, c.mode, nullptr);
        EXPECT_EQ(pixel.blueGreen, c.expected.blueGreen) << "mode " << int(c.mode);
        EXPECT_EQ(pixel.redAlpha, c.expected.redAlpha) << "mode " << int(c.mode);
    }
    // An opaque backdrop stays opaque under every mode with the alpha rule.
    for (uint8_t mode : { 3, 4, 5, 6, 7, 10, 13, 14 }) {
        // For source alpha 40 the rule gives 40 + div255(255 * 215) = 255. Modes 11 and 12 are
        // left out because they scale the destination alpha, mode 11 down to 40 here.
        RGBI pixel = opaqueB;
        blendPixel(RGBI::fromLanes(10, 20, 30, 40), pixel, mode, nullptr);
        EXPECT_EQ(pixel.alpha(), 255u) << int(mode);
    }
}

// Copies the source to the output and logs the length of each run, so a test can see both the
// grouping and the pixels each group was given.
class RecordingShader final : public ShaderInstance {
public:
    void run(int32_t count, int32_t, int32_t) override
    {
        runs.push_back(count);
        auto* out = static_cast<RGBI*>(output);
        const auto* src = static_cast<const RGBI*>(source);
        // A single source is one pixel, so indexing it by i would read past it.
        for (int32_t i = 0; i < count; ++i)
            out[i] = singleSource() ? src[0] : src[i];
    }
    std::vector<int32_t> runs;
};

TEST(BlendModes, ShaderModeRunsTheShaderInGroupsOfFour)
{
    RecordingShader shader;
    RGBI sources[7];
    for (uint32_t i = 0; i < 7; ++i)
        sources[i] = RGBI::fromLanes(i, i, i, 255);
    RGBI span[7] = {};
    blendSpan(sources, span, 7, kBlendShader, false, &shader);
    EXPECT_EQ(shader.runs, (std::vector<int32_t> { 4, 3 }));
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(span[i].blue(), i);

    shader.runs.clear();
    // Three pixels fit in one group. Blue 5 in the last pixel shows that the source did not
    // advance, and it differs from the 2 left there by the first call.
    blendSpan(sources + 5, span, 3, kBlendShader, true, &shader);
    EXPECT_EQ(shader.runs, (std::vector<int32_t> { 3 }));
    EXPECT_TRUE(shader.singleSource());
    EXPECT_EQ(span[2].blue(), 5u);

    // Without a shader the span composes over.
    RGBI over[2] = { RGBI::fromLanes(9, 9, 9, 255), RGBI::fromLanes(9, 9, 9, 255) };
    // Unlike blendPixel, which writes a marker colour when the shader is null, the span form falls
    // back to composing; the opaque source then replaces the 9s.
    blendSpan(sources + 1, over, 2, kBlendShader, false, nullptr);
    EXPECT_EQ(over[1].blue(), 2u);
}

} // namespace
} // namespace tapestry
