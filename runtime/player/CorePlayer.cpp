#include "runtime/player/CorePlayer.h"
#include "runtime/player/CorePlayerTelemetry.h"
#include "runtime/player/GameInput.h"
#include "runtime/player/RemoteNotifierRegistry.h"

#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/ThreadedSocket.h"
#include "runtime/net/CrossDomainCache.h"
#include "runtime/net/FileReferenceManager.h"
#include "runtime/net/PlayerLoadStream.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/KeyTargetHolder.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/LegacyVariableLoads.h"
#include "runtime/player/LegacyXmlSocket.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/LoadStreamHost.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/player/TraceLog.h"
#include "runtime/player/VirtualGlobals.h"
#include "runtime/telemetry/DebuggerConnection.h"

#include <algorithm>

namespace tapestry {

const char* networkingModeString(int32_t mode)
{
    switch (mode) {
    case 0:
        return "all";
    case 1:
        return "internal";
    case 2:
        return "none";
    default:
        return "";
    }
}

CorePlayer::CorePlayer(PlayerPlatformHooks& platform, CTGlobals& globals, tbgc::GC* gc, CorePlayer* primaryPlayer)
    : m_platform(platform)
    , m_globals(&globals)
    , m_registry(nullptr)
    , m_gc(gc)
    , m_startMs(getTimerMs())
{
    globals.acquire();
    m_registry = &globals.asyncManager();
    m_limitFramerate = globals.settings().limitFramerate;
    initialise(primaryPlayer);
    globals.registerPlayer(this);
    m_globalsListener = globals.lifecycleListener();
    addEventListener(m_globalsListener);
}

CorePlayer::CorePlayer(PlayerPlatformHooks& platform, ASyncManager* registry, tbgc::GC* gc, CorePlayer* primaryPlayer)
    : m_platform(platform)
    , m_registry(registry ? registry : ASyncManager::instance())
    , m_gc(gc)
    , m_startMs(getTimerMs())
{
    if (!m_registry)
        mvmplus::fatalStop("a player was made without a message registry");
    initialise(primaryPlayer);
}

void CorePlayer::initialise(CorePlayer* primaryPlayer)
{
    m_primaryPlayer = primaryPlayer ? primaryPlayer : this;
    if (primaryPlayer) {
        m_platformServices = primaryPlayer->m_platformServices;
        m_placedNodeMakers = primaryPlayer->m_placedNodeMakers;
    }
    m_securityContexts.setPlayer(this);
    m_policyFiles.attach(&m_policyHost);
    m_intervals = std::make_unique<IntervalMgr>(this);
    m_boundTextFields = std::make_unique<BoundTextFields>();
    // The primary player makes the debugger agent; every later player shares it.
    m_debuggerAgent = isPrimary() ? std::make_shared<PlayerDebuggerAgent>() : m_primaryPlayer->m_debuggerAgent;
    m_ownDebugger = std::make_unique<CorePlayerDebugger>(*this);
    m_ownDebugger->attach(m_ownDebugger.get(), m_debuggerAgent);
    m_ownDebugger->setCollector(m_gc);
    m_playerDebugger = m_ownDebugger.get();
}

URLStreamTransfer* CorePlayer::makeURLStreamTransfer(URLStreamCallback* client)
{
    return m_platformServices.urlStreamTransfer ? m_platformServices.urlStreamTransfer(this, client) : nullptr;
}

void CorePlayer::setKeyTarget(tbgc::RCObject* target)
{
    if (!m_keyTarget && target && m_gc)
        m_keyTarget = std::make_unique<KeyTargetHolder>(m_gc);
    if (m_keyTarget)
        m_keyTarget->set(target);
}

tbgc::RCObject* CorePlayer::getKeyTarget() const { return m_keyTarget ? m_keyTarget->get() : nullptr; }

CorePlayer::~CorePlayer()
{
    if (!m_closed)
        CorePlayer::close();
    if (m_netContext)
        m_mediaComponents.remove(m_netContext.get());
    m_gameInput.reset();
    FileReferenceManager::release(this);
    m_loadStreams.clear();
    AsyncMessageList messages;
    takeAll(messages);
    while (NetworkASyncMessageImpl* message = messages.takeFirst())
        message->dispose();
    dropStreamStarts();
    removeEventListener(m_globalsListener);
    if (m_globals)
        m_globals->release();
}

void CorePlayer::writeTraceLine(const char* text)
{
    if (!m_globals || !text)
        return;
    const RuntimeSettings& settings = m_globals->settings();
    if (settings.traceOutputFileEnable || settings.errorReportingEnable)
        traceOutputPrintf(*m_globals, "%s\n", text);
}

bool CorePlayer::needsShutdown() const
{
    if (m_closing.load())
        return false;
    tbgc::GCHeap* heap = tbgc::GCHeap::instance();
    if (heap && heap->status() == tbgc::HeapStatus::Aborting && !tbgc::GCEnterFrame::current())
        return true;
    return m_quit.load();
}

void CorePlayer::shutdownNow()
{
    bool started = false;
    tbgc::enterRuntime(m_gc, [&] {
        started = true;
        m_closing.store(true);
        destroy(this);
    });
    // Without a heap to enter the player is still destroyed, so that it is not left behind.
    if (!started) {
        m_closing.store(true);
        destroy(this);
    }
}

void CorePlayer::destroy(CorePlayer* object) { delete object; }

bool CorePlayer::memoryStatusChange(int32_t, int32_t newStatus)
{
    if (m_closed)
        return true;
    if (newStatus == static_cast<int32_t>(tbgc::HeapStatus::Normal)) {
        if (m_stage)
            m_stage->trimBitmapCache();
        if (!m_playing)
            return false;
        if (m_paused)
            return true;
        m_renderFlushPending = true;
        return true;
    }
    if (newStatus == static_cast<int32_t>(tbgc::HeapStatus::Aborting)) {
        if (m_globals)
            m_globals->setOutOfMemory();
        setAbortRequested(true);
        abortScripts();
    }
    return true;
}

void CorePlayer::abortScripts()
{
    if (m_broadcasts)
        m_broadcasts->terminateWorker();
    m_platform.onAbort();
}

void CorePlayer::close()
{
    if (m_closeDone)
        return;
    m_closeDone = true;
    m_closed = true;
    m_liveness.reset();
    closeTelemetry();
    if (m_globals)
        m_globals->unregisterPlayer(this);
    // The platform's close withdraws its play timer before it calls this one.
    m_playing = false;
    m_playTimerRequests = 0;
    m_broadcasts.reset();
    // The shader jobs' workers end before anything their jobs write into goes.
    if (m_shaderJobHost) {
        m_shaderJobHost->shutdown();
        m_shaderJobHost.reset();
    }
    // Its listeners leave the mailbox while their objects live.
    m_localConnections.reset();
    m_captureDevices.reset();
    m_legacyNetConnections.reset();
    // A timer's callback may close the player: the manager then outlives the pass that runs it.
    if (m_intervals)
        m_intervals->clearAll();
    if (m_intervals && !m_intervals->inPass())
        m_intervals.reset();
    if (!m_intervals)
        m_classic.reset();
    m_securityContexts.setCurrent(nullptr);
    processUrlRequests(true);
    // Streams queued and not started never start.
    dropStreamStarts();
    // The debugger is told the player leaves (the primordial player ends the connection).
    if (m_ownDebugger)
        m_ownDebugger->close(true);
    m_debuggerAgent.reset();
    // Streams still loading are cancelled while their transfers live: the registry's shutdown
    // deletes the transfers of this player.
    m_loadStreams.clear();
    // Policy-file loads end unanswered, their transfers cancelled while they live.
    m_policyFiles.clear();
    m_registry->shutdownPlayer(this);
    unloadAllMovies();
    // The later windows' displays go while the collector their nodes live on is still there.
    std::vector<std::unique_ptr<PlayerDisplay>> windows = std::move(m_windowDisplays);
    windows.clear();
    m_stage.reset();
}

void CorePlayer::unloadAllMovies()
{
    m_soundLoaders.clear();
    m_unloadedSoundLoaders.clear();
    m_levelMovies.clear();
    m_syncMaster = nullptr;
    m_rootMovie.reset();
}

void CorePlayer::announceMoviesUnloaded(const std::vector<PlayerMovie*>& movies)
{
    // The movies' code objects are taken first: the notices run script.
    std::vector<ScriptPlayer*> subjects;
    for (PlayerMovie* movie : movies) {
        if (ScriptPlayer* subject = movie ? movie->scriptMovie() : nullptr)
            subjects.push_back(subject);
    }
    for (ScriptPlayer* subject : subjects)
        m_movieUnloadObservers.notify(subject);
}

void CorePlayer::releaseMovie(ScriptPlayer* movie)
{
    if (!movie)
        return;
    if (m_intervals)
        m_intervals->cancelTimersOfMovie(movie);
    if (m_soundOutput)
        m_soundOutput->stopMovie(movie);
}

void CorePlayer::requestCollection()
{
    if (m_gc)
        m_gc->requestFullCollection();
}

void CorePlayer::setActive(bool active, bool)
{
    PlayerEntry entry(this);
    entry.run([&] {
        if (m_broadcasts)
            m_broadcasts->broadcastActivation(active);
        m_active = active;
    });
}

int32_t CorePlayer::getRenderMode()
{
    if (m_renderModeKnown)
        return m_renderMode;
    m_renderModeKnown = true;
    if (!isPrimary()) {
        m_renderMode = m_primaryPlayer->getRenderMode();
        return m_renderMode;
    }
    m_renderMode = RenderAuto;
    if (!m_descriptor)
        return m_renderMode;
    // The names compare exactly: any other spelling leaves the mode automatic.
    static const char* const kNames[] = { "auto", "cpu", "gpu", "direct" };
    std::optional<std::string> value = m_descriptor->initialWindowValue("renderMode");
    for (int32_t mode = 0; value && mode < 4; ++mode) {
        if (*value == kNames[mode])
            m_renderMode = mode;
    }
    if (m_renderMode == RenderDirect) {
        std::optional<std::string> depth = m_descriptor->initialWindowValue("depthAndStencil");
        m_depthAndStencil = m_platform.resolveDepthAndStencil(depth && *depth == "true");
        m_depthAndStencilKnown = true;
    }
    return m_renderMode;
}

bool CorePlayer::checkDepthAndStencil(bool requested)
{
    getRenderMode();
    // The descriptor's own render mode decides, whatever mode the platform set for the player since.
    if (!m_depthAndStencilKnown && m_descriptor && isPrimary()) {
        std::optional<std::string> mode = m_descriptor->initialWindowValue("renderMode");
        if (mode && *mode == "direct") {
            std::optional<std::string> depth = m_descriptor->initialWindowValue("depthAndStencil");
            m_depthAndStencil = m_platform.resolveDepthAndStencil(depth && *depth == "true");
            m_depthAndStencilKnown = true;
        }
    }
    return !m_depthAndStencilKnown || m_depthAndStencil == requested;
}

void CorePlayer::setRenderMode(int32_t mode)
{
    m_renderMode = mode;
    m_renderModeKnown = true;
}

uint32_t CorePlayer::getSupportedTouchModes()
{
    return isTouchScreen() ? static_cast<uint32_t>(m_inputMode) & 0xff : 0;
}

bool CorePlayer::setInputMode(int32_t mode)
{
    if (isTouchScreen() || mode == 0 || (static_cast<uint32_t>(mode) & getSupportedTouchModes())) {
        m_inputMode = mode;
        return true;
    }
    return false;
}

bool CorePlayer::isTouchScreen()
{
    return m_globals && m_globals->virtualGlobals() && m_globals->virtualGlobals()->isTouchScreenSupported();
}

bool CorePlayer::getSandboxOverride(int32_t& value, bool& flag)
{
    value = 1;
    flag = false;
    return false;
}

bool CorePlayer::getSandboxOverride2(int32_t& value, bool& flag) { return getSandboxOverride(value, flag); }

int32_t CorePlayer::maxBitmapDimension()
{
    int32_t version = getContentVersion();
    if (version > 12)
        return 107374182;
    return version < 10 ? 2880 : 8192;
}

CorePlayer::BitmapSizeLimits CorePlayer::bitmapSizeLimits()
{
    int32_t version = getContentVersion();
    // From version 13 the pixels' bytes (4 per pixel) stay below 2^31.
    if (version >= 13)
        return { 107374182, (int64_t(1) << 29) - 1 };
    if (version <= 9)
        return { 2880, int64_t(2880) * 2880 };
    return { 8191, 16777215 };
}

bool CorePlayer::isBitmapSizeAllowed(int32_t width, int32_t height)
{
    BitmapSizeLimits limits = bitmapSizeLimits();
    return width >= 0 && height >= 0 && width <= limits.maxDimension && height <= limits.maxDimension
        && int64_t(width) * height <= limits.maxPixels;
}

void CorePlayer::setViewRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    if (int64_t(xmax) - xmin >= 2880)
        xmax = xmin + 2880;
    if (int64_t(ymax) - ymin >= 2880)
        ymax = ymin + 2880;
    bool changed = m_viewRect[0] != xmin || m_viewRect[1] != xmax || m_viewRect[2] != ymin || m_viewRect[3] != ymax;
    m_viewRect[0] = xmin;
    m_viewRect[1] = xmax;
    m_viewRect[2] = ymin;
    m_viewRect[3] = ymax;
    if (!changed || !m_stage || !m_stage->usesViewRect())
        return;
    m_stage->resizeToView(2);
    m_stage->resizeWindow();
}

