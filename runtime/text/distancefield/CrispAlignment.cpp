/*
 * Measures where the stems and horizontal edges of a glyph lie and passes them on, as fractions of
 * the em, to the outline's alignment. analyzeFont measures reference glyphs of a font and returns
 * a block with fallback values and a scratch raster; alignGlyph needs that block, measures one
 * glyph in its raster and keeps the font's values for what it does not find. Both rely on
 * findEdgePositions, which draws signed distances, adds up the sign changes along one axis and
 * reports the peaks as fractions of the raster. Each measurement overwrites the raster, so a font
 * block can serve one thread at a time.
 */
#include "runtime/text/distancefield/CrispContext.h"
#include "runtime/text/distancefield/CrispSampling.h"

#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tapestry {

namespace {

// The measuring rasters: 220 samples along the measured axis, 100 across it.
constexpr int32_t kRasterLong = 220;
constexpr int32_t kRasterShort = 100;
// Room for the raster and, behind it, one accumulator for each sample along the longer side: 22000
// + 220 floats. findEdgePositions relies on this layout.
constexpr size_t kRasterFloats = size_t(kRasterLong) * kRasterShort + kRasterLong;
constexpr float kMeasureCutoff = 4.0f;
constexpr int32_t kHorizontalEdges = 1;
constexpr int32_t kVerticalEdges = 0;

// Picks the baseline and the fallback height of a glyph; a code of no other script counts as
// Latin.
enum class Script { Latin, Arabic, Devanagari, Hebrew, Thai };

// What alignGlyph measures on a glyph: stems, horizontal edges, and whether the fallbacks are the
// capital or the lower-case ones.
struct AlignClass {
    int32_t stems;
    int32_t edges;
    bool lower;
};

constexpr AlignClass kClassA { 1, 0, false };
constexpr AlignClass kClassB { 1, 0, true };
constexpr AlignClass kClassC { 2, 0, false };
constexpr AlignClass kClassD { 2, 0, true };
// Three stems are asked for although alignGlyph uses the first two positions: asking for two could
// drop the middle stem of an m in favour of a stronger third, and the spacing would then span the
// whole letter.
constexpr AlignClass kClassE { 3, 0, true };
constexpr AlignClass kClassF { 2, 1, false };
constexpr AlignClass kClassG { 1, 1, false };
constexpr AlignClass kClassH { 1, 2, false };
constexpr AlignClass kClassI { 0, 1, false };
constexpr AlignClass kClassJ { 0, 2, false };
constexpr AlignClass kClassL { 0, 0, true };
constexpr AlignClass kClassArabic { 1, 0, false };
// Every other character, the capitals and figures that measure nothing among them.
constexpr AlignClass kClassOther { 0, 0, false };

struct ClassRange {
    uint32_t first;
    uint32_t last;
    const AlignClass* alignClass;
};

// The character codes of each class, in class order; the Arabic ranges apply to codes not listed
// before them.
constexpr ClassRange kClassRanges[] = {
    { 0x21, 0x21, &kClassA },
    { 0x24, 0x24, &kClassA },
    { 0x28, 0x2A, &kClassA },
    { 0x2C, 0x2C, &kClassA },
    { 0x2E, 0x2E, &kClassA },
    { 0x31, 0x31, &kClassA },
    { 0x34, 0x35, &kClassA },
    { 0x3F, 0x40, &kClassA },
    { 0x43, 0x43, &kClassA },
    { 0x45, 0x47, &kClassA },
    { 0x49, 0x4B, &kClassA },
    { 0x50, 0x50, &kClassA },
    { 0x52, 0x52, &kClassA },
    { 0x54, 0x54, &kClassA },
    { 0x59, 0x59, &kClassA },
    { 0x5B, 0x5B, &kClassA },
    { 0x5D, 0x5D, &kClassA },
    { 0x7B, 0x7D, &kClassA },
    { 0xA1, 0xA1, &kClassA },
    { 0xA3, 0xA3, &kClassA },
    { 0xA5, 0xA6, &kClassA },
    { 0xA9, 0xA9, &kClassA },
    { 0xAE, 0xAE, &kClassA },
    { 0xB4, 0xB4, &kClassA },
    { 0xB6, 0xB6, &kClassA },
    { 0xB9, 0xB9, &kClassA },
    { 0xBF, 0xBF, &kClassA },
    { 0xC6, 0xCF, &kClassA },
    { 0xDD, 0xDD, &kClassA },
    { 0x106, 0x106, &kClassA },
    { 0x108, 0x108, &kClassA },
    { 0x10A, 0x10A, &kClassA },
    { 0x10C, 0x10C, &kClassA },
    { 0x112, 0x112, &kClassA },
    { 0x114, 0x114, &kClassA },
    { 0x116, 0x116, &kClassA },
    { 0x118, 0x118, &kClassA },
    { 0x11A, 0x11A, &kClassA },
    { 0x11C, 0x11C, &kClassA },
    { 0x11E, 0x11E, &kClassA },
    { 0x120, 0x120, &kClassA },
    { 0x122, 0x122, &kClassA },
    { 0x128, 0x128, &kClassA },
    { 0x12A, 0x12A, &kClassA },
    { 0x12C, 0x12C, &kClassA },
    { 0x12E, 0x12E, &kClassA },
    { 0x130, 0x130, &kClassA },
    { 0x134, 0x134, &kClassA },
    { 0x136, 0x136, &kClassA },
    { 0x139, 0x139, &kClassA },
    { 0x13B, 0x13B, &kClassA },
    { 0x13D, 0x13D, &kClassA },
    { 0x13F, 0x13F, &kClassA },
    { 0x141, 0x141, &kClassA },
    { 0x154, 0x154, &kClassA },
    { 0x156, 0x156, &kClassA },
    { 0x158, 0x158, &kClassA },
    { 0x162, 0x162, &kClassA },
    { 0x164, 0x164, &kClassA },
    { 0x166, 0x166, &kClassA },
    { 0x176, 0x176, &kClassA },
    { 0x178, 0x178, &kClassA },
    { 0x18F, 0x18F, &kClassA },
    { 0x1CF, 0x1CF, &kClassA },
    { 0x1FC, 0x1FC, &kClassA },

    { 0x61, 0x67, &kClassB },
    { 0x69, 0x6B, &kClassB },
    { 0x70, 0x72, &kClassB },
    { 0x74, 0x74, &kClassB },
    { 0xA2, 0xA2, &kClassB },
    { 0xDE, 0xDE, &kClassB },
    { 0xE0, 0xE5, &kClassB },
    { 0xE7, 0xF0, &kClassB },
    { 0xFD, 0xFE, &kClassB },
    { 0x101, 0x101, &kClassB },
    { 0x103, 0x103, &kClassB },
    { 0x105, 0x105, &kClassB },
    { 0x107, 0x107, &kClassB },
    { 0x109, 0x109, &kClassB },
    { 0x10B, 0x10B, &kClassB },
    { 0x10D, 0x10D, &kClassB },
    { 0x10F, 0x10F, &kClassB },
    { 0x111, 0x111, &kClassB },
    { 0x113, 0x113, &kClassB },
    { 0x115, 0x115, &kClassB },
    { 0x117, 0x117, &kClassB },
    { 0x119, 0x119, &kClassB },
    { 0x11B, 0x11B, &kClassB },
    { 0x11D, 0x11D, &kClassB },
    { 0x11F, 0x11F, &kClassB },
    { 0x121, 0x121, &kClassB },
    { 0x123, 0x123, &kClassB },
    { 0x129, 0x129, &kClassB },
    { 0x12B, 0x12B, &kClassB },
    { 0x12D, 0x12D, &kClassB },
    { 0x12F, 0x12F, &kClassB },
    { 0x131, 0x131, &kClassB },
    { 0x135, 0x135, &kClassB },
    { 0x137, 0x138, &kClassB },
    { 0x13A, 0x13A, &kClassB },
    { 0x13C, 0x13C, &kClassB },
    { 0x13E, 0x13E, &kClassB },
    { 0x140, 0x140, &kClassB },
    { 0x142, 0x142, &kClassB },
    { 0x155, 0x155, &kClassB },
    { 0x157, 0x157, &kClassB },
    { 0x159, 0x159, &kClassB },
    { 0x163, 0x163, &kClassB },
    { 0x165, 0x165, &kClassB },
    { 0x167, 0x167, &kClassB },
    { 0x17F, 0x17F, &kClassB },
    { 0x192, 0x192, &kClassB },
    { 0x1CE, 0x1CE, &kClassB },
    { 0x1D0, 0x1D0, &kClassB },
    { 0x1FB, 0x1FB, &kClassB },

    { 0x25, 0x25, &kClassC },
    { 0x30, 0x30, &kClassC },
    { 0x42, 0x42, &kClassC },
    { 0x44, 0x44, &kClassC },
    { 0x48, 0x48, &kClassC },
    { 0x4D, 0x4F, &kClassC },
    { 0x51, 0x51, &kClassC },
    { 0x55, 0x55, &kClassC },
    { 0xA4, 0xA4, &kClassC },
    { 0xA7, 0xA7, &kClassC },
    { 0xD0, 0xD6, &kClassC },
    { 0xD8, 0xDC, &kClassC },
    { 0xDF, 0xDF, &kClassC },
    { 0x10E, 0x10E, &kClassC },
    { 0x110, 0x110, &kClassC },
    { 0x124, 0x124, &kClassC },
    { 0x126, 0x126, &kClassC },
    { 0x132, 0x132, &kClassC },
    { 0x143, 0x143, &kClassC },
    { 0x145, 0x145, &kClassC },
    { 0x147, 0x147, &kClassC },
    { 0x14A, 0x14A, &kClassC },
    { 0x14C, 0x14C, &kClassC },
    { 0x14E, 0x14E, &kClassC },
    { 0x150, 0x150, &kClassC },
    { 0x152, 0x152, &kClassC },
    { 0x168, 0x168, &kClassC },
    { 0x16A, 0x16A, &kClassC },
    { 0x16C, 0x16C, &kClassC },
    { 0x16E, 0x16E, &kClassC },
    { 0x170, 0x170, &kClassC },
    { 0x172, 0x172, &kClassC },
    { 0x1A0, 0x1A0, &kClassC },
    { 0x1AF, 0x1AF, &kClassC },
    { 0x1D1, 0x1D1, &kClassC },
    { 0x1D3, 0x1D3, &kClassC },
    { 0x1D5, 0x1D5, &kClassC },
    { 0x1D7, 0x1D7, &kClassC },
    { 0x1D9, 0x1D9, &kClassC },
    { 0x1DB, 0x1DB, &kClassC },
    { 0x1FE, 0x1FE, &kClassC },
    { 0x900, 0x97F, &kClassC },
    { 0x5D0, 0x5F4, &kClassC },
    { 0xFB1F, 0xFB4F, &kClassC },
    { 0xE01, 0xE30, &kClassC },
    { 0xE32, 0xE33, &kClassC },
    { 0xE40, 0xE46, &kClassC },
    { 0xE4F, 0xE5B, &kClassC },

    { 0x68, 0x68, &kClassD },
    { 0x6E, 0x6F, &kClassD },
    { 0x75, 0x75, &kClassD },
    { 0xB5, 0xB5, &kClassD },
    { 0xE6, 0xE6, &kClassD },
    { 0xF1, 0xF6, &kClassD },
    { 0xF8, 0xFC, &kClassD },
    { 0x125, 0x125, &kClassD },
    { 0x127, 0x127, &kClassD },
    { 0x133, 0x133, &kClassD },
    { 0x144, 0x144, &kClassD },
    { 0x146, 0x146, &kClassD },
    { 0x148, 0x149, &kClassD },
    { 0x14B, 0x14B, &kClassD },
    { 0x14D, 0x14D, &kClassD },
    { 0x14F, 0x14F, &kClassD },
    { 0x151, 0x151, &kClassD },
    { 0x153, 0x153, &kClassD },
    { 0x169, 0x169, &kClassD },
    { 0x16B, 0x16B, &kClassD },
    { 0x16D, 0x16D, &kClassD },
    { 0x16F, 0x16F, &kClassD },
    { 0x171, 0x171, &kClassD },
    { 0x173, 0x173, &kClassD },
    { 0x1A1, 0x1A1, &kClassD },
    { 0x1B0, 0x1B0, &kClassD },
    { 0x1D2, 0x1D2, &kClassD },
    { 0x1D4, 0x1D4, &kClassD },
    { 0x1D6, 0x1D6, &kClassD },
    { 0x1D8, 0x1D8, &kClassD },
    { 0x1DA, 0x1DA, &kClassD },
    { 0x1DC, 0x1DC, &kClassD },
    { 0x1FD, 0x1FD, &kClassD },
    { 0x1FF, 0x1FF, &kClassD },

    { 0x6D, 0x6D, &kClassE },
    { 0x22, 0x22, &kClassF },
    { 0xA8, 0xA8, &kClassF },
    { 0x2B, 0x2B, &kClassG },
    { 0x60, 0x60, &kClassG },
    { 0xAC, 0xAC, &kClassG },
    { 0xB7, 0xB7, &kClassG },
    { 0xF7, 0xF7, &kClassG },
    { 0x3A, 0x3B, &kClassH },
    { 0xB1, 0xB1, &kClassH },
    { 0x2D, 0x2D, &kClassI },
    { 0x5E, 0x5F, &kClassI },
    { 0x7E, 0x7E, &kClassI },
    { 0xAD, 0xAD, &kClassI },
    { 0xAF, 0xAF, &kClassI },
    { 0x23, 0x23, &kClassJ },
    { 0x3D, 0x3D, &kClassJ },
    { 0x6C, 0x6C, &kClassL },
    { 0x73, 0x73, &kClassL },
    { 0x76, 0x7A, &kClassL },
    { 0xFF, 0xFF, &kClassL },
    { 0x15B, 0x15B, &kClassL },
    { 0x15D, 0x15D, &kClassL },
    { 0x15F, 0x15F, &kClassL },
    { 0x161, 0x161, &kClassL },
    { 0x175, 0x175, &kClassL },
    { 0x177, 0x177, &kClassL },
    { 0x17A, 0x17A, &kClassL },
    { 0x17C, 0x17C, &kClassL },
    { 0x17E, 0x17E, &kClassL },

    { 0x600, 0x6FF, &kClassArabic },
    { 0x750, 0x77F, &kClassArabic },
    { 0xFB50, 0xFDFF, &kClassArabic },
    { 0xFE70, 0xFEFF, &kClassArabic },
};

// The first range that holds the code wins. 'A' (0x41) lies in none and gets kClassOther, so
// nothing is measured on it and it takes the font's capital stem and height; 'm' (0x6D) gets
// kClassE.
const AlignClass& alignClassOf(uint32_t code)
{
    for (const ClassRange& range : kClassRanges) {
        if (range.first <= code && code <= range.last)
            return *range.alignClass;
    }
    return kClassOther;
}

bool isArabic(uint32_t code)
{
    return (code >= 0x600 && code <= 0x6FF) || (code >= 0x750 && code <= 0x77F) || (code >= 0xFB50 && code <= 0xFDFF)
        || (code >= 0xFE70 && code <= 0xFEFF);
}

// Wider than the class table for Thai: 0xE31 is in no class range and gets kClassOther, yet it is
// Thai here and so takes the Thai baseline and height.
Script scriptOf(uint32_t code)
{
    if (isArabic(code))
        return Script::Arabic;
    if (code >= 0x900 && code <= 0x97F)
        return Script::Devanagari;
    if ((code >= 0x5D0 && code <= 0x5F4) || (code >= 0xFB1F && code <= 0xFB4F))
        return Script::Hebrew;
    if (code >= 0xE01 && code <= 0xE5B)
        return Script::Thai;
    return Script::Latin;
}

float baselineOf(const CrispFontAlignment& font, Script script)
{
    switch (script) {
    case Script::Arabic:
        return font.baseArabic;
    case Script::Devanagari:
        return font.baseDevanagari;
    case Script::Hebrew:
        return font.baseHebrew;
    case Script::Thai:
        return font.baseThai;
    case Script::Latin:
        break;
    }
    return font.baseLatin;
}

// The sample row (or column) of every accumulator peak: a run above 0.04 whose maximum is not
// beaten within 0.13 of the raster after it.
std::vector<int32_t> findPeaks(const float* accumulators, int32_t count)
{
    std::vector<int32_t> peaks;
    int32_t peak = -1;
    float peakValue = 0;
    for (int32_t j = 0; j < count; ++j) {
        float value = accumulators[j];
        if (peak < 0) {
            if (value > 0.04f) {
                peak = j;
                peakValue = value;
            }
        } else if (value >= peakValue) {
            // An equal value moves the peak too, so a flat top is reported at its last sample.
            peak = j;
            peakValue = value;
        } else if (float(j - peak) / float(count) > 0.13f) {
            // With 220 samples a peak at 50 is closed by sample 79, 29 samples on (0.132), and the
            // next run can start at 80. Two edges closer than that count as one, the stronger.
            peaks.push_back(peak);
            peak = -1;
        }
    }
    // A run still open at the end of the raster counts as well.
    if (peak >= 0)
        peaks.push_back(peak);
    return peaks;
}

// The strongest `wanted` peaks (the earliest on ties), in ascending order.
std::vector<int32_t> strongestPeaks(const std::vector<int32_t>& peaks, const float* accumulators, size_t wanted)
{
    std::vector<bool> kept(peaks.size(), false);
    // There must be more peaks than wanted, as the caller checks: then each turn finds a peak not
    // yet kept and best is a valid index.
    for (size_t n = 0; n < wanted; ++n) {
        size_t best = peaks.size();
        for (size_t i = 0; i < peaks.size(); ++i) {
            if (!kept[i] && (best == peaks.size() || accumulators[peaks[i]] > accumulators[peaks[best]]))
                best = i;
        }
        kept[best] = true;
    }
    // Read out in raster order, not by strength, because alignGlyph takes positions[0] as the
    // first stem and the last position as the highest edge.
    std::vector<int32_t> result;
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (kept[i])
            result.push_back(peaks[i]);
    }
    return result;
}

