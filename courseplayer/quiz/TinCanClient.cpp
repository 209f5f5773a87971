// The course's xAPI client: construction and the statements. Each event of the course becomes one
// statement (a plain object the JSON writer serialises) with its verb, its activity, its context and,
// for some, a result; the request queue (TinCanRequests.cpp) sends it. Once the client is destroyed
// no statement is built: the configuration and the action handler are gone.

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

#include "generated/api/ApiLibrary/Ids/NewObjectSample.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Slots/ZORUtils.h"
#include "generated/courseplayer/quiz/Ids/qxInteraction.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxResponseData.h"
#include "generated/courseplayer/quiz/Ids/qxScoring.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanConfig.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanRequest.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;
using tapestry::kit::constructClass;
using tapestry::kit::courseClass;
namespace N = ClassNumber;

namespace {

// The request kinds of qxTinCanRequest.
constexpr int32_t kTinCanTracking = 3;
// The three constants repeat the values 3, 4 and 5 that qxTinCanRequest_classInit gives to
// TYPE_TRACKING, TYPE_BACKGROUND and TYPE_EXIT, so both places have to change together.
constexpr int32_t kTinCanBackground = 4;
constexpr int32_t kTinCanExit = 5;

// The configuration can be null, because the constructor accepts a null one. The helpers below use
// the result unchecked, so a statement method has to pass clientOpen before it calls them.
Atom clientConfig(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<qxTinCanInstanceSlots>(env, self)->m_oTinCanConfig);
}

// A statement may be built only while the client is open (the configuration is there).
bool clientOpen(MethodEnv* env, EventDispatcherObject* self)
{
    // Either condition closes the client: the destroyed flag, or a missing configuration. A client
    // constructed without a configuration is therefore refused in the same way as a destroyed one,
    // with the same trace message.
    if (atomToBoolean(A(slots<qxTinCanInstanceSlots>(env, self)->m_bDestroyed != 0))
        || isNothing(clientConfig(env, self))) {
        trace(env, u"ERROR: Tin Can Comm has been Destroyed");
        return false;
    }
    return true;
}

// The parts go to FormatUri as separate arguments in the given order. The callers pass none for
// the course, one for a slide, a quiz or the view count key, two for a question under its slide,
// and three for a row of a likert question.
template <class... Parts> std::u16string uriOf(MethodEnv* env, EventDispatcherObject* self, Parts... parts)
{
    return textOf(env, call(env, Member::qxTinCanConfig_FormatUri, clientConfig(env, self), parts...));
}

// FormatUri without parts gives the id that stands for the course as a whole. It is the grouping
// in GetContext and the parent of the slide and quiz statements.
std::u16string courseIdOf(MethodEnv* env, EventDispatcherObject* self) { return uriOf(env, self); }

// An activity with nothing but its id. The context uses this short form, and activityOf falls back
// to it when there are no definitions.
Atom objectWithId(MethodEnv* env, const std::u16string& id)
{
    Atom object = newPlainObject(env);
    setDynamicProperty(env, object, "id", textAtom(env, id));
    return object;
}

// The activity of an id with its definition from the course's "tincan.xml" when it has one.
Atom activityOf(MethodEnv* env, EventDispatcherObject* self, const std::u16string& id)
{
    Atom config = clientConfig(env, self);
    // The definitions slot is read straight from the configuration's slots, so the configuration
    // must exist by now. Without definitions the statement still goes out, naming its activity by
    // id only.
    if (isNothing(A(slotsOf<qxTinCanConfigInstanceSlots>(env, config)->m_oTinCanDefinitions)))
        return objectWithId(env, id);
    return call(env, Member::qxTinCanConfig_GetTinCanObjectById, config, textAtom(env, id));
}

// The name is looked up in the table the constructor built for the configuration's version, so the
// statement carries what GetVerb returns and not the bare name.
Atom verbOf(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    return call(env, Member::qxTinCanVerbs_GetVerb, A(slots<qxTinCanInstanceSlots>(env, self)->m_oTinCanVerbs),
        textAtom(env, name));
}

