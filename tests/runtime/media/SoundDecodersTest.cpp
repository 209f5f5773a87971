#include "runtime/media/SoundDecoders.h"
#include "runtime/media/AacSoundDecoder.h"
#include "runtime/media/Mp3StreamDecoder.h"
#include "runtime/media/PcmImport.h"
#include "runtime/media/SampleDataRing.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/StreamBlockQueue.h"

#include "tests/runtime/media/Mp3Fixtures.h"
#include "tests/support/CommandSamples.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <speex/speex.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

SoundFormat record(uint16_t format, const std::vector<uint8_t>& data, uint32_t samples = 0)
{
    SoundFormat r;
    r.format = format;
    r.setDirectData(data.data(), int32_t(data.size()));
    r.sampleCount = samples;
    return r;
}

TEST(SoundDecoders, TellsDecodableCodecsAndMakesTheirDecoders)
{
    for (int32_t word : { 0x2F, 0xA2, 0x00, 0x1E, 0x3F, 0x42, 0x5F, 0x6F, 0x70, 0x8F, 0xB2 })
        EXPECT_TRUE(isDecodableSoundFormat(word)) << std::hex << word;
    for (int32_t word : { 0x90, 0xC0, 0xE0, 0xF2, 0x100, 0x10F })
        EXPECT_FALSE(isDecodableSoundFormat(word)) << std::hex << word;
    for (int32_t codec : { 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0xB0, 0x100 })
        EXPECT_NE(createBuiltinSoundDecoder(codec), nullptr) << std::hex << codec;
    for (int32_t codec : { 0xA0, 0x90, 0xC0, 0xF0, 0x110 })
        EXPECT_EQ(createBuiltinSoundDecoder(codec), nullptr) << std::hex << codec;

    // One cached decoder per family; the platform's factory is asked first.
    static int asked = 0;
    SoundDecoderSet set(nullptr, [](void*, int32_t codec) -> std::unique_ptr<SoundDecoder> {
        ++asked;
        return codec == 0xA0 ? std::make_unique<PcmSoundDecoder>() : nullptr;
    });
    EXPECT_EQ(set.get(0x40, false), nullptr);
    SoundDecoder* nelly = set.get(0x40, true);
    ASSERT_NE(nelly, nullptr);
    EXPECT_EQ(set.get(0x60, true), nelly);
    EXPECT_EQ(set.get(0x00, true), set.get(0x30, true));
    // AAC has a slot of its own: the factory's decoder, else libavcodec's.
    EXPECT_NE(set.get(0xA0, true), nullptr);
    EXPECT_EQ(set.get(0x100, true), nullptr);
    EXPECT_EQ(asked, 3);
    SoundDecoderSet plain(nullptr);
    EXPECT_NE(dynamic_cast<AacSoundDecoder*>(plain.get(0xA0, true)), nullptr);
}

TEST(SoundDecoders, EstimatesSampleCounts)
{
    const struct {
        uint16_t format;
        std::vector<uint8_t> data;
        uint32_t expected;
    } cases[] = {
        { 0x1E, std::vector<uint8_t>(1000, 0x80), 2000 }, // ADPCM, 4-bit codes, mono
        { 0x1F, std::vector<uint8_t>(1000, 0xC0), 800 }, // 5-bit codes, stereo
        { 0x3F, std::vector<uint8_t>(1000, 0), 250 }, // 16-bit stereo
        { 0x0C, std::vector<uint8_t>(999, 0), 999 }, // 8-bit mono
        { 0x62, std::vector<uint8_t>(130, 0), 520 }, // Nellymoser
        { 0xB2, std::vector<uint8_t>(100, 0), 7 }, // Speex: kept
    };
    for (const auto& c : cases) {
        SoundFormat r = record(c.format, c.data, 7);
        r.estimateSamples();
        EXPECT_EQ(r.sampleCount, c.expected) << std::hex << c.format;
    }
    // A count already larger stays.
    SoundFormat larger = record(0x3F, cases[2].data, 5000);
    larger.estimateSamples();
    EXPECT_EQ(larger.sampleCount, 5000u);

    // MP3: each frame's samples at the record's rate; two 44.1 kHz frames in a 22 kHz record.
    std::vector<uint8_t> mp3(417 * 2 + 3, 0);
    for (int f = 0; f < 2; ++f)
        std::memcpy(mp3.data() + 417 * f, "\xFF\xFB\x90\x64", 4);
    SoundFormat mp3Record = record(0x2B, mp3);
    mp3Record.estimateSamples();
    EXPECT_EQ(mp3Record.sampleCount, 1152u);
}

