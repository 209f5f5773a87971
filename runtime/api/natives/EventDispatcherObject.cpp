#include "runtime/api/natives/EventDispatcherObject.h"

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/FrameLabel.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindow.h"
#include "generated/api/ApiLibrary/Ids/OutputProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/ProgressEvent.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/ThrottleEvent.h"
#include "generated/api/ApiLibrary/Ids/TimerEvent.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerConstantStrings.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <array>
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
    BaseObject* function = nullptr;
    tbgc::GCWeakRef* weak = nullptr;
    mvmplus::MethodEnv* method = nullptr;
    int32_t priority = 0;
    uintptr_t key = 0;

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
        return MethodClosure::newMethodClosure(toplevel, method, static_cast<BaseObject*>(referent)->toAtom());
    }
    bool matches(BaseObject* listener, uintptr_t listenerKey) const
    {
        if (key != listenerKey)
            return false;
        auto* closure = static_cast<MethodClosure*>(listener->asMethodClosure());
        if (method)
            return closure && closure->env() == method && mvmplus::atomIsObject(closure->receiver())
                && mvmplus::atomObject(closure->receiver()) == weak->get();
        BaseObject* own = weak ? static_cast<BaseObject*>(weak->get()) : function;
        if (own == listener)
            return true;
        auto* ownClosure = own ? static_cast<MethodClosure*>(own->asMethodClosure()) : nullptr;
        return closure && ownClosure && MethodClosure::equals(closure, ownClosure);
    }
};

// The listeners of one type in one phase, by descending priority then registration order; from
// kIndexThreshold records on, a hash index of their keys makes the duplicate test constant-time.
struct EventDispatcherObject::TypeList {
    String* type = nullptr;
    std::vector<Record> records;
    std::unordered_multiset<uintptr_t> index;
    bool indexed = false;
    uint32_t sweepStamp = 0;

    bool mayHold(uintptr_t key) const { return !indexed || index.count(key) != 0; }
    void buildIndex()
    {
        indexed = true;
        for (const Record& record : records)
            index.insert(record.key);
    }
    void dropFromIndex(uintptr_t key)
    {
        if (!indexed)
            return;
        auto found = index.find(key);
        if (found != index.end())
            index.erase(found);
    }
};

struct EventDispatcherObject::Tables {
    std::vector<std::unique_ptr<TypeList>> capture;
    std::vector<std::unique_ptr<TypeList>> bubble;
    // Listeners of each player-wide type: the first registers the object, the last unregisters it.
    std::array<int32_t, static_cast<size_t>(PlayerEventDispatch::Listeners::Throttle) + 1> playerWide {};
    // Handed to the core's all-complete list (weak there, never taken back).
    bool allComplete = false;
    // Listeners of the touch and proximity types, and of the gesture types.
    int32_t touchCount = 0;
    int32_t gestureCount = 0;
};

namespace {

// The identity of a listener: two closures of one method and receiver are one listener.
uintptr_t listenerKey(BaseObject* listener)
{
    if (auto* closure = static_cast<MethodClosure*>(listener->asMethodClosure()))
        return MethodClosure::hash(closure);
    return reinterpret_cast<uintptr_t>(listener);
}

bool isUncaughtErrorType(String* type) { return type->equalsLatin1("uncaughtError"); }

// The types whose listeners the touch and the gesture counters count.
enum class InputListenerKind { None, Touch, Gesture };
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
struct PlayerWideType {
    int32_t type;
    PlayerEventDispatch::Listeners list;
    Registers who;
};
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

// A dispatcher's "render" registration counts every add and remove of a render listener, duplicates
// included, from content version 10; below that a second add changes nothing and the first remove
// ends the registration. Answers whether the registration begins or ends.
bool countRenderRegistration(int32_t& count, int delta, int32_t version)
{
    if (delta > 0) {
        if (count == 0) {
            count = 1;
            return true;
        }
        if (version > 9)
            ++count;
        return false;
    }
    if (count == 0)
        return false;
    if (version > 9 && count > 1) {
        --count;
        return false;
    }
    count = 0;
    return true;
}

const PlayerWideType* playerWideType(PlayerMvmCore* core, String* type)
{
    for (const PlayerWideType& each : kPlayerWideTypes) {
        if (core->getConstantString(each.type) == type)
            return &each;
    }
    return nullptr;
}

bool isInstanceOf(BaseObject* object, uint32_t number)
{
    auto* top = dynamic_cast<PlayerToplevel*>(object->toplevel());
    return top && top->apiClasses() && top->apiClass(number)->isInstance(object->toAtom());
}

} // namespace

