#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"

namespace tapestry {

struct ScriptArgs;

// Box blurs of blurX x blurY repeated quality times (rows, then columns). The output grows by the
// blur's reach and pixels outside the source buffer count as transparent.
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

    // Blurs srcRect of src into dst at destPoint (both clipped, keeping one size); pixels beyond the
    // rectangle repeat its edge. False when nothing was written: a clip leaves nothing, a format is
    // not 32-bit or the scratch area cannot be allocated.
    bool blurRect(PixelBuffer& src, const SRECT& srcRect, PixelBuffer& dst, const SPOINT& destPoint,
        const FilterScale& scale) const;
    // The output rectangle is blurred in the destination itself (instead of through a padded copy):
    // it is the whole destination, at least twice the blur in each direction, and not from a large
    // source whose bands (split over the idle workers) would be at least as tall as the blur.
    bool inPlaceFits(const SRECT& output, const SRECT& sourceRect, const PixelBuffer& destination,
        const FilterScale& scale, BackgroundThreadManager* pool) const;
    // Clears the destination outside the source bounds, copies the source area that feeds output
    // onto it and blurs the whole destination onto itself (its edges repeat beyond it).
    bool blurInPlace(PixelBuffer& source, const SRECT& sourceRect, PixelBuffer& destination, const SRECT& output,
        const SRECT& bounds, const FilterScale& scale) const;
    // The horizontal and vertical margins of the output at a scale.
    int32_t marginX(const FilterScale& scale) const;
    int32_t marginY(const FilterScale& scale) const;

    double blurX = 4.0;
    double blurY = 4.0;
    // Box-blur passes: 0..15 from scripts, 0..31 from movie records.
    int32_t quality = 1;
};

} // namespace tapestry
