#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/platform/IntrusiveList.h"
#include "runtime/player/CoreTeardownListener.h"
#include "runtime/player/LegacyNetConnectionService.h"
#include "runtime/player/LocalConnectionService.h"
#include "runtime/player/PlayerCompatibilityFlags.h"
#include "runtime/player/UrlPathTable.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class Domain;
class Exception;
class LibraryBinding;
class PoolObject;
} // namespace mvmplus

namespace tapestry {

class PlayerTelemetrySampler;

class PrivilegeHook;

class ClassicPlayer;
class CorePlayer;
class ScriptAtom;
class PlayerEventDispatch;
class PlayerMvmDebugger;
class PlayerMvmCore;
class PlayerScriptHost;
class ScriptTimeout;
class SObject;
class PlayerToplevel;
class SecurityContext;
struct NativeCallInfo;
using NativeRoutine = void (*)(NativeCallInfo* info);

// The platform API library as the player loads it beside the builtin library. Its owner (the API
// bindings, above the player) knows the generated tables and class numbers; whoever makes a core gives
// it (without one the core loads the builtin library alone).
struct PlatformApiLibrary {
    // The library's binding for a core: its block, native tables and compiled methods.
    std::unique_ptr<mvmplus::LibraryBinding> (*bind)(mvmplus::MvmCore* core) = nullptr;
    // The numbers of the API classes the player itself makes or tests for.
    uint32_t stackOverflowError = 0;
    uint32_t scriptTimeoutError = 0;
    uint32_t invalidSwfError = 0;
    uint32_t point = 0;
    uint32_t rectangle = 0;
    uint32_t matrix = 0;
    uint32_t colorTransform = 0;
    // The event natives that a new core's broadcasts and uncaught-error reports go through.
    std::unique_ptr<PlayerEventDispatch> (*makeEventDispatch)(PlayerMvmCore* core) = nullptr;
    // The script host of a new core (script blocks, symbol classes, construction and frame scripts).
    std::unique_ptr<PlayerScriptHost> (*makeScriptHost)(PlayerMvmCore* core) = nullptr;
    // The routines of the older model's display classes (CorePlayer::classicDisplayRoutines), given
    // to the player when a core is made.
    NativeRoutine (*classicDisplayRoutines)(uint32_t classNumber) = nullptr;
    // The reader of the older model's display properties (CorePlayer::classicPropertyReader).
    bool (*classicPropertyReader)(ClassicPlayer&, CorePlayer*, void* node, int32_t index, ScriptAtom* out) = nullptr;
    // The older model's local connections (CorePlayer::localConnections), given the same way.
    LocalConnectionServiceMaker makeLocalConnections = nullptr;
    // The older model's net connections (CorePlayer::legacyNetConnections), given the same way.
    LegacyNetConnectionServiceMaker makeLegacyNetConnections = nullptr;
};

// The code context of content: the VM's compatibility word, the player's 48 flags of the content's
// version and, for the context of a loaded script block, the API version the block's names are bound
// at (-1 for a context that names none).
class PlayerCodeContext : public mvmplus::CodeContext {
public:
    PlayerCodeContext(
        mvmplus::DomainEnv* domainEnv, uint32_t vmFlags, PlayerCompatibilityFlags playerFlags, int32_t apiVersion = -1)
        : CodeContext(domainEnv, vmFlags)
        , m_playerFlags(playerFlags)
        , m_apiVersion(apiVersion)
    {
    }
    PlayerCompatibilityFlags playerFlags() const { return m_playerFlags; }
    int32_t apiVersion() const override { return m_apiVersion; }

private:
    PlayerCompatibilityFlags m_playerFlags;
    int32_t m_apiVersion;
};

// The stack room the core keeps below the normal stack limit: the normal zone above the usable base,
// the room given to the handler of an overflow, and the room left once the overflow error is thrown
// (defaults(): larger in sanitizer builds, whose frames are larger).
struct PlayerStackMargins {
    uintptr_t normalZone = 0;
    uintptr_t handlerRoom = 0;
    uintptr_t afterOverflowRoom = 0;

