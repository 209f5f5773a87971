// The course scoring: the weighted score of its quiz and variable references, the course status
// with its must-pass references, and the status message to the hosting page; and the references.

#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/quiz/Ids/qxScoreRef.h"
#include "generated/courseplayer/quiz/qxScoreRef.h"
#include "generated/courseplayer/quiz/qxScoring.h"
#include "generated/courseplayer/triggers/qxObject.h"

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxScoring.h"
#include "generated/courseplayer/quiz/Slots/qxScoreRef.h"
#include "generated/courseplayer/quiz/Slots/qxScoring.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

// View scoring keeps no score references: m_arrScoreRefs stays null, and the methods below leave
// early or answer with a fixed value.
bool isViewScoring(MethodEnv* env, BaseObject* self)
{
    return units(slots<qxScoringInstanceSlots>(env, self)->m_strType) == u"view";
}

// Returns a copy, so a loop over it is not disturbed if a call it makes changes the stored list. A
// null list gives an empty vector.
std::vector<Atom> scoreRefsOf(MethodEnv* env, BaseObject* self)
{
    std::vector<Atom> out;
    Atom list = A(slots<qxScoringInstanceSlots>(env, self)->m_arrScoreRefs);
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        out.push_back(itemOf(env, list, i));
    return out;
}

// The quiz a reference names; a missing one is traced (the reference then scores 0 and does not
// hold up completion).
Atom referencedQuiz(MethodEnv* env, Atom handler, const std::u16string& id)
{
    // A missing handler is treated like an unknown id: both are traced and give null.
    Atom quiz = mvmplus::atomIsObject(handler) ? call(env, Member::qxActionHandler_GetQuiz, handler, textAtom(env, id))
                                               : nullObjectAtom;
    if (!mvmplus::atomIsObject(quiz)) {
        trace(env, u"ERROR: The score reference names no quiz: " + id);
        return nullObjectAtom;
    }
    return quiz;
}

// A missing variable or handler is traced and gives null, which variableValue turns into a score
// of 0.
Atom referencedVariable(MethodEnv* env, Atom handler, const std::u16string& name)
{
    Atom variable = mvmplus::atomIsObject(handler)
        ? call(env, Member::qxObject_GetVariable, handler, textAtom(env, name), trueAtom)
        : nullObjectAtom;
    if (!mvmplus::atomIsObject(variable)) {
        trace(env, u"ERROR: The score reference names no variable: " + name);
        return nullObjectAtom;
    }
    return variable;
}

// A variable's value as a score: true Booleans the maximum, numbers their value, anything else 0.
double variableValue(MethodEnv* env, BaseObject* self, Atom variable, bool truncate)
{
    if (!mvmplus::atomIsObject(variable))
        return 0;
    // The variable's declared type decides how it scores, not the kind of value it holds; a text
    // variable holding "50" scores 0.
    std::u16string type = units(textOrNull(env, get(env, Member::qxVariable_Type, variable)));
    Atom value = get(env, Member::qxVariable_Value, variable);
    // Reads m_nMaxValue, so the reference must have its maximum before this is called.
    if (type == u"boolean")
        return mvmplus::atomToBoolean(value) ? slots<qxScoreRefInstanceSlots>(env, self)->m_nMaxValue : 0;
    // With truncate, 7.9 counts as 7 and NaN as 0. Without it a NaN is passed on, and the caller
    // has to deal with it.
    if (type == u"number")
        return truncate ? truncated(toNumber(value)) : toNumber(value);
    return 0;
}

// Sets both values together so that the weighted score always belongs to the current one: a score
// of 80 with weight 50 gives 4000. The division by the total weight happens later, in the course
// scoring.
void setScore(MethodEnv* env, BaseObject* self, double score)
{
    qxScoreRefInstanceSlots* scoreRefSlots = slots<qxScoreRefInstanceSlots>(env, self);
    scoreRefSlots->m_nScore = score;
    scoreRefSlots->m_nWeightedScore = score * scoreRefSlots->m_nWeight;
}

