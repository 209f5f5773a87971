/*
 * Converts between 16-bit PCM and bit-packed transform frames. A frame holds 23 band levels, then
 * two halves of 124 quantised coefficients that share those levels and one bit allocation. The
 * encoder folds and transforms each half in analyseHalf and writes table indices; the decoder
 * reads them back and overlaps the inverse transforms in synthesiseHalf. The allocation itself is
 * not stored: both sides compute it with allocateBits from the same quantised levels, so a change
 * there alters how existing frames are read. The handle carries 64 overlap values from one half to
 * the next, so the frames of a stream must go through one handle in order.
 */
#include "runtime/media/Nellymoser.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/platform/PlatformClock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

constexpr int kBands = 23;
// A half has 128 coefficients, but the last four are not coded and the decoder leaves them at
// zero.
constexpr int kCoded = 124;
constexpr int kHalf = 128;
// The most bits one half's coefficients may take. The levels before them take 6 + 22 * 5 = 116
// bits.
constexpr int kDetailBits = 198;

// Band b covers the coefficients from entry b up to, but not including, entry b + 1. The last
// entry must equal kCoded, since spreadLevels fills the level array through this table.
constexpr int kBandStart[kBands + 1]
    = { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 21, 24, 28, 32, 37, 43, 49, 56, 64, 73, 83, 95, 109, 124 };

// Levels are logarithmic, with 2048 units for each doubling of the amplitude. The first entry,
// 3134, stands for an amplitude of about 2.9. A 6-bit index reaches exactly these 64 entries.
constexpr int16_t kInitialLevels[64] = { 3134, 5342, 6870, 7792, 8569, 9185, 9744, 10191, 10631, 11061, 11434, 11770,
    12116, 12513, 12925, 13300, 13674, 14027, 14352, 14716, 15117, 15477, 15824, 16157, 16513, 16804, 17090, 17401,
    17679, 17948, 18238, 18520, 18764, 19078, 19381, 19640, 19921, 20205, 20500, 20813, 21162, 21465, 21794, 22137,
    22453, 22756, 23067, 23350, 23636, 23926, 24227, 24521, 24819, 25107, 25414, 25730, 26120, 26497, 26895, 27344,
    27877, 28463, 29426, 31355 };

// Changes from one band's level to the next, chosen by a 5-bit index. Index 17, a change of -1, is
// the closest to staying level.
constexpr int16_t kLevelSteps[32]
    = { -11725, -9420, -7910, -6801, -5948, -5233, -4599, -4039, -3507, -3030, -2596, -2170, -1774, -1383, -1016, -660,
          -329, -1, 337, 696, 1085, 1512, 1962, 2433, 2968, 3569, 4314, 5279, 6622, 8154, 10076, 12975 };

