#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class CTImage;

// The image orientations: how an image's pixels must be turned to stand upright.
enum CTImageOrientation : int32_t {
    ImageOrientationUp = 0,
    ImageOrientationDown = 1,
    ImageOrientationLeft = 2,
    ImageOrientationRight = 3,
    ImageOrientationUpMirrored = 4,
    ImageOrientationDownMirrored = 5,
    ImageOrientationLeftMirrored = 6,
    ImageOrientationRightMirrored = 7,
};

// The image redrawn so that its pixels stand upright for the orientation, at the screen's scale: the
// image itself for "up", null for a value outside 0..7 (and for an empty image or a redrawn one over
// the size limit). Down and the mirrored up and down keep the size in points; the others swap width
// and height.
std::shared_ptr<const CTImage> imageRotatedToOrientation(
    const std::shared_ptr<const CTImage>& image, int32_t orientation);

// Degrees to radians.
double radiansFromDegrees(double degrees);

} // namespace tapestry
