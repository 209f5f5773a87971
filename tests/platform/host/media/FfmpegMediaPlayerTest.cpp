// The system media player over FFmpeg: an MP4 that ffmpeg makes (its test pattern, H.264 with AAC)
// opened as a local item, its state, size and duration, pictures on the player's clock as ffmpeg
// itself decodes them, the seek rule, the end, the sound track played into a mixer, and the
// protocols an item may use.

#include "platform/host/media/FfmpegMediaPlayer.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "tests/support/CommandSamples.h"
#include "tests/support/FfmpegOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 64, kHeight = 48;

class FfmpegMediaPlayerTest : public ::testing::Test {
protected:
    FfmpegMediaPlayerTest()
    {
        folder = std::filesystem::temp_directory_path() / ("tapestry-media-player-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        file = (folder / "clip.mp4").string();
        const std::vector<uint8_t> bytes = testing::ffmpegOutput(".mp4",
            "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0 -c:a aac");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        made = !bytes.empty();
    }
    ~FfmpegMediaPlayerTest() override { std::filesystem::remove_all(folder); }

    // Waits (at most five seconds) until the item is no longer loading.
    static SystemMediaPlayer::ItemStatus settled(SystemMediaPlayer& player)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (player.status() == SystemMediaPlayer::ItemStatus::Loading && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return player.status();
    }
    // Ticks at the time until a picture is current and the playhead at least at `atLeast` (the
    // decoder runs beside the clock).
    static bool tickUntilPicture(SystemMediaPlayer& player, uint32_t now, uint32_t atLeast, bool changed = false)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            const bool changedNow = player.tick(now);
            int32_t w = 0, h = 0;
            if (player.picture(w, h) && player.currentMs() >= atLeast && (changedNow || !changed))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The picture ffmpeg decodes as frame n, as rgb24.
    std::vector<uint8_t> reference(int32_t n)
    {
        const std::string out = (folder / "frame.rgb").string();
        const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + file + " -vf 'select=eq(n\\,"
            + std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 " + out + " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
        std::ifstream in(out, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The largest channel difference between the picture and the reference.
    static int32_t largestDifference(const uint32_t* pixels, const std::vector<uint8_t>& rgb)
    {
        if (!pixels || rgb.size() != size_t(kWidth) * kHeight * 3)
            return 1000;
        int32_t worst = 0;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
            const uint32_t word = pixels[i];
            const int32_t ours[3] = { int32_t(word >> 16 & 0xFF), int32_t(word >> 8 & 0xFF), int32_t(word & 0xFF) };
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(ours[c] - int32_t(rgb[i * 3 + size_t(c)])));
        }
        return worst;
    }

    std::filesystem::path folder;
    std::string file;
    bool made = false;
};

TEST_F(FfmpegMediaPlayerTest, ALocalItemPlaysItsPicturesOnThePlayersClockToItsEnd)
{
    if (!made)
        GTEST_SKIP() << "ffmpeg cannot make the file";
    std::unique_ptr<SystemMediaPlayer> player = createFfmpegMediaPlayer({ file, false });
    ASSERT_EQ(settled(*player), SystemMediaPlayer::ItemStatus::Ready);
    EXPECT_EQ(player->naturalWidth(), kWidth);
    EXPECT_EQ(player->naturalHeight(), kHeight);
    EXPECT_NEAR(player->durationMs(), 1000, 60);
    // The tracks' sample data, as ffprobe sums the file's packets.
    uint64_t packets = 0;
    if (FILE* probe = ::popen(("ffprobe -v error -show_entries packet=size -of csv=p=0 " + file).c_str(), "r")) {
        char line[64];
        while (std::fgets(line, sizeof(line), probe))
            packets += std::strtoull(line, nullptr, 10);
        ::pclose(probe);
    }
    ASSERT_GT(packets, 0u);
    EXPECT_EQ(player->totalBytes(), packets);
    int32_t w = 0, h = 0;
    EXPECT_EQ(player->picture(w, h), nullptr) << "nothing before the first tick of a playing player";
    EXPECT_FALSE(player->tick(0)) << "not playing yet";
    EXPECT_FALSE(player->bufferEmpty()) << "nothing shown yet: not run dry";

    player->play();
    for (uint32_t now : { 0u, 300u, 700u }) {
        ASSERT_TRUE(tickUntilPicture(*player, now, now)) << now;
        const uint32_t* pixels = player->picture(w, h);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        // Point sampling from the same 4:2:0 picture: within a step or two of ffmpeg's own.
        EXPECT_LE(largestDifference(pixels, reference(int32_t(player->currentMs() / 100))), 3) << now;
    }
    EXPECT_FALSE(player->seek(player->durationMs())) << "a seek to the duration is refused";
    EXPECT_TRUE(player->seek(200));
    EXPECT_EQ(player->currentMs(), 200u);
    EXPECT_FALSE(player->bufferEmpty()) << "a seek under way is no empty buffer";
    // The playhead waits at the sought time until the decoder has its picture (the earlier one shows
    // meanwhile).
    ASSERT_TRUE(tickUntilPicture(*player, 700, 200, true));
    EXPECT_EQ(player->currentMs(), 200u);
    EXPECT_LE(largestDifference(player->picture(w, h), reference(2)), 3) << "the picture at the sought time";

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint32_t now = 700;
    while (!player->ended() && std::chrono::steady_clock::now() < deadline) {
        now += 50;
        player->tick(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(player->ended());
    EXPECT_GE(player->currentMs(), 900u);
    EXPECT_FALSE(player->bufferEmpty()) << "the end is no empty buffer";
}

// A stream whose pictures change size mid-play (64 x 48 for a second, then 32 x 24): each picture
// keeps its own size, and the natural size is the size of the picture shown.
TEST_F(FfmpegMediaPlayerTest, ThePicturesAndTheNaturalSizeFollowASizeChangeMidPlay)
{
    const std::string encode = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0 -f mpegts";
    std::vector<uint8_t> bytes = testing::ffmpegOutput(".ts", "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 " + encode);
    const std::vector<uint8_t> second
        = testing::ffmpegOutput(".ts", "-f lavfi -i testsrc=size=32x24:rate=10 -t 1 -output_ts_offset 1 " + encode);
    if (bytes.empty() || second.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    bytes.insert(bytes.end(), second.begin(), second.end());
    const std::string joined = (folder / "resized.ts").string();
    std::ofstream(joined, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::unique_ptr<SystemMediaPlayer> player = createFfmpegMediaPlayer({ joined, false });
    ASSERT_EQ(settled(*player), SystemMediaPlayer::ItemStatus::Ready);
    EXPECT_EQ(player->naturalWidth(), 64) << "the first pictures' size at the start";
    player->play();
    ASSERT_TRUE(tickUntilPicture(*player, 0, 0));
    int32_t w = 0, h = 0;
    player->picture(w, h);
    EXPECT_EQ(w, 64);
    // On the clock, a twentieth of a second a tick, past the change (a tick that finds the decoder
    // behind holds the playhead; the clock goes on regardless).
    uint32_t now = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w != 32 && !player->ended() && std::chrono::steady_clock::now() < deadline) {
        now += 50;
        player->tick(now);
        player->picture(w, h);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(player->currentMs(), 1000u);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(player->naturalWidth(), 32);
    EXPECT_EQ(player->naturalHeight(), 24);
}

// The sound track as ffmpeg itself decodes it, at 44.1 kHz 16-bit stereo.
std::vector<int16_t> referenceSound(const std::string& file)
{
    const std::string command
        = "ffmpeg -nostdin -loglevel error -i " + file + " -vn -f s16le -ac 2 -ar 44100 -c:a pcm_s16le - 2>/dev/null";
    return test::samplesFromCommand(command);
}

TEST_F(FfmpegMediaPlayerTest, TheSoundTrackPlaysIntoTheMixerPausesWithTheItemAndStopsAtItsEnd)
{
    if (!made)
        GTEST_SKIP() << "ffmpeg cannot make the file";
    const std::vector<int16_t> expected = referenceSound(file);
    ASSERT_GT(expected.size(), size_t(40000) * 2);
    SoundMix mix;
    BufferSinkDevice sink;
    mix.setDevice(&sink);
    int owner = 0;
    std::unique_ptr<SystemMediaPlayer> player = createFfmpegMediaPlayer({ file, false, &mix, &owner });
    ASSERT_EQ(settled(*player), SystemMediaPlayer::ItemStatus::Ready);
    EXPECT_TRUE(mix.channels().empty()) << "no channel before the item plays";
    player->play();
    player->tick(0);
    ASSERT_EQ(mix.channels().size(), 1u);
    EXPECT_EQ(mix.channels()[0].channel->player, &owner);
    // The decoder gets ahead of the mixer: with four pictures queued the sound interleaved with them
    // (more than the ten buffers below) is decoded too, so that no buffer is cut short.
    const auto ahead = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!player->bufferFull() && std::chrono::steady_clock::now() < ahead)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(player->bufferFull());

    // Each mixed buffer of 1,024 frames that holds sound; a silent one while the item waits.
    std::vector<int16_t> heard;
    uint32_t now = 0;
    auto mixBuffers = [&](int count) {
        int silent = 0;
        for (int i = 0; i < count; ++i) {
            now += 23;
            player->tick(now);
            sink.samples.clear();
            mix.fillBuffer(0, false);
            const bool quiet = std::all_of(sink.samples.begin(), sink.samples.end(), [](int16_t v) { return v == 0; });
            silent += quiet;
            if (!quiet)
                heard.insert(heard.end(), sink.samples.begin(), sink.samples.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return silent;
    };
    mixBuffers(10);
    ASSERT_GE(heard.size(), size_t(8 * 1024 * 2));
    // Paused, the track gives nothing and keeps its place.
    player->pause(true);
    const size_t before = heard.size();
    EXPECT_EQ(mixBuffers(3), 3);
    EXPECT_EQ(heard.size(), before);
    player->pause(false);
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mix.channels().empty() && std::chrono::steady_clock::now() < drained)
        mixBuffers(1);
    // Played to its end, the track's channel left the mixer.
    EXPECT_TRUE(mix.channels().empty());
    const std::vector<int16_t> played = heard;

    // A seek back plays the track again from there.
    ASSERT_TRUE(player->seek(500));
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mix.channels().empty() && std::chrono::steady_clock::now() < again) {
        player->tick(now += 23);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(mix.channels().size(), 1u);
    heard = played;

    // Every frame of the track, as ffmpeg decodes it (the last buffer padded with silence).
    ASSERT_GE(heard.size(), expected.size());
    ASSERT_LE(heard.size(), expected.size() + 2048);
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(heard[i] - expected[i]));
    EXPECT_LE(worst, 1);
    int loud = 0;
    for (size_t i = 0; i + 1 < heard.size(); i += 2) {
        ASSERT_EQ(heard[i], heard[i + 1]) << "the mono tone in both sides";
        loud += std::abs(heard[i]) > 1000;
    }
    EXPECT_GT(loud, 20000);
    player.reset();
    mix.setDevice(nullptr);
}

TEST_F(FfmpegMediaPlayerTest, AnItemOpensOnlyThroughTheProtocolsOfItsKind)
{
    if (!made)
        GTEST_SKIP() << "ffmpeg cannot make the file";
    struct Case {
        const char* name;
        SystemMediaItem item;
        SystemMediaPlayer::ItemStatus status;
    };
    const Case cases[] = {
        { "a local file", { file, false }, SystemMediaPlayer::ItemStatus::Ready },
        { "a network item naming a local file", { "file:" + file, true }, SystemMediaPlayer::ItemStatus::Failed },
        { "a missing local file", { file + ".missing", false }, SystemMediaPlayer::ItemStatus::Failed },
        { "bytes that are no video", { "/etc/hostname", false }, SystemMediaPlayer::ItemStatus::Failed },
    };
    for (const Case& c : cases) {
        std::unique_ptr<SystemMediaPlayer> player = createFfmpegMediaPlayer(c.item);
        EXPECT_EQ(settled(*player), c.status) << c.name;
    }
}

} // namespace
} // namespace tapestry
