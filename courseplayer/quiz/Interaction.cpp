// A question of a slide: its response gathered through the response actions, the answer it
// matches, the attempts it stores and hands to its slide's quizzes, the texts of results reports,
// its resume string, and the response parts it is made of.

#include "courseplayer/quiz/QuestionResume.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementOther.h"
#include "generated/courseplayer/quiz/Ids/qxInteraction.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionAttempt.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionChoice.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionCustom.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionFillin.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionMatching.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionNumeric.h"
#include "generated/courseplayer/quiz/Ids/qxResponseData.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/Slots/qxInteraction.h"
#include "generated/courseplayer/quiz/Slots/qxResponseData.h"
#include "generated/courseplayer/quiz/qxInteraction.h"
#include "generated/courseplayer/quiz/qxResponseData.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

// The slot is read again on each call because Destroy sets it to null. The definition it returns
// is the source of the answers, choices, statements and actions used below.
Atom questionData(MethodEnv* env, BaseObject* self)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_dataInteraction;
}
// Null when the question was built without a slide and again after Destroy, so callers that invoke
// slide members test it with atomIsObject first.
Atom questionSlide(MethodEnv* env, BaseObject* self)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_oSlideOwner;
}

// Keeps list order and duplicates, so position i in the result is the id of entry i. SetResumeData
// relies on this when it turns a stored answer index back into an answer id.
std::vector<std::u16string> idsOf(MethodEnv* env, Atom list)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        out.push_back(memberText(env, itemOf(env, list, i), "id"));
    return out;
}

// The braces fill QuestionLists by position: choices, statements, answers. GetResumeData and
// SetResumeData both build their lists here, so a resume string is written and read against the
// same order as long as the definition is unchanged.
QuestionLists listsOf(MethodEnv* env, Atom definition)
{
    return { idsOf(env, member(env, definition, "choices")), idsOf(env, member(env, definition, "statements")),
        idsOf(env, member(env, definition, "answers")) };
}

// Copies the record out of its slots into a plain struct for the resume writer. The validity flag
// is copied as stored, not worked out again from the two texts.
ResponseState responseState(MethodEnv* env, Atom response)
{
    ResponseState out;
    out.pair = (slotsOf<qxResponseDataInstanceSlots>(env, response)->m_bPairResponse != 0);
    out.valid = (slotsOf<qxResponseDataInstanceSlots>(env, response)->m_bValid != 0);
    out.choice = units(slotsOf<qxResponseDataInstanceSlots>(env, response)->m_strChoice);
    out.statement = units(slotsOf<qxResponseDataInstanceSlots>(env, response)->m_strStatement);
    return out;
}

// Counterpart of responseState: overwrites the four fields of an existing record. The validity
// flag comes from the saved state, so it replaces whatever the constructor had derived from the
// texts.
void applyResponseState(MethodEnv* env, Atom response, const ResponseState& state)
{
    qxResponseDataInstanceSlots* f = slotsOf<qxResponseDataInstanceSlots>(env, response);
    BaseObject* owner = mvmplus::atomObject(response);
    f->m_bPairResponse = state.pair;
    f->m_bValid = state.valid;
    storeString(owner, &f->m_strChoice, newText(env, state.choice));
    storeString(owner, &f->m_strStatement, newText(env, state.statement));
}

// The argument order is pair flag, choice, statement, and must match qxResponseData_constructor.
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
    storeString(self, &classSlots<qxResponseDataClassSlots>(self)->TYPE_STATEMENTS, newText(env, "statements"));
    storeString(self, &classSlots<qxResponseDataClassSlots>(self)->TYPE_CHOICES, newText(env, "choices"));
}

// Null texts become empty strings in the slots. Validity is decided once here: a choice text is
// required, and a pair needs a statement too. For example (false, "a", "") is valid, while (true,
// "a", "") and (true, "", "b") are not.
void qxResponseData_constructor(BaseObject* self, bool pair, String* choice, String* statement, MethodEnv* env)
{
    qxResponseDataInstanceSlots* f = slots<qxResponseDataInstanceSlots>(env, self);
    f->m_bPairResponse = pair;
    storeString(self, &f->m_strChoice, newText(env, choice ? units(choice) : u""));
    storeString(self, &f->m_strStatement, newText(env, statement ? units(statement) : u""));
    bool valid = choice && !choice->isEmpty() && (!pair || (statement && !statement->isEmpty()));
    f->m_bValid = valid;
}

