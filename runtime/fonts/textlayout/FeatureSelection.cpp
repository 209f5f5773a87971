/*
 * Turns the typographic properties of a run of glyphs into OpenType substitutions and positioning.
 * The run is first summed up as a bit set of the property values that occur in it, which blanks
 * the features no glyph asks for. For the rest, a filter checks at each match that the glyphs it
 * spans really carry the property. Substitution comes first, then design metrics, then kerning and
 * positioning, because the later steps work on the glyphs the earlier ones leave. Applying
 * features can change the length of the run, so the returned end replaces the one passed in.
 */
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/textlayout/OpenTypeLayout.h"
#include "runtime/fonts/textlayout/Shaping.h"

#include <algorithm>

namespace tapestry::fonts {

namespace {

// Ties a feature to the test a matched span must pass and to the property value that must occur in
// the run for the feature to be tried. A propertyIndex of 0 sets no such condition, and a null
// predicate accepts a match without looking at its glyphs' properties.
struct FeatureRecord {
    SpanPredicate predicate;
    uint8_t argument;
    uint8_t propertyIndex;
    uint8_t propertyValue;
};

// Here last is included, unlike the end of the half-open ranges used for runs further down.
template <typename Test> bool everyRecord(const GlyphString&, int32_t first, int32_t last, Test&& test)
{
    for (int32_t i = first; i <= last; ++i) {
        if (!test(i))
            return false;
    }
    return true;
}

// Entry i lies before glyph i, so starting at first + 1 looks only between glyphs of the span: for
// glyphs 4 to 6 it tests entries 5 and 6. A span of one glyph has no inner entry and passes.
template <typename Test> bool everyInnerBoundary(const GlyphString& s, int32_t first, int32_t last, Test&& test)
{
    for (int32_t i = first + 1; i <= last; ++i) {
        if (!test(s.boundaries[i].flags))
            return false;
    }
    return true;
}

uint32_t props(const GlyphString& s, int32_t i) { return s.glyphs[i].properties; }

bool capitalsSpan(const GlyphString& s, int32_t f, int32_t l, int32_t)
{
    // Values 1 and 2 may be mixed within one span.
    return everyRecord(s, f, l, [&](int32_t i) { return s.typographicCase(i) == 1 || s.typographicCase(i) == 2; });
}
bool titleCaseSpan(const GlyphString& s, int32_t f, int32_t l, int32_t)
{
    return everyRecord(
        s, f, l, [&](int32_t i) { return s.typographicCase(i) == 1 || (props(s, i) & glyphprops::kTitle) != 0; });
}
bool typographicCaseSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a)
{
    return everyRecord(s, f, l, [&](int32_t i) { return s.typographicCase(i) == a; });
}
bool rotatedSpan(const GlyphString& s, int32_t f, int32_t l, int32_t)
{
    return everyRecord(s, f, l, [&](int32_t i) { return s.rotation(i) == 1; });
}
bool digitCaseSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a)
{
    return everyRecord(s, f, l,
        [&](int32_t i) { return static_cast<int32_t>((props(s, i) >> glyphprops::kDigitCaseShift) & 3) == a; });
}
bool digitWidthSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a)
{
    return everyRecord(s, f, l,
        [&](int32_t i) { return static_cast<int32_t>((props(s, i) >> glyphprops::kDigitWidthShift) & 3) == a; });
}
bool slashedZeroSpan(const GlyphString& s, int32_t f, int32_t l, int32_t)
{
    return everyRecord(s, f, l, [&](int32_t i) { return (props(s, i) & glyphprops::kSlashedZero) != 0; });
}
// Reads one packed field of variantProperties. With shift 5 and mask 7, a word of 0x60 yields 3,
// which matches argument 3. The fields read by the tests below are bits 0 to 3, 4, 5 to 7, 8, 9
// and 10.
bool variantSpan(const GlyphString& s, int32_t f, int32_t l, uint32_t shift, uint32_t mask, int32_t a)
{
    return everyRecord(
        s, f, l, [&](int32_t i) { return static_cast<int32_t>((s.extra(i).variantProperties >> shift) & mask) == a; });
}
bool eastAsianVariantSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a)
{
    return variantSpan(s, f, l, 0, 0xF, a);
}
bool widthVariantSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a) { return variantSpan(s, f, l, 5, 0x7, a); }
bool proportionalKanaSpan(const GlyphString& s, int32_t f, int32_t l, int32_t) { return variantSpan(s, f, l, 8, 1, 1); }
bool italicFormsSpan(const GlyphString& s, int32_t f, int32_t l, int32_t) { return variantSpan(s, f, l, 10, 1, 1); }
// The argument is the rotation each glyph must have, so the two kana features share bit 4 yet
// never both accept the same span.
bool kanaFormSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a)
{
    return everyRecord(
        s, f, l, [&](int32_t i) { return s.rotation(i) == a && ((s.extra(i).variantProperties >> 4) & 1) != 0; });
}
bool alternateMetricsSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a)
{
    return everyRecord(
        s, f, l, [&](int32_t i) { return s.rotation(i) == a && ((s.extra(i).variantProperties >> 9) & 1) != 0; });
}
// The bit must be set at each boundary the ligature would swallow, so clearing it at one boundary
// is enough to stop glyphs from joining across it.
bool ligatureMaskSpan(const GlyphString& s, int32_t f, int32_t l, int32_t a)
{
    return everyInnerBoundary(s, f, l, [&](uint16_t flags) { return (flags & a) != 0; });
}
// The kerning field has two bits, and only the value 1 counts as on.
bool kerningOnSpan(const GlyphString& s, int32_t f, int32_t l, int32_t)
{
    return everyInnerBoundary(s, f, l, [&](uint16_t flags) { return ((flags >> boundary::kKerningShift) & 3) == 1; });
}