EventDispatcherObject::EventDispatcherObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this))
        m_securityContext = player->securityContexts().current();
}

EventDispatcherObject::~EventDispatcherObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    // Dying in a sweep, the referents may be finalized already: tracing reclaims them.
    if (m_tables && !gc->isDestroyingAllObjects() && !gc->isDying(this))
        releaseAll();
    m_tables.reset();
    m_target = nullptr;
}

bool EventDispatcherObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_target.get());
        if (m_tables) {
            for (auto* phase : { &m_tables->capture, &m_tables->bubble }) {
                for (const std::unique_ptr<TypeList>& list : *phase) {
                    gc->markObject(list->type);
                    for (const Record& record : list->records) {
                        if (record.function)
                            gc->markObject(record.function);
                        if (record.weak)
                            gc->markObject(record.weak);
                        if (record.method)
                            gc->markObject(record.method);
                    }
                }
            }
        }
    }
    return BaseObject::gcTrace(gc, cursor);
}

EventDispatcherObject* EventDispatcherObject::fromAtom(Atom atom)
{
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
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
}

void EventDispatcherObject::release(const Record& record)
{
    if (record.function)
        record.function->decrementRef();
}

void EventDispatcherObject::releaseAll()
{
    for (auto* phase : { &m_tables->capture, &m_tables->bubble }) {
        for (const std::unique_ptr<TypeList>& list : *phase) {
            for (const Record& record : list->records)
                release(record);
            list->type->decrementRef();
        }
    }
}

EventDispatcherObject::TypeList* EventDispatcherObject::typeList(bool capture, String* type, bool create)
{
    if (!m_tables) {
        if (!create)
            return nullptr;
        m_tables = std::make_unique<Tables>();
    }
    std::vector<std::unique_ptr<TypeList>>& phase = capture ? m_tables->capture : m_tables->bubble;
    for (const std::unique_ptr<TypeList>& list : phase) {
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
    phase.push_back(std::move(list));
    return phase.back().get();
}

// Drops the records whose weak listener was collected, once per collection and list.
void EventDispatcherObject::sweep(TypeList& list)
{
    uint32_t stamp = tbgc::GCObject::gcOf(this)->sweepCount();
    if (list.sweepStamp == stamp)
        return;
    list.sweepStamp = stamp;
    auto dead = std::stable_partition(
        list.records.begin(), list.records.end(), [](const Record& record) { return !record.isDead(); });
    for (auto it = dead; it != list.records.end(); ++it)
        list.dropFromIndex(it->key);
    list.records.erase(dead, list.records.end());
}

void EventDispatcherObject::registerType(String* type, int delta)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!player || !m_tables)
        return;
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
    int32_t& count = m_tables->playerWide[static_cast<size_t>(wide->list)];
    if (wide->list == PlayerEventDispatch::Listeners::Render) {
        if (!countRenderRegistration(count, delta, player->player()->getContentVersion()))
            return;
    } else {
        if (delta < 0 && count == 0)
            return;
        count += delta;
        if (count != (delta > 0 ? 1 : 0))
            return;
    }
    BaseObject* target = dispatchTarget();
    switch (wide->who) {
    case Registers::Any:
    case Registers::FrameLabels:
        break;
    case Registers::DisplayObjects:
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
    if (delta > 0)
        dispatch->registerDispatcher(wide->list, this);
    else
        dispatch->unregisterDispatcher(wide->list, this);
}

void EventDispatcherObject::countInputListener(String* type, int delta)
{
    if (!m_tables)
        return;
    InputListenerKind kind = inputListenerKind(type);
    if (kind == InputListenerKind::None)
        return;
    bool touch = kind == InputListenerKind::Touch;
    if (DisplayList* list = displayListOf())
        (touch ? list->listenerCountA : list->listenerCountB) += delta;
    (touch ? m_tables->touchCount : m_tables->gestureCount) += delta;
}

int32_t EventDispatcherObject::touchListenerCount() const { return m_tables ? m_tables->touchCount : 0; }

int32_t EventDispatcherObject::gestureListenerCount() const { return m_tables ? m_tables->gestureCount : 0; }

void EventDispatcherObject::releaseRegistrations()
{
    if (!m_tables)
        return;
    if (ApiEventDispatch* dispatch = ApiEventDispatch::of(dynamic_cast<PlayerMvmCore*>(core()))) {
        for (size_t i = 0; i < m_tables->playerWide.size(); ++i) {
            if (m_tables->playerWide[i] != 0)
                dispatch->unregisterDispatcher(static_cast<PlayerEventDispatch::Listeners>(i), this);
        }
    }
    releaseAll();
    m_tables.reset();
}