    static PlayerStackMargins defaults();
};

// The player's VM core: one per player. It loads the builtin library and then the platform API
// library, and answers the VM's hooks for the player: stack limits and overflow, error text (the
// player's table while a debugger is attached), compatibility flags, toplevels, the debugger; it keeps
// the player's constant strings, reports uncaught script errors, writes the console, and broadcasts
// the events that go to every registered listener.
class PlayerMvmCore : public mvmplus::MvmCore {
public:
    // With debuggingEnabled the VM's debugger agent is created; the platform API library given is
    // loaded after the builtin library. Made on the player's collector.
    PlayerMvmCore(CorePlayer* player, bool debuggingEnabled, const PlatformApiLibrary& api = {});
    // The platform API library the core loads.
    const PlatformApiLibrary& apiLibrary() const { return m_api; }
    bool debuggingEnabled() const { return m_debuggingEnabled; }
    ~PlayerMvmCore() override;

    CorePlayer* player() const { return m_player; }
    PlayerTelemetrySampler* telemetrySampler() const { return m_telemetrySampler.get(); }
    // Makes the sampler the player's telemetry front asks for, once: at construction when the
    // front exists by then, else when the player has started its telemetry.
    void connectTelemetry();
    // The player of a script object or of a class object (through its VTable's toplevel and core).
    static CorePlayer* corePlayerFromObject(mvmplus::BaseObject* object);
    static CorePlayer* corePlayerFromClass(mvmplus::ClassClosure* cls);

    // ---- the libraries ----
    mvmplus::PoolObject* apiPool() const { return m_apiPool; }
    mvmplus::Domain* apiDomain() const { return m_apiDomain; }
    // A new toplevel of the builtin library with the API library attached (its classes by number).
    PlayerToplevel* createPlayerToplevel();
    // The toplevels made so far, oldest first.
    std::vector<PlayerToplevel*> toplevels() const
    {
        std::vector<PlayerToplevel*> out;
        for (const auto& toplevel : m_toplevels)
            out.push_back(toplevel.get());
        return out;
    }

    // ---- constant strings ----
    // The interned constant string of an index; null for an index out of range or not known yet.
    mvmplus::String* getConstantString(int32_t index) const;

    // ---- compatibility ----
    static PlayerCompatibilityFlags createCompatibilityFlags(int32_t level) { return playerCompatibilityFlags(level); }
    // The player's flags of the running code (of builtin code, level 25, without a player context).
    PlayerCompatibilityFlags currentPlayerCompatibilityFlags() const;
    // A code context for content of a version; apiVersion is that of the code behind it (-1: none).
    PlayerCodeContext* newCodeContext(mvmplus::DomainEnv* domainEnv, int32_t version, int32_t apiVersion = -1);

    // ---- error text ----
    // With a debugger and an id of the player's table: "Error #", the id, ": " and its template;
    // otherwise the VM's rule ("Error #" and the id, the VM table's template with a debugger).
    mvmplus::String* errorMessage(int32_t id) override;
    // The index of the platform's language in the language table ("en" only): 0 for every code.
    int32_t languageIndex() override;
    static int32_t languageIndexOf(const std::string& code);
    // errorMessage with "%1" to "%8" replaced while a debugger is attached (nothing for a null
    // argument; a '%' before any other character drops both; a final '%' stays); unchanged without.
    using MvmCore::formatErrorMessage;
    mvmplus::String* formatErrorMessage(int32_t id, std::initializer_list<mvmplus::String*> arguments);
    static std::string fillTemplate(const std::string& text, std::initializer_list<const char*> arguments);
    // Constructs the error class with (formatErrorMessage, id) and throws it.
    [[noreturn]] void throwFormattedError(
        mvmplus::ClassClosure* errorClass, int32_t id, std::initializer_list<mvmplus::String*> arguments);

