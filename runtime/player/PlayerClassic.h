#pragma once

#include "runtime/classic/ClassicPlayer.h"

#include <memory>
#include <vector>

namespace tapestry {

class CorePlayer;
class LegacyFileReferences;

// The older model as the player runs it: its values, value stack and deferred calls live in the
// player's collector; its security decisions are the player's security contexts; its content
// version is the player's; its timers are the player's interval timers; its capabilities query
// string and platform members come from the player and its platform; its text fields by variable
// are the player's bound text fields. The player makes one on first use and keeps it until it is
// destroyed. Main thread only.
class PlayerClassic final : public ClassicPlayer {
public:
    explicit PlayerClassic(CorePlayer& player);
    ~PlayerClassic() override;
    // The player the model runs for (the class routines that act on its sounds, focus and loads).
    CorePlayer& core() const { return m_player; }
    // The running index of the older model's sound loads (each Sound load takes the next).
    int32_t nextSoundLoaderIndex() { return m_nextSoundLoader++; }

    tbgc::GC* collector() override;
    // The current security context may reach the object's (objects without one are open).
    bool canScriptAccess(const ScriptObject* object) override;
    int32_t contentVersion() override;
    // The version of the player's current movie; the content version while that is the root movie.
    int32_t currentMovieVersion() override;
    bool hasSecurityContext() override;
    const void* governingOrigin() override;
    SecurityContext* currentSecurityContext() override;
    SecurityContext* secondarySecurityContext() override;
    int32_t securityContextVersion() override;
    void enterContextScope(SecurityContext* context) override;
    void leaveContextScope() override;
    // The player always has a settings manager; whether its dialog is showing is its platform's.
    // A debugger is connected to the player.
    bool debuggerSession() override;
    // The trace text goes to a connected debugger.
    void debuggerTrace(const char* text) override;
    // Global objects made while a debugger is connected are told to it as the hello tells them.
    void refreshDebuggerLists() override;
    void debuggerObjectCreated(ScriptObject* object) override;
    void debuggerMemberStored(ScriptObject* object, StringRep16* name, ScriptAtom value, uint32_t attributes) override;
    void debuggerMemberDeleted(ScriptObject* object, StringRep16* name) override;
    void debuggerMemberWritten(ScriptObject* object, StringRep16* name) override;
    // The debugger agent hears of the model's getter values and warnings (type 1 the call depth, 3
    // the prototype chain's limit).
    void reportGetterValues(ScriptObject* object) override;
    void reportObjectMembers(ScriptObject* object) override;
    void scriptWarning(int32_t type) override;
    bool hasSettingsManager() override { return true; }
    bool settingsDialogShowing() override;

    // Display objects are the player's display layer's (ClassicDisplayLayer); without one they keep
    // the model's defaults.
    SecurityContext* clipSecurityContext(const void* displayObject) override;
    int32_t clipContentVersion(void* displayObject) override;
    int32_t clipCharacterType(void* displayObject) override;
    void storeClipEventMask(void* displayObject, uint32_t mask) override;
    bool setClipMovieSorting(void* displayObject, bool sorting) override;
    bool doubleByteCodePage() override;
    const char* clipLinkageName(void* displayObject) override;
    bool clipHasInstanceName(void* displayObject) override;
    // Target paths walk the main display list: its levels, a node's parent, root, lock-root setting
    // and named children (by the case rule given), whether it has a timeline, and its path text.
    void* levelRoot(int32_t level) override;
    void* clipParent(void* displayObject) override;
    void* clipRoot(void* displayObject) override;
    bool clipLocksRoot(void* displayObject) override;
    void* clipChild(void* displayObject, StringRep16* name, bool caseSensitive) override;
    bool clipHasTimeline(void* displayObject) override;
    std::string clipTargetPath(const void* displayObject, char separator) override;
    // The clip peer a "." path names from level 0's root clip.
    ScriptObject* resolveClipPath(const char* path) override;
    // The parent of the root node of the security context in effect (the secondary context, else
    // the current one), or the node's stage root when that context gives none.
    void* pathRootLimit(void* displayObject) override;
    bool clipLocksRootForLoads(void* displayObject) override;
    // The security context in effect isolates its levels.
    bool levelPathsForbidden() override;
    bool timelinePath(void* displayObject, TimelinePath* out) override;
    // Display properties by index, read through the player's display-property reader and written by
    // the display layer.
    bool getDisplayProperty(void* displayObject, int32_t index, ScriptAtom* out) override;
    void setDisplayProperty(void* displayObject, int32_t index, ScriptAtom value) override;

