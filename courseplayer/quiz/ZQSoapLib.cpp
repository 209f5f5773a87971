// The online service's SOAP 1.1 client. Calls go out one at a time through one loader, each in an
// envelope naming the course; a failed startup call ends the course (or, with a host page that
// drives retries, waits for its answer), a failed later call is dropped after telling the page. The
// session opens by three calls in a chain and is refreshed every minute until the course is torn
// down; the player data (resume, viewing summary, results) is sent as one document and mirrored to
// the host page. A response that is no SOAP envelope with a response element is dropped.

#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/library/ScreenSupport.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/quiz/Ids/qxZQEvent.h"
#include "generated/courseplayer/quiz/Ids/qxZQSoapLib.h"
#include "generated/courseplayer/quiz/Ids/qxZQSoapRequest.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/qxZQEvent.h"
#include "generated/courseplayer/quiz/qxZQSoapLib.h"
#include "generated/courseplayer/quiz/qxZQSoapRequest.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <chrono>
#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;
using tapestry::triggers::constructClass;
using tapestry::triggers::courseClass;
using tapestry::triggers::definitionIfAny;
using tapestry::triggers::numberText;
namespace N = ClassNumber;

namespace {

std::u16string unitsOrEmpty(String* text) { return text ? units(text) : std::u16string(); }

const char* kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
const char* kApiPath = "/Mindvault/Services/Content/Api";
const double kRefreshMs = 60000;

std::u16string text(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    return textField(env, self->toAtom(), name);
}

bool on(MethodEnv* env, EventDispatcherObject* self, const char* name) { return atomToBoolean(field(env, self, name)); }

Atom newXml(MethodEnv* env, const std::u16string& source)
{
    return tapestry::libscreen::make(env, "", "XML", { textAtom(env, source) });
}

// The first element of an XML object's elements() (undefined without one).
Atom firstElement(MethodEnv* env, Atom xml)
{
    Atom list = callMethod(env, xml, "elements");
    if (toNumber(callMethod(env, list, "length")) < 1)
        return mvmplus::undefinedAtom;
    return getProperty(env, list, "0");
}

std::u16string localName(MethodEnv* env, Atom xml)
{
    Atom name = callMethod(env, xml, "localName");
    return isNothing(name) ? std::u16string() : textOf(env, name);
}

// The text of a result's member in the response namespace.
std::u16string memberText(MethodEnv* env, EventDispatcherObject* self, Atom result, const char* name)
{
    Atom qname
        = tapestry::libscreen::make(env, "", "QName", { field(env, self, "m_nsBrightlane"), textAtom(env, name) });
    return textOf(env, callMethod(env, callMethod(env, result, "child", { qname }), "toString"));
}

bool isStartup(const std::u16string& command)
{
    return command == u"GetServerInfo" || command == u"GetApiVersion" || command == u"GetSessionId"
        || command == u"GetResumeInfo";
}

const char* startupMessage(const std::u16string& command)
{
    if (command == u"GetServerInfo")
        return "Unable to connect to the server.\nPlease verify you can connect to the internet and relaunch the "
               "course.";
    if (command == u"GetApiVersion")
        return "Unable to retrieve server version.\nPlease verify you can connect to the internet and relaunch the "
               "course.";
    if (command == u"GetSessionId")
        return "Unable to retrieve the session id.\nPlease verify you can connect to the internet and relaunch the "
               "course.";
    return "Unable to retrieve the resume data.\nPlease verify you can connect to the internet and relaunch the "
           "course.";
}

const char* startupHostMessage(const std::u16string& command)
{
    if (command == u"GetServerInfo")
        return "QX_ZQ_CONNECTION_SERVER";
    if (command == u"GetApiVersion")
        return "QX_ZQ_CONNECTION_VERSION";
    if (command == u"GetSessionId")
        return "QX_ZQ_CONNECTION_SESSIONID";
    return "QX_ZQ_CONNECTION_RESUME";
}

void hostMessage(MethodEnv* env, EventDispatcherObject* self, std::initializer_list<Atom> values)
{
    Atom handler = field(env, self, "m_oActionHandler");
    if (!isNothing(handler))
        callMethod(env, handler, "SendHtmlMessage", values);
}

void fatal(MethodEnv* env, EventDispatcherObject* self, const std::u16string& command)
{
    Atom handler = field(env, self, "m_oActionHandler");
    if (!isNothing(handler))
        callMethod(
            env, handler, "FatalError", { textAtom(env, "Connection Error"), textAtom(env, startupMessage(command)) });
}

std::u16string lastCommand(MethodEnv* env, EventDispatcherObject* self)
{
    Atom last = field(env, self, "m_oLastRequest");
    return isNothing(last) ? std::u16string() : textOf(env, getProperty(env, last, "Command"));
}

Atom lumenUtils(MethodEnv* env, const char* name) { return definition(env, "lumen.utils", name); }

void stopRefresh(MethodEnv* env, EventDispatcherObject* self)
{
    double id = toNumber(field(env, self, "m_nRefreshInterval"));
    if (id != 0) {
        callFunction(env, lumenUtils(env, "clearInterval"), { num(env, id) });
        setField(env, self, "m_nRefreshInterval", num(env, 0));
    }
}

void startRefresh(MethodEnv* env, EventDispatcherObject* self)
{
    Atom id = callFunction(env, lumenUtils(env, "setInterval"),
        { tapestry::course::ownMethod(env, self, "SendRefresh"), num(env, kRefreshMs) });
    setField(env, self, "m_nRefreshInterval", id);
}

// The playerdata document: its attributes, then the kept elements present, in order.
Atom playerData(MethodEnv* env, EventDispatcherObject* self, bool withCount, bool resumeOnly)
{
    std::u16string source
        = u"<playerdata sessionid=\"" + xmlAttributeText(env, text(env, self, "m_strSessionId")) + u"\"";
    if (withCount)
        source += u" sendcount=\"" + numberText(env, toNumber(field(env, self, "m_nUpdateCount"))) + u"\"";
    source += u"/>";
    Atom document = newXml(env, source);
    for (const char* name : { "m_xmlResumeData", "m_xmlViewData", "m_xmlResultsData" }) {
        Atom element = field(env, self, name);
        // A copy: a document waiting in the queue keeps its elements when a later one is built.
        if (!isNothing(element))
            callMethod(env, document, "appendChild", { callMethod(env, element, "copy") });
        if (resumeOnly)
            break;
    }
    return document;
}

} // namespace

