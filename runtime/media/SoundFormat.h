#pragma once

#include <cstdint>

namespace tapestry {

// Gives the start of the data that a sound's bytes lie in, as it is now. A movie's copy of its data
// moves to new storage as it grows, so a format keeps positions in its owner's data and asks the
// owner through this at each use (null when the owner has no data).
using SoundDataResolver = const uint8_t* (*)(const void* owner);

// The format of a sound as the mixer plays it: the format byte of the movie (codec nibble, rate
// code, sample size bit, channels bit), where its data lies and how many samples it holds. A stream
// sound keeps one for its current block. prepare() derives the rate, channels and sample size from
// the format byte.
struct SoundFormat {
    // Codecs of the format nibble.
    enum Codec : int32_t {
        kUncompressedNative = 0,
        kAdpcm = 1,
        kMp3 = 2,
        kUncompressedLittleEndian = 3,
        kNellymoser16k = 4,
        kNellymoser8k = 5,
        kNellymoser = 6,
        kSpeex = 11,
    };

    // The audio header byte widened to 16 bits: codec in bits 4-15 (0x100 a sound whose samples
    // script code writes), rate code in bits 2-3, 16-bit samples in bit 1, stereo in bit 0.
    uint16_t format = 0;
    // The owner of the data the sample data lies in (a movie) and how to find that data now.
    const void* dataOwner = nullptr;
    SoundDataResolver dataResolver = nullptr;
    // Samples of the whole sound, or of one stream block.
    uint32_t sampleCount = 0;
    // Where the sample data lies in the owner's data, and its length.
    int32_t sampleDataPosition = 0;
    int32_t sampleDataLength = 0;
    // Samples to skip at the start of MP3 data.
    int16_t seekSamples = 0;
    // 1 for the sound of a generated movie.
    uint8_t generated = 0;
    // Samples per movie frame of a movie's sound stream (0 for any other sound).
    int32_t samplesPerMovieFrame = 0;
    // The sample count estimated from the data (estimateSamples).
    double estimatedSamples = 0;
    // A script sound's load state: all its data is there (clear while a URL load runs), and it is
    // waiting for more data before it plays on (set by the mixer when a channel ran out of data).
    uint8_t loadFinished = 1;
    uint8_t isBuffering = 0;

    // Derived by prepare(); for MP3 data that starts with a valid frame header, the size and samples
    // of that frame too.
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    int32_t mp3FrameBytes = 0;
    int32_t mp3SamplesPerFrame = 0;

    int32_t codec() const { return format >> 4; }
    // The codec value of the decoders' table: the format word without its low four bits.
    int32_t codecValue() const { return format & 0xFFF0; }
    // 0 5.5 kHz, 1 11 kHz, 2 22 kHz, 3 44 kHz.
    int32_t rateCode() const { return (format >> 2) & 3; }
    // How many times the rate code's samples make one sample at 44.1 kHz, as a shift: 3 for 5.5 kHz
    // down to 0 for 44 kHz.
    int32_t rateShift() const { return 3 - rateCode(); }

    // The rate the codec's decoder gives frames at: 8,000 for Nellymoser 8 kHz and both G.711
    // codecs, 16,000 for Nellymoser 16 kHz and Speex, else the rate code's.
    int32_t playbackRate() const;

    void setDataOwner(const void* owner, SoundDataResolver resolver)
    {
        dataOwner = owner;
        dataResolver = resolver;
    }
    void setSampleData(int32_t position, int32_t length)
    {
        sampleDataPosition = position;
        sampleDataLength = length;
    }
    // Sample data that does not move (the owner is the data itself).
    void setDirectData(const uint8_t* data, int32_t length)
    {
        dataOwner = data;
        dataResolver = [](const void* owner) { return static_cast<const uint8_t*>(owner); };
        setSampleData(0, length);
    }
    // The start of the owner's data now, or null without an owner or data.
    const uint8_t* dataStart() const { return dataResolver ? dataResolver(dataOwner) : nullptr; }
    // The address of the sample data now, or null. It holds only until the owner's data moves: a
    // reader uses it at once and keeps the format (its positions), never the address.
    const uint8_t* sampleData() const
    {
        const uint8_t* start = dataStart();
        return start ? start + sampleDataPosition : nullptr;
    }
    // Derives the rate, channel count and sample size from the format byte, and the first MP3
    // frame's size from its header.
    void prepare();
    // Raises the sample count to an estimate from the data, by codec (raw, ADPCM, MP3 and
    // Nellymoser data); other codecs keep their count.
    void estimateSamples();
};

// Whether sounds of the format word's codec can be decoded (the net stream drops other audio).
bool isDecodableSoundFormat(int32_t formatWord);

} // namespace tapestry
