/*
 * Checks how script variables are found, read, stored and called by name, along with frame
 * references and constant pool entries. VariableFixture sets up a root holding clip a, which holds
 * b, and the tests put members on the clips' peers or on the global object and then look them up
 * from a chosen timeline. A name is split at its last separator: the front part picks the clip and
 * the rest names the variable. The version of the running code, set on the player between steps,
 * decides whether a dot separates and whether the global object is searched, so it stays in force
 * for the lines after it.
 */
#include "runtime/classic/Variables.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

using test::ClassicTestPlayer;

// Level 0's root holding clip a, which holds b.
struct VariableFixture {
    // The version is that of the content and governs how names compare and how pool text is
    // decoded. The version of the running code is a separate player setting that the tests change
    // on their own.
    explicit VariableFixture(int32_t version = 10)
        : f(version)
    {
        ClassicTestPlayer& player = f.player;
        player.levels[0] = &root;
        player.children.push_back({ { &root, "a" }, &a });
        player.children.push_back({ { &a, "b" }, &b });
        player.parents[&a] = &root;
        player.parents[&b] = &a;
        // All three nodes share one level root, which is where paths beginning with "/" or "_root"
        // start.
        for (void* node : { &root, &a, &b })
            player.roots[node] = &root;
    }
    ClassicTestPlayer& player() { return f.player; }
    ScriptObject* peer(void* node) { return clipPeerOf(f.player, node, true); }
    StringRep16* name(const char* text) { return f.player.name(text); }
    // The value read as text, "<none>" when nothing was found.
    std::string read(void* timeline, const char* variable)
    {
        // The returned text belongs to the caller. It is copied into a string before sysFree, and
        // a null result means that no variable was found.
        char* text = getVariableAsTextByName(f.player, timeline, variable);
        if (!text)
            return "<none>";
        std::string result(text);
        tbgc::sysFree(text);
        return result;
    }
    test::ClassicFixture f;
    int root = 0, a = 0, b = 0;
};

TEST(Variables, SeparatorsFollowTheRunningCode)
{
    VariableFixture v;
    // The separator is the index of the last one, or -1: "a:b.c" gives 3 for the dot. Code of
    // version 4 counts only ':', so "a.b:c.d" also gives 3, with one exception: a dot before
    // exactly "scroll" or "maxscroll" separates, and "a.scrolled" does not qualify.
    struct Case {
        int32_t codeVersion;
        const char* name;
        int32_t separator;
    } cases[] = {
        { 10, "a.b", 1 },
        { 10, "a:b.c", 3 },
        { 10, "/a:x", 2 },
        { 10, "x", -1 },
        { 4, "a.b", -1 },
        { 4, "field.scroll", 5 },
        { 4, "field.maxscroll", 5 },
        // Names of content of version 7 and later compare case-sensitively.
        { 4, "field.MaxScroll", -1 },
        { 4, "a.b:c.d", 3 },
        { 4, "a.scrolled", -1 },
    };
    for (const Case& c : cases) {
        v.player().codeVersion = c.codeVersion;
        EXPECT_EQ(findVariableSeparator(v.player(), v.name(c.name)), c.separator) << c.name << " " << c.codeVersion;
    }
    v.player().codeVersion = 4;
    const char* text = "a.b:c";
    EXPECT_EQ(findPathSeparator(v.player(), text), text + 3);
    const char* dotted = "x:y.z";
    // Whichever of the two characters comes later wins, regardless of argument order: ':' is at 1
    // and '.' at 3.
    EXPECT_EQ(findLastOfTwo('.', ':', dotted), dotted + 3);
    EXPECT_EQ(findLastOfTwo('.', ':', "xyz"), nullptr);
}

TEST(Variables, ReadsFollowPathsAndTheScopeChain)
{
    VariableFixture v;
    ClassicTestPlayer& player = v.player();
    SetMemberByName(v.peer(&v.a), "x", player.integer(7), 0);
    // This member's name contains the dot itself. Newer code splits "a.b" into a path, so only the
    // version 4 read further down sees the value 3.
    SetMemberByName(v.peer(&v.root), "a.b", player.integer(3), 0);
    ScriptObject* global = getGlobalObject(player, true);
    ASSERT_NE(global, nullptr);
    SetMemberByName(global, "g", player.integer(9), 0);

    EXPECT_EQ(v.read(&v.root, "/a:x"), "7");
    EXPECT_EQ(v.read(&v.b, "_parent.x"), "7");
    EXPECT_EQ(v.read(&v.root, "a.x"), "7");
    EXPECT_EQ(v.read(&v.a, "g"), "9") << "found on the global object";
    EXPECT_EQ(v.read(&v.a, "missing"), "<none>");
    ScriptAtom clip;
    ASSERT_TRUE(getVariable(player, &v.root, v.name("/a/b"), &clip, nullptr, 0));
    EXPECT_EQ(clip.toScriptThread(), &v.b) << "a slash path gives the clip";
    ScriptObject* owner = nullptr;
    ScriptAtom value;
    ASSERT_TRUE(getVariable(player, &v.root, v.name("a:x"), &value, &owner, 0));
    // The owner is the object the variable was found on, here the peer of a and not that of the
    // root where the search began.
    EXPECT_EQ(owner, v.peer(&v.a));

    player.codeVersion = 4;
    EXPECT_EQ(v.read(&v.root, "a.b"), "3") << "old code reads the member named a.b";
    EXPECT_EQ(v.read(&v.a, "g"), "<none>") << "old code sees no global variables";
    EXPECT_EQ(v.read(&v.root, "a:x"), "7");
}