void script_qxZQ_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { N::qxZQSoapRequest, N::qxZQEvent, N::qxZQSoapLib });
}

// ---- qxZQSoapRequest ----

void qxZQSoapRequest_classInit(ClassClosure*, MethodEnv*) { }

void qxZQSoapRequest_constructor(BaseObject* self, String* command, XMLObject* data, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_strCommand", textAtom(env, unitsOrEmpty(command)));
    setField(env, self, "m_xmlData", data ? data->toAtom() : nullObjectAtom);
}

String* qxZQSoapRequest_Command_get(BaseObject* self, MethodEnv* env)
{
    return newText(env, textField(env, self->toAtom(), "m_strCommand"));
}

void qxZQSoapRequest_Command_set(BaseObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strCommand", textAtom(env, unitsOrEmpty(value)));
}

XMLObject* qxZQSoapRequest_XMLData_get(BaseObject* self, MethodEnv* env)
{
    Atom data = field(env, self, "m_xmlData");
    return isNothing(data) ? nullptr : static_cast<XMLObject*>(atomObject(data));
}

void qxZQSoapRequest_XMLData_set(BaseObject* self, XMLObject* value, MethodEnv* env)
{
    setField(env, self, "m_xmlData", value ? value->toAtom() : nullObjectAtom);
}

// ---- qxZQEvent ----

void qxZQEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(env, self, "EVENT_ZQ_READY", textAtom(env, "evt_zq_ready"));
    tapestry::triggers::initConstant(env, self, "EVENT_ZQ_RESUME_READY", textAtom(env, "evt_zq_resume_ready"));
}

void qxZQEvent_constructor(tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* qxZQEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    Atom copy = constructClass(env, courseClass(env, N::qxZQEvent),
        { getProperty(env, self->toAtom(), "type"), getProperty(env, self->toAtom(), "bubbles"),
            getProperty(env, self->toAtom(), "cancelable") });
    return static_cast<tapestry::EventObject*>(atomObject(copy));
}

String* qxZQEvent_toString(tapestry::EventObject* self, MethodEnv* env)
{
    Atom names[4]
        = { textAtom(env, "type"), textAtom(env, "bubbles"), textAtom(env, "cancelable"), textAtom(env, "eventPhase") };
    return mvmplus::api::compiled::Event_formatToString(self, newText(env, "qxZQEvent"), names, 4, env);
}

