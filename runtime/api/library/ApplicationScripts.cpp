// The scripted half of NativeApplication: the singleton, the invoke events replayed to every new
// "invoke" or "browserInvoke" listener after addEventListener has returned, the presence polling of
// "userIdle" listeners with its idle threshold, the 2000 ms network-change debounce, the menu key
// equivalents, activation and the default-application queries.
//
// The queued invoke events may carry launch URLs with credentials: nothing here logs an event or
// its arguments.

#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/NativeWindow.h"
#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/NativeApplication.h"
#include "generated/api/ApiLibrary/Security.h"
#include "generated/api/ApiLibrary/Timer.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/ApplicationObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/MenuObjects.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/api/natives/WindowObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/support/AotFunctions.h"

#include <array>
#include <climits>
#include <cmath>

namespace mvmplus::api::compiled {

using events::callPublic;
using events::constructApi;
using events::objectOrNull;
using events::storeRef;
using tapestry::ApplicationClass;
using tapestry::ApplicationObject;
using tapestry::EventObject;
using tapestry::KeyboardEventObject;
using tapestry::MenuObject;
using tapestry::TimerEventObject;
using tapestry::TimerObject;

namespace {

// Keeps the application object's event traffic, timers and file-type queries on top of the native
// dispatcher, with the shared state in the object's slots. Invoke events pass through
// NativeApplication_dispatchEvent into queuedEvents, and a listener added later gets a copy of
// that queue from a one-shot timer. Presence and network changes also run on timers, whose
// handlers send plain events back through the same dispatch method. The constructor must fill the
// slots before events flow, and the class initializer must run before the support getters or the
// default-application queries read the class slots. Those queries look up the extension in the
// descriptor first and call the platform last.
constexpr double kNetworkChangeDelayMs = 2000;
// Used only while the user is idle, so a return to activity is noticed within about half a second
// instead of after a whole threshold.
constexpr int32_t kIdlePollMs = 500;
// Both bounds are in seconds and are themselves allowed. The upper one times 1000 is 86,400,000,
// which still fits the int32_t milliseconds of the presence timer.
constexpr int32_t kLeastIdleThreshold = 5;
constexpr int32_t kMostIdleThreshold = 86400;

// What a replay function captures, in this order, in the one array of its scope.
enum ReplayCapture : uint32_t {
    kApplication,
    kQueueCopy,
    kReplayTimer,
    kType,
    kListener,
    kUseCapture,
    kPriority,
    kUseWeakReference,
    // Must stay last: it sizes the captured array and bounds the loop that fills it. A new capture
    // goes before it, and the initializer in NativeApplication_addEventListener must list its
    // value at the same position.
    kCaptureCount
};

ApplicationClass* applicationClass(BaseObject* self)
{
    return static_cast<ApplicationClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::NativeApplication));
}

// A null type matches nothing, so the listener and dispatch methods can test a type without a null
// check of their own.
bool isType(String* type, const char* name) { return type && type->equalsLatin1(name); }

bool isInvokeType(String* type) { return isType(type, "invoke") || isType(type, "browserInvoke"); }

// The last value of a function's scope: what the function expression was made with.
Atom capturedScope(MethodEnv* env)
{
    // Functions made by aotNewFunction in this code get exactly one scope value, placed last: the
    // capture array for the replay, the application object for the network debounce. An empty
    // scope gives the null atom, which both functions test before going on.
    ScopeChain* scope = env->scope();
    return scope && scope->size() > 0 ? scope->value(scope->size() - 1) : nullObjectAtom;
}