// The handler is handed over by SetActionHandler after construction and may be missing. Each user
// of this helper tests for that and falls back to zero or to no score.
Atom actionHandlerOf(MethodEnv* env, EventDispatcherObject* self)
{
    return slots<qxTinCanInstanceSlots>(env, self)->m_oActionHandler;
}

// The course's elapsed time as an ISO 8601 duration.
Atom durationOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom handler = actionHandlerOf(env, self);
    // Without a handler the elapsed time counts as 0, so a result that reports a duration always
    // has the member.
    int32_t elapsed
        = isNothing(handler) ? 0 : atomToInt32(call(env, Member::qxActionHandler_GetCourseElapsed, handler));
    return callStatic(env, Member::qxUtils_static_ConvertMSToISO, Ai(env, elapsed));
}

// The extension of the view count: one member named by the "viewcount" id.
Atom viewCountExtension(MethodEnv* env, EventDispatcherObject* self, Atom count)
{
    Atom extensions = newPlainObject(env);
    // The key is a full uri made from "viewcount" and not the bare word, since xAPI requires the
    // keys of extensions to be IRIs.
    setDynamicProperty(env, extensions, newText(env, uriOf(env, self, textAtom(env, "viewcount"))), count);
    return extensions;
}

// The current count as the action handler knows it, or 0 without a handler. NotifyViewedComplete
// does not use it, because its caller passes the count in.
Atom handlerViewCount(MethodEnv* env, EventDispatcherObject* self)
{
    Atom handler = actionHandlerOf(env, self);
    return Ai(env, isNothing(handler) ? 0 : atomToInt32(get(env, Member::qxActionHandler_ViewCount, handler)));
}

// Builds the part that all statements share. The parent is an id, which GetContext wraps into an
// activity. The result is left to the caller, because some statements have none, such as a resumed
// start or a completed survey.
Atom newStatement(MethodEnv* env, EventDispatcherObject* self, Atom verb, Atom object, const std::u16string& parent)
{
    Atom statement = newPlainObject(env);
    setDynamicProperty(env, statement, "verb", verb);
    setDynamicProperty(env, statement, "object", object);
    setDynamicProperty(
        env, statement, "context", call(env, Member::qxTinCan_GetContext, self->toAtom(), textAtom(env, parent)));
    return statement;
}

// The type travels with the statement to PutStatement and is one of the three constants above.
// Callers attach the result first, as the statement leaves their hands here.
void sendStatement(MethodEnv* env, EventDispatcherObject* self, Atom statement, int32_t type)
{
    call(env, Member::qxTinCan_PutStatement, self->toAtom(), statement, Ai(env, type));
}

// A missing id is turned into empty text before GetSimpleId sees it, so an unanswered row
// contributes an empty id instead of a word such as "null".
std::u16string simpleIdOf(MethodEnv* env, EventDispatcherObject* self, Atom id)
{
    return textOf(env, call(env, Member::qxTinCan_GetSimpleId, self->toAtom(), isNothing(id) ? textAtom(env, "") : id));
}

// The rows of a question's response (an empty list without any).
std::vector<Atom> responseRows(MethodEnv* env, Atom question)
{
    // The rows keep the order of GetResponseData, which in turn fixes the order of the answers in
    // the response text and of the likert statements.
    std::vector<Atom> rows;
    Atom list = call(env, Member::qxInteraction_GetResponseData, question);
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
    // The type has to be a normalized one, as NormalizeType returns it. For other types the
    // response is empty text, which LogQuestion still puts into the result.
    if (!fillIn && !simple && !matching)
        return std::u16string();
    std::u16string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The delimiter stands before every row but the first, so none trails. Choices "q.c1" and
        // "q.c3" give "c1[,]c3". Matching rows with statements "a" and "b" and choices "x" and "y"
        // give "a[.]x[,]b[.]y". A matching row without a choice keeps its inner delimiter, as in
        // "a[.]".
        if (i)
            out += u"[,]";
        Atom choice = get(env, Member::qxResponseData_Choice, rows[i]);
        if (fillIn)
            out += isNothing(choice) ? std::u16string() : textOf(env, choice);
        else if (simple)
            out += simpleIdOf(env, self, choice);
        else
            out += simpleIdOf(env, self, get(env, Member::qxResponseData_Statement, rows[i])) + u"[.]"
                + simpleIdOf(env, self, choice);
    }
    return out;
}

