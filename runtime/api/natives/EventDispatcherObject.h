#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace tbgc {
class GCWeakRef;
template <typename T> class GCStackArray;
}

namespace mvmplus {
class MethodEnv;
class StackTrace;
class String;
} // namespace mvmplus

namespace tapestry {

class DisplayList;
class EventObject;
class PlayerMvmCore;
class ScriptPlayer;
struct LumenKey;
class SecurityContext;

// The native part of every lumen.events::EventDispatcher: its listener tables (made by the first
// add), and the dispatch of an event through the capture, target and bubbling phases of its
// propagation chain.
class EventDispatcherObject : public mvmplus::BaseObject {
public:
    // Lists of one type are searched linearly up to this many records, then through a hash index.
    static constexpr size_t kIndexThreshold = 50;
    // The most constructor arguments (type, bubbles and cancelable included) of a sent event; more
    // raise ArgumentError 1063.
    static constexpr size_t kMostEventArguments = 31;

    EventDispatcherObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~EventDispatcherObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    // The object's size with its listener tables: per phase table 4 bytes, and per priority bucket
    // 4 bytes, 24 bytes and the words of its type map's pair area (4 bytes each, as the map would
    // have grown for the bucket's types).
    uint64_t bytesUsed() const override;

    static EventDispatcherObject* fromAtom(mvmplus::Atom atom);

    // The object reported as the target of this dispatcher's events (itself unless the constructor
    // was given another).
    mvmplus::BaseObject* dispatchTarget() { return m_target ? m_target.get() : this; }
    void setDispatchTarget(mvmplus::BaseObject* target) { m_target = target; }

    // ---- the registry (types are interned by the caller) ----
    // A null type or listener is TypeError 2007; a listener that is not a function ArgumentError 2005.
    // True when the listener was not yet registered for the type and phase and is now.
    bool addEventListener(
        mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference);
    // True when a listener was registered so and is removed.
    bool removeEventListener(mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture);
    // Undoes the object's player-wide registrations and drops all its listeners (an object that is
    // recycled for another use). The uncaughtError count is left as it is.
    void releaseRegistrations();
    // Removes every listener that code of the movie added (an unloaded movie); no player-wide
    // registration changes.
    void removeListenersOfMovie(ScriptPlayer* movie);
    // A display object that joins a display list registers the "render" listeners added while it
    // was on none, once per context that added them.
    void flushPendingRenderContexts();
    // Whether any live listener of the type is registered on this object (either phase). With
    // callerFilter, the bubbling listeners of a LoaderInfo count only when the calling code may
    // reach the code that added one of them.
    virtual bool hasOwnListener(mvmplus::String* type, bool callerFilter = false);
    // Whether dispatching the type from here would reach a listener: this object's own when its
    // target is no display object, else the listeners of the target's chain alone. A null type is
    // TypeError 2007.
    bool willTrigger(mvmplus::String* type);
    bool willTriggerWithNewChain(mvmplus::String* type, bool callerFilter);

    // Keeps the call stack of the object's making when a debugger is attached, for the reports of
    // its unhandled events.
    void captureCreationStack();
    mvmplus::StackTrace* creationStack() const { return m_creationStack; }

    // The security context of the code that made the object.
    SecurityContext* securityContext() const { return m_securityContext; }

