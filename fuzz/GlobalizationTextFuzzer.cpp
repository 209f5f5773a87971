// libFuzzer target: the texts scripts and courses hand the globalization formatters. The first byte
// picks the reader and the rest is UTF-16 text (two bytes a unit, little-endian):
//   0: a date pattern set on a formatter, read back and used to format a fixed moment;
//   1: a grouping pattern, then the text split in three at its first two NULs as the decimal and
//      grouping separators and the negative symbol, each set and a few numbers formatted;
//   2: a number text read by parse and parseNumber under the signed-number format the second byte
//      picks, and by the scanner from every start position with separators the text begins with;
//   3: a currency amount read by the currency parse under the formats the second byte picks, and
//      the shape of the text as an affix.
// Every input ends in texts and statuses: never a crash, a read outside the text or a hang.
#include "runtime/api/natives/globalization/DateFormatting.h"
#include "runtime/api/natives/globalization/NumberFormatting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tapestry::globalization;

LocaleIdRecordPtr requestFor(const char* name)
{
    GlobalizationStatus status = 0;
    return parseLocaleId(name, &status);
}

void checkScanned(const std::u16string& text, const ScannedNumber& number)
{
    if (number.start < 0 || number.end < number.start || static_cast<size_t>(number.end) > text.size())
        __builtin_trap();
}

void datePattern(const std::u16string& text, uint8_t control)
{
    static const char* const kLocales[] = { "en-US", "de-DE", "ar-EG", "ja-JP" };
    LocaleIdRecordPtr requested = requestFor(kLocales[control & 3]);
    GlobalizationStatus status = 0;
    auto core = createDateTimeFormatter(requested.get(), kDateStyleLong, kDateStyleShort, &status);
    if (!core)
        return;
    setDateTimePattern(core.get(), text, &status);
    if (core->pattern.size() > 255)
        __builtin_trap();
    dateTimePattern(core.get(), &status);
    formatDateTime(core.get(), { 2014, 3, 5, 17, 4, 9 }, (control & 4) != 0, &status);
    formatDateTime(core.get(), { 30827, 12, 31, 23, 59, 59 }, true, &status);
    firstWeekday(core.get(), &status);
}

std::vector<std::u16string> splitAtNul(const std::u16string& text, size_t parts)
{
    std::vector<std::u16string> pieces;
    size_t from = 0;
    while (pieces.size() + 1 < parts) {
        size_t nul = text.find(u'\0', from);
        if (nul == std::u16string::npos)
            break;
        pieces.push_back(text.substr(from, nul - from));
        from = nul + 1;
    }
    pieces.push_back(text.substr(std::min(from, text.size())));
    return pieces;
}

void numberSettings(const std::u16string& text, uint8_t control)
{
    LocaleIdRecordPtr requested = requestFor(control & 1 ? "hi-IN" : "en-US");
    GlobalizationStatus status = 0;
    auto core = createNumberFormatter(requested.get(), control & 2 ? kCurrencyKind : kNumberKind, &status);
    if (!core)
        return;
    std::vector<std::u16string> pieces = splitAtNul(text, 4);
    setTextProperty(core.get(), kGroupingPattern, pieces[0], &status);
    static const NumberProperty kTexts[]
        = { kDecimalSeparator, kGroupingSeparator, kNegativeSymbol, kCurrencyDecimalSeparator };
    for (size_t i = 1; i < pieces.size(); ++i)
        setTextProperty(core.get(), kTexts[i - 1], pieces[i], &status);
    if (control & 4)
        setNumberProperty(core.get(), kDigitsType, 0x660 + (control >> 4), &status);
    for (double value : { 1234567.891, -0.5, 1e21 })
        formatDouble(core.get(), value, (control & 8) != 0, &status);
    formatInteger(core.get(), -9007199254740993LL, &status);
    textProperty(core.get(), kGroupingPattern, &status);
}

void numberText(const std::u16string& text, uint8_t control)
{
    LocaleIdRecordPtr requested = requestFor(control & 8 ? "fr-FR" : "en-US");
    GlobalizationStatus status = 0;
    auto core = createNumberFormatter(requested.get(), kNumberKind, &status);
    if (!core)
        return;
    setNumberProperty(core.get(), kNegativeNumberFormat, control % 5, &status);
    ScannedNumber number;
    if (parseNumberInText(core.get(), text, number, &status))
        checkScanned(text, number);
    parseWholeNumber(core.get(), text, &status);
    ScanSettings settings;
    auto piece = [&](size_t from, size_t length) { return text.substr(std::min(from, text.size()), length); };
    settings.decimalSeparator = piece(0, 1);
    settings.groupingSeparator = piece(1, 2);
    settings.negativeSymbol = piece(3, 3);
    settings.negativeFormat = (control >> 4) % 5;
    settings.digitsType = 0x966;
    for (int32_t start = 0; start < static_cast<int32_t>(text.size()) && start < 64; ++start) {
        for (int32_t mode : { kScanWholeNumber, kScanNumberInText, kScanCurrency }) {
            if (scanNumber(text, start, mode, settings, number, &status))
                checkScanned(text, number);
        }
    }
}

void currencyText(const std::u16string& text, uint8_t control)
{
    LocaleIdRecordPtr requested = requestFor(control & 1 ? "de-DE" : "en-US");
    GlobalizationStatus status = 0;
    auto core = createNumberFormatter(requested.get(), kCurrencyKind, &status);
    if (!core)
        return;
    setNumberProperty(core.get(), kNegativeCurrencyFormat, (control >> 1) % 16, &status);
    setNumberProperty(core.get(), kPositiveCurrencyFormat, (control >> 5) % 4, &status);
    double value = 0;
    std::u16string currency;
    if (parseCurrency(core.get(), text, value, currency, &status) && currency.size() > text.size())
        __builtin_trap();
    ReducedShape shape = reduceShape(text, u"-");
    if (shape.shape.size() > 7 || shape.currencyStart + shape.currencyLength > static_cast<int32_t>(text.size()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool listed = [] {
        setenv("LC_ALL", "en_US.UTF-8", 1);
        setAvailableLocaleSource([] {
            return std::vector<std::string> { "en", "en_US", "de_DE", "fr_FR", "ar_EG", "ja_JP", "hi_IN" };
        });
        return true;
    }();
    (void)listed;
    if (size < 2 || size > 4096)
        return 0;
    uint8_t reader = data[0];
    uint8_t control = data[1];
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    switch (reader & 3) {
    case 0:
        datePattern(text, control);
        break;
    case 1:
        numberSettings(text, control);
        break;
    case 2:
        numberText(text, control);
        break;
    default:
        currencyText(text, control);
        break;
    }
    return 0;
}