    // ---- the stack guard ----
    void setStackMargins(const PlayerStackMargins& margins) { m_margins = margins; }
    const PlayerStackMargins& stackMargins() const { return m_margins; }
    void initStackLimit() override;
    // The watchdog asks for no time-out while the VM sampler samples.
    void samplingChanged(bool sampling) override;
    void* stackBase() override { return reinterpret_cast<void*>(m_stackBase); }
    void setStackBase(void* base) override;
    // restoreStackLimit: the normal limit is back once a catch is entered above it.
    void enterCatch(int32_t catchKind) override;
    // StackOverflowError 1023; from the fourth overflow without unwinding it carries the exit flag.
    void stackOverflow(mvmplus::Toplevel* toplevel) override;
    uintptr_t normalStackLimit() const { return m_stackLimitValue; }
    int32_t overflowCount() const { return m_overflowCount; }

    // ---- the VM's other hooks ----
    mvmplus::Toplevel* newToplevel(mvmplus::PoolEnv* poolEnv) override;
    std::unique_ptr<mvmplus::ExecMgr> newExecMgr() override;
    mvmplus::BuiltinServices& builtinServices() override;
    mvmplus::VmDebugger* newDebugger(bool debuggerMode) override;
    // The VM sampler with the player's pseudo frames, allowed and auto-started by the settings
    // "MW3Sampling" and "MW3AutoStartSampling". A core with debugging enabled makes it as it starts,
    // before the libraries load, so a movie's sampler functions work in a debugging player.
    mvmplus::Sampler* createSampler() override;
    int32_t defaultApiVersion() override;
    void interrupt(mvmplus::Toplevel* toplevel, int32_t reason) override;
    // Workers, Mutex and Condition are built into this runtime.
    bool isConcurrencySupported() override { return true; }

    // ---- uncaught errors and the console ----
    void handleUncaughtException(mvmplus::Exception* exception, SecurityContext* context, mvmplus::Toplevel* toplevel);
    void handleUncaughtExceptionForObject(mvmplus::Exception* exception, mvmplus::BaseObject* object);
    bool hasUncaughtErrorListeners() const { return m_uncaughtErrorListeners > 0; }
    // Set once the core begins to go away.
    bool isShuttingDown() const { return m_shuttingDown; }
    // A listener is ended when the core begins to go away, unless it is removed before.
    void addTeardownListener(CoreTeardownListener* listener) { m_teardownListeners.pushBack(listener); }
    void removeTeardownListener(CoreTeardownListener* listener) { m_teardownListeners.remove(listener); }
    // Whether the player's script host is this core's (another core may have replaced it).
    bool isPlayersCurrentCore() const;
    void addUncaughtErrorListener() { ++m_uncaughtErrorListeners; }
    void removeUncaughtErrorListener() { --m_uncaughtErrorListeners; }
    // Set when the script time-out's termination is thrown: ScriptTimeoutErrors are not reported.
    void setAbortRequested(bool value) { m_abortRequested = value; }
    bool verifyErrorSeen() const { return m_verifyErrorSeen; }
    // Whether the root movie's version is above 9, as recorded when its first script block loads.
    bool rootMovieAboveVersion9() const { return m_rootMovieAboveVersion9; }
    void setRootMovieAboveVersion9(bool above) { m_rootMovieAboveVersion9 = above; }
    // The console stream: text up to each line feed becomes one trace line of the player.
    void consoleWrite(const char* text, int32_t count = -1);
    // The text and a line feed on the console; with a debugger also to the platform's trace.
    void trace(mvmplus::String* text);

    // ---- broadcasts ----
    // The event dispatch of the display and event natives (a do-nothing one until they install theirs).
    void setEventDispatch(std::unique_ptr<PlayerEventDispatch> dispatch);
    PlayerEventDispatch& eventDispatch() { return *m_dispatch; }
    void broadcastStageEvent(mvmplus::BaseObject* target, mvmplus::String* type);
    void broadcastResize(mvmplus::BaseObject* stage);
    void broadcastRender(mvmplus::BaseObject* stage);
    void broadcastFullScreen(mvmplus::BaseObject* stage, bool fullScreen, bool interactive);
    void broadcastEnterFrame(mvmplus::BaseObject* stage);
    void broadcastFrameConstructed(mvmplus::BaseObject* stage);
    void broadcastExitFrame(mvmplus::BaseObject* stage);
    void broadcastFrameLabel(mvmplus::BaseObject* stage);
    void broadcastActivation(bool active);
    void dispatchActivation(mvmplus::BaseObject* target, bool active);
    // state "throttle", "pause" or "resume" (a "resume" only while one is pending).
    void broadcastThrottle(mvmplus::String* state, double targetFrameRate);
    void broadcastAllComplete(mvmplus::Atom relatedObject);
    void addAllCompleteTarget(mvmplus::BaseObject* dispatcher);
    mvmplus::BaseObject* currentDispatchTarget() const { return m_currentDispatchTarget; }
    void setCurrentDispatchTarget(mvmplus::BaseObject* target) { m_currentDispatchTarget = target; }

