/*
 * Analyses a range of glyph records in place, turning raw characters into the levels, boundaries,
 * scripts and switches that shaping reads from the string. The main pass resolves bidi levels
 * paragraph by paragraph when the text needs them, then marks clusters, words, scripts and
 * automatic kerning in that order, because word marks and scripts rely on cluster boundaries and
 * kerning relies on scripts. Nested strings of group records are entered recursively. Bidi levels
 * are worked out on temporary arrays with one entry per unit and written back at the end.
 * Automatic rotation, symbol font remapping and case conversion are separate entry points, and
 * case conversion can lengthen the range.
 */
#include "runtime/fonts/textlayout/TextAnalysis.h"

#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"

namespace tapestry::fonts {

namespace {

// The implicit rules add at most 2 to an even level and 1 to an odd one, so resolved levels reach
// 62 at most (60 + 2 or 61 + 1) and fit the byte arrays.
constexpr int32_t kMaxExplicitLevel = 61;
// Serves as "nothing yet" for bidi classes, overrides, grapheme classes and scripts alike. It must
// stay negative and fit int8_t, because the override stack stores it in that type.
constexpr int32_t kNoClass = -1;

// The index of the embedding-end record matching the start at index, or end when it has none.
int32_t embeddingEnd(const GlyphString& string, int32_t index, int32_t end)
{
    // Counts the starts opened after index. For the records start, a, start, b, end, end searched
    // from 0, the first end finds depth 1 and lowers it to 0, and the second finds 0 and is the
    // match.
    int32_t depth = 0;
    for (int32_t i = index + 1; i < end; ++i) {
        uint32_t k = string.kind(i);
        if (k == kGlyphEmbeddingStart)
            ++depth;
        else if (k == kGlyphEmbeddingEnd && depth-- == 0)
            return i;
    }
    return end;
}

// A coarse range test used only to decide whether the bidi pass can be skipped, so it may include
// too much at no cost but time. It takes in all of U+202A to U+202E, the left-to-right controls
// too, since these need the explicit level rules.
bool isRightToLeftCharacter(uint32_t c)
{
    return (c >= 0x590 && c <= 0x8FF) || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0xFB1D && c <= 0xFDFF)
        || (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// The bidi units of a range in order: text and graphic records, embedded runs as one unit each,
// the units of nested groups in place of their group record.
template <typename Visit> void walkUnits(GlyphString& string, int32_t first, int32_t end, Visit&& visit)
{
    // resolveBidiLevels runs this walk three times and pairs units with array entries by position
    // alone, so the order and choice of units must not depend on anything a visitor changes.
    for (int32_t i = first; i < end; ++i) {
        uint32_t k = string.kind(i);
        if (k == kGlyphEmbeddingEnd)
            continue;
        if (k == kGlyphGroup) {
            // The visitor is called with the nested string and an index into it, so it must use
            // the string it is handed and not the outer one.
            if (GlyphString* nested = string.glyphs[i].nested)
                walkUnits(*nested, 0, nested->count, visit);
            continue;
        }
        visit(string, i);
        // Continues after the matching end record. Without a match the index becomes end and the
        // walk stops, so an unclosed run swallows the rest of the range.
        if (k == kGlyphEmbeddingStart)
            i = embeddingEnd(string, i, end);
    }
}

// An embedded run weighs on its surroundings as one neutral, whatever it holds, and other records
// without text act like white space.
int32_t unitClass(GlyphString& string, int32_t i)
{
    uint32_t k = string.kind(i);
    if (k == kGlyphEmbeddingStart)
        return kBidiON;
    if (!string.isText(i))
        return kBidiWS;
    return bidiClass(static_cast<int32_t>(string.glyphs[i].code));
}

bool isStrongOrNumber(int32_t c) { return c == kBidiL || c == kBidiR || c == kBidiEN || c == kBidiAN; }

bool isNeutral(int32_t c) { return c == kBidiB || c == kBidiS || c == kBidiWS || c == kBidiON || c == kBidiBN; }

// Weak, neutral and implicit rules on one level run [start, end) of the unit arrays.
void resolveRun(uint8_t* cls, uint8_t* levels, int32_t start, int32_t end, int32_t sos, int32_t eos)
{
    // Read once before anything is changed: all entries of the run share this level on entry,
    // while the last loop raises them one by one.
    int32_t level = levels[start];
    // W1: non-spacing marks take the type before them.
    int32_t prev = sos;
    for (int32_t i = start; i < end; ++i) {
        if (cls[i] == kBidiBN)
            continue;
        // A mark at the start of the run takes sos. Boundary neutrals are passed over without
        // updating prev, so a mark behind one still takes the type in front of it.
        if (cls[i] == kBidiNSM)
            cls[i] = static_cast<uint8_t>(prev);
        prev = cls[i];
    }
    // W2, W3: European numbers after Arabic letters become Arabic numbers; AL becomes R.
    int32_t strong = sos;
    for (int32_t i = start; i < end; ++i) {
        int32_t c = cls[i];
        if (c == kBidiL || c == kBidiR || c == kBidiAL)
            strong = c;
        else if (c == kBidiEN && strong == kBidiAL)
            cls[i] = kBidiAN;
    }
    // From here on AL no longer occurs, so the later rules need to test only for R.
    for (int32_t i = start; i < end; ++i) {
        if (cls[i] == kBidiAL)
            cls[i] = kBidiR;
    }
    // W4: a single separator between two numbers of one kind joins them.
    auto neighbour = [&](int32_t i, int32_t step) {
        // Boundary neutrals are looked through, and the edge of the run gives kNoClass, so a
        // separator at either edge never joins anything.
        for (int32_t j = i + step; j >= start && j < end; j += step) {
            if (cls[j] != kBidiBN)
                return static_cast<int32_t>(cls[j]);
        }
        return kNoClass;
    };
    for (int32_t i = start; i < end; ++i) {
        int32_t c = cls[i];
        if (c != kBidiES && c != kBidiCS)
            continue;
        // In "1,2" the comma sees a number on both sides and becomes one. In "1,,2" each comma
        // sees the other comma, so neither changes. ES joins European numbers only, CS joins
        // either kind.
        int32_t before = neighbour(i, -1);
        int32_t after = neighbour(i, 1);
        if (before == kBidiEN && after == kBidiEN)
            cls[i] = kBidiEN;
        else if (c == kBidiCS && before == kBidiAN && after == kBidiAN)
            cls[i] = kBidiAN;
    }
    // W5: terminators next to European numbers become numbers (BNs among them too).
    for (int32_t i = start; i < end;) {
        if (cls[i] != kBidiET && cls[i] != kBidiBN) {
            ++i;
            continue;
        }
        int32_t j = i;
        bool hasTerminator = false;
        while (j < end && (cls[j] == kBidiET || cls[j] == kBidiBN)) {
            hasTerminator = hasTerminator || cls[j] == kBidiET;
            ++j;
        }
        // The whole stretch is converted at once, so one number at either side is enough: in
        // "$$10" both signs become EN. A stretch of boundary neutrals alone is left as it is.
        bool touches = (i > start && cls[i - 1] == kBidiEN) || (j < end && cls[j] == kBidiEN);
        if (hasTerminator && touches) {
            for (int32_t k = i; k < j; ++k)
                cls[k] = kBidiEN;
        }
        i = j;
    }
    // W6: remaining separators and terminators become neutral, with the BNs next to them.
    for (int32_t i = start; i < end; ++i) {
        int32_t c = cls[i];
        if (c != kBidiES && c != kBidiET && c != kBidiCS)
            continue;
        cls[i] = kBidiON;
        // As ON these neighbours take part in the neutral rules with the separator. Left as BN
        // they would be skipped there and simply copy the level before them.
        for (int32_t j = i - 1; j >= start && cls[j] == kBidiBN; --j)
            cls[j] = kBidiON;
        for (int32_t j = i + 1; j < end && cls[j] == kBidiBN; ++j)
            cls[j] = kBidiON;
    }
    // W7: European numbers after L (or an L start) become L.
    strong = sos;
    // Runs after the joining rules so that separators and terminators already turned into numbers
    // follow their number: "1,2" after Latin text is three EN entries here, and all become L and
    // stay at the base level.
    for (int32_t i = start; i < end; ++i) {
        int32_t c = cls[i];
        if (c == kBidiL || c == kBidiR)
            strong = c;
        else if (c == kBidiEN && strong == kBidiL)
            cls[i] = kBidiL;
    }
    // N1, N2: neutral runs take the direction around them when both sides agree, else the embedding's.
    int32_t embedding = (level & 1) != 0 ? kBidiR : kBidiL;
    // Numbers still present count as R when they border a neutral, as the bidi algorithm requires.
    auto direction = [](int32_t c) { return c == kBidiL ? kBidiL : kBidiR; };
    for (int32_t i = start; i < end;) {
        if (!isNeutral(cls[i])) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j < end && isNeutral(cls[j]))
            ++j;
        int32_t before = sos;
        for (int32_t k = i - 1; k >= start; --k) {
            if (isStrongOrNumber(cls[k])) {
                before = direction(cls[k]);
                break;
            }
        }
        int32_t after = j < end ? direction(cls[j]) : eos;
        // For a space between L and R the sides differ, so it becomes R at level 1 and L at level
        // 0. At the edges of the run, sos and eos stand in for the missing side.
        int32_t resolved = before == after ? before : embedding;
        for (int32_t k = i; k < j; ++k) {
            // These three keep their class because resolveBidiLevels looks for them afterwards to
            // set their levels separately.
            if (cls[k] != kBidiBN && cls[k] != kBidiS && cls[k] != kBidiB)
                cls[k] = static_cast<uint8_t>(resolved);
        }
        i = j;
    }
    // I1, I2.
    for (int32_t i = start; i < end; ++i) {
        int32_t c = cls[i];
        if (c == kBidiBN || c == kBidiS || c == kBidiB)
            continue;
        // At level 0, R goes to 1 and numbers to 2; at level 1, L and numbers go to 2. Numbers
        // thus always end on an even level and read left to right.
        if ((level & 1) == 0) {
            if (c == kBidiR)
                levels[i] = static_cast<uint8_t>(level + 1);
            else if (c == kBidiAN || c == kBidiEN)
                levels[i] = static_cast<uint8_t>(level + 2);
        } else if (c == kBidiL || c == kBidiEN || c == kBidiAN) {
            levels[i] = static_cast<uint8_t>(level + 1);
        }
    }
}

// Resolves the inside of each embedded run as a text of its own, with the level stored on its
// start record as base level. Runs inside that run are reached through resolveBidiLevels, so this
// loop jumps past the end. Groups are entered here only for their embedded runs, since their other
// records are units of the outer pass.
void resolveEmbeddedRuns(GlyphString& string, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        uint32_t k = string.kind(i);
        if (k == kGlyphGroup && string.glyphs[i].nested != nullptr && string.glyphs[i].nested->hasEmbeddings) {
            GlyphString& nested = *string.glyphs[i].nested;
            resolveEmbeddedRuns(nested, 0, nested.count);
        }
        if (k != kGlyphEmbeddingStart)
            continue;
        int32_t runEnd = embeddingEnd(string, i, end);
        resolveBidiLevels(string, i + 1, runEnd, string.resolvedLevel(i));
        i = runEnd;
    }
}

// Carries the string through the generic callback; wordBreakClassOf casts back to this type, so it
// may be installed only on a source of this type.
struct WordClassSource : BreakClassSource {
    const GlyphString* string;
};

int32_t wordBreakClassOf(const BreakClassSource* source, int32_t index)
{
    const GlyphString& s = *static_cast<const WordClassSource*>(source)->string;
    if (!s.isText(index))
        return kWordOther;
    return wordBreakClass(static_cast<int32_t>(s.glyphs[index].code));
}

// The scripts for which resolveAutoKerning switches kerning off.
bool isHanOrKana(int32_t script)
{
    return script == kScriptHan || script == kScriptHiragana || script == 28 || script == kScriptKatakana;
}

} // namespace