String* qxResponseData_Choice_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxResponseDataInstanceSlots>(env, self)->m_strChoice));
}
String* qxResponseData_Statement_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxResponseDataInstanceSlots>(env, self)->m_strStatement));
}
bool qxResponseData_IsValid(BaseObject* self, MethodEnv* env)
{
    return (slots<qxResponseDataInstanceSlots>(env, self)->m_bValid != 0);
}

// The caller supplies the choices and statements the record refers to, since the record holds no
// link to its question. SetResumeData has to be given the same lists in the same order.
String* qxResponseData_GetResumeData(BaseObject* self, Atom choices, Atom statements, MethodEnv* env)
{
    QuestionLists lists { idsOf(env, choices), idsOf(env, statements), {} };
    return newText(env, writeResponse(responseState(env, me(self)), lists));
}

// A part string that does not read leaves the record as it was.
void qxResponseData_SetResumeData(BaseObject* self, String* text, Atom choices, Atom statements, MethodEnv* env)
{
    // The answers list stays empty because a single response refers to a choice and a statement,
    // not to an answer.
    QuestionLists lists { idsOf(env, choices), idsOf(env, statements), {} };
    std::optional<ResponseState> state = readResponse(text ? units(text) : u"", lists);
    if (state)
        applyResponseState(env, me(self), *state);
}

// ---- qxInteraction ----

void qxInteraction_classInit(ClassClosure* self, MethodEnv* env)
{
    // Pairs a pointer to a static slot with its text, so one loop can fill the whole set. A new
    // constant needs a slot in qxInteractionClassSlots and a row here.
    const std::pair<String * qxInteractionClassSlots::*, const char*> constants[]
        = { { &qxInteractionClassSlots::RESPONSE_SEPERATOR, "|#|" },
              { &qxInteractionClassSlots::INTERACTION_TRUEFALSE, "truefalse" },
              { &qxInteractionClassSlots::INTERACTION_WORDBANK, "wordbank" },
              { &qxInteractionClassSlots::INTERACTION_HOTSPOT, "hotspot" },
              { &qxInteractionClassSlots::INTERACTION_MULTIPLECHOICE, "multiplechoice" },
              { &qxInteractionClassSlots::INTERACTION_MULTIPLERESPONSE, "multipleresponse" },
              { &qxInteractionClassSlots::INTERACTION_ESSAY, "essay" },
              { &qxInteractionClassSlots::INTERACTION_FILLIN, "fillin" },
              { &qxInteractionClassSlots::INTERACTION_NUMERIC, "numeric" },
              { &qxInteractionClassSlots::INTERACTION_MATCHING, "matching" },
              { &qxInteractionClassSlots::INTERACTION_SEQUENCE, "sequence" },
              { &qxInteractionClassSlots::INTERACTION_LIKERT, "likert" },
              { &qxInteractionClassSlots::STATUS_CORRECT, "correct" },
              { &qxInteractionClassSlots::STATUS_INCORRECT, "incorrect" },
              { &qxInteractionClassSlots::STATUS_INCOMPLETE, "incomplete" },
              { &qxInteractionClassSlots::STATUS_NEUTRAL, "neutral" } };
    qxInteractionClassSlots* statics = classSlots<qxInteractionClassSlots>(self);
    for (const auto& [slot, text] : constants)
        storeString(self, &(statics->*slot), newText(env, text));
}

