/*
 * Turns a snapshot of 16-bit samples into 256 display values a side, either picked straight from
 * the samples or from the real parts of a Fourier transform. Both modes choose their source
 * through the same stretch index. The work buffers are local to the call, so no state passes from
 * one request to the next.
 */
#include "runtime/media/SoundSpectrum.h"

#include <cmath>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

constexpr int kPoints = 2048;

// In-place radix-2 complex FFT: the bit-reversal permutation, then Danielson-Lanczos butterflies
// with the twiddles advanced by the recurrence of -2 sin^2(angle / 2) and sin(angle).
void transform(double* re, double* im)
{
    // j counts in bit-reversed order by carrying from the top bit down: 0, 1024, 512, 1536 and so
    // on. Swapping only when j is above i exchanges each pair once; a second swap would undo the
    // first.
    for (int i = 0, j = 0; i < kPoints; ++i) {
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int m = kPoints >> 1;
        while (m >= 1 && (j & m)) {
            j ^= m;
            m >>= 1;
        }
        j |= m;
    }
    // Each pass joins transforms of span points into ones of twice that length, so the passes must
    // run from span 1 upwards.
    for (int span = 1; span < kPoints; span <<= 1) {
        const double angle = 2 * M_PI / double(2 * span);
        const double half = std::sin(angle / 2);
        const double wpr = -2 * half * half;
        const double wpi = std::sin(angle);
        double wr = 1, wi = 0;
        for (int m = 0; m < span; ++m) {
            for (int i = m; i < kPoints; i += 2 * span) {
                const int j = i + span;
                const double tr = wr * re[j] - wi * im[j];
                const double ti = wr * im[j] + wi * re[j];
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
            // The old wr is kept because the next line overwrites it and wi still needs it.
            const double t = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + t * wpi + wi;
        }
    }
}

// For k = 255 the index is 510 with stretch 0, 255 with 1 or 2, and 127 with 3, so it stays below
// the 512 samples.
int indexOf(int k, int32_t stretch)
{
    if (stretch == 0)
        return k * 2;
    if (stretch <= 2)
        return k;
    return k / (stretch - 1);
}

} // namespace

void computeSpectrumValues(const SpectrumSnapshot& snapshot, bool fftMode, int32_t stretchFactor, float* out)
{
    const int16_t* sides[2] = { snapshot.left, snapshot.right };
    std::vector<double> re(kPoints), im(kPoints);
    for (int side = 0; side < 2; ++side) {
        float samples[SpectrumSnapshot::kSamples];
        for (int i = 0; i < SpectrumSnapshot::kSamples; ++i)
            samples[i] = float(sides[side][i] * (1.0 / 32768.0));
        float* values = out + side * 256;
        if (!fftMode) {
            for (int k = 0; k < 256; ++k) {
                const int index = indexOf(k, stretchFactor);
                values[k] = index < SpectrumSnapshot::kSamples ? samples[index] : 0.0f;
            }
            continue;
        }
        // Both arrays are refilled for each side, since the transform leaves the previous side's
        // results in them.
        for (int i = 0; i < kPoints; ++i) {
            re[size_t(i)] = i < SpectrumSnapshot::kSamples ? samples[i] : 0.0;
            im[size_t(i)] = 0;
        }
        transform(re.data(), im.data());
        for (int k = 0; k < 256; ++k) {
            const double r = re[size_t(indexOf(k, stretchFactor))];
            // A bin of 0 gives minus infinity, which the test below turns into 0, as it does for
            // magnitudes up to 1. The largest possible magnitude, 512, gives about 1.56.
            const double value = 0.25 * std::log(std::fabs(r));
            values[k] = value > 0 ? float(value) : 0.0f;
        }
    }
}

} // namespace tapestry
