/*
 * Carries pointer, focus, keyboard, clipboard, display and error notices from the player to the
 * script objects of one core, and keeps the registries of dispatchers that listen for broadcasts.
 * Most sends find the target's toplevel, pick an event class by number, construct the event from
 * an atom array, hand it to the target's dispatcher and report whether script prevented the
 * default. The registries hold dispatchers weakly, and readers copy the survivors out before
 * acting on them. The dispatch is itself a collector root, entered in a locked table by its
 * constructor and taken out by its destructor.
 */
#include "runtime/api/natives/ApiEventDispatch.h"

#include "runtime/api/natives/NetStreamBridge.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/api/natives/StageVideoDecoderPlane.h"
#include "runtime/api/natives/TextFieldObject.h"

#include "generated/api/ApiLibrary/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/FullScreenEvent.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Ids/TouchEvent.h"
#include "generated/api/ApiLibrary/Ids/TransformGestureEvent.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvent.h"
#include "runtime/api/natives/ApplicationObject.h"
#include "runtime/api/natives/ClipboardClass.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FrameLabelObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/InteractiveObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/NetMonitorObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/StageWebViewObject.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/InputEventData.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/PlayerConstantStrings.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::String;

ScriptSoundChannels& ApiEventDispatch::sounds()
{
    // The channel table is made on the first call. serviceSounds and soundCompleted test the
    // pointer instead of calling this, so polling a core that has no sounds creates nothing.
    if (!m_sounds)
        m_sounds = std::make_unique<ScriptSoundChannels>(m_core->gc());
    return *m_sounds;
}

void ApiEventDispatch::serviceSounds()
{
    if (m_sounds)
        m_sounds->service();
}

void ApiEventDispatch::soundCompleted(SoundChannel* channel)
{
    if (m_sounds)
        m_sounds->complete(channel);
    // The older-model Sound that started the sound hears "onSoundComplete" (a Sound that went no
    // longer names its channels).
    CorePlayer* player = m_core ? m_core->player() : nullptr;
    // The channel's target is cast to ScriptObject without a check, so whoever fills that field
    // must store nothing else in it. A channel without a target, or a player that has no classic
    // player, skips the handler.
    if (channel && channel->target && player && player->existingClassicPlayer())
        callClassicHandler(static_cast<ScriptObject*>(channel->target), "onSoundComplete", nullptr);
}

ScriptStreamEngine& ApiEventDispatch::streamEngine()
{
    if (!m_streamEngine)
        m_streamEngine = std::make_unique<ScriptStreamEngine>(m_core);
    return *m_streamEngine;
}

void ApiEventDispatch::serviceConnections()
{
    // Before the first call of streamEngine() there is nothing to service. Going through the
    // accessor here would build an engine just to poll it.
    if (m_streamEngine)
        m_streamEngine->service();
}

namespace {

// The dispatch of each core while it lives, by the core's address as its base class.
std::mutex liveDispatchesLock;
// The table is returned unguarded: each caller takes liveDispatchesLock first and holds it for as
// long as it uses the reference or an iterator into it.
std::unordered_map<const mvmplus::MvmCore*, ApiEventDispatch*>& liveDispatches()
{
    // A function-local static exists from the first call on, whatever the order in which the
    // statics of other files are initialised.
    static std::unordered_map<const mvmplus::MvmCore*, ApiEventDispatch*> table;
    return table;
}

} // namespace

ApiEventDispatch::ApiEventDispatch(PlayerMvmCore* core)
    : GCRoot(core->gc(), Exact {})
    , m_core(core)
{
    {
        std::lock_guard<std::mutex> guard(liveDispatchesLock);
        // Assignment rather than insertion: a dispatch made for a core that already has an entry
        // takes the entry over. The destructor's comparison with this then keeps the older
        // dispatch from erasing the newer one's entry.
        liveDispatches()[static_cast<const mvmplus::MvmCore*>(core)] = this;
    }
    for (auto& list : m_lists)
        list = std::make_unique<mvmplus::WeakRefList<BaseObject>>(core->gc(), 4);
    m_networkListeners = std::make_unique<mvmplus::WeakRefList<BaseObject>>(core->gc(), 1);
    m_netMonitors = std::make_unique<NetMonitorRegistry>();
    m_netMonitors->makeLists(core->gc());
}

ApiEventDispatch::~ApiEventDispatch()
{
    {
        std::lock_guard<std::mutex> guard(liveDispatchesLock);
        auto found = liveDispatches().find(static_cast<const mvmplus::MvmCore*>(m_core));
        if (found != liveDispatches().end() && found->second == this)
            liveDispatches().erase(found);
    }
    // The player's connection notifier was handed this pointer by registerForNetworkChanges, so it
    // has to be withdrawn before the object goes. When nothing was registered the flag is false
    // and the notifier is left alone.
    if (m_hearsNetwork && m_core->player())
        m_core->player()->netConnections().remove(this);
}

bool ApiEventDispatch::gcTrace(tbgc::GC* gc)
{
    // The root is registered before the constructor makes the lists, whose allocations may start a
    // collection: a list not made yet holds nothing to trace.
    for (const auto& list : m_lists) {
        if (list)
            list->gcTrace(gc);
    }
    if (m_networkListeners)
        m_networkListeners->gcTrace(gc);
    if (m_netMonitors)
        m_netMonitors->gcTrace(gc);
    // The records sit in a plain vector, which the collector does not look into by itself, so each
    // weak reference object is kept alive by this mark. It is the reference that is marked, not
    // the dispatcher, which can still die while registered.
    for (const RenderListener& each : m_renderListeners)
        gc->markObject(each.dispatcher);
    return false;
}

