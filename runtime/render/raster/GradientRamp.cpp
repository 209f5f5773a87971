#include "runtime/render/raster/GradientRamp.h"

#include "runtime/render/raster/ColorSpace.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

inline uint32_t channel(uint32_t colour, int32_t shift) { return (colour >> shift) & 0xff; }

// The segment walk shared by both ramps: for each entry i the segment [r0, r1] and its colours.
class StopWalk {
public:
    StopWalk(const GradientStops& stops, uint32_t interpolation)
        : m_stops(stops)
        , m_linear(interpolation == 1)
        , m_count(std::clamp<int32_t>(stops.stopCount, 1, GradientStops::kMaxStops))
    {
        r1 = stops.ratios[0];
        c0 = c1 = enter(stops.colours[0]);
    }

    // Moves to the segment of entry i, by at most one stop.
    void advance(int32_t i)
    {
        if (i <= r1)
            return;
        r0 = r1;
        c0 = c1;
        if (m_next < m_count) {
            c1 = enter(m_stops.colours[m_next]);
            r1 = m_stops.ratios[m_next];
            ++m_next;
        } else {
            r1 = 256;
        }
    }

    int32_t r0 = 0;
    int32_t r1 = 0;
    uint32_t c0 = 0;
    uint32_t c1 = 0;
    bool linear() const { return m_linear; }

private:
    uint32_t enter(uint32_t colour) const { return m_linear ? srgbToLinearBytes(colour) : colour; }

    const GradientStops& m_stops;
    bool m_linear;
    int32_t m_count;
    int32_t m_next = 1;
};

// A channel's mix over its segment's span, kept to a byte: a mix below 0 (a walk lagging behind
// its stops) is 0 however it rounds, and one above is divided by the multiplier ceil(2^32 / span),
// which for mixes below 2^24 and spans of at most 256 gives the quotient rounded down: the mix times
// the multiplier's excess over 2^32 / span stays below 2^32, too little to reach the next one.
uint32_t mixedChannel(int32_t mix, uint64_t reciprocal)
{
    if (mix <= 0)
        return 0;
    return std::min(static_cast<uint32_t>(static_cast<uint64_t>(mix) * reciprocal >> 32), 255u);
}

uint64_t spanReciprocal(int32_t span)
{
    return ((uint64_t { 1 } << 32) + static_cast<uint64_t>(span) - 1) / static_cast<uint64_t>(span);
}

} // namespace

void buildGradientRamp(const GradientStops& stops, uint32_t* ramp, uint32_t interpolation)
{
    StopWalk walk(stops, interpolation);
    // The four channels of an entry divide by its segment's span: by the span's reciprocal, worked
    // out once a segment, instead of a division for each channel of each entry.
    int32_t reciprocalSpan = 0;
    uint64_t reciprocal = 0;
    for (int32_t i = 0; i < kGradientRampSize; ++i) {
        walk.advance(i);
        uint32_t entry = walk.c0;
        int32_t span = walk.r1 - walk.r0;
        if (span > 0) {
            if (span != reciprocalSpan) {
                reciprocalSpan = span;
                reciprocal = spanReciprocal(span);
            }
            entry = 0;
            for (int32_t shift = 0; shift < 32; shift += 8) {
                // A walk that lags behind its stops (stops closer than one entry apart) can place i
                // outside the segment; the channel is kept to a byte rather than wrapped.
                entry |= mixedChannel(static_cast<int32_t>(channel(walk.c0, shift)) * (walk.r1 - i)
                                 + static_cast<int32_t>(channel(walk.c1, shift)) * (i - walk.r0),
                             reciprocal)
                    << shift;
            }
        }
        if (walk.linear())
            entry = linearToSrgbBytes(entry);
        uint32_t alpha = entry >> 24;
        if (alpha == 0) {
            entry = 0;
        } else if (alpha != 255) {
            uint32_t red = channel(entry, 16) * (alpha + 1) >> 8;
            uint32_t green = channel(entry, 8) * (alpha + 1) >> 8;
            uint32_t blue = channel(entry, 0) * (alpha + 1) >> 8;
            entry = alpha << 24 | red << 16 | green << 8 | blue;
        }
        ramp[i] = entry;
    }
}

void buildFloatGradientRamp(const GradientStops& stops, float* ramp, uint32_t interpolation)
{
    StopWalk walk(stops, interpolation);
    for (int32_t i = 0; i < kGradientRampSize; ++i) {
        walk.advance(i);
        float* entry = ramp + 4 * i;
        // Red, green, blue, alpha.
        static constexpr int32_t kShifts[4] = { 16, 8, 0, 24 };
        int32_t span = walk.r1 - walk.r0;
        for (int k = 0; k < 4; ++k) {
            float a = static_cast<float>(channel(walk.c0, kShifts[k]));
            float b = static_cast<float>(channel(walk.c1, kShifts[k]));
            float value = span > 0
                ? (a * static_cast<float>(walk.r1 - i) + b * static_cast<float>(i - walk.r0)) / static_cast<float>(span)
                : a;
            entry[k] = std::clamp(value, 0.0f, 255.0f);
        }
        if (walk.linear())
            linearToSrgbFloats(entry);
        float alpha = entry[3];
        if (alpha < 255.0f) {
            for (int k = 0; k < 3; ++k)
                entry[k] = alpha == 0.0f ? 0.0f : (alpha + 1.0f) * entry[k] * 0.00392156862745098f;
        }
    }
}

void makeGradientStops(
    GradientStops& stops, int32_t count, const int32_t* ratios, const uint32_t* colours, const double* alphaPercentages)
{
    count = std::clamp(count, 0, GradientStops::kMaxStops);
    stops.stopCount = static_cast<uint8_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        stops.ratios[i] = static_cast<uint8_t>(ratios[i] & 0xff);
        double alpha = alphaPercentages[i] / 100.0 * 255.0;
        alpha = alpha >= 0.0 ? std::min(alpha, 255.0) : 0.0;
        stops.colours[i] = (colours[i] & 0xffffff) | static_cast<uint32_t>(alpha) << 24;
    }
}

double spreadRatio(uint32_t method, double t)
{
    if (std::isnan(t))
        return 0.0;
    if (method == kSpreadReflect) {
        t = std::fabs(t);
        double whole = std::floor(t);
        double f = t - whole;
        return std::fmod(whole, 2.0) != 0.0 ? 1.0 - f : f;
    }
    if (method == kSpreadRepeat)
        return t - std::floor(t);
    return std::clamp(t, 0.0, 1.0);
}

} // namespace tapestry
