/*
 * Passes stream blocks to the root movie and, on the first ending, closes the movie's data and
 * stores the outcome in the shared m_ended, which also blocks later blocks and endings.
 */
#include "runtime/stage/RootMovieReceiver.h"

#include "runtime/movie/ScriptPlayer.h"

#include <utility>

namespace tapestry {

RootMovieReceiver::RootMovieReceiver(
    ScriptPlayer& movie, int32_t version, std::string path, std::shared_ptr<Ended> ended)
    : m_movie(movie)
    , m_version(version)
    , m_path(std::move(path))
    , m_ended(std::move(ended))
{
}

void RootMovieReceiver::append(const uint8_t* bytes, int32_t length)
{
    // An empty block returns before m_first is cleared, so the first real block still starts the
    // data.
    if (m_ended->has_value() || length <= 0 || m_movie.loadError() != kLoadErrorNone)
        return;
    m_movie.pushData(bytes, length, m_first);
    m_first = false;
    m_loaded += length;
}

void RootMovieReceiver::complete() { end(false); }

void RootMovieReceiver::fail() { end(true); }

void RootMovieReceiver::end(bool readFailed)
{
    if (m_ended->has_value())
        return;
    // Ended before the movie hears of it: nothing it does meanwhile takes more bytes.
    *m_ended = RootMovieStatus();
    m_movie.streamEnd();
    m_movie.loadComplete(true, m_version);
    // A read failure takes precedence over whatever loadStatus would say about the partial movie.
    if (readFailed) {
        *m_ended = RootMovieError { RootMovieError::CannotRead, "cannot read the root movie " + m_path };
        return;
    }
    *m_ended = RootMovieFile::loadStatus(m_movie, m_path);
}

} // namespace tapestry
