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
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Namespace.h"
#include "generated/builtin/BuiltinLibrary/Ids/QName.h"
#include "generated/courseplayer/quiz/Ids/qxZQEvent.h"
#include "generated/courseplayer/quiz/Ids/qxZQSoapLib.h"
#include "generated/courseplayer/quiz/Ids/qxZQSoapRequest.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/qxZQEvent.h"
#include "generated/courseplayer/quiz/qxZQSoapLib.h"
#include "generated/courseplayer/quiz/qxZQSoapRequest.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/quiz/Slots/qxZQEvent.h"
#include "generated/courseplayer/quiz/Slots/qxZQSoapLib.h"
#include "generated/courseplayer/quiz/Slots/qxZQSoapRequest.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include <chrono>
#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;
using tapestry::kit::constructClass;
using tapestry::kit::courseClass;
using tapestry::kit::definitionIfAny;
using tapestry::kit::numberText;
namespace N = ClassNumber;

namespace {

std::u16string unitsOrEmpty(String* text) { return text ? units(text) : std::u16string(); }

const char* kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
const char* kApiPath = "/Mindvault/Services/Content/Api";
const double kRefreshMs = 60000;

Atom newXml(MethodEnv* env, const std::u16string& source)
{
    return construct(env, builtin::Type::XML, textAtom(env, source));
}

// The first element of an XML object's elements() (undefined without one).
Atom firstElement(MethodEnv* env, Atom xml)
{
    Atom list = call(env, builtin::Member::XML_elements, xml);
    if (toNumber(call(env, builtin::Member::XML_length, list)) < 1)
        return mvmplus::undefinedAtom;
    return dynamicProperty(env, list, "0");
}

std::u16string localName(MethodEnv* env, Atom xml)
{
    Atom name = call(env, builtin::Member::XML_localName, xml);
    return isNothing(name) ? std::u16string() : textOf(env, name);
}

// The text of a result's member in the response namespace.
std::u16string memberText(MethodEnv* env, EventDispatcherObject* self, Atom result, const char* name)
{
    Atom qname = construct(
        env, builtin::Type::QName, A(slots<qxZQSoapLibInstanceSlots>(env, self)->m_nsBrightlane), textAtom(env, name));
    return textOf(env, call(env, builtin::Member::XML_toString, call(env, builtin::Member::XML_child, result, qname)));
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
    Atom handler = slots<qxZQSoapLibInstanceSlots>(env, self)->m_oActionHandler;
    if (!isNothing(handler))
        sendMessage(env, handler, values);
}

void fatal(MethodEnv* env, EventDispatcherObject* self, const std::u16string& command)
{
    Atom handler = slots<qxZQSoapLibInstanceSlots>(env, self)->m_oActionHandler;
    if (!isNothing(handler))
        call(env, Member::qxActionHandler_FatalError, handler, textAtom(env, "Connection Error"),
            textAtom(env, startupMessage(command)));
}

std::u16string lastCommand(MethodEnv* env, EventDispatcherObject* self)
{
    Atom last = A(slots<qxZQSoapLibInstanceSlots>(env, self)->m_oLastRequest);
    return isNothing(last) ? std::u16string() : textOf(env, get(env, Member::qxZQSoapRequest_Command, last));
}

Atom lumenUtils(MethodEnv* env, const char* name) { return definition(env, "lumen.utils", name); }

void stopRefresh(MethodEnv* env, EventDispatcherObject* self)
{
    qxZQSoapLibInstanceSlots* zQSoapLibSlots = slots<qxZQSoapLibInstanceSlots>(env, self);
    double id = zQSoapLibSlots->m_nRefreshInterval;
    if (id != 0) {
        callFunction(env, lumenUtils(env, "clearInterval"), { num(env, id) });
        zQSoapLibSlots->m_nRefreshInterval = 0;
    }
}

void startRefresh(MethodEnv* env, EventDispatcherObject* self)
{
    Atom id = callFunction(env, lumenUtils(env, "setInterval"),
        { boundMethod(env, self, nullObjectAtom, Member::qxZQSoapLib_SendRefresh), num(env, kRefreshMs) });
    storeCoerced(self, &slots<qxZQSoapLibInstanceSlots>(env, self)->m_nRefreshInterval, id);
}

// The playerdata document: its attributes, then the kept elements present, in order.
Atom playerData(MethodEnv* env, EventDispatcherObject* self, bool withCount, bool resumeOnly)
{
    qxZQSoapLibInstanceSlots* zQSoapLibSlots = slots<qxZQSoapLibInstanceSlots>(env, self);
    std::u16string source
        = u"<playerdata sessionid=\"" + xmlAttributeText(env, units(zQSoapLibSlots->m_strSessionId)) + u"\"";
    if (withCount)
        source += u" sendcount=\"" + numberText(env, zQSoapLibSlots->m_nUpdateCount) + u"\"";
    source += u"/>";
    Atom document = newXml(env, source);
    qxZQSoapLibInstanceSlots* soap = zQSoapLibSlots;
    for (mvmplus::XMLObject* kept : { soap->m_xmlResumeData, soap->m_xmlViewData, soap->m_xmlResultsData }) {
        Atom element = A(kept);
        // A copy: a document waiting in the queue keeps its elements when a later one is built.
        if (!isNothing(element))
            call(env, builtin::Member::XML_appendChild, document, call(env, builtin::Member::XML_copy, element));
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
    qxZQSoapRequestInstanceSlots* f = slots<qxZQSoapRequestInstanceSlots>(env, self);
    constructBase(env, self, {});
    storeString(self, &f->m_strCommand, newText(env, unitsOrEmpty(command)));
    storeCoerced(self, &f->m_xmlData, data ? data->toAtom() : nullObjectAtom);
}

String* qxZQSoapRequest_Command_get(BaseObject* self, MethodEnv* env)
{
    return newText(env, units(slots<qxZQSoapRequestInstanceSlots>(env, self)->m_strCommand));
}

void qxZQSoapRequest_Command_set(BaseObject* self, String* value, MethodEnv* env)
{
    storeString(self, &slots<qxZQSoapRequestInstanceSlots>(env, self)->m_strCommand, newText(env, unitsOrEmpty(value)));
}

XMLObject* qxZQSoapRequest_XMLData_get(BaseObject* self, MethodEnv* env)
{
    Atom data = A(slots<qxZQSoapRequestInstanceSlots>(env, self)->m_xmlData);
    return isNothing(data) ? nullptr : static_cast<XMLObject*>(atomObject(data));
}

void qxZQSoapRequest_XMLData_set(BaseObject* self, XMLObject* value, MethodEnv* env)
{
    storeCoerced(
        self, &slots<qxZQSoapRequestInstanceSlots>(env, self)->m_xmlData, value ? value->toAtom() : nullObjectAtom);
}

// ---- qxZQEvent ----

void qxZQEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<qxZQEventClassSlots>(self)->EVENT_ZQ_READY, newText(env, "evt_zq_ready"));
    storeString(
        self, &classSlots<qxZQEventClassSlots>(self)->EVENT_ZQ_RESUME_READY, newText(env, "evt_zq_resume_ready"));
}

