#pragma once

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/net/MediaComponents.h"
#include "runtime/net/PlayerLoadStream.h"
#include "runtime/net/PlayerNetworkMonitor.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/DisplayListManager.h"
#include "runtime/player/LegacyNetConnectionService.h"
#include "runtime/player/LocalConnectionService.h"
#include "runtime/player/MovieUnloadObserver.h"
#include "runtime/player/NavigationRequest.h"
#include "runtime/player/NetworkChangeMonitor.h"
#include "runtime/player/PlacedNodeMakers.h"
#include "runtime/player/PlayerCapabilities.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "runtime/player/PlayerPlatformServices.h"
#include "runtime/player/PlayerPolicyHost.h"
#include "runtime/player/RunningAverage.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SoundTransformRecord.h"
#include "runtime/player/ThreadList.h"
#include "runtime/player/URLRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus {
class BaseObject;
}

namespace tbgc {
class GC;
}

namespace tapestry {

class ApplicationDescriptorSource;
class BoundTextFields;
class CTGlobals;
class GameInput;
class RemoteNotifierRegistry;
class IntervalMgr;
class ClassicDisplayLayer;
class ClassicPlayer;
class ScriptAtom;
class PlayerClassic;
class LegacyXmlSockets;
class LegacyVariableLoads;
class LegacyRequestHost;
class LoadStreamHost;
class PlayerLoadReceiver;
class PlayerLoadStreamClient;
struct LegacyLoad;
class PlayerBroadcasts;
class PlayerMemoryFigures;
class PlayerScriptHost;
class ScriptTimeout;
class PingbackTransport;
class LegacyObjectWriter;
struct LegacyCapabilities;
class PlayerDebuggerAgent;
class CorePlayerDebugger;
class PlayerDisplay;
class PlayerDebugger;
class MovieLoadObserver;
struct NativeCallInfo;
using NativeRoutine = void (*)(NativeCallInfo* info);
class LibraryMovieMaker;
class PlayerMovie;
class PlayerPlatformHooks;
class URLStreamCallback;
class URLStreamTransfer;
class ScriptObject;
class ScriptPlayer;
class SettingsManager;
class CrossDomainCache;
class UrlResolution;
class TelemetryFront;
struct TelemetryMemoryFigures;
class PlayerTelemetry;
class PlayerTelemetrySession;
class SoundOutput;
class TelemetrySink;
class CorePlayer;
class CoreWebViewClient;
class PlatformWebView;
class PlatformStageText;
class CoreStageTextClient;
class DisplayList;
class Window;
class UrlPathTable;
class KeyTargetHolder;
struct WindowOptionsRecord;

// A listener of a player's lifecycle events (CorePlayer::EventListener): the shell's events (the
// application in the background or the foreground, the stage offscreen or back onscreen, forced pause
// and resume), the player's own pause and resume events and the start of each tick's network phase.
// Each handler does nothing by default.
class PlayerEventListener {
public:
    virtual ~PlayerEventListener() = default;
    virtual void onBackground(CorePlayer&) { }
    virtual void onForeground(CorePlayer&) { }
    virtual void onOffscreen(CorePlayer&) { }
    virtual void onOnscreen(CorePlayer&) { }
    virtual void onForcedPause(CorePlayer&) { }
    virtual void onForcedResume(CorePlayer&) { }
    virtual void onPlayerPause(CorePlayer&) { }
    virtual void onPlayerResume(CorePlayer&) { }
    // URL-encoded variables named a click tag; text is the whole variable text.
    virtual void onClickTag(CorePlayer&, const char* /*text*/) { }
    // The network phase of a tick began.
    virtual void onTick(CorePlayer&) { }
};

// A "renderState" event a video decoder found due while the stage was painted: decoding runs inside
// the render pass, where no script may run, so the player delivers it after the paint.
class RenderStateNotice {
public:
    virtual void deliverRenderState() = 0;

protected:
    ~RenderStateNotice() = default;
};

// What a layer above the player keeps per player for drawing its content; the player only holds it
// and ends it with itself (CorePlayer::renderResources).
class PlayerRenderResources {
public:
    virtual ~PlayerRenderResources() = default;
};

// The lifecycle events a player hands to its listeners, in the order of the handlers above.
enum class PlayerLifecycleEvent {
    Background,
    Foreground,
    Offscreen,
    Onscreen,
    ForcedPause,
    ForcedResume,
    PlayerPause,
    PlayerResume,
    Tick,
};

// A player's queue of messages from other threads, in the order of their appends; guarded by its
// player's queue lock.
struct MessageQueue {
    AsyncMessageList messages;
    // Set while a drain or a drop runs.
    bool draining = false;
};

// "all", "internal" or "none" for the networking modes 0, 1 and 2 (empty for others), as reports name
// a player's networkingMode.
const char* networkingModeString(int32_t mode);

// The player core's central object: one per player, made by the platform layer. Every call from the
// platform enters it through a PlayerEntry. A platform player derives from it and from the platform
// hooks (PlayerPlatformHooks.h), whose answers and requests it overrides where its platform has
// them, and overrides the few virtual operations below; the core reaches the hooks through
// platform(). Only the code that calls a hook includes its header.
class CorePlayer : public ASyncPlayer {
public:
    // Render modes of the application descriptor.
    enum RenderMode : int32_t { RenderAuto = 0, RenderCpu = 1, RenderGpu = 2, RenderDirect = 3 };
    static constexpr uint32_t kTimingSampleLimitMs = 30000;
    // The frame clock never runs faster than 60 frames per second.
    static constexpr double kMinFramePeriodMs = 16.666666666666668;
    // A new player's API version.
    static constexpr int32_t kDefaultApiVersion = 58;

    // A player of the runtime globals: takes a reference on them (the first initialises them) and
    // joins their live players; its messages are matched to targets in the globals' registry. A null
    // primary player makes this player the primary one. The platform's hooks are the platform
    // player's own: the core keeps them and asks nothing of them while it is being made.
    CorePlayer(
        PlayerPlatformHooks& platform, CTGlobals& globals, tbgc::GC* gc = nullptr, CorePlayer* primaryPlayer = nullptr);
    // A player without globals; messages are matched to targets in the registry (the process's by
    // default).
    explicit CorePlayer(PlayerPlatformHooks& platform, ASyncManager* registry = nullptr, tbgc::GC* gc = nullptr,
        CorePlayer* primaryPlayer = nullptr);
    // Closes a player that was never closed, disposes the messages still queued, then leaves the live
    // players and drops its reference on the globals (the last one tears them down).
    virtual ~CorePlayer();
    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    // What the platform tells the core or does for it (PlayerPlatformHooks.h).
    PlayerPlatformHooks& platform() const { return m_platform; }
    // What the player's content reaches of the platform besides (PlayerPlatformServices.h): filled by
    // the player's maker, a primary player's copied into the players made under it.
    PlayerPlatformServices& platformServices() { return m_platformServices; }
    const PlayerPlatformServices& platformServices() const { return m_platformServices; }
    // What the platform makes for this player (PlayerPlatformFactory.h): the default until the
    // platform installs its own; never copied into other players. Installing one drops the capture
    // devices and the mouse cursor the previous one made.
    void installPlatformFactory(std::unique_ptr<PlayerPlatformFactory> factory);
    PlayerPlatformFactory& platformFactory() const { return *m_platformFactory; }
    // The player's camera and microphone devices, made through the factory on first use; they go
    // when the player closes.
    CaptureDeviceService& captureDevices();
    // The player's mouse cursor, made through the factory on first use.
    MouseCursorService& mouseCursor();
    // The host's photo picker and camera interface (null: none).
    MediaPickerService* mediaPickers();
    // The makers of the fields and decoders of the nodes the player's timelines place
    // (PlacedNodeMakers.h): filled by the stage, a primary player's copied as the services are.
    PlacedNodeMakers& placedNodeMakers() { return m_placedNodeMakers; }
    const PlacedNodeMakers& placedNodeMakers() const { return m_placedNodeMakers; }
    // The player's provider of URL stream transfers (null: the in-process one).
    URLStreamTransfer* makeURLStreamTransfer(URLStreamCallback* client) override;

