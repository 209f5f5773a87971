/*
 * Formats numbers and currency amounts through ICU, with settings that can be changed after
 * opening. A core owns two ICU formatters opened for the same locale: one takes the settings, the
 * other stays as the locale made it and answers for properties nobody has set. A setter checks the
 * value, stores it in the core, marks its bit in the set mask and then pushes the settings to the
 * first formatter again, so stored values and formatter move together. A currency core also has a
 * symbol mode, 1 for the ISO code and 0 for the currency symbol. Setters leave the core in mode 1,
 * and formatting a double switches the mode when the caller wants the other one.
 */
#include "runtime/api/natives/globalization/NumberFormatting.h"

#include "runtime/api/natives/globalization/PlatformLocale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry::globalization {

namespace {

// The actual locales whose signed-number and currency formats cannot be set.
constexpr const char* kFixedFormatLocales[] = { "or-IN", "en-IN", "ml-IN", "kn-IN", "ur-IN" };

// These three hold an index into the shape table rather than a plain value. setNumberProperty
// refuses them for the locales listed above.
bool isFormatProperty(NumberProperty property)
{
    return property == kNegativeNumberFormat || property == kNegativeCurrencyFormat
        || property == kPositiveCurrencyFormat;
}

// Compares the name of the locale actually bound, exactly and with case, not the one requested. A
// core with no actual locale counts as not fixed.
bool hasFixedFormats(const NumberFormatterCore& core)
{
    const LocaleIdRecord* actual = core.binding.actual.get();
    if (!actual)
        return false;
    for (const char* name : kFixedFormatLocales) {
        if (std::strcmp(actual->name, name) == 0)
            return true;
    }
    return false;
}

// The pointer is borrowed from the bound locale record or from ICU, so the caller must not free
// it. With no platform locale bound, ICU's default locale decides the formats.
const char* numberLocaleName(const NumberFormatterCore& core)
{
    const LocaleIdRecord* actual = core.binding.actual.get();
    if (actual && actual->platformLocale)
        return actual->platformLocale->locale.getName();
    return uloc_getDefault();
}

// Reads the core's kind and binding, so both must be filled in before the call. A null result
// means that the open failed.
NumberFormatPtr openNumberFormat(const NumberFormatterCore& core)
{
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(
        core.kind == kCurrencyKind ? UNUM_CURRENCY : UNUM_DECIMAL, nullptr, 0, numberLocaleName(core), nullptr, &error);
    if (U_FAILURE(error)) {
        if (format)
            unum_close(format);
        return nullptr;
    }
    // An increment of 0 turns off rounding to a step, so a currency amount is rounded by its
    // fraction digits alone.
    if (format && core.kind == kCurrencyKind)
        unum_setDoubleAttribute(format, UNUM_ROUNDING_INCREMENT, 0);
    return NumberFormatPtr(format);
}

// Runs an ICU getter that fills a buffer, at most twice, so fill must give the same answer both
// times. On failure the text is left empty, which lets callers that ignore the result treat it as
// no text.
template <typename Fill> bool numberText(Fill fill, std::u16string& text)
{
    text.assign(32, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = fill(text.data(), 32, &error);
    // On overflow ICU still returns the full length, so the second try has exactly the room it
    // needs. A text that fits with no space for the terminator yields a warning, which U_FAILURE
    // doesn't count.
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        text.assign(static_cast<size_t>(length), u'\0');
        error = U_ZERO_ERROR;
        length = fill(text.data(), length, &error);
    }
    if (U_FAILURE(error) || length < 0) {
        text.clear();
        return false;
    }
    text.resize(static_cast<size_t>(length));
    return true;
}

bool symbolOf(const UNumberFormat* format, UNumberFormatSymbol symbol, std::u16string& text)
{
    return numberText([&](UChar* buffer, int32_t capacity,
                          UErrorCode* error) { return unum_getSymbol(format, symbol, buffer, capacity, error); },
        text);
}

bool textAttributeOf(const UNumberFormat* format, UNumberFormatTextAttribute attribute, std::u16string& text)
{
    return numberText(
        [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
            return unum_getTextAttribute(format, attribute, buffer, capacity, error);
        },
        text);
}

// Code points from 0x10000 up become a surrogate pair: 0x1D7CE less 0x10000 is 0xD7CE, whose top
// bits 0x35 give 0xD835 and whose low ten bits 0x3CE give 0xDFCE.
std::u16string codePointText(int32_t c)
{
    std::u16string text;
    if (c >= 0x10000) {
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        text.push_back(static_cast<char16_t>(c));
    }
    return text;
}

// The reverse of codePointText for the start of a text. Empty text gives 0, and a surrogate
// without its partner is returned as it stands.
int32_t firstCodePoint(const std::u16string& text)
{
    if (text.empty())
        return 0;
    char16_t lead = text[0];
    if (lead >= 0xD800 && lead <= 0xDBFF && text.size() > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
        return 0x10000 + ((lead - 0xD800) << 10) + (text[1] - 0xDC00);
    return lead;
}

// The locale's values, from the core's unchanged formatter.
int64_t defaultNumberProperty(const NumberFormatterCore& core, NumberProperty property);

// A digit set is named by the code point of its zero, such as 0x30 for ASCII or 0x660 for
// Arabic-Indic digits. If the symbol can't be read, the number 0 is formatted and its first
// character taken; 0x30 is the last resort.
int32_t defaultDigitsType(const NumberFormatterCore& core)
{
    std::u16string zero;
    if (symbolOf(core.defaults.get(), UNUM_ZERO_DIGIT_SYMBOL, zero) && !zero.empty())
        return firstCodePoint(zero);
    UChar buffer[16];
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = unum_formatInt64(core.defaults.get(), 0, buffer, 16, nullptr, &error);
    if (U_FAILURE(error) || length <= 0)
        return 0x30;
    return firstCodePoint(std::u16string(buffer, static_cast<size_t>(std::min(length, 16))));
}

// The index of the format whose shape the locale's affixes make (12 and 1 when there is none).
int32_t defaultFormatIndex(const NumberFormatterCore& core, int32_t shapeClass, GlobalizationStatus* status)
{
    std::u16string prefix;
    std::u16string suffix;
    std::u16string minus;
    // Shape class 2 is the positive currency format. Classes 1 (negative currency) and 3 (negative
    // number) both read the negative affixes.
    bool positive = shapeClass == 2;
    textAttributeOf(core.defaults.get(), positive ? UNUM_POSITIVE_PREFIX : UNUM_NEGATIVE_PREFIX, prefix);
    textAttributeOf(core.defaults.get(), positive ? UNUM_POSITIVE_SUFFIX : UNUM_NEGATIVE_SUFFIX, suffix);
    symbolOf(core.defaults.get(), UNUM_MINUS_SIGN_SYMBOL, minus);
    // Builds the same layout that setAffixes splits, with '#' where the number goes. Affixes
    // reduced to "-" and nothing are looked up as "-#".
    std::string shape = reduceShape(prefix, minus).shape + "#" + reduceShape(suffix, minus).shape;
    const FormatShape* row = shapeByText(shape);
    if (!row) {
        // The calls in defaultNumberProperty pass a null status, so there an unknown shape shows
        // only as index 1.
        if (status)
            *status = kUnsupportedError;
        return 1;
    }
    return row->index;
}

// Reads the untouched formatter, never the one the settings go to. Otherwise a pushed setting
// would come back as if it were the locale's own value.
int64_t defaultNumberProperty(const NumberFormatterCore& core, NumberProperty property)
{
    const UNumberFormat* format = core.defaults.get();
    switch (property) {
    case kFractionalDigits:
        return unum_getAttribute(format, UNUM_MAX_FRACTION_DIGITS);
    case kUseGrouping:
        return unum_getAttribute(format, UNUM_GROUPING_USED) != 0;
    case kDigitsType:
        return defaultDigitsType(core);
    case kNegativeNumberFormat:
        return defaultFormatIndex(core, 3, nullptr);
    case kNegativeCurrencyFormat:
        return defaultFormatIndex(core, 1, nullptr);
    case kPositiveCurrencyFormat:
        return defaultFormatIndex(core, 2, nullptr);
    case kLeadingZero:
        return unum_getAttribute(format, UNUM_MIN_INTEGER_DIGITS) != 0;
    // Trailing zeros are on when the minimum and maximum fraction digits agree: 2 and 2 gives 1,
    // while 0 and 3 gives 0.
    case kTrailingZeros:
        return unum_getAttribute(format, UNUM_MAX_FRACTION_DIGITS)
            == unum_getAttribute(format, UNUM_MIN_FRACTION_DIGITS);
    default:
        return 0;
    }
}

// The digit must be 0 to 9; the callers make sure of it with a remainder by 10.
std::u16string digitText(int32_t digit) { return std::u16string(1, static_cast<char16_t>(u'0' + digit)); }

bool defaultTextProperty(const NumberFormatterCore& core, NumberProperty property, std::u16string& text)
{
    const UNumberFormat* format = core.defaults.get();
    switch (property) {
    case kDecimalSeparator:
        return symbolOf(format, UNUM_DECIMAL_SEPARATOR_SYMBOL, text);
    case kGroupingSeparator:
        return symbolOf(format, UNUM_GROUPING_SEPARATOR_SYMBOL, text);
    case kCurrencyDecimalSeparator:
        return symbolOf(format, UNUM_MONETARY_SEPARATOR_SYMBOL, text);
    case kCurrencyGroupingSeparator:
        return symbolOf(format, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL, text);
    case kNegativeSymbol:
        return symbolOf(format, UNUM_MINUS_SIGN_SYMBOL, text);
    case kCurrencySymbol:
        // The generic currency sign stands in for a missing symbol, so this property always has a
        // text.
        if (!symbolOf(format, UNUM_CURRENCY_SYMBOL, text) || text.empty())
            text = u"\u00A4";
        return true;
    case kCurrencyISOCode:
        // XXX is the ISO 4217 code for no currency. It replaces anything that isn't three units
        // long.
        if (!textAttributeOf(format, UNUM_CURRENCY_CODE, text) || text.size() != 3)
            text = u"XXX";
        return true;
    // Writes the group sizes from the decimal point leftwards, ending in "*" for repeating the
    // last one. Sizes 3 and 0 give "3;*", and 3 and 2 give "3;2;*". The lower bound of 0 covers a
    // negative answer for a size that isn't set.
    case kGroupingPattern: {
        int32_t primary = std::max(0, unum_getAttribute(format, UNUM_GROUPING_SIZE));
        int32_t secondary = std::max(0, unum_getAttribute(format, UNUM_SECONDARY_GROUPING_SIZE));
        // Older ICU answers the primary size for a pattern without a secondary one.
        if (secondary == primary)
            secondary = 0;
        // The remainder keeps a size to one character, because applyCommon reads the sizes at
        // fixed positions in the pattern.
        text = digitText(primary % 10) + u";";
        if (secondary != 0)
            text += digitText(secondary % 10) + u";";
        text += u"*";
        return true;
    }
    default:
        return false;
    }
}

// Null means that the property is not a text property; textProperty and setTextProperty rely on
// this to refuse it. A new text property needs a case both here and in defaultTextProperty.
const std::u16string* storedText(const NumberFormatterCore& core, NumberProperty property)
{
    switch (property) {
    case kDecimalSeparator:
        return &core.decimalSeparator;
    case kGroupingSeparator:
        return &core.groupingSeparator;
    case kCurrencyDecimalSeparator:
        return &core.currencyDecimalSeparator;
    case kCurrencyGroupingSeparator:
        return &core.currencyGroupingSeparator;
    case kCurrencySymbol:
        return &core.currencySymbol;
    case kCurrencyISOCode:
        return &core.currencyISOCode;
    case kNegativeSymbol:
        return &core.negativeSymbol;
    case kGroupingPattern:
        return &core.groupingPattern;
    default:
        return nullptr;
    }
}

std::u16string* storedText(NumberFormatterCore& core, NumberProperty property)
{
    // The cast only takes back the const added for this call, since the core passed in was not
    // const.
    return const_cast<std::u16string*>(storedText(static_cast<const NumberFormatterCore&>(core), property));
}

// The text in effect: the stored one if set, otherwise the locale's. The property must be one that
// storedText knows, because its result is dereferenced. A failed locale lookup is not reported and
// gives empty text.
std::u16string textValue(const NumberFormatterCore& core, NumberProperty property)
{
    if (core.isSet(property))
        return *storedText(core, property);
    std::u16string text;
    defaultTextProperty(core, property, text);
    return text;
}

// The number in effect, with the same choice between stored and locale value as textValue. Flags
// come back as 0 or 1.
int64_t numberValue(const NumberFormatterCore& core, NumberProperty property)
{
    if (!core.isSet(property))
        return defaultNumberProperty(core, property);
    switch (property) {
    case kFractionalDigits:
        return core.fractionalDigits;
    case kUseGrouping:
        return (core.flags & NumberFormatterCore::kFlagUseGrouping) != 0;
    case kDigitsType:
        return core.digitsType;
    case kNegativeNumberFormat:
        return core.negativeNumberFormat;
    case kNegativeCurrencyFormat:
        return core.negativeCurrencyFormat;
    case kPositiveCurrencyFormat:
        return core.positiveCurrencyFormat;
    case kLeadingZero:
        return (core.flags & NumberFormatterCore::kFlagLeadingZero) != 0;
    case kTrailingZeros:
        return (core.flags & NumberFormatterCore::kFlagTrailingZeros) != 0;
    default:
        return 0;
    }
}

// Writes the status only on failure, so whatever a caller already has there survives a success.
bool setSymbol(
    UNumberFormat* format, UNumberFormatSymbol symbol, const std::u16string& text, GlobalizationStatus* status)
{
    UErrorCode error = U_ZERO_ERROR;
    unum_setSymbol(format, symbol, text.data(), static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return false;
    }
    return true;
}

bool setTextAttribute(UNumberFormat* format, UNumberFormatTextAttribute attribute, const std::u16string& text,
    GlobalizationStatus* status)
{
    UErrorCode error = U_ZERO_ERROR;
    unum_setTextAttribute(format, attribute, text.data(), static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return false;
    }
    return true;
}

// The prefix and suffix of a format's shape, as text ("$" the currency text of the symbol mode).
bool setAffixes(
    NumberFormatterCore& core, int32_t shapeClass, int32_t index, int32_t symbolMode, GlobalizationStatus* status)
{
    // Affixes are stored in the formatter as finished text, with the minus and currency text
    // already filled in. When either of those or the symbol mode changes, they have to be built
    // again, which is one reason a setter pushes more than its own property.
    const FormatShape* row = shapeByFormat(shapeClass, index);
    if (!row) {
        *status = kUnsupportedError;
        return false;
    }
    std::string_view shape = row->shape;
    // The shape must contain '#'. For "-$#" in mode 0 with the symbol "€" and the minus "-", the
    // prefix becomes "-€" and the suffix stays empty.
    size_t number = shape.find('#');
    std::u16string affix[2];
    for (int side = 0; side < 2; ++side) {
        std::string_view part = side == 0 ? shape.substr(0, number) : shape.substr(number + 1);
        for (char c : part.substr(0, 7)) {
            if (c == '-')
                affix[side] += textValue(core, kNegativeSymbol);
            else if (c == '$')
                affix[side] += textValue(core, symbolMode == 1 ? kCurrencyISOCode : kCurrencySymbol);
            else
                affix[side].push_back(static_cast<char16_t>(c));
        }
        if (affix[side].size() > 190)
            affix[side].resize(190);
    }
    bool positive = shapeClass == 2;
    return setTextAttribute(
               core.formatter.get(), positive ? UNUM_POSITIVE_PREFIX : UNUM_NEGATIVE_PREFIX, affix[0], status)
        && setTextAttribute(
            core.formatter.get(), positive ? UNUM_POSITIVE_SUFFIX : UNUM_NEGATIVE_SUFFIX, affix[1], status);
}

// A position past the end or without a digit counts as 0, so short patterns need no check by the
// caller.
int32_t digitAt(const std::u16string& pattern, size_t at)
{
    return at < pattern.size() && pattern[at] >= u'0' && pattern[at] <= u'9' ? pattern[at] - u'0' : 0;
}

// The part shared by both kinds. Most values are pushed even when not set, taken from the locale
// through numberValue or textValue.
bool applyCommon(NumberFormatterCore& core, GlobalizationStatus* status)
{
    UNumberFormat* format = core.formatter.get();
    unum_setAttribute(format, UNUM_GROUPING_USED, static_cast<int32_t>(numberValue(core, kUseGrouping)));
    if (core.isSet(kNegativeSymbol) && !setSymbol(format, UNUM_MINUS_SIGN_SYMBOL, core.negativeSymbol, status))
        return false;
    int32_t fractionDigits = static_cast<int32_t>(numberValue(core, kFractionalDigits));
    // The maximum goes in before the minimum, because ICU adjusts one limit when the other crosses
    // it. With 2 digits, 1.5 is written with "50" after the separator if trailing zeros are on and
    // "5" if they are off.
    unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, fractionDigits);
    unum_setAttribute(format, UNUM_MIN_INTEGER_DIGITS, numberValue(core, kLeadingZero) ? 1 : 0);
    unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, numberValue(core, kTrailingZeros) ? fractionDigits : 0);
    if (!setSymbol(format, UNUM_ZERO_DIGIT_SYMBOL, codePointText(static_cast<int32_t>(numberValue(core, kDigitsType))),
            status))
        return false;
    // The pattern "3" groups once, since a second group of 1024 digits is out of reach: 1234567
    // becomes 1234,567. "3;*" repeats the 3 and gives 1,234,567, and "3;2;*" gives 12,34,567.
    // Sizes after the second are not read.
    std::u16string pattern = textValue(core, kGroupingPattern);
    int32_t primary = digitAt(pattern, 0);
    int32_t secondary
        = pattern.size() == 1 ? 1024 : (pattern.size() > 2 && pattern[2] == u'*' ? primary : digitAt(pattern, 2));
    unum_setAttribute(format, UNUM_GROUPING_SIZE, primary);
    unum_setAttribute(format, UNUM_SECONDARY_GROUPING_SIZE, secondary);
    return true;
}

