// The xAPI client's transport and resume state. Every call goes out as a POST in the alternate
// request form: the real method in the URL's "method" parameter, the parameters, the headers and the
// body as form fields. One request of the queue is in flight at a time; a failure blocks the queue
// behind a dialog (retry or leave) unless the client is draining for close-down. Background
// statements go beside the queue and their outcome is not looked at. The resume state is one state
// document {"data": text}, read before the course starts and written whenever the course saves.
// A statement or a state request goes out only with its learner: while the configuration has no
// actor (the launch gave none, or none that reads as JSON), statements and the latest resume state
// wait in the encrypted local store beside the stored launch parameters, under the course's activity
// id; a read of the resume state answers with the kept one, on a later turn as a read's answer
// comes. The next client of that course that has a learner puts them ahead of its own requests (a
// record store refuses a statement or a state request without its learner, and the queue itself
// lives no longer than its client).

#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/library/ScreenSupport.h"
#include "courseplayer/quiz/JsonText.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EncryptedLocalStore.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanRequest.h"
#include "generated/courseplayer/quiz/qxTinCan.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLVariables.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/quiz/Slots/qxTinCan.h"
#include <string>
#include <sys/random.h>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;
using tapestry::kit::constructClass;
using tapestry::kit::courseClass;
namespace N = ClassNumber;

namespace {

constexpr int32_t kRequestResumeSave = 1;
constexpr int32_t kRequestResumeRestore = 2;
constexpr int32_t kRequestTracking = 3;
constexpr int32_t kRequestBackground = 4;
constexpr int32_t kRequestExit = 5;
// The dialogs of iosError: the retry offer and the expired session.
constexpr int32_t kDialogServerRetry = 8;
constexpr int32_t kDialogSessionExpired = 9;
constexpr int32_t kRetryButton = 1;

Atom requestConfig(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<qxTinCanInstanceSlots>(env, self)->m_oTinCanConfig);
}

void listenToLoader(MethodEnv* env, EventDispatcherObject* self, Atom loader, bool on)
{
    auto each = on ? tapestry::course::listen : tapestry::course::unlisten;
    each(env, loader, "ioError", boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleLoadComplete));
    each(env, loader, "complete", boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleLoadComplete));
    each(env, loader, "httpStatus", boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleStatus));
}

int32_t requestTypeOf(MethodEnv* env, Atom request)
{
    return isNothing(request) ? -1 : atomToInt32(get(env, Member::qxTinCanRequest_Type, request));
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
    addPair(env, params, textAtom(env, "activityId"), call(env, Member::qxTinCanConfig_FormatUri, config));
    bool modern = toNumber(get(env, Member::qxTinCanConfig_Version, config)) >= 1;
    addPair(env, params, textAtom(env, modern ? "agent" : "actor"),
        A(encodeJsonText(env, get(env, Member::qxTinCanConfig_Actor, config))));
    addPair(env, params, textAtom(env, "stateId"), A(slots<qxTinCanInstanceSlots>(env, self)->m_strResumeId));
    if (atomToBoolean(get(env, Member::qxTinCanConfig_HasRegistration, config)))
        addPair(env, params, textAtom(env, "registration"), get(env, Member::qxTinCanConfig_Registration, config));
    return params;
}

void stateRequest(MethodEnv* env, EventDispatcherObject* self, int32_t type, const char* method, Atom content)
{
    if (isNothing(requestConfig(env, self))) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return;
    }
    Atom config = requestConfig(env, self);
    call(env, Member::qxTinCan_ConvertToPost, self->toAtom(), Ai(env, type),
        textAtom(env, textOf(env, get(env, Member::qxTinCanConfig_EndPoint, config)) + u"activities/state"),
        textAtom(env, method), content, call(env, Member::qxTinCanConfig_GetHeaders, config, trueAtom),
        stateParams(env, self));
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
    Atom player = slots<qxTinCanInstanceSlots>(env, self)->m_oPlayer;
    if (atomIsObject(player))
        call(env, Member::qxPlayer_ShowCourseExplorer, player, nullObjectAtom);
}

