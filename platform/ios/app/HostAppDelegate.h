#pragma once

#include "platform/host/window/HostDelegate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tapestry {

class CTAppDescriptor;
class CTWindow;
class HostBackend;
class HostWindowHost;
class ORBRuntime;

// The program's delegate of a host backend: it joins the backend's lifecycle, windows and display
// link to the runtime object. At launch it starts the runtime, opens the main window and starts the
// display link (each tick runs the player's frame tick while it plays), and enters the VM on the next
// turn of the run loop; resigning and becoming active deactivate and activate the player, the
// background pauses it; a closed window goes to the runtime's auto-exit, and an exit the runtime
// asks for (by a closed window or by script) ends the run; termination closes the main window.
// Messages other threads queue for the player are drained on the run loop.
class HostAppDelegate final : public HostDelegate {
public:
    struct Options {
        // The folder the run started in (the runtime's current directory).
        std::string currentDirectory;
        // Ends the run once the VM is entered (a headless run with nothing more to do).
        bool endAfterEntering = false;
        // Closing the last window ends the application (the application object's default).
        bool autoExit = true;
        // The display link's period: the screen's refresh.
        double displayLinkIntervalMs = 1000.0 / 60;
    };

    // The runtime and the backend outlive the delegate.
    HostAppDelegate(HostBackend& backend, ORBRuntime& runtime, CTAppDescriptor& descriptor, Options options);
    ~HostAppDelegate() override;
    HostAppDelegate(const HostAppDelegate&) = delete;
    HostAppDelegate& operator=(const HostAppDelegate&) = delete;

    // Runs the application to its end. The exit status: the runtime's exit code, or 1 when the window
    // could not be opened or the VM could not be entered (failure() then says why, in one line).
    int32_t run();
    const std::string& failure() const { return m_failure; }
    bool vmEntered() const { return m_vmEntered; }
    int32_t mainWindow() const { return m_mainWindow; }
    // The player's window over the main window (made at launch; the initial window object joins it
    // once the VM is entered), and its side of the application.
    CTWindow* playerWindow() const { return m_playerWindow.get(); }
    HostWindowHost* windowHost() const { return m_windowHost.get(); }

    // Dispatches the application's cancelable "exiting" event and answers whether a listener
    // prevented it; without one nothing prevents the exit.
    void setExitingDispatcher(std::function<bool()> dispatch) { m_dispatchExiting = std::move(dispatch); }

    void lifecycle(LifecycleEvent event) override;
    void windowClosed(int32_t window, bool otherWindowsOpen) override;

private:
    void launch();
    void enterVM();
    void tick();
    void drainMessages();
    void fail(const std::string& message);
    void endIfExitRequested();

    HostBackend& m_backend;
    ORBRuntime& m_runtime;
    CTAppDescriptor& m_descriptor;
    Options m_options;
    std::function<bool()> m_dispatchExiting;
    std::string m_failure;
    int32_t m_mainWindow = 0;
    bool m_vmEntered = false;
    bool m_resigned = false;
    std::atomic<bool> m_drainPending { false };
    std::unique_ptr<HostWindowHost> m_windowHost;
    std::unique_ptr<CTWindow> m_playerWindow;
};

} // namespace tapestry