// True only when nothing in the range can call for a level other than 0, in which case analyseText
// leaves out the bidi pass. The inside of an embedded run is checked too, because the loop goes on
// through its records.
bool isPlainLeftToRight(const GlyphString& string, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        uint32_t k = string.kind(i);
        if (k == kGlyphGroup) {
            const GlyphString* nested = string.glyphs[i].nested;
            if (nested != nullptr && !isPlainLeftToRight(*nested, 0, nested->count))
                return false;
        } else if (k == kGlyphEmbeddingStart) {
            if (string.resolvedLevel(i) != 0)
                return false;
        } else if (string.isText(i) && isRightToLeftCharacter(string.glyphs[i].code)) {
            return false;
        }
    }
    return true;
}

int32_t paragraphEnd(const GlyphString& string, int32_t start, int32_t end)
{
    // With this client option set to 1, line and paragraph separators do not split the range, and
    // it is resolved as one paragraph.
    if (string.client->queryOption(3) == 1)
        return end;
    for (int32_t i = start; i < end; ++i) {
        uint32_t k = string.kind(i);
        if (k == kGlyphEmbeddingStart) {
            // A separator inside an embedded run does not end the outer paragraph.
            i = embeddingEnd(string, i, end);
            continue;
        }
        if (!string.isText(i))
            continue;
        uint32_t c = string.glyphs[i].code;
        // The returned end lies behind the separator, which belongs to the paragraph it closes. CR
        // LF counts as one: with CR at 4 and LF at 5 the result is 6, where stopping after CR
        // would leave LF as a paragraph of its own.
        if (c == 0x0D && i + 1 < end && string.isText(i + 1) && string.glyphs[i + 1].code == 0x0A)
            return i + 2 >= end ? end : i + 2;
        if (c == 0x0D || c == 0x0A || c == 0x1C || c == 0x85 || c == 0x2029)
            return i + 1 >= end ? end : i + 1;
    }
    return end;
}

