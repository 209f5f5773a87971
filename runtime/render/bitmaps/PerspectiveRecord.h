#pragma once

#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/raster/MATRIX.h"

#include <cstdint>

namespace tapestry {

// The perspective of a 3-D display subtree: field of view (radians), the supersampling scale, half
// the stage's size and the projection centre in device units (raster units: pixels times the
// scale), the projection centre in pixels, and what recompute derives from them: the focal length
// (device units), the projection matrix (rows (e, 0, 0, 0), (0, e w / h, 0, 0), (0, 0, 1, 1),
// (0, 0, 0, 0), e = cot(fieldOfView / 2): w' = z) and the device projection, that matrix scaled to
// the device half sizes, so that x' / w' = focalLength x / z. The centre is not in the matrices: the
// code that projects adds it.
//
// The default is the projection of a 500 x 500 pixel stage at scale 4: 55 degrees, centre (250, 250).
struct PerspectiveRecord {
    static constexpr double kDefaultFieldOfView = 0.9599310885968813;
    static constexpr int32_t kDefaultStageTwips = 10000;

    double fieldOfView = kDefaultFieldOfView;
    float scale = 4;
    float halfWidth = 1000;
    float halfHeight = 1000;
    float centerX = 250;
    float centerY = 250;
    float deviceCenterX = 1000;
    float deviceCenterY = 1000;
    float focalLength = 0;
    Matrix4x4 projection;
    Matrix4x4 deviceProjection;
    // The depth range of what was projected through the record: each projected surface widens it by
    // the depths of its polygon's points in view.
    float minZ = 0;
    float maxZ = 0;
    // For a node's own perspective: how far the scroll rectangles above that node move its content
    // on the device (raster units, whole pixels), as the surface bounds walk last found it. The
    // device centre moves back by it with the content it projects. 0 for a stage's perspective.
    int32_t scrollOffsetX = 0;
    int32_t scrollOffsetY = 0;
    bool valid = false;

    // The default record, computed.
    static PerspectiveRecord makeDefault();
    // A record for a stage of the given size in twips, with the projection centre in its middle.
    static PerspectiveRecord forStage(int32_t widthTwips, int32_t heightTwips, float scale, const MATRIX& deviceMatrix);

    void invalidate() { valid = false; }
    // Nothing while valid. Half sizes := size x scale / 40; the device centre := the centre x scale,
    // moved by the device matrix's translation; the focal length and both matrices from the field
    // of view; valid.
    void recompute(int32_t widthTwips, int32_t heightTwips, float newScale, const MATRIX& deviceMatrix);
};

} // namespace tapestry
