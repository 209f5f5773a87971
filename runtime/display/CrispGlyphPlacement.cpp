/*
 * Turns a glyph's origin, size and colour into a placed item for distance-field painting. The
 * renderer is set up once from the text's device matrix, and each glyph then goes through the same
 * path: font name and style, cutoff table, cutoffs for its pixel size and colour, snapped
 * position, and last the glyph record. The renderer is shared by the glyphs of a text and is
 * written as well as read: its angle may be snapped to zero, and its scales are those of the
 * latest placement.
 */
#include "runtime/display/CrispGlyphPlacement.h"

#include "runtime/display/CrispGlyphImages.h"
#include "runtime/fonts/textlayout/UnicodeData.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/text/antialias/Crisp.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

constexpr int32_t kDarkText = 0;
constexpr int32_t kLightText = 1;
constexpr float kAngleSnap = 0.001f;

// Font flags of DefineFont2 and DefineFont3.
constexpr uint8_t kFontBold = 0x01;
constexpr uint8_t kFontItalic = 0x02;

CSMEntry defaultRow() { return { 16.0f, kDarkText, 0.5f, -0.56f, 1.0f, 0.5f, -0.56f }; }

float snapTo(float v, float steps) { return std::round(v * steps) / steps; }

} // namespace

void SCrispRenderer::setup(const MATRIX& device, int32_t supersampleFactor)
{
    // Zero and negative factors become 1, since the factor is divided by below.
    supersample = supersampleFactor > 0 ? supersampleFactor : 1;
    lcdMode = 7;
    const FloatMatrix m = FloatMatrix::fromMatrix(device);
    const float inverse = 1.0f / static_cast<float>(supersample);
    pixelMatrix = FloatMatrix::concat(m, { inverse, 0.0f, 0.0f, inverse, 0.0f, 0.0f });
    angle = -std::atan2(m.b, m.a);
    // The column length is in sub-pixels per twip; times 20 twips per point and divided by the
    // factor it is pixels per point. With a = 0.2, b = 0 and a factor of 4 this gives 0.2 * 20 / 4
    // = 1.
    scaleX = std::sqrt(m.a * m.a + m.b * m.b) * 20.0f / static_cast<float>(supersample);
    scaleY = std::sqrt(m.c * m.c + m.d * m.d) * 20.0f / static_cast<float>(supersample);
    placementScales = CrispScales();
}

int32_t csmColorType(uint32_t colour)
{
    const uint32_t red = (colour >> 16) & 0xff;
    const uint32_t green = (colour >> 8) & 0xff;
    const uint32_t blue = colour & 0xff;
    // The weights add up to 100, so white reaches 25500. Yellow gives 89 * 255 = 22695 and is
    // light; pure green gives 59 * 255 = 15045 and is dark. Alpha plays no part.
    return 11 * blue + 59 * green + 30 * red > 20000 ? kLightText : kDarkText;
}

void snapGlyphPosition(float& x, float& y, float angle, int32_t gridFit, bool engineFont)
{
    // Rounding to whole degrees lets a slightly turned text count as upright: 0.4 degrees becomes
    // 0 and is snapped, 0.6 becomes 1 and is left alone. Negative multiples of 90 pass too.
    const int32_t degrees = static_cast<int32_t>(std::lround(angle / 3.141 * 180.0));
    if (degrees % 90 != 0)
        return;
    if (engineFont && degrees % 180 != 0) {
        x = gridFit != 0 ? std::round(x) : snapTo(x, 2.0f);
        y = snapTo(y, 2.0f);
        return;
    }
    // With grid fit 1 the two kinds of font land half a pixel apart: x = 3.1 becomes 25 / 8 =
    // 3.125 for an engine font and 29 / 8 = 3.625 for a shape font.
    if (engineFont)
        x = snapTo(x, gridFit == 1 ? 8.0f : 2.0f);
    else
        x = gridFit == 1 ? std::round(8.0f * x + 4.0f) / 8.0f : snapTo(x, 2.0f);
    y = gridFit != 0 ? std::round(y) : snapTo(y, 2.0f);
}

bool fontCSMInfo(const SCharacter* font, CSMFontInfo& out)
{
    out = CSMFontInfo();
    const FontCharacterData* data = fontData(font);
    // A font without data is no error: the table lookup goes on with an empty name and default
    // style.
    if (!data)
        return true;
    out.tableHint = data->hint;
    if (font->tagCode == kDefineFont4) {
        out.compactFormat = true;
        const char* name = font4Name(font);
        out.name = name && *name ? name : "Builtin-Notdef";
        return true;
    }
    out.bold = data->flags & kFontBold;
    out.italic = data->flags & kFontItalic;
    // The name block: a length byte, the name and the two-byte glyph count, just before the glyph data.
    const uint8_t* glyphs = fontGlyphData(font);
    if (!glyphs || data->nameBlockSize <= 0)
        return true;
    // The size is known to be at least 1 here, so the length byte can be read. The test below then
    // keeps the name inside the block: a block of 8 bytes holds a name of at most 5.
    const uint8_t* block = glyphs - data->nameBlockSize;
    const int32_t length = block[0];
    if (1 + length + 2 > data->nameBlockSize)
        return false;
    out.name.assign(reinterpret_cast<const char*>(block + 1), static_cast<size_t>(length));
    return true;
}

