/*
 * Fills a perspective record once and then leaves it alone until it is invalidated. Both factories
 * start from the field defaults and pass the record through recompute, which derives the half
 * sizes, device centre and matrices.
 */
#include "runtime/render/bitmaps/PerspectiveRecord.h"

namespace tapestry {

PerspectiveRecord PerspectiveRecord::makeDefault()
{
    PerspectiveRecord record;
    MATRIX identity;
    identity.setFixedIdentity();
    record.recompute(kDefaultStageTwips, kDefaultStageTwips, record.scale, identity);
    return record;
}

PerspectiveRecord PerspectiveRecord::forStage(
    int32_t widthTwips, int32_t heightTwips, float scale, const MATRIX& deviceMatrix)
{
    PerspectiveRecord record;
    // Set before recompute, which multiplies the centre by the scale to get the device centre.
    record.centerX = static_cast<float>(widthTwips / 40.0);
    record.centerY = static_cast<float>(heightTwips / 40.0);
    record.recompute(widthTwips, heightTwips, scale, deviceMatrix);
    return record;
}

void PerspectiveRecord::recompute(int32_t widthTwips, int32_t heightTwips, float newScale, const MATRIX& deviceMatrix)
{
    if (valid)
        return;
    scale = newScale;
    // Twips are twentieths of a pixel, so 40 gives half the size: 10000 twips at scale 4 become
    // 1000.
    halfWidth = static_cast<float>(widthTwips) * scale / 40;
    halfHeight = static_cast<float>(heightTwips) * scale / 40;
    deviceCenterX = centerX * scale + static_cast<float>(deviceMatrix.tx);
    deviceCenterY = centerY * scale + static_cast<float>(deviceMatrix.ty);
    // A stage without height keeps the x scale on y rather than dividing by zero.
    float aspectHeight = halfHeight != 0 ? halfHeight : halfWidth;
    focalLength = Matrix4x4::perspective(projection, halfWidth, aspectHeight, fieldOfView, true);
    // Copied only after perspective has filled projection.
    deviceProjection = projection;
    Matrix4x4::scaling(deviceProjection, halfWidth, aspectHeight, 1, false);
    valid = true;
}

} // namespace tapestry
