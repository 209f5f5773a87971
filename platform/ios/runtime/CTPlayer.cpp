/*
 * Binds the core player to the iOS shell: its view, window host, timers, alerts, URL opener and
 * device description. Construction picks the render engine and creates the timer glue and Stage3D
 * cores, then the shell supplies the stage view, the stage and its optional hooks, in whatever
 * order it has them. Display-link ticks go through the glue, while the core's requests come back
 * as overrides that answer from the active app descriptor or the shell's hooks. Missing hooks or
 * views mostly lead to an empty, null or false answer, so the player can also run without them.
 * Closing stops the timers first and then tears the movies down.
 */
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/CTWindowHostDelegates.h"

#include "platform/ios/runtime/DebuggerPrompts.h"
#include "platform/ios/runtime/UITextTable.h"

#include "platform/host/runloop/RunLoop.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/runtime/AppServicesHooks.h"
#include "platform/ios/runtime/CTContext3DCores.h"
#include "platform/ios/runtime/CTDeviceCapabilities.h"
#include "platform/ios/runtime/CTPlayerTimerGlue.h"
#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/DebuggerPrompts.h"
#include "platform/ios/runtime/MovieVideoTextures.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "platform/ios/view/CTPlayerConfiguration.h"
#include "platform/ios/view/CTStageText.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/IosViewClient.h"
#include "platform/ios/view/StageViewWebHost.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/FileUrls.h"
#include "runtime/foundation/platform/LocaleId.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/InputEventData.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"
#include "runtime/vm/base/UtfTranscoding.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

// Touch points and gestures.
constexpr uint32_t kTouchModes = 3;
constexpr uint32_t kGestureMode = 2;
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether a URL parser takes the text as it is: printable ASCII without the characters a URL may not
// hold, and every "%" followed by two hexadecimal digits.
bool acceptedAsUrl(const std::string& text)
{
    // strchr also matches the terminating NUL, so the range test has to come first: it rejects a
    // zero byte before the search. A "%" needs two more characters, so "a%4" fails and "a%41"
    // passes.
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c))
            return false;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return false;
    }
    return true;
}

// Whether the bytes are well-formed UTF-8 (a string can be made of them).
bool isUtf8(const std::string& text)
{
    // With no output buffer the conversion only checks and measures, and a negative result means
    // malformed input. The size test keeps the cast to int32_t from overflowing.
    return text.size() <= size_t(INT32_MAX)
        && mvmplus::utf8ToUtf16(
               reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), nullptr, 0, true)
        >= 0;
}

// Shared by all players of the process, so the alert for uncompiled code comes up at most once per
// run rather than once per player.
std::atomic<bool> g_uncompiledAlertShown { false };

} // namespace

CTPlayer::CTPlayer(
    CTGlobals& globals, tbgc::GC* gc, GLDisplayOffer gl, CurlTransferSettings network, CorePlayer* primaryPlayer)
    : CorePlayer(*this, globals, gc, primaryPlayer)
    , m_gl(std::move(gl))
{
    m_lumenVars.clear();
    m_stageView = nullptr;
    m_didLoadSent = false;
    m_applicationActive = true;
    initBaseUrl();
    m_displayQuality = CTPlayerConfiguration::displayQuality();
    m_glue = std::make_unique<CTPlayerTimerGlue>(this, std::move(network));
    // The GPU engines draw when the shell offers GL displays for them: 3 the GPU engine, 4 the CPU
    // engine composited through GL, both in render mode 2. Otherwise the software engine draws.
    m_renderEngine = EngineSoftware;
    // Both conditions are needed: a GPU engine type without a surface maker stays on the software
    // engine and leaves the render mode alone.
    if (m_gl.makeSurface && (m_gl.engineType == EngineGpu || m_gl.engineType == EngineDirect)) {
        m_renderEngine = m_gl.engineType;
        setRenderMode(RenderGpu);
    }
    // Mode 2 passes the check in setInputMode(), because 2 & 3 is not zero.
    setInputMode(2);
    m_runtime = nullptr;
    // Stage3D's contexts are GL cores on the display of the player's view; their video textures play
    // movie files through the system media player, on the player's loop and clock.
    m_context3DCores = std::make_unique<CTContext3DCores>([this] { return m_view; },
        static_cast<bool>(m_gl.makeSurface), [this](GLContext3D& device) { installVideoTextures(device); });
    // The services hold a plain pointer to an object this player owns, which is why the destructor
    // has to clear it. The view lambda above reads m_view when it is called, since no stage is set
    // yet during construction.
    platformServices().context3DCores = m_context3DCores.get();
}