void ApiEventDispatch::windowClosed(WindowObject& window)
{
    // A copy: the callback may replace itself.
    WindowClosed callback = m_windowClosed;
    if (callback)
        callback(window);
}

void ApiEventDispatch::registerForNetworkChanges(BaseObject* application)
{
    // Registering the same application twice leaves one entry. Compacting first drops the entries
    // of applications that have died, so the list does not grow with them.
    m_networkListeners->compact();
    if (application && m_networkListeners->indexOf(application) < 0)
        m_networkListeners->add(application);
    // One subscription to the player serves all the registered applications. If there is no player
    // yet the flag stays false, and the next registration tries again.
    if (!m_hearsNetwork && m_core->player()) {
        m_core->player()->netConnections().add(this);
        m_hearsNetwork = true;
    }
}

void ApiEventDispatch::onNetworkChanged()
{
    // The applications are copied out before any is told: a callback that registers another one
    // would compact or extend the weak list under the loop. The counted list also keeps each
    // application alive until the last has been told.
    mvmplus::RCList<BaseObject> live(m_core->gc(), 1);
    m_networkListeners->compact();
    for (uint32_t i = 0; i < m_networkListeners->length(); ++i) {
        if (BaseObject* application = m_networkListeners->get(i))
            live.add(application);
    }
    for (uint32_t i = 0; i < live.length(); ++i) {
        if (auto* application = dynamic_cast<ApplicationObject*>(live.get(i)))
            application->onNetworkChanged();
    }
}

// The core is used as a key and never dereferenced, so an address whose dispatch has gone simply
// gives null. The lock covers the lookup alone and does not keep the returned dispatch alive; that
// is up to the caller.
ApiEventDispatch* ApiEventDispatch::ofLiveCore(const mvmplus::MvmCore* core)
{
    std::lock_guard<std::mutex> guard(liveDispatchesLock);
    auto found = liveDispatches().find(core);
    return found == liveDispatches().end() ? nullptr : found->second;
}

ApiEventDispatch* ApiEventDispatch::of(PlayerMvmCore* core)
{
    // Unlike ofLiveCore, this dereferences the core, which must therefore be alive. A core that
    // runs with some other kind of PlayerEventDispatch fails the cast and gives null.
    return core ? dynamic_cast<ApiEventDispatch*>(&core->eventDispatch()) : nullptr;
}

std::unique_ptr<PlayerEventDispatch> ApiEventDispatch::make(PlayerMvmCore* core)
{
    auto made = std::make_unique<ApiEventDispatch>(core);
    // Uncaught errors travel the LoaderInfos and Loaders of the movies that loaded the failing one;
    // a failing context without a movie stands for the movie whose code runs now.
    made->setUncaughtErrorChainSource([core](SecurityContext* origin) {
        // The host is looked up at each error and not captured when the dispatch is made, since
        // the question is which movie's code runs at that moment. With no host the chain is built
        // from the origin alone.
        ScriptHost* host = ScriptHost::of(core);
        return buildUncaughtErrorChain(origin, host ? host->movieOfRunningCode() : nullptr);
    });
    return made;
}

void ApiEventDispatch::registerDispatcher(Listeners list, BaseObject* dispatcher)
{
    // The enum value is the index, with no range check, so the array must have a place for each
    // value passed here.
    auto& entries = *m_lists[static_cast<size_t>(list)];
    // Dispatchers that died registered are dropped here too, not only when the list is broadcast.
    entries.compact();
    // A dispatcher has one entry however often it registers, so a single unregisterDispatcher
    // takes it out. These lists keep no count, unlike the render listeners.
    if (dispatcher && entries.indexOf(dispatcher) < 0)
        entries.add(dispatcher);
}

void ApiEventDispatch::unregisterDispatcher(Listeners list, BaseObject* dispatcher)
{
    auto& entries = *m_lists[static_cast<size_t>(list)];
    // A null dispatcher, or one that was never registered, gives -1 and the call does nothing.
    int32_t index = dispatcher ? entries.indexOf(dispatcher) : -1;
    if (index >= 0)
        entries.removeAt(static_cast<uint32_t>(index));
}

bool ApiEventDispatch::isRegistered(Listeners list, BaseObject* dispatcher)
{
    // Render registrations are kept apart, one for each display list and security context. Here
    // any one of them counts, whichever list or context it was made for.
    if (list == Listeners::Render) {
        return dispatcher
            && std::any_of(m_renderListeners.begin(), m_renderListeners.end(),
                [dispatcher](const RenderListener& each) { return each.dispatcher->get() == dispatcher; });
    }
    return dispatcher && m_lists[static_cast<size_t>(list)]->indexOf(dispatcher) >= 0;
}

bool ApiEventDispatch::RenderListener::on(const DisplayList* other) const
{
    // Comparing addresses is not enough, because a new display list can be allocated where a freed
    // one was; the identity noted at registration must match as well. The stored pointer is only
    // compared, so it may outlive its list. A null argument matches no entry.
    return other && list == other && listIdentity == other->identity();
}