TEST(SoundDecoders, CopiesRawSamplesUpToTheirCount)
{
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    SoundFormat r = record(0x3E, data, 15); // 16-bit mono: 20 frames stored, 15 counted
    PcmSoundDecoder decoder;
    decoder.setUp(&r, 1, 0);
    uint8_t out[64];
    EXPECT_EQ(decoder.decode(out, 4, 0), 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(decoder.decode(nullptr, 6, 0), 6);
    EXPECT_EQ(decoder.decode(out, 10, 0), 5);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(decoder.decode(out, 10, 0), 0);

    // Without a count the position runs past the data; what is missing is silence.
    SoundFormat open = record(0x0C, std::vector<uint8_t>(3, 7), 0);
    std::vector<uint8_t> data3(3, 7);
    open.setDirectData(data3.data(), 3);
    decoder.setUp(&open, 1, 0);
    std::memset(out, 0x11, sizeof out);
    EXPECT_EQ(decoder.decode(out, 5, 0), 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t> { 7, 7, 7, 0x80, 0x80, 0x11 }));
}

// Bits written most significant first, as the ADPCM reader takes them.
struct BitWriterMsb {
    std::vector<uint8_t> bytes;
    int used = 0;
    void put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
};

TEST(SoundDecoders, DecodesAdpcmBlocks)
{
    // 4-bit codes, mono: a stored sample of 1000 at index 0, then codes 7 and 15.
    BitWriterMsb bits;
    bits.put(2, 2);
    bits.put(1000, 16);
    bits.put(0, 6);
    bits.put(7, 4);
    bits.put(15, 4);
    SoundFormat r = record(0x1E, bits.bytes);
    AdpcmSoundDecoder decoder;
    decoder.setUp(&r, 1, 0);
    int16_t out[3] = {};
    EXPECT_EQ(decoder.decode(out, 3, 0), 3);
    // 7: step 7 gives 7 + 3 + 1 + 0 = 11 (index to 8); 15: step 16 gives 16 + 8 + 4 + 2 = 30, negative.
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 1011);
    EXPECT_EQ(out[2], 981);
    EXPECT_EQ(decoder.decode(out, 1, 0), 0);

    // Every code size: each 4096-sample block starts with its stored sample, and skipping lands
    // where decoding would.
    for (int size = 2; size <= 5; ++size) {
        BitWriterMsb block;
        block.put(uint32_t(size - 2), 2);
        for (int b = 0; b < 2; ++b) {
            block.put(uint32_t(uint16_t(int16_t(-1234 + b * 100))), 16);
            block.put(20, 6);
            for (int i = 0; i < 4095; ++i)
                block.put(uint32_t(i * 5) & ((1u << size) - 1), size);
        }
        SoundFormat stored = record(0x1E, block.bytes);
        AdpcmSoundDecoder whole, skipping;
        whole.setUp(&stored, 1, 0);
        skipping.setUp(&stored, 1, 0);
        std::vector<int16_t> all(8192);
        EXPECT_EQ(whole.decode(all.data(), 8192, 0), 8192);
        EXPECT_EQ(all[0], -1234);
        EXPECT_EQ(all[4096], -1134);
        EXPECT_EQ(skipping.decode(nullptr, 4100, 0), 4100);
        int16_t next[4];
        skipping.decode(next, 4, 0);
        EXPECT_EQ(std::vector<int16_t>(next, next + 4), std::vector<int16_t>(all.begin() + 4100, all.begin() + 4104))
            << size;
    }

    SoundFormat eightBit = record(0x1C, bits.bytes);
    decoder.setUp(&eightBit, 1, 0);
    EXPECT_EQ(decoder.decode(out, 3, 0), 0);
}

