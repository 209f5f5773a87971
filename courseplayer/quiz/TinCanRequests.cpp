// The xAPI client's transport and resume state. Every call goes out as a POST in the alternate
// request form: the real method in the URL's "method" parameter, the parameters, the headers and the
// body as form fields. One request of the queue is in flight at a time; a failure blocks the queue
// behind a dialog (retry or leave) unless the client is draining for close-down. Background
// statements go beside the queue and their outcome is not looked at. The resume state is one state
// document {"data": text}, read before the course starts and written whenever the course saves.

#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/library/ScreenSupport.h"
#include "courseplayer/quiz/JsonText.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanRequest.h"
#include "generated/courseplayer/quiz/qxTinCan.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <sys/random.h>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;
using tapestry::triggers::constructClass;
using tapestry::triggers::courseClass;
namespace N = ClassNumber;

namespace {

constexpr int32_t kRequestResumeSave = 1;
constexpr int32_t kRequestResumeRestore = 2;
constexpr int32_t kRequestBackground = 4;
constexpr int32_t kRequestExit = 5;
// The dialogs of iosError: the retry offer and the expired session.
constexpr int32_t kDialogServerRetry = 8;
constexpr int32_t kDialogSessionExpired = 9;
constexpr int32_t kRetryButton = 1;

const char* kDialogPackage = "com.brightlane.ios.v2_0.utils";

Atom requestConfig(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oTinCanConfig"); }

Atom ownListener(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    return tapestry::course::ownMethod(env, self, name);
}

void listenToLoader(MethodEnv* env, EventDispatcherObject* self, Atom loader, bool on)
{
    auto each = on ? tapestry::course::listen : tapestry::course::unlisten;
    each(env, loader, "ioError", ownListener(env, self, "HandleLoadComplete"));
    each(env, loader, "complete", ownListener(env, self, "HandleLoadComplete"));
    each(env, loader, "httpStatus", ownListener(env, self, "HandleStatus"));
}

int32_t requestTypeOf(MethodEnv* env, Atom request)
{
    return isNothing(request) ? -1 : atomToInt32(getProperty(env, request, "Type"));
}

void addPair(MethodEnv* env, Atom list, Atom name, Atom value)
{
    Atom entry = newArray(env);
    push(env, entry, name);
    push(env, entry, value);
    push(env, list, entry);
}

// The fields of a state request: the course, the learner, the state id and the registration.
Atom stateParams(MethodEnv* env, EventDispatcherObject* self)
{
    Atom config = requestConfig(env, self);
    Atom params = newArray(env);
    addPair(env, params, textAtom(env, "activityId"), callMethod(env, config, "FormatUri"));
    bool modern = toNumber(getProperty(env, config, "Version")) >= 1;
    addPair(env, params, textAtom(env, modern ? "agent" : "actor"),
        A(encodeJsonText(env, getProperty(env, config, "Actor"))));
    addPair(env, params, textAtom(env, "stateId"), field(env, self, "m_strResumeId"));
    if (atomToBoolean(getProperty(env, config, "HasRegistration")))
        addPair(env, params, textAtom(env, "registration"), getProperty(env, config, "Registration"));
    return params;
}

void stateRequest(MethodEnv* env, EventDispatcherObject* self, int32_t type, const char* method, Atom content)
{
    if (isNothing(requestConfig(env, self))) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return;
    }
    Atom config = requestConfig(env, self);
    callMethod(env, self->toAtom(), "ConvertToPost",
        { Ai(env, type), textAtom(env, textOf(env, getProperty(env, config, "EndPoint")) + u"activities/state"),
            textAtom(env, method), content, callMethod(env, config, "GetHeaders", { trueAtom }),
            stateParams(env, self) });
}

// The resume text of a state read's answer: the document's "data" when the answer is a JSON object
// holding one, else the whole answer (also when it begins with "{" but is no JSON).
std::u16string resumeTextOf(MethodEnv* env, const std::u16string& answer)
{
    if (answer.empty() || answer[0] != u'{')
        return answer;
    ExceptionFrame guard(env->core());
    try {
        Atom document = decodeJsonText(env, newText(env, answer), true);
        Atom data = member(env, document, "data");
        std::u16string out = isNothing(data) ? answer : textOf(env, data);
        guard.endTryFrame();
        return out;
    } catch (Exception*) {
        guard.beginCatchFrame();
        trace(env, u"WARNING: The resume state is not JSON; it is kept as it came");
        return answer;
    }
}

void showCourseLibrary(MethodEnv* env, EventDispatcherObject* self)
{
    Atom player = field(env, self, "m_oPlayer");
    if (atomIsObject(player))
        callMethod(env, player, "ShowCourseExplorer", { nullObjectAtom });
}

void openDialog(MethodEnv* env, EventDispatcherObject* self, int32_t id, const char* closed)
{
    // On the player root (the dialog is a system alert: it takes no parent of its own).
    Atom player = field(env, self, "m_oPlayer");
    bool container = isKind(env, player, "DisplayObjectContainer", "lumen.display");
    Atom dialog = tapestry::libscreen::make(
        env, kDialogPackage, "iosError", { container ? player : nullObjectAtom, Ai(env, id), textAtom(env, "") });
    tapestry::course::listen(env, dialog, "error_closed", ownListener(env, self, closed));
}

// The request in flight has finished (whatever its outcome): the next one leaves, or the close-down
// goes on.
void nextRequest(MethodEnv* env, EventDispatcherObject* self)
{
    setField(env, self, "m_bWaitingResponse", falseAtom);
    setField(env, self, "m_oCurrentRequest", nullObjectAtom);
    Atom queue = field(env, self, "m_arrMsgQueue");
    if (countOf(env, queue) > 0)
        callMethod(env, self->toAtom(), "SendRequest", { callMethod(env, queue, "shift") });
    else if (atomToBoolean(field(env, self, "m_bDestroyOnComplete")))
        callMethod(env, self->toAtom(), "NotifyExit");
}

} // namespace