int32_t firstStrongLevel(const GlyphString& string, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        uint32_t k = string.kind(i);
        if (k == kGlyphGroup) {
            const GlyphString* nested = string.glyphs[i].nested;
            if (nested != nullptr) {
                int32_t level = firstStrongLevel(*nested, 0, nested->count);
                if (level >= 0)
                    return level;
            }
            continue;
        }
        if (!string.isText(i))
            continue;
        // Digits, spaces and punctuation do not decide, so "12" followed by a Hebrew letter gives
        // 1.
        int32_t c = bidiClass(static_cast<int32_t>(string.glyphs[i].code));
        if (c == kBidiL)
            return 0;
        if (c == kBidiR || c == kBidiAL)
            return 1;
    }
    return first == 0 && end == string.count ? 0 : -1;
}

// Resolves one paragraph or one embedded run. A negative level means the base level is taken from
// the first strong character; otherwise the given level is the base. The rules run on the class
// and level arrays, and the records are written only after they finish.
void resolveBidiLevels(GlyphString& string, int32_t first, int32_t end, int32_t level)
{
    if (string.error != 0 || first >= end)
        return;
    // Must come before the levels are stored, because the base level of an embedded run is read
    // from its start record and the last walk overwrites that record.
    if (string.hasEmbeddings)
        resolveEmbeddedRuns(string, first, end);
    int32_t count = 0;
    walkUnits(string, first, end, [&](GlyphString&, int32_t) { ++count; });
    // Happens when the range holds no units, for example just an empty group.
    if (count == 0)
        return;
    FontAllocator& memory = *string.client;
    auto* cls = static_cast<uint8_t*>(memory.allocate(static_cast<size_t>(count)));
    auto* levels = static_cast<uint8_t*>(memory.allocate(static_cast<size_t>(count)));
    // One of the two allocations may have succeeded, so both pointers are given back before the
    // error is set.
    if (cls == nullptr || levels == nullptr) {
        memory.release(cls);
        memory.release(levels);
        string.setError(20, kErrorAllocation);
        return;
    }
    int32_t paragraph = level;
    if (paragraph < 0) {
        paragraph = firstStrongLevel(string, first, end);
        if (paragraph < 0)
            paragraph = 0;
    }

    // Explicit embeddings and overrides; 61 is the deepest level.
    struct Saved {
        uint8_t level;
        int8_t override;
    };
    // A push raises the level by at least 1 and levels stop at 61, so the level limit is met
    // before the 64 entries are used up.
    Saved stack[64];
    int32_t depth = 0;
    int32_t current = paragraph;
    int32_t override = kNoClass;
    int32_t overflow = 0;
    int32_t u = 0;
    walkUnits(string, first, end, [&](GlyphString& s, int32_t i) {
        int32_t c = unitClass(s, i);
        switch (c) {
        case kBidiLRE:
        case kBidiLRO:
        case kBidiRLE:
        case kBidiRLO: {
            bool toEven = c == kBidiLRE || c == kBidiLRO;
            // The next higher even or odd level: from 0, LRE gives 2 and RLE gives 1; from 1, LRE
            // gives 2 and RLE gives 3.
            int32_t next = toEven ? (current + 2) & ~1 : (current + 1) | 1;
            if (next > kMaxExplicitLevel || depth >= 64) {
                // A start that would go too deep changes nothing but is counted, so that a
                // following PDF uses up the count instead of popping a level that is still open.
                ++overflow;
            } else {
                stack[depth++] = { static_cast<uint8_t>(current), static_cast<int8_t>(override) };
                current = next;
                override = c == kBidiLRO ? kBidiL : c == kBidiRLO ? kBidiR : kNoClass;
            }
            // The control keeps its place in the arrays, so units and entries stay in step, but as
            // BN it has no direction of its own.
            c = kBidiBN;
            break;
        }
        case kBidiPDF:
            if (overflow > 0)
                --overflow;
            else if (depth > 0) {
                --depth;
                current = stack[depth].level;
                override = stack[depth].override;
            }
            c = kBidiBN;
            break;
        case kBidiBN:
        case kBidiB:
            break;
        default:
            // Under an override even digits and punctuation take the forced direction, so the weak
            // and neutral rules no longer see them as such.
            if (override != kNoClass)
                c = override;
            break;
        }
        cls[u] = static_cast<uint8_t>(c);
        levels[u] = static_cast<uint8_t>(c == kBidiB ? paragraph : current);
        ++u;
    });

    // Level runs with their start and end types.
    for (int32_t start = 0; start < count;) {
        int32_t runEnd = start + 1;
        while (runEnd < count && levels[runEnd] == levels[start])
            ++runEnd;
        int32_t before = start == 0 ? paragraph : levels[start - 1];
        int32_t after = runEnd == count ? paragraph : levels[runEnd];
        int32_t runLevel = levels[start];
        int32_t sos = ((runLevel > before ? runLevel : before) & 1) != 0 ? kBidiR : kBidiL;
        int32_t eos = ((runLevel > after ? runLevel : after) & 1) != 0 ? kBidiR : kBidiL;
        resolveRun(cls, levels, start, runEnd, sos, eos);
        start = runEnd;
    }
    // Boundary neutrals take the level before them; separators the paragraph level.
    for (int32_t i = 0; i < count; ++i) {
        // Going from left to right lets a chain of boundary neutrals all take the level of the
        // unit before the chain.
        if (cls[i] == kBidiBN)
            levels[i] = static_cast<uint8_t>(i == 0 ? paragraph : levels[i - 1]);
        else if (cls[i] == kBidiS || cls[i] == kBidiB)
            levels[i] = static_cast<uint8_t>(paragraph);
    }

    // Store the levels: a group record gets the paragraph level, an embedded run's start record
    // its unit's level (its inside keeps what its own pass gave it).
    u = 0;
    walkUnits(string, first, end, [&](GlyphString& s, int32_t i) {
        s.setResolvedLevel(i, levels[u++]);
        s.setParagraphLevelOf(i, paragraph);
    });
    for (int32_t i = first; i < end; ++i) {
        if (string.kind(i) == kGlyphGroup) {
            string.setResolvedLevel(i, paragraph);
            string.setParagraphLevelOf(i, paragraph);
        }
    }
    memory.release(cls);
    memory.release(levels);
}