int32_t CorePlayer::scriptTimeLimitMs()
{
    if (m_scriptTimeLimitMs)
        return m_scriptTimeLimitMs;
    int32_t limit = m_platform.defaultScriptTimeLimitMs();
    if (limit > 60000)
        limit = 60000;
    if (m_globals && m_globals->settings().scriptStuckTimeoutMs >= 1)
        limit = m_globals->settings().scriptStuckTimeoutMs;
    m_scriptTimeLimitMs = limit;
    return limit;
}

void CorePlayer::setScriptTimeLimitFromMovie(int32_t ms)
{
    if (ms > 60000)
        ms = 0;
    setScriptTimeLimitFromDebugger(ms);
}

void CorePlayer::setScriptTimeLimitFromDebugger(int32_t ms)
{
    if (ms <= 0)
        ms = m_platform.defaultScriptTimeLimitMs();
    if (m_globals && m_globals->settings().scriptStuckTimeoutMs >= 1)
        ms = m_globals->settings().scriptStuckTimeoutMs;
    m_scriptTimeLimitMs = ms;
}

void CorePlayer::beginModalSection()
{
    if (m_modalSections == 0) {
        // Time in a modal dialog does not count against a running script's deadline.
        if (m_scriptTimeout)
            m_scriptTimeout->pause();
        if (m_playTimerRequests > 0) {
            m_platform.stopPlayTimer();
            --m_playTimerRequests;
        }
    }
    ++m_modalSections;
}