void qxTinCan_PutStatement(EventDispatcherObject* self, Atom statement, int32_t type, MethodEnv* env)
{
    Atom config = requestConfig(env, self);
    if (isNothing(config)) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return;
    }
    setProperty(env, statement, "actor", getProperty(env, config, "Actor"));
    Atom params = newArray(env);
    addPair(env, params, textAtom(env, "statementId"), callMethod(env, self->toAtom(), "_ruuid"));
    callMethod(env, self->toAtom(), "ConvertToPost",
        { Ai(env, type), textAtom(env, textOf(env, getProperty(env, config, "EndPoint")) + u"statements"),
            textAtom(env, "PUT"), A(encodeJsonText(env, statement)),
            callMethod(env, config, "GetHeaders", { trueAtom }), params });
}

void qxTinCan_ConvertToPost(EventDispatcherObject* self, int32_t type, String* url, String* method, String* content,
    ArrayObject* headers, ArrayObject* params, MethodEnv* env)
{
    Atom vars = tapestry::libscreen::make(env, "lumen.net", "URLVariables");
    for (ArrayObject* list : { params, headers }) {
        if (!list)
            continue;
        for (uint32_t i = 0; i < lengthOf(env, list->toAtom()); ++i) {
            Atom entry = itemOf(env, list->toAtom(), i);
            setPublicMember(
                env, vars, mvmplus::atomToString(env->core(), itemOf(env, entry, 0)), itemOf(env, entry, 1));
        }
    }
    if (content && content->length() > 0)
        setProperty(env, vars, "content", A(content));
    std::u16string target = (url ? units(url) : std::u16string()) + u"?method=" + (method ? units(method) : u"");
    Atom request = tapestry::libscreen::make(env, "lumen.net", "URLRequest", { textAtom(env, target) });
    setProperty(env, request, "method", textAtom(env, "POST"));
    setProperty(env, request, "data", vars);
    Atom wrapped = constructClass(env, courseClass(env, N::qxTinCanRequest), { request, Ai(env, type) });
    callMethod(env, self->toAtom(), type == kRequestBackground ? "SendRequestNow" : "SendRequest", { wrapped });
}

