#include "runtime/display/MovieTextField.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/display/CrispGlyphNode.h"
#include "runtime/display/CrispGlyphPlacement.h"
#include "runtime/display/GlyphOutlineBuilder.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfaceMode.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/StrokeOutliner.h"
#include "runtime/text/DeviceTextRunCache.h"
#include "runtime/text/TextCanvas.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace tapestry {

namespace {

// Flag bits of a DefineFont2 or DefineFont3 font.
constexpr uint8_t kFontHasLayout = 0x80;
// Small text: from version 7 the glyphs advance in whole pixels.
constexpr uint8_t kFontSmallText = 0x20;
constexpr uint8_t kFontWideOffsets = 0x08;
constexpr uint8_t kFontWideCodes = 0x04;
// Flag bits of a DefineFontInfo or DefineFontInfo2: wide codes, bold, italic, Shift-JIS.
constexpr uint8_t kInfoWideCodes = 0x01;
// Borders are one pixel (20 twips) thick in the field.
constexpr int32_t kRuleTwips = 20;

int32_t readU16(const uint8_t* p) { return p[0] | p[1] << 8; }

} // namespace

// Measures and draws a field's runs with the glyph shapes of one embedded font (the one the
// definition names): advances and metrics from the font's layout tables scaled to the run's size,
// glyphs built from their shapes into the node's edges, or, for a field drawn with advanced
// anti-aliasing, placed as distance-field glyph items into the node's glyph render node. Glyphs the
// font lacks take no room and draw nothing.
class MovieTextField::GlyphDevice final : public EDevice {
public:
    GlyphDevice(SObject* node, SCharacter* font, int32_t contentVersion)
        : EDevice(true)
        , m_node(node)
        , m_contentVersion(contentVersion)
    {
        load(font);
    }

    // distanceFields false: the glyphs are drawn from their shapes whatever the settings ask.
    void prepare(const MATRIX& matrix, const ColorTransform& transform, int32_t contentVersion, bool distanceFields)
    {
        m_matrix = matrix;
        m_transform = transform;
        m_order = 1;
        m_edgesLeft = REdgeBuilder::kMaxNodeEdges;
        m_glyphNode = nullptr;
        m_contentVersion = contentVersion;
        m_advanced = false;
        if (distanceFields)
            prepareAdvanced();
    }
    void forgetNode() { m_node = nullptr; }
    // The glyph render node made by the last drawing, or null.
    RColor* glyphNode() const { return m_glyphNode; }
    RRaster* raster() const
    {
        if (!m_node)
            return nullptr;
        if (RRaster* own = m_node->getRaster())
            return own;
        DisplayList* list = m_node->getDisplayList();
        return list ? list->raster() : nullptr;
    }

    void selectFormat(const ECharFormat& format) override
    {
        m_size = format.twips();
        m_letterSpacing = format.letterSpacing;
        m_kerning = format.styleFlags & ECharFormat::kKerning;
    }
    void formatMetrics(const ECharFormat& format, int32_t& ascent, int32_t& descent) override
    {
        int64_t twips = format.twips();
        if (m_hasLayout) {
            ascent = static_cast<int32_t>(twips * m_ascent / m_em);
            descent = static_cast<int32_t>(twips * m_descent / m_em);
        } else {
            ascent = static_cast<int32_t>(twips * 4 / 5);
            descent = static_cast<int32_t>(twips - twips * 4 / 5);
        }
    }
    double measureChars(const uint16_t* chars, const uint16_t* next, int32_t count, double) override
    {
        double width = 0;
        for (int32_t i = 0; i < count; ++i) {
            uint16_t glyph = lookup(chars[i]);
            if (glyph != kNoGlyph)
                width += step(glyph, kerningAfter(chars, i, count, next));
        }
        return width;
    }
    uint16_t glyphIndex(const ECharFormat&, uint16_t ch) override { return lookup(ch); }

