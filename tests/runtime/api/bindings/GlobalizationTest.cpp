// LocaleID and StringTools through their script classes: components with their statuses, script
// direction, keywords, the preferred-locale ordering, case conversion by locale and the argument
// errors. The user's locale is en_US for every test.

#include "generated/api/ApiLibrary/Ids/LocaleID.h"
#include "generated/api/ApiLibrary/Ids/StringTools.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::api::ClassNumber;

class GlobalizationTest : public test::PlayerCoreTest {
protected:
    GlobalizationTest() { setenv("LC_ALL", "en_US.UTF-8", 1); }
    ~GlobalizationTest() override { unsetenv("LC_ALL"); }

    Atom localeId(const char* name) { return hold(construct(N::LocaleID, { stringAtom(name) })); }
    std::string call(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        return text(callMethod(receiver, name, arguments));
    }
    std::string status(Atom receiver) { return text(get(receiver, "lastOperationStatus")); }
    Atom strings(const std::vector<const char*>& texts)
    {
        Atom stringClass = toplevel->builtinClass(mvmplus::kClassString)->toAtom();
        Atom vectorClass = toplevel->builtinClass(mvmplus::kClassVector)->applyTypeArgs(1, &stringClass);
        auto* vector = static_cast<mvmplus::TypedVectorClass*>(mvmplus::atomObject(vectorClass))->newVector();
        Atom held = hold(vector->toAtom());
        for (const char* item : texts) {
            Atom value = stringAtom(item);
            vector->push(&value, 1);
        }
        return held;
    }
    std::vector<std::string> items(Atom vector)
    {
        auto* typed = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(vector));
        std::vector<std::string> out;
        for (uint32_t i = 0; i < typed->length(); ++i)
            out.push_back(text(typed->getAt(i)));
        return out;
    }
};

TEST_F(GlobalizationTest, ALocaleIdAnswersItsComponentsWithTheirStatuses)
{
    Atom full = localeId("zh_Hant_TW");
    EXPECT_EQ(text(get(full, "name")), "zh-Hant-TW");
    EXPECT_EQ(call(full, "getScript"), "Hant");
    EXPECT_EQ(status(full), "noError");
    EXPECT_EQ(call(full, "getRegion"), "TW");
    EXPECT_EQ(call(full, "getLanguage"), "zh");
    EXPECT_EQ(call(full, "getVariant"), "");

    Atom inferred = localeId("zh-TW");
    EXPECT_EQ(call(inferred, "getScript"), "Hant");
    EXPECT_EQ(status(inferred), "usingFallbackWarning");
    Atom english = localeId("en");
    EXPECT_EQ(call(english, "getRegion"), "US");
    EXPECT_EQ(status(english), "usingFallbackWarning");

    Atom fallback = localeId("i-default");
    EXPECT_EQ(call(fallback, "getLanguage"), "i-default");
    EXPECT_EQ(call(fallback, "getScript"), "");
    EXPECT_EQ(status(fallback), "usingFallbackWarning");
    EXPECT_EQ(text(get(hold(toplevel->apiClass(N::LocaleID)->toAtom()), "DEFAULT")), "i-default");
}

TEST_F(GlobalizationTest, RightToLeftFollowsTheScript)
{
    for (const char* name : { "ar", "he", "fa", "ur", "dv", "yi", "en-Arab" })
        EXPECT_TRUE(mvmplus::atomToBoolean(callMethod(localeId(name), "isRightToLeft"))) << name;
    for (const char* name : { "mn-Mong", "en", "xx", "ar-Latn" })
        EXPECT_FALSE(mvmplus::atomToBoolean(callMethod(localeId(name), "isRightToLeft"))) << name;
    Atom hebrew = localeId("he");
    callMethod(hebrew, "isRightToLeft");
    EXPECT_EQ(status(hebrew), "noError");
}

TEST_F(GlobalizationTest, KeywordsBecomeAnObject)
{
    Atom keywords = callMethod(localeId("de@collation=phonebook;currency=EUR"), "getKeysAndValues");
    EXPECT_EQ(text(get(keywords, "collation")), "phonebook");
    EXPECT_EQ(text(get(keywords, "currency")), "EUR");
    Atom calendar = callMethod(localeId("th-TH@calendar=islamic-civil"), "getKeysAndValues");
    EXPECT_EQ(text(get(calendar, "calendar")), "islamic-civil");
    Atom none = callMethod(localeId("en-US"), "getKeysAndValues");
    EXPECT_EQ(text(get(none, "collation")), "undefined");
}

TEST_F(GlobalizationTest, PreferredLocalesAreOrderedByHowWellTheyServe)
{
    Atom ordered = callStatic(N::LocaleID, "determinePreferredLocales",
        { strings({ "fr-CA" }), strings({ "en-US", "fr-FR", "fr" }), stringAtom("userinterface") });
    EXPECT_EQ(items(ordered), (std::vector<std::string> { "fr-FR", "fr" }));
    Atom two = callStatic(N::LocaleID, "determinePreferredLocales",
        { strings({ "de-DE", "fr" }), strings({ "fr-FR", "de", "de-DE", "en" }), stringAtom("userinterface") });
    EXPECT_EQ(items(two), (std::vector<std::string> { "de-DE", "de", "fr-FR" }));
    Atom empty = callStatic(
        N::LocaleID, "determinePreferredLocales", { strings({}), strings({ "en" }), stringAtom("userinterface") });
    EXPECT_TRUE(items(empty).empty());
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
    EXPECT_EQ(call(turkish, "toUpperCase", { stringAtom("") }), "");
    EXPECT_EQ(status(turkish), "noError");

    Atom plain = hold(construct(N::StringTools, { stringAtom("i-default") }));
    EXPECT_EQ(text(get(plain, "actualLocaleIDName")), "en-US");
    EXPECT_EQ(call(plain, "toUpperCase", { stringAtom("i") }), "I");
    EXPECT_EQ(call(plain, "toLowerCase", { stringAtom("STRASSE") }), "strasse");

    Atom unknown = hold(construct(N::StringTools, { stringAtom("xx") }));
    EXPECT_EQ(status(unknown), "usingDefaultWarning");
}

TEST_F(GlobalizationTest, MissingArgumentsRaiseNamedErrors)
{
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

TEST_F(GlobalizationTest, AvailableNamesAreTheLocalesThatServeThemselves)
{
    std::vector<std::string> names = items(callStatic(N::StringTools, "getAvailableLocaleIDNames", {}));
    EXPECT_GT(names.size(), 50u);
    EXPECT_NE(std::find(names.begin(), names.end(), "fr-FR"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "tr-TR"), names.end());
}

} // namespace
} // namespace tapestry
