/*
 * Answers the debugger agent's questions about the player, mostly by passing them to CorePlayer
 * and its platform hooks. Two inspectors can serve the agent: the older model's, owned here, and
 * the bytecode VM's, lent through setVmDebugger, which takes over while it is set. Stops follow
 * the same split: the older model waits in the polling loop of suspendInDebugger, while a fault in
 * running bytecode enters the VM's own debugger. The reports about older-model objects run only
 * while the player has no script host.
 */
#include "runtime/player/CorePlayerDebugger.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/ClassicDebuggerInspector.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmDebugger.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

CorePlayerDebugger::CorePlayerDebugger(CorePlayer& player)
    : m_player(player)
    , m_classicInspector(std::make_unique<ClassicDebuggerInspector>(player))
{
    // The older model's inspector is the default, so the agent has one to ask before a VM debugger
    // is attached.
    setInspector(m_classicInspector.get());
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// ClassicDebuggerInspector, which the header only forward-declares.
CorePlayerDebugger::~CorePlayerDebugger() = default;

bool CorePlayerDebugger::isPrimordialPlayer() { return m_player.isPrimary(); }

std::string CorePlayerDebugger::debuggerMessageText(int32_t id)
{
    // The placeholders must keep the order in which the callers list their values. For a refused
    // window, handleNavigationRequest passes the target, the access mode and the URL, which become
    // %1, %2 and %3.
    switch (id) {
    case kSecurityViolationNotice:
        return "*** Security sandbox violation ***";
    case CorePlayer::kSecurityMessageConnection:
        return "Connection to %1 halted: not permitted from %2";
    case CorePlayer::kSecurityMessageScriptUrl:
        return "A script URL was refused (allowScriptAccess is \"%1\"): %2";
    case CorePlayer::kSecurityMessageWindow:
        return "Navigation of the window %1 was refused (allowScriptAccess is \"%2\"): %3";
    case CorePlayer::kSecurityMessageLocalWithFile:
        return "Content in the local-with-file sandbox may not reach %1 (from %2)";
    case CorePlayer::kSecurityMessageLocalResource:
        return "A local resource was refused: %1 (with %2)";
    case CorePlayer::kSecurityMessageScriptingUrl:
        return "The scripting URL %1 was refused for %2";
    default:
        return "Access was refused between %1 and %2";
    }
}

DebuggerHost::ConnectionSettings CorePlayerDebugger::debuggerConnectionSettings()
{
    CorePlayer::DebuggerSettings stored;
    m_player.loadDebuggerSettings(stored);
    // The two structs are copied field by field, so a setting added to both still has to be copied
    // here before the agent sees it.
    ConnectionSettings settings;
    settings.localhost = stored.localhost;
    settings.machine = stored.machine;
    settings.dontShow = stored.dontShow;
    settings.listenForConnection = stored.listenForConnection;
    settings.port = stored.port;
    return settings;
}

int32_t CorePlayerDebugger::debuggerContentVersion() { return m_player.contentVersion(); }

std::string CorePlayerDebugger::debuggerRootMovieUrl()
{
    const char* url = m_player.rootUrl().url();
    // A std::string must not be built from a null pointer, so a root without a URL is reported as
    // empty text.
    return url ? url : "";
}

bool CorePlayerDebugger::debuggerSupportEnabled() { return m_player.globals() && m_player.globals()->debugCapable; }

std::optional<std::string> CorePlayerDebugger::promptForDebuggerHost()
{
    return m_player.platform().promptForDebuggerHost();
}

int CorePlayerDebugger::acceptDebuggerConnection(const std::string& host, int32_t port)
{
    return m_player.platform().acceptDebuggerConnection(host, port);
}

void CorePlayerDebugger::onDebuggerPromptRetry() { m_player.platform().onDebuggerPromptRetry(); }

int32_t CorePlayerDebugger::scriptTimeLimitMs() { return m_player.scriptTimeLimitMs(); }

void CorePlayerDebugger::setScriptTimeLimitMs(int32_t ms) { m_player.setScriptTimeLimitFromDebugger(ms); }

void CorePlayerDebugger::enableVmDebugging()
{
    if (m_vmDebugger)
        m_vmDebugger->setEnabled(true);
}

void CorePlayerDebugger::setVmDebugger(PlayerMvmDebugger* debugger)
{
    // The debugger is borrowed, not owned: its owner must pass null here before destroying it.
    // Null also puts the older model's inspector back, so the agent is not left with a dangling
    // one.
    m_vmDebugger = debugger;
    if (debugger)
        setInspector(debugger);
    else
        setInspector(m_classicInspector.get());
}

void CorePlayerDebugger::suspendForFault()
{
    // Only a running bytecode script stops where it is.
    if (m_vmDebugger && m_vmDebugger->isEnabled() && m_vmDebugger->core() && m_vmDebugger->core()->callStack())
        m_vmDebugger->enterDebugger();
}

void CorePlayerDebugger::sendHelloMovies()
{
    // With a script host the older model has nothing to announce, so the hello ends here.
    if (m_player.scriptHost())
        return;
    m_classicInspector->reportKnownObjects(*this);
    m_classicInspector->reportPendingObjects(*this);
    if (ClassicDebuggerMovies* movies = m_classicInspector->movies())
        movies->reportDisplayTrees(*this, *m_classicInspector);
    m_classicInspector->reportGlobalMembers(*this);
    // The id is -2 carried in an unsigned parameter, that is 4294967294.
    reportPlacedClip(uint32_t(-2), "_global");
}

void CorePlayerDebugger::serviceObjectReports()
{
    ClassicPlayer* classic = m_player.scriptHost() ? nullptr : m_player.existingClassicPlayer();
    if (!classic)
        return;
    // Three cases follow. Connected and not squelched reports; not connected but debug-capable
    // keeps; connected but squelched does neither, so the model stops reporting new objects while
    // debuggerConnected stays true.
    const bool reporting = isConnected() && !isSquelched();
    // Before a connection a debug launch keeps what the model makes for the hello.
    const bool keeping = !isConnected() && debuggerSupportEnabled();
    classic->classic().debuggerReportsObjects = reporting || keeping;
    classic->classic().debuggerConnected = isConnected();
    if (reporting)
        m_classicInspector->reportCollectedObjects(*this);
}

void CorePlayerDebugger::setFocusDisplayProperty(
    uint32_t focusObject, uint16_t index, const std::string& typeName, const std::string& valueText)
{
    // An id missing from the table, an object that is not a clip and an absent playback all end
    // the same way: the command is dropped without an answer.
    ScriptObject* object = m_classicInspector->objectWithId(int32_t(focusObject));
    void* clip = object ? object->getDisplayObject() : nullptr;
    if (!clip || !m_playback)
        return;
    // The value arrives as text with a type name. Text that does not parse as that type leaves the
    // property as it was.
    std::optional<ScriptAtom> value = m_classicInspector->parseValue(typeName, valueText);
    if (value)
        m_playback->setDisplayProperty(clip, index, *value);
}

DebuggerHost::BreakPosition CorePlayerDebugger::debuggerBreakPosition()
{
    BreakPosition at;
    ClassicDebuggerMovies* movies = m_classicInspector->movies();
    // On failure a fresh position is returned instead of "at", so nothing a failed query may have
    // written into it gets out.
    if (!movies || !movies->breakPosition(at))
        return BreakPosition();
    return at;
}

bool CorePlayerDebugger::focusPropertyText(uint32_t focusObject, int32_t index, std::string& text)
{
    ClassicPlayer* classic = m_player.classicPlayer();
    ScriptObject* object = m_classicInspector->objectWithId(int32_t(focusObject));
    void* clip = object ? object->getDisplayObject() : nullptr;
    ScriptAtom value;
    // The tests run left to right, so the property is read only from a clip known to have a
    // timeline. On false the caller's text is left untouched.
    if (!classic || !clip || !classic->clipHasTimeline(clip) || !classic->getDisplayProperty(clip, index, &value))
        return false;
    text = m_classicInspector->valueText(value);
    return true;
}

bool CorePlayerDebugger::stoppedInDebugger() const
{
    return m_inDebugger || (m_vmDebugger && m_vmDebugger->isInStop());
}

void CorePlayerDebugger::suspendInDebugger()
{
    m_inDebugger = true;
    // The flag is cleared by resumeFromDebugger, which must be reached from inside pollIdle
    // because this loop holds the thread. A lost connection ends the wait too.
    while (m_inDebugger && isConnected())
        pollIdle();
    // Needed when the connection was lost: the flag is then still set, and stoppedInDebugger would
    // go on answering true.
    m_inDebugger = false;
    sendMessage(DebuggerMessage::Resumed);
}

} // namespace tapestry
