#pragma once

#include "runtime/render/raster/SRECT.h"

namespace tapestry {

// A hardware video plane of a window as its view sees it: whether it shows a frame now and the window
// rectangle (pixels) it shows it in.
class IVideoPlane {
public:
    virtual ~IVideoPlane() = default;
    virtual bool isShowingFrame() const = 0;
    virtual SRECT shownRect() const = 0;
};

} // namespace tapestry
