// The progressive video road: the course's net stream and its client, the stream resource
// (connection, metadata and seek points, buffering and download checks, volume, receivers), the
// FLV player's states, and an FLV made by ffmpeg played by a slide's video object from a
// loopback HTTP server through the real decoders.

#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "generated/courseplayer/media/Ids/qxNetStream.h"
#include "generated/courseplayer/media/Ids/qxNetStreamClient.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SObject.h"
#include "runtime/net/URLStream.h"
#include "tests/courseplayer/media/SoundTestSupport.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/support/CurlPlayer.h"

#include <chrono>
#include <thread>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

class FlvRoad : public test::SoundTest {
protected:
    FlvRoad() { traces(); }

    // A receiver (qxIFlvLoader) that writes the name of every report it is sent to `into`.
    Atom receiver(Strings* into)
    {
        Atom made = plainObject();
        for (const char* name : { "FlvLoadComplete", "LoadError", "OnMetaData", "ConnectionLost", "ConnectSuccess",
                 "PlayStart", "PlayStop", "BufferFull", "SeekNotify" }) {
            set(made, name, nativeFunction([into, name](int32_t, Atom*) {
                into->push_back(name);
                return mvmplus::undefinedAtom;
            }));
        }
        return made;
    }
    Atom resource(Atom to, Atom actionHandler = mvmplus::nullObjectAtom)
    {
        return makeCourse(N::qxFlvResource, { actionHandler, to, str("clip.flv") });
    }
    void status(Atom target, const char* code)
    {
        Atom info = plainObject();
        set(info, "code", str(code));
        call(target, "HandleNetStatus",
            { construct(mvmplus::api::ClassNumber::NetStatusEvent,
                { str("netStatus"), mvmplus::falseAtom, mvmplus::falseAtom, info }) });
    }
    // Metadata whose "seekpoints" has these times.
    Atom metaData(std::initializer_list<double> times)
    {
        std::vector<Atom> points;
        for (double time : times) {
            Atom point = plainObject();
            set(point, "time", num(time));
            points.push_back(point);
        }
        Atom info = plainObject();
        set(info, "seekpoints", array(points));
        return info;
    }
    double closest(Atom r, double t) { return numberOf(call(r, "FindClosestKeyFrame", { num(t) })); }
    Atom flvPlayer(const std::string& videoData)
    {
        return makeCourse(N::qxFLV, { handler, data(N::qdVideoData, "<videodata " + videoData + "/>") });
    }
    // A connected player's stream, as its resource made it.
    Atom connected(Atom flv)
    {
        call(flv, "LoadResource");
        return get(get(flv, "m_oFlvResource"), "Stream");
    }
    // The actions a player reported, in order.
    Atom actionLog(Atom target, Strings* into)
    {
        call(target, "addEventListener", { str("qx_evt_video"), nativeFunction([this, into](int32_t, Atom* argv) {
                                              into->push_back(text(get(argv[1], "Action")));
                                              return mvmplus::undefinedAtom;
                                          }) });
        return target;
    }
};

TEST_F(FlvRoad, TheStreamRemembersTheLastOffsetAskedAndTheClientForwardsOnlyMetadata)
{
    useLoadManager();
    Strings reports;
    Atom r = resource(receiver(&reports));
    call(r, "LoadResource");
    Atom stream = get(r, "Stream");
    ASSERT_TRUE(courseClass(N::qxNetStream)->isInstance(stream));
    EXPECT_EQ(numberOf(get(stream, "LastSeekPosition")), 0);
    EXPECT_EQ(numberOf(get(stream, "bufferTime")), 5);
    call(stream, "seek", { num(3) });
    call(stream, "seek", { num(7.5) });
    EXPECT_EQ(numberOf(get(stream, "LastSeekPosition")), 7.5);

    // A refused seek is answered with the key frame closest to the offset asked (one second earlier
    // without seek points).
    status(r, "NetStream.Seek.InvalidTime");
    EXPECT_EQ(numberOf(get(stream, "LastSeekPosition")), 6.5);
    EXPECT_EQ(reports, (Strings { "ConnectSuccess" }));

    Atom client = get(stream, "client");
    for (const char* message :
        { "onCuePoint", "onTextData", "onPlayStatus", "onXMPData", "onImageData", "onFI", "onId3", "onLastSecond" })
        call(client, message, { metaData({ 1 }) });
    EXPECT_FALSE(flag(r, "ReceivedMetaData"));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(r, "HasSeekpoints")));
    call(client, "onMetaData", { metaData({ 0, 2.5, 5 }) });
    EXPECT_TRUE(flag(r, "ReceivedMetaData"));
    EXPECT_EQ(reports, (Strings { "ConnectSuccess", "OnMetaData" }));
}