// One ascending run of 2^b levels per bit count b = 1..6, the run of b starting at 2^b - 1.
constexpr float kDequant[127] = { 0.0f,
    // b = 1
    -0.847256f, 0.722471f,
    // b = 2
    -1.524748f, -0.453148f, 0.375361f, 1.47179f,
    // b = 3
    -1.982258f, -1.192938f, -0.582937f, -0.069378f, 0.390957f, 0.90692f, 1.486274f, 2.221541f,
    // b = 4
    -2.388787f, -1.806754f, -1.410542f, -1.077361f, -0.799501f, -0.555811f, -0.333402f, -0.132449f, 0.056802f,
    0.254877f, 0.477355f, 0.738685f, 1.044306f, 1.395446f, 1.809875f, 2.391876f,
    // b = 5
    -2.389383f, -1.988468f, -1.751404f, -1.564312f, -1.392213f, -1.216465f, -1.04695f, -0.89051f, -0.764558f,
    -0.645458f, -0.525928f, -0.405955f, -0.302972f, -0.20969f, -0.123987f, -0.047923f, 0.025773f, 0.100134f, 0.173718f,
    0.258554f, 0.35229f, 0.456988f, 0.576775f, 0.700316f, 0.842552f, 1.009388f, 1.182135f, 1.353456f, 1.532082f,
    1.733262f, 1.972235f, 2.397814f,
    // b = 6
    -2.575631f, -2.057332f, -1.898492f, -1.772781f, -1.66626f, -1.574218f, -1.499332f, -1.431664f, -1.365228f,
    -1.300099f, -1.228093f, -1.158858f, -1.092125f, -1.013574f, -0.920285f, -0.828705f, -0.737489f, -0.644776f,
    -0.559094f, -0.485714f, -0.411032f, -0.34597f, -0.285116f, -0.234162f, -0.187058f, -0.14425f, -0.110717f,
    -0.073968f, -0.036561f, -0.007329f, 0.020361f, 0.047904f, 0.075197f, 0.0981f, 0.122039f, 0.1459f, 0.169435f,
    0.197046f, 0.225243f, 0.255687f, 0.28701f, 0.31971f, 0.352583f, 0.388907f, 0.433492f, 0.476946f, 0.520482f,
    0.564453f, 0.612204f, 0.668593f, 0.734165f, 0.803216f, 0.878404f, 0.956621f, 1.039707f, 1.129377f, 1.221116f,
    1.308028f, 1.40248f, 1.505682f, 1.622773f, 1.772496f, 1.943088f, 2.290393f };

// The transform's fixed tables: the rising half of the 256-point sine window, the pre- and
// post-rotations of the 128-point DCT-IV (the post-rotation carrying the factor 1/8) and the
// twiddles of its 64-point complex FFT.
struct Tables {
    float window[kHalf];
    float preCos[64], preSin[64];
    float postCos[64], postSin[64];
    float fftCos[32], fftSin[32];
    int bitReverse[64];

    Tables()
    {
        const double pi = 3.14159265358979323846;
        for (int n = 0; n < kHalf; ++n)
            window[n] = float(std::sin(pi * (n + 0.5) / 256.0));
        for (int k = 0; k < 64; ++k) {
            preCos[k] = float(std::cos(pi * (4 * k + 1) / 512.0));
            preSin[k] = float(-std::sin(pi * (4 * k + 1) / 512.0));
            postCos[k] = float(0.125 * std::cos(k * pi / 128.0));
            postSin[k] = float(-0.125 * std::sin(k * pi / 128.0));
        }
        for (int k = 0; k < 32; ++k) {
            // The negative sine makes this the forward FFT; dct4's rotations rely on that sign.
            fftCos[k] = float(std::cos(2.0 * pi * k / 64.0));
            fftSin[k] = float(-std::sin(2.0 * pi * k / 64.0));
        }
        for (int i = 0; i < 64; ++i) {
            int r = 0;
            // Reverses the six bits of the index: 6, binary 000110, becomes 24, binary 011000.
            for (int b = 0; b < 6; ++b)
                r |= ((i >> b) & 1) << (5 - b);
            bitReverse[i] = r;
        }
    }
};

const Tables& tables()
{
    // Built on first use and exactly once, even if several threads arrive together.
    static const Tables t;
    return t;
}

// The window at n = 0..255 (the tabulated rising half mirrored).
float windowAt(const Tables& t, int n) { return n < kHalf ? t.window[n] : t.window[255 - n]; }

