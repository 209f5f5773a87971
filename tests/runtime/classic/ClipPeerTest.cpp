#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

using test::ClassicFixture;

// Stand-ins for display objects: only their addresses matter to the model.
int clipA = 0;
int clipB = 0;

std::string text(test::ClassicTestPlayer& player, ScriptAtom value)
{
    char* made = scriptAtomToCString(player, value);
    std::string result(made);
    tbgc::sysFree(made);
    return result;
}

TEST(ClipPeers, ADisplayObjectHasOnePeerWhoseValuesAreClipReferences)
{
    ClassicFixture f;
    f.player.clipPaths[&clipA] = "_level0.menu";
    ScriptAtom first;
    first.setMovieClip(&clipA, f.player);
    ASSERT_EQ(first.kind(), ScriptAtom::kMovieClip);
    ScriptAtom again;
    again.setMovieClip(&clipA, f.player);
    EXPECT_EQ(again, first) << "one peer, one handle";
    EXPECT_EQ(first.toScriptThread(), &clipA);

    ScriptObject* peer = scriptAtomToObject(f.player, first);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->getDisplayObject(), &clipA);
    EXPECT_EQ(peer->slotCapacity(), 4u);
    EXPECT_EQ(objectAtom(peer).toScriptThread(), &clipA);
    ScriptAtom asObject;
    asObject.setObject(peer, f.player);
    EXPECT_EQ(asObject, first) << "a peer stored as an object is a clip reference";

    // Its members outlive the values that pointed at it.
    SetMemberByName(peer, "score", f.player.integer(3), 0);
    peer = nullptr;
    first = again = asObject = ScriptAtom();
    tbgc::test::clearStackBelow();
    f.fixture.collectWithoutStack();
    ScriptAtom later;
    later.setMovieClip(&clipA, f.player);
    EXPECT_EQ(f.player.member(scriptAtomToObject(f.player, later), "score"), f.player.integer(3));

    EXPECT_EQ(text(f.player, later), "_level0.menu");
    ScriptAtom none;
    none.setMovieClip(nullptr, f.player);
    EXPECT_TRUE(none.isUndefined());
    EXPECT_EQ(f.player.integer(1).toScriptThread(), nullptr);
}

TEST(ClipPeers, ReferencesCompareByClipThenByTargetPath)
{
    ClassicFixture f;
    f.player.clipPaths[&clipA] = "_level0.a";
    f.player.clipPaths[&clipB] = "_level0.a";
    ScriptAtom a, b;
    a.setMovieClip(&clipA, f.player);
    b.setMovieClip(&clipB, f.player);
    EXPECT_NE(a, b);
    EXPECT_TRUE(abstractEquals(f.player, a, b)) << "equal target paths";
    f.player.clipPaths[&clipB] = "_level0.b";
    EXPECT_FALSE(abstractEquals(f.player, a, b));
    EXPECT_TRUE(abstractEquals(f.player, a, a));
}

TEST(ClipPeers, AReleasedPeerIsFoundAgainByItsPath)
{
    ClassicFixture f;
    f.player.clipPaths[&clipA] = "_level0.box";
    ScriptAtom clip;
    clip.setMovieClip(&clipA, f.player);
    ScriptObject* peer = scriptAtomToObject(f.player, clip);
    ScriptObject* replacement = f.player.object();
    f.player.pathTargets["_level0.box"] = replacement;
    // Held as a member of a live object would hold it: reachable and counted.
    f.fixture.rooted[0] = replacement;
    replacement->incrementRef();
    f.fixture.rooted[1] = clip.getPointer(); // the handle, as a value in a collected object would keep it

    releaseClipPeer(f.player, &clipA);
    EXPECT_EQ(peer->getDisplayObject(), nullptr);
    EXPECT_EQ(clip.toScriptThread(), nullptr);
    peer = nullptr;
    tbgc::test::clearStackBelow();
    f.fixture.collectWithoutStack();
    EXPECT_EQ(scriptAtomToObject(f.player, clip), replacement) << "the handle resolves its path again";
    EXPECT_EQ(text(f.player, clip), "_level0.box") << "the path the handle kept";

    ScriptAtom fresh;
    fresh.setMovieClip(&clipA, f.player);
    EXPECT_NE(fresh, clip) << "a new peer for the display object";
    f.player.pathTargets.clear();
    EXPECT_EQ(scriptAtomToObject(f.player, clip), nullptr);
    replacement->decrementRef();
}

} // namespace
} // namespace tapestry