TEST(SoundDecoders, DecodesNellymoserBlocksOfSixtyFourBytes)
{
    std::vector<uint8_t> data(130);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37);
    SoundFormat r = record(0x62, data);
    NellymoserSoundDecoder decoder;
    decoder.setUp(&r, 1, 0);
    std::vector<int16_t> out(600);
    EXPECT_EQ(decoder.decode(out.data(), 600, 0), 0);
    decoder.setUp(&r, 1, 0);
    // The block left over from the call above is served first after a reset; a fresh decoder
    // gives the two blocks.
    NellymoserSoundDecoder fresh;
    fresh.setUp(&r, 1, 0);
    EXPECT_EQ(fresh.decode(out.data(), 512, 0), 512);
    EXPECT_EQ(fresh.decode(out.data(), 1, 0), 0);
}

TEST(SoundDecoders, DecodesSpeexPackets)
{
    // A 40 ms packet: two 20 ms wideband frames of a tone.
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    ASSERT_NE(encoder, nullptr);
    SpeexBits bits;
    speex_bits_init(&bits);
    for (int f = 0; f < 2; ++f) {
        int16_t frame[320];
        for (int n = 0; n < 320; ++n)
            frame[n] = int16_t(8000 * std::sin(2 * M_PI * 500 * (f * 320 + n) / 16000.0));
        speex_encode_int(encoder, frame, &bits);
    }
    std::vector<uint8_t> packet(size_t(speex_bits_nbytes(&bits)));
    speex_bits_write(&bits, reinterpret_cast<char*>(packet.data()), int(packet.size()));
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);

    SoundFormat r = record(0xB2, packet);
    SpeexSoundDecoder decoder;
    decoder.setUp(&r, 1, 0);
    std::vector<int16_t> out(1000);
    EXPECT_EQ(decoder.decode(out.data(), 1000, 0), 640);
    int16_t peak = 0;
    for (int i = 0; i < 640; ++i)
        peak = std::max<int16_t>(peak, int16_t(std::abs(out[i])));
    EXPECT_GT(peak, 1000);
    // Nothing more in the packet: concealment gives one frame.
    EXPECT_EQ(decoder.decode(out.data(), 100, 0), 0);
    EXPECT_EQ(decoder.conceal(out.data(), 1000), 320);

    // A packet too short for a frame stops at once.
    std::vector<uint8_t> tiny(2, 0);
    SoundFormat small = record(0xB2, tiny);
    SpeexSoundDecoder stopped;
    stopped.setUp(&small, 1, 0);
    EXPECT_EQ(stopped.decode(out.data(), 320, 0), 0);
}

TEST(SoundDecoders, DecodesG711AndConcealsGaps)
{
    std::vector<uint8_t> message(160);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i);
    SoundFormat r = record(0x72, message);
    G711SoundDecoder decoder(true);
    decoder.setUp(&r, 1, 0);
    std::vector<int16_t> out(2000);
    EXPECT_EQ(decoder.decode(out.data(), 500, 0), 160);
    // No new message: nothing decoded; concealment gives a frame of the last size.
    EXPECT_EQ(decoder.decode(out.data(), 500, 0), 0);
    EXPECT_EQ(decoder.conceal(out.data(), 500), 160);
    // Never more than the caller asked for.
    EXPECT_EQ(decoder.conceal(out.data(), 100), 100);

    // A payload larger than the ring is cut at the ring's size.
    std::vector<uint8_t> large(3000, 0xD5);
    SoundFormat big = record(0x82, large);
    G711SoundDecoder mu(false);
    mu.setUp(&big, 1, 0);
    int total = mu.decode(out.data(), 500, 0);
    // The concealer hands each frame back 30 samples late.
    EXPECT_EQ(out[29], 0);
    EXPECT_EQ(out[30], uLawToLinear(0xD5));
    for (int i = 0; i < 10; ++i)
        total += mu.decode(out.data(), 500, 0);
    EXPECT_EQ(total, 1280);
}

