/*
 * Tests which clip events a script object has handlers for, given as a bit mask that clipEventMask
 * computes and updateClipEventMask stores for the display object. The fixture builds a clip's peer
 * with handlers on the peer itself or on a prototype. The tests then check filtering by character
 * type, the conditions that give an empty mask, and the length at which a prototype chain stops
 * being searched.
 */
#include "runtime/classic/ClipEventMask.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ScriptObject.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::ClassicFixture;

// The shift is the event number, so event 10 has the mask 1u << 10, or 1024, and masks join with a
// bitwise or.
constexpr uint32_t kMaskEnterFrame = 1u << 1;
constexpr uint32_t kMaskMouseMove = 1u << 3;
constexpr uint32_t kMaskData = 1u << 8;
constexpr uint32_t kMaskPress = 1u << 10;
constexpr uint32_t kMaskRollOut = 1u << 14;
constexpr uint32_t kMaskConstruct = 1u << 18;

struct MaskFixture : ClassicFixture {
    // clipWith copies this context to the peer it builds, so it has to be set before that call. A
    // non-null value is enough here.
    MaskFixture() { player.context = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000)); }
    // The clip's peer with handlers for the events stored on it (by name) and, when given, on its
    // prototype.
    ScriptObject* clipWith(
        void* displayObject, std::initializer_list<const char*> own, std::initializer_list<const char*> inherited = {})
    {
        ScriptObject* peer = clipPeerOf(player, displayObject, true);
        peer->setInheritedSecurityContext(player.context);
        for (const char* name : own)
            SetMemberByName(peer, name, objectAtom(player.object()), 0);
        if (inherited.size()) {
            ScriptObject* proto = player.object();
            for (const char* name : inherited)
                SetMemberByName(proto, name, objectAtom(player.object()), 0);
            peer->setProto(objectAtom(proto), 0);
        }
        return peer;
    }
    int clip = 0;
};

TEST(ClipEventMask, CharactersKeepOnlyTheEventsTheyTake)
{
    struct Case {
        int32_t type;
        uint32_t expected;
    };
    const uint32_t all = kMaskEnterFrame | kMaskMouseMove | kMaskData | kMaskPress | kMaskRollOut | kMaskConstruct;
    const Case cases[] = {
        { 6, all },
        { 97, all },
        { 98, all },
        { -1, all },
        // A button takes no frame, mouse, data or construct events: onPress and onRollOut remain.
        { 2, kMaskPress | kMaskRollOut },
        // A text field or video: only events 10 to 17.
        { 9, kMaskPress | kMaskRollOut },
    };
    for (const Case& c : cases) {
        MaskFixture f;
        // A type of -1 leaves the clip without an entry in characterTypes, and its mask then keeps
        // all six events.
        if (c.type >= 0)
            f.player.characterTypes[&f.clip] = c.type;
        // Three handlers are own members and three are inherited, so a filtered case shows both
        // sources. For type 2 one of each remains: 1024 from onPress and 16384 from onRollOut.
        ScriptObject* peer = f.clipWith(
            &f.clip, { "onEnterFrame", "onPress", "onData" }, { "onMouseMove", "onRollOut", "onConstruct" });
        EXPECT_EQ(clipEventMask(f.player, peer), c.expected) << "type " << c.type;
        updateClipEventMask(f.player, peer);
        EXPECT_EQ(f.player.storedMasks[&f.clip], c.expected) << "type " << c.type;
    }
}

TEST(ClipEventMask, OlderMoviesObjectsWithoutContextsAndPlainObjectsHaveNone)
{
    MaskFixture f;
    ScriptObject* peer = f.clipWith(&f.clip, { "onEnterFrame" });
    EXPECT_EQ(clipEventMask(f.player, peer), kMaskEnterFrame);
    f.player.clipVersions[&f.clip] = 5;
    EXPECT_EQ(clipEventMask(f.player, peer), 0u);

    // The context is cleared before the next peer is built because clipWith copies it at that
    // moment. The new display object has no version entry, so the version 5 set above cannot cause
    // the zero.
    f.player.context = nullptr;
    int other = 0;
    ScriptObject* contextless = f.clipWith(&other, { "onEnterFrame" });
    EXPECT_EQ(clipEventMask(f.player, contextless), 0u);

    ScriptObject* plain = f.player.object();
    SetMemberByName(plain, "onEnterFrame", objectAtom(f.player.object()), 0);
    EXPECT_EQ(clipEventMask(f.player, plain), 0u);
    EXPECT_EQ(clipEventMask(f.player, nullptr), 0u);
}

TEST(ClipEventMask, AnEndlessPrototypeChainWarnsTheDebugger)
{
    MaskFixture f;
    ScriptObject* peer = f.clipWith(&f.clip, { "onPress" });
    ScriptObject* last = peer;
    // The loop hangs 300 prototypes in a row below the peer and the last one gets onEnterFrame.
    // The search gives up earlier, so the mask holds just the peer's own onPress.
    for (int32_t i = 0; i < 300; ++i) {
        ScriptObject* proto = f.player.object();
        last->setProto(objectAtom(proto), 0);
        last = proto;
    }
    SetMemberByName(last, "onEnterFrame", objectAtom(f.player.object()), 0);
    EXPECT_EQ(clipEventMask(f.player, peer), kMaskPress) << "the walk stops before the deep handler";
    EXPECT_TRUE(f.player.classic().prototypeOverflow);
    ASSERT_FALSE(f.player.warnings.empty());
    EXPECT_EQ(f.player.warnings.back(), 3);
}

} // namespace
} // namespace tapestry
