#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tbgc {
class GC;
}

namespace tapestry {

class ClassicState;
class CrossDomainCache;
class ScriptObject;
struct TimelinePath;
class SecurityContext;
class StringRep16;
struct LegacyCapabilities;
struct NativeCallInfo;
// A request of the older model's variable and XML loading (class 301) for the player's URL queue.
struct LegacyVariablesRequest {
    // Method bits: 1 GET, 2 POST (0: a plain load); no browser window; the answer loads into target.
    static constexpr uint32_t kGet = 1;
    static constexpr uint32_t kPost = 2;
    static constexpr uint32_t kNoWindow = 0x40;
    static constexpr uint32_t kLoadIntoTarget = 0x80;

    // The URL, with "?" and the data appended for a GET send.
    std::string url;
    // The window a send names (hasTargetName), else none.
    bool hasTargetName = false;
    std::string targetName;
    // The body of a POST, and its header block (content type first; empty when none).
    std::string postData;
    std::string headers;
    uint32_t method = 0;
    // Whether the POST body must pass the load check (the player's answer for its content type).
    bool bodyCheck = false;
    // The object that receives the answer (the queue holds a counted reference until it is done),
    // and the security context current at the call.
    ScriptObject* target = nullptr;
    SecurityContext* securityContext = nullptr;
};

// The routine of a native class (as ScriptObject.h declares it).
using NativeRoutine = void (*)(NativeCallInfo* info);

// What the older model's value operations ask of the player they run for: its collector, the
// security decision whether the script running now may reach an object, the content versions that
// govern names and conversions, and the model's own per-player state (ClassicState: interned names,
// the value stack, the call depth and the flags of the object model). Player thread only.
class ClassicPlayer {
public:
    ClassicPlayer();
    virtual ~ClassicPlayer();
    ClassicPlayer(const ClassicPlayer&) = delete;
    ClassicPlayer& operator=(const ClassicPlayer&) = delete;

    virtual tbgc::GC* collector() = 0;
    virtual bool canScriptAccess(const ScriptObject* object) = 0;

    // The player's content version (member stores, number boxing, string decoding).
    virtual int32_t contentVersion() { return 10; }
    // The version of the movie treated as current (the one whose script runs, else the root movie):
    // 7 and later compare names case-sensitively.
    virtual int32_t currentMovieVersion() { return contentVersion(); }
    // The player's code-page setting (System.useCodePage): text without a byte-order mark, and
    // numeric XML references, are read in the system code page.
    virtual bool useCodePage() { return false; }
    // Whether the platform's system code page is a double-byte one.
    virtual bool doubleByteCodePage() { return false; }
    // The version byte of the running code's action context; with no context, the newest.
    virtual int32_t runningCodeVersion() { return 255; }
    // Whether a security context is current (no global object is found without one), and the
    // identity of the origin that governs it (each origin holds at most one global object).
    virtual bool hasSecurityContext() { return true; }
    virtual const void* governingOrigin() { return nullptr; }
    // The current security context itself (each holds its own table of registered classes), the
    // player's second current context (null when none), and the content version of the current
    // context's movie (0 without a context). New objects keep both contexts; objects made for
    // content of version 8 or lower are left to the tracing collector rather than to their counts.
    virtual SecurityContext* currentSecurityContext() { return nullptr; }
    virtual SecurityContext* secondarySecurityContext() { return nullptr; }
    virtual int32_t securityContextVersion() { return 0; }

    // What calls and action runs ask of the player's debugger, settings dialog and VM core: whether
    // a debugger session exists, whether its agent asked to suspend, whether the settings dialog is
    // showing (false when the player has no settings manager: calls are then never deferred),
    // whether the VM core exists and the pause of its script time-out clock.
    virtual bool debuggerSession() { return false; }
    virtual bool debuggerSuspended() { return false; }
    virtual bool hasSettingsManager() { return false; }
    virtual bool settingsDialogShowing() { return false; }
    virtual bool hasVmCore() { return false; }
    virtual void pauseScriptTimeout() { }
    virtual void resumeScriptTimeout() { }
    // An object whose getter values the debugger agent lists (a wrapper just constructed); the
    // report sets the object's kGetterValuesReported flag.
    virtual void reportGetterValues(ScriptObject*) { }
    // An object made by a native whose members the debugger agent lists (a text format read from a
    // field).
    virtual void reportObjectMembers(ScriptObject*) { }
    // A script warning for the debugger agent (type 1: the recursion limit was reached).
    virtual void scriptWarning(int32_t) { }
    // Every display list's view presents its pending screen updates (before a break on the action
    // manager's thread).
    virtual void presentPendingUpdates() { }
    // Lets the debugger agent take a pending break (on the action manager's thread).
    virtual void takePendingBreak() { }
    // A member was written while the debugger watches members (a watched one halts the player).
    virtual void debuggerMemberWritten(ScriptObject*, StringRep16*) { }
    // An object was made while the debugger takes object reports (ClassicState's flag).
    virtual void debuggerObjectCreated(ScriptObject*) { }
    // A member was stored (its value and attributes) or deleted while a debugger is connected
    // (ClassicState's flag).
    virtual void debuggerMemberStored(ScriptObject*, StringRep16*, ScriptAtom, uint32_t) { }
    virtual void debuggerMemberDeleted(ScriptObject*, StringRep16*) { }

