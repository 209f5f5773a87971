// The shaper of the ten Indic scripts and of Khmer: syllable analysis, the Indic GSUB features one
// at a time, and the final reordering of each syllable.
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/textlayout/OpenTypeLayout.h"
#include "runtime/fonts/textlayout/Shaping.h"

#include <iterator>

namespace tapestry::fonts {

// One class byte per code point: 0x500 entries cover U+0900 to U+0DFF and 0x80 entries cover
// U+1780 to U+17FF. The low three bits are a category (1 consonant, 2 halant, 4 and 6 signs, 5
// nukta), bit 0x08 marks a sign that has to be split, and the higher bits tell consonant forms and
// sign positions apart.
extern const uint8_t kIndicClasses[0x500];
extern const uint8_t kKhmerClasses[0x80];

namespace {

constexpr uint32_t kZwnj = 0x200C;
constexpr uint32_t kZwj = 0x200D;

int32_t categoryOf(int32_t indicClass) { return indicClass & 7; }

bool isJoiner(uint32_t code) { return code == kZwj || code == kZwnj; }

// Boundary b lies just before record b. A mask of 3 leaves every feature free, 1 stops the
// features that refuse any joiner, and 0 also stops those that refuse just ZWNJ. The masks let
// joiners keep steering the features after their records are gone.
int32_t maskAt(const GlyphString& s, int32_t b) { return s.boundaries[b].flags & boundary::kLigatureMask; }

void setMask(GlyphString& s, int32_t b, int32_t mask)
{
    uint16_t& flags = s.boundaries[b].flags;
    flags = static_cast<uint16_t>((flags & ~boundary::kLigatureMask) | (mask & boundary::kLigatureMask));
}

// Each row gives a code point, its parts in storage order padded with 0, and the number of parts;
// U+0CCB, for example, has three. After the split each part has a class of its own, so
// reorderIndicSyllable can place the parts of one vowel separately.
const SignDecomposition kVowelSplits[] = {
    { 0x09CB, { 0x09C7, 0x09BE, 0 }, 2 },
    { 0x09CC, { 0x09C7, 0x09D7, 0 }, 2 },
    { 0x0B48, { 0x0B47, 0x0B56, 0 }, 2 },
    { 0x0B4B, { 0x0B47, 0x0B3E, 0 }, 2 },
    { 0x0B4C, { 0x0B47, 0x0B57, 0 }, 2 },
    { 0x0BCA, { 0x0BC6, 0x0BBE, 0 }, 2 },
    { 0x0BCB, { 0x0BC7, 0x0BBE, 0 }, 2 },
    { 0x0BCC, { 0x0BC6, 0x0BD7, 0 }, 2 },
    { 0x0C48, { 0x0C46, 0x0C56, 0 }, 2 },
    { 0x0CC0, { 0x0CBF, 0x0CD5, 0 }, 2 },
    { 0x0CC7, { 0x0CC6, 0x0CD5, 0 }, 2 },
    { 0x0CC8, { 0x0CC6, 0x0CD6, 0 }, 2 },
    { 0x0CCA, { 0x0CC6, 0x0CC2, 0 }, 2 },
    { 0x0CCB, { 0x0CC6, 0x0CC2, 0x0CD5 }, 3 },
    { 0x0D4A, { 0x0D46, 0x0D3E, 0 }, 2 },
    { 0x0D4B, { 0x0D47, 0x0D3E, 0 }, 2 },
    { 0x0D4C, { 0x0D46, 0x0D57, 0 }, 2 },
    { 0x0DDA, { 0x0DD9, 0x0DCA, 0 }, 2 },
    { 0x0DDC, { 0x0DD9, 0x0DCF, 0 }, 2 },
    { 0x0DDD, { 0x0DD9, 0x0DCF, 0x0DCA }, 3 },
    { 0x0DDE, { 0x0DD9, 0x0DDF, 0 }, 2 },
};

// Splits a multi-part sign at index (the string grows); the class of the record then at index.
int32_t classSplitting(GlyphString& s, int32_t index, int32_t& next, int32_t& end)
{
    int32_t cls = indicClassOf(s.glyphs[index].code);
    if ((cls & 8) == 0)
        return cls;
    int32_t grown = splitIndicVowel(s, index);
    // next and end are the caller's loop limits; without the growth the last records of the
    // cluster would go unprocessed.
    next += grown;
    end += grown;
    // The class is looked up again because the record at index is now the first part of the split
    // sign.
    return indicClassOf(s.glyphs[index].code);
}

// Removes a joiner record; 1 for ZWJ, 0 for ZWNJ.
int32_t takeJoiner(GlyphString& s, int32_t index, int32_t& next, int32_t& end)
{
    int32_t mask = s.glyphs[index].code == kZwj ? 1 : 0;
    s.removeGlyph(index);
    --next;
    --end;
    return mask;
}

// ---- predicates ----------------------------------------------------------------------------------

bool noJoinerInSpan(const GlyphString& s, int32_t first, int32_t last, int32_t)
{
    // The scan starts at first + 1 because the boundary before the first record lies outside the
    // span; a span of one record therefore passes.
    for (int32_t b = first + 1; b <= last; ++b) {
        if (maskAt(s, b) != 3)
            return false;
    }
    return true;
}

bool noZwnjInSpan(const GlyphString& s, int32_t first, int32_t last, int32_t)
{
    // A ZWJ mask of 1 passes here but fails noJoinerInSpan, so consonant, halant, ZWJ can still
    // take its half form while conjuncts are refused.
    for (int32_t b = first + 1; b <= last; ++b) {
        if (maskAt(s, b) == 0)
            return false;
    }
    return true;
}

bool classSpan(const GlyphString& s, int32_t first, int32_t last, int32_t mask, int32_t value)
{
    for (int32_t i = first; i <= last; ++i) {
        if ((s.shapingClass(i) & mask) != value)
            return false;
    }
    return true;
}

// The mask keeps the category and bit 0x10. prepareIndic writes the same class on the consonant
// and its halant, so the pair matches as a whole.
bool rephSpan(const GlyphString& s, int32_t f, int32_t l, int32_t) { return classSpan(s, f, l, 0x17, 0x11); }
// Bits 0xC0 choose the form: 0xC0 pre-base, 0x40 below-base, 0x80 post-base. This test and the
// next two hold just for pairs that prepareIndic marked on both records.
bool preBaseFormSpan(const GlyphString& s, int32_t f, int32_t l, int32_t) { return classSpan(s, f, l, 0xC7, 0xC1); }
bool belowBaseFormSpan(const GlyphString& s, int32_t f, int32_t l, int32_t) { return classSpan(s, f, l, 0xC7, 0x41); }
bool postBaseFormSpan(const GlyphString& s, int32_t f, int32_t l, int32_t) { return classSpan(s, f, l, 0xC7, 0x81); }
bool wordInitialSpan(const GlyphString& s, int32_t f, int32_t, int32_t) { return f == 0 || s.isWordBoundary(f); }

constexpr uint32_t T(const char (&t)[5]) { return openTypeTag(t); }

// Applied in this order, before any reordering, so the features see the records in logical order.
// Each predicate limits a feature to spans whose classes or joiner masks allow it.
const ScriptFeature kStage1[] = {
    { T("ccmp"), nullptr, 0 },
    { T("locl"), nullptr, 0 },
    { T("nukt"), nullptr, 0 },
    { T("akhn"), noJoinerInSpan, 0 },
    { T("rphf"), rephSpan, 0 },
    { T("rkrf"), noJoinerInSpan, 0 },
    { T("pref"), preBaseFormSpan, 0 },
    { T("blwf"), belowBaseFormSpan, 0 },
    { T("abvf"), noJoinerInSpan, 0 },
    { T("pstf"), postBaseFormSpan, 0 },
    { T("half"), noZwnjInSpan, 0 },
    { T("vatu"), nullptr, 0 },
    { T("cjct"), noJoinerInSpan, 0 },
};
// The index of blwf in kStage1, counted from 0; it has to follow when rows are inserted or moved,
// because shapeIndic swaps the predicate of that row.
constexpr int32_t kBelowFormFeature = 7;

// Applied after reorderIndicSyllable, so these features match glyphs in visual order.
const ScriptFeature kStage2[] = {
    { T("init"), wordInitialSpan, 0 },
    { T("pres"), noJoinerInSpan, 0 },
    { T("clig"), noJoinerInSpan, 0 },
    { T("abvs"), nullptr, 0 },
    { T("blws"), nullptr, 0 },
    { T("psts"), noZwnjInSpan, 0 },
    { T("haln"), nullptr, 0 },
};

const ScriptFeature kIndicGpos[] = { { T("abvm"), nullptr, 0 }, { T("blwm"), nullptr, 0 }, { T("dist"), nullptr, 0 } };

// A tag without an older counterpart comes back unchanged, and shapeIndic relies on that
// comparison to know whether a fallback exists.
uint32_t oldStyleTag(uint32_t tag)
{
    const uint32_t pairs[][2] = { { T("dev2"), T("deva") }, { T("bng2"), T("beng") }, { T("gjr2"), T("gujr") },
        { T("gur2"), T("guru") }, { T("knd2"), T("knda") }, { T("mlm2"), T("mlym") }, { T("ory2"), T("orya") },
        { T("tel2"), T("telu") }, { T("tml2"), T("taml") } };
    for (const auto& pair : pairs) {
        if (pair[0] == tag)
            return pair[1];
    }
    return tag;
}

// One record from `from` to stand before the record now at `to` (to <= from).
void moveBack(GlyphString& s, int32_t from, int32_t to)
{
    if (to < from)
        s.moveGlyphs(from, from + 1, to);
}

} // namespace

int32_t indicClassOf(uint32_t code)
{
    if (code >= 0x0900 && code < 0x0E00)
        return kIndicClasses[code - 0x0900];
    if (code >= 0x1780 && code < 0x1800)
        return kKhmerClasses[code - 0x1780];
    // The space, the no-break space and the dotted circle count as consonants, so a sign without a
    // letter has a base to sit on.
    return code == 0x20 || code == 0xA0 || code == 0x25CC ? 1 : 0;
}

int32_t splitIndicVowel(GlyphString& s, int32_t index)
{
    return decomposeSign(s, index, kVowelSplits, static_cast<int32_t>(std::size(kVowelSplits)));
}

// Works cluster by cluster, leaving a shaping class on the records and a joiner mask on the
// boundaries, which shapeIndic and the predicates read. The string changes length on the way, so
// the caller must go on with the returned end.
int32_t prepareIndic(GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t c = first; c < end && s.error == 0;) {
        int32_t next = s.nextCluster(c, end);
        uint32_t code = s.glyphs[c].code;
        if (s.kind(c) != kGlyphCharacter) {
            c = next;
            continue;
        }
        if (isLineEndCharacter(code)) {
            for (int32_t r = c; r < next; ++r) {
                s.glyphs[r].code = 0x20;
                // Just the first record of a line-end cluster keeps an advance, so CR followed by
                // LF in one cluster does not become two spaces wide.
                s.setZeroAdvance(r, r > c);
            }
            c = next;
            continue;
        }
        // Joiners are let through because the scan below turns them into boundary masks.
        if (hasHiddenFlag(code) && !isJoiner(code)) {
            if (hideControl(s, c) < 0) {
                --next;
                --end;
            }
            c = next;
            continue;
        }
        // Base scan: consonants, independent vowels, nuktas and halants with their joiners.
        int32_t i = c;
        // Index of a nukta with bit 0x40, which has to move behind the whole base; -1 means there
        // is none.
        int32_t shiftedNukta = -1;
        while (i < next && s.error == 0) {
            int32_t cls = classSplitting(s, i, next, end);
            int32_t category = categoryOf(cls);
            if (category == 0 || category == 4 || category == 6)
                break;
            // Reached by a halant or nukta that no consonant before it has taken up, such as one
            // that opens the cluster.
            if (category == 2 || category == 5) {
                s.setShapingClass(i, category == 2 ? 2 : cls);
                ++i;
                continue;
            }
            s.setShapingClass(i, 1);
            int32_t remembered = 3;
            int32_t j = i + 1;
            if (j < next && isJoiner(s.glyphs[j].code))
                remembered = takeJoiner(s, j, next, end);
            if (j < next && categoryOf(indicClassOf(s.glyphs[j].code)) == 5) {
                int32_t nukta = indicClassOf(s.glyphs[j].code);
                setMask(s, j, 3);
                // A ZWNJ between consonant and nukta gives the nukta class 0x25, which lacks bit
                // 0x40 and so keeps the matra test below from applying to it.
                s.setShapingClass(j, remembered == 0 ? 0x25 : nukta);
                if ((nukta & 0x40) != 0)
                    shiftedNukta = j;
                remembered = 3;
                ++j;
            }
            setMask(s, j, remembered);
            if (j < next && categoryOf(indicClassOf(s.glyphs[j].code)) == 2) {
                s.setShapingClass(j, 2);
                if (j + 1 < next && isJoiner(s.glyphs[j + 1].code)) {
                    int32_t joiner = takeJoiner(s, j + 1, next, end);
                    // Consonant, halant, ZWJ, consonant becomes three records with mask 1 before
                    // the halant and 0 after it: the half form is allowed, but nothing ligates
                    // across to the second consonant. With ZWNJ both masks are 0 and the halant
                    // stays visible.
                    setMask(s, j, joiner);
                    setMask(s, j + 1, 0);
                } else {
                    setMask(s, j + 1, 3);
                }
                ++j;
            }
            i = j;
        }
        // Clearing the mask before a closing halant blocks the half feature. This must precede the
        // reph test, which needs a mask of 3: a cluster of just reph consonant and halant is
        // thereby not made a reph.
        int32_t baseEnd = i;
        // A final virama stays visible.
        if (baseEnd - c > 1 && s.shapingClass(baseEnd - 1) == 2 && maskAt(s, baseEnd - 1) == 3
            && maskAt(s, baseEnd) == 3)
            setMask(s, baseEnd - 1, 0);
        // Reph, then the trailing consonant forms from the end of the base.
        int32_t first0 = indicClassOf(s.glyphs[c].code);
        int32_t rephEnd = c;
        if (baseEnd - c >= 2 && (first0 & 0x17) == 0x11 && s.shapingClass(c + 1) == 2 && maskAt(s, c + 1) == 3) {
            s.setShapingClass(c, first0);
            s.setShapingClass(c + 1, first0);
            rephEnd = c + 2;
        }
        // Walks backwards over pairs of halant and consonant and stops at the first consonant
        // without a form, which stays the base. rephEnd keeps the walk from reclassifying the reph
        // pair.
        for (int32_t k = baseEnd; k - 2 >= rephEnd; k -= 2) {
            int32_t consonant = indicClassOf(s.glyphs[k - 1].code);
            if (categoryOf(consonant) != 1 || (consonant & 0xC0) == 0 || s.shapingClass(k - 2) != 2
                || maskAt(s, k - 1) != 3)
                break;
            // Dropping bit 0x10 keeps the pair from matching rephSpan, as a consonant may have
            // both a reph and a trailing form.
            s.setShapingClass(k - 2, consonant & ~0x10);
            s.setShapingClass(k - 1, consonant & ~0x10);
        }
        bool aboveMatraShifts = false;
        if (shiftedNukta >= 0 && shiftedNukta < baseEnd - 1) {
            s.moveGlyphs(shiftedNukta, shiftedNukta + 1, baseEnd);
            aboveMatraShifts = (s.shapingClass(baseEnd - 1) & 0x47) == 0x45;
        }
        // The signs after the base.
        for (int32_t r = baseEnd; r < next && s.error == 0; ++r) {
            int32_t cls = classSplitting(s, r, next, end);
            s.setShapingClass(r, cls);
            if (aboveMatraShifts && (cls & 0x77) == 0x24)
                s.setShapingClass(baseEnd - 1, 0x35);
            // The joiner after a sign becomes the mask of the boundary behind it; when there is
            // none the mask is set to 3, so no older value remains.
            if (r + 1 < next && isJoiner(s.glyphs[r + 1].code))
                setMask(s, r + 1, takeJoiner(s, r + 1, next, end));
            else
                setMask(s, r + 1, 3);
        }
        c = next;
    }
    return end;
}

