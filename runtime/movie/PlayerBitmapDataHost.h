#pragma once

#include "runtime/render/bitmaps/BitmapDataSurface.h"

namespace tapestry {

class CorePlayer;
class RasterHost;

// What bitmap surfaces need of a player, as far as the movie layer provides it: the player's size
// rule, memory pixel buffers (a view with its own surface factory overrides createPixelBuffer), and
// library bitmaps and scaled copies drawn through the rasterizer.
class PlayerBitmapDataHost : public BitmapDataHost {
public:
    PlayerBitmapDataHost(CorePlayer* player, RasterHost& rasterHost)
        : m_player(player)
        , m_rasterHost(rasterHost)
    {
    }

    bool isValidBitmapSize(int32_t width, int32_t height) override;
    std::unique_ptr<PixelBuffer> createPixelBuffer(
        int32_t width, int32_t height, uint32_t format, uint32_t flags) override;
    // The pixel bytes count in the collector's partition 1.
    void accountBytes(int64_t delta) override;
    // The collector's allocation observer hears that the surface's size changed (the allocation
    // tracer sends its owner's new size).
    void surfaceSizeChanged(const BitmapDataSurface& surface, int64_t bytes) override;
    // A script Bitmap's node repaints the changed area under its matrix; any other node showing the
    // surface (a bitmap fill) builds its fills again and repaints all it shows. Nothing once the
    // player is gone.
    void invalidateUser(SObject* user, const SRECT& rect) override;
    // The node builds its fills again and repaints all it shows.
    void replaceUserContent(SObject* user, const SRECT& rect) override;
    void prepareSource(PixelStore& source) override;
    void drawSource(PixelBuffer& target, PixelStore& source) override;
    void drawPixels(PixelBuffer& target, PixelBuffer& source, const MATRIX& matrix, const SRECT& clip,
        int32_t rasterScale) override;

    CorePlayer* player() const { return m_player; }
    // The player is gone: sizes are refused, bytes no longer counted and nothing is drawn.
    void detachPlayer()
    {
        m_player = nullptr;
        m_detached = true;
    }
    RasterHost& rasterHost() const { return m_rasterHost; }

private:
    CorePlayer* m_player;
    RasterHost& m_rasterHost;
    bool m_detached = false;
};

} // namespace tapestry