    // ---- dispatch ----
    // Whether the player may run script for events now: neither the core nor the collector is
    // shutting down, the core has a player that is neither closed, closing nor asked to abort, and
    // the core is that player's current one.
    static bool isDispatchAllowed(mvmplus::MvmCore* core);
    // The native dispatch of a script's dispatchEvent: true unless a listener prevented the
    // default; an event that already has a target is refused (true, nobody called). Nobody
    // listening: an error or status event is reported as unhandled.
    bool dispatchEventFunction(EventObject* event);
    // Sets the target and runs the phases along the target's chain (Error 2094 past the depth
    // limit); a target that is no display object has its dispatcher's listeners at the target phase.
    void dispatchAlongChain(EventObject* event);
    // dispatchAlongChain, then the event is destroyed at once when nothing refers to it: the
    // default-prevented flag.
    bool dispatchPrepared(EventObject* event);
    static void releaseEventIfUnreferenced(EventObject* event);
    // Whether the dispatcher's target is a display object on a stage.
    bool getStageOfObject();
    // Runs this object's listeners of the event's phase, by descending priority then registration;
    // each priority's list is read when its turn comes. With stageFilter (a Stage's listeners), a
    // listener whose code may not reach the event's target is skipped when that target is another
    // object. An exception a listener throws goes to the uncaught-error report, or is dropped.
    virtual void invokeListeners(EventObject* event, bool dropExceptions = false, bool stageFilter = false);
    // The same for an uncaught-error event: exceptions its listeners throw are dropped, and the run
    // is one ".mw.eventdispatcheruncaughterror" telemetry span.
    void invokeUncaughtErrorListeners(EventObject* event);