ptrdiff_t ApiEventDispatch::findRenderListener(
    DisplayList* list, BaseObject* dispatcher, SecurityContext* context) const
{
    for (size_t i = 0; i < m_renderListeners.size(); ++i) {
        const RenderListener& each = m_renderListeners[i];
        // List, context and dispatcher together form the key: one dispatcher that listens from two
        // contexts has two entries, each with its own count.
        if (each.on(list) && each.context == context && each.dispatcher->get() == dispatcher)
            return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

void ApiEventDispatch::dropDeadRenderListeners()
{
    // A lookup for a live dispatcher never matches a dead entry, so the dead ones can wait until
    // the next snapshot clears them.
    std::erase_if(m_renderListeners, [](const RenderListener& each) { return !each.dispatcher->get(); });
}

void ApiEventDispatch::addRenderListener(DisplayList* list, BaseObject* dispatcher, SecurityContext* context)
{
    if (!dispatcher || !list)
        return;
    ptrdiff_t found = findRenderListener(list, dispatcher, context);
    if (found < 0) {
        // The list's identity is stored next to its address because RenderListener::on needs both.
        // The entry starts with a count of 1, standing for this registration.
        m_renderListeners.push_back({ m_core->gc()->getWeakRef(dispatcher), list, list->identity(), context, 1 });
        return;
    }
    // Repeated registrations are counted only when the content version is above 9. There, three
    // adds make a count of 3; in older content the count stays 1 and a single removal ends the
    // registration.
    if (m_core->player()->getContentVersion() > 9)
        ++m_renderListeners[static_cast<size_t>(found)].count;
}

void ApiEventDispatch::removeRenderListener(DisplayList* list, BaseObject* dispatcher, SecurityContext* context)
{
    ptrdiff_t found = dispatcher ? findRenderListener(list, dispatcher, context) : -1;
    if (found < 0)
        return;
    RenderListener& each = m_renderListeners[static_cast<size_t>(found)];
    // With a count of 3, the first two removals lower it to 2 and then 1, and the third finds
    // nothing above 1 and falls through to the erase. Content of version 9 or below goes straight
    // to the erase.
    if (m_core->player()->getContentVersion() > 9 && each.count > 1) {
        --each.count;
        return;
    }
    m_renderListeners.erase(m_renderListeners.begin() + found);
}

int32_t ApiEventDispatch::renderListenerCount(BaseObject* dispatcher, SecurityContext* context, DisplayList* list)
{
    // A caller that names no list means the one the dispatcher is on now. For a dispatcher on no
    // display list it stays null, which matches no entry, so the count is 0.
    if (!list) {
        EventDispatcherObject* own = dispatcher ? EventDispatcherObject::fromAtom(dispatcher->toAtom()) : nullptr;
        list = own ? own->displayListOf() : nullptr;
    }
    ptrdiff_t found = findRenderListener(list, dispatcher, context);
    return found < 0 ? 0 : m_renderListeners[static_cast<size_t>(found)].count;
}

void ApiEventDispatch::snapshotRenderListeners(
    BaseObject* stage, mvmplus::RCList<BaseObject>& out, std::vector<SecurityContext*>& contexts)
{
    EventDispatcherObject* stageDispatcher = stage ? EventDispatcherObject::fromAtom(stage->toAtom()) : nullptr;
    DisplayList* list = stageDispatcher ? stageDispatcher->displayListOf() : nullptr;
    // A null stage, or one without a display list, falls back to the list of the player's stage
    // display. If that is missing too, each entry fails the on() test and nothing is added.
    if (!list && m_core->player() && m_core->player()->stageDisplay())
        list = m_core->player()->stageDisplay()->displayList();
    dropDeadRenderListeners();
    for (const RenderListener& each : m_renderListeners) {
        if (!each.on(list))
            continue;
        // Both outputs grow in step, so when the caller passes them in empty, index i means the
        // same registration in each. A dispatcher registered from two contexts is added twice,
        // once with each context.
        out.add(static_cast<BaseObject*>(each.dispatcher->get()));
        contexts.push_back(each.context);
    }
}

bool ApiEventDispatch::isOnDisplayList(BaseObject* object)
{
    // The object is dereferenced without a test, so it must not be null. An object that is no
    // event dispatcher counts as off the display list.
    EventDispatcherObject* dispatcher = EventDispatcherObject::fromAtom(object->toAtom());
    return dispatcher && dispatcher->displayListOf();
}

void ApiEventDispatch::snapshotListeners(Listeners list, BaseObject* stage, mvmplus::RCList<BaseObject>& out)
{
    if (list == Listeners::Render) {
        // The contexts are gathered only because the callee fills them, and are dropped on return.
        // A caller that has to know the context of each listener uses snapshotRenderListeners
        // directly.
        std::vector<SecurityContext*> contexts;
        snapshotRenderListeners(stage, out, contexts);
        return;
    }
    auto& entries = *m_lists[static_cast<size_t>(list)];
    entries.compact();
    for (uint32_t i = 0; i < entries.length(); ++i) {
        // The null test is kept although the list was just compacted: an entry is weak, and adding
        // to the output may allocate and so let a collection clear a later one.
        if (BaseObject* dispatcher = entries.get(i))
            out.add(dispatcher);
    }
}

namespace {

// The event class of the number for a pointer event at the target, which must be an event
// dispatcher of a player toplevel with the API classes (else null), and the stage point (pixels)
// made local to the target.
mvmplus::ClassClosure* pointerEventClass(
    BaseObject* target, uint32_t classNumber, EventDispatcherObject*& dispatcher, double& x, double& y)
{
    dispatcher = dynamic_cast<EventDispatcherObject*>(target);
    auto* toplevel = dispatcher ? dynamic_cast<PlayerToplevel*>(dispatcher->toplevel()) : nullptr;
    if (!toplevel || !toplevel->apiClasses())
        return nullptr;
    // The point is rewritten only once the checks have passed. Nothing here asks whether anyone
    // listens, in contrast to listenedEventClass, so a pointer event is constructed even when no
    // listener will hear it.
    stageToLocalPoint(target, x, y);
    return toplevel->apiClass(classNumber);
}

// Builds the event from its constructor's arguments (argv[0] is the class) and sends it along the
// dispatcher's chain: the event, or null when none was made.
template <size_t N>
EventObject* constructAndDispatch(mvmplus::ClassClosure* cls, Atom (&argv)[N], EventDispatcherObject* dispatcher)
{
    // The count passed to construct leaves out the class in argv[0]: the mouse event's array of 15
    // atoms gives 14. N is deduced from the array itself, so adding an argument needs no change
    // here.
    EventObject* event = EventObject::fromAtom(cls->construct(static_cast<int32_t>(N) - 1, argv));
    if (event)
        dispatcher->dispatchEventFunction(event);
    return event;
}

} // namespace

namespace {

// A pointer event sent from outside a running script is an outermost entry into script.
ScriptTimeout::Entry enterScript(PlayerMvmCore* core)
{
    // Callers keep the returned entry in a named local to the end of their function, so that it
    // spans the whole send. As an unnamed temporary it would be gone before the listeners run.
    return ScriptTimeout::Entry(core->scriptTimeout(), core->player()->scriptTimeLimitMs());
}

} // namespace

bool ApiEventDispatch::dispatchMouseEvent(tbgc::RCObject* target, const char* type, double stageX, double stageY,
    int32_t clickCount, bool buttonDown, tbgc::RCObject* related, bool bubbles)
{
    ScriptTimeout::Entry script = enterScript(m_core);
    auto* object = dynamic_cast<BaseObject*>(target);
    // A null target, or one that is no script object, ends the expression here: the type is not
    // interned and the answer is false, the same as for an event whose default was not prevented.
    return object
        && sendMouseEvent(object, m_core->internConstantString(type), stageX, stageY, clickCount, buttonDown,
            dynamic_cast<BaseObject*>(related), bubbles);
}

bool ApiEventDispatch::dispatchTouchEvent(tbgc::RCObject* target, const char* type, bool bubbles,
    tbgc::RCObject* related, const TouchEventData& sample, double stageX, double stageY)
{
    ScriptTimeout::Entry script = enterScript(m_core);
    auto* object = dynamic_cast<BaseObject*>(target);
    return object
        && sendTouchEvent(object, m_core->internConstantString(type), bubbles, dynamic_cast<BaseObject*>(related),
            sample, stageX, stageY);
}

bool ApiEventDispatch::dispatchGestureEvent(
    tbgc::RCObject* target, const GestureEventData& record, double stageX, double stageY)
{
    ScriptTimeout::Entry script = enterScript(m_core);
    auto* object = dynamic_cast<BaseObject*>(target);
    // A record without a type sends nothing, and the test must precede the interning of that type.
    return object && record.type
        && sendGestureEvent(object, m_core->internConstantString(record.type), record, stageX, stageY);
}

DecoderStageVideo* ApiEventDispatch::stageVideoOf(SObject* node) { return findDecoderStageVideo(node); }

std::vector<DecoderStageVideo*> ApiEventDispatch::viewStageVideos(SObject* node)
{
    return listDecoderStageVideos(node);
}

std::unique_ptr<DecoderVideoPlane> ApiEventDispatch::makeStagePlane(SObject* node)
{
    return makeDecoderStagePlane(node);
}

void ApiEventDispatch::redrawView(SObject* node) { redrawDecoderStageView(node); }

bool ApiEventDispatch::sendMouseEvent(BaseObject* target, String* type, double stageX, double stageY,
    int32_t clickCount, bool buttonDown, BaseObject* related, bool bubbles)
{
    EventDispatcherObject* dispatcher = nullptr;
    double localX = stageX;
    double localY = stageY;
    mvmplus::ClassClosure* cls
        = pointerEventClass(target, mvmplus::api::ClassNumber::MouseEvent, dispatcher, localX, localY);
    if (!cls)
        return false;
    // Position alone gives each atom its meaning, so the order has to stay that of the event
    // class's constructor. The caller supplies no modifier keys and no wheel movement, which go as
    // false and 0, and a negative click count is sent as 0.
    Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
        mvmplus::falseAtom, mvmplus::numberAtom(m_core, localX), mvmplus::numberAtom(m_core, localY),
        related ? related->toAtom() : mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom,
        mvmplus::falseAtom, buttonDown ? mvmplus::trueAtom : mvmplus::falseAtom, mvmplus::intAtom(m_core, 0),
        mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::intAtom(m_core, clickCount < 0 ? 0 : clickCount) };
    EventObject* event = constructAndDispatch(cls, argv, dispatcher);
    return event && event->isDefaultPrevented();
}

bool ApiEventDispatch::sendTouchEvent(BaseObject* target, String* type, bool bubbles, BaseObject* related,
    const TouchEventData& sample, double stageX, double stageY)
{
    EventDispatcherObject* dispatcher = nullptr;
    double localX = stageX;
    double localY = stageY;
    mvmplus::ClassClosure* cls
        = pointerEventClass(target, mvmplus::api::ClassNumber::TouchEvent, dispatcher, localX, localY);
    if (!cls)
        return false;
    // Only the touch point was made local to the target. The contact size and the pressure go out
    // as sampled, with no conversion to the target's coordinates.
    Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
        mvmplus::falseAtom, mvmplus::intAtom(m_core, sample.id),
        sample.primaryPoint ? mvmplus::trueAtom : mvmplus::falseAtom, mvmplus::numberAtom(m_core, localX),
        mvmplus::numberAtom(m_core, localY), mvmplus::numberAtom(m_core, sample.contactX),
        mvmplus::numberAtom(m_core, sample.contactY), mvmplus::numberAtom(m_core, sample.pressure),
        related ? related->toAtom() : mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom,
        mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom,
        mvmplus::numberAtom(m_core, static_cast<double>(sample.timestamp)) };
    EventObject* event = constructAndDispatch(cls, argv, dispatcher);
    return event && event->isDefaultPrevented();
}

