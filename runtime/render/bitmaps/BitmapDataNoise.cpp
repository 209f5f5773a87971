// The pseudo-random kernels: dissolve, noise and gradient (Perlin) noise. Their results are
// repeatable per seed, so the generators, tables and visiting orders below are fixed.
#include "runtime/render/bitmaps/BitmapDataAccess.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace tapestry {

namespace {

// Galois register taps by bit count: a register of n bits visits 1 .. 2^n - 1 once per period.
constexpr std::array<uint32_t, 33> kDissolveTaps = { 0x0, 0x0, 0x3, 0x6, 0xc, 0x14, 0x30, 0x60, 0xb8, 0x110, 0x240,
    0x500, 0xca0, 0x1b00, 0x3500, 0x6000, 0xb400, 0x12000, 0x20400, 0x72000, 0x90000, 0x140000, 0x300000, 0x420000,
    0xd80000, 0x1200000, 0x3880000, 0x7200000, 0x9000000, 0x14000000, 0x32800000, 0x48000000, 0xa3000000 };

// The minimal-standard generator, advanced by Schrage's method.
constexpr int32_t kRandM = 2147483647;
// Gives 16807 * s modulo 2^31 - 1 while both products stay within 32 bits: s = 127773 yields 0 -
// 2836, corrected to 2147480811. s must lie in 1 .. kRandM - 1, as 0 and kRandM both lead to
// kRandM and stay there.
int32_t nextRandom(int32_t s)
{
    int32_t result = 16807 * (s % 127773) - 2836 * (s / 127773);
    if (result <= 0)
        result += kRandM;
    return result;
}
// Maps a seed into the range nextRandom needs: 0 becomes 1, -5 becomes 6 and kRandM becomes kRandM
// - 1. The remainder of a negative seed is zero or negative, so subtracting it cannot give less
// than 1.
int32_t prepareSeed(int32_t seed)
{
    if (seed <= 0)
        return 1 - seed % (kRandM - 1);
    if (seed == kRandM)
        return kRandM - 1;
    return seed;
}

int32_t bitCount(int32_t value) { return value <= 0 ? 0 : std::bit_width(static_cast<uint32_t>(value)); }

constexpr int32_t kLattice = 256;
constexpr int32_t kLatticeMask = 255;
// A multiple of kLattice, so it vanishes under the mask; it moves coordinates near zero into the
// positive range.
constexpr int32_t kPerlinOffset = 4096;

struct Gradient {
    double x;
    double y;
};

// Filled from a single run of the generator: the four gradient sets first, then the shuffle of
// selector. Another order of draws would give other noise for the same seed.
struct PerlinTables {
    std::array<int32_t, 2 * kLattice + 2> selector {};
    std::array<std::array<Gradient, 2 * kLattice + 2>, 4> gradients {};

    explicit PerlinTables(int32_t seed)
    {
        for (auto& table : gradients) {
            for (int32_t i = 0; i < kLattice; ++i) {
                selector[i] = i;
                seed = nextRandom(seed);
                double gx = static_cast<double>(seed % (2 * kLattice) - kLattice) / kLattice;
                seed = nextRandom(seed);
                double gy = static_cast<double>(seed % (2 * kLattice) - kLattice) / kLattice;
                double length = std::sqrt(gx * gx + gy * gy);
                // A zero draw pair keeps the zero gradient instead of dividing by zero.
                table[i] = length > 0 ? Gradient { gx / length, gy / length } : Gradient { 0, 0 };
            }
        }
        // j is drawn from all 256 entries at each step, not just from 0 .. i; narrowing it would
        // change the permutations.
        for (int32_t i = kLattice - 1; i > 0; --i) {
            seed = nextRandom(seed);
            int32_t j = seed % kLattice;
            std::swap(selector[i], selector[j]);
        }
        // The repeated entries let perlinNoise read selector[i + by0], at most entry 255 + 255,
        // without another mask. The last two passes read entries 256 and 257, which the first two
        // have written.
        for (int32_t i = 0; i < kLattice + 2; ++i) {
            selector[kLattice + i] = selector[i];
            for (auto& table : gradients)
                table[kLattice + i] = table[i];
        }
    }
};

// The tile size in lattice cells, and the first lattice coordinate beyond the tile with
// kPerlinOffset included.
struct Stitch {
    int32_t width = 0;
    int32_t height = 0;
    int32_t wrapX = 0;
    int32_t wrapY = 0;
};

// Moves frequency to the nearer of the two values that fit whole cells into size, nearness being a
// ratio. Size 100 and 0.026 offer 0.02 and 0.03; 1.3 is not below 1.15, so 0.03 is taken. When lo
// is 0 the quotient is infinite and hi wins.
double stitchedFrequency(double frequency, int32_t size)
{
    if (frequency == 0)
        return frequency;
    double lo = std::floor(size * frequency) / size;
    double hi = std::ceil(size * frequency) / size;
    return frequency / lo < hi / frequency ? lo : hi;
}

} // namespace