// d[n] = 1/8 * sum over k of x[k] cos(pi/128 (n + 1/2)(k + 1/2)), n = 0..127, through a 64-point
// complex FFT of the pre-rotated pairs (x[2k], x[127 - 2k]).
void dct4(const float* x, float* d)
{
    const Tables& t = tables();
    float re[64], im[64];
    for (int k = 0; k < 64; ++k) {
        // Even inputs are taken from the front and odd ones from the back: k = 0 pairs x[0] with
        // x[127], k = 63 pairs x[126] with x[1].
        const float a = x[2 * k], b = x[127 - 2 * k];
        // Storing in bit-reversed order lets the passes below work in place and leave their result
        // in natural order.
        const int j = t.bitReverse[k];
        re[j] = a * t.preCos[k] - b * t.preSin[k];
        im[j] = a * t.preSin[k] + b * t.preCos[k];
    }
    // Six passes with spans 1 to 32. The twiddle step shrinks as the span grows, so the one table
    // of 32 serves them all.
    for (int span = 1; span < 64; span <<= 1) {
        const int step = 32 / span;
        for (int start = 0; start < 64; start += 2 * span) {
            for (int i = 0; i < span; ++i) {
                const float wr = t.fftCos[i * step], wi = t.fftSin[i * step];
                const int p = start + i, q = p + span;
                const float tr = re[q] * wr - im[q] * wi;
                const float ti = re[q] * wi + im[q] * wr;
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
        }
    }
    for (int m = 0; m < 64; ++m) {
        const float ur = re[m] * t.postCos[m] - im[m] * t.postSin[m];
        const float ui = re[m] * t.postSin[m] + im[m] * t.postCos[m];
        // Fills the even outputs from the front and the odd ones from the back, so after 64 rounds
        // each of the 128 is set once.
        d[2 * m] = ur;
        d[127 - 2 * m] = -ui;
    }
}

// Signed 32-bit shifts by a count of either sign, with the wrap-around of the 32-bit arithmetic.
int32_t shiftBy(int32_t v, int count)
{
    // The left shift is done unsigned because signed overflow is undefined, and counts of 32 or
    // more are handled apart for the same reason. Right shifts round down: -5 shifted by -1 gives
    // -3.
    if (count >= 0)
        return count >= 32 ? 0 : int32_t(uint32_t(v) << count);
    return -count >= 32 ? (v < 0 ? -1 : 0) : v >> -count;
}

// Shifts that bring v into [2^30, 2^31) or (-2^31, -2^30]; 31 for 0.
int headroom(int32_t v)
{
    // Zero stays zero however often it is doubled, so the loop below would never end.
    if (v == 0)
        return 31;
    int n = 0;
    if (v > 0) {
        while (v < (1 << 30)) {
            v = int32_t(uint32_t(v) << 1);
            ++n;
        }
    } else {
        while (v > -(1 << 30)) {
            v = int32_t(uint32_t(v) << 1);
            ++n;
        }
    }
    return n;
}

// Counts the bits a half would need at a given offset. A coefficient gets its distance above the
// offset in units of 2^s1, rounded and held to 0..6. With s1 = 11 a distance of 5,000 gives (5,000
// + 1,024) >> 11 = 2 bits. A higher offset never raises the total, which the search in
// allocateBits depends on.
int bitsFor(const int16_t* q, int16_t offset, int s1)
{
    const int32_t round = shiftBy(1, s1 - 1);
    int total = 0;
    for (int i = 0; i < kCoded; ++i) {
        const int32_t v = int32_t(q[i]) - offset;
        if (v < 0)
            continue;
        const int32_t b = shiftBy(v + round, -s1);
        total += b > 6 ? 6 : b;
    }
    return total;
}

// Takes bits from a ring buffer, lowest bit of each byte first. The position is a private copy, so
// the record changes when the caller stores it back. From a byte 0xB5 at bit 0, a 6-bit read gives
// 0x35, and the two bits left become the low bits of the next value.
class BitReader {
public:
    explicit BitReader(const NellyFrameIo& io)
        : m_io(io)
        , m_byte(io.readByte)
        , m_bit(io.readBit)
    {
    }
    uint32_t read(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= uint32_t((m_io.bits[m_byte] >> m_bit) & 1) << i;
            if (++m_bit == 8) {
                // Wraps to the start at the end of the buffer. checkCall has made sure that the
                // starting position lies inside it.
                m_bit = 0;
                if (++m_byte >= m_io.bitsLength)
                    m_byte = 0;
            }
        }
        return value;
    }
    void skip(int count)
    {
        // Goes in steps of eight because read builds a 32-bit value, and a single read of a longer
        // gap would shift past its width.
        while (count >= 8) {
            read(8);
            count -= 8;
        }
        read(count);
    }
    uint16_t byte() const { return m_byte; }
    uint8_t bit() const { return m_bit; }

private:
    const NellyFrameIo& m_io;
    uint16_t m_byte;
    uint8_t m_bit;
};

