#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"

namespace tapestry {

struct ScriptArgs;

// Maps every pixel's unpremultiplied (red, green, blue, alpha) through a 4 x 5 matrix: row k (red,
// green, blue, alpha output) holds the factors of the four input channels and an offset in 0..255
// units. Pixels do not move, so it works in place. Three paths: a scale of alpha alone on the
// premultiplied pixel, 32-bit fixed point with 11 fractional bits, and double precision when the
// fixed sums could leave their range.
class ColorMatrixFilter final : public BitmapFilter {
public:
    // The identity.
    ColorMatrixFilter();
    // matrix (array: element i for i < 20, 0 beyond its length; a non-array keeps the identity).
    explicit ColorMatrixFilter(const ScriptArgs& args);

    int32_t apiClassCode() const override { return 35; }
    int32_t typeId() const override { return kColorMatrix; }
    const char* className() const override { return "lumen.filters.ColorMatrixFilter"; }
    void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const override;
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override;
    bool applyBand(const FilterJob& job) const override;
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    // Classifies the matrix and builds the fixed-point copy; after every change of m.
    void prepare();

    float m[20] {};
    // Set by prepare: fixed holds m * 2048 rounded; or the matrix only scales alpha.
    bool fixedReady = false;
    bool alphaScaleOnly = false;
    int32_t fixed[20] {};
    // Set while a script writes a new matrix (a conversion that writes it again is ignored).
    bool busy = false;
};

} // namespace tapestry