void qxZQEvent_constructor(tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* qxZQEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    Atom copy = construct(env, Type::qxZQEvent, get(env, api::Member::Event_type, self->toAtom()),
        get(env, api::Member::Event_bubbles, self->toAtom()), get(env, api::Member::Event_cancelable, self->toAtom()));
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
    const std::pair<String * qxZQSoapLibClassSlots::*, const char*> commands[]
        = { { &qxZQSoapLibClassSlots::ZQ_CMD_GET_SERVER_INFO, "GetServerInfo" },
              { &qxZQSoapLibClassSlots::ZQ_CMD_GET_VERSION, "GetApiVersion" },
              { &qxZQSoapLibClassSlots::ZQ_CMD_GET_SESSION_ID, "GetSessionId" },
              { &qxZQSoapLibClassSlots::ZQ_CMD_GET_RESUME, "GetResumeInfo" },
              { &qxZQSoapLibClassSlots::ZQ_CMD_REFRESH_SESSION, "RefreshSession" },
              { &qxZQSoapLibClassSlots::ZQ_CMD_SAVE_RESUME, "SaveResume" },
              { &qxZQSoapLibClassSlots::ZQ_CMD_SAVE_PLAYER_DATA, "SavePlayerData" } };
    qxZQSoapLibClassSlots* statics = classSlots<qxZQSoapLibClassSlots>(self);
    for (const auto& [slot, text] : commands)
        storeString(self, &(statics->*slot), newText(env, text));
    storeString(self, &statics->ServiceOrigin, newText(env, "https://quillnet.example"));
    storeString(
        self, &statics->ResponseNamespace, newText(env, "https://quillnet.example/Mindvault/Services/Content/Api"));
}