// The counterpart of BitReader with the same bit order and wrap. It sets or clears one bit at a
// time, so the buffer needs no clearing and the neighbouring bits of a shared byte stay as they
// are.
class BitWriter {
public:
    explicit BitWriter(const NellyFrameIo& io)
        : m_io(io)
        , m_byte(io.writeByte)
        , m_bit(io.writeBit)
    {
    }
    void write(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            const uint8_t mask = uint8_t(1u << m_bit);
            if ((value >> i) & 1)
                m_io.bits[m_byte] |= mask;
            else
                m_io.bits[m_byte] &= uint8_t(~mask);
            if (++m_bit == 8) {
                m_bit = 0;
                if (++m_byte >= m_io.bitsLength)
                    m_byte = 0;
            }
        }
    }
    void zeros(int count)
    {
        while (count >= 8) {
            write(0, 8);
            count -= 8;
        }
        write(0, count);
    }
    uint16_t byte() const { return m_byte; }
    uint8_t bit() const { return m_bit; }

private:
    const NellyFrameIo& m_io;
    uint16_t m_byte;
    uint8_t m_bit;
};

// Every coefficient's level and its amplitude 2^(level / 2048), from the band levels.
void spreadLevels(const float* bandLevels, float* levels)
{
    for (int b = 0; b < kBands; ++b)
        for (int i = kBandStart[b]; i < kBandStart[b + 1]; ++i)
            levels[i] = bandLevels[b];
}

// Runs before either codec touches its buffers, and the first failed test decides the code. Both
// positions must be valid, even the one the call does not use, and an empty bit buffer fails at
// the read position. The PCM length is not tested, so the caller must provide kSamples values.
// Callers take any nonzero result as failure, so kOk has to be 0.
uint16_t checkCall(NellyHandle* handle, NellyFrameIo* io, uint8_t kind)
{
    if (!handle || handle->magic != nelly::kMagic)
        return nelly::kBadHandle;
    if (handle->kind != kind)
        return kind == nelly::kEncoder ? nelly::kNotEncoder : nelly::kNotDecoder;
    if (!io)
        return nelly::kNoRecord;
    if (!io->bits)
        return nelly::kNoBits;
    if (!io->pcm)
        return nelly::kNoPcm;
    if (io->readByte >= io->bitsLength)
        return nelly::kBadReadByte;
    if (io->writeByte >= io->bitsLength)
        return nelly::kBadWriteByte;
    if (io->readBit > 7)
        return nelly::kBadReadBit;
    if (io->writeBit > 7)
        return nelly::kBadWriteBit;
    return nelly::kOk;
}

uint16_t create(NellyHandle** slot, uint8_t kind)
{
    if (!slot)
        return nelly::kNoRecord;
    auto* handle = static_cast<NellyHandle*>(std::calloc(1, sizeof(NellyHandle)));
    if (!handle)
        return nelly::kNoMemory;
    handle->magic = nelly::kMagic;
    handle->kind = kind;
    // The overlap starts at zero, so the first frame is combined with silence.
    handle->state = static_cast<float*>(std::calloc(64, sizeof(float)));
    if (!handle->state) {
        handle->magic = 0;
        handle->kind = 0;
        std::free(handle);
        return nelly::kNoMemory;
    }
    *slot = handle;
    return nelly::kOk;
}