// A getter that takes the display object of the clip given away while the read runs.
struct RemovingGetter {
    // A native routine is a plain function and captures nothing, so the clip to remove is passed
    // through this static. It has to be set before each read.
    static inline void* removed = nullptr;
    static void routine(NativeCallInfo* info)
    {
        // The peer is released before the result is set, so the clip is already gone when the read
        // gets its value back.
        releaseClipPeer(*info->player, removed);
        info->result.setInt(5, *info->player);
    }
};

TEST(Variables, AReadFindsNothingOnAClipThatWentWithItsTimeline)
{
    VariableFixture v;
    ClassicTestPlayer& player = v.player();
    test::NativeCallHarness calls(player);
    ScriptObject* getter = player.object();
    getter->setNativeFunction(&RemovingGetter::routine);
    // The peers stay allocated while the test looks at them.
    ScriptAtom keepA;
    ScriptAtom keepB;
    keepA.assign(objectAtom(v.peer(&v.a)));
    keepB.assign(objectAtom(v.peer(&v.b)));
    const ScriptAtom none = ScriptAtom::fromBits(ScriptAtom::kNull);
    // This call puts the shared getter on a peer under the given name and answers true. Here x
    // goes on a and y on b, so reading "b:y" from a runs the getter on b while it removes a.
    ASSERT_EQ(
        calls.call(101, 2, v.peer(&v.a), { player.nameAtom("x"), objectAtom(getter), none }).bits(), ScriptAtom::kTrue);
    ASSERT_EQ(
        calls.call(101, 2, v.peer(&v.b), { player.nameAtom("y"), objectAtom(getter), none }).bits(), ScriptAtom::kTrue);

    // Found on a clip that still lives, although the timeline went: found.
    RemovingGetter::removed = &v.a;
    ScriptAtom value;
    EXPECT_TRUE(getVariable(player, &v.a, v.name("b:y"), &value, nullptr, 0));
    EXPECT_EQ(value.integerValue(), 5);
    // Found on the timeline itself, which the getter took away: not found.
    ASSERT_EQ(
        calls.call(101, 2, v.peer(&v.b), { player.nameAtom("z"), objectAtom(getter), none }).bits(), ScriptAtom::kTrue);
    // Now the timeline and the clip holding the variable are the same, so the read has nothing
    // left to answer for and returns false although the getter produced a value.
    RemovingGetter::removed = &v.b;
    EXPECT_FALSE(getVariable(player, &v.b, v.name("z"), &value, nullptr, 0));
    // Balances the two assigns above. Without the release the kept peers would stay referenced
    // after the test.
    keepA.release();
    keepB.release();
}

TEST(Variables, StoresLandOnTheTimelineUnlessSomethingTakesThem)
{
    VariableFixture v;
    ClassicTestPlayer& player = v.player();
    ScriptObject* global = getGlobalObject(player, true);
    ASSERT_NE(global, nullptr);
    // No object along the scope chain has "fresh", so it is created on the timeline itself and not
    // on the global object. Values stored by this call arrive as strings, so "1" is not turned
    // into a number.
    setVariableByName(player, &v.a, "fresh", "1");
    EXPECT_EQ(player.member(v.peer(&v.a), "fresh").kind(), ScriptAtom::kString);
    EXPECT_TRUE(player.member(global, "fresh").isUndefined());
    setVariable(player, &v.root, v.name("a:y"), player.integer(4));
    EXPECT_EQ(player.member(v.peer(&v.a), "y"), player.integer(4));
    // "_x" names a display property, so the value goes to the display store and no script member
    // of that name may appear on the peer.
    setVariable(player, &v.root, v.name("a._x"), player.integer(12));
    ASSERT_EQ(player.displayStores.size(), 1u) << "a display property is set as one";
    EXPECT_EQ(player.displayStores[0].first, 0);
    EXPECT_TRUE(player.member(v.peer(&v.a), "_x").isUndefined());

    // A text field's variable object takes "scroll" as the field's first line.
    ScriptObject* fieldObject = player.object();
    fieldObject->setTextFieldName(player.nameAtom("_level0/a:field"));
    SetMemberByName(v.peer(&v.a), "field", objectAtom(fieldObject), 0);
    player.fieldScrolls["_level0/a:field"] = { 0, 0 };
    // Scripts count lines from 1 and the field from 0, so 3 is stored as 3 - 1 = 2.
    setVariable(player, &v.root, v.name("a.field.scroll"), player.integer(3));
    ASSERT_EQ(player.scrollStores.size(), 1u);
    EXPECT_EQ(player.scrollStores[0].second, 2);

    player.refused = v.peer(&v.a);
    setVariable(player, &v.root, v.name("a:z"), player.integer(1));
    // Lifted before reading back, so that an undefined z shows that the store was dropped and
    // cannot be put down to a refused look-up.
    player.refused = nullptr;
    EXPECT_TRUE(player.member(v.peer(&v.a), "z").isUndefined()) << "a clip the script may not reach";
}

