// The globalization classes through their script classes: LocaleID's components with their
// statuses, script direction, keywords and the preferred-locale ordering; case conversion by
// locale; dates, numbers and currencies formatted and parsed; comparison; the constant classes and
// the argument errors. The user's locale is en_US for every test.

#include "generated/api/ApiLibrary/Ids/Collator.h"
#include "generated/api/ApiLibrary/Ids/CollatorMode.h"
#include "generated/api/ApiLibrary/Ids/CurrencyFormatter.h"
#include "generated/api/ApiLibrary/Ids/CurrencyParseResult.h"
#include "generated/api/ApiLibrary/Ids/DateTimeFormatter.h"
#include "generated/api/ApiLibrary/Ids/DateTimeNameContext.h"
#include "generated/api/ApiLibrary/Ids/DateTimeNameStyle.h"
#include "generated/api/ApiLibrary/Ids/DateTimeStyle.h"
#include "generated/api/ApiLibrary/Ids/LastOperationStatus.h"
#include "generated/api/ApiLibrary/Ids/LocaleID.h"
#include "generated/api/ApiLibrary/Ids/NationalDigitsType.h"
#include "generated/api/ApiLibrary/Ids/NumberFormatter.h"
#include "generated/api/ApiLibrary/Ids/NumberParseResult.h"
#include "generated/api/ApiLibrary/Ids/StringTools.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/globalization/GlobalizationNatives.h"
#include "runtime/api/natives/globalization/LocaleLayer.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/ScopedTimeZone.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/unum.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::api::ClassNumber;

// Shared fixture for the script-class tests. The helpers build script objects and turn results
// back into UTF-8 text or plain numbers, so an expectation compares ordinary C++ values instead of
// Atoms. Soft failures show up through lastOperationStatus, while null or unlisted arguments
// arrive as thrown script errors; the tests check the two kinds separately.
class GlobalizationTest : public test::PlayerCoreTest {
protected:
    // With debugging on, errors carry their messages.
    GlobalizationTest()
        : PlayerCoreTest(true)
    {
        // The final 1 replaces a value inherited from the shell, so the user's locale doesn't
        // depend on the machine. This runs after the base constructor and before SetUp.
        setenv("LC_ALL", "en_US.UTF-8", 1);
    }
    ~GlobalizationTest() override { unsetenv("LC_ALL"); }

    Atom localeId(const char* name) { return hold(construct(N::LocaleID, { stringAtom(name) })); }
    // Goes through text(), so it suits results compared as strings. Results needed as booleans or
    // numbers use callMethod directly with an atomTo conversion.
    std::string call(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return text(callMethod(receiver, name, arguments));
    }
    // The status describes the object's latest operation that set it, so read it straight after
    // the call under test, before another call on the same object replaces it.
    std::string status(Atom receiver) { return text(get(receiver, "lastOperationStatus")); }
    // Builds a Vector.<String>, the argument type the locale-ordering tests pass. An empty list
    // gives an empty vector, which one of those tests relies on.
    Atom strings(const std::vector<const char*>& texts)
    {
        Atom stringClass = toplevel->builtinClass(mvmplus::kClassString)->toAtom();
        // Vector is generic: the String class is passed as its single type argument, and the class
        // that comes back is the one able to make string vectors.
        Atom vectorClass = toplevel->builtinClass(mvmplus::kClassVector)->applyTypeArgs(1, &stringClass);
        auto* vector = static_cast<mvmplus::TypedVectorClass*>(mvmplus::atomObject(vectorClass))->newVector();
        // The vector is passed through hold before the loop, because each stringAtom call creates
        // another string while the vector is still being filled.
        Atom held = hold(vector->toAtom());
        for (const char* item : texts) {
            Atom value = stringAtom(item);
            vector->push(&value, 1);
        }
        return held;
    }
    // Takes milliseconds since 1970 in UTC. NaN is accepted and makes an invalid Date.
    Atom date(double time)
    {
        auto* dates = static_cast<mvmplus::DateClass*>(toplevel->builtinClass(mvmplus::kClassDate));
        return hold(dates->newDate(time)->toAtom());
    }
    // For objects that are used over several later calls; bare construct() is enough where the
    // constructor is expected to throw.
    Atom made(uint32_t number, const std::vector<Atom>& arguments) { return hold(construct(number, arguments)); }
    // Reads the property from the class object itself, not from an instance, since the constants
    // are static.
    Atom constant(uint32_t number, const char* name) { return get(hold(toplevel->apiClass(number)->toAtom()), name); }
    // Assigns through the script property. A refused value is then visible either in the object's
    // status or as a thrown error, depending on the property and the value.
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // A text of ICU's en_US date formatter, as UTF-8.
    std::string icuText(int32_t (*read)(UDateFormat*, UChar*, UErrorCode*))
    {
        UErrorCode error = U_ZERO_ERROR;
        // The null zone selects ICU's default time zone, and with the two LONG styles no pattern
        // is needed, hence the second null.
        UDateFormat* format = udat_open(UDAT_LONG, UDAT_LONG, "en_US", nullptr, 0, nullptr, 0, &error);
        // The callbacks pass 64 as their capacity, so this size and theirs must change together.
        UChar buffer[64];
        int32_t length = read(format, buffer, &error);
        udat_close(format);
        return text(core->newStringUTF16(buffer, length));
    }
    Atom numberValue(double value) { return mvmplus::numberAtom(core.get(), value); }
    // The cast is unchecked: the Atom must be a typed vector. Elements are converted in index
    // order, so comparisons against the result also test ordering.
    std::vector<std::string> items(Atom vector)
    {
        auto* typed = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(vector));
        std::vector<std::string> out;
        for (uint32_t i = 0; i < typed->length(); ++i)
            out.push_back(text(typed->getAt(i)));
        return out;
    }
};

