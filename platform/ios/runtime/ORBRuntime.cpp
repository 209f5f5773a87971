#include "platform/ios/runtime/ORBRuntime.h"

#include "generated/player/PlayerErrorIds.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/host/keystore/FileItemStore.h"
#include "platform/host/net/BsdDatagramSocket.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/runtime/AppServicesHooks.h"
#include "platform/ios/runtime/CTGameInput.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/CTSensorSources.h"
#include "platform/ios/runtime/HostNetworkChangeMonitor.h"
#include "platform/ios/runtime/LifecycleListener.h"
#include "platform/ios/runtime/NativeExtensions.h"
#include "platform/ios/runtime/PasteboardClipboard.h"
#include "platform/ios/runtime/PlatformShellServices.h"
#include "platform/ios/runtime/SWFPlayer.h"
#include "platform/ios/runtime/WorkerPlayer.h"
#include "platform/ios/text/TextDevice.h"
#include "platform/ios/view/CTStageView.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/ApplicationObject.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/WindowObject.h"
#include "runtime/api/natives/globalization/GlobalizationNatives.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/media/Microphone.h"
#include "runtime/media/SpeakerManager.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/GlyphCacheHooks.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/moviedebugger/MovieDebuggerAgent.h"
#include "runtime/moviedebugger/RootMoviePlayback.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/net/PlatformHttpClient.h"
#include "runtime/net/Sha256.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/services/EncryptedLocalStore.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/stage/RootMovieFile.h"
#include "runtime/stage/RootMovieReceiver.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/StageTimelineHost.h"
#include "runtime/stage/View.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/workers/Aggregate.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace tapestry {

namespace {
// The runtime whose stage turns the accelerometer samples and whose run loop reads them.
ORBRuntime* s_sensorRuntime = nullptr;
// The maker of the process's microphone devices for the globals' device managers' set-up.
MicrophoneManager* (*s_microphoneMaker)() = nullptr;
} // namespace

class ORBRuntime::InitialWindowRoot final : public tbgc::GCRoot {
public:
    explicit InitialWindowRoot(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(window.get());
        return false;
    }

    tbgc::GCMember<mvmplus::BaseObject> window;
};

ORBRuntime::ORBRuntime()
    : ORBRuntime(Platform {})
{
}

ORBRuntime::ORBRuntime(const Platform& platform)
    : m_platform(platform)
    , m_screens(std::make_unique<PlatformScreenServices>())
    , m_gc(new tbgc::GC(tbgc::GCHeap::instance(), tbgc::GCConfig()))
    , m_scope(std::make_unique<tbgc::GCEnterScope>(m_gc))
    , m_files(std::make_unique<PlatformFileSystem>())
{
    // Device fonts: the installed faces through fontconfig.
}

ORBRuntime::~ORBRuntime()
{
    if (s_sensorRuntime == this)
        s_sensorRuntime = nullptr;
    // No network notice reaches a player that is going.
    m_networkMonitor.reset();
    // The window goes with the VM core, which no longer tells the runtime of closed windows.
    m_initialWindow.reset();
    if (m_core) {
        if (ApiEventDispatch* dispatch = ApiEventDispatch::of(m_core.get()))
            dispatch->setWindowClosedCallback(nullptr);
    }
    if (m_player)
        m_player->platformServices().application = nullptr;
    if (m_application && m_player)
        m_player->platformServices().applicationFolder.clear();
    endWorkers();
    // The microphones let go of their streams and loopback movies while these still live (the
    // player's capture devices go with the factory that made them); their script objects go later
    // with the core and touch only their links.
    if (m_player)
        m_player->installPlatformFactory(nullptr);
    m_toplevel = nullptr;
    closeStage();
    if (m_stage)
        m_stage->detachRootMovie();
    m_stage = nullptr;
    forgetExtensionLibraries();
    m_core.reset();
    // The contexts leave the player's table and the movies the player before it closes.
    m_extensionLibraries.clear();
    forgetRootContext();
    m_applicationContext.reset();
    if (m_player && m_player->ownDebugger())
        m_player->ownDebugger()->setPlayback(nullptr);
    m_rootPlayback.reset();
    m_rootMovie.reset();
    m_applicationMovie.reset();
    m_appServicesHooks.reset();
    m_application.reset();
    if (m_player)
        m_player->setMovieLoadObserver(nullptr);
    if (m_player && m_player->ownDebugger())
        m_player->ownDebugger()->classicInspector().setMovies(nullptr);
    m_movieDebugger.reset();
    if (m_platformPlayer)
        m_platformPlayer->closePlayer();
    m_platformPlayer.reset();
    m_player = nullptr;
    m_entered = false;
    // Registration order: a vector's own destruction would run its elements last to first.
    for (std::unique_ptr<ExitEntry>& entry : m_exitRegistry)
        entry.reset();
    m_exitRegistry.clear();
    m_scope->unlockWithoutEdgeWork();
    m_scope.reset();
    delete m_gc;
}

