// The device-font half of a text field's device: formats, runs with fallback fonts, rectangles,
// lines and clips drawn through the drawing context of the surface being painted.

#include "platform/ios/text/TextDevice.h"

#include "platform/host/graphics/DrawingContext.h"
#include "platform/ios/PlatformTextHelper.h"
#include "runtime/fonts/raster/GlyphRecords.h"
#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/textlayout/UnicodeData.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/text/DeviceTextRunCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace tapestry {

namespace {

std::mutex g_languageLock;
// Tells "not read yet" from a tag that was set to an empty string.
bool g_languageRead = false;
std::string g_language;

// The codeset stays on the tag ("ja_JP.UTF-8"); fallbackLanguage strips it. "C" and "POSIX" name
// no language, so the next variable is tried.
std::string languageFromEnvironment()
{
    for (const char* name : { "LANGUAGE", "LC_ALL", "LANG" }) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string tag(value);
        // LANGUAGE lists several: the first is preferred.
        tag = tag.substr(0, tag.find(':'));
        if (!tag.empty() && tag != "C" && tag != "POSIX")
            return tag;
    }
    return "en";
}

// Blanks at which glyphRun rounds to a whole pixel. Line breaks and the zero-width space 0x200b
// are not among them.
bool isSpaceCharacter(uint16_t c)
{
    return c == 0x20 || c == 0x09 || c == 0xa0 || c == 0x1680 || c == 0x180e || (c >= 0x2000 && c <= 0x200a)
        || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Alpha is the top byte: 0xff800000 gives red 128/255 and alpha 1.
host::DrawingColor colorOf(uint32_t argb)
{
    return { (argb >> 16 & 0xff) / 255.0, (argb >> 8 & 0xff) / 255.0, (argb & 0xff) / 255.0, (argb >> 24) / 255.0 };
}

// The pixel box of a rectangle between two field points as the phone's context takes it.
struct PixelBox {
    double x, y, width, height;
};

} // namespace

const std::string& preferredLanguageTag()
{
    std::lock_guard<std::mutex> guard(g_languageLock);
    if (!g_languageRead) {
        g_language = languageFromEnvironment();
        g_languageRead = true;
    }
    return g_language;
}

void setPreferredLanguageTag(const std::string& tag)
{
    std::lock_guard<std::mutex> guard(g_languageLock);
    g_language = tag;
    // Marked as read so that a first call of preferredLanguageTag does not overwrite the tag from
    // the environment.
    g_languageRead = true;
}

// Splits a tag into language and region for the locale lookup: "ja_JP.UTF-8" gives "ja" and "JP",
// "ko" gives "ko" and an empty region.
void fallbackLanguage(const std::string& tag, std::string& language, std::string& region)
{
    std::string t = tag.substr(0, tag.find('.'));
    std::replace(t.begin(), t.end(), '_', '-');
    std::string lower = t;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The script tags carry no region, so they are given one: "zh_Hans" ends as "zh" and "CN". The
    // comparison is with the whole tag.
    if (lower == "zh-hans")
        t = "zh-CN";
    else if (lower == "zh-hant")
        t = "zh-TW";
    size_t dash = t.find('-');
    language = t.substr(0, dash);
    region = dash == std::string::npos ? std::string() : t.substr(dash + 1);
}

TextDevice::TextDevice(DeviceFontCache* fontCache, bool gpuRenderMode)
    : EDevice(false)
    , m_fontCache(fontCache)
    , m_gpuRenderMode(gpuRenderMode)
{
}

TextDevice::~TextDevice() = default;

void TextDevice::deviceMatrixChanged(const MATRIX& matrix)
{
    // Clamped before the cast, since converting a double outside the int32_t range is undefined.
    auto fixed = [](double v) { return static_cast<int32_t>(std::clamp(v * 65536.0, -2147483648.0, 2147483647.0)); };
    m_field.deviceScaleX = fixed(matrix.getA());
    m_field.deviceScaleY = fixed(matrix.getD());
    // The pixel size depends on deviceScaleY. Without this, setFormat would return early for an
    // equal format and keep a font of the old size.
    m_hasFormat = false;
}

