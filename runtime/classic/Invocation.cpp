/*
 * Runs native function objects over the player's value stack. CallFunction finds the callee, takes
 * the arguments off the stack, hands them over in a NativeCallInfo and pushes the result; the
 * broadcast and status senders push their arguments last first and go through it. While the action
 * manager is busy, a call from another thread becomes a DeferredCall record in ClassicState, and
 * runManagedActions replays or discards those records at the end of its run. The busy mark joins
 * the two halves: it decides whether calls are deferred, and it must stay set until the replays
 * are over.
 */
#include "runtime/classic/Invocation.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/GCArray.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/Variables.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// The object or box a counted argument refers to (a box itself, not the value it holds).
tbgc::RCObject* countedArgument(ScriptAtom atom)
{
    // The low three bits of an atom are its tag and the rest is the address, so bits of 0x1005
    // give the object at 0x1000.
    return atom.isCounted() ? reinterpret_cast<tbgc::RCObject*>(atom.bits() & ~uintptr_t(7)) : nullptr;
}

// Stops early on an empty stack: a count of 5 with two values left pops two.
void popValues(ClassicState& state, int32_t count)
{
    for (int32_t i = 0; i < count && state.stack.count(); ++i)
        state.stack.pop();
}

// Ends a call that found nothing to run: the arguments go, one undefined comes.
bool endWithUndefined(ClassicState& state, int32_t argc)
{
    // Every argument goes before the undefined is pushed, so the caller finds one value to pop,
    // just as after a call that ran.
    popValues(state, argc);
    state.stack.push(ScriptAtom());
    return false;
}

// Whether a call from this thread must wait for the end of the action manager's run.
bool mustDefer(ClassicPlayer& player, ClassicState& state)
{
    // The manager's own thread is let through. The replays at the end of its run happen while the
    // busy mark is still set, and without this exception they would be put back on the list they
    // came from.
    return player.hasSettingsManager() && !player.settingsDialogShowing() && state.actionManager
        && state.actionManagerBusy && !state.actionManager->isRunningOnOwnThread() && !player.debuggerSuspended();
}

// The caller gets undefined at once and never learns the real result, which replayDeferredCall
// drops.
bool deferCall(ClassicPlayer& player, ClassicState& state, ScriptObject* self, ScriptObject* timeline,
    StringRep16* name, int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags)
{
    // The limit is tested before a record is made, because with a full list the arguments must
    // still leave the stack.
    if (state.deferredCalls.size() >= ClassicState::kMaxDeferredCalls)
        return endWithUndefined(state, argc);
    appendDeferredItem(
        player, makeDeferredCall(player, self, timeline, name, argc, isConstruct, function, memberFlags));
    state.stack.push(ScriptAtom());
    return false;
}

// The flag outlasts the call that set it: as long as it is set, CallFunction returns at its first
// test without touching the stack.
void reachRecursionLimit(ClassicPlayer& player, ClassicState& state)
{
    player.scriptWarning(1);
    state.scriptAbort = true;
}

} // namespace

