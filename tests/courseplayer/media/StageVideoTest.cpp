// The stage video and its manager: the class test, the box (play icon scale, the erase mask opened
// once the slide is in), the poster side, the long-video rule off Wi-Fi, the seek that waits 100 ms
// after the stream started and the half-second rule, completion, the viewport and the release, and
// the manager's one-plane decisions. Streams and planes are recording stand-ins, so that times and
// calls can be set and read.

#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

class StageVideo : public test::SoundTest {
protected:
    StageVideo()
    {
        useLoadManager();
        page = slide("<slide id='s1'/>");
        // MovieClip is a dynamic class and an event dispatcher, so it can carry a stageVideos
        // property and be sent frame events by hand.
        stage = hold(construct(mvmplus::api::ClassNumber::MovieClip));
        plane = plainObject();
        set(plane, "attachNetStream", nativeFunction([this](int32_t argc, Atom* argv) {
            // True when a stream came with the call, false for null, which detaches the plane.
            attached.push_back(argc >= 1 && mvmplus::atomIsObject(argv[1]) && !mvmplus::atomIsNullOrUndefined(argv[1]));
            return mvmplus::undefinedAtom;
        }));
        set(stage, "stageVideos", array({ plane }));
        Atom root = plainObject();
        set(root, "stage", stage);
        manager = makeCourse(N::qxStageVideoManager, { root, mvmplus::falseAtom });
        setStatic("StageManager", manager);
        wifi(true);
        traces();
    }
    ~StageVideo() override
    {
        // A derived destructor runs before those of its bases, so the statics let go of this
        // test's objects while the player still exists.
        setStatic("StageManager", mvmplus::nullObjectAtom);
        setStatic("ZORUtilsRef", mvmplus::nullObjectAtom);
    }
    // Replaces the whole network object, so a test can change the answer after the constructor
    // chose Wi-Fi: GetNetworkStatus gives 1 with it and 2 without.
    void wifi(bool on)
    {
        Atom network = plainObject();
        set(network, "GetNetworkStatus", nativeFunction([on, this](int32_t, Atom*) { return num(on ? 1 : 2); }));
        setStatic("ZORUtilsRef", network);
    }
    // videoData is the attribute text of a videodata element, with the duration in milliseconds.
    // The video reports what it does in qx_evt_video events, and the Action of each is appended to
    // the video's entry in actions. Without a slideOwner the video is given no slide.
    Atom video(const std::string& videoData, Atom slideOwner = mvmplus::nullObjectAtom)
    {
        Atom v = makeCourse(N::qxStageVideo,
            { handler, data(N::qdVideoData, "<videodata " + videoData + "/>"), slideOwner, mvmplus::nullObjectAtom,
                mvmplus::falseAtom });
        actions[v] = {};
        // A std::map does not move its elements, so this pointer stays good when later videos add
        // their own entries.
        Strings* into = &actions[v];
        call(v, "addEventListener", { str("qx_evt_video"), nativeFunction([this, into](int32_t, Atom* argv) {
                                         into->push_back(text(get(argv[1], "Action")));
                                         return mvmplus::undefinedAtom;
                                     }) });
        return v;
    }
    // A stream stand-in whose `time` the test sets and whose calls are written to `streamCalls`.
    Atom fakeStream(double time)
    {
        // time is in seconds, as on a NetStream, while the video's own positions are in
        // milliseconds.
        Atom s = plainObject();
        set(s, "time", num(time));
        for (const char* name : { "pause", "resume", "seek", "close", "play", "removeEventListener" }) {
            set(s, name, nativeFunction([this, name](int32_t argc, Atom* argv) {
                std::string line = name;
                // Calls are logged with their argument, such as "seek 5"; of removeEventListener
                // only the name is kept.
                if (argc >= 1 && std::string(name) != "removeEventListener")
                    line += " " + text(argv[1]);
                streamCalls.push_back(line);
                return mvmplus::undefinedAtom;
            }));
        }
        return s;
    }
    // Puts the video straight into the state of having a loaded stream, with no connection made
    // and no status event sent. Playing or paused is chosen by the flag alone, as the fake stream
    // does not move its time.
    void loaded(Atom v, double time, bool playing)
    {
        set(v, "m_oNetStream", fakeStream(time));
        set(v, "m_bLoaded", mvmplus::trueAtom);
        set(v, "m_bPlaying", mvmplus::booleanAtom(playing));
    }
    // Hands the event to the video's handler directly, since the fake stream dispatches nothing.
    // The code travels in the event's info object, as it does from a real stream.
    void streamStatus(Atom v, const char* code)
    {
        Atom info = plainObject();
        set(info, "code", str(code));
        call(v, "OnNetStreamStatus",
            { construct(mvmplus::api::ClassNumber::NetStatusEvent,
                { str("netStatus"), mvmplus::falseAtom, mvmplus::falseAtom, info }) });
    }
    // A video stand-in for the manager: it writes the calls it is sent to `managed`.
    Atom requester(const char* name)
    {
        Atom v = plainObject();
        set(v, "ObjectDestroyed", mvmplus::falseAtom);
        for (const char* op : { "ReleaseStageVideo", "SetStageVideo", "StageVideoBusy" }) {
            set(v, op, nativeFunction([this, name, op](int32_t argc, Atom* argv) {
                std::string line = std::string(name) + " " + op;
                // A request can be settled without a plane, so the line tells a plane from null.
                if (std::string(op) == "SetStageVideo")
                    line += argc >= 1 && mvmplus::atomIsObject(argv[1]) && !mvmplus::atomIsNullOrUndefined(argv[1])
                        ? " plane"
                        : " none";
                managed.push_back(line);
                return mvmplus::undefinedAtom;
            }));
        }
        return v;
    }
    // The manager settles a frame's requests on exitFrame and hands out the plane on the
    // enterFrame that follows.
    void endFrame() { dispatch(stage, "exitFrame"); }
    void nextFrame() { dispatch(stage, "enterFrame"); }

