// qxFileStream: the course player's file access object over one platform FileStream. Opening,
// reading and writing happen at once (the platform stream is opened synchronously); their completions
// are queued and delivered one per frame from a never-shown sprite's "enterFrame", so a user sees a
// completion only after the call that started it has returned. Failures are reported at once,
// inside the failing call, as "fs_error".

#include "courseplayer/library/LoaderSupport.h"

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/library/qxFileStream.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace course = tapestry::course;

namespace {

std::string mode(MethodEnv* env, EventDispatcherObject* self)
{
    return course::utf8Of(env, field(env, self, "m_strMode"));
}
bool isOpen(MethodEnv* env, EventDispatcherObject* self) { return flag(env, self->toAtom(), "m_bOpen"); }
Atom platformStream(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oFileStream"); }

void notifyError(MethodEnv* env, EventDispatcherObject* self) { callMethod(env, self->toAtom(), "NotifyError"); }

void queue(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    callMethod(env, self->toAtom(), "DispatchOnFrame", { course::newEvent(env, type) });
}

// The platform stream's events and the relays they go to; "complete" only for reading and
// "outputProgress" only for writing.
struct Relay {
    const char* type;
    const char* method;
};
constexpr Relay kLoadRelay { "complete", "HandleLoadComplete" };
constexpr Relay kSaveRelay { "outputProgress", "HandleSaveProgress" };
constexpr Relay kErrorRelay { "ioError", "HandleError" };
constexpr Relay kCloseRelay { "close", "HandleClose" };

void relay(MethodEnv* env, EventDispatcherObject* self, const Relay& which, bool on)
{
    Atom listener = course::ownMethod(env, self, which.method);
    if (on)
        course::listen(env, platformStream(env, self), which.type, listener);
    else
        course::unlisten(env, platformStream(env, self), which.type, listener);
}

} // namespace

void qxFileStream_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EVT_ERROR", textAtom(env, "fs_error"));
    initConstant(env, self, "EVT_CLOSE", textAtom(env, "fs_close"));
    initConstant(env, self, "EVT_SAVE_COMPLETE", textAtom(env, "fs_save_complete"));
    initConstant(env, self, "EVT_LOAD_COMPLETE", textAtom(env, "fs_load_complete"));
}

void qxFileStream_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_strMode", textAtom(env, ""));
    setField(env, self, "m_bOpen", falseAtom);
    setField(env, self, "m_oFileStream", nullObjectAtom);
    setField(env, self, "m_nErrorCount", Ai(env, 0));
    setField(env, self, "m_arrDispatchQueue", nullObjectAtom);
    setField(env, self, "m_spTrigger", nullObjectAtom);
    constructBase(env, self, {});
    setField(env, self, "m_arrDispatchQueue", newArray(env));
    setField(env, self, "m_oFileStream", constructClass(env, course::apiClass(env, api::ClassNumber::FileStream)));
    setField(env, self, "m_spTrigger", constructClass(env, course::apiClass(env, api::ClassNumber::Sprite)));
}

void qxFileStream_openAsync(
    EventDispatcherObject* self, tapestry::FileReferenceObject* fileObject, String* modeText, MethodEnv* env)
{
    Atom file = A(fileObject);
    setField(env, self, "m_strMode", A(modeText));
    std::string how = course::utf8(modeText);
    if (how.empty()) {
        notifyError(env, self);
        return;
    }
    setField(env, self, "m_bOpen", trueAtom);
    if (how == "read")
        relay(env, self, kLoadRelay, true);
    else if (how == "write")
        relay(env, self, kSaveRelay, true);
    relay(env, self, kErrorRelay, true);
    relay(env, self, kCloseRelay, true);
    if (!course::attempt(env, [&] { callMethod(env, platformStream(env, self), "open", { file, A(modeText) }); })) {
        notifyError(env, self);
        return;
    }
    if (how == "read")
        queue(env, self, "fs_load_complete");
}

void qxFileStream_readBytes(
    EventDispatcherObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, MethodEnv* env)
{
    if (!isOpen(env, self) || mode(env, self) != "read") {
        notifyError(env, self);
        return;
    }
    callMethod(env, platformStream(env, self), "readBytes", { A(bytes), num(env, offset), num(env, length) });
}

void qxFileStream_writeBytes(
    EventDispatcherObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, MethodEnv* env)
{
    if (!isOpen(env, self) || mode(env, self) != "write") {
        notifyError(env, self);
        return;
    }
    if (!course::attempt(env, [&] {
            callMethod(env, platformStream(env, self), "writeBytes", { A(bytes), num(env, offset), num(env, length) });
        })) {
        notifyError(env, self);
        return;
    }
    queue(env, self, "fs_save_complete");
}

void qxFileStream_writeUTFBytes(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    if (!text || text->length() == 0) {
        course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_save_complete"));
        return;
    }
    ByteArrayObject* bytes = course::newByteArray(env);
    callMethod(env, A(bytes), "writeUTFBytes", { A(text) });
    callMethod(env, self->toAtom(), "writeBytes", { A(bytes), num(env, 0), num(env, 0) });
}

void qxFileStream_close(EventDispatcherObject* self, MethodEnv* env)
{
    if (!isOpen(env, self))
        return;
    setField(env, self, "m_strMode", textAtom(env, ""));
    setField(env, self, "m_bOpen", falseAtom);
    callMethod(env, platformStream(env, self), "close");
    for (const Relay& which : { kLoadRelay, kSaveRelay, kErrorRelay, kCloseRelay })
        relay(env, self, which, false);
    queue(env, self, "fs_close");
}

void qxFileStream_HandleError(EventDispatcherObject* self, EventObject*, MethodEnv* env) { notifyError(env, self); }

// Every report is counted (m_nErrorCount), so that a user can tell whether a call it made failed.
void qxFileStream_NotifyError(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_nErrorCount", num(env, toNumber(field(env, self, "m_nErrorCount")) + 1));
    course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_error"));
}

void qxFileStream_HandleLoadComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_load_complete"));
}

void qxFileStream_HandleSaveProgress(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (toNumber(getProperty(env, A(event), "bytesPending")) == 0)
        course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_save_complete"));
}

void qxFileStream_HandleClose(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    for (const Relay& which : { kLoadRelay, kSaveRelay, kErrorRelay, kCloseRelay })
        relay(env, self, which, false);
    course::dispatch(env, self->toAtom(), course::newEvent(env, "fs_close"));
}

void qxFileStream_DispatchOnFrame(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    push(env, field(env, self, "m_arrDispatchQueue"), A(event));
    course::listen(env, field(env, self, "m_spTrigger"), "enterFrame", course::ownMethod(env, self, "DispatchQueue"));
}

void qxFileStream_DispatchQueue(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom pending = field(env, self, "m_arrDispatchQueue");
    if (lengthOf(env, pending) > 0)
        course::dispatch(env, self->toAtom(), callMethod(env, pending, "shift"));
    if (lengthOf(env, pending) == 0)
        course::unlisten(
            env, field(env, self, "m_spTrigger"), "enterFrame", course::ownMethod(env, self, "DispatchQueue"));
}

void qxFileStream_addEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture,
    int32_t priority, bool useWeakReference, MethodEnv*)
{
    api::native::EventDispatcher_addEventListener(self, type, listener, useCapture, priority, useWeakReference);
}

void qxFileStream_removeEventListener(
    EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture, MethodEnv*)
{
    api::native::EventDispatcher_removeEventListener(self, type, listener, useCapture);
}

} // namespace mvmplus::courseplayer::compiled