bool ApiEventDispatch::sendGestureEvent(
    BaseObject* target, String* type, const GestureEventData& record, double stageX, double stageY)
{
    // A press-and-tap carries its tap point in the offsets; a transform gesture its scale, rotation
    // and offsets; the others are plain gesture events.
    const bool pressAndTap = type && type->equalsLatin1("gesturePressAndTap");
    // The type name is tested before the transform flag, so a press-and-tap record that also has
    // the flag set still becomes a PressAndTapGestureEvent. The loop below picks its argument
    // array by the same tests in the same order; the two must agree, because the arguments differ
    // in number and meaning between the classes.
    const uint32_t classNumber = pressAndTap ? mvmplus::api::ClassNumber::PressAndTapGestureEvent
        : record.isTransform                 ? mvmplus::api::ClassNumber::TransformGestureEvent
                                             : mvmplus::api::ClassNumber::GestureEvent;
    EventDispatcherObject* dispatcher = nullptr;
    double localX = stageX;
    double localY = stageY;
    // The stage point is made local once, before the first phase is sent. A listener that moves
    // the target during "begin" therefore does not change the point that "update" or "end"
    // carries.
    mvmplus::ClassClosure* cls = pointerEventClass(target, classNumber, dispatcher, localX, localY);
    if (!cls)
        return false;
    // One event per phase bit, begin first; a record without one sends one event without a phase.
    struct PhaseName {
        uint8_t bit;
        const char* name;
    };
    static constexpr PhaseName kPhases[] = { { GestureEventData::Begin, "begin" },
        { GestureEventData::Update, "update" }, { GestureEventData::End, "end" }, { GestureEventData::All, "all" } };
    std::vector<const char*> phases;
    // The order of the table sets the order of sending. A record with both the Begin and End bits
    // gives two events, "begin" and then "end".
    for (const PhaseName& phase : kPhases) {
        if (record.phase & phase.bit)
            phases.push_back(phase.name);
    }
    // The null entry makes the loop run once, and the phase argument of that event is then the
    // null string.
    if (phases.empty())
        phases.push_back(nullptr);
    auto number = [&](double value) { return mvmplus::numberAtom(m_core, value); };
    bool prevented = false;
    for (const char* phase : phases) {
        // The arguments stay in arrays on this stack, where the collector sees the atoms they hold.
        Atom phaseName = phase ? mvmplus::stringAtom(m_core->internConstantString(phase)) : mvmplus::nullStringAtom;
        EventObject* event = nullptr;
        if (pressAndTap) {
            Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, phaseName,
                number(localX), number(localY), number(record.offsetX), number(record.offsetY) };
            event = constructAndDispatch(cls, argv, dispatcher);
        } else if (record.isTransform) {
            Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, phaseName,
                number(localX), number(localY), number(record.scaleX), number(record.scaleY), number(record.rotation),
                number(record.offsetX), number(record.offsetY) };
            event = constructAndDispatch(cls, argv, dispatcher);
        } else {
            Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, phaseName,
                number(localX), number(localY) };
            event = constructAndDispatch(cls, argv, dispatcher);
        }
        // When an event cannot be made the remaining phases are not sent, and the answer is that
        // of the last phase that was, or false if there was none.
        if (!event)
            return prevented;
        // Each phase overwrites the answer of the one before, so the last event sent decides:
        // "begin" prevented and "end" not prevented returns false.
        prevented = event->isDefaultPrevented();
    }
    return prevented;
}

