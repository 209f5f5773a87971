// qxFileStream: the course player's file access object. Opening, reading and writing happen at once;
// their completions are queued and delivered one per frame from a never-shown sprite's "enterFrame",
// so a user sees a completion only after the call that started it has returned. Failures are
// reported at once, inside the failing call, as "fs_error".
//
// The stream below it is the library's own file access (LocalFiles.h): a file opened for reading is
// read whole into a byte array (the field m_oFileStream), from which readBytes reads; a file opened
// for writing is created (with its folders) and each write is appended to it. Like a platform stream
// opened synchronously, it reports nothing by events of its own.

#include "courseplayer/library/LoaderSupport.h"

#include "courseplayer/library/LocalFiles.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/qxFileStream.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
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

void notifyError(MethodEnv* env, EventDispatcherObject* self) { callMethod(env, self->toAtom(), "NotifyError"); }

void queue(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    callMethod(env, self->toAtom(), "DispatchOnFrame", { course::newEvent(env, type) });
}

// The platform path of what openAsync was given: a path text, or a File (its nativePath).
std::string pathOf(MethodEnv* env, Atom file)
{
    if (atomIsString(file))
        return course::utf8(atomString(file));
    return course::utf8Of(env, getProperty(env, file, "nativePath"));
}

// Opens the file in the mode; false when the stream below refuses (as a platform open raises).
bool openBelow(MethodEnv* env, EventDispatcherObject* self, const std::string& path, const std::string& how)
{
    if (path.empty())
        return false;
    if (how == "read") {
        std::vector<uint8_t> bytes;
        if (!course::readWholeFile(path, bytes))
            return false;
        setField(env, self, "m_oFileStream", A(course::newByteArray(env, bytes)));
    } else if (how == "write") {
        if (!course::createForWriting(path))
            return false;
    } else if (how == "update" || how == "append") {
        if (!course::openForUpdate(path))
            return false;
    } else {
        return false;
    }
    setField(env, self, "m_strNativePath", A(course::textFromUtf8(env, path)));
    return true;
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
    setField(env, self, "m_strNativePath", textAtom(env, ""));
    setField(env, self, "m_nErrorCount", Ai(env, 0));
    setField(env, self, "m_arrDispatchQueue", nullObjectAtom);
    setField(env, self, "m_spTrigger", nullObjectAtom);
    constructBase(env, self, {});
    setField(env, self, "m_arrDispatchQueue", newArray(env));
    ClassClosure* sprites = static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(api::ClassNumber::Sprite);
    setField(env, self, "m_spTrigger", constructClass(env, sprites));
}

void qxFileStream_openAsync(EventDispatcherObject* self, Atom file, String* modeText, MethodEnv* env)
{
    setField(env, self, "m_strMode", A(modeText));
    std::string how = course::utf8(modeText);
    if (how.empty()) {
        notifyError(env, self);
        return;
    }
    setField(env, self, "m_bOpen", trueAtom);
    std::string path;
    bool opened = !atomIsNullOrUndefined(file) && course::attempt(env, [&] { path = pathOf(env, file); })
        && openBelow(env, self, path, how);
    if (!opened) {
        notifyError(env, self);
        return;
    }
    if (how == "read")
        queue(env, self, "fs_load_complete");
}

void qxFileStream_readBytes(
    EventDispatcherObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, MethodEnv* env)
{
    Atom content = field(env, self, "m_oFileStream");
    if (!isOpen(env, self) || mode(env, self) != "read" || isNothing(content)) {
        notifyError(env, self);
        return;
    }
    callMethod(env, content, "readBytes", { A(bytes), num(env, offset), num(env, length) });
}

void qxFileStream_writeBytes(
    EventDispatcherObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length, MethodEnv* env)
{
    if (!isOpen(env, self) || mode(env, self) != "write") {
        notifyError(env, self);
        return;
    }
    bool written = false;
    if (bytes) {
        const ByteArrayBuffer& buffer = bytes->buffer();
        uint32_t size = buffer.length();
        if (offset <= size) {
            uint32_t count = length == 0 ? size - offset : length;
            if (count <= size - offset) {
                std::string path = course::utf8Of(env, field(env, self, "m_strNativePath"));
                written = count == 0 || course::appendToFile(path, buffer.data() + offset, count);
            }
        }
    }
    if (!written) {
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
    setField(env, self, "m_oFileStream", nullObjectAtom);
    setField(env, self, "m_strNativePath", textAtom(env, ""));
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