    // ---- Virtual operations with behaviour of the core (the platform's own hooks are those of
    // PlayerPlatformHooks) ----
    // The heap's memory-status callback. Back to normal (0): the bitmap caches are trimmed and a playing
    // player that is not paused flushes its render caches at its next pause (answer 1). Out of memory
    // (3): the globals and the player are told, and script is aborted. A closed player answers 1.
    virtual bool memoryStatusChange(int32_t oldStatus, int32_t newStatus);
    // kind 1: playback stopped (the summary is written); kind 2: the periodic report.
    virtual void logPerformanceSummary(int32_t kind);
    // Activation from the platform: broadcasts "activate" or "deactivate", stores the flag.
    virtual void setActive(bool active, bool flag);
    // Stops everything the player runs; runs once.
    virtual void close();
    // Deletes the object when it is not null.
    virtual void destroy(CorePlayer* object);
    // The platform web view behind a script web view, reporting to the client (the use-native
    // flag asks for the platform's own engine where there is a choice); a player without web views
    // makes none.
    virtual PlatformWebView* createPlatformWebView(CoreWebViewClient* /*client*/, bool /*useNative*/)
    {
        return nullptr;
    }
    // The window factory: the platform window of a script window (the window object, the options
    // record it shares with the window and the display list it shows). The platform keeps the
    // window for the player's life; a player without native windows makes none.
    virtual Window* createPlatformWindow(mvmplus::BaseObject* /*windowObject*/,
        const std::shared_ptr<WindowOptionsRecord>& /*options*/, DisplayList* /*displayList*/)
    {
        return nullptr;
    }
    // The platform text control behind a script StageText (single-line or multi-line), reporting
    // to the client; a player without native text input makes none.
    virtual PlatformStageText* createPlatformStageText(CoreStageTextClient* /*client*/, bool /*multiline*/)
    {
        return nullptr;
    }
    // One line of script console output (without its line feed): to the trace output while trace
    // output or error reporting is on.
    virtual void writeTraceLine(const char* text);
    virtual uint32_t getSupportedTouchModes();
    virtual int32_t getInputMode() { return m_inputMode; }
    virtual bool setInputMode(int32_t mode);
    virtual bool isTouchScreen();
    // No sandbox override: out value 1, out flag 0, answer 0.
    virtual bool getSandboxOverride(int32_t& value, bool& flag);
    virtual bool getSandboxOverride2(int32_t& value, bool& flag);
    virtual void markUserGesture() { m_userGesture = true; }
    // Whether the key or mouse event being handled marked a user action: script it runs acts for the
    // user (windows it opens, schemes it may navigate to).
    bool inUserGesture() const { return m_userGesture; }
    // Ends the user action of an event when its handling is over, however it returns.
    class UserGestureScope {
    public:
        explicit UserGestureScope(CorePlayer* player)
            : m_player(player)
        {
        }
        ~UserGestureScope()
        {
            if (m_player)
                m_player->m_userGesture = false;
        }
        UserGestureScope(const UserGestureScope&) = delete;
        UserGestureScope& operator=(const UserGestureScope&) = delete;

    private:
        CorePlayer* m_player;
    };
    // The largest bitmap the content version allows: each side at most maxDimension, width times
    // height at most maxPixels (the image decoders are given these limits by the movie layer).
    struct BitmapSizeLimits {
        int32_t maxDimension;
        int64_t maxPixels;
    };
    virtual BitmapSizeLimits bitmapSizeLimits();
    bool isBitmapSizeAllowed(int32_t width, int32_t height);
    virtual int32_t maxBitmapDimension();
    virtual int32_t maxBitmapDimension2() { return maxBitmapDimension(); }
    // Stores the view rectangle in twips, each span clamped to 2880; a changed rectangle that the
    // window host shows resizes the stage.
    virtual void setViewRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
    // {xmin, xmax, ymin, ymax}; xmin 0x7ffffff while unset.
    const int32_t* viewRect() const { return m_viewRect; }
    virtual int32_t getTimerMillis() override;
    virtual void setBackgroundExecution(bool flag) { m_backgroundExecution = flag; }
    virtual bool getBackgroundExecution() { return m_backgroundExecution; }
    // One tick of the display the player is shown on: while the player plays, one frame tick
    // (DoPlay, timed). A platform player adds its own work of the tick.
    virtual void tickFromDisplayLink();
    // ---- Life cycle and the entry guard ----
    // 0 when the player is closing; 1 when the heap aborts and this thread has no heap entry; else the
    // quit flag.
    bool needsShutdown() const;
    // Destroys the player; the caller must not touch it afterwards.
    void shutdownNow();
    bool isPrimary() const { return m_primaryPlayer == this; }
    // The player's game input (GameInput.h), made on first use by the platform services' maker; null
    // without one. The frame advance updates it once per frame, before the enter-frame events.
    GameInput* gameInput();
    // The player's remote notifiers that listen for notification events, made on first need.
    RemoteNotifierRegistry* remoteNotifierRegistry();
    CorePlayer* primaryPlayer() const { return m_primaryPlayer; }
    tbgc::GC* gc() const { return m_gc; }
    bool isClosed() const { return m_closed; }
    // A token that lives until the player closes: objects that outlive their player (stream
    // objects of its scripts) keep it weakly and send nothing once it is gone.
    std::weak_ptr<const void> liveness() const { return m_liveness; }
    void setQuit() { m_quit.store(true); }
    bool quitRequested() const { return m_quit.load(); }
    // Any thread (renderers and decoders): the player stops at its next check.
    void setAbortRequested(bool value) { m_abortRequested.store(value); }
    void requestAbort() { setAbortRequested(true); }
    bool abortRequested() const { return m_abortRequested.load(); }
    // Set while the external interface's container evaluates an expression of the content.
    bool inExternalEvaluation() const { return m_inExternalEvaluation; }
    void setInExternalEvaluation(bool inside) { m_inExternalEvaluation = inside; }
    // Painted rectangles are outlined in the stage's redraw-region colour.
    bool showRedrawRegions = false;
    // Text of the content is in the system code page (System.useCodePage).
    bool useCodePage = false;
    // The focus flags of the older model: bit 0 while a focus notification is delivered, bit 1 once
    // script changed the focus meanwhile (Selection notes its changes so).
    static constexpr uint8_t kFocusNotifying = 1;
    static constexpr uint8_t kFocusChangedByScript = 2;
    uint8_t focusFlags = 0;
    // Security.disableMVM1Loading: older-model content may not be loaded (initially false).
    bool disableOlderModelLoading = false;
    // The paste deadline on the process timer (getTimerMs): before it the general clipboard may be
    // read. Set while a paste event is delivered (PasteEventScope); 0 otherwise.
    int64_t pasteDeadlineMs = 0;
    // Whether a paste event is being delivered now.
    bool isInPasteWindow() const;
    // The security context of the root movie (null until the root movie's context is made).
    SecurityContext* rootSecurityContext = nullptr;
    // Raised around every rendering of the display tree (main thread).
    int32_t renderNesting = 0;
    // 1 when a quit is pending; the first check outside script hands "FSCommand:quit" to the platform
    // and resets the movies, and later checks only answer.
    bool checkQuitRequest();
    void setQuitChecksOff(bool off) { m_quitChecksOff = off; }
    // Unloads every movie and returns the player to its state before the first load; alsoSecurity
    // also resets the security-context table. Safe with any of the player's parts already gone.
    void resetMovies(bool alsoSecurity);
    // How many times the movies were reset: what the natives keep for the player's movies (the external
    // interface's callbacks) is cleared when this has moved on.
    uint32_t moviesResetCount() const { return m_moviesResetCount; }
    bool isActive() const { return m_active; }

    int32_t getRenderMode();
    void setRenderMode(int32_t mode);
    bool depthAndStencil() const { return m_depthAndStencil; }
    // False when the descriptor's initialWindow renderMode is "direct" and its depthAndStencil (read
    // once) differs from the request; the caller tests the running code's compatibility flag first.
    bool checkDepthAndStencil(bool requested);
    void setApplicationDescriptor(ApplicationDescriptorSource* descriptor) { m_descriptor = descriptor; }
    std::shared_ptr<PlayerDebuggerAgent> debuggerAgent() const { return m_debuggerAgent; }
    // The player's own debugger agent, attached to the family's agent (the default playerDebugger).
    CorePlayerDebugger* ownDebugger() const { return m_ownDebugger.get(); }

