#include "runtime/movie/ScriptPlayerMovie.h"

#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"

namespace tapestry {

int32_t ScriptPlayerMovie::getVersion() const { return m_movie.getVersion(); }

double ScriptPlayerMovie::frameRate() const { return m_movie.frameRate(); }

double ScriptPlayerMovie::framePeriod() const { return m_movie.framePeriod(); }

void ScriptPlayerMovie::setFrameRate(double rate) { m_movie.setFrameRate(rate); }

int32_t ScriptPlayerMovie::currentFrame() const { return m_movie.currentFrame(); }

void ScriptPlayerMovie::stepFrame()
{
    ++m_stepsRun;
    // The sprites' timelines first: a sprite that the main timeline's step places shows its first
    // frame until the next step.
    ScriptThread::stepSpriteTimelines(m_movie.rootObject());
    m_movie.stepFrame(1, 0);
}

} // namespace tapestry
