#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/textlayout/UnicodeData.h"

#include <cstdint>

namespace tapestry::fonts {

class FontFace;

// What a glyph record stands for (bits 0-2 of its flag word). Kinds 0 to 3 are text.
enum GlyphKind : uint32_t {
    kGlyphCharacter = 0,
    kGlyphGlyph = 1,
    kGlyphFixedSpace = 3, // a space glyph whose advance comes from the space table
    kGlyphGroup = 4, // a nested glyph string
    kGlyphEmbeddingStart = 5,
    kGlyphEmbeddingEnd = 6,
    kGlyphGraphic = 7,
};

// Flag word of a glyph record.
namespace glyphflags {
constexpr uint32_t kKindMask = 0x7;
constexpr int kParagraphLevelShift = 3;
constexpr int kLevelShift = 9;
constexpr uint32_t kLevelMask = 0x3F;
constexpr uint32_t kTrailing = 1u << 15;
constexpr int kDecimalSideShift = 16;
constexpr int kRotationShift = 18;
constexpr int kJustificationShift = 21;
constexpr uint32_t kZeroAdvance = 1u << 28;
constexpr uint32_t kControl = 1u << 29;
constexpr uint32_t kFallback = 1u << 30;
} // namespace glyphflags

// Property word of a glyph record.
namespace glyphprops {
constexpr uint32_t kPunctuationMask = 0x3;
constexpr int kCaseShift = 2;
constexpr uint32_t kTitle = 1u << 5;
constexpr int kDigitCaseShift = 6;
constexpr int kDigitWidthShift = 8;
constexpr uint32_t kSlashedZero = 1u << 10;
constexpr uint32_t kCursivePending = 1u << 11;
constexpr int kScriptShift = 12;
constexpr int kShapingClassShift = 19;
} // namespace glyphprops

// Boundary words and flags.
namespace boundary {
constexpr uint32_t kTextIndexMask = 0x0FFFFFFF;
constexpr uint32_t kCluster = 1u << 29;
constexpr uint32_t kWord = 1u << 30;
constexpr uint32_t kCaret = 1u << 31;
constexpr uint16_t kLigatureMask = 0xF;
constexpr int kBreakShift = 4;
constexpr uint16_t kLineEnd = 1u << 6;
constexpr int kKerningShift = 7;
constexpr uint16_t kCursiveAttached = 1u << 9;
// Required and standard ligatures, automatic kerning.
constexpr uint16_t kNewEntryFlags = 0x0103;
} // namespace boundary

enum BreakClass : int32_t { kBreakUndecided = 0, kBreakNone = 1, kBreakAllowedHere = 2, kBreakMandatoryHere = 3 };

struct GlyphString;

// Values a glyph rarely has: shared read-only until a setter writes one (copy on write).
struct GlyphExtra {
    int32_t baselineShift = 0;
    uint8_t alignmentBaseline = 3;
    uint8_t dominantBaseline = 3;
    GlyphString* savedRun = nullptr;
    int32_t replacementLength = 0;
    int32_t trackingLeft = 0;
    int32_t trackingRight = 0;
    int32_t baselineOffset = 0;
    // Component map: count n, then n pairs (visible flag, boundary word), then the last visible flag.
    uint32_t* componentMap = nullptr;
    uint16_t ligatureComponent = 0;
    uint16_t componentCount = 1;
    int32_t xPlacement = 0;
    int32_t yPlacement = 0;
    int32_t yAdvance = 0;
    int32_t leadingExtent = 0;
    int32_t spaceBefore = 0;
    uint32_t variantProperties = 0;
};

struct GlyphRecord {
    uint32_t code;
    uint32_t flags;
    const void* format;
    GlyphExtra* extra;
    int32_t advance;
    int32_t trailingExtent;
    int32_t fontSize;
    int32_t spaceAfter;
    // Locale for text kinds, the nested string for groups, graphic metrics {x0, x1, y0, y1} for graphics.
    union {
        const LocaleRecord* locale;
        GlyphString* nested;
        int32_t* graphicMetrics;
    };
    // The face of a text record; the group record (six baselines, descent, ascent) of a group.
    union {
        FontFace* font;
        int32_t* groupRecord;
    };
    const void* fallbackList;
    uint32_t properties;
};

struct BoundaryEntry {
    uint32_t word;
    uint16_t flags;
};

// A decoder of the caller's text: (text, position in and out, end) -> code point, negative on failure.
using TextDecoder = int32_t (*)(const uint16_t* text, int32_t& position, int32_t end);

// The working string of one text block: glyph records with the boundary entries between them.
struct GlyphString {
    int32_t error = 0;
    FontAllocator* client = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    GlyphRecord* glyphs = nullptr;
    BoundaryEntry* boundaries = nullptr; // capacity + 1 entries
    int32_t paragraphLevel = 0;
    bool hasEmbeddings = false;
    int32_t boundaryIndexCount = 0;
    uint32_t* boundaryIndex = nullptr;
    bool hasTracking = false;
    int32_t lastSavedIndex = -1;

