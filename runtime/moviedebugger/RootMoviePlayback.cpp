/*
 * Carries out the debugger's playback commands on one root movie and fills in its menu state from
 * that movie's flags and frame numbers. Each method first asks the movie for its player and
 * changes nothing without one. The only state held is the reference to the movie, which must
 * outlive this object.
 */
#include "runtime/moviedebugger/RootMoviePlayback.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

namespace {

// The playback commands by number.
enum PlaybackCommand : uint32_t {
    // These values are compared with the number the debugger sends, so they must not be
    // renumbered.
    kSetQuality = 4,
    kTogglePlaying = 5,
    kToggleLooping = 6,
    kRewind = 7,
    kNextFrame = 8,
    kPreviousFrame = 9,
};

// Bit 4 of the movie's flags, which the menu state's enabled items read.
constexpr uint16_t kMenuFlagBit = 1u << 4;

} // namespace

void RootMoviePlayback::runPlaybackCommand(uint32_t command, const std::string& argument)
{
    CorePlayer* player = m_root.player();
    if (!player)
        return;
    switch (command) {
    case kSetQuality:
        player->setQualityByName(argument.c_str());
        return;
    case kTogglePlaying:
        if (m_root.flags() & ScriptThread::kPlaying)
            m_root.stop();
        else
            m_root.play(false);
        return;
    case kToggleLooping:
        if (m_root.flags() & ScriptThread::kLoop)
            m_root.clearFlags(ScriptThread::kLoop);
        else
            m_root.setFlags(ScriptThread::kLoop);
        return;
    case kRewind:
    case kNextFrame:
    case kPreviousFrame: {
        // Frames count from 0 here: at frame 4, next asks for 5, previous for 3 and rewind for 0.
        // All three leave the movie stopped.
        const int32_t frame = command == kRewind ? 0
            : command == kNextFrame              ? m_root.currentFrame() + 1
                                                 : m_root.currentFrame() - 1;
        m_root.gotoAndStop(frame);
        // Unless the player is busy, the actions the frame queued are run and the stage repainted.
        if (player->busyCount() == 0) {
            // The actions run before the repaint, so what they change on the stage is already in
            // the picture.
            if (ClassicPlayer* classic = player->existingClassicPlayer())
                doActions(*classic, true);
            player->repaintDisplays();
        }
        return;
    }
    default:
        // Zooming (0-3): the player's display list has no zoom.
        return;
    }
}

void RootMoviePlayback::toggleHighQuality()
{
    if (CorePlayer* player = m_root.player()) {
        // Only quality 2 goes to LOW; any other value goes to HIGH, so from 1 it takes two toggles
        // to reach LOW.
        player->setQualityByName(player->quality() == 2 ? "LOW" : "HIGH");
        player->repaintDisplays();
    }
}

bool RootMoviePlayback::debuggerMenuInputs(DebuggerHost::MenuInputs& inputs)
{
    CorePlayer* player = m_root.player();
    // The inputs are left untouched when this returns false.
    if (!player || !m_root.headerParsed())
        return false;
    inputs.zoomRectangle = false;
    inputs.zoomScaleMode = 0;
    inputs.frameCount = m_root.frameCount();
    inputs.movieFlagBit4 = (m_root.flags() & kMenuFlagBit) != 0;
    inputs.currentFrame = m_root.currentFrame();
    inputs.qualityMode = player->quality();
    inputs.playing = (m_root.flags() & ScriptThread::kPlaying) != 0;
    inputs.looping = (m_root.flags() & ScriptThread::kLoop) != 0;
    return true;
}

void RootMoviePlayback::setDisplayProperty(void* displayObject, int32_t index, ScriptAtom value)
{
    CorePlayer* player = m_root.player();
    ClassicPlayer* classic = player ? player->classicPlayer() : nullptr;
    if (!classic || !displayObject)
        return;
    // The context is read once into a local, so the scope is left exactly when it was entered.
    SecurityContext* context = player->rootSecurityContext;
    if (context)
        classic->enterContextScope(context);
    // The cast is unchecked: the caller must pass a pointer that came from an SObject.
    ClipProperties::setPropertyByIndex(player, static_cast<SObject*>(displayObject), index, value, classic);
    if (context)
        classic->leaveContextScope();
}

} // namespace tapestry
