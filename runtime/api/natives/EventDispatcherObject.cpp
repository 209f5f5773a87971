/*
 * Keeps the listeners of a script object and runs them when an event is dispatched through it.
 * Listeners sit in tables by phase, then priority, then type, made on the first add; adding and
 * removing also update the player-wide lists, the render registrations and the touch and gesture
 * counts. Native senders build the event in sendEvent, which runs either the object's own
 * listeners or a walk over the target's ancestors. Several error senders offer an unheard event to
 * the uncaught-error listeners and then trace it. A listener may run any script, so the tables are
 * tested again after each call.
 */
#include "runtime/api/natives/EventDispatcherObject.h"

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/AsyncErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/DataEvent.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/FrameLabel.h"
#include "generated/api/ApiLibrary/Ids/GameInputEvent.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Ids/NativeWindow.h"
#include "generated/api/ApiLibrary/Ids/NetDataEvent.h"
#include "generated/api/ApiLibrary/Ids/NetMonitorEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/ProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/ServerSocketConnectEvent.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/StageVideoEvent.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/api/ApiLibrary/Ids/SyncEvent.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/ThrottleEvent.h"
#include "generated/api/ApiLibrary/Ids/TimerEvent.h"
#include "generated/api/ApiLibrary/Ids/VideoEvent.h"
#include "generated/api/ApiLibrary/Ids/VideoTextureEvent.h"
#include "generated/api/ApiLibrary/Objects/StageVideoEvent.h"
#include "generated/api/ApiLibrary/Objects/VideoEvent.h"
#include "generated/api/ApiLibrary/Objects/VideoTextureEvent.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpanWithData.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerConstantStrings.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/SafepointThreadScope.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodClosure;
using mvmplus::String;

// One registration. A strong record counts a reference to its function. A weak one holds a weak
// reference to the function, or, for a method closure, holds the method strongly and its receiver
// weakly (a closure held only weakly would die at once; the receiver decides the listener's life).
struct EventDispatcherObject::Record {
    // Set for a strong record only. Its counted reference is taken by retain and given back by
    // release, so adding or dropping a record needs the matching call.
    BaseObject* function = nullptr;
    tbgc::GCWeakRef* weak = nullptr;
    // Non-null only for a weakly added method closure whose receiver is an object; weak then
    // refers to the receiver, not to the closure.
    mvmplus::MethodEnv* method = nullptr;
    // The value of listenerKey when the listener was added; matches compares it first, and the
    // index stores it.
    uintptr_t key = 0;
    // The security context and movie of the code that added the listener.
    SecurityContext* context = nullptr;
    // Taken from the adding code's context, and null when there was none. removeListenersOfMovie
    // goes by this field.
    ScriptPlayer* movie = nullptr;

    bool isDead() const { return weak && !weak->get(); }
    // The function to call, or null when the listener was collected.
    BaseObject* live(mvmplus::Toplevel* toplevel) const
    {
        if (!weak)
            return function;
        void* referent = weak->get();
        if (!referent)
            return nullptr;
        if (!method)
            return static_cast<BaseObject*>(referent);
        // The closure is put together again from the stored method and the surviving receiver,
        // since the one passed to addEventListener is not held.
        return MethodClosure::newMethodClosure(toplevel, method, static_cast<BaseObject*>(referent)->toAtom());
    }
    // Unequal keys settle the question cheaply; equal keys still need the identity tests below,
    // because two different listeners may share a hash.
    bool matches(BaseObject* listener, uintptr_t listenerKey) const
    {
        if (key != listenerKey)
            return false;
        auto* closure = static_cast<MethodClosure*>(listener->asMethodClosure());
        // A weakly held closure is compared by its parts, the method environment and the receiver.
        // Once the receiver is collected weak->get() is null, and no live receiver equals that.
        if (method)
            return closure && closure->env() == method && mvmplus::atomIsObject(closure->receiver())
                && mvmplus::atomObject(closure->receiver()) == weak->get();
        // The remaining records hold the function itself, strongly or weakly; a collected one
        // gives null here and matches nothing.
        BaseObject* own = weak ? static_cast<BaseObject*>(weak->get()) : function;
        if (own == listener)
            return true;
        auto* ownClosure = own ? static_cast<MethodClosure*>(own->asMethodClosure()) : nullptr;
        return closure && ownClosure && MethodClosure::equals(closure, ownClosure);
    }
};

// The listeners of one type at one priority of one phase, in registration order; from
// kIndexThreshold records on, a hash index of their keys makes the duplicate test constant-time.
struct EventDispatcherObject::TypeList {
    // Interned, so a list is found by comparing pointers. The list counts a reference to the
    // string, which releaseAll gives back.
    String* type = nullptr;
    std::vector<Record> records;
    // A multiset, since different listeners may share a key and removing one must leave the
    // other's entry in place.
    std::unordered_multiset<uintptr_t> index;
    bool indexed = false;
    // The collector's sweep count when dead records were last dropped; sweep returns at once while
    // it is unchanged.
    uint32_t sweepStamp = 0;

    // False proves that the key is absent. True only means that the records have to be searched,
    // as is the case for a list without an index.
    bool mayHold(uintptr_t key) const { return !indexed || index.count(key) != 0; }
    void buildIndex()
    {
        indexed = true;
        for (const Record& record : records) {
            if (!record.isDead())
                index.insert(record.key);
        }
    }
    void dropFromIndex(uintptr_t key)
    {
        if (!indexed)
            return;
        // Erasing through the iterator takes out a single entry; erasing by key would also remove
        // the entries of other listeners sharing it.
        auto found = index.find(key);
        if (found != index.end())
            index.erase(found);
    }
    // The position of the record equal to the listener, or -1.
    ptrdiff_t find(BaseObject* listener, uintptr_t key) const
    {
        if (!mayHold(key))
            return -1;
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].matches(listener, key))
                return static_cast<ptrdiff_t>(i);
        }
        return -1;
    }
};

// The lists of one priority of one phase, by type. Buckets stay once made, even when empty.
struct EventDispatcherObject::Bucket {
    // The sort key within the phase's vector, set before insertion; changing it later would break
    // the order in which listeners run.
    int32_t priority = 0;
    // The lists live on the heap, so a TypeList pointer a caller holds survives the growth of this
    // vector.
    std::vector<std::unique_ptr<TypeList>> lists;
};

// Made by bucket on the first add and dropped as a whole by releaseRegistrations. A null m_tables
// therefore means no listeners, and code that has just run script must test for it again.
struct EventDispatcherObject::Tables {
    // Ascending priority, at most one bucket per priority.
    std::vector<std::unique_ptr<Bucket>> capture;
    // Serves the target phase as well as bubbling, since only the capturing phase selects the
    // other vector.
    std::vector<std::unique_ptr<Bucket>> bubble;
    // Listeners of each player-wide type: the first registers the object, the last unregisters it.
    // "render" keeps no count here: each add and remove goes to the render registrations.
    std::array<int32_t, static_cast<size_t>(PlayerEventDispatch::Listeners::Throttle) + 1> playerWide {};
    // Handed to the core's all-complete list (weak there, never taken back).
    bool allComplete = false;
    // Listeners of the touch and proximity types, and of the gesture types.
    int32_t touchCount = 0;
    int32_t gestureCount = 0;
    // The contexts whose code added "render" listeners while the object was on no display list;
    // registered when the object joins one.
    std::vector<SecurityContext*> pendingRenderContexts;

    std::vector<std::unique_ptr<Bucket>>& phase(bool useCapture) { return useCapture ? capture : bubble; }
};