void CorePlayer::endModalSection()
{
    if (m_modalSections <= 0 || --m_modalSections != 0)
        return;
    if (m_scriptTimeout)
        m_scriptTimeout->resume();
    if (m_playing)
        restartTimer();
}

bool CorePlayer::checkQuitRequest()
{
    if (m_quitChecksOff)
        return false;
    bool abort = m_abortRequested.load();
    // Inside script the quit waits for the next check outside it.
    if (isRunningScript())
        return abort;
    if (abort && !m_quitStarted) {
        m_quitStarted = true;
        m_platform.handleFSCommand("FSCommand:quit", "", 0);
        resetMovies(true);
    }
    return abort;
}

void CorePlayer::resetMovies(bool alsoSecurity)
{
    bool wasResetting = m_resetting;
    m_resetting = true;
    flushSharedObjects();
    stopPlaying();
    if (m_soundOutput)
        m_soundOutput->stopPlayer(this);
    m_urlRequests.clear();
    m_registry->shutdownPlayer(this);
    if (m_stage)
        m_stage->resetForNewMovies();
    // What the movies' code made (connections and their streams) ends with them.
    std::vector<PlayerMovie*> unloading;
    if (m_rootMovie)
        unloading.push_back(m_rootMovie.get());
    for (const std::unique_ptr<PlayerMovie>& movie : m_levelMovies)
        unloading.push_back(movie.get());
    announceMoviesUnloaded(unloading);
    unloadAllMovies();
    ++m_moviesResetCount;
    m_readyToPlay = false;
    if (alsoSecurity)
        m_securityContexts.setCurrent(nullptr);
    m_resetting = wasResetting;
}

