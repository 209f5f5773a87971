#include "platform/host/app/InfoDictionary.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/app/HostWindowHost.h"
#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

using Kind = HostInput::Kind;

// A bundle whose root movie is a version-23 movie file, run headless on the virtual clock.
class HostAppDelegateTest : public ::testing::Test {
protected:
    HostAppDelegateTest()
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
        std::string reason;
        if (c.otherWindow)
            caseBackend.openWindow(HostWindowOptions(), reason);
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

} // namespace
} // namespace tapestry
