// The older model's display objects as the player's nodes: the clip event mask the model works out
// for a clip's peer is stored on the clip's timeline, where the stage's timeline host answers it to
// the frame loop.
#include "runtime/movie/ClassicNodeLayer.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ClipEventMask.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/movie/CurrentMovieScope.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/ScriptingTimelineHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

constexpr uint32_t kLoadBit = 1u << 0;
constexpr uint32_t kEnterFrameBit = 1u << 1;
constexpr uint32_t kPressBit = 1u << 10;

class ClassicNodeLayerTest : public test::DisplayNodeFixture {
protected:
    ClassicNodeLayerTest()
    {
        movie.setMovie(&movie);
        origin.url.set("http://a.example/");
        player.securityContexts().setCurrent(&context);
    }
    ~ClassicNodeLayerTest() override { player.securityContexts().setCurrent(nullptr); }

    // A node of the movie showing a character of the type, with a timeline of its own.
    SObject* clip(int32_t type)
    {
        SObject* n = node();
        n->setCharacter(character(type));
        n->setMovie(&movie);
        n->setThread(new ScriptThread(&player));
        return n;
    }
    uint32_t storedMask(SObject* n, uint32_t handlers)
    {
        ClassicPlayer& classic = *player.classicPlayer();
        ScriptObject* peer = clipPeerOf(classic, n, true);
        peer->setEventMask(handlers);
        updateClipEventMask(classic, peer);
        return n->thread()->cachedEventMask();
    }

    ScriptPlayer movie { 10, false };
    SecurityOrigin origin;
    SecurityContext context { &player.securityContexts(), &movie, "http://a.example/m.swf", 10, false, false, &origin,
        &origin };
};

TEST_F(ClassicNodeLayerTest, AClipsMaskIsStoredOnItsTimelineForTheFrameLoop)
{
    const uint32_t handlers = kLoadBit | kEnterFrameBit | kPressBit;
    SObject* sprite = clip(SCharacter::kSprite);
    SObject* button = clip(SCharacter::kButton);

    // Without the node layer the model knows no clip's security context: nothing is stored.
    EXPECT_EQ(storedMask(clip(SCharacter::kSprite), handlers), 0u);

    player.setClassicDisplayLayer(&ClassicNodeLayer::shared());
    EXPECT_EQ(storedMask(sprite, handlers), handlers);
    EXPECT_EQ(storedMask(button, handlers), kPressBit) << "a button keeps only the events it can take";
    ScriptingTimelineHost host;
    EXPECT_EQ(host.eventHandlerMask(*sprite->thread()), handlers);

    // A clip of a movie below version 6 defines no clip events.
    ScriptPlayer old { 5, false };
    old.setMovie(&old);
    SObject* early = clip(SCharacter::kSprite);
    early->setMovie(&old);
    EXPECT_EQ(storedMask(early, handlers), 0u);

    // A node without a timeline keeps nothing, and nothing breaks.
    SObject* shape = node();
    shape->setCharacter(character(SCharacter::kShape));
    shape->setMovie(&movie);
    ClassicPlayer& classic = *player.classicPlayer();
    updateClipEventMask(classic, clipPeerOf(classic, shape, true));
    EXPECT_EQ(shape->thread(), nullptr);
}

// The case rule follows the movie the player treats as current: the root movie's version until a
// scope makes another movie current.
TEST_F(ClassicNodeLayerTest, TheCaseRuleFollowsTheCurrentMovie)
{
    player.setRootMovieVersion(10);
    ClassicPlayer& classic = *player.classicPlayer();
    const int32_t rootVersion = classic.currentMovieVersion();
    EXPECT_EQ(rootVersion, classic.contentVersion());
    ScriptPlayer old { 6, false };
    old.setMovie(&old);
    {
        CurrentMovieScope scope(&player, &old);
        EXPECT_EQ(classic.currentMovieVersion(), 6);
        EXPECT_FALSE(classic.namesAreCaseSensitive());
    }
    EXPECT_EQ(classic.currentMovieVersion(), rootVersion);
}

// A clip's peer outlives its node: once the node is taken down for good (removed from its parent's
// list, or destroyed directly) the peer no longer refers to it, and a reference to the clip finds
// no clip, while a node that is still placed keeps its peer.
TEST_F(ClassicNodeLayerTest, ARemovedClipsPeerFindsNoClip)
{
    player.setClassicDisplayLayer(&ClassicNodeLayer::shared());
    ClassicPlayer& classic = *player.classicPlayer();
    SObject* parent = clip(SCharacter::kSprite);
    SObject* removed = clip(SCharacter::kSprite);
    SObject* kept = clip(SCharacter::kSprite);
    removed->setDepth(1);
    kept->setDepth(2);
    append(parent, removed);
    append(parent, kept);

    ScriptAtom reference;
    reference.setMovieClip(removed, classic);
    ClipScriptObject* peer = clipPeerOf(classic, removed, false);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(reference.toScriptThread(), removed);
    ScriptAtom keptReference;
    keptReference.setMovieClip(kept, classic);

    ASSERT_EQ(DisplayListOperations::removeObjectAtDepth(&player, parent, 1, nullptr), removed);
    EXPECT_EQ(peer->getDisplayObject(), nullptr);
    EXPECT_EQ(reference.toScriptThread(), nullptr);
    EXPECT_EQ(clipPeerOf(classic, removed, false), nullptr);
    EXPECT_EQ(keptReference.toScriptThread(), kept);

    ClipScriptObject* keptPeer = clipPeerOf(classic, kept, false);
    kept->destroy();
    EXPECT_EQ(keptPeer->getDisplayObject(), nullptr);
    EXPECT_EQ(keptReference.toScriptThread(), nullptr);

    // A node of a player whose older model was never made asks nothing of it.
    test::TestPlayer other { &registry, fixture.gc };
    SObject* plain = SObject::create(&other);
    plain->destroy();
    EXPECT_EQ(other.existingClassicPlayer(), nullptr);
}

