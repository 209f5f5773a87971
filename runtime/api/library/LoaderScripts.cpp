// The scripted half of LoaderInfo: its constructor, the fresh copy of the parameters on every read,
// the uncaught-error dispatcher made on first use, and the refusal of dispatchEvent (the runtime
// sends a LoaderInfo's load events natively).
//
// The scripted half of Loader: the loading context made complete (a new context, an application
// domain below the current one, a copy of the parameters), file promises streamed into the native
// load in chunks of 200,000 bytes, close and unload of promise loads, the refused child-list methods
// and the uncaught-error dispatcher made on first use. The scripted half of LoaderContext: its
// constructor and its second name for allowCodeImport.

#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvents.h"
#include "generated/api/ApiLibrary/Loader.h"
#include "generated/api/ApiLibrary/LoaderContext.h"
#include "generated/api/ApiLibrary/LoaderInfo.h"
#include "generated/api/ApiLibrary/Objects/LoaderContext.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/LoaderInfoObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/SecurityDomainObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::api::compiled {

using tapestry::LoaderInfoObject;

void LoaderInfo_classInit(tapestry::LoaderInfoClass*, MethodEnv*) { }

// The native event dispatcher part is set up first and the shared events are made on top of it.
// The null argument leaves the dispatcher without a separate target.
void LoaderInfo_constructor(LoaderInfoObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
    self->makeSharedEvents();
}

// A new plain object on every read, holding the enumerable properties of the native arguments
// under their names as strings (an empty one when there are none).
Atom LoaderInfo_parameters_get(LoaderInfoObject* self, MethodEnv*)
{
    // The class itself goes in slot 0 as the receiver, and the count of 0 says that no arguments
    // follow it, so this is the equivalent of a plain "new Object()".
    Toplevel* toplevel = self->toplevel();
    ClassClosure* objectClass = toplevel->builtinClass(kClassObject);
    Atom argv[1] = { objectClass->toAtom() };
    Atom copy = objectClass->construct(0, argv);
    Atom args = native::LoaderInfo__getArgs(self);
    // Native arguments that are not an object give the caller the empty copy, never null, so
    // script can enumerate the result without a check.
    if (!atomIsObject(args))
        return copy;
    BaseObject* source = atomObject(args);
    BaseObject* target = atomObject(copy);
    // The enumeration starts from index 0 and ends when nextNameIndex gives 0 again. Each index is
    // fed back in to get the following one, so the source must not be changed inside the loop.
    for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
        // The name is turned into a string before it serves as key on both sides, so a property
        // enumerated as the integer 3 is read and written as "3".
        Atom name = stringAtom(atomToString(self->core(), source->nextName(index)));
        target->setAtomProperty(name, source->getAtomProperty(name));
    }
    return copy;
}

// The first read constructs the dispatcher and hands it to the native side. Later reads get it
// back from there, so listeners added through one read are still present on the next.
Atom LoaderInfo_uncaughtErrorEvents_get(LoaderInfoObject* self, MethodEnv*)
{
    if (tapestry::EventDispatcherObject* present = native::LoaderInfo__getUncaughtErrorEvents(self))
        return present->toAtom();
    Atom events = events::constructApi(self, ClassNumber::UncaughtErrorEvents);
    native::LoaderInfo__setUncaughtErrorEvents(self, events);
    return events;
}

// The event is never looked at: whatever is passed, the call ends in an IllegalOperationError. No
// return statement follows because the throw does not come back.
bool LoaderInfo_dispatchEvent(LoaderInfoObject* self, tapestry::EventObject*, MethodEnv*)
{
    static_cast<tapestry::PlayerToplevel*>(self->toplevel())
        ->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorLoaderInfoMethodUnimplemented, {});
}

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

using tapestry::LoaderObject;