void openDialog(MethodEnv* env, EventDispatcherObject* self, int32_t id, Atom closed)
{
    // On the player root (the dialog is a system alert: it takes no parent of its own).
    Atom player = slots<qxTinCanInstanceSlots>(env, self)->m_oPlayer;
    bool container = isA(env, player, api::Type::DisplayObjectContainer);
    Atom dialog = construct(env, Type::iosError, container ? player : nullObjectAtom, Ai(env, id), textAtom(env, ""));
    tapestry::course::listen(env, dialog, "error_closed", closed);
}

// The request in flight has finished (whatever its outcome): the next one leaves, or the close-down
// goes on.
void nextRequest(MethodEnv* env, EventDispatcherObject* self)
{
    qxTinCanInstanceSlots* tinCanSlots = slots<qxTinCanInstanceSlots>(env, self);
    tinCanSlots->m_bWaitingResponse = false;
    store(self, &tinCanSlots->m_oCurrentRequest, nullObjectAtom);
    Atom queue = A(tinCanSlots->m_arrMsgQueue);
    if (countOf(env, queue) > 0)
        call(env, Member::qxTinCan_SendRequest, self->toAtom(), call(env, builtin::Member::Array_shift, queue));
    else if (atomToBoolean(A(tinCanSlots->m_bDestroyOnComplete != 0)))
        call(env, Member::qxTinCan_NotifyExit, self->toAtom());
}

// ---- statements and resume state waiting for a learner ----

Atom heldKey(MethodEnv* env, Atom config, const char16_t* kind)
{
    return textAtom(env, kind + textOf(env, call(env, Member::qxTinCanConfig_FormatUri, config)));
}
Atom heldStatementsKey(MethodEnv* env, Atom config) { return heldKey(env, config, u"xapi-held/"); }
Atom heldStateKey(MethodEnv* env, Atom config) { return heldKey(env, config, u"xapi-held-state/"); }

// The text kept under the key: null when there is none or the store cannot be read (traced, naming
// what was kept).
Atom heldText(MethodEnv* env, Atom key, const char16_t* what)
{
    Atom text = nullObjectAtom;
    if (!atomToBoolean(getStatic(env, api::Member::EncryptedLocalStore_static_isSupported)))
        return text;
    std::u16string message;
    bool read = storeCall(
        env,
        [&] {
            Atom item = callStatic(env, api::Member::EncryptedLocalStore_static_getItem, key);
            if (!isNothing(item))
                text = call(env, builtin::Member::ByteArray_readUTFBytes, item,
                    get(env, builtin::Member::ByteArray_length, item));
        },
        message);
    if (!read)
        trace(env, u"ERROR: The " + std::u16string(what) + u" waiting for a learner cannot be read: " + message);
    return text;
}

// Keeps the text under the key (null: the item goes).
void keepHeldText(MethodEnv* env, Atom key, Atom text, const char16_t* what)
{
    std::u16string message;
    bool stored = storeCall(
        env,
        [&] {
            if (isNothing(text)) {
                callStatic(env, api::Member::EncryptedLocalStore_static_removeItem, key);
                return;
            }
            mvmplus::ByteArrayObject* bytes = tapestry::course::newByteArray(env);
            call(env, builtin::Member::ByteArray_writeUTFBytes, bytes->toAtom(), text);
            callStatic(env, api::Member::EncryptedLocalStore_static_setItem, key, bytes->toAtom(), falseAtom);
        },
        message);
    if (!stored)
        trace(env, u"ERROR: The " + std::u16string(what) + u" waiting for a learner cannot be kept: " + message);
}

// The statements of a course that wait for a learner, in the order they were put (an empty list
// when there are none or the store cannot be read).
Atom heldStatements(MethodEnv* env, Atom config)
{
    Atom list = newArray(env);
    Atom text = heldText(env, heldStatementsKey(env, config), u"statements");
    if (isNothing(text))
        return list;
    ExceptionFrame guard(env->core());
    try {
        Atom stored = decodeJsonText(env, atomToString(env->core(), text), true);
        if (isA(env, stored, builtin::Type::Array))
            list = stored;
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        trace(env, u"ERROR: The statements waiting for a learner cannot be read: they are no JSON");
    }
    return list;
}

// Keeps the list as the course's waiting statements (none: the item goes).
void keepHeldStatements(MethodEnv* env, Atom config, Atom list)
{
    keepHeldText(env, heldStatementsKey(env, config),
        countOf(env, list) == 0 ? nullObjectAtom : A(encodeJsonText(env, list)), u"statements");
}

