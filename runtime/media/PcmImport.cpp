/*
 * Resamples by walking input and output together. `convert` checks rate and size, builds a table
 * of filter rows if the rate needs one, then loops over output frames: an accumulator decides how
 * many input frames enter a 32-frame history, and its remainder picks the row that weights them.
 * Early refusals leave `frames` untouched, while float data that runs out midway returns 2030 with
 * `frames` already sized and partly filled.
 */
#include "runtime/media/PcmImport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// Set once any movie of content version above 20 imported PCM: the tighter size limit holds for
// the rest of the process.
std::atomic<bool> newerLimit { false };

// Adds up (x^k / k!)^2, which is the Bessel function I0 at 2x, not at x: the 8 * sqrt(r) passed by
// `filterRow` thus gives a Kaiser window with beta 16.
double besselI0Series(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 500; ++k) {
        term *= (x / k) * (x / k);
        sum += term;
        if (term <= 1e-21 * sum)
            break;
    }
    return sum;
}

// Fills 32 weights for an output instant `fraction` of an input frame past tap 15. Above 44100 Hz
// the cutoff drops to limit aliasing, to 0.5 at 88200 Hz for example.
void filterRow(double fraction, double sampleRate, float* row)
{
    const double cutoff = std::min(44100.0 / sampleRate, 1.0);
    double sum = 0;
    double coefficients[32];
    for (int j = 0; j < 32; ++j) {
        const double t = (j - 15) - fraction;
        const double a = cutoff * t * 3.14159265;
        const double sinc = std::fabs(a) < 1.8e-8 ? 1.0 : std::sin(a) / a;
        const double r = std::max(1 - (t / 16) * (t / 16), 0.0);
        coefficients[j] = sinc * besselI0Series(8 * std::sqrt(r));
        sum += coefficients[j];
    }
    // Weights that add up to 1 keep a constant input at its level in each phase.
    for (int j = 0; j < 32; ++j)
        row[j] = float(coefficients[j] / sum);
}

} // namespace

uint64_t PcmImport::outputFrames(uint32_t sampleCount, double sampleRate)
{
    return uint64_t(std::floor(double(sampleCount) * 44100.0 / sampleRate));
}

int32_t PcmImport::convert(const uint8_t* bytes, uint64_t available, bool littleEndian, uint32_t sampleCount,
    Format format, bool stereo, double sampleRate, int32_t contentVersion, std::vector<int16_t>& frames)
{
    // Written as a negation so that NaN is refused too.
    if (!(sampleRate > 1) || sampleRate > 96000)
        return 2084;
    const uint64_t output = outputFrames(sampleCount, sampleRate);
    if (contentVersion > 20)
        newerLimit.store(true);
    const uint64_t limit = newerLimit.load() ? 317520000u : 536870911u;
    if (output >= (uint64_t(1) << 30) || output * 4 >= limit)
        return contentVersion > 20 ? 3767 : kNothing;
    if (sampleCount == 0)
        return 2084;
    const int channels = stereo ? 2 : 1;
    // Two bytes per value for both formats: float data shorter than four bytes per value fails
    // while it is read.
    const uint64_t inputBytes = uint64_t(sampleCount) * channels * 2;
    if (inputBytes > available)
        return 2084;

    const long rounded = std::lrint(sampleRate);
    const bool filtered = sampleRate != 44100 && rounded != 44100;
    const int phases = (rounded == 11025 || rounded == 22050 || rounded == 88200) ? 4 : 64;
    std::vector<float> table;
    if (filtered) {
        // One row more than there are phases, because rounding the position can give `phases`
        // itself.
        table.resize(size_t(phases + 1) * 32);
        for (int k = 0; k < phases; ++k)
            filterRow(double(k) / phases, sampleRate, table.data() + size_t(k) * 32);
        std::copy(table.begin(), table.begin() + 32, table.begin() + size_t(phases) * 32);
    }
    const double phasesPer44100 = phases == 4 ? 1.0 / 11025 : 64.0 / 44100;

    frames.assign(size_t(output) * 2, 0);
    uint64_t offset = 0;
    auto readValue = [&](float& value) {
        // This branch needs no bounds check: `convert` has already made sure of two bytes per
        // value.
        if (format == kShort) {
            const uint8_t* p = bytes + offset;
            value = float(int16_t(littleEndian ? p[0] | p[1] << 8 : p[0] << 8 | p[1]));
            offset += 2;
            return true;
        }
        if (offset + 4 > available)
            return false;
        const uint8_t* p = bytes + offset;
        const uint32_t word = littleEndian
            ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
            : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
        float f;
        std::memcpy(&f, &word, 4);
        value = f * 32767.0f;
        offset += 4;
        return true;
    };
    double accumulator = 0;
    float history[32][2] = {};
    uint64_t counter = 0;
    for (uint64_t produced = 0; produced < output; ++produced) {
        // Once the input is used up, the remaining frames keep the zeros from `assign`: one sample
        // at 11025 Hz gives 4 frames, of which one is computed.
        if (counter >= sampleCount)
            break;
        // Each read takes off 44100 and each output adds the rate. At 22050 Hz the value goes 0,
        // -44100, -22050, 0, so one read serves two outputs, with rows 0 and 2 of 4.
        while (accumulator >= 0 && counter < sampleCount) {
            accumulator -= 44100;
            float left, right;
            if (!readValue(left))
                return 2030;
            right = left;
            if (stereo && !readValue(right))
                return 2030;
            history[counter % 32][0] = left;
            history[counter % 32][1] = right;
            ++counter;
        }
        if (accumulator >= 0)
            continue;
        // The slot to be overwritten next holds the oldest frame, or zeros until 32 have been
        // read. Tap 0 weights it, tap 31 the newest.
        const size_t oldest = size_t(counter % 32);
        float left = history[oldest][0], right = history[oldest][1];
        if (filtered) {
            const long row = std::lrint(phasesPer44100 * (accumulator + 44100));
            const float* taps = table.data() + size_t(std::clamp<long>(row, 0, phases)) * 32;
            left = right = 0;
            for (int tap = 0; tap < 32; ++tap) {
                left += taps[tap] * history[(oldest + size_t(tap)) % 32][0];
                right += taps[tap] * history[(oldest + size_t(tap)) % 32][1];
            }
        }
        auto clamp16 = [](float v) {
            return std::isnan(v) ? int16_t(0) : int16_t(std::clamp<long>(std::lrint(v), -32768, 32767));
        };
        frames[size_t(produced) * 2] = clamp16(left);
        frames[size_t(produced) * 2 + 1] = clamp16(right);
        accumulator += sampleRate;
    }
    return 0;
}

} // namespace tapestry