// Pushes every setting to the formatter; a currency core in the symbol mode given.
bool applySettings(NumberFormatterCore& core, int32_t symbolMode, GlobalizationStatus* status)
{
    UNumberFormat* format = core.formatter.get();
    if (core.kind == kNumberKind) {
        // Unset formats and separators are skipped because the formatter still holds the locale's
        // own. That works as long as a bit in the set mask is never cleared, and nothing here
        // clears one.
        if (core.isSet(kNegativeNumberFormat) && !setAffixes(core, 3, core.negativeNumberFormat, 0, status))
            return false;
        if (core.isSet(kDecimalSeparator)
            && !setSymbol(format, UNUM_DECIMAL_SEPARATOR_SYMBOL, core.decimalSeparator, status))
            return false;
        if (core.isSet(kGroupingSeparator)
            && !setSymbol(format, UNUM_GROUPING_SEPARATOR_SYMBOL, core.groupingSeparator, status))
            return false;
        return applyCommon(core, status);
    }
    if (core.isSet(kNegativeCurrencyFormat) && !setAffixes(core, 1, core.negativeCurrencyFormat, symbolMode, status))
        return false;
    if (core.isSet(kPositiveCurrencyFormat) && !setAffixes(core, 2, core.positiveCurrencyFormat, symbolMode, status))
        return false;
    // Recorded only once the affixes are in. If they fail, the old mode stays and the next
    // formatDouble that wants the new one tries again.
    core.symbolMode = symbolMode;
    // Pushed even when no currency text is set, because which text belongs here depends on the
    // mode. The locale's own affixes take their currency text from this symbol.
    if (!setSymbol(format, UNUM_CURRENCY_SYMBOL, textValue(core, symbolMode == 1 ? kCurrencyISOCode : kCurrencySymbol),
            status))
        return false;
    if (core.isSet(kCurrencyDecimalSeparator)
        && !setSymbol(format, UNUM_MONETARY_SEPARATOR_SYMBOL, core.currencyDecimalSeparator, status))
        return false;
    if (core.isSet(kCurrencyGroupingSeparator)
        && !setSymbol(format, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL, core.currencyGroupingSeparator, status))
        return false;
    if (!applyCommon(core, status))
        return false;
    unum_setDoubleAttribute(format, UNUM_ROUNDING_INCREMENT, 0);
    return true;
}