// The method of the receiver's own class bound to it (a listener or a callback).
FunctionObject* applicationBoundMethod(BaseObject* self, uint32_t dispatchId)
{
    // The lookup goes through the receiver's vtable by dispatch id, and the closure carries the
    // receiver, so a timer or the native side can call the method without knowing the object.
    MethodEnv* method = self->vtable()->requireMethodEnv(dispatchId);
    return reinterpret_cast<FunctionObject*>(MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
}

// The timer comes back stopped and held by nobody. Callers store it in a slot or in the timers
// dictionary, attach the listener and only then start it, so it cannot be collected while pending
// or tick without a listener.
TimerObject* newTimer(BaseObject* self, double delay, int32_t repeatCount)
{
    return static_cast<TimerObject*>(atomObject(constructApi(
        self, ClassNumber::Timer, { numberAtom(self->core(), delay), intAtom(self->core(), repeatCount) })));
}

// Registered with a strong reference (the last false), because the timer may be the sole holder of
// the closure; a weak one could be collected before the tick.
void listenToTimer(TimerObject* timer, FunctionObject* listener)
{
    native::EventDispatcher_addEventListener(
        timer, timer->core()->internConstantString("timer"), listener, false, 0, false);
}

// Dispatches a new Event of the type (neither bubbling nor cancelable) on the application object.
void dispatchPlainEvent(ApplicationObject* self, const char* type, MethodEnv* env)
{
    // The callers pass "userPresent", "userIdle" and "networkChange", none of them an invoke type,
    // so these events go through the application's own dispatch without entering the replay queue.
    Atom made = constructApi(
        self, ClassNumber::Event, { stringAtom(self->core()->internConstantString(type)), falseAtom, falseAtom });
    NativeApplication_dispatchEvent(self, EventObject::fromAtom(made), env);
}

// The replay's dispatch of one queued event through the temporary dispatcher, with the flag that
// keeps it out of the queue set while it runs (also when a listener throws).
void dispatchQueuedEvent(ApplicationObject* application, BaseObject* temporary, Atom queued, MethodEnv* env)
{
    // The flag is tied to a scope object so that unwinding clears it as well. If it stayed set
    // after a throwing listener, later invoke events would no longer be queued.
    struct InDispatch {
        ApplicationObject* application;
        explicit InDispatch(ApplicationObject* a)
            : application(a)
        {
            application->m_slots.inDispatchInvokeEvent = true;
        }
        ~InDispatch() { application->m_slots.inDispatchInvokeEvent = false; }
    } inDispatch(application);
    Toplevel* toplevel = application->toplevel();
    // The queue is an ordinary array of atoms, so the element is coerced to the Event class before
    // it is used as an EventObject.
    Atom event = toplevel->coerce(
        queued, tapestry::PlayerToplevel::of(application)->apiClass(ClassNumber::Event)->ivtable()->traits());
    // Sent through the temporary dispatcher, which holds just the new listener; sending it through
    // the application would deliver the event again to listeners that have already had it.
    EventDispatcher_dispatchEvent(
        static_cast<tapestry::EventDispatcherObject*>(temporary), EventObject::fromAtom(event), env);
}

// The extension in lower case (TypeError 1009 for null).
String* lowerCaseExtension(ApplicationObject* self, String* extension)
{
    if (!extension)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return extension->toLowerCase();
}

// Whether the default-application queries reach the platform: it supports them and a descriptor
// declares the file types.
bool defaultApplicationsReachable(ApplicationObject* self)
{
    // Callers ask this before they look at their argument, so where the queries are unreachable
    // even a null extension gives the quiet default and not a TypeError. The descriptor is fetched
    // only if the platform supports the feature.
    return native::NativeApplication_static_supportsDefaultApplication_get(applicationClass(self))
        && native::NativeApplication_applicationDescriptor_get(self);
}

// The descriptor's root and its namespace, in which every element name of the descriptor is taken.
struct DescriptorRoot {
    Atom root;
    Atom ns;
};

// The namespace is returned with the root because descriptor elements are matched by qualified
// name; a lookup by local name alone would not find elements of a namespaced descriptor.
DescriptorRoot descriptorRoot(ApplicationObject* self)
{
    BaseObject* descriptor = native::NativeApplication_applicationDescriptor_get(self);
    Atom root = descriptor ? descriptor->toAtom() : nullObjectAtom;
    return { root, callPublic(self, root, "namespace") };
}

// node.child(new QName(ns, name)).
Atom descriptorChild(ApplicationObject* self, Atom node, Atom ns, const char* name)
{
    ClassClosure* qnames = self->toplevel()->builtinClass(kClassQName);
    // The first entry is the receiver of the construct call and is not counted: two arguments,
    // three atoms.
    std::array<Atom, 3> argv = { qnames->toAtom(), ns, stringAtom(self->core()->internConstantString(name)) };
    Atom qname = qnames->construct(2, argv.data());
    return callPublic(self, node, "child", { qname });
}

// The text of the element reached from the node through the names (an empty string when absent).
String* descriptorText(ApplicationObject* self, Atom node, std::initializer_list<const char*> path)
{
    // The namespace is taken from the root again even when the walk starts deeper. For a file type
    // and the path { "icon", "image16x16" } the node moves to the icon child, then to its
    // image16x16 child, and that element's text is returned.
    Atom ns = descriptorRoot(self).ns;
    for (const char* name : path)
        node = descriptorChild(self, node, ns, name);
    return atomToString(self->core(), callPublic(self, node, "toString"));
}

// The file types that the application descriptor declares, each looked at by its lower-case
// "extension" (every name in the namespace of the descriptor's root): the first one whose extension is
// the given text, or null.
Atom knownFileType(ApplicationObject* self, String* extension)
{
    // Only the declared extension is lowered here; the argument is compared as given, so callers
    // must pass lower case. A declared "TXT" is found by "txt" but not by "TXT".
    auto [root, ns] = descriptorRoot(self);
    Atom types = callPublic(self, descriptorChild(self, root, ns, "fileTypes"), "elements");
    int32_t count = atomToInt32(callPublic(self, types, "length"));
    for (int32_t i = 0; i < count; ++i) {
        Atom type = atomObject(types)->getUintProperty(static_cast<uint32_t>(i));
        String* declared
            = atomToString(self->core(), callPublic(self, descriptorChild(self, type, ns, "extension"), "text"));
        // The first match ends the search, so of two declarations with the same extension the
        // earlier one in the descriptor supplies the name, content type and icons.
        if (declared->toLowerCase()->equals(extension))
            return type;
    }
    return nullObjectAtom;
}

// Turns "not declared" into an ArgumentError, so the code after a call can read from the returned
// element without testing it for null.
Atom knownFileTypeOrThrow(ApplicationObject* self, String* extension)
{
    Atom type = knownFileType(self, extension);
    if (atomIsNull(type))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    return type;
}

} // namespace