void ORBRuntime::start(const std::string& currentDirectory, const std::string& contentFolder, bool debug)
{
    if (m_player)
        return;
    // The globals this runtime's player makes: the program's sound output, the platform's lifecycle
    // listener, the steps of the glyph cache and the release of the globalization services.
    GlobalsServices services;
    services.soundOutput = m_platform.soundOutput;
    services.lifecycleListener = makeLifecycleListener;
    services.glyphCacheFrameTick = glyphCacheFrameTick;
    services.releaseGlyphCache = releaseGlyphCache;
    services.releaseLocaleServices = globalization::releaseLocaleServices;
    // The sensor sources over the host's devices, turned with this runtime's stage.
    s_sensorRuntime = this;
    services.virtualGlobals = [](CTGlobals* globals) -> VirtualGlobals* {
        SensorPlatform platform = SensorPlatform::host(nullptr);
        platform.makeAccelerometer = [] {
            CTPlayer* player = s_sensorRuntime ? s_sensorRuntime->player() : nullptr;
            return makeSdlAccelerometer(player ? player->runLoop() : nullptr);
        };
        platform.stageOrientation = []() -> const char* {
            CTPlayer* player = s_sensorRuntime ? s_sensorRuntime->player() : nullptr;
            View* view = player ? player->view() : nullptr;
            return view ? view->getOrientation() : nullptr;
        };
        return new IosVirtualGlobals(globals, std::move(platform));
    };
    // The process's proxy server: one per process, kept by the globals and asked by the runtime's
    // own HTTP client and RTMP transports as well.
    s_microphoneMaker = m_platform.microphones;
    services.createDeviceManagers = [](CTGlobals& globals) {
        // The speaker manager of stream sound outputs and the microphone devices, one per process.
        globals.setSpeakerManager(SpeakerManager::create());
        globals.setMicrophoneManager(
            std::shared_ptr<MicrophoneManager>(s_microphoneMaker ? s_microphoneMaker() : nullptr));
        std::shared_ptr<ProxyServer> proxies = ProxyServer::create();
        setSystemProxyLookup(
            [proxies](const std::string& host, bool secure, std::string& proxyHost, int32_t& proxyPort) {
                return proxies->getProxy(host.c_str(), secure, proxyHost, proxyPort);
            });
        globals.setProxyServer(std::move(proxies));
    };
    services.destroyDeviceManagers = [](CTGlobals& globals) {
        setSystemProxyLookup(nullptr);
        globals.setProxyServer(nullptr);
        // The devices stop their capture threads as they go (the players' capture devices went with
        // their players).
        globals.setMicrophoneManager(nullptr);
        SpeakerManager::release(globals.speakerManager());
        globals.setSpeakerManager(nullptr);
    };
    m_platformPlayer = std::make_unique<SWFPlayer>(m_gc, debug, services, m_platform.gl, m_platform.network);
    m_player = m_platformPlayer->getPlayer();
    m_player->setRuntime(this);
    // The Screen API's screens are the device's; fields in device fonts draw through the platform's
    // text device.
    m_player->platformServices().screens = m_screens.get();
    // Script clipboards are the host's pasteboards.
    m_player->platformServices().clipboard = &PasteboardClipboard::make;
    // Game input over SDL's game controllers, shared by the process's players.
    m_player->platformServices().gameInput = [](CorePlayer* player) -> std::unique_ptr<GameInput> {
        static HostGameControllers controllers;
        if (!controllers.started() && !controllers.start().ok())
            return nullptr;
        CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
        std::string version = descriptor ? descriptor->device().systemVersion : DeviceProfile::pad().systemVersion;
        return makePlayerGameInput(player, &controllers, std::strtof(version.c_str(), nullptr));
    };
    // The players of background workers are headless players of this platform.
    m_player->platformServices().workerPlatform = &HeadlessWorkerPlatform::make;
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    m_player->platformServices().deviceText = textDeviceMaker(descriptor && descriptor->renderMode() == "gpu");
    m_debug = debug;
    // A debug launch's player knows the movies for its debugger.
    if (debug && m_player->ownDebugger()) {
        m_movieDebugger = std::make_unique<MovieDebuggerAgent>(*m_player->ownDebugger());
        m_player->setMovieLoadObserver(m_movieDebugger.get());
        m_player->ownDebugger()->classicInspector().setMovies(m_movieDebugger.get());
        m_movieDebugger->setInspector(&m_player->ownDebugger()->classicInspector());
    }
    m_maxMovieVersion = kDefaultMaxMovieVersion;
    m_applicationMovie = std::make_unique<ScriptPlayer>(m_player);
    m_core = std::make_unique<PlayerMvmCore>(m_player, debug, apiLibrary());
    // The application's own context: the application sandbox, whose code every access check lets through.
    m_applicationOrigin.kind = kApplicationSandbox;
    m_applicationOrigin.isApplication = true;
    m_applicationOrigin.url.set(kApplicationOriginUrl);
    m_applicationOrigin.delegate = SandboxDelegate::forKind(kApplicationSandbox);
    m_applicationOrigin.table = &m_player->securityContexts();
    m_applicationContext = std::make_unique<SecurityContext>(&m_player->securityContexts(), m_applicationMovie.get(),
        kApplicationOriginUrl, kApplicationContentVersion, 1, false, &m_applicationOrigin, &m_applicationOrigin);
    m_toplevel = m_core->createPlayerToplevel();
    startWorkers();
    m_startDirectory = currentDirectory;
    m_contentFolder = contentFolder;
    m_entered = true;
}

