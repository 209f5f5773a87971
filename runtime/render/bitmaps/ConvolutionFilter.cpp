/*
 * Convolves a source rectangle with a matrix of float weights and writes the result shifted by
 * half the kernel. apply works out the clipped output and the matching source positions in 64
 * bits, replaces the source by a copy when it is also the destination, and passes the work to
 * applyInBands; applyBand then sums the window of each pixel in a job. The kernel's sizes and its
 * storage are separate fields that can disagree, so both methods ask kernelComplete before reading
 * weights. The storage may be larger than the kernel, and then its leading elements are the ones
 * used.
 */
#include "runtime/render/bitmaps/ConvolutionFilter.h"

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/render/bitmaps/FilterArguments.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

int32_t roundedChannel(float value)
{
    // Round to nearest, ties to even, in single precision; kept just outside 0..255 for the tests.
    float rounded = std::nearbyint(value);
    // NaN has to be caught before the clamp, which would pass it on to an undefined conversion.
    if (std::isnan(rounded))
        return 0;
    // The two outer values tell the caller on which side a sum left the range: 300 comes back as
    // 256 and -7 as -1, and applyBand treats them as opaque and as fully transparent alpha.
    return static_cast<int32_t>(std::clamp(rounded, -1.0f, 256.0f));
}

} // namespace

size_t ConvolutionFilter::elementCount(int32_t x, int32_t y)
{
    // Multiplied in 64 bits, because 65536 * 65536 would wrap to 0 in 32 bits and slip under the
    // limit. A negative side counts as 0.
    int64_t count = int64_t { std::max(x, 0) } * std::max(y, 0);
    if (count > kMaxElements)
        tbgc::abortTooLarge();
    return static_cast<size_t>(count);
}

// Arguments are read from left to right and the first missing one ends the reading, so the later
// fields keep their defaults. With no argument at all the matrix is empty and the divisor stays 1.
ConvolutionFilter::ConvolutionFilter(const ScriptArgs& args)
{
    if (!args.has(0))
        return;
    resetMatrix(clampedInt(args[0], 0, 15), args.has(1) ? clampedInt(args[1], 0, 15) : 0);
    // Values beyond the matrix are ignored, and elements without a value keep the 0 from
    // resetMatrix.
    if (args.has(2) && args[2].isObject()) {
        const ScriptValue& values = args[2];
        for (size_t i = 0; i < matrix.size() && i < values.elements.size(); ++i)
            matrix[i] = static_cast<float>(scriptValueToNumber(values.elements[i]));
    }
    if (!args.has(3)) {
        // Without a divisor, the sum of the matrix (0 for an empty one).
        float sum = 0;
        for (float value : matrix)
            sum += value;
        // Nine ones in a 3 x 3 matrix give 9, which makes the filter an average. A sum of 0, as an
        // edge detector has, is stored as it is; applyBand treats it as 1.
        divisor = sum;
        return;
    }
    divisor = static_cast<float>(scriptValueToNumber(args[3]));
    if (!args.has(4))
        return;
    bias = static_cast<float>(scriptValueToNumber(args[4]));
    if (!args.has(5))
        return;
    preserveAlpha = scriptValueToBoolean(args[5]);
    if (!args.has(6))
        return;
    clamp = scriptValueToBoolean(args[6]);
    if (!args.has(7))
        return;
    colour = static_cast<uint32_t>(scriptValueToInt(args[7])) | 0xff000000;
    if (!args.has(8))
        return;
    colour = withAlphaArgument(colour, args[8]);
}

void ConvolutionFilter::resetMatrix(int32_t x, int32_t y)
{
    matrixX = x;
    matrixY = y;
    matrix.assign(elementCount(x, y), 0.0f);
}

// The storage does not shrink, so making the kernel smaller and larger again brings the old
// weights back. Rows are not rearranged: 2 x 2 weights 1 2 / 3 4 widened to 3 x 2 read as 1 2 3 /
// 4 0 0.
void ConvolutionFilter::setMatrixSize(int32_t x, int32_t y)
{
    // Counted before the sizes are stored, so a request over the limit stops before the fields
    // change.
    size_t count = elementCount(x, y);
    matrixX = x;
    matrixY = y;
    if (count > matrix.size())
        matrix.resize(count, 0.0f);
}

// busy is left out: it describes a write in progress on one object, not a parameter.
void ConvolutionFilter::assign(const ConvolutionFilter& other)
{
    matrixX = other.matrixX;
    matrixY = other.matrixY;
    matrix = other.matrix;
    divisor = other.divisor;
    bias = other.bias;
    preserveAlpha = other.preserveAlpha;
    clamp = other.clamp;
    colour = other.colour;
}