// Sets the question's own slots to defaults, then runs the base constructor, then InitData.
// InitData has to come last because it reads and writes slots that belong to qxObject.
void qxInteraction_constructor(EventDispatcherObject* self, Atom handler, Atom data, Atom slide, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    store(self, &f->m_oSlideOwner, nullObjectAtom);
    store(self, &f->m_dataInteraction, nullObjectAtom);
    storeString(self, &f->m_strDescription, newText(env, u""));
    storeString(self, &f->m_strCorrectResponse, newText(env, u""));
    storeString(self, &f->m_strType, newText(env, u""));
    storeString(self, &f->m_strUserResponse, newText(env, u""));
    storeString(self, &f->m_strUserAnswerId, newText(env, u""));
    storeString(self, &f->m_strStatus, newText(env, u""));
    storeString(self, &f->m_strFullLMSId, newText(env, u""));
    f->m_nMaxScore = 0;
    f->m_nInitAttemptCount = 0;
    f->m_nAttempt = 0;
    f->m_nPoints = 0;
    f->m_nLastPoints = 0;
    // -1 stands for "none" in both indexes, since 0 is a real position. FindUserAnswer uses the
    // same value for "no match".
    f->m_nQuestionIndex = -1;
    f->m_nUserAnswerIndex = -1;
    f->m_bCurrentMaxAdded = false;
    f->m_bIsTracked = false;
    f->m_bAnswered = false;
    f->m_bSurvey = false;
    f->m_bUnanswered = false;
    f->m_bSkipEnabled = false;
    storeCoerced(self, &f->m_dataInteraction, isNothing(data) ? nullObjectAtom : data);
    store(self, &f->m_arrUserResponse, newArray(env));
    Atom id = textAtom(env, memberText(env, data, "id"));
    // The id is taken from the definition and handed to the base, which is where InitData later
    // looks for it when the definition has no LMS id.
    constructBase(env, self,
        { isNothing(handler) ? nullObjectAtom : handler, isNothing(slide) ? nullObjectAtom : slide, nullObjectAtom,
            trueAtom, id });
    storeCoerced(self, &f->m_oSlideOwner, isNothing(slide) ? nullObjectAtom : slide);
    call(env, Member::qxInteraction_InitData, me(self));
}

// Copies the fixed properties of the definition into slots, so the getters need not look them up
// again. Later changes to the definition show in those getters only after this runs again.
void qxInteraction_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    qxObjectInstanceSlots* objectSlots = slots<qxObjectInstanceSlots>(env, self);
    Atom data = questionData(env, self);
    storeString(self, &objectSlots->m_strLMSId, newText(env, memberText(env, data, "lmsid")));
    // Without an "lmsid" the object's own id serves instead: a definition with id "q7" and an
    // empty lmsid reports as "q7".
    if (units(objectSlots->m_strLMSId).empty())
        storeCoerced(self, &objectSlots->m_strLMSId, A(objectSlots->m_strId));
    storeString(self, &f->m_strType, newText(env, memberText(env, data, "type")));
    f->m_nMaxScore = memberInt(env, data, "maxpoints");
    f->m_bIsTracked = memberFlag(env, data, "istracked");
    f->m_bSurvey = memberFlag(env, data, "issurvey");
    f->m_bSkipEnabled = memberFlag(env, data, "skipenabled");
    storeString(self, &f->m_strDescription, newText(env, memberText(env, data, "lmstext")));
}

// A definition without a response definition (or without its action list) changes nothing.
void qxInteraction_UpdateUserResponse(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    // The first "actions" is an element and the second is the list inside it; both have to be
    // present before the old response is discarded.
    Atom list = member(env, member(env, questionData(env, self), "response_definition"), "actions");
    Atom actions = member(env, list, "actions");
    if (!present(list) || !present(actions))
        return;
    // A fresh list is needed before the actions run, because AddUserResponse appends; otherwise
    // the parts of the previous run would stay in front of the new ones.
    store(self, &f->m_arrUserResponse, newArray(env));
    runActions(env, questionSlide(env, self), actions);
    // Comes after the actions so that an override finds the complete list.
    call(env, Member::qxInteraction_BuildUserResponseString, me(self));
    Atom responses = A(f->m_arrUserResponse);
    uint32_t count = countOf(env, responses);
    // With no parts gathered, the answered flag keeps its earlier value.
    if (count == 0)
        return;
    // One invalid part makes the whole question unanswered. For a matching question with three
    // pairs, of which the second lacks a statement, the loop stops after the second and stores
    // false.
    bool answered = true;
    for (uint32_t i = 0; answered && i < count; ++i)
        answered = mvmplus::atomToBoolean(call(env, Member::qxResponseData_IsValid, itemOf(env, responses, i)));
    f->m_bAnswered = answered;
}

// Wraps a single text as a non-pair record with an empty statement, so its validity depends on the
// choice text alone.
void qxInteraction_AddChoiceResponse(EventDispatcherObject* self, String* response, MethodEnv* env)
{
    call(
        env, Member::qxInteraction_AddUserResponse, me(self), newResponse(env, false, A(response), textAtom(env, u"")));
}

// The first text becomes the record's choice and the second its statement. Swapping them would
// break the lookup against the choices and statements lists.
void qxInteraction_AddPairResponse(EventDispatcherObject* self, String* first, String* second, MethodEnv* env)
{
    call(env, Member::qxInteraction_AddUserResponse, me(self), newResponse(env, true, A(first), A(second)));
}

