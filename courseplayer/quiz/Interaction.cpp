// A question of a slide: its response gathered through the response actions, the answer it
// matches, the attempts it stores and hands to its slide's quizzes, the texts of results reports,
// its resume string, and the response parts it is made of.

#include "courseplayer/quiz/QuestionResume.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/quiz/Ids/qxInteraction.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionAttempt.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionChoice.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionCustom.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionFillin.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionMatching.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionNumeric.h"
#include "generated/courseplayer/quiz/Ids/qxResponseData.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/qxInteraction.h"
#include "generated/courseplayer/quiz/qxResponseData.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

Atom questionData(MethodEnv* env, const BaseObject* self) { return field(env, self, "m_dataInteraction"); }
Atom questionSlide(MethodEnv* env, const BaseObject* self) { return field(env, self, "m_oSlideOwner"); }

std::vector<std::u16string> idsOf(MethodEnv* env, Atom list)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        out.push_back(memberText(env, itemOf(env, list, i), "id"));
    return out;
}

QuestionLists listsOf(MethodEnv* env, Atom definition)
{
    return { idsOf(env, member(env, definition, "choices")), idsOf(env, member(env, definition, "statements")),
        idsOf(env, member(env, definition, "answers")) };
}

ResponseState responseState(MethodEnv* env, Atom response)
{
    ResponseState out;
    out.pair = flag(env, response, "m_bPairResponse");
    out.valid = flag(env, response, "m_bValid");
    out.choice = textField(env, response, "m_strChoice");
    out.statement = textField(env, response, "m_strStatement");
    return out;
}

void applyResponseState(MethodEnv* env, Atom response, const ResponseState& state)
{
    setProperty(env, response, "m_bPairResponse", A(state.pair));
    setProperty(env, response, "m_bValid", A(state.valid));
    setProperty(env, response, "m_strChoice", textAtom(env, state.choice));
    setProperty(env, response, "m_strStatement", textAtom(env, state.statement));
}

Atom newResponse(MethodEnv* env, bool pair, Atom choice, Atom statement)
{
    return construct(env, ClassNumber::qxResponseData, { A(pair), choice, statement });
}

} // namespace

void script_qxInteractions_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxResponseData, ClassNumber::qxInteraction, ClassNumber::qxInteractionChoice,
            ClassNumber::qxInteractionFillin, ClassNumber::qxInteractionMatching, ClassNumber::qxInteractionNumeric,
            ClassNumber::qxInteractionCustom, ClassNumber::qxInteractionAttempt });
}

// ---- qxResponseData ----

void qxResponseData_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "TYPE_STATEMENTS", textAtom(env, "statements"));
    initConstant(env, self, "TYPE_CHOICES", textAtom(env, "choices"));
}

void qxResponseData_constructor(BaseObject* self, bool pair, String* choice, String* statement, MethodEnv* env)
{
    setField(env, self, "m_bPairResponse", A(pair));
    setField(env, self, "m_strChoice", textAtom(env, choice ? units(choice) : u""));
    setField(env, self, "m_strStatement", textAtom(env, statement ? units(statement) : u""));
    bool valid = choice && !choice->isEmpty() && (!pair || (statement && !statement->isEmpty()));
    setField(env, self, "m_bValid", A(valid));
}

String* qxResponseData_Choice_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strChoice"));
}
String* qxResponseData_Statement_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strStatement"));
}
bool qxResponseData_IsValid(BaseObject* self, MethodEnv* env) { return flag(env, me(self), "m_bValid"); }

String* qxResponseData_GetResumeData(BaseObject* self, Atom choices, Atom statements, MethodEnv* env)
{
    QuestionLists lists { idsOf(env, choices), idsOf(env, statements), {} };
    return newText(env, writeResponse(responseState(env, me(self)), lists));
}

// A part string that does not read leaves the record as it was.
void qxResponseData_SetResumeData(BaseObject* self, String* text, Atom choices, Atom statements, MethodEnv* env)
{
    QuestionLists lists { idsOf(env, choices), idsOf(env, statements), {} };
    std::optional<ResponseState> state = readResponse(text ? units(text) : u"", lists);
    if (state)
        applyResponseState(env, me(self), *state);
}

// ---- qxInteraction ----

