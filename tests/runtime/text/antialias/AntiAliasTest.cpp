/*
 * Checks how text anti-aliasing and grid fitting are settled from layers: the settings of a field,
 * an override on the movie, and a version or default that fills what is unset. The cutoff tables
 * are layered too, with a movie's own rows beside a built-in list; a size selects the rows around
 * it and the cutoffs are blended from them. The last test covers the process-wide context, which
 * is shared state and so is released at both ends.
 */
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/Crisp.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// Starts from unset values. An empty body still counts as read: it turns the unset type into
// normal drawing, which a version 9 movie would not do for a type left unset.
TextRenderSettings settingsFrom(const std::vector<uint8_t>& body)
{
    TextRenderSettings s { TextRenderSettings::kAntiAliasUnset, TextRenderSettings::kGridFitUnset, 0, 0, nullptr, 0 };
    s.readSettings(body.data(), static_cast<int32_t>(body.size()));
    return s;
}

TEST(AntiAliasSettings, LayersDecideTheType)
{
    TextRenderSettings tagged = settingsFrom({ 0x48 });
    EXPECT_EQ(getEffectiveAntiAliasType(tagged, nullptr, 8), 1);
    EXPECT_EQ(getEffectiveGridFitType(tagged, Crisp::kDefaultGridFitUnset), 1);
    EXPECT_EQ(tagged.thickness, 0);

    // Without a tag a field draws normally even in a version 8 movie; an unset type follows the
    // version.
    TextRenderSettings untagged = settingsFrom({});
    EXPECT_EQ(getEffectiveAntiAliasType(untagged, nullptr, 9), 0);
    TextRenderSettings unset { TextRenderSettings::kAntiAliasUnset, TextRenderSettings::kGridFitUnset, 0, 0, nullptr,
        0 };
    EXPECT_EQ(getEffectiveAntiAliasType(unset, nullptr, 8), 1);
    EXPECT_EQ(getEffectiveAntiAliasType(unset, nullptr, 7), 0);
    EXPECT_EQ(getEffectiveGridFitType(unset, 2), 2);

    // The override outranks the field in both directions: "on" lifts a normal field to 1 and "off"
    // takes a tagged one down to 0. "default" hands the choice back to the field.
    MovieTextRenderer movie;
    movie.setAntiAliasType("on");
    EXPECT_STREQ(movie.antiAliasTypeName(), "on");
    EXPECT_EQ(getEffectiveAntiAliasType(untagged, &movie, 9), 1);
    movie.setAntiAliasType("off");
    EXPECT_STREQ(movie.antiAliasTypeName(), "off");
    EXPECT_EQ(getEffectiveAntiAliasType(tagged, &movie, 9), 0);
    movie.setAntiAliasType("default");
    EXPECT_EQ(getEffectiveAntiAliasType(tagged, &movie, 9), 1);

    // False stands for two outcomes: 5 is not an accepted level, while 4 is accepted but already
    // in force. True means that the level changed.
    EXPECT_FALSE(movie.setMaxLevel(5));
    EXPECT_FALSE(movie.setMaxLevel(4));
    EXPECT_TRUE(movie.setMaxLevel(7));
    EXPECT_EQ(movie.maxLevel, 7);

    struct Case {
        int32_t supersampling;
        bool advanced;
    };
    for (Case c : { Case { 0, true }, Case { 1, true }, Case { 4, true }, Case { 8, false }, Case { 16, false } }) {
        SCOPED_TRACE(c.supersampling);
        EXPECT_EQ(usesAdvancedAntiAliasing(1, false, c.supersampling), c.advanced);
    }
    EXPECT_TRUE(usesAdvancedAntiAliasing(0, true, 0));
}

TEST(CSMTables, BuiltinRowsAndFallbacks)
{
    CSMTableList builtin;
    builtin.loadBuiltin();
    EXPECT_EQ(builtin.tables.size(), 49u);
    // A font without a table of its own and hint 0 uses the "Courier New" rows.
    CSMFontInfo unknown { "Nothing Like It", false, false, false, 0 };
    const FontCSMTable* t = findFontCSMTable(nullptr, builtin, unknown);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "Courier New");
    CSMFontInfo compact { "Georgia", true, false, false, 0 };
    EXPECT_EQ(findFontCSMTable(nullptr, builtin, compact)->name, "Arial");
    CSMFontInfo georgiaItalic { "Georgia", false, false, true, 1 };
    EXPECT_EQ(findFontCSMTable(nullptr, builtin, georgiaItalic)->style, 2);

    // The two light rows at 6 points: the second is the lower row from 8 pixels to 16.
    const FontCSMTable* georgia = builtin.find("Georgia", 2);
    const CSMEntry* lower = nullptr;
    const CSMEntry* upper = nullptr;
    // Rows are keyed in pixels, points times 1.3333334, so size 10 falls between 6 points (8
    // pixels) and 12 points (16 pixels). The 1 selects the light rows.
    georgia->bracket(10, 1, lower, upper);
    ASSERT_NE(lower, nullptr);
    EXPECT_FLOAT_EQ(lower->outsideCutoff, -0.745f);
    EXPECT_FLOAT_EQ(upper->fontSize, 12 * 1.3333334f);
}

