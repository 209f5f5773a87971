/*
 * Checks how a path text is walked from a starting node to a clip, a level or a script object, and
 * how load targets and text field variables are turned into normal path text. Tree fills the test
 * player's tables with nodes that are plain integers known by their addresses, and PathFixture
 * joins that tree to a player of a chosen content version. The tests then change the player's
 * tables and switches between calls, so within one test the order of the steps matters: a setting
 * stays in force until it is cleared.
 */
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

using test::ClassicTestPlayer;

// Stand-ins for display nodes: level 0's root with clips a (holding b, "b.c"), "a..b", menu and the
// text field t; level 1's root with x.
struct Tree {
    // The addresses of these integers are the node identities, and the tests compare those
    // addresses. The player's tables keep them, so a Tree has to stay where it was constructed.
    int level0 = 0, a = 0, b = 0, bc = 0, dotted = 0, menu = 0, field = 0, level1 = 0, x = 0;

    explicit Tree(ClassicTestPlayer& player)
    {
        player.levels[0] = &level0;
        player.levels[1] = &level1;
        add(player, &level0, &level0, "a", &a);
        add(player, &level0, &a, "b", &b);
        add(player, &level0, &a, "b.c", &bc);
        add(player, &level0, &level0, "a..b", &dotted);
        add(player, &level0, &level0, "menu", &menu);
        add(player, &level0, &level0, "t", &field);
        add(player, &level1, &level1, "x", &x);
        // Each level root is entered as its own root but gets no parent, which is why ".." from
        // level 0 resolves to null.
        player.roots[&level0] = &level0;
        player.roots[&level1] = &level1;
        // The text field is a child like the others but has no timeline, so the path "t" finds it
        // and still yields null.
        player.withoutTimeline.insert(&field);
        player.clipPaths[&a] = "_level0.a";
        player.clipPaths[&b] = "_level0.a.b";
        player.clipPaths[&level0] = "";
    }
    // Keeps the three tables in step: the child under its parent and name, the way back up, and
    // the level root. A node missing from one of them could be reached downwards but not climbed
    // from, or the reverse.
    static void add(ClassicTestPlayer& player, void* root, void* parent, const char* name, void* child)
    {
        player.children.push_back({ { parent, name }, child });
        player.parents[child] = parent;
        player.roots[child] = root;
    }
};

struct PathFixture {
    explicit PathFixture(int32_t version = 10)
        : f(version)
        , tree(f.player)
    {
    }
    ScriptObject* peer(void* node) { return clipPeerOf(f.player, node, true); }
    void* resolve(void* from, const char* path) { return resolveTargetPath(f.player, from, path); }
    // Members are built in declaration order, so the player exists before Tree's constructor
    // writes into it. Swapping these two would hand Tree a player that is not yet constructed.
    test::ClassicFixture f;
    Tree tree;
};

TEST(TargetPaths, SegmentsReachClipsLevelsAndParents)
{
    PathFixture p;
    Tree& t = p.tree;
    // After a '/' a dot belongs to the name, so "a/b.c" finds the child "b.c" of a, while "a.b"
    // takes two steps. "_levelabc" has no digits and reads as level 0, "_level7" is null because
    // levels 0 and 1 alone are registered, and a null start begins at level 0's root.
    struct Case {
        void* from;
        const char* path;
        void* expected;
    } cases[] = {
        { &t.level0, "a.b", &t.b },
        { &t.level0, "a/b", &t.b },
        { &t.level0, "a/b.c", &t.bc },
        { &t.level0, "a..b", &t.dotted },
        { &t.level0, "a::b", &t.b },
        { &t.level0, "a:b", &t.b },
        { &t.b, "_level0", &t.level0 },
        { &t.b, "_lumen0", &t.level0 },
        { &t.b, "_levelabc", &t.level0 },
        { &t.b, "_level1/x", &t.x },
        { &t.b, "/a", &t.a },
        { &t.b, "_root.menu", &t.menu },
        { &t.b, "_parent", &t.a },
        { &t.a, "../menu", &t.menu },
        { &t.b, "../../menu", &t.menu },
        { &t.level0, "..", nullptr },
        { &t.level0, "missing", nullptr },
        { &t.level0, "t", nullptr },
        { &t.level0, "_level7", nullptr },
        { &t.level0, "", nullptr },
        { nullptr, "a/b", &t.b },
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.resolve(c.from, c.path), c.expected) << c.path;
}

