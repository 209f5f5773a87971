// Two tapestry programs run headless meet through a rendezvous of the tests on loopback: one
// publishes the synthetic camera to peers directly ("sample.PeerPublisher"), the other asks the
// rendezvous for the publisher's peer ID, plays that peer's stream into a Video
// ("sample.PeerPlayer") and ends once the Video has shown pictures for a while. The frames the
// player writes show the camera's colour bars.
#include "platform/host/capture/SyntheticCamera.h"
#include "samples/library/SampleLibrary.h"
#include "tests/platform/ios/app/MovieBundles.h"
#include "tests/runtime/rtmfp/FlowHeap.h"
#include "tests/support/CoturnRelay.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/RtmfpRendezvous.h"
#include "tools/movie/PeerMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tapestry {
namespace {

namespace peer = moviefile::peer;
using Clock = std::chrono::steady_clock;

// The tapestry program as a child process of the test, its output in a file; terminated and waited
// for with the object when still running.
class TapestryRun {
public:
    TapestryRun(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& log)
        : m_log(log)
    {
        std::vector<std::string> words { program };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&m_pid, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TapestryRun() { terminate(); }

    bool started() const { return m_pid > 0; }
    // The exit status once the program ended within the time (-1: still running, or killed).
    int waitFor(std::chrono::milliseconds limit)
    {
        const auto until = Clock::now() + limit;
        while (m_pid > 0 && Clock::now() < until) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_pid > 0 ? -1 : m_status;
    }
    bool running()
    {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_pid > 0;
    }
    void terminate()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        if (waitFor(std::chrono::milliseconds(5000)) == -1 && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    std::string output() const
    {
        std::ifstream in(m_log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_log;
    pid_t m_pid = -1;
    int m_status = -1;
};

// The last frame file in the folder ("frame-N.png" with the highest N), or none.
std::filesystem::path lastFrame(const std::filesystem::path& folder)
{
    std::filesystem::path last;
    long highest = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) != 0)
            continue;
        long number = std::strtol(name.c_str() + 6, nullptr, 10);
        if (number > highest) {
            highest = number;
            last = entry.path();
        }
    }
    return last;
}

// The largest difference of a channel at the middle of each colour bar, on a few rows, between the
// frame (two pixels a stage point, the Video at the origin) and the camera's picture whose bars stand
// shifted by `shift` bars.
int32_t barDifference(const images::Rgba& image, int32_t shift)
{
    int32_t worst = 0;
    const int32_t barWidth = peer::kWidth / 8;
    for (int32_t bar = 0; bar < 8; ++bar) {
        for (int32_t y : { 20, 60, 100 }) {
            const int32_t x = bar * barWidth + barWidth / 2;
            const uint32_t want
                = SyntheticCameraSource::patternPixel(int64_t(shift) * 8, x, peer::kHeight - 1 - y, peer::kWidth);
            const size_t at = (size_t(2 * y + 1) * image.width + size_t(2 * x + 1)) * 4;
            const uint32_t got
                = uint32_t { image.pixels[at] } << 16 | uint32_t { image.pixels[at + 1] } << 8 | image.pixels[at + 2];
            for (int32_t bits = 0; bits < 24; bits += 8)
                worst = std::max(worst, std::abs(int32_t((got >> bits) & 0xff) - int32_t((want >> bits) & 0xff)));
        }
    }
    return worst;
}

// The rendezvous's flow library takes its storage from the process-wide heap.
constexpr const char* kPlayerFrames = "4000";

class TapestryPeerTest : public test::FlowHeapTest {
protected:
    TapestryPeerTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-peer-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~TapestryPeerTest() override { std::filesystem::remove_all(root); }