constexpr uint32_t featureTag(const char (&t)[5]) { return openTypeTag(t); }

constexpr int32_t kGsubFeatures = 36;
// Runs parallel to kGsubRecords: a position here names the same feature there, so insert or
// reorder in both. The first two entries must stay "case" and "titl", because applyScriptFeatures
// passes their keep flags by position.
const uint32_t kGsubTags[kGsubFeatures] = {
    featureTag("case"),
    featureTag("titl"),
    featureTag("ccmp"),
    featureTag("locl"),
    featureTag("vert"),
    featureTag("lnum"),
    featureTag("onum"),
    featureTag("pnum"),
    featureTag("tnum"),
    featureTag("zero"),
    featureTag("c2sc"),
    featureTag("smcp"),
    featureTag("jp78"),
    featureTag("jp83"),
    featureTag("jp90"),
    featureTag("jp04"),
    featureTag("expt"),
    featureTag("hojo"),
    featureTag("nlck"),
    featureTag("trad"),
    featureTag("tnam"),
    featureTag("simp"),
    featureTag("hkna"),
    featureTag("vkna"),
    featureTag("fwid"),
    featureTag("hwid"),
    featureTag("qwid"),
    featureTag("twid"),
    featureTag("pwid"),
    featureTag("pkna"),
    featureTag("ital"),
    featureTag("rlig"),
    featureTag("liga"),
    featureTag("clig"),
    featureTag("dlig"),
    featureTag("hlig"),
};
// As an example, the "onum" record holds argument 2, property 3 and value 2. The feature is tried
// only if digit case 2 occurs somewhere in the run, and a match is then accepted only if each
// glyph in its span has digit case 2.
const FeatureRecord kGsubRecords[kGsubFeatures] = {
    { capitalsSpan, 0, 0, 0 },
    { titleCaseSpan, 0, 0, 0 },
    { nullptr, 0, 0, 0 },
    { nullptr, 0, 0, 0 },
    { rotatedSpan, 0, 0, 0 },
    { digitCaseSpan, 1, 3, 1 },
    { digitCaseSpan, 2, 3, 2 },
    { digitWidthSpan, 1, 4, 1 },
    { digitWidthSpan, 2, 4, 2 },
    { slashedZeroSpan, 0, 5, 1 },
    { typographicCaseSpan, 3, 1, 3 },
    { typographicCaseSpan, 4, 1, 4 },
    { eastAsianVariantSpan, 1, 11, 1 },
    { eastAsianVariantSpan, 2, 11, 2 },
    { eastAsianVariantSpan, 3, 11, 3 },
    { eastAsianVariantSpan, 4, 11, 4 },
    { eastAsianVariantSpan, 5, 11, 5 },
    { eastAsianVariantSpan, 6, 11, 6 },
    { eastAsianVariantSpan, 7, 11, 7 },
    { eastAsianVariantSpan, 8, 11, 8 },
    { eastAsianVariantSpan, 9, 11, 9 },
    { eastAsianVariantSpan, 10, 11, 10 },
    { kanaFormSpan, 0, 12, 1 },
    { kanaFormSpan, 1, 12, 1 },
    { widthVariantSpan, 1, 13, 1 },
    { widthVariantSpan, 2, 13, 2 },
    { widthVariantSpan, 3, 13, 3 },
    { widthVariantSpan, 4, 13, 4 },
    { widthVariantSpan, 5, 13, 5 },
    { proportionalKanaSpan, 0, 14, 1 },
    { italicFormsSpan, 0, 16, 1 },
    { ligatureMaskSpan, 1, 7, 1 },
    { ligatureMaskSpan, 2, 8, 1 },
    { ligatureMaskSpan, 2, 8, 1 },
    { ligatureMaskSpan, 4, 9, 1 },
    { ligatureMaskSpan, 8, 10, 1 },
};

