#pragma once

#include <cstdint>
#include <vector>

namespace tapestry {

class MediaSample;

// The samples the data feeder has pushed into the decode pipeline, kept so that a rebuilt pipeline
// or a seek inside what the pipeline already had is fed again without fetching the media: about the
// last key-frame interval of video and the audio of the same span. Each kept sample holds a
// reference of its own. Changed only under the stream's liveLock and the buffer manager's lock.
class PipelineBackBuffer {
public:
    static constexpr uint32_t kTrimBytes = 3145728;
    static constexpr uint32_t kHardLimitBytes = 4194304;

    PipelineBackBuffer() = default;
    ~PipelineBackBuffer() { clear(); }
    PipelineBackBuffer(const PipelineBackBuffer&) = delete;
    PipelineBackBuffer& operator=(const PipelineBackBuffer&) = delete;

    // Keeps a pushed sample; past 3 MB old spans give way, past 4 MB (or for video without a new
    // key frame) the sample is not kept. force skips the limits.
    void add(MediaSample* sample, bool force);
    // Drops what lies before the playhead: audio before the last sample at or before it, the first
    // key-frame span once the second key frame is reached, disposable frames before it.
    void trim(uint32_t timeMs);
    // Appends a new reference to every kept sample: the kept configuration, video, then audio.
    void replayInto(std::vector<MediaSample*>& list) const;
    void clear();
    void clearVideo();
    // The time of the first audio sample, else of the first video sample, else -1.
    int32_t firstTimeMs() const;

    bool empty() const { return audioSamples.empty() && videoSamples.empty() && !keptConfig; }
    uint32_t totalBytes() const { return m_totalBytes; }

    std::vector<MediaSample*> audioSamples;
    std::vector<MediaSample*> videoSamples;
    MediaSample* keptConfig = nullptr;
    std::vector<int32_t> keyFrameIndexes;

private:
    void dropDisposable(uint32_t limit, bool noLimit);
    void dropToSecondKeyFrame();

    uint32_t m_totalBytes = 0;
};

} // namespace tapestry