    // The publisher, then the player once the rendezvous heard the publisher announce its stream;
    // the player's last frame is read into `shown`, after checking that its first shows the stage
    // alone.
    // With administrator settings, the player is the program run from a folder of its own that
    // holds them (the program reads its configuration files beside itself).
    void publishAndPlay(test::RtmfpRendezvous& rendezvous, images::Rgba& shown, const std::string& playerSettings = {})
    {
        std::string playerProgram = TAPESTRY_PROGRAM;
        if (!playerSettings.empty()) {
            const std::filesystem::path folder = root / "program";
            std::filesystem::create_directories(folder);
            std::error_code error;
            std::filesystem::create_hard_link(TAPESTRY_PROGRAM, folder / "tapestry", error);
            if (error)
                std::filesystem::copy_file(TAPESTRY_PROGRAM, folder / "tapestry", error);
            ASSERT_FALSE(error) << error.message();
            std::ofstream(folder / "tbs.cfg") << playerSettings;
            playerProgram = (folder / "tapestry").string();
        }
        ASSERT_TRUE(rendezvous.running());
        const std::vector<uint8_t> stub = testing::sampleLibraryStub();
        ASSERT_FALSE(stub.empty());
        const std::filesystem::path publisherBundle = testing::writeMovieBundle(
            root, "Publisher", moviefile::peerMovie(stub, "sample.PeerPublisher", rendezvous.url()));
        const std::filesystem::path playerBundle = testing::writeMovieBundle(
            root, "Player", moviefile::peerMovie(stub, "sample.PeerPlayer", rendezvous.url()));
        const std::filesystem::path publisherFrames = root / "publisher-frames";
        const std::filesystem::path playerFrames = root / "player-frames";

        // The publisher runs until the test ends it; its frames are only what keeps it running.
        TapestryRun publisher(TAPESTRY_PROGRAM,
            { "--headless", "--synthetic-camera", "--frames", "100000", "--out", publisherFrames.string(),
                publisherBundle.string() },
            root / "publisher.log");
        ASSERT_TRUE(publisher.started());
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (rendezvous.publisherOf(samplelibrary::kPeerStreamName).empty() && publisher.running()
            && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(rendezvous.publisherOf(samplelibrary::kPeerStreamName).empty())
            << "heard " << ::testing::PrintToString(rendezvous.commands()) << "; publisher: " << publisher.output();

        // A headless run's clock is virtual: its frames come as fast as they are drawn, while the
        // network keeps the wall clock's pace. The player writes frames for many times as long as
        // its connection and its first pictures take.
        TapestryRun player(playerProgram,
            { "--headless", "--frames", kPlayerFrames, "--out", playerFrames.string(), playerBundle.string() },
            root / "player.log");
        ASSERT_TRUE(player.started());
        const int status = player.waitFor(std::chrono::seconds(40));
        const bool publisherRan = publisher.running();
        publisher.terminate();
        ASSERT_EQ(status, 0) << "player: " << player.output() << "\npublisher: " << publisher.output();
        EXPECT_TRUE(publisherRan) << publisher.output();
        EXPECT_GE(rendezvous.introductions(), 1) << "the rendezvous pointed the player at the publisher";
        images::Rgba first;
        ASSERT_TRUE(testing::readPngFile(playerFrames / "frame-1.png", first));
        ASSERT_GT(first.pixels.size(), 4u);
        EXPECT_EQ(
            uint32_t { first.pixels[0] } << 16 | uint32_t { first.pixels[1] } << 8 | first.pixels[2], peer::kBackground)
            << "nothing plays before the player connects";
        const std::filesystem::path frame = lastFrame(playerFrames);
        ASSERT_EQ(frame.filename(), std::string("frame-") + kPlayerFrames + ".png");
        ASSERT_TRUE(testing::readPngFile(frame, shown)) << frame;
        ASSERT_EQ(shown.width, uint32_t(2 * peer::kWidth));
        ASSERT_EQ(shown.height, uint32_t(2 * peer::kHeight));
    }

    // The shift of the camera's bars that the frame shows best, and how far it is from them.
    static int32_t closestBars(const images::Rgba& image)
    {
        int32_t best = std::numeric_limits<int32_t>::max();
        for (int32_t shift = 0; shift < 8; ++shift)
            best = std::min(best, barDifference(image, shift));
        return best;
    }

    std::filesystem::path root;
};

// The codec's pictures of flat bars stay close to the camera's own.
constexpr int32_t kBarTolerance = 40;

TEST_F(TapestryPeerTest, APlayerShowsTheCameraADirectPublisherSendsIt)
{
    test::RtmfpRendezvous rendezvous;
    images::Rgba shown;
    publishAndPlay(rendezvous, shown);
    if (HasFatalFailure())
        return;
    EXPECT_LE(closestBars(shown), kBarTolerance);
    for (const char* command : { "connect", "setPeerInfo", "announce", "lookup" })
        EXPECT_TRUE(rendezvous.heard(command)) << command;
}

TEST_F(TapestryPeerTest, APlayerShowsTheCameraThroughALossyPath)
{
    test::RtmfpRendezvous rendezvous(test::RtmfpRendezvous::Path::kLossy, 7);
    images::Rgba shown;
    publishAndPlay(rendezvous, shown);
    if (HasFatalFailure())
        return;
    EXPECT_LE(closestBars(shown), kBarTolerance);
    EXPECT_GT(rendezvous.relayDropped(), 0);
}

// The player's TURN setting names a relay on this machine (its standard port; the setting names no
// credentials, so the relay asks for none), and the rendezvous points the player at a gate before
// the publisher that lets through only what the relay sends: the stream comes through the relay.
TEST_F(TapestryPeerTest, APlayerShowsTheCameraThroughItsTurnRelay)
{
    if (!test::CoturnRelay::available())
        GTEST_SKIP() << "turnserver (Debian package coturn) is not installed";
    test::CoturnRelay relay(test::CoturnRelay::Open {}, 3478);
    if (!relay.port())
        GTEST_SKIP() << "no relay could listen on 127.0.0.1:3478";
    test::RtmfpRendezvous rendezvous(test::RtmfpRendezvous::Path::kRelayed);
    images::Rgba shown;
    publishAndPlay(rendezvous, shown, "RTMFPTURNProxy = 127.0.0.1\n");
    if (HasFatalFailure())
        return;
    EXPECT_LE(closestBars(shown), kBarTolerance);
    EXPECT_GT(rendezvous.gatePassed(), 0);
    EXPECT_GT(rendezvous.gateBlocked(), 0) << "the player's own hellos are kept from the publisher";
}

} // namespace
} // namespace tapestry
