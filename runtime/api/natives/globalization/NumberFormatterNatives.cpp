// The natives of NumberFormatter, CurrencyFormatter and the two parse results: properties read and
// set through the shared core, formatting with its buffer rules, and parsing.

#include "generated/api/ApiLibrary/CurrencyFormatter.h"
#include "generated/api/ApiLibrary/CurrencyParseResult.h"
#include "generated/api/ApiLibrary/Ids/CurrencyParseResult.h"
#include "generated/api/ApiLibrary/Ids/NumberParseResult.h"
#include "generated/api/ApiLibrary/NumberFormatter.h"
#include "generated/api/ApiLibrary/NumberParseResult.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/globalization/GlobalizationNatives.h"
#include "runtime/api/natives/globalization/GlobalizationObjects.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <new>
#include <string>

namespace tapestry::globalization {

// Gives up the counted reference that setCurrencyString stored, so the string's count drops when
// the result object goes away.
CurrencyParseResultObject::~CurrencyParseResultObject() { tbgc::gcReleaseSlot(&m_currencyString); }

// Lets the collector reach the currency string, which this object holds in a slot of its own, and
// then passes the same cursor to the base class, whose answer is returned unchanged.
bool CurrencyParseResultObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The string is marked in the first round alone; calls with a higher cursor belong to the base
    // class's own tracing.
    if (cursor == 0)
        gc->markObject(m_currencyString);
    return BaseObject::gcTrace(gc, cursor);
}

// The slot is written through the counting store rather than by plain assignment, because the
// destructor releases a counted reference from the same slot. A raw write would leave the two out
// of balance.
void CurrencyParseResultObject::setCurrencyString(mvmplus::String* text)
{
    tbgc::gcStoreCountedRefAt(&m_currencyString, reinterpret_cast<uintptr_t>(text));
}