void ORBRuntime::startWorkers()
{
    Aggregate::setIsolateFactory(&PlayerIsolate::create);
    m_aggregate = new Aggregate();
    m_aggregate->addRef();
    m_primordial = static_cast<PlayerIsolate*>(m_aggregate->newIsolate(nullptr));
    if (!m_primordial)
        return;
    m_primordial->addRef();
    m_primordial->bindPrimordialCore(m_player, m_core.get());
}

void ORBRuntime::endWorkers()
{
    if (!m_aggregate)
        return;
    // Every worker is asked to finish and joined before the main core goes.
    m_aggregate->terminateAll();
    if (m_primordial)
        m_primordial->unbindPrimordialCore(m_core.get());
    m_aggregate->waitForAllAndJoin();
    if (m_primordial)
        m_primordial->release();
    m_primordial = nullptr;
    m_aggregate->release();
    m_aggregate = nullptr;
    if (m_core)
        m_core->clearInterrupt();
}

bool ORBRuntime::rootMovieFrame(SRECT& frame) const
{
    if (!m_rootMovie || !m_rootMovie->headerParsed())
        return false;
    frame = m_rootMovie->frameRect();
    return true;
}

bool ORBRuntime::appUrlPath(const std::string& root, const std::string& url, std::string& path)
{
    return UrlResolution::pathUnderRoot(url, "app", root, path);
}

Result<ORBRuntime::EnteredVM> ORBRuntime::enterVM(CTAppDescriptor& descriptor)
{
    if (!m_entered)
        return Error { "the runtime was not started" };
    mvmplus::ExceptionFrame frame(m_core.get());
    try {
        Result<EnteredVM> entered = runVMEntry(descriptor);
        frame.endTryFrame();
        return entered;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        return entryError(m_core->currentException());
    }
}

void ORBRuntime::makeAppServicesHooks()
{
    LumenFileString support;
    std::string supportRoot = m_files->applicationStorageRoot(&support, nullptr) ? support.utf8() : std::string();
    m_appServicesHooks = std::make_unique<AppServicesHooks>(
        m_application.get(), m_applicationContext.get(), m_applicationRoot, supportRoot);
    // The VM core asks it whether running code holds a right.
    m_core->setPrivilegeHook(m_appServicesHooks.get());
}

Error ORBRuntime::entryError(mvmplus::Exception* exception)
{
    Error error { "an uncaught script error", 0 };
    mvmplus::Atom thrown = exception ? exception->atom() : mvmplus::undefinedAtom;
    if (m_toplevel && m_toplevel->builtinClass(mvmplus::kClassError)->isInstance(thrown)) {
        error.code = mvmplus::atomToInt32(m_toplevel->getPublicProperty(thrown, "errorID"));
        mvmplus::String* message
            = mvmplus::atomToString(m_core.get(), m_toplevel->getPublicProperty(thrown, "message"));
        if (message) {
            mvmplus::Utf8StringBuffer bytes(message);
            error.message.assign(bytes.data(), static_cast<size_t>(bytes.length()));
        }
    }
    if (!m_entryFailure.empty())
        error.message += ": " + m_entryFailure;
    return error;
}

Stage& ORBRuntime::openStage(const StageShell& shell, CTStageView* stageView)
{
    closeStage();
    m_ownedStage = std::make_unique<Stage>(*m_player, shell);
    m_player->setStage(m_ownedStage.get());
    m_stage = m_ownedStage.get();
    if (stageView) {
        m_stageView = stageView;
        stageView->setStage(m_ownedStage.get());
        m_player->setStageView(stageView);
    }
    return *m_ownedStage;
}

void ORBRuntime::closeStage()
{
    if (!m_ownedStage)
        return;
    m_ownedStage->detachRootMovie();
    if (m_stage == m_ownedStage.get())
        m_stage = nullptr;
    if (m_player && m_player->windowDisplayList() == &m_ownedStage->displayList())
        m_player->setStage(nullptr);
    if (m_stageView && m_stageView->stage() == m_ownedStage.get())
        m_stageView->setStage(nullptr);
    m_stageView = nullptr;
    m_ownedStage.reset();
}

void ORBRuntime::forgetRootContext()
{
    if (m_player && m_player->rootSecurityContext == m_rootContext.get())
        m_player->rootSecurityContext = nullptr;
    m_rootContext.reset();
}

