/*
 * Draws CFF glyphs for a glyph renderer by running their Type 2 charstrings through a GlyphPath
 * into the caller's sink. prepare only records the transform and flags; emitGlyph selects the
 * glyph's font DICT and, when either has changed, lets recompute derive the scaled matrix, the
 * darkening offsets, the blue zones and the mono threshold. A glyph with darkening is run twice,
 * first to learn its winding and then to draw it. openCffBranch creates the branch, which owns the
 * parsed font and borrows the face.
 */
#include "runtime/fonts/cff/CffBranch.h"

#include "runtime/fonts/cff/CffFont.h"
#include "runtime/fonts/cff/GlyphPath.h"
#include "runtime/fonts/cff/Type2Interpreter.h"
#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"

namespace tapestry::fonts {

namespace {

constexpr int32_t kMinEmRatio = 654; // about 0.01

// A whole number as 16.16, clamped when it does not fit: 40000 becomes the largest value.
int32_t units(int32_t v) { return saturate32(static_cast<int64_t>(v) * kFixedOne); }

// A sink that only collects the winding moment of a darkened run.
class MomentProbe final : public OutlineSink {
public:
    // The segments are thrown away; emitGlyph only reads the moment gathered in the sink's box.
    void moveTo(const PathElement&) override { }
    void lineTo(const PathElement&) override { }
    void quadTo(const PathElement&) override { }
    void cubeTo(const PathElement&) override { }
};

class CffBranch final : public GlyphBranch {
public:
    CffBranch(FontAllocator& memory, FontFace* face, CffFont* font)
        : m_memory(memory)
        , m_face(face)
        , m_font(font)
    {
    }
    ~CffBranch() { CffFont::close(m_font); }

    int32_t glyphCount() override { return static_cast<int32_t>(m_font->glyphCount()); }
    int32_t nativeCurveMode() const override { return GlyphRenderer::kCubic; }
    int32_t errorModule() const override { return kModuleCffRequests; }
    int32_t monoThreshold() const override { return m_threshold; }

    // The derived values wait for emitGlyph, because a CID-keyed font's matrix and private values
    // depend on the glyph's font DICT.
    void prepare(int32_t&, const PreparedTransform& transform, int32_t, int32_t renderFlags) override
    {
        m_transform = transform;
        m_darkened = (renderFlags & GlyphRenderer::kStemDarkening) != 0;
        m_hinted = (renderFlags & GlyphRenderer::kHinting) != 0;
        m_stale = true;
    }

    void emitGlyph(int32_t& errorWord, const PreparedTransform&, FontPoint translation, uint32_t glyph,
        OutlineSink& sink, int32_t& advance) override
    {
        // The font's error word stays set once written, so one bad glyph would otherwise fail the
        // glyphs after it.
        m_font->errorWord() = 0;
        if (glyph >= m_font->glyphCount()) {
            setFontError(errorWord, 1, kModuleCffRequests, kErrorInvalidArgument);
            return;
        }
        // A result of 1 means another font DICT was loaded, with its own matrix, stems and zones.
        if (m_font->selectFontDict(glyph))
            m_stale = true;
        // selectFontDict answers 0 on failure as well as for no change, so the error word has to
        // be looked at.
        if (m_font->errorWord()) {
            setFontError(errorWord, m_font->errorWord());
            return;
        }
        if (m_stale)
            recompute();
        GlyphPathSetup setup;
        setup.transform = m_scaled;
        setup.translation = translation;
        setup.hinted = m_hinted;
        setup.zones = &m_zones;
        setup.darken = m_darkenX != 0 || m_darkenY != 0;
        setup.xOffset = m_darkenX;
        setup.yOffset = m_darkenY;
        if (setup.darken) {
            // A darkened glyph whose contours run clockwise is drawn with the offsets turned around.
            MomentProbe probe;
            probe.box.reset();
            int32_t probeError = 0;
            GlyphPath probePath(probe, setup);
            runType2Glyph(m_memory, probeError, *m_font, probePath, glyph);
            // Errors of the probe run are discarded, since the drawing run meets the same
            // charstring and reports into the caller's word.
            m_font->errorWord() = 0;
            setup.reverseWinding = probe.box.windingMoment < 0;
        }
        GlyphPath path(sink, setup);
        const int32_t width = runType2Glyph(m_memory, errorWord, *m_font, path, glyph);
        // Takes the width from font units to em units: 600 with the usual 0.001 matrix gives 0.6.
        advance = fracMul(m_font->fontMatrix().a, width);
    }

    void destroy() override { fontDelete(m_memory, this); }

private:
    void recompute();

