// The older model's target paths and display properties in a running player, over the stage's
// display list: a clip's display properties read and written as its members, the text form of a
// timeline's variable paths, load targets of "/" by level, levels refused to a context that isolates
// them, "/" stopping below the root of the running code's movie, clip references resolved by path;
// and the external-interface callbacks of a movie that unloads.

#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ExternalInterfaceGlobalData.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/Variables.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/SecurityContext.h"
#include "tests/runtime/api/bindings/ClassicStageSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/TestRasterHost.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tapestry {
namespace player_classic_paths_test {
namespace {

class PlayerClassicPaths : public test::PlayerCoreTest {
protected:
    PlayerClassicPaths()
    {
        makeRemoteContext();
        player.attachStage(
            std::make_unique<test::OneListDisplay>(&list), std::make_unique<test::ScriptRootMovie>(root));
        level0 = tree.level(list, 0, root);
        holder = tree.place(level0, SCharacter::kSprite, &root, "holder");
        box = tree.place(holder, SCharacter::kSprite, &root, "box");
        level2 = tree.level(list, 2, other);
        deep = tree.place(level2, SCharacter::kSprite, &other, "deep");
    }
    ~PlayerClassicPaths() override { player.attachStage(nullptr, nullptr); }

    std::string text(ScriptAtom value) { return test::atomText(*classic, value); }
    std::string member(SObject* node, const char* name)
    {
        ScriptAtom value;
        ScriptObject* peer = clipPeerOf(*classic, node, true);
        return GetMemberByName(*classic, peer, name, &value) ? text(value) : "<none>";
    }
    void assign(SObject* timeline, const char* name, ScriptAtom value)
    {
        setVariable(*classic, timeline, classic->classic().intern(name), value);
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }

    ClassicPlayer* classic = player.classicPlayer();
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList list { &player, &rasterHost, &stageHost };
    ScriptPlayer root { &player };
    ScriptPlayer other { &player };
    // The movie of a clip below level 0, whose root is that clip.
    ScriptPlayer inner { &player };
    test::ClassicTree tree { player, *classic };
    SObject* level0 = nullptr;
    SObject* holder = nullptr;
    SObject* box = nullptr;
    SObject* level2 = nullptr;
    SObject* deep = nullptr;
};

// A clip's display properties are its members: read from its node, written through variables (NaN
// and the read-only ones change nothing, "_name" renames the clip and its paths with it).
TEST_F(PlayerClassicPaths, DisplayPropertiesReadAndWriteAsTheClipsMembers)
{
    box->matrix().tx = 200;
    box->matrix().ty = -40;
    EXPECT_EQ(member(box, "_x"), "10");
    EXPECT_EQ(member(box, "_y"), "-2");
    EXPECT_EQ(member(box, "_name"), "box");
    EXPECT_EQ(member(box, "_target"), "/holder/box");

    assign(holder, "box._x", num(25));
    EXPECT_EQ(box->matrix().tx, 500);
    EXPECT_EQ(member(box, "_x"), "25");
    ScriptAtom nan;
    nan.setNumber(*classic, std::numeric_limits<double>::quiet_NaN());
    assign(holder, "box._x", nan);
    EXPECT_EQ(box->matrix().tx, 500) << "NaN changes nothing";
    assign(holder, "box._alpha", num(50));
    EXPECT_EQ(member(box, "_alpha"), "50");
    assign(holder, "box._target", tapestry::stringAtom(*classic, "/elsewhere"));
    EXPECT_EQ(member(box, "_target"), "/holder/box") << "read-only";

    assign(holder, "box._name", tapestry::stringAtom(*classic, "crate"));
    EXPECT_STREQ(box->instanceName(), "crate");
    EXPECT_EQ(member(box, "_target"), "/holder/crate");
    EXPECT_EQ(resolveTargetPath(*classic, level0, "holder.crate"), box);
    EXPECT_EQ(resolveTargetPath(*classic, level0, "holder.box"), nullptr);
}

// The text form of a variable path that names no clip is built from the timeline's level and the
// names down to it; "/" as a load target is "_level0" on level 0 and the clip's path elsewhere.
TEST_F(PlayerClassicPaths, TimelinePathsGiveVariableTextsAndLoadTargets)
{
    EXPECT_EQ(variablePathTextFrom(*classic, box, "missing:v"), "_level0/holder/box/missing:v");
    EXPECT_EQ(variablePathTextFrom(*classic, deep, "..:v"), "_level2:v");
    uint32_t flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(*classic, "/", box, &flags), std::optional<std::string>("_level0"));
    EXPECT_EQ(flags, 0u);
    flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(*classic, "/", deep, &flags), std::optional<std::string>("_level2"));
    EXPECT_EQ(flags, 0u);

