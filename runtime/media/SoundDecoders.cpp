/*
 * Turns the stored data of sound records into sample frames, with one decoder class per codec and
 * a factory and a cache that choose among them. setUp stores the record and calls reset, after
 * which decode continues from where the last call stopped. Decoders keep offsets or their own
 * copies instead of pointers into the data, which is looked up through the record at each call.
 * Nellymoser, Speex and G.711 keep samples or bytes left from one record and give them before the
 * next record's, so reset there only makes the new data readable. A null destination moves a
 * decoder forward without writing.
 */
#include "runtime/media/SoundDecoders.h"
#include "runtime/media/AacSoundDecoder.h"

#include "runtime/media/Mp3StreamDecoder.h"
#include "runtime/media/SampleDataRing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <speex/speex.h>

namespace tapestry {

// ---- The base and the factory ----

SoundDecoder::~SoundDecoder() { std::free(m_work); }

// The record is stored before reset runs, so an override of reset can already use data() and
// dataLength().
void SoundDecoder::setUp(SoundFormat* record, int32_t start, int32_t)
{
    m_record = record;
    m_data = record ? record->sampleData() : nullptr;
    reset(record, start);
}

int32_t SoundDecoder::decode(void*, int32_t, int32_t) { return 0; }

std::unique_ptr<SoundDecoder> createBuiltinSoundDecoder(int32_t codecValue)
{
    switch (codecValue) {
    case 0x00:
    case 0x30:
        return std::make_unique<PcmSoundDecoder>();
    case 0x10:
        return std::make_unique<AdpcmSoundDecoder>();
    case 0x20:
        return std::make_unique<Mp3StreamDecoder>();
    case 0x40:
    case 0x50:
    case 0x60:
        return std::make_unique<NellymoserSoundDecoder>();
    case 0x70:
        return std::make_unique<G711SoundDecoder>(true);
    case 0x80:
        return std::make_unique<G711SoundDecoder>(false);
    case 0xB0:
        return std::make_unique<SpeexSoundDecoder>();
    case 0x100:
        return std::make_unique<SampleDataRing>();
    // AAC (0xA0) ends here too and gives null; SoundDecoderSet::get makes that decoder itself.
    default:
        return nullptr;
    }
}

SoundDecoderSet::SoundDecoderSet(void* player, Factory factory)
    : m_player(player)
    , m_factory(factory)
{
}

// Codec values of one family share a cache slot, so 0x40, 0x50 and 0x60 get the same decoder
// object. A result of -1 must not be used as an index.
int SoundDecoderSet::familyOf(int32_t codecValue)
{
    switch (codecValue) {
    case 0x00:
    case 0x30:
        return kPcm;
    case 0x10:
        return kAdpcm;
    case 0x20:
        return kMp3;
    case 0x40:
    case 0x50:
    case 0x60:
        return kNellymoser;
    case 0xB0:
        return kSpeex;
    case 0xA0:
        return kAac;
    case 0x70:
    case 0x80:
        return kG711;
    default:
        return -1;
    }
}

SoundDecoder* SoundDecoderSet::get(int32_t codecValue, bool create)
{
    const int family = familyOf(codecValue);
    if (family < 0)
        return nullptr;
    if (!m_decoders[family] && create) {
        // The factory has the first say. Without one, or when it answers null, the built-in
        // decoder fills the slot, with AAC handled apart because createBuiltinSoundDecoder does
        // not know it.
        m_decoders[family] = m_factory ? m_factory(m_player, codecValue) : nullptr;
        if (!m_decoders[family])
            m_decoders[family]
                = family == kAac ? std::make_unique<AacSoundDecoder>() : createBuiltinSoundDecoder(codecValue);
    }
    return m_decoders[family].get();
}

// ---- Raw samples ----

void PcmSoundDecoder::reset(SoundFormat* record, int32_t)
{
    const int32_t format = record ? record->format : 0;
    // Bit 1 of the format doubles the size for 16-bit samples and bit 0 doubles it for stereo:
    // format 3 gives 2 * 2 = 4 bytes a frame, format 1 gives 1 * 2 = 2.
    m_bytesPerFrame = (1 + ((format >> 1) & 1)) * (1 + (format & 1));
    m_position = 0;
    m_total = record ? int64_t(record->sampleCount) : 0;
}

int32_t PcmSoundDecoder::decode(void* destination, int32_t frames, int32_t)
{
    int64_t n = std::max(frames, 0);
    // A known sample count limits the answer: with 100 frames in all and 90 played, a request for
    // 32 gives 10. A count of 0 sets no limit, and the request is answered in full.
    if (m_total > 0)
        n = std::clamp<int64_t>(m_total - m_position, 0, n);
    if (destination) {
        const uint8_t* bytes = data();
        if (!bytes)
            return 0;
        const int64_t offset = m_position * m_bytesPerFrame;
        const int64_t wanted = n * m_bytesPerFrame;
        // An offset already past the data makes the difference negative; the clamp turns it into 0
        // bytes, so nothing is copied and the whole request becomes silence.
        const int64_t copied = std::clamp<int64_t>(dataLength() - offset, 0, wanted);
        if (copied > 0)
            std::memcpy(destination, bytes + offset, size_t(copied));
        // Frames past the end of the data are silence rather than what the buffer held.
        const int silence = (m_bytesPerFrame == 1 || m_bytesPerFrame == 2) && !(m_record->format & 2) ? 0x80 : 0;
        // Unsigned 8-bit samples rest at 0x80 and signed 16-bit ones at 0. The frame size alone
        // cannot tell them apart, since 2 bytes may be 8-bit stereo or 16-bit mono, hence the test
        // of the format bit.
        if (wanted > copied)
            std::memset(static_cast<uint8_t*>(destination) + copied, silence, size_t(wanted - copied));
    }
    m_position += n;
    return int32_t(n);
}

// ---- ADPCM ----

namespace {

// Step sizes by index. The index stays within 0 to 88: a block header supplies 6 bits, at most 63,
// and each code's change is clamped.
constexpr int32_t kAdpcmSteps[89] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50,
    55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494,
    544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
    3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
    20350, 22385, 24623, 27086, 29794, 32767 };

constexpr int32_t kAdpcmIndex2[2] = { -1, 2 };
constexpr int32_t kAdpcmIndex3[4] = { -1, -1, 2, 4 };
constexpr int32_t kAdpcmIndex4[8] = { -1, -1, -1, -1, 2, 4, 6, 8 };
constexpr int32_t kAdpcmIndex5[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16 };
// Picked by code size minus 2. Each table has one entry per code value without its sign bit, so
// 2-bit codes need 2 entries and 5-bit codes 16.
constexpr const int32_t* kAdpcmIndexTables[4] = { kAdpcmIndex2, kAdpcmIndex3, kAdpcmIndex4, kAdpcmIndex5 };

constexpr int32_t kAdpcmBlock = 4096;

} // namespace

