/*
 * Runs CTWindow against a recording host and a recording event target, and checks closing,
 * visibility, geometry and set-up. A close request normally posts a task to the host. The test
 * runs that task with runTurn(), and the window then sends "closing" and "close" to its target.
 * What the window wants from the platform, such as becoming key or taking a frame, ends up in the
 * host's counters and fields. The later tests check the set-up plan, the view's client and the
 * factory that makes the window over a host.
 */
#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/CTPlatformFactory.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/IosViewClient.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/stage/View.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::TestPlayer;

// Answers the window's questions from plain fields that a test sets, and records its requests.
// Posted tasks are queued until runTurn(), which lets a test act between a request and its effect.
class RecordingHost final : public CTWindowHost {
public:
    bool inSystemInitiatedExitSequence() override { return exiting; }
    void postToNextTurn(std::function<void()> task) override { posted.push_back(std::move(task)); }
    bool isKeyWindow() override { return key; }
    void makeKeyAndVisible() override
    {
        key = true;
        ++madeKey;
    }
    bool platformWindowIsStageView() override { return windowIsStageView; }
    void setWindowFrame(double, double, double width, double height) override
    {
        frameWidth = width;
        frameHeight = height;
    }
    // Writes the bounds in either case. The return value tells whether they count, which they do
    // only once the window is key.
    bool keyWindowBounds(double& width, double& height) override
    {
        width = 768;
        height = 1024;
        return key;
    }
    bool requiresFullScreen() override { return fullScreen; }
    std::string launchStoryboardName() override { return storyboardName; }
    // Knows a single storyboard, so any other name is recorded as tried and fails to load.
    bool loadStoryboard(const std::string& name) override
    {
        loads.push_back(name);
        return name == "LaunchScreen";
    }
    int32_t systemMajorVersion() override { return systemVersion; }
    CTStageView* stageView() override { return stage; }
    // Counts the call without carrying out the plan. Tests read the plan from the return value of
    // setUp().
    void carryOutSetUp(CTWindow&, const WindowSetUpPlan&) override { ++setUps; }
    uint64_t startupTime(int32_t which) override { return which * 100u; }

    void runTurn()
    {
        std::vector<std::function<void()>> tasks;
        // Takes the queue before running it, so a task posted meanwhile waits for the next turn
        // and cannot disturb the loop.
        tasks.swap(posted);
        for (auto& task : tasks)
            task();
    }

    bool exiting = false;
    bool key = false;
    bool windowIsStageView = false;
    bool fullScreen = false;
    std::string storyboardName;
    int32_t systemVersion = 12;
    CTStageView* stage = nullptr;
    int madeKey = 0;
    int setUps = 0;
    // Stays at -1 until a frame is set, so a test can see that setSize() left it alone.
    double frameWidth = -1;
    double frameHeight = -1;
    std::vector<std::string> loads;
    std::vector<std::function<void()>> posted;
};

// The script window's side of a platform window: it records "closing" (with "?" when cancelable)
// and "close", cancels a cancelable closing when asked and hears the window go.
class RecordingTarget final : public WindowEventTarget {
public:
    bool windowClosing(bool cancelable) override
    {
        events.push_back(std::string("closing") + (cancelable ? "?" : ""));
        return cancelClosing && cancelable;
    }
    void windowClose() override { events.push_back("close"); }
    void windowGone() override { gone = true; }

    std::vector<std::string> events;
    bool cancelClosing = false;
    bool gone = false;
};

class CTWindowTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the heap outlives the registry and the player below
    // it.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    TestPlayer player { &registry };
    RecordingHost host;
    RecordingTarget target;
    // A short name for the target's list. It binds to target and must be declared after it.
    std::vector<std::string>& events = target.events;
};

// At namespace scope so that the closed callback needs no capture. The test sets it to 0 before
// use.
int s_closedCallbacks = 0;

TEST_F(CTWindowTest, TwoCloseRequestsGiveOneClosingAndOneCloseOnTheNextTurn)
{
    CTWindow window(&player, nullptr, host);
    window.setEventTarget(&target);
    s_closedCallbacks = 0;
    window.setClosedCallback([](Window&) { ++s_closedCallbacks; });
    window.requestClose();
    window.requestClose();
    // Both requests only mark the close as pending, and the target hears nothing until the turn
    // runs.
    EXPECT_TRUE(window.closePending());
    EXPECT_TRUE(events.empty());
    host.runTurn();
    // One pair for two requests. The missing "?" shows that this closing could not be canceled.
    EXPECT_EQ(events, (std::vector<std::string> { "closing", "close" }));
    EXPECT_TRUE(window.isClosed());
    EXPECT_EQ(s_closedCallbacks, 1);
    // A closed window ignores later requests, activation and ordering to front.
    window.requestClose();
    window.activate();
    window.orderToFront();
    EXPECT_TRUE(host.posted.empty());
    EXPECT_EQ(host.madeKey, 0);
}

