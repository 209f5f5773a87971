/*
 * Turns sampled distances into pixels through a ramp that is 0 below the outside cutoff and 255
 * from the inside cutoff up. Grey images take one sample per pixel and truncate; colour images
 * take three, round, and may have their colour fringes limited against luminance tables. The grey
 * loops spell out the steps of CoverageMap themselves, so a change to the ramp has to be made
 * there too.
 */
#include "runtime/text/distancefield/CrispSampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

namespace {

// Luminance weights of the three channels: floor(weight * i).
struct LuminanceTables {
    std::array<int32_t, 256> red;
    std::array<int32_t, 256> green;
    std::array<int32_t, 256> blue;

    LuminanceTables()
    {
        // Rounding each product down makes the three weights of 255 add up to 76 + 149 + 29 = 254.
        for (int i = 0; i < 256; ++i) {
            red[i] = int32_t(std::floor(0.299 * i));
            green[i] = int32_t(std::floor(0.587 * i));
            blue[i] = int32_t(std::floor(0.114 * i));
        }
    }
};

const LuminanceTables& luminanceTables()
{
    static const LuminanceTables tables;
    return tables;
}

// The ramp (v - out) / (in - out), stored as e * v - f. With cutoffs -0.5 and 0.5, e is 1 and f is
// -0.5, so v = 0 gives 127.5: 127 truncated, 128 rounded. Equal cutoffs leave e at 0 and make a
// hard step, since a number v then meets one of the two cutoff tests.
struct CoverageMap {
    float out;
    float in;
    float e;
    float f;
    bool rounded;

    CoverageMap(float outsideCutoff, float insideCutoff, bool round)
        : out(outsideCutoff)
        , in(insideCutoff)
        , e(insideCutoff == outsideCutoff ? 0 : 1 / (insideCutoff - outsideCutoff))
        , f(outsideCutoff * e)
        , rounded(round)
    {
    }

    int32_t operator()(float v) const
    {
        if (v < out)
            return 0;
        if (v >= in)
            return 255;
        float coverage = (e * v - f) * 255;
        if (!(coverage >= 0)) // cutoffs that are not numbers
            return 0;
        return std::min(rounded ? int32_t(std::nearbyint(coverage)) : int32_t(coverage), 255);
    }
};

} // namespace

int32_t crispCoverage(float value, float outsideCutoff, float insideCutoff, bool rounded)
{
    return CoverageMap(outsideCutoff, insideCutoff, rounded)(value);
}

// Pulls the channels towards their luminance until their deviations add up to at most m. For 255,
// 0, 0 and m = 64 the luminance is 76 and the deviations 179, -76 and -76 sum to 331, which gives
// 110, 62, 62. The inputs index the tables, so they must lie in 0..255.
void limitCrispFringe(int32_t& red, int32_t& green, int32_t& blue, int32_t m)
{
    if (red == green && green == blue)
        return;
    const LuminanceTables& tables = luminanceTables();
    int32_t luminance = tables.red[red] + tables.green[green] + tables.blue[blue];
    int32_t dr = red - luminance;
    int32_t dg = green - luminance;
    int32_t db = blue - luminance;
    int32_t w = std::abs(dr) + std::abs(dg) + std::abs(db);
    // Past this test w is above m, so with m at 0 or more the divisions below never see zero.
    if (w <= m)
        return;
    red = luminance + m * dr / w;
    green = luminance + m * dg / w;
    blue = luminance + m * db / w;
}

void mapDistanceToCoverage(const CrispSampleGrid& grid, const CrispRenderParams& render, CrispImage& image)
{
    int32_t width = image.width;
    int32_t height = image.height;
    if (render.lcdMode == kCrispGrey) {
        // CoverageMap's steps without branches: the ramp's value clamped into 0..255 before it is
        // truncated (what truncating and then limiting gives), then the two cutoffs chosen over it.
        const CoverageMap coverage(render.outsideCutoff, render.insideCutoff, false);
        const float out = coverage.out;
        const float in = coverage.in;
        const float e = coverage.e;
        const float f = coverage.f;
        const float* samples = grid.samples;
        uint8_t* pixels = image.pixels;
        // The samples are read as one unbroken run, so a grey grid row has to be exactly as wide
        // as the image.
        size_t count = size_t(width) * size_t(height);
        size_t i = 0;
#if defined(__SSE2__)
        // Four samples at a time: the same products and differences, minps of a ramp that is not a
        // number giving 255 that the mask of ramp >= 0 then clears.
        const __m128i full = _mm_set1_epi32(255);
        for (; i + 4 <= count; i += 4) {
            const __m128 v = _mm_loadu_ps(samples + i);
            const __m128 ramp = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(e), v), _mm_set1_ps(f)), _mm_set1_ps(255));
            const __m128 clamped = _mm_and_ps(_mm_cmpge_ps(ramp, _mm_setzero_ps()), _mm_min_ps(ramp, _mm_set1_ps(255)));
            __m128i value = _mm_cvttps_epi32(clamped);
            const __m128i inside = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(in)));
            const __m128i outside = _mm_castps_si128(_mm_cmplt_ps(v, _mm_set1_ps(out)));
            value = _mm_or_si128(_mm_andnot_si128(inside, value), _mm_and_si128(inside, full));
            // The outside mask is applied last and so wins over the inside one, as in CoverageMap.
            value = _mm_andnot_si128(outside, value);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(value, value), _mm_setzero_si128());
            const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
            std::memcpy(pixels + i, &word, 4);
        }
#endif
        for (; i < count; ++i) {
            const float v = samples[i];
            const float ramp = (e * v - f) * 255;
            const auto value = int32_t(ramp >= 0 ? std::min(ramp, 255.0f) : 0.0f);
            pixels[i] = uint8_t(v < out ? 0 : v >= in ? 255 : value);
        }
        return;
    }
    if (render.lcdMode != kCrispSubpixelColour)
        return;
    CoverageMap coverage(render.outsideCutoff, render.insideCutoff, true);
    // A strength above 1 limits no further than 1 does, so that channels stay within 0..255.
    float deviation = (1 - render.fringeStrength) * 64;
    // A strength of 0.25 gives 48. The range test also turns NaN into 0 and keeps the cast within
    // int32.
    int32_t m = deviation >= 0 && deviation < 65536 ? int32_t(deviation) : 0;
    auto* pixels = reinterpret_cast<uint32_t*>(image.pixels);
    for (int32_t r = 0; r < height; ++r) {
        const float* row = grid.samples + size_t(r) * grid.width;
        uint32_t* out = pixels + size_t(r) * width;
        // Red comes from the third sample of the pixel to the left: pixel i uses samples 3i - 1,
        // 3i and 3i + 1, and the first red of a row is 0.
        int32_t prev = 0;
        for (int32_t i = 0; i < width; ++i) {
            float a = row[3 * i];
            float b = row[3 * i + 1];
            float c = row[3 * i + 2];
            if (prev == 0 && a < coverage.out && b < coverage.out) {
                // Stays 0: alpha 0 marks the pixel empty.
            } else if (prev == 255 && a > coverage.in && b > coverage.in) {
                out[i] = 0xFFFFFFFF;
            } else {
                int32_t red = prev;
                int32_t green = coverage(a);
                int32_t blue = coverage(b);
                if (render.filter)
                    limitCrispFringe(red, green, blue, m);
                out[i] = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
            }
            prev = coverage(c);
        }
    }
}

} // namespace tapestry