    // ---- the settings a worker's core inherits, and the core's name ----
    // The player-settings object of the core: the flag that the application's root directory
    // carries to every worker (the primordial isolate reads it when it learns that directory, and a
    // worker's core gets a new object carrying it).
    struct PlayerSettings {
        uint8_t rootUrlFlag = 0;
    };
    const PlayerSettings& playerSettings() const { return m_playerSettings; }
    void setPlayerSettings(const PlayerSettings& settings) { m_playerSettings = settings; }
    // The core's name ("[Worker]" for a background worker's; empty for the main player's).
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // ---- the script time-out ----
    // The watchdog (its thread runs for the main player only).
    ScriptTimeout* scriptTimeout() const { return m_scriptTimeout.get(); }
    // The termination error (ScriptTimeoutError 1503 with the exit flag), after marking the abort
    // that keeps later ScriptTimeoutErrors from being reported.
    [[noreturn]] void throwTermination(mvmplus::Toplevel* toplevel);

    // ---- privileges ----
    // The privileges of running code: the hook the application installs (not owned; null takes it
    // away again), else the phone's rule (PrivilegeHook.h).
    void setPrivilegeHook(const PrivilegeHook* hook) { m_privilegeHook = hook; }
    const PrivilegeHook* privilegeHook() const { return m_privilegeHook; }
    // Returns when code of the current security context holds the privilege; otherwise throws the
    // SecurityError the hook answers, whose message is the privilege's name.
    void checkWithHook(mvmplus::Toplevel* toplevel, const char* privilege);
    // Whether code of the current security context holds the privilege.
    bool holdsPrivilege(const char* privilege) const;
    // The login credentials scripts store for hosts: one property per "host:port" or host, each an
    // object with "user" and "pw". Made on first use in the toplevel's Object class; the core keeps it.
    mvmplus::BaseObject* loginCredentials(mvmplus::Toplevel* toplevel);

    // ---- the URL-to-path table ----
    // URLs that stand for local files; the player's local loads read the mapped file.
    UrlPathTable& urlPaths() { return m_urlPaths; }
    // The record of a mapped URL's path; false when the URL is not mapped.
    bool lookupUrlMapping(const char* url, UrlResolution& out) const { return m_urlPaths.lookup(url, out); }

    // ---- the script host ----
    PlayerScriptHost& scriptHost() { return *m_scriptHost; }
    // The frame phase of the tick (PlayerScriptHost::executeQueuedActions).
    void executeQueuedActions();

    // ---- display objects ----
    // The display node that the next DisplayObject constructor binds: whoever builds a node before
    // its script object parks it here, then constructs the script class (which takes it and clears
    // the slot). The slot does not keep the node alive: the caller holds it meanwhile.
    void setPendingDisplayNode(SObject* node) { m_pendingDisplayNode = node; }
    SObject* pendingDisplayNode() const { return m_pendingDisplayNode; }
    // The interactive object whose context menu is shown (weakly held), or null.
    void setContextMenuOwner(mvmplus::BaseObject* owner)
    {
        m_contextMenuOwner.clear();
        m_contextMenuOwner.add(owner);
    }
    mvmplus::BaseObject* contextMenuOwner() const
    {
        return m_contextMenuOwner.length() ? m_contextMenuOwner.get(0) : nullptr;
    }
    // The display object that was under the pointer when that menu opened (weakly held), or null.
    void setContextMenuTarget(mvmplus::BaseObject* target)
    {
        m_contextMenuTarget.clear();
        if (target)
            m_contextMenuTarget.add(target);
    }
    mvmplus::BaseObject* contextMenuTarget() const
    {
        return m_contextMenuTarget.length() ? m_contextMenuTarget.get(0) : nullptr;
    }
    // The application object (weakly held; its class keeps it), or null: it hears keyboard events
    // before and after the display list does.
    void setRuntime(mvmplus::BaseObject* application)
    {
        m_runtime.clear();
        if (application)
            m_runtime.add(application);
    }
    mvmplus::BaseObject* getRuntime() const { return m_runtime.length() ? m_runtime.get(0) : nullptr; }
    SObject* takePendingDisplayNode()
    {
        SObject* node = m_pendingDisplayNode;
        m_pendingDisplayNode = nullptr;
        return node;
    }

private:
    enum class FrameBroadcast { EnterFrame, FrameConstructed, ExitFrame };