namespace {

// The identity of a listener: two closures of one method and receiver are one listener.
uintptr_t listenerKey(BaseObject* listener)
{
    // The closure's address would not do as a key: a weak record does not keep the closure, and a
    // removal may come with another one.
    if (auto* closure = static_cast<MethodClosure*>(listener->asMethodClosure()))
        return MethodClosure::hash(closure);
    return reinterpret_cast<uintptr_t>(listener);
}

bool isUncaughtErrorType(String* type) { return type->equalsLatin1("uncaughtError"); }

// The types whose listeners the touch and the gesture counters count.
enum class InputListenerKind { None, Touch, Gesture };
// Compares the text, so type need not be interned. "touchTap" gives Touch, "gestureSwipe" gives
// Gesture and "enterFrame" gives None.
InputListenerKind inputListenerKind(String* type)
{
    static constexpr std::array<const char*, 15> kTouchTypes = { "touchBegin", "touchEnd", "touchMove", "touchOver",
        "touchOut", "touchRollOver", "touchRollOut", "touchTap", "proximityBegin", "proximityEnd", "proximityMove",
        "proximityOut", "proximityOver", "proximityRollOut", "proximityRollOver" };
    static constexpr std::array<const char*, 6> kGestureTypes
        = { "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gesturePressAndTap", "gestureSwipe" };
    auto named = [type](const auto& names) {
        return std::any_of(names.begin(), names.end(), [type](const char* name) { return type->equalsLatin1(name); });
    };
    if (named(kTouchTypes))
        return InputListenerKind::Touch;
    return named(kGestureTypes) ? InputListenerKind::Gesture : InputListenerKind::None;
}

// The player-wide list a type registers in, and which targets register.
enum class Registers { Any, DisplayObjects, NotNativeWindows, FrameLabels };
// One row: an index into the player's constant strings, the list that goes with it, and the test
// registerType applies to the dispatch target.
struct PlayerWideType {
    int32_t type;
    PlayerEventDispatch::Listeners list;
    Registers who;
};
// "allComplete" is not in the table, because registerType handles it before looking here.
constexpr PlayerWideType kPlayerWideTypes[] = {
    { kStrEnterFrame, PlayerEventDispatch::Listeners::EnterFrame, Registers::DisplayObjects },
    { kStrFrameConstructed, PlayerEventDispatch::Listeners::FrameConstructed, Registers::DisplayObjects },
    { kStrExitFrame, PlayerEventDispatch::Listeners::ExitFrame, Registers::DisplayObjects },
    { kStrFrameLabel, PlayerEventDispatch::Listeners::FrameLabel, Registers::FrameLabels },
    { kStrRender, PlayerEventDispatch::Listeners::Render, Registers::DisplayObjects },
    { kStrActivate, PlayerEventDispatch::Listeners::Activate, Registers::NotNativeWindows },
    { kStrDeactivate, PlayerEventDispatch::Listeners::Deactivate, Registers::NotNativeWindows },
    { kStrThrottle, PlayerEventDispatch::Listeners::Throttle, Registers::Any },
};

const PlayerWideType* playerWideType(PlayerMvmCore* core, String* type)
{
    for (const PlayerWideType& each : kPlayerWideTypes) {
        // A comparison of pointers, so type must be interned; addEventListener and
        // removeEventListener see to that.
        if (core->getConstantString(each.type) == type)
            return &each;
    }
    return nullptr;
}

bool isInstanceOf(BaseObject* object, uint32_t number)
{
    // Answers false, without an error, when the object's toplevel is not a player's or its API
    // classes are not set up.
    auto* top = dynamic_cast<PlayerToplevel*>(object->toplevel());
    return top && top->apiClasses() && top->apiClass(number)->isInstance(object->toAtom());
}

} // namespace

EventDispatcherObject::EventDispatcherObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    // The context current at construction is remembered as the object's own; offerUnhandledEvent
    // prefers it to the one current when an error is reported.
    if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this))
        m_securityContext = player->securityContexts().current();
}

EventDispatcherObject::~EventDispatcherObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    // Dying in a sweep, the referents may be finalized already: tracing reclaims them.
    if (m_tables && !gc->isDestroyingAllObjects() && !gc->isDying(this))
        releaseAll();
    // When the branch above was skipped the records go without release; a Record has no destructor
    // that would touch the functions it names.
    m_tables.reset();
    m_target = nullptr;
    m_creationStack = nullptr;
}

void EventDispatcherObject::captureCreationStack()
{
    // A capture for each dispatcher is costly, so it is taken only with a debugger; without one
    // withCreationStack returns its report unchanged.
    if (!core()->debugger())
        return;
    mvmplus::StackTrace* trace = mvmplus::StackTrace::capture(core());
    // The store is announced to the collector by hand. This object may already have been traced in
    // the current marking, and the new pointer would then be missed.
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    m_creationStack = trace;
}

// A line feed and the creation stack's text, when the object has one.
String* EventDispatcherObject::withCreationStack(String* report)
{
    if (!m_creationStack || !report)
        return report;
    report = mvmplus::concatStrings(report, core()->newStringLatin1("\n"));
    return mvmplus::concatStrings(report, m_creationStack->format(core()));
}

// Visits the capture lists, then the others, buckets in ascending priority. The visitor may change
// a list's records but must not add or drop lists or buckets, as the loops are iterating over
// those vectors.
template <typename Visit> void EventDispatcherObject::forEachList(Visit&& visit) const
{
    if (!m_tables)
        return;
    for (auto* phase : { &m_tables->capture, &m_tables->bubble }) {
        for (const std::unique_ptr<Bucket>& bucket : *phase) {
            for (const std::unique_ptr<TypeList>& list : bucket->lists)
                visit(*list);
        }
    }
}

bool EventDispatcherObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked in one go on the first call; later cursors concern
    // the base class alone.
    if (cursor == 0) {
        gc->markObject(m_target.get());
        gc->markObject(m_creationStack);
        forEachList([gc](const TypeList& list) {
            gc->markObject(list.type);
            for (const Record& record : list.records) {
                if (record.function)
                    gc->markObject(record.function);
                // Marks the weak reference object, not its referent: the record needs the
                // GCWeakRef to stay valid while the listener itself may still be collected.
                if (record.weak)
                    gc->markObject(record.weak);
                if (record.method)
                    gc->markObject(record.method);
            }
        });
    }
    return BaseObject::gcTrace(gc, cursor);
}

uint64_t EventDispatcherObject::bytesUsed() const
{
    uint64_t bytes = BaseObject::bytesUsed();
    if (!m_tables)
        return bytes;
    // Each bucket's type map is made with room for this many types.
    constexpr uint32_t kTypeMapCapacity = 4;
    for (const auto* phase : { &m_tables->capture, &m_tables->bubble }) {
        // A phase that never had a listener adds nothing, but one whose listeners were all removed
        // still counts, as its buckets stay.
        if (phase->empty())
            continue;
        bytes += 4;
        for (const std::unique_ptr<Bucket>& bucket : *phase) {
            uint32_t words = mvmplus::DynamicPropertyTable::capacityAfterPuts(
                kTypeMapCapacity, static_cast<uint32_t>(bucket->lists.size()));
            // If capacityAfterPuts answered 8 for the only bucket of a phase, that phase would add
            // 4 + (4 + 24 + 32) = 64 bytes. Listener records are not part of the figure.
            bytes += 4 + 24 + 4 * uint64_t(words);
        }
    }
    return bytes;
}

EventDispatcherObject* EventDispatcherObject::fromAtom(Atom atom)
{
    // An object of another class gives null, which callers take as a target without a propagation
    // chain.
    return mvmplus::atomIsObject(atom) ? dynamic_cast<EventDispatcherObject*>(mvmplus::atomObject(atom)) : nullptr;
}

uint32_t EventDispatcherObject::maxDispatchDepth() const
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(const_cast<EventDispatcherObject*>(this));
    return player && !player->isPrimary() ? 175 : 256;
}

void EventDispatcherObject::retain(const Record& record)
{
    if (record.function)
        record.function->incrementRef();
    // Covers the weak and method pointers too, which gcTrace marks but nobody counts. It is called
    // once the record is in its list.
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
}

void EventDispatcherObject::release(const Record& record)
{
    // A weak record has no counted reference, so nothing is given back for it.
    if (record.function)
        record.function->decrementRef();
}

// Leaves the records in place although their references are gone. Both callers reset m_tables
// right afterwards; a second call on the same tables would release twice.
void EventDispatcherObject::releaseAll()
{
    forEachList([this](const TypeList& list) {
        for (const Record& record : list.records)
            release(record);
        list.type->decrementRef();
    });
}

// Finds the bucket of a priority or inserts it at its sorted place. With 0 and 10 present, a
// request for 5 stops at 10 and inserts before it, giving 0, 5, 10.
EventDispatcherObject::Bucket* EventDispatcherObject::bucket(bool capture, int32_t priority, bool create)
{
    if (!m_tables) {
        if (!create)
            return nullptr;
        m_tables = std::make_unique<Tables>();
    }
    std::vector<std::unique_ptr<Bucket>>& phase = m_tables->phase(capture);
    auto position = std::find_if(phase.begin(), phase.end(),
        [priority](const std::unique_ptr<Bucket>& each) { return each->priority >= priority; });
    if (position != phase.end() && (*position)->priority == priority)
        return position->get();
    if (!create)
        return nullptr;
    auto made = std::make_unique<Bucket>();
    made->priority = priority;
    return phase.insert(position, std::move(made))->get();
}

// Lookups of a type go through here, which is why it sweeps: the caller gets a list already rid of
// listeners lost to the last collection. type must be interned.
EventDispatcherObject::TypeList* EventDispatcherObject::typeList(Bucket& bucket, String* type, bool create)
{
    for (const std::unique_ptr<TypeList>& list : bucket.lists) {
        if (list->type == type) {
            sweep(*list);
            return list.get();
        }
    }
    if (!create)
        return nullptr;
    auto list = std::make_unique<TypeList>();
    list->type = type;
    type->incrementRef();
    list->sweepStamp = tbgc::GCObject::gcOf(this)->sweepCount();
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    bucket.lists.push_back(std::move(list));
    return bucket.lists.back().get();
}

// Searches a phase whatever the priority, since a removal names none. addEventListener skips the
// priority it is adding at, because it searches that list itself afterwards. A null list in the
// answer means not found.
EventDispatcherObject::Registration EventDispatcherObject::findRegistration(
    String* type, bool capture, BaseObject* listener, std::optional<int32_t> skipPriority)
{
    if (!m_tables)
        return {};
    uintptr_t key = listenerKey(listener);
    for (const std::unique_ptr<Bucket>& each : m_tables->phase(capture)) {
        if (skipPriority && each->priority == *skipPriority)
            continue;
        TypeList* list = typeList(*each, type, false);
        ptrdiff_t index = list ? list->find(listener, key) : -1;
        if (index >= 0)
            return { list, index };
    }
    return {};
}

