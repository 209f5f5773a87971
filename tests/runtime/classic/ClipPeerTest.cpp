/*
 * Tests the script object, or peer, that stands for a display object in scripts. The cases follow
 * a peer from creation through clip references, release and lookup by path, then cover init
 * objects, construct events, special names such as _parent, and the binding of members to text
 * fields. The test player supplies the display side as maps keyed by address and records what the
 * runtime asks of it, so most checks compare those records with the state of the peer. Several
 * tests depend on order, since a later step reuses the peer or the bindings left by an earlier
 * one.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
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

// The conversion returns a buffer that the caller owns. It is copied into the string first and
// then released with sysFree, which has to match the allocator that made it.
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
    // The pointer and the three atoms are cleared, and the stack below is wiped, so that no
    // leftover word on the stack keeps the peer alive. The collection that follows then shows that
    // the display object's own link to its peer is enough to preserve score.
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

// The two atoms differ as words because they belong to different clips, yet abstractEquals finds
// them equal while both paths read _level0.a. Changing one path to _level0.b makes them unequal
// without touching the atoms, so the paths are read at the time of the comparison.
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
    // This count is given back by decrementRef at the end of the test, after the last lookup that
    // may return the replacement.
    replacement->incrementRef();
    f.fixture.rooted[1] = clip.getPointer(); // the handle, as a value in a collected object would keep it
    // The second handle (a loader's own reference) finds the clip again the same way.
    ScriptObjectHandle* second = peer->getSecondHandle();
    f.fixture.rooted[2] = second;
    // The second handle starts without an object. It finds its target when resolve is called
    // further down.
    EXPECT_EQ(second->object, nullptr);

    // Release cuts the link in both directions: the peer loses its display object and the old atom
    // no longer yields a clip. The atom still holds its handle, and through the handle the path.
    releaseClipPeer(f.player, &clipA);
    EXPECT_EQ(peer->getDisplayObject(), nullptr);
    EXPECT_EQ(clip.toScriptThread(), nullptr);
    peer = nullptr;
    tbgc::test::clearStackBelow();
    f.fixture.collectWithoutStack();
    EXPECT_EQ(scriptAtomToObject(f.player, clip), replacement) << "the handle resolves its path again";
    EXPECT_EQ(text(f.player, clip), "_level0.box") << "the path the handle kept";
    EXPECT_EQ(second->resolve(false), replacement);

    ScriptAtom fresh;
    fresh.setMovieClip(&clipA, f.player);
    EXPECT_NE(fresh, clip) << "a new peer for the display object";
    // With the path gone from the player the same atom resolves to null, although it gave the
    // replacement a moment ago. The earlier result was therefore not kept in the handle.
    f.player.pathTargets.clear();
    EXPECT_EQ(scriptAtomToObject(f.player, clip), nullptr);
    replacement->decrementRef();
}

// The four members take three routes. _X and _alpha are display properties 0 and 6 and go to the
// player in the order they were added, label becomes a member of the peer, and hidden is skipped
// because it is marked kDontEnum.
TEST(ClipPeers, InitObjectsGoToDisplayPropertiesAndMembersOnce)
{
    ClassicFixture f;
    ScriptObject* init = f.player.object();
    f.fixture.rooted[0] = init;
    SetMemberByName(init, "_X", f.player.integer(40), 0);
    SetMemberByName(init, "label", stringAtom(f.player, "go"), 0);
    SetMemberByName(init, "hidden", f.player.integer(1), kDontEnum);
    SetMemberByName(init, "_alpha", f.player.integer(50), 0);
    f.player.initObjects[&clipA] = init;
    applyInitObject(f.player, &clipA);
    ASSERT_EQ(f.player.displayStores.size(), 2u);
    EXPECT_EQ(f.player.displayStores[0], std::make_pair(0, f.player.integer(40)));
    EXPECT_EQ(f.player.displayStores[1], std::make_pair(6, f.player.integer(50)));
    ScriptObject* peer = clipPeerOf(f.player, &clipA, false);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(f.player.memberNames(peer), (std::vector<std::string> { "label" }));
    EXPECT_TRUE(f.player.initObjects.empty()) << "the init object is let go";
    // The first call removed the entry for this clip, so the second finds nothing to apply and the
    // number of stores stays at 2.
    applyInitObject(f.player, &clipA);
    EXPECT_EQ(f.player.displayStores.size(), 2u);
}

struct Constructor {
    // The routine is a plain function pointer without state of its own, so the count is static. It
    // is not reset, and the checks for 1 rely on the test starting from 0.
    static inline int32_t runs = 0;
    static void routine(NativeCallInfo*) { ++runs; }
};

TEST(ClipPeers, ConstructingAClipRunsItsConstructEventThenAppliesItsInitObject)
{
    ClassicFixture f;
    ClassicState& state = f.player.classic();
    ScriptObject* constructor = f.player.object();
    constructor->setNativeFunction(&Constructor::routine);
    ScriptObject* init = f.player.object();
    f.fixture.rooted[0] = init;
    SetMemberByName(init, "speed", f.player.integer(9), 0);
    ScriptObject* clip = clipPeerOf(f.player, &clipA, true);
    f.player.initObjects[&clipA] = init;

    // The object being constructed is the clip itself, passed twice, with no arguments on the
    // stack. By the time the call returns, the construct event has been recorded, speed has been
    // copied from the init object and the routine has run once.
    CallFunction(f.player, clip, clip, nullptr, 0, true, constructor, 0, true);
    EXPECT_EQ(f.player.constructEvents, (std::vector<const void*> { &clipA }));
    EXPECT_EQ(f.player.member(clip, "speed"), f.player.integer(9));
    EXPECT_EQ(Constructor::runs, 1);
    EXPECT_EQ(state.stack.pop().toScriptThread(), &clipA) << "the clip itself is pushed";

    // A clip that its construct event removes: nothing is popped or pushed, the routine never runs.
    f.player.removeOnConstruct = true;
    f.player.initObjects[&clipB] = init;
    ScriptObject* doomed = clipPeerOf(f.player, &clipB, true);
    // One value is pushed to serve as the single argument. It must still be there after the call,
    // since an abandoned construction leaves the stack as it was, and the run count stays at 1.
    // The init object also stays registered for the clip.
    state.stack.push(f.player.integer(1));
    CallFunction(f.player, doomed, doomed, nullptr, 1, true, constructor, 0, true);
    EXPECT_EQ(state.stack.count(), 1);
    EXPECT_EQ(state.stack.pop(), f.player.integer(1));
    EXPECT_EQ(Constructor::runs, 1);
    EXPECT_EQ(f.player.initObjects.count(&clipB), 1u);
}

TEST(ClipPeers, SpecialNamesReadTheDisplayTree)
{
    static int root = 0, child = 0, level2 = 0;
    for (int32_t version : { 6, 7, 8 }) {
        // A new fixture for each version keeps the peer that one round gives to the child from
        // changing the first lookup of the next round. The statics are shared, but just their
        // addresses are used.
        ClassicFixture f(version);
        f.player.parents[&clipA] = &root;
        f.player.roots[&clipA] = &root;
        f.player.levels[2] = &level2;
        f.player.children.push_back({ { &clipA, "button" }, &child });
        ScriptAtom alpha;
        alpha.setNumber(f.player, 62.5);
        f.player.displayProperties[{ &clipA, 6 }] = alpha;
        ScriptObject* clip = clipPeerOf(f.player, &clipA, true);
        // The lambda passes the result of getMemberOf through, so a false return means that the
        // name was not found on the clip.
        auto read
            = [&](const char* name, ScriptAtom* out) { return getMemberOf(f.player, clip, f.player.name(name), out); };
        ScriptAtom out;
        ASSERT_TRUE(read("_parent", &out)) << version;
        EXPECT_EQ(out.toScriptThread(), &root);
        ASSERT_TRUE(read("_root", &out));
        EXPECT_EQ(out.toScriptThread(), &root);
        ASSERT_TRUE(read("_level2", &out));
        EXPECT_EQ(out.toScriptThread(), &level2);
        EXPECT_FALSE(read("_level3", &out)) << "no such level";
        ASSERT_TRUE(read("_global", &out));
        EXPECT_EQ(objectOf(out), getGlobalObject(f.player, false));
        ASSERT_TRUE(read("_alpha", &out));
        EXPECT_EQ(out, alpha);
        EXPECT_EQ(read("button", &out), version >= 8) << "a child without a script object gets one from version 8";
        clipPeerOf(f.player, &child, true);
        // The child is named button. Version 6 ignores case and finds it as Button, while versions
        // 7 and 8 compare the names exactly and do not.
        EXPECT_EQ(read("Button", &out), version == 6) << "children by the case rule";
        if (version == 6) {
            EXPECT_EQ(out.toScriptThread(), &child);
        }
        EXPECT_FALSE(read("_width", &out)) << "a property the display layer does not give";

        // An own member comes first; a root has an undefined parent.
        SetMemberByName(clip, "_root", f.player.integer(4), 0);
        ASSERT_TRUE(read("_root", &out));
        EXPECT_EQ(out, f.player.integer(4));
        ScriptObject* top = clipPeerOf(f.player, &root, false);
        ASSERT_NE(top, nullptr);
        ASSERT_TRUE(getMemberOf(f.player, top, f.player.name("_parent"), &out));
        EXPECT_TRUE(out.isUndefined());

        // Old code reads none of them.
        f.player.codeVersion = 4;
        EXPECT_FALSE(read("_parent", &out));
    }
}

TEST(ClipPeers, MembersBindToTheTextFieldsOfTheirVariablePaths)
{
    ClassicFixture f;
    ClassicState& state = f.player.classic();
    // The variable path of a member is built from the clip's timeline path and the member's name,
    // so menu and score give _level0/menu:score. The names in boundFields have to match that form
    // exactly for a binding to be made.
    TimelinePath menu;
    menu.names = { "menu" };
    f.player.timelinePaths[&clipA] = menu;
    f.player.boundFields = { "_level0/menu:score", "_level0/menu:lives" };
    ScriptObject* clip = clipPeerOf(f.player, &clipA, true);
    ScriptAtom livesBinding = f.player.nameAtom("_level0/menu:lives");

    // Storing to a bound member does three things: the field is refreshed, the path is attached to
    // the value in the slot, and the change is noted under the path. The slot then holds a boxed
    // value, so a comparison with the plain 5 needs unboxed.
    MemberSlot* score = SetMemberByName(clip, "score", f.player.integer(5), 0);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(f.player.refreshed, (std::vector<std::string> { "_level0/menu:score" }));
    EXPECT_EQ(score->value.getAttachment(), f.player.nameAtom("_level0/menu:score"));
    EXPECT_EQ(score->value.unboxed(), f.player.integer(5));
    StringRep16* scoreName = f.player.name("_level0/menu:score");
    ASSERT_EQ(state.changedVariables.count(scoreName), 1u);
    SetMemberByName(clip, "score", f.player.integer(6), 0);
    EXPECT_EQ(state.changedVariables[scoreName].unboxed(), f.player.integer(6)) << "the new value for the field";
    EXPECT_EQ(f.player.member(clip, "score").getAttachment(), f.player.nameAtom("_level0/menu:score"));

    // A member stored before its field was registered is bound when read.
    f.player.boundFields.erase("_level0/menu:lives");
    SetMemberByName(clip, "lives", f.player.integer(3), 0);
    EXPECT_TRUE(f.player.member(clip, "lives").getAttachment().isUndefined());
    f.player.boundFields.insert("_level0/menu:lives");
    ScriptAtom lives;
    ASSERT_TRUE(getMemberOf(f.player, clip, f.player.name("lives"), &lives));
    EXPECT_EQ(f.player.member(clip, "lives").getAttachment(), livesBinding);

    // Deleting a bound member empties its fields and forgets the change.
    EXPECT_TRUE(clip->deleteMember(f.player.name("score")));
    EXPECT_EQ(state.changedVariables.count(scoreName), 0u);
    EXPECT_EQ(f.player.clearedFields, (std::vector<std::string> { "_level0/menu:score" }));

    // Members of plain objects refresh the fields of their name.
    f.player.refreshed.clear();
    SetMemberByName(f.player.object(), "title", f.player.integer(1), 0);
    EXPECT_EQ(f.player.refreshed, (std::vector<std::string> { "title" }));
}

// A watcher that deletes its clip's watched member and two others, then adds one (compacting the
// slots in place), returning 9.
void deleteAndCompact(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    ClassicState& state = self->player()->classic();
    // These deletions leave c as the sole member, and the store below then adds a fourth name to a
    // table with free slots. The slot that the outer store was working on is no longer valid when
    // the watcher returns.
    for (const char* text : { "a", "b", "score" })
        self->deleteMember(state.intern(text));
    ScriptAtom one;
    one.setInt(1, *self->player());
    SetMemberByName(self, "added", one, 0);
    info->result.setInt(9, *self->player());
}

TEST(ClipPeers, AStoreWhoseSlotLeftTheClipsSlotsDuringItsWatcherIsRefused)
{
    ClassicFixture f;
    ClassicState& state = f.player.classic();
    TimelinePath menu;
    menu.names = { "menu" };
    f.player.timelinePaths[&clipA] = menu;
    f.player.boundFields = { "_level0/menu:score" };
    ScriptObject* clip = clipPeerOf(f.player, &clipA, true);
    // The stores happen before the watcher is set, so they run without it. The store to score also
    // leaves a pending change for its field, which the refused store must not bring back.
    for (const char* text : { "a", "b", "c", "score" })
        ASSERT_NE(SetMemberByName(clip, text, f.player.integer(2), 0), nullptr);
    StringRep16* scoreName = f.player.name("_level0/menu:score");
    ASSERT_EQ(state.changedVariables.count(scoreName), 1u);
    ScriptObject* watcher = f.player.object();
    watcher->setNativeFunction(&deleteAndCompact);
    ASSERT_TRUE(clip->watch(f.player.name("score"), objectAtom(watcher), ScriptAtom()));

    // The watcher answers 9, but the slot it was meant for is gone. The result is null, and
    // neither 3 nor 9 is written.
    EXPECT_EQ(SetMemberByName(clip, "score", f.player.integer(3), 0), nullptr);
    EXPECT_EQ(clip->findMember(f.player.name("score")), nullptr);
    EXPECT_EQ(f.player.memberNames(clip), (std::vector<std::string> { "c", "added" }));
    EXPECT_EQ(state.changedVariables.count(scoreName), 0u) << "the field is not given the refused value";
}

TEST(ClipPeers, ATextFieldsVariableObjectReadsItsScrollPositions)
{
    ClassicFixture f(6);
    // The player gives the scroll position and its maximum counted from 0. Scripts count from 1,
    // so 2 and 9 are read as 3 and 10.
    f.player.fieldScrolls["_level0:story"] = { 2, 9 };
    ScriptObject* variables = f.player.object();
    variables->setTextFieldName(f.player.nameAtom("_level0:story"));
    ScriptAtom out;
    ASSERT_TRUE(getMemberOf(f.player, variables, f.player.name("Scroll"), &out));
    EXPECT_EQ(out, f.player.integer(3)) << "lines count from 1";
    ASSERT_TRUE(getMemberOf(f.player, variables, f.player.name("maxscroll"), &out));
    EXPECT_EQ(out, f.player.integer(10));
    EXPECT_FALSE(getMemberOf(f.player, f.player.object(), f.player.name("scroll"), &out)) << "no field, no scroll";
    // When the player refuses access to this object the read fails and out is reset to undefined,
    // so the 10 from the earlier read does not stay in it.
    f.player.refused = variables;
    EXPECT_FALSE(getMemberOf(f.player, variables, f.player.name("scroll"), &out));
    EXPECT_TRUE(out.isUndefined());
}

} // namespace
} // namespace tapestry