// Works the status out afresh without storing it. A complete survey gets the pass status whatever
// its score; a type other than survey or quiz is always incomplete, as is a course whose quizzes
// are not all complete.
std::u16string courseStatus(MethodEnv* env, BaseObject* self)
{
    qxScoringInstanceSlots* scoringSlots = slots<qxScoringInstanceSlots>(env, self);
    std::u16string type = units(scoringSlots->m_strType);
    bool complete = mvmplus::atomToBoolean(call(env, Member::qxScoring_IsCourseComplete, me(self)));
    if (type == u"survey")
        return complete ? units(scoringSlots->m_strPassStatus) : u"incomplete";
    if (type != u"quiz" || !complete)
        return u"incomplete";
    // Compares the Score property, which is cut to two decimals, and not the raw slot: 79.999 is
    // read as 79.99 and misses a pass mark of 80.
    bool passed = toNumber(get(env, Member::qxScoring_Score, me(self))) >= scoringSlots->m_nPassPercent;
    qxScoringInstanceSlots* scoring = scoringSlots;
    std::u16string status = units(passed ? scoring->m_strPassStatus : scoring->m_strFailStatus);
    // One must-pass reference that has not passed makes the whole course fail, however high the
    // total score is.
    for (Atom reference : scoreRefsOf(env, self)) {
        if (mvmplus::atomToBoolean(get(env, Member::qxScoreRef_MustPass, reference))
            && !mvmplus::atomToBoolean(get(env, Member::qxScoreRef_Passed, reference)))
            return units(scoringSlots->m_strFailStatus);
    }
    return status;
}

} // namespace

void qxScoring_classInit(ClassClosure* self, MethodEnv* env)
{
    // Pairs each static slot with its text so that one loop can fill them. The methods below
    // compare against literal texts of their own, so changing a constant here does not change what
    // they test for.
    const std::pair<String * qxScoringClassSlots::*, const char*> constants[]
        = { { &qxScoringClassSlots::TYPE_QUIZ, "quiz" }, { &qxScoringClassSlots::TYPE_SURVEY, "survey" },
              { &qxScoringClassSlots::TYPE_VIEW, "view" }, { &qxScoringClassSlots::STATUS_INCOMPLETE, "incomplete" } };
    qxScoringClassSlots* statics = classSlots<qxScoringClassSlots>(self);
    for (const auto& [slot, text] : constants)
        storeString(self, &(statics->*slot), newText(env, text));
}

// Fills every slot with a default, runs the base constructor, then takes the type from the data
// and lets InitData read the rest. The defaults come first so that the object is already in a
// defined state when the base constructor runs.
void qxScoring_constructor(EventDispatcherObject* self, Atom handler, Atom container, Atom data, MethodEnv* env)
{
    qxScoringInstanceSlots* f = slots<qxScoringInstanceSlots>(env, self);
    f->m_nCurrentScore = 0;
    f->m_nMaxScore = 0;
    f->m_nCurrentMaxScore = 0;
    f->m_nWeightedScore = 0;
    f->m_nScore = 0;
    f->m_nTotalWeight = 0;
    f->m_nPassPercent = 0;
    f->m_nViewThreshold = 0;
    // Stays null until InitData creates the list, and for view scoring it stays null for good.
    // scoreRefsOf and the count getter treat null as empty.
    store(self, &f->m_arrScoreRefs, nullObjectAtom);
    storeString(self, &f->m_strStatus, newText(env, u"incomplete"));
    storeString(self, &f->m_strType, newText(env, u"quiz"));
    storeString(self, &f->m_strPassStatus, newText(env, u"pass"));
    storeString(self, &f->m_strFailStatus, newText(env, u"fail"));
    // InitData reads the settings from this slot, so it must be filled before that call. Undefined
    // data is stored as null, and the settings then read as 0 or empty text.
    storeCoerced(self, &f->m_dataScoring, isNothing(data) ? nullObjectAtom : data);
    constructBase(env, self,
        { handler, container, isNothing(data) ? nullObjectAtom : data, trueAtom, textAtom(env, "scoremgr") });
    // Must come before InitData, which asks isViewScoring for the type. Data without a type
    // replaces the default "quiz" with an empty text; references are then still built, but the
    // status stays incomplete.
    storeString(self, &f->m_strType, newText(env, memberText(env, data, "type")));
    call(env, Member::qxScoring_InitData, me(self));
}

