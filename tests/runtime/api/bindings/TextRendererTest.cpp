// The static natives of TextRenderer over the settings of the player's root movie.

#include "generated/api/ApiLibrary/Ids/TextRenderer.h"
#include "generated/api/ApiLibrary/Ids/CSMSettings.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;

// Reads and writes go to the class object, since the natives are static. The movie is a plain
// member that the player does not know until attachMovie runs, which lets a test choose between
// real settings and the defaults.
class TextRendererNatives : public test::PlayerCoreTest {
protected:
    // The wrapper refers to the fixture's own movie, so what script writes can be checked directly
    // in movie.textRenderer().
    void attachMovie() { player.attachStage(nullptr, std::make_unique<ScriptPlayerMovie>(movie)); }
    Atom cls() { return toplevel->apiClass(mvmplus::api::ClassNumber::TextRenderer)->toAtom(); }
    std::string read(const char* name) { return text(get(cls(), name)); }
    void write(const char* name, Atom value) { toplevel->setPublicProperty(cls(), name, value); }
    Atom integer(int32_t value) { return mvmplus::numberAtom(core.get(), value); }
    Atom real(double value) { return mvmplus::numberAtom(core.get(), value); }

    ScriptPlayer movie { 8, true };
};

TEST_F(TextRendererNatives, TheAntiAliasOverrideIsTheRootMoviesAndAnyOtherNameIsOff)
{
    attachMovie();
    EXPECT_EQ(read("antiAliasType"), "default");
    // An unknown name is not refused: it is stored as 0 and reads "off". Its row follows
    // "default", so the change from 999 to 0 shows that the write took effect.
    const struct {
        const char* name;
        const char* reads;
        int32_t stored;
    } cases[] = { { "on", "on", 1 }, { "off", "off", 0 }, { "default", "default", 999 }, { "advanced", "off", 0 } };
    for (const auto& c : cases) {
        write("antiAliasType", stringAtom(c.name));
        EXPECT_EQ(read("antiAliasType"), c.reads) << c.name;
        EXPECT_EQ(movie.textRenderer().antiAliasOverride, c.stored) << c.name;
    }
    // Null is the exception among bad values: it throws, where an unknown string turns the
    // override off.
    mvmplus::Exception* thrown = thrownBy([&] { write("antiAliasType", mvmplus::nullObjectAtom); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(TextRendererNatives, MaxLevelTakesOnlyThreeFourAndSeven)
{
    attachMovie();
    EXPECT_EQ(number(cls(), "maxLevel"), 4);
    // A value other than 3, 4 or 7 is ignored and the previous level stays. After 7, both 5 and 0
    // still read 7; after 3, -4 still reads 3. The expectations depend on the order of the rows.
    const struct {
        int32_t set;
        int32_t reads;
    } cases[] = { { 7, 7 }, { 5, 7 }, { 0, 7 }, { 3, 3 }, { -4, 3 }, { 4, 4 } };
    for (const auto& c : cases) {
        write("maxLevel", integer(c.set));
        EXPECT_EQ(number(cls(), "maxLevel"), c.reads) << c.set;
    }
}

TEST_F(TextRendererNatives, TheDisplayModeIsAlwaysCrtAndNoMovieMeansTheDefaults)
{
    // attachMovie is deliberately not called in this test. The display mode needs no movie, and a
    // write to it is accepted without effect.
    EXPECT_EQ(read("displayMode"), "crt");
    write("displayMode", stringAtom("lcd"));
    EXPECT_EQ(read("displayMode"), "crt");
    // Without a root movie nothing is stored and the defaults are read.
    write("antiAliasType", stringAtom("on"));
    write("maxLevel", integer(7));
    EXPECT_EQ(read("antiAliasType"), "default");
    EXPECT_EQ(number(cls(), "maxLevel"), 4);
    // The pointer is null because neither write above created settings on the unattached movie.
    EXPECT_EQ(movie.textRendererIfSet(), nullptr);
}

// The shells of the renderer and Font construct with no arguments: their constructors only run the
// base's.
TEST_F(TextRendererNatives, TheTextClassShellsConstructWithNoArguments)
{
    for (uint32_t number : { mvmplus::api::ClassNumber::TextRenderer, mvmplus::api::ClassNumber::Font }) {
        // Starting from null makes the instance check below fail as well if construction throws.
        // The message text is built only on failure, so messageOf is not reached with a null
        // exception.
        Atom made = mvmplus::nullObjectAtom;
        mvmplus::Exception* thrown = thrownBy([&] { made = construct(number); });
        EXPECT_EQ(thrown, nullptr) << number << ": " << messageOf(thrown);
        EXPECT_TRUE(toplevel->apiClass(number)->isInstance(made)) << number;
    }
}

TEST_F(TextRendererNatives, AdvancedAntiAliasingTablesAreInstalledWholeOrNotAtAll)
{
    attachMovie();
    auto settings = [&](double size, double inside, double outside) {
        return construct(mvmplus::api::ClassNumber::CSMSettings, { real(size), real(inside), real(outside) });
    };
    // As the receiver takes the first stack slot, the elements begin one slot later.
    auto array = [&](const std::vector<Atom>& atoms) {
        test::StackArguments stacked(mvmplus::undefinedAtom, atoms);
        return mvmplus::ArrayClass::of(toplevel)
            ->newArrayFromAtoms(static_cast<uint32_t>(stacked.argc()), stacked.argv() + 1)
            ->toAtom();
    };
    auto install = [&](const char* name, const char* style, const char* color, Atom table) {
        callStatic(mvmplus::api::ClassNumber::TextRenderer, "setAdvancedAntiAliasingTable",
            { stringAtom(name), stringAtom(style), stringAtom(color), table });
    };

    // The style name becomes part of the lookup key, with "boldItalic" as 3. The colour is not in
    // the key but is kept in each entry, "light" as 1 and "dark" as 0.
    install("Lucida", "boldItalic", "light", array({ settings(12, 0.25, -0.5), settings(24, 0.5, -1) }));
    // This pointer is used to the end of the test, so later installs must change the entries of
    // the same table object rather than put a new one in its place.
    const FontCSMTable* table = movie.textRenderer().tables.find("Lucida", 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->style, 3);
    ASSERT_EQ(table->entries.size(), 2u);
    EXPECT_EQ(table->entries[0].fontSize, 12.0f); // pixels, not converted from points
    EXPECT_EQ(table->entries[0].colorType, 1);
    EXPECT_EQ(table->entries[1].insideCutoff, 0.5f);
    EXPECT_EQ(table->entries[1].outsideCutoff, -1.0f);
    // The factor is not among the three values passed to CSMSettings, yet the installed entry has
    // 1.
    EXPECT_EQ(table->entries[1].factor, 1.0f);

    // One element that is not a CSMSettings: TypeError 2005, the table kept.
    mvmplus::Exception* thrown = thrownBy([&] {
        // The valid element comes first, so an install that wrote while still checking would
        // already have replaced the two entries. Size 12 still in front shows that the whole array
        // is checked before anything changes.
        install("Lucida", "boldItalic", "dark", array({ settings(8, 0, 0), real(3) }));
    });
    EXPECT_EQ(errorIdOf(thrown), kErrorParameterWrongType);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(table->entries.size(), 2u);
    EXPECT_EQ(table->entries[0].fontSize, 12.0f);

    // A second table for the same name and style replaces the entries.
    install("Lucida", "boldItalic", "dark", array({ settings(30, 1, 2) }));
    ASSERT_EQ(table->entries.size(), 1u);
    EXPECT_EQ(table->entries[0].fontSize, 30.0f);
    EXPECT_EQ(table->entries[0].colorType, 0);
    // Two entries are put back so that the null install below has a table to leave untouched.
    install("Lucida", "boldItalic", "light", array({ settings(12, 0.25, -0.5), settings(24, 0.5, -1) }));

    // A null table changes nothing; null names are refused; an empty array empties the table.
    install("Lucida", "boldItalic", "dark", mvmplus::nullObjectAtom);
    EXPECT_EQ(table->entries.size(), 2u);
    thrown = thrownBy([&] {
        // The call is made directly because the install helper turns its name into a string atom
        // and cannot pass null.
        callStatic(mvmplus::api::ClassNumber::TextRenderer, "setAdvancedAntiAliasingTable",
            { mvmplus::nullObjectAtom, stringAtom("bold"), stringAtom("dark"), array({}) });
    });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    install("Lucida", "boldItalic", "dark", array({}));
    EXPECT_TRUE(table->entries.empty());
    // Emptying keeps the table registered with no entries. The count also shows that "light" and
    // "dark" shared one table and that the refused call added none.
    EXPECT_EQ(movie.textRenderer().tables.tables.size(), 1u);
}

} // namespace
} // namespace tapestry
