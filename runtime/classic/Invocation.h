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
// `name` of `self`, else the variable `name` of the timeline (not built: found nothing). Only native
// function objects run; any other value gives undefined. Constructing pushes the this object (a new
// plain object when no function was given) with "__proto__", "constructor" (content below version 7)
// and "__constructor__" set. The 256th nested native call (the player's maximum depth) still runs
// but sets the abort flag. Returns 0: the model has no queued actions to run afterwards.
bool CallFunction(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name, int32_t argc,
    bool isConstruct, ScriptObject* function, uint32_t memberFlags = 0, bool clipConstruct = false);
// CallFunction, then the player's actions when it asks for them.
void callFunctionAndRunActions(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name,
    int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags = 0);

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
void doActions(ClassicPlayer& player, bool flag);

} // namespace tapestry