// ---- qxZQSoapLib: messages and transport ----

void qxZQSoapLib_classInit(ClassClosure* self, MethodEnv* env)
{
    const char* commands[][2] = { { "ZQ_CMD_GET_SERVER_INFO", "GetServerInfo" },
        { "ZQ_CMD_GET_VERSION", "GetApiVersion" }, { "ZQ_CMD_GET_SESSION_ID", "GetSessionId" },
        { "ZQ_CMD_GET_RESUME", "GetResumeInfo" }, { "ZQ_CMD_REFRESH_SESSION", "RefreshSession" },
        { "ZQ_CMD_SAVE_RESUME", "SaveResume" }, { "ZQ_CMD_SAVE_PLAYER_DATA", "SavePlayerData" } };
    for (const auto& [name, command] : commands)
        tapestry::triggers::initConstant(env, self, name, textAtom(env, command));
    setProperty(env, self->toAtom(), "ServiceOrigin", textAtom(env, "https://quillnet.example"));
    setProperty(env, self->toAtom(), "ResponseNamespace",
        textAtom(env, "https://quillnet.example/Mindvault/Services/Content/Api"));
}

void qxZQSoapLib_constructor(EventDispatcherObject* self, String* contentUrl, String* baseUrl, MethodEnv* env)
{
    constructBase(env, self, {});
    Atom cls = courseClass(env, N::qxZQSoapLib)->toAtom();
    setField(env, self, "m_strServerUrl", textAtom(env, textOf(env, getProperty(env, cls, "ServiceOrigin"))));
    setField(env, self, "m_nsBrightlane",
        tapestry::libscreen::make(
            env, "", "Namespace", { textAtom(env, textOf(env, getProperty(env, cls, "ResponseNamespace"))) }));
    setField(env, self, "m_nsSoap", tapestry::libscreen::make(env, "", "Namespace", { textAtom(env, kSoapNamespace) }));
    setField(env, self, "m_strResumeData", textAtom(env, ""));

    Atom external = definitionIfAny(env, "lumen.external", "ExternalInterface");
    ExceptionFrame guard(env->core());
    try {
        if (atomIsObject(external) && atomToBoolean(getProperty(env, external, "available"))) {
            callMethod(env, external, "addCallback",
                { textAtom(env, "RetryZQCommand"), tapestry::course::ownMethod(env, self, "RetryZQCommand") });
            setField(env, self, "m_bRetryEnabled", trueAtom);
        }
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        trace(env, u"WARNING: qxZQSoapLib cannot create external interface");
    }

    double millis = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    setField(env, self, "m_strSessionId", textAtom(env, numberText(env, millis)));
    setField(env, self, "m_strBase", textAtom(env, unitsOrEmpty(baseUrl)));
    setField(env, self, "m_strContentUrl", textAtom(env, unitsOrEmpty(contentUrl)));
    setField(env, self, "m_arrRequestQueue", newArray(env));
    Atom loader = tapestry::libscreen::make(env, "lumen.net", "URLLoader");
    for (const char* type : { "complete", "ioError", "securityError" })
        tapestry::course::listen(env, loader, type, tapestry::course::ownMethod(env, self, "ResponseHandler"));
    setField(env, self, "m_oLoader", loader);
}

XMLObject* qxZQSoapLib_FormatMsgXml(EventDispatcherObject* self, String* command, XMLObject* body, MethodEnv* env)
{
    std::u16string name = unitsOrEmpty(command);
    std::u16string source = u"<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            u"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\""
        + tapestry::triggers::u(kSoapNamespace) + u"\"><soap:Body><" + name + u" xmlns=\""
        + xmlAttributeText(env, text(env, self, "m_strServerUrl") + tapestry::triggers::u(kApiPath))
        + u"\"><contentUrl>" + markupEscaped(text(env, self, "m_strContentUrl"), { .quotes = false })
        + u"</contentUrl></" + name + u"></soap:Body></soap:Envelope>";
    Atom envelope = newXml(env, source);
    if (body)
        callMethod(env, firstElement(env, firstElement(env, envelope)), "appendChild", { body->toAtom() });
    return static_cast<XMLObject*>(atomObject(envelope));
}