    Atom page = mvmplus::nullObjectAtom;
    Atom stage = mvmplus::nullObjectAtom;
    Atom plane = mvmplus::nullObjectAtom;
    Atom manager = mvmplus::nullObjectAtom;
    std::map<Atom, Strings> actions;
    Strings streamCalls;
    Strings managed;
    std::vector<bool> attached;
};

// The stage video's stream client is called by the stream engine with no script running: the bound
// methods still read the video's own fields (the metadata is traced while the stream is not
// loaded) and nothing throws (the video would trace "NetStream Async Error Event").
TEST_F(StageVideo, TheEngineReachesTheStreamClientWithNoScriptRunning)
{
    Atom v = video("url='clip.mp4' duration='4000' poster=''");
    Atom connection = construct(mvmplus::api::ClassNumber::NetConnection);
    // Connecting to null is how a NetConnection is prepared for plain files instead of a streaming
    // server.
    call(connection, "connect", { mvmplus::nullObjectAtom });
    set(v, "m_oNetConnection", connection);
    call(v, "CreateStageVideo");
    // The native object is needed because callScriptMethod is the engine's way in, with no script
    // as the caller.
    auto* stream = static_cast<NetStreamObject*>(mvmplus::atomObject(get(v, "m_oNetStream")));
    ASSERT_NE(stream, nullptr);
    // Clears what was traced while the stream was made, as the check below expects an exact list.
    traces();

    // An application whose root movie is older than the course library, as the sample's is.
    player.setApiVersion(31);
    // Metadata durations are in seconds: 4 here for the 4000 ms in the video data.
    Atom info = plainObject();
    set(info, "duration", num(4));
    EXPECT_TRUE(stream->callScriptMethod("onMetaData", { info }));
    Atom answer = mvmplus::undefinedAtom;
    EXPECT_TRUE(stream->callScriptMethod("onBWCheck", {}, &answer));
    // Set back at once, so that only the two callbacks run under the older version and Destroy
    // does not.
    player.setApiVersion(CorePlayer::kDefaultApiVersion);
    EXPECT_EQ(mvmplus::atomToNumber(answer), 0);
    EXPECT_EQ(traces(), (Strings { "duration = 4", "Recieved MetaData", "onBWCheck" }));
    call(v, "Destroy");
}