    // What clip peers ask of the display layer: the security context of a display object's movie,
    // its target path with the given separator (empty when it has none), and the clip's script
    // object that a "." path designates from the root movie's root clip (null when none does).
    virtual SecurityContext* clipSecurityContext(const void*) { return nullptr; }
    virtual std::string clipTargetPath(const void*, char) { return {}; }
    virtual ScriptObject* resolveClipPath(const char*) { return nullptr; }

    // The display tree as clip peers' special names read it: a display object's parent (null for a
    // root), the root that "_root" designates from it (null without a display node), the root clip
    // of a level (null when there is none or the current security context may not use it), the
    // child clip, button or text field of an instance name (by the case rule given) and the value of
    // one of its display properties (index 0-21; false when it has none).
    virtual void* clipParent(void*) { return nullptr; }
    virtual void* clipRoot(void*) { return nullptr; }
    virtual void* levelRoot(int32_t) { return nullptr; }
    virtual void* clipChild(void*, StringRep16*, bool) { return nullptr; }
    virtual bool getDisplayProperty(void*, int32_t, ScriptAtom*) { return false; }
    // What target paths ask of the display tree beside: the node "_root" and "/" may not climb past
    // from a node (null: none), whether a node's lock-root setting counts (its movie's version and
    // the player's ignore flag decided), whether a node has a timeline (clips do, buttons and text
    // fields only where the display layer gives them one), whether the security context in effect
    // isolates its levels or is application content, and the 0-based frame of a clip's label (-1
    // when it has none).
    virtual void* pathRootLimit(void*) { return nullptr; }
    virtual bool clipLocksRoot(void*) { return false; }
    // Whether a node's lock-root setting counts for the target of a load: its own movie, or else its
    // parent's movie, has content version 8 or later.
    virtual bool clipLocksRootForLoads(void*) { return false; }
    virtual bool clipHasTimeline(void*) { return true; }
    virtual bool levelPathsForbidden() { return false; }
    virtual bool applicationContentRunning() { return false; }
    virtual int32_t frameOfLabel(void*, const char*) { return -1; }

    // Whether notifications to script are restricted (the settings store's restriction flag) and
    // whether an object belongs to application content (which restrictions do not reach).
    virtual bool notificationsRestricted() { return false; }
    virtual bool isApplicationContent(const ScriptObject*) { return false; }

    // Contexts the player made for a URL without a movie of its own (synthetic), the same-origin
    // sharing flag of a context, and the current context cleared (true) or restored (false) around
    // the second member read of a call made on an object of a synthetic context.
    // A security-context scope: the given context (null: none) is current from enter to the
    // matching leave; scopes nest. Native routines run in their function's context, a class is
    // looked up in its object's and native properties are made in their prototype's.
    virtual void enterContextScope(SecurityContext*) { }
    virtual void leaveContextScope() { }
    virtual bool isSyntheticContext(const SecurityContext*) { return false; }
    virtual bool sharesSameOrigin(const SecurityContext*) { return false; }
    virtual void clearCurrentContext(bool) { }

    // Text fields bound to variables, by variable path ("_level0/a:v"): whether any is registered,
    // whether one is registered under a path, marking those of a path for a refresh of their text,
    // emptying and redrawing them (their variable was deleted), and a field's first visible line or
    // largest scroll position, from 0 (its pending variable change applied first; false when no
    // field is registered under the name). A clip's level and instance names make its variable paths.
    virtual bool hasBoundTextFields() { return false; }
    virtual bool isTextFieldVariable(const char*) { return false; }
    virtual void markTextFieldsForRefresh(const char*) { }
    virtual void clearTextFields(const char*) { }
    virtual bool textFieldScroll(const char*, bool, double*) { return false; }
    // Sets the first visible line (from 0) of the field registered under the name, its pending
    // variable change applied first, and redraws it; false when none is registered.
    virtual bool setTextFieldScroll(const char*, int32_t) { return false; }
    virtual bool timelinePath(void*, TimelinePath*) { return false; }