// Each getter updates the status: noError when the component was in the name, usingFallbackWarning
// when it had to be worked out.
TEST_F(GlobalizationTest, ALocaleIdAnswersItsComponentsWithTheirStatuses)
{
    // Underscores are accepted on input, but the name reads back with hyphens.
    Atom full = localeId("zh_Hant_TW");
    EXPECT_EQ(text(get(full, "name")), "zh-Hant-TW");
    EXPECT_EQ(call(full, "getScript"), "Hant");
    EXPECT_EQ(status(full), "noError");
    EXPECT_EQ(call(full, "getRegion"), "TW");
    EXPECT_EQ(call(full, "getLanguage"), "zh");
    // A component that is absent and can't be inferred is empty text, not null.
    EXPECT_EQ(call(full, "getVariant"), "");

    // No script is given, so the likely one for Chinese in Taiwan is inferred: zh-TW gives Hant,
    // with a warning that it wasn't in the name.
    Atom inferred = localeId("zh-TW");
    EXPECT_EQ(call(inferred, "getScript"), "Hant");
    EXPECT_EQ(status(inferred), "usingFallbackWarning");
    // The region is inferred the same way: en alone gives US.
    Atom english = localeId("en");
    EXPECT_EQ(call(english, "getRegion"), "US");
    EXPECT_EQ(status(english), "usingFallbackWarning");

    // The default identifier isn't split at its hyphen: the whole of i-default counts as the
    // language, and the script stays empty with a fallback warning.
    Atom fallback = localeId("i-default");
    EXPECT_EQ(call(fallback, "getLanguage"), "i-default");
    EXPECT_EQ(call(fallback, "getScript"), "");
    EXPECT_EQ(status(fallback), "usingFallbackWarning");
    EXPECT_EQ(text(get(hold(toplevel->apiClass(N::LocaleID)->toAtom()), "DEFAULT")), "i-default");
}

TEST_F(GlobalizationTest, RightToLeftFollowsTheScript)
{
    // en-Arab shows that an explicit script outweighs the language, which on its own would read
    // left to right.
    for (const char* name : { "ar", "he", "fa", "ur", "dv", "yi", "en-Arab" })
        EXPECT_TRUE(mvmplus::atomToBoolean(callMethod(localeId(name), "isRightToLeft"))) << name;
    // ar-Latn is the opposite case, a right-to-left language in a left-to-right script. The
    // unknown language xx counts as left to right.
    for (const char* name : { "mn-Mong", "en", "xx", "ar-Latn" })
        EXPECT_FALSE(mvmplus::atomToBoolean(callMethod(localeId(name), "isRightToLeft"))) << name;
    Atom hebrew = localeId("he");
    // Called only for its effect on the status, which the next line reads.
    callMethod(hebrew, "isRightToLeft");
    EXPECT_EQ(status(hebrew), "noError");
}

// Keywords follow the @ sign as key=value pairs separated by semicolons, and each becomes a
// property of the returned object.
TEST_F(GlobalizationTest, KeywordsBecomeAnObject)
{
    Atom keywords = callMethod(localeId("de@collation=phonebook;currency=EUR"), "getKeysAndValues");
    EXPECT_EQ(text(get(keywords, "collation")), "phonebook");
    EXPECT_EQ(text(get(keywords, "currency")), "EUR");
    // The hyphen inside the value must survive, although hyphens separate components elsewhere in
    // a locale name.
    Atom calendar = callMethod(localeId("th-TH@calendar=islamic-civil"), "getKeysAndValues");
    EXPECT_EQ(text(get(calendar, "calendar")), "islamic-civil");
    // Without keywords an object still comes back, so reading a key gives undefined instead of
    // failing.
    Atom none = callMethod(localeId("en-US"), "getKeysAndValues");
    EXPECT_EQ(text(get(none, "collation")), "undefined");
}