    void drawChars(
        double x, double baseline, const uint16_t* chars, const uint16_t* next, int32_t count, uint32_t color) override
    {
        if (!m_node || !m_font)
            return;
        if (wholePixels()) {
            x = TextDrawContext::pixelAlignedStart(static_cast<int32_t>(x));
            baseline = TextDrawContext::pixelAlignedStart(static_cast<int32_t>(baseline));
        }
        if (m_advanced) {
            drawDistanceFieldChars(x, baseline, chars, next, count, color);
            return;
        }
        RColor* fill = m_node->addSolidFill(color, &m_transform, m_order);
        if (!fill)
            return;
        double pen = x;
        for (int32_t i = 0; i < count; ++i) {
            uint16_t glyph = lookup(chars[i]);
            if (glyph == kNoGlyph)
                continue;
            MATRIX place;
            float scale = static_cast<float>(m_size) / static_cast<float>(m_em);
            place.setFloatIdentity();
            place.setScaleFloat(scale, scale);
            place.tx = static_cast<int32_t>(pen);
            place.ty = static_cast<int32_t>(baseline);
            MATRIX device = m_matrix;
            MATRIX glyphMatrix;
            MATRIX::concat(place, device, glyphMatrix);
            if (wholePixels())
                snapToDevicePixel(glyphMatrix);
            drawGlyph(glyph, glyphMatrix, fill);
            pen += step(glyph, kerningAfter(chars, i, count, next));
        }
    }
    void drawBackgroundAndBorder(
        const SRECT& rect, uint32_t borderColor, uint32_t backgroundColor, bool border, bool background) override
    {
        if (background)
            fillRect(rect, backgroundColor);
        if (border) {
            fillRect({ rect.xmin, rect.xmax, rect.ymin, rect.ymin + kRuleTwips }, borderColor);
            fillRect({ rect.xmin, rect.xmax, rect.ymax - kRuleTwips, rect.ymax }, borderColor);
            fillRect({ rect.xmin, rect.xmin + kRuleTwips, rect.ymin, rect.ymax }, borderColor);
            fillRect({ rect.xmax - kRuleTwips, rect.xmax, rect.ymin, rect.ymax }, borderColor);
        }
    }
    // An underline: the segment mapped to the device, stroked one raster unit wide (the outliner
    // raises that to its narrowest) with round caps.
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) override
    {
        if (!m_node)
            return;
        RColor* fill = m_node->addSolidFill(color, &m_transform, m_order);
        if (!fill)
            return;
        SPOINT a { x0, y0 };
        SPOINT b { x1, y1 };
        m_matrix.transformPoint(a, a);
        m_matrix.transformPoint(b, b);
        RRaster* r = raster();
        StrokeOutliner outliner;
        outliner.init(
            m_node->getVersion(), playerEdgeAllocator(m_node->player()), &m_node->edges, r ? r->factor : 1, 0, 0);
        outliner.begin(1, fill);
        outliner.addCurve(EdgeSegment { a.x, a.y, a.x, a.y, b.x, b.y, 1 });
        outliner.finish();
    }

