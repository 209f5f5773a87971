#include "platform/ios/view/CTStageView.h"
#include "platform/ios/CTUtilities.h"
#include "runtime/player/RuntimeGlobals.h"
#include "tests/platform/ios/view/StageViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// A stage view of the shell, with the process's globals.
class CTStageViewTest : public ::testing::Test {
protected:
    CTStageViewTest()
    {
        // The process's globals: the view's own player would use them.
        startRuntimeGlobals([](void* buffer, size_t length) {
            std::memset(buffer, 0x5a, length);
            return true;
        });
    }
    ~CTStageViewTest() override { shutDownRuntimeGlobals(); }

    ASyncManager registry;
};

TEST_F(CTStageViewTest, WithoutAStageTheViewHasNoPlayer)
{
    CTStageView view(CTStageView::Rect { 0, 0, 768, 1024 });
    EXPECT_EQ(view.stage(), nullptr);
    EXPECT_EQ(view.player(), nullptr);
    // Pausing and resuming without a player do nothing.
    view.pause();
    view.resume();
}

TEST_F(CTStageViewTest, TheLayerTakesTheContentSizeCentredAndScaledToTheBounds)
{
    ActiveDescriptor descriptor({}, 3);
    CTStageView view(CTStageView::Rect { 10, 20, 768, 1024 });
    EXPECT_EQ(view.contentScaleFactor(), 3);
    EXPECT_TRUE(view.autoScalesContent());
    EXPECT_TRUE(view.layer().opaque);

    // No content yet: the layer is not scaled (instead of infinite factors).
    view._sizeLayerToFit();
    EXPECT_EQ(view._scaleFactor().x, 1);
    EXPECT_EQ(view._scaleFactor().y, 1);

    view.setContentSize(384, 256);
    EXPECT_EQ(view.layer().bounds.width, 384);
    EXPECT_EQ(view.layer().bounds.height, 256);
    EXPECT_EQ(view.layer().position.x, 384);
    EXPECT_EQ(view.layer().position.y, 512);
    EXPECT_EQ(view.layer().transformScale.x, 2);
    EXPECT_EQ(view.layer().transformScale.y, 4);

    // A new frame: the layer is centred in the bounds of the new size, whose origin then returns to 0.
    view.setBounds({ 5, 5, 768, 1024 });
    view.setFrame({ 0, 0, 192, 128 });
    EXPECT_EQ(view.frame().x, 0);
    EXPECT_EQ(view.layer().position.x, 101);
    EXPECT_EQ(view.layer().position.y, 69);
    EXPECT_EQ(view.bounds().x, 0);
    EXPECT_EQ(view.bounds().width, 192);
    view._sizeLayerToFit();
    EXPECT_EQ(view.layer().position.x, 96);
    EXPECT_EQ(view.layer().position.y, 64);
    EXPECT_EQ(view._scaleFactor().x, 0.5);
    EXPECT_EQ(view.layer().transformScale.y, 0.5);

    // Without auto-scaling the layer keeps the content size, centred, and no new transform.
    CTStageView plain(CTStageView::Rect { 0, 0, 768, 1024 });
    plain.setAutoScalesContent(false);
    plain.setContentSize(384, 256);
    EXPECT_EQ(plain.layer().bounds.width, 384);
    EXPECT_EQ(plain.layer().position.x, 384);
    EXPECT_EQ(plain.layer().transformScale.x, 1);
    EXPECT_EQ(plain.layer().transformScale.y, 1);
    EXPECT_EQ(plain._scaleFactor().x, 2);

    // didLoad lays the view out again, then posts its notification.
    std::vector<std::string> posted;
    plain.setDidLoadListener([&](const char* name) {
        posted.push_back(name);
        EXPECT_EQ(plain.layer().bounds.height, 300);
    });
    plain.setContentSize(400, 300);
    plain.didLoad();
    EXPECT_EQ(posted, std::vector<std::string> { "CTStageViewDidLoadNotification" });

    EXPECT_FALSE(CTStageView::_usingGPUFullScreenScaling(nullptr));
}

