#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tapestry {

class CTAppDescriptor;
class CTPlayer;
class ORBRuntime;

// The lifecycle half of the application delegate: it turns the system's lifecycle callbacks into
// player operations. Resigning deactivates the player; the background suspends and pauses it, or keeps
// it running for audio while a sound plays, or under a background task while the player asks for
// background execution; becoming active again resumes and re-activates it and sends an invoke event;
// a memory warning releases collector memory; termination closes the main window once. The callbacks
// that touch the player do it inside the player's entry bracket. Main thread only.
class CTAppLifecycle {
public:
    // What the lifecycle asks of the rest of the shell.
    class Shell {
    public:
        virtual ~Shell() = default;
        // The one-shot timer that repaints the whole stage.
        virtual void startRedrawTimer(uint32_t ms) = 0;
        virtual void stopRedrawTimer() = 0;
        virtual void stopPlayerTimer() = 0;
        // The stage view's tick in its reduced form (a timer every 0.25 s) or back on the display link.
        virtual void restartAnimation(bool reduced) = 0;
        // The soft keyboard is up: the edited text is scrolled into view.
        virtual void scrollEditTextIntoViewIfKeyboardActive() = 0;
        // A task that may run on in the background until expired is called; its id (not 0).
        virtual int32_t beginBackgroundTask(std::function<void()> expired) = 0;
        virtual void endBackgroundTask(int32_t task) = 0;
        // The root stage controller hears that the application became active.
        virtual void setAppDidBecomeActive() = 0;
        // Closes the player's main window (at once: the exit sequence is system-initiated).
        virtual void closeMainWindow() = 0;
        // A line of the system log.
        virtual void log(const std::string& line) = 0;
    };

    static constexpr int32_t kInvalidBackgroundTask = 0;
    // The platform events of the player's listeners: the application deactivated and activated.
    static constexpr int32_t kPlatformEventDeactivated = 7;
    static constexpr int32_t kPlatformEventActivated = 8;
    // The compatibility bit of the current code context that reduces the tick while resigned.
    static constexpr uint32_t kReducedTickCompatibilityBit = 0x400000;
    // Machines whose model identifier begins with this repaint the stage after each return from
    // resignation, this long after it.
    static constexpr const char* kRepaintMachinePrefix = "iPad3";
    static constexpr uint32_t kRepaintDelayMs = 250;
    static constexpr const char* kMemoryWarningLine = "Application received a memory warning from the system.";

    // The runtime, descriptor and shell outlive the lifecycle.
    CTAppLifecycle(ORBRuntime& runtime, CTAppDescriptor& descriptor, Shell& shell);

    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground() { applicationDidBecomeActive(); }
    void applicationDidBecomeActive();
    void applicationDidReceiveMemoryWarning();
    // Once: later calls do nothing.
    void applicationWillTerminate();

    bool inResignation() const { return m_inResignation; }
    // The Info.plist's "UIBackgroundModes" holds "audio" and a sound plays.
    bool isAudioAllowedInBackground();
    // Location work may go on in the background: never, the host has no location source.
    bool isLocationUpdateEnabled() const { return false; }
    // The application object's "suspend".
    void dispatchSuspendEvent();
    // The background task ran out (or the player no longer asks to run in the background): suspend,
    // pause and end the task.
    void endBackgroundTask();
    bool isBackgroundTaskRunning() const { return m_backgroundTask != kInvalidBackgroundTask; }
    bool playerWasPaused() const { return m_playerWasPaused; }
    bool terminated() const { return m_terminated; }

private:
    bool hasBackgroundMode(const char* mode);
    bool reducedTickCompatibility();
    // Runs the work inside the player's entry bracket; nothing without a player or when it cannot be
    // entered.
    template <class Body> void inPlayer(Body&& body);

    ORBRuntime& m_runtime;
    CTAppDescriptor& m_descriptor;
    Shell& m_shell;
    int32_t m_backgroundTask = kInvalidBackgroundTask;
    bool m_inResignation = false;
    bool m_playerWasPaused = false;
    bool m_autoExited = false;
    bool m_terminated = false;
};

} // namespace tapestry
