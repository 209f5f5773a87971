#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>
#include <string>

namespace tapestry {

class StreamPlayer;

// A byte meter over the last 512 records, stamped with the player's millisecond clock: the current
// rate over the last two seconds (fading out in the second), and the rate over the whole ring with
// the marked gaps taken out.
class RateMeter {
public:
    static constexpr int32_t kRingSize = 512;
    static constexpr int16_t kData = 0;
    static constexpr int16_t kGapStart = 31;
    static constexpr int16_t kGapEnd = 32;

    struct Entry {
        uint32_t time = 0;
        uint32_t bytes = 0;
        int16_t kind = 0;
    };

    // Without a clock the meter records nothing and every rate is 0.
    void setClock(StreamPlayer* clock) { m_clock = clock; }
    void add(uint32_t bytes, int32_t value);
    void mark(int16_t kind);
    uint64_t currentRate() const;
    uint64_t maxRate() const;
    void reset();

    double total = 0;
    uint32_t count = 0;
    int32_t lastValue = 0;

    // For tests: the ring as it stands.
    const Entry& entry(int32_t slot) const { return m_ring[slot]; }

protected:
    uint32_t now() const;

    Entry m_ring[kRingSize];
    StreamPlayer* m_clock = nullptr;
};

// The samples handed to a decode pipeline (body size and sample time) over the first 256 slots, with
// the process's CPU and memory samples beside them.
class PlaybackMeter final : public RateMeter {
public:
    static constexpr int32_t kSlots = 256;

    void add(uint32_t bytes, uint32_t time, int32_t value, double cpuUsage, double memoryBytes);
    double rate() const;
    void reset();

    uint32_t minTime = 0xFFFFFFFF;
    uint32_t maxTime = 0;
    int32_t startClock = -1;
    double cpuSum = 0;
    double memorySum = 0;
    uint32_t sampleCount = 0;
};

// The byte counters of a stream.
class StreamStatistics {
public:
    void setClock(StreamPlayer* clock);
    // Every meter empty again (a closed stream starts its counts afresh).
    void reset();

    // A received message of the type: its kind's meter and the meter of all received bytes; a video
    // message also adds a 100-byte record to the other meter.
    void recordReceived(uint32_t bytes, uint8_t messageType);
    void markGap(int16_t kind);
    // A sample handed to the decode pipeline: its body size and time, and the kind of data it
    // holds, with the process's CPU seconds per processor and its memory (pages x 4096) sampled
    // now. With diagnostics on, the diagnostics meter takes it too, stamped with the player's
    // milliseconds.
    void recordPipelineSample(uint32_t bytes, uint32_t timeMs, int32_t kind, bool diagnosticsOn, uint32_t playerMs);
    // Kind 0 all received bytes, 8 or 40 audio, 9 or 41 video, 18 or 50 data, 51 the other meter; 0 for
    // other kinds.
    uint64_t bytesPerSecond(int32_t kind);
    uint64_t byteCount(int32_t kind);
    uint64_t maxBytesPerSecond();
    double playbackBytesPerSecond();

    // What the diagnostics line reports about a playback.
    struct LineInputs {
        bool hasPipeline = false;
        double fpsSum = 0;
        int32_t fpsSamples = 0;
        uint32_t droppedFrames = 0;
        int32_t videoCodec = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t pipelineVideoMode = 1;
        bool stageVideo = false;
        std::string url;
    };
    // The line written to the log at close; empty when no frame statistics were collected.
    std::string diagnosticsLine(const LineInputs& inputs);

    TMutex lock;
    RateMeter received;
    RateMeter audio;
    RateMeter video;
    RateMeter data;
    RateMeter other;
    PlaybackMeter pipeline;
    PlaybackMeter diagnostics;

private:
    RateMeter* meterFor(int32_t kind);
};

} // namespace tapestry