// Drops the records whose weak listener was collected, once per collection and list.
void EventDispatcherObject::sweep(TypeList& list)
{
    uint32_t stamp = tbgc::GCObject::gcOf(this)->sweepCount();
    if (list.sweepStamp == stamp)
        return;
    list.sweepStamp = stamp;
    // Stable, so that the surviving listeners keep their registration order, which is the order
    // they run in.
    auto dead = std::stable_partition(
        list.records.begin(), list.records.end(), [](const Record& record) { return !record.isDead(); });
    // Done before the erase, while the dead records' keys can still be read; entries left behind
    // would make mayHold answer true for listeners that are gone.
    for (auto it = dead; it != list.records.end(); ++it)
        list.dropFromIndex(it->key);
    // No release is needed, since a dead record is a weak one and counts nothing.
    list.records.erase(dead, list.records.end());
}

// delta is 1 after an add and -1 after a removal. "allComplete" and "render" go their own ways;
// the other types of the table are counted, and only the first and last listener reach the
// player's lists.
void EventDispatcherObject::registerType(String* type, int delta)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!player || !m_tables)
        return;
    // Once the flag is set, a further add falls through to playerWideType, which does not know the
    // type and so ends the call.
    if (delta > 0 && !m_tables->allComplete && type == player->getConstantString(kStrAllComplete)) {
        // Only code of the local-trusted sandbox hears of every load completing.
        SecurityContext* caller = player->player()->securityContexts().current();
        if (caller && caller->getSandboxType() == kSandboxLocalTrusted) {
            m_tables->allComplete = true;
            player->addAllCompleteTarget(this);
        }
        return;
    }
    const PlayerWideType* wide = playerWideType(player, type);
    if (!wide)
        return;
    if (wide->list == PlayerEventDispatch::Listeners::Render) {
        changeRenderRegistration(player, delta);
        return;
    }
    int32_t& count = m_tables->playerWide[static_cast<size_t>(wide->list)];
    // An unmatched removal must not take the count to -1: the next add would then reach 0 instead
    // of 1 and register nothing.
    if (delta < 0 && count == 0)
        return;
    count += delta;
    // Only the steps from 0 to 1 and from 1 to 0 go on. A second "enterFrame" listener makes the
    // count 2 and ends here, and so does removing one of the two, which leaves 1.
    if (count != (delta > 0 ? 1 : 0))
        return;
    BaseObject* target = dispatchTarget();
    switch (wide->who) {
    case Registers::Any:
    case Registers::FrameLabels:
        // FrameLabels needs no test at this point, because addEventListener has already refused
        // such a listener on any other target.
        break;
    case Registers::DisplayObjects:
        // The count stays changed for a target that does not qualify; only the registration is
        // left out.
        if (!isInstanceOf(target, mvmplus::api::ClassNumber::DisplayObject))
            return;
        break;
    case Registers::NotNativeWindows:
        if (isInstanceOf(target, mvmplus::api::ClassNumber::NativeWindow))
            return;
        break;
    }
    ApiEventDispatch* dispatch = ApiEventDispatch::of(player);
    if (!dispatch)
        return;
    // The dispatcher is registered, not its target: the listeners are kept here, and the two may
    // be different objects.
    if (delta > 0)
        dispatch->registerDispatcher(wide->list, this);
    else
        dispatch->unregisterDispatcher(wide->list, this);
}

// Every add and remove of a "render" listener on a display object registers or drops the pair of
// the object and the calling code's context; off every display list the context waits in the
// pending list until the object joins one.
void EventDispatcherObject::changeRenderRegistration(PlayerMvmCore* player, int delta)
{
    if (!isInstanceOf(dispatchTarget(), mvmplus::api::ClassNumber::DisplayObject))
        return;
    SecurityContext* caller = player->player()->securityContexts().current();
    std::vector<SecurityContext*>& pending = m_tables->pendingRenderContexts;
    // A context waits at most once, however many listeners its code adds.
    auto waiting = std::find(pending.begin(), pending.end(), caller);
    DisplayList* list = displayListOf();
    if (!list) {
        if (delta > 0 && waiting == pending.end())
            pending.push_back(caller);
        else if (delta < 0 && waiting != pending.end())
            pending.erase(waiting);
        return;
    }
    ApiEventDispatch* dispatch = ApiEventDispatch::of(player);
    if (!dispatch)
        return;
    if (delta > 0)
        dispatch->addRenderListener(list, this, caller);
    else
        dispatch->removeRenderListener(list, this, caller);
}

// Meant for the moment the object has joined a display list; as long as displayListOf answers null
// the contexts go on waiting. The list is emptied afterwards, so that a second call registers
// nothing again.
void EventDispatcherObject::flushPendingRenderContexts()
{
    DisplayList* list = displayListOf();
    if (!m_tables || m_tables->pendingRenderContexts.empty() || !list)
        return;
    ApiEventDispatch* dispatch = ApiEventDispatch::of(dynamic_cast<PlayerMvmCore*>(core()));
    if (!dispatch)
        return;
    for (SecurityContext* context : m_tables->pendingRenderContexts)
        dispatch->addRenderListener(list, this, context);
    m_tables->pendingRenderContexts.clear();
}

void EventDispatcherObject::countInputListener(String* type, int delta)
{
    if (!m_tables)
        return;
    InputListenerKind kind = inputListenerKind(type);
    if (kind == InputListenerKind::None)
        return;
    bool touch = kind == InputListenerKind::Touch;
    // listenerCountA takes the touch types and listenerCountB the gesture types. Off a display
    // list only the object's own count changes.
    if (DisplayList* list = displayListOf())
        (touch ? list->listenerCountA : list->listenerCountB) += delta;
    (touch ? m_tables->touchCount : m_tables->gestureCount) += delta;
}

int32_t EventDispatcherObject::touchListenerCount() const { return m_tables ? m_tables->touchCount : 0; }

int32_t EventDispatcherObject::gestureListenerCount() const { return m_tables ? m_tables->gestureCount : 0; }

// Takes the object off the player's lists first, while the counts still tell which ones, then
// gives back the references and drops the tables. Called from within a listener it ends the
// running invocation, which tests m_tables after each call.
void EventDispatcherObject::releaseRegistrations()
{
    m_creationStack = nullptr;
    if (!m_tables)
        return;
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (ApiEventDispatch* dispatch = ApiEventDispatch::of(player)) {
        for (size_t i = 0; i < m_tables->playerWide.size(); ++i) {
            if (m_tables->playerWide[i] != 0)
                dispatch->unregisterDispatcher(static_cast<PlayerEventDispatch::Listeners>(i), this);
        }
    }
    // Has to precede the reset, since the contexts still waiting are kept in the tables.
    if (player)
        changeRenderRegistration(player, -1);
    releaseAll();
    m_tables.reset();
}

void EventDispatcherObject::removeListenersOfMovie(ScriptPlayer* movie)
{
    forEachList([this, movie](const TypeList& constList) {
        auto& list = const_cast<TypeList&>(constList);
        sweep(list);
        // Runs backwards, so that erasing position i does not move the positions still to be
        // visited.
        for (size_t i = list.records.size(); i-- > 0;) {
            if (list.records[i].movie != movie)
                continue;
            // A copy, because the erase below moves later records into this place. The function is
            // released only once the list no longer names it.
            Record record = list.records[i];
            list.dropFromIndex(record.key);
            list.records.erase(list.records.begin() + static_cast<ptrdiff_t>(i));
            release(record);
        }
    });
}