namespace {

std::unique_ptr<EDevice> makeTextDevice(const DeviceTextRequest& request, bool gpuRenderMode)
{
    // One cache for the devices made here, living as long as the process, so a new field can reuse
    // the fonts of an earlier one.
    static DeviceFontCache cache;
    auto device = std::make_unique<TextDevice>(&cache, gpuRenderMode);
    TextDeviceField field;
    field.contentVersion = request.contentVersion;
    field.language = request.language;
    device->setField(field);
    return device;
}

} // namespace

DeviceTextFactory textDeviceMaker(bool gpuRenderMode)
{
    // Neither lambda captures anything; the render mode is fixed by which of the two is returned.
    if (gpuRenderMode)
        return [](const DeviceTextRequest& request) { return makeTextDevice(request, true); };
    return [](const DeviceTextRequest& request) { return makeTextDevice(request, false); };
}

// Turns a character format into the font, the pixel size and the run cache state that the
// measuring and drawing methods use.
void TextDevice::setFormat(const ECharFormat& format, int32_t contentVersion)
{
    // Skips the font resolution for an unchanged format; deviceMatrixChanged clears m_hasFormat to
    // force it.
    if (m_hasFormat && m_format.equals(format) && m_format.font == format.font)
        return;
    m_format = format;
    m_hasFormat = true;
    // The height value in pixels (negated), from the format's twips.
    DevicePixelSizeInputs size { -(format.twips() / 20), m_field.flagBit8, contentVersion, m_field.supersample,
        m_field.deviceScaleY, m_field.playerVersion8Rules };
    // A format of 240 twips arrives here as height -12 and gives 12 pixels at unit scale.
    m_pixelSize = deviceFontPixelSize(size);
    // Both names are the same face, so the version's choice between them makes no difference here.
    // kMetricsValid is masked out because a request that differs in it alone would make the font
    // handle resolve again.
    DeviceFontRequest request { format.font.face, format.font.face, format.styleFlags & ~ECharFormat::kMetricsValid,
        contentVersion, m_field.language, m_pixelSize };
    m_font = resolveUIFont(format.font, request, m_fontCache);
    // Comes last because runFormatKey describes the font from m_font and m_pixelSize, which must
    // be the new ones by then.
    resetRunCacheFont();
}

// Rounds up to whole pixels before going to twips: an ascender of 8.79 gives 9 pixels, 180 twips.
// The descender is negated first, so its depth is what is rounded up.
void TextDevice::formatMetrics(const ECharFormat& format, int32_t& ascent, int32_t& descent)
{
    selectFormat(format);
    ascent = m_font ? static_cast<int32_t>(std::ceil(m_font->ascender())) * 20 : 0;
    descent = m_font ? static_cast<int32_t>(std::ceil(-m_font->descender())) * 20 : 0;
}

// The text is measured in pixels and answered in twips; the second array and the last argument
// play no part.
double TextDevice::measureChars(const uint16_t* chars, const uint16_t*, int32_t count, double)
{
    float lineHeight = 0;
    return measureText(chars, count, m_field.contentVersion, lineHeight) * 20.0;
}

void TextDevice::drawChars(
    double x, double baseline, const uint16_t* chars, const uint16_t*, int32_t count, uint32_t color)
{
    drawText(x / 20.0, baseline / 20.0, chars, count, color, m_field.contentVersion);
}