// Gives a Stage3D device its movie-backed textures. Without a system media player factory the
// device is left as it is. The callbacks capture this player, so they must not be called after it
// is gone.
void CTPlayer::installVideoTextures(GLContext3D& device)
{
    SystemMediaPlayerFactory factory = platformServices().systemMediaPlayer;
    if (!factory)
        return;
    installMovieVideoTextures(
        device, factory, m_runLoop, [this] { return static_cast<uint32_t>(getTimerMillis()); },
        [this](const std::string& url) -> std::optional<std::string> {
            // The file an "app:/" or "app-storage:/" URL names, never one outside its folder.
            AppServicesHooks* hooks = m_runtime ? m_runtime->appServicesHooks() : nullptr;
            // The runtime is looked up per URL, not at installation, so it may be attached later.
            // No runtime, or a URL the hooks do not map, gives no path.
            std::optional<std::string> fileUrl = hooks ? hooks->appUrlToFileUrl(url) : std::nullopt;
            return fileUrl ? fileUrlToPath(*fileUrl) : std::nullopt;
        });
}

void CTPlayer::setStageView(CTStageView* view)
{
    m_stageView = view;
    // The web host may have been made before there was a view, so it has to be told about each new
    // one.
    if (m_webHost)
        m_webHost->setView(view);
    installStageDelegate();
}

// Runs from both setStageView() and setStage(), and acts only once both views are there, so either
// may come first. A CTStageDelegate already in place is kept; the orientation flags are therefore
// read from the descriptor once per view.
void CTPlayer::installStageDelegate()
{
    if (!m_stageView || !m_view || dynamic_cast<CTStageDelegate*>(m_view->delegate()))
        return;
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    bool hasDefault = descriptor && descriptor->hasDefaultOrientation();
    bool autoOrients = descriptor && descriptor->autoOrients();
    m_view->setDelegate(std::make_unique<CTStageDelegate>(hasDefault, autoOrients));
}

Window* CTPlayer::createPlatformWindow(
    mvmplus::BaseObject*, const std::shared_ptr<WindowOptionsRecord>& options, DisplayList* displayList)
{
    // Only a request for the display list that setStage() registered gets a window, and it is the
    // shell's existing one with new options. Anything else gets null.
    if (!m_shellWindow || !displayList || displayList != windowDisplayList())
        return nullptr;
    m_shellWindow->setOptions(options);
    return m_shellWindow;
}

PlatformWebView* CTPlayer::createPlatformWebView(CoreWebViewClient* client, bool)
{
    // Web views and stage texts share one host, made by whichever is requested first.
    if (!m_webHost)
        m_webHost = std::make_unique<StageViewWebHost>(m_stageView);
    return PlatformWebViewIOS::create(client, m_webHost.get());
}

PlatformStageText* CTPlayer::createPlatformStageText(CoreStageTextClient* client, bool multiline)
{
    if (!m_webHost)
        m_webHost = std::make_unique<StageViewWebHost>(m_stageView);
    return new CTStageText(client, m_webHost.get(), multiline);
}

CTPlayer::~CTPlayer()
{
    // Closing happens here because close() uses the timer glue and other members of this class,
    // which are already destroyed when the base destructor runs.
    if (!isClosed())
        close();
    platformServices().context3DCores = nullptr;
}

void CTPlayer::platformHookB()
{
    if (m_runtime)
        m_runtime->sendLaunchInvokeEvent();
}

void CTPlayer::showAlert(const char* title, const char* message)
{
    // Null texts become empty strings, and without a presenter the alert is dropped.
    if (m_alertPresenter)
        m_alertPresenter(title ? title : "", message ? message : "", { kAlertCancelButton, kAlertOkButton });
}

void CTPlayer::showUncompiledCodeAlert()
{
    // exchange() sets the flag and reads its old value in one step, so of several concurrent
    // callers only one continues.
    if (g_uncompiledAlertShown.exchange(true))
        return;
    if (m_alertPresenter) {
        m_alertPresenter("Uncompiled Marlowe",
            "Your application is attempting to run uncompiled Marlowe, probably due to the use of an embedded "
            "SWF. This is unsupported on iOS. The developer documentation of the runtime tells more.",
            { "Continue" });
    }
}

