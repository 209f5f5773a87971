// A quiz's slides as a sequence: the play order with the slides its draws hold, the searches for
// the next unanswered, unsubmitted or viewed slide and the jumps to them, submitting all or the
// unanswered questions, and completion.

#include "courseplayer/quiz/QuizGuard.h"
#include "generated/courseplayer/engine/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/engine/Ids/qxISlide.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgISlideDraw.h"
#include "generated/courseplayer/quiz/Ids/qxInteraction.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxScoreRef.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Slots/qxQuiz.h"
#include "generated/courseplayer/quiz/qxQuiz.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::EventDispatcherObject;

namespace {

// The search kinds cross the late-bound call to qxQuiz_FindNextSlide as plain integers. A kind
// outside these three matches no slide, so the search then ends with null.
constexpr uint32_t kSearchUnsubmitted = 1;
constexpr uint32_t kSearchUnanswered = 2;
constexpr uint32_t kSearchViewed = 3;

// Gives the null atom when the quiz has no action handler, so callers test the result with isA or
// atomIsObject before they use it.
Atom slideByReference(MethodEnv* env, BaseObject* self, Atom id)
{
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    return mvmplus::atomIsObject(handler) ? call(env, Member::qxObject_GetObjectByReference, handler, id, trueAtom)
                                          : nullObjectAtom;
}

// Does nothing for a slide that is not an object, which lets the Goto methods pass a search result
// on without checking whether anything was found.
void jumpToSlide(MethodEnv* env, BaseObject* self, Atom slide)
{
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    if (!mvmplus::atomIsObject(handler) || !mvmplus::atomIsObject(slide))
        return;
    call(env, Member::qxActionHandler_GotoAndPlaySlide, handler, textAtom(env, memberText(env, slide, "AbsoluteId")),
        textAtom(env, "_current"), nullObjectAtom, falseAtom, falseAtom, falseAtom, falseAtom, falseAtom);
}

} // namespace

// Rebuilds the play order from m_arrSlideIds: a plain slide gives one entry, a draw gives one for
// each slide it holds, and an id that resolves to neither gives none. With the ids A, a draw of
// two slides, and B, the order has four entries. qxQuiz_FindNextSlide searches this stored order,
// so a changed draw shows up there only after another run.
void qxQuiz_UpdateSlideOrder(EventDispatcherObject* self, Atom, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    Atom order = newArray(env);
    Atom ids = A(f->m_arrSlideIds);
    for (uint32_t i = 0; i < countOf(env, ids); ++i) {
        Atom found = slideByReference(env, self, itemOf(env, ids, i));
        if (isA(env, found, Type::qxSlide)) {
            push(env, order, textAtom(env, memberText(env, found, "AbsoluteId")));
        } else if (isA(env, found, Type::qxSlideDraw)) {
            // A draw without this member counts as 0 slides and adds nothing to the order.
            int32_t count = memberInt(env, found, "SlideCount");
            for (int32_t k = 0; k < count; ++k) {
                Atom drawn = call(env, Member::wgISlideDraw_GetSlideAtIndex, found, Ai(env, k));
                // An index without a slide is left out, so a draw can add fewer entries than its
                // SlideCount.
                if (mvmplus::atomIsObject(drawn))
                    push(env, order, textAtom(env, memberText(env, drawn, "AbsoluteId")));
            }
        }
    }
    // The finished array replaces the old one in a single step; the lookups made while it is being
    // filled still see the previous order.
    storeCoerced(self, &f->m_arrSlideOrder, order);
}

