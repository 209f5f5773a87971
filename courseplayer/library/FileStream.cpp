// qxFileStream: the course player's file access object over one platform FileStream. Opening,
// reading and writing happen at once (the platform stream is opened synchronously); their completions
// are queued and delivered one per frame from a never-shown sprite's "enterFrame", so a user sees a
// completion only after the call that started it has returned. Failures are reported at once,
// inside the failing call, as "fs_error": a write is complete once the file has its bytes.

#include "courseplayer/library/LoaderSupport.h"

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/qxFileStream.h"
#include "generated/courseplayer/library/Slots/qxFileStream.h"
#include "generated/courseplayer/library/qxFileStream.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace {

// The mode given to the last openAsync, or empty text before the first open and after close.
std::string mode(MethodEnv* env, EventDispatcherObject* self)
{
    return course::utf8Of(env, A(slots<qxFileStreamInstanceSlots>(env, self)->m_strMode));
}
// Tells whether openAsync has accepted a mode and close has not been called since; it does not ask
// the platform stream.
bool isOpen(MethodEnv* env, EventDispatcherObject* self)
{
    return (slots<qxFileStreamInstanceSlots>(env, self)->m_bOpen != 0);
}
Atom platformStream(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<qxFileStreamInstanceSlots>(env, self)->m_oFileStream);
}

// Goes through the class's NotifyError member, so that a failure found here is counted and
// dispatched in the same way as one from the platform's "ioError".
void notifyError(MethodEnv* env, EventDispatcherObject* self)
{
    call(env, Member::qxFileStream_NotifyError, self->toAtom());
}

// Makes the event now but leaves its delivery to DispatchQueue on a later frame, behind the events
// already waiting.
void queue(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    call(env, Member::qxFileStream_DispatchOnFrame, self->toAtom(), course::newEvent(env, type));
}

// The platform stream's events and the relays they go to; "complete" only for reading and
// "outputProgress" only for writing.
struct Relay {
    const char* type;
    const mvmplus::MethodRef<LibraryTag, 1, 1>* method;
};
constexpr Relay kLoadRelay { "complete", &Member::qxFileStream_HandleLoadComplete };
constexpr Relay kSaveRelay { "outputProgress", &Member::qxFileStream_HandleSaveProgress };
constexpr Relay kErrorRelay { "ioError", &Member::qxFileStream_HandleError };
constexpr Relay kCloseRelay { "close", &Member::qxFileStream_HandleClose };

// Adds or removes one relay on the platform stream. The listener is made anew from this object and
// the method on each call, so removal depends on its matching the one that was added.
void relay(MethodEnv* env, EventDispatcherObject* self, const Relay& which, bool on)
{
    Atom listener = boundMethod(env, self, nullObjectAtom, *which.method);
    if (on)
        course::listen(env, platformStream(env, self), which.type, listener);
    else
        course::unlisten(env, platformStream(env, self), which.type, listener);
}

} // namespace

void qxFileStream_classInit(ClassClosure* self, MethodEnv* env)
{
    // The methods below write these event names as literals, and the loader listens for them as
    // literals too, so a name changed here must change in those places as well.
    storeString(self, &classSlots<qxFileStreamClassSlots>(self)->EVT_ERROR, newText(env, "fs_error"));
    storeString(self, &classSlots<qxFileStreamClassSlots>(self)->EVT_CLOSE, newText(env, "fs_close"));
    storeString(self, &classSlots<qxFileStreamClassSlots>(self)->EVT_SAVE_COMPLETE, newText(env, "fs_save_complete"));
    storeString(self, &classSlots<qxFileStreamClassSlots>(self)->EVT_LOAD_COMPLETE, newText(env, "fs_load_complete"));
}

void qxFileStream_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    qxFileStreamInstanceSlots* f = slots<qxFileStreamInstanceSlots>(env, self);
    // The slots get plain values before the base constructor runs; the queue, the platform stream
    // and the trigger sprite are made after it. They are made once and serve each later open of
    // this object.
    storeString(self, &f->m_strMode, newText(env, ""));
    f->m_bOpen = false;
    store(self, &f->m_oFileStream, nullObjectAtom);
    f->m_nErrorCount = 0;
    store(self, &f->m_arrDispatchQueue, nullObjectAtom);
    store(self, &f->m_spTrigger, nullObjectAtom);
    constructBase(env, self, {});
    store(self, &f->m_arrDispatchQueue, newArray(env));
    storeCoerced(self, &f->m_oFileStream, construct(env, api::Type::FileStream));
    storeCoerced(self, &f->m_spTrigger, construct(env, api::Type::Sprite));
}