int32_t BitmapDataSurface::pixelDissolve(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination,
    const SPOINT& destPoint, int32_t seed, int32_t numPixels, uint32_t fillColor)
{
    if (!source || !destination)
        return seed;
    SRECT from, to;
    if (!clipCopyRects(source->width(), source->height(), destination->width(), destination->height(), sourceRect,
            destPoint, from, to))
        return seed;
    KernelLock destinationLock(destination);
    if (!destinationLock.locked() || !source->isValid())
        return seed;
    int32_t width = to.xmax - to.xmin;
    int32_t height = to.ymax - to.ymin;
    bool fillMode = source == destination;
    // Different formats: read from a copy of the source area in the destination's format.
    std::unique_ptr<PixelBuffer> converted;
    PixelBuffer* reading = source;
    if (!fillMode && source->pixelFormat() != destination->pixelFormat()) {
        converted = std::make_unique<PixelBuffer>(width, height, destination->pixelFormat());
        if (!copyPixels(*source, *converted, from, { 0, 0 }, nullptr, nullptr, true, nullptr, nullptr))
            return seed;
        reading = converted.get();
        // The copy holds just the clipped area, so reading starts at its origin.
        from = { 0, width, 0, height };
    }
    KernelLock sourceLock(reading);
    if (!sourceLock.locked())
        return seed;
    if (width == 1 || height == 1)
        return seed;
    int32_t widthBits = bitCount(width - 1);
    int32_t heightBits = bitCount(height - 1);
    // An area of 100 by 50 needs 7 bits for columns 0 .. 99 and 6 bits for rows 0 .. 49, hence a
    // register of 13 bits.
    uint32_t taps = kDissolveTaps[widthBits + heightBits];
    if (!sourceLock.address(from) || !destinationLock.address(to))
        return seed;
    if (!destinationLock.transparent())
        fillColor |= 0xff000000u;
    auto write = [&](uint32_t x, uint32_t y) {
        destinationLock.row(static_cast<int32_t>(y))[x]
            = fillMode ? fillColor : sourceLock.row(static_cast<int32_t>(y))[x];
    };
    // The register never holds 0, so the walk cannot reach this corner. It is written on every
    // call that gets this far and is not counted in numPixels.
    write(0, 0);
    // A zero state would shift to zero for ever.
    uint32_t state = seed ? static_cast<uint32_t>(seed) : taps;
    uint32_t xMask = (uint32_t { 1 } << widthBits) - 1;
    // A request for every pixel has no natural end: one full period of the register visits every
    // position of the area once, so the walk stops there.
    uint64_t period = (uint64_t { 1 } << (widthBits + heightBits)) - 1;
    int64_t written = 0;
    for (uint64_t step = 0; written < numPixels && step < period; ++step) {
        // The low bits are the column and the rest the row: with widthBits 7, state 389 is column
        // 5 of row 3.
        uint32_t x = state & xMask;
        uint32_t y = state >> widthBits;
        // The register covers powers of two, so positions beyond the area are stepped over without
        // being counted.
        if (x < static_cast<uint32_t>(width) && y < static_cast<uint32_t>(height)) {
            write(x, y);
            ++written;
        }
        state = (state & 1) ? (state >> 1) ^ taps : state >> 1;
    }
    // This state has not been used yet; given as the seed of the next call, it continues the walk
    // where this one stopped.
    return static_cast<int32_t>(state);
}