// The stream engine calls the client with no script running (as it does while a course plays):
// the client's declared methods are found and run as the course's own code (a call that threw
// would answer false), so the metadata reaches the resource.
TEST_F(FlvRoad, TheEngineReachesTheCourseClientWithNoScriptRunning)
{
    useLoadManager();
    Strings reports;
    Atom r = resource(receiver(&reports));
    call(r, "LoadResource");
    auto* stream = static_cast<NetStreamObject*>(mvmplus::atomObject(get(r, "Stream")));

    // An application whose root movie is older than the course library, as the sample's is.
    player.setApiVersion(31);
    EXPECT_TRUE(stream->callScriptMethod("onMetaData", { metaData({ 0, 2.5, 5 }) }));
    EXPECT_TRUE(stream->callScriptMethod("onCuePoint", { metaData({ 1 }) }));
    player.setApiVersion(CorePlayer::kDefaultApiVersion);
    EXPECT_TRUE(flag(r, "ReceivedMetaData"));
    EXPECT_EQ(closest(r, 3), 2.5);
    EXPECT_EQ(reports, (Strings { "ConnectSuccess", "OnMetaData" }));
}

TEST_F(FlvRoad, SeekPointsComeFromTheFirstMetadataAndPickTheKeyFrameAtOrBefore)
{
    Strings reports;
    Atom bare = resource(receiver(&reports));
    EXPECT_EQ(closest(bare, 0.4), 0) << "never negative";
    EXPECT_EQ(closest(bare, 7), 6);

    Atom r = resource(receiver(&reports));
    call(r, "HandleMetaData", { metaData({ 0, 2.5, 5 }) });
    call(r, "HandleMetaData", { metaData({ 1, 2, 3, 4 }) });
    EXPECT_EQ(text(call(get(r, "m_arrKeyFrames"), "join", { str(",") })), "0,2.5,5");
    struct Case {
        double wanted, expected;
    };
    for (Case c : { Case { 3, 2.5 }, Case { 6, 5 }, Case { 0.5, 0 }, Case { 2.5, 2.5 }, Case { -1, 0 } })
        EXPECT_EQ(closest(r, c.wanted), c.expected) << c.wanted;

    // Malformed seek points: the collection ends at the first entry that is not a timed record;
    // those before it stay, and the receiver still hears of the metadata.
    Atom broken = resource(receiver(&reports));
    Atom info = metaData({ 1, 2 });
    call(get(info, "seekpoints"), "push", { mvmplus::nullObjectAtom });
    call(get(info, "seekpoints"), "push", { get(metaData({ 3 }), "seekpoints") });
    call(broken, "HandleMetaData", { info });
    EXPECT_EQ(text(call(get(broken, "m_arrKeyFrames"), "join", { str(",") })), "1,2");
    Atom odd = resource(receiver(&reports));
    Atom notAList = plainObject();
    set(notAList, "seekpoints", num(4));
    call(odd, "HandleMetaData", { notAList });
    call(odd, "HandleMetaData", { mvmplus::nullObjectAtom });
    EXPECT_FALSE(mvmplus::atomToBoolean(call(odd, "HasSeekpoints")));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "OnMetaData"), 5);
}

