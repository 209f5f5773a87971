#include "runtime/moviedebugger/RootMoviePlayback.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using RootMoviePlaybackTest = test::DisplayNodeFixture;

// The debugger's display-property command sets a clip's property by its index as the model's own
// assignment does: _x 12 moves the clip to 240 twips, _y 5 to 100; without a clip nothing changes.
TEST_F(RootMoviePlaybackTest, ADisplayPropertyIsSetOnTheClipByItsIndex)
{
    ScriptPlayer root(&player);
    RootMoviePlayback playback(root);
    SObject* clip = node();
    playback.setDisplayProperty(clip, 0, ScriptAtom::fromBits(uintptr_t(12) << 3));
    EXPECT_EQ(clip->matrix().tx, 240);
    playback.setDisplayProperty(clip, 1, ScriptAtom::fromBits(uintptr_t(5) << 3));
    EXPECT_EQ(clip->matrix().ty, 100);
    playback.setDisplayProperty(nullptr, 0, ScriptAtom::fromBits(uintptr_t(1) << 3));
    EXPECT_EQ(clip->matrix().tx, 240);
}

// A frame command runs the actions the frame queued (the older model's run empties its lists).
TEST_F(RootMoviePlaybackTest, AFrameCommandRunsTheQueuedActions)
{
    ScriptPlayer root(&player);
    RootMoviePlayback playback(root);
    ClassicPlayer& classic = *player.classicPlayer();
    for (uint32_t command : { 7u, 8u, 9u }) {
        SCOPED_TRACE(command);
        classic.classic().actionLists[0].push_back(1);
        classic.classic().actionLists[1].push_back(2);
        playback.runPlaybackCommand(command, std::string());
        EXPECT_TRUE(classic.classic().actionLists[0].empty());
        EXPECT_TRUE(classic.classic().actionLists[1].empty());
    }
}

} // namespace
} // namespace tapestry