// ---- class ----

void NativeApplication_classInit(ApplicationClass* self, MethodEnv*)
{
    // The platform's answers are taken once here and served from the slots afterwards; the getters
    // below do not ask the native side again. The path is kept for the comparison in
    // NativeApplication_isSetAsDefaultApplication.
    self->m_slots.kInvalidParamError = static_cast<uint32_t>(kErrorInvalidParameter);
    self->m_slots._supportsMenu = native::NativeApplication_static_initSupportsMenu(self);
    self->m_slots._supportsDockIcon = native::NativeApplication_static_initSupportsDockIcon(self);
    self->m_slots._supportsSystemTrayIcon = native::NativeApplication_static_initSupportsSystemTrayIcon(self);
    storeRef(self->m_slots._thisApplicationPath, native::NativeApplication_static_initThisApplicationPath(self));
}

// Application (or runtime) content only: the singleton, made on first access.
ApplicationObject* NativeApplication_static_nativeApplication_get(ApplicationClass* self, MethodEnv*)
{
    // The sandbox is tested on each access, before the instance is looked at, so content outside
    // the two allowed sandboxes gets the error even when the singleton already exists.
    auto* security
        = static_cast<tapestry::SecurityClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::Security));
    String* sandbox = native::Security_static_sandboxType_get(security);
    if (!isType(sandbox, "application") && !isType(sandbox, "runtime")) {
        ClassClosure* errorClass = self->toplevel()->builtinClass(kClassError);
        // The class is the uncounted receiver, followed by the message and the error id 0. The
        // throw leaves the method, so nothing below runs for refused content.
        Atom argv[3] = { errorClass->toAtom(),
            stringAtom(
                self->core()->newStringLatin1("Only Application content can access the NativeApplication object.")),
            intAtom(self->core(), 0) };
        self->core()->throwAtom(errorClass->construct(2, argv));
    }
    // The native call returns nothing used here; it is relied on to put the new object into
    // _instance, which the next statement reads.
    if (!self->m_slots._instance)
        native::NativeApplication_static__createSingleton(self);
    return self->m_slots._instance;
}

bool NativeApplication_static_supportsMenu_get(ApplicationClass* self, MethodEnv*)
{
    return self->m_slots._supportsMenu;
}

bool NativeApplication_static_supportsDockIcon_get(ApplicationClass* self, MethodEnv*)
{
    return self->m_slots._supportsDockIcon;
}

bool NativeApplication_static_supportsSystemTrayIcon_get(ApplicationClass* self, MethodEnv*)
{
    return self->m_slots._supportsSystemTrayIcon;
}

// ---- construction ----