namespace {

// The class of an event the target listens for, in the target's toplevel; null when the target is
// no event dispatcher, nobody listens or script may not run now.
mvmplus::ClassClosure* listenedEventClass(
    BaseObject* target, String* type, uint32_t classNumber, EventDispatcherObject*& dispatcher)
{
    dispatcher = dynamic_cast<EventDispatcherObject*>(target);
    // The dispatcher and type are tested first because the later tests use them. Asking
    // willTrigger here spares the construction of an event that nobody would hear; callers take
    // the null class to mean that nothing was prevented.
    if (!dispatcher || !type || !EventDispatcherObject::isDispatchAllowed(dispatcher->core())
        || !dispatcher->willTrigger(type))
        return nullptr;
    auto* toplevel = dynamic_cast<PlayerToplevel*>(dispatcher->toplevel());
    return toplevel && toplevel->apiClasses() ? toplevel->apiClass(classNumber) : nullptr;
}

Atom stringOrNull(String* value) { return value ? mvmplus::stringAtom(value) : mvmplus::nullStringAtom; }

} // namespace

bool ApiEventDispatch::dispatchFocusEvent(
    BaseObject* target, String* type, bool cancelable, BaseObject* related, uint32_t keyCode, String* direction)
{
    EventDispatcherObject* dispatcher = nullptr;
    // The cast serves only as a gate: focus events go to interactive objects, and for other
    // targets the dispatcher stays null and the method returns before using it.
    mvmplus::ClassClosure* cls = dynamic_cast<InteractiveObject*>(target)
        ? listenedEventClass(target, type, mvmplus::api::ClassNumber::FocusEvent, dispatcher)
        : nullptr;
    if (!cls)
        return false;
    // A related object of content that cannot reach the target's, or the reverse, is not handed out.
    SecurityContext* own = securityContextOf(target);
    SecurityContext* other = related ? securityContextOf(related) : nullptr;
    // Access has to hold both ways. If the target's content may reach the related object's but not
    // the reverse, the related object is still withheld.
    const bool inaccessible = own && other && !(own->canAccess(other, false) && other->canAccess(own, false));
    if (inaccessible)
        related = nullptr;
    Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), mvmplus::trueAtom,
        cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, related ? related->toAtom() : mvmplus::nullObjectAtom,
        mvmplus::falseAtom, mvmplus::uintAtom(m_core, keyCode),
        direction ? mvmplus::stringAtom(direction) : mvmplus::stringAtom(m_core->internConstantString("none")) };
    // constructAndDispatch is not used here because the inaccessible mark is no constructor
    // argument: it has to be set on the finished event before the first listener sees it.
    EventObject* event = EventObject::fromAtom(cls->construct(static_cast<int32_t>(std::size(argv)) - 1, argv));
    if (!event)
        return false;
    if (inaccessible)
        dispatcher->toplevel()->setPublicProperty(event->toAtom(), "isRelatedObjectInaccessible", mvmplus::trueAtom);
    dispatcher->dispatchEventFunction(event);
    return event->isDefaultPrevented();
}