void EventDispatcherObject::addEventListener(
    String* type, BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference)
{
    mvmplus::Toplevel* top = toplevel();
    if (!type)
        top->throwNullArgument("type");
    if (!listener)
        top->throwNullArgument("listener");
    type = core()->internString(type);
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (player && type == player->getConstantString(kStrFrameLabel)
        && !isInstanceOf(dispatchTarget(), mvmplus::api::ClassNumber::FrameLabel))
        top->throwTypeError(kErrorFrameLabelEventTarget);
    TypeList* list = typeList(useCapture, type, true);
    uintptr_t key = listenerKey(listener);
    if (list->mayHold(key)) {
        for (const Record& record : list->records) {
            if (record.matches(listener, key)) {
                if (player && type == player->getConstantString(kStrRender))
                    registerType(type, 1);
                return;
            }
        }
    }
    Record record;
    record.priority = priority;
    record.key = key;
    if (!useWeakReference) {
        record.function = listener;
    } else {
        tbgc::GC* gc = tbgc::GCObject::gcOf(this);
        auto* closure = static_cast<MethodClosure*>(listener->asMethodClosure());
        if (closure && mvmplus::atomIsObject(closure->receiver())) {
            record.method = closure->env();
            record.weak = gc->getWeakRef(mvmplus::atomObject(closure->receiver()));
        } else {
            record.weak = gc->getWeakRef(listener);
        }
    }
    auto position = std::find_if(list->records.begin(), list->records.end(),
        [priority](const Record& other) { return other.priority < priority; });
    list->records.insert(position, record);
    retain(record);
    if (list->indexed)
        list->index.insert(key);
    else if (list->records.size() > kIndexThreshold)
        list->buildIndex();
    if (player && isUncaughtErrorType(type))
        player->addUncaughtErrorListener();
    countInputListener(type, 1);
    registerType(type, 1);
    listenerAdded(type);
}

void EventDispatcherObject::removeEventListener(String* type, BaseObject* listener, bool useCapture)
{
    if (!type)
        toplevel()->throwNullArgument("type");
    if (!listener)
        toplevel()->throwNullArgument("listener");
    type = core()->internString(type);
    TypeList* list = typeList(useCapture, type, false);
    uintptr_t key = listenerKey(listener);
    std::vector<Record>::iterator found;
    bool present = list && list->mayHold(key)
        && (found = std::find_if(list->records.begin(), list->records.end(),
                [&](const Record& record) { return record.matches(listener, key); }))
            != list->records.end();
    if (!present) {
        // A render registration counts the removes of listeners that are gone already too.
        auto* player = dynamic_cast<PlayerMvmCore*>(core());
        if (player && type == player->getConstantString(kStrRender))
            registerType(type, -1);
        return;
    }
    if (isUncaughtErrorType(type)) {
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core()))
            player->removeUncaughtErrorListener();
    }
    Record record = *found;
    list->dropFromIndex(key);
    list->records.erase(found);
    release(record);
    countInputListener(type, -1);
    registerType(type, -1);
    listenerRemoved(type);
}

bool EventDispatcherObject::hasOwnListener(String* type)
{
    if (!m_tables || !type)
        return false;
    type = core()->internString(type);
    for (bool capture : { true, false }) {
        TypeList* list = typeList(capture, type, false);
        if (list && !list->records.empty())
            return true;
    }
    return false;
}

bool EventDispatcherObject::willTrigger(String* type)
{
    if (!type)
        toplevel()->throwNullArgument("type");
    for (EventDispatcherObject* object = this; object; object = object->propagationParent()) {
        if (object->hasOwnListener(type))
            return true;
        if (!object->hasPropagationChain())
            break;
    }
    return false;
}

void EventDispatcherObject::invokeListeners(EventObject* event, bool dropExceptions)
{
    if (!event->type() || !m_tables)
        return;
    TypeList* list = typeList(event->eventPhase() == EventObject::kCapturingPhase, event->type(), false);
    if (!list || list->records.empty())
        return;
    // Who is called is fixed now: listeners added or removed by the calls change the next dispatch.
    // A listener an earlier one removes is held by nothing but this list, so it lives where the
    // collector sees it.
    mvmplus::Toplevel* top = toplevel();
    tbgc::GCStackArray<BaseObject*> listeners(core()->gc(), list->records.size());
    size_t count = 0;
    for (const Record& record : list->records) {
        if (BaseObject* function = record.live(top))
            listeners[count++] = function;
    }
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    for (size_t next = 0; next < count; ++next) {
        Atom argv[2] = { mvmplus::nullObjectAtom, event->toAtom() };
        mvmplus::ExceptionFrame frame(core());
        try {
            listeners[next]->call(1, argv);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            if (player && !dropExceptions)
                player->handleUncaughtExceptionForObject(core()->currentException(), this);
        }
        if (event->immediatePropagationStopped() || !m_tables)
            break;
    }
}