// The id of the slide holding a question (empty when it has none).
bool parentIdOf(MethodEnv* env, Atom question, std::u16string& out)
{
    // Without a parent object the return value is false and out is left as it was. Both question
    // loggers then send nothing, because the question's uri begins with the parent's id.
    Atom parent = get(env, Member::qxObject_ObjectParent, question);
    if (!atomIsObject(parent))
        return false;
    out = textOf(env, get(env, Member::qxIObject_Id, parent));
    return true;
}

// Builds the statement shared by NotifyExit and NotifyBackground, which must have checked
// clientOpen. The verb goes in as plain text instead of coming from verbOf, and the
// configuration's ActivityId serves as both the object and the context's parent.
void sendExitOrBackground(MethodEnv* env, EventDispatcherObject* self, const char* verb, int32_t type)
{
    Atom config = clientConfig(env, self);
    std::u16string activity = textOf(env, get(env, Member::qxTinCanConfig_ActivityId, config));
    Atom statement = newStatement(env, self, textAtom(env, verb), objectWithId(env, activity), activity);
    Atom result = newPlainObject(env);
    Atom handler = actionHandlerOf(env, self);
    // A score is reported only when the handler supplies a scoring object whose type is "quiz".
    // Otherwise the result holds just the duration and the view count.
    Atom scoring = isNothing(handler) ? nullObjectAtom : call(env, Member::qxActionHandler_GetScoreObject, handler);
    if (atomIsObject(scoring) && textOf(env, get(env, Member::qxScoring_ScoreType, scoring)) == u"quiz") {
        Atom score = newPlainObject(env);
        // xAPI expects the scaled score as a fraction, so a weighted score of 85 is sent as 0.85.
        setDynamicProperty(
            env, score, "scaled", num(env, toNumber(get(env, Member::qxScoring_WeightedScore, scoring)) / 100));
        setDynamicProperty(env, result, "score", score);
        // What counts as passed is defined by the scoring object itself: its status is compared
        // with its own PassStatus. The comparison is the script's loose equality, which converts
        // between types.
        bool passed = looseEquals(
            env, get(env, Member::qxScoring_ZQStatus, scoring), get(env, Member::qxScoring_PassStatus, scoring));
        // A text, not a Boolean, in these two statements.
        setDynamicProperty(env, result, "success", textAtom(env, passed ? "true" : "false"));
    }
    setDynamicProperty(env, result, "duration", durationOf(env, self));
    setDynamicProperty(env, result, "extensions", viewCountExtension(env, self, handlerViewCount(env, self)));
    setDynamicProperty(env, statement, "result", result);
    sendStatement(env, self, statement, type);
}

} // namespace

void script_qxTinCan_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { N::qxTinCanRequest, N::qxTinCan });
}

void qxTinCan_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(
        self, &classSlots<qxTinCanClassSlots>(self)->EVENT_TINCAN_RESUME_READY, newText(env, "evt_tincan_resume_data"));
}