namespace {

// Promise bytes move into the load in chunks of this size.
constexpr uint32_t kPromiseChunk = 200000;

tapestry::PlayerToplevel* playerTop(BaseObject* self) { return tapestry::PlayerToplevel::of(self); }

// Goes through the public property lookup instead of a slot, so it works on objects of any class,
// such as a script's own promise or stream.
Atom read(BaseObject* self, Atom object, const char* name) { return self->toplevel()->getPublicProperty(object, name); }

bool truthy(Atom value) { return atomToBoolean(value); }

// Null and undefined both become a null pointer. Without the test they would go through the string
// conversion and arrive at the natives as text.
String* stringOrNullOf(BaseObject* self, Atom value)
{
    return atomIsNull(value) || value == undefinedAtom ? nullptr : atomToString(self->core(), value);
}

// The object value of a context field, or null.
Atom objectAtomOrNull(Atom value) { return atomIsObject(value) ? value : nullObjectAtom; }

// Numbers, strings and other values that are not objects are first reduced to null, so the
// conversion is handed an object or null and nothing else.
tapestry::DisplayObjectContainer* containerOf(Atom value)
{
    return tapestry::DisplayObjectContainer::fromAtom(objectAtomOrNull(value));
}

// The loader's own method of that name, bound to it.
Atom boundMethod(LoaderObject* self, const char* name)
{
    // The name is resolved against the traits of Loader's instances, because self may belong to a
    // subclass. The lookup after it uses self and its own vtable, which is what binds the method
    // to this loader.
    Traits* traits = playerTop(self)->apiClass(ClassNumber::Loader)->ivtable()->traits();
    Multiname method = builtin::declaredName(self->core(), traits, name);
    return self->toplevel()->lookupGetProperty(self->toAtom(), &method, self->vtable());
}

// The promise's event types and the loader methods that listen for them, in registration order.
struct PromiseListener {
    const char* type;
    const char* method;
};
// "progress" and "socketData" share one method, as both just mean that more bytes may be waiting.
// Adding and removing walk this same table, so a new entry is covered by both.
constexpr PromiseListener kPromiseListeners[]
    = { { "complete", "onPromiseComplete" }, { "progress", "onPromiseProgress" }, { "socketData", "onPromiseProgress" },
          { "close", "onPromiseClose" }, { "ioError", "onPromiseIOError" } };

// Serves both registration and removal, so operation must be "addEventListener" or
// "removeEventListener". The target is the promise kept in _iED, which callers make sure is set.
void listenToPromise(LoaderObject* self, const char* operation)
{
    Atom target = self->m_slots._iED ? self->m_slots._iED->toAtom() : nullObjectAtom;
    for (const PromiseListener& each : kPromiseListeners) {
        Atom type = stringAtom(self->core()->internConstantString(each.type));
        // The first letter tells the two operations apart. Adding passes capture false, priority 0
        // and weak reference false after the listener, while removing takes just the capture flag,
        // which must match the one used for adding.
        if (operation[0] == 'a') {
            events::callPublic(self, target, operation,
                { type, boundMethod(self, each.method), falseAtom, intAtom(self->core(), 0), falseAtom });
        } else {
            events::callPublic(self, target, operation, { type, boundMethod(self, each.method), falseAtom });
        }
    }
}

// Tests for the interface, not for the native dispatcher class, so a script class that implements
// IEventDispatcher by itself also counts. Values that are not objects are turned away before their
// vtable is asked for.
bool isEventDispatcher(BaseObject* self, Atom value)
{
    if (!atomIsObject(value))
        return false;
    Traits* dispatcher = playerTop(self)->apiClass(ClassNumber::IEventDispatcher)->ivtable()->traits();
    return self->toplevel()->toVTable(value)->traits()->isSubtypeOf(dispatcher);
}

// The context's fields spread out for the natives, with the deblocking filter of a JPEG context.
struct ContextFields {
    double deblocking;
    bool checkPolicyFile;
    Atom applicationDomain;
    Atom securityDomain;
    tapestry::DisplayObjectContainer* requestedContentParent;
    // Passed on as read, without reduction to null, unlike the two domains above.
    Atom parameters;
    bool allowCodeImport;
    // Null when the context holds null or undefined. Loader_load refuses such a context before it
    // gets here, but Loader_loadBytes hands the null on.
    String* imageDecodingPolicy;
};

// The context must already have been through Loader__buildLoaderContext, and through
// copyParameters if the natives are to get the copy. The braces evaluate their entries from left
// to right, so the properties are read in the order of the struct's fields, which matters if a
// getter runs script.
ContextFields fieldsOf(LoaderObject* self, Atom context)
{
    return { native::Loader__getJPEGLoaderContextdeblockingfilter(self, context),
        truthy(read(self, context, "checkPolicyFile")), objectAtomOrNull(read(self, context, "applicationDomain")),
        objectAtomOrNull(read(self, context, "securityDomain")),
        containerOf(read(self, context, "requestedContentParent")), read(self, context, "parameters"),
        truthy(read(self, context, "allowCodeImport")),
        stringOrNullOf(self, read(self, context, "imageDecodingPolicy")) };
}

// The context's parameters replaced by a copy when it has some.
void copyParameters(LoaderObject* self, Atom context, MethodEnv* env)
{
    // Null and undefined stay as they are. Without this test cloneParams would put an empty object
    // in their place, and the natives could no longer tell that no parameters were given.
    Atom parameters = read(self, context, "parameters");
    if (!atomIsNull(parameters) && parameters != undefinedAtom)
        Loader_static_cloneParams(nullptr, context, env);
}

// Each chunk is read to offset 0 of the one buffer, over the bytes of the chunk before, so the
// native side is given the buffer right after each read. _stream must be set.
void readPromiseChunk(LoaderObject* self, uint32_t count)
{
    ByteArrayObject* buffer = self->m_slots._ba;
    events::callPublic(self, self->m_slots._stream->toAtom(), "readBytes",
        { buffer ? buffer->toAtom() : nullObjectAtom, intAtom(self->core(), 0), uintAtom(self->core(), count) });
    native::Loader__promiseLoadProgress(self, buffer);
}

// Asked of the stream anew each time, since every chunk taken lowers the number and an
// asynchronous stream may have received more in between.
uint32_t bytesAvailable(LoaderObject* self)
{
    return atomToUint32(read(self, self->m_slots._stream->toAtom(), "bytesAvailable"));
}

} // namespace

