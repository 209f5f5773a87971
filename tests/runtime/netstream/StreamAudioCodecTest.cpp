/*
 * Feeds FLV audio payloads through a StreamAudioCodec and checks the format it settles on, the PCM
 * it serves and how it behaves at a seek and at the end of input. The helpers build a sample, a
 * stream configuration and a caller's output format; a test opens the codec with the last two,
 * pushes one sample and drains it with readAll before pushing the next. That order matters because
 * the codec holds one packet at a time. A push that returns 1 takes the sample over, while a
 * refused one stays with the caller, who must release it.
 */
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry::nstest {
namespace {

// An audio sample over its own copy of a whole FLV audio payload (tag byte first).
MediaSample* audioSample(const std::vector<uint8_t>& payload, uint32_t time)
{
    auto* sample = new MediaSample();
    sample->kind = MediaSample::kAudioData;
    sample->timeMs = time;
    // The length counts the tag byte too, so 640 bytes of sound make a 641-byte sample.
    sample->length = uint32_t(payload.size());
    sample->data = static_cast<uint8_t*>(std::malloc(payload.size()));
    std::memcpy(sample->data, payload.data(), payload.size());
    sample->ownsData = true;
    return sample;
}

// Keeps just the codec nibble, so 0x2F is stored as 0x20. The rate and channel bits reach the
// codec through the separate AudioFormat instead.
StreamFormat audioConfig(uint32_t byte)
{
    StreamFormat format;
    format.audioCodecByte = byte & 0xF0;
    format.renderPath = 2;
    return format;
}

AudioFormat formatFor(int32_t rate, uint8_t channels)
{
    AudioFormat format;
    format.sampleRate = rate;
    format.channels = channels;
    format.bytesPerSample = 2;
    return format;
}

// Reads everything the codec serves for the pushed packet: the bytes and the first timestamp.
std::vector<uint8_t> readAll(StreamAudioCodec& codec, int32_t* time = nullptr, uint32_t chunk = 4096)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(chunk);
    bool first = true;
    // The bound turns a codec that never stops producing into a failed size check rather than a
    // hung test.
    for (int guard = 0; guard < 10000; ++guard) {
        AudioReadRequest request;
        request.buffer = buffer.data();
        request.length = chunk;
        const int32_t answer = codec.readAudio(&request);
        // A read may succeed without writing anything, so the time is taken from the first read
        // that delivered bytes.
        if (request.written && first && time) {
            *time = request.timeMs;
            first = false;
        }
        // Appended before the end is tested, because the read that finishes a packet can also
        // carry its last bytes.
        out.insert(out.end(), buffer.begin(), buffer.begin() + request.written);
        if (!answer || !codec.producing())
            break;
    }
    return out;
}

TEST(StreamAudioCodec, OpenChoosesTheDecoderAndTheOutputFormat)
{
    struct Case {
        uint32_t byte;
        int32_t opened;
        int32_t rate;
        uint8_t channels;
    };
    // The caller's format comes from the audio byte; the codec corrects what its decoder makes.
    const std::vector<Case> cases = {
        { 0x72, 1, 11025, 1 }, // G.711 A-law at 8 kHz
        { 0x52, 1, 11025, 1 }, // Nellymoser 8 kHz
        { 0x42, 1, 22050, 1 }, // Nellymoser 16 kHz
        { 0xB2, 1, 22050, 1 }, // Speex
        { 0x2F, 1, 44100, 2 }, // MP3
        { 0xAF, 1, 44100, 2 }, // AAC, through libavcodec
        { 0x9F, 0, 44100, 2 }, // format 9: no decoder
        { 0xE2, 0, 5512, 1 }, // MP3 8 kHz has none either
    };
    for (const Case& c : cases) {
        StreamAudioCodec codec;
        StreamFormat config = audioConfig(c.byte);
        // The table's bytes have both rate bits set or both clear, so two rates are enough here.
        // 0x72 starts as 5512 Hz mono and open raises it to 11025, while 0xE2 starts the same way
        // and keeps 5512 because open fails.
        AudioFormat output = formatFor((c.byte & 0x0C) == 0x0C ? 44100 : 5512, (c.byte & 1) ? 2 : 1);
        EXPECT_EQ(codec.open(&config, &output), c.opened) << std::hex << c.byte;
        EXPECT_EQ(output.sampleRate, c.rate) << std::hex << c.byte;
        EXPECT_EQ(output.channels, c.channels) << std::hex << c.byte;
        EXPECT_EQ(output.bytesPerSample, 2);
        EXPECT_EQ(output.words[0], (c.byte >> 4 == 7 || c.byte >> 4 == 11) ? 1 : 0) << std::hex << c.byte;
    }
    StreamAudioCodec codec;
    StreamFormat config = audioConfig(0x2F);
    config.renderPath = 1;
    AudioFormat output = formatFor(44100, 2);
    EXPECT_EQ(codec.open(&config, &output), 0) << "only the software path decodes here";
}

TEST(StreamAudioCodec, BlockPacketsAreDecodedWholeAndStretched)
{
    {
        // 640 G.711 bytes at 8 kHz are served as 882 frames at 11,025 Hz.
        StreamAudioCodec codec;
        StreamFormat config = audioConfig(0x72);
        AudioFormat output = formatFor(5512, 1);
        ASSERT_EQ(codec.open(&config, &output), 1);
        // One tag byte and 640 one-byte samples. At 8 kHz they last 80 ms, and 80 ms at 11,025 Hz
        // is 882 frames.
        std::vector<uint8_t> packet(641, 0xD5);
        packet[0] = 0x72;
        ASSERT_EQ(codec.pushMessage(audioSample(packet, 320), false), 1);
        MediaSample* second = audioSample(packet, 400);
        EXPECT_EQ(codec.pushMessage(second, false), 0) << "one packet at a time";
        second->release(); // refused: still the caller's
        int32_t time = -1;
        // The 1764 bytes cannot fit one 1000-byte read, so this also covers a packet served in
        // pieces.
        EXPECT_EQ(readAll(codec, &time, 1000).size(), 882u * 2);
        EXPECT_EQ(time, 320);
        EXPECT_FALSE(codec.producing());
    }
    {
        // A 64-byte Nellymoser packet gives 256 frames at its own rate.
        StreamAudioCodec codec;
        StreamFormat config = audioConfig(0x6E);
        AudioFormat output = formatFor(44100, 1);
        ASSERT_EQ(codec.open(&config, &output), 1);
        std::vector<uint8_t> packet(65, 0x11);
        packet[0] = 0x6E;
        ASSERT_EQ(codec.pushMessage(audioSample(packet, 0), false), 1);
        EXPECT_EQ(readAll(codec).size(), 256u * 2);
        // A packet whose frames do not fit the buffer is dropped without data.
        std::vector<uint8_t> large(64 * 17 + 1, 0x11);
        large[0] = 0x6E;
        ASSERT_EQ(codec.pushMessage(audioSample(large, 0), false), 1);
        AudioReadRequest request;
        std::vector<uint8_t> buffer(65536);
        request.buffer = buffer.data();
        request.length = uint32_t(buffer.size());
        // The answer is 1 even though nothing was written; callers have to look at written to know
        // whether they got data.
        EXPECT_EQ(codec.readAudio(&request), 1);
        EXPECT_EQ(request.written, 0u);
        EXPECT_FALSE(codec.producing());
    }
}

// The served stretch is the speech conversion's: 640 frames become 882, the first two and the last
// keep the decoded values, a ramp stays a ramp; a stereo pair of ramps stretches channel by channel.
TEST(StreamAudioCodec, TheStretchKeepsTheSpeechConversionsEnds)
{
    for (int32_t channels : { 1, 2 }) {
        // The stretch works in place, so the array is sized for the 882 output frames although
        // just 640 are filled.
        std::vector<int16_t> samples(size_t(882 * channels), 0);
        for (int32_t i = 0; i < 640; ++i)
            for (int32_t c = 0; c < channels; ++c)
                samples[size_t(i * channels + c)] = int16_t((c ? -1 : 1) * (i * 10 + 5));
        ASSERT_EQ(StreamAudioCodec::stretch(samples.data(), 640, channels, 882), 882);
        for (int32_t c = 0; c < channels; ++c) {
            // The second channel holds the negated ramp. Undoing the sign lets both share the same
            // expectations, and samples mixed between channels would break them.
            const int sign = c ? -1 : 1;
            auto at = [&](int32_t k) { return sign * samples[size_t(k * channels + c)]; };
            EXPECT_EQ(at(0), 5);
            EXPECT_EQ(at(1), 15);
            EXPECT_EQ(at(881), 6395) << "the last decoded sample";
            for (int32_t k = 3; k < 881; ++k)
                ASSERT_GE(at(k), at(k - 1)) << k;
            // Output frame 441 lies at input position 441 * 640 / 882 = 320, whose value is 3205;
            // the tolerance is one input step.
            EXPECT_NEAR(at(441), 441 * 640.0 / 882 * 10 + 5, 10);
        }
    }
    std::vector<int16_t> small(10, 7);
    // At the 640 to 882 ratio, 8 frames would become about 11, one more than the array holds.
    EXPECT_EQ(StreamAudioCodec::stretch(small.data(), 8, 1, 10), 10) << "held to the capacity";
}

TEST(StreamAudioCodec, AfterASeekNothingIsServedUntilTheNextPacket)
{
    StreamAudioCodec codec;
    StreamFormat config = audioConfig(0x3E);
    AudioFormat output = formatFor(44100, 1);
    ASSERT_EQ(codec.open(&config, &output), 1);
    std::vector<uint8_t> packet(1 + 2 * 100, 0);
    packet[0] = 0x3E;
    ASSERT_EQ(codec.pushMessage(audioSample(packet, 1000), false), 1);
    int32_t time = -1;
    EXPECT_EQ(readAll(codec, &time, 80).size(), 200u);
    EXPECT_EQ(time, 1000);
    ASSERT_EQ(codec.pushMessage(audioSample(packet, 2000), false), 1);
    codec.seek(5000);
    EXPECT_TRUE(codec.atDiscontinuity());
    EXPECT_TRUE(readAll(codec).empty());
    // The packet for 2000 was never read, yet this push is accepted: the seek has to discard the
    // pending packet as well as silence it.
    ASSERT_EQ(codec.pushMessage(audioSample(packet, 5000), false), 1);
    EXPECT_EQ(readAll(codec).size(), 200u);
}

TEST(StreamAudioCodec, TheEndOfInputIsReportedOnceTheLastPacketIsServed)
{
    // Declared before the codec, so it is destroyed after it and the pointer in the configuration
    // stays valid for the codec's whole life.
    PipelineStatus status;
    StreamAudioCodec codec;
    StreamFormat config = audioConfig(0x3E);
    config.statusBlock = &status;
    AudioFormat output = formatFor(44100, 1);
    ASSERT_EQ(codec.open(&config, &output), 1);
    std::vector<uint8_t> packet(1 + 2 * 10, 0);
    packet[0] = 0x3E;
    ASSERT_EQ(codec.pushMessage(audioSample(packet, 0), false), 1);
    codec.endOfInput();
    EXPECT_FALSE(status.drained.load()) << "a packet is still being served";
    readAll(codec);
    EXPECT_TRUE(status.drained.load());
}

TEST(StreamAudioCodec, AacMatchesTheReferenceDecodeWithinOne)
{
    const std::string flv = fixtureDirectory() + "/aac-stereo.flv";
    const std::string raw = fixtureDirectory() + "/aac-stereo.raw";
    // The second command decodes the same FLV file to 16-bit little-endian PCM, which becomes the
    // reference. If either command fails, the test is skipped.
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=330:sample_rate=44100 -t 1 "
                             "-ac 2 -c:a aac -b:a 96k "
        + flv + " && ffmpeg -nostdin -loglevel error -y -i " + flv + " -f s16le -ac 2 -ar 44100 " + raw;
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::vector<uint8_t> reference = readFile(raw);
    StreamAudioCodec codec;
    StreamFormat config = audioConfig(0xAF);
    AudioFormat output = formatFor(44100, 2);
    ASSERT_EQ(codec.open(&config, &output), 1);
    std::vector<uint8_t> pcm;
    for (const FlvTag& tag : readFlvTags(readFile(flv))) {
        if (tag.type != 8)
            continue;
        ASSERT_EQ(codec.pushMessage(audioSample(tag.payload, tag.time), false), 1);
        std::vector<uint8_t> part = readAll(codec);
        pcm.insert(pcm.end(), part.begin(), part.end());
    }
    ASSERT_FALSE(reference.empty());
    // The sizes must match before the loop, which indexes the reference by the length of pcm.
    ASSERT_EQ(pcm.size(), reference.size());
    int32_t worst = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int16_t a = int16_t(pcm[i] | (pcm[i + 1] << 8));
        const int16_t b = int16_t(reference[i] | (reference[i + 1] << 8));
        worst = std::max(worst, std::abs(int32_t(a) - int32_t(b)));
    }
    // One step of difference leaves room for rounding when the decoded sound is converted to 16
    // bits.
    EXPECT_LE(worst, 1);
}

} // namespace
} // namespace tapestry::nstest