void qxFileStream_openAsync(
    EventDispatcherObject* self, tapestry::FileReferenceObject* fileObject, String* modeText, MethodEnv* env)
{
    qxFileStreamInstanceSlots* f = slots<qxFileStreamInstanceSlots>(env, self);
    Atom file = A(fileObject);
    storeCoerced(self, &f->m_strMode, A(modeText));
    std::string how = course::utf8(modeText);
    // An empty mode is refused before the open flag is set or a relay added, though the mode slot
    // already holds it.
    if (how.empty()) {
        notifyError(env, self);
        return;
    }
    // The flag is set before the platform open and stays set if that fails, so a later close still
    // gets past its check and removes the relays.
    f->m_bOpen = true;
    // A mode such as "append" gets only the error and close relays, and is refused by both
    // readBytes and writeBytes.
    if (how == "read")
        relay(env, self, kLoadRelay, true);
    else if (how == "write")
        relay(env, self, kSaveRelay, true);
    relay(env, self, kErrorRelay, true);
    relay(env, self, kCloseRelay, true);
    if (!course::attempt(
            env, [&] { call(env, api::Member::FileStream_open, platformStream(env, self), file, A(modeText)); })) {
        notifyError(env, self);
        return;
    }
    // A synchronous open brings no "complete" from the platform, so the completion is queued here.
    // Opening for writing queues nothing: its first completion belongs to a write.
    if (how == "read")
        queue(env, self, "fs_load_complete");
}

void qxFileStream_readBytes(
    EventDispatcherObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, MethodEnv* env)
{
    // Reading needs an open in exactly the mode "read"; otherwise the error is reported and the
    // caller's array is left untouched.
    if (!isOpen(env, self) || mode(env, self) != "read") {
        notifyError(env, self);
        return;
    }
    // A length of 0 asks the platform for all the bytes available, which is how the loader reads a
    // whole file.
    call(env, api::Member::FileStream_readBytes, platformStream(env, self), A(bytes), num(env, offset),
        num(env, length));
}

void qxFileStream_writeBytes(
    EventDispatcherObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, MethodEnv* env)
{
    if (!isOpen(env, self) || mode(env, self) != "write") {
        notifyError(env, self);
        return;
    }
    // An error raised by the platform is caught and turned into "fs_error", so the caller learns
    // of it from the event or the error count, not from an exception.
    if (!course::attempt(env, [&] {
            call(env, api::Member::FileStream_writeBytes, platformStream(env, self), A(bytes), num(env, offset),
                num(env, length));
        })) {
        notifyError(env, self);
        return;
    }
    // The write is done when the file has the bytes: the platform stream buffers small writes, and a
    // full disk must fail this write, not a close after "fs_save_complete".
    auto* stream = tapestry::FileStreamScriptObject::fromAtom(platformStream(env, self));
    if (stream && !stream->stream().flushWrites()) {
        notifyError(env, self);
        return;
    }
    // Reached only when the write and the flush have succeeded; each failure above returns first,
    // so it queues no completion.
    queue(env, self, "fs_save_complete");
}

void qxFileStream_writeUTFBytes(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    // Null or empty text leaves nothing to write. Its completion is dispatched inside this call
    // and not through the queue, so a listener must be attached beforehand.
    if (!text || text->length() == 0) {
        course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_save_complete"));
        return;
    }
    ByteArrayObject* bytes = course::newByteArray(env);
    call(env, builtin::Member::ByteArray_writeUTFBytes, A(bytes), A(text));
    // Offset 0 with length 0 hands over the whole array, wherever its position stands after the
    // text was put in. Going through writeBytes applies the same mode check, flush and queued
    // completion to text.
    call(env, Member::qxFileStream_writeBytes, self->toAtom(), A(bytes), num(env, 0), num(env, 0));
}