void ORBRuntime::makeRootContext(const std::string& url, bool remote)
{
    forgetRootContext();
    if (m_stage)
        m_stage->detachRootMovie();
    if (m_player->ownDebugger())
        m_player->ownDebugger()->setPlayback(nullptr);
    m_rootPlayback.reset();
    m_rootMovie = std::make_unique<ScriptPlayer>(m_player);
    m_rootMovie->setUrl(url.c_str());
    // A debug launch's debugger plays, steps and shows the menu state of the root movie.
    if (m_movieDebugger && m_player->ownDebugger()) {
        m_rootPlayback = std::make_unique<RootMoviePlayback>(*m_rootMovie);
        m_player->ownDebugger()->setPlayback(m_rootPlayback.get());
    }
    // "app:" content is the application's; other content is remote.
    m_rootOrigin = SecurityOrigin();
    m_rootOrigin.kind = remote ? kRemoteSandbox : kApplicationSandbox;
    m_rootOrigin.isApplication = !remote;
    m_rootOrigin.url.set(url.c_str());
    // The kind's access delegate decides what the content may open (an application movie reads
    // local files and every network URL; remote content has none and follows the remote rules).
    m_rootOrigin.delegate = SandboxDelegate::forKind(m_rootOrigin.kind);
    m_rootOrigin.table = &m_player->securityContexts();
    m_rootContext = std::make_unique<SecurityContext>(&m_player->securityContexts(), m_rootMovie.get(), url.c_str(),
        m_maxMovieVersion, 1, false, &m_rootOrigin, &m_rootOrigin);
    // The player's checks against the root movie (the stage's owner, the older model's loading
    // switch) read it from the player.
    m_player->rootSecurityContext = m_rootContext.get();
}

namespace {

// A debug-mode descriptor's debugger connection: listening on its incoming port unless that is -1,
// and connecting out to its debug host when it names one (else the host is never prompted for).
void writeDebuggerSettings(CorePlayer& player, CTAppDescriptor& descriptor)
{
    CorePlayer::DebuggerSettings settings;
    player.loadDebuggerSettings(settings);
    settings.port = descriptor.incomingDebugPort();
    settings.listenForConnection = settings.port != -1;
    const std::optional<std::string>& host = descriptor.debugHost();
    if (host && !host->empty()) {
        settings.machine = *host;
        settings.localhost = false;
        settings.dontShow = false;
    } else {
        settings.dontShow = true;
    }
    player.saveDebuggerSettings(settings);
}

} // namespace

Result<ORBRuntime::EnteredVM> ORBRuntime::runVMEntry(CTAppDescriptor& descriptor)
{
    m_descriptor = &descriptor;
    m_entryFailure.clear();
    if (!m_debuggerSettingsWritten && m_player && descriptor.debugMode()) {
        m_debuggerSettingsWritten = true;
        writeDebuggerSettings(*m_player, descriptor);
    }
    if (ApiEventDispatch* dispatch = ApiEventDispatch::of(m_core.get()))
        dispatch->setWindowClosedCallback([this](WindowObject& window) { nativeWindowClosed(window); });
    const std::string& content = descriptor.initialWindowContent();
    bool remote = content.compare(0, 7, "http://") == 0;
    EnteredVM entered;
    entered.rootUrl = remote ? content : "app:/" + content;
    const std::string outside = "the root movie " + entered.rootUrl + " is outside the application folder";

    std::string path;
    if (!remote && !appUrlPath(m_contentFolder, entered.rootUrl, path))
        return Error { outside };
    // The movie is opened once: its first bytes give the version, the rest is played from the same
    // open. A movie that leaves the application folder through a link is outside it too.
    RootMovieFile file;
    RootMovieStatus opened;
    std::optional<int32_t> fileVersion;
    if (!remote) {
        opened = file.open(m_contentFolder, path, *m_files);
        if (!opened && opened.error().kind == RootMovieError::OutsideFolder)
            return Error { outside };
        if (file.isOpen())
            fileVersion = ContentApiVersion::movieFileVersion(file.head(), file.headLength());
    }
    if (!m_application)
        setApplicationIdentity(descriptor.appID(), "");
    // The application's folder is the bundle; content from a web server is tried out against a
    // fixed folder beside the bundle instead.
    m_applicationRoot = remote ? (std::filesystem::path(m_contentFolder).parent_path() / kRemoteRootFolder).string()
                               : m_contentFolder;
    m_application->setApplicationDirectory(std::make_unique<FileObject>(m_applicationRoot));
    // Workers made with the application's privileges see the same folder.
    if (m_primordial)
        m_primordial->setRootUrl(m_core.get());
    // "app:/" URLs the application loads (its pictures, its files) name files of its folder.
    m_player->platformServices().applicationFolder = m_applicationRoot;
    // Telemetry follows the settings in the application's folder.
    m_player->initTelemetry();
    m_core->connectTelemetry();
    connectApplicationServices(descriptor);
    connectEncryptedLocalStore(descriptor, remote ? std::string() : m_contentFolder + "/" + path);
    makeAppServicesHooks();
    makeRootContext(entered.rootUrl, remote);
    registerNativeExtensions(descriptor);

    m_maxMovieVersion = descriptor.maxSWFMajorVersion();
    int32_t namespaceCode = ContentApiVersion::namespaceCode(descriptor.namespaceURI());
    std::optional<int32_t> apiVersion
        = ContentApiVersion::check(namespaceCode, fileVersion, m_maxMovieVersion, m_allowNewerMovies);
    if (!apiVersion) {
        m_entryFailure = "the root movie's version " + std::to_string(fileVersion.value_or(0))
            + " is newer than the highest accepted version " + std::to_string(m_maxMovieVersion);
        m_toplevel->throwPlayerError(mvmplus::kClassError, kErrorMovieVersionTooNew, {});
    }
    if (*apiVersion < m_player->apiVersion())
        m_player->setApiVersion(*apiVersion);
    entered.apiVersion = m_player->apiVersion();

    WindowOptionsRecord options = WindowOptionsRecord::initialWindow();
    const std::string& title = descriptor.initialWindowTitle();
    buildInitialWindow(options, title.c_str());

    if (!remote) {
        if (!opened)
            return Error { opened.error().message };
        if (!fileVersion)
            return Error { path + " is not a movie file" };
    }
    // A remote movie's own version is known once its header has arrived.
    TAPESTRY_TRY(playRootMovie(remote ? nullptr : &file, remote ? std::nullopt : fileVersion, entered.rootUrl));
    // The player's launch operation sends the first invoke event once the root movie has started.
    m_player->platformHookB();
    return entered;
}

