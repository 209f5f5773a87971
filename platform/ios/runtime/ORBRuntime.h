#pragma once

#include "platform/host/net/CurlTransferSettings.h"
#include "platform/ios/view/GLDisplayOffer.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/platform/Result.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/ExtensionManager.h"
#include "runtime/services/Window.h"
#include "runtime/stage/RootMovieReceiver.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tbgc {
class GC;
class GCEnterScope;
} // namespace tbgc

namespace mvmplus {
class ASyncManagerHolder;
class DomainEnv;
class Exception;
} // namespace mvmplus

namespace tapestry {

class Aggregate;
class MovieDebuggerAgent;
class RootMoviePlayback;
class AppServicesHooks;
class CTAppDescriptor;
class CTGlobals;
class SoundOutput;
class MicrophoneManager;
class CTPlayer;
class PlayerIsolate;
class CTStageView;
class DisplayList;
struct ExtensionInfo;
class StageTimelineHost;
class WindowObject;
class NativeApplicationObject;
class NetworkChangeMonitor;
struct ApplicationEvent;
class PlatformFileSystem;
class PlatformScreenServices;
class PlayerMvmCore;
class PlayerToplevel;
class SWFPlayer;
class ScriptPlayer;
class SecurityContext;
class RootMovieFile;
class PlayerLoadStreamClient;
class Stage;
struct StageShell;
struct SRECT;

// The object that joins the shell to the player and the virtual machine: it makes the collector, the
// platform player, the player's VM core and the application's toplevel (start), enters the VM with
// the descriptor's root movie (enterVM), and carries the exit operations of script code. The process
// heap must exist before it is made.
class ORBRuntime {
public:
    // The movie version the runtime accepts until the descriptor's maximum is read.
    static constexpr int32_t kDefaultMaxMovieVersion = 34;
    // The origin URL of the application sandbox: the application's own context has it.
    static constexpr const char* kApplicationOriginUrl = "app-sandbox:/";
    // The content version of the application's own context.
    static constexpr int32_t kApplicationContentVersion = 23;
    // Beside the bundle: the application's folder while its root content comes from a web server.
    static constexpr const char* kRemoteRootFolder = "RemoteRootTest";

    // What the program gives the runtime it makes, each none by default: the maker of the process's
    // sound output (the globals' first player asks for it) and the GL displays of the stage.
    struct Platform {
        SoundOutput* (*soundOutput)(CTGlobals& globals) = nullptr;
        GLDisplayOffer gl;
        // What the player's network transfers go out with (their proxies are the process's).
        CurlTransferSettings network;
        // The maker of the process's microphone devices, which the globals keep and the application's
        // player reaches through its platform factory (none: the players have no microphones).
        MicrophoneManager* (*microphones)() = nullptr;
    };

    ORBRuntime();
    explicit ORBRuntime(const Platform& platform);
    ~ORBRuntime();
    ORBRuntime(const ORBRuntime&) = delete;
    ORBRuntime& operator=(const ORBRuntime&) = delete;

    // Builds the player's side of the application: the platform player (with the runtime globals), the
    // application's placeholder movie and security context, the VM core with the builtin and platform
    // API libraries, and the application's toplevel. contentFolder is the application root the content
    // paths and "app:" URLs resolve under.
    void start(const std::string& currentDirectory, const std::string& contentFolder, bool debug);
    bool entered() const { return m_entered; }

    // What entering the VM gives once the root movie plays: its URL and the content API version.
    struct EnteredVM {
        std::string rootUrl;
        int32_t apiVersion = 0;
    };
    // Enters the VM with the descriptor's root movie: makes the root movie's security context, fixes
    // the content API version from its namespace and the movie's version and plays the root movie. A
    // failure is said in one line; a script error thrown on the way (3311 for a movie that is too new)
    // ends the entry, its id the error's code (0 for a failure of the host).
    Result<EnteredVM> enterVM(CTAppDescriptor& descriptor);
    // The entry itself, for callers inside a VM exception frame: script errors are thrown.
    Result<EnteredVM> runVMEntry(CTAppDescriptor& descriptor);