// Collects the positions to visit first, then returns the first slide among them that fits the
// kind, or null. The start slide itself is never returned.
Atom qxQuiz_FindNextSlide(EventDispatcherObject* self, Atom start, uint32_t kind, bool wrap, MethodEnv* env)
{
    Atom order = A(slots<qxQuizInstanceSlots>(env, self)->m_arrSlideOrder);
    int32_t n = static_cast<int32_t>(countOf(env, order));
    std::vector<int32_t> scan;
    // p stays -1 without a start slide, and also when the start slide is not in the order. Both
    // cases scan the whole order from its first entry, whatever wrap says.
    bool hasStart = mvmplus::atomIsObject(start);
    int32_t p = -1;
    if (hasStart) {
        std::u16string startId = memberText(env, start, "AbsoluteId");
        for (int32_t i = 0; p < 0 && i < n; ++i) {
            if (textOf(env, itemOf(env, order, static_cast<uint32_t>(i))) == startId)
                p = i;
        }
    }
    if (!hasStart || p < 0) {
        for (int32_t i = 0; i < n; ++i)
            scan.push_back(i);
    } else if (p >= n - 1 && wrap) {
        // The start is the last entry: with four entries and p = 3 this visits 0, 1, 2. Without
        // wrap the branch below runs instead, adds no position, and the result is null.
        for (int32_t i = 0; i < n - 1; ++i)
            scan.push_back(i);
    } else {
        // With four entries and p = 1 this visits 2, 3 and, when wrapping, then 0. Position 1
        // stays out in both cases.
        for (int32_t i = p + 1; i < n; ++i)
            scan.push_back(i);
        for (int32_t i = 0; wrap && i < p; ++i)
            scan.push_back(i);
    }
    for (int32_t position : scan) {
        Atom candidate = slideByReference(env, self, itemOf(env, order, static_cast<uint32_t>(position)));
        // Drops ids that do not resolve to a slide, and also the start slide, should it be listed
        // a second time.
        if (!isA(env, candidate, Type::qxSlide) || candidate == start)
            continue;
        // A slide on stage may hold input that has not been stored yet. Its results are stored
        // before the match below reads SlideAnswered again, so this search can change the state of
        // a slide it merely looks at.
        if (kind == kSearchUnanswered && mvmplus::atomToBoolean(get(env, Member::qxIAnimateObject_OnStage, candidate))
            && !mvmplus::atomToBoolean(get(env, Member::qxSlide_SlideAnswered, candidate)))
            call(env, Member::qxSlide_StoreInteractionResults, candidate);
        // A slide from a draw in review mode that asks to be skipped there is passed over for
        // every kind, the viewed search included.
        Atom draw = get(env, Member::qxISlide_SlideDraw, candidate);
        if (mvmplus::atomIsObject(draw) && mvmplus::atomToBoolean(get(env, Member::qxSlideDraw_ReviewMode, draw))
            && mvmplus::atomToBoolean(get(env, Member::qxSlide_SkipReview, candidate)))
            continue;
        // Slides whose interactions may be skipped do not count as unanswered or unsubmitted; the
        // viewed search ignores this flag.
        bool skippable = mvmplus::atomToBoolean(get(env, Member::qxSlide_InteractionSkipEnabled, candidate));
        bool match = kind == kSearchUnanswered
            ? !mvmplus::atomToBoolean(get(env, Member::qxSlide_SlideAnswered, candidate)) && !skippable
            : kind == kSearchUnsubmitted
            ? !mvmplus::atomToBoolean(get(env, Member::qxSlide_SlideSubmitted, candidate)) && !skippable
            : kind == kSearchViewed ? mvmplus::atomToBoolean(get(env, Member::wgISlide_Viewed, candidate))
                                    : false;
        if (match)
            return candidate;
    }
    return nullObjectAtom;
}

Atom qxQuiz_GetNextUnansweredSlide(EventDispatcherObject* self, Atom start, bool wrap, MethodEnv* env)
{
    return call(env, Member::qxQuiz_FindNextSlide, me(self), start, Ai(env, kSearchUnanswered), A(wrap));
}
Atom qxQuiz_GetNextUnsubmittedSlide(EventDispatcherObject* self, Atom start, bool wrap, MethodEnv* env)
{
    return call(env, Member::qxQuiz_FindNextSlide, me(self), start, Ai(env, kSearchUnsubmitted), A(wrap));
}
Atom qxQuiz_GetNextViewedSlide(EventDispatcherObject* self, Atom start, bool wrap, MethodEnv* env)
{
    return call(env, Member::qxQuiz_FindNextSlide, me(self), start, Ai(env, kSearchViewed), A(wrap));
}