// Shuts the player down once; a repeated call returns at the first test. The timers are killed
// before the movies are reset so that no tick arrives at a player that is half torn down.
void CTPlayer::close()
{
    if (isClosed())
        return;
    m_glue->killTimers();
    setClosing(true);
    PlayerEntry entry(this, false);
    entry.run([this] {
        resetMovies(true);
        stopPlayTimer();
        m_glue->stopNetworkTimer();
        m_lumenVars.clear();
        // The call is qualified because a plain close() would come back to this override instead
        // of reaching the base.
        CorePlayer::close();
    });
}

void CTPlayer::traceToConsole(const char* text)
{
    if (text)
        std::fprintf(stderr, "%s\n", text);
}

uint32_t CTPlayer::getSupportedTouchModes() { return kTouchModes; }

bool CTPlayer::setInputMode(int32_t mode)
{
    // Zero is let through without a shared bit. Otherwise one common bit is enough: 6 passes
    // because 6 & 3 is 2, while 4 is refused because 4 & 3 is 0.
    if (mode != 0 && !(static_cast<uint32_t>(mode) & getSupportedTouchModes()))
        return false;
    // The base stores a mode that shares a bit with the supported touch modes.
    return CorePlayer::setInputMode(mode);
}

int32_t CTPlayer::getMaxTouchPoints() { return m_padIdiom ? 11 : 5; }

bool CTPlayer::initGestureList()
{
    if (!(getSupportedTouchModes() & kGestureMode))
        return false;
    // The list is filled on the first call only; later calls still answer true.
    if (!gestureList())
        setGestureList({ "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gestureSwipe" });
    return true;
}

void CTPlayer::setStageContentSize(int32_t width, int32_t height)
{
    if (m_stageView)
        m_stageView->setContentSize(static_cast<float>(width), static_cast<float>(height));
}

namespace {

// Whether the system's opener may be handed the URL: web pages and mail only (a script, a local file
// or an application's own scheme is never opened from a course).
bool opensOutside(const std::string& url)
{
    // The text before the first colon is compared in lower case, so "HTTP:" counts as "http". A
    // relative URL without a colon is refused, and so is one with leading blanks, which is why the
    // caller strips them first.
    size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace

// Turns a navigation request into a URL for the configured opener, in a fixed order: strip leading
// blanks, append the variables, check encoding and scheme, then escape if needed. The result is
// false when a check fails, when no opener is set or when the opener itself answers false.
bool CTPlayer::openNavigationRequest(const NavigationRequest& request)
{
    size_t start = 0;
    while (start < request.url.size() && std::strchr("\t\n\r ", request.url[start]))
        ++start;
    std::string url = request.url.substr(start);
    const std::string& variables = request.variables;
    // Variables already at the end of the URL are not added twice: "page" with "x=1" becomes
    // "page?x=1", while "page?x=1" stays as it is.
    if (!variables.empty()
        && (url.size() < variables.size()
            || url.compare(url.size() - variables.size(), variables.size(), variables) != 0))
        url += "?" + variables;
    if (!isUtf8(url) || !opensOutside(url))
        return false;
    // From API version 15 on, a URL that already parses is passed on untouched. Older content
    // always has its URL escaped, and text that still does not parse afterwards is refused.
    if (!(apiVersion() > 14 && acceptedAsUrl(url))) {
        url = percentEscape(url, "");
        if (!acceptedAsUrl(url))
            return false;
    }
    // Only the configured opener opens it; the target window is not used.
    return m_urlOpener && m_urlOpener(url);
}

const void* CTPlayer::stackLimit()
{
    // The address of a local stands for the current stack position. The limit lies 0x80000 bytes
    // (512 KiB) below it, as the stack grows downwards, so it depends on how deep the caller is.
    char here = 0;
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&here) - 0x80000);
}

void CTPlayer::getStageContentRect(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right) const
{
    top = left = bottom = right = 0;
    if (!m_stageView)
        return;
    bottom = static_cast<int16_t>(static_cast<int32_t>(m_stageView->contentHeight()));
    right = static_cast<int16_t>(static_cast<int32_t>(m_stageView->contentWidth()));
}