constexpr int32_t kGposFeatures = 6;
const uint32_t kGposTags[kGposFeatures] = { featureTag("cpsp"), featureTag("palt"), featureTag("vpal"),
    featureTag("mark"), featureTag("mkmk"), featureTag("kern") };
// Parallel to kGposTags, with "cpsp" first because its keep flag is passed by position. "palt" and
// "vpal" depend on the same property and differ only in the rotation their spans need.
const FeatureRecord kGposRecords[kGposFeatures] = {
    { capitalsSpan, 0, 0, 0 },
    { alternateMetricsSpan, 0, 15, 1 },
    { alternateMetricsSpan, 1, 15, 1 },
    { nullptr, 0, 0, 0 },
    { nullptr, 0, 0, 0 },
    { kerningOnSpan, 0, 6, 1 },
};

// Each bit says that one value of one property occurs somewhere in the run. Several values of a
// property can be present at once, so this is a set and not a single value.
struct PropertySets {
    uint32_t word[2] = { 0, 0 };
};

PropertySets collectPropertySets(const GlyphString& s, int32_t first, int32_t end)
{
    PropertySets sets;
    for (int32_t i = first; i < end; ++i) {
        uint32_t p = s.glyphs[i].properties;
        sets.word[0] |= 1u << s.typographicCase(i);
        sets.word[0] |= 1u << ((p & glyphprops::kTitle) != 0 ? 6 : 5);
        sets.word[0] |= 1u << (7 + ((p >> glyphprops::kDigitCaseShift) & 3));
        sets.word[0] |= 1u << (10 + ((p >> glyphprops::kDigitWidthShift) & 3));
        sets.word[0] |= 1u << ((p & glyphprops::kSlashedZero) != 0 ? 14 : 13);
        // The entry before the first glyph lies outside the run. A run of one glyph therefore
        // records no kerning or ligature values, and the features that depend on them are blanked.
        if (i > first) {
            uint16_t f = s.boundaries[i].flags;
            sets.word[0] |= 1u << (15 + ((f >> boundary::kKerningShift) & 3));
            // Each ligature bit has two positions, off and on: bit 1, which is mask 2, uses 21
            // when clear and 22 when set.
            for (uint32_t bit = 0; bit < 4; ++bit)
                sets.word[0] |= 1u << (19 + 2 * bit + ((f >> bit) & 1));
        }
        // A word of 0x23 sets bit 3 for the low field, 11 for the clear bit 4, 14 for the width
        // field of 1, and 19, 21 and 23 for the three clear bits above it.
        uint32_t v = s.extra(i).variantProperties;
        sets.word[1] |= 1u << (v & 0xF);
        sets.word[1] |= 1u << (((v >> 4) & 1) != 0 ? 12 : 11);
        sets.word[1] |= 1u << (13 + ((v >> 5) & 7));
        sets.word[1] |= 1u << (((v >> 8) & 1) != 0 ? 20 : 19);
        sets.word[1] |= 1u << (((v >> 9) & 1) != 0 ? 22 : 21);
        sets.word[1] |= 1u << (((v >> 10) & 1) != 0 ? 24 : 23);
    }
    return sets;
}

bool hasPropertyValue(const PropertySets& sets, int32_t index, int32_t value)
{
    // These tables must mirror the positions used in collectPropertySets. Property 12 with value 1
    // is word 1, bit 11 + 1 = 12, the bit set there for a glyph whose kana bit is on.
    static const uint8_t kWord[17] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1 };
    static const uint8_t kBase[17] = { 0, 0, 5, 7, 10, 13, 15, 19, 21, 23, 25, 0, 11, 13, 19, 21, 23 };
    // An index outside 1 to 16 stands for no condition, which is how records with propertyIndex 0
    // are kept.
    if (index <= 0 || index > 16)
        return true;
    uint32_t bit = kBase[index] + static_cast<uint32_t>(value);
    // A shift by 32 or more would be undefined, so such a bit counts as absent.
    return bit < 32 && ((sets.word[kWord[index]] >> bit) & 1) != 0;
}

// Carries the records to acceptMatch through the base pointer. They are only pointed to, so they
// must outlive the applyFeatures call that uses the filter.
struct FeatureFilter : LayoutFilter {
    const FeatureRecord* records;
};