    // What a placed clip carries for the model: the init object it was made with (held weakly by
    // the display object; null when none or gone) and its clearing, the store of one of its
    // display properties (index 0-21), and its construct event (its construct actions queued and
    // the player's actions run).
    virtual ScriptObject* clipInitObject(void*) { return nullptr; }
    virtual void clearClipInitObject(void*) { }
    virtual void setDisplayProperty(void*, int32_t, ScriptAtom) { }
    virtual void runConstructEvent(void*) { }
    // What binding a placed display object to its class reads: its character's type (2 button, 6
    // and 97 clips, 9 text field, 10 video; -1 without a character), the linkage name of a clip's
    // character (null: none), whether it has an instance name, whether its timeline reports loaded
    // content and has a display list, and the queueing of its load action on the player's lists.
    virtual int32_t clipCharacterType(void*) { return -1; }
    virtual const char* clipLinkageName(void*) { return nullptr; }
    virtual bool clipHasInstanceName(void*) { return false; }
    virtual bool clipContentLoaded(void*) { return true; }
    virtual bool clipHasDisplayList(void*) { return false; }
    virtual void queueLoadAction(void*) { }

    // What making a global object asks of the player: the telemetry span of the building (opened,
    // then closed); the global movie (a movie of no file on the display list at level 15999) and
    // its root's display object, false when it cannot be made; a copy of the current security
    // context, current while the globals are built and left after; a refresh of an attached
    // debugger's lists of movies and objects.
    virtual void globalObjectSpan(bool) { }
    virtual bool makeGlobalMovie(void** root)
    {
        *root = nullptr;
        return true;
    }
    virtual SecurityContext* enterGlobalContext() { return currentSecurityContext(); }
    virtual void leaveGlobalContext() { }
    virtual void refreshDebuggerLists() { }

    // What the capabilities query asks of the player: the runtime globals' debugger flag, their
    // hardware and local-content policies, the platform's screen DPI (0: none reported), the query
    // string formatted from a record, the platform's own members added to System.capabilities and
    // the number class 11's method 1 answers.
    virtual bool runtimeDebugFlag() { return false; }
    virtual bool avHardwareDisabled() { return false; }
    virtual bool localContentRestricted() { return false; }
    virtual uint32_t platformScreenDpi() { return 0; }
    virtual std::string formatCapabilitiesString(const LegacyCapabilities&) { return {}; }
    virtual void addPlatformCapabilities(ScriptObject*) { }
    virtual double capabilitiesNumber() { return 0; }
    // Where trace output goes: whether the developer configuration asks for the log
    // ("ErrorReportingEnable" or "TraceOutputFileEnable"), the player's log output, whether telemetry
    // is active and its ".trace" metric, and the debugger agent's trace output.
    virtual bool traceToLog() { return false; }
    virtual void writeLog(const char*) { }
    virtual bool telemetryActive() { return false; }
    virtual void sendTraceMetric(const char*) { }
    virtual void debuggerTrace(const char*) { }

    // What variable loading (class 301) hands the player: a request for its URL queue (through the
    // load check when it has headers or its body needs one, whose refusal calls the target's
    // "onData" with undefined), whether a POST body of the content type must pass the load check,
    // and the decoding of URL-encoded "name=value&..." text into an object's members for the
    // content version. Without a player behind them nothing is loaded or decoded.
    virtual void submitVariablesRequest(const LegacyVariablesRequest&) { }
    virtual bool postBodyNeedsCheck(const char* /*contentType*/, const std::string& /*body*/) { return false; }
    virtual void decodeUrlVariables(ScriptObject*, const char* /*text*/) { }

    // The player's interval timers, the routine of class 250 (setInterval, clearInterval and
    // clearTimeout, setTimeout); without them the result stays undefined.
    virtual void timerClassRoutine(NativeCallInfo*) { }
    // The player's XML sockets, the routine of class 400 (connect, send, close); without them the
    // result stays undefined.
    virtual void xmlSocketClassRoutine(NativeCallInfo*) { }
    // The player's local connections, the routine of class 2204; without them the result stays
    // undefined.
    virtual void localConnectionClassRoutine(NativeCallInfo*) { }
    // The player's net connections, the routine of class 2100; without them the result stays
    // undefined.
    virtual void netConnectionClassRoutine(NativeCallInfo*) { }
    // The player's net streams, the routine of class 2101 (the stream engine's command numbers);
    // without them the result stays undefined.
    virtual void netStreamClassRoutine(NativeCallInfo*) { }
    // The player's shared objects, the routine of class 2106; without them the result stays
    // undefined.
    virtual void sharedObjectClassRoutine(NativeCallInfo*) { }
    // The player's file references of the older model, the routine of class 2205; without them the
    // result stays undefined.
    virtual void fileReferenceClassRoutine(NativeCallInfo*) { }