void qxZQSoapLib_constructor(EventDispatcherObject* self, String* contentUrl, String* baseUrl, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    constructBase(env, self, {});
    qxZQSoapLibClassSlots* settings = statics<qxZQSoapLibClassSlots>(env);
    storeString(self, &f->m_strServerUrl, newText(env, textOf(env, A(settings->ServiceOrigin))));
    storeCoerced(self, &f->m_nsBrightlane,
        construct(env, builtin::Type::Namespace, textAtom(env, textOf(env, A(settings->ResponseNamespace)))));
    storeCoerced(self, &f->m_nsSoap, construct(env, builtin::Type::Namespace, textAtom(env, kSoapNamespace)));
    storeString(self, &f->m_strResumeData, newText(env, ""));

    ExceptionFrame guard(env->core());
    try {
        if (atomToBoolean(getStatic(env, api::Member::ExternalInterface_static_available))) {
            callStatic(env, api::Member::ExternalInterface_static_addCallback, textAtom(env, "RetryZQCommand"),
                boundMethod(env, self, nullObjectAtom, Member::qxZQSoapLib_RetryZQCommand));
            f->m_bRetryEnabled = true;
        }
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        trace(env, u"WARNING: qxZQSoapLib cannot create external interface");
    }

    double millis = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    storeString(self, &f->m_strSessionId, newText(env, numberText(env, millis)));
    storeString(self, &f->m_strBase, newText(env, unitsOrEmpty(baseUrl)));
    storeString(self, &f->m_strContentUrl, newText(env, unitsOrEmpty(contentUrl)));
    store(self, &f->m_arrRequestQueue, newArray(env));
    Atom loader = construct(env, api::Type::URLLoader);
    for (const char* type : { "complete", "ioError", "securityError" })
        tapestry::course::listen(
            env, loader, type, boundMethod(env, self, nullObjectAtom, Member::qxZQSoapLib_ResponseHandler));
    storeCoerced(self, &f->m_oLoader, loader);
}

XMLObject* qxZQSoapLib_FormatMsgXml(EventDispatcherObject* self, String* command, XMLObject* body, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    std::u16string name = unitsOrEmpty(command);
    std::u16string source = u"<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            u"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\""
        + tapestry::kit::u(kSoapNamespace) + u"\"><soap:Body><" + name + u" xmlns=\""
        + xmlAttributeText(env, units(f->m_strServerUrl) + tapestry::kit::u(kApiPath)) + u"\"><contentUrl>"
        + markupEscaped(units(f->m_strContentUrl), { .quotes = false }) + u"</contentUrl></" + name
        + u"></soap:Body></soap:Envelope>";
    Atom envelope = newXml(env, source);
    if (body)
        call(env, builtin::Member::XML_appendChild, firstElement(env, firstElement(env, envelope)), body->toAtom());
    return static_cast<XMLObject*>(atomObject(envelope));
}

void qxZQSoapLib_PostZQRequest(
    EventDispatcherObject* self, String* command, XMLObject* body, bool first, MethodEnv* env)
{
    Atom request = construct(
        env, Type::qxZQSoapRequest, textAtom(env, unitsOrEmpty(command)), body ? body->toAtom() : nullObjectAtom);
    Atom queue = A(slots<qxZQSoapLibInstanceSlots>(env, self)->m_arrRequestQueue);
    if (first)
        call(env, builtin::Member::Array_unshift, queue, request);
    else
        call(env, builtin::Member::Array_push, queue, request);
    call(env, Member::qxZQSoapLib_SendNextZQRequest, self->toAtom());
}