// Fills the class's error constants from the generated error tables, so the numbers script sees
// match those the runtime throws and dispatches.
void Loader_classInit(tapestry::LoaderClass* self, MethodEnv*)
{
    self->m_slots.kStreamError = static_cast<uint32_t>(tapestry::kErrorStreamError);
    self->m_slots.kNullPointerError = static_cast<uint32_t>(kErrorNullParameter);
}

void Loader_constructor(LoaderObject* self, MethodEnv* env) { DisplayObjectContainer_constructor(self, env); }

// Works on the caller's object in place: a context that came without an application domain keeps
// the new one afterwards, so a second load with the same context finds that domain and shares it.
// Only a missing context is replaced by a fresh one, made with no policy file check and null
// domains.
Atom Loader__buildLoaderContext(LoaderObject* self, Atom context, MethodEnv*)
{
    if (!atomIsObject(context))
        context = events::constructApi(self, ClassNumber::LoaderContext, { falseAtom, nullObjectAtom, nullObjectAtom });
    // A domain given by the caller is left alone. Otherwise the new domain gets the current one as
    // its parent, so the loaded content sees the definitions of the current domain while its own
    // stay below it.
    if (!atomIsObject(read(self, context, "applicationDomain"))) {
        ClassClosure* domains = playerTop(self)->apiClass(ClassNumber::ApplicationDomain);
        Atom current = read(self, domains->toAtom(), "currentDomain");
        self->toplevel()->setPublicProperty(
            context, "applicationDomain", events::constructApi(self, ClassNumber::ApplicationDomain, { current }));
    }
    return context;
}

// The class argument is not used, which is why copyParameters may pass null for it; the toplevel
// comes from the context object. A context that is not an object therefore ends in the
// logic_error.
void Loader_static_cloneParams(tapestry::LoaderClass*, Atom context, MethodEnv*)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(atomIsObject(context) ? atomObject(context) : nullptr);
    if (!top)
        throw std::logic_error("cloneParams without a toplevel");
    Atom parameters = top->getPublicProperty(context, "parameters");
    ClassClosure* objects = top->builtinClass(kClassObject);
    Atom argv[1] = { objects->toAtom() };
    Atom copy = objects->construct(0, argv);
    // With parameters that are not an object the copy stays empty, and it is still stored below.
    // The copy is shallow: values that are objects are shared with the original.
    if (atomIsObject(parameters)) {
        BaseObject* source = atomObject(parameters);
        for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
            Atom name = stringAtom(atomToString(top->core(), source->nextName(index)));
            atomObject(copy)->setAtomProperty(name, source->getAtomProperty(name));
        }
    }
    // The copy replaces the original in the caller's context, so later changes to the object the
    // caller first supplied no longer reach this load.
    top->setPublicProperty(context, "parameters", copy);
}