// Boundary i lies before record i, so the array needs an entry at end as well. A pair of
// neighbouring grapheme classes, with some memory of viramas, decides whether a new cluster
// starts.
void markClusters(GlyphString& string, int32_t first, int32_t end)
{
    if (string.error != 0 || first >= end)
        return;
    int32_t before = kNoClass;
    int32_t viramaScript = kNoClass;
    for (int32_t i = first; i < end; ++i) {
        bool isBoundary = true;
        if (!string.isText(i)) {
            if (string.kind(i) == kGlyphGroup && string.glyphs[i].nested != nullptr)
                markClusters(*string.glyphs[i].nested, 0, string.glyphs[i].nested->count);
            string.boundaries[i].word |= boundary::kCluster;
            // Treating the record as a control makes the next character start a new cluster, even
            // a combining mark.
            before = kGraphemeControl;
            continue;
        }
        auto code = static_cast<int32_t>(string.glyphs[i].code);
        int32_t e = graphemeClusterBreak(code);
        int32_t b = before;
        auto isHangul = [&](std::initializer_list<int32_t> bs, std::initializer_list<int32_t> es) {
            bool inB = false;
            bool inE = false;
            for (int32_t x : bs)
                inB = inB || x == b;
            for (int32_t x : es)
                inE = inE || x == e;
            return inB && inE;
        };
        // The first test that matches decides. The first record always starts a cluster, whatever
        // lies before the range, and CR LF is joined before the control test would split it. That
        // test is a range check, so it needs the CR to control constants to be contiguous.
        if (b == kNoClass)
            isBoundary = true;
        else if (e == kGraphemeOther)
            isBoundary = b != kGraphemePrepend;
        else if (b == kGraphemeCR && e == kGraphemeLF)
            isBoundary = false;
        else if ((b >= kGraphemeCR && b <= kGraphemeControl) || (e >= kGraphemeCR && e <= kGraphemeControl))
            isBoundary = true;
        else if (isHangul({ kGraphemeL }, { kGraphemeL, kGraphemeV, kGraphemeLV, kGraphemeLVT })
            || isHangul({ kGraphemeLV, kGraphemeV }, { kGraphemeV, kGraphemeT })
            || isHangul({ kGraphemeLVT, kGraphemeT }, { kGraphemeT }))
            isBoundary = false;
        else if (e == kGraphemeExtend || e == kGraphemeSpacingMark || e == kGraphemeSpacingVirama
            || e == kGraphemeVirama) {
            isBoundary = false;
            // A mark after a virama passes the virama class on through e, so consonant, virama,
            // mark, consonant still forms one cluster. The script is remembered because the second
            // consonant joins only if it belongs to the virama's script.
            if (e == kGraphemeSpacingVirama || e == kGraphemeVirama)
                viramaScript = scriptCode(code);
            else if (b == kGraphemeSpacingVirama || b == kGraphemeVirama)
                e = b;
        } else if (b == kGraphemePrepend)
            isBoundary = false;
        else if ((b == kGraphemeSpacingVirama || b == kGraphemeVirama) && e == kGraphemeConjunctConsonant
            && scriptCode(code) == viramaScript)
            isBoundary = false;
        if (isBoundary)
            string.boundaries[i].word |= boundary::kCluster;
        else
            string.boundaries[i].word &= ~(boundary::kCluster | boundary::kCaret);
        before = e;
    }
    string.boundaries[end].word |= boundary::kCluster;
}

