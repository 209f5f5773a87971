/*
 * Recolours pixels through the 4 x 5 matrix m, choosing the arithmetic once per matrix instead of
 * once per pixel. prepare sorts the matrix into one of three paths and records the choice in
 * alphaScaleOnly and fixedReady; with both false the double path runs. apply clips the two
 * rectangles and passes them to applyInBands, and applyBand filters the rectangles of one job,
 * reading the flags and tables without changing them. Code that writes m must therefore call
 * prepare before the next apply, or the pixels follow the old classification.
 */
#include "runtime/render/bitmaps/ColorMatrixFilter.h"

#include "runtime/classic/ScriptArgs.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// Rounded to the nearest integer (ties to even) and kept to 0..255; NaN gives 0.
uint32_t channelOf(double value)
{
    // Tested first because clamp lets a NaN through, and converting NaN to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<uint32_t>(std::nearbyint(std::clamp(value, 0.0, 255.0)));
}

} // namespace

ColorMatrixFilter::ColorMatrixFilter()
{
    // Element 6k is the factor of channel k in its own row (5k + k); the other sixteen keep the
    // zeros of their initializer.
    m[0] = m[6] = m[12] = m[18] = 1.0f;
    prepare();
}

ColorMatrixFilter::ColorMatrixFilter(const ScriptArgs& args)
    : ColorMatrixFilter()
{
    // When no array is read, the classification made by the delegated constructor stands.
    if (args.has(0) && readNumberArray(args[0], m, 20))
        prepare();
}

// The flags are cleared first because the early returns rely on them: leaving with both false is
// how a matrix is sent to the double path.
void ColorMatrixFilter::prepare()
{
    fixedReady = false;
    alphaScaleOnly = false;
    // The factor of alpha is limited to 0..1 so that the scaled premultiplied channels cannot grow
    // past 8 bits. A NaN here fails the comparisons and rules the path out.
    bool scalesAlphaOnly = m[0] == 1 && m[6] == 1 && m[12] == 1 && m[18] >= 0 && m[18] <= 1;
    for (int32_t i = 0; i < 20 && scalesAlphaOnly; ++i) {
        if (i != 0 && i != 6 && i != 12 && i != 18 && m[i] != 0)
            scalesAlphaOnly = false;
    }
    if (scalesAlphaOnly) {
        alphaScaleOnly = true;
        return;
    }
    // Checks that a row's fixed sum fits in 32 bits. The extremes are 255 * pos + 2048 * offset
    // and its negative twin; 512 times the tested value is 512 * pos + 2048 * offset, which covers
    // them, so a sum stays within about 16.4 million. A lone factor of 15.625 gives pos = 32000
    // and passes; 16 gives 32768 and leaves the matrix to the double path.
    for (int32_t k = 0; k < 4; ++k) {
        double pos = 0;
        double neg = 0;
        for (int32_t i = 0; i < 4; ++i) {
            double factor = m[5 * k + i];
            pos += std::max(factor, 0.0) * 2048;
            neg += std::min(factor, 0.0) * 2048;
        }
        double offset = m[5 * k + 4];
        // NaN entries stay on the float path: a NaN factor fails both tests, a NaN offset is
        // caught here (it adds 0 to both sums).
        if (std::isnan(offset) || !((offset > 0 ? offset * 4 : 0) + pos <= 32000)
            || !(neg + (offset < 0 ? offset * 4 : 0) >= -32000))
            return;
    }
    // A factor of 0.5 becomes 1024. The offset takes the same scale because it is added to
    // products of a fixed factor and a whole channel.
    for (int32_t i = 0; i < 20; ++i)
        fixed[i] = static_cast<int32_t>(std::nearbyint(static_cast<double>(m[i]) * 2048));
    fixedReady = true;
}

void ColorMatrixFilter::outputBounds(
    const SRECT&, const SRECT& sourceRect, SRECT& outRect, int32_t, const FilterScale&) const
{
    outRect = sourceRect;
}

bool ColorMatrixFilter::apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination,
    const SRECT& destRect, const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool)
{
    if (!isFilterFormat(source) || !isFilterFormat(destination))
        return false;
    if (hasNoPixels(sourceRect) || hasNoPixels(destRect))
        return true;
    // Clipping works on copies, since the parameters are constant; a pair with nothing left counts
    // as success.
    SRECT output = destRect;
    SRECT input = sourceRect;
    if (!clipRectPair(destination->width(), destination->height(), *source, output, input))
        return true;
    return applyInBands(*source, input, input, *destination, output, bounds, scale, pool);
}

