#pragma once

#include "runtime/text/DeviceTextRunCache.h"
#include "runtime/text/TextDrawContext.h"

#include <cstdint>
#include <memory>

namespace tapestry {

struct EChar;
struct ECharFormat;
struct MATRIX;

// The measuring and drawing device of one text field: the text drawing context plus what the field
// engine asks of a font layer. Lengths are layout units (device pixels times 20; twips when the
// field's fonts are embedded). Subclasses supply the fonts: a movie's embedded glyphs or the
// platform's device fonts. On a GPU stage a device-font device draws its runs through a run cache
// of the stage's renderer, made on its first GPU draw.
class EDevice : public TextDrawContext, public DeviceTextRunRenderer {
public:
    using TextDrawContext::TextDrawContext;
    // Deletes the run cache.
    ~EDevice() override;

    // The code units of count cells (0 or more) as a new zero-terminated UTF-16 string from
    // tbgc::sysAlloc, which the caller frees with sysFree; a count whose string cannot be sized stops
    // the process as a too-large object.
    static uint16_t* charsToUtf16(const EChar* cells, int32_t count);
    // True when cells is null, count is 0 or less, or every code unit of the cells is below 0x80.
    static bool charsAreAscii(const EChar* cells, int32_t count);

    // ---- The run cache of GPU stages ----
    // The cache, or null.
    DeviceTextRunCache* runCache() const { return m_runCache; }
    // The cache of the renderer: the one the device has, or a new one (a cache of another renderer
    // is destroyed first).
    DeviceTextRunCache* runCacheFor(GPURenderer& renderer);
    // Forgets the cache (it is not touched): the cache's destructor calls this. Answers the device.
    EDevice* detachRunCache() override;
    // A format was selected: the cache, when there is one, looks up the key of the new format on its
    // next draw.
    void resetRunCacheFont();
    // Where the device draws while the field is drawn on a GPU stage (null: not on one). The target
    // stays the caller's.
    void setGpuTarget(const DeviceTextGpuTarget* target) { m_gpuTarget = target; }
    const DeviceTextGpuTarget* gpuTarget() const { return m_gpuTarget; }

    // Makes the format the one that measuring and drawing use.
    virtual void selectFormat(const ECharFormat& format) = 0;
    // Ascent and descent of a format's font at its size.
    virtual void formatMetrics(const ECharFormat& format, int32_t& ascent, int32_t& descent) = 0;
    // The width of count units in the selected format, the unit after them (or null) as kerning
    // partner, starting at x.
    virtual double measureChars(const uint16_t* chars, const uint16_t* next, int32_t count, double x) = 0;
    // The glyph index of a unit in a format's embedded font; kNoGlyph when the font lacks it or the
    // format has no embedded font.
    virtual uint16_t glyphIndex(const ECharFormat& format, uint16_t ch)
    {
        (void)format;
        return ch;
    }

    // The field's device matrix changed (field coordinates to device pixels).
    virtual void deviceMatrixChanged(const MATRIX& matrix) { (void)matrix; }
    // The colour transform the field's text is drawn with.
    virtual void setColorTransform(const ColorTransform& transform) { (void)transform; }

    // ---- Drawing (the base records nothing) ----
    virtual void forgetGlyphCache() { }
    virtual void drawChars(
        double x, double baseline, const uint16_t* chars, const uint16_t* next, int32_t count, uint32_t color)
    {
        (void)x, (void)baseline, (void)chars, (void)next, (void)count, (void)color;
    }
    virtual void drawBackgroundAndBorder(
        const SRECT& rect, uint32_t borderColor, uint32_t backgroundColor, bool border, bool background)
    {
        (void)rect, (void)borderColor, (void)backgroundColor, (void)border, (void)background;
    }
    virtual void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
    {
        (void)x0, (void)y0, (void)x1, (void)y1, (void)color;
    }
    virtual void pushClip(const SRECT& rect) { (void)rect; }
    virtual void popClip() { }

    // The run cache's view of the device: only a device-font device draws runs through one.
    void runFormatKey(int32_t, RunFormatKey&) override { }
    void measureRun(
        const uint16_t*, int32_t, int32_t, int32_t& width, int32_t& ascent, int32_t& descent, int32_t& leading) override
    {
        width = ascent = descent = leading = 0;
    }
    void rasterizeRun(RasterTarget&, double, double, const uint16_t*, int32_t, int32_t) override { }
    const ColorTransform& runColorTransform() const override;
    void setRunColorTransform(const ColorTransform&) override { }

protected:
    void deviceBegin(void* target) override { (void)target; }

private:
    DeviceTextRunCache* m_runCache = nullptr;
    const DeviceTextGpuTarget* m_gpuTarget = nullptr;
};

// What a device-font device is made for.
struct DeviceTextRequest {
    int32_t contentVersion = 0;
    // The language code of the field's defined font.
    int32_t language = 0;
};
// The platform's maker of devices for fields in device fonts, which a player's platform services
// carry (none: such fields measure and draw nothing).
using DeviceTextFactory = std::unique_ptr<EDevice> (*)(const DeviceTextRequest& request);

// Brackets a stretch of measuring on a field's device.
struct DeviceScope {
    explicit DeviceScope(EDevice* device)
        : device(device)
    {
        device->begin(nullptr, nullptr);
    }
    ~DeviceScope() { device->end(); }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;
    EDevice* device;
};

} // namespace tapestry