private:
    // Whether the field's glyphs go through the distance-field engine: the node's text settings
    // with its movie's, and the raster's supersampling.
    void prepareAdvanced()
    {
        m_advanced = false;
        RRaster* r = raster();
        m_host = r ? r->host : nullptr;
        if (!m_node || !m_font || !m_host)
            return;
        TextRenderSettings* settings = m_node->getTextRenderSettings();
        if (!settings)
            return;
        SCharacter* character = m_node->character();
        ScriptPlayer* movie = character ? character->owner : nullptr;
        const MovieTextRenderer* movieSettings = movie ? movie->textRendererIfSet() : nullptr;
        int32_t type = getEffectiveAntiAliasType(*settings, movieSettings, m_node->getVersion());
        if (!usesAdvancedAntiAliasing(type, false, r->factor))
            return;
        Crisp& crisp = Crisp::get();
        m_advanced = true;
        m_movieSettings = movieSettings;
        m_gridFit = getEffectiveGridFitType(*settings, crisp.defaultGridFitType());
        m_textParams.sharpness = settings->sharpness;
        m_textParams.thickness = settings->thickness;
        m_renderer.setup(m_matrix, std::max(1, r->factor));
        m_renderer.lcdMode = crisp.displayMode();
        m_fontHash = fontContentHash(m_font, *m_host);
    }

    // The run's colour through the field's colour transform, premultiplied.
    uint32_t glyphColour(uint32_t color) const
    {
        uint32_t a = color >> 24, r = color >> 16 & 0xff, g = color >> 8 & 0xff, b = color & 0xff;
        if (!m_transform.isIdentity()) {
            RGBI pixel = RGBI::fromLanes(b, g, r, a);
            m_transform.applyToColors(&pixel, 1);
            a = pixel.alpha();
            r = pixel.red();
            g = pixel.green();
            b = pixel.blue();
        }
        if (a < 255) {
            r = r * (a + 1) >> 8;
            g = g * (a + 1) >> 8;
            b = b * (a + 1) >> 8;
        }
        return a << 24 | r << 16 | g << 8 | b;
    }

    void drawDistanceFieldChars(
        double x, double baseline, const uint16_t* chars, const uint16_t* next, int32_t count, uint32_t color)
    {
        Crisp& crisp = Crisp::get();
        if (!m_glyphNode) {
            bool created = false;
            m_glyphNode = prepareGlyphNode(*m_node, crisp, *m_host, false, m_order++, created);
            if (!m_glyphNode)
                return;
        }
        CrispGlyphNode* node = CrispGlyphNode::of(m_glyphNode);
        GlyphPlacementRequest request;
        request.font = m_font;
        request.fontHash = m_fontHash;
        request.colour = glyphColour(color);
        request.sizeTwips = m_size;
        request.gridFit = m_gridFit;
        request.movieVersion = static_cast<uint8_t>(m_node->getVersion());
        request.contentVersion = static_cast<uint8_t>(m_contentVersion);
        request.movie = m_movieSettings;
        request.text = &m_textParams;
        double pen = x;
        for (int32_t i = 0; i < count; ++i) {
            uint16_t glyph = lookup(chars[i]);
            if (glyph == kNoGlyph)
                continue;
            request.glyphCode = chars[i];
            request.gx = static_cast<float>(pen);
            request.gy = static_cast<float>(baseline);
            CrispGlyphItem item;
            if (placeDistanceFieldGlyph(crisp, *m_host, m_renderer, request, &item))
                node->addItem(*m_glyphNode, item);
            pen += step(glyph, kerningAfter(chars, i, count, next));
        }
    }

    void load(SCharacter* font)
    {
        const FontCharacterData* data = fontData(font);
        const uint8_t* glyphs = fontGlyphData(font);
        if (!data || !glyphs || font->tagCode == kDefineFont4)
            return;
        if (font->tagCode == kDefineFont) {
            loadDefineFont(font, *data, glyphs);
            return;
        }
        m_font = font;
        m_em = font->tagCode == kDefineFont3 ? 20480 : 1024;
        m_smallText = data->flags & kFontSmallText;
        uint32_t codeTable = ScriptPlayer::codeTableOffset(font);
        int64_t length = data->glyphDataLength;
        int32_t codeSize = (data->flags & kFontWideCodes) ? 2 : 1;
        if (codeTable == 0xffffffffu)
            return;
        for (int32_t i = 0; i < data->glyphCount; ++i) {
            int64_t at = codeTable + static_cast<int64_t>(i) * codeSize;
            if (at + codeSize > length)
                break;
            uint16_t code = codeSize == 2 ? static_cast<uint16_t>(readU16(glyphs + at)) : glyphs[at];
            m_codes.emplace(code, static_cast<uint16_t>(i));
        }
        int64_t layout = codeTable + static_cast<int64_t>(data->glyphCount) * codeSize;
        if ((data->flags & kFontHasLayout) && layout + 6 + data->glyphCount * 2 <= length) {
            m_hasLayout = true;
            m_ascent = readU16(glyphs + layout);
            m_descent = readU16(glyphs + layout + 2);
            for (int32_t i = 0; i < data->glyphCount; ++i)
                m_advances.push_back(static_cast<int16_t>(readU16(glyphs + layout + 6 + i * 2)));
            loadKerning(glyphs, layout + 6 + int64_t { data->glyphCount } * 2, length, data->glyphCount, codeSize);
        }
    }
    // A DefineFont font: its glyph count from the offset table, its codes from its DefineFontInfo or
    // DefineFontInfo2 (none: the font draws nothing). It has no layout: every glyph is one em wide.
    void loadDefineFont(SCharacter* font, const FontCharacterData& data, const uint8_t* glyphs)
    {
        const uint8_t* info = fontInfoData(font);
        if (!info || data.infoLength < 2 || data.glyphDataLength < 2)
            return;
        int32_t glyphCount = readU16(glyphs) / 2;
        int32_t at = 1 + info[0];
        if (at >= data.infoLength)
            return;
        uint8_t flags = info[at++];
        if (data.infoTagCode == kDefineFontInfo2 && font->owner && font->owner->getVersion() > 5)
            ++at;
        const bool wide = flags & kInfoWideCodes;
        const int32_t codeSize = wide ? 2 : 1;
        m_font = font;
        m_em = 1024;
        for (int32_t i = 0; i < glyphCount && at + codeSize <= data.infoLength; ++i, at += codeSize) {
            uint16_t code = wide ? static_cast<uint16_t>(readU16(info + at)) : info[at];
            m_codes.emplace(code, static_cast<uint16_t>(i));
        }
    }
    uint16_t lookup(uint16_t ch) const
    {
        auto it = m_codes.find(ch);
        return it == m_codes.end() ? kNoGlyph : it->second;
    }
    bool wholePixels() const { return m_smallText && m_contentVersion >= 7; }
    // On a supersampled raster a small-text glyph's origin moves to the nearest whole device pixel
    // (a multiple of the factor in raster units; halves go up).
    void snapToDevicePixel(MATRIX& glyphMatrix) const
    {
        RRaster* r = raster();
        const int32_t factor = r ? r->factor : 1;
        if (factor <= 1)
            return;
        auto snap = [factor](int32_t v) {
            int64_t shifted = static_cast<int64_t>(v) + factor / 2;
            int64_t whole = shifted >= 0 ? shifted / factor : -((-shifted + factor - 1) / factor);
            return static_cast<int32_t>(std::clamp<int64_t>(whole * factor, INT32_MIN, INT32_MAX));
        };
        glyphMatrix.tx = snap(glyphMatrix.tx);
        glyphMatrix.ty = snap(glyphMatrix.ty);
    }
    // How far the pen moves past a glyph: its advance with the kerning of its pair (font units) and
    // the letter spacing, in whole twips rounded up to whole pixels for a small-text font.
    double step(uint16_t glyph, int32_t kerning) const
    {
        int32_t units = (glyph < m_advances.size() ? m_advances[glyph] : m_em) + kerning;
        const int32_t advance = TextDrawContext::advanceTwips(units, m_size, m_em) + m_letterSpacing;
        return wholePixels() ? TextDrawContext::pixelAlignedAdvance(advance) : advance;
    }
    // From version 8, with kerning on in the format: the font's adjustment of the pair the unit at i
    // starts (the run's last unit pairs with the unit after the run).
    int32_t kerningAfter(const uint16_t* chars, int32_t i, int32_t count, const uint16_t* next) const
    {
        if (!m_kerning || m_contentVersion < 8 || m_kerningPairs.empty())
            return 0;
        uint16_t second = i + 1 < count ? chars[i + 1] : (next ? *next : 0);
        auto it = m_kerningPairs.find(static_cast<uint32_t>(chars[i]) << 16 | second);
        return it == m_kerningPairs.end() ? 0 : it->second;
    }
    // The kerning pairs after the layout's advances and glyph bounds (one bit-packed rectangle a
    // glyph, each from a whole byte).
    void loadKerning(const uint8_t* glyphs, int64_t at, int64_t length, int32_t glyphCount, int32_t codeSize)
    {
        for (int32_t i = 0; i < glyphCount; ++i) {
            if (at >= length)
                return;
            int64_t bits = 5 + 4 * int64_t { glyphs[at] >> 3 };
            at += (bits + 7) / 8;
        }
        if (at + 2 > length)
            return;
        int32_t pairs = readU16(glyphs + at);
        at += 2;
        for (int32_t i = 0; i < pairs && at + 2 * codeSize + 2 <= length; ++i, at += 2 * codeSize + 2) {
            uint16_t first = codeSize == 2 ? static_cast<uint16_t>(readU16(glyphs + at)) : glyphs[at];
            uint16_t second = codeSize == 2 ? static_cast<uint16_t>(readU16(glyphs + at + 2)) : glyphs[at + codeSize];
            auto adjustment = static_cast<int16_t>(readU16(glyphs + at + 2 * codeSize));
            m_kerningPairs.emplace(static_cast<uint32_t>(first) << 16 | second, adjustment);
        }
    }
    void fillRect(const SRECT& rect, uint32_t color)
    {
        if (!m_node)
            return;
        RColor* fill = m_node->addSolidFill(color, &m_transform, m_order);
        if (fill)
            RenderObjectBuilder::addTransformedRectEdges(
                rect, m_matrix, fill, m_node->getDisplayList(), &m_node->edges, nullptr, m_node->player(), nullptr);
    }
    void drawGlyph(uint16_t glyph, const MATRIX& matrix, RColor* fill)
    {
        const FontCharacterData* data = fontData(m_font);
        const uint8_t* glyphs = fontGlyphData(m_font);
        const uint8_t* movie = m_font->address(0);
        CorePlayer* player = m_node->player();
        RRaster* raster = m_node->getRaster();
        DisplayList* list = m_node->getDisplayList();
        RasterHost* host = raster ? raster->host : (list && list->raster() ? list->raster()->host : nullptr);
        if (!data || !glyphs || !movie || !player || !host)
            return;
        const bool wide = data->flags & kFontWideOffsets;
        int64_t entry = static_cast<int64_t>(glyph) * (wide ? 4 : 2);
        int64_t length = data->glyphDataLength;
        if (entry + (wide ? 4 : 2) > length)
            return;
        const uint8_t* p = glyphs + entry;
        int64_t offset = wide ? static_cast<int64_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                              : readU16(p);
        if (offset < 0 || offset >= length)
            return;
        ShapeParser parser(host, m_font->owner, raster, movie, data->glyphPosition + static_cast<int32_t>(offset),
            data->glyphPosition + data->glyphDataLength, matrix);
        parser.setGlyphFill(fill);
        parser.buildCaches = true;
        ShapeEdgeTarget target;
        target.allocator = playerEdgeAllocator(player);
        target.edges = &m_node->edges;
        target.edgesLeft = &m_edgesLeft;
        if (!target.allocator)
            return;
        parser.buildEdges(target, false, false);
        parser.fillList.moveInFront(m_node->fills);
    }

    SObject* m_node;
    SCharacter* m_font = nullptr;
    int32_t m_em = 1024;
    bool m_smallText = false;
    bool m_kerning = false;
    std::unordered_map<uint32_t, int32_t> m_kerningPairs;
    bool m_hasLayout = false;
    int32_t m_ascent = 0;
    int32_t m_descent = 0;
    std::vector<int16_t> m_advances;
    std::unordered_map<uint16_t, uint16_t> m_codes;
    int32_t m_size = 240;
    int32_t m_letterSpacing = 0;
    MATRIX m_matrix {};
    ColorTransform m_transform;
    int32_t m_order = 1;
    int32_t m_edgesLeft = REdgeBuilder::kMaxNodeEdges;
    int32_t m_contentVersion;
    // Advanced anti-aliasing.
    bool m_advanced = false;
    RasterHost* m_host = nullptr;
    RColor* m_glyphNode = nullptr;
    SCrispRenderer m_renderer;
    int32_t m_gridFit = 0;
    uint32_t m_fontHash = 0;
    CSMTextParams m_textParams;
    const MovieTextRenderer* m_movieSettings = nullptr;
};