    // The launch's events once the root movie has started: "resize" to the initial window's stage,
    // "status" (code "primary") to the script application object, then its first "invoke" event: why
    // the application was started (a URL, with its source and annotation from content API version 25
    // on, else "standard" with the process arguments after the first "--").
    void sendLaunchInvokeEvent();
    struct LaunchInvoke {
        std::string reason;
        // A missing source application or annotation is null.
        std::vector<std::optional<std::string>> arguments;
    };
    static LaunchInvoke launchInvoke(const CTAppDescriptor& descriptor, int32_t apiVersion);
    // The native extensions the descriptor names, registered when the VM is entered.
    const ExtensionManager& extensionManager() const { return m_extensions; }

    // The path under the application root an "app:" URL names, or nothing when the URL is not an
    // "app:" URL or would leave the root through "..".
    static bool appUrlPath(const std::string& root, const std::string& url, std::string& path);

    // Makes the application object of the script API with the application's identity (the delegate
    // calls it before entering the VM; the entry makes one from the descriptor's id when it was not).
    void setApplicationIdentity(const std::string& applicationId, const std::string& publisherId);
    // Hands the application's native side to the script classes: its descriptor text, the idle timer
    // behind systemIdleMode, the identity and folder the file classes name the storage directory by.
    void connectApplicationServices(CTAppDescriptor& descriptor);
    // The encrypted local store's file-backed items and the application's identity and digest.
    void connectEncryptedLocalStore(CTAppDescriptor& descriptor, const std::string& mainMoviePath);
    NativeApplicationObject* application() const { return m_application.get(); }
    // The isolate the main core runs in while the VM is entered (null before and after).
    PlayerIsolate* primordialIsolate() const { return m_primordial; }
    // The network-change monitor, once the application object's first "networkChange" listener
    // started it (over the player's run loop).
    NetworkChangeMonitor* networkMonitor() const { return m_networkMonitor.get(); }
    // The answers the VM core asks of the application (made once the VM is entered; null before):
    // "app:" is the application folder, "app-storage:" the application's "Local Store" under
    // Application Support.
    AppServicesHooks* appServicesHooks() const { return m_appServicesHooks.get(); }
    // The script NativeWindow of the player's main display list, made as the root movie's code (its
    // toplevel and security context) from a NativeWindowInitOptions with a copy of the options, with
    // the title (a null title takes the application id); the player's window factory gives it the
    // shell's window. Script errors are thrown.
    WindowObject* buildInitialWindow(const WindowOptionsRecord& options, const char* title);
    // The process's initial window until a window-closed callback clears it.
    WindowObject* initialWindow() const;
    // The window-closed callback of the VM core's native windows (installed when the VM is
    // entered): the initial window is let go, a later window's own display goes, and when no native
    // window of the player's remaining display lists is open, the application's auto-exit follows
    // (windowClosed). Either way the collector is asked for a full collection.
    void nativeWindowClosed(WindowObject& window);
    // An invoke event of the application object, sent on as a script InvokeEvent through the root
    // movie's NativeApplication (which keeps it for listeners added later). Nothing before the root
    // movie has a toplevel; a script error while sending is reported as uncaught.
    void sendInvokeToScript(ApplicationEvent& event);

    // The script application object's "status" event of the launch.
    void sendLaunchStatusToScript();

    // The compatibility flags of the VM core's current code context (0 without one).
    uint32_t currentCompatibilityFlags() const;
    // A memory warning: the collector collects and the heap's empty blocks go back to the system.
    void releaseMemory();

    // Exit operations.
    void exit(int32_t code) { exitWithCode(code); }
    void terminate(int32_t code) { exitWithCode(code); }
    void exitWithCode(int32_t code);
    void cancelExit() { m_inSystemInitiatedExitSequence = false; }
    bool exitRequested() const { return m_exitRequested; }
    int32_t exitCode() const { return m_exitCode; }
    void setInSystemInitiatedExitSequence(bool value) { m_inSystemInitiatedExitSequence = value; }
    bool inSystemInitiatedExitSequence() const { return m_inSystemInitiatedExitSequence; }

    // A native window was closed. When no other window is open and autoExit is on, the application's
    // cancelable "exiting" event is sent (dispatchExiting answers whether a listener prevented it):
    // a prevented exit is cancelled, otherwise the application exits with code 0.
    void windowClosed(bool otherWindowsOpen, bool autoExit, const std::function<bool()>& dispatchExiting);