// One reference glyph of the font, fetched, measured and released.
class FontGlyph {
public:
    FontGlyph(CrispContext& context, void* client, CrispContext::GlyphCallback getGlyph,
        CrispContext::ReleaseCallback release, uint32_t code)
        : m_context(context)
        , m_client(client)
        , m_release(release)
        , m_code(code)
        , m_outline(getGlyph(CrispContext::clientData(&context), client, code))
    {
    }
    ~FontGlyph()
    {
        if (m_outline && m_release)
            m_release(CrispContext::clientData(&m_context), m_client, m_code, m_outline);
    }
    // A copy would release the same outline twice.
    FontGlyph(const FontGlyph&) = delete;
    FontGlyph& operator=(const FontGlyph&) = delete;

    const CrispOutline* outline() const { return m_outline; }

private:
    CrispContext& m_context;
    void* m_client;
    CrispContext::ReleaseCallback m_release;
    uint32_t m_code;
    const CrispOutline* m_outline;
};

// The baseline offset of a reference glyph: the bottom of a stroked outline's stroke, else 0.
float baselineOffset(const CrispOutline* outline)
{
    if (!outline || outline->kind != kCrispStroked)
        return 0;
    return outline->minY - outline->strokeWidth / 2;
}

// Frees the built record on every return path of the function that holds it.
struct GlyphHolder {
    CrispContext& context;
    CrispGlyph* glyph;
    ~GlyphHolder() { context.freeRecord(glyph); }
};