int32_t CorePlayer::loadDebuggerSettings(DebuggerSettings& record)
{
    SettingsManager& settings = settingsManager();
    record.localhost = settings.getBool("debuggerLocalhost");
    settings.getString("debuggerMachine", record.machine);
    record.dontShow = settings.getBool("debuggerDontShow");
    record.listenForConnection = settings.getBool("debuggerListenForConnection");
    record.port = settings.getInt("debuggerPort");
    return record.port;
}

void CorePlayer::saveDebuggerSettings(const DebuggerSettings& record)
{
    SettingsManager& settings = settingsManager();
    settings.setBool("debuggerLocalhost", record.localhost);
    settings.setString("debuggerMachine", record.machine);
    settings.setBool("debuggerDontShow", record.dontShow);
    settings.setBool("debuggerListenForConnection", record.listenForConnection);
    settings.setInt("debuggerPort", record.port);
}

std::unique_ptr<PlayerMovie> CorePlayer::createLevelMovie(int32_t level)
{
    return m_legacyHost ? m_legacyHost->makeLevelMovie(level) : nullptr;
}

PlayerMovie* CorePlayer::getOrCreateLevel(int32_t level, bool keep, bool force)
{
    if (level > kMaxLevel && !force)
        return nullptr;
    if (level == 0 && !rootMovieIsOlderModel())
        return nullptr;
    if (level == 0 && m_rootMovie && m_rootMovie->hasData() && !keep && !m_resetting)
        resetMovies(false);
    auto reuse = [&](PlayerMovie* movie) {
        if (!keep && (level != 0 || movie->hasData())) {
            announceMoviesUnloaded({ movie });
            movie->resetContent();
        }
        return movie;
    };
    if (m_rootMovie && m_rootMovie->level() == level)
        return reuse(m_rootMovie.get());
    for (const std::unique_ptr<PlayerMovie>& movie : m_levelMovies) {
        if (movie->level() == level)
            return reuse(movie.get());
    }
    std::unique_ptr<PlayerMovie> movie = createLevelMovie(level);
    if (!movie)
        return nullptr;
    PlayerMovie* made = movie.get();
    if (level == 0 && !m_rootMovie)
        m_rootMovie = std::move(movie);
    else
        m_levelMovies.insert(m_levelMovies.begin(), std::move(movie));
    return made;
}

