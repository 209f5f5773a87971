// A quiz: its data, the slides and member quizzes it links, its running points and maximum, the
// pass rule, and each stored attempt reported to the hosting page, the xAPI client, the online
// results and the course scoring; reset, resume and its element of the online results.

#include "courseplayer/quiz/QuizGuard.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionAttempt.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxScoreRef.h"
#include "generated/courseplayer/quiz/Ids/qxScoring.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/qxQuiz.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/quiz/Ids/qxInteraction.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Slots/qxQuiz.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include <algorithm>
#include <cstring>
#include <map>

namespace tapestry::quiz {

namespace {
// Walks in progress on this thread, innermost last. The quiz is held as a bare pointer used for
// identity comparison, and the entry lasts no longer than the QuizWalk that pushed it.
thread_local std::vector<std::pair<const char*, const mvmplus::BaseObject*>> g_walks;
}

// Guards a recursive method against quizzes that refer to each other in a circle. Entry is refused
// only when the same kind of walk is already open on the same quiz, so Passed can still read Score
// and MaxScore on that quiz while its own walk is open. Callers must test entered() before
// recursing.
QuizWalk::QuizWalk(MethodEnv* env, mvmplus::BaseObject* quiz, const char* kind)
    : m_key(kind, quiz)
{
    auto same = [&](const auto& walk) { return std::strcmp(walk.first, kind) == 0 && walk.second == quiz; };
    if (std::any_of(g_walks.begin(), g_walks.end(), same)) {
        trace(env,
            u"ERROR: The quiz \""
                + units(textOrNull(env, get(env, mvmplus::courseplayer::Member::qxIObject_Id, quiz->toAtom())))
                + u"\" includes itself");
        // Returning here leaves m_entered false, so the destructor does not pop an entry that
        // belongs to the outer walk.
        return;
    }
    g_walks.push_back(m_key);
    m_entered = true;
}

QuizWalk::~QuizWalk()
{
    // Pops the last entry without looking at it, which is right only while walks end in the
    // reverse order of their start. Keep QuizWalk objects as scoped locals.
    if (m_entered)
        g_walks.pop_back();
}

} // namespace tapestry::quiz

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

// Decided by the referenced ids in the data, not by whether those quizzes can be found. A quiz
// whose references all fail to resolve still counts as an aggregate.
bool isAggregate(MethodEnv* env, BaseObject* self)
{
    return countOf(env, A(slots<qxQuizInstanceSlots>(env, self)->m_arrQuizIds)) > 0;
}

Atom scoreRef(MethodEnv* env, BaseObject* self) { return slots<qxQuizInstanceSlots>(env, self)->m_oScoreRef; }
bool tracked(MethodEnv* env, BaseObject* self) { return (slots<qxQuizInstanceSlots>(env, self)->m_bTracked != 0); }

// Does nothing for a quiz that SetScoreRef has not reached. A live attempt passes silent as false,
// while rebuilding the totals on resume passes true.
void updateReferenceScore(MethodEnv* env, BaseObject* self, bool silent)
{
    Atom reference = scoreRef(env, self);
    if (tracked(env, self) && mvmplus::atomIsObject(reference))
        call(env, Member::qxScoreRef_UpdateScore, reference, nullObjectAtom, A(silent));
}

} // namespace

void script_qxQuiz_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxQuiz, ClassNumber::qxScoring, ClassNumber::qxScoreRef });
}

void qxQuiz_classInit(ClassClosure* self, MethodEnv* env)
{
    // Two pairs share the text "all", one for unanswered submission and one for the score type.
    // The instance methods compare against literals rather than these slots, so a changed value
    // here has to be changed there too.
    const std::pair<String * qxQuizClassSlots::*, const char*> constants[]
        = { { &qxQuizClassSlots::SUBMIT_UNANSWERED_ALL, "all" },
              { &qxQuizClassSlots::SUBMIT_UNANSWERED_VIEWED, "viewed" }, { &qxQuizClassSlots::SCORE_TYPE_ALL, "all" },
              { &qxQuizClassSlots::SCORE_TYPE_PARTIAL, "partial" } };
    qxQuizClassSlots* statics = classSlots<qxQuizClassSlots>(self);
    for (const auto& [slot, text] : constants)
        storeString(self, &(statics->*slot), newText(env, text));
}