MovieTextField* MovieTextField::attach(SObject* node)
{
    if (!node || node->kind() != SCharacter::kEditText || !node->character())
        return nullptr;
    if (NodeTextField* existing = node->richEdit())
        return dynamic_cast<MovieTextField*>(existing);
    auto* field = new MovieTextField(node);
    node->setRichEdit(field, true);
    field->syncVariable();
    return field;
}

namespace {

// The font an edit-text definition names, with its face name and style bits. The font is named by
// id, or in newer-model content by the class name of a font bound in the movie's domain. The name
// and style of a DefineFont font are in its font information; a DefineFont4 font has neither. A
// font whose name is cut short asks the player to abort.
struct EditTextFont {
    SCharacter* font = nullptr;
    std::string face;
    uint8_t flags = 0;
};

EditTextFont editTextFont(SCharacter& field, const uint8_t* body, size_t size)
{
    EditTextFont out;
    ScriptPlayer* movie = field.owner;
    if (!movie || size < 2)
        return out;
    CorePlayer* player = movie->player();
    uint32_t definitionFlags = readU16(body);
    SCharacter* named = nullptr;
    if (definitionFlags & RichEdit::kHasFont) {
        if (size >= 4)
            named = movie->findCharacter(readU16(body + 2));
    } else if ((definitionFlags & RichEdit::kHasFontClass) && movie->isBytecodeContent()) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(body + 2, 0, size - 2));
        if (end && player && player->scriptHost()) {
            std::string className(reinterpret_cast<const char*>(body + 2), static_cast<size_t>(end - (body + 2)));
            named = player->scriptHost()->characterOfClass(movie, className.c_str());
        }
    }
    const FontCharacterData* data = fontData(named);
    if (!named || named->type != SCharacter::kFont || !data || named->tagCode == kDefineFont4)
        return out;
    out.font = named;
    if (named->tagCode == kDefineFont) {
        const uint8_t* info = fontInfoData(named);
        if (!info || data->infoLength <= 0)
            return out;
        if (info[0] >= data->infoLength) {
            if (player)
                player->setAbortRequested(true);
            return out;
        }
        out.face.assign(reinterpret_cast<const char*>(info + 1), info[0]);
        uint8_t b = info[0] + 1 < data->infoLength ? info[info[0] + 1] : 0;
        out.flags = static_cast<uint8_t>(((b & 0xf0) == 0x20 ? 0x40 : 0) | ((b >> 1) & 3));
        return out;
    }
    out.flags = data->flags & 0x43;
    int32_t nameAt = data->glyphPosition - data->nameBlockSize;
    const uint8_t* name = data->nameBlockSize > 0 ? named->address(nameAt) : nullptr;
    if (data->nameBlockSize > 0 && !name) {
        if (player)
            player->requestAbort();
        return out;
    }
    if (!name)
        return out;
    if (*name >= data->nameBlockSize) {
        if (player)
            player->setAbortRequested(true);
        return out;
    }
    out.face.assign(reinterpret_cast<const char*>(name + 1), *name);
    while (!out.face.empty() && out.face.back() == 0)
        out.face.pop_back();
    return out;
}

} // namespace