// Reads the pass mark, the status texts and the view threshold, then builds one score reference
// for each entry of the data and computes the first course score from them.
void qxScoring_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    qxScoringInstanceSlots* f = slots<qxScoringInstanceSlots>(env, self);
    Atom data = f->m_dataScoring;
    f->m_nPassPercent = memberInt(env, data, "passpercent");
    storeString(self, &f->m_strPassStatus, newText(env, memberText(env, data, "passstatus")));
    storeString(self, &f->m_strFailStatus, newText(env, memberText(env, data, "failstatus")));
    f->m_nViewThreshold = memberInt(env, data, "viewthreshold");
    // View scoring has its settings by now and needs neither references nor a score.
    if (isViewScoring(env, self))
        return;
    Atom list = newArray(env);
    // Stored while still empty and filled by push, so code that reaches this object during the
    // construction of a reference finds the references added so far.
    storeCoerced(self, &f->m_arrScoreRefs, list);
    Atom references = member(env, data, "scorerefs");
    double weighted = 0;
    for (uint32_t i = 0; i < countOf(env, references); ++i) {
        // The reference's constructor reads its own data, so weight and weighted score can be used
        // right after it returns. A variable reference already carries its variable's value, while
        // a quiz reference starts at 0.
        Atom reference = construct(env, ClassNumber::qxScoreRef,
            { slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler, me(self), itemOf(env, references, i) });
        // Adds to the total that the constructor set to 0, so this method counts on running once
        // per object.
        f->m_nTotalWeight += memberInt(env, reference, "Weight");
        weighted += toNumber(get(env, Member::qxScoreRef_WeightedScore, reference));
        push(env, list, reference);
    }
    f->m_nWeightedScore = weighted;
    // The course score is the weighted mean: 80 and 60 with weight 50 each give (4000 + 3000) /
    // 100 = 70. Without any references this is 0 / 0, a NaN, which the Score getter turns into 0.
    f->m_nScore = weighted / f->m_nTotalWeight;
}

// Sums all references again instead of applying a difference, so it does not matter which one
// changed. The total weight is taken as it stands, from InitData or the last RecalculateScore.
void qxScoring_UpdateScore(EventDispatcherObject* self, Atom, bool silent, MethodEnv* env)
{
    qxScoringInstanceSlots* f = slots<qxScoringInstanceSlots>(env, self);
    // Cleared ahead of the type test, so view scoring also ends with a weighted score of 0, though
    // without a status update.
    f->m_nWeightedScore = 0;
    if (isViewScoring(env, self))
        return;
    double weighted = 0;
    for (Atom reference : scoreRefsOf(env, self))
        weighted += toNumber(get(env, Member::qxScoreRef_WeightedScore, reference));
    f->m_nWeightedScore = weighted;
    f->m_nScore = weighted / f->m_nTotalWeight;
    // Runs after the new score is stored, because the status compares that score with the pass
    // mark.
    call(env, Member::qxScoring_UpdateStatus, me(self), A(silent));
}