// Accepts sizes 1 to 9 separated by ';', with an optional "*" as the last part. "3", "3;2" and
// "3;2;*" pass, while "30", "3*" and "3;0" fail.
bool validGroupingPattern(std::u16string_view pattern)
{
    // Refusing a final ';' also keeps the loop in bounds: after stepping over a ';' there is
    // always another character to read.
    if (pattern.empty() || pattern.size() > 9 || pattern.back() == u';')
        return false;
    // A group size first: "*" alone would hand the formatter no size at all.
    for (size_t at = 0;;) {
        if (at > 0 && at == pattern.size() - 1 && pattern[at] == u'*')
            return true;
        if (pattern[at] < u'1' || pattern[at] > u'9')
            return false;
        if (++at == pattern.size())
            return true;
        if (pattern[at] != u';')
            return false;
        ++at;
    }
}

// Lengths count UTF-16 units. A grouping separator may be empty, which writes groups with nothing
// between them, but a decimal separator or negative symbol may not.
bool validTextValue(NumberProperty property, std::u16string_view value)
{
    switch (property) {
    case kDecimalSeparator:
    case kCurrencyDecimalSeparator:
    case kNegativeSymbol:
        return !value.empty() && value.size() <= 3;
    case kGroupingSeparator:
    case kCurrencyGroupingSeparator:
        return value.size() <= 3;
    case kCurrencySymbol:
        return value.size() <= 127;
    case kCurrencyISOCode:
        // Only the form is checked, so "usd" is refused but an unassigned code such as "QQQ" is
        // accepted.
        return value.size() == 3
            && std::all_of(value.begin(), value.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; });
    case kGroupingPattern:
        return validGroupingPattern(value);
    default:
        return false;
    }
}