    // The time script may run before the watchdog interrupts it: the platform default clamped to
    // 60,000 ms unless the administrator's ScriptStuckTimeout (1 ms or more) wins; cached.
    int32_t scriptTimeLimitMs();
    // The movie's script-limits value: 1 to 60,000 ms is used, any other value gives the platform
    // default.
    void setScriptTimeLimitFromMovie(int32_t ms);
    // The remote debugger's value, without the clamp.
    void setScriptTimeLimitFromDebugger(int32_t ms);
    // The maximum recursion depth of a movie's ScriptLimits tag.
    int16_t maxRecursionDepth() const { return m_maxRecursionDepth; }
    void setMaxRecursionDepth(int16_t depth) { m_maxRecursionDepth = depth; }
    // Whose movies the debugger serves: 2 undecided, 1 bytecode movies, 0 older-model movies.
    int32_t debuggerMode() const { return m_debuggerMode; }
    void setDebuggerMode(int32_t mode) { m_debuggerMode = mode; }
    // Import tags being handled inside each other.
    int32_t& importNesting() { return m_importNesting; }
    // The debugger agent and the telemetry front as movie tags reach them (null when none).
    PlayerDebugger* playerDebugger() const { return m_playerDebugger; }
    // What hears of the older model's movies as they load (the debugger's movie side; none: nothing).
    MovieLoadObserver* movieLoadObserver() const { return m_movieLoadObserver; }
    void setMovieLoadObserver(MovieLoadObserver* observer) { m_movieLoadObserver = observer; }
    void setPlayerDebugger(PlayerDebugger* debugger) { m_playerDebugger = debugger; }
    TelemetryFront* telemetryFront() const { return m_telemetryFront; }
    void setTelemetryFront(TelemetryFront* front) { m_telemetryFront = front; }
    // What holds the player's memory in rooms above it (its stage's bitmap cache, its scripts' net
    // streams) registers itself here while it lives; each source is added once.
    void addMemoryFigureSource(PlayerMemoryFigures* source);
    void removeMemoryFigureSource(PlayerMemoryFigures* source);
    bool hasMemoryFigureSource(const PlayerMemoryFigures* source) const;
    // The player's memory figures as its telemetry front reports them: the page heap's blocks, the
    // collector's and its byte arrays' bytes, the memory streams' chunks, what the memory figure
    // sources add and the other live players' footprints.
    void addMemoryFigures(TelemetryMemoryFigures& figures) const;
    // What the player holds, in KB, as another player's front counts it (".mem.otherinstances"):
    // published by the player's tick while any telemetry stream of the process runs, so that it can
    // be read from any thread.
    uint64_t publishedFootprintKB() const { return m_footprintKB.load(std::memory_order_relaxed); }
    void publishFootprint();
    void beginModalSection() override;
    void endModalSection() override;
    void fileTransferStarted() override { m_fileTransfers.fetch_add(1); }
    void fileTransferEnded() override { m_fileTransfers.fetch_sub(1); }
    void resumeForFileTransfer() override { resume(); }
    // The file transfer threads running now.
    int32_t fileTransferCount() const { return m_fileTransfers.load(); }
    bool inModalSection() const { return m_modalSections > 0; }

    // ---- The stage and its movies (attached by the movie layer) ----
    void attachStage(std::unique_ptr<PlayerDisplay> display, std::unique_ptr<PlayerMovie> rootMovie);
    PlayerDisplay* stageDisplay() const { return m_stage.get(); }
    // The player's main display list, which the first native window shows: the stage's (a platform
    // may know it before the root movie is attached), or null.
    virtual DisplayList* mainDisplayList() const;
    // Every live display list of the player: the stage's (registered by its owner) and those of the
    // later native windows.
    DisplayListManager& displayListManager() { return m_displayLists; }
    // The display of a later native window (its own display list and root movie), kept until the
    // window closes (releaseWindowDisplay) or the player closes; the display registers its list
    // with the manager. The frame tick repaints those a platform window shows.
    void addWindowDisplay(std::unique_ptr<PlayerDisplay> display);
    const std::vector<std::unique_ptr<PlayerDisplay>>& windowDisplays() const { return m_windowDisplays; }
    // A later window closed: the display that shows the list goes (its list leaves the manager, its
    // nodes are taken down, its root movie released). False, and nothing done, for a list no later
    // window's display shows (the stage's among them).
    bool releaseWindowDisplay(DisplayList* list);
    PlayerMovie* rootMovie() const { return m_rootMovie.get(); }
    // The movies of the extra levels, stepped after the root movie in list order.
    void addLevelMovie(std::unique_ptr<PlayerMovie> movie);
    const std::vector<std::unique_ptr<PlayerMovie>>& levelMovies() const { return m_levelMovies; }
    // The older model's sound loaders: movies that load and play a sound file for a Sound object,
    // stepped after the levels, each under the index its Sound keeps. An unloaded loader is found no
    // more at once and destroyed at the next network phase (an unload may come from the collector's
    // release of its Sound).
    void addSoundLoader(int32_t index, std::unique_ptr<PlayerMovie> loader);
    PlayerMovie* findLoaderByIndex(int32_t index) const;
    void unloadSoundLoader(int32_t index);
    size_t soundLoaderCount() const { return m_soundLoaders.size(); }
    // A new, empty movie of the level attached to the stage, null when none can be made: the older
    // model's request host makes it (none: no movie).
    virtual std::unique_ptr<PlayerMovie> createLevelMovie(int32_t level);
    // Levels above this are refused unless forced.
    static constexpr int32_t kMaxLevel = 0x7efffffc;
    // The movie of the level, reset for a new load unless keep (a level-0 movie only when it has
    // data); made when the level has none. Loading into level 0 while the root movie has data resets
    // every movie first. Null for a level above kMaxLevel unless forced, or when no movie can be made.
    PlayerMovie* getOrCreateLevel(int32_t level, bool keep, bool force);
    // Level 0 is the level 0 of the caller (null: the current security context): a movie placed
    // inside other content goes with its levels, as the older model's request host decides; else, when
    // the root movie is an older-model movie, the player resets; the root movie of other content is
    // never reset. Another level unloads its movie (nothing without one).
    void unloadLevel(int32_t level, SecurityContext* caller = nullptr);
    // Whether the root movie is of the older model (its movie has no bytecode), whose level 0 loads
    // and unloads reset the player.
    bool rootMovieIsOlderModel() const;
    // Set while resetMovies runs.
    bool isResetting() const { return m_resetting; }
    // The content version that selects behaviour: 0 while the player is being destroyed, else the
    // version an attached object imposes, else the root movie's (0 without a root movie).
    int32_t getContentVersion() const;
    void setReadyToPlay(bool ready) { m_readyToPlay = ready; }
    // The next value of the player's instance counter, which numbers the automatic names of placed
    // objects ("instance1", "instance2"...).
    int32_t nextInstanceNumber() { return ++m_instanceCounter; }
    int32_t instanceCount() const { return m_instanceCounter; }
    // The next value of the counter that numbers the roots of newer-model timelines ("root1"...).
    int32_t nextRootNumber() { return ++m_rootCounter; }
    // A removed object waits at a negative depth for its unload handlers.
    bool pendingUnload() const { return m_pendingUnload; }
    void setPendingUnload(bool pending) { m_pendingUnload = pending; }
    // Set while a rebuild merge removes a replaced object (its unload handling is skipped).
    bool mergingRebuild() const { return m_mergingRebuild; }
    void setMergingRebuild(bool merging) { m_mergingRebuild = merging; }
    void setIntervalManager(std::unique_ptr<IntervalMgr> manager);
    // The text fields bound to variables of the older model, and those variables.
    BoundTextFields& boundTextFields() { return *m_boundTextFields; }
    // The older model as this player runs it, with its value stack and deferred calls: made on
    // first use, null without a collector or once the player closed.
    ClassicPlayer* classicPlayer();
    // The older model when it was made and not yet let go of, else null (never makes one).
    ClassicPlayer* existingClassicPlayer() const;
    // The older model's listeners of a global object's event ("Mouse" / "onMouseDown", "Key" /
    // "onKeyDown", "Stage" / "onFullScreen"), with one Boolean argument or none (null): a broadcast to
    // the object of that name under each of the model's global objects, nothing before the model
    // exists. True when a listener answered true.
    bool broadcastToGlobal(const char* path, const char* method, const bool* argument);
    // The older model's XML sockets of this player (their connect deadlines are checked on every
    // frame tick): made on first use.
    LegacyXmlSockets& legacyXmlSockets();
    // The older model's local connections, made on first use by the maker the platform API library
    // gives with its core (null without one, or once the player closed); the network phase ticks them.
    LocalConnectionService* localConnections();
    void setLocalConnectionMaker(LocalConnectionServiceMaker maker) { m_localConnectionMaker = maker; }
    // The older model's net connections, made the same way; the network phase serves them.
    LegacyNetConnectionService* legacyNetConnections();
    void setLegacyNetConnectionMaker(LegacyNetConnectionServiceMaker maker) { m_legacyNetConnectionMaker = maker; }
    // The older model's variable and XML loads and sends of this player: made on first use.
    LegacyVariableLoads& legacyVariableLoads();
    // Who answers the older model's questions about display objects (the stage gives its node
    // layer); without one the model sees none of their details (not owned).
    ClassicDisplayLayer* classicDisplayLayer() const { return m_classicDisplayLayer; }
    // The older model's current movie (the movie native code acts for) with its content version,
    // and its secondary movie (the one holding the running code); null stands for the root movie.
    // runtime/movie's CurrentMovieScope sets and restores them (not owned).
    ScriptPlayer* currentMovie() const { return m_currentMovie; }
    int32_t currentMovieVersion() const { return m_currentMovieVersion; }
    void setCurrentMovie(ScriptPlayer* movie, int32_t version)
    {
        m_currentMovie = movie;
        m_currentMovieVersion = version;
    }
    ScriptPlayer* secondaryMovie() const { return m_secondaryMovie; }
    void setSecondaryMovie(ScriptPlayer* movie) { m_secondaryMovie = movie; }
    void setClassicDisplayLayer(ClassicDisplayLayer* layer) { m_classicDisplayLayer = layer; }
    // The routines of the older model's classes that act on display objects and their filters (the
    // MovieClip and filter classes, by class number; null for a class it serves not), given by the
    // platform API library with its core; without them those classes leave their results undefined.
    using ClassicDisplayRoutines = NativeRoutine (*)(uint32_t classNumber);
    ClassicDisplayRoutines classicDisplayRoutines() const { return m_classicDisplayRoutines; }
    void setClassicDisplayRoutines(ClassicDisplayRoutines routines) { m_classicDisplayRoutines = routines; }
    // The reader of the older model's display properties (index 0-21) of a display node: true with
    // the value in out when the node has one.
    using ClassicPropertyReader = bool (*)(ClassicPlayer&, CorePlayer*, void* node, int32_t index, ScriptAtom* out);
    ClassicPropertyReader classicPropertyReader() const { return m_classicPropertyReader; }
    void setClassicPropertyReader(ClassicPropertyReader reader) { m_classicPropertyReader = reader; }
    void setBroadcasts(std::unique_ptr<PlayerBroadcasts> broadcasts);
    PlayerBroadcasts* broadcasts() const { return m_broadcasts.get(); }
    // The script host of the player's VM core (set by the core for its life); null without one.
    void setScriptHost(PlayerScriptHost* host) { m_scriptHost = host; }
    PlayerScriptHost* scriptHost() const { return m_scriptHost; }
    // The script time-out watchdog of the player's VM core (set by the core for its life); null
    // without one.
    void setScriptTimeout(ScriptTimeout* timeout) { m_scriptTimeout = timeout; }
    ScriptTimeout* scriptTimeout() const { return m_scriptTimeout; }
    void setSoundOutput(SoundOutput* output) { m_soundOutput = output; }
    SoundOutput* soundOutput() const { return m_soundOutput; }
    // The supported gesture names (made by initGestureList), or nothing.
    const std::optional<std::vector<std::string>>& gestureList() const { return m_gestureList; }
    void setGestureList(std::vector<std::string> names) { m_gestureList = std::move(names); }
    // The pointer settings scripts read and change: whether touches also arrive as mouse events,
    // whether the pointer is hidden, the cursor script chose (0 "auto", 1 "arrow", 2 "button",
    // 3 "hand", 4 "ibeam"), a request to repaint right after the input event being handled and the
    // pointer position that mouseX and mouseY map.
    struct PointerSettings {
        bool mapTouchToMouse = true;
        bool mouseHidden = false;
        int32_t cursor = 0;
        bool updateAfterEvent = false;
        // The pointer's last position on the stage (twips), and whether a script has read it.
        int32_t stageX = 0;
        int32_t stageY = 0;
        bool readByScript = false;
    };
    PointerSettings& pointerSettings() { return m_pointerSettings; }
    // The seconds of sound a stream gathers before it plays again after a stall.
    double soundBufferTime() const { return m_soundBufferTime; }
    void setSoundBufferTime(double seconds) { m_soundBufferTime = seconds; }
    // The sound transform of every button sound of the player (SimpleButton.soundTransform).
    SoundTransformRecord& buttonSoundTransform() { return m_buttonSoundTransform; }
    // The transform the mixer applies to every sound of the player (SoundMixer.soundTransform) and
    // the stream buffer time in milliseconds that net streams read (SoundMixer.bufferTime).
    SoundTransformRecord& globalSoundTransform() { return m_globalSoundTransform; }
    int32_t streamBufferTime() const { return m_streamBufferTime; }
    void setStreamBufferTime(int32_t ms) { m_streamBufferTime = ms; }

