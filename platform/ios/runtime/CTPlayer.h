#pragma once

#include "platform/host/net/CurlTransferSettings.h"
#include "platform/ios/view/GLDisplayOffer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformHooks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class AlertHost;
class CTContext3DCores;
class CTPlayerTimerGlue;
class CTStageView;
class CTWindow;
class DisplayList;
class GLContext3D;
class ORBRuntime;
class RunLoop;
class StageViewWebHost;
class Stage;
class View;

// The platform player of the application: the player core as the shell drives it. The display link
// drives its tick through the timer glue; alerts and outside URLs go to the presenter and the opener
// the application configures (an outside URL never goes through a shell).
class CTPlayer : public CorePlayer, public PlayerPlatformHooks {
public:
    // Rendering engines: the software rasterizer, or a GPU context of the second or third API level.
    enum RenderEngine : int32_t { EngineSoftware = 1, EngineGpu = 3, EngineDirect = 4 };
    // The names of the two buttons of a movie's alert.
    static constexpr const char* kAlertCancelButton = "Cancel";
    static constexpr const char* kAlertOkButton = "OK";

    // Shows an alert with its buttons (the first one cancels); it has no delegate.
    using AlertPresenter = std::function<void(
        const std::string& title, const std::string& message, const std::vector<std::string>& buttons)>;
    // Opens a URL outside the application; true when it was opened.
    using UrlOpener = std::function<bool(const std::string& url)>;

    // With GL displays offered by the shell (a surface maker and the GPU or CPU engine) the player
    // draws through the GPU engine in render mode 2; otherwise the software engine draws.
    // A player made under a primary one (a background worker's) is secondary to it.
    explicit CTPlayer(CTGlobals& globals, tbgc::GC* gc = nullptr, GLDisplayOffer gl = {},
        CurlTransferSettings network = {}, CorePlayer* primaryPlayer = nullptr);
    ~CTPlayer() override;
    // The GL displays the shell offers the player's view.
    const GLDisplayOffer& glDisplays() const { return m_gl; }

    // ---- Operations of the player ----
    bool platformFlagA() override { return true; }
    bool platformFlagB() override { return true; }
    bool platformFlagC() override { return false; }
    // Sends the launch invoke event through the runtime object.
    void platformHookB() override;
    bool platformFlagD() override { return false; }
    bool platformFlagE() override { return false; }
    bool platformFlagF() override { return false; }
    bool platformFlagG() override { return false; }
    bool supportsModernContent() override { return apiVersion() > 14; }
    bool platformFlagH() override { return false; }
    bool platformFlagI() override { return false; }
    bool platformFlagJ() override { return true; }
    bool supportsSocketAddressQueries() override { return true; }
    // The alert with the buttons "Cancel" and "OK".
    void showAlert(const char* title, const char* message) override;
    bool platformFlagL() override { return false; }
    bool platformFlagM() override { return true; }
    bool platformFlagN() override { return false; }
    bool platformFlagO() override { return false; }
    bool handleTabFocusChange() override { return true; }
    // Kills the timers first, then, inside the entry bracket, resets the movies and frees the launch
    // parameters before the player core closes.
    void close() override;
    bool spareQueryI() override { return false; }
    void traceToConsole(const char* text) override;
    // Touch points and gestures (3); the runtime globals take the same touch mode.
    uint32_t getSupportedTouchModes() override;
    // 0, or a mode sharing a bit with the supported touch modes.
    bool setInputMode(int32_t mode) override;
    // 11 on the pad, 5 otherwise.
    int32_t getMaxTouchPoints() override;
    int32_t getScreenColorDepthCode() override { return 4; }
    // While the application is active the tick runs even when the window is hidden.
    bool shouldTickWhileHidden() override { return m_applicationActive; }
    // No configured base URL: ".".
    void initBaseUrl() override { m_baseUrl = "."; }
    bool openNavigationRequest(const NavigationRequest& request) override;
    // The display link drives the tick: nothing to start or stop.
    bool startPlayTimer(int32_t, int32_t) override { return true; }
    void stopPlayTimer() override { }
    // The quit check's "FSCommand:quit" and the show-menu setters' commands.
    int32_t handleFSCommand(const char* url, const char* arguments, int32_t flag) override
    {
        return handleFSCommandURL(url, arguments, flag);
    }
    // The five gesture names when gestures are supported.
    bool initGestureList() override;
    void setStageContentSize(int32_t width, int32_t height) override;

