#pragma once

#include <cstdint>

namespace tapestry {

// The sound format byte of an audio message: high nibble the codec, bits 2-3 the rate index (5512,
// 11025, 22050, 44100 Hz), bit 1 16-bit samples, bit 0 stereo.
enum SoundCodec : int32_t {
    kCodecPcm = 0,
    kCodecAdpcm = 1,
    kCodecMp3 = 2,
    kCodecPcmLittleEndian = 3,
    kCodecNellymoser16k = 4,
    kCodecNellymoser8k = 5,
    kCodecNellymoser = 6,
    kCodecG711ALaw = 7,
    kCodecG711MuLaw = 8,
    kCodecAac = 10,
    kCodecSpeex = 11,
};

inline int32_t soundCodecOf(uint8_t format) { return format >> 4; }
// The rate of the rate index.
int32_t soundRateOfIndex(uint8_t format);
// The rate the codec decodes at: 8000 for Nellymoser 8 kHz and G.711, 16000 for Nellymoser 16 kHz
// and Speex, else the rate index's.
int32_t formatSampleRate(uint8_t format);

// Samples one message of the format holds, from its payload length without the format byte; MP3 and
// AAC keep the previous count.
int32_t samplesPerMessage(uint8_t format, uint32_t payloadLength, int32_t previous);

// The speech codecs (Nellymoser 8 and 16 kHz, G.711, Speex) play as 16-bit mono PCM at a rate the
// output takes: the format byte and the sample count of the converted message, from the payload
// length without the format byte and the samples decoded. False for other codecs.
struct SpeechConversion {
    uint8_t format = 0;
    int32_t samples = 0;
};
bool speechConversion(uint8_t format, uint32_t payloadLength, int32_t decoded, SpeechConversion& out);

// Stretches `decoded` sample frames in place to `output` frames (output >= decoded, room for output
// frames) by linear interpolation, each of the interleaved channels on its own; the first two frames
// keep the decoded values and the last is the last decoded frame.
void stretchSamples(int16_t* samples, int32_t decoded, int32_t output, int32_t channels = 1);

// The strength of time compression for the milliseconds buffered against the target delay: 0 when
// the buffer is not long enough to compress (below 1.2 x target), else 16 past target + 1200 ms, 32
// past + 600, 64 past + 300, 128 otherwise.
int32_t timeCompressionStrength(int32_t bufferedMs, int32_t targetMs);

} // namespace tapestry