namespace {

// For a currency formatter the separator properties are the currency separators.
NumberProperty separatorOf(const NumberFormatterCore* core, NumberProperty property)
{
    // A null core counts as not being a currency formatter and leaves the property as it is, so
    // callers can pass formatter.get() without testing it first.
    if (!core || core->kind != kCurrencyKind)
        return property;
    if (property == kDecimalSeparator)
        return kCurrencyDecimalSeparator;
    if (property == kGroupingSeparator)
        return kCurrencyGroupingSeparator;
    // Everything but the two separators is shared by both kinds: kNegativeSymbol, for instance,
    // comes back unchanged for a currency formatter.
    return property;
}

// Shared by the numeric and boolean getters of both formatter classes. The value comes back as 64
// bits and each getter narrows it to its own script type.
template <typename Object> int64_t readNumber(Object* self, NumberProperty property)
{
    // The status goes to a local that is dropped, so reading a numeric property leaves
    // lastOperationStatus reporting the operation before it.
    GlobalizationStatus ignored = 0;
    return numberProperty(self->formatter.get(), property, &ignored);
}

// Unlike a read, a write reports into the object's status, which is how script learns that a value
// was refused. The 64-bit parameter holds both signed and unsigned script values: a uint of
// 4294967295 arrives as that number and not as -1.
template <typename Object> void writeNumber(Object* self, NumberProperty property, int64_t value)
{
    setNumberProperty(self->formatter.get(), property, value, &self->status);
}

// A text property; IllegalOperationError 1067 when ICU cannot answer it.
template <typename Object> mvmplus::String* readText(Object* self, NumberProperty property)
{
    // Collected in a local first, so a read that succeeds does not overwrite the status left by an
    // earlier operation.
    GlobalizationStatus status = 0;
    std::u16string text = textProperty(self->formatter.get(), separatorOf(self->formatter.get(), property), &status);
    // Failures are the positive codes. A warning such as -127 passes this test: the text is
    // returned and the warning is not recorded on the object.
    if (status > 0) {
        // Stored before the throw, since nothing after the throw runs; script that catches the
        // error can still read the code through lastOperationStatus.
        self->status = status;
        static_cast<PlayerToplevel*>(self->toplevel())
            ->throwPlayerError(mvmplus::kClassIllegalOperationError, mvmplus::kErrorNativeMethodWithBody,
                { "getTextAttributeOrSymbol" });
    }
    return newString16(self->core(), text);
}

// A null value raises the argument error before the core is called, so neither the property nor
// the status changes. The lines after the check count on that throw not returning, as they read
// the string's units.
template <typename Object> void writeText(Object* self, NumberProperty property, mvmplus::String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("value");
    // Uses the same mapping as readText, so a separator set on a currency formatter is read back
    // from the property it was written to.
    setTextProperty(
        self->formatter.get(), separatorOf(self->formatter.get(), property), stringUnits(value), &self->status);
}

// Common constructor body: the name is parsed into a locale record, and the core built from it is
// kept in self->formatter. The kind passed here is what separatorOf later tests.
template <typename Object> void construct(Object* self, mvmplus::String* requestedLocaleIDName, int32_t kind)
{
    if (!requestedLocaleIDName)
        self->toplevel()->throwNullArgument("requestedLocaleIDName");
    // The parse status stays local; lastOperationStatus after construction reflects the creation
    // of the formatter, not the parsing of the name.
    GlobalizationStatus parsed = 0;
    // This function owns the record and frees it on return; the creation call below gets a
    // borrowed pointer.
    LocaleIdRecordPtr requested = localeIdFromString(requestedLocaleIDName, &parsed);
    // Runs before the record is checked, so a null record reaches the creation call too, and the
    // object's status is passed in before any constructor error is thrown.
    self->formatter = createNumberFormatter(requested.get(), kind, &self->status);
    // A missing record and a missing formatter end in the same error, so script cannot tell from
    // the error alone which of the two steps failed.
    if (!requested || !self->formatter)
        self->toplevel()->throwNullArgument("Constructor Failed");
}

// The formatted text as a script string; when memory for the text runs out, MemoryError 1000 for the
// integer formats and IllegalOperationError 1067 for the others.
template <typename Object, typename Format> mvmplus::String* formattedText(Object* self, bool integer, Format format)
{
    // Declared outside the try block because the text is still needed after it, when the script
    // string is made.
    std::u16string text;
    try {
        // The callable does its work here, inside the try, so an allocation failure within the
        // core becomes a script error instead of a C++ exception passing through the native. A
        // failure reported through the status alone throws nothing: the returned text is used as
        // it is.
        text = format();
    } catch (const std::bad_alloc&) {
        // The memory error must leave the function; if it returned, control would run on into the
        // error for the other formats.
        if (integer)
            self->toplevel()->throwMemoryError(mvmplus::kErrorOutOfMemory);
        static_cast<PlayerToplevel*>(self->toplevel())
            ->throwPlayerError(mvmplus::kClassIllegalOperationError, mvmplus::kErrorNativeMethodWithBody,
                { "NumberFormatterWorker:formatNumber" });
    }
    return newString16(self->core(), text);
}

// Builds a parse result through its script class, so the object is set up by the class's
// constructor. The arguments must follow that constructor's parameter order.
mvmplus::Atom constructResult(mvmplus::Toplevel* toplevel, uint32_t number, std::initializer_list<mvmplus::Atom> args)
{
    mvmplus::ClassClosure* cls = static_cast<PlayerToplevel*>(toplevel)->apiClass(number);
    // Slot 0 is the receiver, here the class itself, which leaves room for three arguments. A
    // result class with a fourth needs a larger array, as the loop below does not check the bound.
    mvmplus::Atom argv[4] = { cls->toAtom() };
    int32_t argc = 0;
    // The increment comes first, so slot 0 is kept and argc counts the arguments without the
    // receiver: three arguments fill argv[1] to argv[3] and leave argc at 3.
    for (mvmplus::Atom arg : args)
        argv[++argc] = arg;
    return cls->construct(argc, argv);
}

} // namespace

} // namespace tapestry::globalization

