// The course controller's channels to the hosting page: its calls and commands.

#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/api/ApiLibrary/Ids/FSCommand.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;

namespace {

// Sends commands to the hosting page over two channels. The first makes a single
// external-interface call to the page's callback, and any failure there ends in a trace and an
// error report. The second uses fscommand: the first message of a burst goes out at once, later
// ones wait in m_arrHtmlMessages, and the enterFrame listener sends one per event. m_bFrameSent
// marks a burst in progress and is cleared when the listener finds the queue empty. Both channels
// carry their values as one text, so "a" and "b" travel as "a|~|b".
std::u16string joined(MethodEnv* env, Atom* values, uint32_t count)
{
    std::u16string out;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            out += u"|~|";
        out += textOf(env, values[i]);
    }
    return out;
}

void fscommand(MethodEnv* env, Atom name, Atom parameters)
{
    callStatic(env, mvmplus::api::Member::FSCommand_static__fscommand, name, parameters);
}

// Whether the thrown value is a SecurityError (an error object, or any value made alike).
bool isSecurityError(MethodEnv* env, Exception* thrown)
{
    // Without an exception the null atom stands in, so the object test answers false and no null
    // pointer is read.
    Atom error = thrown ? thrown->atom() : nullObjectAtom;
    return atomIsObject(error)
        && textOf(env, fieldOf(env, error, TAPESTRY_SLOT(mvmplus::builtin::ErrorInstanceSlots, name)))
        == u"SecurityError";
}

void reportUnsent(MethodEnv* env, EventDispatcherObject* self, Atom first, Atom second)
{
    // Without a reporter object nothing is shown, and the caller is not told.
    Atom reporter = handlerFields(env, self)->m_oErrorHandler;
    if (atomIsObject(reporter))
        call(env, Member::qxErrorMessage_ShowError, reporter, first, second);
}

} // namespace

void qxActionHandler_SendHtmlMessage(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    // The plain send takes the external-interface channel; fscommand is used only by callers that
    // ask for it by its own method.
    qxActionHandler_SendHtmlMessageInterface(self, name, rest, count, env);
}

void qxActionHandler_SendHtmlMessageInterface(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    // A null callback name becomes empty text, which skips the call and goes straight to the
    // warning and report below.
    String* callbackName = handlerFields(env, self)->m_strHtmlCallback;
    std::u16string callback = callbackName ? units(callbackName) : std::u16string();
    bool delivered = false;
    if (!callback.empty() && hostAvailable(env)) {
        MvmCore* core = env->core();
        ExceptionFrame guard(core);
        try {
            // The global escape function of the scripting language.
            Atom escaped
                = callFunction(env, definition(env, "", "escape"), { textAtom(env, joined(env, rest, count)) });
            // The page function named by the callback gets two arguments: the command name as it
            // is, and the joined values escaped as one text. Its return value is dropped.
            callStatic(
                env, mvmplus::api::Member::ExternalInterface_static_call, textAtom(env, callback), A(name), escaped);
            // Set only once the call has returned, so a throw in either the escaping or the call
            // counts as not delivered.
            delivered = true;
            guard.endTryFrame();
        } catch (Exception*) {
            // Every exception is absorbed here, whatever its kind; the fscommand channel absorbs
            // only a SecurityError.
            guard.beginCatchFrame();
            delivered = false;
        }
    }
    if (delivered)
        return;
    trace(env, u"WARNING: HTML Callback is unavailable - Command not sent: " + units(name));
    reportUnsent(env, self, textAtom(env, "external_interface"), A(name));
}

// The messages queued for the next frames: plain records {Command, Params}.
void qxActionHandler_SendHtmlMessageFSCommand(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    // Joined outside the try block, so an exception raised while a value is turned into text
    // reaches the caller unfiltered.
    Atom parameters = textAtom(env, joined(env, rest, count));
    MvmCore* core = env->core();
    {
        ExceptionFrame guard(core);
        try {
            // With A, B and C sent in one frame, A leaves at once while B and C are queued. The
            // next two enterFrame events send B and C, and the third finds the queue empty and
            // ends the burst.
            if (!handlerFields(env, self)->m_bFrameSent) {
                handlerFields(env, self)->m_bFrameSent = true;
                fscommand(env, A(name), parameters);
            } else {
                // The two property names must match those read back in
                // qxActionHandler_SendNextHtmlMessage.
                Atom message = newPlainObject(env);
                setDynamicProperty(env, message, newText(env, "Command"), A(name));
                setDynamicProperty(env, message, newText(env, "Params"), parameters);
                push(env, A(handlerFields(env, self)->m_arrHtmlMessages), message);
            }
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            Exception* thrown = core->currentException();
            // Only a SecurityError is turned into a trace; any other exception goes on to the
            // caller.
            if (!isSecurityError(env, thrown))
                core->throwException(thrown);
            trace(env,
                u"WARNING: Cannot communicated with html container due to Security issues.  Create a trust file for "
                u"the content folder");
        }
    }
    // Done even when nothing was queued or a SecurityError was traced, because this listener is
    // what clears m_bFrameSent again.
    Atom player = playerOf(env, self);
    if (atomIsObject(player))
        listen(env, self, player, "enterFrame", Member::qxActionHandler_SendNextHtmlMessage);
}

void qxActionHandler_SendNextHtmlMessage(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom queue = A(handlerFields(env, self)->m_arrHtmlMessages);
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        if (lengthOf(env, queue) > 0) {
            // The message leaves the queue before it is sent, so one whose send throws is not
            // tried again.
            Atom message = call(env, mvmplus::builtin::Member::Array_shift, queue);
            Atom command = dynamicProperty(env, message, "Command");
            fscommand(env, command, dynamicProperty(env, message, "Params"));
        } else {
            Atom player = playerOf(env, self);
            if (atomIsObject(player))
                unlisten(env, self, player, "enterFrame", Member::qxActionHandler_SendNextHtmlMessage);
            // From here the next message is sent directly again instead of being queued.
            handlerFields(env, self)->m_bFrameSent = false;
        }
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        Exception* thrown = core->currentException();
        if (!isSecurityError(env, thrown))
            core->throwException(thrown);
        trace(env,
            u"WARNING: Cannot communicated with html container due to Security issues.  Create a trust file for this "
            u"folder");
    }
}

void qxActionHandler_ShowError(EventDispatcherObject* self, String* title, String* text, MethodEnv* env)
{
    reportUnsent(env, self, A(title), A(text));
}

} // namespace mvmplus::courseplayer::compiled
