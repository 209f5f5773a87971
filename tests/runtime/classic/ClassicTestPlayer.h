#pragma once

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

// A player of the older model for tests: content versions as set, objects refused on request, and
// the console lines it wrote.
class ClassicTestPlayer final : public ClassicPlayer {
public:
    explicit ClassicTestPlayer(tbgc::GC* gc, int32_t version = 10)
        : m_gc(gc)
        , version(version)
    {
        s_lines = &consoleLines;
        classic().console = [](const char* line) { s_lines->push_back(line); };
    }
    tbgc::GC* collector() override { return m_gc; }
    void reportObjectMembers(ScriptObject* object) override { membersReported.push_back(object); }
    bool canScriptAccess(const ScriptObject* object) override { return object != refused || contextCleared; }
    bool isSyntheticContext(const SecurityContext* candidate) override
    {
        return candidate && candidate == syntheticContext;
    }
    bool sharesSameOrigin(const SecurityContext* candidate) override
    {
        return candidate && candidate == sharingContext;
    }
    void clearCurrentContext(bool clear) override { contextCleared = clear; }
    void enterContextScope(SecurityContext* entered) override
    {
        scopes.push_back(context);
        context = entered;
    }
    void leaveContextScope() override
    {
        context = scopes.back();
        scopes.pop_back();
    }
    int32_t contentVersion() override { return version; }
    bool useCodePage() override { return codePage; }
    int32_t runningCodeVersion() override { return codeVersion ? codeVersion : version; }
    SecurityContext* currentSecurityContext() override { return context; }
    SecurityContext* secondarySecurityContext() override { return secondContext; }
    int32_t securityContextVersion() override { return contextVersion; }
    void globalObjectSpan(bool open) override { globalSteps.push_back(open ? "span" : "end span"); }
    bool makeGlobalMovie(void** root) override
    {
        globalSteps.push_back("movie");
        *root = globalMovieRoot;
        return !globalMovieFails;
    }
    SecurityContext* enterGlobalContext() override
    {
        globalSteps.push_back("enter");
        return globalContext;
    }
    void leaveGlobalContext() override { globalSteps.push_back("leave"); }
    void refreshDebuggerLists() override { globalSteps.push_back("refresh"); }
    bool notificationsRestricted() override { return restrictNotifications; }
    bool isApplicationContent(const ScriptObject* object) override { return object == applicationObject; }
    bool debuggerSession() override { return session; }
    bool debuggerSuspended() override { return suspended; }
    bool hasSettingsManager() override { return settingsManager; }
    bool settingsDialogShowing() override { return dialogShowing; }
    bool hasVmCore() override { return vmCore; }
    void pauseScriptTimeout() override { ++timeoutPauses; }
    void resumeScriptTimeout() override { ++timeoutResumes; }
    void scriptWarning(int32_t type) override { warnings.push_back(type); }
    void presentPendingUpdates() override { ++updatesPresented; }
    void takePendingBreak() override { ++breaksTaken; }
    std::string clipTargetPath(const void* displayObject, char separator) override
    {
        auto found = clipPaths.find(displayObject);
        if (found == clipPaths.end())
            return {};
        std::string path = found->second;
        for (char& c : path) {
            if (c == '.')
                c = separator;
        }
        return path;
    }
    SecurityContext* clipSecurityContext(const void* displayObject) override
    {
        auto found = clipContexts.find(displayObject);
        return found == clipContexts.end() ? nullptr : found->second;
    }
    void* clipParent(void* displayObject) override { return lookup(parents, displayObject); }
    void* clipRoot(void* displayObject) override { return lookup(roots, displayObject); }
    void* levelRoot(int32_t level) override
    {
        auto found = levels.find(level);
        return found == levels.end() ? nullptr : found->second;
    }
    void* clipChild(void* displayObject, StringRep16* childName, bool caseSensitive) override
    {
        for (const auto& [key, child] : children) {
            if (key.first != displayObject)
                continue;
            StringRep16* known = name(key.second.c_str());
            if (known == childName || (!caseSensitive && known->equalsIgnoringCase(childName)))
                return child;
        }
        return nullptr;
    }
    bool getDisplayProperty(void* displayObject, int32_t index, ScriptAtom* out) override
    {
        if (displayPropertyReader)
            return displayPropertyReader(displayObject, index, out);
        auto found = displayProperties.find({ displayObject, index });
        if (found == displayProperties.end())
            return false;
        *out = found->second;
        return true;
    }
    void* pathRootLimit(void* displayObject) override { return lookup(rootLimits, displayObject); }
    bool clipLocksRoot(void* displayObject) override { return lockRoots.count(displayObject) != 0; }
    bool clipLocksRootForLoads(void* displayObject) override { return loadLockRoots.count(displayObject) != 0; }
    bool clipHasTimeline(void* displayObject) override { return !withoutTimeline.count(displayObject); }
    bool levelPathsForbidden() override { return levelIsolation; }
    bool applicationContentRunning() override { return applicationRunning; }
    CrossDomainCache* crossDomainCache() override { return cache; }
    bool applicationUrlResolves() override { return applicationUrlOk; }
    bool mayReachPlatform(ScriptObject*) override { return reachesPlatform; }
    void policyLogWarning(int32_t message) override { policyWarnings.push_back(message); }
    int32_t frameOfLabel(void* displayObject, const char* label) override
    {
        auto found = frameLabels.find({ displayObject, label });
        return found == frameLabels.end() ? -1 : found->second;
    }
    bool setTextFieldScroll(const char* field, int32_t line) override
    {
        if (!fieldScrolls.count(field))
            return false;
        scrollStores.emplace_back(field, line);
        return true;
    }
    bool hasBoundTextFields() override { return !boundFields.empty(); }
    bool isTextFieldVariable(const char* path) override { return boundFields.count(path) != 0; }
    void markTextFieldsForRefresh(const char* path) override { refreshed.push_back(path); }
    void clearTextFields(const char* path) override { clearedFields.push_back(path); }
    bool textFieldScroll(const char* field, bool maxScroll, double* out) override
    {
        auto found = fieldScrolls.find(field);
        if (found == fieldScrolls.end())
            return false;
        *out = maxScroll ? found->second.second : found->second.first;
        return true;
    }
    bool timelinePath(void* displayObject, TimelinePath* out) override
    {
        auto found = timelinePaths.find(displayObject);
        if (found == timelinePaths.end())
            return false;
        *out = found->second;
        return true;
    }
    ScriptObject* clipInitObject(void* displayObject) override
    {
        auto found = initObjects.find(displayObject);
        return found == initObjects.end() ? nullptr : found->second;
    }
    void clearClipInitObject(void* displayObject) override { initObjects.erase(displayObject); }
    void setDisplayProperty(void*, int32_t index, ScriptAtom value) override
    {
        displayStores.emplace_back(index, value);
    }
    void runConstructEvent(void* displayObject) override
    {
        constructEvents.push_back(displayObject);
        if (removeOnConstruct)
            releaseClipPeer(*this, displayObject);
    }
    ScriptObject* resolveClipPath(const char* path) override
    {
        auto found = pathTargets.find(path);
        return found == pathTargets.end() ? nullptr : found->second;
    }