void qxTinCan_constructor(EventDispatcherObject* self, Atom player, BaseObject* config, MethodEnv* env)
{
    qxTinCanInstanceSlots* f = slots<qxTinCanInstanceSlots>(env, self);
    constructBase(env, self, {});
    auto* s = instanceSlots<qxTinCanInstanceSlots>(self, env);
    // These are set anew on each instance. The question types are the texts NormalizeType returns,
    // plus "likert". responseText writes the types and both delimiters as literals of its own, so
    // changing a value here does not change the responses.
    const std::pair<String**, const char*> constants[] = { { &s->QUESTION_TYPE_TRUEFALSE, "true-false" },
        { &s->QUESTION_TYPE_CHOICE, "choice" }, { &s->QUESTION_TYPE_FILLIN, "fill-in" },
        { &s->QUESTION_TYPE_MATCHING, "matching" }, { &s->QUESTION_TYPE_SEQUENCE, "sequencing" },
        { &s->QUESTION_TYPE_LIKERT, "likert" }, { &s->DELIM_CHOICE, "[,]" }, { &s->DELIM_STATEMENT, "[.]" } };
    for (const auto& [slot, value] : constants)
        storeString(self, slot, newText(env, value));
    storeString(self, &f->m_strResumeId, newText(env, "resume"));
    storeString(self, &f->m_strResumeData, newText(env, ""));
    storeCoerced(self, &f->m_oPlayer, player);
    storeCoerced(self, &f->m_oTinCanConfig, A(config));
    // Verbs and object types are built for the same version, taken from the configuration, or 0
    // when there is none.
    Atom version = config ? get(env, Member::qxTinCanConfig_Version, config->toAtom()) : num(env, 0);
    storeCoerced(self, &f->m_oTinCanVerbs, construct(env, Type::qxTinCanVerbs, version));
    storeCoerced(self, &f->m_oTinCanObjects, construct(env, Type::qxTinCanObjectType, version));
    store(self, &f->m_arrMsgQueue, newArray(env));
    store(self, &f->m_arrLoadersNow, newArray(env));
    // Held statements are sent last, once the configuration, the verb table and the two arrays are
    // in place. The action handler has not been set at this point. Without a configuration this
    // step is skipped.
    if (config)
        call(env, Member::qxTinCan_SendHeldStatements, self->toAtom());
}

// Until this has been called, statements report an elapsed time and a view count of 0, and the
// exit and background statements carry no score.
void qxTinCan_SetActionHandler(EventDispatcherObject* self, Atom handler, MethodEnv* env)
{
    storeCoerced(self, &slots<qxTinCanInstanceSlots>(env, self)->m_oActionHandler, handler);
}

// ---- the statements ----

void qxTinCan_InteractionAnswered(EventDispatcherObject* self, Atom quiz, Atom question, MethodEnv* env)
{
    if (!atomIsObject(question))
        return;
    Atom type = get(env, Member::qxInteraction_Type, question);
    // The likert test looks at the question's raw type, because NormalizeType has no case for
    // "likert" and would return empty text. A question without a type goes to LogQuestion.
    bool likert = !isNothing(type) && textOf(env, type) == u"likert";
    if (likert)
        call(env, Member::qxTinCan_LogLikert, self->toAtom(), quiz, question);
    else
        call(env, Member::qxTinCan_LogQuestion, self->toAtom(), quiz, question);
}