bool learnerKnown(MethodEnv* env, Atom config) { return !isNothing(get(env, Member::qxTinCanConfig_Actor, config)); }

} // namespace

void qxTinCan_SendHeldStatements(EventDispatcherObject* self, MethodEnv* env)
{
    Atom config = requestConfig(env, self);
    if (isNothing(config))
        return;
    if (!learnerKnown(env, config)) {
        trace(env,
            u"WARNING: The launch named no learner (no \"actor\"): the course's statements and resume state wait "
            u"for a launch that names one");
        return;
    }
    Atom held = heldStatements(env, config);
    if (countOf(env, held) > 0) {
        keepHeldStatements(env, config, newArray(env));
        for (uint32_t i = 0; i < countOf(env, held); ++i)
            call(env, Member::qxTinCan_PutStatement, self->toAtom(), itemOf(env, held, i), Ai(env, kRequestTracking));
    }
    Atom state = heldText(env, heldStateKey(env, config), u"resume state");
    if (!isNothing(state)) {
        keepHeldText(env, heldStateKey(env, config), nullObjectAtom, u"resume state");
        call(env, Member::qxTinCan_UpdateResumeData, self->toAtom(), state);
    }
}

void qxTinCan_PutStatement(EventDispatcherObject* self, Atom statement, int32_t type, MethodEnv* env)
{
    Atom config = requestConfig(env, self);
    if (isNothing(config)) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return;
    }
    if (!learnerKnown(env, config)) {
        Atom held = heldStatements(env, config);
        push(env, held, statement);
        keepHeldStatements(env, config, held);
        // The exit statement's completion ends the client; kept, it ends it now.
        if (type == kRequestExit)
            call(env, Member::qxTinCan_Destroy, self->toAtom());
        return;
    }
    setDynamicProperty(env, statement, "actor", get(env, Member::qxTinCanConfig_Actor, config));
    Atom params = newArray(env);
    addPair(env, params, textAtom(env, "statementId"), call(env, Member::qxTinCan__ruuid, self->toAtom()));
    call(env, Member::qxTinCan_ConvertToPost, self->toAtom(), Ai(env, type),
        textAtom(env, textOf(env, get(env, Member::qxTinCanConfig_EndPoint, config)) + u"statements"),
        textAtom(env, "PUT"), A(encodeJsonText(env, statement)),
        call(env, Member::qxTinCanConfig_GetHeaders, config, trueAtom), params);
}

void qxTinCan_ConvertToPost(EventDispatcherObject* self, int32_t type, String* url, String* method, String* content,
    ArrayObject* headers, ArrayObject* params, MethodEnv* env)
{
    Atom vars = construct(env, api::Type::URLVariables);
    for (ArrayObject* list : { params, headers }) {
        if (!list)
            continue;
        for (uint32_t i = 0; i < lengthOf(env, list->toAtom()); ++i) {
            Atom entry = itemOf(env, list->toAtom(), i);
            setDynamicProperty(
                env, vars, mvmplus::atomToString(env->core(), itemOf(env, entry, 0)), itemOf(env, entry, 1));
        }
    }
    if (content && content->length() > 0)
        setDynamicProperty(env, vars, "content", A(content));
    std::u16string target = (url ? units(url) : std::u16string()) + u"?method=" + (method ? units(method) : u"");
    Atom request = construct(env, api::Type::URLRequest, textAtom(env, target));
    set(env, api::Member::URLRequest_method, request, textAtom(env, "POST"));
    set(env, api::Member::URLRequest_data, request, vars);
    Atom wrapped = construct(env, Type::qxTinCanRequest, request, Ai(env, type));
    if (type == kRequestBackground)
        call(env, Member::qxTinCan_SendRequestNow, self->toAtom(), wrapped);
    else
        call(env, Member::qxTinCan_SendRequest, self->toAtom(), wrapped);
}

