#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"

namespace tapestry {

struct ScriptArgs;

// The box blur's record. Not built yet: its computation (apply fails) and its output margins (the
// output covers the source rectangle).
class BlurFilter final : public BitmapFilter {
public:
    BlurFilter() = default;
    // blurX, blurY (0..255), quality (0..15); arguments optional from the end.
    explicit BlurFilter(const ScriptArgs& args);

    int32_t apiClassCode() const override { return 29; }
    int32_t typeId() const override { return kBlur; }
    const char* className() const override { return "lumen.filters.BlurFilter"; }
    void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const override;
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override;
    bool applyBand(const FilterJob& job) const override;
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    double blurX = 4.0;
    double blurY = 4.0;
    // Box-blur passes: 0..15 from scripts, 0..31 from movie records.
    int32_t quality = 1;
};

} // namespace tapestry