// Needs the cluster marks of markClusters. Word breaking runs separately on each stretch between
// groups, so no word reaches across a group, and a group has a word boundary on both sides.
void markWords(GlyphString& string, int32_t first, int32_t end)
{
    if (string.error != 0 || first >= end)
        return;
    WordClassSource source;
    source.classAt = wordBreakClassOf;
    source.string = &string;
    for (int32_t runStart = first; runStart < end;) {
        int32_t runEnd = runStart;
        while (runEnd < end && string.kind(runEnd) != kGlyphGroup)
            ++runEnd;
        if (runEnd > runStart) {
            string.boundaries[runStart].word |= boundary::kWord;
            for (int32_t at = runStart; at < runEnd;) {
                at = nextWordBoundary(at, runEnd, source);
                if (at <= runStart)
                    break;
                // A word break that falls inside a cluster is dropped, so a word never splits a
                // cluster.
                if (string.isClusterBoundary(at))
                    string.boundaries[at].word |= boundary::kWord;
            }
        }
        if (runEnd < end) {
            if (GlyphString* nested = string.glyphs[runEnd].nested)
                markWords(*nested, 0, nested->count);
            string.boundaries[runEnd].word |= boundary::kWord;
            ++runEnd;
            string.boundaries[runEnd].word |= boundary::kWord;
        }
        runStart = runEnd;
    }
}