void ConvolutionFilter::outputBounds(
    const SRECT&, const SRECT& sourceRect, SRECT& outRect, int32_t factor, const FilterScale&) const
{
    outRect = sourceRect;
    // An empty rectangle is returned as it is; growing it would turn nothing into an area with
    // pixels.
    if (outRect.isEmpty())
        return;
    // Sizes of 3 and 4 reach 1 and 2 pixels. The sums are made in 64 bits and saturated, so
    // rectangles near the integer limits do not wrap round.
    int64_t dx = int64_t { matrixX >> 1 } * factor;
    int64_t dy = int64_t { matrixY >> 1 } * factor;
    outRect = { saturate32(sourceRect.xmin - dx), saturate32(sourceRect.xmax + dx), saturate32(sourceRect.ymin - dy),
        saturate32(sourceRect.ymax + dy) };
}

bool ConvolutionFilter::apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination,
    const SRECT& destRect, const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool)
{
    if (!isFilterFormat(source) || !isFilterFormat(destination) || !kernelComplete())
        return false;
    if (hasNoPixels(sourceRect) || hasNoPixels(destRect))
        return true;
    int32_t halfX = matrixX >> 1;
    int32_t halfY = matrixY >> 1;
    // The output rectangle O and its cut to the destination; S keeps srcRect's origin and O's size,
    // cut by the same amounts.
    int64_t ox0 = int64_t { destRect.xmin } + halfX;
    int64_t oy0 = int64_t { destRect.ymin } + halfY;
    int64_t ox1 = int64_t { destRect.xmax } + halfX;
    int64_t oy1 = int64_t { destRect.ymax } + halfY;
    int64_t cx0 = std::max<int64_t>(ox0, 0);
    int64_t cy0 = std::max<int64_t>(oy0, 0);
    int64_t cx1 = std::min<int64_t>(ox1, destination->width());
    int64_t cy1 = std::min<int64_t>(oy1, destination->height());
    if (cx0 >= cx1 || cy0 >= cy1)
        return true;
    SRECT output { static_cast<int32_t>(cx0), static_cast<int32_t>(cx1), static_cast<int32_t>(cy0),
        static_cast<int32_t>(cy1) };
    // The source start advances by what was cut from the output. With ox0 = -4 the output begins
    // at 0 and sx moves 4 to the right, which keeps the pairs of pixels together.
    int64_t sx = int64_t { sourceRect.xmin } + (cx0 - ox0);
    int64_t sy = int64_t { sourceRect.ymin } + (cy0 - oy0);
    // Positions that would not fit in 32 bits after the shift by half a kernel are dropped as a
    // success with nothing written, before the casts below could change their value.
    if (sx < INT32_MIN + int64_t { halfX } || sx + (cx1 - cx0) > INT32_MAX || sy < INT32_MIN + int64_t { halfY }
        || sy + (cy1 - cy0) > INT32_MAX)
        return true;

    // A kernel with a zero side has no weights and its sums would be 0 everywhere, so the pixels
    // are copied instead of being turned into the bias.
    if (!matrixX || !matrixY) {
        SRECT from { static_cast<int32_t>(sx), static_cast<int32_t>(sx + (cx1 - cx0)), static_cast<int32_t>(sy),
            static_cast<int32_t>(sy + (cy1 - cy0)) };
        copyPixels(
            *source, *destination, from, SPOINT { output.xmin, output.ymin }, nullptr, nullptr, true, nullptr, pool);
        return true;
    }

    // Reading from the destination while writing it needs a copy of the source.
    std::unique_ptr<PixelBuffer> copy;
    PixelBuffer* from = source;
    if (source == destination) {
        // copy owns the pixels and from merely points at them, so copy has to live until
        // applyInBands has returned.
        copy = copyOfSource(*source, pool);
        if (!copy)
            return false;
        from = copy.get();
    }
    SRECT moved { static_cast<int32_t>(sx - halfX), static_cast<int32_t>(sx - halfX + (cx1 - cx0)),
        static_cast<int32_t>(sy - halfY), static_cast<int32_t>(sy - halfY + (cy1 - cy0)) };
    // The whole source goes along with the moved rectangle because windows reach past that
    // rectangle's edges; the rectangle itself may start at a negative position.
    SRECT whole { 0, from->width(), 0, from->height() };
    return applyInBands(*from, whole, moved, *destination, output, bounds, scale, pool);
}

bool ConvolutionFilter::kernelComplete() const
{
    // The product is made in 64 bits so that large sizes cannot wrap to a small count, and
    // negative sizes are refused before the conversion to an unsigned type.
    return matrixX >= 0 && matrixY >= 0 && matrix.size() >= static_cast<size_t>(int64_t { matrixX } * matrixY);
}