TEST_F(CTWindowTest, DuringASystemInitiatedExitTheCloseHappensAtOnce)
{
    host.exiting = true;
    CTWindow window(&player, nullptr, host);
    window.setEventTarget(&target);
    window.requestClose();
    // Nothing waits for a later turn: requestClose() itself has sent both events, in the usual
    // order.
    EXPECT_TRUE(host.posted.empty());
    EXPECT_EQ(events, (std::vector<std::string> { "closing", "close" }));
}

// The script window hears its platform window go, so that it never reaches it afterwards.
TEST_F(CTWindowTest, AWindowDestroyedBeforeTheDeferredCloseIsNeverTouched)
{
    auto window = std::make_unique<CTWindow>(&player, nullptr, host);
    window->setEventTarget(&target);
    window->requestClose();
    EXPECT_FALSE(target.gone);
    window.reset();
    EXPECT_TRUE(target.gone);
    // The posted task outlives the window in the host's queue. Running it must neither reach the
    // window nor send events to the target.
    host.runTurn();
    EXPECT_TRUE(events.empty());
}

TEST_F(CTWindowTest, APlayerThatMustShutDownIsShutDownInsteadOfClosing)
{
    // The player is a fixture member whose state is read after its shutdown, so the object has to
    // survive that.
    player.keepOnDestroy = true;
    CTWindow window(&player, nullptr, host);
    window.setEventTarget(&target);
    window.requestClose();
    // Set after the request but before the turn, so the choice between closing and shutting down
    // is made when the task runs.
    player.setQuit();
    host.runTurn();
    EXPECT_TRUE(player.destroyed);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(window.isClosed());
}

TEST_F(CTWindowTest, MayCloseAsksACancelableClosingAndPendingCloseFreezesVisibility)
{
    CTWindow window(&player, nullptr, host);
    // Without a target nobody can object, so the window may close.
    EXPECT_TRUE(window.mayClose());
    window.setEventTarget(&target);
    target.cancelClosing = true;
    EXPECT_FALSE(window.mayClose());
    EXPECT_EQ(events, (std::vector<std::string> { "closing?" }));
    window.show();
    EXPECT_TRUE(window.isVisible());
    window.setClosePending(true);
    // Ignored because a close is pending, so the window stays visible.
    window.hide();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(CTWindowTest, GeometryAnswersThePhoneValuesAndSetSizeSparesTheStageView)
{
    CTWindow window(&player, nullptr, host);
    int32_t width = 0;
    int32_t height = 0;
    window.getSizeInt(width, height);
    // Fixed values: the host's bounds of 768 by 1024 play no part in this size.
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 480);
    // The title is the text NULL, not a null pointer.
    EXPECT_STREQ(window.getTitle(), "NULL");
    // Starting from 1 shows that the call writes zeros while the window is not key.
    int32_t l = 1, r = 1, t = 1, b = 1;
    window.getScreenBounds(l, r, t, b);
    EXPECT_EQ(r + b, 0);
    // Activation makes the host's window key, so keyWindowBounds() now succeeds and 768 by 1024
    // reach the screen bounds.
    window.activate();
    EXPECT_TRUE(window.isActive());
    EXPECT_TRUE(window.isVisible());
    window.getScreenBounds(l, r, t, b);
    EXPECT_EQ(r, 768);
    EXPECT_EQ(b, 1024);
    host.windowIsStageView = true;
    window.setSize(100, 200);
    EXPECT_EQ(host.frameWidth, -1);
    host.windowIsStageView = false;
    window.setSize(100, 200);
    EXPECT_EQ(host.frameWidth, 100);
    EXPECT_EQ(host.frameHeight, 200);
    // A flagged window neither activates nor orders to the front.
    CTWindow flagged(&player, nullptr, host);
    flagged.setFlag(true);
    // The first window has already raised the counter, so the flagged one is checked against the
    // current value instead of 0.
    int before = host.madeKey;
    flagged.activate();
    flagged.orderToFront();
    EXPECT_EQ(host.madeKey, before);
}