void TextDevice::drawBackgroundAndBorder(
    const SRECT& rect, uint32_t borderColor, uint32_t backgroundColor, bool border, bool background)
{
    double x1 = rect.xmin / 20.0, y1 = rect.ymin / 20.0, x2 = rect.xmax / 20.0, y2 = rect.ymax / 20.0;
    // The background goes first so that the border stays visible on top of it.
    if (background)
        fillRect(x1, y1, x2, y2, backgroundColor);
    if (border) {
        // One pixel in from the far edges, so that these lines fall inside the rectangle: for a
        // width of 2000 twips, 100 pixels, the right line is in column 99.
        double right = x2 - 1, bottom = y2 - 1;
        strokeLine(x1, y1, right, y1, borderColor);
        strokeLine(right, y1, right, bottom, borderColor);
        strokeLine(right, bottom, x1, bottom, borderColor);
        strokeLine(x1, bottom, x1, y1, borderColor);
    }
}

void TextDevice::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color)
{
    strokeLine(x0 / 20.0, y0 / 20.0, x1 / 20.0, y1 / 20.0, color);
}

void TextDevice::pushClip(const SRECT& rect)
{
    if (m_gpuDrawing) {
        // Clips on a GPU stage are a stack of whole-pixel rectangles. A new one is intersected
        // with the current top, so a nested clip cannot reach outside its parent.
        const SRECT& top = m_gpuClips.back();
        auto pixel = [](int32_t v) { return static_cast<int32_t>(v / 20.0); };
        // The edges are ordered xmin, xmax, ymin, ymax. With a top of 0 to 100 across, 400 to 3000
        // twips give 20 to 100.
        m_gpuClips.push_back({ std::max(top.xmin, pixel(rect.xmin)), std::min(top.xmax, pixel(rect.xmax)),
            std::max(top.ymin, pixel(rect.ymin)), std::min(top.ymax, pixel(rect.ymax)) });
        return;
    }
    if (!m_context)
        return;
    // Saved before the clip is set, so that restoreState in popClip removes this clip alone.
    m_context->saveState();
    setClip(rect.xmin / 20.0, rect.ymin / 20.0, rect.xmax / 20.0, rect.ymax / 20.0);
}

void TextDevice::popClip()
{
    if (m_gpuDrawing) {
        // The bottom entry is the stage's raster clip from deviceBegin. It stays because the
        // drawing methods read back() without checking for an empty list.
        if (m_gpuClips.size() > 1)
            m_gpuClips.pop_back();
        return;
    }
    if (m_context)
        m_context->restoreState();
}

float TextDevice::measureText(const uint16_t* chars, int32_t count, int32_t contentVersion, float& lineHeight)
{
    // glyphRun uses m_font unchecked, so a missing font has to be caught here and in drawText.
    if (!m_font) {
        lineHeight = 0;
        return 0;
    }
    lineHeight = m_font->ascender() + std::fabs(m_font->descender());
    return glyphRun(chars, count, contentVersion, false);
}

void TextDevice::drawText(
    double x, double y, const uint16_t* chars, int32_t count, uint32_t color, int32_t contentVersion)
{
    // rasterizeRun sets m_rasterizing to send its text to the bitmap's context even while the
    // stage draws by GPU; without the flag the text would go to the run cache instead.
    if (m_gpuDrawing && !m_rasterizing) {
        drawTextOnGpu(x, y, chars, count, color, contentVersion);
        return;
    }
    if (!m_context || !m_font)
        return;
    m_context->saveState();
    // Moves the origin to the start of the baseline, so glyphRun can place its glyphs from zero.
    m_context->translate(x - m_ox, deviceY(y));
    // In GPU mode the transform is left out here, so the plain white that rasterizeRun passes
    // reaches the bitmap unchanged.
    if (!m_gpuRenderMode)
        color = m_colorTransform.applyToPixel(color);
    m_context->setFillColor(colorOf(color));
    glyphRun(chars, count, contentVersion, true);
    m_context->restoreState();
}

float TextDevice::spaceAdvance(float runWidth, float advance)
{
    // The space is stretched until the run ends on a whole pixel: after 10.3, an advance of 3.4
    // rounds to 3, 13.3 rounds up to 14, and the space becomes 3.7 wide.
    return std::ceil(runWidth + std::round(advance)) - runWidth;
}