void BitmapDataSurface::noise(PixelBuffer* buffer, const SRECT& rect, int32_t seed, uint32_t low, uint32_t high,
    uint32_t channelOptions, bool grayScale)
{
    KernelLock lock(buffer);
    SRECT area;
    if (!lock.locked())
        return;
    intersectRect(rect, { 0, buffer->width(), 0, buffer->height() }, area);
    if (area.isEmpty() || area.xmin == area.xmax || area.ymin == area.ymax || !lock.address(area))
        return;
    int32_t state = prepareSeed(seed);
    // Wraps to 0 when high is low - 1, and value then returns low instead of taking a remainder by
    // zero. With low 10 and high 20 the range is 11, and a draw of 16807 gives 20.
    uint32_t range = high - low + 1;
    auto value = [&]() {
        state = nextRandom(state);
        return range ? low + static_cast<uint32_t>(state) % range : low;
    };
    bool transparent = lock.transparent();
    for (int32_t row = 0; row < area.ymax - area.ymin; ++row) {
        uint32_t* out = lock.row(row);
        for (int32_t column = 0; column < area.xmax - area.xmin; ++column) {
            uint32_t red = 0, green = 0, blue = 0;
            // Draws are made per pixel in the order red, green, blue, alpha and only for enabled
            // channels, so channelOptions and the buffer's format shift the sequence for later
            // pixels. Gray takes one draw for all three colours.
            if (grayScale) {
                red = green = blue = value();
            } else {
                if (channelOptions & 1)
                    red = value();
                if (channelOptions & 2)
                    green = value();
                if (channelOptions & 4)
                    blue = value();
            }
            uint32_t word = (red & 0xff) << 16 | (green & 0xff) << 8 | (blue & 0xff) | 0xff000000u;
            if (transparent) {
                uint32_t alpha = (channelOptions & 8) ? value() : 255;
                word = multiplyPixelByAlpha(word, alpha & 0xff);
            }
            out[column] = word;
        }
    }
}

