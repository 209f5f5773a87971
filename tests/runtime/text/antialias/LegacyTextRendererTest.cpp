// The older model's TextRenderer object over its argument values.

#include "runtime/text/antialias/LegacyTextRenderer.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

ScriptValue text(const char* value) { return ScriptValue::fromString(value); }

// Members are attached to an empty array value, and that is enough to count as an object. With no
// members it still makes a table row, filled with defaults.
ScriptValue settingsObject(std::vector<std::pair<std::string, ScriptValue>> members)
{
    ScriptValue object = ScriptValue::array({});
    object.members = std::move(members);
    return object;
}

// Runs one native method from its constructor, coercing the arguments first, and counts the
// redraws it asks for. The callbacks capture this, so a Call must stay where it was built; the
// temporaries below live until their expression ends.
struct Call {
    LegacyTextRendererCall call;
    int32_t movieRedraws = 0;
    int32_t listRedraws = 0;

    Call(int32_t method, std::vector<ScriptValue> arguments, MovieTextRenderer* movie)
    {
        call.method = method;
        call.arguments = std::move(arguments);
        call.currentMovie = movie;
        call.redrawCurrentMovie = [this] { ++movieRedraws; };
        call.redrawDisplayLists = [this] { ++listRedraws; };
        coerceTextRendererArguments(call);
        textRendererLegacyNative(call);
    }
};

TEST(LegacyTextRenderer, TablesTakeTheMembersThatAreNumbersAndSkipTheRest)
{
    MovieTextRenderer movie;
    ScriptValue table = ScriptValue::array({
        settingsObject({ { "fontSize", ScriptValue::fromNumber(20) }, { "insideCutoff", ScriptValue::fromNumber(0.25) },
            { "outsideCutoff", text("-1") } }),
        ScriptValue::fromNumber(7), // not an object: skipped
        settingsObject({}),
    });
    // Four arguments: font name, style, colour and rows. The whole table causes one redraw, and
    // the skipped number leaves no gap, so the third element becomes entries[1].
    Call set(1, { text("Lucida"), text("bolditalic"), text("light"), table }, &movie);
    EXPECT_EQ(set.movieRedraws, 1);
    const FontCSMTable* rows = movie.tables.find("Lucida", 3);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->entries.size(), 2u);
    EXPECT_EQ(rows->entries[0].fontSize, 20.0f);
    EXPECT_EQ(rows->entries[0].insideCutoff, 0.25f);
    EXPECT_EQ(rows->entries[0].outsideCutoff, -0.56f); // a string is no number: the default
    EXPECT_EQ(rows->entries[0].colorType, 1);
    EXPECT_EQ(rows->entries[1].fontSize, 16.0f);
    EXPECT_EQ(rows->entries[1].insideCutoff, 0.5f);

    // Wrong kinds change nothing; method 0 also sets the result to undefined.
    Call wrong(1, { text("Lucida"), text("bolditalic"), text("dark"), text("table") }, &movie);
    EXPECT_EQ(wrong.movieRedraws, 0);
    EXPECT_EQ(rows->entries.size(), 2u);
    // The same name and style refill the existing table, so rows stays valid and shrinks from two
    // entries to one. "dark" is stored as colour type 0.
    Call refill(
        0, { text("Lucida"), text("bolditalic"), text("dark"), ScriptValue::array({ settingsObject({}) }) }, &movie);
    EXPECT_EQ(refill.call.result.kind, ScriptValue::Kind::Undefined);
    ASSERT_EQ(rows->entries.size(), 1u);
    EXPECT_EQ(rows->entries[0].colorType, 0);
}

TEST(LegacyTextRenderer, OverrideMaxLevelAndDisplayMode)
{
    MovieTextRenderer movie;
    MovieTextRenderer target;
    EXPECT_EQ(Call(2, {}, &movie).call.result.text, "default");
    Call(3, { text("on") }, &movie);
    EXPECT_EQ(Call(2, {}, &movie).call.result.text, "on");
    Call(3, { ScriptValue::fromNumber(1) }, &movie); // not a string: ignored
    EXPECT_EQ(movie.antiAliasOverride, 1);
    // Unlike the number above, an unknown string is not ignored: it sets the override to 0, which
    // reads back as "off".
    Call(3, { text("advanced") }, &movie);
    EXPECT_EQ(Call(2, {}, &movie).call.result.text, "off");
    // The movie of the call's target object takes the override when there is one.
    {
        // Built by hand because Call has no way to pass a target movie. The target starts at 0 so
        // that "default" makes a visible change, while the current movie keeps the 0 it got from
        // "advanced".
        LegacyTextRendererCall call;
        call.method = 3;
        call.arguments = { text("default") };
        call.currentMovie = &movie;
        call.targetMovie = &target;
        target.antiAliasOverride = 0;
        textRendererLegacyNative(call);
        EXPECT_EQ(target.antiAliasOverride, MovieTextRenderer::kNoOverride);
        EXPECT_EQ(movie.antiAliasOverride, 0);
    }

    // maxLevel: 3, 4 and 7 only, a change redraws; an object argument counts as its number.
    EXPECT_EQ(Call(5, { ScriptValue::fromNumber(7) }, &movie).movieRedraws, 1);
    // No redraw follows a refused level (5) or one already set (7 again). The string "3" is
    // converted and counts as a change.
    EXPECT_EQ(Call(5, { ScriptValue::fromNumber(5) }, &movie).movieRedraws, 0);
    EXPECT_EQ(Call(5, { ScriptValue::fromNumber(7) }, &movie).movieRedraws, 0);
    EXPECT_EQ(Call(5, { text("3") }, &movie).movieRedraws, 1);
    EXPECT_EQ(Call(4, {}, &movie).call.result.number, 3);

    // The display mode is kept in the process-wide Crisp and not in the movie, so "crt" is read
    // here only if nothing earlier in the process has changed it. Setting it redraws the display
    // lists.
    EXPECT_EQ(Call(10, {}, &movie).call.result.text, "crt");
    EXPECT_EQ(Call(11, { text("lcd") }, &movie).listRedraws, 1);
    EXPECT_EQ(Call(11, { text("lcd"), text("x") }, &movie).listRedraws, 0);
    EXPECT_EQ(Crisp::get().displayMode(), 0);
    EXPECT_EQ(Call(7, {}, &movie).call.result.kind, ScriptValue::Kind::Undefined);
}

} // namespace
} // namespace tapestry
