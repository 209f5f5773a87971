/*
 * Runs script for one player: it builds the VM core with its libraries, sends the player's events
 * into script, and decides how time-outs, stack overflows and uncaught errors end. The player
 * calls in through CoreBroadcasts, which opens a time-out entry for most calls and forwards to the
 * core. Broadcasts take a snapshot of their listeners and dispatch to each inside an exception
 * frame, so one listener's error is reported and the next still runs. An exception with the exit
 * flag is dropped by the reporting. The player holds bare pointers to parts the core owns, so
 * construction and destruction depend on their order.
 */
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerTelemetrySampler.h"
#include "runtime/telemetry/PlayerTelemetry.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/InputEventData.h"
#include "runtime/player/PlayerConstantStrings.h"
#include "runtime/player/PlayerErrorMessages.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerMvmDebugger.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/PrivilegeHook.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/BuiltinClassServices.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Sampler.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/VmDebugger.h"
#include "runtime/vm/exec/ExecutionManager.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"

#include <algorithm>
#include <vector>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;
using mvmplus::Exception;
using mvmplus::ExceptionFrame;
using mvmplus::String;

namespace {

// The names the sampler attributes samples to while the player works outside script; a pseudo frame
// is opened only under a name made here.
constexpr const char* kPseudoFrameNames[] = { "[swf]", "[update-screen]", "[render]", "[pre-render]", "[mvm1]",
    "[abc-decode]", "[parse-query-string]", "[mouseEvent]", "[enter-frame]", "[tincan]", "[io]", "[focusEvent]",
    "[keyboardEvent]", "[textEvent]", "[openEvent]", "[progressEvent]", "[stageEvent]", "[fullScreenEvent]",
    "[fullScreenInteractiveAcceptedEvent]", "[enterFrameEvent]", "[activateEvent]", "[all-complete]", "[builtins]",
    "[duduzedezudi.abc]", "[execute-queued]", "[connectEvent]", "[io]" };

// The exit flag: the exception passes every script handler and is never reported.
constexpr int32_t kExitFlag = Exception::kUncatchable;
// From this overflow on without unwinding, the overflow error ends the running script.
constexpr int32_t kExitOverflowCount = 4;

// The code contexts of the builtin and API libraries: the VM's word and the player's flags of the
// builtin compatibility level.
class LibraryCodeContexts final : public mvmplus::CodeContextFactory {
public:
    explicit LibraryCodeContexts(PlayerMvmCore* core)
        : m_core(core)
    {
    }
    mvmplus::CodeContext* createCodeContext(mvmplus::DomainEnv* domainEnv, uint32_t flags) override
    {
        // The player's flags come from the library level and not from the running content, so
        // library code keeps the same switches whatever the movie's version is.
        return new (m_core->gc())
            PlayerCodeContext(domainEnv, flags, playerCompatibilityFlags(mvmplus::kBuiltinCompatibilityVersion));
    }

private:
    PlayerMvmCore* m_core;
};

// The broadcasts the frame tick and activation send, made by the core.
class CoreBroadcasts final : public PlayerBroadcasts {
public:
    explicit CoreBroadcasts(PlayerMvmCore* core)
        : m_core(core)
    {
    }
    void broadcastEnterFrame() override
    {
        // The entry has to be a named local: a temporary would end with this statement, before the
        // broadcast runs.
        auto script = enterScript();
        // No stage is handed on, so m_currentDispatchTarget is null while these listeners run.
        m_core->broadcastEnterFrame(nullptr);
    }
    void serviceSounds() override
    {
        auto script = enterScript();
        m_core->eventDispatch().serviceSounds();
    }
    void soundCompleted(SoundChannel* channel) override
    {
        auto script = enterScript();
        m_core->eventDispatch().soundCompleted(channel);
    }
    void serviceConnections() override
    {
        auto script = enterScript();
        m_core->eventDispatch().serviceConnections();
    }
    void executeQueuedActions() override
    {
        auto script = enterScript();
        m_core->executeQueuedActions();
    }
    void broadcastActivation(bool active) override
    {
        auto script = enterScript();
        m_core->broadcastActivation(active);
    }
    void broadcastThrottle(const char* type, double frameRate) override
    {
        auto script = enterScript();
        m_core->broadcastThrottle(m_core->internConstantString(type), frameRate);
    }
    void broadcastResize(tbgc::RCObject* stage) override
    {
        auto script = enterScript();
        // A stage that is null or no script object becomes null in the cast, and broadcastResize
        // then sends nothing.
        m_core->broadcastResize(dynamic_cast<BaseObject*>(stage));
    }
    // Places native views only: no script runs.
    void updateNativeViewports(tbgc::RCObject* stage) override
    {
        if (auto* object = dynamic_cast<BaseObject*>(stage))
            m_core->eventDispatch().updateNativeViewports(object);
    }
    // Marks a native view only: no script runs.
    void mouseFocusChangeDecided(tbgc::RCObject* focus, bool prevented) override
    {
        if (auto* object = dynamic_cast<BaseObject*>(focus))
            m_core->eventDispatch().mouseFocusChangeDecided(object, prevented);
    }
    void broadcastRender(tbgc::RCObject* stage) override
    {
        auto script = enterScript();
        m_core->broadcastRender(dynamic_cast<BaseObject*>(stage));
    }
    void inPseudoFrame(const char* name, const std::function<void()>& body) override
    {
        // The node stays on the call stack exactly as long as the body runs, so samples taken in
        // that time fall under the given name.
        mvmplus::CallStackNode frame(m_core, mvmplus::pseudoFrameName(m_core, name));
        body();
    }
    bool mutuallyAccessible(tbgc::RCObject* a, tbgc::RCObject* b) override
    {
        PlayerEventDispatch& dispatch = m_core->eventDispatch();
        SecurityContext* first = dispatch.securityContextOf(dynamic_cast<BaseObject*>(a));
        SecurityContext* second = dispatch.securityContextOf(dynamic_cast<BaseObject*>(b));
        // If either lookup gives no context the answer is true. With two contexts access must hold
        // both ways: when the first may reach the second but not the reverse, the answer is false.
        return !first || !second || (first->canAccess(second, false) && second->canAccess(first, false));
    }
    PointerEventDispatch& pointerEvents() override { return m_core->eventDispatch(); }
    DecoderStageVideos* stageVideos() override { return m_core->eventDispatch().stageVideos(); }
    bool dispatchFocusEvent(tbgc::RCObject* target, const char* type, bool cancelable, tbgc::RCObject* related,
        int32_t keyCode, const char* direction) override
    {
        auto* object = dynamic_cast<BaseObject*>(target);
        // A target that is no script object answers false, which reads as "default action not
        // prevented". A null direction is passed on as null and stands for "none".
        return object
            && m_core->eventDispatch().dispatchFocusEvent(object, m_core->internConstantString(type), cancelable,
                dynamic_cast<BaseObject*>(related), static_cast<uint32_t>(keyCode),
                direction ? m_core->internConstantString(direction) : nullptr);
    }
    bool dispatchOrientationEvent(
        tbgc::RCObject* stage, const char* type, bool cancelable, const char* before, const char* after) override
    {
        auto* object = dynamic_cast<BaseObject*>(stage);
        return object
            && m_core->eventDispatch().dispatchOrientationEvent(object, m_core->internConstantString(type), cancelable,
                before ? m_core->internConstantString(before) : nullptr,
                after ? m_core->internConstantString(after) : nullptr);
    }
    bool needsSoftKeyboard(tbgc::RCObject* object) override
    {
        auto* target = dynamic_cast<BaseObject*>(object);
        return target && m_core->eventDispatch().needsSoftKeyboard(target);
    }
    bool dispatchSoftKeyboardEvent(tbgc::RCObject* stage, const int32_t (&rect)[4], tbgc::RCObject* target,
        const char* type, bool cancelable, tbgc::RCObject* related, const char* triggerType) override
    {
        return m_core->eventDispatch().dispatchSoftKeyboardEvent(dynamic_cast<BaseObject*>(stage), rect,
            dynamic_cast<BaseObject*>(target), m_core->internConstantString(type), cancelable,
            dynamic_cast<BaseObject*>(related), m_core->internConstantString(triggerType));
    }
    void broadcastFullScreen(tbgc::RCObject* stage, bool fullScreen, bool interactive) override
    {
        m_core->broadcastFullScreen(dynamic_cast<BaseObject*>(stage), fullScreen, interactive);
    }
    bool dispatchKeyboardEvent(tbgc::RCObject* target, const char* type, bool cancelable, int32_t charCode,
        int32_t keyCode, int32_t location, bool shift) override
    {
        auto script = enterScript();
        auto* object = dynamic_cast<BaseObject*>(target);
        // Which code may read the keys is decided by the movie holding the focus now.
        if (object && m_core->player())
            m_core->player()->securityContexts().recordKeyFocus(m_core->eventDispatch().securityContextOf(object));
        return object
            && m_core->eventDispatch().dispatchKeyboardEvent(object, m_core->internConstantString(type), cancelable,
                static_cast<uint32_t>(charCode), static_cast<uint32_t>(keyCode), static_cast<uint32_t>(location),
                shift);
    }
    // The answer has the opposite sense to that of dispatchKeyboardEvent: here true means the
    // default action was not prevented. Returning false for a target that is no script object
    // matches the dispatcher's answer for a target that is no event dispatcher.
    bool dispatchInputCommand(tbgc::RCObject* target, const char* type, int32_t charCode) override
    {
        auto script = enterScript();
        auto* object = dynamic_cast<BaseObject*>(target);
        if (!object)
            return false;
        // A character code of 0 leaves the text null, and the dispatcher then sends a plain Event
        // in place of a TextEvent.
        String* text = nullptr;
        if (charCode) {
            // One UTF-16 unit, or a surrogate pair above the basic plane.
            char16_t units[2];
            int32_t length = 1;
            if (charCode > 0xffff) {
                // For 0x1f600 the offset is 0xf600: its upper part 0x3d gives the unit 0xd83d and
                // its low ten bits 0x200 give 0xde00.
                units[0] = static_cast<char16_t>(0xd800 + ((charCode - 0x10000) >> 10));
                units[1] = static_cast<char16_t>(0xdc00 + ((charCode - 0x10000) & 0x3ff));
                length = 2;
            } else {
                units[0] = static_cast<char16_t>(charCode);
            }
            text = m_core->newStringUTF16(units, length);
        }
        return m_core->eventDispatch().dispatchInputEvent(object, m_core->internConstantString(type), text);
    }
    bool dispatchTextEvent(tbgc::RCObject* target, const char* type, bool cancelable, const std::string& text) override
    {
        auto script = enterScript();
        auto* object = dynamic_cast<BaseObject*>(target);
        return object
            && m_core->eventDispatch().dispatchTextEvent(object, m_core->internConstantString(type), cancelable,
                m_core->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
    }
    void setClipboardText(tbgc::RCObject* field, const std::string& text) override
    {
        if (auto* object = dynamic_cast<BaseObject*>(field))
            m_core->eventDispatch().setClipboardText(object, text);
    }
    bool clipboardHasText(tbgc::RCObject* field) override
    {
        auto* object = dynamic_cast<BaseObject*>(field);
        return object && m_core->eventDispatch().clipboardHasText(object);
    }
    std::string clipboardText(tbgc::RCObject* field) override
    {
        auto* object = dynamic_cast<BaseObject*>(field);
        return object ? m_core->eventDispatch().clipboardText(object) : std::string();
    }
    bool copyRichText(tbgc::RCObject* field) override
    {
        // The rich-text copy is made by the field's script side, so it needs a time-out entry,
        // which the other clipboard calls here do without.
        auto script = enterScript();
        auto* object = dynamic_cast<BaseObject*>(field);
        return object && m_core->eventDispatch().copyRichText(object);
    }
    void dispatchSimpleEvent(tbgc::RCObject* target, const char* type, bool bubbles, bool cancelable) override
    {
        auto script = enterScript();
        if (auto* object = dynamic_cast<BaseObject*>(target))
            m_core->eventDispatch().dispatchSimpleEvent(
                object, m_core->internConstantString(type), bubbles, cancelable);
    }

private:
    // Events and broadcasts sent from outside a running script are outermost entries into script.
    ScriptTimeout::Entry enterScript()
    {
        // The limit is read from the player at each entry, so a changed limit holds from the next
        // entry on.
        return ScriptTimeout::Entry(m_core->scriptTimeout(), m_core->player()->scriptTimeLimitMs());
    }

    PlayerMvmCore* m_core;
};

// Counts a nesting level for the length of a scope.
class NestingScope {
public:
    // The level is lowered in the destructor, so it is also restored when an exception leaves the
    // scope. The counter is held by reference and must outlive the scope.
    explicit NestingScope(int32_t& level)
        : m_level(level)
    {
        ++m_level;
    }
    ~NestingScope() { --m_level; }
    // A copy would lower the level a second time.
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    int32_t& m_level;
};

} // namespace

PlayerStackMargins PlayerStackMargins::defaults()
{
    // The device's margins are 32,768, 8,192 and 5,120 bytes; this VM's 64-bit frames (the invoker
    // lays out argument blocks on the stack) need four times as much, sanitizer builds sixteen.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr uintptr_t kScale = 16;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    constexpr uintptr_t kScale = 16;
#else
    constexpr uintptr_t kScale = 4;
#endif
#else
    constexpr uintptr_t kScale = 4;
#endif
    PlayerStackMargins margins;
    // With a scale of 4 the zone is 131,072 bytes, the handler room 32,768 and the room after an
    // overflow 20,480. The stack guard relies on this order of sizes: both rooms are taken out of
    // the zone, and the handler room must reach deeper than the room after an overflow.
    margins.normalZone = 32768 * kScale;
    margins.handlerRoom = 8192 * kScale;
    margins.afterOverflowRoom = 5120 * kScale;
    return margins;
}

// The event dispatch is made in the initializer list, before the constant strings are filled in
// and the libraries are loaded, so its maker must not use either of them yet. The collector comes
// from the player, which therefore has to be non-null and to outlive the core.
PlayerMvmCore::PlayerMvmCore(CorePlayer* player, bool debuggingEnabled, const PlatformApiLibrary& api)
    : MvmCore(player->gc())
    , m_player(player)
    , m_api(api)
    , m_debuggingEnabled(debuggingEnabled)
    , m_margins(PlayerStackMargins::defaults())
    , m_dispatch(m_api.makeEventDispatch ? m_api.makeEventDispatch(this) : std::make_unique<PlayerEventDispatch>())
    , m_playerStrings(player->gc(), kPlayerConstantStringCount)
    , m_pseudoFrameNames(player->gc(), std::size(kPseudoFrameNames))
    , m_retainedObjects(player->gc(), 128)
    , m_loginCredentials(player->gc(), 1)
    , m_allCompleteTargets(player->gc(), 128)
    , m_contextMenuOwner(player->gc(), 1)
    , m_contextMenuTarget(player->gc(), 1)
    , m_runtime(player->gc(), 1)
{
    player->setVmDebugger(debuggingEnabled);
    // A string that is not known still takes a slot, as null, so that positions and indexes stay
    // equal: kStrResize is 100 and must be found at position 100.
    for (const char* text : kPlayerConstantStrings)
        m_playerStrings.add(text ? internConstantString(text) : nullptr);
    for (const char* name : kPseudoFrameNames)
        m_pseudoFrameNames.add(internConstantString(name));
    // The VM's configuration from the runtime configuration files.
    if (CTGlobals* globals = m_player->globals()) {
        // The run mode and cache sizes are set before the libraries are loaded below, so they hold
        // for library code as well.
        const mvmplus::MvmCoreInitialSettings& settings = globals->settings().mvm;
        setCacheSize(settings.cacheSizes);
        config().runMode = settings.runMode;
        config().verboseFlags = settings.verboseFlags;
    }
    if (debuggingEnabled)
        createSampler();
    // The order counts here: the platform API's domain is made as a child of the builtin domain,
    // so the builtin pool has to exist before the API library is loaded.
    m_builtinBinding = mvmplus::builtin::useBuiltinLibrary(this);
    mvmplus::initBuiltinPool(this, debuggingEnabled);
    loadPlatformApiLibrary();
    if (m_api.makeScriptHost)
        m_scriptHost = m_api.makeScriptHost(this);
    // This covers both a library without a script host maker and a maker that answers null, so a
    // host exists from here on.
    if (!m_scriptHost)
        m_scriptHost = std::make_unique<PlayerScriptHost>();
    // The player gets a bare pointer while the core keeps the ownership; the destructor takes the
    // pointer back before the host is deleted.
    m_player->setScriptHost(m_scriptHost.get());
    // Each of these hooks is optional. When the library does not supply one, the player keeps what
    // it had.
    if (m_api.classicDisplayRoutines)
        m_player->setClassicDisplayRoutines(m_api.classicDisplayRoutines);
    if (m_api.classicPropertyReader)
        m_player->setClassicPropertyReader(m_api.classicPropertyReader);
    if (m_api.makeLocalConnections)
        m_player->setLocalConnectionMaker(m_api.makeLocalConnections);
    if (m_api.makeLegacyNetConnections)
        m_player->setLegacyNetConnectionMaker(m_api.makeLegacyNetConnections);
    m_player->setUrlPaths(&m_urlPaths);
    m_player->setBroadcasts(std::make_unique<CoreBroadcasts>(this));
    // The watchdog raises the time-out interrupt from its own thread; a script that returned before
    // the interrupt was served takes it back, so the next script does not meet it.
    m_scriptTimeout = std::make_unique<ScriptTimeout>([this] { raiseInterrupt(mvmplus::kScriptTimeout); },
        [this] {
            // Only a time-out is taken back. An interrupt that is pending for another reason has
            // to stay raised.
            if (interruptReason() == mvmplus::kScriptTimeout)
                clearInterrupt();
        });
    m_player->setScriptTimeout(m_scriptTimeout.get());
    // Only the main player has a watchdog; the players of workers have none.
    if (m_player->isPrimary())
        m_scriptTimeout->start(&m_player->threads());
    connectTelemetry();
}

void PlayerMvmCore::connectTelemetry()
{
    // The telemetry front's switches choose the sampler; the VM is ready for detailed metrics.
    PlayerTelemetry* front = m_player->playerTelemetry();
    // These tests make the call repeatable: it does nothing without a telemetry front, once the
    // sampler exists, or when the front has already been told that the VM is ready.
    if (!front || m_telemetrySampler || front->isVmReady())
        return;
    m_telemetrySampler = PlayerTelemetrySampler::make(*this, *front);
    front->markVmReady();
}

mvmplus::Sampler* PlayerMvmCore::createSampler()
{
    // A second call gives the sampler already made, without adding the names or applying the
    // settings again.
    if (mvmplus::Sampler* existing = vmSampler())
        return existing;
    mvmplus::Sampler* sampler = MvmCore::createSampler();
    for (const char* name : kPseudoFrameNames)
        sampler->addPseudoFrameName(name);
    // A player without globals gets default settings. The object is declared ahead of the
    // reference because the reference may be bound to it until the method ends.
    RuntimeSettings defaults;
    const RuntimeSettings& settings = m_player->globals() ? m_player->globals()->settings() : defaults;
    sampler->configure(settings.sampling, settings.autoStartSampling);
    return sampler;
}

void PlayerMvmCore::samplingChanged(bool sampling)
{
    // The sampler is configured in the constructor before the watchdog is made, so a change
    // reported that early finds no watchdog and the null test is needed.
    if (m_scriptTimeout)
        m_scriptTimeout->setSampling(sampling);
}

// The player knows one script host at a time, so comparing the hosts tells whether another core
// has taken this one's place.
bool PlayerMvmCore::isPlayersCurrentCore() const { return m_player->scriptHost() == m_scriptHost.get(); }

PlayerMvmCore::~PlayerMvmCore()
{
    // Set ahead of everything else, so that code run by the teardown steps below already finds the
    // core shutting down.
    m_shuttingDown = true;
    m_telemetrySampler.reset();
    // What the core's objects hold outside the collector ends now, while the core is whole: their
    // finalizers may run while it comes apart or after it is gone.
    while (CoreTeardownListener* listener = m_teardownListeners.takeFirst())
        listener->coreTearsDown();
    m_resumePending = false;
    // The player's pointer is taken back before the watchdog is deleted, and only if it is still
    // this core's; a watchdog set by another core stays.
    if (m_player->scriptTimeout() == m_scriptTimeout.get())
        m_player->setScriptTimeout(nullptr);
    m_scriptTimeout.reset();
    // CoreBroadcasts keeps a bare pointer to this core, so the player has to let go of it now. A
    // plain PlayerBroadcasts takes its place.
    m_player->setBroadcasts(std::make_unique<PlayerBroadcasts>());
    if (m_player->scriptHost() == m_scriptHost.get()) {
        m_player->setScriptHost(nullptr);
        m_player->setUrlPaths(nullptr);
    }
    m_scriptHost.reset();
    m_allCompleteTargets.clear();
    m_contextMenuOwner.clear();
    m_contextMenuTarget.clear();
    m_runtime.clear();
    m_retainedObjects.clear();
    m_loginCredentials.clear();
    m_toplevels.clear();
    // The debugger agent belongs to m_debuggerAgent, and members are destroyed before the base
    // class. The base must drop its pointer first or it would be left with a deleted agent.
    setDebugger(nullptr);
}

CorePlayer* PlayerMvmCore::corePlayerFromObject(BaseObject* object)
{
    // The way leads from the object through its vtable and toplevel to the core. The cast gives
    // null for a core of another kind, so callers must expect null for that as well as for a null
    // object.
    auto* core = object ? dynamic_cast<PlayerMvmCore*>(object->vtable()->toplevel()->core()) : nullptr;
    return core ? core->player() : nullptr;
}

CorePlayer* PlayerMvmCore::corePlayerFromClass(ClassClosure* cls) { return corePlayerFromObject(cls); }

// ---- the libraries ----

void PlayerMvmCore::loadPlatformApiLibrary()
{
    // Without an API library m_apiPool stays null, and createPlayerToplevel then returns a
    // toplevel that has the builtin classes only.
    if (!m_api.bind)
        return;
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[duduzedezudi.abc]"));
    m_apiBinding = m_api.bind(this);
    m_apiDomain = mvmplus::Domain::newDomain(this, builtinDomain());
    mvmplus::CodeBuffer* code
        = mvmplus::CodeBuffer::newStatic(gc(), m_apiBinding->abcBytes(), m_apiBinding->abcLength());
    m_apiPool = mvmplus::parseActionBlock(
        this, code, nullptr, m_apiDomain, m_apiBinding.get(), defaultApiVersion(), "[duduzedezudi.abc]");
    // There is no going on after a failed parse: a null pool elsewhere means that no API library
    // was given, and the failure would pass for that.
    if (!m_apiPool)
        mvmplus::fatalStop("the platform API library could not be parsed");
}

PlayerToplevel* PlayerMvmCore::createPlayerToplevel()
{
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[builtins]"));
    LibraryCodeContexts contexts(this);
    // The cast relies on newToplevel, which makes a PlayerToplevel each time; a change there has
    // to keep that.
    auto* toplevel = static_cast<PlayerToplevel*>(initToplevel(&contexts));
    toplevel->setErrorClassesReady(true);
    if (!m_apiPool)
        return toplevel;
    // The qualified name picks the VM's own domainEnv whatever PlayerToplevel declares under that
    // name. It serves as the parent of the API's environment, which is handed to the toplevel only
    // further down.
    mvmplus::DomainEnv* apiEnv = mvmplus::DomainEnv::newDomainEnv(this, m_apiDomain, toplevel->Toplevel::domainEnv());
    mvmplus::PoolEnv* poolEnv
        = mvmplus::PoolEnv::create(m_apiPool, contexts.createCodeContext(apiEnv, builtinCompatibility()));
    mvmplus::ScriptEnv* entry = initAllScripts(toplevel, poolEnv);
    if (!entry)
        toplevel->throwVerifyError(mvmplus::kErrorNoEntryPoint);
    // The manifest needs the entry script, so it comes after the scripts were initialised. From
    // here on apiClasses() is non-null, which the error paths test before they ask for an API
    // class.
    toplevel->setApiClasses(mvmplus::ClassManifest::create(gc(), m_apiPool->classCount(), entry), apiEnv);
    // The overflow error is made with little stack left: its class must exist before then.
    toplevel->apiClass(m_api.stackOverflowError);
    return toplevel;
}

mvmplus::Toplevel* PlayerMvmCore::newToplevel(mvmplus::PoolEnv* poolEnv)
{
    // The core owns each toplevel until its destructor clears the list. The returned pointer is
    // borrowed and stays valid when the vector grows, since only the owning pointers move.
    m_toplevels.push_back(std::make_unique<PlayerToplevel>(poolEnv));
    return m_toplevels.back().get();
}

std::unique_ptr<mvmplus::ExecMgr> PlayerMvmCore::newExecMgr()
{
    return std::make_unique<mvmplus::ExecutionManager>(this);
}

mvmplus::BuiltinServices& PlayerMvmCore::builtinServices() { return mvmplus::builtinClassServices(); }

mvmplus::VmDebugger* PlayerMvmCore::newDebugger(bool)
{
    // Without debugging there is no agent, and a null debugger() selects the short behaviour
    // elsewhere: messages without their arguments and reports without stack traces.
    if (!m_debuggingEnabled)
        return nullptr;
    // The core keeps the agent and hands out a bare pointer; a second call would delete the agent
    // made by the first.
    m_debuggerAgent = std::make_unique<PlayerMvmDebugger>(*m_player, *this);
    return m_debuggerAgent.get();
}

int32_t PlayerMvmCore::defaultApiVersion() { return compatibleApiVersion(m_player->apiVersion()); }

void PlayerMvmCore::interrupt(mvmplus::Toplevel* toplevel, int32_t reason)
{
    // Cleared before anything else, because the paths below return or throw, and a reason left
    // standing would interrupt the script again.
    clearInterrupt();
    if (reason == mvmplus::kSafepointRequest)
        return;
    // throwTermination does not return, so only a time-out with a watchdog present gets past this
    // test.
    if (reason != mvmplus::kScriptTimeout || !m_scriptTimeout)
        throwTermination(toplevel);
    if (m_scriptTimeout->onTimeout(m_player->scriptTimeLimitMs()) == ScriptTimeout::Action::Terminate)
        throwTerminationError(toplevel);
    // The first time-out is an ordinary error that script may catch; the deadline is set one period
    // on, and the next one terminates.
    auto* playerToplevel = dynamic_cast<PlayerToplevel*>(toplevel);
    // Without the API classes there is no ScriptTimeoutError to throw, so even the first time-out
    // ends the script here.
    if (!playerToplevel || !playerToplevel->apiClasses())
        throwTerminationError(toplevel);
    throwFormattedError(playerToplevel->apiClass(m_api.scriptTimeoutError), mvmplus::kErrorScriptTimeout, {});
}

void PlayerMvmCore::throwTermination(mvmplus::Toplevel* toplevel)
{
    // This has to be set before the throw. reportUncaughtError reads it to leave out any
    // ScriptTimeoutError from then on.
    m_abortRequested = true;
    throwTerminationError(toplevel);
}

void PlayerMvmCore::throwTerminationError(mvmplus::Toplevel* toplevel)
{
    // ScriptTimeoutError with the text of 1503, marked with the exit flag: no catch stops it and it
    // is not reported as uncaught. Without the API class the thrown value is null.
    Atom value = mvmplus::nullObjectAtom;
    auto* playerToplevel = dynamic_cast<PlayerToplevel*>(toplevel);
    if (playerToplevel && playerToplevel->apiClasses()) {
        ClassClosure* cls = playerToplevel->apiClass(m_api.scriptTimeoutError);
        // The first slot holds the class itself and is not counted, so an array of two goes with
        // an argument count of 1.
        Atom argv[2] = { cls->toAtom(), mvmplus::stringAtom(errorMessage(mvmplus::kErrorScriptTerminated)) };
        value = cls->construct(1, argv);
    }
    auto* exception = new (gc()) Exception(this, value);
    exception->setFlag(kExitFlag);
    throwException(exception);
}

void PlayerMvmCore::terminateScript()
{
    // No class is looked up and no message is built: stackOverflow calls this when the stack has
    // no room left to run a constructor.
    auto* exception = new (gc()) Exception(this, mvmplus::undefinedAtom);
    exception->setFlag(kExitFlag);
    throwException(exception);
}

// ---- constant strings and compatibility ----

String* PlayerMvmCore::getConstantString(int32_t index) const
{
    // Indexes 0 to 554 are in range. Outside it the answer is null, the same as for an index in
    // range whose string is not known, so null does not tell the two apart.
    if (index < 0 || static_cast<uint32_t>(index) >= m_playerStrings.length())
        return nullptr;
    return m_playerStrings.get(static_cast<uint32_t>(index));
}

PlayerCompatibilityFlags PlayerMvmCore::currentPlayerCompatibilityFlags() const
{
    // The cast also fails when no code context is current, as in native work outside script; the
    // flags of the library level then apply.
    if (auto* context = dynamic_cast<PlayerCodeContext*>(currentCodeContext()))
        return context->playerFlags();
    return playerCompatibilityFlags(mvmplus::kBuiltinCompatibilityVersion);
}

PlayerCodeContext* PlayerMvmCore::newCodeContext(mvmplus::DomainEnv* domainEnv, int32_t version, int32_t apiVersion)
{
    // The VM's word and the player's flags are both derived from the one version, so the two sets
    // cannot disagree about the content's level.
    return new (gc())
        PlayerCodeContext(domainEnv, newBugCompatibility(version), playerCompatibilityFlags(version), apiVersion);
}

// ---- error text ----

String* PlayerMvmCore::errorMessage(int32_t id)
{
    // The player's texts are used only with a debugger. An id found in the table, say 2007, gives
    // "Error #2007: " and the template with its "%1" marks still in it; formatErrorMessage fills
    // them. Any other case goes to the VM's table.
    if (debugger()) {
        if (const char* messageTemplate = playerErrorMessageTemplate(id)) {
            std::string text = "Error #" + std::to_string(id) + ": " + messageTemplate;
            return newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
        }
    }
    return MvmCore::errorMessage(id);
}

int32_t PlayerMvmCore::languageIndexOf(const std::string& code)
{
    // Two regional codes are put into lower case and all others are looked up as given. "pt-PT"
    // becomes "pt-pt", is not in the list and so falls back to index 0, the index of "en".
    std::string name = code == "en-GB" ? "en-gb" : code == "pt-PT" ? "pt-pt" : code;
    static constexpr const char* kLanguages[] = { "en" };
    for (size_t i = 0; i < std::size(kLanguages); ++i) {
        if (name == kLanguages[i])
            return static_cast<int32_t>(i);
    }
    return 0;
}

int32_t PlayerMvmCore::languageIndex()
{
    // The platform's language code is "en" (the only language the tables carry).
    if (m_language < 0)
        m_language = languageIndexOf("en");
    return m_language;
}

// Goes through the text once, and inserted arguments are not scanned again: an argument that
// itself contains "%2" appears as it is.
std::string PlayerMvmCore::fillTemplate(const std::string& text, std::initializer_list<const char*> arguments)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" that ends the text has no digit after it and is kept as a plain character.
        if (i + 1 == text.size()) {
            out += '%';
            break;
        }
        // The character after "%" is used up whether or not it names an argument. With the single
        // argument "x", "a%1b" gives "axb", while "a%2b", "a%9b" and "a%%b" give "ab".
        char digit = text[++i];
        // For "%0" the difference is -1, which becomes a huge size_t; the range test on the digit
        // below stands before any use of it as an index.
        size_t number = static_cast<size_t>(digit - '1');
        if (digit >= '1' && digit <= '8' && number < arguments.size() && arguments.begin()[number])
            out += arguments.begin()[number];
    }
    return out;
}