uint16_t destroy(NellyHandle** slot, uint8_t kind)
{
    // A successful destroy clears the slot, so a second call through the same slot ends here
    // instead of freeing twice.
    if (!slot || !*slot)
        return nelly::kNoRecord;
    NellyHandle* handle = *slot;
    if (handle->magic != nelly::kMagic)
        return nelly::kBadHandle;
    if (handle->kind != kind)
        return nelly::kNotEncoder;
    handle->magic = 0;
    handle->kind = 0;
    std::free(handle->state);
    std::free(handle);
    *slot = nullptr;
    return nelly::kOk;
}

// A pseudo-random sign for coefficients that were given no bits.
float noiseSign()
{
    // The sign depends on the clock, so decoding the same frame twice can give different samples
    // where coefficients had no bits.
    const auto ms = int32_t(uint32_t(mvmplus::monotonicNanos() / 1000000u));
    return integerNoise(ms) <= 16384 ? -1.0f : 1.0f;
}

// One half's 128 coefficients into 128 samples: the inverse transform, windowed, overlapped with
// the second half of the previous block (kept in the state as the 64 values it derives from).
void synthesiseHalf(const float* coefficients, float* state, float* out)
{
    const Tables& t = tables();
    float d[kHalf];
    dct4(coefficients, d);
    // The transform gives 128 values for a 256-sample window, and the rest follows by symmetry.
    // The first 64 samples use d[64] to d[127], the next 64 the same values backwards and negated.
    // The stored values are mirrored likewise under the falling half of the window.
    for (int n = 0; n < 64; ++n) {
        const int m = n + 128;
        const float previous = -windowAt(t, m) * state[63 - n];
        out[n] = windowAt(t, n) * d[n + 64] + previous;
    }
    for (int n = 64; n < 128; ++n) {
        const int m = n + 128;
        const float previous = -windowAt(t, m) * state[n - 64];
        out[n] = windowAt(t, n) * -d[191 - n] + previous;
    }
    // The first half of d is what the next call overlaps. It must be saved after both loops, which
    // still read the previous values.
    std::memcpy(state, d, 64 * sizeof(float));
}

// 128 new samples into 128 coefficients, with the previous half's fold kept in the state.
void analyseHalf(const float* samples, float* state, float* coefficients)
{
    const Tables& t = tables();
    float folded[kHalf];
    // Folds the new samples under the falling half of the window into the first 64 inputs. The
    // other 64 come from the samples before them, so each transform spans the previous and the
    // current half.
    for (int p = 0; p < 64; ++p)
        folded[p] = -windowAt(t, 191 - p) * samples[63 - p] - windowAt(t, 192 + p) * samples[64 + p];
    for (int p = 64; p < kHalf; ++p)
        folded[p] = state[p - 64];
    // Prepares the rising-half fold of these samples for the next call. It must follow the copy
    // above, which needs the old state.
    for (int p = 64; p < kHalf; ++p)
        state[p - 64] = windowAt(t, p - 64) * samples[p - 64] - windowAt(t, 191 - p) * samples[191 - p];
    dct4(folded, coefficients);
}

} // namespace