// The arguments are the wanted locales, the available ones and the kind of use. The result holds
// available locales only, best first.
TEST_F(GlobalizationTest, PreferredLocalesAreOrderedByHowWellTheyServe)
{
    // fr-CA isn't available, so the other French entries serve: fr-FR, then fr. en-US shares no
    // language with the request and is left out.
    Atom ordered = callStatic(N::LocaleID, "determinePreferredLocales",
        { strings({ "fr-CA" }), strings({ "en-US", "fr-FR", "fr" }), stringAtom("userinterface") });
    EXPECT_EQ(items(ordered), (std::vector<std::string> { "fr-FR", "fr" }));
    // An exact match goes first even though de stands before de-DE in the available list. de
    // follows for the same wish, then fr-FR for the second wish; en matches neither.
    Atom two = callStatic(N::LocaleID, "determinePreferredLocales",
        { strings({ "de-DE", "fr" }), strings({ "fr-FR", "de", "de-DE", "en" }), stringAtom("userinterface") });
    EXPECT_EQ(items(two), (std::vector<std::string> { "de-DE", "de", "fr-FR" }));
    // With nothing wanted, nothing is returned; the available list isn't used as a default.
    Atom empty = callStatic(
        N::LocaleID, "determinePreferredLocales", { strings({}), strings({ "en" }), stringAtom("userinterface") });
    EXPECT_TRUE(items(empty).empty());
    // Asking for i-default doesn't match an available language either, so the list is empty
    // instead of falling back to en.
    Atom fallback = callStatic(N::LocaleID, "determinePreferredLocales",
        { strings({ "i-default" }), strings({ "en" }), stringAtom("userinterface") });
    EXPECT_TRUE(items(fallback).empty());
}

TEST_F(GlobalizationTest, StringToolsConvertCaseByTheBoundLocale)
{
    Atom turkish = hold(construct(N::StringTools, { stringAtom("tr-TR") }));
    EXPECT_EQ(text(get(turkish, "actualLocaleIDName")), "tr-TR");
    EXPECT_EQ(text(get(turkish, "requestedLocaleIDName")), "tr-TR");
    EXPECT_EQ(call(turkish, "toUpperCase", { stringAtom("i") }), "\xC4\xB0");
    EXPECT_EQ(call(turkish, "toLowerCase", { stringAtom("I") }), "\xC4\xB1");
    EXPECT_EQ(status(turkish), "noError");
    // Empty text is valid input: it converts to itself and the status stays noError.
    EXPECT_EQ(call(turkish, "toUpperCase", { stringAtom("") }), "");
    EXPECT_EQ(status(turkish), "noError");

    Atom plain = hold(construct(N::StringTools, { stringAtom("i-default") }));
    EXPECT_EQ(text(get(plain, "actualLocaleIDName")), "en-US");
    EXPECT_EQ(call(plain, "toUpperCase", { stringAtom("i") }), "I");
    EXPECT_EQ(call(plain, "toLowerCase", { stringAtom("STRASSE") }), "strasse");

    // An unknown language doesn't throw. The object is still built, and the warning is already
    // there before any conversion.
    Atom unknown = hold(construct(N::StringTools, { stringAtom("xx") }));
    EXPECT_EQ(status(unknown), "usingDefaultWarning");
}

TEST_F(GlobalizationTest, MissingArgumentsRaiseNamedErrors)
{
    // Each entry runs one call with a null argument. The label is used only in the failure output
    // here, not compared with the error's message.
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        { "name", [&] { construct(N::LocaleID, { mvmplus::nullObjectAtom }); } },
        { "requestedLocaleIDName", [&] { construct(N::StringTools, { mvmplus::nullObjectAtom }); } },
        { "s",
            [&] {
                callMethod(
                    hold(construct(N::StringTools, { stringAtom("en") })), "toUpperCase", { mvmplus::nullObjectAtom });
            } },
    };
    for (const auto& c : calls) {
        mvmplus::Exception* thrown = thrownBy(c.call);
        EXPECT_EQ(errorIdOf(thrown), 2007) << c.what;
    }
}