    // A clip whose lock-root setting counts for loads (its movie of version 8) keeps its own path.
    root.setParentVersion(8);
    box->setFlags(0x80);
    flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(*classic, "/", box, &flags), std::optional<std::string>("/holder/box"));
}

// Levels are out of reach of code whose security context isolates them; a clip reference kept by
// path finds the clip from level 0.
TEST_F(PlayerClassicPaths, IsolatedLevelsAndClipReferencesByPath)
{
    ScriptObject* start = clipPeerOf(*classic, box, true);
    ASSERT_NE(resolvePath(*classic, start, "_level2.deep", 0), nullptr);
    remoteContext->setIsolatesLevels(true);
    EXPECT_EQ(resolvePath(*classic, start, "_level2.deep", 0), nullptr);
    EXPECT_EQ(resolvePath(*classic, start, "_level0", 0), nullptr);
    EXPECT_NE(resolvePath(*classic, start, "_parent", 0), nullptr) << "paths without levels still resolve";
    remoteContext->setIsolatesLevels(false);

    EXPECT_EQ(classic->resolveClipPath("holder.box"), clipPeerOf(*classic, box, false));
    EXPECT_EQ(classic->resolveClipPath("holder.nothing"), nullptr);
}

// "/" climbs no higher than the root of the running code's movie: from inside a movie whose root is
// a clip below level 0, it names that root's parent's child, the movie's root itself.
TEST_F(PlayerClassicPaths, SlashStopsBelowTheRootOfTheRunningCodesMovie)
{
    SObject* innerRoot = tree.place(holder, SCharacter::kSprite, &inner, "inner");
    SObject* leaf = tree.place(innerRoot, SCharacter::kSprite, &inner, "leaf");
    inner.setRootObject(innerRoot);
    EXPECT_EQ(resolveTargetPath(*classic, leaf, "/"), level0) << "the root movie's code";

    remoteContext->setScriptPlayer(&inner);
    EXPECT_EQ(resolveTargetPath(*classic, leaf, "/"), innerRoot);
    EXPECT_EQ(resolveTargetPath(*classic, leaf, "/leaf"), leaf);
    remoteContext->setScriptPlayer(nullptr);
    inner.setRootObject(nullptr);
}

// The callbacks a movie's code offered the host go when that movie unloads; another movie's stay.
TEST_F(PlayerClassicPaths, AnUnloadedMoviesExternalCallbacksGo)
{
    ExternalInterfaceGlobalData& registry = classic->classic().externalInterface;
    auto allowed = [](SecurityContext*, SecurityContext*) { return true; };
    for (const auto& [name, node] : { std::pair { "fromBox", box }, std::pair { "fromDeep", deep } }) {
        ExternalInterfaceCallback record;
        record.name = name;
        record.function = ScriptObject::newScriptObject(*classic, 0);
        record.movie = clipPeerOf(*classic, node, true);
        ASSERT_TRUE(registry.registerCallback(record, allowed));
    }
    player.movieUnloadObservers().notify(&other);
    EXPECT_TRUE(registry.findCallback("fromBox"));
    EXPECT_FALSE(registry.findCallback("fromDeep"));
    player.movieUnloadObservers().notify(&root);
    EXPECT_TRUE(registry.callbacks.empty());
}

} // namespace
} // namespace player_classic_paths_test
} // namespace tapestry
