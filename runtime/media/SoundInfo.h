#pragma once

#include <cstdint>

namespace tapestry {

// One point of a sound's volume envelope.
struct SoundEnvelopePoint {
    uint32_t position; // samples at 44.1 kHz
    uint16_t leftLevel;
    uint16_t rightLevel;
};

// A SOUNDINFO record: how a sound of a movie is started. The envelope count is kept as read; at
// most the first kMaxEnvelopePoints points are stored and used.
struct SoundInfo {
    static constexpr int kMaxEnvelopePoints = 8;
    enum Flags : uint8_t {
        kHasInPoint = 1,
        kHasOutPoint = 2,
        kHasLoops = 4,
        kHasEnvelope = 8,
    };
    enum SyncFlags : uint8_t {
        kSyncNoMultiple = 1,
        kSyncStop = 2,
    };

    uint8_t flags;
    uint8_t syncFlags; // the flag byte's high four bits
    uint32_t inPoint;
    uint32_t outPoint;
    uint16_t loopCount;
    uint8_t envelopeCount;
    SoundEnvelopePoint envelope[kMaxEnvelopePoints];
};

} // namespace tapestry