void AdpcmSoundDecoder::reset(SoundFormat* record, int32_t)
{
    const int32_t format = record ? record->format : 0;
    m_stereo = format & 1;
    m_bytesPerSample = (format & 2) ? 2 : 1;
    m_predicted[0] = m_predicted[1] = 0;
    m_index[0] = m_index[1] = 0;
    m_codeSize = 0;
    m_sampleCounter = 0;
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_offset = 0;
}

void AdpcmSoundDecoder::fill()
{
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    // A byte is added only while at most 24 bits wait, so the count never passes 32. Until the
    // data ends, at least 25 bits are ready afterwards, enough for the 16-bit header read.
    while (m_bitCount <= 24 && bytes && m_offset < length) {
        m_bitBuffer = (m_bitBuffer << 8) | bytes[m_offset++];
        m_bitCount += 8;
    }
}

uint32_t AdpcmSoundDecoder::readBits(int count)
{
    fill();
    // Too few bits give 0 and consume nothing, so callers that must tell the end of the data from
    // a real 0 check bitsLeft first.
    if (count > m_bitCount)
        return 0;
    m_bitCount -= count;
    const uint32_t value = (m_bitBuffer >> m_bitCount) & ((1u << count) - 1);
    return value;
}

int32_t AdpcmSoundDecoder::readSigned(int count)
{
    const uint32_t value = readBits(count);
    const uint32_t sign = 1u << (count - 1);
    // Sign extension without a branch: for 16 bits, 0xFFFF ^ 0x8000 is 0x7FFF, and subtracting
    // 0x8000 gives -1.
    return int32_t((value ^ sign) - sign);
}