// Walks the fallback table's names for the character's script and the preferred language until a
// font has the glyph. The returned pointer belongs to m_fallbacks; null leaves the caller with the
// format's own font.
DeviceFont* TextDevice::fallbackFont(uint16_t ch)
{
    PlatformTextHelper* helper = getPlatformTextHelper();
    if (!helper->fallbackTable())
        return nullptr;
    std::string language, region;
    fallbackLanguage(preferredLanguageTag(), language, region);
    const fonts::LocaleRecord* locale = fonts::lookupLocale(language.c_str(), static_cast<int32_t>(language.size()),
        region.empty() ? nullptr : region.c_str(), static_cast<int32_t>(region.size()));
    int32_t error = 0;
    fonts::FallbackIterator names(*helper->fallbackTable(), fonts::scriptCode(ch), ch, locale, nullptr, error);
    while (!error && names.hasNext()) {
        const char* name = names.nextName();
        if (!name)
            break;
        // The size is part of the key, so a font made for another pixel size is not reused. A slot
        // left null by a refused name is tried again next time.
        DeviceFontRef& font = m_fallbacks[std::string(name) + "/" + std::to_string(m_pixelSize)];
        if (!font)
            font = createUIFont(name, m_font ? m_font->style() : 0, m_pixelSize);
        // A name no installed face serves is the system font, which may lack the character too.
        if (font && font->glyphFor(ch))
            return font.get();
    }
    return nullptr;
}

// Measures and draws by the same path, so the drawn text is as wide as it was measured. Characters
// are gathered into runs of one font, and closeRun draws and records each run when the font
// changes or the text ends.
float TextDevice::glyphRun(const uint16_t* chars, int32_t count, int32_t contentVersion, bool drawing)
{
    m_lastRuns.clear();
    DeviceFont* runFont = m_font.get();
    auto scaleOf = [this](DeviceFont* f) { return m_pixelSize / static_cast<float>(f->unitsPerEm()); };
    // Turns letter spacing from twips into font units, since it is added to the advance before
    // scaling. A spacing of 40 at unit scale is 2 pixels; at 12 pixels on 2048 units that is about
    // 341 units. Content below version 8 has none.
    auto spacingOf = [&](float scale) {
        if (contentVersion < 8 || scale == 0)
            return 0.0f;
        float pixels
            = static_cast<float>(m_format.letterSpacing) * static_cast<float>(m_field.deviceScaleX) / 65536.0f / 20.0f;
        return pixels / scale;
    };
    float scale = scaleOf(runFont);
    float spacing = spacingOf(scale);
    float runStart = 0, runWidth = 0;
    std::vector<uint32_t> glyphs;
    std::vector<float> advances;
    auto closeRun = [&](DeviceFont* font) {
        // Empty when the very first character needs a fallback font: there is no run to draw or
        // record yet.
        if (!glyphs.empty()) {
            if (drawing)
                drawGlyphs(font, glyphs, advances, static_cast<float>(static_cast<int32_t>(runStart)));
            m_lastRuns.push_back({ font->familyName(), static_cast<int32_t>(glyphs.size()), runWidth });
        }
        // runStart keeps its fraction; only the position handed to drawGlyphs is cut to a whole
        // pixel, so the cuts do not add up over several runs.
        runStart += runWidth;
        runWidth = 0;
        glyphs.clear();
        advances.clear();
    };
    for (int32_t i = 0; i < count; ++i) {
        uint16_t c = chars[i];
        DeviceFont* font = m_font.get();
        uint32_t glyph = font->glyphFor(c);
        // Glyph 0 means that the font lacks the character. When no fallback has it either, glyph 0
        // of the format's font is kept and advances the text.
        if (glyph == 0) {
            if (DeviceFont* fallback = fallbackFont(c)) {
                font = fallback;
                glyph = fallback->glyphFor(c);
            }
        }
        if (font != runFont) {
            // Closed with the old font before the switch, because the gathered glyph numbers mean
            // something only in that font.
            closeRun(runFont);
            runFont = font;
            scale = scaleOf(runFont);
            spacing = spacingOf(scale);
        }
        float advance = (static_cast<float>(font->glyphAdvance(glyph)) + spacing) * scale;
        // A space ends the run on a whole pixel.
        if (isSpaceCharacter(c))
            advance = spaceAdvance(runWidth, advance);
        glyphs.push_back(glyph);
        advances.push_back(advance);
        runWidth += advance;
    }
    closeRun(runFont);
    // closeRun has already moved runWidth into runStart. The total is cut to whole pixels: 27.9
    // gives 27.
    return static_cast<float>(static_cast<int32_t>(runStart + runWidth));
}

