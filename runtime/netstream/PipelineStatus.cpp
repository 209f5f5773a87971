/*
 * Stores what the decode side reports into atomic fields that the stream reads later. Where a
 * report has both values and a flag, the values are stored first, so a reader that sees the flag
 * also finds its values.
 */
#include "runtime/netstream/PipelineStatus.h"

#include "runtime/foundation/platform/PlatformEvent.h"

#include <cstring>

namespace tapestry {

// The wake event is left as it was set.
void PipelineStatus::reset()
{
    newVideoMode = 0;
    drained = false;
    newWidth = newHeight = 0;
    resetClock = false;
    newAudioRate = newAudioLayout = clockValue = 0;
    decodeError = false;
    errorCode = 0;
    pipelineState = 2;
    modeHint = 0;
    releaseFrame = backBufferSeek = surfaceReady = surfaceRedrawn = false;
    ready = true;
}

void PipelineStatus::noteVideoMode(int32_t, int32_t second) { newVideoMode = second; }

void PipelineStatus::noteDrained(int32_t) { drained = true; }

void PipelineStatus::noteVideoSize(int32_t width, int32_t height)
{
    newWidth = width;
    newHeight = height;
}

// A given format must have eight readable bytes, in native byte order but with no alignment
// needed; null stores zeros. A layout word of 0x0202 means two channels of two bytes.
void PipelineStatus::noteAudioFormat(int32_t value, const uint8_t* format)
{
    int32_t words[2] = { 0, 0 };
    if (format)
        std::memcpy(words, format, sizeof(words));
    newAudioRate = words[0];
    newAudioLayout = words[1];
    clockValue = value;
    resetClock = true;
}

void PipelineStatus::noteDecodeError(int32_t, int32_t code)
{
    errorCode = code;
    decodeError = true;
}

void PipelineStatus::notePipelineState(int32_t, int32_t state)
{
    if ((state == 1 || state == 2) && m_wakeEvent)
        m_wakeEvent->signal();
    pipelineState = state;
}

void PipelineStatus::noteModeHint(int32_t value) { modeHint = value; }

void PipelineStatus::noteReleaseFrame() { releaseFrame = true; }

void PipelineStatus::noteDisplayChange() { }

void PipelineStatus::noteBackBufferSeek() { backBufferSeek = true; }

void PipelineStatus::noteSurfaceReady()
{
    // Cleared first, so that a newly ready surface does not appear already redrawn.
    surfaceRedrawn = false;
    surfaceReady = true;
}

void PipelineStatus::noteReady(int32_t flag) { ready = flag != 0; }

} // namespace tapestry