void qxInteraction_AddUserResponse(EventDispatcherObject* self, BaseObject* response, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    Atom responses = A(f->m_arrUserResponse);
    // The slot holds null after Destroy, so a list is created on demand before the record is
    // appended.
    if (!mvmplus::atomIsObject(responses)) {
        responses = newArray(env);
        storeCoerced(self, &f->m_arrUserResponse, responses);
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
        // A catch-all is remembered and not returned at once, so its place in the list does not
        // keep later, more specific answers from being tried.
        if (!statementsOf(env, answer, Type::qdEvalStatementOther).empty()) {
            fallback = static_cast<int32_t>(i);
            continue;
        }
        // Goes through the member call, not straight to the C++ function, because the version in
        // this class matches nothing.
        if (mvmplus::atomToBoolean(call(env, Member::qxInteraction_CheckAnswer, me(self), answer)))
            return static_cast<int32_t>(i);
    }
    return fallback;
}

// Gathers the response, finds the answer, stores an attempt and runs the answer's actions. When no
// answer fits, no attempt is counted and the answer index and id stay as they were, yet the slide
// still receives the event.
void qxInteraction_Evaluate(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    call(env, Member::qxInteraction_UpdateUserResponse, me(self));
    int32_t index = mvmplus::atomToInt32(call(env, Member::qxInteraction_FindUserAnswer, me(self)));
    if (index >= 0) {
        Atom answer = itemOf(env, member(env, questionData(env, self), "answers"), static_cast<uint32_t>(index));
        f->m_nUserAnswerIndex = index;
        storeString(self, &f->m_strUserAnswerId, newText(env, memberText(env, answer, "id")));
        // The attempt is stored before the answer's actions run, so those actions see the new
        // status, points and attempt count. The two false flags mean not unanswered and not part
        // of a batch.
        call(env, Member::qxInteraction_StoreAttempt, me(self), answer, falseAtom, falseAtom);
        call(env, Member::qxInteraction_DoAnswerActions, me(self), answer);
    }
    dispatchPlayerEvent(env, questionSlide(env, self), "qx_interaction_Evaluated");
}

namespace {

// Turns the index into the answer itself, or null for -1. StoreAttempt accepts that null and
// records the attempt as incomplete with 0 points.
Atom matchedAnswer(MethodEnv* env, BaseObject* self)
{
    int32_t index = mvmplus::atomToInt32(call(env, Member::qxInteraction_FindUserAnswer, me(self)));
    return index < 0 ? nullObjectAtom
                     : itemOf(env, member(env, questionData(env, self), "answers"), static_cast<uint32_t>(index));
}

// Asks the slide to refresh its saved question state. Callers do this after StoreAttempt, so that
// the new attempt is part of what gets saved.
void updateSlideResume(MethodEnv* env, BaseObject* self)
{
    Atom slide = questionSlide(env, self);
    if (mvmplus::atomIsObject(slide))
        call(env, Member::qxSlide_UpdateInteractionResume, slide);
}

} // namespace

// Works on the response already gathered: the response actions are not run again and the answer's
// actions are not run at all. Unlike Evaluate, it stores an attempt even if no answer matches.
void qxInteraction_EvaluateSubmitAll(EventDispatcherObject* self, MethodEnv* env)
{
    call(env, Member::qxInteraction_StoreAttempt, me(self), matchedAnswer(env, self), falseAtom, falseAtom);
    dispatchPlayerEvent(env, questionSlide(env, self), "qx_interaction_Evaluated");
    updateSlideResume(env, self);
}

// Closes a question that has no attempt yet. It counts as unanswered if it has no response parts
// or one of them is invalid; with complete parts it is scored like a normal attempt.
void qxInteraction_EvaluateUnanswered(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    Atom responses = A(f->m_arrUserResponse);
    uint32_t count = countOf(env, responses);
    bool invalid = false;
    for (uint32_t i = 0; !invalid && i < count; ++i)
        invalid = !mvmplus::atomToBoolean(call(env, Member::qxResponseData_IsValid, itemOf(env, responses, i)));
    // A question that already has an attempt is not counted a second time, but the event and the
    // resume update below still take place. The last argument marks the attempt as part of a
    // batch.
    if (f->m_nAttempt == 0)
        call(env, Member::qxInteraction_StoreAttempt, me(self), matchedAnswer(env, self), A(invalid || count == 0),
            trueAtom);
    dispatchPlayerEvent(env, questionSlide(env, self), "qx_interaction_Evaluated");
    updateSlideResume(env, self);
}