void qxZQSoapLib_PostZQRequest(
    EventDispatcherObject* self, String* command, XMLObject* body, bool first, MethodEnv* env)
{
    Atom request = constructClass(env, courseClass(env, N::qxZQSoapRequest),
        { textAtom(env, unitsOrEmpty(command)), body ? body->toAtom() : nullObjectAtom });
    callMethod(env, field(env, self, "m_arrRequestQueue"), first ? "unshift" : "push", { request });
    callMethod(env, self->toAtom(), "SendNextZQRequest");
}

void qxZQSoapLib_SendNextZQRequest(EventDispatcherObject* self, MethodEnv* env)
{
    Atom queue = field(env, self, "m_arrRequestQueue");
    if (on(env, self, "m_bWaitingResponse") || lengthOf(env, queue) == 0)
        return;
    Atom request = callMethod(env, queue, "shift");
    std::u16string command = textOf(env, getProperty(env, request, "Command"));
    Atom envelope = callMethod(
        env, self->toAtom(), "FormatMsgXml", { textAtom(env, command), getProperty(env, request, "XMLData") });
    setField(env, self, "m_oLastRequest", request);
    setField(env, self, "m_bWaitingResponse", trueAtom);

    std::u16string server = text(env, self, "m_strServerUrl");
    std::u16string base = text(env, self, "m_strBase");
    bool info = command == u"GetServerInfo";
    std::u16string url = base + (info ? u"/server.asmx" : u"/services/content/api.asmx");
    std::u16string action = info ? server + u"/" + command : server + tapestry::triggers::u(kApiPath) + u"/" + command;
    Atom urlRequest = tapestry::libscreen::make(env, "lumen.net", "URLRequest", { textAtom(env, url) });
    setProperty(env, urlRequest, "data", callMethod(env, envelope, "toXMLString"));
    setProperty(env, urlRequest, "contentType", textAtom(env, "text/xml"));
    setProperty(env, urlRequest, "method", textAtom(env, "POST"));
    Atom headers = newArray(env);
    push(env, headers,
        tapestry::libscreen::make(
            env, "lumen.net", "URLRequestHeader", { textAtom(env, "soapaction"), textAtom(env, action) }));
    setProperty(env, urlRequest, "requestHeaders", headers);
    callMethod(env, field(env, self, "m_oLoader"), "load", { urlRequest });
}

void qxZQSoapLib_ResponseHandler(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    std::u16string type = textOf(env, getProperty(env, event->toAtom(), "type"));
    if (type != u"ioError" && type != u"securityError") {
        setField(env, self, "m_bWaitingResponse", falseAtom);
        ExceptionFrame guard(env->core());
        try {
            Atom data = getProperty(env, field(env, self, "m_oLoader"), "data");
            callMethod(env, self->toAtom(), "ParseResponseData", { newXml(env, textOf(env, data)) });
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            trace(env, u"WARNING: ZQ Response to " + lastCommand(env, self) + u" is not a SOAP message");
        }
        callMethod(env, self->toAtom(), "SendNextZQRequest");
        return;
    }
    std::u16string command = lastCommand(env, self);
    trace(env, u"ERROR: ZQ Request " + command + u" Failed");
    if (on(env, self, "m_bRetryEnabled")) {
        if (isStartup(command)) {
            // The queue waits for the host page's RetryZQCommand.
            hostMessage(env, self, { textAtom(env, startupHostMessage(command)) });
            return;
        }
        setField(env, self, "m_bWaitingResponse", falseAtom);
        hostMessage(env, self, { textAtom(env, "QX_ZQ_CONNECTION_REFRESH") });
        callMethod(env, self->toAtom(), "SendNextZQRequest");
        return;
    }
    setField(env, self, "m_bWaitingResponse", falseAtom);
    if (isStartup(command))
        fatal(env, self, command);
    else
        hostMessage(env, self, { textAtom(env, "QX_ZQ_CONNECTION_REFRESH") });
    callMethod(env, self->toAtom(), "SendNextZQRequest");
}

void qxZQSoapLib_RetryZQCommand(EventDispatcherObject* self, bool retry, MethodEnv* env)
{
    if (retry) {
        Atom last = field(env, self, "m_oLastRequest");
        if (!isNothing(last))
            callMethod(env, field(env, self, "m_arrRequestQueue"), "unshift", { last });
        setField(env, self, "m_bWaitingResponse", falseAtom);
        callMethod(env, self->toAtom(), "SendNextZQRequest");
        return;
    }
    std::u16string command = lastCommand(env, self);
    if (isStartup(command))
        fatal(env, self, command);
}