NodeTextField* MovieTextField::create(SObject* node)
{
    if (!node || node->kind() != SCharacter::kEditText || !node->character() || node->richEdit())
        return nullptr;
    auto* field = new MovieTextField(node);
    node->setRichEdit(field, true);
    return field;
}

MovieTextField::MovieTextField(SObject* node)
    : m_node(node)
    , m_fieldHost(node)
{
    m_drawMatrix.setFixedIdentity();
    SCharacter* character = node->character();
    const uint8_t* body = character->dataPosition ? character->address(character->dataPosition) : nullptr;
    size_t size = body && character->dataLength > 0 && character->dataLength != SCharacter::kUnknownLength
        ? static_cast<size_t>(character->dataLength)
        : 0;
    // The font the definition names, and its face name.
    EditTextFont named = editTextFont(*character, body, size);
    SCharacter* font = named.font;
    std::string face = std::move(named.face);
    uint8_t fontFlags = named.flags;
    m_device = std::make_unique<GlyphDevice>(node, font, node->getVersion());
    m_field = std::make_unique<RichEdit>(m_device.get(), node->getVersion());
    m_field->setCollector(tbgc::GCObject::gcOf(node));
    if (CorePlayer* player = node->player())
        m_boundFields = &player->boundTextFields();
    m_field->setVariableHost(this);
    m_field->setFieldHost(&m_fieldHost);
    m_fieldHost.setField(m_field.get());
    bool newerModel = character->owner && character->owner->isBytecodeContent();
    RichEdit::Definition definition { size ? body : nullptr, size, font ? face.c_str() : nullptr, fontFlags,
        newerModel };
    m_field->initFromDefinition(definition, character->bounds);
    // The break rules follow the language of the font (content version 6 and later); older content
    // tells Japanese fonts by their Shift-JIS flag.
    if (const FontCharacterData* data = fontData(font)) {
        if (m_field->contentVersion() >= 6)
            m_field->languageCode = data->language;
        else
            m_field->languageCode = (data->flags & ECharFormat::kShiftJis) ? 2 : 1;
    }
    // A field in device fonts measures and draws through the platform's device.
    if (!m_field->embedded()) {
        CorePlayer* player = node->player();
        if (DeviceTextFactory factory = player ? player->platformServices().deviceText : nullptr) {
            m_textDevice = factory({ m_field->contentVersion(), m_field->languageCode });
            if (m_textDevice)
                m_field->setDevice(m_textDevice.get());
        }
    }
}

