// The course's xAPI client: construction and the statements. Each event of the course becomes one
// statement (a plain object the JSON writer serialises) with its verb, its activity, its context and,
// for some, a result; the request queue (TinCanRequests.cpp) sends it. Once the client is destroyed
// no statement is built: the configuration and the action handler are gone.

#include "courseplayer/model/DataReading.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanRequest.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanVerbs.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/Slots/qxTinCan.h"
#include "generated/courseplayer/quiz/qxTinCan.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;
using tapestry::triggers::constructClass;
using tapestry::triggers::courseClass;
namespace N = ClassNumber;

namespace {

// The request kinds of qxTinCanRequest.
constexpr int32_t kTinCanTracking = 3;
constexpr int32_t kTinCanBackground = 4;
constexpr int32_t kTinCanExit = 5;

Atom clientConfig(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oTinCanConfig"); }

// A statement may be built only while the client is open (the configuration is there).
bool clientOpen(MethodEnv* env, EventDispatcherObject* self)
{
    if (atomToBoolean(field(env, self, "m_bDestroyed")) || isNothing(clientConfig(env, self))) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return false;
    }
    return true;
}

std::u16string uriOf(MethodEnv* env, EventDispatcherObject* self, std::initializer_list<Atom> parts)
{
    return textOf(env, callMethod(env, clientConfig(env, self), "FormatUri", parts));
}

std::u16string courseIdOf(MethodEnv* env, EventDispatcherObject* self) { return uriOf(env, self, {}); }

Atom objectWithId(MethodEnv* env, const std::u16string& id)
{
    Atom object = newPlainObject(env);
    setProperty(env, object, "id", textAtom(env, id));
    return object;
}

// The activity of an id with its definition from the course's "tincan.xml" when it has one.
Atom activityOf(MethodEnv* env, EventDispatcherObject* self, const std::u16string& id)
{
    Atom config = clientConfig(env, self);
    if (isNothing(getProperty(env, config, "m_oTinCanDefinitions")))
        return objectWithId(env, id);
    return callMethod(env, config, "GetTinCanObjectById", { textAtom(env, id) });
}

Atom verbOf(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    return callMethod(env, field(env, self, "m_oTinCanVerbs"), "GetVerb", { textAtom(env, name) });
}

Atom actionHandlerOf(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oActionHandler"); }

// The course's elapsed time as an ISO 8601 duration.
Atom durationOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom handler = actionHandlerOf(env, self);
    int32_t elapsed = isNothing(handler) ? 0 : atomToInt32(callMethod(env, handler, "GetCourseElapsed"));
    return callMethod(env, utils(env), "ConvertMSToISO", { Ai(env, elapsed) });
}

// The extension of the view count: one member named by the "viewcount" id.
Atom viewCountExtension(MethodEnv* env, EventDispatcherObject* self, Atom count)
{
    Atom extensions = newPlainObject(env);
    setPublicMember(env, extensions, newText(env, uriOf(env, self, { textAtom(env, "viewcount") })), count);
    return extensions;
}

Atom handlerViewCount(MethodEnv* env, EventDispatcherObject* self)
{
    Atom handler = actionHandlerOf(env, self);
    return Ai(env, isNothing(handler) ? 0 : atomToInt32(getProperty(env, handler, "ViewCount")));
}

Atom newStatement(MethodEnv* env, EventDispatcherObject* self, Atom verb, Atom object, const std::u16string& parent)
{
    Atom statement = newPlainObject(env);
    setProperty(env, statement, "verb", verb);
    setProperty(env, statement, "object", object);
    setProperty(env, statement, "context", callMethod(env, self->toAtom(), "GetContext", { textAtom(env, parent) }));
    return statement;
}

void sendStatement(MethodEnv* env, EventDispatcherObject* self, Atom statement, int32_t type)
{
    callMethod(env, self->toAtom(), "PutStatement", { statement, Ai(env, type) });
}

std::u16string simpleIdOf(MethodEnv* env, EventDispatcherObject* self, Atom id)
{
    return textOf(env, callMethod(env, self->toAtom(), "GetSimpleId", { isNothing(id) ? textAtom(env, "") : id }));
}

// The rows of a question's response (an empty list without any).
std::vector<Atom> responseRows(MethodEnv* env, Atom question)
{
    std::vector<Atom> rows;
    Atom list = callMethod(env, question, "GetResponseData");
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        rows.push_back(itemOf(env, list, i));
    return rows;
}

// The response text of the rows in the form of the interaction type.
std::u16string responseText(
    MethodEnv* env, EventDispatcherObject* self, const std::u16string& type, const std::vector<Atom>& rows)
{
    bool fillIn = type == u"fill-in";
    bool simple = type == u"sequencing" || type == u"true-false" || type == u"choice";
    bool matching = type == u"matching";
    if (!fillIn && !simple && !matching)
        return std::u16string();
    std::u16string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out += u"[,]";
        Atom choice = getProperty(env, rows[i], "Choice");
        if (fillIn)
            out += isNothing(choice) ? std::u16string() : textOf(env, choice);
        else if (simple)
            out += simpleIdOf(env, self, choice);
        else
            out += simpleIdOf(env, self, getProperty(env, rows[i], "Statement")) + u"[.]"
                + simpleIdOf(env, self, choice);
    }
    return out;
}