String* PlayerMvmCore::formatErrorMessage(int32_t id, std::initializer_list<String*> arguments)
{
    String* message = errorMessage(id);
    // An id without text gives the empty string and not null, so callers can turn the result into
    // an atom without a test.
    if (!message)
        return emptyString();
    // Without a debugger the message is returned as it stands and the arguments are not used.
    if (!debugger())
        return message;
    // The vector owns the text that the pointers below refer to. It is filled completely before
    // the first c_str() is taken, because growth moves the strings and can leave earlier pointers
    // dangling.
    std::vector<std::string> texts;
    for (String* argument : arguments)
        texts.push_back(argument ? mvmplus::utf8Text(argument) : std::string());
    const char* pointers[8] = {};
    // A null argument stays a null pointer, so its mark disappears from the text; arguments after
    // the eighth are ignored.
    for (size_t i = 0; i < texts.size() && i < 8; ++i)
        pointers[i] = (arguments.begin()[i]) ? texts[i].c_str() : nullptr;
    // Eight pointers are passed whatever the number of arguments, so it is the null test in
    // fillTemplate that drops the marks of absent ones.
    std::string filled = fillTemplate(mvmplus::utf8Text(message),
        { pointers[0], pointers[1], pointers[2], pointers[3], pointers[4], pointers[5], pointers[6], pointers[7] });
    return newStringUTF8(filled.data(), static_cast<int32_t>(filled.size()));
}