bool BitmapDataSurface::perlinNoise(PixelBuffer* buffer, const SRECT& rect, double baseX, double baseY,
    int32_t numOctaves, int32_t seed, bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale,
    const double* offsetsX, const double* offsetsY)
{
    KernelLock lock(buffer);
    if (!lock.locked())
        return false;
    SRECT area;
    intersectRect(rect, { 0, buffer->width(), 0, buffer->height() }, area);
    if (area.isEmpty() || area.xmin == area.xmax || area.ymin == area.ymax || !lock.address(area))
        return false;
    int32_t width = area.xmax - area.xmin;
    int32_t height = area.ymax - area.ymin;
    // A base of 0 gives frequency 0, and the noise does not vary along that axis.
    double fx = baseX != 0 ? 1 / std::fabs(baseX) : 0;
    double fy = baseY != 0 ? 1 / std::fabs(baseY) : 0;
    auto tables = std::make_unique<PerlinTables>(prepareSeed(seed));

    Stitch initial;
    if (stitch) {
        fx = stitchedFrequency(fx, width);
        fy = stitchedFrequency(fy, height);
        // Width 100 at frequency 0.03 spans 3 cells, so wrapX is 4099: lattice column 4099 is read
        // as 4096 and the right edge meets the left.
        initial.width = static_cast<int32_t>(std::lrint(width * fx));
        initial.wrapX = initial.width + kPerlinOffset;
        initial.height = static_cast<int32_t>(std::lrint(height * fy));
        initial.wrapY = initial.height + kPerlinOffset;
    }

    bool transparent = lock.transparent();
    // Channels are packed: with only blue enabled, blue uses sum 0 and gradient table 0.
    int32_t colourChannels = grayScale ? 1 : std::popcount(channelOptions & 7);
    bool alphaComputed = transparent && (channelOptions & 8);
    int32_t channels = colourChannels + (alphaComputed ? 1 : 0);
    numOctaves = std::max(numOctaves, 0);

    for (int32_t py = 0; py < height; ++py) {
        uint32_t* out = lock.row(py);
        for (int32_t px = 0; px < width; ++px) {
            std::array<double, 4> sums {};
            Stitch s = initial;
            double amplitude = 255;
            double freqX = fx, freqY = fy;
            for (int32_t octave = 0; octave < numOctaves; ++octave) {
                // Offsets are in pixels, one per octave, so a non-null array must hold numOctaves
                // entries.
                double tx = freqX * (px + (offsetsX ? offsetsX[octave] : 0)) + kPerlinOffset;
                double ty = freqY * (py + (offsetsY ? offsetsY[octave] : 0)) + kPerlinOffset;
                // Rounding t - 0.5 serves as floor. In the default rounding mode an odd whole t
                // ties to the even cell below, giving rx0 = 1 instead of 0, and the blend still
                // lands on the same lattice point.
                auto bx0 = static_cast<int32_t>(std::lrint(tx - 0.5));
                auto by0 = static_cast<int32_t>(std::lrint(ty - 0.5));
                double rx0 = tx - bx0, ry0 = ty - by0;
                double rx1 = rx0 - 1, ry1 = ry0 - 1;
                int32_t bx1 = bx0 + 1, by1 = by0 + 1;
                if (stitch) {
                    // Wrapping has to come before the mask below, since wrapX includes the offset
                    // that the mask removes.
                    if (bx0 >= s.wrapX)
                        bx0 -= s.width;
                    if (bx1 >= s.wrapX)
                        bx1 -= s.width;
                    if (by0 >= s.wrapY)
                        by0 -= s.height;
                    if (by1 >= s.wrapY)
                        by1 -= s.height;
                }
                bx0 &= kLatticeMask;
                bx1 &= kLatticeMask;
                by0 &= kLatticeMask;
                by1 &= kLatticeMask;
                const auto& selector = tables->selector;
                int32_t i = selector[bx0], j = selector[bx1];
                int32_t b00 = selector[i + by0], b10 = selector[j + by0];
                int32_t b01 = selector[i + by1], b11 = selector[j + by1];
                // The weight 3t^2 - 2t^3 is 0 at 0, 0.5 at 0.5 and 1 at 1, with zero slope at both
                // ends, so neighbouring cells join without creases.
                double sx = rx0 * rx0 * (3 - 2 * rx0);
                double sy = ry0 * ry0 * (3 - 2 * ry0);
                for (int32_t c = 0; c < channels; ++c) {
                    const auto& g = tables->gradients[c];
                    double u = rx0 * g[b00].x + ry0 * g[b00].y;
                    double v = rx1 * g[b10].x + ry0 * g[b10].y;
                    double a = u + sx * (v - u);
                    u = rx0 * g[b01].x + ry1 * g[b01].y;
                    v = rx1 * g[b11].x + ry1 * g[b11].y;
                    double b = u + sx * (v - u);
                    double n = a + sy * (b - a);
                    sums[c] += amplitude * (fractalNoise ? n : std::fabs(n));
                }
                if (stitch) {
                    s.width *= 2;
                    s.height *= 2;
                    // Only the part above the offset doubles: 4099 becomes 4102, which is 4096 +
                    // 6.
                    s.wrapX = 2 * s.wrapX - kPerlinOffset;
                    s.wrapY = 2 * s.wrapY - kPerlinOffset;
                }
                amplitude /= 2;
                freqX *= 2;
                freqY *= 2;
            }
            std::array<int32_t, 4> values {};
            for (int32_t c = 0; c < channels; ++c) {
                // Fractal sums are signed and are shifted and halved, so a sum of 0 gives 127; the
                // other mode adds up absolute values and starts from 0.
                values[c] = fractalNoise ? static_cast<int32_t>(std::lrint(sums[c] + 255)) >> 1
                                         : static_cast<int32_t>(std::lrint(sums[c]));
            }
            int32_t next = 0;
            int32_t red = 0, green = 0, blue = 0;
            if (grayScale) {
                red = green = blue = values[next++];
            } else {
                if (channelOptions & 1)
                    red = values[next++];
                if (channelOptions & 2)
                    green = values[next++];
                if (channelOptions & 4)
                    blue = values[next++];
            }
            int32_t alpha = alphaComputed ? values[next] : 255;
            // Premultiplied colour may not exceed alpha, so with alpha 100 a red of 180 is cut to
            // 100. alpha is clamped first because it is the upper limit for the others.
            alpha = std::clamp(alpha, 0, 255);
            red = std::clamp(red, 0, alpha);
            green = std::clamp(green, 0, alpha);
            blue = std::clamp(blue, 0, alpha);
            out[px] = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16
                | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
        }
    }
    return true;
}

} // namespace tapestry