void qxInteraction_classInit(ClassClosure* self, MethodEnv* env)
{
    const char* constants[][2] = { { "RESPONSE_SEPERATOR", "|#|" }, { "INTERACTION_TRUEFALSE", "truefalse" },
        { "INTERACTION_WORDBANK", "wordbank" }, { "INTERACTION_HOTSPOT", "hotspot" },
        { "INTERACTION_MULTIPLECHOICE", "multiplechoice" }, { "INTERACTION_MULTIPLERESPONSE", "multipleresponse" },
        { "INTERACTION_ESSAY", "essay" }, { "INTERACTION_FILLIN", "fillin" }, { "INTERACTION_NUMERIC", "numeric" },
        { "INTERACTION_MATCHING", "matching" }, { "INTERACTION_SEQUENCE", "sequence" },
        { "INTERACTION_LIKERT", "likert" }, { "STATUS_CORRECT", "correct" }, { "STATUS_INCORRECT", "incorrect" },
        { "STATUS_INCOMPLETE", "incomplete" }, { "STATUS_NEUTRAL", "neutral" } };
    for (auto& constant : constants)
        initConstant(env, self, constant[0], textAtom(env, constant[1]));
}

void qxInteraction_constructor(EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    for (const char* name : { "m_oSlideOwner", "m_dataInteraction" })
        setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_strDescription", "m_strCorrectResponse", "m_strType", "m_strUserResponse",
             "m_strUserAnswerId", "m_strStatus", "m_strFullLMSId" })
        setText(env, self, name, u"");
    for (const char* name : { "m_nMaxScore", "m_nInitAttemptCount", "m_nAttempt", "m_nPoints", "m_nLastPoints" })
        setInt(env, self, name, 0);
    setInt(env, self, "m_nQuestionIndex", -1);
    setInt(env, self, "m_nUserAnswerIndex", -1);
    for (const char* name :
        { "m_bCurrentMaxAdded", "m_bIsTracked", "m_bAnswered", "m_bSurvey", "m_bUnanswered", "m_bSkipEnabled" })
        setField(env, self, name, falseAtom);
    setField(env, self, "m_dataInteraction", isNothing(data) ? nullObjectAtom : data);
    setField(env, self, "m_arrUserResponse", newArray(env));
    Atom id = textAtom(env, memberText(env, data, "id"));
    constructBase(env, self,
        { isNothing(handler) ? nullObjectAtom : handler, isNothing(slide) ? nullObjectAtom : slide, nullObjectAtom,
            trueAtom, id });
    setField(env, self, "m_oSlideOwner", isNothing(slide) ? nullObjectAtom : slide);
    callMethod(env, me(self), "InitData");
}

void qxInteraction_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = questionData(env, self);
    setText(env, self, "m_strLMSId", memberText(env, data, "lmsid"));
    if (textField(env, me(self), "m_strLMSId").empty())
        setField(env, self, "m_strLMSId", field(env, self, "m_strId"));
    setText(env, self, "m_strType", memberText(env, data, "type"));
    setInt(env, self, "m_nMaxScore", memberInt(env, data, "maxpoints"));
    setField(env, self, "m_bIsTracked", A(memberFlag(env, data, "istracked")));
    setField(env, self, "m_bSurvey", A(memberFlag(env, data, "issurvey")));
    setField(env, self, "m_bSkipEnabled", A(memberFlag(env, data, "skipenabled")));
    setText(env, self, "m_strDescription", memberText(env, data, "lmstext"));
}

// A definition without a response definition (or without its action list) changes nothing.
void qxInteraction_UpdateUserResponse(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = member(env, member(env, questionData(env, self), "response_definition"), "actions");
    Atom actions = member(env, list, "actions");
    if (!present(list) || !present(actions))
        return;
    setField(env, self, "m_arrUserResponse", newArray(env));
    runActions(env, questionSlide(env, self), actions);
    callMethod(env, me(self), "BuildUserResponseString");
    Atom responses = field(env, self, "m_arrUserResponse");
    uint32_t count = countOf(env, responses);
    if (count == 0)
        return;
    bool answered = true;
    for (uint32_t i = 0; answered && i < count; ++i)
        answered = mvmplus::atomToBoolean(callMethod(env, itemOf(env, responses, i), "IsValid"));
    setField(env, self, "m_bAnswered", A(answered));
}

void qxInteraction_AddChoiceResponse(EventDispatcherObject* self, String* response, MethodEnv* env)
{
    callMethod(env, me(self), "AddUserResponse", { newResponse(env, false, A(response), textAtom(env, u"")) });
}

void qxInteraction_AddPairResponse(EventDispatcherObject* self, String* first, String* second, MethodEnv* env)
{
    callMethod(env, me(self), "AddUserResponse", { newResponse(env, true, A(first), A(second)) });
}