void EventDispatcherObject::dispatchAlongChain(EventObject* event)
{
    BaseObject* target = dispatchTarget();
    event->setTarget(target);
    if (!hasPropagationChain()) {
        event->setEventPhase(EventObject::kAtTarget);
        event->setCurrentTarget(target);
        invokeListeners(event);
        return;
    }
    if (m_dispatchDepth >= maxDispatchDepth()) {
        if (m_overflowReported)
            return;
        m_overflowReported = true;
        toplevel()->throwError(kErrorEventDispatchRecursion);
    }
    // The chain is fixed before any listener runs; re-parenting during the dispatch changes nothing.
    // An object a listener takes off the chain is held by nothing but this list, so it lives where
    // the collector sees it.
    size_t length = 0;
    for (EventDispatcherObject* object = this; object; object = object->propagationParent())
        ++length;
    tbgc::GCStackArray<EventDispatcherObject*> chain(core()->gc(), length);
    length = 0;
    for (EventDispatcherObject* object = this; object; object = object->propagationParent())
        chain[length++] = object;
    ++m_dispatchDepth;
    struct Leave {
        EventDispatcherObject* self;
        ~Leave()
        {
            --self->m_dispatchDepth;
            self->m_overflowReported = false;
        }
    } leave { this };
    auto visit = [&](EventDispatcherObject* object) {
        event->setCurrentTarget(object->dispatchTarget());
        object->invokeListeners(event);
        return !event->stopped();
    };
    event->setEventPhase(EventObject::kCapturingPhase);
    for (size_t i = chain.size(); i-- > 1;) {
        if (!visit(chain[i]))
            return;
    }
    event->setEventPhase(EventObject::kAtTarget);
    if (!visit(this))
        return;
    if (!event->bubbles())
        return;
    event->setEventPhase(EventObject::kBubblingPhase);
    for (size_t i = 1; i < chain.size(); ++i) {
        if (!visit(chain[i]))
            return;
    }
}

bool EventDispatcherObject::dispatchEventFunction(EventObject* event)
{
    if (!event)
        toplevel()->throwNullArgument("event");
    if (event->target() || !isDispatchAllowed(core()))
        return true;
    if (event->type() && willTrigger(event->type())) {
        dispatchAlongChain(event);
        return !event->isDefaultPrevented();
    }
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
    if (!top->apiClass(mvmplus::api::ClassNumber::ErrorEvent)->isInstance(eventAtom))
        return false;
    Atom text = top->getPublicProperty(eventAtom, "text");
    if (!mvmplus::atomIsString(text))
        return false;
    if (!offerUnhandledEvent(event))
        return false;
    String* message = player->formatErrorMessage(kErrorUnhandledEvent, { event->type() });
    message = mvmplus::concatStrings(message, player->newStringLatin1(" text="));
    message = mvmplus::concatStrings(message, mvmplus::atomString(text));
    player->trace(message);
    return true;
}

bool EventDispatcherObject::offerUnhandledEvent(EventObject* event)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!player || !event || !player->hasUncaughtErrorListeners())
        return true;
    SecurityContext* context = m_securityContext ? m_securityContext : player->player()->securityContexts().current();
    return !player->eventDispatch().dispatchUncaughtError(context, toplevel(), event->toAtom());
}

bool EventDispatcherObject::isDispatchAllowed(mvmplus::MvmCore* core)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core);
    CorePlayer* owner = player ? player->player() : nullptr;
    return owner && !owner->isClosed() && !owner->isClosing() && !owner->abortRequested();
}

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
        if (arguments.size() > kMostEventArguments) {
            top->throwArgumentError(mvmplus::kErrorArgumentCountMismatch, std::to_string(kMostEventArguments),
                std::to_string(arguments.size()));
        }
        mvmplus::StackAtoms argv(player->gc(), arguments.size() + 1);
        argv[0] = cls->toAtom();
        std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
        EventObject* event = EventObject::fromAtom(cls->construct(static_cast<int32_t>(arguments.size()), argv.data()));
        if (event && prepare)
            prepare(event);
        if (event && atTargetOnly) {
            event->setTarget(dispatchTarget());
            event->setCurrentTarget(dispatchTarget());
            event->setEventPhase(EventObject::kAtTarget);
            invokeListeners(event);
        } else if (event) {
            dispatchAlongChain(event);
        }
        prevented = event && event->isDefaultPrevented();
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        player->handleUncaughtExceptionForObject(player->currentException(), this);
        prevented = false;
    }
    return prevented;
}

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
    return sendEvent(mvmplus::api::ClassNumber::TextEvent,
        { mvmplus::stringAtom(type), mvmplus::trueAtom, cancelable ? mvmplus::trueAtom : mvmplus::falseAtom,
            mvmplus::stringAtom(text) },
        false, [key](EventObject* event) {
            if (auto* textEvent = dynamic_cast<TextEventObject*>(event); textEvent && key)
                textEvent->setKeyRecord(*key);
        });
}

