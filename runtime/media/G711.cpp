/*
 * Converts 16-bit samples to and from A-law and u-law bytes, and fills in lost audio frames by
 * repeating the last pitch period of what was heard. After a successful init, each frame in order
 * goes through exactly one of the good-frame or conceal calls. Both end by saving the frame to the
 * history and handing back older samples, so output lags input by kDelay samples. The count of
 * lost frames in a row decides how the repetition grows, fades and finally turns silent.
 */
#include "runtime/media/G711.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

constexpr int16_t kALawSegmentEnds[8] = { 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF };
constexpr int16_t kULawSegmentEnds[8] = { 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF };
constexpr int kULawClip = 8159;
constexpr int kULawBias = 132;

// The ends ascend, so the first one not below the value names its segment; 8 means the value lies
// beyond the last.
int segmentOf(int value, const int16_t* ends)
{
    for (int i = 0; i < 8; ++i)
        if (value <= ends[i])
            return i;
    return 8;
}

int16_t clipTruncate(double value)
{
    if (value > 32767.0)
        return 32767;
    if (value < -32768.0)
        return -32768;
    return static_cast<int16_t>(value);
}

// Linear cross-fade from `from` to `to` over count samples into out (which may alias either).
void crossFade(const int16_t* from, const int16_t* to, int16_t* out, int count)
{
    if (count <= 0)
        return;
    // The weights start one step in and finish wholly on `to`: for four samples `from` counts
    // 0.75, 0.5, 0.25 and 0.
    const double step = 1.0 / count;
    double fromWeight = 1.0 - step;
    double toWeight = step;
    for (int i = 0; i < count; ++i) {
        out[i] = clipTruncate(fromWeight * from[i] + toWeight * to[i]);
        fromWeight -= step;
        toWeight += step;
    }
}

} // namespace