MovieTextField::~MovieTextField()
{
    // The binding goes while this field can still answer for it.
    m_field->unbindVariable();
}

std::string MovieTextField::resolveVariablePath(const std::string& name)
{
    SObject* timeline = m_node ? m_node->parent() : nullptr;
    SCharacter* character = m_node ? m_node->character() : nullptr;
    if (!m_boundFields || !timeline || !character || (character->owner && character->owner->isBytecodeContent()))
        return std::string();
    // The timeline's place: the instance names from below the level's root (a movie root, at the
    // level's depth under the stage's root) down to it.
    TimelinePath base;
    SObject* node = timeline;
    for (; node && node->parent() && node->kind() != SCharacter::kMovieRoot; node = node->parent())
        base.names.insert(base.names.begin(), node->instanceName() ? node->instanceName() : "");
    if (node && node->parent() && node->kind() == SCharacter::kMovieRoot)
        base.level = node->depth();
    PathRules rules;
    rules.contentVersion = m_field->contentVersion();
    rules.version4 = rules.contentVersion < 5;
    return variablePathText(base, name.c_str(), rules);
}

void MovieTextField::addBoundField(const std::string& path)
{
    if (m_boundFields)
        m_boundFields->add(path, this);
}

void MovieTextField::removeBoundField(const std::string& path)
{
    if (m_boundFields)
        m_boundFields->remove(path, this);
}

bool MovieTextField::variableText(const std::string& path, std::string& out)
{
    return m_boundFields && m_boundFields->variableText(path, out);
}

void MovieTextField::setVariableText(const std::string& path, const std::string& text)
{
    if (m_boundFields)
        m_boundFields->setVariableText(path, text);
}

void MovieTextField::redrawOwner()
{
    if (m_node)
        m_node->invalidate(SObject::kNeedsRedraw);
}

bool MovieTextField::ownerNamed() { return m_node && m_node->instanceName(); }

void MovieTextField::variableChanged(const char* text)
{
    // Only a field still on its node shows the variable.
    if (!m_node)
        return;
    if (m_field->setHtmlText(text, true))
        redrawOwner();
}

void MovieTextField::redraw(uint32_t, int32_t* outFlag)
{
    if (outFlag)
        *outFlag = 0;
}

void MovieTextField::clearOwner()
{
    // The node is going away and lets go of its field: nothing else holds it.
    m_field->unbindVariable();
    m_node = nullptr;
    m_fieldHost.forgetNode();
    m_device->forgetNode();
    delete this;
}

// The field's point (twips) in the field engine's device units, which its pointer entries take.
static SPOINT devicePointOf(const RichEdit& field, int32_t x, int32_t y)
{
    SPOINT point { x, y };
    field.deviceMatrix().transformPoint(point, point);
    return point;
}

int32_t MovieTextField::handlePointer(int32_t x, int32_t y, int32_t type, int32_t clickCount)
{
    constexpr int32_t kPress = 0;
    constexpr int32_t kRelease = 2;
    constexpr int32_t kCancel = 3;
    if (!m_node || (type != kPress && !m_pointerHeld))
        return 0;
    m_pointerHeld = type != kRelease && type != kCancel;
    const int32_t start = m_field->selectionStart();
    const int32_t end = m_field->selectionEnd();
    const int32_t scrollV = m_field->scrollV();
    const int32_t scrollH = m_field->scrollH();
    SPOINT device = devicePointOf(*m_field, x, y);
    m_field->handlePointer(device.x, device.y, type, clickCount);
    // The events of the pointer may have taken the node away.
    if (m_node
        && (start != m_field->selectionStart() || end != m_field->selectionEnd() || scrollV != m_field->scrollV()
            || scrollH != m_field->scrollH()))
        m_fieldHost.redrawOwner();
    if (m_node)
        m_field->notifyScroll();
    return m_field->pointerEventHandled() ? 1 : 0;
}

bool MovieTextField::linkAtPoint(int32_t x, int32_t y) const
{
    std::string url;
    std::string target;
    SPOINT device = devicePointOf(*m_field, x, y);
    return m_field->getLinkAtPoint(device.x, device.y, url, target, true);
}

void MovieTextField::setFocused(bool focused)
{
    m_field->setFocus(focused);
    m_fieldHost.redrawOwner();
}

void MovieTextField::runVariableChangedHandler()
{
    SObject* timelineNode = m_node ? m_node->parent() : nullptr;
    ScriptThread* timeline = timelineNode ? timelineNode->timeline() : nullptr;
    if (!timeline || m_field->variableName().empty())
        return;
    const std::string name = m_field->variableName() + "_changed";
    const int32_t frame = timeline->findFrameLabel(name.c_str(), 0, 0);
    if (frame >= 0 && timeline->runFrameActions(frame))
        return;
    CorePlayer* player = timelineNode->player();
    ClassicPlayer* classic = player ? player->existingClassicPlayer() : nullptr;
    ClipScriptObject* peer = classic ? clipPeerOf(*classic, timelineNode, true) : nullptr;
    if (!peer)
        return;
    peer->incrementRef();
    {
        ClassicPlayer::ContextScope scope(*classic, classic->clipSecurityContext(timelineNode));
        callFunctionAndRunActions(*classic, peer, nullptr, classic->classic().intern(name.c_str()), 0, false, nullptr);
        classic->classic().stack.pop().release();
    }
    peer->decrementRef();
    uint16_t& depth = classic->classic().callDepth;
    if (depth > 0)
        --depth;
}