// The order matters: plain defaults and the data object come first, then the base constructor,
// then the event controller, which needs this object, then the empty lists. InitData and
// LinkSlides run last because they fill or read those lists.
void qxQuiz_constructor(EventDispatcherObject* self, Atom handler, Atom container, Atom data, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    f->m_nDuration = 0;
    f->m_nAttempts = 0;
    f->m_nMaxScore = 0;
    f->m_nScore = 0;
    f->m_nCurrentMaxScore = 0;
    f->m_nTotalWeight = 0;
    f->m_nIndex = -1;
    // Holds only until InitData replaces it with the passpercent read from the data.
    f->m_nPassPercent = 80;
    f->m_bEvaluated = false;
    f->m_bTracked = false;
    f->m_bCompleted = false;
    f->m_bSurvey = false;
    storeString(self, &f->m_strLMSText, newText(env, u""));
    storeString(self, &f->m_strScoreType, newText(env, u"all"));
    storeString(self, &f->m_strSubmitUnanswered, newText(env, u"all"));
    store(self, &f->m_oScoreRef, nullObjectAtom);
    storeCoerced(self, &f->m_dataQuiz, isNothing(data) ? nullObjectAtom : data);
    constructBase(env, self, { handler, container, isNothing(data) ? nullObjectAtom : data, trueAtom, nullStringAtom });
    // A quiz may be built without a handler. The router is then null, and LinkSlides later
    // resolves nothing.
    Atom router
        = mvmplus::atomIsObject(handler) ? get(env, Member::qxActionHandler_ActionRouter, handler) : nullObjectAtom;
    Atom events = member(env, data, "events");
    store(self, &slots<qxObjectInstanceSlots>(env, self)->m_oEventController,
        construct(env, ClassNumber::qxEventController,
            { isNothing(router) ? nullObjectAtom : router, me(self), isNothing(events) ? nullObjectAtom : events }));
    // These lists must exist before InitData, which appends to the id and must-pass arrays.
    // m_listAttempts is a plain object keyed by interaction id, and m_arrAttemptKeys remembers the
    // order in which its keys were first added.
    store(self, &f->m_arrSlideIds, newArray(env));
    store(self, &f->m_arrQuizIds, newArray(env));
    store(self, &f->m_arrQuizMustPass, newArray(env));
    store(self, &f->m_arrQuizLinks, newArray(env));
    store(self, &f->m_arrAttemptKeys, newArray(env));
    store(self, &f->m_arrInteractions, newArray(env));
    store(self, &f->m_arrSlideOrder, newArray(env));
    store(self, &f->m_listAttempts, newPlainObject(env));
    call(env, Member::qxQuiz_InitData, me(self));
    call(env, Member::qxQuiz_LinkSlides, me(self));
    // Null stands in for the event, since the same method also serves as the listener for
    // qx_slidedraw_update.
    call(env, Member::qxQuiz_UpdateSlideOrder, me(self), nullObjectAtom);
}

// Copies the quiz data into the slots. It appends to the id arrays and adds to the total weight,
// so a second run on the same object would double the references and the weight.
void qxQuiz_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    Atom data = f->m_dataQuiz;
    f->m_nPassPercent = memberInt(env, data, "passpercent");
    storeString(self, &f->m_strLMSText, newText(env, memberText(env, data, "lmstext")));
    f->m_bSurvey = memberFlag(env, data, "issurvey");
    std::u16string submit = memberText(env, data, "submitunanswered");
    std::u16string scoreType = memberText(env, data, "scoretype");
    // An absent or empty setting falls back to "all": with no scoretype, MaxScore counts every
    // interaction of the quiz, attempted or not.
    storeString(self, &f->m_strSubmitUnanswered, newText(env, submit.empty() ? u"all" : submit));
    storeString(self, &f->m_strScoreType, newText(env, scoreType.empty() ? u"all" : scoreType));
    Atom slides = member(env, data, "sliderefs");
    for (uint32_t i = 0; i < countOf(env, slides); ++i)
        push(env, A(f->m_arrSlideIds), textAtom(env, memberText(env, itemOf(env, slides, i), "id")));
    Atom quizzes = member(env, data, "quizrefs");
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i) {
        Atom reference = itemOf(env, quizzes, i);
        // Weights are summed over the references as they stand in the data, found or not: weights
        // of 30 and 70 give a total of 100.
        f->m_nTotalWeight += memberInt(env, reference, "weight");
        push(env, A(f->m_arrQuizIds), textAtom(env, memberText(env, reference, "id")));
        // Pushed once per reference, in step with m_arrQuizIds. Passed_get reads both arrays with
        // the same index, so neither may gain or lose an entry alone.
        push(env, A(f->m_arrQuizMustPass), A(memberFlag(env, reference, "mustpass")));
    }
}