// Covers the style defaults, how a pattern replaces the styles, how faulty patterns are treated,
// and which dates can be formatted.
TEST_F(GlobalizationTest, DateFormattersFormatByStyleOrPattern)
{
    // A formatter of the default locale alone uses the long styles.
    Atom fallback = made(N::DateTimeFormatter, { constant(N::LocaleID, "DEFAULT") });
    EXPECT_EQ(call(fallback, "getDateStyle"), "long");
    EXPECT_EQ(call(fallback, "getTimeStyle"), "long");
    EXPECT_EQ(text(get(fallback, "actualLocaleIDName")), "en-US");
    Atom english = made(N::DateTimeFormatter, { stringAtom("en-US"), stringAtom("long"), stringAtom("long") });
    Atom published = date(1394039049000.0); // 5 March 2014, 17:04:09 UTC
    // Equal output shows that i-default resolved to en-US and that omitted styles really behave as
    // long, not merely report it.
    EXPECT_EQ(call(fallback, "format", { published }), call(english, "format", { published }));

    // How the course library writes a publication month.
    callMethod(fallback, "setDateTimePattern", { stringAtom("(MMMM y)") });
    EXPECT_EQ(call(fallback, "format", { published }), "(March 2014)");
    // Once a pattern is set, neither named style describes the output, so the style reads custom.
    EXPECT_EQ(call(fallback, "getDateStyle"), "custom");

    // Six E's are more than the formatter supports: the pattern is shortened to EEEE, the full
    // weekday name, and the status warns of the change.
    callMethod(english, "setDateTimePattern", { stringAtom("EEEEEE") });
    EXPECT_EQ(status(english), "usingFallbackWarning");
    EXPECT_EQ(call(english, "getDateTimePattern"), "EEEE");
    // A rejected pattern must leave the earlier one in force, so EEEE is still read back.
    callMethod(english, "setDateTimePattern", { stringAtom("L") });
    EXPECT_EQ(status(english), "patternSyntaxError");
    EXPECT_EQ(call(english, "getDateTimePattern"), "EEEE");
    // An unclosed quote isn't an error: the literal runs to the end of the pattern, and the
    // closing quote is added when it is read back.
    callMethod(english, "setDateTimePattern", { stringAtom("d 'of") });
    EXPECT_EQ(call(english, "getDateTimePattern"), "d 'of'");

    // An invalid Date and years outside 1601..30827 format nothing.
    for (double time : { std::nan(""), -11676096000001.0, 913000000000000.0 }) {
        // The two finite times lie beyond either end of the range: the lower is one millisecond
        // before 1600 began in UTC, the upper falls after the year 30900. Neither throws; the text
        // is empty and the status carries the error.
        EXPECT_EQ(call(english, "format", { date(time) }), "") << time;
        EXPECT_EQ(status(english), "illegalArgumentError") << time;
    }

    // Milliseconds are dropped.
    callMethod(english, "setDateTimePattern", { stringAtom("HH:mm:ss.SSS") });
    // The time ends in 999 ms, so rounding would give second 10; 17:04:09.000 proves truncation.
    // formatUTC keeps the machine's zone out of the result.
    EXPECT_EQ(call(english, "formatUTC", { date(1394039049999.0) }), "17:04:09.000");

    Atom german = made(N::DateTimeFormatter, { stringAtom("de-DE") });
    // Weekdays count from Sunday as 0, so German weeks start on 1, Monday, and American ones on 0.
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(german, "getFirstWeekday")), 1);
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(english, "getFirstWeekday")), 0);
}

TEST_F(GlobalizationTest, LocalAndUniversalTimesDifferByTheZoneOffset)
{
    UChar icuZone[64];
    int32_t icuZoneLength = ucal_getDefaultTimeZone(icuZone, 64, nullptr);
    // The results leave the block as plain strings, so the comparisons run after the scoped zone
    // object has been destroyed.
    std::string local;
    std::string universal;
    {
        test::ScopedTimeZone zone("Asia/Kolkata");
        ucal_setDefaultTimeZone(u"Asia/Kolkata", nullptr);
        Atom formatter = made(N::DateTimeFormatter, { stringAtom("en-US") });
        callMethod(formatter, "setDateTimePattern", { stringAtom("yyyy-MM-dd HH:mm") });
        Atom moment = date(1394039049000.0);
        local = call(formatter, "format", { moment });
        universal = call(formatter, "formatUTC", { moment });
    }
    UErrorCode error = U_ZERO_ERROR;
    icuZone[std::max(0, std::min(icuZoneLength, 63))] = 0;
    ucal_setDefaultTimeZone(icuZone, &error);
    EXPECT_EQ(universal, "2014-03-05 17:04");
    // India is 5 hours 30 minutes ahead: 17:04 becomes 22:34 on the same day. The half hour would
    // expose an offset rounded to whole hours.
    EXPECT_EQ(local, "2014-03-05 22:34");
}