// Sums the weights again as well as the scores, unlike UpdateScore, and leaves the status alone;
// ResetScore updates it once at the end.
void qxScoring_RecalculateScore(EventDispatcherObject* self, MethodEnv* env)
{
    qxScoringInstanceSlots* f = slots<qxScoringInstanceSlots>(env, self);
    f->m_nTotalWeight = 0;
    f->m_nWeightedScore = 0;
    f->m_nScore = 0;
    if (isViewScoring(env, self))
        return;
    int32_t total = 0;
    double weighted = 0;
    for (Atom reference : scoreRefsOf(env, self)) {
        total += memberInt(env, reference, "Weight");
        weighted += toNumber(get(env, Member::qxScoreRef_WeightedScore, reference));
    }
    f->m_nTotalWeight = total;
    f->m_nWeightedScore = weighted;
    // The sums were gathered in locals, so the slots hold 0 until the loop is done and never a
    // partial sum.
    f->m_nScore = weighted / total;
}

// Each reference's Reset calls back into RecalculateScore, so the course score is worked out once
// per reference and is final only after the last one. The status follows after that and is always
// sent, since silent is false.
void qxScoring_ResetScore(EventDispatcherObject* self, MethodEnv* env)
{
    storeString(self, &slots<qxScoringInstanceSlots>(env, self)->m_strStatus, newText(env, u"incomplete"));
    if (!isViewScoring(env, self)) {
        for (Atom reference : scoreRefsOf(env, self))
            call(env, Member::qxScoreRef_Reset, reference);
    }
    call(env, Member::qxScoring_UpdateStatus, me(self), falseAtom);
}

// Stores the new status in any case; silent only holds back the message to the hosting page and
// the handler's result update. View scoring neither stores nor sends anything.
void qxScoring_UpdateStatus(EventDispatcherObject* self, bool silent, MethodEnv* env)
{
    qxScoringInstanceSlots* f = slots<qxScoringInstanceSlots>(env, self);
    if (isViewScoring(env, self))
        return;
    // Must precede the message, which sends m_strStatus.
    storeString(self, &f->m_strStatus, newText(env, courseStatus(env, self)));
    if (silent)
        return;
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    sendMessage(env, handler,
        { textAtom(env, "QX_UpdateStatus"), A(f->m_strStatus), get(env, Member::qxScoring_Score, me(self)), Ai(env, 0),
            Ai(env, 100), Ai(env, f->m_nPassPercent), A(f->m_strType) });
    // sendMessage ignores a missing handler by itself, but this direct call needs its own test.
    if (mvmplus::atomIsObject(handler))
        call(env, Member::qxActionHandler_UpdateZQResults, handler);
}

// Works the status out on each read instead of returning m_strStatus, so it also reflects changes
// made since the last UpdateStatus.
String* qxScoring_ZQStatus_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, isViewScoring(env, self) ? u"incomplete" : courseStatus(env, self));
}

// Only quiz references can hold the course back. Variable references, references whose quiz is not
// found, and an empty list all leave the answer true, as does view scoring.
bool qxScoring_IsCourseComplete(EventDispatcherObject* self, MethodEnv* env)
{
    if (isViewScoring(env, self))
        return true;
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    for (Atom reference : scoreRefsOf(env, self)) {
        if (units(textOrNull(env, get(env, Member::qxScoreRef_Type, reference))) != u"quiz"
            || !mvmplus::atomIsObject(handler))
            continue;
        Atom quiz = call(env, Member::qxActionHandler_GetQuiz, handler,
            textAtom(env, units(textOrNull(env, get(env, Member::qxScoreRef_ObjectRef, reference)))));
        // QuizComplete also covers the quiz's member quizzes, so an unfinished member holds the
        // course back too.
        if (mvmplus::atomIsObject(quiz) && !mvmplus::atomToBoolean(get(env, Member::qxQuiz_QuizComplete, quiz)))
            return false;
    }
    return true;
}

// Picks the quizzes as IsCourseComplete does. A reference whose quiz is not found is passed over
// without a trace, and quizzes outside the references are not marked.
void qxScoring_MarkAttemptsSent(EventDispatcherObject* self, MethodEnv* env)
{
    if (isViewScoring(env, self))
        return;
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    for (Atom reference : scoreRefsOf(env, self)) {
        if (units(textOrNull(env, get(env, Member::qxScoreRef_Type, reference))) != u"quiz"
            || !mvmplus::atomIsObject(handler))
            continue;
        Atom quiz = call(env, Member::qxActionHandler_GetQuiz, handler,
            textAtom(env, units(textOrNull(env, get(env, Member::qxScoreRef_ObjectRef, reference)))));
        if (mvmplus::atomIsObject(quiz))
            call(env, Member::qxQuiz_MarkAttemptsSent, quiz);
    }
}