// Takes status and points from the matched answer, counts the attempt and reports it to the slide.
// An answer that is not an object is a legal input and means no match.
void qxInteraction_StoreAttempt(EventDispatcherObject* self, Atom answer, bool unanswered, bool batch, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    f->m_bUnanswered = unanswered;
    if (mvmplus::atomIsObject(answer)) {
        storeString(self, &f->m_strStatus, newText(env, memberText(env, answer, "status")));
        f->m_nPoints = memberInt(env, answer, "points");
    } else {
        storeString(self, &f->m_strStatus, newText(env, u"incomplete"));
        f->m_nPoints = 0;
    }
    // Raised before the slide is told, so the count it can read already includes this attempt; the
    // first attempt is number 1.
    f->m_nAttempt = f->m_nAttempt + 1;
    Atom slide = questionSlide(env, self);
    // An untracked question, or one without a slide, still keeps its status, points and count;
    // just the report is left out.
    if ((f->m_bIsTracked != 0) && mvmplus::atomIsObject(slide))
        call(env, Member::qxSlide_TrackInteraction, slide, me(self), A(batch));
    // Updated after tracking, so that during the call the previous score can still be read. If the
    // first attempt earned 5 and the second earns 10, the slide sees Score 10 and LastScore 5, and
    // both are 10 afterwards.
    f->m_nLastPoints = f->m_nPoints;
}

// The actions run on the slide, not on the question. An answer without an action list is simply
// passed over.
void qxInteraction_DoAnswerActions(EventDispatcherObject* self, Atom answer, MethodEnv* env)
{
    Atom actions = member(env, member(env, answer, "actions"), "actions");
    if (present(actions))
        runActions(env, questionSlide(env, self), actions);
}

// Default for a question kind without its own matching: no ordinary answer fits, so FindUserAnswer
// can return nothing but a catch-all or -1.
bool qxInteraction_CheckAnswer(EventDispatcherObject*, Atom, MethodEnv*) { return false; }
// Default that leaves the response text untouched; a kind that reports a text has to fill
// m_strUserResponse in its own version.
void qxInteraction_BuildUserResponseString(EventDispatcherObject*, MethodEnv*) { }
String* qxInteraction_CorrectResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionInstanceSlots>(env, self)->m_strCorrectResponse));
}

// Returns the first answer whose status is exactly "correct", or null. Where several answers are
// correct, the later ones are not seen.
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

// Resolves a reference of the form list.id to that entry's "lmstext". "choices.c2.text" is cut to
// list "choices" and id "c2", as whatever follows a second dot is dropped. A reference that finds
// nothing is traced and gives an empty string.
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
    // The dot test keeps a bare "choices", whose id part is empty, from matching an entry that has
    // no id.
    for (uint32_t i = 0; dot != std::u16string::npos && i < countOf(env, list); ++i) {
        Atom entry = itemOf(env, list, i);
        if (memberText(env, entry, "id") == id)
            return newText(env, memberText(env, entry, "lmstext"));
    }
    trace(env, u"Cannot find LMS Text for id: " + text);
    return newText(env, u"");
}

// Clears the result but keeps the gathered response list, the answer index and
// m_nInitAttemptCount. ResetSlide differs in that it clears m_nInitAttemptCount and leaves
// m_bCurrentMaxAdded and the last points alone.
void qxInteraction_Reset(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    f->m_bCurrentMaxAdded = false;
    f->m_bUnanswered = false;
    f->m_bAnswered = false;
    f->m_nAttempt = 0;
    f->m_nPoints = 0;
    f->m_nLastPoints = 0;
    storeString(self, &f->m_strStatus, newText(env, u""));
    storeString(self, &f->m_strUserResponse, newText(env, u""));
    storeString(self, &f->m_strUserAnswerId, newText(env, u""));
}

void qxInteraction_ResetSlide(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    f->m_bUnanswered = false;
    f->m_bAnswered = false;
    f->m_nAttempt = 0;
    f->m_nPoints = 0;
    f->m_nInitAttemptCount = 0;
    storeString(self, &f->m_strStatus, newText(env, u""));
    storeString(self, &f->m_strUserResponse, newText(env, u""));
    storeString(self, &f->m_strUserAnswerId, newText(env, u""));
}

