// The static natives of TextRenderer over the settings of the player's root movie.

#include "generated/api/ApiLibrary/Ids/TextRenderer.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/text/antialias/CSMTables.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;

class TextRendererNatives : public test::PlayerCoreTest {
protected:
    void attachMovie() { player.attachStage(nullptr, std::make_unique<ScriptPlayerMovie>(movie)); }
    Atom cls() { return toplevel->apiClass(mvmplus::api::ClassNumber::TextRenderer)->toAtom(); }
    std::string read(const char* name) { return text(get(cls(), name)); }
    void write(const char* name, Atom value) { toplevel->setPublicProperty(cls(), name, value); }
    Atom integer(int32_t value) { return mvmplus::numberAtom(core.get(), value); }

    ScriptPlayer movie { 8, true };
};

TEST_F(TextRendererNatives, TheAntiAliasOverrideIsTheRootMoviesAndAnyOtherNameIsOff)
{
    attachMovie();
    EXPECT_EQ(read("antiAliasType"), "default");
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
    mvmplus::Exception* thrown = thrownBy([&] { write("antiAliasType", mvmplus::nullObjectAtom); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(TextRendererNatives, MaxLevelTakesOnlyThreeFourAndSeven)
{
    attachMovie();
    EXPECT_EQ(number(cls(), "maxLevel"), 4);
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
    EXPECT_EQ(read("displayMode"), "crt");
    write("displayMode", stringAtom("lcd"));
    EXPECT_EQ(read("displayMode"), "crt");
    // Without a root movie nothing is stored and the defaults are read.
    write("antiAliasType", stringAtom("on"));
    write("maxLevel", integer(7));
    EXPECT_EQ(read("antiAliasType"), "default");
    EXPECT_EQ(number(cls(), "maxLevel"), 4);
    EXPECT_EQ(movie.textRendererIfSet(), nullptr);
}

} // namespace
} // namespace tapestry