// Places the glyphs along the baseline from start, taking each pen position through the context's
// transform. A glyph without a bitmap, such as a blank, draws nothing but still moves the pen.
void TextDevice::drawGlyphs(
    DeviceFont* font, const std::vector<uint32_t>& glyphs, const std::vector<float>& advances, float start)
{
    const host::DrawingTransform& t = m_context->transform();
    float pen = start;
    fonts::GlyphBitmap bitmap;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        double dx, dy;
        t.apply(pen, 0, dx, dy);
        // Device space has y up; the glyph renderer's pixels have y down from the top row.
        if (font->renderGlyph(glyphs[i], m_pixelSize, dx, m_context->height() - dy, bitmap) && bitmap.buffer)
            m_context->drawCoverage(
                bitmap.buffer, bitmap.width, bitmap.height, bitmap.rowBytes, bitmap.left, bitmap.top);
        pen += advances[i];
    }
}

void TextDevice::fillRect(double x1, double y1, double x2, double y2, uint32_t rgb)
{
    if (m_gpuDrawing) {
        const SRECT rect { static_cast<int32_t>(x1), static_cast<int32_t>(x2), static_cast<int32_t>(y1),
            static_cast<int32_t>(y2) };
        // Alpha is forced to opaque, so the top byte of rgb has no effect; the context path below
        // does the same.
        if (const DeviceTextGpuTarget* gpu = gpuTarget())
            gpu->fillRect(rect, m_gpuClips.back(), 0xff000000u | rgb);
        return;
    }
    if (!m_context)
        return;
    m_context->setFillColor(colorOf(0xff000000 | rgb));
    // Both edges are cut to whole pixels and the size is their difference, so rectangles that
    // share an edge meet without a gap: 10.6 to 20.4 becomes x 10, width 10. With y up, the height
    // passed is negative for y2 below y1.
    auto x = static_cast<int32_t>(x1 - m_ox);
    auto y = static_cast<int32_t>(deviceY(y1));
    m_context->fillRect(x, y, static_cast<int32_t>(x2 - m_ox) - x, static_cast<int32_t>(deviceY(y2)) - y);
}

void TextDevice::strokeLine(double x1, double y1, double x2, double y2, uint32_t color)
{
    if (m_gpuDrawing) {
        strokeLineOnGpu(x1, y1, x2, y2, color);
        return;
    }
    if (!m_context)
        return;
    // The field's colour transform applies to lines whatever the render mode.
    m_context->setStrokeColor(colorOf(m_colorTransform.applyToPixel(color | (color >> 24 ? 0 : 0xff000000))));
    // The half pixel puts a thin line on pixel centres: column 10 is stroked at 10.5. It is
    // subtracted in y because device space has y up.
    m_context->strokeLine(x1 + 0.5 - m_ox, deviceY(y1) - 0.5, x2 + 0.5 - m_ox, deviceY(y2) - 0.5);
}