namespace mvmplus::api::native {

using tapestry::globalization::CurrencyFormatterClass;
using tapestry::globalization::CurrencyFormatterObject;
using tapestry::globalization::CurrencyParseResultObject;
using tapestry::globalization::NumberFormatterClass;
using tapestry::globalization::NumberFormatterObject;
using tapestry::globalization::NumberParseResultObject;
namespace g = tapestry::globalization;

// ---- NumberFormatter ----

BaseObject* NumberFormatter_static_getAvailableLocaleIDNames(NumberFormatterClass* self)
{
    return g::listAvailableLocaleIdNames(
        self->toplevel(), g::kServiceNumberFormat, " NumberFormatter.getAvailableLocaleIDNames");
}

// With kNumberKind, separatorOf passes the separator properties through unchanged.
void NumberFormatter_ctor(NumberFormatterObject* self, String* requestedLocaleIDName)
{
    g::construct(self, requestedLocaleIDName, g::kNumberKind);
}

String* NumberFormatter_lastOperationStatus_get(NumberFormatterObject* self)
{
    return g::statusString(self->core(), self->status);
}

String* NumberFormatter_requestedLocaleIDName_get(NumberFormatterObject* self)
{
    // The binding lives inside the formatter, so the pointer is tested before it is followed;
    // without a formatter, localeIdName is given null.
    return g::localeIdName(self->core(), self->formatter ? self->formatter->binding.requested.get() : nullptr);
}

String* NumberFormatter_actualLocaleIDName_get(NumberFormatterObject* self)
{
    // The actual locale is the available one chosen to serve the request, so this name can differ
    // from the requested one.
    return g::localeIdName(self->core(), self->formatter ? self->formatter->binding.actual.get() : nullptr);
}

int32_t NumberFormatter_fractionalDigits_get(NumberFormatterObject* self)
{
    return static_cast<int32_t>(g::readNumber(self, g::kFractionalDigits));
}

void NumberFormatter_fractionalDigits_set(NumberFormatterObject* self, int32_t value)
{
    g::writeNumber(self, g::kFractionalDigits, value);
}

// The 64-bit property converts to bool, so a nonzero value reads as true.
bool NumberFormatter_useGrouping_get(NumberFormatterObject* self) { return g::readNumber(self, g::kUseGrouping); }

void NumberFormatter_useGrouping_set(NumberFormatterObject* self, bool value)
{
    g::writeNumber(self, g::kUseGrouping, value);
}

String* NumberFormatter_groupingPattern_get(NumberFormatterObject* self)
{
    return g::readText(self, g::kGroupingPattern);
}

void NumberFormatter_groupingPattern_set(NumberFormatterObject* self, String* value)
{
    g::writeText(self, g::kGroupingPattern, value);
}

uint32_t NumberFormatter_digitsType_get(NumberFormatterObject* self)
{
    return static_cast<uint32_t>(g::readNumber(self, g::kDigitsType));
}

void NumberFormatter_digitsType_set(NumberFormatterObject* self, uint32_t value)
{
    g::writeNumber(self, g::kDigitsType, value);
}

String* NumberFormatter_decimalSeparator_get(NumberFormatterObject* self)
{
    return g::readText(self, g::kDecimalSeparator);
}

void NumberFormatter_decimalSeparator_set(NumberFormatterObject* self, String* value)
{
    g::writeText(self, g::kDecimalSeparator, value);
}

String* NumberFormatter_groupingSeparator_get(NumberFormatterObject* self)
{
    return g::readText(self, g::kGroupingSeparator);
}

void NumberFormatter_groupingSeparator_set(NumberFormatterObject* self, String* value)
{
    g::writeText(self, g::kGroupingSeparator, value);
}

String* NumberFormatter_negativeSymbol_get(NumberFormatterObject* self)
{
    return g::readText(self, g::kNegativeSymbol);
}

void NumberFormatter_negativeSymbol_set(NumberFormatterObject* self, String* value)
{
    g::writeText(self, g::kNegativeSymbol, value);
}

uint32_t NumberFormatter_negativeNumberFormat_get(NumberFormatterObject* self)
{
    return static_cast<uint32_t>(g::readNumber(self, g::kNegativeNumberFormat));
}

void NumberFormatter_negativeNumberFormat_set(NumberFormatterObject* self, uint32_t value)
{
    g::writeNumber(self, g::kNegativeNumberFormat, value);
}

bool NumberFormatter_leadingZero_get(NumberFormatterObject* self) { return g::readNumber(self, g::kLeadingZero); }

void NumberFormatter_leadingZero_set(NumberFormatterObject* self, bool value)
{
    g::writeNumber(self, g::kLeadingZero, value);
}

bool NumberFormatter_trailingZeros_get(NumberFormatterObject* self) { return g::readNumber(self, g::kTrailingZeros); }

void NumberFormatter_trailingZeros_set(NumberFormatterObject* self, bool value)
{
    g::writeNumber(self, g::kTrailingZeros, value);
}

// Finds a number inside the text and returns it with its position. A number found with start 3 and
// end 7 gives a result with those two indexes; the reason for finding none is left in the status.
NumberParseResultObject* NumberFormatter_parse(NumberFormatterObject* self, String* parseString)
{
    if (!parseString)
        self->toplevel()->throwNullArgument("parseString");
    g::ScannedNumber number;
    bool found = g::parseNumberInText(self->formatter.get(), g::stringUnits(parseString), number, &self->status);
    // No match is not an exception: script gets a result object holding NaN, with 2147483647, the
    // largest int, as both indexes.
    double value = found ? number.value : std::nan("");
    int32_t start = found ? number.start : 2147483647;
    int32_t end = found ? number.end : 2147483647;
    Atom made = g::constructResult(self->toplevel(), ClassNumber::NumberParseResult,
        { numberAtom(self->core(), value), intAtom(self->core(), start), intAtom(self->core(), end) });
    // The cast relies on the atom having been constructed from the NumberParseResult class just
    // above.
    return static_cast<NumberParseResultObject*>(atomObject(made));
}

// Hands back the core's answer directly; unlike parse, no substitute value is chosen here when
// parsing fails.
double NumberFormatter_parseNumber(NumberFormatterObject* self, String* parseString)
{
    if (!parseString)
        self->toplevel()->throwNullArgument("parseString");
    return g::parseWholeNumber(self->formatter.get(), g::stringUnits(parseString), &self->status);
}

// Passing true marks an integer format, which selects MemoryError if the text cannot be allocated.
String* NumberFormatter_formatInt(NumberFormatterObject* self, int32_t value)
{
    return g::formattedText(self, true, [&] { return g::formatInteger(self->formatter.get(), value, &self->status); });
}

String* NumberFormatter_formatUint(NumberFormatterObject* self, uint32_t value)
{
    return g::formattedText(self, true, [&] { return g::formatInteger(self->formatter.get(), value, &self->status); });
}

String* NumberFormatter_formatNumber(NumberFormatterObject* self, double value)
{
    // NaN is answered before the core is called, so the status still shows the previous operation.
    // Infinities are not caught here and go on to formatDouble.
    if (std::isnan(value))
        return self->core()->internConstantString("NaN");
    return g::formattedText(
        self, false, [&] { return g::formatDouble(self->formatter.get(), value, false, &self->status); });
}

// ---- CurrencyFormatter ----

BaseObject* CurrencyFormatter_static_getAvailableLocaleIDNames(CurrencyFormatterClass* self)
{
    // Currency formatters bind under the number format service, so both classes list locales for
    // the same keyword.
    return g::listAvailableLocaleIdNames(
        self->toplevel(), g::kServiceNumberFormat, " CurrencyFormatter.getAvailableLocaleIDNames");
}

// kCurrencyKind makes separatorOf redirect this object's decimal and grouping separators to the
// currency ones.
void CurrencyFormatter_ctor(CurrencyFormatterObject* self, String* requestedLocaleIDName)
{
    g::construct(self, requestedLocaleIDName, g::kCurrencyKind);
}

String* CurrencyFormatter_currencyISOCode_get(CurrencyFormatterObject* self)
{
    return g::readText(self, g::kCurrencyISOCode);
}

String* CurrencyFormatter_currencySymbol_get(CurrencyFormatterObject* self)
{
    return g::readText(self, g::kCurrencySymbol);
}

// Code and symbol are passed to the core in one call. Both null checks come first, so a valid code
// with a null symbol changes nothing; when both are null, the error names currencyISOCode.
void CurrencyFormatter_setCurrency(CurrencyFormatterObject* self, String* currencyISOCode, String* currencySymbol)
{
    if (!currencyISOCode)
        self->toplevel()->throwNullArgument("currencyISOCode");
    if (!currencySymbol)
        self->toplevel()->throwNullArgument("currencySymbol");
    g::setCurrency(
        self->formatter.get(), g::stringUnits(currencyISOCode), g::stringUnits(currencySymbol), &self->status);
}

String* CurrencyFormatter_formatImplementation(CurrencyFormatterObject* self, double value, bool withCurrencySymbol)
{
    // As in formatNumber, NaN skips the core, so the result has no currency symbol even when one
    // was asked for, and the status is left alone.
    if (std::isnan(value))
        return self->core()->internConstantString("NaN");
    return g::formattedText(
        self, false, [&] { return g::formatDouble(self->formatter.get(), value, withCurrencySymbol, &self->status); });
}

bool CurrencyFormatter_formattingWithCurrencySymbolIsSafe(CurrencyFormatterObject* self, String* requestedISOCode)
{
    if (!requestedISOCode)
        self->toplevel()->throwNullArgument("requestedISOCode");
    // The core function below takes no status, so the reset happens here. It follows the null
    // check, which means a null argument leaves the earlier status in place.
    self->status = 0;
    return g::formattingWithCurrencySymbolIsSafe(self->formatter.get(), g::stringUnits(requestedISOCode));
}

CurrencyParseResultObject* CurrencyFormatter_parse(CurrencyFormatterObject* self, String* inputString)
{
    if (!inputString)
        self->toplevel()->throwNullArgument("value");
    double value = 0;
    std::u16string currency;
    // On failure both outputs are replaced, whatever the core may have written to them, so script
    // sees NaN together with an empty currency string.
    if (!g::parseCurrency(self->formatter.get(), g::stringUnits(inputString), value, currency, &self->status)) {
        value = std::nan("");
        currency.clear();
    }
    // An empty currency is still passed as a string, because the CurrencyParseResult constructor
    // raises an error for a null symbol. With two arguments, the last slot of argv stays unused.
    Atom made = g::constructResult(self->toplevel(), ClassNumber::CurrencyParseResult,
        { numberAtom(self->core(), value), stringAtom(g::newString16(self->core(), currency)) });
    return static_cast<CurrencyParseResultObject*>(atomObject(made));
}

String* CurrencyFormatter_lastOperationStatus_get(CurrencyFormatterObject* self)
{
    return g::statusString(self->core(), self->status);
}

String* CurrencyFormatter_requestedLocaleIDName_get(CurrencyFormatterObject* self)
{
    return g::localeIdName(self->core(), self->formatter ? self->formatter->binding.requested.get() : nullptr);
}

String* CurrencyFormatter_actualLocaleIDName_get(CurrencyFormatterObject* self)
{
    return g::localeIdName(self->core(), self->formatter ? self->formatter->binding.actual.get() : nullptr);
}

int32_t CurrencyFormatter_fractionalDigits_get(CurrencyFormatterObject* self)
{
    return static_cast<int32_t>(g::readNumber(self, g::kFractionalDigits));
}

void CurrencyFormatter_fractionalDigits_set(CurrencyFormatterObject* self, int32_t value)
{
    g::writeNumber(self, g::kFractionalDigits, value);
}

bool CurrencyFormatter_useGrouping_get(CurrencyFormatterObject* self) { return g::readNumber(self, g::kUseGrouping); }

void CurrencyFormatter_useGrouping_set(CurrencyFormatterObject* self, bool value)
{
    g::writeNumber(self, g::kUseGrouping, value);
}

String* CurrencyFormatter_groupingPattern_get(CurrencyFormatterObject* self)
{
    return g::readText(self, g::kGroupingPattern);
}

void CurrencyFormatter_groupingPattern_set(CurrencyFormatterObject* self, String* value)
{
    g::writeText(self, g::kGroupingPattern, value);
}

uint32_t CurrencyFormatter_digitsType_get(CurrencyFormatterObject* self)
{
    return static_cast<uint32_t>(g::readNumber(self, g::kDigitsType));
}

void CurrencyFormatter_digitsType_set(CurrencyFormatterObject* self, uint32_t value)
{
    g::writeNumber(self, g::kDigitsType, value);
}

// The name is the same as on NumberFormatter, but readText maps it to kCurrencyDecimalSeparator
// for this kind.
String* CurrencyFormatter_decimalSeparator_get(CurrencyFormatterObject* self)
{
    return g::readText(self, g::kDecimalSeparator);
}

void CurrencyFormatter_decimalSeparator_set(CurrencyFormatterObject* self, String* value)
{
    g::writeText(self, g::kDecimalSeparator, value);
}

String* CurrencyFormatter_groupingSeparator_get(CurrencyFormatterObject* self)
{
    return g::readText(self, g::kGroupingSeparator);
}

void CurrencyFormatter_groupingSeparator_set(CurrencyFormatterObject* self, String* value)
{
    g::writeText(self, g::kGroupingSeparator, value);
}

String* CurrencyFormatter_negativeSymbol_get(CurrencyFormatterObject* self)
{
    return g::readText(self, g::kNegativeSymbol);
}

void CurrencyFormatter_negativeSymbol_set(CurrencyFormatterObject* self, String* value)
{
    g::writeText(self, g::kNegativeSymbol, value);
}

// Reads a property separate from the kNegativeNumberFormat that NumberFormatter uses.
uint32_t CurrencyFormatter_negativeCurrencyFormat_get(CurrencyFormatterObject* self)
{
    return static_cast<uint32_t>(g::readNumber(self, g::kNegativeCurrencyFormat));
}

void CurrencyFormatter_negativeCurrencyFormat_set(CurrencyFormatterObject* self, uint32_t value)
{
    g::writeNumber(self, g::kNegativeCurrencyFormat, value);
}

uint32_t CurrencyFormatter_positiveCurrencyFormat_get(CurrencyFormatterObject* self)
{
    return static_cast<uint32_t>(g::readNumber(self, g::kPositiveCurrencyFormat));
}

void CurrencyFormatter_positiveCurrencyFormat_set(CurrencyFormatterObject* self, uint32_t value)
{
    g::writeNumber(self, g::kPositiveCurrencyFormat, value);
}

bool CurrencyFormatter_leadingZero_get(CurrencyFormatterObject* self) { return g::readNumber(self, g::kLeadingZero); }

void CurrencyFormatter_leadingZero_set(CurrencyFormatterObject* self, bool value)
{
    g::writeNumber(self, g::kLeadingZero, value);
}

bool CurrencyFormatter_trailingZeros_get(CurrencyFormatterObject* self)
{
    return g::readNumber(self, g::kTrailingZeros);
}

void CurrencyFormatter_trailingZeros_set(CurrencyFormatterObject* self, bool value)
{
    g::writeNumber(self, g::kTrailingZeros, value);
}

// ---- the parse results ----

void NumberParseResult_ctor(NumberParseResultObject* self, double value, int32_t startIndex, int32_t endIndex)
{
    // The values are stored unchecked, which lets NaN and 2147483647 through as the marks of a
    // parse that found nothing.
    self->value = value;
    self->startIndex = startIndex;
    self->endIndex = endIndex;
}

double NumberParseResult_value_get(NumberParseResultObject* self) { return self->value; }

int32_t NumberParseResult_startIndex_get(NumberParseResultObject* self) { return self->startIndex; }

int32_t NumberParseResult_endIndex_get(NumberParseResultObject* self) { return self->endIndex; }

void CurrencyParseResult_ctor(CurrencyParseResultObject* self, double value, String* symbol)
{
    // Checked before either field is written, so a rejected call leaves the object as it was.
    if (!symbol)
        self->toplevel()->throwNullArgument("symbol");
    self->value = value;
    // The result keeps a string built from the argument's units, stored through the setter so that
    // its reference is counted.
    self->setCurrencyString(g::newString16(self->core(), g::stringUnits(symbol)));
}

double CurrencyParseResult_value_get(CurrencyParseResultObject* self) { return self->value; }

String* CurrencyParseResult_currencyString_get(CurrencyParseResultObject* self)
{
    String* stored = self->currencyString();
    // The slot can be null if the constructor did not complete, and the getter then answers null.
    // Otherwise the returned string is made from the stored units at each read, not handed out
    // from the slot.
    return stored ? g::newString16(self->core(), g::stringUnits(stored)) : nullptr;
}

} // namespace mvmplus::api::native