// The order matters: the context is completed first so that there is an object to read from, the
// policy is checked before anything is copied, and the fields are read last so that they hold the
// copied parameters.
void Loader_load(LoaderObject* self, Atom request, Atom context, MethodEnv* env)
{
    Atom built = Loader__buildLoaderContext(self, context, env);
    Atom policy = read(self, built, "imageDecodingPolicy");
    // A context made by the LoaderContext constructor starts with "onDemand" and passes. This
    // catches one whose policy was set to null later, or an object that has no value there.
    if (atomIsNull(policy) || policy == undefinedAtom)
        self->toplevel()->throwArgumentError(0);
    copyParameters(self, built, env);
    ContextFields fields = fieldsOf(self, built);
    native::Loader__load(self, request, fields.checkPolicyFile, fields.applicationDomain, fields.securityDomain,
        fields.requestedContentParent, fields.parameters, fields.deblocking, fields.allowCodeImport,
        fields.imageDecodingPolicy);
}

// Takes the same steps as Loader_load except for the policy check, so a null decoding policy does
// not throw here.
void Loader_loadBytes(LoaderObject* self, ByteArrayObject* bytes, Atom context, MethodEnv* env)
{
    Atom built = Loader__buildLoaderContext(self, context, env);
    copyParameters(self, built, env);
    ContextFields fields = fieldsOf(self, built);
    native::Loader__loadBytes(self, bytes, fields.checkPolicyFile, fields.applicationDomain, fields.securityDomain,
        fields.requestedContentParent, fields.parameters, fields.deblocking, fields.allowCodeImport,
        fields.imageDecodingPolicy);
}

// Starts the native load first, then opens the promise and feeds its bytes in. An asynchronous
// promise returns to the caller at once and goes on through the onPromise methods; a synchronous
// one is read to its end inside this call.
void Loader_loadFilePromise(LoaderObject* self, BaseObject* promise, Atom context, MethodEnv* env)
{
    Atom built = Loader__buildLoaderContext(self, context, env);
    if (!promise)
        playerTop(self)->throwPlayerError(kClassArgumentError, kErrorNullParameter, { "promise" });
    copyParameters(self, built, env);
    ContextFields fields = fieldsOf(self, built);
    // The native load has to exist before the promise is opened, because the chunks are handed to
    // it as soon as they are read. This variant takes no image decoding policy.
    native::Loader__loadFilePromiseStart(self, fields.checkPolicyFile, fields.applicationDomain, fields.securityDomain,
        fields.requestedContentParent, fields.parameters, fields.deblocking, fields.allowCodeImport);
    ClassClosure* byteArrays = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { byteArrays->toAtom() };
    events::storeRef(self->m_slots._ba, static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv))));
    Atom promiseAtom = promise->toAtom();
    if (truthy(read(self, promiseAtom, "isAsync"))) {
        // _iED is set only for a promise that can dispatch events. An asynchronous promise that
        // cannot would never report its bytes, so it is refused with a TypeError before it is
        // opened.
        events::storeRef(self->m_slots._iED, isEventDispatcher(self, promiseAtom) ? promise : nullptr);
        if (!self->m_slots._iED)
            self->toplevel()->throwTypeError(kErrorNullObjectAccess);
        // Listening starts before "open" is called, so an event the promise dispatches while
        // opening is not lost.
        listenToPromise(self, "addEventListener");
    }
    Atom stream = events::callPublic(self, promiseAtom, "open");
    // A result that is not an object is stored as null and leads to the I/O error at the end of
    // the method.
    events::storeRef(self->m_slots._stream, atomIsObject(stream) ? atomObject(stream) : nullptr);
    if (self->m_slots._stream) {
        self->m_slots._isPromiseLoading = 1;
        if (!truthy(read(self, promiseAtom, "isAsync"))) {
            Loader_promiseReadBytes(self, env);
            // Reading runs the stream's and the loader's code, which may close the load and lower
            // the flag. The load is completed only if it is still going on.
            if (self->m_slots._isPromiseLoading)
                native::Loader__promiseLoadCompleted(self);
        }
        return;
    }
    // Opening failed: the listeners are taken off again, so nothing the promise dispatches later
    // reaches this loader, and the failure is reported as an event, not as an exception.
    Loader_unregisterPromiseStreamListeners(self, env);
    native::Loader__dispatchIOErrorEvent(self, tapestry::kErrorStreamError);
}