    // What the small system classes (2401, 2198, 1066) ask of the player beside
    // applicationContentRunning: its cross-domain cache (null: none), whether its application URL
    // resolves, whether the calling timeline's security context may reach the platform (its own
    // movie's, else the current one), and a security warning of the player's message table written
    // to the policy log.
    virtual CrossDomainCache* crossDomainCache() { return nullptr; }
    virtual bool applicationUrlResolves() { return true; }
    virtual bool mayReachPlatform(ScriptObject* /*movie*/) { return false; }
    virtual void policyLogWarning(int32_t /*message*/) { }

    // What the small native classes ask of the player: whether the current action context was
    // entered by a construct call (false without one); the pointer shown or hidden, answering 1 when
    // it was not hidden before; a repaint right after the input event being handled; whether a byte
    // leads a double-byte character of the system code page; and the load check of a URL for an
    // object's security context, whose answer the player broadcasts from the object as
    // "onResolveSuccess" or "onResolveFailure" with the URL (nothing without a player behind it).
    virtual bool contextEnteredByConstruct() { return false; }
    virtual int32_t showPointer(bool /*show*/) { return 1; }
    virtual void requestUpdateAfterEvent() { }
    virtual bool isSystemLeadByte(uint8_t) { return false; }
    virtual void checkUrlForObject(ScriptObject* /*object*/, const char* /*url*/) { }
    // The keyboard as the Key class (800) reads it: the player's record of the last key (its
    // character or special code, and its key code, derived and cached by the player) and whether the
    // current security context may read it (the content holding the key focus, when there is a
    // context for it, must be reachable from the current one). One place for the keyboard state of
    // the older model: Key listeners read the same record.
    struct KeyRecord {
        int32_t code = 0;
        int32_t keyCode = 0;
        bool special = false;
    };
    virtual KeyRecord lastKey() { return {}; }
    virtual bool keyboardReadable() { return true; }

    // What the clip event mask asks of the display layer: the content version of a display object's
    // movie, and the store of the mask the frame loop reads.
    virtual int32_t clipContentVersion(void*) { return contentVersion(); }
    virtual void storeClipEventMask(void*, uint32_t) { }
    // Marks the movie of a display object as sorting an array (or not) while its code sorts; the
    // mark it had before.
    virtual bool setClipMovieSorting(void*, bool) { return false; }

    // Whether new matrices take the float form (the rules of content version 8 and later).
    virtual bool usesFloatMatrices() { return contentVersion() >= 8; }

    // The routine of a class whose natives act on display objects, bitmaps, filters or the player's
    // view and so live with the display layer (900, MovieClip; 901, its drawing class; 105, Button;
    // 667, Video; 666, Stage; 1100, BitmapData; 13, the IME; 1021, redraw regions; 1999, the view
    // query; 700, the colour of a target clip; 1067, TextSnapshot; 1101-1112, the filter classes with 1105
    // ColorTransform and 1106 Transform), or null when this player serves none: the class's calls then leave their
    // result undefined.
    virtual NativeRoutine displayClassRoutine(uint32_t) { return nullptr; }
    // The player whose display layer serves those classes, opaque to the model (null when none does):
    // what their routines act on when a call has no calling movie to find it through.
    virtual void* displayPlayer() { return nullptr; }

    // Whether the code running now may talk to the host page's script (the external interface).
    virtual bool hostAccessAllowed() { return false; }

    bool namesAreCaseSensitive() { return currentMovieVersion() >= 7; }

    // Enters a security-context scope for the life of the value.
    class ContextScope {
    public:
        ContextScope(ClassicPlayer& player, SecurityContext* context)
            : m_player(player)
        {
            m_player.enterContextScope(context);
        }
        ~ContextScope() { m_player.leaveContextScope(); }
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;

    private:
        ClassicPlayer& m_player;
    };

    // The model's state, made on first use in this player's collector.
    ClassicState& classic();

private:
    std::unique_ptr<ClassicState> m_state;
};

} // namespace tapestry