void qxTinCan_SendRequest(EventDispatcherObject* self, BaseObject* request, MethodEnv* env)
{
    qxTinCanInstanceSlots* f = slots<qxTinCanInstanceSlots>(env, self);
    if (atomToBoolean(A(f->m_bDestroyed != 0))) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return;
    }
    if (!request)
        return;
    if (atomToBoolean(A(f->m_bWaitingResponse != 0))) {
        push(env, A(f->m_arrMsgQueue), request->toAtom());
        return;
    }
    f->m_bWaitingResponse = true;
    f->m_nStatusCode = 0;
    storeCoerced(self, &f->m_oCurrentRequest, request->toAtom());
    Atom loader = construct(env, api::Type::URLLoader);
    storeCoerced(self, &f->m_urlLoader, loader);
    listenToLoader(env, self, loader, true);
    call(env, api::Member::URLLoader_load, loader, get(env, Member::qxTinCanRequest_Request, request->toAtom()));
}

void qxTinCan_SendRequestNow(EventDispatcherObject* self, BaseObject* request, MethodEnv* env)
{
    if (!request)
        return;
    Atom loader = construct(env, api::Type::URLLoader);
    for (const char* type : { "complete", "ioError" })
        tapestry::course::listen(
            env, loader, type, boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleLoadNowComplete));
    push(env, A(slots<qxTinCanInstanceSlots>(env, self)->m_arrLoadersNow), loader);
    call(env, api::Member::URLLoader_load, loader, get(env, Member::qxTinCanRequest_Request, request->toAtom()));
}

void qxTinCan_HandleStatus(EventDispatcherObject* self, generated::HTTPStatusEventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom status = get(env, api::Member::HTTPStatusEvent_status, A(reinterpret_cast<BaseObject*>(event)));
    slots<qxTinCanInstanceSlots>(env, self)->m_nStatusCode = atomToInt32(status);
}

void qxTinCan_HandleLoadComplete(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxTinCanInstanceSlots* f = slots<qxTinCanInstanceSlots>(env, self);
    Atom loader = A(f->m_urlLoader);
    if (!isNothing(loader))
        listenToLoader(env, self, loader, false);
    bool failed = event && tapestry::course::isIOErrorEvent(env, event->toAtom());
    Atom current = A(f->m_oCurrentRequest);
    int32_t type = requestTypeOf(env, current);
    int32_t status = f->m_nStatusCode;
    if (failed) {
        if (type == kRequestResumeRestore && status == 404) {
            trace(env, u"No Resume data");
            storeString(self, &f->m_strResumeData, newText(env, ""));
        } else {
            trace(env, type == kRequestExit ? u"Exit" : u"ERROR: Error communicating with TinCan API");
        }
    }
    if (type == kRequestExit) {
        call(env, Member::qxTinCan_Destroy, self->toAtom());
        return;
    }
    if (type == kRequestResumeRestore && status != 401) {
        if (!failed && !isNothing(loader)) {
            Atom data = slotsOf<api::URLLoaderInstanceSlots>(env, loader)->data;
            storeString(self, &f->m_strResumeData,
                newText(env, resumeTextOf(env, isNothing(data) ? std::u16string() : textOf(env, data))));
        }
        f->m_bResumeReady = true;
        Atom ready = tapestry::course::newEvent(env, "evt_tincan_resume_data");
        call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), ready);
    } else if (failed && !atomToBoolean(A(f->m_bDestroyOnComplete != 0))) {
        // The queue stays blocked behind the dialog.
        if (status == 401)
            openDialog(env, self, kDialogSessionExpired,
                boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleServerErrClosed));
        else
            openDialog(env, self, kDialogServerRetry,
                boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleServerErrClosedRetry));
        return;
    }
    nextRequest(env, self);
}

void qxTinCan_HandleLoadNowComplete(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom loader = get(env, api::Member::Event_target, event->toAtom());
    if (!atomIsObject(loader))
        return;
    for (const char* type : { "complete", "ioError" })
        tapestry::course::unlisten(
            env, loader, type, boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleLoadNowComplete));
    Atom running = A(slots<qxTinCanInstanceSlots>(env, self)->m_arrLoadersNow);
    for (uint32_t i = 0; i < countOf(env, running); ++i) {
        if (itemOf(env, running, i) == loader) {
            call(env, builtin::Member::Array_splice, running, Ai(env, static_cast<int32_t>(i)), Ai(env, 1));
            break;
        }
    }
}

void qxTinCan_HandleServerErrClosed(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (event)
        tapestry::course::unlisten(env, get(env, api::Member::Event_target, event->toAtom()), "error_closed",
            boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleServerErrClosed));
    showCourseLibrary(env, self);
}