// Returns true only when a record was added; a duplicate returns false and changes no count. The
// search at other priorities comes first, then the one in the list itself, and the counters and
// listenerAdded follow once the record is in place.
bool EventDispatcherObject::addEventListener(
    String* type, BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference)
{
    mvmplus::Toplevel* top = toplevel();
    if (!type)
        top->throwNullArgument("type");
    if (!listener)
        top->throwNullArgument("listener");
    // From here on the type is compared by address, both in the lists and against the player's
    // constants.
    type = core()->internString(type);
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    // Tested before any table is made, so a refused add leaves the object as it was.
    if (player && type == player->getConstantString(kStrFrameLabel)
        && !isInstanceOf(dispatchTarget(), mvmplus::api::ClassNumber::FrameLabel))
        top->throwTypeError(kErrorFrameLabelEventTarget);
    // A listener is registered once per type and phase: at another priority it keeps the first.
    if (findRegistration(type, useCapture, listener, priority).list)
        return false;
    // Making the bucket also makes m_tables, which countInputListener and registerType below need.
    TypeList* list = typeList(*bucket(useCapture, priority, true), type, true);
    uintptr_t key = listenerKey(listener);
    // Built from the records already present and before the duplicate test, which profits from it
    // at once; the key of the new record is inserted separately further down.
    if (!list->indexed && list->records.size() >= kIndexThreshold)
        list->buildIndex();
    if (list->find(listener, key) >= 0)
        return false;
    Record record;
    record.key = key;
    if (CorePlayer* owner = player ? player->player() : nullptr) {
        record.context = owner->securityContexts().current();
        // The movie is that of the adding code, not of this dispatcher, so removeListenersOfMovie
        // can also take a movie's listeners off objects belonging to others.
        record.movie = record.context ? record.context->getScriptPlayer() : nullptr;
    }
    // From here exactly one of function and weak is set, which isDead, live and release rely on.
    if (!useWeakReference) {
        record.function = listener;
    } else {
        tbgc::GC* gc = tbgc::GCObject::gcOf(this);
        auto* closure = static_cast<MethodClosure*>(listener->asMethodClosure());
        // A closure whose receiver is not an object has nothing to refer to weakly, so it takes
        // the other branch and is itself held weakly.
        if (closure && mvmplus::atomIsObject(closure->receiver())) {
            record.method = closure->env();
            record.weak = gc->getWeakRef(mvmplus::atomObject(closure->receiver()));
        } else {
            record.weak = gc->getWeakRef(listener);
        }
    }
    list->records.push_back(record);
    retain(record);
    if (list->indexed)
        list->index.insert(key);
    // Counted once per record added, to match the decrement in removeEventListener.
    if (player && isUncaughtErrorType(type))
        player->addUncaughtErrorListener();
    countInputListener(type, 1);
    registerType(type, 1);
    listenerAdded(type);
    return true;
}

// Takes no priority, as a listener is held at most once per type and phase. An unknown listener
// returns false before any count is touched.
bool EventDispatcherObject::removeEventListener(String* type, BaseObject* listener, bool useCapture)
{
    if (!type)
        toplevel()->throwNullArgument("type");
    if (!listener)
        toplevel()->throwNullArgument("listener");
    type = core()->internString(type);
    Registration found = findRegistration(type, useCapture, listener);
    if (!found.list)
        return false;
    if (isUncaughtErrorType(type)) {
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core()))
            player->removeUncaughtErrorListener();
    }
    TypeList& list = *found.list;
    // Copied out, since after the erase found.index names another record or none, while release
    // still needs the function.
    Record record = list.records[static_cast<size_t>(found.index)];
    list.dropFromIndex(record.key);
    list.records.erase(list.records.begin() + found.index);
    release(record);
    countInputListener(type, -1);
    registerType(type, -1);
    listenerRemoved(type);
    return true;
}

// Tells whether this object itself has a listener for the type, in either phase. The caller test
// applies to the bubble lists of a LoaderInfo only; capture listeners count for every caller.
bool EventDispatcherObject::hasOwnListener(String* type, bool callerFilter)
{
    if (!m_tables || !type)
        return false;
    // Native callers may pass a string that is not interned, and typeList compares addresses.
    type = core()->internString(type);
    for (const std::unique_ptr<Bucket>& each : m_tables->capture) {
        TypeList* list = typeList(*each, type, false);
        if (list && !list->records.empty())
            return true;
    }
    bool loaderInfo = callerFilter && isInstanceOf(dispatchTarget(), mvmplus::api::ClassNumber::LoaderInfo);
    SecurityContext* caller = nullptr;
    if (loaderInfo) {
        CorePlayer* owner = PlayerMvmCore::corePlayerFromObject(this);
        caller = owner ? owner->securityContexts().current() : nullptr;
    }
    for (const std::unique_ptr<Bucket>& each : m_tables->bubble) {
        TypeList* list = typeList(*each, type, false);
        if (!list || list->records.empty())
            continue;
        if (!loaderInfo)
            return true;
        // The listeners of a LoaderInfo count only for code that may reach one of them.
        bool reachable = std::any_of(list->records.begin(), list->records.end(), [caller](const Record& record) {
            // A missing context on either side counts as reachable, so with no code running any
            // listener is enough.
            return !caller || !record.context || caller->canAccess(record.context, false);
        });
        if (reachable)
            return true;
    }
    return false;
}

bool EventDispatcherObject::willTrigger(String* type)
{
    if (!type)
        toplevel()->throwNullArgument("type");
    return willTriggerWithNewChain(type, true);
}

// Builds the same chain a dispatch would take and asks its members without running anything. A
// target without a chain leaves only this object's own lists to ask.
bool EventDispatcherObject::willTriggerWithNewChain(String* type, bool callerFilter)
{
    EventDispatcherObject* target = fromAtom(dispatchTarget()->toAtom());
    if (!target || !target->hasPropagationChain())
        return hasOwnListener(type, callerFilter);
    tbgc::GCStackArray<EventDispatcherObject*> chain(core()->gc(), propagationChainLength(target));
    buildPropagationChain(target, chain);
    // Only the application object and the chain are asked: a dispatcher made for a display object
    // is heard at the target phase when somebody on that object's chain listens.
    EventDispatcherObject* runtime = runtimeDispatcher();
    if (runtime && runtime->hasOwnListener(type, callerFilter))
        return true;
    for (size_t i = 0; i < chain.size(); ++i) {
        // Entries beyond an early end of the chain are null, hence the test.
        if (chain[i] && chain[i]->hasOwnListener(type, callerFilter))
            return true;
    }
    return false;
}

namespace {

// Whether code of the two contexts may reach each other's objects (a missing context reaches all).
bool mutuallyAccessible(SecurityContext* one, SecurityContext* other)
{
    // Access has to hold in both directions; a context shared by both sides is settled without
    // asking canAccess.
    return !one || !other || one == other || (one->canAccess(other, false) && other->canAccess(one, false));
}

} // namespace

// An upper bound: it ignores access rules and internal objects, either of which may end the real
// chain earlier, so an array of this size is large enough.
size_t EventDispatcherObject::propagationChainLength(EventDispatcherObject* target)
{
    size_t length = 0;
    for (EventDispatcherObject* object = target; object; object = object->propagationParent())
        ++length;
    return length;
}

// The target, then its ancestors as long as their code and the target's may reach each other; an
// internal object (the view of a native text or web control) ends the chain.
size_t EventDispatcherObject::buildPropagationChain(
    EventDispatcherObject* target, tbgc::GCStackArray<EventDispatcherObject*>& chain)
{
    SecurityContext* own = target->securityContext();
    size_t length = 0;
    for (EventDispatcherObject* object = target; object && length < chain.size();
         object = object->propagationParent()) {
        // Each ancestor is compared with the target, not with its child. The first refusal ends
        // the chain, so ancestors above it are left out even if they share the target's context.
        if (object != target && !mutuallyAccessible(object->securityContext(), own))
            break;
        // The target lands at 0 and the farthest ancestor last: a button inside a sprite on the
        // stage gives button, sprite, stage and a length of 3. An internal object is still stored
        // before it ends the chain.
        chain[length++] = object;
        if (object->isInternalObject())
            break;
    }
    for (size_t i = length; i < chain.size(); ++i)
        chain[i] = nullptr;
    return length;
}

void EventDispatcherObject::invokeListeners(EventObject* event, bool dropExceptions, bool stageFilter)
{
    invokeListenersInSpan(event, dropExceptions, stageFilter, nullptr);
}

// Exceptions are dropped, so that an error in one of these listeners is not reported as a further
// uncaught error.
void EventDispatcherObject::invokeUncaughtErrorListeners(EventObject* event)
{
    invokeListenersInSpan(event, true, false, ".mw.eventdispatcheruncaughterror");
}

// Without a span label the span is ".mw.event" with the event's type beside it.
void EventDispatcherObject::invokeListenersInSpan(
    EventObject* event, bool dropExceptions, bool stageFilter, const char* spanLabel)
{
    // The cheap exits come first, so an object without listeners pays for neither the telemetry
    // text nor a span. The caller must have set the event's phase, and for the stage filter its
    // target and current target.
    if (!event->type() || !m_tables)
        return;
    bool capture = event->eventPhase() == EventObject::kCapturingPhase;
    if (m_tables->phase(capture).empty())
        return;
    TelemetrySink* telemetry = core()->telemetry();
    std::string typeText;
    // The type is converted only when an enabled sink will carry it. typeText is declared ahead of
    // the spans because the span is given a pointer into it and has to end first.
    if (telemetry && telemetry->enabled && !spanLabel) {
        mvmplus::Utf8StringBuffer bytes(event->type());
        typeText.assign(bytes.data(), static_cast<size_t>(bytes.length()));
    }
    std::optional<TelemetrySpan> labelled;
    std::optional<TelemetrySpanWithData> typed;
    if (spanLabel)
        labelled.emplace(telemetry, spanLabel, false);
    else
        typed.emplace(telemetry, ".mw.event", false, typeText.empty() ? nullptr : typeText.c_str());
    SecurityContext* targetContext = nullptr;
    // Set only when the filter is asked for and the event belongs to another object; invokeRecords
    // then leaves out listeners whose code may not access that object's context.
    if (stageFilter && event->target() != event->currentTarget()) {
        if (EventDispatcherObject* target = fromAtom(event->target()->toAtom()))
            targetContext = target->securityContext();
    }
    // Each priority's listeners are read when its turn comes, highest first: a listener may change
    // who runs at a lower priority, but not at its own.
    for (size_t position = m_tables->phase(capture).size(); position-- > 0;) {
        // The listeners of the previous round may have dropped the tables, or dropped them and
        // made new ones with fewer buckets, so both are tested before indexing.
        if (!m_tables || position >= m_tables->phase(capture).size())
            return;
        Bucket& each = *m_tables->phase(capture)[position];
        TypeList* list = typeList(each, event->type(), false);
        if (!list || list->records.empty())
            continue;
        if (!invokeRecords(event, *list, targetContext, dropExceptions))
            return;
    }
}

