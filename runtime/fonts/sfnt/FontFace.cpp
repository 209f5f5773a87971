/*
 * Turns one font of a source into a face whose header metrics, character map and baselines are
 * worked out at opening, so that later queries mostly read stored values or pass to a table
 * reader. Opening runs in a fixed order: the head values scale the default metrics, the line
 * metrics feed the baselines, and the cmap must yield a usable map. Errors gather in the caller's
 * error word and are judged once at the end, where a failed face is closed again. The face owns
 * its tables and readers but not the source, which must outlive it.
 */
#include "runtime/fonts/sfnt/FontFace.h"

#include "runtime/fonts/sfnt/CharMap.h"
#include "runtime/fonts/sfnt/FontSource.h"

namespace tapestry::fonts {

namespace {

// The order in which the preferred Unicode maps are tried; (3, 0) is a symbol font's map.
constexpr struct {
    // The order decides, since chooseCharMaps stops at the first pair present. Pairs that can
    // cover all of Unicode come before those limited to 16-bit codes.
    uint32_t platform;
    uint32_t encoding;
} kMapPreference[] = { { 3, 10 }, { 0, 4 }, { 3, 1 }, { 0, 3 }, { 0, 2 }, { 0, 1 }, { 0, 0 }, { 3, 0 } };

// Fractions k / 2048 of unitsPerEm for the metrics a font does not give.
enum DefaultMetric : int32_t {
    kDefaultAscender = 1481,
    kDefaultDescender = -558,
    kDefaultLineGap = 410,
    kDefaultScriptXSize = 1229,
    kDefaultScriptYSize = 1331,
    kDefaultSubscriptYOffset = 154,
    kDefaultSuperscriptYOffset = 717,
    kDefaultStrikeoutPosition = 537,
    kDefaultStrikeoutSize = 102,
    kDefaultXHeight = 897,
    kDefaultCapHeight = 1333,
    kDefaultUnderlinePosition = -153,
    kDefaultUnderlineThickness = 102,
};

// Baselines of an axis, in the order of FontFace::baseline.
enum Baseline { kIdeographicTop, kIdeographicCentre, kIdeographicBottom, kRoman, kAscentLine, kDescentLine };

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -7 / 2 gives -4, not -3.
int64_t floorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

// Numerator and denominator are doubled so that adding 2048 adds one half. For k = -558 and 1000
// units per em, -1113952 / 4096 floors to -272; plain truncation would give -271.
int32_t FontFace::defaultMetric(int32_t k) const
{
    // k / 2048 of the em to the nearest unit, halves up.
    return static_cast<int32_t>(floorDivide(2 * static_cast<int64_t>(k) * m_head.unitsPerEm + 2048, 4096));
}

// The caller owns the returned reader: it either goes into a slot of m_tables, which close
// releases, or is released by openStyled itself.
FontTable* FontFace::openTable(int32_t& errorWord, uint32_t tag)
{
    return m_source->openTable(m_memory, errorWord, m_faceIndex, tag);
}

// Once the face exists, no step returns early; a failure only marks the error word, and the check
// at the end closes the face. The word must be 0 on entry, since a code already in it also ends in
// null.
FontFace* FontFace::openStyled(
    FontAllocator& memory, int32_t& errorWord, FontSource* source, int32_t faceIndex, const StyleRequest* request)
{
    if (!source) {
        setFontError(errorWord, 1, kModuleFace, kErrorInvalidArgument);
        return nullptr;
    }
    FontFace* face = fontNew<FontFace>(memory, memory, source, faceIndex);
    if (!face) {
        setFontError(errorWord, 2, kModuleFace, kErrorAllocation);
        return nullptr;
    }

    FontTable* hhea = face->openTable(errorWord, fontTag("hhea"));
    if (hhea) {
        // A local word shows whether this very read failed, whatever errorWord already holds, so
        // hmtx is not opened with an unusable count. Passing on a 0 changes nothing.
        int32_t countError = 0;
        uint32_t count = readMetricCount(countError, hhea);
        setFontError(errorWord, countError);
        if (!countError && (face->m_tables[kHmtx] = face->openTable(errorWord, fontTag("hmtx"))))
            face->m_horizontal = AdvanceReader::create(memory, errorWord, face->m_tables[kHmtx], count);
    }
    FontTable* vhea = face->openTable(errorWord, fontTag("vhea"));
    if (vhea) {
        uint32_t count = readMetricCount(errorWord, vhea);
        if ((face->m_tables[kVmtx] = face->openTable(errorWord, fontTag("vmtx"))))
            face->m_vertical = AdvanceReader::create(memory, errorWord, face->m_tables[kVmtx], count);
    }
    FontTable* head = face->openTable(errorWord, fontTag("head"));
    FontTable* os2 = face->openTable(errorWord, fontTag("OS/2"));
    FontTable* post = face->openTable(errorWord, fontTag("post"));
    if (!head) {
        setFontError(errorWord, 3, kModuleFace, kErrorMalformed);
    } else {
        // Must come before the metrics and baselines below, which scale their defaults by
        // unitsPerEm.
        readHeadTable(errorWord, head, face->m_head);
        // A style is synthesized only if it is wanted and the font lacks it. With macStyle 1
        // (bold) and both styles wanted, only the italic is synthetic.
        if (request) {
            face->m_syntheticBold = request->boldWanted && !(face->m_head.macStyle & 1);
            face->m_syntheticItalic = request->italicWanted && !(face->m_head.macStyle & 2);
        }
    }
    face->readLineAndStyleMetrics(errorWord, hhea, os2, post);
    for (FontTable* table : { head, os2, post })
        if (table)
            table->release();

    // A face that has already failed skips the map work. For the others a cmap is required, so its
    // absence is an error.
    if (!errorWord) {
        face->m_tables[kCmap] = face->openTable(errorWord, fontTag("cmap"));
        if (!face->m_tables[kCmap])
            setFontError(errorWord, 13, kModuleCmap, kErrorInvalidArgument);
        else
            face->chooseCharMaps(errorWord);
    }

    if ((face->m_tables[kKern] = face->openTable(errorWord, fontTag("kern")))) {
        // An empty kern table is dropped, so hasKerning answers false and no kerning record is
        // made.
        if (face->m_tables[kKern]->length() == 0) {
            face->m_tables[kKern]->release();
            face->m_tables[kKern] = nullptr;
        } else {
            face->m_kerning = KerningRecord::create(memory, errorWord, face->m_tables[kKern]);
        }
    }
    face->m_tables[kGdef] = face->openTable(errorWord, fontTag("GDEF"));
    FontTable* base = face->openTable(errorWord, fontTag("BASE"));
    // Needs the line metrics read above, because they stand in for baselines the BASE table does
    // not give.
    face->computeBaselines(errorWord, base);
    if (base)
        base->release();

    if (!errorWord) {
        face->m_tables[kLoca] = face->openTable(errorWord, fontTag("loca"));
        face->m_tables[kGlyf] = face->openTable(errorWord, fontTag("glyf"));
        // Both tables are needed for TrueType outlines; otherwise the font is tried as CFF. If
        // just one of them was found, it stays in its slot until close.
        if (face->m_tables[kLoca] && face->m_tables[kGlyf]) {
            face->m_tables[kCvt] = face->openTable(errorWord, fontTag("cvt "));
            face->m_tables[kPrep] = face->openTable(errorWord, fontTag("prep"));
            face->m_tables[kFpgm] = face->openTable(errorWord, fontTag("fpgm"));
            face->m_tables[kMaxp] = face->openTable(errorWord, fontTag("maxp"));
            face->m_glyphLocations
                = GlyphLocations::create(memory, errorWord, face->m_tables[kLoca], face->m_tables[kGlyf]);
        } else {
            face->m_tables[kCff] = face->openTable(errorWord, fontTag("CFF "));
        }
    }
    // The slots filled from here on are optional: null means the font lacks the table, and the
    // has... methods and glyph queries test for that.
    face->m_tables[kGsub] = face->openTable(errorWord, fontTag("GSUB"));
    face->m_tables[kGpos] = face->openTable(errorWord, fontTag("GPOS"));
    face->m_tables[kVorg] = face->openTable(errorWord, fontTag("VORG"));
    face->m_tables[kName] = face->openTable(errorWord, fontTag("name"));
    face->m_tables[kHdmx] = face->openTable(errorWord, fontTag("hdmx"));
    face->m_fontToolFlag = -1;
    // hhea and vhea are held by local pointers only, so close would not release them; this must
    // happen before the error exit.
    if (hhea)
        hhea->release();
    if (vhea)
        vhea->release();
    // Works for a half-built face too, since the members close looks at start as null and it skips
    // null ones.
    if (errorWord) {
        close(face);
        return nullptr;
    }
    return face;
}

void FontFace::readLineAndStyleMetrics(int32_t& errorWord, FontTable* hhea, FontTable* os2, FontTable* post)
{
    // The defaults are used as they stand when the font has no hhea table.
    LineMetrics hheaMetrics { defaultMetric(kDefaultAscender), defaultMetric(kDefaultDescender),
        defaultMetric(kDefaultLineGap) };
    if (hhea)
        readHheaLineMetrics(hheaMetrics, errorWord, hhea);
    // Kept from hhea (or the default) even when the typographic metrics win below.
    m_hheaDescender = hheaMetrics.descender;
    LineMetrics typo;
    if (os2)
        readTypoMetrics(errorWord, os2, typo);
    // Typographic metrics count only if they span a height: 800 and -200 are taken, while 0 and 0
    // fall back to the hhea values.
    if (os2 && typo.descender < typo.ascender) {
        m_lineMetrics = typo;
        // A positive typographic descender is taken as a missing sign when hhea's is negative:
        // with hhea at -200, a value of 200 becomes -200.
        if (m_hheaDescender < 0 && typo.descender > 0)
            m_lineMetrics.descender = -typo.descender;
    } else {
        m_lineMetrics = hheaMetrics;
    }

    if (!os2) {
        m_subscript = ScriptMetrics { defaultMetric(kDefaultScriptXSize), defaultMetric(kDefaultScriptYSize), 0,
            defaultMetric(kDefaultSubscriptYOffset) };
        m_superscript = ScriptMetrics { defaultMetric(kDefaultScriptXSize), defaultMetric(kDefaultScriptYSize), 0,
            defaultMetric(kDefaultSuperscriptYOffset) };
        m_strikeoutPosition = defaultMetric(kDefaultStrikeoutPosition);
        m_strikeoutSize = defaultMetric(kDefaultStrikeoutSize);
        // -1 marks a weight that is not known.
        m_weightClass = -1;
    } else {
        readSubscriptMetrics(errorWord, os2, m_subscript);
        readSuperscriptMetrics(errorWord, os2, m_superscript);
        readStrikeoutMetrics(errorWord, os2, m_strikeoutSize, m_strikeoutPosition);
        m_fsType = readFsType(errorWord, os2);
        m_weightClass = readWeightClass(errorWord, os2);
        m_serifStyle = readSerifStyle(errorWord, os2);
        int32_t contrast = readContrast(errorWord, os2);
        // Halves the synthetic emboldening height in syntheticBoldHeight, so thin strokes are
        // thickened less.
        m_highContrast = contrast >= 5 && contrast <= 9;
        m_xHeight = readXHeight(errorWord, os2);
        m_capHeight = readCapHeight(errorWord, os2);
    }
    // Catches both a font without OS/2, where the field is still 0, and a table whose value is
    // zero or negative. The cap height below works the same way.
    if (m_xHeight < 1)
        m_xHeight = defaultMetric(kDefaultXHeight);
    if (m_capHeight < 1)
        m_capHeight = defaultMetric(kDefaultCapHeight);

    if (post) {
        readUnderlineMetrics(errorWord, post, m_underlinePosition, m_underlineThickness);
        m_italicAngle = readItalicAngle(errorWord, post);
        m_fixedPitch = readFixedPitch(errorWord, post);
    } else {
        m_underlinePosition = defaultMetric(kDefaultUnderlinePosition);
        m_underlineThickness = defaultMetric(kDefaultUnderlineThickness);
    }
}

// Only the first pair found is opened. If that fails, later pairs are not tried and the face does
// not open.
void FontFace::chooseCharMaps(int32_t& errorWord)
{
    m_directory = CharMapDirectory::create(m_memory, errorWord, m_tables[kCmap]);
    if (!m_directory)
        return;
    CharMapDirectory::Found chosen;
    for (const auto& pair : kMapPreference) {
        chosen = m_directory->find(errorWord, pair.platform, pair.encoding);
        if (chosen.index >= 0)
            break;
    }
    if (chosen.index >= 0)
        m_charMap = CharMap::open(m_directory, errorWord, static_cast<uint32_t>(chosen.index));
    // CharMap::open can return null without an error for a subtable of length 0, so the error is
    // set here; an earlier code stays in place.
    if (!m_charMap) {
        setFontError(errorWord, 4, kModuleFace, kErrorMalformed);
        return;
    }
    m_mapPlatform = chosen.platform;
    m_mapEncoding = chosen.encoding;
    m_symbolFont = chosen.platform == 3 && chosen.encoding == 0;
    // Platform 0, encoding 5 holds the variation sequences. It is optional: without it
    // variantGlyph answers 0.
    CharMapDirectory::Found variations = m_directory->find(errorWord, 0, 5);
    if (variations.index >= 0)
        m_variationMap = VariationMap::open(m_directory, errorWord, static_cast<uint32_t>(variations.index));
    // Fills the table glyphIndex reads, code 65 going to slot 33. Each lookup has its own error
    // word, so a failing one does not stop the face from opening.
    for (uint32_t code = 32; code < 128; ++code) {
        int32_t lookupError = 0;
        m_asciiGlyphs[code - 32] = static_cast<uint16_t>(m_charMap->glyph(lookupError, code));
    }
}

// Writes six values per axis, the horizontal ones to slots 0 to 5 and the vertical ones to 6 to
// 11. Table coordinates are looked up under the default script and replace the values derived from
// the line metrics.
void FontFace::computeBaselines(int32_t& errorWord, FontTable* base)
{
    constexpr uint32_t kScript = fontTag("DFLT");
    for (int axis = 0; axis < 2; ++axis) {
        bool vertical = axis == 1;
        int32_t* values = m_baselines + 6 * axis;
        int32_t roman = 0;
        if (!base || !lookupBaseCoordinate(errorWord, base, kScript, fontTag("romn"), vertical, roman))
            roman = vertical ? -m_lineMetrics.descender : 0;
        values[kRoman] = roman;
        values[kAscentLine] = roman + m_lineMetrics.ascender;
        values[kDescentLine] = roman + m_lineMetrics.descender;
        values[kIdeographicTop] = values[kAscentLine];
        values[kIdeographicBottom] = values[kDescentLine];
        if (base) {
            int32_t coordinate = 0;
            // Without an explicit top edge, the top lies one em above the ideographic bottom: a
            // bottom of -120 with 1000 units per em gives 880.
            if (lookupBaseCoordinate(errorWord, base, kScript, fontTag("idtp"), vertical, coordinate))
                values[kIdeographicTop] = coordinate;
            else if (lookupBaseCoordinate(errorWord, base, kScript, fontTag("ideo"), vertical, coordinate))
                values[kIdeographicTop] = coordinate + static_cast<int32_t>(m_head.unitsPerEm);
            // Looked up again because the search above is skipped when the top edge is given
            // directly.
            if (lookupBaseCoordinate(errorWord, base, kScript, fontTag("ideo"), vertical, coordinate))
                values[kIdeographicBottom] = coordinate;
        }
        // Comes last so that it uses the final edges: 880 and -120 give 380.
        values[kIdeographicCentre] = (values[kIdeographicTop] + values[kIdeographicBottom]) / 2;
    }
}

// Order matters: the client's data goes first, while the face is still whole, then the maps before
// the directory they point to, and the readers before the tables they were made from. The source
// is left alone.
void FontFace::close(FontFace* face)
{
    if (!face)
        return;
    if (face->m_clientData && face->m_clientRelease)
        face->m_clientRelease(face->m_clientData);
    if (face->m_glyphLocations)
        face->m_glyphLocations->release();
    if (face->m_variationMap)
        face->m_variationMap->release();
    if (face->m_charMap)
        face->m_charMap->release();
    if (face->m_directory)
        face->m_directory->release();
    if (face->m_horizontal)
        face->m_horizontal->release();
    if (face->m_vertical)
        face->m_vertical->release();
    if (face->m_kerning)
        face->m_kerning->release();
    for (FontTable* table : face->m_tables)
        if (table)
            table->release();
    fontDelete(face->m_memory, face);
}

void FontFace::purgeTables()
{
    for (FontTable* table : m_tables)
        if (table)
            table->purge();
    m_source->flush();
}

// The old data is released through its own callback before being replaced. Data set without a
// callback is just forgotten.
void FontFace::setClientData(void* data, ReleaseCallback release)
{
    if (m_clientData && m_clientRelease)
        m_clientRelease(m_clientData);
    m_clientData = data;
    m_clientRelease = release;
}

int32_t FontFace::sourceKind() const { return m_source->kind(); }

// Codes 32 to 127 come from the table filled at opening and never touch the error word; others go
// through the chosen map.
uint32_t FontFace::glyphIndex(int32_t& errorWord, uint32_t code)
{
    if (code >= 32 && code <= 127)
        return m_asciiGlyphs[code - 32];
    return m_charMap ? m_charMap->glyph(errorWord, code) : 0;
}

// Returns a character code, not a glyph. Symbol fonts often keep their glyphs in the private use
// area, so a code up to 255 with no glyph is retried there: 0x41 becomes 0xF041 if that has a
// glyph, then 0xF141 and 0xF241 are tried. If none has one, the code comes back unchanged.
uint32_t FontFace::symbolCharacter(int32_t& errorWord, uint32_t code)
{
    if (!m_charMap || code > 255 || m_charMap->glyph(errorWord, code) != 0)
        return code;
    for (uint32_t high : { 0xF000u, 0xF100u, 0xF200u }) {
        if (m_charMap->glyph(errorWord, code | high) != 0)
            return code | high;
    }
    return code;
}

uint32_t FontFace::variantGlyph(int32_t& errorWord, uint32_t code, uint32_t selector)
{
    return m_variationMap ? m_variationMap->lookup(errorWord, m_charMap, code, selector) : 0;
}

uint32_t FontFace::advanceWidth(int32_t& errorWord, uint32_t glyph)
{
    return m_horizontal ? m_horizontal->advance(errorWord, glyph) : 0;
}

int32_t FontFace::leftSideBearing(int32_t& errorWord, uint32_t glyph)
{
    return m_horizontal ? m_horizontal->sideBearing(errorWord, glyph) : 0;
}

// Without vertical metrics a glyph advances by one em.
uint32_t FontFace::advanceHeight(int32_t& errorWord, uint32_t glyph)
{
    return m_vertical ? m_vertical->advance(errorWord, glyph) : m_head.unitsPerEm;
}

int32_t FontFace::topSideBearing(int32_t& errorWord, uint32_t glyph)
{
    return m_vertical ? m_vertical->sideBearing(errorWord, glyph) : 0;
}

// Tries three sources in turn: the VORG table, then the glyph's top edge plus its top side bearing
// (700 + 100 gives 800), and last the horizontal ideographic top. The second needs TrueType
// outlines, as m_glyphLocations is null for CFF fonts.
int32_t FontFace::verticalOrigin(int32_t& errorWord, uint32_t glyph)
{
    if (m_tables[kVorg])
        return lookupVerticalOrigin(m_tables[kVorg], errorWord, glyph);
    if (m_vertical && m_glyphLocations) {
        int32_t xMin;
        int32_t yMin;
        int32_t xMax;
        int32_t yMax;
        m_glyphLocations->glyphBounds(errorWord, m_head.indexToLocFormat != 0, glyph, xMin, yMin, xMax, yMax);
        return yMax + topSideBearing(errorWord, glyph);
    }
    return m_baselines[kIdeographicTop];
}

int32_t FontFace::pixelAdvance(int32_t& errorWord, uint32_t glyph, uint32_t pixelSize)
{
    // A width of -1 means that hdmx gives none for this glyph and size, and the advance is scaled
    // instead.
    int32_t width = hdmxWidth(m_tables[kHdmx], glyph, pixelSize);
    if (width != -1)
        return width;
    if (!m_horizontal || m_head.unitsPerEm == 0)
        return 0;
    int64_t advance = m_horizontal->advance(errorWord, glyph);
    int64_t upem = m_head.unitsPerEm;
    // Rounds to the nearest pixel, halves up: an advance of 1139 at 12 pixels and 2048 units per
    // em is 29384 / 4096, so 7. The 64-bit operands keep the product from overflowing.
    return static_cast<int32_t>((2 * advance * pixelSize + upem) / (2 * upem));
}

void FontFace::kerning(int32_t& errorWord, uint32_t left, uint32_t right, int32_t& x, int32_t& y)
{
    // Cleared first, so a face without kerning answers 0 for both.
    x = 0;
    y = 0;
    if (m_kerning)
        m_kerning->lookup(errorWord, left, right, x, y);
}

int32_t FontFace::baseline(int32_t& errorWord, uint32_t index, bool vertical)
{
    // The index is unsigned, so a negative argument arrives as a large number and is refused here
    // too.
    if (index > 5) {
        setFontError(errorWord, 5, kModuleFace, kErrorInvalidArgument);
        return 0;
    }
    return m_baselines[(vertical ? 6 : 0) + index];
}

// Vertical-axis baselines are x positions and horizontal ones are y positions, so the result reads
// left, bottom, right, top. With ascender 800, descender -200 and no BASE table it is 0, -200,
// 1000, 800.
void FontFace::ideographicBox(int32_t out[4]) const
{
    out[0] = m_baselines[6 + kIdeographicBottom];
    out[1] = m_baselines[kIdeographicBottom];
    out[2] = m_baselines[6 + kIdeographicTop];
    out[3] = m_baselines[kIdeographicTop];
}

void FontFace::boundingBox(int32_t out[4]) const
{
    out[0] = m_head.xMin;
    out[1] = m_head.yMin;
    out[2] = m_head.xMax;
    out[3] = m_head.yMax;
}

void FontFace::underlineMetrics(int32_t& position, int32_t& thickness) const
{
    position = m_underlinePosition;
    thickness = m_underlineThickness;
}

void FontFace::strikeoutMetrics(int32_t& position, int32_t& size) const
{
    position = m_strikeoutPosition;
    size = m_strikeoutSize;
}

// Three hundredths of the em, rounded down: 61 for 2048 units per em. Multiplying before dividing
// keeps the fraction from being lost early.
int32_t FontFace::syntheticBoldWidth() const
{
    return m_syntheticBold ? static_cast<int32_t>(m_head.unitsPerEm * 3 / 100) : 0;
}

int32_t FontFace::syntheticBoldHeight() const
{
    if (!m_syntheticBold)
        return 0;
    // Two hundredths of the em, or one for a high-contrast font: 40 or 20 for 2048 units per em.
    return static_cast<int32_t>(m_head.unitsPerEm * (m_highContrast ? 1 : 2) / 100);
}

} // namespace tapestry::fonts