    int32_t clipCharacterType(void* displayObject) override
    {
        auto found = characterTypes.find(displayObject);
        return found == characterTypes.end() ? -1 : found->second;
    }
    const char* clipLinkageName(void* displayObject) override
    {
        auto found = linkageNames.find(displayObject);
        return found == linkageNames.end() ? nullptr : found->second.c_str();
    }
    bool clipHasInstanceName(void* displayObject) override { return namedObjects.count(displayObject) != 0; }
    bool clipContentLoaded(void* displayObject) override { return loadedClips.count(displayObject) != 0; }
    bool clipHasDisplayList(void*) override { return true; }
    int32_t clipContentVersion(void* displayObject) override
    {
        auto found = clipVersions.find(displayObject);
        return found == clipVersions.end() ? version : found->second;
    }
    void storeClipEventMask(void* displayObject, uint32_t mask) override { storedMasks[displayObject] = mask; }
    bool setClipMovieSorting(void* displayObject, bool sorting) override
    {
        bool was = sortingClips.count(displayObject) != 0;
        if (sorting)
            sortingClips.insert(displayObject);
        else
            sortingClips.erase(displayObject);
        return was;
    }
    void queueLoadAction(void* displayObject) override { loadActions.push_back(displayObject); }
    bool runtimeDebugFlag() override { return debugRuntime; }
    bool contextEnteredByConstruct() override { return constructContext; }
    int32_t showPointer(bool show) override
    {
        int32_t wasShown = pointerHidden ? 0 : 1;
        pointerHidden = !show;
        return wasShown;
    }
    void requestUpdateAfterEvent() override { ++updateRequests; }
    bool isSystemLeadByte(uint8_t byte) override { return byte >= leadBytesFrom; }
    void checkUrlForObject(ScriptObject* object, const char* url) override { urlChecks.emplace_back(object, url); }
    KeyRecord lastKey() override { return key; }
    bool keyboardReadable() override { return keyboardOpen; }
    bool localContentRestricted() override { return localRestricted; }
    uint32_t platformScreenDpi() override { return screenDpi; }
    std::string formatCapabilitiesString(const LegacyCapabilities&) override { return queryString; }
    double capabilitiesNumber() override { return 3; }
    bool traceToLog() override { return logTraces; }
    void writeLog(const char* text) override { logLines.push_back(text); }
    bool telemetryActive() override { return telemetry; }
    void sendTraceMetric(const char* text) override { metrics.push_back(text); }
    void debuggerTrace(const char* text) override { debuggerLines.push_back(text); }
    void timerClassRoutine(NativeCallInfo* info) override
    {
        if (timers)
            timers(info);
    }
    void submitVariablesRequest(const LegacyVariablesRequest& request) override
    {
        requests.push_back(request);
        if (variablesQueue)
            variablesQueue(request);
    }
    bool postBodyNeedsCheck(const char* contentType, const std::string&) override
    {
        return checkedBodyType == contentType;
    }
    void decodeUrlVariables(ScriptObject* object, const char* text) override
    {
        decodedVariables.emplace_back(object, text);
    }
    void xmlSocketClassRoutine(NativeCallInfo* info) override
    {
        if (xmlSockets)
            xmlSockets(info);
    }
    void localConnectionClassRoutine(NativeCallInfo* info) override
    {
        if (localConnections)
            localConnections(info);
    }
    void netConnectionClassRoutine(NativeCallInfo* info) override
    {
        if (netConnections)
            netConnections(info);
    }
    void netStreamClassRoutine(NativeCallInfo* info) override
    {
        if (netStreams)
            netStreams(info);
    }
    void sharedObjectClassRoutine(NativeCallInfo* info) override
    {
        if (sharedObjects)
            sharedObjects(info);
    }
    bool hostAccessAllowed() override { return hostAccess; }
    void fileReferenceClassRoutine(NativeCallInfo* info) override
    {
        if (fileReferences)
            fileReferences(info);
    }
    std::function<void(NativeCallInfo*)> fileReferences;
    bool hostAccess = false;
    void* displayPlayer() override { return corePlayer; }
    NativeRoutine displayClassRoutine(uint32_t classNumber) override
    {
        auto found = displayRoutines.find(classNumber);
        return found == displayRoutines.end() ? nullptr : found->second;
    }