// Resolves each slide id through the handler and registers this quiz as an owner of what it finds.
// It runs at construction and again at the end of a reset's clearing steps. An id that resolves to
// nothing is traced, while an object of some other type is passed over silently.
void qxQuiz_LinkSlides(EventDispatcherObject* self, MethodEnv* env)
{
    Atom ids = A(slots<qxQuizInstanceSlots>(env, self)->m_arrSlideIds);
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    for (uint32_t i = 0; mvmplus::atomIsObject(handler) && i < countOf(env, ids); ++i) {
        Atom found = call(env, Member::qxObject_GetObjectByReference, handler, itemOf(env, ids, i), trueAtom);
        if (isA(env, found, Type::qxSlide)) {
            call(env, Member::qxSlide_AddQuizOwner, found, me(self));
        } else if (isA(env, found, Type::qxSlideDraw)) {
            call(env, Member::qxSlide_AddQuizOwner, found, me(self));
            // A draw can change which slides it supplies, so the quiz listens to it and works out
            // its slide order again on every update.
            call(env, Member::qxObject_AddListener, me(self), found, textAtom(env, "qx_slidedraw_update"),
                boundMethod(env, self, nullObjectAtom, Member::qxQuiz_UpdateSlideOrder), Ai(env, 0));
        } else if (isNothing(found)) {
            trace(env, u"ERROR: QUIZ SLIDE NOT FOUND");
        }
    }
}

// Collects the ids of the quizzes at the bottom of the reference tree; an aggregate's own id is
// left out. If A refers to B and C, and C refers to D, A returns B and D. A quiz reached by two
// paths is listed twice.
ArrayObject* qxQuiz_GetQuizReferences(EventDispatcherObject* self, MethodEnv* env)
{
    Atom out = newArray(env);
    QuizWalk walk(env, self, "GetQuizReferences");
    // Two cases end here: a quiz without references returns its own id, and a quiz met again
    // through a cycle returns an empty list, which adds nothing to the caller's result.
    if (!isAggregate(env, self) || !walk.entered()) {
        if (walk.entered())
            push(env, out, A(slots<qxObjectInstanceSlots>(env, self)->m_strId));
        return objectOf<ArrayObject>(out);
    }
    for (Atom quiz : memberQuizzes(env, self)) {
        Atom ids = call(env, Member::qxQuiz_GetQuizReferences, quiz);
        for (uint32_t i = 0; i < countOf(env, ids); ++i)
            push(env, out, itemOf(env, ids, i));
    }
    return objectOf<ArrayObject>(out);
}

// Sets up the upward links that UpdateQuizScore follows, by offering this quiz to its direct
// members; AddQuizReference carries it further down.
void qxQuiz_LinkQuizzes(EventDispatcherObject* self, MethodEnv* env)
{
    for (Atom quiz : memberQuizzes(env, self))
        call(env, Member::qxQuiz_AddQuizReference, quiz, me(self));
}

// An aggregate keeps no link itself but forwards the quiz to its members, so links end up on the
// quizzes that hold interactions. If A contains C and C contains D, D gets a link to A from A's
// LinkQuizzes and one to C from C's.
void qxQuiz_AddQuizReference(EventDispatcherObject* self, Atom quiz, MethodEnv* env)
{
    QuizWalk walk(env, self, "AddQuizReference");
    if (!walk.entered())
        return;
    if (!isAggregate(env, self)) {
        Atom links = A(slots<qxQuizInstanceSlots>(env, self)->m_arrQuizLinks);
        for (uint32_t i = 0; i < countOf(env, links); ++i) {
            if (itemOf(env, links, i) == quiz)
                return; // a quiz met again through a cycle of references
        }
        push(env, links, quiz);
        return;
    }
    for (Atom member : memberQuizzes(env, self))
        call(env, Member::qxQuiz_AddQuizReference, member, quiz);
}

// Shares one score reference with this quiz and everything below it, and marks them all as
// tracked. A quiz that belongs to two trees keeps the reference set last. Reset clears neither the
// flag nor the reference.
void qxQuiz_SetScoreRef(EventDispatcherObject* self, Atom reference, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    QuizWalk walk(env, self, "SetScoreRef");
    if (!walk.entered())
        return;
    f->m_bTracked = true;
    storeCoerced(self, &f->m_oScoreRef, reference);
    for (Atom member : memberQuizzes(env, self))
        call(env, Member::qxQuiz_SetScoreRef, member, reference);
}

// Duplicates are not checked: adding an interaction twice would list it twice and count its
// maximum twice.
void qxQuiz_AddQuizInteraction(EventDispatcherObject* self, Atom interaction, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    Atom list = A(f->m_arrInteractions);
    push(env, list, interaction);
    set(env, Member::qxInteraction_QuestionIndex, interaction, Ai(env, static_cast<int32_t>(countOf(env, list))));
    f->m_nMaxScore += memberInt(env, interaction, "MaxScore");
}