void CTPlayer::getViewBounds(int32_t& xmin, int32_t& xmax, int32_t& ymin, int32_t& ymax) const
{
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
    getStageContentRect(top, left, bottom, right);
    xmin = left;
    xmax = right;
    ymin = top;
    ymax = bottom;
}

void CTPlayer::getViewSizeInPixels(int32_t& width, int32_t& height) const
{
    width = height = 0;
    if (!m_stageView)
        return;
    // The view's bounds are its content size in points.
    width = static_cast<int32_t>(m_stageView->contentWidth() * CTUtilities::scale());
    // Truncated, not rounded: a height of 100.5 points at scale 1 gives 100 pixels. Without a
    // stage view both sizes stay zero.
    height = static_cast<int32_t>(m_stageView->contentHeight() * CTUtilities::scale());
}

void CTPlayer::tickFromDisplayLink()
{
    // A tick while the player is stopped is ignored, so the display link may keep running.
    if (isPlaying())
        m_glue->doPlay();
}

void CTPlayer::setStage(Stage* stage)
{
    // m_view has to be set before the delegate is installed, because installStageDelegate() reads
    // it. The resize callback keeps a plain pointer to the stage, so setStage(nullptr) must come
    // before the stage is destroyed.
    m_view = stage ? &stage->view() : nullptr;
    installStageDelegate();
    setWindowDisplayList(stage ? &stage->displayList() : nullptr);
    setResizeToView(stage ? std::function<void()>([stage] { stage->resizeToView(2); }) : nullptr);
}

void CTPlayer::invalidateWindow()
{
    if (m_windowDisplayList)
        m_windowDisplayList->invalidateAll();
}

bool CTPlayer::isStageViewFullScreen() const { return m_stageView && m_stageView->isFullScreen(); }

bool CTPlayer::argumentsReadAsTrue(const char* arguments)
{
    if (!arguments)
        return false;
    if (strcasecmp(arguments, "true") == 0 || strcasecmp(arguments, "yes") == 0)
        return true;
    // Any other text counts by its leading number: "1" and "0.5x" are true, "0" is false. When
    // strtod reads no digits, end stays at the start, so "abc" is false too.
    char* end = nullptr;
    double value = std::strtod(arguments, &end);
    return end != arguments && value != 0;
}

// Handles "FSCommand:" URLs without regard to case. Zero means the URL was not handled here, which
// covers null, other prefixes and the commands "quit" and "exec"; 1 means it was taken, even if
// nothing changed.
int32_t CTPlayer::handleFSCommandURL(const char* url, const char* arguments, int32_t)
{
    static constexpr const char kPrefix[] = "FSCommand:";
    if (!url)
        return 0;
    while (isSpace(*url))
        ++url;
    if (strncasecmp(url, kPrefix, sizeof(kPrefix) - 1) != 0)
        return 0;
    const char* command = url + sizeof(kPrefix) - 1;
    if (strcasecmp(command, "quit") == 0 || strcasecmp(command, "exec") == 0)
        return 0;
    if (strcasecmp(command, "allowscale") == 0) {
        if (DisplayList* list = m_windowDisplayList) {
            // The scale mode occupies the low four bits of the flags, so these are cleared before
            // the new mode is set and the higher bits survive.
            int32_t mode = argumentsReadAsTrue(arguments) ? DisplayList::ShowAll : DisplayList::NoScale;
            list->setScaleModeFlags((list->scaleModeFlags() & ~0xf) | mode);
        }
        if (m_resizeToView)
            m_resizeToView();
        return 1;
    }
    if (strcasecmp(command, "showmenu") == 0)
        m_showMenu = argumentsReadAsTrue(arguments);
    // "fullscreen", "trapallkeys" and any other command: handled, with no effect.
    return 1;
}

void CTPlayer::stopTimersAndSounds()
{
    // Unlike close(), this leaves the movies and variables in place.
    m_glue->stopPlayTimer();
    m_glue->stopNetworkTimer();
    // The globals' output, when one was made: every channel of this player stops and leaves it.
    if (SoundOutput* output = globals() ? globals()->soundOutputIfMade() : nullptr)
        output->stopPlayer(this);
}

const char* platformExternalAddCallback(const char* name) { return name; }