    static GlyphString* create(FontAllocator& client, int32_t& errorOut, int32_t paragraphLevel);
    static void destroy(GlyphString* string);
    static const GlyphExtra& defaultExtra();

    bool reserve(int32_t n);
    void appendText(const uint16_t* text, int32_t start, int32_t end, TextDecoder decoder, int32_t textIndex);
    void setError(int32_t site, int32_t errorClass);

    // Flag word fields.
    uint32_t kind(int32_t i) const { return glyphs[i].flags & glyphflags::kKindMask; }
    void setKind(int32_t i, uint32_t k) { glyphs[i].flags = (glyphs[i].flags & ~glyphflags::kKindMask) | k; }
    bool isText(int32_t i) const { return (kind(i) & 4) == 0; }
    int32_t paragraphLevelOf(int32_t i) const { return field(glyphs[i].flags, glyphflags::kParagraphLevelShift, 0x3F); }
    void setParagraphLevelOf(int32_t i, int32_t v)
    {
        setField(glyphs[i].flags, glyphflags::kParagraphLevelShift, 0x3F, v);
    }
    int32_t resolvedLevel(int32_t i) const { return field(glyphs[i].flags, glyphflags::kLevelShift, 0x3F); }
    void setResolvedLevel(int32_t i, int32_t v) { setField(glyphs[i].flags, glyphflags::kLevelShift, 0x3F, v); }
    int32_t effectiveLevel(int32_t i) const
    {
        return (glyphs[i].flags & glyphflags::kTrailing) != 0 ? paragraphLevelOf(i) : resolvedLevel(i);
    }
    void setTrailing(int32_t i, bool on) { setBit(glyphs[i].flags, glyphflags::kTrailing, on); }
    int32_t rotation(int32_t i) const { return field(glyphs[i].flags, glyphflags::kRotationShift, 0x7); }
    void setRotation(int32_t i, int32_t v) { setField(glyphs[i].flags, glyphflags::kRotationShift, 0x7, v); }
    int32_t justificationClass(int32_t i) const
    {
        return field(glyphs[i].flags, glyphflags::kJustificationShift, 0x7F);
    }
    void setJustificationClass(int32_t i, int32_t v)
    {
        setField(glyphs[i].flags, glyphflags::kJustificationShift, 0x7F, v);
    }
    bool zeroAdvance(int32_t i) const { return (glyphs[i].flags & glyphflags::kZeroAdvance) != 0; }
    void setZeroAdvance(int32_t i, bool on) { setBit(glyphs[i].flags, glyphflags::kZeroAdvance, on); }
    bool isControl(int32_t i) const { return (glyphs[i].flags & glyphflags::kControl) != 0; }
    void setControl(int32_t i, bool on) { setBit(glyphs[i].flags, glyphflags::kControl, on); }

    // Property word fields.
    int32_t script(int32_t i) const { return field(glyphs[i].properties, glyphprops::kScriptShift, 0x7F); }
    void setScript(int32_t i, int32_t v) { setField(glyphs[i].properties, glyphprops::kScriptShift, 0x7F, v); }
    int32_t shapingClass(int32_t i) const { return field(glyphs[i].properties, glyphprops::kShapingClassShift, 0xFF); }
    void setShapingClass(int32_t i, int32_t v)
    {
        setField(glyphs[i].properties, glyphprops::kShapingClassShift, 0xFF, v);
    }
    int32_t punctuationClass(int32_t i) const { return field(glyphs[i].properties, 0, 0x3); }
    void setPunctuationClass(int32_t i, int32_t v) { setField(glyphs[i].properties, 0, 0x3, v); }
    int32_t typographicCase(int32_t i) const { return field(glyphs[i].properties, glyphprops::kCaseShift, 0x7); }
    void setTypographicCase(int32_t i, int32_t v) { setField(glyphs[i].properties, glyphprops::kCaseShift, 0x7, v); }