void PlayerMvmCore::throwFormattedError(ClassClosure* errorClass, int32_t id, std::initializer_list<String*> arguments)
{
    // The error's constructor receives the message and the id; the class in the first slot is not
    // part of the count of 2.
    Atom argv[3]
        = { errorClass->toAtom(), mvmplus::stringAtom(formatErrorMessage(id, arguments)), mvmplus::intAtom(this, id) };
    throwAtom(errorClass->construct(2, argv));
}

// ---- privileges ----

bool PlayerMvmCore::holdsPrivilege(const char* privilege) const
{
    static const PrivilegeHook phoneRule;
    // An installed hook replaces the default rule entirely; the two are not combined.
    const PrivilegeHook& hook = m_privilegeHook ? *m_privilegeHook : phoneRule;
    // The question is put for the security context current at this moment, so the answer can
    // change from one call to the next.
    return hook.allows(privilege, m_player ? m_player->securityContexts().current() : nullptr);
}

void PlayerMvmCore::checkWithHook(mvmplus::Toplevel* toplevel, const char* privilege)
{
    // A held privilege returns quietly and a missing one throws, so callers have no result to
    // test.
    if (holdsPrivilege(privilege))
        return;
    ClassClosure* cls = toplevel->builtinClass(mvmplus::kClassSecurityError);
    // The message of the SecurityError is the bare name of the privilege.
    Atom argv[2] = { cls->toAtom(), mvmplus::stringAtom(newStringUTF8(privilege, -1)) };
    throwAtom(cls->construct(1, argv));
}

