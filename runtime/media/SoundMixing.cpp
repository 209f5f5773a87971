/*
 * Converts, scales, measures and adds raw sound samples held in buffers the caller supplies.
 * Nothing is kept between calls except the previous frame that convertFormat reads and updates, so
 * each channel needs its own. Samples are widened to 32 or 64 bits for the arithmetic and narrowed
 * again with clamping, so loud results flatten at the limits instead of wrapping. Byte buffers go
 * through one pair of little-endian helpers, while the transform and peak steps take 16-bit
 * samples directly.
 */
#include "runtime/media/SoundMixing.h"

#include <algorithm>
#include <cstring>

namespace tapestry::soundmixing {

namespace {

int16_t saturate16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767)); }

// Built from single bytes, so p needs no alignment; the cast through int16_t restores the sign.
int32_t read16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | (p[1] << 8))); }

// Clamps first, so callers may pass sums and averages outside the 16-bit range.
void write16(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint16_t>(saturate16(value));
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

} // namespace

// All input is unpacked before the rate changes, so when the rate goes down, work must have room
// for 2 x the input frames. The rate steps then run in place in work.
int convertFormat(
    const uint8_t* in, int frames, uint8_t from, uint8_t to, PreviousFrame& previous, int32_t* work, uint8_t* out)
{
    const bool wide = from & k16Bit;
    bool stereo = from & kStereo;
    // Unpack into work as left, right pairs (mono in left only) in the source's sample values.
    for (int i = 0; i < frames; ++i) {
        const int step = wide ? 2 : 1;
        const uint8_t* p = in + size_t(i) * size_t(bytesPerFrame(from));
        work[2 * i] = wide ? read16(p) : p[0];
        work[2 * i + 1] = stereo ? (wide ? read16(p + step) : p[step]) : work[2 * i];
    }
    // An empty buffer leaves previous untouched, so the next one still joins on to the last real
    // frame.
    if (frames == 0)
        return 0;
    // Both must be taken before the rate loops overwrite work. Without a previous frame the first
    // frame stands in for it, so a sound does not start with a ramp from zero.
    const PreviousFrame before = previous.valid ? previous : PreviousFrame { work[0], work[1], true };
    previous = { work[2 * (frames - 1)], work[2 * (frames - 1) + 1], true };

    int n = frames;
    for (int rate = rateCode(from); rate > rateCode(to); --rate) {
        // Stereo averages adjacent frames; mono keeps every other sample.
        const int half = n / 2;
        // Going upwards is safe in place, as writes never pass the reads. An odd last frame is
        // dropped: 5 frames become 2.
        for (int i = 0; i < half; ++i) {
            if (stereo) {
                work[2 * i] = (work[4 * i] + work[4 * i + 2]) / 2;
                work[2 * i + 1] = (work[4 * i + 1] + work[4 * i + 3]) / 2;
            } else {
                work[2 * i] = work[2 * i + 1] = work[4 * i];
            }
        }
        n = half;
    }
    for (int rate = rateCode(from); rate < rateCode(to); ++rate) {
        // Each new frame in between is the average of its neighbours; the first leans on the
        // previous buffer's last frame.
        for (int i = n - 1; i >= 0; --i) {
            const int32_t left = work[2 * i];
            const int32_t right = work[2 * i + 1];
            const int32_t prevLeft = i > 0 ? work[2 * (i - 1)] : before.left;
            const int32_t prevRight = i > 0 ? work[2 * (i - 1) + 1] : before.right;
            work[4 * i + 2] = left;
            work[4 * i + 3] = right;
            work[4 * i] = (prevLeft + left) / 2;
            work[4 * i + 1] = (prevRight + right) / 2;
        }
        n *= 2;
    }
    const bool wideOut = to & k16Bit;
    // 8-bit samples are centred on 128: 0 becomes -32768 and 255 becomes 32512; the other way,
    // 32767 becomes 255.
    if (wide != wideOut) {
        for (int i = 0; i < 2 * n; ++i)
            work[i] = wideOut ? (work[i] - 128) * 256 : (work[i] >> 8) + 128;
    }
    const bool stereoOut = to & kStereo;
    if (stereo && !stereoOut) {
        for (int i = 0; i < n; ++i)
            work[2 * i] = work[2 * i + 1] = (work[2 * i] + work[2 * i + 1]) / 2;
    }
    stereo = stereoOut;
    // Mono into stereo duplicates: the right of a mono frame already holds the left.
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < (stereo ? 2 : 1); ++c) {
            const int32_t value = work[2 * i + c];
            if (wideOut)
                write16(out + size_t(i * bytesPerFrame(to) + c * 2), value);
            else
                out[size_t(i * bytesPerFrame(to) + c)] = uint8_t(std::clamp(value, 0, 255));
        }
    }
    return n;
}

namespace {

// The left and right level at a 44.1 kHz position.
void levelAt(const SoundEnvelopePoint* points, int count, int64_t position, int32_t& left, int32_t& right)
{
    if (position <= points[0].position) {
        left = points[0].leftLevel;
        right = points[0].rightLevel;
        return;
    }
    for (int i = 1; i < count; ++i) {
        if (position < points[i].position) {
            const SoundEnvelopePoint& a = points[i - 1];
            const SoundEnvelopePoint& b = points[i];
            // The span cannot be zero: position has reached point a and is still before b. From
            // level 0 at 0 to 32768 at 1000, position 250 gives 32768 * 250 / 1000 = 8192.
            const int64_t span = int64_t(b.position) - a.position;
            const int64_t at = position - a.position;
            left = int32_t(a.leftLevel + (int64_t(b.leftLevel) - a.leftLevel) * at / span);
            right = int32_t(a.rightLevel + (int64_t(b.rightLevel) - a.rightLevel) * at / span);
            return;
        }
    }
    left = points[count - 1].leftLevel;
    right = points[count - 1].rightLevel;
}

} // namespace