int64_t AdpcmSoundDecoder::bitsLeft() const
{
    return int64_t(m_bitCount) + int64_t(std::max(dataLength() - m_offset, 0)) * 8;
}

// Buffered bits go first, because m_offset already lies past them; whole bytes can be jumped only
// once the buffer is empty. Skipping 16,402 bits with 6 buffered leaves 16,396: 2,049 bytes, then
// 4 bits through readBits.
void AdpcmSoundDecoder::skipBits(int64_t count)
{
    const int64_t fromBuffer = std::min<int64_t>(count, m_bitCount);
    m_bitCount -= int32_t(fromBuffer);
    count -= fromBuffer;
    const int64_t bytes = std::min<int64_t>(count / 8, std::max(dataLength() - m_offset, 0));
    m_offset += int32_t(bytes);
    count -= bytes * 8;
    if (count > 0)
        readBits(int(count));
}

bool AdpcmSoundDecoder::decodeFrames(int16_t* out, int32_t frames)
{
    const int channels = m_stereo ? 2 : 1;
    const int32_t* indexTable = kAdpcmIndexTables[m_codeSize - 2];
    const uint32_t signMask = 1u << (m_codeSize - 1);
    for (int32_t f = 0; f < frames; ++f) {
        if (bitsLeft() < m_codeSize) {
            if (out)
                std::memset(out + f * channels, 0, size_t(frames - f) * channels * sizeof(int16_t));
            return false;
        }
        // Every 4,096 frames a header replaces the predictor and index of each channel, so a block
        // can be decoded without the one before it. The skipping in decode relies on this.
        if (m_sampleCounter % kAdpcmBlock == 0) {
            for (int c = 0; c < channels; ++c) {
                m_predicted[c] = readSigned(16);
                m_index[c] = int32_t(readBits(6));
            }
        } else {
            for (int c = 0; c < channels; ++c) {
                const uint32_t code = readBits(m_codeSize);
                int32_t step = kAdpcmSteps[m_index[c]];
                int32_t diff = 0;
                // Each magnitude bit adds the step halved once more, and the last remainder is
                // added regardless. A 4-bit code 5 at index 0 starts with step 7: 7 for the top
                // bit, nothing for the middle, 1 for the low one, remainder 0, so the predictor
                // rises by 8 and the index by 4.
                for (uint32_t mask = signMask >> 1; mask; mask >>= 1) {
                    if (code & mask)
                        diff += step;
                    step >>= 1;
                }
                diff += step;
                m_predicted[c] += (code & signMask) ? -diff : diff;
                m_predicted[c] = std::clamp(m_predicted[c], -32768, 32767);
                m_index[c] = std::clamp(m_index[c] + indexTable[code & (signMask - 1)], 0, 88);
            }
        }
        if (out)
            for (int c = 0; c < channels; ++c)
                out[f * channels + c] = int16_t(m_predicted[c]);
        ++m_sampleCounter;
    }
    return true;
}