void qxZQSoapLib_SendNextZQRequest(EventDispatcherObject* self, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    Atom queue = A(f->m_arrRequestQueue);
    if ((f->m_bWaitingResponse != 0) || lengthOf(env, queue) == 0)
        return;
    Atom request = call(env, builtin::Member::Array_shift, queue);
    std::u16string command = textOf(env, get(env, Member::qxZQSoapRequest_Command, request));
    Atom envelope = call(env, Member::qxZQSoapLib_FormatMsgXml, self->toAtom(), textAtom(env, command),
        get(env, Member::qxZQSoapRequest_XMLData, request));
    storeCoerced(self, &f->m_oLastRequest, request);
    f->m_bWaitingResponse = true;

    std::u16string server = units(f->m_strServerUrl);
    std::u16string base = units(f->m_strBase);
    bool info = command == u"GetServerInfo";
    std::u16string url = base + (info ? u"/server.asmx" : u"/services/content/api.asmx");
    std::u16string action = info ? server + u"/" + command : server + tapestry::kit::u(kApiPath) + u"/" + command;
    Atom urlRequest = construct(env, api::Type::URLRequest, textAtom(env, url));
    set(env, api::Member::URLRequest_data, urlRequest, call(env, builtin::Member::XML_toXMLString, envelope));
    set(env, api::Member::URLRequest_contentType, urlRequest, textAtom(env, "text/xml"));
    set(env, api::Member::URLRequest_method, urlRequest, textAtom(env, "POST"));
    Atom headers = newArray(env);
    push(env, headers, construct(env, api::Type::URLRequestHeader, textAtom(env, "soapaction"), textAtom(env, action)));
    set(env, api::Member::URLRequest_requestHeaders, urlRequest, headers);
    call(env, api::Member::URLLoader_load, A(f->m_oLoader), urlRequest);
}

void qxZQSoapLib_ResponseHandler(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    std::u16string type = textOf(env, get(env, api::Member::Event_type, event->toAtom()));
    if (type != u"ioError" && type != u"securityError") {
        f->m_bWaitingResponse = false;
        ExceptionFrame guard(env->core());
        try {
            Atom data = slotsOf<api::URLLoaderInstanceSlots>(env, A(f->m_oLoader))->data;
            call(env, Member::qxZQSoapLib_ParseResponseData, self->toAtom(), newXml(env, textOf(env, data)));
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            trace(env, u"WARNING: ZQ Response to " + lastCommand(env, self) + u" is not a SOAP message");
        }
        call(env, Member::qxZQSoapLib_SendNextZQRequest, self->toAtom());
        return;
    }
    std::u16string command = lastCommand(env, self);
    trace(env, u"ERROR: ZQ Request " + command + u" Failed");
    if (f->m_bRetryEnabled) {
        if (isStartup(command)) {
            // The queue waits for the host page's RetryZQCommand.
            hostMessage(env, self, { textAtom(env, startupHostMessage(command)) });
            return;
        }
        f->m_bWaitingResponse = false;
        hostMessage(env, self, { textAtom(env, "QX_ZQ_CONNECTION_REFRESH") });
        call(env, Member::qxZQSoapLib_SendNextZQRequest, self->toAtom());
        return;
    }
    f->m_bWaitingResponse = false;
    if (isStartup(command))
        fatal(env, self, command);
    else
        hostMessage(env, self, { textAtom(env, "QX_ZQ_CONNECTION_REFRESH") });
    call(env, Member::qxZQSoapLib_SendNextZQRequest, self->toAtom());
}

