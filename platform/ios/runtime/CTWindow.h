#pragma once

#include "runtime/services/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tapestry {

class CorePlayer;
class CTStageView;
class CTWindow;
class View;

// Where the launch image of the window set-up comes from.
enum class LaunchImageSource {
    // The launch image controller gives its image view away (detachImageView).
    DetachedImageView,
    // The launch storyboard's root view controller view.
    StoryboardView,
};

// What the window set-up decided; the application carries it out on its platform window.
struct WindowSetUpPlan {
    // A launch storyboard was named and found ("UILaunchStoryboardName", unless "UIRequiresFullScreen").
    bool storyboardLoaded = false;
    LaunchImageSource launchImage = LaunchImageSource::DetachedImageView;
    // With a storyboard on system 8 or later: device-orientation notifications end.
    bool endOrientationNotifications = false;
    // Without that storyboard: the controller's view is hidden and the controller becomes the platform
    // window's root view controller, and a launch image is inserted at index 0 of the platform window.
    bool installRootViewController = false;
    bool insertLaunchImageAtBottom = false;
    // In every case the stage view takes the player and a launch image is handed to the standalone
    // view controller (storeImageView); the window itself gives the view its client.
};

// What the player's window asks of the application shell: the platform window (the application's
// single window), the Info.plist and system values of the set-up, and the main run loop.
class CTWindowHost {
public:
    virtual ~CTWindowHost() = default;
    virtual bool inSystemInitiatedExitSequence() = 0;
    // Runs the task on a later turn of the main run loop.
    virtual void postToNextTurn(std::function<void()> task) = 0;
    virtual bool isKeyWindow() = 0;
    virtual void makeKeyAndVisible() = 0;
    // Whether the platform window is the stage view itself (its frame then stays as it is).
    virtual bool platformWindowIsStageView() = 0;
    virtual void setWindowFrame(double x, double y, double width, double height) = 0;
    // The key window's bounds; false without a key window.
    virtual bool keyWindowBounds(double& width, double& height) = 0;
    virtual bool requiresFullScreen() = 0;
    virtual std::string launchStoryboardName() = 0;
    // The standalone view controller's stage view, which takes the player (null when there is none).
    virtual CTStageView* stageView() = 0;
    // Loads the named storyboard of the main bundle; false when there is none.
    virtual bool loadStoryboard(const std::string& name) = 0;
    virtual int32_t systemMajorVersion() = 0;
    virtual void carryOutSetUp(CTWindow& window, const WindowSetUpPlan& plan) = 0;
    // The two start-up time stamps the shell keeps (logged by the primary player's window).
    virtual uint64_t startupTime(int32_t which) = 0;
};

// Closes a window on a later turn of the run loop. The window detaches itself when it is destroyed
// first, and a detached closer does nothing.
class WindowIdleClose {
public:
    explicit WindowIdleClose(CTWindow* window)
        : m_window(window)
    {
    }
    void setWindow(CTWindow* window) { m_window = window; }
    CTWindow* window() const { return m_window; }
    // Closes the stored window: a player that must shut down is shut down instead; otherwise, inside
    // the player's entry bracket, "closing" (not cancelable) and then the window's onClosed.
    void close();

private:
    CTWindow* m_window;
};

// The player's window on the phone: the script window's "closing" and "close" events over the
// application's single platform window, with the phone's fixed geometry answers. A close request is
// carried out on a later turn of the main run loop, so that a close from inside running script never
// tears the window down under it (at once during a system-initiated exit).
class CTWindow final : public Window {
public:
    // The window of the player's view (either may be null).
    CTWindow(CorePlayer* player, View* view, CTWindowHost& host);
    ~CTWindow() override;

    CorePlayer* player() const { return m_player; }
    View* view() const { return m_view; }

    void requestClose() override;
    void activate() override;
    bool isActive() override { return m_host.isKeyWindow(); }
    const char* getTitle() const { return "NULL"; }
    void getBounds(int32_t& left, int32_t& right, int32_t& top, int32_t& bottom) const
    {
        left = right = top = bottom = 0;
    }
    void getSize(double& width, double& height) const
    {
        width = 320.0;
        height = 480.0;
    }
    void getSizeInt(int32_t& width, int32_t& height) const;
    void orderToFront();
    bool isClosed() const override { return m_closed; }
    void setSize(int32_t width, int32_t height);
    // {left 0, right width, top 0, bottom height} of the key window; all zero without one.
    void getScreenBounds(int32_t& left, int32_t& right, int32_t& top, int32_t& bottom);
    // Copies the options into the window's options record when given, decides the launch set-up,
    // gives the view a client for the host's stage view and has the host carry out the rest.
    WindowSetUpPlan setUp(const WindowOptionsRecord* options);
    const WindowOptionsRecord& initOptions() const { return *options(); }
    void setContentUrl(const std::string& url);
    void setClosePending(bool pending) { m_closePending = pending; }
    bool closePending() const { return m_closePending; }
    // A cancelable "closing": true when no listener cancelled it.
    bool mayClose() { return dispatchClosing(true); }
    void onClosed();
    void show();
    void hide();
    // While set, the window neither activates nor orders to the front.
    void setFlag(bool flag) { m_flag = flag; }

private:
    friend class WindowIdleClose;

    CorePlayer* m_player;
    View* m_view;
    CTWindowHost& m_host;
    bool m_closed = false;
    bool m_flag = false;
    std::shared_ptr<WindowIdleClose> m_closer;
    bool m_closePending = false;
};

} // namespace tapestry