bool validNumberValue(NumberProperty property, int64_t value)
{
    switch (property) {
    case kDigitsType:
        // The value is the zero of a run of ten digits. 0x10FFF6 is the highest that leaves room
        // for them, as adding 9 gives 0x10FFFF, the last code point.
        return value <= 0x10FFF6 && value != 0xFFFE && value != 0xFFFF && (value < 0xD800 || value > 0xDFFF);
    case kNegativeNumberFormat:
        return value <= 4;
    case kNegativeCurrencyFormat:
        return value <= 15;
    case kPositiveCurrencyFormat:
        return value <= 3;
    default:
        return true;
    }
}

// Must agree with the switches in numberValue and setNumberProperty. A property listed only here
// would be marked as set with no value stored for it.
bool isNumberProperty(NumberProperty property)
{
    switch (property) {
    case kFractionalDigits:
    case kUseGrouping:
    case kDigitsType:
    case kNegativeNumberFormat:
    case kNegativeCurrencyFormat:
    case kPositiveCurrencyFormat:
    case kLeadingZero:
    case kTrailingZeros:
        return true;
    default:
        return false;
    }
}

// The shape formats belong to one kind each. Everything else is accepted for both, even where
// applySettings pushes it for one kind only.
bool fitsKind(const NumberFormatterCore& core, NumberProperty property)
{
    if (property == kNegativeNumberFormat)
        return core.kind == kNumberKind;
    if (property == kNegativeCurrencyFormat || property == kPositiveCurrencyFormat)
        return core.kind == kCurrencyKind;
    return true;
}