// Expected names come from ICU at run time, so the test doesn't depend on the spelling in a
// particular version of its locale data.
TEST_F(GlobalizationTest, DateNamesFollowTheirStyleAndContext)
{
    Atom formatter = made(N::DateTimeFormatter, { stringAtom("en-US") });
    std::vector<std::string> shortNames
        = items(callMethod(formatter, "getMonthNames", { stringAtom("shortAbbreviation"), stringAtom("format") }));
    EXPECT_EQ(shortNames.size(), 12u);
    // Month symbols start at index 0, January. The lambda captures nothing, which lets it convert
    // to the function pointer icuText takes.
    EXPECT_EQ(shortNames[0], icuText([](UDateFormat* format, UChar* buffer, UErrorCode* error) {
        return udat_getSymbols(format, UDAT_SHORT_MONTHS, 0, buffer, 64, error);
    }));
    // In English, the long abbreviation and the standalone context make no difference, so the list
    // must equal the short one.
    EXPECT_EQ(
        items(callMethod(formatter, "getMonthNames", { stringAtom("longAbbreviation"), stringAtom("standalone") })),
        shortNames);
    std::vector<std::string> days = items(callMethod(formatter, "getWeekdayNames"));
    ASSERT_EQ(days.size(), 7u);
    // ICU numbers weekdays from 1 for Sunday and leaves index 0 unused, so its symbol 1 matches
    // element 0 of the script's vector.
    EXPECT_EQ(days[0], icuText([](UDateFormat* format, UChar* buffer, UErrorCode* error) {
        return udat_getSymbols(format, UDAT_WEEKDAYS, 1, buffer, 64, error);
    }));
    EXPECT_EQ(status(formatter), "noError");
    // The context other isn't among the accepted values. Error 2008 is raised for that, unlike
    // 2007, which the null arguments give.
    mvmplus::Exception* thrown = thrownBy([&] {
        callMethod(formatter, "getMonthNames", { stringAtom("full"), stringAtom("other") });
    });
    EXPECT_EQ(errorIdOf(thrown), 2008);
}

// Unacceptable settings are mostly reported through the status without throwing, so the same
// formatter carries on through the test.
TEST_F(GlobalizationTest, NumberFormattersFormatAndRefuseBadValues)
{
    Atom formatter = made(N::NumberFormatter, { stringAtom("en-US") });
    EXPECT_EQ(text(get(formatter, "groupingPattern")), "3;*");
    set(formatter, "groupingPattern", stringAtom("3;2;*"));
    // The pattern reads from the right: one group of 3, then groups of 2 repeated by the star.
    // 1234567 splits into 567, 34 and 12.
    EXPECT_EQ(call(formatter, "formatNumber", { numberValue(1234567) }), "12,34,567");
    for (const char* refused : { "3;;*", "3;", "*" }) {
        set(formatter, "groupingPattern", stringAtom(refused));
        // The refused patterns have an empty field in the middle, an empty field at the end, and a
        // star with no size before it to repeat.
        EXPECT_EQ(status(formatter), "illegalArgumentError") << refused;
    }
    set(formatter, "negativeNumberFormat", numberValue(5));
    // A number outside the accepted formats gives a different status from a malformed string.
    EXPECT_EQ(status(formatter), "invalidAttrValue");
    // NaN is written without touching the status.
    EXPECT_EQ(call(formatter, "formatNumber", { numberValue(std::nan("")) }), "NaN");
    // Still the status left by the refused assignment above, which shows that formatting NaN
    // didn't reset it.
    EXPECT_EQ(status(formatter), "invalidAttrValue");
    set(formatter, "negativeNumberFormat", numberValue(0));
    // Format 0 puts negative numbers in parentheses instead of writing a minus sign.
    EXPECT_EQ(call(formatter, "formatInt", { numberValue(-5) }), "(5)");
    set(formatter, "digitsType", constant(N::NationalDigitsType, "ARABIC_INDIC"));
    // Only the digits change: 1, 2 and 3 become U+0661 to U+0663, counted up from the Arabic-Indic
    // zero at U+0660.
    EXPECT_EQ(call(formatter, "formatUint", { numberValue(123) }), "\u0661\u0662\u0663");
    set(formatter, "decimalSeparator", stringAtom(""));
    // The decimal separator can't be empty, while the grouping separator below may be, and that
    // accepted assignment returns the status to noError.
    EXPECT_EQ(status(formatter), "illegalArgumentError");
    set(formatter, "groupingSeparator", stringAtom(""));
    EXPECT_EQ(status(formatter), "noError");

    Atom money = made(N::CurrencyFormatter, { stringAtom("en-US") });
    EXPECT_EQ(text(get(money, "currencyISOCode")), "USD");
    // Without the second argument the amount carries the ISO code. Passing true, as below, selects
    // the currency symbol.
    EXPECT_NE(call(money, "format", { numberValue(1234.5) }).find("USD"), std::string::npos);
    UErrorCode error = U_ZERO_ERROR;
    // ICU's own currency formatter supplies the expected text for the symbol form.
    UNumberFormat* icu = unum_open(UNUM_CURRENCY, nullptr, 0, "en_US", nullptr, &error);
    unum_setDoubleAttribute(icu, UNUM_ROUNDING_INCREMENT, 0);
    UChar buffer[64];
    int32_t length = unum_formatDouble(icu, 1234.5, buffer, 64, nullptr, &error);
    unum_close(icu);
    EXPECT_EQ(
        call(money, "format", { numberValue(1234.5), mvmplus::trueAtom }), text(core->newStringUTF16(buffer, length)));
    // The lower-case code is refused, and the refusal must leave the currency untouched: the
    // symbol is still $, not U.
    callMethod(money, "setCurrency", { stringAtom("usd"), stringAtom("U") });
    EXPECT_EQ(status(money), "illegalArgumentError");
    EXPECT_EQ(text(get(money, "currencySymbol")), "$");
    EXPECT_TRUE(mvmplus::atomToBoolean(callMethod(money, "formattingWithCurrencySymbolIsSafe", { stringAtom("USD") })));

    // For en-IN, assigning this property gives unsupportedError in the status; no exception is
    // expected.
    Atom indian = made(N::CurrencyFormatter, { stringAtom("en-IN") });
    set(indian, "negativeCurrencyFormat", numberValue(0));
    EXPECT_EQ(status(indian), "unsupportedError");
}