TEST(SoundDecoders, RingKeepsTheChannelsPlaceAndPosition)
{
    SampleDataRing ring;
    SoundFormat r;
    r.format = 0x10F;
    ring.setUp(&r, 1, 0);
    EXPECT_EQ(ring.position(), 0);
    int16_t out[8];
    std::memset(out, 0x33, sizeof out);
    // Empty and not ended: silence with the full count, never the buffer's old contents.
    EXPECT_EQ(ring.decode(out, 2, 0), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0x3333);

    std::vector<uint8_t> chunk(4096 * 8);
    for (int i = 0; i < 4096 * 2; ++i) {
        const float v = i % 2 ? -0.5f : 1.5f;
        std::memcpy(chunk.data() + size_t(i) * 4, &v, 4);
    }
    SampleDataRing fresh;
    fresh.setUp(&r, 1, 0);
    fresh.write(chunk.data(), 4096, 2048);
    EXPECT_EQ(fresh.position(), 4096);
    // Room for twice the largest chunk plus its growth term: 8192 + 2048^1.1727.
    EXPECT_EQ(fresh.capacity(), 15834);
    EXPECT_EQ(fresh.decode(out, 2, 0), 2);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -16384);
    EXPECT_EQ(fresh.position(), 4096);
    fresh.setEnded();
    std::vector<int16_t> rest(2 * 5000);
    EXPECT_EQ(fresh.decode(rest.data(), 5000, 0), 4094);
    EXPECT_EQ(fresh.decode(rest.data(), 5000, 0), 0);
}

// ---- MP3 records ----

class Mp3StreamFiles : public ::testing::Test {
protected:
    std::vector<uint8_t> mp3(const mp3test::Mp3Spec& spec)
    {
        std::vector<uint8_t> bytes = mp3test::makeMp3(spec);
        if (bytes.empty())
            ADD_FAILURE() << "ffmpeg with an MP3 encoder is needed";
        return bytes;
    }
    // Decodes the whole record in calls of 1024 frames.
    static std::vector<int16_t> decodeAll(SoundDecoder& decoder, int channels)
    {
        std::vector<int16_t> all, buffer(size_t(1024) * channels);
        for (int i = 0; i < 100000; ++i) {
            const int32_t n = decoder.decode(buffer.data(), 1024, 0);
            if (n <= 0)
                break;
            all.insert(all.end(), buffer.begin(), buffer.begin() + n * channels);
        }
        return all;
    }
    // The whole record decoded in one go from its start: what any way through it must give.
    static std::vector<int16_t> steadyDecode(const std::vector<uint8_t>& data)
    {
        SoundFormat whole = record(0x2F, data);
        Mp3StreamDecoder steady;
        steady.setUp(&whole, 1, 0);
        return decodeAll(steady, 2);
    }
    // The largest difference between the samples and as many of `expected`.
    static int worstDifference(const std::vector<int16_t>& samples, const int16_t* expected)
    {
        int worst = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            worst = std::max(worst, std::abs(samples[i] - expected[i]));
        return worst;
    }
    static int zeroCrossings(const std::vector<int16_t>& samples, int channels)
    {
        int count = 0;
        for (size_t i = size_t(channels); i < samples.size(); i += size_t(channels))
            count += (samples[i - size_t(channels)] < 0) != (samples[i] < 0);
        return count;
    }
};

TEST_F(Mp3StreamFiles, ConvertsTheRateToTheDeclaredOne)
{
    std::vector<uint8_t> data = mp3({ 48000, 2, 1.0, 128, 0, false, 1000 });
    ASSERT_FALSE(data.empty());
    SoundFormat r = record(0x2F, data);
    Mp3StreamDecoder decoder;
    decoder.setUp(&r, 1, 1);
    EXPECT_EQ(decoder.decodedRate(), 48000);
    // The count converted to 44.1 kHz.
    const mp3test::Decoded reference = mp3test::referenceDecode(data);
    const double decodedFrames = double(reference.samples.size()) / 2;
    EXPECT_NEAR(r.sampleCount, decodedFrames * 44100 / 48000, 1);
    const std::vector<int16_t> out = decodeAll(decoder, 2);
    EXPECT_NEAR(double(out.size()) / 2, decodedFrames * 44100 / 48000, 1200);
    // A 1 kHz tone stays at 1 kHz: about 2000 crossings a second of output at 44.1 kHz.
    const double seconds = double(out.size()) / 2 / 44100;
    EXPECT_NEAR(zeroCrossings(out, 2) / seconds, 2000, 40);
}