BaseObject* PlayerMvmCore::loginCredentials(mvmplus::Toplevel* toplevel)
{
    // The object is made on the first request and then shared by the whole core. Its class comes
    // from the toplevel that asked first, and later callers with another toplevel get the same
    // object.
    if (m_loginCredentials.length() == 0)
        m_loginCredentials.add(mvmplus::atomObject(toplevel->objectClass()->newInstance()));
    return m_loginCredentials.get(0);
}

// ---- the stack guard ----

void PlayerMvmCore::initStackLimit()
{
    // The limit belongs to the calling thread, so this must run on the thread that will run the
    // script.
    setStackBase(reinterpret_cast<void*>(mvmplus::currentThreadUsableStackLimit()));
}

void PlayerMvmCore::setStackBase(void* base)
{
    m_stackBase = reinterpret_cast<uintptr_t>(base);
    // The stack grows down towards the base. With a base of 0x100000 and a zone of 0x20000 the
    // limit is 0x120000: going below it counts as an overflow, and the bytes underneath remain for
    // dealing with it.
    m_stackLimitValue = m_stackBase + m_margins.normalZone;
    setStackLimit(m_stackLimitValue);
}

void PlayerMvmCore::enterCatch(int32_t catchKind)
{
    // Without an overflow since the last reset the limit was not moved, so there is nothing to
    // restore.
    if (m_overflowCount < 1)
        return;
    uintptr_t position = stackPosition();
    // The stack has unwound to above the normal limit, so the overflow is over: the count starts
    // again and the limit that stackOverflow lowered goes back to its normal place.
    if (position >= m_stackLimitValue) {
        m_overflowCount = 0;
        setStackLimit(m_stackLimitValue);
        return;
    }
    // These catches do not settle the exception, so the decision is left to a catch that it
    // reaches later.
    if (catchKind == mvmplus::kCatchPassesOn || catchKind == mvmplus::kCatchSearchesHandlers)
        return;
    // No room to go on here: the exception that reached this catch ends the running script instead
    // of being handled on an exhausted stack.
    if (m_stackLimitValue - position > m_margins.handlerRoom || m_overflowCount >= kExitOverflowCount) {
        if (Exception* exception = currentException())
            exception->setFlag(kExitFlag);
    }
}