    // ---- The device's answers ----
    int32_t deviceClassCode() override { return 15; }
    // The idle timer on, then off again while the idle mode is 1 ("keepAwake").
    void setIdleTimerPolicy(int32_t mode) override;
    // With "audio" or "location" among the Info.plist's background modes (read once per process), else
    // the background-execution flag.
    bool canRunInBackground() override;
    // The remote debugger's connection prompt: dismissed at once on this host (no connection).
    bool confirmDebuggerConnection(const char* host, int32_t port) override;
    bool isGPUVideoSupported() override { return false; }
    bool isHardwareVideoDecodeSupported() override { return true; }
    bool supportsCursorChange() override { return false; }
    // A finger-operated screen.
    int32_t touchScreenType() override { return 1; }
    bool isTouchScreen() override { return true; }
    void appendPingbackQuery(std::string& url) override;
    // The active descriptor's pingback setting.
    bool isPingbackEnabled() override;
    bool isLocalStorageAllowed() override { return false; }
    std::string deviceQueryText(int32_t contentVersion) override;
    void completeCapabilities(LegacyObjectWriter& capabilities, int32_t contentVersion) override;
    // The texts of the runtime resource bundle's ContentUIText.xml (UITextTable).
    bool runtimeUIText(const std::string& key, std::string& out) override;
    // Clearing the flag ends a running background task.
    void setBackgroundExecution(bool flag) override;

    // ---- Operations of its own ----
    // The address 512 KB below the caller's stack pointer; nothing is touched.
    static const void* stackLimit();
    // {xmin 0, xmax content width, ymin 0, ymax content height} of the stage view.
    void getViewBounds(int32_t& xmin, int32_t& xmax, int32_t& ymin, int32_t& ymax) const;
    void getViewRect(int32_t& xmin, int32_t& xmax, int32_t& ymin, int32_t& ymax) const
    {
        getViewBounds(xmin, xmax, ymin, ymax);
    }

    // ---- Plain functions the shell calls ----
    // The stage view's size in pixels (0, 0 without a stage view).
    void getViewSizeInPixels(int32_t& width, int32_t& height) const;
    // The stage view's content size as (top 0, left 0, bottom height, right width); zero without one.
    void getStageContentRect(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right) const;
    // One tick of the display link: while the player plays, the timer glue's play tick.
    void tickFromDisplayLink() override;
    bool isStageViewFullScreen() const;
    // An fscommand URL ("FSCommand:" and a command, leading white space skipped, letters in any case):
    // 1 when handled. "quit" and "exec" answer 0 and do nothing; "allowscale" sets the scale mode;
    // "showmenu" sets the show-menu flag.
    int32_t handleFSCommandURL(const char* url, const char* arguments, int32_t flag);
    // Whether fscommand arguments read as true: a non-zero number, "true" or "yes" in any case.
    static bool argumentsReadAsTrue(const char* arguments);
    // Stops the glue's timers and the player's sounds.
    void stopTimersAndSounds();
    // Invalidates the whole stage of the player's window: it is all repainted on the next paint.
    void invalidateWindow();
    // The one alert, once per process, about script code that has no compiled form.
    void showUncompiledCodeAlert();
    void uncompiledScriptNotice() override { showUncompiledCodeAlert(); }

