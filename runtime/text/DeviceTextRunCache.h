#pragma once

#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace tapestry {

class RasterTarget;

// The font a cached run was drawn in: the font's name, its size in twentieths of a pixel, the bold
// (bit 1) and italic (bit 0) bits, its ascent and descent in pixels, and the letter spacing the run's
// advances carry (twentieths of a pixel).
struct RunFormatKey {
    std::string fontName;
    int16_t size = 0;
    uint8_t style = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
    int32_t letterSpacing = 0;

    bool operator==(const RunFormatKey&) const = default;
};

// What a run cache asks of the device-text renderer that owns it. Positions and lengths are
// pixels, y down.
class DeviceTextRunRenderer {
public:
    // The key of the current format's font.
    virtual void runFormatKey(int32_t contentVersion, RunFormatKey& key) = 0;
    // The run's width and the current format's line metrics.
    virtual void measureRun(const uint16_t* chars, int32_t count, int32_t contentVersion, int32_t& width,
        int32_t& ascent, int32_t& descent, int32_t& leading)
        = 0;
    // Draws the run in opaque white with its start and baseline at (x, y) of the bitmap (format 1 or
    // 2, locked), over what is there.
    virtual void rasterizeRun(
        RasterTarget& bitmap, double x, double y, const uint16_t* chars, int32_t count, int32_t contentVersion)
        = 0;
    // The colour transform the renderer draws text with.
    virtual const ColorTransform& runColorTransform() const = 0;
    virtual void setRunColorTransform(const ColorTransform& transform) = 0;
    // The renderer's cache was destroyed: it forgets it (and makes a new one on its next GPU draw).
    virtual DeviceTextRunRenderer* detachRunCache() = 0;

protected:
    ~DeviceTextRunRenderer() = default;
};

class DeviceTextRunCache;

// One run in a cache: its texture, where the texture lies from the run's position, and the keys it
// is found by (its format and its text, as bytes or as UTF-16).
class CachedTextRun {
public:
    static constexpr int32_t kKind = 4;

    CachedTextRun() = default;
    CachedTextRun(const CachedTextRun&) = delete;
    CachedTextRun& operator=(const CachedTextRun&) = delete;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t kind() const { return kKind; }
    bool partial() const { return m_partial; }
    int32_t originX() const { return m_originX; }
    int32_t originY() const { return m_originY; }
    const RunFormatKey* format() const { return m_format; }
    // The byte key, or empty when the run is keyed by its UTF-16 copy.
    const std::string& byteKey() const { return m_bytes; }
    const std::u16string& utf16Key() const { return m_utf16; }
    bool keyedByBytes() const { return m_byteKeyed; }
    GPUTextRunTexture* texture() const { return m_texture.get(); }

private:
    friend class DeviceTextRunCache;
    const RunFormatKey* m_format = nullptr;
    bool m_byteKeyed = true;
    std::string m_bytes;
    std::u16string m_utf16;
    bool m_partial = false;
    // For partial runs, the origin offsets they were rasterised with (0 for whole runs).
    int32_t m_partialX = 0;
    int32_t m_partialY = 0;
    // From the run's drawing position to the texture's top left.
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::unique_ptr<GPUTextRunTexture> m_texture;
};

// The runs of device-font text a text field's device has drawn on a GPU stage, kept as single
// channel textures of the stage's GPU renderer and drawn again as one textured quad each while the
// run's text, format and clipping stay the same. The textures together hold no more pixels than one
// scratch bitmap; the least recently drawn go first. The cache is in its renderer's list, which
// destroys it when the renderer releases its GPU state; its device then makes a new one. Main thread
// only.
class DeviceTextRunCache final : public GPUTextRunCacheLink {
public:
    DeviceTextRunCache(DeviceTextRunRenderer& owner, GPURenderer& renderer);
    // Releases every run's texture and tells the owner it is gone.
    ~DeviceTextRunCache() override;

    // A run to draw: the owner's scratch bitmap, the run's start and baseline (pixels), its code
    // units, colour (0xAARRGGBB) and content version, the clip of the draw and the raster's clip
    // (pixels).
    struct Run {
        RasterTarget* scratch = nullptr;
        double x = 0;
        double y = 0;
        const uint16_t* chars = nullptr;
        int32_t count = 0;
        uint32_t color = 0xff000000u;
        int32_t contentVersion = 10;
        SRECT drawClip = SRECT::empty();
        SRECT rasterClip = SRECT::empty();
    };
    // Draws the run from its cached texture, rasterising it first when it has none that can be used.
    void drawRun(const Run& run);

    // The format changed: the next draw looks up the key of the new one.
    void forgetCurrentFontKey() { m_currentFontKey = nullptr; }
    const RunFormatKey* currentFontKey() const { return m_currentFontKey; }

    const std::list<std::unique_ptr<RunFormatKey>>& formats() const { return m_formats; }
    // Most recently drawn first.
    const std::list<std::unique_ptr<CachedTextRun>>& entries() const { return m_entries; }
    int64_t totalPixels() const { return m_totalPixels; }
    // How many runs were rasterised since the cache was made.
    int32_t rasterizedRuns() const { return m_rasterized; }

    // Whether a run is keyed by bytes: content before version 6, or every code unit below 0x80; and
    // only when each unit fits in a byte (a wider unit would make two runs' keys equal).
    static bool keysByBytes(const uint16_t* chars, int32_t count, int32_t contentVersion);

private:
    const RunFormatKey* fontKey(int32_t contentVersion);
    void remove(std::list<std::unique_ptr<CachedTextRun>>::iterator entry);
    void drawEntry(const CachedTextRun& entry, int32_t x, int32_t y, uint32_t argb, const SRECT& drawClip);

    DeviceTextRunRenderer& m_owner;
    std::list<std::unique_ptr<RunFormatKey>> m_formats;
    const RunFormatKey* m_currentFontKey = nullptr;
    std::list<std::unique_ptr<CachedTextRun>> m_entries;
    int64_t m_totalPixels = 0;
    int32_t m_rasterized = 0;
};

// What a device draws into on a GPU stage: the stage's renderer, the scratch bitmap its runs are
// rasterised in, and the raster's clip (the stage's pixels).
struct DeviceTextGpuTarget {
    GPURenderer* renderer = nullptr;
    RasterTarget* scratch = nullptr;
    SRECT rasterClip = SRECT::empty();

    // Fills the rectangle (pixels, within the clip) in the colour (0xAARRGGBB) through the renderer.
    void fillRect(const SRECT& rect, const SRECT& clip, uint32_t argb) const;
};

} // namespace tapestry