// Shares kDetailBits among the coefficients by looking for an offset at which bitsFor comes to the
// budget, and returns the bits left over, never less than 0. Encoder and decoder must get the same
// result, hence the integer arithmetic after the levels are truncated.
int nelly::allocateBits(const float* levels, int* bits)
{
    constexpr int32_t kB = kDetailBits;
    int32_t maxLevel = 0;
    for (int i = 0; i < kCoded; ++i) {
        const auto v = int32_t(levels[i]);
        if (v > maxLevel)
            maxLevel = v;
    }
    // Scales the levels so that the largest fills a signed 16-bit value. A maximum of 20,000 has a
    // headroom of 16, so s0 is 0.
    const int s0 = headroom(maxLevel) - 16;
    int16_t q[kCoded];
    int32_t total = 0;
    for (int i = 0; i < kCoded; ++i) {
        const auto v = int32_t(levels[i]);
        auto shifted = int16_t(shiftBy(v, s0));
        // Three quarters of the level, 15,000 for 20,000. With a bit worth 2^s1 of this scale, a
        // coefficient needs about 2,731 level units more for each further bit.
        shifted = int16_t((3 * int32_t(shifted)) >> 2);
        q[i] = shifted;
        total += shifted;
    }
    const int s1 = s0 + 11;
    // First guess, as if no coefficient were clamped: the offset is (total - 198 * 2^s1) / 124.
    // The factor 4228 is 2^19 / 124 rounded down, so the multiplication and the shift after it do
    // the division in fixed point.
    int32_t sum = int32_t(uint32_t(total) - uint32_t(shiftBy(kB, s1)));
    const int shifts = headroom(sum);
    const int h = s1 + shifts;
    sum = shiftBy(sum, shifts);
    int32_t offset = ((4228 * 2) * (sum >> 16)) >> 16;
    offset = shiftBy(offset, s1 - (19 + h - 31));

    int16_t off = int16_t(offset);
    int s = bitsFor(q, off, s1);
    if (s != kB) {
        int32_t d = s - kB;
        int n = 0;
        // Scales the error up to keep precision in the 16-bit product. It is not zero here, which
        // the loop needs in order to end.
        while (d > -16385 && d < 16384) {
            d = int32_t(uint32_t(d) << 1);
            ++n;
        }
        // The error spread over the 124 coefficients. With 50 bits too many and s1 = 11 the offset
        // rises by 825; with too few bits the step is negative.
        const int32_t step = shiftBy(((4228 * 2) * int32_t(int16_t(d))) >> 16, s1 - (19 + n - 15));
        int counter = 1;
        int16_t previousOff;
        int previousS;
        // Moves by the same step until the total meets the budget or crosses it. The product of
        // the two errors stays positive as long as both lie on the same side.
        do {
            previousOff = off;
            off = int16_t(int32_t(previousOff) + step);
            previousS = s;
            s = bitsFor(q, off, s1);
            ++counter;
        } while (counter <= 19 && (s - kB) * (previousS - kB) > 0);

        if (s != kB) {
            int16_t upperOff, lowerOff;
            int upperS, lowerS;
            // Upper and lower refer to the bit totals, not the offsets: the side with too many
            // bits has the smaller offset.
            if (s > kB) {
                upperOff = off;
                upperS = s;
                lowerOff = previousOff;
                lowerS = previousS;
            } else {
                upperOff = previousOff;
                upperS = previousS;
                lowerOff = off;
                lowerS = s;
            }
            // Halves the interval, sharing the limit of 19 trials with the loop above. An exact
            // hit goes to the lower side, and the comparison below then picks it.
            while (counter <= 19 && s != kB) {
                const auto mid = int16_t((int32_t(lowerOff) + int32_t(upperOff)) >> 1);
                s = bitsFor(q, mid, s1);
                if (s > kB) {
                    upperOff = mid;
                    upperS = s;
                } else {
                    lowerOff = mid;
                    lowerS = s;
                }
                ++counter;
            }
            // Takes the side closer to the budget; on a tie the one with fewer bits wins.
            if (std::abs(upperS - kB) < std::abs(lowerS - kB)) {
                s = upperS;
                off = upperOff;
            } else {
                s = lowerS;
                off = lowerOff;
            }
        }
    }

    // Must use the same rounding and clamp as bitsFor, or s would not match the bits handed out.
    const int32_t round = shiftBy(1, s1 - 1);
    for (int i = 0; i < kCoded; ++i) {
        const int32_t v = int32_t(q[i]) - off;
        if (v < 0) {
            bits[i] = 0;
            continue;
        }
        const int32_t b = shiftBy(v + round, -s1);
        bits[i] = b > 6 ? 6 : int(b);
    }
    // Cuts an allocation that is over budget from the top. If all levels are 20,000, each
    // coefficient gets 2 bits and the total is 248, so the first 99 keep theirs and the other 25
    // get none.
    if (s > kB) {
        int sumBits = 0;
        int i = 0;
        for (; i < kCoded; ++i) {
            sumBits += bits[i];
            if (sumBits >= kB)
                break;
        }
        if (i < kCoded) {
            // The coefficient that crosses the limit keeps the part that fits: 4 bits on top of
            // 196 shrink to 2.
            bits[i] -= sumBits - kB;
            for (int j = i + 1; j < kCoded; ++j)
                bits[j] = 0;
        }
        s = kB;
    }
    return kB - s;
}

