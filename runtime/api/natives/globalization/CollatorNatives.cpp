// The natives of Collator: the mode checked and applied, the options and the comparison.

#include "generated/api/ApiLibrary/Collator.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/globalization/GlobalizationNatives.h"
#include "runtime/api/natives/globalization/GlobalizationObjects.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace tapestry::globalization {

namespace {

// Reading an option leaves self->status as it was, so lastOperationStatus still reports the
// operation before the read.
bool readOption(CollatorObject* self, uint32_t option) { return collatorOption(self->collator.get(), option); }

// Unlike a read, a write hands self->status to the core, so each property assignment can change
// what lastOperationStatus returns.
void writeOption(CollatorObject* self, uint32_t option, bool on)
{
    setCollatorOption(self->collator.get(), option, on, &self->status);
}

// Shared by compare and equals, so both apply the same null checks, options and status reporting.
int32_t compareTexts(CollatorObject* self, mvmplus::String* string1, mvmplus::String* string2)
{
    // string1 is checked first, so when both arguments are null the error names string1.
    if (!string1)
        self->toplevel()->throwNullArgument("string1");
    if (!string2)
        self->toplevel()->throwNullArgument("string2");
    // The views passed to compareStrings point into these two buffers, so both must stay alive
    // until the call returns.
    mvmplus::Utf16StringBuffer first(string1);
    mvmplus::Utf16StringBuffer second(string2);
    return compareStrings(self->collator.get(), std::u16string_view(first.data(), static_cast<size_t>(first.length())),
        std::u16string_view(second.data(), static_cast<size_t>(second.length())), &self->status);
}

} // namespace

} // namespace tapestry::globalization

namespace mvmplus::api::native {

using tapestry::globalization::CollatorClass;
using tapestry::globalization::CollatorObject;
namespace g = tapestry::globalization;

// Listing depends only on the service name, so no Collator instance or bound locale is involved.
BaseObject* Collator_static_getAvailableLocaleIDNames(CollatorClass* self)
{
    return g::listAvailableLocaleIdNames(self->toplevel(), g::kServiceCollation, "Collator.getAvailableLocaleIDNames");
}

// Checks both arguments for null, binds the locale, then validates and applies the mode. A bad
// mode name is therefore reported only once the locale has been bound.
void Collator_ctor(CollatorObject* self, String* requestedLocaleIDName, String* initialMode)
{
    Toplevel* toplevel = self->toplevel();
    if (!requestedLocaleIDName)
        toplevel->throwNullArgument("requestedLocaleIDName");
    if (!initialMode)
        toplevel->throwNullArgument("initialMode");
    // The parse status stays local and is not copied to self->status; a failed parse shows up only
    // as a null record, tested below.
    g::GlobalizationStatus parsed = 0;
    g::LocaleIdRecordPtr requested = g::localeIdFromString(requestedLocaleIDName, &parsed);
    // The core is stored before the test, and createCollator is called even when the record is
    // null, so self->status is written from its result first.
    self->collator = g::createCollator(requested.get(), &self->status);
    if (!requested || !self->collator)
        toplevel->throwNullArgument("Constructor Failed");
    std::string mode = utf8Text(initialMode);
    // The match is exact and case-sensitive: "matching" passes, "Matching" throws.
    if (mode != "sorting" && mode != "matching")
        toplevel->throwArgumentErrorNamed(kErrorInvalidArgumentValue, "initialMode");
    // The mode gets its own status, which is then merged, so that whatever createCollator reported
    // about the locale is not simply overwritten.
    g::GlobalizationStatus applied = 0;
    g::applyCollatorMode(self->collator.get(), mode == "matching", &applied);
    g::mergeStatus(&self->status, applied);
}

bool Collator_ignoreCase_get(CollatorObject* self) { return g::readOption(self, g::kIgnoreCase); }
void Collator_ignoreCase_set(CollatorObject* self, bool value) { g::writeOption(self, g::kIgnoreCase, value); }
bool Collator_ignoreDiacritics_get(CollatorObject* self) { return g::readOption(self, g::kIgnoreDiacritics); }
void Collator_ignoreDiacritics_set(CollatorObject* self, bool value)
{
    g::writeOption(self, g::kIgnoreDiacritics, value);
}
bool Collator_ignoreKanaType_get(CollatorObject* self) { return g::readOption(self, g::kIgnoreKanaType); }
void Collator_ignoreKanaType_set(CollatorObject* self, bool value) { g::writeOption(self, g::kIgnoreKanaType, value); }
bool Collator_ignoreSymbols_get(CollatorObject* self) { return g::readOption(self, g::kIgnoreSymbols); }
void Collator_ignoreSymbols_set(CollatorObject* self, bool value) { g::writeOption(self, g::kIgnoreSymbols, value); }
bool Collator_ignoreCharacterWidth_get(CollatorObject* self) { return g::readOption(self, g::kIgnoreCharacterWidth); }
void Collator_ignoreCharacterWidth_set(CollatorObject* self, bool value)
{
    g::writeOption(self, g::kIgnoreCharacterWidth, value);
}
bool Collator_numericComparison_get(CollatorObject* self) { return g::readOption(self, g::kNumericComparison); }
void Collator_numericComparison_set(CollatorObject* self, bool value)
{
    g::writeOption(self, g::kNumericComparison, value);
}

int32_t Collator_compare(CollatorObject* self, String* string1, String* string2)
{
    return g::compareTexts(self, string1, string2);
}

bool Collator_equals(CollatorObject* self, String* string1, String* string2)
{
    // Equality means the collator ranks the strings the same, not that their characters are
    // identical: it follows the options set at the time of the call.
    return g::compareTexts(self, string1, string2) == 0;
}

String* Collator_lastOperationStatus_get(CollatorObject* self) { return g::statusString(self->core(), self->status); }

String* Collator_actualLocaleIDName_get(CollatorObject* self)
{
    // A missing core is passed on as a null record instead of being dereferenced; the requested
    // name below is guarded the same way.
    return g::localeIdName(self->core(), self->collator ? self->collator->binding.actual.get() : nullptr);
}

String* Collator_requestedLocaleIDName_get(CollatorObject* self)
{
    return g::localeIdName(self->core(), self->collator ? self->collator->binding.requested.get() : nullptr);
}

} // namespace mvmplus::api::native