TEST_F(Mp3StreamFiles, SpreadsMonoOverBothDeclaredChannels)
{
    std::vector<uint8_t> data = mp3({ 44100, 1, 0.5, 64 });
    ASSERT_FALSE(data.empty());
    SoundFormat r = record(0x2F, data);
    Mp3StreamDecoder decoder;
    decoder.setUp(&r, 1, 1);
    const std::vector<int16_t> out = decodeAll(decoder, 2);
    ASSERT_GT(out.size(), 2000u);
    int loud = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << i;
        loud += std::abs(out[i]) > 1000;
    }
    EXPECT_GT(loud, 1000);
}

TEST_F(Mp3StreamFiles, SeeksByFrameHeadersAndDecodesOnlyTheLastFourFrames)
{
    std::vector<uint8_t> data = mp3({ 44100, 2, 12.0, 128 });
    ASSERT_FALSE(data.empty());
    SoundFormat r = record(0x2F, data);
    Mp3StreamDecoder decoder;
    decoder.setUp(&r, 1, 1);
    EXPECT_EQ(decoder.decode(nullptr, 441000, 0), 441000);
    std::vector<int16_t> out(2048);
    EXPECT_EQ(decoder.decode(out.data(), 1024, 0), 1024);
    // Four frames decoded and dropped before the target, then the frame that holds it.
    EXPECT_LE(decoder.framesDecoded(), 6);
    EXPECT_GE(decoder.framesDecoded(), 4);

    const mp3test::Decoded reference = mp3test::referenceDecode(data);
    ASSERT_GT(reference.samples.size(), size_t(441000 + 1024) * 2);
    int worst = 0;
    for (int i = 0; i < 2048; ++i)
        worst = std::max(worst, std::abs(out[i] - reference.samples[size_t(441000) * 2 + size_t(i)]));
    EXPECT_LE(worst, 1);
}

// A skip shorter than the four frames a seek leaves for decoding passes no frame by its header: the
// samples already decoded and the core's state are what follows, so the skip is decoded and
// dropped, and output goes on at the new position (neither stale samples nor a jump past them).
TEST_F(Mp3StreamFiles, AShortSkipMidStreamGoesOnAtTheNewPosition)
{
    std::vector<uint8_t> data = mp3({ 44100, 2, 2.0, 128 });
    ASSERT_FALSE(data.empty());
    const std::vector<int16_t> expected = steadyDecode(data);
    for (int32_t skip : { 0, 1, 700, 1152, 4607 }) {
        SCOPED_TRACE(skip);
        // A download that has more bytes by the time of the skip, so unread bytes remain.
        std::vector<uint8_t> start(data.begin(), data.begin() + 8000);
        SoundFormat r = record(0x2F, start);
        Mp3StreamDecoder decoder;
        decoder.setUp(&r, 1, 0);
        std::vector<int16_t> out(2048);
        ASSERT_EQ(decoder.decode(out.data(), 1000, 0), 1000);
        r.setDirectData(data.data(), int32_t(data.size()));
        EXPECT_EQ(decoder.decode(nullptr, skip, 0), skip);
        ASSERT_EQ(decoder.decode(out.data(), 1024, 0), 1024);
        const size_t at = size_t(1000 + skip) * 2;
        ASSERT_GT(expected.size(), at + 2048);
        EXPECT_LE(worstDifference(out, expected.data() + at), 1);
    }
}

