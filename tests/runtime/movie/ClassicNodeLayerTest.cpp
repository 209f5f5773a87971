// The older model's display objects as the player's nodes: the clip event mask the model works out
// for a clip's peer is stored on the clip's timeline, where the stage's timeline host answers it to
// the frame loop.
#include "runtime/movie/ClassicNodeLayer.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClipEventMask.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/CurrentMovieScope.h"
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

} // namespace
} // namespace tapestry
