#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

class LegacyObjectWriter;
struct NavigationRequest;
class ScriptPlayer;

// What a platform tells the player core or does for it: the questions the core asks of the device
// and the shell, and the requests it makes of them (timers, alerts, navigation, full screen). A
// platform player overrides what its platform supports; each default is the answer of a platform
// without the feature. The core's own virtual operations, whose defaults carry the core's
// behaviour, stay on CorePlayer.
class PlayerPlatformHooks {
public:
    virtual ~PlayerPlatformHooks() = default;

    virtual int32_t traceRoot() { return 0; }
    virtual bool spareQueryB() { return false; }
    virtual void spareHookA() { }
    virtual void releaseRenderContext() { }
    virtual bool createRenderContext() { return false; }
    virtual int32_t deviceClassCode() { return 0; }
    virtual void getEmptyPlatformString(std::string& out) { out.clear(); }
    virtual bool platformFlagA() { return false; }
    virtual bool platformFlagB() { return false; }
    virtual bool platformFlagC() { return true; }
    virtual void platformHookB() { }
    virtual bool platformFlagD() { return true; }
    virtual bool platformFlagE() { return true; }
    virtual bool platformFlagF() { return true; }
    virtual bool platformFlagG() { return true; }
    virtual bool supportsModernContent() { return true; }
    virtual bool platformFlagH() { return true; }
    virtual bool platformFlagI() { return true; }
    virtual bool platformFlagJ() { return false; }
    virtual bool supportsSocketAddressQueries() { return true; }
    virtual void showAlert(const char* /*title*/, const char* /*message*/) { }
    // The movie loader met script bytecode that is not a reference stub (it has no compiled form).
    virtual void uncompiledScriptNotice() { }
    virtual bool platformFlagL() { return true; }
    virtual bool platformFlagM() { return false; }
    virtual bool platformFlagN() { return true; }
    virtual bool platformFlagO() { return true; }
    // Asked right after the older model's focus call moved the focus; 1 = the focus was set.
    virtual bool handleTabFocusChange() = 0;
    virtual void setIdleTimerPolicy(int32_t /*mode*/) { }
    virtual void onAbort() { }
    virtual const char* getLumenVars() { return nullptr; }
    virtual void clearLumenVars() { }
    virtual bool spareQueryI() { return false; }
    // The platform's trace of text that a debugger would show (the uncaught-error text and trace
    // lines while a debugger is attached).
    virtual void traceToConsole(const char* /*text*/) { }
    virtual bool getScreenInfo() { return false; }
    virtual int32_t getScreenColorDepthCode() { return 0; }
    virtual bool shouldTickWhileHidden() { return true; }
    virtual bool canRunInBackground() { return true; }
    virtual void initBaseUrl() { }
    // Opens a navigation request outside the player; 1 when it was opened. The base opens nothing.
    virtual bool openNavigationRequest(const NavigationRequest& /*request*/) { return false; }
    // The most touch points the device reports at once.
    virtual int32_t getMaxTouchPoints() { return 0; }
    // Makes the player's list of supported gesture names when the platform has gestures; the base has
    // none.
    virtual bool initGestureList() { return false; }
    // The stage content size in pixels that the platform view should take.
    virtual void setStageContentSize(int32_t /*width*/, int32_t /*height*/) { }
    virtual bool startPlayTimer(int32_t intervalMs, int32_t resolutionMs) = 0;
    virtual void stopPlayTimer() = 0;
    virtual bool isFullScreen() { return false; }
    // Runs an fscommand for the platform; the base answers 1.
    virtual int32_t runFSCommand(const char* /*command*/, const char* /*arguments*/, int32_t /*flag*/) { return 1; }
    // The platform's handler of fscommands (the quit sequence hands it "FSCommand:quit").
    virtual int32_t handleFSCommand(const char* command, const char* arguments, int32_t flag) = 0;
    virtual bool confirmDebuggerConnection(const char* /*host*/, int32_t /*port*/) { return false; }
    // The debugger connection's prompts: a host to connect to (none: give up), a connection accepted
    // from a debugger on the listening port (-1: none), and the turn after a failed prompted attempt.
    virtual std::optional<std::string> promptForDebuggerHost() { return std::nullopt; }
    virtual int acceptDebuggerConnection(const std::string& /*host*/, int32_t /*port*/) { return -1; }
    virtual void onDebuggerPromptRetry() { }
    virtual bool queuesNavigationWhileActionsRun() { return false; }
    virtual bool isGPUVideoSupported() { return true; }
    virtual bool isHardwareVideoDecodeSupported() { return false; }
    virtual bool supportsCursorChange() { return false; }
    // Whether the platform shows native windows of their own (a stage then reports its window).
    virtual bool supportsNativeWindows() { return false; }
    // The kind of touch screen: 1 finger, 2 stylus, anything else none.
    virtual int32_t touchScreenType() { return 0; }
    // The platform's own fields of the pingback query, appended to the URL.
    virtual void appendPingbackQuery(std::string& /*url*/) { }
    virtual bool isPingbackEnabled() { return true; }
    // The folder of the application's support files (the pingback's markers live below it); empty
    // when the platform has none.
    virtual std::string applicationSupportDirectory() { return {}; }
    // The platform's device fields of the capabilities' server string ("&M=...&R=...&OS=..."), for
    // the content version; empty when it has none.
    virtual std::string deviceQueryText(int32_t /*contentVersion*/) { return {}; }
    // Writes the platform's own capabilities members (manufacturer, os, screen, language and the
    // preferred languages) over the core's, for the content version; the base writes none.
    virtual void completeCapabilities(LegacyObjectWriter& /*capabilities*/, int32_t /*contentVersion*/) { }
    // The runtime's own user-interface text under the key (an edit command's label), read from the
    // platform's resource bundle: false when the platform keeps no such texts, else true with the
    // text, empty for a key it does not hold.
    virtual bool runtimeUIText(const std::string& /*key*/, std::string& /*out*/) { return false; }
    // Called by the frame phase after the enter-frame events.
    virtual void afterFrameHook() { }
    virtual int32_t defaultScriptTimeLimitMs() { return 15000; }
    // The platform's answer when the administrator's settings leave local storage to it.
    virtual bool isLocalStorageAllowed() { return true; }
    virtual void getLocalizedString(std::string& out, int32_t /*id*/) { out.clear(); }
    virtual bool isStatusCode19(const int32_t* value) { return value && *value == 19; }
    // The depth-and-stencil setting actually used for a request.
    virtual bool resolveDepthAndStencil(bool requested) { return requested; }
    virtual bool isGPURendering() { return false; }
    virtual bool isGPUCompositing() { return false; }
    // The platform player's two requests when the player throttles or unthrottles: the first without
    // arguments, the second with the frame interval in milliseconds and 400. The base does nothing.
    virtual int32_t platformThrottleBegin() { return 0; }
    virtual int32_t platformThrottleInterval(int32_t /*intervalMs*/, int32_t /*limit*/) { return 1; }
    // Leaves full screen (a forced pause does it first); the base has no full screen.
    virtual void leaveFullScreen() { }
    // The platform's decision whether parsing of a movie stops (asked for movies whose attributes
    // carry bit 14 or 15); this player never stops one.
    virtual bool stopsParsing(ScriptPlayer* /*movie*/, int32_t /*reason*/) { return false; }
    // The local-security dialog (2 opens the settings page); this platform answers 1 at once.
    // The device's registration for remote notifications of the styles ("alert", "sound", "badge";
    // null or none: all three), and the same registration with no types; the base registers nothing.
    virtual void subscribePushNotifications(const std::vector<std::string>* /*styles*/) { }
    virtual void unsubscribePushNotifications() { }
    virtual int32_t showLocalSecurityDialog(const char* /*path*/, const char* /*other*/, bool /*otherIsUrl*/)
    {
        return 1;
    }
};

} // namespace tapestry