// Sends one statement for the whole question, with all its rows joined into a single response.
// LogLikert, in contrast, sends one for each row.
void qxTinCan_LogQuestion(EventDispatcherObject* self, Atom quiz, Atom question, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::u16string parentId;
    if (!parentIdOf(env, question, parentId))
        return;
    // The raw type must be normalized before responseText can recognise it: "multipleresponse"
    // becomes "choice", for example, and its choices are then joined as short ids. A missing type
    // is passed on as empty text.
    Atom kind = get(env, Member::qxInteraction_Type, question);
    std::u16string type = textOf(
        env, call(env, Member::qxTinCan_NormalizeType, self->toAtom(), isNothing(kind) ? textAtom(env, "") : kind));
    Atom result = newPlainObject(env);
    setDynamicProperty(
        env, result, "response", textAtom(env, responseText(env, self, type, responseRows(env, question))));
    // A survey question has no right answer, so its result holds the response alone, without
    // success or score.
    if (!atomToBoolean(get(env, Member::qxInteraction_IsSurvey, question))) {
        Atom status = get(env, Member::qxInteraction_Status, question);
        // Only the status "correct" counts as success. A missing status or a different text gives
        // false.
        setDynamicProperty(env, result, "success", A(!isNothing(status) && textOf(env, status) == u"correct"));
        Atom score = newPlainObject(env);
        setDynamicProperty(env, score, "raw", Ai(env, atomToInt32(get(env, Member::qxInteraction_Score, question))));
        setDynamicProperty(env, result, "score", score);
    }
    // The activity is named by the slide's id followed by the question's id, while the context's
    // parent is the quiz.
    Atom object
        = activityOf(env, self, uriOf(env, self, textAtom(env, parentId), get(env, Member::qxObject_Id, question)));
    Atom statement = newStatement(
        env, self, verbOf(env, self, "answered"), object, uriOf(env, self, get(env, Member::qxObject_Id, quiz)));
    setDynamicProperty(env, statement, "result", result);
    sendStatement(env, self, statement, kTinCanTracking);
}

// Each row of a likert question is a rating of its own and becomes a separate statement. A
// question with three rows sends three, whose activity ids differ only in the last part, the row's
// short statement id.
void qxTinCan_LogLikert(EventDispatcherObject* self, Atom quiz, Atom question, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::vector<Atom> rows = responseRows(env, question);
    std::u16string parentId;
    // A question without response rows, or without a parent to name it by, sends nothing.
    if (rows.empty() || !parentIdOf(env, question, parentId))
        return;
    std::u16string parent = uriOf(env, self, get(env, Member::qxObject_LMSId, quiz));
    for (Atom row : rows) {
        std::u16string rowId = simpleIdOf(env, self, get(env, Member::qxResponseData_Statement, row));
        Atom object = activityOf(env, self,
            uriOf(env, self, textAtom(env, parentId), get(env, Member::qxObject_Id, question), textAtom(env, rowId)));
        Atom statement = newStatement(env, self, verbOf(env, self, "answered"), object, parent);
        Atom result = newPlainObject(env);
        // The response is the short id of the one chosen rating, so no delimiters are needed.
        setDynamicProperty(env, result, "response",
            textAtom(env, simpleIdOf(env, self, get(env, Member::qxResponseData_Choice, row))));
        setDynamicProperty(env, statement, "result", result);
        sendStatement(env, self, statement, kTinCanTracking);
    }
}

void qxTinCan_NotifySlideViewed(EventDispatcherObject* self, String* slideId, String*, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    // A null slide id is replaced by empty text before the uri is formed. The second text argument
    // of the method is not used.
    Atom object = activityOf(env, self, uriOf(env, self, A(slideId ? slideId : newText(env, ""))));
    sendStatement(env, self, newStatement(env, self, verbOf(env, self, "experienced"), object, courseIdOf(env, self)),
        kTinCanTracking);
}

// Reports the course as completed with the count the caller passes, and without score or success.
void qxTinCan_NotifyViewedComplete(EventDispatcherObject* self, int32_t count, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::u16string course = courseIdOf(env, self);
    Atom statement = newStatement(env, self, verbOf(env, self, "completed"), activityOf(env, self, course), course);
    Atom result = newPlainObject(env);
    setDynamicProperty(env, result, "completion", trueAtom);
    setDynamicProperty(env, result, "duration", durationOf(env, self));
    setDynamicProperty(env, result, "extensions", viewCountExtension(env, self, Ai(env, count)));
    setDynamicProperty(env, statement, "result", result);
    sendStatement(env, self, statement, kTinCanTracking);
}

void qxTinCan_NotifyCourseStarted(EventDispatcherObject* self, bool resumed, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    std::u16string course = courseIdOf(env, self);
    Atom statement = newStatement(env, self, verbOf(env, self, "attempted"), activityOf(env, self, course), course);
    // Only a fresh start states that the course is not complete. A resumed one sends the bare
    // "attempted" statement without a result, so it says nothing about completion.
    if (!resumed) {
        Atom result = newPlainObject(env);
        setDynamicProperty(env, result, "completion", falseAtom);
        setDynamicProperty(env, statement, "result", result);
    }
    sendStatement(env, self, statement, kTinCanTracking);
}

