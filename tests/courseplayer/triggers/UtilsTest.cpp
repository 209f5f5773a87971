// The engine's utilities: texts, time, arrays, fonts, the debug trace, the registry and the
// device and network status.

#include "courseplayer/triggers/EngineSupport.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tapestry {
namespace {

using mvmplus::Atom;
using test::TriggerTest;
namespace N = mvmplus::courseplayer::ClassNumber;

using Utils = test::TriggerTest;

// The order matters when text already holds an entity. Encoding replaces "&" before the entities
// it adds bring ampersands of their own. Decoding also starts with "&amp;", so the result can form
// a new entity that a later step decodes too.
TEST_F(Utils, EntitiesEncodeAmpersandFirstAndDecodeItFirst)
{
    EXPECT_EQ(text(utils("EncodeHtmlEntities", { stringAtom("a<b&c") })), "a&lt;b&amp;c");
    // Besides markup characters, both kinds of quote are replaced, and each space becomes
    // "&nbsp;".
    EXPECT_EQ(
        text(utils("EncodeHtmlEntities", { stringAtom("\"it's\" a >b") })), "&quot;it&apos;s&quot;&nbsp;a&nbsp;&gt;b");
    EXPECT_EQ(
        text(utils("DecodeHtmlEntities", { stringAtom("&quot;it&apos;s&quot;&nbsp;a&nbsp;&gt;b") })), "\"it's\" a >b");
    // "&amp;lt;" turns into "&lt;" and then into "<", so decoding is not the exact inverse of
    // encoding: the literal text "&lt;" encodes to "&amp;lt;" and comes back as "<".
    EXPECT_EQ(text(utils("DecodeHtmlEntities", { stringAtom("&amp;lt;") })), "<");
    // Entity names match by exact case, and numeric references stay as they are.
    EXPECT_EQ(text(utils("DecodeHtmlEntities", { stringAtom("&GT;&#60;") })), "&GT;&#60;");
    // 1009 is the ActionScript error for using a null reference: null text is not treated as
    // empty.
    EXPECT_EQ(errorIdOf(thrownBy([&] { utils("EncodeHtmlEntities", { mvmplus::nullObjectAtom }); })), 1009);
}

// The engine's own escape of plain text for markup (titles, variable values, record contents):
// the quotes as asked, every other character but "&", "<" and ">" kept as it is.
TEST(EngineTexts, MarkupEscapedReplacesMarkupCharactersAndTheQuotesAsAsked)
{
    struct Case {
        std::u16string_view text;
        triggers::MarkupEscapes escapes;
        std::u16string_view escaped;
    };
    // The default escapes double quotes but leaves apostrophes, as the `quotes` cases below show.
    const triggers::MarkupEscapes none { .quotes = false }, quotes {}, both { .apostrophes = true };
    // Each input character is escaped once and existing entities are not recognised, so "&amp;"
    // gains a second "amp;". Accented letters, line feeds and tabs pass through.
    for (const Case& c : std::initializer_list<Case> { { u"a<b>&\"c\"", quotes, u"a&lt;b&gt;&amp;&quot;c&quot;" },
             { u"a<b>&\"c\"", none, u"a&lt;b&gt;&amp;\"c\"" }, { u"it's \"x\"", quotes, u"it's &quot;x&quot;" },
             { u"it's \"x\"", both, u"it&apos;s &quot;x&quot;" }, { u"&amp;", both, u"&amp;amp;" }, { u"", both, u"" },
             { u"\u00e9\n\t ", quotes, u"\u00e9\n\t " } })
        EXPECT_EQ(triggers::markupEscaped(c.text, c.escapes), c.escaped) << c.escapes.quotes << c.escapes.apostrophes;
}

TEST_F(Utils, TrimCutsTrailingSpacesAndLineFeedsOnly)
{
    // Spaces and line feeds are cut in any mixture. A tab or carriage return at the end stops the
    // cut, and leading spaces stay.
    const std::pair<const char*, const char*> cases[] = { { "ab \n \n", "ab" }, { "  ab", "  ab" }, { "ab\t", "ab\t" },
        { "ab\r", "ab\r" }, { "", "" }, { " \n", "" } };
    for (auto [in, out] : cases)
        EXPECT_EQ(text(utils("Trim", { stringAtom(in) })), out) << in;
}

TEST_F(Utils, BaseUrlIsSchemeAndHost)
{
    const std::pair<const char*, const char*> cases[] = { { "https://host.example/a/b.xml", "https://host.example" },
        { "http:///host/x", "http:///host" }, { "https://host.example", "https://host.example" },
        { "//host/x", "//host/x" }, { "relative/path", "relative/path" } };
    for (auto [in, out] : cases)
        EXPECT_EQ(text(utils("ExtractBaseUrl", { stringAtom(in) })), out) << in;
}

TEST_F(Utils, DurationsAndClockTexts)
{
    // The day part appears only when there is a full day, while hours, minutes and seconds are
    // written even at zero. Fractions keep two decimals: 3723450 ms is 3600 s + 120 s + 3.45 s,
    // giving "PT1H2M3.45S".
    const std::pair<double, const char*> iso[] = { { 0, "PT0H0M0S" }, { 86400000, "P1DT0H0M0S" },
        { 1234, "PT0H0M1.23S" }, { 5000, "PT0H0M5S" }, { 3723450, "PT1H2M3.45S" }, { 90061000, "P1DT1H1M1S" } };
    for (auto [ms, out] : iso)
        EXPECT_EQ(text(utils("ConvertMSToISO", { num(ms) })), out) << ms;
    struct Case {
        double ms;
        bool down;
        const char* out;
    };
    // With `down` true a partial second is dropped, so 59999 ms reads 59 seconds; with false it
    // counts as the next one and carries into the minute, "01:00". Hours show only when reached
    // and are not padded: "1:02:05".
    const Case times[] = { { 59999, true, "00:59" }, { 59999, false, "01:00" }, { 36000000, true, "10:00:00" },
        { 65000, true, "01:05" }, { 3725000, true, "1:02:05" }, { 999, true, "00:00" }, { 999, false, "00:01" } };
    for (const Case& c : times)
        EXPECT_EQ(text(utils("GetTimeString", { num(c.ms), mvmplus::booleanAtom(c.down) })), c.out) << c.ms;
    std::string now = text(utils("GetCurrentTimeString"));
    // The value depends on the machine's clock, so the test checks just the shape, two digits'
    // room on each side of the colons. The assert must come before the indexing below.
    ASSERT_EQ(now.size(), 8u) << now;
    EXPECT_EQ(now[2], ':');
    EXPECT_EQ(now[5], ':');
}

TEST_F(Utils, TimeComesFromTheGlobalClockAndRandomFromItsSource)
{
    // Until a clock is set, asking for the time fails with the null reference error.
    EXPECT_EQ(errorIdOf(thrownBy([&] { utils("GetTime"); })), 1009);
    Atom clock = plainObject();
    set(clock, "Time", num(12345));
    setStatic("GlobalClock", clock);
    EXPECT_EQ(mvmplus::atomToInt32(utils("GetTime")), 12345);
    // With no source set, the number drawn is unpredictable, so only its range can be checked.
    double drawn = mvmplus::atomToNumber(utils("GetRandom", { mvmplus::nullObjectAtom }));
    EXPECT_TRUE(drawn >= 0 && drawn < 1) << drawn;
    // A source set here replaces the built-in draw, which makes the results below and in the
    // shuffle test repeatable.
    setStatic("RandomSource", array({ num(0.25) }));
    EXPECT_EQ(mvmplus::atomToNumber(utils("GetRandom", { mvmplus::nullObjectAtom })), 0.25);
}

TEST_F(Utils, ShuffleDrawsPoolPositionsRoundedHalfUp)
{
    Atom items = array({ stringAtom("a"), stringAtom("b"), stringAtom("c"), stringAtom("d") });
    // Pools of 4, 3, 2 and 1: 0.5 * 3 = 1.5 rounds up to 2 ("c"), 0.99 * 2 to 2 ("d"), 0.2 to 0 ("a").
    setStatic("RandomSource", array({ num(0.5), num(0.99), num(0.2), num(0.7) }));
    // Each drawn item leaves the pool and the rest close up: once "c" is gone the pool is a, b, d,
    // so position 2 is now "d". The last draw, 0.7 * 0, can only give "b".
    EXPECT_EQ(text(utils("ShuffleArray", { items, mvmplus::nullObjectAtom })), "c,d,a,b");
    // The shuffle works on a copy; the caller's array keeps its order.
    EXPECT_EQ(text(items), "a,b,c,d");
    // A source outside [0, 1), or one that answers NaN, still draws inside the pool.
    setStatic("RandomSource", array({ num(7), stringAtom("x"), num(-3) }));
    // 7 * 2 = 14 is held to the last position, 2, and takes 3. The text "x" reads NaN and takes
    // position 0, the 1. The last pool has a single item, so -3 still gives 2.
    EXPECT_EQ(text(utils("ShuffleArray", { array({ num(1), num(2), num(3) }), mvmplus::nullObjectAtom })), "3,1,2");
    // Back to the built-in source, whose values cannot matter here: an empty or one-item array has
    // just one order.
    setStatic("RandomSource", mvmplus::nullObjectAtom);
    EXPECT_EQ(text(utils("ShuffleArray", { array({}), mvmplus::nullObjectAtom })), "");
    EXPECT_EQ(text(utils("ShuffleArray", { array({ num(7) }), mvmplus::nullObjectAtom })), "7");
}

TEST_F(Utils, FontFamilyIsTheFirstInstalledDeviceFont)
{
    // An entry in the form the font lookup reads: a name and a type of "device" or "embedded".
    auto font = [&](const char* name, const char* type) {
        Atom entry = plainObject();
        set(entry, "fontName", stringAtom(name));
        set(entry, "fontType", stringAtom(type));
        return entry;
    };
    setStatic("FontSource", array({ font("Serif Face", "device"), font("Embedded Face", "embedded") }));
    // A list in which no font is installed must not throw; the result itself is not checked here.
    mvmplus::Exception* thrown = thrownBy([&] { utils("ResolveFontFamily", { array({ stringAtom("Nope") }) }); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    // Names match without regard to case, and the answer keeps the spelling of the request, not
    // that of the installed font.
    EXPECT_EQ(
        text(utils("ResolveFontFamily", { array({ stringAtom("Nope"), stringAtom("SERIF face") }) })), "SERIF face");
    // An installed font of the embedded type does not count, so the lookup falls back to "_sans".
    EXPECT_EQ(text(utils("ResolveFontFamily", { array({ stringAtom("Embedded Face") }) })), "_sans");
}

TEST_F(Utils, ArrayItemsAreInsertedAndRemovedIntoNewArrays)
{
    Atom items = array({ num(1), num(2), num(3) });
    // An index past the end appends. A negative one counts back from the end, as in Array.splice:
    // -1 puts the 9 before the last item.
    const std::pair<double, const char*> inserts[]
        = { { 1, "1,9,2,3" }, { 0, "9,1,2,3" }, { 3, "1,2,3,9" }, { 7, "1,2,3,9" }, { -1, "1,2,9,3" } };
    for (auto [index, out] : inserts)
        EXPECT_EQ(text(utils("InsertArrayItem", { items, num(9), num(index) })), out) << index;
    // Index 5 lies past the end and removes nothing.
    const std::pair<double, const char*> removes[] = { { 0, "2,3" }, { 2, "1,2" }, { 1, "1,3" }, { 5, "1,2,3" } };
    for (auto [index, out] : removes)
        EXPECT_EQ(text(utils("RemoveArrayItem", { items, num(index) })), out) << index;
    // After all the inserts and removals above, the source array is still as it was made.
    EXPECT_EQ(text(items), "1,2,3");
}

TEST_F(Utils, DebugTraceJoinsDecodesAndReachesOnlyAnEnabledWindow)
{
    utils("debug_trace", { stringAtom("a"), num(1), stringAtom("&lt;b&gt;") });
    EXPECT_EQ(traces(), (std::vector<std::string> { "a 1 <b>" }));
    setStatic("DebugEnabled", mvmplus::falseAtom);
    utils("debug_trace", { stringAtom("dropped") });
    EXPECT_TRUE(traces().empty());
    setStatic("DebugEnabled", mvmplus::trueAtom);
    // With tracing enabled but no window, the line is dropped and does not wait in the queue for a
    // window to come.
    setStatic("DebugWnd", mvmplus::nullObjectAtom);
    utils("debug_trace", { stringAtom("dropped") });
    EXPECT_EQ(text(get(getStatic("DebugQueue"), "length")), "0");
}

TEST_F(Utils, DebugStackTracesTheMessageAndDebugClearEmptiesTheQueue)
{
    utils("debug_stack", { stringAtom("where &amp; why") });
    std::vector<std::string> lines = traces();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ERROR: where & why");
    // The queue is filled by hand first; without an item in it, the check after the clear would
    // prove nothing.
    call(getStatic("DebugQueue"), "push", { stringAtom("old") });
    utils("debug_clear");
    EXPECT_EQ(text(get(getStatic("DebugQueue"), "length")), "0");
}

TEST_F(Utils, RegistryStartsAsTheClassDataSays)
{
    EXPECT_EQ(number(utilsClass(), "XMLVersion"), 2);
    // The registry starts as iOS, so tests of the other platforms have to switch this off or set
    // `IsAndroid` themselves.
    EXPECT_EQ(getStatic("IsIOS"), mvmplus::trueAtom);
    EXPECT_EQ(getStatic("IsAndroid"), mvmplus::falseAtom);
    EXPECT_EQ(text(getStatic("AndroidModel")), "unknown");
    EXPECT_EQ(text(getStatic("ROTATION_DEFAULT")), "default");
    EXPECT_EQ(text(getStatic("ROTATION_UPSIDE_DOWN")), "upsideDown");
    EXPECT_EQ(text(getStatic("DEFAULT_STATE")), "_default");
    EXPECT_EQ(number(utilsClass(), "KEYBLOCK_PRIORITY"), -50);
    Atom keys = getStatic("KEY_LOOKUP");
    const std::pair<const char*, const char*> names[] = { { "13", "ENTER" }, { "109", "-" }, { "96", "0" },
        { "105", "9" }, { "112", "F1" }, { "126", "F15" }, { "192", "'" }, { "222", "\\" }, { "223", "`" } };
    for (auto [code, name] : names)
        EXPECT_EQ(text(get(keys, code)), name) << code;
    EXPECT_EQ(get(keys, "220"), mvmplus::undefinedAtom);
    uint32_t count = 0;
    // Counting every code from 0 to 255 catches an entry added or lost outside the samples above.
    for (int code = 0; code < 256; ++code)
        count += get(keys, std::to_string(code).c_str()) != mvmplus::undefinedAtom;
    EXPECT_EQ(count, 58u);
    // The digit table is read after this call, which sets up the global tables. "$" stands for 63,
    // the highest value of one base-64 digit, and the resume text of variables uses it too.
    utils("CreateGlobalVars");
    Atom digits = getStatic("m_dict64to10");
    EXPECT_EQ(number(digits, "A"), 36);
    EXPECT_EQ(number(digits, "$"), 63);
}

TEST_F(Utils, NetworkStatusAsksTheExtensionOnlyOnIOS)
{
    // The iOS branch is taken first and needs the extension object, which is null in this test.
    EXPECT_EQ(errorIdOf(thrownBy([&] { utils("GetNetworkStatus"); })), 1009);
    setStatic("IsIOS", mvmplus::falseAtom);
    EXPECT_EQ(mvmplus::atomToInt32(utils("GetNetworkStatus")), 1);
    setStatic("IsAndroid", mvmplus::trueAtom);
    EXPECT_EQ(mvmplus::atomToInt32(utils("GetNetworkStatus")), 1);
    // The two calls without iOS both answer 1, but only one support line is traced: the plain case
    // answers without asking.
    EXPECT_EQ(traces(), (std::vector<std::string> { "NetworkInfo Supported? false" }));
    auto networkInterface = [&](const char* name, bool active) {
        Atom entry = plainObject();
        set(entry, "displayName", stringAtom(name));
        set(entry, "name", stringAtom(name));
        set(entry, "active", mvmplus::booleanAtom(active));
        set(entry, "mtu", num(1500));
        set(entry, "hardwareAddress", stringAtom("00:11"));
        return entry;
    };
    struct Case {
        std::vector<std::pair<const char*, bool>> interfaces;
        int32_t status;
    };
    // An active "wifi" wins even when listed after an active "mobile", giving 1. Mobile alone
    // gives 2, and a list with nothing active gives 1 again.
    const Case cases[] = { { { { "mobile", true }, { "wifi", true } }, 1 }, { { { "mobile", true } }, 2 },
        { { { "mobile", false }, { "wifi", false } }, 1 } };
    for (const Case& c : cases) {
        std::vector<Atom> entries;
        for (auto [name, active] : c.interfaces)
            entries.push_back(networkInterface(name, active));
        setStatic("AndroidNetworkInterfaces", array(entries));
        EXPECT_EQ(mvmplus::atomToInt32(utils("GetNetworkStatusAndroid")), c.status);
    }
    std::vector<std::string> lines = traces();
    ASSERT_FALSE(lines.empty());
    // One interface is one trace entry with line feeds inside it, so index 1 holds the whole
    // description of the first case's first interface.
    EXPECT_EQ(lines[1], "Display Name: mobile\n\tname: mobile\n\tactive? true\n\tmtu: 1500\n\tmac: 00:11");
}

TEST_F(Utils, KindleFireCheckAndOrientationFlipRunOnlyOnAndroid)
{
    // Off Android the flip returns without touching the rotation names, as the check of
    // `ROTATION_DEFAULT` below confirms.
    EXPECT_EQ(utils("FlipOrientation"), mvmplus::undefinedAtom);
    EXPECT_EQ(get(utilsClass(), "IsKindleFireHDX"), mvmplus::falseAtom);
    // Reading the property marks the check as done even when the answer is false.
    EXPECT_EQ(getStatic("_AndroidChecked"), mvmplus::trueAtom);
    EXPECT_EQ(text(getStatic("ROTATION_DEFAULT")), "default");
    for (auto [model, kindle] : { std::pair<const char*, bool> { "KFTHWI", true }, { "KFTHWIX", false } }) {
        setStatic("IsAndroid", mvmplus::trueAtom);
        // The answer is remembered after the first read, so both the mark and the stored result
        // are cleared before each model; otherwise the second would get the first one's answer.
        setStatic("_AndroidChecked", mvmplus::falseAtom);
        setStatic("_IsKindleFire", mvmplus::falseAtom);
        // The model is the text between its key and the line's end, and must match whole:
        // "KFTHWIX" is not taken for "KFTHWI".
        setStatic("AndroidBuildProperties", str(std::string("ro.build=1\nro.product.model=") + model + "\nx=y"));
        EXPECT_EQ(get(utilsClass(), "IsKindleFireHDX"), mvmplus::booleanAtom(kindle)) << model;
        EXPECT_EQ(text(getStatic("AndroidModel")), model);
        EXPECT_EQ(traces(), (std::vector<std::string> { std::string("Model: ") + model }));
    }
    // `IsAndroid` is still true from the loop, and the last model was not a Kindle Fire, so the
    // flip depends on the platform and not on the model.
    utils("FlipOrientation");
    EXPECT_EQ(get(utilsClass(), "IsOrientationFlipped"), mvmplus::trueAtom);
    // The names swap in pairs: default with rotatedLeft, upsideDown with rotatedRight.
    EXPECT_EQ(text(getStatic("ROTATION_DEFAULT")), "rotatedLeft");
    EXPECT_EQ(text(getStatic("ROTATION_UPSIDE_DOWN")), "rotatedRight");
    EXPECT_EQ(text(getStatic("ROTATION_LEFT")), "default");
    EXPECT_EQ(text(getStatic("ROTATION_RIGHT")), "upsideDown");
}

} // namespace
} // namespace tapestry
