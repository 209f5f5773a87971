#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>

namespace tbgc {
class GC;
}

namespace tapestry {

class ClassicPlayer;
class ScriptObject;
class StringRep16;

// What every native routine receives: the player, the calling timeline (may be null), the
// arguments actually passed (first first, owned by the caller, valid during the call), the construct
// flag, the result (undefined on entry), the this value, the method index stored in the function
// object and the function object itself.
struct NativeCallInfo {
    ClassicPlayer* player = nullptr;
    ScriptObject* movie = nullptr;
    int32_t argc = 0;
    ScriptAtom* args = nullptr;
    bool isConstruct = false;
    ScriptAtom result;
    ScriptAtom thisAtom;
    int32_t methodIndex = 0;
    ScriptObject* function = nullptr;
};

// Calls a function of the model over the player's value stack: pops argc values (at most as many as
// the stack holds) and pushes exactly one result, unless the player's script-abort flag is set, in
// which case nothing is popped or pushed. The function is `function` when given, else the member
// `name` of `self`, else the variable `name` along the timeline's scope chain (this then the object
// it was found on). Only native function objects run; any other value gives undefined.
// Constructing pushes the this object (a new plain object when no function was given, or the one
// the constructor handed over) with "__proto__", "constructor" (content below version 7) and
// "__constructor__" set. The 256th nested native call (the player's maximum depth) still runs but
// sets the abort flag. Returns 0: the model has no queued actions to run afterwards.
bool CallFunction(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name, int32_t argc,
    bool isConstruct, ScriptObject* function, uint32_t memberFlags = 0, bool clipConstruct = false);
// CallFunction, then the player's actions when it asks for them.
void callFunctionAndRunActions(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name,
    int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags = 0, bool clipConstruct = false);

// Pushes one argument of a call from the player: a clip reference whose clip is gone, and an object
// the running script may not reach, go as null.
void pushArgument(ClassicPlayer& player, ScriptAtom value);
// Calls the object's "broadcastMessage" with the event name and the arguments (first first); true
// when it answered true. Restricted, nothing is sent (false) while the player restricts
// notifications to an object outside application content.
bool broadcastMessage(ClassicPlayer& player, ScriptObject* object, const char* event, const ScriptAtom* args,
    int32_t count, bool restricted);
// Broadcasts the method to the object the path names under each of the model's global objects (in
// the order they were made), each inside its own security context: a path without '.' names a member
// of the global, one with '.' a chain of object members. With restricted and a governing origin of
// the current context, only that origin's global takes part; checked is broadcastMessage's
// notification restriction. True when any broadcast answered true.
bool broadcastToGlobals(ClassicPlayer& player, const char* path, const char* method, const ScriptAtom* args,
    int32_t count, bool checked, bool restricted);
// Where an error status goes that no "onStatus" handler of its own object took: the "onStatus" of the
// global object's "System" member, when that is an object with such a handler, called with the info
// object (the player's actions run after it). True when a handler ran; returnedTrue, when given,
// tells whether it returned the boolean true.
bool callSystemOnStatus(ClassicPlayer& player, ScriptObject* info, bool* returnedTrue = nullptr);

// A call made while the action manager ran on its own thread, kept until the end of its run. Its
// handles are weak; its argument atoms are counted.
struct DeferredCall {
    int32_t kind = 0;
    bool done = false;
    struct ScriptObjectHandle* self = nullptr;
    struct ScriptObjectHandle* timeline = nullptr;
    StringRep16* name = nullptr;
    int32_t argc = 0;
    bool isConstruct = false;
    ScriptAtom* args = nullptr;
    struct ScriptObjectHandle* function = nullptr;
    uint32_t memberFlags = 0;
};

// A player timer's firing that fell due while the action manager ran (kind 1): fired at the end of
// the run unless its timer was cancelled meanwhile.
struct DeferredTimerCall : DeferredCall {
    const void* timer = nullptr;
    void (*fire)(const void* timer) = nullptr;
    const bool* cancelled = nullptr;
};
DeferredCall* makeDeferredTimerCall(const void* timer, void (*fire)(const void* timer), const bool* cancelled);
// Marks every pending firing of the timer done.
void cancelTimerCalls(ClassicPlayer& player, const void* timer);

// Appends a deferred call record (taking it over); its index, or -1 when the list is full (the
// record is then destroyed).
int32_t appendDeferredItem(ClassicPlayer& player, DeferredCall* item);
// Replays the records not yet done when a debugger session exists, else discards them, and empties
// the list.
void runDeferredCalls(ClassicPlayer& player, bool debuggerSession);
void replayDeferredCall(ClassicPlayer& player, DeferredCall* record);
void destroyDeferredCall(DeferredCall* record);
void traceDeferredCall(tbgc::GC* gc, const DeferredCall* record);
// Makes a deferred call of the arguments on top of the player's stack (popped, first popped first).
DeferredCall* makeDeferredCall(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name,
    int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags);

// Empties the player's four action lists without running them (the model has no interpreter).
void clearActionLists(ClassicPlayer& player);
// Runs the player's queued actions: on the action manager's thread when a debugger session or the
// debugger's request wants it and the manager may take the run now (nothing when its run is under
// way), else directly on this thread.
void doActions(ClassicPlayer& player, bool flag);

// A collected array of count atoms, all undefined (a byte size beyond 32 bits ends the process).
template <class Entry> class GCArray;
struct AtomEntry;
GCArray<AtomEntry>* allocAtomArray(ClassicPlayer& player, uint32_t count);

// The thread that runs the player's queued actions while a debugger is attached, so that a break
// inside them stops that thread and not the player's. The player owns it and sets it in its
// ClassicState; its thread body calls runManagedActions for each run request.
class ActionManager {
public:
    static constexpr int32_t kRunActions = 1026;
    static constexpr int32_t kContinue = 1027;

    virtual ~ActionManager() = default;
    // Whether its thread was started, and whether the caller is on it.
    virtual bool hasStartedThread() const = 0;
    virtual bool isRunningOnOwnThread() const = 0;
    // Posts a request to the thread and waits until it has been served.
    virtual void request(int32_t code, intptr_t argument) = 0;
    // Waits until the thread reports the end of a break.
    virtual void waitForBreakEnd() = 0;
};
// The manager thread's run: marks the manager busy, empties the action lists, lets the debugger
// take a pending break, replays or discards the deferred calls, and clears the busy mark.
void runManagedActions(ClassicPlayer& player, bool flag);
// The busy mark; while it is set the VM core's script time-out clock is paused.
void setActionManagerBusy(ClassicPlayer& player, bool busy);
// Lets the manager thread go on (its continue request), or clears the busy mark when it has no thread.
void releaseActionManager(ClassicPlayer& player);
// The debugger's request that actions run on the manager.
void requestManagedDoActions(ClassicPlayer& player);
// While the manager thread runs: present the pending screen updates, then wait for the end of its break.
void enterManagerBreak(ClassicPlayer& player);
// Clears the debugger's request and, when the manager is busy, sends it the continue request with
// the inverse of the flag.
void continueFromDebugger(ClassicPlayer& player, bool flag);

} // namespace tapestry