int32_t prepareKhmer(GlyphString& s, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end && s.error == 0; ++i) {
        uint32_t code = s.glyphs[i].code;
        if (s.kind(i) != kGlyphCharacter
            || !(code == 0x17BE || code == 0x17BF || code == 0x17C0 || code == 0x17C4 || code == 0x17C5))
            continue;
        const uint32_t parts[2] = { 0x17C1, code };
        s.substituteMultiple(i, parts, 2);
        if (s.error == 0) {
            ++end;
            // Steps over the second part, which is the original code; otherwise the loop would
            // meet it again and split it without end.
            ++i;
        }
    }
    return prepareIndic(s, first, end);
}

// Expects the classes of prepareIndic after the first feature stage. The counters hold how many
// records of each kind are already placed, and a target position is the sum of the counters that
// come before that kind, so records of one kind keep their order.
void reorderIndicSyllable(GlyphString& s, int32_t start, int32_t end)
{
    // Counts the records that still carry the reph class, for instance one after rphf formed a
    // ligature or two if it did not apply.
    int32_t j = 0;
    while (start + j < end && (s.shapingClass(start + j) & 0x17) == 0x11)
        ++j;
    int32_t rephClass = j > 0 ? s.shapingClass(start) : 0;
    int32_t i = start + j;
    int32_t q = 0;
    int32_t r = -1;
    while (i < end) {
        int32_t sc = s.shapingClass(i);
        int32_t category = categoryOf(sc);
        if (sc != 1 && category != 0 && category != 2 && category != 5)
            break;
        ++q;
        if (category == 2) {
            r = i;
            // A virama still visible in the base cancels the reph move: with j at 0 the reph
            // records stay at the start.
            if (j != 0) {
                q += 2;
                j = 0;
            }
        }
        ++i;
    }
    // b is the first position after a reph that will move, and q the number of base records from
    // there.
    int32_t b = start + j;
    int32_t p = 0, l = 0, r2 = 0;
    // A pre-base record goes after the last visible virama, else to its place before the base.
    auto placePreBase = [&](int32_t at, int32_t beforeBase, int32_t& counter) {
        if (r >= 0) {
            moveBack(s, at, r + 1);
            // Advancing r with the insertion makes the next pre-base record land after this one.
            ++r;
            ++q;
        } else {
            moveBack(s, at, beforeBase);
            ++counter;
        }
    };
    for (; i < end && s.error == 0; ++i) {
        int32_t form = s.shapingClass(i) & 0xC7;
        if (form == 0x41) {
            // With b = 0 and one base record, a post-base form followed by a below-base form is
            // swapped: the post form stays at 1 and sets r2, then the below form moves from 2 to
            // 1.
            moveBack(s, i, b + p + q + l);
            ++l;
        } else if (form == 0x81) {
            moveBack(s, i, b + p + q + l + r2);
            ++r2;
        } else if (form == 0xC1) {
            placePreBase(i, b + p, p);
        } else {
            break;
        }
    }
    int32_t o = 0;
    while (i < end && categoryOf(s.shapingClass(i)) == 5) {
        ++o;
        ++i;
    }
    int32_t k = 0, aA = 0, aB = 0, aP = 0, mB = 0, dB = 0, mA = 0, mP = 0, dA = 0, dP = 0;
    for (; i < end && s.error == 0; ++i) {
        int32_t sc = s.shapingClass(i);
        // d is the place just behind the base; below also skips the below-base forms, nuktas and
        // attached signs that follow it.
        int32_t d = b + p + k + q;
        int32_t below = d + l + o + aA + aB + aP;
        if ((sc & 0x37) == 0x04) {
            placePreBase(i, b + k, k);
        } else if ((sc & 0x47) == 0x44) {
            // Position 0 cannot occur here, since such a class already met the first test.
            int32_t position = (sc >> 4) & 3;
            if (position == 2)
                moveBack(s, i, d + aA++);
            else if (position == 3)
                moveBack(s, i, d + aA + aB++);
            else if (position == 1)
                moveBack(s, i, d + aA + aB + aP++);
        } else if ((sc & 0x77) == 0x34) {
            moveBack(s, i, below + mB++);
        } else if ((sc & 0x77) == 0x36) {
            moveBack(s, i, below + mB + dB++);
        } else if ((sc & 0x77) == 0x24) {
            moveBack(s, i, below + mB + dB + mA++);
        } else if ((sc & 0x77) == 0x14) {
            // From here r2 is added, so these signs stand after the post-base consonant forms,
            // while the earlier groups stand before them.
            moveBack(s, i, below + r2 + mB + dB + mA + mP++);
        } else if ((sc & 0x77) == 0x26) {
            moveBack(s, i, below + r2 + mB + dB + mA + mP + dA++);
        } else if ((sc & 0x77) == 0x16) {
            moveBack(s, i, below + r2 + mB + dB + mA + mP + dA + dP++);
        }
    }
    if (j != 0) {
        // The reph goes behind the above-base signs; a class with 0x31 under mask 0x37 also passes
        // the post-base forms and their signs.
        int32_t to = b + p + k + q + l + o + aA + aB + aP + mB + dB + mA;
        if ((rephClass & 0x37) == 0x31)
            to += r2 + mP;
        // Each pass takes the record now at start and puts it just before the same target, so a
        // reph of two records keeps its order.
        for (int32_t n = 0; n < j && to > start + j; ++n)
            s.moveGlyphs(start, start + 1, to);
    }
}