TEST_F(GlobalizationTest, NumbersAndAmountsParseIntoResults)
{
    Atom formatter = made(N::NumberFormatter, { stringAtom("en-US") });
    // parse searches inside the text. The digits of 12 sit at 4 and 5, and endIndex points one
    // past the last, at 6.
    Atom found = callMethod(formatter, "parse", { stringAtom("abc 12 def") });
    EXPECT_EQ(number(found, "value"), 12);
    EXPECT_EQ(number(found, "startIndex"), 4);
    EXPECT_EQ(number(found, "endIndex"), 6);
    // Failure gives a result object, not null: the value is NaN and the start index is the largest
    // 32-bit integer.
    Atom none = callMethod(formatter, "parse", { stringAtom("none") });
    EXPECT_TRUE(std::isnan(number(none, "value")));
    EXPECT_EQ(number(none, "startIndex"), 2147483647);
    EXPECT_EQ(status(formatter), "parseError");

    set(formatter, "negativeNumberFormat", numberValue(0));
    // parseNumber needs the whole text to be a number. With format 0 in force, the parentheses
    // make 123 negative.
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(formatter, "parseNumber", { stringAtom("(123)") })), -123);
    // Without the closing parenthesis the negative form doesn't match, so parse skips the bracket
    // and finds a positive 123 from index 1. parseNumber can't skip it and gives NaN.
    Atom open = callMethod(formatter, "parse", { stringAtom("(123") });
    EXPECT_EQ(number(open, "value"), 123);
    EXPECT_EQ(number(open, "startIndex"), 1);
    EXPECT_TRUE(std::isnan(mvmplus::atomToNumber(callMethod(formatter, "parseNumber", { stringAtom("(123") }))));
    EXPECT_EQ(status(formatter), "parseError");
    // Empty text is reported as a bad argument, not as a failed parse.
    EXPECT_TRUE(std::isnan(mvmplus::atomToNumber(callMethod(formatter, "parseNumber", { stringAtom("") }))));
    EXPECT_EQ(status(formatter), "illegalArgumentError");

    Atom money = made(N::CurrencyFormatter, { stringAtom("en-US") });
    Atom amount = callMethod(money, "parse", { stringAtom("$1,234.56") });
    EXPECT_DOUBLE_EQ(number(amount, "value"), 1234.56);
    EXPECT_EQ(text(get(amount, "currencyString")), "$");
    set(money, "negativeCurrencyFormat", numberValue(14));
    // In format 14 the parentheses enclose both the symbol and the amount, so ($5.00) reads as -5.
    EXPECT_EQ(number(callMethod(money, "parse", { stringAtom("($5.00)") }), "value"), -5);
    // Digits on both sides of the symbol don't form one amount. The whole parse fails, and no
    // currency is reported although a $ was present.
    Atom failed = callMethod(money, "parse", { stringAtom("5 $ 5") });
    EXPECT_TRUE(std::isnan(number(failed, "value")));
    EXPECT_EQ(text(get(failed, "currencyString")), "");

    // Results built without arguments hold the same values as a failed parse.
    Atom blank = made(N::NumberParseResult, {});
    EXPECT_TRUE(std::isnan(number(blank, "value")));
    EXPECT_EQ(number(blank, "startIndex"), 2147483647);
    EXPECT_EQ(number(blank, "endIndex"), 2147483647);
    Atom blankAmount = made(N::CurrencyParseResult, {});
    EXPECT_TRUE(std::isnan(number(blankAmount, "value")));
    EXPECT_EQ(text(get(blankAmount, "currencyString")), "");
}