bool CorePlayer::rootMovieIsOlderModel() const { return !m_rootMovie || !m_rootMovie->runsBytecode(); }

void CorePlayer::unloadLevel(int32_t level, SecurityContext* caller)
{
    if (level == 0) {
        if (m_legacyHost && m_legacyHost->unloadHostedLevelZero(caller ? caller : m_securityContexts.current()))
            return;
        if (rootMovieIsOlderModel())
            resetMovies(false);
        return;
    }
    PlayerMovie* unloading = nullptr;
    for (const std::unique_ptr<PlayerMovie>& movie : m_levelMovies) {
        if (movie->level() == level) {
            unloading = movie.get();
            break;
        }
    }
    if (!unloading)
        return;
    announceMoviesUnloaded({ unloading });
    // The notice ran script: the level is looked up again.
    for (auto it = m_levelMovies.begin(); it != m_levelMovies.end(); ++it) {
        if ((*it)->level() == level) {
            if (m_syncMaster == it->get())
                m_syncMaster = nullptr;
            m_levelMovies.erase(it);
            return;
        }
    }
}

void CorePlayer::attachStage(std::unique_ptr<PlayerDisplay> display, std::unique_ptr<PlayerMovie> rootMovie)
{
    m_stage = std::move(display);
    m_rootMovie = std::move(rootMovie);
}

DisplayList* CorePlayer::mainDisplayList() const { return m_stage ? m_stage->displayList() : nullptr; }

void CorePlayer::addWindowDisplay(std::unique_ptr<PlayerDisplay> display)
{
    if (display)
        m_windowDisplays.push_back(std::move(display));
}

bool CorePlayer::releaseWindowDisplay(DisplayList* list)
{
    auto found = std::find_if(m_windowDisplays.begin(), m_windowDisplays.end(),
        [list](const std::unique_ptr<PlayerDisplay>& display) { return list && display->displayList() == list; });
    if (found == m_windowDisplays.end())
        return false;
    // Off the player's list first, so a repaint or close its going sets off does not find it.
    std::unique_ptr<PlayerDisplay> display = std::move(*found);
    m_windowDisplays.erase(found);
    display.reset();
    return true;
}

void CorePlayer::addLevelMovie(std::unique_ptr<PlayerMovie> movie) { m_levelMovies.push_back(std::move(movie)); }

void CorePlayer::addSoundLoader(int32_t index, std::unique_ptr<PlayerMovie> loader)
{
    unloadSoundLoader(index);
    if (loader)
        m_soundLoaders.emplace_back(index, std::move(loader));
}

PlayerMovie* CorePlayer::findLoaderByIndex(int32_t index) const
{
    for (const auto& entry : m_soundLoaders) {
        if (entry.first == index)
            return entry.second.get();
    }
    return nullptr;
}

