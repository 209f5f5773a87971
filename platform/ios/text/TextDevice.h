#pragma once

#include "platform/ios/text/DeviceFonts.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/ETextFormats.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class RasterTarget;

namespace host {
class DrawingContext;
}

// The maker of text devices for fields in device fonts, as a player's platform services carry it (one
// font cache for the process; the render mode decides whether text skips the colour transform).
DeviceTextFactory textDeviceMaker(bool gpuRenderMode);

// The preferred language of the process (the first of LANGUAGE, LC_ALL or LANG, as a tag such as
// "zh-Hans" or "en-GB"), read once and kept; the setter replaces it (tests, and the shell's settings).
const std::string& preferredLanguageTag();
void setPreferredLanguageTag(const std::string& tag);
// The language and region the fallback fonts are looked up for: "zh-Hans" is "zh-CN" and "zh-Hant"
// "zh-TW" (ASCII case ignored); "_" separates like "-"; an encoding after "." is dropped.
void fallbackLanguage(const std::string& tag, std::string& language, std::string& region);

// What the text device knows of the field it measures for.
struct TextDeviceField {
    int32_t contentVersion = 10;
    // The language code of the field's defined font (2 Japanese, 3 Korean, 4 and 5 Chinese).
    int32_t language = 0;
    // The y scale of the field's device matrix (16.16), and the x scale that converts letter spacing.
    int32_t deviceScaleY = 0x10000;
    int32_t deviceScaleX = 0x10000;
    bool flagBit8 = false;
    int32_t supersample = 0;
    bool playerVersion8Rules = true;
};

// One glyph of a text-engine line: position and glyph in 1/2048 pixel units.
struct GlyphRunGlyph {
    int32_t x;
    int32_t y;
    uint32_t glyph;
};
// The font of a text-engine glyph run: the device font, its size in 1/2048 pixels, its colour
// (0xAARRGGBB) and its rotation value.
struct GlyphRunFont {
    DeviceFont* font = nullptr;
    int32_t size = 0;
    uint32_t color = 0xff000000;
    int32_t rotation = 0;
};

// The device-font half of a text field's device: a format resolved to a device font (with the
// font cache of the player), runs measured and drawn with fallback fonts for characters the font
// lacks (by the preferred language), rectangles, one-pixel lines and clips, drawn through a drawing
// context over the surface the field is painted into. Field coordinates are pixels, y down; the
// context's device space has y up (x' = x - ox, y' = H - (y - oy)). Lengths handed to the field
// engine are layout units (pixels times 20).
class TextDevice final : public EDevice {
public:
    // fontCache: the player's cache (may be null); gpuRenderMode: the application descriptor's render
    // mode is "gpu" (text colours then skip the field's colour transform).
    TextDevice(DeviceFontCache* fontCache, bool gpuRenderMode);
    ~TextDevice() override;

    void setField(const TextDeviceField& field) { m_field = field; }
    void setColorTransform(const ColorTransform& transform) override { m_colorTransform = transform; }
    // The device matrix's scales decide the pixel sizes: the format is resolved again.
    void deviceMatrixChanged(const MATRIX& matrix) override;
    // The drawing origin of the surface's sub-rectangle (0, 0 for a whole surface).
    void setOrigin(int32_t ox, int32_t oy)
    {
        m_ox = ox;
        m_oy = oy;
    }