TEST_F(Mp3StreamFiles, KeepsPlayingWhileTheDataGrowsAndMoves)
{
    std::vector<uint8_t> data = mp3({ 44100, 2, 2.0, 128 });
    ASSERT_FALSE(data.empty());
    const std::vector<int16_t> expected = steadyDecode(data);

    // A download: the buffer starts small, grows by doubling into new storage, and the old
    // storage is scribbled over.
    auto* buffer = new std::vector<uint8_t>(data.begin(), data.begin() + 4000);
    SoundFormat growing = record(0x2F, *buffer);
    Mp3StreamDecoder decoder;
    decoder.setUp(&growing, 1, 0);
    std::vector<int16_t> out, chunk(2048);
    size_t received = 4000;
    for (int i = 0; i < 100000 && out.size() < expected.size(); ++i) {
        const int32_t n = decoder.decode(chunk.data(), 1024, 0);
        out.insert(out.end(), chunk.begin(), chunk.begin() + std::max(n, 0) * 2);
        if (received < data.size()) {
            const size_t more = std::min(data.size(), received * 2);
            auto* grown = new std::vector<uint8_t>(data.begin(), data.begin() + long(more));
            std::memset(buffer->data(), 0x5A, buffer->size());
            delete buffer;
            buffer = grown;
            received = more;
            growing.setDirectData(buffer->data(), int32_t(buffer->size()));
        } else if (n <= 0) {
            break;
        }
    }
    delete buffer;
    ASSERT_GE(out.size(), expected.size() - 4096);
    for (size_t i = 0; i < std::min(out.size(), expected.size()); ++i)
        ASSERT_EQ(out[i], expected[i]) << i;
}

// The whole-file decode of ffmpeg's own MP3 decoder, as 16-bit samples (empty without ffmpeg).
std::vector<int16_t> ffmpegDecode(const std::vector<uint8_t>& file)
{
    const std::string name = mp3test::fixtureDirectory() + "/blocks-" + std::to_string(file.size()) + ".mp3";
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    const std::string command
        = "ffmpeg -nostdin -hide_banner -loglevel error -i " + name + " -f s16le -c:a pcm_s16le -";
    return test::samplesFromCommand(command);
}

// The bytes of each MP3 frame of the file, in order.
std::vector<std::vector<uint8_t>> splitFrames(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> frames;
    for (size_t p = 0; p + 4 <= file.size();) {
        Mp3FrameInfo info;
        if (file[p] != 0xFF || !parseMp3FrameHeader(file.data() + p, info) || info.frameBits < 32) {
            ++p;
            continue;
        }
        const size_t bytes = std::min(size_t(info.frameBits / 8), file.size() - p);
        frames.emplace_back(file.begin() + long(p), file.begin() + long(p + bytes));
        p += bytes;
    }
    return frames;
}

// An MPEG-1 Layer III frame's main_data_begin: how far back in earlier frames its data starts.
int mainDataBegin(const std::vector<uint8_t>& frame)
{
    const size_t side = (frame[1] & 1) ? 4 : 6;
    return (frame[side] << 1) | (frame[side + 1] >> 7);
}

TEST_F(Mp3StreamFiles, StreamBlocksContinueTheBitStreamOfTheBlockBefore)
{
    // A movie's sound stream: three or four MP3 frames a block, as a 12 fps movie at 44.1 kHz has.
    std::vector<uint8_t> data = mp3({ 44100, 2, 3.0, 128, 0, false, 523 });
    ASSERT_FALSE(data.empty());
    const std::vector<std::vector<uint8_t>> frames = splitFrames(data);
    ASSERT_GT(frames.size(), 100u);
    std::vector<std::vector<uint8_t>> blocks;
    int reservoirStarts = 0;
    for (size_t f = 0; f < frames.size();) {
        const size_t count = std::min<size_t>(blocks.size() % 4 == 3 ? 4 : 3, frames.size() - f);
        reservoirStarts += mainDataBegin(frames[f]) > 0;
        std::vector<uint8_t> block;
        for (size_t i = 0; i < count; ++i)
            block.insert(block.end(), frames[f + i].begin(), frames[f + i].end());
        blocks.push_back(std::move(block));
        f += count;
    }
    // The encoder borrows from earlier frames at most block starts: the case being tested.
    EXPECT_GT(reservoirStarts, int(blocks.size()) / 2);

    StreamBlockQueue queue;
    StreamBlockState state;
    size_t handed = 0;
    std::vector<int16_t> out, chunk(2048);
    for (int i = 0; i < 100000; ++i) {
        // The timeline keeps a few blocks ahead, as the mixer's feeding step asks it to.
        while (handed < blocks.size() && queue.framesWaiting() < 4096) {
            SoundFormat block = record(0x2F, blocks[handed]);
            block.sampleCount = uint32_t(blocks[handed].size() ? (handed % 4 == 3 ? 4 : 3) * 1152 : 0);
            block.samplesPerMovieFrame = 3675;
            queue.takeBlock(block, false, false);
            ++handed;
        }
        const int32_t n = queue.fill(state, chunk.data(), 1024, 2);
        if (n <= 0 && handed == blocks.size())
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + std::max(n, 0) * 2);
    }

    // The same samples as one decode of the whole file: libmad's own loop and ffmpeg's decoder
    // (every frame but the last, which no following header confirms).
    const mp3test::Decoded reference = mp3test::referenceDecode(data);
    ASSERT_EQ(out.size(), reference.samples.size() - 1152 * 2);
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - reference.samples[i]));
    EXPECT_LE(worst, 1);
    const std::vector<int16_t> ffmpeg = ffmpegDecode(data);
    ASSERT_GE(ffmpeg.size(), out.size());
    int ffmpegWorst = 0;
    for (size_t i = 0; i < out.size(); ++i)
        ffmpegWorst = std::max(ffmpegWorst, std::abs(out[i] - ffmpeg[i]));
    EXPECT_LE(ffmpegWorst, 2);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A listener that writes `frames[i]` frames in its i-th event (the last count repeats).