void qxTinCan_SendRequest(EventDispatcherObject* self, BaseObject* request, MethodEnv* env)
{
    if (atomToBoolean(field(env, self, "m_bDestroyed"))) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return;
    }
    if (!request)
        return;
    if (atomToBoolean(field(env, self, "m_bWaitingResponse"))) {
        push(env, field(env, self, "m_arrMsgQueue"), request->toAtom());
        return;
    }
    setField(env, self, "m_bWaitingResponse", trueAtom);
    setField(env, self, "m_nStatusCode", Ai(env, 0));
    setField(env, self, "m_oCurrentRequest", request->toAtom());
    Atom loader = tapestry::libscreen::make(env, "lumen.net", "URLLoader");
    setField(env, self, "m_urlLoader", loader);
    listenToLoader(env, self, loader, true);
    callMethod(env, loader, "load", { getProperty(env, request->toAtom(), "Request") });
}

void qxTinCan_SendRequestNow(EventDispatcherObject* self, BaseObject* request, MethodEnv* env)
{
    if (!request)
        return;
    Atom loader = tapestry::libscreen::make(env, "lumen.net", "URLLoader");
    for (const char* type : { "complete", "ioError" })
        tapestry::course::listen(env, loader, type, ownListener(env, self, "HandleLoadNowComplete"));
    push(env, field(env, self, "m_arrLoadersNow"), loader);
    callMethod(env, loader, "load", { getProperty(env, request->toAtom(), "Request") });
}

void qxTinCan_HandleStatus(EventDispatcherObject* self, generated::HTTPStatusEventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom status = getProperty(env, A(reinterpret_cast<BaseObject*>(event)), "status");
    setField(env, self, "m_nStatusCode", Ai(env, atomToInt32(status)));
}

void qxTinCan_HandleLoadComplete(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom loader = field(env, self, "m_urlLoader");
    if (!isNothing(loader))
        listenToLoader(env, self, loader, false);
    bool failed = event && tapestry::course::isIOErrorEvent(env, event->toAtom());
    Atom current = field(env, self, "m_oCurrentRequest");
    int32_t type = requestTypeOf(env, current);
    int32_t status = intField(env, self, "m_nStatusCode");
    if (failed) {
        if (type == kRequestResumeRestore && status == 404) {
            trace(env, u"No Resume data");
            setField(env, self, "m_strResumeData", textAtom(env, ""));
        } else {
            trace(env, type == kRequestExit ? u"Exit" : u"ERROR: Error communicating with TinCan API");
        }
    }
    if (type == kRequestExit) {
        callMethod(env, self->toAtom(), "Destroy");
        return;
    }
    if (type == kRequestResumeRestore && status != 401) {
        if (!failed && !isNothing(loader)) {
            Atom data = getProperty(env, loader, "data");
            setField(env, self, "m_strResumeData",
                textAtom(env, resumeTextOf(env, isNothing(data) ? std::u16string() : textOf(env, data))));
        }
        setField(env, self, "m_bResumeReady", trueAtom);
        Atom ready = tapestry::course::newEvent(env, "evt_tincan_resume_data");
        callMethod(env, self->toAtom(), "dispatchEvent", { ready });
    } else if (failed && !atomToBoolean(field(env, self, "m_bDestroyOnComplete"))) {
        // The queue stays blocked behind the dialog.
        if (status == 401)
            openDialog(env, self, kDialogSessionExpired, "HandleServerErrClosed");
        else
            openDialog(env, self, kDialogServerRetry, "HandleServerErrClosedRetry");
        return;
    }
    nextRequest(env, self);
}