int32_t AdpcmSoundDecoder::decode(void* destination, int32_t frames, int32_t)
{
    if (m_bytesPerSample == 1)
        return 0;
    const int32_t n = std::max(frames, 0);
    // Zero marks a code size not read yet. Two bits at the front of the data choose it, which
    // gives sizes 2 to 5 and keeps the table lookup in decodeFrames within its four entries.
    if (m_codeSize == 0)
        m_codeSize = int32_t(readBits(2)) + 2;
    if (bitsLeft() < m_codeSize)
        return 0;
    const int channels = m_stereo ? 2 : 1;
    if (destination) {
        // The result is not needed here: decodeFrames zeroes what the data cannot fill, so all n
        // frames are written either way.
        decodeFrames(static_cast<int16_t*>(destination), n);
        return n;
    }
    int32_t left = n;
    // A block holds one 22-bit header (16 + 6) and 4,095 codes per channel: 22 + 4095 * 4 = 16,402
    // bits for 4-bit mono, twice that for stereo.
    const int64_t blockBits = (22 + int64_t(kAdpcmBlock - 1) * m_codeSize) * channels;
    // Whole blocks are jumped only from a block boundary and only when their bits are all there.
    // Elsewhere the predictor and index depend on every earlier code, so the remaining frames are
    // decoded into scratch.
    while (left >= kAdpcmBlock && m_sampleCounter % kAdpcmBlock == 0 && bitsLeft() >= blockBits) {
        skipBits(blockBits);
        m_sampleCounter += kAdpcmBlock;
        left -= kAdpcmBlock;
    }
    int16_t scratch[1024];
    const int32_t piece = m_stereo ? 512 : 1024;
    while (left > 0) {
        const int32_t count = std::min(left, piece);
        if (!decodeFrames(scratch, count))
            break;
        left -= count;
    }
    return n;
}

// ---- Nellymoser ----

NellymoserSoundDecoder::NellymoserSoundDecoder() { nellyCreateDecoder(&m_codec); }

NellymoserSoundDecoder::~NellymoserSoundDecoder()
{
    if (m_codec)
        nellyDestroyDecoder(&m_codec);
}

// m_position and the codec stay as they are, so samples of a block already decoded come out before
// the new record's first frame.
void NellymoserSoundDecoder::reset(SoundFormat*, int32_t) { m_offset = 0; }

int32_t NellymoserSoundDecoder::decode(void* destination, int32_t frames, int32_t)
{
    const int32_t n = std::max(frames, 0);
    auto* out = static_cast<int16_t*>(destination);
    int32_t done = 0;
    while (done < n) {
        if (m_position >= nelly::kSamples) {
            const uint8_t* bytes = data();
            // Only complete coded frames are decoded; a shorter remainder ends the call with 0.
            if (!bytes || dataLength() - m_offset < nelly::kFrameBytes)
                return 0;
            // While skipping, a block that lies wholly inside the skipped stretch is passed
            // without decoding. The one where the skip ends is decoded, because later calls may
            // play the rest of it from m_block.
            if (destination || n - done <= nelly::kSamples) {
                uint8_t frame[nelly::kFrameBytes];
                std::memcpy(frame, bytes + m_offset, sizeof frame);
                std::memset(m_block, 0, sizeof m_block);
                NellyFrameIo io {};
                io.pcm = m_block;
                io.bits = frame;
                io.bitsLength = nelly::kFrameBytes;
                if (m_codec)
                    nellyDecode(m_codec, &io);
            }
            m_offset += nelly::kFrameBytes;
            m_position = 0;
        }
        const int32_t count = std::min(nelly::kSamples - m_position, n - done);
        if (out)
            std::memcpy(out + done, m_block + m_position, size_t(count) * sizeof(int16_t));
        m_position += count;
        done += count;
    }
    return n;
}

// ---- Speex ----

namespace {

// The codec's float output as a sample: clamped, and silence where corrupt data made no number.
int16_t speexSample(float v) { return std::isnan(v) ? int16_t(0) : int16_t(std::clamp(v, -32768.0f, 32767.0f)); }

} // namespace