// The connection's listeners are weak: while the video lives its connection's events reach it, and
// a connection that outlives the video (held here) does not keep it alive.
class StageVideoConnection : public StageVideo {
protected:
    // A video that nothing but its connection's listeners could hold, streaming; its weak reference
    // is rooted, its connection held.
    __attribute__((noinline)) tbgc::GCWeakRef* unheldStreamingVideo(Atom* connection)
    {
        // Constructed by hand and never passed to hold, so no root is left on the video. Being
        // noinline, the function keeps v and the arguments in a stack frame of its own that is
        // gone before the caller collects; a reference left on the stack could otherwise keep the
        // video alive.
        mvmplus::ClassClosure* cls = courseClass(N::qxStageVideo);
        const std::vector<Atom> arguments { handler,
            data(N::qdVideoData, "<videodata url='clip.mp4' duration='4000'/>"), mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, mvmplus::falseAtom };
        test::StackArguments stacked(cls->toAtom(), arguments);
        Atom v = cls->construct(stacked.argc(), stacked.argv());
        // Its plane is not asked for, so the manager does not hold it either.
        set(v, "m_bCreated", mvmplus::trueAtom);
        call(v, "InitStreamingVideo", { mvmplus::trueAtom });
        *connection = hold(get(v, "m_oNetConnection"));
        // Lets the caller see whether the video still exists without keeping it.
        tbgc::GCWeakRef* weak = core->gc()->getWeakRef(mvmplus::atomObject(v));
        f.rooted[30] = weak;
        return weak;
    }
};

TEST_F(StageVideoConnection, ItsEventsArriveWhileTheVideoLivesAndDoNotKeepItAlive)
{
    Atom v = video("url='clip.mp4' duration='4000' poster=''");
    call(v, "InitStreamingVideo", { mvmplus::trueAtom });
    Atom connection = get(v, "m_oNetConnection");
    ASSERT_NE(connection, mvmplus::nullObjectAtom);
    // A listener that is weak does not save its target here, so the event below arrives only
    // because the video itself is held.
    core->gc()->collect(false);
    traces();
    dispatch(connection, "securityError");
    EXPECT_EQ(traces(), (Strings { "Security Error" })) << "the held video hears its connection";

    Atom outliving = mvmplus::nullObjectAtom;
    tbgc::GCWeakRef* weak = unheldStreamingVideo(&outliving);
    ASSERT_NE(outliving, mvmplus::nullObjectAtom);
    // Queued actions run before the collections, so that none of them can be what still refers to
    // the video.
    core->executeQueuedActions();
    core->gc()->collect(false);
    core->gc()->collect(false);
    EXPECT_EQ(weak->get(), nullptr) << "the connection's listeners kept the video";
    traces();
    // The connection is held and can still dispatch, but no live listener is left to trace the
    // event.
    dispatch(outliving, "securityError");
    EXPECT_EQ(traces(), Strings {}) << "a collected video hears nothing";
}

