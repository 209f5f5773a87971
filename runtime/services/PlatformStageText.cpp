// The enumerations, view-port checks and kept state of native text input.

#include "runtime/services/PlatformStageText.h"

#include <cmath>
#include <span>

namespace tapestry {

namespace {

// One row ties a script name to the code kept in the cache and the value given to the control.
// Codes are unique within a table, but system values may repeat: "left", "justify" and "start" all
// give 0.
struct StageTextChoiceEntry {
    const char* name;
    int32_t code;
    int32_t systemValue;
};

constexpr StageTextChoiceEntry kReturnKeyLabels[]
    = { { "default", 0, 0 }, { "done", 1, 9 }, { "go", 2, 1 }, { "next", 3, 4 }, { "search", 4, 6 } };
constexpr StageTextChoiceEntry kTextAligns[] = { { "left", 0, 0 }, { "right", 1, 2 }, { "center", 2, 1 },
    { "justify", 3, 0 }, { "start", 4, 0 }, { "end", 5, 2 } };
constexpr StageTextChoiceEntry kSoftKeyboardTypes[] = { { "default", 0, 0 }, { "punctuation", 1, 2 }, { "url", 2, 3 },
    { "number", 3, 4 }, { "contact", 4, 6 }, { "email", 5, 7 } };
constexpr StageTextChoiceEntry kAutoCapitalizes[]
    = { { "none", 0, 0 }, { "word", 1, 1 }, { "sentence", 2, 2 }, { "all", 3, 3 } };

// The table and the index of its fallback entry.
std::span<const StageTextChoiceEntry> stageTextTable(StageTextChoice choice, size_t& fallback)
{
    switch (choice) {
    case StageTextChoice::kReturnKeyLabel:
        fallback = 0;
        return kReturnKeyLabels;
    case StageTextChoice::kTextAlign:
        // An index into kTextAligns, not a code; it selects "start", so reordering that table
        // would change the fallback.
        fallback = 4;
        return kTextAligns;
    case StageTextChoice::kSoftKeyboardType:
        fallback = 0;
        return kSoftKeyboardTypes;
    case StageTextChoice::kAutoCapitalize:
        break;
    }
    fallback = 0;
    return kAutoCapitalizes;
}

// Never fails: text-align code 9 matches no row and yields the "start" entry, whose system value
// is 0.
const StageTextChoiceEntry& stageTextEntry(StageTextChoice choice, int32_t code)
{
    size_t fallback = 0;
    std::span<const StageTextChoiceEntry> table = stageTextTable(choice, fallback);
    for (const StageTextChoiceEntry& entry : table) {
        if (entry.code == code)
            return entry;
    }
    return table[fallback];
}

} // namespace

std::optional<int32_t> stageTextChoiceCode(StageTextChoice choice, std::string_view name)
{
    size_t fallback = 0;
    // The fallback index goes unused here, so an unknown name gives no code instead of a default
    // one.
    for (const StageTextChoiceEntry& entry : stageTextTable(choice, fallback)) {
        if (name == entry.name)
            return entry.code;
    }
    return std::nullopt;
}

const char* stageTextChoiceName(StageTextChoice choice, int32_t code) { return stageTextEntry(choice, code).name; }

int32_t stageTextSystemValue(StageTextChoice choice, int32_t code) { return stageTextEntry(choice, code).systemValue; }

int32_t stageTextClearButtonMode(std::string_view name)
{
    if (name == "never")
        return 0;
    if (name == "unlessEditing")
        return 2;
    if (name == "always")
        return 3;
    // "whileEditing" has no test of its own and gets its 1 here, together with unknown words.
    return 1;
}

int32_t stageTextViewPortCheck(double x, double y, double width, double height)
{
    constexpr int32_t kInvalid = 2004;
    constexpr int32_t kOutOfBounds = 2006;
    // Must come before the range tests, since comparisons with NaN are false and would let it
    // through.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return kInvalid;
    const double right = x + width;
    const double bottom = y + height;
    // For x 8000 and width 200 the right edge is 8200, which gives 2006. For x 10 and width -5 it
    // is 5, which passes here and fails below as x > right, giving 2004.
    if (y > 8191 || x < -8192 || x > 8191 || y < -8192 || right > 8191 || bottom > 8191)
        return kOutOfBounds;
    if (x == kStageTextUnsetEdge || y == kStageTextUnsetEdge || right == kStageTextUnsetEdge
        || bottom == kStageTextUnsetEdge || x > right || y > bottom)
        return kInvalid;
    return 0;
}

void PlatformStageText::setRestrict(const std::u16string* text)
{
    // The flag keeps a null restrict string apart from an empty one, as both store empty text.
    // Flag and text are set before restrictChanged(), so an override reads the new pair.
    m_hasRestrict = text != nullptr;
    m_restrictText = text ? *text : std::u16string();
    restrictChanged();
}

} // namespace tapestry
