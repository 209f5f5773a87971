#include "runtime/movie/DebugInfoLoader.h"

#include "runtime/player/CorePlayer.h"

namespace tapestry {

DebugInfoLoader::DebugInfoLoader(CorePlayer* player, DebugInfoReceiver* debugger, ScriptPlayerHandle* movie)
    : ScriptPlayer(player)
    , m_debugger(debugger)
    , m_movie(movie)
{
    setRequestFlags(kRequestFlag);
    setDebugInfoLoad(true);
    if (m_movie)
        ++m_movie->refCount;
}

DebugInfoLoader::~DebugInfoLoader()
{
    if (m_movie)
        m_movie->release();
}

void DebugInfoLoader::feedMovieData(const uint8_t* data, int32_t length, bool*, bool) { appendOwnData(data, length); }

void DebugInfoLoader::loadComplete(bool success, int32_t)
{
    if (m_debugger)
        m_debugger->debugInfoArrived(m_movie);
    ScriptPlayer* movie = m_movie ? m_movie->movie : nullptr;
    if (movie && success && ownLength() > 0 && m_debugger)
        m_debugger->takeDebugInfo(ownData(), ownLength(), m_movie);
    // The movie waited for the file, found or not: one whose data is complete goes on now (not while
    // its player closes, which ends the load).
    CorePlayer* core = player();
    const bool playerGoing = !core || core->isClosed() || core->isClosing();
    if (movie && !playerGoing && movie->declaredLength() >= 0 && movie->loadedLength() >= movie->declaredLength()) {
        movie->afterData();
        core->startPlaying();
    }
    dropOwnData();
    delete this;
}

} // namespace tapestry