void TextDevice::setClip(double x1, double y1, double x2, double y2)
{
    if (m_gpuDrawing) {
        // Narrows the current clip in place and pushes nothing, so the next popClip removes it
        // along with its entry.
        SRECT& top = m_gpuClips.back();
        top = { std::max(top.xmin, static_cast<int32_t>(x1)), std::min(top.xmax, static_cast<int32_t>(x2)),
            std::max(top.ymin, static_cast<int32_t>(y1)), std::min(top.ymax, static_cast<int32_t>(y2)) };
        return;
    }
    if (!m_context)
        return;
    auto x = static_cast<int32_t>(x1 - m_ox);
    auto y = static_cast<int32_t>(deviceY(y1));
    m_context->clipToRect(x, y, static_cast<int32_t>(x2 - m_ox) - x, static_cast<int32_t>(deviceY(y2)) - y);
}

bool TextDevice::getFontMetrics(int32_t& ascent, int32_t& descent, int32_t& size)
{
    static std::once_flag families;
    // The installed families are listed once in the process, before the first answer, and the list
    // is dropped.
    std::call_once(families, [] { (void)listDeviceFontFamilies(); });
    if (!m_font)
        return false;
    // Cut to whole pixels, where formatMetrics rounds up: an ascender of 8.79 is 8 here and 9
    // there.
    ascent = static_cast<int32_t>(m_font->ascender());
    descent = static_cast<int32_t>(std::fabs(m_font->descender()));
    size = static_cast<int32_t>(m_font->pointSize());
    return true;
}

// Draws glyphs that are already laid out, through a placement of their own. Needs an open context
// and a positive supersample, which divides both the scale and the translation.
void TextDevice::drawGlyphRun(int32_t supersample, const MATRIX& placement, const ColorTransform& transform,
    const GlyphRunFont& font, int32_t orientation, const GlyphRunGlyph* glyphs, int32_t count)
{
    if (!m_context || !font.font || supersample <= 0)
        return;
    m_context->saveState();
    double k = 20 / supersample;
    // The context has y up, so b and c change sign and the y translation is taken from the
    // surface's height.
    m_context->concatTransform({ placement.getA() * k, -placement.getB() * k, -placement.getC() * k,
        placement.getD() * k, placement.tx / static_cast<double>(supersample) - m_ox,
        m_height - (placement.ty / static_cast<double>(supersample) - m_oy) });
    m_context->setFillColor(colorOf(transform.applyToPixel(font.color)));
    // Brings the sum of quarter turns into 0 to 3, negative ones included: -1 % 4 is -1 in C++,
    // and adding 4 gives 3.
    int32_t r = ((orientation + font.rotation) % 4 + 4) % 4;
    // Sizes and positions are in 1/2048 pixel: 24576 is 12 pixels.
    double pixelSize = font.size / 2048.0;
    const host::DrawingTransform& t = m_context->transform();
    fonts::GlyphBitmap bitmap;
    for (int32_t i = 0; i < count; ++i) {
        double x = glyphs[i].x / 2048.0, y = glyphs[i].y / 2048.0;
        // Turns the position by r quarter turns: for r = 1 the point (10, 0) becomes (0, -10). The
        // result still has y down, hence the -py below.
        double px = r == 0 ? x : r == 1 ? y : r == 2 ? -x : -y;
        double py = r == 0 ? y : r == 1 ? -x : r == 2 ? -y : x;
        double dx, dy;
        t.apply(px, -py, dx, dy);
        if (font.font->renderGlyph(glyphs[i].glyph, pixelSize, dx, m_context->height() - dy, bitmap) && bitmap.buffer)
            m_context->drawCoverage(
                bitmap.buffer, bitmap.width, bitmap.height, bitmap.rowBytes, bitmap.left, bitmap.top);
    }
    m_context->restoreState();
}