// The steps depend on their order: defer or resolve the callee, test the depth, enter the callee's
// security context, prepare a construction, and only then take the arguments. Until that point
// they are still on the stack, which is why the exits for a failed lookup go through
// endWithUndefined with the full argc.
bool CallFunction(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name, int32_t argc,
    bool isConstruct, ScriptObject* function, uint32_t memberFlags, bool clipConstruct)
{
    ClassicState& state = player.classic();
    if (state.scriptAbort)
        return false;
    if (mustDefer(player, state))
        return deferCall(player, state, self, timeline, name, argc, isConstruct, function, memberFlags);
    // Taken before the lookup, so that a timeline collected during the lookup or the construct
    // event is noticed afterwards instead of being used through a dangling pointer.
    tbgc::GCWeakRef* timelineAlive = timeline ? tbgc::gcGetWeakRef(timeline) : nullptr;

    ScriptAtom value;
    ScriptAtom thisAtom;
    bool found = true;
    // A given function wins over the name; self then serves only as the this value, which stays
    // undefined when self is null.
    if (function) {
        value = objectAtom(function);
        if (self)
            thisAtom = objectAtom(self);
    } else if (name && name->length()) {
        if (self) {
            thisAtom = objectAtom(self);
            // Member names are matched with case from version 7 on. The lambda keeps the first
            // read and the retry on the same rule.
            auto read = [&](ScriptAtom* out) {
                return player.currentMovieVersion() >= 7
                    ? GetMemberCaseSensitive(player, self, name, out, memberFlags, nullptr)
                    : GetMember(player, self, name, out, memberFlags, nullptr);
            };
            found = read(&value);
            // An object of a context made for a URL without a movie is read again outside any
            // context; what that finds counts only from a context that shares its origin.
            if (!found && player.isSyntheticContext(self->getSecurityContext())) {
                ScriptAtom retried;
                // The two clearCurrentContext calls form a bracket around the one read. The origin
                // test must come after the second, since it compares with the running script's
                // context.
                player.clearCurrentContext(true);
                bool again = read(&retried);
                player.clearCurrentContext(false);
                ScriptObject* object = objectOf(retried);
                if (again && object && player.sharesSameOrigin(object->getSecurityContext())) {
                    value = retried;
                    found = true;
                }
            }
        } else if (void* clip = timeline ? timeline->getDisplayObject() : nullptr; timeline && !clip) {
            // A timeline object that no longer has a display object finds nothing. A null timeline
            // is a different case and goes on to getVariable with a null clip.
            found = false;
        } else {
            // A variable of the timeline's scope chain (level 0's root clip without a timeline);
            // the call's this is the object it was found in.
            ScriptObject* owner = nullptr;
            // kReportOwner is added to the caller's flags so that owner is filled in, from which
            // this is taken.
            found = getVariable(player, clip, name, &value, &owner, memberFlags | kReportOwner);
            if (found && owner)
                thisAtom = objectAtom(owner);
        }
    } else if (self) {
        // With neither a function nor a non-empty name, self is itself the thing called, and this
        // stays undefined.
        value = objectAtom(self);
    }

    // Refuses a call that starts at the limit. With a limit of 256, a call entered at depth 255
    // passes here and sets the abort flag further down, when its own increment reaches 256.
    if (state.executionContextDepth >= state.maxCallDepth || state.callDepth >= state.maxCallDepth) {
        reachRecursionLimit(player, state);
        return endWithUndefined(state, argc);
    }
    ScriptObject* callee = objectOf(value);
    // Also catches a timeline collected, or an abort flag set, since the tests at entry.
    if (!found || (timelineAlive && !timelineAlive->get()) || state.scriptAbort || !callee)
        return endWithUndefined(state, argc);

    // What follows runs in the function's security context.
    ClassicPlayer::ContextScope scope(player, callee->getSecurityContext());

    if (isConstruct) {
        // Without a given function a fresh plain object replaces whatever this the lookup found;
        // with one, self is the object under construction.
        if (!function)
            thisAtom = objectAtom(ScriptObject::newScriptObject(player, 0));
        if (ScriptObject* made = objectOf(thisAtom)) {
            // Links the new object to the callee's prototype before the routine runs, so that the
            // constructor already sees inherited members. A callee without that member leaves the
            // link as it was.
            if (MemberSlot* prototype = callee->findMember(state.name.prototype)) {
                ScriptAtom proto = prototype->value;
                SetMember(made, state.name.proto, proto, kDontEnum | kDontDelete);
            }
            if (!player.namesAreCaseSensitive())
                SetMember(made, state.name.constructor, value, kDontEnum | kHiddenFrom6);
            SetMember(made, state.name.constructor2, value, kDontEnum | kHiddenUpTo5);
        }
        // A clip being constructed runs its construct event first, then takes its init object.
        if (void* clip = timeline ? timeline->getDisplayObject() : nullptr) {
            // A clip can be found only through a non-null timeline, so timelineAlive is set in
            // here.
            if (clipConstruct) {
                player.runConstructEvent(clip);
                if (!timelineAlive->get() || !timeline->getDisplayObject())
                    return false;
            }
            applyInitObject(player, clip);
        }
    }

    // Tested after the construct steps, so an object that is no function has by now been linked as
    // constructor, and its clip's init object applied, before undefined is pushed.
    if (!callee->isFunction())
        return endWithUndefined(state, argc);

    // Never more than the stack holds: argc 3 with two values left gives the routine an argc of 2.
    int32_t count = std::min(argc, state.stack.count());
    // The arguments stay visible to the collector while the routine runs: on the machine stack, or
    // beyond 1000 of them in memory registered as a root for the call.
    constexpr int32_t kOnStack = 1000;
    ScriptAtom local[kOnStack];
    std::vector<ScriptAtom> heap;
    // Declared after heap, so it is destroyed first and the root is gone before the memory it
    // covers is freed.
    std::unique_ptr<tbgc::GCRoot> heapRoot;
    ScriptAtom* args = local;
    // Exactly 1000 arguments still fit the local array; 1001 go to the heap.
    if (count > kOnStack) {
        heap.resize(static_cast<size_t>(count));
        args = heap.data();
        // The root records the raw address and size, so heap must not be resized after this.
        heapRoot.reset(new tbgc::GCRoot(player.collector(), args, heap.size() * sizeof(ScriptAtom)));
    }
    // The first value popped is the first argument: pushing c, b, a gives args[0] = a.
    for (int32_t i = 0; i < count; ++i)
        args[i] = state.stack.pop();
    // Counted arguments are held while the routine may store over their last references.
    for (int32_t i = 0; i < count; ++i) {
        // The loop after the call reads args again to give these references back, so a routine
        // that replaced an entry would unbalance the counts.
        if (tbgc::RCObject* counted = countedArgument(args[i]))
            counted->incrementRef();
    }

    NativeCallInfo info;
    info.player = &player;
    info.movie = timeline;
    info.argc = count;
    info.args = args;
    info.isConstruct = isConstruct;
    info.thisAtom = thisAtom;
    info.methodIndex = callee->methodIndex();
    info.function = callee;
    // Held as well, since the routine may delete or overwrite the member that refers to the
    // function being run.
    callee->incrementRef();
    // The call that reaches the limit still runs; the flag stops the ones that come after it.
    if (++state.callDepth >= state.maxCallDepth)
        reachRecursionLimit(player, state);
    callee->auxData().nativeFunction(&info);
    if (--state.callDepth >= state.maxCallDepth)
        reachRecursionLimit(player, state);
    // A constructor may hand over another object as the one constructed.
    state.stack.push(isConstruct ? info.thisAtom : info.result);
    // References are dropped only after the result is on the stack, because the result may be the
    // callee or one of the arguments.
    callee->decrementRef();
    for (int32_t i = 0; i < count; ++i) {
        if (tbgc::RCObject* counted = countedArgument(args[i]))
            counted->decrementRef();
    }
    return false;
}

