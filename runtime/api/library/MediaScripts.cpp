// The compiled halves of lumen.media::InputMediaStream and lumen.media::MediaPromise. A promise
// opens its medium as a FileStream over its URL, or (without one) as its InputMediaStream, and
// relays the stream's "complete", "progress", "ioError" and "close" events, the ioError through
// reportError; after the "close" it relays nothing more.

#include "generated/api/ApiLibrary/CameraRoll.h"
#include "generated/api/ApiLibrary/CameraRollBrowseOptions.h"
#include "generated/api/ApiLibrary/CameraUI.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/CameraUI.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/MediaPromise.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/api/ApiLibrary/InputMediaStream.h"
#include "generated/api/ApiLibrary/MediaPromise.h"
#include "generated/api/ApiLibrary/MediaType.h"
#include "generated/api/ApiLibrary/Timer.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/MediaPickerObjects.h"
#include "runtime/api/natives/MediaPromiseObjects.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus::api::compiled {

using events::callPublic;
using events::constructApi;
using events::storeRef;
using tapestry::InputMediaStreamObject;
using tapestry::MediaPromiseObject;

namespace {

// Registration and removal both walk this list, so a type added here is relayed and also taken off
// again after "close".
constexpr const char* kRelayedTypes[] = { "complete", "progress", "ioError", "close" };

// The promise's URL when it has a non-empty one.
String* urlOf(MediaPromiseObject* self)
{
    // A null and an empty URL are treated alike, which sends MediaPromise_open on to the media
    // stream and makes the file property null.
    String* uri = native::MediaPromise_getURI(self);
    return uri && uri->length() > 0 ? uri : nullptr;
}

// The closure is made once and kept, so that removal passes the very object that was registered.
// All four event types share it, and it is bound to this promise.
FunctionObject* relayOf(MediaPromiseObject* self)
{
    if (!self->relay) {
        MethodEnv* method = self->vtable()->requireMethodEnv(Dispatch::MediaPromise_reflectURLStreamEvent);
        self->relay = MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom());
    }
    return reinterpret_cast<FunctionObject*>(self->relay.get());
}

// The stream as an event dispatcher; TypeError 1009 when it is not one.
tapestry::EventDispatcherObject* dispatcherOf(MediaPromiseObject* self)
{
    // The cast also gives null for a null stream, but both callers return before this point when
    // there is none, so the error concerns a stream of the wrong class.
    auto* dispatcher = dynamic_cast<tapestry::EventDispatcherObject*>(self->stream.get());
    if (!dispatcher)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return dispatcher;
}

} // namespace

void MediaType_constructor(BaseObject*, MethodEnv*) { }

void CameraUI_classInit(tapestry::CameraUIClass* self, MethodEnv*)
{
    self->m_slots.kInvalidParamError = kErrorInvalidParameter;
    self->m_slots.kFeatureNotAvailableError = tapestry::kErrorFeatureUnavailable;
}

void CameraUI_constructor(tapestry::CameraUIObject* self, MethodEnv*) { tapestry::requireApplicationContent(self); }

void CameraUI_launch(tapestry::CameraUIObject* self, String* requestedMediaType, MethodEnv* env)
{
    // The type is checked before support is, so a null or unknown type throws an ArgumentError at
    // once even where no camera interface exists.
    if (!requestedMediaType
        || (!requestedMediaType->equalsLatin1("image") && !requestedMediaType->equalsLatin1("video")))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, kErrorInvalidParameter, {});
    // Without a camera interface the error comes a moment later, once for calls close together.
    auto* cls
        = static_cast<tapestry::CameraUIClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::CameraUI));
    if (!native::CameraUI_static_isSupported_get(cls)) {
        callOwn(self, Dispatch::CameraUI_handleUnavailableFeature);
        return;
    }
    (void)env;
    native::CameraUI_internalLaunch(self, requestedMediaType);
}

// The timer runs 20 milliseconds and fires once. The first call makes it and attaches the
// listener; later calls reuse both, so no second listener is added.
void CameraUI_handleUnavailableFeature(tapestry::CameraUIObject* self, MethodEnv* env)
{
    if (!self->m_slots.errorTimer) {
        Atom made = constructApi(self, ClassNumber::Timer, { numberAtom(self->core(), 20), intAtom(self->core(), 1) });
        storeRef(self->m_slots.errorTimer, static_cast<tapestry::TimerObject*>(atomObject(made)));
        MethodEnv* method = self->vtable()->requireMethodEnv(Dispatch::CameraUI_fireUnavailableError);
        auto* listener = reinterpret_cast<FunctionObject*>(
            MethodClosure::newMethodClosure(self->toplevel(), method, self->toAtom()));
        native::EventDispatcher_addEventListener(
            self->m_slots.errorTimer, self->core()->internConstantString("timer"), listener, false, 0, false);
    }
    // Resetting stops a run in progress and clears the count, so that a finished timer can run
    // again. Calls at 0 and 10 milliseconds thus give one error, at about 30.
    Timer_reset(self->m_slots.errorTimer, env);
    Timer_start(self->m_slots.errorTimer, env);
}

// Runs from the timer, after the call to launch has returned, which gives script time to add its
// "error" listener even after calling launch.
void CameraUI_fireUnavailableError(tapestry::CameraUIObject* self, tapestry::TimerEventObject*, MethodEnv*)
{
    self->dispatchErrorEvent(self->core()->internConstantString("error"), false, false,
        self->core()->internConstantString("unavailable"), tapestry::kErrorFeatureUnavailable);
}

