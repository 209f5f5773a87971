#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class RasterTarget;

// The clip in force while device text is drawn into a surface: the render driver opens one around
// the drawing of a frame with text fields, and the text device draws only inside the innermost open
// scope's rectangle. Closing a scope restores the one that was open before. Scopes nest on the thread
// that opens them.
class SurfaceClipScope {
public:
    // A scope over the surface clipped to the rectangle in pixels (the whole surface without one).
    SurfaceClipScope(RasterTarget* surface, const SRECT* clip);
    ~SurfaceClipScope();
    SurfaceClipScope(const SurfaceClipScope&) = delete;
    SurfaceClipScope& operator=(const SurfaceClipScope&) = delete;

    RasterTarget* surface() const { return m_surface; }
    // Empty when the whole surface may be drawn.
    const SRECT& clip() const { return m_clip; }
    // The innermost scope open on this thread, or null.
    static const SurfaceClipScope* current();

private:
    RasterTarget* m_surface;
    SRECT m_clip;
    const SurfaceClipScope* m_previous;
};

// Opens a clip scope over the surface; it closes when released.
std::unique_ptr<SurfaceClipScope> newRegionObject(RasterTarget* surface, const SRECT* clip);

// Whether the render driver paints through a clip scope: either flag set.
inline int32_t anyOfTwoFlags(int32_t a, int32_t b, RasterTarget*) { return a | b; }

} // namespace tapestry