void NativeApplication_constructor(ApplicationObject* self, MethodEnv* env)
{
    // The slots are filled before the dispatcher constructor and the listener calls, since the
    // overridden listener and dispatch methods work on them. The idle threshold starts at 300
    // seconds, five minutes.
    Toplevel* toplevel = self->toplevel();
    self->m_slots.nPresenceIdleThreshold = 300;
    storeRef(self->m_slots.queuedEvents, ArrayClass::of(toplevel)->newArrayWithCapacity(0));
    // The pending replay timers, each under itself as key (the timers run only while something holds them).
    ClassClosure* dictionaries = toplevel->builtinClass(builtin::ClassNumber::Dictionary);
    // The false argument asks for strong keys: with weak ones an entry would not keep its timer
    // alive. One argument is counted, after the class as receiver.
    Atom dictionaryArgv[2] = { dictionaries->toAtom(), falseAtom };
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.timers, dictionaries->construct(1, dictionaryArgv));
    EventDispatcher_constructor(self, nullptr, env);
    // Hands the native side a closure already bound to this object, through which it can report
    // network changes to NativeApplication_onNetworkChange.
    native::NativeApplication_registerClosures(
        self, applicationBoundMethod(self, Dispatch::NativeApplication_onNetworkChange));
    String* keyDown = self->core()->internConstantString("keyDown");
    // INT_MIN is the lowest priority, so in both phases listeners of any higher priority run first
    // and can call preventDefault to keep a key away from the menus. The two handlers test for
    // exactly that.
    NativeApplication_addEventListener(self, keyDown,
        applicationBoundMethod(self, Dispatch::NativeApplication__onKeyDownCapture), true, INT_MIN, false, env);
    NativeApplication_addEventListener(self, keyDown,
        applicationBoundMethod(self, Dispatch::NativeApplication__onKeyDownBubble), false, INT_MIN, false, env);
}

// ---- keys and activation ----

void NativeApplication__onKeyDownCapture(ApplicationObject* self, KeyboardEventObject* event, MethodEnv* env)
{
    Toplevel* toplevel = self->toplevel();
    if (!event)
        toplevel->throwTypeError(kErrorNullObjectAccess);
    if (event->isDefaultPrevented())
        return;
    // One menu at most is tried. Where the class supports an application menu, that one is used
    // even if it is null, and the active window is not asked; otherwise the active window's menu
    // counts, provided NativeWindow reports support for menus.
    Atom menu = nullObjectAtom;
    if (NativeApplication_static_supportsMenu_get(applicationClass(self), env)) {
        menu = objectOrNull(native::NativeApplication_menu_get(self));
    } else if (tapestry::WindowObject* window = native::NativeApplication_activeWindow_get(self)) {
        Atom windowClass = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::NativeWindow)->toAtom();
        if (atomToBoolean(toplevel->getPublicProperty(windowClass, "supportsMenu")))
            menu = toplevel->getPublicProperty(window->toAtom(), "menu");
    }
    // No menu means the event is left untouched and continues to the other listeners and to the
    // bubble handler.
    if (!atomIsObject(menu))
        return;
    if (native::NativeApplication__menuPerformKeyEquivalent(self, static_cast<MenuObject*>(atomObject(menu)), event)) {
        // A key the menu has used is finished: propagation stops, and the prevented flag tells
        // later handlers, NativeApplication__onKeyDownBubble among them, to leave it alone.
        event->preventDefault();
        callPublic(self, event->toAtom(), "stopPropagation");
    }
}

void NativeApplication__onKeyDownBubble(ApplicationObject* self, KeyboardEventObject* event, MethodEnv*)
{
    if (!event)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // Second chance for the key, after the menu attempt of the capture phase and the listeners in
    // between. It reaches the native key equivalents only if none of them prevented the default.
    if (!event->isDefaultPrevented())
        native::NativeApplication_performKeyEquivalent(self, event);
}

// The given window, or the last visible one of the opened windows, goes to the platform.
void NativeApplication_activate(ApplicationObject* self, tapestry::WindowObject* window, MethodEnv*)
{
    // Outside the root player the call does nothing, whatever window is given.
    if (!native::NativeApplication__isRootPlayer(self))
        return;
    Toplevel* toplevel = self->toplevel();
    Atom lastVisible = nullObjectAtom;
    if (ArrayObject* windows = native::NativeApplication_openedWindows_get(self)) {
        // There is no early exit, so the last visible entry wins: with visible, hidden, visible
        // the third window is chosen. The scan also runs when a window was given, so a null entry
        // raises its TypeError in either case.
        for (uint32_t i = 0, length = windows->getLength(); i < length; ++i) {
            Atom element = windows->getUintProperty(i);
            if (!atomIsObject(element))
                toplevel->throwTypeError(kErrorNullObjectAccess);
            if (atomToBoolean(toplevel->getPublicProperty(element, "visible")))
                lastVisible = element;
        }
    }
    // A given window is used even if it is hidden. If none was given and none is visible, the
    // native call receives null.
    if (!window && atomIsObject(lastVisible))
        window = dynamic_cast<tapestry::WindowObject*>(atomObject(lastVisible));
    native::NativeApplication__activate(self, window);
}

