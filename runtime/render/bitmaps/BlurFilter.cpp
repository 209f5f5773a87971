#include "runtime/render/bitmaps/BlurFilter.h"

#include "runtime/render/bitmaps/FilterArguments.h"

namespace tapestry {

BlurFilter::BlurFilter(const ScriptArgs& args)
{
    if (!args.has(0))
        return;
    blurX = clampedNumber(args[0], 0, 255);
    if (!args.has(1))
        return;
    blurY = clampedNumber(args[1], 0, 255);
    if (!args.has(2))
        return;
    quality = clampedInt(args[2], 0, 15);
}

void BlurFilter::outputBounds(const SRECT&, const SRECT& sourceRect, SRECT& outRect, int32_t, const FilterScale&) const
{
    outRect = sourceRect;
}

bool BlurFilter::apply(
    PixelBuffer*, const SRECT&, PixelBuffer*, const SRECT&, const SRECT&, const FilterScale&, BackgroundThreadManager*)
{
    return false;
}

bool BlurFilter::applyBand(const FilterJob&) const { return false; }

std::unique_ptr<BitmapFilter> BlurFilter::clone() const
{
    auto copy = std::make_unique<BlurFilter>();
    copy->blurX = blurX;
    copy->blurY = blurY;
    copy->quality = quality;
    return copy;
}

bool BlurFilter::equals(const BitmapFilter& other) const
{
    if (other.typeId() != typeId())
        return false;
    const auto& o = static_cast<const BlurFilter&>(other);
    return blurX == o.blurX && blurY == o.blurY && quality == o.quality;
}

} // namespace tapestry