    // ---- the senders: the events the player sends, built only when somebody listens ----
    // An Event along the chain; true when a listener prevented its default.
    bool dispatchSimpleEvent(mvmplus::String* type, bool bubbles, bool cancelable);
    // A bubbling KeyboardEvent along the chain; true when a listener prevented its default.
    bool dispatchKeyboardEvent(mvmplus::String* type, bool cancelable, uint32_t charCode, uint32_t keyCode,
        uint32_t keyLocation, bool shiftKey);
    // A bubbling TextEvent (cancelable unless asked otherwise) carrying the text (and a copy of the key
    // record that produced it, when there is one) along the chain; true when a listener prevented its
    // default.
    bool dispatchTextEvent(
        mvmplus::String* type, mvmplus::String* text, const LumenKey* key = nullptr, bool cancelable = true);
    // An Event at this object only (target phase, its own listeners).
    void dispatchEventAtTarget(mvmplus::String* type);
    // A TimerEvent along the chain; the player's update-after-event request is cleared afterwards.
    void dispatchTimerEvent(mvmplus::String* type, bool bubbles, bool cancelable);
    // A ThrottleEvent ("throttle") at this object only.
    void dispatchThrottleEventAtTarget(mvmplus::String* state, double targetFrameRate);
    // An ErrorEvent, neither bubbling nor cancelable, whose text is the error table's message for the
    // id and whose errorID is the id, along the chain.
    bool dispatchErrorEvent(mvmplus::String* type, int32_t errorId);
    // An IOErrorEvent with the message of the error id; nobody listening, it is reported as
    // "Unhandled IOErrorEvent:. text=<message>" unless an uncaughtError listener prevents it.
    bool dispatchIOErrorEvent(
        mvmplus::String* type, bool bubbles, bool cancelable, int32_t errorId, mvmplus::String* url);
    // An ErrorEvent with the text and error id; nobody listening, it is reported as
    // "Unhandled ErrorEvent:. text=<text>" unless an uncaughtError listener prevents it.
    bool dispatchErrorEvent(
        mvmplus::String* type, bool bubbles, bool cancelable, mvmplus::String* text, int32_t errorId);
    // "renderState" at this object only, when it listens and the player takes script events: a
    // StageVideoEvent with the status and colour space names, or a VideoEvent (no colour space). A
    // codec description given reaches the event's codecInfo for content of version 13 and later.
    void dispatchStageVideoEvent(mvmplus::String* status, mvmplus::String* colorSpace, const char* codecInfo = nullptr);
    void dispatchVideoEvent(mvmplus::String* status, const char* codecInfo = nullptr);
    // A VideoTextureEvent "renderState" (not bubbling, not cancelable), its codecInfo set when given;
    // only when someone listens.
    void dispatchVideoTextureEvent(mvmplus::String* status, mvmplus::String* colorSpace, const char* codecInfo);
    // A ProgressEvent (an OutputProgressEvent for "outputProgress") with the two counts.
    bool dispatchProgressEvent(mvmplus::String* type, bool bubbles, bool cancelable, uint64_t loaded, uint64_t total);
    // An HTTPStatusEvent with the status; redirected when both URLs are given and differ before
    // their first "?".
    bool dispatchHTTPStatusEvent(mvmplus::String* type, bool bubbles, bool cancelable, int32_t status,
        const char* requestUrl, const char* responseUrl);
    // "httpResponseStatus": an HTTPStatusEvent with the status, the redirected flag, the response URL and
    // a URLRequestHeader per line ("name: value" and CR LF) of the header text. A failure while it is
    // made or dispatched is dropped.
    void dispatchHttpResponseStatus(
        uint32_t status, bool redirected, const std::string& url, const std::string& headerText);
    // A DataEvent with the text, neither bubbling nor cancelable.
    bool dispatchDataEvent(mvmplus::String* type, const std::string& data);
    // A ServerSocketConnectEvent "connect" carrying the accepted connection's socket.
    bool dispatchServerSocketConnectEvent(mvmplus::BaseObject* socket);
    // A SecurityErrorEvent ("securityError", neither bubbling nor cancelable) whose text is the message
    // of the error id with its three arguments; nobody listening, it is reported as "Unhandled
    // SecurityErrorEvent:. text=<message>" unless an uncaughtError listener prevents it.
    bool dispatchSecurityErrorEvent(
        int32_t errorId, mvmplus::String* a1 = nullptr, mvmplus::String* a2 = nullptr, mvmplus::String* a3 = nullptr);
    // A NetStatusEvent carrying the info object; nobody listening and the info's level "error", it is
    // reported as "Unhandled NetStatusEvent:. level=error, code=<code>" unless an uncaughtError
    // listener prevents it. True when a listener prevented its default.
    bool dispatchNetStatusEvent(mvmplus::String* type, bool bubbles, bool cancelable, mvmplus::Atom info);
    // A SyncEvent (not bubbling, not cancelable) with the change list, when the object listens.
    bool dispatchSyncEvent(mvmplus::String* type, mvmplus::Atom changeList);
    // A NetDataEvent (neither bubbling nor cancelable) with its timestamp in seconds and its info
    // object. True when a listener prevented its default.
    bool dispatchNetDataEvent(mvmplus::String* type, double timestamp, mvmplus::Atom info);
    // An event of the class constructed with the arguments (type, bubbles, cancelable, then the
    // class's own) and sent along the chain; true when a listener prevented its default.
    bool dispatchConstructedEvent(uint32_t classNumber, std::initializer_list<mvmplus::Atom> arguments)
    {
        return sendEvent(classNumber, arguments, false);
    }
    // A GameInputEvent carrying the device's script object (null for none), neither bubbling nor
    // cancelable.
    bool dispatchGameInputEvent(mvmplus::String* type, mvmplus::BaseObject* device);
    // A NetMonitorEvent carrying the stream (null for none), built only when somebody listens.
    bool dispatchNetMonitorEvent(mvmplus::String* type, bool bubbles, bool cancelable, mvmplus::BaseObject* netStream);
    // An AsyncErrorEvent with the text and the error (null when the value is no Error); nobody
    // listening, it is reported as "Unhandled AsyncErrorEvent:. text=<text> error=<error>" unless an
    // uncaughtError listener prevents it.
    bool dispatchAsyncErrorEvent(
        mvmplus::String* type, bool bubbles, bool cancelable, mvmplus::String* text, mvmplus::Atom error);
    // An unhandled error or status event offered to the uncaughtError listeners of this object's
    // movie: true when the default report should still be made.
    bool offerUnhandledEvent(EventObject* event);