    // ---- Device capabilities (of the active descriptor's device profile) ----
    int32_t getScreenDPI() const { return deviceScreenDPI(); }
    // The device's screen density, with or without a player.
    static int32_t deviceScreenDPI();
    // The system name, version and machine; percent-encoded when escaped.
    std::string getOSDescription(bool escaped) const;
    static const std::string& getLanguageCode();
    // The key window's size in pixels: its bounds times the shell's screen scale, each truncated;
    // 0 by 0 without a key window.
    void getScreenResolution(int32_t& width, int32_t& height) const;
    // What the shell that launches the player answers for it, each none by default: the key
    // window's bounds in points (false when there is no key window; without an answer the device
    // profile's screen is the key window), the system's idle timer (off: the device stays awake),
    // and whether its background task runs and its end.
    struct ShellLinks {
        std::function<bool(double& width, double& height)> keyWindowBounds;
        std::function<void(bool disabled)> idleTimer;
        std::function<bool()> backgroundTaskRunning;
        std::function<void()> endBackgroundTask;
    };
    // Once by the shell that launches the player; empty links when it goes.
    void connectShell(ShellLinks links) { m_shell = std::move(links); }
    // The debugger's prompts show their alerts through this host; the host prompt's entered text is
    // hostAnswer (the host's alert windows have no text field). Without alerts nothing is prompted:
    // no host, no accepted connection.
    void setDebuggerAlerts(AlertHost* alerts, std::string hostAnswer)
    {
        m_debuggerAlerts = alerts;
        m_debuggerHostAnswer = std::move(hostAnswer);
    }
    // The host prompt: an entered host becomes the "debuggerMachine" setting (and "debuggerLocalhost"
    // false).
    std::optional<std::string> promptForDebuggerHost() override;
    // The wait for a debugger on the listening port, with its alerts.
    int acceptDebuggerConnection(const std::string& host, int32_t port) override;
    // Set while the debugger's connection prompt waits for its answer.
    bool debuggerPromptWaiting() const { return m_debuggerPromptWaiting; }
    // The notification styles, and push registrations: no push service exists here, so each
    // registration's type mask is only recorded (0 for an unsubscription); an unknown style name
    // registers nothing.
    const std::vector<std::string>& getSupportedNotificationStyles();
    void subscribePushNotifications(const std::vector<std::string>* styles) override;
    void unsubscribePushNotifications() override { m_pushRegistrations.push_back(0); }
    const std::vector<int32_t>& pushRegistrations() const { return m_pushRegistrations; }

    // The view of the player's window (null: none).
    View* view() const { return m_view; }