    // Boundary entries.
    uint32_t boundaryWord(int32_t i) const { return boundaries[i].word; }
    void setBoundaryWord(int32_t i, uint32_t w) { boundaries[i].word = w; }
    static int32_t textIndexOf(uint32_t word) { return static_cast<int32_t>(word & boundary::kTextIndexMask); }
    bool isClusterBoundary(int32_t i) const { return (boundaries[i].word & boundary::kCluster) != 0; }
    bool isWordBoundary(int32_t i) const { return (boundaries[i].word & boundary::kWord) != 0; }
    int32_t breakClass(int32_t i) const { return (boundaries[i].flags >> boundary::kBreakShift) & 3; }
    void setBreakClass(int32_t i, int32_t v)
    {
        boundaries[i].flags = static_cast<uint16_t>((boundaries[i].flags & ~(3u << boundary::kBreakShift))
            | (static_cast<uint32_t>(v) << boundary::kBreakShift));
    }
    int32_t kerning(int32_t i) const { return (boundaries[i].flags >> boundary::kKerningShift) & 3; }
    void setKerning(int32_t i, int32_t v)
    {
        boundaries[i].flags = static_cast<uint16_t>((boundaries[i].flags & ~(3u << boundary::kKerningShift))
            | (static_cast<uint32_t>(v) << boundary::kKerningShift));
    }

    // Extras, copy on write: false (with the error word set) when the private copy failed.
    const GlyphExtra& extra(int32_t i) const { return *glyphs[i].extra; }
    bool hasPrivateExtra(int32_t i) const { return glyphs[i].extra != &defaultExtra(); }
    GlyphExtra* makeExtraPrivate(int32_t i);
    // The first call sets the four values; later ones (add set) add deltas, and a y placement delta
    // clears the cursive-pending bit.
    void setPlacement(int32_t i, int32_t xPlacement, int32_t yPlacement, int32_t yAdvance, int32_t advance);
    void addPlacement(int32_t i, int32_t dx, int32_t dy, int32_t dyAdvance, int32_t dAdvance);
    void setTracking(int32_t i, int32_t left, int32_t right);
    void setSpaceBefore(int32_t i, int32_t v);
    void setLigatureComponent(int32_t i, uint16_t component, uint16_t count);

    // Editing: glyphs and boundary entries stay in step.
    void substituteMultiple(int32_t index, const uint32_t* codes, int32_t n);
    void ligate(int32_t first, int32_t end, uint32_t code);
    void ligateSparse(const int32_t* indices, int32_t n, uint32_t code);
    void buildComponentMap(int32_t first, int32_t end);
    void removeRange(int32_t first, int32_t end);
    void removeGlyph(int32_t index);
    void moveGlyphs(int32_t first, int32_t end, int32_t to);
    void makeGroup(int32_t first, int32_t end);
    // Replaces [first, end) by the records [from, to) of source, which gives up their extras, nested
    // strings and graphics. With save, the replaced records go to a new string that is returned.
    GlyphString* replaceRange(int32_t first, int32_t end, GlyphString& source, int32_t from, int32_t to, bool save);
    // A reversible replacement: the record at index links the saved run. Returns the change in count.
    int32_t replaceSaving(int32_t index, int32_t end, GlyphString& source, int32_t from, int32_t to);
    // Puts a saved run back (with chain, again while the restored record links one); the change in count.
    int32_t restoreReplaced(int32_t index, bool chain);
    // Undoes every saved replacement at or after index; the change in count.
    int32_t restoreFrom(int32_t index);

    // Navigation.
    int32_t nextCluster(int32_t index, int32_t end) const;
    int32_t clusterStart(int32_t index) const;
    int32_t nextBoundary(int32_t textIndex, bool word);
    int32_t previousBoundary(int32_t textIndex, bool word);
    void buildBoundaryIndex();

private:
    static int32_t field(uint32_t word, int shift, uint32_t mask)
    {
        return static_cast<int32_t>((word >> shift) & mask);
    }
    static void setField(uint32_t& word, int shift, uint32_t mask, int32_t v)
    {
        word = (word & ~(mask << shift)) | ((static_cast<uint32_t>(v) & mask) << shift);
    }
    static void setBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }
    void releaseExtra(GlyphExtra* extra);
    void releaseRecord(GlyphRecord& record);
    int32_t collectBoundaries(uint32_t* out);
};

// The standard UTF-16 decoder of the text engine.
int32_t decodeUtf16(const uint16_t* text, int32_t& position, int32_t end);

} // namespace tapestry::fonts
