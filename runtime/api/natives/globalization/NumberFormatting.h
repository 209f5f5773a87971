#pragma once

#include "runtime/api/natives/globalization/LocaleLayer.h"

#include <unicode/unum.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The number and currency formatters of NumberFormatter and CurrencyFormatter: one core bound for
// the service "numberformat" that keeps the properties a script set (each unset one answers the
// locale's value), pushes them to ICU's number formatter, formats, and parses with a scanner of its
// own.
namespace tapestry::globalization {

enum NumberFormatterKind : int32_t {
    kNumberKind = 1,
    kCurrencyKind = 2,
};

// What a script can set; each also names its bit in the core's set mask.
enum NumberProperty : uint32_t {
    kFractionalDigits = 0x1,
    kUseGrouping = 0x2,
    kDigitsType = 0x4,
    kNegativeNumberFormat = 0x8,
    kDecimalSeparator = 0x10,
    kGroupingSeparator = 0x20,
    kCurrencySymbol = 0x40,
    kGroupingPattern = 0x80,
    kCurrencyDecimalSeparator = 0x100,
    kCurrencyGroupingSeparator = 0x200,
    kNegativeSymbol = 0x400,
    kNegativeCurrencyFormat = 0x800,
    kPositiveCurrencyFormat = 0x1000,
    kLeadingZero = 0x2000,
    kTrailingZeros = 0x4000,
    kCurrencyISOCode = 0x8000,
};

struct NumberFormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};
using NumberFormatPtr = std::unique_ptr<UNumberFormat, NumberFormatCloser>;

struct NumberFormatterCore {
    enum Flag : uint32_t {
        kFlagUseGrouping = 0x1,
        kFlagLeadingZero = 0x2,
        kFlagTrailingZeros = 0x4,
    };

    uint32_t flags = 0;
    uint32_t setMask = 0;
    int16_t fractionalDigits = -1;
    int32_t digitsType = 0;
    int32_t negativeNumberFormat = -1;
    int32_t negativeCurrencyFormat = -1;
    int32_t positiveCurrencyFormat = -1;
    LocaleBinding binding;
    int32_t kind = kNumberKind;
    // The formatter the settings are pushed to; symbolMode 1: the currency text is the ISO code,
    // 0: the currency symbol.
    NumberFormatPtr formatter;
    int32_t symbolMode = 1;
    // A formatter of the same style and locale that is never changed: the locale's values.
    NumberFormatPtr defaults;
    std::u16string decimalSeparator;
    std::u16string groupingSeparator;
    std::u16string currencyDecimalSeparator;
    std::u16string currencyGroupingSeparator;
    std::u16string currencySymbol;
    std::u16string currencyISOCode;
    std::u16string negativeSymbol;
    std::u16string groupingPattern;

    bool isSet(NumberProperty property) const { return (setMask & property) != 0; }
};

// A core of the kind (6 for another kind) for the requested locale, its settings applied; null when
// binding or ICU fails.
std::unique_ptr<NumberFormatterCore> createNumberFormatter(
    const LocaleIdRecord* requested, int32_t kind, GlobalizationStatus* status);

// The numeric and Boolean properties: kFractionalDigits, kUseGrouping, kDigitsType,
// kNegativeNumberFormat, kNegativeCurrencyFormat, kPositiveCurrencyFormat, kLeadingZero,
// kTrailingZeros (Booleans as 0 or 1). The set value, else the locale's.
int64_t numberProperty(const NumberFormatterCore* core, NumberProperty property, GlobalizationStatus* status);
// Refuses a value negative as a signed 32-bit number (6), a format property in the locales that do
// not take one (12) and a value out of the property's range (5); stores and applies the others.
void setNumberProperty(NumberFormatterCore* core, NumberProperty property, int64_t value, GlobalizationStatus* status);

