#pragma once

#include "runtime/render/raster/FillBitmap.h"

#include <vector>

namespace tapestry {

class BitmapDataSurface;

// A bitmap surface's pixels as a bitmap fill reads them (32-bit words, premultiplied on transparent
// surfaces). The view reads whatever pixels the surface holds when asked: the surface keeps its
// buffer locked for its life, so the view locks nothing itself, and a surface disposed or realized
// tells the nodes that show it to build their fills again. Without pixels of its own, while a
// library bitmap is pending, the view reads that bitmap (locking it as asked), so nothing is copied
// for it. A fill prepared over the view holds a count of the surface while it paints, so the
// surface (which owns the view) outlives its fills.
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
    int32_t format() const override;
    int32_t rowBytes() const override;
    bool hasBits() const override;
    bool canMakeBits() const override;
    void lockBits(int32_t mode) override;
    void unlockBits() override;
    uint8_t* getPixels() override;
    const uint32_t* paletteEntries() const override;
    RGBI fetchTexel(int32_t x, int32_t y) override;
    // The surface's pixels have no transparent-edge mark (they change under the view).
    RGBI sampleSmooth(int32_t u, int32_t v, const BitmapSampler& sampler) override;
    void touchCache() override;
    void addFillUser() override;
    // May destroy the surface and this view: the last thing a fill does with it.
    void releaseFillUser() override;

private:
    // The pending library bitmap read in place of pixels the surface does not have yet, or null.
    FillBitmap* pending() const;

    BitmapDataSurface& m_surface;
    // What each open lock locked (null: the surface's own pixels), so that a surface realized
    // between a lock and its unlock still unlocks the bitmap it locked.
    std::vector<FillBitmap*> m_locks;
};

} // namespace tapestry