bool ConvolutionFilter::applyBand(const FilterJob& job) const
{
    if (!job.source || !job.destination || !kernelComplete())
        return false;
    FilterPixels src;
    FilterPixels dst;
    if (!src.attach(*job.source) || !dst.attach(*job.destination))
        return false;
    // The source's own extent bounds every read, whatever bounds says.
    int32_t width = std::min(job.bounds.xmax - job.bounds.xmin, job.source->width());
    int32_t height = std::min(job.bounds.ymax - job.bounds.ymin, job.source->height());
    // fetch clamps to width - 1 and height - 1, which needs at least one pixel each way.
    if (width <= 0 || height <= 0)
        return false;
    bool premultipliedSource = job.source->pixelFormat() == PixelBuffer::kARGB32;
    bool premultipliedDestination = job.destination->pixelFormat() == PixelBuffer::kARGB32;
    float f = divisor == 0 ? 1.0f : 1.0f / divisor;
    // Taking off 0.499 before rounding to nearest comes close to dropping the fraction: 127.9
    // becomes 127.401 and gives 127, while 128 becomes 127.501 and gives 128.
    float k = bias + -0.499f;
    int32_t halfX = matrixX / 2;
    int32_t halfY = matrixY / 2;
    // Returns a pixel in unpremultiplied form, the form the weights apply to. The filter's colour
    // is used as it stands, with its own alpha, and a source without alpha reads as opaque.
    auto fetch = [&](int32_t x, int32_t y, bool& outside) {
        outside = x < 0 || x >= width || y < 0 || y >= height;
        if (outside && !clamp)
            return colour;
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        uint32_t pixel = src.get(x, y);
        if (!premultipliedSource)
            return pixel | 0xff000000;
        return unpremultiplyPixel(pixel);
    };
    const SRECT& out = job.destinationRect;
    for (int32_t r = 0; r < out.ymax - out.ymin; ++r) {
        int32_t sy0 = job.sourceRect.ymin + r;
        for (int32_t c = 0; c < out.xmax - out.xmin; ++c) {
            int32_t sx0 = job.sourceRect.xmin + c;
            float sums[4] = { 0, 0, 0, 0 };
            for (int32_t i = 0; i < matrixY; ++i) {
                for (int32_t j = 0; j < matrixX; ++j) {
                    float w = matrix[static_cast<size_t>(i) * matrixX + j];
                    // A zero weight adds nothing to the finite channel values, so the pixel fetch
                    // is spared.
                    if (w == 0)
                        continue;
                    bool outside = false;
                    // The kernel is laid over the source without mirroring: element 0 is the
                    // leftmost or topmost. Three columns cover -1..1 around the centre, four cover
                    // -2..1.
                    uint32_t p = fetch(sx0 - halfX + j, sy0 - halfY + i, outside);
                    sums[0] += static_cast<float>((p >> 16) & 0xff) * w;
                    sums[1] += static_cast<float>((p >> 8) & 0xff) * w;
                    sums[2] += static_cast<float>(p & 0xff) * w;
                    sums[3] += static_cast<float>(p >> 24) * w;
                }
            }
            auto channel
                = [&](float sum) { return static_cast<uint32_t>(std::clamp(roundedChannel(k + f * sum), 0, 255)); };
            uint32_t opaque = 0xff000000 | channel(sums[0]) << 16 | channel(sums[1]) << 8 | channel(sums[2]);
            uint32_t result = opaque;
            // A destination that is not premultiplied takes the opaque colour, and the alpha sum
            // is ignored.
            if (premultipliedDestination) {
                if (preserveAlpha) {
                    bool outside = false;
                    // The centre goes through fetch too, so beyond the source its alpha is that of
                    // the edge pixel or of the filter's colour.
                    uint32_t centre = fetch(sx0, sy0, outside);
                    result = multiplyPixelByAlpha(opaque, centre >> 24);
                } else {
                    // Alpha keeps the value outside 0..255 to choose a case: -1 clears the pixel,
                    // and 256 leaves result at the opaque colour set above.
                    int32_t a = roundedChannel(k + f * sums[3]);
                    if (a < 0)
                        result = 0;
                    else if (a <= 255)
                        result = multiplyPixelByAlpha(opaque, static_cast<uint32_t>(a));
                }
            }
            dst.set(out.xmin + c, out.ymin + r, result);
        }
    }
    return true;
}

std::unique_ptr<BitmapFilter> ConvolutionFilter::clone() const
{
    auto copy = std::make_unique<ConvolutionFilter>();
    copy->assign(*this);
    return copy;
}

// The storage sizes are compared before the elements so that std::equal cannot run past the
// shorter matrix. Spare elements beyond the kernel take part, so two filters that draw alike can
// still be unequal.
bool ConvolutionFilter::equals(const BitmapFilter& other) const
{
    if (other.typeId() != typeId())
        return false;
    const auto& o = static_cast<const ConvolutionFilter&>(other);
    return matrixX == o.matrixX && matrixY == o.matrixY && matrix.size() == o.matrix.size() && divisor == o.divisor
        && bias == o.bias && preserveAlpha == o.preserveAlpha && clamp == o.clamp && colour == o.colour
        && std::equal(matrix.begin(), matrix.end(), o.matrix.begin());
}

} // namespace tapestry