// Passes no start slide, so the search begins at the head of the order and not at the slide being
// shown. Repeated calls lead to the same slide until it no longer matches.
void qxQuiz_GotoNextUnansweredSlide(EventDispatcherObject* self, MethodEnv* env)
{
    jumpToSlide(env, self, call(env, Member::qxQuiz_GetNextUnansweredSlide, me(self), nullObjectAtom, trueAtom));
}
void qxQuiz_GotoNextUnsubmittedSlide(EventDispatcherObject* self, MethodEnv* env)
{
    jumpToSlide(env, self, call(env, Member::qxQuiz_GetNextUnsubmittedSlide, me(self), nullObjectAtom, trueAtom));
}

// Searches forward from currentObject without wrapping, or from the head of the order when
// currentObject is not a slide. If no viewed slide follows, the jump goes to fallbackObject, and a
// null fallback means no jump.
void qxQuiz_GotoNextViewedSlide(
    EventDispatcherObject* self, BaseObject* currentObject, BaseObject* fallbackObject, MethodEnv* env)
{
    Atom current = tapestry::kit::A(currentObject);
    Atom fallback = tapestry::kit::A(fallbackObject);
    Atom start = isA(env, current, Type::qxSlide) ? current : nullObjectAtom;
    Atom found = call(env, Member::qxQuiz_GetNextViewedSlide, me(self), start, falseAtom);
    jumpToSlide(env, self, mvmplus::atomIsObject(found) ? found : fallback);
}

