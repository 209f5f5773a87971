#pragma once

#include "runtime/text/TextDrawContext.h"

#include <cstdint>

namespace tapestry {

struct ECharFormat;

// The measuring and drawing device of one text field: the text drawing context plus what the field
// engine asks of a font layer. Lengths are layout units (device pixels times 20; twips when the
// field's fonts are embedded). Subclasses supply the fonts: a movie's embedded glyphs or the
// platform's device fonts.
class EDevice : public TextDrawContext {
public:
    using TextDrawContext::TextDrawContext;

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

protected:
    void deviceBegin(void* target) override { (void)target; }
};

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