// 0 for view scoring, which has no list.
int32_t qxScoring_ScoreRefCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(countOf(env, A(slots<qxScoringInstanceSlots>(env, self)->m_arrScoreRefs)));
}
// Three outcomes: null when there is no list at all, the entry for an index from 0 to count - 1,
// and undefined for any other index, negative ones included.
Atom qxScoring_GetScoreRefAt(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    Atom list = A(slots<qxScoringInstanceSlots>(env, self)->m_arrScoreRefs);
    if (!mvmplus::atomIsObject(list))
        return nullObjectAtom;
    return index >= 0 && static_cast<uint32_t>(index) < countOf(env, list)
        ? itemOf(env, list, static_cast<uint32_t>(index))
        : undefinedAtom;
}
// Cuts to two decimals toward zero and does not round: 200 / 3 is read as 66.66. A NaN from a
// total weight of 0 becomes 0.
double qxScoring_Score_get(EventDispatcherObject* self, MethodEnv* env)
{
    return isViewScoring(env, self) ? 0 : truncated(slots<qxScoringInstanceSlots>(env, self)->m_nScore * 100) / 100;
}
// Cut to two decimals like Score, but not divided by the total weight, so it can be far above 100.
// View scoring gets no fixed answer here and reads the slot.
double qxScoring_WeightedScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    return truncated(slots<qxScoringInstanceSlots>(env, self)->m_nWeightedScore * 100) / 100;
}
int32_t qxScoring_PassPercent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxScoringInstanceSlots>(env, self)->m_nPassPercent;
}
String* qxScoring_PassStatus_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxScoringInstanceSlots>(env, self)->m_strPassStatus));
}
String* qxScoring_FailStatus_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxScoringInstanceSlots>(env, self)->m_strFailStatus));
}
int32_t qxScoring_ViewThreshold_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxScoringInstanceSlots>(env, self)->m_nViewThreshold;
}
String* qxScoring_ScoreType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxScoringInstanceSlots>(env, self)->m_strType));
}
String* qxScoring_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Calls the base getter directly, since a late-bound read of the same property on this object
    // would arrive here again.
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/scoring");
}

// ---- qxScoreRef ----

void qxScoreRef_classInit(ClassClosure* self, MethodEnv* env)
{
    // The references below test for these types with literal texts, so both places have to agree.
    storeString(self, &classSlots<qxScoreRefClassSlots>(self)->REF_TYPE_QUIZ, newText(env, "quiz"));
    storeString(self, &classSlots<qxScoreRefClassSlots>(self)->REF_TYPE_VAR, newText(env, "variable"));
}

// Sets the defaults and then lets InitData read the data. The scoring object is kept so that later
// score changes can be passed up to it; undefined arguments are stored as null.
void qxScoreRef_constructor(BaseObject* self, Atom handler, Atom scoring, Atom data, MethodEnv* env)
{
    qxScoreRefInstanceSlots* f = slots<qxScoreRefInstanceSlots>(env, self);
    storeCoerced(self, &f->m_dataScoreRef, isNothing(data) ? nullObjectAtom : data);
    storeCoerced(self, &f->m_oActionHandler, isNothing(handler) ? nullObjectAtom : handler);
    storeCoerced(self, &f->m_oScoreHandler, isNothing(scoring) ? nullObjectAtom : scoring);
    storeString(self, &f->m_strType, newText(env, u""));
    storeString(self, &f->m_strRef, newText(env, u""));
    // Quiz references keep this maximum; a variable reference replaces it with the maxvalue of its
    // data.
    f->m_nMaxValue = 100;
    f->m_nWeight = 0;
    f->m_nScore = 0;
    f->m_nWeightedScore = 0;
    f->m_nLastWeightedScore = 0;
    f->m_bMustPass = false;
    call(env, Member::qxScoreRef_InitData, me(self));
}