// The result is left on the stack, and the caller must pop it, as broadcastMessage and
// callSystemOnStatus do.
void callFunctionAndRunActions(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name,
    int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags, bool clipConstruct)
{
    if (CallFunction(player, self, timeline, name, argc, isConstruct, function, memberFlags, clipConstruct))
        doActions(player, true);
}

void pushArgument(ClassicPlayer& player, ScriptAtom value)
{
    // The tests look through a box, but what is pushed is the value as given, box included.
    // Numbers, strings and other values that are neither clip nor object pass unchanged.
    ScriptAtom plain = value.unboxed();
    bool gone = false;
    if (plain.kind() == ScriptAtom::kMovieClip)
        gone = !plain.toScriptThread();
    else if (ScriptObject* object = objectOf(plain))
        gone = !player.canScriptAccess(object);
    player.classic().stack.push(gone ? ScriptAtom::fromBits(ScriptAtom::kNull) : value);
}

bool broadcastMessage(ClassicPlayer& player, ScriptObject* object, const char* event, const ScriptAtom* args,
    int32_t count, bool restricted)
{
    if (!object)
        return false;
    if (restricted && player.notificationsRestricted() && !player.isApplicationContent(object))
        return false;
    ClassicState& state = player.classic();
    // Last first, with the event name on top: arguments x, y leave y, x, event on the stack, and
    // the routine sees three arguments in the order event, x, y.
    for (int32_t i = count; i-- > 0;)
        state.stack.push(args[i]);
    state.stack.push(stringAtom(player, event));
    callFunctionAndRunActions(player, object, nullptr, state.intern("broadcastMessage"), count + 1, false, nullptr);
    // Popping also balances the stack. The bits are compared with the boolean true, so a returned
    // number 1 does not count as an answer.
    return state.stack.pop().bits() == ScriptAtom::kTrue;
}