// Clips the job's own rectangles again, so the loops below depend on the job alone and not on what
// apply did.
bool ColorMatrixFilter::applyBand(const FilterJob& job) const
{
    if (!job.source || !job.destination)
        return false;
    SRECT output = job.destinationRect;
    SRECT input = job.sourceRect;
    if (!clipRectPair(job.destination->width(), job.destination->height(), *job.source, output, input))
        return true;
    if (!isFilterFormat(job.source) || !isFilterFormat(job.destination))
        return false;
    FilterPixels src;
    FilterPixels dst;
    if (!src.attach(*job.source) || !dst.attach(*job.destination))
        return true;
    bool premultipliedSource = job.source->pixelFormat() == PixelBuffer::kARGB32;
    bool premultipliedDestination = job.destination->pixelFormat() == PixelBuffer::kARGB32;

    // The colour of a fully transparent source pixel.
    uint32_t transparent = 0xff000000 | channelOf(m[4]) << 16 | channelOf(m[9]) << 8 | channelOf(m[14]);
    // With four zero channels the matrix leaves just its offsets, so this result is worked out
    // once per job. It serves pixels that are 0 after unpremultiplying; a source without alpha has
    // its alpha forced to 255 and does not get here.
    if (premultipliedDestination)
        transparent = multiplyPixelByAlpha(transparent, channelOf(m[19]));
    auto opaqueOr = [premultipliedDestination](uint32_t opaque, uint32_t alpha) {
        return premultipliedDestination ? multiplyPixelByAlpha(opaque, alpha) : opaque;
    };
    // m[18] = 0.5 gives 128 and 1 gives 256, which returns a channel unchanged: 255 * 256 >> 8 =
    // 255.
    uint32_t v = alphaScaleOnly ? static_cast<uint32_t>(static_cast<int32_t>(m[18] * 256)) : 0;

    for (int32_t y = 0; y < output.ymax - output.ymin; ++y) {
        for (int32_t x = 0; x < output.xmax - output.xmin; ++x) {
            uint32_t p = src.get(input.xmin + x, input.ymin + y);
            uint32_t result;
            if (alphaScaleOnly) {
                // Scaling alpha on a premultiplied pixel scales its colour channels by the same
                // factor, so the pixel need not be unpremultiplied. An alpha of 0x80 with v = 128
                // becomes 0x40.
                result = ((p >> 24) * v >> 8) << 24 | (((p >> 16) & 0xff) * v >> 8) << 16
                    | (((p >> 8) & 0xff) * v >> 8) << 8 | ((p & 0xff) * v >> 8);
            } else {
                p = premultipliedSource ? unpremultiplyPixel(p) : p | 0xff000000;
                int32_t channels[4] = { static_cast<int32_t>((p >> 16) & 0xff), static_cast<int32_t>((p >> 8) & 0xff),
                    static_cast<int32_t>(p & 0xff), static_cast<int32_t>(p >> 24) };
                if (p == 0) {
                    result = transparent;
                } else if (fixedReady) {
                    int32_t sums[4];
                    for (int32_t k = 0; k < 4; ++k) {
                        const int32_t* row = fixed + 5 * k;
                        sums[k] = row[0] * channels[0] + row[1] * channels[1] + row[2] * channels[2]
                            + row[3] * channels[3] + row[4];
                    }
                    // 0x7ffff is 256 * 2048 - 1, the last sum whose upper bits still give 255. The
                    // shift drops the fraction, so 127.9 gives 127 here, while the double path
                    // rounds it to 128.
                    auto colour = [](int32_t s) -> uint32_t { return s < 0 ? 0 : s > 0x7ffff ? 255 : s >> 11; };
                    uint32_t opaque = 0xff000000 | colour(sums[0]) << 16 | colour(sums[1]) << 8 | colour(sums[2]);
                    // 522239 is 255 * 2048 - 1: a larger sum means an alpha of 255 or more, and
                    // the opaque colour needs no multiplication.
                    if (sums[3] > 522239)
                        result = opaque;
                    else
                        result = opaqueOr(opaque, sums[3] < 0 ? 0 : static_cast<uint32_t>(sums[3] >> 11));
                } else {
                    double sums[4];
                    for (int32_t k = 0; k < 4; ++k) {
                        const float* row = m + 5 * k;
                        double sum = static_cast<double>(row[0]) * channels[0]
                            + static_cast<double>(row[1]) * channels[1] + static_cast<double>(row[2]) * channels[2]
                            + static_cast<double>(row[3]) * channels[3];
                        sums[k] = static_cast<double>(row[4]) + sum;
                    }
                    uint32_t opaque
                        = 0xff000000 | channelOf(sums[0]) << 16 | channelOf(sums[1]) << 8 | channelOf(sums[2]);
                    // The rounded alpha is compared as a double, so huge or infinite sums are
                    // settled by the tests and the cast sees just 0..254.
                    double a = std::isnan(sums[3]) ? 0 : std::nearbyint(sums[3]);
                    if (a > 254)
                        result = opaque;
                    else
                        result = opaqueOr(opaque, a < 0 ? 0 : static_cast<uint32_t>(a));
                }
            }
            dst.set(output.xmin + x, output.ymin + y, result);
        }
    }
    return true;
}

// The classification is copied with the matrix, so prepare need not run again. busy is not copied
// and starts false.
std::unique_ptr<BitmapFilter> ColorMatrixFilter::clone() const
{
    auto copy = std::make_unique<ColorMatrixFilter>();
    std::copy(std::begin(m), std::end(m), std::begin(copy->m));
    std::copy(std::begin(fixed), std::end(fixed), std::begin(copy->fixed));
    copy->fixedReady = fixedReady;
    copy->alphaScaleOnly = alphaScaleOnly;
    return copy;
}

// The type is compared before the cast, which is valid just for the same class. The flags and the
// fixed table follow from m and are left out; a matrix holding a NaN is unequal even to itself.
bool ColorMatrixFilter::equals(const BitmapFilter& other) const
{
    if (other.typeId() != typeId())
        return false;
    const auto& o = static_cast<const ColorMatrixFilter&>(other);
    return std::equal(std::begin(m), std::end(m), std::begin(o.m));
}

} // namespace tapestry