// Links the reference to its source: a quiz is handed this reference so that it can report back,
// and a variable is read at once and then listened to. A reference of another type keeps a score
// of 0.
void qxScoreRef_InitData(BaseObject* self, MethodEnv* env)
{
    qxScoreRefInstanceSlots* f = slots<qxScoreRefInstanceSlots>(env, self);
    Atom data = f->m_dataScoreRef;
    std::u16string type = memberText(env, data, "type");
    std::u16string ref = memberText(env, data, "ref");
    storeString(self, &f->m_strType, newText(env, type));
    storeString(self, &f->m_strRef, newText(env, ref));
    f->m_nWeight = memberInt(env, data, "weight");
    f->m_bMustPass = memberFlag(env, data, "mustpass");
    Atom handler = f->m_oActionHandler;
    if (type == u"quiz") {
        Atom quiz = referencedQuiz(env, handler, ref);
        // Only registers the reference. The score stays 0 until UpdateScore is called on it, as
        // the quiz does after evaluating its unanswered interactions when it is tracked.
        if (mvmplus::atomIsObject(quiz))
            call(env, Member::qxQuiz_SetScoreRef, quiz, me(self));
    } else if (type == u"variable") {
        // Has to be set before variableValue below, which gives a true Boolean this value. Data
        // without a maxvalue gives 0.
        f->m_nMaxValue = memberInt(env, data, "maxvalue");
        Atom variable = referencedVariable(env, handler, ref);
        // Sets the score without calling the course scoring, which is still in its own InitData
        // and reads the weighted score as soon as this reference is constructed.
        setScore(env, self, variableValue(env, self, variable, false));
        // From here on, each change of the variable runs UpdateScore. The event arrives there as
        // the first argument, which that method does not use.
        if (mvmplus::atomIsObject(variable))
            call(env, api::Member::EventDispatcher_addEventListener, variable, textAtom(env, "qx_evt_var_changed"),
                boundMethod(env, self, nullObjectAtom, Member::qxScoreRef_UpdateScore), falseAtom, Ai(env, 0),
                falseAtom);
    }
}

// Reads the source again, sets the score and hands the change to the course scoring, which sums
// all its references and updates the status. The silent flag travels along to decide whether a
// message is sent.
void qxScoreRef_UpdateScore(BaseObject* self, Atom, bool silent, MethodEnv* env)
{
    qxScoreRefInstanceSlots* f = slots<qxScoreRefInstanceSlots>(env, self);
    // Must run before setScore overwrites the weighted score.
    f->m_nLastWeightedScore = f->m_nWeightedScore;
    std::u16string type = units(f->m_strType);
    Atom handler = f->m_oActionHandler;
    double score = 0;
    if (type == u"variable") {
        Atom variable = referencedVariable(env, handler, units(f->m_strRef));
        // Caps at the maximum only: with a maximum of 100, 120 gives 100, while a negative value
        // stays as it is.
        score = std::min(variableValue(env, self, variable, false), static_cast<double>(f->m_nMaxValue));
        // std::min returns its first argument when that is NaN, so a NaN passes the cap and has to
        // be caught here, or it would spoil the course sum.
        if (std::isnan(score))
            score = 0;
    } else if (type == u"quiz") {
        Atom quiz = referencedQuiz(env, handler, units(f->m_strRef));
        double maximum = mvmplus::atomIsObject(quiz) ? toNumber(get(env, Member::qxQuiz_MaxScore, quiz)) : 0;
        // Turns quiz points into a percentage: 15 of 20 gives 75. A missing quiz counts as a
        // maximum of 0, so this test avoids both the division by 0 and the read from a null quiz.
        score = maximum == 0 ? 0 : toNumber(get(env, Member::qxQuiz_Score, quiz)) / maximum * 100;
    }
    setScore(env, self, score);
    Atom scoring = f->m_oScoreHandler;
    if (mvmplus::atomIsObject(scoring))
        call(env, Member::qxScoring_UpdateScore, scoring, me(self), A(silent));
}