    StringRep16* name(const char* text) { return classic().intern(text); }
    ScriptAtom nameAtom(const char* text) { return ScriptAtom::fromPointer(name(text), ScriptAtom::kKind5); }
    ScriptAtom integer(int32_t value)
    {
        ScriptAtom atom;
        atom.setInt(value, *this);
        return atom;
    }
    ScriptObject* object(uint32_t capacity = 0) { return ScriptObject::newScriptObject(*this, capacity); }
    ScriptObject* array(uint32_t capacity = 0) { return ScriptObject::newScriptArray(*this, capacity); }
    // The value of an own member, undefined when absent.
    ScriptAtom member(ScriptObject* object, const char* text)
    {
        MemberSlot* slot = object->findMember(name(text));
        return slot ? slot->value : ScriptAtom();
    }
    // The text of a value (the model's ToString).
    std::string textOf(ScriptAtom value)
    {
        char* chars = scriptAtomToCString(*this, value);
        std::string result = chars;
        tbgc::sysFree(chars);
        return result;
    }
    // The elements of an array value as texts joined by "|"; "-" for a value that is not an object.
    std::string elementTexts(ScriptAtom value)
    {
        ScriptObject* array = objectOf(value);
        if (!array)
            return "-";
        std::string result;
        for (int32_t i = 0; i < array->getLength(); ++i) {
            ScriptAtom element;
            array->getElement(i, &element);
            result += (i ? "|" : "") + textOf(element);
        }
        return result;
    }
    // The names of the object's members in slot order.
    std::vector<std::string> memberNames(ScriptObject* object, bool enumerableOnly = false)
    {
        std::vector<std::string> names;
        MemberIterator members(object, false);
        while (MemberSlot* slot = members.next()) {
            if (!enumerableOnly || !(slotAttributes(*slot) & kDontEnum))
                names.push_back(slotName(*slot)->utf8());
        }
        return names;
    }

private:
    static void* lookup(const std::map<const void*, void*>& map, const void* key)
    {
        auto found = map.find(key);
        return found == map.end() ? nullptr : found->second;
    }
    tbgc::GC* m_gc;

public:
    const ScriptObject* refused = nullptr;
    // A synthetic context, a context that shares its origin, and whether the current context is
    // cleared (nothing is refused then).
    const SecurityContext* syntheticContext = nullptr;
    const SecurityContext* sharingContext = nullptr;
    bool contextCleared = false;
    int32_t version;
    bool codePage = false;
    int32_t codeVersion = 0;
    std::vector<std::string> consoleLines;
    // Restricted notifications and the one object of application content.
    bool restrictNotifications = false;
    const ScriptObject* applicationObject = nullptr;
    // The current and secondary security contexts and the current one's content version.
    SecurityContext* context = nullptr;
    SecurityContext* secondContext = nullptr;
    int32_t contextVersion = 0;
    // The contexts that security-context scopes replaced, innermost last.
    std::vector<SecurityContext*> scopes;
    // The making of global objects: its steps, the global movie's root (or its failure) and the
    // copied context.
    std::vector<std::string> globalSteps;
    void* globalMovieRoot = nullptr;
    bool globalMovieFails = false;
    SecurityContext* globalContext = nullptr;
    // The debugger, settings dialog and VM core as the calls and action runs see them.
    bool session = false;
    bool suspended = false;
    bool settingsManager = false;
    bool dialogShowing = false;
    bool vmCore = false;
    int32_t timeoutPauses = 0;
    int32_t timeoutResumes = 0;
    int32_t updatesPresented = 0;
    int32_t breaksTaken = 0;
    std::vector<int32_t> warnings;
    // Display objects' target paths ("." separators) and what a path resolves to once a peer died.
    std::map<const void*, std::string> clipPaths;
    std::map<std::string, ScriptObject*> pathTargets;
    // Text fields by variable path, the paths marked for refresh and emptied, fields' (scroll,
    // largest scroll) by field name, and clips' level and instance names.
    std::set<std::string> boundFields;
    // The objects whose members were given to the debugger agent, in order.
    std::vector<const ScriptObject*> membersReported;
    std::vector<std::string> refreshed;
    std::vector<std::string> clearedFields;
    std::map<std::string, std::pair<double, double>> fieldScrolls;
    std::map<const void*, TimelinePath> timelinePaths;
    // Placed clips' init objects, the display properties stored and the construct events run (a
    // clip removed by its construct event on request).
    std::map<const void*, ScriptObject*> initObjects;
    std::vector<std::pair<int32_t, ScriptAtom>> displayStores;
    std::vector<const void*> constructEvents;
    bool removeOnConstruct = false;
    // The display tree: parents, what "_root" designates, level roots, named children, display
    // property values.
    // The security contexts of display objects (none for the others).
    std::map<const void*, SecurityContext*> clipContexts;
    std::map<const void*, void*> parents;
    std::map<const void*, void*> roots;
    std::map<int32_t, void*> levels;
    std::vector<std::pair<std::pair<const void*, std::string>, void*>> children;
    std::map<std::pair<const void*, int32_t>, ScriptAtom> displayProperties;
    // When set, display properties are read through it instead.
    std::function<bool(void*, int32_t, ScriptAtom*)> displayPropertyReader;
    // What target paths see beside: the nodes "/" may not climb past, the nodes whose lock-root
    // setting counts, the nodes without a timeline, level isolation, application content, frame
    // labels (0-based) and the scroll lines stored into text fields.
    std::map<const void*, void*> rootLimits;
    std::set<const void*> lockRoots;
    std::set<const void*> loadLockRoots;
    std::set<const void*> withoutTimeline;
    bool levelIsolation = false;
    bool applicationRunning = false;
    // What the small system classes read: the cache, the application URL's resolution, the platform
    // reach of the caller, and the policy-log warnings written.
    CrossDomainCache* cache = nullptr;
    bool applicationUrlOk = true;
    bool reachesPlatform = false;
    std::vector<int32_t> policyWarnings;
    std::map<std::pair<const void*, std::string>, int32_t> frameLabels;
    std::vector<std::pair<std::string, int32_t>> scrollStores;
    // What binding placed objects to classes reads: character types, clips' linkage names, the
    // objects with instance names, clips whose content is loaded, and the load actions queued.
    std::map<const void*, int32_t> characterTypes;
    std::map<const void*, std::string> linkageNames;
    std::set<const void*> namedObjects;
    std::set<const void*> loadedClips;
    std::vector<const void*> loadActions;
    // The content versions of clips' movies (the player's when not given) and the event masks stored.
    std::map<const void*, int32_t> clipVersions;
    std::map<const void*, uint32_t> storedMasks;
    std::set<const void*> sortingClips;
    // The capabilities the query reads, and where trace output went (the log, telemetry, the
    // debugger).
    bool debugRuntime = false;
    // The small classes' view of the player: the construct flag of the current action context, the
    // pointer, update requests, the system code page's lead bytes (none by default), the URL checks
    // asked for, the last key and whether the keyboard may be read.
    bool constructContext = false;
    bool pointerHidden = false;
    int32_t updateRequests = 0;
    int32_t leadBytesFrom = 256;
    std::vector<std::pair<ScriptObject*, std::string>> urlChecks;
    KeyRecord key;
    bool keyboardOpen = true;
    bool localRestricted = false;
    uint32_t screenDpi = 0;
    std::string queryString = "A=t&PT=Desktop";
    bool logTraces = false;
    bool telemetry = false;
    std::vector<std::string> logLines;
    std::vector<std::string> metrics;
    std::vector<std::string> debuggerLines;
    // The player's interval timers (class 250), when a test gives them.
    std::function<void(NativeCallInfo*)> timers;
    // The requests of variable loading, the content type whose POST bodies need the load check,
    // and the URL-encoded texts decoded into objects.
    std::vector<LegacyVariablesRequest> requests;
    std::string checkedBodyType = "multipart/form-data";
    std::vector<std::pair<ScriptObject*, std::string>> decodedVariables;
    // Where the requests go on besides (a player's URL queue), when a test gives it.
    std::function<void(const LegacyVariablesRequest&)> variablesQueue;
    // The player's XML sockets (class 400), when a test gives them.
    std::function<void(NativeCallInfo*)> xmlSockets;
    std::function<void(NativeCallInfo*)> localConnections;
    std::function<void(NativeCallInfo*)> netConnections;
    std::function<void(NativeCallInfo*)> netStreams;
    std::function<void(NativeCallInfo*)> sharedObjects;
    // The routines of the classes the display layer serves, by class number.
    std::map<uint32_t, NativeRoutine> displayRoutines;
    // The player the display classes act on without a calling movie (none: null).
    void* corePlayer = nullptr;

private:
    static inline std::vector<std::string>* s_lines = nullptr;
};

// A GC fixture with a test player of the given version.
struct ClassicFixture {
    explicit ClassicFixture(int32_t version = 10)
        : player(fixture.gc, version)
    {
    }
    tbgc::test::GCFixture fixture;
    ClassicTestPlayer player;
};

} // namespace tapestry::test
