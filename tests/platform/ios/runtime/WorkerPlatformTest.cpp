// The platform of a background worker's player: its platform factory, whose window is never shown
// and is only as large as it was sized and whose cursor cannot change; its view client, which makes
// no GPU display; and the run loop that ticks it until another thread stops it.
#include "platform/ios/runtime/CTPlatformFactory.h"
#include "platform/ios/runtime/WorkerRunLoopHost.h"
#include "platform/ios/runtime/WorkerWindow.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/stage/View.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace tapestry {
namespace {

// A platform whose pointer's cursor can change.
class CursorPlayer final : public TestPlayer {
public:
    using TestPlayer::TestPlayer;
    bool supportsCursorChange() override { return true; }
};

class WorkerPlatformTest : public ::testing::Test {
protected:
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    CursorPlayer player { &registry };
};

// The worker's factory replaces the window and the cursor of the player it is installed in: a
// headless window with the worker's view client, and a cursor that cannot change although the
// platform's own could; the default factory makes no window and answers with the platform.
TEST_F(WorkerPlatformTest, TheWorkersFactoryMakesAHeadlessWindowAndACursorThatCannotChange)
{
    View view(&player, nullptr);
    EXPECT_EQ(std::unique_ptr<Window>(player.platformFactory().createWindow(&player, &view, 0)), nullptr);
    EXPECT_TRUE(player.mouseCursor().supportsCursor());

    player.installPlatformFactory(std::make_unique<WorkerPlatformFactory>());
    std::unique_ptr<Window> made(player.platformFactory().createWindow(&player, &view, 0));
    auto* window = dynamic_cast<WorkerWindow*>(made.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->view(), &view);
    EXPECT_NE(dynamic_cast<WorkerViewClient*>(view.client()), nullptr);
    window->setSize(100, 50);
    int32_t bounds[4] = { -1, -1, -1, -1 };
    window->getScreenBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    EXPECT_EQ((std::array<int32_t, 4> { bounds[0], bounds[1], bounds[2], bounds[3] }),
        (std::array<int32_t, 4> { 0, 100, 0, 50 }));
    MouseCursorService& cursor = player.mouseCursor();
    EXPECT_FALSE(cursor.supportsCursor());
    EXPECT_FALSE(cursor.supportsNativeCursor());
    cursor.registerCursor("busy");
    cursor.unregisterCursor("busy");
    EXPECT_FALSE(player.mouseCursor().supportsCursor());

    player.installPlatformFactory(nullptr);
    EXPECT_TRUE(player.mouseCursor().supportsCursor());
}

TEST_F(WorkerPlatformTest, WindowReportsTheSizeItWasGivenAndStaysHidden)
{
    View view(&player, nullptr);
    WorkerWindow window(&player, &view);
    int32_t bounds[4] = { -1, -1, -1, -1 };
    window.getScreenBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    EXPECT_EQ(bounds[1], 0);
    window.setSize(100, 50);
    window.getScreenBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    EXPECT_EQ((std::array<int32_t, 4> { bounds[0], bounds[1], bounds[2], bounds[3] }),
        (std::array<int32_t, 4> { 0, 100, 0, 50 }));
    window.setBoundsRect(10, 30, 5, 45);
    window.getScreenBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    EXPECT_EQ(bounds[1], 20);
    EXPECT_EQ(bounds[3], 40);
    window.setVisible(true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.isActive());
}

TEST_F(WorkerPlatformTest, ViewClientMakesNoDisplayForTheGpuEngines)
{
    const struct {
        int32_t engine;
        bool display;
    } cases[] = { { 1, true }, { 3, false }, { 4, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        View view(&player, nullptr);
        WorkerWindow window(&player, &view);
        window.setUp(c.engine);
        auto* client = dynamic_cast<WorkerViewClient*>(view.client());
        ASSERT_NE(client, nullptr);
        std::unique_ptr<DisplayContext> display(client->createDisplayContext(0, 0, 16, 8, 16, 8));
        EXPECT_EQ(display != nullptr, c.display);
        if (display) {
            EXPECT_EQ(display->kind(), DisplayContext::Kind::CpuScreen);
        }
        SRECT size { 1, 2, 3, 4 };
        client->getClientSize(size);
        EXPECT_EQ(size.xmin, SRECT::kEmpty);
        EXPECT_EQ(size.ymax, SRECT::kEmpty);
    }
}

TEST_F(WorkerPlatformTest, RunLoopHostStoppedBeforeItRanStopsAtItsEntry)
{
    WorkerRunLoopHost host;
    host.stop();
    EXPECT_TRUE(host.stopRequested());
    EXPECT_FALSE(host.isRunning());
    EXPECT_TRUE(host.run());
    EXPECT_FALSE(host.isRunning());
}

TEST_F(WorkerPlatformTest, RunLoopHostTicksAtOnceAndRunsUntilAnotherThreadStopsIt)
{
    WorkerRunLoopHost host;
    std::atomic<bool> returned { false };
    std::thread worker([&] {
        EXPECT_TRUE(host.run());
        returned.store(true);
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host.ticks() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(host.ticks(), 1);
    EXPECT_TRUE(host.isRunning());
    EXPECT_FALSE(returned.load());
    host.stop();
    worker.join();
    EXPECT_TRUE(returned.load());
}

} // namespace
} // namespace tapestry