// The listeners of one list as they are now; false when the invocation ends here (an immediate
// stop, or the tables dropped by a listener).
bool EventDispatcherObject::invokeRecords(
    EventObject* event, TypeList& list, SecurityContext* targetContext, bool dropExceptions)
{
    // A listener an earlier one removes is held by nothing but this copy, so it lives where the
    // collector sees it.
    mvmplus::Toplevel* top = toplevel();
    size_t size = list.records.size();
    // Listeners run from this snapshot. If A and B are registered and A removes B, B still hears
    // the current event; one that A adds to this list waits for the next event.
    tbgc::GCStackArray<BaseObject*> listeners(core()->gc(), size);
    size_t count = 0;
    for (const Record& record : list.records) {
        if (targetContext && record.context && !record.context->canAccess(targetContext, false))
            continue;
        // Null for a weak listener collected since the last sweep; it takes no place in the
        // snapshot, so count may end up below size.
        if (BaseObject* function = record.live(top))
            listeners[count++] = function;
    }
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    CorePlayer* owner = player ? player->player() : nullptr;
    // From the first call on list must not be touched, since a listener may have dropped the
    // tables it lives in; the loop works from the snapshot alone.
    for (size_t next = 0; next < count; ++next) {
        BaseObject* function = listeners[next];
        // The first slot is the receiver, left null here; call is given 1, the number of arguments
        // after it.
        Atom argv[2] = { mvmplus::nullObjectAtom, event->toAtom() };
        // The outermost entry into script starts the script clock afresh.
        std::optional<ScriptTimeout::Entry> entry;
        // Made anew in each round, so the entry ends with the single listener and not with the
        // whole list.
        if (owner && owner->scriptTimeout())
            entry.emplace(owner->scriptTimeout(), owner->scriptTimeLimitMs());
        // The context a listener entered from the player runs under: its movie's.
        SecurityContext* ranUnder = nullptr;
        // The method frame and the security scope live inside the try and are gone when the
        // handler runs; ranUnder is declared outside, so it still tells which context was entered.
        mvmplus::ExceptionFrame frame(core());
        try {
            // Stack traces and security decisions see the listener's code while it runs.
            std::optional<mvmplus::MethodFrame> code;
            std::optional<SecurityContextScope> security;
            if (mvmplus::MethodEnv* env = function->functionMethodEnv()) {
                code.emplace(core(), env);
                // Entered from the player with no code running, the listener runs under its movie's
                // security context.
                ScriptHost* host = owner && !owner->securityContexts().current() ? ScriptHost::of(player) : nullptr;
                // host is null while code is already running, so a listener reached from script
                // keeps the caller's security context and ranUnder stays null.
                if (SecurityContext* context = host ? host->securityContextOfCode(env->codeContext()) : nullptr) {
                    security.emplace(owner->securityContexts(), context);
                    ranUnder = context;
                }
            }
            // Other script threads of the isolates may stop at a safepoint while the listener runs.
            SafepointThreadScope safepoint(core());
            function->call(1, argv);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            // Caught for each listener separately, so an error in one does not keep the next from
            // running.
            frame.beginCatchFrame();
            // A dispatcher of no movie of its own (the native application) leaves the error to the
            // uncaught-error events of the movie the listener ran under.
            if (player && !dropExceptions && !securityContext() && ranUnder)
                player->handleUncaughtException(core()->currentException(), ranUnder, top);
            else if (player && !dropExceptions)
                player->handleUncaughtExceptionForObject(core()->currentException(), this);
        }
        if (event->immediatePropagationStopped() || !m_tables)
            return false;
    }
    return true;
}

void EventDispatcherObject::dispatchAlongChain(EventObject* event)
{
    // For a dispatcher made around another object, scripts see that object as target and current
    // target, while the listeners run at the target are this object's own.
    BaseObject* targetObject = dispatchTarget();
    event->setTarget(targetObject);
    EventDispatcherObject* target = fromAtom(targetObject->toAtom());
    // Without display ancestors there is a single round at the target, and the depth limit below
    // does not come into play.
    if (!target || !target->hasPropagationChain()) {
        event->setEventPhase(EventObject::kAtTarget);
        event->setCurrentTarget(targetObject);
        invokeListeners(event);
        return;
    }
    // The depth is kept per dispatcher and grows when a listener dispatches on the same object
    // again. The first dispatch past the limit throws; further ones return quietly until a nested
    // dispatch leaves and clears the flag.
    if (m_dispatchDepth >= maxDispatchDepth()) {
        if (m_overflowReported)
            return;
        m_overflowReported = true;
        toplevel()->throwError(kErrorEventDispatchRecursion);
    }
    // The chain is fixed before any listener runs; re-parenting during the dispatch changes nothing.
    // An object a listener takes off the chain is held by nothing but this list, so it lives where
    // the collector sees it.
    tbgc::GCStackArray<EventDispatcherObject*> chain(core()->gc(), propagationChainLength(target));
    size_t length = buildPropagationChain(target, chain);
    if (length == 0)
        return;
    ++m_dispatchDepth;
    // A destructor restores the depth on every way out, the early returns as well as an exception
    // passing through.
    struct Leave {
        EventDispatcherObject* self;
        ~Leave()
        {
            --self->m_dispatchDepth;
            self->m_overflowReported = false;
        }
    } leave { this };
    // object is the one whose listeners run, current what they see as currentTarget. False means
    // the event was stopped, which ends the walk after this object's listeners.
    auto visit = [&](EventDispatcherObject* object, BaseObject* current) {
        event->setCurrentTarget(current);
        object->invokeListeners(event, false, isInstanceOf(current, mvmplus::api::ClassNumber::Stage));
        return !event->stopped();
    };
    // For the chain button, sprite, stage the order is stage, sprite while capturing, then the
    // target, then sprite, stage while bubbling. False tells that a listener stopped the event on
    // the way.
    auto phases = [&] {
        // An event at the stage itself meets the stage's capture listeners first.
        if (length == 1 && isInstanceOf(targetObject, mvmplus::api::ClassNumber::Stage)) {
            if (!visit(target, targetObject))
                return false;
        }
        // Ends before index 0, as the target has a phase of its own; with a length of 3 it visits
        // 2 and then 1.
        for (size_t i = length; i-- > 1;) {
            if (!visit(chain[i], chain[i]->dispatchTarget()))
                return false;
        }
        event->setEventPhase(EventObject::kAtTarget);
        // Runs the listeners of this object, which need not be chain[0]: that entry is the
        // dispatch target.
        if (!visit(this, targetObject))
            return false;
        if (!event->bubbles())
            return true;
        event->setEventPhase(EventObject::kBubblingPhase);
        for (size_t i = 1; i < length; ++i) {
            if (!visit(chain[i], chain[i]->dispatchTarget()))
                return false;
        }
        return true;
    };
    event->setEventPhase(EventObject::kCapturingPhase);
    // The application object hears a keyboard event before the display list and again after it,
    // unless the event is bound for a native control's view.
    EventDispatcherObject* runtime
        = isInstanceOf(event, mvmplus::api::ClassNumber::KeyboardEvent) && !chain[length - 1]->isInternalObject()
        ? runtimeDispatcher()
        : nullptr;
    // Leaves the phase as it is. The first visit falls in the capturing phase and runs the capture
    // listeners; the second comes at the target or while bubbling and runs the others, so no
    // listener of the application object hears the event twice.
    auto visitRuntime = [&] {
        event->setCurrentTarget(runtime);
        runtime->invokeListeners(event);
        return !event->stopped();
    };
    if (runtime && !visitRuntime())
        return;
    if (phases() && runtime)
        visitRuntime();
}

EventDispatcherObject* EventDispatcherObject::runtimeDispatcher() const
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    return player && player->getRuntime() ? fromAtom(player->getRuntime()->toAtom()) : nullptr;
}

bool EventDispatcherObject::dispatchPrepared(EventObject* event)
{
    dispatchAlongChain(event);
    // Read before the release, which may delete the event; the caller must not use the event after
    // this method.
    bool prevented = event->isDefaultPrevented();
    releaseEventIfUnreferenced(event);
    return prevented;
}

void EventDispatcherObject::releaseEventIfUnreferenced(EventObject* event)
{
    // No counted reference to it remains (the count of a new object): its memory goes back at once.
    // An event a listener kept is left to the collector.
    if (!event)
        return;
    uint32_t word = event->composite();
    // A count of 1 is what a new object starts with. A sticky or pinned event is left alone
    // whatever its count says.
    if ((word & tbgc::RCObject::kCountMask) == 1 && !event->isSticky() && !event->isPinned())
        delete event;
}

