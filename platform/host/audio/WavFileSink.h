#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tapestry {

class SoundMix;
class SoundOutputDevice;

// The sound output of a headless run kept in a WAV file: 44.1 kHz, 16-bit stereo PCM, the mixer's
// buffers in the order it mixed them. The file's device (device()) is open from the start and never
// closes, so the frame tick mixes a buffer for every 1,024 frames of the player's clock from its
// first poll, silence included: sample n of the file is n / 44,100 seconds after that poll. The
// sizes in the header are written by finish() (and by the destructor when finish was not called).
// The sink outlives its devices; a device made after finish() writes nothing.
class WavFileSink {
public:
    static constexpr int32_t kRate = 44100;
    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kBufferFrames = 1024;

    // Creates (or truncates) the file and writes its header.
    static Result<std::unique_ptr<WavFileSink>> create(const std::string& path);
    ~WavFileSink();
    WavFileSink(const WavFileSink&) = delete;
    WavFileSink& operator=(const WavFileSink&) = delete;

    // A mixer device that writes every buffer it is handed into this file.
    std::unique_ptr<SoundOutputDevice> device(SoundMix& mix);
    // Appends whole sample frames of 16-bit little-endian PCM, left then right; a failed write is
    // kept for finish().
    void append(const uint8_t* pcm, size_t bytes);
    // Writes the header's sizes and closes the file; the first write error when there was one.
    Status finish();

    // The sample frames (a left and a right sample each) written so far.
    int64_t framesWritten() const { return m_frames; }
    const std::string& path() const { return m_path; }

private:
    WavFileSink(std::string path, std::FILE* file);

    std::string m_path;
    std::FILE* m_file = nullptr;
    int64_t m_frames = 0;
    std::string m_failure;
};

} // namespace tapestry
