#pragma once

#include "platform/host/app/AlertHost.h"
#include "platform/host/window/HostDelegate.h"
#include "platform/ios/app/CTAppLifecycle.h"
#include "platform/ios/app/TapScript.h"
#include "runtime/stage/StageClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tbgc {
struct GCHeapConfig;
}

namespace tapestry {

class CTAppDescriptor;
class CorePlayer;
class FrameFileWriter;
class GLPlatformSurface;
class CTPlayer;
class CTStageView;
class CTStandaloneViewController;
class HostRotationWindow;
class WindowAlert;
class RunLoop;
class CTWindow;
class DisplayLinkClock;
class HostBackend;
class HostWindowHost;
class ORBRuntime;
class PixelBuffer;
class PlatformShellServices;
class Stage;
struct SRECT;

// The program's delegate of a host backend: it joins the backend's lifecycle, windows and display
// link to the runtime object. At launch it starts the runtime, opens the main window, has the runtime
// open the stage on the display's clock with the delegate as the stage's client (the stage view's
// size, its native text controls; the finished frames shown in the main window) and the stage view
// as the window's input receiver, starts the clock (each tick is the stage's, then the delegate
// writes the frame it is due) and enters the VM on the next
// turn of the run loop; the lifecycle goes to its lifecycle half (CTAppLifecycle), the device's turns
// to the stage's root controller and its orientation policy; a closed window goes to the runtime's auto-exit, and an
// exit the runtime asks for (by a closed window or by script) ends the run; termination closes the main window.
// Messages other threads queue for the player are drained on the run loop.
class HostAppDelegate final : public HostDelegate, public StageClient, private CTAppLifecycle::Shell {
public:
    struct Options {
        // The folder the run started in (the runtime's current directory).
        std::string currentDirectory;
        // Ends the run once the VM is entered (a headless run with nothing more to do).
        bool endAfterEntering = false;
        // Writes the first framesToWrite frames of the stage as "frame-1.png", "frame-2.png"... into
        // framesFolder, then ends the run (0: none). The first is the root movie's first frame, each
        // further one the stage after a frame of the root movie ran. The files are written on
        // background threads (FrameFileWriter), all of them before the run ends.
        int32_t framesToWrite = 0;
        std::string framesFolder;
        // Taps, drags, typing, keys and alert answers on the main window, each after its frame is
        // written (frames of framesToWrite), in frame order; their points are window points, or
        // pixels of the frames written when scriptInFramePixels.
        std::vector<ScriptedInput> taps;
        bool scriptInFramePixels = false;
        // Answers the next alert with a button (a script's alert line).
        std::function<void(int32_t)> answerAlert;
        // Closing the last window ends the application (the application object's default).
        bool autoExit = true;
        // The display link's period: the screen's refresh.
        double displayLinkIntervalMs = 1000.0 / 60;
        // The process arguments, the program's name first.
        std::vector<std::string> processArguments;
        // The device's camera is the synthetic one (moving colour bars); else it has none.
        bool syntheticCamera = false;
    };

    // The drain budget of cross-thread messages while the player does not play: one hour.
    static constexpr int32_t kIdleDrainBudgetMs = 3600000;
    // How long a tick of a run that writes frames waits for its network transfers under way.
    static constexpr int32_t kRecordedTransferWaitMs = 20;
    // The user activity that carries a web page's URL.
    static constexpr const char* kBrowsingWebActivityType = "NSUserActivityTypeBrowsingWeb";
    // The collector heap of the application: 256 blocks at first, free blocks kept.
    static tbgc::GCHeapConfig heapConfig();

    // The runtime and the backend outlive the delegate.
    HostAppDelegate(HostBackend& backend, ORBRuntime& runtime, CTAppDescriptor& descriptor, Options options);
    ~HostAppDelegate() override;
    HostAppDelegate(const HostAppDelegate&) = delete;
    HostAppDelegate& operator=(const HostAppDelegate&) = delete;

    // Runs the application to its end. The exit status: the runtime's exit code, or 1 when the window
    // could not be opened, the VM could not be entered or a frame could not be written (failure()
    // then says why, in one line).
    int32_t run();
    const std::string& failure() const { return m_failure; }
    bool vmEntered() const { return m_vmEntered; }
    int32_t mainWindow() const { return m_mainWindow; }
    // The player's window over the main window (made at launch; the runtime's initial script window
    // is made over it when the VM is entered), and its side of the application.
    CTWindow* playerWindow() const { return m_playerWindow.get(); }
    HostWindowHost* windowHost() const { return m_windowHost.get(); }
    // The stage of the main window (opened at launch) and the view that shows it.
    Stage* stage() const { return m_stage; }
    CTStageView* stageView() const { return m_stageView.get(); }
    // Puts an alert up over the stage in the main window (WindowAlert): modal, answered by a click
    // on one of its buttons; pressed hears the button's index. Without a window the first button is
    // pressed at once.
    void showAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
        AlertHost::Pressed pressed);
    WindowAlert* windowAlert() const { return m_windowAlert.get(); }
    // The frames handed to the writer so far.
    int32_t framesWritten() const { return m_framesWritten; }
    // The display link's ticks that ran without the root movie running a frame, at most: a run that
    // writes frames ends with a failure after as many.
    static constexpr int32_t kMaxTicksWithoutFrame = 600;