// A routine answering its this object.
void answersThis(NativeCallInfo* info) { info->result = info->thisAtom; }

TEST(Variables, CallsByNameFindTheirFunctionAlongTheScopeChain)
{
    VariableFixture v;
    ClassicTestPlayer& player = v.player();
    ScriptObject* global = getGlobalObject(player, true);
    ASSERT_NE(global, nullptr);
    addNativeFunction(player, v.peer(&v.a), "f", &answersThis, 0);
    addNativeFunction(player, global, "g", &answersThis, 0);
    // CallFunction leaves its result on the classic stack, and each call here pops it, which keeps
    // the stack level between checks. That holds for a missing function too, which pushes
    // undefined.
    auto call = [&](void* timeline, const char* name) {
        CallFunction(player, nullptr, timeline ? v.peer(timeline) : nullptr, v.name(name), 0, false, nullptr);
        return player.classic().stack.pop();
    };
    EXPECT_EQ(call(&v.a, "f").toScriptThread(), &v.a) << "this is the timeline it was found on";
    // A function found on the global object gets that object as its this, not the timeline the
    // search started from.
    EXPECT_EQ(call(&v.a, "g"), objectAtom(global));
    EXPECT_EQ(call(&v.root, "/a:f").toScriptThread(), &v.a) << "a path names the clip";
    EXPECT_EQ(call(nullptr, "a:f").toScriptThread(), &v.a) << "from level 0's root";
    // The search goes from the timeline to the global object and does not climb through parent
    // clips, so f on a is invisible from b.
    EXPECT_TRUE(call(&v.b, "f").isUndefined());
    EXPECT_TRUE(call(&v.a, "missing").isUndefined());
}

TEST(Variables, FrameReferences)
{
    VariableFixture v;
    ClassicTestPlayer& player = v.player();
    // Label frames are stored counting from 0, as the results are. Written numbers count from 1,
    // so "3" gives 2, "a:5" gives 4, and "0" names no frame.
    player.frameLabels[{ &v.root, "intro" }] = 4;
    player.frameLabels[{ &v.a, "7" }] = 1;
    struct Case {
        void* timeline;
        const char* text;
        void* clip;
        int32_t frame;
    } cases[] = {
        { &v.a, "0", nullptr, -1 },
        { &v.a, "3", &v.a, 2 },
        { nullptr, "3", &v.root, 2 },
        { &v.b, "_root:intro", &v.root, 4 },
        { &v.b, "/:intro", &v.root, 4 },
        { &v.root, "a:5", &v.a, 4 },
        { &v.root, "a.5", &v.a, 4 },
        { &v.root, "intro", &v.root, 4 },
        { &v.root, "outro", nullptr, -1 },
        { &v.root, "nowhere:2", nullptr, -1 },
    };
    for (const Case& c : cases) {
        // The start value is none of the expected frames, so a call that returns a clip without
        // writing the frame would be noticed. The frame is compared only when a clip is expected.
        int32_t frame = -7;
        EXPECT_EQ(resolveFrameReference(player, c.text, c.timeline, &frame), c.clip) << c.text;
        if (c.clip) {
            EXPECT_EQ(frame, c.frame) << c.text;
        }
    }
}

TEST(Variables, ConstantPoolEntriesBecomeNamesOnFirstUse)
{
    for (int32_t version : { 5, 6 }) {
        VariableFixture v(version);
        // The length 9 keeps the inner NULs: "go" starts at offset 0 and the second entry at 3,
        // which are the offsets given to the pool.
        std::string chars("go\0caf\xc3\xa9\0", 9);
        ConstantPool pool(chars, { 0, 3 });
        ScriptAtom entry;
        ASSERT_TRUE(pool.get(v.player(), 0, &entry));
        EXPECT_EQ(entry, v.player().nameAtom("go"));
        ASSERT_TRUE(pool.get(v.player(), 1, &entry));
        // Version 5 takes each byte as a character, so c, a, f, 0xC3, 0xA9 make 5. Version 6
        // decodes UTF-8, where the last two bytes are one character, and gets 4.
        EXPECT_EQ(static_cast<StringRep16*>(entry.getPointer())->length(), version < 6 ? 5 : 4) << version;
        ScriptAtom again;
        pool.get(v.player(), 1, &again);
        // A second request for the same index must give the same atom as the first.
        EXPECT_EQ(again, entry);
        // Index 2 lies past the two offsets. The call fails and also resets the atom to undefined,
        // so the value of the earlier entry does not linger.
        EXPECT_FALSE(pool.get(v.player(), 2, &entry));
        EXPECT_TRUE(entry.isUndefined());
    }
}

} // namespace
} // namespace tapestry
