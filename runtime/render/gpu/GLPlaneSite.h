#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry::displaygl {

// A video plane as far as the display's GL planes reach it: where it is placed and whether it shows
// a picture. The view's planes implement it (the view's plane interface extends it) and outlive the
// GL planes placed through them.
class GLPlaneSite {
public:
    virtual ~GLPlaneSite() = default;
    // Places the plane: the destination in view pixels, the source in frame pixels.
    virtual int32_t setPlacement(const SRECT& destination, const SRECT& source) = 0;
    // Whether it shows a picture now, and the view rectangle (pixels) it shows it in.
    virtual bool isShowingFrame() const = 0;
    virtual SRECT shownRect() const = 0;
};

} // namespace tapestry::displaygl