// Takes back what the interaction contributed to the running totals. For one worth 10 that was
// attempted and scored 7, the maximum and current maximum drop by 10 and the score by 7. An
// interaction that is not in the list changes nothing.
void qxQuiz_RemoveQuizInteraction(EventDispatcherObject* self, Atom interaction, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    Atom list = A(f->m_arrInteractions);
    int32_t at = -1;
    for (uint32_t i = 0; at < 0 && i < countOf(env, list); ++i) {
        if (itemOf(env, list, i) == interaction)
            at = static_cast<int32_t>(i);
    }
    if (at < 0)
        return;
    int32_t maximum = memberInt(env, interaction, "MaxScore");
    f->m_nMaxScore += -maximum;
    // The list slot is replaced by the helper's result, so an atom of the list read earlier must
    // not be relied on after this point.
    storeCoerced(
        self, &f->m_arrInteractions, callStatic(env, Member::qxUtils_static_RemoveArrayItem, list, Ai(env, at)));
    // The current maximum grows only through attempts, so an interaction that was never attempted
    // has nothing to give back here.
    if (memberInt(env, interaction, "AttemptCount") > 0)
        f->m_nCurrentMaxScore += -maximum;
    f->m_nScore += -memberInt(env, interaction, "Score");
    Atom reference = scoreRef(env, self);
    if (mvmplus::atomIsObject(reference))
        call(env, Member::qxScoreRef_UpdateScore, reference, nullObjectAtom, falseAtom);
}

// With score type "all" the quiz's own share is the maximum of all its interactions; otherwise it
// is that of the attempted ones. With two interactions worth 10 and one attempted, that is 20 or
// 10. Members are added through their own getter, so each applies its own score type.
double qxQuiz_MaxScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    bool all = units(f->m_strScoreType) == u"all";
    qxQuizInstanceSlots* quiz = f;
    double total = all ? quiz->m_nMaxScore : quiz->m_nCurrentMaxScore;
    QuizWalk walk(env, self, "MaxScore");
    if (walk.entered()) {
        for (Atom member : memberQuizzes(env, self))
            total += toNumber(get(env, Member::qxQuiz_MaxScore, member));
    }
    return total;
}

// An aggregate answers purely from its members and leaves its own counter out; a quiz without
// references answers from its counter. A member met again through a cycle adds 0.
double qxQuiz_CurrentMaxScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!isAggregate(env, self))
        return slots<qxQuizInstanceSlots>(env, self)->m_nCurrentMaxScore;
    double total = 0;
    QuizWalk walk(env, self, "CurrentMaxScore");
    if (walk.entered()) {
        for (Atom member : memberQuizzes(env, self))
            total += toNumber(get(env, Member::qxQuiz_CurrentMaxScore, member));
    }
    return total;
}

// Follows the same rule as CurrentMaxScore: a quiz without references returns its running score,
// an aggregate the sum over its members. Nothing is cached, so each read walks the tree.
double qxQuiz_Score_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!isAggregate(env, self))
        return slots<qxQuizInstanceSlots>(env, self)->m_nScore;
    double total = 0;
    QuizWalk walk(env, self, "Score");
    if (walk.entered()) {
        for (Atom member : memberQuizzes(env, self))
            total += toNumber(get(env, Member::qxQuiz_Score, member));
    }
    return total;
}

double qxQuiz_PercentScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    double maximum = toNumber(get(env, Member::qxQuiz_MaxScore, me(self)));
    // A quiz without points, or a partial one with nothing attempted yet, reports 0 instead of
    // dividing by zero.
    if (maximum == 0)
        return 0;
    // Scaling by 10000 before cutting and by 100 after keeps two decimals without rounding up: 2
    // points of 3 give 6666.67, cut to 6666, which is 66.66 percent.
    return truncated(toNumber(get(env, Member::qxQuiz_Score, me(self))) / maximum * 10000) / 100;
}

double qxQuiz_PassScore_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Gives points, not a percentage, and may be fractional: a maximum of 7 at 80 percent is 560 /
    // 100 = 5.6, so 5 points fail and 6 pass.
    return truncated(toNumber(get(env, Member::qxQuiz_MaxScore, me(self)))
               * slots<qxQuizInstanceSlots>(env, self)->m_nPassPercent)
        / 100;
}

double qxQuiz_PassPercent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxQuizInstanceSlots>(env, self)->m_nPassPercent;
}

// Needs enough points first, then a pass in every member marked as must-pass that can be found.
// Reaching the pass score exactly is enough, so a quiz with a maximum and score of 0 has a pass
// score of 0 and counts as passed.
bool qxQuiz_Passed_get(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    bool enough
        = toNumber(get(env, Member::qxQuiz_Score, me(self))) >= toNumber(get(env, Member::qxQuiz_PassScore, me(self)));
    Atom mustPass = A(f->m_arrQuizMustPass);
    if (countOf(env, mustPass) == 0 || !enough)
        return enough;
    QuizWalk walk(env, self, "Passed");
    // When a cycle leads back to this quiz, its points alone decide, which ends the recursion.
    if (!walk.entered())
        return enough;
    Atom ids = A(f->m_arrQuizIds);
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    for (uint32_t i = 0; i < countOf(env, ids); ++i) {
        if (!mvmplus::atomToBoolean(itemOf(env, mustPass, i)))
            continue;
        Atom quiz
            = call(env, Member::qxActionHandler_GetQuiz, handler, textAtom(env, textOf(env, itemOf(env, ids, i))));
        if (!isA(env, quiz, Type::qxQuiz)) {
            trace(env, u"ERROR: QUIZ NOT FOUND: " + textOf(env, itemOf(env, ids, i)));
            // A must-pass quiz that cannot be found is logged and does not hold back the result.
            continue;
        }
        if (!mvmplus::atomToBoolean(get(env, Member::qxQuiz_Passed, quiz)))
            return false;
    }
    return true;
}