void ORBRuntime::registerNativeExtensions(CTAppDescriptor& descriptor)
{
    setHideExtensionSymbols(descriptor.hidesExtensionSymbols());
    ExtensionManager::attach(static_cast<CorePlayer*>(m_player), &m_extensions);
    const std::optional<std::vector<std::string>>& ids = descriptor.extensions();
    if (!ids || ids->empty())
        return;
    std::string root = NativeExtensions::extensionsRoot(m_contentFolder);
    NativeExtensions::registerExtensions(root, NativeExtensions::choosePlatforms(m_core.get(), root, *ids),
        m_extensions, [this](const ExtensionInfo& extension, const std::vector<uint8_t>& library) {
            return loadExtensionLibrary(extension, library);
        });
}

bool ORBRuntime::loadExtensionLibrary(const ExtensionInfo& extension, const std::vector<uint8_t>& library)
{
    // Without a script host there is no script context to put the library's code into.
    if (!m_player || !m_core || !m_player->scriptHost() || library.empty())
        return false;
    auto loaded = std::make_unique<ExtensionLibrary>();
    loaded->extensionId = extension.extensionId;
    loaded->displayList = std::make_unique<DisplayList>(m_player, nullptr);
    loaded->host = std::make_unique<StageTimelineHost>(*loaded->displayList, *m_player);
    loaded->movie = std::make_unique<ScriptPlayer>(m_player);
    ScriptPlayer& movie = *loaded->movie;
    movie.setHost(loaded->host.get());
    const std::string url = "app:/" + extension.extensionId;
    movie.setUrl(url.c_str());
    movie.setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
    movie.setParentVersion(m_player->getContentVersion());
    // "app:" content shares the origin of the application's root movie, and with it the toplevel and
    // the domain its code runs in; under remote root content it is the application's.
    SecurityOrigin* origin
        = m_rootContext && m_rootOrigin.kind == kApplicationSandbox ? &m_rootOrigin : &m_applicationOrigin;
    const int32_t version = library.size() > 3 ? library[3] : 0;
    loaded->context = std::make_unique<SecurityContext>(
        &m_player->securityContexts(), &movie, url.c_str(), version, 1, false, origin, origin);
    // The library's bytes are its complete data: its first frame (the code and its symbol classes)
    // is played at once.
    const auto length = static_cast<int32_t>(library.size());
    movie.setBytesTotal(length);
    movie.pushData(library.data(), length, true);
    movie.streamEnd();
    movie.loadComplete(true, m_player->getContentVersion());
    // The library shows nothing: its root leaves its display list.
    if (SObject* root = movie.rootObject()) {
        if (SObject* parent = root->parent())
            DisplayListOperations::removeObjectAtDepth(m_player, parent, root->depth(), &movie);
        movie.setRootObject(nullptr);
    }
    m_extensionLibraries.push_back(std::move(loaded));
    return true;
}

void ORBRuntime::forgetExtensionLibraries()
{
    for (const auto& library : m_extensionLibraries) {
        if (m_core)
            m_core->scriptHost().forgetMovie(library->movie.get());
        library->movie->setHost(nullptr);
        library->host.reset();
        library->displayList.reset();
    }
}

ScriptPlayer* ORBRuntime::extensionLibrary(const std::string& extensionId) const
{
    for (const auto& library : m_extensionLibraries) {
        if (library->extensionId == extensionId)
            return library->movie.get();
    }
    return nullptr;
}

ORBRuntime::LaunchInvoke ORBRuntime::launchInvoke(const CTAppDescriptor& descriptor, int32_t apiVersion)
{
    LaunchInvoke invoke;
    invoke.reason = "standard";
    if (!descriptor.urlToOpen().empty()) {
        invoke.arguments.emplace_back(descriptor.urlToOpen());
        if (apiVersion >= 25) {
            invoke.reason = "openUrl";
            auto orNull = [](const std::string& text) {
                return text.empty() ? std::nullopt : std::optional<std::string>(text);
            };
            invoke.arguments.push_back(orNull(descriptor.sourceApp()));
            invoke.arguments.push_back(orNull(descriptor.annotation()));
        }
        return invoke;
    }
    // The process arguments after the first "--".
    bool afterSeparator = false;
    for (const std::string& arg : descriptor.args()) {
        if (afterSeparator)
            invoke.arguments.emplace_back(arg);
        else
            afterSeparator = arg == "--";
    }
    return invoke;
}