void qxFileStream_close(EventDispatcherObject* self, MethodEnv* env)
{
    qxFileStreamInstanceSlots* f = slots<qxFileStreamInstanceSlots>(env, self);
    // Closing a stream that is not open does nothing, so a second close queues no second
    // "fs_close".
    if (!isOpen(env, self))
        return;
    storeString(self, &f->m_strMode, newText(env, ""));
    f->m_bOpen = false;
    // The mode and flag are already cleared, so a read or write tried from here on is refused. An
    // error raised by this call passes to the caller; the loader's HandleSaveComplete takes it as
    // a failed save.
    call(env, api::Member::FileStream_close, platformStream(env, self));
    // The mode is gone by now, so all four relays are removed without asking which were added;
    // removing an absent listener has no effect.
    for (const Relay& which : { kLoadRelay, kSaveRelay, kErrorRelay, kCloseRelay })
        relay(env, self, which, false);
    // Closing does not empty the queue: a completion still waiting there is delivered first, and
    // "fs_close" on a frame after it.
    queue(env, self, "fs_close");
}

void qxFileStream_HandleError(EventDispatcherObject* self, EventObject*, MethodEnv* env) { notifyError(env, self); }

// Every report is counted (m_nErrorCount), so that a user can tell whether a call it made failed.
void qxFileStream_NotifyError(EventDispatcherObject* self, MethodEnv* env)
{
    qxFileStreamInstanceSlots* f = slots<qxFileStreamInstanceSlots>(env, self);
    // The count rises before the event goes out, so a listener already sees this failure in it.
    // The loader's failsDuring compares the count before and after a call.
    storeCoerced(self, &f->m_nErrorCount, num(env, f->m_nErrorCount + 1));
    course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_error"));
}

void qxFileStream_HandleLoadComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_load_complete"));
}

void qxFileStream_HandleSaveProgress(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // Progress is relayed only once nothing is left to write: reports of 4096 and then 0 pending
    // bytes give one "fs_save_complete", at the second.
    if (toNumber(get(env, api::Member::Socket_bytesPending, A(event))) == 0)
        course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_save_complete"));
}

void qxFileStream_HandleClose(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    // The relays go before the event is dispatched, so a listener that opens the stream again from
    // "fs_close" keeps the relays of its new open.
    for (const Relay& which : { kLoadRelay, kSaveRelay, kErrorRelay, kCloseRelay })
        relay(env, self, which, false);
    course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_close"));
}

// The loader also calls this directly, with an "fs_error" event, to have a failed open heard on a
// later frame.
void qxFileStream_DispatchOnFrame(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    qxFileStreamInstanceSlots* f = slots<qxFileStreamInstanceSlots>(env, self);
    push(env, A(f->m_arrDispatchQueue), A(event));
    // Adding the same listener again has no effect, so this can run for each queued event without
    // DispatchQueue being called twice in a frame.
    course::listen(env, A(f->m_spTrigger), "enterFrame",
        boundMethod(env, self, nullObjectAtom, Member::qxFileStream_DispatchQueue));
}

void qxFileStream_DispatchQueue(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    qxFileStreamInstanceSlots* f = slots<qxFileStreamInstanceSlots>(env, self);
    Atom pending = A(f->m_arrDispatchQueue);
    // The event leaves the queue before its listeners run, so one that queues another event adds
    // it behind those waiting. A save completion and a close queued together arrive on two
    // successive frames.
    if (lengthOf(env, pending) > 0)
        course::dispatch(env, self->toAtom(), call(env, builtin::Member::Array_shift, pending));
    // The length is read again after the dispatch: if a listener has just queued an event, the
    // frame listener stays to deliver it. Once the queue is empty the object stops listening to
    // frames until DispatchOnFrame adds the listener again.
    if (lengthOf(env, pending) == 0)
        course::unlisten(env, A(f->m_spTrigger), "enterFrame",
            boundMethod(env, self, nullObjectAtom, Member::qxFileStream_DispatchQueue));
}

void qxFileStream_addEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture,
    int32_t priority, bool useWeakReference, MethodEnv*)
{
    // Registers on this object itself, not on the platform stream, whose events arrive only
    // through the relays.
    api::native::EventDispatcher_addEventListener(self, type, listener, useCapture, priority, useWeakReference);
}

void qxFileStream_removeEventListener(
    EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture, MethodEnv*)
{
    // The type, listener and capture flag must match those given when the listener was added.
    api::native::EventDispatcher_removeEventListener(self, type, listener, useCapture);
}

} // namespace mvmplus::courseplayer::compiled
