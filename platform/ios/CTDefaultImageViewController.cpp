/*
 * Manages the launch image from loadView until the stage is loaded or the view is handed over.
 * While listening, the first rotation to one of four usable orientations updates the status bar,
 * the image and the stored launch orientation, then ends the listening. The host supplies the
 * images, the device state and the notifications; this code keeps the view and the flags.
 */
#include "platform/ios/CTDefaultImageViewController.h"

namespace tapestry {

void CTDefaultImageViewController::loadView()
{
    m_hasLaunchCompleted = false;
    m_listeningForRotation = false;
    m_imageView = std::make_unique<LaunchImageView>();
    m_imageView->image = m_host.currentLaunchImage();
    // The image view becomes the controller's view.
    m_imageView->inSuperview = true;
    // Stores 3 when landscape is wanted and 1 in every other case, also when no aspect ratio was
    // asked for.
    if (m_host.hasDefaultOrientation())
        m_host.storeLaunchOrientation(m_host.wantsLandscape() ? 3 : 1);
}

void CTDefaultImageViewController::startListeningForRotation()
{
    // The flag pairs each begin with one end, so repeated calls do not unbalance the host's
    // notifications.
    if (m_listeningForRotation)
        return;
    m_host.beginOrientationNotifications();
    m_listeningForRotation = true;
}

void CTDefaultImageViewController::stopListeningForRotation()
{
    if (!m_listeningForRotation)
        return;
    m_host.endOrientationNotifications();
    m_listeningForRotation = false;
}

void CTDefaultImageViewController::deviceDidRotate()
{
    int32_t orientation = m_host.deviceOrientation();
    // Unknown, face up and face down keep the image and the listener.
    if (orientation < 1 || orientation > 4)
        return;
    m_host.setStatusBarOrientation(orientation);
    setImageViewForDeviceOrientation(orientation);
    m_host.storeLaunchOrientation(orientation);
    // Later rotations during launch are not followed.
    stopListeningForRotation();
}

void CTDefaultImageViewController::setImageViewForDeviceOrientation(int32_t orientation)
{
    // No view is left after stageLoaded or detachImageView, and a late rotation then changes no
    // image.
    if (!m_imageView)
        return;
    m_imageView->image = m_host.defaultImageForDeviceOrientation(orientation);
    double width = 0;
    // Without a key window the view gets a size of 0 by 0.
    double height = 0;
    if (!m_host.keyWindowBounds(width, height))
        width = height = 0;
    m_imageView->width = width;
    m_imageView->height = height;
}

bool CTDefaultImageViewController::shouldAutorotate(bool superclassAnswer) const
{
    // Below system version 8 the answer is fixed and the superclass is overruled.
    return m_host.systemMajorVersion() < 8 ? false : superclassAnswer;
}

uint32_t CTDefaultImageViewController::supportedInterfaceOrientations(uint32_t superclassAnswer) const
{
    return m_host.systemMajorVersion() < 8 ? 0 : superclassAnswer;
}

void CTDefaultImageViewController::stageLoaded()
{
    m_hasLaunchCompleted = true;
    m_imageView.reset();
}

std::unique_ptr<LaunchImageView> CTDefaultImageViewController::detachImageView()
{
    if (m_imageView)
        m_imageView->inSuperview = false;
    // The move leaves m_imageView null, so a second call returns null.
    return std::move(m_imageView);
}

} // namespace tapestry
