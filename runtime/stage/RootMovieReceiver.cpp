#include "runtime/stage/RootMovieReceiver.h"

#include "runtime/movie/ScriptPlayer.h"

#include <utility>

namespace tapestry {

RootMovieReceiver::RootMovieReceiver(
    ScriptPlayer& movie, int32_t version, std::string path, std::shared_ptr<Outcome> outcome)
    : m_movie(movie)
    , m_version(version)
    , m_path(std::move(path))
    , m_outcome(std::move(outcome))
{
}

void RootMovieReceiver::append(const uint8_t* bytes, int32_t length)
{
    if (m_outcome->ended || length <= 0 || m_movie.loadError() != kLoadErrorNone)
        return;
    m_movie.pushData(bytes, length, m_first);
    m_first = false;
    m_loaded += length;
}

void RootMovieReceiver::complete() { end(false); }

void RootMovieReceiver::fail() { end(true); }

void RootMovieReceiver::end(bool readFailed)
{
    if (m_outcome->ended)
        return;
    m_outcome->ended = true;
    m_movie.streamEnd();
    m_movie.loadComplete(true, m_version);
    if (readFailed) {
        m_outcome->status = RootMovieFile::Status::CannotRead;
        m_outcome->error = "cannot read the root movie " + m_path;
        return;
    }
    m_outcome->status = RootMovieFile::loadOutcome(m_movie, m_path, m_outcome->error);
}

} // namespace tapestry