    FontAllocator& m_memory;
    FontFace* m_face;
    CffFont* m_font;
    PreparedTransform m_transform;
    PreparedTransform m_scaled;
    // The flags of the last prepare; the offsets and zones below depend on them through recompute.
    bool m_darkened = false;
    bool m_hinted = false;
    BlueZones m_zones;
    bool m_stale = true;
    int32_t m_darkenX = 0;
    int32_t m_darkenY = 0;
    int32_t m_threshold = 128;
};

void CffBranch::recompute()
{
    m_stale = false;
    const CffMatrix& f = m_font->fontMatrix();
    // The translation is left out here, because each glyph brings its own through the path setup.
    const FixedMatrix combined = concatFontMatrix(FixedMatrix { f.a, f.b, f.c, f.d, f.tx, f.ty },
        FixedMatrix { m_transform.sx, 0, m_transform.shear, m_transform.sy, 0, 0 });
    m_scaled = m_transform;
    m_scaled.sx = combined.a;
    m_scaled.shear = combined.c;
    m_scaled.sy = combined.d;

    // 1.0 for a 0.001 matrix; a matrix of 1/2048 gives 1000/2048, about 0.488.
    const int32_t emRatioX = fracMul(f.a, units(1000));
    const int32_t emRatioY = fracMul(f.d, units(1000));
    const int32_t ppem = m_transform.pixelsPerEm;
    // Without a standard stem width, 75 thousandths of an em are assumed: at ratio 0.488 that is
    // about 153.6 font units.
    const int32_t stemX = m_font->stdVW() > 0 ? m_font->stdVW() : fixedDiv(units(75), emRatioX);
    const int32_t boldWidth = m_face ? units(m_face->syntheticBoldWidth()) : 0;
    const int32_t boldHeight = m_face ? units(m_face->syntheticBoldHeight()) : 0;
    if (boldWidth == 0) {
        m_darkenX = computeDarkening(emRatioX, ppem, stemX, 0, m_darkened);
    } else {
        const uint32_t upem = m_face->unitsPerEm() ? m_face->unitsPerEm() : 1000;
        // One pixel in font units is the least bolding: at 1000 units and 20 ppem it is 50, so a
        // width of 30 is raised to 50 and the offset becomes 25.
        const int32_t least = fixedDiv(units(static_cast<int32_t>(upem)), ppem);
        const int32_t width = boldWidth > least ? boldWidth : least;
        m_darkenX = emRatioX > kMinEmRatio ? width / 2 : 0;
    }
    const int32_t stemY = fixedDiv(units(m_font->hasThinHorizontalStems() ? 75 : 110), emRatioY);
    m_darkenY = computeDarkening(emRatioY, ppem, stemY, boldHeight, m_darkened);

    const LineMetrics* metrics = m_face ? &m_face->lineMetrics() : nullptr;
    buildBlueZones(m_zones, m_font->privateDict(),
        ZoneSetup { m_scaled.sy, m_darkenY, m_darkened, metrics ? metrics->ascender : 0,
            metrics ? metrics->descender : 0, m_face ? m_face->unitsPerEm() : 1000 });

    // Both directions use the vertical scale, giving pixels per font unit for the stem widths
    // below.
    const int32_t px = fracMul(f.a, m_transform.sy);
    const int32_t py = fracMul(f.d, m_transform.sy);
    const int32_t w = fixedMul(saturate32(static_cast<int64_t>(stemX) + m_darkenX), px);
    const int32_t h = fixedMul(saturate32(static_cast<int64_t>(stemY) + m_darkenY), py);
    // The smaller of half the vertical stem and the whole horizontal stem sets the threshold, so
    // thin strokes lower it. With w at 0.8 and h at 0.25 pixels it is 0.25 * 255, rounded to 64;
    // from half a pixel on it stays at 128.
    const int32_t least = w / 2 < h ? w / 2 : h;
    const int64_t threshold = (static_cast<int64_t>(least) * 255 + 0x8000) >> 16;
    m_threshold = threshold < 128 ? static_cast<int32_t>(threshold) : 128;
}

} // namespace

int32_t computeDarkening(int32_t r, int32_t p, int32_t s, int32_t bolden, bool darkened)
{
    // Refusing small ratios also keeps the division by 2 r below away from zero and negative
    // values.
    if (r <= kMinEmRatio || (!bolden && !darkened))
        return 0;
    int32_t offset = 0;
    if (darkened) {
        // g is the stem in thousandths of an em and h in thousandths of a pixel. For s 80, r 1.0
        // and p 10, h is 800, the amount 52.5 - 20 = 32.5 and the offset 16.25 font units.
        // Neighbouring bands meet at their limits: at h = 1000 both formulas give 275 / p, so
        // stems do not jump as the size changes.
        const int32_t g = fixedMul(saturate32(static_cast<int64_t>(s) + bolden), r);
        const int32_t h = fixedMul(g, p);
        int32_t amount = 0;
        if (h < units(500))
            amount = fixedDiv(units(400), p);
        else if (h < units(1000))
            amount = fixedDiv(units(525), p) - g / 4;
        else if (h < units(1667))
            amount = fixedDiv(units(275), p);
        else if (h < units(2333))
            amount = fixedDiv(units(963), p) - fixedMul(g, 27066);
        offset = fixedDiv(amount, saturate32(2 * static_cast<int64_t>(r)));
    }
    return saturate32(static_cast<int64_t>(offset) + bolden / 2);
}

GlyphBranch* openCffBranch(FontAllocator& memory, int32_t& errorWord, FontFace* face)
{
    if (!face || !face->cffTable()) {
        setFontError(errorWord, 2, kModuleCffRequests, kErrorMissingTable);
        return nullptr;
    }
    CffFont* font = CffFont::open(memory, errorWord, face->cffTable());
    if (!font)
        return nullptr;
    CffBranch* branch = fontNew<CffBranch>(memory, memory, face, font);
    if (!branch) {
        // The branch takes over the font only once it is constructed, so this path must close it.
        CffFont::close(font);
        setFontError(errorWord, 3, kModuleCffRequests, kErrorAllocation);
        return nullptr;
    }
    return branch;
}

} // namespace tapestry::fonts