TEST_F(StageVideo, TheClassTestTakesMp4AndPlaylistsExactly)
{
    struct Case {
        const char* data;
        bool compatible;
    };
    // Either the url ends in .mp4 or .m3u8, or the type says mp4. The match is case-sensitive, so
    // CLIP.MP4 fails, and a type of flv does not make a bare url pass.
    for (Case c : { Case { "url='a/clip.mp4'", true }, Case { "url='a/index.m3u8'", true },
             Case { "url='stream' type='mp4'", true }, Case { "url='stream' type='flv'", false },
             Case { "url='CLIP.MP4'", false }, Case { "url='clip.flv'", false } }) {
        Atom record = data(N::qdVideoData, std::string("<videodata ") + c.data + "/>");
        // Called on the class object, since CompatibleType is static and needs no video.
        EXPECT_EQ(mvmplus::atomToBoolean(call(courseClass(N::qxStageVideo)->toAtom(), "CompatibleType", { record })),
            c.compatible)
            << c.data;
    }
    // IsFlv holds for an mp4 file as well; of these three only the playlist is refused.
    for (auto [url, flv] : { std::pair { "a.flv", true }, std::pair { "a.mp4", true }, std::pair { "a.m3u8", false } })
        EXPECT_EQ(mvmplus::atomToBoolean(call(courseClass(N::qxStageVideo)->toAtom(), "IsFlv", { str(url) })), flv);
}

TEST_F(StageVideo, TheBoxScalesThePlayIconAndOpensTheHoleOnlyOnceTheSlideIsIn)
{
    Atom v = video("url='clip.mp4' width='640' height='360' duration='10000'", page);
    // A 400 x 400 play icon.
    Atom icon = hold(construct(mvmplus::api::ClassNumber::Bitmap,
        { construct(mvmplus::api::ClassNumber::BitmapData, { num(400), num(400) }) }));
    set(v, "m_doIconPlay", icon);
    call(v, "Redraw");
    // 400 * 0.875 = 350, which fits into the box height of 360, and x is half the box width, 640 /
    // 2.
    EXPECT_DOUBLE_EQ(numberOf(get(icon, "scaleX")), 0.875);
    EXPECT_DOUBLE_EQ(numberOf(get(icon, "x")), 320);

    // Stage video lies behind the display list, so its picture shows only where the mask erases
    // what is drawn above it. Until then the mask is hidden and blends normally.
    Atom mask = get(v, "m_spMask");
    EXPECT_FALSE(flag(mask, "visible"));
    EXPECT_EQ(text(get(mask, "blendMode")), "normal");
    // The video looks at its slide's m_bSlideIn on every enterFrame until it is set, and then
    // opens the mask.
    dispatch(v, "enterFrame");
    EXPECT_FALSE(flag(mask, "visible")) << "the slide is still entering";
    set(page, "m_bSlideIn", mvmplus::trueAtom);
    dispatch(v, "enterFrame");
    EXPECT_TRUE(flag(mask, "visible"));
    EXPECT_EQ(text(get(mask, "blendMode")), "erase");
    // Once the mask is open the frame listener is removed, so it costs nothing in later frames.
    EXPECT_FALSE(listens(v, "enterFrame"));
}

TEST_F(StageVideo, ALongVideoOffWifiMakesNoConnectionAndItsPosterTapAsksForWifi)
{
    wifi(false);
    // 600000 ms is already held back off Wi-Fi; the second video below, one millisecond shorter,
    // is not.
    Atom held = video("url='long.mp4' duration='600000' poster=''");
    call(held, "LoadResource");
    EXPECT_EQ(get(held, "m_iosLoader"), mvmplus::nullObjectAtom) << "an empty poster asks for no loader";
    EXPECT_EQ(get(held, "m_oNetConnection"), mvmplus::nullObjectAtom);
    // The video reports buffered although nothing was loaded, so a listener waiting for that
    // action still gets it.
    EXPECT_EQ(actions[held], (Strings { "buffered" }));
    traces();
    // The tap on the poster traces the message and, as checked after it, still opens no
    // connection.
    dispatch(get(held, "m_spPosterFrame"), "click");
    Strings lines = traces();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: Connect to a Wi-Fi network"), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(get(held, "m_oNetConnection"), mvmplus::nullObjectAtom);

    Atom shorter = video("url='short.mp4' duration='599999'");
    call(shorter, "LoadResource");
    EXPECT_NE(get(shorter, "m_oNetConnection"), mvmplus::nullObjectAtom) << "it streams";
    EXPECT_NE(get(shorter, "m_oNetStream"), mvmplus::nullObjectAtom) << "the null connection succeeded at once";
    // The stream is there right after LoadResource, but the plane is not: the request is settled
    // at the end of this frame and answered at the start of the next.
    endFrame();
    nextFrame();
    EXPECT_EQ(get(shorter, "m_oStageVideo"), plane) << "the plane came on the next frame";
    EXPECT_TRUE(flag(shorter, "m_bCreated"));
}