void CorePlayer::unloadSoundLoader(int32_t index)
{
    for (auto it = m_soundLoaders.begin(); it != m_soundLoaders.end(); ++it) {
        if (it->first == index) {
            m_unloadedSoundLoaders.push_back(std::move(it->second));
            m_soundLoaders.erase(it);
            return;
        }
    }
}

bool CorePlayer::isInPasteWindow() const { return pasteDeadlineMs != 0 && getTimerMs() < pasteDeadlineMs; }

PasteEventScope::PasteEventScope(CorePlayer& player)
    : m_player(player)
    , m_saved(player.pasteDeadlineMs)
{
    player.pasteDeadlineMs = static_cast<int64_t>(getTimerMs()) + kPasteWindowMs;
}

void CorePlayer::installPlatformFactory(std::unique_ptr<PlayerPlatformFactory> factory)
{
    m_captureDevices.reset();
    m_mouseCursor.reset();
    m_platformFactory = factory ? std::move(factory) : std::make_unique<PlayerPlatformFactory>();
}

MediaPickerService* CorePlayer::mediaPickers()
{
    return m_platformFactory ? m_platformFactory->mediaPickers() : nullptr;
}

CaptureDeviceService& CorePlayer::captureDevices()
{
    if (!m_captureDevices)
        m_captureDevices = m_platformFactory->createCaptureDevices(this);
    return *m_captureDevices;
}

MouseCursorService& CorePlayer::mouseCursor()
{
    if (!m_mouseCursor)
        m_mouseCursor = m_platformFactory->createMouseCursor(this);
    return *m_mouseCursor;
}

GameInput* CorePlayer::gameInput()
{
    if (!m_gameInput && m_platformServices.gameInput)
        m_gameInput = m_platformServices.gameInput(this);
    return m_gameInput.get();
}

RemoteNotifierRegistry* CorePlayer::remoteNotifierRegistry()
{
    if (!m_remoteNotifiers)
        m_remoteNotifiers = std::make_unique<RemoteNotifierRegistry>();
    return m_remoteNotifiers.get();
}

int32_t CorePlayer::getContentVersion() const
{
    if (m_closing.load())
        return 0;
    if (m_contentVersionOverride)
        return m_contentVersionOverride;
    return m_rootMovie ? m_rootMovie->getVersion() : 0;
}

ClassicPlayer* CorePlayer::classicPlayer()
{
    if (!m_classic && m_gc && !m_closed) {
        m_classic = std::make_unique<PlayerClassic>(*this);
        m_movieUnloadObservers.add(&m_classicUnloads);
    }
    return m_classic.get();
}

void CorePlayer::ClassicUnloads::movieUnloaded(ScriptPlayer* movie)
{
    if (owner.m_classic)
        owner.m_classic->movieUnloaded(movie);
}

ClassicPlayer* CorePlayer::existingClassicPlayer() const { return m_classic.get(); }

bool CorePlayer::broadcastToGlobal(const char* path, const char* method, const bool* argument)
{
    ClassicPlayer* classic = existingClassicPlayer();
    if (!classic)
        return false;
    ScriptAtom value;
    if (argument)
        value.setBoolean(*argument);
    return broadcastToGlobals(*classic, path, method, &value, argument ? 1 : 0, false, false);
}

LocalConnectionService* CorePlayer::localConnections()
{
    if (!m_localConnections && m_localConnectionMaker && !m_closed)
        m_localConnections = m_localConnectionMaker(*this);
    return m_localConnections.get();
}

LegacyNetConnectionService* CorePlayer::legacyNetConnections()
{
    if (!m_legacyNetConnections && m_legacyNetConnectionMaker && !m_closed)
        m_legacyNetConnections = m_legacyNetConnectionMaker(*this);
    return m_legacyNetConnections.get();
}

LegacyXmlSockets& CorePlayer::legacyXmlSockets()
{
    if (!m_xmlSockets)
        m_xmlSockets = std::make_unique<LegacyXmlSockets>(*this);
    return *m_xmlSockets;
}

void CorePlayer::setIntervalManager(std::unique_ptr<IntervalMgr> manager) { m_intervals = std::move(manager); }

void CorePlayer::setBroadcasts(std::unique_ptr<PlayerBroadcasts> broadcasts) { m_broadcasts = std::move(broadcasts); }

PlayerNetworkMonitor* CorePlayer::networkMonitor()
{
    if (!m_networkMonitor)
        m_networkMonitor = std::make_unique<PlayerNetworkMonitor>();
    return m_networkMonitor.get();
}

