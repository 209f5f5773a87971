// The date, number and currency formatters, the number scanner and the collator of the globalization
// classes, against ICU called directly for the same locale, style or pattern.

#include "runtime/api/natives/globalization/Collation.h"
#include "runtime/api/natives/globalization/DateFormatting.h"
#include "runtime/api/natives/globalization/NumberFormatting.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/unum.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tapestry::globalization {
namespace {

// Turns UTF-16 into UTF-8 so that results can be compared with narrow literals and printed
// readably when an expectation fails.
std::string utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair becomes one code point, and ++i consumes the low half so that the loop
        // does not visit it again. D801 DCA1 gives 0x10000 + (1 << 10) + 0xA1 = 0x104A1. A high
        // surrogate as the last unit has no partner to read, hence the bound check.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Four bytes carry 3 + 6 + 6 + 6 bits: U+104A1 becomes F0 90 92 A1.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The parse status is dropped here. A name that does not parse shows up in the helpers below,
// which expect a non-null core. Callers hold the result in a local because the create functions
// take a raw pointer.
LocaleIdRecordPtr locale(const char* name)
{
    GlobalizationStatus status = 0;
    return parseLocaleId(name, &status);
}

// Pins LC_ALL for the length of each test, so that the results do not depend on the environment
// the test binary was started in.
class FormattersTest : public ::testing::Test {
protected:
    // The last argument 1 makes setenv replace a value that is already there; with 0 an inherited
    // LC_ALL would win.
    void SetUp() override { setenv("LC_ALL", "en_US.UTF-8", 1); }
    void TearDown() override { unsetenv("LC_ALL"); }
};

// ---- dates ----

std::unique_ptr<DateTimeFormatterCore> dateFormatter(const char* name, int32_t dateStyle, int32_t timeStyle)
{
    // The core goes on being used after `requested` has left scope, so the tests also rely on a
    // core working without the caller's record. The expectation is non-fatal: after a failure the
    // null core is still returned to the caller.
    GlobalizationStatus status = 0;
    LocaleIdRecordPtr requested = locale(name);
    auto core = createDateTimeFormatter(requested.get(), dateStyle, timeStyle, &status);
    EXPECT_TRUE(core) << name;
    return core;
}

// ICU's own text for the moment, the zone GMT.
std::u16string icuDate(
    const char* icuLocale, UDateFormatStyle date, UDateFormatStyle time, const std::u16string& pattern, UDate moment)
{
    UErrorCode error = U_ZERO_ERROR;
    // An empty pattern selects the two styles; otherwise UDAT_PATTERN in both style positions
    // makes ICU take the pattern text. udat_open wants the time style before the date style, the
    // reverse of this helper's parameters. The -1 marks the zone name as null-terminated.
    UDateFormat* format = pattern.empty() ? udat_open(time, date, icuLocale, u"GMT", -1, nullptr, 0, &error)
                                          : udat_open(UDAT_PATTERN, UDAT_PATTERN, icuLocale, u"GMT", -1, pattern.data(),
                                              static_cast<int32_t>(pattern.size()), &error);
    EXPECT_TRUE(U_SUCCESS(error));
    UChar buffer[256];
    // ICU returns the length the text needs, even when that exceeds the capacity, and the string
    // is built from that length. The expected texts must therefore fit the 256 units. The same
    // holds for the smaller buffers in the helpers and tests below.
    int32_t length = udat_format(format, moment, buffer, 256, nullptr, &error);
    udat_close(format);
    return std::u16string(buffer, static_cast<size_t>(length));
}

TEST_F(FormattersTest, DatesFormatAsIcuDoesForTheSameStyleOrPattern)
{
    // 2014-03-05 17:04:09 UTC.
    CalendarFields fields { 2014, 3, 5, 17, 4, 9 };
    // Must name the same instant as `fields`, in milliseconds: midnight of that day is 1393977600
    // s, and 17:04:09 adds 61449 s. Change the two together.
    UDate moment = 1394039049000.0;
    // Pairs each style of the formatter with ICU's counterpart. The rows with differing date and
    // time styles would expose a swap of the two, which the long/long row cannot.
    const struct {
        int32_t dateStyle;
        int32_t timeStyle;
        UDateFormatStyle icuDateStyle;
        UDateFormatStyle icuTimeStyle;
    } styles[] = {
        { kDateStyleLong, kDateStyleLong, UDAT_LONG, UDAT_LONG },
        { kDateStyleShort, kDateStyleNone, UDAT_SHORT, UDAT_NONE },
        { kDateStyleMedium, kDateStyleShort, UDAT_MEDIUM, UDAT_SHORT },
        { kDateStyleNone, kDateStyleMedium, UDAT_NONE, UDAT_MEDIUM },
    };
    // The expected text comes from the linked ICU and not from literals, so new locale data does
    // not break the test.
    for (const char* name : { "en-US", "de-DE", "ja-JP", "ar-EG" }) {
        std::string icuName = name;
        // ICU is given the underscore form, en_US for en-US. Writing to index 2 works because the
        // names in the list have a two-letter language.
        icuName[2] = '_';
        for (const auto& style : styles) {
            auto core = dateFormatter(name, style.dateStyle, style.timeStyle);
            // Starting from a non-zero status makes the check for 0 prove that the call wrote it.
            GlobalizationStatus status = -1;
            std::u16string text = formatDateTime(core.get(), fields, true, &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(utf8(text), utf8(icuDate(icuName.c_str(), style.icuDateStyle, style.icuTimeStyle, u"", moment)))
                << name << " " << style.dateStyle << "/" << style.timeStyle;
        }
        // A new core with long styles, so the text can only match if the pattern takes precedence
        // over styles that would format something else. The quoted 'at' checks that literal text
        // passes through, since its letters would otherwise be read as pattern fields.
        auto core = dateFormatter(name, kDateStyleLong, kDateStyleLong);
        GlobalizationStatus status = 0;
        setDateTimePattern(core.get(), u"EEEE d MMMM y HH:mm:ss 'at' a", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(utf8(formatDateTime(core.get(), fields, true, &status)),
            utf8(icuDate(icuName.c_str(), UDAT_NONE, UDAT_NONE, u"EEEE d MMMM y HH:mm:ss 'at' a", moment)))
            << name;
    }
    // Both styles "none" format nothing.
    auto none = dateFormatter("en-US", kDateStyleNone, kDateStyleNone);
    // The empty text counts as success, not as an error, so the status must go from -1 to 0.
    GlobalizationStatus status = -1;
    EXPECT_EQ(formatDateTime(none.get(), fields, true, &status), u"");
    EXPECT_EQ(status, 0);
}

TEST_F(FormattersTest, OnlyYearsFrom1601To30827Format)
{
    auto core = dateFormatter("en-US", kDateStyleShort, kDateStyleNone);
    // Probes both edges from the outside, 1600 and 30828, and below the years from the inside,
    // 1601 and 30827. The status starts as 0 where an error is expected and as -1 where success
    // is, so a call that leaves it alone fails either way.
    for (int32_t year : { 0, 1600, 30828 }) {
        GlobalizationStatus status = 0;
        EXPECT_EQ(formatDateTime(core.get(), { year, 1, 1, 0, 0, 0 }, true, &status), u"") << year;
        EXPECT_EQ(status, kIllegalArgumentError) << year;
    }
    for (int32_t year : { 1601, 30827 }) {
        GlobalizationStatus status = -1;
        EXPECT_NE(formatDateTime(core.get(), { year, 1, 1, 0, 0, 0 }, true, &status), u"") << year;
        EXPECT_EQ(status, 0) << year;
    }
}

TEST_F(FormattersTest, PatternsAreCheckedCutAndClosed)
{
    // The cut length depends on the letter and is not simply the longest accepted run: five E are
    // kept as they are, but six are cut to four. Six y become five, and ddd HHH becomes dd HH.
    // Adjacent runs are cut separately. Quoted text is left alone, even with letters such as L and
    // Y that are refused outside quotes. A missing closing quote is added. A cut or an added quote
    // is reported as a warning, and an unchanged pattern gives kNoError.
    const struct {
        std::u16string pattern;
        std::u16string stored;
        GlobalizationStatus status;
    } cases[] = {
        { u"EEEEEE", u"EEEE", kUsingFallbackWarning },
        { u"yyyyyy", u"yyyyy", kUsingFallbackWarning },
        { u"EEEEEEMMMMMM", u"EEEEMMMM", kUsingFallbackWarning },
        { u"EEEEE dd", u"EEEEE dd", kNoError },
        { u"ddd HHH", u"dd HH", kUsingFallbackWarning },
        { u"'LYx' d", u"'LYx' d", kNoError },
        { u"'EEEEEEE' d", u"'EEEEEEE' d", kNoError },
        { u"d 'open", u"d 'open'", kUsingFallbackWarning },
        { u"d - %", u"d - %", kNoError },
    };
    for (const auto& c : cases) {
        // A new core for each case, so that a pattern stored by an earlier one cannot make a later
        // one pass.
        auto core = dateFormatter("en-US", kDateStyleLong, kDateStyleLong);
        GlobalizationStatus status = 0;
        setDateTimePattern(core.get(), c.pattern, &status);
        EXPECT_EQ(status, c.status) << utf8(c.pattern);
        EXPECT_EQ(utf8(core->pattern), utf8(c.stored)) << utf8(c.pattern);
        // An accepted pattern, cut or not, turns the date style into custom, and reading the
        // pattern back gives the stored text rather than the text passed in.
        EXPECT_EQ(core->dateStyle, kDateStyleCustom);
        EXPECT_EQ(utf8(dateTimePattern(core.get(), &status)), utf8(c.stored));
    }

    // Refused: the previous pattern and styles stay.
    for (std::u16string refused : { std::u16string(u"L d"), std::u16string(u"YYYY"), std::u16string(256, u'd') }) {
        auto core = dateFormatter("en-US", kDateStyleShort, kDateStyleMedium);
        GlobalizationStatus status = 0;
        setDateTimePattern(core.get(), refused, &status);
        EXPECT_EQ(status, kPatternSyntaxError);
        EXPECT_EQ(core->dateStyle, kDateStyleShort);
        EXPECT_EQ(core->timeStyle, kDateStyleMedium);
    }

    // No room left for the closing quote.
    auto core = dateFormatter("en-US", kDateStyleLong, kDateStyleLong);
    GlobalizationStatus status = 0;
    // 1 + 254 = 255 units pass the length limit that 256 units fail, but the added closing quote
    // would be the 256th. The failed call leaves the pattern empty, as it is for a core made from
    // styles.
    setDateTimePattern(core.get(), u"'" + std::u16string(254, u'x'), &status);
    EXPECT_EQ(status, kBufferOverflowError);
    EXPECT_EQ(core->pattern, u"");
}

TEST_F(FormattersTest, StylesReplaceThePatternAndCustomIsRefused)
{
    GlobalizationStatus status = 0;
    LocaleIdRecordPtr requested = locale("en-US");
    // Custom can be reached through setDateTimePattern but cannot be asked for as a style, neither
    // on creation nor later.
    EXPECT_FALSE(createDateTimeFormatter(requested.get(), kDateStyleCustom, kDateStyleLong, &status));
    EXPECT_EQ(status, kIllegalArgumentError);

    auto core = dateFormatter("en-US", kDateStyleLong, kDateStyleLong);
    setDateTimePattern(core.get(), u"d", &status);
    // A refused style change must leave the pattern in place; the "d" found below also shows that
    // the preceding call stored it.
    setDateTimeStyles(core.get(), kDateStyleCustom, kDateStyleCustom, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(core->pattern, u"d");
    // Accepted styles clear the stored pattern. An empty pattern thus means that the styles
    // decide, and the status is reset from the earlier error.
    setDateTimeStyles(core.get(), kDateStyleShort, kDateStyleShort, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(core->pattern, u"");

    // The pattern of the styles is ICU's.
    UErrorCode error = U_ZERO_ERROR;
    // With no pattern stored, dateTimePattern has to derive one from the styles, so it is compared
    // with the pattern of an ICU formatter opened with the same two. The zone is left at the
    // default because it has no part in the pattern.
    UDateFormat* format = udat_open(UDAT_SHORT, UDAT_SHORT, "en_US", nullptr, 0, nullptr, 0, &error);
    UChar buffer[128];
    int32_t length = udat_toPattern(format, false, buffer, 128, &error);
    udat_close(format);
    EXPECT_EQ(dateTimePattern(core.get(), &status), std::u16string(buffer, static_cast<size_t>(length)));
}

// ICU's symbol of the list at the index (weekday lists start with an empty entry before Sunday).
std::u16string icuSymbol(const char* icuLocale, UDateFormatSymbolType type, int32_t index)
{
    UErrorCode error = U_ZERO_ERROR;
    // The styles given here do not matter, since only the locale's symbol lists are read from the
    // format.
    UDateFormat* format = udat_open(UDAT_LONG, UDAT_LONG, icuLocale, nullptr, 0, nullptr, 0, &error);
    UChar buffer[64];
    int32_t length = udat_getSymbols(format, type, index, buffer, 64, &error);
    udat_close(format);
    return std::u16string(buffer, static_cast<size_t>(length));
}

TEST_F(FormattersTest, NamesAndTheFirstWeekdayComeFromTheLocale)
{
    auto english = dateFormatter("en-US", kDateStyleLong, kDateStyleLong);
    GlobalizationStatus status = -1;
    EXPECT_EQ(dateSymbolCount(english.get(), kWeekdaySymbols, &status), 7);
    // Weekday indexes count from 0 for Sunday here and from 1 in ICU, so index 0 is compared with
    // ICU's 1, and 6 with 7 further down. Month indexes count from 0 on both sides and need no
    // shift.
    EXPECT_EQ(dateSymbol(english.get(), kWeekdaySymbols, 0, &status), icuSymbol("en_US", UDAT_WEEKDAYS, 1));
    EXPECT_EQ(dateSymbolCount(english.get(), kShortMonthSymbols, &status), 12);
    EXPECT_EQ(dateSymbol(english.get(), kShortMonthSymbols, 2, &status), icuSymbol("en_US", UDAT_SHORT_MONTHS, 2));
    EXPECT_EQ(dateSymbol(english.get(), kStandaloneMonthSymbols, 11, &status),
        icuSymbol("en_US", UDAT_STANDALONE_MONTHS, 11));
    EXPECT_EQ(dateSymbol(english.get(), kVeryShortStandaloneWeekdaySymbols, 6, &status),
        icuSymbol("en_US", UDAT_STANDALONE_NARROW_WEEKDAYS, 7));
    EXPECT_EQ(status, 0);
    // With 12 months, 11 is the last valid index and 12 the first one outside. Just the status is
    // checked; the returned text is ignored.
    dateSymbol(english.get(), kMonthSymbols, 12, &status);
    EXPECT_EQ(status, kIndexOutOfBoundsError);

    // The weekday uses the same count from 0 as the symbol indexes: 0 is Sunday for en-US and 1 is
    // Monday for de-DE.
    EXPECT_EQ(firstWeekday(english.get(), &status), 0);
    auto german = dateFormatter("de-DE", kDateStyleLong, kDateStyleLong);
    EXPECT_EQ(firstWeekday(german.get(), &status), 1);
    EXPECT_EQ(dateSymbol(german.get(), kMonthSymbols, 2, &status), icuSymbol("de_DE", UDAT_MONTHS, 2));
}

// ---- numbers ----

std::unique_ptr<NumberFormatterCore> numberFormatter(const char* name, int32_t kind = kNumberKind)
{
    GlobalizationStatus status = 0;
    LocaleIdRecordPtr requested = locale(name);
    auto core = createNumberFormatter(requested.get(), kind, &status);
    EXPECT_TRUE(core) << name;
    // Accepts 0 and negative values, following ICU's convention that warnings are negative and
    // errors positive. A locale served through a fallback does not fail the test.
    EXPECT_LE(status, 0) << name;
    return core;
}

std::u16string icuNumber(const char* icuLocale, UNumberFormatStyle style, double value)
{
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(style, nullptr, 0, icuLocale, nullptr, &error);
    // Clears a rounding increment that may come with the currency, so that the reference value is
    // rounded by its number of fraction digits alone.
    if (style == UNUM_CURRENCY)
        unum_setDoubleAttribute(format, UNUM_ROUNDING_INCREMENT, 0);
    UChar buffer[256];
    int32_t length = unum_formatDouble(format, value, buffer, 256, nullptr, &error);
    unum_close(format);
    return std::u16string(buffer, static_cast<size_t>(length));
}

// Formats and accepts warnings as well as success. For a currency formatter, withSymbol chooses
// the symbol over the ISO code; the default is the code.
std::u16string formatted(NumberFormatterCore* core, double value, bool withSymbol = false)
{
    GlobalizationStatus status = 0;
    std::u16string text = formatDouble(core, value, withSymbol, &status);
    EXPECT_LE(status, 0);
    return text;
}

TEST_F(FormattersTest, AnUntouchedFormatterAnswersAndFormatsAsTheLocale)
{
    // The locales differ in separators and group sizes, and the values bring in grouping with
    // three fraction digits, a sign, and a zero before the decimal separator.
    for (const char* name : { "en-US", "de-DE", "fr-FR", "ja-JP", "hi-IN" }) {
        std::string icuName = name;
        icuName[2] = '_';
        auto core = numberFormatter(name);
        for (double value : { 1234567.891, -42.5, 0.25 })
            EXPECT_EQ(utf8(formatted(core.get(), value)), utf8(icuNumber(icuName.c_str(), UNUM_DECIMAL, value)))
                << name << " " << value;
    }
    auto core = numberFormatter("de-DE");
    GlobalizationStatus status = 0;
    EXPECT_EQ(textProperty(core.get(), kDecimalSeparator, &status), u",");
    EXPECT_EQ(textProperty(core.get(), kGroupingSeparator, &status), u".");
    EXPECT_EQ(textProperty(core.get(), kNegativeSymbol, &status), u"-");
    // The first number is the group next to the decimal separator, and the star repeats the last
    // size: "3;*" gives groups of three throughout, while the Hindi "3;2;*" below gives a three
    // and then twos.
    EXPECT_EQ(textProperty(core.get(), kGroupingPattern, &status), u"3;*");
    EXPECT_EQ(numberProperty(core.get(), kFractionalDigits, &status), 3);
    EXPECT_EQ(numberProperty(core.get(), kUseGrouping, &status), 1);
    // The digit set is named by the code point of its zero, and 0x30 is the ASCII "0".
    EXPECT_EQ(numberProperty(core.get(), kDigitsType, &status), 0x30);
    EXPECT_EQ(numberProperty(core.get(), kNegativeNumberFormat, &status), 1);
    EXPECT_EQ(numberProperty(core.get(), kLeadingZero, &status), 1);
    EXPECT_EQ(numberProperty(core.get(), kTrailingZeros, &status), 0);
    // Reading the properties must not mark them as set. The mask records what was set explicitly,
    // which keeps locale defaults apart from chosen values.
    EXPECT_EQ(core->setMask, 0u);
    EXPECT_EQ(textProperty(numberFormatter("hi-IN").get(), kGroupingPattern, &status), u"3;2;*");

    setNumberProperty(core.get(), kFractionalDigits, 2, &status);
    // Trailing zeros make the number of fraction digits a minimum as well as a maximum. The ICU
    // reference therefore sets both limits to 2, and 1.5 becomes 1,50.
    setNumberProperty(core.get(), kTrailingZeros, 1, &status);
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* icu = unum_open(UNUM_DECIMAL, nullptr, 0, "de_DE", nullptr, &error);
    unum_setAttribute(icu, UNUM_MAX_FRACTION_DIGITS, 2);
    unum_setAttribute(icu, UNUM_MIN_FRACTION_DIGITS, 2);
    UChar buffer[64];
    int32_t length = unum_formatDouble(icu, 1.5, buffer, 64, nullptr, &error);
    unum_close(icu);
    EXPECT_EQ(formatted(core.get(), 1.5), std::u16string(buffer, static_cast<size_t>(length)));
    EXPECT_EQ(formatted(core.get(), 1.5).substr(1), u",50");
    // The property constants serve as bits of the mask, so exactly the two that were set may
    // appear in it.
    EXPECT_EQ(core->setMask, unsigned(kFractionalDigits | kTrailingZeros));
}

TEST_F(FormattersTest, GroupingPatternsAreCheckedAndApplied)
{
    // Without a star the last group does not repeat: "3" splits off one group and leaves 1234,567,
    // while "2;*" goes on to 1,23,45,67. Refused are an empty part, a trailing semicolon, a zero,
    // the two-digit size 32, and the six-part pattern.
    const struct {
        std::u16string pattern;
        GlobalizationStatus status;
        const char* formatted; // of 1234567 (null: the default stays)
    } cases[] = {
        { u"3;2;*", kNoError, "12,34,567" },
        { u"3", kNoError, "1234,567" },
        { u"2;*", kNoError, "1,23,45,67" },
        { u"3;;*", kIllegalArgumentError, nullptr },
        { u"3;", kIllegalArgumentError, nullptr },
        { u"", kIllegalArgumentError, nullptr },
        { u"0;*", kIllegalArgumentError, nullptr },
        { u"3;2;1;1;1;1", kIllegalArgumentError, nullptr },
        { u"32", kIllegalArgumentError, nullptr },
        // "*" alone would give the formatter no group size.
        { u"*", kIllegalArgumentError, nullptr },
    };
    for (const auto& c : cases) {
        auto core = numberFormatter("en-US");
        GlobalizationStatus status = -1;
        setTextProperty(core.get(), kGroupingPattern, c.pattern, &status);
        EXPECT_EQ(status, c.status) << utf8(c.pattern);
        // After a refusal the formatter still groups by its default, which shows that the bad
        // pattern was not applied in part.
        EXPECT_EQ(utf8(formatted(core.get(), 1234567)), c.formatted ? c.formatted : "1,234,567") << utf8(c.pattern);
    }
}

TEST_F(FormattersTest, SeparatorsSignsAndDigitsAreValidatedAndApplied)
{
    auto core = numberFormatter("en-US");
    GlobalizationStatus status = -1;
    // The decimal separator must not be empty, and four characters are too many. The grouping
    // separator may be empty, which removes grouping from the output, as 1234.5 shows.
    setTextProperty(core.get(), kDecimalSeparator, u"", &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    setTextProperty(core.get(), kDecimalSeparator, u"abcd", &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    setTextProperty(core.get(), kGroupingSeparator, u"", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(utf8(formatted(core.get(), 1234.5)), "1234.5");
    // These settings build on one another and stay in force to the end of the test. The later
    // values are below 1000 and whole, so the separators do not show up in the digit checks.
    setTextProperty(core.get(), kGroupingSeparator, u"'", &status);
    setTextProperty(core.get(), kDecimalSeparator, u",", &status);
    setTextProperty(core.get(), kNegativeSymbol, u"~", &status);
    EXPECT_EQ(utf8(formatted(core.get(), -1234.5)), "~1'234,5");

    // The value is the zero of the digit set, and the other digits follow it in code point order:
    // 0x660 + 1 to 0x660 + 3 write 123. Integers go through the same setting.
    setNumberProperty(core.get(), kDigitsType, 0x660, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(utf8(formatted(core.get(), 123)), "\u0661\u0662\u0663");
    GlobalizationStatus intStatus = 0;
    EXPECT_EQ(utf8(formatInteger(core.get(), 90, &intStatus)), "\u0669\u0660");
    // A supplementary digit set takes two units per digit.
    setNumberProperty(core.get(), kDigitsType, 0x104A0, &status);
    EXPECT_EQ(utf8(formatted(core.get(), 12)), "\U000104A1\U000104A2");
    // 0xD800 is a surrogate and 0xFFFE a noncharacter. 0x10FFF7 is a valid code point itself, but
    // its nine would be 0x10FFF7 + 9 = 0x110000, one past the end of Unicode.
    for (int64_t bad : { 0xD800, 0xFFFE, 0x10FFF7 }) {
        setNumberProperty(core.get(), kDigitsType, bad, &status);
        EXPECT_EQ(status, kInvalidAttrValue) << bad;
    }
    // Negative values are refused with a different status from the digit sets above, so the two
    // errors have to stay distinct.
    setNumberProperty(core.get(), kFractionalDigits, -1, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    // 0x80000000 is negative as a signed 32-bit number.
    setNumberProperty(core.get(), kDigitsType, 0x80000000, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
}

TEST_F(FormattersTest, SignedNumberFormatsShapeNegativeNumbers)
{
    // Indexed by the format number, so the order of the strings is the meaning of the numbers 0 to
    // 4.
    const char* expected[] = { "(5)", "-5", "- 5", "5-", "5 -" };
    for (int32_t format = 0; format <= 4; ++format) {
        auto core = numberFormatter("en-US");
        GlobalizationStatus status = -1;
        setNumberProperty(core.get(), kNegativeNumberFormat, format, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(utf8(formatted(core.get(), -5)), expected[format]) << format;
        // A positive number must not pick up parentheses or a sign from the negative format.
        EXPECT_EQ(utf8(formatted(core.get(), 5)), "5");
    }
    auto core = numberFormatter("en-US");
    GlobalizationStatus status = 0;
    // 5 is the first number past the table. A refused value must not set the mask bit either, or
    // it would count as explicitly chosen.
    setNumberProperty(core.get(), kNegativeNumberFormat, 5, &status);
    EXPECT_EQ(status, kInvalidAttrValue);
    EXPECT_FALSE(core->isSet(kNegativeNumberFormat));
    // A number formatter has no currency formats.
    setNumberProperty(core.get(), kNegativeCurrencyFormat, 0, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
}

TEST_F(FormattersTest, CurrenciesUseTheIsoCodeUnlessTheSymbolIsAsked)
{
    auto core = numberFormatter("en-US", kCurrencyKind);
    GlobalizationStatus status = 0;
    EXPECT_EQ(textProperty(core.get(), kCurrencyISOCode, &status), u"USD");
    EXPECT_EQ(textProperty(core.get(), kCurrencySymbol, &status), u"$");
    EXPECT_EQ(numberProperty(core.get(), kPositiveCurrencyFormat, &status), 0);
    EXPECT_EQ(numberProperty(core.get(), kNegativeCurrencyFormat, &status), 1);
    // The code form is checked by its parts, because what ICU puts between code and amount is not
    // fixed here. The symbol form below is compared in full with ICU.
    std::string byCode = utf8(formatted(core.get(), 1234.5));
    EXPECT_NE(byCode.find("USD"), std::string::npos) << byCode;
    EXPECT_NE(byCode.find("1,234.50"), std::string::npos) << byCode;
    EXPECT_EQ(utf8(formatted(core.get(), 1234.5, true)), utf8(icuNumber("en_US", UNUM_CURRENCY, 1234.5)));
    EXPECT_EQ(utf8(formatted(core.get(), 1234.5)), byCode);

    // The code has to be upper case. Code and symbol are taken together or not at all, so the X
    // must not get through when usd is refused.
    setCurrency(core.get(), u"usd", u"X", &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(textProperty(core.get(), kCurrencySymbol, &status), u"$");
    setCurrency(core.get(), u"EUR", u"\u20AC", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(formattingWithCurrencySymbolIsSafe(core.get(), u"EUR"));
    EXPECT_FALSE(formattingWithCurrencySymbolIsSafe(core.get(), u"USD"));
    // Format 0 puts the amount in parentheses. Symbol and code stand in the same place of the same
    // shape, directly before the digits.
    setNumberProperty(core.get(), kNegativeCurrencyFormat, 0, &status);
    EXPECT_EQ(utf8(formatted(core.get(), -5, true)), "(\u20AC5.00)");
    EXPECT_EQ(utf8(formatted(core.get(), -5)), "(EUR5.00)");
    setNumberProperty(core.get(), kPositiveCurrencyFormat, 3, &status);
    EXPECT_EQ(utf8(formatted(core.get(), 5, true)), "5.00 \u20AC");

    auto indian = numberFormatter("en-IN", kCurrencyKind);
    // The refusal below is expected of the en-IN record itself. If the name resolved to another
    // locale the remaining checks would mean nothing, so this one ends the test.
    ASSERT_STREQ(indian->binding.actual->name, "en-IN");
    setNumberProperty(indian.get(), kNegativeCurrencyFormat, 0, &status);
    EXPECT_EQ(status, kUnsupportedError);
    EXPECT_FALSE(indian->isSet(kNegativeCurrencyFormat));
}

// ---- parsing ----

ScanSettings englishSettings(int32_t negativeFormat = 1)
{
    ScanSettings settings;
    settings.groupingSeparator = u",";
    settings.decimalSeparator = u".";
    settings.negativeSymbol = u"-";
    settings.negativeFormat = negativeFormat;
    return settings;
}

TEST_F(FormattersTest, TheScannerFindsNumbersWithTheirSignsAndPlaces)
{
    // A sign or parenthesis that does not complete the requested format is left out instead of
    // failing the scan: "(123" is 123 from offset 1, and "123-" under format 1 ends before the
    // minus. A separator needs a digit after it to count for grouping, so "1,,234" stops after the
    // 1. The minus sign U+2212 stands in for the hyphen. U+066B is not taken for the configured
    // point. In currency mode the sign in "-$5" is left to the caller.
    const struct {
        std::u16string text;
        int32_t mode;
        int32_t negativeFormat;
        bool found;
        double value;
        int32_t start;
        int32_t end;
    } cases[] = {
        { u"abc 12 def", kScanNumberInText, 1, true, 12, 4, 6 },
        { u"1,234.5", kScanWholeNumber, 1, true, 1234.5, 0, 7 },
        { u"  1,234.5 ", kScanWholeNumber, 1, true, 1234.5, 0, 10 },
        { u"1,,234", kScanNumberInText, 1, true, 1, 0, 1 },
        { u"1,234,", kScanNumberInText, 1, true, 1234, 0, 5 },
        { u".5", kScanWholeNumber, 1, true, 0.5, 0, 2 },
        { u"5.", kScanWholeNumber, 1, true, 5, 0, 2 },
        { u"(123)", kScanNumberInText, 0, true, -123, 0, 5 },
        { u"( 123 )", kScanNumberInText, 0, true, -123, 0, 7 },
        { u"(123", kScanNumberInText, 0, true, 123, 1, 4 },
        { u"123)", kScanNumberInText, 0, true, 123, 0, 3 },
        { u"-123", kScanNumberInText, 1, true, -123, 0, 4 },
        { u"- 123", kScanNumberInText, 2, true, -123, 0, 5 },
        { u"123-", kScanNumberInText, 1, true, 123, 0, 3 },
        { u"123-", kScanNumberInText, 3, true, -123, 0, 4 },
        { u"123 -", kScanNumberInText, 4, true, -123, 0, 5 },
        { u"\u202B-5", kScanNumberInText, 1, true, -5, 0, 3 },
        { u"\u22125", kScanNumberInText, 1, true, -5, 0, 2 },
        { u"\uFF11\uFF12", kScanWholeNumber, 1, true, 12, 0, 2 },
        { u"\u0661\u066B\u0662", kScanNumberInText, 1, true, 1, 0, 1 },
        { u"\u0661\u0662\u0663", kScanWholeNumber, 1, true, 123, 0, 3 },
        { u"-$5", kScanCurrency, 1, true, 5, 2, 3 },
        // Fraction digits past the 300th change nothing (and make no NaN of an infinite quotient).
        { u"1." + std::u16string(400, u'5'), kScanNumberInText, 1, true, 1.5555555555555556, 0, 402 },
        { u"abc", kScanNumberInText, 1, false, 0, 0, 0 },
        { u"\u00A0", kScanWholeNumber, 1, false, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        ScannedNumber number;
        GlobalizationStatus status = -1;
        bool found = scanNumber(c.text, 0, c.mode, englishSettings(c.negativeFormat), number, &status);
        // Fatal on purpose, since the checks that follow read `number`, which is meaningful just
        // when the scan succeeded.
        ASSERT_EQ(found, c.found) << utf8(c.text);
        EXPECT_EQ(status, c.found ? kNoError : kParseError) << utf8(c.text);
        if (!found)
            continue;
        EXPECT_DOUBLE_EQ(number.value, c.value) << utf8(c.text);
        EXPECT_EQ(number.start, c.start) << utf8(c.text);
        EXPECT_EQ(number.end, c.end) << utf8(c.text);
    }
    ScannedNumber number;
    GlobalizationStatus status = 0;
    // An empty text, or a start at its end, is an illegal argument. A text in which no number is
    // found is a parse error.
    EXPECT_FALSE(scanNumber(u"", 0, kScanNumberInText, englishSettings(), number, &status));
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_FALSE(scanNumber(u"12", 2, kScanNumberInText, englishSettings(), number, &status));
    EXPECT_EQ(status, kIllegalArgumentError);

    // A no-break space separator matches a plain space, and the other way round.
    ScanSettings french = englishSettings();
    french.groupingSeparator = u"\u202F";
    french.decimalSeparator = u",";
    EXPECT_TRUE(scanNumber(u"1 234,5", 0, kScanWholeNumber, french, number, &status));
    EXPECT_DOUBLE_EQ(number.value, 1234.5);
}

TEST_F(FormattersTest, WholeNumbersAndCurrencyAmountsParseThroughTheFormatter)
{
    auto numbers = numberFormatter("en-US");
    GlobalizationStatus status = 0;
    // The surrounding spaces and the sign are accepted, but the number has to account for the
    // whole text. "12 apples" and "1,,234" fail below although the scanner finds a number in them.
    EXPECT_DOUBLE_EQ(parseWholeNumber(numbers.get(), u" -1,234.5 ", &status), -1234.5);
    EXPECT_EQ(status, 0);
    for (std::u16string failing : { u"1,,234", u"(123", u"12 apples", u"x12" }) {
        // Failure is returned as NaN, which compares unequal even to itself, so it has to be
        // tested with isnan.
        EXPECT_TRUE(std::isnan(parseWholeNumber(numbers.get(), failing, &status))) << utf8(failing);
        EXPECT_EQ(status, kParseError) << utf8(failing);
    }
    EXPECT_TRUE(std::isnan(parseWholeNumber(numbers.get(), u"", &status)));
    EXPECT_EQ(status, kIllegalArgumentError);

    auto money = numberFormatter("en-US", kCurrencyKind);
    double value = 0;
    std::u16string currency;
    // The currency comes back as it was written, symbol or code, without the spaces and the sign.
    // Finding out which currency it names is left to the caller.
    EXPECT_TRUE(parseCurrency(money.get(), u" $1,234.56 ", value, currency, &status));
    EXPECT_DOUBLE_EQ(value, 1234.56);
    EXPECT_EQ(currency, u"$");
    EXPECT_TRUE(parseCurrency(money.get(), u"-USD 5", value, currency, &status));
    EXPECT_DOUBLE_EQ(value, -5);
    EXPECT_EQ(currency, u"USD");
    // The default negative format (-$#) does not take parentheses; 0 and 14 do.
    EXPECT_FALSE(parseCurrency(money.get(), u"($5.00)", value, currency, &status));
    EXPECT_EQ(status, kParseError);
    // Both formats use parentheses, and the text needs no space after the symbol for either of
    // them. The format set last, 14, stays in force for the checks after the loop.
    for (int32_t format : { 0, 14 }) {
        setNumberProperty(money.get(), kNegativeCurrencyFormat, format, &status);
        EXPECT_TRUE(parseCurrency(money.get(), u"($5.00)", value, currency, &status)) << format;
        EXPECT_DOUBLE_EQ(value, -5);
        EXPECT_EQ(currency, u"$");
    }
    EXPECT_TRUE(parseCurrency(money.get(), u"5.00 EUR", value, currency, &status) == false);
    EXPECT_EQ(status, kParseError);
    // A currency without an amount is not a number.
    EXPECT_FALSE(parseCurrency(money.get(), u"$", value, currency, &status));
    EXPECT_EQ(status, kParseError);
}

TEST_F(FormattersTest, AffixesReduceToTheirShapes)
{
    const struct {
        std::u16string text;
        const char* shape;
        int32_t currencyStart;
    } cases[] = {
        { u"($", "($", 1 },
        { u")", ")", -1 },
        { u"$ -", "$ -", 0 },
        { u" \u20AC", " $", 1 },
        { u"\u202AUS$ ", "$ ", 1 },
        { u"- ", "- ", -1 },
        { u"", "", -1 },
    };
    for (const auto& c : cases) {
        ReducedShape reduced = reduceShape(c.text, u"-");
        EXPECT_EQ(reduced.shape, c.shape) << utf8(c.text);
        EXPECT_EQ(reduced.currencyStart, c.currencyStart) << utf8(c.text);
    }
    // The shape table has to agree with the format numbers: "-#" is entry 1 and "(#)" entry 0, the
    // same order as the negative number formats tested above.
    EXPECT_EQ(shapeByText("-#")->index, 1);
    EXPECT_EQ(shapeByFormat(3, 0)->shape, std::string("(#)"));
}

// ---- collation ----

int32_t icuCompare(const char* icuLocale, const std::u16string& a, const std::u16string& b)
{
    UErrorCode error = U_ZERO_ERROR;
    UCollator* collator = ucol_open(icuLocale, &error);
    // ICU answers -1, 0 or 1, the same scale that compareStrings uses, so the two can be compared
    // directly.
    int32_t result
        = ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
    ucol_close(collator);
    return result;
}

std::unique_ptr<CollatorCore> collator(const char* name, bool matching)
{
    // Gives a collator in one of two modes: sorting tells apart differences such as case and
    // accents, while matching ignores them.
    GlobalizationStatus status = 0;
    LocaleIdRecordPtr requested = locale(name);
    auto core = createCollator(requested.get(), &status);
    EXPECT_TRUE(core);
    applyCollatorMode(core.get(), matching, &status);
    return core;
}

TEST_F(FormattersTest, CollatorsCompareBySortingOrMatchingRules)
{
    // Sorting puts lower case before upper case and unaccented before accented; matching also
    // ignores the width of the full-width A. The explicit length 4 keeps the embedded null in the
    // string, and the z after it has no effect on the result. Without the numeric option file10
    // comes before file9, because 1 is less than 9.
    const struct {
        std::u16string a;
        std::u16string b;
        int32_t sorting;
        int32_t matching;
    } cases[] = {
        { u"resume", u"r\u00E9sum\u00E9", -1, 0 },
        { u"A", u"a", 1, 0 },
        { u"\uFF21", u"a", 1, 0 },
        { u"", u"x", -1, -1 },
        { u"x", u"", 1, 1 },
        { u"", u"", 0, 0 },
        { std::u16string(u"ab\0z", 4), u"ab", 0, 0 },
        { u"file10", u"file9", -1, -1 },
    };
    auto sorting = collator("en-US", false);
    auto matching = collator("en-US", true);
    for (const auto& c : cases) {
        GlobalizationStatus status = -1;
        EXPECT_EQ(compareStrings(sorting.get(), c.a, c.b, &status), c.sorting) << utf8(c.a) << " " << utf8(c.b);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(compareStrings(matching.get(), c.a, c.b, &status), c.matching) << utf8(c.a) << " " << utf8(c.b);
    }
    GlobalizationStatus status = 0;
    // Digit runs are now compared by value, 10 against 9, which reverses the result from the
    // table. The option adds its own flag and leaves the localized one in place.
    setCollatorOption(sorting.get(), kNumericComparison, true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(compareStrings(sorting.get(), u"file10", u"file9", &status), 1);
    EXPECT_EQ(sorting->compareFlags, unsigned(kCompareLocalized | kCompareNumerically));

    // Case alone ignored keeps the accents; accents alone ignored keeps the case.
    auto caseOnly = collator("en-US", false);
    setCollatorOption(caseOnly.get(), kIgnoreCase, true, &status);
    EXPECT_EQ(compareStrings(caseOnly.get(), u"A", u"a", &status), 0);
    EXPECT_NE(compareStrings(caseOnly.get(), u"e", u"\u00E9", &status), 0);
    auto accentsOnly = collator("en-US", false);
    // ICU's strengths are nested: letters, then accents, then case. Lowering the strength to drop
    // accents would drop case with them, so this combination needs separate handling of case.
    setCollatorOption(accentsOnly.get(), kIgnoreDiacritics, true, &status);
    EXPECT_EQ(compareStrings(accentsOnly.get(), u"e", u"\u00E9", &status), 0);
    EXPECT_NE(compareStrings(accentsOnly.get(), u"E", u"e", &status), 0);

    // The locale's own order, as ICU gives it.
    auto swedish = collator("sv-SE", false);
    // Swedish sorts ä as a letter of its own after z, where English treats it as a form of a. The
    // literal 1 below makes sure that the agreement with ICU is not reached by both using a
    // general order.
    EXPECT_EQ(compareStrings(swedish.get(), u"\u00E4", u"z", &status), icuCompare("sv_SE", u"\u00E4", u"z"));
    EXPECT_EQ(compareStrings(swedish.get(), u"\u00E4", u"z", &status), 1);
}

TEST_F(FormattersTest, SymbolAndKanaOptionsAreKeptButUnsupported)
{
    // Matching mode turns these two options on, while numeric comparison stays off.
    auto core = collator("en-US", true);
    EXPECT_TRUE(collatorOption(core.get(), kIgnoreSymbols));
    EXPECT_TRUE(collatorOption(core.get(), kIgnoreKanaType));
    EXPECT_FALSE(collatorOption(core.get(), kNumericComparison));
    for (uint32_t option : { kIgnoreSymbols, kIgnoreKanaType }) {
        GlobalizationStatus status = 0;
        // The new value is stored even though the status says unsupported, so a caller can read
        // back what it set. The error is no sign that nothing changed.
        setCollatorOption(core.get(), option, false, &status);
        EXPECT_EQ(status, kUnsupportedError);
        EXPECT_FALSE(collatorOption(core.get(), option));
    }
    GlobalizationStatus status = 0;
    // An option must be one of the known values: 3 has two bits set, and 64 is refused in the same
    // way. Unlike the unsupported options above, these are illegal arguments.
    setCollatorOption(core.get(), 3, true, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    setCollatorOption(core.get(), 64, true, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
}

} // namespace
} // namespace tapestry::globalization