void qxTinCan_HandleServerErrClosedRetry(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxTinCanInstanceSlots* f = slots<qxTinCanInstanceSlots>(env, self);
    Atom dialog = event ? get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    if (atomIsObject(dialog))
        tapestry::course::unlisten(env, dialog, "error_closed",
            boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleServerErrClosedRetry));
    if (atomIsObject(dialog) && atomToInt32(get(env, Member::iosError_SelectedButton, dialog)) == kRetryButton) {
        f->m_bWaitingResponse = false;
        call(env, Member::qxTinCan_SendRequest, self->toAtom(), A(f->m_oCurrentRequest));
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
    qxTinCanInstanceSlots* f = slots<qxTinCanInstanceSlots>(env, self);
    f->m_bDestroyOnComplete = true;
    if (countOf(env, A(f->m_arrMsgQueue)) == 0)
        call(env, Member::qxTinCan_NotifyExit, self->toAtom());
}

void qxTinCan_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxTinCanInstanceSlots* f = slots<qxTinCanInstanceSlots>(env, self);
    store(self, &f->m_arrMsgQueue, nullObjectAtom);
    store(self, &f->m_oTinCanConfig, nullObjectAtom);
    store(self, &f->m_oActionHandler, nullObjectAtom);
    Atom loader = A(f->m_urlLoader);
    if (!isNothing(loader)) {
        listenToLoader(env, self, loader, false);
        // A request in flight is abandoned.
        ExceptionFrame guard(env->core());
        try {
            call(env, api::Member::URLLoader_close, loader);
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
        }
        store(self, &f->m_urlLoader, nullObjectAtom);
    }
    storeString(self, &f->m_strResumeId, newText(env, ""));
    storeString(self, &f->m_strResumeData, newText(env, ""));
    store(self, &f->m_oCurrentRequest, nullObjectAtom);
    store(self, &f->m_oPlayer, nullObjectAtom);
    f->m_bDestroyed = true;
}

// ---- the resume state ----

void qxTinCan_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom config = requestConfig(env, self);
    if (!isNothing(config) && !learnerKnown(env, config)) {
        // Answered on a later turn, as a read's answer comes: the player root listens and then asks.
        tapestry::kit::callFunction(env, tapestry::kit::definition(env, "lumen.utils", "setTimeout"),
            { boundMethod(env, self, nullObjectAtom, Member::qxTinCan_HandleHeldResumeRead), Ai(env, 0) });
        return;
    }
    stateRequest(env, self, kRequestResumeRestore, "GET", textAtom(env, ""));
}

void qxTinCan_HandleHeldResumeRead(EventDispatcherObject* self, MethodEnv* env)
{
    qxTinCanInstanceSlots* f = slots<qxTinCanInstanceSlots>(env, self);
    Atom config = requestConfig(env, self);
    if (isNothing(config))
        return;
    Atom state = heldText(env, heldStateKey(env, config), u"resume state");
    storeString(self, &f->m_strResumeData, isNothing(state) ? newText(env, "") : atomToString(env->core(), state));
    f->m_bResumeReady = true;
    Atom ready = tapestry::course::newEvent(env, "evt_tincan_resume_data");
    call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), ready);
}

void qxTinCan_UpdateResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom config = requestConfig(env, self);
    if (!isNothing(config) && !learnerKnown(env, config)) {
        keepHeldText(env, heldStateKey(env, config), text ? A(text) : textAtom(env, ""), u"resume state");
        return;
    }
    Atom document = newPlainObject(env);
    setDynamicProperty(env, document, "data", text ? A(text) : textAtom(env, ""));
    stateRequest(env, self, kRequestResumeSave, "PUT", A(encodeJsonText(env, document)));
}

String* qxTinCan_ResumeData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(slots<qxTinCanInstanceSlots>(env, self)->m_strResumeData));
}

bool qxTinCan_ResumeReady_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToBoolean(A(slots<qxTinCanInstanceSlots>(env, self)->m_bResumeReady != 0));
}

void qxTinCan_ResumeReady_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    slots<qxTinCanInstanceSlots>(env, self)->m_bResumeReady = value;
}

} // namespace mvmplus::courseplayer::compiled