void applyEnvelope(
    uint8_t* samples, int frames, uint8_t format, const SoundEnvelopePoint* points, int count, int64_t position)
{
    // levelAt reads the first point unconditionally, so an empty envelope must stop here.
    if (count <= 0 || frames <= 0)
        return;
    const bool wide = format & k16Bit;
    const int channels = channelsOf(format);
    for (int i = 0; i < frames; ++i) {
        int32_t left = 0;
        int32_t right = 0;
        levelAt(points, count, position + i, left, right);
        if (channels == 1)
            left = right = (left + right) / 2;
        for (int c = 0; c < channels; ++c) {
            const int64_t level = c == 0 ? left : right;
            // Full level leaves the sample as it is.
            if (level >= 32768)
                continue;
            if (wide) {
                uint8_t* p = samples + size_t(i * channels + c) * 2;
                write16(p, int32_t(read16(p) * level / 32768));
            } else {
                uint8_t& s = samples[size_t(i * channels + c)];
                // Scales the distance from the 128 midpoint, so silence stays silent: 228 at level
                // 16384 gives 128 + 50 = 178.
                s = uint8_t(128 + (int64_t(s) - 128) * level / 32768);
            }
        }
    }
}

// A matrix product with a applied first, so swapping the arguments can change the result. Each
// product of two percentages is divided by 100: volumes 50 and 50 give 25.
SoundTransform combine(const SoundTransform& a, const SoundTransform& b)
{
    SoundTransform r;
    r.volume = a.volume * b.volume / 100;
    r.leftFromLeft = (a.leftFromLeft * b.leftFromLeft + a.rightFromLeft * b.leftFromRight) / 100;
    r.leftFromRight = (a.leftFromRight * b.leftFromLeft + a.rightFromRight * b.leftFromRight) / 100;
    r.rightFromLeft = (a.rightFromLeft * b.rightFromRight + a.leftFromLeft * b.rightFromLeft) / 100;
    r.rightFromRight = (a.rightFromRight * b.rightFromRight + a.leftFromRight * b.rightFromLeft) / 100;
    return r;
}

void applyTransform(int16_t* samples, int frames, bool stereo, const SoundTransform& t)
{
    if (t.isIdentity())
        return;
    for (int i = 0; i < frames; ++i) {
        if (stereo) {
            // Both inputs are read before either is written, since each output may use both.
            // Volume and matrix are each percentages, hence the division by 10000.
            const int64_t l = samples[2 * i];
            const int64_t r = samples[2 * i + 1];
            samples[2 * i] = saturate16(t.volume * (t.leftFromLeft * l + t.leftFromRight * r) / 10000);
            samples[2 * i + 1] = saturate16(t.volume * (t.rightFromLeft * l + t.rightFromRight * r) / 10000);
        } else {
            // Mono takes the volume only; the channel matrix has no effect.
            samples[i] = saturate16(int64_t(t.volume) * samples[i] / 100);
        }
    }
}

void peaks(const int16_t* samples, int frames, bool stereo, int32_t& left, int32_t& right)
{
    int32_t minL = 32767, maxL = -32768, minR = 32767, maxR = -32768;
    for (int i = 0; i < frames; ++i) {
        const int32_t l = stereo ? samples[2 * i] : samples[i];
        const int32_t r = stereo ? samples[2 * i + 1] : l;
        minL = std::min(minL, l);
        maxL = std::max(maxL, l);
        minR = std::min(minR, r);
        maxR = std::max(maxR, r);
    }
    // The difference between highest and lowest sample, so a constant offset measures 0 and full
    // swing 65535. The starting extremes would give a negative result for no frames.
    left = frames > 0 ? maxL - minL : 0;
    right = frames > 0 ? maxR - minR : 0;
}

// The samples argument counts single values, not frames, so a stereo buffer passes twice its
// frames.
void mixSaturating(const uint8_t* const* sources, int count, int samples, uint8_t format, int32_t* sums, uint8_t* out)
{
    const bool wide = format & k16Bit;
    const size_t bytes = size_t(samples) * (wide ? 2 : 1);
    if (count == 0) {
        std::memset(out, silenceOf(format), bytes);
        return;
    }
    // A lone source needs no sums or clamping; out must not overlap it.
    if (count == 1) {
        std::memcpy(out, sources[0], bytes);
        return;
    }
    // Sums in blocks of 1024 samples; 8-bit samples add their offsets from 128.
    for (int base = 0; base < samples; base += 1024) {
        const int block = std::min(1024, samples - base);
        std::fill(sums, sums + block, 0);
        for (int s = 0; s < count; ++s) {
            for (int i = 0; i < block; ++i)
                sums[i] += wide ? read16(sources[s] + size_t(base + i) * 2) : sources[s][base + i] - 128;
        }
        // Clamping waits until all sources are added, so opposite signs can cancel: 30000 + 10000
        // - 20000 gives 20000, not 12767.
        for (int i = 0; i < block; ++i) {
            if (wide)
                write16(out + size_t(base + i) * 2, sums[i]);
            else
                out[base + i] = uint8_t(std::clamp(sums[i] + 128, 0, 255));
        }
    }
}

} // namespace tapestry::soundmixing
