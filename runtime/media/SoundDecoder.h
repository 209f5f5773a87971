#pragma once

#include "runtime/media/SoundFormat.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// The decoder of one sound: turns the data of a sound record into 16-bit sample frames (one sample
// per channel, interleaved). Calling order: setUp (which resets), then decode as often as needed (a
// null destination skips frames), conceal when a stream has no new data. The record's data is
// read through the record at each call, so it may move between calls.
class SoundDecoder {
public:
    // Frames a decoder without a limit reports as available.
    static constexpr int32_t kUnlimited = 0x40000000;

    SoundDecoder() = default;
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // Stores the record and its data, then reset(record, start).
    virtual void setUp(SoundFormat* record, int32_t start, int32_t extra);
    // The mixer's notice that a decode gave fewer frames than asked.
    virtual void shortRead(SoundFormat*) { }
    // Frames produced into destination (interleaved 16-bit samples, or the stored bytes of raw
    // data); a null destination skips.
    virtual int32_t decode(void* destination, int32_t frames, int32_t extra);
    virtual int32_t status(int32_t) { return 0; }
    // Audio for a gap when no new data came.
    virtual int32_t conceal(void*, int32_t) { return 0; }
    virtual int32_t framesAvailable() { return kUnlimited; }
    virtual int32_t activity(int32_t) { return 100; }
    // Whether the decoder still points into [start, start + length).
    virtual int32_t holdsInput(const uint8_t*, int32_t) { return 0; }
    virtual int32_t query8() { return 0; }
    virtual ~SoundDecoder();
    virtual int32_t query11() { return 1; }
    virtual int32_t forwardStatus(SoundDecoder* other) { return other ? other->status(8) : 0; }
    virtual int32_t query13() { return 1; }
    virtual void reset(SoundFormat*, int32_t) { }

    SoundFormat* record() const { return m_record; }

protected:
    // The record's data and length now (null when it has none).
    const uint8_t* data() const { return m_record ? m_record->sampleData() : nullptr; }
    int32_t dataLength() const { return m_record && m_record->sampleData() ? m_record->sampleDataLength : 0; }

    SoundFormat* m_record = nullptr;
    const uint8_t* m_data = nullptr;
    // A work buffer some decoders use; freed here.
    uint8_t* m_work = nullptr;
};

// The decoder of a codec value (the format word without its low four bits): raw PCM (0x00, 0x30),
// ADPCM (0x10), MP3 (0x20), Nellymoser (0x40, 0x50, 0x60), G.711 (0x70, 0x80), Speex (0xB0) and
// the ring of a sound whose samples script code writes (0x100); null for every other value.
std::unique_ptr<SoundDecoder> createBuiltinSoundDecoder(int32_t codecValue);

// A stream's decoders, one per codec family, made on first use; AAC (0xA0) only here.
class SoundDecoderSet {
public:
    using Factory = std::unique_ptr<SoundDecoder> (*)(void* player, int32_t codecValue);

    explicit SoundDecoderSet(void* player, Factory factory = nullptr);
    // The family's cached decoder; when none is cached and create is set, one is made (null for
    // codecs outside the table).
    SoundDecoder* get(int32_t codecValue, bool create);

private:
    enum Family { kPcm, kAdpcm, kMp3, kNellymoser, kSpeex, kG711, kAac, kFamilies };
    static int familyOf(int32_t codecValue);

    void* m_player;
    Factory m_factory;
    std::unique_ptr<SoundDecoder> m_decoders[kFamilies];
};

} // namespace tapestry