// A survey is always "completed", whatever its passed flag says, and carries no result. Other
// quizzes are "passed" or "failed" and carry their score.
void qxTinCan_NotifyQuizComplete(EventDispatcherObject* self, Atom quiz, MethodEnv* env)
{
    if (!clientOpen(env, self) || !atomIsObject(quiz))
        return;
    bool survey = atomToBoolean(get(env, Member::qxQuiz_Survey, quiz));
    bool passed = atomToBoolean(get(env, Member::qxQuiz_Passed, quiz));
    Atom object = activityOf(env, self, uriOf(env, self, get(env, Member::qxObject_Id, quiz)));
    Atom statement = newStatement(env, self,
        verbOf(env, self,
            survey       ? "completed"
                : passed ? "passed"
                         : "failed"),
        object, courseIdOf(env, self));
    if (!survey) {
        Atom score = newPlainObject(env);
        // The percentage becomes a fraction, so 80 is sent as 0.8. The raw score is sent next to
        // it with its range, from 0 to the quiz's maximum.
        setDynamicProperty(env, score, "scaled", num(env, toNumber(get(env, Member::qxQuiz_PercentScore, quiz)) / 100));
        setDynamicProperty(env, score, "raw", get(env, Member::qxQuiz_Score, quiz));
        setDynamicProperty(env, score, "min", Ai(env, 0));
        setDynamicProperty(env, score, "max", get(env, Member::qxQuiz_MaxScore, quiz));
        Atom result = newPlainObject(env);
        setDynamicProperty(env, result, "score", score);
        setDynamicProperty(env, result, "success", A(passed));
        setDynamicProperty(env, statement, "result", result);
    }
    sendStatement(env, self, statement, kTinCanTracking);
}

// With completionOnly the verb is "completed", and percent and passed are ignored. Otherwise, a
// percent of 72.5 with passed set gives the verb "passed", a scaled score of 0.725 and success
// true.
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
        setDynamicProperty(env, score, "scaled", num(env, percent / 100));
        setDynamicProperty(env, result, "score", score);
        setDynamicProperty(env, result, "success", A(passed));
    }
    setDynamicProperty(env, result, "duration", durationOf(env, self));
    // Completion is true even for a failed course: the failure shows in the verb and in success,
    // not here.
    setDynamicProperty(env, result, "completion", trueAtom);
    // The view count is added only when the configuration has ZQSupport, the same switch that
    // enables the exit and background statements.
    if (atomToBoolean(get(env, Member::qxTinCanConfig_ZQSupport, clientConfig(env, self))))
        setDynamicProperty(env, result, "extensions", viewCountExtension(env, self, handlerViewCount(env, self)));
    setDynamicProperty(env, statement, "result", result);
    sendStatement(env, self, statement, kTinCanTracking);
}

void qxTinCan_NotifyExit(EventDispatcherObject* self, MethodEnv* env)
{
    if (!clientOpen(env, self))
        return;
    // Without ZQSupport there is no exit statement to send, so the client is destroyed at once.
    // With it, the statement is handed over with the exit type and Destroy is not called from
    // here.
    if (!atomToBoolean(get(env, Member::qxTinCanConfig_ZQSupport, clientConfig(env, self)))) {
        call(env, Member::qxTinCan_Destroy, self->toAtom());
        return;
    }
    sendExitOrBackground(env, self, "exit", kTinCanExit);
}

void qxTinCan_NotifyBackground(EventDispatcherObject* self, MethodEnv* env)
{
    // The order of the tests matters, as ZQSupport can be read only from a configuration that
    // clientOpen has found. Unlike NotifyExit, a client without the support simply stays open.
    if (!clientOpen(env, self) || !atomToBoolean(get(env, Member::qxTinCanConfig_ZQSupport, clientConfig(env, self))))
        return;
    sendExitOrBackground(env, self, "background", kTinCanBackground);
}