uint16_t nellyCreateEncoder(NellyHandle** slot) { return create(slot, nelly::kEncoder); }
uint16_t nellyCreateDecoder(NellyHandle** slot) { return create(slot, nelly::kDecoder); }
uint16_t nellyDestroyEncoder(NellyHandle** slot) { return destroy(slot, nelly::kEncoder); }
uint16_t nellyDestroyDecoder(NellyHandle** slot) { return destroy(slot, nelly::kDecoder); }

// Reads the levels, rebuilds the allocation and decodes both halves. The PCM count and the read
// position are stored at the end, so a rejected call leaves the record unchanged.
uint16_t nellyDecode(NellyHandle* handle, NellyFrameIo* io)
{
    if (uint16_t status = checkCall(handle, io, nelly::kDecoder))
        return status;
    BitReader reader(*io);
    float bandLevels[kBands];
    float level = kInitialLevels[reader.read(6)];
    bandLevels[0] = level;
    for (int b = 1; b < kBands; ++b) {
        // Each level builds on the previous one, so the steps must be read in band order. Five
        // bits cannot index past the 32 entries.
        level += kLevelSteps[reader.read(5)];
        bandLevels[b] = level;
    }
    float levels[kCoded];
    spreadLevels(bandLevels, levels);
    float amplitude[kCoded];
    for (int i = 0; i < kCoded; ++i)
        amplitude[i] = float(std::pow(2.0, double(levels[i]) / 2048.0));
    int bits[kCoded];
    const int unused = nelly::allocateBits(levels, bits);

    float samples[nelly::kSamples];
    for (int half = 0; half < 2; ++half) {
        float coefficients[kHalf] = {};
        for (int i = 0; i < kCoded; ++i) {
            const int b = bits[i];
            if (b >= 1) {
                const uint32_t index = reader.read(b);
                // The run for b bits starts at 2^b - 1. With b = 3 and index 5 this is entry 12,
                // 0.90692, scaled by the coefficient's amplitude.
                coefficients[i] = amplitude[i] * kDequant[(1 << b) - 1 + int(index)];
            } else {
                // A coefficient without bits is absent from the frame, so it gets about 0.7 of its
                // band's amplitude with a random sign.
                coefficients[i] = amplitude[i] * 0.7071f * noiseSign();
            }
        }
        if (half == 0)
            reader.skip(unused);
        synthesiseHalf(coefficients, handle->state, samples + half * kHalf);
    }
    // Corrupt level data can drive the amplitudes past the float range: what is not a number
    // becomes silence, and the overlap is not allowed to carry it into the next frames.
    for (int n = 0; n < nelly::kSamples; ++n) {
        const float v = samples[n];
        // The test for NaN has to come first: comparisons with NaN are false, and it would reach
        // the cast, where the result is undefined. Values in range lose their fraction, so 12.9
        // becomes 12.
        io->pcm[n] = std::isnan(v) ? int16_t(0)
            : v > 32767.0f         ? int16_t(32767)
            : v < -32768.0f        ? int16_t(-32768)
                                   : int16_t(v);
    }
    for (int i = 0; i < 64; ++i)
        if (!std::isfinite(handle->state[i]))
            handle->state[i] = 0;
    io->pcmCount = nelly::kSamples;
    io->readByte = reader.byte();
    io->readBit = reader.bit();
    return nelly::kOk;
}