int32_t qxQuiz_Attempts_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxQuizInstanceSlots>(env, self)->m_nAttempts;
}
int32_t qxQuiz_Index_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxQuizInstanceSlots>(env, self)->m_nIndex;
}
void qxQuiz_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    slots<qxQuizInstanceSlots>(env, self)->m_nIndex = value;
}
int32_t qxQuiz_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxQuizInstanceSlots>(env, self)->m_nDuration;
}
bool qxQuiz_Survey_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (slots<qxQuizInstanceSlots>(env, self)->m_bSurvey != 0);
}

// Extends the base class's type path instead of replacing it.
String* qxQuiz_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/quiz");
}

// Takes one finished attempt into the running totals first and then reports it, so whatever is
// sent afterwards reads the new score. The attempt history and the xAPI client are served only for
// a tracked quiz with a handler.
void qxQuiz_StoreInteractionAttempt(EventDispatcherObject* self, Atom interaction, bool batch, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    qxObjectInstanceSlots* objectSlots = slots<qxObjectInstanceSlots>(env, self);
    if (!mvmplus::atomIsObject(interaction))
        return;
    // The flag on the interaction makes its maximum count once, however often it is tried: two
    // attempts at a question worth 10 add 10, not 20.
    if (!mvmplus::atomToBoolean(get(env, Member::qxInteraction_CurrentMaxAdded, interaction))) {
        set(env, Member::qxInteraction_CurrentMaxAdded, interaction, trueAtom);
        f->m_nCurrentMaxScore += memberInt(env, interaction, "MaxScore");
    }
    // Adds only the change since the previous attempt, so the latest score replaces the earlier
    // one. A first try with 4 against a last score of 0 adds 4; a second with 10 against 4 adds 6,
    // leaving 10 in total.
    f->m_nScore += memberInt(env, interaction, "Score") - memberInt(env, interaction, "LastScore");
    Atom handler = objectSlots->m_oActionHandler;
    bool isTracked = tracked(env, self);
    if (isTracked && mvmplus::atomIsObject(handler)) {
        if (mvmplus::atomToBoolean(get(env, Member::qxActionHandler_ZQPresent, handler))) {
            Atom attempts = f->m_listAttempts;
            Atom key = textAtom(env, memberText(env, interaction, "AbsoluteId"));
            String* name = mvmplus::atomString(key);
            // The first attempt at an interaction creates its list and records its key. GetZQXML
            // walks the recorded keys, so a list created without one would not appear in the
            // results.
            if (!hasDynamicProperty(env, attempts, name) || isNothing(dynamicProperty(env, attempts, name))) {
                setDynamicProperty(env, attempts, name, newArray(env));
                push(env, A(f->m_arrAttemptKeys), key);
            }
            // The elapsed course time is read now and stored with the attempt, because the results
            // may be built much later.
            Atom elapsed = call(env, Member::qxActionHandler_GetCourseElapsed, handler);
            push(env, dynamicProperty(env, attempts, name),
                construct(
                    env, ClassNumber::qxInteractionAttempt, { interaction, Ai(env, mvmplus::atomToInt32(elapsed)) }));
        }
        Atom client = get(env, Member::qxActionHandler_TinCan, handler);
        if (mvmplus::atomIsObject(client)
            && mvmplus::atomToBoolean(get(env, Member::qxInteraction_Answered, interaction)))
            call(env, Member::qxTinCan_InteractionAnswered, client, me(self), interaction);
    }
    // Joins the interaction id, the quiz attempt and the interaction attempt, the last counted
    // from 0. With id Q1, one partial reset behind it and AttemptCount 2, the key is Q1_1_1.
    // AttemptCount must already include this attempt; otherwise the number comes out one too low.
    std::u16string key = memberText(env, interaction, "AbsoluteLMSId") + u"_" + numberText(env, f->m_nAttempts) + u"_"
        + numberText(env, memberInt(env, interaction, "AttemptCount") - 1);
    // The values are passed by position, so their order is part of the message. It is sent for
    // untracked quizzes too, with the tracked flag as its last value.
    sendMessage(env, handler,
        { textAtom(env, "QX_StoreQuestionResult"), A(objectSlots->m_strId), textAtom(env, key),
            textAtom(env, memberText(env, interaction, "LMSId")), textAtom(env, memberText(env, interaction, "Type")),
            textAtom(env, memberText(env, interaction, "CorrectResponse")),
            textAtom(env, memberText(env, interaction, "UserResponse")),
            Ai(env, memberInt(env, interaction, "Latency")), textAtom(env, memberText(env, interaction, "Status")),
            Ai(env, memberInt(env, interaction, "Score")), callStatic(env, Member::qxUtils_static_GetCurrentTimeString),
            Ai(env, 1), Ai(env, memberInt(env, interaction, "QuestionIndex")),
            textAtom(env, memberText(env, interaction, "Description")), A(f->m_strLMSText), A(isTracked) });
    // In a batch the totals above are already updated, but the score reference and the quiz
    // results message are left out, so they are not repeated for every interaction.
    if (batch)
        return;
    updateReferenceScore(env, self, false);
    call(env, Member::qxQuiz_UpdateQuizScore, me(self));
}

