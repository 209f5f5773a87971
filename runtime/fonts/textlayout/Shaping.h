#pragma once

#include "runtime/fonts/textlayout/GlyphString.h"
#include "runtime/fonts/textlayout/OpenTypeLayout.h"

#include <cstdint>

// The shaping pipeline: script runs to glyphs of the record's font or of a fallback font, the run's
// OpenType features, design metrics, cursive chains and scaling to 21.11 pixels.
namespace tapestry::fonts {

class FontFace;

// The process's fallback font names by script, block class and locale; the owner resolves a name
// with a format into a face.
struct FallbackNames;
struct FallbackKey;

struct FontFallbackOwner {
    // (owner, allocator, error word, name, format) -> a face of the named font, or none.
    FontFace* (*resolve)(
        FontFallbackOwner* owner, FontAllocator& allocator, int32_t& errorWord, const char* name, const void* format);
};

constexpr int32_t kFallbackScripts = 78;
constexpr int32_t kFallbackBlocks = 97;

struct FontFallbackTable {
    FontAllocator* allocator = nullptr;
    FontFallbackOwner* owner = nullptr;
    FallbackNames* general = nullptr;
    FallbackKey* scripts[kFallbackScripts] = {};
    FallbackKey* blocks[kFallbackBlocks] = {};

    static FontFallbackTable* create(FontAllocator& allocator, int32_t& errorWord, FontFallbackOwner* owner);
    static void destroy(FontFallbackTable* table);
    // Names are not copied: they must outlive the table.
    bool addGeneral(int32_t& errorWord, const char* name);
    bool addForScript(int32_t& errorWord, int32_t script, const LocaleRecord* locale, const char* name);
    bool addForBlock(int32_t& errorWord, int32_t block, const LocaleRecord* locale, const char* name);
};

// The block class of a character (one class per writing system).
int32_t fallbackBlockClass(int32_t codePoint);

// Walks the general list, then the script list and the block list along the locale chain.
struct FallbackIterator {
    const FontFallbackTable* table;
    FontAllocator* allocator;
    int32_t* errorWord;
    int32_t script; // kFallbackScripts once the script lists are done
    int32_t block;
    const LocaleRecord* startLocale;
    const LocaleRecord* locale;
    bool localeStarted;
    const FallbackNames* names;
    const FallbackKey* key;
    int32_t stage; // 0 general, 1 script lists, 2 block lists, 3 done
    const void* format;

    FallbackIterator(const FontFallbackTable& table, int32_t script, int32_t codePoint, const LocaleRecord* locale,
        const void* format, int32_t& errorWord);
    bool hasNext();
    // The next name, or null at the end.
    const char* nextName();
    // The face of the next name the owner can resolve, or none when the names are exhausted.
    FontFace* next();
};

// Shapes [first, end) and returns the new end. deviceResolution is 0 or 72 (21.11).
int32_t shapeText(
    GlyphString& string, int32_t first, int32_t end, const FontFallbackTable* fallback, int32_t deviceResolution);
int32_t mapCluster(GlyphString& string, int32_t first, int32_t end, FontFace* font);
int32_t mapClusterWithFallback(GlyphString& string, int32_t first, int32_t end, const FontFallbackTable& table);
void setDesignMetrics(GlyphString& string, int32_t first, int32_t end, FontFace* font, int32_t deviceResolution);
int32_t prepareSimpleRun(
    GlyphString& string, int32_t first, int32_t end, uint16_t maskAfterZwj, uint16_t maskAfterZwnj);
int32_t hideControl(GlyphString& string, int32_t index);
// Characters a run hides (below U+0020 or default-ignorable) and the line ends TAB, LF, CR, U+0085,
// U+2028 and U+2029.
bool hasHiddenFlag(uint32_t code);
bool isLineEndCharacter(uint32_t code);
void markNonSpacingMarks(GlyphString& string, int32_t first, int32_t end);
int32_t groupExtent(const GlyphString& string, int32_t first, int32_t end);
void rotateBox(int32_t turns, int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1);

// A feature's test of a matched span [first, last] of the string.
using SpanPredicate = bool (*)(const GlyphString& string, int32_t first, int32_t last, int32_t argument);

// A script shaper's own feature, appended after the general lists (no predicate: always applied).
struct ScriptFeature {
    uint32_t tag;
    SpanPredicate predicate;
    int32_t argument;
};

// Up to 7 GSUB and up to 3 GPOS features of a script shaper.
struct ScriptFeatureExtras {
    const ScriptFeature* gsub = nullptr;
    int32_t gsubCount = 0;
    const ScriptFeature* gpos = nullptr;
    int32_t gposCount = 0;
};

// Feature selection: the script's OpenType tag, and the general features of a font run (then the
// shaper's extras) applied with the match filter, design metrics and kerning in between.
uint32_t scriptTagFor(int32_t scriptCode);
int32_t applyScriptFeatures(GlyphString& string, int32_t first, int32_t end, int32_t deviceResolution,
    uint32_t scriptTag, const ScriptFeatureExtras& extras = {});
// One GSUB feature alone over [first, end) with its predicate; the new end.
int32_t applySingleFeature(
    GlyphString& string, int32_t first, int32_t end, uint32_t scriptTag, const ScriptFeature& feature);

// A sign drawn in parts: its character and the two or three characters it becomes.
struct SignDecomposition {
    uint32_t sign;
    uint32_t parts[3];
    int32_t count;
};
// Replaces the record at index by the parts of its row in the table; the number of records added.
int32_t decomposeSign(GlyphString& string, int32_t index, const SignDecomposition* table, int32_t count);

// The script shapers of Arabic, Thai and Lao, and Tibetan: a prepare step before cluster mapping
// and a shape step over a font run. Each returns the new end.
int32_t prepareArabic(GlyphString& string, int32_t first, int32_t end);
int32_t shapeArabic(GlyphString& string, int32_t first, int32_t end, int32_t deviceResolution);
int32_t prepareThai(GlyphString& string, int32_t first, int32_t end);
int32_t shapeThai(GlyphString& string, int32_t first, int32_t end, int32_t deviceResolution);
int32_t prepareTibetan(GlyphString& string, int32_t first, int32_t end);
int32_t shapeTibetan(GlyphString& string, int32_t first, int32_t end, int32_t deviceResolution);

// The shaper of the ten Indic scripts (in the newer and the older OpenType model) and of Khmer.
// The Indic class byte of a character: bits 0-2 category (1 consonant, 2 halant, 3 independent
// vowel, 4 matra, 5 nukta, 6 vowel modifier), bit 3 multi-part sign, bits 4-5 sign position (pre,
// post, above, below) or reph bits on consonants, bits 6-7 consonant forms (below, post, pre-base)
// or attachment.
int32_t indicClassOf(uint32_t code);
// Splits the multi-part vowel sign at index into its parts; the number of records added.
int32_t splitIndicVowel(GlyphString& string, int32_t index);
int32_t prepareIndic(GlyphString& string, int32_t first, int32_t end);
int32_t prepareKhmer(GlyphString& string, int32_t first, int32_t end);
// Moves the reph, consonant forms and signs of the syllable [start, end) to their visual places.
void reorderIndicSyllable(GlyphString& string, int32_t start, int32_t end);
int32_t shapeIndic(GlyphString& string, int32_t first, int32_t end, int32_t deviceResolution);

// The default shaper (Hebrew and every script without its own shaper).
int32_t prepareDefault(GlyphString& string, int32_t first, int32_t end);
int32_t shapeDefault(GlyphString& string, int32_t first, int32_t end, int32_t deviceResolution);

} // namespace tapestry::fonts
