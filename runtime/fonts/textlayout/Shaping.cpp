/*
 * Turns the characters of a glyph string into positioned glyphs and picks substitute fonts where a
 * font lacks them. shapeText walks the records and cuts text into runs of one script and level;
 * each run is prepared as characters, mapped to glyphs cluster by cluster, then shaped, cursively
 * joined and scaled for each stretch of one font. Preparation, mapping and shaping can change the
 * number of records, so these steps hand back a new end or record count that the caller has to
 * carry on with. An error in the string's error word ends the loops of shapeText.
 */
#include "runtime/fonts/textlayout/Shaping.h"

#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"

#include <cmath>

namespace tapestry::fonts {

// One node of a list of font names, in the order they are tried. The pointer is stored as given
// and releaseNames frees only the node, so the string has to outlive the table and remains its
// supplier's to free.
struct FallbackNames {
    const char* name;
    FallbackNames* next;
};

// Names for one locale within a script or block list. Locales are compared by address, and a null
// locale stands for the root, which hasNext recognises by its empty language.
struct FallbackKey {
    const LocaleRecord* locale;
    FallbackNames* names;
    FallbackKey* next;
};

namespace {

constexpr int32_t kModuleClusters = 31;
constexpr int32_t kModuleFallback = 54;

// ---- fallback table ------------------------------------------------------------------------------

bool appendName(FontAllocator& allocator, int32_t& errorWord, FallbackNames*& list, const char* name)
{
    auto* node = fontNew<FallbackNames>(allocator, FallbackNames { name, nullptr });
    if (node == nullptr) {
        setFontError(errorWord, fontErrorCode(2, kModuleFallback, kErrorAllocation));
        return false;
    }
    // Walks to the tail so that names are tried in the order they were added; the list is only
    // touched once the node exists.
    FallbackNames** at = &list;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = node;
    return true;
}

bool addKeyed(
    FontAllocator& allocator, int32_t& errorWord, FallbackKey*& keys, const LocaleRecord* locale, const char* name)
{
    // Here at points to the link itself, so the same code fills an empty list and extends a longer
    // one. If the name then cannot be allocated, the key stays with an empty list, which hasNext
    // passes over.
    FallbackKey** at = &keys;
    while (*at != nullptr && (*at)->locale != locale)
        at = &(*at)->next;
    if (*at == nullptr) {
        *at = fontNew<FallbackKey>(allocator, FallbackKey { locale, nullptr, nullptr });
        if (*at == nullptr) {
            setFontError(errorWord, fontErrorCode(3, kModuleFallback, kErrorAllocation));
            return false;
        }
    }
    return appendName(allocator, errorWord, (*at)->names, name);
}

void releaseNames(FontAllocator& allocator, FallbackNames* names)
{
    while (names != nullptr) {
        FallbackNames* next = names->next;
        fontDelete(allocator, names);
        names = next;
    }
}

void releaseKeys(FontAllocator& allocator, FallbackKey* keys)
{
    while (keys != nullptr) {
        FallbackKey* next = keys->next;
        releaseNames(allocator, keys->names);
        fontDelete(allocator, keys);
        keys = next;
    }
}

// Block classes: start code point in bits 0-20, class from bit 21.
constexpr uint32_t block(uint32_t start, uint32_t value) { return start | value << 21; }
// Entries ascend by start and each holds up to the start of the next, so a gap between named
// blocks needs its own entry (95) or it would take the class before it. block(0x0370, 1) packs to
// 0x200370. The last entry, one past the end of Unicode, closes the range from 0x20000.
constexpr uint32_t kBlockClasses[] = {
    block(0x0000, 0), // Latin, IPA, spacing modifiers, combining marks
    block(0x0370, 1), // Greek
    block(0x0400, 2), // Cyrillic
    block(0x0530, 3), // Armenian
    block(0x0590, 5), // Hebrew
    block(0x0600, 6), // Arabic
    block(0x0700, 7), // Syriac
    block(0x0750, 6),
    block(0x0780, 8), // Thaana
    block(0x07C0, 9), // NKo
    block(0x0800, 95),
    block(0x0900, 10), // Devanagari
    block(0x0980, 11), // Bengali
    block(0x0A00, 12), // Gurmukhi
    block(0x0A80, 13), // Gujarati
    block(0x0B00, 14), // Oriya
    block(0x0B80, 15), // Tamil
    block(0x0C00, 16), // Telugu
    block(0x0C80, 17), // Kannada
    block(0x0D00, 18), // Malayalam
    block(0x0D80, 19), // Sinhala
    block(0x0E00, 20), // Thai
    block(0x0E80, 21), // Lao
    block(0x0F00, 22), // Tibetan
    block(0x1000, 23), // Myanmar
    block(0x10A0, 25), // Georgian
    block(0x1100, 24), // Hangul Jamo
    block(0x1200, 26), // Ethiopic and its supplement
    block(0x13A0, 27), // Cherokee
    block(0x1400, 28), // Canadian syllabics
    block(0x1680, 31), // Ogham
    block(0x16A0, 32), // Runic
    block(0x1700, 33), // Tagalog, Hanunoo, Buhid, Tagbanwa
    block(0x1780, 29), // Khmer
    block(0x1800, 30), // Mongolian
    block(0x18B0, 95),
    block(0x1900, 34), // Limbu
    block(0x1950, 35), // Tai Le
    block(0x1980, 36), // New Tai Lue
    block(0x19E0, 29), // Khmer symbols
    block(0x1A00, 37), // Buginese
    block(0x1A20, 95),
    block(0x1B00, 38), // Balinese
    block(0x1B80, 39), // Sundanese
    block(0x1BC0, 95),
    block(0x1C00, 40), // Lepcha
    block(0x1C50, 41), // Ol Chiki
    block(0x1C80, 95),
    block(0x1D00, 0), // phonetic extensions, Latin extended additional
    block(0x1F00, 1), // Greek extended
    block(0x2000, 44), // general punctuation
    block(0x2070, 45), // superscripts, currency
    block(0x20D0, 46), // combining marks for symbols
    block(0x2100, 45), // letterlike symbols, number forms
    block(0x2190, 46), // arrows
    block(0x2200, 47), // mathematical operators
    block(0x2300, 46), // technical symbols
    block(0x2440, 48), // optical character recognition
    block(0x2460, 60), // enclosed alphanumerics
    block(0x2500, 46), // box drawing, shapes, dingbats
    block(0x27C0, 47), // mathematical symbols
    block(0x27F0, 46), // arrows
    block(0x2800, 42), // Braille
    block(0x2900, 46), // arrows
    block(0x2980, 47), // mathematical symbols
    block(0x2B00, 46), // arrows and symbols
    block(0x2C00, 43), // Glagolitic
    block(0x2C60, 0), // Latin extended C
    block(0x2C80, 49), // Coptic
    block(0x2D00, 25), // Georgian supplement
    block(0x2D30, 50), // Tifinagh
    block(0x2D80, 26), // Ethiopic extended
    block(0x2DE0, 2), // Cyrillic extended A
    block(0x2E00, 44), // supplemental punctuation
    block(0x2E80, 52), // CJK radicals
    block(0x2F00, 53), // Kangxi radicals
    block(0x2FF0, 95),
    block(0x3000, 55), // CJK symbols and punctuation
    block(0x3040, 56), // kana
    block(0x3100, 57), // Bopomofo
    block(0x3130, 24), // Hangul compatibility jamo
    block(0x3190, 58), // Kanbun
    block(0x31A0, 57), // Bopomofo extended
    block(0x31C0, 52), // CJK strokes
    block(0x31F0, 56), // katakana extensions
    block(0x3200, 24),
    block(0x3220, 60),
    block(0x3260, 24),
    block(0x3280, 60), // enclosed CJK
    block(0x3400, 61), // CJK extension A
    block(0x4DC0, 46), // hexagram symbols
    block(0x4E00, 61), // CJK ideographs
    block(0xA000, 62), // Yi
    block(0xA4D0, 95),
    block(0xA500, 51), // Vai
    block(0xA640, 2), // Cyrillic extended B
    block(0xA6A0, 95),
    block(0xA700, 57), // modifier tone letters
    block(0xA720, 0), // Latin extended D
    block(0xA800, 54), // Syloti Nagri
    block(0xA830, 95),
    block(0xA840, 59), // Phags-pa
    block(0xA880, 63), // Saurashtra
    block(0xA8E0, 95),
    block(0xA900, 64), // Kayah Li
    block(0xA930, 65), // Rejang
    block(0xA960, 95),
    block(0xAA00, 66), // Cham
    block(0xAA60, 95),
    block(0xAC00, 24), // Hangul syllables
    block(0xD7B0, 95),
    block(0xE000, 94), // private use
    block(0xF900, 61), // CJK compatibility ideographs
    block(0xFB00, 0), // Latin ligatures
    block(0xFB10, 95),
    block(0xFB13, 3), // Armenian ligatures
    block(0xFB18, 95),
    block(0xFB1D, 5), // Hebrew presentation forms
    block(0xFB50, 6), // Arabic presentation forms A
    block(0xFE10, 55), // vertical forms
    block(0xFE20, 0), // combining half marks
    block(0xFE30, 55), // CJK compatibility forms, small forms
    block(0xFE70, 6), // Arabic presentation forms B
    block(0xFF00, 55), // full-width forms
    block(0xFFA0, 24), // half-width Hangul
    block(0xFFE0, 55),
    block(0xFFF0, 95), // specials
    block(0x10000, 67), // Linear B
    block(0x10100, 67), // Aegean numbers
    block(0x10140, 1), // ancient Greek numbers
    block(0x10190, 45), // ancient symbols
    block(0x101D0, 68), // Phaistos disc
    block(0x10200, 95),
    block(0x10280, 69), // Lycian
    block(0x102A0, 70), // Carian
    block(0x102E0, 95),
    block(0x10300, 71), // Old Italic
    block(0x10330, 72), // Gothic
    block(0x10350, 95),
    block(0x10380, 73), // Ugaritic
    block(0x103A0, 74), // Old Persian
    block(0x103E0, 95),
    block(0x10400, 75), // Deseret
    block(0x10450, 76), // Shavian
    block(0x10480, 77), // Osmanya
    block(0x104B0, 95),
    block(0x10800, 78), // Cypriot
    block(0x10840, 95),
    block(0x10900, 79), // Phoenician
    block(0x10920, 80), // Lydian
    block(0x10940, 95),
    block(0x10A00, 81), // Kharoshthi
    block(0x10A60, 95),
    block(0x12000, 82), // cuneiform
    block(0x12480, 95),
    block(0x1D000, 83), // musical symbols
    block(0x1D250, 95),
    block(0x1D300, 84), // Tai Xuan Jing symbols
    block(0x1D360, 45), // counting rod numerals
    block(0x1D380, 95),
    block(0x1D400, 47), // mathematical alphanumerics
    block(0x1D800, 95),
    block(0x1F000, 85), // mahjong and domino tiles
    block(0x1F0A0, 95),
    block(0x20000, 96), // supplementary ideographs
    block(0x110000, 0),
};

// ---- space table ---------------------------------------------------------------------------------

struct SpaceEntry {
    uint32_t character;
    // Character whose own advance sets the width, 0 for none; when the font lacks that one too,
    // divisor decides.
    uint32_t substitute;
    // The width is the font size times 2048 over this number: 2048 is a full em, 4096 half of it,
    // 16384 an eighth.
    int32_t divisor; // 0: width 0
};

constexpr SpaceEntry kSpaces[] = {
    { 0x00A0, 0x20, 2048 },
    { 0x2000, 0, 4096 },
    { 0x2001, 0, 2048 },
    { 0x2002, 0, 4096 },
    { 0x2003, 0, 2048 },
    { 0x2004, 0, 6144 },
    { 0x2005, 0, 8192 },
    { 0x2006, 0, 12288 },
    { 0x2007, 0x30, 2048 },
    { 0x2008, 0x2E, 2048 },
    { 0x2009, 0, 16384 },
    { 0x200A, 0, 49152 },
    { 0x200B, 0, 0 },
    { 0x202F, 0, 16384 },
    { 0x205F, 0, 10240 },
    { 0x3000, 0, 2048 },
};

const SpaceEntry* spaceEntryOf(uint32_t c)
{
    for (const SpaceEntry& e : kSpaces) {
        if (e.character == c)
            return &e;
    }
    return nullptr;
}

// Multiplies by the size over the units per em, rounding halves away from zero and clamping to the
// int32_t range: 500 units of 1000 at size 24576 give 12288. With no units per em the value comes
// back unscaled.
int32_t scaleToPixels(int32_t value, int32_t fontSize, uint32_t unitsPerEm)
{
    if (value == 0 || unitsPerEm == 0)
        return value;
    int64_t product = static_cast<int64_t>(value) * 2048 * fontSize;
    int64_t divisor = static_cast<int64_t>(unitsPerEm) * 2048;
    int64_t q = (product + (product >= 0 ? divisor / 2 : -divisor / 2)) / divisor;
    if (q > INT32_MAX)
        return INT32_MAX;
    if (q < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(q);
}

void setKindRange(GlyphString& s, int32_t first, int32_t end, uint32_t kind)
{
    for (int32_t i = first; i < end; ++i)
        s.setKind(i, kind);
}

// Turns the vertical advances of cursively joined glyphs into vertical placements measured from a
// root, which itself goes to 0. A set flag on boundary k joins glyph k to glyph k - 1. The
// vertical advances of the chain end as 0, their share having gone into the placements.
void resolveCursiveChains(GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t root = first; root < end; ++root) {
        // A glyph already shifted by an earlier root has lost this flag and is not taken as a root
        // again.
        if ((s.glyphs[root].properties & glyphprops::kCursivePending) == 0)
            continue;
        bool attachedLeft = root > first && (s.boundaries[root].flags & boundary::kCursiveAttached) != 0;
        bool attachedRight = root + 1 < end && (s.boundaries[root + 1].flags & boundary::kCursiveAttached) != 0;
        if (!attachedLeft && !attachedRight)
            continue;
        // A copy, because setPlacement overwrites the values that start is still computed from.
        const GlyphExtra rootExtra = s.extra(root);
        bool odd = (s.resolvedLevel(root) & 1) != 0;
        s.setPlacement(root, rootExtra.xPlacement, 0, 0, s.glyphs[root].advance);
        int32_t start = rootExtra.yAdvance - rootExtra.yPlacement;
        int32_t offset = odd ? start : 0;
        for (int32_t k = root; k > first && (s.boundaries[k].flags & boundary::kCursiveAttached) != 0; --k) {
            int32_t g = k - 1;
            const GlyphExtra e = s.extra(g);
            int32_t added = odd ? offset : offset + e.yAdvance;
            offset += e.yAdvance;
            s.setPlacement(g, e.xPlacement, e.yPlacement + added, 0, s.glyphs[g].advance);
            if (added != 0)
                s.glyphs[g].properties &= ~glyphprops::kCursivePending;
        }
        // At an even level the root's start goes to the right-hand side, at an odd level to the
        // left. With a root advance of 100 and advances of 50 and 0 after it, the even case shifts
        // those two by 100 and 150, the odd case by 50 and 50.
        offset = odd ? 0 : start;
        for (int32_t g = root + 1; g < end && (s.boundaries[g].flags & boundary::kCursiveAttached) != 0; ++g) {
            const GlyphExtra e = s.extra(g);
            int32_t added = odd ? offset + e.yAdvance : offset;
            offset += e.yAdvance;
            s.setPlacement(g, e.xPlacement, e.yPlacement + added, 0, s.glyphs[g].advance);
            if (added != 0)
                s.glyphs[g].properties &= ~glyphprops::kCursivePending;
        }
    }
}

void scaleRun(GlyphString& s, int32_t first, int32_t end, FontFace* font)
{
    if (font == nullptr)
        return;
    uint32_t upem = font->unitsPerEm();
    if (upem == 0) {
        s.setError(40, kErrorMalformed);
        return;
    }
    for (int32_t i = first; i < end; ++i) {
        // mapCluster has already given a fixed space its final width, so scaling it here would
        // count the size twice.
        if (s.kind(i) == kGlyphFixedSpace)
            continue;
        int32_t size = s.glyphs[i].fontSize;
        const GlyphExtra e = s.extra(i);
        s.glyphs[i].advance = scaleToPixels(s.glyphs[i].advance, size, upem);
        s.glyphs[i].trailingExtent = scaleToPixels(s.glyphs[i].trailingExtent, size, upem);
        int32_t xp = scaleToPixels(e.xPlacement, size, upem);
        int32_t yp = scaleToPixels(e.yPlacement, size, upem);
        int32_t ya = scaleToPixels(e.yAdvance, size, upem);
        int32_t lead = scaleToPixels(e.leadingExtent, size, upem);
        // Asks for a private extra only when scaling changes a value; a record whose extras are
        // all zero keeps what it has.
        if (xp != e.xPlacement || yp != e.yPlacement || ya != e.yAdvance || lead != e.leadingExtent) {
            if (GlyphExtra* p = s.makeExtraPrivate(i)) {
                p->xPlacement = xp;
                p->yPlacement = yp;
                p->yAdvance = ya;
                p->leadingExtent = lead;
            }
        }
    }
}

bool sameFontRun(const GlyphString& s, int32_t a, int32_t b)
{
    const GlyphRecord& x = s.glyphs[a];
    const GlyphRecord& y = s.glyphs[b];
    const GlyphExtra& ex = s.extra(a);
    const GlyphExtra& ey = s.extra(b);
    return x.fontSize == y.fontSize && x.font == y.font && x.locale == y.locale && s.rotation(a) == s.rotation(b)
        && ex.baselineShift == ey.baselineShift && ex.alignmentBaseline == ey.alignmentBaseline
        && ex.dominantBaseline == ey.dominantBaseline;
}

// prepare works on characters before mapping and may see several fonts in its range; shape works
// on the glyphs of one font run. Both return the new end of their range.
struct ScriptShaper {
    int32_t (*prepare)(GlyphString& string, int32_t first, int32_t end);
    int32_t (*shape)(GlyphString& string, int32_t first, int32_t end, int32_t resolution);
};

// The numbers have to agree with those scriptTagFor knows: shapeArabic and shapeTibetan pass it
// the same 1 and 61. A script not listed gets the default pair.
ScriptShaper shaperFor(int32_t script)
{
    switch (script) {
    case 1:
        return { prepareArabic, shapeArabic };
    case 34:
    case 60:
        return { prepareThai, shapeThai };
    case 61:
        return { prepareTibetan, shapeTibetan };
    case 4:
    case 14:
    case 21:
    case 22:
    case 33:
    case 38:
    case 43:
    case 49:
    case 55:
    case 56:
        return { prepareIndic, shapeIndic };
    case 32:
        return { prepareKhmer, shapeIndic };
    default:
        return { prepareDefault, shapeDefault };
    }
}

} // namespace

// Tab, line feed and carriage return fall under the first test as well, so prepareSimpleRun asks
// isLineEndCharacter first; otherwise such a record would lose its width.
bool hasHiddenFlag(uint32_t code) { return code < 0x20 || isDefaultIgnorable(static_cast<int32_t>(code)) != 0; }

bool isLineEndCharacter(uint32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Sets the ligature bits within 0xF on the boundary behind a zero width joiner and clears them
// behind a zero width non-joiner.
int32_t prepareDefault(GlyphString& s, int32_t first, int32_t end) { return prepareSimpleRun(s, first, end, 0xF, 0); }

int32_t shapeDefault(GlyphString& s, int32_t first, int32_t end, int32_t resolution)
{
    markNonSpacingMarks(s, first, end);
    int32_t script = s.script(first);
    return applyScriptFeatures(s, first, end, resolution, scriptTagFor(script));
}

// ---- fallback table and iterator -----------------------------------------------------------------

FontFallbackTable* FontFallbackTable::create(FontAllocator& allocator, int32_t& errorWord, FontFallbackOwner* owner)
{
    auto* table = fontNew<FontFallbackTable>(allocator);
    if (table == nullptr) {
        setFontError(errorWord, fontErrorCode(1, kModuleFallback, kErrorAllocation));
        return nullptr;
    }
    // Kept so that destroy can free everything through the allocator that made it. The owner is
    // only referred to; destroy leaves it alone.
    table->allocator = &allocator;
    table->owner = owner;
    return table;
}

void FontFallbackTable::destroy(FontFallbackTable* table)
{
    if (table == nullptr)
        return;
    FontAllocator& allocator = *table->allocator;
    releaseNames(allocator, table->general);
    for (FallbackKey* keys : table->scripts)
        releaseKeys(allocator, keys);
    for (FallbackKey* keys : table->blocks)
        releaseKeys(allocator, keys);
    fontDelete(allocator, table);
}

// The iterator hands out these names before those of a script or block.
bool FontFallbackTable::addGeneral(int32_t& errorWord, const char* name)
{
    return appendName(*allocator, errorWord, general, name);
}

bool FontFallbackTable::addForScript(int32_t& errorWord, int32_t script, const LocaleRecord* locale, const char* name)
{
    // A script out of range is dropped and still reported as success; false is kept for a failed
    // allocation.
    if (script < 0 || script >= kFallbackScripts)
        return true;
    return addKeyed(*allocator, errorWord, scripts[script], locale, name);
}

bool FontFallbackTable::addForBlock(
    int32_t& errorWord, int32_t blockClass, const LocaleRecord* locale, const char* name)
{
    if (blockClass < 0 || blockClass >= kFallbackBlocks)
        return true;
    return addKeyed(*allocator, errorWord, blocks[blockClass], locale, name);
}

// The packed entry found holds its class from bit 21 up, so the shift alone yields it: 0x0915
// falls in the entry from 0x0900 and gives 10.
int32_t fallbackBlockClass(int32_t codePoint)
{
    constexpr uint32_t count = sizeof(kBlockClasses) / sizeof(kBlockClasses[0]);
    uint32_t split1 = 1;
    uint32_t split2 = 1;
    return static_cast<int32_t>(findPackedRange(kBlockClasses, split1, split2, count, codePoint) >> 21);
}

// Begins with the general names at stage 0. A script out of range is stored as kFallbackScripts,
// which hasNext takes as having no list instead of indexing with it.
FallbackIterator::FallbackIterator(const FontFallbackTable& fallbackTable, int32_t scriptCode, int32_t codePoint,
    const LocaleRecord* startAt, const void* formatRecord, int32_t& error)
    : table(&fallbackTable)
    , allocator(fallbackTable.allocator)
    , errorWord(&error)
    , script(scriptCode >= 0 && scriptCode < kFallbackScripts ? scriptCode : kFallbackScripts)
    , block(fallbackBlockClass(codePoint))
    , startLocale(startAt)
    , locale(nullptr)
    , localeStarted(false)
    , names(fallbackTable.general)
    , key(nullptr)
    , stage(0)
    , format(formatRecord)
{
}

// Refills names when it runs dry. Stage 1 goes through the script's lists and stage 2 through the
// block's, each from the start locale along fallbackLocale until that gives null; stage 3 is the
// end. Once a name is ready, calling this again changes nothing until nextName takes it.
bool FallbackIterator::hasNext()
{
    while (names == nullptr && stage < 3) {
        if (stage == 0 || (!localeStarted && stage < 3)) {
            if (stage == 0)
                stage = 1;
            localeStarted = true;
            locale = startLocale != nullptr ? startLocale : lookupLocale("", 0, nullptr, 0);
        } else {
            locale = fallbackLocale(locale);
        }
        if (locale == nullptr) {
            ++stage;
            localeStarted = false;
            continue;
        }
        const FallbackKey* keys = nullptr;
        if (stage == 1)
            keys = script < kFallbackScripts ? table->scripts[script] : nullptr;
        else if (block >= 0 && block < kFallbackBlocks)
            keys = table->blocks[block];
        for (; keys != nullptr; keys = keys->next) {
            if (keys->locale == locale || (keys->locale == nullptr && locale->language[0] == '\0')) {
                names = keys->names;
                break;
            }
        }
    }
    return names != nullptr;
}

const char* FallbackIterator::nextName()
{
    if (!hasNext())
        return nullptr;
    const char* name = names->name;
    names = names->next;
    return name;
}

// Skips names the owner cannot resolve. The error of such a try goes into a local word and is
// dropped, so one unusable font does not end the search.
FontFace* FallbackIterator::next()
{
    while (const char* name = nextName()) {
        if (table->owner == nullptr)
            return nullptr;
        int32_t local = 0;
        FontFace* face = table->owner->resolve(table->owner, *allocator, local, name, format);
        if (face != nullptr)
            return face;
    }
    return nullptr;
}

// ---- cluster mapping -----------------------------------------------------------------------------

int32_t mapCluster(GlyphString& s, int32_t first, int32_t end, FontFace* font)
{
    // Returns how many records the cluster has afterwards, or 0 if the font cannot show it. When
    // glyphs are lacking, nothing in the string has been changed, which is what lets the caller
    // try the next font on the same characters.
    if (font == nullptr || first >= end)
        return 0;
    int32_t error = 0;
    if (end - first == 1) {
        uint32_t code = s.glyphs[first].code;
        uint32_t glyph = font->glyphIndex(error, code);
        if (glyph != 0) {
            s.glyphs[first].code = glyph;
            s.setKind(first, kGlyphGlyph);
            return 1;
        }
        // A space the font lacks can be imitated with its ordinary space glyph and a computed
        // width, so long as that glyph exists.
        const SpaceEntry* space = spaceEntryOf(code);
        uint32_t spaceGlyph = space != nullptr ? font->glyphIndex(error, 0x20) : 0;
        if (space == nullptr || spaceGlyph == 0)
            return 0;
        int32_t size = s.glyphs[first].fontSize;
        int32_t width = 0;
        uint32_t substitute = space->substitute != 0 ? font->glyphIndex(error, space->substitute) : 0;
        if (substitute != 0) {
            width
                = scaleToPixels(static_cast<int32_t>(font->advanceWidth(error, substitute)), size, font->unitsPerEm());
        } else if (space->divisor != 0) {
            // Rounded to nearest: 0x2002 with divisor 4096 is 12288 wide at size 24576.
            width = static_cast<int32_t>((static_cast<int64_t>(size) * 2048 + space->divisor / 2) / space->divisor);
        }
        s.glyphs[first].code = spaceGlyph;
        s.setKind(first, kGlyphFixedSpace);
        s.setPlacement(first, 0, 0, 0, width);
        s.glyphs[first].trailingExtent = width;
        if (GlyphExtra* e = s.hasPrivateExtra(first) ? s.makeExtraPrivate(first) : nullptr)
            e->leadingExtent = 0;
        return 1;
    }

    int32_t n = end - first;
    // Both buffers are freed at the very end, so a return put in between would have to free them
    // as well.
    auto* codes = static_cast<int32_t*>(s.client->allocate(sizeof(int32_t) * static_cast<size_t>(n)));
    auto* glyphs = static_cast<uint32_t*>(s.client->allocate(sizeof(uint32_t) * static_cast<size_t>(n)));
    if (codes == nullptr || glyphs == nullptr) {
        s.client->release(codes);
        s.client->release(glyphs);
        setFontError(s.error, fontErrorCode(41, kModuleClusters, kErrorAllocation));
        return 0;
    }
    for (int32_t k = 0; k < n; ++k)
        codes[k] = static_cast<int32_t>(s.glyphs[first + k].code);
    bool selector = isVariationSelector(codes[1]) != 0;
    bool missing = false;
    for (int32_t k = 0; k < n; ++k) {
        // The selector has no glyph of its own and must not count as missing.
        if (k == 1 && selector) {
            glyphs[k] = 0;
            continue;
        }
        uint32_t glyph = 0;
        if (k == 0 && selector) {
            glyph = font->variantGlyph(error, static_cast<uint32_t>(codes[0]), static_cast<uint32_t>(codes[1]));
            if (glyph == 0)
                glyph = font->glyphIndex(error, static_cast<uint32_t>(codes[0]));
        } else {
            glyph = font->glyphIndex(error, static_cast<uint32_t>(codes[k]));
        }
        glyphs[k] = glyph;
        missing = missing || glyph == 0;
    }
    int32_t result = 0;
    if (missing) {
        // With a glyph missing, the last chance is a single composed character for the whole
        // sequence. The cluster is never mapped in part, so one font either covers it or leaves it
        // to another.
        int32_t composed = composeSequence(codes, n);
        uint32_t glyph = composed > 0 ? font->glyphIndex(error, static_cast<uint32_t>(composed)) : 0;
        if (glyph != 0) {
            s.ligate(first, end, glyph);
            s.setKind(first, kGlyphGlyph);
            result = s.error == 0 ? 1 : 0;
        }
    } else {
        int32_t at = first;
        int32_t k = 0;
        if (selector) {
            // Base and selector merge into one record, so the write position falls one behind the
            // read position: three codes leave two records.
            s.ligate(first, first + 2, glyphs[0]);
            s.setKind(first, kGlyphGlyph);
            at = first + 1;
            k = 2;
        }
        for (; k < n; ++k, ++at) {
            s.glyphs[at].code = glyphs[k];
            s.setKind(at, kGlyphGlyph);
        }
        result = at - first;
    }
    s.client->release(codes);
    s.client->release(glyphs);
    return result;
}

int32_t mapClusterWithFallback(GlyphString& s, int32_t first, int32_t end, const FontFallbackTable& table)
{
    int32_t error = 0;
    // The search is keyed to the cluster's first record. Storing the new font in the records also
    // makes shapeText split the run there, since sameFontRun compares fonts.
    FallbackIterator fonts(table, s.script(first), static_cast<int32_t>(s.glyphs[first].code), s.glyphs[first].locale,
        s.glyphs[first].format, error);
    while (FontFace* font = fonts.next()) {
        int32_t mapped = mapCluster(s, first, end, font);
        if (mapped > 0) {
            for (int32_t i = first; i < first + mapped; ++i) {
                s.glyphs[i].flags |= glyphflags::kFallback;
                s.glyphs[i].font = font;
            }
            return mapped;
        }
    }
    return 0;
}

// ---- design metrics ------------------------------------------------------------------------------

void setDesignMetrics(GlyphString& s, int32_t first, int32_t end, FontFace* font, int32_t resolution)
{
    // Starting state for resolveCursiveChains: each glyph can be a root and none is attached yet.
    for (int32_t i = first; i < end; ++i) {
        s.glyphs[i].properties |= glyphprops::kCursivePending;
        s.boundaries[i].flags &= ~boundary::kCursiveAttached;
        if (s.kind(i) == kGlyphFixedSpace || font == nullptr)
            continue;
        int32_t error = 0;
        uint32_t glyph = s.glyphs[i].code;
        int32_t rotation = s.rotation(i);
        int32_t upem = static_cast<int32_t>(font->unitsPerEm());
        int32_t advance = 0;
        int32_t xPlacement = 0;
        int32_t trailing = 0;
        // Odd rotations use the vertical metrics. An origin of 880 in an advance of 1000 splits
        // into placement 880 and trailing extent 120 for rotation 1, and into 120 and 880 for
        // rotation 3.
        if ((rotation & 1) != 0) {
            int32_t origin = font->verticalOrigin(error, glyph);
            advance = s.zeroAdvance(i) ? 0 : static_cast<int32_t>(font->advanceHeight(error, glyph));
            xPlacement = rotation == 1 ? origin : advance - origin;
            trailing = rotation == 1 ? advance - origin : origin;
        } else {
            advance = static_cast<int32_t>(font->advanceWidth(error, glyph));
            if (resolution != 0 && font->sourceKind() == 1) {
                // The font size counts 2048 to the point, so 24576 at resolution 96 is 16 pixels.
                // A pixel advance of 9 then becomes 1152 units in an em of 2048, so that it can go
                // through the same scaling as a design advance.
                int64_t pixels = (static_cast<int64_t>(s.glyphs[i].fontSize) * resolution / 72 + 1024) / 2048;
                if (pixels > 0) {
                    int32_t pixelAdvance = font->pixelAdvance(error, glyph, static_cast<uint32_t>(pixels));
                    if (pixelAdvance != -1)
                        advance
                            = static_cast<int32_t>((static_cast<int64_t>(pixelAdvance) * upem + pixels / 2) / pixels);
                }
            }
            if (s.zeroAdvance(i))
                advance = 0;
            xPlacement = rotation == 0 ? 0 : advance;
            trailing = rotation == 0 ? advance : 0;
        }
        // Full-width punctuation is cut to half an em: class 0 loses its leading half, class 1 a
        // quarter on each side and class 2 its trailing half. For rotation 0 and an em of 1000,
        // placement and trailing extent become -500 and 1000, -250 and 750, or 0 and 500; each
        // pair adds up to the advance of 500.
        if (advance == upem && upem != 0) {
            int32_t half = advance / 2;
            switch (s.punctuationClass(i)) {
            case 0:
                xPlacement -= half;
                advance = half;
                break;
            case 1:
                xPlacement -= half / 2;
                trailing -= half / 2;
                advance = half;
                break;
            case 2:
                trailing -= half;
                advance = half;
                break;
            default:
                break;
            }
        }
        s.setPlacement(i, xPlacement, 0, 0, advance);
        s.glyphs[i].trailingExtent = trailing;
        if (s.extra(i).leadingExtent != xPlacement) {
            if (GlyphExtra* e = s.makeExtraPrivate(i))
                e->leadingExtent = xPlacement;
        }
    }
}

// ---- preparation ---------------------------------------------------------------------------------

int32_t hideControl(GlyphString& s, int32_t index)
{
    // Returns -1 when the record was merged into the one before it, which makes the string one
    // shorter, and 0 when it stays as a space without width.
    s.setControl(index, true);
    s.setZeroAdvance(index, true);
    // Merging needs a text neighbour at the same level and no break at this index, so neither a
    // change of level nor a break position disappears with the record.
    if (index > 0 && s.isText(index - 1) && s.resolvedLevel(index - 1) == s.resolvedLevel(index)
        && s.breakClass(index) == kBreakNone) {
        uint32_t previous = s.glyphs[index - 1].code;
        // Read first and put back after the merge, so that the previous character keeps its own
        // advance and does not depend on how ligate treats the control's zero advance.
        bool zero = s.zeroAdvance(index - 1);
        s.ligate(index - 1, index + 1, previous);
        s.setZeroAdvance(index - 1, zero);
        return -1;
    }
    s.glyphs[index].code = 0x20;
    return 0;
}

int32_t prepareSimpleRun(GlyphString& s, int32_t first, int32_t end, uint16_t maskAfterZwj, uint16_t maskAfterZwnj)
{
    for (int32_t c = first; c < end && s.error == 0;) {
        int32_t next = s.nextCluster(c, end);
        if (isLineEndCharacter(s.glyphs[c].code)) {
            for (int32_t r = c; r < next; ++r) {
                s.glyphs[r].code = 0x20;
                // Only the first space of the cluster keeps a width, so a line end of two
                // characters is not twice as wide.
                if (r > c)
                    s.setZeroAdvance(r, true);
            }
            c = next;
            continue;
        }
        for (int32_t r = c; r < next && r < end;) {
            uint32_t code = s.glyphs[r].code;
            if (hasHiddenFlag(code)) {
                if (code == 0x200D || code == 0x200C) {
                    uint16_t mask = code == 0x200D ? maskAfterZwj : maskAfterZwnj;
                    // The joiner acts on the boundary behind it, and this has to be written before
                    // hideControl can merge the record away.
                    uint16_t& flags = s.boundaries[r + 1].flags;
                    flags
                        = static_cast<uint16_t>((flags & ~boundary::kLigatureMask) | (mask & boundary::kLigatureMask));
                }
                if (hideControl(s, r) < 0) {
                    // The following record has slid into place r, so r stays and both ends shrink.
                    --next;
                    --end;
                    continue;
                }
            } else if ((s.resolvedLevel(r) & 1) != 0) {
                // Mirrored while still a character, before mapping; at an odd level an opening
                // parenthesis turns into a closing one.
                s.glyphs[r].code = static_cast<uint32_t>(bidiMirror(static_cast<int32_t>(code)));
            }
            ++r;
        }
        c = next;
    }
    return end;
}

// Writes the flag for every record still holding a character, clearing it for those that are not
// marks. Glyph records are passed over, since the test needs a code point.
void markNonSpacingMarks(GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        if (s.kind(i) == kGlyphCharacter)
            s.setZeroAdvance(i, isNonspacingMark(static_cast<int32_t>(s.glyphs[i].code)));
    }
}

int32_t groupExtent(const GlyphString& s, int32_t first, int32_t end)
{
    int32_t sum = 0;
    for (int32_t i = first; i < end; ++i) {
        if (s.justificationClass(i) != 2)
            sum += s.extra(i).spaceBefore + s.glyphs[i].advance + s.glyphs[i].spaceAfter;
    }
    return sum;
}

void rotateBox(int32_t turns, int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1)
{
    // Copied first, as each result comes from another edge. x0 <= x1 and y0 >= y1 stay true
    // through each turn: x from 0 to 10 with y 8 and -2 becomes x from -8 to 2 with y 10 and 0
    // after one turn.
    int32_t a = x0, b = x1, c = y0, d = y1;
    switch (turns) {
    case 1:
        x0 = -c, x1 = -d, y0 = b, y1 = a;
        break;
    case 2:
        x0 = -b, x1 = -a, y0 = -d, y1 = -c;
        break;
    case 3:
        x0 = d, x1 = c, y0 = -a, y1 = -b;
        break;
    default:
        break;
    }
}

// ---- the pipeline --------------------------------------------------------------------------------

int32_t shapeText(GlyphString& s, int32_t first, int32_t end, const FontFallbackTable* fallback, int32_t resolution)
{
    // The value returned is the new end, which differs from the old one when records were split or
    // merged; an index past the range that was noted before the call is then out of date.
    int32_t i = first;
    while (i < end && s.error == 0) {
        uint32_t k = s.kind(i);
        if (k == kGlyphGroup) {
            if (GlyphString* nested = s.glyphs[i].nested) {
                shapeText(*nested, 0, nested->count, fallback, resolution);
                int32_t rotation = s.rotation(i);
                int32_t xp = 0, advance = 0, lead = 0, trailing = 0;
                if (rotation == 0 || rotation == 2) {
                    int32_t m = groupExtent(*nested, 0, nested->count);
                    xp = rotation == 0 ? 0 : m;
                    advance = m;
                    lead = xp;
                    trailing = rotation == 0 ? m : 0;
                } else {
                    // Both quarter turns give the difference of the two entries as the advance:
                    // 200 and -800 make 1000, with placement 200 at rotation 1 and 800 at rotation
                    // 3.
                    int32_t below = s.glyphs[i].groupRecord != nullptr ? s.glyphs[i].groupRecord[6] : 0;
                    int32_t above = s.glyphs[i].groupRecord != nullptr ? s.glyphs[i].groupRecord[7] : 0;
                    xp = rotation == 1 ? below : -above;
                    trailing = rotation == 1 ? -above : below;
                    advance = xp + trailing;
                    lead = xp;
                }
                s.setPlacement(i, xp, 0, 0, advance);
                s.glyphs[i].trailingExtent = trailing;
                if (s.extra(i).leadingExtent != lead) {
                    if (GlyphExtra* e = s.makeExtraPrivate(i))
                        e->leadingExtent = lead;
                }
            }
            ++i;
            continue;
        }
        if (k == kGlyphEmbeddingStart || k == kGlyphEmbeddingEnd) {
            ++i;
            continue;
        }
        if (k == kGlyphGraphic) {
            int32_t box[4] = {};
            if (s.glyphs[i].graphicMetrics != nullptr)
                for (int32_t b = 0; b < 4; ++b)
                    box[b] = s.glyphs[i].graphicMetrics[b];
            rotateBox(s.rotation(i), box[0], box[1], box[2], box[3]);
            // The box is used as it is, without scaling by a font size: edges at -20 and 100 give
            // placement 20, advance 120 and trailing extent 100. Without metrics all three are 0.
            s.setPlacement(i, -box[0], 0, 0, box[1] - box[0]);
            s.glyphs[i].trailingExtent = box[1];
            if (GlyphExtra* e = s.makeExtraPrivate(i))
                e->leadingExtent = -box[0];
            ++i;
            continue;
        }
        // A run of text records of one script and one bidi level.
        int32_t runEnd = i + 1;
        while (runEnd < end && s.isText(runEnd) && s.script(runEnd) == s.script(i)
            && s.resolvedLevel(runEnd) == s.resolvedLevel(i))
            ++runEnd;
        ScriptShaper shaper = shaperFor(s.script(i));
        // prepare reports only the end of the run; the shift of the outer end has to be read from
        // the change in record count.
        int32_t before = s.count;
        runEnd = shaper.prepare(s, i, runEnd);
        end += s.count - before;
        for (int32_t c = i; c < runEnd && s.error == 0;) {
            int32_t next = s.nextCluster(c, runEnd);
            if (s.kind(c) != kGlyphCharacter) {
                c = next;
                continue;
            }
            int32_t records = next - c;
            // The record's own font goes first, then its own fallback list, then the caller's
            // table.
            int32_t mapped = mapCluster(s, c, next, s.glyphs[c].font);
            if (mapped == 0 && s.glyphs[c].fallbackList != nullptr)
                mapped = mapClusterWithFallback(
                    s, c, next, *static_cast<const FontFallbackTable*>(s.glyphs[c].fallbackList));
            if (mapped == 0 && fallback != nullptr)
                mapped = mapClusterWithFallback(s, c, next, *fallback);
            // No font has the whole cluster, so its records keep their font and take whatever it
            // gives for each character, or 0 when there is no font.
            if (mapped == 0) {
                FontFace* font = s.glyphs[c].font;
                for (int32_t r = c; r < next; ++r) {
                    int32_t error = 0;
                    s.glyphs[r].code = font != nullptr ? font->glyphIndex(error, s.glyphs[r].code) : 0;
                }
                setKindRange(s, c, next, kGlyphGlyph);
                mapped = records;
            }
            // Negative when records merged: three records mapped to one give -2, and the next
            // cluster begins at next - 2.
            int32_t change = mapped - records;
            runEnd += change;
            end += change;
            c = next + change;
        }
        for (int32_t f = i; f < runEnd && s.error == 0;) {
            // Fallback may have mixed fonts into the run, so features, which belong to one font,
            // are applied to each stretch separately.
            int32_t fontEnd = f + 1;
            while (fontEnd < runEnd && sameFontRun(s, f, fontEnd))
                ++fontEnd;
            int32_t count = s.count;
            int32_t newEnd = shaper.shape(s, f, fontEnd, resolution);
            // Offsets are added up in design units before scaling, so a placement is rounded once
            // and not at each link of the chain.
            resolveCursiveChains(s, f, newEnd);
            scaleRun(s, f, newEnd, s.glyphs[f].font);
            int32_t change = s.count - count;
            runEnd += change;
            end += change;
            f = newEnd;
        }
        i = runEnd;
    }
    return end;
}

} // namespace tapestry::fonts