int32_t CorePlayer::getTimerMillis()
{
    return static_cast<int32_t>(static_cast<uint32_t>(getTimerMs()) - static_cast<uint32_t>(m_startMs));
}

void CorePlayer::wakeMainThreadForAsyncMessages()
{
    if (m_wake)
        m_wake();
}

void CorePlayer::enqueueAsyncMessage(NetworkASyncMessageImpl* message)
{
    // Once queued, the message belongs to the main thread, which may run and dispose it at once:
    // its target id is read before it is handed over.
    int32_t targetId = message->targetId;
    {
        CriticalSectionGuard guard(&m_queueLock);
        bool wokenBefore = !m_queue.messages.isEmpty();
        m_queue.messages.pushBack(message);
        // The main thread was woken for an earlier message.
        if (wokenBefore)
            return;
    }
    // A message for a target that is gone wakes nobody; the next drain disposes it.
    if (findNetworkASync(*m_registry, targetId))
        wakeMainThreadForAsyncMessages();
}

void CorePlayer::takeAll(AsyncMessageList& into)
{
    CriticalSectionGuard guard(&m_queueLock);
    while (NetworkASyncMessageImpl* message = m_queue.messages.takeFirst())
        into.pushBack(message);
}

bool CorePlayer::hasRegisteredTargets()
{
    ASyncManager::PlayerIteration iteration(*m_registry, this);
    return iteration.nextForPlayer();
}

void CorePlayer::drainAsyncMessages(int32_t budgetMs)
{
    int32_t start = getTimerMillis();
    int32_t elapsed = 0;
    bool first = true;
    for (;;) {
        NetworkASyncMessageImpl* message = nullptr;
        bool budgetSpent = false;
        {
            CriticalSectionGuard guard(&m_queueLock);
            // A drain further up the stack is running.
            if (first && m_queue.draining)
                return;
            m_queue.draining = true;
            if (m_queue.messages.isEmpty()) {
                m_queue.draining = false;
                return;
            }
            if (elapsed > budgetMs) {
                budgetSpent = true;
                m_queue.draining = false;
            } else {
                message = m_queue.messages.takeFirst();
            }
        }
        if (budgetSpent) {
            // Messages are left: come back soon while the player has targets.
            if (hasRegisteredTargets())
                wakeMainThreadForAsyncMessages();
            return;
        }
        bool completed = true;
        if (NetworkASync* target = findNetworkASync(*m_registry, message->targetId)) {
            if (needsShutdown()) {
                message->dispose();
                shutdownNow();
                return;
            }
            PlayerEntry entry(this, false);
            completed = entry.run([&] { message->run(target); });
        }
        message->dispose();
        if (!completed) {
            // The heap is gone or aborted the message: the drain ends, and the next one may start.
            CriticalSectionGuard guard(&m_queueLock);
            m_queue.draining = false;
            return;
        }
        elapsed = getTimerMillis() - start;
        first = false;
    }
}

void CorePlayer::processAsyncMessages(int32_t budgetMs)
{
    if (m_tickDepth <= 0)
        drainAsyncMessages(budgetMs);
}

void CorePlayer::queueStreamStart(NetworkASyncMessageImpl* message)
{
    if (m_streamsStartWithMessages) {
        enqueueAsyncMessage(message);
        return;
    }
    if (isClosing() || m_closed) {
        message->dispose();
        return;
    }
    m_streamStarts.push_back(message);
}

void CorePlayer::startQueuedStreams()
{
    // Streams queued while these start wait for the next network phase.
    std::vector<NetworkASyncMessageImpl*> starts;
    starts.swap(m_streamStarts);
    for (size_t i = 0; i < starts.size(); ++i) {
        NetworkASyncMessageImpl* message = starts[i];
        if (!isClosing() && !m_closed) {
            if (NetworkASync* target = findNetworkASync(*m_registry, message->targetId))
                message->run(target);
        }
        message->dispose();
    }
}

void CorePlayer::dropStreamStarts()
{
    std::vector<NetworkASyncMessageImpl*> starts;
    starts.swap(m_streamStarts);
    for (NetworkASyncMessageImpl* message : starts)
        message->dispose();
}