// Answers yes or no, not the stage itself; false for a target that is no dispatcher.
bool EventDispatcherObject::getStageOfObject()
{
    EventDispatcherObject* target = fromAtom(dispatchTarget()->toAtom());
    return target && target->isOnStageForEvents();
}

// The dispatch asked for by script. It returns true unless a listener prevented the default, so an
// event that was not sent or not heard also gives true.
bool EventDispatcherObject::dispatchEventFunction(EventObject* event)
{
    if (!event)
        toplevel()->throwNullArgument("event");
    // An event that already has a target has been through a dispatch and is not sent again.
    if (event->target() || !isDispatchAllowed(core()))
        return true;
    if (event->type() && willTrigger(event->type())) {
        dispatchAlongChain(event);
        return !event->isDefaultPrevented();
    }
    // Reading the event's properties can throw; such an error is dropped along with the report.
    mvmplus::ExceptionFrame frame(core());
    try {
        reportUnhandled(event);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
    return true;
}

// An error event nobody listens to: offered as an uncaught error first, then traced as
// "Unhandled <type>:. text=<text>" unless an uncaughtError listener prevented it.
bool EventDispatcherObject::reportUnhandled(EventObject* event)
{
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!top || !player || !top->apiClasses())
        return false;
    Atom eventAtom = event->toAtom();
    auto isError
        = [](Atom level) { return mvmplus::atomIsString(level) && mvmplus::atomString(level)->equalsLatin1("error"); };
    String* message = nullptr;
    if (top->apiClass(mvmplus::api::ClassNumber::ErrorEvent)->isInstance(eventAtom)) {
        Atom text = top->getPublicProperty(eventAtom, "text");
        // A text that is not a string ends the attempt: nothing is offered and nothing is traced.
        if (!mvmplus::atomIsString(text))
            return false;
        message = event->type() ? player->formatErrorMessage(kErrorUnhandledEvent, { event->type() })
                                : player->formatErrorMessage(kErrorUnhandledEvent, {});
        message = mvmplus::concatStrings(message, player->newStringLatin1(" text="));
        // With the text "x" the standard message for an unhandled event is followed by " text=x".
        message = mvmplus::concatStrings(message, mvmplus::atomString(text));
    } else {
        // A status event, or a net status event whose info object, says its level is "error".
        Atom holder = mvmplus::nullObjectAtom;
        const char* className = nullptr;
        if (top->apiClass(mvmplus::api::ClassNumber::StatusEvent)->isInstance(eventAtom)) {
            holder = eventAtom;
            className = "StatusEvent";
        } else if (top->apiClass(mvmplus::api::ClassNumber::NetStatusEvent)->isInstance(eventAtom)) {
            holder = top->getPublicProperty(eventAtom, "info");
            className = "NetStatusEvent";
        }
        // Events that are neither errors nor carry the level "error" leave here unreported; for
        // classes other than the two above className is still null.
        if (!className || !mvmplus::atomIsObject(holder) || !isError(top->getPublicProperty(holder, "level")))
            return false;
        message = player->formatErrorMessage(kErrorUnhandledEvent, { player->newStringLatin1(className) });
        message = mvmplus::concatStrings(message, player->newStringLatin1(" level=error, code="));
        Atom code = top->getPublicProperty(holder, "code");
        if (mvmplus::atomIsString(code))
            message = mvmplus::concatStrings(message, mvmplus::atomString(code));
    }
    message = withCreationStack(message);
    // The message is finished by now, so the listeners run by this call cannot change what is
    // traced.
    if (!offerUnhandledEvent(event))
        return false;
    player->trace(message);
    return true;
}

// True tells the caller to go on and trace: either there is nobody to ask or no event to show, or
// no listener prevented it.
bool EventDispatcherObject::offerUnhandledEvent(EventObject* event)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!player || !event || !player->hasUncaughtErrorListeners())
        return true;
    // The object's own context decides whose listeners are asked; a dispatcher without one uses
    // that of the code now running.
    SecurityContext* context = m_securityContext ? m_securityContext : player->player()->securityContexts().current();
    return !player->eventDispatch().dispatchUncaughtError(context, toplevel(), event->toAtom());
}

bool EventDispatcherObject::isDispatchAllowed(mvmplus::MvmCore* core)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core);
    CorePlayer* owner = player ? player->player() : nullptr;
    // A non-null owner implies a non-null player, so the later tests may use both. The rest keeps
    // script from being entered while the player closes or aborts.
    return owner && !player->isShuttingDown() && !owner->isClosed() && !owner->isClosing() && !owner->abortRequested()
        && player->isPlayersCurrentCore() && !player->gc()->isDestroyingAllObjects();
}

// Builds an event by running its class's constructor on the arguments and dispatches it; true
// means a listener prevented the default. Errors thrown on the way are caught and reported against
// this object, and the answer is then false. Whether dispatch is allowed and whether anybody
// listens is left to the callers.
bool EventDispatcherObject::sendEvent(uint32_t classNumber, std::initializer_list<Atom> arguments, bool atTargetOnly,
    const std::function<void(EventObject*)>& prepare)
{
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!top || !player || !top->apiClasses())
        return false;
    bool prevented = false;
    mvmplus::ExceptionFrame frame(player);
    try {
        mvmplus::ClassClosure* cls = top->apiClass(classNumber);
        // Inside the try, so a surplus of arguments is reported like any other error and no event
        // goes out.
        if (arguments.size() > kMostEventArguments) {
            top->throwArgumentError(mvmplus::kErrorArgumentCountMismatch, std::to_string(kMostEventArguments),
                std::to_string(arguments.size()));
        }
        // Slot 0 takes the class, so 3 arguments need 4 slots, while construct is told 3.
        mvmplus::StackAtoms argv(player->gc(), arguments.size() + 1);
        argv[0] = cls->toAtom();
        std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
        EventObject* event = EventObject::fromAtom(cls->construct(static_cast<int32_t>(arguments.size()), argv.data()));
        // Runs after the constructor and before any listener, so what it stores is there for the
        // first of them.
        if (event && prepare)
            prepare(event);
        // This way skips the chain and its depth count and leaves the event to the collector;
        // dispatchPrepared deletes an unreferenced event at once.
        if (event && atTargetOnly) {
            event->setTarget(dispatchTarget());
            event->setCurrentTarget(dispatchTarget());
            event->setEventPhase(EventObject::kAtTarget);
            invokeListeners(event);
            prevented = event->isDefaultPrevented();
        } else if (event) {
            prevented = dispatchPrepared(event);
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        player->handleUncaughtExceptionForObject(player->currentException(), this);
        prevented = false;
    }
    return prevented;
}

// False covers both an event that was not sent and one that was sent and not prevented. Asking
// willTrigger first avoids building an event nobody would hear.
bool EventDispatcherObject::dispatchSimpleEvent(String* type, bool bubbles, bool cancelable)
{
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    return sendEvent(mvmplus::api::ClassNumber::Event,
        { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
            cancelable ? mvmplus::trueAtom : mvmplus::falseAtom },
        false);
}

bool EventDispatcherObject::dispatchKeyboardEvent(
    String* type, bool cancelable, uint32_t charCode, uint32_t keyCode, uint32_t keyLocation, bool shiftKey)
{
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    mvmplus::MvmCore* vm = core();
    // The arguments go to the constructor by position; the two fixed false values keep shiftKey in
    // ninth place.
    return sendEvent(mvmplus::api::ClassNumber::KeyboardEvent,
        { mvmplus::stringAtom(type), mvmplus::trueAtom, cancelable ? mvmplus::trueAtom : mvmplus::falseAtom,
            mvmplus::uintAtom(vm, charCode), mvmplus::uintAtom(vm, keyCode), mvmplus::uintAtom(vm, keyLocation),
            mvmplus::falseAtom, mvmplus::falseAtom, shiftKey ? mvmplus::trueAtom : mvmplus::falseAtom },
        false);
}

bool EventDispatcherObject::dispatchTextEvent(String* type, String* text, const LumenKey* key, bool cancelable)
{
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    // The listeners' time counts as the sampler's "[textEvent]".
    mvmplus::CallStackNode frame(core(), mvmplus::pseudoFrameName(core(), "[textEvent]"));
    return sendEvent(mvmplus::api::ClassNumber::TextEvent,
        { mvmplus::stringAtom(type), mvmplus::trueAtom, cancelable ? mvmplus::trueAtom : mvmplus::falseAtom,
            mvmplus::stringAtom(text) },
        false, [key](EventObject* event) {
            // The key record is native data and no constructor argument, so it is set between
            // construction and dispatch. A null key leaves the event without one.
            if (auto* textEvent = dynamic_cast<TextEventObject*>(event); textEvent && key)
                textEvent->setKeyRecord(*key);
        });
}

// Asks hasOwnListener and not willTrigger, because ancestors take no part in an event sent at the
// target only.
void EventDispatcherObject::dispatchEventAtTarget(String* type)
{
    if (!type || !isDispatchAllowed(core()) || !hasOwnListener(type))
        return;
    sendEvent(
        mvmplus::api::ClassNumber::Event, { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom }, true);
}