void qxTinCan_HandleLoadNowComplete(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom loader = getProperty(env, event->toAtom(), "target");
    if (!atomIsObject(loader))
        return;
    for (const char* type : { "complete", "ioError" })
        tapestry::course::unlisten(env, loader, type, ownListener(env, self, "HandleLoadNowComplete"));
    Atom running = field(env, self, "m_arrLoadersNow");
    for (uint32_t i = 0; i < countOf(env, running); ++i) {
        if (itemOf(env, running, i) == loader) {
            callMethod(env, running, "splice", { Ai(env, static_cast<int32_t>(i)), Ai(env, 1) });
            break;
        }
    }
}

void qxTinCan_HandleServerErrClosed(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (event)
        tapestry::course::unlisten(env, getProperty(env, event->toAtom(), "target"), "error_closed",
            ownListener(env, self, "HandleServerErrClosed"));
    showCourseLibrary(env, self);
}

void qxTinCan_HandleServerErrClosedRetry(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom dialog = event ? getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (atomIsObject(dialog))
        tapestry::course::unlisten(env, dialog, "error_closed", ownListener(env, self, "HandleServerErrClosedRetry"));
    if (atomIsObject(dialog) && atomToInt32(getProperty(env, dialog, "SelectedButton")) == kRetryButton) {
        setField(env, self, "m_bWaitingResponse", falseAtom);
        callMethod(env, self->toAtom(), "SendRequest", { field(env, self, "m_oCurrentRequest") });
        return;
    }
    showCourseLibrary(env, self);
}

String* qxTinCan__ruuid(EventDispatcherObject*, MethodEnv* env)
{
    // A version-4 UUID from the system's random bytes: one nibble per "x", "y" as (r & 3) | 8.
    static const char pattern[] = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    static const char digits[] = "0123456789abcdef";
    unsigned char random[32];
    size_t got = 0;
    while (got < sizeof(random)) {
        ssize_t n = getrandom(random + got, sizeof(random) - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    std::string out;
    size_t next = 0;
    for (const char* c = pattern; *c; ++c) {
        if (*c != 'x' && *c != 'y') {
            out.push_back(*c);
            continue;
        }
        unsigned r = random[next++] & 15u;
        out.push_back(digits[*c == 'x' ? r : ((r & 3u) | 8u)]);
    }
    return newText(env, out.c_str());
}

void qxTinCan_DestroyOnComplete(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bDestroyOnComplete", trueAtom);
    if (countOf(env, field(env, self, "m_arrMsgQueue")) == 0)
        callMethod(env, self->toAtom(), "NotifyExit");
}

void qxTinCan_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_arrMsgQueue", nullObjectAtom);
    setField(env, self, "m_oTinCanConfig", nullObjectAtom);
    setField(env, self, "m_oActionHandler", nullObjectAtom);
    Atom loader = field(env, self, "m_urlLoader");
    if (!isNothing(loader)) {
        listenToLoader(env, self, loader, false);
        // A request in flight is abandoned.
        ExceptionFrame guard(env->core());
        try {
            callMethod(env, loader, "close");
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
        }
        setField(env, self, "m_urlLoader", nullObjectAtom);
    }
    setField(env, self, "m_strResumeId", textAtom(env, ""));
    setField(env, self, "m_strResumeData", textAtom(env, ""));
    setField(env, self, "m_oCurrentRequest", nullObjectAtom);
    setField(env, self, "m_oPlayer", nullObjectAtom);
    setField(env, self, "m_bDestroyed", trueAtom);
}

// ---- the resume state ----

void qxTinCan_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    stateRequest(env, self, kRequestResumeRestore, "GET", textAtom(env, ""));
}

void qxTinCan_UpdateResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom document = newPlainObject(env);
    setProperty(env, document, "data", text ? A(text) : textAtom(env, ""));
    stateRequest(env, self, kRequestResumeSave, "PUT", A(encodeJsonText(env, document)));
}

String* qxTinCan_ResumeData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, textField(env, self->toAtom(), "m_strResumeData"));
}

bool qxTinCan_ResumeReady_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToBoolean(field(env, self, "m_bResumeReady"));
}

void qxTinCan_ResumeReady_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bResumeReady", A(value));
}

} // namespace mvmplus::courseplayer::compiled