void EventDispatcherObject::dispatchEventAtTarget(String* type)
{
    if (!type || !isDispatchAllowed(core()) || !hasOwnListener(type))
        return;
    sendEvent(
        mvmplus::api::ClassNumber::Event, { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom }, true);
}

void EventDispatcherObject::dispatchTimerEvent(String* type, bool bubbles, bool cancelable)
{
    if (!type || !isDispatchAllowed(core()))
        return;
    sendEvent(mvmplus::api::ClassNumber::TimerEvent,
        { mvmplus::stringAtom(type), mvmplus::booleanAtom(bubbles), mvmplus::booleanAtom(cancelable) }, false);
    if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this))
        player->pointerSettings().updateAfterEvent = false;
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

bool EventDispatcherObject::dispatchIOErrorEvent(
    String* type, bool bubbles, bool cancelable, int32_t errorId, String* url)
{
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    if (!type || !player || !isDispatchAllowed(player))
        return false;
    String* message = player->formatErrorMessage(errorId, {});
    String* text = message;
    if (url && url->length() > 0 && message && player->debugger()) {
        text = mvmplus::concatStrings(text, player->newStringLatin1(" URL: "));
        text = mvmplus::concatStrings(text, url);
    }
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

// The report of an error event nobody listens to: offered as the event (type, bubbles, cancelable,
// text, errorID) to the uncaughtError listeners, traced unless one of them prevents it.
void EventDispatcherObject::reportUnhandledErrorEvent(
    uint32_t classNumber, const char* className, const Atom (&arguments)[5], String* message)
{
    auto* player = static_cast<PlayerMvmCore*>(core());
    String* report = player->formatErrorMessage(kErrorUnhandledEvent, { player->newStringLatin1(className) });
    report = mvmplus::concatStrings(report, player->newStringLatin1(" text="));
    if (message)
        report = mvmplus::concatStrings(report, message);
    bool traced = true;
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel());
    mvmplus::ExceptionFrame frame(player);
    try {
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

bool EventDispatcherObject::dispatchProgressEvent(
    String* type, bool bubbles, bool cancelable, uint64_t loaded, uint64_t total)
{
    if (!type || !isDispatchAllowed(core()) || !willTrigger(type))
        return false;
    bool output = type->equalsLatin1("outputProgress");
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
    bool redirected = false;
    if (requestUrl && responseUrl) {
        std::string_view request(requestUrl);
        std::string_view response(responseUrl);
        redirected = request.substr(0, request.find('?')) != response.substr(0, response.find('?'));
    }
    return sendEvent(mvmplus::api::ClassNumber::HTTPStatusEvent,
        { mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
            cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, mvmplus::intAtom(core(), status),
            redirected ? mvmplus::trueAtom : mvmplus::falseAtom },
        false);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::EventDispatcherObject;
using tapestry::EventObject;

void EventDispatcher_ctor(EventDispatcherObject* self, BaseObject* target)
{
    if (target)
        self->setDispatchTarget(target);
}
void EventDispatcher_addEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener,
    bool useCapture, int32_t priority, bool useWeakReference)
{
    self->addEventListener(type, reinterpret_cast<BaseObject*>(listener), useCapture, priority, useWeakReference);
}
void EventDispatcher_removeEventListener(
    EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture)
{
    self->removeEventListener(type, reinterpret_cast<BaseObject*>(listener), useCapture);
}
bool EventDispatcher_hasEventListener(EventDispatcherObject* self, String* type)
{
    if (!type)
        self->toplevel()->throwNullArgument("type");
    return self->hasOwnListener(type);
}
bool EventDispatcher_willTrigger(EventDispatcherObject* self, String* type) { return self->willTrigger(type); }
bool EventDispatcher_dispatchEventFunction(EventDispatcherObject* self, EventObject* event)
{
    return self->dispatchEventFunction(event);
}

} // namespace mvmplus::api::native
