#pragma once

#include "runtime/fonts/textlayout/GlyphString.h"

#include <cstdint>

// The two justifier engines of the text engine (word spaces, East Asian composition): the
// punctuation width and justification classes of characters, the spacing rules between classes,
// and the break classification of a text block before shaping.
namespace tapestry::fonts {

// Shrink bucket, minimum, optimum, maximum (in 1/2048 of the amount the rule applies to), stretch
// bucket, priority (-1 for none).
struct SpacingRule {
    int32_t shrinkBucket;
    int32_t minimum;
    int32_t optimum;
    int32_t maximum;
    int32_t stretchBucket;
    int32_t priority;
};

enum JustifierKind : int32_t { kSpaceJustifier = 0, kEastAsianJustifier = 1 };

struct JustifierEngine {
    FontAllocator* allocator = nullptr;
    JustifierKind kind = kSpaceJustifier;
    // 0 unjustified, 1 all but the last line, 2 all lines, 3 all but lines ended by a mandatory break.
    int32_t justificationMode = 0;

    // Space kind.
    bool frenchRules = false;
    SpacingRule fixedSpaceRule { 1, 2048, 2048, 2048, 1, 1 };
    SpacingRule wordSpaceRule { 0, 1024, 2048, 3072, 0, 0 };
    SpacingRule thinSpaceRule { 1, 1024, 1024, 1024, 1, 1 };
    SpacingRule letterSpacingRule { 2, 0, 0, 0, 2, 2 };
    int32_t letterSpacingPriorityLimit = 2;
    bool fixedSpacesHang = true;

    // East Asian kind.
    int32_t eastAsianStyle = 0; // 0 push in kinsoku, 1 push out only, 2 prioritize least adjustment
    bool eastAsianRules = true;
    bool trailingSpacesHang = true;

    // The punctuation width class of a character (0..3) for the East Asian kind; -1 when the kind has none.
    int32_t punctuationClass(int32_t codePoint, bool vertical) const;
    void classify(GlyphString& string, int32_t first, int32_t end) const;
    bool hangs(int32_t justificationClass) const;
    // Null when the class has no rule.
    const SpacingRule* classRule(int32_t justificationClass) const;
    // side 1: the record's before side, 0: its after side.
    const SpacingRule* pairRule(int32_t ownClass, int32_t neighbourClass, int32_t side) const;
    bool letterSpacingOff() const;
    // Whether a line whose accumulator has the given best priority (-1 none) could only be justified
    // with letter spacing.
    bool onlyLetterSpacing(int32_t bestPriority) const;
    const SpacingRule& spaceRule() const;
    bool trackingAllowed(int32_t ownClass, int32_t neighbourClass) const;

    void setSpaceSpacing(double minimum, double optimum, double maximum);
    void setLetterSpacing(bool on);
};

JustifierEngine* createSpaceJustifier(FontAllocator& allocator, int32_t& errorWord, const LocaleRecord* locale);
JustifierEngine* createEastAsianJustifier(FontAllocator& allocator, int32_t& errorWord);
void releaseJustifier(JustifierEngine* engine);

// Punctuation widths, justification classes and break classes of [first, end), once per text block
// before shaping.
void classifyBreaks(GlyphString& string, int32_t first, int32_t end, const JustifierEngine& engine);

} // namespace tapestry::fonts