// Drains what the stream has at this moment. With 450,000 bytes waiting, the loop takes 200,000
// twice and the last call the remaining 50,000. With exactly 400,000 the loop runs once, since
// 200,000 is not greater than the chunk size, and the last call takes the rest.
void Loader_promiseReadBytes(LoaderObject* self, MethodEnv*)
{
    if (!self->m_slots._stream)
        return;
    // The flag is tested before every chunk because handing one over can run script that closes
    // the load. Without the test, reading would go on after the close.
    while (self->m_slots._isPromiseLoading && bytesAvailable(self) > kPromiseChunk)
        readPromiseChunk(self, kPromiseChunk);
    if (self->m_slots._isPromiseLoading)
        readPromiseChunk(self, bytesAvailable(self));
}

void Loader_unregisterPromiseStreamListeners(LoaderObject* self, MethodEnv*)
{
    // Only the listeners go; _iED keeps its reference, which Loader_close and Loader_unload look
    // at afterwards.
    if (self->m_slots._iED)
        listenToPromise(self, "removeEventListener");
}

// Bytes that arrived since the last progress event are still in the stream, so they are drained
// before the native load is told it is complete. The flag must stay up until then, as
// Loader_promiseReadBytes reads nothing without it.
void Loader_onPromiseComplete(LoaderObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Loader_unregisterPromiseStreamListeners(self, env);
    if (self->m_slots._isPromiseLoading) {
        Loader_promiseReadBytes(self, env);
        native::Loader__promiseLoadCompleted(self);
    }
    self->m_slots._isPromiseLoading = 0;
}

void Loader_onPromiseProgress(LoaderObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Loader_promiseReadBytes(self, env);
}

// Unlike completion, a close does not read what is left in the stream: the flag goes down first
// and the native load is ended as closed.
void Loader_onPromiseClose(LoaderObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Loader_unregisterPromiseStreamListeners(self, env);
    self->m_slots._isPromiseLoading = 0;
    native::Loader__promiseLoadClose(self);
}

void Loader_onPromiseIOError(LoaderObject* self, Atom event, MethodEnv* env)
{
    Loader_unregisterPromiseStreamListeners(self, env);
    self->m_slots._isPromiseLoading = 0;
    // By now the listeners are gone and the flag is down, so even when this throws the promise
    // load is over.
    if (!atomIsObject(event))
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The error number is read from the event by name, so the loader's own error event carries the
    // number the promise reported.
    native::Loader__dispatchIOErrorEvent(self, atomToInt32(read(self, event, "errorID")));
}

// Closes the promise of the last asynchronous promise load (the promise's own close).
static void closePromise(LoaderObject* self, MethodEnv* env)
{
    // Requires _iED to be set. The listeners are removed before the promise is closed, so a
    // "close" event it dispatches in answer does not come back through Loader_onPromiseClose.
    Atom promise = self->m_slots._iED->toAtom();
    Loader_unregisterPromiseStreamListeners(self, env);
    events::callPublic(self, promise, "close");
}

void Loader_close(LoaderObject* self, MethodEnv* env)
{
    if (self->m_slots._iED) {
        // Once the promise has completed, failed or been closed the flag is down, so a further
        // close throws an IOError and does not reach the native close.
        if (!self->m_slots._isPromiseLoading)
            playerTop(self)->throwPlayerError(kClassIOError, tapestry::kErrorUrlStreamNotOpen, {});
        closePromise(self, env);
    }
    self->m_slots._isPromiseLoading = 0;
    native::Loader__close(self);
}