void PlayerMvmCore::stackOverflow(mvmplus::Toplevel* toplevel)
{
    // An overflow while the overflow error is being made: there is no room left for anything else.
    if (m_overflowNesting > 0)
        terminateScript();
    // Counts the overflows since the stack last unwound past the normal limit; enterCatch sets it
    // back to 0.
    ++m_overflowCount;
    // Making the error takes stack itself, so the limit first moves down by the handler room, in
    // the example from 0x120000 to 0x118000. Otherwise the constructor would overflow at once.
    setStackLimit(m_stackLimitValue - m_margins.handlerRoom);
    Exception* exception = nullptr;
    {
        // The braces end this scope before the throw below. While it lasts, a further overflow
        // ends the script at the top of this method.
        NestingScope building(m_overflowNesting);
        auto* playerToplevel = dynamic_cast<PlayerToplevel*>(toplevel);
        // Without the API classes no StackOverflowError can be made, so the case is treated like
        // exhausted memory, which unwinds to the PlayerEntry that runs the work.
        if (!playerToplevel || !playerToplevel->apiClasses())
            tbgc::abortOutOfMemory();
        ClassClosure* cls = playerToplevel->apiClass(m_api.stackOverflowError);
        Atom argv[2] = { cls->toAtom(), mvmplus::stringAtom(errorMessage(mvmplus::kErrorStackOverflow)) };
        exception = new (gc()) Exception(this, cls->construct(1, argv));
    }
    // The limit moves up again, in the example to 0x11b000. Handlers may use the stack down to
    // there, and the 0x3000 bytes between that and 0x118000 are kept for making the next
    // overflow's error.
    setStackLimit(m_stackLimitValue - m_margins.afterOverflowRoom);
    // The first three overflows in a row can be caught by script; the fourth carries the exit flag
    // and cannot.
    if (m_overflowCount >= kExitOverflowCount)
        exception->setFlag(kExitFlag);
    throwException(exception);
}

