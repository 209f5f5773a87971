/*
 * Walks one composed line of a glyph string in visual order and reports glyphs, graphics, groups
 * and caret atoms to a client with their pen positions. Walker recurses through the embedding
 * levels, moves the pen record by record and gathers extents into atoms that close at cluster
 * boundaries. Recorder is one such client: it packs the calls into opcodes and 32-bit operands and
 * writes only what differs from a running state. Replay rebuilds that state to make the same
 * calls, so both sides must change it in step. A recorded list goes back through
 * releaseLineDisplayList with the allocator it was made from.
 */
#include "runtime/fonts/textlayout/LineWalker.h"

#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/textlayout/OpenTypeLayout.h"

#include <algorithm>
#include <cstring>

namespace tapestry::fonts {

// The callbacks do nothing by default, so a client overrides only those it needs; Recorder
// overrides all seven.
void LineWalkerClient::glyph(FontFace*, uint32_t, int32_t, const void*, int32_t, int32_t, int32_t) { }
void LineWalkerClient::graphic(const void*, const void*, int32_t, int32_t, int32_t) { }
void LineWalkerClient::groupStart(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { }
void LineWalkerClient::groupEnd() { }
void LineWalkerClient::atomBoundary(int32_t) { }
void LineWalkerClient::atomCursors(int32_t, int32_t) { }
void LineWalkerClient::atom(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { }

namespace {

constexpr int32_t kModuleLineDisplayList = 34;

// The sum is taken in 64 bits so that two large edges cannot overflow it. The halving rounds
// towards zero: -3 and 0 give -1. Recorder and replay both derive an atom's middle through this
// function, so the rounding has to stay the same for both.
int32_t midpoint(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2); }

// A caret unit: its edges and the two boundaries it lies between. The start is the boundary the
// walk enters by and the end the one it leaves by, so in a backward run record 4 starts at
// boundary 5 and ends at boundary 4.
struct Atom {
    int32_t left = 0;
    int32_t middle = 0;
    int32_t right = 0;
    int32_t startIndex = 0;
    int32_t endIndex = 0;
    int32_t startWord = 0;
    int32_t endWord = 0;
    int32_t level = 0;
    // Whether the atom's start and end (in text order) are caret stops of the text: cluster
    // boundaries, not the inner boundaries of a ligature glyph.
    int32_t startCursor = 1;
    int32_t endCursor = 1;
};

// Walks one string for one client. Records widen the open atom; when it closes it becomes pending
// if it has width, or joins the queue if it has none. Both wait because the edge they share with
// the next wide atom is not known until that atom closes. The walker owns the queue.
class Walker {
public:
    Walker(GlyphString& string, LineWalkerClient& client)
        : s(string)
        , client(client)
        , atoms(client.wantsAtoms())
    {
    }
    ~Walker() { s.client->release(queue); }

    void walkLine(int32_t lineStart, int32_t visibleEnd, int32_t lineEnd)
    {
        // Both values are written, so a flag left by an earlier walk with another visible end is
        // cleared. The flags stay in the string after the walk.
        for (int32_t i = lineStart; i < lineEnd; ++i)
            s.setTrailing(i, i >= visibleEnd);
        if (lineStart >= lineEnd)
            return;
        client.atomBoundary(0);
        note(s.boundaryWord(lineStart));
        if ((s.paragraphLevelOf(lineStart) & 1) != 0) {
            // These must be the same three terms by which visit moves the pen, or the visible text
            // would not start at 0.
            int64_t trailing = 0;
            for (int32_t i = visibleEnd; i < lineEnd; ++i)
                trailing += static_cast<int64_t>(s.extra(i).spaceBefore) + s.glyphs[i].advance + s.glyphs[i].spaceAfter;
            // In a right-to-left paragraph the trailing records stand to the left of the text.
            // With 500 of trailing advance the pen starts at -500 and reaches 0 just as the
            // visible records begin.
            penX = -trailing;
            walkLevel(visibleEnd, lineEnd, 0);
            walkLevel(lineStart, visibleEnd, 0);
        } else {
            walkLevel(lineStart, visibleEnd, 0);
            walkLevel(visibleEnd, lineEnd, 0);
        }
        finish();
    }

    // A nested string walked whole, its positions from the group's origin.
    void walkNested()
    {
        // A nested string gets no opening atomBoundary call, unlike a line; its pen starts at 0
        // because each Walker has its own.
        if (s.count > 0)
            note(s.boundaryWord(0));
        walkLevel(0, s.count, 0);
        finish();
    }

private:
    // The end of the embedding run starting at i (its matching end record, or end).
    int32_t skipEmbedding(int32_t i, int32_t end) const
    {
        // Depth rises at a start record and falls at an end record, so for start, start, end, end
        // the run closes after the second end. A run that is not closed before the limit reaches
        // to the limit.
        int32_t depth = 0;
        for (int32_t j = i; j < end; ++j) {
            if (s.kind(j) == kGlyphEmbeddingStart)
                ++depth;
            else if (s.kind(j) == kGlyphEmbeddingEnd && --depth == 0)
                return j + 1;
        }
        return end;
    }

    // Visits records at this level directly and hands each stretch of higher levels to a call one
    // level up; even levels run forward, odd ones backward. Levels 0 0 1 1 2 0 for records 0 to 5
    // give the order 0 1 4 3 2 5: the stretch 2 to 4 is walked from its end, with record 4 in a
    // call of its own.
    void walkLevel(int32_t first, int32_t end, int32_t level)
    {
        // The level bound also bounds the recursion; records above level 62 are not visited.
        if (first >= end || level > 62)
            return;
        bool forward = (level & 1) == 0;
        if (forward) {
            for (int32_t i = first; i < end;) {
                if (s.effectiveLevel(i) > level) {
                    int32_t j = i;
                    // An embedding is taken into the stretch whole, so a record inside it with a
                    // lower level does not cut the stretch in two. The deeper call visits such a
                    // record itself, since it only passes on levels above its own.
                    while (j < end && s.effectiveLevel(j) > level)
                        j = s.kind(j) == kGlyphEmbeddingStart ? std::max(j + 1, skipEmbedding(j, end)) : j + 1;
                    walkLevel(i, j, level + 1);
                    i = j;
                } else {
                    visit(i, true, level);
                    ++i;
                }
            }
            return;
        }
        // Backward: the sub-ranges of the level found from the end.
        for (int32_t i = end - 1; i >= first;) {
            if (s.effectiveLevel(i) > level) {
                int32_t j = i;
                while (j >= first && s.effectiveLevel(j) > level)
                    --j;
                walkLevel(j + 1, i + 1, level + 1);
                i = j;
            } else {
                visit(i, false, level);
                --i;
            }
        }
    }

    // Remembers a boundary as the start of the next atom to open; an atom that is already open
    // keeps the start it has.
    void note(uint32_t word)
    {
        notedIndex = GlyphString::textIndexOf(word);
        notedWord = (word & boundary::kWord) != 0 ? 1 : 0;
    }

    // Takes the two edges in either order, since backward ligature parts arrive right edge first.
    // The first call after a close opens a new atom at the noted boundary; later calls only extend
    // it.
    void widen(int64_t left, int64_t right, int32_t level)
    {
        auto l = static_cast<int32_t>(std::min(left, right));
        auto r = static_cast<int32_t>(std::max(left, right));
        if (!open) {
            open = true;
            current = Atom {};
            current.startIndex = notedIndex;
            current.startWord = notedWord;
            current.startCursor = notedInner ? 0 : 1;
            current.level = level;
            current.left = l;
            current.right = r;
            return;
        }
        current.left = std::min(current.left, l);
        current.right = std::max(current.right, r);
    }

    // The cursors go first because a client applies them to the atom call that follows.
    void report(const Atom& a)
    {
        client.atomCursors(a.startCursor, a.endCursor);
        client.atom(a.left, a.middle, a.right, a.startIndex, a.endIndex, a.startWord, a.endWord, a.level);
    }

    // Zero-width atoms collapse onto one x, the edge between the wide atoms around them, and keep
    // the order in which they were closed.
    void reportQueued(int32_t x)
    {
        for (int32_t q = 0; q < queued; ++q) {
            Atom a = queue[q];
            a.left = a.middle = a.right = x;
            report(a);
        }
        queued = 0;
    }

    void enqueue(const Atom& a)
    {
        if (queued == queueCapacity) {
            // The capacity grows 4, 12, 28 and so on. If the memory is not there, the old array
            // and the atoms in it stay valid.
            int32_t capacity = queueCapacity * 2 + 4;
            auto* grown = static_cast<Atom*>(s.client->reallocate(queue, sizeof(Atom) * capacity));
            if (grown == nullptr)
                return; // the zero-width atom is dropped
            queue = grown;
            queueCapacity = capacity;
        }
        queue[queued++] = a;
    }

    // Closes the current atom at a caret boundary (inner: between the components of a ligature).
    void closeAtom(uint32_t word, bool inner = false)
    {
        notedInner = inner;
        // Without atoms only the boundary is noted. The open flag still has to fall, or visit
        // would not note the entry boundary of the next cluster.
        if (!atoms) {
            note(word);
            open = false;
            return;
        }
        if (open) {
            current.endCursor = inner ? 0 : 1;
            // The middle is fixed here from the atom's own extent and is not taken again when the
            // right edge moves later.
            current.middle = midpoint(current.left, current.right);
            current.endIndex = GlyphString::textIndexOf(word);
            current.endWord = (word & boundary::kWord) != 0 ? 1 : 0;
            if (current.right > current.left) {
                // The pending atom's right edge moves halfway to the start of this one: 100 and
                // 110 give 105. The zero-width atoms closed between the two are reported at that
                // same edge.
                if (hasPending) {
                    pending.right = midpoint(pending.right, current.left);
                    report(pending);
                    reportQueued(pending.right);
                } else {
                    // With no wide atom before them, the queued atoms take the left edge of the
                    // first wide one.
                    reportQueued(current.left);
                }
                pending = current;
                hasPending = true;
            } else {
                enqueue(current);
            }
        }
        note(word);
        open = false;
    }

    // The last wide atom has no neighbour to share an edge with, so it keeps its own right edge.
    // If no wide atom is pending, the queued ones are reported at the pen.
    void finish()
    {
        if (!atoms)
            return;
        int32_t x = static_cast<int32_t>(penX);
        if (hasPending) {
            report(pending);
            x = pending.right;
            hasPending = false;
        }
        reportQueued(x);
    }

    // Places one record at the pen, reports it, then moves the pen and closes the atom if the side
    // the walk leaves by is a cluster boundary.
    void visit(int32_t i, bool forward, int32_t level)
    {
        const GlyphRecord& g = s.glyphs[i];
        const GlyphExtra& e = s.extra(i);
        uint32_t k = s.kind(i);
        // A character record cannot be placed, so the string's error is set; the walk goes on and
        // the pen does not move.
        if (k == kGlyphCharacter) {
            s.setError(40, kErrorInvalidArgument);
            return;
        }
        // Embedding marks only steer walkLevel: they move no pen, open no atom and close none.
        if (k == kGlyphEmbeddingStart || k == kGlyphEmbeddingEnd)
            return;
        // The entry boundary is noted afresh for every new atom because a change of direction
        // breaks the chain: after records 0 and 1 forward, a backward run over records 2 to 4 is
        // entered at boundary 5, while the last close noted boundary 2.
        if (!open)
            note(s.boundaryWord(forward ? i : i + 1));
        int64_t glyphX = penX + e.spaceBefore + e.xPlacement;
        int64_t glyphY = penY + e.yPlacement + e.baselineOffset;
        // The space before a glyph shifts where it is drawn but belongs to its atom: with the pen
        // at 1000 and 200 of space before, the glyph stands at 1200 while the atom is measured
        // from 1000, less the leading extent.
        int64_t left = penX + e.xPlacement - e.leadingExtent;
        int64_t right = glyphX + g.spaceAfter + g.trailingExtent;
        auto x = static_cast<int32_t>(glyphX);
        auto y = static_cast<int32_t>(glyphY);
        int32_t rotation = s.rotation(i);
        if (k == kGlyphGroup) {
            widen(left, right, level);
            // The waiting atom is reported now, with its right edge unmoved, so that it reaches
            // the client before the group opens and not among the group's own calls.
            if (atoms && hasPending) {
                report(pending);
                reportQueued(pending.right);
                hasPending = false;
            }
            const int32_t* group = g.groupRecord;
            client.groupStart(0, x, y, rotation, group != nullptr ? group[6] : 0, group != nullptr ? group[7] : 0);
            if (g.nested != nullptr) {
                // The nested walker shares the client but has its own pen and atoms, so positions
                // inside the group count from the group's origin. The group's own atom closes only
                // after groupEnd.
                Walker nested(*g.nested, client);
                nested.walkNested();
            }
            client.groupEnd();
        } else if (k == kGlyphGraphic) {
            widen(left, right, level);
            // For a graphic record the font field carries the element, so it is passed on as an
            // untyped pointer.
            client.graphic(static_cast<const void*>(g.font), g.format, x, y, rotation);
        } else {
            client.glyph(g.font, g.code, g.fontSize, g.format, x, y, rotation);
            const uint32_t* map = e.componentMap;
            if (atoms && map != nullptr && map[0] > 0)
                splitLigature(g, map, glyphX, left, right, forward, level);
            else
                widen(left, right, level);
        }
        // Placement and baseline offsets do not enter the pen, so they shift this record alone;
        // yAdvance does and carries on to the records after it.
        penX += static_cast<int64_t>(e.spaceBefore) + g.advance + g.spaceAfter;
        penY += e.yAdvance;
        // A forward walk leaves record i by boundary i + 1, a backward walk by boundary i.
        int32_t far = forward ? i + 1 : i;
        if (s.isClusterBoundary(far)) {
            closeAtom(s.boundaryWord(far));
            client.atomBoundary(0);
        }
    }

    // The font's caret positions of a ligature glyph (its ligature caret list, scaled to the font
    // size, from the glyph's origin), when it gives one per inner boundary.
    bool fontCarets(const GlyphRecord& g, uint32_t n, int64_t* carets)
    {
        constexpr uint32_t kMaxCarets = 32;
        if (g.font == nullptr || n > kMaxCarets || g.font->unitsPerEm() == 0)
            return false;
        int32_t values[kMaxCarets];
        int32_t error = 0;
        LayoutTables tables = LayoutTables::of(*g.font);
        // Only an exact count of n is usable, since each inner boundary needs its caret; otherwise
        // the caller divides the extent evenly.
        if (fonts::ligatureCarets(error, tables, g.code, values, static_cast<int32_t>(kMaxCarets))
                != static_cast<int32_t>(n)
            || error != 0)
            return false;
        // Ascending order lets splitLigature pick a caret by its place from the left in either
        // direction.
        std::sort(values, values + n);
        for (uint32_t k = 0; k < n; ++k)
            carets[k] = static_cast<int64_t>(values[k]) * g.fontSize / g.font->unitsPerEm();
        return true;
    }

    // A ligature's inner carets from the font, or its extent divided evenly among its visible
    // components; an atom is closed at each inner boundary between two visible components.
    void splitLigature(const GlyphRecord& g, const uint32_t* map, int64_t glyphX, int64_t left, int64_t right,
        bool forward, int32_t level)
    {
        // The map holds the number n of inner boundaries, then visibility flags and boundary words
        // in turn, and ends with the flag of component n. With n = 2 it reads 2, flag 0, word 0,
        // flag 1, word 1, flag 2: three components.
        uint32_t n = map[0];
        auto visible
            = [&](uint32_t component) { return (component < n ? map[1 + 2 * component] : map[1 + 2 * n]) != 0; };
        int64_t count = 0;
        for (uint32_t c = 0; c <= n; ++c)
            count += visible(c) ? 1 : 0;
        // With no visible component there is nothing to divide, and the division by count below
        // would be by zero; the glyph then counts as a single extent.
        if (count == 0) {
            widen(left, right, level);
            return;
        }
        // Must hold as many entries as kMaxCarets in fontCarets allows.
        int64_t fromFont[32];
        const bool haveCarets = fontCarets(g, n, fromFont);
        int64_t width = right - left;
        int64_t seen = 0;
        int64_t from = forward ? left : right;
        for (uint32_t p = 0; p < n; ++p) {
            uint32_t word = map[2 + 2 * p];
            seen += visible(p) ? 1 : 0;
            // A boundary beside an invisible component closes no atom and leaves the running edge
            // alone, so the next part covers this one too. Noting it matters only while no atom is
            // open: the atom then starts at this boundary.
            if (!visible(p) || !visible(p + 1)) {
                note(word);
                continue;
            }
            // Logical boundaries run left to right in forward runs and right to left backward.
            int64_t caret;
            if (haveCarets)
                caret = glyphX + fromFont[forward ? p : n - 1 - p];
            else
                caret = forward ? left + width * seen / count : right - width * seen / count;
            widen(from, caret, level);
            closeAtom(word, true);
            client.atomBoundary(1);
            from = caret;
        }
        // The last part stays open here; visit closes it as an ordinary atom if the glyph ends at
        // a cluster boundary.
        widen(from, forward ? right : left, level);
    }

    GlyphString& s;
    LineWalkerClient& client;
    bool atoms;
    int64_t penX = 0;
    int64_t penY = 0;
    bool open = false;
    Atom current;
    bool hasPending = false;
    Atom pending;
    Atom* queue = nullptr;
    int32_t queued = 0;
    int32_t queueCapacity = 0;
    int32_t notedIndex = 0;
    int32_t notedWord = 0;
    bool notedInner = false;
};

// ---- The display list ------------------------------------------------------------------------------

enum : uint8_t {
    kOpEnd = 0,
    kOpFont = 1,
    kOpSize = 2,
    kOpY = 3,
    kOpRotation = 4,
    kOpFormat = 5,
    kOpAtomLeft = 6,
    kOpAtomMiddle = 7,
    kOpAtomRight = 8,
    kOpAtomStart = 9,
    kOpAtomEnd = 10,
    kOpAtomFlags = 11,
    kOpGraphic = 12,
    kOpGroupStart = 13,
    kOpGroupEnd = 14,
    kOpAtom = 15,
    kOpBoundary = 16,
    kOpInnerBoundary = 17,
    kOpWideGlyph = 18,
    kOpGlyph = 19,
};
// Glyph 0 becomes opcode 19 and glyph 236 opcode 255; glyph 237 is the first to need the wide
// form.
constexpr uint32_t kInlineGlyphLimit = 256 - kOpGlyph; // 237

// The state a replay keeps, mirrored by the recorder to write only changes.
struct ReplayState {
    FontFace* font = nullptr;
    int32_t size = 0;
    int32_t y = 0;
    int32_t rotation = 0;
    const void* format = nullptr;
    Atom atom;
};

// Predicts the next atom: it starts where this one ended and covers one text index. After an atom
// from 3 to 4 with its right edge at 100, the guess is 4 to 5 from 100, so only what departs from
// that is written.
void applyAtomReport(ReplayState& state)
{
    state.atom.left = state.atom.right;
    state.atom.startIndex = state.atom.endIndex;
    state.atom.endIndex += 1;
    state.atom.startWord = state.atom.endWord;
    state.atom.startCursor = state.atom.endCursor;
}

// The word flags and level, and in the top byte whether the atom's start (bit 24) and end (bit 25)
// are caret stops (stored inverted, so that the usual atom packs as before).
uint32_t packFlags(const Atom& a)
{
    // A start on a word boundary, an end on none and level 1 pack as 0x00010001; if the end is no
    // caret stop, bit 25 makes it 0x02010001.
    return (static_cast<uint32_t>(a.startWord) & 0xFF) << 16 | (static_cast<uint32_t>(a.endWord) & 0xFF) << 8
        | (static_cast<uint32_t>(a.level) & 0xFF) | (a.startCursor ? 0u : 1u << 24) | (a.endCursor ? 0u : 1u << 25);
}

// Turns the walker's calls into the list's two arrays. Fonts and graphic elements are stored as
// bare pointers, so they must outlive the list. The first failed allocation sets failed, after
// which op and operand write nothing.
class Recorder final : public LineWalkerClient {
public:
    Recorder(LineDisplayList& list, int32_t records)
        : list(list)
        , records(std::max(records, 1))
    {
    }

    bool failed = false;

    void glyph(FontFace* font, uint32_t glyph, int32_t fontSize, const void* format, int32_t x, int32_t y,
        int32_t rotation) override
    {
        ++seen;
        if (font != state.font) {
            op(kOpFont);
            pointer(font);
            state.font = font;
        }
        if (fontSize != state.size) {
            op(kOpSize);
            operand(static_cast<uint32_t>(fontSize));
            state.size = fontSize;
        }
        placement(format, y, rotation);
        // With font, size, y, rotation and format unchanged, a glyph below the limit costs one
        // opcode and one operand: glyph 36 is opcode 55 followed by x.
        if (glyph < kInlineGlyphLimit) {
            op(static_cast<uint8_t>(kOpGlyph + glyph));
        } else {
            op(kOpWideGlyph);
            operand(glyph);
        }
        operand(static_cast<uint32_t>(x));
    }
    void graphic(const void* element, const void* format, int32_t x, int32_t y, int32_t rotation) override
    {
        ++seen;
        placement(format, y, rotation);
        op(kOpGraphic);
        operand(static_cast<uint32_t>(x));
        pointer(element);
    }
    void groupStart(int32_t third, int32_t x, int32_t y, int32_t rotation, int32_t first, int32_t second) override
    {
        ++seen;
        // Passing the current format means that a group does not write a format change.
        placement(state.format, y, rotation);
        op(kOpGroupStart);
        operand(static_cast<uint32_t>(x));
        operand(static_cast<uint32_t>(first));
        operand(static_cast<uint32_t>(second));
        operand(static_cast<uint32_t>(third));
    }
    void groupEnd() override { op(kOpGroupEnd); }
    void atomBoundary(int32_t inner) override { op(inner != 0 ? kOpInnerBoundary : kOpBoundary); }
    void atomCursors(int32_t startCursor, int32_t endCursor) override
    {
        m_startCursor = startCursor;
        m_endCursor = endCursor;
    }
    void atom(int32_t left, int32_t middle, int32_t right, int32_t startIndex, int32_t endIndex, int32_t startWord,
        int32_t endWord, int32_t level) override
    {
        // Left and right must come before the middle, because the right edge's operation
        // recomputes it: an atom from 0 to 100 gets its middle of 50 for nothing. One whose right
        // edge was moved to 105 would get 52, so its true 50 is written.
        Atom& a = state.atom;
        if (left != a.left) {
            op(kOpAtomLeft);
            operand(static_cast<uint32_t>(left));
            a.left = left;
        }
        if (right != a.right) {
            op(kOpAtomRight);
            operand(static_cast<uint32_t>(right));
            a.right = right;
            a.middle = midpoint(a.left, a.right);
        }
        if (middle != a.middle) {
            op(kOpAtomMiddle);
            operand(static_cast<uint32_t>(middle));
            a.middle = middle;
        }
        if (startIndex != a.startIndex) {
            op(kOpAtomStart);
            operand(static_cast<uint32_t>(startIndex));
            a.startIndex = startIndex;
        }
        if (endIndex != a.endIndex) {
            op(kOpAtomEnd);
            operand(static_cast<uint32_t>(endIndex));
            a.endIndex = endIndex;
        }
        Atom flags = a;
        // The fields are cut to the eight bits that are stored, so this state equals what a replay
        // unpacks.
        flags.startWord = startWord & 0xFF;
        flags.endWord = endWord & 0xFF;
        flags.level = level & 0xFF;
        flags.startCursor = m_startCursor;
        flags.endCursor = m_endCursor;
        if (packFlags(flags) != packFlags(a)) {
            op(kOpAtomFlags);
            operand(packFlags(flags));
            a = flags;
        }
        // Cursors hold for one atom only; without another atomCursors call the next atom has caret
        // stops at both ends.
        m_startCursor = m_endCursor = 1;
        op(kOpAtom);
        applyAtomReport(state);
    }

    void op(uint8_t value)
    {
        if (failed)
            return;
        if (list.opcodeCount == list.opcodeCapacity
            && !grow(reinterpret_cast<void*&>(list.opcodes), list.opcodeCapacity, list.opcodeCount, 1)) {
            failed = true;
            return;
        }
        list.opcodes[list.opcodeCount++] = value;
    }
    void operand(uint32_t value)
    {
        if (failed)
            return;
        if (list.operandCount == list.operandCapacity
            && !grow(reinterpret_cast<void*&>(list.operands), list.operandCapacity, list.operandCount, 4)) {
            failed = true;
            return;
        }
        list.operands[list.operandCount++] = value;
    }
    void pointer(const void* p)
    {
        auto bits = reinterpret_cast<uintptr_t>(p);
        // The low half goes first, as the replay reads it. The widening to 64 bits keeps the shift
        // by 32 defined where pointers have 32 bits.
        operand(static_cast<uint32_t>(bits));
        operand(static_cast<uint32_t>(static_cast<uint64_t>(bits) >> 32));
    }

private:
    void placement(const void* format, int32_t y, int32_t rotation)
    {
        if (y != state.y) {
            op(kOpY);
            operand(static_cast<uint32_t>(y));
            state.y = y;
        }
        if (rotation != state.rotation) {
            op(kOpRotation);
            operand(static_cast<uint32_t>(rotation));
            state.rotation = rotation;
        }
        if (sameFormat(format))
            return;
        const void* kept = format;
        // With a format size the list keeps its own copy, so the caller's format may change or go
        // away later; with size 0 the caller's pointer itself is stored and has to stay valid.
        if (format != nullptr && list.formatSize != 0) {
            void* copy = list.allocator->allocate(list.formatSize);
            if (copy == nullptr) {
                failed = true;
                return;
            }
            std::memcpy(copy, format, list.formatSize);
            kept = copy;
        }
        op(kOpFormat);
        pointer(kept);
        if (failed && kept != format)
            list.allocator->release(const_cast<void*>(kept));
        formatCopy = kept;
        state.format = format;
    }

    bool sameFormat(const void* format) const
    {
        // Without two sets of bytes to compare, the pointers decide. Otherwise equal contents
        // count as the same format even at another address, which saves a copy.
        if (list.formatSize == 0 || format == nullptr || formatCopy == nullptr)
            return format == state.format;
        return std::memcmp(format, formatCopy, list.formatSize) == 0;
    }

    // Grows an array to at least count + 6 entries, more when the entries written per record so
    // far, extrapolated over the line's records, ask for it.
    bool grow(void*& array, int32_t& capacity, int32_t count, size_t entrySize)
    {
        // With 30 entries written after 10 of 100 records, the estimate is 306, so one allocation
        // may serve the rest of the line. Before the first record is seen the divisor is 1.
        int64_t extrapolated = static_cast<int64_t>(count) * records / std::max(seen, 1) + 6;
        int64_t wanted = std::max<int64_t>({ count + 6, extrapolated, static_cast<int64_t>(capacity) * 3 / 2 });
        if (wanted > 0x7FFFFFF)
            return false;
        void* grown = list.allocator->reallocate(array, entrySize * static_cast<size_t>(wanted));
        if (grown == nullptr)
            return false;
        array = grown;
        capacity = static_cast<int32_t>(wanted);
        return true;
    }

    LineDisplayList& list;
    int32_t records;
    int32_t seen = 0;
    ReplayState state;
    const void* formatCopy = nullptr;
    int32_t m_startCursor = 1;
    int32_t m_endCursor = 1;
};

// The number of operands an opcode takes.
int32_t operandsOf(uint8_t opcode)
{
    switch (opcode) {
    case kOpFont:
    case kOpFormat:
    case kOpWideGlyph:
        return 2;
    case kOpGraphic:
        return 3;
    case kOpGroupStart:
        return 4;
    case kOpGroupEnd:
    case kOpAtom:
    case kOpBoundary:
    case kOpInnerBoundary:
    case kOpEnd:
        return 0;
    default:
        return 1;
    }
}

} // namespace

void walkLine(GlyphString& string, int32_t lineStart, int32_t visibleEnd, int32_t lineEnd, LineWalkerClient& client)
{
    // A range outside the string is ignored without a call to the client and without an error.
    if (lineStart < 0 || lineEnd > string.count || lineStart > lineEnd)
        return;
    visibleEnd = std::clamp(visibleEnd, lineStart, lineEnd);
    Walker walker(string, client);
    walker.walkLine(lineStart, visibleEnd, lineEnd);
}

LineDisplayList* recordLineDisplayList(GlyphString& string, int32_t lineStart, int32_t visibleEnd, int32_t lineEnd,
    size_t formatSize, const int32_t* lineValues)
{
    FontAllocator& memory = *string.client;
    // The caller owns the result; null comes with the string's error set. An empty or ignored
    // range still gives a list, holding nothing but the end operation.
    auto* list = fontNew<LineDisplayList>(memory);
    if (list == nullptr) {
        setFontError(string.error, fontErrorCode(1, kModuleLineDisplayList, kErrorAllocation));
        return nullptr;
    }
    list->allocator = &memory;
    list->formatSize = formatSize;
    if (lineValues != nullptr) {
        list->lineValues[0] = lineValues[0];
        list->lineValues[1] = lineValues[1];
    }
    Recorder recorder(*list, lineEnd - lineStart);
    recorder.allocator = &memory;
    walkLine(string, lineStart, visibleEnd, lineEnd, recorder);
    recorder.op(kOpEnd);
    if (recorder.failed) {
        setFontError(string.error, fontErrorCode(2, kModuleLineDisplayList, kErrorAllocation));
        releaseLineDisplayList(memory, list);
        return nullptr;
    }
    return list;
}

void replayLineDisplayList(const LineDisplayList& list, LineWalkerClient& client)
{
    ReplayState state;
    int32_t at = 0;
    // Reading past the operands yields 0 instead of touching memory beyond the array.
    auto next = [&]() -> uint32_t { return at < list.operandCount ? list.operands[at++] : 0; };
    auto pointer = [&]() -> const void* {
        // The two reads are separate statements because their order matters and operands within
        // one expression may be evaluated in either order. The same holds for the operands read in
        // the cases below.
        uint64_t low = next();
        uint64_t high = next();
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(low | high << 32));
    };
    for (int32_t i = 0; i < list.opcodeCount; ++i) {
        uint8_t opcode = list.opcodes[i];
        Atom& a = state.atom;
        switch (opcode) {
        case kOpEnd:
            return;
        case kOpFont:
            state.font = const_cast<FontFace*>(static_cast<const FontFace*>(pointer()));
            break;
        case kOpSize:
            state.size = static_cast<int32_t>(next());
            break;
        case kOpY:
            state.y = static_cast<int32_t>(next());
            break;
        case kOpRotation:
            state.rotation = static_cast<int32_t>(next());
            break;
        case kOpFormat:
            // With a format size the client is handed the list's own copies, which last only as
            // long as the list.
            state.format = pointer();
            break;
        case kOpAtomLeft:
            a.left = static_cast<int32_t>(next());
            break;
        case kOpAtomMiddle:
            a.middle = static_cast<int32_t>(next());
            break;
        case kOpAtomRight:
            a.right = static_cast<int32_t>(next());
            // Mirrors the recorder, which leaves out the middle when this value is already right.
            a.middle = midpoint(a.left, a.right);
            break;
        case kOpAtomStart:
            a.startIndex = static_cast<int32_t>(next());
            break;
        case kOpAtomEnd:
            a.endIndex = static_cast<int32_t>(next());
            break;
        case kOpAtomFlags: {
            uint32_t packed = next();
            a.startWord = static_cast<int32_t>(packed >> 16 & 0xFF);
            a.endWord = static_cast<int32_t>(packed >> 8 & 0xFF);
            a.level = static_cast<int32_t>(packed & 0xFF);
            a.startCursor = (packed >> 24 & 1) != 0 ? 0 : 1;
            a.endCursor = (packed >> 25 & 1) != 0 ? 0 : 1;
            break;
        }
        case kOpGraphic: {
            auto x = static_cast<int32_t>(next());
            const void* element = pointer();
            client.graphic(element, state.format, x, state.y, state.rotation);
            break;
        }
        case kOpGroupStart: {
            auto x = static_cast<int32_t>(next());
            auto first = static_cast<int32_t>(next());
            auto second = static_cast<int32_t>(next());
            auto third = static_cast<int32_t>(next());
            client.groupStart(third, x, state.y, state.rotation, first, second);
            break;
        }
        case kOpGroupEnd:
            client.groupEnd();
            break;
        case kOpAtom:
            client.atomCursors(a.startCursor, a.endCursor);
            client.atom(a.left, a.middle, a.right, a.startIndex, a.endIndex, a.startWord, a.endWord, a.level);
            // The same prediction as after recording; without it the next atom's omitted fields
            // would be wrong.
            applyAtomReport(state);
            break;
        case kOpBoundary:
            client.atomBoundary(0);
            break;
        case kOpInnerBoundary:
            client.atomBoundary(1);
            break;
        case kOpWideGlyph: {
            uint32_t glyph = next();
            auto x = static_cast<int32_t>(next());
            client.glyph(state.font, glyph, state.size, state.format, x, state.y, state.rotation);
            break;
        }
        default: {
            auto x = static_cast<int32_t>(next());
            client.glyph(state.font, static_cast<uint32_t>(opcode - kOpGlyph), state.size, state.format, x, state.y,
                state.rotation);
            break;
        }
        }
    }
}

void releaseLineDisplayList(FontAllocator& allocator, LineDisplayList* list)
{
    if (list == nullptr)
        return;
    // Format copies exist only with a format size, and only the operands know their addresses, so
    // they are released before the arrays.
    if (list->formatSize != 0) {
        int32_t at = 0;
        for (int32_t i = 0; i < list->opcodeCount && list->opcodes[i] != kOpEnd; ++i) {
            uint8_t opcode = list->opcodes[i];
            // A recording that ran out of memory can end in a format operation lacking one or both
            // halves of its pointer; the recorder has released that copy itself, so it is passed
            // over here.
            if (opcode == kOpFormat && at + 1 < list->operandCount) {
                uint64_t bits = list->operands[at] | static_cast<uint64_t>(list->operands[at + 1]) << 32;
                allocator.release(reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
            }
            at += operandsOf(opcode);
        }
    }
    allocator.release(list->opcodes);
    allocator.release(list->operands);
    fontDelete(allocator, list);
}

} // namespace tapestry::fonts
