/*
 * Adapts a loaded ScriptPlayer to the interface that the player's frame tick uses. Most calls
 * forward to the held movie, with its frame size converted to pixels on the way. A step advances
 * the sprite timelines below the root and then the main timeline, while the stream sound query
 * combines the movie's stream record, its channel and the host's mixer into one status. The free
 * function at the end gathers the movies behind a player's root and levels.
 */
#include "runtime/movie/ScriptPlayerMovie.h"

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

int32_t ScriptPlayerMovie::getVersion() const { return m_movie.getVersion(); }

double ScriptPlayerMovie::frameRate() const { return m_movie.frameRate(); }

double ScriptPlayerMovie::framePeriod() const { return m_movie.framePeriod(); }

void ScriptPlayerMovie::setFrameRate(double rate) { m_movie.setFrameRate(rate); }

int32_t ScriptPlayerMovie::currentFrame() const { return m_movie.currentFrame(); }

int32_t ScriptPlayerMovie::level() const { return m_movie.layerNumber(); }

// Only the maxima of the frame rectangle count, in whole pixels.
int32_t ScriptPlayerMovie::frameWidth() const { return m_movie.frameRect().xmax / 20; }

// Twenty units make a pixel and the division drops the remainder: a ymax of 8010 gives 400.
int32_t ScriptPlayerMovie::frameHeight() const { return m_movie.frameRect().ymax / 20; }

bool ScriptPlayerMovie::runsBytecode() const { return m_movie.isBytecodeContent(); }

void ScriptPlayerMovie::suspendEmbeddedVideo(bool resume) { m_movie.suspendEmbeddedVideo(resume); }

void ScriptPlayerMovie::stepFrame()
{
    ++m_stepsRun;
    // The sprites' timelines first: a sprite that the main timeline's step places shows its first
    // frame until the next step.
    ScriptThread::stepSpriteTimelines(m_movie.rootObject());
    m_movie.stepFrame(1, 0);
}

bool ScriptPlayerMovie::streamSound(StreamSoundStatus& status) const
{
    const StreamSoundInfo* record = m_movie.streamSound();
    const SoundChannel* channel = record ? record->channel : nullptr;
    if (!channel)
        return false;
    // Cleared only once a channel is known, so a false result leaves the caller's status
    // untouched. Without a mixer the playback fields keep these defaults.
    status = StreamSoundStatus {};
    // The channel's format was the stream's when it started; the record's count changes block by block.
    const int64_t samplesPerFrame = record->samplesPerBlock > 0 ? record->samplesPerBlock : channel->format.sampleCount;
    status.hasFormat = samplesPerFrame > 0;
    // Each step of the rate shift doubles the count: 576 samples with a shift of 1 become 1152.
    status.samplesPerFrame44k = static_cast<int32_t>(samplesPerFrame << channel->format.rateShift());
    SoundMix* mix = m_movie.host() ? m_movie.host()->soundMix() : nullptr;
    if (!mix)
        return true;
    const SoundMix::StreamPlayback playback = mix->streamPlayback(*channel, samplesPerFrame);
    status.attached = playback.attached;
    status.playing = playback.attached && !playback.drained;
    status.stopped = playback.stopped;
    status.ended = playback.ended;
    status.positionFrames = playback.frames;
    return true;
}

std::vector<ScriptPlayer*> layerMoviesOf(const CorePlayer* player)
{
    std::vector<ScriptPlayer*> movies;
    if (!player)
        return movies;
    if (PlayerMovie* root = player->rootMovie(); root && root->scriptMovie())
        movies.push_back(root->scriptMovie());
    // Levels that are null or have no ScriptPlayer are skipped, so an index in the result is not a
    // level number.
    for (const std::unique_ptr<PlayerMovie>& level : player->levelMovies()) {
        if (level && level->scriptMovie())
            movies.push_back(level->scriptMovie());
    }
    return movies;
}

} // namespace tapestry