void qxZQSoapLib_ParseResponseData(EventDispatcherObject* self, XMLObject* envelope, MethodEnv* env)
{
    if (!envelope)
        return;
    // The first Body element in the SOAP namespace, then its first child.
    Atom body = mvmplus::undefinedAtom;
    Atom elements = callMethod(env, envelope->toAtom(), "elements");
    uint32_t count = static_cast<uint32_t>(toNumber(callMethod(env, elements, "length")));
    for (uint32_t i = 0; i < count && isNothing(body); ++i) {
        Atom element = getProperty(env, elements, std::to_string(i).c_str());
        Atom ns = callMethod(env, element, "namespace");
        if (localName(env, element) == u"Body" && !isNothing(ns)
            && textOf(env, getProperty(env, ns, "uri")) == tapestry::triggers::u(kSoapNamespace))
            body = element;
    }
    if (isNothing(body))
        return;
    Atom children = callMethod(env, body, "children");
    if (toNumber(callMethod(env, children, "length")) < 1)
        return;
    Atom response = getProperty(env, children, "0");
    std::u16string name = localName(env, response);
    const char* handler = name == u"GetServerInfoResponse" ? "OnServerInfo"
        : name == u"GetSessionIdResponse"                  ? "OnSessionId"
        : name == u"GetResumeInfoResponse"                 ? "OnResumeData"
        : name == u"GetApiVersionResponse"                 ? "OnServerVersion"
                                                           : nullptr;
    if (name == u"RefreshSessionResponse") {
        trace(env, u"Received Refesh Response");
        return;
    }
    if (!handler)
        return;
    Atom results = callMethod(env, response, "children");
    if (toNumber(callMethod(env, results, "length")) < 1)
        return;
    callMethod(env, self->toAtom(), handler, { getProperty(env, results, "0") });
}

// ---- qxZQSoapLib: session, resume and player data ----

Atom qxZQSoapLib_ActionHandler_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oActionHandler");
}

void qxZQSoapLib_ActionHandler_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oActionHandler", value);
    callMethod(env, self->toAtom(), "PostZQRequest", { textAtom(env, "GetServerInfo"), nullObjectAtom, falseAtom });
}

bool qxZQSoapLib_ZQPresent_get(EventDispatcherObject* self, MethodEnv* env) { return on(env, self, "m_bZQPresent"); }
bool qxZQSoapLib_Ready_get(EventDispatcherObject* self, MethodEnv* env) { return on(env, self, "m_bReady"); }

String* qxZQSoapLib_ResumeData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, text(env, self, "m_strResumeData"));
}

bool qxZQSoapLib_StoreEverySlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    return on(env, self, "m_bEverySlide");
}

void qxZQSoapLib_StoreEverySlide_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bEverySlide", A(value));
}

void qxZQSoapLib_OnServerInfo(EventDispatcherObject* self, XMLObject* result, MethodEnv* env)
{
    if (result) {
        Atom r = result->toAtom();
        bool ssl = memberText(env, self, r, "UseSsl") == u"true";
        trace(env,
            u"Recieved ServerInfo: Name: " + memberText(env, self, r, "ServerName") + u", Type: "
                + memberText(env, self, r, "ServerType") + u", Version: " + memberText(env, self, r, "ServerVersion")
                + u", SSL: " + (ssl ? u"true" : u"false"));
    }
    callMethod(env, self->toAtom(), "PostZQRequest", { textAtom(env, "GetApiVersion"), nullObjectAtom, falseAtom });
}

void qxZQSoapLib_OnServerVersion(EventDispatcherObject* self, XMLObject* result, MethodEnv* env)
{
    std::u16string version = result ? textOf(env, callMethod(env, result->toAtom(), "toString")) : std::u16string();
    trace(env, u"Recieved ServerVersion: " + version);
    callMethod(env, self->toAtom(), "PostZQRequest", { textAtom(env, "GetSessionId"), nullObjectAtom, falseAtom });
}

void qxZQSoapLib_OnSessionId(EventDispatcherObject* self, XMLObject* result, MethodEnv* env)
{
    std::u16string id = result ? textOf(env, callMethod(env, result->toAtom(), "toString")) : std::u16string();
    setField(env, self, "m_strSessionId", textAtom(env, id));
    setField(env, self, "m_bZQPresent", trueAtom);
    setField(env, self, "m_bReady", trueAtom);
    stopRefresh(env, self);
    startRefresh(env, self);
    callMethod(env, self->toAtom(), "NotifyZQReady");
}