// The run must have gone through prepareIndic or prepareKhmer. The font and script of its first
// record serve the whole run, and end is renewed after each feature because substitutions change
// the length.
int32_t shapeIndic(GlyphString& s, int32_t first, int32_t end, int32_t resolution)
{
    if (first >= end || s.error != 0)
        return end;
    FontFace* font = s.glyphs[first].font;
    uint32_t tag = scriptTagFor(s.script(first));
    bool newModel = true;
    if (font != nullptr && font->hasGsub()) {
        int32_t error = 0;
        LayoutTables tables = LayoutTables::of(*font);
        if (hasScript(error, tables, true, tag) == 0 && oldStyleTag(tag) != tag) {
            tag = oldStyleTag(tag);
            newModel = false;
            // The older model orders a trailing form consonant then halant.
            for (int32_t i = first; i + 1 < end; ++i) {
                int32_t sc = s.shapingClass(i);
                // Equal neighbouring classes identify the halant and consonant pair marked by
                // prepareIndic. As both carry the same class, the swap leaves the class sequence
                // intact and the predicates still match.
                if ((sc & 0xC0) != 0 && (sc & 0x17) != 0x11 && categoryOf(sc) == 1 && s.shapingClass(i + 1) == sc) {
                    s.moveGlyphs(i + 1, i + 2, i);
                    ++i;
                }
            }
        }
        for (int32_t f = 0; f < static_cast<int32_t>(std::size(kStage1)) && s.error == 0; ++f) {
            ScriptFeature feature = kStage1[f];
            if (f == kBelowFormFeature && !newModel)
                feature.predicate = noJoinerInSpan;
            end = applySingleFeature(s, first, end, tag, feature);
        }
    }
    // Reordering sits between the stages because it depends on which halants the first stage left
    // visible.
    for (int32_t c = first; c < end && s.error == 0;) {
        int32_t next = s.nextCluster(c, end);
        reorderIndicSyllable(s, c, next);
        c = next;
    }
    if (font != nullptr && font->hasGsub()) {
        for (const ScriptFeature& feature : kStage2)
            end = applySingleFeature(s, first, end, tag, feature);
    }
    ScriptFeatureExtras extras { nullptr, 0, kIndicGpos, 3 };
    return applyScriptFeatures(s, first, end, resolution, tag, extras);
}

} // namespace tapestry::fonts