SpeexSoundDecoder::SpeexSoundDecoder()
{
    m_bits = new SpeexBits;
    speex_bits_init(m_bits);
    m_state = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    if (m_state) {
        int enhance = 1;
        speex_decoder_ctl(m_state, SPEEX_SET_ENH, &enhance);
    }
}

SpeexSoundDecoder::~SpeexSoundDecoder()
{
    speex_bits_destroy(m_bits);
    delete m_bits;
    if (m_state)
        speex_decoder_destroy(m_state);
}

// Only the mark is cleared: the next decode loads the new data, while the codec's state and the
// undelivered part of m_frame carry over from the previous record.
void SpeexSoundDecoder::reset(SoundFormat*, int32_t) { m_loaded = false; }

int32_t SpeexSoundDecoder::decode(void* destination, int32_t frames, int32_t)
{
    if (!m_state)
        return 0;
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    // Each record's data is loaded once, replacing what the bit buffer held.
    if (!m_loaded && bytes && length > 0) {
        speex_bits_read_from(m_bits, reinterpret_cast<const char*>(bytes), length);
        m_loaded = true;
    }
    auto* out = static_cast<int16_t*>(destination);
    const int32_t n = std::max(frames, 0);
    int32_t done = 0;
    while (done < n) {
        if (m_position >= kFrame) {
            // A remainder under 20 bits is not tried as a frame. The loop ends and the frames
            // given so far are the answer.
            if (speex_bits_remaining(m_bits) < 20)
                break;
            // speex_decode writes a whole frame of the mode chosen in the constructor, so kFrame
            // must not be smaller than the wideband frame of 320 samples.
            float decoded[kFrame];
            if (speex_decode(m_state, m_bits, decoded) != 0)
                break;
            for (int i = 0; i < kFrame; ++i)
                m_frame[i] = speexSample(decoded[i]);
            m_position = 0;
        }
        const int32_t count = std::min(kFrame - m_position, n - done);
        if (out)
            std::memcpy(out + done, m_frame + m_position, size_t(count) * sizeof(int16_t));
        m_position += count;
        done += count;
    }
    // More than 10,000 bits still waiting after a call are dropped, which bounds the backlog.
    // m_loaded stays set, so the same record is not loaded again before a reset.
    if (speex_bits_remaining(m_bits) > 10000)
        speex_bits_reset(m_bits);
    return done;
}

int32_t SpeexSoundDecoder::conceal(void* destination, int32_t frames)
{
    if (!m_state)
        return 0;
    float decoded[kFrame];
    // Null bits tell Speex that a packet was lost, and it extrapolates a frame from its state.
    // Samples beyond the requested count are discarded, and m_frame keeps what decode has yet to
    // give.
    speex_decode(m_state, nullptr, decoded);
    const int32_t count = std::clamp(frames, 0, kFrame);
    if (auto* out = static_cast<int16_t*>(destination))
        for (int32_t i = 0; i < count; ++i)
            out[i] = speexSample(decoded[i]);
    return count;
}

int32_t SpeexSoundDecoder::activity(int32_t)
{
    int value = 100;
    if (m_state)
        speex_decoder_ctl(m_state, SPEEX_GET_ACTIVITY, &value);
    return value;
}

// ---- G.711 ----

G711SoundDecoder::G711SoundDecoder(bool aLaw)
    : m_aLaw(aLaw)
{
}

// The ring is left alone, so unread bytes of the previous record are played before decode takes
// the new data.
void G711SoundDecoder::reset(SoundFormat*, int32_t) { m_taken = false; }

// Starts the ring afresh at index 0, so it must be called only when nothing unread is left. Data
// beyond kRing bytes is cut.
void G711SoundDecoder::take(const uint8_t* bytes, int32_t length)
{
    const int32_t count = std::min(length, kRing);
    std::memcpy(m_ring, bytes, size_t(count));
    m_read = 0;
    m_end = count;
    m_taken = true;
}