uint8_t linearToALaw(int16_t sample)
{
    int value = sample >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // The extra 1 maps -1 to 0 and -4096 to 4095, so the negative side fits the same segments
        // as the positive one.
        value = -value - 1;
    }
    const int segment = segmentOf(value, kALawSegmentEnds);
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    // Sample 1000 shifts to 125, in segment 2 with low bits 15: code 0x2F, sent as 0xFA.
    code |= (segment < 2 ? value >> 1 : value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t aLawToLinear(uint8_t code)
{
    const int value = code ^ 0x55;
    int magnitude = (value & 0x0F) << 4;
    const int segment = (value & 0x70) >> 4;
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

uint8_t linearToULaw(int16_t sample)
{
    int value = sample >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    // Sample 1000 becomes 250 + 33 = 283, segment 3, sent as 0xCE and decoded as 988. A clipped
    // value becomes 8192, just past the last end, and takes the segment 8 exit below: 0x80 when
    // positive, 0x00 when negative.
    value = std::min(value, kULawClip) + (kULawBias >> 2);
    const int segment = segmentOf(value, kULawSegmentEnds);
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    const int code = (segment << 4) | ((value >> (segment + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t uLawToLinear(uint8_t code)
{
    const int value = static_cast<uint8_t>(~code);
    const int magnitude = (((value & 0x0F) << 3) + kULawBias) << ((value & 0x70) >> 4);
    return static_cast<int16_t>((value & 0x80) ? kULawBias - magnitude : magnitude - kULawBias);
}

bool LossConcealer::init(int frameSize)
{
    // A refused size leaves the current state untouched; an accepted one discards all history.
    if (frameSize < 1 || frameSize > kMaxFrameSize)
        return false;
    *this = LossConcealer();
    m_frameSize = frameSize;
    m_attenuationStep = 0.2 / (2.0 * frameSize);
    return true;
}

// Slides a window over the older samples and scores its likeness to the newest ones; a later
// offset means a shorter period. A coarse pass takes even offsets and every second sample, then
// the offsets next to the winner are compared using every sample.
int LossConcealer::findPitch() const
{
    const int16_t* end = m_pitchBuffer + kHistoryLength;
    const int16_t* last = end - kCorrelationLength;
    const int16_t* earlier = end - kCorrelationBuffer;
    auto score = [&](int offset, int step) {
        double energy = 0;
        double correlation = 0;
        const int16_t* segment = earlier + offset;
        for (int i = 0; i < kCorrelationLength; i += step) {
            energy += double(segment[i]) * segment[i];
            correlation += double(segment[i]) * last[i];
        }
        // Signed, so that a period in opposite phase never wins.
        return correlation * std::abs(correlation) / std::max(energy, 250.0);
    };
    int best = 0;
    double bestScore = score(0, 2);
    for (int offset = 2; offset <= kPitchRange; offset += 2) {
        const double s = score(offset, 2);
        // A tie goes to the later offset, hence the shorter period.
        if (s >= bestScore) {
            bestScore = s;
            best = offset;
        }
    }
    const int from = std::max(best - 1, 0);
    const int to = std::min(best + 1, kPitchRange);
    best = from;
    bestScore = score(from, 1);
    for (int offset = from + 1; offset <= to; ++offset) {
        const double s = score(offset, 1);
        if (s > bestScore) {
            bestScore = s;
            best = offset;
        }
    }
    return kMaxPitch - best;
}

// Reads the repeated stretch as a loop, keeping its place between calls so that successive frames
// stay in phase. The stretch must not be empty, or the loop would never advance.
void LossConcealer::readContinuation(int16_t* out, int count)
{
    while (count > 0) {
        const int run = std::min(m_pitchBufferLength - m_offset, count);
        std::memcpy(out, m_pitchBuffer + m_pitchBufferStart + m_offset, size_t(run) * sizeof(int16_t));
        m_offset += run;
        if (m_offset == m_pitchBufferLength)
            m_offset = 0;
        out += run;
        count -= run;
    }
}

void LossConcealer::crossFadeLastQuarter()
{
    // Fades the end of the stretch into the samples just before its start, so wrapping from end to
    // start makes no jump.
    int16_t* tail = m_pitchBuffer + kHistoryLength - m_overlap;
    crossFade(m_lastQuarter, m_pitchBuffer + m_pitchBufferStart - m_overlap, tail, m_overlap);
}

void LossConcealer::attenuate(int16_t* out) const
{
    // The first lost frame has no entry here; the second starts at gain 1.0, the third at 0.8, the
    // fifth at 0.4.
    double gain = 1.0 - 0.2 * (m_erasedCount - 1);
    for (int i = 0; i < m_frameSize; ++i) {
        out[i] = clipTruncate(out[i] * gain);
        gain -= m_attenuationStep;
    }
}

void LossConcealer::saveFrame(int16_t* frame)
{
    const int n = m_frameSize;
    std::memmove(m_history, m_history + n, size_t(kHistoryLength - n) * sizeof(int16_t));
    // The new frame must be stored before the next copy overwrites it with the delayed samples.
    std::memcpy(m_history + kHistoryLength - n, frame, size_t(n) * sizeof(int16_t));
    std::memcpy(frame, m_history + kHistoryLength - n - kDelay, size_t(n) * sizeof(int16_t));
}

void LossConcealer::concealFrame(int16_t* out)
{
    if (m_frameSize == 0)
        return;
    if (m_erasedCount == 0) {
        // Works on a snapshot, because saving concealed frames keeps shifting the history during
        // the loss.
        std::memcpy(m_pitchBuffer, m_history, sizeof(m_history));
        m_pitch = findPitch();
        m_overlap = m_pitch / 4;
        // Kept unblended, since each lengthening of the stretch fades from these original samples
        // again.
        std::memcpy(m_lastQuarter, m_pitchBuffer + kHistoryLength - m_overlap, size_t(m_overlap) * sizeof(int16_t));
        m_offset = 0;
        m_pitchBufferLength = m_pitch;
        m_pitchBufferStart = kHistoryLength - m_pitchBufferLength;
        crossFadeLastQuarter();
        readContinuation(out, m_frameSize);
    } else if (m_erasedCount == 1 || m_erasedCount == 2) {
        int16_t continuation[kDelay];
        const int savedOffset = m_offset;
        // Peeks at how the old stretch would go on, to fade into the longer one; the offset is
        // then put back because nothing was played yet.
        readContinuation(continuation, m_overlap);
        m_offset = savedOffset;
        // Dropping whole periods keeps the phase: at pitch 60, offset 100 becomes 40.
        while (m_offset > m_pitch)
            m_offset -= m_pitch;
        // The history holds more than three longest periods and their overlap, so it always fits.
        m_pitchBufferLength += m_pitch;
        m_pitchBufferStart = kHistoryLength - m_pitchBufferLength;
        crossFadeLastQuarter();
        readContinuation(out, m_frameSize);
        crossFade(continuation, out, out, m_overlap);
        attenuate(out);
    } else if (m_erasedCount >= 5) {
        std::fill(out, out + m_frameSize, int16_t(0));
    } else {
        readContinuation(out, m_frameSize);
        attenuate(out);
    }
    // The cap still lets the good-frame path tell a long loss, whose continuation has gain 0
    // there.
    m_erasedCount = std::min(m_erasedCount + 1, 6);
    saveFrame(out);
}

void LossConcealer::addGoodFrame(int16_t* frame)
{
    if (m_frameSize == 0)
        return;
    if (m_erasedCount > 0) {
        // Longer losses get a longer fade back to real audio, limited to the frame.
        const int n = std::min(m_frameSize, m_overlap + kEndOverlapStep * (m_erasedCount - 1));
        int16_t continuation[kMaxFrameSize];
        readContinuation(continuation, n);
        if (n > 0) {
            const double step = 1.0 / n;
            const double gain = std::max(0.0, 1.0 - 0.2 * (m_erasedCount - 1));
            double continuationWeight = (1.0 - step) * gain;
            double frameWeight = step;
            for (int i = 0; i < n; ++i) {
                frame[i] = clipTruncate(continuationWeight * continuation[i] + frameWeight * frame[i]);
                // Stepping by the scaled amount brings the continuation to zero just as the frame
                // reaches full weight, whatever the gain.
                continuationWeight -= step * gain;
                frameWeight += step;
            }
        }
        m_erasedCount = 0;
    }
    saveFrame(frame);
}

} // namespace tapestry