TEST_F(FlvRoad, BufferingDownloadVolumeAndReceiversAreReportedAsTheStreamTellsThem)
{
    useLoadManager();
    Strings first, second;
    Atom course = handler;
    set(course, "Volume", num(80));
    Atom r = resource(receiver(&first), course);
    call(r, "LoadResource");
    call(r, "LoadResource");
    EXPECT_EQ(first, (Strings { "ConnectSuccess" })) << "connected once";
    Atom stream = get(r, "Stream");

    // Nothing loaded of a file of unknown size: never complete, never full.
    for (int i = 0; i < 3; ++i)
        dispatch(get(r, "m_spTimer"), "enterFrame");
    EXPECT_FALSE(flag(r, "LoadComplete"));
    EXPECT_FALSE(flag(r, "BufferFull"));

    status(r, "NetStream.Buffer.Full");
    status(r, "NetStream.Buffer.Full");
    status(r, "NetStream.Unknown.Code");
    EXPECT_EQ(std::count(first.begin(), first.end(), "BufferFull"), 2);

    set(r, "Volume", num(80));
    set(course, "Volume", num(50));
    call(course, "dispatchEvent", { event("wg_volume_changed") });
    EXPECT_DOUBLE_EQ(numberOf(get(get(stream, "soundTransform"), "volume")), 0.4);

    call(r, "ChangeFlvLoader", { receiver(&second) });
    status(r, "NetStream.Play.Start");
    status(r, "NetStream.Play.Stop");
    status(r, "NetStream.Seek.Notify");
    status(r, "NetStream.Play.StreamNotFound");
    EXPECT_EQ(first.back(), "ConnectionLost") << "only the previous receiver is told";
    EXPECT_EQ(second, (Strings { "PlayStart", "PlayStop", "SeekNotify", "LoadError" }));

    call(r, "Destroy");
    call(r, "Destroy");
    EXPECT_EQ(get(r, "Stream"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(r, "Connection"), mvmplus::nullObjectAtom);
    call(course, "dispatchEvent", { event("wg_volume_changed") });
}

TEST_F(FlvRoad, EarlySeeksWaitForTheMetadataAndSnapToTheKeyFrames)
{
    useLoadManager();
    Atom flv = flvPlayer("url='clip.flv' duration='10000'");
    Strings reported;
    actionLog(flv, &reported);
    Atom stream = connected(flv);
    ASSERT_NE(stream, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(flv, "parent"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(courseClass(N::qxFLV)->isInstance(flv));
    EXPECT_NE(get(flv, "m_oVideo"), mvmplus::nullObjectAtom) << "the connection shows the stream in a Video";

    call(flv, "SeekTo", { num(3000) });
    call(flv, "SeekTo", { num(5000) });
    EXPECT_TRUE(reported.empty()) << "no report before the player can seek";
    EXPECT_EQ(numberOf(get(stream, "LastSeekPosition")), 0);

    call(get(flv, "m_oFlvResource"), "HandleMetaData", { metaData({ 0, 2, 4, 6 }) });
    EXPECT_FALSE(flag(flv, "BufferLoaded")) << "the metadata makes it seekable on the next frame";
    dispatch(flv, "enterFrame");
    EXPECT_EQ(reported, (Strings { "buffered", "seek" }));
    EXPECT_EQ(numberOf(get(stream, "LastSeekPosition")), 4) << "the later request, at the key frame before it";
    EXPECT_EQ(numberOf(get(flv, "m_nSeakOnReadyPosition")), -1);
    EXPECT_EQ(numberOf(get(flv, "PlayHeadTime")), 4000) << "paused: the position of the last seek";

    struct Case {
        int32_t wanted, position;
    };
    for (Case c : { Case { 5000, 4000 }, Case { 1000, 0 }, Case { 7000, 6000 }, Case { 12000, 12000 } })
        EXPECT_EQ(numberOf(call(flv, "GetKeyFramePosition", { num(c.wanted) })), c.position) << c.wanted;

    // However often the buffer fills or the file completes, "buffered" comes once.
    call(flv, "BufferFull", { get(flv, "m_oFlvResource") });
    call(flv, "FlvLoadComplete", { get(flv, "m_oFlvResource") });
    EXPECT_EQ(std::count(reported.begin(), reported.end(), "buffered"), 1);

    // Without seek points the stream seeks to the exact time.
    Atom plain = flvPlayer("url='plain.flv' duration='10000'");
    Atom plainStream = connected(plain);
    call(plain, "BufferFull", { get(plain, "m_oFlvResource") });
    call(plain, "SeekTo", { num(5000) });
    EXPECT_EQ(numberOf(get(plainStream, "LastSeekPosition")), 5);
    EXPECT_EQ(numberOf(call(plain, "GetKeyFramePosition", { num(5000) })), 5000);

    call(flv, "Destroy");
    call(flv, "Destroy");
    EXPECT_TRUE(flag(flv, "m_bDestroyed"));
}

TEST_F(FlvRoad, APlayerNotMeantToPlayIsHeldAtItsFirstFrameAndTheSeekConfirmationFollowsAFrameLater)
{
    useLoadManager();
    Atom flv = flvPlayer("url='clip.flv' duration='10000'");
    Strings reported;
    actionLog(flv, &reported);
    connected(flv);
    Atom r = get(flv, "m_oFlvResource");
    call(flv, "PlayStart", { r });
    EXPECT_EQ(reported, (Strings { "stop" }));
    EXPECT_FALSE(flag(flv, "Playing"));
    call(flv, "PlayVideo");
    call(flv, "PlayStart", { r });
    EXPECT_EQ(reported, (Strings { "stop", "start" })) << "a playing player is left playing";
    call(flv, "SeekNotify", { r });
    EXPECT_EQ(reported.size(), 2u);
    dispatch(flv, "enterFrame");
    dispatch(flv, "enterFrame");
    EXPECT_EQ(reported, (Strings { "stop", "start", "updateseek" }));
    call(flv, "PlayStop", { r });
    EXPECT_EQ(reported.back(), "complete");
    EXPECT_FALSE(flag(flv, "Playing"));
    call(flv, "LoadError", { r });
    EXPECT_EQ(reported.back(), "loaderror");
    call(flv, "ConnectionLost", { r });
    EXPECT_EQ(traces().back(), "qxFLV Connection Lost");
}

// A slide's FLV video served by a loopback HTTP server plays through the real decoders to its end,
// on the virtual clock, and its pictures show in the player's Video.
class FlvPlayback : public FlvRoad {
protected:
    FlvPlayback() { useCurl(player, &proxies); }
    ~FlvPlayback() override { CurlURLStreamProvider::releasePlayer(&player); }
    // Transfers, player messages, the network step and a frame for the video's objects, until
    // `done` holds (about fifteen seconds at most).
    template <class Done> bool runUntil(Atom video, Done done)
    {
        Atom flv = get(video, "m_oVideo");
        Atom timer = get(get(flv, "m_oFlvResource"), "m_spTimer");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 2);
            player.drainAsyncMessages(100);
            player.doNetwork(false);
            if (mvmplus::atomIsObject(get(get(flv, "m_oFlvResource"), "m_spTimer")))
                dispatch(timer, "enterFrame");
            dispatch(flv, "enterFrame");
            dispatch(video, "enterFrame");
            output.mixOne();
            clock.advanceMs(20);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return false;
    }

    ProxyServer proxies;
    // The media clock moves 20 ms a round; the transfers and decode threads run in between.
    VirtualClock clock;
};

TEST_F(FlvPlayback, ASlideVideoPlaysAnFlvFromTheCourseServerToItsEnd)
{
    const std::vector<uint8_t> flv = nstest::makeFlv("avc", 1.0);
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        return test::HttpReply::make(200, std::string(flv.begin(), flv.end()), "Content-Type: video/x-flv\r\n");
    });
    useLoadManager();
    setStatic("LoadManager",
        makeCourse(N::qxLoadManager,
            { plainSprite(), str("P-1"), str(server.url("/course/")), mvmplus::falseAtom, mvmplus::nullObjectAtom }));
    Atom page = slide("<slide id='s1'/>");
    Atom element = data(N::qdObjVideo,
        "<video id='clip' width='64' height='48' xscale='100' yscale='100'><data>"
        "<videodata url='clip.flv' width='64' height='48' duration='1000'/></data></video>");
    Atom video = makeCourse(N::qxVideo, { handler, page, element, page });
    Strings reported;
    actionLog(video, &reported);
    Atom done = record(video, "onmediacomplete");
    ASSERT_TRUE(runUntil(video, [&] { return flag(video, "ObjectReady"); })) << ::testing::PrintToString(traces());
    call(video, "PlayMedia");
    ASSERT_TRUE(runUntil(video, [&] { return count(done) > 0; })) << ::testing::PrintToString(reported);

    EXPECT_EQ(std::count(reported.begin(), reported.end(), "buffered"), 1);
    EXPECT_EQ(std::count(reported.begin(), reported.end(), "complete"), 1);
    EXPECT_NE(std::find(reported.begin(), reported.end(), "start"), reported.end());
    EXPECT_TRUE(flag(video, "Complete"));
    EXPECT_NEAR(numberOf(get(video, "PlayheadTime")), 1000, 150);
    Atom stream = get(get(get(video, "m_oVideo"), "m_oFlvResource"), "Stream");
    EXPECT_GE(numberOf(get(stream, "decodedFrames")), 9) << "the decoders ran through the file";
    EXPECT_EQ(get(get(get(video, "m_oVideo"), "m_oVideo"), "parent"), get(video, "m_oVideo")) << "shown in its Video";
    // The Video shows the stream's pictures: the last one shown is the picture ffmpeg decodes at its
    // time (ten a second; the file's chroma is full size, hence a few steps apart on colour edges).
    Atom shownIn = get(get(video, "m_oVideo"), "m_oVideo");
    EXPECT_EQ(mvmplus::atomToInt32(get(shownIn, "videoWidth")), 64);
    EXPECT_EQ(mvmplus::atomToInt32(get(shownIn, "videoHeight")), 48);
    BitmapBits* picture = DisplayObject::fromAtom(shownIn)->node()->bitmapCore();
    ASSERT_TRUE(picture && picture->hasBits()) << "the pictures reach the Video";
    NetStreamCore* engine = static_cast<NetStreamObject*>(mvmplus::atomObject(stream))->engineStream();
    ASSERT_NE(engine, nullptr);
    const std::string file = nstest::fixtureDirectory() + "/avc-1000.flv";
    picture->lockBits(0);
    EXPECT_LE(nstest::worstBlockDifference(picture->getPixels(), picture->rowBytes(), 64, 48,
                  nstest::ffmpegDecodedFrame(file, engine->lastPresentedMs / 100)),
        10);
    picture->unlockBits();
    EXPECT_TRUE(flag(get(video, "m_oVideo"), "IsLoadComplete"));
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests()[0].target, "/course/clip.flv");
    std::vector<std::string> lines = traces();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Create FLV Stream: " + server.url("/course/clip.flv")), lines.end());
}

} // namespace
} // namespace tapestry
