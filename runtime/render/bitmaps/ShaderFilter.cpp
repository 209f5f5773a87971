#include "runtime/render/bitmaps/ShaderFilter.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/shaders/ShaderInstance.h"
#include "runtime/render/shaders/ShaderInterpreter.h"

#include <algorithm>

namespace tapestry {

ShaderFilter::ShaderFilter(ShaderContext* context)
    : m_context(context)
{
}

ShaderFilter::~ShaderFilter() = default;

void ShaderFilter::setShader(std::shared_ptr<Shader> shader, const void* owner)
{
    m_shader = std::move(shader);
    m_owner = owner;
}

bool ShaderFilter::hasKernel() const { return m_shader && m_shader->kernel; }

void ShaderFilter::outputBounds(
    const SRECT&, const SRECT& sourceRect, SRECT& outRect, int32_t factor, const FilterScale&) const
{
    outRect = sourceRect;
    if (outRect.isEmpty())
        return;
    outRect = { saturate32(sourceRect.xmin - int64_t { left } * factor),
        saturate32(sourceRect.xmax + int64_t { right } * factor),
        saturate32(sourceRect.ymin - int64_t { top } * factor),
        saturate32(sourceRect.ymax + int64_t { bottom } * factor) };
}

bool ShaderFilter::apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
    const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool)
{
    if (!isFilterFormat(source) || !isFilterFormat(destination) || !hasKernel())
        return false;
    if (hasNoPixels(sourceRect) || hasNoPixels(destRect))
        return true;
    // The output rectangle O (destRect moved back by the left and top extensions) and its cut to
    // the destination; S, the source position of O's first pixel, keeps sourceRect's origin, is cut
    // by the same amounts and lies the extensions left of and above it.
    int64_t ox0 = int64_t { destRect.xmin } + left;
    int64_t oy0 = int64_t { destRect.ymin } + top;
    int64_t cx0 = std::max<int64_t>(ox0, 0);
    int64_t cy0 = std::max<int64_t>(oy0, 0);
    int64_t cx1 = std::min<int64_t>(int64_t { destRect.xmax } + left, destination->width());
    int64_t cy1 = std::min<int64_t>(int64_t { destRect.ymax } + top, destination->height());
    if (cx0 >= cx1 || cy0 >= cy1)
        return true;
    int64_t sx = int64_t { sourceRect.xmin } + (cx0 - ox0) - left;
    int64_t sy = int64_t { sourceRect.ymin } + (cy0 - oy0) - top;
    if (sx < INT32_MIN || sx + (cx1 - cx0) > INT32_MAX || sy < INT32_MIN || sy + (cy1 - cy0) > INT32_MAX)
        return true;
    SRECT output { static_cast<int32_t>(cx0), static_cast<int32_t>(cx1), static_cast<int32_t>(cy0),
        static_cast<int32_t>(cy1) };
    SRECT from { static_cast<int32_t>(sx), static_cast<int32_t>(sx + (cx1 - cx0)), static_cast<int32_t>(sy),
        static_cast<int32_t>(sy + (cy1 - cy0)) };

    // The source inside a one-pixel border: a new buffer starts cleared, so reads just outside the
    // source see transparent black.
    PixelBuffer padded(source->width() + 2, source->height() + 2, source->pixelFormat());
    if (!padded.isValid())
        return false;
    SRECT all { 0, source->width(), 0, source->height() };
    if (!copyPixels(*source, padded, all, SPOINT { 1, 1 }, nullptr, nullptr, true, nullptr, pool))
        return false;
    SRECT whole { 0, padded.width(), 0, padded.height() };
    return applyInBands(padded, whole, from, *destination, output, bounds, scale, pool);
}

bool ShaderFilter::applyBand(const FilterJob& job) const
{
    if (!isFilterFormat(job.source) || !isFilterFormat(job.destination) || !hasKernel())
        return false;
    const SRECT& out = job.destinationRect;
    if (hasNoPixels(out))
        return true;
    std::unique_ptr<ShaderInstance> instance = createShaderInterpreter(m_context, *m_shader);
    if (!instance)
        return false;
    int32_t outputStride = 0;
    int32_t inputStride = 0;
    uint8_t* first = job.destination->pixelAddress(out, outputStride);
    uint8_t* input = job.source->pixelAddress(SRECT { 0, 1, 0, 1 }, inputStride);
    if (!first || !input)
        return false;
    int32_t columns = out.xmax - out.xmin;
    int32_t rows = out.ymax - out.ymin;
    instance->outputImage = ShaderImageDescriptor::of(first, outputStride, columns, rows);
    instance->inputImage = ShaderImageDescriptor::of(input, inputStride, job.source->width(), job.source->height());
    // Each output pixel's coordinate is the centre of its source pixel; the bordered input sits one
    // pixel right of and below the source, which the half-pixel input offset and the truncation of
    // the sampler make up for.
    instance->inputOffset = 0.5f;
    auto placeLanes = [&](int32_t column) {
        for (int32_t k = 0; k < kGroupWidth; ++k) {
            instance->laneX[k] = static_cast<float>(int64_t { job.sourceRect.xmin } + column + k) + 0.5f;
            instance->laneY[k] = static_cast<float>(job.sourceRect.ymin) + 0.5f;
        }
    };
    int32_t grouped = columns - columns % kGroupWidth;
    placeLanes(0);
    if (grouped)
        instance->run(grouped, rows, kGroupWidth);
    if (int32_t rest = columns - grouped) {
        placeLanes(grouped);
        instance->outputImage.base = first + int64_t { grouped } * 4;
        instance->outputImage.width = static_cast<uint16_t>(rest);
        instance->run(rest, rows, rest);
    }
    return true;
}

std::unique_ptr<BitmapFilter> ShaderFilter::clone() const
{
    auto copy = std::make_unique<ShaderFilter>(m_context);
    copy->left = left;
    copy->right = right;
    copy->top = top;
    copy->bottom = bottom;
    copy->m_owner = m_owner;
    copy->m_scriptShader = m_scriptShader.get();
    return copy;
}

bool ShaderFilter::equals(const BitmapFilter& other) const
{
    return other.typeId() == typeId() && static_cast<const ShaderFilter&>(other).m_owner == m_owner;
}

} // namespace tapestry