void qxZQSoapLib_OnResumeData(EventDispatcherObject* self, XMLObject* result, MethodEnv* env)
{
    trace(env, u"Recieved ResumeData");
    std::u16string resume = result ? textOf(env, callMethod(env, result->toAtom(), "toString")) : std::u16string();
    setField(env, self, "m_strResumeData", textAtom(env, resume));
    trace(env, u"Resume Length: " + numberText(env, static_cast<double>(resume.size())));
    callMethod(env, self->toAtom(), "NotifyResumeData");
}

void qxZQSoapLib_SendRefresh(EventDispatcherObject* self, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "PostZQRequest", { textAtom(env, "RefreshSession"), nullObjectAtom, falseAtom });
}

void qxZQSoapLib_NotifyZQReady(EventDispatcherObject* self, MethodEnv* env)
{
    Atom event = constructClass(env, courseClass(env, N::qxZQEvent), { textAtom(env, "evt_zq_ready") });
    callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxZQSoapLib_NotifyResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bReady", trueAtom);
    Atom event = constructClass(env, courseClass(env, N::qxZQEvent), { textAtom(env, "evt_zq_resume_ready") });
    callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxZQSoapLib_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bReady", falseAtom);
    callMethod(env, self->toAtom(), "PostZQRequest", { textAtom(env, "GetResumeInfo"), nullObjectAtom, falseAtom });
}

void qxZQSoapLib_UpdateResumeData(EventDispatcherObject* self, XMLObject* element, MethodEnv* env)
{
    setField(env, self, "m_xmlResumeData", element ? element->toAtom() : nullObjectAtom);
    if (on(env, self, "m_bEverySlide")) {
        // A save counts as activity: the next refresh is a full minute away.
        stopRefresh(env, self);
        startRefresh(env, self);
        callMethod(env, self->toAtom(), "PostZQRequest",
            { textAtom(env, "SaveResume"), playerData(env, self, false, true), falseAtom });
    }
    callMethod(env, self->toAtom(), "SendHtmlUpdate");
}

void qxZQSoapLib_UpdateViewData(EventDispatcherObject* self, XMLObject* element, MethodEnv* env)
{
    setField(env, self, "m_xmlViewData", element ? element->toAtom() : nullObjectAtom);
    callMethod(env, self->toAtom(), "SendHtmlUpdate");
}

void qxZQSoapLib_UpdateResultsData(EventDispatcherObject* self, XMLObject* element, bool mirror, MethodEnv* env)
{
    setField(env, self, "m_xmlResultsData", element ? element->toAtom() : nullObjectAtom);
    if (mirror)
        callMethod(env, self->toAtom(), "SendHtmlUpdate");
}

void qxZQSoapLib_SendResultsData(EventDispatcherObject* self, MethodEnv* env)
{
    trace(env, u"SendResultsData");
    Atom document = playerData(env, self, true, false);
    setField(env, self, "m_nUpdateCount", num(env, toNumber(field(env, self, "m_nUpdateCount")) + 1));
    callMethod(env, self->toAtom(), "PostZQRequest", { textAtom(env, "SavePlayerData"), document, trueAtom });
    hostMessage(env, self, { textAtom(env, "QX_ClearZQData") });
}

void qxZQSoapLib_SendHtmlUpdate(EventDispatcherObject* self, MethodEnv* env)
{
    Atom document = playerData(env, self, true, false);
    Atom envelope = callMethod(env, self->toAtom(), "FormatMsgXml", { textAtom(env, "SavePlayerData"), document });
    if (!on(env, self, "m_bZQPresent"))
        return;
    if (toNumber(callMethod(env, callMethod(env, document, "children"), "length")) < 1) {
        hostMessage(env, self, { textAtom(env, "QX_ClearZQData") });
        return;
    }
    hostMessage(env, self,
        { textAtom(env, "QX_StoreZQData"), textAtom(env, text(env, self, "m_strBase") + u"/services/content/api.asmx"),
            textAtom(env, text(env, self, "m_strServerUrl") + tapestry::triggers::u(kApiPath) + u"/SavePlayerData"),
            callMethod(env, envelope, "toXMLString") });
}

void qxZQSoapLib_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    stopRefresh(env, self);
    setField(env, self, "m_arrRequestQueue", newArray(env));
}

} // namespace mvmplus::courseplayer::compiled
