#pragma once

#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// What a Stage3D layer shows under the stage's drawing, as the view's Stage3D slot holds it: the
// layer's rectangle in the display's pixels and, after a present that could not go straight to the
// screen, the copy of its back buffer (32-bit premultiplied 0xAARRGGBB, top row first). The layer's
// owner fills it in; the display list's passes and a GL display compose it. Shared, so that neither
// side outlives what it reads.
class Stage3DImage {
public:
    // The layer has a context, is visible and its rectangle is not empty.
    bool active() const { return m_active; }
    // The rectangle of the layer in display pixels.
    const SRECT& rect() const { return m_rect; }
    // The copy of the back buffer, or null while the layer presents straight to the screen.
    FillBitmap* bitmap() const { return m_bitmap.get(); }
    // Grows with every copy made.
    uint32_t serial() const { return m_serial; }
    // The stage composes the copy under its drawing.
    bool composes() const
    {
        return m_active && m_bitmap && !m_rect.isEmpty() && m_rect.xmin < m_rect.xmax && m_rect.ymin < m_rect.ymax;
    }
    // Another layer took the slot that held this one.
    bool replaced() const { return m_replaced; }

    void setActive(bool active) { m_active = active; }
    void setRect(const SRECT& rect) { m_rect = rect; }
    void setBitmap(std::unique_ptr<FillBitmap> bitmap)
    {
        m_bitmap = std::move(bitmap);
        ++m_serial;
    }
    // A new copy in the same bitmap.
    void imageChanged() { ++m_serial; }
    void setReplaced(bool replaced) { m_replaced = replaced; }

private:
    std::unique_ptr<FillBitmap> m_bitmap;
    SRECT m_rect { 0, 0, 0, 0 };
    uint32_t m_serial = 0;
    bool m_active = false;
    bool m_replaced = false;
};

} // namespace tapestry
