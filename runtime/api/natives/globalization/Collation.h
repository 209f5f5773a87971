#pragma once

#include "runtime/api/natives/globalization/LocaleLayer.h"

#include <cstdint>
#include <memory>
#include <string_view>

struct UCollator;

// The string comparison of Collator: a locale bound for the service "collation", six options and
// ICU's collator configured from them.
namespace tapestry::globalization {

enum CollatorOption : uint32_t {
    kIgnoreCase = 1,
    kIgnoreSymbols = 2,
    kIgnoreKanaType = 4,
    kIgnoreDiacritics = 8,
    kIgnoreCharacterWidth = 16,
    kNumericComparison = 32,
};

// The comparison flags the options make.
enum CompareFlag : uint32_t {
    kCompareCaseInsensitive = 0x1,
    kCompareLocalized = 0x20,
    kCompareNumerically = 0x40,
    kCompareDiacriticInsensitive = 0x80,
    kCompareWidthInsensitive = 0x100,
};

struct CollatorCloser {
    void operator()(UCollator* collator) const;
};

struct CollatorCore {
    uint32_t options = 0;
    LocaleBinding binding;
    uint32_t compareFlags = kCompareLocalized;
    // Opened for the actual locale on first comparison (the root rules without a platform locale),
    // configured again whenever the flags change.
    std::unique_ptr<UCollator, CollatorCloser> collator;
    uint32_t configuredFlags = 0;
};

// A core with no option set for the requested locale; null when binding fails.
std::unique_ptr<CollatorCore> createCollator(const LocaleIdRecord* requested, GlobalizationStatus* status);
// "matching" sets every option but numeric comparison; "sorting" clears all six.
void applyCollatorMode(CollatorCore* core, bool matching, GlobalizationStatus* status);
// Stores the option (6 for a value that is not one of the six bits); the symbol and kana options
// are kept but change nothing in the comparison, and report 12.
void setCollatorOption(CollatorCore* core, uint32_t option, bool on, GlobalizationStatus* status);
bool collatorOption(const CollatorCore* core, uint32_t option);
// -1, 0 or 1; each string is read up to its first NUL; an empty string sorts first without asking ICU.
int32_t compareStrings(
    CollatorCore* core, std::u16string_view first, std::u16string_view second, GlobalizationStatus* status);

} // namespace tapestry::globalization