TEST_F(CTWindowTest, SetUpChoosesTheLaunchImageFromTheInfoDictionary)
{
    struct Case {
        bool fullScreen;
        const char* storyboard;
        int32_t version;
        bool loaded;
        LaunchImageSource image;
        bool rootInstalled;
    };
    // A storyboard counts as loaded when full screen is not required and its name can be loaded.
    // Its view becomes the launch image on version 12, but on version 7 the detached image view is
    // used although the load succeeded.
    const Case cases[] = {
        { true, "LaunchScreen", 12, false, LaunchImageSource::DetachedImageView, true },
        { false, "LaunchScreen", 12, true, LaunchImageSource::StoryboardView, false },
        { false, "LaunchScreen", 7, true, LaunchImageSource::DetachedImageView, true },
        { false, "Missing", 12, false, LaunchImageSource::DetachedImageView, true },
        { false, "", 12, false, LaunchImageSource::DetachedImageView, true },
    };
    for (const Case& c : cases) {
        // A new host for each case, so that setUps and loads start empty.
        RecordingHost setUpHost;
        setUpHost.fullScreen = c.fullScreen;
        setUpHost.storyboardName = c.storyboard;
        setUpHost.systemVersion = c.version;
        CTWindow window(&player, nullptr, setUpHost);
        WindowSetUpPlan plan = window.setUp(nullptr);
        SCOPED_TRACE(std::string(c.storyboard) + " " + std::to_string(c.version));
        EXPECT_EQ(plan.storyboardLoaded, c.loaded);
        EXPECT_EQ(plan.launchImage, c.image);
        EXPECT_EQ(plan.installRootViewController, c.rootInstalled);
        // Follows the root view controller: both hold for the detached image view and neither for
        // the storyboard view. Ending the orientation notifications is the reverse.
        EXPECT_EQ(plan.insertLaunchImageAtBottom, c.rootInstalled);
        EXPECT_EQ(plan.endOrientationNotifications, !c.rootInstalled);
        EXPECT_EQ(setUpHost.setUps, 1);
        // Full screen loads no storyboard even when one is named.
        if (c.fullScreen) {
            EXPECT_TRUE(setUpHost.loads.empty());
        }
        // Without options the option members keep their initial values.
        EXPECT_EQ(window.initOptions(), WindowOptionsRecord {});
    }
    WindowOptionsRecord options;
    options.systemChrome = 3;
    CTWindow window(&player, nullptr, host);
    window.setUp(&options);
    EXPECT_EQ(window.initOptions().systemChrome, 3);
}

TEST_F(CTWindowTest, SetUpGivesTheViewAClientForTheStageView)
{
    View view(&player, nullptr);
    CTStageView stage(768, 1024);
    // Must be set before setUp(), which takes the stage view for the client from the host.
    host.stage = &stage;
    CTWindow window(&player, &view, host);
    window.setUp(nullptr);
    // The cast gives null for another client type, and the assertion below then stops the test
    // before client is used.
    auto* client = dynamic_cast<IosViewClient*>(view.client());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->stageView(), &stage);
    // The stage view has its player from the stage the runtime opens for it, not from the window.
    EXPECT_EQ(stage.player(), nullptr);
}

// The application player's factory makes its window in the shell's window once the shell has one.
TEST_F(CTWindowTest, TheApplicationsFactoryMakesThePlayersWindowOverTheShellsHost)
{
    CTPlatformFactory factory(nullptr);
    // No host provider is set yet, so no window is made. The unique_ptr would delete one if it
    // were.
    EXPECT_EQ(std::unique_ptr<Window>(factory.createWindow(&player, nullptr, 0)), nullptr);
    CTWindowHost* shell = nullptr;
    // Captures shell by reference, so the assignment below is seen without setting the provider
    // again. Until then the provider answers null and again no window is made.
    factory.setWindowHost([&shell] { return shell; });
    EXPECT_EQ(std::unique_ptr<Window>(factory.createWindow(&player, nullptr, 0)), nullptr);
    shell = &host;
    std::unique_ptr<Window> made(factory.createWindow(&player, nullptr, 0));
    auto* window = dynamic_cast<CTWindow*>(made.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->player(), &player);
    window->setEventTarget(&target);
    window->requestClose();
    // The close runs from this host's queue, which shows that the made window uses the shell's
    // host.
    host.runTurn();
    EXPECT_EQ(events, (std::vector<std::string> { "closing", "close" }));
}

} // namespace
} // namespace tapestry