namespace {

// The object member of the name, or null. The member's value is read, not taken: the reference
// stays with the slot that holds it.
ScriptObject* objectMember(ClassicPlayer& player, ScriptObject* object, const std::string& name)
{
    // A missing member or one that holds no object ends as null, which stops the path walk in
    // broadcastToGlobals.
    ScriptAtom value;
    getMemberOf(player, object, player.classic().intern(name.c_str()), &value);
    return objectOf(value.unboxed());
}

} // namespace

bool broadcastToGlobals(ClassicPlayer& player, const char* path, const char* method, const ScriptAtom* args,
    int32_t count, bool checked, bool restricted)
{
    if (!path || !method)
        return false;
    // A null origin means no filter: every global takes part.
    const void* origin = restricted && player.hasSecurityContext() ? player.governingOrigin() : nullptr;
    // A broadcast may make another global: the list is taken first, each global held meanwhile.
    std::vector<std::pair<const void*, ScriptObject*>> globals = player.classic().globalObjects;
    for (auto& entry : globals)
        entry.second->incrementRef();
    bool answered = false;
    for (const auto& [key, global] : globals) {
        if (origin && key != origin)
            continue;
        // Entered before the path is walked, so the member reads as well as the broadcast run in
        // this global's context.
        ClassicPlayer::ContextScope scope(player, global->getSecurityContext());
        ScriptObject* target = global;
        std::string rest = path;
        while (target) {
            // For "a.b" the first round reads "a" and leaves "b"; the second finds no dot, reads
            // the whole rest and ends the walk. A member missing on the way ends it with a null
            // target.
            size_t dot = rest.find('.');
            target = objectMember(player, target, rest.substr(0, dot));
            if (dot == std::string::npos)
                break;
            rest.erase(0, dot + 1);
        }
        // An answer does not stop the loop; the remaining globals still get the message.
        if (target && broadcastMessage(player, target, method, args, count, checked))
            answered = true;
    }
    // Walks the copy, not the live list, so a global added during the broadcasts does not lose a
    // reference it was never given here.
    for (auto& entry : globals)
        entry.second->decrementRef();
    return answered;
}

bool callSystemOnStatus(ClassicPlayer& player, ScriptObject* info, bool* returnedTrue)
{
    // Cleared before the early returns, so the caller reads a defined value even when no handler
    // runs.
    if (returnedTrue)
        *returnedTrue = false;
    ScriptObject* global = getGlobalObject(player, true);
    if (!global || !info)
        return false;
    ClassicState& state = player.classic();
    ScriptAtom systemValue;
    getMemberOf(player, global, state.intern("System"), &systemValue);
    ScriptObject* system = objectOf(systemValue.unboxed());
    StringRep16* onStatus = state.intern("onStatus");
    ScriptAtom handler;
    const bool callable = system && getMemberOf(player, system, onStatus, &handler) && isCallable(handler);
    if (callable) {
        ScriptAtom value;
        // This reference is the function's own and is given back by the release at the end.
        value.setObjectRetained(info, player);
        // The info object reaches the handler as null when the running script may not access it.
        pushArgument(player, value);
        callFunctionAndRunActions(player, system, nullptr, onStatus, 1, false, nullptr);
        ScriptAtom result = state.stack.pop();
        // Read before the result is released. The undefined of a call that was deferred counts as
        // not true.
        if (returnedTrue)
            *returnedTrue = result.unboxed().bits() == ScriptAtom::kTrue;
        result.release();
        value.release();
    }
    return callable;
}

// ---- deferred calls ----

DeferredCall* makeDeferredCall(ClassicPlayer& player, ScriptObject* self, ScriptObject* timeline, StringRep16* name,
    int32_t argc, bool isConstruct, ScriptObject* function, uint32_t memberFlags)
{
    ClassicState& state = player.classic();
    auto* record = new DeferredCall();
    // Handles, not pointers: an object collected before the replay then resolves to null. The name
    // is a plain pointer and depends on traceDeferredCall to keep it alive.
    record->self = self ? self->getHandle() : nullptr;
    record->timeline = timeline ? timeline->getHandle() : nullptr;
    record->name = name;
    record->isConstruct = isConstruct;
    record->function = function ? function->getHandle() : nullptr;
    record->memberFlags = memberFlags;
    // The same cap as in CallFunction, so the record's argc matches the length of its array.
    int32_t count = std::min(argc, state.stack.count());
    record->argc = count;
    if (count > 0) {
        record->args = new ScriptAtom[static_cast<size_t>(count)];
        for (int32_t i = 0; i < count; ++i) {
            // args[0] is the first argument, as in a direct call; replayDeferredCall therefore
            // pushes from the end.
            ScriptAtom value = state.stack.pop();
            record->args[i].assign(value);
        }
    }
    return record;
}

