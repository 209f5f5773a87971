// The HLS player over an HLS video made by ffmpeg and served by a loopback HTTP server: the
// playlist's location, the start-up of the stream, segments fetched one at a time while less than
// ten seconds are buffered, the appended bytes (which ffmpeg decodes without an error), seeking to
// the key frame before a target, volume, and the independent readers' view of the same files
// (m3u8-parser for the playlist, mux.js for the segments' time stamps).

#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/courseplayer/media/Ids/qxHLSIndexData.h"
#include "generated/courseplayer/media/Ids/qxHLSVideo.h"
#include "generated/courseplayer/media/Ids/qxHLSVideoParser.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/api/natives/NetStreamBridge.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/net/URLStream.h"
#include "tests/courseplayer/media/HlsTestSupport.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/support/CurlPlayer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Bytes = std::vector<uint8_t>;

// Everything script streams send to the stream engine, recorded on the way through.
class RecordingEngineLink final : public NetStreamEngineLink {
public:
    RecordingEngineLink() { setNetStreamEngineLink(this); }
    ~RecordingEngineLink() override { setNetStreamEngineLink(nullptr); }
    void attach(NetStreamObject* stream) override { productStreamEngineLink()->attach(stream); }
    mvmplus::Atom invoke(NetStreamObject* stream, uint32_t method, const std::vector<mvmplus::Atom>& arguments) override
    {
        return productStreamEngineLink()->invoke(stream, method, arguments);
    }
    void appendBytes(NetStreamObject* stream, std::vector<uint8_t> bytes) override
    {
        appended.push_back(bytes);
        productStreamEngineLink()->appendBytes(stream, std::move(bytes));
    }
    void appendBytesAction(NetStreamObject* stream, const std::string& action) override
    {
        appended.push_back({});
        actions.push_back({ appended.size(), action });
        productStreamEngineLink()->appendBytesAction(stream, action);
    }
    std::vector<Bytes> appended; // an action leaves an empty entry at its place
    std::vector<std::pair<size_t, std::string>> actions;
};

// One FLV tag of appended bytes.
struct AppendedTag {
    uint8_t type;
    uint32_t time;
    Bytes body;
};