// Opens drawing in one of two modes that the other methods tell apart by m_gpuDrawing. deviceEnd
// has to follow, as it clears the state that would block the next begin.
void TextDevice::deviceBegin(void* target)
{
    // On a GPU stage nothing is drawn into the target: runs go through the run cache.
    if (const DeviceTextGpuTarget* gpu = gpuTarget(); gpu && gpu->renderer) {
        m_gpuDrawing = true;
        m_gpuClips.assign(1, gpu->rasterClip);
        resetRunCacheFont();
        return;
    }
    auto* surface = static_cast<RasterTarget*>(target);
    // A target that is already open is kept and the call ignored. Without a usable surface
    // m_context stays null, and the drawing methods then return at once.
    if (m_target || !surface || !surface->baseAddress() || surface->pixelFormat() == 0)
        return;
    m_target = surface;
    m_height = surface->height();
    // The stride is counted in 32-bit pixels, hence the division of the row bytes by 4.
    m_context = std::make_unique<host::DrawingContext>(reinterpret_cast<uint32_t*>(surface->baseAddress()),
        surface->width(), surface->height(), surface->rowBytes() / 4);
    m_context->saveState();
}

void TextDevice::deviceEnd()
{
    if (m_gpuDrawing) {
        m_gpuDrawing = false;
        m_gpuClips.clear();
        return;
    }
    if (m_context) {
        // Flushed while the surface is still attached; the context works on the surface's own
        // memory.
        m_context->flush();
        m_context->restoreState();
    }
    m_context.reset();
    // Lets the next deviceBegin accept a target again.
    m_target = nullptr;
}

// ---- Device text on a GPU stage ----

void TextDevice::drawTextOnGpu(
    double x, double y, const uint16_t* chars, int32_t count, uint32_t color, int32_t contentVersion)
{
    const DeviceTextGpuTarget* gpu = gpuTarget();
    // The scratch is needed for text but not for lines and fills, which go straight to fillRect.
    if (!m_font || !gpu || !gpu->renderer || !gpu->scratch)
        return;
    DeviceTextRunCache::Run run;
    run.scratch = gpu->scratch;
    run.x = x;
    run.y = y;
    // The characters are borrowed from the caller, so the run is good only for the drawRun call
    // below.
    run.chars = chars;
    run.count = count;
    run.color = color;
    run.contentVersion = contentVersion;
    run.drawClip = m_gpuClips.back();
    run.rasterClip = gpu->rasterClip;
    runCacheFor(*gpu->renderer)->drawRun(run);
}

void TextDevice::strokeLineOnGpu(double x1, double y1, double x2, double y2, uint32_t color)
{
    const DeviceTextGpuTarget* gpu = gpuTarget();
    if (!gpu)
        return;
    // The pixels nearest the segment's points, as the drawing context strokes them; the colour
    // through the field's transform.
    const uint32_t argb = m_colorTransform.applyToPixel(color | (color >> 24 ? 0 : 0xff000000));
    // Halves go up for negative values too, where lround would go away from zero: -1.5 gives -1
    // and 2.5 gives 3.
    auto pixel = [](double v) { return static_cast<int32_t>(std::floor(v + 0.5)); };
    const int32_t px1 = pixel(x1), py1 = pixel(y1), px2 = pixel(x2), py2 = pixel(y2);
    const SRECT& clip = m_gpuClips.back();
    // Straight lines are one rectangle, with 1 added because its far edges are exclusive: 3 to 7
    // covers 3 up to 8, five pixels. A single point also ends here, so steps below is at least 1
    // and can be divided by.
    if (py1 == py2 || px1 == px2) {
        gpu->fillRect(
            { std::min(px1, px2), std::max(px1, px2) + 1, std::min(py1, py2), std::max(py1, py2) + 1 }, clip, argb);
        return;
    }
    // One step for each pixel of the longer axis leaves no gaps: (0, 0) to (4, 2) takes four steps
    // and draws five pixels.
    const int32_t steps = std::max(std::abs(px2 - px1), std::abs(py2 - py1));
    for (int32_t i = 0; i <= steps; ++i) {
        const int32_t px = pixel(x1 + (x2 - x1) * i / steps);
        const int32_t py = pixel(y1 + (y2 - y1) * i / steps);
        gpu->fillRect({ px, px + 1, py, py + 1 }, clip, argb);
    }
}