    // The next object of the propagation chain, or null. Display objects answer their parent's;
    // the base has none, and its events go to its own target-phase listeners only.
    virtual EventDispatcherObject* propagationParent() { return nullptr; }
    // Whether events of this dispatcher travel a chain (display objects).
    virtual bool hasPropagationChain() { return false; }
    // An internal object (the view of a native control) ends the chain of events below it.
    virtual bool isInternalObject() const { return false; }
    // Whether the object is a display object on a stage.
    virtual bool isOnStageForEvents() const { return false; }
    // Hooks after every successful add and remove: subclasses start or stop an event source.
    virtual void listenerAdded(mvmplus::String* /*type*/) { }
    virtual void listenerRemoved(mvmplus::String* /*type*/) { }

    // The display list the object is attached to, whose touch and gesture counts its listeners of
    // those types join; display objects answer their node's, other dispatchers none.
    virtual DisplayList* displayListOf() const { return nullptr; }
    // The object's listeners of the touch and proximity types and of the gesture types (0 without
    // listener tables); a display list sums them over a subtree when it is attached or detached.
    int32_t touchListenerCount() const;
    int32_t gestureListenerCount() const;

    // The deepest nesting of dispatches through one object: 256 in the primary player, else 175.
    uint32_t maxDispatchDepth() const;
    // The core's application object as a dispatcher, or null.
    EventDispatcherObject* runtimeDispatcher() const;

protected:
    void setDispatcherSecurityContext(SecurityContext* context) { m_securityContext = context; }

private:
    struct Tables;
    struct Bucket;
    struct TypeList;
    struct Record;
    // A record found in one of the lists: its list (null when none) and position.
    struct Registration {
        TypeList* list = nullptr;
        ptrdiff_t index = -1;
    };

    template <typename Visit> void forEachList(Visit&& visit) const;
    // The bucket of the priority in one phase, made (in priority order) when asked.
    Bucket* bucket(bool capture, int32_t priority, bool create);
    // The bucket's list of the type, swept of dead weak listeners.
    TypeList* typeList(Bucket& bucket, mvmplus::String* type, bool create);
    // The record equal to the listener among the buckets of a phase, skipping one priority.
    Registration findRegistration(mvmplus::String* type, bool capture, mvmplus::BaseObject* listener,
        std::optional<int32_t> skipPriority = std::nullopt);
    void changeRenderRegistration(PlayerMvmCore* player, int delta);
    static size_t propagationChainLength(EventDispatcherObject* target);
    static size_t buildPropagationChain(
        EventDispatcherObject* target, tbgc::GCStackArray<EventDispatcherObject*>& chain);
    void invokeListenersInSpan(EventObject* event, bool dropExceptions, bool stageFilter, const char* spanLabel);
    bool invokeRecords(EventObject* event, TypeList& list, SecurityContext* targetContext, bool dropExceptions);
    // The player-wide registration of a type's first listener and its undoing on the last.
    void registerType(mvmplus::String* type, int delta);
    // The touch or gesture counters of the tables and of the attached display list for a type of
    // those kinds.
    void countInputListener(mvmplus::String* type, int delta);
    // Constructs an event through its class's public constructor (then hands it to `prepare`, when
    // given) and runs it along the chain; an exception goes to the uncaught-error report. The result
    // is the default-prevented flag.
    bool sendEvent(uint32_t classNumber, std::initializer_list<mvmplus::Atom> arguments, bool atTargetOnly,
        const std::function<void(EventObject*)>& prepare = {});
    void sweep(TypeList& list);
    void retain(const Record& record);
    void release(const Record& record);
    void releaseAll();
    bool reportUnhandled(EventObject* event);
    mvmplus::String* withCreationStack(mvmplus::String* report);
    void reportUnhandledErrorEvent(
        uint32_t classNumber, const char* className, const mvmplus::Atom (&arguments)[5], mvmplus::String* message);

    tbgc::GCMember<mvmplus::BaseObject> m_target;
    std::unique_ptr<Tables> m_tables;
    SecurityContext* m_securityContext = nullptr;
    mvmplus::StackTrace* m_creationStack = nullptr;
    uint16_t m_dispatchDepth = 0;
    bool m_overflowReported = false;
};

} // namespace tapestry