    // ---- The frame tick ----
    // One tick of the platform's display refresh; timed makes a frame run only when one is due.
    static void DoPlay(CorePlayer* player, bool timed);
    bool doEnterFrame();
    bool doNetwork(bool timed);
    bool advanceFrame();
    void updateTimingStats();
    void adaptFrameQuality();
    void updateThrottleState();
    void startPlaying();
    void stopPlaying();
    bool restartTimer();
    void stopTimer();
    // A script's frame rate for the root movie: a rate not above 0, or NaN, becomes 0.01 and one of
    // 1000 or more 1000; the play timer stops, the movie takes the rate and the timer restarts.
    static double clampStageFrameRate(double rate);
    void setStageFrameRate(double rate);
    void scheduleNextFrame();
    void adaptRenderRate();
    // With file logging on (bit 0 of EnableFileLogging): this tick's script and render time summed,
    // the heap's peak sampled each second, and the summary written every ten seconds.
    void accumulateTickStatistics();
    // One line of category 0: the content version, renderer, script model, stage size, expected and
    // average frame rates, time, frames, skipped renders, peak heap (KB), script and render time and
    // the root movie's URL.
    void writePerformanceSummary();
    // The values a streaming telemetry peer hears when playback starts: the movie's name, frame
    // period, script model, stage size and content version.
    void describeMovieToTelemetry(TelemetrySink& sink);
    void repaintDisplays();
    void deliverSoundCompletions();
    void setPaused(bool paused) { m_paused = paused; }
    void setBusyCount(int32_t count) { m_busyCount = count; }
    // 1 lowers the busy count when it is above 0, any other value raises it. A hit test's traversal
    // raises it for its duration: render objects built meanwhile take the software form.
    void changeBusyCount(int32_t change)
    {
        if (change != 1)
            ++m_busyCount;
        else if (m_busyCount > 0)
            --m_busyCount;
    }
    int32_t busyCount() const { return m_busyCount; }
    // Asks for a throttle change (1 throttle at the rate, 2 resume), reported at the next frame.
    void requestThrottle(int32_t request, double rate = 0);
    void setAutoQuality(bool on, int32_t quality)
    {
        m_autoQuality = on;
        m_quality = quality;
    }
    int32_t quality() const { return m_quality; }
    // The older model's quality switches (_highquality): high, and best above it. Setting them clears
    // the quality-forced flag.
    bool highQuality() const { return m_highQuality; }
    bool bestQuality() const { return m_bestQuality; }
    void setQualityFlags(bool high, bool best)
    {
        m_highQuality = high;
        m_bestQuality = best;
        m_qualityForced = false;
    }
    bool qualityForced() const { return m_qualityForced; }
    void setQualityForced(bool forced) { m_qualityForced = forced; }
    // The quality by name ("LOW", "MEDIUM", "HIGH", "AUTOLOW", "AUTOMEDIUM", "AUTOHIGH", "BEST",
    // "8X8", "16X16", "8X8LINEAR", "16X16LINEAR", letters in any case): the mode (0 low, 1 medium, 2
    // high, 3 8x8, 4 16x16) and the automatic, best and linear switches, then the display updates for
    // the change. An unknown name changes nothing (false).
    bool setQualityByName(const char* name);
    // "LOW", "MEDIUM", "HIGH" (or "BEST" with the best switch), "8X8", "16X16"; null for another mode.
    const char* qualityName() const;
    bool autoQuality() const { return m_autoQuality; }
    bool linearQuality() const { return m_linearQuality; }
    // Set once a display node has been given a 3-D transform.
    bool uses3D() const { return m_uses3D; }
    void setUses3D() { m_uses3D = true; }
    // Any thread (the shell's wake-up reads it).
    bool isPlaying() const { return m_playing.load(std::memory_order_relaxed); }
    int32_t tickDepth() const { return m_tickDepth; }
    int32_t framesRun() const { return m_framesRun; }
    int32_t rendersSkipped() const { return m_rendersSkipped; }
    int32_t renders() const { return m_renders; }
    int32_t framesToAdvance() const { return m_framesToAdvance; }
    void setFramesToAdvance(int32_t frames) { m_framesToAdvance = frames; }
    double nextFrameDue() const { return m_nextFrameDue; }
    // The runtime setting LimitFramerate: timers keep to the 60 Hz grid.
    bool limitFramerate() const { return m_limitFramerate; }
    void setLimitFramerate(bool on) { m_limitFramerate = on; }
    IntervalMgr* intervals() const { return m_intervals.get(); }
    int32_t renderIntervalTarget() const { return m_renderIntervalTarget; }
    int16_t renderDivisor() const { return m_renderDivisor; }
    int32_t apiVersion() const { return m_apiVersion; }
    void setApiVersion(int32_t version) { m_apiVersion = version; }
    // The pending preload movies run once, when the first data of a load arrives.
    void runPreloadList() { m_preloadListRun = true; }
    bool preloadListRun() const { return m_preloadListRun; }

    // ---- Cross-thread messages ----
    // Any thread. Appends; the first message after the queue was empty wakes the main thread when its
    // target is registered.
    void enqueueAsyncMessage(NetworkASyncMessageImpl* message) override;
    // Main thread. Runs queued messages in order until the budget is spent (at least one runs); each
    // message runs inside an entry into the player when its target is registered and not cancelled,
    // and is disposed either way. A drain reached from inside a running message does nothing.
    void drainAsyncMessages(int32_t budgetMs);
    // The platform's drain: nothing while a tick runs (the tick drains in its enter-frame phase).
    void processAsyncMessages(int32_t budgetMs);
    // Keeps only the messages for live targets of other players, in order; disposes the rest (and
    // the stream starts not yet run).
    void dropAsyncMessagesOfClosingPlayer() override;
    // The player's stream queue: starts wait for the network phase (startQueuedStreams) unless the
    // player starts its streams with its messages (setStreamsStartWithMessages, for tests that drive
    // only the message drain). A closing player takes none.
    void queueStreamStart(NetworkASyncMessageImpl* message) override;
    // The network phase's part of the stream queue: each stream queued since the last one starts, in
    // order; a stream whose provider was released meanwhile is skipped.
    void startQueuedStreams();
    void setStreamsStartWithMessages(bool withMessages) { m_streamsStartWithMessages = withMessages; }
    // Disposes the stream starts not yet run (the player shuts down).
    void dropStreamStarts();
    bool isClosing() override { return m_closing.load(); }
    void setClosing(bool closing) { m_closing.store(closing); }
    // The network monitor the connections ask after a network change: the one installed, else this
    // platform's, made on first need.
    PlayerNetworkMonitor* networkMonitor();
    void setNetworkMonitor(std::unique_ptr<PlayerNetworkMonitor> monitor) { m_networkMonitor = std::move(monitor); }

