#pragma once

#include "runtime/render/raster/FillBitmap.h"

namespace tapestry {

class BitmapDataSurface;

// A bitmap surface's pixels as a bitmap fill reads them (32-bit words, premultiplied on transparent
// surfaces). The view reads whatever pixels the surface holds when asked: the surface keeps its
// buffer locked for its life, so the view locks nothing itself, and a surface disposed or realized
// tells the nodes that show it to build their fills again. A fill prepared over the view holds a
// count of the surface while it paints, so the surface (which owns the view) outlives its fills.
class SurfaceFillView final : public FillBitmap {
public:
    explicit SurfaceFillView(BitmapDataSurface& surface)
        : m_surface(surface)
    {
    }

    BitmapDataSurface& surface() const { return m_surface; }

    int32_t width() const override;
    int32_t height() const override;
    bool hasAlpha() const override;
    int32_t format() const override { return 5; }
    int32_t rowBytes() const override;
    bool hasBits() const override;
    uint8_t* getPixels() override;
    RGBI fetchTexel(int32_t x, int32_t y) override;
    void addFillUser() override;
    // May destroy the surface and this view: the last thing a fill does with it.
    void releaseFillUser() override;

private:
    BitmapDataSurface& m_surface;
};

} // namespace tapestry