// The height of a reference glyph's `index`th top edge of `wanted` above the base, or 0.
float measureHeight(CrispContext& context, CrispFontAlignment& font, const CrispOutline* outline, float base,
    int32_t wanted, int32_t index)
{
    if (!outline)
        return 0;
    GlyphHolder holder { context, context.buildGlyph(outline) };
    if (!holder.glyph)
        return 0;
    float positions[2] = {};
    int32_t count = wanted;
    // The raster is 100 wide and 220 high, so the finer sampling lies along the measured y axis.
    findEdgePositions(holder.glyph, kHorizontalEdges, kRasterShort, kRasterLong, font.raster, count, positions);
    // The index has a meaning only when all the wanted edges were found: for a Z with two, index 1
    // is the top of the upper bar.
    if (count != wanted)
        return 0;
    const CrispGlyph& glyph = *holder.glyph;
    // Undoes the glyph's mapping, which puts y at offsetY + scale * y. With offset 0.1, scale
    // 0.001 and base 0, a position of 0.8 gives 700 units.
    float height = (positions[index] - (glyph.offsetY + glyph.scale * base)) / glyph.scale;
    // An edge lower than 0.7 of the outline's height is not accepted as its top: for a box 700
    // high the result must reach 490.
    if (height < 0.7f * (outline->maxY - outline->minY))
        return 0;
    return height;
}

