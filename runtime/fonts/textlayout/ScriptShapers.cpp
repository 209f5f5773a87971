// The script shapers of Arabic (joining forms), Thai and Lao (split sara am, presentation variants
// for fonts without OpenType layout) and Tibetan (vowel decomposition, mark order).
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/textlayout/Shaping.h"

#include <iterator>

namespace tapestry::fonts {

namespace {

// ---- Arabic --------------------------------------------------------------------------------------

enum JoiningForm : int32_t { kIsolated = 0, kInitial = 1, kMedial = 2, kFinal = 3, kTransparent = 4 };

// Types 1 and 3 join on both sides, 4 only to the letter after it and 5 only to the letter before
// it, so two neighbours connect only when the first passes this test and the second passes
// joinsPreceding.
bool joinsFollowing(int32_t type) { return type == 1 || type == 3 || type == 4; }
bool joinsPreceding(int32_t type) { return type == 1 || type == 3 || type == 5; }

// Only the two end glyphs are compared, so marks of class kTransparent inside the span do not stop
// a match. last is the index of the final glyph itself, not one past it.
bool joiningFormSpan(const GlyphString& s, int32_t first, int32_t last, int32_t form)
{
    return s.shapingClass(first) == form && s.shapingClass(last) == form;
}

// The four form features act only on spans that joiningFormSpan accepts. shapeArabic gives the
// lengths of both tables as plain numbers (7 and 1), so a row added here has to be counted there.
const ScriptFeature kArabicGsub[] = {
    { openTypeTag("init"), joiningFormSpan, kInitial },
    { openTypeTag("medi"), joiningFormSpan, kMedial },
    { openTypeTag("fina"), joiningFormSpan, kFinal },
    { openTypeTag("isol"), joiningFormSpan, kIsolated },
    { openTypeTag("calt"), nullptr, 0 },
    { openTypeTag("cswh"), nullptr, 0 },
    { openTypeTag("mset"), nullptr, 0 },
};
const ScriptFeature kArabicGpos[] = { { openTypeTag("curs"), nullptr, 0 } };

// ---- Thai and Lao --------------------------------------------------------------------------------

int32_t thaiType(uint32_t c)
{
    if (c < 0x0E01 || c > 0x0E4F)
        return 0;
    switch (c) {
    case 0x0E1B:
    case 0x0E1D:
    case 0x0E1F:
    case 0x0E2C:
        return 2;
    case 0x0E0E:
    case 0x0E0F:
    case 0x0E24:
    case 0x0E26:
        return 3;
    case 0x0E0D:
    case 0x0E10:
        return 4;
    case 0x0E31:
    case 0x0E47:
    case 0x0E4D:
        return 5;
    case 0x0E4E:
        return 7;
    default:
        break;
    }
    if (c >= 0x0E34 && c <= 0x0E37)
        return 5;
    if (c >= 0x0E38 && c <= 0x0E3A)
        return 6;
    if (c >= 0x0E48 && c <= 0x0E4C)
        return 7;
    return c <= 0x0E2E && c != 0x0E24 && c != 0x0E26 ? 1 : 0;
}

// The private-use presentation variants: low (A), shifted left (B), shifted left and low (C).
uint32_t thaiVariant(uint32_t c, char column)
{
    // A character without a form in the column comes back unchanged, which useThaiVariant takes as
    // nothing to do. Tone mark 0x0E49 gives 0xF70B in A, 0xF714 in B and 0xF706 in C, while 0x0E4E
    // has type 7 but no form in any column.
    if (column == 'A') {
        if (c == 0x0E0D)
            return 0xF70F;
        if (c == 0x0E10)
            return 0xF700;
        if (c >= 0x0E38 && c <= 0x0E3A)
            return 0xF718 + (c - 0x0E38);
        if (c >= 0x0E48 && c <= 0x0E4C)
            return 0xF70A + (c - 0x0E48);
    } else if (column == 'B') {
        if (c == 0x0E31)
            return 0xF710;
        if (c >= 0x0E34 && c <= 0x0E37)
            return 0xF701 + (c - 0x0E34);
        if (c == 0x0E47)
            return 0xF712;
        if (c >= 0x0E48 && c <= 0x0E4C)
            return 0xF713 + (c - 0x0E48);
        if (c == 0x0E4D)
            return 0xF711;
    } else if (c >= 0x0E48 && c <= 0x0E4C) {
        return 0xF705 + (c - 0x0E48);
    }
    return c;
}

// The record's glyph becomes the font's glyph of the variant; a font without it keeps the glyph.
void useThaiVariant(GlyphString& s, int32_t i, uint32_t c, char column)
{
    uint32_t variant = thaiVariant(c, column);
    if (variant == c || s.glyphs[i].font == nullptr)
        return;
    int32_t error = 0;
    uint32_t glyph = s.glyphs[i].font->glyphIndex(error, variant);
    if (error != 0) {
        setFontError(s.error, error);
        return;
    }
    if (glyph != 0)
        s.glyphs[i].code = glyph;
}

// ---- Tibetan -------------------------------------------------------------------------------------

const SignDecomposition kTibetanDecompositions[] = {
    { 0x0F73, { 0x0F71, 0x0F72, 0 }, 2 },
    { 0x0F75, { 0x0F71, 0x0F74, 0 }, 2 },
    { 0x0F76, { 0x0FB2, 0x0F80, 0 }, 2 },
    { 0x0F77, { 0x0FB2, 0x0F71, 0x0F80 }, 3 },
    { 0x0F78, { 0x0FB3, 0x0F80, 0 }, 2 },
    { 0x0F79, { 0x0FB3, 0x0F71, 0x0F80 }, 3 },
    { 0x0F81, { 0x0F71, 0x0F80, 0 }, 2 },
};

// Rank of a mark within its cluster. Base letters have no rank and get 0, so the sort in
// prepareTibetan leaves them at the front.
int32_t tibetanOrder(uint32_t c)
{
    if (c == 0x0F39)
        return 1;
    if (c >= 0x0F90 && c <= 0x0FBC)
        return 2;
    switch (c) {
    case 0x0F71:
        return 3;
    case 0x0F74:
        return 4;
    case 0x0F84:
        return 5;
    case 0x0F72:
    case 0x0F80:
        return 6;
    case 0x0F82:
    case 0x0F83:
        return 7;
    case 0x0F86:
    case 0x0F87:
        return 8;
    case 0x0F18:
    case 0x0F35:
    case 0x0F37:
    case 0x0F7F:
    case 0x0FC6:
        return 9;
    default:
        return c >= 0x0F7A && c <= 0x0F7E ? 6 : 0;
    }
}

const ScriptFeature kTibetanGsub[] = { { openTypeTag("abvs"), nullptr, 0 }, { openTypeTag("blws"), nullptr, 0 } };
const ScriptFeature kTibetanGpos[] = { { openTypeTag("abvm"), nullptr, 0 }, { openTypeTag("blwm"), nullptr, 0 } };

} // namespace

// Returns how many records were added, so that the caller can move its end and index along: 0x0F77
// becomes three records and gives 2. Without a match, or after an error, the result is 0.
int32_t decomposeSign(GlyphString& s, int32_t index, const SignDecomposition* table, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        if (table[k].sign != s.glyphs[index].code)
            continue;
        s.substituteMultiple(index, table[k].parts, table[k].count);
        return s.error == 0 ? table[k].count - 1 : 0;
    }
    return 0;
}