uint16_t nellyEncode(NellyHandle* handle, NellyFrameIo* io)
{
    if (uint16_t status = checkCall(handle, io, nelly::kEncoder))
        return status;
    float input[nelly::kSamples];
    for (int n = 0; n < nelly::kSamples; ++n)
        input[n] = float(io->pcm[n]);
    float blocks[2][kHalf];
    // The order matters, because the second call needs the fold the first one leaves in the state.
    analyseHalf(input, handle->state, blocks[0]);
    analyseHalf(input + kHalf, handle->state, blocks[1]);

    BitWriter writer(*io);
    float bandLevels[kBands];
    float running = 0;
    for (int b = 0; b < kBands; ++b) {
        float energy = 0;
        for (int i = kBandStart[b]; i < kBandStart[b + 1]; ++i)
            energy += blocks[0][i] * blocks[0][i] + blocks[1][i] * blocks[1][i];
        // The mean square over both halves, since one level has to serve the two of them.
        energy = energy / float(2 * (kBandStart[b + 1] - kBandStart[b]));
        // Holding the energy to at least 1 keeps the logarithm from going below zero and covers
        // silence.
        const float logarithm = float(std::log(double(energy > 1.0f ? energy : 1.0f)));
        // 1.442695 is 1 / ln 2, so this is 1024 times the base-2 logarithm of the energy, or 2048
        // times that of the amplitude. An energy of 4,096 is an amplitude of 64 and gives 12,288.
        const float target = std::floor(logarithm * 1.442695f * 1024.0f + 0.5f);
        const int16_t* table = b == 0 ? kInitialLevels : kLevelSteps;
        const int entries = b == 0 ? 64 : 32;
        // The step is measured from the level the decoder will have, not from the previous target,
        // so rounding errors do not add up. A first target of 12,288 is stored as 12,116; if the
        // next band has the same target it wants 172 and gets the step 337.
        const float wanted = b == 0 ? target : target - running;
        int best = 0;
        float bestDistance = 0;
        for (int e = 0; e < entries; ++e) {
            const float diff = float(table[e]) - wanted;
            const float distance = diff * diff;
            if (e == 0 || distance < bestDistance) {
                best = e;
                bestDistance = distance;
            }
        }
        writer.write(uint32_t(best), b == 0 ? 6 : 5);
        running = b == 0 ? float(table[best]) : running + float(table[best]);
        bandLevels[b] = running;
    }
    float levels[kCoded];
    spreadLevels(bandLevels, levels);
    int bits[kCoded];
    // Uses the quantised levels, which are the ones the decoder rebuilds; the exact targets would
    // give another allocation.
    const int unused = nelly::allocateBits(levels, bits);
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < kCoded; ++i) {
            const int b = bits[i];
            if (b < 1)
                continue;
            const float scale = float(1.0 / std::pow(2.0, double(levels[i]) / 2048.0));
            const float x = blocks[half][i] * scale;
            const float* run = kDequant + (1 << b) - 1;
            // Finds the last entry below x, or entry 0 if there is none. This works because each
            // run is ascending.
            int low = 0, high = 1 << b;
            while (high - low > 1) {
                const int mid = (low + high) / 2;
                if (run[mid] < x)
                    low = mid;
                else
                    high = mid;
            }
            // Moves up if the next entry is strictly closer. With b = 2 and x = 0.9 the neighbours
            // are 0.375 and 1.472, and the lower one, index 2, is nearer.
            int index = low;
            if (low + 1 < (1 << b) && std::fabs(run[low + 1] - x) < std::fabs(x - run[low]))
                index = low + 1;
            writer.write(uint32_t(index), b);
        }
        if (half == 0)
            writer.zeros(unused);
    }
    io->writeByte = writer.byte();
    io->writeBit = writer.bit();
    return nelly::kOk;
}

} // namespace tapestry
