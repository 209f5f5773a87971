// The course controller's channels to the hosting page: its calls and commands.

#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

namespace {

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
    callMethod(env, definition(env, "lumen.system", "FSCommand"), "_fscommand", { name, parameters });
}

bool isSecurityError(MethodEnv* env, Exception* thrown)
{
    Atom error = thrown ? thrown->atom() : nullObjectAtom;
    return atomIsObject(error) && textOf(env, getProperty(env, error, "name")) == u"SecurityError";
}

} // namespace

void qxActionHandler_SendHtmlMessage(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    qxActionHandler_SendHtmlMessageInterface(self, name, rest, count, env);
}

void qxActionHandler_SendHtmlMessageInterface(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    std::u16string callback = textField(env, self_(self), "m_strHtmlCallback");
    bool delivered = false;
    if (!callback.empty() && hostAvailable(env)) {
        MvmCore* core = env->core();
        ExceptionFrame guard(core);
        try {
            Atom escaped
                = callFunction(env, definition(env, "", "escape"), { textAtom(env, joined(env, rest, count)) });
            callMethod(env, externalInterface(env), "call", { textAtom(env, callback), A(name), escaped });
            delivered = true;
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            delivered = false;
        }
    }
    if (delivered)
        return;
    trace(env, u"WARNING: HTML Callback is unavailable - Command not sent: " + units(name));
    Atom reporter = field(env, self, "m_oErrorHandler");
    if (atomIsObject(reporter))
        callMethod(env, reporter, "ShowError", { textAtom(env, "external_interface"), A(name) });
}

void qxActionHandler_SendHtmlMessageFSCommand(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    Atom parameters = textAtom(env, joined(env, rest, count));
    MvmCore* core = env->core();
    {
        ExceptionFrame guard(core);
        try {
            if (!flag(env, self_(self), "m_bFrameSent")) {
                setField(env, self, "m_bFrameSent", trueAtom);
                fscommand(env, A(name), parameters);
            } else {
                Atom message = newPlainObject(env);
                setPublicMember(env, message, newText(env, "Command"), A(name));
                setPublicMember(env, message, newText(env, "Params"), parameters);
                push(env, field(env, self, "m_arrHtmlMessages"), message);
            }
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            Exception* thrown = core->currentException();
            if (!isSecurityError(env, thrown))
                core->throwException(thrown);
            trace(env,
                u"WARNING: Cannot communicated with html container due to Security issues.  Create a trust file for "
                u"the content folder");
        }
    }
    Atom player = playerOf(env, self);
    if (atomIsObject(player))
        listen(env, self, player, "enterFrame", "SendNextHtmlMessage");
}

void qxActionHandler_SendNextHtmlMessage(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom queue = field(env, self, "m_arrHtmlMessages");
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        if (lengthOf(env, queue) > 0) {
            Atom message = callMethod(env, queue, "shift");
            fscommand(env, getProperty(env, message, "Command"), getProperty(env, message, "Params"));
        } else {
            Atom player = playerOf(env, self);
            if (atomIsObject(player))
                unlisten(env, self, player, "enterFrame", "SendNextHtmlMessage");
            setField(env, self, "m_bFrameSent", falseAtom);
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
    Atom reporter = field(env, self, "m_oErrorHandler");
    if (atomIsObject(reporter))
        callMethod(env, reporter, "ShowError", { A(title), A(text) });
}

} // namespace mvmplus::courseplayer::compiled