TEST_F(GlobalizationTest, CollatorsSortOrMatch)
{
    // With no mode given, the collator sorts. Sorting keeps accents and case distinct, while
    // matching treats them as equal, which the pairs below check on both.
    Atom sorting = made(N::Collator, { stringAtom("en-US") });
    Atom matching = made(N::Collator, { stringAtom("en-US"), constant(N::CollatorMode, "MATCHING") });
    EXPECT_EQ(status(matching), "noError");
    EXPECT_TRUE(mvmplus::atomToBoolean(get(matching, "ignoreSymbols")));
    const struct {
        const char* a;
        const char* b;
    } pairs[] = { { "resume", "r\u00E9sum\u00E9" }, { "A", "a" } };
    for (const auto& pair : pairs) {
        EXPECT_TRUE(mvmplus::atomToBoolean(callMethod(matching, "equals", { stringAtom(pair.a), stringAtom(pair.b) })));
        EXPECT_FALSE(mvmplus::atomToBoolean(callMethod(sorting, "equals", { stringAtom(pair.a), stringAtom(pair.b) })));
    }
    // Empty text sorts before other text and equals itself.
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(sorting, "compare", { stringAtom(""), stringAtom("x") })), -1);
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(sorting, "compare", { stringAtom(""), stringAtom("") })), 0);
    set(sorting, "numericComparison", mvmplus::trueAtom);
    // Compared character by character, file10 would come before file9, because 1 precedes 9. With
    // numeric comparison 10 exceeds 9, so the result is 1.
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(sorting, "compare", { stringAtom("file10"), stringAtom("file9") })), 1);
    set(matching, "ignoreSymbols", mvmplus::falseAtom);
    // The status says unsupportedError, yet the next line shows that the property has taken the
    // new value all the same.
    EXPECT_EQ(status(matching), "unsupportedError");
    EXPECT_FALSE(mvmplus::atomToBoolean(get(matching, "ignoreSymbols")));

    // Mode names are case-sensitive, so Sorting isn't sorting. The message must name the parameter
    // at fault.
    mvmplus::Exception* thrown = thrownBy([&] {
        construct(N::Collator, { stringAtom("en-US"), stringAtom("Sorting") });
    });
    EXPECT_EQ(errorIdOf(thrown), 1508);
    EXPECT_NE(messageOf(thrown).find("initialMode"), std::string::npos);
}

TEST_F(GlobalizationTest, ConstantClassesHoldTheirValues)
{
    const struct {
        uint32_t number;
        const char* name;
        const char* value;
    } strings[] = {
        { N::CollatorMode, "SORTING", "sorting" },
        { N::DateTimeNameContext, "STANDALONE", "standalone" },
        { N::DateTimeNameStyle, "LONG_ABBREVIATION", "longAbbreviation" },
        { N::DateTimeStyle, "MEDIUM", "medium" },
        { N::LastOperationStatus, "USING_DEFAULT_WARNING", "usingDefaultWarning" },
        { N::LastOperationStatus, "UNEXPECTED_TOKEN", "unexpectedToken" },
    };
    for (const auto& c : strings)
        EXPECT_EQ(text(constant(c.number, c.name)), c.value) << c.name;
    // Each digit type's value is the code point of that script's zero: U+104A0 for Osmanya, U+FF10
    // for full width.
    EXPECT_EQ(mvmplus::atomToNumber(constant(N::NationalDigitsType, "OSMANYA")), 0x104A0);
    EXPECT_EQ(mvmplus::atomToNumber(constant(N::NationalDigitsType, "FULL_WIDTH")), 0xFF10);
    // A class that holds only constants can still be instantiated; an exception here would fail
    // the test.
    made(N::DateTimeStyle, {});
}