// A flag switched off is still a setting; the bit in the set mask tells it from one that was never
// set.
void setFlag(NumberFormatterCore& core, uint32_t flag, bool on)
{
    core.flags = on ? core.flags | flag : core.flags & ~flag;
}

// Moves the digits of the locale's digit set to the set one.
bool convertDigits(const NumberFormatterCore& core, std::u16string& text)
{
    // With no digit set chosen, the formatter's text is left alone.
    if (!core.isSet(kDigitsType))
        return true;
    int32_t from = defaultDigitsType(core);
    if (from == core.digitsType)
        return true;
    std::u16string converted;
    for (size_t at = 0; at < text.size();) {
        // Two units are enough for one whole code point, and the step that follows skips both
        // halves of a pair.
        int32_t c = firstCodePoint(text.substr(at, 2));
        at += c >= 0x10000 ? 2 : 1;
        // With ASCII digits as the locale's and 0x660 set, "7" (0x37) becomes 0x667. The whole
        // text passes through here, affixes included, and characters outside the locale's ten
        // digits are kept.
        if (c >= from && c <= from + 9)
            c = core.digitsType + (c - from);
        converted += codePointText(c);
    }
    text = std::move(converted);
    return true;
}

// The callable may run twice and must write the same text each time. A failure gives an empty text
// and kPlatformAPIFailed.
template <typename Format>
std::u16string formatWith(NumberFormatterCore& core, Format format, GlobalizationStatus* status)
{
    // 1024 units first, then the exact length.
    UChar buffer[1024];
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = format(buffer, 1024, &error);
    std::u16string text;
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        text.assign(static_cast<size_t>(length), u'\0');
        error = U_ZERO_ERROR;
        length = format(text.data(), length, &error);
    } else if (U_SUCCESS(error) && length >= 0) {
        text.assign(buffer, static_cast<size_t>(std::min(length, 1024)));
    }
    if (U_FAILURE(error) || length < 0) {
        *status = kPlatformAPIFailed;
        return {};
    }
    text.resize(static_cast<size_t>(length));
    convertDigits(core, text);
    return text;
}

} // namespace