TEST(TargetPaths, MembersOfPeersContinueTheWalk)
{
    PathFixture p;
    ClassicTestPlayer& player = p.f.player;
    ScriptAtom clip;
    clip.setMovieClip(&p.tree.b, player);
    // "alias" is a script member and not a child of level 0, so it resolves only if the walk looks
    // at the peer's members as well as at the display children.
    SetMemberByName(p.peer(&p.tree.level0), "alias", clip, 0);
    SetMemberByName(p.peer(&p.tree.a), "n", player.integer(5), 0);
    ScriptObject* plain = player.object();
    // The plain object is no clip, yet the walk passes through it: "holder.inner" goes from level
    // 0's peer to the object and from its member to clip b.
    SetMemberByName(plain, "inner", clip, 0);
    SetMemberByName(p.peer(&p.tree.level0), "holder", objectAtom(plain), 0);

    EXPECT_EQ(p.resolve(&p.tree.level0, "alias"), &p.tree.b);
    EXPECT_EQ(p.resolve(&p.tree.level0, "holder.inner"), &p.tree.b);
    EXPECT_EQ(resolvePath(player, p.peer(&p.tree.level0), "holder", 0), plain) << "an object is a result too";
    // The same path with kPathNoMembers finds nothing, since "holder" exists as a member and not
    // as a child.
    EXPECT_EQ(resolvePath(player, p.peer(&p.tree.level0), "holder", kPathNoMembers), nullptr);
    // Emptied so that the count of 1 below measures exactly one failed path.
    player.consoleLines.clear();
    EXPECT_EQ(p.resolve(&p.tree.level0, "a.n"), nullptr) << "a number fails the whole path";
    EXPECT_EQ(player.consoleLines.size(), 1u);
    EXPECT_EQ(p.resolve(&p.tree.level0, "a.n.b"), nullptr);

    ScriptObject* global = getGlobalObject(player, true);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(resolvePath(player, p.peer(&p.tree.a), "_global", 0), global);
    // The path "a.b" is valid and reaches b in the first test. Here the player refuses b's peer,
    // so the finished walk is turned into null.
    player.refused = p.peer(&p.tree.b);
    EXPECT_EQ(p.resolve(&p.tree.level0, "a.b"), nullptr) << "a result the script may not reach";
}

TEST(TargetPaths, VersionsAndSettingsGovernSpecialNames)
{
    // Names ignore case below version 7: "_LEVEL0" and "A" resolve in version 6 and give null in
    // version 7.
    for (int32_t version : { 6, 7 }) {
        PathFixture p(version);
        EXPECT_EQ(p.resolve(&p.tree.a, "_LEVEL0"), version < 7 ? &p.tree.level0 : nullptr) << version;
        EXPECT_EQ(p.resolve(&p.tree.level0, "A"), version < 7 ? &p.tree.a : nullptr) << version;
    }
    {
        // Code of content version 4: no dot syntax, no "_root" or "_parent", ':' is a name character.
        PathFixture p;
        // The fixture's content version is still 10. The version of the running code alone
        // switches the syntax, and "a/b" and ".." go on working under it.
        p.f.player.codeVersion = 4;
        EXPECT_EQ(p.resolve(&p.tree.level0, "a.b"), nullptr);
        EXPECT_EQ(p.resolve(&p.tree.level0, "a/b"), &p.tree.b);
        EXPECT_EQ(p.resolve(&p.tree.b, "_parent"), nullptr);
        EXPECT_EQ(p.resolve(&p.tree.b, ".."), &p.tree.a);
    }
    {
        PathFixture p;
        p.f.player.lockRoots.insert(&p.tree.a);
        EXPECT_EQ(p.resolve(&p.tree.b, "/"), &p.tree.a) << "a lock-root clip stops the climb";
        p.f.player.lockRoots.clear();
        EXPECT_EQ(p.resolve(&p.tree.b, "/"), &p.tree.level0);
        // The climb from b goes to a and would go on to level 0, but level 0 is now the limit, so
        // it ends one step below at a.
        p.f.player.rootLimits[&p.tree.b] = &p.tree.level0;
        EXPECT_EQ(p.resolve(&p.tree.b, "/"), &p.tree.a) << "not past the path root limit";
        // Isolation refuses a level named by number even when it is the level the asking clip
        // lives on.
        p.f.player.levelIsolation = true;
        EXPECT_EQ(p.resolve(&p.tree.b, "_level0"), nullptr);
        p.f.player.levelIsolation = false;
        int highest = 0;
        // The level is registered, so the null before applicationRunning is set is a refusal and
        // not a missing node.
        p.f.player.levels[2130706429] = &highest;
        EXPECT_EQ(p.resolve(&p.tree.b, "_level2130706429"), nullptr);
        p.f.player.applicationRunning = true;
        EXPECT_EQ(p.resolve(&p.tree.b, "_level2130706429"), &highest);
    }
}