// Returns 1 as soon as one candidate feature accepts the matched span, and 0 if none does. The
// positions index the records array, and count must be at least 1 because the first and last
// indices are read.
int32_t acceptMatch(LayoutFilter* filter, GlyphString& s, const int32_t* indices, int32_t count,
    const uint16_t* positions, int32_t featureCount)
{
    const FeatureRecord* records = static_cast<FeatureFilter*>(filter)->records;
    for (int32_t k = 0; k < count; ++k) {
        // A fixed space among the matched glyphs rejects the match whatever the features say.
        if (s.kind(indices[k]) == kGlyphFixedSpace)
            return 0;
    }
    int32_t first = indices[0];
    int32_t last = indices[count - 1];
    // The indices may run backwards, so the ends are put in order. The predicates then test the
    // whole span, including glyphs the match skipped over.
    if (last < first)
        std::swap(first, last);
    for (int32_t k = 0; k < featureCount; ++k) {
        const FeatureRecord& r = records[positions[k]];
        if (r.predicate == nullptr || r.predicate(s, first, last, r.argument))
            return 1;
    }
    return 0;
}

constexpr int32_t kMaxExtras = 7;

// Applies a general feature list with the features no record asked for blanked (the first
// `keepFirstCount` entries carry their own keep decision), followed by the shaper's own features.
int32_t applyFeatureList(const LayoutTables& tables, uint32_t tableTag, uint32_t scriptTag, uint32_t language,
    const uint32_t* allTags, const FeatureRecord* general, int32_t count, const bool* keepFirst, int32_t keepFirstCount,
    const ScriptFeature* extras, int32_t extraCount, const PropertySets& sets, GlyphString& s, int32_t first,
    int32_t end)
{
    uint32_t tags[kGsubFeatures + kMaxExtras];
    FeatureRecord records[kGsubFeatures + kMaxExtras];
    for (int32_t k = 0; k < count; ++k) {
        bool keep = k < keepFirstCount ? keepFirst[k]
                                       : hasPropertyValue(sets, general[k].propertyIndex, general[k].propertyValue);
        // A dropped feature keeps its slot with tag 0 instead of being removed, so the positions
        // given to acceptMatch still line up with the records.
        tags[k] = keep ? allTags[k] : 0;
        records[k] = general[k];
    }
    // Features past the seventh are dropped, since the local arrays have room for 36 + 7 = 43
    // entries.
    extraCount = std::min(extraCount, kMaxExtras);
    for (int32_t k = 0; k < extraCount; ++k) {
        tags[count + k] = extras[k].tag;
        // These entries set no property condition, so only the predicate limits them. The argument
        // is cut to 8 bits and has to lie within 0 to 255.
        records[count + k] = { extras[k].predicate, static_cast<uint8_t>(extras[k].argument), 0, 0 };
    }
    FeatureFilter filter;
    filter.allow = acceptMatch;
    filter.records = records;
    return applyFeatures(
        tables, tableTag, scriptTag, language, tags, count + extraCount, s, first, end, first, end, &filter);
}

} // namespace

// Indic scripts get the second-generation tags, such as "dev2" and "bng2". Codes 27, 28 and 30
// share "kana", short tags are padded with spaces to four characters, and unlisted codes get
// "DFLT".
uint32_t scriptTagFor(int32_t code)
{
    switch (code) {
    case 1:
        return featureTag("arab");
    case 2:
        return featureTag("armn");
    case 4:
        return featureTag("bng2");
    case 5:
        return featureTag("bopo");
    case 6:
        return featureTag("brai");
    case 9:
        return featureTag("cans");
    case 10:
        return featureTag("cher");
    case 13:
        return featureTag("cyrl");
    case 14:
        return featureTag("dev2");
    case 16:
        return featureTag("ethi");
    case 17:
        return featureTag("geor");
    case 20:
        return featureTag("grek");
    case 21:
        return featureTag("gjr2");
    case 22:
        return featureTag("gur2");
    case 23:
        return featureTag("hang");
    case 24:
        return featureTag("hani");
    case 26:
        return featureTag("hebr");
    case 27:
    case 28:
    case 30:
        return featureTag("kana");
    case 32:
        return featureTag("khmr");
    case 33:
        return featureTag("knd2");
    case 34:
        return featureTag("lao ");
    case 35:
        return featureTag("latn");
    case 38:
        return featureTag("mlm2");
    case 39:
        return featureTag("mong");
    case 40:
        return featureTag("mymr");
    case 42:
        return featureTag("ogam");
    case 43:
        return featureTag("ory2");
    case 47:
        return featureTag("runr");
    case 49:
        return featureTag("sinh");
    case 51:
        return featureTag("syrc");
    case 55:
        return featureTag("tml2");
    case 56:
        return featureTag("tel2");
    case 59:
        return featureTag("thaa");
    case 60:
        return featureTag("thai");
    case 61:
        return featureTag("tibt");
    case 65:
        return featureTag("yi  ");
    default:
        return featureTag("DFLT");
    }
}