std::unique_ptr<NumberFormatterCore> createNumberFormatter(
    const LocaleIdRecord* requested, int32_t kind, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    if (kind != kNumberKind && kind != kCurrencyKind) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    auto core = std::make_unique<NumberFormatterCore>();
    core->kind = kind;
    // The locale has to be bound before the formatters are opened, because openNumberFormat takes
    // its name from the binding.
    if (!bindLocale(core->binding, requested, kServiceNumberFormat, status))
        return nullptr;
    core->formatter = openNumberFormat(*core);
    core->defaults = openNumberFormat(*core);
    if (!core->formatter || !core->defaults) {
        *status = kPlatformAPIFailed;
        return nullptr;
    }
    // Kept apart from the caller's status so that the outcome of the first push is merged with
    // what binding the locale reported.
    GlobalizationStatus applied = 0;
    if (!applySettings(*core, 1, &applied)) {
        mergeStatus(status, applied);
        return nullptr;
    }
    mergeStatus(status, applied);
    return core;
}

int64_t numberProperty(const NumberFormatterCore* core, NumberProperty property, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return 0;
    // The 0 returned here is also a valid value, so callers must look at the status to tell them
    // apart.
    if (!core || !isNumberProperty(property)) {
        *status = kIllegalArgumentError;
        return 0;
    }
    return numberValue(*core, property);
}

