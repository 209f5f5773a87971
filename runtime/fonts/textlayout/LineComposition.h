#pragma once

#include "runtime/fonts/textlayout/GlyphString.h"
#include "runtime/fonts/textlayout/JustifierEngine.h"

#include <cstdint>

// Line composition: breaking one line off a shaped glyph string, hyphenating its last word through
// the caller's service, and solving how much every space, letter gap and tab takes. Widths are
// pixels in 21.11 fixed point.
namespace tapestry::fonts {

constexpr int32_t kUnlimitedWidth = 0x7FFFFFFF;
constexpr int32_t kNoPriority = 0x7FFFFFFF;

// A prioritized stretch and shrink solver. Stretch and shrink are offered on a level axis where
// bucket k of a spacing rule occupies levels k x 2048 to (k + 1) x 2048; rules with a priority take
// the stretch that remains once every bucket is used.
struct SpacingAccumulator {
    struct Segment {
        int32_t width; // of the level interval
        int32_t amount; // stretch or shrink offered over it
    };
    struct List {
        Segment* segments = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
    };

    FontAllocator* allocator = nullptr;
    int32_t error = 0;
    int32_t natural = 0;
    List stretch;
    List shrink;
    int32_t bestPriority = kNoPriority;
    int32_t priorityTotal = 0;

    static SpacingAccumulator* create(FontAllocator& allocator, int32_t& errorWord);
    static void destroy(SpacingAccumulator* accumulator);
    // A new accumulator holding the same offers (null with the error word set on failure).
    SpacingAccumulator* copy(int32_t& errorWord) const;
    // Takes over the offers of other; false (error set) when the memory is not there.
    bool assign(const SpacingAccumulator& other);
    // Drops every stretch and shrink offer and the priorities (what precedes a tab stays natural).
    void clearElastic();
    // Nothing for no rule; a negative amount takes an earlier offer back.
    void addRule(const SpacingRule* rule, int32_t amount);
    void addNatural(int32_t delta) { natural += delta; }
    int32_t naturalWidth() const { return natural; }

    struct Solution {
        int32_t level = 0; // negative when shrinking
        int32_t priorityUsed = kNoPriority;
        int32_t priorityExtra = 0; // the stretch the priority rules share
        int32_t priorityTotal = 0;
    };
    // The width reached when aiming at width (the width itself when the offers cover the change).
    int32_t solve(int32_t width, Solution& solution, bool testMode) const;
    bool fits(int32_t width) const;
    struct Fitness {
        int32_t kind;
        int32_t amount;
    };
    Fitness fitness(int32_t width) const;

private:
    bool addToBuckets(List& list, int32_t from, int32_t to, int32_t amount);
    bool reserve(List& list, int32_t n);
    bool splitAt(List& list, int32_t level);
    bool testModeOn() const;
};

// The spacing a rule gives to amount under a solution (optimum only: the rule's optimum alone).
int32_t spacingFor(
    const SpacingAccumulator::Solution& solution, const SpacingRule* rule, int32_t amount, bool optimumOnly);

// The better of two candidate lines at the width: whether A is taken, and the fitness kind of the one taken.
bool chooseBetterBreak(const SpacingAccumulator& a, const SpacingAccumulator& b, int32_t width, int32_t& kindTaken);
// The engine's choice between the line A ending at indexA and the line B ending at indexB: the
// space kind and the East Asian style 2 by fitness, style 1 always A, style 0 A unless B avoids a
// line-start or line-end prohibited class and can be brought to the width.
bool chooseBreak(const JustifierEngine& engine, const GlyphString& string, const SpacingAccumulator& a, int32_t indexA,
    const SpacingAccumulator& b, int32_t indexB, int32_t width, int32_t& kindTaken);

enum TabAlignment : int32_t { kTabNone = 0, kTabStart = 1, kTabCenter = 2, kTabDecimal = 3, kTabEnd = 4 };

struct TabStop {
    int32_t position; // 21.11 pixels from the line's start
    int32_t alignment;
    const char16_t* token; // the decimal token (decimal stops)
    int32_t tokenLength;
};

// The caller's tab stops.
class TabProvider {
public:
    // The first stop after position; false when there is none.
    virtual bool nextTabStop(int32_t position, TabStop& stop) = 0;
    // Whether a tab is at least one pixel wide.
    virtual bool minimumTabWidth() { return false; }

protected:
    ~TabProvider() = default;
};

// Whether the caller's text at a text index starts with a decimal stop's token.
class DecimalMatcher {
public:
    virtual bool startsWithToken(int32_t textIndex, const TabStop& stop) = 0;

protected:
    ~DecimalMatcher() = default;
};

// The caller's hyphenation: candidates for the word of text range [textStart, textEnd), each a
// replacement string for the word's records (the word's text with a hyphen at its point, shaped).
class HyphenationService {
public:
    // The number of candidates, the most preferred first; errors go to the error word.
    virtual int32_t candidates(int32_t textStart, int32_t textEnd, int32_t& errorWord) = 0;
    virtual GlyphString* buildCandidate(int32_t index, int32_t& errorWord) = 0;
    virtual void releaseCandidate(GlyphString* candidate) = 0;

protected:
    ~HyphenationService() = default;
};

struct LineResult {
    int32_t lineEnd = 0; // the record after the line's last
    int32_t nextLineStart = 0;
    int32_t naturalWidth = 0;
    int32_t reachedWidth = 0;
    int32_t visibleEnd = 0; // the line end less the trailing clusters that hang
    int32_t hyphenated = 0; // 1 when the line ends in a hyphenated word
};

// Composes the line starting at record start of the block [.., end). Returns the block's new end.
int32_t composeLine(GlyphString& string, int32_t start, int32_t end, int32_t width, bool fitSomething,
    bool restrictHyphenation, JustifierEngine& justifier, TabProvider* tabs, DecimalMatcher* decimal,
    HyphenationService* hyphenation, LineResult& result);

// Six baselines of a font at a size (21.11 pixels), relative to the dominant baseline.
void baselineTable(FontFace* font, int32_t size, int32_t dominant, bool vertical, int32_t out[6]);
// Each record's baseline offset from the line's six baselines.
void setBaselineOffsets(GlyphString& string, int32_t first, int32_t end, const int32_t lineBaselines[6]);

// Record indices [first, end) in visual order (bidi levels, the trailing bit honoured).
// order must hold end - first entries.
void visualOrder(const GlyphString& string, int32_t first, int32_t end, int32_t* order);

} // namespace tapestry::fonts
