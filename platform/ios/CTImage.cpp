/*
 * Sizes a zeroed, so transparent, pixel buffer; refused arguments, a NaN scale included, return
 * early and leave the empty 0 x 0 defaults.
 */
#include "platform/ios/CTImage.h"

namespace tapestry {

CTImage::CTImage(int32_t widthPixels, int32_t heightPixels, double scale)
{
    if (widthPixels < 0 || heightPixels < 0 || widthPixels > kMaxSide || heightPixels > kMaxSide || !(scale > 0))
        return;
    m_width = widthPixels;
    m_height = heightPixels;
    m_scale = scale;
    m_pixels.assign(static_cast<size_t>(widthPixels) * heightPixels, 0);
}

} // namespace tapestry