void qxInteraction_AddUserResponse(EventDispatcherObject* self, BaseObject* response, MethodEnv* env)
{
    Atom responses = field(env, self, "m_arrUserResponse");
    if (!mvmplus::atomIsObject(responses)) {
        responses = newArray(env);
        setField(env, self, "m_arrUserResponse", responses);
    }
    push(env, responses, A(response));
}

// The first ordinary answer that matches, else the last catch-all answer, else -1.
int32_t qxInteraction_FindUserAnswer(EventDispatcherObject* self, MethodEnv* env)
{
    Atom answers = member(env, questionData(env, self), "answers");
    if (!present(answers))
        return -1;
    int32_t fallback = -1;
    for (uint32_t i = 0; i < countOf(env, answers); ++i) {
        Atom answer = itemOf(env, answers, i);
        if (!present(member(env, answer, "evaluate")))
            continue; // an answer without an evaluate element never matches
        if (!statementsOf(env, answer, "qdEvalStatementOther").empty()) {
            fallback = static_cast<int32_t>(i);
            continue;
        }
        if (mvmplus::atomToBoolean(callMethod(env, me(self), "CheckAnswer", { answer })))
            return static_cast<int32_t>(i);
    }
    return fallback;
}

void qxInteraction_Evaluate(EventDispatcherObject* self, MethodEnv* env)
{
    callMethod(env, me(self), "UpdateUserResponse");
    int32_t index = mvmplus::atomToInt32(callMethod(env, me(self), "FindUserAnswer"));
    if (index >= 0) {
        Atom answer = itemOf(env, member(env, questionData(env, self), "answers"), static_cast<uint32_t>(index));
        setInt(env, self, "m_nUserAnswerIndex", index);
        setText(env, self, "m_strUserAnswerId", memberText(env, answer, "id"));
        callMethod(env, me(self), "StoreAttempt", { answer, falseAtom, falseAtom });
        callMethod(env, me(self), "DoAnswerActions", { answer });
    }
    dispatchPlayerEvent(env, questionSlide(env, self), "qx_interaction_Evaluated");
}

namespace {

Atom matchedAnswer(MethodEnv* env, BaseObject* self)
{
    int32_t index = mvmplus::atomToInt32(callMethod(env, me(self), "FindUserAnswer"));
    return index < 0 ? nullObjectAtom
                     : itemOf(env, member(env, questionData(env, self), "answers"), static_cast<uint32_t>(index));
}

void updateSlideResume(MethodEnv* env, BaseObject* self)
{
    Atom slide = questionSlide(env, self);
    if (mvmplus::atomIsObject(slide))
        callMethod(env, slide, "UpdateInteractionResume");
}

} // namespace

void qxInteraction_EvaluateSubmitAll(EventDispatcherObject* self, MethodEnv* env)
{
    callMethod(env, me(self), "StoreAttempt", { matchedAnswer(env, self), falseAtom, falseAtom });
    dispatchPlayerEvent(env, questionSlide(env, self), "qx_interaction_Evaluated");
    updateSlideResume(env, self);
}

void qxInteraction_EvaluateUnanswered(EventDispatcherObject* self, MethodEnv* env)
{
    Atom responses = field(env, self, "m_arrUserResponse");
    uint32_t count = countOf(env, responses);
    bool invalid = false;
    for (uint32_t i = 0; !invalid && i < count; ++i)
        invalid = !mvmplus::atomToBoolean(callMethod(env, itemOf(env, responses, i), "IsValid"));
    if (intField(env, self, "m_nAttempt") == 0)
        callMethod(env, me(self), "StoreAttempt", { matchedAnswer(env, self), A(invalid || count == 0), trueAtom });
    dispatchPlayerEvent(env, questionSlide(env, self), "qx_interaction_Evaluated");
    updateSlideResume(env, self);
}

void qxInteraction_StoreAttempt(EventDispatcherObject* self, Atom answer, bool unanswered, bool batch, MethodEnv* env)
{
    setField(env, self, "m_bUnanswered", A(unanswered));
    if (mvmplus::atomIsObject(answer)) {
        setText(env, self, "m_strStatus", memberText(env, answer, "status"));
        setInt(env, self, "m_nPoints", memberInt(env, answer, "points"));
    } else {
        setText(env, self, "m_strStatus", u"incomplete");
        setInt(env, self, "m_nPoints", 0);
    }
    setInt(env, self, "m_nAttempt", intField(env, self, "m_nAttempt") + 1);
    Atom slide = questionSlide(env, self);
    if (flag(env, me(self), "m_bIsTracked") && mvmplus::atomIsObject(slide))
        callMethod(env, slide, "TrackInteraction", { me(self), A(batch) });
    setField(env, self, "m_nLastPoints", field(env, self, "m_nPoints"));
}