void qxZQSoapLib_RetryZQCommand(EventDispatcherObject* self, bool retry, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    if (retry) {
        Atom last = A(f->m_oLastRequest);
        if (!isNothing(last))
            call(env, builtin::Member::Array_unshift, A(f->m_arrRequestQueue), last);
        f->m_bWaitingResponse = false;
        call(env, Member::qxZQSoapLib_SendNextZQRequest, self->toAtom());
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
    Atom elements = call(env, builtin::Member::XML_elements, envelope->toAtom());
    uint32_t count = static_cast<uint32_t>(toNumber(call(env, builtin::Member::XML_length, elements)));
    for (uint32_t i = 0; i < count && isNothing(body); ++i) {
        Atom element = dynamicProperty(env, elements, std::to_string(i).c_str());
        Atom ns = call(env, builtin::Member::XML_namespace_, element);
        if (localName(env, element) == u"Body" && !isNothing(ns)
            && textOf(env, get(env, builtin::Member::Namespace_uri, ns)) == tapestry::kit::u(kSoapNamespace))
            body = element;
    }
    if (isNothing(body))
        return;
    Atom children = call(env, builtin::Member::XML_children, body);
    if (toNumber(call(env, builtin::Member::XML_length, children)) < 1)
        return;
    Atom response = dynamicProperty(env, children, "0");
    std::u16string name = localName(env, response);
    const mvmplus::MethodRef<LibraryTag, 1, 1>* handler = name == u"GetServerInfoResponse"
        ? &Member::qxZQSoapLib_OnServerInfo
        : name == u"GetSessionIdResponse"  ? &Member::qxZQSoapLib_OnSessionId
        : name == u"GetResumeInfoResponse" ? &Member::qxZQSoapLib_OnResumeData
        : name == u"GetApiVersionResponse" ? &Member::qxZQSoapLib_OnServerVersion
                                           : nullptr;
    if (name == u"RefreshSessionResponse") {
        trace(env, u"Received Refesh Response");
        return;
    }
    if (!handler)
        return;
    Atom results = call(env, builtin::Member::XML_children, response);
    if (toNumber(call(env, builtin::Member::XML_length, results)) < 1)
        return;
    call(env, *handler, self->toAtom(), dynamicProperty(env, results, "0"));
}

// ---- qxZQSoapLib: session, resume and player data ----

Atom qxZQSoapLib_ActionHandler_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxZQSoapLibInstanceSlots>(env, self)->m_oActionHandler;
}

void qxZQSoapLib_ActionHandler_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeCoerced(self, &slots<qxZQSoapLibInstanceSlots>(env, self)->m_oActionHandler, value);
    call(env, Member::qxZQSoapLib_PostZQRequest, self->toAtom(), textAtom(env, "GetServerInfo"), nullObjectAtom,
        falseAtom);
}

bool qxZQSoapLib_ZQPresent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxZQSoapLibInstanceSlots>(env, self)->m_bZQPresent != 0);
}
bool qxZQSoapLib_Ready_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxZQSoapLibInstanceSlots>(env, self)->m_bReady != 0);
}

String* qxZQSoapLib_ResumeData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(slots<qxZQSoapLibInstanceSlots>(env, self)->m_strResumeData));
}

bool qxZQSoapLib_StoreEverySlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxZQSoapLibInstanceSlots>(env, self)->m_bEverySlide != 0);
}

void qxZQSoapLib_StoreEverySlide_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    slots<qxZQSoapLibInstanceSlots>(env, self)->m_bEverySlide = value;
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
    call(env, Member::qxZQSoapLib_PostZQRequest, self->toAtom(), textAtom(env, "GetApiVersion"), nullObjectAtom,
        falseAtom);
}

void qxZQSoapLib_OnServerVersion(EventDispatcherObject* self, XMLObject* result, MethodEnv* env)
{
    std::u16string version
        = result ? textOf(env, call(env, builtin::Member::XML_toString, result->toAtom())) : std::u16string();
    trace(env, u"Recieved ServerVersion: " + version);
    call(env, Member::qxZQSoapLib_PostZQRequest, self->toAtom(), textAtom(env, "GetSessionId"), nullObjectAtom,
        falseAtom);
}

void qxZQSoapLib_OnSessionId(EventDispatcherObject* self, XMLObject* result, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    std::u16string id
        = result ? textOf(env, call(env, builtin::Member::XML_toString, result->toAtom())) : std::u16string();
    storeString(self, &f->m_strSessionId, newText(env, id));
    f->m_bZQPresent = true;
    f->m_bReady = true;
    stopRefresh(env, self);
    startRefresh(env, self);
    call(env, Member::qxZQSoapLib_NotifyZQReady, self->toAtom());
}

void qxZQSoapLib_OnResumeData(EventDispatcherObject* self, XMLObject* result, MethodEnv* env)
{
    trace(env, u"Recieved ResumeData");
    std::u16string resume
        = result ? textOf(env, call(env, builtin::Member::XML_toString, result->toAtom())) : std::u16string();
    storeString(self, &slots<qxZQSoapLibInstanceSlots>(env, self)->m_strResumeData, newText(env, resume));
    trace(env, u"Resume Length: " + numberText(env, static_cast<double>(resume.size())));
    call(env, Member::qxZQSoapLib_NotifyResumeData, self->toAtom());
}