class ScriptedListener final : public SampleRequester {
public:
    explicit ScriptedListener(std::vector<int32_t> frames)
        : m_frames(std::move(frames))
    {
    }
    bool requestSamples(double position) override
    {
        positions.push_back(position);
        const int32_t n = m_frames[std::min(m_events, m_frames.size() - 1)];
        ++m_events;
        m_data.assign(size_t(n) * 8, 0);
        for (int32_t i = 0; i < n * 2; ++i) {
            const float v = 0.25f;
            std::memcpy(m_data.data() + size_t(i) * 4, &v, 4);
        }
        return true;
    }
    uint32_t writtenBytes() override { return uint32_t(m_data.size()); }
    uint32_t arrayLength() override { return uint32_t(m_data.size()); }
    const uint8_t* bytes() override { return m_data.data(); }
    void clearBuffering() override { ++cleared; }

    std::vector<double> positions;
    int cleared = 0;

private:
    std::vector<int32_t> m_frames;
    size_t m_events = 0;
    std::vector<uint8_t> m_data;
};

// Reads the ring as the mixer does, `buffers` buffers of 1024 frames; the frames it gave.
int64_t playBuffers(SampleDataRing& ring, int buffers)
{
    int64_t total = 0;
    std::vector<int16_t> out(2048);
    for (int i = 0; i < buffers; ++i)
        total += ring.decode(out.data(), 1024, 0);
    return total;
}

TEST(SampleDataRing, PumpsWhileListenersDeliverFullChunks)
{
    SoundFormat r;
    r.format = 0x10F;
    {
        // 2048 frames each time: the channel keeps playing.
        SampleDataRing ring;
        ring.setUp(&r, 1, 0);
        ScriptedListener listener({ 2048 });
        for (int tick = 0; tick < 20; ++tick) {
            EXPECT_EQ(ring.pump(listener, 2048), 0);
            EXPECT_EQ(playBuffers(ring, 2), 2048);
        }
        EXPECT_FALSE(ring.ended());
        EXPECT_GT(listener.cleared, 0);
    }
    {
        // 2047 once: those play, then the channel ends.
        SampleDataRing ring;
        ring.setUp(&r, 1, 0);
        ScriptedListener listener({ 2047 });
        EXPECT_EQ(ring.pump(listener, 2048), 0);
        EXPECT_TRUE(ring.ended());
        std::vector<int16_t> out(2 * 4096);
        EXPECT_EQ(ring.decode(out.data(), 4096, 0), 2047);
        EXPECT_EQ(out[0], 8192);
        EXPECT_EQ(ring.decode(out.data(), 4096, 0), 0);
    }
    {
        // 8193 frames: RangeError 2004 and the sound ends; nothing written.
        SampleDataRing ring;
        ring.setUp(&r, 1, 0);
        ScriptedListener listener({ 8193 });
        EXPECT_EQ(ring.pump(listener, 2048), 2004);
        EXPECT_TRUE(ring.ended());
        EXPECT_EQ(ring.framesAvailable(), 0);
    }
    {
        // Nothing in the first event ends the sound at once; after a 4096-frame delivery the next
        // event's position is 4096.
        SampleDataRing ring;
        ring.setUp(&r, 1, 0);
        ScriptedListener empty({ 0 });
        ring.pump(empty, 2048);
        EXPECT_TRUE(ring.ended());
        SampleDataRing second;
        second.setUp(&r, 1, 0);
        ScriptedListener listener({ 4096, 2048 });
        second.pump(listener, 2048);
        ASSERT_GE(listener.positions.size(), 2u);
        EXPECT_EQ(listener.positions[0], 0);
        EXPECT_EQ(listener.positions[1], 4096);
    }
}