void qxInteraction_DoAnswerActions(EventDispatcherObject* self, Atom answer, MethodEnv* env)
{
    Atom actions = member(env, member(env, answer, "actions"), "actions");
    if (present(actions))
        runActions(env, questionSlide(env, self), actions);
}

bool qxInteraction_CheckAnswer(EventDispatcherObject*, Atom, MethodEnv*) { return false; }
void qxInteraction_BuildUserResponseString(EventDispatcherObject*, MethodEnv*) { }
String* qxInteraction_CorrectResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strCorrectResponse"));
}

Atom qxInteraction_GetCorrectAnswer(EventDispatcherObject* self, MethodEnv* env)
{
    Atom answers = member(env, questionData(env, self), "answers");
    for (uint32_t i = 0; i < countOf(env, answers); ++i) {
        Atom answer = itemOf(env, answers, i);
        if (memberText(env, answer, "status") == u"correct")
            return answer;
    }
    return nullObjectAtom;
}

String* qxInteraction_GetLMSText(EventDispatcherObject* self, String* reference, MethodEnv* env)
{
    std::u16string text = reference ? units(reference) : u"null";
    size_t dot = text.find(u'.');
    std::u16string listName = text.substr(0, dot);
    std::u16string id = dot == std::u16string::npos ? u"" : text.substr(dot + 1);
    size_t next = id.find(u'.');
    if (next != std::u16string::npos)
        id = id.substr(0, next);
    Atom definition = questionData(env, self);
    Atom list = listName == u"statements" ? member(env, definition, "statements")
        : listName == u"choices"          ? member(env, definition, "choices")
                                          : undefinedAtom;
    for (uint32_t i = 0; dot != std::u16string::npos && i < countOf(env, list); ++i) {
        Atom entry = itemOf(env, list, i);
        if (memberText(env, entry, "id") == id)
            return newText(env, memberText(env, entry, "lmstext"));
    }
    trace(env, u"Cannot find LMS Text for id: " + text);
    return newText(env, u"");
}

void qxInteraction_Reset(EventDispatcherObject* self, MethodEnv* env)
{
    for (const char* name : { "m_bCurrentMaxAdded", "m_bUnanswered", "m_bAnswered" })
        setField(env, self, name, falseAtom);
    for (const char* name : { "m_nAttempt", "m_nPoints", "m_nLastPoints" })
        setInt(env, self, name, 0);
    for (const char* name : { "m_strStatus", "m_strUserResponse", "m_strUserAnswerId" })
        setText(env, self, name, u"");
}

void qxInteraction_ResetSlide(EventDispatcherObject* self, MethodEnv* env)
{
    for (const char* name : { "m_bUnanswered", "m_bAnswered" })
        setField(env, self, name, falseAtom);
    for (const char* name : { "m_nAttempt", "m_nPoints", "m_nInitAttemptCount" })
        setInt(env, self, name, 0);
    for (const char* name : { "m_strStatus", "m_strUserResponse", "m_strUserAnswerId" })
        setText(env, self, name, u"");
}

void qxInteraction_UpdateInitAttemptCount(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_nInitAttemptCount", field(env, self, "m_nAttempt"));
}

String* qxInteraction_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    QuestionState state;
    state.attempts = intField(env, self, "m_nAttempt");
    state.answered = flag(env, me(self), "m_bAnswered");
    state.unanswered = flag(env, me(self), "m_bUnanswered");
    Atom responses = field(env, self, "m_arrUserResponse");
    for (uint32_t i = 0; i < countOf(env, responses); ++i)
        state.responses.push_back(responseState(env, itemOf(env, responses, i)));
    state.status = textField(env, me(self), "m_strStatus");
    state.points = intField(env, self, "m_nPoints");
    state.lastPoints = intField(env, self, "m_nLastPoints");
    state.answerIndex = intField(env, self, "m_nUserAnswerIndex");
    return newText(env, writeQuestion(state, listsOf(env, questionData(env, self))));
}