// The x position, in outline units, of the strongest vertical edge with its inside to the right,
// or 0 when none is found.
float measureStem(CrispContext& context, CrispFontAlignment& font, const CrispOutline* outline)
{
    if (!outline)
        return 0;
    GlyphHolder holder { context, context.buildGlyph(outline) };
    if (!holder.glyph)
        return 0;
    float position = 0;
    int32_t count = 1;
    findEdgePositions(holder.glyph, kVerticalEdges, kRasterLong, kRasterShort, font.raster, count, &position);
    if (count != 1)
        return 0;
    return (position - holder.glyph->offsetX) / holder.glyph->scale;
}

} // namespace

// count goes in as the number of edges wanted and comes back as the number found, never more than
// wanted; positions needs room for the wanted number and is filled in ascending order. buffer must
// hold width * height floats and max(width, height) more. A position is a fraction of the longer
// side, so the measured axis has to be that side, as the callers here arrange.
void findEdgePositions(const CrispGlyph* glyph, int32_t direction, int32_t width, int32_t height, float* buffer,
    int32_t& count, float* positions)
{
    int32_t wanted = count;
    // Zeroed first so that each early return reports no edges.
    count = 0;
    if (!glyph || width <= 0 || height <= 0)
        return;
    int32_t size = std::max(width, height);
    float* accumulators = buffer + size_t(width) * height;
    std::fill(accumulators, accumulators + size, 0.0f);
    rasterizeSignedDistance(glyph, kMeasureCutoff, buffer, width, height);

    auto searchRange = [](float low, float high, int32_t samples, int32_t& from, int32_t& to) {
        // Boxes reaching outside the raster (or not numbers at all) are clipped to it.
        auto index = [samples](float at) {
            float scaled = std::trunc(float(samples) * at);
            // A box value that is not a number fails the comparison and becomes -4; the upper
            // clamp keeps the conversion to int in range.
            return scaled >= -4 ? int32_t(std::min(scaled, float(samples) + 4)) : -4;
        };
        int32_t first = index(low);
        int32_t last = index(high);
        // Two samples of margin on each side, held within the raster. With 220 samples a box from
        // 0.25 to 0.75 gives 55 and 165, hence 53 to 167.
        from = std::max(first - 2, 0);
        to = last > samples - 3 ? samples - 1 : last + 2;
    };
    int32_t xs, xe, ys, ye;
    searchRange(glyph->boxMinX, glyph->boxMaxX, width, xs, xe);
    searchRange(glyph->boxMinY, glyph->boxMaxY, height, ys, ye);
    if (direction != kHorizontalEdges && direction != kVerticalEdges)
        return;
    // Accumulators along the measured axis (rows for horizontal edges, columns for vertical ones),
    // summed across the other. A sign change between the two neighbours along the axis with a small
    // value between them is an edge; its inside must lie at the smaller row, or the larger column.
    bool rows = direction == kHorizontalEdges;
    int32_t from = rows ? ys : xs, to = rows ? ye : xe;
    int32_t acrossFrom = rows ? xs : ys, acrossTo = rows ? xe : ye;
    auto at
        = [&](int32_t i, int32_t j) { return rows ? buffer[size_t(i) * width + j] : buffer[size_t(j) * width + i]; };
    for (int32_t j = acrossFrom + 1; j < acrossTo; ++j) {
        // The ends of the range are left out because the neighbours i - 1 and i + 1 are read.
        for (int32_t i = from + 1; i < to; ++i) {
            float before = at(i - 1, j);
            float after = at(i + 1, j);
            // Written as a negation so that a product that is not a number is skipped too.
            if (!(before * after < 0))
                continue;
            // Three times the middle value is taken off, so the crossing must lie close to this
            // sample: on rows, 0.5 before, 0.05 in the middle and -0.5 after give 0.85, while a
            // middle of 0.4 gives -0.2 and is dropped.
            float d = rows ? before - 3 * std::fabs(at(i, j)) - after : after - 3 * std::fabs(at(i, j)) - before;
            if (d > 0)
                accumulators[i] += d;
        }
    }
    // Turns the sum into an average over the lines crossed, so the 0.04 threshold of findPeaks
    // does not depend on how wide the box is. Across 100 lines of a 220-sample axis the factor is
    // 220 / 200 = 1.1.
    float normal = float(rows ? height : width) / (2 * float(acrossTo - acrossFrom + 1));
    for (int32_t i = from + 1; i < to; ++i)
        accumulators[i] *= normal;

    std::vector<int32_t> peaks = findPeaks(accumulators, size);
    if (peaks.size() > size_t(std::max(wanted, 0)))
        peaks = strongestPeaks(peaks, accumulators, size_t(std::max(wanted, 0)));
    count = int32_t(peaks.size());
    for (int32_t i = 0; i < count; ++i)
        positions[i] = float(peaks[i]) / float(size);
}