int32_t outlineFitType(int32_t gridFit, uint16_t code, int32_t movieVersion)
{
    if (movieVersion < 10 || gridFit != kCrispGridFitPixel)
        return gridFit;
    const int32_t script = fonts::scriptCode(code);
    return script == fonts::kScriptHan || script == fonts::kScriptHiragana ? kCrispGridFitOutline : gridFit;
}

CSMEntry resolveGlyphCutoffs(const FontCSMTable& table, const MovieTextRenderer* movie, const CSMTableList& builtin,
    float pixelSize, uint32_t colour, const CSMTextParams* text)
{
    const int32_t type = csmColorType(colour);
    const CSMEntry* lower = nullptr;
    const CSMEntry* upper = nullptr;
    lookupCSM(table, movie, builtin, pixelSize, type, lower, upper);
    // The other colour type is tried only when neither neighbouring row was found; one row is
    // enough to stay with the colour's own type.
    if (!lower && !upper)
        lookupCSM(table, movie, builtin, pixelSize, type == kLightText ? kDarkText : kLightText, lower, upper);
    CSMEntry resolved = defaultRow();
    // Without text settings the rows found are not used, and the default row's effective cutoffs,
    // 0.5 and -0.56, stand.
    if (text && (lower || upper))
        resolveCSMParameters(*text, pixelSize, resolved, lower, upper);
    return resolved;
}

bool placeDistanceFieldGlyph(
    Crisp& crisp, RasterHost& host, SCrispRenderer& renderer, const GlyphPlacementRequest& request, CrispGlyphItem* out)
{
    if (!request.font || !crisp.engine())
        return false;
    // Held until the glyph is placed, covering the table lookup as well. The mutex is recursive,
    // so a thread that already holds it can call this.
    std::lock_guard<std::recursive_mutex> guard(Crisp::lock());
    // This changes the renderer itself, so the angle stays zero for the following glyphs until
    // setup runs again. The limit is in radians, about 0.06 degrees.
    if (request.gridFit != 0 && std::fabs(renderer.angle) <= kAngleSnap)
        renderer.angle = 0;

    CSMFontInfo info;
    if (!fontCSMInfo(request.font, info))
        return false;
    const FontCSMTable* table = findFontCSMTable(request.movie, crisp.builtinTables(), info);
    if (!table)
        return false;
    // The size goes from twips to points to pixels: 240 twips at a scaleY of 2 are 12 points, or
    // 24 pixels.
    const float pixelSize = static_cast<float>(request.sizeTwips) * renderer.scaleY / 20.0f;
    const CSMEntry cutoffs
        = resolveGlyphCutoffs(*table, request.movie, crisp.builtinTables(), pixelSize, request.colour, request.text);

    const FloatMatrix& m = renderer.pixelMatrix;
    float x = m.tx + m.a * request.gx + m.c * request.gy;
    float y = m.ty + m.b * request.gx + m.d * request.gy;
    snapGlyphPosition(x, y, renderer.angle, request.gridFit, info.compactFormat);

    CrispGlyphItem item;
    item.colour = request.colour;
    item.font = request.font;
    item.angle = renderer.angle;
    item.scaleX = renderer.scaleX;
    item.scaleY = renderer.scaleY;
    item.lcdMode = static_cast<uint8_t>(renderer.lcdMode);
    // The position above was snapped with the type asked for; only the drawing of the outline uses
    // the type adjusted for the script.
    item.gridFit = static_cast<uint8_t>(outlineFitType(request.gridFit, request.glyphCode, request.movieVersion));
    item.glyphCode = request.glyphCode;
    item.fontHash = request.fontHash;
    item.x = x;
    // The sign changes after snapping, so rounding is done in device coordinates.
    item.y = -y;
    // Five twips are a quarter of a point, so 240 twips are stored as 48.
    item.size = static_cast<int16_t>(std::lround(static_cast<double>(request.sizeTwips) / 5.0));
    item.insideCutoff = cutoffs.effectiveInsideCutoff;
    item.outsideCutoff = cutoffs.effectiveOutsideCutoff;
    item.movieVersion = request.movieVersion;
    item.contentVersion = request.contentVersion;
    // The item is completed in a local and copied out only on success, so a failed placement
    // leaves the caller's item as it was. Measuring takes the same path and just skips the copy.
    if (!placeGlyphItem(crisp, host, item, &renderer.placementScales))
        return false;
    if (out)
        *out = item;
    return true;
}

} // namespace tapestry