// Describes the current font by the values that shape a run. Without a font the key stays at its
// defaults.
void TextDevice::runFormatKey(int32_t contentVersion, RunFormatKey& key)
{
    key = {};
    if (!m_font)
        return;
    key.fontName = contentVersion > 5 ? m_font->fontName() : m_font->familyName();
    // In twentieths of a pixel, held within the int16_t range: 12 pixels give 240.
    key.size = static_cast<int16_t>(std::clamp(std::lround(m_pixelSize * 20.0f), 0L, 32767L));
    key.style = static_cast<uint8_t>(m_font->style() & 3);
    key.ascent = static_cast<int16_t>(std::ceil(m_font->ascender()));
    key.descent = static_cast<int16_t>(std::ceil(std::fabs(m_font->descender())));
    // The letter spacing the advances carry, in twentieths of a pixel.
    if (contentVersion >= 8)
        key.letterSpacing = static_cast<int32_t>(
            std::lround(static_cast<double>(m_format.letterSpacing) * m_field.deviceScaleX / 65536.0));
}

void TextDevice::measureRun(const uint16_t* chars, int32_t count, int32_t contentVersion, int32_t& width,
    int32_t& ascent, int32_t& descent, int32_t& leading)
{
    float lineHeight = 0;
    width = static_cast<int32_t>(measureText(chars, count, contentVersion, lineHeight));
    ascent = m_font ? static_cast<int32_t>(std::ceil(m_font->ascender())) : 0;
    descent = m_font ? static_cast<int32_t>(std::ceil(std::fabs(m_font->descender()))) : 0;
    // Rounding ascent and descent up can exceed the line height: 9 and 4 against 12.6 would give
    // -1, so the leading is held at zero.
    leading = m_font ? std::max(0, static_cast<int32_t>(m_font->lineHeight()) - ascent - descent) : 0;
}

// Draws a run into a separate bitmap by lending drawText a temporary context, then puts the
// device's own state back so that the drawing in progress is not disturbed.
void TextDevice::rasterizeRun(
    RasterTarget& bitmap, double x, double y, const uint16_t* chars, int32_t count, int32_t contentVersion)
{
    uint8_t* base = bitmap.baseAddress();
    if (!m_font || !base || bitmap.pixelFormat() == 0)
        return;
    // The drawing context's rows run top first: a bitmap stored upside down is walked from its last
    // row in memory.
    const int32_t height = bitmap.height();
    int32_t rowWords = bitmap.rowBytes() / 4;
    auto* pixels = reinterpret_cast<uint32_t*>(base);
    if (bitmap.isBottomUp()) {
        // With 10 rows the walk starts 9 rows into memory and the negative stride steps back
        // towards the first.
        pixels += static_cast<ptrdiff_t>(height - 1) * rowWords;
        rowWords = -rowWords;
    }
    auto context = std::make_unique<host::DrawingContext>(pixels, bitmap.width(), height, rowWords);
    // The device's context waits in the local variable. The second swap puts it back, and the
    // temporary one is destroyed on return.
    std::swap(m_context, context);
    const double savedHeight = m_height;
    const int32_t savedX = m_ox, savedY = m_oy;
    // deviceY turns y over by m_height, so it has to be the bitmap's height here; the surface's
    // offsets do not apply to the bitmap and are set to zero.
    m_height = height;
    m_ox = m_oy = 0;
    m_rasterizing = true;
    m_context->saveState();
    // White and opaque, so the bitmap shows the glyphs' coverage; the run's own colour is not
    // passed in.
    drawText(x, y, chars, count, 0xffffffffu, contentVersion);
    m_context->flush();
    m_context->restoreState();
    m_rasterizing = false;
    m_height = savedHeight;
    m_ox = savedX;
    m_oy = savedY;
    std::swap(m_context, context);
}

} // namespace tapestry