// Does not ask for listeners beforehand, so the event is built even if nobody hears it.
void EventDispatcherObject::dispatchTimerEvent(String* type, bool bubbles, bool cancelable)
{
    if (!type || !isDispatchAllowed(core()))
        return;
    sendEvent(mvmplus::api::ClassNumber::TimerEvent,
        { mvmplus::stringAtom(type), mvmplus::booleanAtom(bubbles), mvmplus::booleanAtom(cancelable) }, false);
    // Cleared once the listeners have run, so a value set during this event does not carry over to
    // what follows.
    if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this))
        player->pointerSettings().updateAfterEvent = false;
}

namespace {

// The codec description of a "renderState" event: only for content of version 13 and later, and
// then into the event's read-only codecInfo field (interned).
template <typename RenderStateEvent>
std::function<void(EventObject*)> renderStateCodecInfo(EventDispatcherObject* target, const char* codecInfo)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(target);
    // Version 12 gets an empty function, which sendEvent passes over; version 13 gets the setter.
    if (!codecInfo || !player || player->getContentVersion() <= 12)
        return nullptr;
    // Captures the bare pointer, so the text must last until the event is prepared. The senders
    // hand the function straight to sendEvent, which calls it before returning.
    return [codecInfo](EventObject* event) {
        if (auto* typed = dynamic_cast<RenderStateEvent*>(event))
            tbgc::gcStoreCountedRefAt(
                &typed->m_slots.codecInfo, reinterpret_cast<uintptr_t>(event->core()->internStringUTF8(codecInfo, -1)));
    };
}

} // namespace

void EventDispatcherObject::dispatchStageVideoEvent(String* status, String* colorSpace, const char* codecInfo)
{
    String* type = core()->internStringLatin1("renderState");
    if (!isDispatchAllowed(core()) || !hasOwnListener(type))
        return;
    // A null status or colour space reaches the constructor as a null string, not as an empty one.
    sendEvent(mvmplus::api::ClassNumber::StageVideoEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            status ? mvmplus::stringAtom(status) : mvmplus::nullStringAtom,
            colorSpace ? mvmplus::stringAtom(colorSpace) : mvmplus::nullStringAtom },
        true, renderStateCodecInfo<mvmplus::api::generated::StageVideoEventObject>(this, codecInfo));
}

void EventDispatcherObject::dispatchVideoEvent(String* status, const char* codecInfo)
{
    String* type = core()->internStringLatin1("renderState");
    if (!isDispatchAllowed(core()) || !hasOwnListener(type))
        return;
    sendEvent(mvmplus::api::ClassNumber::VideoEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            status ? mvmplus::stringAtom(status) : mvmplus::nullStringAtom },
        true, renderStateCodecInfo<mvmplus::api::generated::VideoEventObject>(this, codecInfo));
}

void EventDispatcherObject::dispatchVideoTextureEvent(String* status, String* colorSpace, const char* codecInfo)
{
    String* type = core()->internStringLatin1("renderState");
    if (!isDispatchAllowed(core()) || !hasOwnListener(type))
        return;
    std::function<void(EventObject*)> prepare;
    // Here the description is stored for content of any version; without one prepare stays empty
    // and sendEvent skips it.
    if (codecInfo)
        prepare = [codecInfo](EventObject* event) {
            if (auto* typed = dynamic_cast<mvmplus::api::generated::VideoTextureEventObject*>(event))
                tbgc::gcStoreCountedRefAt(&typed->m_slots.codecInfo,
                    reinterpret_cast<uintptr_t>(event->core()->internStringUTF8(codecInfo, -1)));
        };
    sendEvent(mvmplus::api::ClassNumber::VideoTextureEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            status ? mvmplus::stringAtom(status) : mvmplus::nullStringAtom,
            colorSpace ? mvmplus::stringAtom(colorSpace) : mvmplus::nullStringAtom },
        true, prepare);
}

void EventDispatcherObject::dispatchThrottleEventAtTarget(String* state, double targetFrameRate)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    String* type = player ? player->getConstantString(kStrThrottle) : nullptr;
    if (!type || !isDispatchAllowed(core()) || !hasOwnListener(type))
        return;
    sendEvent(mvmplus::api::ClassNumber::ThrottleEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            state ? mvmplus::stringAtom(state) : mvmplus::nullStringAtom,
            mvmplus::numberAtom(player, targetFrameRate) },
        true);
}

bool EventDispatcherObject::dispatchGameInputEvent(String* type, BaseObject* device)
{
    if (!type)
        return false;
    return sendEvent(mvmplus::api::ClassNumber::GameInputEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            device ? device->toAtom() : mvmplus::nullObjectAtom },
        false);
}

// Takes the text from the error messages by number. Unlike the form with five parameters it makes
// no report when nobody listens.
bool EventDispatcherObject::dispatchErrorEvent(String* type, int32_t errorId)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!type || !player)
        return false;
    String* text = player->errorMessage(errorId);
    return sendEvent(mvmplus::api::ClassNumber::ErrorEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom, mvmplus::intAtom(player, errorId) },
        false);
}

bool EventDispatcherObject::dispatchIOErrorEvent(
    String* type, bool bubbles, bool cancelable, int32_t errorId, String* url)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!type || !player || !isDispatchAllowed(player))
        return false;
    String* message = player->formatErrorMessage(errorId, {});
    String* text = message;
    // Only the text for listeners gains the address, and only with a debugger; the report of an
    // unheard event uses message, which stays without it.
    if (url && url->length() > 0 && message && player->debugger()) {
        text = mvmplus::concatStrings(text, player->newStringLatin1(" URL: "));
        text = mvmplus::concatStrings(text, url);
    }
    // One set of arguments serves both ways, so the event offered to the uncaught-error listeners
    // equals the one ordinary listeners would have had.
    Atom arguments[5] = { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
        cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom,
        mvmplus::intAtom(player, errorId) };
    if (willTrigger(type)) {
        return sendEvent(mvmplus::api::ClassNumber::IOErrorEvent,
            { arguments[0], arguments[1], arguments[2], arguments[3], arguments[4] }, false);
    }
    reportUnhandledErrorEvent(mvmplus::api::ClassNumber::IOErrorEvent, "IOErrorEvent", arguments, message);
    return false;
}

bool EventDispatcherObject::dispatchErrorEvent(
    String* type, bool bubbles, bool cancelable, String* text, int32_t errorId)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!type || !player || !isDispatchAllowed(player))
        return false;
    Atom arguments[5] = { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
        cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom,
        mvmplus::intAtom(player, errorId) };
    if (willTrigger(type)) {
        return sendEvent(mvmplus::api::ClassNumber::ErrorEvent,
            { arguments[0], arguments[1], arguments[2], arguments[3], arguments[4] }, false);
    }
    reportUnhandledErrorEvent(mvmplus::api::ClassNumber::ErrorEvent, "ErrorEvent", arguments, text);
    return false;
}

// The report of an error event nobody listens to: offered as the event (type, bubbles, cancelable,
// text, errorID) to the uncaughtError listeners, traced unless one of them prevents it.
void EventDispatcherObject::reportUnhandledErrorEvent(
    uint32_t classNumber, const char* className, const Atom (&arguments)[5], String* message)
{
    // The callers have already found the core to be a PlayerMvmCore, so no checked cast is needed.
    auto* player = static_cast<PlayerMvmCore*>(core());
    String* report = player->formatErrorMessage(kErrorUnhandledEvent, { player->newStringLatin1(className) });
    report = mvmplus::concatStrings(report, player->newStringLatin1(" text="));
    if (message)
        report = mvmplus::concatStrings(report, message);
    report = withCreationStack(report);
    // Stays true if building or offering the event throws, so the report is traced even then.
    bool traced = true;
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    mvmplus::ExceptionFrame frame(player);
    try {
        // The event is built only for uncaught-error listeners; with none of them the report needs
        // just the text.
        if (player->hasUncaughtErrorListeners() && top && top->apiClasses()) {
            mvmplus::ClassClosure* cls = top->apiClass(classNumber);
            Atom argv[6] = { cls->toAtom(), arguments[0], arguments[1], arguments[2], arguments[3], arguments[4] };
            traced = offerUnhandledEvent(EventObject::fromAtom(cls->construct(5, argv)));
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
    if (traced)
        player->trace(report);
}

bool EventDispatcherObject::dispatchSecurityErrorEvent(int32_t errorId, String* a1, String* a2, String* a3)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!player || !isDispatchAllowed(player))
        return false;
    String* type = player->internConstantString("securityError");
    std::initializer_list<String*> given = { a1, a2, a3 };
    String* message = player->formatErrorMessage(errorId, given);
    Atom arguments[5] = { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
        message ? mvmplus::stringAtom(message) : mvmplus::nullStringAtom, mvmplus::intAtom(player, errorId) };
    if (willTrigger(type)) {
        return sendEvent(mvmplus::api::ClassNumber::SecurityErrorEvent,
            { arguments[0], arguments[1], arguments[2], arguments[3], arguments[4] }, false);
    }
    reportUnhandledErrorEvent(mvmplus::api::ClassNumber::SecurityErrorEvent, "SecurityErrorEvent", arguments, message);
    return false;
}

