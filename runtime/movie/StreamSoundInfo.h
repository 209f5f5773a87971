#pragma once

#include "runtime/media/SoundFormat.h"

#include <climits>
#include <cstdint>

namespace tapestry {

class SoundChannel;

// The stream sound of one timeline: the format its SoundStreamHead announced, the channel playing
// it, and how far the refill scanner has read ahead through the timeline's tags.
struct StreamSoundInfo {
    static constexpr int32_t kDefaultPlaybackFormat = 11;

    // The channel stalled or restarted and waits for data to accumulate.
    uint8_t buffering = 0;
    // The scanner met the End tag.
    uint8_t ended = 0;
    int32_t playbackFormat = kDefaultPlaybackFormat;
    // The stream's format, and the current block's data (a position in the movie data, read through
    // the movie) and samples.
    SoundFormat streamFormat;
    // From the head; 0 for a streamed-sound movie.
    int32_t samplesPerBlock = 0;
    // 1 when the movie is a streamed-sound movie.
    int32_t streamedMovie = 0;
    int32_t endPosition = INT_MAX;
    SoundChannel* channel = nullptr;
    // The timeline frame the scanner has reached and the position of the next tag it reads.
    int32_t frameCounter = 0;
    int32_t scanPosition = 0;
    // The sound transform.
    int32_t transform[5] = { 100, 100, 0, 0, 100 };

    // Back to a stream without a head: format, samples per block, streamed flag and end.
    void resetStream()
    {
        ended = 0;
        streamFormat = SoundFormat();
        samplesPerBlock = 0;
        streamedMovie = 0;
        endPosition = INT_MAX;
    }
};

} // namespace tapestry
