#include "runtime/movie/DisplayScale.h"

#include "runtime/render/raster/FloatRounding.h"

namespace tapestry {

void DisplayScale::reset() { contentsScaleFactor = browserZoomFactor = pixelScale = 1.0f; }

bool DisplayScale::setFactor(int index, float value)
{
    if (index < 0 || index > 1 || !(value > 0.0f))
        return false;
    float& factor = index == 0 ? contentsScaleFactor : browserZoomFactor;
    if (factor == value)
        return false;
    factor = value;
    pixelScale = contentsScaleFactor * browserZoomFactor;
    return true;
}

float DisplayScale::component(int index) const
{
    switch (index) {
    case 0:
        return contentsScaleFactor;
    case 1:
        return browserZoomFactor;
    case 2:
        return pixelScale;
    default:
        return 0.0f;
    }
}

int32_t DisplayScale::toDevice(int32_t length) const { return roundToInt32(static_cast<float>(length) * pixelScale); }

int32_t DisplayScale::fromDevice(int32_t length) const { return roundToInt32(static_cast<float>(length) / pixelScale); }

SRECT DisplayScale::rectFromDevice(const SRECT& rect) const
{
    return { fromDevice(rect.xmin), fromDevice(rect.xmax), fromDevice(rect.ymin), fromDevice(rect.ymax) };
}

bool DisplayScale::differs(const DisplayScale& other) const
{
    return contentsScaleFactor != other.contentsScaleFactor || browserZoomFactor != other.browserZoomFactor;
}

} // namespace tapestry
