#pragma once

#include "runtime/display/DeviceTextBitmap.h"
#include "runtime/display/TextLineGlyphs.h"
#include "runtime/movie/SObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class RasterTarget;
struct RenderContext;

// A line of the text engine as its display node draws it (the TextLine native makes it): the command
// stream and glyph counts of its glyphs, its two rectangles (twips, in the line's coordinates) and
// whether it asks for advanced anti-aliasing.
class TextLineRecord : public TextLineGlyphSource {
public:
    virtual SRECT boundsRect() const = 0;
    virtual SRECT otherRect() const = 0;
    virtual bool advancedRendering() const = 0;

protected:
    ~TextLineRecord() = default;
};

// How a line's device glyphs are drawn: the drawing record's matrix (twips to the target's raster
// units, moved to the target's origin), the raster's supersampling factor and the colour transform
// (null for none).
struct TextLineDrawing {
    MATRIX matrix;
    int32_t supersample = 1;
    const ColorTransform* colorTransform = nullptr;
};

// The platform text device as a text line draws its device-font glyphs through it (the device-font
// text device implements it): begun on a target with a clip in the target's pixels, one run of
// glyphs at a time, ended.
class TextLineDevice {
public:
    virtual ~TextLineDevice() = default;
    // Whether the device draws onto the target itself (a memory bitmap; not a GPU texture).
    virtual bool drawsOnto(const RasterTarget& target) const = 0;
    // Opens drawing on the target; false when it cannot.
    virtual bool begin(RasterTarget& target) = 0;
    virtual void setClipRect(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) = 0;
    // One run of device-font glyphs: items in the line's 21.11 pixels from the line's origin.
    virtual void drawGlyphRun(const TextLineDrawing& drawing, const GlyphRunDescriptor& run, int32_t rotation,
        const TextLineItem* items, int32_t count)
        = 0;
    virtual void end() = 0;
};

// What a text line node needs of its player and view: its text device, and the view's surfaces
// (View::createSurfaceForFlags) and the player's bitmap cache for its device-glyph bitmap.
class TextLineHost : public DeviceTextBitmapHost {
public:
    virtual ~TextLineHost() = default;
    // A text device for a new node (null: device glyphs are not drawn).
    virtual std::unique_ptr<TextLineDevice> createDevice() = 0;
};

// The display node of a text engine line (kind 14): its bounds are the line's, and its render update
// draws the line's device-font glyphs through the text device (onto the raster's target, or into a
// surface of its own that is registered with the player's bitmap cache and shown through a bitmap
// fill) and builds render nodes for its embedded-font glyphs (TextLineRunDrawer), all measured
// under ".rend.update.object.text". Main thread only.
class TextLineNode final : public SObject {
public:
    // The node's surface in the bitmap cache.
    static constexpr int32_t kCacheKind = DeviceTextBitmap::kCacheKind;

    // A node of the player's collector for the line (which outlives it); host outlives it too.
    static TextLineNode* create(CorePlayer* player, TextLineRecord* line, TextLineHost* host);
    TextLineNode(CorePlayer* player, TextLineRecord* line, TextLineHost* host);
    ~TextLineNode() override;

    // The line's bounds rectangle; secondBounds its other rectangle; device bounds the bounds
    // through the matrix.
    void getBounds(int32_t flag, SRECT& out) const override;
    void getDeviceBounds(const MATRIX& matrix, SRECT& out) const override;
    void secondBounds(SRECT& out) const;
    // 204 bytes, plus the surface's pixels (4 bytes each) and the bitmap store, fill and edges when
    // they exist.
    int64_t memorySize() const;

    // The render pass's update of the node under the context (node twips to raster units): device
    // glyphs and embedded glyphs when its device bounds meet the dirty area, then its children.
    void renderUpdate(RRaster& raster, RenderContext& context, RColor* layer, bool forced, bool surfaceOnly);
    // Draws the device glyphs: onto the raster's target when the device draws there, else through
    // the node's surface. False when there are none or nothing of the line is in the region.
    bool drawDeviceGlyphs(RRaster& raster, RenderContext& context, RColor* layer);
    // Draws the device glyphs into the node's device-text bitmap and shows it at the region.
    void paintDeviceBitmap(RRaster& raster, RenderContext& context, RColor* layer);
    // Builds the render nodes of the embedded glyphs when the node has none yet, and with add hands
    // them to the raster.
    void buildEmbeddedGlyphNodes(RRaster& raster, RenderContext& context, RColor* layer, bool add);
    // Frees the device-text bitmap's surface.
    void releaseBitmap();

    TextLineRecord* line() const { return m_line; }
    PixelBuffer* deviceBitmap() const { return m_bitmap.surface(); }
    // Under GPU drawing, the glyphs of the line's outline runs: each glyph's outline (a shape of the
    // GPU renderer cached with its font character) is drawn under its matrix in its colour with the
    // embedded glyphs. Made with the node's render objects, for their device matrix.
    struct GpuOutlineGlyph {
        SCharacter* font;
        uint16_t glyph;
        MATRIX matrix;
        uint32_t colour;
    };
    const std::vector<GpuOutlineGlyph>& gpuOutlineGlyphs() const { return m_gpuOutlines; }
    TextLineHost* host() const { return m_host; }

private:
    std::unique_ptr<TextLineDevice> m_device;
    TextLineRecord* m_line;
    TextLineHost* m_host;
    DeviceTextBitmap m_bitmap;
    SRECT m_deviceBounds = SRECT::empty();
    std::vector<GpuOutlineGlyph> m_gpuOutlines;
};

} // namespace tapestry