// A form depends on the letter that follows, so each is written one step late: the step at p
// settles previous. Types 3, 3, 5 come out as initial, medial, final.
int32_t prepareArabic(GlyphString& s, int32_t first, int32_t end)
{
    int32_t previous = -1;
    int32_t previousType = 0;
    bool previousJoined = false;
    // The pass at p == end reads no record; it counts as a neighbour that does not join and
    // settles the last letter.
    for (int32_t p = first; p <= end; ++p) {
        bool character = p < end && s.kind(p) == kGlyphCharacter;
        int32_t type = character ? joiningType(static_cast<int32_t>(s.glyphs[p].code)) : 0;
        // A transparent mark leaves previous as it is, so the letters on both sides of it can
        // still join.
        if (type == 2) {
            s.setShapingClass(p, kTransparent);
            continue;
        }
        bool joined = joinsPreceding(type) && previous >= 0 && joinsFollowing(previousType);
        if (previous >= 0) {
            if (joined)
                s.setShapingClass(previous, previousJoined ? kMedial : kInitial);
            else
                s.setShapingClass(previous, previousJoined ? kFinal : kIsolated);
        }
        previous = p;
        previousType = type;
        previousJoined = joined;
    }
    // Has to come before prepareSimpleRun, which gives hidden controls a zero advance and the code
    // 0x20; run afterwards, this would clear the zero advance again.
    markNonSpacingMarks(s, first, end);
    return prepareSimpleRun(s, first, end, 0, 0);
}

int32_t shapeArabic(GlyphString& s, int32_t first, int32_t end, int32_t resolution)
{
    ScriptFeatureExtras extras { kArabicGsub, 7, kArabicGpos, 1 };
    return applyScriptFeatures(s, first, end, resolution, scriptTagFor(1), extras);
}