    // ---- Members the shell sets ----
    CTPlayerTimerGlue& timerGlue() { return *m_glue; }
    RunLoop* runLoop() const { return m_runLoop; }
    void setRunLoop(RunLoop* loop) { m_runLoop = loop; }
    CTStageView* stageView() const { return m_stageView; }
    void setStageView(CTStageView* view);
    // The stage delegate of the view, once both the stage and its stage view are there.
    void installStageDelegate();
    // A web view over the stage view (the use-native flag has no choice to make here); none
    // before the player has its stage view.
    PlatformWebView* createPlatformWebView(CoreWebViewClient* client, bool useNative) override;
    PlatformStageText* createPlatformStageText(CoreStageTextClient* client, bool multiline) override;
    // The phone has one window, the one the shell opened at start (null: none yet or any more): a
    // script window of the player's window display list is shown in it and takes its options
    // record; no other display list gets a platform window.
    void setShellWindow(CTWindow* window) { m_shellWindow = window; }
    Window* createPlatformWindow(mvmplus::BaseObject* windowObject, const std::shared_ptr<WindowOptionsRecord>& options,
        DisplayList* displayList) override;
    bool didLoadSent() const { return m_didLoadSent; }
    void setDidLoadSent() { m_didLoadSent = true; }
    ORBRuntime* runtime() const { return m_runtime; }
    // The maker of Stage3D's context cores.
    CTContext3DCores* context3DCores() const { return m_context3DCores.get(); }
    void setRuntime(ORBRuntime* runtime) { m_runtime = runtime; }
    // The display list of the player's window (the fscommands' scale mode and menu flag), or null.
    DisplayList* windowDisplayList() const { return m_windowDisplayList; }
    // The window's display list once the shell has opened its stage.
    DisplayList* mainDisplayList() const override
    {
        return m_windowDisplayList ? m_windowDisplayList : CorePlayer::mainDisplayList();
    }
    void setWindowDisplayList(DisplayList* list) { m_windowDisplayList = list; }
    // Fits the stage to the view again after a scale-mode change.
    void setResizeToView(std::function<void()> resize) { m_resizeToView = std::move(resize); }
    // The stage of the player's window (null: none): its display list is the window's, and a
    // scale-mode change fits it to the view again.
    void setStage(Stage* stage);
    bool showMenu() const { return m_showMenu; }
    void setAlertPresenter(AlertPresenter presenter) { m_alertPresenter = std::move(presenter); }
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }
    // Whether the device has the pad's idiom (the touch-point count).
    void setPadIdiom(bool pad) { m_padIdiom = pad; }
    bool applicationActive() const { return m_applicationActive; }
    void setApplicationActive(bool active) { m_applicationActive = active; }
    const std::string& lumenVars() const { return m_lumenVars; }
    void setLumenVars(std::string vars) { m_lumenVars = std::move(vars); }
    uint64_t launchTime() const { return m_launchTime; }
    void setLaunchTime(uint64_t ms) { m_launchTime = ms; }
    int32_t renderEngine() const { return m_renderEngine; }
    const std::string& baseUrl() const { return m_baseUrl; }
    // The runtime's flag: URLs resolve against the root movie.
    bool resolveURLAgainstRootSWF() const { return m_resolveURLAgainstRootSWF; }
    void setResolveURLAgainstRootSWF(bool value) { m_resolveURLAgainstRootSWF = value; }
    int32_t displayQuality() const { return m_displayQuality; }
    // The player's recursive platform lock.
    TMutex& platformLock() { return m_platformLock; }

private:
    // A Stage3D device's video textures play movie files through the system media player.
    void installVideoTextures(GLContext3D& device);
    TMutex m_platformLock;
    std::unique_ptr<CTPlayerTimerGlue> m_glue;
    // The maker of the Stage3D's context cores on the view's display.
    std::unique_ptr<CTContext3DCores> m_context3DCores;
    RunLoop* m_runLoop = nullptr;
    CTStageView* m_stageView = nullptr;
    std::unique_ptr<StageViewWebHost> m_webHost;
    CTWindow* m_shellWindow = nullptr;
    ORBRuntime* m_runtime = nullptr;
    DisplayList* m_windowDisplayList = nullptr;
    View* m_view = nullptr;
    std::function<void()> m_resizeToView;
    AlertPresenter m_alertPresenter;
    UrlOpener m_urlOpener;
    std::string m_lumenVars;
    std::string m_baseUrl;
    uint64_t m_launchTime = 0;
    int32_t m_renderEngine = EngineSoftware;
    int32_t m_displayQuality = 0;
    bool m_didLoadSent = false;
    bool m_applicationActive = true;
    bool m_padIdiom = false;
    bool m_showMenu = true;
    bool m_resolveURLAgainstRootSWF = false;
    bool m_debuggerPromptWaiting = false;
    AlertHost* m_debuggerAlerts = nullptr;
    std::string m_debuggerHostAnswer;
    std::vector<int32_t> m_pushRegistrations;
    ShellLinks m_shell;
    const GLDisplayOffer m_gl;
};

// Container hooks of the script API's ExternalInterface: there is no container, so adding a
// callback answers its name and does nothing, and evaluating or calling out answers null.
const char* platformExternalAddCallback(const char* name);
const char* platformExternalEvalJS(const char* script);
const char* platformExternalCallOut(const char* request);
// The language of the VM's error messages and the local-security settings.
const char* platformLanguageCode();
// Whether the settings dialog is showing (never here; full screen is then allowed).
bool platformIsSettingsDialogVisible();
// The older model's display-state setter reports a change; nothing to do.
CorePlayer* platformDisplayStateChanged(CorePlayer* player);

} // namespace tapestry
