/*
 * Compares strings by the collation rules of a locale, with ICU doing the comparison. A
 * CollatorCore is first bound to a locale, then its option bits are set all together by a mode or
 * one at a time, and each change only recomputes its compare flags. The ICU collator is opened by
 * the first comparison that needs it and is set up again when the flags differ from those last
 * applied. Functions that take a status begin with beginStatus and give up when it refuses, so
 * their results mean something only together with the status.
 */
#include "runtime/api/natives/globalization/Collation.h"

#include "runtime/api/natives/globalization/PlatformLocale.h"

#include <unicode/ucol.h>

#include <string>

namespace tapestry::globalization {

void CollatorCloser::operator()(UCollator* collator) const { ucol_close(collator); }

namespace {

constexpr uint32_t kAllOptions
    = kIgnoreCase | kIgnoreSymbols | kIgnoreKanaType | kIgnoreDiacritics | kIgnoreCharacterWidth | kNumericComparison;

// `option & (option - 1)` clears the lowest set bit, so it is zero only for a single bit: 4 & 3 is
// 0 and passes, 6 & 5 is 4 and fails. The last test rejects single bits that are no known option.
bool isSingleOption(uint32_t option) { return option != 0 && (option & (option - 1)) == 0 && (option & kAllOptions); }

// Translates the options into compare flags. kIgnoreSymbols and kIgnoreKanaType have no flag here,
// so they are remembered in the options but do not change a comparison.
uint32_t flagsOf(uint32_t options)
{
    uint32_t flags = kCompareLocalized;
    if (options & kIgnoreCase)
        flags |= kCompareCaseInsensitive;
    if (options & kNumericComparison)
        flags |= kCompareNumerically;
    if (options & kIgnoreDiacritics)
        flags |= kCompareDiacriticInsensitive;
    if (options & kIgnoreCharacterWidth)
        flags |= kCompareWidthInsensitive;
    return flags;
}

// Case and accents map onto ICU's strengths: both ignored, primary; case alone, secondary; accents
// alone, primary with the case level; neither, tertiary.
void configure(UCollator* collator, uint32_t flags)
{
    UErrorCode error = U_ZERO_ERROR;
    bool caseless = flags & kCompareCaseInsensitive;
    bool accentless = flags & kCompareDiacriticInsensitive;
    UColAttributeValue strength
        = caseless ? (accentless ? UCOL_PRIMARY : UCOL_SECONDARY) : (accentless ? UCOL_PRIMARY : UCOL_TERTIARY);
    ucol_setStrength(collator, strength);
    // The primary strength drops case along with accents, and the case level brings case back:
    // "résumé" then equals "resume" but still differs from "Resume". It is switched off explicitly
    // otherwise, since the same collator is configured again after option changes.
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, !caseless && accentless ? UCOL_ON : UCOL_OFF, &error);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, flags & kCompareNumerically ? UCOL_ON : UCOL_OFF, &error);
}

// Returns the collator ready for the current flags, or null with the status set. After a failed
// open nothing is stored, so the next comparison tries again.
UCollator* collatorOf(CollatorCore& core, GlobalizationStatus* status)
{
    if (!core.collator) {
        const LocaleIdRecord* actual = core.binding.actual.get();
        const char* locale = actual && actual->platformLocale ? actual->platformLocale->locale.getName() : "";
        UErrorCode error = U_ZERO_ERROR;
        UCollator* collator = ucol_open(locale, &error);
        // ICU's warnings, such as falling back to another locale's data, do not count as failures
        // here.
        if (U_FAILURE(error) || !collator) {
            if (collator)
                ucol_close(collator);
            *status = kPlatformAPIFailed;
            return nullptr;
        }
        core.collator.reset(collator);
        // Records that no flags have been applied to the new collator, so nonzero compare flags
        // are applied just below.
        core.configuredFlags = 0;
    }
    if (core.configuredFlags != core.compareFlags) {
        configure(core.collator.get(), core.compareFlags);
        core.configuredFlags = core.compareFlags;
    }
    return core.collator.get();
}

// Gives a view into the same text, without copying.
std::u16string_view untilNul(std::u16string_view text)
{
    size_t nul = text.find(u'\0');
    return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

// Fullwidth ASCII and the ideographic space read as their ordinary forms (at the tertiary strength,
// where ICU would tell them apart).
std::u16string narrowed(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        // The fullwidth forms lie 0xFEE0 above their ASCII counterparts: U+FF21 becomes U+0041,
        // "A". One unit replaces one unit, so the length stays the same.
        if (c >= 0xFF01 && c <= 0xFF5E)
            c = static_cast<char16_t>(c - 0xFEE0);
        else if (c == 0x3000)
            c = u' ';
    }
    return out;
}

} // namespace

// Only binds the locale; a failure to open the ICU collator shows up at the first comparison
// instead. When binding fails, the new core is freed on return.
std::unique_ptr<CollatorCore> createCollator(const LocaleIdRecord* requested, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    auto core = std::make_unique<CollatorCore>();
    if (!bindLocale(core->binding, requested, kServiceCollation, status))
        return nullptr;
    return core;
}

void applyCollatorMode(CollatorCore* core, bool matching, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return;
    if (!core) {
        *status = kIllegalArgumentError;
        return;
    }
    // Replaces the whole option set, including options set singly before. Matching turns on the
    // five ignore options but not numeric comparison; the other mode clears everything.
    core->options
        = matching ? kIgnoreCase | kIgnoreSymbols | kIgnoreKanaType | kIgnoreDiacritics | kIgnoreCharacterWidth : 0;
    core->compareFlags = flagsOf(core->options);
}

void setCollatorOption(CollatorCore* core, uint32_t option, bool on, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return;
    if (!core || !isSingleOption(option)) {
        *status = kIllegalArgumentError;
        return;
    }
    core->options = on ? core->options | option : core->options & ~option;
    core->compareFlags = flagsOf(core->options);
    // The option has already been stored by now, so collatorOption reports it even though the
    // status says unsupported. This holds for turning it off as well as on.
    if (option == kIgnoreSymbols || option == kIgnoreKanaType)
        *status = kUnsupportedError;
}

// Touches no status; a null core simply reads as false.
bool collatorOption(const CollatorCore* core, uint32_t option) { return core && (core->options & option) != 0; }

// Returns -1, 0 or 1. Failures also give 0, so only the status tells them from equal strings.
int32_t compareStrings(
    CollatorCore* core, std::u16string_view first, std::u16string_view second, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return 0;
    if (!core) {
        *status = kIllegalArgumentError;
        return 0;
    }
    // Text from the first NUL on is ignored, so "abc" followed by a NUL and more text equals
    // "abc".
    first = untilNul(first);
    second = untilNul(second);
    // An empty string sorts before any other and equals another empty one; this is settled without
    // opening a collator.
    if (first.empty() || second.empty())
        return first.empty() == second.empty() ? 0 : (first.empty() ? -1 : 1);
    UCollator* collator = collatorOf(*core, status);
    if (!collator)
        return 0;
    UCollationResult result;
    // Width is handled by rewriting copies of both strings, since the collator's settings do not
    // cover it. Without the flag the views are compared in place.
    if (core->compareFlags & kCompareWidthInsensitive) {
        std::u16string a = narrowed(first);
        std::u16string b = narrowed(second);
        result = ucol_strcoll(
            collator, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
    } else {
        result = ucol_strcoll(collator, first.data(), static_cast<int32_t>(first.size()), second.data(),
            static_cast<int32_t>(second.size()));
    }
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

} // namespace tapestry::globalization