bool ApiEventDispatch::dispatchOrientationEvent(
    BaseObject* stage, String* type, bool cancelable, String* before, String* after)
{
    EventDispatcherObject* dispatcher = nullptr;
    mvmplus::ClassClosure* cls
        = listenedEventClass(stage, type, mvmplus::api::ClassNumber::StageOrientationEvent, dispatcher);
    if (!cls)
        return false;
    Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), mvmplus::falseAtom,
        cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, stringOrNull(before), stringOrNull(after) };
    EventObject* event = constructAndDispatch(cls, argv, dispatcher);
    return event && event->isDefaultPrevented();
}

void ApiEventDispatch::dispatchFullScreenEvent(BaseObject* stage, bool fullScreen, bool interactive)
{
    EventDispatcherObject* dispatcher = nullptr;
    mvmplus::ClassClosure* cls = listenedEventClass(
        stage, m_core->internConstantString("fullScreen"), mvmplus::api::ClassNumber::FullScreenEvent, dispatcher);
    if (!cls)
        return;
    // The event is sent as neither bubbling nor cancelable, so there is no prevented default to
    // report and the method returns nothing.
    Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(m_core->internConstantString("fullScreen")), mvmplus::falseAtom,
        mvmplus::falseAtom, fullScreen ? mvmplus::trueAtom : mvmplus::falseAtom,
        interactive ? mvmplus::trueAtom : mvmplus::falseAtom };
    constructAndDispatch(cls, argv, dispatcher);
}

void ApiEventDispatch::updateNativeViewports(BaseObject* stage)
{
    // The qualifier is needed: inside the class the bare name finds this method first and hides
    // the free function, which takes a StageObject.
    tapestry::updateNativeViewports(dynamic_cast<StageObject*>(stage));
}

void ApiEventDispatch::mouseFocusChangeDecided(BaseObject* focus, bool prevented)
{
    if (auto* holder = dynamic_cast<NativeViewHolder*>(focus))
        holder->mouseFocusChangeDecided(prevented);
}

bool ApiEventDispatch::needsSoftKeyboard(BaseObject* object)
{
    auto* interactive = dynamic_cast<InteractiveObject*>(object);
    return interactive && interactive->hasFlag(InteractiveObject::kNeedsSoftKeyboard);
}

bool ApiEventDispatch::dispatchSoftKeyboardEvent(BaseObject* stage, const int32_t (&rect)[4], BaseObject* target,
    String* type, bool cancelable, BaseObject* related, String* triggerType)
{
    // The keyboard's rectangle is stored on the stage before the event goes out, so a listener
    // that reads it there sees the new area. It is stored even when nobody listens and the method
    // returns false below.
    if (auto* stageObject = dynamic_cast<StageObject*>(stage)) {
        Atom area = PlayerToplevel::of(stageObject)->newRectangle(rect[0], rect[1], rect[2], rect[3]);
        stageObject->setSoftKeyboardRect(mvmplus::atomObject(area));
    }
    EventDispatcherObject* dispatcher = nullptr;
    mvmplus::ClassClosure* cls
        = listenedEventClass(target, type, mvmplus::api::ClassNumber::SoftKeyboardEvent, dispatcher);
    if (!cls)
        return false;
    Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(type), mvmplus::trueAtom,
        cancelable ? mvmplus::trueAtom : mvmplus::falseAtom, related ? related->toAtom() : mvmplus::nullObjectAtom,
        stringOrNull(triggerType) };
    EventObject* event = constructAndDispatch(cls, argv, dispatcher);
    return event && event->isDefaultPrevented();
}