void ORBRuntime::sendLaunchInvokeEvent()
{
    if (!m_application || !m_descriptor || !m_player)
        return;
    // The initial window's stage hears "resize" (the shell's window has no start signal of its own
    // to give), then the application object "status" with the code "primary".
    if (WindowObject* window = initialWindow()) {
        if (StageObject* stage = window->stage(); stage && m_player->broadcasts())
            m_player->broadcasts()->broadcastResize(stage);
    }
    sendLaunchStatusToScript();
    LaunchInvoke invoke = launchInvoke(*m_descriptor, m_player->apiVersion());
    std::vector<const char*> arguments;
    for (const std::optional<std::string>& argument : invoke.arguments)
        arguments.push_back(argument ? argument->c_str() : nullptr);
    m_application->dispatchInvokeEvent(static_cast<int32_t>(arguments.size()), arguments.data(), invoke.reason.c_str());
}

Status ORBRuntime::playRootMovie(RootMovieFile* file, std::optional<int32_t> version, const std::string& url)
{
    if (version)
        m_player->setRootMovieVersion(*version);
    m_rootMovie->setMainMovie(true);
    // The checked file gave the version; its bytes come through the root movie's load stream, whose
    // outcome the launch waits for, so that it reports it before the first frame. A movie from the
    // network is named by its URL.
    const std::string path = file ? file->path() : url;
    if (file)
        file->close();
    // On the stage the main timeline draws into the stage's root and the player steps it each frame.
    if (m_stage)
        m_stage->attachRootMovie(*m_rootMovie);
    auto ended = std::make_shared<RootMovieReceiver::Ended>();
    PlayerLoadStreamClient* load = m_player->loadRootMovie(
        url, std::make_unique<RootMovieReceiver>(*m_rootMovie, version.value_or(0), path, ended), m_rootContext.get());
    if (load)
        waitForRootMovie(*load, *ended);
    if (!version && m_rootMovie->headerParsed())
        m_player->setRootMovieVersion(m_rootMovie->getVersion());
    if (m_stage)
        m_stage->rootMovieLoaded();
    if (!ended->has_value())
        return Error { "cannot read the root movie " + path };
    if (!ended->value())
        return Error { ended->value().error().message };
    if (m_application)
        m_application->rootContentCompleted(m_rootMovie.get());
    return {};
}