// ---- idle threshold and presence ----

int32_t NativeApplication_idleThreshold_get(ApplicationObject* self, MethodEnv*)
{
    return self->m_slots.nPresenceIdleThreshold;
}

// Seconds, 5 to 86400 (ArgumentError 2004 otherwise); ignored outside the root player.
void NativeApplication_idleThreshold_set(ApplicationObject* self, int32_t value, MethodEnv*)
{
    // This test comes before the range check, so outside the root player an out-of-range value is
    // ignored without an error.
    if (!native::NativeApplication__isRootPlayer(self))
        return;
    if (value < kLeastIdleThreshold || value > kMostIdleThreshold)
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    // The presence timer is not touched here; a wait already running ends as planned, and the new
    // threshold counts from that tick on.
    self->m_slots.nPresenceIdleThreshold = value;
}

// Sleeps until the threshold could be reached while the user is present; polls every 500 ms while
// the user is idle.
void NativeApplication_onCheckForPresenceChange(ApplicationObject* self, TimerEventObject*, MethodEnv* env)
{
    int32_t threshold = NativeApplication_idleThreshold_get(self, env);
    int32_t sinceInput = native::NativeApplication_timeSinceLastUserInput_get(self);
    // Computed in double, then converted to the milliseconds left until the user would count as
    // idle. With a threshold of 300 and 120 seconds since the last input, next is 180000.
    int32_t next = doubleToInt32((static_cast<double>(threshold) - sinceInput) * 1000);
    // The flag makes the events alternate: "userPresent" is sent only after a "userIdle", and
    // neither repeats while the state lasts. It is changed before the dispatch, so a listener that
    // causes another check meets the new state.
    if (self->m_slots.bPresenceUserIsIdle) {
        if (sinceInput < threshold) {
            self->m_slots.bPresenceUserIsIdle = false;
            dispatchPlainEvent(self, "userPresent", env);
        } else {
            next = kIdlePollMs;
        }
    } else if (sinceInput >= threshold) {
        // At exactly the threshold the user already counts as idle: 300 seconds against 300 makes
        // next 0, which the 500 ms poll then replaces.
        self->m_slots.bPresenceUserIsIdle = true;
        dispatchPlainEvent(self, "userIdle", env);
        next = kIdlePollMs;
    }
    // The slot is read only after the dispatches, because a listener may have removed the last
    // "userIdle" listener, which stops the timer and clears the slot. In that case nothing is
    // scheduled.
    if (TimerObject* timer = self->m_slots.presenceChangeTimer) {
        if (next < 0)
            next = threshold * 1000;
        // Setting the delay restarts the wait, so the next check comes this many milliseconds from
        // now and not after the old interval.
        Timer_delay_set(timer, next, env);
    }
}

// ---- the listener registry ----