const char* platformExternalEvalJS(const char*) { return nullptr; }

const char* platformExternalCallOut(const char*) { return nullptr; }

// A fixed answer, independent of CTPlayer::getLanguageCode(), which reports the language from the
// device capabilities.
const char* platformLanguageCode() { return "en"; }

bool platformIsSettingsDialogVisible() { return false; }

CorePlayer* platformDisplayStateChanged(CorePlayer* player) { return player; }

namespace {

// The device the run pretends to be: the active descriptor's, else the pad's defaults.
DeviceProfile activeDevice()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    return descriptor ? descriptor->device() : DeviceProfile::pad();
}

} // namespace

void CTPlayer::setIdleTimerPolicy(int32_t mode)
{
    if (!m_shell.idleTimer)
        return;
    // The policy is reset on every call, so a mode other than 1 also undoes an earlier mode 1.
    m_shell.idleTimer(false);
    if (mode == 1)
        m_shell.idleTimer(true);
}

bool CTPlayer::canRunInBackground()
{
    // The descriptor's modes are read on the first call and kept for the process, so the
    // descriptor must be active by then. The player's own background flag is read afresh each
    // time.
    static const bool backgroundModes = [] {
        CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
        const InfoValue* modes = descriptor ? descriptor->infoValue("UIBackgroundModes") : nullptr;
        if (!modes || modes->kind != InfoValue::Kind::StringArray)
            return false;
        for (const std::string& mode : modes->strings) {
            if (mode == "audio" || mode == "location")
                return true;
        }
        return false;
    }();
    return backgroundModes || getBackgroundExecution();
}

bool CTPlayer::confirmDebuggerConnection(const char*, int32_t)
{
    // Without a person to answer the alert it is dismissed at once: no connection.
    return false;
}

namespace {

// Runs the player's run loop (or waits, without one) for the milliseconds while a prompt waits.
void spinRunLoop(RunLoop* loop, int32_t ms)
{
    if (!loop) {
        sleepMs(ms);
        return;
    }
    // The remaining time is worked out again after each pass, because one runOnce() may end early
    // or overrun. A wait of 300 ms whose first pass took 120 ms goes on with 180. Zero or less
    // returns at once.
    const int64_t deadline = int64_t(getTimerMs()) + ms;
    for (int64_t left = ms; left > 0; left = deadline - int64_t(getTimerMs()))
        loop->runOnce(int32_t(left));
}

} // namespace

std::optional<std::string> CTPlayer::promptForDebuggerHost()
{
    if (!m_debuggerAlerts)
        return std::nullopt;
    DebuggerSettings settings;
    loadDebuggerSettings(settings);
    std::optional<std::string> host = promptForDebuggerHostText(
        *m_debuggerAlerts, m_debuggerHostAnswer, [this](int32_t ms) { spinRunLoop(m_runLoop, ms); });
    // Settings are saved only after an answer, so a dismissed prompt keeps the stored host. A
    // typed host also switches off the localhost setting.
    if (host) {
        settings.machine = *host;
        settings.localhost = false;
        saveDebuggerSettings(settings);
    }
    return host;
}

int CTPlayer::acceptDebuggerConnection(const std::string& host, int32_t port)
{
    if (!m_debuggerAlerts)
        return -1;
    // The wait runs the player's loop, so other work can happen during this call; the flag marks
    // that span for it. Without alerts the answer is -1 and the flag is never set.
    m_debuggerPromptWaiting = true;
    RemoteDebuggingAlert wait;
    const int descriptor = wait.setHost(host, port).acceptConnectionOrTimeOut(*m_debuggerAlerts, [this](int32_t ms) {
        spinRunLoop(m_runLoop, ms);
    });
    m_debuggerPromptWaiting = false;
    return descriptor;
}

void CTPlayer::appendPingbackQuery(std::string& url)
{
    url += CTDeviceCapabilities::pingbackQuery(getOSDescription(false), getLanguageCode());
}

bool CTPlayer::isPingbackEnabled()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    return descriptor && descriptor->enablePingback();
}

std::string CTPlayer::deviceQueryText(int32_t contentVersion)
{
    CTDeviceCapabilities::QueryFields fields;
    fields.contentVersion = contentVersion;
    getScreenResolution(fields.screenWidth, fields.screenHeight);
    fields.os = getOSDescription(false);
    fields.language = getLanguageCode();
    fields.preferredLanguages = preferredLanguages();
    return CTDeviceCapabilities::deviceQueryString(fields);
}

