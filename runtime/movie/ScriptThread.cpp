/*
 * Carries a timeline through its life: creation, reset, binding to a range of tags, registration
 * in the player's lists, and teardown. A placed sprite or movie copy reads its tags through data
 * shared with a movie, and a recursive walk over the display tree steps these timelines. The host
 * gives access to the mixer and the audio sinks, so it must be set before sound work has an
 * effect; likewise, actions can be parked only after lists are attached.
 */
#include "runtime/movie/ScriptThread.h"

#include "runtime/media/AttachedAudioSink.h"
#include "runtime/media/SoundMix.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SceneData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

ScriptThread::ScriptThread(CorePlayer* player)
    : m_flags(kPositionJumped)
    , m_player(player)
{
    // The reset keeps flags it does not name, so a new timeline ends up with kPositionJumped,
    // kLoop, kPlaying and kPlayingShadow, 0x0087 together.
    resetThread();
    m_flags &= static_cast<uint16_t>(~kNoLoadEvent);
}

ScriptThread::~ScriptThread()
{
    m_dataLength = 0;
    releaseAttachedAudio();
    // Stopped while the stream record still exists; the record is deleted only after the mixer has
    // let go of the root object and of this timeline.
    ScriptPlayer::stopStreamSound(*this);
    if (m_host) {
        if (SoundMix* mix = m_host->soundMix()) {
            mix->forgetDisplay(m_rootObject);
            mix->removeTimelineChannels(this);
        }
    }
    delete m_streamSound;
    m_streamSound = nullptr;
    if (m_lists)
        m_lists->purgeMovieActions(this);
    if (m_handle) {
        // Other holders may keep the handle longer than the timeline lives, so they must find null
        // in it. The pointer is cleared first because the release can delete the record.
        m_handle->movie = nullptr;
        m_handle->release();
    }
    m_reader.detach();
}

void ScriptThread::setRootObject(SObject* object)
{
    if (object == m_rootObject)
        return;
    // The timeline's sounds belong to its root object (see SoundTags' belongToTimeline).
    if (m_rootObject && m_host) {
        if (SoundMix* mix = m_host->soundMix())
            mix->forgetDisplay(m_rootObject);
    }
    m_rootObject = object;
}

void ScriptThread::resetThread()
{
    m_currentFrame = -1;
    m_frameLabelPosition = -1;
    m_flags &= static_cast<uint16_t>(~(kEndReached | kSkipNextStep | kSeeking));
    m_dataLength = 0;
    m_reader.setPosition(0);
    m_reader.detach();
    m_frameCount = 0;
    m_status = 0;
    // Forgotten so that tags at the same positions are handled anew after the reset.
    m_loadedBytecode.clear();
    m_sceneData.reset();
    m_flags |= kLoop | kPlaying | kPlayingShadow;
    if (m_streamSound) {
        ScriptPlayer::stopStreamSound(*this);
        m_streamSound->playbackFormat = StreamSoundInfo::kDefaultPlaybackFormat;
    }
}

std::string_view ScriptThread::frameLabel() const
{
    const uint8_t* data = m_reader.data();
    if (!data || m_frameLabelPosition < 0)
        return {};
    // The view points into the movie's data, so it must not be kept across a point where that data
    // can move.
    return { reinterpret_cast<const char*>(data + m_frameLabelPosition), static_cast<size_t>(m_frameLabelLength) };
}

void ScriptThread::requestPlayerAbort()
{
    if (m_player)
        m_player->requestAbort();
}

void ScriptThread::attachToLists(TimelineLists* lists)
{
    // Queued actions refer to this timeline and do not follow it to other lists; they are dropped
    // here.
    if (m_lists)
        m_lists->purgeMovieActions(this);
    m_lists = lists;
    if (lists)
        lists->registry.add(this);
}

void ScriptThread::parkActions()
{
    if (!m_lists)
        return;
    if (!m_parkedActions)
        m_parkedActions = std::make_unique<ActionList[]>(TimelineLists::kActionListCount);
    for (int32_t i = 0; i < TimelineLists::kActionListCount; ++i)
        m_lists->actionLists[i].moveThreadActions(this, m_parkedActions[i], false);
}

void ScriptThread::releaseParkedActions()
{
    if (!m_lists || !m_parkedActions)
        return;
    // The emptied parked lists stay allocated for the next import.
    for (int32_t i = 0; i < TimelineLists::kActionListCount; ++i)
        m_parkedActions[i].moveThreadActions(this, m_lists->actionLists[i], false);
}