void setNumberProperty(NumberFormatterCore* core, NumberProperty property, int64_t value, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return;
    // The sign is tested on the low 32 bits, so 2147483648 counts as negative and is refused.
    if (!core || !isNumberProperty(property) || !fitsKind(*core, property)
        || static_cast<int32_t>(static_cast<uint32_t>(value)) < 0) {
        *status = kIllegalArgumentError;
        return;
    }
    // Comes before the range check, so a fixed locale reports unsupported even for an index that
    // would be out of range.
    if (isFormatProperty(property) && hasFixedFormats(*core)) {
        *status = kUnsupportedError;
        return;
    }
    if (!validNumberValue(property, value)) {
        *status = kInvalidAttrValue;
        return;
    }
    switch (property) {
    case kFractionalDigits:
        core->fractionalDigits = static_cast<int16_t>(static_cast<uint16_t>(value));
        break;
    case kUseGrouping:
        setFlag(*core, NumberFormatterCore::kFlagUseGrouping, value != 0);
        break;
    case kDigitsType:
        core->digitsType = static_cast<int32_t>(value);
        break;
    case kNegativeNumberFormat:
        core->negativeNumberFormat = static_cast<int32_t>(value);
        break;
    case kNegativeCurrencyFormat:
        core->negativeCurrencyFormat = static_cast<int32_t>(value);
        break;
    case kPositiveCurrencyFormat:
        core->positiveCurrencyFormat = static_cast<int32_t>(value);
        break;
    case kLeadingZero:
        setFlag(*core, NumberFormatterCore::kFlagLeadingZero, value != 0);
        break;
    case kTrailingZeros:
        setFlag(*core, NumberFormatterCore::kFlagTrailingZeros, value != 0);
        break;
    default:
        break;
    }
    // The bit must be set before the push, since applySettings looks at it to decide what to send.
    // Value and bit stay in the core even if the push fails.
    core->setMask |= property;
    applySettings(*core, 1, status);
}