TEST(TargetPaths, TargetAtomsAndLoadTargets)
{
    PathFixture p;
    ClassicTestPlayer& player = p.f.player;
    ScriptAtom target;
    // The fraction is dropped: 1.7 becomes 1 and so names level 1.
    target.setNumber(player, 1.7);
    resolveTargetAtom(player, &p.tree.a, &target);
    EXPECT_EQ(target.toScriptThread(), &p.tree.level1) << "a number names a level";
    ScriptAtom name = stringAtom(player, "a/b");
    resolveTargetAtom(player, &p.tree.level0, &name);
    EXPECT_EQ(name.toScriptThread(), &p.tree.b);
    ScriptAtom object = objectAtom(player.object());
    resolveTargetAtom(player, &p.tree.level0, &object);
    // An object that stands for no clip leaves the atom null instead of keeping the object as a
    // target.
    EXPECT_EQ(object.bits(), ScriptAtom::kNull);

    player.timelinePaths[&p.tree.a] = { 0, { "a" } };
    player.timelinePaths[&p.tree.level0] = { 0, {} };
    // A target that turns out to be a level clears bit 0x40 and leaves the others alone: 0x41
    // becomes 0x01.
    uint32_t flags = 0x41;
    EXPECT_EQ(normalizeLoadTarget(player, "/", &p.tree.a, &flags), "_level0");
    EXPECT_EQ(flags, 1u);
    // Level 3 is not registered. A well-formed level name is passed through without having to
    // exist.
    flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(player, "_level3", &p.tree.a, &flags), "_level3");
    EXPECT_EQ(flags, 0u);
    flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(player, "_levelabc", &p.tree.a, &flags), "_levelabc")
        << "strictly read it is no level name: the root it reaches has no path text";
    EXPECT_EQ(flags, 0x40u);
    EXPECT_EQ(normalizeLoadTarget(player, "missing", &p.tree.a, &flags), std::nullopt);
    // A clip target keeps 0x40, in contrast to the level targets above.
    flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(player, "b", &p.tree.a, &flags), "_level0/a/b");
    EXPECT_EQ(flags, 0x40u);
    // Without flags the unresolved text comes back unchanged, where the same text with flags gives
    // no value.
    EXPECT_EQ(normalizeLoadTarget(player, "missing", &p.tree.a, nullptr), "missing") << "no request flags";

    // A clip whose lock-root setting counts for paths (version 7) stops "/" at itself; as a load
    // target "/" still means level 0 unless the setting counts for loads too (version 8).
    player.lockRoots.insert(&p.tree.a);
    player.clipPaths[&p.tree.a] = ".a";
    flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(player, "/", &p.tree.a, &flags), "_level0");
    EXPECT_EQ(flags, 0u);
    // With both settings present "/" names the clip itself. The path text ".a" comes out as "/a",
    // and 0x40 stays because the target is no longer a level.
    player.loadLockRoots.insert(&p.tree.a);
    flags = 0x40;
    EXPECT_EQ(normalizeLoadTarget(player, "/", &p.tree.a, &flags), "/a");
    EXPECT_EQ(flags, 0x40u);
    player.lockRoots.clear();
    player.loadLockRoots.clear();
}

TEST(TargetPaths, VariablePathTextsForTextFields)
{
    PathFixture p;
    ClassicTestPlayer& player = p.f.player;
    // This path text carries no level prefix, and the expected result shows "_level0" put in
    // front: ".a.b" with variable v becomes "_level0/a/b:v".
    player.clipPaths[&p.tree.b] = ".a.b";
    player.timelinePaths[&p.tree.a] = { 0, { "a" } };
    EXPECT_EQ(variablePathTextFrom(player, &p.tree.level0, "a.b:v"), "_level0/a/b:v") << "from the clip's path";
    EXPECT_EQ(variablePathTextFrom(player, &p.tree.a, "_global:v"), "_global:v") << "built from the text";
    // No clip "ghost" exists, so the text is joined to the timeline path of a: level 0, then "a",
    // then "ghost", then the variable after ':'.
    EXPECT_EQ(variablePathTextFrom(player, &p.tree.a, "ghost:v"), "_level0/a/ghost:v");
    EXPECT_EQ(variablePathTextOfAtom(player, &p.tree.a, stringAtom(player, "v")), "_level0/a:v");
}

} // namespace
} // namespace tapestry