void ScriptThread::bindSprite(const SCharacter& sprite)
{
    ScriptPlayer* movie = sprite.owner;
    if (!movie || sprite.type != SCharacter::kSprite)
        return;
    int32_t start = sprite.dataPosition;
    int32_t end = start + sprite.kind.sprite.bodyLength;
    m_reader.share(movie->reader(), start, end);
    m_firstTagPosition = start;
    // An end position in the movie's data, not a size: a body of 120 bytes at position 500 gives
    // 620.
    m_dataLength = end;
    m_dataFileOffset = sprite.dataFileOffset;
    m_frameCount = sprite.kind.sprite.frameCount;
    m_currentFrame = -1;
    m_flags |= kRootCreated;
}

void ScriptThread::bindMovieCopy(ScriptPlayer& copy)
{
    // Unlike a sprite's binding, this one also sets the movie, so characters and flags are looked
    // up in the copy.
    m_movie = &copy;
    m_reader.share(copy.reader(), copy.firstTagPosition(), copy.dataLength());
    m_firstTagPosition = copy.firstTagPosition();
    m_dataLength = copy.dataLength();
    m_dataFileOffset = copy.dataFileOffset();
    m_frameCount = copy.frameCount();
    m_currentFrame = -1;
    m_flags |= kRootCreated;
}

void ScriptThread::stepSpriteTimelines(SObject* node)
{
    if (!node)
        return;
    for (SObject* child = node->firstChild(); child;) {
        // A child's step changes only the child's own children.
        SObject* next = child->nextSibling();
        stepSpriteTimelines(child);
        ScriptThread* thread = child->thread();
        // A sprite steps its timeline, and so does a copy of a loaded movie's root (the copy's tags).
        const bool copyTimeline
            = child->kind() == SCharacter::kMovieCopy && thread && thread->movie() && thread->movie()->copySource();
        // A main timeline is excluded here, since a shown movie's own one is stepped separately
        // below.
        if (thread && (child->kind() == SCharacter::kSprite || copyTimeline) && !thread->isMainThread())
            thread->stepFrame(1, 0);
        // A movie a Loader shows plays its own main timeline, at the frame rate of the movie that
        // shows it; its root node's timeline is not that one.
        ScriptPlayer* loaded = child->kind() == SCharacter::kMovieCopy ? child->movie() : nullptr;
        // Only the node that is the loaded movie's root counts, so other nodes referring to that
        // movie do not step it again. Its children were already stepped by the recursion.
        if (loaded && loaded->rootObject() == child)
            static_cast<ScriptThread*>(loaded)->stepFrame(1, 0);
        child = next;
    }
}

ScriptPlayerHandle* ScriptThread::handle()
{
    if (!m_handle)
        m_handle = new ScriptPlayerHandle { m_movie, 1 };
    return m_handle;
}

void ScriptThread::feedAttachedAudio(const int16_t* samples, int32_t count, const void* source)
{
    if (m_attachedAudio && m_attachedAudioSource != source)
        releaseAttachedAudio();
    if (!m_attachedAudio && m_host) {
        m_attachedAudio = m_host->createAttachedAudioSink(*this, source);
        // Without a sink the source stays null and these samples are dropped; the next call tries
        // to create one again.
        m_attachedAudioSource = m_attachedAudio ? source : nullptr;
    }
    if (m_attachedAudio)
        m_attachedAudio->feed(samples, count);
}

void ScriptThread::releaseAttachedAudio()
{
    delete m_attachedAudio;
    m_attachedAudio = nullptr;
    m_attachedAudioSource = nullptr;
}

} // namespace tapestry

namespace tapestry {

const std::string* ScriptThread::cachedTargetPath(char separator) const
{
    // Any separator other than a dot selects the slash path. The returned pointer refers to the
    // cache itself, so it is good only until the path is replaced or cleared.
    const std::optional<std::string>& path = separator == '.' ? m_dotPath : m_slashPath;
    return path ? &*path : nullptr;
}

void ScriptThread::cacheTargetPath(char separator, const std::string& path)
{
    (separator == '.' ? m_dotPath : m_slashPath) = path;
}

void ScriptThread::clearTargetPathCache()
{
    m_slashPath.reset();
    m_dotPath.reset();
}

} // namespace tapestry