// The index refers to m_arrSlideIds, not to the play order. A drawn slide is looked up by the id
// of its draw, so the slides of one draw share one index; -1 means not found.
int32_t qxQuiz_GetSlideIndex(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    if (!mvmplus::atomIsObject(slide))
        return -1;
    Atom draw = get(env, Member::qxSlide_SlideDraw, slide);
    std::u16string key = memberText(env, mvmplus::atomIsObject(draw) ? draw : slide, "AbsoluteId");
    Atom ids = A(slots<qxQuizInstanceSlots>(env, self)->m_arrSlideIds);
    // The whole list is searched for the prefixed id before the bare one is tried. For the key s1
    // and the list s1, _player.s1 the answer is therefore 1, not 0.
    for (const std::u16string& wanted : { u"_player." + key, key }) {
        for (uint32_t i = 0; i < countOf(env, ids); ++i) {
            if (textOf(env, itemOf(env, ids, i)) == wanted)
                return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// True when the search finds nothing, so an empty order counts as answered and skippable slides do
// not hold it back. Reading this property can store the results of a slide on stage, as the
// unanswered search does.
bool qxQuiz_AllQuestionsAnswered_get(EventDispatcherObject* self, MethodEnv* env)
{
    return !mvmplus::atomIsObject(call(env, Member::qxQuiz_GetNextUnansweredSlide, me(self), nullObjectAtom, trueAtom));
}
// Has the same rules for an empty order and skippable slides, but the unsubmitted search stores no
// results along the way.
bool qxQuiz_AllQuestionsSubmitted_get(EventDispatcherObject* self, MethodEnv* env)
{
    return !mvmplus::atomIsObject(
        call(env, Member::qxQuiz_GetNextUnsubmittedSlide, me(self), nullObjectAtom, trueAtom));
}

// Evaluates the quiz's own interactions, then those of its member quizzes by calling itself on
// each. A quiz reached again while its own walk is still running returns before it evaluates
// anything.
void qxQuiz_EvalAllInteractions(EventDispatcherObject* self, MethodEnv* env)
{
    QuizWalk walk(env, self, "EvalAllInteractions");
    if (!walk.entered())
        return;
    Atom list = A(slots<qxQuizInstanceSlots>(env, self)->m_arrInteractions);
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        call(env, Member::qxInteraction_EvaluateSubmitAll, itemOf(env, list, i));
    for (Atom member : memberQuizzes(env, self))
        call(env, Member::qxQuiz_EvalAllInteractions, member);
    // Comes last, once this quiz's interactions and those of its members have been evaluated.
    call(env, Member::qxQuiz_UpdateQuizResume, me(self));
}

// The quiz's own interactions are evaluated at most once while m_bEvaluated stays set. Later calls
// still walk the members and refresh the score and the resume data.
void qxQuiz_EvalAllUnasweredInteractions(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    QuizWalk walk(env, self, "EvalAllUnasweredInteractions");
    if (!walk.entered())
        return;
    // Done on every entered walk, even when m_bEvaluated is already set, and ahead of the
    // evaluation below.
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    if (mvmplus::atomIsObject(handler))
        call(env, Member::qxActionHandler_StoreAllInteractionResults, handler);
    if (!(f->m_bEvaluated != 0)) {
        // Set before the loop, so code reached from an interaction's evaluation already finds the
        // quiz marked.
        f->m_bEvaluated = true;
        // Only the setting "viewed" narrows the loop to interactions that were viewed; with any
        // other text all of them are evaluated.
        bool viewedOnly = units(f->m_strSubmitUnanswered) == u"viewed";
        Atom list = A(f->m_arrInteractions);
        for (uint32_t i = 0; i < countOf(env, list); ++i) {
            Atom interaction = itemOf(env, list, i);
            if (viewedOnly && !mvmplus::atomToBoolean(get(env, Member::qxInteraction_Viewed, interaction)))
                continue;
            call(env, Member::qxInteraction_EvaluateUnanswered, interaction);
        }
    }
    for (Atom member : memberQuizzes(env, self))
        call(env, Member::qxQuiz_EvalAllUnasweredInteractions, member);
    Atom reference = f->m_oScoreRef;
    // Passes silent as false, so the reference hands its new score to the course scoring, which
    // then also sends its status message. An untracked quiz leaves the course score alone.
    if ((f->m_bTracked != 0) && mvmplus::atomIsObject(reference))
        call(env, Member::qxScoreRef_UpdateScore, reference, nullObjectAtom, falseAtom);
    call(env, Member::qxQuiz_UpdateQuizScore, me(self));
    call(env, Member::qxQuiz_UpdateQuizResume, me(self));
}

void qxQuiz_SetQuizComplete(EventDispatcherObject* self, MethodEnv* env)
{
    qxQuizInstanceSlots* f = slots<qxQuizInstanceSlots>(env, self);
    bool before = (f->m_bCompleted != 0);
    // Must be set before the reference's UpdateStatus: the course status asks each referenced quiz
    // for QuizComplete, and that answers false while this flag is clear.
    f->m_bCompleted = true;
    Atom reference = f->m_oScoreRef;
    if (mvmplus::atomIsObject(reference))
        call(env, Member::qxScoreRef_UpdateStatus, reference, falseAtom);
    Atom handler = slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    if (!mvmplus::atomIsObject(handler))
        return;
    Atom client = get(env, Member::qxActionHandler_TinCan, handler);
    // The client is told only on the change from not complete to complete. The status update and
    // the course check run on every call.
    if (!before && mvmplus::atomIsObject(client))
        call(env, Member::qxTinCan_NotifyQuizComplete, client, me(self));
    call(env, Member::qxActionHandler_CheckCourseComplete, handler);
}

// Complete means that the quiz's own flag is set and that each member quiz answers complete as
// well.
bool qxQuiz_QuizComplete_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!(slots<qxQuizInstanceSlots>(env, self)->m_bCompleted != 0))
        return false;
    QuizWalk walk(env, self, "QuizComplete");
    // The quiz's own flag was found set above, so meeting it again must not hold up the result. If
    // A and B refer to each other and both flags are set, reading A asks B, B asks A again, gets
    // true here, and both answer true.
    if (!walk.entered())
        return true;
    for (Atom member : memberQuizzes(env, self)) {
        if (!mvmplus::atomToBoolean(get(env, Member::qxQuiz_QuizComplete, member)))
            return false;
    }
    return true;
}

} // namespace mvmplus::courseplayer::compiled