void Loader_unload(LoaderObject* self, MethodEnv* env)
{
    // Lowering the flag first stops any chunk loop still running further up the stack. Unlike
    // Loader_close, no error is thrown when no promise is being loaded.
    self->m_slots._isPromiseLoading = 0;
    if (self->m_slots._iED)
        closePromise(self, env);
    native::Loader__unload(self, false, false);
}

// Differs from Loader_unload in the first flag given to the native, true here, and in passing on
// the caller's choice for gc.
void Loader_unloadAndStop(LoaderObject* self, bool gc, MethodEnv*) { native::Loader__unload(self, true, gc); }

// Made on first use and then kept by the native side, in the same way as for LoaderInfo but
// through the Loader's own pair of natives.
Atom Loader_uncaughtErrorEvents_get(LoaderObject* self, MethodEnv*)
{
    if (tapestry::EventDispatcherObject* present = native::Loader__getUncaughtErrorEvents(self))
        return present->toAtom();
    Atom events = events::constructApi(self, ClassNumber::UncaughtErrorEvents);
    native::Loader__setUncaughtErrorEvents(self, events);
    return events;
}

// The child list of a Loader is its content's: script may not change it.
[[noreturn]] static void refuseChildList(LoaderObject* self)
{
    // Being marked as not returning, this lets the methods below that declare a DisplayObject
    // result do without a return statement. Their arguments are ignored, so even a null child
    // gives this error.
    playerTop(self)->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorLoaderMethodUnimplemented, {});
}

tapestry::DisplayObject* Loader_addChild(LoaderObject* self, tapestry::DisplayObject*, MethodEnv*)
{
    refuseChildList(self);
}

tapestry::DisplayObject* Loader_addChildAt(LoaderObject* self, tapestry::DisplayObject*, int32_t, MethodEnv*)
{
    refuseChildList(self);
}

tapestry::DisplayObject* Loader_removeChild(LoaderObject* self, tapestry::DisplayObject*, MethodEnv*)
{
    refuseChildList(self);
}

tapestry::DisplayObject* Loader_removeChildAt(LoaderObject* self, int32_t, MethodEnv*) { refuseChildList(self); }

void Loader_setChildIndex(LoaderObject* self, tapestry::DisplayObject*, int32_t, MethodEnv*) { refuseChildList(self); }

// ---- LoaderContext ----

void LoaderContext_constructor(generated::LoaderContextObject* self, bool checkPolicyFile,
    tapestry::ApplicationDomainObject* applicationDomain, tapestry::SecurityDomainObject* securityDomain, MethodEnv*)
{
    // The constructor takes only three settings; the others get their defaults here. Null
    // parameters matter to copyParameters, which then makes no copy, and the "onDemand" policy is
    // what lets an unchanged context pass the check in Loader_load.
    LoaderContextInstanceSlots& slots = self->m_slots;
    slots.checkPolicyFile = checkPolicyFile;
    events::storeRef(slots.applicationDomain, applicationDomain);
    events::storeRef(slots.securityDomain, securityDomain);
    events::storeRef(slots.requestedContentParent, static_cast<tapestry::DisplayObjectContainer*>(nullptr));
    slots.parameters = nullObjectAtom;
    events::storeRef(slots.imageDecodingPolicy, self->core()->internConstantString("onDemand"));
    // Content of the application sandbox (Security.sandboxType "application") may not bring code in
    // by default.
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    // False only when a running context exists and its sandbox is the application one. With any
    // other sandbox, or with no running context, code import starts out allowed; script can change
    // it afterwards.
    slots.allowCodeImport = !(caller && caller->getSandboxType() == tapestry::kSandboxApplication);
}

// Reads the same slot as allowCodeImport, so the two names can never disagree.
bool LoaderContext_allowLoadBytesCodeExecution_get(generated::LoaderContextObject* self, MethodEnv*)
{
    return self->m_slots.allowCodeImport;
}

void LoaderContext_allowLoadBytesCodeExecution_set(generated::LoaderContextObject* self, bool value, MethodEnv*)
{
    self->m_slots.allowCodeImport = value;
}

} // namespace mvmplus::api::compiled