// Gives whole clusters one script. In "(α,б" the comma takes Greek from the letter before it, the
// last letter is Cyrillic, and the opening bracket gets Greek from the loop at the end. A group
// starts afresh and does not affect the script around it.
void assignScripts(GlyphString& string, int32_t first, int32_t end)
{
    if (string.error != 0 || first >= end)
        return;
    int32_t current = kNoClass;
    int32_t firstScript = kScriptLatin;
    int32_t firstDecided = kNoClass;
    for (int32_t c = first; c < end;) {
        int32_t next = string.nextCluster(c, end);
        if (!string.isText(c)) {
            if (string.kind(c) == kGlyphGroup && string.glyphs[c].nested != nullptr)
                assignScripts(*string.glyphs[c].nested, 0, string.glyphs[c].nested->count);
            c = next;
            continue;
        }
        int32_t decided = kNoClass;
        // The first character with a script of its own speaks for the cluster, so a common base
        // followed by a mark of a definite script takes the mark's script.
        for (int32_t r = c; r < next; ++r) {
            int32_t s = scriptCode(static_cast<int32_t>(string.glyphs[r].code));
            if (s == 125 || s == kScriptCommon)
                continue;
            decided = s;
            break;
        }
        int32_t script = kNoClass;
        // kScriptNone ends the search within the cluster but decides nothing, so such a cluster
        // continues the current script.
        if (decided != kNoClass && decided != kScriptNone) {
            script = decided;
            current = decided;
            if (firstDecided == kNoClass) {
                firstDecided = c;
                firstScript = decided;
            }
        } else if (current != kNoClass) {
            script = current;
        }
        if (script != kNoClass) {
            for (int32_t r = c; r < next; ++r)
                string.setScript(r, script);
        }
        c = next;
    }
    // The clusters before the first decided one take its script (Latin when none was decided).
    int32_t stop = firstDecided == kNoClass ? end : firstDecided;
    for (int32_t r = first; r < stop; ++r) {
        if (string.isText(r))
            string.setScript(r, firstScript);
    }
}