bool ApiEventDispatch::dispatchKeyboardEvent(BaseObject* target, String* type, bool cancelable, uint32_t charCode,
    uint32_t keyCode, uint32_t keyLocation, bool shiftKey)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target);
    return dispatcher && dispatcher->dispatchKeyboardEvent(type, cancelable, charCode, keyCode, keyLocation, shiftKey);
}

bool ApiEventDispatch::dispatchInputEvent(BaseObject* target, String* type, String* text)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target);
    if (!dispatcher)
        return false;
    // The dispatcher's answer is negated here, while dispatchTextEvent below passes it on as it
    // is, so the two cannot stand in for each other. A null text chooses the simple event, sent as
    // bubbling and cancelable.
    return !(text ? dispatcher->dispatchTextEvent(type, text) : dispatcher->dispatchSimpleEvent(type, true, true));
}

bool ApiEventDispatch::dispatchTextEvent(BaseObject* target, String* type, bool cancelable, String* text)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target);
    // Text is required here: with null nothing is sent and the answer is false, unlike
    // dispatchInputEvent, which falls back to a simple event.
    return dispatcher && text && dispatcher->dispatchTextEvent(type, text, nullptr, cancelable);
}

namespace {

// The main player's general clipboard, as the field's player has it (none in other players).
PlatformClipboard* fieldClipboard(BaseObject* field)
{
    // Each step may come out null, and the result is then null. The callers treat that as a
    // clipboard that ignores writes and holds no text, so none of them reports an error.
    PlayerToplevel* toplevel = field ? PlayerToplevel::of(field) : nullptr;
    auto* cls
        = toplevel ? dynamic_cast<ClipboardClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::Clipboard)) : nullptr;
    ClipboardInstance* general = cls ? mvmplus::api::native::Clipboard_static_generalClipboard_get(cls) : nullptr;
    return general ? &general->platform() : nullptr;
}

} // namespace

void ApiEventDispatch::setClipboardText(BaseObject* field, const std::string& text)
{
    if (PlatformClipboard* clipboard = fieldClipboard(field))
        clipboard->setText(text);
}

bool ApiEventDispatch::clipboardHasText(BaseObject* field)
{
    PlatformClipboard* clipboard = fieldClipboard(field);
    return clipboard && !clipboard->getText().empty();
}

std::string ApiEventDispatch::clipboardText(BaseObject* field)
{
    PlatformClipboard* clipboard = fieldClipboard(field);
    return clipboard ? clipboard->getText() : std::string();
}

bool ApiEventDispatch::copyRichText(BaseObject* field)
{
    auto* object = dynamic_cast<TextFieldObject*>(field);
    PlatformClipboard* clipboard = object ? fieldClipboard(object) : nullptr;
    if (!clipboard)
        return false;
    mvmplus::Toplevel* toplevel = object->toplevel();
    // Run as the field's class's code, so the library's own names are found.
    std::optional<mvmplus::MethodFrame> code;
    // The frame is optional because it is made only when the object has a code context. Held
    // outside the if, it lasts until the method returns and so covers the call and the handler as
    // well.
    if (mvmplus::CodeContext* context = toplevel->codeContextOfObject(object))
        code.emplace(object->core(), context);
    mvmplus::ExceptionFrame frame(object->core());
    try {
        Atom self[1] = { object->toAtom() };
        mvmplus::Multiname name(
            object->core()->findPublicNamespace(), object->core()->internStringLatin1("copyRichText"));
        // As with construct, the argument count leaves out the first atom: self holds only the
        // receiver, so the count is 0.
        Atom copied = toplevel->callProperty(object->toAtom(), &name, 0, self, object->vtable());
        // The frame is ended as soon as the call has returned, before the result is examined, so
        // that the early return and the clipboard write below run outside it.
        frame.endTryFrame();
        // A result that is no string leaves the clipboard as it was and is reported as false.
        if (!mvmplus::atomIsString(copied))
            return false;
        clipboard->setText(mvmplus::utf8Text(mvmplus::atomString(copied)));
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        // An error thrown by the script goes no further than this: it is reported as uncaught on
        // behalf of the field, and the caller only learns that nothing was copied.
        m_core->handleUncaughtExceptionForObject(m_core->currentException(), object);
        return false;
    }
}

void ApiEventDispatch::dispatchSimpleEvent(BaseObject* target, String* type, bool bubbles, bool cancelable)
{
    // A text field's own "change" and "scroll" (its engine's notices) go through the field.
    if (auto* field = dynamic_cast<TextFieldObject*>(target); field && type && type->equalsLatin1("change")) {
        // The bubbles and cancelable arguments are not used on this path, nor on the "scroll" one
        // below; the field settles those for its own events.
        field->dispatchChangeEvent();
        return;
    }
    if (auto* field = dynamic_cast<TextFieldObject*>(target); field && type && type->equalsLatin1("scroll")) {
        field->dispatchScrollEvent();
        return;
    }
    if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target))
        dispatcher->dispatchSimpleEvent(type, bubbles, cancelable);
}