// Runs one substitution feature as a pass of its own, so a caller can control the order of
// features. No property set is collected; the feature's predicate is the only condition. It
// returns the new end, or the old one when there is nothing to do.
int32_t applySingleFeature(GlyphString& s, int32_t first, int32_t end, uint32_t scriptTag, const ScriptFeature& feature)
{
    if (first >= end || s.error != 0 || s.glyphs[first].font == nullptr || !s.glyphs[first].font->hasGsub())
        return end;
    FontFace* font = s.glyphs[first].font;
    LayoutTables tables = LayoutTables::of(*font);
    tables.typeloomBuilt = font->isTypeloomBuilt() != 0;
    const FeatureRecord record { feature.predicate, static_cast<uint8_t>(feature.argument), 0, 0 };
    FeatureFilter filter;
    filter.allow = acceptMatch;
    filter.records = &record;
    return applyFeatures(tables, featureTag("GSUB"), scriptTag, openTypeLanguageOf(s.glyphs[first].locale),
        &feature.tag, 1, s, first, end, first, end, &filter);
}

// Font and locale are taken from the first glyph and used for the whole range, so callers must
// pass a run that shares both.
int32_t applyScriptFeatures(GlyphString& s, int32_t first, int32_t end, int32_t resolution, uint32_t scriptTag,
    const ScriptFeatureExtras& extras)
{
    if (first >= end || s.error != 0)
        return end;
    FontFace* font = s.glyphs[first].font;
    if (font == nullptr)
        return end;
    uint32_t language = openTypeLanguageOf(s.glyphs[first].locale);
    // Collected once, before any substitution, and used again for positioning, so both stages
    // choose features by what the run asked for at the start.
    PropertySets sets = collectPropertySets(s, first, end);
    LayoutTables tables = LayoutTables::of(*font);
    tables.typeloomBuilt = font->isTypeloomBuilt() != 0;
    bool capitals = hasPropertyValue(sets, 1, 1) || hasPropertyValue(sets, 1, 2);

    if (font->hasGsub()) {
        // "case" only for capitals, "titl" only for title case.
        const bool keep[2] = { capitals, hasPropertyValue(sets, 1, 1) || hasPropertyValue(sets, 2, 1) };
        end = applyFeatureList(tables, featureTag("GSUB"), scriptTag, language, kGsubTags, kGsubRecords, kGsubFeatures,
            keep, 2, extras.gsub, extras.gsubCount, sets, s, first, end);
    }
    // Must follow substitution, so that the metrics belong to the final glyph codes, and precede
    // the kerning and positioning that build on them.
    setDesignMetrics(s, first, end, font, resolution);

    bool kerningOn = hasPropertyValue(sets, 6, 1);
    if (kerningOn && font->hasKerning()) {
        int32_t error = 0;
        const uint32_t kern = featureTag("kern");
        // When "GPOS" has kerning lookups for this script and language, the pair loop below is
        // skipped, so that a pair is not kerned twice. Errors of the lookup and of the pair calls
        // go to a local word and do not mark the string as failed.
        bool gposKern = font->hasGpos()
            && hasFeatureLookups(tables, *s.client, error, featureTag("GPOS"), scriptTag, language, &kern, 1) != 0;
        for (int32_t i = first + 1; i < end && !gposKern; ++i) {
            if (s.kerning(i) != 1)
                continue;
            int32_t x = 0;
            int32_t y = 0;
            font->kerning(error, s.glyphs[i - 1].code, s.glyphs[i].code, x, y);
            // The adjustment goes to the left glyph of the pair: an x of -80 between glyphs 3 and
            // 4 shortens the advance of glyph 3 by 80.
            if (x != 0 || y != 0)
                s.addPlacement(i - 1, 0, 0, y, x);
        }
    }
    if (font->hasGpos() && s.error == 0) {
        // "cpsp" only for capitals.
        const bool keep[1] = { capitals };
        end = applyFeatureList(tables, featureTag("GPOS"), scriptTag, language, kGposTags, kGposRecords, kGposFeatures,
            keep, 1, extras.gpos, extras.gposCount, sets, s, first, end);
    }
    return end;
}

} // namespace tapestry::fonts