int32_t prepareThai(GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end && s.error == 0; ++i) {
        uint32_t c = s.glyphs[i].code;
        if (s.kind(i) != kGlyphCharacter || (c != 0x0E33 && c != 0x0EB3))
            continue;
        // Sara am is nikhahit followed by sara aa; the nikhahit goes before the tone marks before it.
        uint32_t base = c & 0xFF80;
        // The mask keeps 0x0E00 or 0x0E80, so the same offsets give 0x0E4D and 0x0E32 for Thai,
        // 0x0ECD and 0x0EB2 for Lao.
        const uint32_t parts[2] = { base + 0x4D, base + 0x32 };
        s.substituteMultiple(i, parts, 2);
        if (s.error != 0)
            break;
        ++end;
        int32_t to = i;
        // With 0x0E01 0x0E49 0x0E33 the split gives 0x0E01 0x0E49 0x0E4D 0x0E32, and the walk back
        // over the tone mark turns it into 0x0E01 0x0E4D 0x0E49 0x0E32.
        while (to > first && s.kind(to - 1) == kGlyphCharacter && s.glyphs[to - 1].code >= base + 0x48
            && s.glyphs[to - 1].code <= base + 0x4B)
            --to;
        if (to < i)
            s.moveGlyphs(i, i + 1, to);
        ++i;
    }
    for (int32_t i = first; i < end; ++i) {
        uint32_t c = s.glyphs[i].code;
        bool thai = s.kind(i) == kGlyphCharacter && c >= 0x0E01 && c <= 0x0E4F;
        // Mapping replaces the character by a glyph index, so its low byte is kept here for
        // shapeThai, which adds 0x0E00 to get it back. Lao and non-character records get 0 and
        // receive no variants.
        s.setShapingClass(i, thai ? static_cast<int32_t>(c & 0xFF) : 0);
    }
    return prepareDefault(s, first, end);
}

int32_t shapeThai(GlyphString& s, int32_t first, int32_t end, int32_t resolution)
{
    FontFace* font = first < end ? s.glyphs[first].font : nullptr;
    // Variants are chosen only for a font without a GSUB table. The first record's font stands for
    // the whole range, since shapeText passes one font run at a time.
    if (font != nullptr && !font->hasGsub()) {
        int32_t baseType = 0;
        int32_t baseIndex = -1;
        uint32_t baseChar = 0;
        bool upperVowel = false;
        for (int32_t i = first; i < end && s.error == 0; ++i) {
            int32_t shapingClass = s.shapingClass(i);
            uint32_t c = shapingClass != 0 ? 0x0E00 + static_cast<uint32_t>(shapingClass) : 0;
            switch (thaiType(c)) {
            case 5:
                if (baseType == 2)
                    useThaiVariant(s, i, c, 'B');
                upperVowel = true;
                break;
            case 7:
                if (baseType != 2) {
                    if (!upperVowel)
                        useThaiVariant(s, i, c, 'A');
                } else {
                    // Over a tall consonant a tone mark moves left, and also down when no vowel is
                    // under it: 0x0E1B 0x0E35 0x0E48 ends with 0xF713, 0x0E1B 0x0E48 with 0xF705.
                    useThaiVariant(s, i, c, upperVowel ? 'B' : 'C');
                    upperVowel = false;
                }
                break;
            case 6:
                if (baseType == 3) {
                    useThaiVariant(s, i, c, 'A');
                } else if (baseType == 4 && baseIndex >= 0) {
                    // Here the consonant changes, not the vowel: 0x0E0D before 0x0E38 becomes
                    // 0xF70F. Setting the type to 1 keeps a second lower sign from doing it again.
                    useThaiVariant(s, baseIndex, baseChar, 'A');
                    baseType = 1;
                }
                break;
            default:
                baseType = thaiType(c);
                baseIndex = i;
                baseChar = c;
                upperVowel = false;
                break;
            }
        }
    }
    return shapeDefault(s, first, end, resolution);
}

// Signs are split before the sort, so that each part can find its own place among the cluster's
// marks.
int32_t prepareTibetan(GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end && s.error == 0; ++i) {
        if (s.kind(i) != kGlyphCharacter)
            continue;
        int32_t grown
            = decomposeSign(s, i, kTibetanDecompositions, static_cast<int32_t>(std::size(kTibetanDecompositions)));
        end += grown;
        i += grown;
    }
    for (int32_t c = first; c < end && s.error == 0;) {
        int32_t next = s.nextCluster(c, end);
        uint32_t code = s.glyphs[c].code;
        if (s.kind(c) != kGlyphCharacter) {
            c = next;
        } else if (isLineEndCharacter(code)) {
            s.ligate(c, next, 0x20);
            end -= next - c - 1;
            c = c + 1;
        } else if (hasHiddenFlag(code)) {
            s.removeGlyph(c);
            end -= 1;
            // The records after the removed one slid down by one, which puts the next cluster at
            // next - 1.
            c = next - 1;
        } else {
            // A stable sort by ordering class, one adjacent swap at a time.
            for (int32_t k = c + 1; next - c >= 3 && k < next; ++k) {
                for (int32_t j = k; j > c && tibetanOrder(s.glyphs[j].code) < tibetanOrder(s.glyphs[j - 1].code); --j)
                    s.moveGlyphs(j, j + 1, j - 1);
            }
            c = next;
        }
    }
    return prepareSimpleRun(s, first, end, 0, 0);
}

int32_t shapeTibetan(GlyphString& s, int32_t first, int32_t end, int32_t resolution)
{
    markNonSpacingMarks(s, first, end);
    ScriptFeatureExtras extras { kTibetanGsub, 2, kTibetanGpos, 2 };
    return applyScriptFeatures(s, first, end, resolution, scriptTagFor(61), extras);
}

} // namespace tapestry::fonts