// Remembers the present attempt count as a baseline. Later attempts raise m_nAttempt alone, so
// with 2 attempts now and 3 more later the getters give 2 and 5.
void qxInteraction_UpdateInitAttemptCount(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    f->m_nInitAttemptCount = f->m_nAttempt;
}

// Gathers the state into a plain struct and leaves the text format to writeQuestion. A field added
// here also has to be applied in SetResumeData, or it is lost on resume.
String* qxInteraction_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    QuestionState state;
    state.attempts = f->m_nAttempt;
    state.answered = (f->m_bAnswered != 0);
    state.unanswered = (f->m_bUnanswered != 0);
    Atom responses = A(f->m_arrUserResponse);
    for (uint32_t i = 0; i < countOf(env, responses); ++i)
        state.responses.push_back(responseState(env, itemOf(env, responses, i)));
    state.status = units(f->m_strStatus);
    state.points = f->m_nPoints;
    state.lastPoints = f->m_nLastPoints;
    state.answerIndex = f->m_nUserAnswerIndex;
    return newText(env, writeQuestion(state, listsOf(env, questionData(env, self))));
}

// A string that does not read for this definition is refused whole: the question keeps its state.
void qxInteraction_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    // Empty text means nothing was saved, which is no error, so it returns without a trace.
    if (!text || text->isEmpty())
        return;
    Atom definition = questionData(env, self);
    QuestionLists lists = listsOf(env, definition);
    // The whole string is parsed before a slot is written; that is what makes refusing it as a
    // unit possible.
    std::optional<QuestionState> state = readQuestion(units(text), lists);
    if (!state) {
        trace(env,
            u"ERROR: Invalid resume data for the interaction \""
                + units(textOrNull(env, get(env, Member::qxObject_Id, me(self)))) + u"\"");
        return;
    }
    f->m_nAttempt = state->attempts;
    f->m_bAnswered = state->answered;
    f->m_bUnanswered = state->unanswered;
    // Before the first attempt there is no result to restore, so the response parts are rebuilt
    // and the method ends. Status, points and answer index keep their present values in this case.
    if (state->attempts < 1) {
        Atom responses = newArray(env);
        for (const ResponseState& response : state->responses) {
            // Built empty and then overwritten, so the saved validity flag is used and not the one
            // the constructor computes, which is false for an empty choice.
            Atom record = newResponse(env, false, textAtom(env, u""), textAtom(env, u""));
            applyResponseState(env, record, response);
            push(env, responses, record);
        }
        storeCoerced(self, &f->m_arrUserResponse, responses);
        return;
    }
    // If the reader could not determine the status, the current one stays in place while the
    // points and the answer are still restored.
    if (state->statusKnown)
        storeString(self, &f->m_strStatus, newText(env, state->status));
    f->m_nPoints = state->points;
    f->m_nLastPoints = state->lastPoints;
    f->m_nUserAnswerIndex = state->answerIndex;
    // The id is not taken from the saved state directly but looked up by index. With answer ids
    // "a" and "b", index 1 gives "b" and -1 gives an empty id. The index has to lie within the
    // list that was passed to readQuestion.
    storeString(self, &f->m_strUserAnswerId,
        newText(env, state->answerIndex < 0 ? u"" : lists.answers[static_cast<size_t>(state->answerIndex)]));
}

// UpdateUserResponse puts a new array into the slot, so a list fetched before it does not show the
// parts gathered afterwards.
ArrayObject* qxInteraction_GetResponseData(EventDispatcherObject* self, MethodEnv* env)
{
    return objectOf<ArrayObject>(A(slots<qxInteractionInstanceSlots>(env, self)->m_arrUserResponse));
}

// Lets go of the slide, the responses and the definition, then runs the base cleanup. Texts,
// points and counts stay readable.
void qxInteraction_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    store(self, &f->m_oSlideOwner, nullObjectAtom);
    store(self, &f->m_arrUserResponse, nullObjectAtom);
    store(self, &f->m_dataInteraction, nullObjectAtom);
    qxObject_Destroy(self, env);
}