// Puts a quiz reference back to 0. A variable reference takes the current value of its variable
// instead, since resetting the reference does not change the variable.
void qxScoreRef_Reset(BaseObject* self, MethodEnv* env)
{
    qxScoreRefInstanceSlots* f = slots<qxScoreRefInstanceSlots>(env, self);
    f->m_nScore = 0;
    f->m_nWeightedScore = 0;
    f->m_nLastWeightedScore = 0;
    if (units(f->m_strType) == u"variable") {
        Atom variable = referencedVariable(env, f->m_oActionHandler, units(f->m_strRef));
        double value = variableValue(env, self, variable, true);
        // Here the value is truncated before the cap, so 7.9 gives 7, while InitData and
        // UpdateScore keep the fraction.
        setScore(env, self, std::min(static_cast<double>(f->m_nMaxValue), value));
    }
    Atom scoring = f->m_oScoreHandler;
    // RecalculateScore, unlike UpdateScore, does not touch the status, so resetting many
    // references does not send a message for each.
    if (mvmplus::atomIsObject(scoring))
        call(env, Member::qxScoring_RecalculateScore, scoring);
}

// Passes the request straight on without reading the score again. qxQuiz_SetQuizComplete uses it
// to have the course status worked out once the quiz is complete.
void qxScoreRef_UpdateStatus(BaseObject* self, bool silent, MethodEnv* env)
{
    Atom scoring = slots<qxScoreRefInstanceSlots>(env, self)->m_oScoreHandler;
    if (mvmplus::atomIsObject(scoring))
        call(env, Member::qxScoring_UpdateStatus, scoring, A(silent));
}

// Asks the quiz on each read, so the answer follows its current state. A missing quiz is traced
// and counts as not passed, and a reference to anything but a quiz answers false.
bool qxScoreRef_Passed_get(BaseObject* self, MethodEnv* env)
{
    qxScoreRefInstanceSlots* f = slots<qxScoreRefInstanceSlots>(env, self);
    if (units(f->m_strType) != u"quiz")
        return false;
    Atom quiz = referencedQuiz(env, f->m_oActionHandler, units(f->m_strRef));
    return mvmplus::atomIsObject(quiz) && mvmplus::atomToBoolean(get(env, Member::qxQuiz_Passed, quiz));
}

bool qxScoreRef_MustPass_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxScoreRefInstanceSlots>(env, self)->m_bMustPass != 0);
}
String* qxScoreRef_ObjectRef_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxScoreRefInstanceSlots>(env, self)->m_strRef));
}
String* qxScoreRef_Type_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxScoreRefInstanceSlots>(env, self)->m_strType));
}
// The course scoring reads this by the name "Weight" through memberInt, which gives 0 for an
// absent member; under another name the weight would silently drop out of the total.
int32_t qxScoreRef_Weight_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxScoreRefInstanceSlots>(env, self)->m_nWeight;
}
double qxScoreRef_Score_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxScoreRefInstanceSlots>(env, self)->m_nScore;
}
// The score times the weight, not yet divided by the total weight and not cut to two decimals.
double qxScoreRef_WeightedScore_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxScoreRefInstanceSlots>(env, self)->m_nWeightedScore;
}
// The weighted score as it was before the latest UpdateScore; 0 until the first update and again
// after a Reset.
double qxScoreRef_LastWeightedScore_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxScoreRefInstanceSlots>(env, self)->m_nLastWeightedScore;
}
int32_t qxScoreRef_MaxValue_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxScoreRefInstanceSlots>(env, self)->m_nMaxValue;
}

} // namespace mvmplus::courseplayer::compiled