DeferredCall* makeDeferredTimerCall(const void* timer, void (*fire)(const void* timer), const bool* cancelled)
{
    auto* record = new DeferredTimerCall();
    // The kind is the only sign of the larger type; the replay, the cancelling and the deletion
    // all cast by it.
    record->kind = 1;
    record->timer = timer;
    record->fire = fire;
    // Kept as a pointer and read when the firing is due, so the flag must stay valid until then or
    // until cancelTimerCalls has marked the record done.
    record->cancelled = cancelled;
    return record;
}

// Only marks, never erases, so a timer cancelled from within runDeferredCalls does not shift the
// records that loop is counting through.
void cancelTimerCalls(ClassicPlayer& player, const void* timer)
{
    for (DeferredCall* record : player.classic().deferredCalls) {
        if (record && record->kind == 1 && static_cast<DeferredTimerCall*>(record)->timer == timer)
            record->done = true;
    }
}

void destroyDeferredCall(DeferredCall* record)
{
    if (!record)
        return;
    // DeferredCall has no virtual destructor, so a timer record must be deleted through its own
    // type.
    if (record->kind == 1) {
        delete static_cast<DeferredTimerCall*>(record);
        return;
    }
    for (int32_t i = 0; i < record->argc; ++i)
        record->args[i].release();
    delete[] record->args;
    delete record;
}

void traceDeferredCall(tbgc::GC* gc, const DeferredCall* record)
{
    // A timer record's pointers are not collected objects, so there is nothing to mark.
    if (record->kind == 1)
        return;
    gc->markObject(record->self);
    gc->markObject(record->timeline);
    gc->markObject(record->function);
    gc->markObject(record->name);
    for (int32_t i = 0; i < record->argc; ++i) {
        ScriptAtom atom = record->args[i];
        // Integer and special atoms carry their value in the bits, which must not be taken for an
        // address.
        if (atom.tag() != ScriptAtom::kInteger && atom.tag() != ScriptAtom::kSpecial)
            gc->markIfPointer(atom.bits(), false);
    }
}

int32_t appendDeferredItem(ClassicPlayer& player, DeferredCall* item)
{
    ClassicState& state = player.classic();
    // The item is taken over in this case too: after -1 the caller must not use it again.
    if (state.deferredCalls.size() >= ClassicState::kMaxDeferredCalls) {
        destroyDeferredCall(item);
        return -1;
    }
    state.deferredCalls.push_back(item);
    return static_cast<int32_t>(state.deferredCalls.size() - 1);
}

void replayDeferredCall(ClassicPlayer& player, DeferredCall* record)
{
    // Tells two nulls apart: no handle means the call never had such an object, while a handle
    // that resolves to null means the object has since gone.
    auto resolve = [](ScriptObjectHandle* handle, bool* gone) -> ScriptObject* {
        if (!handle)
            return nullptr;
        ScriptObject* object = handle->resolve(true);
        *gone |= !object;
        return object;
    };
    bool gone = false;
    ScriptObject* timeline = resolve(record->timeline, &gone);
    ScriptObject* function = resolve(record->function, &gone);
    ScriptObject* self = resolve(record->self, &gone);
    // One lost object drops the whole call. The arguments stay in the record, and
    // destroyDeferredCall releases them.
    if (gone)
        return;
    ClassicState& state = player.classic();
    for (int32_t i = record->argc - 1; i >= 0; --i)
        state.stack.push(record->args[i]);
    if (CallFunction(
            player, self, timeline, record->name, record->argc, record->isConstruct, function, record->memberFlags))
        doActions(player, true);
    // No one waits for this result; the original caller got undefined when the call was deferred.
    state.stack.pop();
}

