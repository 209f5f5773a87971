#pragma once

#include "runtime/render/raster/SRECT.h"

namespace tapestry {

class PixelBuffer;

// The GPU-side object of a pixel buffer whose pixels the GPU renderer draws from: it takes pixels
// from another buffer and ends an update; it must be made again once its GL context was lost.
class PixelBufferTexture {
public:
    virtual ~PixelBufferTexture() = default;
    virtual bool needsRenewal() const = 0;
    virtual void takePixels(PixelBuffer& source, const SRECT& rect) = 0;
    virtual void endUpdate() = 0;
};

} // namespace tapestry