bool CTPlayer::runtimeUIText(const std::string& key, std::string& out)
{
    // The answer is true for every key, whatever text the lookup gives.
    out = UITextTable::get(this).lookup(key);
    return true;
}

void CTPlayer::completeCapabilities(LegacyObjectWriter& capabilities, int32_t contentVersion)
{
    capabilities.setString("manufacturer", CTDeviceCapabilities::manufacturer(contentVersion));
    capabilities.setString("os", getOSDescription(false));
    capabilities.setString("cpuArchitecture", "ARM");
    capabilities.setString("screenColor", "color");
    capabilities.setNumber("pixelAspectRatio", 1);
    int32_t width = 0;
    int32_t height = 0;
    getScreenResolution(width, height);
    capabilities.setNumber("screenResolutionX", static_cast<uint32_t>(width));
    capabilities.setNumber("screenResolutionY", static_cast<uint32_t>(height));
    capabilities.setNumber("screenDPI", getScreenDPI());
    capabilities.setString("language", getLanguageCode());
    std::vector<std::string> languages;
    std::string list = preferredLanguages();
    for (size_t start = 0; start < list.size();) {
        // When no further ";" is found, min() turns npos into the list's length, which ends the
        // last entry and, with the + 1, the loop. Empty entries are skipped: "en;;fr" gives "en"
        // and "fr".
        size_t end = std::min(list.find(';', start), list.size());
        if (end > start)
            languages.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    capabilities.setStrings("languages", languages);
    capabilities.setBoolean("hasIME", false);
    capabilities.setBoolean("supports32BitProcesses", true);
    capabilities.setBoolean("supports64BitProcesses", false);
}

void CTPlayer::setBackgroundExecution(bool flag)
{
    CorePlayer::setBackgroundExecution(flag);
    // Turning background execution off also ends a task that is still running, provided the shell
    // supplies both hooks. Turning it on starts nothing here.
    if (!flag && m_shell.backgroundTaskRunning && m_shell.backgroundTaskRunning() && m_shell.endBackgroundTask)
        m_shell.endBackgroundTask();
}

int32_t CTPlayer::deviceScreenDPI()
{
    DeviceProfile device = activeDevice();
    return CTDeviceCapabilities::screenDPI(
        device.idiom == DeviceProfile::Idiom::Pad, CTUtilities::scale(), device.scale, device.systemVersion);
}

std::string CTPlayer::getOSDescription(bool escaped) const
{
    std::string os = CTDeviceCapabilities::osDescription(activeDevice());
    return escaped ? CTDeviceCapabilities::percentEncode(os) : os;
}

const std::string& CTPlayer::getLanguageCode() { return CTDeviceCapabilities::languageCode(); }

void CTPlayer::getScreenResolution(int32_t& width, int32_t& height) const
{
    double pointsWide = 0;
    double pointsHigh = 0;
    // A hook that reports no window gives 0 by 0, not the descriptor's size; the device profile is
    // used only when there is no hook at all. Points become pixels through the scale: 768 points
    // at scale 2 give 1536.
    if (m_shell.keyWindowBounds) {
        if (!m_shell.keyWindowBounds(pointsWide, pointsHigh))
            pointsWide = pointsHigh = 0;
    } else {
        DeviceProfile device = activeDevice();
        pointsWide = device.widthPoints;
        pointsHigh = device.heightPoints;
    }
    double scale = CTUtilities::scale();
    width = static_cast<int32_t>(static_cast<uint32_t>(pointsWide * scale));
    height = static_cast<int32_t>(static_cast<uint32_t>(pointsHigh * scale));
}

const std::vector<std::string>& CTPlayer::getSupportedNotificationStyles()
{
    return CTDeviceCapabilities::supportedNotificationStyles();
}

void CTPlayer::subscribePushNotifications(const std::vector<std::string>* styles)
{
    // Only styles that yield a mask are recorded, and each successful call adds an entry, even if
    // the mask repeats an earlier one.
    if (std::optional<int32_t> mask = CTDeviceCapabilities::notificationTypeMask(styles))
        m_pushRegistrations.push_back(*mask);
}

} // namespace tapestry