void runDeferredCalls(ClassicPlayer& player, bool debuggerSession)
{
    ClassicState& state = player.classic();
    // Replays may append further records; they are taken in the same pass.
    for (size_t i = 0; i < state.deferredCalls.size(); ++i) {
        // Indexed, with the size read each round, because an append during a replay may move the
        // vector's storage. The record itself is a separate allocation and stays put.
        DeferredCall* record = state.deferredCalls[i];
        if (debuggerSession && record && !record->done) {
            // Set before the record runs, so that it already counts as taken while its own call is
            // under way.
            record->done = true;
            if (record->kind == 1) {
                auto* timerCall = static_cast<DeferredTimerCall*>(record);
                if (timerCall->fire && !(timerCall->cancelled && *timerCall->cancelled))
                    timerCall->fire(timerCall->timer);
            } else {
                replayDeferredCall(player, record);
            }
        }
    }
    // From the back, so each erase removes the last element and moves nothing. Without a debugger
    // session this loop is all that happens to the records.
    for (size_t i = state.deferredCalls.size(); i-- > 0;) {
        destroyDeferredCall(state.deferredCalls[i]);
        state.deferredCalls.erase(state.deferredCalls.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void clearActionLists(ClassicPlayer& player)
{
    for (auto& list : player.classic().actionLists)
        list.clear();
}

void doActions(ClassicPlayer& player, bool flag)
{
    ClassicState& state = player.classic();
    bool session = player.debuggerSession();
    // A session or the request alone is enough. With both, a player that has a VM core runs here
    // instead, and one without still uses the manager.
    bool managed
        = (session || state.runActionsOnManager) && !(session && state.runActionsOnManager && player.hasVmCore());
    ActionManager* manager = state.actionManager;
    // The manager's own thread must not post a request, since request waits until it has been
    // served and the thread would wait for itself.
    if (managed && manager && manager->hasStartedThread() && !state.buildingGlobals && !manager->isRunningOnOwnThread()
        && !player.settingsDialogShowing() && !player.debuggerSuspended()) {
        // A busy manager gets no second request, and the lists are left to the run under way.
        if (!state.actionManagerBusy)
            manager->request(ActionManager::kRunActions, flag);
        return;
    }
    clearActionLists(player);
}

void runManagedActions(ClassicPlayer& player, bool)
{
    // Set first and cleared last. Cleared before the deferred calls, it would let other threads
    // call into the player in the middle of the replays.
    setActionManagerBusy(player, true);
    clearActionLists(player);
    player.takePendingBreak();
    // The session is asked for after the pending break, so a debugger that left during the break
    // has the records discarded.
    runDeferredCalls(player, player.debuggerSession());
    setActionManagerBusy(player, false);
}

void setActionManagerBusy(ClassicPlayer& player, bool busy)
{
    ClassicState& state = player.classic();
    state.actionManagerBusy = busy;
    if (busy) {
        // timeoutPaused remembers that the clock was stopped here, so marking busy twice pauses it
        // once and clearing the mark resumes only a clock paused this way.
        if (player.hasVmCore() && !state.timeoutPaused) {
            player.pauseScriptTimeout();
            state.timeoutPaused = true;
        }
    } else if (state.timeoutPaused) {
        player.resumeScriptTimeout();
        state.timeoutPaused = false;
    }
}

void releaseActionManager(ClassicPlayer& player)
{
    ClassicState& state = player.classic();
    // Without a started thread nobody would serve the request, so the mark is cleared directly.
    if (state.actionManager && state.actionManager->hasStartedThread())
        state.actionManager->request(ActionManager::kContinue, 1);
    else
        setActionManagerBusy(player, false);
}

void requestManagedDoActions(ClassicPlayer& player) { player.classic().runActionsOnManager = true; }

void enterManagerBreak(ClassicPlayer& player)
{
    ActionManager* manager = player.classic().actionManager;
    if (!manager || !manager->hasStartedThread())
        return;
    // Presented first, because this thread then blocks until the break ends.
    player.presentPendingUpdates();
    manager->waitForBreakEnd();
}

void continueFromDebugger(ClassicPlayer& player, bool flag)
{
    ClassicState& state = player.classic();
    state.runActionsOnManager = false;
    // Nothing is sent to an idle manager. A flag of true sends 0, false sends 1.
    if (state.actionManagerBusy && state.actionManager)
        state.actionManager->request(ActionManager::kContinue, !flag);
}

GCArray<AtomEntry>* allocAtomArray(ClassicPlayer& player, uint32_t count)
{
    GCArray<AtomEntry>* array = GCArray<AtomEntry>::create(player.collector(), count);
    // Every slot is set before the array is handed out, so no reader meets an unset atom.
    for (uint32_t i = 0; i < count; ++i)
        (*array)[i].value = ScriptAtom();
    return array;
}

} // namespace tapestry
