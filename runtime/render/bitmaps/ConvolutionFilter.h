#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"

#include <vector>

namespace tapestry {

struct ScriptArgs;

// Each output pixel is the weighted sum of the source pixels under a matrixX x matrixY kernel (row
// by row), in unpremultiplied colour, times 1 / divisor (divisor 0 counts as 1) plus the bias.
// Source pixels outside the source are clamped to its edge or replaced by the filter's colour. The
// alpha channel is convolved or taken from the source pixel (preserveAlpha). The output reaches
// (matrixX >> 1, matrixY >> 1) beyond the source on every side.
class ConvolutionFilter final : public BitmapFilter {
public:
    // More kernel elements than this stop the process.
    static constexpr int64_t kMaxElements = 0x3fffffff;

    ConvolutionFilter() = default;
    // matrixX, matrixY (0..15), matrix (array), divisor (the sum of the matrix when missing, once
    // any argument is given), bias, preserveAlpha, clamp, colour (opaque), alpha; arguments optional
    // from the end.
    explicit ConvolutionFilter(const ScriptArgs& args);

    int32_t apiClassCode() const override { return 34; }
    int32_t typeId() const override { return kConvolution; }
    const char* className() const override { return "lumen.filters.ConvolutionFilter"; }
    void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const override;
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override;
    bool applyBand(const FilterJob& job) const override;
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    // Stores the sizes; grows the matrix (zero-filled, the old elements kept in their linear order)
    // when x * y exceeds count.
    void setMatrixSize(int32_t x, int32_t y);
    // Sets the sizes and a zero-filled matrix of x * y elements.
    void resetMatrix(int32_t x, int32_t y);
    // Copies every parameter of other, the matrix into new storage.
    void assign(const ConvolutionFilter& other);

    int32_t matrixX = 0;
    int32_t matrixY = 0;
    // count = matrix.size() elements, row by row.
    std::vector<float> matrix;
    float divisor = 1.0f;
    float bias = 0.0f;
    bool preserveAlpha = true;
    bool clamp = true;
    uint32_t colour = 0;
    // Set while a script writes a new matrix (a conversion that writes it again is ignored).
    bool busy = false;

private:
    // The storage holds matrixX * matrixY elements (fields set directly may say otherwise; the
    // filter then fails instead of reading past it).
    bool kernelComplete() const;
    // A kernel of x * y elements, stopping the process when it cannot be had.
    static size_t elementCount(int32_t x, int32_t y);
};

} // namespace tapestry