CrispFontAlignment* CrispContext::analyzeFont(void* client, GlyphCallback getGlyph, ReleaseCallback release)
{
    // One block holds the measurements and the scratch raster behind them, so they are freed
    // together.
    auto* font = static_cast<CrispFontAlignment*>(
        tbgc::sysAlloc(sizeof(CrispFontAlignment) + kRasterFloats * sizeof(float), tbgc::kSysAllocCanFail));
    if (!font)
        return nullptr;
    // Just the measurements are cleared; the raster is drawn before it is read. Without getGlyph
    // the font is returned with every measurement 0.
    std::memset(static_cast<void*>(font), 0, sizeof(CrispFontAlignment));
    font->raster = reinterpret_cast<float*>(font + 1);
    if (!getGlyph)
        return font;
    // Each fetched glyph is a temporary that lasts to the end of its statement, so its outline is
    // released after it was measured and before the next fetch.
    auto fetch = [&](uint32_t code) { return FontGlyph(*this, client, getGlyph, release, code); };

    font->baseLatin = baselineOffset(fetch('Z').outline());
    font->baseArabic = baselineOffset(fetch(0x637).outline());
    font->baseDevanagari = 0;
    font->baseHebrew = baselineOffset(fetch(0x5D1).outline());
    font->baseThai = baselineOffset(fetch(0xE1A).outline());

    // The baselines come first because each height is measured from one. Z and z must show two top
    // edges and the second counts; the other references are asked for a single one.
    font->capHeight = measureHeight(*this, *font, fetch('Z').outline(), font->baseLatin, 2, 1);
    font->devanagariHeight = measureHeight(*this, *font, fetch(0x915).outline(), font->baseDevanagari, 1, 0);
    font->hebrewHeight = measureHeight(*this, *font, fetch(0x5D3).outline(), font->baseHebrew, 1, 0);
    font->thaiHeight = measureHeight(*this, *font, fetch(0xE1E).outline(), font->baseThai, 1, 0);
    font->xHeight = measureHeight(*this, *font, fetch('z').outline(), font->baseLatin, 2, 1);

    font->stemUpper = measureStem(*this, *font, fetch('L').outline());
    font->stemLower = measureStem(*this, *font, fetch('l').outline());
    return font;
}