    // The shell's wake-up of the main thread (the host run loop's), called from any thread.
    void setMainThreadWake(std::function<void()> wake) { m_wake = std::move(wake); }
    void wakeMainThreadForAsyncMessages();

    ASyncManager& registry() { return *m_registry; }
    CTGlobals* globals() const { return m_globals; }
    // The network service pass over the player's threaded sockets (the network timer and the frame
    // tick call it).
    void serviceNetworkObjects();

    // The content version that an attached object imposes (0 for none) and the version of the root
    // movie (the highest of the root movie and the movies it was loaded through), as the movie layer
    // sets them.
    void setContentVersionOverride(uint8_t version) { m_contentVersionOverride = version; }
    void setRootMovieVersion(int32_t version) { m_rootMovieVersion = version; }
    int32_t rootMovieVersion() const { return m_rootMovieVersion; }
    // Whether the version-8 content rules apply (float matrices among them): the override when it is
    // above 7, else a root movie of version 8 or later.
    bool usesVersion8Rules() const { return m_contentVersionOverride > 7 || m_rootMovieVersion >= 8; }

    // ---- The older model's URL requests, navigation and loads (CorePlayerRequests.cpp) ----
    // What the requests ask of the older model and of the URL streams (set by their owner).
    void setLegacyRequestHost(LegacyRequestHost* host) { m_legacyHost = host; }
    LegacyRequestHost* legacyRequestHost() const { return m_legacyHost; }
    // Runs the queued requests, in order, once per frame after the frame's scripts; requests queued
    // meanwhile wait for the next call. flush (the player's close) or a pending quit discards them.
    void processUrlRequests(bool flush);
    // The base-URL string of the player: "." stands for the content URL; empty for none.
    void setBaseUrl(const std::string& base) { m_baseUrl = base; }
    const std::string& baseUrl() const { return m_baseUrl; }
    // resolveURL with a base-URL string; the URL parsed on its own without one.
    void resolveURLAgainstBase(UrlResolution& out, const char* url, SecurityContext* context);
    // Loads into a level or a clip, or opens a window through the platform; true when something
    // started. Denied script URLs and same-window targets, print commands and fscommands start
    // nothing.
    bool handleNavigationRequest(URLRequest& request, uint32_t flags);
    // A load into the next free level ("_level" and its number); answers the level.
    int32_t loadIntoNewLevel(const char* url, SecurityContext* context);
    // Who makes the libraries of imports (null: no import loads a library).
    void setLibraryMovieMaker(LibraryMovieMaker* maker) { m_libraryMaker = maker; }
    LibraryMovieMaker* libraryMovieMaker() const { return m_libraryMaker; }
    // The load of a library for an import: the URL, resolved against the base URL when given (else
    // against the context), is loaded into the next free level as a layer load (flag kLayerLoad)
    // under the importing movie's context, into a library movie kept among the level movies. The
    // level, or -1 when no library could be made (no maker, no context, no URL). A load that does not
    // start leaves the library failed.
    int32_t loadMovieForImport(const char* url, const char* baseUrl, SecurityContext* context);
    // The load flag of a load into a layer of its own (an import's library).
    static constexpr uint32_t kLayerLoad = 0x100;
    // A load of the older model: refused for a URL over 4094 bytes, into level 0 during an external
    // call, or into a target path that does not resolve; an empty URL into a level unloads it.
    bool startLegacyLoad(LegacyLoad& load);
    // The same into a receiver the caller made (a Sound's loader): the receiver goes unused when
    // nothing started.
    bool startLegacyLoad(LegacyLoad& load, std::unique_ptr<PlayerLoadReceiver> receiver);
    // Streams a resolved load into the receiver the request host makes for it, with its listener
    // record, from the player's stream queue; a host that makes no receiver opens the load itself.
    // False when nothing started.
    bool openLoadStream(const LegacyLoad& load, std::unique_ptr<PlayerLoadReceiver> receiver = nullptr);
    // The load flag of the root movie's own load.
    static constexpr uint32_t kRootMovieLoad = 0x8;
    // The root movie's load: after the developer's preloaded movies, the URL is streamed into level 0
    // through the player's stream queue (load flag kRootMovieLoad) into the receiver, under the
    // context. The load's client (the player's own until the load ends), or null when nothing
    // started.
    PlayerLoadStreamClient* loadRootMovie(
        const std::string& url, std::unique_ptr<PlayerLoadReceiver> receiver, SecurityContext* context);
    // A file the player itself wants beside a movie (the debugger's debug-information file): the URL
    // streamed into the receiver under the context, with no load flag. Null when nothing started.
    PlayerLoadStreamClient* loadSideFile(
        const std::string& url, std::unique_ptr<PlayerLoadReceiver> receiver, SecurityContext* context);
    // The object that takes the next key press's edit command ahead of the stage focus (held
    // weakly; null clears it). Without a collector nothing is held.
    void setKeyTarget(tbgc::RCObject* target);
    tbgc::RCObject* getKeyTarget() const;
    // The root movie's URL as its load was given it (after its code-page conversion).
    const UrlResolution& rootUrl() const { return m_rootUrl; }
    // A root movie that comes without a load (a worker's, from its bytes) names its URL here.
    void setRootUrl(const char* url) { m_rootUrl.set(url); }
    // The streams of the player's own loads that have not ended.
    size_t liveLoadStreams();
    // Requests the play timer at the interval (at least 1 ms; resolution 400 ms); true when a
    // platform timer runs.
    bool startTimer(int32_t intervalMs);
    int32_t timerIntervalMs() const { return m_timerIntervalMs; }
    // Runs the developer's preload list once: local trusted paths only, errors to the trace output.
    // Answers the preload flag as it was.
    bool preloadMovies();
    // The two URLs differ after decoding and canonicalisation.
    bool urlsDiffer(const char* a, const char* b);

    // The player's security contexts (the current one is that of the script running now).
    SecurityContextTable& securityContexts() { return m_securityContexts; }
    // Whether the current security context may script the object (refusals reported when asked);
    // the player's own code, with no current context, may script anything.
    bool canScriptAccess(const ScriptObject* object, bool report = true);

    // ---- Shared objects (kept by the platform API's natives) ----
    class SharedObjectHost {
    public:
        virtual ~SharedObjectHost() = default;
        // Mode 2 every frame, 1 (flush) when the player's movies are reset.
        virtual void service(int32_t mode) = 0;
    };
    void setSharedObjectHost(std::unique_ptr<SharedObjectHost> host) { m_sharedObjectHost = std::move(host); }
    SharedObjectHost* sharedObjectHost() const { return m_sharedObjectHost.get(); }
    // Flushes every shared object of the player that keeps a local file.
    void flushSharedObjects()
    {
        if (m_sharedObjectHost)
            m_sharedObjectHost->service(1);
    }

    // ---- Shader jobs (kept by the platform API's natives) ----
    class ShaderJobHost {
    public:
        virtual ~ShaderJobHost() = default;
        // Every network phase: the jobs whose work is done complete, in the order they started.
        virtual void poll() = 0;
        // The player closes: the queued jobs are dropped and the worker threads end.
        virtual void shutdown() = 0;
    };
    void setShaderJobHost(std::unique_ptr<ShaderJobHost> host) { m_shaderJobHost = std::move(host); }
    ShaderJobHost* shaderJobHost() const { return m_shaderJobHost.get(); }