    // Dispatches the application's cancelable "exiting" event and answers whether a listener
    // prevented it; without one nothing prevents the exit.
    void setExitingDispatcher(std::function<bool()> dispatch) { m_dispatchExiting = std::move(dispatch); }
    // What the program gives the platform player once the runtime has made it (its URL opener and
    // alert presenter).
    void setPlayerSetUp(std::function<void(CTPlayer&)> setUp) { m_playerSetUp = std::move(setUp); }

    // ---- Launch ----
    // The argument list the VM is entered with: the program's name and the files queued before the
    // entry, or all process arguments; a second entry "-RegisterForSystemEvents" is dropped.
    std::vector<std::string> launchArguments() const;
    bool haveEnteredMvm() const { return m_haveEnteredMvm; }
    // The interface orientation at launch (1, portrait, until one is stored).
    void storeLaunchOrientation(int32_t orientation) { m_launchOrientation = orientation; }
    int32_t orientationAtLaunchEnd() const { return m_launchOrientation; }

    // ---- Open requests (each answers true) ----
    // A URL to open: before the VM entry it waits on the descriptor for the launch invoke event;
    // afterwards an invoke event with the URL (and, from content API version 25, the source
    // application and the annotation, null when missing, and the reason "openUrl").
    bool openURL(const std::string& url, const std::optional<std::string>& sourceApplication,
        const std::optional<std::string>& annotation);
    bool handleOpenURL(const std::string& url) { return openURL(url, std::nullopt, std::nullopt); }
    // A user activity: only web browsing is handled, with its page's URL.
    bool continueUserActivity(const std::string& activityType, const std::string& webpageUrl);
    // Files to open: after the VM entry one invoke event with the paths; before it they are queued
    // when the second process argument begins with "-psn_".
    bool openFiles(const std::vector<std::string>& paths);
    bool lastInvokeEventCancelled() const { return m_lastInvokeEventCancelled; }
    const std::vector<std::string>& openQueue() const { return m_openQueue; }

    // The interface orientations the window supports (a UIInterfaceOrientationMask): by the system
    // version, the Info.plist's "CTAspectRatio", the status bar's orientation (when there is a
    // window) and, last, the stage controller's aspect ratio (0 when there is none).
    static int32_t supportedInterfaceOrientations(int32_t systemMajorVersion, const std::string& aspectRatioSetting,
        bool hasWindow, int32_t statusBarOrientation, int32_t controllerAspectRatio);
    int32_t supportedInterfaceOrientationsForWindow();

    // ---- Timers and the main-thread wake-up ----
    // A one-shot timer whose action invalidates the whole stage of the player's window.
    void startRedrawTimer(uint32_t ms) override;
    void stopRedrawTimer() override;
    bool redrawTimerRunning() const { return m_redrawTimer != 0; }
    // A repeating play timer: frame tick, network service, message drain and mixing step.
    void startPlayerTimer(uint32_t ms);
    void stopPlayerTimer() override;

    // ---- Lifecycle and orientation ----
    CTAppLifecycle& appLifecycle() { return *m_lifecycle; }
    // The stage's root controller (made at launch).
    CTStandaloneViewController* rootController() const { return m_rootController.get(); }
    // The background tasks running; expiring them runs their expiration handlers (the system's
    // time for them is up).
    int32_t backgroundTasksRunning() const { return static_cast<int32_t>(m_backgroundTasks.size()); }
    void expireBackgroundTasks();
    // Any thread: a message was queued for the player. While it plays, at most one drain with the
    // frame-period budget is pending at a time; otherwise each wake-up schedules its own one-hour
    // drain.
    void wakeMainThreadForAsyncMessages();
    void notifyASyncMessages();
    void processASyncMessages();
    // The budget of a drain while the player plays: the root movie's frame period / 0.33.
    static int32_t playingDrainBudgetMs(const CorePlayer& player);
    // Drains scheduled so far (both kinds), for the run's diagnostics.
    int32_t drainsScheduled() const { return m_drainsScheduled.load(); }

    void lifecycle(LifecycleEvent event) override;
    void windowClosed(int32_t window, bool otherWindowsOpen) override;
    // The window shows the whole stage again at the next present.
    void windowResized(int32_t window, double widthPoints, double heightPoints) override;
    // The device turned: the root controller turns the stage when its policy lets the window turn.
    void deviceOrientationChanged(int32_t orientation) override;

