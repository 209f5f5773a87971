/*
 * Turns application lifecycle callbacks into calls on the player, the shell and the application
 * object. m_inResignation pairs each resignation with one activation, however many callbacks
 * report either. Entering the background then pauses the player, leaves it running, or starts a
 * background task that pauses it on expiry; m_playerWasPaused and m_backgroundTask carry that
 * choice to the next activation, which undoes it.
 */
#include "platform/ios/app/CTAppLifecycle.h"

#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "platform/ios/view/CTStageText.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/services/NativeApplicationObject.h"

#include <algorithm>

namespace tapestry {

CTAppLifecycle::CTAppLifecycle(ORBRuntime& runtime, CTAppDescriptor& descriptor, Shell& shell)
    : m_runtime(runtime)
    , m_descriptor(descriptor)
    , m_shell(shell)
{
}

// The body runs synchronously, so its captures by reference stay valid. Callers are not told when
// it was skipped, so state that must change even without a player is set outside it.
template <class Body> void CTAppLifecycle::inPlayer(Body&& body)
{
    CTPlayer* player = m_runtime.player();
    if (!player)
        return;
    PlayerEntry entry(player, false);
    entry.run([&] { body(*player); });
}

bool CTAppLifecycle::hasBackgroundMode(const char* mode)
{
    const InfoValue* modes = m_descriptor.infoValue("UIBackgroundModes");
    // A value of another kind than a string array counts as holding no mode.
    return modes && modes->kind == InfoValue::Kind::StringArray
        && std::find(modes->strings.begin(), modes->strings.end(), mode) != modes->strings.end();
}

bool CTAppLifecycle::isAudioAllowedInBackground()
{
    CTPlayer* player = m_runtime.player();
    return player && player->soundDemand() > 0 && hasBackgroundMode("audio");
}

bool CTAppLifecycle::reducedTickCompatibility()
{
    return m_runtime.currentCompatibilityFlags() & kReducedTickCompatibilityBit;
}

void CTAppLifecycle::applicationWillResignActive()
{
    if (m_inResignation)
        return;
    // Set before the work and outside inPlayer, so a repeated callback does nothing and the next
    // activation is accepted even if no player was there.
    m_inResignation = true;
    // Native text controls give up the keyboard.
    CTStageTextCntlr::applicationWillResignActive();
    inPlayer([&](CTPlayer& player) {
        m_shell.stopRedrawTimer();
        if (reducedTickCompatibility())
            m_shell.restartAnimation(true);
        player.setActive(false, true);
        // The debugger's prompt keeps the timing statistics where they were.
        if (!player.debuggerPromptWaiting())
            player.updateTimingStats();
        player.onPlatformEvent(kPlatformEventDeactivated, nullptr);
        player.setApplicationActive(false);
        // With background audio the output queues its free buffers ahead.
        if (hasBackgroundMode("audio"))
            if (CTGlobals* globals = player.globals())
                if (SoundOutput* output = globals->soundOutputIfMade())
                    output->resignActive();
    });
}

void CTAppLifecycle::applicationDidEnterBackground()
{
    // Does nothing if the resignation was already reported; otherwise it makes sure that the
    // player is deactivated before it is suspended.
    applicationWillResignActive();
    inPlayer([&](CTPlayer& player) {
        m_shell.scrollEditTextIntoViewIfKeyboardActive();
        // The system ends such an application.
        if (m_descriptor.exitsOnSuspend())
            return;
        // A declared mode alone is not enough: with "audio" listed but no sound demand, the player
        // goes on to the steps below.
        if ((hasBackgroundMode("audio") && player.soundDemand() > 0)
            || (hasBackgroundMode("location") && isLocationUpdateEnabled()))
            return;
        // The player keeps running under the task, with no suspend event yet; endBackgroundTask
        // sends it and pauses when the task expires.
        if (player.getBackgroundExecution()) {
            m_backgroundTask = m_shell.beginBackgroundTask([this] { endBackgroundTask(); });
            return;
        }
        // The event goes out before the pause, while the player is still running.
        dispatchSuspendEvent();
        m_playerWasPaused = true;
        player.pause();
    });
}

void CTAppLifecycle::dispatchSuspendEvent()
{
    if (NativeApplicationObject* application = m_runtime.application())
        application->dispatchSimpleEvent("suspend");
}

void CTAppLifecycle::endBackgroundTask()
{
    dispatchSuspendEvent();
    m_playerWasPaused = true;
    if (CTPlayer* player = m_runtime.player())
        player->pause();
    if (m_backgroundTask != kInvalidBackgroundTask)
        m_shell.endBackgroundTask(m_backgroundTask);
    // Clearing the id keeps a later activation from ending the same task twice.
    m_backgroundTask = kInvalidBackgroundTask;
}

void CTAppLifecycle::applicationDidBecomeActive()
{
    // Entering the foreground also leads here, so whichever callback comes first does the work and
    // the second finds the flag cleared.
    if (!m_inResignation)
        return;
    m_inResignation = false;
    inPlayer([&](CTPlayer& player) {
        if (reducedTickCompatibility())
            m_shell.restartAnimation(false);
        player.setApplicationActive(true);
        if (hasBackgroundMode("audio"))
            if (CTGlobals* globals = player.globals())
                if (SoundOutput* output = globals->soundOutputIfMade())
                    output->becomeActive();
        player.onPlatformEvent(kPlatformEventActivated, nullptr);
        // Returning before expiry ends the task without a suspend event or a pause, so
        // m_playerWasPaused can still be false below.
        if (m_backgroundTask != kInvalidBackgroundTask) {
            m_shell.endBackgroundTask(m_backgroundTask);
            m_backgroundTask = kInvalidBackgroundTask;
        }
        // Only a player paused by the background path is resumed, and this happens before it is
        // made active again.
        if (m_playerWasPaused) {
            player.resume();
            m_playerWasPaused = false;
        }
        player.setActive(true, true);
        if (NativeApplicationObject* application = m_runtime.application())
            application->dispatchInvokeEvent(0, nullptr, nullptr);
        m_shell.setAppDidBecomeActive();
        // rfind with position 0 can match only at the start, so this is a prefix test: "iPad3,1"
        // passes and "iPad2,1" does not.
        if (m_descriptor.device().machine.rfind(kRepaintMachinePrefix, 0) == 0)
            m_shell.startRedrawTimer(kRepaintDelayMs);
    });
}

void CTAppLifecycle::applicationDidReceiveMemoryWarning()
{
    m_shell.log(kMemoryWarningLine);
    inPlayer([&](CTPlayer&) { m_runtime.releaseMemory(); });
}

void CTAppLifecycle::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (!m_autoExited) {
        m_autoExited = true;
        // Set before the window closes, because the exit sequence must already count as
        // system-initiated by then.
        m_runtime.setInSystemInitiatedExitSequence(true);
        // Records whether the body ran, since inPlayer returns nothing.
        bool entered = false;
        inPlayer([&](CTPlayer&) {
            entered = true;
            m_shell.closeMainWindow();
            if (NativeApplicationObject* application = m_runtime.application())
                application->dispatchSimpleEvent("exiting");
        });
        // Without the player the system ends the process.
        if (!entered)
            return;
    }
    m_shell.stopPlayerTimer();
    m_shell.stopRedrawTimer();
}

} // namespace tapestry
