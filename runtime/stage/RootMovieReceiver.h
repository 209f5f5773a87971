#pragma once

#include "runtime/net/PlayerLoadStream.h"
#include "runtime/stage/RootMovieFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tapestry {

class ScriptPlayer;

// The receiver of the root movie's load (load flag 0x8): the stream's bytes go to the root movie as
// they arrive (the first block starting its data), and the stream's end ends the movie's data and
// completes its load for the version. How the load ended is kept where its starter holds it, so that
// the launch can wait for it and report it: Ok once the movie's header was read; otherwise why not. A
// movie whose load failed takes nothing more.
class RootMovieReceiver final : public PlayerLoadReceiver {
public:
    // Empty until the load ends.
    using Ended = std::optional<RootMovieStatus>;

    // path names the movie in the messages.
    RootMovieReceiver(ScriptPlayer& movie, int32_t version, std::string path, std::shared_ptr<Ended> ended);

    void expectLength(int32_t length) override { m_total = length; }
    void append(const uint8_t* bytes, int32_t length) override;
    bool isDone() const override { return m_ended->has_value(); }
    void complete() override;
    void fail() override;
    bool hasFailed() const override { return m_ended->has_value() && !m_ended->value().ok(); }
    int32_t bytesLoaded() const override { return m_loaded; }
    int32_t bytesTotal() const override { return m_total; }
    void cancelLoad() override { fail(); }

private:
    void end(bool readFailed);

    ScriptPlayer& m_movie;
    int32_t m_version;
    std::string m_path;
    std::shared_ptr<Ended> m_ended;
    int32_t m_loaded = 0;
    int32_t m_total = -1;
    bool m_first = true;
};

} // namespace tapestry