// The grouping is the course in every statement, while the parent is chosen by the caller, with
// null treated as an empty id. The registration is added only when the configuration says it has
// one, so the member is otherwise absent and not empty.
Atom qxTinCan_GetContext(EventDispatcherObject* self, String* parentId, MethodEnv* env)
{
    Atom config = clientConfig(env, self);
    Atom activities = newPlainObject(env);
    setDynamicProperty(env, activities, "grouping", objectWithId(env, courseIdOf(env, self)));
    setDynamicProperty(env, activities, "parent", objectWithId(env, parentId ? units(parentId) : std::u16string()));
    Atom context = newPlainObject(env);
    setDynamicProperty(env, context, "contextActivities", activities);
    if (atomToBoolean(get(env, Member::qxTinCanConfig_HasRegistration, config)))
        setDynamicProperty(env, context, "registration", get(env, Member::qxTinCanConfig_Registration, config));
    return context;
}

// Maps the course's question types to the xAPI interaction types, several of them to the same one:
// a hotspot counts as "choice", an essay or a number as "fill-in". The match is exact and
// case-sensitive. Null and unlisted types give empty text.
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

// Keeps what follows the last dot: "slide.q1.c2" gives "c2", an id without a dot is returned
// whole, and one ending in a dot gives empty text. Null is treated as empty text.
String* qxTinCan_GetSimpleId(EventDispatcherObject*, String* id, MethodEnv* env)
{
    std::u16string text = id ? units(id) : std::u16string();
    size_t dot = text.rfind(u'.');
    return newText(env, dot == std::u16string::npos ? text : text.substr(dot + 1));
}

// ---- qxTinCanRequest ----

void qxTinCanRequest_classInit(ClassClosure* self, MethodEnv*)
{
    // Pairs each static slot with its number through a member pointer, so a further type needs
    // just one more row here.
    const std::pair<int32_t qxTinCanRequestClassSlots::*, int32_t> types[]
        = { { &qxTinCanRequestClassSlots::TYPE_RESUME_SAVE, 1 }, { &qxTinCanRequestClassSlots::TYPE_RESUME_RESTORE, 2 },
              { &qxTinCanRequestClassSlots::TYPE_TRACKING, 3 }, { &qxTinCanRequestClassSlots::TYPE_BACKGROUND, 4 },
              { &qxTinCanRequestClassSlots::TYPE_EXIT, 5 } };
    qxTinCanRequestClassSlots* statics = classSlots<qxTinCanRequestClassSlots>(self);
    for (const auto& [slot, value] : types)
        statics->*slot = value;
}

// The request may be null and is then stored as the null object, which the getter below turns back
// into a null pointer.
void qxTinCanRequest_constructor(BaseObject* self, tapestry::URLRequestObject* request, int32_t type, MethodEnv* env)
{
    qxTinCanRequestInstanceSlots* f = slots<qxTinCanRequestInstanceSlots>(env, self);
    constructBase(env, self, {});
    storeCoerced(self, &f->m_oRequest, request ? request->toAtom() : nullObjectAtom);
    f->m_nType = type;
}

tapestry::URLRequestObject* qxTinCanRequest_Request_get(BaseObject* self, MethodEnv* env)
{
    Atom request = A(slots<qxTinCanRequestInstanceSlots>(env, self)->m_oRequest);
    // The cast relies on the slot holding a URLRequestObject, the only kind of object the
    // constructor accepts. Callers must be ready for null.
    return isNothing(request) ? nullptr : static_cast<tapestry::URLRequestObject*>(atomObject(request));
}

int32_t qxTinCanRequest_Type_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxTinCanRequestInstanceSlots>(env, self)->m_nType;
}

} // namespace mvmplus::courseplayer::compiled
