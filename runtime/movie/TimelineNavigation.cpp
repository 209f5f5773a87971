// Frame navigation of a timeline: the per-tick step, seeking forwards and backwards (a backward seek
// replays the timeline silently from its first tag), go-to-and-stop, play and stop. Stopping, a goto,
// the end of the timeline and a failed step stop its stream sound.

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineRebuild.h"
#include "runtime/player/CorePlayer.h"

#include <algorithm>
#include <memory>

namespace tapestry {

// Mode 1 ignores delta and replays the current frame, even on a stopped timeline; other modes move
// by delta and only while playing. Clip event 0x2 fires before that check, so a stopped timeline
// receives it too.
void ScriptThread::stepFrame(int32_t delta, int32_t mode)
{
    // One step uses up the flag and does nothing else, not even the clip event.
    if (m_flags & kSkipNextStep) {
        m_flags &= static_cast<uint16_t>(~kSkipNextStep);
        return;
    }
    if (m_flags & kFrozen)
        return;
    fireClipEvent(0x2, 0, false, false, nullptr);
    if (!(m_flags & kPlaying) && mode != 1)
        return;
    int32_t target = m_currentFrame + delta;
    if (isMainThread())
        target = std::min(target, m_movie->framesLoaded());
    int32_t result;
    if (mode == 1) {
        // Raising the current frame first makes seekFrame see a backward seek: at frame 5 the
        // field becomes 6 while the target is 5, so the timeline rewinds and rebuilds its
        // children.
        int32_t old = m_currentFrame++;
        result = seekFrame(old, true);
    } else {
        result = seekFrame(target, false);
    }
    // kPlaying stays set here, so the next step tries again.
    if (result == kTagWait)
        return;
    if (result < 0) {
        ScriptPlayer::stopStreamSound(*this);
        m_flags &= static_cast<uint16_t>(~kPlaying);
        return;
    }
    if (result == kTimelineEnd) {
        ScriptPlayer::stopStreamSound(*this);
        // A timeline that ends on frame 0 does not loop; it falls through and stops playing
        // instead of replaying on every tick.
        if ((m_flags & kLoop) && m_currentFrame != 0) {
            seekFrame(0, true);
            return;
        }
        m_flags &= static_cast<uint16_t>(~kPlaying);
    }
}

// Runs the frames before the target under kSeeking, then the target without it, and returns the
// target's result. With rewindAllowed false, runToFrame goes straight to the target and nothing is
// rebuilt. A nonzero m_status is returned before anything moves.
int32_t ScriptThread::seekFrame(int32_t target, bool rewindAllowed)
{
    if (m_status != 0)
        return m_status;
    if (!m_movie || !m_player)
        return kNoMovie;
    ScriptPlayer* movie = m_movie;
    if (!movie->headerParsed())
        return kTagWait;
    bool streamedSound = movie->requestFlags() & ScriptPlayer::kRequestStreamingSound;
    bool definitionsOnlyMain = isMainThread() && movie->isDefinitionsOnly();
    if (definitionsOnlyMain && !streamedSound)
        return kTagHandled;
    if (m_flags & kFrozen)
        return kTagHandled;
    if (!(m_flags & kRootCreated) && !definitionsOnlyMain) {
        if (m_host && !m_host->createRootObject(*this))
            return kNoRootObject;
        m_flags |= kRootCreated;
    }
    if (!rewindAllowed)
        return runToFrame(target);
    if (m_currentFrame > target) {
        m_reader.setPosition(m_firstTagPosition);
        m_currentFrame = -1;
        m_frameLabelPosition = -1;
        m_flags &= static_cast<uint16_t>(~kEndReached);
        // The root's children are saved and rebuilt from the replay; the merge keeps the old objects
        // that the target frame describes again. A root outside any display list rebuilds through a
        // state of its own.
        std::unique_ptr<TimelineRebuild> ownRebuild;
        TimelineRebuild* rebuild = nullptr;
        int32_t slot = m_displayList ? 0 : 1;
        if (m_rootObject) {
            DisplayList* list = m_displayList ? m_displayList : m_rootObject->getDisplayList();
            if (list) {
                rebuild = &list->rebuild();
            } else {
                ownRebuild = std::make_unique<TimelineRebuild>(m_player);
                rebuild = ownRebuild.get();
            }
            // The old children must be detached before the replay, or its placements would land
            // among them.
            rebuild->beginRebuild(m_rootObject, slot);
        }
        m_flags |= kSeeking | kPositionJumped;
        // A seek from frame 10 to frame 4 replays 0 to 3 here and runs 4 once the flag is cleared.
        runToFrame(target - 1);
        m_flags &= static_cast<uint16_t>(~kSeeking);
        int32_t result = runToFrame(target);
        // The merge waits for the target frame, whose placements help decide which old objects
        // stay. It runs even if that frame failed, because the entry pushed by beginRebuild must
        // come off again.
        if (rebuild)
            rebuild->mergeRebuild(slot);
        return result;
    }
    m_flags |= kSeeking | kPositionJumped;
    runToFrame(target - 1);
    m_flags &= static_cast<uint16_t>(~kSeeking);
    return runToFrame(target);
}

void ScriptThread::gotoAndStop(int32_t frame)
{
    m_flags &= static_cast<uint16_t>(~(kPlaying | kPlayingShadow));
    ScriptPlayer::stopStreamSound(*this);
    setEmbeddedVideoPlaying(false);
    seekFrame(std::max(frame, 0), true);
}

void ScriptThread::play(bool rewindAtEnd)
{
    m_flags |= kPositionJumped;
    // With 10 frames the rewind applies from frame 9 on. It must come before the flags are set
    // below, because gotoAndStop clears them.
    if (!(m_flags & kLoop) && rewindAtEnd && m_currentFrame >= m_frameCount - 1)
        gotoAndStop(0);
    m_flags |= kPlaying | kPlayingShadow;
    setEmbeddedVideoPlaying(true);
}

void ScriptThread::stop()
{
    m_flags &= static_cast<uint16_t>(~(kPlaying | kPlayingShadow));
    ScriptPlayer::stopStreamSound(*this);
    setEmbeddedVideoPlaying(false);
}

void ScriptThread::setEmbeddedVideoPlaying(bool on)
{
    if (m_host)
        m_host->setEmbeddedVideoPlaying(*this, on);
}

void ScriptThread::suspendEmbeddedVideo(bool resume)
{
    if (m_host)
        m_host->suspendEmbeddedVideo(*this, resume);
}

} // namespace tapestry