void CameraRoll_classInit(tapestry::CameraRollClass*, MethodEnv*) { }

void CameraRoll_constructor(tapestry::CameraRollObject* self, MethodEnv*) { tapestry::requireApplicationContent(self); }

void CameraRollBrowseOptions_classInit(tapestry::CameraRollBrowseOptionsClass*, MethodEnv*) { }

void CameraRollBrowseOptions_constructor(tapestry::CameraRollBrowseOptionsObject* self, MethodEnv*)
{
    tapestry::requireApplicationContent(self);
}

void InputMediaStream_classInit(tapestry::InputMediaStreamClass*, MethodEnv*) { }

void InputMediaStream_constructor(InputMediaStreamObject*, MethodEnv*) { }

void MediaPromise_classInit(tapestry::MediaPromiseClass*, MethodEnv*) { }

void MediaPromise_constructor(MediaPromiseObject*, MethodEnv*) { }

// Loader_loadFilePromise reads this property, so a MediaPromise given to it takes the listening
// path there and its bytes are read as its events arrive.
bool MediaPromise_isAsync_get(MediaPromiseObject*, MethodEnv*) { return true; }

// Every read constructs a new File from the URL, so two reads do not give the same object. A
// promise backed only by a media stream has no file and gives null.
tapestry::FileReferenceObject* MediaPromise_file_get(MediaPromiseObject* self, MethodEnv*)
{
    String* url = urlOf(self);
    if (!url)
        return nullptr;
    return static_cast<tapestry::FileReferenceObject*>(
        atomObject(constructApi(self, ClassNumber::File, { stringAtom(url) })));
}

// The URL wins over the media stream when both are present. With neither, the result is null,
// which Loader_loadFilePromise answers with an I/O error event.
BaseObject* MediaPromise_open(MediaPromiseObject* self, MethodEnv* env)
{
    if (String* url = urlOf(self)) {
        Atom stream = constructApi(self, ClassNumber::FileStream);
        // The stream must be stored before the handlers are registered, because registration works
        // on this field and does nothing while it is null.
        self->stream = atomObject(stream);
        MediaPromise_registerEventHandlers(self, env);
        Atom file = constructApi(self, ClassNumber::File, { stringAtom(url) });
        // Opening comes after registration, so that no event of the stream, not even an early
        // "ioError", is missed by the relay.
        callPublic(self, stream, "openAsync", { file, stringAtom(self->core()->internConstantString("read")) });
        return atomObject(stream);
    }
    InputMediaStreamObject* media = native::MediaPromise_getMediaStreamObject(self);
    if (!media)
        return nullptr;
    self->stream = media;
    // The same order as for a file: store, register, then open.
    MediaPromise_registerEventHandlers(self, env);
    native::InputMediaStream_open(media);
    return media;
}

// The listeners are left on here on purpose of the relay: the stream's "close" event still has to
// pass through MediaPromise_reflectURLStreamEvent, which removes them afterwards. Closing a
// promise that was never opened does nothing.
void MediaPromise_close(MediaPromiseObject* self, MethodEnv*)
{
    BaseObject* stream = self->stream.get();
    if (auto* media = dynamic_cast<InputMediaStreamObject*>(stream))
        native::InputMediaStream_close(media);
    else if (stream)
        callPublic(self, stream->toAtom(), "close");
}

// Dispatches the error on the promise itself. The relay calls it through the dispatch table, not
// directly.
void MediaPromise_reportError(MediaPromiseObject* self, generated::ErrorEventObject* e, MethodEnv* env)
{
    EventDispatcher_dispatchEvent(self, reinterpret_cast<tapestry::EventObject*>(e), env);
}

void MediaPromise_registerEventHandlers(MediaPromiseObject* self, MethodEnv*)
{
    if (!self->stream)
        return;
    tapestry::EventDispatcherObject* stream = dispatcherOf(self);
    for (const char* type : kRelayedTypes)
        native::EventDispatcher_addEventListener(
            stream, self->core()->internConstantString(type), relayOf(self), false, 0, false);
}

// Safe to call without a stream, when it simply returns. The capture flag is false as in
// registration, since a listener is removed only under the flag it was added with.
void MediaPromise_unregisterEventHandlers(MediaPromiseObject* self, MethodEnv*)
{
    if (!self->stream)
        return;
    tapestry::EventDispatcherObject* stream = dispatcherOf(self);
    for (const char* type : kRelayedTypes)
        native::EventDispatcher_removeEventListener(
            stream, self->core()->internConstantString(type), relayOf(self), false);
}

void MediaPromise_reflectURLStreamEvent(MediaPromiseObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    // The event's class decides, not its type string. This branch returns early, so after an error
    // the listeners stay on and a following "close" is still relayed.
    if (event && toplevel->apiClass(ClassNumber::IOErrorEvent)->isInstance(event->toAtom())) {
        callOwn(self, Dispatch::MediaPromise_reportError, { event->toAtom() });
        return;
    }
    // The event goes out before the listeners are removed, so the promise's own listeners hear the
    // "close" too.
    EventDispatcher_dispatchEvent(self, event, env);
    if (event && event->type() && event->type()->equalsLatin1("close"))
        MediaPromise_unregisterEventHandlers(self, env);
}

} // namespace mvmplus::api::compiled
