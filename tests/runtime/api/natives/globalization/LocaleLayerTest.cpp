// The locale layer: identifiers parsed and normalized, components with and without fallback, the
// likely script and region, the match score and the resolution of a request against a list of
// available locales (replaced here by fixed lists), the current locale from the environment,
// binding and enumeration.

#include "runtime/api/natives/globalization/LocaleLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tapestry::globalization {
namespace {

// Expects a count above zero because the count includes the terminator: an empty component answers
// 1 and a failure answers 0. An expected "" in a test is therefore a component read with success,
// not a call that failed.
std::string component(const LocaleIdRecord& record, int32_t kind)
{
    // A stored name is at most 199 bytes, so the name and its terminator fit.
    char buffer[256];
    GlobalizationStatus status = 0;
    EXPECT_GT(getLocaleComponent(&record, kind, buffer, sizeof buffer, &status), 0);
    return buffer;
}

// The keywords are a span inside record.name, not a string of their own, so the copy is made by
// offset and length. In "de@collation=phonebook" the span starts at 3, after "de@". A record
// without keywords gives "".
std::string keywordText(const LocaleIdRecord& record)
{
    return record.keywords.present() ? std::string(record.name + record.keywords.start, record.keywords.length) : "";
}

// Parses a text that must be accepted. The status starts at -1, so the check for 0 also proves
// that the parser wrote it. The returned pointer owns the record; where a test dereferences the
// result directly, the record lives until the end of that full expression, which covers the call
// it is passed to.
LocaleIdRecordPtr parsed(const char* text)
{
    GlobalizationStatus status = -1;
    LocaleIdRecordPtr record = parseLocaleId(text, &status);
    EXPECT_EQ(status, 0) << text;
    return record;
}

// The environment's locale and a fixed list of available locales for one test.
class LocaleLayerTest : public ::testing::Test {
protected:
    // Both settings are process-wide. The last argument of setenv replaces a value the machine may
    // have set already, so "en-US" is the current locale wherever a test expects the default.
    void SetUp() override
    {
        setenv("LC_ALL", "en_US.UTF-8", 1);
        setAvailable({ "en", "en_US", "en_GB", "fr", "fr_FR", "de", "de_DE", "th_TH", "zh_Hant_TW" });
    }
    // LC_ALL is removed, not put back to an earlier value. A null source brings back ICU's own
    // list, as the last test shows.
    void TearDown() override
    {
        unsetenv("LC_ALL");
        setAvailableLocaleSource(nullptr);
    }
    // The lambda holds its own copy of the list, so the source stays usable after the argument is
    // gone. Entries are written in ICU's form with underscores; the records made from them carry
    // names with hyphens, as fr_FR gives "fr-FR".
    static void setAvailable(std::vector<std::string> identifiers)
    {
        setAvailableLocaleSource([identifiers] { return identifiers; });
    }
};

// Each row gives a text and the seven components expected from it. Where the rules take the
// subtags, the language comes out in lower case, the script with a capital, the region and the
// variant in upper case: "EN-latn-us" gives "en-Latn-US". The likely values are separate from the
// written ones: sr-Latn-RS answers Cyrl as its likely script although Latn is written.
TEST_F(LocaleLayerTest, IdentifiersAreNormalizedIntoTheirComponents)
{
    struct Case {
        const char* text;
        const char* name;
        const char* language;
        const char* script;
        const char* region;
        const char* variant;
        const char* likelyScript;
        const char* likelyRegion;
    } cases[] = {
        { "en_US", "en-US", "en", "", "US", "", "Latn", "US" },
        { "EN-latn-us", "en-Latn-US", "en", "Latn", "US", "", "Latn", "US" },
        // Table B is asked with the explicit script only, which is empty here.
        { "zh-TW", "zh-TW", "zh", "", "TW", "", "Hant", "CN" },
        { "sr-Latn-RS", "sr-Latn-RS", "sr", "Latn", "RS", "", "Cyrl", "RS" },
        { "zh-Hant", "zh-Hant", "zh", "Hant", "", "", "Hant", "TW" },
        { "es-419", "es-419", "es", "", "419", "", "Latn", "ES" },
        // Four digits are no variant: the whole name becomes the language; the region found before
        // stays, and with no script it is the likely region.
        { "de-DE-1901-POSIX", "de-de-1901-posix", "de-de-1901-posix", "", "de", "", "", "de" },
        { "sl-rozaj-biske", "sl-ROZAJ-BISKE", "sl", "", "", "ROZAJ-BISKE", "Latn", "SI" },
        // No rule takes "-12": the whole name, lowercased, is the language.
        { "en-12", "en-12", "en-12", "", "", "", "", "" },
        // A one-character subtag is refused; the region found before it stays where it was.
        { "en-US-x", "en-us-x", "en-us-x", "", "us", "", "", "us" },
        { "i-default", "i-default", "i-default", "", "", "", "", "" },
        { "", "", "", "", "", "", "", "" },
        { "eo", "eo", "eo", "", "", "", "Latn", "" },
        { "en US", "en us", "en us", "", "", "", "", "" },
    };
    for (const Case& c : cases) {
        LocaleIdRecordPtr record = parsed(c.text);
        ASSERT_TRUE(record) << c.text;
        EXPECT_EQ(component(*record, kComponentName), c.name) << c.text;
        EXPECT_EQ(component(*record, kComponentLanguage), c.language) << c.text;
        EXPECT_EQ(component(*record, kComponentScript), c.script) << c.text;
        EXPECT_EQ(component(*record, kComponentRegion), c.region) << c.text;
        EXPECT_EQ(component(*record, kComponentVariant), c.variant) << c.text;
        EXPECT_EQ(component(*record, kComponentLikelyScript), c.likelyScript) << c.text;
        EXPECT_EQ(component(*record, kComponentLikelyRegion), c.likelyRegion) << c.text;
    }
    // Without the 1901 of the row above, the same identifier parses in full: the five letters of
    // POSIX are taken as a variant.
    LocaleIdRecordPtr posix = parsed("de-DE-POSIX");
    EXPECT_EQ(component(*posix, kComponentVariant), "POSIX");
}

// The key is put in lower case, the value keeps its case, and a comma between entries becomes a
// semicolon, so one list has one spelling whichever separator was used.
TEST_F(LocaleLayerTest, KeywordsAreNormalizedAndSpanned)
{
    LocaleIdRecordPtr record = parsed("de@Collation=phonebook,currency=EUR");
    EXPECT_STREQ(record->name, "de@collation=phonebook;currency=EUR");
    // The three bytes of "de@" come before the span, at offsets 0 to 2.
    EXPECT_EQ(record->keywords.start, 3);
    EXPECT_EQ(keywordText(*record), "collation=phonebook;currency=EUR");
    EXPECT_EQ(component(*record, kComponentLanguage), "de");
    // A keyword entry that no rule takes ends the parse after the keywords read so far.
    LocaleIdRecordPtr partial = parsed("de@collation=phonebook;=x");
    EXPECT_EQ(keywordText(*partial), "collation=phonebook");
    EXPECT_EQ(component(*partial, kComponentLanguage), "de");
    // A name over 199 bytes is stored empty.
    LocaleIdRecordPtr longName = parsed(std::string(200, 'a').c_str());
    // An overlong name is no failure: parsed() has seen status 0 and there is a record, only with
    // an empty name. 200 bytes is the first length to lose its name, and the next check keeps 199.
    EXPECT_STREQ(longName->name, "");
    EXPECT_STREQ(parsed(std::string(199, 'a').c_str())->name, std::string(199, 'a').c_str());
}

// The status variable is reused throughout, so a success must write 0 over the error or warning of
// the call before it.
TEST_F(LocaleLayerTest, ComponentsAnswerTheirSizesAndFailures)
{
    LocaleIdRecordPtr record = parsed("zh-TW");
    char buffer[8];
    GlobalizationStatus status = -1;
    // A null buffer of size 0 asks for the size needed: five characters of "zh-TW" and the
    // terminator make 6, with no error.
    EXPECT_EQ(getLocaleComponent(record.get(), kComponentName, nullptr, 0, &status), 6);
    EXPECT_EQ(status, 0);
    // Five bytes would hold the characters but not the terminator, so the call overflows; unlike
    // the size query it answers 0, not the size needed.
    EXPECT_EQ(getLocaleComponent(record.get(), kComponentName, buffer, 5, &status), 0);
    EXPECT_EQ(status, kBufferOverflowError);
    EXPECT_EQ(getLocaleComponent(record.get(), kComponentName, buffer, 6, &status), 6);
    // An empty component succeeds with 1, the terminator alone. That keeps 0 free to mean failure.
    EXPECT_EQ(getLocaleComponent(record.get(), kComponentScript, buffer, 8, &status), 1);
    EXPECT_STREQ(buffer, "");
    // A kind outside the known ones is refused in the same way as a missing record.
    EXPECT_EQ(getLocaleComponent(record.get(), 7, buffer, 8, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
    EXPECT_EQ(getLocaleComponent(nullptr, kComponentName, buffer, 8, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
    // With no place to report a status the call answers 0, although the record and the buffer
    // would do.
    EXPECT_EQ(getLocaleComponent(record.get(), kComponentName, buffer, 8, nullptr), 0);

    // The fallback getters: the likely value with a warning when the component is empty.
    EXPECT_EQ(getScriptWithFallback(record.get(), buffer, 8, &status), 5);
    EXPECT_STREQ(buffer, "Hant");
    EXPECT_EQ(status, kUsingFallbackWarning);
    // The region is written, so it is answered as it stands and the status returns to 0. The
    // likely region, CN, is not used.
    EXPECT_EQ(getRegionWithFallback(record.get(), buffer, 8, &status), 3);
    EXPECT_STREQ(buffer, "TW");
    EXPECT_EQ(status, 0);
    LocaleIdRecordPtr unknown = parsed("xx");
    // Nothing is known as likely for "xx" either: the text is empty, its count is 1, and the
    // warning still shows that the fallback was tried.
    EXPECT_EQ(getScriptWithFallback(unknown.get(), buffer, 8, &status), 1);
    EXPECT_EQ(status, kUsingFallbackWarning);
}

// Between two statuses other than 0 the larger number wins, in either order, so an error outranks
// a warning and 6 outranks 4. Zero gives way to both kinds: 0 with -127 becomes -127, where a
// plain maximum would keep 0 and lose the warning.
TEST_F(LocaleLayerTest, StatusesMergeAndHaveNames)
{
    const struct {
        int32_t current;
        int32_t code;
        int32_t merged;
    } merges[] = {
        { 0, -127, -127 },
        { -127, -126, -126 },
        { -126, -127, -126 },
        { -127, 6, 6 },
        { 6, -127, 6 },
        { 6, 4, 6 },
        { 4, 6, 6 },
        { 6, 0, 6 },
    };
    for (const auto& m : merges) {
        GlobalizationStatus status = m.current;
        mergeStatus(&status, m.code);
        EXPECT_EQ(status, m.merged) << m.current << " with " << m.code;
    }
    EXPECT_STREQ(statusName(0), "noError");
    EXPECT_STREQ(statusName(-127), "usingFallbackWarning");
    EXPECT_STREQ(statusName(13), "bufferOverflowError");
    // Codes without a name share one text, so the result can be printed for an unexpected number
    // too.
    EXPECT_STREQ(statusName(1), "errorCodeUnknown");
    EXPECT_STREQ(statusName(15), "errorCodeUnknown");
}

// The differences between the scores show what each part adds. For fr-CA, the candidate fr-FR
// scores 0x1000 more than fr because its region is written, even though it is another region. An
// equal region adds 0x2000 more, from 0xDD00 to 0xFD00. A change to these weights can alter which
// locale a request resolves to.
TEST_F(LocaleLayerTest, TheScoreWeighsScriptRegionVariantAndKeywords)
{
    LocaleIdRecordPtr frCA = parsed("fr-CA");
    EXPECT_EQ(scoreLocaleMatch(*frCA, *parsed("fr"), kServiceNumberFormat), 0xCD00u);
    EXPECT_EQ(scoreLocaleMatch(*frCA, *parsed("fr-FR"), kServiceNumberFormat), 0xDD00u);
    EXPECT_EQ(scoreLocaleMatch(*parsed("fr-FR"), *parsed("fr-FR"), kServiceNumberFormat), 0xFD00u);
    // Another language scores 0, however the remaining parts compare.
    EXPECT_EQ(scoreLocaleMatch(*frCA, *parsed("de-DE"), kServiceNumberFormat), 0u);
    // Another script: the lower base.
    EXPECT_EQ(scoreLocaleMatch(*parsed("sr-Latn"), *parsed("sr"), kServiceNumberFormat), 0xAD00u);
    // The service keyword of the candidate matched, and one point per shared keyword value.
    LocaleIdRecordPtr phonebook = parsed("de-DE@collation=phonebook");
    EXPECT_EQ(scoreLocaleMatch(*phonebook, *phonebook, kServiceCollation), 0xFD00u + 0x200 + 2);
    // Without the keyword in the candidate, the score is 0xFCFF, one below the exact match of two
    // names without keywords.
    EXPECT_EQ(scoreLocaleMatch(*phonebook, *parsed("de-DE"), kServiceCollation), 0xFD00u - 1);
    // For the user interface the region's kind counts instead of its explicitness.
    EXPECT_EQ(scoreLocaleMatch(*frCA, *parsed("fr-FR"), "userinterface"), 0xCD00u);
    // A candidate without a region comes 0x800 below the one with a region, where the number
    // format service puts 0x1000 between them.
    EXPECT_EQ(scoreLocaleMatch(*frCA, *parsed("fr"), "userinterface"), 0xC500u);
}

// The list holds no English, so "en-US" in a row can only come from LC_ALL. A request for fr
// served by fr-FR counts as met and gives no warning, while fr-CA served by fr-FR is a fallback,
// and "xx", which matches nothing, falls to the default with its own warning.
TEST_F(LocaleLayerTest, RequestsResolveToTheBestAvailableLocaleOrTheCurrentOne)
{
    setAvailable({ "fr", "fr_FR" });
    // 300 bytes is over the 199 a name can hold, so the record has an empty name. Such a request
    // goes to the current locale without the warning that "xx" gets. The string must outlive the
    // table, which keeps a pointer into it.
    const std::string tooLong(300, 'f');
    struct Case {
        const char* requested;
        const char* actual;
        int32_t status;
    } cases[] = {
        { "fr-CA", "fr-FR", kUsingFallbackWarning },
        { "fr-FR", "fr-FR", kNoError },
        { "fr", "fr-FR", kNoError },
        { "xx", "en-US", kUsingDefaultWarning },
        { tooLong.c_str(), "en-US", kNoError },
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so the rows with kNoError prove that the status was
        // written.
        GlobalizationStatus status = 1;
        LocaleIdRecordPtr actual = resolveLocale(*parsed(c.requested), kServiceNumberFormat, &status);
        ASSERT_TRUE(actual) << c.requested;
        EXPECT_STREQ(actual->name, c.actual) << c.requested;
        EXPECT_EQ(status, c.status) << c.requested;
    }
    GlobalizationStatus status = 0;
    LocaleIdRecordPtr fr = resolveLocale(*parsed("fr-CA"), kServiceNumberFormat, &status);
    // The name carries a hyphen, while the identifier handed to ICU keeps the underscore of the
    // available list.
    EXPECT_EQ(fr->platformLocaleId(), "fr_FR");
}

// The keywords play no part in the names before the "@": those come from the available list, and
// the request's keywords are then appended. Each row ends with status 0, including the two for
// fr-CA, which without keywords gets the fallback warning in the test above.
TEST_F(LocaleLayerTest, RequestedKeywordsFollowTheWinnersNameWithTheCalendarInIcusNames)
{
    struct Case {
        const char* requested;
        const char* actual;
    } cases[] = {
        { "th-TH@calendar=thai-buddhist", "th-TH@calendar=buddhist" },
        { "fr-CA@calendar=arabic", "fr-FR@calendar=islamic" },
        { "fr-CA@calendar=civil-arabic", "fr-FR@calendar=islamic-civil" },
        { "de@collation=phonebook", "de-DE@collation=phonebook" },
        { "de@calendar=japanese;currency=EUR", "de-DE@calendar=japanese;currency=EUR" },
        // A calendar that ICU does not know goes with its separator; the other keywords stay.
        { "de@calendar=none;currency=EUR", "de-DE@currency=EUR" },
        { "de@currency=EUR;calendar=none", "de-DE@currency=EUR" },
        { "de@calendar=none", "de-DE" },
    };
    for (const Case& c : cases) {
        GlobalizationStatus status = 1;
        LocaleIdRecordPtr actual = resolveLocale(*parsed(c.requested), kServiceCalendar, &status);
        ASSERT_TRUE(actual) << c.requested;
        EXPECT_STREQ(actual->name, c.actual) << c.requested;
        EXPECT_EQ(status, 0) << c.requested;
    }
    GlobalizationStatus status = 0;
    LocaleIdRecordPtr thai = resolveLocale(*parsed("th-TH@calendar=thai-buddhist"), kServiceCalendar, &status);
    EXPECT_EQ(thai->platformLocaleId(), "th_TH@calendar=buddhist");
    // The calendar's name changes length when it is replaced, so the span must describe the new
    // name, not the requested one.
    EXPECT_EQ(keywordText(*thai), "calendar=buddhist");
}

// LC_ALL is asked first, and an empty value counts as unset, so the third row reads LANG. "C" in
// LC_ALL does count: it gives en-US and hides the de_DE in LANG. The encoding after the dot and
// the modifier after the "@" are dropped, as "de_DE.UTF-8@euro" gives "de-DE".
TEST_F(LocaleLayerTest, TheCurrentLocaleComesFromTheEnvironment)
{
    struct Case {
        const char* all;
        const char* lang;
        const char* name;
    } cases[] = {
        { "en_US.UTF-8", nullptr, "en-US" },
        { nullptr, "de_DE.UTF-8@euro", "de-DE" },
        { "", "fr_CA", "fr-CA" },
        { "C", "de_DE", "en-US" },
        { nullptr, "POSIX", "en-US" },
        { nullptr, nullptr, "en-US" },
    };
    for (const Case& c : cases) {
        // A null entry must remove the variable, or the value of an earlier row would still be
        // read.
        c.all ? setenv("LC_ALL", c.all, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        GlobalizationStatus status = 1;
        LocaleIdRecordPtr current = currentLocale(kServiceNumberFormat, &status);
        EXPECT_STREQ(current->name, c.name) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
        EXPECT_EQ(status, 0);
    }
    // TearDown removes LC_ALL only, so LANG is removed here to keep it from later tests.
    unsetenv("LANG");
    setenv("LC_ALL", "de_DE", 1);
    GlobalizationStatus status = 0;
    EXPECT_EQ(currentLocale(kServiceNumberFormat, &status)->platformLocaleId(), "de_DE");
    // Comparison and case mapping in the current locale use the default rules.
    EXPECT_EQ(currentLocale(kServiceCollation, &status)->platformLocale, nullptr);
}

// A binding holds two records, the request and the locale found for it. Selectors 0 and 1 both
// answer the serving locale, 2 answers the request, and another number gives null with an error.
TEST_F(LocaleLayerTest, BindingKeepsTheRequestAndTheLocaleThatServesIt)
{
    LocaleBinding binding;
    GlobalizationStatus status = 1;
    LocaleIdRecordPtr request = parsed("fr-CA");
    ASSERT_TRUE(bindLocale(binding, request.get(), kServiceNumberFormat, &status));
    EXPECT_EQ(status, kUsingFallbackWarning);
    EXPECT_STREQ(boundLocale(binding, 0, &status)->name, "fr-FR");
    EXPECT_STREQ(boundLocale(binding, 1, &status)->name, "fr-FR");
    EXPECT_STREQ(boundLocale(binding, 2, &status)->name, "fr-CA");
    EXPECT_EQ(boundLocale(binding, 3, &status), nullptr);
    EXPECT_EQ(status, kIllegalArgumentError);

    // No request, or "i-default": the current locale, with no warning.
    for (const char* text : { static_cast<const char*>(nullptr), "i-default" }) {
        LocaleBinding current;
        // A null text stands for a call without a request record. The binding then stores
        // "i-default" as the request, so its requested record is there to read in both cases.
        LocaleIdRecordPtr record = text ? parsed(text) : nullptr;
        ASSERT_TRUE(bindLocale(current, record.get(), kServiceCollation, &status));
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(current.actual->name, "en-US");
        EXPECT_STREQ(current.requested->name, "i-default");
    }
    // Copies keep their platform locale.
    LocaleIdRecordPtr copy = copyLocaleId(binding.actual.get(), &status);
    EXPECT_EQ(copy->platformLocaleId(), "fr_FR");
    // Copying null gives an "i-default" record, not null, so the result can be dereferenced.
    EXPECT_STREQ(copyLocaleId(nullptr, &status)->name, "i-default");
}

TEST_F(LocaleLayerTest, EnumerationVisitsTheLocalesThatResolveToThemselves)
{
    // fr resolves to fr-FR, which serves it better, and is not listed.
    setAvailable({ "fr", "fr_FR", "en_US", "de_DE" });
    GlobalizationStatus status = 1;
    std::unique_ptr<LocaleCursor> cursor = createLocaleCursor(kServiceCollation, &status);
    ASSERT_TRUE(cursor);
    // A new cursor stands before the first locale, so nextLocale must succeed once before there is
    // a current one.
    EXPECT_EQ(currentCursorLocale(cursor.get(), &status), nullptr);
    EXPECT_EQ(status, kIllegalArgumentError);
    std::vector<std::string> names;
    while (nextLocale(cursor.get(), &status))
        names.push_back(currentCursorLocale(cursor.get(), &status)->name);
    // The end is reported as a status besides the zero result, which tells a finished walk from
    // the misuse checked above.
    EXPECT_EQ(status, kIndexOutOfBoundsError);
    // The names keep the order of the source list; they are not sorted.
    EXPECT_EQ(names, (std::vector<std::string> { "fr-FR", "en-US", "de-DE" }));
    // A further step stays at the end and does not start the walk again.
    EXPECT_EQ(nextLocale(cursor.get(), &status), 0);
    EXPECT_EQ(status, kIndexOutOfBoundsError);
}

TEST_F(LocaleLayerTest, IcusListIsTheDefaultSource)
{
    setAvailableLocaleSource(nullptr);
    // Taken after the source was changed, so it shows ICU's list and not the one from SetUp.
    const std::vector<LocaleIdRecordPtr>& available = availableLocales();
    // A low floor on purpose: the exact number depends on the ICU data installed.
    ASSERT_GT(available.size(), 50u);
    bool french = false;
    for (const LocaleIdRecordPtr& record : available) {
        EXPECT_FALSE(record->platformLocaleId().empty()) << record->name;
        french = french || std::string(record->name) == "fr-FR";
    }
    EXPECT_TRUE(french);
    GlobalizationStatus status = 0;
    // The request writes no script, but Hant is the likely one for zh-TW, so the candidate with
    // the written script is found.
    EXPECT_STREQ(resolveLocale(*parsed("zh-TW"), kServiceCollation, &status)->name, "zh-Hant-TW");
}

} // namespace
} // namespace tapestry::globalization