// Reports this quiz's results, then does the same for every aggregate linked to it, since their
// totals have changed as well. The walk guard stops a circular link from sending without end.
void qxQuiz_UpdateQuizScore(EventDispatcherObject* self, MethodEnv* env)
{
    qxObjectInstanceSlots* objectSlots = slots<qxObjectInstanceSlots>(env, self);
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    QuizWalk walk(env, self, "UpdateQuizScore");
    if (!walk.entered())
        return;
    // The numbers come from the getters, not the slots, so an aggregate reports the sums over its
    // members.
    sendMessage(env, objectSlots->m_oActionHandler,
        { textAtom(env, "QX_UpdateQuizResults"), A(objectSlots->m_strId), A(f->m_strLMSText),
            get(env, Member::qxQuiz_PassScore, me(self)), get(env, Member::qxQuiz_PassPercent, me(self)),
            get(env, Member::qxQuiz_Score, me(self)), get(env, Member::qxQuiz_PercentScore, me(self)) });
    Atom links = A(f->m_arrQuizLinks);
    for (uint32_t i = 0; i < countOf(env, links); ++i)
        call(env, Member::qxQuiz_UpdateQuizScore, itemOf(env, links, i));
}

// ---- reset, resume and results ----

namespace {

// The scenes of the quiz's slides and draws, by absolute id, each once, in the order met; `each`
// runs on every slide or draw first.
template <class Each> std::vector<Atom> scenesOf(MethodEnv* env, BaseObject* self, Each each)
{
    std::vector<Atom> scenes;
    std::vector<std::u16string> ids;
    Atom slideIds = A(slots<qxQuizInstanceSlots>(env, self)->m_arrSlideIds);
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    // Without a handler no id can be resolved, and the result is an empty list.
    for (uint32_t i = 0; mvmplus::atomIsObject(handler) && i < countOf(env, slideIds); ++i) {
        Atom found = call(env, Member::qxObject_GetObjectByReference, handler, itemOf(env, slideIds, i), trueAtom);
        bool slide = isA(env, found, Type::qxSlide);
        if (!slide && !isA(env, found, Type::qxSlideDraw))
            continue;
        // Runs before the scene is looked up, so a slide or draw without a scene is still handled.
        each(found, slide);
        Atom scene = get(env, Member::qxSlide_Scene, found);
        if (!mvmplus::atomIsObject(scene))
            continue;
        std::u16string id = memberText(env, scene, "AbsoluteId");
        // Several slides may share one scene. Comparing ids keeps that scene's resume data from
        // being built more than once.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
            scenes.push_back(scene);
        }
    }
    return scenes;
}

// Each scene rebuilds its resume data before the map goes to the handler, so callers must finish
// changing slides and draws first. The map is keyed by absolute id.
void handScenes(MethodEnv* env, BaseObject* self, const std::vector<Atom>& scenes)
{
    Atom map = newPlainObject(env);
    for (Atom scene : scenes) {
        call(env, Member::qxScene_BuildResumeData, scene);
        setDynamicProperty(env, map, newText(env, memberText(env, scene, "AbsoluteId")), scene);
    }
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    if (mvmplus::atomIsObject(handler))
        call(env, Member::qxActionHandler_UpdateResumeScenes, handler, map);
}

} // namespace