int32_t MovieTextField::handleKey(const KeyPress& key)
{
    constexpr int32_t kEnter = 13;
    const std::string before = m_field->getTextRange(0, m_field->textLength(), "\r");
    const int32_t used = m_field->handleKey(key);
    if (!used || !m_node)
        return used;
    const bool changed = m_field->getTextRange(0, m_field->textLength(), "\r") != before;
    if (changed) {
        m_field->writeVariable();
        // The handler may take the field's node away.
        if (!m_field->variablePath().empty())
            runVariableChangedHandler();
        if (!m_node)
            return used;
    }
    if (changed || (m_field->contentVersion() >= 9 && key.special && key.key == kEnter))
        m_fieldHost.dispatchChange();
    if (m_node)
        m_field->notifyScroll();
    m_fieldHost.redrawOwner();
    return used;
}

void MovieTextField::frameTick()
{
    const int32_t scrollV = m_field->scrollV();
    const int32_t scrollH = m_field->scrollH();
    m_field->autoScrollTick();
    if (scrollV != m_field->scrollV() || scrollH != m_field->scrollH()) {
        m_fieldHost.redrawOwner();
        m_field->notifyScroll();
    }
}

uint32_t MovieTextField::fieldFlags() const { return m_field->flags; }

int32_t MovieTextField::contentVersion() const { return m_field->contentVersion(); }

void MovieTextField::syncDeviceMatrix(int32_t factor, int32_t originX, int32_t originY)
{
    const double scale = factor;
    MATRIX device = m_drawMatrix;
    device.setFromDoubles(m_drawMatrix.getA() * 20 / scale, m_drawMatrix.getB() * 20 / scale,
        m_drawMatrix.getC() * 20 / scale, m_drawMatrix.getD() * 20 / scale,
        m_drawMatrix.tx * 20 / scale - originX * 20.0, m_drawMatrix.ty * 20 / scale - originY * 20.0);
    m_field->setDeviceMatrix(device);
}

bool MovieTextField::syncDeviceMatrix()
{
    // Device fonts without the platform's device are measured in twips at any scale (and never
    // drawn): their device matrix stays as it is.
    if (!m_node || (!m_field->embedded() && !m_textDevice))
        return false;
    RenderContext context;
    NodeMatrices::parentRenderContext(m_node, context, nullptr, false);
    MATRIX own = m_node->matrix();
    context.concat(own, nullptr);
    SObject* top = m_node;
    while (top->parent())
        top = top->parent();
    DisplayList* list = top->getDisplayList();
    // Only a chain that reaches its display list's root ends in the stage matrix (raster units).
    const bool staged = list && list->getRoot() == top;
    // The same arithmetic as the matrix pushed at a draw, so that both give the same matrix.
    const double scale = staged ? DisplayList::getRasterScale(list) : 20.0;
    const MATRIX& m = context.matrix;
    MATRIX device = m;
    double tx = m.tx, ty = m.ty;
    // Embedded fonts take the stage matrix's coefficients only.
    if (staged && m_field->embedded()) {
        tx -= list->stageMatrix().tx;
        ty -= list->stageMatrix().ty;
    }
    device.setFromDoubles(m.getA() * 20 / scale, m.getB() * 20 / scale, m.getC() * 20 / scale, m.getD() * 20 / scale,
        tx * 20 / scale, ty * 20 / scale);
    return m_field->setDeviceMatrix(device);
}

void MovieTextField::drawToCanvas(TextCanvas* canvas, const BlendLayerStack*, const SRECT* clip)
{
    if (!m_node)
        return;
    if (m_textDevice) {
        // Device fonts draw onto the canvas's bitmap: the draw matrix (field twips to raster units)
        // becomes the device matrix (to pixels times 20).
        RasterTarget* target = canvas ? canvas->targetBitmap() : nullptr;
        if (!target)
            return;
        DisplayList* list = m_node->getDisplayList();
        if (GPURenderer* gpu = list ? list->getGPUInterface() : nullptr) {
            drawOnGpu(*gpu, *target);
            return;
        }
        syncDeviceMatrix(DisplayList::getRasterScale(list), 0, 0);
        m_textDevice->setColorTransform(m_colorTransform);
        // Only the raster's dirty area is painted again: text drawn outside it would be drawn over
        // itself.
        SRECT pixels = clip ? *clip : SRECT::empty();
        if (RRaster* raster = m_node->getRaster(); raster && !raster->clip.isEmpty() && raster->factor > 0) {
            SRECT dirty { raster->clip.xmin / raster->factor, (raster->clip.xmax + raster->factor - 1) / raster->factor,
                raster->clip.ymin / raster->factor, (raster->clip.ymax + raster->factor - 1) / raster->factor };
            if (clip)
                intersectRect(pixels, dirty, pixels);
            else
                pixels = dirty;
            if (pixels.isEmpty())
                return;
        }
        // Without a clip (a GPU pass has no raster dirty area) the whole field is drawn; the empty
        // rectangle's fields times 20 would overflow.
        if (pixels.isEmpty()) {
            m_field->draw(target, nullptr);
            return;
        }
        SRECT layoutClip { pixels.xmin * 20, pixels.xmax * 20, pixels.ymin * 20, pixels.ymax * 20 };
        m_field->draw(target, &layoutClip);
        return;
    }
    // Device fonts without the platform's device draw nothing.
    if (canvas || !m_field->embedded())
        return;
    m_device->prepare(m_drawMatrix, m_colorTransform, m_field->contentVersion(), distanceFieldsAllowed());
    m_field->draw(nullptr, nullptr);
    // The glyph node covers the field's bounds, outset by 60 twips; its glyphs are sorted for
    // painting once they are all placed.
    if (RColor* glyphs = m_device->glyphNode()) {
        SRECT cover = m_field->getBounds();
        cover.xmin -= 60;
        cover.ymin -= 60;
        cover.xmax += 60;
        cover.ymax += 60;
        RenderObjectBuilder::addTransformedRectEdges(
            cover, m_drawMatrix, glyphs, m_node->getDisplayList(), &m_node->edges, nullptr, m_node->player(), nullptr);
        RRaster* raster = m_device->raster();
        if (raster && raster->target)
            glyphs->buildCache(raster);
    }
}