    // ---- Security: URL policy, cross-sandbox decisions, settings (CorePlayerSecurity.cpp) ----
    // The URL made absolute against the context's governing URL (the player's content URL without a
    // context).
    virtual void resolveURL(UrlResolution& out, const char* url, SecurityContext* context);
    // Application or trusted content; else the player's script-access settings (none here).
    bool isScriptAccessAllowed(SecurityContext* context);
    // Networking mode 0 "all", 1 "internal", 2 "none"; script-access mode 0 unset (as 3), 1 "always",
    // 2 "never", 3 "sameDomain". Both stay 0 for the life of a player.
    int32_t networkingMode() const { return 0; }
    // Whether the root movie comes over the network from the trusted diagnostics domain of the
    // settings (that host or one under it; never without the setting, never a file URL).
    bool isMakerDomainContent() const;
    int32_t scriptAccessMode() const { return 0; }
    // The page that hosts the player: status 0 with its URL, 1 none, other an error.
    virtual int32_t getSandboxOverride(std::string& /*url*/) { return 1; }
    // Whether content of the context may reach the player's host page (scriptOnly: only the
    // script-access rules apply).
    bool checkCrossSandboxAccess(SecurityContext* context, bool scriptOnly);
    // Whether content of the context may navigate a window to the URL (made absolute first) by its
    // sandbox kind's schemes: remote and local content only on a user action, and then only to the
    // web, mail and (locally) file schemes; runtime and application content anywhere.
    bool isSchemeAllowedForKind(const char* url, SecurityContext* context, bool userAction);
    // A queued older-model request is admitted (1) or dropped and deleted (0).
    int32_t submitUrlRequest(URLRequest* request);
    // The policy files of the request's URL's site are read first; the request goes to the queue once
    // that check is decided, whatever it answers (a request whose check never ends goes with the
    // check). Without a context it goes at once.
    void submitUrlRequestAfterPolicyCheck(std::unique_ptr<URLRequest> request);
    URLRequestQueue& urlRequests() { return m_urlRequests; }
    // A synchronous load permission: 1 allowed, 4 denied, 3 a policy file would have to load.
    int32_t checkLoadAllowedNow(SecurityContext* context, const char* url);
    // Whether code of the loader's context may not read data that came from the URL (of the content
    // context): its own or an accessible context's data may be read; other data only with
    // checkPolicyFile, when a policy file already loaded grants it.
    bool isDataInaccessible(SecurityContext* loader, SecurityContext* content, const char* url, bool checkPolicyFile);
    // The ids of the security reports' texts (CorePlayerDebugger gives them).
    static constexpr int32_t kSecurityMessageConnection = 3;
    static constexpr int32_t kSecurityMessageScriptUrl = 6;
    static constexpr int32_t kSecurityMessageLocalWithFile = 50;
    static constexpr int32_t kSecurityMessageLocalResource = 51;
    static constexpr int32_t kSecurityMessageWindow = 53;
    static constexpr int32_t kSecurityMessageScriptingUrl = 95;
    // Sent to a connected debugger while the security-report flag is set: the notice, the
    // connection report with both URLs and, when reason is not 0, the reason's report.
    void reportSecurityViolation(const char* url, const char* otherUrl, int32_t reason);
    // A refused navigation told to a connected debugger while the security-report flag is set: the
    // notice, then the message with its arguments.
    void reportNavigationDenial(int32_t message, const std::vector<std::string>& arguments);
    // The name of the player's script-access mode in the reports (the mode is always 0: "").
    const char* scriptAccessModeName() const;
    PolicyFileManager& policyFiles() { return m_policyFiles; }
    // The native helpers the network phase services once a tick; the player's pause and resume
    // reach them too.
    MediaComponentManager& mediaComponents() { return m_mediaComponents; }
    // The player's network context, made and registered on first use, in the security context current
    // then (else the root movie's): the load permission checks of native clients, and the policy
    // responses they hand over.
    NetContext& netContext();
    // The net connections told about network changes (NetworkChangeMonitor).
    NetworkChangeListeners& netConnections() { return m_netConnections; }
    // Those told when a movie unloads (the movie's unload step and a Loader's unload tell them).
    MovieUnloadObservers& movieUnloadObservers() { return m_movieUnloadObservers; }
    // What the player runs for a movie that is unloaded and stopped ends: its script timers (each told
    // it was cleared) and its sounds.
    void releaseMovie(ScriptPlayer* movie);
    // A full collection at the collector's next chance (unloadAndStop with its collection flag).
    void requestCollection();
    SettingsManager& settingsManager();
    // The player's signed-library cache ("AssetCache" under the platform's cache root), made on first
    // use; its size limit follows the globals and the settings store as they are at each use.
    CrossDomainCache& assetCache();
    // The remote debugger's connection settings, kept in the player's settings store.
    struct DebuggerSettings {
        bool localhost = false;
        std::string machine;
        bool dontShow = false;
        bool listenForConnection = false;
        int32_t port = 0;
    };
    // Reads the five settings into the record; answers the port.
    int32_t loadDebuggerSettings(DebuggerSettings& record);
    void saveDebuggerSettings(const DebuggerSettings& record);
    // Whether the player's VM core holds a VM-side debugger agent (set by the VM core).
    bool hasVmDebugger() const { return m_vmDebugger; }
    void setVmDebugger(bool present) { m_vmDebugger = present; }
    // What the layers above keep per player for drawing its content (runtime/movie's
    // PlayerRasterResources: the edge store of shape builds, the shared gradient ramps), set by their
    // owner on first use and ended with the player.
    PlayerRenderResources* renderResources() const { return m_renderResources.get(); }
    void setRenderResources(std::unique_ptr<PlayerRenderResources> resources)
    {
        m_renderResources = std::move(resources);
    }

    // ---- Lifecycle: listeners, state bits, pause and throttle ----
    using EventListener = PlayerEventListener;
    enum LifecycleState : uint32_t { kStateOffscreen = 1, kStateBackground = 2, kStateForcedPause = 4 };
    // A player made with the globals holds their lifecycle listener from its construction to its end.
    void addEventListener(EventListener* listener);
    // Removes the first occurrence; the list's storage is freed once it is empty.
    void removeEventListener(EventListener* listener);
    const std::vector<EventListener*>& eventListeners() const { return m_eventListeners; }
    // Hands the event to every listener, in the order they were added.
    void sendLifecycleEvent(PlayerLifecycleEvent event);
    // Hands the text of URL-encoded variables that name a click tag to every listener, in order.
    void notifyClickTag(const char* text);
    uint32_t lifecycleState() const { return m_lifecycleState; }
    void setLifecycleState(uint32_t state) { m_lifecycleState = state; }
    bool isPaused() const { return m_paused; }
    // Pause: the "pause" event (rate 0), a pending render-cache flush served, the sound output told,
    // the play timer withdrawn, "Player paused [name]" logged, the player's threads suspended. Resume
    // (nothing unless paused): the timer restarted, the sound output told, "Player resumed [name]"
    // logged, the "resume" event with the movie's rate, the threads resumed. A second pause does
    // nothing.
    void pause();
    void resume();
    bool secondaryPause() const { return m_secondaryPause; }
    void setSecondaryPause(bool value) { m_secondaryPause = value; }
    bool keepRunning() const { return m_keepRunning; }
    void setKeepRunning(bool value) { m_keepRunning = value; }
    // What keeps an offscreen player running: the video decoders and streams that need a fast tick
    // (activity count A) and the playing sound channels (activity count B).
    int32_t activityCountA() const { return m_videoDemand.load(); }
    int32_t activityCountB() const { return m_soundDemand.load(); }
    int32_t videoDemand() const { return m_videoDemand.load(); }
    int32_t soundDemand() const { return m_soundDemand.load(); }
    void setActivityCounts(int32_t a, int32_t b)
    {
        m_videoDemand.store(a);
        m_soundDemand.store(b);
    }
    // Any thread (decoders and streams): start 1 counts one more demand, any other value one less
    // (never below 0); then the globals recompute the process's activity. While video demand exists
    // and the movie runs at 21 frames per second or more the tick is capped at 20 per second.
    void changeVideoDemand(int32_t start);
    // The mixer, when a channel starts (1) or stops: a start lifts throttling; the last channel
    // stopping while the player is inactive throttles it.
    void changeSoundDemand(int32_t start);
    // 0, or 20 while video demand caps the tick.
    int32_t rateCap() const { return m_rateCap; }
    // Throttles the player to 4 frames per second ("throttle" event, then the two platform
    // requests), or lifts it (the requests with the frame interval, then "resume" with the rate).
    void throttle();
    void unthrottle();
    bool isThrottled() const { return m_throttled; }
    bool isOffscreen() const { return m_lifecycleState & kStateOffscreen; }
    bool isInBackground() const { return m_lifecycleState & kStateBackground; }
    bool isForcedPaused() const { return m_lifecycleState & kStateForcedPause; }
    bool isInactive() const { return m_lifecycleState & (kStateOffscreen | kStateBackground | kStateForcedPause); }
    void setOffscreen(bool on) { setStateBit(kStateOffscreen, on); }
    void setInBackground(bool on) { setStateBit(kStateBackground, on); }
    void setForcedPaused(bool on) { setStateBit(kStateForcedPause, on); }
    bool isHidden() const { return m_hidden; }
    // The platform's events: 3 hidden (throttles an offscreen player), 4 shown, 9 the screen
    // resolution changed (data: width, height), 13 without data a resume that is not selective; 5 to
    // 8 and 10 to 13 go to the event listeners (background, foreground, offscreen, onscreen, forced
    // pause, forced resume, player pause, player resume). Other types are ignored.
    void onPlatformEvent(int32_t type, const int32_t* data);
    // The older model's global object of the root movie's context, whose System.capabilities the
    // screen-resolution event updates (set by the older model; null without one).
    void setLegacyCapabilitiesWriter(LegacyObjectWriter* writer) { m_capabilitiesWriter = writer; }
    // A memory warning's flush waits for the next pause or stop.
    bool renderFlushPending() const { return m_renderFlushPending; }
    // Ends the running script: the worker isolate is told to terminate, then onAbort.
    void abortScripts();
    // The player's own threads, suspended while it is paused.
    ThreadList& threads() { return m_threads; }
    // Set by the VM core around script execution: a quit waits until no script runs.
    void enterScript() { ++m_scriptNesting; }
    void leaveScript() { --m_scriptNesting; }
    bool isRunningScript() const { return m_scriptNesting > 0; }