TEST_F(StageVideo, APosterLoaderIsSharedAFinishedOneIsTakenAtOnceAndADestroyHandsItBack)
{
    // The course's load manager: shared loaders by name, handed back by ReleaseLoader.
    Atom loads = plainObject();
    // This loader has finished, and with an error. A video that only added a complete listener
    // would wait for an event that has already passed.
    Atom finished = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    set(finished, "Loaded", mvmplus::trueAtom);
    set(finished, "LoadError", mvmplus::trueAtom);
    Atom loading = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    set(loading, "Loaded", mvmplus::falseAtom);
    set(loading, "Loading", mvmplus::trueAtom);
    set(loading, "LoadError", mvmplus::falseAtom);
    std::vector<Atom> released;
    set(loads, "GetLoader",
        nativeFunction([&](int32_t, Atom* argv) { return text(argv[1]) == "done.png" ? finished : loading; }));
    set(loads, "ReleaseLoader", nativeFunction([&](int32_t, Atom* argv) {
        released.push_back(argv[1]);
        return mvmplus::undefinedAtom;
    }));
    Atom done = video("url='a.mp4' duration='1000' poster='done.png'");
    Atom pending = video("url='b.mp4' duration='1000' poster='later.png'");
    // Put in place once both videos are built, so it is their LoadResource and Destroy calls that
    // meet it.
    setStatic("LoadManager", loads);
    call(done, "LoadResource");
    // m_bImageReady says that the load is over, not that there is a picture: this one failed.
    EXPECT_TRUE(flag(done, "m_bImageReady")) << "handled in the same call";
    EXPECT_EQ(traces(), (Strings { "ERROR: Could not load image" }));
    EXPECT_FALSE(listens(finished, "complete"));

    call(pending, "LoadResource");
    EXPECT_TRUE(listens(loading, "complete")) << "it waits for the shared load already running";
    EXPECT_FALSE(flag(pending, "m_bImageReady"));
    // The first Destroy gives the loader up, so the second finds nothing to release. The finished
    // loader is not in the list either: taking it does not hand it back.
    call(pending, "Destroy");
    call(pending, "Destroy");
    EXPECT_EQ(released, (std::vector<Atom> { loading })) << "handed back once";
    // A shared load can finish after one of its users is gone, and its event must not bring that
    // user's poster back.
    dispatch(loading, "complete");
    EXPECT_EQ(get(pending, "m_ldrImage"), mvmplus::nullObjectAtom) << "no poster handler runs later";
    // The functions of loads refer to locals of this test, so the static is cleared before those
    // go out of scope.
    setStatic("LoadManager", mvmplus::nullObjectAtom);
}