// Clears progress from the inside out: interactions, slides and draws, saved scene state, then the
// quiz's own counters, its members and finally the status. A full reset also forgets the attempt
// history; a partial one keeps it and moves on to the next attempt.
void qxQuiz_Reset(EventDispatcherObject* self, bool full, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    qxObjectInstanceSlots* objectSlots = slots<qxObjectInstanceSlots>(env, self);
    QuizWalk walk(env, self, "Reset");
    if (!walk.entered())
        return;
    f->m_bCompleted = false;
    Atom variables = A(objectSlots->m_oVariableManager);
    if (mvmplus::atomIsObject(variables))
        call(env, Member::qxVariableManager_ResetVariables, variables);
    Atom list = A(f->m_arrInteractions);
    // Must run while the list is still filled, as it is replaced by an empty one further down.
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        call(env, Member::qxQuiz_Reset, itemOf(env, list, i));
    std::vector<Atom> scenes = scenesOf(env, self, [&](Atom found, bool slide) {
        if (slide) {
            // Ownership is dropped before the slide is reset, and LinkSlides registers the quiz
            // again once the counters are cleared.
            call(env, Member::qxSlide_RemoveQuizOwner, found, me(self));
            call(env, Member::qxSlide_Reset, found);
        } else {
            call(env, Member::qxSlideDraw_ResetDraw, found);
        }
        Atom scene = get(env, Member::qxSlide_Scene, found);
        if (mvmplus::atomIsObject(scene) && slide)
            call(env, Member::qxScene_UpdateSlideResume, scene, found, falseAtom);
        else if (mvmplus::atomIsObject(scene))
            call(env, Member::qxScene_UpdateSlideDrawResume, scene, found, falseAtom);
    });
    // Placed after the loop over the slides so that the saved scenes describe their reset state.
    handScenes(env, self, scenes);
    store(self, &f->m_arrInteractions, newArray(env));
    f->m_nMaxScore = 0;
    f->m_nScore = 0;
    f->m_nCurrentMaxScore = 0;
    f->m_bEvaluated = false;
    if (full) {
        f->m_nAttempts = 0;
        store(self, &f->m_listAttempts, newPlainObject(env));
        store(self, &f->m_arrAttemptKeys, newArray(env));
    } else {
        // The attempt number is part of the storage key, so results after a partial reset get new
        // keys: Q1_0_0 is followed by Q1_1_0. A full reset starts again at 0.
        f->m_nAttempts += 1;
    }
    // Has to follow the clearing of the list and totals; interactions added while linking would
    // otherwise be wiped again.
    call(env, Member::qxQuiz_LinkSlides, me(self));
    Atom reference = scoreRef(env, self);
    if (mvmplus::atomIsObject(reference))
        call(env, Member::qxScoreRef_Reset, reference);
    // Members get the same kind of reset. The walk guard opened above keeps a circular reference
    // from resetting this quiz twice.
    for (Atom member : memberQuizzes(env, self))
        call(env, Member::qxQuiz_Reset, member, A(full));
    Atom handler = objectSlots->m_oActionHandler;
    if (tracked(env, self) && mvmplus::atomIsObject(handler))
        set(env, Member::qxActionHandler_CourseComplete, handler, falseAtom);
    // Comes last, so the status is worked out after the members have been cleared too.
    if (mvmplus::atomIsObject(reference))
        call(env, Member::qxScoreRef_UpdateStatus, reference, falseAtom);
}

// Draws are brought up to date first, because handScenes then has the scenes build the data that
// will be saved.
Atom qxQuiz_UpdateQuizResume(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<Atom> scenes = scenesOf(env, self, [&](Atom found, bool slide) {
        if (!slide)
            call(env, Member::qxSlideDraw_BuildAndUpdate, found);
    });
    handScenes(env, self, scenes);
    return undefinedAtom;
}

// Two characters, evaluated then completed: "10" means evaluated but not completed. Points are not
// saved here; UpdateOnResume rebuilds them from the interactions. SetResumeData depends on this
// order.
String* qxQuiz_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    std::u16string out;
    out += (f->m_bEvaluated != 0) ? u"1" : u"0";
    out += (f->m_bCompleted != 0) ? u"1" : u"0";
    return newText(env, out);
}

void qxQuiz_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    // Null or short text is accepted: a flag whose character is absent is read as false, so "1"
    // restores evaluated alone.
    std::u16string flags = text ? units(text) : u"";
    f->m_bEvaluated = flags.size() > 0 && flags[0] == u'1';
    f->m_bCompleted = flags.size() > 1 && flags[1] == u'1';
    Atom reference = scoreRef(env, self);
    if (mvmplus::atomIsObject(reference))
        call(env, Member::qxScoreRef_UpdateStatus, reference, trueAtom);
}

// Rebuilds the score and current maximum from the restored interactions. With three worth 10 each,
// two of them attempted for 10 and 5, it adds 20 to the current maximum and 15 to the score. It
// adds to the counters without clearing them, so it must run once, starting from zero. The full
// maximum is left alone, as AddQuizInteraction maintains it.
void qxQuiz_UpdateOnResume(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    Atom list = A(f->m_arrInteractions);
    for (uint32_t i = 0; i < countOf(env, list); ++i) {
        Atom interaction = itemOf(env, list, i);
        if (memberInt(env, interaction, "AttemptCount") <= 0)
            continue;
        f->m_nCurrentMaxScore += memberInt(env, interaction, "MaxScore");
        f->m_nScore += memberInt(env, interaction, "Score");
    }
    updateReferenceScore(env, self, true);
    call(env, Member::qxQuiz_UpdateQuizScore, me(self));
}