// ---- uncaught errors and the console ----

void PlayerMvmCore::handleUncaughtException(Exception* exception, SecurityContext* context, mvmplus::Toplevel* toplevel)
{
    reportUncaughtError(exception, context, toplevel);
}

void PlayerMvmCore::handleUncaughtExceptionForObject(Exception* exception, BaseObject* object)
{
    mvmplus::Toplevel* toplevel = object ? object->vtable()->toplevel() : nullptr;
    SecurityContext* context = object ? m_dispatch->securityContextOf(object) : nullptr;
    // An object without a context of its own is reported under the current one;
    // reportUncaughtError asks no listeners when it has no context at all.
    if (!context)
        context = m_player->securityContexts().current();
    reportUncaughtError(exception, context, toplevel);
}

void PlayerMvmCore::reportUncaughtError(Exception* exception, SecurityContext* context, mvmplus::Toplevel* toplevel)
{
    // Three cases end here: no exception, an error raised while another is being reported, which
    // could otherwise recurse without end, and an exception meant to end the script silently.
    if (!exception || m_uncaughtNesting > 0 || exception->hasFlag(kExitFlag))
        return;
    NestingScope reporting(m_uncaughtNesting);
    Atom error = exception->atom();
    auto* playerToplevel = dynamic_cast<PlayerToplevel*>(toplevel);
    bool hasApi = playerToplevel && playerToplevel->apiClasses();
    // After a requested termination a ScriptTimeoutError is a result of the stop and no news, so
    // it is not reported.
    if (m_abortRequested && hasApi && playerToplevel->apiClass(m_api.scriptTimeoutError)->isInstance(error))
        return;
    if (hasUncaughtErrorListeners() && toplevel && context) {
        bool handled = false;
        // A listener may throw as well. Its exception is dropped and the original error counts as
        // not handled, so it is still written out.
        ExceptionFrame frame(this);
        try {
            handled = m_dispatch->dispatchUncaughtError(context, toplevel, error);
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
        }
        if (handled)
            return;
    }
    // This comes after the listeners, so a verify error on which a listener called preventDefault
    // does not ask the player to abort.
    if (toplevel && toplevel->builtinClasses()
        && toplevel->builtinClass(mvmplus::kClassVerifyError)->isInstance(error)) {
        m_verifyErrorSeen = true;
        m_player->setAbortRequested(true);
    }
    writeUncaughtError(exception);
}