void qxZQSoapLib_SendRefresh(EventDispatcherObject* self, MethodEnv* env)
{
    call(env, Member::qxZQSoapLib_PostZQRequest, self->toAtom(), textAtom(env, "RefreshSession"), nullObjectAtom,
        falseAtom);
}

void qxZQSoapLib_NotifyZQReady(EventDispatcherObject* self, MethodEnv* env)
{
    Atom event = construct(env, Type::qxZQEvent, textAtom(env, "evt_zq_ready"));
    call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void qxZQSoapLib_NotifyResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    slots<qxZQSoapLibInstanceSlots>(env, self)->m_bReady = true;
    Atom event = construct(env, Type::qxZQEvent, textAtom(env, "evt_zq_resume_ready"));
    call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void qxZQSoapLib_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    slots<qxZQSoapLibInstanceSlots>(env, self)->m_bReady = false;
    call(env, Member::qxZQSoapLib_PostZQRequest, self->toAtom(), textAtom(env, "GetResumeInfo"), nullObjectAtom,
        falseAtom);
}

void qxZQSoapLib_UpdateResumeData(EventDispatcherObject* self, XMLObject* element, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    storeCoerced(self, &f->m_xmlResumeData, element ? element->toAtom() : nullObjectAtom);
    if (f->m_bEverySlide) {
        // A save counts as activity: the next refresh is a full minute away.
        stopRefresh(env, self);
        startRefresh(env, self);
        call(env, Member::qxZQSoapLib_PostZQRequest, self->toAtom(), textAtom(env, "SaveResume"),
            playerData(env, self, false, true), falseAtom);
    }
    call(env, Member::qxZQSoapLib_SendHtmlUpdate, self->toAtom());
}

void qxZQSoapLib_UpdateViewData(EventDispatcherObject* self, XMLObject* element, MethodEnv* env)
{
    storeCoerced(
        self, &slots<qxZQSoapLibInstanceSlots>(env, self)->m_xmlViewData, element ? element->toAtom() : nullObjectAtom);
    call(env, Member::qxZQSoapLib_SendHtmlUpdate, self->toAtom());
}

void qxZQSoapLib_UpdateResultsData(EventDispatcherObject* self, XMLObject* element, bool mirror, MethodEnv* env)
{
    storeCoerced(self, &slots<qxZQSoapLibInstanceSlots>(env, self)->m_xmlResultsData,
        element ? element->toAtom() : nullObjectAtom);
    if (mirror)
        call(env, Member::qxZQSoapLib_SendHtmlUpdate, self->toAtom());
}

void qxZQSoapLib_SendResultsData(EventDispatcherObject* self, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    trace(env, u"SendResultsData");
    Atom document = playerData(env, self, true, false);
    storeCoerced(self, &f->m_nUpdateCount, num(env, f->m_nUpdateCount + 1));
    call(env, Member::qxZQSoapLib_PostZQRequest, self->toAtom(), textAtom(env, "SavePlayerData"), document, trueAtom);
    hostMessage(env, self, { textAtom(env, "QX_ClearZQData") });
}

void qxZQSoapLib_SendHtmlUpdate(EventDispatcherObject* self, MethodEnv* env)
{
    qxZQSoapLibInstanceSlots* f = slots<qxZQSoapLibInstanceSlots>(env, self);
    Atom document = playerData(env, self, true, false);
    Atom envelope
        = call(env, Member::qxZQSoapLib_FormatMsgXml, self->toAtom(), textAtom(env, "SavePlayerData"), document);
    if (!(f->m_bZQPresent != 0))
        return;
    if (toNumber(call(env, builtin::Member::XML_length, call(env, builtin::Member::XML_children, document))) < 1) {
        hostMessage(env, self, { textAtom(env, "QX_ClearZQData") });
        return;
    }
    hostMessage(env, self,
        { textAtom(env, "QX_StoreZQData"), textAtom(env, units(f->m_strBase) + u"/services/content/api.asmx"),
            textAtom(env, units(f->m_strServerUrl) + tapestry::kit::u(kApiPath) + u"/SavePlayerData"),
            call(env, builtin::Member::XML_toXMLString, envelope) });
}

void qxZQSoapLib_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    stopRefresh(env, self);
    store(self, &slots<qxZQSoapLibInstanceSlots>(env, self)->m_arrRequestQueue, newArray(env));
}

} // namespace mvmplus::courseplayer::compiled
