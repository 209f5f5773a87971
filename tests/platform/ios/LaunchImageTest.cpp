/*
 * Drives a launch image controller through loading, rotation and hand-over against a host that
 * plays the device and records what the controller does to it. The host's public fields set the
 * orientation, system version and key window, and the tests change them between calls. Loading
 * picks the first image. The first usable rotation after that replaces it and ends the listening.
 * The image view then leaves the controller in one of two ways: a caller detaches it, or the stage
 * load drops it.
 */
#include "platform/ios/CTDefaultImageViewController.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

class RecordingLaunchHost final : public LaunchImageHost {
public:
    std::string currentLaunchImage() override { return "Default.png"; }
    std::string defaultImageForDeviceOrientation(int32_t orientation) override
    {
        return orientation >= 3 ? "Default-Landscape.png" : "Default-Portrait.png";
    }
    bool hasDefaultOrientation() override { return defaultOrientation; }
    bool wantsLandscape() override { return landscape; }
    void storeLaunchOrientation(int32_t orientation) override { stored.push_back(orientation); }
    int32_t deviceOrientation() override { return device; }
    void beginOrientationNotifications() override { ++begins; }
    void endOrientationNotifications() override { ++ends; }
    void setStatusBarOrientation(int32_t orientation) override { statusBar = orientation; }
    // The size is written even when the answer is false, so a width of 0 in a test shows that the
    // controller went by the answer and not by the out parameters.
    bool keyWindowBounds(double& width, double& height) override
    {
        width = 1024;
        height = 768;
        return hasKeyWindow;
    }
    int32_t systemMajorVersion() override { return version; }

    bool defaultOrientation = true;
    bool landscape = false;
    bool hasKeyWindow = true;
    int32_t device = 1;
    int32_t version = 12;
    int32_t statusBar = 0;
    int begins = 0;
    int ends = 0;
    std::vector<int32_t> stored;
};

TEST(LaunchImage, OnlyTheFirstValidRotationChangesTheImageAndTheLaunchOrientation)
{
    RecordingLaunchHost host;
    // The device itself reports 1 (the default), so the 3 stored at load comes from the wish for
    // landscape and not from the device.
    host.landscape = true;
    {
        // The inner scope destroys the controller before the last two counts are read.
        CTDefaultImageViewController controller(host);
        controller.loadView();
        controller.viewDidLoad();
        ASSERT_NE(controller.imageView(), nullptr);
        EXPECT_EQ(controller.imageView()->image, "Default.png");
        EXPECT_EQ(host.stored, std::vector<int32_t> { 3 });
        EXPECT_TRUE(controller.listeningForRotation());

        // Face up keeps the first image and the listener.
        host.device = 5;
        controller.deviceDidRotate();
        EXPECT_EQ(controller.imageView()->image, "Default.png");
        EXPECT_TRUE(controller.listeningForRotation());

        host.device = 4;
        controller.deviceDidRotate();
        EXPECT_EQ(controller.imageView()->image, "Default-Landscape.png");
        EXPECT_EQ(controller.imageView()->width, 1024);
        EXPECT_EQ(host.statusBar, 4);
        // The launch orientation is stored again, as the device's own 4 this time, after the 3
        // from the load.
        EXPECT_EQ(host.stored, (std::vector<int32_t> { 3, 4 }));
        EXPECT_FALSE(controller.listeningForRotation());
        EXPECT_EQ(host.ends, 1);
    }
    EXPECT_EQ(host.begins, 1);
    // The rotation already ended the notifications, so the destructor must not end them a second
    // time.
    EXPECT_EQ(host.ends, 1);
}

TEST(LaunchImage, WithoutADefaultOrientationNothingIsStoredAtLoad)
{
    RecordingLaunchHost host;
    host.defaultOrientation = false;
    CTDefaultImageViewController controller(host);
    controller.loadView();
    EXPECT_TRUE(host.stored.empty());
    host.hasKeyWindow = false;
    controller.setImageViewForDeviceOrientation(1);
    EXPECT_EQ(controller.imageView()->width, 0);
}

TEST(LaunchImage, BelowSystemEightTheControllerNeitherAutorotatesNorSupportsOrientations)
{
    RecordingLaunchHost host;
    CTDefaultImageViewController controller(host);
    EXPECT_TRUE(controller.shouldAutorotate(true));
    EXPECT_EQ(controller.supportedInterfaceOrientations(30), 30u);
    // The version is changed under a live controller: both answers ask the host at each call, and
    // the mask of 30 becomes 0.
    host.version = 7;
    EXPECT_FALSE(controller.shouldAutorotate(true));
    EXPECT_EQ(controller.supportedInterfaceOrientations(30), 0u);
}

TEST(LaunchImage, DetachHandsTheImageOverAndALaterStageLoadOnlyCompletesTheLaunch)
{
    RecordingLaunchHost host;
    CTDefaultImageViewController controller(host);
    controller.loadView();
    // Ownership moves to the caller. A second detach gives null, and the later stage load must
    // cope with having no view.
    std::unique_ptr<LaunchImageView> image = controller.detachImageView();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->inSuperview);
    EXPECT_EQ(controller.imageView(), nullptr);
    controller.stageLoaded();
    EXPECT_TRUE(controller.hasLaunchCompleted());
    EXPECT_EQ(controller.detachImageView(), nullptr);

    // Here nobody detaches the image, so the stage load itself has to let it go.
    CTDefaultImageViewController dropping(host);
    dropping.loadView();
    dropping.stageLoaded();
    EXPECT_EQ(dropping.imageView(), nullptr);
}

} // namespace
} // namespace tapestry