TEST_F(StageVideo, ASeekRightAfterTheStartWaitsAFrameAndSmallStepsAheadAreIgnored)
{
    // Time moves only through advanceMs, so both sides of the 100 ms limit can be hit exactly.
    VirtualClock clock;
    Atom v = video("url='clip.mp4' duration='20000'");
    loaded(v, 10.0, false);
    streamStatus(v, "NetStream.Play.Start");
    // One millisecond too early: SeekTo keeps the position and listens for enterFrame instead of
    // calling the stream.
    clock.advanceMs(99);
    call(v, "SeekTo", { num(5000) });
    EXPECT_TRUE(actions[v].empty()) << "deferred";
    EXPECT_TRUE(listens(v, "enterFrame"));
    // That makes 100 ms. The passing of time does nothing by itself; the next enterFrame carries
    // out the seek, with 5000 ms turned into 5 seconds.
    clock.advanceMs(1);
    dispatch(v, "enterFrame");
    EXPECT_EQ(actions[v], (Strings { "seek" }));
    EXPECT_EQ(streamCalls.back(), "seek 5");

    actions[v].clear();
    // The distance is measured from the stream's time, still 10 s because the fake seek only logs.
    // 10300 is 300 ms ahead and is dropped, 10600 is 600 ms ahead and is sought, and 9000 lies
    // behind and is sought too.
    call(v, "SeekTo", { num(10300) });
    EXPECT_TRUE(actions[v].empty()) << "less than half a second ahead";
    call(v, "SeekTo", { num(10600) });
    call(v, "SeekTo", { num(9000) });
    EXPECT_EQ(actions[v], (Strings { "seek", "seek" }));
    EXPECT_EQ(numberOf(get(v, "PlayHeadTime")), 9000) << "paused: the position sought";

    Atom early = video("url='clip.mp4' duration='20000'");
    // This video has no stream yet, so the position is only stored and no seek action is sent.
    call(early, "SeekTo", { num(5000) });
    EXPECT_EQ(numberOf(get(early, "m_nSeekOnReadyPosition")), 5000) << "kept for the next play";
    EXPECT_TRUE(actions[early].empty());
}

TEST_F(StageVideo, TheStopCompletesWithinHalfASecondOfTheEnd)
{
    // Of 10000 ms, 9.5 s leaves 500, which still counts as the end, and 9.4 s leaves 600, which
    // does not. Playing ends in both cases.
    for (auto [time, completes] : { std::pair { 9.5, true }, std::pair { 9.4, false } }) {
        Atom v = video("url='clip.mp4' duration='10000'");
        loaded(v, time, true);
        streamStatus(v, "NetStream.Play.Stop");
        EXPECT_EQ(actions[v], completes ? Strings { "complete" } : Strings {}) << time;
        EXPECT_FALSE(flag(v, "Playing"));
    }
    // Here no stream was loaded, so the stop clears the playing flag without reporting completion.
    Atom notYet = video("url='clip.mp4' duration='10000'");
    set(notYet, "m_bPlaying", mvmplus::trueAtom);
    streamStatus(notYet, "NetStream.Play.Stop");
    EXPECT_TRUE(actions[notYet].empty());
    EXPECT_FALSE(flag(notYet, "m_bPlaying"));
}