bool qxInteraction_Answered_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxInteractionInstanceSlots>(env, self)->m_bAnswered != 0);
}
bool qxInteraction_Unanswered_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxInteractionInstanceSlots>(env, self)->m_bUnanswered != 0);
}
int32_t qxInteraction_InitAttempCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_nInitAttemptCount;
}
int32_t qxInteraction_AttemptCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_nAttempt;
}
// Reads the same slot as UserResponse, but returns it as an untyped value.
Atom qxInteraction_Value_get(EventDispatcherObject* self, MethodEnv* env)
{
    return A(slots<qxInteractionInstanceSlots>(env, self)->m_strUserResponse);
}
String* qxInteraction_UserResponse_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionInstanceSlots>(env, self)->m_strUserResponse));
}
String* qxInteraction_UserAnswerId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionInstanceSlots>(env, self)->m_strUserAnswerId));
}
String* qxInteraction_Status_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionInstanceSlots>(env, self)->m_strStatus));
}
int32_t qxInteraction_Score_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_nPoints;
}
int32_t qxInteraction_LastScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_nLastPoints;
}
int32_t qxInteraction_MaxScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_nMaxScore;
}
String* qxInteraction_Description_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionInstanceSlots>(env, self)->m_strDescription));
}
String* qxInteraction_Type_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionInstanceSlots>(env, self)->m_strType));
}
bool qxInteraction_Tracked_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxInteractionInstanceSlots>(env, self)->m_bIsTracked != 0);
}
bool qxInteraction_SkipEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxInteractionInstanceSlots>(env, self)->m_bSkipEnabled != 0);
}
bool qxInteraction_IsSurvey_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxInteractionInstanceSlots>(env, self)->m_bSurvey != 0);
}
int32_t qxInteraction_QuestionIndex_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxInteractionInstanceSlots>(env, self)->m_nQuestionIndex;
}
void qxInteraction_QuestionIndex_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    slots<qxInteractionInstanceSlots>(env, self)->m_nQuestionIndex = value;
}
// This class stores the flag and clears it in Reset but does not act on it; the code that sets it
// decides what it means.
bool qxInteraction_CurrentMaxAdded_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxInteractionInstanceSlots>(env, self)->m_bCurrentMaxAdded != 0);
}
void qxInteraction_CurrentMaxAdded_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    slots<qxInteractionInstanceSlots>(env, self)->m_bCurrentMaxAdded = value;
}
bool qxInteraction_Viewed_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = questionSlide(env, self);
    return mvmplus::atomIsObject(slide) && mvmplus::atomToBoolean(get(env, Member::qxSlide_Viewed, slide));
}
// The time belongs to the slide, so two questions on one slide report the same value. Without a
// slide it is 0.
int32_t qxInteraction_Latency_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = questionSlide(env, self);
    return mvmplus::atomIsObject(slide) ? mvmplus::atomToInt32(get(env, Member::qxSlide_TotalSlideTime, slide)) : 0;
}

// The LMS ids of the ancestors up to the course root, each followed by "_", before the question's own.
String* qxInteraction_AbsoluteLMSId_get(EventDispatcherObject* self, MethodEnv* env)
{
    qxInteractionInstanceSlots* f = slots<qxInteractionInstanceSlots>(env, self);
    // The id is built once and kept, so later changes to an LMS id or a parent do not show in it.
    std::u16string kept = units(f->m_strFullLMSId);
    if (!kept.empty())
        return newText(env, kept);
    std::u16string id = units(textOrNull(env, get(env, Member::qxObject_LMSId, me(self))));
    Atom ancestor = get(env, Member::qxObject_ObjectParent, me(self));
    // The depth limit ends the walk after 64 ancestors, which also stops it if the parent links
    // form a loop.
    for (int depth = 0; mvmplus::atomIsObject(ancestor) && depth < 64; ++depth) {
        // The player object is recognised by its plain id, not its LMS id, and contributes no part
        // to the result.
        if (units(textOrNull(env, get(env, Member::qxIObject_Id, ancestor))) == u"_player")
            break;
        id = units(textOrNull(env, get(env, Member::qxIObject_LMSId, ancestor))) + u"_" + id;
        ancestor = get(env, Member::qxIObject_ObjectParent, ancestor);
    }
    storeString(self, &f->m_strFullLMSId, newText(env, id));
    return newText(env, id);
}

// Extends the type path of the base class, so code comparing types has to expect the base prefix.
String* qxInteraction_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/interaction");
}

} // namespace mvmplus::courseplayer::compiled