    // ---- The stage's client ----
    // The stage view's content size in pixels.
    void viewSizeInPixels(int32_t& width, int32_t& height) override;
    double screenScale() override;
    // The stage view takes the root movie's size.
    void setContentSize(int32_t width, int32_t height) override;
    // The stage's finished frame in the main window (a backend with a display).
    void present(PixelBuffer& frame, const SRECT* rects, int32_t count) override;
    // The stage view's text controls; a run that writes frames shows their changes in the frames
    // it writes, not in the window.
    bool showsNativeViews() override;
    void paintNativeViews(PixelBuffer& frame) override;
    bool nativeViewsChanged() override;
    // Device text: the shell's clip scopes, the process's text service and the installed families.
    std::unique_ptr<ShellClipScope> openClipScope(RasterTarget* surface, const SRECT* clip) override;
    PlatformTextHelper* textHelper() override;
    int32_t textServiceStatus() override;
    std::vector<std::string> deviceFontFamilies() override;
    fonts::FontFace* textEngineDeviceFace(const std::string& name, bool bold, bool italic) override;
    fonts::FontFace* textEngineDefaultFace() override;
    const fonts::FontFallbackTable* textEngineFallbackTable() override;
    // The display's clock (made at launch; null before).
    DisplayLinkClock* clock() const { return m_clock.get(); }

private:
    // The lifecycle's side of the shell.
    void restartAnimation(bool reduced) override;
    void scrollEditTextIntoViewIfKeyboardActive() override;
    int32_t beginBackgroundTask(std::function<void()> expired) override;
    void endBackgroundTask(int32_t task) override;
    void setAppDidBecomeActive() override;
    void closeMainWindow() override;
    void log(const std::string& line) override;

    void launch();
    void enterVM();
    // After the stage's tick: the frame due, and the exit asked for.
    void afterStageTick();
    void playerTimerAction();
    void fail(const std::string& message);
    void endIfExitRequested();
    // Writes the stage as the next frame file when the root movie ran a frame since the last one.
    void writeFrameIfDue(bool first);
    // The scripted touches due once the frame has been written: the last tap's finger up, the
    // frame's tap down.
    void deliverTapsAfterFrame(int32_t frame, int32_t frameWidth, int32_t frameHeight);
    // Turns the main window's size to an orientation the application supports (landscape for a
    // landscape-only application), and the launch orientation with it.
    void turnWindowToSupportedOrientation(double& widthPoints, double& heightPoints);
    // Shows pixels with the alert that is up drawn over them; false when none is up.
    bool showAlertOver(PixelBuffer& pixels);
    // A script's point in the main window's points: frame pixels fitted as the view shows the stage
    // (scriptInFramePixels), else the point itself.
    void windowPointOfScript(
        double x, double y, int32_t frameWidth, int32_t frameHeight, double& windowX, double& windowY) const;
    // Waits until the frames queued so far are written; a frame that could not be written fails the run.
    void finishFrames();
    void showInWindow(PixelBuffer& pixels, const SRECT* rects, int32_t count);
    void tearDownStage();
    // Lays the stage view out where the stage is shown in the main window.
    void layOutStageView();

    HostBackend& m_backend;
    ORBRuntime& m_runtime;
    CTAppDescriptor& m_descriptor;
    Options m_options;
    std::function<bool()> m_dispatchExiting;
    std::function<void(CTPlayer&)> m_playerSetUp;
    std::string m_failure;
    int32_t m_mainWindow = 0;
    // The main window's size in points.
    double m_windowWidth = 0;
    double m_windowHeight = 0;
    bool m_vmEntered = false;
    bool m_haveEnteredMvm = false;
    std::unique_ptr<CTAppLifecycle> m_lifecycle;
    std::unique_ptr<HostRotationWindow> m_rotationWindow;
    std::unique_ptr<CTStandaloneViewController> m_rootController;
    std::map<int32_t, std::function<void()>> m_backgroundTasks;
    int32_t m_lastBackgroundTask = 0;
    bool m_lastInvokeEventCancelled = false;
    int32_t m_launchOrientation = 1;
    std::vector<std::string> m_openQueue;
    uint64_t m_redrawTimer = 0;
    uint64_t m_playerTimer = 0;
    std::atomic<bool> m_asyncNotificationPending { false };
    std::atomic<int32_t> m_drainsScheduled { 0 };
    std::unique_ptr<HostWindowHost> m_windowHost;
    std::unique_ptr<CTStageView> m_stageView;
    std::unique_ptr<WindowAlert> m_windowAlert;
    // The stage's width in points as last shown, and the copy an alert is drawn over.
    double m_shownStageWidth = 0;
    std::vector<uint32_t> m_alertPixels;
    // Owned by the runtime.
    Stage* m_stage = nullptr;
    std::unique_ptr<CTWindow> m_playerWindow;
    std::unique_ptr<FrameFileWriter> m_frameWriter;
    std::unique_ptr<DisplayLinkClock> m_clock;
    std::unique_ptr<PlatformShellServices> m_shellServices;
    uint64_t m_afterTickSubscription = 0;
    int32_t m_framesWritten = 0;
    // The next of m_options.taps to go down.
    size_t m_nextTap = 0;
    int32_t m_stepsAtLastFrame = 0;
    int32_t m_ticksWithoutFrame = 0;
};

} // namespace tapestry