std::vector<AppendedTag> tagsOf(const Bytes& bytes, size_t from = 0)
{
    std::vector<AppendedTag> tags;
    size_t at = from;
    while (at + 11 <= bytes.size()) {
        uint32_t size = (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
        uint32_t time = (uint32_t(bytes[at + 7]) << 24) | (uint32_t(bytes[at + 4]) << 16)
            | (uint32_t(bytes[at + 5]) << 8) | bytes[at + 6];
        if (at + 11 + size + 4 > bytes.size())
            break;
        tags.push_back({ bytes[at], time, Bytes(bytes.begin() + long(at + 11), bytes.begin() + long(at + 11 + size)) });
        at += 11 + size + 4;
    }
    return tags;
}

std::string runCommand(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int result = ::pclose(pipe);
    if (status)
        *status = result;
    return out;
}

// An HLS video of H.264 and AAC in 4-second segments, made once per process (empty folder name
// when ffmpeg cannot make it).
std::string hlsFolder()
{
    static const std::string folder = [] {
        std::string dir = nstest::fixtureDirectory() + "/hls";
        std::filesystem::create_directories(dir);
        std::string command = "cd '" + dir
            + "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
              "sine=frequency=440:sample_rate=44100 -t 24 -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p "
              "-c:a aac -b:a 32k -f hls -hls_time 4 -hls_playlist_type vod -hls_segment_filename 'seg%d.ts' "
              "index.m3u8 2>/dev/null";
        return std::system(command.c_str()) == 0 ? dir : std::string();
    }();
    return folder;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class HlsPlayback : public test::SoundTest {
protected:
    HlsPlayback()
        : server([this](const test::HttpRequestSeen& seen) {
            {
                std::lock_guard<std::mutex> lock(seenLock);
                targets.push_back(seen.target);
            }
            std::string name = seen.target.substr(seen.target.rfind('/') + 1);
            std::string path = hlsFolder() + "/" + name;
            if (hlsFolder().empty() || seen.target.rfind("/clip/", 0) != 0 || !std::filesystem::exists(path))
                return test::HttpReply::make(404, "");
            return test::HttpReply::make(200, fileText(path));
        })
    {
        useCurl(player, &proxies);
        traces();
        // Rounds of this loop move the runtime's clock 20 ms while transfers and decoders run in real
        // time; the script watchdog is not what these tests look at (under the sanitizers it cut a
        // segment's parse short with error 1502).
        player.setScriptTimeout(nullptr);
    }
    ~HlsPlayback() override { CurlURLStreamProvider::releasePlayer(&player); }
    Atom videoData(const std::string& url, const std::string& index = "index.m3u8")
    {
        Atom data = plainObject();
        set(data, "url", str(url));
        set(data, "progindex", str(index));
        set(data, "type", str("hls"));
        set(data, "width", num(160));
        set(data, "height", num(120));
        return data;
    }
    Atom player_(Atom actionHandler = mvmplus::nullObjectAtom)
    {
        return makeCourse(N::qxHLSVideo, { actionHandler, videoData(server.url("/clip/")) });
    }
    // The engine's buffer manager is waiting for the buffer to fill.
    bool rebuffering(Atom video)
    {
        auto* stream = dynamic_cast<NetStreamObject*>(mvmplus::atomObject(get(video, "m_oNetStream")));
        NetStreamCore* engine = stream ? stream->engineStream() : nullptr;
        return engine && engine->bufferManager.buffering;
    }
    // Transfers (none while `starved`), player messages, the network step and a frame of the
    // player, until `done` holds (about fifteen seconds at most).
    template <class Done> bool runUntil(Atom video, Done done, int seconds = 15)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!starved)
                CurlURLStreamProvider::service(&player, 2);
            player.drainAsyncMessages(50);
            player.doNetwork(false);
            dispatch(video, "enterFrame");
            output.mixOne();
            // The clock waits while a segment is on its way, so the stream plays no further ahead of
            // the transfers on a loaded machine than on an idle one (unless a test starves it).
            if (starved || !flag(video, "m_bLoadingSegment"))
                clock.advanceMs(20);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // A few rounds more, for whatever would still happen.
    void runFor(Atom video, int rounds)
    {
        int left = rounds;
        runUntil(video, [&] { return --left <= 0; });
    }
    std::vector<std::string> segmentRequests()
    {
        std::lock_guard<std::mutex> lock(seenLock);
        std::vector<std::string> out;
        for (const std::string& target : targets)
            if (target.size() > 3 && target.compare(target.size() - 3, 3, ".ts") == 0)
                out.push_back(target);
        return out;
    }
    Bytes allAppended(size_t from = 0)
    {
        Bytes all;
        for (size_t i = from; i < link.appended.size(); ++i)
            all.insert(all.end(), link.appended[i].begin(), link.appended[i].end());
        return all;
    }

    ProxyServer proxies;
    VirtualClock clock;
    RecordingEngineLink link;
    bool starved = false;
    std::mutex seenLock;
    std::vector<std::string> targets;
    test::LoopbackHttpServer server;
};

TEST_F(HlsPlayback, AnHlsVideoPlaysThroughTheReaderIntoADataGenerationStream)
{
    if (hlsFolder().empty())
        GTEST_SKIP() << "ffmpeg cannot make the HLS video";
    Atom video = player_();
    EXPECT_FALSE(flag(video, "IsLoadComplete"));
    EXPECT_EQ(number(video, "PlayHeadTime"), 0);
    call(video, "SeekTo", { num(3000) });
    EXPECT_FALSE(flag(video, "m_bSeeking")) << "a seek before the stream and the playlist does nothing";
    ASSERT_TRUE(runUntil(video, [&] { return flag(video, "IsLoadComplete"); })) << ::testing::PrintToString(traces());
    EXPECT_EQ(number(video, "Duration"), 24000);
    EXPECT_EQ(text(get(get(video, "m_oHLSIndex"), "m_strProgIndexUrl")), server.url("/clip/index.m3u8"));

    // The stream starts paused after the 13-byte file header.
    ASSERT_FALSE(link.appended.empty());
    EXPECT_EQ(link.appended[0], (Bytes { 'F', 'L', 'V', 1, 0, 0, 0, 0, 9, 0, 0, 0, 0 }));
    EXPECT_FALSE(flag(video, "Playing"));

    // Paused, the buffer fills to ten seconds and no further: 4-second segments one at a time.
    ASSERT_TRUE(runUntil(video, [&] { return segmentRequests().size() >= 3; }))
        << segmentRequests().size() << " requests, buffered " << number(get(video, "m_oNetStream"), "bufferLength")
        << ", loading " << flag(video, "m_bLoadingSegment") << ", loader "
        << (mvmplus::atomIsNullOrUndefined(get(video, "m_oSegmentLoader"))
                   ? std::string("gone")
                   : "at " + text(get(get(video, "m_oSegmentLoader"), "bytesLoaded")) + " of "
                       + text(get(get(video, "m_oSegmentLoader"), "bytesTotal")))
        << ", current " << number(video, "m_nCurFile") << ", tags "
        << length(get(get(get(video, "m_oHLSVideoParser"), "FLVData"), "m_arrFLVTags")) << " "
        << ::testing::PrintToString(traces());
    runFor(video, 100);
    std::vector<std::string> requests = segmentRequests();
    EXPECT_GE(requests.size(), 3u);
    EXPECT_LT(requests.size(), 6u) << "fetching stops while ten seconds are buffered";
    EXPECT_EQ(requests[0], "/clip/seg0.ts");
    EXPECT_EQ(requests[1], "/clip/seg1.ts");

    // Playing it through fetches the rest.
    call(video, "PlayVideo");
    EXPECT_TRUE(flag(video, "Playing"));
    ASSERT_TRUE(runUntil(
        video, [&] { return segmentRequests().size() >= 6 && !flag(video, "m_bLoadingSegment"); }, 30))
        << segmentRequests().size() << " requests, playhead " << number(video, "PlayHeadTime") << ", buffered "
        << number(get(video, "m_oNetStream"), "bufferLength") << ", loading " << flag(video, "m_bLoadingSegment")
        << ", time " << number(get(video, "m_oNetStream"), "time");
    runFor(video, 5);
    EXPECT_EQ(segmentRequests().size(), 6u);

    // Tags of segments more than one before the one being played have been let go of, with their
    // loaded marks; every kept tag keeps its index.
    ASSERT_TRUE(runUntil(
        video, [&] { return number(video, "PlayHeadTime") >= 14500; }, 30));
    Atom index = get(video, "m_oHLSIndex");
    int playing = int(number(call(index, "GetFileByPosition", { num(number(video, "PlayHeadTime") / 1000) }), "Index"));
    ASSERT_GE(playing, 3) << number(video, "PlayHeadTime");
    Atom list = get(get(video, "m_oHLSVideoParser"), "FLVData");
    Atom flvTags = get(list, "m_arrFLVTags");
    EXPECT_EQ(item(flvTags, 0), mvmplus::nullObjectAtom);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(flag(call(index, "GetFileByIndex", { num(i) }), "Loaded"), i >= playing - 1) << i;
    Atom keys = get(list, "m_arrKeyTags");
    ASSERT_GT(length(keys), 0u);
    Atom firstKey = item(keys, 0);
    EXPECT_EQ(item(flvTags, uint32_t(number(firstKey, "Index"))), firstKey);
    EXPECT_EQ(length(get(get(video, "m_oHLSVideoParser"), "VideoPackets")) < 3000, true)
        << "the reader's packet records go with the tags";

    // The appended bytes, one file, decode without an error.
    const std::string file = nstest::fixtureDirectory() + "/hls-appended.flv";
    {
        Bytes all = allAppended();
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
    }
    int status = -1;
    std::string errors = runCommand("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    std::string streams
        = runCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + file + "' 2>/dev/null");
    EXPECT_NE(streams.find("h264"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
    // One AAC sequence header, right before the first audio tag.
    std::vector<AppendedTag> tags = tagsOf(allAppended(1));
    size_t firstAudio = 0;
    while (firstAudio < tags.size() && tags[firstAudio].type != 8)
        ++firstAudio;
    ASSERT_LT(firstAudio + 1, tags.size());
    EXPECT_EQ(tags[firstAudio].body[1], 0) << "an AAC sequence header";
    EXPECT_EQ(tags[firstAudio + 1].body[1], 1);
    EXPECT_EQ(tags[0].type, 9);
    EXPECT_EQ(tags[0].body[0], 0x17);
    EXPECT_EQ(tags[0].body[1], 0x00) << "the first video tag is the sequence header";

    // A seek back to a segment let go of loads it again from the start.
    size_t before = segmentRequests().size();
    call(video, "SeekTo", { num(1000) });
    ASSERT_TRUE(runUntil(video, [&] { return !flag(video, "m_bSeeking"); }));
    std::vector<std::string> again = segmentRequests();
    ASSERT_GT(again.size(), before);
    EXPECT_EQ(again[before], "/clip/seg0.ts");
}

TEST_F(HlsPlayback, ASeekAppendsFromTheKeyFrameBeforeTheTargetStampedWithTheTarget)
{
    if (hlsFolder().empty())
        GTEST_SKIP() << "ffmpeg cannot make the HLS video";
    Atom video = player_();
    ASSERT_TRUE(runUntil(video, [&] { return flag(video, "IsLoadComplete") && segmentRequests().size() >= 2; }));
    runFor(video, 20);

    // Into the fourth segment (from 12 s): its predecessor is not loaded, so the reader starts over.
    const double target = 13500;
    size_t mark = link.appended.size();
    call(video, "SeekTo", { num(target) });
    EXPECT_TRUE(flag(video, "m_bSeeking"));
    EXPECT_EQ(number(video, "PlayHeadTime"), target) << "the playhead reads the target while seeking";
    EXPECT_EQ(number(video, "m_nSeekStartIndex"), 2);
    EXPECT_EQ(number(video, "m_nSeekEndIndex"), 3);
    ASSERT_TRUE(runUntil(video, [&] { return !flag(video, "m_bSeeking"); })) << ::testing::PrintToString(traces());
    ASSERT_FALSE(link.actions.empty());
    EXPECT_EQ(link.actions.back().second, "resetSeek");
    size_t burst = link.actions.back().first;
    ASSERT_GT(link.appended.size(), burst);
    ASSERT_GT(burst, mark);
    std::vector<AppendedTag> tags = tagsOf(link.appended[burst]);
    ASSERT_FALSE(tags.empty());
    uint32_t stamp = tags[0].time;
    EXPECT_EQ(tags[0].type, 9);
    EXPECT_EQ(tags[0].body[1], 0) << "the burst starts with the sequence header";
    if (tags.size() > 1) {
        EXPECT_EQ(tags[1].body[0], 0x17) << "then its key frame";
    }
    for (const AppendedTag& tag : tags) {
        EXPECT_EQ(tag.type, 9);
        EXPECT_EQ(tag.time, stamp);
    }
    EXPECT_LE(stamp, uint32_t(target) + 100);
    EXPECT_GE(stamp, uint32_t(target) - 100) << "a picture every 100 ms";
    EXPECT_EQ(number(video, "m_nPositionOffset"), stamp);
    // The tags after it: an AAC sequence header again before the first audio tag.
    std::vector<AppendedTag> after = tagsOf(allAppended(burst + 1));
    size_t firstAudio = 0;
    while (firstAudio < after.size() && after[firstAudio].type != 8)
        ++firstAudio;
    ASSERT_LT(firstAudio + 1, after.size());
    EXPECT_EQ(after[firstAudio].body[1], 0);
    EXPECT_GE(after.front().time, stamp);

    // A seek within loaded segments completes without a request; one below 0 seeks to 0.
    size_t before = segmentRequests().size();
    call(video, "SeekTo", { num(14500) });
    ASSERT_TRUE(runUntil(video, [&] { return !flag(video, "m_bSeeking"); }));
    EXPECT_EQ(segmentRequests().size(), before);
    call(video, "SeekTo", { num(-500) });
    EXPECT_EQ(number(video, "m_nSeekPosition"), 0);
    EXPECT_EQ(number(video, "m_nSeekStartIndex"), 0);
    EXPECT_EQ(number(video, "m_nSeekEndIndex"), 0) << "a seek into the first segment needs it alone";
    ASSERT_TRUE(runUntil(video, [&] { return !flag(video, "m_bSeeking"); }));
}

// A stream that ran dry while playing waits for its buffer to fill and then plays on.
TEST_F(HlsPlayback, PlaybackGoesOnOnceABufferThatRanDryHasFilledAgain)
{
    if (hlsFolder().empty())
        GTEST_SKIP() << "ffmpeg cannot make the HLS video";
    Atom video = player_();
    ASSERT_TRUE(runUntil(video, [&] {
        return flag(video, "IsLoadComplete") && segmentRequests().size() >= 2 && !flag(video, "m_bLoadingSegment");
    }));
    runFor(video, 20);
    call(video, "PlayVideo");
    ASSERT_TRUE(runUntil(video, [&] { return number(video, "PlayHeadTime") >= 1000; }));

    // No transfers: what is buffered plays out and the stream waits.
    starved = true;
    ASSERT_TRUE(runUntil(video, [&] { return rebuffering(video); })) << number(video, "PlayHeadTime");
    const double stalled = number(video, "PlayHeadTime");
    runFor(video, 20);
    EXPECT_LE(number(video, "PlayHeadTime"), stalled + 100) << "a stream waiting for its buffer does not play";

    starved = false;
    ASSERT_TRUE(runUntil(video, [&] { return number(video, "PlayHeadTime") >= stalled + 3000; }))
        << "stopped at " << number(video, "PlayHeadTime") << " after running dry at " << stalled;
    EXPECT_TRUE(flag(video, "Playing"));
}

// The seek completes on the second of its two conditions: the segments it needs parsed, and the
// stream's "NetStream.Seek.Notify" (given here by hand: a stream without buffer time sends none).
TEST_F(HlsPlayback, ASeekCompletesWhenItsSegmentsAreParsedAndTheStreamHasAcknowledged)
{
    if (hlsFolder().empty())
        GTEST_SKIP() << "ffmpeg cannot make the HLS video";
    Atom video = player_();
    ASSERT_TRUE(runUntil(video, [&] { return segmentRequests().size() >= 2 && !flag(video, "m_bLoadingSegment"); }));
    auto notify = [&] {
        Atom info = plainObject();
        set(info, "code", str("NetStream.Seek.Notify"));
        call(video, "OnNetStreamStatus",
            { construct(mvmplus::api::ClassNumber::NetStatusEvent,
                { str("netStatus"), mvmplus::falseAtom, mvmplus::falseAtom, info }) });
    };
    Atom index = get(video, "m_oHLSIndex");
    auto loaded = [&](int i) { return flag(call(index, "GetFileByIndex", { num(i) }), "Loaded"); };
    ASSERT_TRUE(loaded(0) && loaded(1));

    // Loaded first: the notify completes it.
    call(video, "SeekTo", { num(5000) });
    EXPECT_TRUE(flag(video, "m_bSeekLoaded"));
    EXPECT_TRUE(flag(video, "m_bSeeking"));
    notify();
    EXPECT_FALSE(flag(video, "m_bSeeking"));

    // The predecessor loaded, the target's segment not: the tag list stays and loading goes on
    // after the current segment.
    int current = int(number(video, "m_nCurFile"));
    Atom list = get(get(video, "m_oHLSVideoParser"), "FLVData");
    int target = current + 1;
    call(video, "SeekTo", { num(target * 4000 + 500) });
    EXPECT_EQ(get(get(video, "m_oHLSVideoParser"), "FLVData"), list);
    EXPECT_EQ(number(video, "m_nCurFile"), target);
    EXPECT_TRUE(flag(video, "m_bLoadingSegment"));
    // Notified first: it completes as the segment arrives, without waiting.
    notify();
    EXPECT_TRUE(flag(video, "m_bSeeking"));
    ASSERT_TRUE(runUntil(video, [&] { return !flag(video, "m_bSeeking"); }));
    EXPECT_EQ(number(video, "m_nSeekWaitFrames"), 0);

    // A seek whose cancelled request was for the last segment completes with the tags at hand.
    for (int i = 0; i < 6; ++i)
        set(call(index, "GetFileByIndex", { num(i) }), "Loaded", mvmplus::booleanAtom(i != 5));
    set(video, "m_nCurFile", num(5));
    set(video, "m_bLoadingSegment", mvmplus::trueAtom);
    call(video, "SeekTo", { num(22000) });
    EXPECT_TRUE(flag(video, "m_bSeekLoaded"));
    ASSERT_TRUE(runUntil(video, [&] { return !flag(video, "m_bSeeking"); }));
}

TEST_F(HlsPlayback, TheVolumeIsOwnTimesTheCoursesAndAMissingPlaylistEndsEmpty)
{
    Atom cls = courseClass(N::qxHLSVideo)->toAtom();
    EXPECT_TRUE(mvmplus::atomToBoolean(call(cls, "IsHLSVideo", { str("media/clip/index.m3u8") })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(cls, "IsHLSVideo", { str("media/clip/index.M3U8") })));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(cls, "CompatibleType", { videoData("x/") })));
    if (hlsFolder().empty())
        GTEST_SKIP() << "ffmpeg cannot make the HLS video";
    set(handler, "Volume", num(80));
    Atom video = makeCourse(N::qxHLSVideo, { handler, videoData(server.url("/nothing/")) });
    set(video, "Volume", num(50));
    EXPECT_NEAR(number(get(video, "m_oSoundTransform"), "volume"), 0.4, 1e-9);
    set(handler, "Volume", num(40));
    call(video, "UpdateVolume", { mvmplus::nullObjectAtom });
    EXPECT_NEAR(number(get(video, "m_oSoundTransform"), "volume"), 0.2, 1e-9);

    Atom missing
        = makeCourse(N::qxHLSVideo, { mvmplus::nullObjectAtom, videoData(server.url("/other/"), "none.m3u8") });
    ASSERT_TRUE(runUntil(missing, [&] { return flag(missing, "IsLoadComplete"); }));
    EXPECT_EQ(number(missing, "Duration"), 0);
    runFor(missing, 5);
    EXPECT_TRUE(segmentRequests().empty());
    size_t mark = link.appended.size();
    call(missing, "SeekTo", { num(1000) });
    EXPECT_FALSE(flag(missing, "m_bSeeking")) << "a seek on an empty playlist is refused";
    EXPECT_EQ(link.appended.size(), mark);
    // A playlist without entries appends an empty byte array each frame; once destroyed, nothing.
    call(missing, "AppendVideoData");
    ASSERT_EQ(link.appended.size(), mark + 1);
    EXPECT_TRUE(link.appended.back().empty());
    call(missing, "Destroy");
    call(missing, "AppendVideoData");
    EXPECT_EQ(link.appended.size(), mark + 1);
}

TEST_F(HlsPlayback, TheIndependentReadersSeeTheSameEntriesAndTimeStamps)
{
    if (hlsFolder().empty())
        GTEST_SKIP() << "ffmpeg cannot make the HLS video";
    const std::string node = "NODE_PATH=\"$(npm root -g 2>/dev/null)\" node -e '";
    std::string parsed = runCommand(node
        + "const m=require(\"m3u8-parser\");const p=new m.Parser();"
          "p.push(require(\"fs\").readFileSync(process.argv[1],\"utf8\"));p.end();"
          "for(const s of p.manifest.segments)console.log(s.uri+\" \"+s.duration);' '"
        + hlsFolder() + "/index.m3u8' 2>/dev/null");
    if (parsed.empty())
        GTEST_SKIP() << "m3u8-parser is not installed (scripts/setup)";
    Atom index = makeCourse(N::qxHLSIndexData, { str("memory://course/none.m3u8") });
    call(index, "ParseProgIndexData", { str(fileText(hlsFolder() + "/index.m3u8")) });
    std::ostringstream ours;
    for (int i = 0; i < int(number(index, "FileCount")); ++i) {
        Atom entry = call(index, "GetFileByIndex", { num(i) });
        ours << text(get(entry, "Url")) << " " << text(get(entry, "Duration")) << "\n";
    }
    EXPECT_EQ(ours.str(), parsed);

    // Per segment: mux.js's first video DTS, first key frame and first audio PTS (90 kHz), against
    // the first tags our reader makes of the same segments read in order.
    std::string inspected = runCommand(node
        + "const t=require(\"mux.js/lib/tools/ts-inspector.js\");const fs=require(\"fs\");"
          "for(let i=0;i<6;i++){const r=t.inspect(fs.readFileSync(process.argv[1]+\"/seg\"+i+\".ts\"));"
          "console.log(Math.floor(r.video[0].dts/90)+\" \"+Math.floor(r.firstKeyFrame.dts/90)+\" \"+"
          "Math.floor(r.audio[0].pts/90));}' '"
        + hlsFolder() + "' 2>/dev/null");
    ASSERT_FALSE(inspected.empty()) << "mux.js is not installed (scripts/setup)";
    Atom parser = makeCourse(N::qxHLSVideoParser);
    std::ostringstream mine;
    for (int i = 0; i < 6; ++i) {
        Atom list = get(parser, "FLVData");
        uint32_t keysFrom = length(get(list, "m_arrKeyTags"));
        uint32_t unitsFrom = uint32_t(number(get(parser, "VideoManager"), "SegmentCount"));
        uint32_t framesFrom = uint32_t(number(get(parser, "AudioManager"), "SegmentCount"));
        std::string bytes = fileText(hlsFolder() + "/seg" + std::to_string(i) + ".ts");
        mvmplus::ByteArrayObject* segment = byteArray();
        segment->buffer().setLength(uint32_t(bytes.size()));
        std::memcpy(segment->buffer().writableData(), bytes.data(), bytes.size());
        call(parser, "ParseData", { segment->toAtom() });
        // The first NAL unit and the first AAC frame begun in the segment, and its first sequence
        // header (a unit is handed to the tag list only when the next one begins).
        Atom unit = call(get(parser, "VideoManager"), "SegmentAtIndex", { num(unitsFrom) });
        Atom frame = call(get(parser, "AudioManager"), "GetSegmentAtIndex", { num(framesFrom) });
        Atom key = item(get(list, "m_arrKeyTags"), keysFrom);
        mine << int64_t(std::floor(number(unit, "DTS"))) << " " << int64_t(number(key, "timestamp")) << " "
             << int64_t(std::floor(number(frame, "TimeCode"))) << "\n";
    }
    EXPECT_EQ(mine.str(), inspected);
}

} // namespace
} // namespace tapestry