void ApiEventDispatch::dispatchEventAtTarget(BaseObject* target, String* type)
{
    if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target))
        dispatcher->dispatchEventAtTarget(type);
}

void ApiEventDispatch::dispatchPlainEvent(BaseObject* target, String* type, Atom)
{
    // The unnamed argument is ignored. Because this goes through dispatchSimpleEvent, a text
    // field's "change" and "scroll" are still routed to the field.
    dispatchSimpleEvent(target, type, false, false);
}

void ApiEventDispatch::dispatchThrottleEvent(BaseObject* target, String* state, double targetFrameRate)
{
    if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target))
        dispatcher->dispatchThrottleEventAtTarget(state, targetFrameRate);
}

void ApiEventDispatch::takeInvalidatingContexts(BaseObject* stage, std::vector<SecurityContext*>& out)
{
    if (auto* own = dynamic_cast<StageObject*>(stage))
        own->takeInvalidatingContexts(out);
}

BaseObject* ApiEventDispatch::createStageObject(PlayerToplevel* toplevel, DisplayList* list)
{
    if (!toplevel || !list || !list->getRoot())
        return nullptr;
    // A root node that already has its script object gives that one back, so repeated calls do not
    // make a second stage object for the same list.
    if (DisplayObject* present = DisplayObject::fromNode(list->getRoot()))
        return present;
    return StageObject::create(toplevel, list);
}

SecurityContext* ApiEventDispatch::securityContextOf(BaseObject* object)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(object);
    return dispatcher ? dispatcher->securityContext() : nullptr;
}

bool ApiEventDispatch::frameLabelIsCurrent(BaseObject* label)
{
    auto* frameLabel = dynamic_cast<FrameLabelObject*>(label);
    return frameLabel && frameLabel->isCurrent();
}

UncaughtErrorChain ApiEventDispatch::uncaughtErrorChain(SecurityContext* origin)
{
    // make() installs the source. A dispatch constructed without it has none and answers with a
    // default-constructed chain.
    return m_chainSource ? m_chainSource(origin) : UncaughtErrorChain {};
}

namespace {

// Runs the uncaughtError listeners of one object of the chain (exceptions they throw are dropped);
// true when one of them stopped the delivery at once.
bool visit(const UncaughtErrorStop& stop, EventObject* event)
{
    // A stop without an object is passed over and does not end the walk, since false means carry
    // on.
    if (!stop.object)
        return false;
    // The current target has to be set before the listeners run, as they may read it from the
    // event.
    event->setCurrentTarget(stop.object);
    if (stop.events)
        stop.events->invokeUncaughtErrorListeners(event);
    return event->immediatePropagationStopped();
}

// Capture from the outermost loader down, the target, then bubbling back out (whatever the
// event's bubbles flag says).
void deliver(const UncaughtErrorChain& chain, EventObject* event)
{
    event->setTarget(chain.target.object);
    event->setEventPhase(EventObject::kCapturingPhase);
    // The levels are stored innermost first: with three of them, capture visits 2, 1, 0 and
    // bubbling visits 0, 1, 2. Testing before decrementing keeps the unsigned index from being
    // used after it wraps, and an empty chain skips the loop.
    for (size_t i = chain.levels.size(); i-- > 0;) {
        // Inside a level, first comes before second in both directions. Only an immediate stop by
        // first's listeners keeps second from being visited; an ordinary stop is looked at once
        // both have had the event, here and in the bubbling loop.
        if (visit(chain.levels[i].first, event) || visit(chain.levels[i].second, event) || event->stopped())
            return;
    }
    event->setEventPhase(EventObject::kAtTarget);
    if (visit(chain.target, event) || event->stopped())
        return;
    event->setEventPhase(EventObject::kBubblingPhase);
    for (const auto& level : chain.levels) {
        if (visit(level.first, event) || visit(level.second, event) || event->propagationStopped())
            return;
    }
}

} // namespace

bool ApiEventDispatch::dispatchUncaughtError(SecurityContext* context, mvmplus::Toplevel* toplevel, Atom error)
{
    auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
    // With no uncaughtError listeners registered, no event is constructed and the error counts as
    // not prevented.
    if (!context || !top || !top->apiClasses() || !m_core->hasUncaughtErrorListeners())
        return false;
    mvmplus::ClassClosure* cls = top->apiClass(mvmplus::api::ClassNumber::UncaughtErrorEvent);
    Atom argv[5] = { cls->toAtom(), mvmplus::stringAtom(m_core->getConstantString(kStrUncaughtError)),
        mvmplus::trueAtom, mvmplus::trueAtom, error };
    EventObject* event = EventObject::fromAtom(cls->construct(4, argv));
    if (!event)
        return false;
    // The event is walked along the chain of loaders by deliver, not sent with
    // dispatchEventFunction, so target, phase and current target are all set by hand there.
    deliver(uncaughtErrorChain(context), event);
    // The flag is read before the release below, after which the event may no longer exist.
    bool prevented = event->isDefaultPrevented();
    EventDispatcherObject::releaseEventIfUnreferenced(event);
    return prevented;
}

} // namespace tapestry