    // ---- Capabilities and the pingback (PlayerCapabilities.cpp) ----
    // The capabilities' server string of the record; refreshes its policy and DPI fields first.
    std::string buildServerString(LegacyCapabilities& record);
    // Sets the capabilities object's members from the record, in their fixed order.
    void fillCapabilities(LegacyCapabilities& record, LegacyObjectWriter& capabilities);
    // The capabilities members of the script Capabilities class, filled on first use: the fixed
    // record through fillCapabilities, then the platform's own members (completeCapabilities).
    // Later changes of the device are not reflected.
    const CapabilityMembers& capabilityMembers();
    // Reports this runtime version once per application: only when the globals' PingbackUrl setting
    // names an endpoint, the launch is not debug-capable, the platform allows it and the application
    // has an id; the marker written after a 200 or 404 answer keeps later launches quiet. Runs once
    // per player.
    void startPingback();
    void setPingbackTransport(PingbackTransport* transport) { m_pingbackTransport = transport; }
    bool pingbackStarted() const { return m_pingbackStarted; }
    // The answer of the pingback request: a success writes the marker of this version.
    void finishPingback(bool success);
    static constexpr const char* kPingbackUserAgent = "Tapestry/23.0 (runtime version report)";
    static constexpr int32_t kPingbackResponseLimit = 1 << 20;
    // The media activity switch: on or off for every movie of the player.
    void setMediaActive(bool on);
    // ---- "renderState" events of video objects ----
    // Queues the notice once for the delivery after the next paint; a notice is cancelled before its
    // owner goes away.
    void queueRenderState(RenderStateNotice* notice);
    void cancelRenderState(RenderStateNotice* notice);
    // Delivers the notices queued so far, oldest first (those queued meanwhile wait for the next).
    void deliverRenderStates();
    size_t queuedRenderStates() const { return m_renderStateNotices.size(); }
    // The embedded videos of the root and level movies paused for the player's pause, or resumed.
    void suspendEmbeddedVideos(bool resume);
    bool mediaActive() const { return m_mediaActive; }
    // Releases what the player can make again: the stage display's caches.
    void releaseCaches();
    void setTelemetry(TelemetrySink* telemetry) { m_telemetry = telemetry; }
    // ---- Telemetry (CorePlayerTelemetry.cpp) ----
    // When the telemetry settings of the application's folder (or of the bundle, or the companion's)
    // name a peer: the transport, the stream (started) and the front, which become the player's sink
    // and telemetry front. The platform calls it once the application's folder is known.
    void initTelemetry();
    // After each tick: the front's measurements and the stream's commands and flush.
    void serviceTelemetry();
    // Front, stream and transport go, in that order.
    void closeTelemetry();
    // The player's front when its telemetry front is one (the session's, or one a host made over its
    // own stream), else null.
    PlayerTelemetry* playerTelemetry() const;
    // The front while the renderers report their regions to it (it streams and captures display
    // objects), else null.
    PlayerTelemetry* displayObjectCapture() const;
    // The capabilities text the player builds for its content version.
    std::string capabilitiesText();
    TelemetrySink* telemetry() const { return m_telemetry; }
    // The GPU ran out of memory or its drawable storage could not be made: the first report of the
    // player's life sets the flag and answers true, any later one answers false.
    bool reportGpuOutOfMemory()
    {
        const bool first = !m_gpuOutOfMemory;
        m_gpuOutOfMemory = true;
        return first;
    }
    bool gpuOutOfMemory() const { return m_gpuOutOfMemory; }
    TelemetrySink* telemetrySink() override { return m_telemetry; }
    std::string applicationFolder() override { return m_platformServices.applicationFolder; }
    bool mappedLocalUrl(const std::string& url, std::string& fileUrl) override;
    // The URL-to-path table of the player's VM core (set by the core for its life); null without one.
    void setUrlPaths(const UrlPathTable* table) { m_urlPaths = table; }
    // The movie's URL as the window sets it (the root movie's own URL wins); the part after its last
    // '/' names the player in log lines, "Unknown" without a URL or a '/'.
    void setMovieUrl(const std::string& url) { m_movieUrl = url; }
    const std::string& movieUrl() const { return m_movieUrl; }
    std::string movieFileName() const;

private:
    void initialise(CorePlayer* primaryPlayer);
    // Moves the queued messages, in order, to the end of the list.
    void takeAll(AsyncMessageList& into);
    bool hasRegisteredTargets();
    void syncToStreamSound(bool& frameDue);
    // A movie other than the sync master whose playing stream is behind it waits for its sound
    // in the frame phase (its stream has no format, or its position is below the movie's frame
    // and the stream has not ended); never while the player is hidden.
    bool streamHoldsBack(const PlayerMovie& movie) const;
    void unloadAllMovies();
    // Tells the unload observers of each movie given (skipping those without a script movie), in order.
    void announceMoviesUnloaded(const std::vector<PlayerMovie*>& movies);
    void setStateBit(uint32_t bit, bool on)
    {
        m_lifecycleState = on ? (m_lifecycleState | bit) : (m_lifecycleState & ~bit);
    }
    void changeDemand(int32_t start, std::atomic<int32_t>& count);
    void updatePlayerActivity();
    void serveRenderFlush();
    std::string pingbackMarkerDirectory();

    PlayerPlatformHooks& m_platform;
    PlayerPlatformServices m_platformServices;
    std::unique_ptr<PlayerPlatformFactory> m_platformFactory = std::make_unique<PlayerPlatformFactory>();
    std::unique_ptr<CaptureDeviceService> m_captureDevices;
    std::unique_ptr<MouseCursorService> m_mouseCursor;
    std::unique_ptr<GameInput> m_gameInput;
    std::unique_ptr<RemoteNotifierRegistry> m_remoteNotifiers;
    PlacedNodeMakers m_placedNodeMakers;
    CTGlobals* m_globals = nullptr;
    ASyncManager* m_registry;
    tbgc::GC* m_gc = nullptr;
    CorePlayer* m_primaryPlayer = nullptr;
    std::shared_ptr<PlayerDebuggerAgent> m_debuggerAgent;
    std::unique_ptr<CorePlayerDebugger> m_ownDebugger;
    ApplicationDescriptorSource* m_descriptor = nullptr;

    std::unique_ptr<PlayerDisplay> m_stage;
    DisplayListManager m_displayLists;
    std::vector<std::unique_ptr<PlayerDisplay>> m_windowDisplays;
    std::unique_ptr<PlayerMovie> m_rootMovie;
    std::vector<std::unique_ptr<PlayerMovie>> m_levelMovies;
    std::vector<std::pair<int32_t, std::unique_ptr<PlayerMovie>>> m_soundLoaders;
    std::vector<std::unique_ptr<PlayerMovie>> m_unloadedSoundLoaders;
    // Declared before the interval manager: the older model's timers go first.
    std::unique_ptr<PlayerClassic> m_classic;
    std::unique_ptr<LegacyXmlSockets> m_xmlSockets;
    LocalConnectionServiceMaker m_localConnectionMaker = nullptr;
    std::unique_ptr<LocalConnectionService> m_localConnections;
    LegacyNetConnectionServiceMaker m_legacyNetConnectionMaker = nullptr;
    std::unique_ptr<LegacyNetConnectionService> m_legacyNetConnections;
    std::unique_ptr<LegacyVariableLoads> m_variableLoads;
    ClassicDisplayLayer* m_classicDisplayLayer = nullptr;
    ClassicDisplayRoutines m_classicDisplayRoutines = nullptr;
    ClassicPropertyReader m_classicPropertyReader = nullptr;
    ScriptPlayer* m_currentMovie = nullptr;
    ScriptPlayer* m_secondaryMovie = nullptr;
    int32_t m_currentMovieVersion = 0;
    std::unique_ptr<IntervalMgr> m_intervals;
    std::unique_ptr<BoundTextFields> m_boundTextFields;
    std::vector<RenderStateNotice*> m_renderStateNotices;
    std::unique_ptr<PlayerBroadcasts> m_broadcasts;
    PlayerScriptHost* m_scriptHost = nullptr;
    ScriptTimeout* m_scriptTimeout = nullptr;
    std::unique_ptr<PlayerRenderResources> m_renderResources;
    SoundOutput* m_soundOutput = nullptr;
    std::optional<std::vector<std::string>> m_gestureList;
    PointerSettings m_pointerSettings;
    double m_soundBufferTime = 5;
    SoundTransformRecord m_buttonSoundTransform;
    SoundTransformRecord m_globalSoundTransform;
    int32_t m_streamBufferTime = 0;

