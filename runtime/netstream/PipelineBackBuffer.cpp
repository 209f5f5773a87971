/*
 * Keeps reference-counted samples in two lists, one for video and one for audio plus markers, with
 * a running byte total and the positions of the key frames within the video list. Samples enter
 * through add, which makes room first when the total is high; trim drops what playback has passed,
 * and replayInto hands the rest out again. Each removal from the video list must also correct the
 * key-frame positions and the byte total, because later drops rely on both.
 */
#include "runtime/netstream/PipelineBackBuffer.h"

#include "runtime/netstream/MediaSample.h"

#include <algorithm>
#include <cstddef>

namespace tapestry {

namespace {

bool isAudioKind(const MediaSample* sample)
{
    return sample->kind == MediaSample::kAudioData || sample->kind == MediaSample::kMarker;
}

} // namespace

// The limits are tested against the total before this sample is counted, so one sample can carry
// the total past them. The caller keeps its own reference whether or not the sample is stored.
void PipelineBackBuffer::add(MediaSample* sample, bool force)
{
    if (!sample)
        return;
    const bool keyFrame = sample->priority == MediaSample::kKeyFrame;
    if (!force && m_totalBytes > kTrimBytes) {
        // The cheapest loss comes first: disposable frames go whatever their time, and whole spans
        // go only if that was not enough.
        dropDisposable(0, true);
        if (m_totalBytes > kTrimBytes) {
            if (keyFrameIndexes.size() >= 2) {
                dropToSecondKeyFrame();
            } else if (keyFrame) {
                // The arriving key frame starts a fresh span, so the older video can go whole.
                // With no video held, the bytes are all audio and everything is cleared.
                if (!videoSamples.empty())
                    clearVideo();
                else
                    clear();
            } else if (m_totalBytes > kHardLimitBytes || sample->kind == MediaSample::kVideoData) {
                return;
            }
        }
    }
    sample->addRef();
    // The size before the push is the position the sample is about to take.
    if (keyFrame && !isAudioKind(sample))
        keyFrameIndexes.push_back(static_cast<int32_t>(videoSamples.size()));
    (isAudioKind(sample) ? audioSamples : videoSamples).push_back(sample);
    m_totalBytes += sample->length;
}

void PipelineBackBuffer::dropDisposable(uint32_t limit, bool noLimit)
{
    // Runs from the back so that an erase shifts only entries already visited.
    for (size_t i = videoSamples.size(); i-- > 0;) {
        MediaSample* sample = videoSamples[i];
        if (sample->priority != MediaSample::kDisposableFrame || (!noLimit && sample->presentationTime() >= limit))
            continue;
        m_totalBytes -= sample->length;
        sample->release();
        videoSamples.erase(videoSamples.begin() + static_cast<std::ptrdiff_t>(i));
        // Key frames behind the erased entry move down by one: with positions 0 and 5, erasing
        // entry 3 leaves 0 and 4.
        for (int32_t& index : keyFrameIndexes) {
            if (index > static_cast<int32_t>(i))
                --index;
        }
    }
}

void PipelineBackBuffer::dropToSecondKeyFrame()
{
    if (keyFrameIndexes.size() < 2)
        return;
    const int32_t k = keyFrameIndexes[1];
    for (int32_t i = 0; i < k && i < static_cast<int32_t>(videoSamples.size()); ++i) {
        MediaSample* sample = videoSamples[static_cast<size_t>(i)];
        m_totalBytes -= sample->length;
        if (sample->priority == MediaSample::kConfiguration) {
            if (keptConfig)
                keptConfig->release();
            // The list's reference passes to keptConfig, so there is no release here. Its bytes
            // have already left the total.
            keptConfig = sample;
        } else {
            sample->release();
        }
    }
    videoSamples.erase(videoSamples.begin(),
        videoSamples.begin() + std::min<std::ptrdiff_t>(k, static_cast<std::ptrdiff_t>(videoSamples.size())));
    keyFrameIndexes.erase(keyFrameIndexes.begin());
    // Positions are rebased to the shortened list: 1, 31, 61 loses its first entry and, less 31,
    // becomes 0, 30.
    for (int32_t& index : keyFrameIndexes)
        index -= k;
}

void PipelineBackBuffer::trim(uint32_t timeMs)
{
    // The list size stands for "no sample at or before timeMs". With samples at 0, 20 and 40 and
    // timeMs 30, keep is 1: the first goes, and the one still playing at 30 stays.
    size_t keep = audioSamples.size();
    for (size_t i = 0; i < audioSamples.size(); ++i) {
        if (audioSamples[i]->timeMs <= timeMs)
            keep = i;
    }
    if (keep != audioSamples.size() && keep > 0) {
        for (size_t i = 0; i < keep; ++i) {
            m_totalBytes -= audioSamples[i]->length;
            audioSamples[i]->release();
        }
        audioSamples.erase(audioSamples.begin(), audioSamples.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    if (keyFrameIndexes.size() >= 2) {
        const size_t second = static_cast<size_t>(keyFrameIndexes[1]);
        if (second < videoSamples.size() && timeMs >= videoSamples[second]->timeMs)
            dropToSecondKeyFrame();
    }
    dropDisposable(timeMs, false);
}

void PipelineBackBuffer::replayInto(std::vector<MediaSample*>& list) const
{
    // The configuration goes first because it was taken from in front of the video that remains.
    if (keptConfig) {
        keptConfig->addRef();
        list.push_back(keptConfig);
    }
    for (MediaSample* sample : videoSamples) {
        sample->addRef();
        list.push_back(sample);
    }
    for (MediaSample* sample : audioSamples) {
        sample->addRef();
        list.push_back(sample);
    }
}

void PipelineBackBuffer::clearVideo()
{
    for (MediaSample* sample : videoSamples) {
        m_totalBytes -= sample->length;
        sample->release();
    }
    videoSamples.clear();
    // Only the reference is dropped; the bytes were subtracted when the configuration left the
    // video list.
    if (keptConfig) {
        keptConfig->release();
        keptConfig = nullptr;
    }
    keyFrameIndexes.clear();
}

void PipelineBackBuffer::clear()
{
    clearVideo();
    for (MediaSample* sample : audioSamples)
        sample->release();
    audioSamples.clear();
    // Covers the audio bytes, which the loop above does not subtract one by one.
    m_totalBytes = 0;
}

int32_t PipelineBackBuffer::firstTimeMs() const
{
    if (!audioSamples.empty())
        return static_cast<int32_t>(audioSamples.front()->timeMs);
    if (!videoSamples.empty())
        return static_cast<int32_t>(videoSamples.front()->timeMs);
    return -1;
}

} // namespace tapestry