    // The small system classes: the current context's application flag, the player's signed-library
    // cache, the platform reach of the calling movie's context (else the current one) and the policy
    // log. The application URL check keeps the model's default (it resolves).
    bool applicationContentRunning() override;
    CrossDomainCache* crossDomainCache() override;
    bool mayReachPlatform(ScriptObject* movie) override;
    void policyLogWarning(int32_t message) override;

    // The small classes: the pointer and the repaint request are the player's pointer settings; the
    // lead bytes are the system code page's; a URL check for an object is a load permission request
    // of the object's context, answered by a broadcast from the object (a pending check holds only
    // the object's handle); the keyboard is the stage view's record of the current key, readable
    // when its content's context (if any) is reachable from the current one.
    int32_t showPointer(bool show) override;
    void requestUpdateAfterEvent() override;
    bool isSystemLeadByte(uint8_t byte) override;
    void checkUrlForObject(ScriptObject* object, const char* url) override;
    KeyRecord lastKey() override;
    bool keyboardReadable() override;

    // The host page is the player's cross-sandbox script access of the current context.
    bool hostAccessAllowed() override;
    bool hasBoundTextFields() override;
    bool isTextFieldVariable(const char* path) override;

    void timerClassRoutine(NativeCallInfo* info) override;
    void xmlSocketClassRoutine(NativeCallInfo* info) override;
    // The player's local connections (CorePlayer::localConnections), when it has them.
    void localConnectionClassRoutine(NativeCallInfo* info) override;
    void netConnectionClassRoutine(NativeCallInfo* info) override;
    void netStreamClassRoutine(NativeCallInfo* info) override;
    void sharedObjectClassRoutine(NativeCallInfo* info) override;
    // The older model's file references over the player's file reference manager, made on first use.
    void fileReferenceClassRoutine(NativeCallInfo* info) override;
    // Variable and XML loads and sends go to the player's URL queue (LegacyVariableLoads).
    void submitVariablesRequest(const LegacyVariablesRequest& request) override;
    // The player's display class routines (CorePlayer::classicDisplayRoutines), when it has them.
    NativeRoutine displayClassRoutine(uint32_t classNumber) override;
    // A movie unloads: the external-interface callbacks its code registered go (and, under the
    // script VM's compatibility bit 0x400, the replaced ones too).
    void movieUnloaded(ScriptPlayer* movie);
    // The player itself (CorePlayer).
    void* displayPlayer() override { return &m_player; }
    std::string formatCapabilitiesString(const LegacyCapabilities& record) override;
    void addPlatformCapabilities(ScriptObject* capabilities) override;
    bool runtimeDebugFlag() override;
    // Trace output goes to the player's trace file when the developer configuration asks for it.
    bool traceToLog() override;
    void writeLog(const char* text) override;
    // A POST body needs the load check when it is multipart data that may carry a file; URL-encoded
    // text decodes into an object's members as the player decodes variables.
    bool postBodyNeedsCheck(const char* contentType, const std::string& body) override;
    void decodeUrlVariables(ScriptObject* object, const char* text) override;

private:
    class PendingUrlChecks;
    CorePlayer& m_player;
    std::vector<SecurityContext*> m_savedContexts;
    std::unique_ptr<PendingUrlChecks> m_urlChecks;
    int32_t m_nextSoundLoader = 0;
    std::unique_ptr<LegacyFileReferences> m_fileReferences;
};

// Whether the member of System.capabilities in the older model's global object of the current
// security context is the boolean true (the global object is made when missing).
bool legacyCapabilityFlag(ClassicPlayer& player, const char* name);

// Calls the object's method of the name with at most one argument, then the player's queued
// actions; the object is held for the call.
void callClassicHandler(ScriptObject* object, const char* name, const ScriptAtom* argument);

} // namespace tapestry