// The text properties: the separators, kCurrencySymbol, kCurrencyISOCode, kNegativeSymbol and
// kGroupingPattern. The set value, else the locale's (11 when ICU answers nothing).
std::u16string textProperty(const NumberFormatterCore* core, NumberProperty property, GlobalizationStatus* status);
// Refuses a malformed value (6); stores and applies the others.
void setTextProperty(
    NumberFormatterCore* core, NumberProperty property, std::u16string_view value, GlobalizationStatus* status);
// The ISO code, then (when it was taken) the symbol.
void setCurrency(
    NumberFormatterCore* core, std::u16string_view isoCode, std::u16string_view symbol, GlobalizationStatus* status);
// True when the currency's ISO code (set or the locale's) is the requested one.
bool formattingWithCurrencySymbolIsSafe(const NumberFormatterCore* core, std::u16string_view requestedISOCode);

// Formats a double (a currency core with its symbol when `withSymbol`, else its ISO code) or a
// 64-bit integer, the digits moved to the set digit zero when it differs from the locale's.
std::u16string formatDouble(NumberFormatterCore* core, double value, bool withSymbol, GlobalizationStatus* status);
std::u16string formatInteger(NumberFormatterCore* core, int64_t value, GlobalizationStatus* status);

// ---- parsing ----

enum ScanMode : int32_t {
    kScanWholeNumber = 0, // parseNumber: whitespace around the number, signs
    kScanNumberInText = 1, // parse: signs
    kScanCurrency = 2, // no signs
};

struct ScanSettings {
    std::u16string groupingSeparator;
    std::u16string decimalSeparator;
    std::u16string negativeSymbol;
    int32_t negativeFormat = 1;
    int32_t digitsType = 0x30;
};

struct ScannedNumber {
    double value = 0;
    int32_t start = 0; // where the successful attempt began
    int32_t end = 0; // after the last unit consumed
};

// Reads a number from `text` at `startIndex` or the first position after it that yields one: 6 for
// an empty text or a start not below its length, 4 when no position yields a number.
bool scanNumber(std::u16string_view text, int32_t startIndex, int32_t mode, const ScanSettings& settings,
    ScannedNumber& number, GlobalizationStatus* status);

// The scanner's settings from the core's properties (the currency separators for a currency core).
ScanSettings scanSettings(const NumberFormatterCore* core);

// parse: the number and where it stands (4 or 6 and false when there is none).
bool parseNumberInText(
    const NumberFormatterCore* core, std::u16string_view text, ScannedNumber& number, GlobalizationStatus* status);
// parseNumber: the number when it is the whole text (whitespace aside); NaN with 4 or 6 otherwise.
double parseWholeNumber(const NumberFormatterCore* core, std::u16string_view text, GlobalizationStatus* status);
// A currency amount: the value and the currency text around the number, when the text's shape is
// one the formatter's currency formats accept (4 otherwise).
bool parseCurrency(const NumberFormatterCore* core, std::u16string_view text, double& value,
    std::u16string& currencyText, GlobalizationStatus* status);

// The shapes of signed numbers and currency amounts ("$" the currency text, "#" the number, "-" the
// negative symbol, "(" and ")", " " a space).
struct FormatShape {
    const char* shape;
    int32_t index;
    int32_t shapeClass; // 1 negative currency, 2 positive currency, 3 negative number, 4 plain number
    uint32_t mask;
};
const FormatShape* shapeByText(std::string_view shape);
const FormatShape* shapeByFormat(int32_t shapeClass, int32_t index);

// The shape of an affix or of the text beside a parsed number: at most 7 characters; `currency`
// receives the span of the stretch that became "$" (start -1 when there is none).
struct ReducedShape {
    std::string shape;
    int32_t currencyStart = -1;
    int32_t currencyLength = 0;
};
ReducedShape reduceShape(std::u16string_view text, std::u16string_view negativeSymbol);

// The comparison form of a code point (spaces, signs and the digits of the native digit sets
// folded to ASCII).
char32_t foldCharacter(char32_t c);

} // namespace tapestry::globalization