void resolveAutoKerning(GlyphString& string, int32_t first, int32_t end)
{
    if (string.error != 0)
        return;
    for (int32_t i = first; i < end; ++i) {
        if (!string.isText(i) || string.kerning(i) != 2)
            continue;
        // Kerning value 2 means automatic and becomes 1 or 0 here. Kerning concerns the pair with
        // the record before, so the first record of a string gets 0, and both scripts must be
        // known already. The record before may lie outside the range.
        bool on = i > 0 && string.isText(i - 1) && !isHanOrKana(string.script(i)) && !isHanOrKana(string.script(i - 1));
        string.setKerning(i, on ? 1 : 0);
    }
}

void analyseText(GlyphString& string, int32_t first, int32_t end)
{
    if (string.error != 0 || first >= end)
        return;
    // With a paragraph level of 1 even plain Latin text needs the pass, since its letters must be
    // raised to level 2.
    if (string.paragraphLevel == 1 || !isPlainLeftToRight(string, first, end)) {
        for (int32_t start = first; start < end;) {
            // The end is always beyond start, so the loop advances. With a negative paragraph
            // level each paragraph finds its own direction.
            int32_t stop = paragraphEnd(string, start, end);
            resolveBidiLevels(string, start, stop, string.paragraphLevel);
            start = stop;
        }
    }
    markClusters(string, first, end);
    markWords(string, first, end);
    assignScripts(string, first, end);
    resolveAutoKerning(string, first, end);
}