    // Opens the stage of the player's window on what the shell gives it (its client and clock, which
    // outlive it until closeStage): the runtime owns it, the platform player draws on it (its window
    // display list and view) and the root movie plays on it. The stage view (when given; it outlives
    // the stage until closeStage) shows it: the view's input goes to the stage, and the player knows
    // the view. A second open closes the first stage.
    Stage& openStage(const StageShell& shell, CTStageView* stageView = nullptr);
    // Takes the root movie off the stage the runtime opened and destroys it; the player and the stage
    // view are left without a stage.
    void closeStage();
    // The stage the root movie plays on (null: the root movie is loaded but not shown). setStage
    // lends one the runtime does not own; a stage that goes away is set to null first.
    void setStage(Stage* stage) { m_stage = stage; }
    Stage* stage() const { return m_stage; }

    CTPlayer* player() const { return m_player; }
    // What is kept for the process until the runtime goes: each entry is destroyed when the runtime is,
    // in the order they were registered, once the player has closed.
    class ExitEntry {
    public:
        virtual ~ExitEntry() = default;
    };
    void registerForExit(std::unique_ptr<ExitEntry> entry) { m_exitRegistry.push_back(std::move(entry)); }
    SWFPlayer* platformPlayer() const { return m_platformPlayer.get(); }
    SecurityContext* applicationSecurityContext() const { return m_applicationContext.get(); }
    SecurityContext* rootSecurityContext() const { return m_rootContext.get(); }
    ScriptPlayer* applicationMovie() const { return m_applicationMovie.get(); }
    ScriptPlayer* rootMovie() const { return m_rootMovie.get(); }
    // The library movie of the extension of that id, once it was loaded; null otherwise.
    ScriptPlayer* extensionLibrary(const std::string& extensionId) const;
    // The root movie's frame rectangle in twips, once its header is read; false before.
    bool rootMovieFrame(SRECT& frame) const;
    PlayerMvmCore* core() const { return m_core.get(); }
    PlayerToplevel* toplevel() const { return m_toplevel; }
    int32_t maxMovieVersion() const { return m_maxMovieVersion; }
    void setAllowNewerMovies(bool allow) { m_allowNewerMovies = allow; }

private:
    // Sandbox kinds of the contexts the runtime makes.
    static constexpr int32_t kRemoteSandbox = 0;
    static constexpr int32_t kApplicationSandbox = 5;

    // The error's id and message (an Error's errorID and message), then the detail of the entry's
    // failure when it gave one.
    Error entryError(mvmplus::Exception* exception);
    // Runs the body as the application's code in the root movie's toplevel (names bound at the
    // newest API version), with the script application object; nothing without a root movie's
    // toplevel. A script error is reported as uncaught.
    using ApplicationCode
        = std::function<void(PlayerToplevel& toplevel, mvmplus::DomainEnv& domainEnv, mvmplus::Atom application)>;
    void runAsApplicationCode(const ApplicationCode& body);
    // dispatchEvent of the target.
    static void dispatchOnScript(PlayerToplevel& toplevel, mvmplus::Atom target, mvmplus::Atom event);
    void makeAppServicesHooks();
    // Finds the descriptor's extensions in the bundle, loads their libraries and registers them, once
    // the root movie's context is made and before the root movie loads.
    void registerNativeExtensions(CTAppDescriptor& descriptor);
    // An extension's library.swf as a movie of its own ("app:/<id>", on a display list of its own that
    // shows nothing), its code in the domain of the root movie's origin: false when it has no script
    // context to load into.
    bool loadExtensionLibrary(const ExtensionInfo& extension, const std::vector<uint8_t>& library);
    // Takes the libraries' movies off their display lists and out of the player.
    void forgetExtensionLibraries();
    // A new root movie for the URL and its security context.
    void makeRootContext(const std::string& url, bool remote);
    // The aggregate of the application's workers, with the main core in its primordial isolate; and
    // its end, which ends every worker first.
    void startWorkers();
    void endWorkers();
    // Takes the root movie's context out of the player and destroys it.
    void forgetRootContext();
    // Delivers the opened movie file to the root movie as the main movie (on the stage when there is one).
    // Loads the root movie at url (the opened file of the version, or without one a movie from the
    // network, of the version its header gives) into the player through its load stream and waits for
    // the outcome: ok once its header was read, otherwise the outcome's message.
    Status playRootMovie(RootMovieFile* file, std::optional<int32_t> version, const std::string& url);
    // Starts the root movie's load and takes the player's messages until the load ended or its
    // provider was cancelled.
    void waitForRootMovie(PlayerLoadStreamClient& load, const RootMovieReceiver::Ended& ended);
    // The longest drain of the player's messages at a time while the launch waits for the root movie.
    static constexpr int32_t kRootLoadDrainMs = 50;