void PlayerMvmCore::writeUncaughtError(Exception* exception)
{
    bool debugging = debugger() != nullptr;
    // Turning the error into text can run script, which can throw; such an exception is dropped
    // here and does not start another report.
    ExceptionFrame frame(this);
    try {
        std::string text = mvmplus::utf8Text(mvmplus::atomToString(this, exception->atom())) + "\n";
        if (debugging && exception->stackTrace())
            text += mvmplus::utf8Text(exception->stackTrace()->format(this)) + "\n";
        // An exception that the debugger has already seen is not written to the trace a second
        // time.
        if (!(debugging && exception->hasFlag(Exception::kSeenByDebugger)))
            consoleWrite(text.c_str());
        CTGlobals* globals = m_player->globals();
        // A player without globals has no setting that suppresses this, so the text goes to the
        // platform's console.
        if (debugging && !(globals && globals->settings().suppressDebuggerExceptionDialogs))
            m_player->platform().traceToConsole(text.c_str());
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    }
}

void PlayerMvmCore::consoleWrite(const char* text, int32_t count)
{
    if (!text || count == 0)
        return;
    // A negative count means up to the terminating zero, and a zero byte also ends a counted text
    // early. Text is held until its newline comes: "a\nb" writes the line "a" and keeps "b" for
    // the next call.
    for (int32_t i = 0; (count < 0 || i < count) && text[i]; ++i) {
        if (text[i] != '\n') {
            m_consoleLine += text[i];
            continue;
        }
        std::string line;
        // The buffer is emptied before the line is passed on, so text written during that call
        // starts a new line and is not mixed into this one.
        line.swap(m_consoleLine);
        m_player->writeTraceLine(line.c_str());
    }
}

void PlayerMvmCore::trace(String* text)
{
    // The added newline makes consoleWrite pass the line on at once, together with any unfinished
    // text still waiting in front of it.
    std::string line = mvmplus::utf8Text(text) + "\n";
    consoleWrite(line.c_str());
    CTGlobals* globals = m_player->globals();
    if (debugger() && !(globals && globals->settings().suppressDebuggerExceptionDialogs))
        m_player->platform().traceToConsole(line.c_str());
}

// ---- broadcasts ----

void PlayerMvmCore::executeQueuedActions()
{
    // The host is missing while the constructor is still loading the libraries and again after the
    // destructor has dropped it.
    if (m_scriptHost)
        m_scriptHost->executeQueuedActions();
}

void PlayerMvmCore::setEventDispatch(std::unique_ptr<PlayerEventDispatch> dispatch)
{
    // Null brings back the base dispatch, so callers use m_dispatch without a test. The previous
    // dispatch is deleted here, and references obtained from eventDispatch() before become
    // invalid.
    m_dispatch = dispatch ? std::move(dispatch) : std::make_unique<PlayerEventDispatch>();
}

// Runs one dispatch so that an exception becomes an uncaught-error report and the caller's loop
// can go on to its next listener. The target supplies the toplevel and security context for the
// report.
template <class Dispatch> void PlayerMvmCore::dispatchGuarded(BaseObject* target, Dispatch&& dispatch)
{
    ExceptionFrame frame(this);
    try {
        dispatch();
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        handleUncaughtExceptionForObject(currentException(), target);
    }
}

void PlayerMvmCore::broadcastStageEvent(BaseObject* target, String* type)
{
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[stageEvent]"));
    if (target)
        dispatchGuarded(target, [&] { m_dispatch->dispatchSimpleEvent(target, type, false, false); });
}

void PlayerMvmCore::broadcastResize(BaseObject* stage)
{
    broadcastStageEvent(stage, getConstantString(kStrResize));
    // From content version 12 on a resize is followed by a render broadcast. Listeners still hear
    // of it only if some context invalidated the stage since the last one.
    if (stage && m_player->getContentVersion() >= 12)
        broadcastRender(stage);
}

void PlayerMvmCore::broadcastRender(BaseObject* stage)
{
    // A render listener can cause another render broadcast, for instance through a resize; the
    // nested one is dropped.
    if (m_renderDispatching)
        return;
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[renderEvent]"));
    m_renderDispatching = true;
    mvmplus::RCList<BaseObject> listeners(gc(), 8);
    std::vector<SecurityContext*> registered;
    // The loop works on a copy of the list, so listeners added or removed by a listener do not
    // shift it.
    m_dispatch->snapshotRenderListeners(stage, listeners, registered);
    std::vector<SecurityContext*> invalidating;
    // Taking the contexts also clears the stage's list. If no context invalidated the stage the
    // list is empty and no listener is called.
    m_dispatch->takeInvalidatingContexts(stage, invalidating);
    for (uint32_t i = 0; i < listeners.length() && !invalidating.empty(); ++i) {
        BaseObject* listener = listeners.get(i);
        // Asked just before each dispatch, because an earlier listener may have taken this one off
        // the display list.
        if (!listener || !m_dispatch->isOnDisplayList(listener))
            continue;
        // The context of the code that registered the listener decides.
        SecurityContext* own = i < registered.size() ? registered[i] : nullptr;
        bool allowed = std::any_of(invalidating.begin(), invalidating.end(), [&](SecurityContext* other) {
            return own && other && own->canAccess(other, false) && other->canAccess(own, false);
        });
        if (allowed) {
            dispatchGuarded(
                listener, [&] { m_dispatch->dispatchEventAtTarget(listener, getConstantString(kStrRender)); });
        }
    }
    // Invalidations made by the render listeners themselves wait for no further render.
    invalidating.clear();
    m_dispatch->takeInvalidatingContexts(stage, invalidating);
    m_renderDispatching = false;
}