bool EventDispatcherObject::dispatchNetMonitorEvent(String* type, bool bubbles, bool cancelable, BaseObject* netStream)
{
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    return sendEvent(mvmplus::api::ClassNumber::NetMonitorEvent,
        { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
            cancelable ? mvmplus::trueAtom : mvmplus::falseAtom,
            netStream ? netStream->toAtom() : mvmplus::nullObjectAtom },
        false);
}

bool EventDispatcherObject::dispatchNetDataEvent(String* type, double timestamp, Atom info)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    if (!type || !player || !top || !top->apiClasses() || !isDispatchAllowed(player))
        return false;
    return sendEvent(mvmplus::api::ClassNumber::NetDataEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::numberAtom(core(), timestamp),
            info },
        false);
}

bool EventDispatcherObject::dispatchSyncEvent(String* type, Atom changeList)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    // Only listeners on this object itself count here; one elsewhere on a propagation chain does
    // not cause the event to be sent.
    if (!type || !player || !top || !top->apiClasses() || !isDispatchAllowed(player) || !hasOwnListener(type))
        return false;
    return sendEvent(mvmplus::api::ClassNumber::SyncEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom, changeList }, false);
}

bool EventDispatcherObject::dispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, Atom info)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    if (!type || !player || !top || !top->apiClasses() || !isDispatchAllowed(player))
        return false;
    Atom arguments[4] = { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
        cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, info };
    if (willTrigger(type)) {
        return sendEvent(mvmplus::api::ClassNumber::NetStatusEvent,
            { arguments[0], arguments[1], arguments[2], arguments[3] }, false);
    }
    // The report reads the info object's members: what they throw is dropped with the report.
    mvmplus::ExceptionFrame frame(player);
    try {
        // Built only for the report. reportUnhandled looks at the info object and stays silent
        // unless its level is "error".
        mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::NetStatusEvent);
        Atom argv[5] = { cls->toAtom(), arguments[0], arguments[1], arguments[2], arguments[3] };
        if (EventObject* event = EventObject::fromAtom(cls->construct(4, argv)))
            reportUnhandled(event);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
    return false;
}

bool EventDispatcherObject::dispatchAsyncErrorEvent(
    String* type, bool bubbles, bool cancelable, String* text, Atom error)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    if (!type || !player || !top || !top->apiClasses() || !isDispatchAllowed(player))
        return false;
    Atom errorValue = mvmplus::nullObjectAtom;
    // Only a true Error goes into the event. Any other value is null there, but the report below
    // still shows it unless it is null or undefined.
    if (top->builtinClass(mvmplus::kClassError)->isInstance(error))
        errorValue = error;
    Atom arguments[5] = { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
        cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom,
        errorValue };
    if (willTrigger(type)) {
        return sendEvent(mvmplus::api::ClassNumber::AsyncErrorEvent,
            { arguments[0], arguments[1], arguments[2], arguments[3], arguments[4] }, false);
    }
    String* report = player->formatErrorMessage(kErrorUnhandledEvent, { player->newStringLatin1("AsyncErrorEvent") });
    bool traced = true;
    mvmplus::ExceptionFrame frame(player);
    try {
        if (text) {
            report = mvmplus::concatStrings(report, player->newStringLatin1(" text="));
            report = mvmplus::concatStrings(report, text);
        }
        if (!mvmplus::atomIsNullOrUndefined(error)) {
            report = mvmplus::concatStrings(report, player->newStringLatin1(" error="));
            // Turning the value into text can throw. The report then keeps what it had so far, and
            // traced is still true, so that much is written out.
            report = mvmplus::concatStrings(report, mvmplus::atomToString(player, error));
        }
        report = withCreationStack(report);
        if (player->hasUncaughtErrorListeners()) {
            mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::AsyncErrorEvent);
            Atom argv[6] = { cls->toAtom(), arguments[0], arguments[1], arguments[2], arguments[3], arguments[4] };
            traced = offerUnhandledEvent(EventObject::fromAtom(cls->construct(5, argv)));
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
    if (traced)
        player->trace(report);
    return false;
}

bool EventDispatcherObject::dispatchProgressEvent(
    String* type, bool bubbles, bool cancelable, uint64_t loaded, uint64_t total)
{
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    bool output = type->equalsLatin1("outputProgress");
    // The counts travel as doubles, which hold whole numbers exactly up to 2^53, or
    // 9007199254740992.
    return sendEvent(output ? mvmplus::api::ClassNumber::OutputProgressEvent : mvmplus::api::ClassNumber::ProgressEvent,
        { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
            cancelable ? mvmplus::trueAtom : mvmplus::falseAtom,
            mvmplus::numberAtom(core(), static_cast<double>(loaded)),
            mvmplus::numberAtom(core(), static_cast<double>(total)) },
        false);
}

bool EventDispatcherObject::dispatchHTTPStatusEvent(
    String* type, bool bubbles, bool cancelable, int32_t status, const char* requestUrl, const char* responseUrl)
{
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    // Stays false when either URL is missing, as there is nothing to compare.
    bool redirected = false;
    if (requestUrl && responseUrl) {
        std::string_view request(requestUrl);
        std::string_view response(responseUrl);
        // Compares the parts before the query: "/a?x=1" and "/a?x=2" count as the same, "/a" and
        // "/b" as a redirect. Without a question mark find gives npos and substr keeps the whole
        // text.
        redirected = request.substr(0, request.find('?')) != response.substr(0, response.find('?'));
    }
    return sendEvent(mvmplus::api::ClassNumber::HTTPStatusEvent,
        { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
            cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, mvmplus::intAtom(core(), status),
            redirected ? mvmplus::trueAtom : mvmplus::falseAtom },
        false);
}

void EventDispatcherObject::dispatchHttpResponseStatus(
    uint32_t status, bool redirected, const std::string& url, const std::string& headerText)
{
    mvmplus::MvmCore* core = this->core();
    // The dispatcher itself is the receiver in the first slot; coerceEnter is given 4, the count
    // of the arguments after it.
    mvmplus::Atom argv[5]
        = { toAtom(), mvmplus::uintAtom(core, status), redirected ? mvmplus::trueAtom : mvmplus::falseAtom,
              mvmplus::stringAtom(core->newStringUTF8(url.data(), static_cast<int32_t>(url.size()))),
              mvmplus::stringAtom(core->newStringUTF8(headerText.data(), static_cast<int32_t>(headerText.size()))) };
    mvmplus::ExceptionFrame frame(core);
    try {
        // The dispatcher's own (private) method, through its method table.
        vtable()
            ->requireMethodEnv(mvmplus::api::Dispatch::EventDispatcher_dispatchHttpStatusEvent)
            ->coerceEnter(4, argv);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        // What the script method throws is dropped here and not reported.
        frame.beginCatchFrame();
    }
}

bool EventDispatcherObject::dispatchDataEvent(String* type, const std::string& data)
{
    // The tests come before the data is made into a script string, work that would be wasted with
    // no listener.
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    return sendEvent(mvmplus::api::ClassNumber::DataEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::stringAtom(core()->newStringUTF8(data.data(), static_cast<int32_t>(data.size()))) },
        false);
}

bool EventDispatcherObject::dispatchServerSocketConnectEvent(mvmplus::BaseObject* socket)
{
    String* type = core()->internConstantString("connect");
    if (!isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    // socket is used without a test and must not be null, unlike the device and stream of the
    // senders above.
    return sendEvent(mvmplus::api::ClassNumber::ServerSocketConnectEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom, socket->toAtom() }, false);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::EventDispatcherObject;
using tapestry::EventObject;

// Without a target setDispatchTarget is not called and the object stays as it was constructed.
void EventDispatcher_ctor(EventDispatcherObject* self, BaseObject* target)
{
    if (target)
        self->setDispatchTarget(target);
}
void EventDispatcher_addEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener,
    bool useCapture, int32_t priority, bool useWeakReference)
{
    // The cast keeps the address as it is, so it relies on the BaseObject part lying at the start
    // of the function object. The answer about duplicates is not passed on to script.
    self->addEventListener(type, reinterpret_cast<BaseObject*>(listener), useCapture, priority, useWeakReference);
}
void EventDispatcher_removeEventListener(
    EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture)
{
    self->removeEventListener(type, reinterpret_cast<BaseObject*>(listener), useCapture);
}
bool EventDispatcher_hasEventListener(EventDispatcherObject* self, String* type)
{
    // Tested here because hasOwnListener would answer false for a null type. The filter is on, so
    // for a LoaderInfo the answer depends on the asking code.
    if (!type)
        self->toplevel()->throwNullArgument("type");
    return self->hasOwnListener(type, true);
}
bool EventDispatcher_willTrigger(EventDispatcherObject* self, String* type) { return self->willTrigger(type); }
bool EventDispatcher_dispatchEventFunction(EventDispatcherObject* self, EventObject* event)
{
    return self->dispatchEventFunction(event);
}

} // namespace mvmplus::api::native