void resolveAutoRotation(GlyphString& string, int32_t first, int32_t end, int32_t rotationA, int32_t rotationB)
{
    if (string.error != 0)
        return;
    for (int32_t c = first; c < end;) {
        int32_t next = string.nextCluster(c, end);
        if (string.kind(c) == kGlyphGroup && string.glyphs[c].nested != nullptr) {
            GlyphString& nested = *string.glyphs[c].nested;
            // Inside a group automatic rotation always becomes 0, whatever the caller chose for
            // the outer text.
            resolveAutoRotation(nested, 0, nested.count, 0, 0);
        } else if (string.isText(c) && string.rotation(c) == 4) {
            int32_t width = eastAsianWidth(static_cast<int32_t>(string.glyphs[c].code));
            // The first character decides for the cluster, so a mark turns with its base. Wide and
            // fullwidth characters take rotationA, all others rotationB; records with a fixed
            // rotation are left alone.
            int32_t rotation = width == kWidthF || width == kWidthW ? rotationA : rotationB;
            for (int32_t r = c; r < next; ++r) {
                if (string.rotation(r) == 4)
                    string.setRotation(r, rotation);
            }
        }
        c = next;
    }
}

// Overwrites the character codes themselves, so any pass that looks up properties by code
// afterwards sees the remapped value.
void remapSymbolFonts(GlyphString& string, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        uint32_t k = string.kind(i);
        if (k == kGlyphGroup && string.glyphs[i].nested != nullptr) {
            GlyphString& nested = *string.glyphs[i].nested;
            remapSymbolFonts(nested, 0, nested.count);
        } else if (k == kGlyphCharacter && string.glyphs[i].font != nullptr && string.glyphs[i].font->isSymbolFont()) {
            int32_t error = 0;
            string.glyphs[i].code = string.glyphs[i].font->symbolCharacter(error, string.glyphs[i].code);
        }
    }
}

// Returns the new end, which callers must use from then on because one character can become up to
// three. Uppercasing U+00DF gives two records of S and moves the end by 1.
int32_t convertCase(GlyphString& string, int32_t first, int32_t end, int32_t mode)
{
    if (mode == kCaseNone || string.error != 0)
        return end;
    for (int32_t i = first; i < end && string.error == 0; ++i) {
        if (!string.isText(i) || string.kind(i) != kGlyphCharacter)
            continue;
        // Read for each record, so Turkish and other text can be mixed in one range and each
        // follows its own casing of i.
        uint32_t conditions = kCaseKeepIotaSubscript | (usesTurkicCasing(string.glyphs[i].locale) ? kCaseTurkic : 0u);
        auto code = static_cast<int32_t>(string.glyphs[i].code);
        int32_t mapped[3];
        int32_t n = mode == kCaseLower ? toLowerFull(code, conditions, mapped) : toUpperFull(code, conditions, mapped);
        if (n <= 0)
            continue;
        int32_t typographic = mode == kCaseUpper ? 2 : mode == kCaseLower ? 0 : 3;
        // A character that is already a capital, or has no case, keeps its normal form in this
        // mode; only converted letters get 3. Thus "Ab" gives A with 0 and B with 3.
        if (mode == kCaseCapsAndSmallCaps && n == 1 && mapped[0] == code)
            typographic = 0;
        uint32_t codes[3];
        for (int32_t k = 0; k < n; ++k)
            codes[k] = static_cast<uint32_t>(mapped[k]);
        string.substituteMultiple(i, codes, n);
        if (string.error != 0)
            break;
        for (int32_t k = 0; k < n; ++k)
            string.setTypographicCase(i + k, typographic);
        // Steps over the records just written so that they are not converted again.
        i += n - 1;
        end += n - 1;
    }
    return end;
}

} // namespace tapestry::fonts
