/*
 * Resamples by a running balance of the two rates: convert() takes an input frame into the history
 * when no output is due, and otherwise weighs the last 32 input frames with one row of filter
 * weights. reset() must set the rates first when they differ, because it builds the table that
 * convert() reads. History and balance live in the object, so one converter serves one stream at a
 * time.
 */
#include "runtime/media/SoundRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// The zeroth-order modified Bessel function by its series.
double rateConverterBesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) {
        term *= (x / k) * (x / k);
        sum += term;
        if (term < 1e-21 * sum)
            break;
    }
    return sum;
}

// The clamp comes before the rounding because the filter can overshoot the 16-bit range, and a
// narrowing cast would wrap a loud peak to the opposite sign.
int16_t rateConverterClamp16(float v) { return int16_t(std::lrint(std::clamp(v, -32768.0f, 32767.0f))); }

} // namespace

SoundRateConverter::SoundRateConverter() = default;
SoundRateConverter::~SoundRateConverter() = default;

void SoundRateConverter::reset(double inRate, double outRate)
{
    // A rate that is zero, negative or not a number falls back to 44100, so the divisions by the
    // rates stay defined.
    m_inRate = inRate > 0 ? inRate : 44100;
    m_outRate = outRate > 0 ? outRate : 44100;
    m_accumulator = 0;
    std::memset(m_left, 0, sizeof m_left);
    std::memset(m_right, 0, sizeof m_right);
    m_historyHead = 0;
    // The table depends on the rate pair alone, so a restart at the same rates keeps it; equal
    // rates need none.
    if (m_inRate == m_outRate || (m_taps && m_tapsIn == m_inRate && m_tapsOut == m_outRate))
        return;
    // One row more than the phases, because convert() rounds to the nearest phase and may land on
    // kPhases itself.
    if (!m_taps)
        m_taps = std::make_unique<float[]>(size_t(kPhases + 1) * kTaps);
    m_tapsIn = m_inRate;
    m_tapsOut = m_outRate;
    // Going down from 48000 to 44100 gives 0.91875 of the input's band; going up leaves it at 1.
    const double cutoff = std::min(m_outRate / m_inRate, 1.0);
    for (int phase = 0; phase <= kPhases; ++phase) {
        const double fraction = double(phase) / kPhases;
        float* row = m_taps.get() + phase * kTaps;
        double sum = 0;
        for (int j = 0; j < kTaps; ++j) {
            const double t = (j - 15) - fraction;
            const double a = cutoff * t * 3.14159265358979323846;
            const double sinc = std::fabs(a) < 1.8e-8 ? 1.0 : std::sin(a) / a;
            const double r = 1 - (t / 16) * (t / 16);
            const double window = r > 0 ? rateConverterBesselI0(8 * std::sqrt(r)) : 0;
            row[j] = float(sinc * window);
            sum += row[j];
        }
        // Scaling each row to a sum of 1 keeps a constant input at the same level in every phase.
        for (int j = 0; j < kTaps; ++j)
            row[j] = float(row[j] / (sum != 0 ? sum : 1));
    }
}

int32_t SoundRateConverter::convert(const int16_t* in, int32_t inFrames, int32_t inChannels, int16_t* out,
    int32_t capacity, int32_t outChannels, int32_t& consumed)
{
    consumed = 0;
    int32_t written = 0;
    const bool filtered = m_inRate != m_outRate;
    while (written < capacity) {
        // From 22050 to 44100, one input frame takes the balance from 0 to -44100; two outputs, at
        // phases 0 and 128, bring it back to 0.
        if (m_accumulator < 0) {
            float left, right;
            const float* lefts = m_left + m_historyHead;
            const float* rights = m_right + m_historyHead;
            if (!filtered) {
                left = lefts[kTaps - 1];
                right = rights[kTaps - 1];
            } else {
                const int phase = int(std::lrint((m_accumulator + m_outRate) / m_outRate * kPhases));
                const float* row = m_taps.get() + std::clamp(phase, 0, kPhases) * kTaps;
                left = right = 0;
                for (int j = 0; j < kTaps; ++j) {
                    left += row[j] * lefts[j];
                    right += row[j] * rights[j];
                }
            }
            if (out) {
                out[written * outChannels] = rateConverterClamp16(left);
                if (outChannels == 2)
                    out[written * 2 + 1] = rateConverterClamp16(right);
            }
            ++written;
            m_accumulator += m_inRate;
            continue;
        }
        if (consumed >= inFrames)
            break;
        const int16_t* frame = in + consumed * inChannels;
        const float l = frame[0];
        const float r = inChannels == 2 ? frame[1] : frame[0];
        // Once the head moves on it points at the oldest frame, so index kTaps - 1 from there is
        // the newest.
        m_left[m_historyHead] = m_left[m_historyHead + kTaps] = l;
        m_right[m_historyHead] = m_right[m_historyHead + kTaps] = r;
        m_historyHead = (m_historyHead + 1) % kTaps;
        ++consumed;
        m_accumulator -= m_outRate;
    }
    return written;
}

int64_t SoundRateConverter::inputFramesFor(int64_t outFrames) const
{
    if (outFrames <= 0)
        return 0;
    // 1024 output frames from 22050 to 44100 give 512 + 1 = 513; the extra frame covers a balance
    // left over from earlier calls.
    return int64_t(std::ceil(double(outFrames) * m_inRate / m_outRate)) + 1;
}

} // namespace tapestry