// Starts from the font's values and replaces those that can be measured on the glyph itself, so a
// failed stem or edge search leaves the fallback. Though font is const, its raster is written, so
// calls that share a font must not overlap.
void CrispContext::alignGlyph(const CrispFontAlignment* font, CrispOutline* outline)
{
    if (!outline)
        return;
    // Zeroes four bytes only; the rest of the alignment keeps what it held.
    auto clearFlags = [outline] { std::memset(outline->alignment + 8, 0, 4); };
    if (!font) {
        clearFlags();
        return;
    }
    uint32_t code = outline->charCode;
    const AlignClass& alignClass = alignClassOf(code);
    Script script = scriptOf(code);
    float base = baselineOf(*font, script);
    GlyphHolder holder { *this, buildGlyph(outline) };
    if (!holder.glyph) {
        clearFlags();
        return;
    }
    const CrispGlyph& glyph = *holder.glyph;
    // Room for the largest request, the three stems of kClassE.
    float positions[3] = {};

    float stemX = alignClass.lower ? font->stemLower : font->stemUpper;
    float spacing = 0;
    if (alignClass.stems > 0) {
        int32_t count = alignClass.stems;
        findEdgePositions(holder.glyph, kVerticalEdges, kRasterLong, kRasterShort, font->raster, count, positions);
        if (count >= 1)
            stemX = (positions[0] - glyph.offsetX) / glyph.scale;
        // A difference of two positions needs no offset: 0.2 and 0.6 at scale 0.001 lie 400 units
        // apart.
        if (count >= 2)
            spacing = positions[1] - positions[0] < 0.13f ? 0 : (positions[1] - positions[0]) / glyph.scale;
    }

    float height;
    // The lower-case flag is asked first, so the script matters to the other classes alone; Arabic
    // shares the capital height with Latin.
    if (alignClass.lower)
        height = font->xHeight;
    else if (script == Script::Devanagari)
        height = font->devanagariHeight;
    else if (script == Script::Hebrew)
        height = font->hebrewHeight;
    else if (script == Script::Thai)
        height = font->thaiHeight;
    else
        height = font->capHeight;
    if (alignClass.edges > 0) {
        int32_t count = alignClass.edges;
        findEdgePositions(holder.glyph, kHorizontalEdges, kRasterShort, kRasterLong, font->raster, count, positions);
        if (count >= 1) {
            // The last position is the highest edge found. The distance is taken without its sign,
            // since a mark may lie below the base.
            height = std::fabs((positions[count - 1] - (glyph.offsetY + glyph.scale * base)) / glyph.scale);
            // An underscore's thin bar is its height; other marks that low have none.
            if (glyph.scale * height < 0.13f && code != '_')
                height = 0;
        }
    }

    float em = outline->emSize;
    // Passed as fractions of the em: 700 units of 1000 become 0.7. Both flags are set even when
    // the values are fallbacks or 0.
    writeCrispAlignment(
        outline->alignment, stemX / em, base / em, spacing / em, height / em, kCrispAlignStem | kCrispAlignHeight);
}

} // namespace tapestry