// Builds the quiz element with its attributes, then its content: an aggregate nests its members'
// elements under quizzes, while a quiz without references lists its stored attempts under
// interactions. A survey gives only its duration and whether it is complete, with no score or pass
// mark.
Atom qxQuiz_GetZQXML(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    // The value is escaped because the text is parsed as XML afterwards; a bare quote in an id
    // would end the attribute early. The name is widened character by character, so it must be
    // plain ASCII.
    auto attribute = [&](const char* name, const std::u16string& value) {
        return u" " + std::u16string(name, name + std::strlen(name)) + u"=\"" + xmlAttributeText(env, value) + u"\"";
    };
    std::u16string xml = u"<quiz" + attribute("idRef", units(slots<qxObjectInstanceSlots>(env, self)->m_strId));
    std::u16string duration = numberText(env, f->m_nDuration);
    if (f->m_bSurvey) {
        xml += attribute("duration", duration);
        xml += attribute("status", (f->m_bCompleted != 0) ? u"complete" : u"incomplete");
    } else {
        xml += attribute("score", numberText(env, toNumber(get(env, Member::qxQuiz_Score, me(self)))));
        xml += attribute("possibleScore", numberText(env, toNumber(get(env, Member::qxQuiz_MaxScore, me(self)))));
        xml += attribute("duration", duration);
        xml += attribute(
            "status", mvmplus::atomToBoolean(get(env, Member::qxQuiz_Passed, me(self))) ? u"pass" : u"fail");
    }
    Atom element = parseXml(env, xml + u"/>");
    QuizWalk walk(env, self, "GetZQXML");
    if (isAggregate(env, self)) {
        Atom quizzes = parseXml(env, u"<quizzes/>");
        call(env, builtin::Member::XML_appendChild, element, quizzes);
        // On a cycle the quiz still returns its element, but with an empty quizzes list, so the
        // nesting ends there.
        for (Atom member : walk.entered() ? memberQuizzes(env, self) : std::vector<Atom> {}) {
            Atom child = call(env, Member::qxQuiz_GetZQXML, member);
            if (mvmplus::atomIsObject(child))
                call(env, builtin::Member::XML_appendChild, quizzes, child);
        }
        return element;
    }
    Atom interactions = parseXml(env, u"<interactions/>");
    call(env, builtin::Member::XML_appendChild, element, interactions);
    Atom attempts = f->m_listAttempts;
    Atom keys = A(f->m_arrAttemptKeys);
    // Goes through the recorded keys rather than the object's properties, so interactions appear
    // in the order they were first attempted.
    for (uint32_t k = 0; k < countOf(env, keys); ++k) {
        Atom key = itemOf(env, keys, k);
        String* name = newText(env, textOf(env, key));
        if (!hasDynamicProperty(env, attempts, name))
            continue;
        Atom entry = dynamicProperty(env, attempts, name);
        uint32_t count = countOf(env, entry);
        if (count == 0)
            continue;
        // The type is taken from the first attempt and stands for all of them, since the list
        // holds attempts at one interaction.
        Atom first = get(env, Member::qxInteractionAttempt_Interaction, itemOf(env, entry, 0));
        Atom holder = parseXml(env,
            u"<interaction" + attribute("idRef", textOf(env, key)) + attribute("type", memberText(env, first, "Type"))
                + u"/>");
        bool any = false;
        for (uint32_t i = 0; i < count; ++i) {
            // The flag is true for the last attempt alone: three attempts get false, false, true.
            Atom child = call(env, Member::qxInteractionAttempt_GetZQXML, itemOf(env, entry, i), A(i + 1 == count));
            if (!mvmplus::atomIsObject(child))
                continue;
            call(env, builtin::Member::XML_appendChild, holder, child);
            any = true;
        }
        // An interaction whose attempts all returned no element is left out, rather than written
        // as an empty holder.
        if (any)
            call(env, builtin::Member::XML_appendChild, interactions, holder);
    }
    return element;
}

// Flags the attempts stored on this quiz only; members of an aggregate have to be marked through
// their own call. GetZQXML above does not set the flag, so building the results and marking them
// as sent are separate steps.
void qxQuiz_MarkAttemptsSent(EventDispatcherObject* self, MethodEnv* env)
{
    Atom attempts = slots<qxQuizInstanceSlots>(env, self)->m_listAttempts;
    for (Atom key : keysOf(env, attempts)) {
        Atom entry = dynamicProperty(env, attempts, newText(env, textOf(env, key)));
        for (uint32_t i = 0; i < countOf(env, entry); ++i)
            set(env, Member::qxInteractionAttempt_Sent, itemOf(env, entry, i), trueAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
