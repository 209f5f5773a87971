#include "platform/ios/app/HostAppDelegate.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/audio/AudioQueueMicrophone.h"
#include "platform/host/capture/V4l2Camera.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/app/HostWindowHost.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/WindowObject.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/media/MediaPickers.h"
#include "runtime/media/Microphone.h"
#include "runtime/media/Mp3StreamDecoder.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/stage/MixerSoundOutput.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/media/Mp3Fixtures.h"
#include "tests/support/HeardEvents.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

using Kind = HostInput::Kind;

// A bundle whose root movie is a version-23 movie file, run headless on the virtual clock.
class HostAppDelegateTest : public ::testing::Test {
protected:
    // The runtime is made with the platform given.
    HostAppDelegateTest()
        : HostAppDelegateTest(ORBRuntime::Platform {})
    {
    }
    explicit HostAppDelegateTest(const ORBRuntime::Platform& platform)
        : runtime(platform)
    {
        bundle = std::filesystem::temp_directory_path() / ("tapestry-app-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(bundle);
        std::ofstream(bundle / "root.swf", std::ios::binary) << "FWS" << static_cast<char>(23) << "rest";
        InfoDictionary info;
        info.setString("CTInitialWindowContent", "root.swf");
        info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/3.5");
        descriptor = std::make_unique<CTAppDescriptor>(bundle.string(), "Test", info, DeviceProfile::pad());
    }
    ~HostAppDelegateTest() override { std::filesystem::remove_all(bundle); }

    tbgc::test::ScopedHeap heap;
    RunLoop loop;
    HeadlessBackend backend { loop };
    std::filesystem::path bundle;
    std::unique_ptr<CTAppDescriptor> descriptor;
    ORBRuntime runtime;
};

TEST_F(HostAppDelegateTest, ARootMovieThatCannotBePlayedEndsTheRunWithOneLineAndStatus1)
{
    HostAppDelegate app(backend, runtime, *descriptor, {});
    EXPECT_EQ(app.run(), 1);
    EXPECT_TRUE(runtime.entered());
    EXPECT_FALSE(app.vmEntered());
    EXPECT_EQ(app.failure().rfind("cannot play ", 0), 0u) << app.failure();
    EXPECT_EQ(app.failure().find('\n'), std::string::npos);
    // The entry fixed the content API version before it stopped.
    EXPECT_EQ(runtime.player()->apiVersion(), 25);
    // Termination closed the main window.
    EXPECT_EQ(backend.openWindowCount(), 0);
    // The player's window was set up at launch: no storyboard, so the launch image is the launch
    // controller's; the window's geometry is the phone's.
    ASSERT_NE(app.playerWindow(), nullptr);
    ASSERT_EQ(app.windowHost()->setUps().size(), 1u);
    EXPECT_FALSE(app.windowHost()->setUps()[0].storyboardLoaded);
    EXPECT_TRUE(app.windowHost()->setUps()[0].installRootViewController);
    int32_t width = 0;
    int32_t height = 0;
    app.playerWindow()->getSizeInt(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 480);
}

TEST_F(HostAppDelegateTest, TheWindowHostReadsTheLaunchStoryboardFromTheBundleOnly)
{
    InfoDictionary info;
    info.setString("UILaunchStoryboardName", "LaunchScreen");
    DeviceProfile device = DeviceProfile::pad();
    device.systemVersion = "12.1";
    CTAppDescriptor withStoryboard(bundle.string(), "Test", info, device);
    HostWindowHost host(backend, runtime, withStoryboard);
    EXPECT_EQ(host.systemMajorVersion(), 12);
    EXPECT_FALSE(host.requiresFullScreen());
    EXPECT_EQ(host.launchStoryboardName(), "LaunchScreen");
    EXPECT_FALSE(host.loadStoryboard("LaunchScreen"));
    std::filesystem::create_directories(bundle / "LaunchScreen.storyboardc");
    EXPECT_TRUE(host.loadStoryboard("LaunchScreen"));
    EXPECT_FALSE(host.loadStoryboard("../" + bundle.filename().string() + "/LaunchScreen"));
    CTWindow window(nullptr, nullptr, host);
    WindowSetUpPlan plan = window.setUp(nullptr);
    EXPECT_TRUE(plan.storyboardLoaded);
    EXPECT_EQ(plan.launchImage, LaunchImageSource::StoryboardView);
    EXPECT_FALSE(host.isKeyWindow());
    double width = 0;
    double height = 0;
    EXPECT_FALSE(host.keyWindowBounds(width, height));
}

TEST_F(HostAppDelegateTest, ClosingTheLastWindowGoesToTheRuntimesAutoExit)
{
    struct Case {
        const char* name;
        bool autoExit;
        bool prevented;
        bool otherWindow;
        int dispatches;
        bool exits;
    };
    const Case cases[] = {
        { "auto-exit ends with code 0", true, false, false, 1, true },
        { "a prevented exit is cancelled", true, true, false, 1, false },
        { "another window is still open", true, false, true, 0, false },
        { "auto-exit off", false, false, false, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop caseLoop;
        HeadlessBackend caseBackend(caseLoop, false);
        ORBRuntime caseRuntime;
        HostAppDelegate::Options options;
        options.autoExit = c.autoExit;
        HostAppDelegate app(caseBackend, caseRuntime, *descriptor, options);
        int dispatches = 0;
        app.setExitingDispatcher([&] {
            ++dispatches;
            return c.prevented;
        });
        if (c.otherWindow) {
            ASSERT_TRUE(caseBackend.openWindow(HostWindowOptions()).ok());
        }
        int32_t main = c.otherWindow ? 2 : 1;
        // The close comes before the VM entry's turn, so that it is what decides.
        caseBackend.script(0, HostInput::of(Kind::CloseWindow, main));
        caseBackend.script(100, HostInput::of(Kind::Quit));
        int32_t status = app.run();
        EXPECT_EQ(dispatches, c.dispatches);
        EXPECT_EQ(caseRuntime.exitRequested(), c.exits);
        if (c.exits) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(app.failure().empty()) << app.failure();
        } else {
            // The run went on to the VM entry.
            EXPECT_TRUE(app.vmEntered() || !app.failure().empty());
        }
    }
}

TEST_F(HostAppDelegateTest, AnExitAskedForEndsTheRunWithItsCode)
{
    HostAppDelegate app(backend, runtime, *descriptor, {});
    loop.addTimer(0, 0, [&] { runtime.exit(3); });
    EXPECT_EQ(app.run(), 3);
    EXPECT_TRUE(app.failure().empty()) << app.failure();
    EXPECT_FALSE(app.vmEntered());
    // Termination keeps the code: closing the main window does not make it 0.
    EXPECT_EQ(runtime.exitCode(), 3);
}

TEST_F(HostAppDelegateTest, AQuitEndsTheRunWithTheExitCodeSoFar)
{
    HostAppDelegate app(backend, runtime, *descriptor, {});
    backend.script(0, HostInput::of(Kind::Quit));
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(app.failure().empty());
}

TEST_F(HostAppDelegateTest, MessagesFromOtherThreadsAreDrainedOnTheRunLoop)
{
    class Target final : public NetworkASync {
    public:
        using NetworkASync::NetworkASync;
    };
    class Note final : public NetworkASyncMessageImpl {
    public:
        explicit Note(std::vector<std::thread::id>& ran)
            : m_ran(ran)
        {
        }
        void run(NetworkASync*) override { m_ran.push_back(std::this_thread::get_id()); }

    private:
        std::vector<std::thread::id>& m_ran;
    };

    HostAppDelegate app(backend, runtime, *descriptor, {});
    std::vector<std::thread::id> ran;
    Target* target = nullptr;
    // Posted from another thread once the player exists (after launching).
    loop.addTimer(0, 0, [&] {
        CTPlayer* player = runtime.player();
        target = new Target(player, &player->registry());
        std::thread([&] {
            target->postMessage(new Note(ran));
            target->postMessage(new Note(ran));
        }).join();
    });
    app.run();
    EXPECT_EQ(ran, (std::vector<std::thread::id> { std::this_thread::get_id(), std::this_thread::get_id() }));
    ASSERT_NE(target, nullptr);
    runtime.player()->registry().cancelAll();
    runtime.player()->registry().reapFinished(nullptr);
}

TEST_F(HostAppDelegateTest, TheDisplayLinkRunsThePlayersFramesAtTheMoviesRate)
{
    runtime.start("/", bundle.string(), false);
    CTPlayer* player = runtime.player();
    auto movie = std::make_unique<test::FakeMovie>(24);
    test::FakeMovie* frames = movie.get();
    player->attachStage(std::make_unique<test::FakeDisplay>(), std::move(movie));
    player->setReadyToPlay(true);

    // Not playing yet: the link's ticks do nothing.
    backend.startDisplayLink(1000.0 / 60, [&] { player->tickFromDisplayLink(); });
    backend.script(500, HostInput::of(Kind::Quit));
    loop.addTimer(250, 0, [&] { player->startPlaying(); });
    backend.run();
    // Frames are due every 41.7 ms from 250 ms on: five of them before the quit at 500 ms.
    EXPECT_EQ(frames->frame, 5);
}

// A bundle whose root movie plays, and the invoke events its application object receives.
class HostAppDelegateLaunchTest : public HostAppDelegateTest {
protected:
    HostAppDelegateLaunchTest()
        : HostAppDelegateLaunchTest(ORBRuntime::Platform {})
    {
    }
    explicit HostAppDelegateLaunchTest(const ORBRuntime::Platform& platform)
        : HostAppDelegateTest(platform)
    {
        moviefile::MovieFile movie(23, SRECT { 0, 11000, 0, 8000 }, 24);
        movie.tags().showFrame().showFrame().end();
        std::vector<uint8_t> bytes = movie.serialize(moviefile::Compression::None);
        std::ofstream out(bundle / "root.swf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    struct Invoke {
        std::vector<std::optional<std::string>> arguments;
        std::optional<std::string> reason;
        bool operator==(const Invoke&) const = default;
    };
    // Starts the runtime with an application object that records its invoke events; a listener that
    // prevents the default when asked.
    void startRuntime(ORBRuntime& target, int32_t apiVersion, bool prevent = false)
    {
        target.start("/", bundle.string(), false);
        target.player()->setApiVersion(apiVersion);
        target.setApplicationIdentity("test.app", "");
        target.application()->addListener("invoke", [this, prevent](ApplicationEvent& event) {
            invokes.push_back({ event.arguments, event.reason });
            if (prevent)
                event.defaultPrevented = true;
        });
    }
    static HostAppDelegate::Options entering(std::vector<std::string> arguments = { "tapestry" })
    {
        HostAppDelegate::Options options;
        options.endAfterEntering = true;
        options.processArguments = std::move(arguments);
        return options;
    }

    std::vector<Invoke> invokes;
};

// The same, with the process's sound output mixed into a buffer sink.
class HostAppDelegateSoundTest : public HostAppDelegateLaunchTest {
protected:
    static ORBRuntime::Platform sinking()
    {
        ORBRuntime::Platform platform;
        platform.soundOutput = [](CTGlobals&) -> SoundOutput* { return MixerSoundOutput::withBufferSink().release(); };
        return platform;
    }
    HostAppDelegateSoundTest()
        : HostAppDelegateLaunchTest(sinking())
    {
    }
};

TEST_F(HostAppDelegateLaunchTest, LaunchArgumentsDropASecondRegisterForSystemEvents)
{
    struct Case {
        std::vector<std::string> process;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { { "app", "-RegisterForSystemEvents", "a" }, { "app", "a" } },
        { { "app", "a", "-RegisterForSystemEvents" }, { "app", "a", "-RegisterForSystemEvents" } },
        { { "app" }, { "app" } },
        { {}, {} },
    };
    for (const Case& c : cases) {
        HostAppDelegate app(backend, runtime, *descriptor, entering(c.process));
        EXPECT_EQ(app.launchArguments(), c.expected);
    }

    // Files queued before the entry replace the process arguments after the program's name, and then
    // a queued "-RegisterForSystemEvents" is dropped as well.
    HostAppDelegate app(backend, runtime, *descriptor, entering({ "app", "-psn_0_1", "x" }));
    EXPECT_TRUE(app.openFiles({ "-RegisterForSystemEvents", "/f1", "/f2" }));
    EXPECT_EQ(app.launchArguments(), (std::vector<std::string> { "app", "/f1", "/f2" }));
    // Without the "-psn_" argument nothing is queued.
    HostAppDelegate plain(backend, runtime, *descriptor, entering({ "app", "x" }));
    plain.openFiles({ "/f1" });
    EXPECT_TRUE(plain.openQueue().empty());
}

TEST_F(HostAppDelegateLaunchTest, AnOpenUrlBeforeTheEntryArrivesWithTheFirstInvokeEvent)
{
    struct Case {
        int32_t apiVersion;
        Invoke expected;
    };
    const Case cases[] = {
        { 24, { { "tapestry://course/1" }, "standard" } },
        { 25, { { "tapestry://course/1", "org.example.mail", std::nullopt }, "openUrl" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apiVersion);
        invokes.clear();
        RunLoop caseLoop;
        HeadlessBackend caseBackend(caseLoop);
        ORBRuntime caseRuntime;
        startRuntime(caseRuntime, c.apiVersion);
        HostAppDelegate app(caseBackend, caseRuntime, *descriptor, entering({ "tapestry", "--", "ignored" }));
        EXPECT_TRUE(app.openURL("tapestry://course/1", std::string("org.example.mail"), std::nullopt));
        EXPECT_TRUE(invokes.empty()) << "no event before the entry";
        EXPECT_EQ(app.run(), 0) << app.failure();
        EXPECT_TRUE(app.haveEnteredMvm());
        EXPECT_EQ(invokes, std::vector<Invoke> { c.expected });
        descriptor->setUrlToOpen("");
        descriptor->setSourceApp("");
    }

    // Without a URL the launch event carries the process arguments after the first "--".
    invokes.clear();
    RunLoop caseLoop;
    HeadlessBackend caseBackend(caseLoop);
    ORBRuntime caseRuntime;
    startRuntime(caseRuntime, 25);
    HostAppDelegate app(caseBackend, caseRuntime, *descriptor, entering({ "tapestry", "-x", "--", "a", "--" }));
    EXPECT_EQ(app.run(), 0) << app.failure();
    EXPECT_EQ(invokes, (std::vector<Invoke> { { { "a", "--" }, "standard" } }));
    EXPECT_EQ(descriptor->args(), (std::vector<std::string> { "tapestry", "-x", "--", "a", "--" }));
}

TEST_F(HostAppDelegateLaunchTest, OpenRequestsAfterTheEntryAreInvokeEvents)
{
    for (int32_t api : { 24, 25 }) {
        SCOPED_TRACE(api);
        invokes.clear();
        RunLoop caseLoop;
        HeadlessBackend caseBackend(caseLoop);
        ORBRuntime caseRuntime;
        startRuntime(caseRuntime, api, true);
        HostAppDelegate app(caseBackend, caseRuntime, *descriptor, entering());
        ASSERT_EQ(app.run(), 0) << app.failure();
        invokes.clear();

        EXPECT_TRUE(app.openURL("tapestry://a", std::nullopt, std::string("<plist/>")));
        EXPECT_TRUE(app.handleOpenURL("tapestry://b"));
        EXPECT_TRUE(app.continueUserActivity("org.example.other", "http://example.test/x")) << "ignored";
        EXPECT_TRUE(app.continueUserActivity(HostAppDelegate::kBrowsingWebActivityType, "http://example.test/y"));
        EXPECT_TRUE(app.openFiles({ "/p1", "/p2" }));
        EXPECT_TRUE(app.lastInvokeEventCancelled());
        std::vector<Invoke> expected;
        if (api == 24) {
            expected = { { { "tapestry://a" }, std::nullopt }, { { "tapestry://b" }, std::nullopt },
                { { "http://example.test/y" }, std::nullopt } };
        } else {
            expected = { { { "tapestry://a", std::nullopt, "<plist/>" }, "openUrl" },
                { { "tapestry://b", std::nullopt, std::nullopt }, "openUrl" },
                { { "http://example.test/y" }, "openUrl" } };
        }
        expected.push_back({ { "/p1", "/p2" }, std::nullopt });
        EXPECT_EQ(invokes, expected);
        EXPECT_TRUE(descriptor->urlToOpen().empty()) << "nothing waits for a launch event any more";
    }
}

TEST_F(HostAppDelegateLaunchTest, DrainsHaveTheFramePeriodBudgetWhilePlayingAndAnHourOtherwise)
{
    HostAppDelegate app(backend, runtime, *descriptor, entering());
    runtime.start("/", bundle.string(), false);
    CTPlayer* player = runtime.player();
    EXPECT_EQ(HostAppDelegate::playingDrainBudgetMs(*player), HostAppDelegate::kIdleDrainBudgetMs);
    player->attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(30));
    // 33.3 ms / 0.33.
    EXPECT_EQ(HostAppDelegate::playingDrainBudgetMs(*player), 101);
    EXPECT_EQ(HostAppDelegate::kIdleDrainBudgetMs, 3600000);

    // Not playing: every wake-up schedules its own drain.
    app.wakeMainThreadForAsyncMessages();
    app.wakeMainThreadForAsyncMessages();
    EXPECT_EQ(app.drainsScheduled(), 2);
    // Playing: a wake-up while a drain is pending schedules nothing.
    player->setReadyToPlay(true);
    player->startPlaying();
    app.wakeMainThreadForAsyncMessages();
    app.wakeMainThreadForAsyncMessages();
    EXPECT_EQ(app.drainsScheduled(), 3);
    loop.runOnce(0);
    app.wakeMainThreadForAsyncMessages();
    EXPECT_EQ(app.drainsScheduled(), 4) << "the drain ran and cleared the pending flag";
    player->stopPlaying();
    loop.runOnce(0);
}

// The root movie comes through its load stream; one larger than a block is read by the stream's
// reader thread, and the launch waits for the load's outcome: the movie has loaded before the first
// frame, and a damaged one ends the launch with its message.
TEST_F(HostAppDelegateLaunchTest, TheLaunchWaitsForTheRootMoviesLoadStreamBeforeItsFirstFrame)
{
    auto write = [this](const std::vector<uint8_t>& bytes) {
        std::ofstream out(bundle / "root.swf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        int32_t dataSize;
        moviefile::Compression compression;
        bool damaged;
    };
    const Case cases[] = {
        { 16, moviefile::Compression::None, false },
        { 65536 - 60, moviefile::Compression::None, false },
        { 300000, moviefile::Compression::None, false },
        { 300000, moviefile::Compression::Zlib, false },
        { 300000, moviefile::Compression::Zlib, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dataSize << (c.damaged ? " damaged" : ""));
        moviefile::MovieFile movie(23, SRECT { 0, 11000, 0, 8000 }, 24);
        std::vector<uint8_t> data(static_cast<size_t>(c.dataSize));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
        movie.tags()
            .tag(moviefile::kDefineBinaryData, moviefile::defineBinaryDataBody(1, data))
            .showFrame()
            .showFrame()
            .end();
        std::vector<uint8_t> bytes = movie.serialize(c.compression);
        if (c.damaged) {
            for (size_t i = 20; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(i * 37);
        }
        write(bytes);
        invokes.clear();
        RunLoop caseLoop;
        HeadlessBackend caseBackend(caseLoop);
        ORBRuntime caseRuntime;
        startRuntime(caseRuntime, 57);
        HostAppDelegate app(caseBackend, caseRuntime, *descriptor, entering());
        if (c.damaged) {
            EXPECT_EQ(app.run(), 1);
            EXPECT_EQ(app.failure(),
                "cannot play " + (bundle / "root.swf").string() + ": the movie's header or body is damaged");
            continue;
        }
        ASSERT_EQ(app.run(), 0) << app.failure();
        ScriptPlayer* root = caseRuntime.rootMovie();
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->headerParsed());
        EXPECT_TRUE(root->isLoadComplete());
        EXPECT_EQ(root->loadError(), kLoadErrorNone);
        // The launch invoke followed the load.
        EXPECT_EQ(invokes.size(), 1u);
    }
}

// A root movie named by an "http://" URL comes from the network through the same load stream; the
// launch waits for it and takes the movie's version from its header. A movie the server does not
// send ends the launch with one line naming the URL.
TEST_F(HostAppDelegateLaunchTest, ARootMovieFromTheNetworkLoadsBeforeTheFirstFrame)
{
    moviefile::MovieFile movie(17, SRECT { 0, 11000, 0, 8000 }, 24);
    std::vector<uint8_t> data(200000, 0x5a);
    movie.tags().tag(moviefile::kDefineBinaryData, moviefile::defineBinaryDataBody(1, data)).showFrame().end();
    std::vector<uint8_t> bytes = movie.serialize(moviefile::Compression::Zlib);
    const std::string body(bytes.begin(), bytes.end());
    std::vector<std::string> targets;
    std::mutex lock;
    // On the heap: the collector scans this thread's stack while the server's thread changes its own
    // fields.
    auto server = std::make_unique<test::LoopbackHttpServer>([&](const test::HttpRequestSeen& request) {
        std::lock_guard<std::mutex> hold(lock);
        targets.push_back(request.target);
        if (request.target == "/root.swf")
            return test::HttpReply::make(200, body, "Content-Type: application/octet-stream\r\n");
        return test::HttpReply::make(404, "missing");
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    for (const char* name : { "/root.swf", "/missing.swf" }) {
        SCOPED_TRACE(name);
        InfoDictionary info;
        info.setString("CTInitialWindowContent", base + name);
        info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/23.0");
        CTAppDescriptor remote(bundle.string(), "Test", info, DeviceProfile::pad());
        RunLoop caseLoop;
        HeadlessBackend caseBackend(caseLoop);
        ORBRuntime caseRuntime;
        startRuntime(caseRuntime, 57);
        HostAppDelegate app(caseBackend, caseRuntime, remote, entering());
        if (std::string(name) == "/missing.swf") {
            EXPECT_EQ(app.run(), 1);
            EXPECT_NE(app.failure().find(base + name), std::string::npos) << app.failure();
            continue;
        }
        ASSERT_EQ(app.run(), 0) << app.failure();
        ScriptPlayer* root = caseRuntime.rootMovie();
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->isLoadComplete());
        EXPECT_EQ(root->loadError(), kLoadErrorNone);
        EXPECT_EQ(caseRuntime.player()->getContentVersion(), 17);
    }
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(targets, (std::vector<std::string> { "/root.swf", "/missing.swf" }));
}

TEST_F(HostAppDelegateLaunchTest, TheRootMoviePlaysOnTheStageOfTheMainWindowUntilTheDelegateGoes)
{
    {
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        HostAppDelegate app(backend, runtime, *descriptor, options);
        backend.script(500, HostInput::of(Kind::Quit));
        EXPECT_EQ(app.run(), 0) << app.failure();
        CTPlayer* player = runtime.player();
        ASSERT_NE(app.stage(), nullptr);
        EXPECT_TRUE(app.stage()->hasRootMovie());
        EXPECT_EQ(runtime.stage(), app.stage());
        EXPECT_EQ(player->windowDisplayList(), &app.stage()->displayList());
        EXPECT_NE(player->stageDisplay(), nullptr);
        EXPECT_NE(player->rootMovie(), nullptr);
        // The movie's main timeline draws into its root, a movie root under the stage's root node.
        SObject* root = runtime.rootMovie()->rootObject();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->parent(), app.stage()->displayList().getRoot());
        EXPECT_EQ(root->kind(), SCharacter::kMovieRoot);
        // 24 frames a second for about half a second of ticks.
        EXPECT_GE(app.stage()->rootMovieSteps(), 10);
        EXPECT_LE(app.stage()->rootMovieSteps(), 13);
        // The stage view took the movie's 550 x 400 points; the display has as many pixels (no active
        // descriptor: one pixel a point).
        DisplayContext* context = app.stage()->view().displayContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->surfaceWidth(), 550);
        EXPECT_EQ(context->surfaceHeight(), 400);
    }
    // The delegate took its stage away from the player and the root movie.
    EXPECT_EQ(runtime.stage(), nullptr);
    EXPECT_EQ(runtime.player()->rootMovie(), nullptr);
    EXPECT_EQ(runtime.player()->stageDisplay(), nullptr);
    EXPECT_EQ(runtime.player()->windowDisplayList(), nullptr);
    EXPECT_EQ(runtime.player()->stageView(), nullptr);
    EXPECT_EQ(runtime.rootMovie()->rootObject(), nullptr);
}

// The same, with the process's microphone devices made as the program makes them: the device's one
// microphone over SDL's audio capture.
class HostAppDelegateMicrophoneTest : public HostAppDelegateLaunchTest {
protected:
    static ORBRuntime::Platform withMicrophone()
    {
        ORBRuntime::Platform platform;
        platform.microphones = []() -> MicrophoneManager* { return IOSMicrophoneManager::create(); };
        return platform;
    }
    HostAppDelegateMicrophoneTest()
        : HostAppDelegateLaunchTest(withMicrophone())
    {
    }
};

// The launch gives the player its platform's capture devices: the process's microphone devices
// (the globals' own), and the synthetic camera when the run asks for it, first, before the
// machine's V4L2 cameras (this machine may have none).
TEST_F(HostAppDelegateMicrophoneTest, TheLaunchGivesThePlayerItsMicrophoneAndTheSyntheticCameraWhenAsked)
{
    HostAppDelegate::Options options = entering();
    options.syntheticCamera = true;
    HostAppDelegate app(backend, runtime, *descriptor, options);
    EXPECT_EQ(app.run(), 0) << app.failure();
    CaptureDeviceService& devices = runtime.player()->captureDevices();
    ASSERT_NE(devices.microphones(), nullptr);
    EXPECT_EQ(devices.microphones()->names(), (std::vector<std::string> { "iOSMicrophone" }));
    ASSERT_NE(CTGlobals::instance(), nullptr);
    EXPECT_EQ(&devices.microphones()->manager(), CTGlobals::instance()->microphoneManager().get());
    ASSERT_NE(devices.cameras(), nullptr);
    auto names = devices.cameras()->names();
    ASSERT_EQ(names.size(), 1u + listV4l2Sources(systemV4l2Io(), v4l2DevicePaths()).size());
    EXPECT_EQ(names[0], (std::pair<std::string, std::string> { "0", "Synthetic Camera" }));
    // The camera interface takes its pictures from it.
    ASSERT_NE(runtime.player()->mediaPickers(), nullptr);
    EXPECT_TRUE(runtime.player()->mediaPickers()->hasCamera());
}

// A first-generation tablet has no camera: its player gets neither cameras nor a camera interface.
TEST_F(HostAppDelegateMicrophoneTest, ADeviceModelWithoutACameraGivesThePlayerNone)
{
    DeviceProfile profile = DeviceProfile::pad();
    profile.machine = "iPad1,1";
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "root.swf");
    info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/3.5");
    CTAppDescriptor firstTablet(bundle.string(), "Test", info, profile);
    HostAppDelegate::Options options = entering();
    options.syntheticCamera = true;
    HostAppDelegate app(backend, runtime, firstTablet, options);
    EXPECT_EQ(app.run(), 0) << app.failure();
    EXPECT_EQ(runtime.player()->captureDevices().cameras(), nullptr);
    EXPECT_EQ(runtime.player()->mediaPickers(), nullptr);
}

// The shell's first window is the script window of the main display list, over the player's
// window. Another window closing while it is open keeps the application running; closing it from
// script ends the run (auto-exit, no listener).
TEST_F(HostAppDelegateLaunchTest, TheFirstWindowIsAScriptWindowAndClosingItFromScriptEndsTheRun)
{
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    HostAppDelegate app(backend, runtime, *descriptor, options);
    bool checked = false;
    loop.addTimer(200, 0, [&] {
        WindowObject* window = runtime.initialWindow();
        ASSERT_NE(window, nullptr);
        checked = true;
        EXPECT_EQ(window->platformWindow(), app.playerWindow());
        EXPECT_EQ(*app.playerWindow()->options(), WindowOptionsRecord::initialWindow());
        EXPECT_EQ(window->displayList(), &app.stage()->displayList());
        ASSERT_NE(window->stage(), nullptr);
        EXPECT_EQ(window->stage()->nativeWindow(), window);
        // The root movie's code owns both.
        EXPECT_EQ(window->stage()->securityContext(), runtime.rootSecurityContext());
        EXPECT_EQ(
            PlayerToplevel::of(window->stage()), ScriptHost::of(runtime.core())->toplevelForMovie(runtime.rootMovie()));
        EXPECT_FALSE(window->isClosed());
        // The launch's "resize" goes to this stage.
        SecurityContextScope asRoot(runtime.player()->securityContexts(), runtime.rootSecurityContext());
        window->stage()->addEventListener(runtime.core()->internStringLatin1("resize"),
            test::HeardEvents<>::make(PlayerToplevel::of(window->stage())), false, 0, false);
        test::HeardEvents<>::lines().clear();
        PlayerToplevel* toplevel = PlayerToplevel::of(window->stage());
        mvmplus::MethodFrame code(runtime.core(),
            runtime.core()->newCodeContext(toplevel->apiDomainEnv(), 23, mvmplus::kNewestApiVersionIndex));
        PlayerEntry(runtime.player(), false).run([&] { runtime.sendLaunchInvokeEvent(); });
        EXPECT_EQ(test::HeardEvents<>::lines(), (std::vector<std::string> { "resize" }));
        WindowObject* other = WindowObject::makeShellWindow(runtime.toplevel(), WindowOptionsRecord {});
        ASSERT_NE(other, nullptr);
        runtime.nativeWindowClosed(*other);
        EXPECT_FALSE(runtime.exitRequested());
        window->close();
    });
    backend.script(3000, HostInput::of(Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(runtime.exitRequested());
    EXPECT_EQ(runtime.exitCode(), 0);
    ASSERT_NE(app.playerWindow(), nullptr);
    EXPECT_TRUE(app.playerWindow()->isClosed());
}

// The root movie starts a raw 16-bit mono sound in its second frame; the globals' sound output is a
// buffer sink mixed on the frame tick.
TEST_F(HostAppDelegateSoundTest, ARawSoundOfTheRootMovieIsMixedIntoTheSinkFromTheFrameThatStartsIt)
{
    std::vector<int16_t> sound(2048);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<int16_t>(int32_t(i) * 13 - 13000);
    std::vector<uint8_t> data;
    for (int16_t sample : sound) {
        data.push_back(static_cast<uint8_t>(sample & 0xFF));
        data.push_back(static_cast<uint8_t>(uint16_t(sample) >> 8));
    }
    // Little-endian raw samples (codec 3), 44 kHz, 16-bit, mono.
    constexpr uint8_t kRaw44kMono16 = 3 << 4 | 3 << 2 | 2;
    moviefile::MovieFile movie(23, SRECT { 0, 11000, 0, 8000 }, 24);
    movie.tags().tag(kDefineSound, moviefile::defineSoundBody(1, kRaw44kMono16, uint32_t(sound.size()), data));
    movie.tags().showFrame();
    movie.tags().tag(kStartSound, moviefile::startSoundBody(1, SoundInfo {}));
    for (int frame = 0; frame < 30; ++frame)
        movie.tags().showFrame();
    movie.tags().end();
    std::vector<uint8_t> bytes = movie.serialize(moviefile::Compression::None);
    std::ofstream(bundle / "root.swf", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    {
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        HostAppDelegate app(backend, runtime, *descriptor, options);
        // The movie's frame when the sink opened; it was mixed from then on.
        int32_t frameAtOpen = -1;
        loop.addTimer(1, 1, [&] {
            auto* output = dynamic_cast<MixerSoundOutput*>(runtime.player()->soundOutput());
            ScriptPlayer* root = runtime.rootMovie();
            if (!output || !root || frameAtOpen >= 0)
                return;
            if (output->mix().isOutputOpen())
                frameAtOpen = root->currentFrame();
        });
        backend.script(500, HostInput::of(Kind::Quit));
        EXPECT_EQ(app.run(), 0) << app.failure();

        auto* output = dynamic_cast<MixerSoundOutput*>(runtime.player()->soundOutput());
        ASSERT_NE(output, nullptr);
        ASSERT_NE(output->bufferSink(), nullptr);
        // The sound opened the sink in the second frame (frame 1 from 0).
        EXPECT_EQ(frameAtOpen, 1);
        const std::vector<int16_t>& mixed = output->bufferSink()->samples;
        // Whole 1,024-frame buffers, about one for each 23 ms since the second frame (some 450 ms).
        EXPECT_EQ(mixed.size() % 2048, 0u);
        EXPECT_GE(mixed.size(), 2u * 17 * 1024);
        EXPECT_LE(mixed.size(), 2u * 20 * 1024);
        // The sound from its first sample, in both sides, then silence.
        size_t mismatches = 0;
        for (size_t i = 0; i < mixed.size() / 2; ++i) {
            int16_t expected = i < sound.size() ? sound[i] : 0;
            mismatches += mixed[2 * i] != expected || mixed[2 * i + 1] != expected;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// The root movie of a generated movie starts an MP3 event sound (44.1 kHz stereo, made with ffmpeg)
// in its second frame: the sink holds the decoded sound from its first buffer on.
TEST_F(HostAppDelegateSoundTest, AnMp3SoundOfTheRootMovieIsMixedIntoTheSinkFromTheFrameThatStartsIt)
{
    const std::vector<uint8_t> mp3 = mp3test::makeMp3({ 44100, 2, 0.3, 128 });
    if (mp3.empty())
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is needed";
    // What the sound decodes to on its own, with the record the movie declares.
    constexpr uint8_t kMp344kStereo = 2 << 4 | 3 << 2 | 2 | 1;
    SoundFormat record;
    record.format = kMp344kStereo;
    record.setDirectData(mp3.data(), int32_t(mp3.size()));
    Mp3StreamDecoder alone;
    alone.setUp(&record, 1, 1);
    const uint32_t sampleCount = record.sampleCount;
    std::vector<int16_t> expected(size_t(sampleCount) * 2);
    // The last frame has no sync pattern after it and is not decoded; the sound ends before it.
    const int32_t decoded = alone.decode(expected.data(), int32_t(sampleCount), 0);
    EXPECT_EQ(decoded, int32_t(sampleCount) - 1152);
    expected.resize(size_t(decoded) * 2);

    moviefile::MovieFile movie(23, SRECT { 0, 11000, 0, 8000 }, 24);
    movie.tags().tag(kDefineSound, moviefile::defineSoundBody(1, kMp344kStereo, sampleCount, mp3));
    movie.tags().showFrame();
    movie.tags().tag(kStartSound, moviefile::startSoundBody(1, SoundInfo {}));
    for (int frame = 0; frame < 30; ++frame)
        movie.tags().showFrame();
    movie.tags().end();
    std::vector<uint8_t> bytes = movie.serialize(moviefile::Compression::None);
    std::ofstream(bundle / "root.swf", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    {
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        HostAppDelegate app(backend, runtime, *descriptor, options);
        int32_t frameAtOpen = -1;
        loop.addTimer(1, 1, [&] {
            auto* output = dynamic_cast<MixerSoundOutput*>(runtime.player()->soundOutput());
            ScriptPlayer* root = runtime.rootMovie();
            if (!output || !root || frameAtOpen >= 0)
                return;
            if (output->mix().isOutputOpen())
                frameAtOpen = root->currentFrame();
        });
        backend.script(700, HostInput::of(Kind::Quit));
        EXPECT_EQ(app.run(), 0) << app.failure();

        auto* output = dynamic_cast<MixerSoundOutput*>(runtime.player()->soundOutput());
        ASSERT_NE(output, nullptr);
        ASSERT_NE(output->bufferSink(), nullptr);
        EXPECT_EQ(frameAtOpen, 1);
        const std::vector<int16_t>& mixed = output->bufferSink()->samples;
        ASSERT_GE(mixed.size(), expected.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < mixed.size(); ++i)
            mismatches += mixed[i] != (i < expected.size() ? expected[i] : 0);
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(HostAppDelegateLaunchTest, AStageThatStopsChangingIsNotShownAgainUntilTheWindowLosesWhatItShowed)
{
    // The root movie's frames are empty: once its first frame is up, nothing on the stage changes.
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    HostAppDelegate app(backend, runtime, *descriptor, options);
    int32_t showsAt300 = -1;
    int32_t stepsAt300 = -1;
    int32_t showsAt700 = -1;
    int32_t stepsAt700 = -1;
    loop.addTimer(300, 0, [&] {
        showsAt300 = backend.showRequests();
        stepsAt300 = app.stage()->rootMovieSteps();
    });
    loop.addTimer(700, 0, [&] {
        showsAt700 = backend.showRequests();
        stepsAt700 = app.stage()->rootMovieSteps();
    });
    // The window is made again at its size: the next tick shows all of the stage once more.
    HostInput resized = HostInput::of(Kind::Resized, 1);
    resized.width = 550;
    resized.height = 400;
    backend.script(750, resized);
    backend.script(1000, HostInput::of(Kind::Quit));
    EXPECT_EQ(app.run(), 0) << app.failure();
    // The stage was shown once it had something to show; then about 24 ticks and 10 frames of the
    // movie showed nothing.
    EXPECT_GE(showsAt300, 1);
    EXPECT_GE(stepsAt700 - stepsAt300, 8);
    EXPECT_EQ(showsAt700, showsAt300);
    EXPECT_EQ(backend.showRequests(), showsAt700 + 1);
    ASSERT_EQ(backend.lastChangedRects().size(), 1u);
    const HostRect& all = backend.lastChangedRects()[0];
    EXPECT_TRUE(all.x == 0 && all.y == 0 && all.width == 550 && all.height == 400);
}

TEST_F(HostAppDelegateLaunchTest, TheRedrawTimerInvalidatesTheWholeStageOnceAfterItsDelay)
{
    HostAppDelegate app(backend, runtime, *descriptor, {});
    runtime.start("/", bundle.string(), false);
    testing::TestRasterHost rasterHost;
    DisplayList list(runtime.player(), &rasterHost);
    // In place of the stage the launch gives the player.
    loop.addTimer(100, 0, [&] { runtime.player()->setWindowDisplayList(&list); });
    PixelBuffer pixels(40, 30, PixelBuffer::kARGB32);
    list.mainSurface()->setPixelBuffer(&pixels);
    list.mainSurface()->forgetDirtyRects();
    int32_t before = list.mainSurface()->dirtyCount();

    app.startRedrawTimer(250);
    EXPECT_TRUE(app.redrawTimerRunning());
    loop.addTimer(200, 0, [&] { EXPECT_EQ(list.mainSurface()->dirtyCount(), before) << "not yet"; });
    backend.script(400, HostInput::of(Kind::Quit));
    backend.run();
    ASSERT_EQ(list.mainSurface()->dirtyCount(), 1);
    // The whole stage, widened by two pixels and clipped to it.
    const SRECT& dirty = list.mainSurface()->dirtyRect(0);
    const SRECT& bounds = list.mainSurface()->bounds();
    EXPECT_TRUE(dirty.xmin == bounds.xmin && dirty.xmax == bounds.xmax && dirty.ymin == bounds.ymin
        && dirty.ymax == bounds.ymax);
    // The timer is kept until stopped: termination stops it.
    EXPECT_FALSE(app.redrawTimerRunning());
    list.mainSurface()->setPixelBuffer(nullptr);
    runtime.player()->setWindowDisplayList(nullptr);
}

TEST_F(HostAppDelegateLaunchTest, TheOrientationMask)
{
    struct Case {
        int32_t system;
        const char* setting;
        bool window;
        int32_t statusBar;
        int32_t controller;
        int32_t mask;
    };
    const Case cases[] = {
        { 7, "portrait", true, 1, 0, 30 },
        { 9, "landscape", false, 1, 0, 24 },
        { 9, "portrait", false, 3, 0, 6 },
        { 9, "other", false, 1, 0, 30 },
        { 9, "portrait", true, 3, 0, 30 },
        { 9, "portrait", true, 1, 0, 6 },
        { 9, "landscape", true, 4, 0, 24 },
        { 9, "landscape", true, 0, 0, 30 },
        { 9, "portrait", true, 1, 2, 30 },
        { 9, "landscape", true, 3, 1, 30 },
        { 9, "portrait", true, 1, 3, 30 },
        { 9, "portrait", true, 1, 7, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.statusBar) + " " + std::to_string(c.controller));
        EXPECT_EQ(
            HostAppDelegate::supportedInterfaceOrientations(c.system, c.setting, c.window, c.statusBar, c.controller),
            c.mask);
    }
}

// The main window opens in an orientation the application supports: a landscape-only application
// gets the pad's and the phone's window turned landscape, a portrait-only one or one without the
// setting the device's portrait window.
TEST_F(HostAppDelegateLaunchTest, TheMainWindowOpensInAnOrientationTheApplicationSupports)
{
    const struct {
        const char* setting;
        bool phone;
        double width, height;
    } cases[] = {
        { nullptr, false, 768, 1024 },
        { "landscape", false, 1024, 768 },
        { "portrait", false, 768, 1024 },
        { "any", false, 768, 1024 },
        { "landscape", true, 667, 375 },
        { nullptr, true, 375, 667 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(none)") + (c.phone ? " phone" : " pad"));
        InfoDictionary info;
        info.setString("CTInitialWindowContent", "root.swf");
        info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/3.5");
        if (c.setting)
            info.setString("CTAspectRatio", c.setting);
        CTAppDescriptor turned(bundle.string(), "Test", info, c.phone ? DeviceProfile::phone() : DeviceProfile::pad());
        RunLoop caseLoop;
        HeadlessBackend caseBackend(caseLoop, false);
        ORBRuntime caseRuntime;
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        HostAppDelegate app(caseBackend, caseRuntime, turned, options);
        // The window as it is once the run is under way.
        std::optional<HostWindowOptions> opened;
        caseLoop.addTimer(50, 0, [&] {
            if (const HostWindowOptions* window = caseBackend.windowOptions(app.mainWindow()))
                opened = *window;
        });
        caseBackend.script(100, HostInput::of(Kind::Quit));
        app.run();
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->widthPoints, c.width);
        EXPECT_EQ(opened->heightPoints, c.height);
    }
}

TEST(HostAppDelegateHeap, TheApplicationHeapStartsAt256BlocksAndKeepsFreeBlocks)
{
    tbgc::GCHeapConfig config = HostAppDelegate::heapConfig();
    EXPECT_EQ(config.initialPages, 256u);
    EXPECT_FALSE(config.decommitAllowed);
}

} // namespace
} // namespace tapestry