TEST_F(GlobalizationTest, FormatterArgumentsAreChecked)
{
    Atom dates = made(N::DateTimeFormatter, { stringAtom("en-US") });
    Atom numbers = made(N::NumberFormatter, { stringAtom("en-US") });
    Atom money = made(N::CurrencyFormatter, { stringAtom("en-US") });
    Atom collator = made(N::Collator, { stringAtom("en-US") });
    Atom null = mvmplus::nullObjectAtom;
    // Here the label is also checked: it must occur in the error's message, which is why the
    // fixture turns debugging on. 2007 is expected for nulls and 2008 for an unlisted style.
    const struct {
        const char* what;
        int32_t error;
        std::function<void()> call;
    } calls[] = {
        { "Constructor Failed", 2007,
            [&] {
                // custom is a style the getters report after a pattern is set, but it can't be
                // requested in the constructor.
                construct(N::DateTimeFormatter, { stringAtom("en-US"), stringAtom("custom"), stringAtom("long") });
            } },
        { "DateTimeFormatterStyle", 2008,
            [&] {
                // Style names are matched with their case, so LONG is not accepted for long.
                construct(N::DateTimeFormatter, { stringAtom("en-US"), stringAtom("LONG"), stringAtom("long") });
            } },
        { "dateTime", 2007, [&] { callMethod(dates, "format", { null }); } },
        { "pattern", 2007, [&] { callMethod(dates, "setDateTimePattern", { null }); } },
        { "timeStyle", 2007,
            [&] {
                callMethod(dates, "setDateTimeStyles", { stringAtom("long"), null });
            } },
        { "requestedLocaleIDName", 2007, [&] { construct(N::NumberFormatter, { null }); } },
        { "parseString", 2007, [&] { callMethod(numbers, "parseNumber", { null }); } },
        { "value", 2007, [&] { set(numbers, "negativeSymbol", null); } },
        { "value", 2007, [&] { callMethod(money, "parse", { null }); } },
        { "currencySymbol", 2007,
            [&] {
                callMethod(money, "setCurrency", { stringAtom("EUR"), null });
            } },
        { "string2", 2007,
            [&] {
                callMethod(collator, "compare", { stringAtom("a"), null });
            } },
        { "symbol", 2007,
            [&] {
                construct(N::CurrencyParseResult, { numberValue(1), null });
            } },
    };
    for (const auto& c : calls) {
        mvmplus::Exception* thrown = thrownBy(c.call);
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.what;
        // Prints the whole message on failure, so a wrong parameter name can be seen directly.
        EXPECT_NE(messageOf(thrown).find(c.what), std::string::npos) << c.what << ": " << messageOf(thrown);
    }
}

TEST_F(GlobalizationTest, AvailableNamesAreTheLocalesThatServeThemselves)
{
    std::vector<std::string> names = items(callStatic(N::StringTools, "getAvailableLocaleIDNames", {}));
    // Only a lower bound, since the exact list depends on the locale data ICU was built with.
    EXPECT_GT(names.size(), 50u);
    EXPECT_NE(std::find(names.begin(), names.end(), "fr-FR"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "tr-TR"), names.end());
    // The other services' lists.
    for (uint32_t cls : { N::DateTimeFormatter, N::NumberFormatter })
        EXPECT_NE(items(callStatic(cls, "getAvailableLocaleIDNames", {})).size(), 0u) << cls;
}

// The runtime's teardown releases the available locales: the next use loads them again.
class LocaleServicesTeardown : public GlobalsTest {
protected:
    // The base SetUp comes first. The counter is cleared before the counting source is installed,
    // because it is static and would otherwise keep an earlier test's count.
    void SetUp() override
    {
        GlobalsTest::SetUp();
        GlobalsServices services;
        // Hooks the release function into the runtime's services; without it the teardown wouldn't
        // drop the list, and the second load would not happen.
        services.releaseLocaleServices = globalization::releaseLocaleServices;
        rewire(services);
        s_loads = 0;
        globalization::setAvailableLocaleSource([] {
            ++s_loads;
            return std::vector<std::string> { "en_US", "fr_FR" };
        });
    }
    void TearDown() override
    {
        // Removes the test's source before the base class tears down, so its two-entry list can't
        // reach later tests.
        globalization::setAvailableLocaleSource(nullptr);
        GlobalsTest::TearDown();
    }

    // Static because the source lambda captures nothing and so can't reach an instance.
    static int s_loads;
};

int LocaleServicesTeardown::s_loads = 0;

// Counts loads to tell a cached answer from a fresh one, since the list itself looks the same
// either way.
TEST_F(LocaleServicesTeardown, ReleasesTheAvailableLocales)
{
    globals->acquire();
    EXPECT_EQ(globalization::availableLocales().size(), 2u);
    EXPECT_EQ(globalization::availableLocales().size(), 2u);
    // Two reads caused one load, so the second was answered from the cache.
    EXPECT_EQ(s_loads, 1);
    // The last release tears the runtime down.
    globals->release();
    EXPECT_EQ(globalization::availableLocales().size(), 2u);
    // The read after the release had to load again, taking the count from 1 to 2.
    EXPECT_EQ(s_loads, 2);
}

} // namespace
} // namespace tapestry