    const Platform m_platform;
    std::unique_ptr<PlatformScreenServices> m_screens;
    tbgc::GCEnterFrame m_frame;
    tbgc::GC* m_gc = nullptr;
    std::unique_ptr<tbgc::GCEnterScope> m_scope;
    std::unique_ptr<SWFPlayer> m_platformPlayer;
    CTPlayer* m_player = nullptr;
    std::unique_ptr<ScriptPlayer> m_applicationMovie;
    std::unique_ptr<ScriptPlayer> m_rootMovie;
    // The application's file manager.
    std::unique_ptr<PlatformFileSystem> m_files;
    std::unique_ptr<NativeApplicationObject> m_application;
    // Started by the first "networkChange" interest of the application object.
    std::unique_ptr<NetworkChangeMonitor> m_networkMonitor;
    std::unique_ptr<AppServicesHooks> m_appServicesHooks;
    ExtensionManager m_extensions;
    // A loaded extension library: its display list, its timeline host, its movie and its context.
    struct ExtensionLibrary {
        std::string extensionId;
        std::unique_ptr<DisplayList> displayList;
        std::unique_ptr<StageTimelineHost> host;
        std::unique_ptr<ScriptPlayer> movie;
        std::unique_ptr<SecurityContext> context;
    };
    std::vector<std::unique_ptr<ExtensionLibrary>> m_extensionLibraries;
    // The initial window, counted and traced.
    class InitialWindowRoot;
    std::unique_ptr<InitialWindowRoot> m_initialWindow;
    SecurityOrigin m_applicationOrigin;
    SecurityOrigin m_rootOrigin;
    std::unique_ptr<SecurityContext> m_applicationContext;
    std::unique_ptr<SecurityContext> m_rootContext;
    std::unique_ptr<PlayerMvmCore> m_core;
    // The debugger's side that knows the movies, in a debug launch: the older model's movies ask it
    // for their debug-information files as they load.
    std::unique_ptr<MovieDebuggerAgent> m_movieDebugger;
    // The debugger's playback commands on the root movie, in a debug launch.
    std::unique_ptr<RootMoviePlayback> m_rootPlayback;
    // The workers of the application: their aggregate and the primordial isolate the main core runs
    // in (each holding a counted reference), while the runtime is started.
    Aggregate* m_aggregate = nullptr;
    PlayerIsolate* m_primordial = nullptr;
    PlayerToplevel* m_toplevel = nullptr;
    std::vector<std::unique_ptr<ExitEntry>> m_exitRegistry;
    std::string m_startDirectory;
    std::string m_contentFolder;
    // The application's folder ("app:" URLs, the application directory): the content folder, or the
    // remote root's test folder.
    std::string m_applicationRoot;
    int32_t m_maxMovieVersion = kDefaultMaxMovieVersion;
    bool m_allowNewerMovies = false;
    CTAppDescriptor* m_descriptor = nullptr;
    Stage* m_stage = nullptr;
    std::unique_ptr<Stage> m_ownedStage;
    CTStageView* m_stageView = nullptr;
    // What the entry said of the failure it throws as a script error.
    std::string m_entryFailure;
    bool m_debug = false;
    bool m_entered = false;
    // A debug-mode descriptor's debugger settings are written once, at the first entry.
    bool m_debuggerSettingsWritten = false;
    bool m_exitRequested = false;
    bool m_inSystemInitiatedExitSequence = false;
    int32_t m_exitCode = 0;
};

} // namespace tapestry