// The id of the slide holding a question (empty when it has none).
bool parentIdOf(MethodEnv* env, Atom question, std::u16string& out)
{
    Atom parent = getProperty(env, question, "ObjectParent");
    if (!atomIsObject(parent))
        return false;
    out = textOf(env, getProperty(env, parent, "Id"));
    return true;
}

void sendExitOrBackground(MethodEnv* env, EventDispatcherObject* self, const char* verb, int32_t type)
{
    Atom config = clientConfig(env, self);
    std::u16string activity = textOf(env, getProperty(env, config, "ActivityId"));
    Atom statement = newStatement(env, self, textAtom(env, verb), objectWithId(env, activity), activity);
    Atom result = newPlainObject(env);
    Atom handler = actionHandlerOf(env, self);
    Atom scoring = isNothing(handler) ? nullObjectAtom : callMethod(env, handler, "GetScoreObject");
    if (atomIsObject(scoring) && textOf(env, getProperty(env, scoring, "ScoreType")) == u"quiz") {
        Atom score = newPlainObject(env);
        setProperty(env, score, "scaled", num(env, numberOf(env, scoring, "WeightedScore") / 100));
        setProperty(env, result, "score", score);
        bool passed = looseEquals(env, getProperty(env, scoring, "ZQStatus"), getProperty(env, scoring, "PassStatus"));
        // A text, not a Boolean, in these two statements.
        setProperty(env, result, "success", textAtom(env, passed ? "true" : "false"));
    }
    setProperty(env, result, "duration", durationOf(env, self));
    setProperty(env, result, "extensions", viewCountExtension(env, self, handlerViewCount(env, self)));
    setProperty(env, statement, "result", result);
    sendStatement(env, self, statement, type);
}

} // namespace

void script_qxTinCan_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { N::qxTinCanRequest, N::qxTinCan });
}

void qxTinCan_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(env, self, "EVENT_TINCAN_RESUME_READY", textAtom(env, "evt_tincan_resume_data"));
}

void qxTinCan_constructor(EventDispatcherObject* self, Atom player, BaseObject* config, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = tapestry::model::instanceSlots<qxTinCanInstanceSlots>(self, env);
    const std::pair<String**, const char*> constants[] = { { &s->QUESTION_TYPE_TRUEFALSE, "true-false" },
        { &s->QUESTION_TYPE_CHOICE, "choice" }, { &s->QUESTION_TYPE_FILLIN, "fill-in" },
        { &s->QUESTION_TYPE_MATCHING, "matching" }, { &s->QUESTION_TYPE_SEQUENCE, "sequencing" },
        { &s->QUESTION_TYPE_LIKERT, "likert" }, { &s->DELIM_CHOICE, "[,]" }, { &s->DELIM_STATEMENT, "[.]" } };
    for (const auto& [slot, value] : constants)
        tapestry::model::storeString(self, slot, newText(env, value));
    setField(env, self, "m_strResumeId", textAtom(env, "resume"));
    setField(env, self, "m_strResumeData", textAtom(env, ""));
    setField(env, self, "m_oPlayer", player);
    setField(env, self, "m_oTinCanConfig", A(config));
    Atom version = config ? getProperty(env, config->toAtom(), "Version") : num(env, 0);
    setField(env, self, "m_oTinCanVerbs", constructClass(env, courseClass(env, N::qxTinCanVerbs), { version }));
    setField(env, self, "m_oTinCanObjects", constructClass(env, courseClass(env, N::qxTinCanObjectType), { version }));
    setField(env, self, "m_arrMsgQueue", newArray(env));
    setField(env, self, "m_arrLoadersNow", newArray(env));
}

void qxTinCan_SetActionHandler(EventDispatcherObject* self, Atom handler, MethodEnv* env)
{
    setField(env, self, "m_oActionHandler", handler);
}

// ---- the statements ----

void qxTinCan_InteractionAnswered(EventDispatcherObject* self, Atom quiz, Atom question, MethodEnv* env)
{
    if (!atomIsObject(question))
        return;
    Atom type = getProperty(env, question, "Type");
    bool likert = !isNothing(type) && textOf(env, type) == u"likert";
    callMethod(env, self->toAtom(), likert ? "LogLikert" : "LogQuestion", { quiz, question });
}