TEST(PcmImport, ConvertsToFortyFourKilohertzStereo)
{
    std::vector<uint8_t> shorts(2000);
    for (int i = 0; i < 1000; ++i) {
        const int16_t v = int16_t(i * 30 - 15000);
        shorts[size_t(2 * i)] = uint8_t(v & 0xFF);
        shorts[size_t(2 * i + 1)] = uint8_t(uint16_t(v) >> 8);
    }
    std::vector<int16_t> frames;
    ASSERT_EQ(
        PcmImport::convert(shorts.data(), shorts.size(), true, 1000, PcmImport::kShort, false, 44100, 30, frames), 0);
    ASSERT_EQ(frames.size(), 2000u);
    // The first 31 frames are silent, then the input, 31 frames late, in both channels.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(frames[size_t(2 * i)], 0) << i;
    for (int i = 31; i < 1000; ++i) {
        ASSERT_EQ(frames[size_t(2 * i)], int16_t((i - 31) * 30 - 15000)) << i;
        ASSERT_EQ(frames[size_t(2 * i + 1)], frames[size_t(2 * i)]);
    }
    // At 22050 Hz 1000 frames become 2000.
    ASSERT_EQ(
        PcmImport::convert(shorts.data(), shorts.size(), true, 1000, PcmImport::kShort, false, 22050, 30, frames), 0);
    EXPECT_EQ(frames.size(), 4000u);
    // The rate limits, no samples, too few bytes, float data running past the end.
    EXPECT_EQ(
        PcmImport::convert(shorts.data(), shorts.size(), true, 10, PcmImport::kShort, false, 96000, 30, frames), 0);
    const struct {
        double rate;
        uint32_t samples;
        PcmImport::Format format;
        int32_t error;
    } refused[] = {
        { 96000.5, 10, PcmImport::kShort, 2084 },
        { 1, 10, PcmImport::kShort, 2084 },
        { 44100, 0, PcmImport::kShort, 2084 },
        { 44100, 1001, PcmImport::kShort, 2084 },
        { 44100, 600, PcmImport::kFloat, 2030 },
    };
    for (const auto& c : refused)
        EXPECT_EQ(
            PcmImport::convert(shorts.data(), shorts.size(), true, c.samples, c.format, false, c.rate, 30, frames),
            c.error)
            << c.rate << " " << c.samples;
    // Too large: refused from version 21, ignored before.
    EXPECT_EQ(
        PcmImport::convert(shorts.data(), shorts.size(), true, 0xFFFFFFFFu, PcmImport::kShort, true, 2, 20, frames),
        PcmImport::kNothing);
    EXPECT_EQ(
        PcmImport::convert(shorts.data(), shorts.size(), true, 0xFFFFFFFFu, PcmImport::kShort, true, 2, 21, frames),
        3767);

    // Float stereo at 11025 Hz through the 4-phase filter: a constant stays (about) constant.
    std::vector<uint8_t> floats(400 * 8);
    for (int i = 0; i < 800; ++i) {
        const float v = 0.5f;
        std::memcpy(floats.data() + size_t(i) * 4, &v, 4);
    }
    ASSERT_EQ(
        PcmImport::convert(floats.data(), floats.size(), true, 400, PcmImport::kFloat, true, 11025, 30, frames), 0);
    EXPECT_EQ(frames.size(), 3200u);
    EXPECT_NEAR(frames[size_t(2 * 800)], 16384, 100);
}

} // namespace
} // namespace tapestry