void NativeApplication_addEventListener(ApplicationObject* self, String* type, FunctionObject* listener,
    bool useCapture, int32_t priority, bool useWeakReference, MethodEnv* env)
{
    MvmCore* core = self->core();
    if (isInvokeType(type)) {
        // A zero delay with a single tick moves the replay out of this call, to a time when the
        // listener is registered and the caller has finished.
        TimerObject* timer = newTimer(self, 0, 1);
        // The queue is copied now, not at the tick. An event dispatched in between reaches the
        // listener directly, as it is registered below; replaying the live queue would deliver
        // that event twice.
        ArrayObject* copy
            = static_cast<ArrayObject*>(atomObject(callPublic(self, self->m_slots.queuedEvents->toAtom(), "concat")));
        // Keeps the timer alive until the replay deletes the entry under the same key. Several
        // added listeners each have their own timer, so a single slot would not do.
        atomObject(self->m_slots.timers)->setAtomProperty(timer->toAtom(), timer->toAtom());
        ArrayObject* captures = ArrayClass::of(self->toplevel())->newArrayWithCapacity(kCaptureCount);
        // The order must match ReplayCapture, because the replay reads the values back by index. A
        // null type or listener is stored as the null atom.
        const Atom captured[kCaptureCount] = { self->toAtom(), copy->toAtom(), timer->toAtom(),
            events::stringOrNull(type), objectOrNull(reinterpret_cast<BaseObject*>(listener)), booleanAtom(useCapture),
            intAtom(core, priority), booleanAtom(useWeakReference) };
        for (uint32_t i = 0; i < kCaptureCount; ++i)
            captures->setUintProperty(i, captured[i]);
        // The function gets the capture array as its one scope value, described by one matching
        // traits entry; capturedScope picks it up from the end of the scope.
        Traits* scopeTypes[1] = { captures->traits() };
        const Atom values[1] = { captures->toAtom() };
        FunctionObject* replay
            = aotNewFunction(env, MethodId::NativeApplication_addEventListener_replay, scopeTypes, 0, 1, values);
        listenToTimer(timer, replay);
        Timer_start(timer, env);
    }
    if (isType(type, "userIdle")) {
        // The first "userIdle" listener starts the polling and later ones share the timer.
        // "userPresent" listeners do not start it, so that event comes only while "userIdle" is
        // also listened to.
        if (self->m_slots.nPresenceListeners == 0) {
            // The first check is due one full threshold from now: 300 seconds become 300000 ms.
            // The repeat count 0 keeps the timer ticking, and the handler sets a new delay after
            // its checks.
            TimerObject* timer
                = newTimer(self, static_cast<double>(NativeApplication_idleThreshold_get(self, env)) * 1000, 0);
            storeRef(self->m_slots.presenceChangeTimer, timer);
            listenToTimer(timer, applicationBoundMethod(self, Dispatch::NativeApplication_onCheckForPresenceChange));
            Timer_start(timer, env);
        }
        self->m_slots.nPresenceListeners += 1;
    }
    native::EventDispatcher_addEventListener(self, type, listener, useCapture, priority, useWeakReference);
    // Called after the native registry has changed, here as on removal, so the object looks at its
    // "networkChange" listeners in their new state.
    if (isType(type, "networkChange"))
        self->noteNetworkChangeInterest();
}

// At the replay timer's tick: the queue as it was when the listener was added, to that listener
// alone, through a dispatcher of its own whose target is the application object.
void NativeApplication_addEventListener_replay(Atom, Atom, MethodEnv* env)
{
    // Both direct parameters are ignored; whatever the replay needs comes from the scope. Without
    // captures or an application there is nothing to replay to, and it returns.
    Atom capturesAtom = capturedScope(env);
    if (!atomIsObject(capturesAtom))
        return;
    auto* captures = static_cast<ArrayObject*>(atomObject(capturesAtom));
    auto* application = ApplicationObject::fromAtom(captures->getUintProperty(kApplication));
    if (!application)
        return;
    Atom type = captures->getUintProperty(kType);
    Atom listener = captures->getUintProperty(kListener);
    Atom temporaryAtom = constructApi(application, ClassNumber::EventDispatcher, { application->toAtom() });
    auto* temporary = static_cast<tapestry::EventDispatcherObject*>(atomObject(temporaryAtom));
    bool useCapture = atomToBoolean(captures->getUintProperty(kUseCapture));
    // The listener is added with the phase, priority and reference strength it was first
    // registered with, but on the temporary dispatcher, so the application's own registry stays as
    // it is.
    native::EventDispatcher_addEventListener(temporary, atomToString(application->core(), type),
        reinterpret_cast<FunctionObject*>(atomIsObject(listener) ? atomObject(listener) : nullptr), useCapture,
        atomToInt32(captures->getUintProperty(kPriority)), atomToBoolean(captures->getUintProperty(kUseWeakReference)));
    auto* copy = static_cast<ArrayObject*>(atomObject(captures->getUintProperty(kQueueCopy)));
    // Events go out in the order in which they were queued. With an empty queue the loop does
    // nothing, and the clean-up below still runs.
    for (uint32_t i = 0; i < copy->getLength(); ++i)
        dispatchQueuedEvent(application, temporary, copy->getUintProperty(i), env);
    native::EventDispatcher_removeEventListener(temporary, atomToString(application->core(), type),
        reinterpret_cast<FunctionObject*>(atomObject(listener)), useCapture);
    // The finished timer is no longer held.
    if (atomIsObject(application->m_slots.timers))
        atomObject(application->m_slots.timers)->deleteAtomProperty(captures->getUintProperty(kReplayTimer));
}

