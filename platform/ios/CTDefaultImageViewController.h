#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

// The view that shows a launch image: the image chosen by the descriptor, its frame, and whether it
// sits in a superview.
struct LaunchImageView {
    std::string image;
    double width = 0;
    double height = 0;
    bool inSuperview = false;
};

// What the launch image controller asks of the application: the descriptor's launch images and
// orientation settings, the device's orientation and its notifications, the status bar, the key
// window and the application delegate's launch orientation.
class LaunchImageHost {
public:
    virtual ~LaunchImageHost() = default;
    virtual std::string currentLaunchImage() = 0;
    virtual std::string defaultImageForDeviceOrientation(int32_t orientation) = 0;
    virtual bool hasDefaultOrientation() = 0;
    virtual bool wantsLandscape() = 0;
    virtual void storeLaunchOrientation(int32_t orientation) = 0;
    // 0 unknown, 1 portrait, 2 upside down, 3 and 4 the landscapes, 5 and 6 face up and down.
    virtual int32_t deviceOrientation() = 0;
    virtual void beginOrientationNotifications() = 0;
    virtual void endOrientationNotifications() = 0;
    virtual void setStatusBarOrientation(int32_t orientation) = 0;
    // The key window's bounds; false without a key window.
    virtual bool keyWindowBounds(double& width, double& height) = 0;
    virtual int32_t systemMajorVersion() = 0;
};

// Shows the launch image while the application starts: the image for the device's orientation,
// following the first valid rotation only, with the launch orientation reported to the application
// delegate. The stage's load drops the image (stageLoaded), or the window set-up takes it
// (detachImageView). Main thread only.
class CTDefaultImageViewController {
public:
    explicit CTDefaultImageViewController(LaunchImageHost& host)
        : m_host(host)
    {
    }
    ~CTDefaultImageViewController() { stopListeningForRotation(); }
    CTDefaultImageViewController(const CTDefaultImageViewController&) = delete;
    CTDefaultImageViewController& operator=(const CTDefaultImageViewController&) = delete;

    void loadView();
    void viewDidLoad() { startListeningForRotation(); }
    void startListeningForRotation();
    void stopListeningForRotation();
    // The device-orientation notification.
    void deviceDidRotate();
    void setImageViewForDeviceOrientation(int32_t orientation);
    // Below system 8 the controller neither autorotates nor supports any orientation; from 8 on it
    // answers what the platform's default controller does (superclassAnswer).
    bool shouldAutorotate(bool superclassAnswer) const;
    uint32_t supportedInterfaceOrientations(uint32_t superclassAnswer) const;
    void stageLoaded();
    // Gives the image view away (out of its superview); null when there is none.
    std::unique_ptr<LaunchImageView> detachImageView();

    LaunchImageView* imageView() const { return m_imageView.get(); }
    bool hasLaunchCompleted() const { return m_hasLaunchCompleted; }
    void setHasLaunchCompleted(bool value) { m_hasLaunchCompleted = value; }
    bool listeningForRotation() const { return m_listeningForRotation; }
    void setListeningForRotation(bool value) { m_listeningForRotation = value; }
    int32_t orientation() const { return m_orientation; }
    void setOrientation(int32_t orientation) { m_orientation = orientation; }

private:
    LaunchImageHost& m_host;
    std::unique_ptr<LaunchImageView> m_imageView;
    int32_t m_orientation = 0;
    bool m_hasLaunchCompleted = false;
    bool m_listeningForRotation = false;
};

} // namespace tapestry