void PlayerMvmCore::broadcastFullScreen(BaseObject* stage, bool fullScreen, bool interactive)
{
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[fullScreenEvent]"));
    if (stage)
        dispatchGuarded(stage, [&] { m_dispatch->dispatchFullScreenEvent(stage, fullScreen, interactive); });
}

void PlayerMvmCore::broadcastFrameEvent(BaseObject* stage, FrameBroadcast which)
{
    struct Kind {
        const char* pseudoFrame;
        PlayerEventDispatch::Listeners list;
        int32_t type;
    };
    // The entries are picked by the numeric value of FrameBroadcast, so their order must follow
    // that enum.
    static constexpr Kind kKinds[] = {
        { "[enterFrameEvent]", PlayerEventDispatch::Listeners::EnterFrame, kStrEnterFrame },
        { "[frameConstructedEvent]", PlayerEventDispatch::Listeners::FrameConstructed, kStrFrameConstructed },
        { "[exitFrameEvent]", PlayerEventDispatch::Listeners::ExitFrame, kStrExitFrame },
    };
    const Kind& kind = kKinds[static_cast<int>(which)];
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, kind.pseudoFrame));
    mvmplus::RCList<BaseObject> listeners(gc(), 8);
    m_dispatch->snapshotListeners(kind.list, stage, listeners);
    // The old value is put back at the end, so a broadcast sent from within another leaves the
    // outer one's target in place.
    BaseObject* previous = m_currentDispatchTarget;
    m_currentDispatchTarget = stage;
    String* type = getConstantString(kind.type);
    for (uint32_t i = 0; i < listeners.length(); ++i) {
        if (BaseObject* listener = listeners.get(i))
            dispatchGuarded(listener, [&] { m_dispatch->dispatchEventAtTarget(listener, type); });
    }
    m_currentDispatchTarget = previous;
}

void PlayerMvmCore::broadcastEnterFrame(BaseObject* stage) { broadcastFrameEvent(stage, FrameBroadcast::EnterFrame); }

void PlayerMvmCore::broadcastFrameConstructed(BaseObject* stage)
{
    broadcastFrameEvent(stage, FrameBroadcast::FrameConstructed);
}

void PlayerMvmCore::broadcastExitFrame(BaseObject* stage) { broadcastFrameEvent(stage, FrameBroadcast::ExitFrame); }

void PlayerMvmCore::broadcastFrameLabel(BaseObject* stage)
{
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[frameLabelEvent]"));
    mvmplus::RCList<BaseObject> labels(gc(), 8);
    m_dispatch->snapshotListeners(PlayerEventDispatch::Listeners::FrameLabel, stage, labels);
    BaseObject* previous = m_currentDispatchTarget;
    m_currentDispatchTarget = stage;
    for (uint32_t i = 0; i < labels.length(); ++i) {
        BaseObject* label = labels.get(i);
        // Asked for each label right before its dispatch, since a listener of an earlier label may
        // have moved the clip to another frame.
        if (label && m_dispatch->frameLabelIsCurrent(label)) {
            dispatchGuarded(
                label, [&] { m_dispatch->dispatchEventAtTarget(label, getConstantString(kStrFrameLabel)); });
        }
    }
    m_currentDispatchTarget = previous;
}

void PlayerMvmCore::broadcastActivation(bool active)
{
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[activateEvent]"));
    mvmplus::RCList<BaseObject> listeners(gc(), 8);
    // No stage is needed, because the activation lists belong to the player and not to a stage.
    m_dispatch->snapshotListeners(
        active ? PlayerEventDispatch::Listeners::Activate : PlayerEventDispatch::Listeners::Deactivate, nullptr,
        listeners);
    for (uint32_t i = 0; i < listeners.length(); ++i) {
        if (BaseObject* listener = listeners.get(i))
            dispatchActivation(listener, active);
    }
}

void PlayerMvmCore::dispatchActivation(BaseObject* target, bool active)
{
    String* type = getConstantString(active ? kStrActivate : kStrDeactivate);
    if (target)
        dispatchGuarded(target, [&] { m_dispatch->dispatchEventAtTarget(target, type); });
}

void PlayerMvmCore::broadcastThrottle(String* state, double targetFrameRate)
{
    // Both strings are interned, so comparing the pointers compares the texts. A null state counts
    // as something other than a resume.
    bool resume = state && internString(state) == getConstantString(kStrResume);
    // A resume is sent only after a throttle or pause. Of the sequence throttle, pause, resume,
    // resume the first three are broadcast and the last is dropped.
    if (resume && !m_resumePending)
        return;
    if (!resume)
        m_resumePending = true;
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[thottleEvent]"));
    mvmplus::RCList<BaseObject> listeners(gc(), 8);
    m_dispatch->snapshotListeners(PlayerEventDispatch::Listeners::Throttle, nullptr, listeners);
    for (uint32_t i = 0; i < listeners.length(); ++i) {
        if (BaseObject* listener = listeners.get(i))
            dispatchGuarded(listener, [&] { m_dispatch->dispatchThrottleEvent(listener, state, targetFrameRate); });
    }
    if (resume)
        m_resumePending = false;
}

bool PlayerMvmCore::allCompleteWanted() const
{
    // With a debugger the event is wanted at any version. Otherwise the running code's flags
    // decide: level 3 has the word 0x7f without bit 14, and level 4 has 0x7ffff with it.
    return debugger() || (currentPlayerCompatibilityFlags().word & kPlayerFlagAllComplete);
}

void PlayerMvmCore::broadcastAllComplete(Atom relatedObject)
{
    if (!allCompleteWanted())
        return;
    mvmplus::CallStackNode frame(this, mvmplus::pseudoFrameName(this, "[all-complete]"));
    m_allCompleteTargets.compact();
    // The targets are copied, so one that is added during the dispatch waits for the next
    // broadcast.
    mvmplus::RCList<BaseObject> targets(gc(), m_allCompleteTargets.length());
    for (uint32_t i = 0; i < m_allCompleteTargets.length(); ++i)
        targets.add(m_allCompleteTargets.get(i));
    for (uint32_t i = 0; i < targets.length(); ++i) {
        if (BaseObject* target = targets.get(i)) {
            dispatchGuarded(target,
                [&] { m_dispatch->dispatchPlainEvent(target, getConstantString(kStrAllComplete), relatedObject); });
        }
    }
}

void PlayerMvmCore::addAllCompleteTarget(BaseObject* dispatcher)
{
    // The condition is tested when a target is added and again when the event is sent, each time
    // against the flags of the code then running.
    if (dispatcher && allCompleteWanted())
        m_allCompleteTargets.add(dispatcher);
}

} // namespace tapestry