bool MovieTextField::distanceFieldsAllowed()
{
    constexpr double kMaxScaledLineHeight = 5120;
    if (m_field->contentVersion() < 8)
        return false;
    // The glyph images are scaled and turned, never skewed: the matrix's columns must stand at right
    // angles.
    const double a = m_drawMatrix.getA(), b = m_drawMatrix.getB(), c = m_drawMatrix.getC(), d = m_drawMatrix.getD();
    if (std::fabs(a * c + b * d) > 1e-6 * (a * a + b * b + c * c + d * d))
        return false;
    // The tallest line from the scroll position on, in device twips.
    const int32_t factor = std::max(1, DisplayList::getRasterScale(m_node->getDisplayList()));
    const double vertical = std::hypot(c, d) * 20 / factor;
    return m_field->maxLineHeight() * vertical <= kMaxScaledLineHeight;
}

void MovieTextField::drawOnGpu(GPURenderer& gpu, RasterTarget& stage)
{
    const int32_t factor = DisplayList::getRasterScale(m_node->getDisplayList());
    // The stage's pixels are the raster's clip; the bitmap runs are rasterised in covers the
    // field's pixels on the stage, its area the budget of the cached runs. (An autosized field's
    // bounds are measured at its place on the stage: the draw matrix is pushed after them.)
    const SRECT stagePixels { 0, stage.width(), 0, stage.height() };
    SRECT bounds;
    m_drawMatrix.transformRect(m_field->getBounds(), bounds);
    syncDeviceMatrix(factor, 0, 0);
    m_textDevice->setColorTransform(m_colorTransform);
    SRECT region = DeviceTextBitmap::pixelsOf(bounds, factor);
    intersectRect(region, stagePixels, region);
    if (region.isEmpty())
        return;
    PixelBuffer* scratch = m_bitmap.scratch(region.xmax - region.xmin, region.ymax - region.ymin);
    if (!scratch)
        return;
    const DeviceTextGpuTarget target { &gpu, scratch, stagePixels };
    m_textDevice->setGpuTarget(&target);
    m_field->draw(&stage, nullptr);
    m_textDevice->setGpuTarget(nullptr);
}

void MovieTextField::drawEdges(RenderContext& context, SObject*, RColor* layer)
{
    RRaster* raster = m_node ? m_node->getRaster() : nullptr;
    if (!m_textDevice || !raster || raster->factor <= 0)
        return;
    // The field's bounds in whole pixels, within the raster's dirty area.
    SRECT bounds;
    m_drawMatrix.transformRect(m_field->getBounds(), bounds);
    intersectRect(bounds, raster->clip, bounds);
    if (bounds.isEmpty())
        return;
    const SRECT region = DeviceTextBitmap::pixelsOf(bounds, raster->factor);
    PixelBuffer* surface = m_bitmap.prepare(region.xmax - region.xmin, region.ymax - region.ymin);
    if (!surface)
        return;
    // The text drawn with the field's colour transform at the bitmap's origin.
    syncDeviceMatrix(raster->factor, region.xmin, region.ymin);
    m_textDevice->setColorTransform(context.colorTransform);
    m_field->draw(static_cast<RasterTarget*>(surface), nullptr);
    m_bitmap.composite(*raster, context, layer, region, nullptr);
}

PixelBuffer* MovieTextField::createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    DisplayList* list = m_node ? m_node->getDisplayList() : nullptr;
    SurfaceHost* host = list ? list->surfaceHost() : nullptr;
    return host ? host->createSurfaceBuffer(width, height, format, flags) : nullptr;
}

BitmapCache* MovieTextField::bitmapCache()
{
    DisplayList* list = m_node ? m_node->getDisplayList() : nullptr;
    return list ? list->bitmapCache() : nullptr;
}

} // namespace tapestry