void qxTinCan_LogQuestion(EventDispatcherObject* self, Atom quiz, Atom question, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::u16string parentId;
    if (!parentIdOf(env, question, parentId))
        return;
    Atom kind = getProperty(env, question, "Type");
    std::u16string type
        = textOf(env, callMethod(env, self->toAtom(), "NormalizeType", { isNothing(kind) ? textAtom(env, "") : kind }));
    Atom result = newPlainObject(env);
    setProperty(env, result, "response", textAtom(env, responseText(env, self, type, responseRows(env, question))));
    if (!atomToBoolean(getProperty(env, question, "IsSurvey"))) {
        Atom status = getProperty(env, question, "Status");
        setProperty(env, result, "success", A(!isNothing(status) && textOf(env, status) == u"correct"));
        Atom score = newPlainObject(env);
        setProperty(env, score, "raw", Ai(env, atomToInt32(getProperty(env, question, "Score"))));
        setProperty(env, result, "score", score);
    }
    Atom object
        = activityOf(env, self, uriOf(env, self, { textAtom(env, parentId), getProperty(env, question, "Id") }));
    Atom statement = newStatement(
        env, self, verbOf(env, self, "answered"), object, uriOf(env, self, { getProperty(env, quiz, "Id") }));
    setProperty(env, statement, "result", result);
    sendStatement(env, self, statement, kTinCanTracking);
}

void qxTinCan_LogLikert(EventDispatcherObject* self, Atom quiz, Atom question, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::vector<Atom> rows = responseRows(env, question);
    std::u16string parentId;
    if (rows.empty() || !parentIdOf(env, question, parentId))
        return;
    std::u16string parent = uriOf(env, self, { getProperty(env, quiz, "LMSId") });
    for (Atom row : rows) {
        std::u16string rowId = simpleIdOf(env, self, getProperty(env, row, "Statement"));
        Atom object = activityOf(env, self,
            uriOf(env, self, { textAtom(env, parentId), getProperty(env, question, "Id"), textAtom(env, rowId) }));
        Atom statement = newStatement(env, self, verbOf(env, self, "answered"), object, parent);
        Atom result = newPlainObject(env);
        setProperty(env, result, "response", textAtom(env, simpleIdOf(env, self, getProperty(env, row, "Choice"))));
        setProperty(env, statement, "result", result);
        sendStatement(env, self, statement, kTinCanTracking);
    }
}

void qxTinCan_NotifySlideViewed(EventDispatcherObject* self, String* slideId, String*, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    Atom object = activityOf(env, self, uriOf(env, self, { A(slideId ? slideId : newText(env, "")) }));
    sendStatement(env, self, newStatement(env, self, verbOf(env, self, "experienced"), object, courseIdOf(env, self)),
        kTinCanTracking);
}

void qxTinCan_NotifyViewedComplete(EventDispatcherObject* self, int32_t count, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::u16string course = courseIdOf(env, self);
    Atom statement = newStatement(env, self, verbOf(env, self, "completed"), activityOf(env, self, course), course);
    Atom result = newPlainObject(env);
    setProperty(env, result, "completion", trueAtom);
    setProperty(env, result, "duration", durationOf(env, self));
    setProperty(env, result, "extensions", viewCountExtension(env, self, Ai(env, count)));
    setProperty(env, statement, "result", result);
    sendStatement(env, self, statement, kTinCanTracking);
}

void qxTinCan_NotifyCourseStarted(EventDispatcherObject* self, bool resumed, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::u16string course = courseIdOf(env, self);
    Atom statement = newStatement(env, self, verbOf(env, self, "attempted"), activityOf(env, self, course), course);
    if (!resumed) {
        Atom result = newPlainObject(env);
        setProperty(env, result, "completion", falseAtom);
        setProperty(env, statement, "result", result);
    }
    sendStatement(env, self, statement, kTinCanTracking);
}

void qxTinCan_NotifyQuizComplete(EventDispatcherObject* self, Atom quiz, MethodEnv* env)
{
    if (!clientOpen(env, self) || !atomIsObject(quiz))
        return;
    bool survey = atomToBoolean(getProperty(env, quiz, "Survey"));
    bool passed = atomToBoolean(getProperty(env, quiz, "Passed"));
    Atom object = activityOf(env, self, uriOf(env, self, { getProperty(env, quiz, "Id") }));
    Atom statement = newStatement(env, self,
        verbOf(env, self,
            survey       ? "completed"
                : passed ? "passed"
                         : "failed"),
        object, courseIdOf(env, self));
    if (!survey) {
        Atom score = newPlainObject(env);
        setProperty(env, score, "scaled", num(env, numberOf(env, quiz, "PercentScore") / 100));
        setProperty(env, score, "raw", getProperty(env, quiz, "Score"));
        setProperty(env, score, "min", Ai(env, 0));
        setProperty(env, score, "max", getProperty(env, quiz, "MaxScore"));
        Atom result = newPlainObject(env);
        setProperty(env, result, "score", score);
        setProperty(env, result, "success", A(passed));
        setProperty(env, statement, "result", result);
    }
    sendStatement(env, self, statement, kTinCanTracking);
}