    // ---- The field engine's device ----
    void selectFormat(const ECharFormat& format) override { setFormat(format, m_field.contentVersion); }
    void formatMetrics(const ECharFormat& format, int32_t& ascent, int32_t& descent) override;
    double measureChars(const uint16_t* chars, const uint16_t* next, int32_t count, double x) override;
    void drawChars(
        double x, double baseline, const uint16_t* chars, const uint16_t* next, int32_t count, uint32_t color) override;
    void drawBackgroundAndBorder(
        const SRECT& rect, uint32_t borderColor, uint32_t backgroundColor, bool border, bool background) override;
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) override;
    void pushClip(const SRECT& rect) override;
    void popClip() override;

    // ---- The device's own operations (pixels) ----
    // Copies the format and resolves its font (nothing when it equals the current one).
    void setFormat(const ECharFormat& format, int32_t contentVersion);
    const DeviceFontRef& font() const { return m_font; }
    float pixelSize() const { return m_pixelSize; }
    // The width of the run (0 without a font; lineHeight then 0 too).
    float measureText(const uint16_t* chars, int32_t count, int32_t contentVersion, float& lineHeight);
    // Draws the run with its baseline at (x, y) in the colour (0xAARRGGBB), while a target is set.
    void drawText(double x, double y, const uint16_t* chars, int32_t count, uint32_t color, int32_t contentVersion);
    void fillRect(double x1, double y1, double x2, double y2, uint32_t rgb);
    void strokeLine(double x1, double y1, double x2, double y2, uint32_t color);
    void setClip(double x1, double y1, double x2, double y2);
    // Ascent, descent and size of the current font, truncated; false (outputs untouched) without one.
    bool getFontMetrics(int32_t& ascent, int32_t& descent, int32_t& size);
    // A text-engine line's glyphs under the placement, with the raster's supersample factor.
    void drawGlyphRun(int32_t supersample, const MATRIX& placement, const ColorTransform& transform,
        const GlyphRunFont& font, int32_t orientation, const GlyphRunGlyph* glyphs, int32_t count);

    // The advance of a space character: widened or narrowed so that the run ends on a whole pixel
    // (ceil(runWidth + round(advance)) - runWidth).
    static float spaceAdvance(float runWidth, float advance);

    // ---- The run cache's view (pixels) ----
    void runFormatKey(int32_t contentVersion, RunFormatKey& key) override;
    void measureRun(const uint16_t* chars, int32_t count, int32_t contentVersion, int32_t& width, int32_t& ascent,
        int32_t& descent, int32_t& leading) override;
    void rasterizeRun(RasterTarget& bitmap, double x, double y, const uint16_t* chars, int32_t count,
        int32_t contentVersion) override;
    const ColorTransform& runColorTransform() const override { return m_colorTransform; }
    void setRunColorTransform(const ColorTransform& transform) override { m_colorTransform = transform; }

    // The runs of the last glyph run laid out: font family and glyph count of each (tests).
    struct RunRecord {
        std::string family;
        int32_t glyphs;
        float width;
    };
    const std::vector<RunRecord>& lastRuns() const { return m_lastRuns; }
    // The target's drawing context while drawing, else null.
    host::DrawingContext* context() const { return m_context.get(); }

protected:
    void deviceBegin(void* target) override;
    void deviceEnd() override;

private:
    // Lays the run out (and draws it when drawing), answering run start + run width, truncated.
    float glyphRun(const uint16_t* chars, int32_t count, int32_t contentVersion, bool drawing);
    DeviceFont* fallbackFont(uint16_t ch);
    void drawGlyphs(
        DeviceFont* font, const std::vector<uint32_t>& glyphs, const std::vector<float>& advances, float start);
    double deviceY(double y) const { return m_height - (y - m_oy); }
    // On a GPU stage: runs through the run cache, rectangles and lines through the renderer, clips
    // kept as pixel rectangles.
    void drawTextOnGpu(
        double x, double y, const uint16_t* chars, int32_t count, uint32_t color, int32_t contentVersion);
    void strokeLineOnGpu(double x1, double y1, double x2, double y2, uint32_t color);

    DeviceFontCache* m_fontCache;
    bool m_gpuRenderMode;
    TextDeviceField m_field;
    ColorTransform m_colorTransform = ColorTransform::identity();
    ECharFormat m_format;
    bool m_hasFormat = false;
    DeviceFontRef m_font;
    float m_pixelSize = 0;
    std::map<std::string, DeviceFontRef> m_fallbacks;
    RasterTarget* m_target = nullptr;
    std::unique_ptr<host::DrawingContext> m_context;
    int32_t m_ox = 0;
    int32_t m_oy = 0;
    double m_height = 0;
    std::vector<RunRecord> m_lastRuns;
    // While drawing on a GPU stage: the clips pushed, the raster's clip first.
    bool m_gpuDrawing = false;
    std::vector<SRECT> m_gpuClips;
    // While a run is rasterised into the run cache's bitmap.
    bool m_rasterizing = false;
};

} // namespace tapestry