void ORBRuntime::waitForRootMovie(PlayerLoadStreamClient& load, const RootMovieReceiver::Ended& ended)
{
    // The load starts now rather than in the first network phase. A movie of up to one block arrives
    // within the start; a larger one comes from the reader thread, whose blocks are taken from the
    // player's messages as they arrive (no timer runs meanwhile, so no frame comes before them).
    m_player->startQueuedStreams();
    while (!ended.has_value()) {
        m_player->processAsyncMessages(kRootLoadDrainMs);
        if (ended.has_value() || load.wasCancelled())
            return;
        // A movie from the network: its transfer is moved on while the launch waits for it.
        if (CurlURLStreamProvider::hasTransfers(m_player))
            CurlURLStreamProvider::service(m_player, kRootLoadDrainMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ORBRuntime::setApplicationIdentity(const std::string& applicationId, const std::string& publisherId)
{
    NativeApplicationObject::Hooks hooks;
    PlayerMvmCore* core = m_core.get();
    hooks.missingIdReport = [core] {
        if (!core)
            return;
        // The error text traced when a missing application id is read.
        mvmplus::String* text
            = core->formatErrorMessage(kErrorUnhandledEvent, { core->newStringUTF8("missing appId", -1) });
        if (text) {
            mvmplus::Utf8StringBuffer bytes(text);
            std::string line(bytes.data(), static_cast<size_t>(bytes.length()));
            line += '\n';
            core->consoleWrite(line.c_str(), static_cast<int32_t>(line.size()));
        }
    };
    // The host's idle timer is the player's policy.
    hooks.idleTimer = [this](bool disabled) {
        if (m_player)
            m_player->setIdleTimerPolicy(disabled ? 1 : 0);
    };
    hooks.startNetworkMonitor = [this] {
        if (m_networkMonitor || !m_player || !m_player->runLoop())
            return;
        m_networkMonitor = std::make_unique<HostNetworkChangeMonitor>(m_player, *m_player->runLoop());
        m_networkMonitor->start();
    };
    m_application = std::make_unique<NativeApplicationObject>(applicationId, publisherId, std::move(hooks));
    m_application->addListener("invoke", [this](ApplicationEvent& event) { sendInvokeToScript(event); });
    // The player's content reaches the new object from now on (never the one it replaced).
    if (m_player)
        m_player->platformServices().application = m_application.get();
}

void ORBRuntime::connectApplicationServices(CTAppDescriptor& descriptor)
{
    // The descriptor's own text, as the application object's applicationDescriptor gives it.
    std::ifstream in(descriptor.bundlePath() + "/META-INF/ORB/application.xml", std::ios::binary);
    m_application->setDescriptorText(std::string(std::istreambuf_iterator<char>(in), {}));
    m_player->platformServices().application = m_application.get();
    m_player->platformServices().fileApplication = std::make_shared<const FileApplicationInfo>(
        FileApplicationInfo { descriptor.appID(), m_application->publisherId(), m_applicationRoot });
}

void ORBRuntime::connectEncryptedLocalStore(CTAppDescriptor& descriptor, const std::string& mainMoviePath)
{
    ElsApplicationIdentity identity;
    identity.applicationId = descriptor.appID();
    identity.publisherId = m_application ? m_application->publisherId() : std::string();
    // The application's digest: the main movie's bytes, then the descriptor's. None for a movie that
    // is not in the application folder.
    if (!mainMoviePath.empty()) {
        std::ifstream movie(mainMoviePath, std::ios::binary);
        std::ifstream text(descriptor.bundlePath() + "/META-INF/ORB/application.xml", std::ios::binary);
        if (movie && text) {
            Sha256 digest;
            char chunk[8192];
            for (std::ifstream* in : { &movie, &text }) {
                while (in->read(chunk, sizeof chunk) || in->gcount() > 0)
                    digest.update(chunk, static_cast<size_t>(in->gcount()));
            }
            Sha256Digest bytes;
            if (digest.finish(bytes))
                identity.applicationHash.assign(bytes.begin(), bytes.end());
        }
    }
    m_player->platformServices().encryptedStoreIdentity = std::make_shared<ElsApplicationIdentity>(std::move(identity));
    m_player->platformServices().encryptedStore
        = [] { return std::make_unique<FileItemStore>(dataRoot() + "/ItemStore.key"); };
    m_player->platformServices().datagramSocket = [](ASyncPlayer* player, ASyncManager* registry) -> DatagramReceiver* {
        return BsdDatagramSocket::create(player, registry);
    };
}

void ORBRuntime::runAsApplicationCode(const ApplicationCode& body)
{
    ScriptHost* host = ScriptHost::of(m_core.get());
    ScriptPlayer* movie = m_rootMovie.get();
    if (!host || !movie || !m_player)
        return;
    PlayerToplevel* toplevel = host->toplevelForMovie(movie);
    mvmplus::DomainEnv* domainEnv = toplevel ? toplevel->apiDomainEnv() : nullptr;
    if (!domainEnv)
        return;
    PlayerMvmCore* core = m_core.get();
    // As the application's code: NativeApplication answers application content only.
    SecurityContextScope security(m_player->securityContexts(), m_applicationContext.get());
    // Names bound at the newest API version, as the root movie's blocks bind theirs.
    mvmplus::MethodFrame code(
        core, core->newCodeContext(domainEnv, movie->getVersion(), mvmplus::kNewestApiVersionIndex));
    mvmplus::ExceptionFrame frame(core);
    try {
        mvmplus::ClassClosure* applicationClass
            = toplevel->getClassByNameIn(domainEnv, core->internStringLatin1("lumen.desktop::NativeApplication"));
        mvmplus::Atom application = toplevel->getPublicProperty(applicationClass->toAtom(), "nativeApplication");
        body(*toplevel, *domainEnv, application);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        core->handleUncaughtException(core->currentException(), nullptr, toplevel);
    }
}

void ORBRuntime::dispatchOnScript(PlayerToplevel& toplevel, mvmplus::Atom target, mvmplus::Atom event)
{
    mvmplus::MvmCore* core = toplevel.core();
    mvmplus::Atom call[2] = { target, event };
    mvmplus::Multiname dispatch(core->findPublicNamespace(), core->internStringLatin1("dispatchEvent"));
    toplevel.callProperty(target, &dispatch, 1, call, toplevel.toVTable(target));
}

void ORBRuntime::sendInvokeToScript(ApplicationEvent& event)
{
    runAsApplicationCode([&](PlayerToplevel& toplevel, mvmplus::DomainEnv& domainEnv, mvmplus::Atom application) {
        PlayerMvmCore* core = m_core.get();
        mvmplus::ClassClosure* eventClass
            = toplevel.getClassByNameIn(&domainEnv, core->internStringLatin1("lumen.events::InvokeEvent"));
        mvmplus::ClassClosure* arrayClass = toplevel.builtinClass(mvmplus::kClassArray);
        mvmplus::Atom arrayArgs[1] = { arrayClass->toAtom() };
        mvmplus::Atom list = arrayClass->construct(0, arrayArgs);
        mvmplus::BaseObject* array = mvmplus::atomObject(list);
        for (size_t i = 0; i < event.arguments.size(); ++i) {
            const std::optional<std::string>& text = event.arguments[i];
            mvmplus::Atom value = text
                ? mvmplus::stringAtom(core->newStringUTF8(text->data(), static_cast<int32_t>(text->size())))
                : mvmplus::nullObjectAtom;
            array->setUintProperty(static_cast<uint32_t>(i), value);
        }
        const std::string reason = event.reason.value_or("standard");
        // The current directory as a File of the application's toplevel.
        mvmplus::Atom directory = mvmplus::nullObjectAtom;
        if (event.currentDirectory && event.currentDirectory->hasPath() && mvmplus::atomIsObject(application)) {
            const std::string& path = event.currentDirectory->nativePath();
            if (FileReferenceObject* file = FileReferenceObject::newFile(mvmplus::atomObject(application), &path))
                directory = file->toAtom();
        }
        mvmplus::Atom argv[7]
            = { eventClass->toAtom(), mvmplus::stringAtom(core->internStringLatin1(event.type.c_str())),
                  mvmplus::falseAtom, event.cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, directory, list,
                  mvmplus::stringAtom(core->newStringUTF8(reason.data(), static_cast<int32_t>(reason.size()))) };
        mvmplus::Atom made = eventClass->construct(6, argv);
        dispatchOnScript(toplevel, application, made);
        if (event.cancelable) {
            mvmplus::Atom self[1] = { made };
            mvmplus::Multiname prevented(core->findPublicNamespace(), core->internStringLatin1("isDefaultPrevented"));
            if (mvmplus::atomToBoolean(toplevel.callProperty(made, &prevented, 0, self, toplevel.toVTable(made))))
                event.preventDefault();
        }
    });
}

void ORBRuntime::sendLaunchStatusToScript()
{
    runAsApplicationCode([&](PlayerToplevel& toplevel, mvmplus::DomainEnv& domainEnv, mvmplus::Atom application) {
        PlayerMvmCore* core = m_core.get();
        mvmplus::ClassClosure* eventClass
            = toplevel.getClassByNameIn(&domainEnv, core->internStringLatin1("lumen.events::StatusEvent"));
        mvmplus::Atom argv[6] = { eventClass->toAtom(), mvmplus::stringAtom(core->internStringLatin1("status")),
            mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::stringAtom(core->internStringLatin1("primary")),
            mvmplus::stringAtom(core->internStringLatin1("status")) };
        dispatchOnScript(toplevel, application, eventClass->construct(5, argv));
    });
}

WindowObject* ORBRuntime::buildInitialWindow(const WindowOptionsRecord& options, const char* title)
{
    // The window and the stage of its display list belong to the root movie's code: its toplevel
    // and its security context.
    ScriptHost* host = ScriptHost::of(m_core.get());
    PlayerToplevel* toplevel = host && m_rootMovie ? host->toplevelForMovie(m_rootMovie.get()) : m_toplevel;
    SecurityContextScope security(
        m_player->securityContexts(), m_rootContext ? m_rootContext.get() : m_applicationContext.get());
    WindowObject* window = WindowObject::makeShellWindow(toplevel ? toplevel : m_toplevel, options);
    if (!window)
        return nullptr;
    const std::string named = title ? std::string(title) : m_application ? m_application->applicationId() : "";
    window->setTitle(m_core->newStringUTF8(named.data(), static_cast<int32_t>(named.size())));
    if (!m_initialWindow)
        m_initialWindow.reset(new InitialWindowRoot(m_gc));
    m_initialWindow->window = window;
    return window;
}

WindowObject* ORBRuntime::initialWindow() const
{
    return m_initialWindow ? static_cast<WindowObject*>(m_initialWindow->window.get()) : nullptr;
}

void ORBRuntime::nativeWindowClosed(WindowObject& window)
{
    if (m_initialWindow)
        m_initialWindow->window = nullptr;
    bool autoExit = m_application && m_application->autoExit();
    window.releaseOwnDisplay();
    // Another display list whose native window is still open keeps the application running.
    std::vector<DisplayList*> lists;
    if (m_player) {
        lists.push_back(m_player->mainDisplayList());
        for (const std::unique_ptr<PlayerDisplay>& display : m_player->windowDisplays())
            lists.push_back(display->displayList());
    }
    bool otherWindowsOpen = false;
    for (DisplayList* list : lists) {
        auto* stage = list ? dynamic_cast<StageObject*>(DisplayObject::fromNode(list->getRoot())) : nullptr;
        WindowObject* shown = stage ? stage->nativeWindow() : nullptr;
        if (shown && !shown->isClosed()) {
            otherWindowsOpen = true;
            break;
        }
    }
    m_gc->requestFullCollection();
    NativeApplicationObject* application = m_application.get();
    windowClosed(otherWindowsOpen, autoExit, [application] { return application->dispatchExiting(); });
}

uint32_t ORBRuntime::currentCompatibilityFlags() const
{
    mvmplus::CodeContext* context = m_core ? m_core->currentCodeContext() : nullptr;
    return context ? context->compatibilityFlags() : 0;
}

void ORBRuntime::releaseMemory()
{
    if (m_gc)
        m_gc->collect();
    tbgc::GCHeap::instance()->decommit();
}

void ORBRuntime::exitWithCode(int32_t code)
{
    m_exitCode = code;
    m_exitRequested = true;
    m_inSystemInitiatedExitSequence = false;
}

void ORBRuntime::windowClosed(bool otherWindowsOpen, bool autoExit, const std::function<bool()>& dispatchExiting)
{
    if (otherWindowsOpen || !autoExit)
        return;
    bool prevented = dispatchExiting && dispatchExiting();
    if (prevented)
        cancelExit();
    else
        exitWithCode(0);
}

} // namespace tapestry