// Target paths walk the tree through the layer: a level's root has no parent for them, "_root"
// stops at a lock-root clip only when the setting counts, children are clips, buttons and text
// fields found by the case rule, and only nodes with a timeline are timelines.
TEST_F(ClassicNodeLayerTest, TargetPathsWalkLevelsParentsRootsAndNamedChildren)
{
    player.setClassicDisplayLayer(&ClassicNodeLayer::shared());
    ClassicPlayer& classic = *player.classicPlayer();
    SObject* stage = clip(SCharacter::kMovieRoot);
    SObject* level = clip(SCharacter::kMovieRoot);
    append(stage, level);
    SObject* shape = node();
    shape->setCharacter(character(SCharacter::kShape));
    shape->setMovie(&movie);
    shape->setInstanceName("menu");
    append(level, shape);
    SObject* menu = clip(SCharacter::kSprite);
    menu->setInstanceName("Menu");
    append(level, menu);
    SObject* inner = clip(SCharacter::kSprite);
    inner->setInstanceName("inner");
    inner->setFlags(DisplayListOperations::kFlag80);
    append(menu, inner);
    SObject* deep = clip(SCharacter::kSprite);
    deep->setInstanceName("deep");
    append(inner, deep);

    EXPECT_EQ(classic.clipParent(level), nullptr) << "a level's root";
    EXPECT_EQ(classic.clipParent(stage), nullptr);
    EXPECT_EQ(classic.clipParent(menu), level);
    EXPECT_EQ(classic.clipRoot(deep), inner) << "lock-root of version 10 content";
    EXPECT_TRUE(classic.clipLocksRoot(inner));
    EXPECT_FALSE(classic.clipLocksRoot(menu));
    EXPECT_EQ(resolveTargetPath(classic, deep, "/"), inner) << "slash paths stop at it too";
    EXPECT_EQ(resolveTargetPath(classic, menu, "/"), level);
    EXPECT_EQ(classic.clipRoot(menu), level);
    EXPECT_EQ(classic.clipRoot(stage), nullptr);
    EXPECT_EQ(classic.clipTargetPath(deep, '.'), "_level0.Menu.inner.deep");
    EXPECT_EQ(classic.clipTargetPath(deep, '/'), "/Menu/inner/deep");

    StringRep16* lower = classic.classic().intern("menu");
    EXPECT_EQ(classic.clipChild(level, lower, false), menu) << "the shape is no child for paths";
    EXPECT_EQ(classic.clipChild(level, lower, true), nullptr);
    EXPECT_EQ(classic.clipChild(level, classic.classic().intern("Menu"), true), menu);
    EXPECT_TRUE(classic.clipHasTimeline(menu));
    EXPECT_FALSE(classic.clipHasTimeline(shape));

    // Below version 7 the lock-root setting does not count.
    ScriptPlayer old { 6, false };
    old.setMovie(&old);
    inner->setMovie(&old);
    menu->setMovie(&old);
    EXPECT_EQ(classic.clipRoot(deep), level);
    EXPECT_FALSE(classic.clipLocksRoot(inner));
    inner->setMovie(&movie);
    menu->setMovie(&movie);
    player.setClassicDisplayLayer(nullptr);
}

std::vector<ScriptObject*> s_constructed;

void recordingConstructor(NativeCallInfo* info)
{
    if (ScriptObject* self = objectOf(info->thisAtom))
        s_constructed.push_back(self);
}

// A sprite the timeline places takes the class registered for its symbol, once the player runs the
// older model; before that (or for a movie of the newer model) no peer is made.
TEST_F(ClassicNodeLayerTest, APlacedClipTakesTheClassRegisteredForItsSymbol)
{
    s_constructed.clear();
    player.setRootMovieVersion(10);
    player.setClassicDisplayLayer(&ClassicNodeLayer::shared());
    char symbol[] = "Ball";
    SCharacter* ball = character(SCharacter::kSprite);
    ball->owner = &movie;
    ball->exportName = symbol;
    SObject* parent = clip(SCharacter::kSprite);
    auto place = [&](int32_t depth) {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter;
        record.character = ball;
        record.depth = depth;
        return DisplayListOperations::placeObject(&player, parent, record);
    };

    SObject* early = place(1);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(player.existingClassicPlayer(), nullptr) << "placing makes no older model";

    ClassicPlayer& classic = *player.classicPlayer();
    ScriptAtom constructor;
    makeNativeClass(&constructor, classic, &recordingConstructor, 0, nullptr, nullptr);
    ASSERT_TRUE(registerClass(classic, "Ball", objectOf(constructor)));
    SObject* placed = place(2);
    ASSERT_NE(placed, nullptr);
    ClipScriptObject* peer = clipPeerOf(classic, placed, false);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(s_constructed, std::vector<ScriptObject*> { peer });
    EXPECT_EQ(clipPeerOf(classic, early, false), nullptr);
    EXPECT_EQ(classic.classic().stack.count(), 0);

    // The bound peer lets go of its node when the node leaves for good.
    ASSERT_EQ(DisplayListOperations::removeObjectAtDepth(&player, parent, 2, nullptr), placed);
    EXPECT_EQ(peer->getDisplayObject(), nullptr);
    ball->exportName = nullptr;
}

} // namespace
} // namespace tapestry