void NativeApplication_removeEventListener(
    ApplicationObject* self, String* type, FunctionObject* listener, bool useCapture, MethodEnv*)
{
    if (isType(type, "userIdle")) {
        // Mirrors the counting in NativeApplication_addEventListener. Going from 1 to 0 stops the
        // timer and clears the slot, so the next "userIdle" listener starts with a new timer; a
        // removal at 0 gives -1 and is set back to 0.
        self->m_slots.nPresenceListeners -= 1;
        if (self->m_slots.nPresenceListeners == 0) {
            if (TimerObject* timer = self->m_slots.presenceChangeTimer)
                native::Timer_stop(timer);
            storeRef(self->m_slots.presenceChangeTimer, static_cast<TimerObject*>(nullptr));
        } else if (self->m_slots.nPresenceListeners < 0) {
            self->m_slots.nPresenceListeners = 0;
        }
    }
    native::EventDispatcher_removeEventListener(self, type, listener, useCapture);
    if (isType(type, "networkChange"))
        self->noteNetworkChangeInterest();
}

// Every "invoke" and "browserInvoke" event sent through the application object is queued for the
// listeners added later (a replayed one is not queued again).
bool NativeApplication_dispatchEvent(ApplicationObject* self, EventObject* event, MethodEnv* env)
{
    // During a replay the whole block is skipped, which keeps an event from being queued a second
    // time. Otherwise a null event is refused here, before its type is read.
    if (!self->m_slots.inDispatchInvokeEvent) {
        if (!event)
            self->toplevel()->throwTypeError(kErrorNullObjectAccess);
        if (isInvokeType(event->type())) {
            ArrayObject* queue = self->m_slots.queuedEvents;
            // Writing at the current length appends. It happens before the dispatch, so an invoke
            // listener added from within a handler finds the current event in its copy.
            queue->setUintProperty(queue->getLength(), event->toAtom());
        }
    }
    return EventDispatcher_dispatchEvent(self, event, env);
}

// ---- network changes ----

// One "networkChange" 2000 ms after the last notice of a burst.
void NativeApplication_onNetworkChange(ApplicationObject* self, MethodEnv* env)
{
    // A pending timer means a burst is under way, and setting its delay restarts the wait. Notices
    // at 0, 1500 and 3000 ms give one event, at about 5000 ms.
    if (TimerObject* pending = self->m_slots.networkChangeTimer) {
        Timer_delay_set(pending, kNetworkChangeDelayMs, env);
        return;
    }
    TimerObject* timer = newTimer(self, kNetworkChangeDelayMs, 1);
    storeRef(self->m_slots.networkChangeTimer, timer);
    // The scope value here is the application object itself, not an array of captures, so the
    // debounced function can convert it directly.
    Traits* scopeTypes[1] = { self->traits() };
    const Atom values[1] = { self->toAtom() };
    listenToTimer(
        timer, aotNewFunction(env, MethodId::NativeApplication_onNetworkChange_onDebounced, scopeTypes, 0, 1, values));
    Timer_start(timer, env);
}

void NativeApplication_onNetworkChange_onDebounced(Atom, Atom, MethodEnv* env)
{
    ApplicationObject* application = ApplicationObject::fromAtom(capturedScope(env));
    if (!application)
        return;
    // Cleared before the dispatch, so a notice that arrives while the listeners run starts a new
    // timer and does not set the delay of the one that has just ticked.
    storeRef(application->m_slots.networkChangeTimer, static_cast<TimerObject*>(nullptr));
    dispatchPlainEvent(application, "networkChange", env);
}

// ---- the descriptor's file types ----

void NativeApplication_verifyKnownExtension(ApplicationObject* self, String* extension, MethodEnv*)
{
    // Called for its errors alone: TypeError for null, ArgumentError for an extension that is
    // refused or not declared. A normal return means that the descriptor lookups with the same
    // text will find the type.
    if (!extension)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // Refused in any letter case, and before the descriptor is searched, so declaring this
    // extension there does not make it acceptable.
    if (extension->toLowerCase()->equals(self->core()->internConstantString("orb")))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    knownFileTypeOrThrow(self, extension);
}

String* NativeApplication_getKnownExtensionName(ApplicationObject* self, String* extension, MethodEnv*)
{
    // The search starts anew on each call, with the argument as given; the default-application
    // methods therefore pass the text they have already lowered.
    Atom type = knownFileTypeOrThrow(self, extension);
    return descriptorText(self, type, { "name" });
}