void G711SoundDecoder::append(const uint8_t* bytes, int32_t length)
{
    // What does not fit in the free space is cut: the ring never overwrites unread bytes.
    m_taken = true;
    if (m_read < m_end) {
        const int32_t tail = std::min(length, kRing - m_end);
        std::memcpy(m_ring + m_end, bytes, size_t(tail));
        m_end += tail;
        // One byte before m_read stays free, because equal indices mean an empty ring: with m_read
        // at 5 at most 4 bytes go to the front, leaving m_end at 4.
        const int32_t head = std::min(length - tail, std::max(m_read - 1, 0));
        if (head > 0) {
            std::memcpy(m_ring, bytes + tail, size_t(head));
            m_end = head;
        }
    } else {
        const int32_t room = std::min(length, m_read - 1 - m_end);
        if (room > 0) {
            std::memcpy(m_ring + m_end, bytes, size_t(room));
            m_end += room;
        }
    }
}

int32_t G711SoundDecoder::decode(void* destination, int32_t frames, int32_t)
{
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    // An end of -1 means the ring is empty. m_taken lets each record's data in once per reset;
    // without it the loop below would replay the same bytes.
    if (m_end == -1 && !m_taken && bytes && length > 0)
        take(bytes, length);
    if (frames < 1)
        return 0;
    auto* out = static_cast<int16_t*>(destination);
    int32_t produced = 0;
    for (;;) {
        while (produced < frames && m_end != -1) {
            // When the unread bytes wrap, this pass reads to the ring's end and the next goes on
            // from the front, so each pass covers one contiguous run.
            const int32_t limit = m_read > m_end ? kRing : m_end;
            const int32_t count = std::min(frames - produced, limit - m_read);
            if (out)
                for (int32_t i = 0; i < count; ++i)
                    out[produced + i] = m_aLaw ? aLawToLinear(m_ring[m_read + i]) : uLawToLinear(m_ring[m_read + i]);
            m_read += count;
            produced += count;
            // Wraps only if the end lies at the front. With m_end equal to kRing the ring has just
            // run dry, and the next test must see equal indices to mark it empty.
            if (m_read == kRing && m_end < kRing)
                m_read = 0;
            if (m_read == m_end)
                m_read = m_end = -1;
        }
        if (produced >= frames || m_taken || !bytes || length <= 0)
            break;
        if (m_end == -1)
            take(bytes, length);
        else
            append(bytes, length);
    }
    if (produced == 0)
        return 0;
    // The concealer works with one frame size, so a call that produced a different number of
    // samples sets it up anew. More than kMaxFrame samples, or a failed init, makes the call
    // answer 0.
    if (produced != m_concealer.frameSize()) {
        if (produced > kMaxFrame || !m_concealer.init(produced))
            return 0;
    }
    if (out)
        m_concealer.addGoodFrame(out);
    return produced;
}

int32_t G711SoundDecoder::conceal(void* destination, int32_t frames)
{
    // Bytes still unread are real audio and go first; a frame is made up only when decode has
    // nothing to give.
    const int32_t produced = decode(destination, frames, 0);
    if (produced > 0)
        return produced;
    const int32_t size = m_concealer.frameSize();
    // The size comes from an earlier decode, so before any frame was produced there is nothing to
    // extend.
    if (!destination || size <= 0)
        return 0;
    // The concealed frame is written whole only when the caller has room for it.
    int16_t frame[LossConcealer::kMaxFrameSize];
    m_concealer.concealFrame(frame);
    // With a concealer frame of 160 samples and a request for 100, the first 100 are copied; a
    // request for 200 gets 160.
    const int32_t count = std::min(size, std::max(frames, 0));
    std::memcpy(destination, frame, size_t(count) * sizeof(int16_t));
    return count;
}

} // namespace tapestry
