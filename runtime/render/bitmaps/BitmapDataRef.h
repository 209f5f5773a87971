#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class BitmapDataSurface;
class SObject;

// How a display object or a bitmap fill refers to a bitmap surface: the surface, the node that shows
// it (which the surface tells of changes), the area changed since the node last drew it, and how the
// node draws it. A reference made without an owner takes over the one count its creator holds;
// every owner set adds one count, and the reference gives its count back when it goes.
class BitmapDataRef {
public:
    enum PixelSnapping : int32_t { kSnapNever = 0, kSnapAlways = 1, kSnapAuto = 2 };

    BitmapDataRef(BitmapDataSurface* surface, SObject* owner, void* character);
    ~BitmapDataRef();
    BitmapDataRef(const BitmapDataRef&) = delete;
    BitmapDataRef& operator=(const BitmapDataRef&) = delete;

    void setOwner(SObject* owner);
    // Unites rect grown by one pixel on every side into the changed area (nothing for an empty rect).
    void addChangedRect(const SRECT& rect);
    void clearChangedRect() { m_changedRect = SRECT::empty(); }

    BitmapDataSurface* surface() const { return m_surface; }
    SObject* owner() const { return m_owner; }
    const SRECT& changedRect() const { return m_changedRect; }
    void* character() const { return m_character; }
    int32_t pixelSnapping() const { return m_pixelSnapping; }
    void setPixelSnapping(int32_t mode) { m_pixelSnapping = mode; }
    bool smoothing() const { return m_smoothing; }
    void setSmoothing(bool smoothing) { m_smoothing = smoothing; }

private:
    BitmapDataSurface* m_surface;
    SObject* m_owner = nullptr;
    SRECT m_changedRect = SRECT::empty();
    int32_t m_pixelSnapping = kSnapAuto;
    bool m_smoothing = false;
    void* m_character;
};

} // namespace tapestry