// The full-screen layout over the player's view: full width or full height, centred on the other axis.
class CTStageViewFullScreenTest : public ViewFixture { };

TEST_F(CTStageViewFullScreenTest, TheRootFrameKeepsTheSourcesAspectRatioInTheWindow)
{
    struct Case {
        const char* name;
        const char* systemVersion;
        SRECT source;
        double windowWidth;
        double windowHeight;
        int32_t statusBar;
        CTStageView::Rect frame;
    };
    const Case cases[] = {
        { "same aspect fills", "9.3", { 0, 400, 0, 300 }, 800, 600, 1, { 0, 0, 800, 600 } },
        { "2:1 on a square", "9.3", { 0, 200, 0, 100 }, 400, 400, 1, { 0, 100, 400, 200 } },
        { "1:2 on a square", "9.3", { 0, 100, 0, 200 }, 400, 400, 1, { 100, 0, 200, 400 } },
        { "rounded", "9.3", { 0, 300, 0, 200 }, 100, 100, 1, { 0, 16.5, 100, 67 } },
        // Before system 8 a landscape status bar works with exchanged axes.
        { "transposed", "7.1", { 0, 200, 0, 100 }, 400, 300, 3, { 125, 0, 150, 300 } },
        { "landscape from 8", "8.0", { 0, 200, 0, 100 }, 400, 300, 3, { 0, 50, 400, 200 } },
        { "no area", "9.3", { 0, 0, 0, 100 }, 400, 300, 1, { 0, 0, 400, 300 } },
        { "empty source", "9.3", SRECT::empty(), 400, 300, 1, { 0, 0, 400, 300 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfile device = DeviceProfile::pad();
        device.systemVersion = c.systemVersion;
        CTAppDescriptor::setActiveDescriptor(
            std::make_unique<CTAppDescriptor>("/apps/My.app", "My", InfoDictionary(), device));
        CTStageView stageView(CTStageView::Rect { 0, 0, 400, 300 });
        std::vector<CTStageView::Rect> laidOut;
        stageView.setRootViewLayout([&](const CTStageView::Rect& frame) { laidOut.push_back(frame); });
        stage.setFullScreenSourceRect(c.source);
        stageView.setFullScreen(true);
        stageView.updateFullScreenRect(view.get(), c.windowWidth, c.windowHeight, c.statusBar);
        ASSERT_EQ(laidOut.size(), 1u);
        EXPECT_EQ(laidOut[0].x, c.frame.x);
        EXPECT_EQ(laidOut[0].y, c.frame.y);
        EXPECT_EQ(laidOut[0].width, c.frame.width);
        EXPECT_EQ(laidOut[0].height, c.frame.height);

        // Out of full screen, or without a view, the window's bounds as they are.
        stageView.setFullScreen(false);
        CTStageView::Rect whole = stageView.fullScreenFrame(view.get(), c.windowWidth, c.windowHeight, c.statusBar);
        EXPECT_EQ(whole.width, c.windowWidth);
        EXPECT_EQ(whole.y, 0);
        stageView.setFullScreen(true);
        EXPECT_EQ(stageView.fullScreenFrame(nullptr, c.windowWidth, c.windowHeight, 1).height, c.windowHeight);
    }
    CTAppDescriptor::setActiveDescriptor(nullptr);
    EXPECT_FALSE(CTStageView::_usingGPUFullScreenScaling(view.get()));
}

TEST(CTUtilitiesVersionTest, SystemVersionsCompareNumerically)
{
    struct Case {
        const char* a;
        const char* b;
        int32_t order;
    };
    const Case cases[] = {
        { "3.1", "3.1", 0 },
        { "10.0", "9.3", 1 },
        { "3", "3.1", -1 },
        { "3.1.0", "3.1", 0 },
        { "3.10", "3.9", 1 },
        { "", "0", 0 },
        { "7.0b2", "7.0", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CTUtilities::compareVersions(c.a, c.b), c.order);
        EXPECT_EQ(CTUtilities::compareVersions(c.b, c.a), -c.order);
    }
}

} // namespace
} // namespace tapestry::test