TEST_F(StageVideo, TheViewportIsTheBoxOnStageAndAReleaseRemembersThePosition)
{
    Atom parent = hold(construct(mvmplus::api::ClassNumber::Sprite));
    set(parent, "scaleX", num(1.5));
    set(parent, "scaleY", num(1.5));
    set(parent, "x", num(10.7));
    set(parent, "y", num(20.2));
    Atom v = video("url='clip.mp4' width='320' height='180' duration='60000'");
    call(parent, "addChild", { v });
    set(v, "m_oStageVideo", plane);
    // The box is scaled by the parent, 320 * 1.5 = 480 and 180 * 1.5 = 270, and its corner is cut
    // down to whole pixels: 10.7 becomes 10, where rounding would give 11.
    call(v, "UpdateStageVideo");
    Atom view = get(plane, "viewPort");
    EXPECT_EQ(numberOf(get(view, "x")), 10);
    EXPECT_EQ(numberOf(get(view, "y")), 20);
    EXPECT_EQ(numberOf(get(view, "width")), 480);
    EXPECT_EQ(numberOf(get(view, "height")), 270);
    set(plane, "viewPort", mvmplus::nullObjectAtom);
    // With the viewport cleared by hand, a second update that wrote to the plane again would show.
    // It compares with what the video last set, not with what the plane holds.
    call(v, "UpdateStageVideo");
    EXPECT_EQ(get(plane, "viewPort"), mvmplus::nullObjectAtom) << "an equal viewport leaves the plane untouched";

    // Sizes, unlike the corner, are rounded: 199 * 0.5 = 99.5 becomes 100.
    Atom narrow = video("url='clip.mp4' width='199' height='180' duration='60000'");
    Atom half = hold(construct(mvmplus::api::ClassNumber::Sprite));
    set(half, "scaleX", num(0.5));
    call(half, "addChild", { narrow });
    set(narrow, "m_oStageVideo", plane);
    call(narrow, "UpdateStageVideo");
    EXPECT_EQ(numberOf(get(get(plane, "viewPort"), "width")), 100) << "99.5 rounds up";

    // The release has to read the time before it drops the stream: 12.5 s is kept as 12500 ms, the
    // position to seek when the video is ready again.
    loaded(v, 12.5, true);
    call(v, "ReleaseStageVideo");
    EXPECT_EQ(numberOf(get(v, "m_nSeekOnReadyPosition")), 12500);
    EXPECT_EQ(get(v, "m_oStageVideo"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(v, "m_oNetStream"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(v, "Suspended"));
    // The plane outlives the video's use of it, so it is moved out of sight and its stream taken
    // off.
    EXPECT_EQ(numberOf(get(get(plane, "viewPort"), "x")), -60) << "parked off screen";
    EXPECT_EQ(get(get(v, "m_spPosterFrame"), "parent"), v) << "back to its poster";
    EXPECT_EQ(attached, (std::vector<bool> { false })) << "the stream was detached from the plane";
}

TEST_F(StageVideo, TheManagerGivesThePlaneToTheLastRequestOfAFrame)
{
    Atom a = requester("A"), b = requester("B");
    // Two requests within one frame. The later one wins, and the earlier requester is told
    // StageVideoBusy by the end of that frame.
    call(manager, "RequestStageVideo", { a });
    call(manager, "RequestStageVideo", { b });
    endFrame();
    EXPECT_EQ(managed, (Strings { "A StageVideoBusy" }));
    nextFrame();
    EXPECT_EQ(managed, (Strings { "A StageVideoBusy", "B SetStageVideo plane" }));
    EXPECT_FALSE(flag(manager, "StageVideoAvailable"));

    // B holds it; A asks: B is released before A becomes current, A gets it on the next frame.
    managed.clear();
    // The holder has to let go first because there is a single plane. A is already current after
    // exitFrame, although the plane reaches it only on enterFrame.
    call(manager, "RequestStageVideo", { a });
    endFrame();
    EXPECT_EQ(managed, (Strings { "B ReleaseStageVideo" }));
    EXPECT_EQ(get(manager, "m_oCurrentStageVideo"), a);
    nextFrame();
    EXPECT_EQ(managed, (Strings { "B ReleaseStageVideo", "A SetStageVideo plane" }));

    // A stage without planes settles the winner without video.
    set(stage, "stageVideos", array({}));
    managed.clear();
    // The empty list was set after the manager was built, so the manager reads stageVideos anew
    // when it hands out. B becomes current all the same and is given null.
    call(manager, "RequestStageVideo", { b });
    endFrame();
    nextFrame();
    EXPECT_EQ(managed, (Strings { "A ReleaseStageVideo", "B SetStageVideo none" }));
    // Reset works at once, without waiting for a frame, and releases B even though B never got a
    // plane.
    call(manager, "Reset");
    EXPECT_EQ(managed.back(), "B ReleaseStageVideo");
    EXPECT_TRUE(flag(manager, "StageVideoAvailable"));
}

} // namespace
} // namespace tapestry