TEST(CSMTables, MovieTablesAndStyles)
{
    CSMTableList builtin;
    builtin.loadBuiltin();
    MovieTextRenderer movie;
    CSMSettingsValues row { 20, 0.7, -0.3 };
    // A null row makes the call return its index, 1, and no table is installed although row 0 is
    // usable. Success is -1, so the result must not be tested as a boolean.
    EXPECT_EQ(applyAdvancedAntiAliasingTable(movie, "Mine", 3, 0, { &row, nullptr }), 1);
    EXPECT_TRUE(movie.tables.tables.empty());
    EXPECT_EQ(applyAdvancedAntiAliasingTable(movie, "Mine", 3, 0, { &row }), -1);
    for (int32_t style : { 1, 2, 3 })
        EXPECT_NE(movie.tables.find("Mine", style), nullptr) << style;
    EXPECT_EQ(movie.tables.find("Mine", 0), nullptr);

    const FontCSMTable* mine = movie.tables.find("Mine", 3);
    const CSMEntry* lower = nullptr;
    const CSMEntry* upper = nullptr;
    lookupCSM(*mine, &movie, builtin, 20, 0, lower, upper);
    ASSERT_NE(lower, nullptr);
    EXPECT_FLOAT_EQ(lower->insideCutoff, 0.7f);
    // An override other than "default" ignores the movie's own rows (no built-in "Mine" table).
    movie.setAntiAliasType("on");
    lookupCSM(*mine, &movie, builtin, 20, 0, lower, upper);
    EXPECT_EQ(lower, nullptr);
    EXPECT_EQ(upper, nullptr);
    // Installing the same (name, style) again refills the same table.
    CSMSettingsValues other { 10, 0.1, -0.1 };
    applyAdvancedAntiAliasingTable(movie, "Mine", 3, 0, { &other });
    EXPECT_EQ(movie.tables.find("Mine", 3), mine);
    EXPECT_EQ(mine->entries.size(), 1u);

    // The lower-case spelling is accepted when the flag is true; without it the name falls back to
    // style 0 instead of failing.
    EXPECT_EQ(csmStyleIndex("boldItalic", false), 3);
    EXPECT_EQ(csmStyleIndex("bolditalic", true), 3);
    EXPECT_EQ(csmStyleIndex("bolditalic", false), 0);
}

TEST(CSMTables, ResolvedCutoffs)
{
    CSMEntry lower { 10, 0, 0.4f, -0.4f, 1, 0, 0 };
    CSMEntry upper { 30, 0, 0.8f, -0.8f, 1, 0, 0 };
    CSMEntry out {};
    CSMTextParams text { 400, -200 };
    // Size 20 lies halfway between 10 and 30, so the blended cutoffs are 0.6 and -0.6. The text's
    // own 400 and -200 then cancel out on the inside and add 0.8 on the outside, which ends at
    // 0.2.
    ASSERT_TRUE(resolveCSMParameters(text, 20, out, &lower, &upper));
    EXPECT_FLOAT_EQ(out.effectiveInsideCutoff, 0.6f);
    EXPECT_NEAR(out.effectiveOutsideCutoff, -0.6f + 0.8f, 1e-5);
    // The copied row keeps its own cutoffs.
    EXPECT_FLOAT_EQ(out.insideCutoff, 0.4f);
    ASSERT_TRUE(resolveCSMParameters({}, 40, out, &upper, nullptr));
    EXPECT_FLOAT_EQ(out.effectiveOutsideCutoff, -0.8f);
    EXPECT_FALSE(resolveCSMParameters({}, 40, out, nullptr, nullptr));
}

TEST(Crisp, ProcessWideContext)
{
    // Another test in the same process may have left a context behind. A tick without one must not
    // create it.
    Crisp::release();
    Crisp::frameTick(50000);
    EXPECT_EQ(Crisp::existing(), nullptr);
    Crisp& first = Crisp::get();
    EXPECT_EQ(&Crisp::get(), &first);
    EXPECT_EQ(first.builtinTables().tables.size(), 49u);
    Crisp::frameTick(20000);
    EXPECT_EQ(first.now(), 20000u);
    // The cutoff trails the clock by 30000: 45000 gives 15000, while at 20000 the difference would
    // be below zero and the cutoff stays 0.
    EXPECT_EQ(first.lastPurgeCutoff(), 0u);
    Crisp::frameTick(45000);
    EXPECT_EQ(first.lastPurgeCutoff(), 15000u);
    EXPECT_EQ(getEffectiveGridFitType({ 0, 7, 0, 0, nullptr, 0 }, first.defaultGridFitType()), 1);
    Crisp::release();
    EXPECT_EQ(Crisp::existing(), nullptr);
}

} // namespace
} // namespace tapestry