std::u16string textProperty(const NumberFormatterCore* core, NumberProperty property, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return {};
    // One null check covers both a missing core and a property that isn't text.
    const std::u16string* stored = core ? storedText(*core, property) : nullptr;
    if (!stored) {
        *status = kIllegalArgumentError;
        return {};
    }
    if (core->isSet(property))
        return *stored;
    // Unlike textValue, this reports a locale text that can't be read.
    std::u16string text;
    if (!defaultTextProperty(*core, property, text))
        *status = kPlatformAPIFailed;
    return text;
}

void setTextProperty(
    NumberFormatterCore* core, NumberProperty property, std::u16string_view value, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return;
    std::u16string* stored = core ? storedText(*core, property) : nullptr;
    if (!stored || !validTextValue(property, value)) {
        *status = kIllegalArgumentError;
        return;
    }
    // Nothing is stored until the value has passed its check, so a refused value leaves the old
    // setting in force.
    stored->assign(value);
    core->setMask |= property;
    applySettings(*core, 1, status);
}

void setCurrency(
    NumberFormatterCore* core, std::u16string_view isoCode, std::u16string_view symbol, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return;
    setTextProperty(core, kCurrencyISOCode, isoCode, status);
    // Errors are positive, while 0 and warnings are not, so the symbol is set unless the code was
    // refused. A symbol refused afterwards leaves the new code in place.
    if (*status <= 0) {
        // The second call writes to the same status, so the first result is saved and merged back.
        GlobalizationStatus first = *status;
        setTextProperty(core, kCurrencySymbol, symbol, status);
        mergeStatus(status, first);
    }
}

// Compares with the code in effect, set or from the locale. A null core gives false.
bool formattingWithCurrencySymbolIsSafe(const NumberFormatterCore* core, std::u16string_view requestedISOCode)
{
    return core && textValue(*core, kCurrencyISOCode) == requestedISOCode;
}

std::u16string formatDouble(NumberFormatterCore* core, double value, bool withSymbol, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return {};
    if (!core) {
        *status = kIllegalArgumentError;
        return {};
    }
    if (core->kind == kCurrencyKind) {
        // Switching modes pushes all the settings again, so it's done only when the mode differs.
        // Formatting can therefore change the core, and calls on one core must not overlap.
        int32_t wanted = withSymbol ? 0 : 1;
        if (wanted != core->symbolMode && !applySettings(*core, wanted, status))
            return {};
    }
    return formatWith(
        *core,
        [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
            return unum_formatDouble(core->formatter.get(), value, buffer, capacity, nullptr, error);
        },
        status);
}

std::u16string formatInteger(NumberFormatterCore* core, int64_t value, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return {};
    if (!core) {
        *status = kIllegalArgumentError;
        return {};
    }
    // Makes no choice of symbol: a currency core writes in whatever mode the last setter or
    // formatDouble left.
    return formatWith(
        *core,
        [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
            return unum_formatInt64(core->formatter.get(), value, buffer, capacity, nullptr, error);
        },
        status);
}

ScanSettings scanSettings(const NumberFormatterCore* core)
{
    // A null core gets the structure's own initial values.
    ScanSettings settings;
    if (!core)
        return settings;
    // The kind picks the currency or the plain variant of the separators and the negative format.
    // The negative symbol and digit set are shared by both.
    bool currency = core->kind == kCurrencyKind;
    settings.groupingSeparator = textValue(*core, currency ? kCurrencyGroupingSeparator : kGroupingSeparator);
    settings.decimalSeparator = textValue(*core, currency ? kCurrencyDecimalSeparator : kDecimalSeparator);
    settings.negativeSymbol = textValue(*core, kNegativeSymbol);
    settings.negativeFormat
        = static_cast<int32_t>(numberValue(*core, currency ? kNegativeCurrencyFormat : kNegativeNumberFormat));
    settings.digitsType = static_cast<int32_t>(numberValue(*core, kDigitsType));
    return settings;
}

} // namespace tapestry::globalization