// A string that does not read for this definition is refused whole: the question keeps its state.
void qxInteraction_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    if (!text || text->isEmpty())
        return;
    Atom definition = questionData(env, self);
    QuestionLists lists = listsOf(env, definition);
    std::optional<QuestionState> state = readQuestion(units(text), lists);
    if (!state) {
        trace(env, u"ERROR: Invalid resume data for the interaction \"" + textField(env, me(self), "Id") + u"\"");
        return;
    }
    setInt(env, self, "m_nAttempt", state->attempts);
    setField(env, self, "m_bAnswered", A(state->answered));
    setField(env, self, "m_bUnanswered", A(state->unanswered));
    if (state->attempts < 1) {
        Atom responses = newArray(env);
        for (const ResponseState& response : state->responses) {
            Atom record = newResponse(env, false, textAtom(env, u""), textAtom(env, u""));
            applyResponseState(env, record, response);
            push(env, responses, record);
        }
        setField(env, self, "m_arrUserResponse", responses);
        return;
    }
    if (state->statusKnown)
        setText(env, self, "m_strStatus", state->status);
    setInt(env, self, "m_nPoints", state->points);
    setInt(env, self, "m_nLastPoints", state->lastPoints);
    setInt(env, self, "m_nUserAnswerIndex", state->answerIndex);
    setText(env, self, "m_strUserAnswerId",
        state->answerIndex < 0 ? u"" : lists.answers[static_cast<size_t>(state->answerIndex)]);
}

ArrayObject* qxInteraction_GetResponseData(EventDispatcherObject* self, MethodEnv* env)
{
    return objectOf<ArrayObject>(field(env, self, "m_arrUserResponse"));
}

void qxInteraction_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    for (const char* name : { "m_oSlideOwner", "m_arrUserResponse", "m_dataInteraction" })
        setField(env, self, name, nullObjectAtom);
    qxObject_Destroy(self, env);
}

bool qxInteraction_Answered_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, me(self), "m_bAnswered");
}
bool qxInteraction_Unanswered_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, me(self), "m_bUnanswered");
}
int32_t qxInteraction_InitAttempCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nInitAttemptCount");
}
int32_t qxInteraction_AttemptCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nAttempt");
}
Atom qxInteraction_Value_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_strUserResponse");
}
String* qxInteraction_UserResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strUserResponse"));
}
String* qxInteraction_UserAnswerId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strUserAnswerId"));
}
String* qxInteraction_Status_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strStatus"));
}
int32_t qxInteraction_Score_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nPoints");
}
int32_t qxInteraction_LastScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nLastPoints");
}
int32_t qxInteraction_MaxScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nMaxScore");
}
String* qxInteraction_Description_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strDescription"));
}
String* qxInteraction_Type_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strType"));
}
bool qxInteraction_Tracked_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, me(self), "m_bIsTracked");
}
bool qxInteraction_SkipEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, me(self), "m_bSkipEnabled");
}
bool qxInteraction_IsSurvey_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, me(self), "m_bSurvey");
}
int32_t qxInteraction_QuestionIndex_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self, "m_nQuestionIndex");
}
void qxInteraction_QuestionIndex_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self, "m_nQuestionIndex", value);
}
bool qxInteraction_CurrentMaxAdded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, me(self), "m_bCurrentMaxAdded");
}
void qxInteraction_CurrentMaxAdded_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bCurrentMaxAdded", A(value));
}
bool qxInteraction_Viewed_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = questionSlide(env, self);
    return mvmplus::atomIsObject(slide) && flag(env, slide, "Viewed");
}
int32_t qxInteraction_Latency_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = questionSlide(env, self);
    return mvmplus::atomIsObject(slide) ? mvmplus::atomToInt32(getProperty(env, slide, "TotalSlideTime")) : 0;
}

// The LMS ids of the ancestors up to the course root, each followed by "_", before the question's own.
String* qxInteraction_AbsoluteLMSId_get(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string kept = textField(env, me(self), "m_strFullLMSId");
    if (!kept.empty())
        return newText(env, kept);
    std::u16string id = textField(env, me(self), "LMSId");
    Atom ancestor = getProperty(env, me(self), "ObjectParent");
    for (int depth = 0; mvmplus::atomIsObject(ancestor) && depth < 64; ++depth) {
        if (textField(env, ancestor, "Id") == u"_player")
            break;
        id = textField(env, ancestor, "LMSId") + u"_" + id;
        ancestor = getProperty(env, ancestor, "ObjectParent");
    }
    setText(env, self, "m_strFullLMSId", id);
    return newText(env, id);
}

String* qxInteraction_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/interaction");
}

} // namespace mvmplus::courseplayer::compiled