String* NativeApplication_getKnownExtensionContentType(ApplicationObject* self, String* extension, MethodEnv*)
{
    Atom type = knownFileTypeOrThrow(self, extension);
    return descriptorText(self, type, { "contentType" });
}

ArrayObject* NativeApplication_getKnownExtensionIcons(ApplicationObject* self, String* extension, MethodEnv*)
{
    Atom type = knownFileTypeOrThrow(self, extension);
    ArrayObject* icons = ArrayClass::of(self->toplevel())->newArrayWithCapacity(4);
    // The list has four entries in this order, smallest image first. An absent icon is an empty
    // string and not a gap, so the index always tells the size.
    for (const char* size : { "image16x16", "image32x32", "image48x48", "image128x128" })
        icons->push(stringAtom(descriptorText(self, type, { "icon", size })));
    return icons;
}

// ---- default applications (none on this platform) ----

String* NativeApplication_getDefaultApplication(ApplicationObject* self, String* extension, MethodEnv* env)
{
    // Null here means that the query cannot be asked at all; an undeclared extension is reported
    // by an ArgumentError further down.
    if (!defaultApplicationsReachable(self))
        return nullptr;
    String* lower = lowerCaseExtension(self, extension);
    NativeApplication_verifyKnownExtension(self, lower, env);
    return native::NativeApplication__getDefaultApplication(self, lower);
}

bool NativeApplication_isSetAsDefaultApplication(ApplicationObject* self, String* extension, MethodEnv* env)
{
    if (!defaultApplicationsReachable(self))
        return false;
    String* lower = lowerCaseExtension(self, extension);
    NativeApplication_verifyKnownExtension(self, lower, env);
    ApplicationClass* cls = applicationClass(self);
    String* path = cls->m_slots._thisApplicationPath;
    // With a bundle identifier the platform decides from the path, extension and type name.
    // Without one, the answer comes from comparing the registered application's path with this
    // one's.
    if (native::NativeApplication_static__hasBundleIdentifier(cls)) {
        return native::NativeApplication__isSetAsDefaultApplication(
            self, path, lower, NativeApplication_getKnownExtensionName(self, lower, env));
    }
    String* current = native::NativeApplication__getDefaultApplication(self, lower);
    // Both paths are lowered, so the comparison ignores letter case. An empty result has nothing
    // to lower and stays as it is.
    if (current && current->length() > 0)
        current = current->toLowerCase();
    String* own = path ? path->toLowerCase() : nullptr;
    // Text is compared only when both strings exist. If one is null, the result is true just when
    // the other is null too.
    return current && own ? current->equals(own) : current == own;
}

void NativeApplication_setAsDefaultApplication(ApplicationObject* self, String* extension, MethodEnv* env)
{
    if (!defaultApplicationsReachable(self))
        return;
    // The order matters: the extension is lowered, then verified, and only then are name, content
    // type and icons read, so an undeclared extension throws before the platform is asked to
    // register anything.
    String* lower = lowerCaseExtension(self, extension);
    NativeApplication_verifyKnownExtension(self, lower, env);
    String* name = NativeApplication_getKnownExtensionName(self, lower, env);
    String* contentType = NativeApplication_getKnownExtensionContentType(self, lower, env);
    ArrayObject* icons = NativeApplication_getKnownExtensionIcons(self, lower, env);
    native::NativeApplication__setAsDefaultApplication(self, lower, name, contentType, icons);
}

void NativeApplication_removeAsDefaultApplication(ApplicationObject* self, String* extension, MethodEnv* env)
{
    if (!defaultApplicationsReachable(self))
        return;
    String* lower = lowerCaseExtension(self, extension);
    NativeApplication_verifyKnownExtension(self, lower, env);
    // Only a registration that belongs to this application is withdrawn; if another one is the
    // default, the method returns without an error. The repeated checks inside the call do no
    // harm, as lowering lower-case text changes nothing.
    if (!NativeApplication_isSetAsDefaultApplication(self, lower, env))
        return;
    String* name = NativeApplication_getKnownExtensionName(self, lower, env);
    String* contentType = NativeApplication_getKnownExtensionContentType(self, lower, env);
    ArrayObject* icons = NativeApplication_getKnownExtensionIcons(self, lower, env);
    native::NativeApplication__removeAsDefaultApplication(self, lower, name, contentType, icons);
}

} // namespace mvmplus::api::compiled
