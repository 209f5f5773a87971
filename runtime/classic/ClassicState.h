#pragma once

#include "runtime/classic/ExternalInterfaceGlobalData.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/TRandomFast.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tapestry {

struct AuxiliaryData;
class ClassicPlayer;
class ScriptObject;
struct DeferredCall;
class ActionManager;
class ClipScriptObject;

// The player's value stack of the older model: native code pushes a call's arguments last first,
// CallFunction pops them and pushes one result. Counted values keep a reference while they are on
// the stack; popping an empty stack gives undefined.
class MarloweStack {
public:
    ~MarloweStack();
    void push(ScriptAtom value);
    ScriptAtom pop();
    // Reserves n entries, all undefined; the index of the first.
    int32_t pushUndefined(int32_t n);
    int32_t count() const { return static_cast<int32_t>(m_entries.size()); }
    // Drops the entries above the depth, releasing what they held.
    void truncate(int32_t depth);
    void trace(tbgc::GC* gc) const;

private:
    std::vector<ScriptAtom> m_entries;
};

// The older model's per-player state: interned names and the ones kept at hand, the index-name
// cache, the value stack, the call depths and flags of the object model, the shared default
// auxiliary record, the class-number cache, the global objects by governing origin, the deferred
// calls and the action lists. A root of the player's collector.
class ClassicState : public tbgc::GCRoot {
public:
    ClassicState(ClassicPlayer& player, tbgc::GC* gc);
    ~ClassicState() override;
    bool gcTrace(tbgc::GC* gc) override;

    StringRep16* intern(const char* utf8) { return names.intern(utf8); }
    StringRep16* indexName(int32_t index);

    NameTable names;
    MarloweStack stack;
    struct {
        StringRep16* empty;
        StringRep16* length;
        StringRep16* proto;
        StringRep16* prototype;
        StringRep16* constructor;
        StringRep16* constructor2;
        StringRep16* resolve;
        StringRep16* global;
        StringRep16* parent;
        StringRep16* root;
        StringRep16* object;
        StringRep16* function;
        StringRep16* toString;
        StringRep16* valueOf;
        StringRep16* clipEvents[26];
    } name;

    // Object model flags.
    bool scriptAbort = false;
    bool prototypeOverflow = false;
    bool clipEventsPresent = false;
    bool buildingGlobals = false;
    bool debuggerReading = false;
    uint16_t callDepth = 0;
    uint16_t maxCallDepth = 256;
    uint16_t executionContextDepth = 0;
    // The generator behind Math.random.
    TRandomFast random;

    AuxiliaryData* defaultAux;
    std::unordered_map<uint32_t, int32_t> classNumberCache;
    std::vector<std::pair<const void*, ScriptObject*>> globalObjects;
    // How many members the player's debugger watches (member writes ask it only while some are).
    int32_t debuggerWatches = 0;
    // Whether new objects are told to the player's debugger (set while one is connected with object
    // reports on, and in a debug launch while none is connected, which keeps them for the hello).
    bool debuggerReportsObjects = false;
    // Whether member stores and deletions are told to the player's debugger (set while one is
    // connected).
    bool debuggerConnected = false;
    // Calls made from another thread while the action manager runs; replayed at the end of its run.
    static constexpr size_t kMaxDeferredCalls = 2048;
    std::vector<DeferredCall*> deferredCalls;
    // The shared-object layer's change report: a member of a shared object's data was stored or
    // deleted (reported after the change), or an observed object's member is about to change.
    void (*sharedObjectReport)(ScriptObject* object, StringRep16* name) = nullptr;
    // The observers' report of a whole object as changed (before array methods change an observed
    // array); nothing without one.
    void (*sharedObjectChanged)(ScriptObject* object) = nullptr;
    // Where the parameter conversions write their fixed console lines (standard error when unset).
    void (*console)(const char* line) = nullptr;
    void writeConsole(const char* line);
    // The constructors registered for library symbols, per security context: (symbol, constructor)
    // in registration order, each constructor held by a counted reference.
    std::vector<std::pair<const void*, std::vector<std::pair<StringRep16*, ScriptObject*>>>> registeredClasses;
    // Variables bound to text fields whose value changed (binding name -> the box of the new value,
    // counted), from which the fields take their new text.
    std::unordered_map<StringRep16*, ScriptAtom> changedVariables;
    // The objects whose native data has a release callback (told when the state goes first, so a
    // later release does not enter a scope of a player that is gone).
    std::unordered_set<ScriptObject*> releasingObjects;
    // The script peers of display objects (each held by one counted reference).
    std::unordered_map<const void*, ClipScriptObject*> clipPeers;
    // The thread that runs the player's actions under a debugger (none: they run on the player's
    // thread), its busy flag, the paused mark of the VM's time-out clock and the debugger's request
    // to run actions on it.
    ActionManager* actionManager = nullptr;
    bool actionManagerBusy = false;
    bool timeoutPaused = false;
    bool runActionsOnManager = false;
    // The player's capabilities query string (System.capabilities.serverString).
    std::string capabilitiesString;
    // The callbacks offered to the host page and whether its support script was handed over.
    ExternalInterfaceGlobalData externalInterface;
    // The player's four action lists: queued compiled script of the model is never run, only emptied.
    std::vector<uintptr_t> actionLists[4];

private:
    std::vector<StringRep16*> m_indexNames;
};

} // namespace tapestry