    void loadPlatformApiLibrary();
    void reportUncaughtError(mvmplus::Exception* exception, SecurityContext* context, mvmplus::Toplevel* toplevel);
    void writeUncaughtError(mvmplus::Exception* exception);
    bool allCompleteWanted() const;
    void broadcastFrameEvent(mvmplus::BaseObject* stage, FrameBroadcast which);
    // Dispatches under its own exception frame; an escaping error is reported for the target.
    template <class Dispatch> void dispatchGuarded(mvmplus::BaseObject* target, Dispatch&& dispatch);
    [[noreturn]] void terminateScript();
    [[noreturn]] void throwTerminationError(mvmplus::Toplevel* toplevel);

    CorePlayer* m_player;
    const PlatformApiLibrary m_api;
    bool m_debuggingEnabled;
    PlayerStackMargins m_margins;
    std::unique_ptr<mvmplus::LibraryBinding> m_builtinBinding;
    std::unique_ptr<mvmplus::LibraryBinding> m_apiBinding;
    mvmplus::PoolObject* m_apiPool = nullptr;
    mvmplus::Domain* m_apiDomain = nullptr;
    std::unique_ptr<PlayerMvmDebugger> m_debuggerAgent;
    std::vector<std::unique_ptr<PlayerToplevel>> m_toplevels;
    std::unique_ptr<PlayerEventDispatch> m_dispatch;
    std::unique_ptr<PlayerScriptHost> m_scriptHost;
    UrlPathTable m_urlPaths;
    std::unique_ptr<ScriptTimeout> m_scriptTimeout;
    PlayerSettings m_playerSettings;
    std::string m_name;
    // The telemetry sampler (or allocation tracer) the player's telemetry front configures.
    std::unique_ptr<PlayerTelemetrySampler> m_telemetrySampler;
    mvmplus::RCList<mvmplus::String> m_playerStrings;
    mvmplus::RCList<mvmplus::String> m_pseudoFrameNames;
    mvmplus::RCList<mvmplus::BaseObject> m_retainedObjects;
    mvmplus::RCList<mvmplus::BaseObject> m_loginCredentials;
    mvmplus::WeakRefList<mvmplus::BaseObject> m_allCompleteTargets;
    mvmplus::BaseObject* m_currentDispatchTarget = nullptr;
    SObject* m_pendingDisplayNode = nullptr;
    mvmplus::WeakRefList<mvmplus::BaseObject> m_contextMenuOwner;
    mvmplus::WeakRefList<mvmplus::BaseObject> m_contextMenuTarget;
    mvmplus::WeakRefList<mvmplus::BaseObject> m_runtime;
    int32_t m_language = -1;

    uintptr_t m_stackBase = 0;
    uintptr_t m_stackLimitValue = 0;
    int32_t m_overflowNesting = 0;
    int32_t m_overflowCount = 0;

    int32_t m_uncaughtErrorListeners = 0;
    int32_t m_uncaughtNesting = 0;
    bool m_abortRequested = false;
    bool m_verifyErrorSeen = false;
    bool m_rootMovieAboveVersion9 = false;
    bool m_shuttingDown = false;
    IntrusiveList<CoreTeardownListener, &CoreTeardownListener::m_teardownLink> m_teardownListeners;
    std::string m_consoleLine;

    bool m_resumePending = true;
    bool m_renderDispatching = false;
    const PrivilegeHook* m_privilegeHook = nullptr;
};

} // namespace tapestry
