#pragma once

#include "runtime/player/PlayerStage.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class CorePlayer;
class ScriptPlayer;

// A loaded movie as the player's frame tick drives it: its version, frame rate and current frame,
// and one step of its main timeline per frame. The movie is not owned and must outlive the adapter
// (or be detached from the player first). Main thread only.
class ScriptPlayerMovie final : public PlayerMovie {
public:
    explicit ScriptPlayerMovie(ScriptPlayer& movie)
        : m_movie(movie)
    {
    }

    ScriptPlayer& movie() const { return m_movie; }

    int32_t getVersion() const override;
    double frameRate() const override;
    double framePeriod() const override;
    void setFrameRate(double rate) override;
    int32_t currentFrame() const override;
    // One frame forward (a stopped timeline stays where it is; a looping one wraps at its end).
    void stepFrame() override;
    // The main timeline's stream channel as its mixer plays it (false without one): its position
    // in the timeline's frames of the stream's samples per block (for a streamed-sound movie, its
    // first block's samples), playing until it drained. No movie is flagged muted.
    bool streamSound(StreamSoundStatus& status) const override;
    void suspendEmbeddedVideo(bool resume) override;
    ScriptPlayer* scriptMovie() const override { return &m_movie; }
    // The layer the movie plays in.
    int32_t level() const override;
    int32_t frameWidth() const override;
    int32_t frameHeight() const override;
    bool runsBytecode() const override;
    // The steps run so far, whether or not the timeline moved.
    int32_t stepsRun() const { return m_stepsRun; }

private:
    ScriptPlayer& m_movie;
    int32_t m_stepsRun = 0;
};

// The loaded movies of the player in its order: the root movie, then the movies of its levels.
std::vector<ScriptPlayer*> layerMoviesOf(const CorePlayer* player);

} // namespace tapestry