void CorePlayer::dropAsyncMessagesOfClosingPlayer()
{
    dropStreamStarts();
    {
        CriticalSectionGuard guard(&m_queueLock);
        m_queue.draining = true;
    }
    // Targets are looked up without the queue lock held, so that the registry's lock is never taken
    // inside it.
    AsyncMessageList taken;
    AsyncMessageList kept;
    takeAll(taken);
    while (NetworkASyncMessageImpl* message = taken.takeFirst()) {
        NetworkASync* target = findNetworkASync(*m_registry, message->targetId);
        if (target && target->player() != this && !target->isFinished())
            kept.pushBack(message);
        else
            message->dispose();
    }
    CriticalSectionGuard guard(&m_queueLock);
    // The kept messages go before any that arrived meanwhile.
    while (NetworkASyncMessageImpl* message = kept.last()) {
        kept.remove(message);
        m_queue.messages.pushFront(message);
    }
    m_queue.draining = false;
}

namespace {

// What the network context asks of its player: closing, no global trust in this runtime, the
// asynchronous cross-site permission of a context's code, and the player's policy-file manager.
class PlayerNetContextHost final : public NetContextPlayer {
public:
    explicit PlayerNetContextHost(CorePlayer& player)
        : m_player(player)
    {
    }
    bool shuttingDown() override { return m_player.isClosing() || m_player.quitRequested(); }
    bool globallyTrusted() override { return false; }
    void checkLoadAllowed(const std::string& url, void* securityContext, std::function<void(bool)> done) override
    {
        auto* context = static_cast<SecurityContext*>(securityContext);
        const char* contextUrl = context ? context->getFinalUrl() : nullptr;
        LoadPermissionRequest* request = LoadPermissionRequest::create(
            &m_player, context, [done](LoadPermissionRequest&, bool allowed) { done(allowed); },
            contextUrl ? contextUrl : "", url.c_str(), LoadPermissionRequest::siteRuleFor(context));
        if (!request) {
            done(false);
            return;
        }
        request->checkLoadAllowed();
    }
    PolicyFileManager* policyFileManager() override { return &m_player.policyFiles(); }

private:
    CorePlayer& m_player;
};

} // namespace

NetContext& CorePlayer::netContext()
{
    if (!m_netContext) {
        m_netContextHost = std::make_unique<PlayerNetContextHost>(*this);
        m_netContext = std::make_unique<NetContext>();
        m_netContext->player = m_netContextHost.get();
        SecurityContext* current = m_securityContexts.current();
        m_netContext->securityContext = current ? current : rootSecurityContext;
        m_mediaComponents.add(m_netContext.get());
    }
    return *m_netContext;
}

void CorePlayer::serviceNetworkObjects() { tapestry::serviceNetworkObjects(*m_registry, this); }

bool CorePlayer::canScriptAccess(const ScriptObject* object, bool report)
{
    SecurityContext* current = m_securityContexts.current();
    if (!current)
        return true;
    return object && current->canAccess(object->getSecurityContext(), report);
}

namespace {

// The quality names with their switches: bits 0-2 the mode, bit 3 automatic, bit 4 best, bit 5
// linear.
struct QualityRecord {
    const char* name;
    uint8_t flags;
};
constexpr QualityRecord kQualityTable[]
    = { { "LOW", 0 }, { "MEDIUM", 1 }, { "HIGH", 2 }, { "AUTOLOW", 8 }, { "AUTOMEDIUM", 9 }, { "AUTOHIGH", 10 },
          { "BEST", 18 }, { "8X8", 19 }, { "16X16", 20 }, { "8X8LINEAR", 51 }, { "16X16LINEAR", 52 } };

// Equal but for the case of the letters A to Z.
bool equalsIgnoringLetterCase(const char* a, const char* b)
{
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
    }
    return *a == *b;
}

} // namespace

bool CorePlayer::setQualityByName(const char* name)
{
    if (!name)
        return false;
    for (const QualityRecord& record : kQualityTable) {
        if (!equalsIgnoringLetterCase(name, record.name))
            continue;
        m_quality = record.flags & 7;
        m_autoQuality = record.flags & 8;
        m_bestQuality = record.flags & 16;
        m_linearQuality = record.flags & 32;
        m_highQuality = m_quality == 2;
        if (m_stage)
            m_stage->resizeToView(2);
        return true;
    }
    return false;
}

const char* CorePlayer::qualityName() const
{
    switch (m_quality) {
    case 0:
        return "LOW";
    case 1:
        return "MEDIUM";
    case 2:
        return m_bestQuality ? "BEST" : "HIGH";
    case 3:
        return "8X8";
    case 4:
        return "16X16";
    default:
        return nullptr;
    }
}

} // namespace tapestry