void qxTinCan_NotifyCourseComplete(
    EventDispatcherObject* self, double percent, bool passed, bool completionOnly, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::u16string course = courseIdOf(env, self);
    Atom statement = newStatement(env, self,
        verbOf(env, self,
            completionOnly ? "completed"
                : passed   ? "passed"
                           : "failed"),
        activityOf(env, self, course), course);
    Atom result = newPlainObject(env);
    if (!completionOnly) {
        Atom score = newPlainObject(env);
        setProperty(env, score, "scaled", num(env, percent / 100));
        setProperty(env, result, "score", score);
        setProperty(env, result, "success", A(passed));
    }
    setProperty(env, result, "duration", durationOf(env, self));
    setProperty(env, result, "completion", trueAtom);
    if (atomToBoolean(getProperty(env, clientConfig(env, self), "ZQSupport")))
        setProperty(env, result, "extensions", viewCountExtension(env, self, handlerViewCount(env, self)));
    setProperty(env, statement, "result", result);
    sendStatement(env, self, statement, kTinCanTracking);
}

void qxTinCan_NotifyExit(EventDispatcherObject* self, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    if (!atomToBoolean(getProperty(env, clientConfig(env, self), "ZQSupport"))) {
        callMethod(env, self->toAtom(), "Destroy");
        return;
    }
    sendExitOrBackground(env, self, "exit", kTinCanExit);
}

void qxTinCan_NotifyBackground(EventDispatcherObject* self, MethodEnv* env)
{
    if (!clientOpen(env, self) || !atomToBoolean(getProperty(env, clientConfig(env, self), "ZQSupport")))
        return;
    sendExitOrBackground(env, self, "background", kTinCanBackground);
}

Atom qxTinCan_GetContext(EventDispatcherObject* self, String* parentId, MethodEnv* env)
{
    Atom config = clientConfig(env, self);
    Atom activities = newPlainObject(env);
    setProperty(env, activities, "grouping", objectWithId(env, courseIdOf(env, self)));
    setProperty(env, activities, "parent", objectWithId(env, parentId ? units(parentId) : std::u16string()));
    Atom context = newPlainObject(env);
    setProperty(env, context, "contextActivities", activities);
    if (atomToBoolean(getProperty(env, config, "HasRegistration")))
        setProperty(env, context, "registration", getProperty(env, config, "Registration"));
    return context;
}

String* qxTinCan_NormalizeType(EventDispatcherObject*, String* type, MethodEnv* env)
{
    std::u16string kind = type ? units(type) : std::u16string();
    const char* out = "";
    if (kind == u"truefalse")
        out = "true-false";
    else if (kind == u"wordbank" || kind == u"hotspot" || kind == u"multiplechoice" || kind == u"multipleresponse")
        out = "choice";
    else if (kind == u"essay" || kind == u"fillin" || kind == u"numeric")
        out = "fill-in";
    else if (kind == u"matching")
        out = "matching";
    else if (kind == u"sequence")
        out = "sequencing";
    return newText(env, out);
}

String* qxTinCan_GetSimpleId(EventDispatcherObject*, String* id, MethodEnv* env)
{
    std::u16string text = id ? units(id) : std::u16string();
    size_t dot = text.rfind(u'.');
    return newText(env, dot == std::u16string::npos ? text : text.substr(dot + 1));
}

// ---- qxTinCanRequest ----

void qxTinCanRequest_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, int32_t> types[] = { { "TYPE_RESUME_SAVE", 1 }, { "TYPE_RESUME_RESTORE", 2 },
        { "TYPE_TRACKING", 3 }, { "TYPE_BACKGROUND", 4 }, { "TYPE_EXIT", 5 } };
    for (const auto& [name, value] : types)
        tapestry::triggers::initConstant(env, self, name, Ai(env, value));
}

void qxTinCanRequest_constructor(BaseObject* self, tapestry::URLRequestObject* request, int32_t type, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_oRequest", request ? request->toAtom() : nullObjectAtom);
    setField(env, self, "m_nType", Ai(env, type));
}

tapestry::URLRequestObject* qxTinCanRequest_Request_get(BaseObject* self, MethodEnv* env)
{
    Atom request = field(env, self, "m_oRequest");
    return isNothing(request) ? nullptr : static_cast<tapestry::URLRequestObject*>(atomObject(request));
}

int32_t qxTinCanRequest_Type_get(BaseObject* self, MethodEnv* env) { return intField(env, self, "m_nType"); }

} // namespace mvmplus::courseplayer::compiled