    TMutex m_queueLock;
    // The stream starts waiting for the network phase (main thread only).
    std::vector<NetworkASyncMessageImpl*> m_streamStarts;
    bool m_streamsStartWithMessages = false;
    MessageQueue m_queue;
    int32_t m_startMs;
    std::atomic<bool> m_closing { false };
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_abortRequested { false };
    bool m_inExternalEvaluation = false;
    bool m_closed = false;
    std::shared_ptr<const void> m_liveness = std::make_shared<const int>(0);
    int32_t m_instanceCounter = 0;
    int32_t m_rootCounter = 0;
    bool m_pendingUnload = false;
    bool m_mergingRebuild = false;
    bool m_closeDone = false;
    bool m_quitStarted = false;
    bool m_quitChecksOff = false;
    bool m_resetting = false;
    uint32_t m_moviesResetCount = 0;
    bool m_active = true;
    bool m_userGesture = false;
    const UrlPathTable* m_urlPaths = nullptr;
    bool m_backgroundExecution = false;
    int32_t m_inputMode = 0;
    int32_t m_modalSections = 0;
    int32_t m_playTimerRequests = 0;
    int32_t m_scriptTimeLimitMs = 0;
    int16_t m_maxRecursionDepth = 0;
    int32_t m_debuggerMode = 2;
    int32_t m_importNesting = 0;
    PlayerDebugger* m_playerDebugger = nullptr;
    MovieLoadObserver* m_movieLoadObserver = nullptr;
    TelemetryFront* m_telemetryFront = nullptr;
    std::vector<PlayerMemoryFigures*> m_memoryFigures;
    std::atomic<uint64_t> m_footprintKB { 0 };
    int32_t m_renderMode = RenderAuto;
    bool m_renderModeKnown = false;
    bool m_uses3D = false;
    bool m_depthAndStencil = false;
    bool m_depthAndStencilKnown = false;
    bool m_limitFramerate = true;
    int32_t m_viewRect[4] = { 0x7ffffff, 0, 0, 0 };
    int32_t m_apiVersion = kDefaultApiVersion;
    bool m_preloadListRun = false;

    // Frame timing.
    std::atomic<bool> m_playing { false };
    bool m_readyToPlay = false;
    bool m_paused = false;
    int32_t m_busyCount = 0;
    int32_t m_tickDepth = 0;
    int32_t m_now = 0;
    int32_t m_framesToAdvance = 0;
    int32_t m_lastFrameTime = 0;
    int32_t m_lastRenderTime = 0;
    int32_t m_workEndTime = 0;
    double m_frameClockBase = 0;
    double m_nextFrameDue = 0;
    RunningAverage m_frameIntervalAverage;
    RunningAverage m_workTimeAverage;
    RunningAverage m_renderTimeAverage;
    int32_t m_renderIntervalTarget = 0;
    int16_t m_renderDivisor = 8;
    int32_t m_nextAdaptTime = 0;
    int32_t m_rateCap = 0;
    int32_t m_framesRun = 0;
    int32_t m_rendersSkipped = 0;
    // The statistics of file logging since playback started.
    int32_t m_statsStart = 0;
    int32_t m_stats10sMark = 0;
    int32_t m_heapSampleMark = 0;
    int64_t m_heapPeak = 0;
    int32_t m_scriptTimeTotal = 0;
    int32_t m_renderTimeTotal = 0;
    int32_t m_renders = 0;
    int32_t m_quality = 2;
    bool m_autoQuality = false;
    bool m_highQuality = true;
    bool m_bestQuality = false;
    bool m_qualityForced = false;
    bool m_linearQuality = false;
    int32_t m_ticksSinceQualityChange = 0;
    int32_t m_lateTicks = 0;
    int32_t m_earlyTicks = 0;
    int32_t m_qualityTicks = 0;
    int32_t m_throttleRequest = 0;
    int32_t m_throttleReported = 0;
    double m_throttledRate = 0;
    int32_t m_syncLag[5] = {};
    int32_t m_syncLagIndex = 0;
    PlayerMovie* m_syncMaster = nullptr;

    std::function<void()> m_wake;
    SecurityContextTable m_securityContexts;
    PlayerPolicyHost m_policyHost { this };
    PolicyFileManager m_policyFiles;
    MediaComponentManager m_mediaComponents;
    std::unique_ptr<NetContextPlayer> m_netContextHost;
    std::unique_ptr<NetContext> m_netContext;
    NetworkChangeListeners m_netConnections;
    std::unique_ptr<PlayerNetworkMonitor> m_networkMonitor;
    // The older model hears of every movie that unloads (its external-interface callbacks go).
    struct ClassicUnloads final : MovieUnloadObserver {
        explicit ClassicUnloads(CorePlayer& player)
            : owner(player)
        {
        }
        void movieUnloaded(ScriptPlayer* movie) override;
        CorePlayer& owner;
    } m_classicUnloads { *this };
    MovieUnloadObservers m_movieUnloadObservers;
    URLRequestQueue m_urlRequests;
    std::unique_ptr<SettingsManager> m_settingsManager;
    std::unique_ptr<SharedObjectHost> m_sharedObjectHost;
    std::unique_ptr<ShaderJobHost> m_shaderJobHost;
    std::unique_ptr<CrossDomainCache> m_assetCache;
    bool m_vmDebugger = false;
    uint8_t m_contentVersionOverride = 0;
    int32_t m_rootMovieVersion = 0;

    std::vector<EventListener*> m_eventListeners;
    EventListener* m_globalsListener = nullptr;
    uint32_t m_lifecycleState = 0;
    bool m_secondaryPause = false;
    bool m_keepRunning = false;
    bool m_throttled = false;
    bool m_mediaActive = true;
    std::atomic<int32_t> m_videoDemand { 0 };
    std::atomic<int32_t> m_soundDemand { 0 };
    std::atomic<int32_t> m_fileTransfers { 0 };
    TMutex m_demandLock;
    bool m_hidden = false;
    bool m_renderFlushPending = false;
    int32_t m_scriptNesting = 0;
    ThreadList m_threads;
    LegacyObjectWriter* m_capabilitiesWriter = nullptr;
    std::unique_ptr<CapabilityMembers> m_capabilityMembers;
    PingbackTransport* m_pingbackTransport = nullptr;
    bool m_pingbackStarted = false;
    bool m_pingbackHadOldVersion = false;
    std::string m_pingbackDirectory;
    std::string m_pingbackOldVersion;
    TelemetrySink* m_telemetry = nullptr;
    std::unique_ptr<PlayerTelemetrySession> m_telemetrySession;
    bool m_gpuOutOfMemory = false;
    // The root URL's texts from the system code page to UTF-8, unless they are UTF-8 already.
    void convertLegacyRootUrl(bool record);
    std::string m_movieUrl;
    UrlResolution m_rootUrl;
    std::unique_ptr<KeyTargetHolder> m_keyTarget;
    // Streams the load into the receiver given.
    // The variable loads' part in the queue: the context of their receiving objects, "onData" on a
    // refusal, and the end of a request's hold on its object.
    SecurityContext* requestObjectContext(LegacyRequestHost& host, const URLRequest& request);
    // The level or clip the request targets gives up what it shows (a level's movie goes, a clip
    // is emptied).
    void unloadTarget(const URLRequest& request);
    bool sendRequestDenied(LegacyRequestHost& host, const URLRequest& request);
    void endVariableRequest(const URLRequest& request);
    PlayerLoadStreamClient* openLoadStreamInto(const LegacyLoad& load, std::unique_ptr<PlayerLoadReceiver> receiver);
    LegacyRequestHost* m_legacyHost = nullptr;
    LibraryMovieMaker* m_libraryMaker = nullptr;
    // The receivers of the libraries whose loads are starting, by level.
    std::vector<std::pair<int32_t, std::unique_ptr<PlayerLoadReceiver>>> m_libraryReceivers;
    std::vector<std::unique_ptr<LoadStreamHost>> m_loadStreams;
    std::string m_baseUrl;
    int32_t m_nextLevel = 1;
    int32_t m_timerIntervalMs = 0;
    int32_t m_timerStartMs[2] = {};
    bool m_preloading = false;
    bool m_preloadListTaken = false;
};

// Opens the player's paste window for the delivery of a paste event: the general clipboard may be
// read until the delivery ends (and at most kPasteWindowMs).
class PasteEventScope {
public:
    static constexpr int32_t kPasteWindowMs = 1000;
    explicit PasteEventScope(CorePlayer& player);
    ~PasteEventScope() { m_player.pasteDeadlineMs = m_saved; }
    PasteEventScope(const PasteEventScope&) = delete;
    PasteEventScope& operator=(const PasteEventScope&) = delete;

private:
    CorePlayer& m_player;
    int64_t m_saved;
};

} // namespace tapestry
