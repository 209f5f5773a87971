#include "platform/ios/app/HostAppDelegate.h"

#include "platform/host/window/HostBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/app/HostWindowHost.h"
#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/player/PlayerStage.h"

#include <cmath>
#include <filesystem>

namespace tapestry {

namespace {
// The drain budget of a player that does not play: one hour.
constexpr int32_t kIdleDrainBudgetMs = 3600000;
} // namespace

HostAppDelegate::HostAppDelegate(HostBackend& backend, ORBRuntime& runtime, CTAppDescriptor& descriptor, Options options)
    : m_backend(backend)
    , m_runtime(runtime)
    , m_descriptor(descriptor)
    , m_options(std::move(options))
{
    m_backend.setDelegate(this);
}

HostAppDelegate::~HostAppDelegate()
{
    m_playerWindow.reset();
    m_backend.stopDisplayLink();
    m_backend.setDelegate(nullptr);
    if (CTPlayer* player = m_runtime.player())
        player->setMainThreadWake(nullptr);
}

int32_t HostAppDelegate::run()
{
    m_backend.run();
    return m_failure.empty() ? m_runtime.exitCode() : 1;
}

void HostAppDelegate::fail(const std::string& message)
{
    if (m_failure.empty())
        m_failure = message;
    m_backend.terminate();
}

void HostAppDelegate::launch()
{
    if (!m_runtime.entered())
        m_runtime.start(m_options.currentDirectory, m_descriptor.bundlePath(), m_descriptor.debugMode());
    if (CTPlayer* player = m_runtime.player()) {
        player->setMainThreadWake([this] {
            // Any thread: one drain at a time is queued; a message that comes during the drain queues
            // the next one.
            if (!m_drainPending.exchange(true))
                m_backend.runLoop().post([this] { drainMessages(); });
        });
    }

    HostWindowOptions window;
    window.title = m_descriptor.initialWindowTitle();
    if (window.title.empty())
        window.title = std::filesystem::path(m_descriptor.bundlePath()).stem().string();
    window.widthPoints = m_descriptor.device().widthPoints;
    window.heightPoints = m_descriptor.device().heightPoints;
    window.scale = m_descriptor.device().scale;
    std::string reason;
    m_mainWindow = m_backend.openWindow(window, reason);
    if (!m_mainWindow) {
        fail(reason);
        return;
    }
    m_windowHost = std::make_unique<HostWindowHost>(m_backend, m_runtime, m_descriptor);
    m_windowHost->setMainWindow(m_mainWindow);
    m_playerWindow = std::make_unique<CTWindow>(m_runtime.player(), nullptr, *m_windowHost);
    // The attach step sets the window up without window options.
    m_playerWindow->setUp(nullptr);
    m_backend.startDisplayLink(m_options.displayLinkIntervalMs, [this] { tick(); });
    // The VM is entered on the next turn of the run loop, once launching has finished.
    m_backend.runLoop().post([this] { enterVM(); });
}

void HostAppDelegate::enterVM()
{
    // An exit asked for while launching ends the run before the VM is entered.
    endIfExitRequested();
    if (m_backend.terminated())
        return;
    ORBRuntime::EnterResult result = m_runtime.enterVM(m_descriptor);
    if (!result.ok) {
        fail(result.message);
        return;
    }
    m_vmEntered = true;
    if (m_playerWindow)
        m_playerWindow->setWindowObject(m_runtime.initialWindow());
    if (CTPlayer* player = m_runtime.player())
        player->setActive(true, true);
    endIfExitRequested();
    if (m_options.endAfterEntering)
        m_backend.terminate();
}

void HostAppDelegate::tick()
{
    if (CTPlayer* player = m_runtime.player())
        player->tickFromDisplayLink();
    endIfExitRequested();
}

void HostAppDelegate::drainMessages()
{
    m_drainPending.store(false);
    CTPlayer* player = m_runtime.player();
    if (!player)
        return;
    int32_t budget = kIdleDrainBudgetMs;
    // While the player plays, about three frame periods.
    if (player->isPlaying() && player->rootMovie())
        budget = static_cast<int32_t>(player->rootMovie()->framePeriod() / 0.33);
    player->processAsyncMessages(budget);
    endIfExitRequested();
}

void HostAppDelegate::endIfExitRequested()
{
    if (m_runtime.exitRequested())
        m_backend.terminate();
}

void HostAppDelegate::lifecycle(LifecycleEvent event)
{
    CTPlayer* player = m_runtime.player();
    switch (event) {
    case LifecycleEvent::DidFinishLaunching:
        launch();
        return;
    case LifecycleEvent::ResignActive:
        if (m_resigned)
            return;
        m_resigned = true;
        if (player && m_vmEntered)
            player->setActive(false, true);
        return;
    case LifecycleEvent::EnterBackground:
        // The lifecycle listener pauses the player unless it already is.
        if (player && m_vmEntered)
            player->sendLifecycleEvent(PlayerLifecycleEvent::Background);
        return;
    case LifecycleEvent::EnterForeground:
        if (player && m_vmEntered)
            player->sendLifecycleEvent(PlayerLifecycleEvent::Foreground);
        return;
    case LifecycleEvent::BecomeActive:
        if (!m_resigned)
            return;
        m_resigned = false;
        if (player && m_vmEntered)
            player->setActive(true, true);
        return;
    case LifecycleEvent::Terminate:
        m_backend.stopDisplayLink();
        m_runtime.setInSystemInitiatedExitSequence(true);
        if (m_mainWindow)
            m_backend.closeWindow(m_mainWindow);
        return;
    }
}

void HostAppDelegate::windowClosed(int32_t window, bool otherWindowsOpen)
{
    if (window == m_mainWindow)
        m_mainWindow = 0;
    // An exit already asked for keeps its code.
    if (!m_runtime.entered() || m_runtime.exitRequested())
        return;
    m_runtime.windowClosed(otherWindowsOpen, m_options.autoExit, m_dispatchExiting);
    endIfExitRequested();
}

} // namespace tapestry
